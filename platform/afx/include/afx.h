// The application framework's core: objects and run-time classes, exceptions, diagnostics,
// CString, CTime/CTimeSpan, files (CFile, CStdioFile, CMemFile) and archives.
//
// One framework (libafx.so) serves every library and program of the desktop. State that the
// old framework kept per module (the application object, the resource handle) lives in a
// small per-module record that each module gets from this header (see AFX_MODULE_SLOT).
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <new>

class CObject;
class CArchive;
class CString;
class CWinApp;
class CFile;

// ======================================================================================
// Positions, diagnostics
// ======================================================================================
struct __POSITION {};
typedef __POSITION* POSITION;
#define BEFORE_START_POSITION ((POSITION)(intptr_t)-1)

#define AFX_DATA
// Inline code that reads the per-module record must bind to the caller's own copy, never to
// another module's: members that do are marked hidden explicitly.
#define QV_AFX_LOCAL __attribute__((visibility("hidden")))
#define AFX_API_EXPORT QV_EXPORT
#define AFXAPI
#define AFX_CDECL
#define AFX_MSG_CALL
#define AFX_STATIC static
#define AFX_INLINE inline

// Assertion failures and TRACE output go to the debugger output (OutputDebugString); a failed
// assertion does not stop the program, so a library keeps running as its release build did.
QV_EXPORT void AfxAssertFailedLine(const char* file, int line);
QV_EXPORT void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
QV_EXPORT BOOL AfxAssertValidObject(const CObject* object, const char* file, int line);
QV_EXPORT int AfxAssertFailureCount();  // failures since the process started

#define ASSERT(f) ((f) ? (void)0 : AfxAssertFailedLine(__FILE__, __LINE__))
#define VERIFY(f) ASSERT(f)
#define ASSERT_VALID(p) ((void)AfxAssertValidObject((const CObject*)(p), __FILE__, __LINE__))
#define ASSERT_KINDOF(class_name, object) ASSERT((object)->IsKindOf(RUNTIME_CLASS(class_name)))
#define TRACE AfxTrace
#define TRACE0(s) AfxTrace("%s", s)
#define TRACE1(s, a) AfxTrace(s, a)
#define TRACE2(s, a, b) AfxTrace(s, a, b)
#define TRACE3(s, a, b, c) AfxTrace(s, a, b, c)
#define DEBUG_NEW new
#define THIS_FILE __FILE__
#define UNUSED(x) ((void)(x))
#define UNUSED_ALWAYS(x) ((void)(x))

// ======================================================================================
// Run-time classes
// ======================================================================================
struct QV_EXPORT CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;                   // 0xFFFF: not serialisable
  CObject* (*m_pfnCreateObject)();  // null: not dynamically creatable
  CRuntimeClass* m_pBaseClass;
  CRuntimeClass* m_pNextClass;      // kept by the class registry

  // A new object of the class, or null when the class is not creatable or memory ran out.
  CObject* CreateObject();
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  BOOL ConstructObject(void*) { return FALSE; }  // objects are made by their own module only
  // Archive forms: the schema number and the name, as the framework stored them.
  void Store(CArchive& ar) const;
  static CRuntimeClass* Load(CArchive& ar, UINT* schema);
  // A registered class by name (classes register themselves as their module loads), or null.
  static CRuntimeClass* FromName(LPCSTR class_name);
};

// Registers a class for FromName and for archives, and forgets it when its module unloads.
struct QV_EXPORT AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* new_class);
  ~AFX_CLASSINIT();
  CRuntimeClass* m_class;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name) \
 public:                            \
  static CRuntimeClass class##class_name; \
  virtual CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& operator>>(CArchive& ar, class_name*& object);

#define QV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                     \
  CRuntimeClass class_name::class##class_name = {#class_name, (int)sizeof(class_name), schema,     \
                                                  create, RUNTIME_CLASS(base_class_name), nullptr}; \
  static AFX_CLASSINIT _init_##class_name(&class_name::class##class_name);                          \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  QV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                  \
  CObject* class_name::CreateObject() { return new (std::nothrow) class_name; } \
  QV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                          \
  CObject* class_name::CreateObject() { return new (std::nothrow) class_name; }         \
  QV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
  [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& object) {           \
    object = (class_name*)ar.ReadObject(RUNTIME_CLASS(class_name));                    \
    return ar;                                                                         \
  }

// ======================================================================================
// CObject
// ======================================================================================
class QV_EXPORT CObject {
 public:
  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject();
  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const;

  static CRuntimeClass classCObject;

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// ======================================================================================
// Exceptions
// ======================================================================================
class QV_EXPORT CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL auto_delete = TRUE) : m_bAutoDelete(auto_delete) {}
  // Frees a heap exception (the END_CATCH of a handler does this for the caught one).
  void Delete();
  // A readable text of the error; FALSE when the exception has none.
  virtual BOOL GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context = nullptr);
  virtual int ReportError(UINT type = MB_OK, UINT message_id = 0);
  BOOL m_bAutoDelete;
};

class QV_EXPORT CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  CMemoryException() = default;
  BOOL GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context = nullptr) override;
};

class QV_EXPORT CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  CNotSupportedException() = default;
  BOOL GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context = nullptr) override;
};

class QV_EXPORT CResourceException : public CException {
  DECLARE_DYNAMIC(CResourceException)
 public:
  CResourceException() = default;
  BOOL GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context = nullptr) override;
};

// A user-visible failure that was already reported: handlers stop the operation silently.
class QV_EXPORT CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
 public:
  CUserException() = default;
};

class QV_EXPORT CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)
 public:
  enum { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(int cause = CArchiveException::none, LPCSTR archive_name = nullptr);
  ~CArchiveException() override;
  BOOL GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context = nullptr) override;
  int m_cause;
  char* m_strFileName;  // the archive's file name ("" when unknown)
};

// Exceptions of the throw helpers below; THROW takes a pointer made with new.
[[noreturn]] QV_EXPORT void AfxThrowMemoryException();
[[noreturn]] QV_EXPORT void AfxThrowNotSupportedException();
[[noreturn]] QV_EXPORT void AfxThrowResourceException();
[[noreturn]] QV_EXPORT void AfxThrowUserException();
[[noreturn]] QV_EXPORT void AfxThrowArchiveException(int cause, LPCSTR archive_name = nullptr);
[[noreturn]] QV_EXPORT void AfxThrowFileException(int cause, LONG os_error = -1, LPCSTR file_name = nullptr);

// The handler frame of TRY: deletes the exception a CATCH took unless it was thrown on.
struct QV_EXPORT AFX_EXCEPTION_LINK {
  AFX_EXCEPTION_LINK() = default;
  ~AFX_EXCEPTION_LINK();
  CException* m_pException = nullptr;
};

#define TRY \
  {         \
    AFX_EXCEPTION_LINK _afxExceptionLink; \
    try {
#define CATCH(class_name, e)        \
  }                                 \
  catch (class_name * e) {          \
    _afxExceptionLink.m_pException = e;
#define AND_CATCH(class_name, e)    \
  }                                 \
  catch (class_name * e) {          \
    _afxExceptionLink.m_pException = e;
#define END_CATCH \
  }               \
  }
#define CATCH_ALL(e) CATCH(CException, e)
#define AND_CATCH_ALL(e) AND_CATCH(CException, e)
#define END_CATCH_ALL END_CATCH
#define THROW(e) throw e
#define THROW_LAST()                        \
  do {                                      \
    _afxExceptionLink.m_pException = nullptr; \
    throw;                                  \
  } while (0)

// For the body of an exported function: runs body and turns any exception that would leave
// it into the given failure result (a framework exception is freed and traced).
QV_EXPORT void AfxNoteEscapedException(CException* e);
template <class R, class F>
R AfxCallNoThrow(R failure, F&& body) {
  try {
    return body();
  } catch (CException* e) {
    AfxNoteEscapedException(e);
  } catch (...) {
    AfxNoteEscapedException(nullptr);
  }
  return failure;
}

// ======================================================================================
// CString: reference-counted, copied on write
// ======================================================================================
struct CStringData {
  long nRefs;  // -1 for the shared empty string; 0 while a buffer is locked
  int nDataLength;
  int nAllocLength;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

class QV_EXPORT CString {
 public:
  CString();
  CString(const CString& other);
  CString(char ch, int repeat = 1);
  QV_AFX_LOCAL CString(LPCSTR text);  // a MAKEINTRESOURCE id loads that string resource
  CString(LPCSTR text, int length);
  CString(const unsigned char* text);
  ~CString();

  int GetLength() const { return data_header()->nDataLength; }
  BOOL IsEmpty() const { return GetLength() == 0; }
  void Empty();
  // Index checks: GetAt of a bad index gives '\0'; SetAt of a bad index does nothing.
  char GetAt(int index) const;
  char operator[](int index) const { return GetAt(index); }
  void SetAt(int index, char ch);
  operator LPCSTR() const { return m_pchData; }

  const CString& operator=(const CString& other);
  const CString& operator=(char ch);
  const CString& operator=(LPCSTR text);
  const CString& operator=(const unsigned char* text) { return *this = reinterpret_cast<LPCSTR>(text); }
  const CString& operator+=(const CString& other);
  const CString& operator+=(char ch);
  const CString& operator+=(LPCSTR text);

  friend QV_EXPORT CString operator+(const CString& a, const CString& b);
  friend QV_EXPORT CString operator+(const CString& a, char b);
  friend QV_EXPORT CString operator+(char a, const CString& b);
  friend QV_EXPORT CString operator+(const CString& a, LPCSTR b);
  friend QV_EXPORT CString operator+(LPCSTR a, const CString& b);

  // Comparisons: Compare is case-sensitive (lstrcmp), CompareNoCase and Collate use the ANSI
  // rules of the text routines.
  int Compare(LPCSTR text) const;
  int CompareNoCase(LPCSTR text) const;
  int Collate(LPCSTR text) const;

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(LPCSTR char_set) const;
  CString SpanExcluding(LPCSTR char_set) const;

  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  void TrimLeft();
  void TrimRight();

  // Index of the first match, -1 when none.
  int Find(char ch) const;
  int Find(LPCSTR sub) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCSTR char_set) const;

  // printf-style formatting (%s takes a char pointer: pass (LPCSTR)str for a CString).
  void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(LPCSTR format, va_list args);

  // A string resource: searched in the resource handle, then the extension libraries.
  QV_AFX_LOCAL BOOL LoadString(UINT id);
  BOOL LoadStringIn(HINSTANCE first, UINT id);
  void AnsiToOem();
  void OemToAnsi();

  // Raw access: GetBuffer gives a private writable buffer of at least min_length characters;
  // ReleaseBuffer(-1) takes the length up to the first NUL.
  LPSTR GetBuffer(int min_length);
  void ReleaseBuffer(int new_length = -1);
  LPSTR GetBufferSetLength(int new_length);
  void FreeExtra();
  LPSTR LockBuffer();
  void UnlockBuffer();
  int GetAllocLength() const { return data_header()->nAllocLength; }

 protected:
  LPSTR m_pchData;
  CStringData* data_header() const { return reinterpret_cast<CStringData*>(m_pchData) - 1; }
  void init();
  void alloc_buffer(int length);
  void release();
  void assign_copy(int length, const char* src);
  void concat_in_place(int length, const char* src);
  void copy_before_write();
  void alloc_before_write(int length);
  void alloc_copy(CString& dest, int copy_length, int copy_index, int extra) const;
};

inline bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
inline bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
inline bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return a.Compare(b) != 0; }
inline bool operator!=(const CString& a, LPCSTR b) { return a.Compare(b) != 0; }
inline bool operator!=(LPCSTR a, const CString& b) { return b.Compare(a) != 0; }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator<(const CString& a, LPCSTR b) { return a.Compare(b) < 0; }
inline bool operator<(LPCSTR a, const CString& b) { return b.Compare(a) > 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator>(const CString& a, LPCSTR b) { return a.Compare(b) > 0; }
inline bool operator>(LPCSTR a, const CString& b) { return b.Compare(a) < 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator<=(const CString& a, LPCSTR b) { return a.Compare(b) <= 0; }
inline bool operator<=(LPCSTR a, const CString& b) { return b.Compare(a) >= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
inline bool operator>=(const CString& a, LPCSTR b) { return a.Compare(b) >= 0; }
inline bool operator>=(LPCSTR a, const CString& b) { return b.Compare(a) <= 0; }

// ======================================================================================
// CTime, CTimeSpan (seconds, local time)
// ======================================================================================
class QV_EXPORT CTimeSpan {
 public:
  CTimeSpan() : m_timeSpan(0) {}
  CTimeSpan(time_t span) : m_timeSpan(span) {}
  CTimeSpan(LONG days, int hours, int minutes, int seconds)
      : m_timeSpan(seconds + 60 * (minutes + 60 * (hours + 24 * (time_t)days))) {}
  LONG GetDays() const { return (LONG)(m_timeSpan / (24 * 3600)); }
  LONG GetTotalHours() const { return (LONG)(m_timeSpan / 3600); }
  int GetHours() const { return (int)(GetTotalHours() - GetDays() * 24); }
  LONG GetTotalMinutes() const { return (LONG)(m_timeSpan / 60); }
  int GetMinutes() const { return (int)(GetTotalMinutes() - GetTotalHours() * 60); }
  LONG GetTotalSeconds() const { return (LONG)m_timeSpan; }
  int GetSeconds() const { return (int)(GetTotalSeconds() - GetTotalMinutes() * 60); }
  CTimeSpan operator-(CTimeSpan o) const { return CTimeSpan(m_timeSpan - o.m_timeSpan); }
  CTimeSpan operator+(CTimeSpan o) const { return CTimeSpan(m_timeSpan + o.m_timeSpan); }
  const CTimeSpan& operator+=(CTimeSpan o) { m_timeSpan += o.m_timeSpan; return *this; }
  const CTimeSpan& operator-=(CTimeSpan o) { m_timeSpan -= o.m_timeSpan; return *this; }
  bool operator==(CTimeSpan o) const { return m_timeSpan == o.m_timeSpan; }
  bool operator!=(CTimeSpan o) const { return m_timeSpan != o.m_timeSpan; }
  bool operator<(CTimeSpan o) const { return m_timeSpan < o.m_timeSpan; }
  bool operator>(CTimeSpan o) const { return m_timeSpan > o.m_timeSpan; }
  bool operator<=(CTimeSpan o) const { return m_timeSpan <= o.m_timeSpan; }
  bool operator>=(CTimeSpan o) const { return m_timeSpan >= o.m_timeSpan; }
  // %D days, %H hours, %M minutes, %S seconds (two digits), %% a percent sign.
  CString Format(LPCSTR format) const;

 private:
  time_t m_timeSpan;
};

class QV_EXPORT CTime {
 public:
  static CTime GetCurrentTime();
  CTime() : m_time(0) {}
  CTime(time_t t) : m_time(t) {}
  // Local time; dst -1 lets the C library decide. A date that cannot be made gives time 0.
  CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
  CTime(WORD dos_date, WORD dos_time);
  struct tm* GetGmtTm(struct tm* out) const;
  struct tm* GetLocalTm(struct tm* out) const;
  time_t GetTime() const { return m_time; }
  int GetYear() const;
  int GetMonth() const;      // 1-12
  int GetDay() const;        // 1-31
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday
  CTimeSpan operator-(CTime o) const { return CTimeSpan(m_time - o.m_time); }
  CTime operator-(CTimeSpan s) const { return CTime(m_time - s.GetTotalSeconds()); }
  CTime operator+(CTimeSpan s) const { return CTime(m_time + s.GetTotalSeconds()); }
  const CTime& operator+=(CTimeSpan s) { m_time += s.GetTotalSeconds(); return *this; }
  const CTime& operator-=(CTimeSpan s) { m_time -= s.GetTotalSeconds(); return *this; }
  bool operator==(CTime o) const { return m_time == o.m_time; }
  bool operator!=(CTime o) const { return m_time != o.m_time; }
  bool operator<(CTime o) const { return m_time < o.m_time; }
  bool operator>(CTime o) const { return m_time > o.m_time; }
  bool operator<=(CTime o) const { return m_time <= o.m_time; }
  bool operator>=(CTime o) const { return m_time >= o.m_time; }
  // strftime formats, local time and UTC.
  CString Format(LPCSTR format) const;
  CString FormatGmt(LPCSTR format) const;

 private:
  time_t m_time;
};

// ======================================================================================
// Files
// ======================================================================================
struct CFileStatus {
  CTime m_ctime;
  CTime m_mtime;
  CTime m_atime;
  LONG m_size;
  BYTE m_attribute;  // CFile::Attribute bits
  BYTE _m_padding;
  char m_szFullName[_MAX_PATH];  // the full DOS name
};

class QV_EXPORT CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum {
    none,
    generic,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };
  explicit CFileException(int cause = CFileException::none, LONG os_error = -1, LPCSTR file_name = nullptr);
  ~CFileException() override;
  BOOL GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context = nullptr) override;
  // The cause for a DOS error code and for a C library errno value.
  static int OsErrorToException(LONG os_error);
  static int ErrnoToException(int err);
  [[noreturn]] static void ThrowOsError(LONG os_error, LPCSTR file_name = nullptr);
  [[noreturn]] static void ThrowErrno(int err, LPCSTR file_name = nullptr);
  int m_cause;
  LONG m_lOsError;
  char* m_strFileName;
};

class QV_EXPORT CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = (int)0x8000
  };
  enum Attribute { normal = 0x00, readOnly = 0x01, hidden = 0x02, system = 0x04, volume = 0x08, directory = 0x10, archive = 0x20 };
  enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
  enum { hFileNull = -1 };

  CFile();
  explicit CFile(int hFile);
  // Opens or throws CFileException.
  CFile(LPCSTR file_name, UINT open_flags);
  ~CFile() override;

  // FALSE on failure, with the cause in *error when given.
  virtual BOOL Open(LPCSTR file_name, UINT open_flags, CFileException* error = nullptr);
  virtual CFile* Duplicate() const;
  virtual LONG Seek(LONG offset, UINT from);
  DWORD SeekToEnd();
  void SeekToBegin();
  virtual DWORD GetPosition() const;
  virtual void SetLength(DWORD new_length);
  virtual DWORD GetLength() const;
  virtual UINT Read(void* buffer, UINT count);  // bytes read; 0 at the end
  virtual void Write(const void* buffer, UINT count);
  DWORD ReadHuge(void* buffer, DWORD count) { return Read(buffer, (UINT)count); }
  void WriteHuge(const void* buffer, DWORD count) { Write(buffer, (UINT)count); }
  virtual void LockRange(DWORD position, DWORD count);
  virtual void UnlockRange(DWORD position, DWORD count);
  virtual void Abort();  // closes without throwing
  virtual void Flush();
  virtual void Close();
  BOOL GetStatus(CFileStatus& status) const;
  static BOOL GetStatus(LPCSTR file_name, CFileStatus& status);
  static void SetStatus(LPCSTR file_name, const CFileStatus& status);
  static void Rename(LPCSTR old_name, LPCSTR new_name);
  static void Remove(LPCSTR file_name);
  virtual CString GetFileName() const;
  virtual CString GetFilePath() const;

  UINT m_hFile;  // the HFILE (hFileNull when closed)

 protected:
  BOOL m_bCloseOnDelete;
  char* m_strFileName;  // full DOS name ("" when unknown)
  void set_file_name(LPCSTR name);
};

// Text-mode files as the old run time had them: CR LF reads as LF (and a Ctrl-Z ends the
// text), LF writes as CR LF; typeBinary keeps the bytes unchanged.
class QV_EXPORT CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)
 public:
  CStdioFile();
  CStdioFile(LPCSTR file_name, UINT open_flags);
  ~CStdioFile() override;
  BOOL Open(LPCSTR file_name, UINT open_flags, CFileException* error = nullptr) override;
  // One line with its '\n' (at most max-1 characters), NULL at the end of the file.
  virtual LPSTR ReadString(LPSTR buffer, UINT max);
  // One line without its end; FALSE at the end of the file.
  virtual BOOL ReadString(CString& line);
  virtual void WriteString(LPCSTR text);
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  LONG Seek(LONG offset, UINT from) override;
  DWORD GetPosition() const override;
  void Flush() override;
  void Close() override;
  void Abort() override;
  DWORD GetLength() const override;
  void SetLength(DWORD new_length) override;

  BOOL m_bText;

 protected:
  int read_char();     // the next raw byte, -1 at the end
  void drop_buffer();  // gives back read-ahead bytes so the handle's position is true
  unsigned char m_buf[512];
  UINT m_bufPos;
  UINT m_bufLen;
  BOOL m_bEof;
};

class QV_EXPORT CMemFile : public CFile {
  DECLARE_DYNAMIC(CMemFile)
 public:
  explicit CMemFile(UINT grow_bytes = 1024);
  CMemFile(BYTE* buffer, UINT size, UINT grow_bytes = 0);  // a caller's buffer (grow 0: fixed)
  ~CMemFile() override;
  void Attach(BYTE* buffer, UINT size, UINT grow_bytes = 0);
  BYTE* Detach();  // the buffer, now owned by the caller (free with free())
  BOOL Open(LPCSTR, UINT, CFileException* = nullptr) override { return FALSE; }
  CFile* Duplicate() const override;
  LONG Seek(LONG offset, UINT from) override;
  DWORD GetPosition() const override { return m_nPosition; }
  void SetLength(DWORD new_length) override;
  DWORD GetLength() const override { return m_nFileSize; }
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  void LockRange(DWORD, DWORD) override { AfxThrowNotSupportedException(); }
  void UnlockRange(DWORD, DWORD) override { AfxThrowNotSupportedException(); }
  void Abort() override;
  void Flush() override {}
  void Close() override;

 protected:
  void grow_file(DWORD new_length);
  UINT m_nGrowBytes;
  DWORD m_nPosition;
  DWORD m_nBufferSize;
  DWORD m_nFileSize;
  BYTE* m_lpBuffer;
  BOOL m_bAutoDelete;
};

// ======================================================================================
// CArchive: the framework's binary serialisation (little-endian)
// ======================================================================================
class QV_EXPORT CArchive {
 public:
  enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };
  CArchive(CFile* file, UINT mode, int buffer_size = 512, void* buffer = nullptr);
  ~CArchive();
  BOOL IsLoading() const { return (m_nMode & load) != 0; }
  BOOL IsStoring() const { return (m_nMode & load) == 0; }
  CFile* GetFile() const { return m_pFile; }
  UINT Read(void* buffer, UINT count);
  void Write(const void* buffer, UINT count);
  void Flush();
  void Close();
  void Abort();

  CArchive& operator<<(BYTE v);
  CArchive& operator<<(WORD v);
  CArchive& operator<<(LONG v);
  CArchive& operator<<(DWORD v);
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const CString& s);
  CArchive& operator<<(const CObject* object) { WriteObject(object); return *this; }
  CArchive& operator>>(BYTE& v);
  CArchive& operator>>(WORD& v);
  CArchive& operator>>(LONG& v);
  CArchive& operator>>(DWORD& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(CString& s);
  CArchive& operator>>(CObject*& object) { object = ReadObject(nullptr); return *this; }

  // Objects by class tag: a new class (0xFFFF, schema, name), a known class (0x8000 | index),
  // an object seen before (its index), null (0). A class that is not the required one (or
  // derived from it) throws CArchiveException::badClass.
  CObject* ReadObject(const CRuntimeClass* required);
  void WriteObject(const CObject* object);
  UINT GetObjectSchema() { UINT s = m_nObjectSchema; m_nObjectSchema = (UINT)-1; return s; }

 protected:
  void fill(UINT needed);
  UINT m_nMode;
  CFile* m_pFile;
  unsigned char* m_buf;
  UINT m_bufSize;
  UINT m_cur;
  UINT m_max;
  BOOL m_bOwnBuffer;
  UINT m_nObjectSchema;
  void* m_maps;  // the object and class tables of this archive
};

// ======================================================================================
// Per-module framework state
// ======================================================================================
// Each module (library or program) that includes this header has its own record: the
// application object it made (if any) and its resource handle. Inline code reads the
// record of the module it is compiled into, so AfxGetApp in a library with its own
// application object gives that object, and in an extension library the host's.
struct AFX_MODULE_SLOT {
  CWinApp* app = nullptr;
  HINSTANCE instance = nullptr;
  HINSTANCE resource = nullptr;
  BOOL started = FALSE;
};
inline AFX_MODULE_SLOT qv_afx_module_slot __attribute__((visibility("hidden")));

// The framework's process-wide fall-backs: the running task's application object (the
// program's, or the last one started), and its resource handle.
QV_EXPORT CWinApp* AfxGetTaskApp();
QV_EXPORT HINSTANCE AfxGetTaskResourceHandle();

QV_AFX_LOCAL inline CWinApp* AfxGetApp() { return qv_afx_module_slot.app ? qv_afx_module_slot.app : AfxGetTaskApp(); }
QV_AFX_LOCAL inline HINSTANCE AfxGetInstanceHandle() {
  if (qv_afx_module_slot.instance) return qv_afx_module_slot.instance;
  return AfxGetTaskResourceHandle();
}
QV_AFX_LOCAL inline HINSTANCE AfxGetResourceHandle() {
  if (qv_afx_module_slot.resource) return qv_afx_module_slot.resource;
  if (qv_afx_module_slot.instance) return qv_afx_module_slot.instance;
  return AfxGetTaskResourceHandle();
}
QV_AFX_LOCAL inline void AfxSetResourceHandle(HINSTANCE resource) { qv_afx_module_slot.resource = resource; }
// The module holding a resource: the given module first, then every extension library
// (CDynLinkLibrary) of the desktop, newest first; the given module when none has it.
QV_EXPORT HINSTANCE AfxFindResourceHandleIn(HINSTANCE first, LPCSTR name, LPCSTR type);
QV_AFX_LOCAL inline HINSTANCE AfxFindResourceHandle(LPCSTR name, LPCSTR type) {
  return AfxFindResourceHandleIn(AfxGetResourceHandle(), name, type);
}
// A string resource through the same search: the characters copied (0 when missing).
QV_EXPORT int AfxLoadStringIn(HINSTANCE first, UINT id, LPSTR buffer, UINT size);
QV_AFX_LOCAL inline int AfxLoadString(UINT id, LPSTR buffer, UINT size = 256) {
  return AfxLoadStringIn(AfxGetResourceHandle(), id, buffer, size);
}

inline CString::CString(LPCSTR text) {
  init();
  if (text && IS_INTRESOURCE(text)) {
    LoadString(LOWORD(reinterpret_cast<uintptr_t>(text)));
  } else {
    *this = text;
  }
}
inline BOOL CString::LoadString(UINT id) { return LoadStringIn(AfxGetResourceHandle(), id); }
