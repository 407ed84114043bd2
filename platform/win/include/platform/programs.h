// What WinExec would do with a command line, for callers that may run only the suite's own
// programs (a command line read from a file must never start an outside executable).
#pragma once

#include <win/types.h>

#include <string>

namespace platform {

// True when WinExec of cmd_line would start its program as a task of this desktop (a program
// module of the suite with a WinMain, or a stand-in a test registered), never as an outside
// executable. *stem (may be null) receives the program's name without path and extension, in
// upper case.
QV_EXPORT bool starts_as_task(const char* cmd_line, std::string* stem);

// Runs command through the shell (/bin/sh -c, the text as its one argument) in the task's
// current DOS directory, the way a DOS command line went to the command interpreter. Only for
// callers whose purpose is a shell command; the result is WinExec's (above 32 on success).
QV_EXPORT UINT start_shell_command(const char* command);

}  // namespace platform
