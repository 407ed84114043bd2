// Listing a parsed message's attachments into a pane (groups, decoded content, external-body
// pointer texts and access URLs, options read from parameters), then storing the pane back
// into a new message, over the parse of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <qvhelpers.h>

#include "msgcontent/attach_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  MessageRecord* msg = mail_newmessage();
  if (!msg) return 0;
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size + 1)));
  memcpy(msg->raw, data, size);
  msg->raw[size] = '\0';
  if (QVParseMessage(msg, 0)) {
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
