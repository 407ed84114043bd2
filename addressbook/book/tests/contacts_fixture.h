// The address book's test fixture: a fresh drive root, a current mail user with its
// configuration file, WIN.INI naming the mail settings file, and small file readers.
#pragma once

#include "qvcontacts.h"

#include <mailinfo.h>
#include <qvcore.h>

#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/textfile.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/controls.h>
#include <win/dialogs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace contacts_test {

// Splits a block of zero-terminated strings that ends with an empty one: "a", "bc" and then an
// empty string give two entries. A handle that cannot be locked gives an empty vector. The block
// is not freed here; that stays with the caller.
inline std::vector<std::string> block_strings(HGLOBAL h) {
  std::vector<std::string> out;
  const char* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return out;
  while (*p) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  GlobalUnlock(h);
  return out;
}

class ContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::clear_message_boxes();
    platform::testing::capture_debug_output(true);
    platform::testing::clear_debug_output();
    ASSERT_TRUE(mailinfo::add_user(user_));
    ASSERT_TRUE(mailinfo::set_current_user(user_));
    // The folder has to be known before the lines below, which build the settings path from it.
    char dir[260] = "";
    QVMGetUserMailbox(user_.c_str(), dir, sizeof dir);
    mail_dir_ = dir;
    cfg_ = qvcontacts::user_config_file(user_);
    settings_ = mail_dir_ + "\\MAILSET.INI";
    WriteProfileString("tcpip", "Mail", settings_.c_str());
    SETLOGINUSER(user_.c_str());
    // Comes after the configuration is in place, so a hook bound by an earlier test does not stay
    // in use.
    qvcontacts::testing::rebind_hook();
  }
  void TearDown() override {
    platform::testing::capture_debug_output(false);
    SETLOGINUSER("");
  }
  static std::string value(const char* section, const char* key, const std::string& file) {
    char buf[512] = "";
    GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
    return buf;
  }
  static std::string text(const std::string& dos) {
    std::string t;
    platform::read_text_file(dos.c_str(), t);
    return t;
  }
  std::string mail_cfg() const {
    char path[260] = "";
    QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", path, sizeof path);
    return path;
  }

  // Declared first, so the fresh root exists before SetUp writes any file and is torn down after
  // the other members.
  platform::testing::TempDriveRoot root_;
  std::string user_ = "Ann.Lee Smith";
  std::string mail_dir_;
  std::string cfg_;
  std::string settings_;
};

}  // namespace contacts_test
