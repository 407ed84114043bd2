// The WINSOCK module's descriptor: the export table with WinSock 1.1's ordinals, so that
// LoadLibrary("WINSOCK.DLL") and GetProcAddress by name or ordinal find every call.
#include <winsock.h>
#include <platform/module.h>

namespace {

// Spells out the signature of select so that the cast in the table can pick that one function by
// its exact type, even where the name is overloaded. Its parameters must stay in step with the
// definition.
typedef int(PASCAL* SelectProc)(int, fd_set*, fd_set*, fd_set*, const struct timeval*);

// Overload resolution prefers this non-template form for a SelectProc argument; the result is the
// same plain address the template gives.
void* proc(SelectProc p) { return reinterpret_cast<void*>(p); }
// F is deduced from the function's own type, so a row needs no cast unless its name is overloaded,
// when deduction has nothing single to work on.
template <class F>
void* proc(F* p) {
  // The signature is lost here: a caller must cast the address back to the exact type, calling
  // convention included.
  return reinterpret_cast<void*>(p);
}

// Ordinals are written out because they are not positions: they jump from 23 to 51, 57 to 101 and
// 116 to 151, so the row at index 23 is ordinal 51. Programs can bind by number alone, so an
// existing row must keep its ordinal.
const platform::ExportEntry kExports[] = {
    {1, "accept", proc(&accept)},
    {2, "bind", proc(&bind)},
    {3, "closesocket", proc(&closesocket)},
    {4, "connect", proc(&connect)},
    {5, "getpeername", proc(&getpeername)},
    {6, "getsockname", proc(&getsockname)},
    {7, "getsockopt", proc(&getsockopt)},
    {8, "htonl", proc(&htonl)},
    {9, "htons", proc(&htons)},
    {10, "inet_addr", proc(&inet_addr)},
    {11, "inet_ntoa", proc(&inet_ntoa)},
    {12, "ioctlsocket", proc(&ioctlsocket)},
    {13, "listen", proc(&listen)},
    {14, "ntohl", proc(&ntohl)},
    {15, "ntohs", proc(&ntohs)},
    {16, "recv", proc(&recv)},
    {17, "recvfrom", proc(&recvfrom)},
    {18, "select", proc(static_cast<SelectProc>(&select))},
    {19, "send", proc(&send)},
    {20, "sendto", proc(&sendto)},
    {21, "setsockopt", proc(&setsockopt)},
    {22, "shutdown", proc(&shutdown)},
    {23, "socket", proc(&socket)},
    {51, "gethostbyaddr", proc(&gethostbyaddr)},
    {52, "gethostbyname", proc(&gethostbyname)},
    {53, "getprotobyname", proc(&getprotobyname)},
    {54, "getprotobynumber", proc(&getprotobynumber)},
    {55, "getservbyname", proc(&getservbyname)},
    {56, "getservbyport", proc(&getservbyport)},
    {57, "gethostname", proc(&gethostname)},
    {101, "WSAAsyncSelect", proc(&WSAAsyncSelect)},
    {102, "WSAAsyncGetHostByAddr", proc(&WSAAsyncGetHostByAddr)},
    {103, "WSAAsyncGetHostByName", proc(&WSAAsyncGetHostByName)},
    {104, "WSAAsyncGetProtoByNumber", proc(&WSAAsyncGetProtoByNumber)},
    {105, "WSAAsyncGetProtoByName", proc(&WSAAsyncGetProtoByName)},
    {106, "WSAAsyncGetServByPort", proc(&WSAAsyncGetServByPort)},
    {107, "WSAAsyncGetServByName", proc(&WSAAsyncGetServByName)},
    {108, "WSACancelAsyncRequest", proc(&WSACancelAsyncRequest)},
    {109, "WSASetBlockingHook", proc(&WSASetBlockingHook)},
    {110, "WSAUnhookBlockingHook", proc(&WSAUnhookBlockingHook)},
    {111, "WSAGetLastError", proc(&WSAGetLastError)},
    {112, "WSASetLastError", proc(&WSASetLastError)},
    {113, "WSACancelBlockingCall", proc(&WSACancelBlockingCall)},
    {114, "WSAIsBlocking", proc(&WSAIsBlocking)},
    {115, "WSAStartup", proc(&WSAStartup)},
    {116, "WSACleanup", proc(&WSACleanup)},
    {151, "__WSAFDIsSet", proc(&__WSAFDIsSet)},
};

// The row count is taken from the array itself, so a new export needs no change here.
const platform::ModuleInfo kInfo = {
    "WINSOCK", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,   0,       nullptr, 0,
};

// Keep this last: objects in one file are initialised in order of definition, so the table and
// descriptor are ready when this constructor receives the pointer.
platform::ModuleRegistrar g_registrar(&kInfo);

}  // namespace
