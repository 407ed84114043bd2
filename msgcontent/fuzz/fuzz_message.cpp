// Every reader of a loaded message over the parse of arbitrary bytes, quoted-printable
// decoding in place included.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <qvhelpers.h>

#include "msgcontent/msgcontent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  MessageRecord* msg = mail_newmessage();
  if (!msg) return 0;
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size + 1)));
  memcpy(msg->raw, data, size);
  msg->raw[size] = '\0';
  if (QVParseMessage(msg, 0)) {
    DWORD n = 0;
    QV_FREE(MsgGetHeaderText(msg, &n));
    QV_FREE(MsgGetBodyText(msg, &n, TRUE));
    char* html = nullptr;
    if (MsgGetHtmlAlternative(msg, &html, &n, TRUE)) QV_FREE(html);
    IsHtmlBody(msg);
    MsgIsMainSubtype(msg, "PLAIN");
    MsgIsMainType(msg, "TEXT");
    MsgGetFollowupTo(msg);
    for (BodyPart* p = QVFirstAttachment(msg); p; p = QVNextAttachment(p)) {
      QV_FREE(MsgCopyPartText(msg, p, &n));
      char ext[1024];
      MimeGetPartExtension(p, ext);
      if (AttachmentData* d = MimeDescribeExternalBody(p)) {
        QV_FREE(d->data);
        QV_FREE(d);
      }
    }
    MsgDecodeQuotedPrintableBody(msg);
    MsgDecodeQuotedPrintableAlternatives(msg);
    QV_FREE(MsgGetBodyText(msg, &n, FALSE));
    MsgDetachFromText(msg);
    QV_FREE(MsgGetBodyText(msg, &n, FALSE));
  }
  mail_free_message(msg);
  return 0;
}
