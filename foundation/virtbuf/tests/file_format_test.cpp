// The buffer file read back byte by byte: the 151-byte version-4 header and the slot ring.
#include "vbuf_fixture.h"

namespace {

using vbtest::VirtBufTest;

class VirtBufFile : public VirtBufTest {};

// Slots are not allocated in advance: a ring of 1000 records still starts as 151 bytes and grows
// as records are added.
TEST_F(VirtBufFile, NewFileHoldsExactlyTheHeader) {
  VBUF_PARAMS p = params("C:\\VB\\NEW.DAT", 1000, 8, 120);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  auto b = file_bytes("c/vb/NEW.DAT");
  ASSERT_EQ(b.size(), 151u);
  // The header size is stored twice, at offsets 0 and 2.
  EXPECT_EQ(le16(b, 0), 151u);
  EXPECT_EQ(le16(b, 2), 151u);
  EXPECT_EQ(le16(b, 4), 4u);
  EXPECT_EQ(le16(b, 6), 0u);
  EXPECT_EQ(le32(b, 8), 120u);
  EXPECT_EQ(le32(b, 12), 0u);
  EXPECT_EQ(le32(b, 16), 1000u);
  // With no record stored, the write position is the first byte after the header.
  EXPECT_EQ(le32(b, 20), 151u);
  std::string name(reinterpret_cast<const char*>(&b[24]), 127);
  // The name field runs from 24 to 150, the last byte of the header; the 13 characters of the name
  // are followed by 114 zero bytes.
  EXPECT_EQ(name, std::string("C:\\VB\\NEW.DAT") + std::string(127 - 13, '\0'));
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// One record more than the ring holds, so the last add has to reuse the first slot.
TEST_F(VirtBufFile, RecordsFillTheRingOfSlotsAndWrapToSlotZero) {
  VBUF_PARAMS p = params("C:\\VB\\RING.DAT", 1000, 8, 120);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  for (int n = 1; n <= 1001; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 120).data(), 120), 1);
  auto b = file_bytes("c/vb/RING.DAT");
  // Adding 1001 records leaves 1000 slots, so the wrapped record did not lengthen the file.
  ASSERT_EQ(b.size(), 151u + 1000u * 120u);
  auto at = [&](size_t off) { return std::vector<unsigned char>(b.begin() + off, b.begin() + off + 120); };
  EXPECT_EQ(at(151 + 120), record(2, 120));
  EXPECT_EQ(at(120031), record(1000, 120));  // record 1000: 151 + 999 x 120
  EXPECT_EQ(at(151), record(1001, 120));     // record 1001 wrapped onto slot 0

  // Destroying rewrites the header with the final count and the true write position.
  ASSERT_EQ(VBUF_DESTROY(h), 1);
  b = file_bytes("c/vb/RING.DAT");
  EXPECT_EQ(le16(b, 0), 151u);
  EXPECT_EQ(le16(b, 4), 4u);
  EXPECT_EQ(le32(b, 8), 120u);
  // The count goes on past the ring size, and the write position follows from it: 1001 mod 1000 is
  // slot 1, which starts at 151 + 120 = 271.
  EXPECT_EQ(le32(b, 12), 1001u);
  EXPECT_EQ(le32(b, 16), 1000u);
  EXPECT_EQ(le32(b, 20), 151u + 120u);
}

// Builds a header by hand, independent of the library's own writer, so that single fields can be
// made wrong. Bytes from 24 on, the name, stay zero.
std::vector<unsigned char> header(uint16_t size, uint16_t version, uint16_t reserved, uint32_t length,
                                  uint32_t count, uint32_t max, uint32_t data_end) {
  std::vector<unsigned char> h(151, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    // Low byte first, the order in which le16 and le32 read the fields back.
    h[at] = v & 0xFF;
    h[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = (v >> (8 * i)) & 0xFF;
  };
  put16(0, size);
  put16(2, size);
  put16(4, version);
  put16(6, reserved);
  put32(8, length);
  put32(12, count);
  put32(16, max);
  put32(20, data_end);
  return h;
}

// The six full headers are each wrong in one field and the last case is cut off at 40 bytes. For
// the position case, a count of 2 gives 151 + 2 x 16 = 183, but the header says 231.
TEST_F(VirtBufFile, HeadersThatDoNotValidateAreRefused) {
  struct Case {
    const char* why;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"version 3", header(151, 3, 0, 16, 0, 10, 151)},
      {"header size", header(150, 4, 0, 16, 0, 10, 151)},
      {"reserved", header(151, 4, 1, 16, 0, 10, 151)},
      {"data end before the slots", header(151, 4, 0, 16, 0, 10, 100)},
      {"record length 0", header(151, 4, 0, 0, 0, 10, 151)},
      {"position that the count does not give", header(151, 4, 0, 16, 2, 10, 151 + 5 * 16)},
      {"short file", std::vector<unsigned char>(40, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    write_bytes("c/vb/BAD.DAT", c.bytes);
    // These parameters agree with the valid header fields, so a refusal can come only from the
    // bytes in the file.
    VBUF_PARAMS p = params("C:\\VB\\BAD.DAT", 10, 4, 16);
    EXPECT_EQ(VBUF_CREATE(&p), -1);
    // A refused file is left as it was.
    EXPECT_EQ(file_bytes("c/vb/BAD.DAT"), c.bytes);
  }
}

TEST_F(VirtBufFile, HeaderWithoutAWritePositionContinuesAfterItsRecords) {
  // Files that always recorded 151 as their data end: the position follows from the count.
  auto bytes = header(151, 4, 0, 16, 5, 10, 151);
  for (int n = 1; n <= 5; ++n) {
    auto r = record(n, 16);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  write_bytes("c/vb/OLD.DAT", bytes);
  VBUF_PARAMS p = params("C:\\VB\\OLD.DAT", 10, 4, 16);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  std::vector<unsigned char> buf(16);
  for (int n = 1; n <= 5; ++n) {
    ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 16), n);
    EXPECT_EQ(buf, record(n, 16));
  }
  // Five records put the next one at 151 + 5 x 16 = 231. Taking the stored 151 literally would
  // overwrite record 1, which is compared again below.
  ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(6, 16).data(), 16), 1);
  ASSERT_EQ(VBUF_DESTROY(h), 1);
  auto b = file_bytes("c/vb/OLD.DAT");
  ASSERT_EQ(b.size(), 151u + 6 * 16);
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 151 + 5 * 16, b.end()), record(6, 16));
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 151, b.begin() + 151 + 16), record(1, 16));
  EXPECT_EQ(le32(b, 12), 6u);
  EXPECT_EQ(le32(b, 20), 151u + 6 * 16);
}

// Twelve records in a ring of ten leave numbers 3 to 12 readable, which lets the reads below tell
// which ring size is in force.
TEST_F(VirtBufFile, ReopenTakesTheRecordLayoutFromTheHeader) {
  VBUF_PARAMS p = params("C:\\VB\\LAYOUT.DAT", 10, 4, 16);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  for (int n = 1; n <= 12; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 16).data(), 16), 1);
  ASSERT_EQ(VBUF_DESTROY(h), 1);
  // Opened again with other sizes: the file's own record length and ring size hold.
  VBUF_PARAMS other = params("C:\\VB\\LAYOUT.DAT", 50, 4, 64);
  h = VBUF_CREATE(&other);
  ASSERT_GE(h, 0);
  LONG v = 0;
  VBUF_GETPARAMS(h, VBUF_PARAM_RECORDLENGTH, &v);
  EXPECT_EQ(v, 16);
  std::vector<unsigned char> buf(16);
  // Gone in the file's ring of 10; in the requested ring of 50 it would still count as present.
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 2, buf.data(), 16), -1);
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 3, buf.data(), 16), 3);
  EXPECT_EQ(buf, record(3, 16));
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 12, buf.data(), 16), 12);
  EXPECT_EQ(buf, record(12, 16));
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

}  // namespace
