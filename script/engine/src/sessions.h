// The library-wide table of 20 script sessions.
#pragma once

#include "qvbasic.h"

namespace qvbasic {

bool start_sessions();
void end_sessions();
// The executer of session id (1 to 20), or null.
CQVEXECUTER* session(HHSQ id);
// The first session whose engine context is context, or null.
CQVEXECUTER* session_by_context(LONG context);

// The error code of an exception caught by an error-code function.
DWORD error_code_of(CException* e);

}  // namespace qvbasic
