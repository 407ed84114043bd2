// Shared fixture of the script engine's tests: a drive root, the print hook's records, the
// test statement library by full path, and a way to write script and include files.
#pragma once

#include "qvbasic.h"

#include <platform/test_support.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <fstream>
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

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printed().clear();
    platform::testing::clear_message_boxes();
  }
  void TearDown() override {
    for (HHSQ id : opened_) QVHSQ_CLOSE(id);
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
