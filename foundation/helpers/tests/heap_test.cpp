// The shared heap: header, pool/huge boundary, zero fill, resizing and moves, bad sizes.
#include "qvhelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

namespace {

// Checks the blocks that QV_MALLOC, QV_MALLOCRAW and QV_REALLOC hand out: the header in front of
// them, their bytes, and what a refused call leaves behind. The header lies directly before the
// caller's pointer, so stepping back one QV_BLOCKHEADER reaches it, which holds only for a live,
// non-null block. Tests usually write a pattern, resize, and then look for the pattern in the
// bytes kept and zeros in the bytes gained.
const QV_BLOCKHEADER& header_of(const void* block) { return *(static_cast<const QV_BLOCKHEADER*>(block) - 1); }

// Checks from up to but not including to. An empty range counts as zero, which the resizing tests
// use when a block does not grow.
bool all_zero(const void* p, size_t from, size_t to) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Writes 1 to 251 over and over: index 250 gets 251 and index 251 gets 1. No byte is 0, so the
// pattern cannot pass for zero fill. As 251 does not divide 65536, bytes displaced by 64 KB do not
// match either: index 65536 holds 26, not 1.
void fill_pattern(void* p, size_t n) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(1 + i % 251);
}

// The formula must stay the same as in fill_pattern.
bool has_pattern(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != static_cast<unsigned char>(1 + i % 251)) return false;
  }
  return true;
}

TEST(SharedHeap, ZeroSizeGivesDistinctEmptyBlocks) {
  void* a = QV_MALLOC(0);
  void* b = QV_MALLOC(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // An empty block is still a block with its own address, and each has to be freed.
  EXPECT_NE(a, b);
  EXPECT_EQ(QV_SIZEOFMEMORY(a), 0);
  EXPECT_EQ(header_of(a).kind, QV_BLOCK_POOL);
  QV_FREE(a);
  QV_FREE(b);
}

TEST(SharedHeap, PoolServesUpTo65501AndHugeBlocksBeyond) {
  struct Case {
    LONG size;
    // 65501 is the last size the pool serves and 65502 the first huge one, so the cases sit on
    // both sides of the limit.
    LONG kind;
  } cases[] = {{1, QV_BLOCK_POOL}, {65500, QV_BLOCK_POOL}, {65501, QV_BLOCK_POOL},
               {65502, QV_BLOCK_HUGE}, {300000, QV_BLOCK_HUGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* p = QV_MALLOC(c.size);
    ASSERT_NE(p, nullptr);
    // The header records the size the caller asked for, without the header itself or any rounding.
    EXPECT_EQ(header_of(p).size, c.size);
    EXPECT_EQ(header_of(p).kind, c.kind);
    EXPECT_EQ(QV_SIZEOFMEMORY(p), c.size);
    EXPECT_TRUE(all_zero(p, 0, static_cast<size_t>(c.size)));
    // The caller's pointer keeps the allocator's alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    QV_FREE(p);
  }
}

// An uncleared block carries the same header as a cleared one, so freeing, measuring and
// resizing treat it alike; refused sizes are refused the same way.
TEST(SharedHeap, UnclearedBlocksAreBlocksLikeAnyOther) {
  for (LONG size : {LONG{1}, LONG{65501}, LONG{65502}, LONG{300000}}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(QV_MALLOCRAW(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(header_of(p).kind, size <= QV_POOL_LIMIT ? QV_BLOCK_POOL : QV_BLOCK_HUGE);
    EXPECT_EQ(QV_SIZEOFMEMORY(p), size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The contents of an uncleared block are unspecified, so the test writes its own bytes before
    // it checks any.
    std::memset(p, 0xAB, static_cast<size_t>(size));
    // Growing by 10 takes 65501 to 65511, out of the pool and into a huge block. The gained bytes
    // must be zero although the block itself was never cleared.
    auto* q = static_cast<unsigned char*>(QV_REALLOC(p, size + 10));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[size - 1], 0xAB);
    EXPECT_TRUE(all_zero(q, static_cast<size_t>(size), static_cast<size_t>(size) + 10));
    QV_FREE(q);
  }
  EXPECT_EQ(QV_MALLOCRAW(-1), nullptr);
  // INT32_MAX is positive, but adding a header to it no longer fits in 32 bits.
  EXPECT_EQ(QV_MALLOCRAW(INT32_MAX), nullptr);
}

// Blocks of megabytes ask for large pages: cleared ones are zero throughout (again after a
// block of the same size was written and freed), uncleared ones keep every byte written, at
// the odd sizes where the large pages do not cover the block's ends, and a resize across the
// size keeps the contents.
TEST(SharedHeap, BlocksOfMegabytesAreClearedAndKeepTheirBytes) {
  for (LONG size : {LONG{8} << 20, LONG{32} << 20, (LONG{32} << 20) + 4097, (LONG{40} << 20) + 3}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; ++round) {
      auto* p = static_cast<unsigned char*>(QV_MALLOC(size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(header_of(p).kind, QV_BLOCK_HUGE);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      EXPECT_TRUE(all_zero(p, 0, static_cast<size_t>(size)));
      fill_pattern(p, static_cast<size_t>(size));
      QV_FREE(p);
    }
    auto* raw = static_cast<unsigned char*>(QV_MALLOCRAW(size));
    ASSERT_NE(raw, nullptr);
    fill_pattern(raw, static_cast<size_t>(size));
    EXPECT_TRUE(has_pattern(raw, static_cast<size_t>(size)));
    auto* grown = static_cast<unsigned char*>(QV_REALLOC(raw, size + (LONG{3} << 20)));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(has_pattern(grown, static_cast<size_t>(size)));
    EXPECT_TRUE(all_zero(grown, static_cast<size_t>(size), static_cast<size_t>(size) + (size_t{3} << 20)));
    // Goes from more than 8 MB down to pool size, so only the first 1000 bytes may be carried
    // over.
    auto* shrunk = static_cast<unsigned char*>(QV_REALLOC(grown, 1000));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(has_pattern(shrunk, 1000));
    QV_FREE(shrunk);
  }
}

TEST(SharedHeap, ReusedMemoryIsZeroFilledAgain) {
  // Freeing and asking again for the same size makes it likely that the same memory comes back,
  // still full of 0xCD unless it is cleared.
  for (int round = 0; round < 50; ++round) {
    auto* p = static_cast<unsigned char*>(QV_MALLOC(200));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(all_zero(p, 0, 200)) << "round " << round;
    std::memset(p, 0xCD, 200);
    QV_FREE(p);
  }
}

TEST(SharedHeap, NegativeAndOverflowingSizesGiveNull) {
  const LONG bad_sizes[] = {-1, -65502, INT32_MIN, INT32_MAX, INT32_MAX - 8};
  for (LONG bad : bad_sizes) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(QV_MALLOC(bad), nullptr);
    EXPECT_EQ(QV_REALLOC(nullptr, bad), nullptr);
    void* p = QV_MALLOC(40);
    fill_pattern(p, 40);
    // As with the C realloc, a refused resize returns null and leaves the old block with the
    // caller, who must still free it. Assigning the result straight to p would lose it.
    EXPECT_EQ(QV_REALLOC(p, bad), nullptr);
    // The old block is untouched and still usable.
    EXPECT_EQ(QV_SIZEOFMEMORY(p), 40);
    EXPECT_TRUE(has_pattern(p, 40));
    QV_FREE(p);
  }
}

struct ReallocCase {
  // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  LONG from;
  LONG to;
  LONG kind_after;
};

class SharedHeapRealloc : public ::testing::TestWithParam<ReallocCase> {};

TEST_P(SharedHeapRealloc, KeepsContentsAndZeroesTheRest) {
  const ReallocCase& c = GetParam();
  void* p = QV_MALLOC(c.from);
  ASSERT_NE(p, nullptr);
  fill_pattern(p, static_cast<size_t>(c.from));
  void* q = QV_REALLOC(p, c.to);
  ASSERT_NE(q, nullptr);
  // The smaller of the two sizes. For 5000 to 3 this is 3 and the zero check below covers nothing;
  // for 100 to 65500 it is 100 and bytes 100 to 65499 must be zero.
  const LONG kept = c.from < c.to ? c.from : c.to;
  EXPECT_TRUE(has_pattern(q, static_cast<size_t>(kept)));
  EXPECT_TRUE(all_zero(q, static_cast<size_t>(kept), static_cast<size_t>(c.to)));
  EXPECT_EQ(QV_SIZEOFMEMORY(q), c.to);
  EXPECT_EQ(header_of(q).kind, c.kind_after);
  QV_FREE(q);
}

// The names tell which blocks stay and which move, but the test body checks contents, size and
// kind, not the address. The lambda puts each case's name in place of its index in the test's
// name.
INSTANTIATE_TEST_SUITE_P(
    Moves, SharedHeapRealloc,
    ::testing::Values(ReallocCase{"PoolGrowsInPlaceTo65500", 100, 65500, QV_BLOCK_POOL},
                      ReallocCase{"PoolMovesToNewPoolBlockAt65501", 100, 65501, QV_BLOCK_POOL},
                      ReallocCase{"PoolMovesToHugeBlock", 100, 70000, QV_BLOCK_HUGE},
                      ReallocCase{"HugeShrinksIntoPool", 70000, 100, QV_BLOCK_POOL},
                      ReallocCase{"HugeGrowsToLargerHuge", 70000, 250000, QV_BLOCK_HUGE},
                      ReallocCase{"PoolShrinks", 5000, 3, QV_BLOCK_POOL},
                      ReallocCase{"ToZero", 64, 0, QV_BLOCK_POOL}),
    [](const ::testing::TestParamInfo<ReallocCase>& info) { return std::string(info.param.name); });

TEST(SharedHeap, InPlaceGrowZeroFillsBytesGainedAfterAShrink) {
  // Shrinking in place leaves the old bytes behind in the allocation; growing again must not
  // hand them back.
  auto* p = static_cast<unsigned char*>(QV_MALLOC(4000));
  std::memset(p, 0xAA, 4000);
  p = static_cast<unsigned char*>(QV_REALLOC(p, 10));
  ASSERT_NE(p, nullptr);
  p = static_cast<unsigned char*>(QV_REALLOC(p, 4000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0xAA);
  // Bytes 10 to 3999 held 0xAA before the shrink, so zeros here show that the second resize
  // cleared them.
  EXPECT_TRUE(all_zero(p, 10, 4000));
  QV_FREE(p);
}

TEST(SharedHeap, NullArgumentsAreHarmless) {
  QV_FREE(nullptr);
  EXPECT_EQ(QV_SIZEOFMEMORY(nullptr), 0);
  // Resizing a null pointer allocates a new cleared block, with the same pool limit as QV_MALLOC:
  // 77 bytes come from the pool, 65502 do not.
  void* p = QV_REALLOC(nullptr, 77);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QV_SIZEOFMEMORY(p), 77);
  EXPECT_EQ(header_of(p).kind, QV_BLOCK_POOL);
  EXPECT_TRUE(all_zero(p, 0, 77));
  QV_FREE(p);
  void* h = QV_REALLOC(nullptr, 65502);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(header_of(h).kind, QV_BLOCK_HUGE);
  QV_FREE(h);
}

TEST(SharedHeap, GarbageCollectAlwaysAnswersZero) {
  EXPECT_EQ(QV_GARBAGECOLLECT(), 0);
  void* p = QV_MALLOC(10);
  QV_FREE(p);
  EXPECT_EQ(QV_GARBAGECOLLECT(), 0);
}

TEST(SharedHeap, BlockAllocatedOnOneThreadIsFreedOnAnother) {
  // Tasks run on threads of their own and hand blocks to each other.
  void* blocks[64];
  // Sizes run from 16 to 63016, so even with 10 bytes more every block stays within the pool.
  for (int i = 0; i < 64; ++i) blocks[i] = QV_MALLOC(16 + i * 1000);
  std::thread other([&] {
    // b is a reference, so the new pointer replaces the old one in blocks; a resize may move the
    // block.
    for (void*& b : blocks) b = QV_REALLOC(b, QV_SIZEOFMEMORY(b) + 10);
  });
  // The join must come before blocks is read again, because the other thread writes to it.
  other.join();
  for (int i = 0; i < 64; ++i) {
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_EQ(QV_SIZEOFMEMORY(blocks[i]), 16 + i * 1000 + 10);
    QV_FREE(blocks[i]);
  }
}

}  // namespace
