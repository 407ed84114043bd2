// TRAITMNGRMEMPROFILE: typed values in memory, and the base TRAITMNGR and TRAITMNGRSTREAM.
#include <qvtraits/traitmngr.h>

#include <algorithm>
#include <cstring>
#include <new>

// Keeps typed values in memory, each as one heap block holding a header, its bytes and a closing
// zero, with m_map leading from path to block. SAVE builds a block and swaps it in, and the
// reading methods reach it through find. The map holds bare pointers, so SAVE and FLUSHBUFFERS
// must free a block before its entry is overwritten or dropped.
TRAITMNGR::~TRAITMNGR() {}

CENUMTEINFO* TRAITMNGR::ENUMELEMENTS(const char*) { return nullptr; }

TRAITMNGRSTREAM::~TRAITMNGRSTREAM() {}

namespace {
bool is_text(MTENUM kind) { return kind == MT_STRING || kind == MT_STRING2; }

void free_record(void* record) { ::operator delete(record); }
}  // namespace

TRAITMNGRMEMPROFILE::TRAITMNGRMEMPROFILE() : m_map(10) {}

// A copy begins with an empty map, so two stores never own the same block and free it twice.
TRAITMNGRMEMPROFILE::TRAITMNGRMEMPROFILE(const TRAITMNGRMEMPROFILE&) : TRAITMNGR(), m_map(10) {}

TRAITMNGRMEMPROFILE::~TRAITMNGRMEMPROFILE() { FLUSHBUFFERS(); }

TRAITMNGR* TRAITMNGRMEMPROFILE::CLONE() { return new TRAITMNGRMEMPROFILE(*this); }

TRAITMNGRMEMPROFILE::RECORD* TRAITMNGRMEMPROFILE::find(const STRPP& path) const {
  void* value = nullptr;
  // A null path gets the same substitute key here as in SAVE, so both reach one record.
  const char* key = static_cast<const char*>(path);
  if (!m_map.LOOKUP(key ? key : "", value)) return nullptr;
  return static_cast<RECORD*>(value);
}

int TRAITMNGRMEMPROFILE::LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) {
  RECORD* r = find(path);
  // The kind must match exactly; a value saved as MT_STRING is not found as MT_STRING2.
  if (!r || r->kind != kind) return 0;
  if (is_text(kind)) {
    // A text always comes back terminated within size bytes.
    if (!buffer || size == 0) return 0;
    // A cut is not reported: "hello" read with size 4 gives "hel" and still returns 1.
    size_t n = std::min<size_t>(r->length, size - 1);
    std::memcpy(buffer, r->bytes(), n);
    buffer[n] = '\0';
    return 1;
  }
  size_t n = std::min<size_t>(r->length, size);
  if (n > 0) {
    if (!buffer) return 0;
    std::memcpy(buffer, r->bytes(), n);
  }
  return 1;
}

int TRAITMNGRMEMPROFILE::SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) {
  size_t length = size;
  // A text is kept up to its terminator, whether the saver counted it or not.
  if (is_text(kind) && data) length = strnlen(data, size);
  if (is_text(kind) && !data) length = 0;
  void* block = ::operator new(sizeof(RECORD) + length + 1);
  RECORD* r = static_cast<RECORD*>(block);
  r->kind = kind;
  r->length = static_cast<uint32_t>(length);
  // Saving over a path starts a new record, so user data set earlier goes back to 0.
  r->userData = 0;
  if (length > 0 && data) std::memcpy(r->bytes(), data, length);
  else if (length > 0) std::memset(r->bytes(), 0, length);
  r->bytes()[length] = '\0';
  const char* key = static_cast<const char*>(path);
  // The index creates a null slot for a new path, which tells it from one whose old block must be
  // freed.
  void*& slot = m_map[key ? key : ""];
  if (slot) free_record(slot);
  slot = r;
  return 1;
}

int TRAITMNGRMEMPROFILE::_LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) {
  return LOAD(path, buffer, size, kind);
}

int TRAITMNGRMEMPROFILE::_SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) {
  return SAVE(path, data, size, kind);
}

unsigned long TRAITMNGRMEMPROFILE::GETUSERDATA(const STRPP& path) {
  RECORD* r = find(path);
  return r ? r->userData : 0;
}

int TRAITMNGRMEMPROFILE::SETUSERDATA(const STRPP& path, unsigned long value) {
  RECORD* r = find(path);
  if (!r) return 0;
  r->userData = static_cast<uint32_t>(value);
  return 1;
}

MTENUM TRAITMNGRMEMPROFILE::GETDATATYPE(const STRPP& path) {
  RECORD* r = find(path);
  return r ? r->kind : 0;
}

int TRAITMNGRMEMPROFILE::GETDATALEN(const STRPP& path) {
  RECORD* r = find(path);
  return r ? static_cast<int>(r->length) : 0;
}

void TRAITMNGRMEMPROFILE::FLUSHBUFFERS() {
  QV_POSITION pos = m_map.GETSTARTPOSITION();
  STRPP key;
  void* value = nullptr;
  while (pos) {
    m_map.GETNEXTASSOC(pos, key, value);
    free_record(value);
  }
  // The blocks are gone by now, so the entries must go too or find would return dangling pointers.
  m_map.REMOVEALL();
}

QV_MAPSTR2PTRITERATOR TRAITMNGRMEMPROFILE::GETITERATOR() { return QV_MAPSTR2PTRITERATOR(m_map); }
