// A statement library stand-in for the engine's tests (module "ENABLETEST"): entries that
// write through every kind of reference the engine hands over, set a host variable and call
// a script Sub by name in the middle of the run.
#include "enable.h"
#include "ole2disp.h"

#include <platform/module.h>

#include <cstring>
#include <stdexcept>
#include <string>

int32_t g_enable_test_context = 0;
int g_pmsg_calls = 0;

QV_CAPI void ENABLETEST_SETCONTEXT(int32_t context) { g_enable_test_context = context; }
QV_CAPI int ENABLETEST_PMSGCALLS() { return g_pmsg_calls; }

// (ByVal HsqId%, ByVal Text$, Count%, Name$, Numbers() As Integer, a, b, c, d)
QV_CAPI void QVVSI_TEST(int16_t id, const char* text, int16_t* count, BSTR* name, SAFEARRAY** numbers, VARIANT* a,
                        VARIANT* b, VARIANT* c, VARIANT* d) {
  *count = static_cast<int16_t>(*count + id + static_cast<int16_t>(std::strlen(text)));
  SysReAllocString(name, "native");
  LONG upper = 0;
  SafeArrayGetUBound(*numbers, 1, &upper);
  SAFEARRAYBOUND grown = {(*numbers)->rgsabound[0].cElements + 1, (*numbers)->rgsabound[0].lLbound};
  SafeArrayRedim(*numbers, &grown);
  LONG last = upper + 1;
  int16_t value = 99;
  SafeArrayPutElement(*numbers, &last, &value);
  if (a->vt == (VT_BYREF | VT_I2)) *a->piVal = 42;
  if (b->vt == (VT_BYREF | VT_I4)) *b->plVal = 70000;
  if (c->vt == (VT_BYREF | VT_BSTR)) SysReAllocString(c->pbstrVal, "via variant");
  VariantClear(d);
  SAFEARRAYBOUND three = {3, 1};
  d->parray = SafeArrayCreate(VT_I2, 1, &three);
  d->vt = VT_ARRAY | VT_I2;
  for (LONG i = 1; i <= 3; ++i) {
    int16_t v = static_cast<int16_t>(i * 10);
    SafeArrayPutElement(d->parray, &i, &v);
  }
  ENSETLONG(g_enable_test_context, "QV_ResultCode", 7);
  ENCALLBYNAME(g_enable_test_context, "Callback", 0, 0);
}

// (ByVal HsqId%, Numbers() As Integer): grows the array by one, writes 5 at its first element,
// runs the script's Look, then copies what Look wrote at the second element into the new last.
QV_CAPI void QVVSI_LIVE(int16_t, SAFEARRAY** numbers) {
  SAFEARRAY* sa = *numbers;
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(sa, 1, &lower);
  SafeArrayGetUBound(sa, 1, &upper);
  SAFEARRAYBOUND grown = {sa->rgsabound[0].cElements + 1, lower};
  SafeArrayRedim(sa, &grown);
  int16_t five = 5;
  SafeArrayPutElement(sa, &lower, &five);
  ENCALLBYNAME(g_enable_test_context, "Look", 0, 0);
  LONG second = lower + 1, last = upper + 1;
  int16_t seen = 0;
  SafeArrayGetElement(*numbers, &second, &seen);
  SafeArrayPutElement(*numbers, &last, &seen);
}

// (ByVal HsqId%, Count%, Name$, v, l As Long): writes through every reference, runs the
// script's Watch, then writes into Name what Watch left in each.
QV_CAPI void QVVSI_WATCHED(int16_t, int16_t* count, BSTR* name, VARIANT* v, VARIANT* l) {
  *count = 11;
  SysReAllocString(name, "native");
  VariantClear(v);
  v->vt = VT_I4;
  v->lVal = 123;
  if (l->vt == (VT_BYREF | VT_I4)) *l->plVal = 456;
  ENCALLBYNAME(g_enable_test_context, "Watch", 0, 0);
  std::string seen = std::string(*name) + "/" + std::to_string(*count) + "/" +
                     (v->vt == VT_BSTR ? std::string(v->bstrVal) : std::to_string(v->lVal)) + "/" +
                     std::to_string(l->vt == (VT_BYREF | VT_I4) ? *l->plVal : -1);
  SysReAllocString(name, seen.c_str());
}

// A statement that lets a C++ exception out.
QV_CAPI void QVVSI_THROW(int16_t) { throw std::runtime_error("statement failed"); }

// Calls the script's stop routine, as a Stop pumped inside a statement does.
QV_CAPI void QVVSI_STOP(int16_t) { ENCALLBYNAME(g_enable_test_context, "StopExecute", 0, 0); }

// Runs a script Sub by name from inside a native call.
QV_CAPI void QVVSI_CALL(int16_t, const char* name) { ENCALLBYNAME(g_enable_test_context, name, 0, 0); }

QV_CAPI void QVVSI_ASK(int16_t, const char* prompt, BSTR* answer) {
  std::string text = std::string(prompt) + "!";
  SysReAllocString(answer, text.c_str());
}
QV_CAPI void QVVSI_HIDE(int16_t) {}

// Reads a variable as text in the scope of the line that called it.
QV_CAPI void QVVSI_PEEK(int16_t, const char* name, BSTR* text) {
  char buffer[256];
  if (ENGETVALUETEXT(g_enable_test_context, name, buffer, sizeof buffer) != 0) std::strcpy(buffer, "(unknown)");
  SysReAllocString(text, buffer);
}

// (ByVal HsqId%, ByVal A$, ByVal B$, Joined$): "(what Joined held)A+B#HsqId".
QV_CAPI void QVVSI_JOIN(int16_t id, const char* a, const char* b, BSTR* joined) {
  std::string text = "(" + std::string(*joined ? *joined : "") + ")" + a + "+" + b + "#" + std::to_string(id);
  SysReAllocString(joined, text.c_str());
}

// (ByVal HsqId%, ByVal Name$, ByVal Value$, Text$, Count%): writes "entry" and 5 through its
// references, has the host set the variable Name to Value, then writes into Text what its two
// references hold now.
QV_CAPI void QVVSI_SETBYNAME(int16_t, const char* name, const char* value, BSTR* text, int16_t* count) {
  SysReAllocString(text, "entry");
  *count = 5;
  ENSETSTRING(g_enable_test_context, name, value);
  std::string seen = std::string(*text) + "/" + std::to_string(*count);
  SysReAllocString(text, seen.c_str());
}

// Integer, Long and String by value, an Integer by reference, a Long back: a*1000 + b + Len(s),
// and a + 1 into *out.
QV_CAPI int32_t ENABLETEST_MIX(int16_t a, int32_t b, const char* s, int16_t* out) {
  *out = static_cast<int16_t>(a + 1);
  return a * 1000 + b + static_cast<int32_t>(std::strlen(s));
}

// Seven Longs, one more than the registers hold: each weighted by its place.
QV_CAPI int32_t ENABLETEST_SEVEN(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g;
}

QV_CAPI int16_t dbg(int16_t id) { return static_cast<int16_t>(id + 1); }
QV_CAPI void pmsg(int16_t, int16_t) { ++g_pmsg_calls; }
QV_CAPI double ENABLETEST_HALF(double x) { return x / 2; }

namespace {

#define ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    ENTRY(ENABLETEST_SETCONTEXT), ENTRY(ENABLETEST_PMSGCALLS), ENTRY(QVVSI_TEST), ENTRY(QVVSI_STOP), ENTRY(QVVSI_CALL), ENTRY(QVVSI_LIVE), ENTRY(QVVSI_WATCHED), ENTRY(QVVSI_THROW),
    ENTRY(QVVSI_ASK), ENTRY(QVVSI_HIDE), ENTRY(QVVSI_PEEK), ENTRY(dbg), ENTRY(pmsg), ENTRY(ENABLETEST_HALF),
    ENTRY(QVVSI_JOIN), ENTRY(QVVSI_SETBYNAME), ENTRY(ENABLETEST_MIX), ENTRY(ENABLETEST_SEVEN),
};
#undef ENTRY

const platform::ModuleInfo kModule = {
    "ENABLETEST", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
