// QVSMTP loaded as the suite loads it: the date entries by ordinal, the plug-in entries by
// name in any case, and the date round trip across time zones.
#include "qvsmtp.h"

#include <qvdates.h>

#include <win/module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Loads QVSMTP.DLL through the module loader and calls what GetProcAddress returns, so the export
// table is tested along with the functions. SmtpModule resolves ordinals 150 and 151 before each
// test, and the date tests go through those two pointers. The plug-in tests look their entries up
// by name and use entry to give the untyped address its signature. ZoneGuard changes the process
// time zone for one scope, which lets the date tests show that the local zone does not affect the
// result.
template <typename Fn>
Fn entry(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

class SmtpModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibrary("QVSMTP.DLL");
    // LoadLibrary reports errors as values up to 32, so a real handle lies above that.
    ASSERT_GT(reinterpret_cast<uintptr_t>(module_), 32u);
    to_text_ = entry<const char* (*)(LONG)>(GetProcAddress(module_, MAKEINTRESOURCE(150)));
    to_time_ = entry<LONG (*)(const char*)>(GetProcAddress(module_, MAKEINTRESOURCE(151)));
    ASSERT_NE(to_text_, nullptr);
    ASSERT_NE(to_time_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, so the handle is checked again before
    // it is freed.
    if (reinterpret_cast<uintptr_t>(module_) > 32) FreeLibrary(module_);
  }
  HINSTANCE module_ = nullptr;
  const char* (*to_text_)(LONG) = nullptr;
  LONG (*to_time_)(const char*) = nullptr;
};

// TZ belongs to the whole process, so the destructor puts back the earlier value, or removes the
// variable if there was none, and calls tzset again to make the C library take it up.
struct ZoneGuard {
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The text is copied because the setenv below may invalidate the pointer getenv gave.
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  bool had_;
  std::string old_;
};

TEST_F(SmtpModule, DateTextIsUtcAndReadsBackToTheSameSecond) {
  // 1996-11-05 12:07:00 UTC
  const LONG t = 847195620;
  for (const char* tz : {"UTC", "Europe/Berlin", "America/Los_Angeles", "Asia/Kolkata"}) {
    SCOPED_TRACE(tz);
    ZoneGuard zone(tz);
    const char* text = to_text_(t);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Tue, 05 Nov 1996 12:07:00 +0000");
    // The library's own buffer is passed straight back in; it holds until the next to_text_ call
    // on this thread.
    EXPECT_EQ(to_time_(text), t);
  }
}

// The module's date entries are the shared date library's, reached through its public header.
TEST_F(SmtpModule, DateEntriesAreTheSharedDateLibrarys) {
  ZoneGuard zone("UTC");
  // The epoch and 2147483647 are the first and last seconds of the non-negative signed 32-bit
  // range.
  for (LONG t : {LONG{0}, LONG{847195620}, LONG{2147483647}}) {
    const char* text = to_text_(t);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), qvdates::format_date(t, false));
    int64_t back = 0;
    ASSERT_TRUE(qvdates::parse_date(text, back));
    EXPECT_EQ(to_time_(text), back);
  }
}

TEST_F(SmtpModule, ReadsOtherZonesAndFailsWithMinusOne) {
  // The first three rows name one instant: 13:07 at +0100, 07:07 EST (five hours behind) and 04:07
  // PST (eight hours behind) are all 12:07 UTC. They also cover a two-digit year, a missing
  // weekday and missing seconds.
  const struct {
    const char* text;
    LONG expected;
  } cases[] = {
      {"Tue, 05 Nov 1996 13:07:00 +0100", 847195620},
      {"5 Nov 96 07:07:00 EST", 847195620},
      {"Tue, 05 Nov 1996 04:07 PST", 847195620},
      {"", -1},
      {"not a date", -1},
      {"Tue, 32 Nov 1996 13:07:00 +0100", -1},
      {"Tue, 05 Nov 1996 25:07:00 +0100", -1},
      {"Mon, 01 Jan 2200 00:00:00 +0000", -1},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_time_(c.text), c.expected);
  }
  EXPECT_EQ(to_time_(nullptr), -1);
}

TEST_F(SmtpModule, ExpiryArithmeticOfTheOutboxWorksOnTheResult) {
  // A week after the queueing time the record expires; a failed read never expires.
  const LONG queued = 1700000000;
  LONG back = to_time_(to_text_(queued));
  EXPECT_EQ(back, queued);
  // 604800 is seven days in seconds. The comparison is strict, so the record is expired one second
  // after the full week but not exactly at it, and the sums are made in 64 bits so that they
  // cannot overflow a LONG.
  EXPECT_TRUE(static_cast<int64_t>(back) + 604800 < static_cast<int64_t>(queued) + 604801);
  EXPECT_FALSE(static_cast<int64_t>(back) + 604800 < static_cast<int64_t>(queued) + 604800);
}

TEST_F(SmtpModule, PluginEntriesExistUnderAnyCase) {
  const char* names[] = {"XTPREGISTER", "XTPUNREGISTER", "XTPSENDMESSAGE", "XTPABORTSENDMESSAGE",
                         "XPTInstallForCurrUser", "XPTChangeSettingsForCurrUser", "XPTUninstallForCurrUser",
                         "XPTGetUIDllName", "XPTGetDllNameAndDesc", "XPTGlobalQuery", "XPTGetDefaultApp"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    FARPROC exact = GetProcAddress(module_, n);
    EXPECT_NE(exact, nullptr);
    std::string upper(n), lower(n);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Both spellings must give the same address as the exact one, not merely some entry.
    EXPECT_EQ(GetProcAddress(module_, upper.c_str()), exact);
    EXPECT_EQ(GetProcAddress(module_, lower.c_str()), exact);
  }
  EXPECT_EQ(GetProcAddress(module_, "XPTNoSuchEntry"), nullptr);
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCE(152)), nullptr);
}

TEST_F(SmtpModule, PluginAnswersAsTheInternetMailSupport) {
  auto reg = entry<int (*)()>(GetProcAddress(module_, "xtpregister"));
  auto send = entry<LONG (*)(LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID)>(
      GetProcAddress(module_, "XTPSENDMESSAGE"));
  auto ui = entry<int (*)(LPSTR, int)>(GetProcAddress(module_, "XPTGETUIDLLNAME"));
  auto desc = entry<int (*)(LPSTR, LPSTR)>(GetProcAddress(module_, "XPTGetDllNameAndDesc"));
  auto query = entry<int (*)(int, LPCSTR, LPVOID)>(GetProcAddress(module_, "XPTGlobalQuery"));
  auto app = entry<int (*)(LPSTR, int)>(GetProcAddress(module_, "XPTGetDefaultApp"));
  auto install = entry<int (*)(int, DWORD, HWND)>(GetProcAddress(module_, "XPTInstallForCurrUser"));
  EXPECT_EQ(reg(), 1);
  EXPECT_EQ(send(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);  // declines
  EXPECT_EQ(install(0, 0, nullptr), 1);

  char buf[80];
  ASSERT_EQ(ui(buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "QVSMTPUI.DLL");
  std::memset(buf, 'x', sizeof(buf));
  // Size 5 leaves room for four characters and the zero, hence "QVSM"; the fill of 'x' shows that
  // the zero is really written.
  EXPECT_EQ(ui(buf, 5), 1);
  EXPECT_STREQ(buf, "QVSM");
  // The marker shows that a size of 0 leaves the buffer untouched.
  buf[0] = 'k';
  EXPECT_EQ(ui(buf, 0), 0);
  EXPECT_EQ(buf[0], 'k');

  // These sizes equal the limits XPTGetDllNameAndDesc passes to copy_cut, as the call itself takes
  // no sizes.
  char name[26], description[126];
  ASSERT_EQ(desc(name, description), 1);
  EXPECT_STREQ(name, "Internet Mail");
  EXPECT_GT(std::strlen(description), 0u);
  EXPECT_EQ(desc(nullptr, description), 0);

  EXPECT_EQ(query(1, nullptr, nullptr), 1);
  EXPECT_EQ(query(0, "Mail", nullptr), 1);
  // Query 0 needs a named application, whereas query 1 above succeeds without one.
  EXPECT_EQ(query(0, nullptr, nullptr), 0);
  EXPECT_EQ(query(7, "Mail", nullptr), 0);
  ASSERT_EQ(app(buf, 80), 1);
  EXPECT_STREQ(buf, "Mail");
}

}  // namespace
