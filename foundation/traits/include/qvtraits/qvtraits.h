// Everything the traits library exports.
#pragma once

#include <qvtraits/memento.h>
#include <qvtraits/parsestring.h>
#include <qvtraits/ptrlist.h>
#include <qvtraits/regexp.h>
#include <qvtraits/strpp.h>
#include <qvtraits/trait.h>
#include <qvtraits/traitcontext.h>
#include <qvtraits/traitmanager.h>
#include <qvtraits/traitmngr.h>

// Start-up: keeps the module instance and creates the manager table (100 managers).
QV_CAPI BOOL LIBMAIN(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR cmd_line);
QV_CAPI int WEP(int exit_type);
// Shows "text\nFile file, Line line" (the alternative text when text is NULL or empty; text
// alone when file is NULL) in an abort/retry/ignore box. It always returns: Abort and Retry
// are reported to the debugger output, the desktop is never ended from here.
QV_CAPI void ASSERTBOX(const char* text, const char* alternative, const char* file, unsigned line);
// The manager id of a file named by a descriptor; -1 when there is no table or it is full.
QV_CAPI int _QV_TRAITGETID(DESCRIPTOR* descriptor);
// Releases an id; 0 when there is no table or the id is unknown.
QV_CAPI int _QV_TRAITRELEASEID(int id);
// The library's module instance, kept at start-up.
QV_EXPORT HINSTANCE qvtraits_instance();
