// CFile over the layer's DOS files (drive mapping, share modes), CStdioFile's text mode and
// CMemFile.
#include <afx.h>
#include <platform/dosfile.h>
#include <platform/paths.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns a new[] copy that the owner frees with delete[]. Null becomes an empty string, so
// m_strFileName can be read without a null check.
char* dup_text(LPCSTR text) {
  size_t n = text ? strlen(text) : 0;
  char* out = new char[n + 1];
  if (n) memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

bool host_exists(const std::string& host) {
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0;
}

void fill_status(const std::string& host, const struct stat& st, LPCSTR dos_name, CFileStatus& status) {
  (void)host;
  status.m_ctime = CTime(st.st_ctime);
  status.m_mtime = CTime(st.st_mtime);
  status.m_atime = CTime(st.st_atime);
  status.m_size = static_cast<LONG>(st.st_size);
  // The attributes are derived from the host mode. A regular file whose owner cannot write it gets
  // readOnly and archive; a directory gets directory and not archive.
  BYTE attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= CFile::directory;
  if (!(st.st_mode & S_IWUSR)) attr |= CFile::readOnly;
  if (!S_ISDIR(st.st_mode)) attr |= CFile::archive;
  status.m_attribute = attr;
  status._m_padding = 0;
  std::string full = platform::dos_full_name(dos_name);
  lstrcpyn(status.m_szFullName, full.empty() ? dos_name : full.c_str(), sizeof status.m_szFullName);
}

}  // namespace

// ======================================================================================
// CFile
// ======================================================================================
IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::CFile() : m_hFile((UINT)hFileNull), m_bCloseOnDelete(FALSE), m_strFileName(dup_text("")) {}

// The handle stays the caller's: m_bCloseOnDelete is off, so destruction does not close it, though
// Close and Abort do.
CFile::CFile(int hFile) : m_hFile((UINT)hFile), m_bCloseOnDelete(FALSE), m_strFileName(dup_text("")) {}

// The delegated constructor has already completed when Open fails, so the throw still runs the
// destructor and the file name is freed.
CFile::CFile(LPCSTR file_name, UINT open_flags) : CFile() {
  CFileException e;
  if (!Open(file_name, open_flags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
  if (m_hFile != (UINT)hFileNull && m_bCloseOnDelete) Abort();
  delete[] m_strFileName;
}

void CFile::set_file_name(LPCSTR name) {
  delete[] m_strFileName;
  m_strFileName = dup_text(name);
}

// Reports failure by returning FALSE and filling error if one is given. The exception object owns
// its file name, so the old one is freed before a copy is stored. A file that is still open is
// closed first, and that Close may throw.
BOOL CFile::Open(LPCSTR file_name, UINT open_flags, CFileException* error) {
  if (m_hFile != (UINT)hFileNull) Close();
  open_flags &= ~(UINT)typeBinary;
  open_flags &= ~(UINT)typeText;
  if (!file_name || !*file_name) {
    if (error) {
      error->m_cause = CFileException::badPath;
      error->m_lOsError = DOSERR_PATH_NOT_FOUND;
      delete[] error->m_strFileName;
      error->m_strFileName = dup_text(file_name);
    }
    return FALSE;
  }
  std::string full = platform::dos_full_name(file_name);
  // The full name is stored so that later calls, such as Duplicate and GetStatus, still find the
  // file if the current directory changes.
  set_file_name(full.empty() ? file_name : full.c_str());

  // Access and sharing are separate bit fields of open_flags. An access value of 3 has both low
  // bits set and is treated as read and write.
  UINT access = open_flags & 0x3;
  UINT share = open_flags & 0x70;
  if (access == 3) access = modeReadWrite;
  auto fail = [&](int dos_error) {
    if (error) {
      error->m_cause = CFileException::OsErrorToException(dos_error);
      error->m_lOsError = dos_error;
      delete[] error->m_strFileName;
      error->m_strFileName = dup_text(file_name);
    }
    return FALSE;
  };
  if (open_flags & modeCreate) {
    bool exists = host_exists(platform::dos_to_host(file_name));
    // An existing file opened with modeNoTruncate skips this block and keeps its contents.
    if (!exists || !(open_flags & modeNoTruncate)) {
      // Create (or truncate) first, then open with the caller's access and sharing, so a
      // file another handle holds exclusively is refused rather than truncated under it.
      HFILE probe = _lopen(file_name, OF_READWRITE | share);
      if (probe == HFILE_ERROR && exists) return fail(_doserrno ? _doserrno : DOSERR_ACCESS_DENIED);
      if (probe != HFILE_ERROR) {
        _lwrite(probe, "", 0);  // truncate at position 0
        _lclose(probe);
      } else {
        HFILE made = _lcreat(file_name, 0);
        if (made == HFILE_ERROR) return fail(_doserrno ? _doserrno : DOSERR_ACCESS_DENIED);
        _lclose(made);
      }
    }
  }
  HFILE h = _lopen(file_name, static_cast<int>(access | share));
  if (h == HFILE_ERROR) return fail(_doserrno ? _doserrno : DOSERR_FILE_NOT_FOUND);
  m_hFile = static_cast<UINT>(h);
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

// The copy is a second, independent handle, so its position moves separately after the initial
// Seek. Read and write access is tried first, then read only, for files that cannot be written. It
// fails if the file can no longer be opened under its stored name, and the caller owns the result.
CFile* CFile::Duplicate() const {
  if (m_hFile == (UINT)hFileNull) AfxThrowFileException(CFileException::invalidFile, DOSERR_INVALID_HANDLE, m_strFileName);
  int fd = platform::hfile_descriptor(static_cast<HFILE>(m_hFile));
  if (fd < 0) AfxThrowFileException(CFileException::invalidFile, DOSERR_INVALID_HANDLE, m_strFileName);
  // The layer has no DOS duplicate-handle call: open the same file again with no sharing limits.
  CFile* copy = new CFile;
  CFileException e;
  if (!copy->Open(m_strFileName, modeReadWrite | shareDenyNone, &e) &&
      !copy->Open(m_strFileName, modeRead | shareDenyNone, &e)) {
    delete copy;
    AfxThrowFileException(e.m_cause, e.m_lOsError, m_strFileName);
  }
  copy->Seek(static_cast<LONG>(GetPosition()), begin);
  return copy;
}

LONG CFile::Seek(LONG offset, UINT from) {
  if (from > end) AfxThrowFileException(CFileException::badSeek, DOSERR_INVALID_PARAMETER, m_strFileName);
  LONG r = _llseek(static_cast<HFILE>(m_hFile), offset, static_cast<int>(from));
  if (r == HFILE_ERROR) CFileException::ThrowOsError(_doserrno ? _doserrno : 25, m_strFileName);
  return r;
}

DWORD CFile::SeekToEnd() { return static_cast<DWORD>(Seek(0, end)); }
void CFile::SeekToBegin() { Seek(0, begin); }

DWORD CFile::GetPosition() const {
  LONG r = _llseek(static_cast<HFILE>(m_hFile), 0, current);
  if (r == HFILE_ERROR) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_INVALID_HANDLE, m_strFileName);
  return static_cast<DWORD>(r);
}

// ftruncate works on the descriptor and does not move the file position, so after shrinking the
// position may lie beyond the new end.
void CFile::SetLength(DWORD new_length) {
  int fd = platform::hfile_descriptor(static_cast<HFILE>(m_hFile));
  if (fd < 0) CFileException::ThrowOsError(DOSERR_INVALID_HANDLE, m_strFileName);
  if (ftruncate(fd, static_cast<off_t>(new_length)) != 0) CFileException::ThrowErrno(errno, m_strFileName);
}

// The size is found by seeking to the end, and the old position is then restored, so the caller
// sees no movement.
DWORD CFile::GetLength() const {
  HFILE h = static_cast<HFILE>(m_hFile);
  LONG here = _llseek(h, 0, current);
  if (here == HFILE_ERROR) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_INVALID_HANDLE, m_strFileName);
  LONG size = _llseek(h, 0, end);
  _llseek(h, here, begin);
  return static_cast<DWORD>(size);
}

UINT CFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  if (!buffer) AfxThrowFileException(CFileException::generic, DOSERR_INVALID_PARAMETER, m_strFileName);
  UINT r = _lread(static_cast<HFILE>(m_hFile), buffer, count);
  if (r == static_cast<UINT>(HFILE_ERROR)) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_ACCESS_DENIED, m_strFileName);
  return r;
}

void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;  // a 0-byte _lwrite would truncate: the framework's Write does not
  if (!buffer) AfxThrowFileException(CFileException::generic, DOSERR_INVALID_PARAMETER, m_strFileName);
  UINT r = _lwrite(static_cast<HFILE>(m_hFile), buffer, count);
  if (r == static_cast<UINT>(HFILE_ERROR)) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_ACCESS_DENIED, m_strFileName);
  // A short write without an error code is taken as a full disk. The bytes that did fit have been
  // written.
  if (r < count) AfxThrowFileException(CFileException::diskFull, DOSERR_DISK_FULL, m_strFileName);
}

// _locking locks from the current position, so the file is moved to the start of the range and
// back. The position is restored before the result is checked, so it is also right when this
// throws. LK_NBLCK fails at once instead of waiting for another holder.
void CFile::LockRange(DWORD position, DWORD count) {
  LONG here = static_cast<LONG>(GetPosition());
  Seek(static_cast<LONG>(position), begin);
  int r = _locking(static_cast<int>(m_hFile), LK_NBLCK, static_cast<long>(count));
  Seek(here, begin);
  if (r != 0) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_LOCK_VIOLATION, m_strFileName);
}

void CFile::UnlockRange(DWORD position, DWORD count) {
  LONG here = static_cast<LONG>(GetPosition());
  Seek(static_cast<LONG>(position), begin);
  int r = _locking(static_cast<int>(m_hFile), LK_UNLCK, static_cast<long>(count));
  Seek(here, begin);
  if (r != 0) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_LOCK_VIOLATION, m_strFileName);
}

// Closes without reporting errors, which is why the destructors and the error paths use it where
// Close could throw. Calling it on a closed file does nothing.
void CFile::Abort() {
  if (m_hFile != (UINT)hFileNull) _lclose(static_cast<HFILE>(m_hFile));
  m_hFile = (UINT)hFileNull;
  m_bCloseOnDelete = FALSE;
}

void CFile::Flush() {
  if (m_hFile == (UINT)hFileNull) return;
  int fd = platform::hfile_descriptor(static_cast<HFILE>(m_hFile));
  if (fd < 0) CFileException::ThrowOsError(DOSERR_INVALID_HANDLE, m_strFileName);
  // fsync gives EINVAL for descriptors that cannot be synchronized, such as some special files,
  // and that is not treated as a failure.
  if (fsync(fd) != 0 && errno != EINVAL) CFileException::ThrowErrno(errno, m_strFileName);
}

void CFile::Close() {
  BOOL failed = FALSE;
  if (m_hFile != (UINT)hFileNull) failed = _lclose(static_cast<HFILE>(m_hFile)) == HFILE_ERROR;
  // The handle is forgotten before any throw, so the destructor does not try to close it a second
  // time.
  m_hFile = (UINT)hFileNull;
  m_bCloseOnDelete = FALSE;
  if (failed) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_INVALID_HANDLE, m_strFileName);
}

BOOL CFile::GetStatus(CFileStatus& status) const {
  status = CFileStatus();
  if (!m_strFileName || !*m_strFileName) return FALSE;
  return GetStatus(m_strFileName, status);
}

BOOL CFile::GetStatus(LPCSTR file_name, CFileStatus& status) {
  status = CFileStatus();
  if (!file_name || !*file_name) return FALSE;
  std::string host = platform::dos_to_host(file_name);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return FALSE;
  fill_status(host, st, file_name, status);
  return TRUE;
}

// Only the read-only attribute is applied; the times and the size in status are ignored. Setting
// it removes all three write bits, while clearing it restores just the owner's: mode 0664 becomes
// 0444 and then 0644.
void CFile::SetStatus(LPCSTR file_name, const CFileStatus& status) {
  std::string host = file_name ? platform::dos_to_host(file_name) : std::string();
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) CFileException::ThrowErrno(ENOENT, file_name);
  mode_t mode = st.st_mode;
  if (status.m_attribute & readOnly) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  if (chmod(host.c_str(), mode) != 0) CFileException::ThrowErrno(errno, file_name);
}

void CFile::Rename(LPCSTR old_name, LPCSTR new_name) {
  if (!old_name || !new_name) CFileException::ThrowOsError(DOSERR_FILE_NOT_FOUND, old_name);
  if (platform::dos_rename(old_name, new_name) != 0) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_ACCESS_DENIED, old_name);
}

void CFile::Remove(LPCSTR file_name) {
  if (!file_name) CFileException::ThrowOsError(DOSERR_FILE_NOT_FOUND, file_name);
  if (platform::dos_remove(file_name) != 0) CFileException::ThrowOsError(_doserrno ? _doserrno : DOSERR_FILE_NOT_FOUND, file_name);
}

CString CFile::GetFileName() const {
  CString path = m_strFileName;
  int cut = path.ReverseFind('\\');
  int colon = path.ReverseFind(':');
  if (colon > cut) cut = colon;
  return cut >= 0 ? path.Mid(cut + 1) : path;
}

CString CFile::GetFilePath() const { return CString(static_cast<LPCSTR>(m_strFileName)); }

// ======================================================================================
// CStdioFile
// ======================================================================================
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CStdioFile::CStdioFile() : m_bText(TRUE), m_bufPos(0), m_bufLen(0), m_bEof(FALSE) {}

CStdioFile::CStdioFile(LPCSTR file_name, UINT open_flags) : CStdioFile() {
  CFileException e;
  if (!Open(file_name, open_flags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

// Closes here so that the base destructor finds no open handle.
CStdioFile::~CStdioFile() {
  if (m_hFile != (UINT)hFileNull && m_bCloseOnDelete) Abort();
}

// The text or binary choice has to be read here, because CFile::Open strips both flags. Text is
// the default when typeBinary is absent.
BOOL CStdioFile::Open(LPCSTR file_name, UINT open_flags, CFileException* error) {
  m_bText = (open_flags & typeBinary) ? FALSE : TRUE;
  m_bufPos = m_bufLen = 0;
  m_bEof = FALSE;
  return CFile::Open(file_name, open_flags, error);
}

// Returns the next raw byte, or -1 at the end. Once the end is seen m_bEof makes it stick, until
// drop_buffer or reopening clears it. The handle runs ahead of the reader by the unread bytes in
// m_buf, which GetPosition and drop_buffer have to allow for.
int CStdioFile::read_char() {
  if (m_bufPos >= m_bufLen) {
    if (m_bEof) return -1;
    m_bufPos = 0;
    m_bufLen = CFile::Read(m_buf, sizeof m_buf);
    if (m_bufLen == 0) {
      m_bEof = TRUE;
      return -1;
    }
  }
  return m_buf[m_bufPos++];
}

// Moves the handle back to where the reader really is. With 100 bytes buffered and 30 used, it
// seeks back 70. Without this, a write, a relative seek or a flush after reading would work from
// the position after the read-ahead.
void CStdioFile::drop_buffer() {
  if (m_bufPos < m_bufLen) {
    LONG back = static_cast<LONG>(m_bufLen - m_bufPos);
    _llseek(static_cast<HFILE>(m_hFile), -back, current);
  }
  m_bufPos = m_bufLen = 0;
  m_bEof = FALSE;
}

// Reads up to max - 1 characters and keeps the newline, so a result without one is a piece of a
// longer line or the end of the file. In text mode "ab\r\n" arrives as "ab\n". Null means that
// nothing was read.
LPSTR CStdioFile::ReadString(LPSTR buffer, UINT max) {
  if (!buffer || max == 0) return nullptr;
  UINT n = 0;
  bool got_any = false;
  while (n + 1 < max) {
    int c = read_char();
    if (c < 0) break;
    if (m_bText && c == 0x1A) {  // Ctrl-Z ends a text file
      m_bEof = TRUE;
      m_bufPos = m_bufLen;
      break;
    }
    got_any = true;
    if (m_bText && c == '\r') {
      int next = read_char();
      if (next == '\n') {
        c = '\n';
      } else if (next >= 0) {
        // The next byte was just taken from m_buf, even if read_char had to refill it, so one step
        // back is always possible.
        --m_bufPos;  // not a line end: keep the CR, read the next byte again
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return got_any ? buffer : nullptr;
}

// Joins the pieces of a long line and drops its newline. A line of 300 characters comes as 255 and
// then 45 plus the newline. An empty line returns TRUE with line empty, and a last line without a
// newline also returns TRUE; FALSE means the end.
BOOL CStdioFile::ReadString(CString& line) {
  line.Empty();
  char chunk[256];
  bool any = false;
  while (ReadString(chunk, sizeof chunk)) {
    any = true;
    size_t len = strlen(chunk);
    if (len && chunk[len - 1] == '\n') {
      chunk[len - 1] = '\0';
      line += chunk;
      return TRUE;
    }
    line += chunk;
  }
  return any ? TRUE : FALSE;
}

void CStdioFile::WriteString(LPCSTR text) {
  if (!text) AfxThrowFileException(CFileException::generic, DOSERR_INVALID_PARAMETER, m_strFileName);
  drop_buffer();
  if (!m_bText) {
    CFile::Write(text, static_cast<UINT>(strlen(text)));
    return;
  }
  // The whole text is converted first and written in one call. Each newline gets a CR in front
  // without a look at what precedes it, so text passed in should hold plain newlines: "a\n" is
  // written as "a\r\n".
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

// The result counts converted bytes, so in text mode the file may have moved further than the
// count says. Reading "a\r\nb" gives 3 bytes from 4. A result below count means the end of the
// file or a Ctrl-Z.
UINT CStdioFile::Read(void* buffer, UINT count) {
  if (!buffer && count) AfxThrowFileException(CFileException::generic, DOSERR_INVALID_PARAMETER, m_strFileName);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  UINT n = 0;
  while (n < count) {
    int c = read_char();
    if (c < 0) break;
    if (m_bText) {
      if (c == 0x1A) {
        m_bEof = TRUE;
        m_bufPos = m_bufLen;
        break;
      }
      if (c == '\r') {
        int next = read_char();
        if (next == '\n') c = '\n';
        else if (next >= 0) --m_bufPos;
      }
    }
    out[n++] = static_cast<unsigned char>(c);
  }
  return n;
}

void CStdioFile::Write(const void* buffer, UINT count) {
  if (!buffer && count) AfxThrowFileException(CFileException::generic, DOSERR_INVALID_PARAMETER, m_strFileName);
  drop_buffer();
  if (!m_bText) {
    CFile::Write(buffer, count);
    return;
  }
  std::string out;
  const char* p = static_cast<const char*>(buffer);
  for (UINT i = 0; i < count; ++i) {
    if (p[i] == '\n') out += '\r';
    out += p[i];
  }
  CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

LONG CStdioFile::Seek(LONG offset, UINT from) {
  drop_buffer();
  return CFile::Seek(offset, from);
}

// The handle's position minus the bytes read ahead but not yet handed out: a handle at 100 with 70
// bytes unread gives 30.
DWORD CStdioFile::GetPosition() const {
  DWORD pos = CFile::GetPosition();
  return pos - (m_bufLen - m_bufPos);
}

void CStdioFile::Flush() {
  drop_buffer();
  CFile::Flush();
}

void CStdioFile::Close() {
  // Read-ahead is simply discarded, as the handle's position no longer matters. Nothing waits to
  // be written, because writes go straight to CFile.
  m_bufPos = m_bufLen = 0;
  m_bEof = FALSE;
  CFile::Close();
}

void CStdioFile::Abort() {
  m_bufPos = m_bufLen = 0;
  m_bEof = FALSE;
  CFile::Abort();
}

DWORD CStdioFile::GetLength() const { return CFile::GetLength(); }

void CStdioFile::SetLength(DWORD new_length) {
  drop_buffer();
  CFile::SetLength(new_length);
}

// ======================================================================================
// CMemFile
// ======================================================================================
IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile(UINT grow_bytes)
    : m_nGrowBytes(grow_bytes), m_nPosition(0), m_nBufferSize(0), m_nFileSize(0), m_lpBuffer(nullptr), m_bAutoDelete(TRUE) {}

CMemFile::CMemFile(BYTE* buffer, UINT size, UINT grow_bytes) : CMemFile(grow_bytes) { Attach(buffer, size, grow_bytes); }

CMemFile::~CMemFile() {
  if (m_lpBuffer) Close();
}

// The attached memory remains the caller's and is not freed by this file. With grow_bytes 0 the
// whole buffer counts as existing contents and the size is fixed; otherwise the file starts empty
// and the buffer is room to write in. Growth goes through realloc, so a buffer that may grow has
// to come from malloc.
void CMemFile::Attach(BYTE* buffer, UINT size, UINT grow_bytes) {
  if (m_lpBuffer && m_bAutoDelete) free(m_lpBuffer);
  m_lpBuffer = buffer;
  m_nBufferSize = size;
  m_nFileSize = grow_bytes == 0 ? size : 0;
  m_nGrowBytes = grow_bytes;
  m_nPosition = 0;
  m_bAutoDelete = FALSE;
}

// The caller takes over the buffer, and the file is left empty. Read GetLength beforehand if the
// size is needed, as it is reset here.
BYTE* CMemFile::Detach() {
  BYTE* b = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  return b;
}

CFile* CMemFile::Duplicate() const { AfxThrowNotSupportedException(); }

// Grows in whole steps of m_nGrowBytes: from 1024 with a step of 1024, a need for 2500 bytes gives
// 3072. A step of 0 marks a fixed buffer, so running out of room is reported as a full disk. The
// check before each addition keeps the size within 0x7FFFFFFF.
void CMemFile::grow_file(DWORD new_length) {
  if (new_length <= m_nBufferSize) return;
  if (m_nGrowBytes == 0) AfxThrowFileException(CFileException::diskFull, DOSERR_DISK_FULL);
  DWORD size = m_nBufferSize;
  while (size < new_length) {
    if (size > 0x7FFFFFFF - m_nGrowBytes) AfxThrowMemoryException();
    size += m_nGrowBytes;
  }
  // realloc also serves a null buffer, as on the first write. m_lpBuffer changes only on success,
  // so a failed growth leaves the old contents usable. The added part is zeroed.
  BYTE* grown = static_cast<BYTE*>(realloc(m_lpBuffer, size));
  if (!grown) AfxThrowMemoryException();
  memset(grown + m_nBufferSize, 0, size - m_nBufferSize);
  m_lpBuffer = grown;
  m_nBufferSize = size;
}

// An unknown origin yields base -1 and is refused together with positions before the start. Going
// past the end is allowed and does not change the size: Read returns 0 there, and the next Write
// extends the file.
LONG CMemFile::Seek(LONG offset, UINT from) {
  LONG base = from == begin ? 0 : from == current ? static_cast<LONG>(m_nPosition) : from == end ? static_cast<LONG>(m_nFileSize) : -1;
  if (base < 0 || base + offset < 0) AfxThrowFileException(CFileException::badSeek);
  m_nPosition = static_cast<DWORD>(base + offset);
  return static_cast<LONG>(m_nPosition);
}

// Shrinking pulls the position back to the new end, so 80 becomes 50 when the length is set to 50.
// The buffer keeps its size.
void CMemFile::SetLength(DWORD new_length) {
  if (new_length > m_nBufferSize) grow_file(new_length);
  if (new_length < m_nPosition) m_nPosition = new_length;
  m_nFileSize = new_length;
}

UINT CMemFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  if (!buffer) AfxThrowFileException(CFileException::generic);
  if (m_nPosition >= m_nFileSize) return 0;
  // Limits the read to what is left: at position 90 of 100, a request for 20 gives 10.
  UINT n = static_cast<UINT>(std::min<DWORD>(count, m_nFileSize - m_nPosition));
  memcpy(buffer, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return n;
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  if (!buffer) AfxThrowFileException(CFileException::generic);
  // Keeps position plus count from wrapping past 32 bits, which would make end_pos small and skip
  // the growth.
  if (m_nPosition > 0xFFFFFFFFu - count) AfxThrowFileException(CFileException::diskFull);
  DWORD end_pos = m_nPosition + count;
  if (end_pos > m_nBufferSize) grow_file(end_pos);
  memcpy(m_lpBuffer + m_nPosition, buffer, count);
  m_nPosition = end_pos;
  // Overwriting inside the file leaves its size alone; only writing past the end raises it.
  if (m_nPosition > m_nFileSize) m_nFileSize = m_nPosition;
}

void CMemFile::Abort() { Close(); }

void CMemFile::Close() {
  if (m_lpBuffer && m_bAutoDelete) free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
}
