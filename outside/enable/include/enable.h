// ENABLE: the BASIC engine (module "ENABLE", load name "ENABLE.DLL") that compiles and runs the
// scripts. Callers link its entries by ordinal; every entry returns a 32-bit status, 0 for
// success and negative for failure, and takes the engine context first (except ordinal 1).
//
// A context holds one program made of numbered source chunks (from 1, in the order given).
// Linking resolves names across chunks; a syntax or link error gives ENABLE_E_SYNTAX and one
// ENOUTPUTINFO record (error flag 1, the same status, a text naming the cause, chunk, line) at
// the output callback. A run-time error not taken by On Error ends the run with
// ENABLE_E_RUNTIME and a record with status ENABLE_E_FAIL and "Run-time error N: text". The
// catastrophic statuses (ENABLE_E_OUTOFMEMORY, ENABLE_E_FAIL, ENABLE_E_UNEXPECTED) come back
// only for the engine's own breakdown: no memory, an unknown or damaged context.
//
// The dialect is described in enable_dialect.md beside this header.
#pragma once

#include <win/types.h>

#include <cstdint>

#define ENABLE_ORD_OPEN 1
#define ENABLE_ORD_SETPRINTCALLBACK 2
#define ENABLE_ORD_ADDSOURCE 4
#define ENABLE_ORD_LINK 6
#define ENABLE_ORD_SETINTEGER 7
#define ENABLE_ORD_SETLONG 8
#define ENABLE_ORD_SETDOUBLE 9
#define ENABLE_ORD_SETSTRING 10
#define ENABLE_ORD_RUN 11
#define ENABLE_ORD_GETINTEGER 13
#define ENABLE_ORD_GETLONG 14
#define ENABLE_ORD_GETDOUBLE 15
#define ENABLE_ORD_GETSTRING 16
#define ENABLE_ORD_CALLBYNAME 12
#define ENABLE_ORD_CLOSE 18
#define ENABLE_ORD_STEPOVER 30
#define ENABLE_ORD_STEPINTO 32
#define ENABLE_ORD_SETOUTPUTCALLBACK 39
#define ENABLE_ORD_GETVALUETEXT 48
#define ENABLE_ORD_SETIDLECALLBACK 303
#define ENABLE_ORD_ENUMBREAKPOINTS 305
#define ENABLE_ORD_SETYIELDCALLBACK 306
#define ENABLE_ORD_STOPRUN 307
#define ENABLE_ORD_SETCOMMANDLINE 308
#define ENABLE_ORD_REGISTERLIBRARY 400
#define ENABLE_ORD_GETOUTSIDECOUNTER 401

#define ENABLE_S_OK 0L
#define ENABLE_E_OUTOFMEMORY static_cast<int32_t>(0x80000002u)
#define ENABLE_E_INVALIDARG static_cast<int32_t>(0x80000003u)
#define ENABLE_E_FAIL static_cast<int32_t>(0x80000008u)
#define ENABLE_E_NOTFOUND static_cast<int32_t>(0x8000000Du)
#define ENABLE_E_SYNTAX static_cast<int32_t>(0x80000011u)
#define ENABLE_E_RUNTIME static_cast<int32_t>(0x80000012u)
#define ENABLE_E_STATE static_cast<int32_t>(0x80000013u)
// A run ended by ENSTOPRUN before its end.
#define ENABLE_E_STOPPED static_cast<int32_t>(0x80000014u)
#define ENABLE_E_UNEXPECTED static_cast<int32_t>(0x8000FFFFu)

// One error or output record, in the order the callers read it.
struct ENOUTPUTINFO {
  int32_t context;
  int16_t error;    // 1 for an error record
  int32_t status;   // ENABLE_E_SYNTAX for link errors, ENABLE_E_FAIL for run-time errors
  const char* text;
  int16_t chunk;    // from 1
  int16_t line;     // in the chunk, from 1
};

// Print and MsgBox output: the text of one statement, with the chunk and line it ran at.
typedef int32_t (*ENPRINTCALLBACK)(int32_t context, int chunk, int line, const char* text);
typedef int32_t (*ENOUTPUTCALLBACK)(ENOUTPUTINFO* info);
// Every 100 ms or more often while a script runs: 0, then the high and low words of the whole
// seconds the run has taken.
typedef int32_t (*ENIDLECALLBACK)(int32_t context, int32_t reserved, int16_t seconds_high, int16_t seconds_low);
// At least every 20 ms while a script runs, tight loops included.
typedef int32_t (*ENYIELDCALLBACK)(int32_t context);
typedef int32_t (*ENENUMBREAKPOINTSPROC)(int32_t context, int chunk, int line);
// A callback answering this ends the run as a run-time error.
#define ENABLE_CALLBACK_FAILED ENABLE_E_UNEXPECTED

// 1: a new context named by name (the session id in decimal); instance and parent are kept.
QV_CAPI int32_t ENOPENCONTEXT(const char* name, HINSTANCE instance, HWND parent, int32_t* context);
// 18: closes the context and frees its program and variables.
QV_CAPI int32_t ENCLOSECONTEXT(int32_t context);
// 2 and 39: the print and output callbacks, or none (null).
QV_CAPI int32_t ENSETPRINTCALLBACK(int32_t context, ENPRINTCALLBACK callback);
QV_CAPI int32_t ENSETOUTPUTCALLBACK(int32_t context, ENOUTPUTCALLBACK callback);
// 4: appends one chunk of source text (NUL-terminated); refused once linked.
QV_CAPI int32_t ENADDSOURCE(int32_t context, const char* text);
// 6: parses and links every chunk.
QV_CAPI int32_t ENLINK(int32_t context);
// 11: runs the linked program (Sub Main, else the module-level statements in chunk order) to
// its end; a run stopped by steps goes on from where it stopped.
QV_CAPI int32_t ENRUN(int32_t context);
// 30 and 32: one step of the program, over or into calls. The first step starts the run and
// stops before its first line; each further step runs the line it stopped at and stops before
// the next line where a step can stop (ENENUMBREAKPOINTS lists them): a step over at no deeper
// call than that line, a step into wherever it is, also in a called procedure. A step that
// leaves the procedure it started in (a step into: any procedure) stops first on the calling
// line, before the rest of that line runs. A step never
// stops inside a Sub run by name (ordinal 12). The run pumps the yield and idle callbacks as
// ENRUN does. Out: the chunk (from 1) and the position, whose low 16 bits are the line in the
// chunk (from 1); 0 before the first step, -1 (chunk 0) once the run has ended, and a step after
// that answers -1 again until the program is linked anew. A run-time error ends the run as in
// ENRUN (ENABLE_E_RUNTIME and its record); End ends it with 0. Closing the context or linking
// again gives a stopped run up. ENABLE_E_STATE before link and while a run or step is under way.
QV_CAPI int32_t ENSTEPOVER(int32_t context, int16_t* chunk, int32_t* position);
QV_CAPI int32_t ENSTEPINTO(int32_t context, int16_t* chunk, int32_t* position);
// 7 to 10 and 13 to 16: module-level variables by name, after link. Values out of the
// variable's range, and names that are no variable, fail with ENABLE_E_INVALIDARG.
QV_CAPI int32_t ENSETINTEGER(int32_t context, const char* name, int16_t value);
QV_CAPI int32_t ENSETLONG(int32_t context, const char* name, int32_t value);
QV_CAPI int32_t ENSETDOUBLE(int32_t context, const char* name, double value);
QV_CAPI int32_t ENSETSTRING(int32_t context, const char* name, const char* value);
QV_CAPI int32_t ENGETINTEGER(int32_t context, const char* name, int16_t* value);
QV_CAPI int32_t ENGETLONG(int32_t context, const char* name, int32_t* value);
QV_CAPI int32_t ENGETDOUBLE(int32_t context, const char* name, double* value);
// Writes at most size - 1 characters and a NUL.
QV_CAPI int32_t ENGETSTRING(int32_t context, const char* name, char* buffer, int32_t size);
// 48: a variable's value as text (locals of the running procedure first, then module level);
// between steps, the procedure of the line the run stopped at.
QV_CAPI int32_t ENGETVALUETEXT(int32_t context, const char* name, char* buffer, int32_t size);
// 12: runs a parameterless Sub of the program by name (arguments 0 and 0), also while the
// program runs (from a native call or a callback); ENABLE_E_NOTFOUND when there is no such
// Sub. End inside it ends the outer run once control is back from the native call.
QV_CAPI int32_t ENCALLBYNAME(int32_t context, const char* name, int32_t reserved1, int32_t reserved2);
// 400: makes a library callable by Declare lines of this context under the name scripts give
// after Lib (compared without regard to case). Only registered libraries can be called: a
// Declare naming any other library is a link error at its line.
QV_CAPI int32_t ENREGISTERLIBRARY(int32_t context, const char* lib_name, HINSTANCE module);
// 303 and 306: the idle and yield callbacks, or none (null).
QV_CAPI int32_t ENSETIDLECALLBACK(int32_t context, ENIDLECALLBACK callback);
QV_CAPI int32_t ENSETYIELDCALLBACK(int32_t context, ENYIELDCALLBACK callback);
// 305: calls back once for every line where a step can stop, after link.
QV_CAPI int32_t ENENUMBREAKPOINTS(int32_t context, ENENUMBREAKPOINTSPROC callback);
// 307: asks the context's run to stop before its next operation (tight loops included, whatever
// callbacks are set); the run then ends with ENABLE_E_STOPPED. Safe from any thread and from a
// signal handler: it only marks the request. A request made while no run is under way is
// dropped when the next run starts.
QV_CAPI int32_t ENSTOPRUN(int32_t context);
// 308: the text Command$ gives the scripts of the context (the host's arguments).
QV_CAPI int32_t ENSETCOMMANDLINE(int32_t context, const char* text);
// 401: the address of the count, for the whole process, of the times the engine let code
// outside the scripts run (each native call, each print, yield and idle callback) or used
// files itself (each file statement). A statement library that keeps a file's state from one
// of its calls to the next knows that nothing in the process changed the file meanwhile while
// the count stands one above where its last call saw it. The count stays valid while the
// module is loaded.
QV_CAPI int32_t ENGETOUTSIDECOUNTER(int32_t context, const volatile uint64_t** counter);
