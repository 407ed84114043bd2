// A fixture for the address book's dialogs: an owner window that records the names it is
// sent, a user with a two-book list (Home with names and a group, Work empty) and list
// readers for the dialogs' controls.
#pragma once

#include "contacts_fixture.h"

#include <qvhelpers.h>

#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/user.h>

namespace contacts_test {

// Held in a function static because the window procedure is a plain function and cannot reach the
// test object. It outlives a single test, so SetUp has to clear it.
inline std::vector<std::pair<WPARAM, std::string>>& added_names() {
  static std::vector<std::pair<WPARAM, std::string>> names;
  return names;
}

inline LRESULT dialog_owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The message number is handed out at run time and is the same for the same string, so it can
  // only be compared, not used as a case label. The text is copied at once because lparam is just
  // the sender's pointer.
  if (msg == RegisterWindowMessage(QVAB_ADDNAME_MESSAGE)) {
    added_names().emplace_back(wparam, reinterpret_cast<const char*>(lparam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class DialogTest : public ContactsTest {
 protected:
  void SetUp() override {
    // The base runs first: it fills mail_dir_ and cfg_, which the paths and entries below are
    // built from.
    ContactsTest::SetUp();
    added_names().clear();
    // Drops dialog handlers left by an earlier test, which could otherwise answer this test's
    // dialogs.
    platform::testing::clear_dialog_handlers();
    WNDCLASS wc{};
    wc.lpfnWndProc = &dialog_owner_proc;
    wc.lpszClassName = "ContactsDialogOwner";
    RegisterClass(&wc);
    owner_ = CreateWindow("ContactsDialogOwner", "Compose", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                          nullptr, nullptr);
    book_ = mail_dir_ + "\\home.adb";
    work_ = mail_dir_ + "\\work.adb";
    WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "2", cfg_.c_str());
    WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
    // The index is zero-based, so the dialogs open on Home.
    WritePrivateProfileString("AddressBook", "LastOpen", "0", cfg_.c_str());
    WritePrivateProfileString("AddressBook", "1", ("2,Home," + book_ + ",null").c_str(), cfg_.c_str());
    WritePrivateProfileString("AddressBook", "2", ("2,Work," + work_ + ",null").c_str(), cfg_.c_str());
    // In a book file the key is the address and the value stays empty. These three make up the
    // Users section.
    for (const char* u : {"Ann Lee <ann@x.example>", "Bob Stone <bob@x.example>", "carol@y.example"})
      qvcontacts::WriteBookEntry(book_, "Users", u, "");
    // A group takes two parts: its name as a key under Groups and a section of that name holding
    // the members. Note that dave is in the team but not in Users, which the tests use to tell the
    // two apart.
    qvcontacts::WriteBookEntry(book_, "Groups", "team", "");
    WritePrivateProfileString("team", "Ann Lee <ann@x.example>", "", book_.c_str());
    WritePrivateProfileString("team", "dave@x.example", "", book_.c_str());
    // Creates Work as an existing but empty book, the target for copying.
    platform::write_text_file(work_.c_str(), "");
  }
  void TearDown() override {
    // The window goes before the base fixture is taken down.
    DestroyWindow(owner_);
    platform::testing::clear_dialog_handlers();
    ContactsTest::TearDown();
  }
  static std::vector<std::string> list_items(HWND dialog, int id) {
    std::vector<std::string> out;
    int n = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[512] = "";
      SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.emplace_back(buf);
    }
    return out;
  }
  // Compares the whole row text, case included; -1 means the row is not there.
  static int index_of(HWND dialog, int id, const std::string& text) {
    auto items = list_items(dialog, id);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text) return static_cast<int>(i);
    return -1;
  }
  // The text has to be in the list: for a missing row index_of gives -1, and LB_SETSEL takes -1 as
  // the whole list. LB_SETSEL also sends no notification, so a test that needs the buttons updated
  // sends LBN_SELCHANGE itself.
  static void select(HWND dialog, int id, const std::string& text) {
    SendDlgItemMessage(dialog, id, LB_SETSEL, TRUE, index_of(dialog, id, text));
  }
  static std::string dlg_text(HWND dialog, int id) {
    char buf[512] = "";
    GetDlgItemText(dialog, id, buf, sizeof buf);
    return buf;
  }
  static bool visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != 0; }
  static bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
  static std::vector<std::string> keys(const std::string& file, const char* section) {
    return qvcontacts::SectionKeys(file, section);
  }
  // Searches the boxes recorded since SetUp cleared them, so it can be asked after the dialog has
  // closed.
  bool box_shown(const std::string& part) const {
    for (const auto& b : platform::testing::message_boxes())
      if (b.text.find(part) != std::string::npos) return true;
    return false;
  }
  // Counts boxes, not matches within a box, to show how many times a question was asked.
  int boxes_with(const std::string& part) const {
    int n = 0;
    for (const auto& b : platform::testing::message_boxes())
      if (b.text.find(part) != std::string::npos) ++n;
    return n;
  }
  static std::string shot(const char* name) { return std::string(QV_CONTACTS_SHOT_DIR) + "/" + name; }

  HWND owner_ = nullptr;
  std::string book_;
  std::string work_;
};

}  // namespace contacts_test
