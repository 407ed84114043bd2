// The file layer's statements: the current directory into a file, reading a file line by line
// across statements (and runs), writing and appending lines, and renaming with a copy when a
// rename cannot be done. Written files go through the framework's text-mode file class, so
// what is written has CR LF line ends; reading takes either line end the same way.
//
// READFILE and READNEXT read at a position kept in the layer. So that a file read line by line
// is not opened, mapped and sought again for every line, the layer keeps the file open with a
// buffer between the two statements, for as long as it is the same file: the name maps to the
// same full name, and the open file still has a name and the same size, change and
// modification times (a rename, a link or unlink, a write all move the change time). Anything
// else opens the file again as a first read does, so a file changed between two calls is seen.
// A folder of the path renamed while the file stays as it is goes unnoticed.
//
// Asking the system for the file's state costs more than reading a line from the buffer, so a
// READNEXT that follows its READFILE or READNEXT at once trusts the last answer for a short
// while: when nothing outside the script ran in between (the engine counts every native call,
// host callback and file statement of its own, see ENGETOUTSIDECOUNTER), the run is the same,
// the buffer was not filled right after a change of the file, and the answer is less than
// kTrustNs old. Whatever this process does to the file is therefore seen by the next read; a
// change made by another process or thread at most kTrustNs after it was made. Reading past
// the buffer always takes the bytes from the file itself, so a file that grows is read on as
// it grows.
#include "qvscripthost_internal.h"
#include "read_step.h"

#include <enable.h>
#include <platform/ascii.h>
#include <platform/dosfile.h>
#include <platform/paths.h>
#include <win/kernel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using qvscripthost::replace_string;

namespace {

constexpr int kOk = 2000;
constexpr int kEndOfFile = 2001;
constexpr int kCannotOpen = 2003;
constexpr int kReadNextFirst = 2111;
constexpr int kWriteAppendFirst = 2112;
constexpr int kNumberTooBig = 2144;
constexpr UINT kCopyBlock = 2048;

CString oem_name(LPCSTR name) {
  std::string ansi = name ? name : "";
  std::string oem(ansi.size() + 1, '\0');
  AnsiToOem(ansi.c_str(), oem.data());
  return CString(oem.c_str());
}

bool open_file(CFile& file, LPCSTR name, UINT flags) {
  CFileException error;
  return file.Open(oem_name(name), flags, &error) != FALSE;
}

// Writes text and, when it does not end in one already, a line end.
void write_line(CStdioFile& file, LPCSTR text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n == 0) return;
  file.WriteString(text);
  if (text[n - 1] != '\n') file.WriteString("\n");
}

}  // namespace

namespace qvscripthost {

// The read file of CQVEXECFILE, open between statements, with a window of its bytes.
struct ReadCache {
  static constexpr size_t kWindow = 64 * 1024;
  // A window filled this soon after the file's last change may miss a change made within the
  // same tick of the file system's clock, which would leave size and times as they were: such
  // a window serves one statement only.
  static constexpr int64_t kSettleNs = 50 * 1000000LL;

  ~ReadCache() { close_file(); }

  // How long the file's state, once asked, stands for READNEXTs that follow one another.
  static constexpr int64_t kTrustNs = 1000000LL;

  // Makes the cache stand for the file named (ANSI), read in the engine context given; false
  // when it cannot be opened.
  bool attach(const CString& ansi_name, LONG context) {
    const char* name = ansi_name;
    if (fd >= 0 && ansi == name) {
      // A name with its drive and root folder maps the same whatever the current directory.
      if ((absolute || platform::dos_full_name(oem.c_str()) == full_name) && platform::drive_root() == root) {
        const int64_t now_ns = monotonic_ns();
        // Only this statement's own native call since the last read, and not long ago.
        if (trusted && !racy && outside && *outside == outside_seen + 1 && now_ns - verified_ns < kTrustNs) return true;
        // The descriptor's file still has a name (a file renamed over it or deleted has none)
        // and the times tell of any write, rename or link change since.
        struct stat now {};
        if (fstat(fd, &now) == 0 && now.st_nlink > 0 && now.st_dev == id.st_dev && now.st_ino == id.st_ino) {
          if (!same_state(now)) {
            id = now;
            drop_window();
          } else if (racy) {
            drop_window();
          }
          trust(now_ns, context);
          return true;
        }
      }
    }
    if (!reopen(name)) return false;
    trust(monotonic_ns(), context);
    return true;
  }

  // The statement that read from the cache is done: where the engine's count stands.
  void read_done() {
    if (outside) outside_seen = *outside;
  }

  // The reading step from position (see read_step).
  uint64_t read_piece(uint64_t position, size_t limit, char* out, size_t* n) {
    return read_step(*this, position, limit, out, n);
  }

  // The bytes from p on, the window filled from the file when p is outside it.
  bool window(uint64_t p, const char** from, size_t* available) {
    if (!in_window(p) && !fill(p)) return false;
    *from = window_bytes.data() + (p - window_start);
    *available = static_cast<size_t>(window_start + window_length - p);
    return true;
  }

  // Forgets the window, so the next read takes the bytes from the file again and asks for
  // the file's state (and the engine for its count) first.
  void drop_window() {
    window_length = 0;
    racy = false;
    trusted = false;
    outside = nullptr;
  }

 private:
  static int64_t monotonic_ns() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  }

  // The state just asked stands from now_ns on. The engine's count is looked up after the
  // window was dropped (a new run drops it, and a module loaded anew between runs has a count
  // of its own); without it nothing is trusted.
  void trust(int64_t now_ns, LONG context) {
    if (!outside) look_up_count(context);
    trusted = outside != nullptr;
    verified_ns = now_ns;
  }

  void look_up_count(LONG context) {
    if (HMODULE engine = GetModuleHandle("ENABLE")) {
      auto get = reinterpret_cast<decltype(&ENGETOUTSIDECOUNTER)>(
          reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCE(ENABLE_ORD_GETOUTSIDECOUNTER))));
      const volatile uint64_t* count = nullptr;
      if (get && get(context, &count) == ENABLE_S_OK) outside = count;
    }
  }

  bool same_state(const struct stat& now) const {
    return now.st_size == id.st_size && now.st_mtim.tv_sec == id.st_mtim.tv_sec && now.st_mtim.tv_nsec == id.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == id.st_ctim.tv_sec && now.st_ctim.tv_nsec == id.st_ctim.tv_nsec;
  }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    drop_window();
  }

  // Opens the file as the framework opens it (name mapping, sharing, folders refused) and keeps
  // a descriptor of its own on it.
  bool reopen(const char* name) {
    close_file();
    ansi = name;
    std::string o(ansi.size() + 1, '\0');
    AnsiToOem(ansi.c_str(), o.data());
    oem = o.c_str();
    CFile file;
    CFileException error;
    if (!file.Open(oem.c_str(), CFile::modeRead | CFile::typeBinary, &error)) return false;
    int own = ::dup(platform::hfile_descriptor(static_cast<HFILE>(file.m_hFile)));
    file.Close();
    if (own < 0) return false;
    ::fcntl(own, F_SETFD, FD_CLOEXEC);
    fstat(own, &id);
    fd = own;
    full_name = platform::dos_full_name(oem.c_str());
    absolute = oem.size() >= 3 && std::isalpha(static_cast<unsigned char>(oem[0])) && oem[1] == ':' &&
               (oem[2] == '\\' || oem[2] == '/');
    root = platform::drive_root();
    return true;
  }

  bool in_window(uint64_t p) const { return p >= window_start && p < window_start + window_length; }

  bool fill(uint64_t p) {
    if (window_bytes.empty()) window_bytes.resize(kWindow);
    struct timespec filled {};
    clock_gettime(CLOCK_REALTIME, &filled);
    ssize_t got;
    do got = ::pread(fd, window_bytes.data(), window_bytes.size(), static_cast<off_t>(p));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      window_length = 0;
      CFileException::ThrowErrno(errno, ansi.c_str());
    }
    window_start = p;
    window_length = static_cast<size_t>(got);
    int64_t since = (static_cast<int64_t>(filled.tv_sec) - id.st_mtim.tv_sec) * 1000000000LL + (filled.tv_nsec - id.st_mtim.tv_nsec);
    int64_t since_change = (static_cast<int64_t>(filled.tv_sec) - id.st_ctim.tv_sec) * 1000000000LL + (filled.tv_nsec - id.st_ctim.tv_nsec);
    racy = racy || since < kSettleNs || since_change < kSettleNs;
    return got > 0;
  }

  std::string ansi, oem, full_name, root;
  int fd = -1;
  struct stat id {};
  std::vector<char> window_bytes;
  uint64_t window_start = 0;
  size_t window_length = 0;
  bool racy = false;
  bool absolute = false;  // the name holds its drive and starts at the drive's root
  // The state asked at verified_ns still stands (see attach); the engine's count of outside
  // code, and where it stood after the last read.
  bool trusted = false;
  int64_t verified_ns = 0;
  const volatile uint64_t* outside = nullptr;
  uint64_t outside_seen = 0;
};

}  // namespace qvscripthost

BOOL CQVEXECFILE::EXECDIRTOFILE(LPCSTR file) {
  CStdioFile out;
  if (!open_file(out, file, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  // 0x21: ordinary files, read-only and archived ones included; no directories, hidden or
  // system files.
  find_t found{};
  for (unsigned r = _dos_findfirst("*.*", 0x21, &found); r == 0; r = _dos_findnext(&found)) {
    out.WriteString(found.name);
    out.WriteString("\n");
  }
  out.Close();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::read_from(uint64_t position, BSTR* line, int16_t count) {
  if (!m_readCache) m_readCache = std::make_shared<qvscripthost::ReadCache>();
  qvscripthost::ReadCache& cache = *m_readCache;
  if (!cache.attach(m_strReadFile, GETMAINCONTEXT())) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  const size_t limit = count > 0 ? static_cast<size_t>(count) : QVSH_READ_MAX;
  char text[QVSH_READ_MAX];
  size_t n = 0;
  uint64_t end = cache.read_piece(position, limit, text, &n);
  cache.read_done();
  if (end == position) return RETURNCODEMESSAGE(kEndOfFile, nullptr);
  m_readPosition = end;
  // The variable holds the text up to its first NUL, as a C string of it would.
  if (line && !SysReAllocStringLen(line, text, static_cast<UINT>(strnlen(text, n)))) AfxThrowMemoryException();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::EXECREADFILE(LPCSTR file, BSTR* line, int16_t count) {
  // The name and the mark stand even when the file cannot be read, so READNEXT tries it again.
  m_strReadFile = file ? file : "";
  m_wReadMark = 1;
  if (count > QVSH_READ_MAX) return RETURNCODEMESSAGE(kNumberTooBig, nullptr);
  m_readPosition = 0;
  return read_from(0, line, count);
}

BOOL CQVEXECFILE::EXECREADNEXT(BSTR* line, int16_t count) {
  if (!m_wReadMark) return RETURNCODEMESSAGE(kReadNextFirst, nullptr);
  if (count > QVSH_READ_MAX) return RETURNCODEMESSAGE(kNumberTooBig, nullptr);
  return read_from(m_readPosition, line, count);
}

BOOL CQVEXECFILE::EXECWRITEFILE(LPCSTR file, LPCSTR text) {
  forget_read_window();
  m_strWriteFile = file ? file : "";
  m_wWriteMark = 1;
  CStdioFile out;
  if (!open_file(out, m_strWriteFile, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  write_line(out, text);
  out.Close();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::EXECWRITEAPPEND(LPCSTR text) {
  forget_read_window();
  if (!m_wWriteMark) return RETURNCODEMESSAGE(kWriteAppendFirst, nullptr);
  CStdioFile out;
  if (!open_file(out, m_strWriteFile, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeText))
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  out.SeekToEnd();
  write_line(out, text);
  out.Close();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::EXECRENAMEFILE(LPCSTR from, LPCSTR to) {
  forget_read_window();
  CString source = oem_name(from), target = oem_name(to);
  char full_from[256], full_to[256];
  if (!_fullpath(full_from, source, sizeof full_from) || !_fullpath(full_to, target, sizeof full_to))
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  // A file renamed onto itself stays as it is; the copy below would append it to itself
  // without end.
  if (platform::ascii::iequals(full_from, full_to)) {
    if (_access(full_from, 0) != 0) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
    return RETURNCODEMESSAGE(kOk, nullptr);
  }
  bool same_drive = std::toupper(static_cast<unsigned char>(full_from[0])) ==
                    std::toupper(static_cast<unsigned char>(full_to[0]));
  if (same_drive && platform::dos_rename(full_from, full_to) == 0) return RETURNCODEMESSAGE(kOk, nullptr);

  // Different drives, or the target exists: the source goes onto the end of the target, and
  // is deleted only once the target is written and closed.
  CFile in, out;
  CFileException error;
  if (!in.Open(full_from, CFile::modeRead | CFile::typeBinary, &error)) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  if (!out.Open(full_to, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeBinary, &error)) {
    in.Close();
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  }
  out.SeekToEnd();
  auto block = std::make_unique<char[]>(kCopyBlock);
  for (UINT n; (n = in.Read(block.get(), kCopyBlock)) > 0;) out.Write(block.get(), n);
  block.reset();
  out.Close();
  in.Close();
  CFile::Remove(full_from);
  return RETURNCODEMESSAGE(kOk, nullptr);
}

void CQVEXECFILE::forget_read_window() {
  // A write of this layer may land in the read file within one tick of the file system's clock.
  if (m_readCache) m_readCache->drop_window();
}

// ---- exports ----
using qvscripthost::run_statement;

QV_CAPI void QVVSI_DIRTOFILE(HHSQ id, LPCSTR file) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECDIRTOFILE(file); });
}
QV_CAPI void QVVSI_READFILE(HHSQ id, LPCSTR file, BSTR* line, int16_t count) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECREADFILE(file, line, count); });
}
QV_CAPI void QVVSI_READNEXT(HHSQ id, BSTR* line, int16_t count) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECREADNEXT(line, count); });
}
QV_CAPI void QVVSI_WRITEFILE(HHSQ id, LPCSTR file, LPCSTR text) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECWRITEFILE(file, text); });
}
QV_CAPI void QVVSI_WRITEAPPEND(HHSQ id, LPCSTR text) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECWRITEAPPEND(text); });
}
QV_CAPI void QVVSI_RENAMEFILE(HHSQ id, LPCSTR from, LPCSTR to) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECRENAMEFILE(from, to); });
}
