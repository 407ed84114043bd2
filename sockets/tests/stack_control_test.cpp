// The stack control classes on this machine: reading the loopback interface, the address and
// hardware texts, and every setter on a dummy interface in a network namespace of the test's
// own (never the machine's own interfaces and routes).
#include "netns_helper.h"
#include "sockets_fixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace qvstest;

namespace {

class StackTest : public SocketsTest {
 protected:
  void SetUp() override { ASSERT_EQ(QVWINSOCKINIT(nullptr), 1); }
  void TearDown() override {
    // The startup taken in SetUp has to be given back first, because the base TearDown expects a
    // startup count of 0.
    QVWINSOCKTERM();
    SocketsTest::TearDown();
  }
};

// Works out the answer GETNOOFDNS should give: the IPv4 name servers, at most three. Four IPv4
// lines give 3, and a file that cannot be opened gives 0.
int resolv_conf_ipv4_servers() {
  std::ifstream in("/etc/resolv.conf");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key, value;
    // A colon marks an IPv6 address, which is not counted. A commented-out line fails the key
    // comparison.
    if (f >> key >> value && key == "nameserver" && value.find(':') == std::string::npos) n++;
  }
  return n > 3 ? 3 : n;
}

}  // namespace

TEST_F(StackTest, ReadsTheLoopbackInterface) {
  CQVINTERFACE lo("lo");
  char text[32];
  unsigned size = sizeof text;
  ASSERT_EQ(lo.GETIPADDR(text, size), 1);
  EXPECT_STREQ(text, "127.0.0.1");
  // size is passed by reference and may come back changed, so it is set to the full buffer again
  // before each further call that takes it.
  size = sizeof text;
  ASSERT_EQ(lo.GETSUBNETMASK(text, size), 1);
  EXPECT_STREQ(text, "255.0.0.0");
  unsigned long flags = 0;
  ASSERT_EQ(lo.GETFLAGS(flags), 1);
  EXPECT_TRUE(flags & 0x1);  // up
  EXPECT_TRUE(flags & 0x8);  // loopback
  short type = 0;
  ASSERT_EQ(lo.GETTYPE(type), 1);
  EXPECT_EQ(type, 772);  // the kernel's loopback hardware type
  ASSERT_EQ(lo.GETPHYSICALADDR(text, sizeof text), 1);
  EXPECT_STREQ(text, "00:00:00:00:00:00");
  unsigned short servers = 0;
  ASSERT_EQ(lo.GETNOOFDNS(servers), 1);
  EXPECT_EQ(servers, resolv_conf_ipv4_servers());
  unsigned long a = 0;
  // Server indexes start at 0, so the count itself is the first index out of range.
  EXPECT_EQ(lo.GETDNSIPADDR(servers, a), 0);
  EXPECT_EQ(lo.GETERROR(), WSAEINVAL);
  size = sizeof text;
  EXPECT_EQ(lo.GETHOSTNAME(text, size), 1);
  EXPECT_GT(size, 0u);

  unsigned count = 0;
  ASSERT_EQ(lo.GETACTIVEIFNUM(count), 1);
  bool saw_lo = false;
  for (unsigned i = 0; i < count; i++) {
    size = sizeof text;
    ASSERT_EQ(lo.GETACTIVEIFNAME(i, text, size), 1);
    saw_lo |= std::strcmp(text, "lo") == 0;
  }
  EXPECT_TRUE(saw_lo);
  size = sizeof text;
  // Index 8 is expected to fail whatever count came back as.
  EXPECT_EQ(lo.GETACTIVEIFNAME(8, text, size), 0);
  EXPECT_EQ(lo.GETERROR(), WSAEINVAL);

  // Constructing the object with an unknown name reports nothing; the failure shows at the first
  // call that needs the interface.
  CQVINTERFACE missing("qvnosuchif0");
  EXPECT_EQ(missing.GETFLAGS(flags), 0);
  EXPECT_NE(missing.GETERROR(), 0);
}

TEST_F(StackTest, HardwareAddressTexts) {
  // 0x0a and 0x01 show a missing padding zero, 0x80 and 0xff a sign extension, and the letters the
  // case of the digits.
  const unsigned char hw[6] = {0x00, 0x0a, 0x80, 0xff, 0x01, 0xB7};
  char text[18];
  // Six pairs of digits and five colons make 17 characters, so 18 is the smallest buffer that also
  // holds the terminator.
  EXPECT_EQ(CQVSYSTEMCFG::HWADDRTOSTRING(hw, text, 17), 0);
  ASSERT_EQ(CQVSYSTEMCFG::HWADDRTOSTRING(hw, text, 18), 1);
  EXPECT_STREQ(text, "00:0A:80:FF:01:B7");
  unsigned char back[6];
  // Parsing takes upper and lower case mixed in one text, while formatting writes upper case.
  ASSERT_EQ(CQVSYSTEMCFG::STRINGTOHWADDR("00:0a:80:FF:01:b7", back), 1);
  EXPECT_EQ(std::memcmp(back, hw, 6), 0);
  // One digit short, one digit too many, wrong separators, a last digit that is not hexadecimal,
  // an empty text and a null pointer.
  const char* bad[] = {"00:0A:80:FF:01:B", "00:0A:80:FF:01:B70", "00-0A-80-FF-01-B7", "00:0A:80:FF:01:BG", "", nullptr};
  for (const char* b : bad) EXPECT_EQ(CQVSYSTEMCFG::STRINGTOHWADDR(b, back), 0) << (b ? b : "NULL");
  // The 20 letters are cut to 15, which with the terminator fills Linux's 16-byte interface name.
  CQVINTERFACE longname("abcdefghijklmnopqrst");
  EXPECT_STREQ(longname.GETNAME(), "abcdefghijklmno");
  CQVSYSTEMCFG cfg;
  EXPECT_EQ(cfg.SETDEFAULTGATEWAY("not.an.address"), 0);
  EXPECT_EQ(cfg.GETERROR(), WSAEINVAL);
  EXPECT_EQ(cfg.SETARPENTRY("10.0.0.1", "zz:00:00:00:00:00", 0), 0);
  EXPECT_EQ(cfg.GETERROR(), WSAEINVAL);
  int flags = 0;
  EXPECT_EQ(cfg.GETARPENTRY(0x0100007Fu, text, 10, flags), 0);
  EXPECT_EQ(cfg.GETERROR(), WSAEINVAL);
}

TEST_F(StackTest, SerialExtensionsAreMissingHere) {
  CQVSERIAL serial("qvser0");
  // Failure looks different per call: GETCOMID gives -1, the register calls give 0. The error is
  // read right after each call, before the next one can replace it.
  EXPECT_EQ(serial.GETCOMID(), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  EXPECT_EQ(serial.NOTIFYREGISTER(1, nullptr, 0), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  EXPECT_EQ(serial.DIALREGISTER(1), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  EXPECT_EQ(QVDIALPROC(3, 1, nullptr), 1);
  EXPECT_EQ(QVNOTIFYCARRIERPROC(3), 1);
}

// Every setter, inside the test's namespace. The stack calls run on a thread of their own
// that entered the namespace and is a task of the desktop.
TEST_F(StackTest, SettersWorkOnADummyInterfaceInItsOwnNamespace) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  TestNetns ns;
  if (!ns.ok()) GTEST_SKIP() << "ip netns is not available";
  // The worker only fills this in; the checks run on the test's own thread after the join.
  struct Result {
    bool entered = false;
    int ip = 0, mask = 0, promisc_on = 0, promisc_off = 0, mcast_add = 0, mcast_del = 0;
    // arp_gone starts at 1 because its wanted value is 0; a worker that never got that far must
    // not pass the check.
    int gw_set = 0, gw_get = 0, arp_set = 0, arp_get = 0, arp_del = 0, arp_gone = 1, down = 0, up = 0;
    unsigned long gateway = 0, flags_on = 0, flags_off = 0;
    std::string ip_text, mac, gw_text, route;
    bool done = false;
  } r;
  std::thread worker([&] {
    // A thread's network namespace decides where its new sockets belong, so entering comes before
    // WinSock starts. When it fails, none of the setters run and the machine's own network stays
    // untouched.
    r.entered = ns.enter();
    if (r.entered && QVWINSOCKINIT(nullptr)) {
      CQVINTERFACE dummy("qvdummy0");
      // The address comes first, since the gateway and the ARP entry below lie in the network that
      // it connects.
      r.ip = dummy.SETIPADDR("10.77.0.9");
      char text[32];
      unsigned size = sizeof text;
      if (dummy.GETIPADDR(text, size)) r.ip_text = text;
      unsigned long m = 0;
      r.mask = dummy.GETSUBNETMASK(m);
      r.promisc_on = dummy.ENABLEPROMISC(1);
      dummy.GETFLAGS(r.flags_on);
      r.promisc_off = dummy.ENABLEPROMISC(0);
      dummy.GETFLAGS(r.flags_off);
      r.mcast_add = dummy.ADDMULTICAST("01:00:5E:01:02:03");
      r.mcast_del = dummy.DELETEMULTICAST("01:00:5E:01:02:03");
      CQVSYSTEMCFG cfg;
      r.gw_set = cfg.SETDEFAULTGATEWAY("10.77.0.1");
      r.gw_get = cfg.GETDEFAULTGATEWAY(r.gateway);
      size = sizeof text;
      if (cfg.GETDEFAULTGATEWAY(text, size)) r.gw_text = text;
      r.route = ns.ip("route show default");  // before the interface goes down below
      r.arp_set = cfg.SETARPENTRY("10.77.0.5", "02:11:22:33:44:55", 0x04);
      int flags = 0;
      r.arp_get = cfg.GETARPENTRY("10.77.0.5", text, sizeof text, flags);
      if (r.arp_get) r.mac = text;
      r.arp_del = cfg.DELETEARPENTRY("10.77.0.5");
      unsigned char hw[6];
      // Uses the overload that fills raw bytes; 0 is the wanted answer, as the entry was just
      // deleted.
      r.arp_gone = cfg.GETARPENTRY("10.77.0.5", hw, flags);
      // The serial object is given the dummy's name, so DISCONNECT and CONNECT take that same
      // interface down and up.
      CQVSERIAL serial("qvdummy0");
      r.down = serial.DISCONNECT();
      r.up = serial.CONNECT();
      QVWINSOCKTERM();
    }
    // Set on the failing paths too, otherwise the pump below would run until its guard ends it.
    r.done = true;
  });
  // Pumping lets the worker's task have its turns; joining at once would block this task while the
  // worker may still need them.
  ASSERT_TRUE(pump_until([&] { return r.done; }));
  worker.join();
  // Without the namespace the other fields hold only their starting values, so the test stops
  // here.
  ASSERT_TRUE(r.entered);
  EXPECT_EQ(r.ip, 1);
  EXPECT_EQ(r.ip_text, "10.77.0.9");
  EXPECT_EQ(r.mask, 1);
  EXPECT_EQ(r.promisc_on, 1);
  EXPECT_TRUE(r.flags_on & 0x100);  // promiscuous
  EXPECT_EQ(r.promisc_off, 1);
  EXPECT_FALSE(r.flags_off & 0x100);
  EXPECT_EQ(r.mcast_add, 1);
  EXPECT_EQ(r.mcast_del, 1);
  EXPECT_EQ(r.gw_set, 1);
  EXPECT_EQ(r.gw_get, 1);
  EXPECT_EQ(r.gw_text, "10.77.0.1");
  // The route text comes from the ip tool, so it confirms the gateway independently of the
  // library's own getter.
  EXPECT_NE(r.route.find("10.77.0.1"), std::string::npos) << r.route;
  EXPECT_EQ(r.arp_set, 1);
  EXPECT_EQ(r.arp_get, 1);
  EXPECT_EQ(r.mac, "02:11:22:33:44:55");
  EXPECT_EQ(r.arp_del, 1);
  EXPECT_EQ(r.arp_gone, 0);
  EXPECT_EQ(r.down, 1);
  EXPECT_EQ(r.up, 1);
}
