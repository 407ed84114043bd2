// The two value classes that carry all text and document bytes of the retrieval and view code:
// CQVSTRING, a NUL-terminated text with its length and block capacity kept beside it, and
// CQVBUFFER, a counted byte block that always keeps one spare byte for a terminating NUL.
// Both grow geometrically, so building a text or a buffer piece by piece is linear.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <new>

// The shared empty text (at least four zero bytes), one object for every library that takes
// these classes in: the symbol is exported, so the dynamic linker unifies it.
extern "C" QV_EXPORT const char qv_retrieval_empty_text[4];

class QV_EXPORT CQVSTRING {
 public:
  CQVSTRING();
  CQVSTRING(const char* text);  // NOLINT: implicit, as callers pass texts freely
  CQVSTRING(const CQVSTRING& other);
  CQVSTRING(CQVSTRING&& other) noexcept;
  ~CQVSTRING() {
    if (m_text != qv_retrieval_empty_text) FreeData(m_text);
  }

  CQVSTRING& Assign(const char* text);
  // The first length bytes of text (fewer when a NUL comes earlier).
  CQVSTRING& Assign(const char* text, size_t length);
  CQVSTRING& operator=(const CQVSTRING& other) { return Assign(other.m_text); }
  CQVSTRING& operator=(CQVSTRING&& other) noexcept;
  CQVSTRING& operator=(const char* text) { return Assign(text); }
  CQVSTRING& operator+=(const char* text) { return text ? Append(text, __builtin_strlen(text)) : *this; }
  CQVSTRING& operator+=(const CQVSTRING& other) { return *this += other.m_text; }
  CQVSTRING& operator+=(char c);
  // A piece that fits the block is copied in place here (building a text is mostly that);
  // the rest goes to AppendGrow.
  CQVSTRING& Append(const char* text, size_t length) {
    if (text == nullptr || length == 0 || length > m_capacity - m_length) return AppendGrow(text, length);
    __builtin_memmove(m_text + m_length, text, length);  // the piece may lie in the block
    m_length += (uint32_t)length;
    m_text[m_length] = 0;
    return *this;
  }

  int GetLength() const { return (int)m_length; }
  BOOL IsEmpty() const { return GetLength() == 0; }
  operator const char*() const { return m_text; }
  const char* GetString() const { return m_text; }

  int Find(const char* text) const;
  int Find(char c) const;
  int ReverseFind(char c) const;
  // count (size_t)-1, or any count beyond the end, means "to the end".
  CQVSTRING Mid(size_t start, size_t count = (size_t)-1) const;

  // The shared empty text: the same object for every library that takes this class in, since
  // the symbol is exported and so unified by the dynamic linker.
  static const char* EmptyText() { return qv_retrieval_empty_text; }
  BOOL IsSharedEmpty() const { return m_text == EmptyText(); }

  // Heap blocks of the class (far-heap allocation and release of the old system).
  static char* AllocData(size_t bytes);
  static void FreeBlock(char* block);
  // Releases a text: nothing for null or the shared empty text; every other block is ours.
  static void FreeData(char* text);

  // A string made with new is registered (for the whole process) until it is deleted, so a
  // receiver handed a pointer can tell a live heap string from anything else.
  static void* operator new(size_t bytes);
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }  // placement: not a heap string
  static void operator delete(void* object);
  static void operator delete(void* object, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}
  static BOOL IsLiveHeapString(const void* object);

 private:
  // Makes room for a text of n characters (keeping the current one); false when no block.
  bool Grow(size_t n);
  // Append for a null or empty piece, the shared empty text, or a piece that needs a new block.
  CQVSTRING& AppendGrow(const char* text, size_t length);

  char* m_text;
  // Characters before the NUL, and characters the block can hold before its NUL (0 for the
  // shared empty text, which is never written).
  uint32_t m_length = 0;
  uint32_t m_capacity = 0;
};

QV_EXPORT CQVSTRING operator+(const CQVSTRING& a, const char* b);
QV_EXPORT CQVSTRING operator+(const CQVSTRING& a, const CQVSTRING& b);
QV_EXPORT bool operator==(const char* a, const CQVSTRING& b);
QV_EXPORT bool operator==(const CQVSTRING& a, const CQVSTRING& b);
inline bool operator!=(const CQVSTRING& a, const CQVSTRING& b) { return !(a == b); }

// -1, 0 or 1; A-Z folded to lower case, the rest compared as signed bytes.
QV_EXPORT int StrCompareNoCase(const char* a, const char* b);
// Index of the last character of text that occurs in set; -1 when none or a pointer is null.
QV_EXPORT int StrFindLastOf(const char* text, const char* set);

// Lengths and sizes are 32-bit, so a buffer is not limited to 64 KB.
class QV_EXPORT CQVBUFFER {
 public:
  explicit CQVBUFFER(BOOL owns = TRUE);
  CQVBUFFER(uint32_t n, BOOL owns);
  CQVBUFFER(const char* text, BOOL copy);
  CQVBUFFER(const void* bytes, uint32_t n, BOOL copy);
  CQVBUFFER(const CQVBUFFER& source, BOOL owns = TRUE);
  CQVBUFFER(CQVBUFFER&& source) noexcept;
  ~CQVBUFFER();

  uint32_t GetLength() const { return m_length; }
  uint32_t GetSize() const { return m_size; }
  BYTE* GetData() const { return m_data; }
  BOOL GetOwns() const { return m_owns; }
  void SetLength(uint32_t n) { m_length = n; }
  char* GetString();

  // FALSE (and the buffer unchanged) when the new size does not fit or cannot be allocated.
  BOOL Append(const void* bytes, uint32_t n);
  BOOL Append(const CQVBUFFER& other) { return Append(other.m_data, other.m_length); }
  BOOL Append(const CQVBUFFER& other, uint32_t n);

  CQVBUFFER& operator=(const char* text);
  CQVBUFFER& operator=(const CQVBUFFER& other);

  void SetSize(uint32_t n);
  // Makes the block at least n bytes, keeping the data; FALSE (nothing changed) when it cannot.
  BOOL Reserve(uint32_t n);
  void RemoveLeft(uint32_t n);
  CQVBUFFER ExtractLeft(uint32_t n);
  // Exchanges the blocks, lengths and flags of the two buffers.
  void Swap(CQVBUFFER& other);

  int Find(const char* text);
  int Find(const CQVSTRING& text) { return Find(text.GetString()); }

  static BYTE* SharedEmpty();

 private:
  void ReleaseBlock();
  void TakeBlock(BYTE* block, uint32_t size);

  uint32_t m_length;
  uint32_t m_size;
  BYTE* m_data;
  BOOL m_owns;
  // Set while the block is one this buffer allocated itself: such a block is always freed,
  // whatever the owns flag says, so a non-owning buffer that grows does not leak.
  bool m_mine;
};
