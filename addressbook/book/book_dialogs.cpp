// Adding, editing and deleting books from the main dialog: the book dialog (template 147)
// for the three kinds a user creates (a local file, a remote directory, a PROFS book), its
// checks, the update of an edited book, the deletion, and four older exported dialogs.
#include "dialog_state.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvhelpers.h>

#include <platform/paths.h>
#include <win/commdlg.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qvcontacts::dlg {

namespace {

// The values are offsets from radio button 1064: init_book_dialog checks button 1064 + g_kind and
// the dialog procedure sets g_kind to id - 1064. Changing the order means changing the buttons
// too.
enum Kind { kLocal = 0, kRemote = 1, kProfs = 2 };

// Library-wide values of the book dialog, kept between uses.
int g_kind = kLocal;
// Also serves as the index of the selected line in combo box 1079, so it must follow the order in
// which init_book_dialog adds the lines.
int g_protocol = BOOK_PROTO_WHOIS;
// Only fills the port field when the dialog opens; book_ok takes the port from the field itself.
int g_port = 43;
// 1 while button 1080 is checked, 0 while 1081 is.
int g_search_mode = 0;
bool g_expanded = false;
// The main dialog whose list the running book dialog works on.
HWND g_book_main = nullptr;

// Window property that holds the edited BookRecord; it is null while a new book is added.
const char kProp[] = "QVAB_BOOK";

// The unsigned char parameter matters: tolower is undefined for the negative values a plain char
// can hold.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The size counts characters without the ending NUL, so the buffer has one more. Returning c_str()
// cuts the string at the NUL instead of keeping the whole buffer.
std::string text_of(HWND dialog, int id, int size) {
  std::string buf(static_cast<size_t>(size) + 1, '\0');
  GetDlgItemText(dialog, id, buf.data(), size + 1);
  return buf.c_str();
}

bool file_exists(const std::string& file) {
  std::string copy = file;
  return !copy.empty() && QV_FILEEXISTS(copy.data(), 0) != 0;
}

int default_port(int protocol) { return protocol == BOOK_PROTO_ODS ? 15213 : 43; }

void enable(HWND dialog, std::initializer_list<int> ids, bool on) {
  for (int id : ids) EnableWindow(GetDlgItem(dialog, id), on);
}

// Brings the controls in line with g_kind, g_protocol and g_expanded. It reads only these globals,
// so it has to run after a change to the kind or the protocol. The delimiter controls 1092 and
// 1093 need both a remote book and the ODS protocol.
void apply_kind(HWND dialog) {
  bool local = g_kind == kLocal, remote = g_kind == kRemote;
  enable(dialog, {1069, 1067}, !local);
  enable(dialog, {1068, 1039, 1051}, local);
  if (g_kind != kProfs) enable(dialog, {1085, 1079}, remote);
  enable(dialog, {1084, 1087, 1080, 1081}, remote);
  enable(dialog, {1096}, remote && !g_expanded);
  enable(dialog, {1093, 1092}, remote && g_protocol == BOOK_PROTO_ODS);
}

// In spite of the name, the rectangle is in screen coordinates.
RECT client_rect_of(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  return r;
}

// The window's bottom edge at screen y.
void set_bottom(HWND dialog, int bottom) {
  RECT w;
  GetWindowRect(dialog, &w);
  MoveWindow(dialog, w.left, w.top, w.right - w.left, bottom - w.top, TRUE);
}

// The result is both the caption of radio button 1066 and the sign that a PROFS book can be made.
// PROFS wins when both transports are installed; empty means neither is.
std::string profs_transport() {
  if (ISXPTINSTALLEDFORUSER(nullptr, "PROFS")) return "PROFS";
  if (ISXPTINSTALLEDFORUSER(nullptr, "OV")) return "OV";
  return {};
}

void init_book_dialog(HWND dialog, const BookRecord* record) {
  // These limits match the sizes with which book_ok reads the same fields back: 64, 260, 32 and 4
  // characters.
  SendDlgItemMessage(dialog, 1050, EM_LIMITTEXT, 64, 0);
  SendDlgItemMessage(dialog, 1039, EM_LIMITTEXT, 260, 0);
  SendDlgItemMessage(dialog, 1067, EM_LIMITTEXT, 32, 0);
  SendDlgItemMessage(dialog, 1092, EM_LIMITTEXT, 4, 0);
  // The first line has index 0 and the second index 1, and those indices are used directly as
  // protocol numbers.
  SendDlgItemMessage(dialog, 1079, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Whois++"));
  SendDlgItemMessage(dialog, 1079, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Corvell ODS"));
  std::string delimiter = " ";
  std::string profs = profs_transport();
  if (!profs.empty()) {
    SetDlgItemText(dialog, 1066, profs.c_str());
  } else {
    // Without a transport the third radio button disappears and the frame 1088 shrinks to end 2
    // pixels below button 1065. With a frame top at 100 and a button bottom at 160, the new height
    // is 62.
    EnableWindow(GetDlgItem(dialog, 1066), FALSE);
    ShowWindow(GetDlgItem(dialog, 1066), SW_HIDE);
    RECT frame = client_rect_of(dialog, 1088), remote = client_rect_of(dialog, 1065);
    POINT p{frame.left, frame.top};
    // MoveWindow places a child in its parent's client coordinates, so the corner must be
    // converted. Width and height are differences and need no conversion.
    ScreenToClient(dialog, &p);
    MoveWindow(GetDlgItem(dialog, 1088), p.x, p.y, frame.right - frame.left, remote.bottom + 2 - frame.top, TRUE);
  }
  if (record) {
    // Every kind other than remote and PROFS, phone books included, is edited as a local file.
    g_kind = record->kind == BOOK_KIND_REMOTE ? kRemote : record->kind == BOOK_KIND_PROFS ? kProfs : kLocal;
    g_protocol = record->protocol;
    g_port = record->port;
    g_search_mode = record->search_mode;
    delimiter = record->delimiter;
  }
  // A PROFS choice left from an earlier use would select the hidden button, so a new book falls
  // back to local. An existing PROFS record keeps its kind even without the transport.
  if (g_kind == kProfs && profs.empty() && !record) g_kind = kLocal;
  SetDlgItemText(dialog, 1092, delimiter.c_str());
  apply_kind(dialog);
  CheckRadioButton(dialog, 1064, 1066, 1064 + g_kind);
  CheckRadioButton(dialog, 1080, 1081, g_search_mode ? 1080 : 1081);
  SetDlgItemInt(dialog, 1087, static_cast<UINT>(g_port), FALSE);
  SendDlgItemMessage(dialog, 1079, CB_SETCURSEL, static_cast<WPARAM>(g_protocol), 0);
  if (record) {
    SetDlgItemText(dialog, 1050, record->name);
    // Remote and PROFS books share the host field 1067.
    if (g_kind == kLocal)
      SetDlgItemText(dialog, 1039, record->file);
    else
      SetDlgItemText(dialog, 1067, record->host);
    SetWindowText(dialog, "Address Book Property");
    // The kind of an existing book stays fixed: the update in book_ok picks the fields to store by
    // g_kind and does not turn a record into another of the three kinds.
    enable(dialog, {1064, 1065, 1066}, false);
  }
  // An earlier use may have left this true, in which case the first apply_kind disabled button
  // 1096. Resetting it and applying again makes the button usable for a remote book.
  g_expanded = false;
  apply_kind(dialog);
  // The dialog opens collapsed, ending just above the delimiter field; button 1096 uncovers the
  // rest.
  set_bottom(dialog, client_rect_of(dialog, 1092).top - 1);
  three_d(dialog);
}

void browse(HWND dialog) {
  char file[261] = "";
  char dir[129] = "";
  QVMGetUserMailbox(current_user().c_str(), dir, sizeof dir);
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  // The filter is a list of NUL-ended pairs closed by an empty string; the literal's own final NUL
  // provides that end.
  ofn.lpstrFilter = "Address Book(*.adb)\0*.adb\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir;
  ofn.Flags = OFN_HIDEREADONLY | OFN_SHAREAWARE;
  // A cancelled choice leaves the typed file name as it was.
  if (GetOpenFileName(&ofn)) SetDlgItemText(dialog, 1039, file);
}

// The file as a full path with an address book or phone book extension; "" when the path
// cannot be made.
std::string full_book_path(const std::string& typed) {
  char full[261] = "";
  // Makes a relative name absolute, so later comparisons with stored files do not depend on how
  // the name was typed.
  if (!_fullpath(full, typed.c_str(), sizeof full)) return {};
  std::string path = full;
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  // A dot counts only after the last separator. For c:\my.books\list the dot belongs to the
  // folder, the extension is empty and the result is c:\my.books\list.adb.
  std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? lower(path.substr(dot)) : "";
  if (ext != ".adb" && ext != ".orv") {
    // A different extension is replaced, not kept: notes.txt becomes notes.adb.
    if (!ext.empty()) path.resize(dot);
    path += ".adb";
  }
  // Adding the extension can push a path that fitted the buffer past 260 characters, so the length
  // is tested again.
  return path.size() <= 260 ? path : std::string();
}

// Returns false on purpose, so a failed check in book_ok can show its message, move the focus and
// keep the dialog open in one return statement.
bool focus_with(HWND dialog, int id, UINT string_id, UINT style, const std::string& a = {}, const std::string& b = {}) {
  book_message(dialog, string_id, style, a, b);
  SetFocus(GetDlgItem(dialog, id));
  return false;
}

bool rename_dos_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  // The error_code form reports a failed rename through ec instead of throwing out of the dialog
  // procedure.
  std::filesystem::rename(platform::dos_to_host(from.c_str()), platform::dos_to_host(to.c_str()), ec);
  return !ec;
}

// The OK checks and the store; true when the dialog may end.
bool book_ok(HWND dialog, BookRecord* record) {
  // With no book list behind the main dialog there is nothing to check or store, so the dialog
  // just ends.
  DialogBooks* b = books(g_book_main);
  if (!b) return true;
  std::string port_text = text_of(dialog, 1087, 8);
  // An empty port field means the protocol's default, 15213 for ODS and 43 otherwise.
  int port = port_text.empty() ? default_port(g_protocol) : std::atoi(port_text.c_str());
  std::string delimiter = text_of(dialog, 1092, 4);
  if (delimiter.empty()) delimiter.assign(1, ' ');
  std::string name = text_of(dialog, 1050, 64);
  std::string file = text_of(dialog, 1039, 260);
  std::string host = text_of(dialog, 1067, 32);
  // The record must point into b->list.books, because its distance from the start is taken as its
  // index. The duplicate checks skip that index so a book does not clash with itself; -1 skips
  // nothing.
  int skip = record ? static_cast<int>(record - b->list.books.data()) : -1;
  if (name.empty()) return focus_with(dialog, 1050, 5303, MB_ICONEXCLAMATION);
  // A comma ends a field of the stored book entry, a colon a field of a remote book's settings.
  if (name.find(',') != std::string::npos) return focus_with(dialog, 1050, 5402, MB_ICONSTOP, name);
  // Names are compared exactly, so two names differing only in case count as different.
  if (FindBookByName(b->list, name, skip)) return focus_with(dialog, 1050, 5305, MB_ICONSTOP, name);
  if (g_kind == kLocal) {
    if (file.empty()) return focus_with(dialog, 1039, 5304, MB_ICONEXCLAMATION);
    std::string full = full_book_path(file);
    // FormatBookEntry joins the fields with commas and has no escape for them, so a path
    // containing one could not be read back.
    if (full.empty() || full.find(',') != std::string::npos) return focus_with(dialog, 1039, 5347, MB_ICONSTOP, file);
    file = full;
    // Runs on the completed path; checking the typed text would miss a duplicate entered as a
    // relative name or without its extension.
    if (FindBookByFile(b->list, file, skip)) return focus_with(dialog, 1039, 5306, MB_ICONSTOP, file);
    host.clear();
  } else {
    // Only a remote book needs a host; a PROFS book may leave it empty.
    if (g_kind == kRemote && host.empty()) return focus_with(dialog, 1067, 5335, MB_ICONEXCLAMATION);
    // ParseBookEntry splits at commas and ParseRemoteSpec at colons. The host of a PROFS book
    // passes through both as well, so it follows the same rule.
    if (host.find_first_of(",:") != std::string::npos) return focus_with(dialog, 1067, 5403, MB_ICONSTOP, host);
    file.clear();
  }
  // Only a new local book gets here. A missing .orv file is refused, while a missing .adb file can
  // be created after a question.
  if (!record && g_kind == kLocal && !file_exists(file)) {
    if (lower(file).size() >= 4 && lower(file).compare(file.size() - 4, 4, ".orv") == 0) {
      book_message(dialog, 5348, MB_ICONEXCLAMATION);
      return false;
    }
    if (book_message(dialog, 5307, MB_ICONQUESTION | MB_OKCANCEL, file) != IDOK) return false;
    // Creates an empty file with normal attributes; it is closed at once because only its
    // existence is needed.
    HFILE h = _lcreat(file.c_str(), 0);
    if (h == HFILE_ERROR) {
      book_message(dialog, 5320, MB_ICONSTOP | MB_OKCANCEL, file);
      return false;
    }
    _lclose(h);
  }
  if (!record) {
    BookChoice choice = g_kind == kLocal ? BookChoice::Local : g_kind == kRemote ? BookChoice::Remote : BookChoice::Profs;
    AppendBook(b->list, choice, name, file, host, g_protocol, port, g_search_mode, delimiter);
    // Shows the stored name, which may have been cut to the field size. DeleteBookCommand uses
    // list box positions as book indices, so both must stay in the same order.
    SendDlgItemMessage(g_book_main, 1049, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b->list.books.back().name));
    return true;
  }
  // UpdateBook.
  auto store = [](char* field, size_t size, const std::string& v) {
    // Clearing the field first guarantees the ending NUL, since at most size - 1 bytes are copied.
    std::memset(field, 0, size);
    std::memcpy(field, v.data(), std::min(v.size(), size - 1));
  };
  if (g_kind == kLocal) {
    // The old file is renamed only if the path differs by more than case and nothing exists at the
    // new one. If a file is already there, the book is simply pointed at it. A failed rename
    // returns before any field has changed.
    if (lower(file) != lower(record->file) && !file_exists(file) && !rename_dos_file(record->file, file)) {
      book_message(dialog, 5322, MB_ICONSTOP, record->file, file);
      return false;
    }
    store(record->name, sizeof record->name, name);
    store(record->file, sizeof record->file, lower(file));
    // The kind follows the new extension, so an edit can turn an address book entry into a phone
    // book entry and back.
    record->kind = static_cast<uint16_t>(LocalKindOf(file) == BOOK_KIND_ORVIA ? BOOK_KIND_ORVIA : BOOK_KIND_LOCAL);
  } else {
    store(record->name, sizeof record->name, name);
    record->protocol = static_cast<uint16_t>(g_protocol);
    record->port = static_cast<uint16_t>(port);
    store(record->delimiter, sizeof record->delimiter, delimiter);
    // The local copy belongs to the old host and search mode. When either changes, the copy is
    // deleted and the record forgets it, so stale entries are not used for the new settings.
    if (record->search_mode != g_search_mode || lower(host) != lower(record->host)) {
      record->search_mode = static_cast<uint16_t>(g_search_mode);
      store(record->host, sizeof record->host, host);
      record->local_copy = 0;
      if (record->file[0]) delete_file(record->file);
      record->file[0] = '\0';
    }
  }
  return true;
}

}  // namespace

BOOL ADDADDRESSBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Null before WM_INITDIALOG has set the property, and throughout when a book is being added.
  auto* record = reinterpret_cast<BookRecord*>(GetProp(dialog, kProp));
  switch (msg) {
    case WM_INITDIALOG:
      record = reinterpret_cast<BookRecord*>(lparam);
      SetProp(dialog, kProp, reinterpret_cast<HANDLE>(record));
      init_book_dialog(dialog, record);
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      switch (id) {
        case 1064:
        case 1065:
        case 1066:
          g_kind = id - 1064;
          CheckRadioButton(dialog, 1064, 1066, id);
          apply_kind(dialog);
          return TRUE;
        case 1079: {
          int sel = static_cast<int>(SendDlgItemMessage(dialog, 1079, CB_GETCURSEL, 0, 0));
          // CB_GETCURSEL gives a negative value when no line is selected; the protocol then stays
          // as it was.
          if (sel >= 0) g_protocol = sel;
          SetDlgItemInt(dialog, 1087, static_cast<UINT>(default_port(g_protocol)), FALSE);
          apply_kind(dialog);
          return TRUE;
        }
        case 1080:
        case 1081:
          CheckRadioButton(dialog, 1080, 1081, id);
          g_search_mode = IsDlgButtonChecked(dialog, 1080) ? 1 : 0;
          return TRUE;
        case 1096: {
          RECT frame = client_rect_of(dialog, 1097);
          // The margin below frame 1097 is two thirds of the base unit height: a height of 16
          // gives 32 / 3, or 10 pixels.
          set_bottom(dialog, frame.bottom + HIWORD(GetDialogBaseUnits()) * 2 / 3);
          g_expanded = true;
          EnableWindow(GetDlgItem(dialog, 1096), FALSE);
          return TRUE;
        }
        case 1051:
          browse(dialog);
          return TRUE;
        case IDOK:
          // The result 1 is what EditBookCommand takes as a stored change; a failed check keeps
          // the dialog open.
          if (book_ok(dialog, record)) EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    }
    case WM_DESTROY:
      // Windows expects a window's properties to be removed before the window is gone.
      RemoveProp(dialog, kProp);
      return FALSE;
    default:
      return FALSE;
  }
}

namespace {

// Passes the main dialog to book_ok through g_book_main and puts the former value back afterwards,
// so a nested use does not leave the outer one with the wrong list. The call is modal, so the
// record only has to stay in place until it returns.
int run_book_dialog(HWND main, BookRecord* record) {
  HWND before = g_book_main;
  g_book_main = main;
  int r = DialogBoxParam(module_handle(), MAKEINTRESOURCE(147), main, &ADDADDRESSBOOKDLGPROC, reinterpret_cast<LPARAM>(record));
  g_book_main = before;
  return r;
}

}  // namespace

void AddBookCommand(HWND dialog) { run_book_dialog(dialog, nullptr); }

void EditBookCommand(HWND dialog) {
  BookRecord* r = selected_book(dialog);
  if (!r) return;
  // The edit may have changed the file, host or protocol of the book, so the current book is
  // opened again. Cancel gives 0 and skips this.
  if (run_book_dialog(dialog, r) == 1) open_current_book(dialog);
}

void DeleteBookCommand(HWND dialog) {
  DialogBooks* b = books(dialog);
  if (!b) return;
  // The last book cannot be deleted, so the list keeps at least one and index 0 stays valid below.
  if (b->list.books.size() == 1) {
    book_message(dialog, 5349, MB_ICONSTOP);
    return;
  }
  int sel = static_cast<int>(SendDlgItemMessage(dialog, 1049, LB_GETCURSEL, 0, 0));
  if (sel < 0 || sel >= static_cast<int>(b->list.books.size())) return;
  if (book_message(dialog, 5323, MB_ICONQUESTION | MB_YESNO, b->list.books[static_cast<size_t>(sel)].name) != IDYES) return;
  // For a local address book, DeleteBook asks separately about the file. Answering no there keeps
  // the file but still removes the book from the list.
  if (!DeleteBook(b->list, sel, b->config)) return;
  SendDlgItemMessage(dialog, 1049, LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
  // Deleting an earlier book shifts the current one down: with current 3 and book 1 deleted, it
  // becomes 2. Deleting the current book makes book 0 current and opens it. Deleting a later one
  // leaves the index alone and only restores the selection.
  if (sel < b->list.current) {
    --b->list.current;
    SendDlgItemMessage(dialog, 1049, LB_SETCURSEL, static_cast<WPARAM>(b->list.current), 0);
  } else if (sel == b->list.current) {
    b->list.current = 0;
    open_current_book(dialog);
  } else {
    SendDlgItemMessage(dialog, 1049, LB_SETCURSEL, static_cast<WPARAM>(b->list.current), 0);
  }
  show_counts(dialog);
}

// ---- the older dialogs: OK and Cancel, nothing stored ----

namespace {

// Button id last chosen in ADDNEWADDRBOOKDLGPROC; ADDLOCALADDRBOOKDLGPROC reads it to choose the
// file filter.
int g_last_new_kind = 1070;

BOOL ok_cancel(HWND dialog, WPARAM wparam) {
  if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, LOWORD(wparam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

BOOL ADDNEWADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CheckRadioButton(dialog, 1070, 1073, 1070);
    CheckDlgButton(dialog, 1066, 0);
    g_last_new_kind = 1070;
    three_d(dialog);
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    int id = LOWORD(wparam);
    if ((id >= 1070 && id <= 1073) || id == 1066) {
      // Button 1066 lies outside the range 1070 to 1073, so the five buttons are set one by one to
      // act as a single group.
      for (int b : {1070, 1071, 1072, 1073, 1066}) CheckDlgButton(dialog, b, b == id);
      g_last_new_kind = id;
      return TRUE;
    }
    return ok_cancel(dialog, wparam);
  }
  return FALSE;
}

BOOL ADDLOCALADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    three_d(dialog);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wparam) == 1051) {
    // Only 1070 (.adb) and 1071 (.orv) stand for files; for the other choices the browse button is
    // accepted but does nothing.
    if (g_last_new_kind != 1070 && g_last_new_kind != 1071) return TRUE;
    bool adb = g_last_new_kind == 1070;
    char file[261] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = adb ? "Address Book(*.adb)\0*.adb\0" : "Orvia Phone book(*.orv)\0*.orv\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_HIDEREADONLY | OFN_SHAREAWARE;
    if (GetOpenFileName(&ofn)) SetDlgItemText(dialog, 1039, file);
    return TRUE;
  }
  return msg == WM_COMMAND ? ok_cancel(dialog, wparam) : FALSE;
}

BOOL ADDREMOTEADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    three_d(dialog);
    return TRUE;
  }
  return msg == WM_COMMAND ? ok_cancel(dialog, wparam) : FALSE;
}

BOOL ADDPROFSADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  return ADDREMOTEADDRBOOKDLGPROC(dialog, msg, wparam, lparam);
}

}  // namespace qvcontacts::dlg
