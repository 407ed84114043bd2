// SOCKRPC loaded by name as the engine loads it: all twenty entries, the 16-bit widths of the
// XDR items on the wire and on decode, and the client and service objects.
#include "sockrpc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <win/kernel.h>
#include <win/module.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the library as a caller does, through a module handle and entries looked up by name.
// SetUp loads the module and TearDown frees it, so pointers obtained from Entry are used only
// within one test. Wire formats are checked on memory streams: RoundTrip encodes, compares the
// bytes and passes the expected ones to Decode, which tests also call directly with input that
// must be refused.
class SockRpc : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibrary("sockrpc.dll");
    // LoadLibrary follows the 16-bit Windows convention of reporting errors as small numbers, so a
    // null check would not do. A failed ASSERT here keeps the test body from running.
    ASSERT_GT(reinterpret_cast<uintptr_t>(module_), 32u);
  }
  void TearDown() override { FreeLibrary(module_); }
  template <typename F>
  F Entry(const char* name) {
    // Nothing checks F against the real signature; it must be the sockrpc.h type that belongs to
    // the name.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  // Encodes with `encode`, checks the bytes, then decodes them with `decode` → its result.
  template <typename Encode, typename Run>
  bool RoundTrip(Encode encode, const std::vector<uint8_t>& wire, Run decode) {
    std::vector<uint8_t> buffer(4096);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buffer.data()), u_int(buffer.size()), XDR_ENCODE);
    EXPECT_TRUE(encode(&x));
    // Cutting the buffer to the bytes written makes the comparison below check the encoded length
    // as well as the content.
    buffer.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    EXPECT_EQ(buffer, wire);
    // Decodes the expected bytes, not the encoder's output, so the two directions are judged
    // independently.
    return Decode(decode, wire);
  }
  template <typename Run>
  static bool Decode(Run decode, std::vector<uint8_t> wire) {
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), u_int(wire.size()), XDR_DECODE);
    const bool ok = decode(&x);
    xdr_destroy(&x);
    return ok;
  }
  HINSTANCE module_{};
};

TEST_F(SockRpc, AllTwentyEntriesAreFoundByName) {
  for (const char* name : sockrpc::kEntryNames) EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(module_, "clntudp_create"), nullptr);
}

TEST_F(SockRpc, SixteenBitItemsTravelInFourBytesAndRefuseWiderValues) {
  auto xint = Entry<sockrpc::XdrInt>("xdr_int");
  auto xuint = Entry<sockrpc::XdrUInt>("xdr_u_int");
  auto xlong = Entry<sockrpc::XdrLong>("xdr_long");
  auto xulong = Entry<sockrpc::XdrULong>("xdr_u_long");
  int16_t i = -2;
  int16_t gotI = 0;
  // The sign is extended over the whole unit: -2 becomes FF FF FF FE.
  EXPECT_TRUE(RoundTrip([&](XDR* x) { return xint(x, &i); }, {0xFF, 0xFF, 0xFF, 0xFE},
                        [&](XDR* x) { return xint(x, &gotI); }));
  EXPECT_EQ(gotI, -2);
  uint16_t u = 65535, gotU = 0;
  // The upper two bytes stay zero, so 65535 is not mistaken for -1.
  EXPECT_TRUE(RoundTrip([&](XDR* x) { return xuint(x, &u); }, {0, 0, 0xFF, 0xFF},
                        [&](XDR* x) { return xuint(x, &gotU); }));
  EXPECT_EQ(gotU, 65535);
  int32_t l = 70000, gotL = 0;
  EXPECT_TRUE(RoundTrip([&](XDR* x) { return xlong(x, &l); }, {0, 0x01, 0x11, 0x70},
                        [&](XDR* x) { return xlong(x, &gotL); }));
  EXPECT_EQ(gotL, 70000);
  // Values that need more than 16 bits fail to decode as int and u_int, not as long and u_long.
  struct {
    std::vector<uint8_t> wire;
    bool asInt, asUInt;
  } cases[] = {
      {{0, 0x01, 0x11, 0x70}, false, false},  // 70000
      {{0, 0, 0x80, 0x00}, false, true},      // 32768
      {{0xFF, 0xFF, 0x7F, 0xFF}, false, false},  // -32769
      {{0xFF, 0xFF, 0x80, 0x00}, true, false},   // -32768
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode([&](XDR* x) { return xint(x, &gotI); }, c.wire), c.asInt);
    // The last case, -32768, is 4294934528 when read unsigned, so only the signed routine takes
    // it; 32768 is the reverse, one above the signed limit.
    EXPECT_EQ(Decode([&](XDR* x) { return xuint(x, &gotU); }, c.wire), c.asUInt);
    uint32_t any;
    // Every 4-byte pattern is a valid 32-bit value, so this must succeed for all the cases.
    EXPECT_TRUE(Decode([&](XDR* x) { return xulong(x, &any); }, c.wire));
  }
}

TEST_F(SockRpc, ArraysStringsAndVectorsKeepTheirLimits) {
  auto array = Entry<sockrpc::XdrArray>("xdr_array");
  auto string = Entry<sockrpc::XdrString>("xdr_string");
  auto vector = Entry<sockrpc::XdrVector>("xdr_vector");
  // Two bytes: the count and one 4-byte unit per byte.
  char bytes[] = {'a', 'b'};
  char* p = bytes;
  uint16_t count = 2;
  // A null element pointer makes xdr_array allocate the storage on decode; the test then owns it
  // and frees it.
  char* got = nullptr;
  uint16_t gotCount = 0;
  const auto uchar = reinterpret_cast<xdrproc_t>(xdr_u_char);
  EXPECT_TRUE(RoundTrip([&](XDR* x) { return array(x, &p, &count, 65535, 1, uchar); },
                        {0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 'b'},
                        [&](XDR* x) { return array(x, &got, &gotCount, 65535, 1, uchar); }));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(gotCount, 2);
  EXPECT_EQ(std::memcmp(got, "ab", 2), 0);
  free(got);
  // A count of 70000 fails.
  got = nullptr;
  // The wire holds only a count. It is refused before any element is read, and the null pointer
  // checked next shows that nothing was allocated.
  EXPECT_FALSE(Decode([&](XDR* x) { return array(x, &got, &gotCount, 65535, 1, uchar); }, {0, 0x01, 0x11, 0x70}));
  EXPECT_EQ(got, nullptr);
  // Strings: at most the limit given.
  std::string long_text(513, 'x');
  char* text = long_text.data();
  // Room enough for the 520 bytes that 513 characters would take (4 for the length, 516 with
  // padding), so the failure comes from the limit and not from a full buffer.
  std::vector<uint8_t> buffer(1024);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(buffer.data()), u_int(buffer.size()), XDR_ENCODE);
  EXPECT_FALSE(string(&x, &text, 512));
  xdr_destroy(&x);
  char word[] = "hi";
  text = word;
  char* gotText = nullptr;
  // The length comes first, then the two characters and two zero bytes that pad them to a 4-byte
  // unit.
  EXPECT_TRUE(RoundTrip([&](XDR* s) { return string(s, &text, 512); }, {0, 0, 0, 2, 'h', 'i', 0, 0},
                        [&](XDR* s) { return string(s, &gotText, 512); }));
  EXPECT_STREQ(gotText, "hi");
  free(gotText);
  // The table text: 512 chars of 4 bytes each.
  char block[512] = "v1";
  char gotBlock[512];
  std::vector<uint8_t> wire(2048, 0);
  // XDR units are big-endian, so each character sits in the last byte of its unit: index 3 for the
  // first, 7 for the second. No count precedes them.
  wire[3] = 'v';
  wire[7] = '1';
  const auto xchar = reinterpret_cast<xdrproc_t>(xdr_char);
  EXPECT_TRUE(RoundTrip([&](XDR* s) { return vector(s, block, 512, 1, xchar); }, wire,
                        [&](XDR* s) { return vector(s, gotBlock, 512, 1, xchar); }));
  // gotBlock starts uninitialised; the terminator found here comes from the decoded zeros.
  EXPECT_STREQ(gotBlock, "v1");
}

TEST_F(SockRpc, ClientAndServiceObjects) {
  auto create = Entry<sockrpc::ClntTcpCreate>("clnttcp_create");
  auto describe = Entry<sockrpc::ClntSpCreateError>("clnt_spcreateerror");
  // Port 1 (tcpmux), where nothing listens here: no client, and a text saying why.
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = htons(1);
  // RPC_ANYSOCK asks the library to open a socket itself and store it in this cell.
  int sock = RPC_ANYSOCK;
  EXPECT_EQ(create(&sin, 0x20000010, 1, &sock, 0, 0), nullptr);
  const char* why = describe("clnttcp_create");
  ASSERT_NE(why, nullptr);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(std::string(why).rfind("clnttcp_create", 0), 0u) << why;
  // The wrapper itself turns the null address away before libtirpc is called.
  EXPECT_EQ(create(nullptr, 0x20000010, 1, &sock, 0, 0), nullptr);

  auto tcp = Entry<sockrpc::SvcTcpCreate>("svctcp_create");
  auto udp = Entry<sockrpc::SvcUdpCreate>("svcudp_create");
  auto reg = Entry<sockrpc::SvcRegister>("svc_register");
  auto unreg = Entry<sockrpc::SvcUnregister>("svc_unregister");
  SVCXPRT* t = tcp(RPC_ANYSOCK, 0, 0);
  SVCXPRT* u = udp(RPC_ANYSOCK);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(u, nullptr);
  // A lambda without captures converts to the plain function pointer that svc_register expects.
  auto dispatch = [](svc_req*, SVCXPRT*) {};
  EXPECT_FALSE(reg(t, 0x20000099, 1, dispatch, 5));  // neither UDP nor TCP
  EXPECT_FALSE(reg(nullptr, 0x20000099, 1, dispatch, 0));
  // Protocol 0 leaves the port mapper out of the registration, so this succeeds without one
  // running.
  EXPECT_TRUE(reg(t, 0x20000099, 1, dispatch, 0));
  unreg(0x20000099, 1);
  svc_destroy(t);
  svc_destroy(u);
}

}  // namespace
