// The picon change message on messages built with Python's email package and with mpack: the
// approval question, the replaced picture and X-Face texts, the refusals that change nothing,
// and the message file removed every time.
#include "picon_fixtures.h"

#include <mailinfo.h>
#include <platform/paths.h>
#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

using namespace picon_test;

namespace {

// Runs CHANGEPICON against real message files and checks what it leaves behind. SetUp logs in a
// user and seeds that user's picons.cfg with a known X-Face text and the attach switch off. Each
// case then builds a picture and a settings text, packs them into work/change.msg and looks at the
// return value, the config values and the files in QVUSER. Outside programs (compface, ppmtobmp,
// Python and mpack) make the input, so they must be installed.
class ChangeTest : public PiconTest {
 protected:
  std::string mailbox_;
  std::string old_xface_, new_xface_;
  // Passed by address to CHANGEPICON; one refusal case passes null in its place.
  WORD user_id_ = 7;
  void SetUp() override {
    ASSERT_TRUE(mailinfo::add_user("ann"));
    ASSERT_TRUE(mailinfo::set_current_user("ann"));
    char box[200] = "";
    ASSERT_EQ(QVMGetUserMailbox("ann", box, sizeof box), 0);
    mailbox_ = box;
    // Must exist before XFaceOf, which writes its input file there.
    std::filesystem::create_directories(Host("work"));
    old_xface_ = XFaceOf(SamplePatterns()[2]);
    new_xface_ = XFaceOf(SamplePatterns()[3]);
    // Both are longer than the old 99-character limit of the values.
    ASSERT_GT(old_xface_.size(), 99u);
    ASSERT_GT(new_xface_.size(), 99u);
    // These two values are the starting state that ExpectNothingChanged compares with, so the two
    // must be changed together.
    WritePrivateProfileString("Picons", "Compressed X-Face Header", old_xface_.c_str(), Cfg().c_str());
    WritePrivateProfileString("Picons", "Attach to Outgoing mail", "NO", Cfg().c_str());
  }
  // The current user outlives the fixture, so it is reset for the tests that follow.
  void TearDown() override { mailinfo::set_current_user(""); }
  std::string Cfg() const { return mailbox_ + "\\picons.cfg"; }
  std::string CfgHost() const { return platform_host(Cfg()); }
  static std::string platform_host(const std::string& dos) { return platform::dos_to_host(dos.c_str()); }
  // Gives the text as the profile will return it, so that it can be compared directly with Value:
  // line ends become blanks and the outer blanks go. If compface prints nothing, find_first_not_of
  // returns npos and substr throws, which fails the test.
  std::string XFaceOf(const Pattern& p) {
    WriteText(Host("work/x.hex"), HexText(p));
    std::string text = Capture("compface " + Host("work/x.hex"));
    for (char& c : text)
      if (c == '\n') c = ' ';
    // The profile keeps a value without its outer blanks.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.substr(text.find_first_not_of(' '));
  }
  std::string Value(const char* key) {
    char buf[4096] = "";
    GetPrivateProfileString("Picons", key, "<none>", buf, sizeof buf, Cfg().c_str());
    return buf;
  }
  // A picture file in work/ made from a PPM of that many colours.
  std::string Picture(const char* name, int colours, const char* tool) {
    // Each call overwrites src.ppm; only the converted picture under its own name lasts, and its
    // host path is returned.
    WriteText(Host("work/src.ppm"), PpmText(48, 48, colours));
    EXPECT_TRUE(Shell(std::string(tool) + " " + Host("work/src.ppm") + " > " + Host(std::string("work/") + name)));
    return Host(std::string("work/") + name);
  }
  // The line before the section checks that the settings are found after ordinary text. An empty
  // xface leaves the key in place without a value.
  std::string SettingsText(const std::string& xface) {
    return "Please keep this message.\n[Picons]\nCompressed X-Face Header=" + xface + "\nAttach to Outgoing mail=YES\n";
  }
  // Writes the message with Python's email package; returns its DOS path.
  std::string Message(const std::string& settings, const std::vector<std::string>& pictures) {
    // CHANGEPICON removes the message file, so every case has to build its own.
    WriteText(Host("work/settings.txt"), settings);
    std::string cmd = "python3 " QV_PICONS_TEST_DIR "/data/make_change_message.py " + Host("work/change.msg") + " " +
                      Host("work/settings.txt");
    for (const std::string& p : pictures) cmd += " " + p;
    EXPECT_TRUE(Shell(cmd));
    return Dos("work\\change.msg");
  }
  std::string Face() const { return Host("QVUSER/face.bmp"); }
  // Checks a refusal from all sides: result 0, message file gone, seeded values intact, no new
  // keys and no picture or facenew.bmp left in QVUSER. The cases share one config, so a change let
  // through by one also fails those after it.
  void ExpectNothingChanged(const std::string& message) {
    EXPECT_EQ(CHANGEPICON(message.c_str(), &user_id_, nullptr, nullptr, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Host("work/change.msg")));
    EXPECT_EQ(Value("Compressed X-Face Header"), old_xface_);
    EXPECT_EQ(Value("Old Compressed X-Face Header"), "<none>");
    EXPECT_EQ(Value("Attach to Outgoing mail"), "NO");
    EXPECT_EQ(Value("User picon"), "<none>");
    EXPECT_FALSE(std::filesystem::exists(Face()));
    EXPECT_FALSE(std::filesystem::exists(Host("QVUSER/facenew.bmp")));
  }
};

TEST_F(ChangeTest, ApprovalAsksAndApprovesOnlyOnYes) {
  platform::testing::clear_message_boxes();
  platform::testing::answer_message_box("Replace your picture", IDNO);
  EXPECT_EQ(CHANGEPICON_APPROVE(0, 0), 0);
  platform::testing::answer_message_box("Replace your picture", IDYES);
  // The arguments differ from the first call, yet only the button decides the result.
  EXPECT_EQ(CHANGEPICON_APPROVE(3, 9), 1);
  std::vector<platform::testing::RecordedBox> boxes = platform::testing::message_boxes();
  // An assertion that stops the test, since the lines below index into the list.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Replace your picture and X-Face with the ones this message carries?");
  // The mask leaves only the button set, so an icon flag in the style does not matter.
  EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
}

TEST_F(ChangeTest, ReplacesPictureAndXFaceKeepingTheOldTextWhole) {
  std::string bmp = Picture("two.bmp", 2, "ppmtobmp -bpp 1");
  std::string message = Message(SettingsText(new_xface_), {bmp});
  EXPECT_EQ(CHANGEPICON(message.c_str(), &user_id_, nullptr, nullptr, 0, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(Host("work/change.msg")));
  // Byte for byte the picture that was sent, not a converted copy.
  EXPECT_EQ(ReadText(Face()), ReadText(bmp));
  EXPECT_FALSE(std::filesystem::exists(Host("QVUSER/facenew.bmp")));
  EXPECT_EQ(Value("Compressed X-Face Header"), new_xface_);
  // The replaced text moves to the second key uncut, although it is longer than 99 characters.
  EXPECT_EQ(Value("Old Compressed X-Face Header"), old_xface_);
  EXPECT_EQ(Value("Attach to Outgoing mail"), "YES");
  // The config holds the DOS path of the same file that Face() names by its host path.
  EXPECT_EQ(Value("User picon"), "C:\\QVUSER\\face.bmp");
}

TEST_F(ChangeTest, MessageMadeWithMpack) {
  std::string bmp = Picture("two.bmp", 2, "ppmtobmp -bpp 1");
  WriteText(Host("work/desc.txt"), SettingsText(new_xface_));
  // Runs inside work/ so that the plain file names resolve. The settings travel as mpack's
  // description text (-d), with the bitmap as the attached file.
  ASSERT_TRUE(Shell("cd " + Host("work") + " && mpack -s picture -d desc.txt -o change.msg two.bmp"));
  EXPECT_EQ(CHANGEPICON(Dos("work\\change.msg").c_str(), &user_id_, nullptr, nullptr, 0, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(Host("work/change.msg")));
  EXPECT_EQ(ReadText(Face()), ReadText(bmp));
  EXPECT_EQ(Value("Compressed X-Face Header"), new_xface_);
}

TEST_F(ChangeTest, RefusalsChangeNothing) {
  // The good picture is paired with bad settings and the good settings with bad pictures, so each
  // of those refusals has a single cause.
  std::string two = Picture("two.bmp", 2, "ppmtobmp -bpp 1");
  // The 200 colours are stored at 8 bits per pixel, so this fails on colours while its 48 by 48
  // size is right.
  std::string many = Picture("many.bmp", 200, "ppmtobmp -bpp 8");
  std::string small = Host("work/small.bmp");
  WriteText(Host("work/s.ppm"), PpmText(32, 32, 2));
  ASSERT_TRUE(Shell("ppmtobmp -bpp 1 " + Host("work/s.ppm") + " > " + small));
  ExpectNothingChanged(Message(SettingsText(new_xface_), {}));                      // one part only
  ExpectNothingChanged(Message(SettingsText(new_xface_), {many}));                  // 256 colours
  ExpectNothingChanged(Message(SettingsText(new_xface_), {small}));                 // 32 by 32
  // Too long for compface's number: it does not expand.
  ExpectNothingChanged(Message(SettingsText(std::string(1200, '~')), {two}));
  ExpectNothingChanged(Message(SettingsText(""), {two}));                           // no X-Face
  ExpectNothingChanged(Message("no section at all\n", {two}));
  WriteText(Host("work/change.msg"), "Subject: plain\r\n\r\nnot multipart\r\n");
  ExpectNothingChanged(Dos("work\\change.msg"));
  WriteText(Host("work/change.msg"), "");
  ExpectNothingChanged(Dos("work\\change.msg"));
  // No such file exists; the call must return 0 rather than fail in another way.
  EXPECT_EQ(CHANGEPICON(Dos("work\\none.msg").c_str(), &user_id_, nullptr, nullptr, 0, 0), 0);
  std::string message = Message(SettingsText(new_xface_), {two});
  // Message and picture are both valid here, so the null user id alone causes the refusal, and the
  // message file must still be removed.
  EXPECT_EQ(CHANGEPICON(message.c_str(), nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("work/change.msg")));
  // Nobody logged in: the user is unknown.
  mailinfo::set_current_user("");
  // The checks still read the right config after the logout, because mailbox_ was stored in SetUp.
  ExpectNothingChanged(Message(SettingsText(new_xface_), {two}));
}

}  // namespace
