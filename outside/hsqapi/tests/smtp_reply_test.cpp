// SMTP replies fed at every split point: single and multi-line replies, and the lines that put
// the reader in its failed state.
#include "smtp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::string input;
  std::vector<std::pair<int, size_t>> replies;  // code and line count of each complete reply
  bool failed;
};

TEST(SmtpReplyReaderTest, ReadsRepliesAtEverySplit) {
  const std::vector<Case> cases = {
      {"greeting", "220 ready\r\n", {{220, 1}}, false},
      {"multi-line", "250-one\r\n250-two\r\n250 three\r\n", {{250, 3}}, false},
      {"two replies", "250 ok\r\n354 go\r\n", {{250, 1}, {354, 1}}, false},
      {"bare LF and bare code", "221\n", {{221, 1}}, false},
      {"incomplete", "250-one\r\n250 tw", {}, false},
      {"not a reply", "hello\r\n", {}, true},
      {"code changes inside a reply", "250-one\r\n251 two\r\n", {}, true},
      {"bad separator", "250x\r\n", {}, true},
      {"overlong line", std::string(5000, '2'), {}, true},
  };
  for (const auto& c : cases) {
    for (size_t split = 0; split <= c.input.size(); split += c.input.size() > 100 ? 997 : 1) {
      hsqapi::SmtpReplyReader r;
      r.feed(c.input.data(), split);
      r.feed(c.input.data() + split, c.input.size() - split);
      std::vector<std::pair<int, size_t>> got;
      hsqapi::SmtpReply reply;
      while (r.next(&reply)) got.emplace_back(reply.code, reply.lines.size());
      EXPECT_EQ(got, c.replies) << c.what << " split " << split;
      EXPECT_EQ(r.failed(), c.failed) << c.what;
    }
  }
  hsqapi::SmtpReplyReader r;
  const std::string two = "250-SIZE 10\r\n250 8BITMIME\r\n";
  r.feed(two.data(), two.size());
  hsqapi::SmtpReply reply;
  ASSERT_TRUE(r.next(&reply));
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"SIZE 10", "8BITMIME"}));
}

}  // namespace
