// The cookie jar: Set-Cookie parsing, matching, the request header, saving and loading.
#include "cookie.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Checks the cookie code in memory, with the clock fixed at this moment so that expiries can be
// compared as exact numbers. Tables drive the date and Set-Cookie parsers and the request header,
// and further tests send a jar through Save and Load and fill it to its limit. The fixture sets
// the clock before each test and returns it to the system clock afterwards; tests that need time
// to pass move it forward themselves. A last test looks up the library's exported ordinals.
constexpr time_t kNow = 1767225600;  // 2026-01-01 00:00:00 UTC

class CookieTest : public ::testing::Test {
 protected:
  void SetUp() override { CQVCookieJar::SetNowForTesting(kNow); }
  // The override is static and shared by every jar in the process, so it must not outlast the
  // test.
  void TearDown() override { CQVCookieJar::SetNowForTesting(0); }
  static std::string header(CQVCookieJar& jar, const char* url, WORD secure = 0) {
    CQVSTRING out;
    CQVURL u(nullptr, url);
    jar.BuildHeader(out, u, secure);
    return out.GetString();
  }
  static void add(CQVCookieJar& jar, const char* url, const char* value) {
    CQVURL u(nullptr, url);
    jar.AddFromHeader(u, value);
  }
};

// The valid rows give the same date in several layouts, and the two-digit year 26 must come out as
// 2026. An unknown month and day 32 must both fail.
TEST_F(CookieTest, CookieDatesFollowTheCookieDateRules) {
  struct Case {
    const char* text;
    int64_t when;  // -1: no date
  } cases[] = {
      {"Thu, 01 Jan 2026 00:00:00 GMT", 1767225600},
      {"Thursday, 01-Jan-26 00:00:00 GMT", 1767225600},
      {"Thu Jan  1 00:00:00 2026", 1767225600},
      {"01-jan-1970 00:00:01 GMT", 1},
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Thu, 01 Foo 2026 00:00:00 GMT", -1},
      {"Thu, 32 Jan 2026 00:00:00 GMT", -1},
      {"garbage", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    int64_t t = -1;
    bool ok = qvcookie::ParseCookieDate(c.text, &t);
    // A failed parse is mapped to -1, the table's mark for no date.
    EXPECT_EQ(ok ? t : -1, c.when) << c.text;
  }
}

// Each row builds one cookie directly, without a jar. With request path "/a/b" and no path
// attribute the stored path is "/a"; the relative "path=rel" falls back to the default in the same
// way.
TEST_F(CookieTest, SetCookieValuesParse) {
  struct Case {
    const char* url;
    const char* set;
    const char* name;  // "" when refused
    const char* domain;
    const char* path;
    WORD secure;
    int32_t expires;
  } cases[] = {
      {"http://www.example.com/a/b", "id=1", "id", "www.example.com", "/a", 0, -1},
      {"http://www.example.com/", "id=1; Path=/x; Secure; HttpOnly", "id", "www.example.com", "/x", 1, -1},
      {"http://www.example.com/a", "id=1; path=rel", "id", "www.example.com", "/", 0, -1},
      {"http://www.example.com/", "id=1; Domain=.Example.COM", "id", ".example.com", "/", 0, -1},
      {"http://www.example.com/", "id=1; domain=www.example.com", "id", ".www.example.com", "/", 0, -1},
      {"http://www.example.com/", "id=1; domain=com", "", "", "", 0, -1},
      {"http://www.example.com/", "id=1; domain=badexample.com", "", "", "", 0, -1},
      {"http://www.example.com/", "id=1; domain=other.org", "", "", "", 0, -1},
      {"http://www.example.com/", "id=1; Expires=Wed, 09 Jun 2027 10:18:14 GMT", "id", "www.example.com", "/", 0,
       1812536294},
      {"http://www.example.com/", "id=1; Max-Age=60; Expires=Wed, 09 Jun 2027 10:18:14 GMT", "id", "www.example.com",
       "/", 0, static_cast<int32_t>(kNow + 60)},
      {"http://www.example.com/", "id=1; expires=Fri, 31 Dec 9999 23:59:59 GMT", "id", "www.example.com", "/", 0,
       2147483647},
      {"http://www.example.com/", "noequals", "", "", "", 0, -1},
      {"http://www.example.com/", "=v", "", "", "", 0, -1},
      {"http://www.example.com/", " sp = a b ; path=/", "sp", "www.example.com", "/", 0, -1},
  };
  for (const Case& c : cases) {
    CQVURL u(nullptr, c.url);
    CQVCookie k(u, c.set);
    EXPECT_STREQ(k.name.GetString(), c.name) << c.set;
    // The other fields of a refused cookie have no defined meaning for callers, so only the empty
    // name is checked.
    if (!*c.name) continue;
    EXPECT_STREQ(k.domain.GetString(), c.domain) << c.set;
    EXPECT_STREQ(k.path.GetString(), c.path) << c.set;
    EXPECT_EQ(k.secure, c.secure) << c.set;
    EXPECT_EQ(k.expires, c.expires) << c.set;
  }
  CQVURL u(nullptr, "http://x.example/");
  // One byte of name and 4097 of value make 4098, above the limit of 4096.
  std::string big(4097, 'v');
  CQVCookie k(u, ("n=" + big).c_str());
  EXPECT_TRUE(k.name.IsEmpty());
  CQVCookie none(u, nullptr);
  EXPECT_TRUE(none.name.IsEmpty());
}

// The jar is filled once and then asked for headers under different URLs. Hosts, path boundaries,
// path case and the secure flag each decide at least one row.
TEST_F(CookieTest, MatchingAndTheRequestHeader) {
  CQVCookieJar jar;
  add(jar, "http://www.example.com/", "host=1");
  add(jar, "http://www.example.com/", "dom=2; domain=example.com");
  add(jar, "http://www.example.com/", "deep=3; path=/docs");
  add(jar, "http://www.example.com/", "sec=4; secure");
  add(jar, "http://www.example.com/", "old=5; max-age=0");
  add(jar, "http://www.example.com/", "gone=6; expires=Thu, 01 Jan 2015 00:00:00 GMT");
  // Six were added, but the zero max-age and the 2015 date are already past, so those two are
  // never stored.
  EXPECT_EQ(jar.count, 4);
  struct Case {
    const char* url;
    WORD secure;
    const char* header;
  } cases[] = {
      {"http://www.example.com/", 0, "Cookie: dom=2; host=1\r\n"},
      {"http://www.example.com", 0, "Cookie: dom=2; host=1\r\n"},
      {"http://www.example.com/", 1, "Cookie: sec=4; dom=2; host=1\r\n"},
      {"http://www.example.com/docs/a", 0, "Cookie: deep=3; dom=2; host=1\r\n"},
      {"http://www.example.com/docs", 0, "Cookie: deep=3; dom=2; host=1\r\n"},
      {"http://www.example.com/docsx", 0, "Cookie: dom=2; host=1\r\n"},
      {"http://www.example.com/DOCS/a", 0, "Cookie: dom=2; host=1\r\n"},
      // Within one path the newer cookie comes first.
      {"http://a.example.com/", 0, "Cookie: dom=2\r\n"},
      {"http://example.com/", 0, "Cookie: dom=2\r\n"},
      {"http://badexample.com/", 0, ""},
      {"http://other.org/", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(header(jar, c.url, c.secure), c.header) << c.url;
  // Same name, domain and path: replaced, not piled up; a past expiry deletes.
  add(jar, "http://www.example.com/", "host=new");
  EXPECT_EQ(jar.count, 4);
  // The replacement is a fresh insertion, so "host" now comes before "dom", although it followed
  // it in the earlier rows.
  EXPECT_EQ(header(jar, "http://www.example.com/", 0), "Cookie: host=new; dom=2\r\n");
  add(jar, "http://www.example.com/", "host=x; max-age=0");
  // The expired "host" is not stored itself but still removes its twin, taking the count from four
  // to three.
  EXPECT_EQ(jar.count, 3);
  // A cookie that expires while kept is no longer sent.
  add(jar, "http://t.example/", "brief=1; max-age=10");
  EXPECT_EQ(header(jar, "http://t.example/", 0), "Cookie: brief=1\r\n");
  // The cookie expires at kNow + 10, so one second later it is held back, although it still sits
  // in the list.
  CQVCookieJar::SetNowForTesting(kNow + 11);
  EXPECT_EQ(header(jar, "http://t.example/", 0), "");
}

// Saves a jar, checks the lines it wrote, then loads them together with hand-written lines, good
// and bad.
TEST_F(CookieTest, SaveWritesPersistentLiveCookiesAndLoadReadsThemBack) {
  CQVCookieJar jar;
  add(jar, "http://www.example.com/", "session=1");
  // The TAB inside the value checks that loading splits at the first six TABs only and leaves the
  // rest to the value.
  add(jar, "http://www.example.com/", "host=a\tb; max-age=3600");
  add(jar, "http://www.example.com/", "dom=2; domain=example.com; path=/p; secure; max-age=3600");
  std::ostringstream out;
  EXPECT_EQ(jar.Save(out), 2);
  std::string t = out.str();
  // The expiry is kNow + 3600 = 1767229200.
  EXPECT_NE(t.find("www.example.com\tFALSE\t/\tFALSE\t1767229200\thost\ta\tb\n"), std::string::npos) << t;
  EXPECT_NE(t.find(".example.com\tTRUE\t/p\tTRUE\t1767229200\tdom\t2\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("session"), std::string::npos);

  // Blank lines, comments and "#HttpOnly_" lines as curl and wget write them.
  std::istringstream in(
      "# Netscape HTTP Cookie File\n\n"
      "#HttpOnly_.example.org\tTRUE\t/\tFALSE\t1900000000\thttponly\tyes\n"
      "  indented\tFALSE\t/\tFALSE\t1900000000\tc\td\n"
      "example.org\tFALSE\t/\tFALSE\t0\tsess\tion\n"
      "example.org\tFALSE\t/\tFALSE\t1000\texpired\tx\n"
      "bad line\n"
      "example.org\tFALSE\t/\tFALSE\tnotanumber\tn\tv\n" +
      t);
  CQVCookieJar back;
  // The four are "httponly", "sess" and the two saved cookies. The indented, expired, short and
  // non-numeric lines are skipped.
  EXPECT_EQ(back.Load(in), 4);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(header(back, "https://www.example.com/p/x", 1), "Cookie: dom=2; host=a\tb\r\n");
  EXPECT_EQ(header(back, "http://a.example.org/", 0), "Cookie: httponly=yes\r\n");
  // Expiry 0 in the file marks a session cookie, so "sess" is live. It was loaded after "httponly"
  // and shares its path, hence it comes first.
  EXPECT_EQ(header(back, "http://example.org/", 0), "Cookie: sess=ion; httponly=yes\r\n");
  // Two TABs instead of the required six, so the parse stops before any field is set.
  std::string line = "x\tFALSE\t/";
  CQVCookie partial(line.data());
  EXPECT_TRUE(partial.name.IsEmpty());
}

// Fills the jar to its limit of 3000. The first ten cookies live for 5 seconds and the others for
// an hour, so moving the clock frees exactly ten places.
TEST_F(CookieTest, TheJarIsBounded) {
  CQVCookieJar jar;
  for (int i = 0; i < 3000; ++i)
    add(jar, "http://b.example/", ("c" + std::to_string(i) + "=v; max-age=" + std::to_string(i < 10 ? 5 : 3600)).c_str());
  EXPECT_EQ(jar.count, 3000);
  add(jar, "http://b.example/", "extra=1; max-age=3600");
  EXPECT_EQ(jar.count, 3000) << "full, nothing expired: refused";
  CQVCookieJar::SetNowForTesting(kNow + 6);
  add(jar, "http://b.example/", "extra=1; max-age=3600");
  // 3000 minus the ten expired plus the new one gives 2991.
  EXPECT_EQ(jar.count, 2991) << "the expired ones went first";
  EXPECT_NE(header(jar, "http://b.example/", 0).find("extra=1"), std::string::npos);
}

}  // namespace

#include <windows.h>

namespace {

// Looks exports up by number through the Windows loader calls; a handle above 32 means the library
// loaded. Ordinal 607 must stay unresolved, so adding an export there breaks this test.
TEST(WebDocModule, TheJarsOrdinalsResolveInTheLibrary) {
  HINSTANCE lib = LoadLibrary("QVWEBDOC.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  for (WORD ord : {606, 608, 609, 610, 616, 619, 641, 642, 654})
    EXPECT_NE(GetProcAddress(lib, MAKEINTRESOURCE(ord)), nullptr) << ord;
  EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(607)), nullptr);
  FreeLibrary(lib);
}

}  // namespace
