// The state merge of QVOBGETMAILMSG: any parameter-file bytes merged into a message's
// envelope leave a sound envelope whose states are done states or untouched.
#include "outbox_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  MessageRecord* msg = QVNewMessage("a@x.example, \"s;c\"@x.example, <@news:g@n.example>", "ann@h.example",
                                    "c@y.example", "Subject", "Body", nullptr);
  if (!msg) return 0;
  msg->envelope->bcc = QVParseAddressList(nullptr, "b@z.example", nullptr, 0);
  outboxwrap::merge_states(msg->envelope, outboxwrap::split_lines(text));
  for (const AddressNode* list : {msg->envelope->to, msg->envelope->cc, msg->envelope->bcc})
    for (const AddressNode* n = list; n; n = n->next)
      if (n->error && outboxwrap::state_pending(n->error)) abort();
  mail_free_message(msg);
  return 0;
}
