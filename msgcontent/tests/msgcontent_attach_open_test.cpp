// Opening and saving attachments: the question before programs and scripts, a registered
// association, Open With, 8.3 names in the private temporary folder, the attached-message
// view, external bodies, single and multiple saves (an existing name, names that try to leave
// the chosen directory) and the uudecoded copy.
#include <platform/ui_testing.h>
#include <qvcommon.h>
#include <win/commdlg.h>
#include <win/shellapi.h>

#include <sys/stat.h>

#include <memory>

#include "pane_fixture.h"
#include "msgcontent/attach_list.h"
#include "msgcontent/hand_over.h"
#include "msgcontent/module_host.h"
#include "msgcontent_fixture.h"

using namespace mctest;
namespace pt = platform::testing;

namespace {

int quiet_main(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

class AttachOpen : public Fixture, public PaneHolder {
 protected:
  void SetUp() override {
    std::string cfg = FindModuleConfigPath();
    WritePrivateProfileString("Message Processor Modules", "NOMODULE.DLL", "OFF", cfg.c_str());
    msgcontent::set_up_processor_module_host(false);
    ASSERT_TRUE(open(0x1));
    pt::set_desktop_opener("-");
    pt::register_program("VIEWER", quiet_main);
    std::filesystem::create_directories(root_.host("c/out"));
  }
  void TearDown() override {
    pt::unregister_program("VIEWER");
    pt::set_desktop_opener("");
    qvcommon::testing::set_directory_hook(nullptr);
    close();
    msgcontent::set_up_processor_module_host(false);
  }
  static void answer_file_dialog(const std::string& caption, const std::string& dos_name) {
    pt::on_dialog(caption, [dos_name](HWND d) {
      SetDlgItemText(d, edt1, dos_name.c_str());
      pt::ui_click_control(d, IDOK);
    });
  }
  std::string out(const std::string& name) { return root_.host("c/out/" + name); }
};

TEST_F(AttachOpen, ProgramsAndScriptsAreAskedAboutFirst) {
  for (const char* name : {"setup.exe", "run.sh", "tool.BAT", "app.desktop"}) {
    SCOPED_TRACE(name);
    std::string dos_name = std::string("C:\\OUT\\") + name;
    write_host(out(name), "#!/bin/sh\n");
    pt::clear_message_boxes();
    size_t before = pt::executed_commands().size();
    pt::answer_message_box("Run attached application", IDNO);
    CAttachList::LaunchFile(frame_.m_hWnd, dos_name.c_str(), pane_.get());
    auto boxes = pt::message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Run attached application", boxes[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), boxes[0].style & (MB_TYPEMASK | MB_ICONMASK));
    EXPECT_EQ(before, pt::executed_commands().size());
  }
  // A script known only by its MIME type is asked about too.
  add("runme", "APPLICATION", "x-shellscript", "#!/bin/sh\necho hi\n");
  pt::clear_message_boxes();
  size_t before = pt::executed_commands().size();
  pt::answer_message_box("Run attached application", IDNO);
  CAttachList::OpenItem(0, pane_.get());
  ASSERT_EQ(1u, pt::message_boxes().size());
  EXPECT_EQ("Run attached application", pt::message_boxes()[0].text);
  EXPECT_EQ(before, pt::executed_commands().size());
  // A document is opened without a question.
  write_host(out("a.txt"), "x");
  pt::clear_message_boxes();
  CAttachList::LaunchFile(frame_.m_hWnd, "C:\\OUT\\A.TXT", pane_.get());
  for (const auto& b : pt::message_boxes()) EXPECT_NE("Run attached application", b.text);
}

TEST_F(AttachOpen, RegisteredAssociationOrOpenWithStartsAProgramWithTheFile) {
  write_host(out("report.qvr"), "report");
  ASSERT_EQ(ERROR_SUCCESS, RegSetValue(HKEY_CLASSES_ROOT, ".qvr", REG_SZ, "qvreport", 0));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValue(HKEY_CLASSES_ROOT, "qvreport\\shell\\open\\command", REG_SZ, "C:\\TOOLS\\VIEWER.EXE /v %1", 0));
  CAttachList::LaunchFile(frame_.m_hWnd, "C:\\OUT\\REPORT.QVR", pane_.get());
  ASSERT_FALSE(pt::executed_commands().empty());
  EXPECT_NE(std::string::npos, pt::executed_commands().back().find("VIEWER.EXE /v"));
  EXPECT_NE(std::string::npos, pt::executed_commands().back().find("REPORT.QVR"));
  // No program for the kind: Open With, and the chosen program gets the file as one argument.
  write_host(out("odd name.zzq"), "?");
  answer_file_dialog("Open Attachment With", "C:\\TOOLS\\VIEWER.EXE");
  CAttachList::LaunchFile(frame_.m_hWnd, "C:\\OUT\\odd name.zzq", pane_.get());
  EXPECT_EQ("\"C:\\TOOLS\\VIEWER.EXE\" \"C:\\OUT\\odd name.zzq\"", pt::executed_commands().back());
  size_t before = pt::executed_commands().size();
  CAttachList::LaunchFile(frame_.m_hWnd, "C:\\OUT\\odd name.zzq", pane_.get());  // Cancel
  EXPECT_EQ(before, pt::executed_commands().size());
  pt::clear_message_boxes();
  CAttachList::LaunchFile(frame_.m_hWnd, "C:\\OUT\\NONE.TXT", pane_.get());
  ASSERT_EQ(1u, pt::message_boxes().size());
  EXPECT_EQ("The specified file was not found.", pt::message_boxes()[0].text);
}

TEST_F(AttachOpen, DecodedPartGoesToAPrivateShortNamedFileThenAFreshOne) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetValue(HKEY_CLASSES_ROOT, ".tex", REG_SZ, "qvtex", 0));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValue(HKEY_CLASSES_ROOT, "qvtex\\shell\\open\\command", REG_SZ, "C:\\TOOLS\\VIEWER.EXE %1", 0));
  add("longfilename.text", "TEXT", "plain", "hello there");
  select_only({0});
  CAttachList::OpenSelected(pane_.get());
  ASSERT_EQ(1u, envelope_.temp_files.size());
  std::string first = envelope_.temp_files[0];
  EXPECT_NE(std::string::npos, first.find("longfil~.tex")) << first;
  std::string host = platform::dos_to_host(first.c_str());
  EXPECT_EQ("hello there", read_host(host));
  struct stat st {};
  ASSERT_EQ(0, stat(host.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  CAttachList::OpenItem(0, pane_.get());
  ASSERT_EQ(2u, envelope_.temp_files.size());
  EXPECT_NE(first, envelope_.temp_files[1]);
  EXPECT_EQ("tex", std::string(GetNameExtension(envelope_.temp_files[1].c_str())).substr(0, 3));
  EXPECT_EQ("hello there", read_host(platform::dos_to_host(envelope_.temp_files[1].c_str())));
}

TEST_F(AttachOpen, AttachedMessageOpensInItsViewAndExternalBodyShowsItsPointer) {
  add("fwd.eml", "MESSAGE", "rfc822", "Subject: inner\r\n\r\nbody\r\n");
  CAttachList::OpenItem(0, pane_.get());
  EXPECT_EQ(1, envelope_.views);
  EXPECT_EQ("Subject: inner\r\n\r\nbody\r\n", read_host(platform::dos_to_host(envelope_.viewed.c_str())));
  ASSERT_EQ(1u, envelope_.temp_files.size());

  LoadLibrary((pt::test_module_folder() + "/urlkit/libqvurlkit.so").c_str());
  CAttachItem* ext = add("", "MESSAGE", "external-body", "This attachment is a pointer");
  ext->SetExternalBodyUrl("FTP://site/dir/name");
  pt::answer_message_box("pointer", IDCANCEL);
  CAttachList::OpenItem(1, pane_.get());
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/temp/openurl.txt")));
  pt::answer_message_box("pointer", IDOK);
  CAttachList::OpenItem(1, pane_.get());
  EXPECT_EQ("FTP://site/dir/name", read_host(root_.host("c/temp/OPENURL.TXT")));
  // Saving it shows the pointer too, never a dialog.
  pt::clear_shown_dialogs();
  pt::answer_message_box("pointer", IDCANCEL);
  EXPECT_TRUE(CAttachList::SaveItem(ext, "", pane_.get()));
  EXPECT_TRUE(pt::shown_dialogs().empty());
}

TEST_F(AttachOpen, SavesOneAttachmentAsItsExactBytes) {
  std::string bytes("\x00\x01\xff\r\nbinary", 10);
  add("data.bin", "APPLICATION", "octet-stream", bytes);
  std::string offered;
  pt::on_dialog("Save As", [&](HWND d) {
    char name[260] = "";
    GetDlgItemText(d, edt1, name, sizeof name);
    offered = name;
    SetDlgItemText(d, edt1, "C:\\OUT\\SAVED.BIN");
    pt::ui_click_control(d, IDOK);
  });
  select_only({0});
  CAttachList::SaveSelected(pane_.get());
  EXPECT_EQ("data.bin", offered);
  EXPECT_EQ(bytes, read_host(out("SAVED.BIN")));
  // A group cannot be saved on its own.
  auto* group = new CAttachItem("", ATTACH_ICON_FOLDER, 0);
  group->SetType("MULTIPART");
  EXPECT_FALSE(CAttachList::SaveItem(group, "", pane_.get()));
  delete group;
}

TEST_F(AttachOpen, MultipleSaveKeepsAnExistingFileAndNamesInsideTheDirectory) {
  add("a.txt", "TEXT", "plain", "first");
  add("b.txt", "TEXT", "plain", "second");
  add("c.txt", "TEXT", "plain", "third");
  add("../../x1", "TEXT", "plain", "up");
  add("C:\\x2", "TEXT", "plain", "drive");
  add("/etc/x3", "TEXT", "plain", "root");
  write_host(out("b.txt"), "already here");
  qvcommon::testing::set_directory_hook([](const qvcommon::testing::DirectoryRequest&) {
    return std::optional<std::string>("C:\\OUT");
  });
  std::string offered;
  pt::on_dialog("File already exists, Save As...", [&](HWND d) {
    char name[260] = "";
    GetDlgItemText(d, edt1, name, sizeof name);
    offered = name;
    SetDlgItemText(d, edt1, "C:\\OUT\\B2.TXT");
    pt::ui_click_control(d, IDOK);
  });
  select_only({0, 1, 2, 3, 4, 5});
  CAttachList::SaveSelected(pane_.get());
  EXPECT_EQ("first", read_host(out("a.txt")));
  EXPECT_EQ("already here", read_host(out("b.txt")));
  EXPECT_EQ("b.txt", offered);
  EXPECT_EQ("second", read_host(out("B2.TXT")));
  EXPECT_EQ("third", read_host(out("c.txt")));
  EXPECT_EQ("up", read_host(out("x1")));
  EXPECT_EQ("drive", read_host(out("x2")));
  EXPECT_EQ("root", read_host(out("x3")));
  EXPECT_FALSE(std::filesystem::exists(root_.host("x1")));
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/x2")));
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/etc/x3")));
  // A cancelled directory choice saves nothing.
  qvcommon::testing::set_directory_hook([](const qvcommon::testing::DirectoryRequest&) { return std::nullopt; });
  std::filesystem::remove(out("a.txt"));
  CAttachList::SaveSelected(pane_.get());
  EXPECT_FALSE(std::filesystem::exists(out("a.txt")));
}

TEST_F(AttachOpen, UudecodedCopyIsSavedUnderTheChosenName) {
  write_host(out("pic.gif"), "GIF89a-bytes");
  ASSERT_EQ(0, UuencodeFile("C:\\OUT\\pic.gif", "C:\\OUT\\pic.uue"));
  auto* node = new CAttachItem("uu", 138, 0);
  node->SetFromFile("C:\\OUT\\pic.uue", "1");
  pane_->AppendRow(node);
  select_only({0});
  answer_file_dialog("Save uudecoded file as", "C:\\OUT\\BACK.GIF");
  EXPECT_TRUE(CAttachList::UudecodeAndSave(pane_.get()));
  EXPECT_EQ("GIF89a-bytes", read_host(out("BACK.GIF")));
  write_host(out("bad.uue"), "no begin line here\r\n");
  node->SetPath("C:\\OUT\\bad.uue");
  pt::clear_message_boxes();
  EXPECT_FALSE(CAttachList::UudecodeAndSave(pane_.get()));
  ASSERT_EQ(1u, pt::message_boxes().size());
  EXPECT_EQ("UUDecode failed!", pt::message_boxes()[0].text);
}

}  // namespace
