// A site hook for the address book's tests: "CheckAddr" appends "@checked.example" to an
// address without a host (enlarging the block), empties "drop@me" and leaves others alone.
#include <platform/module.h>
#include <win/kernel.h>

#include <cstring>
#include <string>

QV_CAPI void CheckAddr(HWND, HGLOBAL block);

QV_CAPI void CheckAddr(HWND, HGLOBAL block) {
  char* text = static_cast<char*>(GlobalLock(block));
  if (!text) return;
  std::string s = text;
  GlobalUnlock(block);
  if (s == "drop@me") {
    text = static_cast<char*>(GlobalLock(block));
    text[0] = '\0';
    GlobalUnlock(block);
    return;
  }
  if (s.find('@') != std::string::npos) return;
  s += "@checked.example";
  if (!GlobalReAlloc(block, static_cast<DWORD>(s.size() + 1), GMEM_MOVEABLE)) return;
  text = static_cast<char*>(GlobalLock(block));
  std::memcpy(text, s.c_str(), s.size() + 1);
  GlobalUnlock(block);
}

namespace {
const platform::ExportEntry kExports[] = {{0, "CheckAddr", reinterpret_cast<void*>(&CheckAddr)}};
const platform::ModuleInfo kModule = {"TESTADDRHOOK", nullptr, nullptr, nullptr, kExports, 1, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
