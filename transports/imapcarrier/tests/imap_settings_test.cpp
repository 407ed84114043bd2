// The IMAP account settings: account files read and written key by key, the stored password
// between quotes, the shared mailbox list, the collection found through the manager's
// registrations, and the move of accounts out of the older imap.ini.
#include "carriermgr_fixture.h"

#include "qvimapcarrier.h"

#include <qvtraits/traitcontext.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using carriermgr_test::ManagerTest;

class ImapSettingsTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    user_cfg_ = add_user("alice", true);
    char dir[260] = "";
    QVMGetUserMailbox("alice", dir, sizeof dir);
    dir_ = dir;
    install_support("IMAP4", "QVIMAPCARRIER.DLL");
  }
  void TearDown() override {
    _DESTROYIMAPSETTINGS();
    ManagerTest::TearDown();
  }
  // An account file in the user's directory, registered for transport.
  std::string account(const char* transport, const char* file, const char* host, const char* user) {
    std::string path = dir_ + "\\" + file;
    write("Common", "TranName", transport, path);
    write("Common", "HostName", host, path);
    write("Common", "UserName", user, path);
    EXPECT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", transport, path.c_str()), 1);
    return path;
  }
  static IMAPSETNODE* load_node(const std::string& file, const char* root = "Common") {
    TRAITMNGRINI store(TRAITMNGRINI::FLAG_WRITETHROUGH, nullptr);
    store.SETFILE(STRPP(file.c_str()));
    TRAITCONTEXT ctx;
    ctx.SETMNGR(&store);
    ctx.SETPATH(root);
    IMAPSETNODE* node = CREATEIMAPSETNODE();
    EXPECT_EQ(node->LOAD(&ctx), 1);
    return node;
  }
  static void save_node(IMAPSETNODE* node, const std::string& file) {
    TRAITMNGRINI store(TRAITMNGRINI::FLAG_WRITETHROUGH, nullptr);
    store.SETFILE(STRPP(file.c_str()));
    TRAITCONTEXT ctx;
    ctx.SETMNGR(&store);
    ctx.SETPATH("Common");
    EXPECT_EQ(node->SAVE(&ctx), 1);
  }
  static void add_shared(IMAPSETNODE* node, const char* name) {
    char* block = new char[50];
    std::snprintf(block, 50, "%s", name);
    node->m_SharedMailBoxes.ADDTAIL(block);
  }
  std::string user_cfg_;
  std::string dir_;
};

TEST_F(ImapSettingsTest, NewNodeDefaultsAndMissingKeys) {
  IMAPSETNODE* node = CREATEIMAPSETNODE();
  EXPECT_EQ(node->m_nRefCount, 1);
  EXPECT_EQ(node->m_bConnectOnStart, 1);
  EXPECT_EQ(node->m_nPort, 143);
  EXPECT_EQ(node->m_lInboxNode, -2);
  EXPECT_EQ(node->m_lTrashNode, -2);
  node->RELEASE();
  // A file without PortN loads 143; without ConnectOnStart loads 0; missing numbers keep -2.
  std::string file = dir_ + "\\BARE.CFG";
  write("Common", "HostName", "imap.example.com", file);
  IMAPSETNODE* loaded = load_node(file);
  EXPECT_STREQ(loaded->m_szHostName, "imap.example.com");
  EXPECT_EQ(loaded->m_nPort, 143);
  EXPECT_EQ(loaded->m_bConnectOnStart, 0);
  EXPECT_EQ(loaded->m_lInboxNode, -2);
  EXPECT_STREQ(loaded->m_szPassword, "");
  EXPECT_EQ(loaded->m_SharedMailBoxes.GETCOUNT(), 0);
  loaded->ADDREF();
  loaded->RELEASE();
  loaded->RELEASE();
}

TEST_F(ImapSettingsTest, SaveWritesKeysInOrderWithQuotedStoredPasswordAndLoadsBack) {
  IMAPSETNODE* node = CREATEIMAPSETNODE();
  std::snprintf(node->m_szHostName, 50, "imap.example.com");
  std::snprintf(node->m_szTranName, 50, "Work");
  std::snprintf(node->m_szUserName, 50, "alice");
  std::snprintf(node->m_szPassword, 50, "s3cret; pass");
  std::snprintf(node->m_szFolderLocation, 80, "Mail/");
  node->m_lLastUniqId = 77;
  node->m_lInboxNode = 5;
  node->m_bKeepCache = 1;
  node->m_bDirectDelete = 1;
  node->m_nPort = 993;
  add_shared(node, "bob/INBOX");
  add_shared(node, "carol/Sent");
  std::string file = dir_ + "\\IMAP0.CFG";
  save_node(node, file);

  std::string content = text(file);
  size_t last = 0;
  for (const char* key : {"HostName=", "TranName=", "UserName=", "Passw=", "FolderLocation=", "LastUniqId=",
                          "InboxNode=", "TrashNode=", "KeepCache=", "ConnectOnStart=", "DirectDelete=",
                          "PortN=", "NSharedMailBoxes="}) {
    size_t at = content.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GE(at, last) << key;
    last = at;
  }
  EXPECT_NE(content.find("[Common^SharedMailBoxes]\nName1=bob/INBOX\nName2=carol/Sent\n"), std::string::npos)
      << content;
  // The password is in its stored form between quotes; the clear text is nowhere in the file.
  EXPECT_EQ(content.find("s3cret"), std::string::npos);
  size_t at = content.find("Passw='");
  ASSERT_NE(at, std::string::npos);
  size_t end = content.find("'\n", at + 7);
  ASSERT_NE(end, std::string::npos);
  std::string raw = content.substr(at + 7, end - at - 7);
  EXPECT_EQ(value("Common", "Passw", file), raw);  // the profile reader drops the quotes
  EXPECT_EQ(std::string(qvimap::clear_password(raw.c_str())), "s3cret; pass");

  IMAPSETNODE* back = load_node(file);
  EXPECT_STREQ(back->m_szPassword, "s3cret; pass");
  EXPECT_STREQ(back->m_szTranName, "Work");
  EXPECT_STREQ(back->m_szFolderLocation, "Mail/");
  EXPECT_EQ(back->m_lLastUniqId, 77u);
  EXPECT_EQ(back->m_lInboxNode, 5);
  EXPECT_EQ(back->m_lTrashNode, -2);
  EXPECT_EQ(back->m_bKeepCache, 1);
  EXPECT_EQ(back->m_bDirectDelete, 1);
  EXPECT_EQ(back->m_nPort, 993);
  ASSERT_EQ(back->m_SharedMailBoxes.GETCOUNT(), 2);
  EXPECT_STREQ(static_cast<char*>(back->m_SharedMailBoxes.GETAT(back->m_SharedMailBoxes.FINDINDEX(1))), "carol/Sent");
  // A long password whose stored form needs all 59 characters survives the round trip.
  std::snprintf(back->m_szPassword, 50, "%s", "a;b;c;d;e;f;g;h;i;j;abcdefghijklmnopqrstuvwxyz012");
  std::string want = back->m_szPassword;
  save_node(back, file);
  IMAPSETNODE* again = load_node(file);
  EXPECT_EQ(std::string(again->m_szPassword), want);
  again->RELEASE();
  back->RELEASE();
  node->RELEASE();
}

TEST_F(ImapSettingsTest, ShrunkSharedListLeavesOldKeysAndDeleteIsCaseSensitive) {
  IMAPSETNODE* node = CREATEIMAPSETNODE();
  for (const char* n : {"A", "B", "C"}) add_shared(node, n);
  std::string file = dir_ + "\\IMAP0.CFG";
  save_node(node, file);
  EXPECT_EQ(node->DELETESHAREDMAILBOX("b"), 0);
  EXPECT_EQ(node->DELETESHAREDMAILBOX("B"), 1);
  EXPECT_EQ(node->DELETESHAREDMAILBOX("C"), 1);
  EXPECT_EQ(node->DELETESHAREDMAILBOX("C"), 0);
  save_node(node, file);
  EXPECT_EQ(value("Common", "NSharedMailBoxes", file), "1");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name1", file), "A");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name2", file), "B");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name3", file), "C");
  IMAPSETNODE* back = load_node(file);
  EXPECT_EQ(back->m_SharedMailBoxes.GETCOUNT(), 1);
  back->RELEASE();
  node->RELEASE();
}

TEST_F(ImapSettingsTest, CollectionTakesOnlyExactImap4TransportsAndFindsIgnoringCase) {
  account("WORK", "IMAP0.CFG", "imap.work.com", "alice");
  account("Home", "IMAP1.CFG", "mail.home.net", "al");
  // A support spelled "imap4" is another support: its transport is no IMAP account.
  install_support("imap4x", "QVIMAPCARRIER.DLL");
  write("Supported WIN16 Transports", "imap4x", nullptr, cfg_);
  carriermgr::testing::reset_caches();
  write("Common", "HostName", "other", dir_ + "\\OTHER.CFG");
  write("User-Installed Transports", "Odd", "imap4", user_cfg_);
  write("User-Installed Transports Cfgs", "Odd", (dir_ + "\\OTHER.CFG").c_str(), user_cfg_);
  carriermgr::testing::reset_caches();
  write("SETTINGS", "IMAP_CachePath", "C:\\CACHE", user_cfg_);

  ASSERT_EQ(_INITIATEIMAPSETTINGS("C:\\OLD"), 1);
  ASSERT_NE(PIMAPSETTINGS, nullptr);
  EXPECT_EQ(PIMAPSETTINGS->GETCOUNT(), 2);
  EXPECT_EQ(std::string(PIMAPSETTINGS->GETCACHEDIR()), "C:\\CACHE");
  IMAPSETNODE* work = PIMAPSETTINGS->FINDIMAPNODE("work");
  ASSERT_NE(work, nullptr);
  EXPECT_STREQ(work->m_szHostName, "imap.work.com");
  EXPECT_EQ(PIMAPSETTINGS->FINDIMAPNODE("Odd"), nullptr);
  EXPECT_EQ(PIMAPSETTINGS->FINDIMAPNODE("MAIL.HOME.NET", "AL"), PIMAPSETTINGS->FINDIMAPNODE("home"));
  EXPECT_EQ(PIMAPSETTINGS->FINDIMAPNODE("mail.home.net", "bob"), nullptr);
  int seen = 0;
  for (QV_PTRLISTITERATOR it = PIMAPSETTINGS->GETNODESITERATOR(); it; it++) ++seen;
  EXPECT_EQ(seen, 2);

  std::snprintf(work->m_szFolderLocation, 80, "INBOX.");
  PIMAPSETTINGS->SETCACHEDIR("C:\\NEWCACHE");
  EXPECT_EQ(_SAVEIMAPSETTINGS(), 1);
  EXPECT_EQ(value("Common", "FolderLocation", dir_ + "\\IMAP0.CFG"), "INBOX.");
  EXPECT_EQ(value("SETTINGS", "IMAP_CachePath", user_cfg_), "C:\\NEWCACHE");
  EXPECT_EQ(_RELOADIMAPSETTINGS(), 1);
  EXPECT_EQ(PIMAPSETTINGS->GETCOUNT(), 2);
  _DESTROYIMAPSETTINGS();
  EXPECT_EQ(PIMAPSETTINGS, nullptr);
  EXPECT_EQ(_SAVEIMAPSETTINGS(), 0);
  EXPECT_EQ(_RELOADIMAPSETTINGS(), 0);
}

TEST_F(ImapSettingsTest, LoadWithoutTransportsGivesZero) {
  ASSERT_EQ(_INITIATEIMAPSETTINGS("C:\\"), 1);
  EXPECT_EQ(_RELOADIMAPSETTINGS(), 0);
  EXPECT_EQ(PIMAPSETTINGS->GETCOUNT(), 0);
}

TEST_F(ImapSettingsTest, MigrationMakesTheNextFreeOwnerOnlyFileAndReregisters) {
  std::string old = dir_ + "\\imap.ini";
  write("ImapSettings", "IMapNEntries", "2", old);
  write("ImapSettings^Element1", "TranName", "Other", old);
  write("ImapSettings^Element2", "TranName", "Legacy", old);
  write("ImapSettings^Element2", "HostName", "old.host", old);
  std::string quoted(qvimap::stored_password("pw"));
  write("ImapSettings^Element2", "Passw", quoted.c_str(), old);
  write("ImapSettings^Element2", "NSharedMailBoxes", "1", old);
  write("ImapSettings^Element2^SharedMailBoxes", "Name1", "shared/x", old);
  write("X", "y", "z", dir_ + "\\IMAP0.CFG");
  write("X", "y", "z", dir_ + "\\IMAP1.CFG");
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "Legacy", nullptr), 1);

  ASSERT_EQ(_INITIATEIMAPSETTINGS(dir_.c_str()), 1);
  ASSERT_EQ(PIMAPSETTINGS->GETCOUNT(), 1);
  IMAPSETNODE* node = PIMAPSETTINGS->FINDIMAPNODE("Legacy");
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->m_szHostName, "old.host");
  EXPECT_STREQ(node->m_szPassword, "pw");
  std::string made = dir_ + "\\IMAP2.CFG";
  EXPECT_EQ(std::string(node->m_strCfgPath), made);
  EXPECT_EQ(value("Common", "HostName", made), "old.host");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name1", made), "shared/x");
  EXPECT_EQ(value("X", "y", dir_ + "\\IMAP1.CFG"), "z");
  struct stat st {};
  ASSERT_EQ(stat(platform::dos_to_host(made.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char cfg[80] = "";
  ASSERT_EQ(GETXPTCFGPATHFORUSER(nullptr, "Legacy", cfg, sizeof cfg), 1);
  EXPECT_EQ(std::string(cfg), made);
  // A second load reads the new file, not imap.ini.
  write("Common", "HostName", "new.host", made);
  ASSERT_EQ(_RELOADIMAPSETTINGS(), 1);
  EXPECT_STREQ(PIMAPSETTINGS->FINDIMAPNODE("Legacy")->m_szHostName, "new.host");
}

TEST_F(ImapSettingsTest, MigrationSurvivesADamagedEntryCount) {
  std::string old = dir_ + "\\imap.ini";
  write("ImapSettings", "IMapNEntries", "2000000000", old);
  write("ImapSettings^Element1", "TranName", "Legacy", old);
  write("ImapSettings^Element1", "HostName", "old.host", old);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "Legacy", nullptr), 1);
  ASSERT_EQ(_INITIATEIMAPSETTINGS(dir_.c_str()), 1);  // ends: the count is capped
  ASSERT_NE(PIMAPSETTINGS->FINDIMAPNODE("Legacy"), nullptr);
  EXPECT_STREQ(PIMAPSETTINGS->FINDIMAPNODE("Legacy")->m_szHostName, "old.host");
}

TEST_F(ImapSettingsTest, MigrationWithEveryNameTakenOverwritesNothing) {
  std::string old = dir_ + "\\imap.ini";
  write("ImapSettings", "IMapNEntries", "1", old);
  write("ImapSettings^Element1", "TranName", "Legacy", old);
  write("ImapSettings^Element1", "HostName", "old.host", old);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "Legacy", nullptr), 1);
  std::string host_dir = platform::dos_to_host(dir_.c_str());
  for (int j = 0; j <= 9999; ++j) {
    std::FILE* f = std::fopen((host_dir + "/IMAP" + std::to_string(j) + ".CFG").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[Keep]\nMe=1\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(_INITIATEIMAPSETTINGS(dir_.c_str()), 1);
  IMAPSETNODE* node = PIMAPSETTINGS->FINDIMAPNODE("Legacy");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->m_strCfgPath.ISEMPTY());
  EXPECT_EQ(value("Keep", "Me", dir_ + "\\IMAP9999.CFG"), "1");
  EXPECT_EQ(value("Common", "HostName", dir_ + "\\IMAP9999.CFG"), "<none>");
  char cfg[80] = "x";
  GETXPTCFGPATHFORUSER(nullptr, "Legacy", cfg, sizeof cfg);
  EXPECT_STREQ(cfg, "");
  EXPECT_EQ(_SAVEIMAPSETTINGS(), 1);
  EXPECT_EQ(value("Common", "HostName", dir_ + "\\IMAP9999.CFG"), "<none>");
}

}  // namespace
