// A message-processor module for the host tests. Its behaviour comes from TESTMPM_MODE:
// "upper" (default): kind 1 upper-cases the whole text; kind 2 finds blocks "[[...]]" and
// replaces each with its inner text upper-cased. "loop": a block's replacement is the block
// itself. "fail": processing answers 5, whose error text is "boom". "silent": processing
// answers 7 and the module has no text for it. "refuse": initialising answers 0. "second-fails":
// as "upper", but every second call (counted in TESTMPM_CALLS) answers 5.
#include <platform/module.h>
#include <win/types.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string mode() {
  const char* m = getenv("TESTMPM_MODE");
  return m ? m : "upper";
}

char* hand_out(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

extern "C" {
QV_EXPORT WORD QVMPM_InitializeModule(WORD) { return mode() == "refuse" ? 0 : 1; }
QV_EXPORT WORD QVMPM_UninitializeModule(WORD) { return 1; }
QV_EXPORT WORD QVMPM_GetMenuItemText(WORD index, LPSTR* text) {
  static const char* const kTexts[] = {"Test Single", "Test &Encode", "Test &Decode"};
  if (index > 2 || !text) return 0;
  *text = hand_out(kTexts[index]);
  return 1;
}
QV_EXPORT WORD QVMPM_ProcessText(WORD kind, const char* text, DWORD length, LPSTR* result, DWORD*, HWND, DWORD,
                                 DWORD, DWORD) {
  std::string m = mode();
  if (m == "fail") return 5;
  if (m == "silent") return 7;
  if (m == "second-fails") {
    const char* calls = getenv("TESTMPM_CALLS");
    int n = (calls ? atoi(calls) : 0) + 1;
    setenv("TESTMPM_CALLS", std::to_string(n).c_str(), 1);
    if (n % 2 == 0) return 5;
  }
  std::string in(text, length);
  if (m == "loop") {
    *result = hand_out(in);
    return 1;
  }
  if (kind == 2) {
    size_t a = in.find("[["), b = in.rfind("]]");
    if (a != std::string::npos && b != std::string::npos && b > a) in = in.substr(a + 2, b - a - 2);
  }
  for (char& c : in) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  *result = hand_out(in);
  return 1;
}
QV_EXPORT void QVMPM_FreeResult(LPSTR text) { free(text); }
QV_EXPORT WORD QVMPM_FindNextTextBlock(WORD, const char* text, DWORD* start, DWORD* end, DWORD) {
  std::string s = text;
  size_t a = s.find("[[", *start);
  if (a == std::string::npos) return 0;
  size_t b = s.find("]]", a);
  if (b == std::string::npos) return 0;
  *start = static_cast<DWORD>(a);
  *end = static_cast<DWORD>(b + 2);
  return 1;
}
QV_EXPORT WORD QVMPM_GetErrorText(WORD status, LPSTR* text) {
  if (status != 5) return 0;
  *text = hand_out("boom");
  return 1;
}
QV_EXPORT void QVMPM_GetModuleInfo() {}
QV_EXPORT WORD QVMPM_ProcessFile(WORD, LPCSTR, LPSTR*, LPSTR*, HWND, void*, void*, DWORD) { return 0; }
}

namespace {
const platform::ModuleInfo kModule = {
    "TESTMPM", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
