// Reaching the Outbox program: find its window by class, or start "Outbox.exe" from beside
// the calling program or from the installation directory (never the current directory or
// PATH) and wait for its window up to 20 s on the desktop clock. A queue call made while
// another waits joins that wait instead of starting a second program.
#include "outbox_internal.h"

#include <qvcore.h>

#include <platform/clock.h>
#include <platform/paths.h>
#include <windows.h>

#include <dirent.h>
#include <strings.h>

namespace outboxwrap {

namespace {

constexpr uint64_t kWaitMs = 20000;

struct Wait {
  bool active = false;
  uint64_t deadline = 0;
};
Wait g_wait;

HWND find_outbox() { return FindWindow(OUTBOX_WND_CLASS, nullptr); }

// The file "Outbox.exe" in a directory (any letter case), as a path in the directory's form.
std::string program_in(const std::string& dir) {
  if (dir.empty()) return std::string();
  std::string sep = (dir.back() == '\\' || dir.back() == '/') ? "" : (dir[0] == '/' ? "/" : "\\");
  std::string host = host_of(dir);
  DIR* d = host.empty() ? nullptr : opendir(host.c_str());
  if (!d) return std::string();
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, OUTBOX_PROGRAM_FILE) == 0) {
      found = dir + sep + e->d_name;
      if (!file_exists(found)) found.clear();
      break;
    }
  }
  closedir(d);
  return found;
}

std::string caller_directory() {
  std::vector<char> buf(260);
  for (;;) {
    int n = GetModuleFileName(nullptr, buf.data(), static_cast<int>(buf.size()));
    if (n <= 0) return std::string();
    if (n < static_cast<int>(buf.size()) - 1) break;
    buf.resize(buf.size() * 2);
  }
  std::string path = buf.data();
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string install_directory() {
  std::vector<char> buf(260);
  for (;;) {
    int n = QVCFGGETPROGRAMDIR(library_instance(), QVCORE_DIR_PROGRAM, buf.data(), static_cast<WORD>(buf.size()));
    if (n > 0) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 4);
  }
}

HWND wait_for_window(uint64_t deadline) {
  HWND window = find_outbox();
  if (window) return window;
  // The timer wakes GetMessage so the time-out is kept even when no other message comes.
  UINT timer = SetTimer(nullptr, 0, 250, nullptr);
  MSG msg;
  while (!(window = find_outbox())) {
    if (platform::now_ms() >= deadline) break;
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (timer) KillTimer(nullptr, timer);
  return window;
}

HWND find_or_start(WORD show, char letter, bool* started) {
  *started = false;
  if (HWND window = find_outbox()) return window;
  if (g_wait.active) return wait_for_window(g_wait.deadline);
  *started = true;
  std::string dir = caller_directory();
  std::string program = program_in(dir);
  if (program.empty()) {
    dir = install_directory();
    program = program_in(dir);
  }
  if (program.empty()) return nullptr;
  std::string command = program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
  command += " /";
  command += letter;
  // Start in the program's directory when it is a directory of the drive tree.
  int old_drive = platform::current_drive();
  std::string old_dir = platform::current_directory(old_drive);
  bool moved = false;
  if (dir.size() >= 2 && dir[1] == ':') {
    int drive = toupper(static_cast<unsigned char>(dir[0])) - 'A';
    std::string rest = dir.substr(2);
    if (rest.size() > 1 && rest.back() == '\\') rest.pop_back();
    if (rest.empty()) rest = "\\";
    moved = platform::set_current_drive(drive) && platform::set_current_directory(rest.c_str());
  }
  UINT r = WinExec(command.c_str(), show);
  if (moved) {
    platform::set_current_drive(old_drive);
    platform::set_current_directory(old_dir.c_str());
  }
  if (r < 32) return nullptr;
  g_wait.active = true;
  g_wait.deadline = platform::now_ms() + kWaitMs;
  HWND window = wait_for_window(g_wait.deadline);
  g_wait.active = false;
  return window;
}

}  // namespace

WORD queue_request(OutboxQueueRequest& request) {
  DWORD id = 0;
  WORD r = create_record(request, &id);
  if (r != OBQ_OK) return r;
  bool started = false;
  HWND window = find_or_start(SW_MINIMIZE, 'F', &started);
  if (!window) {
    remove_record(id, true);
    return OBQ_NOOUTBOX;
  }
  if (!started) SendMessage(window, WM_OUTBOX_QUEUED, 1, static_cast<LPARAM>(id));
  return OBQ_OK;
}

HWND show_outbox(WORD show) {
  bool started = false;
  HWND window = find_or_start(show, 'P', &started);
  if (!window) return nullptr;
  if (IsIconic(window) && show != SW_SHOWMINIMIZED) ShowWindow(window, SW_SHOWNORMAL);
  else ShowWindow(window, show);
  BringWindowToTop(window);
  return window;
}

}  // namespace outboxwrap
