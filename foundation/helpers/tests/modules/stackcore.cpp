// Stand-in for the TCP/IP stack's core library in the stack notice tests. Loading it brings the
// "stack" up: it creates a top-level window of class "LARCHClass" (the test registers the class
// as a global class) unless STACKCORE_NOWINDOW is set. When it is freed it posts
// WM_USER + 7 to that window, so a test can see where in the message order the free happened.
// The window stays: the stack outlives the library that brought it up.
#include <platform/module.h>
#include <win/module.h>
#include <win/user.h>

#include <cstdlib>

namespace {

constexpr UINT kCoreFreed = WM_USER + 7;

BOOL core_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  if (std::getenv("STACKCORE_NOWINDOW") == nullptr && FindWindow("LARCHClass", nullptr) == nullptr) {
    CreateWindow("LARCHClass", "stack", 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
  }
  return TRUE;
}

int core_wep(int) {
  HWND stack = FindWindow("LARCHClass", nullptr);
  if (stack != nullptr) PostMessage(stack, kCoreFreed, 0, 0);
  return 1;
}

const platform::ModuleInfo kModule = {"STACKCORE", &core_lib_main, &core_wep, nullptr, nullptr, 0,
                                      nullptr,       0,              nullptr,   0};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
