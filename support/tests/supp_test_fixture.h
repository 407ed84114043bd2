// The support library tests' fixture: a drive root with the installation directory (holding
// support.sup), the per-user suite directory, and an owner window that records the owner
// messages it gets.
#pragma once

#include <gtest/gtest.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <qvsupp.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace suppt {

// Gives each test a fresh set of directories and a live owner window, and keeps what that window
// was told. SetUp clears the recorded message boxes and the owner list before it creates the
// window, and owner_proc then appends one (wParam, lParam) pair per support message. The list is a
// static that outlives single tests, so that clearing is what keeps a test from reading its
// predecessor's messages.
inline std::vector<std::pair<WPARAM, LPARAM>>& owner_codes() {
  static std::vector<std::pair<WPARAM, LPARAM>> codes;
  return codes;
}

inline LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == RegisterWindowMessage(QVSUPP_MESSAGE_NAME)) {
    owner_codes().push_back({wp, lp});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::clear_message_boxes();
    owner_codes().clear();
    std::filesystem::create_directories(root_.host("c/QVSUITE"));
    std::filesystem::create_directories(root_.host("c/QVUSER"));
    std::filesystem::create_directories(root_.host("c/WINDOWS"));
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "SuppTestOwner";
    // The result is not checked, as the same class name is registered for each test; the assertion
    // on the window below is what counts.
    RegisterClass(&wc);
    owner_ = CreateWindow("SuppTestOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                          GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // A test may already have destroyed the owner, so the handle is checked first.
    if (IsWindow(owner_)) DestroyWindow(owner_);
  }
  // Writes a file under the drive root (DOS-relative host name such as "c/QVSUITE/support.sup").
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_.host(rel)).parent_path());
    // Binary mode keeps CR LF as given, and the temporary stream closes the file before the call
    // returns.
    std::ofstream(root_.host(rel), std::ios::binary) << text;
  }
  void write_sup(const std::string& text) { write("c/QVSUITE/support.sup", text); }
  bool exists(const std::string& rel) { return std::filesystem::exists(root_.host(rel)); }
  // Plain files such as QVSUPP.CFG are skipped, so an empty result means no session directory is
  // left. Sorting is needed because directory iteration has no fixed order.
  std::vector<std::string> work_dirs() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(root_.host("c/QVUSER")))
      if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::testing::TempDriveRoot root_;
  HWND owner_ = nullptr;
};

inline const char kBasicSup[] =
    "[Global]\r\nBaseEmailAddress=example.test\r\n"
    "[Mail]\r\nIncludeProblemTypes=mailtypes\r\n"
    "[mailtypes]\r\ntype1=Sending,cannot send\r\n";

}  // namespace suppt
