#include <retrieval/qvstring.h>

#include <cstring>
#include <new>

// Exported (default visibility) so that every library taking these classes in shares one copy;
// a string made in one library and destroyed in another then recognises it by its address.
extern "C" QV_EXPORT const char qv_retrieval_empty_text[4];
extern "C" QV_EXPORT BYTE qv_retrieval_empty_buffer[2];
const char qv_retrieval_empty_text[4] = {0, 0, 0, 0};
BYTE qv_retrieval_empty_buffer[2] = {0, 0};

// ---------------------------------------------------------------- CQVSTRING

const char* CQVSTRING::EmptyText() { return qv_retrieval_empty_text; }

char* CQVSTRING::AllocData(size_t bytes) { return new (std::nothrow) char[bytes ? bytes : 1]; }

void CQVSTRING::FreeBlock(char* block) { delete[] block; }

void CQVSTRING::FreeData(char* text) {
  if (text == nullptr || text == EmptyText()) return;
  FreeBlock(text);
}

static char* CopyText(const char* text, size_t length) {
  char* block = CQVSTRING::AllocData(length + 1);
  if (block) {
    memcpy(block, text, length);
    block[length] = 0;
  }
  return block;
}

CQVSTRING::CQVSTRING() : m_text(const_cast<char*>(EmptyText())) {}

CQVSTRING::CQVSTRING(const char* text) : m_text(const_cast<char*>(EmptyText())) {
  if (text == nullptr || text == EmptyText()) return;
  if (char* block = CopyText(text, strlen(text))) m_text = block;
}

CQVSTRING::CQVSTRING(const CQVSTRING& other) : m_text(const_cast<char*>(EmptyText())) {
  if (other.m_text == nullptr || other.IsSharedEmpty()) return;
  if (char* block = CopyText(other.m_text, strlen(other.m_text))) m_text = block;
}

CQVSTRING::CQVSTRING(CQVSTRING&& other) noexcept : m_text(other.m_text) {
  other.m_text = const_cast<char*>(EmptyText());
}

CQVSTRING::~CQVSTRING() { FreeData(m_text); }

CQVSTRING& CQVSTRING::operator=(CQVSTRING&& other) noexcept {
  if (this != &other) {
    FreeData(m_text);
    m_text = other.m_text;
    other.m_text = const_cast<char*>(EmptyText());
  }
  return *this;
}

CQVSTRING& CQVSTRING::Assign(const char* text) {
  if (text == m_text) return *this;
  if (text == nullptr || *text == 0) {
    FreeData(m_text);
    m_text = const_cast<char*>(EmptyText());
    return *this;
  }
  size_t length = strlen(text);
  if (!IsSharedEmpty() && strlen(m_text) >= length) {
    // The text may lie inside the current block: move, do not copy.
    memmove(m_text, text, length + 1);
    return *this;
  }
  char* block = CopyText(text, length);
  if (block == nullptr) return *this;
  FreeData(m_text);
  m_text = block;
  return *this;
}

CQVSTRING& CQVSTRING::operator+=(const char* text) {
  if (text == nullptr) return *this;
  size_t old_length = strlen(m_text);
  size_t add = strlen(text);
  char* block = AllocData(old_length + add + 1);
  if (block == nullptr) return *this;
  memcpy(block, m_text, old_length);
  memcpy(block + old_length, text, add);
  block[old_length + add] = 0;
  FreeData(m_text);
  m_text = block;
  return *this;
}

CQVSTRING& CQVSTRING::operator+=(char c) {
  size_t old_length = strlen(m_text);
  char* block = AllocData(old_length + 2);
  if (block == nullptr) return *this;
  memcpy(block, m_text, old_length);
  block[old_length] = c;
  block[old_length + 1] = 0;
  FreeData(m_text);
  m_text = block;
  return *this;
}

int CQVSTRING::GetLength() const { return m_text ? (int)strlen(m_text) : 0; }

int CQVSTRING::Find(const char* text) const {
  if (m_text == nullptr || text == nullptr) return -1;
  const char* hit = strstr(m_text, text);
  return hit ? (int)(hit - m_text) : -1;
}

int CQVSTRING::Find(char c) const {
  if (m_text == nullptr) return -1;
  const char* hit = c ? strchr(m_text, c) : nullptr;
  return hit ? (int)(hit - m_text) : -1;
}

int CQVSTRING::ReverseFind(char c) const {
  if (m_text == nullptr) return -1;
  const char* hit = c ? strrchr(m_text, c) : nullptr;
  return hit ? (int)(hit - m_text) : -1;
}

CQVSTRING CQVSTRING::Mid(size_t start, size_t count) const {
  CQVSTRING result;
  if (m_text == nullptr) return result;
  size_t length = strlen(m_text);
  if (start >= length) return result;
  size_t avail = length - start;
  if (count > avail) count = avail;
  if (count == 0) return result;
  if (char* block = CopyText(m_text + start, count)) result.m_text = block;
  return result;
}

CQVSTRING operator+(const CQVSTRING& a, const char* b) {
  CQVSTRING result(a);
  if (b) result += b;
  return result;
}

CQVSTRING operator+(const CQVSTRING& a, const CQVSTRING& b) { return a + b.GetString(); }

bool operator==(const char* a, const CQVSTRING& b) {
  const char* t = b.GetString();
  if (a == t) return true;
  if (a == nullptr || t == nullptr) return false;
  return strcmp(a, t) == 0;
}

bool operator==(const CQVSTRING& a, const CQVSTRING& b) { return a.GetString() == b; }

int StrCompareNoCase(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    signed char ca = (signed char)*a;
    signed char cb = (signed char)*b;
    if (ca >= 'A' && ca <= 'Z') ca = (signed char)(ca + 0x20);
    if (cb >= 'A' && cb <= 'Z') cb = (signed char)(cb + 0x20);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int StrFindLastOf(const char* text, const char* set) {
  if (text == nullptr || set == nullptr) return -1;
  for (int i = (int)strlen(text) - 1; i >= 0; --i) {
    if (strchr(set, text[i]) != nullptr && text[i] != 0) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- CQVBUFFER

BYTE* CQVBUFFER::SharedEmpty() { return qv_retrieval_empty_buffer; }

CQVBUFFER::CQVBUFFER(BOOL owns) : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(owns), m_mine(false) {}

CQVBUFFER::CQVBUFFER(uint32_t n, BOOL owns)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(owns), m_mine(false) {
  if (n == 0 || n == UINT32_MAX) return;
  BYTE* block = new (std::nothrow) BYTE[n + 1];
  if (block) TakeBlock(block, n + 1);
}

CQVBUFFER::CQVBUFFER(const char* text, BOOL copy)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(FALSE), m_mine(false) {
  if (text == nullptr) return;
  uint32_t n = (uint32_t)strlen(text);
  if (copy) {
    m_owns = TRUE;
    BYTE* block = new (std::nothrow) BYTE[n + 1];
    if (!block) return;
    memcpy(block, text, n + 1);
    TakeBlock(block, n + 1);
  } else {
    m_data = reinterpret_cast<BYTE*>(const_cast<char*>(text));
    m_size = n + 1;
  }
  m_length = n;
}

CQVBUFFER::CQVBUFFER(const void* bytes, uint32_t n, BOOL copy)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(FALSE), m_mine(false) {
  if (bytes == nullptr || n == UINT32_MAX) return;
  if (copy) {
    m_owns = TRUE;
    BYTE* block = new (std::nothrow) BYTE[n + 1];
    if (!block) return;
    if (n) memcpy(block, bytes, n);
    block[n] = 0;
    TakeBlock(block, n + 1);
  } else {
    m_data = static_cast<BYTE*>(const_cast<void*>(bytes));
    m_size = n + 1;
  }
  m_length = n;
}

CQVBUFFER::CQVBUFFER(const CQVBUFFER& source, BOOL owns)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(owns), m_mine(false) {
  if (source.m_data == SharedEmpty() || source.m_data == nullptr) return;
  uint32_t size = source.m_size > source.m_length ? source.m_size : source.m_length + 1;
  BYTE* block = new (std::nothrow) BYTE[size];
  if (!block) return;
  if (source.m_length) memcpy(block, source.m_data, source.m_length);
  TakeBlock(block, size);
  m_length = source.m_length;
}

CQVBUFFER::CQVBUFFER(CQVBUFFER&& source) noexcept
    : m_length(source.m_length), m_size(source.m_size), m_data(source.m_data), m_owns(source.m_owns),
      m_mine(source.m_mine) {
  source.m_length = 0;
  source.m_size = 1;
  source.m_data = SharedEmpty();
  source.m_mine = false;
}

CQVBUFFER::~CQVBUFFER() { ReleaseBlock(); }

void CQVBUFFER::ReleaseBlock() {
  if (m_data != nullptr && m_data != SharedEmpty() && (m_owns || m_mine)) delete[] m_data;
  m_data = nullptr;
  m_mine = false;
}

void CQVBUFFER::TakeBlock(BYTE* block, uint32_t size) {
  m_data = block;
  m_size = size;
  m_mine = true;
}

char* CQVBUFFER::GetString() {
  if (m_data == nullptr) return nullptr;
  if (m_size > m_length) m_data[m_length] = 0;
  return reinterpret_cast<char*>(m_data);
}

BOOL CQVBUFFER::Append(const void* bytes, uint32_t n) {
  if (n == 0) return TRUE;
  if (bytes == nullptr) return FALSE;
  if (m_data != nullptr && (uint64_t)m_length + n < m_size) {
    memmove(m_data + m_length, bytes, n);
    m_length += n;
    return TRUE;
  }
  uint64_t new_size = (uint64_t)m_length + n + 1;
  if (new_size > UINT32_MAX) return FALSE;
  BYTE* block = new (std::nothrow) BYTE[new_size];
  if (block == nullptr) return FALSE;
  if (m_length && m_data) memcpy(block, m_data, m_length);
  memcpy(block + m_length, bytes, n);  // bytes may lie in the old block: it is still alive
  uint32_t length = m_length + n;
  ReleaseBlock();
  TakeBlock(block, (uint32_t)new_size);
  m_length = length;
  return TRUE;
}

BOOL CQVBUFFER::Append(const CQVBUFFER& other, uint32_t n) {
  if (n > other.m_length) n = other.m_length;
  return Append(other.m_data, n);
}

CQVBUFFER& CQVBUFFER::operator=(const char* text) {
  m_length = 0;
  if (text && *text) Append(text, (uint32_t)strlen(text));
  return *this;
}

CQVBUFFER& CQVBUFFER::operator=(const CQVBUFFER& other) {
  if (this == &other) return *this;
  m_length = 0;
  Append(other.m_data, other.m_length);
  return *this;
}

void CQVBUFFER::SetSize(uint32_t n) {
  if (n == m_size && m_data != nullptr) return;
  uint32_t keep = m_length < n ? m_length : (n ? n - 1 : 0);
  BYTE* block = n ? new (std::nothrow) BYTE[n] : nullptr;
  if (block && keep && m_data) memcpy(block, m_data, keep);
  ReleaseBlock();
  if (block == nullptr) {
    m_data = nullptr;
    if (m_length) m_size = 0; else m_size = n;
    m_length = 0;
    return;
  }
  TakeBlock(block, n);
  m_length = keep;
}

BOOL CQVBUFFER::Reserve(uint32_t n) {
  if (m_data != nullptr && m_size >= n) return TRUE;
  if (n <= m_length) n = m_length + 1;
  BYTE* block = new (std::nothrow) BYTE[n];
  if (block == nullptr) return FALSE;
  if (m_length && m_data) memcpy(block, m_data, m_length);
  uint32_t length = m_length;
  ReleaseBlock();
  TakeBlock(block, n);
  m_length = length;
  return TRUE;
}

void CQVBUFFER::RemoveLeft(uint32_t n) {
  if (n > m_length) n = m_length;
  if (n == 0) return;
  m_length -= n;
  if (m_data && m_length) memmove(m_data, m_data + n, m_length);
}

CQVBUFFER CQVBUFFER::ExtractLeft(uint32_t n) {
  if (n > m_length) n = m_length;
  CQVBUFFER left(m_data, n, TRUE);
  RemoveLeft(n);
  return left;
}

int CQVBUFFER::Find(const char* text) {
  if (m_data == nullptr || m_data == SharedEmpty() || text == nullptr) return -1;
  size_t tl = strlen(text);
  if (tl == 0 || tl > m_length) return -1;
  if (m_size > m_length) m_data[m_length] = 0;
  // Searched within the length only, so bytes after the data never match.
  const BYTE* end = m_data + m_length - tl;
  for (const BYTE* p = m_data; p <= end; ++p) {
    if (*p == (BYTE)text[0] && memcmp(p, text, tl) == 0) return (int)(p - m_data);
  }
  return -1;
}
