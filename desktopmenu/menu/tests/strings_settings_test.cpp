// Strings, INI objects, histories, the settings' display modes and the existence detection.
#include "skv_test_support.h"

#include <platform/clock.h>

namespace {

using skvtest::SkvTest;
using skvtest::set_default_browser;
using skvtest::write_file;

// A module with a 255-character string, for the string-table doubling.
const std::string kLong(255, 'x');
const platform::StringEntry kTestStrings[] = {{7, kLong.c_str()}, {8, "short"}};
const platform::ModuleInfo kStringModule = {"SKVSTRINGS", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                            kTestStrings, QV_ARRAY_LEN(kTestStrings)};
platform::ModuleRegistrar g_strings(&kStringModule);

TEST_F(SkvTest, CStrToIntReadsLikeTheRunTime) {
  struct Case {
    const char* text;
    int def, expected;
  } cases[] = {{" 12abc", 5, 12}, {"abc", 5, 0}, {"", 5, 5}, {"\t-7", 0, -7}, {"+3x", 0, 3}};
  for (const Case& c : cases) EXPECT_EQ(CStr(c.text).ToInt(c.def), c.expected) << c.text;
  EXPECT_STREQ(CStr::FromInt(-42).Text(), "-42");
  CStr s("a,b");
  s.TruncateAt(',');
  EXPECT_STREQ(s.Text(), "a");
  EXPECT_STREQ(CStr::Concat("ab", "cd").Text(), "abcd");
}

TEST_F(SkvTest, LoadResStringDoublesForA255CharacterEntry) {
  CStr s(7, g_strings.instance());
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.str(), kLong);
  EXPECT_STREQ(CStr(8, g_strings.instance()).Text(), "short");
  EXPECT_STREQ(CStr(99, g_strings.instance()).Text(), "");
}

TEST_F(SkvTest, KeyNamesCopyKeysAndSectionNames) {
  write_file("C:\\T\\A.INI", "[Empty]\r\n[Src]\r\na=1\r\nb=2\r\nc=3\r\n[Dst]\r\na=keep\r\nb=\r\n");
  CIniSection empty(CStr("C:\\T\\A.INI"), CStr("Empty"), nullptr);
  EXPECT_TRUE(SplitNameList(empty.ReadKeyNames(1024)).empty());
  CIniSection src(CStr("C:\\T\\A.INI"), CStr("Src"), nullptr), dst(CStr("C:\\T\\A.INI"), CStr("Dst"), nullptr);
  EXPECT_EQ(SplitNameList(src.ReadKeyNames(1024)), (std::vector<std::string>{"a", "b", "c"}));
  CIniSection::CopyKeysFrom(dst, FALSE, src);
  EXPECT_STREQ(dst.Key("a").ReadString().Text(), "keep");  // had a value
  EXPECT_STREQ(dst.Key("b").ReadString().Text(), "2");     // empty counts as missing
  EXPECT_STREQ(dst.Key("c").ReadString().Text(), "3");
  CIniSection::CopyKeysFrom(dst, TRUE, src);
  EXPECT_STREQ(dst.Key("a").ReadString().Text(), "1");

  write_file("C:\\T\\TN.CFG", "[_Alias_ Host1]\r\nx=1\r\n[Settings]\r\n[_alias_:X1]\r\n[_Alias_ab]\r\n[open bracket\r\n");
  CStr names = ReadSectionNames("C:\\T\\TN.CFG");
  EXPECT_EQ(SplitNameList(names),
            (std::vector<std::string>{"_Alias_ Host1", "Settings", "_alias_:X1", "_Alias_ab", "open bracket"}));
  EXPECT_EQ(SessionNames(names), (std::vector<std::string>{"Host1", "X1"}));
  EXPECT_TRUE(SplitNameList(ReadSectionNames("C:\\T\\MISSING.CFG")).empty());
}

TEST_F(SkvTest, HistoryNumbersMoveUpOnEveryAddition) {
  std::string cfg = skvtest::skvane_cfg();
  CHistorySection h("FTP History", SkvInstance());
  HistoryAdd("A", h);
  EXPECT_EQ(h.Key("FirstItem").ReadInt(-1), 1);
  EXPECT_STREQ(h.Key("1").ReadString().Text(), "A");
  EXPECT_EQ(h.Key("NextItem").ReadInt(-1), 2);
  HistoryAdd("B", h);
  EXPECT_EQ(h.Key("FirstItem").ReadInt(-1), 2);
  EXPECT_STREQ(h.Key("2").ReadString().Text(), "A");
  EXPECT_STREQ(h.Key("3").ReadString().Text(), "B");
  EXPECT_EQ(h.Key("NextItem").ReadInt(-1), 4);
  EXPECT_STREQ(h.Key("1").ReadString().Text(), "");
  HistoryAdd("A", h);  // moves to the newest place
  EXPECT_EQ(HistoryTexts("FTP History"), (std::vector<std::string>{"A", "B"}));
  HistoryAdd("a", h);  // case matters
  EXPECT_EQ(HistoryTexts("FTP History"), (std::vector<std::string>{"a", "A", "B"}));
  EXPECT_EQ(h.Key("MaxItems").ReadInt(0), 30);
  h.Key("MaxItems").WriteInt(2);
  HistoryAdd("C", h);
  EXPECT_EQ(HistoryTexts("FTP History"), (std::vector<std::string>{"C", "a"}));
  h.Key("MaxItems").WriteInt(10);
  HistoryTexts("FTP History");
  EXPECT_EQ(h.Key("MaxItems").ReadInt(0), 30);
  h.Key("MaxItems").WriteInt(11);
  HistoryTexts("FTP History");
  EXPECT_EQ(h.Key("MaxItems").ReadInt(0), 11);
  h.Key("NextItem").WriteInt(0);
  EXPECT_TRUE(HistoryTexts("FTP History").empty());
  HistoryAdd("D", h);
  EXPECT_EQ(h.Key("FirstItem").ReadInt(-1), 1);
  EXPECT_EQ(HistoryTexts("FTP History"), (std::vector<std::string>{"D"}));
}

// Program modules standing for installed programs: ExtractIcon finds their icon.
std::vector<uint8_t> tiny_icon() {
  std::vector<uint8_t> v(40 + 8 + 64 + 64, 0);
  v[0] = 40;
  v[4] = 16;
  v[8] = 32;
  v[12] = 1;
  v[14] = 1;
  return v;
}
const std::vector<uint8_t> kIconImage = tiny_icon();
const std::vector<uint8_t> kIconGroup = [] {
  std::vector<uint8_t> g = {0, 0, 1, 0, 1, 0, 16, 16, 2, 0, 1, 0, 1, 0};
  uint32_t n = static_cast<uint32_t>(kIconImage.size());
  for (int i = 0; i < 4; ++i) g.push_back(static_cast<uint8_t>(n >> (8 * i)));
  g.push_back(1);
  g.push_back(0);
  return g;
}();
const platform::ResourceEntry kIconRes[] = {
    {RT_ICON, MAKEINTRESOURCE(1), kIconImage.data(), kIconImage.size()},
    {RT_GROUP_ICON, MAKEINTRESOURCE(1), kIconGroup.data(), kIconGroup.size()},
};
const platform::ModuleInfo kMailModule = {"MAIL", nullptr, nullptr, nullptr, nullptr, 0, kIconRes, 2, nullptr, 0};
const platform::ModuleInfo kFtpModule = {"QVFTP", nullptr, nullptr, nullptr, nullptr, 0, kIconRes, 2, nullptr, 0};
platform::ModuleRegistrar g_mail(&kMailModule);
platform::ModuleRegistrar g_ftp(&kFtpModule);

TEST_F(SkvTest, DisplayModesDecideTheItems) {
  // No mode at all: the setup defaults are copied, then read.
  write_file(ConfigFilePath("skyvanemenun.DLL", "CvpSetup", "CvpSetup.CFG"),
             "[Default Skyvane Preferences]\r\nDisplay Mode=detect\r\nApple Style=1\r\n");
  {
    CLauncherSettings s;
    EXPECT_EQ(s.GetDisplayMode(), 2);
    EXPECT_EQ(prefs("Apple Style"), "1");
    EXPECT_TRUE(s.IsItemDisplayed(85));     // MAIL.EXE found
    EXPECT_TRUE(s.IsItemDisplayed(25));
    EXPECT_TRUE(s.IsItemDisplayed(1052));   // QVFTP.EXE found
    EXPECT_FALSE(s.IsItemDisplayed(86));    // no LARCHNEWS
    EXPECT_FALSE(s.IsItemDisplayed(49));    // no terminal: the group stays hidden
    EXPECT_TRUE(s.IsItemDisplayed(66));     // the shoot group has MAIL.EXE rows
    EXPECT_FALSE(s.IsItemDisplayed(44));
    EXPECT_TRUE(AtomExists(kValidCacheAtom));
    EXPECT_FALSE(AtomExists(kDetectingAtom));
  }
  char v[8] = "";
  GetPrivateProfileString("Application Existance Cache", "MAIL.EXE", "", v, sizeof v, skvtest::skvane_cfg().c_str());
  EXPECT_STREQ(v, "1");

  set_mode("bogus");
  {
    CLauncherSettings s;
    EXPECT_EQ(s.GetDisplayMode(), 1);
    EXPECT_EQ(prefs("Display Mode"), "All");
    EXPECT_TRUE(s.IsItemDisplayed(86));
  }
  set_mode("Manual");
  {
    CLauncherSettings s;
    EXPECT_EQ(s.GetDisplayMode(), 3);
    EXPECT_TRUE(s.IsItemDisplayed(1051));
  }
  char has[8] = "";
  GetPrivateProfileString("Items Display Mask", "__HASVALUE__", "", has, sizeof has, skvtest::skvane_cfg().c_str());
  EXPECT_STREQ(has, "1");
  WritePrivateProfileString("Items Display Mask", "Corvell Pro", "0", skvtest::skvane_cfg().c_str());
  WritePrivateProfileString("Items Display Mask", "Configure...", "0", skvtest::skvane_cfg().c_str());
  {
    CLauncherSettings s;
    EXPECT_FALSE(s.IsItemDisplayed(85));
    EXPECT_TRUE(s.IsItemDisplayed(86));
    EXPECT_TRUE(s.IsItemDisplayed(1051));  // always in Manual
  }
  set_mode("None");
  {
    CLauncherSettings s;
    EXPECT_EQ(s.GetDisplayMode(), 0);
    EXPECT_TRUE(s.IsItemDisplayed(66));
    EXPECT_TRUE(s.IsItemDisplayed(67));
    EXPECT_FALSE(s.IsItemDisplayed(69));  // no Driftglass, no default browser
    EXPECT_FALSE(s.IsItemDisplayed(85));
  }
  set_default_browser(true);
  {
    CLauncherSettings s;
    EXPECT_TRUE(s.IsItemDisplayed(69));  // the default browser counts as the suite browser
    EXPECT_FALSE(s.SuiteBrowserInstalled());
  }
}

TEST_F(SkvTest, DetectionRunsOncePerSessionAndShowsItsDialog) {
  set_mode("Detect");
  WritePrivateProfileString("Preferences", "Show Existance Detection Progress", "1", skvtest::skvane_cfg().c_str());
  WritePrivateProfileString("Preferences", "Disable Existance Caching", "1", skvtest::skvane_cfg().c_str());
  platform::testing::set_auto_cancel_dialogs(false);
  {
    CLauncherSettings s;
    EXPECT_TRUE(s.IsItemDisplayed(85));
  }
  auto shown = platform::testing::shown_dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().template_name, "#206");
  EXPECT_EQ(shown.back().result, 1);
  EXPECT_FALSE(AtomExists(kValidCacheAtom));  // caching disabled: no valid-cache atom
  WritePrivateProfileString("Preferences", "Disable Existance Caching", "0", skvtest::skvane_cfg().c_str());
  WritePrivateProfileString("Preferences", "Show Existance Detection Progress", "0", skvtest::skvane_cfg().c_str());
  { CLauncherSettings s; }
  EXPECT_TRUE(AtomExists(kValidCacheAtom));
  platform::testing::clear_shown_dialogs();
  WritePrivateProfileString("Preferences", "Show Existance Detection Progress", "1", skvtest::skvane_cfg().c_str());
  { CLauncherSettings s; }  // the cache is valid for this session: no dialog
  EXPECT_TRUE(platform::testing::shown_dialogs().empty());
}

// Another task left the detecting atom behind: the wait gives up after 30 seconds of the
// (manual) clock, beeps and clears it, pumping all the while.
int g_detect_done = 0;
int detector(HINSTANCE, HINSTANCE, LPSTR, int) {
  RunDetection(nullptr);
  g_detect_done = 1;
  return 0;
}

TEST_F(SkvTest, DetectionWaitForAnotherTaskEndsAfterThirtySeconds) {
  AtomAdd(kDetectingAtom);
  g_detect_done = 0;
  platform::testing::set_manual_clock(true);
  platform::testing::register_program("SKVDETECT", detector);
  ASSERT_GT(WinExec("SKVDETECT", SW_SHOW), 32u);
  platform::testing::run_until_idle();
  EXPECT_EQ(g_detect_done, 0);
  platform::testing::advance_clock(20000);
  EXPECT_EQ(g_detect_done, 0);
  EXPECT_TRUE(AtomExists(kDetectingAtom));
  platform::testing::advance_clock(10500);
  platform::testing::run_until_idle();
  EXPECT_EQ(g_detect_done, 1);
  EXPECT_FALSE(AtomExists(kDetectingAtom));
  platform::testing::unregister_program("SKVDETECT");
  platform::testing::set_manual_clock(false);
}

}  // namespace
