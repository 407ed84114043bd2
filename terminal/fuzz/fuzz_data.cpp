// The data paths with arbitrary lengths: incoming data announced to a listener that reads the
// pending data in pieces of a size from the input, and forwarded to a wait of a window that
// takes every request.
#include "asyncterm.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

WORD g_piece = 1;
size_t g_read = 0;
constexpr UINT kTap = WM_USER + 9;

LRESULT CALLBACK emulator_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == ATAPI_MSG_SCRIPT) return 0;
  return DefWindowProc(h, m, w, l);
}

LRESULT CALLBACK listener_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kTap) {
    std::string buf(g_piece, '\0');
    WORD got = 0;
    while (ATAPITELNETDATAGETINTERNAL(h, buf.data(), g_piece, &got, TRUE) == 0 && got > 0) {
      if (got > g_piece) __builtin_trap();
      g_read += got;
      if (got < g_piece) break;
    }
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

struct Windows {
  HWND emulator, listener;
  Windows() {
    LoadLibrary("ASYNCTERM.DLL");
    WNDCLASS wc = {};
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpfnWndProc = emulator_proc;
    wc.lpszClassName = "FuzzEmulator";
    RegisterClass(&wc);
    wc.lpfnWndProc = listener_proc;
    wc.lpszClassName = "FuzzListener";
    RegisterClass(&wc);
    emulator = CreateWindow("FuzzEmulator", "", 0, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    listener = CreateWindow("FuzzListener", "", 0, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    ATAPITELNETDATAREGISTER(emulator, listener, kTap, 0, 0, -1);
    ATAPITELNETDATAREGISTER(emulator, listener, 0, 0, 0, 5);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Windows w;
  if (size < 2) return 0;
  g_piece = static_cast<WORD>(1 + (data[0] | (data[1] << 8)) % 9000);
  g_read = 0;
  // A terminated copy: a length of 0 asks for a NUL-terminated text.
  const std::string copy(reinterpret_cast<const char*>(data + 2), size - 2);
  const char* bytes = copy.c_str();
  const int length = static_cast<int>(copy.size());
  ATAPIINCOMINGDATA(w.emulator, bytes, length);
  ATAPIWAITSENDDATA(5, bytes, length);
  ATAPIWAITADDLINE(5, bytes, length);
  char out[64];
  WORD got = 0;
  ATAPITELNETDATAGET(w.listener, out, sizeof out, &got);
  if (got > sizeof out) __builtin_trap();
  return 0;
}
