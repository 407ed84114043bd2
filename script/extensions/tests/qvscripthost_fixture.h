// Shared fixture of the statement library's tests, on the script engine's own: the drive root's
// installation INCLUDE folder holding the include files a test chooses, script sessions on the
// real library and the real engine, and the host globals a script leaves.
#pragma once

#include "qvbasic_fixture.h"
#include "qvscripthost.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

// While it lives, local time is UTC and the desktop clock stands still where the test sets it.
class UtcManualClock {
 public:
  UtcManualClock() {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    platform::testing::set_manual_clock(true);
  }
  ~UtcManualClock() {
    platform::testing::set_manual_clock(false);
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  UtcManualClock(const UtcManualClock&) = delete;
  UtcManualClock& operator=(const UtcManualClock&) = delete;

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

class ExtensionTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    std::filesystem::create_directories(root_.host("c/qvsuite/include"));
    std::filesystem::create_directories(root_.host("c/work"));
    _chdir("C:\\WORK");
  }

  // Installs the shipped include files named (all shipped ones when none are named).
  void install(std::initializer_list<const char*> names = {"qvdial.inc", "qvfile.inc", "qvsched.inc", "qvhost.inc"}) {
    for (const char* name : names)
      std::filesystem::copy_file(std::string(QVSH_INCLUDE_SOURCE) + "/" + name, root_.host(std::string("c/qvsuite/include/") + name),
                                 std::filesystem::copy_options::overwrite_existing);
  }

  HHSQ open() { return open_printing("QVSCRIPTHOST.DLL"); }
  // A session with String globals S and T and Long globals N and M for the scripts to fill.
  HHSQ open_with_globals() {
    HHSQ id = open();
    add_globals(id);
    return id;
  }
  static void add_globals(HHSQ id) {
    for (const char* name : {"S", "T"}) {
      QVHSQ_ADDGLOBALSTRINGVAR(id, name);
      QVHSQ_SETGLOBALSTRINGVAR(id, name, "");
    }
    for (const char* name : {"N", "M"}) {
      QVHSQ_ADDGLOBALLONGVAR(id, name);
      QVHSQ_SETGLOBALLONGVAR(id, name, 0);
    }
  }

  static std::string text_of(HHSQ id, const char* name) {
    char buffer[1024] = {};
    QVHSQ_GETGLOBALSTRINGVAR(id, name, buffer, sizeof buffer);
    return buffer;
  }
  static LONG long_of(HHSQ id, const char* name) {
    LONG value = -12345;
    QVHSQ_GETGLOBALLONGVAR(id, name, &value);
    return value;
  }
  static LONG result_code(HHSQ id) { return long_of(id, "QV_ResultCode"); }
  static std::string result_text(HHSQ id) { return text_of(id, "QV_ResultText"); }
  static std::string last_printed() { return printed().empty() ? std::string() : printed().back().text; }

  // Bytes of C:\WORK\name, and writing them.
  std::string host(const std::string& name) { return root_.host("c/work/" + name); }
  std::string bytes_of(const std::string& name) {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const std::string& bytes) { std::ofstream(host(name), std::ios::binary) << bytes; }
};

// A session with the shipped include files installed, for the statements' own tests.
class StatementTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    install();
    id_ = open_with_globals();
  }
  DWORD run(const std::string& script) { return QVHSQ_RUNTEXT(id_, script.c_str()); }
  HHSQ id_ = 0;
};
