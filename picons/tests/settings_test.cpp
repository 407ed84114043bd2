// picons.cfg: defaults, the exact "YES" rule, saving the record and the user's picture as an
// X-Face text only when it is a two-colour face.
#include "picon_fixtures.h"

#include <qvhelpers.h>
#include <win/kernel.h>

#include <cstring>

using namespace picon_test;

namespace {

// Each test names one settings file in two ways: cfg_ is the DOS path handed to the calls under
// test, and Host("mail/picons.cfg") is the same file on the host, used to plant its contents.
class SettingsTest : public PiconTest {
 protected:
  const std::string cfg_ = "C:\\MAIL\\picons.cfg";
  void SetUp() override { std::filesystem::create_directories(Host("mail")); }
  std::string Value(const char* key) {
    char buf[4096] = "";
    GetPrivateProfileString("Picons", key, "<none>", buf, sizeof buf, cfg_.c_str());
    return buf;
  }
};

TEST_F(SettingsTest, DefaultsAndTheExactYesRule) {
  PICONCONFIG config;
  // Filled with junk so that a field the load fails to set shows up in the checks below.
  std::memset(&config, 'x', sizeof config);
  LOADPICONCONFIG(0, cfg_.c_str(), &config);  // no file at all
  EXPECT_STREQ(config.directory, "");
  EXPECT_STREQ(config.userPicon, "");
  EXPECT_EQ(config.flags, PICON_CFG_COLLECTION);
  WriteText(Host("mail/picons.cfg"), "[Other]\nUser picon=C:\\X.BMP\n");
  LOADPICONCONFIG(0, cfg_.c_str(), &config);  // a file without the section
  EXPECT_STREQ(config.userPicon, "");
  EXPECT_EQ(config.flags, PICON_CFG_COLLECTION);

  // A missing key keeps its default, so the collection stays on, while a key that is present
  // counts as on only when its value is exactly YES. In the third row "Yes" does not set attach
  // and "NO" clears the collection, which leaves 0.
  struct Case {
    const char* text;
    uint16_t flags;
  } cases[] = {
      {"Attach to Outgoing mail=yes\n", PICON_CFG_COLLECTION},
      {"Attach to Outgoing mail=YES\n", PICON_CFG_COLLECTION | PICON_CFG_ATTACH},
      {"Attach to Outgoing mail=Yes\nEnable use of collection=NO\n", 0},
      {"Enable use of collection=no\nCheck header first=YES\n", PICON_CFG_HEADER_FIRST},
      // The profile reader drops the blanks around a value.
      {"Enable use of collection= YES \nShow on exact match only=YES\n", PICON_CFG_COLLECTION | PICON_CFG_EXACT},
      {"Show on exact match only=YESS\n", PICON_CFG_COLLECTION},
      {"Enable use of collection=\nCheck header first=YES\nShow on exact match only=YES\n",
       PICON_CFG_HEADER_FIRST | PICON_CFG_EXACT},
  };
  for (const Case& c : cases) {
    // WriteText truncates the file, so no key of an earlier case carries over.
    WriteText(Host("mail/picons.cfg"), std::string("[Picons]\nPicons database directory=C:\\PICONS\n") + c.text);
    LOADPICONCONFIG(0, cfg_.c_str(), &config);
    EXPECT_EQ(config.flags, c.flags) << c.text;
    EXPECT_STREQ(config.directory, "C:\\PICONS");
  }
}

TEST_F(SettingsTest, SavesSwitchesPathsAndTheTwoColourFaceOnly) {
  // A text planted beforehand shows whether saving a picture of many colours touches it.
  WriteText(Host("mail/picons.cfg"), "[Picons]\nCompressed X-Face Header=previous\n");
  // The red value is c * 37 modulo 256, and 37 is odd, so the 200 values of c give 200 different
  // colours.
  WriteText(Host("src.ppm"), PpmText(48, 48, 200));
  ASSERT_TRUE(Shell("pamtogif " + Host("src.ppm") + " > " + Host("many.gif")));
  PICONCONFIG config{};
  std::strcpy(config.directory, "C:\\PICONS");
  std::strcpy(config.userPicon, "C:\\MANY.GIF");
  config.flags = PICON_CFG_ATTACH | PICON_CFG_EXACT;
  SAVEPICONCONFIG(0, cfg_.c_str(), &config);
  EXPECT_EQ(Value("Picons database directory"), "C:\\PICONS");
  EXPECT_EQ(Value("User picon"), "C:\\MANY.GIF");
  EXPECT_EQ(Value("Attach to Outgoing mail"), "YES");
  // The cleared switch has to be written as NO, because a missing key would load as on.
  EXPECT_EQ(Value("Enable use of collection"), "NO");
  EXPECT_EQ(Value("Check header first"), "NO");
  EXPECT_EQ(Value("Show on exact match only"), "YES");
  EXPECT_EQ(Value("Compressed X-Face Header"), "previous");
  PICONCONFIG loaded{};
  LOADPICONCONFIG(0, cfg_.c_str(), &loaded);
  EXPECT_EQ(loaded.flags, config.flags);
  EXPECT_STREQ(loaded.userPicon, config.userPicon);

  // A two-colour 48 by 48 picture: its X-Face text decodes back to the same picture.
  Pattern p = SamplePatterns()[2];
  WriteText(Host("p.pbm"), PbmText(p));
  ASSERT_TRUE(Shell("ppmtobmp -bpp 1 " + Host("p.pbm") + " > " + Host("face.bmp")));
  std::strcpy(config.userPicon, "C:\\FACE.BMP");
  SAVEPICONCONFIG(0, cfg_.c_str(), &config);
  char text[PICON_XFACE_BUFFER];
  uint16_t n = GETCOMPRESSEDFACE(0, cfg_.c_str(), text);
  EXPECT_EQ(n, std::strlen(text));
  EXPECT_GT(n, 10);
  EXPECT_EQ(std::string(text), Value("Compressed X-Face Header"));
  LPFACE face = nullptr;
  ASSERT_EQ(FACEFROMHEADER(text, &face), PICON_OK);
  // FacePattern judges each pixel by its palette colour, so the order of the two palette entries
  // does not matter.
  EXPECT_EQ(FacePattern(face), p);
  FREEFACE(face);

  // A missing picture leaves the text as it was.
  std::strcpy(config.userPicon, "C:\\GONE.BMP");
  SAVEPICONCONFIG(0, cfg_.c_str(), &config);
  // The text from the FACE.BMP save above is still the stored value.
  EXPECT_EQ(Value("Compressed X-Face Header"), text);
}

TEST_F(SettingsTest, CompressedFaceMissing) {
  char text[PICON_XFACE_BUFFER] = "junk";
  EXPECT_EQ(GETCOMPRESSEDFACE(0, cfg_.c_str(), text), 0);
  EXPECT_STREQ(text, "");
  WriteText(Host("mail/picons.cfg"), "[Picons]\nUser picon=x\n");
  // Junk again, so the empty string must come from this call, now with the section present but the
  // face key missing.
  std::strcpy(text, "junk");
  EXPECT_EQ(GETCOMPRESSEDFACE(0, cfg_.c_str(), text), 0);
  EXPECT_STREQ(text, "");
}

}  // namespace
