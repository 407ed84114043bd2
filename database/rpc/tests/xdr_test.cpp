// The XDR forms of the engine's records against hand-written wire bytes, both ways, and the
// decodes that must fail (out-of-range 16-bit fields, over-long texts and arrays).
#include "qvdbxdr.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename T>
std::vector<uint8_t> Encode(bool_t (*routine)(XDR*, T*), T* value, size_t room = 1 << 18) {
  std::vector<uint8_t> buffer(room);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(buffer.data()), u_int(room), XDR_ENCODE);
  EXPECT_TRUE(routine(&x, value));
  buffer.resize(xdr_getpos(&x));
  xdr_destroy(&x);
  return buffer;
}

template <typename T>
bool Decode(bool_t (*routine)(XDR*, T*), std::vector<uint8_t> bytes, T* value) {
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), u_int(bytes.size()), XDR_DECODE);
  const bool ok = routine(&x, value);
  xdr_destroy(&x);
  return ok;
}

template <typename T>
void Free(bool_t (*routine)(XDR*, T*), T* value) {
  xdr_free(reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<char*>(value));
}

std::string Zeros(size_t units) { return std::string(units * 8, '0'); }

TEST(QvdbXdr, InitiateAndSessionOnly) {
  char name[] = "123";
  char* cell = name;
  EXPECT_EQ(Encode(xdr_qvdb_initiate, &cell), Hex("00000003 31323300"));
  char* decoded = nullptr;
  ASSERT_TRUE(Decode(xdr_qvdb_initiate, Hex("00000003 31323300"), &decoded));
  EXPECT_STREQ(decoded, "123");
  Free(xdr_qvdb_initiate, &decoded);
  EXPECT_EQ(decoded, nullptr);

  QVDB_SESSIONREQUEST s{-2};
  EXPECT_EQ(Encode(xdr_qvdb_session, &s), Hex("fffffffe"));
  QVDB_SESSIONREQUEST back{};
  ASSERT_TRUE(Decode(xdr_qvdb_session, Hex("00000077"), &back));
  EXPECT_EQ(back.session, 119);
}

TEST(QvdbXdr, IndexAndFieldRequests) {
  const std::string index = "00000002 00000002 69780000 00000003 612c6200 00000004 00000011";
  QVDB_INDEXREQUEST x{2, "ix", "a,b", 4, 0x11};
  EXPECT_EQ(Encode(xdr_qvdb_index, &x), Hex(index));
  QVDB_INDEXREQUEST back{};
  ASSERT_TRUE(Decode(xdr_qvdb_index, Hex(index), &back));
  EXPECT_EQ(back.session, 2);
  EXPECT_STREQ(back.name, "ix");
  EXPECT_STREQ(back.keyFields, "a,b");
  EXPECT_EQ(back.keyFieldsLength, 4);
  EXPECT_EQ(back.indexFlags, 0x11u);
  Free(xdr_qvdb_index, &back);
  // INDEXREMOVE leaves the key fields absent: they go out as an empty text.
  QVDB_INDEXREQUEST remove{2, "ix", nullptr, 0, 0};
  EXPECT_EQ(Encode(xdr_qvdb_index, &remove), Hex("00000002 00000002 69780000 00000000 00000000 00000000"));

  const std::string field = "00000001 00000001 66000000 00000003 00000004 00000014";
  QVDB_FIELDREQUEST f{1, "f", 3, 4, 20};
  EXPECT_EQ(Encode(xdr_qvdb_field, &f), Hex(field));
  QVDB_FIELDREQUEST fb{};
  ASSERT_TRUE(Decode(xdr_qvdb_field, Hex(field), &fb));
  EXPECT_STREQ(fb.name, "f");
  EXPECT_EQ(fb.fieldType, 3);
  EXPECT_EQ(fb.fieldLength, 4);
  EXPECT_EQ(fb.fieldOffset, 20);
  Free(xdr_qvdb_field, &fb);
  // A field length of 70000 does not fit its 16 bits.
  QVDB_FIELDREQUEST bad{};
  EXPECT_FALSE(Decode(xdr_qvdb_field, Hex("00000001 00000001 66000000 00000003 00011170 00000014"), &bad));
  Free(xdr_qvdb_field, &bad);
}

TEST(QvdbXdr, TableRequestCarries2048TextBytes) {
  QVDB_TABLEREQUEST t{};
  t.session = 1;
  t.name = "t";
  t.recordLength = 40;
  t.tableMode = 1;
  t.tableOption = 2;
  t.infoCode = 3;
  std::strcpy(t.text, "v1");
  const std::string head =
      "00000001 00000001 74000000 00000000 00000000 00000000 00000000 00000028 00000000 00000003 "
      "00000001 00000002";
  const std::string wire = head + "00000076 00000031" + Zeros(510);
  const auto encoded = Encode(xdr_qvdb_table, &t);
  EXPECT_EQ(encoded.size(), 12u * 4 + 2048);
  EXPECT_EQ(encoded, Hex(wire));
  QVDB_TABLEREQUEST back{};
  ASSERT_TRUE(Decode(xdr_qvdb_table, Hex(wire), &back));
  EXPECT_STREQ(back.name, "t");
  EXPECT_STREQ(back.location, "");
  EXPECT_EQ(back.recordLength, 40);
  EXPECT_EQ(back.infoCode, 3);
  EXPECT_EQ(back.tableMode, 1);
  EXPECT_EQ(back.tableOption, 2);
  EXPECT_STREQ(back.text, "v1");
  Free(xdr_qvdb_table, &back);
  // A record length of 70000 fails to decode.
  std::string bad = wire;
  bad.replace(head.find("00000028"), 8, "00011170");
  QVDB_TABLEREQUEST refused{};
  EXPECT_FALSE(Decode(xdr_qvdb_table, Hex(bad), &refused));
  Free(xdr_qvdb_table, &refused);
}

TEST(QvdbXdr, RecordRequestAndArrayLimit) {
  uint8_t in[2] = {0x41, 0x42};
  QVDB_REQUEST r{3, 2, in, 0, nullptr, "k", 5, -1};
  const std::string wire = "00000003 00000002 00000041 00000042 00000000 00000001 6b000000 00000005 ffffffff";
  EXPECT_EQ(Encode(xdr_qvdb_record, &r), Hex(wire));
  QVDB_REQUEST back{};
  ASSERT_TRUE(Decode(xdr_qvdb_record, Hex(wire), &back));
  EXPECT_EQ(back.inLength, 2);
  EXPECT_EQ(std::memcmp(back.inData, in, 2), 0);
  EXPECT_EQ(back.outLength, 0);
  EXPECT_STREQ(back.keyName, "k");
  EXPECT_EQ(back.subKeyLength, 5);
  EXPECT_EQ(back.position, -1);
  Free(xdr_qvdb_record, &back);
  EXPECT_EQ(back.inData, nullptr);
  // Absent key name and data: empty text, zero counts.
  QVDB_REQUEST empty{4, 7, nullptr, 0, nullptr, nullptr, 0, 0};
  EXPECT_EQ(Encode(xdr_qvdb_record, &empty), Hex("00000004 00000000 00000000 00000000 00000000 00000000"));
  // An input array of 70000 elements is past the 65535 limit.
  QVDB_REQUEST big{};
  EXPECT_FALSE(Decode(xdr_qvdb_record, Hex("00000003 00011170") , &big));
  Free(xdr_qvdb_record, &big);
  // A key name of 600 characters is past the text limit, as is such a session name.
  std::string longName = "00000003 00000000 00000000 00000258" + std::string(600 * 2, '6');
  QVDB_REQUEST named{};
  EXPECT_FALSE(Decode(xdr_qvdb_record, Hex(longName + "00000000 00000000"), &named));
  Free(xdr_qvdb_record, &named);
  char* session = nullptr;
  EXPECT_FALSE(Decode(xdr_qvdb_initiate, Hex("00000258" + std::string(1200, '6')), &session));
  Free(xdr_qvdb_initiate, &session);
}

TEST(QvdbXdr, ReplyCarriesDataOnlyWithStatusZero) {
  std::vector<uint8_t> data(1038, 0xAB);
  QVDB_REPLY ok{0, 1038, data.data(), 9};
  const auto encoded = Encode(xdr_qvdb_reply, &ok);
  EXPECT_EQ(encoded.size(), 4u + 4156 + 4);
  std::string wire = "00000000 0000040e";
  for (int i = 0; i < 1038; ++i) wire += "000000ab";
  wire += "00000009";
  EXPECT_EQ(encoded, Hex(wire));
  QVDB_REPLY back{};
  ASSERT_TRUE(Decode(xdr_qvdb_reply, Hex(wire), &back));
  EXPECT_EQ(back.length, 1038);
  EXPECT_EQ(std::memcmp(back.data, data.data(), 1038), 0);
  EXPECT_EQ(back.position, 9u);
  Free(xdr_qvdb_reply, &back);
  // Status -4 travels alone, whatever else the engine set.
  QVDB_REPLY failed{-4, 1038, data.data(), 9};
  EXPECT_EQ(Encode(xdr_qvdb_reply, &failed), Hex("fffffffc"));
  QVDB_REPLY failedBack{};
  ASSERT_TRUE(Decode(xdr_qvdb_reply, Hex("fffffffc"), &failedBack));
  EXPECT_EQ(failedBack.status, -4);
  EXPECT_EQ(failedBack.length, 0);
  EXPECT_EQ(failedBack.data, nullptr);
  // Empty data with status 0.
  QVDB_REPLY none{0, 0, nullptr, 0};
  EXPECT_EQ(Encode(xdr_qvdb_reply, &none), Hex("00000000 00000000 00000000"));
}

// A record stream whose buffer is smaller than a data array cannot hand the array's units out
// at once: the bytes then go unit by unit, and the wire is the same as from a memory stream
// that can. Sizes about the buffer's, a byte with its high bit set, and a unit above 255
// (whose low byte is the byte, as the element routine reads it) both ways.
struct RecordStream {
  std::vector<uint8_t> wire;  // record marks included
  size_t read_at = 0;
  static int Write(void* self, void* data, int size) {
    auto* s = static_cast<RecordStream*>(self);
    s->wire.insert(s->wire.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    return size;
  }
  static int Read(void* self, void* data, int size) {
    auto* s = static_cast<RecordStream*>(self);
    const size_t n = std::min(size_t(size), s->wire.size() - s->read_at);
    if (n == 0) return -1;
    std::memcpy(data, s->wire.data() + s->read_at, n);
    s->read_at += n;
    return int(n);
  }
  // The bytes without their record marks.
  std::vector<uint8_t> Payload() const {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 4 <= wire.size();) {
      const uint32_t mark = uint32_t(wire[at]) << 24 | uint32_t(wire[at + 1]) << 16 | uint32_t(wire[at + 2]) << 8 | wire[at + 3];
      const size_t n = mark & 0x7fffffffu;
      out.insert(out.end(), wire.begin() + long(at + 4), wire.begin() + long(at + 4 + n));
      at += 4 + n;
    }
    return out;
  }
};

TEST(QvdbXdr, DataArraysUnitByUnitBehindASmallRecordBuffer) {
  for (uint16_t size : {1, 20, 23, 24, 25, 120, 1038}) {
    std::vector<uint8_t> data(size);
    for (uint16_t i = 0; i < size; ++i) data[i] = uint8_t(i * 37 + 0x81);
    QVDB_REPLY reply{0, size, data.data(), 7};
    const std::vector<uint8_t> memory = Encode(xdr_qvdb_reply, &reply);
    RecordStream stream;
    XDR x;
    xdrrec_create(&x, 100, 100, reinterpret_cast<char*>(&stream), RecordStream::Read, RecordStream::Write);
    x.x_op = XDR_ENCODE;
    ASSERT_TRUE(xdr_qvdb_reply(&x, &reply)) << size;
    ASSERT_TRUE(xdrrec_endofrecord(&x, TRUE));
    EXPECT_EQ(stream.Payload(), memory) << size;
    x.x_op = XDR_DECODE;
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    QVDB_REPLY back{};
    ASSERT_TRUE(xdr_qvdb_reply(&x, &back)) << size;
    ASSERT_EQ(back.length, size);
    EXPECT_EQ(std::memcmp(back.data, data.data(), size), 0) << size;
    EXPECT_EQ(back.position, 7u);
    Free(xdr_qvdb_reply, &back);
    xdr_destroy(&x);
  }
  // A unit above 255 gives its low byte, from memory and from a record stream alike.
  const std::vector<uint8_t> wire = Hex("00000000 00000002 00000141 0000ff7f 00000003");
  QVDB_REPLY back{};
  ASSERT_TRUE(Decode(xdr_qvdb_reply, wire, &back));
  ASSERT_EQ(back.length, 2);
  const auto* bytes = static_cast<const uint8_t*>(back.data);
  EXPECT_EQ(bytes[0], 0x41);
  EXPECT_EQ(bytes[1], 0x7f);
  Free(xdr_qvdb_reply, &back);
  // A count past the limit fails before anything is allocated.
  QVDB_REPLY over{};
  EXPECT_FALSE(Decode(xdr_qvdb_reply, Hex("00000000 00010000"), &over));
  EXPECT_EQ(over.data, nullptr);
  EXPECT_EQ(over.length, 0);
}

// The pipe guard: a write to a closed peer inside it fails without ending the program and
// leaves no signal behind; the thread's mask comes back as it was; a pipe signal pending from
// before a guard (blocked by the caller) is still pending after it.
bool PipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

bool PipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

// A write to a socket whose other end is closed (it raises SIGPIPE).
bool WriteToClosedPeer() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
  close(pair[1]);
  const bool failed = write(pair[0], "x", 1) < 0 && errno == EPIPE;
  close(pair[0]);
  return failed;
}

TEST(QvdbXdr, PipeGuardTakesOffOnlyTheSignalItsCallRaised) {
  ASSERT_FALSE(PipeBlocked());
  {
    qvdb::PipeGuard guard;
    EXPECT_TRUE(PipeBlocked());
    ASSERT_TRUE(WriteToClosedPeer());
    EXPECT_TRUE(PipePending());
    guard.Failed();
  }
  EXPECT_FALSE(PipePending());
  EXPECT_FALSE(PipeBlocked());
  {
    qvdb::PipeGuard guard;  // a call that succeeds
  }
  EXPECT_FALSE(PipeBlocked());
  // The caller blocks SIGPIPE and one is pending: the guard leaves both as they are.
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  pthread_kill(pthread_self(), SIGPIPE);
  ASSERT_TRUE(PipePending());
  {
    qvdb::PipeGuard guard;
    ASSERT_TRUE(WriteToClosedPeer());
    guard.Failed();
  }
  EXPECT_TRUE(PipePending());
  EXPECT_TRUE(PipeBlocked());
  const timespec now{0, 0};
  EXPECT_EQ(sigtimedwait(&pipe, nullptr, &now), SIGPIPE);
  // Blocked by the caller with none pending: the guard takes off the one its call raised.
  {
    qvdb::PipeGuard guard;
    ASSERT_TRUE(WriteToClosedPeer());
    guard.Failed();
  }
  EXPECT_FALSE(PipePending());
  EXPECT_TRUE(PipeBlocked());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_FALSE(PipeBlocked());
}

TEST(QvdbXdr, ArgumentRoutinesFollowTheProcedureTable) {
  EXPECT_EQ(qvdb::ArgumentRoutine(0), nullptr);
  EXPECT_EQ(qvdb::ArgumentRoutine(43), nullptr);
  EXPECT_EQ(qvdb::ArgumentRoutine(1), reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate));
  EXPECT_EQ(qvdb::ArgumentRoutine(2), reinterpret_cast<xdrproc_t>(xdr_qvdb_session));
  for (unsigned p : {3u, 4u}) EXPECT_EQ(qvdb::ArgumentRoutine(p), reinterpret_cast<xdrproc_t>(xdr_qvdb_index));
  for (unsigned p : {5u, 9u, 13u, 37u, 38u, 40u})
    EXPECT_EQ(qvdb::ArgumentRoutine(p), reinterpret_cast<xdrproc_t>(xdr_qvdb_table));
  for (unsigned p : {14u, 15u}) EXPECT_EQ(qvdb::ArgumentRoutine(p), reinterpret_cast<xdrproc_t>(xdr_qvdb_field));
  for (unsigned p : {16u, 18u, 19u, 34u, 36u, 39u, 41u, 42u})
    EXPECT_EQ(qvdb::ArgumentRoutine(p), reinterpret_cast<xdrproc_t>(xdr_qvdb_record));
}

}  // namespace
