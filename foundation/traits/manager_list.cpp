// TRAITMANAGERLIST: the table of trait managers with reference-counted ids.
#include <qvtraits/trait.h>

#include <cstring>

// Lets callers that name the same configuration file share one manager, using its table index as
// the id. GETMANAGERID finds or creates the entry and counts one use; RELEASEMANAGERID counts it
// back and deletes the manager with the last use, so each successful get needs one release. A slot
// is free exactly while its count is 0, which is why the table starts zeroed. The calls that take
// an id and a trait or a value pass them to the manager only while the slot is in use.
TRAITMANAGERLIST::TRAITMANAGERLIST(unsigned capacity)
    : m_entries(nullptr), m_capacity(capacity == 0 ? 100 : static_cast<int>(capacity)) {
  m_entries = new ENTRY[static_cast<size_t>(m_capacity)];
  std::memset(m_entries, 0, sizeof(ENTRY) * static_cast<size_t>(m_capacity));
  TRAIT::MMANAGER = this;
}

TRAITMANAGERLIST::~TRAITMANAGERLIST() {
  // Managers go whatever their count, and before MMANAGER is cleared, so code that runs during
  // their deletion can still find the table.
  for (int i = 0; i < m_capacity; ++i) DESTROYENTRY(i);
  delete[] m_entries;
  if (TRAIT::MMANAGER == this) TRAIT::MMANAGER = nullptr;
}

int TRAITMANAGERLIST::GETFREEENTRY() const {
  for (int i = 0; i < m_capacity; ++i) {
    if (m_entries[i].refs == 0) return i;
  }
  return -1;
}

int TRAITMANAGERLIST::ISACTIVE(int id) const { return ISENTRYACTIVE(id); }

int TRAITMANAGERLIST::GETREFCOUNT(int id) const { return ISENTRYVALID(id) ? m_entries[id].refs : 0; }

TRAITMANAGER* TRAITMANAGERLIST::GETMANAGER(int id) const { return ISENTRYACTIVE(id) ? m_entries[id].manager : nullptr; }

void TRAITMANAGERLIST::DESTROYENTRY(int id) {
  if (!ISENTRYACTIVE(id)) return;
  // The count stays nonzero during the delete, so GETFREEENTRY cannot hand out the slot before the
  // manager is gone.
  delete m_entries[id].manager;
  m_entries[id].manager = nullptr;
  m_entries[id].refs = 0;
}

int TRAITMANAGERLIST::LOOKUPENTRY(const STRPP& name) const {
  for (int i = 0; i < m_capacity; ++i) {
    // Compares with the manager's present file name, not the one it was created with.
    if (ISENTRYACTIVE(i) && m_entries[i].manager->FILENAME() == name) return i;
  }
  return -1;
}

int TRAITMANAGERLIST::CREATEENTRY(const STRPP& name) {
  int id = GETFREEENTRY();
  if (id < 0) return -1;
  TRAITMANAGER* manager = new TRAITMANAGER(1);
  // Named before the entry becomes active, since LOOKUPENTRY matches active entries by this name.
  manager->SETFILENAME(name);
  m_entries[id].manager = manager;
  m_entries[id].refs = 1;
  return id;
}

int TRAITMANAGERLIST::GETMANAGERID(const STRPP& name) {
  int id = LOOKUPENTRY(name);
  if (id >= 0) {
    ++m_entries[id].refs;
    return id;
  }
  return CREATEENTRY(name);
}

int TRAITMANAGERLIST::RELEASEMANAGERID(int id) {
  if (!ISENTRYACTIVE(id)) return 0;
  // After two gets of one name the count is 2: the first release leaves 1, the second deletes the
  // manager and frees the id for reuse.
  if (m_entries[id].refs == 1) DESTROYENTRY(id);
  else --m_entries[id].refs;
  return id;
}

int TRAITMANAGERLIST::INSERT(int id, TRAIT* trait) {
  // The range is tested before the count, so the -1 of a full table can be passed in and is turned
  // away.
  if (!ISENTRYACTIVE(id)) return 0;
  m_entries[id].manager->INSERT(trait);
  return id;
}

int TRAITMANAGERLIST::REMOVE(int id, TRAIT* trait) {
  if (!ISENTRYACTIVE(id)) return 0;
  m_entries[id].manager->REMOVE(trait);
  return id;
}

int TRAITMANAGERLIST::GETPROFILEINT(int id, const STRPP& section, const STRPP& key, int defaultValue) {
  if (!ISENTRYACTIVE(id)) return defaultValue;
  return m_entries[id].manager->GETPROFILEINT(section, key, defaultValue);
}

STRPP TRAITMANAGERLIST::GETPROFILESTRING(int id, const STRPP& section, const STRPP& key, const char* defaultValue) {
  // A null default becomes empty text here; for an active id it is handed to the manager as it is.
  if (!ISENTRYACTIVE(id)) return STRPP(defaultValue ? defaultValue : "");
  return m_entries[id].manager->GETPROFILESTRING(section, key, defaultValue);
}

int TRAITMANAGERLIST::WRITEPROFILEINT(int id, const STRPP& section, const STRPP& key, int value) {
  if (!ISENTRYACTIVE(id)) return 0;
  return m_entries[id].manager->WRITEPROFILEINT(section, key, value);
}

int TRAITMANAGERLIST::WRITEPROFILESTRING(int id, const STRPP& section, const STRPP& key, const char* value) {
  if (!ISENTRYACTIVE(id)) return 0;
  return m_entries[id].manager->WRITEPROFILESTRING(section, key, value);
}

int TRAITMANAGERLIST::DROPTOFILE(int id, const STRPP& section, const STRPP& key, int value) {
  if (!ISENTRYACTIVE(id)) return 0;
  return m_entries[id].manager->DROPTOFILE(section, key, value);
}

int TRAITMANAGERLIST::DROPTOFILE(int id, const STRPP& section, const STRPP& key, const STRPP& value) {
  if (!ISENTRYACTIVE(id)) return 0;
  return m_entries[id].manager->DROPTOFILE(section, key, value);
}
