// The URL library's text work: the scheme read at the start, the file-URL local-host rewrite,
// mailto parsing and the one-argument form of a URL.
#include "url_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows cover leading blanks, a second scheme later in the text, and texts with no valid
// scheme. "x mailto:a" gives "" because the blank cannot belong to a scheme.
TEST(UrlText, SchemeIsReadAtTheStartWithoutRegardToCase) {
  struct Case {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"mailto:a@b", "mailto"},       {"  MAILTO:a@b", "mailto"},  {"\tNews:comp.x", "news"},
      {"http://x/mailto:a@b", "http"}, {"x mailto:a", ""},           {"", ""},
      {"news", ""},                   {":x", ""},                  {"1a:b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(urlkit::SchemeOf(c.url), c.scheme) << c.url;
  EXPECT_EQ(urlkit::SchemeOf(nullptr), "");
}

// "localhostx" stays because the slash after the host is part of the match. An upper-case scheme
// is matched but keeps its case.
TEST(UrlText, OnlyFileUrlsLoseTheLocalHost) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"file://localhost/x", "file:///x"},       {"FILE://LOCALHOST/c/d.htm", "FILE:///c/d.htm"},
      {"file://localhost/", "file:///"},         {"http://localhost/x", "http://localhost/x"},
      {"file://localhostx/y", "file://localhostx/y"}, {"file:///a", "file:///a"},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    urlkit::RewriteLocalHost(buf.data());
    // Compared as a C string: the rewrite moves the terminator inside the buffer, while buf.size()
    // keeps the old length.
    EXPECT_STREQ(buf.c_str(), c.out) << c.in;
  }
  urlkit::RewriteLocalHost(nullptr);
}

TEST(UrlText, MailToIsParsedAndDecoded) {
  urlkit::MailTo m;
  // The address before "?" comes first, and the later "to=" is joined to it with ", ".
  ASSERT_TRUE(urlkit::ParseMailTo("mailto:joe%40x.example?subject=Hi%20there&body=a%0D%0Ab&cc=c@d&to=e@f", &m));
  EXPECT_EQ(m.to, "joe@x.example, e@f");
  EXPECT_EQ(m.subject, "Hi there");
  EXPECT_EQ(m.body, "a\r\nb");
  EXPECT_EQ(m.cc, "c@d");
  ASSERT_TRUE(urlkit::ParseMailTo("  MailTo:a@b?Subject=s", &m));
  EXPECT_EQ(m.to, "a@b");
  EXPECT_EQ(m.subject, "s");
  // The same m is reused, so an empty "to" here shows that the earlier "a@b" was cleared.
  ASSERT_TRUE(urlkit::ParseMailTo("mailto:", &m));
  EXPECT_EQ(m.to, "");
  EXPECT_FALSE(urlkit::ParseMailTo("http://x/?mailto:a@b", &m));
  EXPECT_FALSE(urlkit::ParseMailTo(nullptr, &m));
  EXPECT_EQ(urlkit::PercentDecode("%4"), "%4");
  // A bad escape stays as text and the scan goes on at the next character, so %41 still becomes
  // "A".
  EXPECT_EQ(urlkit::PercentDecode("%zz%41"), "%zzA");
}

TEST(UrlText, UrlBecomesExactlyOneWord) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://x/a b", "\"http://x/a%20b\""},
      {"http://x/\"q\"\t;$(id)", "\"http://x/%22q%22%09;$(id)\""},
      {"  http://x/", "\"http://x/\""},
      {"http://x/\x01\x7f\xe9", "\"http://x/%01%7F%E9\""},
  };
  for (const Case& c : cases) {
    std::string w;
    ASSERT_TRUE(urlkit::UrlArgument(c.in, &w)) << c.in;
    EXPECT_EQ(w, c.out);
  }
  // A refused URL must leave the output as it was, which the last check reads back.
  std::string w = "keep";
  EXPECT_FALSE(urlkit::UrlArgument("-e /bin/sh", &w));
  EXPECT_FALSE(urlkit::UrlArgument("", &w));
  EXPECT_FALSE(urlkit::UrlArgument("   ", &w));
  EXPECT_FALSE(urlkit::UrlArgument(nullptr, &w));
  EXPECT_EQ(w, "keep");
}

}  // namespace
