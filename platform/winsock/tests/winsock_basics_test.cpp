// Start-up and version negotiation, per-task errors, the module's export table, handles,
// addresses and byte order, options, ioctlsocket, datagrams, select and WinSock's errors for
// bad input.
#include "winsock_fixture.h"

#include <platform/sched.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

using namespace wstest;

namespace {

// The records keep WinSock's field order; the ones that go on the wire keep their sizes.
static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(sockaddr) == 16);
static_assert(sizeof(in_addr) == 4);
// Two 16-bit fields, so the length passed for SO_LINGER is 4. The linger of many POSIX systems
// holds two ints and takes 8 bytes.
static_assert(sizeof(linger) == 4);
// Two 32-bit fields. The native timeval of a 64-bit host is often 16 bytes, so the two must not be
// mixed up.
static_assert(sizeof(timeval) == 8);
static_assert(offsetof(WSADATA, wHighVersion) == 2);
static_assert(offsetof(WSADATA, szDescription) == 4);
// The description takes WSADESCRIPTION_LEN characters and a terminator after the two version
// words. With a length of 256 the status text starts at 4 + 256 + 1 = 261, with no padding between
// them.
static_assert(offsetof(WSADATA, szSystemStatus) == 4 + WSADESCRIPTION_LEN + 1);
// The set is a count followed by a list of handles, not a bit mask indexed by descriptor. That is
// why a set can hold a handle such as 0x4321 although it has only FD_SETSIZE places.
static_assert(offsetof(fd_set, fd_array) == sizeof(u_int));
static_assert(FD_SETSIZE == 64);
// The command has its top bit set, so it is negative in a 32-bit long and may be positive in a
// wider one. The cast compares the 32-bit pattern alone.
static_assert(static_cast<uint32_t>(FIONBIO) == 0x8004667E);
static_assert(static_cast<uint32_t>(FIONREAD) == 0x4004667F);
static_assert(static_cast<uint32_t>(SIOCATMARK) == 0x40047307);

// One negotiation. A version word keeps the major number in the low byte and the minor in the high
// byte, so 0x0201 is 1.2 and 0x0002 is 2.0. The name becomes the test's suffix, so it must be
// unique and made of letters and digits.
struct VersionCase {
  const char* name;
  WORD lowest, highest;  // what the module supports
  WORD requested;
  int result;
  // Checked only when result is 0; the refused cases leave it at 0.
  WORD granted;
};

// Does not start WinSock itself, because the test body makes the one start-up call and then
// expects a count of exactly 1 or 0.
class VersionTest : public ::testing::TestWithParam<VersionCase> {
 protected:
  // GoogleTest runs this even when an ASSERT has ended the body early, so the version range of one
  // case does not carry over into later tests of the same process.
  void TearDown() override { platform::testing::set_winsock_versions(0, 0); }
  platform::testing::TempDriveRoot root_;
};

TEST_P(VersionTest, NegotiatesAsWinsockOnePointOne) {
  const VersionCase& c = GetParam();
  platform::testing::set_winsock_versions(c.lowest, c.highest);
  WSADATA d;
  // Fills the record with a non-zero pattern first, so a field that WSAStartup leaves unwritten
  // shows up. Without it, a null lpVendorInfo could be mere luck.
  std::memset(&d, 0x5A, sizeof d);
  ASSERT_EQ(WSAStartup(c.requested, &d), c.result);
  // Holds for refusals too: a caller that asks for 1.0 and gets WSAVERNOTSUPPORTED can still read
  // here that 1.1 is available.
  EXPECT_EQ(d.wHighVersion, c.highest);
  if (c.result == 0) {
    EXPECT_EQ(d.wVersion, c.granted);
    EXPECT_GT(std::strlen(d.szDescription), 0u);
    // The array has one place more than WSADESCRIPTION_LEN, so a text of exactly that length still
    // has its terminator.
    EXPECT_LE(std::strlen(d.szDescription), static_cast<size_t>(WSADESCRIPTION_LEN));
    EXPECT_GT(std::strlen(d.szSystemStatus), 0u);
    EXPECT_GE(d.iMaxSockets, 6);
    EXPECT_GT(d.iMaxUdpDg, 512);
    EXPECT_EQ(d.lpVendorInfo, nullptr);
    EXPECT_EQ(platform::testing::winsock_startup_count(), 1);
    EXPECT_EQ(WSACleanup(), 0);
  } else {
    // A refused start-up is not counted, so the caller owes no WSACleanup for it.
    EXPECT_EQ(platform::testing::winsock_startup_count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"OneOne", 0x0101, 0x0101, 0x0101, 0, 0x0101},
                      VersionCase{"TwoZeroGetsOneOne", 0x0101, 0x0101, 0x0002, 0, 0x0101},
                      VersionCase{"OneTwoGetsOneOne", 0x0101, 0x0101, 0x0201, 0, 0x0101},
                      VersionCase{"OneZeroRefused", 0x0101, 0x0101, 0x0001, WSAVERNOTSUPPORTED, 0},
                      VersionCase{"ZeroNineRefused", 0x0101, 0x0101, 0x0900, WSAVERNOTSUPPORTED, 0},
                      VersionCase{"OnlyOneZeroGrantsOneZero", 0x0001, 0x0001, 0x0101, 0, 0x0001},
                      VersionCase{"BothGrantOneZero", 0x0001, 0x0101, 0x0001, 0, 0x0001}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// Tests begin with WinSock not started for the task, so the bodies can count start-ups from zero
// and see what calls do before the first one.
class StartupTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;
};

// Follows the task's count through 0, 2, 1 and 0. Only the step down to 0 closes the sockets the
// task still holds.
TEST_F(StartupTest, CleanupCountsPerTaskAndClosesWhatWasLeftOpen) {
  WSADATA d;
  // The failed call must leave the count alone: after this one and the two good ones below, the
  // count is 2, not 3.
  EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);
  ASSERT_EQ(WSAStartup(0x0101, &d), 0);
  ASSERT_EQ(WSAStartup(0x0101, &d), 0);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 2);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(WSACleanup(), 0);
  // Still started once: the socket lives on.
  u_long n = 0;
  // FIONREAD serves as a probe here: it succeeds on an open socket even with no data waiting, and
  // changes nothing about the socket.
  EXPECT_EQ(ioctlsocket(s, FIONREAD, &n), 0);

  // Another task's start-up is its own.
  int peer_count = -1, peer_error = 0;
  // The new task writes to this function's locals by reference, so it has to finish before they
  // are read and before the test returns. The -1 in peer_count would show that it never ran.
  platform::start_task(
      [&] {
        peer_count = platform::testing::winsock_startup_count();
        if (socket(AF_INET, SOCK_STREAM, 0) == INVALID_SOCKET) peer_error = WSAGetLastError();
      },
      nullptr, "peer");
  // Gives the peer task its turn; the results below are only set after that.
  pump_pending();
  EXPECT_EQ(peer_count, 0);
  EXPECT_EQ(peer_error, WSANOTINITIALISED);

  // Taken just before the last cleanup, so the difference of one is the socket s and nothing else.
  int before = platform::testing::winsock_open_sockets();
  ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(platform::testing::winsock_open_sockets(), before - 1);
  // One cleanup too many is an error and doesn't take the count below zero: the single WSAStartup
  // further down is enough to make calls work again.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // Starts WinSock again before the old handle is tried. Otherwise the call would fail with
  // WSANOTINITIALISED and say nothing about whether s is still open.
  ASSERT_EQ(WSAStartup(0x0101, &d), 0);
  EXPECT_EQ(ioctlsocket(s, FIONREAD, &n), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);
}

// Two tasks set different codes, and neither sees the other's. A new task starts with 0, whatever
// its creator had set.
TEST_F(StartupTest, LastErrorIsPerTask) {
  WSASetLastError(1234);
  int peer_saw = -1;
  platform::start_task(
      [&] {
        peer_saw = WSAGetLastError();
        WSASetLastError(5678);
      },
      nullptr, "peer");
  pump_pending();
  // 0 rather than the initial -1 also proves that the peer task ran.
  EXPECT_EQ(peer_saw, 0);
  EXPECT_EQ(WSAGetLastError(), 1234);
}

// Every call that needs WinSock started refuses with 10093 before WSAStartup.
TEST_F(StartupTest, CallsBeforeStartupGiveNotInitialised) {
  char buf[8];
  sockaddr_in a = loopback(1);
  int len = sizeof a;
  u_long arg = 0;
  fd_set set;
  FD_ZERO(&set);
  // Each lambda returns true when its call gives its own failure value, which is SOCKET_ERROR,
  // INVALID_SOCKET or a null pointer. Many arguments are wrong on purpose, such as handle 1 or a
  // null window, so the start-up check has to come before the argument checks; otherwise another
  // error would be reported.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"socket", [] { return socket(AF_INET, SOCK_STREAM, 0) == INVALID_SOCKET; }},
      {"bind", [&] { return bind(1, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR; }},
      {"connect",
       [&] { return connect(1, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR; }},
      {"accept", [] { return accept(1, nullptr, nullptr) == INVALID_SOCKET; }},
      {"listen", [] { return listen(1, 1) == SOCKET_ERROR; }},
      {"send", [&] { return send(1, buf, 1, 0) == SOCKET_ERROR; }},
      {"recv", [&] { return recv(1, buf, 1, 0) == SOCKET_ERROR; }},
      {"ioctlsocket", [&] { return ioctlsocket(1, FIONREAD, &arg) == SOCKET_ERROR; }},
      {"getsockname",
       [&] { return getsockname(1, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR; }},
      {"closesocket", [] { return closesocket(1) == SOCKET_ERROR; }},
      {"select", [&] { return select(0, &set, nullptr, nullptr, nullptr) == SOCKET_ERROR; }},
      {"gethostbyname", [] { return gethostbyname("localhost") == nullptr; }},
      {"gethostname", [&] { return gethostname(buf, sizeof buf) == SOCKET_ERROR; }},
      {"getservbyname", [] { return getservbyname("smtp", "tcp") == nullptr; }},
      {"WSAAsyncSelect", [] { return WSAAsyncSelect(1, nullptr, 0, 0) == SOCKET_ERROR; }},
      {"WSAAsyncGetHostByName",
       [&] { return WSAAsyncGetHostByName(nullptr, 0, "x", buf, sizeof buf) == nullptr; }},
      {"WSACancelAsyncRequest",
       [] { return WSACancelAsyncRequest(reinterpret_cast<HANDLE>(1)) == SOCKET_ERROR; }},
      {"WSASetBlockingHook",
       [] { return WSASetBlockingHook(reinterpret_cast<FARPROC>(&WSAIsBlocking)) == nullptr; }},
      {"WSACancelBlockingCall", [] { return WSACancelBlockingCall() == SOCKET_ERROR; }},
      {"WSACleanup", [] { return WSACleanup() == SOCKET_ERROR; }},
  };
  for (const auto& call : calls) {
    // The calls above all expect the same code, so one left over from the previous call would hide
    // a call that sets none. Clearing it makes each call prove its own.
    WSASetLastError(0);
    EXPECT_TRUE(call.second()) << call.first;
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED) << call.first;
  }
}

// Adds nothing to WinsockTest but a suite name. The tests open sockets without calling WSAStartup,
// so they depend on the fixture having started WinSock.
class SocketTest : public WinsockTest {};

TEST_F(SocketTest, ModuleExportsEveryCallByOrdinalAndName) {
  HINSTANCE h = LoadLibrary("WINSOCK.DLL");
  // LoadLibrary of 16-bit Windows reports failure as a small error number and not as null, so a
  // null check would let a failed load through.
  ASSERT_GT(reinterpret_cast<uintptr_t>(h), 32u);
  struct Entry {
    int ordinal;
    const char* name;
    void* proc;
  };
  // Casting to this exact signature picks one function when more than one select is visible;
  // without it the address could be ambiguous.
  typedef int (*SelectProc)(int, fd_set*, fd_set*, fd_set*, const timeval*);
  // Programs can import by number alone, so an ordinal here is as fixed as a name and must not be
  // renumbered. The numbers run in blocks with gaps: 1 to 23, 51 to 57, 101 to 116, and 151.
  const Entry entries[] = {
      {1, "accept", reinterpret_cast<void*>(&accept)},
      {2, "bind", reinterpret_cast<void*>(&bind)},
      {3, "closesocket", reinterpret_cast<void*>(&closesocket)},
      {4, "connect", reinterpret_cast<void*>(&connect)},
      {5, "getpeername", reinterpret_cast<void*>(&getpeername)},
      {6, "getsockname", reinterpret_cast<void*>(&getsockname)},
      {7, "getsockopt", reinterpret_cast<void*>(&getsockopt)},
      {8, "htonl", reinterpret_cast<void*>(&htonl)},
      {9, "htons", reinterpret_cast<void*>(&htons)},
      {10, "inet_addr", reinterpret_cast<void*>(&inet_addr)},
      {11, "inet_ntoa", reinterpret_cast<void*>(&inet_ntoa)},
      {12, "ioctlsocket", reinterpret_cast<void*>(&ioctlsocket)},
      {13, "listen", reinterpret_cast<void*>(&listen)},
      {14, "ntohl", reinterpret_cast<void*>(&ntohl)},
      {15, "ntohs", reinterpret_cast<void*>(&ntohs)},
      {16, "recv", reinterpret_cast<void*>(&recv)},
      {17, "recvfrom", reinterpret_cast<void*>(&recvfrom)},
      {18, "select", reinterpret_cast<void*>(static_cast<SelectProc>(&select))},
      {19, "send", reinterpret_cast<void*>(&send)},
      {20, "sendto", reinterpret_cast<void*>(&sendto)},
      {21, "setsockopt", reinterpret_cast<void*>(&setsockopt)},
      {22, "shutdown", reinterpret_cast<void*>(&shutdown)},
      {23, "socket", reinterpret_cast<void*>(&socket)},
      {51, "gethostbyaddr", reinterpret_cast<void*>(&gethostbyaddr)},
      {52, "gethostbyname", reinterpret_cast<void*>(&gethostbyname)},
      {53, "getprotobyname", reinterpret_cast<void*>(&getprotobyname)},
      {54, "getprotobynumber", reinterpret_cast<void*>(&getprotobynumber)},
      {55, "getservbyname", reinterpret_cast<void*>(&getservbyname)},
      {56, "getservbyport", reinterpret_cast<void*>(&getservbyport)},
      {57, "gethostname", reinterpret_cast<void*>(&gethostname)},
      {101, "WSAAsyncSelect", reinterpret_cast<void*>(&WSAAsyncSelect)},
      {102, "WSAAsyncGetHostByAddr", reinterpret_cast<void*>(&WSAAsyncGetHostByAddr)},
      {103, "WSAAsyncGetHostByName", reinterpret_cast<void*>(&WSAAsyncGetHostByName)},
      {104, "WSAAsyncGetProtoByNumber", reinterpret_cast<void*>(&WSAAsyncGetProtoByNumber)},
      {105, "WSAAsyncGetProtoByName", reinterpret_cast<void*>(&WSAAsyncGetProtoByName)},
      {106, "WSAAsyncGetServByPort", reinterpret_cast<void*>(&WSAAsyncGetServByPort)},
      {107, "WSAAsyncGetServByName", reinterpret_cast<void*>(&WSAAsyncGetServByName)},
      {108, "WSACancelAsyncRequest", reinterpret_cast<void*>(&WSACancelAsyncRequest)},
      {109, "WSASetBlockingHook", reinterpret_cast<void*>(&WSASetBlockingHook)},
      {110, "WSAUnhookBlockingHook", reinterpret_cast<void*>(&WSAUnhookBlockingHook)},
      {111, "WSAGetLastError", reinterpret_cast<void*>(&WSAGetLastError)},
      {112, "WSASetLastError", reinterpret_cast<void*>(&WSASetLastError)},
      {113, "WSACancelBlockingCall", reinterpret_cast<void*>(&WSACancelBlockingCall)},
      {114, "WSAIsBlocking", reinterpret_cast<void*>(&WSAIsBlocking)},
      {115, "WSAStartup", reinterpret_cast<void*>(&WSAStartup)},
      {116, "WSACleanup", reinterpret_cast<void*>(&WSACleanup)},
      {151, "__WSAFDIsSet", reinterpret_cast<void*>(&__WSAFDIsSet)},
  };
  for (const Entry& e : entries) {
    // MAKEINTRESOURCE turns the number into a pointer value with nothing above the low 16 bits,
    // which is how GetProcAddress tells an ordinal from a name.
    void* by_ordinal = reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(e.ordinal)));
    void* by_name = reinterpret_cast<void*>(GetProcAddress(h, e.name));
    // Both lookups must give the very function this test is linked with, so callers that bind at
    // run time and callers that link directly end up in the same code.
    EXPECT_EQ(by_ordinal, e.proc) << e.name;
    EXPECT_EQ(by_name, e.proc) << e.name;
  }
  // 24 falls in the gap between socket (23) and gethostbyaddr (51). A lookup there has to fail,
  // not return a neighbour.
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(24)), nullptr);
  // Called through the table, as a library that binds at run time does.
  auto startup = reinterpret_cast<int (*)(WORD, LPWSADATA)>(
      reinterpret_cast<void*>(GetProcAddress(h, "WSAStartup")));
  WSADATA d;
  // The fixture's own start-up is still in force, so this one nests inside it and the WSACleanup
  // below only takes off what was added here.
  EXPECT_EQ(startup(0x0101, &d), 0);
  EXPECT_EQ(WSACleanup(), 0);
  FreeLibrary(h);
}

TEST_F(SocketTest, HandlesAreSmallDistinctAndNeverZero) {
  // Keeps the numbers after their sockets are closed, so the later check can compare a new handle
  // with all 40 old ones.
  std::set<SOCKET> seen;
  std::vector<SOCKET> open;
  for (int i = 0; i < 40; i++) {
    // Streams for even i and datagram sockets for odd i, so a number shared between the two kinds
    // would be caught as well.
    SOCKET s = socket(AF_INET, i % 2 ? SOCK_DGRAM : SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_GT(s, 0u);
    // A handle must fit a 16-bit variable and differ from 0xFFFF, which is what -1 becomes there.
    EXPECT_LT(s, 0xFFFFu);
    EXPECT_TRUE(seen.insert(s).second);
    open.push_back(s);
  }
  for (SOCKET s : open) EXPECT_EQ(closesocket(s), 0);
  // A closed handle is not taken again at once.
  SOCKET again = socket(AF_INET, SOCK_STREAM, 0);
  // If the number were reused straight away, a program still holding the old handle would act on
  // someone else's socket without an error.
  EXPECT_EQ(seen.count(again), 0u);
  closesocket(again);
  EXPECT_EQ(closesocket(again), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(SocketTest, UnknownSocketGivesNotSocket) {
  // A plausible 16-bit value that this test never got from socket().
  const SOCKET bad = 0x4321;
  char buf[4];
  sockaddr_in a = loopback(9);
  int len = sizeof a;
  u_long arg = 0;
  int opt = 0, optlen = sizeof opt;
  fd_set set;
  FD_ZERO(&set);
  // select finds its sockets in the sets and is passed 0 as its first argument, so the bad handle
  // has to be put in one. The call below has no time-out, so it must refuse the handle before it
  // starts to wait.
  FD_SET(bad, &set);
  // The other arguments are well formed, so the handle is the only thing left to complain about.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"bind", [&] { return bind(bad, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR; }},
      {"connect",
       [&] { return connect(bad, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR; }},
      {"accept", [&] { return accept(bad, nullptr, nullptr) == INVALID_SOCKET; }},
      {"listen", [&] { return listen(bad, 1) == SOCKET_ERROR; }},
      {"send", [&] { return send(bad, buf, 1, 0) == SOCKET_ERROR; }},
      {"sendto", [&] {
         return sendto(bad, buf, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR;
       }},
      {"recv", [&] { return recv(bad, buf, 1, 0) == SOCKET_ERROR; }},
      {"recvfrom", [&] { return recvfrom(bad, buf, 1, 0, nullptr, nullptr) == SOCKET_ERROR; }},
      {"shutdown", [&] { return shutdown(bad, 2) == SOCKET_ERROR; }},
      {"closesocket", [&] { return closesocket(bad) == SOCKET_ERROR; }},
      {"ioctlsocket", [&] { return ioctlsocket(bad, FIONREAD, &arg) == SOCKET_ERROR; }},
      {"getpeername",
       [&] { return getpeername(bad, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR; }},
      {"getsockname",
       [&] { return getsockname(bad, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR; }},
      {"getsockopt", [&] {
         return getsockopt(bad, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&opt), &optlen) ==
                SOCKET_ERROR;
       }},
      {"setsockopt", [&] {
         return setsockopt(bad, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&opt),
                           sizeof opt) == SOCKET_ERROR;
       }},
      {"select", [&] { return select(0, &set, nullptr, nullptr, nullptr) == SOCKET_ERROR; }},
      {"WSAAsyncSelect", [&] { return WSAAsyncSelect(bad, recorder(), WM_SOCKET, FD_READ) == SOCKET_ERROR; }},
  };
  for (const auto& call : calls) {
    WSASetLastError(0);
    EXPECT_TRUE(call.second()) << call.first;
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << call.first;
  }
}

TEST_F(SocketTest, BadPointersAndLengthsGiveFault) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  SOCKET d = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(0);
  // The datagram socket is bound first because the getsockname and recvfrom cases need a bound
  // socket; an unbound one fails with WSAEINVAL instead of WSAEFAULT.
  ASSERT_EQ(bind(d, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Half of the 16 bytes a sockaddr_in needs. Three cases share this variable, so a refused call
  // must not raise it, or the next case would no longer be short.
  int short_len = 8;
  int opt = 1;
  // Two bytes where an int option needs four.
  int tiny = 2;
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"bind null", [&] { return bind(s, nullptr, sizeof a) == SOCKET_ERROR; }},
      {"bind short", [&] { return bind(s, reinterpret_cast<sockaddr*>(&a), 8) == SOCKET_ERROR; }},
      {"connect short",
       [&] { return connect(s, reinterpret_cast<sockaddr*>(&a), 15) == SOCKET_ERROR; }},
      {"getsockname short", [&] {
         return getsockname(d, reinterpret_cast<sockaddr*>(&a), &short_len) == SOCKET_ERROR;
       }},
      {"getsockname null len",
       [&] { return getsockname(d, reinterpret_cast<sockaddr*>(&a), nullptr) == SOCKET_ERROR; }},
      {"recvfrom short from", [&] {
         // Nothing has been sent to d and it is a blocking socket, so the length must be checked
         // before the wait for data; otherwise this case would never return.
         char b[4];
         return recvfrom(d, b, 4, 0, reinterpret_cast<sockaddr*>(&a), &short_len) == SOCKET_ERROR;
       }},
      {"sendto short", [&] {
         return sendto(d, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), 4) == SOCKET_ERROR;
       }},
      {"send negative", [&] { return send(d, "x", -1, 0) == SOCKET_ERROR; }},
      {"recv null", [&] { return recv(d, nullptr, 10, 0) == SOCKET_ERROR; }},
      {"ioctlsocket null", [&] { return ioctlsocket(s, FIONBIO, nullptr) == SOCKET_ERROR; }},
      {"setsockopt null",
       [&] { return setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, nullptr, 4) == SOCKET_ERROR; }},
      {"setsockopt short", [&] {
         return setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&opt), 2) ==
                SOCKET_ERROR;
       }},
      {"getsockopt short", [&] {
         return getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&opt), &tiny) ==
                SOCKET_ERROR;
       }},
      {"accept short", [&] {
         // Uses a listener of its own, since accept on s, which does not listen, would fail with
         // WSAEINVAL before the address length mattered.
         u_short port = 0;
         SOCKET l = listen_on_loopback(&port);
         // No client ever connects, so this too relies on the refusal coming before the wait.
         bool refused = accept(l, reinterpret_cast<sockaddr*>(&a), &short_len) == INVALID_SOCKET;
         closesocket(l);
         return refused;
       }},
      {"gethostbyaddr short", [&] { return gethostbyaddr("abc", 3, AF_INET) == nullptr; }},
  };
  for (const auto& call : calls) {
    WSASetLastError(0);
    EXPECT_TRUE(call.second()) << call.first;
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT) << call.first;
  }
  closesocket(s);
  closesocket(d);
}

// Goes wrong in one argument at a time, so that family, type and protocol each show their own
// code. It then uses a valid but unbound socket to pin down the state errors.
TEST_F(SocketTest, CreationChecksFamilyTypeAndProtocol) {
  EXPECT_EQ(socket(AF_UNIX, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  EXPECT_EQ(socket(AF_INET, 9, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  // UDP is a known protocol, but not one that can carry a stream, so it is the pairing that is
  // refused.
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  sockaddr_in a = loopback(0);
  // The socket is fine here and only the address has the wrong family. The failed bind leaves s
  // unbound, which the checks below count on.
  a.sin_family = AF_UNIX;
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  // Not bound yet: no name, no listening, no peer.
  int len = sizeof a;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(listen(s, 5), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&a), &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  char c;
  // An unconnected stream gives WSAENOTCONN, while an unbound datagram socket gives WSAEINVAL for
  // the same call; DatagramsKeepTheirBoundaries checks the latter.
  EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  EXPECT_EQ(accept(s, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(s);
}

TEST_F(SocketTest, ByteOrderAndDottedAddresses) {
  u_short port = htons(0x1234);
  // Looks at the byte in memory and not at the number, so the check means the same on a host of
  // either byte order.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&port)[0], 0x12);
  EXPECT_EQ(ntohs(port), 0x1234);
  // Narrowed to 32 bits because u_long may be 8 bytes wide on the host; bytes 0 and 3 are the
  // first and last of the address only in a 4-byte value.
  uint32_t l = static_cast<uint32_t>(htonl(0x01020304));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&l)[0], 1);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&l)[3], 4);
  EXPECT_EQ(ntohl(l), 0x01020304u);

  struct Case {
    const char* text;
    unsigned long host;  // host byte order, INADDR_NONE for refusal
  };
  // The last part fills the bytes that are left: in 10.1.2 the 2 takes 16 bits (0x0A010002), and
  // in 10.65535 the last part takes 24 (0x0A00FFFF). A leading 0x means hex and a leading 0 octal,
  // so 012 is 10 and 08 is refused. Text after a blank is ignored. 4294967294 still fits 32 bits,
  // but 4294967296 is one past the end.
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001},   {"10.1.2", 0x0A010002},   {"10.65535", 0x0A00FFFF},
      {"0x7f.1", 0x7F000001},      {"012.0.0.1", 0x0A000001}, {"4294967294", 0xFFFFFFFE},
      {"1.2.3.4 trailing", 0x01020304},
      {"255.255.255.255", 0xFFFFFFFF},
      {"256.1.1.1", INADDR_NONE},  {"1.2.3.4.5", INADDR_NONE}, {"", INADDR_NONE},
      {"host.example", INADDR_NONE}, {"1.2.3.", INADDR_NONE},  {"08.1.1.1", INADDR_NONE},
      {"1..2", INADDR_NONE},       {"0x", INADDR_NONE},       {"4294967296", INADDR_NONE},
  };
  for (const Case& c : cases) {
    unsigned long got = inet_addr(c.text);
    unsigned long want = c.host == INADDR_NONE ? INADDR_NONE : htonl(c.host);
    EXPECT_EQ(got, want) << c.text;
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  in_addr a;
  a.s_addr = static_cast<uint32_t>(inet_addr("192.168.0.254"));
  EXPECT_STREQ(inet_ntoa(a), "192.168.0.254");
  // The address is stored in network order, so s_b1 is the leftmost part of the dotted text and
  // s_b4 the rightmost.
  EXPECT_EQ(a.S_un.S_un_b.s_b1, 192);
  EXPECT_EQ(a.S_un.S_un_b.s_b4, 254);
}

TEST_F(SocketTest, OptionsRoundTrip) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  SOCKET d = socket(AF_INET, SOCK_DGRAM, 0);
  auto set_int = [](SOCKET sock, int level, int name, int value) {
    return setsockopt(sock, level, name, reinterpret_cast<char*>(&value), sizeof value);
  };
  // Returns the option's value, or -100 if the call fails and -200 if the length comes back wrong.
  // Neither is a value these tests expect, though both pass a bare non-zero check.
  auto get_int = [](SOCKET sock, int level, int name) {
    int value = -1, len = sizeof value;
    if (getsockopt(sock, level, name, reinterpret_cast<char*>(&value), &len) != 0) return -100;
    return len == sizeof(int) ? value : -200;
  };
  struct Case {
    int level, name;
  };
  for (Case c : {Case{SOL_SOCKET, SO_REUSEADDR}, Case{SOL_SOCKET, SO_KEEPALIVE},
                 Case{SOL_SOCKET, SO_OOBINLINE}, Case{IPPROTO_TCP, TCP_NODELAY}}) {
    EXPECT_EQ(set_int(s, c.level, c.name, 1), 0) << c.name;
    // Only zero and non-zero matter for a switch, so the test does not insist on getting back the
    // 1 it set.
    EXPECT_NE(get_int(s, c.level, c.name), 0) << c.name;
    EXPECT_EQ(set_int(s, c.level, c.name, 0), 0) << c.name;
    EXPECT_EQ(get_int(s, c.level, c.name), 0) << c.name;
  }
  EXPECT_EQ(set_int(s, SOL_SOCKET, SO_RCVBUF, 32768), 0);
  // The stack may round the size up or add its own overhead, so a larger value than the one asked
  // for is accepted.
  EXPECT_GE(get_int(s, SOL_SOCKET, SO_RCVBUF), 32768);
  EXPECT_GT(get_int(s, SOL_SOCKET, SO_SNDBUF), 0);
  EXPECT_EQ(get_int(s, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
  EXPECT_EQ(get_int(d, SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
  EXPECT_EQ(get_int(s, SOL_SOCKET, SO_ACCEPTCONN), 0);
  EXPECT_EQ(get_int(s, SOL_SOCKET, SO_ERROR), 0);

  linger lg = {1, 7};
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lg), sizeof lg), 0);
  linger back = {0, 0};
  int len = sizeof back;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
  EXPECT_EQ(back.l_onoff, 1);
  EXPECT_EQ(back.l_linger, 7);
  // SO_DONTLINGER is the reverse view of l_onoff: with linger on it reads 0, and setting it to 1
  // below makes l_onoff read 0.
  EXPECT_EQ(get_int(s, SOL_SOCKET, SO_DONTLINGER), 0);
  EXPECT_EQ(set_int(s, SOL_SOCKET, SO_DONTLINGER, 1), 0);
  EXPECT_NE(get_int(s, SOL_SOCKET, SO_DONTLINGER), 0);
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
  EXPECT_EQ(back.l_onoff, 0);

  // Refusals.
  EXPECT_EQ(set_int(s, SOL_SOCKET, SO_ACCEPTCONN, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  EXPECT_EQ(set_int(s, SOL_SOCKET, 0x4444, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  // An unknown level gives WSAEINVAL, while an unknown name at a known level gives WSAENOPROTOOPT,
  // as 0x4444 did above.
  EXPECT_EQ(set_int(s, 77, SO_KEEPALIVE, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // Linger and TCP_NODELAY make sense only for a stream, so a datagram socket refuses both, though
  // the same settings worked on s.
  EXPECT_EQ(setsockopt(d, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lg), sizeof lg),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  EXPECT_EQ(set_int(d, IPPROTO_TCP, TCP_NODELAY, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  EXPECT_EQ(set_int(d, SOL_SOCKET, SO_BROADCAST, 1), 0);

  u_short port;
  SOCKET l = listen_on_loopback(&port);
  EXPECT_NE(get_int(l, SOL_SOCKET, SO_ACCEPTCONN), 0);
  for (SOCKET x : {s, d, l}) closesocket(x);
}

TEST_F(SocketTest, IoctlCommands) {
  SOCKET c, s;
  connected_pair(&c, &s);
  ASSERT_EQ(send(c, "12345", 5, 0), 5);
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  timeval tv = {10, 0};
  // A finished send does not mean the bytes have reached the other end. Waiting until s is
  // readable keeps FIONREAD from being asked too early and answering 0.
  ASSERT_EQ(select(0, &r, nullptr, nullptr, &tv), 1);
  u_long n = 99;
  ASSERT_EQ(ioctlsocket(s, FIONREAD, &n), 0);
  EXPECT_EQ(n, 5u);
  // The command's 32-bit value, as a 16-bit program's long held it (sign and all).
  ASSERT_EQ(ioctlsocket(s, static_cast<long>(static_cast<int32_t>(0x4004667F)), &n), 0);
  EXPECT_EQ(n, 5u);

  u_long on = 1;
  ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  char buf[8];
  // Empties the socket, so the next recv has nothing to return. A blocking socket would wait
  // there; with FIONBIO on it must fail at once.
  ASSERT_EQ(recv(s, buf, sizeof buf, 0), 5);
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // Commands of a particular TCP/IP stack are not this one's.
  u_long arg = 0;
  EXPECT_EQ(ioctlsocket(s, static_cast<long>(0xC020690DL), &arg), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(c);
  closesocket(s);
}

TEST_F(SocketTest, DatagramsKeepTheirBoundaries) {
  SOCKET a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
  char buf[16];
  EXPECT_EQ(recv(a, buf, sizeof buf, 0), SOCKET_ERROR);  // not bound
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(send(a, "x", 1, 0), SOCKET_ERROR);  // no peer
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  sockaddr_in any = loopback(0);
  ASSERT_EQ(bind(a, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  // The first bind has already given the socket a name, and a second is refused even for port 0.
  EXPECT_EQ(bind(a, reinterpret_cast<sockaddr*>(&any), sizeof any), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  sockaddr_in to;
  int len = sizeof to;
  // The bind asked for port 0, which lets the system choose, so the real port has to be read back
  // before anything can be sent to it.
  ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr*>(&to), &len), 0);
  EXPECT_EQ(to.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // b was never bound. Its first sendto gives it a local port, which is why getsockname works on
  // it further down.
  ASSERT_EQ(sendto(b, "datagram", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
  ASSERT_EQ(sendto(b, "second", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 6);
  sockaddr_in from;
  int from_len = sizeof from;
  // Peeking leaves the datagram queued, so the short read that follows meets the same 8 bytes. It
  // keeps "data", drops "gram", and the read after that starts cleanly at "second".
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, MSG_PEEK, reinterpret_cast<sockaddr*>(&from), &from_len), 8);
  // Too small a buffer: the part that fits, WSAEMSGSIZE, and the datagram is gone.
  EXPECT_EQ(recvfrom(a, buf, 4, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buf, 4), "data");
  // The length is both input and output, so it is set to the full size again before it is reused.
  from_len = sizeof from;
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len), 6);
  EXPECT_EQ(std::string(buf, 6), "second");
  EXPECT_EQ(from_len, static_cast<int>(sizeof from));
  sockaddr_in b_name;
  len = sizeof b_name;
  ASSERT_EQ(getsockname(b, reinterpret_cast<sockaddr*>(&b_name), &len), 0);
  EXPECT_EQ(from.sin_port, b_name.sin_port);
  // Port 0 means "choose one" to bind, but as a destination it names nobody.
  sockaddr_in nowhere = loopback(0);
  EXPECT_EQ(sendto(b, "x", 1, 0, reinterpret_cast<sockaddr*>(&nowhere), sizeof nowhere),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
  closesocket(a);
  closesocket(b);
}

TEST_F(SocketTest, ShutdownStopsOneDirection) {
  SOCKET c, s;
  connected_pair(&c, &s);
  // The second argument is 0 for receiving, 1 for sending and 2 for both; the 3 tried at the end
  // is out of range.
  ASSERT_EQ(shutdown(c, 1), 0);
  EXPECT_EQ(send(c, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
  char buf[4];
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0);  // the end of c's stream
  ASSERT_EQ(send(s, "ok", 2, 0), 2);           // the other way still works
  ASSERT_EQ(recv(c, buf, sizeof buf, 0), 2);
  ASSERT_EQ(shutdown(s, 0), 0);
  // After shutdown for receiving, recv reports an error and not 0, so it can't be mistaken for the
  // peer ending its stream.
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
  EXPECT_EQ(shutdown(s, 3), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(c);
  closesocket(s);
}

TEST_F(SocketTest, SelectReportsStatesAndChecksItsSets) {
  SOCKET c, s;
  connected_pair(&c, &s);
  fd_set r, w, e;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_ZERO(&e);
  FD_SET(c, &r);
  FD_SET(s, &r);
  FD_SET(c, &w);
  FD_SET(c, &e);
  FD_SET(c, &w);  // twice: kept once
  EXPECT_EQ(w.fd_count, 1u);
  timeval zero = {0, 0};
  // A zero time-out makes this a poll. Nothing has been sent, so neither end is readable, and only
  // c in w counts. select rewrites the sets to hold just the ready sockets, which leaves r and e
  // empty.
  EXPECT_EQ(select(0, &r, &w, &e, &zero), 1);
  EXPECT_EQ(r.fd_count, 0u);
  EXPECT_TRUE(FD_ISSET(c, &w));
  EXPECT_EQ(e.fd_count, 0u);
  FD_CLR(c, &w);
  EXPECT_EQ(w.fd_count, 0u);

  // With no set at all there is nothing to watch; the call is an error and can't be used as a
  // sleep.
  EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  timeval negative = {-1, 0};
  // The earlier select emptied r, so c is put back to leave the negative time as the only fault.
  FD_SET(c, &r);
  EXPECT_EQ(select(0, &r, nullptr, nullptr, &negative), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  fd_set full;
  FD_ZERO(&full);
  // Tries 69 handles on a set of 64. FD_SET drops the last five without a word, so a caller that
  // needs to know must look at fd_count.
  for (u_int i = 0; i < FD_SETSIZE + 5; i++) FD_SET(c + 1000 + i, &full);
  EXPECT_EQ(full.fd_count, static_cast<u_int>(FD_SETSIZE));
  EXPECT_EQ(select(0, &full, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  closesocket(c);
  closesocket(s);
}

TEST_F(SocketTest, NonBlockingConnectSettlesThroughSelect) {
  u_short port = 0;
  SOCKET l = listen_on_loopback(&port);
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);
  sockaddr_in to = loopback(port);
  int rc = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // On loopback the connection may be made at once or still be under way, so both outcomes are
  // accepted. The second connect can likewise find it pending (WSAEALREADY) or already made
  // (WSAEISCONN).
  if (rc == SOCKET_ERROR) {
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    int again = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    EXPECT_EQ(again, SOCKET_ERROR);
    EXPECT_TRUE(WSAGetLastError() == WSAEALREADY || WSAGetLastError() == WSAEISCONN);
  }
  fd_set w;
  FD_ZERO(&w);
  FD_SET(c, &w);
  timeval tv = {10, 0};
  // Becoming writable is the sign that the connect has succeeded. No accept is needed for that,
  // because the listener's queue takes the connection.
  ASSERT_EQ(select(0, nullptr, &w, nullptr, &tv), 1);
  EXPECT_EQ(connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEISCONN);
  sockaddr_in peer;
  int len = sizeof peer;
  ASSERT_EQ(getpeername(c, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(peer.sin_port, htons(port));
  to.sin_addr.s_addr = 0;
  // A fresh socket is needed here, as c is connected and would answer WSAEISCONN. The port in the
  // address is still the listener's, so the zero address is the only thing wrong.
  SOCKET other = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(other, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
  for (SOCKET x : {c, l, other}) closesocket(x);
}

}  // namespace
