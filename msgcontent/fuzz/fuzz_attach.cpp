// Listing a parsed message's attachments into a pane (groups, decoded content, external-body
// pointer texts and access URLs, options read from parameters), then storing the pane back
// into a new message, over the parse of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "msgcontent/attach_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageRecord* msg = parsed_message(data, size);
  if (msg) {
    CAttachList pane;
    CAttachList::LoadFromMessage(msg, &pane);
    for (const BodyPart* p = QVFirstAttachment(msg); p; p = QVNextAttachment(p)) {
      CString url;
      CAttachList::BuildExternalBodyUrl(url, p);
    }
    MessageRecord* out = mail_newmessage();
    if (out) {
      CAttachList::StoreToMessage(out, &pane);
      mail_free_message(out);
    }
    pane.DeleteAll();
  }
  mail_free_message(msg);
  return 0;
}
