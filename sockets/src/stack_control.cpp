// The stack control classes: one command with its request record per operation, carried out
// on this machine's TCP/IP stack (linux_stack.cpp), and the serial interface's registrations.
#include "linux_stack.h"
#include "sockets_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each stack operation here packs its arguments into a small byte record, sends it through
// CQVCONTROL::IOCTL and unpacks the answer from the same bytes. System settings build a fresh
// record per call, while an interface keeps one in m_request, with its name in the first 16 bytes
// and the arguments or answer after them. IOCTL gives 1 on success, or 0 once Fail has recorded
// the error. Serial interfaces also enter themselves by port number in two library-wide tables,
// where the exported callbacks look up the object to act on.
void copy_out(const char* text, char* buffer, unsigned& size) {
  // size is the capacity on entry and the text length on return. A zero capacity must leave here,
  // because size - 1 below would wrap to a huge number.
  if (!buffer || size == 0) {
    size = 0;
    return;
  }
  std::memset(buffer, 0, size);
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  size = static_cast<unsigned>(n);
}

// The address is in network byte order. inet_ntoa returns storage that its next call may
// overwrite, so the text is copied out at once.
void dotted(uint32_t address, char* buffer, unsigned& size) {
  in_addr in;
  in.s_addr = address;
  const char* t = inet_ntoa(in);
  copy_out(t ? t : "", buffer, size);
}

bool parse_address(const char* text, uint32_t& out) {
  if (!text) return false;
  unsigned long a = inet_addr(text);
  if (a == INADDR_NONE) return false;
  out = static_cast<uint32_t>(a);
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Registration entries of the serial interfaces, by port number.
struct CarrierEntry {
  // QVNOTIFYCARRIERPROC acts only when both window and message are nonzero.
  HWND window;
  UINT message;
  // Not owned: the entry refers to the object that registered it.
  CQVSERIAL* object;
};

// A callback of nullptr withdraws the registration.
typedef int (*StackRegisterProc)(const char* interface_name, FARPROC callback);

// The stack's extension entries of the WinSock library (ordinals 1010 and 1011), when it has
// them.
StackRegisterProc stack_entry(WORD ordinal) {
  // GetModuleHandle does not load the library or add a reference, so the entries are found only
  // when WINSOCK is already loaded.
  HMODULE ws = GetModuleHandle("WINSOCK");
  if (!ws) return nullptr;
  return reinterpret_cast<StackRegisterProc>(reinterpret_cast<void*>(GetProcAddress(ws, MAKEINTRESOURCE(ordinal))));
}

}  // namespace

// Maps a port number to a heap CarrierEntry, which NOTIFYREGISTER creates and deletes; the map
// itself only stores the pointer. Being a local static, the table is built on first use.
CQVHANDLEMAP& qvs_carrier_table() {
  static CQVHANDLEMAP table(131);
  return table;
}

// Maps a port number straight to the CQVSERIAL object, so there is no entry to free on removal.
CQVHANDLEMAP& qvs_dial_table() {
  static CQVHANDLEMAP table(131);
  return table;
}

// ---------------------------------------------------------------------------------------
// CQVCONTROL
// ---------------------------------------------------------------------------------------

CQVCONTROL::CQVCONTROL() : m_error(0) {}
CQVCONTROL::~CQVCONTROL() = default;
void CQVCONTROL::CQVCONTROL_RESERVED() {}

// Records the error in the object and as the WinSock last error. The constant 0 lets callers end
// with "return Fail(...)".
int CQVCONTROL::Fail(int error) {
  m_error = static_cast<int16_t>(error);
  WSASetLastError(error);
  return 0;
}

int CQVCONTROL::IOCTL(unsigned long command, char* argument) {
  // ioctlsocket needs some socket to work on, so a temporary datagram socket is opened. It is
  // opened before the command is examined, so a failure here also stops the stack's own commands,
  // which do not use it.
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return Fail(WSAGetLastError());
  int error = 0;
  uint32_t c = static_cast<uint32_t>(command);
  if (qvstack::is_stack_command(c)) {
    try {
      error = qvstack::run_command(c, reinterpret_cast<unsigned char*>(argument));
    } catch (...) {
      // An exception becomes an ordinary error code, so the socket below is still closed and
      // nothing is thrown at the caller.
      error = WSAENETDOWN;
    }
  } else {
    u_long* arg = reinterpret_cast<u_long*>(argument);
    // The error is read before closesocket, which could replace the last error with its own.
    error = ioctlsocket(s, static_cast<long>(c), arg) == 0 ? 0 : WSAGetLastError();
  }
  closesocket(s);
  if (error != 0) return Fail(error);
  // Success clears m_error but leaves the WinSock last error alone, so the latter means something
  // only after a 0 result.
  m_error = 0;
  return 1;
}

// ---------------------------------------------------------------------------------------
// CQVSYSTEMCFG
// ---------------------------------------------------------------------------------------

CQVSYSTEMCFG::CQVSYSTEMCFG() { std::memset(m_ifList, 0, sizeof m_ifList); }
CQVSYSTEMCFG::~CQVSYSTEMCFG() = default;
void CQVSYSTEMCFG::CQVSYSTEMCFG_RESERVED() {}

int CQVSYSTEMCFG::GETDEFAULTGATEWAY(unsigned long& address) {
  unsigned char rec[qvstack::kGatewayRequestSize] = {0};
  if (!IOCTL(qvstack::kGetDefaultGateway, reinterpret_cast<char*>(rec))) return 0;
  // Goes through a 32-bit variable because unsigned long may be eight bytes wide, and a four-byte
  // copy would fill only half of it. The address sits at offset 4 of the record.
  uint32_t a;
  std::memcpy(&a, rec + 4, 4);
  address = a;
  return 1;
}

int CQVSYSTEMCFG::GETDEFAULTGATEWAY(char* text, unsigned& size) {
  unsigned long a = 0;
  if (!GETDEFAULTGATEWAY(a)) return 0;
  dotted(static_cast<uint32_t>(a), text, size);
  return 1;
}

int CQVSYSTEMCFG::SETDEFAULTGATEWAY(unsigned long address) {
  unsigned char rec[qvstack::kGatewayRequestSize] = {0};
  uint32_t a = static_cast<uint32_t>(address);
  std::memcpy(rec + 4, &a, 4);
  return IOCTL(qvstack::kSetDefaultGateway, reinterpret_cast<char*>(rec));
}

int CQVSYSTEMCFG::SETDEFAULTGATEWAY(const char* text) {
  uint32_t a;
  if (!parse_address(text, a)) return Fail(WSAEINVAL);
  return SETDEFAULTGATEWAY(static_cast<unsigned long>(a));
}

// Fills the ARP record by offset: address family at 0, IP address at 4, the six hardware bytes at
// 18 and the flags at 32. GETARPENTRY and DELETEARPENTRY rely on the same offsets.
int CQVSYSTEMCFG::SETARPENTRY(unsigned long address, const unsigned char hardware[6], int flags) {
  if (!hardware) return Fail(WSAEINVAL);
  unsigned char rec[qvstack::kArpRequestSize] = {0};
  uint16_t family = AF_INET;
  uint32_t a = static_cast<uint32_t>(address);
  // Only the low 16 bits of flags fit in the record: 0x10004 is sent as 4.
  uint16_t f = static_cast<uint16_t>(flags);
  std::memcpy(rec, &family, 2);
  std::memcpy(rec + 4, &a, 4);
  std::memcpy(rec + 18, hardware, 6);
  std::memcpy(rec + 32, &f, 2);
  return IOCTL(qvstack::kSetArpEntry, reinterpret_cast<char*>(rec));
}

int CQVSYSTEMCFG::SETARPENTRY(const char* address, const char* hardware, int flags) {
  uint32_t a;
  unsigned char hw[6];
  if (!parse_address(address, a) || !STRINGTOHWADDR(hardware, hw)) return Fail(WSAEINVAL);
  return SETARPENTRY(static_cast<unsigned long>(a), hw, flags);
}

// Family and address select the entry, and the stack fills the hardware address and flags into the
// same record. hardware and flags stay unchanged when the request fails.
int CQVSYSTEMCFG::GETARPENTRY(unsigned long address, unsigned char (&hardware)[6], int& flags) {
  unsigned char rec[qvstack::kArpRequestSize] = {0};
  uint16_t family = AF_INET;
  uint32_t a = static_cast<uint32_t>(address);
  std::memcpy(rec, &family, 2);
  std::memcpy(rec + 4, &a, 4);
  if (!IOCTL(qvstack::kGetArpEntry, reinterpret_cast<char*>(rec))) return 0;
  std::memcpy(hardware, rec + 18, 6);
  uint16_t f;
  std::memcpy(&f, rec + 32, 2);
  flags = f;
  return 1;
}

int CQVSYSTEMCFG::GETARPENTRY(unsigned long address, char* hardware, unsigned size, int& flags) {
  // Six pairs of digits and five colons make 17 characters, plus the terminator. Checking first
  // avoids a query whose answer could not be returned.
  if (!hardware || size < 18) return Fail(WSAEINVAL);
  unsigned char hw[6];
  if (!GETARPENTRY(address, hw, flags)) return 0;
  return HWADDRTOSTRING(hw, hardware, size);
}

int CQVSYSTEMCFG::GETARPENTRY(const char* address, unsigned char (&hardware)[6], int& flags) {
  uint32_t a;
  if (!parse_address(address, a)) return Fail(WSAEINVAL);
  return GETARPENTRY(static_cast<unsigned long>(a), hardware, flags);
}

int CQVSYSTEMCFG::GETARPENTRY(const char* address, char* hardware, unsigned size, int& flags) {
  uint32_t a;
  if (!parse_address(address, a)) return Fail(WSAEINVAL);
  return GETARPENTRY(static_cast<unsigned long>(a), hardware, size, flags);
}

int CQVSYSTEMCFG::DELETEARPENTRY(unsigned long address) {
  unsigned char rec[qvstack::kArpRequestSize] = {0};
  uint16_t family = AF_INET;
  uint32_t a = static_cast<uint32_t>(address);
  std::memcpy(rec, &family, 2);
  std::memcpy(rec + 4, &a, 4);
  return IOCTL(qvstack::kDeleteArpEntry, reinterpret_cast<char*>(rec));
}

int CQVSYSTEMCFG::DELETEARPENTRY(const char* address) {
  uint32_t a;
  if (!parse_address(address, a)) return Fail(WSAEINVAL);
  return DELETEARPENTRY(static_cast<unsigned long>(a));
}

// The request carries the buffer's size in its first two bytes and the buffer's address right
// after them. The stack replaces the size with the number of bytes it used. Each call overwrites
// m_ifList, which both public methods share.
int CQVSYSTEMCFG::QueryInterfaceList(uint16_t& used) {
  unsigned char rec[qvstack::kInterfaceListRequestSize] = {0};
  uint16_t room = sizeof m_ifList;
  char* buffer = m_ifList;
  std::memcpy(rec, &room, 2);
  // The pointer starts at offset 2, which is not aligned for it, so it is copied bytewise and not
  // assigned.
  std::memcpy(rec + 2, &buffer, sizeof buffer);
  if (!IOCTL(qvstack::kGetInterfaceList, reinterpret_cast<char*>(rec))) return 0;
  std::memcpy(&used, rec, 2);
  return 1;
}

int CQVSYSTEMCFG::GETACTIVEIFNUM(unsigned& count) {
  uint16_t used = 0;
  if (!QueryInterfaceList(used)) return 0;
  count = used / qvstack::kInterfaceEntrySize;
  return 1;
}

int CQVSYSTEMCFG::GETACTIVEIFNAME(unsigned index, char* name, unsigned& size) {
  // Rejects an index that the buffer could never hold before asking the stack; the second check
  // uses the number of entries actually returned.
  if (index >= sizeof m_ifList / qvstack::kInterfaceEntrySize) return Fail(WSAEINVAL);
  // The list is fetched again on each call, so an index can name another interface if the set
  // changes between calls.
  uint16_t used = 0;
  if (!QueryInterfaceList(used)) return 0;
  if (index >= used / qvstack::kInterfaceEntrySize) return Fail(WSAEINVAL);
  // The spare 17th byte ends a name that fills all 16 bytes of its field.
  char entry[17] = {0};
  std::memcpy(entry, m_ifList + index * qvstack::kInterfaceEntrySize, 16);
  copy_out(entry, name, size);
  return 1;
}

// Unlike the stack operations, this returns 0 without recording an error.
int CQVSYSTEMCFG::HWADDRTOSTRING(const unsigned char hardware[6], char* text, unsigned size) {
  if (!hardware || !text || size < 18) return 0;
  std::snprintf(text, size, "%02X:%02X:%02X:%02X:%02X:%02X", hardware[0], hardware[1], hardware[2], hardware[3],
                hardware[4], hardware[5]);
  return 1;
}

// Accepts exactly the form that HWADDRTOSTRING writes, in either letter case. Pair i starts at
// character i * 3, so the last pair is at 15 and 16 and has no colon after it.
int CQVSYSTEMCFG::STRINGTOHWADDR(const char* text, unsigned char (&hardware)[6]) {
  if (!text || std::strlen(text) != 17) return 0;
  unsigned char out[6];
  for (int i = 0; i < 6; i++) {
    int hi = hex_value(text[i * 3]);
    int lo = hex_value(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) return 0;
    if (i < 5 && text[i * 3 + 2] != ':') return 0;
    // "1A" gives 1 * 16 + 10 = 26.
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  // Copied only once all six pairs have parsed, so a bad string leaves the caller's array
  // untouched.
  std::memcpy(hardware, out, 6);
  return 1;
}

// ---------------------------------------------------------------------------------------
// CQVINTERFACE
// ---------------------------------------------------------------------------------------

CQVINTERFACE::CQVINTERFACE(const char* name) { SETNAME(name); }
CQVINTERFACE::~CQVINTERFACE() = default;
void CQVINTERFACE::CQVINTERFACE_RESERVED() {}

void CQVINTERFACE::SETNAME(const char* name) {
  std::memset(m_request, 0, sizeof m_request);
  if (!name) return;
  size_t n = std::strlen(name);
  // At most 15 characters are kept, so the zeroed 16th byte ends the name. GETCOMID depends on
  // this when it passes m_request as a string.
  std::memcpy(m_request, name, n > 15 ? 15 : n);
}

// The answer overwrites the record behind the name, which is why operations zero the 16 bytes from
// offset 16 before they fill in arguments or send.
int CQVINTERFACE::Send(unsigned long command) { return IOCTL(command, m_request); }

int CQVINTERFACE::GETFLAGS(unsigned long& flags) {
  std::memset(m_request + 16, 0, 16);
  if (!Send(qvstack::kGetFlags)) return 0;
  uint32_t f;
  std::memcpy(&f, m_request + 16, 4);
  flags = f;
  return 1;
}

int CQVINTERFACE::GetAddress(unsigned long command, unsigned long& address) {
  std::memset(m_request + 16, 0, 16);
  if (!Send(command)) return 0;
  uint32_t a;
  // The data area holds a socket address: the family at 16 and the IP address four bytes later, at
  // 20. SETIPADDR writes the same layout.
  std::memcpy(&a, m_request + 20, 4);
  address = a;
  return 1;
}

int CQVINTERFACE::GetAddressText(unsigned long command, char* text, unsigned& size) {
  unsigned long a = 0;
  if (!GetAddress(command, a)) return 0;
  dotted(static_cast<uint32_t>(a), text, size);
  return 1;
}

int CQVINTERFACE::GETIPADDR(unsigned long& address) { return GetAddress(qvstack::kGetIpAddr, address); }
int CQVINTERFACE::GETIPADDR(char* text, unsigned& size) { return GetAddressText(qvstack::kGetIpAddr, text, size); }
int CQVINTERFACE::GETSUBNETMASK(unsigned long& address) { return GetAddress(qvstack::kGetSubnetMask, address); }
int CQVINTERFACE::GETSUBNETMASK(char* text, unsigned& size) {
  return GetAddressText(qvstack::kGetSubnetMask, text, size);
}
int CQVINTERFACE::GETBROADCASTADDR(unsigned long& address) {
  return GetAddress(qvstack::kGetBroadcastAddr, address);
}
int CQVINTERFACE::GETBROADCASTADDR(char* text, unsigned& size) {
  return GetAddressText(qvstack::kGetBroadcastAddr, text, size);
}

int CQVINTERFACE::SETIPADDR(unsigned long address) {
  std::memset(m_request + 16, 0, 16);
  uint16_t family = AF_INET;
  uint32_t a = static_cast<uint32_t>(address);
  std::memcpy(m_request + 16, &family, 2);
  std::memcpy(m_request + 20, &a, 4);
  return Send(qvstack::kSetIpAddr);
}

int CQVINTERFACE::SETIPADDR(const char* text) {
  uint32_t a;
  if (!parse_address(text, a)) return Fail(WSAEINVAL);
  return SETIPADDR(static_cast<unsigned long>(a));
}

int CQVINTERFACE::GETPHYSICALADDR(unsigned char (&hardware)[6]) {
  std::memset(m_request + 16, 0, 16);
  if (!Send(qvstack::kGetPhysicalAddr)) return 0;
  // The hardware address starts directly at 16, with no family field in front of it.
  std::memcpy(hardware, m_request + 16, 6);
  return 1;
}

int CQVINTERFACE::GETPHYSICALADDR(char* text, unsigned size) {
  if (!text || size < 18) return Fail(WSAEINVAL);
  unsigned char hw[6];
  if (!GETPHYSICALADDR(hw)) return 0;
  return HWADDRTOSTRING(hw, text, size);
}

int CQVINTERFACE::GetText(unsigned long command, char* text, unsigned& size) {
  std::memset(m_request + 16, 0, 16);
  if (!Send(command)) return 0;
  char t[17] = {0};
  std::memcpy(t, m_request + 16, 16);
  copy_out(t, text, size);
  return 1;
}

int CQVINTERFACE::GETHOSTNAME(char* text, unsigned& size) { return GetText(qvstack::kGetHostName, text, size); }
int CQVINTERFACE::GETDOMAINNAME(char* text, unsigned& size) { return GetText(qvstack::kGetDomainName, text, size); }

int CQVINTERFACE::GETTYPE(short& type) {
  std::memset(m_request + 16, 0, 16);
  if (!Send(qvstack::kGetType)) return 0;
  int16_t t;
  std::memcpy(&t, m_request + 16, 2);
  type = t;
  return 1;
}

int CQVINTERFACE::GETNOOFDNS(unsigned short& count) {
  std::memset(m_request + 16, 0, 16);
  if (!Send(qvstack::kGetDns)) return 0;
  // The count is a single byte at offset 18. The cast keeps a value above 127 from turning
  // negative where char is signed.
  count = static_cast<unsigned char>(m_request[16 + 2]);
  return 1;
}

int CQVINTERFACE::GETDNSIPADDR(unsigned index, unsigned long& address) {
  unsigned short count = 0;
  // Besides the count, this call leaves the whole DNS answer in m_request, and the copy below
  // reads the address from there. No other request may come between the two.
  if (!GETNOOFDNS(count)) return 0;
  if (index >= count) return Fail(WSAEINVAL);
  uint32_t a;
  // Addresses are packed from offset 19, four bytes each: index 2 is read from 16 + 3 + 8 = 27.
  std::memcpy(&a, m_request + 16 + 3 + 4 * index, 4);
  address = a;
  return 1;
}

int CQVINTERFACE::GETDNSIPADDR(unsigned index, char* text, unsigned& size) {
  unsigned long a = 0;
  if (!GETDNSIPADDR(index, a)) return 0;
  dotted(static_cast<uint32_t>(a), text, size);
  return 1;
}

int CQVINTERFACE::ENABLEPROMISC(int on) {
  std::memset(m_request + 16, 0, 16);
  uint16_t v = on ? 1 : 0;
  std::memcpy(m_request + 16, &v, 2);
  return Send(qvstack::kEnablePromisc);
}

int CQVINTERFACE::Multicast(unsigned long command, const char* hardware) {
  unsigned char hw[6];
  // Parsed before the record is touched, so a malformed address changes nothing and sends nothing.
  if (!STRINGTOHWADDR(hardware, hw)) return Fail(WSAEINVAL);
  std::memset(m_request + 16, 0, 16);
  std::memcpy(m_request + 16, hw, 6);
  return Send(command);
}

int CQVINTERFACE::ADDMULTICAST(const char* hardware) { return Multicast(qvstack::kAddMulticast, hardware); }
int CQVINTERFACE::DELETEMULTICAST(const char* hardware) { return Multicast(qvstack::kDeleteMulticast, hardware); }

// ---------------------------------------------------------------------------------------
// CQVSERIAL
// ---------------------------------------------------------------------------------------

CQVSERIAL::CQVSERIAL(const char* name) : CQVINTERFACE(name), m_notifyRegistered(0), m_dialRegistered(0) {}

// The tables hold plain pointers to this object, so registrations still marked active are
// withdrawn before it goes.
CQVSERIAL::~CQVSERIAL() {
  if (m_notifyRegistered) NOTIFYREGISTER(0, nullptr, 0);
  if (m_dialRegistered) DIALREGISTER(0);
}

void CQVSERIAL::CQVSERIAL_RESERVED() {}

int CQVSERIAL::CONNECT() {
  std::memset(m_request + 16, 0, 16);
  return Send(qvstack::kSerialConnect);
}

int CQVSERIAL::DISCONNECT() {
  std::memset(m_request + 16, 0, 16);
  return Send(qvstack::kSerialDisconnect);
}

// The default handlers just report 1, which QVDIALPROC passes back to its caller.
int CQVSERIAL::ONDIAL(unsigned long*) { return 1; }
int CQVSERIAL::ONHANGUP() { return 1; }

// Finds the interface's port number through two settings: the profile's TCPIP section names a
// file, and QVCORE's GET_inistring reads the value from that file using the interface name.
// Returns -1 on failure, since 0 can be a parsed port.
int CQVSERIAL::GETCOMID() {
  typedef int (*GetIniString)(LPCSTR, LPCSTR, LPSTR, LPCSTR, int);
  HMODULE core = GetModuleHandle("QVCORE.DLL");
  GetIniString get = core ? reinterpret_cast<GetIniString>(reinterpret_cast<void*>(GetProcAddress(core, "GET_inistring"))) : nullptr;
  char file[128] = {0};
  if (get) GetProfileString("TCPIP", "FILE", "", file, sizeof file);
  char value[51] = {0};
  // The order matters: get is tested before it is called. The limit of 50 leaves the last byte of
  // value as a terminator.
  if (!get || file[0] == '\0' || get(m_request, "18", value, file, 50) <= 0 || value[0] == '\0') {
    // Set by hand because Fail returns 0, which would look like a port number.
    m_error = WSAEACCES;
    WSASetLastError(WSAEACCES);
    return -1;
  }
  char* end = nullptr;
  long port = std::strtol(value, &end, 10);
  // No digits were read. Trailing text is tolerated, so "3abc" gives 3.
  if (end == value) {
    m_error = WSAEACCES;
    WSASetLastError(WSAEACCES);
    return -1;
  }
  m_error = 0;
  return static_cast<int>(port);
}

int CQVSERIAL::NOTIFYREGISTER(int on, HWND window, UINT message) {
  // Asking for the state already held succeeds without touching the stack or the table.
  if ((on && m_notifyRegistered) || (!on && !m_notifyRegistered)) return 1;
  StackRegisterProc reg = stack_entry(1011);
  if (!reg) return Fail(WSAEOPNOTSUPP);
  int port = GETCOMID();
  // A missing port is not an error here; the registration goes under key 0.
  if (port < 0) port = 0;
  CQVHANDLEMAP& table = qvs_carrier_table();
  if (on) {
    auto* entry = new (std::nothrow) CarrierEntry{window, message, this};
    // The entry is allocated before the stack is told, so running out of memory leaves no callback
    // registered.
    if (!entry) return Fail(WSAENOBUFS);
    reg(m_request, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&QVNOTIFYCARRIERPROC)));
    table.Set(static_cast<uintptr_t>(port), entry);
    m_notifyRegistered = 1;
  } else {
    // The callback is withdrawn first, and only then is the entry it would use removed and freed.
    reg(m_request, nullptr);
    void* v = nullptr;
    // Remove reports only success, so the pointer must be fetched beforehand to be deleted.
    if (table.Lookup(static_cast<uintptr_t>(port), v)) {
      table.Remove(static_cast<uintptr_t>(port));
      delete static_cast<CarrierEntry*>(v);
    }
    m_notifyRegistered = 0;
  }
  // Also clears the error that GETCOMID leaves behind when no port is configured.
  m_error = 0;
  return 1;
}

// Follows the same steps as NOTIFYREGISTER, but stores the object itself because there is no
// window or message to remember.
int CQVSERIAL::DIALREGISTER(int on) {
  if ((on && m_dialRegistered) || (!on && !m_dialRegistered)) return 1;
  StackRegisterProc reg = stack_entry(1010);
  if (!reg) return Fail(WSAEOPNOTSUPP);
  int port = GETCOMID();
  if (port < 0) port = 0;
  CQVHANDLEMAP& table = qvs_dial_table();
  if (on) {
    reg(m_request, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&QVDIALPROC)));
    table.Set(static_cast<uintptr_t>(port), this);
    m_dialRegistered = 1;
  } else {
    reg(m_request, nullptr);
    table.Remove(static_cast<uintptr_t>(port));
    m_dialRegistered = 0;
  }
  m_error = 0;
  return 1;
}

QV_CAPI int QVNOTIFYCARRIERPROC(int port_index, ...) {
  void* v = nullptr;
  // port_index counts from 0 while the table uses port numbers, so index 0 looks up port 1.
  if (qvs_carrier_table().Lookup(static_cast<uintptr_t>(port_index + 1), v)) {
    auto* e = static_cast<CarrierEntry*>(v);
    if (e->window && e->message) {
      // The line is disconnected before the window hears of it. The message is posted and carries
      // the object's address, so the object must still exist when the window handles it.
      e->object->DISCONNECT();
      PostMessage(e->window, e->message, 0, reinterpret_cast<LPARAM>(e->object));
    }
  }
  return 1;
}

QV_CAPI int QVDIALPROC(int port_index, int dial, unsigned long* argument) {
  void* v = nullptr;
  // An unregistered port gives 1, the same answer as the default handlers.
  if (!qvs_dial_table().Lookup(static_cast<uintptr_t>(port_index + 1), v)) return 1;
  auto* o = static_cast<CQVSERIAL*>(v);
  return dial ? o->ONDIAL(argument) : o->ONHANGUP();
}
