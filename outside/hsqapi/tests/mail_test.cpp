// Mail delivered by SMTP to a sink written in Python on 127.0.0.1, read back with Python's
// email package: the header fields, no Bcc field though the Bcc recipient was in the envelope,
// the body with a line starting with ".", attachments byte-exact; no mail user, an unreachable
// or refusing relay, and bad input.
#include "hsqapi.h"
#include "smtp_sink.h"
#include "test_files.h"

#include <mailinfo.h>

#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using hsqapi_test::file_text;
using hsqapi_test::write_file;
using hsqapi_test::SmtpSink;

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(reinterpret_cast<uintptr_t>(module_ = LoadLibrary("HSQAPI.DLL")), 32u);
    sink_folder_ = root_.path() + "/sink";
    fs::create_directories(sink_folder_);
  }
  void TearDown() override { FreeLibrary(module_); }
  void add_user(const std::string& gateway) {
    ASSERT_TRUE(mailinfo::add_user("alice", ""));
    ASSERT_TRUE(mailinfo::set_current_user("alice"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "FullName", "Alice Example"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "Address", "alice@example.com"));
    ASSERT_TRUE(mailinfo::set_identity("alice", "Gateway", gateway));
  }
  std::string read_back(const std::string& eml) {
    return platform::testing::run_command(hsqapi_test::read_mail_command(eml));
  }
  fs::path local(const std::string& name) { return fs::path(root_.path()) / "c" / name; }
  platform::testing::TempDriveRoot root_;
  std::string sink_folder_;
  HMODULE module_ = nullptr;
};

TEST_F(MailTest, DeliversToTheGatewayWithoutABccField) {
  SmtpSink sink(sink_folder_, false);
  ASSERT_GT(sink.port(), 0);
  add_user("127.0.0.1:" + std::to_string(sink.port()));
  write_file(local("BODY.TXT"), "Hello,\r\n.a line that starts with a dot\r\nend\r\n");
  std::string picture(70000, '\0');
  std::mt19937 rng(7);
  for (auto& c : picture) c = static_cast<char>(rng());
  write_file(local("PIC.BIN"), picture);
  HSQSTATUS st = 99;
  ASSERT_TRUE(MAILPREPARE("", "Status report", "C:\\BODY.TXT", "", &st));
  ASSERT_TRUE(MAILADDRESS("to", "Bob <bob@example.org>", &st));
  ASSERT_TRUE(MAILADDRESS("CC", "carol@example.net", &st));
  ASSERT_TRUE(MAILADDRESS("Bcc", "dave@example.com", &st));
  ASSERT_TRUE(MAILATTACH("C:\\PIC.BIN", &st));
  ASSERT_TRUE(MAILSEND(&st));
  EXPECT_EQ(st, 0);

  EXPECT_EQ(file_text(sink_folder_ + "/1.env"),
            "MAIL FROM:<alice@example.com>\nRCPT TO:<bob@example.org>\nRCPT TO:<carol@example.net>\n"
            "RCPT TO:<dave@example.com>\n");
  const std::string eml = file_text(sink_folder_ + "/1.eml");
  EXPECT_EQ(eml.find("dave@"), std::string::npos);
  const std::string seen = read_back(sink_folder_ + "/1.eml");
  EXPECT_NE(seen.find("From: Alice Example <alice@example.com>\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("To: Bob <bob@example.org>\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Cc: carol@example.net\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Subject: Status report\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Bcc present: False\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find(".a line that starts with a dot"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Attachment: PIC.BIN\n"), std::string::npos) << seen;
  EXPECT_EQ(file_text(sink_folder_ + "/PIC.BIN.out") == picture, true);
  // The mail was sent: another MAILSEND has nothing prepared.
  EXPECT_FALSE(MAILSEND(&st));
  EXPECT_EQ(st, 11);
}

TEST_F(MailTest, NoUserUnreachableOrRefusingRelayAndBadInput) {
  HSQSTATUS st = 99;
  EXPECT_FALSE(MAILPREPARE("", "s", "", "", &st));
  EXPECT_EQ(st, 21);
  ASSERT_TRUE(MAILPREPARE("me@example.com", "s", "", "", &st));
  ASSERT_TRUE(MAILADDRESS("TO", "you@example.com", &st));
  EXPECT_FALSE(MAILSEND(&st));
  EXPECT_EQ(st, 21);  // no current mail user, so no gateway

  int closed_port;
  {
    SmtpSink probe(sink_folder_ + "/..", false);
    closed_port = probe.port();
  }
  add_user("127.0.0.1:" + std::to_string(closed_port));
  EXPECT_FALSE(MAILSEND(&st));
  EXPECT_EQ(st, 12);
  {
    SmtpSink refusing(sink_folder_, true);
    ASSERT_TRUE(mailinfo::set_identity("alice", "Gateway", "127.0.0.1:" + std::to_string(refusing.port())));
    EXPECT_FALSE(MAILSEND(&st));
    EXPECT_EQ(st, 12);
    EXPECT_FALSE(fs::exists(sink_folder_ + "/1.eml"));
  }

  struct Case {
    const char* what;
    std::function<BOOL(HSQSTATUS*)> call;
  };
  ASSERT_EQ(::mkfifo(local("PIPE.BIN").c_str(), 0600), 0);
  const std::vector<Case> cases = {
      {"unknown kind", [](HSQSTATUS* s) { return MAILADDRESS("FROM", "x@example.com", s); }},
      {"bad address", [](HSQSTATUS* s) { return MAILADDRESS("TO", "not an address <", s); }},
      {"address with a line break", [](HSQSTATUS* s) { return MAILADDRESS("TO", "a@b.c\r\nRCPT TO:<e@f.g>", s); }},
      {"missing attachment", [](HSQSTATUS* s) { return MAILATTACH("C:\\NONE.BIN", s); }},
      {"a folder as attachment", [](HSQSTATUS* s) { return MAILATTACH("C:\\", s); }},
      // Refused at once: reading the pipe, or opening it to read, would wait for a writer.
      {"a named pipe as attachment", [](HSQSTATUS* s) { return MAILATTACH("C:\\PIPE.BIN", s); }},
      {"missing body", [](HSQSTATUS* s) { return MAILPREPARE("me@example.com", "s", "C:\\NONE.TXT", "", s); }},
      {"subject with a line break", [](HSQSTATUS* s) { return MAILPREPARE("me@example.com", "s\r\nBcc: x@y.z", "", "", s); }},
      {"nothing prepared", [](HSQSTATUS* s) { return MAILADDRESS("TO", "x@example.com", s); }},
  };
  for (const auto& c : cases) {
    st = 99;
    EXPECT_FALSE(c.call(&st)) << c.what;
    EXPECT_EQ(st, 11) << c.what;
  }
  ASSERT_TRUE(MAILPREPARE("me@example.com", "s", "", "", &st));
  EXPECT_FALSE(MAILSEND(&st));  // no recipient
  EXPECT_EQ(st, 11);
}

}  // namespace
