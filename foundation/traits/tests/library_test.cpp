// The library's start-up table and the assertion box.
#include <qvtraits/qvtraits.h>

#include <platform/testing.h>
#include <win/module.h>
#include <win/sysinfo.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that starting the library leaves a manager table and a module handle in place, and that
// the assertion box builds its text from message, expression, file and line and returns after
// Abort, Retry and Ignore alike. Answers are registered by a piece of the expected text before the
// call that shows the box; the recorded boxes are compared at the end.
TEST(Library, StartUpKeepsInstanceAndCreatesTheTable) {
  // Linking the library starts it: the table exists and has 100 entries.
  ASSERT_NE(TRAIT::MMANAGER, nullptr);
  EXPECT_EQ(TRAIT::MMANAGER->GETCAPACITY(), 100);
  EXPECT_NE(qvtraits_instance(), nullptr);
  EXPECT_EQ(GetModuleHandle("QVTRAITS"), qvtraits_instance());
  EXPECT_EQ(WEP(0), 1);
  EXPECT_NE(GetProcAddress(qvtraits_instance(), "ASSERTBOX"), nullptr);
}

TEST(Library, AssertBoxShowsMessageAndAlwaysReturns) {
  // Boxes recorded by earlier tests would upset the count below.
  platform::testing::clear_message_boxes();
  platform::testing::answer_message_box("x == 1", IDIGNORE);
  ASSERTBOX("", "x == 1", "store", 42);
  platform::testing::answer_message_box("alone", IDABORT);
  // A non-empty message wins over the second text, and a null file drops the whole file line,
  // number 7 included.
  ASSERTBOX("alone", "other", nullptr, 7);
  platform::testing::answer_message_box("", IDRETRY);
  ASSERTBOX(nullptr, nullptr, nullptr, 0);
  platform::testing::answer_message_box("File", IDABORT);
  ASSERTBOX(nullptr, nullptr, "f.c", 1);
  std::string long_text(1000, 'L');
  platform::testing::answer_message_box("LLL", IDIGNORE);
  ASSERTBOX(long_text.c_str(), nullptr, "f.c", 2);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].text, "x == 1\nFile store, Line 42");
  EXPECT_EQ(boxes[0].caption, " Assertion  (Abort = UAE, Retry = INT 3, Ignore = Continue)");
  EXPECT_EQ(boxes[0].style, 0x1012u);
  EXPECT_EQ(boxes[1].text, "alone");
  EXPECT_EQ(boxes[2].text, "");
  EXPECT_EQ(boxes[3].text, "\nFile f.c, Line 1");
  EXPECT_EQ(boxes[4].text.size(), 255u);  // cut to the 256-byte buffer
}

}  // namespace
