// The GDI object counts tests use to see objects leak or go twice: live objects of one kind
// and DeleteObject calls given a handle of no live object.
#include <win/gdi.h>
#include <platform/gdi_testing.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

HPALETTE TwoEntryPalette() {
  std::vector<BYTE> mem(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 2;
  lp->palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  lp->palPalEntry[1] = PALETTEENTRY{255, 255, 255, 0};
  return CreatePalette(lp);
}

TEST(GdiObjectCounts, CountLiveObjectsByKindAndDeletesOfDeadHandles) {
  const int palettes = platform::testing::live_gdi_objects(OBJ_PAL);
  const int brushes = platform::testing::live_gdi_objects(OBJ_BRUSH);
  const int failed = platform::testing::failed_gdi_deletes();
  HPALETTE a = TwoEntryPalette(), b = TwoEntryPalette();
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(a && b && brush);
  EXPECT_EQ(platform::testing::live_gdi_objects(OBJ_PAL), palettes + 2);
  EXPECT_EQ(platform::testing::live_gdi_objects(OBJ_BRUSH), brushes + 1);
  // Stock objects are not counted, and deleting one is no failure.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(platform::testing::live_gdi_objects(OBJ_BRUSH), brushes + 1);

  EXPECT_TRUE(DeleteObject(a));
  EXPECT_EQ(platform::testing::live_gdi_objects(OBJ_PAL), palettes + 1);
  EXPECT_EQ(platform::testing::failed_gdi_deletes(), failed);
  // A second delete of the same handle fails and is counted; a null handle is not.
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_EQ(platform::testing::failed_gdi_deletes(), failed + 1);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(platform::testing::live_gdi_objects(OBJ_PAL), palettes);
  EXPECT_EQ(platform::testing::live_gdi_objects(OBJ_BRUSH), brushes);
}

}  // namespace
