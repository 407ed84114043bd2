// The encryption module through the message-processor host: a text encrypted with a
// passphrase and two armoured blocks of one text decrypted, with a throw-away GnuPG home and
// the passphrase dialog answered by the test.
#include "msgcontent/module_host.h"

#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class QvCrypt : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::use_test_modules();
    std::string templ = (std::filesystem::temp_directory_path() / "qvgpg-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    ASSERT_NE(nullptr, made);
    home_ = made;
    std::ofstream(home_ + "/gpg-agent.conf") << "allow-loopback-pinentry\n";
    setenv("GNUPGHOME", home_.c_str(), 1);
    cfg_ = FindModuleConfigPath();
    ASSERT_FALSE(cfg_.empty());
    WritePrivateProfileString("Message Processor Modules", "QVCRYPT.DLL", "WIN16", cfg_.c_str());
    platform::testing::clear_dialog_handlers();
  }
  void TearDown() override {
    std::system(("gpgconf --homedir '" + home_ + "' --kill gpg-agent >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(home_);
    unsetenv("GNUPGHOME");
  }
  static void answer_passphrase(const std::string& pass) {
    platform::testing::on_dialog("Passphrase", [pass](HWND dialog) {
      SetDlgItemText(dialog, 100, pass.c_str());
      SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
  }
  platform::testing::TempDriveRoot root_;
  std::string home_;
  std::string cfg_;
};

TEST_F(QvCrypt, EncryptsATextAndDecryptsTwoArmouredBlocksOfOneText) {
  ProcessorModuleHost host(nullptr);
  ProcessorModule* m = host.FirstModule();
  ASSERT_NE(nullptr, m) << "qvcrypt did not load";
  EXPECT_STREQ("&Encrypt Text...", m->GetMenuText(1));
  CString first = "first secret line\r\nand more";
  answer_passphrase("pass one");
  ASSERT_TRUE(host.RunTextCommand(m, 1, first, nullptr, nullptr));
  std::string armoured1 = static_cast<const char*>(first);
  EXPECT_EQ(0u, armoured1.find("-----BEGIN PGP MESSAGE-----\r\n"));
  EXPECT_EQ(std::string::npos, armoured1.find("secret"));
  CString second = "second";
  answer_passphrase("pass two");
  ASSERT_TRUE(host.RunTextCommand(m, 1, second, nullptr, nullptr));

  CString text = CString("Hello\r\n\r\n") + first + "\r\nmiddle\r\n" + second + "\r\nbye";
  answer_passphrase("pass one");
  answer_passphrase("pass two");
  ASSERT_TRUE(host.RunTextCommand(m, 2, text, nullptr, nullptr));
  // Each block takes the CR LF before and after it.
  EXPECT_STREQ("Hello\r\nfirst secret line\r\nand more\r\nmiddlesecond\r\nbye", text);
}

TEST_F(QvCrypt, WrongPassphraseShowsTheModuleTextAndCancelChangesNothing) {
  ProcessorModuleHost host(nullptr);
  ProcessorModule* m = host.FirstModule();
  ASSERT_NE(nullptr, m);
  CString text = "data";
  answer_passphrase("right");
  ASSERT_TRUE(host.RunTextCommand(m, 1, text, nullptr, nullptr));
  CString armoured = text;
  platform::testing::clear_message_boxes();
  answer_passphrase("wrong");
  EXPECT_FALSE(host.RunTextCommand(m, 2, text, nullptr, nullptr));
  EXPECT_STREQ(armoured, text);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].text.find("could not be decrypted"));
  platform::testing::answer_dialog("Passphrase", IDCANCEL);
  EXPECT_FALSE(host.RunTextCommand(m, 2, text, nullptr, nullptr));
  EXPECT_EQ(1u, platform::testing::message_boxes().size());
  EXPECT_STREQ(armoured, text);
}

}  // namespace
