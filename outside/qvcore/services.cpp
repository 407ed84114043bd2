// Host-name enumeration, the busy cursor, periodic timers and WinSock error texts.
#include "qvcore_internal.h"

#include <outside_text.h>

#include <platform/textfile.h>
#include <win/kernel.h>
#include <win/paint.h>
#include <win/user.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace qvcore {

namespace {

// ---- host names ----
struct HostEntry {
  // The two strings own the text; record only points into them, so they must not change once the
  // pointers are set.
  std::string name;
  std::string address;
  QVHOSTRECORD record{};
};

// State of one enumeration: next is the index of the record QVHOSTNEXT hands out, and it goes from
// 0 up to entries.size().
struct HostEnumeration {
  bool begun = false;
  size_t next = 0;
  // Each entry is allocated on its own, so growing the vector moves neither the record a caller
  // holds nor the text it points to.
  std::vector<std::unique_ptr<HostEntry>> entries;
};

// Each task enumerates on its own (a task is a thread of the desktop).
HostEnumeration& host_enumeration() {
  thread_local HostEnumeration e;
  return e;
}

using outside::same_name;

// The HOSTS table of the Windows directory: "address name [aliases] [# comment]" lines.
void read_host_table(HostEnumeration& e) {
  char windir[260];
  UINT n = GetWindowsDirectory(windir, sizeof windir);
  // A result as large as the buffer means the directory name did not fit. The list then stays
  // empty, as it does when the table cannot be read.
  if (n == 0 || n >= sizeof windir) return;
  std::string path = std::string(windir) + "\\HOSTS";
  std::string text;
  if (!platform::read_text_file(path.c_str(), text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string address, name;
    // Only the first name after the address is taken; aliases are ignored, and a line with an
    // address alone is dropped.
    if (!(words >> address >> name)) continue;
    if (name.size() > 255) continue;
    bool seen = false;
    // The first line that gives a name wins; a later line with the same name is skipped, even if
    // its address differs.
    for (const auto& h : e.entries) seen = seen || same_name(h->name, name);
    if (seen) continue;
    auto entry = std::make_unique<HostEntry>();
    entry->name = name;
    entry->address = address;
    e.entries.push_back(std::move(entry));
  }
  // The pointers are set in a second pass, when every string has its final value and place.
  for (auto& h : e.entries) {
    h->record.lpszHostName = h->name.data();
    h->record.lpszAddress = h->address.data();
  }
}

// ---- busy cursor ----
int g_busy_depth = 0;
// Holds a meaningful cursor only while g_busy_depth is above 0. Unlike the host enumeration, this
// pair is shared by all threads.
HCURSOR g_cursor_before = nullptr;

// ---- WinSock error texts ----
struct ErrorText {
  WORD code;
  const char* text;
};
// Searched from the top by code, so the order is free. A text added here must keep to the 79
// characters promised in qvcore.h.
const ErrorText kWinsockErrors[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open sockets"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on a non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10059, "Too many references"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "WinSock version not supported"},
    {10093, "WinSock not initialised"},
    {10101, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11002, "Host not found, or server failure (try again)"},
    {11003, "Non-recoverable name server error"},
    {11004, "Valid name, no data record of the requested type"},
};

}  // namespace

bool busy_cursor_active() { return g_busy_depth > 0; }

}  // namespace qvcore

QV_CAPI int QVHOSTBEGIN(WORD) {
  qvcore::HostEnumeration& e = qvcore::host_enumeration();
  // Restarting frees the records of the previous run, so pointers obtained from QVHOSTNEXT before
  // this call are no longer valid.
  e.entries.clear();
  e.next = 0;
  e.begun = true;
  qvcore::read_host_table(e);
  return static_cast<int>(e.entries.size());
}

QV_CAPI LPQVHOSTRECORD QVHOSTNEXT(void) {
  qvcore::HostEnumeration& e = qvcore::host_enumeration();
  // next stops at the size, so further calls after the last record keep returning null.
  if (!e.begun || e.next >= e.entries.size()) return nullptr;
  // The record still belongs to the enumeration: the caller does not free it and must copy what it
  // needs before the next QVHOSTBEGIN or QVHOSTEND on this thread.
  return &e.entries[e.next++]->record;
}

QV_CAPI void QVHOSTEND(void) {
  qvcore::HostEnumeration& e = qvcore::host_enumeration();
  e.entries.clear();
  e.next = 0;
  e.begun = false;
}

QV_CAPI void QVBUSYCURSORON(void) {
  // Only the step from 0 to 1 saves the cursor. A nested call would otherwise save the hourglass
  // itself, and the last QVBUSYCURSOROFF would put that back.
  if (qvcore::g_busy_depth++ == 0) qvcore::g_cursor_before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

QV_CAPI void QVBUSYCURSOROFF(void) {
  // A surplus call is ignored; a negative depth would keep the next QVBUSYCURSORON from seeing 0
  // and showing the hourglass.
  if (qvcore::g_busy_depth == 0) return;
  if (--qvcore::g_busy_depth == 0) {
    SetCursor(qvcore::g_cursor_before);
    qvcore::g_cursor_before = nullptr;
  }
}

QV_CAPI WORD QVSTARTTIMER(HWND hwnd, WORD id, WORD ms, TIMERPROC proc) {
  // A null window is refused here because SetTimer would then make a timer under an id of its own
  // choosing, which QVSTOPTIMER could not address.
  if (!IsWindow(hwnd) || ms == 0) return 0;
  return SetTimer(hwnd, id, ms, proc) != 0 ? 1 : 0;
}

QV_CAPI WORD QVSTOPTIMER(HWND hwnd, WORD id) {
  if (!IsWindow(hwnd)) return 0;
  return KillTimer(hwnd, id) ? 1 : 0;
}

QV_CAPI WORD QVWSERRORTEXT(WORD error, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  // Emptied first, so an unknown code leaves "" behind.
  buffer[0] = '\0';
  for (const auto& e : qvcore::kWinsockErrors) {
    if (e.code != error) continue;
    // The terminating NUL needs room too: 10061, "Connection refused", has 18 characters and needs
    // a size of at least 19; with 18 the result is 0 and an empty buffer.
    if (!qvcore::detail::put_text(buffer, size, e.text)) return 0;
    return static_cast<WORD>(std::strlen(e.text));
  }
  return 0;
}
