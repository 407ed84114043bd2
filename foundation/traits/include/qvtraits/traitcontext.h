// TRAITCONTEXT: a settings store with a current trait path, moved like a directory with "."
// and ".." parts.
#pragma once

#include <qvtraits/traitmngr.h>

class QV_EXPORT TRAITCONTEXT {
 public:
  TRAITCONTEXT();
  // Copies the path; the copy uses the same store.
  TRAITCONTEXT(const TRAITCONTEXT& other);
  TRAITCONTEXT& operator=(const TRAITCONTEXT& other);
  virtual ~TRAITCONTEXT();

  // The store is borrowed: the context never creates, clones or deletes it.
  void SETMNGR(TRAITMNGR* store) { m_store = store; }
  TRAITMNGR* GETMNGR() const { return m_store; }
  // Normalises the text (backslashes to '/', leading '.' and '/' and trailing '/' removed).
  int SETPATH(const char* path);
  STRPP GETPATH() const { return m_path; }
  // Merges a relative ("./Style", "../Other", "Item") or absolute ("/Other/x") path.
  int GOTO(const char* relative);
  int GOTOPARENT() { return GOTO(".."); }
  int LOAD(char* buffer, unsigned size, MTENUM kind);
  int SAVE(const char* data, unsigned size, MTENUM kind);

 private:
  int NORMALIZEPATH(STRPP& path);
  int MERGEPATH(const STRPP& relative);
  int MERGEPARTPATH(const STRPP& part);

  STRPP m_path;
  TRAITMNGR* m_store;
};
