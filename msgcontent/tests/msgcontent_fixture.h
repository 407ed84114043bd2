// What the message content tests share: a drive root of their own, files written there,
// peers run through the shell with their output, and the stand-in transport manager.
#pragma once

#include <platform/test_support.h>
#include <qvhelpers.h>
#include <platform/paths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "msgcontent/msgcontent.h"

namespace mctest {

inline bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

inline std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_host(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class Fixture : public ::testing::Test {
 protected:
  Fixture() {
    platform::testing::use_test_modules();
    msgcontent::set_transport_manager_module("FAKECARRIER.DLL");
    std::filesystem::create_directories(root_.host("c/temp"));
    std::filesystem::create_directories(root_.host("c/work"));
  }
  ~Fixture() override { msgcontent::set_transport_manager_module(nullptr); }
  // Host path of C:\WORK\<name>.
  std::string work(const std::string& name) const { return root_.host("c/work/" + name); }
  std::string dos(const std::string& name) const { return "C:\\WORK\\" + name; }
  // Writes the user's transports for the stand-in manager.
  void set_transports(const std::string& app, const std::string& user, const std::string& names) {
    std::string ini = "[" + app + "]\r\n" + user + "=" + names + "\r\n";
    write_host(root_.host("c/windows/xports.ini"), ini);
  }
  platform::testing::TempDriveRoot root_;
};

// The text and length a reader hands out (the length read after the call).
template <typename Call>
std::string take(Call call) {
  DWORD n = 0;
  char* block = call(&n);
  std::string s = block ? std::string(block, n) : std::string();
  QV_FREE(block);
  return s;
}
inline std::string header_of(const MessageRecord* m) {
  return take([&](DWORD* n) { return MsgGetHeaderText(m, n); });
}
inline std::string body_of(const MessageRecord* m, BOOL with_header = FALSE) {
  return take([&](DWORD* n) { return MsgGetBodyText(m, n, with_header); });
}

inline std::string text_of(char* block, DWORD n) {
  std::string s = block ? std::string(block, n) : std::string();
  QV_FREE(block);
  return s;
}

}  // namespace mctest
