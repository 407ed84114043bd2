// Message boxes answered by tests or by their default button; metrics and colours.
#include <windows.h>
#include <platform/system_metrics.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

namespace {

// Checks which button a message box reports when nobody is there to click: an answer queued for a
// piece of its text is used first, and without one the style's default button answers. The fixture
// empties the recorded boxes and the captured debug output before a test, because the tests count
// boxes and search that output. The last test stands outside the fixture. It reads metrics and
// colours, then changes the screen size and one colour to see the change come back, and restores
// both because they outlive the test.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::clear_message_boxes();
    platform::testing::capture_debug_output(true);
    platform::testing::clear_debug_output();
  }
  // Also runs when an ASSERT ended the test early, so neither unused answers nor the capture
  // setting reach a later test in the same process.
  void TearDown() override {
    platform::testing::clear_message_boxes();
    platform::testing::capture_debug_output(false);
  }
};

TEST_F(MessageBoxTest, TestAnswersAreUsedOnceInOrder) {
  // Both answers have the same key, so order decides: the first box takes IDNO, the second
  // IDCANCEL, and the third finds none left and falls back to IDYES, the first button.
  platform::testing::answer_message_box("Save changes", IDNO);
  platform::testing::answer_message_box("Save changes", IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "Save changes to MAIL.CFG?", "Config", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "Save changes again?", "Config", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "Save changes once more?", "Config", MB_YESNOCANCEL), IDYES);  // default
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Save changes to MAIL.CFG?");
  EXPECT_EQ(boxes[0].caption, "Config");
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_YESNOCANCEL));
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[2].answer, IDYES);
  EXPECT_NE(platform::testing::debug_output().find("MessageBox [Config] Save changes to MAIL.CFG? -> No"),
            std::string::npos);
}

TEST_F(MessageBoxTest, DefaultButtonAnswersWithoutTestAnswer) {
  struct Case {
    UINT style;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONHAND | MB_TASKMODAL, IDIGNORE},
      {0x7, 0},  // not a button set
  };
  for (const auto& c : cases) EXPECT_EQ(MessageBox(nullptr, "text", "cap", c.style), c.answer) << std::hex << c.style;
  // Eleven cases ran but ten boxes are recorded: the style 0x7 returns 0 and leaves no entry.
  EXPECT_EQ(platform::testing::message_boxes().size(), 10u);
}

TEST_F(MessageBoxTest, BeepIsRecorded) {
  MessageBeep(MB_ICONEXCLAMATION);
  // The style is written in decimal: MB_ICONEXCLAMATION is 0x30, which is 48.
  EXPECT_NE(platform::testing::debug_output().find("MessageBeep(48)"), std::string::npos);
}

TEST(SystemInfo, MetricsAndColoursHaveTheDocumentedValues) {
  struct Case {
    int index;
    int value;
  } cases[] = {{SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXBORDER, 1},   {SM_CYBORDER, 1},
               {SM_CYCAPTION, 20},  {SM_CXFRAME, 4},    {SM_CYFRAME, 4},    {SM_CXVSCROLL, 17},
               {SM_CYHSCROLL, 17},  {SM_CXICON, 32},    {SM_CYICON, 32},    {SM_CXCURSOR, 32},
               {SM_CYMENU, 18},     {SM_CXDOUBLECLK, 4}, {SM_CYDOUBLECLK, 4}, {9999, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xC0C0C0u);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0u);
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), 0x808080u);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(-1), 0u);
  platform::set_screen_size(800, 600);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  // The full-screen client height is the screen height less the caption: 600 - 20 = 580.
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 580);
  platform::set_screen_size(1024, 768);
  int idx = COLOR_WINDOW;
  COLORREF c = RGB(1, 2, 3);
  SetSysColors(1, &idx, &c);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(1, 2, 3));
  // Puts back the white that was checked above, since the colour table is shared by the whole
  // process.
  c = RGB(255, 255, 255);
  SetSysColors(1, &idx, &c);
  EXPECT_EQ(GetKeyboardType(0), 4);
  EXPECT_EQ(GetKeyboardType(2), 12);
}

}  // namespace
