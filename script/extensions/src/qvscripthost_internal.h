// What the statement layers share inside the library: its string table, the shape of every
// statement export and the String-variable replacement.
#pragma once

#include "qvscripthost.h"

#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

namespace qvscripthost {

HINSTANCE instance();

// The note templates, in the binary dialog template layout.
const std::vector<uint8_t>& delay_note_template();
const std::vector<uint8_t>& wait_note_template();
const std::vector<uint8_t>& abort_note_template();
CString load_text(UINT id);
// The statement dialogs' templates 101 ("Done") and 102 ("Ok", "Cancel").
const std::vector<uint8_t>& query_template();
const std::vector<uint8_t>& confirm_template();
// The composed dialog's template 103 ("Ok", "Abort").
const std::vector<uint8_t>& composed_template();

// The folder of the include files shipped with the library, and their installation into the
// installation's INCLUDE folder (a fresh one gets them all; present ones are refreshed).
QV_EXPORT std::string shipped_include_folder();
void install_include_files();

// The list control's pictures: 0 "UPARROW", 1 "DOWNARROW" (icons), 2 "SZH", 3 "SZCOL" (cursors).
const std::vector<uint8_t>& list_box_picture(int which);

// "Can not execute command": shown when a statement fails on an exception.
constexpr UINT kCannotExecute = 2117;
// The engine's "!!! Operation aborted by the user !!!", shown for a cancelled dialog.
constexpr UINT kAborted = 501;
// "Variable was not declared": an answer variable of a kind the statement cannot fill.
constexpr UINT kNotDeclared = 2136;
// A statement that waits, refused inside a procedure the scheduler layer started.
constexpr UINT kInsideEvent = 2157;

// A statement export: finds the session's executer, calls the layer member, and stops the
// script when the member answers FALSE. An exception inside the statement is shown as "Can
// not execute command" and stops the script too, so a failed write never passes for success.
template <class Layer, class Call>
void run_statement(HHSQ id, Call call) {
  CQVEXECUTER* x = nullptr;
  bool failed = false;
  try {
    x = GETEXECUTERFORTASK(id);
    if (!x) return;
    // The sessions this library makes are all of the last class of the chain, known at once;
    // any other executer is asked the long way.
    Layer* layer = typeid(*x) == typeid(CQVEXECHSQAPI) ? static_cast<CQVEXECHSQAPI*>(x) : dynamic_cast<Layer*>(x);
    if (!layer) return;
    if (!call(*layer)) x->STOPEXECUTE();
    return;
  } catch (CException* e) {
    e->Delete();
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (!failed || !x) return;
  try {
    x->ISSUEERRORMSG(kCannotExecute, nullptr);
    x->STOPEXECUTE();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}

// Deletes the objects a map owns and empties it.
inline void delete_values(CMapStringToOb& map) {
  POSITION pos = map.GetStartPosition();
  while (pos) {
    CString key;
    CObject* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    delete value;
  }
  map.RemoveAll();
}

// Deletes the objects a list owns and empties it.
inline void delete_values(CObList& list) {
  POSITION pos = list.GetHeadPosition();
  while (pos) delete list.GetNext(pos);
  list.RemoveAll();
}

// Replaces a String variable with text; FALSE when the reallocation fails.
inline BOOL replace_string(BSTR* variable, LPCSTR text) {
  if (!variable) return TRUE;
  return SysReAllocString(variable, text) ? TRUE : FALSE;
}

}  // namespace qvscripthost
