// The framework's collections: lists (doubly linked, nodes allocated in blocks), arrays and
// hash maps, with POSITION iteration in the framework's order:
//  - lists run from head to tail (GetNext) or back (GetPrev); Find compares with == from the
//    head, or from the node after the given position;
//  - maps run bucket by bucket from bucket 0, and within a bucket the newest key first; a
//    key's bucket is its hash modulo the table size (17 unless InitHashTable set another).
//    Strings hash as the 16-bit framework did: h = h * 33 + c over the signed characters,
//    kept to 16 bits; words and pointers by their value shifted right by 4.
// A bad index or an empty list given to an accessor that must return an element throws
// CNotSupportedException (the framework only asserted); GetAt of arrays returns a zero value.
#pragma once

#include <afx.h>

#include <cstring>
#include <utility>
#include <vector>

namespace qv_afx {

// ---- arrays ----
template <class TYPE, class ARG_TYPE>
class ArrayBase : public CObject {
 public:
  int GetSize() const { return static_cast<int>(m_data.size()); }
  int GetUpperBound() const { return GetSize() - 1; }
  // A negative size counts as zero. Growing fills the new elements with TYPE(), so numbers and
  // pointers start at zero; shrinking drops elements from the end.
  void SetSize(int new_size, int grow_by = -1) {
    if (grow_by >= 0) m_nGrowBy = grow_by;
    if (new_size < 0) new_size = 0;
    m_data.resize(static_cast<size_t>(new_size), TYPE());
  }
  void FreeExtra() { m_data.shrink_to_fit(); }
  void RemoveAll() { m_data.clear(); }
  // The tolerant read: a bad index gives TYPE() instead of throwing. The const operator[] comes
  // through here, but the non-const one goes through ElementAt and throws, so the same bad index
  // acts differently depending on whether the array is const.
  TYPE GetAt(int index) const { return valid(index) ? m_data[index] : TYPE(); }
  void SetAt(int index, ARG_TYPE value) {
    check(index);
    m_data[index] = value;
  }
  // The reference points into the vector's storage, so hold it only until the next call that
  // changes the size.
  TYPE& ElementAt(int index) {
    check(index);
    return m_data[index];
  }
  const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
  void SetAtGrow(int index, ARG_TYPE value) {
    if (index < 0) AfxThrowNotSupportedException();
    // SetSize fills the indexes that were skipped: with 2 elements, index 5 gives size 6, and
    // elements 2 to 4 hold TYPE().
    if (index >= GetSize()) SetSize(index + 1);
    m_data[index] = value;
  }
  int Add(ARG_TYPE value) {
    m_data.push_back(value);
    return GetSize() - 1;
  }
  int Append(const ArrayBase& src) {
    int old = GetSize();
    if (&src == this) {
      // A vector must not insert a range taken from itself, since growing can move the elements
      // while they are being read. Appending an array to itself therefore reads from a copy.
      std::vector<TYPE> copy = src.m_data;
      m_data.insert(m_data.end(), copy.begin(), copy.end());
    } else {
      m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
    }
    // The old size is also the index of the first appended element.
    return old;
  }
  void Copy(const ArrayBase& src) {
    if (&src != this) m_data = src.m_data;
  }
  TYPE operator[](int index) const { return GetAt(index); }
  TYPE& operator[](int index) { return ElementAt(index); }
  // Inserting past the end grows the array first, as the framework did.
  void InsertAt(int index, ARG_TYPE value, int count = 1) {
    if (index < 0 || count < 0) AfxThrowNotSupportedException();
    // The padding stops just short of index, so the value lands exactly there: with 2 elements,
    // InsertAt(5, v) pads to 5 and ends with 6. A count of 0 still leaves the padding behind.
    if (index >= GetSize()) SetSize(index);
    TYPE copy = value;
    m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
  }
  void InsertAt(int start, ArrayBase* src) {
    if (!src || start < 0) AfxThrowNotSupportedException();
    // Copied before the padding, so src may be this same array: inserting [a, b] into itself at 3
    // gives a, b, TYPE(), a, b.
    std::vector<TYPE> copy = src->m_data;
    if (start >= GetSize()) SetSize(start);
    m_data.insert(m_data.begin() + start, copy.begin(), copy.end());
  }
  void RemoveAt(int index, int count = 1) {
    // The range must fit whole; it is not trimmed. With 5 elements, RemoveAt(3, 2) works and
    // RemoveAt(4, 2) throws.
    if (index < 0 || count < 0 || index + count > GetSize()) AfxThrowNotSupportedException();
    m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
  }

 protected:
  bool valid(int index) const { return index >= 0 && index < GetSize(); }
  void check(int index) const {
    if (!valid(index)) AfxThrowNotSupportedException();
  }
  std::vector<TYPE> m_data;
  int m_nGrowBy = 0;
};

// ---- lists ----
template <class TYPE, class ARG_TYPE>
class ListBase : public CObject {
 protected:
  // A node is either in the list or on the free list, and pNext chains it in both. Its address
  // serves as its POSITION, so a node must never move while it is in the list.
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    TYPE data;
  };

 public:
  explicit ListBase(int block_size = 10) : m_nBlockSize(block_size > 0 ? block_size : 10) {}
  // Only the nodes are released. In a list of pointers, the objects pointed to still belong to the
  // caller.
  ~ListBase() override { RemoveAll(); }
  int GetCount() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }
  TYPE& GetHead() { return need(m_pNodeHead)->data; }
  TYPE GetHead() const { return need(m_pNodeHead)->data; }
  TYPE& GetTail() { return need(m_pNodeTail)->data; }
  TYPE GetTail() const { return need(m_pNodeTail)->data; }
  TYPE RemoveHead() {
    CNode* old = need(m_pNodeHead);
    // Copied out first, because free_node resets the data and, for the last node, deletes the
    // block that holds it.
    TYPE value = old->data;
    // The ends are corrected before free_node runs: removing the last element leads to RemoveAll,
    // which walks from m_pNodeHead and must not find the freed node there.
    m_pNodeHead = old->pNext;
    if (m_pNodeHead) m_pNodeHead->pPrev = nullptr;
    else m_pNodeTail = nullptr;
    free_node(old);
    return value;
  }
  TYPE RemoveTail() {
    CNode* old = need(m_pNodeTail);
    TYPE value = old->data;
    m_pNodeTail = old->pPrev;
    if (m_pNodeTail) m_pNodeTail->pNext = nullptr;
    else m_pNodeHead = nullptr;
    free_node(old);
    return value;
  }
  POSITION AddHead(ARG_TYPE value) {
    CNode* node = new_node(nullptr, m_pNodeHead);
    node->data = value;
    if (m_pNodeHead) m_pNodeHead->pPrev = node;
    else m_pNodeTail = node;
    m_pNodeHead = node;
    return pos(node);
  }
  POSITION AddTail(ARG_TYPE value) {
    CNode* node = new_node(m_pNodeTail, nullptr);
    node->data = value;
    if (m_pNodeTail) m_pNodeTail->pNext = node;
    else m_pNodeHead = node;
    m_pNodeTail = node;
    return pos(node);
  }
  // The other list's elements, in their order, before the head or after the tail.
  void AddHead(ListBase* other) {
    if (!other) return;
    std::vector<TYPE> items = other->items();
    // Going backwards keeps the order, since each AddHead goes in front of the one before: adding
    // [a, b] to [c] puts in b, then a, and gives a, b, c.
    for (auto it = items.rbegin(); it != items.rend(); ++it) AddHead(*it);
  }
  void AddTail(ListBase* other) {
    if (!other) return;
    // items() is a snapshot, so a list can be added to itself: the loop ends after the original
    // elements instead of chasing the growing tail.
    for (const TYPE& v : other->items()) AddTail(v);
  }
  // Makes all POSITIONs of this list invalid. The block size stays, so the list can be filled
  // again at once.
  void RemoveAll() {
    for (CNode* n = m_pNodeHead; n; n = n->pNext) n->data = TYPE();
    m_nCount = 0;
    m_pNodeHead = m_pNodeTail = nullptr;
    m_pNodeFree = nullptr;
    for (CNode* block : m_blocks) delete[] block;
    m_blocks.clear();
  }
  POSITION GetHeadPosition() const { return pos(m_pNodeHead); }
  POSITION GetTailPosition() const { return pos(m_pNodeTail); }
  // Moves position on before returning the element, and leaves it NULL after the tail. A loop may
  // therefore save the old position, call GetNext and then pass the saved one to RemoveAt.
  TYPE& GetNext(POSITION& position) {
    CNode* node = need(node_of(position));
    position = pos(node->pNext);
    return node->data;
  }
  TYPE GetNext(POSITION& position) const {
    CNode* node = need(node_of(position));
    position = pos(node->pNext);
    return node->data;
  }
  TYPE& GetPrev(POSITION& position) {
    CNode* node = need(node_of(position));
    position = pos(node->pPrev);
    return node->data;
  }
  TYPE GetPrev(POSITION& position) const {
    CNode* node = need(node_of(position));
    position = pos(node->pPrev);
    return node->data;
  }
  TYPE& GetAt(POSITION position) { return need(node_of(position))->data; }
  TYPE GetAt(POSITION position) const { return need(node_of(position))->data; }
  void SetAt(POSITION position, ARG_TYPE value) { need(node_of(position))->data = value; }
  // The position must belong to a node still in this list; only NULL is checked. A head has no
  // previous node and a tail no next one, so those cases move the list's own end pointers instead.
  void RemoveAt(POSITION position) {
    CNode* old = need(node_of(position));
    if (old == m_pNodeHead) m_pNodeHead = old->pNext;
    else old->pPrev->pNext = old->pNext;
    if (old == m_pNodeTail) m_pNodeTail = old->pPrev;
    else old->pNext->pPrev = old->pPrev;
    free_node(old);
  }
  // A null position inserts at the head (before) or the tail (after).
  POSITION InsertBefore(POSITION position, ARG_TYPE value) {
    if (!position) return AddHead(value);
    CNode* old = need(node_of(position));
    CNode* node = new_node(old->pPrev, old);
    node->data = value;
    if (old->pPrev) old->pPrev->pNext = node;
    else m_pNodeHead = node;
    old->pPrev = node;
    return pos(node);
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE value) {
    if (!position) return AddTail(value);
    CNode* old = need(node_of(position));
    CNode* node = new_node(old, old->pNext);
    node->data = value;
    if (old->pNext) old->pNext->pPrev = node;
    else m_pNodeTail = node;
    old->pNext = node;
    return pos(node);
  }
  // The index-th node from the head, or NULL when out of range.
  POSITION FindIndex(int index) const {
    if (index < 0 || index >= m_nCount) return nullptr;
    CNode* n = m_pNodeHead;
    while (index-- > 0) n = n->pNext;
    return pos(n);
  }
  // The first node holding value, from the head or after start_after; NULL when none.
  POSITION Find(ARG_TYPE value, POSITION start_after = nullptr) const {
    // To visit duplicates, pass the last position found as start_after. Stop when NULL comes back,
    // because passing NULL starts again from the head.
    CNode* n = start_after ? need(node_of(start_after))->pNext : m_pNodeHead;
    for (; n; n = n->pNext)
      if (n->data == value) return pos(n);
    return nullptr;
  }

 protected:
  static POSITION pos(CNode* n) { return reinterpret_cast<POSITION>(n); }
  static CNode* node_of(POSITION p) { return reinterpret_cast<CNode*>(p); }
  static CNode* need(CNode* n) {
    if (!n) AfxThrowNotSupportedException();
    return n;
  }
  std::vector<TYPE> items() const {
    std::vector<TYPE> out;
    for (CNode* n = m_pNodeHead; n; n = n->pNext) out.push_back(n->data);
    return out;
  }
  // Takes a node off the free list and sets only its own links. The caller must still point the
  // neighbours, or the list's ends, at it.
  CNode* new_node(CNode* prev, CNode* next) {
    if (!m_pNodeFree) {
      CNode* block = new CNode[static_cast<size_t>(m_nBlockSize)]();
      m_blocks.push_back(block);
      // Filled from the back so that block[0] ends up first on the free list and nodes are handed
      // out in address order.
      for (int i = m_nBlockSize - 1; i >= 0; --i) {
        block[i].pNext = m_pNodeFree;
        m_pNodeFree = &block[i];
      }
    }
    CNode* node = m_pNodeFree;
    m_pNodeFree = node->pNext;
    node->pPrev = prev;
    node->pNext = next;
    node->data = TYPE();
    ++m_nCount;
    return node;
  }
  // The caller must have unlinked the node already, and must not touch it afterwards: when the
  // count reaches zero, its block is deleted. Resetting the data drops what the element held while
  // the node waits for reuse.
  void free_node(CNode* node) {
    node->data = TYPE();
    node->pNext = m_pNodeFree;
    m_pNodeFree = node;
    if (--m_nCount == 0) RemoveAll();  // every block goes back once the list is empty
  }

  CNode* m_pNodeHead = nullptr;
  CNode* m_pNodeTail = nullptr;
  int m_nCount = 0;
  CNode* m_pNodeFree = nullptr;
  std::vector<CNode*> m_blocks;
  int m_nBlockSize;
};

// ---- maps ----
inline UINT hash_string(LPCSTR key) {
  uint16_t h = 0;
  if (key)
    while (*key) h = static_cast<uint16_t>((h << 5) + h + static_cast<signed char>(*key++));
  return h;
}
// Keys that differ only in the low 4 bits collide: words 0 to 15 all hash to 0 and share a bucket.
inline UINT hash_value(uintptr_t key) { return static_cast<UINT>(key >> 4); }

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class HASH>
class MapBase : public CObject {
 protected:
  struct CAssoc {
    CAssoc* pNext;
    // Stored so that GetNextAssoc can go on from the next bucket without hashing the key again. It
    // stays right because the table size cannot change while the map holds elements.
    UINT nHashValue;  // the bucket
    KEY key;
    VALUE value;
  };

 public:
  explicit MapBase(int block_size = 10) : m_nBlockSize(block_size > 0 ? block_size : 10) {}
  ~MapBase() override { RemoveAll(); }
  int GetCount() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }
  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    UINT bucket;
    CAssoc* a = find(key, bucket);
    if (!a) return FALSE;
    value = a->value;
    return TRUE;
  }
  // A missing key is inserted with VALUE(), so even a read through here can grow the map; Lookup
  // does not. The reference lasts until its entry is removed, since entries do not move.
  VALUE& operator[](ARG_KEY key) {
    UINT bucket;
    CAssoc* a = find(key, bucket);
    if (!a) {
      // Must come before new_assoc, which raises the count: InitHashTable does nothing once the
      // count is above zero. The bucket from find still holds, as the size passed is the current
      // one.
      if (m_table.empty()) InitHashTable(m_nHashTableSize);
      a = new_assoc();
      a->nHashValue = bucket;
      a->key = key;
      a->pNext = m_table[bucket];
      m_table[bucket] = a;
    }
    return a->value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
  BOOL RemoveKey(ARG_KEY key) {
    if (m_table.empty()) return FALSE;
    UINT bucket = HASH::hash(key) % m_nHashTableSize;
    // link is the pointer that leads to the current entry, either the bucket slot or the previous
    // entry's pNext, so unlinking needs no special case for the first one.
    CAssoc** link = &m_table[bucket];
    for (CAssoc* a = *link; a; link = &a->pNext, a = a->pNext) {
      if (HASH::equal(a->key, key)) {
        *link = a->pNext;
        free_assoc(a);
        return TRUE;
      }
    }
    return FALSE;
  }
  // The table goes but m_nHashTableSize stays, so the next insertion builds a table of the same
  // size.
  void RemoveAll() {
    m_table.clear();
    m_nCount = 0;
    m_pFreeList = nullptr;
    for (CAssoc* block : m_blocks) delete[] block;
    m_blocks.clear();
  }
  POSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : BEFORE_START_POSITION; }
  // Finds the following entry before returning, so the caller may remove the returned key and
  // carry on. With entries only in buckets 3 and 9, the first call returns the one in 3 and scans
  // from 4 to 9; the second finds nothing further and sets next to NULL.
  void GetNextAssoc(POSITION& next, KEY& key, VALUE& value) const {
    CAssoc* ret = reinterpret_cast<CAssoc*>(next);
    if (!ret || m_table.empty()) AfxThrowNotSupportedException();
    if (next == BEFORE_START_POSITION) {
      ret = nullptr;
      for (UINT b = 0; b < m_nHashTableSize && !ret; ++b) ret = m_table[b];
      if (!ret) AfxThrowNotSupportedException();
    }
    CAssoc* following = ret->pNext;
    for (UINT b = ret->nHashValue + 1; !following && b < m_nHashTableSize; ++b) following = m_table[b];
    next = reinterpret_cast<POSITION>(following);
    key = ret->key;
    value = ret->value;
  }
  UINT GetHashTableSize() const { return m_nHashTableSize; }
  // Sets the table size; only before the first element goes in (later calls are ignored).
  void InitHashTable(UINT size) {
    // Refusing 0 keeps the modulo in find and RemoveKey valid. A map that has been emptied can be
    // resized again.
    if (m_nCount > 0 || size == 0) return;
    m_nHashTableSize = size;
    m_table.assign(size, nullptr);
  }

 protected:
  CAssoc* find(ARG_KEY key, UINT& bucket) const {
    // Set even when there is no table yet, because operator[] uses it to place the new entry.
    bucket = HASH::hash(key) % m_nHashTableSize;
    if (m_table.empty()) return nullptr;
    for (CAssoc* a = m_table[bucket]; a; a = a->pNext)
      if (HASH::equal(a->key, key)) return a;
    return nullptr;
  }
  CAssoc* new_assoc() {
    if (!m_pFreeList) {
      CAssoc* block = new CAssoc[static_cast<size_t>(m_nBlockSize)]();
      m_blocks.push_back(block);
      for (int i = m_nBlockSize - 1; i >= 0; --i) {
        block[i].pNext = m_pFreeList;
        m_pFreeList = &block[i];
      }
    }
    CAssoc* a = m_pFreeList;
    m_pFreeList = a->pNext;
    a->key = KEY();
    a->value = VALUE();
    ++m_nCount;
    return a;
  }
  // The entry must be unlinked first. Removing the last one clears the table too, so pointers into
  // m_table are dead after this call.
  void free_assoc(CAssoc* a) {
    a->key = KEY();
    a->value = VALUE();
    a->pNext = m_pFreeList;
    m_pFreeList = a;
    if (--m_nCount == 0) RemoveAll();
  }

  std::vector<CAssoc*> m_table;
  UINT m_nHashTableSize = 17;
  int m_nCount = 0;
  CAssoc* m_pFreeList = nullptr;
  std::vector<CAssoc*> m_blocks;
  int m_nBlockSize;
};

struct StringHash {
  static UINT hash(LPCSTR key) { return hash_string(key); }
  // A null key compares as "", matching hash_string, which gives both the same bucket.
  static bool equal(const CString& a, LPCSTR b) { return a.Compare(b ? b : "") == 0; }
};
struct PtrHash {
  static UINT hash(void* key) { return hash_value(reinterpret_cast<uintptr_t>(key)); }
  static bool equal(void* a, void* b) { return a == b; }
};
struct WordHash {
  static UINT hash(WORD key) { return hash_value(key); }
  static bool equal(WORD a, WORD b) { return a == b; }
};

}  // namespace qv_afx

namespace qv_afx {
using ByteArrayBase = ArrayBase<BYTE, BYTE>;
using WordArrayBase = ArrayBase<WORD, WORD>;
using DWordArrayBase = ArrayBase<DWORD, DWORD>;
using UIntArrayBase = ArrayBase<UINT, UINT>;
using PtrArrayBase = ArrayBase<void*, void*>;
using ObArrayBase = ArrayBase<CObject*, CObject*>;
using StringArrayBase = ArrayBase<CString, LPCSTR>;
using PtrListBase = ListBase<void*, void*>;
using ObListBase = ListBase<CObject*, CObject*>;
using StringListBase = ListBase<CString, LPCSTR>;
using MapPtrToPtrBase = MapBase<void*, void*, void*, void*, PtrHash>;
using MapPtrToWordBase = MapBase<void*, void*, WORD, WORD, PtrHash>;
using MapWordToPtrBase = MapBase<WORD, WORD, void*, void*, WordHash>;
using MapWordToObBase = MapBase<WORD, WORD, CObject*, CObject*, WordHash>;
using MapStringToPtrBase = MapBase<CString, LPCSTR, void*, void*, StringHash>;
using MapStringToObBase = MapBase<CString, LPCSTR, CObject*, CObject*, StringHash>;
using MapStringToStringBase = MapBase<CString, LPCSTR, CString, LPCSTR, StringHash>;
}  // namespace qv_afx

// ---- the framework's classes ----
#define QV_AFX_COLLECTION(name, base)       \
  class QV_EXPORT name : public qv_afx::base { \
    DECLARE_DYNAMIC(name)                   \
   public:                                  \
    using qv_afx::base::base;               \
    name() = default;                       \
  }

// Inheriting the base constructors brings in the block size one but not a default constructor, so
// that is declared separately. Each class made here needs its own Serialize definition.
#define QV_AFX_SERIAL_COLLECTION(name, base) \
  class QV_EXPORT name : public qv_afx::base { \
    DECLARE_SERIAL(name)                     \
   public:                                   \
    using qv_afx::base::base;                \
    name() = default;                        \
    void Serialize(CArchive& ar) override;   \
  }

QV_AFX_SERIAL_COLLECTION(CByteArray, ByteArrayBase);
QV_AFX_SERIAL_COLLECTION(CWordArray, WordArrayBase);
QV_AFX_SERIAL_COLLECTION(CDWordArray, DWordArrayBase);
QV_AFX_COLLECTION(CUIntArray, UIntArrayBase);
// Collections that hold void* use the plain macro and so declare no Serialize.
QV_AFX_COLLECTION(CPtrArray, PtrArrayBase);
QV_AFX_SERIAL_COLLECTION(CObArray, ObArrayBase);
QV_AFX_SERIAL_COLLECTION(CStringArray, StringArrayBase);

QV_AFX_COLLECTION(CPtrList, PtrListBase);
QV_AFX_SERIAL_COLLECTION(CObList, ObListBase);
QV_AFX_SERIAL_COLLECTION(CStringList, StringListBase);

QV_AFX_COLLECTION(CMapPtrToPtr, MapPtrToPtrBase);
QV_AFX_COLLECTION(CMapPtrToWord, MapPtrToWordBase);
QV_AFX_COLLECTION(CMapWordToPtr, MapWordToPtrBase);
QV_AFX_SERIAL_COLLECTION(CMapWordToOb, MapWordToObBase);
QV_AFX_COLLECTION(CMapStringToPtr, MapStringToPtrBase);
QV_AFX_SERIAL_COLLECTION(CMapStringToOb, MapStringToObBase);
// Keys and values come in as LPCSTR but are stored as CString, so Lookup needs a CString to fill.
QV_AFX_SERIAL_COLLECTION(CMapStringToString, MapStringToStringBase);
