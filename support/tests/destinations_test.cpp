// Where a report goes: default destinations, the international choice and the attach limit.
#include "supp_internal.h"
#include "supp_test_fixture.h"

using suppt::SupportTest;

namespace {
const char kSup[] = "C:\\QVSUITE\\support.sup";
const char kCfg[] = "C:\\QVUSER\\QVSUPP.CFG";
}  // namespace

TEST_F(SupportTest, DestinationsPutTheAliasBeforeEachDomain) {
  write_sup(
      "[Global]\r\nBaseEmailAddress=support.example\r\nBaseInternationalEmailAddress=@intl.example\r\n"
      "DefEmailAlias=help\r\nFtpAddress=ftp.example:2121/in\r\nFtpInternationalAddress=ftp.intl.example\r\n"
      "[Mail]\r\nEmailAlias=mail\r\n");
  qvsupp::Destinations own = qvsupp::DefaultDestinations(kSup, "Mail");
  EXPECT_EQ(own.email_usa, "mail@support.example");
  // The base address already starts with "@" here, and the result must not hold a second one.
  EXPECT_EQ(own.email_intl, "mail@intl.example");
  EXPECT_EQ(own.ftp_usa, "ftp.example:2121/in");
  EXPECT_EQ(own.ftp_intl, "ftp.intl.example");
  // This file has no DefApp section, so the alias comes from DefEmailAlias.
  EXPECT_EQ(qvsupp::DefaultDestinations(kSup, "DefApp").email_usa, "help@support.example");
}

// A stored IntlSupport wins over the default even when it is odd: "2" with a default of "1" gives
// 0, not 1.
TEST_F(SupportTest, InternationalChoiceFallsBackAndCountsOddValuesAsZero) {
  struct Case {
    const char* cfg;  // IntlSupport, nullptr: absent
    const char* def;  // DefIntlSupport, nullptr: absent
    int choice;
  } cases[] = {{nullptr, nullptr, 0}, {nullptr, "1", 1}, {"0", "1", 0}, {"1", nullptr, 1},
               {"2", "1", 0},         {nullptr, "7", 0}, {"x", nullptr, 0}};
  for (const auto& c : cases) {
    write_sup(std::string("[Global]\r\n") + (c.def ? std::string("DefIntlSupport=") + c.def + "\r\n" : ""));
    write("c/QVUSER/QVSUPP.CFG", std::string("[History]\r\n") + (c.cfg ? std::string("IntlSupport=") + c.cfg + "\r\n" : ""));
    EXPECT_EQ(qvsupp::InternationalChoice(kCfg, kSup), c.choice) << (c.cfg ? c.cfg : "-") << (c.def ? c.def : "-");
  }
}

// The limit itself is already too large. EmailAttachTHD counts thousands of bytes, so 2 lets 1999
// through and stops 2000.
TEST_F(SupportTest, ArchivesBelowTheThresholdGoWithTheEmail) {
  write_sup("[Global]\r\n");
  EXPECT_TRUE(qvsupp::AttachToEmail(99999, kSup));
  EXPECT_FALSE(qvsupp::AttachToEmail(100000, kSup));
  write_sup("[Global]\r\nEmailAttachTHD=2\r\n");
  EXPECT_TRUE(qvsupp::AttachToEmail(1999, kSup));
  EXPECT_FALSE(qvsupp::AttachToEmail(2000, kSup));
}
