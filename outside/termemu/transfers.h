// The stand-in emulator's file transfers: ASCII itself, ZMODEM, YMODEM and XMODEM through
// lrzsz (sz/rz, sb/rb, sx/rx) joined to the session's connection; Kermit is refused.
#pragma once

#include <winsock.h>

#include <string>

namespace termemu {

// The transfer a rebuilt transfer structure asks for; true when it was done.
bool run_transfer(SOCKET connection, const char* structure, bool receive);

}  // namespace termemu
