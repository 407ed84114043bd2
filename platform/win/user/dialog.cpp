// The dialog manager: dialogs made from templates in the binary layout, dialog units, the
// default dialog procedure, the modal loop, keyboard navigation (IsDialogMessage), the helpers
// that reach controls by id, directory lists, and the test hooks that answer modal dialogs.
#include <platform/ascii.h>
#include "controls_internal.h"

#include <platform/dialog_template.h>
#include <platform/paths.h>
#include <platform/ui_testing.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace platform::controls {

namespace {

// Builds dialogs from parsed templates, runs modal ones until they end, and moves the focus and
// the default button by keyboard. While create_from makes the window, t_creating hands the dialog
// procedure to DefDlgProc, which calls that procedure ahead of its own defaults. DialogState, kept
// per window, ties the parts together: EndDialog sets ended and result there, and run_modal checks
// them between messages. The test handlers and the list of dialogs made are shared under g_mu.
// Controls must exist before WM_INITDIALOG goes out, and the owner must be enabled again before
// the dialog is destroyed.
struct DialogState : ControlState {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;
  bool own_font = false;
  // Pixels per 4 horizontal and per 8 vertical dialog units, measured from the dialog's font.
  SIZE base{8, 16};
  // Zero means that no default button is known.
  int def_id = 0;
  // Can outlive the control it names, so it is tested with IsWindow and IsChild before the focus
  // goes back to it.
  HWND last_focus = nullptr;
  // Decides what EndDialog does: wake the modal loop, or just hide the window.
  bool modal = false;
  bool ended = false;
  int result = 0;
  size_t record = static_cast<size_t>(-1);  // index into the shown-dialogs list
};

// What CreateDialog* passes to the dialog's first messages (a thread is one task).
struct Creating {
  DLGPROC proc;
  LPARAM param;
};
// Points to a local of create_from and is set just for its CreateWindowEx call. The earlier value
// is put back afterwards, so a dialog made while another is being created does not disturb it.
thread_local Creating* t_creating = nullptr;

DialogState* ds(HWND hwnd) { return state_as<DialogState>(hwnd); }

// DefDlgProc gets messages before create_from has the window handle, so whichever of them comes
// first makes the state.
DialogState* ensure_ds(HWND hwnd) {
  DialogState* s = ds(hwnd);
  if (!s) {
    set_state(hwnd, new DialogState);
    s = ds(hwnd);
  }
  return s;
}

DLGPROC proc_of(HWND hwnd) {
  DialogState* s = ds(hwnd);
  // The window's own slot wins over the stored pointer, so a program that swaps the procedure
  // through DWL_DLGPROC is obeyed. The stored one serves classes without the extra bytes, or an
  // empty slot.
  if (GetClassLong(hwnd, GCW_CBWNDEXTRA) >= DLGWINDOWEXTRA) {
    if (auto p = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWL_DLGPROC))) return p;
  }
  return s ? s->proc : nullptr;
}

// The DWL_ offsets lie in the extra window bytes, so they may be used only when the class reserved
// enough of them.
bool has_dlg_fields(HWND hwnd) { return GetClassLong(hwnd, GCW_CBWNDEXTRA) >= DLGWINDOWEXTRA; }

SIZE units_of_font(HFONT font) {
  HDC dc = GetDC(nullptr);
  SIZE out{8, 16};
  if (!dc) return out;
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE ext{0, 0};
  GetTextExtentPoint(dc, alphabet, 52, &ext);
  // The rounded average width of the 52 letters: extent / 26 is twice the average, and adding 1
  // before halving rounds it. An extent of 390 gives 15, then 16 / 2 = 8.
  out.cx = std::max(1, static_cast<int>((ext.cx / 26 + 1) / 2));
  out.cy = std::max(1, static_cast<int>(tm.tmHeight));
  // The old font goes back in first, since a font must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return out;
}

std::string text_of(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  std::string t(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  int got = GetWindowText(hwnd, &t[0], n + 1);
  // Cuts off the terminator's place and whatever the second call did not fill.
  t.resize(static_cast<size_t>(std::max(got, 0)));
  return t;
}

bool is_push_button(HWND h) {
  // Goes by the dialog code and not the class name, so a control of another class that answers
  // with these bits counts as a push button too.
  LRESULT code = SendMessage(h, WM_GETDLGCODE, 0, 0);
  return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The push button drawn as the default follows the focus among push buttons, and goes back to
// the dialog's default button when the focus leaves them.
void track_default_button(HWND dlg, HWND focus) {
  DialogState* s = ds(dlg);
  if (!s) return;
  HWND def = s->def_id ? GetDlgItem(dlg, s->def_id) : nullptr;
  // Only a direct child of the dialog counts; otherwise the dialog's own default button is wanted.
  bool focus_push = focus && GetParent(focus) == dlg && is_push_button(focus);
  HWND want = focus_push ? focus : def;
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (!is_push_button(h)) continue;
    LRESULT code = SendMessage(h, WM_GETDLGCODE, 0, 0);
    bool is_def = (code & DLGC_DEFPUSHBUTTON) != 0;
    // Buttons are asked for their present state first, so BM_SETSTYLE, which also redraws, goes
    // only to those that must change.
    if (h == want && !is_def) SendMessage(h, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    if (h != want && is_def) SendMessage(h, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
}

void set_dlg_focus(HWND dlg, HWND ctl, bool select_text) {
  if (!ctl) return;
  SetFocus(ctl);
  // SetFocus runs focus handlers, and one of them may have destroyed the dialog.
  if (!IsWindow(dlg)) return;
  if (DialogState* s = ds(dlg)) s->last_focus = ctl;
  if (select_text && (SendMessage(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) {
    // Selects from position 0 to 0xFFFF, so that typing replaces the old text.
    SendMessage(ctl, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  }
  track_default_button(dlg, ctl);
}

bool usable(HWND h) {
  // Reads the control's own style bits, not those of its parents, so controls count as usable
  // while the dialog itself is still hidden.
  DWORD style = style_of(h);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The direct child of dlg that holds hwnd (hwnd may be a grandchild, such as a combo box's edit).
HWND child_of_dialog(HWND dlg, HWND hwnd) {
  while (hwnd && GetParent(hwnd) != dlg) {
    // Reaching a window that is not a child means hwnd lies outside dlg; going on would cross from
    // a popup to its owner.
    if (!(style_of(hwnd) & WS_CHILD)) return nullptr;
    hwnd = GetParent(hwnd);
  }
  return hwnd;
}

std::vector<HWND> children(HWND dlg) {
  // A snapshot in z-order, which is the order that Tab and mnemonics follow.
  std::vector<HWND> v;
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) v.push_back(h);
  return v;
}

void click_button(HWND button) {
  SendMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
  // The press may already have destroyed the button.
  if (IsWindow(button)) SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
}

void press_command(HWND dlg, int id) {
  HWND ctl = GetDlgItem(dlg, id);
  // A disabled control refuses the command, but a missing one does not: WM_COMMAND still goes out
  // with a null handle, so Escape works in a dialog without a Cancel button.
  if (ctl && !IsWindowEnabled(ctl)) {
    MessageBeep(0);
    return;
  }
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
              MAKELPARAM(reinterpret_cast<uintptr_t>(ctl), BN_CLICKED));
}

int default_id(HWND dlg) {
  LRESULT r = SendMessage(dlg, DM_GETDEFID, 0, 0);
  // The high word says whether the answer holds a default id; without it Enter means IDOK.
  return HIWORD(r) == DC_HASDEFID ? LOWORD(r) : IDOK;
}

// A control whose label has the mnemonic ch; a static label hands on to the next control.
bool do_mnemonic(HWND dlg, char ch) {
  ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  if (!ch) return false;
  std::vector<HWND> kids = children(dlg);
  HWND focus_child = child_of_dialog(dlg, GetFocus());
  size_t start = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    // Starting behind the focus lets repeated presses step through controls that share a mnemonic.
    // With five children and the focus on index 3, the order is 4, 0, 1, 2, 3.
    if (kids[i] == focus_child) start = i + 1;
  }
  for (size_t k = 0; k < kids.size(); ++k) {
    HWND h = kids[(start + k) % kids.size()];
    if (!usable(h)) continue;
    LRESULT code = SendMessage(h, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_WANTCHARS) continue;  // edits and lists: their text is not a label
    std::string cls = window_class_name(h);
    // With SS_NOPREFIX an ampersand is plain text, so the label has no mnemonic.
    if (cls == "STATIC" && (style_of(h) & SS_NOPREFIX)) continue;
    if (mnemonic_of(text_of(h)) != ch) continue;
    if (code & DLGC_STATIC) {
      // A label: the focus goes to the next control that takes it.
      HWND next = GetNextDlgTabItem(dlg, h, FALSE);
      // The tab item found above is only a fallback. The first usable control behind the label
      // that is not static wins, even without WS_TABSTOP.
      for (size_t j = 0; j < kids.size(); ++j) {
        if (kids[j] != h) continue;
        for (size_t m = j + 1; m < kids.size(); ++m) {
          if (usable(kids[m]) && !(SendMessage(kids[m], WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
            next = kids[m];
            break;
          }
        }
        break;
      }
      if (next) set_dlg_focus(dlg, next, true);
      return true;
    }
    if (code & DLGC_BUTTON) {
      set_dlg_focus(dlg, h, false);
      // The focus change may have destroyed the button.
      if (IsWindow(h)) {
        // A push button just needs its command, while a check box or radio button gets a simulated
        // click so that it also changes its state.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) press_command(dlg, GetDlgCtrlID(h));
        else click_button(h);
      }
      return true;
    }
    set_dlg_focus(dlg, h, true);
    return true;
  }
  return false;
}

// ---- templates ----
std::string name_text(LPCSTR name) {
  if (!name) return std::string();
  // Numbered templates get a text form too, so handlers and the dialog record can compare names as
  // strings.
  if (IS_INTRESOURCE(name)) return number_name(reinterpret_cast<uintptr_t>(name));
  return name;
}

bool load_template(HINSTANCE instance, LPCSTR name, dialog_template::Dialog* out) {
  HRSRC r = FindResource(instance, name, RT_DIALOG);
  if (!r) return false;
  HGLOBAL h = LoadResource(instance, r);
  const void* p = h ? LockResource(h) : nullptr;
  if (!p) return false;
  // The resource stays locked while it is parsed and is released whether or not parsing succeeds.
  bool ok = dialog_template::parse(p, SizeofResource(instance, r), out);
  UnlockResource(h);
  FreeResource(h);
  return ok;
}

// The test hooks: handlers and the record of dialogs made.
struct Handler {
  std::string caption_part;
  std::string template_name;
  // Chooses which of the two strings above is compared; the other is left empty.
  bool by_template;
  platform::testing::DialogHandler fn;
};
// Guards the two lists below. It is not recursive, so it must not be held while dialog code runs:
// EndDialog locks it again through note_result.
std::mutex g_mu;
std::vector<Handler>& handlers() {
  static auto* v = new std::vector<Handler>;
  return *v;
}
std::vector<platform::testing::ShownDialog>& shown() {
  static auto* v = new std::vector<platform::testing::ShownDialog>;
  return *v;
}
// Consulted by run_modal when no handler matches the dialog.
bool g_auto_cancel = true;

bool take_handler(const std::string& caption, const std::string& tmpl, platform::testing::DialogHandler* fn) {
  std::lock_guard<std::mutex> g(g_mu);
  auto& hs = handlers();
  for (auto it = hs.begin(); it != hs.end(); ++it) {
    // Template names match whole and without regard to case, captions by a part. A dialog made
    // from memory has no template name, so only a caption handler can match it; an empty caption
    // part matches any caption.
    bool match = it->by_template ? (!tmpl.empty() && strcasecmp(it->template_name.c_str(), tmpl.c_str()) == 0)
                                 : caption.find(it->caption_part) != std::string::npos;
    if (!match) continue;
    *fn = std::move(it->fn);
    // A handler serves one dialog, and the oldest match goes first, so two dialogs with the same
    // caption need two handlers.
    hs.erase(it);
    return true;
  }
  return false;
}

void note_result(HWND dlg) {
  DialogState* s = ds(dlg);
  if (!s) return;
  std::lock_guard<std::mutex> g(g_mu);
  // The list may have been cleared and refilled since the index was stored, so the handle has to
  // match as well. The initial index of -1 fails the size test.
  if (s->record < shown().size() && shown()[s->record].hwnd == dlg) shown()[s->record].result = s->result;
}

HWND create_from(const dialog_template::Dialog& d, HINSTANCE instance, HWND owner, DLGPROC proc, LPARAM param,
                 bool modal, const std::string& tmpl_name) {
  // The window is made hidden, then come font, controls, WM_INITDIALOG, focus and finally showing.
  // Each of these can run the program's code, so the dialog is tested again after them, and null
  // is returned once it is gone.
  DWORD style = d.style;
  HFONT font = nullptr;
  bool own_font = false;
  if ((style & DS_SETFONT) && d.point_size) {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    if (dpi <= 0) dpi = 96;
    // Adding 36 before dividing by 72 rounds to the nearest pixel: 8 points at 96 dpi give 804 /
    // 72 = 11. The negative height asks for character height, not cell height.
    font = CreateFont(-(d.point_size * dpi + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                      d.font_name.c_str());
    own_font = font != nullptr;
  }
  SIZE base = units_of_font(font);
  // With a base of 8 by 16, 40 units across are 80 pixels and 14 units down are 28.
  auto px = [&](int v, bool horizontal) { return horizontal ? v * base.cx / 4 : v * base.cy / 8; };
  RECT client{0, 0, px(d.cx, true), px(d.cy, false)};
  DWORD ex = (style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  // WS_VISIBLE is held back until the controls are in place.
  DWORD win_style = style & ~(WS_VISIBLE | DS_SETFONT);
  RECT in = wm::frame_insets(win_style, ex, (win_style & WS_CHILD) != 0);
  int x = px(d.x, true), y = px(d.y, false);
  HWND top_owner = owner;
  if (owner && !(win_style & WS_CHILD)) top_owner = wm::top_level_of(owner);
  // Template positions count from the owner's client area unless DS_ABSALIGN asks for screen
  // coordinates. A child keeps its own, which are already relative to its parent.
  if (!(style & DS_ABSALIGN) && owner && !(win_style & WS_CHILD)) {
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    x += o.x;
    y += o.y;
  }
  // The template gives the client size, so frame and menu bar are added to reach the window size.
  int w = client.right + in.left + in.right;
  int h = client.bottom + in.top + in.bottom;
  HMENU menu = nullptr;
  if (!(win_style & WS_CHILD) && (d.menu.is_id || !d.menu.name.empty())) {
    menu = LoadMenu(instance, d.menu.is_id ? MAKEINTRESOURCE(d.menu.id) : d.menu.name.c_str());
    if (menu) h += menu_bar_height(nullptr, w);
  }
  if (style & DS_CENTER) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (top_owner) GetWindowRect(top_owner, &area);
    // Centring replaces the position worked out above: an owner from 100 to 500 and a width of 200
    // give x = (600 - 200) / 2 = 200.
    x = (area.left + area.right - w) / 2;
    y = (area.top + area.bottom - h) / 2;
  }
  std::string cls = d.class_name.empty() ? std::string(WC_DIALOG) : d.class_name;
  Creating creating{proc, param};
  Creating* saved = t_creating;
  t_creating = &creating;
  HWND dlg = CreateWindowEx(ex, cls.c_str(), d.caption.c_str(), win_style, x, y, w, h,
                            (win_style & WS_CHILD) ? owner : top_owner, (win_style & WS_CHILD) ? nullptr : menu,
                            instance, nullptr);
  t_creating = saved;
  // No window has taken over the menu or the font at this point, so both are released here.
  if (!dlg) {
    if (menu) DestroyMenu(menu);
    if (own_font) DeleteObject(font);
    return nullptr;
  }
  DialogState* s = ensure_ds(dlg);
  s->proc = proc;
  s->font = font ? font : default_font();
  // Lets WM_NCDESTROY delete the font made above and leave the shared default font alone.
  s->own_font = own_font;
  s->base = base;
  s->modal = modal;
  if (has_dlg_fields(dlg)) SetWindowLongPtr(dlg, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  {
    std::lock_guard<std::mutex> g(g_mu);
    // The result stays -1 until EndDialog or the modal loop records another.
    shown().push_back(platform::testing::ShownDialog{dlg, owner, d.caption, tmpl_name, modal, false, -1});
    s->record = shown().size() - 1;
  }
  if (font) SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!IsWindow(dlg)) return nullptr;
  for (const dialog_template::Item& it : d.items) {
    std::string item_class = it.class_text();
    std::string text;
    if (it.text.is_id) text = number_name(it.text.id);
    else text = it.text.name;
    const void* extra = it.extra.empty() ? nullptr : it.extra.data();
    // WS_EX_NOPARENTNOTIFY spares the dialog a WM_PARENTNOTIFY for each control, and the menu
    // argument of a child window carries its id.
    HWND c = CreateWindowEx(WS_EX_NOPARENTNOTIFY, item_class.c_str(), text.c_str(), it.style | WS_CHILD,
                            px(it.x, true), px(it.y, false), px(it.cx, true), px(it.cy, false), dlg,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), instance, const_cast<void*>(extra));
    if (!IsWindow(dlg)) return nullptr;
    if (!c) {
      // A control that cannot be made fails the whole dialog, as a missing class did.
      DestroyWindow(dlg);
      return nullptr;
    }
    if (font) SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!ds(dlg)) return nullptr;
    // The first default push button in template order sets the id, unless DM_SETDEFID has already
    // set one.
    if (!ds(dlg)->def_id && (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) ds(dlg)->def_id = it.id;
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  // A nonzero answer asks for the focus to go to the control passed in wparam; zero means the
  // procedure has placed it itself.
  LRESULT set_focus = SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dlg)) return nullptr;
  if (set_focus && first && IsWindow(first)) set_dlg_focus(dlg, first, true);
  if (style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
  return IsWindow(dlg) ? dlg : nullptr;
}

// ---- the modal loop ----
struct ModalContext {
  HWND dlg;
};

bool loop_done(HWND dlg) {
  DialogState* s = IsWindow(dlg) ? ds(dlg) : nullptr;
  // A destroyed window also counts as done, so the loop ends when a program destroys the dialog
  // without calling EndDialog.
  return !s || s->ended;
}

void handle_message(HWND dlg, MSG* msg) {
  // Messages for windows outside the dialog are dispatched as usual, so the program's other
  // windows go on working.
  if (IsDialogMessage(dlg, msg)) return;
  TranslateMessage(msg);
  DispatchMessage(msg);
}

int modal_pump(void* context) {
  auto* c = static_cast<ModalContext*>(context);
  int n = 0;
  MSG msg;
  // Works through what is queued and does not wait. The limit of 4096 returns control even when
  // handlers keep posting new messages.
  while (!loop_done(c->dlg) && n < 4096 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    if (msg.message == WM_QUIT) {
      // WM_QUIT goes back into the queue for the loop outside; without the break the next
      // PeekMessage could fetch it again.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    handle_message(c->dlg, &msg);
  }
  return n;
}

int run_modal(HWND dlg, HWND owner, const std::string& caption, const std::string& tmpl) {
  HWND top_owner = owner ? wm::top_level_of(owner) : nullptr;
  bool disabled_owner = false;
  // Only an owner that was enabled is disabled, and only then enabled again at the end. In nested
  // dialogs, a window the outer one disabled therefore stays disabled.
  if (top_owner && IsWindowEnabled(top_owner)) {
    EnableWindow(top_owner, FALSE);
    disabled_owner = true;
  }
  DialogState* s = ds(dlg);
  // The procedure may have called EndDialog during WM_INITDIALOG; such a dialog is not shown here.
  if (s && !s->ended) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (IsWindow(dlg)) SetActiveWindow(dlg);
    if (IsWindow(dlg) && ds(dlg) && !ds(dlg)->last_focus) {
      HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
      if (first && !IsChild(dlg, GetFocus())) set_dlg_focus(dlg, first, true);
    }
  }
  ModalContext context{dlg};
  // The context lives in this stack frame, so the matching pop has to come before the function
  // returns.
  push_modal_pump(modal_pump, &context);
  // The dialog has come up: what was queued by now is handled, then the test's handler runs.
  modal_pump(&context);
  if (!loop_done(dlg)) {
    platform::testing::DialogHandler fn;
    if (take_handler(caption, tmpl, &fn)) {
      // take_handler has released g_mu by now, so the handler is free to call EndDialog.
      fn(dlg);
    } else if (g_auto_cancel) {
      {
        std::lock_guard<std::mutex> g(g_mu);
        if (ds(dlg) && ds(dlg)->record < shown().size() && shown()[ds(dlg)->record].hwnd == dlg) {
          shown()[ds(dlg)->record].answered_by_default = true;
        }
      }
      // Called outside the block above because EndDialog takes g_mu itself.
      EndDialog(dlg, IDCANCEL);
    }
  }
  bool quit = false;
  int quit_code = 0;
  while (!loop_done(dlg)) {
    MSG msg;
    // With the queue empty, the owner hears WM_ENTERIDLE before GetMessage blocks. It may end the
    // dialog in answer, hence the second check, without which the wait might not finish.
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!(style_of(dlg) & DS_NOIDLEMSG) && top_owner && IsWindow(top_owner)) {
        SendMessage(top_owner, WM_ENTERIDLE, MSGF_DIALOGBOX, MAKELPARAM(reinterpret_cast<uintptr_t>(dlg), 0));
        if (loop_done(dlg)) break;
      }
    }
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // Zero means WM_QUIT, whose code is kept and posted again after the dialog is gone, so that
      // the outer loop ends too. An error ends only this loop.
      quit = got == 0;
      quit_code = static_cast<int>(msg.wParam);
      break;
    }
    handle_message(dlg, &msg);
  }
  pop_modal_pump();
  int result = -1;
  if (IsWindow(dlg) && ds(dlg)) {
    // Leaving the loop without EndDialog counts as Cancel; a dialog that is already destroyed
    // leaves the result at -1.
    result = ds(dlg)->ended ? ds(dlg)->result : IDCANCEL;
    ds(dlg)->result = result;
    note_result(dlg);
  }
  // The owner comes back before the dialog goes, so activation returns to it.
  if (disabled_owner && IsWindow(top_owner)) EnableWindow(top_owner, TRUE);
  if (IsWindow(dlg)) {
    if (top_owner && IsWindow(top_owner) && GetActiveWindow() == dlg) SetActiveWindow(top_owner);
    DestroyWindow(dlg);
  }
  if (quit) PostQuitMessage(quit_code);
  return result;
}

int dialog_box(HINSTANCE instance, const dialog_template::Dialog* d, HWND owner, DLGPROC proc, LPARAM param,
               const std::string& tmpl) {
  if (!d) return -1;
  // No owner is allowed, but a handle to a dead one is an error.
  if (owner && !IsWindow(owner)) return -1;
  dialog_template::Dialog copy = *d;
  // A modal dialog must not be a child: it would be cut off from input together with its disabled
  // owner. The style is changed in a copy, so the caller's template stays as it was.
  copy.style &= ~WS_CHILD;
  HWND dlg = create_from(copy, instance, owner, proc, param, true, tmpl);
  if (!dlg) return -1;
  return run_modal(dlg, owner, copy.caption, tmpl);
}

bool parse_memory(const void* p, size_t size, dialog_template::Dialog* out) {
  return p && dialog_template::parse(p, size, out);
}

// The size of a template handed over as a bare pointer: its global block when it is in one,
// else as far as the layout itself reaches (the parser reads no further than it needs).
size_t bound_of(const void* p) {
  if (HGLOBAL h = GlobalHandle(p)) {
    const char* base = static_cast<const char*>(GlobalLock(h));
    size_t size = GlobalSize(h);
    GlobalUnlock(h);
    // A pointer into the middle of a block gets what is left of it: 100 bytes into a block of 300
    // gives 200.
    if (base && p >= base && static_cast<const char*>(p) < base + size) return size - (static_cast<const char*>(p) - base);
  }
  return 0x10000;
}

// ---- directory lists ----
using platform::ascii::lower;

int dir_list(HWND dlg, LPSTR path_spec, int id_list, int id_static, UINT attributes, bool combo) {
  std::string spec = path_spec ? path_spec : "";
  while (!spec.empty() && spec.back() == ' ') spec.pop_back();
  if (spec.empty()) spec = "*.*";
  std::string dir, pattern = spec;
  size_t cut = spec.find_last_of("\\:/");
  bool wild = spec.find_first_of("*?") != std::string::npos;
  std::string host = dos_to_host(spec.c_str());
  std::error_code ec;
  // A spec without wildcards that names an existing directory lists all of it. Otherwise the last
  // separator splits it: "c:\docs\*.txt" gives the directory "c:\docs\" and the pattern "*.txt".
  if (!wild && !host.empty() && std::filesystem::is_directory(host, ec)) {
    dir = spec;
    pattern = "*.*";
  } else if (cut != std::string::npos) {
    dir = spec.substr(0, cut + 1);
    pattern = spec.substr(cut + 1);
    if (pattern.empty()) pattern = "*.*";
  }
  if (!dir.empty()) {
    // The drive is set first and cut off, so "c:\docs\" selects drive 2 and leaves "\docs\" for
    // the directory change.
    if (dir.size() >= 2 && dir[1] == ':') {
      int drive = toupper(static_cast<unsigned char>(dir[0])) - 'A';  // 0 is A:
      if (drive < 0 || drive > 25 || !set_current_drive(drive)) return 0;
      dir = dir.substr(2);
    }
    if (!dir.empty() && !(dir.size() == 1 && (dir[0] == '\\' || dir[0] == '/'))) {
      std::string d = dir;
      // A trailing separator is dropped before the change; the root, which is nothing but a
      // separator, has its own branch.
      if (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
      if (!set_current_directory(d.c_str())) return 0;
    } else if (!dir.empty()) {
      if (!set_current_directory("\\")) return 0;
    }
  }
  if (id_list) {
    HWND list = GetDlgItem(dlg, id_list);
    if (!list) return 0;
    UINT reset = combo ? CB_RESETCONTENT : LB_RESETCONTENT;
    UINT add = combo ? CB_DIR : LB_DIR;
    SendMessage(list, reset, 0, 0);
    // DDL_POSTMSGS is masked off so that the list is filled before this returns, while the pattern
    // string still exists.
    SendMessage(list, add, attributes & ~DDL_POSTMSGS, reinterpret_cast<LPARAM>(pattern.c_str()));
  }
  if (id_static) {
    char cwd[300];
    if (_getcwd(cwd, sizeof cwd)) SetDlgItemText(dlg, id_static, lower(cwd).c_str());
  }
  if (path_spec) {
    // The caller's buffer held the whole spec, so the pattern (never longer) fits.
    size_t room = strlen(path_spec);
    if (pattern.size() <= std::max<size_t>(room, 3)) memcpy(path_spec, pattern.c_str(), pattern.size() + 1);
  }
  return 1;
}

BOOL dir_select(HWND dlg, LPSTR path, int max_count, int id, bool combo) {
  HWND list = GetDlgItem(dlg, id);
  if (!list || !path || max_count <= 0) return FALSE;
  int sel = static_cast<int>(SendMessage(list, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
  // Without a selection the caller gets an empty string, not leftovers from an earlier call.
  if (sel < 0) {
    path[0] = '\0';
    return FALSE;
  }
  LRESULT len = SendMessage(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
  if (len < 0) return FALSE;
  // One more character than the reported length leaves room for the terminator, which is then cut
  // off.
  std::string t(static_cast<size_t>(len) + 1, '\0');
  SendMessage(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&t[0]));
  t.resize(static_cast<size_t>(len));
  std::string out;
  BOOL is_dir = FALSE;
  // List entries show their kind by brackets: "[-c-]" becomes "c:", "[docs]" becomes "docs\", and
  // both return TRUE. A file name without a dot gets one at its end, so "readme" becomes
  // "readme.".
  if (t.size() == 5 && t[0] == '[' && t[1] == '-' && t[3] == '-' && t[4] == ']') {
    out = std::string(1, t[2]) + ":";
    is_dir = TRUE;
  } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    out = t.substr(1, t.size() - 2) + "\\";
    is_dir = TRUE;
  } else {
    out = t;
    if (out.find('.') == std::string::npos) out += '.';
  }
  copy_out(out, path, max_count);
  return is_dir;
}

}  // namespace

HWND dialog_of(HWND control) {
  for (HWND h = control; h; h = GetParent(h)) {
    // The control itself is tested first, so a dialog handle returns itself.
    if (ds(h)) return h;
    // Past a window that is not a child, GetParent would lead to the owner, which may be a
    // different dialog.
    if (!(style_of(h) & WS_CHILD)) break;
  }
  return nullptr;
}

SIZE dialog_base_units(HWND dialog) {
  if (dialog) {
    if (DialogState* s = ds(dialog)) return s->base;
  }
  // Measured once from the system font and kept for later calls.
  static SIZE system = units_of_font(nullptr);
  return system;
}

LRESULT dialog_class_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefDlgProc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::controls

using namespace platform;
using namespace platform::controls;

QV_CAPI LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(hwnd)) return 0;
  // WM_NCCREATE arrives while create_from is still inside CreateWindowEx. Picking the procedure up
  // here lets it see the creation messages from this one on.
  if (msg == WM_NCCREATE && t_creating) {
    DialogState* s = ensure_ds(hwnd);
    s->proc = t_creating->proc;
    if (has_dlg_fields(hwnd)) SetWindowLongPtr(hwnd, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(s->proc));
  }
  DialogState* s = ensure_ds(hwnd);
  DLGPROC proc = proc_of(hwnd);
  if (proc) {
    bool fields = has_dlg_fields(hwnd);
    // The procedure may send this dialog another message, which uses the same result slot. Saving
    // and restoring it keeps the inner call from wiping out a result the outer call has already
    // set.
    LONG_PTR saved = fields ? GetWindowLongPtr(hwnd, DWL_MSGRESULT) : 0;
    if (fields) SetWindowLongPtr(hwnd, DWL_MSGRESULT, 0);
    BOOL handled = proc(hwnd, msg, wparam, lparam);
    LONG_PTR result = 0;
    if (IsWindow(hwnd) && fields) {
      result = GetWindowLongPtr(hwnd, DWL_MSGRESULT);
      SetWindowLongPtr(hwnd, DWL_MSGRESULT, saved);
    }
    // The state went with the window, so s must not be used any more.
    if (!IsWindow(hwnd)) return handled;
    switch (msg) {
      case WM_CTLCOLOR:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
      case WM_INITDIALOG:
        // These answer with the procedure's own value; a handle too wide for its BOOL result
        // can be given through DWL_MSGRESULT instead.
        if (handled) return result ? result : static_cast<LRESULT>(handled);
        if (msg == WM_INITDIALOG) return FALSE;  // the procedure set the focus itself
        break;
      default:
        if (handled) return result;
        break;
    }
    // The procedure may have caused the state to be replaced or removed, so the pointer is fetched
    // afresh.
    s = ds(hwnd);
    if (!s) return 0;
  }
  switch (msg) {
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      // Later unit conversions follow the new font; controls that are already placed do not move.
      s->base = units_of_font(s->font);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      // Closing becomes a posted Cancel command, so the dialog procedure decides what happens. A
      // disabled Cancel button blocks it, and a missing one does not.
      PostMessage(hwnd, WM_COMMAND, IDCANCEL, MAKELPARAM(reinterpret_cast<uintptr_t>(cancel), BN_CLICKED));
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word means that wparam is the control itself; otherwise wparam gives the
      // direction, nonzero for backwards.
      if (LOWORD(lparam)) {
        target = reinterpret_cast<HWND>(wparam);
      } else {
        HWND from = child_of_dialog(hwnd, GetFocus());
        target = GetNextDlgTabItem(hwnd, from, wparam != 0);
      }
      if (target && IsWindow(target)) set_dlg_focus(hwnd, target, true);
      return 0;
    }
    case DM_GETDEFID:
      if (s->def_id) return MAKELRESULT(static_cast<WORD>(s->def_id), DC_HASDEFID);
      return 0;
    case DM_SETDEFID:
      s->def_id = static_cast<int>(wparam);
      // The default has changed without a focus change, so the buttons are redrawn to match.
      track_default_button(hwnd, GetFocus());
      return TRUE;
    case WM_ACTIVATE:
      // Losing activation stores the focused control and gaining it brings the focus back there,
      // or to the first tab item when that control is gone.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) s->last_focus = f;
      } else {
        HWND f = s->last_focus && IsWindow(s->last_focus) && IsChild(hwnd, s->last_focus) ? s->last_focus
                                                                                             : GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (f) SetFocus(f);
      }
      return 0;
    case WM_SETFOCUS: {
      HWND f = s->last_focus && IsWindow(s->last_focus) && IsChild(hwnd, s->last_focus) ? s->last_focus
                                                                                           : GetNextDlgTabItem(hwnd, nullptr, FALSE);
      // The dialog window does not keep the focus itself but hands it on to a control.
      if (f) SetFocus(f);
      return 0;
    }
    case WM_SHOWWINDOW:
      if (!wparam) {
        HWND f = GetFocus();
        // The focused control is noted when the dialog is being hidden, so the same one can get
        // the focus back later.
        if (f && IsChild(hwnd, f)) s->last_focus = f;
      }
      return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      // The dialog sends the colour request to itself, so its procedure can supply the background
      // brush.
      HBRUSH b = reinterpret_cast<HBRUSH>(
          SendMessage(hwnd, WM_CTLCOLOR, wparam, MAKELPARAM(reinterpret_cast<uintptr_t>(hwnd), CTLCOLOR_DLG)));
      if (!b) b = sys_brush(COLOR_BTNFACE);
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(dc, &rc, b);
      return 1;
    }
    case WM_NCDESTROY:
      if (s->own_font && s->font) {
        DeleteObject(s->font);
        s->font = nullptr;
        s->own_font = false;
      }
      return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return -1;
    case WM_INITDIALOG:
      return TRUE;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

// ---- creating ----
QV_CAPI int DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  dialog_template::Dialog d;
  // A template that cannot be loaded gives -1, the same answer as a dialog that cannot be created.
  if (!load_template(instance, name, &d)) return -1;
  return dialog_box(instance, &d, owner, proc, param, name_text(name));
}

QV_CAPI int DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, name, owner, proc, 0);
}

QV_CAPI int DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  const void* p = tmpl ? GlobalLock(tmpl) : nullptr;
  if (!p) return -1;
  dialog_template::Dialog d;
  bool ok = parse_memory(p, GlobalSize(tmpl), &d);
  // Parsing has finished, so the lock can go; the block still belongs to the caller and is not
  // freed.
  GlobalUnlock(tmpl);
  if (!ok) return -1;
  return dialog_box(instance, &d, owner, proc, param, std::string());
}

QV_CAPI int DialogBoxIndirect(HINSTANCE instance, HGLOBAL tmpl, HWND owner, DLGPROC proc) {
  return DialogBoxIndirectParam(instance, tmpl, owner, proc, 0);
}

QV_CAPI HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  dialog_template::Dialog d;
  if (!load_template(instance, name, &d)) return nullptr;
  if (owner && !IsWindow(owner)) return nullptr;
  return create_from(d, instance, owner, proc, param, false, name_text(name));
}

QV_CAPI HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, name, owner, proc, 0);
}

QV_CAPI HWND CreateDialogIndirectParam(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  dialog_template::Dialog d;
  // The caller gives no size, so bound_of finds a limit for the parser.
  if (!parse_memory(tmpl, tmpl ? bound_of(tmpl) : 0, &d)) return nullptr;
  if (owner && !IsWindow(owner)) return nullptr;
  return create_from(d, instance, owner, proc, param, false, std::string());
}

QV_CAPI HWND CreateDialogIndirect(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc) {
  return CreateDialogIndirectParam(instance, tmpl, owner, proc, 0);
}

QV_CAPI BOOL EndDialog(HWND dlg, int result) {
  DialogState* s = IsWindow(dlg) ? ds(dlg) : nullptr;
  if (!s) return FALSE;
  // Nothing is destroyed here. A modal loop notices the flag once the current message returns, so
  // code behind EndDialog in the procedure still has a valid window. A modeless dialog is only
  // hidden and remains for the program to destroy.
  s->ended = true;
  s->result = result;
  note_result(dlg);
  if (s->modal) {
    // Wakes the loop if it waits.
    PostMessage(dlg, WM_NULL, 0, 0);
  } else {
    ShowWindow(dlg, SW_HIDE);
  }
  return TRUE;
}

// ---- navigation ----
QV_CAPI HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!IsWindow(dlg)) return nullptr;
  std::vector<HWND> kids = children(dlg);
  if (kids.empty()) return nullptr;
  // A control nested deeper, such as the edit of a combo box, counts as the direct child that
  // holds it.
  ctl = child_of_dialog(dlg, ctl);
  int n = static_cast<int>(kids.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (kids[i] == ctl) at = i;
  }
  for (int k = 1; k <= n; ++k) {
    int i;
    if (at < 0) i = previous ? n - k : k - 1;
    else i = ((at + (previous ? -k : k)) % n + n) % n;
    HWND h = kids[i];
    if (usable(h) && (style_of(h) & WS_TABSTOP)) return h;
  }
  return ctl;
}

QV_CAPI HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!IsWindow(dlg)) return nullptr;
  std::vector<HWND> kids = children(dlg);
  ctl = child_of_dialog(dlg, ctl);
  int n = static_cast<int>(kids.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (kids[i] == ctl) at = i;
  }
  if (at < 0) return n ? kids[0] : nullptr;
  // A group runs from the nearest WS_GROUP control at or before this one up to the one before the
  // next. With six children and WS_GROUP on 0 and 3, index 4 lies in 3 to 5, and going on from 5
  // wraps to 3.
  int first = at;
  while (first > 0 && !(style_of(kids[first]) & WS_GROUP)) --first;
  int last = at;
  while (last + 1 < n && !(style_of(kids[last + 1]) & WS_GROUP)) ++last;
  int size = last - first + 1;
  for (int k = 1; k <= size; ++k) {
    int i = first + (((at - first) + (previous ? -k : k)) % size + size) % size;
    if (usable(kids[i])) return kids[i];
  }
  return ctl;
}

QV_CAPI BOOL IsDialogMessage(HWND dlg, MSG* msg) {
  if (!msg || !IsWindow(dlg)) return FALSE;
  // Messages for other windows, and thread messages without a window, go back to the caller to
  // dispatch.
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (call_msg_filter(msg, MSGF_DIALOGBOX)) return TRUE;
  UINT m = msg->message;
  // Other messages are dispatched here, and TRUE tells the caller not to dispatch them a second
  // time.
  if (m != WM_KEYDOWN && m != WM_CHAR && m != WM_SYSCHAR) {
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
  }
  // The control is given the message itself, so it can claim single keys and not just whole kinds.
  LRESULT code = msg->hwnd ? SendMessage(msg->hwnd, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg)) : 0;
  if (!IsWindow(dlg)) return TRUE;
  bool wants_all = (code & DLGC_WANTALLKEYS) != 0;
  if (m == WM_KEYDOWN && !wants_all) {
    HWND focus = child_of_dialog(dlg, GetFocus());
    switch (msg->wParam) {
      case VK_TAB:
        // The break leads to the ordinary dispatch at the end, so a control that wants the key
        // receives it.
        if (code & DLGC_WANTTAB) break;
        if (HWND next = GetNextDlgTabItem(dlg, focus, GetKeyState(VK_SHIFT) < 0)) {
          // Into a group of radio buttons: to the one that is checked.
          if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            // With no button checked, the walk comes round to where it began and the focus goes to
            // the tab item found first.
            HWND h = next;
            do {
              if ((SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) && SendMessage(h, BM_GETCHECK, 0, 0)) {
                next = h;
                break;
              }
              h = GetNextDlgGroupItem(dlg, h, FALSE);
            } while (h && h != next);
          }
          set_dlg_focus(dlg, next, true);
        }
        return TRUE;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: {
        if (code & DLGC_WANTARROWS) break;
        bool prev = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
        HWND next = GetNextDlgGroupItem(dlg, focus, prev);
        if (next && next != focus) {
          set_dlg_focus(dlg, next, true);
          LRESULT ncode = SendMessage(next, WM_GETDLGCODE, 0, 0);
          // Only automatic radio buttons are clicked as the arrows reach them; other controls just
          // get the focus.
          if ((ncode & DLGC_RADIOBUTTON) && (style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON && IsWindow(next)) {
            click_button(next);
          }
        }
        return TRUE;
      }
      case VK_RETURN:
      case VK_EXECUTE: {
        int id;
        // Enter presses the push button that has the focus, and the dialog's default button when
        // the focus is elsewhere.
        if (focus && (SendMessage(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
          id = GetDlgCtrlID(focus);
        } else {
          id = default_id(dlg);
        }
        press_command(dlg, id);
        return TRUE;
      }
      case VK_ESCAPE:
        press_command(dlg, IDCANCEL);
        return TRUE;
      default:
        break;
    }
  }
  // A plain letter acts as a mnemonic only when the control does not take characters, so typing
  // into an edit stays text. With Alt the letter is tried regardless, and one that matches no
  // label is dispatched as usual.
  if (m == WM_CHAR && !wants_all && !(code & DLGC_WANTCHARS)) {
    if (do_mnemonic(dlg, static_cast<char>(msg->wParam))) return TRUE;
  }
  if (m == WM_SYSCHAR) {
    if (do_mnemonic(dlg, static_cast<char>(msg->wParam))) return TRUE;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

// ---- controls by id ----
QV_CAPI HWND GetDlgItem(HWND dlg, int id) {
  if (!IsWindow(dlg)) return nullptr;
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    // Only the low words are compared, so an id of -1 finds a control numbered 65535. With
    // duplicate ids the first in z-order wins.
    if (static_cast<WORD>(GetDlgCtrlID(h)) == static_cast<WORD>(id)) return h;
  }
  return nullptr;
}

QV_CAPI LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND h = GetDlgItem(dlg, id);
  return h ? SendMessage(h, msg, wparam, lparam) : 0;
}

QV_CAPI void SetDlgItemText(HWND dlg, int id, LPCSTR text) {
  if (HWND h = GetDlgItem(dlg, id)) SetWindowText(h, text ? text : "");
}

QV_CAPI int GetDlgItemText(HWND dlg, int id, LPSTR buffer, int max_count) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) {
    // Leaves a proper empty string even when there is no such control.
    if (buffer && max_count > 0) buffer[0] = '\0';
    return 0;
  }
  return GetWindowText(h, buffer, max_count);
}

QV_CAPI void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
  char buf[24];
  // The same bits read differently: 0xFFFFFFFF prints as -1 when signed and as 4294967295
  // otherwise.
  if (is_signed) snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else snprintf(buf, sizeof buf, "%u", value);
  SetDlgItemText(dlg, id, buf);
}

QV_CAPI UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL is_signed) {
  // Set first so that the early returns report failure; the value 0 alone could also be a number
  // that was really entered.
  if (translated) *translated = FALSE;
  HWND h = GetDlgItem(dlg, id);
  if (!h) return 0;
  std::string t = text_of(h);
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  // Without is_signed the minus is not consumed, so "-5" has no digits and fails.
  if (i < t.size() && t[i] == '-' && is_signed) {
    negative = true;
    ++i;
  }
  size_t digits = 0;
  long long value = 0;
  while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) {
    value = value * 10 + (t[i] - '0');
    if (value > 70000) value = 70000;  // out of range either way; stop growing
    ++i;
    ++digits;
  }
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  // Only blanks may follow the digits, so "12a" fails as a whole and does not give 12.
  if (digits == 0 || i != t.size()) return 0;
  if (negative) value = -value;
  // The limits are those of 16 bits: "40000" is accepted unsigned and refused signed.
  if (is_signed ? (value < -32768 || value > 32767) : value > 65535) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(static_cast<int>(value));
}

QV_CAPI void CheckDlgButton(HWND dlg, int id, UINT check) { SendDlgItemMessage(dlg, id, BM_SETCHECK, check, 0); }

QV_CAPI UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

QV_CAPI void CheckRadioButton(HWND dlg, int first_id, int last_id, int check_id) {
  if (!IsWindow(dlg)) return;
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(h);
    // Controls outside the id range keep their state. A check_id outside the range clears all
    // buttons within it.
    if (id < first_id || id > last_id) continue;
    SendMessage(h, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

QV_CAPI void MapDialogRect(HWND dlg, LPRECT rect) {
  if (!rect) return;
  // Uses the dialog's own font measures; a window without dialog state, or null, gets those of the
  // system font.
  SIZE b = dialog_base_units(dlg);
  rect->left = rect->left * b.cx / 4;
  rect->right = rect->right * b.cx / 4;
  rect->top = rect->top * b.cy / 8;
  rect->bottom = rect->bottom * b.cy / 8;
}

QV_CAPI DWORD GetDialogBaseUnits(void) {
  SIZE b = dialog_base_units(nullptr);
  // Width goes in the low word, height in the high word.
  return static_cast<DWORD>(MAKELONG(b.cx, b.cy));
}

QV_CAPI int DlgDirList(HWND dlg, LPSTR path_spec, int id_list, int id_static, UINT attributes) {
  if (!IsWindow(dlg)) return 0;
  return dir_list(dlg, path_spec, id_list, id_static, attributes, false);
}

QV_CAPI int DlgDirListComboBox(HWND dlg, LPSTR path_spec, int id_combo, int id_static, UINT attributes) {
  if (!IsWindow(dlg)) return 0;
  return dir_list(dlg, path_spec, id_combo, id_static, attributes, true);
}

QV_CAPI BOOL DlgDirSelectEx(HWND dlg, LPSTR path, int max_count, int id) { return dir_select(dlg, path, max_count, id, false); }
QV_CAPI BOOL DlgDirSelectComboBoxEx(HWND dlg, LPSTR path, int max_count, int id) {
  return dir_select(dlg, path, max_count, id, true);
}
// The short forms pass a capacity of 128, so the caller's buffer must hold that many characters.
QV_CAPI BOOL DlgDirSelect(HWND dlg, LPSTR path, int id) { return dir_select(dlg, path, 128, id, false); }
QV_CAPI BOOL DlgDirSelectComboBox(HWND dlg, LPSTR path, int id) { return dir_select(dlg, path, 128, id, true); }

// ---- test hooks ----
namespace platform::testing {

void on_dialog(const std::string& caption_part, DialogHandler handler) {
  std::lock_guard<std::mutex> g(g_mu);
  handlers().push_back(Handler{caption_part, std::string(), false, std::move(handler)});
}

void on_dialog_template(const std::string& template_name, DialogHandler handler) {
  std::lock_guard<std::mutex> g(g_mu);
  handlers().push_back(Handler{std::string(), template_name, true, std::move(handler)});
}

void answer_dialog(const std::string& caption_part, int result) {
  on_dialog(caption_part, [result](HWND dlg) { EndDialog(dlg, result); });
}

void clear_dialog_handlers() {
  std::lock_guard<std::mutex> g(g_mu);
  handlers().clear();
}

// When this is off, a modal dialog without a handler waits in its loop until something else ends
// it.
void set_auto_cancel_dialogs(bool on) { g_auto_cancel = on; }

std::vector<ShownDialog> shown_dialogs() {
  std::lock_guard<std::mutex> g(g_mu);
  // Returns a copy made under the lock, so later dialogs and results do not appear in it.
  return shown();
}

void clear_shown_dialogs() {
  std::lock_guard<std::mutex> g(g_mu);
  shown().clear();
}

}  // namespace platform::testing
