// Global and local memory handles: locking, resizing, flags and refusal of bad handles.
#include <windows.h>

#include <platform/global_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(GlobalMemory, MoveableBlockCountsLocksInLowByteOfFlags) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_DDESHARE));
  char* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalHandle(p + 99), h);
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ZeroInitAndGrowKeepContentsAndZeroTheNewPart) {
  HGLOBAL h = GlobalAlloc(GHND, 261);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 261; ++i) ASSERT_EQ(p[i], 0) << i;
  memset(p, 0xAB, 261);
  GlobalUnlock(h);
  // Growing an unlocked moveable block keeps the handle.
  EXPECT_EQ(GlobalReAlloc(h, 261 * 3, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 261u * 3);
  p = static_cast<unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 261; ++i) ASSERT_EQ(p[i], 0xAB) << i;
  for (int i = 261; i < 261 * 3; ++i) ASSERT_EQ(p[i], 0) << i;
  // Shrinking and growing again never shows the old bytes.
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 10, 0), h);
  EXPECT_EQ(GlobalReAlloc(h, 20, 0), h);
  p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(p[9], 0xAB);
  EXPECT_EQ(p[10], 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, LockedBlockMovesOnlyWithMoveableFlag) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  char* p = static_cast<char*>(GlobalLock(h));
  strcpy(p, "kept");
  EXPECT_EQ(GlobalReAlloc(h, 1 << 16, 0), nullptr);  // would move a locked block
  EXPECT_EQ(GlobalSize(h), 16u);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(h)), "kept");
  EXPECT_EQ(GlobalReAlloc(h, 1 << 16, GMEM_MOVEABLE), h);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(h)), "kept");
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, BadFreedAndMadeUpHandlesFailWithoutCrashing) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(GlobalFree(h), nullptr);
  // The freed handle: every call reports failure, GlobalFree hands the handle back.
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_INVALID_HANDLE));
  EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE), nullptr);
  EXPECT_FALSE(GlobalUnlock(h));
  // A new block in the same slot does not bring the old handle back to life.
  HGLOBAL again = GlobalAlloc(GMEM_FIXED, 8);
  EXPECT_NE(again, h);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(again), nullptr);
  HGLOBAL junk[] = {nullptr, reinterpret_cast<HGLOBAL>(1), reinterpret_cast<HGLOBAL>(0x12345678),
                    reinterpret_cast<HGLOBAL>(~uintptr_t{0}), reinterpret_cast<HGLOBAL>(&junk)};
  for (HGLOBAL j : junk) {
    EXPECT_EQ(GlobalLock(j), nullptr);
    EXPECT_EQ(GlobalSize(j), 0u);
    EXPECT_EQ(GlobalFree(j), j);
    EXPECT_EQ(GlobalHandle(j), nullptr);
  }
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFFFu), nullptr);
}

TEST(GlobalMemory, DiscardableBlockDiscardsAndComesBackOnReAlloc) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 32);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDABLE, static_cast<UINT>(GMEM_DISCARDABLE));
  GlobalLock(h);
  EXPECT_EQ(GlobalDiscard(h), nullptr);  // locked: cannot
  GlobalUnlock(h);
  EXPECT_EQ(GlobalDiscard(h), h);
  EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE), h);
  EXPECT_NE(GlobalLock(h), nullptr);
  GlobalUnlock(h);
  // GMEM_MODIFY changes flags only.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDABLE, 0u);
  EXPECT_EQ(GlobalSize(h), 64u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

// A filled block holds exactly what its maker wrote and zeros after it, whatever the memory
// held before (the allocator's fill pattern under the sanitizers, an earlier block's bytes
// otherwise); a count past the block's end is the block's end.
TEST(GlobalMemory, FilledBlockHoldsTheWrittenBytesThenZeros) {
  struct Case {
    size_t size, writes, claims;
  } cases[] = {{4000, 10, 10}, {4000, 4000, 4100}, {4000, 0, 0}, {4000, 300, 200}, {70000, 69999, 69999}, {1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size * 1000000 + c.claims);
    // Memory of the same size as the block, freed with a pattern in it, so a byte the block
    // did not clear would likely show it.
    char* before = static_cast<char*>(malloc(c.size));
    memset(before, 0x5A, c.size);
    free(before);
    bool called = false;
    HGLOBAL h = platform::global_alloc_filled(GMEM_MOVEABLE | GMEM_DISCARDABLE, static_cast<DWORD>(c.size),
                                              [&](char* data, size_t size) {
                                                called = true;
                                                EXPECT_EQ(size, c.size);
                                                for (size_t i = 0; i < c.writes; ++i) data[i] = static_cast<char>('a' + i % 26);
                                                return c.claims;
                                              });
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(called);
    EXPECT_EQ(GlobalSize(h), c.size);
    EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_DISCARDABLE));
    const char* p = static_cast<const char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalHandle(p + c.size - 1), h);
    const size_t kept = std::min(c.writes, c.claims);
    for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(p[i], i < kept ? static_cast<char>('a' + i % 26) : '\0') << i;
    GlobalUnlock(h);
    // It is a block like any other: it grows with zeros and is freed once.
    ASSERT_EQ(GlobalReAlloc(h, static_cast<DWORD>(c.size * 2), GMEM_MOVEABLE), h);
    p = static_cast<const char*>(GlobalLock(h));
    for (size_t i = c.size; i < c.size * 2; ++i) ASSERT_EQ(p[i], '\0') << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h);
  }
  // Size 0 is GlobalAlloc's: a moveable block is born discarded, and there is nothing to fill.
  bool called = false;
  HGLOBAL h = platform::global_alloc_filled(GMEM_MOVEABLE, 0, [&](char*, size_t) {
    called = true;
    return size_t{0};
  });
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(called);
  EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(platform::global_alloc_filled(GMEM_MOVEABLE, 0xFFFFFFFFu, [](char*, size_t) { return size_t{0}; }), nullptr);
}

TEST(LocalMemory, FollowsTheSameRules) {
  HLOCAL h = LocalAlloc(LHND, 40);
  ASSERT_NE(h, nullptr);
  char* p = static_cast<char*>(LocalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[39], 0);
  EXPECT_EQ(LocalHandle(p), h);
  EXPECT_EQ(LocalFlags(h) & LMEM_LOCKCOUNT, 1u);
  EXPECT_FALSE(LocalUnlock(h));
  EXPECT_EQ(LocalReAlloc(h, 80, LMEM_MOVEABLE), h);
  EXPECT_EQ(LocalSize(h), 80u);
  // Global and local handles are not interchangeable.
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(LocalFree(h), nullptr);
  EXPECT_EQ(LocalFree(h), h);
  EXPECT_EQ(LocalFlags(h), static_cast<UINT>(LMEM_INVALID_HANDLE));
  EXPECT_TRUE(LocalInit(0, 0, 0x1000));
}

TEST(PointerChecks, NullAndWrappingRangesAreBad) {
  char buf[4];
  EXPECT_TRUE(IsBadReadPtr(nullptr, 1));
  EXPECT_FALSE(IsBadReadPtr(nullptr, 0));
  EXPECT_FALSE(IsBadReadPtr(buf, sizeof buf));
  EXPECT_TRUE(IsBadWritePtr(reinterpret_cast<void*>(~uintptr_t{0} - 1), 16));
  EXPECT_TRUE(IsBadStringPtr(nullptr, 10));
  EXPECT_FALSE(IsBadStringPtr("x", 10));
  EXPECT_TRUE(IsBadCodePtr(nullptr));
  EXPECT_TRUE(IsBadHugeReadPtr(nullptr, 100000));
}

TEST(PointerChecks, HmemcpyCopiesAcrossSegmentSizedBlocks) {
  std::vector<char> a(200000), b(200000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7);
  hmemcpy(b.data(), a.data(), static_cast<long>(a.size()));
  EXPECT_EQ(a, b);
}

}  // namespace
