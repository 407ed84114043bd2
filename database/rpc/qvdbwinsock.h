// The WinSock half of the engine's run-time binding (see qvdbbinding.h); free of socket types,
// so files seeing either the layer's winsock.h or the system's socket headers can include it.
#pragma once

#include <win/types.h>

#include <cstdint>

namespace qvdb::binding {

// The module whose string table names the two files (set by the library's start).
void SetModule(HINSTANCE module);

// → 0, or the failing value (WSAStartup's result, or -1).
int BindWinSock();
void ReleaseWinSock();
int WinSockUses();
// The host as an IPv4 address in network order: a dotted text through inet_addr, else the first
// address gethostbyname gives; false (after the box) when neither does. WinSock must be bound.
bool Resolve(const char* host, uint32_t* address);

// Tests: another file name for string 17 or 18 (a library that is not there, say); nullptr puts
// the string table's name back.
void SetLibraryFile(UINT id, const char* file);

}  // namespace qvdb::binding
