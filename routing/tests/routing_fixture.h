// The fixture of the routing slip library's tests: a fresh drive root with a current mail
// user, the real Outbox library with the stand-in Outbox program, and helpers that read back
// the messages the Outbox queue holds.
#pragma once

#include <gtest/gtest.h>

#include <mailinfo.h>
#include <outbox_api.h>
#include <outbox_standin.h>
#include <qvhelpers.h>
#include <qvrouting.h>

#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace routingtest {

inline std::string slurp(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A parsed message from its text.
inline MessageRecord* parse_text(const std::string& raw) {
  MessageRecord* msg = mail_newmessage();
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(raw.size() + 1)));
  memcpy(msg->raw, raw.c_str(), raw.size() + 1);
  QVParseMessage(msg, QV_PARSE_FULL);
  return msg;
}

inline std::string field(const MessageRecord* msg, const char* name) {
  const ParamNode* p = msg && msg->envelope ? QVFindParameter(name, msg->envelope->extra) : nullptr;
  return p && p->value ? p->value : "";
}

inline int field_count(const MessageRecord* msg, const char* name) {
  int n = 0;
  for (const ParamNode* p = msg->envelope ? msg->envelope->extra : nullptr; p; p = p->next)
    if (p->name && strcasecmp(p->name, name) == 0) ++n;
  return n;
}

inline std::string AddressText(const AddressNode* list);
class RoutingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::use_test_modules();
    // The address book stand-in, held by its path: the library's LoadLibrary("QVCONTACTS.DLL")
    // then finds it by its module name before the real address book beside the program.
    contacts_standin = LoadLibrary((platform::testing::test_module_folder() + "/libqvcontacts.so").c_str());
    ASSERT_GT(reinterpret_cast<uintptr_t>(contacts_standin), 32u);
    platform::testing::clear_message_boxes();
    platform::testing::clear_dialog_handlers();
    outboxtest::outbox_standin().reset();
    ASSERT_TRUE(mailinfo::add_user("joe"));
    ASSERT_TRUE(mailinfo::set_current_user("joe"));
    mailinfo::set_identity("joe", "FullName", "Joe Member");
    mailinfo::set_identity("joe", "Address", "joe@x.org");
    mailinfo::set_identity("joe", "Gateway", "smtp.x.org");
    outboxtest::register_outbox_standin();
    handle = QVSLIPREGISTER(nullptr);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    QVSLIPUNREGISTER(handle);
    outboxtest::stop_outbox_standin();
    outboxtest::unregister_outbox_standin();
    platform::testing::clear_dialog_handlers();
    api.unload();
    FreeLibrary(contacts_standin);
  }
  HINSTANCE contacts_standin = nullptr;
  // The messages in the Outbox send queue, oldest first, parsed again from their files.
  std::vector<std::string> queued_texts() {
    std::vector<std::string> out;
    if (!api.module && !api.load()) return out;
    int16_t count = -1;
    DWORD* ids = api.GetRecordIdList(&count);
    for (int i = 0; i < count; ++i) {
      char buf[300] = "";
      if (api.GetMailMsgFile(ids[i], buf, sizeof buf)) out.push_back(slurp(platform::dos_to_host(buf)));
    }
    api.FreeRecordIdList(ids);
    return out;
  }

  platform::testing::TempDriveRoot root;
  outboxtest::OutboxApi api;
  HQVSLIP handle = nullptr;
};

}  // namespace routingtest

namespace routingtest {
inline std::string AddressText(const AddressNode* list) {
  LONG n = QVAddressListLength(list);
  if (n <= 0) return std::string();
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  QVWriteAddressList(buf.data(), list);
  return buf.c_str();
}
}  // namespace routingtest
