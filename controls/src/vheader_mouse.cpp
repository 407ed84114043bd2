// The item bar under the mouse: the window procedure, the hit test, the three cursors asked
// of the owner first, items as push buttons, the edge drag and drag-move loops, and the header
// menu with which the user shows and hides items.
#include <qvcontrols/vheader.h>

#include <memory>
#include <new>
#include <vector>

namespace {

// The cast to SHORT keeps the sign. With the mouse captured, a point left of the bar arrives as
// 0xFFFB and must become -5, not 65531.
POINT point_of(LPARAM lp) {
  return POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
}

// The message's point in the bar's client coordinates (a captured mouse may report another
// window's coordinates).
POINT client_point(HWND bar, const MSG& msg) {
  POINT pt = point_of(msg.lParam);
  if (msg.hwnd && msg.hwnd != bar) {
    ClientToScreen(msg.hwnd, &pt);
    ScreenToClient(bar, &pt);
  }
  return pt;
}

// Takes the next message that is not keyboard input, removing it: first whatever was posted
// (mouse input, timers, socket and program messages, in queue order), then paint and quit.
bool peek_drag_message(MSG* msg) {
  // Keyboard messages are skipped and stay in the queue until the drag is over.
  return PeekMessage(msg, nullptr, WM_KEYLAST + 1, 0xFFFFFFFFu, PM_REMOVE) ||
         PeekMessage(msg, nullptr, 0, WM_KEYFIRST - 1, PM_REMOVE);
}

}  // namespace

// The owner gets the item's id and not its slot number; an invalid slot is sent as -1 cut to a
// WORD. Callers treat a nonzero answer as a refusal.
long VHEADER::notify_item(WORD code, int slot) {
  int id = valid_slot(slot) ? CONVERTITEMID(slot, 0, 2) : -1;
  return NOTIFY(code, static_cast<WORD>(id), 0);
}

LRESULT VHEADER::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  POINT pt = point_of(lparam);
  switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
      return 0;
    case WM_SIZE:
      ONSIZE(hwnd_, static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam), 1);
      return 0;
    case WM_PAINT:
      ONPAINT(hwnd_);
      return 0;
    // Erasing is reported as done because ONPAINT covers the background itself, which avoids
    // flicker. For WM_SETCURSOR the 1 keeps the default handling from replacing the cursor chosen
    // by SETCURCURSOR.
    case WM_ERASEBKGND:
    case WM_SETCURSOR:
      return 1;
    case WM_COMMAND:
      ONCOMMAND(hwnd_, LOWORD(wparam), reinterpret_cast<::HWND>(lparam), HIWORD(wparam));
      return 0;
    case WM_MOUSEMOVE:
      ONMOUSEMOVE(hwnd_, pt.x, pt.y, static_cast<UINT>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      ONLBUTTONDOWN(hwnd_, pt.x, pt.y, static_cast<UINT>(wparam));
      return 0;
    case WM_LBUTTONUP:
      ONLBUTTONUP(hwnd_, pt.x, pt.y, static_cast<UINT>(wparam));
      return 0;
    case WM_LBUTTONDBLCLK:
      ONLBUTTONDBLCLK(hwnd_, pt.x, pt.y, static_cast<UINT>(wparam));
      return 0;
    case WM_RBUTTONDOWN:
      ONRBUTTONDOWN(hwnd_, pt.x, pt.y, static_cast<UINT>(wparam));
      return 0;
    default:
      return DefWindowProc(hwnd_, message, wparam, lparam);
  }
}

// Returns 0 on an item's body, 1 on an edge that can be dragged, 2 on neither and -1 outside the
// client area. For 0 and 1 the slot is left in hit_, which the mouse handlers read next; otherwise
// hit_ is -1.
int VHEADER::TESTPOINTPOS(POINT pt) {
  hit_ = -1;
  RECT client{};
  GETCLIENTSIZE(client);
  if (!PtInRect(&client, pt)) return -1;
  for (int s = first_, n = 0; valid_slot(s) && n < count_; s = slots_[s].next, ++n) {
    if (!used(s)) continue;
    const HEADERELEM& e = slots_[s];
    int w = width_of(s);
    // The body is tested before the edge. An item at 0 with width 50 has its body from 3 to 47 and
    // its strip from 47 to 53, so 47 counts as body. At 53 this item's edge is found before the
    // body of the next.
    if (e.x + 3 <= pt.x && pt.x <= e.x + w - 3) {
      hit_ = static_cast<int16_t>(s);
      return 0;
    }
    if ((e.flags & VHF_SPLIT) && e.splitleft <= pt.x && pt.x <= e.splitright) {
      hit_ = static_cast<int16_t>(s);
      return 1;
    }
  }
  return 2;
}

void VHEADER::SETCURCURSOR(int cursor, int item, int kind) {
  if (cursor < 0 || cursor > 2) return;
  // Something else may have changed the cursor meanwhile, so the current one is put back even when
  // no switch is wanted.
  if (GetCursor() != ACURSORS[curcursor_]) SetCursor(ACURSORS[curcursor_]);
  if (cursor == curcursor_) return;
  int id = CONVERTITEMID(item, kind, 2);
  WORD code = 0;
  // Leaving the arrow announces the new cursor; leaving another one announces that it goes off. A
  // nonzero answer from the owner keeps the present cursor.
  if (curcursor_ == 0) {
    code = cursor == 1 ? VHN_SPLITCURSOR : VHN_MOVECURSOR;
  } else {
    code = curcursor_ == 1 ? VHN_SPLITCURSOROFF : VHN_MOVECURSOROFF;
  }
  if (NOTIFY(code, static_cast<WORD>(id), 0) != 0) return;
  curcursor_ = static_cast<int16_t>(cursor);
  SetCursor(ACURSORS[curcursor_]);
}

void VHEADER::ONMOUSEMOVE(::HWND, int x, int y, UINT keys) {
  int hit = TESTPOINTPOS(POINT{x, y});
  bool button = (keys & MK_LBUTTON) != 0;
  // Starts the move once the mouse has left the item it was pressed on. SendMessage runs ONCOMMAND
  // with id 101 directly, so the whole drag loop takes place inside this call.
  auto drag_test = [&] {
    if (drag_ >= 0 && (style_ & VHS_DRAGMOVE) && hit_ != drag_) {
      SendMessage(hwnd_, WM_COMMAND, 101, 0);
    }
  };
  switch (hit) {
    case 0:
      if (button) {
        drag_test();
      } else {
        RESTOREACTIVEITEM();
      }
      SETCURCURSOR(0, -1, 0);
      break;
    case 1:
      if (button) {
        drag_test();
      } else if (style_ & VHS_SIZECURSOR) {
        // With VHS_KEEPHEAD the last visible item's edge gets no size cursor, in line with
        // SPLITONCOMMAND, which refuses to drag it.
        if (!((style_ & VHS_KEEPHEAD) && hit_ == GETLASTVISIBLE())) SETCURCURSOR(1, hit_, 0);
      }
      break;
    case 2:
      SETCURCURSOR(0, -1, 0);
      RESTOREACTIVEITEM();
      break;
    default:
      SETCURCURSOR(0, -1, 0);
      break;
  }
}

void VHEADER::ONLBUTTONDOWN(::HWND hwnd, int x, int y, UINT) {
  if (IsIconic(hwnd)) return;
  int hit = TESTPOINTPOS(POINT{x, y});
  if (hit == 0) {
    // This just marks the item. The move begins in ONMOUSEMOVE when the pointer leaves it with the
    // button held, so a plain click moves nothing.
    if (style_ & VHS_DRAGMOVE) drag_ = hit_;
    PROCLBUTDOWNONBUTTON(hit_);
  } else if (hit == 1) {
    SPLITONCOMMAND(x, y);
  }
}

void VHEADER::ONLBUTTONDBLCLK(::HWND hwnd, int x, int y, UINT) {
  if (IsIconic(hwnd)) return;
  if (TESTPOINTPOS(POINT{x, y}) != 0) return;
  if (style_ & VHS_DRAGMOVE) drag_ = hit_;
  PROCLBUTDBLCLKONBUTTON(hit_);
}

void VHEADER::ONLBUTTONUP(::HWND hwnd, int x, int y, UINT) {
  if (IsIconic(hwnd)) return;
  if (TESTPOINTPOS(POINT{x, y}) == 0) {
    if (style_ & VHS_DRAGMOVE) drag_ = -1;
    PROCLBUTUPONBUTTON(hit_);
  } else {
    RESTOREACTIVEITEM();
  }
  // press_button may have taken the capture, and it must be given back on the body and off it
  // alike.
  if (GetCapture() == hwnd_) ReleaseCapture();
}

// ---- button steps ----

void VHEADER::press_button(int slot, WORD code) {
  // Remembers the pressed item and its state for the later button-up. It is drawn pressed at once,
  // with the mouse captured, if VHS_PRESSONDOWN is set and the owner does not refuse.
  if (!(style_ & VHS_BUTTONS) || !valid_slot(slot)) return;
  pressed_ = static_cast<int16_t>(slot);
  pressedstate_ = static_cast<uint16_t>(slots_[slot].item ? slots_[slot].item->GETSTATE() : 0);
  if ((style_ & VHS_PRESSONDOWN) && notify_item(code, slot) == 0) {
    SetCapture(hwnd_);
    UPDATEITEM(slot, 0, VHIS_PRESSED);
  }
}

void VHEADER::PROCLBUTDOWNONBUTTON(int slot) { press_button(slot, VHN_PRESS); }

void VHEADER::PROCLBUTDBLCLKONBUTTON(int slot) { press_button(slot, VHN_DBLCLK); }

// Counts as a click when the button comes up on the same item it went down on. The press and the
// release are offered to the owner separately, and refusing the press also drops the release.
void VHEADER::PROCLBUTUPONBUTTON(int slot) {
  if (!(style_ & VHS_BUTTONS) || slot < 0 || slot != pressed_) return;
  // Cleared before the owner is notified, so a handler that brings control back here finds no item
  // still pressed.
  pressed_ = -1;
  if (style_ & VHS_CLICKONUP) {
    if (notify_item(VHN_PRESS, slot) != 0) return;
    UPDATEITEM(slot, 0, VHIS_PRESSED);
  }
  if (notify_item(VHN_RELEASE, slot) == 0) UPDATEITEM(slot, 0, VHIS_NORMAL);
}

void VHEADER::RESTOREACTIVEITEM() {
  if (!(style_ & VHS_BUTTONS) || !valid_slot(pressed_)) return;
  int slot = pressed_;
  if (style_ & VHS_CLICKONUP) {
    if (notify_item(VHN_PRESS, slot) == 0) {
      UPDATEITEM(slot, 0, VHIS_PRESSED);
      if (notify_item(VHN_RELEASE, slot) == 0) UPDATEITEM(slot, 0, VHIS_NORMAL);
    }
    pressed_ = -1;
    return;
  }
  if (slots_[slot].item && slots_[slot].item->GETSTATE() == pressedstate_) return;
  if (notify_item(VHN_RELEASE, slot) == 0) UPDATEITEM(slot, 0, VHIS_NORMAL);
  pressed_ = -1;
}

// ---- edge drag ----

int VHEADER::SPLITONCOMMAND(int x, int y) {
  (void)x;
  // Taken from hit_ into a local, because messages handled during the drag can run TESTPOINTPOS
  // again and change hit_.
  int s = hit_;
  if (!valid_slot(s)) return 0;
  if (notify_item(VHN_BEGINSPLIT, s) != 0) return 0;
  if ((style_ & VHS_KEEPHEAD) && s == GETLASTVISIBLE()) return 0;
  const int snapshot_count = count_;
  // One snapshot holds the widths before the drag and one the result. Both are sized by the count
  // at this moment, which is why the count is compared again after the loop.
  std::unique_ptr<HEADERELEMSTATE[]> before(new (std::nothrow) HEADERELEMSTATE[count_]);
  std::unique_ptr<HEADERELEMSTATE[]> after(new (std::nothrow) HEADERELEMSTATE[count_]);
  if (!before || !after) return 0;
  double rel[VHEADER_MAXITEMS] = {};
  if (style_ & (VHS_KEEPHEAD | VHS_KEEPMAXSIZE)) prepare_drag(s, rel);

  RECT clip = GETSPLITCLIPRECT(s);
  ClipCursor(&clip);
  SetCapture(hwnd_);
  SETCURCURSOR(1, s, 0);
  // The pointer is put exactly on the edge, wherever in the strip it was pressed, so the edge does
  // not jump on the first move.
  POINT edge{slots_[s].x + width_of(s), y};
  POINT screen = edge;
  ClientToScreen(hwnd_, &screen);
  SetCursorPos(screen.x, screen.y);
  POINT previous = edge;
  POINT pt = edge;
  SAVEHEADERSTATE(before.get());

  bool quit = false;
  WPARAM quit_code = 0;
  MSG msg{};
  for (;;) {
    if (!peek_drag_message(&msg)) {
      if (GetCapture() != hwnd_) break;  // capture lost: no button-up will come
      WaitMessage();
      continue;
    }
    if (msg.message == WM_MOUSEMOVE) {
      pt = client_point(hwnd_, msg);
      if (notify_item(VHN_SPLITMOVE, s) != 0) break;
      if (style_ & VHS_OPAQUESPLIT) {
        // When several of these styles are set, VHS_LOCALSPLIT comes first, then VHS_KEEPMAXSIZE,
        // then VHS_KEEPHEAD.
        if (style_ & VHS_LOCALSPLIT) {
          RESIZELOCALSPLITITEM(&pt);
        } else if (style_ & VHS_KEEPMAXSIZE) {
          RESIZEITEMKEEPINGMAXSIZE(&pt, &previous, rel);
        } else if (style_ & VHS_KEEPHEAD) {
          RESIZEITEMKEEPINGHEAD(&pt, rel);
        } else {
          RESIZEOPAQUESPLITITEM(&pt);
        }
        REDRAWHEADER();
      }
      previous = pt;
    } else if (msg.message == WM_LBUTTONUP) {
      pt = client_point(hwnd_, msg);
      break;
    } else if (msg.message == WM_QUIT) {
      // The program is ending: the drag ends here and the quit goes back on the queue.
      quit = true;
      quit_code = msg.wParam;
      break;
    } else if (msg.message == WM_PAINT && msg.hwnd == hwnd_) {
      SendMessage(hwnd_, WM_PAINT, msg.wParam, msg.lParam);
    } else if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST) {
      // Other mouse messages mean nothing to the drag; everything else is handled as usual.
      DispatchMessage(&msg);
      if (!ISWINDOW()) return 0;
    }
  }

  if (count_ != snapshot_count) {
    // Items were added or flushed while messages were handled: the snapshots no longer fit
    // the slots, so the drag ends without applying anything.
    if (GetCapture() == hwnd_) ReleaseCapture();
    ClipCursor(nullptr);
    if (quit) PostQuitMessage(static_cast<int>(quit_code));
    return 0;
  }
  // The dragged layout is set aside and the old one put back, so the owner is asked through
  // VHN_APPLY while the bar still has its former widths. The new ones return only if it agrees.
  SAVEHEADERSTATE(after.get());
  RESTOREHEADERSTATE(before.get());
  notify_item(VHN_ENDSPLIT, s);
  if (GetCapture() == hwnd_) ReleaseCapture();
  ClipCursor(nullptr);
  SETCURCURSOR(0, s, 0);
  if (notify_item(VHN_APPLY, s) == 0) {
    // Without VHS_OPAQUESPLIT the items were not resized during the drag, so the width comes from
    // the last mouse point: an item at 100 with the pointer at 180 becomes 80 wide.
    if (!(style_ & VHS_OPAQUESPLIT)) after[s].width = static_cast<int16_t>(pt.x - slots_[s].x);
    CHECKSAVESTATE(after.get(), s);
    RESTOREHEADERSTATE(after.get());
    REBUILDSPLITINFO();
    notify_item(VHN_CHANGED, s);
    REDRAWHEADER();
  }
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
  return 1;
}

// ---- drag-move ----

int VHEADER::DRAGONCOMMAND(POINT* pt) {
  if (!valid_slot(hit_) || !pt) return 0;
  // Copied before RESTOREACTIVEITEM, whose notifications can lead to handlers that change drag_.
  int d = drag_;
  RESTOREACTIVEITEM();
  RECT clip{};
  GETCLIENTSIZE(clip);
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  // ClipCursor expects screen coordinates, so the client rectangle is shifted by the window's
  // origin.
  OffsetRect(&clip, origin.x, origin.y);
  ClipCursor(&clip);
  SetCapture(hwnd_);
  SETCURCURSOR(2, d, 0);
  int under = hit_;
  MSG msg{};
  for (;;) {
    if (!PeekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE)) {
      // Losing the capture ends the loop, since the button-up might then go to another window and
      // the wait would not end.
      if (GetCapture() != hwnd_) break;
      WaitMessage();
      continue;
    }
    if (msg.message == WM_MOUSEMOVE) {
      *pt = client_point(hwnd_, msg);
      if (notify_item(VHN_DRAGMOVE, under) != 0) break;
    } else if (msg.message == WM_LBUTTONUP) {
      *pt = client_point(hwnd_, msg);
      break;
    }
  }
  if (GetCapture() == hwnd_) ReleaseCapture();
  ClipCursor(nullptr);
  SETCURCURSOR(0, d, 0);
  return 1;
}

// Places the dragged item before the one under pt, or at the end when pt lies on none. Returns 0
// without moving when the owner refuses or the item is dropped on itself.
int VHEADER::MOVEDRAGEDITEM(POINT* pt) {
  int d = drag_;
  if (!valid_slot(d) || !pt) return 0;
  int id = CONVERTITEMID(d, 0, 2);
  if (NOTIFY(VHN_APPLY, 0, static_cast<LPARAM>(static_cast<int32_t>(id))) != 0) return 0;
  int hit = TESTPOINTPOS(*pt);
  int target = (hit == 0 || hit == 1) ? hit_ : -1;
  if (target == d) return 0;
  bool left_of_target = false;
  if (target >= 0) {
    for (int s = slots_[d].next, n = 0; valid_slot(s) && n < count_; s = slots_[s].next, ++n) {
      if (s == target) {
        left_of_target = true;
        break;
      }
    }
  }
  // Has to be worked out before MOVEITEM rewrites the links. In 0 -> 1 -> 2, moving 0 before 2
  // gives 1 -> 0 -> 2, and the change starts at 1, the old successor. Moving 2 before 0 gives 2 ->
  // 0 -> 1 and starts at 2 itself.
  firstchanged_ = static_cast<int16_t>((target < 0 || left_of_target) ? slots_[d].next : d);
  MOVEITEM(d, 0, target, 0);
  drag_ = -1;
  return 1;
}

// ---- commands and the header menu ----

void VHEADER::ONCOMMAND(::HWND, int id, ::HWND, UINT) {
  if (id == 101) {
    int d = drag_;
    if (!valid_slot(d)) return;
    if (notify_item(VHN_BEGINDRAG, d) != 0) return;
    POINT pt{};
    if (!DRAGONCOMMAND(&pt)) return;
    if (MOVEDRAGEDITEM(&pt)) {
      // The move changed just the links, so positions and edges are recomputed before the owner
      // hears of it and may ask for them.
      REBUILDSPLITINFO();
      notify_item(VHN_ITEMMOVED, d);
      notify_item(VHN_CHANGED, d);
      REDRAWHEADER();
    }
    return;
  }
  // Menu ids are 102 plus the slot number, so 104 toggles slot 2 between used and unused. They
  // start above 101, which is kept for the drag.
  int k = id - 102;
  if (k >= 0 && k < count_) ENABLEITEM(k, 0, (slots_[k].flags & VHF_USED) ? 0 : 1);
}

// Lists the items by slot, not in display order, because the id must lead ONCOMMAND back to the
// slot. The caption is the item's name, or its text if the name is empty, or else a fixed word.
void VHEADER::FILLHEADERMENU(HMENU menu) {
  if (!menu) return;
  for (int k = 0; k < count_; ++k) {
    VHITEM* item = slots_[k].item;
    STRPP entry;
    if (item) entry = item->GETNAME();
    if (entry.ISEMPTY() && item) entry = item->TEXTOF();
    if (entry.ISEMPTY()) entry = "Empty...";
    UINT flags = MF_STRING | ((slots_[k].flags & VHF_USED) ? MF_CHECKED : MF_UNCHECKED);
    AppendMenu(menu, flags, static_cast<UINT_PTR>(102 + k), static_cast<const char*>(entry));
  }
}

void VHEADER::ONRBUTTONDOWN(::HWND hwnd, int x, int y, UINT) {
  if (IsIconic(hwnd)) return;
  // A nonzero answer from the owner suppresses the built-in menu.
  if (NOTIFY(VHN_MENU, 0, 0) != 0) return;
  RESTOREACTIVEITEM();
  SETCURCURSOR(0, -1, 0);
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  FILLHEADERMENU(menu);
  POINT pt{x, y};
  ClientToScreen(hwnd_, &pt);
  // The choice arrives as a WM_COMMAND for this window and is handled in ONCOMMAND. That needs
  // just the id, so the menu can be destroyed right away.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
  DestroyMenu(menu);
}
