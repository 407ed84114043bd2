// The QVSOCKETS module: its string table (error texts by code, the buffered socket's state
// texts), its start-up (the notification window class) and its exit routine.
#include "sockets_internal.h"

#include <platform/module.h>

#include <cstring>

namespace {

// Turns numeric ids into text for the rest of the library and hands the module's entry points and
// tables to the platform through one static registrar. A lookup runs from GETERRORSTRING or
// GETSTATESTRING into qvs_load_text, which asks for the string by the module's instance and leaves
// it in a single shared buffer. Error codes serve directly as ids, and states are offset by 30000.
const platform::StringEntry kStrings[] = {
    {10004, "The operation is canceled"},
    {10013, "The requested address is a broadcast address, but flag is not set"},
    {10014, "Invalid argument"},
    {10022, "Socket not bound, invalid address or listen is not invoked prior to accept"},
    {10024, "No more file descriptors are available, accept queue is empty"},
    {10035, "Socket is non-blocking and the specified operation will block"},
    {10036, "A blocking winsock operation is in progress"},
    {10037, "The operation is completed. No blocking operation is in progress."},
    {10038, "The descriptor is not a socket"},
    {10039, "Destination address is required"},
    {10040, "The datagram is too large to fit into the buffer and is truncated"},
    {10041, "The specified port is the wrong type of this socket"},
    {10042, "Option unknown, or unsupported"},
    {10043, "The specified port is  not supported"},
    {10044, "Socket type not supported in this address family"},
    {10045, "Socket s not a type that supports connection oriented service"},
    {10047, "Address Family is not supporeted"},
    {10048, "Address in use"},
    {10049, "Address is not available from the local machine"},
    {10050, "Network subsytem failed"},
    {10051, "The network cannot be reached from this host at this time"},
    {10052, "Connectioin has timed out when SO_KEEPALIVE is set"},
    {10053, "Connection is aborted due to timeout or other failure"},
    {10054, "The cnnnection is reset by remote side"},
    {10055, "No buffer space is available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Socket has been shut down"},
    {10060, "The attempt to connect timed out"},
    {10061, "Connecton is forcefully rejected"},
    {10093, "QVWinsockInit should be called first"},
    {10201, "Socket already created for this object"},
    {10202, "Socket has not been created for this object"},
    {11001, "Authorative answer: Host not found"},
    {11002, "Non-Authorative answer: Host not found"},
    {11003, "Non-recoverable errors"},
    {11004, "Valid name, no data record of requested type"},
    {30000, "Closed"},
    {30001, "Open"},
    {30002, "Listening"},
    {30003, "Connection request pending"},
    {30004, "Resolving host..."},
    {30005, "Host resolved"},
    {30006, "Connecting..."},
    {30007, "Connected"},
    {30008, "Peer is closing"},
    {30009, "Error ocurred"},
    {40000, "Other"},
};

// A FALSE result means that the notification window class could not be registered.
BOOL sockets_lib_main(HINSTANCE, WORD, WORD, LPSTR) { return qvs_register_class() ? TRUE : FALSE; }

int sockets_wep(int) {
  qvs_library_exit();
  return 1;
}

// The casts to void* drop the signatures, so changing a parameter list in one of these functions
// still compiles here although its callers no longer match.
const platform::ExportEntry kExports[] = {
    {1, "WEP", reinterpret_cast<void*>(&sockets_wep)},
    {0, "QVWINSOCKINIT", reinterpret_cast<void*>(&QVWINSOCKINIT)},
    {0, "QVWINSOCKTERM", reinterpret_cast<void*>(&QVWINSOCKTERM)},
    {0, "QVNOTIFYWNDPROC", reinterpret_cast<void*>(&QVNOTIFYWNDPROC)},
    {0, "QVNOTIFYCARRIERPROC", reinterpret_cast<void*>(&QVNOTIFYCARRIERPROC)},
    {0, "QVDIALPROC", reinterpret_cast<void*>(&QVDIALPROC)},
};

const platform::ModuleInfo kModule = {
    "QVSOCKETS", &sockets_lib_main, &sockets_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,     0,                 kStrings,     QV_ARRAY_LEN(kStrings),
};

// Built during static initialization and given a pointer to kModule, which has static storage and
// so outlives it. qvs_instance reads the instance handle back from it.
platform::ModuleRegistrar g_registrar(&kModule);

// One text buffer for the whole library, shared by every caller.
char g_text[256];

}  // namespace

HINSTANCE qvs_instance() { return g_registrar.instance(); }

// The result points into g_text and holds only until the next lookup: two calls within one print
// statement would show the same text twice. Callers that keep a text must copy it.
const char* qvs_load_text(int id) {
  // Cleared first so that the caller gets an empty string, not the previous text, if even the
  // fallback cannot be loaded.
  g_text[0] = '\0';
  if (id < 0 || LoadString(qvs_instance(), static_cast<UINT>(id), g_text, 256) == 0) {
    LoadString(qvs_instance(), 40000, g_text, 256);
  }
  return g_text;
}

const char* CQVWINSOCK::GETERRORSTRING(int code) { return qvs_load_text(code); }

// The state enumeration and the ids from 30000 must keep the same order: a state of 7 loads 30007,
// "Connected".
const char* CQVBUFWINSOCK::GETSTATESTRING() const { return qvs_load_text(30000 + static_cast<int>(m_state)); }
