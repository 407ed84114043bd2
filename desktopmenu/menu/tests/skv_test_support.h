// Fixtures of the launcher's tests: a fresh drive root, the stand-in modules on the module
// path, the library-wide state reset between tests, INI files written from text, and stand-in
// programs that record their command lines.
#pragma once

#include "skv_internal.h"

#include <platform/paths.h>
#include <qvcommon.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/textfile.h>
#include <platform/ui_testing.h>
#include <win/shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace skvtest {

inline std::vector<std::string>& recorded() {
  static std::vector<std::string> r;
  return r;
}
inline std::mutex& recorded_mutex() {
  static std::mutex m;
  return m;
}
// A stand-in program that records "NAME|command line" and ends.
template <const char* kName>
int recorder(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  std::lock_guard<std::mutex> g(recorded_mutex());
  recorded().push_back(std::string(kName) + "|" + (cmd ? cmd : ""));
  return 0;
}

inline void write_file(const std::string& dos, const std::string& text) {
  std::string host = platform::dos_to_host(dos.c_str());
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream f(host, std::ios::binary);
  f << text;
}

constexpr char kWebBrowser[] = "WEBBROWSER";
// The default browser the real URL library finds: a recording stand-in as the desktop opener,
// or none at all.
inline void set_default_browser(bool on) {
  platform::testing::set_desktop_opener(on ? "SKVWEBBROWSER" : "-");
}

// Driftglass as the default browser: the URL library starts the DRIFTGLASS stand-in.
inline void set_driftglass_default() { platform::testing::set_desktop_opener("DRIFTGLASS"); }

inline std::string skvane_cfg() { return ConfigFilePath("skyvanemenun.DLL", "SKVANE", "SKVANE.CFG"); }

class SkvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string mods = platform::testing::test_module_folder();
    setenv("QV_MODULE_PATH", (mods + "/skyvane:" + mods).c_str(), 1);
    unsetenv("SKV_SUPP_CALLS");
    SkvResetSessionValues();
    SkvFreeUrlLibrary();
    AtomDelete(kDetectingAtom);
    AtomDelete(kValidCacheAtom);
    platform::testing::clear_message_boxes();
    platform::testing::clear_dialog_handlers();
    platform::testing::clear_shown_dialogs();
    platform::testing::set_auto_cancel_dialogs(true);
    recorded().clear();
    platform::testing::register_program("SKVWEBBROWSER", recorder<kWebBrowser>);
    platform::testing::set_winexec_result("SKVWEBBROWSER", 33);
    set_default_browser(false);
    // The support stand-in has a file name of its own, so the real support library beside the
    // programs never stands in for it.
    qvcommon::testing::set_suite_library_file(QVCOMMON_LIB_SUPPORT, "SKVTESTSUPP.DLL");
    HINSTANCE h = LoadLibrary("SKYVANEMENU.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(h), 32u);
    lib_ = h;
  }
  void TearDown() override {
    while (SkvSettings()) ReleaseSettings();
    // The library lives in this program, so FreeLibrary never unloads it: a session one
    // test ends (WM_ENDSESSION) would stay ended for every later test.
    SkvResetSessionValues();
    SkvFreeUrlLibrary();
    AtomDelete(kDetectingAtom);
    AtomDelete(kValidCacheAtom);
    platform::testing::clear_dialog_handlers();
    FreeLibrary(lib_);
    qvcommon::testing::set_suite_library_file(QVCOMMON_LIB_SUPPORT, nullptr);
    platform::testing::hide_module("QVSUPP", false);
    platform::testing::unregister_program("SKVWEBBROWSER");
    platform::testing::set_desktop_opener("");
    unsetenv("QV_MODULE_PATH");
  }
  void set_mode(const char* mode) {
    WritePrivateProfileString("Preferences", "Display Mode", mode, skvane_cfg().c_str());
  }
  std::string prefs(const char* key) {
    char buf[256] = "";
    GetPrivateProfileString("Preferences", key, "", buf, sizeof buf, skvane_cfg().c_str());
    return buf;
  }

  platform::testing::TempDriveRoot root_;
  HINSTANCE lib_ = nullptr;
};

// The texts of a menu's entries: owner-drawn entries by their launcher item's label, "-" for
// separators, strings as they stand.
inline std::vector<std::string> entry_texts(HMENU menu, CLauncherMenu* owner) {
  std::vector<std::string> out;
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    UINT st = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if ((st & MF_SEPARATOR) && !(st & MF_POPUP)) {
      out.push_back("-");
      continue;
    }
    HMENU sub = GetSubMenu(menu, i);
    // A pop-up's state carries its entry count in the high byte, not MF_OWNERDRAW.
    if (owner && (sub || (st & MF_OWNERDRAW))) {
      CMenuItem* it = !owner ? nullptr : sub ? owner->FindPopup(sub) : owner->FindItem(GetMenuItemID(menu, i), TRUE, 0);
      out.push_back(it ? it->GetText() : "?");
      continue;
    }
    char buf[256] = "";
    GetMenuString(menu, static_cast<UINT>(i), buf, sizeof buf, MF_BYPOSITION);
    out.push_back(buf);
  }
  return out;
}

}  // namespace skvtest
