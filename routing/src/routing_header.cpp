// The routing header family: reading and writing the three kinds of "X-Parhelion-Routing"
// value, the route members by position, and the conversions to and from slip records and
// header fields. Every address text is parsed and written by QVHEADERS, so addresses with
// source routes, quoted names and any length travel unchanged.
#include "routing_header.h"

#include <qvhelpers.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qvrouting {

// Turns routing values into header objects and back. A value holds a keyword, a time stamp and
// flags, each ended by one blank, and a rest whose form depends on the kind: ParseValue checks the
// common part and leaves the remainder to the virtual ParseRest, while GetHeaderText writes the
// whole. An object owns its two address lists, and position -1 marks it invalid. ReadFromMessage,
// FromInfo and CreateFrom return an object only if it passes IsValid, otherwise nullptr, and the
// caller deletes it.
const char* const kRouteKeyword = "Route";
const char* const kAckKeyword = "Ack";
const char* const kAbortKeyword = "Abort";
const char* const kFieldName = "X-Parhelion-Routing";

namespace {

// A decimal number: an optional "-" and at least one digit, nothing else, within [lo, hi].
// atol would read "12x" as 12 and "x" as 0; a value with such a number is refused instead.
bool parse_decimal(const std::string& text, long long lo, long long hi, long long* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // Refuses a lone "-" and also the empty text that two blanks in a row leave between them.
  if (i >= text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stops long digit strings before v can overflow. The bound, 2^33, lies above UINT32_MAX, the
    // highest limit used here, so no acceptable number is lost.
    if (v > (1LL << 33)) return false;
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The ":" that ends the acting member of an Ack or Abort value: the first one outside quoted
// strings, comments and angle brackets, so a routed address ("<@Fax:555@fax.y.org>") or a
// quoted name holding ":" stays whole. The date behind it holds ":" too and is never read.
const char* find_member_end(const char* rest) {
  int angle = 0, comment = 0;
  bool quoted = false;
  for (const char* p = rest; *p; ++p) {
    char c = *p;
    if (quoted) {
      // Skips the escaped character, so \" does not end the string; the test of p[1] keeps the
      // loop from stepping over the terminator.
      if (c == '\\' && p[1]) ++p;
      else if (c == '"') quoted = false;
      continue;
    }
    if (comment) {
      // Comments nest, so their depth is counted: in "(a (b) c)" only the last parenthesis ends
      // the comment.
      if (c == '\\' && p[1]) ++p;
      else if (c == '(') ++comment;
      else if (c == ')') --comment;
      continue;
    }
    switch (c) {
      case '"': quoted = true; break;
      case '(': comment = 1; break;
      case '<': ++angle; break;
      // A stray ">" must not take the count below zero, or the colon test would fail for the
      // colons after it.
      case '>': if (angle) --angle; break;
      case ':': if (!angle) return p; break;
      default: break;
    }
  }
  return nullptr;
}

// Allocated with QV_MALLOC because the copy becomes part of a field node that QVFreeParameters
// releases. Returns null when memory runs out.
char* heap_copy(const std::string& text) {
  char* p = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
  if (p) memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

// Leaves a trailing blank, so the kind's own part can be appended directly.
std::string format_fields(const char* keyword, int32_t stamp, uint32_t flags) {
  char buf[96];
  snprintf(buf, sizeof buf, "%s %ld %ld ", keyword, static_cast<long>(stamp),
           static_cast<long>(static_cast<int32_t>(flags)));
  return buf;
}

}  // namespace

// Measures first, then writes into a buffer of that size, so no address is cut. An empty list and
// a failed allocation both give an empty string.
std::string AddressListToText(const AddressNode* list) {
  LONG length = QVAddressListLength(list);
  if (length <= 0) return std::string();
  char* buf = static_cast<char*>(QV_MALLOC(length + 1));
  if (!buf) return std::string();
  buf[0] = '\0';
  QVWriteAddressList(buf, list);
  std::string text(buf);
  QV_FREE(buf);
  return text;
}

// The caller owns the result and frees it with QVFreeAddress. A list that fails validation is
// dropped as a whole, never returned in part.
AddressNode* ParseAddressText(const char* text) {
  if (!text || !*text) return nullptr;
  AddressNode* list = QVParseAddressList(nullptr, text, nullptr, 0);
  if (list && !QVIsValidAddressList(list)) {
    QVFreeAddress(list);
    return nullptr;
  }
  return list;
}

std::string LocalTimeText() {
  time_t now = time(nullptr);
  struct tm tm_now;
  if (!localtime_r(&now, &tm_now)) return std::string();
  char buf[64];
  if (!asctime_r(&tm_now, buf)) return std::string();
  std::string text(buf);
  // asctime_r ends its text with a line feed, which ParseValue would refuse as a control character
  // once the text stood in a header value.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// ---- CRoutingHeader ----

CRoutingHeader::CRoutingHeader() : m_timeStamp(static_cast<int32_t>(time(nullptr))) {}

CRoutingHeader::~CRoutingHeader() {
  QVFreeAddress(m_address);
  QVFreeAddress(m_members);
}

// Takes ownership of both lists. The old ones are freed first, so neither argument may be a part
// of a list this object already holds.
void CRoutingHeader::SetLists(AddressNode* address, AddressNode* members) {
  QVFreeAddress(m_address);
  QVFreeAddress(m_members);
  m_address = address;
  m_members = members;
}

// Not limited by the member count: past the last of three members the position is 4, where
// MemberAt finds nobody.
void CRoutingHeader::Advance() { ++m_position; }

std::string CRoutingHeader::GetSubjectText(const MessageRecord* message, const char* default_text) const {
  if (message && message->envelope && message->envelope->subject && *message->envelope->subject)
    return message->envelope->subject;
  return default_text ? default_text : "";
}

// The base class is never valid; a kind has to override this to get through the factory functions.
BOOL CRoutingHeader::IsValid() const { return FALSE; }
int CRoutingHeader::GetKind() const { return 0; }
int32_t CRoutingHeader::GetTimeStamp() const { return m_timeStamp; }
uint32_t CRoutingHeader::GetFlags() const { return m_flags; }
AddressNode* CRoutingHeader::CopyMembers() const { return m_members ? QVCopyAddressList(m_members) : nullptr; }
int16_t CRoutingHeader::GetPosition() const { return m_position; }
AddressNode* CRoutingHeader::CopyAddress() const { return m_address ? QVCopyAddressList(m_address) : nullptr; }

// Positions count from 1. With three members, 3 gives the last and 4 gives nullptr; anything below
// 1 gives the first, as the loop does not run.
const AddressNode* CRoutingHeader::MemberAt(int position) const {
  const AddressNode* node = m_members;
  for (int i = 1; i < position && node; ++i) node = node->next;
  return node;
}

AddressNode* CRoutingHeader::CopyCurrentRecipient() const {
  const AddressNode* member = MemberAt(m_position);
  return member ? QVCopyAddress(member) : nullptr;
}

// Must be called before Advance, while the position still names the acting member. With members A,
// B and C, position 2 gives C; position 3 gives a copy of the originator's address if
// SLIP_FLAG_RETURN_AT_END is set, otherwise nullptr. The copy belongs to the caller.
AddressNode* CRoutingHeader::CopyNextRecipient() const {
  if (!m_members) return nullptr;
  const AddressNode* member = MemberAt(m_position);
  if (!member) return nullptr;
  if (member->next) return QVCopyAddress(member->next);
  if (m_flags & SLIP_FLAG_RETURN_AT_END) return CopyAddress();
  return nullptr;
}

// Splits at the first three blanks: "Route 1700000000 0 2 a@x,b@x,c@x" gives stamp 1700000000,
// flags 0 and the rest "2 a@x,b@x,c@x". Starting from position -1 keeps the object invalid on
// every early return.
BOOL CRoutingHeader::ParseValue(const char* value) {
  m_position = -1;
  if (!value) return FALSE;
  // A header value is one line: control characters (a line end above all) would not survive
  // being written for the next member, or would start a header line of their own there.
  for (const char* p = value; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t') return FALSE;
  const char* blank1 = strchr(value, ' ');
  if (!blank1) return FALSE;
  const char* stamp_text = blank1 + 1;
  const char* blank2 = strchr(stamp_text, ' ');
  if (!blank2) return FALSE;
  const char* flags_text = blank2 + 1;
  const char* blank3 = strchr(flags_text, ' ');
  if (!blank3) return FALSE;
  const char* rest = blank3 + 1;
  // The comparison is exact, including case, so an object accepts only values of its own kind.
  if (std::string(value, blank1) != ValueKeyword()) return FALSE;
  long long stamp = 0, flags = 0;
  if (!parse_decimal(std::string(stamp_text, blank2), INT32_MIN, INT32_MAX, &stamp)) return FALSE;
  // format_fields writes flags as a signed number, so a set top bit comes back as a negative one:
  // 0x80000000 travels as -2147483648, and the cast below restores the same bits. The unsigned
  // form is accepted too.
  if (!parse_decimal(std::string(flags_text, blank3), INT32_MIN, UINT32_MAX, &flags)) return FALSE;
  if (!ParseRest(rest)) {
    m_position = -1;
    return FALSE;
  }
  m_timeStamp = static_cast<int32_t>(stamp);
  m_flags = static_cast<uint32_t>(flags);
  return TRUE;
}

CRoutingHeader* CRoutingHeader::MakeOfKind(int kind) {
  switch (kind) {
    case SLIP_KIND_ROUTE: return new CRouteHeader;
    case SLIP_KIND_ACK: return new CAckHeader;
    case SLIP_KIND_ABORT: return new CAbortHeader;
    default: return nullptr;
  }
}

// Copies both lists, so the record stays the caller's and can be freed independently of the
// header.
CRoutingHeader* CRoutingHeader::FromInfo(const QVSLIPINFO* info) {
  if (!info) return nullptr;
  CRoutingHeader* header = MakeOfKind(info->kind);
  if (!header) return nullptr;
  header->SetLists(info->address ? QVCopyAddressList(info->address) : nullptr,
                   info->members ? QVCopyAddressList(info->members) : nullptr);
  header->m_position = info->position;
  header->m_timeStamp = info->time_stamp;
  header->m_flags = info->flags;
  if (!header->IsValid()) {
    delete header;
    return nullptr;
  }
  return header;
}

// The keyword before the first blank selects the class. A missing field, an unknown keyword and a
// malformed value all give nullptr, so callers cannot tell them apart.
CRoutingHeader* CRoutingHeader::ReadFromMessage(const MessageRecord* message) {
  if (!message || !message->envelope) return nullptr;
  const ParamNode* field = QVFindParameter(kFieldName, message->envelope->extra);
  if (!field || !field->value) return nullptr;
  const char* blank = strchr(field->value, ' ');
  if (!blank) return nullptr;
  std::string keyword(static_cast<const char*>(field->value), blank);
  CRoutingHeader* header = nullptr;
  if (keyword == kRouteKeyword) header = new CRouteHeader;
  else if (keyword == kAckKeyword) header = new CAckHeader;
  else if (keyword == kAbortKeyword) header = new CAbortHeader;
  else return nullptr;
  if (!header->ParseValue(field->value) || !header->IsValid()) {
    delete header;
    return nullptr;
  }
  return header;
}

CRoutingHeader* CRoutingHeader::CreateFrom(int kind, const CRoutingHeader* source) {
  CRoutingHeader* header = MakeOfKind(kind);
  if (!header) return nullptr;
  header->AssignFrom(source);
  if (!header->IsValid()) {
    delete header;
    return nullptr;
  }
  return header;
}

// The record gets its own copies of the lists and does not depend on the header afterwards; the
// caller has to release both the record and the lists.
QVSLIPINFO* CRoutingHeader::ToInfo(const CRoutingHeader* header) {
  if (!header) return nullptr;
  QVSLIPINFO* info = static_cast<QVSLIPINFO*>(QV_MALLOC(sizeof(QVSLIPINFO)));
  if (!info) return nullptr;
  info->kind = static_cast<int16_t>(header->GetKind());
  info->time_stamp = header->GetTimeStamp();
  info->address = header->CopyAddress();
  info->position = header->GetPosition();
  info->members = header->CopyMembers();
  info->flags = header->GetFlags();
  return info;
}

ParamNode* CRoutingHeader::ToParamNode(const CRoutingHeader* header) {
  if (!header) return nullptr;
  ParamNode* node = QVNewParameter();
  if (!node) return nullptr;
  node->name = heap_copy(kFieldName);
  node->value = node->name ? heap_copy(header->GetHeaderText()) : nullptr;
  // A node is handed out only with both name and value; a half-filled one is freed here.
  if (!node->name || !node->value) {
    QVFreeParameters(node);
    return nullptr;
  }
  return node;
}

// ---- CRouteHeader ----

BOOL CRouteHeader::AssignFrom(const CRoutingHeader* other) {
  // Only a valid Route can be the source; anything else marks this object invalid, which makes
  // CreateFrom return nullptr.
  if (!other || !other->IsValid() || other->GetKind() != SLIP_KIND_ROUTE) {
    m_position = -1;
    return FALSE;
  }
  m_timeStamp = other->GetTimeStamp();
  m_position = other->GetPosition();
  m_flags = other->GetFlags();
  SetLists(other->CopyAddress(), other->CopyMembers());
  return TRUE;
}

BOOL CRouteHeader::IsValid() const { return m_position != -1; }

// Position 1, originator a@x and member b@x give "Route 1700000000 0 1 a@x,b@x". ParseRest relies
// on the originator coming first.
std::string CRouteHeader::GetHeaderText() const {
  std::string text = format_fields(kRouteKeyword, m_timeStamp, m_flags);
  char pos[16];
  snprintf(pos, sizeof pos, "%d ", static_cast<int>(m_position));
  text += pos;
  text += AddressListToText(m_address);
  text += ",";
  text += AddressListToText(m_members);
  return text;
}

BOOL CRouteHeader::ParseRest(const char* rest) {
  const char* blank = strchr(rest, ' ');
  if (!blank) return FALSE;
  long long position = 0;
  // A written position of -1 parses, but the object then counts as invalid and ReadFromMessage
  // drops it.
  if (!parse_decimal(std::string(rest, blank), INT16_MIN, INT16_MAX, &position)) return FALSE;
  const char* p = blank;
  while (*p == ' ' || *p == ',') ++p;
  AddressNode* list = ParseAddressText(p);
  if (!list) return FALSE;
  AddressNode* members = list->next;
  // Originator and members were parsed as one list. The link must be cut before SetLists, or both
  // lists would own the members and free them twice.
  list->next = nullptr;
  SetLists(list, members);
  m_position = static_cast<int16_t>(position);
  return TRUE;
}

// ---- CAckHeader, CAbortHeader ----

BOOL CAckHeader::AssignFrom(const CRoutingHeader* other) {
  if (!other || !other->IsValid()) return FALSE;
  if (other->GetKind() != SLIP_KIND_ROUTE) {
    m_position = -1;
    return FALSE;
  }
  // The roles turn round: the acting member becomes the address, and the originator becomes the
  // only entry in the member list, which position 1 then names. The time stamp is kept so that the
  // reply can be matched to its route; the flags are not taken over.
  SetLists(other->CopyCurrentRecipient(), other->CopyAddress());
  m_position = 1;
  m_timeStamp = other->GetTimeStamp();
  return TRUE;
}

// A subject "Budget" becomes "Ack: Budget" for an Ack. With neither a subject nor a default the
// result is empty, without a bare prefix.
std::string CAckHeader::GetSubjectText(const MessageRecord* message, const char* default_text) const {
  std::string prefix = std::string(GetKeyword()) + ": ";
  if (message && message->envelope && message->envelope->subject && *message->envelope->subject)
    return prefix + message->envelope->subject;
  if (default_text && *default_text) return prefix + default_text;
  return std::string();
}

BOOL CAckHeader::IsValid() const { return m_position != -1; }

// Writes the acting member, ":" and the local time of this call, so two calls can give different
// texts. The member list is left out.
std::string CAckHeader::GetHeaderText() const {
  std::string text = format_fields(GetKeyword(), m_timeStamp, m_flags);
  text += AddressListToText(m_address);
  text += ":";
  text += LocalTimeText();
  return text;
}

// Only the text before the separating colon is parsed. Nothing before it means no address, and the
// value is refused; addresses after the first go into the member list.
BOOL CAckHeader::ParseRest(const char* rest) {
  const char* colon = find_member_end(rest);
  if (!colon) return FALSE;
  std::string member(rest, colon);
  AddressNode* list = ParseAddressText(member.c_str());
  if (!list) return FALSE;
  AddressNode* others = list->next;
  list->next = nullptr;
  SetLists(list, others);
  m_position = 1;
  return TRUE;
}

}  // namespace qvrouting
