// The main address book dialog (template 3800): the user's books on the left, the open
// book's names on the right with the search edit above them; in recipients mode the send
// buttons hand the chosen names to the owner window.
#include "contacts_internal.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvcore.h>

#include <win/controls.h>
#include <win/dialogs.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/menus.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvcontacts {

namespace {

constexpr int kSlots = 20;
constexpr int kSlotMode = 0, kSlotOwner = 1, kSlotMask = 2;

// What the state block's slot 3 stands for: the dialog's book list, with whether it was read
// from the user's file (a list that failed to read is never written back over it).
struct DialogBooks {
  BookList list;
  bool write_back = true;
  std::string config;
};

// Library-wide dialog data.
int g_last_send = 3810;
bool g_completion_armed = true;
bool g_names_sent = false;

const WORD kSendIds[4] = {3810, 3811, 3812, 3813};
const WORD kFieldCodes[4] = {QVAB_FIELD_TO, QVAB_FIELD_CC, QVAB_FIELD_BCC, QVAB_FIELD_FAX};

HGLOBAL state_block(HWND dialog) { return reinterpret_cast<HGLOBAL>(GetWindowLongPtr(dialog, DLGWINDOWEXTRA)); }

LONG_PTR slot(HWND dialog, int i) {
  HGLOBAL h = state_block(dialog);
  auto* p = h ? static_cast<LONG_PTR*>(GlobalLock(h)) : nullptr;
  if (!p) return 0;
  LONG_PTR v = p[i];
  GlobalUnlock(h);
  return v;
}

void set_slot(HWND dialog, int i, LONG_PTR v) {
  HGLOBAL h = state_block(dialog);
  auto* p = h ? static_cast<LONG_PTR*>(GlobalLock(h)) : nullptr;
  if (!p) return;
  p[i] = v;
  GlobalUnlock(h);
}

DialogBooks* books(HWND dialog) { return reinterpret_cast<DialogBooks*>(slot(dialog, 3)); }

const BookRecord* open_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  if (!b || b->list.books.empty()) return nullptr;
  return &b->list.books[static_cast<size_t>(b->list.current)];
}

std::string item_text(HWND dialog, int id, int index) {
  char buf[512] = "";
  SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf));
  return buf;
}

std::string edit_text(HWND dialog) {
  char buf[257] = "";
  GetDlgItemText(dialog, 3808, buf, sizeof buf);
  return buf;
}

void show_counts(HWND dialog) {
  DialogBooks* b = books(dialog);
  char text[64];
  if (HWND p = QVSTATUSBARPANE(dialog, 3814, 3815)) {
    wsprintf(text, load_string(5317).c_str(), b ? static_cast<int>(b->list.books.size()) : 0);
    SetWindowText(p, text);
  }
  if (HWND p = QVSTATUSBARPANE(dialog, 3814, 3816)) {
    wsprintf(text, load_string(5318).c_str(), static_cast<int>(SendDlgItemMessage(dialog, 3809, LB_GETCOUNT, 0, 0)));
    SetWindowText(p, text);
  }
}

void load_book_names(HWND dialog) {
  SendDlgItemMessage(dialog, 3809, LB_RESETCONTENT, 0, 0);
  const BookRecord* r = open_book(dialog);
  if (!r) return;
  SetWindowText(dialog, (std::string("Address Book: ") + r->file).c_str());
  bool local = r->kind == BOOK_KIND_LOCAL || ((r->kind == BOOK_KIND_REMOTE || r->kind == BOOK_KIND_PROFS) && r->local_copy);
  if (local) {
    QVBUSYCURSORON();
    for (const auto& n : BookListing(r->file))
      SendDlgItemMessage(dialog, 3809, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    QVBUSYCURSOROFF();
  } else if (r->kind == BOOK_KIND_ORVIA) {
    HGLOBAL h = get_phone_book_names(r->file, nullptr, nullptr);
    if (h) {
      const char* p = static_cast<const char*>(GlobalLock(h));
      while (p && *p) {
        std::string e = UnquotePersonalName(p);
        SendDlgItemMessage(dialog, 3809, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
        p += std::strlen(p) + 1;
      }
      GlobalUnlock(h);
      GlobalFree(h);
    }
  }
}

void enable_by_kind(HWND dialog) {
  const BookRecord* r = open_book(dialog);
  int kind = r ? r->kind : 0;
  EnableWindow(GetDlgItem(dialog, 291), kind == 1 || kind == 2);
  EnableWindow(GetDlgItem(dialog, 276), kind == 1 || kind == 2);
  EnableWindow(GetDlgItem(dialog, 292), kind == 2);
  HMENU m = GetMenu(dialog);
  EnableMenuItem(m, 135, (kind == 1 || kind == 2) ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(m, 136, (kind == 1 || kind == 2) ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(m, 137, kind == 2 ? MF_ENABLED : MF_GRAYED);
}

void open_current_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  SendDlgItemMessage(dialog, 1049, LB_RESETCONTENT, 0, 0);
  if (!b) return;
  for (const auto& r : b->list.books) SendDlgItemMessage(dialog, 1049, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name));
  SendDlgItemMessage(dialog, 1049, LB_SETCURSEL, static_cast<WPARAM>(b->list.current), 0);
  load_book_names(dialog);
  enable_by_kind(dialog);
}

void set_default_button(HWND dialog, int id) {
  const int all[] = {291, 1089, 292, 276, 1082, 2, 3810, 3811, 3812, 3813};
  for (int b : all) {
    HWND w = GetDlgItem(dialog, b);
    if (!w) continue;
    LONG style = static_cast<LONG>(GetWindowLong(w, GWL_STYLE));
    LONG want = b == id ? ((style & ~0xFL) | BS_DEFPUSHBUTTON) : ((style & ~0xFL) | BS_PUSHBUTTON);
    if (want != style) SendMessage(w, BM_SETSTYLE, static_cast<WPARAM>(want & 0xF), TRUE);
  }
}

// Selects the first name that begins with the typed text; true when it is the whole name
// (or the name of a group).
bool match_typed_name(HWND dialog, bool complete) {
  std::string text = edit_text(dialog);
  HWND list = GetDlgItem(dialog, 3809);
  int count = static_cast<int>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
  if (text.empty()) {
    if (count == 1) SendMessage(list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
    g_completion_armed = true;
    return false;
  }
  if (!complete && text[0] == ' ') {
    MessageBeep(0);
    size_t b = text.find_first_not_of(' ');
    SetDlgItemText(dialog, 3808, b == std::string::npos ? "" : text.substr(b).c_str());
    return false;
  }
  int found = static_cast<int>(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  SendMessage(list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
  bool exact = false;
  if (found >= 0) {
    SendMessage(list, LB_SETSEL, TRUE, found);
    SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(found), 0);
    std::string name = item_text(dialog, 3809, found);
    exact = lstrcmpi(name.c_str(), text.c_str()) == 0 || lstrcmpi(name.c_str(), ("[" + text + "]").c_str()) == 0;
    if (complete) {
      if (g_completion_armed && !exact) {
        SetDlgItemText(dialog, 3808, name.c_str());
        SendDlgItemMessage(dialog, 3808, EM_SETSEL, 0, MAKELPARAM(text.size(), -1));
      }
      g_completion_armed = true;
    }
  }
  int mode = static_cast<int>(slot(dialog, kSlotMode));
  set_default_button(dialog, mode == 2 ? g_last_send : (exact ? 2 : 291));
  return exact;
}

void send_chosen_names(HWND dialog, WORD field) {
  HWND owner = reinterpret_cast<HWND>(slot(dialog, kSlotOwner));
  std::vector<std::string> names;
  std::string text = edit_text(dialog);
  if (!text.empty()) {
    names.push_back(text);
  } else {
    HWND list = GetDlgItem(dialog, 3809);
    int n = static_cast<int>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
    if (n <= 0) return;
    std::vector<int> items(static_cast<size_t>(n));
    SendMessage(list, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(items.data()));
    for (int i : items) names.push_back(item_text(dialog, 3809, i));
    SendMessage(list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
  }
  char type[128] = "";
  int sel = static_cast<int>(SendDlgItemMessage(dialog, 1076, CB_GETCURSEL, 0, 0));
  if (sel >= 0) SendDlgItemMessage(dialog, 1076, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(type));
  const BookRecord* r = open_book(dialog);
  send_names(dialog, owner, names, field, type, r ? r->file : "");
  SetDlgItemText(dialog, 3808, "");
  SetFocus(GetDlgItem(dialog, 3808));
  g_names_sent = true;
}

void fill_address_types(HWND dialog, HWND owner) {
  char app[128] = "";
  SendMessage(owner, RegisterWindowMessage(QVAB_QUERYAPPNAME_MESSAGE), sizeof app, reinterpret_cast<LPARAM>(app));
  if (app[0]) {
    const char* list = GETUSERXPTORDEREDNAMESLIST(current_user().c_str(), app, 1);
    for (const char* p = list; p && *p; p += std::strlen(p) + 1)
      SendDlgItemMessage(dialog, 1076, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
  }
  if (SendDlgItemMessage(dialog, 1076, CB_GETCOUNT, 0, 0) <= 0) {
    LPCSTR def = GETDEFAULTXPORTNAME();
    SendDlgItemMessage(dialog, 1076, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(def ? def : ""));
  }
  SendDlgItemMessage(dialog, 1076, CB_SETCURSEL, 0, 0);
}

HMENU make_menu() {
  HMENU bar = CreateMenu();
  HMENU book = CreatePopupMenu();
  AppendMenu(book, MF_STRING, 134, "&Open");
  AppendMenu(book, MF_STRING, 128, "&Add New Book...");
  AppendMenu(book, MF_STRING, 132, "&Delete");
  AppendMenu(book, MF_STRING, 130, "&Properties...");
  AppendMenu(book, MF_STRING, 1052, "&Copy To...");
  AppendMenu(book, MF_SEPARATOR, 0, nullptr);
  AppendMenu(book, MF_STRING, 139, "&Update Remote");
  HMENU edit = CreatePopupMenu();
  AppendMenu(edit, MF_STRING, 135, "&Add Name");
  AppendMenu(edit, MF_STRING, 1091, "Add &Group");
  AppendMenu(edit, MF_STRING, 137, "&Members...");
  AppendMenu(edit, MF_STRING, 136, "&Delete Name");
  HMENU settings = CreatePopupMenu();
  AppendMenu(settings, MF_STRING, 133, "&Orvia Setup...");
  HMENU help = CreatePopupMenu();
  AppendMenu(help, MF_STRING, 1062, "&Help...");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(book), "Address Boo&k");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settings), "&Settings");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
  return bar;
}

void layout_send_buttons(HWND dialog, int mask) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, 3810), &r);
  POINT at{r.left, r.top};
  ScreenToClient(dialog, &at);
  int x = at.x;
  int half = LOWORD(GetDialogBaseUnits()) / 2;
  auto place = [&](int id) {
    HWND w = GetDlgItem(dialog, id);
    RECT wr;
    GetWindowRect(w, &wr);
    POINT p{wr.left, wr.top};
    ScreenToClient(dialog, &p);
    MoveWindow(w, x, p.y, wr.right - wr.left, wr.bottom - wr.top, TRUE);
    x += (wr.right - wr.left) + half;
  };
  for (int i = 0; i < 4; ++i) {
    if (mask & (1 << i))
      place(kSendIds[i]);
    else
      ShowWindow(GetDlgItem(dialog, kSendIds[i]), SW_HIDE);
  }
  place(1082);
  place(2);
}

void read_position(HWND dialog, const std::string& cfg) {
  char buf[128] = "";
  GetPrivateProfileString("AddressBook", "Position", "", buf, sizeof buf, cfg.c_str());
  int l, t, r, b;
  char extra;
  if (std::sscanf(buf, "%d,%d,%d,%d%c", &l, &t, &r, &b, &extra) == 4) MoveWindow(dialog, l, t, r - l, b - t, TRUE);
}

void close_dialog(HWND dialog) {
  DialogBooks* b = books(dialog);
  std::string cfg = b ? b->config : user_config_file(current_user());
  if (b) {
    if (b->write_back && !cfg.empty()) WriteBookList(b->list, cfg);
    delete b;
    set_slot(dialog, 3, 0);
  }
  RECT r;
  GetWindowRect(dialog, &r);
  char pos[64];
  wsprintf(pos, "%d,%d,%d,%d", static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
  if (!cfg.empty()) WritePrivateProfileString("AddressBook", "Position", pos, cfg.c_str());
  HWND owner = reinterpret_cast<HWND>(slot(dialog, kSlotOwner));
  HGLOBAL h = state_block(dialog);
  SetWindowLongPtr(dialog, DLGWINDOWEXTRA, 0);
  if (h) GlobalFree(h);
  if (owner && IsWindow(owner)) SetFocus(owner);
  EndDialog(dialog, g_names_sent ? 1 : 0);
}

void draw_book_item(HWND dialog, const DRAWITEMSTRUCT* d) {
  if (static_cast<int>(d->itemID) < 0) return;
  DialogBooks* b = books(dialog);
  std::string name = item_text(dialog, 1049, static_cast<int>(d->itemID));
  bool current = b && static_cast<int>(d->itemID) == b->list.current;
  bool selected = (d->itemState & ODS_SELECTED) != 0;
  RECT r = d->rcItem;
  // A small book mark in place of the book bitmaps: filled for the open book.
  int h = r.bottom - r.top;
  RECT mark{r.left + 2, r.top + h / 2 - 4, r.left + 10, r.top + h / 2 + 4};
  HBRUSH markb = CreateSolidBrush(current ? RGB(0, 0, 128) : RGB(192, 192, 192));
  FillRect(d->hDC, &mark, markb);
  DeleteObject(markb);
  RECT text_r{r.left + 13, r.top, r.right, r.bottom};
  HBRUSH back = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  FillRect(d->hDC, &text_r, back);
  DeleteObject(back);
  SetBkMode(d->hDC, TRANSPARENT);
  SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TextOut(d->hDC, text_r.left + 1, text_r.top + 1, name.c_str(), static_cast<int>(name.size()));
  if (current) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FrameRect(d->hDC, &r, red);
    DeleteObject(red);
  }
  if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &text_r);
}

// Fits the lists and the edit to the client area above the status bar, the lists in whole
// items.
void layout(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  int W = client.right, H = client.bottom;
  int bx = LOWORD(GetDialogBaseUnits()), by = HIWORD(GetDialogBaseUnits());
  WORD bar_height = 0;
  if (HWND bar = GetDlgItem(dialog, 3814)) {
    MoveWindow(bar, 0, 0, 1, 1, TRUE);
    SendMessage(bar, QVSB_GETHEIGHT, 1, reinterpret_cast<LPARAM>(&bar_height));
  }
  auto place_list = [&](int id, bool keep_width) {
    HWND w = GetDlgItem(dialog, id);
    RECT r;
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    int item = static_cast<int>(SendMessage(w, LB_GETITEMHEIGHT, 0, 0));
    if (item <= 0) item = by;
    int room = H - p.y - by / 2 - bar_height;
    int height = std::max(item, (room / item) * item) + 2;
    int width = keep_width ? r.right - r.left : W - p.x - 2 * bx;
    MoveWindow(w, p.x, p.y, width, height, TRUE);
  };
  place_list(1049, true);
  place_list(3809, false);
  HWND edit = GetDlgItem(dialog, 3808);
  RECT r;
  GetWindowRect(edit, &r);
  POINT p{r.left, r.top};
  ScreenToClient(dialog, &p);
  MoveWindow(edit, p.x, p.y, W - p.x - 2 * bx, r.bottom - r.top, TRUE);
}

}  // namespace

BOOL RECPDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      HGLOBAL h = GlobalAlloc(GHND, kSlots * sizeof(LONG_PTR));
      SetWindowLongPtr(dialog, DLGWINDOWEXTRA, reinterpret_cast<LONG_PTR>(h));
      auto* init = reinterpret_cast<const LONG_PTR*>(lparam);
      set_slot(dialog, kSlotMode, init[0]);
      set_slot(dialog, kSlotOwner, init[1]);
      set_slot(dialog, kSlotMask, init[2]);
      g_names_sent = false;
      SetMenu(dialog, make_menu());
      int tabs = 40;
      SendDlgItemMessage(dialog, 3809, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabs));
      int mode = static_cast<int>(init[0]);
      if (mode == 1) {
        for (WORD id : kSendIds) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
      } else {
        for (int id : {291, 1089, 292, 276}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
        layout_send_buttons(dialog, static_cast<int>(init[2]));
        g_last_send = 3810;
      }
      fill_address_types(dialog, reinterpret_cast<HWND>(init[1]));
      SendDlgItemMessage(dialog, 3808, EM_LIMITTEXT, 255, 0);
      auto* b = new DialogBooks();
      b->config = user_config_file(current_user());
      ReadResult rr = ReadBookList(b->config, ReadPurpose::All, b->list);
      if (rr != ReadResult::Ok) {
        MakeDefaultBookList(b->list);
        b->write_back = rr == ReadResult::NoList;
      }
      set_slot(dialog, 3, reinterpret_cast<LONG_PTR>(b));
      open_current_book(dialog);
      if (mode == 1) SetDlgItemText(dialog, 3808, "");
      HWND bar = CreateWindow(QVSTATUSBAR_CLASS, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0, 0, dialog,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(3814)), module_handle(), nullptr);
      if (bar) {
        QVSTATUSLAYOUT layout{module_handle(), 3815, 2, 0, 0, 20, 0};
        SendMessage(bar, QVSB_SETLAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        MoveWindow(bar, 0, 0, 1, 1, TRUE);
      }
      show_counts(dialog);
      read_position(dialog, b->config);
      layout(dialog);
      set_default_button(dialog, mode == 2 ? g_last_send : 2);
      return TRUE;
    }
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) layout(dialog);
      return TRUE;
    case WM_DRAWITEM:
      if (wparam == 1049) draw_book_item(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_VKEYTOITEM:
      SetWindowLongPtr(dialog, DWL_MSGRESULT, -1);
      return TRUE;
    case WM_USER + 10:
      send_chosen_names(dialog, static_cast<WORD>(wparam));
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      int code = HIWORD(lparam);
      int mode = static_cast<int>(slot(dialog, kSlotMode));
      switch (id) {
        case IDOK: {
          HWND focus = GetFocus();
          if (focus == GetDlgItem(dialog, 1049)) {
            PostMessage(dialog, WM_COMMAND, 134, 0);
          } else if (mode == 2 && !edit_text(dialog).empty()) {
            for (int i = 0; i < 4; ++i)
              if (kSendIds[i] == g_last_send) send_chosen_names(dialog, kFieldCodes[i]);
          } else if (mode == 2 && SendDlgItemMessage(dialog, 3809, LB_GETSELCOUNT, 0, 0) == 1) {
            for (int i = 0; i < 4; ++i)
              if (kSendIds[i] == g_last_send) send_chosen_names(dialog, kFieldCodes[i]);
          } else {
            close_dialog(dialog);
          }
          return TRUE;
        }
        case IDCANCEL:
          close_dialog(dialog);
          return TRUE;
        case 134: {
          DialogBooks* b = books(dialog);
          int sel = static_cast<int>(SendDlgItemMessage(dialog, 1049, LB_GETCURSEL, 0, 0));
          if (b && sel >= 0 && sel != b->list.current) {
            b->list.current = sel;
            open_current_book(dialog);
          }
          SetFocus(GetDlgItem(dialog, 3808));
          show_counts(dialog);
          return TRUE;
        }
        case 1049:
          if (code == LBN_DBLCLK) PostMessage(dialog, WM_COMMAND, 134, 0);
          return TRUE;
        case 3808:
          if (code == EN_SETFOCUS) {
            SendDlgItemMessage(dialog, 3809, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
            match_typed_name(dialog, false);
          } else if (code == EN_CHANGE) {
            const BookRecord* r = open_book(dialog);
            bool ods = r && r->kind == BOOK_KIND_REMOTE && r->protocol == BOOK_PROTO_ODS;
            match_typed_name(dialog, mode == 2 && !ods);
          }
          return TRUE;
        case 3809:
          if (code == LBN_SELCHANGE) {
            HWND list = GetDlgItem(dialog, 3809);
            if (SendMessage(list, LB_GETSELCOUNT, 0, 0) == 1) {
              int one = 0;
              SendMessage(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&one));
              std::string t = item_text(dialog, 3809, one);
              g_completion_armed = false;  // showing the chosen name is no typing
              SetDlgItemText(dialog, 3808, t.substr(0, t.find('\t')).c_str());
              SendMessage(list, LB_SETSEL, TRUE, one);
            } else {
              SetDlgItemText(dialog, 3808, "");
            }
          } else if (code == LBN_DBLCLK && mode == 2) {
            SetDlgItemText(dialog, 3808, "");
            PostMessage(dialog, WM_USER + 10, QVAB_FIELD_TO, 0);
          }
          return TRUE;
        case 3810:
        case 3811:
        case 3812:
        case 3813:
          g_last_send = id;
          send_chosen_names(dialog, kFieldCodes[id - 3810]);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

namespace {

int run_dialog(HWND owner, LPCSTR user, int mode, int mask) {
  if (user) set_current_user(user);
  char cls[48] = "";
  lstrcpyn(cls, load_string(IDS_CLASSNAME).c_str(), sizeof cls);
  if (FindWindow(cls, nullptr)) {
    MessageBox(owner, load_string(5311).c_str(), load_string(IDS_CAPTION).c_str(), MB_ICONEXCLAMATION);
    return 0;
  }
  LONG_PTR init[3] = {mode, reinterpret_cast<LONG_PTR>(owner), mask};
  int r = DialogBoxParam(module_handle(), MAKEINTRESOURCE(3800), owner, &RECPDLGPROC, reinterpret_cast<LPARAM>(init));
  return r == 1 ? 1 : 0;
}

}  // namespace

}  // namespace qvcontacts

QV_CAPI WORD ADDRBOOKDLG(HWND owner, LPCSTR user) { return static_cast<WORD>(qvcontacts::run_dialog(owner, user, 1, 0)); }

QV_CAPI WORD TOLISTDLG(HWND owner, LPCSTR user, WORD mask) {
  return static_cast<WORD>(qvcontacts::run_dialog(owner, user, 2, mask));
}
