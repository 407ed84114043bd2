// Mail delivered by SMTP to a sink written in Python on 127.0.0.1, read back with Python's
// email package: the header fields, no Bcc field though the Bcc recipient was in the envelope,
// the body with a line starting with ".", attachments byte-exact; no mail user, an unreachable
// or refusing relay, and bad input.
#include "hsqapi.h"
#include "smtp_sink.h"
#include "test_files.h"

#include <mailinfo.h>

#include <platform/loopback_listener.h>
#include <platform/test_support.h>
#include <platform/testing.h>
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
using hsqapi_test::Aiosmtpd;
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

  platform::testing::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  add_user("127.0.0.1:" + std::to_string(refusing.port()));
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

// Debian's aiosmtpd as the relay: Date and Message-ID are there (as composed mail has them),
// a 5 MB attachment arrives byte for byte, and the Bcc recipient is in the envelope only.
TEST_F(MailTest, AiosmtpdGetsDateMessageIdAndAFiveMegabyteAttachment) {
  Aiosmtpd server(sink_folder_);
  ASSERT_GT(server.port(), 0);
  add_user("127.0.0.1:" + std::to_string(server.port()));
  write_file(local("BODY.TXT"), "The report is attached.\r\n");
  std::string data(5 << 20, '\0');
  std::mt19937 rng(11);
  for (auto& c : data) c = static_cast<char>(rng());
  write_file(local("REPORT.BIN"), data);
  HSQSTATUS st = 99;
  ASSERT_TRUE(MAILPREPARE("", "Monthly figures", "C:\\BODY.TXT", "", &st));
  ASSERT_TRUE(MAILADDRESS("TO", "Bob <bob@example.org>", &st));
  ASSERT_TRUE(MAILADDRESS("BCC", "hidden@example.com", &st));
  ASSERT_TRUE(MAILATTACH("C:\\REPORT.BIN", &st));
  ASSERT_TRUE(MAILSEND(&st)) << st;
  EXPECT_EQ(file_text(sink_folder_ + "/1.env"),
            "MAIL FROM:<alice@example.com>\nRCPT TO:<bob@example.org>\nRCPT TO:<hidden@example.com>\n");
  const std::string eml = file_text(sink_folder_ + "/1.eml");
  EXPECT_EQ(eml.find("hidden@"), std::string::npos);
  const std::string seen = read_back(sink_folder_ + "/1.eml");
  EXPECT_NE(seen.find("Bcc present: False\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Date parses: True\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Message-ID form: True\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Attachment: REPORT.BIN\n"), std::string::npos) << seen;
  EXPECT_TRUE(file_text(sink_folder_ + "/REPORT.BIN.out") == data) << "the attachment arrives byte-exact";
  // Two mails get two Message-IDs.
  ASSERT_TRUE(MAILPREPARE("", "Second", "", "", &st));
  ASSERT_TRUE(MAILADDRESS("TO", "bob@example.org", &st));
  ASSERT_TRUE(MAILSEND(&st));
  auto id_of = [](const std::string& text) {
    size_t at = text.find("\nMessage-Id: ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at + 1) - at);
  };
  EXPECT_FALSE(id_of(eml).empty());
  EXPECT_NE(id_of(eml), id_of(file_text(sink_folder_ + "/2.eml")));
}

// Addresses and names long enough to make header lines over 998 octets: every line that goes
// out is within the limit (what can be folded is folded), and what cannot be is refused with
// status 23 and a trace that names the field; nothing is sent then.
TEST_F(MailTest, NoHeaderLineOver998Octets) {
  Aiosmtpd server(sink_folder_);
  ASSERT_GT(server.port(), 0);
  add_user("127.0.0.1:" + std::to_string(server.port()));
  std::string long_name;
  while (long_name.size() < 3000) long_name += "Bartholomew ";
  struct Case {
    const char* what;
    std::string to;
    bool sent;  // false: refused with 23
  };
  const std::vector<Case> cases = {
      {"a 5000-character address", std::string(4988, 'a') + "@example.org", false},
      {"a 3000-character name", "\"" + long_name + "\" <bob@example.org>", true},
      {"400 recipients in one field", [] {
         std::string t;
         for (int i = 0; i < 400; ++i) t += (i ? ", r" : "r") + std::to_string(i) + "@example.org";
         return t;
       }(), true},
  };
  int stored = 0;
  for (const auto& c : cases) {
    platform::testing::capture_debug_output(true);
    platform::testing::clear_debug_output();
    HSQSTATUS st = 99;
    ASSERT_TRUE(MAILPREPARE("", "Long lines", "", "", &st));
    ASSERT_TRUE(MAILADDRESS("TO", c.to.c_str(), &st)) << c.what;
    BOOL ok = MAILSEND(&st);
    std::string trace = platform::testing::debug_output();
    platform::testing::capture_debug_output(false);
    if (!c.sent) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(st, 23) << c.what;
      EXPECT_NE(trace.find("the To field has a line of"), std::string::npos) << trace;
      EXPECT_FALSE(fs::exists(sink_folder_ + "/" + std::to_string(stored + 1) + ".eml")) << c.what;
      continue;
    }
    ASSERT_TRUE(ok) << c.what << ": status " << st << " " << trace;
    const std::string path = sink_folder_ + "/" + std::to_string(++stored) + ".eml";
    const std::string seen = read_back(path);
    size_t at = seen.find("Longest line: ");
    ASSERT_NE(at, std::string::npos) << seen;
    EXPECT_LE(std::stoi(seen.substr(at + 14)), 998) << c.what;
    // Unfolded by the reader, the field has every word and address that was given.
    const size_t to_at = seen.find("\nTo: ");
    ASSERT_NE(to_at, std::string::npos);
    const std::string to_line = seen.substr(to_at, seen.find('\n', to_at + 1) - to_at);
    for (const char* word : {"Bartholomew", "@example.org"}) {
      auto count = [&](const std::string& t) {
        int n = 0;
        for (size_t p = t.find(word); p != std::string::npos; p = t.find(word, p + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count(to_line), count(c.to)) << c.what << ": " << word;
    }
  }
}

}  // namespace
