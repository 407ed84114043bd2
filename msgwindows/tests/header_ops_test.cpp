// The qvheaders and mailinfo operations the message windows call by ordinal: every entry
// resolves, and each gives what the windows rely on (independent copies, parse errors,
// text lengths, default hosts, files written, the user's configuration file).
#include <mailinfo.h>
#include <platform/test_support.h>
#include <qvhelpers.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <msgcontent/msgcontent.h>

#include "msgwindows/header_ops.h"

namespace {

// Calls the message, address and configuration operations through the tables that GetHeaderOps and
// GetMailInfoOps return. Ownership runs through the tests: a message is copied and then freed
// first, so that the copies have to stand on their own, texts go back through FreeText, and
// address nodes on the stack have only their fields freed. Operations that touch files work on a
// temporary drive root set up at the start of the test.
const HeaderOps& ops() {
  const HeaderOps* h = GetHeaderOps();
  EXPECT_NE(nullptr, h);
  return *h;
}

TEST(HeaderOps, CopiesNeverShareStorageAndTheFreesTakeThem) {
  const HeaderOps& h = ops();
  MessageRecord* msg = h.NewMessage();
  ASSERT_NE(nullptr, msg);
  ASSERT_NE(nullptr, msg->envelope);
  // "bob" has no host of its own and takes the default "home.example", which is checked on the
  // copied list further down.
  msg->envelope->to = h.ParseAddressList(nullptr, "Ann <ann@a.example>, bob", "home.example", 0);
  msg->envelope->subject = h.CopyText("Hello");
  ASSERT_TRUE(h.AddHeaderField(msg, "X-Priority", "2 (High)"));

  MessageRecord* copy = h.CopyMessage(msg);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(msg->envelope, copy->envelope);
  EXPECT_NE(msg->envelope->to, copy->envelope->to);
  EXPECT_NE(msg->envelope->subject, copy->envelope->subject);
  EXPECT_TRUE(h.SameAddress(msg->envelope->to, copy->envelope->to, QV_SAME_CHAIN));
  // The field was added as "X-Priority" and is found in lower case, so the lookup ignores case.
  ParamNode* field = h.FindHeader("x-priority", copy->envelope->extra);
  ASSERT_NE(nullptr, field);
  EXPECT_STREQ("2 (High)", field->value);
  copy->envelope->subject[0] = 'J';
  EXPECT_STREQ("Hello", msg->envelope->subject);

  AddressNode* list = h.CopyAddressList(msg->envelope->to);
  EnvelopeRecord* env = h.CopyEnvelope(msg->envelope);
  BodyPart* body = h.CopyBody(msg->body);
  h.FreeMessage(msg);  // every copy outlives its original
  ASSERT_NE(nullptr, list->next);
  EXPECT_STREQ("bob", list->next->mailbox);
  EXPECT_STREQ("home.example", list->next->host);
  EXPECT_STREQ("Hello", env->subject);
  EXPECT_FALSE(h.SameAddress(list, list->next, QV_SAME_FIRST));
  h.FreeAddressList(list);
  h.FreeEnvelope(env);
  // A message without a body may give a null copy, so the free is conditional.
  if (body) h.FreeBody(body);
  h.FreeMessage(copy);
  ParamNode* node = h.NewParameter();
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(nullptr, node->name);
  // A fresh parameter has no name or value attached, so freeing the node alone is enough.
  QV_FREE(node);
}

TEST(HeaderOps, AddressTextsAndTheirLengthsAgree) {
  const HeaderOps& h = ops();
  AddressNode* list = h.ParseAddressList(nullptr, "Ann Example <ann@a.example>, <@news:comp.mail@srv.example>",
                                         nullptr, 0);
  ASSERT_NE(nullptr, list);
  LONG length = h.AddressListLength(list);
  // The reported length leaves out the terminating zero, hence the extra byte. It has to be exact
  // and not an upper bound, because strlen is compared with it below.
  std::string text(length + 1, '\0');
  h.WriteAddressList(text.data(), list);
  EXPECT_EQ(static_cast<size_t>(length), strlen(text.c_str()));
  EXPECT_NE(std::string::npos, text.find("ann@a.example"));
  std::string one(h.AddressLength(list->next) + 1, '\0');
  h.WriteAddress(one.data(), list->next);
  EXPECT_STREQ("<@news:comp.mail@srv.example>", one.c_str());
  char* joined = HeaderAddressListText(list);
  EXPECT_STREQ(text.c_str(), joined);
  h.FreeText(joined);
  // A null list still gives an allocated empty string, so callers can free the result without a
  // special case.
  char* none = HeaderAddressListText(nullptr);
  EXPECT_STREQ("", none);
  h.FreeText(none);
  h.FreeAddressList(list);

  // Zeroed first, so that fields the parser doesn't set are null. A failed parse leaves its
  // message in the node's error field, which is freed along with the other fields.
  AddressNode bad{};
  EXPECT_FALSE(h.ParseAddress(&bad, "not an <address", nullptr, 0));
  EXPECT_NE(nullptr, bad.error);
  QVFreeAddressFields(&bad);
  AddressNode good{};
  EXPECT_TRUE(h.ParseAddress(&good, "c@d.example", nullptr, 0));
  EXPECT_EQ(nullptr, good.error);
  QVFreeAddressFields(&good);
  // The smaller of the two counts wins: 10 of 64 stays 10, and 100 is cut to 64.
  EXPECT_EQ(10u, h.CopyCount(10, 64));
  EXPECT_EQ(64u, h.CopyCount(100, 64));
}

TEST(HeaderOps, MessagesWriteRenderAndCarryAMessageId) {
  platform::testing::TempDriveRoot root;
  const HeaderOps& h = ops();
  MessageRecord* msg = h.NewMessage();
  msg->envelope->from = h.ParseAddressList(nullptr, "me@here.example", nullptr, 0);
  msg->envelope->subject = h.CopyText("Parts");
  // The body is reset before the text is set, and a lone text body must not count as an attachment
  // further down.
  ASSERT_TRUE(MsgResetBody(msg));
  ASSERT_TRUE(MsgSetBodyText(msg, "Body line\r\n", "PLAIN"));
  ASSERT_TRUE(h.AddMessageId(msg, "QVMsgPane", "me"));
  ASSERT_NE(nullptr, msg->envelope->message_id);
  EXPECT_EQ('<', msg->envelope->message_id[0]);
  EXPECT_EQ(nullptr, h.FirstAttachment(msg));
  char* header = nullptr;
  char* body = nullptr;
  ASSERT_TRUE(h.RenderMessage(msg->envelope, msg->body, &header, &body));
  ASSERT_NE(nullptr, header);
  EXPECT_NE(nullptr, strstr(header, "Subject: Parts"));
  h.FreeText(header);
  h.FreeText(body);
  ASSERT_TRUE(h.WriteMessage(msg, "C:\\OUT.MSG"));
  EXPECT_GT(QV_SIZEOFFILE("C:\\OUT.MSG"), 0);
  h.FreeMessage(msg);
}

TEST(MailInfoOps, TheCurrentUsersConfigurationFile) {
  platform::testing::TempDriveRoot root;
  ASSERT_NE(nullptr, GetMailInfoOps());
  char path[260];
  EXPECT_FALSE(GetUserConfigPath(path, sizeof path));  // nobody logged in
  // On failure the buffer is emptied too, so a caller that reads it anyway finds no stale path.
  EXPECT_STREQ("", path);
  ASSERT_TRUE(mailinfo::add_user("carol", ""));
  ASSERT_TRUE(mailinfo::set_current_user("carol"));
  ASSERT_TRUE(GetUserConfigPath(path, sizeof path));
  char expected[260];
  // The two functions signal success in opposite ways: this one returns 0, while GetCurrentUser
  // below returns a nonzero value.
  ASSERT_EQ(0, GetMailInfoOps()->GetUserConfigFile("carol", expected, sizeof expected));
  EXPECT_STREQ(expected, path);
  char address[128];
  EXPECT_NE(0, GetMailInfoOps()->GetCurrentUser(address, sizeof address));
  EXPECT_STREQ("carol", address);
}

}  // namespace
