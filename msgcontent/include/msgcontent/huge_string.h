// A string over huge memory: every length, index and count is 32 bits wide, the text lives in
// one block of its own (no sharing, no copy on write) and is always NUL-terminated.
#pragma once

#include <win/types.h>

class CHugeString {
 public:
  CHugeString();
  CHugeString(const CHugeString& other);
  CHugeString(const char* text);  // NOLINT: converts like the framework string
  CHugeString(char byte, LONG count);
  CHugeString(const char* text, LONG n);
  ~CHugeString();

  CHugeString& operator=(const CHugeString& other);
  CHugeString& operator=(const char* text);
  CHugeString& operator=(char byte);
  CHugeString& operator+=(const char* text);
  CHugeString& operator+=(char byte);
  CHugeString& operator+=(const CHugeString& other);
  friend CHugeString operator+(const CHugeString& a, const CHugeString& b);
  friend CHugeString operator+(const CHugeString& a, const char* b);
  friend CHugeString operator+(const char* a, const CHugeString& b);

  LONG GetLength() const { return m_length; }
  LONG GetCapacity() const { return m_capacity; }
  BOOL IsEmpty() const { return m_length == 0; }
  void Empty();

  // A buffer with room for n bytes and the NUL, holding the text; null when out of memory
  // (the string is then left empty).
  char* GetBuffer(LONG n);
  // Length n (-1: up to the first NUL), limited to the capacity.
  void ReleaseBuffer(LONG n = -1);
  // GetBuffer(n) with the length set to n; null when out of memory.
  char* GetBufferSetLength(LONG n);

  CHugeString Left(LONG n) const;
  CHugeString Right(LONG n) const;
  CHugeString Mid(LONG first) const;
  CHugeString Mid(LONG first, LONG count) const;
  LONG Find(char byte) const;
  LONG Find(const char* text) const;

  // Own copy of this text in other.
  void CopyTo(CHugeString& other) const { other = *this; }
  const char* c_str() const { return m_data; }
  operator const char*() const { return m_data; }  // NOLINT
  // True when the string points at the one shared empty text (owns no buffer).
  bool IsSharedEmpty() const;
  // True when an operation could not get the memory it needed since the last Empty.
  bool OutOfMemory() const { return m_out_of_memory; }

 private:
  void Init();
  void FreeData();
  static LONG SafeStrlen(const char* text);
  bool AllocBuffer(LONG n);
  void AllocCopy(CHugeString& target, LONG count, LONG index, LONG extra) const;
  void AssignCopy(LONG n, const char* source);
  void ConcatCopy(LONG count1, const char* text1, LONG count2, const char* text2);
  void ConcatInPlace(LONG n, const char* source);
  // True when a NUL stands inside the text.
  bool ScanForNul() const;

  char* m_data;
  LONG m_length;
  LONG m_capacity;
  bool m_out_of_memory = false;
  // False only while no NUL can stand inside the text (before length). Only a scan of the text
  // could tell it otherwise; while it is false the searches run over the known length (memchr),
  // otherwise they stop at the first NUL in the same pass (strchr).
  bool m_may_hold_nul = false;
};
