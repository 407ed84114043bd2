// The version and configuration the suite's code asks the system for.
#include <win/kernel.h>

#include <atomic>

namespace {
std::atomic<unsigned> g_next_pdb{0x1000};
thread_local unsigned t_pdb = 0;  // one program segment prefix per task (thread)
}  // namespace

QV_CAPI DWORD GetVersion(void) {
  // Low word: Windows 3.10 (major 3 in the low byte, minor 10 in the high byte).
  // High word: DOS 6.0 (major in the high byte).
  return 0x06000A03u;
}

QV_CAPI DWORD GetWinFlags(void) { return WF_PMODE | WF_ENHANCED | WF_CPU486 | WF_80x87; }

QV_CAPI UINT GetCurrentPDB(void) {
  if (!t_pdb) t_pdb = g_next_pdb.fetch_add(0x10);
  return t_pdb & 0xFFFF;
}
