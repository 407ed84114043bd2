// libFuzzer target: arbitrary bytes loaded through QVE_LOADTEXT (from a file on a temporary
// drive root) in both wrap modes, then QVE_GETTEXT in modes 0, 1 and a width from the input into
// a buffer of exactly QVE_GETBUFFERLENGTH bytes: the copy must never come out short, and the
// same text must come back through QVE_GETTEXTBUFFER.
#include "qvtextedit.h"

#include <platform/test_support.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

HWND g_frame = nullptr;
std::unique_ptr<platform::testing::TempDriveRoot> g_root;

void setup() {
  if (g_frame) return;
  g_root = std::make_unique<platform::testing::TempDriveRoot>();
  if (reinterpret_cast<uintptr_t>(LoadLibrary("QVTEXTEDIT.DLL")) <= 32) abort();
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "FuzzFrame";
  RegisterClass(&wc);
  g_frame = CreateWindow("FuzzFrame", "f", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 1) return 0;
  int width = data[0];
  std::ofstream(g_root->host("c/in.txt"), std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                                     static_cast<std::streamsize>(size - 1));
  for (DWORD style : {DWORD{0}, static_cast<DWORD>(QVE_WORD_WRAP)}) {
    HWND e = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | style, 0, 0, 400, 300, g_frame, nullptr, nullptr, nullptr);
    HFILE f = _lopen("C:\\IN.TXT", OF_READ);
    int32_t got = QVE_LOADTEXT(e, f, FALSE);
    _lclose(f);
    if (got != static_cast<int32_t>(size - 1)) abort();
    for (int mode : {0, 1, width}) {
      int32_t length = QVE_GETBUFFERLENGTH(e, mode);
      std::string buf(static_cast<size_t>(length), '\0');
      int32_t n = QVE_GETTEXT(e, buf.data(), length, mode);
      if (n + 1 != length) abort();  // never short
      int32_t blen = -2;
      HGLOBAL block = QVE_GETTEXTBUFFER(e, &blen, mode);
      if (!block || blen != n || std::memcmp(GlobalLock(block), buf.data(), static_cast<size_t>(n) + 1) != 0) abort();
      GlobalUnlock(block);
      GlobalFree(block);
    }
    DestroyWindow(e);
  }
  return 0;
}
