// Transport tags on QVHEADERS addresses: a recipient's transport is the first element of its
// source route ("@Fax"); untagged addresses go through "Internet". Recipients of the other
// transports can be parked in "X-<transport>-<kind>" fields of the envelope and taken back.
#include "manager_internal.h"

#include <qvhelpers.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace carriermgr {

namespace {

constexpr size_t kTagSize = 36;
constexpr size_t kFieldNameSize = 80;

// "@" + transport; false for a name the tag buffer cannot hold whole.
bool make_tag(LPCSTR transport, char (&tag)[kTagSize]) {
  if (!transport || !*transport) return false;
  int n = std::snprintf(tag, sizeof tag, "@%s", transport);
  return n > 0 && static_cast<size_t>(n) < sizeof tag;
}

bool route_has_tag(const char* route, const char* tag) {
  if (!route) return false;
  size_t n = std::strlen(tag);
  return std::strncmp(route, tag, n) == 0 && (route[n] == '\0' || route[n] == ',');
}

void set_route(AddressNode* a, const char* text) {
  char* copy = text && *text ? QVCopyText(text) : nullptr;
  QV_FREE(a->route);
  a->route = copy;
}

// Removes the tag from one address; true when it was there.
bool remove_tag(AddressNode* a, const char* tag) {
  if (!route_has_tag(a->route, tag)) return false;
  std::string rest = a->route + std::strlen(tag);
  set_route(a, rest.c_str());
  return true;
}

// The transport an address goes through for the move into fields: the first route element
// without its "@" ("Internet" when untagged); "" when it cannot name a field.
std::string move_transport(const AddressNode* a) {
  if (!a->route || !a->route[0]) return CARRIERMGR_DEFAULT_TRANSPORT;
  std::string name = a->route + 1;
  size_t comma = name.find(',');
  if (comma != std::string::npos) name.resize(comma);
  if (name.size() > CARRIERMGR_MAX_NAME) return {};
  for (char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == 0x7F) return {};
  return name;
}

bool field_name(const std::string& transport, const char* kind, char (&name)[kFieldNameSize]) {
  int n = std::snprintf(name, sizeof name, "X-%s-%s", transport.c_str(), kind);
  return n > 0 && static_cast<size_t>(n) < sizeof name;
}

// The texts gathered for one field during a move; written into the field once at the end,
// so a thousand recipients cost one copy of the value instead of one per recipient.
struct PendingField {
  ParamNode* field;
  std::string text;
};

// Stores each gathered text after the field's old value (joined with ", "); false when
// memory is short (the fields written so far keep their texts).
bool store_pending(std::vector<PendingField>& pending) {
  bool ok = true;
  for (PendingField& p : pending) {
    if (p.text.empty()) continue;
    size_t old = p.field->value ? std::strlen(p.field->value) : 0;
    size_t size = old + (old ? 2 : 0) + p.text.size() + 1;
    char* value = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size)));
    if (!value) {
      ok = false;
      continue;
    }
    size_t at = 0;
    if (old) {
      std::memcpy(value, p.field->value, old);
      std::memcpy(value + old, ", ", 2);
      at = old + 2;
    }
    std::memcpy(value + at, p.text.data(), p.text.size() + 1);
    QV_FREE(p.field->value);
    p.field->value = value;
    p.text.clear();
  }
  return ok;
}

// The header text of one address (its route included), "" on failure.
bool address_text(const AddressNode* a, std::string& out) {
  // Most addresses fit a small buffer; only a longer one is measured first.
  char small[256];
  small[0] = '\0';
  if (QVAppendAddressList(small, sizeof small, a)) {
    out = small;
    return true;
  }
  LONG n = QVAddressListLength(a);
  if (n < 0) return false;
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  if (!QVAppendAddressList(buf.data(), static_cast<LONG>(buf.size()), a)) return false;
  buf.resize(std::strlen(buf.c_str()));
  out = std::move(buf);
  return true;
}

// Moves the list's recipients of other transports than keep into fields; count or -1.
int move_list_out(LPCSTR keep, AddressNode** head, const char* kind, EnvelopeRecord* env) {
  int count = 0;
  std::vector<PendingField> pending;
  AddressNode** link = head;
  while (*link) {
    AddressNode* a = *link;
    std::string transport = move_transport(a);
    char name[kFieldNameSize];
    if (transport.empty() || EQUALTRANSPORTNAMES(transport.c_str(), keep) || !field_name(transport, kind, name)) {
      link = &a->next;
      continue;
    }
    std::string text;
    ParamNode* field = QVFindParameter(name, env->extra);
    if (!field) {
      field = QVNewParameter();
      if (field) field->name = QVCopyText(name);
      if (!field || !field->name) {
        QVFreeParameters(field);
        store_pending(pending);
        return -1;
      }
      field->next = env->extra;
      env->extra = field;
    }
    // Written alone: the header library writes the chain from the node it is given.
    AddressNode* rest = a->next;
    a->next = nullptr;
    if (!address_text(a, text)) {
      a->next = rest;
      store_pending(pending);
      return -1;
    }
    ++count;
    *link = rest;
    QVFreeAddress(a);
    PendingField* p = nullptr;
    for (PendingField& q : pending)
      if (q.field == field) p = &q;
    if (!p) p = &pending.emplace_back(PendingField{field, std::string()});
    if (!p->text.empty()) p->text += ", ";
    p->text += text;
  }
  return store_pending(pending) ? count : -1;
}

// Unlinks and frees one extra field.
void drop_field(EnvelopeRecord* env, ParamNode* field) {
  for (ParamNode** link = &env->extra; *link; link = &(*link)->next) {
    if (*link == field) {
      *link = field->next;
      field->next = nullptr;
      QVFreeParameters(field);
      return;
    }
  }
}

int move_fields_back(const std::vector<std::string>& transports, AddressNode** head, const char* kind,
                     EnvelopeRecord* env) {
  int count = 0;
  for (const std::string& t : transports) {
    char name[kFieldNameSize];
    if (!field_name(t, kind, name)) continue;
    while (ParamNode* field = QVFindParameter(name, env->extra)) {
      if (field->value && field->value[0]) {
        AddressNode* first = QVParseAddressList(*head, field->value, nullptr, 0);
        if (!first) return -1;
        if (!*head) *head = first;
        for (AddressNode* a = first; a; a = a->next) ++count;
      }
      drop_field(env, field);
    }
  }
  return count;
}

}  // namespace

int move_header_to_rcpt(const std::vector<std::string>& transports, EnvelopeRecord* env) {
  if (!env) return -1;
  int total = 0;
  struct Kind {
    AddressNode** head;
    const char* name;
  };
  // Bcc fields come back too: a parked Bcc recipient left in the envelope would be written
  // into the message for every recipient to read.
  const Kind kinds[] = {{&env->to, "To"}, {&env->cc, "Cc"}, {&env->bcc, "Bcc"}};
  for (const Kind& k : kinds) {
    int n = move_fields_back(transports, k.head, k.name, env);
    if (n < 0) return n;
    total += n;
  }
  return total;
}

}  // namespace carriermgr

using namespace carriermgr;

QV_CAPI WORD GETADDRXPORTNAME(const AddressNode* address, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  if (!address || !address->route || !address->route[0]) {
    copy_cut(buffer, size, CARRIERMGR_DEFAULT_TRANSPORT);
    return 0;
  }
  const char* name = address->route + 1;
  size_t n = std::strlen(name);
  if (size <= n) return 0;
  std::memcpy(buffer, name, n + 1);
  return 1;
}

QV_CAPI void ADDTRANSPORTNAME(AddressNode* address, LPCSTR transport, WORD one_only) {
  char tag[kTagSize];
  if (!make_tag(transport, tag)) return;
  for (AddressNode* a = address; a; a = one_only ? nullptr : a->next) set_route(a, tag);
}

QV_CAPI WORD ISTRANSPORTINADDRESS(const AddressNode* address, LPCSTR transport) {
  char tag[kTagSize];
  if (!address || !make_tag(transport, tag)) return 0;
  return route_has_tag(address->route, tag) ? 1 : 0;
}

QV_CAPI void REMOVETRANSPORTNAME(AddressNode* address, LPCSTR transport, WORD one_only) {
  char tag[kTagSize];
  if (!make_tag(transport, tag)) return;
  for (AddressNode* a = address; a; a = one_only ? nullptr : a->next) remove_tag(a, tag);
}

QV_CAPI void REPLACETRANSPORTNAME(AddressNode* address, LPCSTR old_transport, LPCSTR new_transport,
                                  WORD one_only) {
  bool old_default = EQUALTRANSPORTNAMES(old_transport, CARRIERMGR_DEFAULT_TRANSPORT);
  bool new_default = EQUALTRANSPORTNAMES(new_transport, CARRIERMGR_DEFAULT_TRANSPORT);
  if (old_default && new_default) return;
  char old_tag[kTagSize] = "";
  char new_tag[kTagSize] = "";
  if (!old_default && !make_tag(old_transport, old_tag)) return;
  if (!new_default && !make_tag(new_transport, new_tag)) return;
  for (AddressNode* a = address; a; a = one_only ? nullptr : a->next) {
    bool retag = old_default || remove_tag(a, old_tag);
    if (retag && !new_default) set_route(a, new_tag);
  }
}

QV_CAPI int MOVEXTPRCPTTOHEADER(LPCSTR transport, EnvelopeRecord* envelope) {
  if (!envelope) return -1;
  int total = 0;
  struct Kind {
    AddressNode** head;
    const char* name;
  };
  const Kind kinds[] = {{&envelope->bcc, "Bcc"}, {&envelope->cc, "Cc"}, {&envelope->to, "To"}};
  for (const Kind& k : kinds) {
    int n = move_list_out(transport, k.head, k.name, envelope);
    if (n < 0) return n;
    total += n;
  }
  return total;
}

QV_CAPI int REMOVEXPORTINFO(EnvelopeRecord* envelope) {
  if (!envelope) return 0;
  int count = 0;
  for (AddressNode* list : {envelope->to, envelope->cc}) {
    for (AddressNode* a = list; a; a = a->next) {
      char name[kSupportNameSize];
      if (GETADDRXPORTNAME(a, name, sizeof name) == 1) {
        set_route(a, nullptr);
        ++count;
      }
    }
  }
  return count;
}
