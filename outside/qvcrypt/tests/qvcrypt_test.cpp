// The encryption module through the message-processor host: a text encrypted with a
// passphrase and two armoured blocks of one text decrypted, with a throw-away GnuPG home and
// the passphrase dialog answered by the test; its two file options through the Attachment
// Description dialog, and saving and opening the ZIP and NZE files it makes.
#include "msgcontent/module_host.h"

#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <qvcommon.h>
#include <qvhelpers.h>
#include <win/commdlg.h>
#include <win/shellapi.h>

#include <memory>

#include "msgcontent_fixture.h"
#include "pane_fixture.h"
#include "msgcontent/attach_desc_dlg.h"
#include "msgcontent/attach_list.h"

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
    msgcontent::set_up_processor_module_host(false);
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

namespace {

class QvCryptFiles : public QvCrypt, public mctest::PaneHolder {
 protected:
  void SetUp() override {
    QvCrypt::SetUp();
    msgcontent::set_up_processor_module_host(false);
    ASSERT_TRUE(open(0));
    std::filesystem::create_directories(root_.host("c/work"));
    std::filesystem::create_directories(root_.host("c/out"));
    std::ofstream(root_.host("c/work/notes.txt"), std::ios::binary) << "secret notes\r\n";
    std::ofstream(root_.host("c/work/other.txt"), std::ios::binary) << "other text\r\n";
    platform::testing::clear_message_boxes();
    platform::testing::set_desktop_opener("-");
  }
  void TearDown() override {
    platform::testing::set_desktop_opener("");
    qvcommon::testing::set_directory_hook(nullptr);
    close();
    QvCrypt::TearDown();
  }
  // Attaches the file with the option button clicked in the description dialog.
  BOOL attach_with_option(const char* dos_path, int button) {
    flags_->SETEDITVIEWFLAG(0, 0x2);
    platform::testing::on_dialog_template("#107", [button](HWND d) {
      if (button) platform::testing::ui_click_control(d, button);
      platform::testing::ui_click_control(d, IDOK);
    });
    return CAttachList::AttachFileWithDialog(dos_path, pane_.get());
  }
  // The bytes of an enhanced file made by the module from a file of the work folder.
  std::string enhanced(const char* name, DWORD option) {
    ProcessorModule* m = GetProcessorModuleHost()->FirstModule();
    LPSTR made = nullptr;
    std::string path = std::string("C:\\WORK\\") + name;
    EXPECT_EQ(1, m->m_processFile(1, path.c_str(), &made, nullptr, nullptr, nullptr, nullptr, option));
    std::string bytes = made ? mctest::read_host(platform::dos_to_host(made)) : "";
    if (made) m->m_freeResult(made);
    return bytes;
  }
  CAttachItem* add_part(const char* name, const std::string& bytes) {
    return add(name, "APPLICATION", "octet-stream", bytes);
  }
};

TEST_F(QvCryptFiles, DescriptionDialogShowsBothOptionsInAShrunkLayoutAndZips) {
  std::string zip_text, nze_text;
  bool third_hidden = false;
  int group_bottom = 0, next_top = 0, dialog_height = 0, full_height = 0;
  platform::testing::on_dialog_template("#107", [&](HWND d) {
    char buf[64] = "";
    GetDlgItemText(d, 1098, buf, sizeof buf);
    zip_text = buf;
    GetDlgItemText(d, 1099, buf, sizeof buf);
    nze_text = buf;
    third_hidden = !IsWindowVisible(GetDlgItem(d, 1100));
    RECT g, n, w, ok;
    GetWindowRect(GetDlgItem(d, 1023), &g);
    GetWindowRect(GetDlgItem(d, 1100), &n);
    GetWindowRect(d, &w);
    GetWindowRect(GetDlgItem(d, IDOK), &ok);
    group_bottom = g.bottom;
    next_top = n.top;
    dialog_height = w.bottom - w.top;
    // The OK button still sits inside the shortened dialog, below the group.
    EXPECT_GT(ok.top, g.bottom);
    EXPECT_LT(ok.bottom, w.bottom);
    RECT full{0, 0, 250, 204};
    MapDialogRect(d, &full);
    full_height = full.bottom;
    std::filesystem::create_directories(QV_QVCRYPT_SHOT_DIR);
    platform::testing::save_window_png(d, std::string(QV_QVCRYPT_SHOT_DIR) + "/attachment_description.png");
    platform::testing::ui_click_control(d, 1098);
    platform::testing::ui_click_control(d, IDOK);
  });
  flags_->SETEDITVIEWFLAG(0, 0x2);
  ASSERT_TRUE(CAttachList::AttachFileWithDialog("C:\\WORK\\notes.txt", pane_.get()));
  EXPECT_EQ("&Compress (ZIP)", zip_text);
  EXPECT_EQ("&Encrypt (NZE)", nze_text);
  EXPECT_TRUE(third_hidden);
  EXPECT_EQ(next_top, group_bottom);
  EXPECT_LT(dialog_height, full_height);
  CAttachItem* node = pane_->GetRow(0);
  EXPECT_STREQ("notes.txt ( Compress (ZIP) )", node->GetDescription());
  EXPECT_STREQ("APPLICATION/zip", node->GetContentTypeText());
  EXPECT_EQ(1u, node->GetOptionFlags());
  EXPECT_STREQ("Compress (ZIP)", node->GetOptionText());
  ASSERT_EQ(1u, envelope_.temp_files.size());
  EXPECT_STREQ(envelope_.temp_files[0].c_str(), node->GetPath());
  std::string host = platform::dos_to_host(node->GetPath());
  std::string listing = mctest::output_of("unzip -l '" + host + "'");
  EXPECT_NE(std::string::npos, listing.find("notes.txt")) << listing;
  EXPECT_EQ("secret notes\r\n", mctest::output_of("unzip -p '" + host + "' notes.txt"));
}

TEST_F(QvCryptFiles, EncryptedFileOptionAndAModuleErrorKeepsTheFilePlain) {
  answer_passphrase("file pass");
  ASSERT_TRUE(attach_with_option("C:\\WORK\\notes.txt", 1099));
  CAttachItem* node = pane_->GetRow(0);
  EXPECT_STREQ("APPLICATION/octet-stream", node->GetContentTypeText());
  EXPECT_EQ("NZE", std::string(GetNameExtension(node->GetPath())));
  std::string sealed = mctest::read_host(platform::dos_to_host(node->GetPath()));
  EXPECT_EQ(std::string::npos, sealed.find("secret"));
  // GnuPG cannot work in a home that is a file: the module's error, the attachment plain.
  std::string broken = home_ + "/not-a-home";
  std::ofstream(broken) << "x";
  setenv("GNUPGHOME", broken.c_str(), 1);
  platform::testing::clear_message_boxes();
  answer_passphrase("file pass");
  ASSERT_TRUE(attach_with_option("C:\\WORK\\other.txt", 1099));
  setenv("GNUPGHOME", home_.c_str(), 1);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Error", boxes[0].caption);
  EXPECT_NE(std::string::npos, boxes[0].text.find("could not be encrypted"));
  CAttachItem* plain = pane_->GetRow(1);
  EXPECT_STREQ("other.txt", plain->GetDescription());
  EXPECT_STREQ("C:\\WORK\\other.txt", plain->GetPath());
  EXPECT_EQ(0u, plain->GetOptionFlags());
}

TEST_F(QvCryptFiles, SavingTwoEnhancedAttachmentsAsksOnceAndExtractsInnerNames) {
  std::string zip = enhanced("notes.txt", 1);
  answer_passphrase("pw");
  std::string nze = enhanced("other.txt", 2);
  ASSERT_FALSE(zip.empty());
  ASSERT_FALSE(nze.empty());
  flags_->SETEDITVIEWFLAG(0, 0x1);
  add_part("packed.zip", zip);
  add_part("sealed.nze", nze);
  qvcommon::testing::set_directory_hook([](const qvcommon::testing::DirectoryRequest&) {
    return std::optional<std::string>("C:\\OUT");
  });
  platform::testing::answer_message_box("Extract Encrypted", IDYES);
  answer_passphrase("pw");
  SendMessage(pane_->m_hWnd, LB_SETSEL, TRUE, -1);
  CAttachList::SaveSelected(pane_.get());
  int questions = 0;
  for (const auto& b : platform::testing::message_boxes())
    if (b.text == "Extract Encrypted / Compressed Content ?") {
      ++questions;
      EXPECT_EQ("Saving Enhanced Attachment", b.caption);
    }
  EXPECT_EQ(1, questions);
  EXPECT_EQ("secret notes\r\n", mctest::read_host(root_.host("c/out/notes.txt")));
  EXPECT_EQ("other text\r\n", mctest::read_host(root_.host("c/out/other.txt")));

  // Answered No: the first is saved as it is through the save dialog, and the question is
  // not asked again: the second goes into the directory under its own name.
  platform::testing::clear_message_boxes();
  platform::testing::answer_message_box("Extract Encrypted", IDNO);
  platform::testing::on_dialog("Save As", [](HWND d) {
    SetDlgItemText(d, edt1, "C:\\OUT\\KEEP1.ZIP");
    platform::testing::ui_click_control(d, IDOK);
  });
  CAttachList::SaveSelected(pane_.get());
  EXPECT_EQ(zip, mctest::read_host(root_.host("c/out/KEEP1.ZIP")));
  EXPECT_EQ(nze, mctest::read_host(root_.host("c/out/sealed.nze")));
  EXPECT_EQ(1u, platform::testing::message_boxes().size());
}

TEST_F(QvCryptFiles, OpeningAZipLaunchesItsExtractedContent) {
  std::string zip = enhanced("notes.txt", 1);
  flags_->SETEDITVIEWFLAG(0, 0x1);
  add_part("packed.zip", zip);
  CAttachList::OpenItem(0, pane_.get());
  ASSERT_EQ(1u, envelope_.temp_files.size());
  std::string opened = envelope_.temp_files[0];
  EXPECT_EQ("txt", std::string(GetNameExtension(opened.c_str())));
  EXPECT_EQ("secret notes\r\n", mctest::read_host(platform::dos_to_host(opened.c_str())));
}

}  // namespace
