// Assertion box and debugger trace lines.
#include <retrieval/trace.h>

#include <platform/testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class RetrievalTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::capture_debug_output(true);
    platform::testing::clear_debug_output();
    platform::testing::clear_message_boxes();
  }
  void TearDown() override { platform::testing::capture_debug_output(false); }
};

TEST_F(RetrievalTraceTest, AssertionShowsTheTextAndGoesOnAfterRetriesAndIgnore) {
  platform::testing::answer_message_box("line:12", IDRETRY);
  platform::testing::answer_message_box("line:12", IDRETRY);
  platform::testing::answer_message_box("line:12", IDIGNORE);
  QVAssertFail("E", "F", 12);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "E: file:F line:12");
  EXPECT_EQ(boxes[0].caption, "Assert Fail");
  EXPECT_EQ(boxes[0].style & 0xF, (UINT)MB_ABORTRETRYIGNORE);
  EXPECT_EQ(boxes[0].style & 0xF0, (UINT)MB_ICONHAND);
  // The first debugger line is the assertion's own (the box may log its answers after it).
  EXPECT_EQ(platform::testing::debug_output().rfind("QVAssert E: file:F line:12\n", 0), 0u);
}

TEST_F(RetrievalTraceTest, TracesAreBoundedAndDataIsNeverAFormat) {
  QVTrace("%s", "100% sure %n %s");
  EXPECT_EQ(platform::testing::debug_output(), "100% sure %n %s\n");
  platform::testing::clear_debug_output();
  std::string huge(5000, 'x');
  QVTrace("%s", huge.c_str());
  std::string out = platform::testing::debug_output();
  EXPECT_EQ(out.size(), 257u);  // 256 characters and the line feed
  EXPECT_EQ(out.back(), '\n');
  platform::testing::clear_debug_output();
  QVTraceNoNewline("n=%d", 5);
  EXPECT_EQ(platform::testing::debug_output(), "n=5");
  // An assertion text with format characters is shown as it is.
  platform::testing::clear_debug_output();
  platform::testing::answer_message_box("%s", IDIGNORE);
  QVAssertFail("p != %s%s%n", "f.cpp", 3);
  EXPECT_EQ(platform::testing::debug_output().rfind("QVAssert p != %s%s%n: file:f.cpp line:3\n", 0), 0u);
}

TEST_F(RetrievalTraceTest, HexDumpWritesSixteenBytesALine) {
  unsigned char bytes[17];
  for (int i = 0; i < 17; ++i) bytes[i] = (unsigned char)(i == 1 ? 'A' : i == 2 ? 0x80 : i);
  QVHexDump(bytes, 17);
  std::string out = platform::testing::debug_output();
  ASSERT_EQ(out.size(), 2u * 254u);
  std::string first = out.substr(0, 254), second = out.substr(254);
  EXPECT_EQ(first.substr(0, 9), "00 41 80 ");
  EXPECT_EQ(first.substr(53, 3), ".A.");
  EXPECT_EQ(first[253], '\n');
  EXPECT_EQ(second.substr(0, 3), "10 ");
  EXPECT_EQ(second.substr(3, 50), std::string(50, ' '));
  EXPECT_EQ(second[53], '.');
}

TEST_F(RetrievalTraceTest, AbortEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::testing::capture_debug_output(false);
        platform::testing::answer_message_box("X", IDABORT);
        QVAssertFail("X", "y", 1);
      },
      "Aborting");
}

}  // namespace
