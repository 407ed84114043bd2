// The directory chooser (717), assertion reports (706), include-file lookup (307), decimal
// conversion (402), memory pools (707-713) and the pumping pause (831).
#include "qvcommon.h"

#include <qvcore.h>

#include <platform/dialog_template.h>
#include <platform/paths.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/kernel.h>
#include <win/module.h>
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
// Guarded by g_hook_mu. While it is empty, QVCHOOSEDIRECTORY shows the real dialog.
testing::DirectoryHook g_directory_hook;

std::string host_of(const std::string& name) {
  return platform::is_host_path(name.c_str()) ? name : platform::dos_to_host(name.c_str());
}

// ---- include files ----
bool bare_name(const char* name) {
  // 255 characters and the NUL just fill a buffer of QVCOMMON_INCLUDE_BUFFER bytes.
  if (!name || !*name || std::strlen(name) > 255) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // Refusing separators and the colon keeps a name inside the folder it is appended to; wildcards
  // and control characters are refused as well.
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || std::strchr("\\/:*?\"<>|", *p)) return false;
  return true;
}

// ---- pools ----
struct Block {
  // Key of the owning pool in PoolTable::pools, used to lower its count on free and to find the
  // blocks when the pool is destroyed.
  uintptr_t pool;
  // The bytes are a separate heap allocation, so the address given by QVPOOLLOCK stays the same
  // when the Block itself is moved into the map.
  std::unique_ptr<char[]> data;
  // This count only decides what QVPOOLUNLOCK returns; freeing a block or destroying its pool does
  // not look at it.
  int locks = 0;
};
// One mutex covers both maps and the handle counter, and the pool functions hold it for the whole
// of their lookup and change.
struct PoolTable {
  std::mutex mu;
  // Pools and blocks draw from the same counter, so a pool handle is not also a block handle. The
  // first pool gets 0x1000 and a block taken next gets 0x1001. Handles are map keys, not
  // addresses.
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

namespace qvcommon {
namespace {

constexpr WORD kDirFolderId = 201;  // static: the folder shown
constexpr WORD kDirNameId = 202;    // edit: a folder typed (relative to the one shown) or empty
constexpr WORD kDirListId = 203;    // list box: sub-folders and drives

// Lives on the stack of run_directory_dialog, which the modal dialog does not outlast. The dialog
// procedure reads the request and leaves its choice in answer.
struct DirectoryDialogState {
  const testing::DirectoryRequest* request;
  std::string answer;
};

// Builds the folder from the task's current drive and directory, which DlgDirList changes as the
// user browses. Drive 2 with "\MAIL" gives "C:\MAIL", and an empty directory gives the root.
std::string shown_folder() {
  int drive = platform::current_drive();
  std::string dir = platform::current_directory(drive);
  std::string full(1, static_cast<char>('A' + drive));
  full += ':';
  full += dir.empty() ? "\\" : dir;
  return full;
}

// Lists the folders and drives of folder, which becomes the folder shown; false when it is bad.
bool list_folder(HWND dialog, const std::string& folder) {
  // "C:\MAIL" becomes "C:\MAIL\*.*". After a bare "D:" no separator is added, since that would
  // turn the drive's current folder into its root.
  std::string spec = folder;
  if (!spec.empty() && spec.back() != '\\' && spec.back() != ':') spec += '\\';
  spec += "*.*";
  if (spec.size() >= 260) return false;
  // DlgDirList may write to the string it is given, so it gets a writable copy; the length check
  // above leaves room for the NUL.
  char buf[260];
  std::memcpy(buf, spec.c_str(), spec.size() + 1);
  return DlgDirList(dialog, buf, kDirListId, kDirFolderId, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE) != 0;
}

BOOL directory_dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<DirectoryDialogState*>(lparam);
      // Kept in the window so that later WM_COMMAND messages can reach it; lparam carries it only
      // in this message.
      SetWindowLongPtr(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
      std::string start = state->request->start_dir;
      // An empty or unlistable start folder falls back to the task's current one, so the list is
      // not left blank.
      if (start.empty() || !list_folder(dialog, start)) list_folder(dialog, shown_folder());
      SendDlgItemMessage(dialog, kDirNameId, EM_LIMITTEXT, 255, 0);
      SetFocus(GetDlgItem(dialog, kDirNameId));
      // FALSE tells the dialog manager to leave the focus where it was just set.
      return FALSE;
    }
    case WM_COMMAND: {
      auto* state = reinterpret_cast<DirectoryDialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
      WORD id = LOWORD(wparam);
      WORD code = HIWORD(lparam);
      if (id == kDirListId && code == LBN_DBLCLK) {
        // A folder or drive opened from the list becomes the folder shown.
        char entry[260] = "";
        if (DlgDirSelectEx(dialog, entry, sizeof entry, kDirListId)) {
          std::string target = entry;
          // "D:" becomes "D:.", the current folder of that drive. A sub-folder is instead joined
          // to the folder shown, with a separator added only when that folder is not a root.
          if (target.size() == 2 && target[1] == ':') target += '.';
          else target = shown_folder() + (shown_folder().back() == '\\' ? "" : "\\") + target;
          list_folder(dialog, target);
        }
        return TRUE;
      }
      // The state pointer is null until WM_INITDIALOG has stored it.
      if (id == IDOK && state) {
        char typed[260] = "";
        GetDlgItemText(dialog, kDirNameId, typed, sizeof typed);
        std::string name = typed;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        // With nothing typed, the folder shown is the answer.
        std::string base = shown_folder();
        std::string chosen = base;
        if (!name.empty()) {
          // A name with a colon or a leading backslash stands alone. Otherwise "NEW" typed under
          // "C:\MAIL" gives "C:\MAIL\NEW".
          bool absolute = name.find(':') != std::string::npos || name[0] == '\\';
          chosen = absolute ? name : base + (base.back() == '\\' ? "" : "\\") + name;
          chosen = platform::dos_full_name(chosen.c_str());
          std::string host = chosen.empty() ? std::string() : platform::dos_to_host(chosen.c_str());
          std::error_code ec;
          bool exists = !host.empty() && std::filesystem::is_directory(host, ec);
          bool wild = name.find_first_of("*?\"<>|") != std::string::npos;
          // Wildcards are refused in either mode. A missing folder passes only with the create bit
          // and a usable full name; it is not made here but later, by QVCHOOSEDIRECTORY.
          if (wild || (!exists && (chosen.empty() || !(state->request->mode & QVCOMMON_DIR_ALLOWCREATE)))) {
            // A folder that is not there, and may not be made: the dialog stays up.
            MessageBeep(0);
            SetFocus(GetDlgItem(dialog, kDirNameId));
            return TRUE;
          }
        }
        state->answer = chosen;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The directory chooser: the folder shown, a name field, the folder list and OK/Cancel. With
// the create bit, a folder typed that is not there is made. nullopt when cancelled.
std::optional<std::string> run_directory_dialog(const testing::DirectoryRequest& request) {
  namespace dt = platform::dialog_template;
  dt::Dialog table;
  table.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  table.x = 30;
  table.y = 30;
  table.cx = 200;
  table.cy = 150;
  table.caption = (request.mode & QVCOMMON_DIR_ALLOWCREATE) ? "Choose or Create Directory" : "Choose Directory";
  table.point_size = 8;
  table.font_name = "MS Sans Serif";
  const DWORD child = WS_CHILD | WS_VISIBLE;
  table.items.push_back(dt::control(dt::kStatic, "", kDirFolderId, 8, 6, 184, 10, child | SS_LEFT));
  table.items.push_back(dt::control(dt::kEdit, "", kDirNameId, 8, 20, 130, 12,
                                    child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
  table.items.push_back(dt::control(dt::kListBox, "", kDirListId, 8, 38, 130, 104,
                                    child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_SORT));
  table.items.push_back(dt::control(dt::kButton, "OK", IDOK, 146, 20, 46, 14,
                                    child | WS_TABSTOP | BS_DEFPUSHBUTTON));
  table.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 146, 38, 46, 14,
                                    child | WS_TABSTOP | BS_PUSHBUTTON));
  std::vector<uint8_t> bytes = dt::build(table);
  if (bytes.empty()) return std::nullopt;
  // The dialog call takes its template as a global memory handle, so the built bytes are copied
  // into such a block, which is freed once the dialog has returned.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (!block) return std::nullopt;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  // The list changes the task's current folder; the caller gets its own back.
  int saved_drive = platform::current_drive();
  std::string saved_dir = shown_folder();
  DirectoryDialogState state{&request, {}};
  int result = DialogBoxIndirectParam(GetModuleHandle("QVCOMMON"), block, request.owner, directory_dialog_proc,
                                      reinterpret_cast<LPARAM>(&state));
  GlobalFree(block);
  // saved_dir carries its drive letter, and the current drive is then set back separately.
  platform::set_current_directory(saved_dir.c_str());
  platform::set_current_drive(saved_drive);
  // Cancel leaves answer empty, and a dialog that could not be shown does not return IDOK; both
  // count as no choice.
  if (result != IDOK || state.answer.empty()) return std::nullopt;
  return state.answer;
}

}  // namespace
}  // namespace qvcommon

QV_CAPI WORD QVCHOOSEDIRECTORY(HWND owner, LPCSTR start_dir, LPSTR buffer, WORD size, WORD mode) {
  // start_dir may be the result buffer: take it first.
  qvcommon::testing::DirectoryRequest request{owner, start_dir ? start_dir : "", mode};
  if (!buffer || size == 0) return 0;
  // Cleared up front, so each later return of 0 leaves an empty string.
  buffer[0] = '\0';
  qvcommon::testing::DirectoryHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // set_directory_hook without deadlocking.
    std::lock_guard<std::mutex> lock(qvcommon::g_hook_mu);
    hook = qvcommon::g_directory_hook;
  }
  std::optional<std::string> answer = hook ? hook(request) : qvcommon::run_directory_dialog(request);
  if (!answer || answer->empty()) return 0;
  std::string dir = platform::is_host_path(answer->c_str()) ? *answer : platform::dos_full_name(answer->c_str());
  if (dir.empty()) return 0;
  // "C:\MAIL\" loses its trailing separator, while "C:\" keeps it, because "C:" alone would mean
  // the current folder of the drive. A lone "/" is kept as well.
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  std::string host = qvcommon::host_of(dir);
  if (host.empty()) return 0;
  std::error_code ec;
  if (!std::filesystem::is_directory(host, ec)) {
    if (!(mode & QVCOMMON_DIR_ALLOWCREATE)) return 0;
    std::filesystem::create_directories(host, ec);
    // The folder is tested again instead of using the result of create_directories, which is false
    // also when the folder already exists.
    if (!std::filesystem::is_directory(host, ec)) return 0;
  }
  // The NUL counts too: "C:\MAIL" needs a size of at least 8.
  if (dir.size() + 1 > size) return 0;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 1;
}

QV_CAPI void QVASSERTREPORT(LPCSTR source_file, WORD line) {
  char text[400];
  // The precision caps the file name at 300 characters, so the line number and line end still fit
  // in text.
  qv_wsnprintf(text, sizeof text, "Assertion failed: %.300s, line %u\r\n", source_file ? source_file : "?",
               static_cast<unsigned>(line));
  OutputDebugString(text);
}

QV_CAPI WORD QVFINDINCLUDEFILE(LPSTR buffer, WORD) {
  if (!buffer) return 0;
  char name[QVCOMMON_INCLUDE_BUFFER];
  // The name is copied out first, so the search does not touch the caller's buffer until there is
  // a result. A buffer with no NUL in its first 256 bytes is refused.
  size_t n = strnlen(buffer, sizeof name);
  if (n == sizeof name) return 0;
  std::memcpy(name, buffer, n + 1);
  if (!qvcommon::bare_name(name)) return 0;
  std::string install = qvcore::install_dir();
  // The order matters: a file in INCLUDE hides one of the same name in SCRIPTS.
  for (const char* sub : {"INCLUDE", "SCRIPTS"}) {
    std::string candidate = install + "\\" + sub + "\\" + name;
    std::string host = platform::dos_to_host(candidate.c_str());
    std::error_code ec;
    if (host.empty() || !std::filesystem::is_regular_file(host, ec)) continue;
    // The name as it stands on disk (case), so what is registered names the real file.
    std::string full = platform::host_to_dos(host);
    if (full.empty()) full = candidate;
    // A found path that does not fit ends the search; SCRIPTS is not tried after it.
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
  // Without this check a lone sign would reach strtoll, which skips blanks itself and reports no
  // digits simply as 0.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would look like a
  // failure.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(start, &end, 10);
  // Parsing is done in 64 bits and then narrowed: "2147483648" parses without ERANGE but is one
  // above INT32_MAX, so it is refused.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  // Only blanks may follow the digits: " -12 " gives -12, while "12x" stops at the "x" and gives 0
  // with *number unchanged.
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
  // An unknown or already destroyed handle ends here, before any block is looked at.
  if (!t.pools.erase(p)) return;
  // Blocks go even while locked, so addresses obtained from QVPOOLLOCK are no longer valid after
  // this.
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
  // The parentheses zero the bytes, and nothrow turns a failed allocation into the null tested
  // next rather than an exception.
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

// After two locks the first unlock returns TRUE and the second FALSE. A further one also returns
// FALSE and leaves the count at 0, as a bad handle does.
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
  // The pool's count is lowered before the erase, because the erase invalidates the iterator that
  // names the pool.
  if (pool != t.pools.end()) --pool->second;
  t.blocks.erase(it);
  return TRUE;
}

QV_CAPI void QVPAUSE(HWND, WORD count, WORD) {
  // Caps the pause at 100 x 10 ms, one second.
  if (count > 100) count = 100;
  // Real time, not the desktop clock: a test's manual clock must not stop the pause.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * count);
  // The body runs before the time is tested, so a count of 0 still dispatches waiting messages
  // once.
  do {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // PeekMessage has already removed the quit message, so it is posted again with its exit
        // code for the caller's own loop, and the pause ends early.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    Yield();
    // The short sleep keeps the wait from spinning on the processor while no messages arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < until);
}
