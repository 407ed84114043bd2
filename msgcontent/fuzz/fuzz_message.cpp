// Every reader of a loaded message over the parse of arbitrary bytes, quoted-printable
// decoding in place included.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageRecord* msg = parsed_message(data, size);
  if (msg) {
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
