// Passing a routed message on through the real Outbox library and the stand-in Outbox
// program: the Ack notice and the advanced copy, the end of a route, rejecting, a missing
// Outbox library and a failing acknowledgement.
#include "routing_fixture.h"

#include <cstdio>

namespace routingtest {
namespace {

// A program that passes a message on from a task of its own, so the test can move the
// desktop clock while the Outbox library waits for the Outbox program.
MessageRecord* g_router_message = nullptr;
// Stays -1 until the router program is done. QVSLIPACKANDCONTINUE gives TRUE or FALSE, so the test
// can poll for any other value to see that the call has returned.
int g_router_result = -1;
// Blocks inside the one library call while the test's own task moves the clock. g_router_message
// must be set before the program starts and must stay allocated until g_router_result changes. The
// null slip info makes the library take the slip from the message itself.
int router_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  HQVSLIP h = QVSLIPREGISTER(nullptr);
  g_router_result = QVSLIPACKANDCONTINUE(h, nullptr, g_router_message, nullptr);
  QVSLIPUNREGISTER(h);
  return 0;
}

// Adds to the fixture a builder for incoming routed messages and a second opinion on dates from
// Python's email package.
class PassingOnTest : public RoutingFixture {
 protected:
  MessageRecord* received(const char* routing, const char* subject = "Budget", bool date = true) {
    std::string raw = "From: Ann <a@x.org>\r\nTo: c@x.org\r\n";
    if (subject) raw += std::string("Subject: ") + subject + "\r\n";
    if (date) raw += "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <old@x.org>\r\n";
    if (routing) raw += std::string("X-Parhelion-Routing: ") + routing + "\r\n";
    raw += "\r\nThe budget text.\r\n";
    return parse_text(raw);
  }
  // Python's reading of a Date field: the parsed date or "ERR".
  std::string python_date(const std::string& date) {
    std::string cmd = "python3 -c \"import email.utils,sys; print(email.utils.parsedate_to_datetime(sys.argv[1]).year)\" '" + date + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = "";
    // When Python cannot parse the date it raises, writes its trace to stderr and prints nothing
    // on the pipe. The read then fails, and "ERR" stands for the missing year.
    if (!fgets(buf, sizeof buf, p)) strcpy(buf, "ERR");
    pclose(p);
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
};

// Reads the value as stamp 4242, flags 1, position 2, originator Ann, then the members b, Cy and d
// counted from 1. Position 2 makes Cy the current member, so the Ack goes from Cy to Ann and the
// copy goes to d with position 3.
TEST_F(PassingOnTest, AckGoesToTheOriginatorAndTheCopyToTheNextMember) {
  MessageRecord* msg = received("Route 4242 1 2 Ann <a@x.org>,b@x.org,Cy <c@x.org>,d@x.org");
  EXPECT_TRUE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 2u);
  // The queue is oldest first and the acknowledgement is sent before the copy, so q[0] is the Ack
  // and q[1] the copy here and in the tests below.
  MessageRecord* ack = parse_text(q[0]);
  EXPECT_EQ(AddressText(ack->envelope->to), "Ann <a@x.org>");
  EXPECT_EQ(AddressText(ack->envelope->from), "Cy <c@x.org>");
  EXPECT_STREQ(ack->envelope->subject, "Ack: Budget");
  std::string v = field(ack, "X-Parhelion-Routing");
  // rfind with start 0 can match only at the front, so this is a prefix test. What follows the
  // colon is the time of sending, which differs on each run.
  EXPECT_EQ(v.rfind("Ack 4242 0 Cy <c@x.org>:", 0), 0u) << v;
  EXPECT_TRUE(ack->envelope->message_id);
  ASSERT_TRUE(ack->envelope->date);
  EXPECT_NE(python_date(ack->envelope->date), "ERR") << ack->envelope->date;
  mail_free_message(ack);

  MessageRecord* copy = parse_text(q[1]);
  EXPECT_EQ(AddressText(copy->envelope->to), "d@x.org");
  EXPECT_STREQ(copy->envelope->subject, "Budget");
  // The text differs from the incoming one in blanks as well as in the position: the list is
  // written afresh, with a bare comma after the originator and a comma and blank between members.
  EXPECT_EQ(field(copy, "X-Parhelion-Routing"), "Route 4242 1 3 Ann <a@x.org>,b@x.org, Cy <c@x.org>, d@x.org");
  EXPECT_EQ(field_count(copy, "X-Parhelion-Routing"), 1);
  ASSERT_TRUE(copy->envelope->message_id);
  // The copy is a new message and needs its own Message-ID, while the Date stays that of the
  // original.
  EXPECT_STRNE(copy->envelope->message_id, "<old@x.org>");
  EXPECT_STREQ(copy->envelope->date, "Mon, 01 Jan 2024 10:00:00 +0000");
  EXPECT_NE(q[1].find("The budget text."), std::string::npos);
  mail_free_message(copy);
  // The user's gateway text and name went to the Outbox with each message.
  int16_t count = 0;
  DWORD* ids = api.GetRecordIdList(&count);
  ASSERT_EQ(count, 2);
  char gateway[128] = "", user[64] = "";
  EXPECT_TRUE(api.GetMsgGateway(ids[1], gateway, sizeof gateway));
  EXPECT_TRUE(api.GetMsgUserName(ids[1], user, sizeof user));
  EXPECT_STREQ(gateway, "smtp.x.org");
  EXPECT_STREQ(user, "joe");
  api.FreeRecordIdList(ids);
  // The received message is left as it came.
  EXPECT_STREQ(msg->envelope->message_id, "<old@x.org>");
  EXPECT_EQ(field(msg, "X-Parhelion-Routing"), "Route 4242 1 2 Ann <a@x.org>,b@x.org,Cy <c@x.org>,d@x.org");
  mail_free_message(msg);
}

// Position 3 of the three members b, c, d is the last one, and flags 1 lacks the value 2 that
// sends a route back to its originator. The result tells whether the message went on, so it is
// FALSE although the Ack was queued.
TEST_F(PassingOnTest, LastMemberWithoutReturnAtEndOnlyAcknowledges) {
  MessageRecord* msg = received("Route 9 1 3 a@x.org,b@x.org,c@x.org,d@x.org");
  EXPECT_FALSE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 1u);
  MessageRecord* ack = parse_text(q[0]);
  EXPECT_EQ(AddressText(ack->envelope->to), "a@x.org");
  EXPECT_EQ(AddressText(ack->envelope->from), "d@x.org");
  mail_free_message(ack);
  mail_free_message(msg);
}

// Flags 3 contain the value 2, so after d, the last member, the copy goes to the originator a. Its
// position becomes 4, one past the three members, which marks the route as finished. The slip is
// handed over as a record here instead of being read by the call, and the caller frees it with
// QVSLIPFREE.
TEST_F(PassingOnTest, ReturnAtEndSendsTheCopyBackToTheOriginator) {
  MessageRecord* msg = received("Route 9 3 3 a@x.org,b@x.org,c@x.org,d@x.org");
  QVSLIPINFO* info = QVSLIPGETINFOFROMMESSAGE(handle, msg);
  ASSERT_TRUE(info);
  EXPECT_TRUE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, info));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 2u);
  MessageRecord* copy = parse_text(q[1]);
  EXPECT_EQ(AddressText(copy->envelope->to), "a@x.org");
  EXPECT_EQ(field(copy, "X-Parhelion-Routing"), "Route 9 3 4 a@x.org,b@x.org, c@x.org, d@x.org");
  mail_free_message(copy);
  QVSLIPFREE(info);
  mail_free_message(msg);
}

// Only the first routing field drives the route: Route 7 goes from position 1 to 2, and Route 8
// must not reach the copy, or the next member would get two slips. Unrelated fields such as
// X-Other have to survive the replacement.
TEST_F(PassingOnTest, TwoRoutingFieldsLeaveAsExactlyTheAdvancedOne) {
  std::string raw =
      "From: a@x.org\r\nTo: c@x.org\r\nSubject: S\r\nX-Parhelion-Routing: Route 7 1 1 a@x.org,b@x.org,c@x.org\r\n"
      "X-Other: kept\r\nX-Parhelion-Routing: Route 8 1 1 z@x.org,y@x.org\r\n\r\nBody\r\n";
  MessageRecord* msg = parse_text(raw);
  EXPECT_TRUE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 2u);
  MessageRecord* copy = parse_text(q[1]);
  EXPECT_EQ(field_count(copy, "X-Parhelion-Routing"), 1);
  EXPECT_EQ(field(copy, "X-Parhelion-Routing"), "Route 7 1 2 a@x.org,b@x.org, c@x.org");
  EXPECT_EQ(field(copy, "X-Other"), "kept");
  mail_free_message(copy);
  // Both fields are back on the received message, in their order.
  EXPECT_EQ(field_count(msg, "X-Parhelion-Routing"), 2);
  // field returns the first match, so finding Route 7 here shows that the order was kept as well
  // as the count.
  EXPECT_EQ(field(msg, "X-Parhelion-Routing"), "Route 7 1 1 a@x.org,b@x.org,c@x.org");
  mail_free_message(msg);
}

// With no Date and no Message-ID to start from, the copy must still leave with both, and the made
// Date must be one that Python can read.
TEST_F(PassingOnTest, MissingDateAndMessageIdAreMade) {
  MessageRecord* msg = received("Route 9 1 1 a@x.org,b@x.org,c@x.org", "S", false);
  EXPECT_TRUE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 2u);
  MessageRecord* copy = parse_text(q[1]);
  ASSERT_TRUE(copy->envelope->date);
  EXPECT_NE(python_date(copy->envelope->date), "ERR") << copy->envelope->date;
  EXPECT_TRUE(copy->envelope->message_id);
  mail_free_message(copy);
  mail_free_message(msg);
}

TEST_F(PassingOnTest, RejectAsksAndSendsOnlyTheAbortNotice) {
  MessageRecord* msg = received("Route 5 1 2 a@x.org,b@x.org,c@x.org,d@x.org", nullptr);
  // The answer is chosen by a part of the box's text and has to be in place before the call that
  // shows the box. Answering No gives FALSE and leaves the queue empty.
  platform::testing::answer_message_box("Route blocking", IDNO);
  EXPECT_FALSE(QVSLIPSENDREJECT(handle, nullptr, msg, nullptr, FALSE));
  EXPECT_TRUE(queued_texts().empty());
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Route blocking can't be undone.\nContinue?");
  EXPECT_EQ(boxes[0].caption, "Confirm");
  // The mask picks out the button and icon bits, so other style bits on the box do not matter.
  EXPECT_EQ(boxes[0].style & (MB_YESNO | MB_ICONQUESTION), static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));

  platform::testing::answer_message_box("Route blocking", IDYES);
  EXPECT_TRUE(QVSLIPSENDREJECT(handle, nullptr, msg, nullptr, FALSE));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 1u);
  MessageRecord* notice = parse_text(q[0]);
  // Position 2 of b, c, d is c, who rejects. The notice goes from c to the originator alone, and d
  // gets nothing.
  EXPECT_EQ(AddressText(notice->envelope->to), "a@x.org");
  EXPECT_EQ(AddressText(notice->envelope->from), "c@x.org");
  EXPECT_TRUE(!notice->envelope->subject || !*notice->envelope->subject);  // no subject: none on the notice
  EXPECT_EQ(field(notice, "X-Parhelion-Routing").rfind("Abort 5 0 c@x.org:", 0), 0u);
  mail_free_message(notice);
  mail_free_message(msg);
}

TEST_F(PassingOnTest, BadInputSendsNothing) {
  // A route cut off after its flags, a well-formed acknowledgement, which is no route to continue,
  // and a keyword that is not known.
  const char* values[] = {"Route 5 1", "Ack 5 0 b@x.org:Mon Jan  1 10:00:00 2024", "Foreign 1 2 3 a@x.org"};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    MessageRecord* msg = received(v);
    EXPECT_FALSE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
    EXPECT_FALSE(QVSLIPSENDREJECT(handle, nullptr, msg, nullptr, TRUE));
    mail_free_message(msg);
  }
  MessageRecord* plain = received(nullptr);
  EXPECT_FALSE(QVSLIPACKANDCONTINUE(handle, nullptr, plain, nullptr));
  // A message pointer passed as the handle has to be refused: only what QVSLIPREGISTER returned
  // counts as one.
  EXPECT_FALSE(QVSLIPACKANDCONTINUE(reinterpret_cast<HQVSLIP>(plain), nullptr, plain, nullptr));
  EXPECT_FALSE(QVSLIPACKANDCONTINUE(handle, nullptr, nullptr, nullptr));
  mail_free_message(plain);
  EXPECT_TRUE(queued_texts().empty());
  EXPECT_TRUE(platform::testing::message_boxes().empty());
}

TEST_F(PassingOnTest, FailedAcknowledgementIsToldAndTheContinuationReported) {
  // The Outbox program shows its window 25 s after it starts: the acknowledgement's wait ends
  // after 20 s without it (refused), the copy's wait sees the window come up.
  outboxtest::outbox_standin().window_delay_ms = 25000;
  g_router_message = received("Route 5 1 1 a@x.org,b@x.org,c@x.org");
  g_router_result = -1;
  // The box about the failed acknowledgement comes up in the router's task while the clock is
  // being moved, so its answer is laid down before the program starts.
  platform::testing::answer_message_box("acknowledgement", IDOK);
  platform::testing::register_program("ROUTER", router_main);
  platform::testing::set_manual_clock(true);
  // WinExec reports an error with a value of 31 or less.
  ASSERT_GT(WinExec("ROUTER", SW_SHOW), 31u);
  platform::testing::run_until_idle();
  platform::testing::advance_clock(20100);
  platform::testing::run_until_idle();
  // At 20.1 s the acknowledgement has given up and the call has gone on to the copy, so no result
  // is there yet.
  EXPECT_EQ(g_router_result, -1) << "the copy is waiting";
  // The first start's window comes up at 25 s, inside the copy's wait.
  for (int i = 0; i < 40 && g_router_result == -1; ++i) {
    // Steps of 0.5 s from 20.1 s pass the 25 s mark on the tenth step, at 25.1 s. The limit of 40
    // steps ends at 40.1 s, so a call that never returns fails the test instead of hanging it.
    platform::testing::advance_clock(500);
    platform::testing::run_until_idle();
    outboxtest::pump_until([] { return g_router_result != -1; }, 200);
  }
  // TRUE although the Ack was lost, because the result speaks for the copy only. The queue below
  // accordingly holds just that one message.
  EXPECT_EQ(g_router_result, TRUE);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("acknowledgement could not be sent"), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "qvroute.dll");
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 1u);
  MessageRecord* copy = parse_text(q[0]);
  EXPECT_EQ(AddressText(copy->envelope->to), "c@x.org");
  mail_free_message(copy);
  // The second start's window comes up too; both are closed.
  platform::testing::advance_clock(30000);
  platform::testing::run_until_idle();
  while (HWND w = FindWindow("QVOutboxWndClass", nullptr)) {
    SendMessage(w, WM_CLOSE, 0, 0);
    platform::testing::run_until_idle();
    // A window that outlives WM_CLOSE would be found again on every turn, so the loop gives up on
    // it.
    if (IsWindow(w)) break;
  }
  // The manual clock and the registered program are not undone by the fixture's TearDown, so they
  // are reset here before another test runs.
  platform::testing::set_manual_clock(false);
  platform::testing::unregister_program("ROUTER");
  mail_free_message(g_router_message);
  g_router_message = nullptr;
}

TEST_F(PassingOnTest, MultipartAndLargeBodiesTravelWhole) {
  std::string big;
  // Numbered lines make a lost or repeated stretch show up in the comparison, and the END after
  // them shows a cut tail. 100000 bytes is well past the 65536 that a 16-bit length can count.
  for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + " of a body beyond 64 KB\r\n";
  big += "END";
  std::string raw =
      "From: a@x.org\r\nTo: b@x.org\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"BB\"\r\n"
      "X-Parhelion-Routing: Route 3 0 1 a@x.org,b@x.org,c@x.org\r\n\r\n"
      "--BB\r\nContent-Type: text/plain\r\n\r\nFirst part.\r\n"
      "--BB\r\nContent-Type: text/plain\r\n\r\n" + big + "\r\n--BB--\r\n";
  MessageRecord* msg = parse_text(raw);
  EXPECT_TRUE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  std::vector<std::string> q = queued_texts();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NE(q[1].find("First part."), std::string::npos);
  EXPECT_NE(q[1].find(big), std::string::npos);
  mail_free_message(msg);

  std::string plain = "From: a@x.org\r\nTo: b@x.org\r\nSubject: Big\r\n"
                      "X-Parhelion-Routing: Route 3 0 1 a@x.org,b@x.org,c@x.org\r\n\r\n" + big + "\r\n";
  msg = parse_text(plain);
  EXPECT_TRUE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  q = queued_texts();
  // The queue is not emptied between the two sends, so it holds two messages from the first and
  // two from this one. The new copy is the last, at index 3.
  ASSERT_EQ(q.size(), 4u);
  EXPECT_NE(q[3].find(big), std::string::npos);
  mail_free_message(msg);
}

}  // namespace
}  // namespace routingtest
