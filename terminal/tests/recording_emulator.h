// A stand-in emulator window for unit tests: it records every request with a copy of its block
// (as many bytes as the block's size field says) and answers from a simulated screen, or as a
// test's hook tells it.
#pragma once

#include "asyncterm.h"

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace asyncterm_test {

struct Request {
  UINT message;
  WPARAM operation;
  LPARAM lparam;
  std::string block;  // empty when lParam was 0 (or not a block)
};

// The session-name service of the emulators (the real one, from QVTNSOBJ.DLL).
inline ATAPISNAMESERVICE* real_name_service() {
  HINSTANCE lib = LoadLibrary("QVTNSOBJ.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return nullptr;
  using Get = ATAPISNAMESERVICE* (*)();
  auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(lib, "TNSGETSERVICE")));
  return get ? get() : nullptr;
}

inline uint16_t word_at(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
inline uint32_t dword_at(const std::string& b, size_t at) { return word_at(b, at) | (uint32_t(word_at(b, at + 2)) << 16); }

class RecordingEmulator {
 public:
  using Hook = std::function<std::optional<LRESULT>(const Request&, char* block)>;

  explicit RecordingEmulator(int rows = 24, int columns = 80) : rows_(rows), columns_(columns) {
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc = {};
      wc.lpfnWndProc = &RecordingEmulator::proc;
      wc.hInstance = GetModuleHandle(nullptr);
      wc.lpszClassName = "RecordingEmulator";
      RegisterClass(&wc);
      registered = true;
    }
    screen_.assign(static_cast<size_t>(rows * columns), ' ');
    hwnd = CreateWindow("RecordingEmulator", "emulator", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                        GetModuleHandle(nullptr), nullptr);
    windows()[hwnd] = this;
  }
  ~RecordingEmulator() {
    windows().erase(hwnd);
    DestroyWindow(hwnd);
  }
  RecordingEmulator(const RecordingEmulator&) = delete;
  RecordingEmulator& operator=(const RecordingEmulator&) = delete;

  // Writes text on the screen from a zero-based cell.
  void put(int cell, const std::string& text) { screen_.replace(static_cast<size_t>(cell), text.size(), text); }
  const std::string& screen() const { return screen_; }

  HWND hwnd = nullptr;
  std::vector<Request> requests;
  Hook hook;
  int cursor_column = 0, cursor_row = 0;
  ATAPISNAMESERVICE* service = nullptr;
  uint16_t next_wait_id = 7;

 private:
  static std::map<HWND, RecordingEmulator*>& windows() {
    static std::map<HWND, RecordingEmulator*> w;
    return w;
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto it = windows().find(hwnd);
    if (it == windows().end() || (msg != ATAPI_MSG_SESSION && msg != ATAPI_MSG_SCRIPT && msg != ATAPI_MSG_TRANSFER))
      return DefWindowProc(hwnd, msg, wparam, lparam);
    return it->second->handle(msg, wparam, lparam);
  }
  bool carries_block(UINT msg, WPARAM op) const {
    if (msg == ATAPI_MSG_SCRIPT)
      return op == ATAPI_SCR_SENDKEYS || op == ATAPI_SCR_READSCREEN || op == ATAPI_SCR_SCREENSIZE ||
             op == ATAPI_SCR_READCURSOR || op == ATAPI_SCR_CAPTURE || op == ATAPI_SCR_GETDATA ||
             op == ATAPI_SCR_WAITADDLINE || op == ATAPI_SCR_WAITSENDDATA;
    if (msg == ATAPI_MSG_SESSION) return op == ATAPI_SES_CONNECT || op == ATAPI_SES_DIAL || op == ATAPI_SES_DISCONNECT;
    return true;
  }
  LRESULT handle(UINT msg, WPARAM op, LPARAM lparam) {
    char* block = carries_block(msg, op) ? reinterpret_cast<char*>(lparam) : nullptr;
    Request r{msg, op, lparam, {}};
    if (block) {
      std::string head(block, 4);
      r.block.assign(block, dword_at(head, 0));
    }
    requests.push_back(r);
    if (hook)
      if (auto answer = hook(r, block)) return *answer;
    if (msg != ATAPI_MSG_SCRIPT || !block) {
      if (msg == ATAPI_MSG_SCRIPT && op == ATAPI_SCR_NAMEINTERFACE) return reinterpret_cast<LRESULT>(service);
      if (msg == ATAPI_MSG_SCRIPT && op == ATAPI_SCR_WAITCREATE) return next_wait_id++;
      return 0;
    }
    auto set16 = [&](size_t at, int v) {
      block[at] = static_cast<char>(v & 0xFF);
      block[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    switch (op) {
      case ATAPI_SCR_SCREENSIZE: set16(4, rows_); set16(6, columns_); return 0;
      case ATAPI_SCR_READCURSOR: set16(4, cursor_column); set16(6, cursor_row); return 0;
      case ATAPI_SCR_READSCREEN: {
        const int column = word_at(r.block, ATAPI_SCREEN_COLUMN_OFFSET), row = word_at(r.block, ATAPI_SCREEN_ROW_OFFSET);
        const int count = word_at(r.block, ATAPI_SCREEN_COUNT_OFFSET);
        const size_t from = static_cast<size_t>(row * columns_ + column);
        for (int i = 0; i < count && from + static_cast<size_t>(i) < screen_.size(); ++i)
          block[ATAPI_SCREEN_CHARS_OFFSET + i] = screen_[from + static_cast<size_t>(i)];
        return 0;
      }
      default: return 0;
    }
  }
  int rows_, columns_;
  std::string screen_;
};

}  // namespace asyncterm_test
