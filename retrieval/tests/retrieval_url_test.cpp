// CQVURL: parsing per scheme, resolution against a base, decoding, escaping, composing and the
// display forms.
#include <retrieval/url.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

class RecordingSink : public CQVPNotifyError {
 public:
  explicit RecordingSink(int answer = -99) : answer_(answer) {}
  int Notify(const CQVError& error, int default_answer) override {
    codes.push_back(error.GetCode());
    return answer_ == -99 ? default_answer : answer_;
  }
  std::vector<int> codes;

 private:
  int answer_;
};

struct ParseCase {
  const char* text;
  int scheme;
  const char* host;
  int port;
  const char* path;
  const char* composed;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class RetrievalUrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RetrievalUrlParse, GivesSchemePartsAndComposedText) {
  const ParseCase& c = GetParam();
  CQVURL url(nullptr);
  ASSERT_TRUE(url.Parse(nullptr, c.text)) << c.text;
  EXPECT_EQ(url.GetScheme(), c.scheme) << c.text;
  EXPECT_STREQ(url.GetHost(), c.host) << c.text;
  EXPECT_EQ(url.GetPort(), c.port) << c.text;
  EXPECT_STREQ(url.GetPath(), c.path) << c.text;
  EXPECT_STREQ(url.GetURLString(), c.composed) << c.text;
  if (std::string(c.text) == c.composed) EXPECT_STREQ(url.GetGivenText(), "");
  else EXPECT_STREQ(url.GetGivenText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    RetrievalSchemes, RetrievalUrlParse,
    ::testing::Values(
        ParseCase{"http://H/a/b.html", 2, "H", 80, "/a/b.html", "http://H:80/a/b.html"},
        ParseCase{"HTTP://h.com/x", 2, "h.com", 80, "/x", "http://h.com:80/x"},
        ParseCase{"www.x.com/a", 2, "www.x.com", 80, "/a", "http://www.x.com:80/a"},
        ParseCase{"http://h:8080", 2, "h", 8080, "", "http://h:8080"},
        ParseCase{"http://h:80/x", 2, "h", 80, "/x", "http://h:80/x"},
        ParseCase{"http://h/a%20b", 2, "h", 80, "/a%20b", "http://h:80/a%20b"},
        ParseCase{"http://h/%7Euser", 2, "h", 80, "/~user", "http://h:80/%7Euser"},
        ParseCase{"http://h/./a/../b/./c", 2, "h", 80, "/b/c", "http://h:80/b/c"},
        ParseCase{"https://h/x", 13, "h", 443, "/x", "https://h:443/x"},
        // User information is split off an http authority and kept out of the composed form.
        ParseCase{"http://joe:pw@h:81/x", 2, "h", 81, "/x", "http://h:81/x"},
        ParseCase{"http://h/a@b", 2, "h", 80, "/a@b", "http://h:80/a@b"},
        ParseCase{"ftp://host/a@b", 4, "host", 21, "/a@b", "ftp://host:21/a@b"},
        ParseCase{"ftp://joe:pw@host/pub;type=i", 4, "host", 21, "/pub", "ftp://joe:pw@host:21/pub;type=i"},
        ParseCase{"ftp://host/", 4, "host", 21, "/", "ftp://host:21/"},
        ParseCase{"file:C|/dir/x.htm", 5, "localhost", 0, "/C|/dir/x.htm", "file://localhost/C|/dir/x.htm"},
        ParseCase{"file:///etc/x", 5, "localhost", 0, "/etc/x", "file://localhost/etc/x"},
        ParseCase{"mailto:joe@example.com", 7, "example.com", 0, "", "mailto:joe@example.com"},
        ParseCase{"news:comp.lang", 8, "", 119, "comp.lang", "news:comp.lang"},
        ParseCase{"news://server/", 8, "server", 119, "*", "news://server/*"},
        ParseCase{"news://server:120/grp", 8, "server", 120, "grp", "news://server:120/grp"},
        ParseCase{"gopher://host/%31foo", 3, "host", 70, "foo", "gopher://host:70/1foo"},
        ParseCase{"gopher://host/0bar", 3, "host", 70, "bar", "gopher://host:70/0bar"},
        ParseCase{"gopher://host", 3, "host", 70, "", "gopher://host:70"},
        ParseCase{"telnet://u:p@host:2323", 6, "host", 2323, "", "telnet://u:p@host:2323"},
        ParseCase{"pop://u@mail/box", 16, "mail", 110, "/box", "pop://u@mail:110/box"},
        ParseCase{"wais://h:210/db", 9, "h", 210, "/db", "wais://h:210"},
        ParseCase{"cid:part1.x@host", 11, "", 0, "part1.x@host", "cid:part1.x@host"},
        ParseCase{"mid:abc@def", 10, "", 0, "abc@def", "mid:abc@def"}));

TEST(RetrievalUrl, TypesQueryFragmentAndUserParts) {
  CQVURL ftp(nullptr, "ftp://joe:pw@host/pub;type=i");
  EXPECT_EQ(ftp.GetType(), 'i');
  EXPECT_STREQ(ftp.GetUser(), "joe");
  EXPECT_STREQ(ftp.GetPassword(), "pw");
  CQVURL g(nullptr, "gopher://host/0bar");
  EXPECT_EQ(g.GetType(), '0');
  CQVURL s(nullptr, "https://h/x?q=1#f");
  EXPECT_STREQ(s.GetQuery(), "q=1");
  EXPECT_STREQ(s.GetFragment(), "f");
  EXPECT_STREQ(s.GetURLString(), "https://h:443/x?q=1");
  EXPECT_STREQ(s.GetURLWithAnchor(), "https://h:443/x?q=1#f");
  CQVURL m(nullptr, "mailto:joe@example.com");
  EXPECT_STREQ(m.GetUser(), "joe");
}

TEST(RetrievalUrl, RefusesBadTextsAndKeepsTheOldValue) {
  const char* bad[] = {
      "http://",                 // an authority without a host
      "http://h%0D%0Aevil/x",    // a host that would carry a line break
      "http://h\r\nX: y/x",      // the same, unescaped
      "http://h%00.evil/x",      // a host cut short by NUL
      "?x",                      // a query with nothing to apply it to
      "#frag",
  };
  for (const char* text : bad) {
    RecordingSink sink;
    CQVURL url(&sink);
    ASSERT_TRUE(url.Parse(nullptr, "http://keep/me"));
    EXPECT_FALSE(url.Parse(nullptr, text)) << text;
    EXPECT_EQ(sink.codes, std::vector<int>{-1}) << text;
    EXPECT_STREQ(url.GetURLString(), "http://keep:80/me") << text;
  }
  CQVURL news(nullptr);
  RecordingSink sink;
  news.SetErrorSink(&sink);
  EXPECT_FALSE(news.Parse(nullptr, "news://"));
  EXPECT_TRUE(sink.codes.empty());  // fails without a report
}

// RFC 3986, section 5.4: every example whose scheme is one this class knows. The composed
// form always carries the port; "g:h" names an unknown scheme and is left out.
TEST(RetrievalUrl, ResolvesTheRfc3986Examples) {
  struct {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},        {"/g", "http://a/g"},
      {"//g", "http://g"},              {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},        {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},           {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},            {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},         {"../..", "http://a/"},
      {"../../", "http://a/"},          {"../../g", "http://a/g"},
      // abnormal examples (5.4.2)
      {"../../../g", "http://a/g"},     {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},           {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},        {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},       {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},    {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http://a/b/c/g"},  // the backward-compatible reading the RFC allows
  };
  CQVURL base(nullptr, "http://a/b/c/d;p?q");
  for (const auto& c : cases) {
    std::string want = c.want;
    size_t after_host = want.find('/', 7);
    want.insert(after_host == std::string::npos ? want.size() : after_host, ":80");
    CQVURL url(nullptr);
    ASSERT_TRUE(url.Parse(&base, c.ref)) << c.ref;
    EXPECT_EQ(std::string(url.GetURLWithAnchor()), want) << "reference " << c.ref;
  }
}

TEST(RetrievalUrl, DotsAboveTheRootAskTheSinkForHttpAndFailForFtp) {
  CQVURL base(nullptr, "http://H/a/b.html");
  struct {
    const char* ref;
    const char* path;
  } ok[] = {{"c.html", "/a/c.html"}, {"../c.html", "/c.html"}, {"./c.html", "/a/c.html"}};
  for (const auto& c : ok) {
    RecordingSink sink;
    CQVURL url(&base, c.ref, &sink);
    EXPECT_STREQ(url.GetPath(), c.path) << c.ref;
    EXPECT_TRUE(sink.codes.empty()) << c.ref;
  }
  {
    CQVURL url(&base, "../../c.html");  // no sink: goes on
    EXPECT_STREQ(url.GetPath(), "/c.html");
  }
  {
    RecordingSink sink;  // default answer 1: goes on
    CQVURL url(&base, "../../c.html", &sink);
    EXPECT_STREQ(url.GetPath(), "/c.html");
    EXPECT_EQ(sink.codes, std::vector<int>{0});
  }
  {
    RecordingSink sink(0);  // answer 0: the parse fails
    CQVURL url(&sink);
    EXPECT_FALSE(url.Parse(&base, "../../c.html"));
    EXPECT_EQ(sink.codes, std::vector<int>{0});
  }
  {
    CQVURL frag(&base, "#top");
    EXPECT_STREQ(frag.GetPath(), "/a/b.html");
    EXPECT_STREQ(frag.GetFragment(), "top");
    CQVURL query(&base, "?x=1");
    EXPECT_STREQ(query.GetPath(), "/a/b.html");
    EXPECT_STREQ(query.GetQuery(), "x=1");
  }
  CQVURL ftp_base(nullptr, "ftp://h/");
  RecordingSink sink;
  CQVURL up(&sink);
  EXPECT_FALSE(up.Parse(&ftp_base, "../x"));
  EXPECT_EQ(sink.codes, std::vector<int>{-1});
  CQVURL down(&ftp_base, "x/y");
  EXPECT_STREQ(down.GetURLString(), "ftp://h:21/x/y");
}

TEST(RetrievalUrl, RelativeTextWithoutBaseSchemeOrAgainstOtherScheme) {
  CQVURL empty_base(nullptr);
  RecordingSink sink;
  CQVURL url(&sink);
  EXPECT_FALSE(url.Parse(&empty_base, "x.html"));  // a base of scheme 0
  CQVURL ftp_base(nullptr, "ftp://h/d/");
  CQVURL other(&ftp_base, "http://web/p");
  EXPECT_STREQ(other.GetURLString(), "http://web:80/p");
  CQVURL mail_base(nullptr, "mailto:a@b");
  CQVURL rel(&sink);
  EXPECT_FALSE(rel.Parse(&mail_base, "#x"));  // a fragment against a base that is not http or file
}

TEST(RetrievalUrl, DecodesTheWholeTextWithItsRules) {
  EXPECT_STREQ(UrlDecode("100%"), "100");
  EXPECT_STREQ(UrlDecode("%4"), "\x04");
  EXPECT_STREQ(UrlDecode("%%41"), "A");
  EXPECT_STREQ(UrlDecode("a%2fb%2Fc"), "a/b/c");
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "%41";
  EXPECT_EQ(std::string(UrlDecode(long_text.c_str())), std::string(2000, 'A'));
  std::string long_path = "http://h/" + std::string(3000, 'p') + "%20end";
  CQVURL url(nullptr, long_path.c_str());
  EXPECT_EQ(std::string(url.GetPath()), "/" + std::string(3000, 'p') + "%20end");
}

TEST(RetrievalUrl, EscapesPathsAndRequestTargets) {
  EXPECT_STREQ(CQVURL::EscapePath(" \"%;<>?#\x01\x7F\x80" "a~"), "%20%22%25%3B%3C%3E%3F%23%01%7F%80a~");
  struct {
    const char* text;
    const char* target;
  } cases[] = {
      {"http://h", "/"},
      {"http://h/a/b.html?x=1", "/a/b.html?x=1"},
      {"http://h/a%20b/x?q=1 2", "/a%20b/x?q=1%202"},
      {"http://h/%0D%0AHost:%20evil", "/%0D%0AHost:%20evil"},
      {"http://h/%C3%A9t%C3%A9", "/%C3%A9t%C3%A9"},
      {"http://h/a%3Fb", "/a%3Fb"},
      {"https://h/a b", "/a%20b"},
  };
  for (const auto& c : cases) {
    CQVURL url(nullptr, c.text);
    CQVSTRING target = url.GetRequestTarget();
    EXPECT_STREQ(target, c.target) << c.text;
    for (const char* p = target; *p; ++p) {
      EXPECT_FALSE((unsigned char)*p <= 0x20 || (unsigned char)*p >= 0x7F) << c.text;
    }
  }
}

TEST(RetrievalUrl, FormEncoding) {
  CQVSTRING v("a b=c&d\r\n%;/#?:+\xE9");
  CQVURL::EncodeFormValue(v);
  EXPECT_STREQ(v, "a+b%3Dc%26d%0D%0A%25%3B%2F%23%3F%3A%2B%E9");
  // Only letters, digits and the four unreserved marks stay as they are.
  CQVSTRING w("Az09-._~!*'()\"<>\x01\x7F\xFF");
  CQVURL::EncodeFormValue(w);
  EXPECT_STREQ(w, "Az09-._~%21%2A%27%28%29%22%3C%3E%01%7F%FF");
}

TEST(RetrievalUrl, ShortenAndDisplayForms) {
  EXPECT_STREQ(ShortenUrlForDisplay("http://h:80/a/b/c.htm"), ".../c.htm");
  EXPECT_STREQ(ShortenUrlForDisplay("http://h:80/c.htm"), "c.htm");
  EXPECT_STREQ(ShortenUrlForDisplay("http://h:80"), "");
  EXPECT_STREQ(ShortenUrlForDisplay("mailto:x@y"), "");
  struct {
    const char* text;
    const char* display;
  } cases[] = {
      {"http://h/a/b/c.htm", "http://h/.../c.htm"},
      {"ftp://h/f.txt", "ftp://h/f.txt"},
      {"telnet://u:p@h", "telnet://h"},
      {"mailto:a@b", "mailto:a@b"},
      {"news:comp.lang", "news:comp.lang"},
  };
  for (const auto& c : cases) {
    CQVURL url(nullptr, c.text);
    EXPECT_STREQ(url.GetDisplayText(), c.display) << c.text;
  }
  EXPECT_STREQ(CQVURL::GetSchemeName(13), "https");
  EXPECT_STREQ(CQVURL::GetSchemeName(1), "unknown");
  EXPECT_EQ(SchemeFromPrefix("QV-MID:x"), 12);
  EXPECT_EQ(SchemeFromPrefix("httpx:"), 0);
}

TEST(RetrievalUrl, StripsPasswordsFromUrlTexts) {
  EXPECT_STREQ(StripUrlPassword("ftp://joe:pw@h/x"), "ftp://joe@h/x");
  EXPECT_STREQ(StripUrlPassword("pop://u:secret@mail:110/box"), "pop://u@mail:110/box");
  EXPECT_STREQ(StripUrlPassword("http://h/a:b@c"), "http://h/a:b@c");
  EXPECT_STREQ(StripUrlPassword("mailto:a@b"), "mailto:a@b");
  EXPECT_STREQ(StripUrlPassword("ftp://joe@h/"), "ftp://joe@h/");
}

TEST(RetrievalUrl, CopyAssignCloneAndEquality) {
  RecordingSink sink;
  CQVURL a(&sink);
  a.Parse(nullptr, "http://h/x");
  CQVURL b(a);
  EXPECT_TRUE(b.IsEqual(a));
  EXPECT_EQ(b.GetErrorRef().Get(), &sink);
  CQVURL c(nullptr);
  c = a;
  EXPECT_EQ(c.GetErrorRef().Get(), nullptr);
  EXPECT_STREQ(c.GetPath(), "/x");
  std::unique_ptr<CQVErrorReporter> clone(a.Clone());
  auto* url = dynamic_cast<CQVURL*>(clone.get());
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url->GetURLString(), "");
  EXPECT_FALSE(url->IsEqual(a));
  CQVURL self(nullptr, "http://a/b/c");
  ASSERT_TRUE(self.Parse(&self, "d"));  // resolving against itself
  EXPECT_STREQ(self.GetURLString(), "http://a:80/b/d");
}

}  // namespace

namespace {

// A port is decimal digits of at most 65535: anything else makes the URL invalid (it used to
// wrap round, so that ":70000" named port 4464 and ":-1" port 65535).
TEST(RetrievalUrl, PortsOutsideTheRangeOrWithOtherCharactersAreRefused) {
  const char* bad[] = {
      "http://h:70000/",  "http://h:-1/",     "http://h:65536/", "http://h:12345678901234567890/",
      "http://h:8o/",     "http://h: 80/",    "http://h:+80/",   "ftp://h:99999/x",
      "news://s:1x/grp",  "wais://h:1e3/db",  "telnet://h:7a",   "pop://u@h:-5/box",
  };
  for (const char* text : bad) {
    RecordingSink sink;
    CQVURL url(&sink);
    ASSERT_TRUE(url.Parse(nullptr, "http://keep/me"));
    EXPECT_FALSE(url.Parse(nullptr, text)) << text;
    EXPECT_EQ(sink.codes, std::vector<int>{-1}) << text;
    EXPECT_STREQ(url.GetURLString(), "http://keep:80/me") << text;
  }
  struct {
    const char* text;
    unsigned port;
  } good[] = {{"http://h:65535/", 65535}, {"http://h:0/", 0},         {"http://h:00080/", 80},
              {"http://h:/x", 80},        {"telnet://h:2323/", 2323}, {"news://s:120/g", 120}};
  for (const auto& g : good) {
    CQVURL url(nullptr);
    ASSERT_TRUE(url.Parse(nullptr, g.text)) << g.text;
    EXPECT_EQ(url.GetPort(), g.port) << g.text;
  }
}

// The decoded path is what a request names, the composed text what the cache key names: a
// path whose decoding holds a NUL would make the two differ, so the URL is refused.
TEST(RetrievalUrl, PathDecodingToNulIsRefused) {
  CQVURL base(nullptr, "http://h/dir/page.html");
  const char* bad[] = {"http://h/a%00b", "http://h/%00", "x%00.html", "/a%0", "ftp://h/f%00", "mailto:a%00b@h"};
  for (const char* text : bad) {
    RecordingSink sink;
    CQVURL url(&sink);
    EXPECT_FALSE(url.Parse(&base, text)) << text;
    EXPECT_EQ(sink.codes, std::vector<int>{-1}) << text;
  }
  CQVURL ok(nullptr, "http://h/a%01b");
  EXPECT_STREQ(ok.GetPath(), "/a%01b");
  EXPECT_STREQ(ok.GetURLString(), "http://h:80/a%01b");
}

// Parsing a URL against itself, or its own text, reads the old parts while it builds the new.
TEST(RetrievalUrl, ParseAgainstItselfAndOfItsOwnText) {
  CQVURL url(nullptr, "http://h/a/b/c.html?q=1#f");
  ASSERT_TRUE(url.Parse(&url, "../d.html"));
  EXPECT_STREQ(url.GetURLString(), "http://h:80/a/d.html");
  ASSERT_TRUE(url.Parse(&url, "?z=2"));
  EXPECT_STREQ(url.GetURLString(), "http://h:80/a/d.html?z=2");
  ASSERT_TRUE(url.Parse(&url, "#top"));
  EXPECT_STREQ(url.GetURLWithAnchor(), "http://h:80/a/d.html?z=2#top");
  ASSERT_TRUE(url.Parse(nullptr, url.GetURLString()));
  EXPECT_STREQ(url.GetURLString(), "http://h:80/a/d.html?z=2");
  CQVURL wais(nullptr, "wais://h:210/db");
  CQVURL copy(wais);
  EXPECT_STREQ(copy.GetPath(), "/db");  // a part the composed form leaves out is kept
  CQVURL rel(&copy, "//other/x");
  EXPECT_STREQ(rel.GetHost(), "other");
}

}  // namespace
