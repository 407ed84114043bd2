// QV_PTRLIST and its iterator.
#include <qvtraits/ptrlist.h>

#include <cstdlib>
#include <new>

// Stores pointers in a doubly linked list whose nodes are carved from larger blocks. NEWNODE takes
// nodes from a free list, FREENODE puts them back, and the memory returns to the heap only in
// REMOVEALL. A QV_POSITION is the node's address, so it is valid until that node is removed. The
// list does not own what its pointers refer to. The iterator at the end walks a list either way
// through function pointers chosen once.
QV_PTRLIST::QV_PTRLIST(int blockSize)
    : m_pHead(nullptr), m_pTail(nullptr), m_nCount(0), m_pFree(nullptr), m_pBlocks(nullptr),
      m_nBlockSize(blockSize > 0 ? blockSize : 10) {}

QV_PTRLIST::~QV_PTRLIST() { REMOVEALL(); }

// Fills in the new node's own links; the caller must still point the neighbours, head and tail at
// it.
QV_PTRLIST::NODE* QV_PTRLIST::NEWNODE(NODE* pPrev, NODE* pNext) {
  if (!m_pFree) {
    // Header and nodes share one allocation, with the nodes starting right behind the header. A
    // block size of 10 gives ten insertions before the next allocation.
    size_t bytes = sizeof(BLOCK) + sizeof(NODE) * static_cast<size_t>(m_nBlockSize);
    BLOCK* block = static_cast<BLOCK*>(::operator new(bytes));
    block->pPrev = m_pBlocks;
    block->count = static_cast<uint16_t>(m_nBlockSize);
    block->reserved = 0;
    m_pBlocks = block;
    NODE* nodes = reinterpret_cast<NODE*>(block + 1);
    // Thread back to front so the block's first node is handed out first.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      nodes[i].pNext = m_pFree;
      m_pFree = &nodes[i];
    }
  }
  NODE* node = m_pFree;
  m_pFree = node->pNext;
  node->pPrev = pPrev;
  node->pNext = pNext;
  node->data = nullptr;
  ++m_nCount;
  return node;
}

// Expects the node to be unlinked already. Its pNext is reused for the free list, so callers must
// read the links and data they need beforehand.
void QV_PTRLIST::FREENODE(NODE* node) {
  node->pNext = m_pFree;
  m_pFree = node;
  --m_nCount;
}

int QV_PTRLIST::GETBLOCKCOUNT() const {
  int n = 0;
  for (BLOCK* b = m_pBlocks; b; b = b->pPrev) ++n;
  return n;
}

QV_POSITION QV_PTRLIST::ADDHEAD(void* p) {
  NODE* node = NEWNODE(nullptr, m_pHead);
  node->data = p;
  // In an empty list the new node is the tail as well.
  if (m_pHead) m_pHead->pPrev = node;
  else m_pTail = node;
  m_pHead = node;
  return node;
}

QV_POSITION QV_PTRLIST::ADDTAIL(void* p) {
  NODE* node = NEWNODE(m_pTail, nullptr);
  node->data = p;
  if (m_pTail) m_pTail->pNext = node;
  else m_pHead = node;
  m_pTail = node;
  return node;
}

void QV_PTRLIST::ADDHEAD(QV_PTRLIST* other) {
  if (!other) return;
  // Walk backwards so the other list's order is kept in front of ours.
  QV_POSITION pos = other->GETTAILPOSITION();
  int n = other->GETCOUNT();  // other may be this list
  for (int i = 0; i < n && pos; ++i) ADDHEAD(other->GETPREV(pos));
}

void QV_PTRLIST::ADDTAIL(QV_PTRLIST* other) {
  if (!other) return;
  QV_POSITION pos = other->GETHEADPOSITION();
  // The count is taken first because other may be this list, which grows during the loop: 1, 2
  // added to itself gives 1, 2, 1, 2 and stops.
  int n = other->GETCOUNT();
  for (int i = 0; i < n && pos; ++i) ADDTAIL(other->GETNEXT(pos));
}

void* QV_PTRLIST::REMOVEHEAD() {
  NODE* node = m_pHead;
  // Null also comes back for a stored null pointer, so check the count where the two must be told
  // apart.
  if (!node) return nullptr;
  void* data = node->data;
  m_pHead = node->pNext;
  if (m_pHead) m_pHead->pPrev = nullptr;
  else m_pTail = nullptr;
  FREENODE(node);
  return data;
}

void* QV_PTRLIST::REMOVETAIL() {
  NODE* node = m_pTail;
  if (!node) return nullptr;
  void* data = node->data;
  m_pTail = node->pPrev;
  if (m_pTail) m_pTail->pNext = nullptr;
  else m_pHead = nullptr;
  FREENODE(node);
  return data;
}

QV_POSITION QV_PTRLIST::INSERTBEFORE(QV_POSITION position, void* p) {
  if (!position) return ADDHEAD(p);
  NODE* old = static_cast<NODE*>(position);
  // The new node copies old->pPrev here, and the old neighbour is relinked through it, before that
  // link is overwritten below.
  NODE* node = NEWNODE(old->pPrev, old);
  node->data = p;
  if (old->pPrev) old->pPrev->pNext = node;
  else m_pHead = node;
  old->pPrev = node;
  return node;
}

QV_POSITION QV_PTRLIST::INSERTAFTER(QV_POSITION position, void* p) {
  if (!position) return ADDTAIL(p);
  NODE* old = static_cast<NODE*>(position);
  NODE* node = NEWNODE(old, old->pNext);
  node->data = p;
  if (old->pNext) old->pNext->pPrev = node;
  else m_pTail = node;
  old->pNext = node;
  return node;
}

void QV_PTRLIST::REMOVEAT(QV_POSITION position) {
  NODE* node = static_cast<NODE*>(position);
  if (!node) return;
  // Head and tail are tested separately, so removing the sole node sets both to null. The position
  // is invalid afterwards; a caller walking the list must fetch the next one first.
  if (node == m_pHead) m_pHead = node->pNext;
  else node->pPrev->pNext = node->pNext;
  if (node == m_pTail) m_pTail = node->pPrev;
  else node->pNext->pPrev = node->pPrev;
  FREENODE(node);
}

QV_POSITION QV_PTRLIST::FINDINDEX(int i) const {
  if (i < 0 || i >= m_nCount) return nullptr;
  NODE* node = m_pHead;
  while (i-- > 0 && node) node = node->pNext;
  return node;
}

QV_POSITION QV_PTRLIST::FIND(void* p, QV_POSITION after) const {
  // Starts behind the given position, so passing the last result finds the next duplicate.
  NODE* node = after ? static_cast<NODE*>(after)->pNext : m_pHead;
  for (; node; node = node->pNext) {
    if (node->data == p) return node;
  }
  return nullptr;
}

void QV_PTRLIST::REMOVEALL() {
  BLOCK* block = m_pBlocks;
  while (block) {
    // The link lies inside the block, so it is read before the block is deleted.
    BLOCK* prev = block->pPrev;
    ::operator delete(block);
    block = prev;
  }
  m_pBlocks = nullptr;
  // The free list pointed into the deleted blocks too, so it must be cleared with the head and
  // tail.
  m_pHead = m_pTail = m_pFree = nullptr;
  m_nCount = 0;
}

// ---- iterator ----
namespace {
QV_POSITION next_of(QV_POSITION p) { return static_cast<QV_PTRLIST::NODE*>(p)->pNext; }
QV_POSITION prev_of(QV_POSITION p) { return static_cast<QV_PTRLIST::NODE*>(p)->pPrev; }
QV_POSITION head_of(const QV_PTRLIST* l) { return l->GETHEADPOSITION(); }
QV_POSITION tail_of(const QV_PTRLIST* l) { return l->GETTAILPOSITION(); }
}  // namespace

// Picks the step and start functions by direction, so the same iterator code works both ways. The
// list is held by address and must outlive the iterator.
QV_PTRLISTITERATOR::QV_PTRLISTITERATOR(QV_PTRLIST& list, int forward)
    : m_advance(forward ? next_of : prev_of), m_reverse(forward ? prev_of : next_of),
      m_start(forward ? head_of : tail_of), m_current(nullptr), m_list(&list) {
  RESET();
}
