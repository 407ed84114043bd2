// Name lookups: the asynchronous forms answered by a posted message with the record laid out
// in the caller's buffer, cancelling, the buffer-too-small reply, and the blocking forms.
#include "winsock_fixture.h"

#include <cstring>
#include <fstream>
#include <string>

using namespace wstest;

namespace {

// Adds waiting for one particular lookup to the recorder window: replies are told apart by the
// request handle, which comes back as the message's wparam.
class NamesTest : public WinsockTest {
 protected:
  // The reply to request h, after pumping until it came.
  bool wait_reply(HANDLE h, Notice* reply) {
    WPARAM id = reinterpret_cast<uintptr_t>(h);
    bool ok = pump_until([&] {
      for (const Notice& n : notices_) {
        if (n.msg == WM_LOOKUP && n.wparam == id) return true;
      }
      return false;
    });
    // The pump only tells that a match exists, so a second pass copies it out. When the guard ran
    // out first and nothing matches, *reply keeps its old contents.
    for (const Notice& n : notices_) {
      if (n.msg == WM_LOOKUP && n.wparam == id) *reply = n;
    }
    return ok;
  }
  // Every pointer of a host record points inside [buf, buf + len).
  static bool inside(const void* p, const char* buf, size_t len) {
    // The range is half open: with len 100, buf + 99 is inside and buf + 100 is not. Only the
    // start of the pointed-to item is checked, not its end.
    auto c = static_cast<const char*>(p);
    return c >= buf && c < buf + len;
  }
};

bool have_services() { return std::ifstream("/etc/services").good(); }

TEST_F(NamesTest, AsyncLookupOfLocalhostFillsTheBuffer) {
  // The buffer is read in place as a hostent, which holds pointers, so it needs their alignment.
  alignas(8) char buf[MAXGETHOSTSTRUCT];
  HANDLE h = WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", buf, sizeof buf);
  ASSERT_NE(h, nullptr);
  EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0xFFFFu);
  Notice reply{};
  ASSERT_TRUE(wait_reply(h, &reply));
  ASSERT_EQ(reply.high, 0);
  size_t len = reply.low;
  // The reply's low word is the number of bytes used. It must exceed the bare struct, because the
  // name, the pointer lists and the address lie in the same buffer after it.
  ASSERT_GT(len, sizeof(hostent));
  ASSERT_LE(len, sizeof buf);
  auto* he = reinterpret_cast<hostent*>(buf);
  EXPECT_EQ(he->h_addrtype, AF_INET);
  EXPECT_EQ(he->h_length, 4);
  ASSERT_TRUE(inside(he->h_name, buf, len));
  EXPECT_STREQ(he->h_name, "localhost");
  ASSERT_TRUE(inside(he->h_aliases, buf, len));
  ASSERT_TRUE(inside(he->h_addr_list, buf, len));
  ASSERT_NE(he->h_addr_list[0], nullptr);
  ASSERT_TRUE(inside(he->h_addr_list[0], buf, len));
  in_addr a;
  std::memcpy(&a, he->h_addr, 4);
  EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_STREQ(inet_ntoa(a), "127.0.0.1");
}

TEST_F(NamesTest, AsyncLookupOfUnknownNameRepliesWithTheError) {
  char buf[MAXGETHOSTSTRUCT];
  HANDLE h = WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "no-such-host.invalid", buf, sizeof buf);
  ASSERT_NE(h, nullptr);
  Notice reply{};
  ASSERT_TRUE(wait_reply(h, &reply));
  // Which lookup error comes back depends on the resolver, so any code from WSAHOST_NOT_FOUND to
  // WSANO_DATA passes.
  EXPECT_GE(reply.high, WSAHOST_NOT_FOUND);
  EXPECT_LE(reply.high, WSANO_DATA);
  EXPECT_EQ(reply.low, 0);
}

TEST_F(NamesTest, CancelledLookupNeverPosts) {
  char buf[MAXGETHOSTSTRUCT];
  HANDLE cancelled = WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", buf, sizeof buf);
  ASSERT_NE(cancelled, nullptr);
  ASSERT_EQ(WSACancelAsyncRequest(cancelled), 0);
  char other_buf[MAXGETHOSTSTRUCT];
  // A second, uncancelled lookup gives the test a reply to wait for, since the absence of a
  // message cannot be waited for directly.
  HANDLE other = WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", other_buf, sizeof other_buf);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, cancelled);
  Notice reply{};
  ASSERT_TRUE(wait_reply(other, &reply));
  // Both lookups have come back to the loop; only the one not cancelled was posted.
  ASSERT_TRUE(pump_until([] { return platform::testing::winsock_lookups_in_flight() == 0; }));
  // The in-flight count can reach zero with a message still queued, so the queue is drained before
  // the notices are examined.
  pump_pending();
  for (const Notice& n : notices_) EXPECT_NE(n.wparam, reinterpret_cast<uintptr_t>(cancelled));
  EXPECT_EQ(notices_.size(), 1u);
  // Cancelling again, or a finished request, is refused.
  EXPECT_EQ(WSACancelAsyncRequest(cancelled), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
  EXPECT_EQ(WSACancelAsyncRequest(other), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
}

TEST_F(NamesTest, SmallBufferRepliesWithTheLengthNeeded) {
  // Room for the struct alone, with nothing left for the name and lists, so the lookup has to fail
  // for lack of space.
  alignas(8) char small[sizeof(hostent)];
  HANDLE h = WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", small, sizeof small);
  ASSERT_NE(h, nullptr);
  Notice reply{};
  ASSERT_TRUE(wait_reply(h, &reply));
  EXPECT_EQ(reply.high, WSAENOBUFS);
  ASSERT_GT(reply.low, sizeof small);

  // The call is told only reply.low bytes, not the 8 spare ones, so this shows that the reported
  // length is itself enough. If 80 were reported, the vector would hold 88 and the call would
  // still be given 80.
  std::vector<char> fits(reply.low + 8);
  char* buf = fits.data();
  HANDLE again = WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", buf, reply.low);
  Notice second{};
  ASSERT_TRUE(wait_reply(again, &second));
  EXPECT_EQ(second.high, 0);
  EXPECT_EQ(second.low, reply.low);
  EXPECT_STREQ(reinterpret_cast<hostent*>(buf)->h_name, "localhost");
}

// Each request is refused at the call itself, with a null handle and the reason in
// WSAGetLastError, so there is no reply to pump for.
TEST_F(NamesTest, AsyncRequestsRefuseBadArguments) {
  char buf[MAXGETHOSTSTRUCT];
  EXPECT_EQ(WSAAsyncGetHostByName(recorder(), WM_LOOKUP, nullptr, buf, sizeof buf), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", nullptr, 100), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSAAsyncGetHostByName(recorder(), WM_LOOKUP, "localhost", buf, -1), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSAAsyncGetHostByName(reinterpret_cast<HWND>(0x7777), WM_LOOKUP, "localhost", buf,
                                  sizeof buf),
            nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  in_addr a;
  a.s_addr = htonl(INADDR_LOOPBACK);
  // An AF_INET address is 4 bytes long, so a length of 3 is refused even though the pointer is
  // good.
  EXPECT_EQ(WSAAsyncGetHostByAddr(recorder(), WM_LOOKUP, reinterpret_cast<char*>(&a), 3, AF_INET,
                                  buf, sizeof buf),
            nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // A handle that was never issued gets the same error as a request that has already finished.
  EXPECT_EQ(WSACancelAsyncRequest(reinterpret_cast<HANDLE>(0x1234)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
}

TEST_F(NamesTest, AsyncLookupByAddressNamesLoopback) {
  alignas(8) char buf[MAXGETHOSTSTRUCT];
  in_addr a;
  a.s_addr = htonl(INADDR_LOOPBACK);
  HANDLE h = WSAAsyncGetHostByAddr(recorder(), WM_LOOKUP, reinterpret_cast<char*>(&a), 4, AF_INET,
                                   buf, sizeof buf);
  ASSERT_NE(h, nullptr);
  Notice reply{};
  ASSERT_TRUE(wait_reply(h, &reply));
  ASSERT_EQ(reply.high, 0);
  auto* he = reinterpret_cast<hostent*>(buf);
  // The name given to the loopback address varies between machines, so only its presence is
  // checked; the address itself must come back unchanged.
  EXPECT_GT(std::strlen(he->h_name), 0u);
  in_addr back;
  std::memcpy(&back, he->h_addr_list[0], 4);
  EXPECT_EQ(back.s_addr, a.s_addr);
}

TEST_F(NamesTest, BlockingLookupsKeepResultsPerTask) {
  hostent* he = gethostbyname("localhost");
  ASSERT_NE(he, nullptr);
  in_addr a;
  std::memcpy(&a, he->h_addr_list[0], 4);
  EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(he->h_addr_list[1] == nullptr || he->h_addr_list[1] != he->h_addr_list[0], true);

  // This call overwrites the record he points to, which is why the first address was copied out
  // and checked beforehand.
  hostent* dotted = gethostbyname("127.0.0.1");
  ASSERT_NE(dotted, nullptr);
  EXPECT_EQ(dotted, he);  // one record per task, reused
  std::memcpy(&a, dotted->h_addr, 4);
  EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));

  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_GE(WSAGetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_LE(WSAGetLastError(), WSANO_DATA);
  EXPECT_EQ(gethostbyname(nullptr), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  in_addr lo;
  lo.s_addr = htonl(INADDR_LOOPBACK);
  hostent* back = gethostbyaddr(reinterpret_cast<char*>(&lo), 4, AF_INET);
  ASSERT_NE(back, nullptr);
  EXPECT_GT(std::strlen(back->h_name), 0u);
}

TEST_F(NamesTest, HostNameNeedsRoom) {
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  // One byte holds only the terminator, so any non-empty host name is too long.
  char tiny[1];
  EXPECT_EQ(gethostname(tiny, sizeof tiny), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(NamesTest, PinnedHostNameIsAnsweredAndReleased) {
  // The real name is read before pinning, so that the last comparison can show the pin is gone.
  char machine[256];
  ASSERT_EQ(gethostname(machine, sizeof machine), 0);
  platform::testing::set_host_name("pc1.dept.example.com");
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, "pc1.dept.example.com");
  // The pinned name has 20 characters and needs 21 bytes with its terminator, so 8 are too few.
  char small[8];
  EXPECT_EQ(gethostname(small, sizeof small), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  platform::testing::set_host_name("");
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, machine);
}

TEST_F(NamesTest, ServicesAndProtocols) {
  protoent* p = getprotobyname("udp");
  // The protocol and service checks rely on the system's tables, so a machine without them skips
  // rather than fails.
  if (!p) GTEST_SKIP() << "no /etc/protocols";
  EXPECT_EQ(p->p_proto, IPPROTO_UDP);
  p = getprotobynumber(IPPROTO_TCP);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->p_name, "tcp");
  EXPECT_EQ(getprotobyname("no-such-protocol"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANO_DATA);

  // Skipping here leaves the test, but the protocol checks above have already run.
  if (!have_services()) GTEST_SKIP() << "no /etc/services";
  servent* s = getservbyname("smtp", "tcp");
  ASSERT_NE(s, nullptr);
  // Ports are kept in network order in a signed short. On a little-endian machine 25 (0x0019)
  // becomes 0x1900, and the cast gives both sides the same type.
  EXPECT_EQ(s->s_port, static_cast<short>(htons(25)));
  EXPECT_STREQ(s->s_proto, "tcp");
  // A null protocol accepts an entry for any protocol.
  s = getservbyport(htons(25), nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->s_name, "smtp");

  alignas(8) char buf[MAXGETHOSTSTRUCT];
  HANDLE h = WSAAsyncGetServByName(recorder(), WM_LOOKUP, "smtp", "tcp", buf, sizeof buf);
  Notice reply{};
  ASSERT_TRUE(wait_reply(h, &reply));
  ASSERT_EQ(reply.high, 0);
  EXPECT_EQ(reinterpret_cast<servent*>(buf)->s_port, static_cast<short>(htons(25)));
  // The buffer and reply are reused, so the service record had to be checked first. wait_reply
  // matches on the new handle and so passes over the earlier reply still in notices_.
  h = WSAAsyncGetProtoByNumber(recorder(), WM_LOOKUP, IPPROTO_UDP, buf, sizeof buf);
  ASSERT_TRUE(wait_reply(h, &reply));
  ASSERT_EQ(reply.high, 0);
  EXPECT_STREQ(reinterpret_cast<protoent*>(buf)->p_name, "udp");
}

}  // namespace
