// The IMAP transport's entries as the manager sees them: names, the settings-page library,
// the queries, and an uninstall that deletes only the transport's own account file.
#include "carriermgr_fixture.h"

#include "qvimapcarrier.h"

#include <qvhelpers.h>

#include <cstring>

namespace {

using carriermgr_test::ManagerTest;

TEST(ImapEntries, NamesUiLibraryAndQueries) {
  char name[26] = "";
  char desc[126] = "";
  EXPECT_EQ(XPTGETDLLNAMEANDDESC(name, desc), 1);
  EXPECT_STREQ(name, "IMAP4");
  EXPECT_STREQ(desc,
               "Veltrane's support for Internet Message Access Protocol \r\n (supports IMAP4 multi servers & types)");
  struct Case {
    int size;
    int result;
    const char* text;
  };
  for (const Case& c : {Case{5, 1, "QVIM"}, Case{0, 0, "keep"}, Case{1, 1, ""}, Case{80, 1, "QVIMAPUI.DLL"}}) {
    char buf[80] = "keep";
    EXPECT_EQ(XPTGETUIDLLNAME(buf, c.size), c.result) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  EXPECT_EQ(XPTGLOBALQUERY(0, "Mail", nullptr), 0);
  EXPECT_EQ(XPTGLOBALQUERY(1, "Mail", nullptr), 0);
  EXPECT_EQ(XPTGLOBALQUERY(2, "Mail", nullptr), 1);
  EXPECT_EQ(XTPREGISTER(), 1);
  EXPECT_EQ(XTPUNREGISTER(), 1);
  EXPECT_EQ(XTPINSTALLINFO(), 0);
  EXPECT_EQ(XTPSENDMESSAGE(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(XPTINSTALLFORCURRUSER(0, 0, nullptr), 1);
  EXPECT_EQ(XPTCHANGESETTINGSFORCURRUSER("x", nullptr), 1);
  EXPECT_TRUE(qvimap::is_account_file_name("IMAP0.CFG"));
  EXPECT_TRUE(qvimap::is_account_file_name("imap123.cfg"));
  EXPECT_FALSE(qvimap::is_account_file_name("IMAP.CFG"));
  EXPECT_FALSE(qvimap::is_account_file_name("IMAP1x.CFG"));
  EXPECT_FALSE(qvimap::is_account_file_name("ALICE.CFG"));
}

TEST_F(ManagerTest, ImapUninstallDeletesOnlyItsOwnAccountFile) {
  std::string user_cfg = add_user("alice", true);
  char dir[260] = "";
  QVMGetUserMailbox("alice", dir, sizeof dir);
  std::string own = std::string(dir) + "\\IMAP3.CFG";
  write("Common", "TranName", "Work", own);
  std::string other = std::string(dir) + "\\IMAP4.CFG";
  write("Common", "TranName", "Home", other);
  install_support("IMAP4", "QVIMAPCARRIER.DLL");
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "Work", own.c_str()), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "Stray", other.c_str()), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "Self", user_cfg.c_str()), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "NoFile", nullptr), 1);
  EXPECT_EQ(XPTUNINSTALLFORCURRUSER("NoFile", nullptr), 1);
  EXPECT_EQ(XPTUNINSTALLFORCURRUSER("Self", nullptr), 1);
  EXPECT_EQ(XPTUNINSTALLFORCURRUSER("Stray", nullptr), 1);
  EXPECT_TRUE(QV_FILEEXISTS(const_cast<char*>(user_cfg.c_str()), 0));
  EXPECT_TRUE(QV_FILEEXISTS(const_cast<char*>(other.c_str()), 0));
  // Through the manager, as a user's removal of the transport does it.
  EXPECT_EQ(CALL_XPTUNINSTALLFORCURRUSER("Work", nullptr), 1);
  EXPECT_FALSE(QV_FILEEXISTS(const_cast<char*>(own.c_str()), 0));
}

}  // namespace
