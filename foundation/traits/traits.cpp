// DESCRIPTOR, TRAIT and the integer, text and font traits.
#include <qvtraits/qvtraits.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Implements settings that live in memory as an integer, a string or a font and are kept in a
// profile through one manager list shared by all traits. CREATE stores the section, key and
// default, then links the trait, which registers it and reads its saved value when its manager is
// active. From then on the manager can drive READ, WRITE and RESET, and destruction writes the
// value back and unregisters it. Descriptors name sections and keys, either as plain text or as a
// string resource loaded on first use. Without a manager list, reads give the default.
TRAITMANAGERLIST* TRAIT::MMANAGER = nullptr;

namespace {
const char* text_of(const STRPP& s) {
  const char* t = s;
  return t ? t : "";
}
}  // namespace

// ---- DESCRIPTOR ----
DESCRIPTOR::DESCRIPTOR() : m_module(qvtraits_instance()), m_id(0), m_text("") {}

DESCRIPTOR::DESCRIPTOR(const STRPP& text) : m_module(qvtraits_instance()), m_id(0), m_text(text) {
  if (m_text.LENGTH() == 0) m_text = "";
}

DESCRIPTOR::DESCRIPTOR(const char* text) : m_module(qvtraits_instance()), m_id(0), m_text(text ? text : "") {}

DESCRIPTOR::DESCRIPTOR(HINSTANCE module, UINT id) : m_module(module), m_id(id), m_text("") {}

DESCRIPTOR::DESCRIPTOR(const DESCRIPTOR& other) : m_module(other.m_module), m_id(other.m_id), m_text(other.m_text) {}

DESCRIPTOR& DESCRIPTOR::operator=(const DESCRIPTOR& other) {
  m_module = other.m_module;
  m_id = other.m_id;
  m_text = other.m_text;
  return *this;
}

DESCRIPTOR::~DESCRIPTOR() {}

// Loads the resource only when the text is first needed. An id of 0 marks a plain text descriptor,
// and text already present is never loaded again.
void DESCRIPTOR::resolve() const {
  if (m_id != 0 && m_text.LENGTH() == 0) m_text.LOADSTRING(m_module, m_id);
}

DESCRIPTOR::operator const char*() const {
  resolve();
  return text_of(m_text);
}

// Refers to the descriptor's own text, so the reference must not outlive it.
DESCRIPTOR::operator const STRPP&() const {
  resolve();
  return m_text;
}

// Joins names with an underscore: "Main" + "Width" gives "Main_Width". The result is built from
// text alone and carries no resource id.
DESCRIPTOR DESCRIPTOR::operator+(const DESCRIPTOR& other) const {
  STRPP joined(static_cast<const STRPP&>(*this));
  joined += "_";
  joined += static_cast<const STRPP&>(other);
  return DESCRIPTOR(joined);
}

DESCRIPTOR& DESCRIPTOR::operator+=(const DESCRIPTOR& other) {
  // The own text must be loaded before anything is appended: once "_" is added it is no longer
  // empty, and resolve would skip the resource.
  resolve();
  // A copy, so that adding a descriptor to itself works: "ab" becomes "ab_ab", not a text that
  // grows while it is read.
  STRPP tail(static_cast<const STRPP&>(other));
  m_text += "_";
  m_text += tail;
  return *this;
}

// ---- TRAIT ----
TRAIT::TRAIT() : m_linked(0), m_managerId(0) {}

TRAIT::~TRAIT() {}

// Call it only after section, key and default are set, because READ uses all three at once.
// Without a manager list the trait stays unlinked.
void TRAIT::LINK(unsigned link) {
  if (!MMANAGER) return;
  m_linked = static_cast<int16_t>(link ? 1 : 0);
  if (link && MMANAGER->ISACTIVE(m_managerId)) {
    MMANAGER->INSERT(m_managerId, this);
    READ();
  }
}

// Each concrete destructor calls this itself, since WRITE needs the value held by the derived
// part, which is gone by the time ~TRAIT runs. Writing comes before removal, so the last value is
// stored.
void TRAIT::UNLINK() {
  if (!m_linked || !MMANAGER || !MMANAGER->ISACTIVE(m_managerId)) return;
  WRITE();
  MMANAGER->REMOVE(m_managerId, this);
}

int TRAIT::GETPROFILEINT(const DESCRIPTOR& section, const DESCRIPTOR& key, int defaultValue) {
  if (!MMANAGER) return defaultValue;
  return MMANAGER->GETPROFILEINT(m_managerId, section, key, defaultValue);
}

STRPP TRAIT::GETPROFILESTRING(const DESCRIPTOR& section, const DESCRIPTOR& key, const char* defaultValue) {
  if (!MMANAGER) return STRPP(defaultValue ? defaultValue : "");
  return MMANAGER->GETPROFILESTRING(m_managerId, section, key, defaultValue);
}

int TRAIT::WRITEPROFILEINT(const DESCRIPTOR& section, const DESCRIPTOR& key, int value) {
  // With nowhere to write, a linked trait reports failure, while an unlinked one counts its value
  // in memory as enough.
  if (!MMANAGER) return m_linked ? 0 : 1;
  MMANAGER->WRITEPROFILEINT(m_managerId, section, key, value);
  // A linked trait also writes to the file at once instead of waiting for a save, and the result
  // is that of the file write. An unlinked one returns 1 whatever the manager answered.
  if (m_linked) return MMANAGER->DROPTOFILE(m_managerId, section, key, value);
  return 1;
}

int TRAIT::WRITEPROFILESTRING(const DESCRIPTOR& section, const DESCRIPTOR& key, const char* value) {
  if (!MMANAGER) return m_linked ? 0 : 1;
  MMANAGER->WRITEPROFILESTRING(m_managerId, section, key, value);
  if (m_linked) return MMANAGER->DROPTOFILE(m_managerId, section, key, STRPP(value ? value : ""));
  return 1;
}

// ---- TRAITINT ----
TRAITINT::TRAITINT() : m_value(0), m_default(0) {}

TRAITINT::~TRAITINT() { UNLINK(); }

void TRAITINT::RESET() { m_value = m_default; }

// The profile works in int but the value is 16 bits wide, so stored numbers are expected within
// -32768 to 32767.
void TRAITINT::READ() { m_value = static_cast<int16_t>(GETPROFILEINT(m_section, m_key, m_default)); }

void TRAITINT::WRITE() { WRITEPROFILEINT(m_section, m_key, m_value); }

void TRAITINT::CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, int16_t defaultValue, unsigned link) {
  m_section = section;
  m_key = key;
  // The value starts at the default, so it is defined even when LINK does not read.
  m_default = m_value = defaultValue;
  LINK(link);
}

// Stores and writes through in one step, unlike assignment to the string and font traits, which
// changes memory only until the next WRITE.
int TRAITINT::SETVALUE(int16_t value) {
  m_value = value;
  return WRITEPROFILEINT(m_section, m_key, m_value);
}

// ---- TRAITSTRING ----
TRAITSTRING::TRAITSTRING() : TRAIT(), STRPP(""), m_default("") {}

TRAITSTRING::~TRAITSTRING() { UNLINK(); }

void TRAITSTRING::RESET() { STRPP::SETSTR(m_default); }

void TRAITSTRING::READ() { STRPP::SETSTR(GETPROFILESTRING(m_section, m_key, text_of(m_default))); }

void TRAITSTRING::WRITE() { WRITEPROFILESTRING(m_section, m_key, text_of(*this)); }

void TRAITSTRING::CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, const char* defaultValue, unsigned link) {
  m_section = section;
  m_key = key;
  m_default = defaultValue ? defaultValue : "";
  // Sets the text before linking, so an unlinked string still starts out as its default.
  STRPP::SETSTR(m_default);
  LINK(link);
}

TRAITSTRING& TRAITSTRING::operator=(const STRPP& value) {
  STRPP::SETSTR(value);
  return *this;
}

// ---- TRAITLOGFONT ----
LOGFONT TRAITLOGFONT::BUILTINFONT() {
  LOGFONT f;
  std::memset(&f, 0, sizeof f);
  f.lfHeight = -11;
  f.lfWeight = 400;
  f.lfPitchAndFamily = 34;
  std::strcpy(f.lfFaceName, "Arial");
  return f;
}

TRAITLOGFONT::TRAITLOGFONT() : m_value(BUILTINFONT()), m_default(BUILTINFONT()) {}

TRAITLOGFONT::~TRAITLOGFONT() { UNLINK(); }

void TRAITLOGFONT::RESET() { m_value = m_default; }

TRAITLOGFONT& TRAITLOGFONT::operator=(const LOGFONT& font) {
  m_value = font;
  // Forces a terminator, as the caller's font may fill the whole name array.
  m_value.lfFaceName[sizeof m_value.lfFaceName - 1] = '\0';
  return *this;
}

void TRAITLOGFONT::CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, const LOGFONT* defaultFont, unsigned link) {
  m_section = section;
  m_key = key;
  m_default = defaultFont ? *defaultFont : BUILTINFONT();
  m_default.lfFaceName[sizeof m_default.lfFaceName - 1] = '\0';
  m_value = m_default;
  LINK(link);
}

// Writes the face name, eight byte fields and five integers in the order READ expects. The
// built-in font becomes "Arial, 34, 0, 0, 0, 0, 0, 0, 0, 400, 0, 0, 0, -11". At its longest the
// number part takes 105 characters, well within the buffer.
STRPP TRAITLOGFONT::TOSTRING(const LOGFONT& f) {
  std::string face(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName));
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, ", %u, %u, %u, %u, %u, %u, %u, %u, %d, %d, %d, %d, %d", f.lfPitchAndFamily,
                f.lfQuality, f.lfClipPrecision, f.lfOutPrecision, f.lfCharSet, f.lfStrikeOut, f.lfUnderline,
                f.lfItalic, f.lfWeight, f.lfOrientation, f.lfEscapement, f.lfWidth, f.lfHeight);
  STRPP out(face.c_str());
  out += numbers;
  return out;
}

void TRAITLOGFONT::READ() {
  // The default travels as text in the same format, so a missing entry is parsed like a stored
  // one. The temporary string lives until the call returns.
  STRPP text = GETPROFILESTRING(m_section, m_key, text_of(TOSTRING(m_default)));
  // Fields are cut at every comma, so an empty field keeps its place.
  std::vector<std::string> tokens;
  const char* p = text_of(text);
  for (;;) {
    const char* q = std::strchr(p, ',');
    tokens.emplace_back(p, q ? static_cast<size_t>(q - p) : std::strlen(p));
    if (!q) break;
    p = q + 1;
  }
  LOGFONT& f = m_value;
  size_t n = tokens.size();
  if (n > 0) {
    std::string face = tokens[0];
    // A name too long for the array is cut to leave room for the terminator.
    size_t len = face.size() < sizeof f.lfFaceName - 1 ? face.size() : sizeof f.lfFaceName - 1;
    std::memcpy(f.lfFaceName, face.data(), len);
    f.lfFaceName[len] = '\0';
  }
  // The order must match TOSTRING: token 0 is the face, 1 to 8 are these bytes, and 9 to 13 are
  // the integers below.
  BYTE* bytes[] = {&f.lfPitchAndFamily, &f.lfQuality, &f.lfClipPrecision, &f.lfOutPrecision,
                   &f.lfCharSet,        &f.lfStrikeOut, &f.lfUnderline,    &f.lfItalic};
  int* ints[] = {&f.lfWeight, &f.lfOrientation, &f.lfEscapement, &f.lfWidth, &f.lfHeight};
  for (size_t i = 0; i < 8; ++i) {
    // Fields past the end of a short text keep their current value, while an empty one becomes 0.
    // "Arial,,2" gives three tokens: lfPitchAndFamily becomes 0, lfQuality 2, and the rest stay.
    // The blank TOSTRING puts after each comma is skipped by atoi.
    if (i + 1 < n) *bytes[i] = static_cast<BYTE>(std::atoi(tokens[i + 1].c_str()));
  }
  for (size_t i = 0; i < 5; ++i) {
    if (i + 9 < n) *ints[i] = std::atoi(tokens[i + 9].c_str());
  }
}

void TRAITLOGFONT::WRITE() { WRITEPROFILESTRING(m_section, m_key, text_of(TOSTRING(m_value))); }
