// The traits library's start-up, exit, assertion box and manager-id exports.
#include <qvtraits/qvtraits.h>

#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

HINSTANCE g_instance = nullptr;

// The manager table lives from start-up until the library is unloaded.
std::unique_ptr<TRAITMANAGERLIST>& table_holder() {
  static std::unique_ptr<TRAITMANAGERLIST> table;
  return table;
}

const char kAssertCaption[] = " Assertion  (Abort = UAE, Retry = INT 3, Ignore = Continue)";

}  // namespace

HINSTANCE qvtraits_instance() { return g_instance; }

BOOL LIBMAIN(HINSTANCE instance, WORD, WORD heap_size, LPSTR) {
  g_instance = instance;
  if (!table_holder()) table_holder().reset(new TRAITMANAGERLIST(100));
  if (heap_size != 0) UnlockSegment(static_cast<UINT>(-1));
  return 1;
}

int WEP(int) { return 1; }

void ASSERTBOX(const char* text, const char* alternative, const char* file, unsigned line) {
  char message[256];
  if (!file) {
    std::snprintf(message, sizeof message, "%s", text ? text : "");
  } else {
    const char* shown = (text && *text) ? text : (alternative ? alternative : "");
    std::snprintf(message, sizeof message, "%s\nFile %s, Line %d", shown, file, static_cast<int>(line));
  }
  int answer = MessageBox(GetActiveWindow(), message, kAssertCaption, MB_ABORTRETRYIGNORE | MB_ICONSTOP | MB_SYSTEMMODAL);
  if (answer == IDABORT) {
    // Ending the whole desktop from a library check would take every task with it: the abort
    // is reported and the caller goes on.
    OutputDebugString("Assertion abort: ");
    OutputDebugString(message);
    OutputDebugString("\n");
  } else if (answer == IDRETRY) {
    DebugBreak();
  }
}

int _QV_TRAITGETID(DESCRIPTOR* descriptor) {
  if (!TRAIT::MMANAGER || !descriptor) return -1;
  return TRAIT::MMANAGER->GETMANAGERID(static_cast<const STRPP&>(*descriptor));
}

int _QV_TRAITRELEASEID(int id) {
  if (!TRAIT::MMANAGER) return 0;
  return TRAIT::MMANAGER->RELEASEMANAGERID(id);
}
