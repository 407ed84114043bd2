// The shared ASCII folding: only A-Z and a-z fold, whatever the locale; comparisons order
// folded bytes as unsigned values.
#include <platform/ascii.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace platform::ascii;

TEST(Ascii, FoldsOnlyAsciiLettersWhateverTheLocale) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(lower("MiXeD-09_Z@[`{"), "mixed-09_z@[`{");
  EXPECT_EQ(upper("mixed-09_z@[`{"), "MIXED-09_Z@[`{");
  EXPECT_EQ(lower("\xC4\xD6"), "\xC4\xD6");  // bytes above 0x7F stay as they are
  EXPECT_EQ(lower(static_cast<const char*>(nullptr)), "");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Ascii, ComparisonsTable) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    int order;
  } cases[] = {
      {"Content-Type", "content-type", true, 0}, {"abc", "ABD", false, -1}, {"abd", "ABC", false, 1},
      {"ab", "ABC", false, -1},                  {"", "", true, 0},        {"[", "{", false, -1},
      {"\xE9", "\xC9", false, 1},                {"Z", "a", false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    int r = icompare(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.order) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(istarts_with("Received: from", "RECEIVED:"));
  EXPECT_FALSE(istarts_with("Rec", "RECEIVED:"));
  EXPECT_TRUE(iends_with("libQVSUPP.SO", ".so"));
  EXPECT_FALSE(iends_with("so", ".so"));
}

}  // namespace
