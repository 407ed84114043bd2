// Transport tags on addresses parsed from any text (first line To, second Cc, the rest Bcc):
// every tag function runs on them, and moving the recipients of the other transports into
// "X-" fields and back keeps every recipient.
#include "manager_internal.h"

#include <qvhelpers.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

size_t count(const AddressNode* a) {
  size_t n = 0;
  for (; a; a = a->next) ++n;
  return n;
}

bool valid_or_empty(const AddressNode* a) { return !a || QVIsValidAddressList(a); }

std::multiset<std::string> texts(const EnvelopeRecord* env) {
  std::multiset<std::string> out;
  for (const AddressNode* list : {env->to, env->cc, env->bcc}) {
    for (const AddressNode* a = list; a; a = a->next) {
      AddressNode one = *a;
      one.next = nullptr;
      std::string buf(static_cast<size_t>(QVAddressListLength(&one)) + 1, '\0');
      QVAppendAddressList(buf.data(), static_cast<LONG>(buf.size()), &one);
      out.insert(buf.c_str());
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* keep = (data[0] & 1) ? "Internet" : "Fax";
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  std::string parts[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t nl = i < 2 ? text.find('\n', at) : std::string::npos;
    parts[i] = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, parts[0].c_str(), nullptr, 0);
  env->cc = QVParseAddressList(nullptr, parts[1].c_str(), nullptr, 0);
  env->bcc = QVParseAddressList(nullptr, parts[2].c_str(), nullptr, 0);

  // The single-address functions on every recipient, with every buffer size up to 40.
  for (AddressNode* a = env->to; a; a = a->next) {
    char buf[41];
    for (WORD n = 0; n <= 40; ++n) {
      buf[n] = '\x7f';
      GETADDRXPORTNAME(a, buf, n);
      if (buf[n] != '\x7f') abort();
    }
    ISTRANSPORTINADDRESS(a, "Fax");
  }

  bool checkable = valid_or_empty(env->to) && valid_or_empty(env->cc) && valid_or_empty(env->bcc);
  size_t total = count(env->to) + count(env->cc) + count(env->bcc);
  std::multiset<std::string> before = checkable ? texts(env) : std::multiset<std::string>();
  int out = MOVEXTPRCPTTOHEADER(keep, env);
  // Take back every transport that has a field now.
  std::vector<std::string> transports;
  for (const ParamNode* f = env->extra; f; f = f->next) {
    std::string name = f->name ? f->name : "";
    size_t dash = name.rfind('-');
    if (name.size() > 2 && dash != std::string::npos && dash > 2) transports.push_back(name.substr(2, dash - 2));
  }
  int back = carriermgr::move_header_to_rcpt(transports, env);
  if (checkable) {
    if (out < 0 || back != out) abort();
    if (count(env->to) + count(env->cc) + count(env->bcc) != total) abort();
    if (env->extra) abort();
    if (texts(env) != before) abort();
  }

  REPLACETRANSPORTNAME(env->to, "Fax", "Pager", 0);
  REPLACETRANSPORTNAME(env->cc, "", "Pager", 0);
  REPLACETRANSPORTNAME(env->bcc, "Pager", "Internet", 0);
  ADDTRANSPORTNAME(env->cc, "Fax", 1);
  REMOVETRANSPORTNAME(env->to, "Pager", 0);
  REMOVEXPORTINFO(env);
  QVFreeEnvelope(env);
  return 0;
}
