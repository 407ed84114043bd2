// Date texts under several TZ values set here: the display form by the [intl] settings, the
// RFC 2822 year window, zones, the round trip through qvheaders' date writer, and the
// @date@ and @time@ fields of templates (also with the desktop clock in manual mode).
#include "msgcontent_fixture.h"

#include <ctime>

using namespace mctest;

namespace {

// Checks the reading and writing of date texts against fixed expectations, repeating the
// zone-dependent cases under several TZ values. A test sets TZ and the [intl] section of win.ini,
// has the settings read again, and then calls the formatter or parser. The display form shows the
// hour written in the text, while the time value takes the text's zone into account and falls back
// to local time when there is none. TZ and the C library's zone data are shared by the whole
// process, so the fixture saves and restores them around each test.
const char* const kZones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9", "NZST-12NZDT,M9.5.0,M4.1.0/3"};

class Dates : public Fixture {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_tz_ = tz ? tz : "";
    // Kept apart from the text so that an unset TZ is unset again afterwards instead of being left
    // as an empty value.
    had_tz_ = tz != nullptr;
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void set_tz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Replaces the whole win.ini, so no setting of an earlier case survives, and reads it at once
  // because the formatter works from the settings last read.
  void intl(const std::string& body) {
    write_host(root_.host("c/windows/win.ini"), "[intl]\r\n" + body);
    ReadIntlSettings();
  }
  std::string saved_tz_;
  bool had_tz_ = false;
};

}  // namespace

// The zone in the text never shifts the shown hour: 13:07 gives 1:07PM with +0100 and with -0800.
// In the twelve-hour form only hours above 12 are reduced, so 00:05 shows as 0:05AM and 12:30 as
// 12:30PM.
TEST_F(Dates, DisplayFollowsTheIntlSettingsAndTheTextsOwnFields) {
  const char* twelve = "iTime=0\r\niTLZero=0\r\nsTime=:\r\ns1159=AM\r\ns2359=PM\r\nsDate=/\r\n";
  struct Case {
    std::string settings;
    const char* text;
    const char* shown;
  } cases[] = {
      {std::string(twelve) + "sShortDate=M/d/yy\r\n", "Tue, 5 Nov 1996 13:07:00 +0100", "11/5/96 1:07PM"},
      {std::string(twelve) + "sShortDate=M/d/yy\r\n", "5 Nov 96 13:07:00 -0800", "11/5/96 1:07PM"},
      {std::string(twelve) + "sShortDate=MM/dd/yy\r\n", "Tue, 05 Nov 1996 13:07:00 +0100", "11/05/96 1:07PM"},
      {std::string(twelve) + "sShortDate=MM/dd/yy\r\n", "Sat, 1 Mar 1997 00:05:00 GMT", "03/01/97 0:05AM"},
      {std::string(twelve) + "sShortDate=MM/dd/yy\r\n", "Sat, 1 Mar 1997 12:30:00 GMT", "03/01/97 12:30PM"},
      {"iTime=1\r\niTLZero=1\r\nsTime=:\r\ns1159=AM\r\ns2359=PM\r\nsDate=/\r\nsShortDate=MM/dd/yy\r\n",
       "Tue, 05 Nov 1996 13:07:00 +0100", "11/05/96 13:07"},
      {"iTime=0\r\niTLZero=1\r\nsTime=.\r\ns1159=\r\ns2359=\r\nsDate=-\r\nsShortDate=d-M-yy\r\n",
       "Tue, 5 Nov 1996 9:07:00 +0100", "5-11-96 09.07"},
  };
  for (const char* tz : kZones) {
    set_tz(tz);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tz) + " " + c.text);
      intl(c.settings);
      EXPECT_STREQ(c.shown, FormatDisplayDateTime(c.text));
    }
  }
}

TEST_F(Dates, IntlSettingsReportChanges) {
  intl("sDate=/\r\n");
  EXPECT_FALSE(ReadIntlSettings());
  // Written directly and not through intl(), which would read the settings itself and use up the
  // change that the next call has to report.
  write_host(root_.host("c/windows/win.ini"), "[intl]\r\nsDate=.\r\n");
  EXPECT_TRUE(ReadIntlSettings());
  EXPECT_FALSE(ReadIntlSettings());
}

// Two-digit years below 50 belong to 2000 and those from 50 on to 1900, so 49 gives 2049 and 50
// gives 1950. A three-digit year counts from 1900, so 105 gives 2005. An unknown month name gives
// 13, and missing seconds give 0.
TEST_F(Dates, FieldsAndTheYearWindow) {
  struct Case {
    const char* text;
    int day, month, year, hour, minute, second;
  } cases[] = {
      {"Tue, 05 Nov 1996 13:07:09 +0100", 5, 11, 1996, 13, 7, 9},
      {"05 Nov 96 13:07:09", 5, 11, 1996, 13, 7, 9},
      {"1 Jan 49 00:00:00 GMT", 1, 1, 2049, 0, 0, 0},
      {"1 Jan 50 00:00:00 GMT", 1, 1, 1950, 0, 0, 0},
      {"1 Jan 00 23:59 GMT", 1, 1, 2000, 23, 59, 0},
      {"1 Feb 105 10:00:00 GMT", 1, 2, 2005, 10, 0, 0},
      {"31 Dec 2030 01:02:03 +0000", 31, 12, 2030, 1, 2, 3},
      {"2 Foo 1999 01:02:03", 2, 13, 1999, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int16_t d, m, y, h, mi, s;
    ParseDateFields(c.text, &d, &m, &y, &h, &mi, &s);
    EXPECT_EQ(c.day, d);
    EXPECT_EQ(c.month, m);
    EXPECT_EQ(c.year, y);
    EXPECT_EQ(c.hour, h);
    EXPECT_EQ(c.minute, mi);
    EXPECT_EQ(c.second, s);
  }
  LPCSTR day, month, year, time;
  EXPECT_TRUE(ParseDateText("5 Nov 1996 13:07", &day, &month, &year, &time));
  EXPECT_TRUE(ParseDateText("Tue, 5 Nov 1996 13:07", &day, &month, &year, &time));
  EXPECT_EQ(std::string("13:07"), time);
  EXPECT_FALSE(ParseDateText("Tue, 5 Nov 1996", &day, &month, &year, &time));
  EXPECT_FALSE(ParseDateText("", &day, &month, &year, &time));
  EXPECT_FALSE(ParseDateText(nullptr, &day, &month, &year, &time));
}

// An offset is subtracted to reach UTC: 05:37 at -0630 is 05:37 plus 6:30, which is 12:07, the
// same moment as 13:07 at +0100.
TEST_F(Dates, TimeValueHonoursTheZone) {
  struct tm utc = {};
  utc.tm_year = 96;
  utc.tm_mon = 10;
  utc.tm_mday = 5;
  utc.tm_hour = 12;
  utc.tm_min = 7;
  const LONG noon_utc = static_cast<LONG>(timegm(&utc));
  struct Case {
    const char* text;
    LONG expected;
  } cases[] = {
      {"Tue, 05 Nov 1996 13:07:00 +0100", noon_utc},
      {"Tue, 05 Nov 1996 12:07:00 GMT", noon_utc},
      {"Tue, 05 Nov 1996 12:07:00 UT", noon_utc},
      {"Tue, 05 Nov 1996 12:07:00 Z", noon_utc},
      {"Tue, 05 Nov 1996 07:07:00 EST", noon_utc},
      {"Tue, 05 Nov 1996 04:07:00 PST", noon_utc},
      {"Tue, 05 Nov 1996 05:37:00 -0630", noon_utc},
      {"Tue, 05 Nov 1996 12:07:00 +0000 (UTC)", noon_utc},
  };
  for (const char* tz : kZones) {
    set_tz(tz);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tz) + " " + c.text);
      EXPECT_EQ(c.expected, DateTextToTime(c.text));
    }
    // Without a zone the text is local time.
    struct tm local = {};
    local.tm_year = 96;
    local.tm_mon = 10;
    local.tm_mday = 5;
    local.tm_hour = 12;
    local.tm_min = 7;
    // Leaves it to mktime to decide on daylight time, which applies in November under the New
    // Zealand rule but not under the Eastern one.
    local.tm_isdst = -1;
    EXPECT_EQ(static_cast<LONG>(mktime(&local)), DateTextToTime("5 Nov 1996 12:07:00"));
    // qvheaders' text of a time value comes back to the same value.
    for (LONG t : {noon_utc, noon_utc + 86400 * 200, static_cast<LONG>(1700000000)}) {
      std::string text = FormatDateHeader(t);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(t, DateTextToTime(text.c_str())) << text;
    }
  }
}

TEST_F(Dates, FieldsOutOfRangeGiveTheCurrentTime) {
  for (const char* text : {"32 Nov 1996 10:00:00 GMT", "5 Foo 1996 10:00:00 GMT", "5 Nov 1899 10:00:00 GMT",
                           "5 Nov 1996 24:00:00 GMT", "5 Nov 1996 10:60:00 GMT", "garbage"}) {
    SCOPED_TRACE(text);
    // The clock is read before and after the conversion, so the result is bounded even when a
    // second passes in between.
    LONG before = GetCurrentTimeValue();
    LONG got = DateTextToTime(text);
    EXPECT_GE(got, before);
    EXPECT_LE(got, GetCurrentTimeValue());
  }
}

TEST_F(Dates, TemplateFieldsUnderAManualClock) {
  platform::testing::set_manual_clock(true);
  // The date field stands twice to show that both are replaced; the lone @ and the misspelt @dat@
  // must come through unchanged.
  write_host(work("sig.txt"), "On @date@ at @time@ (again @date@), mail me @ home @dat@\r\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t now = time(nullptr);
    CString out;
    ExpandDateTimeFields(out, dos("sig.txt").c_str());
    if (time(nullptr) != now) continue;  // a second passed between the two readings
    struct tm tm;
    localtime_r(&now, &tm);
    char date[16], clock[16];
    strftime(date, sizeof date, "%m/%d/%y", &tm);
    strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    EXPECT_EQ("On " + std::string(date) + " at " + clock + " (again " + date + "), mail me @ home @dat@\r\n",
              std::string(out));
    break;
  }
  platform::testing::set_manual_clock(false);
  // Starts out filled, so the empty result shows that a missing template clears the output.
  CString none = "x";
  ExpandDateTimeFields(none, dos("missing.txt").c_str());
  EXPECT_STREQ("", none);
}
