// The main address book dialog (template 3800): the user's books on the left, the open
// book's names on the right with the search edit above them; in recipients mode the send
// buttons hand the chosen names to the owner window. The editing, book, phone-book and
// directory commands it dispatches live in their own files.
#include "dialog_state.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvcore.h>

#include <win/controls.h>
#include <win/ctl3d.h>
#include <win/dialogs.h>
#include <win/gdi.h>
#include <win/hooks.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/menus.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvcontacts::dlg {

// Set by open_current_book when the open book is a remote one with search_mode 1.
// update_name_buttons and enter_key read it to decide whether typed text is searched for or sent,
// so it has to follow every change of the open book.
bool g_remote_search_book = false;
// While this is set, command 134 is ignored, so the open book stays the same as long as directory
// work is marked as running.
bool g_directory_busy = false;
WORD g_query_words[2] = {0, 0};

namespace {

// Library-wide dialog data.
int g_last_send = 3810;
// One-shot switch for completion in the search edit. Backspace, "." and picking a row clear it.
// The next match made with completion on then leaves the text alone and sets it again, as does an
// emptied edit.
bool g_completion_armed = true;
// Becomes the dialog's result in close_dialog. It is library-wide, so init_dialog has to reset it
// for each new dialog.
bool g_names_sent = false;
WNDPROC g_edit_proc = nullptr;

// Index i here, index i in kFieldCodes and bit i of the button mask all mean the same button.
// command also computes the index as id - 3810, so the ids must stay consecutive and in this
// order.
const WORD kSendIds[4] = {3810, 3811, 3812, 3813};
const WORD kFieldCodes[4] = {QVAB_FIELD_TO, QVAB_FIELD_CC, QVAB_FIELD_BCC, QVAB_FIELD_FAX};

// The window's extra word holds a global memory handle. It is 0 before init_dialog stores one and
// again after close_steps clears it, and slot and set_slot must cope with both.
HGLOBAL state_block(HWND dialog) { return reinterpret_cast<HGLOBAL>(GetWindowLongPtr(dialog, DLGWINDOWEXTRA)); }

// Turns the remembered button id into its field code, so that Enter repeats the last kind of send.
// For example, 3812 is index 2 and gives QVAB_FIELD_BCC.
WORD last_send_field() {
  for (int i = 0; i < 4; ++i)
    if (kSendIds[i] == g_last_send) return kFieldCodes[i];
  return QVAB_FIELD_TO;
}

}  // namespace

// Reads one entry of the dialog's state block, or 0 when there is no block. Callers cannot tell a
// missing block from a stored zero. The index is not checked, so it must be below kSlots.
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

// Null until read_dialog_books has run and after close_steps, so callers test the result before
// using it.
DialogBooks* books(HWND dialog) { return reinterpret_cast<DialogBooks*>(slot(dialog, kSlotBooks)); }

// Returns the book whose names are shown, which need not be the highlighted one. The index is
// clamped and stored back: with 3 books, a current of 5 becomes 2. The pointer goes into the
// vector, so do not keep it across adding or deleting books.
BookRecord* open_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  if (!b || b->list.books.empty()) return nullptr;
  b->list.current = std::clamp(b->list.current, 0, static_cast<int>(b->list.books.size()) - 1);
  return &b->list.books[static_cast<size_t>(b->list.current)];
}

// Returns the highlighted book, open or not. It uses the row number as an index into the vector,
// which holds only while the rows are in the order of the list.
BookRecord* selected_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  int sel = static_cast<int>(SendDlgItemMessage(dialog, 1049, LB_GETCURSEL, 0, 0));
  if (!b || sel < 0 || sel >= static_cast<int>(b->list.books.size())) return nullptr;
  return &b->list.books[static_cast<size_t>(sel)];
}

// Asks for the length first, so a name of any length fits; the extra byte is for the terminating
// NUL. A bad index makes the length negative and gives an empty string.
std::string item_text(HWND dialog, int id, int index) {
  int len = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
  if (len < 0) return {};
  std::string buf(static_cast<size_t>(len) + 1, '\0');
  SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
  return buf.c_str();
}

// Copies at most 255 characters plus the NUL, the same limit init_dialog sets on the edit with
// EM_LIMITTEXT.
std::string edit_text(HWND dialog) {
  char buf[257] = "";
  GetDlgItemText(dialog, 3808, buf, 256);
  return buf;
}

// Works on multiple-selection list boxes. A single-selection box answers the count with LB_ERR
// (-1), which the max turns into an empty result.
std::vector<int> selected_items(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  int n = static_cast<int>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
  std::vector<int> items(static_cast<size_t>(std::max(n, 0)));
  if (n > 0) SendMessage(list, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(items.data()));
  return items;
}

int book_message(HWND owner, UINT id, UINT style, const std::string& a, const std::string& b, UINT caption) {
  std::string text = format_string(id, a, b);
  return MessageBox(owner, text.c_str(), load_string(caption).c_str(), style);
}

void three_d(HWND dialog) { Ctl3dSubclassDlg(dialog, CTL3D_ALL); }

// Each pane is skipped when it does not exist. The names figure is the number of rows in the list
// box, so for a local book it counts groups as well as users.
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

// Refills the names list from the open book. The list is emptied first, so with no open book, or
// one whose names are not fetched, it stays empty. A remote or PROFS book with a local copy is
// read from that file and no connection is opened.
void load_book_names(HWND dialog) {
  SendDlgItemMessage(dialog, 3809, LB_RESETCONTENT, 0, 0);
  BookRecord* r = open_book(dialog);
  if (!r) return;
  SetWindowText(dialog, (std::string("Address Book: ") + r->file).c_str());
  bool has_copy = (r->kind == BOOK_KIND_REMOTE || r->kind == BOOK_KIND_PROFS) && r->local_copy;
  if (r->kind == BOOK_KIND_LOCAL || has_copy) {
    QVBUSYCURSORON();
    for (const auto& n : BookListing(r->file))
      SendDlgItemMessage(dialog, 3809, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    QVBUSYCURSOROFF();
  } else if (r->kind == BOOK_KIND_ORVIA) {
    LoadPhoneBook(dialog, *r);
  } else if (r->kind == BOOK_KIND_REMOTE) {
    // Only a download-all book (search_mode 0) connects on opening. A search-only book shows no
    // names until the user searches.
    if (!r->search_mode) {
      SetPendingQuery(r->protocol == BOOK_PROTO_ODS ? "-1 .*" : "*");
      OpenDirectoryConnection(dialog, *r);
    }
  } else if (r->kind == BOOK_KIND_PROFS) {
    DialogBooks* b = books(dialog);
    char status[31] = "";
    // A missing entry reads as "SUCCESS", so a book with no recorded status is fetched. An empty
    // value also allows the fetch, while any other text, such as a recorded failure, prevents it.
    GetPrivateProfileString("PROFSAddressBook", r->name, "SUCCESS", status, sizeof status,
                            b ? b->config.c_str() : "");
    if (!status[0] || lstrcmpi(status, "SUCCESS") == 0) FetchProfsBook(dialog, *r);
  }
}

// Sets the buttons and menu items by book kind alone. update_name_buttons later refines them by
// text and selection, but it leaves Members untouched for kinds 1 and 3, so the disabled state set
// here is what holds for those.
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


// Rebuilds both lists after the book list or its current index has changed; callers set
// list.current first. Rows are added in list order because selected_book and draw_book_item use
// row numbers as book indices.
void open_current_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  SendDlgItemMessage(dialog, 1049, LB_RESETCONTENT, 0, 0);
  if (!b) return;
  for (const auto& r : b->list.books) SendDlgItemMessage(dialog, 1049, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name));
  SendDlgItemMessage(dialog, 1049, LB_SETCURSEL, static_cast<WPARAM>(b->list.current), 0);
  const BookRecord* r = open_book(dialog);
  g_remote_search_book = r && r->kind == BOOK_KIND_REMOTE && r->search_mode == 1;
  load_book_names(dialog);
  enable_by_kind(dialog);
}

// Asks the owner window for its application name and lists the transports this user has for it. An
// owner that does not answer leaves the buffer empty and the query is skipped.
void fill_address_types(HWND dialog, HWND owner) {
  char app[128] = "";
  SendMessage(owner, RegisterWindowMessage(QVAB_QUERYAPPNAME_MESSAGE), sizeof app, reinterpret_cast<LPARAM>(app));
  if (app[0]) {
    const char* list = GETUSERXPTORDEREDNAMESLIST(current_user().c_str(), app, 1);
    // The names lie one after another, each ending in a NUL, with an empty string at the end. For
    // "AB", "CDE", "" the pointer stops at offsets 0, 3 and 7, and the empty string at 7 ends the
    // loop.
    for (const char* p = list; p && *p; p += std::strlen(p) + 1)
      SendDlgItemMessage(dialog, 1076, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
  }
  // Makes sure the box gets an entry, even an empty one, so that selecting row 0 below has
  // something to select. The <= also covers the negative error value.
  if (SendDlgItemMessage(dialog, 1076, CB_GETCOUNT, 0, 0) <= 0) {
    LPCSTR def = GETDEFAULTXPORTNAME();
    SendDlgItemMessage(dialog, 1076, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(def ? def : ""));
  }
  SendDlgItemMessage(dialog, 1076, CB_SETCURSEL, 0, 0);
}

std::string address_type(HWND dialog) {
  char type[128] = "";
  int sel = static_cast<int>(SendDlgItemMessage(dialog, 1076, CB_GETCURSEL, 0, 0));
  if (sel >= 0) SendDlgItemMessage(dialog, 1076, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(type));
  return type;
}

// Makes one button the default and turns the others of the current mode back into plain ones,
// since a dialog should show a single default. The button kind sits in the low four bits of the
// style; a button that is already right gets no message and is not redrawn.
void set_default_button(HWND dialog, int id) {
  int mode = static_cast<int>(slot(dialog, kSlotMode));
  std::vector<int> all = {1082, 2};
  if (mode == 2)
    all.insert(all.end(), {3810, 3811, 3812, 3813});
  else
    all.insert(all.end(), {291, 1089, 292, 276});
  for (int b : all) {
    HWND w = GetDlgItem(dialog, b);
    if (!w) continue;
    LONG style = static_cast<LONG>(GetWindowLong(w, GWL_STYLE));
    LONG want = b == id ? ((style & ~0xFL) | BS_DEFPUSHBUTTON) : ((style & ~0xFL) | BS_PUSHBUTTON);
    if (want != style) SendMessage(w, BM_SETSTYLE, static_cast<WPARAM>(want & 0xF), TRUE);
  }
}

// Brings buttons, menu items and default button in line with the search edit. `text` means that
// something is typed, `exact` that it equals a listed name. Call it after open_current_book, whose
// enable_by_kind would otherwise overwrite the result.
void update_name_buttons(HWND dialog, bool text, bool exact) {
  int mode = static_cast<int>(slot(dialog, kSlotMode));
  const BookRecord* r = open_book(dialog);
  int kind = r ? r->kind : 0;
  int count = static_cast<int>(SendDlgItemMessage(dialog, 3809, LB_GETSELCOUNT, 0, 0));
  HMENU m = GetMenu(dialog);
  std::string label = load_string(exact ? 293 : 291);
  SetDlgItemText(dialog, 291, label.c_str());
  // This menu text is more than a label: book_command reads it back to choose between renaming and
  // adding. Button and menu item must therefore get the same string.
  ModifyMenu(m, 135, MF_BYCOMMAND | MF_STRING, 135, label.c_str());
  auto enable = [&](int id, int menu_id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on);
    EnableMenuItem(m, static_cast<UINT>(menu_id), on ? MF_ENABLED : MF_GRAYED);
  };
  enable(291, 135, text && count < 2 && kind != 3);
  enable(1089, 1091, text && !exact && count < 2 && kind == 2);
  // For kinds 1 and 3 nothing is changed here, and Members stays as enable_by_kind left it. For
  // kinds 2 and 4 it needs exactly one selected row that matches the text.
  if (kind == 2 || kind == 4) enable(292, 137, exact && count == 1 && kind != 3);
  enable(276, 136, kind != 3 && (exact || count > 1));
  EnableWindow(GetDlgItem(dialog, 1082), kind == 3 && g_remote_search_book && text);
  int def;
  // Chooses what Enter appears to do. With "Smith" typed in a search-only book, Search (1082) is
  // the default unless recipients mode found an exact match, which makes it the last send button.
  // In management mode an exact match in another book gives 0, which leaves the default as it was.
  // Without text it is Close (2).
  if (text && g_remote_search_book)
    def = mode == 2 && exact ? g_last_send : 1082;
  else if (text)
    def = mode == 2 ? g_last_send : (exact ? 0 : 291);
  else
    def = 2;
  // The extended recipients dialog (mode 0) keeps OK as its default button.
  if (def && mode) set_default_button(dialog, def);
}

// MatchTypedName and, in recipients mode, CompleteTypedName.
void match_typed_name(HWND dialog, bool complete) {
  // Selects the first row that begins with the typed text and updates the buttons. With `complete`
  // set it may also fill in the rest of the name, and that changes the edit and so brings control
  // back here through EN_CHANGE.
  std::string text = edit_text(dialog);
  HWND list = GetDlgItem(dialog, 3809);
  if (text.empty()) {
    // Only a single selected row is cleared. A selection of several rows survives, which matters
    // because choosing several rows empties the edit and leads here.
    if (SendMessage(list, LB_GETSELCOUNT, 0, 0) == 1) SendMessage(list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
    if (complete) g_completion_armed = true;
    update_name_buttons(dialog, false, false);
    return;
  }
  if (!complete && text[0] == ' ') {
    MessageBeep(0);
    size_t b = text.find_first_not_of(' ');
    // Storing the trimmed text raises EN_CHANGE, which does the matching for the new text, so this
    // call can return at once.
    SetDlgItemText(dialog, 3808, b == std::string::npos ? "" : text.substr(b).c_str());
    return;
  }
  int found = static_cast<int>(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  SendMessage(list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
  bool exact = false;
  if (found >= 0) {
    SendMessage(list, LB_SETSEL, TRUE, found);
    SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(found), 0);
    std::string name = item_text(dialog, 3809, found);
    // A typed group name counts as exact without its brackets: "Sales" equals the row "[Sales]".
    // lstrcmpi ignores case.
    exact = lstrcmpi(name.c_str(), text.c_str()) == 0 || lstrcmpi(name.c_str(), ("[" + text + "]").c_str()) == 0;
    if (complete) {
      // Typing "Jo" with "John Smith" found puts the whole name into the edit and selects it from
      // position 2 to the end, so the next key replaces the added part. The nested EN_CHANGE finds
      // the same row with an exact match, which stops further completion.
      if (g_completion_armed && !exact) {
        SetDlgItemText(dialog, 3808, name.c_str());
        SendDlgItemMessage(dialog, 3808, EM_SETSEL, 0, MAKELPARAM(text.size(), -1));
      }
      g_completion_armed = true;
    }
  }
  update_name_buttons(dialog, true, exact);
}

// The search edit's subclass: Down moves to the names list, Backspace and "." keep the next
// change from completing.
LRESULT CALLBACK search_edit_proc(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam) {
  // When the caret row is already selected, its name goes into the edit; otherwise the row is only
  // selected. Returning 0 keeps the key from the edit's own procedure.
  if (msg == WM_KEYDOWN && wparam == VK_DOWN) {
    HWND dialog = GetParent(edit);
    HWND list = GetDlgItem(dialog, 3809);
    SetFocus(list);
    int caret = static_cast<int>(SendMessage(list, LB_GETCARETINDEX, 0, 0));
    if (caret >= 0) {
      if (SendMessage(list, LB_GETSEL, static_cast<WPARAM>(caret), 0) > 0)
        SetDlgItemText(dialog, 3808, item_text(dialog, 3809, caret).c_str());
      else
        SendMessage(list, LB_SETSEL, TRUE, caret);
      SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(caret), 0);
    }
    return 0;
  }
  // WM_CHAR arrives before the text changes, so the flag is already down when EN_CHANGE runs.
  // Without this, Backspace over a completed tail would bring the same tail straight back. The
  // character itself still goes on to the edit.
  if (msg == WM_CHAR && (wparam == '\b' || wparam == '.')) g_completion_armed = false;
  return CallWindowProc(g_edit_proc, edit, msg, wparam, lparam);
}

// Typed text wins over selected rows; the rows are used only when the edit is empty. With neither,
// nothing is sent and the dialog's result is unchanged. The open book's file goes along so that
// send_names can expand its groups.
void send_chosen_names(HWND dialog, WORD field) {
  HWND owner = reinterpret_cast<HWND>(slot(dialog, kSlotOwner));
  std::vector<std::string> names;
  std::string text = edit_text(dialog);
  if (!text.empty()) {
    names.push_back(text);
  } else {
    std::vector<int> items = selected_items(dialog, 3809);
    if (items.empty()) return;
    // The names are copied before the rows are deselected, because the selection is the only
    // record of what was chosen.
    for (int i : items) names.push_back(item_text(dialog, 3809, i));
    SendDlgItemMessage(dialog, 3809, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
  }
  const BookRecord* r = open_book(dialog);
  send_names(dialog, owner, names, field, address_type(dialog), r ? r->file : "");
  SetDlgItemText(dialog, 3808, "");
  SetFocus(GetDlgItem(dialog, 3808));
  g_names_sent = true;
}

// The ids are the ones command and book_command dispatch on, so a new item needs a case there.
// "Address Book" must stay the first popup, because RECPDLGPROC refreshes item states only for
// position 0. Once attached to the window, the bar and its popups are destroyed with it.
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

// The template's menu: set at start-up, with the window grown by the menu bar so that the
// client area keeps the template's size, as a menu named in a template does.
void attach_menu(HWND dialog) {
  RECT before, after;
  GetClientRect(dialog, &before);
  SetMenu(dialog, make_menu());
  GetClientRect(dialog, &after);
  RECT w;
  GetWindowRect(dialog, &w);
  // The menu bar takes its height from the client area. If that falls from 300 to 280, the window
  // grows by 20.
  int grow = before.bottom - after.bottom;
  if (grow > 0) MoveWindow(dialog, w.left, w.top, w.right - w.left, w.bottom - w.top + grow, FALSE);
}

// Packs the wanted send buttons from left to right, starting where button 3810 stands, followed by
// the two given buttons. Hidden buttons leave no gap: with mask 5, To keeps its place, Cc is
// hidden and Bcc moves up next to To. In the extended dialog hidden buttons are also disabled, so
// that their shortcuts cannot reach them.
void layout_send_buttons(HWND dialog, int mask, int after1, int after2, bool extended) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, 3810), &r);
  POINT at{r.left, r.top};
  ScreenToClient(dialog, &at);
  int x = at.x;
  int half = LOWORD(GetDialogBaseUnits()) / 2;
  // Moves a button sideways only, keeping its height and vertical position, and then advances x by
  // its width plus half a base unit. The order of the calls is therefore the order on screen.
  auto place = [&](int id) {
    HWND w = GetDlgItem(dialog, id);
    RECT wr;
    GetWindowRect(w, &wr);
    POINT p{wr.left, wr.top};
    ScreenToClient(dialog, &p);
    MoveWindow(w, x, p.y, wr.right - wr.left, wr.bottom - wr.top, !extended);
    x += (wr.right - wr.left) + half;
  };
  for (int i = 0; i < 4; ++i) {
    if (mask & (1 << i)) {
      place(kSendIds[i]);
    } else {
      ShowWindow(GetDlgItem(dialog, kSendIds[i]), SW_HIDE);
      if (extended) EnableWindow(GetDlgItem(dialog, kSendIds[i]), FALSE);
    }
  }
  place(after1);
  place(after2);
}

// The frame around the button row ends one base width unit right of the Close button.
void widen_frame(HWND dialog) {
  HWND frame = GetDlgItem(dialog, 1052);
  RECT fr, cr;
  GetWindowRect(frame, &fr);
  GetWindowRect(GetDlgItem(dialog, 2), &cr);
  POINT p{fr.left, fr.top};
  ScreenToClient(dialog, &p);
  int right = cr.right + LOWORD(GetDialogBaseUnits());
  MoveWindow(frame, p.x, p.y, right - fr.left, fr.bottom - fr.top, TRUE);
}

void read_position(HWND dialog, const std::string& cfg) {
  char buf[128] = "";
  GetPrivateProfileString("AddressBook", "Position", "", buf, sizeof buf, cfg.c_str());
  int l, t, r, b;
  char extra;
  // The trailing %c catches extra text: exactly four conversions are accepted, so an empty, short
  // or overlong value leaves the dialog where it is. "10,20,410,320" gives position 10,20 and size
  // 400 by 300.
  if (std::sscanf(buf, "%d,%d,%d,%d%c", &l, &t, &r, &b, &extra) == 4) MoveWindow(dialog, l, t, r - l, b - t, TRUE);
}

// Takes the library's own path and swaps the extension, so "BOOK.DLL" leads to "BOOK.hlp" in the
// same directory. A path without a dot is returned as it is.
std::string help_file() {
  char path[260] = "";
  GetModuleFileName(module_handle(), path, sizeof path);
  std::string p = path;
  size_t dot = p.rfind('.');
  if (dot != std::string::npos) p = p.substr(0, dot + 1) + "hlp";
  return p;
}

// Saves and releases what init_dialog set up. The order counts: the configuration path is copied
// before the books are deleted, and the owner is read from its slot before the state block is
// freed.
void close_steps(HWND dialog) {
  DialogBooks* b = books(dialog);
  std::string cfg = b ? b->config : user_config_file(current_user());
  if (b) {
    // write_back is false after a failed read. The default list shown in that case must not
    // replace a list that is still in the file.
    if (b->write_back && !cfg.empty()) WriteBookList(b->list, cfg);
    delete b;
    set_slot(dialog, kSlotBooks, 0);
  }
  RECT r;
  GetWindowRect(dialog, &r);
  char pos[64];
  wsprintf(pos, "%d,%d,%d,%d", static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
  if (!cfg.empty()) WritePrivateProfileString("AddressBook", "Position", pos, cfg.c_str());
  HWND owner = reinterpret_cast<HWND>(slot(dialog, kSlotOwner));
  HGLOBAL h = state_block(dialog);
  // The word is cleared before the block is freed, so a message that arrives later finds no block
  // and slot returns 0 instead of using a dead handle.
  SetWindowLongPtr(dialog, DLGWINDOWEXTRA, 0);
  if (h) GlobalFree(h);
  if (owner && IsWindow(owner)) SetFocus(owner);
  WinHelp(dialog, help_file().c_str(), HELP_QUIT, 0);
  UnregisterDirectoryClient();
}

void close_dialog(HWND dialog) {
  close_steps(dialog);
  EndDialog(dialog, g_names_sent ? 1 : 0);
}

// Draws one owner-drawn row. The open book has a dark mark and a red frame, the highlighted one
// has highlight colours, and the two can be different rows. An empty list box sends item -1, which
// is ignored.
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
  RECT text_r{r.left + 13, r.top, r.right, r.bottom};
  // DrawFocusRect inverts pixels, so drawing it again removes it. A pure focus change therefore
  // only toggles the rectangle; repainting the row here would upset that pairing.
  if (d->itemAction == ODA_FOCUS) {
    DrawFocusRect(d->hDC, &text_r);
    return;
  }
  HBRUSH markb = CreateSolidBrush(current ? RGB(0, 0, 128) : RGB(192, 192, 192));
  FillRect(d->hDC, &mark, markb);
  DeleteObject(markb);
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

// Returns 0 when there is no status bar, and layout and min_max then reserve no room for one.
WORD status_bar_height(HWND dialog) {
  WORD bar_height = 0;
  if (HWND bar = GetDlgItem(dialog, 3814)) {
    MoveWindow(bar, 0, 0, 1, 1, TRUE);
    SendMessage(bar, QVSB_GETHEIGHT, 1, reinterpret_cast<LPARAM>(&bar_height));
  }
  return bar_height;
}

// Fits the lists and the edit to the client area above the status bar, the lists in whole
// items.
void layout(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  int W = client.right, H = client.bottom;
  int bx = LOWORD(GetDialogBaseUnits()), by = HIWORD(GetDialogBaseUnits());
  WORD bar_height = status_bar_height(dialog);
  auto place_list = [&](int id, bool keep_width) {
    HWND w = GetDlgItem(dialog, id);
    RECT r;
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    int item = static_cast<int>(SendMessage(w, LB_GETITEMHEIGHT, 0, 0));
    if (item <= 0) item = by;
    // With a client height of 300, a list top at 40, a base height of 16 and a bar of 20, the room
    // is 232. Items 13 high fit 17 times, so the list becomes 221 + 2 = 223. The max keeps at
    // least one item in a very small window.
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

// Sets only the smallest size. The width must show the frame around the button row, and the height
// must show three names below the top of the names list, plus borders, caption, menu and status
// bar.
void min_max(HWND dialog, MINMAXINFO* info) {
  int bx = LOWORD(GetDialogBaseUnits()), by = HIWORD(GetDialogBaseUnits());
  RECT fr, lr;
  GetWindowRect(GetDlgItem(dialog, 1052), &fr);
  POINT right{fr.right, fr.top};
  ScreenToClient(dialog, &right);
  HWND names = GetDlgItem(dialog, 3809);
  GetWindowRect(names, &lr);
  POINT top{lr.left, lr.top};
  ScreenToClient(dialog, &top);
  int item = static_cast<int>(SendMessage(names, LB_GETITEMHEIGHT, 0, 0));
  info->ptMinTrackSize.x = 2 * GetSystemMetrics(SM_CXFRAME) + right.x + 2 * bx;
  info->ptMinTrackSize.y = 3 * item + top.y + by / 2 + 2 * GetSystemMetrics(SM_CYFRAME) +
                           GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) + status_bar_height(dialog) + 1;
}

// Runs just before the first popup opens. Updating goes by the highlighted book rather than the
// open one: a remote book must be of the download-all sort, and a PROFS book needs one of the two
// transports installed.
void menu_state(HWND dialog) {
  HMENU m = GetMenu(dialog);
  const BookRecord* r = selected_book(dialog);
  bool update = false;
  if (r && r->kind == BOOK_KIND_REMOTE && r->search_mode == 0) update = true;
  if (r && r->kind == BOOK_KIND_PROFS)
    update = ISXPTINSTALLEDFORUSER(nullptr, "PROFS") != 0 || ISXPTINSTALLEDFORUSER(nullptr, "OV") != 0;
  EnableMenuItem(m, 139, update ? MF_ENABLED : MF_GRAYED);
  bool any = SendDlgItemMessage(dialog, 3809, LB_GETSELCOUNT, 0, 0) > 0;
  EnableMenuItem(m, 1052, any ? MF_ENABLED : MF_GRAYED);
}

// Decides what Enter does, the first matching case winning: open the highlighted book, then search
// or send in a search-only book, then add or rename in management mode, then send in recipients
// mode. If none applies, the dialog closes.
void enter_key(HWND dialog, int mode) {
  HWND focus = GetFocus();
  HWND edit = GetDlgItem(dialog, 3808);
  std::string text = edit_text(dialog);
  if (focus == GetDlgItem(dialog, 1049)) {
    // Going through command 134 keeps the check for a busy directory in one place.
    PostMessage(dialog, WM_COMMAND, 134, 0);
  } else if (focus == edit && g_remote_search_book) {
    if (text.empty()) {
      PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    } else if (SendDlgItemMessage(dialog, 3809, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(text.c_str())) >= 0) {
      send_chosen_names(dialog, last_send_field());
    } else {
      PostMessage(dialog, WM_COMMAND, 1082, 0);
    }
  } else if (mode == 1 && focus == edit && !text.empty()) {
    PostMessage(dialog, WM_COMMAND, 291, 0);
  } else if (mode == 2 && (!text.empty() || SendDlgItemMessage(dialog, 3809, LB_GETSELCOUNT, 0, 0) == 1)) {
    send_chosen_names(dialog, last_send_field());
  } else {
    close_dialog(dialog);
  }
}

// Allocates the dialog's book data and stores it in its slot; close_steps deletes it. When no list
// could be read, the user gets the default books.
DialogBooks* read_dialog_books(HWND dialog) {
  auto* b = new DialogBooks();
  b->config = user_config_file(current_user());
  ReadResult rr = ReadBookList(b->config, ReadPurpose::All, b->list);
  if (rr != ReadResult::Ok) {
    MakeDefaultBookList(b->list);
    // Defaults may be saved only when there was no list at all. After a read that failed, an
    // existing list could still be there.
    b->write_back = rr == ReadResult::NoList;
  }
  set_slot(dialog, kSlotBooks, reinterpret_cast<LONG_PTR>(b));
  return b;
}

void create_status_bar(HWND dialog) {
  HWND bar = CreateWindow(QVSTATUSBAR_CLASS, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0, 0, dialog,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(3814)), module_handle(), nullptr);
  if (bar) {
    // Two panes numbered from 3815, which are the ids 3815 and 3816 that show_counts looks for.
    QVSTATUSLAYOUT bar_layout{module_handle(), 3815, 2, 0, 0, 20, 0};
    SendMessage(bar, QVSB_SETLAYOUT, 0, reinterpret_cast<LPARAM>(&bar_layout));
    MoveWindow(bar, 0, 0, 1, 1, TRUE);
  }
}

void subclass_search_edit(HWND dialog) {
  HWND edit = GetDlgItem(dialog, 3808);
  // The old procedure has to be kept, because search_edit_proc passes on to it each message it
  // does not handle itself. There is one variable for the whole library, so only one search edit
  // can be subclassed this way at a time.
  g_edit_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&search_edit_proc)));
}

// Takes mode, owner and mask from run_dialog's array, in that order. The state block must come
// first, as slots, books and mode are all read through it, and GHND makes every slot start at
// zero.
void init_dialog(HWND dialog, const LONG_PTR* init) {
  HGLOBAL h = GlobalAlloc(GHND, kSlots * sizeof(LONG_PTR));
  SetWindowLongPtr(dialog, DLGWINDOWEXTRA, reinterpret_cast<LONG_PTR>(h));
  set_slot(dialog, kSlotMode, init[0]);
  set_slot(dialog, kSlotOwner, init[1]);
  set_slot(dialog, kSlotMask, init[2]);
  g_names_sent = false;
  // The menu must exist before the button updates below, which change its items through GetMenu.
  attach_menu(dialog);
  int tabs = 40;
  SendDlgItemMessage(dialog, 3809, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabs));
  int mode = static_cast<int>(init[0]);
  if (mode == 1) {
    for (WORD id : kSendIds) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  } else {
    for (int id : {291, 1089, 292, 276}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    layout_send_buttons(dialog, static_cast<int>(init[2]), 1082, IDCANCEL, false);
    g_last_send = 3810;
  }
  fill_address_types(dialog, reinterpret_cast<HWND>(init[1]));
  SendDlgItemMessage(dialog, 3808, EM_LIMITTEXT, 255, 0);
  // Has to follow layout_send_buttons, since the frame is measured from the final place of the
  // Close button.
  widen_frame(dialog);
  RegisterDirectoryClient();
  DialogBooks* b = read_dialog_books(dialog);
  open_current_book(dialog);
  if (mode == 1) SetDlgItemText(dialog, 3808, "");
  three_d(dialog);
  create_status_bar(dialog);
  show_counts(dialog);
  // The saved size is applied first and layout then fits the lists to it. The status bar already
  // exists by now, so its height is taken into account.
  read_position(dialog, b->config);
  layout(dialog);
  subclass_search_edit(dialog);
  update_name_buttons(dialog, !edit_text(dialog).empty(), false);
}

void open_selected_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  int sel = static_cast<int>(SendDlgItemMessage(dialog, 1049, LB_GETCURSEL, 0, 0));
  // Choosing the book that is already open does not reload it, which also spares a remote book a
  // new connection.
  if (b && sel >= 0 && sel != b->list.current) {
    b->list.current = sel;
    open_current_book(dialog);
  }
  SetFocus(GetDlgItem(dialog, 3808));
  show_counts(dialog);
}

void ask_delete_names(HWND dialog) {
  if (book_message(dialog, 5325, MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  // The work is done later, when the posted message reaches DeleteNextName through common_message.
  // Disabling the dialog keeps the user from changing the selection or the book by mouse or
  // keyboard meanwhile.
  EnableWindow(dialog, FALSE);
  PostMessage(dialog, WM_USER + 11, 0, 0);
}

BOOL common_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SYSCOLORCHANGE:
      InvalidateRect(GetDlgItem(dialog, 3814), nullptr, TRUE);
      return TRUE;
    case WM_SHOWWINDOW:
      // The owner comes back from an icon: a minimised dialog stays an icon, not activated.
      if (lparam == SW_PARENTOPENING && IsIconic(dialog)) {
        ShowWindow(dialog, SW_SHOWMINNOACTIVE);
        return TRUE;
      }
      return FALSE;
    case WM_DRAWITEM:
      if (wparam == 1049) draw_book_item(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_VKEYTOITEM:
      SetWindowLongPtr(dialog, DWL_MSGRESULT, -1);
      return TRUE;
    case WM_USER + 11:
      DeleteNextName(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

// The book and name commands both recipients dialogs serve alike.
BOOL book_command(HWND dialog, int id) {
  switch (id) {
    case 128:
      AddBookCommand(dialog);
      show_counts(dialog);
      return TRUE;
    case 130:
      EditBookCommand(dialog);
      return TRUE;
    case 132:
      DeleteBookCommand(dialog);
      show_counts(dialog);
      return TRUE;
    case 133:
      OrviaSetupCommand(dialog);
      return TRUE;
    case 135:
    case 291: {
      char label[64] = "";
      GetMenuString(GetMenu(dialog), 135, label, sizeof label, MF_BYCOMMAND);
      // Commands 135 and 291 share one entry, and the current menu text tells what it means:
      // string 293, set for an exact match, renames, and anything else adds. A text longer than 63
      // characters would be cut and never compare equal.
      if (load_string(293) == label)
        RenameEntry(dialog);
      else
        AddName(dialog);
      return TRUE;
    }
    case 136:
    case 276:
      ask_delete_names(dialog);
      return TRUE;
    case 137:
    case 292:
      OpenMembers(dialog);
      return TRUE;
    case 1052:
      CopyNames(dialog);
      return TRUE;
    case 1062:
      WinHelp(dialog, help_file().c_str(), HELP_CONTENTS, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL command(HWND dialog, int id, int code) {
  int mode = static_cast<int>(slot(dialog, kSlotMode));
  switch (id) {
    case IDOK:
      enter_key(dialog, mode);
      return TRUE;
    case IDCANCEL:
      close_dialog(dialog);
      return TRUE;
    case 134:
      if (!g_directory_busy) open_selected_book(dialog);
      return TRUE;
    case 139:
      UpdateRemote(dialog);
      return TRUE;
    case 150:
      ShowLogWindow(dialog);
      return TRUE;
    case 1049:
      if (code == LBN_DBLCLK) {
        PostMessage(dialog, WM_COMMAND, 134, 0);
      } else if (code == 556) {
        // The members dialog asks whether the open book is a remote directory; the answer
        // goes into the two words it names.
        const BookRecord* r = open_book(dialog);
        if (r && r->kind == BOOK_KIND_REMOTE) {
          g_query_words[0] = 3;
          g_query_words[1] = 0;
        }
      }
      return TRUE;
    case 1082:
      SearchRemote(dialog);
      return TRUE;
    case 1089:
    case 1091:
      AddGroup(dialog);
      return TRUE;
    case 3808:
      if (code == EN_SETFOCUS) {
        // Entering the edit drops the row selection and matches again without completing, so that
        // merely giving it the focus does not alter the text.
        SendDlgItemMessage(dialog, 3809, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
        match_typed_name(dialog, false);
      } else if (code == EN_CHANGE) {
        const BookRecord* r = open_book(dialog);
        // Rows of an ODS book hold more than the name, which ends at the TAB, so completing from
        // the row would put the whole row into the edit.
        bool ods = r && r->kind == BOOK_KIND_REMOTE && r->protocol == BOOK_PROTO_ODS;
        match_typed_name(dialog, mode == 2 && !ods);
      }
      return TRUE;
    case 3809:
      if (code == LBN_SELCHANGE) {
        std::vector<int> sel = selected_items(dialog, 3809);
        if (sel.size() == 1) {
          std::string t = item_text(dialog, 3809, sel[0]);
          const BookRecord* r = open_book(dialog);
          if (r && r->kind == BOOK_KIND_REMOTE && r->protocol == BOOK_PROTO_ODS) t = t.substr(0, t.find('\t'));
          g_completion_armed = false;  // showing the chosen name is no typing
          SetDlgItemText(dialog, 3808, t.c_str());
          // Setting the text raised EN_CHANGE, where match_typed_name cleared the selection and
          // took the first row with that beginning. Selecting again makes sure that the row the
          // user picked is selected too.
          SendDlgItemMessage(dialog, 3809, LB_SETSEL, TRUE, sel[0]);
        } else {
          // With several rows chosen the edit must be empty, because send_chosen_names prefers
          // typed text to the selection.
          SetDlgItemText(dialog, 3808, "");
        }
      } else if (code == LBN_DBLCLK) {
        if (mode == 2) {
          SetDlgItemText(dialog, 3808, "");
          PostMessage(dialog, WM_USER + 10, QVAB_FIELD_TO, 0);
        } else {
          OpenMembers(dialog);
        }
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
      return book_command(dialog, id);
  }
}

}  // namespace qvcontacts::dlg

namespace qvcontacts {

using namespace dlg;

BOOL RECPDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      init_dialog(dialog, reinterpret_cast<const LONG_PTR*>(lparam));
      return TRUE;
    case WM_SIZE:
      // A minimised window has no useful client area, and fitting the lists to it would shrink
      // them to a single item.
      if (wparam != SIZE_MINIMIZED) layout(dialog);
      return TRUE;
    case WM_GETMINMAXINFO:
      min_max(dialog, reinterpret_cast<MINMAXINFO*>(lparam));
      return TRUE;
    case WM_INITMENUPOPUP:
      // The low word is the popup's position in the bar. Position 0 is the "Address Book" menu,
      // which holds the two items menu_state sets.
      if (LOWORD(lparam) == 0) menu_state(dialog);
      return TRUE;
    case WM_USER + 10:
      send_chosen_names(dialog, static_cast<WORD>(wparam));
      return TRUE;
    case WM_USER + 12:
      OnDirectoryEvent(dialog, wparam, lparam);
      return TRUE;
    case WM_COMMAND:
      // Messages use the 16-bit packing, with the id in wParam and the notification code in the
      // high word of lParam. The WM_COMMAND messages posted in this dialog pass 0 there and so
      // carry code 0.
      return command(dialog, LOWORD(wparam), HIWORD(lparam));
    default:
      return common_message(dialog, msg, wparam, lparam);
  }
}

namespace {

// Runs the modal dialog for both exports. A null user keeps the current one. `init` may live on
// the stack because DialogBoxParam returns only after the dialog has ended.
int run_dialog(HWND owner, LPCSTR user, int mode, int mask) {
  if (user) set_current_user(user);
  char cls[48] = "";
  lstrcpyn(cls, load_string(IDS_CLASSNAME).c_str(), sizeof cls);
  // Looks for a window of the dialog's class, so that only one address book is open at a time. The
  // shared variables above rely on there being one dialog.
  if (FindWindow(cls, nullptr)) {
    MessageBox(owner, load_string(5311).c_str(), load_string(IDS_CAPTION).c_str(), MB_ICONEXCLAMATION);
    return 0;
  }
  LONG_PTR init[3] = {mode, reinterpret_cast<LONG_PTR>(owner), mask};
  int r = DialogBoxParam(module_handle(), MAKEINTRESOURCE(3800), owner, &RECPDLGPROC, reinterpret_cast<LPARAM>(init));
  // Only the result 1, names sent, is passed on. A dialog that could not be created returns -1,
  // and the caller sees 0 as for a plain close.
  return r == 1 ? 1 : 0;
}

}  // namespace

}  // namespace qvcontacts

// Mode 1 hides all send buttons, so the mask is not used and is passed as 0.
QV_CAPI WORD ADDRBOOKDLG(HWND owner, LPCSTR user) { return static_cast<WORD>(qvcontacts::run_dialog(owner, user, 1, 0)); }

QV_CAPI WORD TOLISTDLG(HWND owner, LPCSTR user, WORD mask) {
  return static_cast<WORD>(qvcontacts::run_dialog(owner, user, 2, mask));
}
