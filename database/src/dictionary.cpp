// The schema dictionaries of a session: three tables of 256 chains (fields, indexes, tables),
// entries taken from the session's pool of the common library, inserted at the head of their
// chain and never unlinked (an uninstalled entry is a tombstone that keeps its name and place).
#include <win/kernel.h>

#include <cstring>

#include "qvcommon.h"
#include "qvdbserver.h"

namespace {

// Keeps the schema entries of a session findable by name. Installing looks the prototype's name up
// first: a hit is overwritten where it stands, a miss takes a new entry from the pool, fills it
// and links it. The three entry kinds share one lookup and one install routine and differ in the
// callbacks passed in. Entries stay locked in the pool until the final cleanup, because the chains
// and the callers hold plain pointers to them.
constexpr char kLabel[] = "src\\qvdbutls";

QVDB_SESSION* SessionOf(QVDB_HANDLE handle) { return handle ? *handle : nullptr; }

void* FirstField(QVDB_SESSION* s, uint8_t h) { return s->fields[h]; }
void* FirstIndex(QVDB_SESSION* s, uint8_t h) { return s->indexes[h]; }
void* FirstTable(QVDB_SESSION* s, uint8_t h) { return s->tables[h]; }
template <typename Entry>
void* NextOf(void* entry) {
  return static_cast<Entry*>(entry)->next;
}

// Needs a session with a live pool. The entry remembers its own block handle, which is how the
// cleanup can later unlock and free it, and a sequence number is used up only once the block is
// locked.
template <typename Entry>
Entry* NewEntry(QVDB_HANDLE handle) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->pool || !*s->pool) return nullptr;
  HANDLE block = QVPOOLALLOC(*s->pool, 0x2042, sizeof(Entry));
  if (!block) return nullptr;
  auto* e = static_cast<Entry*>(QVPOOLLOCK(block));
  if (!e) {
    QVPOOLFREE(block);
    return nullptr;
  }
  e->pool = block;
  e->sequence = s->sequence++;
  return e;
}

// Cuts the text to size - 1 bytes and terminates it, so "ORDERS" into 4 bytes gives "ORD". The
// source must not be null and size must be at least 1.
void CopyName(char* target, const char* source, size_t size) {
  const size_t n = strnlen(source, size - 1);
  std::memcpy(target, source, n);
  target[n] = 0;
}

template <typename Entry, typename Dup>
Entry* Install(QVDB_HANDLE handle, const Entry* prototype, Entry* (*find)(QVDB_HANDLE, const char*),
               Entry* (*make)(QVDB_HANDLE), Entry* (QVDB_SESSION::*chains)[QVDB_DICTIONARY_CHAINS], Dup dup) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !prototype) return nullptr;
  // Reusing the entry keeps names unique in a chain and keeps its sequence number and address. It
  // is also how an uninstalled name comes back to life.
  if (Entry* e = find(handle, prototype->name)) return dup(e, prototype);
  Entry* e = make(handle);
  if (!e) return nullptr;
  dup(e, prototype);
  // Hashed from the stored copy, since that is the text later lookups compare with.
  const uint8_t h = QVDB_HASH(e->name);
  e->next = (s->*chains)[h];
  (s->*chains)[h] = e;
  return e;
}

}  // namespace

// The running value wraps at 16 bits and the low byte picks the chain, so the result cannot leave
// the 256 chains. For "AB": 65 * 31 + 66 = 2081, or 0x821, which gives chain 0x21.
QV_CAPI uint8_t QVDB_HASH(const char* name) {
  if (!name) return 0;
  uint16_t h = 0;
  for (const char* p = name; *p; ++p) h = uint16_t(h * 31 + int8_t(*p));
  return uint8_t(h & 0xFF);
}

// Walks only the chain of the name's hash and returns the first match. Uninstalled entries are
// found too, so a hit alone does not prove that the item is still installed.
QV_CAPI void* QVDB_LOOKUP(QVDB_HANDLE handle, const char* name, QvdbCompare compare, QvdbFirst first,
                          QvdbNext next) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !name || !compare || !first || !next) return nullptr;
  for (void* e = first(s, QVDB_HASH(name)); e; e = next(e)) {
    // Every entry begins with its link, then its name.
    const char* entryName = static_cast<const char*>(e) + sizeof(void*);
    if (compare(entryName, name) == 0) return e;
  }
  return nullptr;
}

QV_CAPI QVDB_FIELDENTRY* QVDB_FIND_SEG(QVDB_HANDLE handle, const char* name) {
  return static_cast<QVDB_FIELDENTRY*>(QVDB_LOOKUP(handle, name, lstrcmp, FirstField, NextOf<QVDB_FIELDENTRY>));
}
QV_CAPI QVDB_INDEXENTRY* QVDB_FIND_IDX(QVDB_HANDLE handle, const char* name) {
  return static_cast<QVDB_INDEXENTRY*>(QVDB_LOOKUP(handle, name, lstrcmp, FirstIndex, NextOf<QVDB_INDEXENTRY>));
}
QV_CAPI QVDB_TABLEENTRY* QVDB_FIND_TBL(QVDB_HANDLE handle, const char* name) {
  return static_cast<QVDB_TABLEENTRY*>(QVDB_LOOKUP(handle, name, lstrcmp, FirstTable, NextOf<QVDB_TABLEENTRY>));
}

QV_CAPI QVDB_FIELDENTRY* QVDB_NEW_SEG(QVDB_HANDLE handle) { return NewEntry<QVDB_FIELDENTRY>(handle); }
QV_CAPI QVDB_INDEXENTRY* QVDB_NEW_IDX(QVDB_HANDLE handle) { return NewEntry<QVDB_INDEXENTRY>(handle); }
QV_CAPI QVDB_TABLEENTRY* QVDB_NEW_TBL(QVDB_HANDLE handle) { return NewEntry<QVDB_TABLEENTRY>(handle); }

QV_CAPI QVDB_FIELDENTRY* QVDB_DUP_SEG(QVDB_FIELDENTRY* target, const QVDB_FIELDENTRY* prototype) {
  if (!target || !prototype) return target;
  CopyName(target->name, prototype->name, sizeof target->name);
  target->fieldType = prototype->fieldType;
  target->fieldLength = prototype->fieldLength;
  target->fieldOffset = prototype->fieldOffset;
  return target;
}

QV_CAPI QVDB_INDEXENTRY* QVDB_DUP_IDX(QVDB_INDEXENTRY* target, const QVDB_INDEXENTRY* prototype) {
  if (!target || !prototype || !prototype->name[0]) return nullptr;
  CopyName(target->name, prototype->name, sizeof target->name);
  // A prototype without key fields leaves the target's list as it was, and copying an entry onto
  // itself does not reallocate.
  if (prototype->keyFields && prototype->keyFields[0] && prototype->keyFields != target->keyFields) {
    const size_t n = strnlen(prototype->keyFields, QVDB_NAME_BLOCK - 1);
    // The extra byte is for the terminator, which the copy below does not write, so the flags have
    // to ask for zeroed memory.
    auto* copy = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, uint32_t(n + 1), kLabel, __LINE__));
    if (copy) {
      std::memcpy(copy, prototype->keyFields, n);
      // The old text goes only once its replacement exists, so a failed allocation keeps the
      // previous key list.
      if (target->keyFields) QVDB_GLOBALFREE(target->keyFields, kLabel, __LINE__);
      target->keyFields = copy;
    }
  }
  target->indexFlags = prototype->indexFlags;
  return target;
}

QV_CAPI QVDB_TABLEENTRY* QVDB_DUP_TBL(QVDB_TABLEENTRY* target, const QVDB_TABLEENTRY* prototype) {
  if (!target || !prototype) return target;
  CopyName(target->name, prototype->name, sizeof target->name);
  target->recordLength = prototype->recordLength;
  target->tableMode = prototype->tableMode;
  target->lockResource = prototype->lockResource;
  target->indexSlots = prototype->indexSlots;
  if (&target->fileSet != &prototype->fileSet) qvdb::DuplicateFileSet(target->fileSet, prototype->fileSet);
  return target;
}

QV_CAPI QVDB_FIELDENTRY* QVDB_INSTALL_SEG(QVDB_HANDLE handle, const QVDB_FIELDENTRY* prototype) {
  return Install(handle, prototype, QVDB_FIND_SEG, QVDB_NEW_SEG, &QVDB_SESSION::fields, QVDB_DUP_SEG);
}
QV_CAPI QVDB_INDEXENTRY* QVDB_INSTALL_IDX(QVDB_HANDLE handle, const QVDB_INDEXENTRY* prototype) {
  // Install ignores the result of the copy for a new entry, and QVDB_DUP_IDX refuses an empty
  // name; without this check a blank entry would be linked.
  if (!prototype || !prototype->name[0]) return nullptr;
  return Install(handle, prototype, QVDB_FIND_IDX, QVDB_NEW_IDX, &QVDB_SESSION::indexes, QVDB_DUP_IDX);
}
QV_CAPI QVDB_TABLEENTRY* QVDB_INSTALL_TBL(QVDB_HANDLE handle, const QVDB_TABLEENTRY* prototype) {
  return Install(handle, prototype, QVDB_FIND_TBL, QVDB_NEW_TBL, &QVDB_SESSION::tables, QVDB_DUP_TBL);
}

QV_CAPI QVDB_FIELDENTRY* QVDB_UNINSTALL_SEG(QVDB_HANDLE handle, const QVDB_FIELDENTRY* prototype) {
  QVDB_FIELDENTRY* e = prototype ? QVDB_FIND_SEG(handle, prototype->name) : nullptr;
  if (e) e->fieldType = e->fieldLength = e->fieldOffset = 0;
  return e;
}
QV_CAPI QVDB_INDEXENTRY* QVDB_UNINSTALL_IDX(QVDB_HANDLE handle, const QVDB_INDEXENTRY* prototype) {
  QVDB_INDEXENTRY* e = prototype ? QVDB_FIND_IDX(handle, prototype->name) : nullptr;
  if (e && e->keyFields) {
    QVDB_GLOBALFREE(e->keyFields, kLabel, __LINE__);
    // Cleared so that neither a later install nor the cleanup frees the same text again.
    e->keyFields = nullptr;
  }
  return e;
}
// The file set is left alone here; it is released with the entry in QVDB_CLEANUP_HASHTABLES.
QV_CAPI QVDB_TABLEENTRY* QVDB_UNINSTALL_TBL(QVDB_HANDLE handle, const QVDB_TABLEENTRY* prototype) {
  QVDB_TABLEENTRY* e = prototype ? QVDB_FIND_TBL(handle, prototype->name) : nullptr;
  if (e) {
    e->recordLength = e->tableMode = 0;
    e->lockResource = 0;
    e->indexSlots = 0;
  }
  return e;
}

// Has to be the last dictionary call on a session, as the chain heads are not reset after their
// entries are freed.
QV_CAPI int32_t QVDB_CLEANUP_HASHTABLES(QVDB_HANDLE handle) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s) return 1;
  auto release = [](HANDLE block) {
    if (!block) return;
    // Undoes the lock that NewEntry took.
    QVPOOLUNLOCK(block);
    QVPOOLFREE(block);
  };
  for (int h = 0; h < QVDB_DICTIONARY_CHAINS; ++h) {
    for (QVDB_FIELDENTRY* e = s->fields[h]; e;) {
      // Read before the release, because the link lies inside the block being freed.
      QVDB_FIELDENTRY* next = e->next;
      release(e->pool);
      e = next;
    }
    for (QVDB_INDEXENTRY* e = s->indexes[h]; e;) {
      QVDB_INDEXENTRY* next = e->next;
      // The key-field texts left by entries still installed go with them.
      if (e->keyFields) QVDB_GLOBALFREE(e->keyFields, kLabel, __LINE__);
      delete e->keyFieldNames;
      release(e->pool);
      e = next;
    }
    for (QVDB_TABLEENTRY* e = s->tables[h]; e;) {
      QVDB_TABLEENTRY* next = e->next;
      // What the table entry holds must go before the block that contains the entry itself.
      qvdb::ReleaseTable(*e);
      release(e->pool);
      e = next;
    }
  }
  return 0;
}
