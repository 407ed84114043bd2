// Calls into the host-session library by entry name, typed after its header: the trailing
// status is filled by the library; a missing library or entry gives "Load DLL error" (154).
#pragma once

#include "qvscripthost.h"

#include <hsqapi.h>

#include <cstdint>

namespace qvscripthost {

constexpr uint16_t kHsqLoadError = 154;
// A statement of another emulation family than the session's.
constexpr UINT kNotThisEmulation = 2156;

inline LPCSTR text_or_empty(LPCSTR text) { return text ? text : ""; }

// An argument as the host-session library is handed it: its texts are never null; a
// writable buffer and every other argument go as they are.
inline LPCSTR pass(LPCSTR text) { return text_or_empty(text); }
template <class T>
T pass(T value) {
  return value;
}

template <class F>
F hsq_entry(CQVEXECHSQAPI& x, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(x.HSQENTRY(name)));
}

template <class F, class... A>
BOOL hsq_call(CQVEXECHSQAPI& x, const char* name, uint16_t& status, A... args) {
  F f = hsq_entry<F>(x, name);
  status = 0;
  if (!f) {
    status = kHsqLoadError;
    return FALSE;
  }
  return f(pass(args)..., &status) ? TRUE : FALSE;
}

}  // namespace qvscripthost

// HSQ(ENTRY, status, arguments...): the entry's result, status filled.
#define HSQ(entry, status, ...) \
  qvscripthost::hsq_call<decltype(&::entry)>(*this, #entry, status __VA_OPT__(, ) __VA_ARGS__)
// HSQENTRYOF(ENTRY): the entry itself (null when missing), for entries without a status.
#define HSQENTRYOF(entry) qvscripthost::hsq_entry<decltype(&::entry)>(*this, #entry)
