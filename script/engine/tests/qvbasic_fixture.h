// Shared fixture of the script engine's tests: a drive root, the print hook's records, the
// test statement library by full path, and a way to write script and include files.
#pragma once

#include "qvbasic.h"

#include <platform/test_support.h>
#include <win/module.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

struct Printed {
  HHSQ id;
  std::string text;
  std::string caption;
};

inline std::vector<Printed>& printed() {
  static std::vector<Printed> all;
  return all;
}

inline void record_print(HHSQ id, LPCSTR text, LPCSTR caption, WORD) { printed().push_back({id, text, caption}); }

// Steps run one after another from a 10 ms timer while a player's loop runs; a step that
// returns false is tried again at the next tick.
struct Driver {
  std::vector<std::function<bool()>> actions;
  size_t next = 0;
  HWND window = nullptr;
  bool busy = false;  // a step's own modal loop (a message box) must not start the next one
  static Driver& get() {
    static Driver d;
    return d;
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Driver& d = get();
    if (message == WM_TIMER) {
      if (d.busy) return 0;
      d.busy = true;
      if (d.next < d.actions.size() && d.actions[d.next]()) ++d.next;
      d.busy = false;
      return 0;
    }
    return DefWindowProc(hwnd, message, wparam, lparam);
  }
};

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printed().clear();
    platform::testing::clear_message_boxes();
  }
  void TearDown() override {
    Driver& d = Driver::get();
    if (d.window) {
      KillTimer(d.window, 1);
      DestroyWindow(d.window);
      d.window = nullptr;
    }
    d.actions.clear();
    for (HHSQ id : opened_) QVHSQ_CLOSE(id);
  }
  void drive(std::vector<std::function<bool()>> actions) {
    Driver& d = Driver::get();
    WNDCLASS wc = {};
    wc.lpfnWndProc = &Driver::proc;
    wc.lpszClassName = "QvbTestDriver";
    RegisterClass(&wc);
    if (!d.window)
      d.window = CreateWindow("QvbTestDriver", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    d.actions = std::move(actions);
    d.next = 0;
    SetTimer(d.window, 1, 10, nullptr);
  }

  HHSQ open(LPCSTR extension = nullptr) {
    HHSQ id = QVHSQ_INIT(nullptr, extension);
    if (id) opened_.push_back(id);
    return id;
  }
  HHSQ open_printing(LPCSTR extension = nullptr) {
    HHSQ id = open(extension);
    QVHSQ_REGISTERPRINTPROC(id, &record_print);
    return id;
  }
  // Test modules live in bin/testmods; the program runs in bin/ or in a folder below testmods.
  static std::string modules_folder() {
    std::string below = platform::testing::test_module_folder();
    return std::filesystem::exists(below + "/libqvbtestext.so") ? below : platform::testing::program_folder() + "/..";
  }
  static std::string extension_path() { return modules_folder() + "/libqvbtestext.so"; }
  template <class F>
  static F extension_entry(const char* name) {
    HINSTANCE m = GetModuleHandle("QVBTESTEXT");
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  }
  // Writes bytes to C:\name and returns the DOS path.
  std::string write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(root_.host("c/" + name), std::ios::binary) << bytes;
    return "C:\\" + name;
  }

  platform::testing::TempDriveRoot root_;
  std::vector<HHSQ> opened_;
};
