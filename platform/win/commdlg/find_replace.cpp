// The modeless Find and Replace dialogs. Each request (Find Next, Replace, Replace All) copies
// the texts and options into the caller's FINDREPLACE record and sends the owner the
// "commdlg_FindReplace" message with the record; closing the dialog sends FR_DIALOGTERM.
#include "commdlg_private.h"

#include <cstring>

namespace platform::commdlg {

namespace {

using dialog_template::kButton;
using dialog_template::kEdit;
using dialog_template::kStatic;

// The bits that say which event a message reports. They are cleared before each new request, so a
// Find Next left from last time cannot show up beside a Replace.
constexpr DWORD kResultFlags = FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM;

// Allocated by open for one dialog. Once the dialog exists its procedure owns the object and
// deletes it at WM_DESTROY; the FINDREPLACE record stays the caller's and must live as long as the
// dialog.
struct FindState {
  FINDREPLACE* fr;
  bool replace;
  UINT message;
};

// The style omits WS_VISIBLE, so open shows the window itself. Only the Find layout has the
// direction buttons, and only the Replace layout has edt2, psh1 and psh2; other code tests
// s->replace before relying on them. Labels that are never looked up share the id 0xFFFF.
dialog_template::Dialog find_table(bool replace) {
  dialog_template::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  if (!replace) {
    d.caption = "Find";
    d.cx = 236;
    d.cy = 62;
    d.items = {
        item(kStatic, "Fi&nd What:", 0xFFFF, 4, 8, 42, 8, SS_LEFT),
        item(kEdit, "", edt1, 47, 7, 128, 12, WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL),
        item(kButton, "Match &Whole Word Only", chx1, 4, 26, 100, 12, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP),
        item(kButton, "Match &Case", chx2, 4, 42, 64, 12, BS_AUTOCHECKBOX | WS_TABSTOP),
        item(kButton, "Direction", 0xFFFF, 107, 26, 68, 28, BS_GROUPBOX | WS_GROUP),
        item(kButton, "&Up", rad1, 111, 38, 20, 12, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "&Down", rad2, 138, 38, 30, 12, BS_AUTORADIOBUTTON),
        item(kButton, "&Find Next", IDOK, 182, 5, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "Cancel", IDCANCEL, 182, 23, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "&Help", pshHelp, 182, 45, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
    };
  } else {
    d.caption = "Replace";
    d.cx = 230;
    d.cy = 94;
    d.items = {
        item(kStatic, "Fi&nd What:", 0xFFFF, 4, 9, 48, 8, SS_LEFT),
        item(kEdit, "", edt1, 54, 7, 114, 12, WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL),
        item(kStatic, "Re&place With:", 0xFFFF, 4, 26, 48, 8, SS_LEFT),
        item(kEdit, "", edt2, 54, 24, 114, 12, WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL),
        item(kButton, "Match &Whole Word Only", chx1, 5, 46, 104, 12, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP),
        item(kButton, "Match &Case", chx2, 5, 62, 59, 12, BS_AUTOCHECKBOX | WS_TABSTOP),
        item(kButton, "&Find Next", IDOK, 174, 4, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "&Replace", psh1, 174, 21, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "Replace &All", psh2, 174, 38, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "Cancel", IDCANCEL, 174, 55, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "&Help", pshHelp, 174, 75, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
    };
  }
  return d;
}

// The size counts the terminator: with size 10 at most 9 characters are kept. A null or
// zero-length destination is left alone, which also keeps size - 1 from wrapping around.
void copy_text(HWND dialog, int id, LPSTR dest, UINT size) {
  if (!dest || size == 0) return;
  GetDlgItemText(dialog, id, dest, static_cast<int>(size));
  dest[size - 1] = '\0';
}

// Searching for nothing is not allowed, so the action buttons follow whether edt1 holds text. It
// runs once during setup and again on each EN_CHANGE. An empty replacement text is fine and is not
// checked.
void update_buttons(HWND dialog, FindState* s) {
  bool has_text = GetWindowTextLength(GetDlgItem(dialog, edt1)) > 0;
  EnableWindow(GetDlgItem(dialog, IDOK), has_text);
  if (s->replace) {
    EnableWindow(GetDlgItem(dialog, psh1), has_text);
    EnableWindow(GetDlgItem(dialog, psh2), has_text);
  }
}

// Hiding wins when both flags are set. An id that the dialog lacks, as can happen with a caller's
// template, is skipped.
void hide_or_disable(HWND dialog, DWORD flags, DWORD hide, DWORD disable, std::initializer_list<int> ids) {
  for (int id : ids) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) continue;
    if (flags & hide) ShowWindow(c, SW_HIDE);
    else if (flags & disable) EnableWindow(c, FALSE);
  }
}

// Reads the dialog into the record and tells the owner what was asked for.
void request(HWND dialog, FindState* s, DWORD what) {
  FINDREPLACE* fr = s->fr;
  if (what != FR_DIALOGTERM) {
    copy_text(dialog, edt1, fr->lpstrFindWhat, fr->wFindWhatLen);
    if (s->replace) copy_text(dialog, edt2, fr->lpstrReplaceWith, fr->wReplaceWithLen);
    // Drops the old event and the options the dialog controls, and keeps the rest, such as
    // FR_SHOWHELP and the hook flags. For example, FR_SHOWHELP | FR_FINDNEXT | FR_DOWN with Match
    // Case ticked and Up chosen becomes FR_SHOWHELP | FR_MATCHCASE | FR_FINDNEXT on the next Find
    // Next.
    DWORD f = fr->Flags & ~(kResultFlags | FR_MATCHCASE | FR_WHOLEWORD | FR_DOWN);
    if (IsDlgButtonChecked(dialog, chx1)) f |= FR_WHOLEWORD;
    if (IsDlgButtonChecked(dialog, chx2)) f |= FR_MATCHCASE;
    // Down is the default: it applies to Replace, which has no direction buttons, and to a
    // template without rad1. Only a checked Up button leaves the bit clear.
    if (s->replace || !GetDlgItem(dialog, rad1) || !IsDlgButtonChecked(dialog, rad1)) f |= FR_DOWN;
    fr->Flags = f | what;
  } else {
    // Closing reports only the event; the texts and search options keep the values of the last
    // request.
    fr->Flags = (fr->Flags & ~kResultFlags) | FR_DIALOGTERM;
  }
  // SendMessage returns after the owner has handled the request, so the owner reads the record
  // before the dialog can change it again. The owner may have been destroyed since the dialog
  // opened, hence the test.
  if (IsWindow(fr->hwndOwner)) SendMessage(fr->hwndOwner, s->message, 0, reinterpret_cast<LPARAM>(fr));
}

// Setup stores the state and fills the controls from the record. After that the hook sees each
// message first, and the command buttons turn into calls to request. WM_DESTROY is taken before
// the hook because it ends the life of the state.
BOOL find_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* s = static_cast<FindState*>(state_of(dialog));
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<FindState*>(lparam);
    remember_state(dialog, s);
    FINDREPLACE* fr = s->fr;
    // Leaves room for the terminator: a buffer of 80 bytes lets the user type 79 characters.
    SendDlgItemMessage(dialog, edt1, EM_LIMITTEXT, fr->wFindWhatLen ? fr->wFindWhatLen - 1 : 0, 0);
    SetDlgItemText(dialog, edt1, fr->lpstrFindWhat);
    if (s->replace) {
      SendDlgItemMessage(dialog, edt2, EM_LIMITTEXT, fr->wReplaceWithLen ? fr->wReplaceWithLen - 1 : 0, 0);
      SetDlgItemText(dialog, edt2, fr->lpstrReplaceWith ? fr->lpstrReplaceWith : "");
    }
    CheckDlgButton(dialog, chx1, (fr->Flags & FR_WHOLEWORD) ? 1 : 0);
    CheckDlgButton(dialog, chx2, (fr->Flags & FR_MATCHCASE) ? 1 : 0);
    if (!s->replace) CheckRadioButton(dialog, rad1, rad2, (fr->Flags & FR_DOWN) ? rad2 : rad1);
    hide_or_disable(dialog, fr->Flags, FR_HIDEWHOLEWORD, FR_NOWHOLEWORD, {chx1});
    hide_or_disable(dialog, fr->Flags, FR_HIDEMATCHCASE, FR_NOMATCHCASE, {chx2});
    hide_or_disable(dialog, fr->Flags, FR_HIDEUPDOWN, FR_NOUPDOWN, {rad1, rad2});
    if (!(fr->Flags & FR_SHOWHELP)) ShowWindow(GetDlgItem(dialog, pshHelp), SW_HIDE);
    // The texts are in place by now, so a dialog opened with an empty find text starts with its
    // action buttons disabled.
    update_buttons(dialog, s);
    BOOL r = TRUE;
    // At setup the hook gets the FINDREPLACE record as lParam instead of the internal state
    // pointer. Its result becomes the answer to WM_INITDIALOG, where FALSE means that the hook has
    // set the focus itself.
    if ((fr->Flags & FR_ENABLEHOOK) && fr->lpfnHook) r = fr->lpfnHook(dialog, msg, wparam, reinterpret_cast<LPARAM>(fr)) ? TRUE : FALSE;
    // Selects the whole find text, from 0 to -1 packed into lParam in the 16-bit form. It comes
    // after the hook, so a text the hook put there is selected too.
    SendDlgItemMessage(dialog, edt1, EM_SETSEL, 0, MAKELPARAM(0, -1));
    return r;
  }
  // Messages that arrive before WM_INITDIALOG, or after WM_DESTROY has removed the property, have
  // no state to work with.
  if (!s) return FALSE;
  FINDREPLACE* fr = s->fr;
  if (msg == WM_DESTROY) {
    forget_state(dialog);
    delete s;
    return FALSE;
  }
  // A non-zero result means that the hook has dealt with the message, so the default handling is
  // skipped.
  if ((fr->Flags & FR_ENABLEHOOK) && fr->lpfnHook && fr->lpfnHook(dialog, msg, wparam, lparam)) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case edt1:
      // The notification code is in the high word of lParam, as in 16-bit Windows, not in wParam.
      if (HIWORD(lparam) == EN_CHANGE) update_buttons(dialog, s);
      return TRUE;
    case IDOK:
      // The length is tested again because a command can arrive without a click on the enabled
      // button, for instance when a hook or the owner sends it.
      if (GetWindowTextLength(GetDlgItem(dialog, edt1)) > 0) request(dialog, s, FR_FINDNEXT);
      return TRUE;
    case psh1:
      if (s->replace && GetWindowTextLength(GetDlgItem(dialog, edt1)) > 0) request(dialog, s, FR_REPLACE);
      return TRUE;
    case psh2:
      if (s->replace && GetWindowTextLength(GetDlgItem(dialog, edt1)) > 0) request(dialog, s, FR_REPLACEALL);
      return TRUE;
    case IDCANCEL:
      // The owner is told while the dialog window still exists; DestroyWindow then leads to
      // WM_DESTROY, which frees the state.
      request(dialog, s, FR_DIALOGTERM);
      DestroyWindow(dialog);
      return TRUE;
    case pshHelp:
      if (IsWindow(fr->hwndOwner)) SendMessage(fr->hwndOwner, RegisterWindowMessage(HELPMSGSTRING), 0, reinterpret_cast<LPARAM>(fr));
      return TRUE;
  }
  return FALSE;
}

// Checks the record, allocates the state and creates the dialog. A null result leaves the reason
// for CommDlgExtendedError; otherwise the caller gets the window at once and hears of the user's
// actions through messages.
HWND open(FINDREPLACE* fr, bool replace) {
  set_error(0);
  if (!fr) {
    set_error(CDERR_INITIALIZATION);
    return nullptr;
  }
  if (fr->lStructSize != sizeof(FINDREPLACE)) {
    set_error(CDERR_STRUCTSIZE);
    return nullptr;
  }
  // An owner is required here, unlike in the file dialogs, because requests are delivered only as
  // messages to it.
  if (!IsWindow(fr->hwndOwner)) {
    set_error(CDERR_DIALOGFAILURE);
    return nullptr;
  }
  // Both buffers are written on each request, so each needs a pointer and a length above zero. The
  // replacement buffer counts only for ReplaceText. This check also makes the length - 1 indexing
  // below valid.
  if (!fr->lpstrFindWhat || fr->wFindWhatLen == 0 || (replace && (!fr->lpstrReplaceWith || fr->wReplaceWithLen == 0))) {
    set_error(FRERR_BUFFERLENGTHZERO);
    return nullptr;
  }
  if ((fr->Flags & FR_ENABLEHOOK) && !fr->lpfnHook) {
    set_error(CDERR_NOHOOK);
    return nullptr;
  }
  // Messages registered under the same string get the same number, which is how the owner
  // recognises the requests.
  UINT message = RegisterWindowMessage(FINDMSGSTRING);
  if (!message) {
    set_error(CDERR_REGISTERMSGFAIL);
    return nullptr;
  }
  // A find text longer than its buffer is cut before it is shown.
  fr->lpstrFindWhat[fr->wFindWhatLen - 1] = '\0';
  if (replace) fr->lpstrReplaceWith[fr->wReplaceWithLen - 1] = '\0';
  auto* s = new FindState{fr, replace, message};
  HWND h = run_modeless(find_table(replace), fr->hwndOwner, find_proc, s, (fr->Flags & FR_ENABLETEMPLATE) != 0,
                        fr->hInstance, fr->lpTemplateName);
  if (!h) {
    delete s;
    return nullptr;
  }
  ShowWindow(h, SW_SHOW);
  return h;
}

}  // namespace

}  // namespace platform::commdlg

QV_CAPI HWND FindText(FINDREPLACE* fr) { return platform::commdlg::open(fr, false); }
QV_CAPI HWND ReplaceText(FINDREPLACE* fr) { return platform::commdlg::open(fr, true); }
