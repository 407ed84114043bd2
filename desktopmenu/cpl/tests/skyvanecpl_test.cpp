// The applet through the control-panel host: its messages, the Configuration dialog opened by
// a double click (twice, the launcher library loaded and freed each time), and a launcher
// library without the dialog entry.
#include <cpl_host.h>

#include <platform/module.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/cpl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Exercises the applet directly through its exported procedure and also through the control-panel
// host, checking replies, the dialog and the error box. The dialog handlers and recorded message
// boxes belong to the test platform and outlive a single test, so the fixture clears them first;
// the box counts below depend on that.
class SkyvaneCplTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;
  void SetUp() override {
    platform::testing::clear_dialog_handlers();
    platform::testing::clear_message_boxes();
  }
};

TEST_F(SkyvaneCplTest, AnswersTheControlPanelMessages) {
  HINSTANCE lib = LoadLibrary("SKYVANECPL.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  APPLET_PROC proc = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "CPLAPPLET")));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc(nullptr, CPL_INIT, 0, 0), 1);
  EXPECT_EQ(proc(nullptr, CPL_GETCOUNT, 0, 0), 1);
  CPLINFO info{};
  EXPECT_EQ(proc(nullptr, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.idIcon, 129);
  EXPECT_EQ(info.idName, 1);
  EXPECT_EQ(info.idInfo, 2);
  NEWCPLINFO n{};
  EXPECT_EQ(proc(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&n)), 0);
  EXPECT_EQ(n.dwSize, sizeof(NEWCPLINFO));
  EXPECT_NE(n.hIcon, nullptr);
  EXPECT_STREQ(n.szName, "Skyvane!");
  EXPECT_STREQ(n.szInfo, "Customizes the Veltrane Skyvane Menu");
  EXPECT_STREQ(n.szHelpFile, "");
  // 99 stands for a message without a case of its own, which has to fall through to the default
  // answer of 0.
  EXPECT_EQ(proc(nullptr, 99, 0, 0), 0);
  FreeLibrary(lib);
}

TEST_F(SkyvaneCplTest, TheHostListsTheAppletAndOpensTheDialogTwice) {
  std::vector<cplhost::Applet> applets = cplhost::list_applets(platform::testing::program_folder());
  ASSERT_EQ(applets.size(), 1u);
  EXPECT_EQ(applets[0].library, "SKYVANECPL.DLL");
  EXPECT_EQ(applets[0].name, "Skyvane!");
  int opened = 0;
  for (int round = 0; round < 2; ++round) {
    // The handler runs while open_applet is still inside the dialog, so it has to be in place
    // beforehand and must end the dialog itself. OK with the mode unchanged closes it without a
    // question, which is why no message box is recorded at the end.
    platform::testing::on_dialog("Skyvane Configuration", [&](HWND dlg) {
      ++opened;
      EXPECT_TRUE(IsDlgButtonChecked(dlg, 1046));  // All, the default
      platform::testing::ui_click_control(dlg, IDOK);
    });
    EXPECT_TRUE(cplhost::open_applet("SKYVANECPL.DLL", 0, nullptr));
    // A null handle shows that the applet dropped the last reference, so the next round loads the
    // launcher afresh.
    EXPECT_EQ(GetModuleHandle("SKYVANEMENU"), nullptr);  // freed again after each double click
  }
  EXPECT_EQ(opened, 2);
  // The applet reports a count of 1, so index 0 is its only valid one.
  EXPECT_FALSE(cplhost::open_applet("SKYVANECPL.DLL", 1, nullptr));
  EXPECT_FALSE(cplhost::open_applet("NOSUCHCPL.DLL", 0, nullptr));
  EXPECT_TRUE(platform::testing::message_boxes().empty());
}

// A launcher library without the dialog entry (registered here under the launcher's name).
const platform::ModuleInfo kOldLauncher = {"SKYVANEMENU", nullptr, nullptr, nullptr, nullptr, 0,
                                           nullptr, 0, nullptr, 0};

TEST_F(SkyvaneCplTest, ALauncherWithoutTheEntryIsReported) {
  // Has to exist before the applet is opened, so that loading by name finds this module. Its
  // export table is null, which makes the lookup of the dialog entry fail.
  platform::ModuleRegistrar old(&kOldLauncher);
  // The host still reports success, since the double click was delivered; the failure shows only
  // in the recorded box.
  EXPECT_TRUE(cplhost::open_applet("SKYVANECPL.DLL", 0, nullptr));
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Incorrect Skyvane DLL version.");
  EXPECT_EQ(boxes[0].caption, "Skyvane!");
}

}  // namespace
