// Ordering a user's transports for an asking program, with the answers remembered per support.
#include "carriermgr_fixture.h"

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

}  // namespace
