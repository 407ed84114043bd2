// The fixture of the qvconvcc tests: the converter loaded by name over the stand-in VIM.DLL
// of bin/testmods, in a fresh drive root with the test's own current directory.
#pragma once

#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <platform/gdi_testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvconv::ccmail::testing {

namespace fs = std::filesystem;
using platform::testing::on_dialog;

using InitFn = int16_t (*)(LPCSTR, LPCSTR);
using FolderFn = int16_t (*)(LPSTR, int16_t);
using ConvertFn = int16_t (*)(LPCSTR, LPCSTR);
using ErrorFn = LPSTR (*)(LPSTR, int16_t);
using VoidFn = void (*)();
using AbortFn = int16_t (*)();
using ProgressFn = WORD (*)(HWND, WORD);

// Gives each test its own drive root and current directory, loads the converter there by name and
// calls its exported entries through typed pointers. The QV_VIM_ variables steer the login side;
// results come back as return codes, the last error text, and the log and trace files, which are
// read afresh at each call. SetUp comes first, then load, and only then the calls that go through
// entry.
inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline const char* const kVimVariables[] = {"QV_VIM_CAPS", "QV_VIM_CAP_STATUS", "QV_VIM_INIT", "QV_VIM_DEFAULT",
                                     "QV_VIM_DEFAULT_STATUS", "QV_VIM_OPEN", "QV_VIM_OPEN_CALLS",
                                     "QV_VIM_TERMINATE", "QV_VIM_TRACE"};

class CcMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVimVariables) unsetenv(v);
    saved_dir_ = fs::current_path();
    work_ = root_.path() + "/work";
    fs::create_directories(work_);
    fs::current_path(work_);
    setenv("QV_VIM_TRACE", (work_ + "/trace.txt").c_str(), 1);
    platform::testing::clear_shown_dialogs();
    platform::testing::clear_message_boxes();
  }
  void TearDown() override {
    platform::testing::clear_dialog_handlers();
    if (lib_) {
      // ENDCONVERSION has to run while the library is still loaded, because entry looks it up in
      // lib_.
      reinterpret_cast<VoidFn>(entry("ENDCONVERSION"))();
      FreeLibrary(lib_);
    }
    unsetenv("QV_MODULE_PATH");
    for (const char* v : kVimVariables) unsetenv(v);
    fs::current_path(saved_dir_);
  }
  // Loads the converter; with_vim puts the stand-in VIM.DLL where the loader looks.
  void load(bool with_vim = true, const std::string& vim_folder = "") {
    if (with_vim)
      setenv("QV_MODULE_PATH", (platform::testing::test_module_folder() + vim_folder).c_str(), 1);
    else
      unsetenv("QV_MODULE_PATH");
    lib_ = LoadLibrary("QVCONVCC.DLL");
    // LoadLibrary reports failure by a value of 32 or below, not only by null.
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
  }
  void* entry(const char* name) {
    void* p = reinterpret_cast<void*>(GetProcAddress(lib_, name));
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // Null options ask for the interactive login, while "" already counts as a non-interactive
  // start.
  int16_t init(const char* options) { return reinterpret_cast<InitFn>(entry("INITSOURCEMAILSYSTEM"))("", options); }
  std::string error() {
    char buf[512] = "";
    reinterpret_cast<ErrorFn>(entry("GETLASTCONVERTERROR"))(buf, sizeof buf);
    return buf;
  }
  std::string log() { return slurp(work_ + "/ccbridge.log"); }
  std::string trace() { return slurp(work_ + "/trace.txt"); }
  std::string opens() {
    std::string out, t = trace();
    std::istringstream in(t);
    // Keeps the trace lines that start with "Open " and drops those five characters, so "Open a|b"
    // gives "a|b".
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Open ", 0) == 0) out += line.substr(5) + "\n";
    return out;
  }
  int dialogs_titled(const std::string& caption) {
    int n = 0;
    for (const auto& d : platform::testing::shown_dialogs()) n += d.caption == caption;
    return n;
  }

  platform::testing::TempDriveRoot root_;
  std::string work_;
  fs::path saved_dir_;
  HINSTANCE lib_ = nullptr;
};

}  // namespace qvconv::ccmail::testing
