// The extended recipients dialog (template 144, TOLISTDLGEX): chosen addresses are kept in
// a Recipients list inside the dialog, each with its field, and handed back to the caller
// as one block of RECIPIENTENTRY records when the user presses OK.
#include "dialog_state.h"

#include <mailinfo.h>

#include <win/controls.h>
#include <win/dialogs.h>
#include <win/hooks.h>
#include <win/kernel.h>
#include <win/menus.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>

namespace qvcontacts::dlg {

namespace {

constexpr size_t kEntry = sizeof(RECIPIENTENTRY);
// The most addresses one block holds here: its count is a 16-bit field.
constexpr size_t kMaxEntries = 65535;
constexpr size_t kMaxAddress = sizeof(RECIPIENTENTRY::address) - 1;

LPTOLISTEXINFO info_of(HWND dialog) { return reinterpret_cast<LPTOLISTEXINFO>(slot(dialog, kSlotExInfo)); }

std::string format_recipient_line(WORD kind, const std::string& address) {
  std::string label = load_string(kind).substr(0, 9);
  return label + "\t" + address;
}

// The entries of the working list, copied out.
std::vector<RECIPIENTENTRY> entries(LPTOLISTEXINFO info) {
  std::vector<RECIPIENTENTRY> out;
  if (!info->hResultList || !info->wResultCount) return out;
  const auto* p = static_cast<const RECIPIENTENTRY*>(GlobalLock(info->hResultList));
  if (!p) return out;
  out.assign(p, p + info->wResultCount);
  GlobalUnlock(info->hResultList);
  return out;
}

bool find_recipient_entry(LPTOLISTEXINFO info, const std::string& address) {
  for (const auto& e : entries(info))
    if (lstrcmpi(e.address, address.c_str()) == 0) return true;
  return false;
}

enum class Added { Yes, Duplicate, Refused };

Added add_recipient_entry(HWND dialog, LPTOLISTEXINFO info, const std::string& address, WORD kind) {
  if (address.size() > kMaxAddress) {
    book_message(dialog, 5404, MB_ICONEXCLAMATION, address.substr(0, 64));
    return Added::Refused;
  }
  if (find_recipient_entry(info, address)) return Added::Duplicate;
  if (info->wResultCount >= kMaxEntries) {
    book_message(dialog, 5405, MB_ICONEXCLAMATION);
    return Added::Refused;
  }
  size_t count = info->wResultCount;
  HGLOBAL h = info->hResultList ? GlobalReAlloc(info->hResultList, static_cast<DWORD>((count + 1) * kEntry), GMEM_MOVEABLE | GMEM_ZEROINIT)
                                : GlobalAlloc(GHND, static_cast<DWORD>(kEntry));
  if (!h) return Added::Refused;
  auto* p = static_cast<RECIPIENTENTRY*>(GlobalLock(h));
  if (!p) return Added::Refused;
  RECIPIENTENTRY& e = p[count];
  std::memset(&e, 0, kEntry);
  e.kind = kind;
  std::memcpy(e.address, address.data(), address.size());
  GlobalUnlock(h);
  info->hResultList = h;
  info->wResultCount = static_cast<WORD>(count + 1);
  return Added::Yes;
}

void add_line(HWND dialog, WORD kind, const std::string& address) {
  std::string line = format_recipient_line(kind, address);
  SendDlgItemMessage(dialog, 1059, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void add_recipient(HWND dialog, LPTOLISTEXINFO info, const std::string& address, WORD kind) {
  if (add_recipient_entry(dialog, info, address, kind) == Added::Yes) add_line(dialog, kind, address);
}

void add_recipients(HWND dialog, WORD kind) {
  LPTOLISTEXINFO info = info_of(dialog);
  if (!info) return;
  std::vector<std::string> items;
  std::string text = edit_text(dialog);
  if (!text.empty()) {
    items.push_back(text);
  } else {
    for (int i : selected_items(dialog, 3809)) items.push_back(item_text(dialog, 3809, i));
    SendDlgItemMessage(dialog, 3809, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
  }
  const BookRecord* book = open_book(dialog);
  for (const auto& item : items) {
    if (item.size() >= 2 && item.front() == '[' && item.back() == ']') {
      size_t close = item.find(']');
      std::string group = item.substr(1, close - 1);
      for (const auto& key : SectionKeys(book ? book->file : "", group)) add_recipient(dialog, info, key, kind);
    } else {
      add_recipient(dialog, info, item, kind);
    }
  }
}

void delete_recipients(HWND dialog) {
  LPTOLISTEXINFO info = info_of(dialog);
  if (!info) return;
  if (book_message(dialog, 5324, MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  std::vector<RECIPIENTENTRY> list = entries(info);
  std::vector<int> sel = selected_items(dialog, 1059);
  std::sort(sel.rbegin(), sel.rend());
  for (int i : sel) {
    SendDlgItemMessage(dialog, 1059, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
    if (i >= 0 && static_cast<size_t>(i) < list.size()) list.erase(list.begin() + i);
  }
  if (list.empty()) {
    if (info->hResultList) GlobalFree(info->hResultList);
    info->hResultList = nullptr;
  } else if (HGLOBAL h = GlobalReAlloc(info->hResultList, static_cast<DWORD>(list.size() * kEntry), GMEM_MOVEABLE)) {
    info->hResultList = h;
    if (auto* p = static_cast<RECIPIENTENTRY*>(GlobalLock(h))) {
      std::memcpy(p, list.data(), list.size() * kEntry);
      GlobalUnlock(h);
    }
  }
  info->wResultCount = static_cast<WORD>(list.size());
  EnableWindow(GetDlgItem(dialog, 1058), FALSE);
}

void fit_list_heights(HWND dialog) {
  for (int id : {1049, 3809}) {
    HWND w = GetDlgItem(dialog, id);
    RECT r;
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    int item = static_cast<int>(SendMessage(w, LB_GETITEMHEIGHT, 0, 0));
    if (item <= 0) continue;
    int h = std::max(item, ((r.bottom - r.top) / item) * item);
    MoveWindow(w, p.x, p.y, r.right - r.left, h, TRUE);
  }
}

void size_ex(HWND dialog);

void init_ex(HWND dialog, LPTOLISTEXINFO info) {
  HGLOBAL h = GlobalAlloc(GHND, kSlots * sizeof(LONG_PTR));
  SetWindowLongPtr(dialog, DLGWINDOWEXTRA, reinterpret_cast<LONG_PTR>(h));
  set_slot(dialog, kSlotOwner, reinterpret_cast<LONG_PTR>(info->hwndOwner));
  set_slot(dialog, kSlotExInfo, reinterpret_cast<LONG_PTR>(info));
  attach_menu(dialog);
  layout_send_buttons(dialog, info->wButtonMask, IDOK, IDCANCEL, true);
  SendDlgItemMessage(dialog, 3808, EM_LIMITTEXT, 255, 0);
  widen_frame(dialog);
  fit_list_heights(dialog);
  DialogBooks* b = read_dialog_books(dialog);
  open_current_book(dialog);
  int tabs = 40;
  SendDlgItemMessage(dialog, 1059, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabs));
  for (const auto& e : entries(info)) add_line(dialog, e.kind, std::string(e.address, strnlen(e.address, sizeof e.address)));
  EnableWindow(GetDlgItem(dialog, 1058), FALSE);
  SetDlgItemText(dialog, 3808, "");
  three_d(dialog);
  create_status_bar(dialog);
  show_counts(dialog);
  read_position(dialog, b->config);
  size_ex(dialog);
  subclass_search_edit(dialog);
}

void size_ex(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  int W = client.right + 1, H = client.bottom + 1;
  int bx = LOWORD(GetDialogBaseUnits()), by = HIWORD(GetDialogBaseUnits());
  WORD bar = status_bar_height(dialog);
  auto place = [&](int id, bool height) {
    HWND w = GetDlgItem(dialog, id);
    RECT r;
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    int h = height ? H - p.y - by / 2 - bar : r.bottom - r.top;
    MoveWindow(w, p.x, p.y, W - p.x - 2 * bx, std::max(h, 1), TRUE);
  };
  place(3809, false);
  place(3808, false);
  place(1059, true);
}

void min_max_ex(HWND dialog, MINMAXINFO* mm) {
  int bx = LOWORD(GetDialogBaseUnits()), by = HIWORD(GetDialogBaseUnits());
  RECT fr, rr;
  GetWindowRect(GetDlgItem(dialog, 1052), &fr);
  POINT right{fr.right, fr.top};
  ScreenToClient(dialog, &right);
  GetWindowRect(GetDlgItem(dialog, 1059), &rr);
  POINT top{rr.left, rr.top};
  ScreenToClient(dialog, &top);
  int item = static_cast<int>(SendDlgItemMessage(dialog, 3809, LB_GETITEMHEIGHT, 0, 0));
  mm->ptMinTrackSize.x = right.x + 2 * bx + 2 * GetSystemMetrics(SM_CXFRAME);
  mm->ptMinTrackSize.y = 3 * item + top.y + by / 2 + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) +
                         GetSystemMetrics(SM_CYMENU) + status_bar_height(dialog) + 1;
}

void end_ex(HWND dialog, int result) {
  close_steps(dialog);
  HGLOBAL h = reinterpret_cast<HGLOBAL>(GetWindowLongPtr(dialog, DLGWINDOWEXTRA));
  SetWindowLongPtr(dialog, DLGWINDOWEXTRA, 0);
  if (h) GlobalFree(h);
  EndDialog(dialog, result);
}

BOOL command_ex(HWND dialog, int id, int code) {
  LPTOLISTEXINFO info = info_of(dialog);
  switch (id) {
    case IDOK:
      if (GetFocus() == GetDlgItem(dialog, 1049)) {
        PostMessage(dialog, WM_COMMAND, 134, 0);
      } else if (SendDlgItemMessage(dialog, 1059, LB_GETCOUNT, 0, 0) > 0) {
        end_ex(dialog, 1);
      } else {
        book_message(dialog, 5333, MB_ICONEXCLAMATION);
      }
      return TRUE;
    case IDCANCEL:
      if (info) {
        if (info->wResultCount && info->hResultList) GlobalFree(info->hResultList);
        info->wResultCount = 0;
        info->hResultList = nullptr;
      }
      end_ex(dialog, 0);
      return TRUE;
    case 3810:
    case 3811:
    case 3812:
    case 3813: {
      const WORD kinds[4] = {QVAB_FIELD_TO, QVAB_FIELD_CC, QVAB_FIELD_BCC, QVAB_FIELD_FAX};
      add_recipients(dialog, kinds[id - 3810]);
      return TRUE;
    }
    case 1058:
      delete_recipients(dialog);
      return TRUE;
    case 1059:
      if (code == LBN_SELCHANGE)
        EnableWindow(GetDlgItem(dialog, 1058), SendDlgItemMessage(dialog, 1059, LB_GETSELCOUNT, 0, 0) > 0);
      return TRUE;
    case 3808:
      if (code == EN_SETFOCUS) {
        SendDlgItemMessage(dialog, 3809, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
        match_typed_name(dialog, false);
      } else if (code == EN_CHANGE) {
        match_typed_name(dialog, false);
      }
      return TRUE;
    case 3809:
      if (code == LBN_SELCHANGE) {
        std::vector<int> sel = selected_items(dialog, 3809);
        SetDlgItemText(dialog, 3808, sel.size() == 1 ? item_text(dialog, 3809, sel[0]).c_str() : "");
        if (sel.size() == 1) SendDlgItemMessage(dialog, 3809, LB_SETSEL, TRUE, sel[0]);
      } else if (code == LBN_DBLCLK) {
        PostMessage(dialog, WM_COMMAND, 3810, 0);
      }
      return TRUE;
    case 1049:
      if (code == LBN_DBLCLK) open_selected_book(dialog);
      return TRUE;
    case 134:
      open_selected_book(dialog);
      return TRUE;
    case 139:
    case 1091:
      return TRUE;  // no directory updates or groups here
    default:
      return book_command(dialog, id);
  }
}

}  // namespace

}  // namespace qvcontacts::dlg

QV_CAPI BOOL TOLISTEXDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  using namespace qvcontacts::dlg;
  switch (msg) {
    case WM_INITDIALOG:
      init_ex(dialog, reinterpret_cast<LPTOLISTEXINFO>(lparam));
      return TRUE;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) size_ex(dialog);
      return TRUE;
    case WM_GETMINMAXINFO:
      min_max_ex(dialog, reinterpret_cast<MINMAXINFO*>(lparam));
      return TRUE;
    case WM_COMMAND:
      return command_ex(dialog, LOWORD(wparam), HIWORD(lparam));
    default:
      return common_message(dialog, msg, wparam, lparam);
  }
}

QV_CAPI int TOLISTDLGEX(LPTOLISTEXINFO info) {
  using namespace qvcontacts;
  if (!info) return -1;
  set_current_user(std::string(info->szUser, strnlen(info->szUser, sizeof info->szUser)));
  char cls[48] = "";
  lstrcpyn(cls, load_string(IDS_CLASSNAME).c_str(), sizeof cls);
  if (FindWindow(cls, nullptr)) {
    MessageBox(info->hwndOwner, load_string(5311).c_str(), load_string(IDS_CAPTION).c_str(), MB_ICONEXCLAMATION);
    return 0;
  }
  // CopyRecipientList: the dialog works on a private copy; the caller's list is never touched.
  HGLOBAL copy = nullptr;
  if (info->wInitialCount && info->hInitialList) {
    size_t bytes = static_cast<size_t>(info->wInitialCount) * sizeof(RECIPIENTENTRY);
    if (GlobalSize(info->hInitialList) >= bytes) {
      copy = GlobalAlloc(GHND, static_cast<DWORD>(bytes));
      const void* from = copy ? GlobalLock(info->hInitialList) : nullptr;
      void* to = from ? GlobalLock(copy) : nullptr;
      if (from && to) {
        std::memcpy(to, from, bytes);
        // Each address ends inside its entry, whatever the caller left there.
        auto* e = static_cast<RECIPIENTENTRY*>(to);
        for (size_t i = 0; i < info->wInitialCount; ++i) e[i].address[sizeof e[i].address - 1] = '\0';
      }
      if (to) GlobalUnlock(copy);
      if (from) GlobalUnlock(info->hInitialList);
      if (!to && copy) {
        GlobalFree(copy);
        copy = nullptr;
      }
    }
  }
  info->hResultList = copy;
  info->wResultCount = copy ? info->wInitialCount : 0;
  int r = DialogBoxParam(module_handle(), MAKEINTRESOURCE(144), info->hwndOwner, &TOLISTEXDLGPROC,
                         reinterpret_cast<LPARAM>(info));
  if (r == -1) {
    if (info->hResultList) GlobalFree(info->hResultList);
    info->hResultList = nullptr;
    info->wResultCount = 0;
    return -1;
  }
  return r == 1 ? 1 : 0;
}
