/*
 * Wraps a POSIX file descriptor in a small file class that takes DOS names and its own flag
 * values, and maps URL paths to DOS names and extensions to type codes. A handle of -1 means
 * closed, and the operations test for it first. Read and Write repeat the system call until the
 * count is met, no more bytes move or an error occurs.
 */
#include <retrieval/qvfile.h>
#include <retrieval/qvstring.h>

#include <platform/paths.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint32_t kPiece = 0x7FFF;
}

std::string CQVFile::HostPath(const char* name) {
  if (name == nullptr || *name == 0) return "";
  return platform::dos_to_host(name);
}

CQVFile::CQVFile(const char* name) : m_name(name), m_handle(-1) {}

CQVFile::~CQVFile() { Close(); }

int CQVFile::Open(uint16_t flags, uint16_t permission) {
  // A second Open is refused, as overwriting m_handle would leak the open descriptor.
  if (IsOpen()) return QVFILE_ALREADY_OPEN;
  std::string host = HostPath(m_name);
  if (host.empty()) {
    m_handle = -1;
    return QVFILE_ERROR_BASE + ENOENT;
  }
  int oflags = O_CLOEXEC;
  switch (flags & 3) {
    case QV_O_WRONLY: oflags |= O_WRONLY; break;
    case QV_O_RDWR: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & QV_O_APPEND) oflags |= O_APPEND;
  if (flags & QV_O_CREAT) oflags |= O_CREAT;
  if (flags & QV_O_TRUNC) oflags |= O_TRUNC;
  if (flags & QV_O_EXCL) oflags |= O_EXCL;
  mode_t mode = 0;
  if (permission & QV_S_IREAD) mode |= S_IRUSR;
  if (permission & QV_S_IWRITE) mode |= S_IWUSR;
  m_handle = ::open(host.c_str(), oflags, mode);
  if (m_handle == -1) return QVFILE_ERROR_BASE + errno;
  struct stat st;
  // POSIX lets a directory be opened for reading, so it is turned away here as if access were
  // denied.
  if (fstat(m_handle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(m_handle);
    m_handle = -1;
    return QVFILE_ERROR_BASE + EACCES;
  }
  return QVFILE_OK;
}

int32_t CQVFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) return -1;
  // The byte count is returned as int32_t, where a larger value would turn negative and look like
  // an error.
  if (count > INT32_MAX) count = INT32_MAX;
  char* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t piece = count - done < kPiece ? count - done : kPiece;
    ssize_t got = ::read(m_handle, p + done, piece);
    if (got < 0) {
      // A signal interrupted the call before any byte moved, so it is simply repeated.
      if (errno == EINTR) continue;
      m_lastErrno = errno;
      return -1;
    }
    if (got == 0) break;
    done += (uint32_t)got;
  }
  return (int32_t)done;
}

int32_t CQVFile::Write(const void* buffer, uint32_t count) {
  if (!IsOpen()) return -1;
  if (count > INT32_MAX) count = INT32_MAX;
  const char* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t piece = count - done < kPiece ? count - done : kPiece;
    ssize_t put = ::write(m_handle, p + done, piece);
    if (put < 0) {
      if (errno == EINTR) continue;
      m_lastErrno = errno;
      return -1;
    }
    if (put == 0) break;
    done += (uint32_t)put;
  }
  return (int32_t)done;
}

int32_t CQVFile::GetLength() const {
  if (!IsOpen()) return -1;
  struct stat st;
  if (fstat(m_handle, &st) != 0) return -1;
  // Files of 2 GB and more report INT32_MAX, since -1 is kept for errors.
  return st.st_size > INT32_MAX ? INT32_MAX : (int32_t)st.st_size;
}

BOOL CQVFile::IsAtEnd() const {
  // A closed file, like one whose position or size can't be read, counts as ended, so a loop that
  // reads until the end stops.
  if (!IsOpen()) return TRUE;
  off_t pos = lseek(m_handle, 0, SEEK_CUR);
  struct stat st;
  if (pos < 0 || fstat(m_handle, &st) != 0) return TRUE;
  return pos >= st.st_size;
}

void CQVFile::Close() {
  if (m_handle != -1) ::close(m_handle);
  m_handle = -1;
}

// Turns "/C|/docs/a.txt" into "C:\docs\a.txt": one leading slash goes, a letter and bar become a
// drive, and the other slashes become backslashes.
CQVSTRING UrlPathToFileName(const char* url_path) {
  std::string out;
  if (url_path == nullptr) return CQVSTRING();
  const char* p = url_path;
  if (*p == '/') ++p;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == '|') {
    out += p[0];
    out += ':';
    p += 2;
  }
  for (; *p; ++p) out += (*p == '/') ? '\\' : *p;
  return CQVSTRING(out.c_str());
}

int GetTypeFromExtension(const CQVSTRING& path) {
  static const struct {
    const char* ext;
    int code;
  } kExtensions[] = {
      {"html", 2}, {"htm", 2}, {"txt", 1}, {"text", 1}, {"gif", 10}, {"bmp", 12}, {"jpg", 20},
      {"jpeg", 20}, {"xbm", 21}, {"au", 40}, {"wav", 41}, {"voc", 42}, {"mov", 50}, {"mpg", 51},
      {"mpeg", 51}, {"avi", 52}, {"exe", 61},
  };
  // Stopping at a slash or colon too keeps a dot in a directory name from counting:
  // "/v1.txt/readme" gives 0, while "/docs/A.HTML" gives 2.
  int at = StrFindLastOf(path.GetString(), "./:");
  if (at < 0 || path.GetString()[at] != '.') return 0;
  const char* ext = path.GetString() + at + 1;
  for (const auto& e : kExtensions) {
    if (StrCompareNoCase(ext, e.ext) == 0) return e.code;
  }
  return 0;
}
