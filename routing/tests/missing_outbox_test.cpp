// The routing slip library where the Outbox library cannot be found: this program lives in a
// folder of its own (bin/isolated), so neither its folder nor the module path holds
// OUTBOXWRAP. Every send fails quietly: FALSE, no message box, nothing queued.
#include <gtest/gtest.h>

#include <mailinfo.h>
#include <qvhelpers.h>
#include <qvrouting.h>

#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace {

MessageRecord* parse_text(const std::string& raw) {
  MessageRecord* msg = mail_newmessage();
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(raw.size() + 1)));
  memcpy(msg->raw, raw.c_str(), raw.size() + 1);
  QVParseMessage(msg, QV_PARSE_FULL);
  return msg;
}

TEST(MissingOutbox, SendsFailQuietly) {
  platform::testing::TempDriveRoot root;
  setenv("QV_MODULE_PATH", root.path().c_str(), 1);
  HINSTANCE probe = LoadLibrary("OUTBOXWRAP.DLL");
  ASSERT_LE(reinterpret_cast<uintptr_t>(probe), 32u) << "the Outbox library is reachable from here";
  platform::testing::clear_message_boxes();
  ASSERT_TRUE(mailinfo::add_user("joe"));
  ASSERT_TRUE(mailinfo::set_current_user("joe"));
  HQVSLIP handle = QVSLIPREGISTER(nullptr);
  ASSERT_TRUE(handle);
  MessageRecord* msg = parse_text(
      "From: a@x.org\r\nTo: b@x.org\r\nSubject: S\r\nX-Parhelion-Routing: Route 5 1 1 a@x.org,b@x.org,c@x.org\r\n\r\nx\r\n");
  EXPECT_FALSE(QVSLIPACKANDCONTINUE(handle, nullptr, msg, nullptr));
  EXPECT_FALSE(QVSLIPSENDREJECT(handle, nullptr, msg, nullptr, TRUE));
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  // The message keeps its one routing field.
  int fields = 0;
  for (ParamNode* p = msg->envelope->extra; p; p = p->next) fields += strcasecmp(p->name, "X-Parhelion-Routing") == 0;
  EXPECT_EQ(fields, 1);
  mail_free_message(msg);
  EXPECT_TRUE(QVSLIPUNREGISTER(handle));
}

}  // namespace
