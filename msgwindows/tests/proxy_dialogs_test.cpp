// The proxy dialogs 208 and 210 run by a read window's Proxy Settings command against the
// user's configuration file: what OK saves, what Cancel leaves, and the greyed controls.
#include <mailinfo.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_edit_view_host.h"
#include "msgwindows/frames.h"

namespace pt = platform::testing;

namespace {

class ProxyDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailinfo::add_user("ann");
    mailinfo::set_current_user("ann");
    char file[256] = "";
    ASSERT_EQ(0, QVMGetUserMailbox("ann", file, sizeof file));  // makes the user's directory
    ASSERT_EQ(0, QVMGETUSERCFGFILE("ann", file, sizeof file));
    config = file;
    flags = CEDITVIEWFLAGS::Create();
    flags->SETEDITVIEWFLAG(0, 0x15);
    flags->SETEDITVIEWFLAG(1, 0x10);
    frame = new CViewFrame(nullptr, nullptr, &host, flags, nullptr);
    ASSERT_TRUE(IsWindow(frame->m_hWnd));
    window = frame->m_hWnd;
  }
  void TearDown() override {
    pt::clear_dialog_handlers();
    if (IsWindow(window)) DestroyWindow(window);
    flags->Release();
  }
  std::string read(const char* key) {
    char value[256] = "";
    GetPrivateProfileString("Proxy", key, "<none>", value, sizeof value, config.c_str());
    return value;
  }
  bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

  pt::TempDriveRoot root;
  FakeEditViewHost host;
  IEDITVIEWFLAGS* flags = nullptr;
  CFrameBase* frame = nullptr;
  HWND window = nullptr;
  std::string config;
};

}  // namespace

TEST_F(ProxyDialogsTest, CheckBoxGreysTheServerControlsAndOkSavesThem) {
  bool seen = false;
  pt::on_dialog("Proxy Settings", [&](HWND d) {
    seen = true;
    EXPECT_FALSE(IsDlgButtonChecked(d, 220));
    for (int id : {213, 214, 229, 230, 231}) EXPECT_FALSE(enabled(d, id)) << id;
    std::string dir = pt::program_folder() + "/screens";
    std::filesystem::create_directories(dir);
    pt::ui_pump();
    pt::save_window_png(d, dir + "/proxy_208_off.png");
    pt::ui_click_control(d, 220);
    for (int id : {213, 214, 229, 230, 231}) EXPECT_TRUE(enabled(d, id)) << id;
    EXPECT_STREQ("80", [&] {
      static char t[16];
      GetDlgItemText(d, 214, t, sizeof t);
      return t;
    }());
    SetDlgItemText(d, 213, "proxy.example");
    SetDlgItemText(d, 214, "40000");
    pt::ui_pump();
    pt::save_window_png(d, dir + "/proxy_208_on.png");
    pt::ui_click_control(d, IDOK);
  });
  SendMessage(window, WM_COMMAND, ID_EV_PROXY_SETTINGS, 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ("proxy.example", read("HTTP Server"));
  EXPECT_EQ("40000", read("HTTP Port"));  // written unsigned, so it reads back the same
  EXPECT_EQ("1", read("HTTP Use Proxy"));
  EXPECT_EQ(40000, frame->GetProxySettings().port);
  EXPECT_TRUE(IsWindowEnabled(window));  // the task's windows come back
}

TEST_F(ProxyDialogsTest, CancelWritesNothingEvenAfterTheExcludeListChanged) {
  bool excluded = false;
  pt::on_dialog("Proxy Settings", [&](HWND d) {
    pt::ui_click_control(d, 220);  // the exclude button works only with the proxy on
    pt::ui_click_control(d, 229);
    pt::ui_click_control(d, IDCANCEL);
  });
  pt::on_dialog("Proxy Exclude", [&](HWND d) {
    SetDlgItemText(d, 236, "intranet");
    SetDlgItemText(d, 237, "example.org");
    pt::ui_click_control(d, 240);  // Add takes both boxes
    EXPECT_EQ(1, SendDlgItemMessage(d, 236, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(1, SendDlgItemMessage(d, 237, CB_GETCOUNT, 0, 0));
    excluded = true;
    pt::ui_click_control(d, IDOK);
  });
  SendMessage(window, WM_COMMAND, ID_EV_PROXY_SETTINGS, 0);
  EXPECT_TRUE(excluded);
  EXPECT_EQ("<none>", read("HTTP Server"));
  EXPECT_EQ("<none>", read("NumExcludeHosts"));
  EXPECT_TRUE(frame->GetProxySettings().excluded_hosts.empty());
}

TEST_F(ProxyDialogsTest, ExcludeListsComeBackThroughOkAndDeleteTakesBothSelections) {
  WritePrivateProfileString("Proxy", "NumExcludeHosts", "2", config.c_str());
  WritePrivateProfileString("Proxy", "ExcludeHost0", "alpha", config.c_str());
  WritePrivateProfileString("Proxy", "ExcludeHost1", "beta", config.c_str());
  WritePrivateProfileString("Proxy", "NumExcludeDomains", "1", config.c_str());
  WritePrivateProfileString("Proxy", "ExcludeDomain0", "example.org", config.c_str());
  bool excluded = false;
  pt::on_dialog("Proxy Settings", [&](HWND d) {
    pt::ui_click_control(d, 220);
    pt::ui_click_control(d, 229);
    pt::ui_click_control(d, IDOK);
  });
  pt::on_dialog("Proxy Exclude", [&](HWND d) {
    excluded = true;
    EXPECT_EQ(2, SendDlgItemMessage(d, 236, CB_GETCOUNT, 0, 0));  // re-read when the command started
    SendDlgItemMessage(d, 236, CB_SETCURSEL, 0, 0);
    SendDlgItemMessage(d, 237, CB_SETCURSEL, 0, 0);
    pt::ui_click_control(d, 239);
    EXPECT_EQ(1, SendDlgItemMessage(d, 236, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendDlgItemMessage(d, 237, CB_GETCOUNT, 0, 0));
    SetDlgItemText(d, 236, "gamma");  // text left in the edit field is not taken
    pt::ui_click_control(d, IDOK);
  });
  SendMessage(window, WM_COMMAND, ID_EV_PROXY_SETTINGS, 0);
  EXPECT_TRUE(excluded);
  EXPECT_EQ("1", read("NumExcludeHosts"));
  EXPECT_EQ("beta", read("ExcludeHost0"));
  EXPECT_EQ("<none>", read("ExcludeHost1"));  // the longer list's key is gone
  EXPECT_EQ("0", read("NumExcludeDomains"));
}
