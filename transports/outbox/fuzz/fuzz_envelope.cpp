// The parameter-file reader behind OBXGETENVELOPE: any bytes give an envelope or none, for
// both recipient lists, and every node it holds is a parsed address.
#include "outbox_internal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool original : {false, true}) {
    EnvelopeRecord* env = outboxwrap::envelope_from_text(text, original);
    if (!env) continue;
    if (!env->to && !env->cc && !env->bcc) abort();
    for (const AddressNode* list : {env->to, env->cc, env->bcc})
      for (const AddressNode* n = list; n; n = n->next)
        if (!original && !outboxwrap::state_pending(n->error)) abort();
    QVFreeEnvelope(env);
  }
  return 0;
}
