// QVNUMBOXClass: the numeric edit field takes digits and one leading minus sign only.
#include "qvcore.h"

#include <win/user.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QvNumberBox, TakesDigitsAndOneLeadingMinusOnly) {
  HWND box = CreateWindow(QVNUMBOX_CLASS, "", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  struct Case {
    const char* typed;
    const char* text;
  } cases[] = {
      {"123", "123"}, {"1a2.3", "123"}, {"-12", "-12"}, {"1-2", "12"}, {"--5", "-5"}, {" 7 ", "7"},
  };
  for (const Case& c : cases) {
    SetWindowText(box, "");
    for (const char* p = c.typed; *p; ++p) SendMessage(box, WM_CHAR, static_cast<WPARAM>(*p), 0);
    char text[32] = {0};
    GetWindowText(box, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.typed;
  }
  // Backspace is still an edit key.
  SetWindowText(box, "");
  for (char ch : std::string("45\b")) SendMessage(box, WM_CHAR, static_cast<WPARAM>(ch), 0);
  char text[32] = {0};
  GetWindowText(box, text, sizeof text);
  EXPECT_STREQ(text, "4");
  DestroyWindow(box);
}

}  // namespace
