// The routing header family: the Route and Ack/Abort grammars read field by field, the members
// by position, the conversions, and a round trip through a message file that Python's email
// package reads.
#include "routing_header.h"

#include <gtest/gtest.h>

#include <qvhelpers.h>

#include <cstddef>
#include <cstdio>
#include <type_traits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace qvrouting;

namespace {

// Takes a value the way a received one arrives, through a header field of a message, and gives
// null when no slip comes of it. The message is freed before the header is returned, so the header
// must hold copies of its own and not point into the message.
std::unique_ptr<CRoutingHeader> read_value(const char* value) {
  MessageRecord* msg = mail_newmessage();
  QVAddHeaderField(msg, kFieldName, value);
  std::unique_ptr<CRoutingHeader> h(CRoutingHeader::ReadFromMessage(msg));
  mail_free_message(msg);
  return h;
}

// Takes over the list and frees it, which lets the Copy... results be passed straight in. A list
// that still belongs to a header or an info record must go to AddressListToText instead.
std::string text_of(AddressNode* list) {
  std::string t = AddressListToText(list);
  QVFreeAddress(list);
  return t;
}

// Gives "" for a null list, which the tests use to mean that there is no such recipient. Like
// text_of, it frees what it is given.
std::string mailbox_of(AddressNode* list) {
  std::string t = list && list->mailbox ? list->mailbox : "";
  QVFreeAddress(list);
  return t;
}

TEST(RoutingHeader, SlipRecordKeepsItsFieldOrderAndWidths) {
  // Widths and signs are checked while compiling, the order of the fields when the test runs. Only
  // the order is compared, not fixed offsets, so padding and pointer size may differ between
  // platforms.
  static_assert(sizeof(QVSLIPINFO::kind) == 2 && sizeof(QVSLIPINFO::time_stamp) == 4);
  static_assert(sizeof(QVSLIPINFO::position) == 2 && sizeof(QVSLIPINFO::flags) == 4);
  static_assert(std::is_signed_v<decltype(QVSLIPINFO::time_stamp)> && std::is_signed_v<decltype(QVSLIPINFO::position)>);
  EXPECT_LT(offsetof(QVSLIPINFO, kind), offsetof(QVSLIPINFO, time_stamp));
  EXPECT_LT(offsetof(QVSLIPINFO, time_stamp), offsetof(QVSLIPINFO, address));
  EXPECT_LT(offsetof(QVSLIPINFO, address), offsetof(QVSLIPINFO, position));
  EXPECT_LT(offsetof(QVSLIPINFO, position), offsetof(QVSLIPINFO, members));
  EXPECT_LT(offsetof(QVSLIPINFO, members), offsetof(QVSLIPINFO, flags));
}

// Position n from 1 up is the nth member, and 0 is taken like 1. With the members b and c,
// position 2 gives c with nobody after, unless the flags contain 2: then the originator a comes
// next. Position 3 is past the end and gives neither a current nor a next recipient, even with
// flags 3.
TEST(RoutingHeader, RouteMembersByPositionAndFlags) {
  struct Case {
    const char* value;
    int position;
    const char* current;  // mailbox, "" none
    const char* next;
  } cases[] = {
      {"Route 1000 1 2 a@x.org,b@x.org, c@x.org", 2, "c", ""},
      {"Route 1000 1 0 a@x.org,b@x.org, c@x.org", 0, "b", "c"},
      {"Route 1000 1 1 a@x.org,b@x.org, c@x.org", 1, "b", "c"},
      {"Route 1000 1 3 a@x.org,b@x.org, c@x.org", 3, "", ""},
      {"Route 1000 3 2 a@x.org,b@x.org, c@x.org", 2, "c", "a"},
      {"Route 1000 3 3 a@x.org,b@x.org, c@x.org", 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto h = read_value(c.value);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetKind(), SLIP_KIND_ROUTE);
    EXPECT_EQ(h->GetTimeStamp(), 1000);
    EXPECT_EQ(h->GetPosition(), c.position);
    EXPECT_EQ(text_of(h->CopyAddress()), "a@x.org");
    EXPECT_EQ(text_of(h->CopyMembers()), "b@x.org, c@x.org");
    EXPECT_EQ(mailbox_of(h->CopyCurrentRecipient()), c.current);
    AddressNode* current = h->CopyCurrentRecipient();
    if (current) {
      // Only the one member is copied, cut off from those behind it. If the link were kept, b's
      // copy would bring c along and a message addressed from it would go to both.
      EXPECT_EQ(current->next, nullptr);
    }
    QVFreeAddress(current);
    EXPECT_EQ(mailbox_of(h->CopyNextRecipient()), c.next);
  }
}

// Each value must give null, not a half-filled slip. Keywords match only in their exact case,
// numbers must be whole numbers in range, and at least one address must parse. Line ends are
// refused because written into a message they would begin another field, as the Bcc row shows.
TEST(RoutingHeader, MalformedValuesGiveNoSlip) {
  const char* bad[] = {
      "Route",                                  // no blank
      "Route 1000",                             // no blank after the stamp
      "Route 1000 1",                           // nothing after the flags
      "route 1000 1 2 a@x.org,b@x.org",         // keyword case
      "ROUTE 1000 1 2 a@x.org,b@x.org",
      "ack 1000 0 b@x.org:Mon Jan  1 10:00:00 2024",
      "Abort1000 0 b@x.org:x",
      "Other 1000 1 2 a@x.org,b@x.org",
      "Route 1000 1 2",                         // no blank after the position
      "Route 1000 1 2 ",                        // no addresses
      "Ack 1000 0 b@x.org",                     // no ":"
      "Route 10x0 1 2 a@x.org,b@x.org",         // numbers that are not numbers
      "Route 1000 one 2 a@x.org,b@x.org",
      "Route 1000 1 two a@x.org,b@x.org",
      "Route 1000 1 -1 a@x.org,b@x.org",        // position not valid
      "Route 99999999999 1 2 a@x.org,b@x.org",  // stamp beyond 32 bits
      "Route 1000 1 2 <<<,b@x.org",             // an address that does not parse
      "",
      "Route 1000 1 2 a@x.org,b@x.org\r\nBcc: x@y.org",  // a line end in the value
      // Fuzz finding: a comment holding carriage returns did not read back as written.
      "Route 11 0001 0 1 (xr\r\r\r\r\r\r\rro ro)\r",
  };
  for (const char* v : bad) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(read_value(v));
  }
}

// The comma after the originator is written even when no members follow, and such a value reads
// back as valid: one address, no members. Position 1 then points at nobody, so both recipients are
// null.
TEST(RoutingHeader, EmptyMemberListEndsInCommaAndStaysValid) {
  CRouteHeader h;
  h.m_address = ParseAddressText("a@x.org");
  h.m_position = 1;
  h.m_timeStamp = 77;
  h.m_flags = 1;
  EXPECT_EQ(h.GetHeaderText(), "Route 77 1 1 a@x.org,");
  auto back = read_value(h.GetHeaderText().c_str());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsValid());
  EXPECT_EQ(text_of(back->CopyAddress()), "a@x.org");
  EXPECT_EQ(back->CopyMembers(), nullptr);
  EXPECT_EQ(back->CopyCurrentRecipient(), nullptr);
  EXPECT_EQ(back->CopyNextRecipient(), nullptr);
}

// The time after the member has colons of its own, so the first colon that is outside the address
// must be the divider. A plain search for the first one would cut the Fax row to "<@Fax", and a
// search for the last one would stop inside 10:00:00.
TEST(RoutingHeader, AckAndAbortReadTheMemberBeforeTheFirstColonOutsideTheAddress) {
  struct Case {
    const char* value;
    int kind;
    const char* member;
  } cases[] = {
      {"Ack 1000 0 b@x.org:Mon Jan  1 10:00:00 2024", SLIP_KIND_ACK, "b@x.org"},
      {"Abort 1000 0 Bea <b@x.org>:Mon Jan  1 10:00:00 2024", SLIP_KIND_ABORT, "Bea <b@x.org>"},
      {"Ack 1000 0 <@Fax:555@fax.y.org>:Mon Jan  1 10:00:00 2024", SLIP_KIND_ACK, "<@Fax:555@fax.y.org>"},
      {"Ack 1000 0 \"Dr: B\" <b@x.org>:Mon Jan  1 10:00:00 2024", SLIP_KIND_ACK, "\"Dr: B\" <b@x.org>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto h = read_value(c.value);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetKind(), c.kind);
    // These values carry no position, only the stamp and the flags 0, and the header reports 1 for
    // all of them.
    EXPECT_EQ(h->GetPosition(), 1);
    EXPECT_EQ(h->GetTimeStamp(), 1000);
    EXPECT_EQ(text_of(h->CopyAddress()), c.member);
  }
}

TEST(RoutingHeader, OnlyTheFirstFieldCounts) {
  MessageRecord* msg = mail_newmessage();
  QVAddHeaderField(msg, kFieldName, "Route 5 0 2 a@x.org,b@x.org,c@x.org");
  QVAddHeaderField(msg, kFieldName, "Route 6 0 1 z@x.org,y@x.org");
  std::unique_ptr<CRoutingHeader> h(CRoutingHeader::ReadFromMessage(msg));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->GetTimeStamp(), 5);
  // Position 2 belongs to Route 5, while Route 6 has 1, so this tells the two fields apart a
  // second time.
  EXPECT_EQ(h->GetPosition(), 2);
  mail_free_message(msg);
  // A malformed first field is not made up for by a good second one.
  msg = mail_newmessage();
  QVAddHeaderField(msg, kFieldName, "Route 5 0");
  QVAddHeaderField(msg, kFieldName, "Route 6 0 1 z@x.org,y@x.org");
  // "Route 5 0" ends after its flags. Falling back to the second field would advance a route that
  // is not the one the message is on.
  EXPECT_EQ(CRoutingHeader::ReadFromMessage(msg), nullptr);
  mail_free_message(msg);
  EXPECT_EQ(CRoutingHeader::ReadFromMessage(nullptr), nullptr);
}

// Position 2 of b, c, d is c, who becomes the address of the Ack. The originator a moves into the
// members, as the one the notice goes to. The stamp 4242 is kept so that the notice can be matched
// to its route, while the flags 3 are dropped to 0.
TEST(RoutingHeader, AckOfARouteNamesTheCurrentMemberAndKeepsTheStamp) {
  auto route = read_value("Route 4242 3 2 a@x.org,b@x.org,c@x.org,d@x.org");
  ASSERT_TRUE(route);
  std::unique_ptr<CRoutingHeader> ack(CRoutingHeader::CreateFrom(SLIP_KIND_ACK, route.get()));
  ASSERT_TRUE(ack);
  EXPECT_EQ(text_of(ack->CopyAddress()), "c@x.org");
  EXPECT_EQ(text_of(ack->CopyMembers()), "a@x.org");
  EXPECT_EQ(ack->GetFlags(), 0u);
  EXPECT_EQ(ack->GetTimeStamp(), 4242);
  std::string text = ack->GetHeaderText();
  EXPECT_EQ(text.rfind("Ack 4242 0 c@x.org:", 0), 0u) << text;
  // The 24 characters are the time in the form "Mon Jan  1 10:00:00 2024". The exact size also
  // shows that neither a line end nor the originator's address was written after it.
  EXPECT_EQ(text.size(), strlen("Ack 4242 0 c@x.org:") + 24) << text;
  std::unique_ptr<CRoutingHeader> abort_h(CRoutingHeader::CreateFrom(SLIP_KIND_ABORT, route.get()));
  ASSERT_TRUE(abort_h);
  EXPECT_EQ(abort_h->GetHeaderText().rfind("Abort 4242 0 c@x.org:", 0), 0u);
  // Neither an acknowledgement of an acknowledgement nor a route from one.
  EXPECT_EQ(CRoutingHeader::CreateFrom(SLIP_KIND_ACK, ack.get()), nullptr);
  EXPECT_EQ(CRoutingHeader::CreateFrom(SLIP_KIND_ROUTE, ack.get()), nullptr);
  // 4 is not a kind of slip, so even a valid route gives nothing.
  EXPECT_EQ(CRoutingHeader::CreateFrom(4, route.get()), nullptr);
}

// A route passes the subject on as it is, and Ack and Abort put their word in front. The second
// argument stands in for a missing subject.
TEST(RoutingHeader, SubjectTexts) {
  auto route = read_value("Route 1 0 1 a@x.org,b@x.org");
  std::unique_ptr<CRoutingHeader> ack(CRoutingHeader::CreateFrom(SLIP_KIND_ACK, route.get()));
  std::unique_ptr<CRoutingHeader> abort_h(CRoutingHeader::CreateFrom(SLIP_KIND_ABORT, route.get()));
  MessageRecord* with = QVNewMessage("a@x.org", "b@x.org", nullptr, "Budget", "", nullptr);
  MessageRecord* without = QVNewMessage("a@x.org", "b@x.org", nullptr, nullptr, "", nullptr);
  EXPECT_EQ(route->GetSubjectText(with, "d"), "Budget");
  EXPECT_EQ(route->GetSubjectText(without, "d"), "d");
  EXPECT_EQ(route->GetSubjectText(without, nullptr), "");
  EXPECT_EQ(ack->GetSubjectText(with, nullptr), "Ack: Budget");
  EXPECT_EQ(abort_h->GetSubjectText(with, nullptr), "Abort: Budget");
  EXPECT_EQ(ack->GetSubjectText(without, "d"), "Ack: d");
  EXPECT_EQ(ack->GetSubjectText(without, nullptr), "");
  mail_free_message(with);
  mail_free_message(without);
}

// A slip goes from header to info record and back and must yield the same text. The stamp -5 shows
// that the sign is kept, and the flags 6 that the value passes through whole.
TEST(RoutingHeader, InfoConversionsKeepEveryField) {
  auto route = read_value("Route -5 6 2 a@x.org,b@x.org,c@x.org");
  ASSERT_TRUE(route);
  QVSLIPINFO* info = CRoutingHeader::ToInfo(route.get());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, SLIP_KIND_ROUTE);
  EXPECT_EQ(info->time_stamp, -5);
  EXPECT_EQ(info->position, 2);
  EXPECT_EQ(info->flags, 6u);
  EXPECT_EQ(AddressListToText(info->address), "a@x.org");
  EXPECT_EQ(AddressListToText(info->members), "b@x.org, c@x.org");
  std::unique_ptr<CRoutingHeader> again(CRoutingHeader::FromInfo(info));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetHeaderText(), route->GetHeaderText());
  info->kind = 4;
  EXPECT_EQ(CRoutingHeader::FromInfo(info), nullptr);
  // Left at 4, the record would be refused for its kind again, and the negative position below
  // would not be put to the test.
  info->kind = 1;
  info->position = -1;
  EXPECT_EQ(CRoutingHeader::FromInfo(info), nullptr);
  // The record holds lists of its own, which are freed one by one before the record.
  QVFreeAddress(info->address);
  QVFreeAddress(info->members);
  QV_FREE(info);
}

// Binary mode keeps every byte, so the CR LF line ends reach the parser as they stand in the file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ToParamNode's field written into a message file by QVHEADERS, read by Python's email
// package, parsed again and read back.
TEST(RoutingHeader, RoundTripThroughAMessageFileAndPython) {
  // 140 characters in one name make the field far longer than a usual mail line, which brings
  // folding into play when the message is written.
  std::string long_name(140, 'N');
  // Each member has something that a careless split would trip over: a comma inside quotes, a
  // colon and a second @ inside angle brackets, and a very long quoted name with a comma.
  std::string members = "\"Smith, John\" <john@x.org>, <@Fax:555@fax.y.org>, \"" + long_name + ", Jr\" <long@x.org>";
  CRouteHeader h;
  h.m_address = ParseAddressText("\"Ann, Boss\" <ann@x.org>");
  h.m_members = ParseAddressText(members.c_str());
  ASSERT_TRUE(h.m_members);
  h.m_position = 2;
  h.m_timeStamp = 1700000000;
  h.m_flags = 3;
  ParamNode* node = CRoutingHeader::ToParamNode(&h);
  ASSERT_TRUE(node);
  EXPECT_STREQ(node->name, "X-Parhelion-Routing");
  MessageRecord* msg = QVNewMessage("john@x.org", "ann@x.org", nullptr, "Plan", "Body\r\n", nullptr);
  // The message takes the texts and not the node: it is freed below while node->value is still
  // read for the comparison, and the node is freed by itself at the end.
  ASSERT_TRUE(QVAddHeaderField(msg, node->name, node->value));
  // The process id in the folder name keeps test programs that run at the same time out of each
  // other's files.
  std::string dir = (std::filesystem::temp_directory_path() / ("qvroute-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  std::string file = dir + "/msg.txt";
  ASSERT_TRUE(QVWriteMessage(msg, file.c_str()));
  mail_free_message(msg);

  std::string script = dir + "/read.py";
  // The unnamed stream is closed at the end of this statement, so the script is fully on disk
  // before Python starts. The script takes out only CR and LF, and the blank that begins a folded
  // line stays in the value.
  std::ofstream(script) << "import email, sys\n"
                           "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                           "v = m['X-Parhelion-Routing']\n"
                           "sys.stdout.write(''.join(str(v).replace('\\r','').split('\\n')))\n";
  std::string out_file = dir + "/out.txt";
  ASSERT_EQ(system(("python3 " + script + " " + file + " > " + out_file).c_str()), 0);
  std::string python_value = slurp(out_file);
  std::string written = node->value;
  // A folded line unfolds to the same value.
  std::string unfolded;
  for (char c : python_value) unfolded += c;
  // Equality holds only if folding put line ends in front of blanks that were already there. An
  // added or lost blank would show here.
  EXPECT_EQ(unfolded, written);

  // The file parsed again by QVHEADERS reads back to the same route.
  std::string raw = slurp(file);
  MessageRecord* parsed = mail_newmessage();
  // The extra byte is for the closing zero, which the copy below takes along from c_str().
  parsed->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(raw.size() + 1)));
  memcpy(parsed->raw, raw.c_str(), raw.size() + 1);
  ASSERT_TRUE(QVParseMessage(parsed, QV_PARSE_FULL));
  std::unique_ptr<CRoutingHeader> back(CRoutingHeader::ReadFromMessage(parsed));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetKind(), SLIP_KIND_ROUTE);
  EXPECT_EQ(back->GetTimeStamp(), 1700000000);
  EXPECT_EQ(back->GetFlags(), 3u);
  EXPECT_EQ(back->GetPosition(), 2);
  // AddressListToText and not text_of for h's own lists, as text_of would free them under the
  // header.
  EXPECT_EQ(text_of(back->CopyAddress()), AddressListToText(h.m_address));
  EXPECT_EQ(text_of(back->CopyMembers()), AddressListToText(h.m_members));
  // Position 2 is the fax member. Its address comes apart into the route "@Fax" before the colon
  // and the mailbox "555" after it, which shows that the colon survived the file.
  AddressNode* fax = back->CopyCurrentRecipient();
  ASSERT_TRUE(fax);
  EXPECT_STREQ(fax->route, "@Fax");
  EXPECT_STREQ(fax->mailbox, "555");
  QVFreeAddress(fax);
  AddressNode* last = back->CopyNextRecipient();
  ASSERT_TRUE(last);
  // The parsed name has no quotes around it, yet its comma is still part of it and did not start
  // another member.
  EXPECT_EQ(std::string(last->personal), long_name + ", Jr");
  QVFreeAddress(last);
  mail_free_message(parsed);
  QVFreeParameters(node);
  std::filesystem::remove_all(dir);
}

}  // namespace
