// The manager's test fixture: a fresh drive root with MAIL.CFG, mail users made through
// MAILINFO, the test transports on the module path, and small readers of the files.
#pragma once

#include "carriermgr.h"

#include <mailinfo.h>
#include <qvcore.h>

#include <platform/test_support.h>
#include <platform/paths.h>
#include <platform/textfile.h>
#include <win/kernel.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace carriermgr_test {

inline std::vector<std::string> names(const char* list) {
  std::vector<std::string> out;
  if (!list) return out;
  while (*list) {
    out.emplace_back(list);
    list += out.back().size() + 1;
  }
  return out;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QV_MODULE_PATH");
    had_path_ = old != nullptr;
    if (old) old_path_ = old;
    platform::testing::use_test_modules();
    carriermgr::testing::reset_caches();
    platform::testing::clear_message_boxes();
    cfg_ = mailinfo::mail_cfg_path();
  }
  void TearDown() override {
    carriermgr::testing::set_user_file_lookup(nullptr);
    carriermgr::testing::reset_caches();
    if (had_path_)
      setenv("QV_MODULE_PATH", old_path_.c_str(), 1);
    else
      unsetenv("QV_MODULE_PATH");
  }

  // A listed user (made current when asked) and its configuration file's path.
  std::string add_user(const std::string& name, bool current = false, const std::string& dir = "") {
    EXPECT_TRUE(mailinfo::add_user(name, dir));
    if (current) {
      EXPECT_TRUE(mailinfo::set_current_user(name));
    }
    return user_file(name);
  }
  static std::string user_file(const std::string& name) {
    char buf[260] = "";
    QVMGetUserMailbox(name.c_str(), buf, sizeof buf);  // makes the user's directory
    buf[0] = '\0';
    QVMGETUSERCFGFILE(name.c_str(), buf, sizeof buf);
    return buf;
  }
  static std::string text(const std::string& dos) {
    std::string t;
    platform::read_text_file(dos.c_str(), t);
    return t;
  }
  static std::string value(const char* section, const char* key, const std::string& file) {
    char buf[512] = "";
    GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
    return buf;
  }
  static void write(const char* section, const char* key, const char* value, const std::string& file) {
    ASSERT_TRUE(WritePrivateProfileString(section, key, value, file.c_str()));
  }
  // What a test transport logged (C:\XPTLOG.INI).
  static int log_count(const char* module, const char* key) {
    return static_cast<int>(GetPrivateProfileInt(module, key, 0, "C:\\XPTLOG.INI"));
  }
  static std::string log_value(const char* module, const char* key) {
    char buf[128] = "";
    GetPrivateProfileString(module, key, "", buf, sizeof buf, "C:\\XPTLOG.INI");
    return buf;
  }
  // The support list, its heap block given back.
  static std::vector<std::string> support_names() {
    LPSTR list = GETXPTSUPPORTNAMESLIST();
    std::vector<std::string> out = names(list);
    FREEXPTSUPPORTNAMESLIST(list);
    return out;
  }
  static void clear_log() {
    std::error_code ec;
    std::filesystem::remove(platform::dos_to_host("C:\\XPTLOG.INI"), ec);
  }
  // Registers a support in MAIL.CFG through the manager.
  void install_support(const char* support, const char* library) {
    ASSERT_EQ(INSTALLXPTSUPPORT(support, library), 1) << support;
  }

  platform::testing::TempDriveRoot root_;
  std::string cfg_;

 private:
  bool had_path_ = false;
  std::string old_path_;
};

}  // namespace carriermgr_test
