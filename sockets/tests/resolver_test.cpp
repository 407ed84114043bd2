// Name resolution: dotted hosts without a lookup, asynchronous lookups, cancel, and a
// resolver destroyed while its lookup runs.
#include "sockets_fixture.h"

#include <string>

using namespace qvstest;

namespace {

class ResolverTest : public SocketsTest {};

// Each override runs the base handler first and counts afterwards, so a test that sees a counter
// move also sees the state the base handler left.
class CountingHost : public CQVHOST {
 public:
  explicit CountingHost(const char* host) : CQVHOST(host) {}
  void ONCOMPLETE() override {
    CQVHOST::ONCOMPLETE();
    completions++;
  }
  void ONERROR(int error) override {
    CQVHOST::ONERROR(error);
    errors++;
  }
  int completions = 0;
  int errors = 0;
};

}  // namespace

TEST_F(ResolverTest, HostStatesFromTheText) {
  CQVHOST dotted("127.0.0.1");
  EXPECT_EQ(dotted.GETSTATE(), CQVHOST::HOST_ADDRESS);
  unsigned long a = 0;
  EXPECT_EQ(dotted.GETIPADDRESS(a), 1);
  // The address is in network byte order: the bytes 7F 00 00 01 read as 0x0100007F on a
  // little-endian machine.
  EXPECT_EQ(a, 0x0100007Fu);
  CQVHOST broadcast("255.255.255.255");
  EXPECT_EQ(broadcast.GETSTATE(), CQVHOST::HOST_ADDRESS);
  EXPECT_EQ(broadcast.ISBROADCAST(), 1);
  // Success is told by the return value, not by the address, since the broadcast address has the
  // same bits as INADDR_NONE.
  EXPECT_EQ(broadcast.GETIPADDRESS(a), 1);
  EXPECT_EQ(a, 0xFFFFFFFFu);
  std::string long_name(256, 'a');
  CQVHOST too_long(long_name.c_str());
  EXPECT_EQ(too_long.GETSTATE(), CQVHOST::HOST_ERROR);
  // The error found in the constructor is kept, and both getters report it again through
  // WSAGetLastError.
  EXPECT_EQ(too_long.GETIPADDRESS(a), 0);
  EXPECT_EQ(WSAGetLastError(), WSAENAMETOOLONG);
  EXPECT_EQ(too_long.GETNAME(), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAENAMETOOLONG);
  CQVHOST none(nullptr);
  EXPECT_EQ(none.GETSTATE(), CQVHOST::HOST_NONE);
  CQVHOST name("localhost");
  EXPECT_EQ(name.GETSTATE(), CQVHOST::HOST_NAME);
}

TEST_F(ResolverTest, AsynchronousLookupCompletesThroughTheTaskWindow) {
  CountingHost h("localhost");
  h.SETMODE(CQVWINSOCKDB::ASYNCHRONOUS);
  unsigned long a = 0;
  // The first request starts the lookup and fails with WSAEWOULDBLOCK; the same call succeeds once
  // ONCOMPLETE has run.
  EXPECT_EQ(h.GETIPADDRESS(a), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(h.ISINPROGRESS(), 1);
  EXPECT_EQ(h.SETHOST("127.0.0.1"), 0);  // refused while the lookup runs
  EXPECT_EQ(WSAGetLastError(), WSAEINPROGRESS);
  EXPECT_STREQ(h.GETHOST(), "localhost");
  // Waiting for either counter lets a failed lookup end the wait at once, and the next line then
  // reports it.
  ASSERT_TRUE(pump_until([&] { return h.completions + h.errors > 0; }));
  ASSERT_EQ(h.completions, 1);
  EXPECT_EQ(h.GETSTATE(), CQVHOST::HOST_RESOLVED);
  EXPECT_EQ(h.GETIPADDRESS(a), 1);
  EXPECT_EQ(a, 0x0100007Fu);
  EXPECT_STREQ(h.GETIPSTRING(), "127.0.0.1");
  EXPECT_EQ(h.CANCEL(), 0);  // nothing left to cancel
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
}

TEST_F(ResolverTest, CancelledLookupNeverCompletes) {
  CountingHost h("localhost");
  h.SETMODE(CQVWINSOCKDB::ASYNCHRONOUS);
  unsigned long a = 0;
  ASSERT_EQ(h.GETIPADDRESS(a), 0);
  ASSERT_EQ(h.ISINPROGRESS(), 1);
  EXPECT_EQ(h.CANCEL(), 1);
  EXPECT_EQ(h.ISINPROGRESS(), 0);
  // The platform's lookup may outlast CANCEL. The test waits until none is in flight and then
  // pumps, so a late completion message would have had its chance to be counted.
  ASSERT_TRUE(pump_until([] { return platform::testing::winsock_lookups_in_flight() == 0; }));
  pump_pending();
  EXPECT_EQ(h.completions + h.errors, 0);
}

TEST_F(ResolverTest, ResolverDestroyedDuringLookupGetsNoCompletion) {
  auto* h = new CountingHost("localhost");
  h->SETMODE(CQVWINSOCKDB::ASYNCHRONOUS);
  // 0 is not a failure here: in asynchronous mode it means the answer is still to come, as
  // ISINPROGRESS confirms.
  ASSERT_EQ(h->GETHOSTBYNAME("localhost"), 0);
  ASSERT_EQ(h->ISINPROGRESS(), 1);
  CQVWINSOCK keep;  // keeps the task's record (and its window) alive across the delete
  delete h;
  // The lookup has to end after the delete, so that its completion finds the window alive but the
  // resolver gone.
  ASSERT_TRUE(pump_until([] { return platform::testing::winsock_lookups_in_flight() == 0; }));
  pump_pending();  // a completion reaching the freed object would show under the sanitizer
}

TEST_F(ResolverTest, UnknownModeIsRefused) {
  CQVWINSOCKDB db;
  // SETMODE returns nothing, so a value outside the enum shows up at the next lookup, as
  // WSAEFAULT.
  db.SETMODE(static_cast<CQVWINSOCKDB::MODE>(5));
  EXPECT_EQ(db.GETHOSTBYNAME("localhost"), 0);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // The local host name is still available with the bad mode, as it doesn't depend on it.
  EXPECT_NE(db.GETLOCALHOSTNAME(), nullptr);
}
