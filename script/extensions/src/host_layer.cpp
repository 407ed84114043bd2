// The host-session layer: its run state (session names, emulation type, line-wait mark), the
// hidden options a host hands in, the link to the host-session library HSQAPI and the
// conventions its statements share (connecting on demand, the three outcomes, the guards).
#include "hsq_call.h"
#include "qvscripthost_internal.h"

#include <enable.h>
#include <platform/ascii.h>
#include <win/kernel.h>

#include <cstring>

namespace {
constexpr UINT kHideSessionName = 302;
constexpr UINT kHideTypeEmulation = 303;
constexpr UINT kFirstEmulationName = 600;
constexpr UINT kEmulationError = 2151;
constexpr int kOptionBuffer = 256;

using GetStringProc = int32_t (*)(int32_t, const char*, char*, int32_t);
using SetStringProc = int32_t (*)(int32_t, const char*, const char*);

// Reads a String variable of the running script program through the engine and empties it;
// FALSE when the program has no such variable.
BOOL take_hidden_option(LONG context, LPCSTR name, CString& value) {
  HMODULE engine = GetModuleHandle("ENABLE");
  if (!engine) return FALSE;
  auto get = reinterpret_cast<GetStringProc>(reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCE(ENABLE_ORD_GETSTRING))));
  auto set = reinterpret_cast<SetStringProc>(reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCE(ENABLE_ORD_SETSTRING))));
  if (!get || !set) return FALSE;
  char buffer[kOptionBuffer] = {};
  if (get(static_cast<int32_t>(context), name, buffer, sizeof buffer) != ENABLE_S_OK) return FALSE;
  set(static_cast<int32_t>(context), name, "");
  value = buffer;
  return TRUE;
}
}  // namespace

CQVEXECHSQAPI::CQVEXECHSQAPI(HHSQ id, HWND parent) : CQVEXECSCHEDULER(id, parent) {}

CQVEXECHSQAPI::~CQVEXECHSQAPI() noexcept(false) {
  RELEASESESSION();
  if (m_hHsqapi) FreeLibrary(m_hHsqapi);
  m_hHsqapi = nullptr;
}

FARPROC CQVEXECHSQAPI::HSQENTRY(LPCSTR name) {
  if (!m_hHsqapi && !m_wHsqapiTried) {
    m_wHsqapiTried = 1;
    UINT old_mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HINSTANCE module = LoadLibrary("HSQAPI.DLL");
    SetErrorMode(old_mode);
    if (reinterpret_cast<uintptr_t>(module) > 32) m_hHsqapi = module;
  }
  return m_hHsqapi ? GetProcAddress(m_hHsqapi, name) : nullptr;
}

void CQVEXECHSQAPI::RELEASESESSION() {
  // Nothing was started through a library that was never loaded.
  if (!m_hHsqapi) {
    m_wLineWait = 0;
    return;
  }
  if (auto release = HSQENTRYOF(RELEASEHSQ)) release(nullptr);
  end_line_wait();
}

int16_t CQVEXECHSQAPI::EMULATIONTYPE(LPCSTR name) {
  static const int16_t kTypes[] = {kType3270, kType5250, kTypeTelnet, kType3270, kType5250};
  for (UINT i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i) {
    CString known = qvscripthost::load_text(kFirstEmulationName + i);
    if (!known.IsEmpty() && platform::ascii::iequals(static_cast<LPCSTR>(known), name ? name : "")) return kTypes[i];
  }
  return kTypeUnset;
}

BOOL CQVEXECHSQAPI::SELECTEMULATION(LPCSTR name) {
  int16_t type = EMULATIONTYPE(name);
  if (type == kTypeUnset) return REFUSE(kEmulationError);
  m_nEmulation = type;
  auto emulation = HSQENTRYOF(EMULATION);
  if (!emulation) return REFUSE(2000 + qvscripthost::kHsqLoadError);
  return emulation(type) ? TRUE : FALSE;
}

void CQVEXECHSQAPI::PREPARECONTEXT(BOOL debug) {
  m_wLineWait = 0;
  m_nEmulation = kTypeUnset;
  CQVEXECSCHEDULER::PREPARECONTEXT(debug);

  CString value;
  m_strDefaultSession = "AA";
  if (take_hidden_option(GETMAINCONTEXT(), qvscripthost::load_text(kHideSessionName), value) && !value.IsEmpty())
    m_strDefaultSession = value;
  m_strSession = m_strDefaultSession;

  value.Empty();
  if (take_hidden_option(GETMAINCONTEXT(), qvscripthost::load_text(kHideTypeEmulation), value) && !value.IsEmpty()) {
    // An unknown name is shown (once, here) and the run goes on with no type chosen.
    if (!SELECTEMULATION(value)) m_nEmulation = kTypeUnset;
  }
}

void CQVEXECHSQAPI::FREECONTEXT() {
  RELEASESESSION();
  CQVEXECSCHEDULER::FREECONTEXT();
}

void CQVEXECHSQAPI::LOADPROTOTYPER() {
  REGISTERINCLUDE(IDS_QVHOST_INC, 1);
  REGISTERINCLUDE(IDS_QVSCRIPTHOST_GBL, 0);
  CQVEXECSCHEDULER::LOADPROTOTYPER();
}

BOOL CQVEXECHSQAPI::OUTCOMER(BOOL ok, uint16_t status) {
  if (!ok) return RETURNCODEMESSAGE(2000 + status, nullptr);
  SETRESULTCODE(2000 + status);
  SETRESULTTEXT(2000 + status);
  return TRUE;
}

BOOL CQVEXECHSQAPI::OUTCOMEQ(BOOL ok, uint16_t status) { return ok ? TRUE : RETURNCODEMESSAGE(2000 + status, nullptr); }

BOOL CQVEXECHSQAPI::OUTCOMEX(BOOL ok, uint16_t status) {
  if (ok) return TRUE;
  return REFUSE(2000 + status);
}

BOOL CQVEXECHSQAPI::CONNECTONDEMAND(BOOL* answer) {
  uint16_t status = 0;
  if (HSQ(CONNECTEM, status, static_cast<LPCSTR>(m_strSession))) return TRUE;
  *answer = RETURNCODEMESSAGE(2000 + status, nullptr);
  return FALSE;
}
