// CString: one buffer shared by copies until one of them writes (copy on write).
#include <afx.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The shared empty string: never freed, never written.
struct EmptyString {
  // A count of -1 fails the nRefs >= 1 and nRefs > 1 tests, so copies never count references here.
  // The nul member follows the header so that data() reads as "".
  CStringData header{-1, 0, 0};
  char nul = '\0';
};
EmptyString g_empty;

CStringData* empty_data() { return &g_empty.header; }
char* empty_chars() { return g_empty.header.data(); }

int safe_length(const char* s) { return s ? static_cast<int>(strlen(s)) : 0; }

}  // namespace

void CString::init() { m_pchData = empty_chars(); }

CString::CString() { init(); }

// Shares the buffer and raises its count when other is shareable. A locked buffer has count 0 and
// can't be shared, so its characters are copied up to the first NUL.
CString::CString(const CString& other) {
  CStringData* d = other.data_header();
  if (d->nRefs >= 1) {
    m_pchData = other.m_pchData;
    ++d->nRefs;
  } else {
    init();
    *this = other.m_pchData;  // locked or empty: a private copy
  }
}

CString::CString(char ch, int repeat) {
  init();
  if (repeat >= 1) {
    alloc_buffer(repeat);
    memset(m_pchData, ch, static_cast<size_t>(repeat));
  }
}

// The search for a NUL is bounded by length, so text need not be terminated. Null text or a length
// of 0 or less leaves the string empty.
CString::CString(LPCSTR text, int length) {
  init();
  if (text && length > 0) {
    // Stops at an embedded NUL, as the framework's copy did.
    const void* nul = memchr(text, 0, static_cast<size_t>(length));
    if (nul) length = static_cast<int>(static_cast<const char*>(nul) - text);
    alloc_buffer(length);
    memcpy(m_pchData, text, static_cast<size_t>(length));
  }
}

CString::CString(const unsigned char* text) {
  init();
  *this = reinterpret_cast<LPCSTR>(text);
}

CString::~CString() { release(); }

// Overwrites m_pchData without releasing the old buffer, so callers must release it or drop their
// reference first. The new buffer has one owner, and its length is already set to the full
// capacity although the characters are not yet written.
void CString::alloc_buffer(int length) {
  if (length <= 0) {
    init();
    return;
  }
  if (length > INT_MAX / 2) AfxThrowMemoryException();
  void* block = malloc(sizeof(CStringData) + static_cast<size_t>(length) + 1);
  if (!block) AfxThrowMemoryException();
  CStringData* d = static_cast<CStringData*>(block);
  d->nRefs = 1;
  d->nDataLength = length;
  d->nAllocLength = length;
  d->data()[length] = '\0';
  m_pchData = d->data();
}

void CString::release() {
  CStringData* d = data_header();
  if (d != empty_data()) {
    // A locked buffer (count 0) has a single owner and is freed at once; otherwise the last
    // reference frees it.
    if (d->nRefs <= 0 || --d->nRefs == 0) free(d);
    init();
  }
}

void CString::Empty() {
  if (GetLength() == 0 && data_header() == empty_data()) return;
  if (data_header()->nRefs >= 0) release();
  else *this = "";
}

char CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) return '\0';
  return m_pchData[index];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || index >= GetLength()) return;
  copy_before_write();
  m_pchData[index] = ch;
}

// Must run before any write to the characters, or every string sharing the buffer would change
// too. The old block stays readable after the decrement because a count above 1 means another
// owner remains.
void CString::copy_before_write() {
  CStringData* d = data_header();
  if (d->nRefs > 1) {
    --d->nRefs;
    alloc_buffer(d->nDataLength);
    memcpy(m_pchData, d->data(), static_cast<size_t>(d->nDataLength) + 1);
  }
}

// Makes room for length characters but may discard the old text, and leaves nDataLength alone when
// the buffer is reused. The caller must write both the text and the length afterwards.
void CString::alloc_before_write(int length) {
  CStringData* d = data_header();
  if (d->nRefs > 1 || length > d->nAllocLength || d == empty_data()) {
    release();
    alloc_buffer(length);
  }
}

// A source of length 0 may be null, since it is never read. An unshared buffer that is big enough
// is kept: assigning 3 characters to one with capacity 10 leaves the capacity at 10.
void CString::assign_copy(int length, const char* src) {
  if (length <= 0) {
    Empty();
    return;
  }
  // src may point into this string: copy it out first.
  std::string copy(src, static_cast<size_t>(length));
  alloc_before_write(length);
  memcpy(m_pchData, copy.data(), static_cast<size_t>(length));
  data_header()->nDataLength = length;
  m_pchData[length] = '\0';
}

const CString& CString::operator=(const CString& other) {
  // Equal pointers mean self-assignment or two strings already sharing a buffer, so there is
  // nothing to do. Past this test, release() cannot free the buffer that other uses.
  if (m_pchData == other.m_pchData) return *this;
  CStringData* od = other.data_header();
  if (od->nRefs < 1 || data_header()->nRefs == 0) {
    assign_copy(other.GetLength(), other.m_pchData);  // an empty or locked side: copy
  } else {
    release();
    m_pchData = other.m_pchData;
    ++od->nRefs;
  }
  return *this;
}

const CString& CString::operator=(char ch) {
  assign_copy(1, &ch);
  return *this;
}

const CString& CString::operator=(LPCSTR text) {
  // A pointer whose value fits in 16 bits is a string resource ID, not an address, and must not be
  // dereferenced. If the load fails the string becomes empty.
  if (text && IS_INTRESOURCE(text)) {
    if (!LoadStringIn(AfxGetTaskResourceHandle(), LOWORD(reinterpret_cast<uintptr_t>(text)))) Empty();
    return *this;
  }
  assign_copy(safe_length(text), text);
  return *this;
}

void CString::concat_in_place(int length, const char* src) {
  if (length <= 0) return;
  // Copied first because src may lie in this string's own buffer, as in s += s, and release()
  // below could free it.
  std::string copy(src, static_cast<size_t>(length));
  CStringData* d = data_header();
  int old = d->nDataLength;
  // Subtracting from the limit keeps the test itself from overflowing, which old + length could
  // do.
  if (old > INT_MAX / 2 - length) AfxThrowMemoryException();
  if (d->nRefs > 1 || old + length > d->nAllocLength || d == empty_data()) {
    std::string joined(m_pchData, static_cast<size_t>(old));
    joined += copy;
    // Grow with room to spare so repeated appends stay cheap.
    int want = old + length;
    release();
    // With 5 old and 3 new characters, want is 8 and the capacity becomes 12. alloc_buffer sets
    // the length to 12 as well, so it is put back to 8 below.
    alloc_buffer(want + want / 2);
    memcpy(m_pchData, joined.data(), static_cast<size_t>(want));
    data_header()->nDataLength = want;
    m_pchData[want] = '\0';
  } else {
    memcpy(m_pchData + old, copy.data(), static_cast<size_t>(length));
    d->nDataLength = old + length;
    m_pchData[old + length] = '\0';
  }
}

const CString& CString::operator+=(const CString& other) {
  concat_in_place(other.GetLength(), other.m_pchData);
  return *this;
}
const CString& CString::operator+=(char ch) {
  concat_in_place(1, &ch);
  return *this;
}
const CString& CString::operator+=(LPCSTR text) {
  // Unlike assignment, appending a resource ID loads nothing and leaves the string unchanged.
  if (text && IS_INTRESOURCE(text)) return *this;
  concat_in_place(safe_length(text), text);
  return *this;
}

// Builds the result in a fresh buffer and passes ReleaseBuffer the exact length, so a NUL inside
// either part does not cut the result short.
static CString join(const char* a, int na, const char* b, int nb) {
  CString out;
  LPSTR p = out.GetBuffer(na + nb);
  if (na) memcpy(p, a, static_cast<size_t>(na));
  if (nb) memcpy(p + na, b, static_cast<size_t>(nb));
  out.ReleaseBuffer(na + nb);
  return out;
}

CString operator+(const CString& a, const CString& b) { return join(a, a.GetLength(), b, b.GetLength()); }
CString operator+(const CString& a, char b) { return join(a, a.GetLength(), &b, 1); }
CString operator+(char a, const CString& b) { return join(&a, 1, b, b.GetLength()); }
CString operator+(const CString& a, LPCSTR b) {
  // Null and resource IDs both count as empty text here.
  int nb = (b && !IS_INTRESOURCE(b)) ? safe_length(b) : 0;
  return join(a, a.GetLength(), nb ? b : "", nb);
}
CString operator+(LPCSTR a, const CString& b) {
  int na = (a && !IS_INTRESOURCE(a)) ? safe_length(a) : 0;
  return join(na ? a : "", na, b, b.GetLength());
}

// A null argument compares as "". The comparison ends at the first NUL, whatever GetLength() says.
int CString::Compare(LPCSTR text) const { return strcmp(m_pchData, text ? text : ""); }
int CString::CompareNoCase(LPCSTR text) const { return lstrcmpi(m_pchData, text ? text : ""); }
int CString::Collate(LPCSTR text) const { return lstrcmp(m_pchData, text ? text : ""); }

// Reserves room for extra more characters but sets the length to copy_length only. The caller must
// keep copy_index and copy_length inside this string, as Mid, Left and Right do by clamping first.
void CString::alloc_copy(CString& dest, int copy_length, int copy_index, int extra) const {
  int total = copy_length + extra;
  if (total <= 0) {
    dest.Empty();
    return;
  }
  LPSTR p = dest.GetBuffer(total);
  memcpy(p, m_pchData + copy_index, static_cast<size_t>(copy_length));
  dest.ReleaseBuffer(copy_length);
}

CString CString::Mid(int first) const { return Mid(first, GetLength() - (first < 0 ? 0 : first)); }

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  int len = GetLength();
  // first is clamped before count so that len - first can't be negative. For "hello", Mid(3, 10)
  // gives count 2 and "lo", while Mid(9, 1) gives first 5, count 0 and an empty string.
  if (first > len) first = len;
  if (count > len - first) count = len - first;
  if (first == 0 && count == len) return *this;
  CString out;
  alloc_copy(out, count, first, 0);
  return out;
}

CString CString::Left(int count) const {
  if (count < 0) count = 0;
  if (count >= GetLength()) return *this;
  CString out;
  alloc_copy(out, count, 0, 0);
  return out;
}

CString CString::Right(int count) const {
  if (count < 0) count = 0;
  int len = GetLength();
  // Asking for the whole string or more returns a copy that can share the buffer, with no
  // characters moved.
  if (count >= len) return *this;
  CString out;
  alloc_copy(out, count, len - count, 0);
  return out;
}

CString CString::SpanIncluding(LPCSTR char_set) const {
  // A null set matches no character, so the result is empty; in SpanExcluding a null set excludes
  // nothing and the whole string comes back.
  return Left(static_cast<int>(strspn(m_pchData, char_set ? char_set : "")));
}

CString CString::SpanExcluding(LPCSTR char_set) const {
  return Left(static_cast<int>(strcspn(m_pchData, char_set ? char_set : "")));
}

void CString::MakeUpper() {
  if (IsEmpty()) return;
  copy_before_write();
  AnsiUpperBuff(m_pchData, static_cast<UINT>(GetLength()));
}

void CString::MakeLower() {
  if (IsEmpty()) return;
  copy_before_write();
  AnsiLowerBuff(m_pchData, static_cast<UINT>(GetLength()));
}

void CString::MakeReverse() {
  if (IsEmpty()) return;
  copy_before_write();
  for (int i = 0, j = GetLength() - 1; i < j; ++i, --j) std::swap(m_pchData[i], m_pchData[j]);
}

void CString::TrimLeft() {
  int n = 0, len = GetLength();
  while (n < len && (m_pchData[n] == ' ' || m_pchData[n] == '\t' || m_pchData[n] == '\r' || m_pchData[n] == '\n')) ++n;
  // The temporary's buffer is shared by the assignment and then left to this string alone when the
  // temporary dies. Only space, tab, CR and LF are trimmed.
  if (n) *this = Mid(n);
}

void CString::TrimRight() {
  int len = GetLength();
  while (len > 0 && (m_pchData[len - 1] == ' ' || m_pchData[len - 1] == '\t' || m_pchData[len - 1] == '\r' ||
                     m_pchData[len - 1] == '\n'))
    --len;
  if (len != GetLength()) *this = Left(len);
}

int CString::Find(char ch) const {
  // strchr would otherwise match the terminator and return its position as if it were part of the
  // text.
  if (ch == '\0') return -1;
  const char* p = strchr(m_pchData, ch);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

// An empty sub is found at index 0; a null one gives -1.
int CString::Find(LPCSTR sub) const {
  if (!sub) return -1;
  const char* p = strstr(m_pchData, sub);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

int CString::ReverseFind(char ch) const {
  if (ch == '\0') return -1;
  const char* p = strrchr(m_pchData, ch);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

int CString::FindOneOf(LPCSTR char_set) const {
  if (!char_set || !*char_set) return -1;
  const char* p = strpbrk(m_pchData, char_set);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

void CString::FormatV(LPCSTR format, va_list args) {
  if (!format) {
    Empty();
    return;
  }
  va_list copy;
  // The arguments are walked twice, once to measure and once to write, and a va_list can't be
  // reused after vsnprintf has consumed it.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) {
    Empty();
    return;
  }
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  // The text is built in a separate buffer first, so the arguments may point into this string.
  assign_copy(n, out.data());
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// On failure the string keeps its old value; callers that want it cleared must do so themselves,
// as operator= does.
BOOL CString::LoadStringIn(HINSTANCE first, UINT id) {
  char buf[1024];
  int n = AfxLoadStringIn(first, id, buf, sizeof buf);
  if (n <= 0) return FALSE;
  assign_copy(n, buf);
  return TRUE;
}

void CString::AnsiToOem() {
  if (IsEmpty()) return;
  copy_before_write();
  ::AnsiToOemBuff(m_pchData, m_pchData, static_cast<UINT>(GetLength()));
}

void CString::OemToAnsi() {
  if (IsEmpty()) return;
  copy_before_write();
  ::OemToAnsiBuff(m_pchData, m_pchData, static_cast<UINT>(GetLength()));
}

// Returns a writable buffer that no other string shares, with the current text kept. For "abc",
// GetBuffer(10) gives capacity 10 and length 3; the length stays so until ReleaseBuffer or
// GetBufferSetLength changes it.
LPSTR CString::GetBuffer(int min_length) {
  if (min_length < 0) min_length = 0;
  CStringData* d = data_header();
  if (d->nRefs > 1 || min_length > d->nAllocLength || d == empty_data()) {
    int old_len = d->nDataLength;
    std::string copy(m_pchData, static_cast<size_t>(old_len));
    int want = min_length > old_len ? min_length : old_len;
    release();
    if (want == 0) want = 1;  // a real buffer even for length 0, so the caller may write a NUL
    alloc_buffer(want);
    memcpy(m_pchData, copy.data(), static_cast<size_t>(old_len));
    m_pchData[old_len] = '\0';
    data_header()->nDataLength = old_len;
  }
  return m_pchData;
}

void CString::ReleaseBuffer(int new_length) {
  // The string may have been copied since GetBuffer, and setting the length in a shared buffer
  // would change those copies too.
  copy_before_write();
  CStringData* d = data_header();
  if (d == empty_data()) return;
  // A negative length means the caller wrote a terminated string; the scan stops at the capacity
  // if no NUL is found.
  if (new_length < 0) new_length = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(d->nAllocLength)));
  if (new_length > d->nAllocLength) new_length = d->nAllocLength;
  d->nDataLength = new_length;
  m_pchData[new_length] = '\0';
}

LPSTR CString::GetBufferSetLength(int new_length) {
  if (new_length < 0) new_length = 0;
  GetBuffer(new_length);
  if (data_header() != empty_data()) {
    data_header()->nDataLength = new_length;
    m_pchData[new_length] = '\0';
  }
  return m_pchData;
}

// Moves the text to a buffer of exactly its length; a string of length 0 goes back to the shared
// empty buffer. Pointers from GetBuffer are invalid after a move.
void CString::FreeExtra() {
  CStringData* d = data_header();
  if (d == empty_data() || d->nDataLength == d->nAllocLength) return;
  std::string copy(m_pchData, static_cast<size_t>(d->nDataLength));
  release();
  if (!copy.empty()) {
    alloc_buffer(static_cast<int>(copy.size()));
    memcpy(m_pchData, copy.data(), copy.size());
  }
}

LPSTR CString::LockBuffer() {
  // GetBuffer(0) guarantees an unshared buffer that is not the shared empty one, so setting the
  // count to 0 affects no other string.
  LPSTR p = GetBuffer(0);
  data_header()->nRefs = 0;  // locked: copies take their own buffer
  return p;
}

void CString::UnlockBuffer() {
  if (data_header() != empty_data() && data_header()->nRefs == 0) data_header()->nRefs = 1;
}
