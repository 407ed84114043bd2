// The input rules of the filtered edit and the number reader, and the composed dialog's row
// layout, on plain values: the cases the fuzz targets found are kept here.
#include "composed_layout.h"
#include "dialog_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rules = qvscripthost::rules;
namespace ly = qvscripthost::layout;

TEST(DialogRulesTest, TypedCharactersKeepToClassesLengthAndTheLeadingMinus) {
  struct Case {
    const char* name;
    unsigned char ch;
    const char* text;
    int start, end, max;
    uint16_t classes;
    bool taken;
  } cases[] = {
      {"digit into a number", '5', "12", 2, 2, 8, rules::kDigits, true},
      {"minus into an empty number", '-', "", 0, 0, 8, rules::kDigits, true},
      {"minus over the whole selected text", '-', "12", 0, 2, 8, rules::kDigits, true},
      {"minus after a digit", '-', "1", 1, 1, 8, rules::kDigits, false},
      {"digit in front of a leading minus", '3', "-5", 0, 0, 8, rules::kDigits, false},
      {"letter in front of a leading minus", 'M', "-", 0, 0, 8, rules::kDigits | rules::kLetters, false},
      {"replacing the minus itself", '3', "-5", 0, 1, 8, rules::kDigits, true},
      {"minus is any character where others are taken", 'x', "-5", 0, 0, 8, rules::kAll, true},
      {"full field", 'a', "abc", 3, 3, 3, rules::kAll, false},
      {"full field, selection replaced", 'a', "abc", 1, 2, 3, rules::kAll, true},
      {"backspace in a full field", 8, "abc", 3, 3, 3, rules::kLetters, true},
      {"length 0 takes nothing", 'a', "", 0, 0, 0, rules::kAll, false},
      {"selection given backwards", 'z', "abc", 3, 1, 3, rules::kAll, true},
      {"selection outside the text", 'z', "ab", 9, 9, 3, rules::kAll, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rules::accepts_typed(c.ch, c.text, c.start, c.end, c.max, c.classes), c.taken);
  }
}

TEST(DialogRulesTest, PastedTextIsFilteredAndCut) {
  struct Case {
    const char* name;
    const char* clip;
    const char* text;
    int start, end, max;
    uint16_t classes;
    const char* taken;
    bool refused;
  } cases[] = {
      {"fits", "yz", "x", 1, 1, 20, rules::kAll, "yz", false},
      {"cut at the length", "12345", "1", 1, 1, 4, rules::kDigits, "123", true},
      {"line ends left out", "a\r\nb", "", 0, 0, 20, rules::kAll, "ab", true},
      {"minus only first", "-1-2", "", 0, 0, 8, rules::kDigits, "-12", true},
      {"nothing in front of a leading minus", "12", "-5", 0, 0, 8, rules::kDigits, "", true},
      {"behind a leading minus", "12", "-5", 1, 1, 8, rules::kDigits, "12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool refused = false;
    EXPECT_EQ(rules::filter_paste(c.clip, c.text, c.start, c.end, c.max, c.classes, &refused), c.taken);
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(DialogRulesTest, NumberReader) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"123", 123},     {"  \t-42x", -42}, {"+7", 7},   {"", 0},         {"abc", 0},
               {"- 5", 0},       {"70000", 70000},  {"12 34", 12}, {"-2147483648", -2147483648LL}};
  for (const auto& c : cases) EXPECT_EQ(rules::read_number(c.text), c.value) << c.text;
  // Far too many digits stop growing instead of overflowing.
  int64_t huge = rules::read_number(std::string(400, '9').c_str());
  EXPECT_GT(huge, int64_t(1) << 40);
}

TEST(ComposedLayoutTest, AListWithoutEntriesIsAsHighAsItsPrompt) {
  const ly::Cell cell{10, 6};
  ly::Dialog d(cell);
  ly::ListPlaces p = ly::menu_item(d.cursor, d.row, cell, 0, {});
  d.after_item();
  EXPECT_EQ(p.list.bottom - p.list.top, 0);
  EXPECT_LE(p.prompt.bottom, d.size.cy);
}

TEST(ComposedLayoutTest, AFieldRightOfTheScreenGetsNoNegativeWidth) {
  const ly::Cell cell{10, 16};
  ly::Point cursor{900, 8};
  ly::Size row{0, 24};  // continuing a row that already reaches x 900
  ly::AskPlaces p = ly::ask_item(cursor, row, cell, 200, 10, 30, 1024);
  EXPECT_EQ(p.edit.left, 900 + 200 + 10);
  EXPECT_EQ(p.edit.right, p.edit.left);
}

}  // namespace
