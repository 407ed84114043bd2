// The directory chooser and the Open dialog with its Run button, driven through the layer's
// common file dialog with the library's templates.
#include <platform/ui_testing.h>
#include <win/commdlg.h>
#include <win/controls.h>
#include <win/shellapi.h>

#include "msgcontent/choosers.h"
#include "msgcontent_fixture.h"

using namespace mctest;
namespace pt = platform::testing;

namespace {

// Drives two modal dialogs from the inside: a test registers a handler under the dialog's title
// and then makes the modal call, and the handler works the controls and closes the dialog with
// IDOK while that call is still waiting. What the handler sees goes into locals captured by
// reference, which the test checks once the call has returned. The fixture ties the .qvn extension
// to VIEWER.EXE and registers that program with a main that returns 0, so the Run button has
// something to start.
int quiet_main(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

class Choosers : public Fixture {
 protected:
  void SetUp() override {
    write_host(work("notes.qvn"), "n");
    write_host(work("other.qvn"), "o");
    ASSERT_EQ(ERROR_SUCCESS, RegSetValue(HKEY_CLASSES_ROOT, ".qvn", REG_SZ, "qvnotes", 0));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValue(HKEY_CLASSES_ROOT, "qvnotes\\shell\\open\\command", REG_SZ, "C:\\TOOLS\\VIEWER.EXE %1", 0));
    pt::register_program("VIEWER", quiet_main);
    pt::clear_dialog_handlers();
  }
  void TearDown() override {
    pt::clear_dialog_handlers();
    pt::unregister_program("VIEWER");
  }
};

TEST_F(Choosers, SelectDirectoryAnswersTheFolderShown) {
  CSelDir chooser(TRUE);
  EXPECT_STREQ("", chooser.GetSelectedDirectory());
  chooser.m_ofn.lpstrInitialDir = "C:\\WORK";
  std::string shown;
  pt::on_dialog("Select Directory", [&](HWND d) {
    char text[260] = "";
    GetDlgItemText(d, 1088, text, sizeof text);
    shown = text;
    pt::ui_click_control(d, IDOK);
  });
  ASSERT_EQ(IDOK, chooser.DoModal());
  EXPECT_FALSE(shown.empty());
  EXPECT_NE(std::string::npos, shown.find("work")) << shown;
  EXPECT_EQ(shown, std::string(chooser.GetSelectedDirectory()));
}

TEST_F(Choosers, RunButtonOpensTheSelectedFileAndKeepsTheDialogOpen) {
  ASSERT_EQ(0, _chdir("C:\\WORK"));
  bool disabled_first = false, enabled_after = false, still_open = false;
  // The command log may already hold entries, so only a command added after this count is taken as
  // the one Run started.
  size_t before = pt::executed_commands().size();
  std::string run;
  pt::on_dialog("Open", [&](HWND d) {
    disabled_first = !IsWindowEnabled(GetDlgItem(d, 1003));
    HWND list = GetDlgItem(d, 1120);
    LRESULT at = SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("notes.qvn"));
    ASSERT_GE(at, 0);
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    // LB_SETCURSEL does not notify the parent, so the selection change is sent by hand; without it
    // the dialog would not learn of the choice and the Run button would stay disabled.
    SendMessage(d, WM_COMMAND, 1120, MAKELPARAM(reinterpret_cast<uintptr_t>(list), LBN_SELCHANGE));
    enabled_after = IsWindowEnabled(GetDlgItem(d, 1003)) != 0;
    pt::ui_click_control(d, 1003);
    still_open = IsWindow(d) != 0;
    if (pt::executed_commands().size() > before) run = pt::executed_commands().back();
    pt::ui_click_control(d, IDOK);
  });
  CString chosen;
  ASSERT_TRUE(OpenFileWithRunButton(nullptr, chosen));
  EXPECT_TRUE(disabled_first);
  EXPECT_TRUE(enabled_after);
  EXPECT_TRUE(still_open);
  EXPECT_NE(std::string::npos, run.find("VIEWER.EXE")) << run;
  EXPECT_NE(std::string::npos, run.find("notes.qvn")) << run;
  EXPECT_NE(std::string::npos, std::string(chosen).find("notes.qvn")) << static_cast<LPCSTR>(chosen);
}

}  // namespace
