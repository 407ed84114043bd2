// The stack's control commands on Linux. Interface data comes from the interface ioctls,
// the default gateway and ARP table from the kernel's tables under /proc (read through
// /proc/thread-self so a thread that entered another network namespace sees that one's), and
// the name servers and domain from /etc/resolv.conf. Changes go through the kernel's ioctls,
// whose refusals come back as WinSock errors.
#include "linux_stack.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvstack {

namespace {

// WinSock error numbers used here.
constexpr int kWsaEintr = 10004;
constexpr int kWsaEacces = 10013;
constexpr int kWsaEfault = 10014;
constexpr int kWsaEinval = 10022;
constexpr int kWsaEmfile = 10024;
constexpr int kWsaEopnotsupp = 10045;
constexpr int kWsaEaddrinuse = 10048;
constexpr int kWsaEaddrnotavail = 10049;
constexpr int kWsaEnetdown = 10050;
constexpr int kWsaEnetunreach = 10051;
constexpr int kWsaEnobufs = 10055;

// A datagram socket for the interface ioctls, closed with its scope.
class ControlSocket {
 public:
  // SOCK_CLOEXEC keeps the descriptor from being inherited by a program the process executes. A
  // failed open leaves fd_ negative, so users test fd() before an ioctl and the destructor skips
  // the close.
  ControlSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~ControlSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, perhaps after the number had been reused
  // for something else.
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Runs one ioctl on a socket opened for that call and returns 0 or a WinSock code; results come
// back in arg. The return value is computed from errno before the socket's destructor runs, so
// close() cannot disturb it.
int io(unsigned long request, void* arg) {
  ControlSocket s;
  if (s.fd() < 0) return winsock_error_of(errno);
  if (::ioctl(s.fd(), request, arg) != 0) return winsock_error_of(errno);
  return 0;
}

std::string proc_net(const char* name) {
  std::string path = std::string("/proc/thread-self/net/") + name;
  if (::access(path.c_str(), R_OK) == 0) return path;
  return std::string("/proc/net/") + name;
}

// These four helpers copy bytes because record fields may be unaligned: name_servers writes 32-bit
// values from offset 19. Nothing is swapped, so an address in network order stays in network
// order.
void put16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }
void put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t get16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t get32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The interface name of a request record (at most 15 characters).
void fill_ifreq(ifreq& ifr, const unsigned char* record) {
  std::memset(&ifr, 0, sizeof ifr);
  // Copies 15 bytes whatever the name's length, so the record must have that many readable. The
  // terminator is set by hand because a 15-character name brings none within the copied part.
  std::memcpy(ifr.ifr_name, record, IFNAMSIZ - 1);
  ifr.ifr_name[IFNAMSIZ - 1] = '\0';
}

// Takes the address in network byte order, as s_addr holds it. The port stays zero.
void set_inet(sockaddr& sa, uint32_t address) {
  sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = address;
  std::memcpy(&sa, &sin, sizeof sin);
}

uint32_t inet_of(const sockaddr& sa) {
  sockaddr_in sin;
  std::memcpy(&sin, &sa, sizeof sin);
  return sin.sin_addr.s_addr;
}

// ---- default gateway ----

struct Route {
  std::string iface;
  uint32_t destination = 0;
  uint32_t gateway = 0;
  unsigned flags = 0;
  uint32_t mask = 0;
  int metric = 0;
};

std::vector<Route> default_routes() {
  std::vector<Route> out;
  std::ifstream in(proc_net("route"));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Route r;
    std::string dest, gw, flags, refcnt, use, metric, mask;
    // Fields are taken by position; refcnt and use are read just to reach the metric and mask
    // behind them. A line with too few columns is skipped.
    if (!(fields >> r.iface >> dest >> gw >> flags >> refcnt >> use >> metric >> mask)) continue;
    // The kernel prints each address as the hex of its 32-bit value in memory.
    r.destination = static_cast<uint32_t>(std::stoul(dest, nullptr, 16));
    r.gateway = static_cast<uint32_t>(std::stoul(gw, nullptr, 16));
    r.flags = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    r.metric = std::stoi(metric);
    r.mask = static_cast<uint32_t>(std::stoul(mask, nullptr, 16));
    if (r.destination == 0 && r.mask == 0 && (r.flags & RTF_UP) && (r.flags & RTF_GATEWAY)) out.push_back(r);
  }
  return out;
}

int get_default_gateway(unsigned char* rec) {
  std::vector<Route> routes = default_routes();
  if (routes.empty()) return kWsaEnetunreach;
  const Route* best = &routes[0];
  for (const Route& r : routes) {
    // The lowest metric wins, and the strict comparison keeps the earlier line on a tie: metrics
    // 100, 50, 50 select the second route.
    if (r.metric < best->metric) best = &r;
  }
  put32(rec + 4, best->gateway);
  return 0;
}

int route_call(unsigned long request, uint32_t gateway) {
  rtentry rt;
  std::memset(&rt, 0, sizeof rt);
  set_inet(rt.rt_dst, 0);
  set_inet(rt.rt_genmask, 0);
  set_inet(rt.rt_gateway, gateway);
  rt.rt_flags = RTF_UP | RTF_GATEWAY;
  return io(request, &rt);
}

int set_default_gateway(const unsigned char* rec) {
  uint32_t gateway = get32(rec + 4);
  if (gateway == 0 || gateway == 0xFFFFFFFFu) return kWsaEinval;
  // The new route goes in first, so a refusal leaves the old one in place.
  int rc = route_call(SIOCADDRT, gateway);
  // winsock_error_of turns EEXIST into kWsaEaddrinuse, so here that code means the route is
  // already present, and the other gateways still have to be removed.
  if (rc != 0 && rc != kWsaEaddrinuse) return rc;
  // The table is read once, after the add, and the loop walks that copy while routes are deleted.
  // Results of the deletions are not checked, so the final 0 speaks for the new route alone.
  for (const Route& r : default_routes()) {
    if (r.gateway != gateway) route_call(SIOCDELRT, r.gateway);
  }
  return 0;
}

// ---- ARP ----

struct ArpLine {
  uint32_t address = 0;
  unsigned hw_type = 0;
  unsigned flags = 0;
  unsigned char hw[6] = {0};
  std::string device;
};

// Returns false and leaves hw untouched unless all six hex groups are read.
bool parse_hw(const std::string& text, unsigned char (&hw)[6]) {
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  for (int i = 0; i < 6; i++) hw[i] = static_cast<unsigned char>(v[i]);
  return true;
}

// Fills found from the first line whose IP equals address (network order) and returns true;
// without a match found keeps its contents.
bool find_arp(uint32_t address, ArpLine& found) {
  std::ifstream in(proc_net("arp"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, type, flags, hw, mask, dev;
    if (!(fields >> ip >> type >> flags >> hw >> mask >> dev)) continue;
    in_addr a;
    if (::inet_pton(AF_INET, ip.c_str(), &a) != 1 || a.s_addr != address) continue;
    found.address = a.s_addr;
    // Base 16 also accepts the 0x prefix that the kernel prints in this column and the flags
    // column.
    found.hw_type = static_cast<unsigned>(std::stoul(type, nullptr, 16));
    found.flags = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
    parse_hw(hw, found.hw);
    found.device = dev;
    return true;
  }
  return false;
}

// The record follows two 16-byte socket addresses and a 16-bit flags field: IP address at 4,
// hardware address at 18, flags at 32, 34 bytes in all. get_arp and delete_arp use the same
// offsets.
int set_arp(const unsigned char* rec) {
  arpreq r;
  std::memset(&r, 0, sizeof r);
  set_inet(r.arp_pa, get32(rec + 4));
  r.arp_ha.sa_family = ARPHRD_ETHER;
  std::memcpy(r.arp_ha.sa_data, rec + 18, 6);
  // Only the permanent and published bits are taken from the caller, and ATF_COM marks the
  // hardware address as filled in. Flags 0x14 become (0x14 & 0x0C) | 0x02 = 0x06.
  r.arp_flags = (get16(rec + 32) & (ATF_PERM | ATF_PUBL)) | ATF_COM;
  return io(SIOCSARP, &r);
}

int get_arp(unsigned char* rec) {
  ArpLine line;
  if (!find_arp(get32(rec + 4), line)) return kWsaEaddrnotavail;
  put16(rec + 16, 0);
  std::memcpy(rec + 18, line.hw, 6);
  put16(rec + 32, static_cast<uint16_t>(line.flags));
  return 0;
}

int delete_arp(const unsigned char* rec) {
  ArpLine line;
  uint32_t address = get32(rec + 4);
  // The lookup supplies the device name for the request below and reports a missing entry with the
  // same code as get_arp.
  if (!find_arp(address, line)) return kWsaEaddrnotavail;
  arpreq r;
  std::memset(&r, 0, sizeof r);
  set_inet(r.arp_pa, address);
  std::snprintf(r.arp_dev, sizeof r.arp_dev, "%s", line.device.c_str());
  return io(SIOCDARP, &r);
}

// ---- interfaces ----

int interface_list(unsigned char* rec) {
  // The first 16 bits work both ways: the buffer's size on entry, the number of bytes filled on
  // return.
  uint16_t room = get16(rec);
  char* buffer = nullptr;
  // The pointer sits at offset 2, which is not aligned for it, so it is copied out instead of
  // being read through a cast.
  std::memcpy(&buffer, rec + 2, sizeof buffer);
  if (!buffer) return kWsaEfault;
  // At most 256 bytes are used, room for eight 32-byte entries, even when the caller offers more.
  if (room > kInterfaceListSize) room = kInterfaceListSize;
  std::memset(buffer, 0, room);
  struct if_nameindex* names = ::if_nameindex();
  if (!names) return winsock_error_of(errno);
  size_t used = 0;
  ControlSocket s;
  for (struct if_nameindex* n = names; n->if_index != 0 && n->if_name; n++) {
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", n->if_name);
    if (s.fd() < 0 || ::ioctl(s.fd(), SIOCGIFFLAGS, &ifr) != 0 || !(ifr.ifr_flags & IFF_UP)) continue;
    // Only whole entries are written. With room 70 two entries fill 64 bytes, and a third would
    // need 96, so the loop stops.
    if (used + kInterfaceEntrySize > room) break;
    // The name takes the first 16 bytes of the entry; the other 16 keep the zeros from the memset
    // above.
    std::memcpy(buffer + used, ifr.ifr_name, IFNAMSIZ);
    used += kInterfaceEntrySize;
  }
  ::if_freenameindex(names);
  put16(rec, static_cast<uint16_t>(used));
  return 0;
}

int get_flags(unsigned char* rec) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  if (int rc = io(SIOCGIFFLAGS, &ifr)) return rc;
  std::memset(rec + 16, 0, 16);
  // ifr_flags is a signed short. Going through uint16_t keeps 0x8000 as 0x00008000; a direct
  // widening would give 0xFFFF8000.
  put32(rec + 16, static_cast<uint32_t>(static_cast<uint16_t>(ifr.ifr_flags)));
  return 0;
}

// Reads the current flags first because SIOCSIFFLAGS takes the whole set, so writing one bit alone
// would ask for the others to be cleared. A bit in both set and clear ends up cleared.
int change_flags(unsigned char* rec, short set, short clear) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  if (int rc = io(SIOCGIFFLAGS, &ifr)) return rc;
  ifr.ifr_flags = static_cast<short>((ifr.ifr_flags | set) & ~clear);
  return io(SIOCSIFFLAGS, &ifr);
}

// Serves three queries whose answers share one layout, that of a sockaddr_in at offset 16: family
// at 16, port zero at 18, address at 20. set_address reads its address from the same place.
int get_address(unsigned long request, unsigned char* rec) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  if (int rc = io(request, &ifr)) return rc;
  uint32_t a = 0;
  switch (request) {
    case SIOCGIFNETMASK:
      a = inet_of(ifr.ifr_netmask);
      break;
    case SIOCGIFBRDADDR:
      a = inet_of(ifr.ifr_broadaddr);
      break;
    default:
      a = inet_of(ifr.ifr_addr);
      break;
  }
  std::memset(rec + 16, 0, 16);
  put16(rec + 16, AF_INET);
  put32(rec + 20, a);
  return 0;
}

int set_address(const unsigned char* rec) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  set_inet(ifr.ifr_addr, get32(rec + 20));
  return io(SIOCSIFADDR, &ifr);
}

int hardware(unsigned char* rec, bool type_only) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  if (int rc = io(SIOCGIFHWADDR, &ifr)) return rc;
  std::memset(rec + 16, 0, 16);
  if (type_only) {
    // For the type query the family field carries the ARPHRD_ number, for example 1 for Ethernet.
    put16(rec + 16, ifr.ifr_hwaddr.sa_family);
  } else {
    std::memcpy(rec + 16, ifr.ifr_hwaddr.sa_data, 6);
  }
  return 0;
}

int multicast(unsigned long request, const unsigned char* rec) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  // The kernel rejects a multicast change whose address family is not AF_UNSPEC.
  ifr.ifr_hwaddr.sa_family = AF_UNSPEC;
  std::memcpy(ifr.ifr_hwaddr.sa_data, rec + 16, 6);
  return io(request, &ifr);
}

// The interface must exist for the per-interface texts too.
int interface_exists(const unsigned char* rec) {
  ifreq ifr;
  fill_ifreq(ifr, rec);
  return io(SIOCGIFFLAGS, &ifr);
}

void put_text(unsigned char* rec, const std::string& text) {
  std::memset(rec + 16, 0, 16);
  // At most 15 bytes are copied, so the cleared 16th ends the text: "corp.example.com" becomes
  // "corp.example.co".
  std::memcpy(rec + 16, text.data(), text.size() < 15 ? text.size() : 15);
}

std::vector<std::string> resolv_conf(const char* key) {
  std::vector<std::string> out;
  std::ifstream in("/etc/resolv.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word, value;
    if (!(fields >> word) || word != key) continue;
    while (fields >> value) out.push_back(value);
  }
  return out;
}

int domain_name(unsigned char* rec) {
  if (int rc = interface_exists(rec)) return rc;
  std::vector<std::string> d = resolv_conf("domain");
  // The search list is consulted only when there is no domain line, and just its first name
  // counts. The system's domain name comes last, where "(none)" means unset; if nothing is found
  // the text is empty and the call still succeeds.
  if (d.empty()) d = resolv_conf("search");
  std::string name = d.empty() ? std::string() : d[0];
  if (name.empty()) {
    char buf[256] = {0};
    if (::getdomainname(buf, sizeof buf - 1) == 0 && std::strcmp(buf, "(none)") != 0) name = buf;
  }
  put_text(rec, name);
  return 0;
}

int host_name(unsigned char* rec) {
  if (int rc = interface_exists(rec)) return rc;
  char buf[256] = {0};
  if (::gethostname(buf, sizeof buf - 1) != 0) return winsock_error_of(errno);
  put_text(rec, buf);
  return 0;
}

int name_servers(unsigned char* rec) {
  if (int rc = interface_exists(rec)) return rc;
  std::vector<uint32_t> servers;
  for (const std::string& s : resolv_conf("nameserver")) {
    in_addr a;
    // IPv6 servers fail this conversion and are passed over before the limit of three applies, so
    // they take no place from IPv4 ones.
    if (::inet_pton(AF_INET, s.c_str(), &a) == 1) servers.push_back(a.s_addr);
  }
  // The data holds the count and at most three addresses.
  if (servers.size() > 3) servers.resize(3);
  std::memset(rec + 16, 0, 16);
  rec[16 + 2] = static_cast<unsigned char>(servers.size());
  // The count is at offset 18 and the addresses at 19, 23 and 27, so a third one ends at byte 30,
  // inside the 32-byte record.
  for (size_t i = 0; i < servers.size(); i++) put32(rec + 16 + 3 + 4 * i, servers[i]);
  return 0;
}

}  // namespace

int winsock_error_of(int e) {
  switch (e) {
    case 0:
      return 0;
    case EPERM:
    case EACCES:
      return kWsaEacces;
    case EINVAL:
    case ENODEV:
    case ENXIO:
    case ERANGE:
      return kWsaEinval;
    case EFAULT:
      return kWsaEfault;
    case EINTR:
      return kWsaEintr;
    case EMFILE:
    case ENFILE:
      return kWsaEmfile;
    // set_default_gateway relies on EEXIST landing here to recognise a route that already exists.
    case EEXIST:
    case EADDRINUSE:
      return kWsaEaddrinuse;
    case EADDRNOTAVAIL:
    case ESRCH:
    case ENOENT:
      return kWsaEaddrnotavail;
    case ENETUNREACH:
    case EHOSTUNREACH:
      return kWsaEnetunreach;
    case ENETDOWN:
      return kWsaEnetdown;
    case ENOBUFS:
    case ENOMEM:
      return kWsaEnobufs;
    case EOPNOTSUPP:
    case ENOTTY:
      return kWsaEopnotsupp;
    // An unlisted errno still becomes an error code, so a failure can never be returned as 0.
    default:
      return kWsaEnetdown;
  }
}

// Keep this list in step with the cases of run_command; a command added in one place belongs in
// the other.
bool is_stack_command(uint32_t c) {
  switch (c) {
    case kGetDefaultGateway:
    case kSetDefaultGateway:
    case kSetArpEntry:
    case kGetArpEntry:
    case kDeleteArpEntry:
    case kGetInterfaceList:
    case kGetFlags:
    case kSetIpAddr:
    case kGetIpAddr:
    case kGetSubnetMask:
    case kGetBroadcastAddr:
    case kEnablePromisc:
    case kAddMulticast:
    case kDeleteMulticast:
    case kGetPhysicalAddr:
    case kGetDomainName:
    case kGetHostName:
    case kGetType:
    case kSerialConnect:
    case kSerialDisconnect:
    case kGetDns:
      return true;
    default:
      return false;
  }
}

// The record's length is not passed in, so the caller must supply a buffer as large as the
// command's handler reads and writes.
int run_command(uint32_t command, unsigned char* rec) {
  if (!rec) return kWsaEfault;
  switch (command) {
    case kGetDefaultGateway:
      return get_default_gateway(rec);
    case kSetDefaultGateway:
      return set_default_gateway(rec);
    case kSetArpEntry:
      return set_arp(rec);
    case kGetArpEntry:
      return get_arp(rec);
    case kDeleteArpEntry:
      return delete_arp(rec);
    case kGetInterfaceList:
      return interface_list(rec);
    case kGetFlags:
      return get_flags(rec);
    case kSetIpAddr:
      return set_address(rec);
    case kGetIpAddr:
      return get_address(SIOCGIFADDR, rec);
    case kGetSubnetMask:
      return get_address(SIOCGIFNETMASK, rec);
    case kGetBroadcastAddr:
      return get_address(SIOCGIFBRDADDR, rec);
    case kEnablePromisc:
      // The 16-bit value at offset 16 is the switch: nonzero turns promiscuous mode on, zero turns
      // it off.
      return get16(rec + 16) ? change_flags(rec, IFF_PROMISC, 0) : change_flags(rec, 0, IFF_PROMISC);
    case kAddMulticast:
      return multicast(SIOCADDMULTI, rec);
    case kDeleteMulticast:
      return multicast(SIOCDELMULTI, rec);
    case kGetPhysicalAddr:
      return hardware(rec, false);
    case kGetType:
      return hardware(rec, true);
    case kGetDomainName:
      return domain_name(rec);
    case kGetHostName:
      return host_name(rec);
    case kGetDns:
      return name_servers(rec);
    case kSerialConnect:
      return change_flags(rec, IFF_UP, 0);
    case kSerialDisconnect:
      return change_flags(rec, 0, IFF_UP);
    default:
      return kWsaEopnotsupp;
  }
}

}  // namespace qvstack
