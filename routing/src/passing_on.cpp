// Passing a routed message on: the acknowledgement to the originator and the advanced copy to
// the next member, the Abort notice that blocks a route, and the send through the Outbox
// library that gives every outgoing routing message exactly one routing field.
#include "routing_internal.h"

#include <mailinfo.h>
#include <qvhelpers.h>

#include <windows.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/user.h>

#include <cstring>
#include <ctime>
#include <set>

namespace qvrouting {

namespace {

typedef WORD (*QueueOutMailProc)(MessageRecord*, HWND, WORD, LPCSTR, LPCSTR, LPCSTR, DWORD);

bool is_routing_field(const ParamNode* node) { return node->name && lstrcmpi(node->name, kFieldName) == 0; }

// The mail profile's gateway text of the user (ordinal 20); kept in memory only.
std::string user_profile_text(const std::string& user) {
  if (user.empty()) return std::string();
  char buf[128] = "";
  if (QVMGETUSERGATEWAY(user.c_str(), buf, sizeof buf) != 0) return std::string();
  return buf;
}

BOOL queue_through_outbox(CSlipRegistration* reg, MessageRecord* message, HWND owner) {
  HINSTANCE lib = LoadLibrary("OUTBOXWRAP.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return FALSE;
  BOOL sent = FALSE;
  auto queue = reinterpret_cast<QueueOutMailProc>(reinterpret_cast<void*>(GetProcAddress(lib, "QVOBQueueOutMail")));
  if (queue) {
    HWND to = owner && IsWindow(owner) ? owner : GetOwnerWindow(reg);
    std::string profile = user_profile_text(reg->m_userName);
    sent = queue(message, to, 0, nullptr, profile.c_str(), reg->m_userName.c_str(), 0) == 0;
  }
  FreeLibrary(lib);
  return sent;
}

}  // namespace

BOOL SendThroughOutbox(CSlipRegistration* reg, MessageRecord* message, const CRoutingHeader* header, HWND owner) {
  if (!reg || !message || !message->envelope) return FALSE;
  EnvelopeRecord* env = message->envelope;
  // Every routing field the message came with is set aside (a received message may carry more
  // than one), so the message leaves with exactly the one given here; afterwards the list is
  // put back as it was, in its order.
  std::vector<ParamNode*> original;
  for (ParamNode* p = env->extra; p; p = p->next) original.push_back(p);
  for (ParamNode** link = &env->extra; *link;) {
    if (is_routing_field(*link)) *link = (*link)->next;
    else link = &(*link)->next;
  }
  auto restore = [&]() {
    std::set<ParamNode*> kept(original.begin(), original.end());
    std::vector<ParamNode*> added;
    for (ParamNode* p = env->extra; p;) {
      ParamNode* next = p->next;
      if (!kept.count(p)) {
        if (is_routing_field(p)) {
          p->next = nullptr;
          QVFreeParameters(p);
        } else {
          added.push_back(p);
        }
      }
      p = next;
    }
    std::vector<ParamNode*> all = original;
    all.insert(all.end(), added.begin(), added.end());
    for (size_t i = 0; i < all.size(); ++i) all[i]->next = i + 1 < all.size() ? all[i + 1] : nullptr;
    env->extra = all.empty() ? nullptr : all[0];
  };

  if (!env->message_id && !QVAddMessageId(message, kAppName, reg->m_userName.c_str())) {
    restore();
    return FALSE;
  }
  if (!env->date) {
    // An RFC 822 date, as every reader of the Date field expects.
    char date[64] = "";
    if (QVFormatDate(date, sizeof date, static_cast<LONG>(time(nullptr)), 1)) {
      char* block = static_cast<char*>(QV_MALLOC(static_cast<LONG>(strlen(date) + 1)));
      if (block) {
        strcpy(block, date);
        env->date = block;
      }
    }
  }
  if (header) {
    ParamNode* node = CRoutingHeader::ToParamNode(header);
    BOOL attached = node && AttachRoutingField(message, node);
    QVFreeParameters(node);
    if (!attached) {
      restore();
      return FALSE;
    }
  }
  BOOL sent = queue_through_outbox(reg, message, owner);
  restore();
  return sent;
}

}  // namespace qvrouting

using namespace qvrouting;

namespace {

CRoutingHeader* route_of(MessageRecord* message, QVSLIPINFO* info) {
  CRoutingHeader* route = info ? CRoutingHeader::FromInfo(info) : CRoutingHeader::ReadFromMessage(message);
  if (route && !route->IsValid()) {
    delete route;
    route = nullptr;
  }
  return route;
}

// The notice to the originator (Ack or Abort) for the received message.
MessageRecord* build_notice(const CRoutingHeader* route, const CRoutingHeader* notice, const MessageRecord* message) {
  std::string to = AddressListToText(route->m_address);
  AddressNode* acting = route->CopyCurrentRecipient();
  std::string from = AddressListToText(acting);
  QVFreeAddress(acting);
  std::string subject = notice->GetSubjectText(message, nullptr);
  return QVNewMessage(to.c_str(), from.c_str(), nullptr, subject.c_str(), "", nullptr);
}

// Fresh body contents for the copy, from the received message's raw text.
bool refresh_body(MessageRecord* copy, const MessageRecord* received) {
  BodyPart* part = copy->body;
  const BodyPart* source = received->body;
  if (!part || !source) return true;
  const char* raw = received->raw;
  uint32_t raw_length = raw ? static_cast<uint32_t>(_HSTRLEN(raw)) : 0;
  uint32_t start = std::min(received->header_length, raw_length);
  uint32_t size = std::min(source->size, raw_length - start);
  switch (part->type) {
    case QVTYPE_MULTIPART: {
      QVFreePartList(static_cast<BodyPart*>(part->contents));
      part->contents = QVCopyPartList(static_cast<const BodyPart*>(source->contents), raw);
      return true;
    }
    case QVTYPE_MESSAGE: {
      QV_FREE(part->message);
      char* text = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size) + 1));
      part->message = text;
      if (!text) return false;
      if (raw && size) _HSTRNCPY(text, raw + start, static_cast<LONG>(size));
      text[size] = '\0';
      return true;
    }
    default: {
      QV_FREE(part->contents);
      char* data = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size) + 1));
      part->contents = data;
      if (!data) return false;
      if (raw && size) _HMEMCPY(data, raw + start, static_cast<LONG>(size));
      data[size] = '\0';
      return true;
    }
  }
}

}  // namespace

QV_CAPI BOOL QVSLIPACKANDCONTINUE(HQVSLIP handle, HWND window, MessageRecord* message, QVSLIPINFO* info) {
  CSlipRegistration* reg = FindRegistration(handle);
  if (!message || !reg) return FALSE;
  CRoutingHeader* route = route_of(message, info);
  if (!route) return FALSE;

  bool ack_failed = false;
  if (CRoutingHeader* ack = CRoutingHeader::CreateFrom(SLIP_KIND_ACK, route)) {
    BOOL acknowledged = FALSE;
    if (MessageRecord* notice = build_notice(route, ack, message)) {
      acknowledged = SendThroughOutbox(reg, notice, ack, window);
      mail_free_message(notice);
    }
    delete ack;
    ack_failed = !acknowledged;
  }

  CRoutingHeader* next = CRoutingHeader::CreateFrom(SLIP_KIND_ROUTE, route);
  if (!next) {
    delete route;
    return FALSE;
  }
  BOOL result = FALSE;
  if (MessageRecord* copy = QVCopyMessage(message)) {
    if (copy->envelope) {
      QVFreeAddress(copy->envelope->to);
      copy->envelope->to = next->CopyNextRecipient();
      QV_FREE(copy->envelope->message_id);
      copy->envelope->message_id = nullptr;
    }
    if (refresh_body(copy, message)) {
      next->Advance();
      result = SendThroughOutbox(reg, copy, next, window);
    }
    mail_free_message(copy);
  }
  // The message went on but its originator will not hear of it: the user is told, and the
  // answer still reports the continuation, so the caller does not send it twice. When nothing
  // could be sent (no Outbox library) the failure stays quiet.
  if (ack_failed && result) {
    HWND owner = window && IsWindow(window) ? window : GetOwnerWindow(reg);
    MessageBox(owner, LoadRoutingString(IDS_ACK_FAILED).c_str(), kAppName, MB_OK | MB_ICONEXCLAMATION);
  }
  delete next;
  delete route;
  return result;
}

QV_CAPI BOOL QVSLIPSENDREJECT(HQVSLIP handle, HWND window, MessageRecord* message, QVSLIPINFO* info,
                              BOOL no_question) {
  CSlipRegistration* reg = FindRegistration(handle);
  if (!message || !reg) return FALSE;
  CRoutingHeader* route = route_of(message, info);
  if (!route) return FALSE;
  CRoutingHeader* abort_header = CRoutingHeader::CreateFrom(SLIP_KIND_ABORT, route);
  BOOL result = FALSE;
  if (abort_header) {
    if (MessageRecord* notice = build_notice(route, abort_header, message)) {
      bool go = no_question ||
                MessageBox(window, LoadRoutingString(IDS_BLOCK_QUESTION).c_str(),
                           LoadRoutingString(IDS_CONFIRM).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
      if (go) result = SendThroughOutbox(reg, notice, abort_header, window);
      mail_free_message(notice);
    }
    delete abort_header;
  }
  delete route;
  return result;
}
