// Messages: parse any text; every part must lie inside the raw text; decode every part,
// write the message out and parse what was written.
#include "qvheaders.h"

#include <qvhelpers.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(const MessageRecord* m, const BodyPart* p, size_t len, int depth) {
  for (; p; p = p->next) {
    if (p->length_flag && (p->offset > len || p->size > len - p->offset)) abort();
    if (p->type == QVTYPE_MULTIPART) {
      check(m, static_cast<const BodyPart*>(p->contents), len, depth + 1);
    } else if (AttachmentData* d = QVGetAttachmentData(m, p)) {
      QV_FREE(d->data);
      QV_FREE(d);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MessageRecord* m = mail_newmessage();
  m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size + 1)));
  std::memcpy(m->raw, data, size);
  size_t len = std::strlen(m->raw);
  if (!QVParseMessage(m, size && data[0] == 'H' ? QV_PARSE_HEADER_ONLY : 0)) abort();
  if (m->header_length > len) abort();
  if (m->body) {
    if (m->body->offset > len) abort();
    check(m, m->body, len, 0);
    check(m, static_cast<const BodyPart*>(QVFirstAttachment(m)), len, 1);
  }
  char *header = nullptr, *body = nullptr;
  BodyPart* copy = m->body ? QVCopyPartList(m->body, m->raw) : nullptr;
  if (QVRenderMessage(m->envelope, copy, &header, &body)) {
    MessageRecord* back = mail_newmessage();
    std::string text = std::string(header) + body;
    back->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
    std::memcpy(back->raw, text.data(), text.size());
    if (!QVParseMessage(back, 0)) abort();
    mail_free_message(back);
    QVFreeText(header);
    QVFreeText(body);
  }
  QVFreeBody(copy);
  mail_free_message(m);
  return 0;
}
