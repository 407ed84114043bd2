// A statement library stand-in for the script engine's tests: its factory makes a derived
// executer (whose LOADPROTOTYPER registers the include file the test chose, or throws the
// engine status it chose), and its QVVSI_ statements report through the executer.
#include "qvbasic.h"

#include <string>

namespace {
std::string g_include;
LONG g_throw_status = 0;
bool g_factory_null = false;
int g_destroyed = 0;

class TestLayer : public CQVEXECUTER {
 public:
  TestLayer(HHSQ id, HWND parent) : CQVEXECUTER(id, parent) {}
  ~TestLayer() override { ++g_destroyed; }

 protected:
  void LOADPROTOTYPER() override {
    // Status 1 stands for an exception of a class the engine library does not know.
    if (g_throw_status == 1) AfxThrowUserException();
    if (g_throw_status) QVThrowEnaException(g_throw_status);
    if (!g_include.empty()) ADDINCLUDEFILENAME(CString(g_include.c_str()), 1);
    CQVEXECUTER::LOADPROTOTYPER();
  }
};
}  // namespace

// Spelled in capitals: the engine library looks the factory up without regard to case.
QV_CAPI CQVEXECUTER* QV_CREATEOBJECT(HHSQ id, HWND parent) {
  if (g_factory_null) return nullptr;
  return new TestLayer(id, parent);
}

QV_CAPI void TESTEXT_SETUP(const char* include, LONG throw_status, BOOL factory_null) {
  g_include = include ? include : "";
  g_throw_status = throw_status;
  g_factory_null = factory_null != FALSE;
}
QV_CAPI int TESTEXT_DESTROYED() { return g_destroyed; }

// RETURNCODEMESSAGE with the code; a code that stops the script stops it.
QV_CAPI void QVVSI_RESULT(int16_t id, int16_t code) {
  CQVEXECUTER* x = GETEXECUTERFORTASK(static_cast<HHSQ>(id));
  if (!x) return;
  try {
    if (!x->RETURNCODEMESSAGE(code, "C:\\MISSING\\FILE.TXT")) x->STOPEXECUTE();
  } catch (CException* e) {
    e->Delete();
  }
}

QV_CAPI void QVVSI_TWICE(int16_t, int32_t* value) { *value *= 2; }
