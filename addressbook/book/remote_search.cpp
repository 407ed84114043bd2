// Remote directories in the main dialog: searching or downloading a directory through the
// Whois++ client (Whois++ or the raw ODS dialogue), turning the reply into a local copy
// that the dialog shows like a local book, fetching PROFS books through profslink, and the
// directory log window.
#include "dialog_state.h"

#include <mailinfo.h>
#include <qvcore.h>
#include <qvhelpers.h>
#include <qvwhoispp.h>

#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <ctime>
#include <cstring>

namespace qvcontacts {

// Builds a name from the current time and moves on a second while the file exists: if the names
// for 1000 and 1001 are taken, 1002 is used. It creates no file, so the name is not reserved until
// something is written. An empty result means failure.
std::string MakeLocalCopyName() {
  char dir[260] = "";
  QVMGetUserMailbox(current_user().c_str(), dir, sizeof dir);
  long long seconds = static_cast<long long>(std::time(nullptr));
  for (int tries = 0; tries < 100000; ++tries, ++seconds) {
    char path[261] = "";
    std::string stem = LocalCopyStem(seconds);
    if (!QV_BUILDFILENAME(path, dir, stem.c_str(), 260) || std::strlen(path) >= 260) return {};
    if (!QV_FILEEXISTS(path, 0)) return path;
  }
  return {};
}

// Users become keys with empty values in the "Users" section. A group is listed under "Groups" and
// its members go into a section of the group's own name. The first user that cannot be written
// ends the work with false, and what was written before stays in the file.
bool WriteDirectoryCopy(const std::string& file, const std::vector<DirectoryRecord>& records) {
  for (const auto& r : records) {
    if (!r.group) {
      // A key that cannot be stored (empty, or starting with ";") is left out.
      if (CleanKey(r.name).empty()) continue;
      if (!WriteBookEntry(file, "Users", r.name, "")) return false;
      continue;
    }
    std::string group = CleanGroupName(r.name);
    if (group.empty()) continue;
    WriteBookEntry(file, "Groups", group, "");
    for (const auto& m : r.members) WriteBookEntry(file, group, m, "");
  }
  return true;
}

}  // namespace qvcontacts

namespace qvcontacts::dlg {

namespace {

// Library-wide directory values: one query at a time.
std::string g_pending;
// Kept from the moment of connecting, so the reply is parsed by the protocol it was requested
// with.
int g_protocol = BOOK_PROTO_WHOIS;
char g_host[33] = "";
// The book the running query fills, by its place in the dialog's list.
int g_query_book = -1;
HWND g_log = nullptr;
// Counts successful registrations, so that each one is matched by at most one unregister call.
int g_registered = 0;

// Undoes the flag, mouse capture and wait cursor set by OpenDirectoryConnection. Every path that
// ends a query must come through here, or the dialog keeps the mouse.
void end_busy() {
  g_directory_busy = false;
  ReleaseCapture();
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

BookRecord* query_book(HWND dialog) {
  DialogBooks* b = books(dialog);
  // The list may have changed while the query ran, and -1 means no query, so the stored place is
  // checked before use. Null makes the caller drop the reply.
  if (!b || g_query_book < 0 || g_query_book >= static_cast<int>(b->list.books.size())) return nullptr;
  return &b->list.books[static_cast<size_t>(g_query_book)];
}

void remember_book(HWND dialog, const BookRecord& book) {
  DialogBooks* b = books(dialog);
  // Pointer subtraction gives the position, 2 for the third book, so the record passed in must be
  // an element of this dialog's list and not a copy.
  g_query_book = b ? static_cast<int>(&book - b->list.books.data()) : -1;
}

// Step 7 of both parsers: the new copy replaces the book's old one and is shown.
void take_copy(HWND dialog, BookRecord& book, const std::string& copy) {
  // Must come before the name is overwritten, since the old path is lost afterwards. The
  // local_copy flag keeps a file that was not made as a copy from being deleted.
  if (book.local_copy && book.file[0]) delete_file(book.file);
  std::memset(book.file, 0, sizeof book.file);
  lstrcpyn(book.file, copy.c_str(), sizeof book.file);
  book.local_copy = 1;
  // The names are reloaded after the record points to the new file, and only if this book is the
  // one on display.
  if (&book == open_book(dialog)) load_book_names(dialog);
  g_remote_search_book = book.search_mode == 1;
}

void parse_whois_reply(HWND dialog, BookRecord& book, const std::string& reply) {
  std::string copy = MakeLocalCopyName();
  if (copy.empty()) return;
  std::vector<DirectoryRecord> records = ParseWhoisRecords(reply);
  // An empty result returns before take_copy, so the book keeps its previous copy.
  if (records.empty()) {
    book_message(dialog, 5346, MB_ICONSTOP, g_pending);
    g_remote_search_book = true;
    return;
  }
  // A partly written copy is still used: the user is told, and the entries that were stored are
  // shown.
  if (!WriteDirectoryCopy(copy, records)) book_message(dialog, 5350, MB_ICONINFORMATION);
  take_copy(dialog, book, copy);
}

void parse_ods_reply(HWND dialog, BookRecord& book, const std::string& reply) {
  std::string copy = MakeLocalCopyName();
  if (copy.empty()) return;
  // The book's own delimiter is needed to split the reply. Statuses 0 and 5 go on to build the
  // copy; the others select a message and leave the previous copy in place.
  OdsReply ods = ParseOdsRecords(reply, book.delimiter);
  UINT message = 0;
  std::string arg;
  switch (ods.status) {
    case 0:
    case 5: break;
    case 1: message = 5345; break;
    case 2: message = 5351; break;
    case 3:
      message = 5352;
      arg = ods.error_line;
      break;
    case 4:
      message = 5346;
      // Drops the three characters "-1 " that were put before an ODS pattern, so "-1 smith" is
      // reported as "smith".
      arg = g_pending.size() > 3 ? g_pending.substr(3) : std::string();
      break;
    default: message = 5353; break;
  }
  if (message) {
    book_message(dialog, message, MB_ICONSTOP, arg);
    g_remote_search_book = true;
    return;
  }
  for (const auto& e : ods.entries)
    if (!CleanKey(e).empty()) WriteBookEntry(copy, "Users", e, "");
  take_copy(dialog, book, copy);
}

}  // namespace

// 258 is the longest search SearchRemote builds: a pattern of 255 characters plus the 3 of the ODS
// prefix.
void SetPendingQuery(const std::string& query) { g_pending = query.substr(0, 258); }

void RegisterDirectoryClient() {
  if (WHOISREGISTER() > 0) ++g_registered;
}

void UnregisterDirectoryClient() {
  // A query still running when the dialog closes ends with it: its connection goes with the
  // registration, and the busy state must not outlive the dialog.
  if (g_directory_busy) end_busy();
  // With no book remembered, query_book returns null for a reply that still arrives.
  g_query_book = -1;
  if (g_registered <= 0) return;
  --g_registered;
  WHOISUNREGISTER();
}

// True means only that the attempt has started. The query must be set beforehand, because
// OnDirectoryEvent sends it when the connection is reported. A false result has already ended the
// busy state.
bool OpenDirectoryConnection(HWND dialog, BookRecord& book) {
  // The host is copied to static storage of 33 bytes, at most 32 characters, so the text outlives
  // this call and the connect error can still name it.
  lstrcpyn(g_host, book.host, sizeof g_host);
  WHOISCONNECTBLOCK block{};
  block.dwCallerValue = 0;
  block.hwndCaller = dialog;
  block.wMessage = 1036;
  block.lpszHost = g_host;
  block.wPort = book.port;
  block.wKind = book.protocol;
  block.lpfnLog = &OUTLOGPROC;
  block.dwTimeout = 30;
  g_protocol = book.protocol;
  remember_book(dialog, book);
  g_directory_busy = true;
  SetCapture(dialog);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  void* connection = nullptr;
  if (WHOISOPENCLIENT(&block, &connection) != WHOIS_SUCCESS) {
    end_busy();
    return false;
  }
  return true;
}

// Drives a query in two stages: a successful connect sends the pending query, and the search event
// parses the reply into the book. The busy state lasts across both stages and ends at whichever
// one fails or finishes.
void OnDirectoryEvent(HWND dialog, WPARAM wparam, LPARAM lparam) {
  auto* note = reinterpret_cast<const WHOISNOTIFY*>(lparam);
  if (!note) return;
  if (wparam == WHOIS_CMD_CONNECT) {
    if (note->nStatus == WHOIS_SUCCESS) {
      if (WHOISSEARCH(note->lpConnection, g_pending.c_str()) != WHOIS_SUCCESS) end_busy();
    } else {
      // Capture and wait cursor are released before the message box, so that the user can answer
      // it.
      end_busy();
      book_message(dialog, 5336, MB_ICONSTOP, g_host);
    }
  } else if (wparam == WHOIS_CMD_SEARCH) {
    if (note->nStatus == WHOIS_SUCCESS && note->lpszReply) {
      // The book is looked up again by position, since a pointer kept from the start could dangle
      // if the list had moved in memory.
      if (BookRecord* book = query_book(dialog)) {
        if (g_protocol == BOOK_PROTO_ODS)
          parse_ods_reply(dialog, *book, note->lpszReply);
        else
          parse_whois_reply(dialog, *book, note->lpszReply);
      }
    }
    end_busy();
    show_counts(dialog);
  }
}

void SearchRemote(HWND dialog) {
  std::string pattern = edit_text(dialog).substr(0, 255);
  if (pattern.empty()) return;
  BookRecord* book = open_book(dialog);
  if (!book) return;
  // ODS searches carry the prefix "-1 ", so "smith" is sent as "-1 smith"; for other protocols the
  // pattern goes out unchanged.
  SetPendingQuery(book->protocol == BOOK_PROTO_ODS ? "-1 " + pattern : pattern);
  OpenDirectoryConnection(dialog, *book);
}

void UpdateRemote(HWND dialog) {
  BookRecord* book = selected_book(dialog);
  if (!book) return;
  if (book->kind == BOOK_KIND_REMOTE) {
    // Downloading is a search that matches everything, written as the pattern ".*" for ODS and as
    // "*" otherwise.
    SetPendingQuery(book->protocol == BOOK_PROTO_ODS ? "-1 .*" : "*");
    OpenDirectoryConnection(dialog, *book);
  } else if (book->kind == BOOK_KIND_PROFS) {
    // The old file is removed before fetching, so a failed fetch leaves the book without names.
    if (book->file[0]) delete_file(book->file);
    book->file[0] = '\0';
    book->local_copy = 0;
    FetchProfsBook(dialog, *book);
  }
}

// Runs to completion within the call, unlike a directory query. The record is given a file only
// when both the entry point and a free name are available.
void FetchProfsBook(HWND dialog, BookRecord& book) {
  typedef WORD (*GetAdbProc)(LPCSTR, LPCSTR, LPCSTR);
  HINSTANCE lib = LoadLibrary("PROFSLINK.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return;
  auto proc = reinterpret_cast<GetAdbProc>(reinterpret_cast<void*>(GetProcAddress(lib, "QVPROFSGetADB")));
  std::string copy = proc ? MakeLocalCopyName() : std::string();
  if (proc && !copy.empty()) {
    std::memset(book.file, 0, sizeof book.file);
    lstrcpyn(book.file, copy.c_str(), sizeof book.file);
    DialogBooks* b = books(dialog);
    std::string cfg = b ? b->config : user_config_file(current_user());
    // FAIL is recorded before the call and replaced after success, so a call that never returns
    // also leaves FAIL behind.
    WritePrivateProfileString("PROFSAddressBook", book.name, "FAIL", cfg.c_str());
    if (proc(book.file, nullptr, book.host[0] ? book.host : nullptr)) {
      book.local_copy = 1;
      if (&book == open_book(dialog)) load_book_names(dialog);
      WritePrivateProfileString("PROFSAddressBook", book.name, "SUCCESS", cfg.c_str());
    } else {
      delete_file(book.file);
      book.file[0] = '\0';
    }
  }
  FreeLibrary(lib);
}

void ShowLogWindow(HWND dialog) {
  // Covers both the first use, when the handle is null, and a window destroyed since. Closing
  // merely hides the window, so it is normally found again here.
  if (!IsWindow(g_log)) {
    QVLOGSETTINGS settings{};
    settings.hInstance = module_handle();
    settings.wTitleId = IDS_CAPTION;
    settings.wIconId = 1098;
    settings.wFlags = QVLOG_HIDEONCLOSE;
    HWND log = QVCREATELOGWINDOW(dialog, &settings);
    g_log = IsWindow(log) ? log : nullptr;
    if (!g_log) return;
  }
  ShowWindow(g_log, IsIconic(g_log) ? SW_RESTORE : SW_SHOW);
  EnableWindow(g_log, TRUE);
}

HWND log_window() { return g_log; }

}  // namespace qvcontacts::dlg

// Handed to the client library as its log callback in OpenDirectoryConnection. Lines that arrive
// while no log window exists are dropped, so the log starts from when the window was first opened.
QV_CAPI void OUTLOGPROC(LPCSTR text) {
  HWND log = qvcontacts::dlg::log_window();
  if (text && IsWindow(log)) QVLOGAPPEND(log, text, 0, 0);
}
