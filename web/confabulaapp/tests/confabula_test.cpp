// The discussion launcher answered as a new user would click it: dialog 102 looked at, then
// Download Now with a browser reachable (closes with 0) and without one (the box, then 1).
#include <platform/gdi_testing.h>
#include <platform/module.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <windows.h>
#include <win/shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::string g_browser_cmd;
int browser_main(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  std::lock_guard<std::mutex> g(g_lock);
  g_browser_cmd = cmd ? cmd : "";
  return 0;
}

TEST(Confabula, DownloadNowOpensThePageOrSaysTheBrowserFailed) {
  platform::testing::TempDriveRoot root;
  HINSTANCE lib = LoadLibrary("CONFABULAAPP.DLL");
  // Values up to 32 are error codes in the 16-bit convention.
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  const platform::ModuleInfo* program = platform::find_program_module("CONFABULAAPP");
  ASSERT_TRUE(program && program->win_main);
  // Must be registered before the opener is set to its name and the first run starts it.
  platform::testing::register_program("CONFBROWSER", browser_main);
  platform::testing::set_desktop_opener("CONFBROWSER");
  platform::testing::set_auto_cancel_dialogs(false);

  std::string png = (std::filesystem::current_path() / "confabula_dialog_102.png").string();
  bool seen = false;
  platform::testing::on_dialog("Confabula", [&](HWND dlg) {
    seen = true;
    EXPECT_TRUE(platform::testing::save_window_png(dlg, png));
    char text[64] = "";
    GetDlgItemText(dlg, 3, text, sizeof text);
    EXPECT_STREQ(text, "&Download Now !");
    // Id 1 is IDOK, which the launcher gives to its Close button.
    GetDlgItemText(dlg, 1, text, sizeof text);
    EXPECT_STREQ(text, "&Close");
    platform::testing::ui_click_control(dlg, 3);
  });
  EXPECT_EQ(program->win_main(lib, nullptr, const_cast<char*>(""), SW_SHOW), 0);
  EXPECT_TRUE(seen);
  // The browser program may not have run yet when win_main returns; its command line can be
  // checked only after it has.
  platform::testing::run_until_idle();
  // The URL arrives in quotes, as a single argument.
  EXPECT_EQ(g_browser_cmd, "\"http://www.veltrane.example/confabula/download.htm\"");
  EXPECT_TRUE(std::filesystem::exists(png));

  // No browser anywhere: the box with the information icon, then the dialog closes with 1.
  platform::testing::set_desktop_opener("-");
  // Makes the count of one below cover this run alone.
  platform::testing::clear_message_boxes();
  platform::testing::answer_message_box("Failed to launch", IDOK);
  platform::testing::on_dialog("Confabula", [&](HWND dlg) { platform::testing::ui_click_control(dlg, 3); });
  EXPECT_EQ(program->win_main(lib, nullptr, const_cast<char*>(""), SW_SHOW), 1);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to launch your web browser");
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_ICONINFORMATION | MB_OK));

  // Close: nothing opened.
  g_browser_cmd.clear();
  platform::testing::on_dialog("Confabula", [&](HWND dlg) { platform::testing::ui_click_control(dlg, 1); });
  EXPECT_EQ(program->win_main(lib, nullptr, const_cast<char*>(""), SW_SHOW), 0);
  EXPECT_TRUE(g_browser_cmd.empty());

  // The handlers, the opener and the registered program are shared by the whole process, so they
  // are put back for later tests.
  platform::testing::clear_dialog_handlers();
  platform::testing::set_desktop_opener("");
  platform::testing::unregister_program("CONFBROWSER");
  FreeLibrary(lib);
}

}  // namespace
