// Ordering a user's transports for an asking program, with the answers remembered per support.
#include "carriermgr_fixture.h"

#include <fstream>

namespace {

using carriermgr_test::ManagerTest;
using carriermgr_test::names;
using List = std::vector<std::string>;

class OrderingTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    file_ = add_user("alice", true);
    install_support("Internet Mail", "QVSMTP.DLL");
    install_support("Confabula", "QVNEWSCARRIER.DLL");
    install_support("FaxSupport", "XPTFAX.DLL");
    clear_log();  // the installs' checks of the entries
  }
  void transport(const char* name, const char* support) {
    ASSERT_EQ(INSTALLXPTFORUSER(nullptr, support, name, nullptr), 1) << name;
  }
  std::string cache(const char* support) { return value("Support16 Info Cache", support, cfg_); }
  // Adds text to a file as it stands, past the profile calls (lines they would not write).
  static void append_lines(const std::string& dos, const std::string& lines) {
    std::ofstream out(platform::dos_to_host(dos.c_str()), std::ios::binary | std::ios::app);
    out << lines;
    ASSERT_TRUE(out.good());
  }
  std::string file_;
};

TEST_F(OrderingTest, AssociatedFirstInternetLeadingThenTheUsableOnesOnRequest) {
  write("Support16 Info Cache", "Confabula", "ASSOC_APP=News", cfg_);
  write("Support16 Info Cache", "Internet Mail", "ASSOC_APP=Mail", cfg_);
  transport("news", "Confabula");
  transport("Internet", "Internet Mail");
  transport("Fax", "FaxSupport");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), (List{"Internet", "news", "Fax"}));
  EXPECT_EQ(log_count("QVNEWSCARRIER", "Loads"), 0);
  EXPECT_EQ(log_count("XPTFAX", "Loads"), 1);
  EXPECT_EQ(cache("FaxSupport"), "SEND=YES");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 0)), List{"Internet"});
  // The simpler list has no send question.
  EXPECT_EQ(names(GETUSERORDEREDTRANSPORTLIST(nullptr, "Mail", 1)), (List{"Internet", "news", "Fax"}));
  EXPECT_EQ(cache("FaxSupport"), "SEND=YES");
  EXPECT_EQ(GetModuleHandle("XPTFAX"), nullptr);
}

TEST_F(OrderingTest, InternetComesFirstEvenAfterAnotherAssociatedTransportButNotInLowerCase) {
  install_support("Pager", "XPTDEFAPP.DLL");
  transport("Beeper", "Pager");
  transport("Internet", "Internet Mail");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 0)), (List{"Internet", "Beeper"}));
  EXPECT_EQ(cache("Pager"), "ASSOC_APP=Mail");
  EXPECT_EQ(cache("Internet Mail"), "ASSOC_APP=Mail,SEND=YES");
  ASSERT_EQ(UNINSTALLXPTFORUSER(nullptr, "Internet"), 1);
  transport("internet", "Internet Mail");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 0)), (List{"Beeper", "internet"}));
}

TEST_F(OrderingTest, ASupportWithNeitherQueryEntryIsOfferedAmongTheOthersAndNeverRemembered) {
  install_support("Plain", "XPTNOQUERY.DLL");
  clear_log();
  transport("Plain1", "Plain");
  transport("Internet", "Internet Mail");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), (List{"Internet", "Plain1"}));
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), (List{"Internet", "Plain1"}));
  EXPECT_EQ(cache("Plain"), "<none>");
  EXPECT_EQ(log_count("XPTNOQUERY", "Loads"), 2);
}

TEST_F(OrderingTest, ASupportThatCannotSendIsLeftOutAndAskedAgain) {
  install_support("Mute", "XPTNOSEND.DLL");
  clear_log();
  transport("Quiet", "Mute");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), List{});
  EXPECT_EQ(cache("Mute"), "SEND=NO");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), List{});
  EXPECT_EQ(log_count("XPTNOSEND", "QuerySend"), 2);
  EXPECT_EQ(log_count("XPTNOSEND", "QueryAssoc"), 0);
}

TEST_F(OrderingTest, ASecondCallLoadsNoLibraryOnceEveryAssociationIsRemembered) {
  transport("news", "Confabula");
  transport("Internet", "Internet Mail");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "News", 1)), (List{"Internet", "news"}));
  EXPECT_EQ(log_count("QVNEWSCARRIER", "Loads"), 1);
  EXPECT_EQ(cache("Confabula"), "ASSOC_APP=News,SEND=YES");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "News", 1)), (List{"Internet", "news"}));
  EXPECT_EQ(log_count("QVNEWSCARRIER", "Loads"), 1);
  // A program the supports were not remembered for finds them among the others unasked.
  EXPECT_EQ(names(GETUSERORDEREDTRANSPORTLIST(nullptr, "Mail", 1)), (List{"Internet", "news"}));
  EXPECT_EQ(names(GETUSERORDEREDTRANSPORTLIST(nullptr, "Mail", 0)), List{});
  EXPECT_EQ(log_count("QVNEWSCARRIER", "Loads"), 1);
}

TEST_F(OrderingTest, AMissingLibraryGivesNoEntryAndAUserWithoutTransportsAnEmptyList) {
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), List{});
  LPSTR empty = GETUSERXPTORDEREDNAMESLIST("nobody", "Mail", 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(empty[1], '\0');
  write("Supported WIN16 Transports", "Gone", "NOSUCH.DLL", cfg_);
  write("User-Installed Transports", "Lost", "Gone", file_);
  carriermgr::testing::reset_caches();
  transport("Internet", "Internet Mail");
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 1)), List{"Internet"});
  EXPECT_EQ(cache("Gone"), "");
  EXPECT_TRUE(platform::testing::message_boxes().empty());
}

// The two sections of an ordering call are read whole: a transport's support and a support's
// remembered answers are found as a read of that one key finds them (case-blind keys with blanks
// around them, the first of two lines with one key, one pair of quotes taken off the value).
TEST_F(OrderingTest, RememberedAnswersAreFoundAsAReadOfTheirKeyFindsThem) {
  append_lines(file_, "\r\n[User-Installed Transports]\r\n; a comment\r\n  Internet =  \"Internet Mail\"  \r\n"
                      "news=Confabula\r\nNEWS=FaxSupport\r\nnot a key\r\n=FaxSupport\r\nFax='FaxSupport'\r\n");
  append_lines(cfg_, "\r\n[Support16 Info Cache]\r\n internet MAIL = \"ASSOC_APP=Mail,SEND=YES\"\r\n"
                     "Confabula=ASSOC_APP=News,SEND=YES\r\nCONFABULA=ASSOC_APP=Mail,SEND=YES\r\n"
                     "FaxSupport=ASSOC_APP=Mail,SEND=YES\r\n");
  carriermgr::testing::reset_caches();
  // "NEWS" reads as the first line of its key, "news": Confabula's answers, the first line's.
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "News", 0)), (List{"news", "NEWS"}));
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "News", 1)), (List{"news", "NEWS", "Internet", "Fax"}));
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "Mail", 0)), (List{"Internet", "Fax"}));
  EXPECT_EQ(names(GETUSERORDEREDTRANSPORTLIST(nullptr, "Mail", 1)), (List{"Internet", "Fax", "news", "NEWS"}));
  for (const char* library : {"QVSMTP", "QVNEWSCARRIER", "XPTFAX"}) EXPECT_EQ(log_count(library, "Loads"), 0) << library;
}

// Once a call writes a support's line or asks a support, a later transport of the same support
// finds what was written: a line that could not be read goes once and the support is asked
// once, and a support asked for one transport is not asked again for the next.
TEST_F(OrderingTest, ALaterTransportOfOneSupportSeesWhatTheCallWrote) {
  install_support("Pager", "XPTDEFAPP.DLL");
  transport("news", "Confabula");
  transport("news2", "Confabula");
  transport("Beeper", "Pager");
  transport("Beeper2", "Pager");
  write("Support16 Info Cache", "Confabula", "ASSOC_APP=News,SEND=YES", cfg_);
  clear_log();
  const List all{"news", "news2", "Beeper", "Beeper2"};
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "News", 1)), all);
  EXPECT_EQ(log_count("XPTDEFAPP", "DefaultApp"), 1);
  EXPECT_EQ(cache("Pager"), "ASSOC_APP=News");
  write("Support16 Info Cache", "Confabula", "ASSOC_APP=News,BROKEN", cfg_);
  EXPECT_EQ(names(GETUSERXPTORDEREDNAMESLIST(nullptr, "News", 1)), all);
  EXPECT_EQ(log_count("QVNEWSCARRIER", "QueryAssoc"), 1);
  EXPECT_EQ(cache("Confabula"), "ASSOC_APP=News,SEND=YES");
  EXPECT_EQ(log_count("XPTDEFAPP", "DefaultApp"), 1);
}

}  // namespace
