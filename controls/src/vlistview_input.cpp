// VLISTVIEW: the current line and the three selection modes, the mouse and keyboard, the
// in-place edit of a cell, sorting by a header column, the header's notifications and the
// deletion of records.
#include <qvcontrols/vlistview.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The column-resize line's x, one value for every view.
int g_vert_line_x = 0;

}  // namespace

// ---- current line and selection ----

long VLISTVIEW::SETNEWCURLINE(long line) {
  if (line == currentLine) return line;
  if (line < 0) line = NO_INDEX;
  long count = GETCOUNT(REC_LINE);
  if (line >= count) line = count - 1;
  if (line < 0) line = NO_INDEX;
  if (line == currentLine) return line;
  currentLine = line;
  NOTIFYLINE(VLN_CURCHANGE, currentLine);
  return currentLine;
}

int VLISTVIEW::SETITEMSELECTION(long index, int select, ::HDC hdc, int redraw, unsigned kind) {
  if (!recEngine) return 0;
  if (kind == REC_LINE) SETITEMFOCUS(index, select, hdc, 0);
  int r = recEngine->SETRECSELECTION(index, select, kind);
  NOTIFY(VLN_SELCHANGE, 0, recEngine->GETINDEX(index, kind, REC_ITEM));
  if (redraw && kind == REC_LINE) DISPLAYONEREPORTITEM(index, hdc);
  return r;
}

void VLISTVIEW::SELECTITEM(long index, int select, int redraw, unsigned kind) {
  SETITEMSELECTION(index, select, nullptr, redraw, kind);
}

long VLISTVIEW::SETALLSELECTIONS(int select, int redraw) {
  if (!recEngine) return 0;
  long r = recEngine->SELECTALL(select);
  NOTIFY(VLN_SELCHANGE, 0, NO_INDEX);
  if (redraw) REDRAW();
  return r;
}

void VLISTVIEW::SELECTALL(int select, int redraw) { SETALLSELECTIONS(select, redraw); }

int VLISTVIEW::SETITEMHIGHLIGHT(long index, int on, ::HDC hdc, int redraw, unsigned kind) {
  if (!recEngine) return 0;
  int r = recEngine->SETRECHIGHLIGHT(index, on, kind);
  if (redraw && kind == REC_LINE) DISPLAYONEREPORTITEM(index, hdc);
  return r;
}

long VLISTVIEW::GETPREVSELECTION(long line) {
  if (!recEngine) return 0;
  for (long k = line - 1; k >= 0; --k)
    if (recEngine->GETRECSTATE(k, REC_LINE) & RECST_SELECTED) return k;
  return NO_INDEX;
}

// ---- mouse ----

void VLISTVIEW::ONLBUTTONDOWN(::HWND, int, int x, int y, unsigned keys) {
  if (ISWINDOW()) SetFocus(hwnd_);
  if (!ISWINDOW() || IsIconic(hwnd_)) return;
  end_open_edit();
  if (listStyle & VLS_TOOLTIPS) CANCELTIP();
  long line = GETLINEINDEXFROMPOINT(x, y);
  if (line < 0) return;
  NOTIFYLINE(VLN_CLICK, line);
  if (listStyle & VLS_MULTISEL)
    PROCESSMULTSELLBDOWN(line, keys);
  else if (listStyle & VLS_EXTSEL)
    PROCESSEXTSELLBDOWN(line, keys);
  else
    PROCESSSINGLESELLBDOWN(line, keys);
}

void VLISTVIEW::ONLBUTTONDBLCLK(::HWND hwnd, int, int x, int y, unsigned) {
  if (!ISWINDOW() || IsIconic(hwnd_) || !header) return;
  int slot = header->GETITEMUNDERXPOS(x - GETHEADERRECT().left, 0);
  long line = GETLINEINDEXFROMYPOS(y);
  if (slot < 0 || line < 0) return;
  int colX = header->GETITEMPOS(slot, 0);
  NOTIFYLINE(VLN_DBLCLK, line);
  SETNEWCURLINE(line);
  if (colX < horzPos) ONHSCROLL(hwnd, nullptr, SB_THUMBTRACK, colX);
  end_open_edit();
  VHITEM* item = (*header)(slot, 0);
  if (item && (item->GETMASK() & 0x0002)) STARTEDIT(line, slot);
}

void VLISTVIEW::PROCESSSINGLESELLBDOWN(long line, unsigned) {
  long old = currentLine;
  SETNEWCURLINE(line);
  if (currentLine == old) return;
  SETITEMSELECTION(old, 0, nullptr, 1, REC_LINE);
  SETITEMSELECTION(currentLine, 1, nullptr, 1, REC_LINE);
}

void VLISTVIEW::PROCESSMULTSELLBDOWN(long line, unsigned) {
  long old = currentLine;
  long now = SETNEWCURLINE(line);
  SETITEMSELECTION(old, ISITEMSELECTED(old, REC_LINE), nullptr, 1, REC_LINE);
  SETITEMSELECTION(now, !ISITEMSELECTED(now, REC_LINE), nullptr, 1, REC_LINE);
}

void VLISTVIEW::PROCESSEXTSELLBDOWN(long line, unsigned keys) {
  if (keys & MK_CONTROL) {
    PROCESSMULTSELLBDOWN(line, keys);
    return;
  }
  if (keys & MK_SHIFT) {
    long start = GETPREVSELECTION(line);
    if (start == NO_INDEX) {
      PROCESSMULTSELLBDOWN(line, keys);
      return;
    }
    long now = SETNEWCURLINE(line);
    for (long k = start; k <= now; ++k) SETITEMSELECTION(k, 1, nullptr, 0, REC_LINE);
    REDRAW();
    return;
  }
  long old = currentLine;
  long now = SETNEWCURLINE(line);
  SETITEMSELECTION(old, 0, nullptr, old != now, REC_LINE);
  SETALLSELECTIONS(0, 1);
  SETITEMSELECTION(now, 1, nullptr, 1, REC_LINE);
}

// ---- keyboard ----

void VLISTVIEW::ONKEYDOWN(::HWND hwnd, unsigned key, int, int repeat, unsigned flags) {
  if (NOTIFY(VLN_KEYDOWN, static_cast<WORD>(key), static_cast<LPARAM>(flags))) return;
  end_open_edit();
  int16_t step = 0;
  unsigned code = 0;
  long limit = -1;
  switch (key) {
    case VK_PRIOR: ONPAGEUP(repeat, flags); return;
    case VK_NEXT: ONPAGEDOWN(repeat, flags); return;
    case VK_END:
      step = static_cast<int16_t>(vertMax - topLine);
      code = SB_BOTTOM;
      break;
    case VK_HOME:
      step = static_cast<int16_t>(-vertMax);
      code = SB_TOP;
      break;
    case VK_LEFT: ONHSCROLL(hwnd, nullptr, SB_LINEUP, 0); return;
    case VK_UP:
      step = -1;
      code = SB_LINEUP;
      limit = topLine;
      break;
    case VK_RIGHT: ONHSCROLL(hwnd, nullptr, SB_LINEDOWN, 0); return;
    case VK_DOWN:
      step = 1;
      code = SB_LINEDOWN;
      SKIP(topLine, static_cast<long>(visibleLines) - 1, &limit);
      break;
    default: return;
  }
  if (!ISINDEXVALID(currentLine, REC_LINE)) {
    ONVSCROLL(hwnd, nullptr, code, 0);
    return;
  }
  long target = 0;
  SKIP(currentLine, step, &target);
  switch (ISVISIBLE(currentLine)) {
    case 0:
      if (currentLine < topLine)
        MOVELINETOTOP(target);
      else
        MOVELINETOBOTTOM(target);
      ONSIZE(hwnd, 0, cxClient, cyClient, 1);
      break;
    default:
      if (currentLine == limit && (GETSTYLE() & WS_VSCROLL)) ONVSCROLL(hwnd, nullptr, code, 0);
      break;
  }
  if (listStyle & VLS_MULTISEL) {
    long old = currentLine;
    SETNEWCURLINE(target);
    DISPLAYONEREPORTITEM(old, nullptr);
    DISPLAYONEREPORTITEM(currentLine, nullptr);
  } else if (listStyle & VLS_EXTSEL) {
    PROCESSEXTSELLBDOWN(target, 0);
  } else {
    PROCESSSINGLESELLBDOWN(target, 0);
  }
  // Home and End move by the whole list: the view follows the current line there.
  if (currentLine >= 0 && !ISVISIBLE(currentLine)) {
    if (currentLine < topLine)
      MOVELINETOTOP(currentLine);
    else
      MOVELINETOBOTTOM(currentLine);
    UPDATESCROLLBARS(1);
  }
}

void VLISTVIEW::ONPAGEUP(int, unsigned) {
  if (listStyle & (VLS_EXTSEL | VLS_MULTISEL)) SETALLSELECTIONS(0, 1);
  if (GetKeyState(VK_CONTROL) < 0) {
    ONVSCROLL(hwnd_, nullptr, SB_PAGEUP, 0);
    return;
  }
  if (topLine == 0 && currentLine == 0) return;
  long old = currentLine;
  bool moved = false;
  if (currentLine <= topLine && currentLine > 0) {
    long top = 0;
    SKIP(old, 1 - static_cast<long>(visibleLines), &top);
    topLine = std::max(0L, top);
    moved = true;
  }
  SETNEWCURLINE(topLine);
  SETITEMSELECTION(old, 0, nullptr, !moved, REC_LINE);
  SETITEMSELECTION(GETCURRENT(REC_LINE), 1, nullptr, !moved, REC_LINE);
  if (moved) {
    UPDATESCROLLBARS(0);
    REDRAW();
  }
}

void VLISTVIEW::ONPAGEDOWN(int, unsigned) {
  if (listStyle & (VLS_EXTSEL | VLS_MULTISEL)) SETALLSELECTIONS(0, 1);
  if (GetKeyState(VK_CONTROL) < 0) {
    ONVSCROLL(hwnd_, nullptr, SB_PAGEDOWN, 0);
    return;
  }
  long count = GETCOUNT(REC_LINE);
  if (currentLine == topLine && currentLine == count - 1) return;
  long old = currentLine;
  bool moved = false;
  long last_whole = topLine + static_cast<long>(visibleLines) - 1;
  if (currentLine >= last_whole && currentLine < count - 1) {
    MOVELINETOTOP(currentLine);
    moved = true;
  }
  long target = std::min(topLine + static_cast<long>(visibleLines) - 1, count - 1);
  SETNEWCURLINE(target);
  SETITEMSELECTION(old, 0, nullptr, !moved, REC_LINE);
  SETITEMSELECTION(GETCURRENT(REC_LINE), 1, nullptr, !moved, REC_LINE);
  if (moved) {
    UPDATESCROLLBARS(0);
    REDRAW();
  }
}

void VLISTVIEW::ONCHAR(::HWND hwnd, char ch, long lparam) {
  if (NOTIFY(VLN_CHAR, static_cast<WORD>(static_cast<int16_t>(ch)), lparam))
    DefWindowProc(hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), lparam);
}

void VLISTVIEW::ONSYSCHAR(::HWND hwnd, char ch, long lparam) {
  if (NOTIFY(VLN_SYSCHAR, static_cast<WORD>(static_cast<int16_t>(ch)), lparam))
    DefWindowProc(hwnd, WM_SYSCHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), lparam);
}

void VLISTVIEW::ONSYSKEYDOWN(::HWND, unsigned key, int, int, unsigned flags) {
  NOTIFY(VLN_SYSKEYDOWN, static_cast<WORD>(key), static_cast<LPARAM>(flags));
  // Bit 13 of the key flags: Alt is held.
  if (key == VK_RETURN && (flags & 0x2000)) RAISERBMENU(-1, -1);
}

// ---- in-place editing ----

void VLISTVIEW::STARTEDIT(long line, int column) {
  if (!recEngine || !drawEngine) return;
  editLine = line;
  editColumn = static_cast<int16_t>(column);
  SETCURRECORD(line, REC_LINE);
  state |= VLST_EDITING;
  RECT cell{};
  GETLINECOLUMNRECT(line, column, &cell);
  drawEngine->STARTEDITRECORD(hwnd_, cell, column, recordBuffer, recEngine->GETRECORDLEN(), nullptr, 0);
}

void VLISTVIEW::ENDEDIT(int) {
  if (!recEngine || !drawEngine) return;
  unsigned len = recEngine->GETRECORDLEN();
  std::unique_ptr<char[]> copy(new (std::nothrow) char[std::max(1u, len)]());
  if (!copy) return;
  if (SETCURRECORD(editLine, REC_LINE) && recordBuffer) std::copy(recordBuffer, recordBuffer + len, copy.get());
  state &= ~VLST_EDITING;
  if (drawEngine->ENDEDITRECORD(copy.get(), nullptr, 0)) {
    recEngine->UPDATERECORD(editLine, copy.get(), REC_LINE);
    SETCURRECORD(editLine, REC_LINE);
    DISPLAYONEREPORTITEM(editLine, nullptr);
  }
  NOTIFY(VLN_ENDEDIT, static_cast<WORD>(editColumn), reinterpret_cast<LPARAM>(copy.get()));
}

// ---- sorting and the header ----

void VLISTVIEW::SORT(int column, unsigned order, long keep, unsigned kind) {
  if (!recEngine || !header) return;
  keep = recEngine->GETINDEX(keep, kind, REC_ITEM);
  if (sortColumn >= 0) header->UPDATEITEM(sortColumn, 2, 1);
  sortColumn = static_cast<int16_t>(column);
  header->UPDATEITEM(sortColumn, 2, 2);
  VHITEM* item = (*header)(column, 2);
  if (!item) return;
  recEngine->SORT(static_cast<int>(item->GETLPARAM()), drawEngine, order, keep);
}

void VLISTVIEW::DRAWVERTLINE(int move) {
  if (!ISWINDOW()) return;
  POINT pt{};
  GetCursorPos(&pt);
  ScreenToClient(hwnd_, &pt);
  RECT client{};
  GetClientRect(hwnd_, &client);
  ::HDC dc = GetDC(hwnd_);
  auto invert = [&](int x) { PatBlt(dc, x, 0, 1, client.bottom, DSTINVERT); };
  if (!(state & VLST_SIZING)) {
    g_vert_line_x = pt.x;
    invert(g_vert_line_x);
  } else {
    invert(g_vert_line_x);
    if (move) {
      invert(pt.x);
      g_vert_line_x = pt.x;
    }
  }
  ReleaseDC(hwnd_, dc);
}

long VLISTVIEW::ONHEADER(VNOTIFYRECORD* record) {
  if (!record || GETVLISTMODE() != 3) return 0;
  WORD value = static_cast<WORD>(record->msg.wParam);
  LPARAM data = record->msg.lParam;
  switch (record->msg.message) {
    case VHN_BEGINSPLIT:
      if (header && header->GETNITEMS() == 1) return 1;
      DRAWVERTLINE(1);
      state |= VLST_SIZING;
      return 0;
    case VHN_SPLITMOVE:
      DRAWVERTLINE(1);
      return 0;
    case VHN_ENDSPLIT:
      DRAWVERTLINE(0);
      state &= ~VLST_SIZING;
      return 0;
    case VHN_CHANGED:
      end_open_edit();
      NOTIFY(VLN_HEADERSIZED, value, data);
      UPDATESCROLLBARS(1);
      return 0;
    case VHN_SHOWCHANGED:
      end_open_edit();
      NOTIFY(VLN_HEADERSHOWN, value, data);
      UPDATESCROLLBARS(1);
      return 0;
    case VHN_RELEASE:
      return static_cast<int16_t>(value) == sortColumn ? 1 : 0;
    case VHN_MENU:
      return NOTIFY(VLN_HEADERRCLICK, value, data);
    case VHN_DBLCLK:
      if (static_cast<int16_t>(value) == sortColumn) return 0;
      end_open_edit();
      SORT(static_cast<int16_t>(value), 0, NO_INDEX, REC_LINE);
      NOTIFY(VLN_SORTED, value, data);
      UPDATESCROLLBARS(1);
      return 0;
    default:
      return 0;
  }
}

// ---- deleting ----

int VLISTVIEW::DELETEITEM(long index, int redraw, unsigned kind) {
  if (!recEngine) return 0;
  long line = recEngine->GETINDEX(index, kind, REC_LINE);
  int r = recEngine->DELRECORD(index, kind);
  long count = GETCOUNT(REC_LINE);
  if (count <= 0) {
    SETNEWCURLINE(NO_INDEX);
    UPDATESCROLLBARS(redraw);
    return r;
  }
  long next = currentLine;
  if (r && line >= 0 && line < currentLine)
    next = currentLine - 1;
  else if (line == currentLine && currentLine >= count)
    next = count - 1;
  SETNEWCURLINE(next);
  if ((listStyle & VLS_SELFIRST) && redraw) SETITEMSELECTION(currentLine, 1, nullptr, redraw, REC_LINE);
  UPDATESCROLLBARS(redraw);
  return r;
}

void VLISTVIEW::DELETESELECTED(int redraw) {
  if (!recEngine) return;
  for (long n = GETCOUNT(REC_ITEM) - 1; n >= 0; --n)
    if (recEngine->GETRECSTATE(n, REC_ITEM) & RECST_SELECTED) DELETEITEM(n, 0, REC_ITEM);
  UPDATESCROLLBARS(redraw);
}
