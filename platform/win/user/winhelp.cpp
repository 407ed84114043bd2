// WinHelp: the layer shows no help window; each request is recorded for tests.
#include <platform/hooks_internal.h>
#include <win/hooks.h>
#include <win/user.h>

#include <mutex>
#include <vector>

namespace platform::testing {

namespace {
// Holds every WinHelp request that passes the window check in one process-wide list behind a
// mutex, which tests copy out or empty.
struct HelpLog {
  std::mutex m;
  std::vector<WinHelpCall> calls;
};
HelpLog& L() {
  // Never deleted, so the log stays usable while other statics are destroyed at exit.
  static HelpLog* l = new HelpLog;
  return *l;
}
constexpr size_t kKeptCalls = 1000;
}  // namespace

std::vector<WinHelpCall> winhelp_calls() {
  std::lock_guard<std::mutex> g(L().m);
  return L().calls;
}

void clear_winhelp_calls() {
  std::lock_guard<std::mutex> g(L().m);
  L().calls.clear();
}

}  // namespace platform::testing

QV_CAPI BOOL WinHelp(HWND hwnd, LPCSTR help_file, UINT command, DWORD data) {
  using namespace platform::testing;
  // A null window is accepted and recorded; a stale handle fails and leaves no record.
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  std::lock_guard<std::mutex> g(L().m);
  if (L().calls.size() >= kKeptCalls) L().calls.erase(L().calls.begin());
  L().calls.push_back(WinHelpCall{hwnd, help_file ? help_file : "", command, data});
  return TRUE;
}
