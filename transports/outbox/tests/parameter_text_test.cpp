// The parameter-file text: recipient lines (addresses keep their ';'), filters, notification
// types, one-line values and the two rewrites, pinned as tables.
#include <gtest/gtest.h>

#include "outbox_internal.h"

#include <platform/sched.h>

namespace outboxwrap {
namespace {

// The address ends at the first ';' outside quotes and angle brackets, and whatever follows is the
// state, further ';' included. "TO:<\"semi;colon\"@x>;Error: a;b" thus splits at its second ';',
// and a backslashed quote doesn't close the quoted part. A '<' that is never closed protects
// nothing: "<unterminated@x;state" still splits. The prefix is matched by case, so "to:" is no
// recipient line.
TEST(ParameterTextTest, RecipientLinesSplitAddressAndState) {
  struct Case {
    const char* line;
    bool recipient;
    RecipientKind kind;
    const char* address;
    const char* state;  // nullptr: no state
  };
  const Case cases[] = {
      {"TO:<a@x>;Not sent", true, RecipientKind::kTo, "<a@x>", "Not sent"},
      {"CC:<a@x>;", true, RecipientKind::kCc, "<a@x>", ""},
      {"BCC:<a@x>", true, RecipientKind::kBcc, "<a@x>", nullptr},
      {"TO:<\"semi;colon\"@x>;Error: a;b", true, RecipientKind::kTo, "<\"semi;colon\"@x>", "Error: a;b"},
      {"TO:<\"q\\\";\"@x>;s", true, RecipientKind::kTo, "<\"q\\\";\"@x>", "s"},
      {"TO:<@news:g@n>;Sent", true, RecipientKind::kTo, "<@news:g@n>", "Sent"},
      {"TO:plain@x;Sent;more", true, RecipientKind::kTo, "plain@x", "Sent;more"},
      {"TO:\"a;b\" <c@d>;st", true, RecipientKind::kTo, "\"a;b\" <c@d>", "st"},
      {"TO:<unterminated@x;state", true, RecipientKind::kTo, "<unterminated@x", "state"},
      {"TO:", true, RecipientKind::kTo, "", nullptr},
      {"to:<a@x>;Sent", false, RecipientKind::kTo, "", nullptr},
      {"[RECIPIENT]", false, RecipientKind::kTo, "", nullptr},
      {"", false, RecipientKind::kTo, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = parse_recipient_line(c.line);
    ASSERT_EQ(r.has_value(), c.recipient);
    // A line that is no recipient line leaves nothing to compare, and reading through the empty
    // result would be undefined.
    if (!r) continue;
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->address, c.address);
    // An empty state and a missing one are different results: "CC:<a@x>;" gives "", "BCC:<a@x>"
    // gives none. The ASSERT stops the test before the state is read through an empty optional.
    ASSERT_EQ(r->state.has_value(), c.state != nullptr);
    if (c.state) {
      EXPECT_EQ(*r->state, c.state);
    }
  }
}

// A state must not break the one-line form: line ends at its tail are dropped and each CR or LF
// inside becomes one space, so "two\r\nlines\r\n" is written with two spaces between the words. A
// null state still writes the ';', and so reads back as empty, not as missing.
TEST(ParameterTextTest, FormattedLinesStayOneLineAndReadBack) {
  EXPECT_EQ(format_recipient_line(RecipientKind::kBcc, "<a@x>", "Error\r\n\r\n"), "BCC:<a@x>;Error\r\n");
  EXPECT_EQ(format_recipient_line(RecipientKind::kTo, "<a@x>", "two\r\nlines\r\n"), "TO:<a@x>;two  lines\r\n");
  EXPECT_EQ(format_recipient_line(RecipientKind::kCc, "<a@x>", nullptr), "CC:<a@x>;\r\n");
  std::string line = format_recipient_line(RecipientKind::kTo, "<\"x;y\"@h>", "a;b\nc");
  // The parser takes a line without its end, so the closing CR LF is cut off first.
  auto r = parse_recipient_line(line.substr(0, line.size() - 2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->address, "<\"x;y\"@h>");
  EXPECT_EQ(*r->state, "a;b c");
}

// Pending means that the state begins with "Not sent" in either case, so "NOT SENT yet" counts and
// "not sen" doesn't. Filter 0 takes the pending states, 1 the other states, 2 each line that has a
// state, even an empty one. Only 9 also takes a line with none.
TEST(ParameterTextTest, FiltersAndPendingStates) {
  struct Case {
    const char* state;
    bool pending, f0, f1, f2, f9;
  };
  const Case cases[] = {
      {"Not sent", true, true, false, true, true},
      {"NOT SENT yet", true, true, false, true, true},
      {"not sen", false, false, true, true, true},
      {"Sent", false, false, true, true, true},
      {"", false, false, true, true, true},
      {nullptr, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state ? c.state : "(none)");
    EXPECT_EQ(state_pending(c.state), c.pending);
    EXPECT_EQ(filter_chooses(0, c.state), c.f0);
    EXPECT_EQ(filter_chooses(1, c.state), c.f1);
    EXPECT_EQ(filter_chooses(2, c.state), c.f2);
    EXPECT_EQ(filter_chooses(9, c.state), c.f9);
  }
}

// Bits 1 and 2 are looked at first: one alone gives its own number, both together give 0. Only
// when neither is set do 4 and 8 give 3. So 6 (4 + 2) gives 2, 7 gives 0, and the high bit
// 0x10000000 changes nothing.
TEST(ParameterTextTest, NotificationTypeFromFlags) {
  const std::pair<DWORD, int> cases[] = {
      {0, 0}, {0x10000000, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 3}, {5, 1}, {6, 2}, {7, 0}, {8, 3}, {0x10000004, 3},
  };
  for (auto [flags, type] : cases) EXPECT_EQ(notify_type_from_flags(flags), type) << flags;
}

// The 3000-character line must come back uncut, the blank line counts as an entry of its own, and
// the last line counts though no line end follows it.
TEST(ParameterTextTest, LinesAreReadWholeWithEitherLineEnd) {
  std::string long_line(3000, 'k');
  auto lines = split_lines("A=1\r\nB=2\n" + long_line + "\r\n\r\nlast");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], long_line);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "last");
  // The key is passed with its '='. The "?" turns a missing key into a plain mismatch instead of a
  // read through an empty optional.
  EXPECT_EQ(find_key(lines, "B=").value_or("?"), "2");
  EXPECT_FALSE(find_key(lines, "C=").has_value());
}

// The CR LF inside the new value becomes two spaces, so "Y=2" can't turn into a parameter line of
// its own. The bare LF after "X=1" is written back as CR LF.
TEST(ParameterTextTest, GatewayRewriteReplacesEveryGatewayLine) {
  EXPECT_EQ(rewrite_gateway("[PARAMETER]\r\nGATEWAY=old\r\nX=1\nGATEWAY=\r\n", "new\r\nY=2"),
            "[PARAMETER]\r\nGATEWAY=new  Y=2\r\nX=1\r\nGATEWAY=new  Y=2\r\n");
}

TEST(ParameterTextTest, RecipientRewriteKeepsTheOriginalListAndDoneLines) {
  platform::current_task();
  std::string old_text =
      "[PARAMETER]\r\nGATEWAY=g\r\n\r\n[RECIPIENT]\r\nTO:<a@x.example>;Not sent\r\nTO:<b@x.example>;Sent\r\n"
      "junk line\r\n\r\n[ORIGINAL RECIPIENT LIST]\r\nTO:<a@x.example>;Not sent\r\nTO:<b@x.example>;Not sent\r\n";
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, "a@x.example", nullptr, 0);
  env->to->error = QVCopyText("Error: gone");
  std::string out;
  ASSERT_TRUE(rewrite_recipients(old_text, env, out));
  QVFreeEnvelope(env);
  EXPECT_EQ(out,
            "[PARAMETER]\r\nGATEWAY=g\r\n\r\n[RECIPIENT]\r\nTO:<a@x.example>;Error: gone\r\nTO:<b@x.example>;Sent\r\n"
            "[ORIGINAL RECIPIENT LIST]\r\nTO:<a@x.example>;Not sent\r\nTO:<b@x.example>;Not sent\r\n");
}

// Found by the rewrite fuzzer: a lone CR inside a copied parameter line stays in that line,
// and the new recipient section follows it whole.
TEST(ParameterTextTest, RewriteKeepsALoneCarriageReturnOfACopiedLine) {
  platform::current_task();
  // The CR after "s" has no LF behind it, so it doesn't end the line. The misspelt section name
  // means that the text has no recipient section to replace, and its last line lacks a line end.
  std::string old_text = "[PARAMETER]\r\nSUBJECT=s\r" + std::string(20, '\xff') + "\n\r\n[rECIMETER]\r\nFROME=<NTa@b";
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, "a@x.example", nullptr, 0);
  env->to->error = QVCopyText("Sent");
  std::string out;
  ASSERT_TRUE(rewrite_recipients(old_text, env, out));
  QVFreeEnvelope(env);
  auto lines = split_lines(out);
  EXPECT_EQ(lines[1], "SUBJECT=s\r" + std::string(20, '\xff'));
  // With false the current recipients are read, with true the original list. The one entry must be
  // the envelope's, in angle brackets though it was given without them.
  auto r = read_recipients(lines, false);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].address, "<a@x.example>");
}

// Found by the rewrite fuzzer: a file without its "[RECIPIENT]" line kept the original list
// but had the new states appended after it, where they read as original recipients.
TEST(ParameterTextTest, RewriteOfAFileWithoutRecipientSectionKeepsTheOriginalList) {
  platform::current_task();
  // The line that begins with ':' has no TO, CC or BCC before it, so it must not turn up as a
  // recipient in either list.
  std::string old_text =
      "[PARAMETER]\r\nSUBJECT=s\r\n\r\n:<\"s;c\"@x.example>;Sent\r\n\r\n"
      "[ORIGINAL RECIPIENT LIST]\r\nTO:<a@x.example>;Not sent\r\n";
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, "b@x.example", nullptr, 0);
  env->to->error = QVCopyText("Sent");
  std::string out;
  ASSERT_TRUE(rewrite_recipients(old_text, env, out));
  QVFreeEnvelope(env);
  auto lines = split_lines(out);
  auto original = read_recipients(lines, true);
  ASSERT_EQ(original.size(), 1u);
  EXPECT_EQ(original[0].address, "<a@x.example>");
  auto now = read_recipients(lines, false);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].address, "<b@x.example>");
}

}  // namespace
}  // namespace outboxwrap
