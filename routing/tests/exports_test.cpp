// The slip exports by ordinal: registrations and their tasks, reading slips from messages,
// turning slips into header fields, taking the routing field off.
#include "routing_fixture.h"

#include <platform/sched.h>

#include <ctime>

namespace routingtest {
namespace {

class ExportsTest : public RoutingFixture {};

// Puts the routing field between other fields, so that removing it can be seen to leave its
// neighbours alone. A null value leaves the field out. The caller frees the message with
// mail_free_message.
MessageRecord* with_routing(const char* value) {
  std::string raw = "To: b@x.org\r\nSubject: S\r\n";
  if (value) raw += std::string("X-Parhelion-Routing: ") + value + "\r\n";
  raw += "X-Other: 1\r\n\r\nx\r\n";
  return parse_text(raw);
}

TEST_F(ExportsTest, EveryExportByItsOrdinal) {
  HINSTANCE lib = LoadLibrary("QVROUTING.DLL");
  // LoadLibrary of 16-bit Windows reports failure as a small number, not only as null, so a test
  // for null would not be enough.
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  struct Entry {
    int ordinal;
    void* proc;
  } entries[] = {
      {9, reinterpret_cast<void*>(&QVSLIPREGISTER)},        {3, reinterpret_cast<void*>(&QVSLIPUNREGISTER)},
      {1, reinterpret_cast<void*>(&QVSLIPGETINFOFROMMESSAGE)}, {4, reinterpret_cast<void*>(&QVSLIPFREE)},
      {10, reinterpret_cast<void*>(&QVSLIPADDROUTINGSLIP)}, {5, reinterpret_cast<void*>(&QVSLIPCVTTOMESSAGEPARAMETER)},
      {11, reinterpret_cast<void*>(&QVSLIPREMOVEROUTINGINFO)}, {12, reinterpret_cast<void*>(&QVSLIPACKANDCONTINUE)},
      {2, reinterpret_cast<void*>(&QVSLIPSENDREJECT)},      {8, reinterpret_cast<void*>(&QVSLIPINFOWINDOW)},
  };
  // MAKEINTRESOURCE passes the number in place of a name, which makes GetProcAddress look the
  // function up by ordinal.
  for (const Entry& e : entries)
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(e.ordinal))), e.proc) << e.ordinal;
  // For ordinals 6 and 7 only their presence is checked, not which function they lead to.
  EXPECT_TRUE(GetProcAddress(lib, MAKEINTRESOURCE(6)));
  EXPECT_TRUE(GetProcAddress(lib, MAKEINTRESOURCE(7)));
  FreeLibrary(lib);
}

TEST_F(ExportsTest, RegistrationsBelongToTheirTask) {
  HQVSLIP a = QVSLIPREGISTER(nullptr);
  HQVSLIP b = QVSLIPREGISTER(nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(QVSLIPUNREGISTER(a));
  MessageRecord* msg = with_routing("Route 1 0 1 a@x.org,b@x.org");
  EXPECT_EQ(QVSLIPGETINFOFROMMESSAGE(a, msg), nullptr);  // no longer registered
  QVSLIPINFO* info = QVSLIPGETINFOFROMMESSAGE(b, msg);
  EXPECT_TRUE(info);
  QVSLIPFREE(info);
  EXPECT_TRUE(QVSLIPUNREGISTER(a));  // not registered: TRUE

  // Another task cannot take this task's registration away, and its own it can.
  BOOL other_result = TRUE, own_result = FALSE;
  // Left registered when the other task ends, so that this task can try to remove a record it does
  // not own.
  HQVSLIP theirs = nullptr;
  // The lambda writes to this test's locals by reference, so they are read only after
  // run_until_idle has let the task run. other_result and own_result start with the opposite of
  // what is expected, and a task that never ran would therefore fail the test.
  platform::start_task(
      [&] {
        other_result = QVSLIPUNREGISTER(b);
        theirs = QVSLIPREGISTER(nullptr);
        HQVSLIP own = QVSLIPREGISTER(nullptr);
        own_result = QVSLIPUNREGISTER(own);
      },
      nullptr, "OTHER");
  platform::testing::run_until_idle();
  EXPECT_FALSE(other_result);
  info = QVSLIPGETINFOFROMMESSAGE(b, msg);
  EXPECT_TRUE(info);  // still valid
  QVSLIPFREE(info);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(QVSLIPUNREGISTER(theirs));
  EXPECT_TRUE(own_result);
  EXPECT_TRUE(QVSLIPUNREGISTER(b));
  mail_free_message(msg);
}

TEST_F(ExportsTest, SlipsFromMessages) {
  struct Case {
    const char* value;
    int kind;  // 0: no slip
    int position;
  } cases[] = {
      {nullptr, 0, 0},
      {"Route 5 1", 0, 0},
      {"Route 5 1 2 a@x.org,b@x.org,c@x.org", SLIP_KIND_ROUTE, 2},
      {"Ack 5 0 b@x.org:Mon Jan  1 10:00:00 2024", SLIP_KIND_ACK, 1},
      {"Abort 5 0 b@x.org:Mon Jan  1 10:00:00 2024", SLIP_KIND_ABORT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "none");
    MessageRecord* msg = with_routing(c.value);
    QVSLIPINFO* info = QVSLIPGETINFOFROMMESSAGE(handle, msg);
    if (!c.kind) {
      EXPECT_EQ(info, nullptr);
    } else {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->kind, c.kind);
      EXPECT_EQ(info->position, c.position);
      EXPECT_EQ(info->time_stamp, 5);
    }
    QVSLIPFREE(info);
    mail_free_message(msg);
  }
  // A null message is refused even with a valid handle, and freeing null does nothing.
  EXPECT_EQ(QVSLIPGETINFOFROMMESSAGE(handle, nullptr), nullptr);
  QVSLIPFREE(nullptr);
}

TEST_F(ExportsTest, ConvertedSlipsReadBackAndAcksGetThePresentDate) {
  MessageRecord* msg = with_routing("Route 77 3 2 Ann <a@x.org>,<@Fax:555@fax.y.org>,c@x.org");
  QVSLIPINFO* info = QVSLIPGETINFOFROMMESSAGE(handle, msg);
  ASSERT_TRUE(info);
  ParamNode* node = QVSLIPCVTTOMESSAGEPARAMETER(handle, info);
  ASSERT_TRUE(node);
  EXPECT_STREQ(node->name, "X-Parhelion-Routing");
  EXPECT_STREQ(node->value, "Route 77 3 2 Ann <a@x.org>,<@Fax:555@fax.y.org>, c@x.org");
  QVFreeParameters(node);
  // A slip is converted only for a registered handle, and a null slip gives null.
  EXPECT_EQ(QVSLIPCVTTOMESSAGEPARAMETER(nullptr, info), nullptr);
  EXPECT_EQ(QVSLIPCVTTOMESSAGEPARAMETER(handle, nullptr), nullptr);
  QVSLIPFREE(info);
  mail_free_message(msg);

  msg = with_routing("Ack 77 0 b@x.org:Mon Jan  1 10:00:00 2024");
  info = QVSLIPGETINFOFROMMESSAGE(handle, msg);
  ASSERT_TRUE(info);
  // Taken just before the conversion. The time of day is left out of the comparison, so a second
  // passing between the two calls does no harm.
  time_t before = time(nullptr);
  node = QVSLIPCVTTOMESSAGEPARAMETER(handle, info);
  ASSERT_TRUE(node);
  std::string v = node->value;
  // rfind with position 0 can match only at the start, so this tests the beginning of the text.
  ASSERT_EQ(v.rfind("Ack 77 0 b@x.org:", 0), 0u) << v;
  std::string date = v.substr(strlen("Ack 77 0 b@x.org:"));
  struct tm tm_now;
  localtime_r(&before, &tm_now);
  char expect[64];
  asctime_r(&tm_now, expect);
  // A date such as "Mon Jan  1 10:00:00 2024" has 24 characters: the day name, month and day are
  // the first 10, and the year starts at 20. asctime_r adds a line end, which the substr calls
  // leave out.
  EXPECT_EQ(date.size(), 24u);
  EXPECT_EQ(date.substr(20), std::string(expect).substr(20, 4));  // the present year
  EXPECT_EQ(date.substr(0, 10), std::string(expect).substr(0, 10));  // day name, month, day
  QVFreeParameters(node);
  QVSLIPFREE(info);
  mail_free_message(msg);
}

TEST_F(ExportsTest, RemovingTheRoutingField) {
  MessageRecord* msg = with_routing("Route 1 0 1 a@x.org,b@x.org");
  // The message has extra fields, so the handle is looked up and null is refused. The field is
  // still there for the next call to remove.
  EXPECT_FALSE(QVSLIPREMOVEROUTINGINFO(nullptr, msg));
  EXPECT_TRUE(QVSLIPREMOVEROUTINGINFO(handle, msg));
  EXPECT_EQ(field_count(msg, "X-Parhelion-Routing"), 0);
  EXPECT_EQ(field(msg, "X-Other"), "1");
  EXPECT_TRUE(QVSLIPREMOVEROUTINGINFO(handle, msg));  // a second time changes nothing
  EXPECT_EQ(field(msg, "X-Other"), "1");
  mail_free_message(msg);
  MessageRecord* bare = mail_newmessage();
  EXPECT_TRUE(QVSLIPREMOVEROUTINGINFO(nullptr, bare));  // no extra fields: nothing to remove
  EXPECT_FALSE(QVSLIPREMOVEROUTINGINFO(handle, nullptr));
  mail_free_message(bare);
}

}  // namespace
}  // namespace routingtest
