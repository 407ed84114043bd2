// HIERRECSENGINE: records as a tree under an invisible root (item -1), each stored record carrying
// its level behind the caller's bytes, with the pre-order list of the displayed items.
#include <qvcontrols/recengine.h>

#include <qvcontrols/recdraw.h>
#include <qvcontrols/vformat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Keeps the tree as links in an item table while the record bytes live in the base class's buffer.
// INIT must come first, as it allocates the table, the row list and the one-record scratch buffer
// the methods share. Adding, deleting and sorting relink table entries; the row list is derived
// from those links and goes stale until UPDATEDISPITEMS rebuilds it, while expanding and
// collapsing patch it in place. Callers name an item by slot (REC_ITEM) or by displayed row
// (REC_LINE), and GETINDEX converts between the two. Deleted slots form a chain from which
// ADDRECORD takes first.
HIERRECSENGINE::HIERRECSENGINE(unsigned long style_bits)
    : RECORDSENGINE(style_bits),
      displayList(nullptr),
      displayedCount(0),
      freeSlot(NO_INDEX),
      slotsUsed(0),
      userLength(0),
      scratchRecord(nullptr) {}

HIERRECSENGINE::~HIERRECSENGINE() {
  free(displayList);
  free(scratchRecord);
}

uint16_t& HIERRECSENGINE::ITEMSTATE(long i) { return entry(i).state; }
int32_t& HIERRECSENGINE::ITEMINDEX(long i) { return entry(i).recordNumber; }
char*& HIERRECSENGINE::ITEMKEY(long i) { return entry(i).key; }
int32_t& HIERRECSENGINE::ITEMPARENT(long i) { return entry(i).parent; }
int32_t& HIERRECSENGINE::ITEMFCHILD(long i) { return entry(i).firstChild; }
int32_t& HIERRECSENGINE::ITEMNEXT(long i) { return entry(i).next; }
int32_t& HIERRECSENGINE::ITEMNCHILDS(long i) { return entry(i).childCount; }
void HIERRECSENGINE::SWAPINDEX(long a, long b) { std::swap(entry(a), entry(b)); }

// Empties the tree by forgetting the slots rather than clearing them; ADDRECORD fills in each
// entry again when it hands the slot out. The root starts expanded, so additions under it refresh
// the row list.
void HIERRECSENGINE::reset_root() {
  HIERITEM& root = entry(-1);
  root = HIERITEM{};
  root.state = RECST_EXP;
  root.parent = root.firstChild = root.next = NO_INDEX;
  root.childCount = 0;
  displayedCount = 0;
  slotsUsed = 0;
  freeSlot = NO_INDEX;
}

// Two bytes are added to each record for the level. The limit 0x7FFD keeps the sum at 0x7FFF or
// less, which still fits the SHORT in bufferParams.
int HIERRECSENGINE::INIT(unsigned maxRecords, unsigned recordLength) {
  if (recordLength > 0x7FFD) return 0;
  userLength = static_cast<uint16_t>(recordLength);
  if (!INITVIRTBUF(maxRecords, recordLength + 2)) return 0;
  // INITVIRTBUF maps a length of 0 to its default; the tree keeps the level even then.
  recordLength_ = recordLength + 2u;
  bufferParams.recordLength = static_cast<SHORT>(recordLength_);
  bool fresh = items == nullptr;
  // One entry more than the record limit, for the root at index -1.
  if (!items) items = calloc(static_cast<size_t>(maxRecords_) + 1, sizeof(HIERITEM));
  if (!displayList) displayList = static_cast<int32_t*>(calloc(static_cast<size_t>(maxRecords_), sizeof(int32_t)));
  if (!scratchRecord) scratchRecord = static_cast<char*>(calloc(recordLength_, 1));
  if (!items || !displayList || !scratchRecord) {
    free(items);
    items = nullptr;
    return 0;
  }
  if (fresh) reset_root();
  return 1;
}

long HIERRECSENGINE::GETCOUNT(unsigned kind) {
  if (kind == REC_LINE) return displayedCount;
  if (kind == REC_ITEM) return count;
  return 0;
}

// Slots are bounded by slotsUsed, not by count, because deletions leave holes marked RECST_DEL.
// The root counts as a valid item but not as a valid row.
int HIERRECSENGINE::ISVALIDINDEX(long index, unsigned kind) {
  if (!items) return 0;
  if (kind == REC_LINE) return index >= 0 && index < displayedCount ? 1 : 0;
  if (kind == REC_ITEM) {
    if (index < -1 || index >= slotsUsed) return 0;
    return (entry(index).state & RECST_DEL) ? 0 : 1;
  }
  return 0;
}

// Row to item is a table lookup, while item to row is a linear search. A valid item inside a
// collapsed branch has no row and gives NO_INDEX, as does the root.
long HIERRECSENGINE::GETINDEX(long index, unsigned fromKind, unsigned toKind) {
  if (!ISVALIDINDEX(index, fromKind)) return NO_INDEX;
  if (fromKind == toKind) return index;
  if (fromKind == REC_LINE && toKind == REC_ITEM) return displayList[index];
  if (fromKind == REC_ITEM && toKind == REC_LINE) {
    for (long d = 0; d < displayedCount; ++d)
      if (displayList[d] == index) return d;
  }
  return NO_INDEX;
}

unsigned HIERRECSENGINE::GETITEMSTATE(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  return i == NO_INDEX ? 0 : entry(i).state;
}

// Shared body of the getters below: resolves the index to a slot, then reads the link that the
// member pointer selects.
long HIERRECSENGINE::link_of(long index, unsigned kind, int32_t HIERITEM::*field) {
  long i = GETINDEX(index, kind, REC_ITEM);
  return i == NO_INDEX ? NO_INDEX : entry(i).*field;
}

long HIERRECSENGINE::GETITEMINDEX(long index, unsigned kind) { return link_of(index, kind, &HIERITEM::recordNumber); }
long HIERRECSENGINE::GETITEMPARENT(long index, unsigned kind) { return link_of(index, kind, &HIERITEM::parent); }
long HIERRECSENGINE::GETITEMFCHILD(long index, unsigned kind) { return link_of(index, kind, &HIERITEM::firstChild); }
long HIERRECSENGINE::GETITEMNEXT(long index, unsigned kind) { return link_of(index, kind, &HIERITEM::next); }
long HIERRECSENGINE::GETITEMNCHILDS(long index, unsigned kind) { return link_of(index, kind, &HIERITEM::childCount); }

char* HIERRECSENGINE::GETITEMKEY(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  return i == NO_INDEX ? nullptr : entry(i).key;
}

// Siblings are linked forward only, so this walks from the parent's first child. NO_INDEX comes
// back both for a first child and for an invalid index.
long HIERRECSENGINE::GETITEMPREVIOUS(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || i == -1) return NO_INDEX;
  long parent = entry(i).parent;
  if (parent == NO_INDEX) return NO_INDEX;
  long before = NO_INDEX;
  for (long c = entry(parent).firstChild; c != NO_INDEX; c = entry(c).next) {
    if (c == i) return before;
    before = c;
  }
  return NO_INDEX;
}

long HIERRECSENGINE::GETLASTCHILD(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX) return NO_INDEX;
  long c = entry(i).firstChild;
  if (c == NO_INDEX) return NO_INDEX;
  while (entry(c).next != NO_INDEX) c = entry(c).next;
  return c;
}

// Reads the record into scratchRecord, overwriting what was there, and takes the level stored
// behind the user's bytes. The root yields -1, which makes its children level 0.
unsigned HIERRECSENGINE::GETITEMLEVEL(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || i == -1) return static_cast<unsigned>(-1);
  if (!GETRECORD(i, scratchRecord, 0, REC_ITEM)) return static_cast<unsigned>(-1);
  int16_t level;
  std::memcpy(&level, scratchRecord + userLength, sizeof level);
  return static_cast<unsigned>(static_cast<int>(level));
}

// The inherited forms without a parent or a redisplay flag refuse every call; the tree uses the
// overloads below.
long HIERRECSENGINE::ADDRECORD(const char*, unsigned) { return NO_INDEX; }
int HIERRECSENGINE::DELRECORD(long, unsigned) { return 0; }

// Appends n records, packed userLength bytes apart in data, after the parent's last child and
// returns the first new slot. If space runs out midway, the records already made are kept and
// linked: asking for 5 with room for 3 adds 3.
long HIERRECSENGINE::ADDRECORD(const char* data, long parent, unsigned n) {
  if (!data || !ISVALIDINDEX(parent, REC_ITEM)) return NO_INDEX;
  int16_t level = static_cast<int16_t>(static_cast<int>(GETITEMLEVEL(parent, REC_ITEM)) + 1);
  long last = GETLASTCHILD(parent, REC_ITEM);
  long first = NO_INDEX;
  long previous = NO_INDEX;
  long made = 0;
  for (unsigned k = 0; k < n; ++k) {
    std::memcpy(scratchRecord, data + static_cast<size_t>(k) * userLength, userLength);
    std::memcpy(scratchRecord + userLength, &level, sizeof level);
    long slot;
    // A fresh slot needs a new record in the buffer, whereas a reused slot keeps its record number
    // and has that record overwritten.
    if (freeSlot == NO_INDEX) {
      if (slotsUsed >= maxRecords_ || recordsAppended >= maxRecords_) break;
      if (!buffer_append(scratchRecord, recordsAppended + 1)) break;
      slot = slotsUsed++;
      entry(slot).recordNumber = static_cast<int32_t>(++recordsAppended);
    } else {
      slot = freeSlot;
      if (!buffer_write(entry(slot).recordNumber, scratchRecord)) break;
      // The chain advances only after the write succeeded, so a failed write leaves the slot free.
      // It must also happen before e.next is reset below.
      freeSlot = entry(slot).next;
    }
    HIERITEM& e = entry(slot);
    e.state = 0;
    e.key = nullptr;
    e.parent = static_cast<int32_t>(parent);
    e.firstChild = NO_INDEX;
    e.next = NO_INDEX;
    e.childCount = 0;
    ++count;
    ++made;
    if (previous != NO_INDEX) entry(previous).next = static_cast<int32_t>(slot);
    if (first == NO_INDEX) first = slot;
    previous = slot;
  }
  if (made == 0) return NO_INDEX;
  entry(previous).state |= RECST_LASTCHILD;
  // The new siblings were chained among themselves in the loop and join the tree only here, once
  // it is known how many were made.
  HIERITEM& p = entry(parent);
  p.childCount += static_cast<int32_t>(made);
  if (last == NO_INDEX) {
    p.firstChild = static_cast<int32_t>(first);
  } else {
    entry(last).next = static_cast<int32_t>(first);
    entry(last).state = static_cast<uint16_t>(entry(last).state & ~RECST_LASTCHILD);
  }
  p.state |= RECST_HAVECHILDS;
  // Children of a collapsed parent are not displayed, so the row list is left alone for them.
  if ((p.state & RECST_EXP) || level == 0) UPDATEDISPITEMS();
  return first;
}

// Deletes the item with its whole subtree. The record stays in the buffer, and its number stays in
// the slot for the next ADDRECORD. With redisplay 0 the row list still names deleted slots until
// UPDATEDISPITEMS runs.
int HIERRECSENGINE::DELRECORD(long index, unsigned kind, int redisplay) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || i == -1) return 0;
  long prev = GETITEMPREVIOUS(i, REC_ITEM);
  long next = entry(i).next;
  long parent = entry(i).parent;
  for (long c = entry(i).firstChild; c != NO_INDEX;) {
    // Saved first, because deleting c turns its next field into a link of the free chain.
    long after = entry(c).next;
    DELRECORD(c, REC_ITEM, 0);
    c = after;
  }
  if (parent != NO_INDEX) {
    HIERITEM& p = entry(parent);
    if (p.firstChild == i) p.firstChild = static_cast<int32_t>(next);
    // In a recursive call the parent is the item being deleted above, whose child count thus falls
    // to 0 before its own slot is released.
    if (--p.childCount <= 0) {
      p.childCount = 0;
      p.state &= 0xF4FF;
    }
  }
  if (prev != NO_INDEX) {
    entry(prev).next = static_cast<int32_t>(next);
    if (next == NO_INDEX) entry(prev).state |= RECST_LASTCHILD;
  }
  HIERITEM& e = entry(i);
  if (e.state & RECST_SELECTED) countSelected = std::max(countSelected - 1, 0L);
  e.state = RECST_DEL;
  e.key = nullptr;
  e.parent = NO_INDEX;
  e.firstChild = NO_INDEX;
  // The slot goes to the head of the free chain, so the last one deleted is reused first: after
  // deleting leaf slots 4 and then 7, the next record gets 7, then 4.
  e.next = static_cast<int32_t>(freeSlot);
  e.childCount = 0;
  freeSlot = i;
  --count;
  if (redisplay) UPDATEDISPITEMS();
  return 1;
}

int HIERRECSENGINE::UPDATERECORD(long index, const char* data, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || i == -1 || !data) return 0;
  // The stored record is read first so that the level behind the user's bytes survives the
  // rewrite.
  if (!GETRECORD(i, scratchRecord, 0, REC_ITEM)) return 0;
  std::memcpy(scratchRecord, data, userLength);
  return buffer_write(entry(i).recordNumber, scratchRecord);
}

// Returns how many records lacked the full set of bits when switching on, or had it when switching
// off. With 10 records of which 4 have the bits, on gives 6 and off gives 4.
long HIERRECSENGINE::SETALLATTRIBUTES(unsigned bits, int on) {
  if (!items) return 0;
  uint16_t b = static_cast<uint16_t>(bits);
  long had = 0;
  // Every live slot, whatever holes deletions left in the table.
  for (long i = slotsUsed - 1; i >= 0; --i) {
    uint16_t& state = entry(i).state;
    if (state & RECST_DEL) continue;
    if ((state & b) == b) ++had;
    state = static_cast<uint16_t>(on ? (state | b) : (state & ~b));
  }
  return on ? count - had : had;
}

// Counts the rows taken by first, its following siblings and their open branches. A branch is
// entered only when it is both expanded and has children; FILLDISPLIST must use the same test, or
// the count and the list would disagree.
long HIERRECSENGINE::GETCOUNTCHILDREN(long first) {
  if (first == -1 || !ISVALIDINDEX(first, REC_ITEM)) return 0;
  long total = 0;
  for (long s = first; s != NO_INDEX; s = entry(s).next) {
    ++total;
    if ((entry(s).state & (RECST_EXP | RECST_HAVECHILDS)) == (RECST_EXP | RECST_HAVECHILDS))
      total += GETCOUNTCHILDREN(entry(s).firstChild);
  }
  return total;
}

// Writes slots in pre-order, each parent before its children, and returns the position after the
// last row written, where the caller continues.
long HIERRECSENGINE::FILLDISPLIST(long position, long first) {
  if (first == -1 || !ISVALIDINDEX(first, REC_ITEM)) return position;
  for (long s = first; s != NO_INDEX; s = entry(s).next) {
    displayList[position++] = static_cast<int32_t>(s);
    if ((entry(s).state & (RECST_EXP | RECST_HAVECHILDS)) == (RECST_EXP | RECST_HAVECHILDS))
      position = FILLDISPLIST(position, entry(s).firstChild);
  }
  return position;
}

// Rebuilds the whole row list from the links. The result 0 also covers an empty tree, whose row
// count is set to 0.
int HIERRECSENGINE::UPDATEDISPITEMS() {
  if (!items) return 0;
  long first = entry(-1).firstChild;
  if (first == NO_INDEX) {
    displayedCount = 0;
    return 0;
  }
  displayedCount = GETCOUNTCHILDREN(first);
  FILLDISPLIST(0, first);
  return 1;
}

// Works only on a displayed node that has children and is still collapsed. Descendants that kept
// their expanded state reappear open.
int HIERRECSENGINE::EXPANDNODE(long index, unsigned kind) {
  long d = GETINDEX(index, kind, REC_LINE);
  if (d == NO_INDEX) return 0;
  long m = displayList[d];
  HIERITEM& e = entry(m);
  if ((e.state & RECST_EXP) || !(e.state & RECST_HAVECHILDS)) return 0;
  long tail = displayedCount - (d + 1);
  long added = GETCOUNTCHILDREN(e.firstChild);
  if (added > 0) {
    // Rows below the node move down before the gap is filled. With 6 rows, node row 2 and 4 new
    // rows, rows 3 to 5 move to 7 to 9, rows 3 to 6 are filled, and the count becomes 10.
    std::memmove(displayList + d + 1 + added, displayList + d + 1, static_cast<size_t>(tail) * sizeof(int32_t));
    FILLDISPLIST(d + 1, e.firstChild);
    displayedCount += added;
  }
  e.state |= RECST_EXP;
  return 1;
}

int HIERRECSENGINE::COLLAPSENODE(long index, unsigned kind) {
  long d = GETINDEX(index, kind, REC_LINE);
  if (d == NO_INDEX) return 0;
  long m = displayList[d];
  HIERITEM& e = entry(m);
  if (!(e.state & RECST_EXP)) return 0;
  e.state = static_cast<uint16_t>(e.state & ~RECST_EXP);
  // Counted while the descendants still have their expanded bits, since clearing them first would
  // miss nested rows. With 10 rows, node row 2 and 4 removed, rows 7 to 9 move up to 3 to 5,
  // leaving 6.
  long removed = GETCOUNTCHILDREN(e.firstChild);
  long tail = std::max(displayedCount - (d + 1 + removed), 0L);
  if (tail > 0 && removed > 0)
    std::memmove(displayList + d + 1, displayList + d + 1 + removed, static_cast<size_t>(tail) * sizeof(int32_t));
  displayedCount -= std::min(removed, displayedCount);
  // Without HRS_KEEPEXPANDED the nested nodes are closed too, so expanding this node again shows
  // just its direct children.
  if (!(style & HRS_KEEPEXPANDED)) SETSTATETOALLCHILDREN(e.firstChild, RECST_EXP, 0);
  return 1;
}

// Applies the low 16 bits to first, its following siblings and their descendants, displayed or
// not. The row list is not updated.
void HIERRECSENGINE::SETSTATETOALLCHILDREN(long first, unsigned long bits, int on) {
  if (first == -1 || !ISVALIDINDEX(first, REC_ITEM)) return;
  uint16_t b = static_cast<uint16_t>(bits & 0xFFFF);
  for (long s = first; s != NO_INDEX; s = entry(s).next) {
    HIERITEM& e = entry(s);
    e.state = static_cast<uint16_t>(on ? (e.state | b) : (e.state & ~b));
    if (e.state & RECST_HAVECHILDS) SETSTATETOALLCHILDREN(e.firstChild, bits, on);
  }
}

int HIERRECSENGINE::FLUSH() {
  int r = RECORDSENGINE::FLUSH();
  if (items) reset_root();
  return r;
}

// Merges two sorted sibling chains by relinking them. The keys must already be in place, cut to
// the same length as in SORT.
long HIERRECSENGINE::LMERGE(int column, RECDRAWENGINE* draw, int ascending, long a, long b) {
  VFORMATITEM* format = draw ? (*draw)(column) : nullptr;
  if (!format) return a != NO_INDEX ? a : b;
  unsigned keyLength = std::min(format->GETDATALEN(), 20u);
  // The root's next field, otherwise unused, serves as the head of the merged chain, so the first
  // link needs no special case. It is reset before returning.
  long tail = -1;
  while (a != NO_INDEX && b != NO_INDEX) {
    int c = format->COMPDATA(entry(a).key, entry(b).key, keyLength);
    // Equal keys take from b. LSORT passes the earlier half as b, so equal records keep their
    // order in both directions.
    bool take_a = ascending ? c < 0 : c > 0;
    long taken = take_a ? a : b;
    entry(tail).next = static_cast<int32_t>(taken);
    tail = taken;
    if (take_a) a = entry(a).next; else b = entry(b).next;
  }
  entry(tail).next = static_cast<int32_t>(a != NO_INDEX ? a : b);
  long result = entry(-1).next;
  entry(-1).next = NO_INDEX;
  return result;
}

// Merge sort on the sibling links: splits the chain, sorts both halves and merges them.
long HIERRECSENGINE::LSORT(int column, RECDRAWENGINE* draw, long first, int ascending) {
  if (first == NO_INDEX) return NO_INDEX;
  long slow = first;
  long fast = entry(first).next;
  // fast moves two steps for each step of slow, so slow ends on the last node of the first half.
  // Five nodes split into 3 and 2, four into 2 and 2.
  while (fast != NO_INDEX) {
    fast = entry(fast).next;
    if (fast == NO_INDEX) break;
    slow = entry(slow).next;
    fast = entry(fast).next;
  }
  long second = entry(slow).next;
  entry(slow).next = NO_INDEX;
  if (second == NO_INDEX) return first;
  long sorted_second = LSORT(column, draw, second, ascending);
  long sorted_first = LSORT(column, draw, first, ascending);
  return LMERGE(column, draw, ascending, sorted_second, sorted_first);
}

// Sorts the children of parent, with NO_INDEX meaning the root. Flag 1 sorts descending, 2 also
// sorts the levels below, and 4 rebuilds the row list afterwards.
void HIERRECSENGINE::SORT(int column, RECDRAWENGINE* draw, unsigned flags, long parent) {
  if (parent == NO_INDEX) parent = -1;
  VFORMATITEM* format = draw ? (*draw)(column) : nullptr;
  if (!format || !ISVALIDINDEX(parent, REC_ITEM)) return;
  unsigned keyLength = std::min(format->GETDATALEN(), 20u);
  if (keyLength == 0) return;
  long n = entry(parent).childCount;
  if (n <= 0) return;
  {
    // One zero-filled block holds a key of at most 20 bytes per child, and the entries point into
    // it during the sort. A record that does not fit the format or cannot be read keeps its zeroed
    // key.
    std::unique_ptr<char[]> keys(new (std::nothrow) char[static_cast<size_t>(n) * keyLength]());
    std::unique_ptr<char[]> record(new (std::nothrow) char[recordLength_]);
    if (!keys || !record) return;
    long k = 0;
    for (long c = entry(parent).firstChild; c != NO_INDEX && k < n; c = entry(c).next, ++k) {
      char* slot = keys.get() + static_cast<size_t>(k) * keyLength;
      if (format->FITSRECORD(recordLength_) && buffer_read(entry(c).recordNumber, record.get()))
        format->GETDATA(record.get(), slot, keyLength);
      entry(c).key = slot;
      // Any child may end up last, so the mark is cleared on all of them and set on the new tail
      // after the sort.
      entry(c).state = static_cast<uint16_t>(entry(c).state & ~RECST_LASTCHILD);
    }
    record.reset();
    entry(parent).firstChild = static_cast<int32_t>(LSORT(column, draw, entry(parent).firstChild, (flags & 1) == 0));
    long last = entry(parent).firstChild;
    for (long c = last; c != NO_INDEX; c = entry(c).next) {
      // The key block is freed at the end of this scope, so no entry may keep pointing into it.
      entry(c).key = nullptr;
      last = c;
    }
    if (last != NO_INDEX) entry(last).state |= RECST_LASTCHILD;
  }
  // Runs after this level's keys are freed. Flag 4 is dropped for the recursion, so the row list
  // is rebuilt once by the outermost call.
  if (flags & 0x0002) {
    for (long c = entry(parent).firstChild; c != NO_INDEX; c = entry(c).next)
      if (entry(c).state & RECST_HAVECHILDS) SORT(column, draw, flags & ~0x0004u, c);
  }
  if (flags & 0x0004) UPDATEDISPITEMS();
}

// Gives null when memory runs out. The engine still needs INIT, and the caller hands it back
// through RELEASEHIERRECSENGINE, which accepts null.
QV_CAPI HIERRECSENGINE* CREATEHIERRECSENGINE(unsigned long style) {
  return new (std::nothrow) HIERRECSENGINE(style);
}

QV_CAPI void RELEASEHIERRECSENGINE(HIERRECSENGINE* engine) { delete engine; }
