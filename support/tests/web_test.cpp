// The support web-page openers: addresses from support.sup with the "DefApp" stand-in, the
// URL opener of the launcher menu library bound by ordinal, and the mixed-case names the
// launcher binds.
#include "supp_test_fixture.h"

#include <cstdlib>

using suppt::SupportTest;

namespace {
class WebTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    unsetenv("SUPPT_BROWSED");
    unsetenv("SUPPT_BROWSE_RESULT");
  }
  void TearDown() override {
    if (browser_) FreeLibrary(browser_);
    SupportTest::TearDown();
  }
  // Loads the stand-in opener by full path, so the support library's load by name finds it.
  void load_browser() {
    std::string path = platform::testing::test_module_folder() + "/qvsupp/libskyvanemenu.so";
    browser_ = LoadLibrary(path.c_str());
    ASSERT_GT(reinterpret_cast<UINT_PTR>(browser_), 32u);
  }
  std::string browsed() {
    // An unset variable reads as an empty string, which the tests take as nothing opened.
    const char* b = std::getenv("SUPPT_BROWSED");
    return b ? b : "";
  }
  std::string desktop() { return std::to_string(reinterpret_cast<uintptr_t>(GetDesktopWindow())); }
  HINSTANCE browser_ = nullptr;
};

// "ab" and "xy" are there to be too short, and [DefApp] has no OnLineDocURL, so the empty one
// under [News] has nothing to fall back on.
const char kWebSup[] =
    "[Global]\r\nAboutURL=http://about.example/\r\nRegisterURL=http://register.example/\r\n"
    "TechSupportURL=ab\r\n"
    "[DefApp]\r\nIncludeProblemTypes=t\r\nFaqURL=http://faq.example/\r\nTechSupportURL=http://tech.example/\r\n"
    "[Mail]\r\nOnLineDocURL=http://doc.example/mail\r\nFaqURL=xy\r\n"
    "[News]\r\nOnLineDocURL=\r\n";
}  // namespace

TEST_F(WebTest, OpenersReadTheirKeysWithDefAppStandingInForShortValues) {
  write_sup(kWebSup);
  load_browser();
  // Lambdas without captures convert to plain function pointers, which lets openers with different
  // parameters share one table. The last case swaps section and key, finds no address and gives 8.
  struct Case {
    DWORD (*open)();
    const char* url;  // nullptr: code 8, nothing opened
  } cases[] = {
      {[] { return QVSUPPWEBABOUTVELT(); }, "http://about.example/"},
      {[] { return QVSUPPWEBREGISTER(); }, "http://register.example/"},
      {[] { return QVSUPPWEBTECHSUPP(); }, "http://tech.example/"},  // "ab" is too short
      {[] { return QVSUPPWEBONLINEDOC("Mail"); }, "http://doc.example/mail"},
      {[] { return QVSUPPWEBONLINEDOC("News"); }, nullptr},  // empty, and none in DefApp
      {[] { return QVSUPPWEBAPPFAQ("Mail"); }, "http://faq.example/"},  // "xy" is too short
      {[] { return QVSUPPWEBAPPFAQ("Unknown"); }, "http://faq.example/"},
      {[] { return QVSUPPWEBOPENURL("Global", "AboutURL"); }, "http://about.example/"},
      {[] { return QVSUPPWEBOPENURL("AboutURL", "Global"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(none)");
    // Without this, the address of the case before would still be there when a case opens nothing.
    unsetenv("SUPPT_BROWSED");
    if (c.url) {
      EXPECT_EQ(c.open(), 0u);
      // The record is the desktop window's handle in decimal, a bar, the address and a semicolon.
      EXPECT_EQ(browsed(), desktop() + "|" + c.url + ";");
    } else {
      EXPECT_EQ(c.open(), 8u);
      EXPECT_EQ(browsed(), "");
    }
  }
}

TEST_F(WebTest, RefusedHandOverGives13AndMissingSupportFileGives8) {
  load_browser();
  // The library is loaded but support.sup is not written yet, so the 8 comes from the missing
  // file.
  EXPECT_EQ(QVSUPPWEBABOUTVELT(), 8u);
  write_sup(kWebSup);
  setenv("SUPPT_BROWSE_RESULT", "0", 1);
  // The address is still recorded, so 13 means it was handed over and turned down.
  EXPECT_EQ(QVSUPPWEBABOUTVELT(), 13u);
  EXPECT_EQ(browsed(), desktop() + "|http://about.example/;");
}

TEST_F(WebTest, LauncherMenuNamesResolveWithoutRegardToCase) {
  HINSTANCE lib = LoadLibrary("QVSUPP.DLL");
  ASSERT_GT(reinterpret_cast<UINT_PTR>(lib), 32u);
  const char* names[] = {"QVSuppHLBegin", "QVSuppUnRegister", "QVSuppWebAboutVELT", "QVSuppWebRegister", "QVSuppWebTechSupp",
                         "QVSuppWebAppFAQ", "QVSuppWebOnLineDoc"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(lib, name), nullptr);
  }
  // Equal addresses prove that the ordinal leads to the very function this program calls by name.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(QVSUPP_ORD_WEBOPENURL))),
            reinterpret_cast<void*>(&QVSUPPWEBOPENURL));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(QVSUPP_ORD_REGISTER))),
            reinterpret_cast<void*>(&QVSUPPREGISTER));
  // The high-level exports by ordinal.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(QVSUPP_ORD_HLBEGIN))),
            reinterpret_cast<void*>(&QVSUPPHLBEGIN));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(QVSUPP_ORD_HLEND))),
            reinterpret_cast<void*>(&QVSUPPHLEND));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(QVSUPP_ORD_HLSIMPLE))),
            reinterpret_cast<void*>(&QVSUPPHLSIMPLE));
  FreeLibrary(lib);
}

TEST_F(WebTest, MissingLauncherLibraryGives13) {
  write_sup(kWebSup);
  // Hiding the module makes its load fail. It is shown again before the last check, because the
  // setting would otherwise reach later tests.
  platform::testing::hide_module("SKYVANEMENU", true);
  EXPECT_EQ(QVSUPPWEBREGISTER(), 13u);
  platform::testing::hide_module("SKYVANEMENU", false);
  EXPECT_EQ(browsed(), "");
}
