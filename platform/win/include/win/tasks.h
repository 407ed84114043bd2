// Tasks, time and program start-up (KERNEL): the running task, yielding, WinExec, the clock.
#pragma once

#include <win/types.h>

// ---- tasks ----
// The running task (a task is a running program of the desktop, each on its own thread).
QV_CAPI HTASK GetCurrentTask(void);
// TRUE while htask names a live task.
QV_CAPI BOOL IsTask(HTASK htask);
// Lets every other ready task run once, then returns (a yield point).
QV_CAPI void Yield(void);
// Lets htask run first if it is ready, then the others; returns like Yield.
QV_CAPI void DirectedYield(HTASK htask);
// Number of live tasks.
QV_CAPI UINT GetNumTasks(void);

// ---- starting programs ----
// Starts a program of the suite (a module with a WinMain), a stand-in registered by a test, or
// an outside executable (its arguments split, no shell). Returns a value above 31 on success,
// else one of the WINEXEC_* failure results below (the old error numbers).
QV_CAPI UINT WinExec(LPCSTR cmd_line, UINT show);

#define WINEXEC_OUT_OF_MEMORY 0
#define WINEXEC_FILE_NOT_FOUND 2
#define WINEXEC_PATH_NOT_FOUND 3
#define WINEXEC_SHARING_VIOLATION 5
#define WINEXEC_SEPARATE_DATA 6
#define WINEXEC_TOO_LITTLE_MEMORY 8
#define WINEXEC_BAD_VERSION 10
#define WINEXEC_INVALID_EXE 11
#define WINEXEC_OS2_APP 12
#define WINEXEC_DOS4_APP 13
#define WINEXEC_UNKNOWN_TYPE 14
#define WINEXEC_PROTECTED_MODE 15
#define WINEXEC_MULTIPLE_DATA 16
#define WINEXEC_SECOND_INSTANCE 17
#define WINEXEC_COMPRESSED 19
#define WINEXEC_BAD_DLL 20
#define WINEXEC_NEEDS_WIN32 21

// ---- time ----
// Milliseconds since the desktop started, from the desktop's one clock (wraps at 2^32).
QV_CAPI DWORD GetTickCount(void);
QV_CAPI DWORD GetCurrentTime(void);
// Microseconds per clock tick (the old 55 ms timer tick is not kept: the clock counts in ms).
QV_CAPI DWORD GetTimerResolution(void);
