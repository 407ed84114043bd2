// CQVPROFILE, TRAITMANAGER and CQVTRAITMANAGER.
#include <qvtraits/trait.h>

#include <win/kernel.h>

#include <cstdio>
#include <cstring>

namespace {
// Holds profile settings in a two-level cache, section then key, in front of an ini-style file
// read and written through the Windows profile calls. An active manager answers reads from the
// cache and goes to the file only on a miss, and its writes stay in the cache until WRITE flushes
// them. An inactive one passes straight through to the file. Registered traits hold the live
// values: WRITEBACK collects these into the cache and READ hands fresh ones out, so saving needs
// WRITEBACK before WRITE. The file commands build on those steps and on overridable-looking dialog
// hooks that answer with kYes, kNo or kCancel.
const char* text_of(const STRPP& s) {
  const char* t = s;
  return t ? t : "";
}
const char* text_of(const char* t) { return t ? t : ""; }

constexpr int kYes = 6;
constexpr int kNo = 7;
constexpr int kCancel = 2;
}  // namespace

// ---- CQVPROFILE ----
CQVPROFILE::CQVPROFILE() : m_sections(10) {}

CQVPROFILE::~CQVPROFILE() { EMPTY(); }

// On success the pointer refers to the string the profile itself owns, so callers must not delete
// it or keep it past EMPTY. On failure value is left as it was.
int CQVPROFILE::LOOKUP(const char* section, const char* key, STRPP*& value) {
  void* inner = nullptr;
  if (!m_sections.LOOKUP(text_of(section), inner) || !inner) return 0;
  void* v = nullptr;
  if (!static_cast<QV_MAPSTRINGTOPTR*>(inner)->LOOKUP(text_of(key), v) || !v) return 0;
  value = static_cast<STRPP*>(v);
  return 1;
}

int CQVPROFILE::ISIN(const char* section, const char* key) {
  STRPP* v = nullptr;
  return LOOKUP(section, key, v);
}

int CQVPROFILE::GETPROFILEINT(const char* section, const char* key, int defaultValue) {
  STRPP* v = nullptr;
  if (!LOOKUP(section, key, v)) return defaultValue;
  int out = 0;
  v->VALUE(out);
  return out;
}

int CQVPROFILE::WRITEPROFILESTRING(const char* section, const char* key, const char* value) {
  // The reference is to the map's own slot, so assigning through it stores the new inner map. The
  // key slot below works the same way, and an existing string is overwritten in place rather than
  // replaced.
  void*& inner = m_sections[text_of(section)];
  if (!inner) inner = new QV_MAPSTRINGTOPTR(10);
  void*& slot = (*static_cast<QV_MAPSTRINGTOPTR*>(inner))[text_of(key)];
  if (!slot) slot = new STRPP("");
  *static_cast<STRPP*>(slot) = text_of(value);
  return 1;
}

int CQVPROFILE::WRITEPROFILEINT(const char* section, const char* key, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return WRITEPROFILESTRING(section, key, text);
}

STRPP CQVPROFILE::GETPROFILESTRING(const char* section, const char* key, const char* defaultValue) {
  STRPP* v = nullptr;
  if (!LOOKUP(section, key, v)) return STRPP(text_of(defaultValue));
  return *v;
}

// The maps hold bare pointers, so each string is deleted before its key map, and the outer map is
// cleared last, once nothing needs its entries.
void CQVPROFILE::EMPTY() {
  QV_POSITION pos = m_sections.GETSTARTPOSITION();
  STRPP name;
  void* inner = nullptr;
  while (pos) {
    m_sections.GETNEXTASSOC(pos, name, inner);
    QV_MAPSTRINGTOPTR* keys = static_cast<QV_MAPSTRINGTOPTR*>(inner);
    if (!keys) continue;
    QV_POSITION kp = keys->GETSTARTPOSITION();
    void* value = nullptr;
    while (kp) {
      keys->GETNEXTASSOC(kp, name, value);
      delete static_cast<STRPP*>(value);
    }
    delete keys;
  }
  m_sections.REMOVEALL();
}

// ---- TRAITMANAGER ----
TRAITMANAGER::TRAITMANAGER(unsigned active)
    : m_traits(10), m_changed(0), m_fileName(""), m_active(static_cast<int16_t>(active ? 1 : 0)) {
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  // The qualified call fixes the starting name to this class's "default.cfg", even while a derived
  // manager is being built.
  m_fileName = TRAITMANAGER::GETFILENAME();
}

TRAITMANAGER::~TRAITMANAGER() {}

int TRAITMANAGER::DOOPENDIALOG(STRPP& name) {
  name = "default.cfg";
  return kYes;
}

int TRAITMANAGER::DOASKSAVEMESSAGEBOX() { return kYes; }

int TRAITMANAGER::DOSAVEASDIALOG(STRPP& name) {
  name = "default.cfg";
  return kYes;
}

STRPP TRAITMANAGER::GETFILENAME() { return STRPP("default.cfg"); }

void TRAITMANAGER::SETFILENAME(STRPP name) { m_fileName = name; }

int TRAITMANAGER::ISCHANGED() { return m_changed; }

void TRAITMANAGER::SETCHANGED() { m_changed = 1; }

// The list only refers to traits and never deletes them, so a trait has to be removed before it
// dies. An inactive manager keeps no list, which leaves READ, RESET and WRITEBACK with nothing to
// visit.
void TRAITMANAGER::INSERT(TRAIT* trait) {
  if (m_active && trait) m_traits.ADDHEAD(trait);
}

void TRAITMANAGER::REMOVE(TRAIT* trait) {
  if (!m_active) return;
  QV_POSITION pos = m_traits.FIND(trait);
  if (pos) m_traits.REMOVEAT(pos);
}

void TRAITMANAGER::READ() {
  // The cache must be emptied first; otherwise the traits would be given the old values again
  // instead of those in the file.
  m_cache.EMPTY();
  QV_POSITION pos = m_traits.GETHEADPOSITION();
  while (pos) static_cast<TRAIT*>(m_traits.GETNEXT(pos))->READ();
}

void TRAITMANAGER::RESET() {
  QV_POSITION pos = m_traits.GETHEADPOSITION();
  while (pos) static_cast<TRAIT*>(m_traits.GETNEXT(pos))->RESET();
}

// Asks the traits to write their values, which is what lets m_changed reflect edits made only in
// memory.
void TRAITMANAGER::WRITEBACK() {
  QV_POSITION pos = m_traits.GETHEADPOSITION();
  while (pos) static_cast<TRAIT*>(m_traits.GETNEXT(pos))->WRITE();
}

// Writes every cached entry, including ones that were merely read, so defaults picked up on a miss
// also end up in the file.
void TRAITMANAGER::WRITE() {
  QV_POSITION pos = m_cache.m_sections.GETSTARTPOSITION();
  STRPP section;
  void* inner = nullptr;
  while (pos) {
    m_cache.m_sections.GETNEXTASSOC(pos, section, inner);
    QV_MAPSTRINGTOPTR* keys = static_cast<QV_MAPSTRINGTOPTR*>(inner);
    if (!keys) continue;
    QV_POSITION kp = keys->GETSTARTPOSITION();
    STRPP key;
    void* value = nullptr;
    while (kp) {
      keys->GETNEXTASSOC(kp, key, value);
      DROPTOFILE(section, key, *static_cast<STRPP*>(value));
    }
  }
  m_changed = 0;
}

int TRAITMANAGER::GETPROFILEINT(const STRPP& section, const STRPP& key, int defaultValue) {
  if (!m_active) return PEAKFROMFILE(section, key, defaultValue);
  if (m_cache.ISIN(text_of(section), text_of(key))) return m_cache.GETPROFILEINT(text_of(section), text_of(key), defaultValue);
  int v = PEAKFROMFILE(section, key, defaultValue);
  // The result is cached even when it is just the default. If a missing key is first read with
  // default 5, a later read with default 9 still gives 5. m_changed stays untouched, as reading is
  // not an edit.
  m_cache.WRITEPROFILEINT(text_of(section), text_of(key), v);
  return v;
}

STRPP TRAITMANAGER::GETPROFILESTRING(const STRPP& section, const STRPP& key, const char* defaultValue) {
  if (!m_active) return PEAKFROMFILE(section, key, defaultValue);
  if (m_cache.ISIN(text_of(section), text_of(key)))
    return m_cache.GETPROFILESTRING(text_of(section), text_of(key), defaultValue);
  STRPP v = PEAKFROMFILE(section, key, defaultValue);
  m_cache.WRITEPROFILESTRING(text_of(section), text_of(key), text_of(v));
  return v;
}

int TRAITMANAGER::WRITEPROFILEINT(const STRPP& section, const STRPP& key, int value) {
  if (!m_active) return DROPTOFILE(section, key, value);
  // An entry the cache does not hold yet is always taken, whatever its value.
  if (m_cache.ISIN(text_of(section), text_of(key)) &&
      m_cache.GETPROFILEINT(text_of(section), text_of(key), 0) == value)
    return 1;
  // Reached only for a new entry or a different value, so writing back unchanged traits does not
  // cause a save question.
  m_changed = 1;
  m_cache.WRITEPROFILEINT(text_of(section), text_of(key), value);
  return 1;
}

int TRAITMANAGER::WRITEPROFILESTRING(const STRPP& section, const STRPP& key, const char* value) {
  if (!m_active) return DROPTOFILE(section, key, STRPP(text_of(value)));
  if (m_cache.ISIN(text_of(section), text_of(key)) &&
      m_cache.GETPROFILESTRING(text_of(section), text_of(key), nullptr) == text_of(value))
    return 1;
  m_changed = 1;
  m_cache.WRITEPROFILESTRING(text_of(section), text_of(key), value);
  return 1;
}

int TRAITMANAGER::PEAKFROMFILE(const STRPP& section, const STRPP& key, const int& defaultValue) {
  return static_cast<int>(GetPrivateProfileInt(text_of(section), text_of(key), defaultValue, text_of(m_fileName)));
}

// The text passes through the shared m_readBuffer, so a value longer than the buffer less its
// terminator comes back cut. The returned string is built from the buffer, which the next read
// overwrites.
STRPP TRAITMANAGER::PEAKFROMFILE(const STRPP& section, const STRPP& key, const char* defaultValue) {
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  GetPrivateProfileString(text_of(section), text_of(key), text_of(defaultValue), m_readBuffer, sizeof m_readBuffer,
                          text_of(m_fileName));
  m_readBuffer[sizeof m_readBuffer - 1] = '\0';
  return STRPP(m_readBuffer);
}

int TRAITMANAGER::DROPTOFILE(const STRPP& section, const STRPP& key, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileString(text_of(section), text_of(key), text, text_of(m_fileName)) ? 1 : 0;
}

// A null value is passed on as empty text, because the Windows call would take a null pointer as a
// request to delete the key.
int TRAITMANAGER::DROPTOFILE(const STRPP& section, const STRPP& key, const STRPP& value) {
  return WritePrivateProfileString(text_of(section), text_of(key), text_of(value), text_of(m_fileName)) ? 1 : 0;
}

int TRAITMANAGER::ASKSAVE() {
  // Must come before the test of m_changed, since a trait may hold an edit the cache has not seen
  // yet.
  WRITEBACK();
  // kNo here means there was nothing to ask, and callers carry on as if saving had been declined.
  // Without a file name the question is put even when nothing changed.
  if (!m_changed && m_fileName.LENGTH() > 0) return kNo;
  int answer = DOASKSAVEMESSAGEBOX();
  if (answer == kYes) {
    // A cancel in SAVEAS is returned as the answer, so it also stops NEW or OPEN.
    if (m_fileName.LENGTH() == 0) return SAVEAS();
    WRITE();
  }
  return answer;
}

int TRAITMANAGER::NEW() {
  int answer = ASKSAVE();
  // A cancelled question keeps the current settings.
  if (answer == 0 || answer == kCancel) return answer;
  // The name is switched only after the old settings have been dealt with, and before READ, which
  // loads from whatever file is named.
  SETFILENAME(STRPP("default.cfg"));
  READ();
  return kYes;
}

int TRAITMANAGER::OPEN() {
  if (ASKSAVE() == kCancel) return kCancel;
  // The dialog works on a copy, so cancelling leaves the current name alone.
  STRPP name(m_fileName);
  if (DOOPENDIALOG(name) == kCancel) return kCancel;
  SETFILENAME(name);
  READ();
  return kYes;
}

int TRAITMANAGER::SAVE() {
  if (m_fileName.LENGTH() == 0) return SAVEAS();
  WRITEBACK();
  WRITE();
  return kYes;
}

int TRAITMANAGER::SAVEAS() {
  STRPP name(m_fileName);
  if (DOSAVEASDIALOG(name) == kCancel) return kCancel;
  // Has to precede WRITEBACK as well as WRITE, because every file write goes to m_fileName.
  SETFILENAME(name);
  WRITEBACK();
  WRITE();
  return kYes;
}

// ---- CQVTRAITMANAGER ----
CQVTRAITMANAGER::CQVTRAITMANAGER(unsigned active) : TRAITMANAGER(active) {}

CQVTRAITMANAGER::~CQVTRAITMANAGER() {}

STRPP CQVTRAITMANAGER::GETFILENAME() { return STRPP(""); }

// 1 matches neither kYes nor kCancel: tested as in ASKSAVE it writes nothing, and tested as in
// OPEN or SAVEAS it carries on with the name passed in.
int CQVTRAITMANAGER::DOOPENDIALOG(STRPP&) { return 1; }

int CQVTRAITMANAGER::DOASKSAVEMESSAGEBOX() { return 1; }

int CQVTRAITMANAGER::DOSAVEASDIALOG(STRPP&) { return 1; }
