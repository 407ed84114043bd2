// The proxy settings against a real configuration file on the test drive.
#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "msgwindows/proxy_settings.h"

namespace {
constexpr const char* kFile = "C:\\MAIL.INI";

std::string read_key(const char* key) {
  char buf[256] = "";
  GetPrivateProfileString("Proxy", key, "<none>", buf, sizeof buf, kFile);
  return buf;
}
}  // namespace

TEST(ProxySettings, NoSectionGivesDefaults) {
  platform::testing::TempDriveRoot root;
  { std::ofstream(root.host("c/mail.ini")) << "[Other]\r\nA=1\r\n"; }
  ProxySettings s(kFile);
  EXPECT_EQ("", s.host);
  EXPECT_EQ(80, s.port);
  EXPECT_EQ(0, s.use_proxy);
  EXPECT_TRUE(s.excluded_hosts.empty());
  EXPECT_TRUE(s.excluded_domains.empty());
}

TEST(ProxySettings, ReadsCountsSkippingEmptyEntries) {
  platform::testing::TempDriveRoot root;
  {
    std::ofstream(root.host("c/mail.ini"))
        << "[Proxy]\r\nHTTP Server=proxy.local\r\nHTTP Port=-25536\r\nHTTP Use Proxy=1\r\n"
           "NumExcludeHosts=3\r\nExcludeHost0=a\r\nExcludeHost1=\r\nExcludeHost2=c\r\nExcludeHost3=beyond\r\n"
           "NumExcludeDomains=junk\r\nExcludeDomain0=ignored.org\r\n";
  }
  ProxySettings s(kFile);
  EXPECT_EQ("proxy.local", s.host);
  EXPECT_EQ(40000, s.port);  // the 16 bits of a negative number written by a signed writer
  EXPECT_EQ(1, s.use_proxy);
  EXPECT_EQ((std::set<std::string>{"a", "c"}), s.excluded_hosts);
  EXPECT_TRUE(s.excluded_domains.empty());
}

TEST(ProxySettings, SaveWritesUnsignedPortAndDropsStaleKeys) {
  platform::testing::TempDriveRoot root;
  ProxySettings s(kFile);
  s.host = "10.0.0.1";
  s.port = 40000;
  s.use_proxy = 1;
  s.excluded_hosts = {"h0", "h1", "h2", "h3", "h4"};
  s.excluded_domains = {"example.com"};
  ASSERT_TRUE(s.Save());
  EXPECT_EQ("40000", read_key("HTTP Port"));
  EXPECT_EQ("h4", read_key("ExcludeHost4"));

  // Another window saves a shorter list; this one re-reads and sees exactly that list.
  ProxySettings other(kFile);
  other.excluded_hosts = {"h0", "h9"};
  ASSERT_TRUE(other.Save());
  EXPECT_EQ("2", read_key("NumExcludeHosts"));
  EXPECT_EQ("<none>", read_key("ExcludeHost2"));
  EXPECT_EQ("<none>", read_key("ExcludeHost4"));
  s.Load();
  EXPECT_EQ((std::set<std::string>{"h0", "h9"}), s.excluded_hosts);
  EXPECT_EQ(40000, s.port);
  EXPECT_EQ("10.0.0.1", s.host);
}

TEST(ProxySettings, NoFileMeansDefaultsAndNothingWritten) {
  platform::testing::TempDriveRoot root;
  ProxySettings s("");
  s.host = "x";
  EXPECT_FALSE(s.Save());
  s.Load();
  EXPECT_EQ("", s.host);
  EXPECT_EQ(80, s.port);
}

TEST(ProxySettings, ExclusionTriesEveryDomainSuffix) {
  platform::testing::TempDriveRoot root;
  ProxySettings s("");
  s.excluded_hosts = {"intranet"};
  s.excluded_domains = {"example.com"};
  struct Case {
    const char* host;
    bool excluded;
  } cases[] = {
      {"intranet", true},         {"INTRANET", true},         {"example.com", true},
      {"www.example.com", true},  {"a.b.c.Example.COM", true}, {"badexample.com", false},
      {"example.com.evil", false}, {"www.other.org", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.excluded, s.IsExcluded(c.host)) << c.host;
  EXPECT_FALSE(s.IsExcluded(nullptr));
}
