// TRAITCONTEXT: current path and store.
#include <qvtraits/regexp.h>
#include <qvtraits/traitcontext.h>

#include <cstring>

// Keeps a current slash-separated path and passes it to a store whenever data is loaded or saved.
// SETPATH replaces the path, while GOTO moves it part by part; LOAD and SAVE then act on wherever
// it stands and return 0 without a store. Copies share the store pointer, which the destructor
// leaves alone.
TRAITCONTEXT::TRAITCONTEXT() : m_path(""), m_store(nullptr) {}

TRAITCONTEXT::TRAITCONTEXT(const TRAITCONTEXT& other) : m_path(other.m_path), m_store(other.m_store) {}

TRAITCONTEXT& TRAITCONTEXT::operator=(const TRAITCONTEXT& other) {
  m_path = other.m_path;
  m_store = other.m_store;
  return *this;
}

TRAITCONTEXT::~TRAITCONTEXT() {}

int TRAITCONTEXT::NORMALIZEPATH(STRPP& path) {
  // Backslashes go first because the pattern below would accept one as the start of the name:
  // "..\a" becomes "../a", then "a".
  path.REPLACE(STRPP("\\"), STRPP("/"), 32767);
  static const REGEXP other_than_dots("[^./]");
  int pos = INDEX(path, other_than_dots);
  if (pos > 0) path.DELETE(0, pos);
  path.TRIM(2, '/');
  return 1;
}

int TRAITCONTEXT::SETPATH(const char* path) {
  STRPP text(path ? path : "");
  NORMALIZEPATH(text);
  m_path = text;
  if (m_path.LENGTH() == 0) m_path = "";
  return 1;
}

int TRAITCONTEXT::GOTO(const char* relative) {
  MERGEPATH(STRPP(relative ? relative : ""));
  return 1;
}

int TRAITCONTEXT::MERGEPATH(const STRPP& relative) {
  STRPP copy(relative);
  copy.REPLACE(STRPP("\\"), STRPP("/"), 32767);
  // Only a lone slash returns to the root; "/a" still adds "a" to the current path.
  if (copy == '/') m_path = "";
  STRPP* parts = nullptr;
  int n = SPLIT(copy, parts, STRPP("/"));
  if (n == 0) {
    MERGEPARTPATH(copy);
    return 1;
  }
  for (int i = 0; i < n; ++i) MERGEPARTPATH(parts[i]);
  RELEASESPLITBUF(parts);
  return 1;
}

int TRAITCONTEXT::MERGEPARTPATH(const STRPP& part) {
  if (part.LENGTH() == 0 || part == ".") return 1;
  if (part == "..") {
    // From "a/b", ".." leaves "a"; another finds no slash and empties the path, so it cannot climb
    // above the root.
    const char* text = static_cast<const char*>(m_path);
    const char* slash = text ? std::strrchr(text, '/') : nullptr;
    if (!slash) m_path = "";
    else m_path.LEFT(static_cast<int>(slash - text));
    return 1;
  }
  if (m_path.LENGTH() > 0) m_path.ADDSTR('/');
  m_path.ADDSTR(part);
  return 1;
}

int TRAITCONTEXT::LOAD(char* buffer, unsigned size, MTENUM kind) {
  if (!m_store) return 0;
  return m_store->LOAD(m_path, buffer, size, kind);
}

int TRAITCONTEXT::SAVE(const char* data, unsigned size, MTENUM kind) {
  if (!m_store) return 0;
  return m_store->SAVE(m_path, data, size, kind);
}
