// Screen shots: the captured area, the bitmap file as outside readers see it, the description
// in problem.dat, the warnings, and the refusal once every picture name is taken.
#include "supp_internal.h"
#include "supp_test_fixture.h"

#include <platform/test_support.h>

using suppt::SupportTest;

namespace {
// Fixture with an open session and a visible owner window of 300 by 200, the size the pictures are
// measured against. The tests reach the session through s_, which belongs to the library and is
// valid only until the window is unregistered.
class SnapshotTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    write_sup(suppt::kBasicSup);
    DWORD code = 0;
    window_ = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, 0, &code);
    ASSERT_NE(window_, nullptr);
    s_ = qvsupp::FindSession(window_);
    // Written after the registration: had supp_0.tmp existed before, the session would have taken
    // the next number.
    write("c/QVUSER/supp_0.tmp/problem.dat", "head\r\n");
    MoveWindow(owner_, 10, 20, 300, 200, TRUE);
    ShowWindow(owner_, SW_SHOW);
  }
  void TearDown() override {
    // The session ends before the base fixture takes down what it set up.
    QVSUPPUNREGISTER(window_);
    SupportTest::TearDown();
  }
  // Bitmap headers store the low byte first: 0x2C, 0x01, 0, 0 gives 44 + 256 = 300. The cast keeps
  // the top byte from being shifted into the sign bit. The caller must make sure that four bytes
  // exist at the offset.
  static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  HWND window_ = nullptr;
  qvsupp::Session* s_ = nullptr;
};
}  // namespace

TEST_F(SnapshotTest, TrueColourDisplayGives24BitsWithoutColourTableReadableOutside) {
  HDC screen = GetDC(nullptr);
  int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  // On a display with fewer bits the expectation of a picture without a colour table would not
  // hold.
  ASSERT_GE(depth, 16);
  std::string full = qvsupp::TakeSnapShot(s_, false, [] { return std::string("The send button is grey."); });
  ASSERT_EQ(full, "C:\\QVUSER\\supp_0.tmp\\snap_0.bmp");
  std::string host = root_.host("c/QVUSER/supp_0.tmp/snap_0.bmp");
  std::ifstream in(host, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // Offset 2 holds the file size and 10 the start of the pixels, 14 + 40 = 54 when no colour table
  // lies between; 18 and 22 are width and height.
  EXPECT_EQ(u32(b, 2), b.size());
  EXPECT_EQ(u32(b, 10), 54u);
  EXPECT_EQ(u32(b, 18), 300u);
  EXPECT_EQ(u32(b, 22), 200u);
  EXPECT_EQ(b[28], 24);
  // Rows are filled up to whole 32-bit words: 300 * 24 = 7200 bits are 225 words or 900 bytes, and
  // 200 rows make 180000.
  EXPECT_EQ(u32(b, 34), ((300u * 24 + 31) / 32) * 4 * 200);
  // Two outside readers check the same file. The format covers exactly the 34 bytes that are read.
  std::string py = platform::testing::run_command(
      "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
      "print(struct.unpack('<2sIHHIIiiHHI', d[:34]))\" '" + host + "'");
  EXPECT_NE(py.find("(b'BM', " + std::to_string(b.size()) + ", 0, 0, 54, 40, 300, 200, 1, 24, 0)"), std::string::npos)
      << py;
  std::string id = platform::testing::run_command("identify '" + host + "' 2>&1");
  EXPECT_NE(id.find("BMP3 300x200"), std::string::npos) << id;
  std::ifstream p(root_.host("c/QVUSER/supp_0.tmp/problem.dat"), std::ios::binary);
  std::string problem((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
  // The description is appended; the text already in problem.dat stays in front.
  EXPECT_EQ(problem,
            "head\r\n\r\n------ snap shot snap_0.bmp description ------\r\nThe send button is grey.\r\n"
            "------ end description ------\r\n");
  EXPECT_EQ(SendMessage(s_->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(full.c_str())), 0);
}

TEST_F(SnapshotTest, AreaTakesChildrenOutsideTheFrameAndRestoresAMinimisedOwner) {
  // Placed at 250, 150 with size 120 by 90, the child reaches beyond the owner's right and lower
  // edges.
  HWND child = CreateWindow("STATIC", "x", WS_CHILD | WS_VISIBLE, 250, 150, 120, 90, owner_, nullptr,
                            GetModuleHandle(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  RECT frame, sticking;
  GetWindowRect(owner_, &frame);
  GetWindowRect(child, &sticking);
  ASSERT_GT(sticking.right, frame.right);
  ShowWindow(owner_, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(owner_));
  std::vector<uint8_t> b = qvsupp::CaptureBitmap(owner_, nullptr, false);
  EXPECT_FALSE(IsIconic(owner_));
  ASSERT_GE(b.size(), 54u);
  // Both rectangles are read again, because the capture restored the window and its position has
  // to be the current one.
  GetWindowRect(owner_, &frame);
  GetWindowRect(child, &sticking);
  EXPECT_EQ(u32(b, 18), static_cast<uint32_t>(std::max(frame.right, sticking.right) - frame.left));
  EXPECT_EQ(u32(b, 22), static_cast<uint32_t>(std::max(frame.bottom, sticking.bottom) - frame.top));
  std::vector<uint8_t> all = qvsupp::CaptureBitmap(owner_, nullptr, true);
  ASSERT_GE(all.size(), 54u);
  EXPECT_EQ(u32(all, 18), static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(u32(all, 22), static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
}

TEST_F(SnapshotTest, DesktopAndMissingOwnersAreRefusedWithTheirWarnings) {
  // Each refusal gives an empty picture and its own warning, and the boxes are kept in the order
  // of the calls.
  EXPECT_TRUE(qvsupp::CaptureBitmap(GetDesktopWindow(), nullptr, false).empty());
  EXPECT_TRUE(qvsupp::CaptureBitmap(nullptr, nullptr, false).empty());
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Cannot capture Desktop window.  Use 'Desktop' option to capture the entire screen.");
  EXPECT_EQ(boxes[1].text, "Unable to capture that window! (hWnd is NULL)");
}

TEST_F(SnapshotTest, AllPictureNamesTakenRefusesAndKeepsTheEarlierOnes) {
  // With 0 to 998 in use there is no name left, so the result is an empty path and the existing
  // pictures are not overwritten.
  for (int n = 0; n <= 998; ++n) write("c/QVUSER/supp_0.tmp/snap_" + std::to_string(n) + ".bmp", "old");
  EXPECT_EQ(qvsupp::TakeSnapShot(s_, false, [] { return std::string("d"); }), "");
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't make this snap shot.");
  std::ifstream in(root_.host("c/QVUSER/supp_0.tmp/snap_0.bmp"));
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old");
}
