// A file of the run-time library with the retrieval classes' own result codes, and the two
// helpers that turn a file: URL path into a DOS name and a file extension into a content type.
#pragma once

#include <retrieval/qvstring.h>

#include <cstdint>
#include <string>

// Open flags and permission bits of the old run-time library's open call.
enum : uint16_t {
  QV_O_RDONLY = 0x0000,
  QV_O_WRONLY = 0x0001,
  QV_O_RDWR = 0x0002,
  QV_O_APPEND = 0x0008,
  QV_O_CREAT = 0x0100,
  QV_O_TRUNC = 0x0200,
  QV_O_EXCL = 0x0400,
  QV_O_TEXT = 0x4000,
  QV_O_BINARY = 0x8000,
  QV_S_IREAD = 0x0100,
  QV_S_IWRITE = 0x0080,
};

// Result codes: 0 success, 1900 + the run-time error number, 1986 already open.
enum : int {
  QVFILE_OK = 0,
  QVFILE_ERROR_BASE = 1900,
  QVFILE_ALREADY_OPEN = 1986,
};

class QV_EXPORT CQVFile {
 public:
  explicit CQVFile(const char* name);
  CQVFile(const CQVFile&) = delete;
  CQVFile& operator=(const CQVFile&) = delete;
  ~CQVFile();

  // The name is a DOS name, found on the drive mapping.
  int Open(uint16_t flags, uint16_t permission);
  BOOL IsOpen() const { return m_handle != -1; }
  int32_t Read(void* buffer, uint32_t count);
  int32_t Write(const void* buffer, uint32_t count);
  int32_t GetLength() const;
  // TRUE when the read position is at (or past) the end of the file; TRUE when closed.
  BOOL IsAtEnd() const;
  void Close();
  CQVSTRING GetName() const { return m_name; }
  // The error number of the last failed read or write (0 when none).
  int GetLastErrno() const { return m_lastErrno; }
  // Host path the name maps to ("" when it cannot be mapped).
  static std::string HostPath(const char* name);

 private:
  CQVSTRING m_name;
  int m_handle;  // run-time file handle, -1 while closed
  int m_lastErrno = 0;
};

QV_EXPORT CQVSTRING UrlPathToFileName(const char* url_path);
QV_EXPORT int GetTypeFromExtension(const CQVSTRING& path);
