// QV_PTRLIST, a doubly linked list of pointers, and QV_MAPSTRINGTOPTR, a hash map from text
// keys to pointers, with their iterators. Nodes and associations are carved from blocks of a
// caller-chosen size; the containers never own what their pointers point to.
#pragma once

#include <qvtraits/strpp.h>

// A position is the address of a node or association; NULL means none.
typedef void* QV_POSITION;

class QV_EXPORT QV_PTRLIST {
 public:
  struct NODE {
    NODE* pNext;
    NODE* pPrev;
    void* data;
  };

  explicit QV_PTRLIST(int blockSize = 10);
  ~QV_PTRLIST();
  QV_PTRLIST(const QV_PTRLIST&) = delete;
  QV_PTRLIST& operator=(const QV_PTRLIST&) = delete;

  QV_POSITION ADDHEAD(void* p);
  QV_POSITION ADDTAIL(void* p);
  void ADDHEAD(QV_PTRLIST* other);
  void ADDTAIL(QV_PTRLIST* other);
  void* REMOVEHEAD();
  void* REMOVETAIL();
  QV_POSITION INSERTBEFORE(QV_POSITION position, void* p);
  QV_POSITION INSERTAFTER(QV_POSITION position, void* p);
  void REMOVEAT(QV_POSITION position);
  QV_POSITION FINDINDEX(int i) const;
  QV_POSITION FIND(void* p, QV_POSITION after = nullptr) const;
  void REMOVEALL();

  QV_POSITION GETHEADPOSITION() const { return m_pHead; }
  QV_POSITION GETTAILPOSITION() const { return m_pTail; }
  void*& GETNEXT(QV_POSITION& position) const {
    NODE* node = static_cast<NODE*>(position);
    position = node->pNext;
    return node->data;
  }
  void*& GETPREV(QV_POSITION& position) const {
    NODE* node = static_cast<NODE*>(position);
    position = node->pPrev;
    return node->data;
  }
  void*& GETAT(QV_POSITION position) const { return static_cast<NODE*>(position)->data; }
  int GETCOUNT() const { return m_nCount; }
  // Number of blocks allocated so far (released only by REMOVEALL and the destructor).
  int GETBLOCKCOUNT() const;

 protected:
  NODE* NEWNODE(NODE* pPrev, NODE* pNext);
  void FREENODE(NODE* node);

 private:
  struct BLOCK {
    BLOCK* pPrev;
    uint16_t count;
    uint16_t reserved;
  };

  NODE* m_pHead;
  NODE* m_pTail;
  int m_nCount;
  NODE* m_pFree;
  BLOCK* m_pBlocks;
  int m_nBlockSize;
};

class QV_EXPORT QV_PTRLISTITERATOR {
 public:
  typedef QV_POSITION (*STEPPROC)(QV_POSITION);
  typedef QV_POSITION (*STARTPROC)(const QV_PTRLIST*);

  QV_PTRLISTITERATOR(QV_PTRLIST& list, int forward = 1);
  void RESET() { m_current = m_start(m_list); }
  QV_PTRLISTITERATOR operator++(int) {
    QV_PTRLISTITERATOR before(*this);
    if (m_current) m_current = m_advance(m_current);
    return before;
  }
  void*& operator*() const { return static_cast<QV_PTRLIST::NODE*>(m_current)->data; }
  operator void*() const { return m_current; }

 private:
  STEPPROC m_advance;
  STEPPROC m_reverse;
  STARTPROC m_start;
  QV_POSITION m_current;
  QV_PTRLIST* m_list;
};

class QV_EXPORT QV_MAPSTRINGTOPTR {
 public:
  struct ASSOC {
    ASSOC* pNext;
    unsigned int nHashValue;  // bucket index
    STRPP key;
    void* value;
  };

  explicit QV_MAPSTRINGTOPTR(int blockSize = 10);
  ~QV_MAPSTRINGTOPTR();
  QV_MAPSTRINGTOPTR(const QV_MAPSTRINGTOPTR&) = delete;
  QV_MAPSTRINGTOPTR& operator=(const QV_MAPSTRINGTOPTR&) = delete;

  void INITHASHTABLE(UINT size);
  // h = h * 33 + c over the key's bytes, taken as signed bytes with 16-bit wrap-around. ASCII
  // letters are folded to lower case first, so keys that the case-insensitive comparison
  // treats as equal always meet in one bucket.
  UINT HASHKEY(const char* key) const;
  BOOL LOOKUP(const char* key, void*& value) const;
  void*& operator[](const char* key);
  void SETAT(const char* key, void* value) { (*this)[key] = value; }
  BOOL REMOVEKEY(const char* key);
  void REMOVEALL();
  QV_POSITION GETSTARTPOSITION() const;
  void GETNEXTASSOC(QV_POSITION& position, STRPP& key, void*& value) const;
  int GETCOUNT() const { return m_nCount; }
  BOOL ISEMPTY() const { return m_nCount == 0; }
  UINT GETHASHTABLESIZE() const { return m_nHashTableSize; }

 protected:
  ASSOC* GETASSOCAT(const char* key, UINT& bucket) const;
  void FREEASSOC(ASSOC* assoc);

 private:
  ASSOC* NEWASSOC();

  struct BLOCK {
    BLOCK* pPrev;
    uint16_t count;
    uint16_t reserved;
  };

  ASSOC** m_pHashTable;
  UINT m_nHashTableSize;
  int m_nCount;
  ASSOC* m_pFree;
  BLOCK* m_pBlocks;
  int m_nBlockSize;
};

class QV_EXPORT QV_MAPSTR2PTRITERATOR {
 public:
  explicit QV_MAPSTR2PTRITERATOR(QV_MAPSTRINGTOPTR& map);
  QV_MAPSTR2PTRITERATOR(const QV_MAPSTR2PTRITERATOR& other);
  QV_MAPSTR2PTRITERATOR& operator=(const QV_MAPSTR2PTRITERATOR& other);
  ~QV_MAPSTR2PTRITERATOR();

  void RESET();
  QV_MAPSTR2PTRITERATOR& operator++();
  QV_MAPSTR2PTRITERATOR operator++(int);
  void* operator()(STRPP& key, void*& value) const;
  operator void*() const { return m_on ? const_cast<QV_MAPSTR2PTRITERATOR*>(this) : nullptr; }

 private:
  void fetch();

  QV_POSITION m_next;  // where the walk continues
  STRPP m_key;
  void* m_value;
  QV_MAPSTRINGTOPTR* m_map;
  bool m_on;  // the iterator stands on an element
};
