// CObject, run-time classes and their registry, diagnostics, exceptions.
#include <afx.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Implements the root object class, its run-time class records and the framework's exceptions.
// Each AFX_CLASSINIT adds its record to one registry when constructed and removes it when
// destroyed; FromName searches that registry, while IsDerivedFrom follows the base pointers.
// Exceptions are heap objects thrown by pointer, so a handler that ends one must call Delete.
// Their messages come from tables indexed by cause, and file exceptions first translate DOS or
// errno codes into such a cause.
std::vector<CRuntimeClass*>& class_registry() {
  static std::vector<CRuntimeClass*> classes;  // the library's own: it goes when the library is unloaded
  return classes;
}

// Failed assertions are counted and reported but do not stop the program.
int g_assert_failures = 0;

// Returns a copy that the caller frees with delete[]. Null gives an allocated empty string, so the
// exception classes always have a pointer to free; "abc" takes 4 bytes.
char* dup_text(LPCSTR text) {
  size_t n = text ? strlen(text) : 0;
  char* out = new char[n + 1];
  if (n) memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

// Cuts the text to max_error - 1 characters and terminates it. FALSE means there was no room to
// write anything.
BOOL copy_message(LPSTR error, UINT max_error, const char* text) {
  if (!error || max_error == 0) return FALSE;
  lstrcpyn(error, text, static_cast<int>(max_error));
  return TRUE;
}

}  // namespace

namespace qv_afx {
// Every registered run-time class, oldest first.
std::vector<CRuntimeClass*> registered_classes() { return class_registry(); }
}  // namespace qv_afx

// ---- diagnostics ----
void AfxAssertFailedLine(const char* file, int line) {
  ++g_assert_failures;
  char buf[600];
  snprintf(buf, sizeof buf, "Assertion failed: %s, line %d\n", file ? file : "?", line);
  OutputDebugString(buf);
}

int AfxAssertFailureCount() { return g_assert_failures; }

// Output beyond 1023 characters is cut off. A null format prints nothing.
void AfxTrace(const char* format, ...) {
  if (!format) return;
  char buf[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  OutputDebugString(buf);
}

// TRUE means only that the object was not null, since AssertValid returns nothing that could be
// passed on.
BOOL AfxAssertValidObject(const CObject* object, const char* file, int line) {
  if (!object) {
    AfxAssertFailedLine(file, line);
    return FALSE;
  }
  object->AssertValid();
  return TRUE;
}

// ---- CObject ----
CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};
// CObject's record is filled by hand because it has no base; its null base pointer is what ends
// the walk in IsDerivedFrom.
static AFX_CLASSINIT _init_CObject(&CObject::classCObject);

CObject::~CObject() = default;
CRuntimeClass* CObject::GetRuntimeClass() const { return &CObject::classCObject; }
void CObject::Serialize(CArchive&) {}
void CObject::AssertValid() const {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  const CRuntimeClass* mine = GetRuntimeClass();
  return mine && mine->IsDerivedFrom(pClass);
}

// A schema of 0xFFFF marks a class that cannot be serialized, as in CObject's own record.
BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

// ---- CRuntimeClass ----
CObject* CRuntimeClass::CreateObject() {
  if (!m_pfnCreateObject) {
    TRACE("Error: the class %s is not dynamically creatable\n", m_lpszClassName ? m_lpszClassName : "?");
    return nullptr;
  }
  // An exception from the constructor becomes a null result, so callers such as
  // CSplitterWnd::CreateView need to test for null only. A framework exception is released here
  // because it goes no further.
  try {
    return m_pfnCreateObject();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  if (!base) return FALSE;
  // The walk starts at the class itself, so a class counts as derived from itself.
  // CMemoryException asked about CException fails on the first step and matches on the second.
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
    if (c == base) return TRUE;
    // A class seen through two copies of its data (two modules) is the same class by name.
    if (c->m_lpszClassName && base->m_lpszClassName && strcmp(c->m_lpszClassName, base->m_lpszClassName) == 0 &&
        c->m_nObjectSize == base->m_nObjectSize)
      return TRUE;
  }
  return FALSE;
}

// Searches newest first, so when two modules register the same name the one registered last is
// found. The comparison is case-sensitive, and an unknown name gives null.
CRuntimeClass* CRuntimeClass::FromName(LPCSTR class_name) {
  if (!class_name) return nullptr;
  auto& all = class_registry();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->m_lpszClassName && strcmp((*it)->m_lpszClassName, class_name) == 0) return *it;
  return nullptr;
}

// The registry is built inside this constructor at the latest, so it is ready whatever the order
// of static initialization, and it is destroyed after the objects that registered in it.
AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* new_class) : m_class(new_class) {
  if (new_class) class_registry().push_back(new_class);
}

// Takes the record out before its module's data goes away; otherwise FromName would read a
// dangling pointer.
AFX_CLASSINIT::~AFX_CLASSINIT() {
  auto& all = class_registry();
  all.erase(std::remove(all.begin(), all.end(), m_class), all.end());
}

// ---- exceptions ----
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

void CException::Delete() {
  // Objects without the auto-delete flag are left to their owner. With the flag set the object is
  // gone after this call.
  if (m_bAutoDelete) delete this;
}

// The base class has no text of its own. It empties the buffer and returns FALSE, which tells
// AfxNoteEscapedException to use the class name.
BOOL CException::GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context) {
  if (help_context) *help_context = 0;
  if (error && max_error) *error = '\0';
  return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context) {
  if (help_context) *help_context = 0;
  return copy_message(error, max_error, "Out of memory.");
}

BOOL CNotSupportedException::GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context) {
  if (help_context) *help_context = 0;
  return copy_message(error, max_error, "An unsupported operation was attempted.");
}

BOOL CResourceException::GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context) {
  if (help_context) *help_context = 0;
  return copy_message(error, max_error, "A required resource was unavailable.");
}

// The name is copied, so the caller's string may go away while the exception is in flight.
CArchiveException::CArchiveException(int cause, LPCSTR archive_name)
    : m_cause(cause), m_strFileName(dup_text(archive_name)) {}

CArchiveException::~CArchiveException() { delete[] m_strFileName; }

BOOL CArchiveException::GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context) {
  if (help_context) *help_context = 0;
  // The texts must stay in the order of the cause values, because the cause is used as the index.
  static const char* const kText[] = {
      "No error occurred.",
      "An unexpected error occurred while reading or writing %s.",
      "Tried to write to the archive %s, which was opened for loading.",
      "An unexpected end of file was found while reading %s.",
      "Tried to read from the archive %s, which was opened for storing.",
      "%s has an incorrect format.",
      "%s contains an unexpected object.",
      "%s contains an incorrectly formatted object.",
  };
  // A cause outside the table is treated as generic, which keeps the index in bounds.
  int cause = (m_cause >= 0 && m_cause <= badSchema) ? m_cause : generic;
  char buf[512];
  snprintf(buf, sizeof buf, kText[cause], (m_strFileName && *m_strFileName) ? m_strFileName : "an unnamed file");
  return copy_message(error, max_error, buf);
}

// Reports an exception that must go no further and then releases it, so the caller must not use
// the pointer afterwards. A null pointer stands for an exception of a foreign type and leaves the
// default text in place.
void AfxNoteEscapedException(CException* e) {
  char text[256] = "an exception that is not the framework's";
  if (e && !e->GetErrorMessage(text, sizeof text)) lstrcpyn(text, e->GetRuntimeClass()->m_lpszClassName, sizeof text);
  AfxTrace("Warning: an exception was stopped at a library's boundary: %s\n", text);
  if (e) e->Delete();
}

// The link owns the exception it holds and releases it when the scope ends.
AFX_EXCEPTION_LINK::~AFX_EXCEPTION_LINK() {
  if (m_pException) m_pException->Delete();
}

void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowResourceException() { throw new CResourceException; }
void AfxThrowUserException() { throw new CUserException; }
void AfxThrowArchiveException(int cause, LPCSTR archive_name) { throw new CArchiveException(cause, archive_name); }
void AfxThrowFileException(int cause, LONG os_error, LPCSTR file_name) {
  throw new CFileException(cause, os_error, file_name);
}

// ---- CFileException ----
IMPLEMENT_DYNAMIC(CFileException, CException)

CFileException::CFileException(int cause, LONG os_error, LPCSTR file_name)
    : m_cause(cause), m_lOsError(os_error), m_strFileName(dup_text(file_name)) {}

CFileException::~CFileException() { delete[] m_strFileName; }

BOOL CFileException::GetErrorMessage(LPSTR error, UINT max_error, UINT* help_context) {
  if (help_context) *help_context = 0;
  // Indexed by cause like the archive table, so a new cause needs its text at the same position.
  static const char* const kText[] = {
      "No error occurred.",
      "An unknown error occurred while accessing %s.",
      "%s was not found.",
      "%s contains an incorrect path.",
      "%s could not be opened because there are too many open files.",
      "Access to %s was denied.",
      "An incorrect file handle was associated with %s.",
      "%s could not be removed because it is the current directory.",
      "%s could not be created because the directory is full.",
      "Seek failed on %s.",
      "A hardware I/O error was reported while accessing %s.",
      "A sharing violation occurred while accessing %s.",
      "A locking violation occurred while accessing %s.",
      "Disk full while accessing %s.",
      "An attempt was made to access %s past its end.",
  };
  // Unknown causes, negative ones included, use the generic text.
  int cause = (m_cause >= 0 && m_cause <= endOfFile) ? m_cause : generic;
  char buf[512];
  snprintf(buf, sizeof buf, kText[cause], (m_strFileName && *m_strFileName) ? m_strFileName : "an unnamed file");
  return copy_message(error, max_error, buf);
}

// Several DOS codes share one cause: a write-protected disk and an existing file both become
// accessDenied. ThrowOsError keeps the exact code in m_lOsError for callers that must tell them
// apart.
int CFileException::OsErrorToException(LONG os_error) {
  switch (os_error) {
    case 0: return none;
    case DOSERR_FILE_NOT_FOUND: return fileNotFound;
    case DOSERR_PATH_NOT_FOUND: return badPath;
    case DOSERR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case DOSERR_ACCESS_DENIED: return accessDenied;
    case DOSERR_INVALID_HANDLE: return invalidFile;
    case DOSERR_CURRENT_DIRECTORY: return removeCurrentDir;
    case DOSERR_NO_MORE_FILES: return directoryFull;
    case 25: return badSeek;  // seek error
    case 29:                  // write fault
    case 30:                  // read fault
    case 31: return hardIO;   // general failure
    case DOSERR_SHARING_VIOLATION: return sharingViolation;
    case DOSERR_LOCK_VIOLATION: return lockViolation;
    case DOSERR_INVALID_DRIVE: return badPath;
    case DOSERR_WRITE_PROTECT: return accessDenied;
    case DOSERR_FILE_EXISTS: return accessDenied;
    case DOSERR_DISK_FULL: return diskFull;
    default: return generic;
  }
}

// The errno counterpart of OsErrorToException. EEXIST and EISDIR count as accessDenied, ESPIPE and
// EINVAL as badSeek, and a code not listed becomes generic.
int CFileException::ErrnoToException(int err) {
  switch (err) {
    case 0: return none;
    case EPERM:
    case EACCES:
    case EROFS:
    case EEXIST:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case ENOSPC: return diskFull;
    case EIO: return hardIO;
    case EINVAL:
    case ESPIPE: return badSeek;
    case EDEADLK: return lockViolation;
    default: return generic;
  }
}

void CFileException::ThrowOsError(LONG os_error, LPCSTR file_name) {
  AfxThrowFileException(OsErrorToException(os_error), os_error, file_name);
}

// The errno value goes into the same m_lOsError field that ThrowOsError fills with a DOS code, so
// the number alone does not tell which kind it is.
void CFileException::ThrowErrno(int err, LPCSTR file_name) {
  AfxThrowFileException(ErrnoToException(err), err, file_name);
}
