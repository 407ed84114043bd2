// QV_MAPSTRINGTOPTR and its iterator.
#include <qvtraits/ptrlist.h>

#include <platform/ascii.h>

#include <cstring>
#include <new>

namespace {
// Maps string keys to untyped pointers through a hash table of linked chains. The table is
// allocated on the first insertion; the nodes are carved from blocks, return to a free list when a
// key is removed, and give their memory back only in REMOVEALL. Lookup, insertion and removal must
// agree on HASHKEY and STRCOMPARE, or a stored key is not found. Iteration follows the buckets
// through an opaque position: this all-ones marker means not yet started, a node address is the
// entry due next, and null is the end.
const QV_POSITION kStartMarker = reinterpret_cast<QV_POSITION>(~static_cast<uintptr_t>(0));
}

QV_MAPSTRINGTOPTR::QV_MAPSTRINGTOPTR(int blockSize)
    : m_pHashTable(nullptr), m_nHashTableSize(17), m_nCount(0), m_pFree(nullptr), m_pBlocks(nullptr),
      m_nBlockSize(blockSize > 0 ? blockSize : 10) {}

QV_MAPSTRINGTOPTR::~QV_MAPSTRINGTOPTR() { REMOVEALL(); }

// Nodes are relinked, not copied, so references to their values survive a resize. Chain order can
// change, because each node goes in at the head of its new bucket.
void QV_MAPSTRINGTOPTR::INITHASHTABLE(UINT size) {
  if (size == 0) size = 17;
  if (m_nCount > 0) {
    // Keep every association: move them into the new buckets.
    ASSOC** table = new ASSOC*[size]();
    for (UINT b = 0; b < m_nHashTableSize; ++b) {
      ASSOC* a = m_pHashTable[b];
      while (a) {
        ASSOC* next = a->pNext;
        // nHashValue holds the bucket index, not the full hash, so the key has to be hashed again
        // for the new size.
        UINT nb = HASHKEY(static_cast<const char*>(a->key)) % size;
        a->nHashValue = nb;
        a->pNext = table[nb];
        table[nb] = a;
        a = next;
      }
    }
    delete[] m_pHashTable;
    m_pHashTable = table;
    m_nHashTableSize = size;
    return;
  }
  delete[] m_pHashTable;
  m_pHashTable = new ASSOC*[size]();
  m_nHashTableSize = size;
}

// h = h * 33 + c over the key's bytes (signed, 16-bit wrap). Letters fold only while the
// comparison ignores case, so that keys the comparison takes as equal meet in one bucket;
// with case-sensitive comparison the bytes count as they are (and so does the iteration
// order, which follows the buckets).
UINT QV_MAPSTRINGTOPTR::HASHKEY(const char* key) const {
  uint16_t h = 0;
  if (!key) return 0;
  const bool fold = STRPP::STRCOMPARE("A", "a") == 0;
  for (const char* p = key; *p; ++p) {
    char c = fold ? platform::ascii::to_lower(*p) : *p;
    // With 17 buckets "ab" gives 97 * 33 + 98 = 3299, which is bucket 1. The cast to signed char
    // makes bytes above 127 subtract, whatever the platform's plain char is.
    h = static_cast<uint16_t>(h * 33 + static_cast<signed char>(c));
  }
  return h;
}

// The bucket is set even when nothing is found, so that operator[] can insert there without
// hashing again. A null key is treated as the empty key, and both hash to 0.
QV_MAPSTRINGTOPTR::ASSOC* QV_MAPSTRINGTOPTR::GETASSOCAT(const char* key, UINT& bucket) const {
  bucket = HASHKEY(key) % m_nHashTableSize;
  if (!m_pHashTable) return nullptr;
  const char* k = key ? key : "";
  for (ASSOC* a = m_pHashTable[bucket]; a; a = a->pNext) {
    const char* t = static_cast<const char*>(a->key);
    if (STRPP::STRCOMPARE(t ? t : "", k) == 0) return a;
  }
  return nullptr;
}

BOOL QV_MAPSTRINGTOPTR::LOOKUP(const char* key, void*& value) const {
  UINT bucket;
  ASSOC* a = GETASSOCAT(key, bucket);
  if (!a) return FALSE;
  value = a->value;
  return TRUE;
}

QV_MAPSTRINGTOPTR::ASSOC* QV_MAPSTRINGTOPTR::NEWASSOC() {
  if (!m_pFree) {
    size_t bytes = sizeof(BLOCK) + sizeof(ASSOC) * static_cast<size_t>(m_nBlockSize);
    BLOCK* block = static_cast<BLOCK*>(::operator new(bytes));
    block->pPrev = m_pBlocks;
    block->count = static_cast<uint16_t>(m_nBlockSize);
    block->reserved = 0;
    m_pBlocks = block;
    ASSOC* assocs = reinterpret_cast<ASSOC*>(block + 1);
    // Filling from the back leaves the lowest node at the head of the free list, so nodes are
    // handed out in address order.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      // Free associations hold no key; only the link is used.
      std::memcpy(&assocs[i].pNext, &m_pFree, sizeof m_pFree);
      m_pFree = &assocs[i];
    }
  }
  ASSOC* a = m_pFree;
  m_pFree = a->pNext;
  ++m_nCount;
  return a;
}

// A missing key is added with a null value. The returned reference stays valid until that key is
// removed or the map is emptied, since nodes never move.
void*& QV_MAPSTRINGTOPTR::operator[](const char* key) {
  UINT bucket;
  ASSOC* a = GETASSOCAT(key, bucket);
  if (a) return a->value;
  if (!m_pHashTable) INITHASHTABLE(m_nHashTableSize);
  a = NEWASSOC();
  // The node's key is raw memory or an already destroyed string, so it must be constructed before
  // it can be assigned to.
  new (&a->key) STRPP();
  a->key = key ? key : "";
  a->value = nullptr;
  a->nHashValue = bucket;
  a->pNext = m_pHashTable[bucket];
  m_pHashTable[bucket] = a;
  return a->value;
}

// The node must already be out of its chain, because pNext is reused here for the free list. The
// object behind the value is not deleted.
void QV_MAPSTRINGTOPTR::FREEASSOC(ASSOC* assoc) {
  assoc->key.~STRPP();
  assoc->pNext = m_pFree;
  m_pFree = assoc;
  --m_nCount;
}

BOOL QV_MAPSTRINGTOPTR::REMOVEKEY(const char* key) {
  if (!m_pHashTable) return FALSE;
  UINT bucket = HASHKEY(key) % m_nHashTableSize;
  const char* k = key ? key : "";
  // link is the address of the pointer that leads to the current node, so unlinking the head of a
  // chain needs no special case.
  ASSOC** link = &m_pHashTable[bucket];
  for (ASSOC* a = *link; a; link = &a->pNext, a = a->pNext) {
    const char* t = static_cast<const char*>(a->key);
    if (STRPP::STRCOMPARE(t ? t : "", k) == 0) {
      *link = a->pNext;
      FREEASSOC(a);
      return TRUE;
    }
  }
  return FALSE;
}

void QV_MAPSTRINGTOPTR::REMOVEALL() {
  if (m_pHashTable) {
    for (UINT b = 0; b < m_nHashTableSize; ++b) {
      // Only chained nodes hold a live key; those on the free list do not. The walk has to come
      // before the blocks are released, since the nodes lie inside them.
      for (ASSOC* a = m_pHashTable[b]; a; a = a->pNext) a->key.~STRPP();
    }
    delete[] m_pHashTable;
    m_pHashTable = nullptr;
  }
  BLOCK* block = m_pBlocks;
  while (block) {
    BLOCK* prev = block->pPrev;
    ::operator delete(block);
    block = prev;
  }
  m_pBlocks = nullptr;
  m_pFree = nullptr;
  m_nCount = 0;
}

QV_POSITION QV_MAPSTRINGTOPTR::GETSTARTPOSITION() const { return m_nCount == 0 ? nullptr : kStartMarker; }

// Hands out the entry at position and moves position on to the following one. The entry just
// returned may therefore be removed during a walk, but removing the following one would leave
// position pointing at a freed node.
void QV_MAPSTRINGTOPTR::GETNEXTASSOC(QV_POSITION& position, STRPP& key, void*& value) const {
  ASSOC* a = static_cast<ASSOC*>(position);
  if (position == kStartMarker) {
    a = nullptr;
    for (UINT b = 0; b < m_nHashTableSize && !a; ++b) a = m_pHashTable[b];
  }
  if (!a) {
    position = nullptr;
    return;
  }
  key = a->key;
  value = a->value;
  ASSOC* next = a->pNext;
  // At the end of a chain the search goes on behind the node's own bucket: from bucket 1 with the
  // next entry in bucket 5, it passes 2 to 4.
  for (UINT b = a->nHashValue + 1; !next && b < m_nHashTableSize; ++b) next = m_pHashTable[b];
  position = next;
}

// ---- iterator ----
QV_MAPSTR2PTRITERATOR::QV_MAPSTR2PTRITERATOR(QV_MAPSTRINGTOPTR& map)
    : m_next(nullptr), m_key(), m_value(nullptr), m_map(&map), m_on(false) {
  RESET();
}

QV_MAPSTR2PTRITERATOR::QV_MAPSTR2PTRITERATOR(const QV_MAPSTR2PTRITERATOR& other)
    : m_next(other.m_next), m_key(other.m_key), m_value(other.m_value), m_map(other.m_map), m_on(other.m_on) {}

QV_MAPSTR2PTRITERATOR& QV_MAPSTR2PTRITERATOR::operator=(const QV_MAPSTR2PTRITERATOR& other) {
  m_next = other.m_next;
  m_key = other.m_key;
  m_value = other.m_value;
  m_map = other.m_map;
  m_on = other.m_on;
  return *this;
}

QV_MAPSTR2PTRITERATOR::~QV_MAPSTR2PTRITERATOR() {}

// m_next runs one entry ahead of m_key and m_value. On the last entry it is already null while
// m_on is still true, and only the following fetch switches the iterator off.
void QV_MAPSTR2PTRITERATOR::fetch() {
  if (!m_next) {
    m_on = false;
    m_value = nullptr;
    m_key.EMPTY(0);
    return;
  }
  m_map->GETNEXTASSOC(m_next, m_key, m_value);
  m_on = true;
}

void QV_MAPSTR2PTRITERATOR::RESET() {
  m_next = m_map->GETSTARTPOSITION();
  fetch();
}

QV_MAPSTR2PTRITERATOR& QV_MAPSTR2PTRITERATOR::operator++() {
  if (m_on) fetch();
  return *this;
}

QV_MAPSTR2PTRITERATOR QV_MAPSTR2PTRITERATOR::operator++(int) {
  QV_MAPSTR2PTRITERATOR before(*this);
  ++*this;
  return before;
}

// The non-null result only signals that an entry was delivered; past the end, key and value stay
// untouched.
void* QV_MAPSTR2PTRITERATOR::operator()(STRPP& key, void*& value) const {
  if (!m_on) return nullptr;
  key = m_key;
  value = m_value;
  return const_cast<QV_MAPSTR2PTRITERATOR*>(this);
}
