// The configuration files: where the user file is (MAILINFO, else the derived and registered
// name), the user transport cache with its reload rules, and the information-cache lines.
#include "carriermgr_fixture.h"

#include <map>

namespace {

using carriermgr_test::ManagerTest;
using carriermgr_test::names;

TEST_F(ManagerTest, MissingAndEmptyUserSectionsBothGiveTheEmptyList) {
  std::string file = add_user("alice", true);
  write("Other", "x", "1", file);
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], '\0');
  EXPECT_EQ(list[1], '\0');
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS(""), 0);
  // An empty section: written as a header only.
  std::string t = text(file) + "[User-Installed Transports]\r\n";
  ASSERT_TRUE(platform::write_text_file(file.c_str(), t));
  carriermgr::testing::reset_caches();
  list = GETUSERXPTNAMESLIST("alice");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], '\0');
  EXPECT_EQ(list[1], '\0');
}

TEST_F(ManagerTest, UserListReloadsForEachOtherUserAndServesARepeatFromItsCache) {
  std::string a = add_user("alice", true);
  std::string b = add_user("bob");
  write("User-Installed Transports", "Fax", "Internet Mail", a);
  write("User-Installed Transports", "news", "Confabula", b);
  EXPECT_EQ(names(GETUSERXPTNAMESLIST("alice")), std::vector<std::string>{"Fax"});
  unsigned reads = carriermgr::testing::section_reads(1);
  // Changed behind the cache: the same user's second read does not see it.
  write("User-Installed Transports", "Pager", "Internet Mail", a);
  EXPECT_EQ(names(GETUSERXPTNAMESLIST("alice")), std::vector<std::string>{"Fax"});
  EXPECT_EQ(carriermgr::testing::section_reads(1), reads);
  EXPECT_EQ(names(GETUSERXPTNAMESLIST("bob")), std::vector<std::string>{"news"});
  EXPECT_EQ(names(GETUSERXPTNAMESLIST(nullptr)), (std::vector<std::string>{"Fax", "Pager"}));
  EXPECT_EQ(carriermgr::testing::section_reads(1), reads + 2);
}

TEST_F(ManagerTest, DerivedUserFileIsRegisteredAndACollidingNameGetsItsOwn) {
  // Both users keep their mail in one directory, so their derived names would meet.
  add_user("longusername1", true, "C:\\SHARED");
  add_user("longusername2", false, "C:\\SHARED");
  carriermgr::testing::set_user_file_lookup([](LPCSTR, LPSTR buffer, WORD) -> WORD {
    buffer[0] = '\0';
    return 1;
  });
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS("longusername1"), 0);
  EXPECT_EQ(value("MAILFILE", "longusername1", cfg_), "C:\\SHARED\\longuser.CFG");
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS("longusername2"), 0);
  EXPECT_EQ(value("MAILFILE", "longusername2", cfg_), "C:\\SHARED\\longuse1.CFG");
  // Asking again keeps each user's own name.
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS("longusername1"), 0);
  EXPECT_EQ(value("MAILFILE", "longusername1", cfg_), "C:\\SHARED\\longuser.CFG");
  // With MAILINFO back, its registry now answers for both.
  carriermgr::testing::set_user_file_lookup(nullptr);
  EXPECT_EQ(user_file("longusername2"), "C:\\SHARED\\longuse1.CFG");
}

TEST(InfoCacheLine, ParsesPairsAndStopsAtAPairWithoutEquals) {
  struct Case {
    const char* line;
    bool ok;
    std::map<std::string, std::string> pairs;
  };
  const Case cases[] = {
      {"UI_DLLNAME=FAXUI.DLL,ASSOC_APP=Mail", true, {{"UI_DLLNAME", "FAXUI.DLL"}, {"ASSOC_APP", "Mail"}}},
      {"SEND=NO", true, {{"SEND", "NO"}}},
      {"SEND=NO,SEND=YES", true, {{"SEND", "YES"}}},
      {"UI_DLLNAME", false, {}},
      {"SEND=YES,ASSOC_APP", false, {{"SEND", "YES"}}},
      {"ASSOC_APP=", true, {{"ASSOC_APP", ""}}},
      {"A=b=c", true, {{"A", "b=c"}}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::map<std::string, std::string> m;
    EXPECT_EQ(carriermgr::parse_info_cache_line(c.line, m), c.ok);
    EXPECT_EQ(m, c.pairs);
  }
}

TEST_F(ManagerTest, InfoCacheLineWithTwoPairsAnswersAndAMalformedLineIsDeleted) {
  add_user("alice", true);
  install_support("Fax", "XPTFAX.DLL");
  int loads = log_count("XPTFAX", "Loads");
  write("Support16 Info Cache", "Fax", "UI_DLLNAME=CACHED.DLL,ASSOC_APP=Mail", cfg_);
  char buf[64] = "";
  EXPECT_EQ(CALL_GETXPTUIDLLNAME("Fax", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "CACHED.DLL");
  EXPECT_EQ(log_count("XPTFAX", "Loads"), loads);
  // ASSOC_APP "Mail" answers the program "mail".
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", "Fax", nullptr), 1);
  EXPECT_EQ(names(GETUSERORDEREDTRANSPORTLIST(nullptr, "mail", 0)), std::vector<std::string>{"Fax"});
  EXPECT_EQ(log_count("XPTFAX", "Loads"), loads);
  // A line holding only the key goes from the file; the support is asked again.
  write("Support16 Info Cache", "Fax", "UI_DLLNAME", cfg_);
  EXPECT_EQ(CALL_GETXPTUIDLLNAME("Fax", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "XPTFAXUI.DLL");
  EXPECT_EQ(log_count("XPTFAX", "UIName"), 1);
  EXPECT_EQ(value("Support16 Info Cache", "Fax", cfg_), "UI_DLLNAME=XPTFAXUI.DLL");
}

TEST_F(ManagerTest, WithoutMailCfgOrUserEveryCallAnswersZeroAndWritesNothing) {
  // No MAIL.CFG at all: no user either.
  char buf[64] = "x";
  EXPECT_EQ(INSTALLXPTSUPPORT("Fax", "XPTFAX.DLL"), 0);
  EXPECT_EQ(GETXPTSUPPORTNAMESLIST(), nullptr);
  EXPECT_EQ(ISXPTSUPPORTINSTALLED("Fax", nullptr), 0);
  EXPECT_EQ(GETSUPPORTDLL("Fax", buf, sizeof buf), 0);
  EXPECT_EQ(GETUSERXPTNAMESLIST(nullptr), nullptr);
  EXPECT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", "Fax", nullptr), 0);
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS(nullptr), 0);
  EXPECT_EQ(UNINSTALLXPTSUPPORT("Fax"), 0);
  EXPECT_FALSE(std::filesystem::exists(platform::dos_to_host(cfg_.c_str())));
}

}  // namespace
