// CArchive: buffered little-endian serialisation with the framework's object tags.
#include <afx.h>
#include <afxcoll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// A tag word is either null, new class, a class index with the high bit set, or a plain object
// index. With these values 0x8003 names the class at index 3, while 0x0003 names the object at
// index 3.
constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
// Stopping at 0x7FFE matters because 0x8000 | 0x7FFF would be 0xFFFF, which already means a new
// class.
constexpr WORD kMaxIndex = 0x7FFE;

// Classes and objects share one numbering, so loading must append entries in exactly the order in
// which storing numbered them. The first object written gives its class index 1 and itself index
// 2; a second object of that class gets 3.
struct ArchiveMaps {
  // Loading: index -> object or class; storing: object or class -> index. Index 0 is null.
  std::vector<void*> loaded{nullptr};
  std::vector<bool> loaded_is_class{false};
  // Keys are addresses, so a stored object must stay alive while the archive is in use. Another
  // object created at a freed address would be written as a reference to the old one.
  std::map<const void*, WORD> stored;
  WORD next = 1;
};

// Creates the maps on first use, so an archive that handles only plain values never allocates
// them. Abort deletes them.
ArchiveMaps& maps_of(void*& slot) {
  if (!slot) slot = new ArchiveMaps;
  return *static_cast<ArchiveMaps*>(slot);
}

LPCSTR file_name_of(CFile* f) { return f ? static_cast<LPCSTR>(f->GetFilePath()) : ""; }

}  // namespace

CArchive::CArchive(CFile* file, UINT mode, int buffer_size, void* buffer)
    : m_nMode(mode), m_pFile(file), m_buf(nullptr), m_bufSize(0), m_cur(0), m_max(0), m_bOwnBuffer(FALSE),
      m_nObjectSchema((UINT)-1), m_maps(nullptr) {
  if (buffer_size < 128) buffer_size = 128;
  m_bufSize = static_cast<UINT>(buffer_size);
  if (buffer) {
    m_buf = static_cast<unsigned char*>(buffer);
  } else {
    m_buf = static_cast<unsigned char*>(malloc(m_bufSize));
    if (!m_buf) AfxThrowMemoryException();
    // Only a buffer allocated here is freed by Abort; one passed in stays the caller's.
    m_bOwnBuffer = TRUE;
  }
}

// A failed last write is swallowed here, because an exception must not leave a destructor. Callers
// that need to learn of it must call Close themselves. With bNoFlushOnDelete the pending bytes are
// dropped.
CArchive::~CArchive() {
  if (m_pFile && !(m_nMode & bNoFlushOnDelete)) {
    try {
      Close();
    } catch (CException* e) {
      e->Delete();
    }
  }
  Abort();
}

// Drops buffered bytes without writing them. Each pointer is cleared after release, so the
// destructor can run this again after an explicit call. The CFile is only let go, neither closed
// nor deleted.
void CArchive::Abort() {
  if (m_bOwnBuffer) free(m_buf);
  m_buf = nullptr;
  m_bOwnBuffer = FALSE;
  delete static_cast<ArchiveMaps*>(m_maps);
  m_maps = nullptr;
  m_pFile = nullptr;
}

void CArchive::Flush() {
  if (!m_pFile || !m_buf) return;
  if (IsStoring()) {
    if (m_cur) m_pFile->Write(m_buf, m_cur);
    m_cur = 0;
    m_pFile->Flush();
  } else {
    // Give back what was read ahead so the file position is where the archive stands.
    if (m_max > m_cur) m_pFile->Seek(-static_cast<LONG>(m_max - m_cur), CFile::current);
    // Equal positions make the next Read refill from the file. With m_max 512 and m_cur 100, the
    // seek above went back 412 bytes.
    m_cur = m_max = 0;
  }
}

// Unlike Flush, this neither flushes the file nor gives back read-ahead. If Write throws, m_cur
// and m_pFile keep their values, so the destructor's Close tries the same bytes again.
void CArchive::Close() {
  if (m_pFile && m_buf && IsStoring() && m_cur) {
    m_pFile->Write(m_buf, m_cur);
    m_cur = 0;
  }
  m_pFile = nullptr;
}

// May stop short of the needed count at the end of the file, so callers have to look at m_max
// afterwards.
void CArchive::fill(UINT needed) {
  // Moves the unread rest to the front and reads more behind it.
  UINT rest = m_max - m_cur;
  if (rest) memmove(m_buf, m_buf + m_cur, rest);
  m_cur = 0;
  m_max = rest;
  while (m_max < needed) {
    UINT got = m_pFile->Read(m_buf + m_max, m_bufSize - m_max);
    if (got == 0) break;
    m_max += got;
  }
}

// The end of the file gives a short count, not an exception; callers such as get_le compare the
// count and throw.
UINT CArchive::Read(void* buffer, UINT count) {
  if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly, file_name_of(m_pFile));
  if (!m_pFile) AfxThrowArchiveException(CArchiveException::generic);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  UINT done = 0;
  while (done < count) {
    if (m_cur >= m_max) {
      fill(1);
      if (m_max == 0) break;
    }
    UINT n = std::min(count - done, m_max - m_cur);
    memcpy(out + done, m_buf + m_cur, n);
    m_cur += n;
    done += n;
  }
  return done;
}

void CArchive::Write(const void* buffer, UINT count) {
  if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly, file_name_of(m_pFile));
  if (!m_pFile) AfxThrowArchiveException(CArchiveException::generic);
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  while (count) {
    // A full buffer goes out only when another byte arrives, so data that just fills it waits for
    // the next Write, Flush or Close.
    if (m_cur == m_bufSize) {
      m_pFile->Write(m_buf, m_cur);
      m_cur = 0;
    }
    UINT n = std::min(count, m_bufSize - m_cur);
    memcpy(m_buf + m_cur, in, n);
    m_cur += n;
    in += n;
    count -= n;
  }
}

// Shifting instead of copying memory fixes the byte order whatever the host uses: 0x1234 in two
// bytes becomes 34 12. At most 8 bytes fit.
template <class T>
static void put_le(CArchive& ar, T v, int bytes) {
  unsigned char b[8];
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  ar.Write(b, static_cast<UINT>(bytes));
}

static uint64_t get_le(CArchive& ar, int bytes) {
  unsigned char b[8];
  if (ar.Read(b, static_cast<UINT>(bytes)) != static_cast<UINT>(bytes))
    AfxThrowArchiveException(CArchiveException::endOfFile, file_name_of(ar.GetFile()));
  uint64_t u = 0;
  // The cast has to come before the shift: a byte would otherwise be promoted to int, too narrow
  // for shifts of 32 and more.
  for (int i = 0; i < bytes; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  return u;
}

CArchive& CArchive::operator<<(BYTE v) { put_le(*this, v, 1); return *this; }
CArchive& CArchive::operator<<(WORD v) { put_le(*this, v, 2); return *this; }
CArchive& CArchive::operator<<(LONG v) { put_le(*this, static_cast<uint32_t>(v), 4); return *this; }
CArchive& CArchive::operator<<(DWORD v) { put_le(*this, v, 4); return *this; }
CArchive& CArchive::operator<<(float v) {
  uint32_t u;
  memcpy(&u, &v, 4);
  put_le(*this, u, 4);
  return *this;
}
CArchive& CArchive::operator<<(double v) {
  uint64_t u;
  memcpy(&u, &v, 8);
  put_le(*this, u, 8);
  return *this;
}
CArchive& CArchive::operator>>(BYTE& v) { v = static_cast<BYTE>(get_le(*this, 1)); return *this; }
CArchive& CArchive::operator>>(WORD& v) { v = static_cast<WORD>(get_le(*this, 2)); return *this; }
CArchive& CArchive::operator>>(LONG& v) { v = static_cast<LONG>(static_cast<uint32_t>(get_le(*this, 4))); return *this; }
CArchive& CArchive::operator>>(DWORD& v) { v = static_cast<DWORD>(get_le(*this, 4)); return *this; }
CArchive& CArchive::operator>>(float& v) {
  uint32_t u = static_cast<uint32_t>(get_le(*this, 4));
  memcpy(&v, &u, 4);
  return *this;
}
CArchive& CArchive::operator>>(double& v) {
  uint64_t u = get_le(*this, 8);
  memcpy(&v, &u, 8);
  return *this;
}

// Strings: a length byte; 0xFF then a WORD length; 0xFFFF then a DWORD length.
CArchive& CArchive::operator<<(const CString& s) {
  // Length 5 is written as 05, 300 as FF 2C 01 and 70000 as FF FF FF 70 11 01 00. Lengths 255 and
  // 65535 take the next longer form, because their own values serve as markers.
  DWORD n = static_cast<DWORD>(s.GetLength());
  if (n < 0xFF) {
    *this << static_cast<BYTE>(n);
  } else if (n < 0xFFFF) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
  } else {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << n;
  }
  Write(static_cast<LPCSTR>(s), static_cast<UINT>(n));
  return *this;
}

CArchive& CArchive::operator>>(CString& s) {
  BYTE b;
  *this >> b;
  DWORD n = b;
  if (b == 0xFF) {
    WORD w;
    *this >> w;
    n = w;
    if (w == 0xFFFF) *this >> n;
  }
  // The length comes from the file, so it is bounded before GetBuffer allocates by it.
  if (n > 0x7FFFFFF) AfxThrowArchiveException(CArchiveException::badIndex, file_name_of(m_pFile));
  LPSTR p = s.GetBuffer(static_cast<int>(n));
  UINT got = Read(p, static_cast<UINT>(n));
  // The string is closed at the count really read before the throw below, so it stays consistent
  // and holds the partial text.
  s.ReleaseBuffer(static_cast<int>(got));
  if (got != n) AfxThrowArchiveException(CArchiveException::endOfFile, file_name_of(m_pFile));
  return *this;
}

void CRuntimeClass::Store(CArchive& ar) const {
  WORD len = static_cast<WORD>(m_lpszClassName ? strlen(m_lpszClassName) : 0);
  ar << static_cast<WORD>(m_wSchema) << len;
  ar.Write(m_lpszClassName, len);
}

// Returns null for a name of 64 or more characters, a short read, an unknown class or a different
// schema; ReadObject turns each of these into badSchema.
CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema) {
  WORD wschema, len;
  ar >> wschema >> len;
  if (schema) *schema = wschema;
  char name[64];
  if (len >= sizeof name || ar.Read(name, len) != len) return nullptr;
  name[len] = '\0';
  CRuntimeClass* c = FromName(name);
  if (c && c->m_wSchema != wschema) return nullptr;
  return c;
}

void CArchive::WriteObject(const CObject* object) {
  ArchiveMaps& maps = maps_of(m_maps);
  if (!object) {
    *this << kNullTag;
    return;
  }
  auto known = maps.stored.find(object);
  if (known != maps.stored.end()) {
    *this << known->second;
    return;
  }
  CRuntimeClass* cls = object->GetRuntimeClass();
  if (!cls || cls->m_wSchema == 0xFFFF) AfxThrowNotSupportedException();
  auto known_class = maps.stored.find(cls);
  if (known_class != maps.stored.end()) {
    *this << static_cast<WORD>(kClassTag | known_class->second);
  } else {
    *this << kNewClassTag;
    cls->Store(*this);
    if (maps.next > kMaxIndex) AfxThrowArchiveException(CArchiveException::badIndex, file_name_of(m_pFile));
    maps.stored[cls] = maps.next++;
  }
  if (maps.next > kMaxIndex) AfxThrowArchiveException(CArchiveException::badIndex, file_name_of(m_pFile));
  // The object is numbered before Serialize runs, so a cycle leading back to it writes just its
  // index instead of recursing forever. ReadObject registers in the same order.
  maps.stored[object] = maps.next++;
  const_cast<CObject*>(object)->Serialize(*this);
}

CObject* CArchive::ReadObject(const CRuntimeClass* required) {
  ArchiveMaps& maps = maps_of(m_maps);
  WORD tag;
  *this >> tag;
  if (tag == kNullTag) return nullptr;
  CRuntimeClass* cls = nullptr;
  UINT schema = (UINT)-1;
  if (tag == kNewClassTag) {
    cls = CRuntimeClass::Load(*this, &schema);
    if (!cls) AfxThrowArchiveException(CArchiveException::badSchema, file_name_of(m_pFile));
    maps.loaded.push_back(cls);
    maps.loaded_is_class.push_back(true);
  } else if (tag & kClassTag) {
    WORD index = tag & 0x7FFF;
    // Index 0 fails here too, since its entry is marked as not being a class.
    if (index >= maps.loaded.size() || !maps.loaded_is_class[index])
      AfxThrowArchiveException(CArchiveException::badIndex, file_name_of(m_pFile));
    cls = static_cast<CRuntimeClass*>(maps.loaded[index]);
    // Load accepts only a matching schema, so the class's own number equals the stored one.
    schema = cls->m_wSchema;
  } else {
    if (tag >= maps.loaded.size() || maps.loaded_is_class[tag])
      AfxThrowArchiveException(CArchiveException::badIndex, file_name_of(m_pFile));
    CObject* seen = static_cast<CObject*>(maps.loaded[tag]);
    if (required && seen && !seen->IsKindOf(required))
      AfxThrowArchiveException(CArchiveException::badClass, file_name_of(m_pFile));
    return seen;
  }
  if (required && !cls->IsDerivedFrom(required)) AfxThrowArchiveException(CArchiveException::badClass, file_name_of(m_pFile));
  CObject* object = cls->CreateObject();
  if (!object) AfxThrowMemoryException();
  maps.loaded.push_back(object);
  maps.loaded_is_class.push_back(false);
  // Reading a nested object overwrites this value and does not restore it, so a Serialize that
  // needs its schema must fetch it before reading other objects.
  m_nObjectSchema = schema;
  try {
    object->Serialize(*this);
  } catch (...) {
    maps.loaded.back() = nullptr;
    delete object;
    throw;
  }
  return object;
}
