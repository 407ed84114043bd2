// The directory chooser (717), assertion reports (706), include-file lookup (307), decimal
// conversion (402), memory pools (707-713) and the pumping pause (831).
#include "qvcommon.h"

#include <qvcore.h>

#include <platform/paths.h>
#include <win/kernel.h>
#include <win/tasks.h>
#include <win/user.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qvcommon {

namespace {

namespace fs = std::filesystem;

// ---- directory chooser ----
std::mutex g_hook_mu;
testing::DirectoryHook g_directory_hook;

std::string host_of(const std::string& name) {
  return platform::is_host_path(name.c_str()) ? name : platform::dos_to_host(name.c_str());
}

// ---- include files ----
bool bare_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 255) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || std::strchr("\\/:*?\"<>|", *p)) return false;
  return true;
}

// ---- pools ----
struct Block {
  uintptr_t pool;
  std::unique_ptr<char[]> data;
  int locks = 0;
};
struct PoolTable {
  std::mutex mu;
  uintptr_t next = 0x1000;
  std::map<uintptr_t, int> pools;  // pool handle -> number of blocks
  std::map<uintptr_t, Block> blocks;
};
PoolTable& pools() {
  static PoolTable t;  // the library's own: it goes when the library is unloaded
  return t;
}
HANDLE to_handle(uintptr_t v) { return reinterpret_cast<HANDLE>(v); }
uintptr_t from_handle(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

size_t pool_count() {
  std::lock_guard<std::mutex> lock(pools().mu);
  return pools().pools.size();
}
size_t block_count() {
  std::lock_guard<std::mutex> lock(pools().mu);
  return pools().blocks.size();
}

namespace testing {
void set_directory_hook(DirectoryHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mu);
  g_directory_hook = std::move(hook);
}
}  // namespace testing

}  // namespace qvcommon

QV_CAPI WORD QVCHOOSEDIRECTORY(HWND owner, LPCSTR start_dir, LPSTR buffer, WORD size, WORD mode) {
  // start_dir may be the result buffer: take it first.
  qvcommon::testing::DirectoryRequest request{owner, start_dir ? start_dir : "", mode};
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  qvcommon::testing::DirectoryHook hook;
  {
    std::lock_guard<std::mutex> lock(qvcommon::g_hook_mu);
    hook = qvcommon::g_directory_hook;
  }
  // Without the dialog of the UI step a run is non-interactive: nothing is chosen.
  if (!hook) return 0;
  std::optional<std::string> answer = hook(request);
  if (!answer || answer->empty()) return 0;
  std::string dir = platform::is_host_path(answer->c_str()) ? *answer : platform::dos_full_name(answer->c_str());
  if (dir.empty()) return 0;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  std::string host = qvcommon::host_of(dir);
  if (host.empty()) return 0;
  std::error_code ec;
  if (!std::filesystem::is_directory(host, ec)) {
    if (!(mode & QVCOMMON_DIR_ALLOWCREATE)) return 0;
    std::filesystem::create_directories(host, ec);
    if (!std::filesystem::is_directory(host, ec)) return 0;
  }
  if (dir.size() + 1 > size) return 0;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 1;
}

QV_CAPI void QVASSERTREPORT(LPCSTR source_file, WORD line) {
  char text[400];
  qv_wsnprintf(text, sizeof text, "Assertion failed: %.300s, line %u\r\n", source_file ? source_file : "?",
               static_cast<unsigned>(line));
  OutputDebugString(text);
}

QV_CAPI WORD QVFINDINCLUDEFILE(LPSTR buffer, WORD) {
  if (!buffer) return 0;
  char name[QVCOMMON_INCLUDE_BUFFER];
  size_t n = strnlen(buffer, sizeof name);
  if (n == sizeof name) return 0;
  std::memcpy(name, buffer, n + 1);
  if (!qvcommon::bare_name(name)) return 0;
  std::string install = qvcore::install_dir();
  for (const char* sub : {"INCLUDE", "SCRIPTS"}) {
    std::string candidate = install + "\\" + sub + "\\" + name;
    std::string host = platform::dos_to_host(candidate.c_str());
    std::error_code ec;
    if (host.empty() || !std::filesystem::is_regular_file(host, ec)) continue;
    // The name as it stands on disk (case), so what is registered names the real file.
    std::string full = platform::host_to_dos(host);
    if (full.empty()) full = candidate;
    if (full.size() + 1 > QVCOMMON_INCLUDE_BUFFER) return 0;
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return 1;
  }
  return 0;
}

QV_CAPI WORD QVTEXTTONUMBER(LPCSTR text, LONG* number) {
  if (!text || !number) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(start, &end, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return 0;
  *number = static_cast<LONG>(v);
  return 1;
}

QV_CAPI WORD QVPOOLCREATE(HANDLE* cell, DWORD) {
  if (!cell) return 0;
  auto& t = qvcommon::pools();
  std::lock_guard<std::mutex> lock(t.mu);
  uintptr_t h = t.next++;
  t.pools[h] = 0;
  *cell = qvcommon::to_handle(h);
  return 1;
}

QV_CAPI void QVPOOLDESTROY(HANDLE pool) {
  auto& t = qvcommon::pools();
  std::lock_guard<std::mutex> lock(t.mu);
  uintptr_t p = qvcommon::from_handle(pool);
  if (!t.pools.erase(p)) return;
  for (auto it = t.blocks.begin(); it != t.blocks.end();) {
    if (it->second.pool == p)
      it = t.blocks.erase(it);
    else
      ++it;
  }
}

QV_CAPI HANDLE QVPOOLALLOC(HANDLE pool, WORD, DWORD size) {
  if (size == 0 || size > static_cast<DWORD>(QVCOMMON_POOL_MAXBLOCK)) return nullptr;
  auto& t = qvcommon::pools();
  std::lock_guard<std::mutex> lock(t.mu);
  uintptr_t p = qvcommon::from_handle(pool);
  auto it = t.pools.find(p);
  if (it == t.pools.end()) return nullptr;
  qvcommon::Block block;
  block.pool = p;
  block.data.reset(new (std::nothrow) char[size]());
  if (!block.data) return nullptr;
  uintptr_t h = t.next++;
  t.blocks.emplace(h, std::move(block));
  ++it->second;
  return qvcommon::to_handle(h);
}

QV_CAPI void* QVPOOLLOCK(HANDLE block) {
  auto& t = qvcommon::pools();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.blocks.find(qvcommon::from_handle(block));
  if (it == t.blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.data.get();
}

QV_CAPI BOOL QVPOOLUNLOCK(HANDLE block) {
  auto& t = qvcommon::pools();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.blocks.find(qvcommon::from_handle(block));
  if (it == t.blocks.end() || it->second.locks == 0) return FALSE;
  return --it->second.locks > 0;
}

QV_CAPI BOOL QVPOOLFREE(HANDLE block) {
  auto& t = qvcommon::pools();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.blocks.find(qvcommon::from_handle(block));
  if (it == t.blocks.end()) return FALSE;
  auto pool = t.pools.find(it->second.pool);
  if (pool != t.pools.end()) --pool->second;
  t.blocks.erase(it);
  return TRUE;
}

QV_CAPI void QVPAUSE(HWND, WORD count, WORD) {
  if (count > 100) count = 100;
  // Real time, not the desktop clock: a test's manual clock must not stop the pause.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * count);
  do {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    Yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < until);
}
