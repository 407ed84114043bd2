// The VBUF_ exports: handles, records by number, modes, parameters, the ring and the cache.
#include "qvhelpers.h"
#include "vbuf_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>

namespace {

using vbtest::VirtBufTest;

class VirtBufApi : public VirtBufTest {};

// Handles are given out as the lowest free table index, so 128 creates return 0 to 127 in order.
// Each buffer has a file of its own.
TEST_F(VirtBufApi, HandleTableHoldsExactly128Buffers) {
  std::vector<LONG> handles;
  for (int i = 0; i < VBUF_MAX_HANDLES; ++i) {
    VBUF_PARAMS p = params("C:\\VB\\F" + std::to_string(i) + ".DAT", 10, 2, 8);
    handles.push_back(VBUF_CREATE(&p));
    ASSERT_EQ(handles.back(), i);
  }
  VBUF_PARAMS extra = params("C:\\VB\\EXTRA.DAT", 10, 2, 8);
  EXPECT_EQ(VBUF_CREATE(&extra), -1);
  // The refused buffer opened nothing and left no file behind.
  EXPECT_FALSE(std::filesystem::exists(host("c/vb/EXTRA.DAT")));
  EXPECT_EQ(VBUF_DESTROY(5), 1);
  // Slot 5 is the only free one, so the buffer refused above now gets that handle.
  EXPECT_EQ(VBUF_CREATE(&extra), 5);
  // The list still contains 5, which by now names the extra buffer, so this loop destroys that one
  // as well.
  for (LONG h : handles) EXPECT_EQ(VBUF_DESTROY(h), 1);
  EXPECT_EQ(VBUF_DESTROY(5), 1);  // already free: still 1
  // An index outside 0 to 127 gives 0, while a free slot inside the table gives 1.
  EXPECT_EQ(VBUF_DESTROY(200), 0);
  EXPECT_EQ(VBUF_DESTROY(-1), 0);
  EXPECT_EQ(VBUF_DESTROY(128), 0);
}

// Each case spoils one thing in an otherwise usable block, so a result of -1 can be traced to it.
TEST_F(VirtBufApi, RefusesParametersAndFilesItCannotUse) {
  struct Case {
    const char* why;
    VBUF_PARAMS p;
  } cases[] = {
      {"no ring", params("C:\\VB\\A.DAT", 0, 8, 120)},
      {"negative ring", params("C:\\VB\\A.DAT", -3, 8, 120)},
      {"no record length", params("C:\\VB\\A.DAT", 10, 8, 0)},
      {"no cache slot", params("C:\\VB\\A.DAT", 10, 0, 120)},
      {"empty name", params("", 10, 8, 120)},
      {"missing folder", params("C:\\NOWHERE\\A.DAT", 10, 8, 120)},
      {"a directory", params("C:\\VB", 10, 8, 120)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(VBUF_CREATE(&c.p), -1);
  }
  EXPECT_EQ(VBUF_CREATE(nullptr), -1);
  // Nothing was left in the table.
  for (int h = 0; h < VBUF_MAX_HANDLES; ++h) EXPECT_EQ(FINDENTRYINDLLTABLE_ID(h), nullptr);
}

// Twenty records outnumber the eight cache slots, so the reads below cannot all be served from
// memory.
TEST_F(VirtBufApi, RecordsReadBackByNumber) {
  VBUF_PARAMS p = params("C:\\VB\\RT.DAT", 1000, 8, 120);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  for (int n = 1; n <= 20; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 120).data(), 120), 1);
  std::vector<unsigned char> buf(120);
  // The order jumps about and asks for record 1 twice, so the result cannot depend on reading in
  // sequence.
  for (int n : {1, 20, 7, 13, 1, 9}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 120), n);
    EXPECT_EQ(buf, record(n, 120));
  }
  // Numbers start at 1, so 0 and negatives are refused like the number just past the last record.
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 0, buf.data(), 120), -1);
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 21, buf.data(), 120), -1);
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, -4, buf.data(), 120), -1);
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 1, nullptr, 120), -1);

  // The bytes of record 333 serve as new contents that differ from what record 3 held.
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 3, record(333, 120).data(), 120), 1);
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 3, buf.data(), 120), 3);
  EXPECT_EQ(buf, record(333, 120));
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 21, record(1, 120).data(), 120), -1);
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 0, record(1, 120).data(), 120), -1);
  // A null source gives 0 in an update or add, whereas a record number that does not exist gives
  // -1, as does a read into a null buffer.
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 4, nullptr, 120), 0);
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, nullptr, 120), 0);
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

TEST_F(VirtBufApi, ModesAndUnknownHandles) {
  VBUF_PARAMS p = params("C:\\VB\\MODES.DAT", 100, 4, 16);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  auto r = record(1, 16);
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, r.data(), 16), 1);
  // An unknown mode gives -1 from VBUF_ADD but 0 from VBUF_UPDATE and VBUF_READ.
  EXPECT_EQ(VBUF_ADD(h, 2, r.data(), 16), -1);
  // Block mode is known to add and read only; an update works on single records.
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_BLOCK, 1, record(9, 16).data(), 16), 0);
  EXPECT_EQ(VBUF_UPDATE(h, 5, 1, record(9, 16).data(), 16), 0);
  std::vector<unsigned char> buf(16);
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 1, buf.data(), 16), 1);
  EXPECT_EQ(buf, r);  // the mode 0 and mode 5 updates wrote nothing
  EXPECT_EQ(VBUF_READ(h, 3, 1, buf.data(), 16), 0);

  // A free slot inside the table, a negative index, the first index past the table and one far
  // beyond it.
  const LONG unknown[] = {h + 1, -1, 128, 5000};
  for (LONG u : unknown) {
    SCOPED_TRACE(u);
    LONG v = 77;
    SHORT s = 9;
    EXPECT_EQ(VBUF_ADD(u, VBUF_MODE_RECORD, r.data(), 16), 0);
    // The handle is judged before the mode: the same bad mode gave -1 on a valid handle above and
    // gives 0 here.
    EXPECT_EQ(VBUF_ADD(u, 2, r.data(), 16), 0);
    EXPECT_EQ(VBUF_UPDATE(u, VBUF_MODE_RECORD, 1, r.data(), 16), 0);
    EXPECT_EQ(VBUF_READ(u, VBUF_MODE_RECORD, 1, buf.data(), 16), 0);
    EXPECT_EQ(VBUF_GETPARAMS(u, 2, &v), 0);
    // The caller's variable keeps its value when the call fails, so a result of 0 must be checked
    // before it is used.
    EXPECT_EQ(v, 77);
    EXPECT_EQ(VBUF_SETPARAMS(u, 2, &s), 0);
  }
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

TEST_F(VirtBufApi, SizesAreCheckedAgainstTheRecordLength) {
  VBUF_PARAMS p = params("C:\\VB\\SIZE.DAT", 100, 4, 32);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  auto r = record(1, 32);
  // One byte short of the record length of 32, so nothing is stored.
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, r.data(), 31), 0);
  LONG used = -1;
  VBUF_GETPARAMS(h, VBUF_PARAM_USEDSLOTS, &used);
  // The refused add did not move the write position either.
  EXPECT_EQ(used, 0);
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, r.data(), 32), 1);
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, r.data(), 0), 1);  // no size given: a whole record
  std::vector<unsigned char> small(8, 0xEE);
  // A read into a buffer smaller than a record is refused outright, not cut to fit.
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 1, small.data(), 8), -1);
  // The 0xEE filling is intact, which shows that no byte was copied.
  EXPECT_EQ(small, std::vector<unsigned char>(8, 0xEE));
  // The same wrong size that gives -1 in a read gives 0 in an update.
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 1, small.data(), 8), 0);
  std::vector<unsigned char> buf(32);
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 1, buf.data(), 32), 1);
  EXPECT_EQ(buf, r);
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// Follows each kind through an empty buffer, a changed record length and a filled buffer, since
// what may be set depends on whether records are stored.
TEST_F(VirtBufApi, ParametersByKind) {
  VBUF_PARAMS p = params("C:\\VB\\PARAMS.DAT", 1000, 8, 120);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  LONG v = -5;
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_BLOCKBYTES, &v), 1);
  // 120 bytes per record x 8 cache slots.
  EXPECT_EQ(v, 960);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_RECORDSPERBLOCK, &v), 1);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_RECORDLENGTH, &v), 1);
  EXPECT_EQ(v, 120);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_USEDSLOTS, &v), 1);
  EXPECT_EQ(v, 0);
  v = 4242;
  // Kind 4 is not defined; such a call gives 0 and leaves the result variable alone.
  EXPECT_EQ(VBUF_GETPARAMS(h, 4, &v), 0);
  EXPECT_EQ(v, 4242);
  EXPECT_EQ(VBUF_GETPARAMS(h, 0, &v), 0);
  EXPECT_EQ(VBUF_GETPARAMS(h, 2, nullptr), 0);

  // The record length may change while the buffer is empty; the cache follows it.
  SHORT s = 200;
  EXPECT_EQ(VBUF_SETPARAMS(h, VBUF_PARAM_RECORDLENGTH, &s), 1);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_RECORDLENGTH, &v), 1);
  EXPECT_EQ(v, 200);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_BLOCKBYTES, &v), 1);
  // The cache was rebuilt for the new length: 200 x 8 slots.
  EXPECT_EQ(v, 1600);
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 200).data(), 200), 1);
  std::vector<unsigned char> buf(200);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 200), n);
    EXPECT_EQ(buf, record(n, 200));
  }
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_USEDSLOTS, &v), 1);
  EXPECT_EQ(v, 3);
  // Not once records are stored: they would be read at other positions.
  s = 100;
  // At length 100, record 2 would be looked for at 151 + 100 = 251, though it was written at 151 +
  // 200 = 351.
  EXPECT_EQ(VBUF_SETPARAMS(h, VBUF_PARAM_RECORDLENGTH, &s), 0);
  s = 4;
  EXPECT_EQ(VBUF_SETPARAMS(h, VBUF_PARAM_RECORDSPERBLOCK, &s), 1);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_RECORDSPERBLOCK, &v), 1);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(VBUF_GETPARAMS(h, VBUF_PARAM_BLOCKBYTES, &v), 1);
  // Blocks now have 4 records, but the figure is still 200 x 8, not 200 x 4.
  EXPECT_EQ(v, 1600);  // the cache keeps the slot count it was made with
  s = 0;
  // A block of no records is refused, as it is in VBUF_CREATE.
  EXPECT_EQ(VBUF_SETPARAMS(h, VBUF_PARAM_RECORDSPERBLOCK, &s), 0);
  EXPECT_EQ(VBUF_SETPARAMS(h, 1, &s), 0);
  EXPECT_EQ(VBUF_SETPARAMS(h, 5, &s), 0);
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// After 25 adds to a ring of 10, the survivors are numbers 16 to 25. An older number must read as
// missing, although its slot holds valid data of a newer record.
TEST_F(VirtBufApi, RecordsTheRingOverwroteReadAsMissing) {
  VBUF_PARAMS p = params("C:\\VB\\RING.DAT", 10, 4, 24);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  for (int n = 1; n <= 25; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 24).data(), 24), 1);
  std::vector<unsigned char> buf(24);
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 24), -1);
  }
  for (int n = 16; n <= 25; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 24), n);
    EXPECT_EQ(buf, record(n, 24));
  }
  // Updating a record that is gone must not overwrite the newer one in its slot.
  EXPECT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 5, record(999, 24).data(), 24), -1);
  // Record 25 is the one to check: number 5 used slot (5 - 1) mod 10 = 4, and number 25 falls on
  // (25 - 1) mod 10 = 4 too.
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 25, buf.data(), 24), 25);
  EXPECT_EQ(buf, record(25, 24));
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// With 13 records in a ring of 10, the write position lies in the middle of the ring, so the
// reopened buffer must recover both the count and the position.
TEST_F(VirtBufApi, ReopenedBufferGoesOnWhereItStopped) {
  VBUF_PARAMS p = params("C:\\VB\\REOPEN.DAT", 10, 4, 24);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  for (int n = 1; n <= 13; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 24).data(), 24), 1);
  ASSERT_EQ(VBUF_DESTROY(h), 1);

  h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  std::vector<unsigned char> buf(24);
  // Records 4 to 13 are the last ten; number 3 was overwritten by number 13.
  for (int n = 4; n <= 13; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 24), n);
    EXPECT_EQ(buf, record(n, 24));
  }
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 3, buf.data(), 24), -1);
  LONG used = 0;
  VBUF_GETPARAMS(h, VBUF_PARAM_USEDSLOTS, &used);
  // Slots in front of the write position, not records stored: 13 mod 10 = 3, although ten records
  // can be read.
  EXPECT_EQ(used, 3);
  // The next record is number 14 and takes the slot of record 4, not slot 0 (record 11).
  ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(14, 24).data(), 24), 1);
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 14, buf.data(), 24), 14);
  EXPECT_EQ(buf, record(14, 24));
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 11, buf.data(), 24), 11);
  EXPECT_EQ(buf, record(11, 24));
  // Number 14 took slot 3, so the oldest record left is now number 5.
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 4, buf.data(), 24), -1);
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// A block call returns the number of records moved plus 1, so 5 means all four and 1 means none; 0
// is left for a refused call.
TEST_F(VirtBufApi, BlockTransfersMoveRecordsPerBlockRecords) {
  VBUF_PARAMS p = params("C:\\VB\\BLOCK.DAT", 100, 4, 16);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  std::vector<unsigned char> block(4 * 16);
  // One byte less than the 64 of a block, so no part of it is added.
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_BLOCK, block.data(), 4 * 16 - 1), 0);
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_BLOCK, nullptr, 4 * 16), 0);
  for (int b = 0; b < 3; ++b) {
    for (int i = 0; i < 4; ++i) {
      // The added blocks hold records 1 to 4, 5 to 8 and 9 to 12. Reading counts otherwise: block
      // b starts at record b x 4, so an added block does not come back under one block number.
      auto r = record(b * 4 + i + 1, 16);
      std::memcpy(&block[i * 16], r.data(), 16);
    }
    ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_BLOCK, block.data(), 64), 5);
  }
  std::vector<unsigned char> out(64);
  // Block 1 is records 4 to 7.
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_BLOCK, 1, out.data(), 64), 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::vector<unsigned char>(&out[i * 16], &out[i * 16] + 16), record(4 + i, 16));
  // Block 0 starts with record 0, which does not exist: three records read, the gap is zero.
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_BLOCK, 0, out.data(), 64), 4);
  EXPECT_EQ(std::vector<unsigned char>(&out[0], &out[16]), std::vector<unsigned char>(16, 0));
  EXPECT_EQ(std::vector<unsigned char>(&out[16], &out[32]), record(1, 16));
  // Block 3 is records 12 to 15, of which only 12 exists.
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_BLOCK, 3, out.data(), 64), 2);
  EXPECT_EQ(std::vector<unsigned char>(&out[0], &out[16]), record(12, 16));
  EXPECT_EQ(std::vector<unsigned char>(&out[16], &out[64]), std::vector<unsigned char>(48, 0));
  // A block buffer that is too small gives 0, while a single-record read into one gives -1.
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_BLOCK, 1, out.data(), 63), 0);
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// A block read takes the records still in the ring, across the ring's end too, and sees what
// an update wrote.
TEST_F(VirtBufApi, BlockReadsAcrossTheRingsEnd) {
  VBUF_PARAMS p = params("C:\\VB\\RINGBLK.DAT", 10, 4, 24);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  // Numbers 16 to 25 are left in the ring; record 21 is then changed to show that block reads see
  // updates.
  for (int n = 1; n <= 25; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 24).data(), 24), 1);
  ASSERT_EQ(VBUF_UPDATE(h, VBUF_MODE_RECORD, 21, record(921, 24).data(), 24), 1);
  struct Case {
    LONG block;
    LONG result;
    std::vector<int> records;  // 0: a zero slot
  };
  // Block 5 is records 20 to 23, which lie in slots 9, 0, 1 and 2, across the end of the ring.
  // Block 3 (12 to 15) is overwritten and block 9 (36 to 39) was never written, so both give 1.
  // Block 6 finds 24 and 25 and gives 3.
  for (const Case& c : {Case{3, 1, {0, 0, 0, 0}}, Case{4, 5, {16, 17, 18, 19}}, Case{5, 5, {20, 921, 22, 23}},
                        Case{6, 3, {24, 25, 0, 0}}, Case{9, 1, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.block);
    // The 0xEE filling shows that the zeros in missing places come from the call and were not
    // there before.
    std::vector<unsigned char> out(4 * 24, 0xEE);
    ASSERT_EQ(VBUF_READ(h, VBUF_MODE_BLOCK, c.block, out.data(), 4 * 24), c.result);
    for (int i = 0; i < 4; ++i) {
      std::vector<unsigned char> got(&out[i * 24], &out[i * 24] + 24);
      EXPECT_EQ(got, c.records[i] ? record(c.records[i], 24) : std::vector<unsigned char>(24, 0)) << i;
    }
  }
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// Holds the process's file size limit for the life of the object, so writes past it fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Going past the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error the library can report.
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. A hard limit, once lowered, could not be raised again by an
    // ordinary process.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so the default action is never in force together
    // with the low limit.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_;
};

TEST_F(VirtBufApi, FailedWritesReportHowFarTheyGot) {
  VBUF_PARAMS p = params("C:\\VB\\FULL.DAT", 100, 4, 100);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  std::vector<unsigned char> block(400);
  for (int i = 0; i < 4; ++i) std::memcpy(&block[i * 100], record(i + 1, 100).data(), 100);
  {
    // Room for the header and two records only.
    FileSizeLimit limit(151 + 2 * 100);
    // The limit is 351 bytes, just where the third record would start, so the block stops there
    // and returns 2 + 1.
    EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_BLOCK, block.data(), 400), 3);  // two records appended
    // A single record that cannot be written gives 0 and takes no number.
    EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(3, 100).data(), 100), 0);
  }
  LONG used = 0;
  VBUF_GETPARAMS(h, VBUF_PARAM_USEDSLOTS, &used);
  // The inner scope has ended and the limit is lifted; the position stands after the two complete
  // records.
  EXPECT_EQ(used, 2);
  std::vector<unsigned char> buf(100);
  // The failed add left nothing behind in the cache that could be read as record 3.
  EXPECT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 3, buf.data(), 100), -1);
  // With room again, the next record is number 3 in the third slot.
  ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(3, 100).data(), 100), 1);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 100), n);
    EXPECT_EQ(buf, record(n, 100));
  }
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// Nine records against eight cache slots, so exactly one has to give way. Changing the file
// directly then shows where a read was served from: old bytes mean the cache, new bytes the disk.
TEST_F(VirtBufApi, CacheEvictsTheLeastRecentlyUsedSlot) {
  VBUF_PARAMS p = params("C:\\VB\\LRU.DAT", 100, 8, 16);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  for (int n = 1; n <= 9; ++n) ASSERT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(n, 16).data(), 16), 1);
  // The adds filled the cache as well, so the buffer is reopened to start from a known state.
  ASSERT_EQ(VBUF_DESTROY(h), 1);
  h = VBUF_CREATE(&p);  // a fresh, empty cache
  ASSERT_GE(h, 0);
  std::vector<unsigned char> buf(16);
  // The first eight reads fill the slots; the ninth finds none free and evicts record 1, leaving 2
  // to 9.
  for (int n = 1; n <= 9; ++n) ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, n, buf.data(), 16), n);
  // Change records 1 to 3 behind the cache's back: a cached record still reads as it was.
  int fd = ::open(host("c/vb/LRU.DAT").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (int n = 1; n <= 3; ++n) {
    auto changed = record(100 + n, 16);
    // Goes around the library to the slot of record n, at 151 + (n - 1) x 16, so the cache does
    // not learn of it.
    ASSERT_EQ(pwrite(fd, changed.data(), 16, 151 + (n - 1) * 16), 16);
  }
  ::close(fd);
  // The ninth read evicted record 1, so it comes from the file; that read evicts record 2.
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 1, buf.data(), 16), 1);
  EXPECT_EQ(buf, record(101, 16));
  // This hit also makes record 3 the most recent, so the next miss evicts record 4 instead.
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 3, buf.data(), 16), 3);
  EXPECT_EQ(buf, record(3, 16));  // still cached
  ASSERT_EQ(VBUF_READ(h, VBUF_MODE_RECORD, 2, buf.data(), 16), 2);
  // New bytes prove that reading record 1 had pushed record 2 out.
  EXPECT_EQ(buf, record(102, 16));
  EXPECT_EQ(VBUF_DESTROY(h), 1);
}

// Works on the table beneath the VBUF_ calls, where a slot only points to a holder and two slots
// may share one.
TEST_F(VirtBufApi, TableEntriesAndHolders) {
  VBUF_PARAMS p = params("C:\\VB\\TABLE.DAT", 10, 2, 8);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  LPVBUF_HOLDER holder = FINDENTRYINDLLTABLE_ID(h);
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(holder->buffer, nullptr);
  EXPECT_EQ(FINDENTRYINDLLTABLE_ID(-1), nullptr);
  EXPECT_EQ(FINDENTRYINDLLTABLE_ID(128), nullptr);
  // The same holder in a second slot: each slot names the same buffer, and the holder is
  // released once, with the last slot.
  LONG second = ADDENTRYTOTABLE(holder);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, h);
  EXPECT_EQ(VBUF_ADD(second, VBUF_MODE_RECORD, record(1, 8).data(), 8), 1);
  // Frees the slot but not the holder, because the second slot still names it; the read below
  // depends on that.
  EXPECT_EQ(DELETEIDFROMTABLE(h), 1);
  std::vector<unsigned char> buf(8);
  EXPECT_EQ(VBUF_READ(second, VBUF_MODE_RECORD, 1, buf.data(), 8), 1);
  EXPECT_EQ(DELETEIDFROMTABLE(second), 1);
  EXPECT_EQ(FINDENTRYINDLLTABLE_ID(second), nullptr);
  EXPECT_EQ(DELETEIDFROMTABLE(second), 1);
  // As with VBUF_DESTROY, a free slot gives 1 and an index outside the table gives 0.
  EXPECT_EQ(DELETEIDFROMTABLE(300), 0);

  // A holder of the caller's own that names no buffer of this library.
  auto* foreign = static_cast<LPVBUF_HOLDER>(QV_MALLOC(sizeof(VBUF_HOLDER)));
  LONG slot = ADDENTRYTOTABLE(foreign);
  ASSERT_GE(slot, 0);
  // A taken slot is not enough: the holder must also name a buffer the library knows, or the call
  // gives 0 as for an unknown handle.
  EXPECT_EQ(VBUF_ADD(slot, VBUF_MODE_RECORD, record(1, 8).data(), 8), 0);
  EXPECT_EQ(VBUF_DESTROY(slot), 1);

  VBUF_VERSION(7);
  bool called = false;
  // A lambda with captures cannot be converted to a FARPROC, so the flag is reached through a
  // static pointer.
  static bool* flag = &called;
  FARPROC cb = [] { *flag = true; return 0; };
  // The call reports 1 without ever using the callback.
  EXPECT_EQ(ENUMRECORDS(1, cb), 1);
  EXPECT_FALSE(called);
}

TEST_F(VirtBufApi, InitTableEmptiesEverySlot) {
  VBUF_PARAMS p = params("C:\\VB\\INIT.DAT", 10, 2, 8);
  LONG h = VBUF_CREATE(&p);
  ASSERT_GE(h, 0);
  // The holder must be fetched before the table is cleared, since afterwards no handle leads to
  // it.
  LPVBUF_HOLDER holder = FINDENTRYINDLLTABLE_ID(h);
  // Clears the slots without destroying what they point to, so a caller that keeps no holder loses
  // its buffers.
  INITDNBTABLE();
  EXPECT_EQ(FINDENTRYINDLLTABLE_ID(h), nullptr);
  EXPECT_EQ(VBUF_ADD(h, VBUF_MODE_RECORD, record(1, 8).data(), 8), 0);
  // The buffer itself was not destroyed: put back, it still works and can be destroyed.
  LONG again = ADDENTRYTOTABLE(holder);
  ASSERT_GE(again, 0);
  EXPECT_EQ(VBUF_ADD(again, VBUF_MODE_RECORD, record(1, 8).data(), 8), 1);
  // Destroying through the new handle releases the buffer that the cleared table had left alive.
  EXPECT_EQ(VBUF_DESTROY(again), 1);
}

}  // namespace
