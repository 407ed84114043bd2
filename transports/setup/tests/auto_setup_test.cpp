// The administrator's auto-setup end to end: the manager's DOAUTOSETUP chooses transports by
// user, group and defaults, hands their settings to the real setup program in a transports
// file, waits for it, copies configuration entries, and leaves no scratch file behind.
#include "carriermgr_fixture.h"

#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <platform/winsock_testing.h>

#include <filesystem>

namespace {

using carriermgr_test::ManagerTest;

// The fixture writes one auto-setup file whose sections compete on purpose: the defaults switch
// Internet on, only alice's group switches news on, and her own section overrides the default
// host. SetUp has to fetch the default file name first, since the entries are written to that
// path. One test checks the reading functions; the other two run DOAUTOSETUP and look at the
// configuration files it leaves.
class AutoSetupTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    platform::testing::clear_dialog_handlers();
    platform::testing::set_host_name("pc1.dept.example.com");
    user_cfg_ = add_user("alice", true);
    char file[260] = "";
    ASSERT_EQ(AUTOSETUP_GETDEFAULTFILENAME(file, sizeof file), 1);
    setup_ = file;
    std::filesystem::create_directories(
        std::filesystem::path(platform::dos_to_host(setup_.c_str())).parent_path());
    auto w = [&](const char* s, const char* k, const char* v) { write(s, k, v, setup_); };
    w("Administration", "User", "alice");
    w("Transports", "Internet", "Internet Mail");
    w("Transports", "news", "Confabula");
    w("Mail Defaults", "Internet", "YES");
    w("Mail Defaults", "Internet.Host", "pop.default.com");
    w("Mail Defaults", "Internet.Gateway", "smtp.default.com");
    w("Mail Defaults", "Internet.Password", "shared pw");
    w("User Groups", "Staff", "");
    // A user's name as a key in the group's section makes the user a member; the same section
    // switches news on for the group.
    w("Staff", "alice", "1");
    w("Staff", "news", "YES");
    w("alice", "Internet.Host", "pop.alice.com");
    w("News Servers", "nntp1", "");
    w("nntp1", "Host", "news.example.com");
    w("Mail CFG Entries", "Timeout", "30=Options");
    // Has no equals sign and so names no target section; the run must pass over it.
    w("Mail CFG Entries", "Broken", "no separator");
    w("MailUser CFG Entries", "Sig", "yes=Compose");
  }
  void TearDown() override {
    platform::testing::set_host_name("");
    ManagerTest::TearDown();
  }
  // A missing directory gives an empty list instead of an exception, because the iterator is given
  // an error code. Both spellings of the extension count, as host file names may be
  // case-sensitive.
  static std::vector<std::string> scratch_files() {
    std::vector<std::string> out;
    std::string dir = platform::dos_to_host(qvcore::user_dir().c_str());
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".TMP" || e.path().extension() == ".tmp") out.push_back(e.path().string());
    return out;
  }
  std::string user_cfg_;
  std::string setup_;
};

TEST_F(AutoSetupTest, ReaderExportsAndSplitter) {
  char user[64] = "";
  EXPECT_EQ(AUTOSETUP_GETUSERNAME(nullptr, user, sizeof user), 1);
  EXPECT_STREQ(user, "alice");
  char tiny[3] = "";
  // The name alice needs six bytes with its terminator, so a buffer of three must be refused.
  EXPECT_EQ(AUTOSETUP_GETUSERNAME(setup_.c_str(), tiny, sizeof tiny), 0);
  EXPECT_EQ(AUTOSETUP_GETUSERNAME(nullptr, nullptr, 10), 0);
  // Left uninitialised, so that the empty string expected below can only come from the failing
  // call.
  char small[4];
  EXPECT_EQ(AUTOSETUP_GETDEFAULTFILENAME(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  std::string value, section;
  EXPECT_TRUE(carriermgr::split_cfg_entry("30=Options", value, section));
  EXPECT_EQ(value, "30");
  EXPECT_EQ(section, "Options");
  // The split is at the first equals sign: the value is a and the section is b=c.
  EXPECT_TRUE(carriermgr::split_cfg_entry("a=b=c", value, section));
  EXPECT_EQ(section, "b=c");
  EXPECT_FALSE(carriermgr::split_cfg_entry("plain", value, section));
  // A key list longer than the first buffer is read whole, in file order.
  for (int i = 0; i < 60; ++i) write("Many", ("Key" + std::to_string(i)).c_str(), "1", setup_);
  std::vector<std::string> keys = carriermgr::autosetup_key_list("Many", setup_.c_str());
  ASSERT_EQ(keys.size(), 60u);
  EXPECT_EQ(keys[59], "Key59");
}

TEST_F(AutoSetupTest, ChoosesBySectionGroupAndDefaultsRunsTheProgramAndCopiesEntries) {
  std::string system_cfg = cfg_;
  // The null file name makes the manager read the default file, the one SetUp wrote.
  DOAUTOSETUP(system_cfg.c_str(), user_cfg_.c_str(), "alice", nullptr);
  // Internet from the defaults, news from the group.
  EXPECT_EQ(value("User-Installed Transports", "Internet", user_cfg_), "Internet Mail");
  EXPECT_EQ(value("User-Installed Transports", "news", user_cfg_), "Confabula");
  // The setup program's file run let the SMTP page read the collected settings: the user's
  // host beats the default, the default gateway and password are added.
  EXPECT_EQ(value("SETTINGS", "HOST NAME", user_cfg_), "pop.alice.com");
  EXPECT_EQ(value("SETTINGS", "GATEWAY", user_cfg_), "smtp.default.com");
  EXPECT_EQ(qvcore::load_password(value("SETTINGS", "PASSWORD", user_cfg_)).value_or("?"), "shared pw");
  EXPECT_EQ(value("User-Installed Transports Cfgs", "Internet", user_cfg_), user_cfg_);
  // The entry 30=Options under Timeout becomes Timeout=30 in section Options of the system file;
  // the MailUser entry below goes to the user's file instead.
  EXPECT_EQ(value("Options", "Timeout", system_cfg), "30");
  EXPECT_EQ(value("Options", "Broken", system_cfg), "<none>");
  EXPECT_EQ(value("Compose", "Sig", user_cfg_), "yes");
  EXPECT_TRUE(scratch_files().empty()) << scratch_files()[0];
  // The setup program's file run removes the atom and clears the status at its end, so a leftover
  // of either would show that it had not finished.
  EXPECT_EQ(GlobalFindAtom(CARRIERCONF_ATOM_SYNCHRONIZER), 0);
  EXPECT_EQ(GETCARRIERCONFSTATUS(), CARRIERCONF_STATUS_NONE);
}

TEST_F(AutoSetupTest, OwnSectionNoBeatsDefaultYesAndLongNamesDoNothing) {
  // Her own no has to beat the YES under Mail Defaults, and without the Staff entry nothing
  // switches news on.
  write("alice", "Internet", "no", setup_);
  write("Staff", "news", nullptr, setup_);
  DOAUTOSETUP(cfg_.c_str(), user_cfg_.c_str(), "alice", setup_.c_str());
  EXPECT_EQ(value("User-Installed Transports", "Internet", user_cfg_), "<none>");
  EXPECT_EQ(value("User-Installed Transports", "news", user_cfg_), "<none>");
  // The configuration entries are copied even though no transport was chosen.
  EXPECT_EQ(value("Options", "Timeout", cfg_), "30");
  // Cleared so that a copy made by the next run would show.
  write("Options", "Timeout", nullptr, cfg_);
  // 64 characters need 65 bytes with the terminator, one more than a 64-byte user buffer holds.
  std::string long_name(64, 'u');
  DOAUTOSETUP(cfg_.c_str(), user_cfg_.c_str(), long_name.c_str(), setup_.c_str());
  EXPECT_EQ(value("Options", "Timeout", cfg_), "<none>");
  EXPECT_TRUE(scratch_files().empty());
}

}  // namespace
