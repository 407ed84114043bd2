// Fuzzes the routing header reader: the bytes become the value of an "X-Parhelion-Routing"
// field of a parsed message (and, split at the first NUL, a second field), read through
// ReadFromMessage. A header that reads is converted every way, and a Route value written
// again must read back to the same text.
#include "routing_header.h"

#include <qvhelpers.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace qvrouting;

namespace {

MessageRecord* message_of(const std::string& raw) {
  MessageRecord* msg = mail_newmessage();
  if (!msg) return nullptr;
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(raw.size() + 1)));
  memcpy(msg->raw, raw.c_str(), raw.size() + 1);
  QVParseMessage(msg, QV_PARSE_FULL);
  return msg;
}

void exercise(const CRoutingHeader* h) {
  std::string text = h->GetHeaderText();
  QVFreeAddress(h->CopyCurrentRecipient());
  QVFreeAddress(h->CopyNextRecipient());
  QVFreeAddress(h->CopyMembers());
  (void)h->GetSubjectText(nullptr, "x");
  QVSLIPINFO* info = CRoutingHeader::ToInfo(h);
  std::unique_ptr<CRoutingHeader> back(CRoutingHeader::FromInfo(info));
  if (info) {
    QVFreeAddress(info->address);
    QVFreeAddress(info->members);
    QV_FREE(info);
  }
  for (int kind = 1; kind <= 3; ++kind) delete CRoutingHeader::CreateFrom(kind, h);
  ParamNode* node = CRoutingHeader::ToParamNode(h);
  if (node && h->GetKind() == SLIP_KIND_ROUTE) {
    MessageRecord* again = mail_newmessage();
    QVAddHeaderField(again, node->name, node->value);
    std::unique_ptr<CRoutingHeader> reread(CRoutingHeader::ReadFromMessage(again));
    // What this library writes it reads back unchanged (a route with an originator).
    if (h->m_address && (!reread || reread->GetHeaderText() != text)) abort();
    mail_free_message(again);
  }
  QVFreeParameters(node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t nul = bytes.find('\0');
  std::string first = bytes.substr(0, nul);
  std::string raw = "To: a@x.org\r\nX-Parhelion-Routing: " + first + "\r\n";
  if (nul != std::string::npos) raw += "X-Parhelion-Routing: " + std::string(bytes.c_str() + nul + 1) + "\r\n";
  raw += "\r\nbody\r\n";
  MessageRecord* msg = message_of(raw);
  std::unique_ptr<CRoutingHeader> h(CRoutingHeader::ReadFromMessage(msg));
  if (h) exercise(h.get());
  mail_free_message(msg);
  // The value straight into the field, without the message parser's unfolding.
  MessageRecord* direct = mail_newmessage();
  QVAddHeaderField(direct, kFieldName, first.c_str());
  std::unique_ptr<CRoutingHeader> d(CRoutingHeader::ReadFromMessage(direct));
  if (d) exercise(d.get());
  mail_free_message(direct);
  return 0;
}
