// Dropped files: a window that accepts them gets WM_DROPFILES with a drop block, reads the
// names with DragQueryFile and frees the block with DragFinish.
//
// Block layout (a global block): a header {magic, point, in non-client area, count}, then the
// names, each NUL-ended.
#include <platform/windows_internal.h>
#include <win/kernel.h>
#include <win/shellapi.h>
#include <win/user.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDropMagic = 0x504F5244u;

struct DropHeader {
  uint32_t magic;
  POINT pt;
  BOOL non_client;
  UINT count;
};

// The names of a drop block; false when drop is not one.
bool read_drop(HDROP drop, DropHeader* header, std::vector<std::string>* names) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(drop);
  DWORD size = GlobalSize(h);
  if (size < sizeof(DropHeader)) return false;
  const char* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return false;
  std::memcpy(header, p, sizeof *header);
  bool ok = header->magic == kDropMagic;
  size_t pos = sizeof(DropHeader);
  for (UINT i = 0; ok && i < header->count; ++i) {
    const void* nul = std::memchr(p + pos, 0, size - pos);
    if (!nul) {
      ok = false;
      break;
    }
    size_t len = static_cast<const char*>(nul) - (p + pos);
    if (names) names->emplace_back(p + pos, len);
    pos += len + 1;
  }
  GlobalUnlock(h);
  return ok;
}

}  // namespace

namespace platform::testing {

bool drop_files(HWND hwnd, const std::vector<std::string>& dos_names, POINT client_point) {
  if (!IsWindow(hwnd) || !(GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) return false;
  size_t size = sizeof(DropHeader);
  for (const std::string& n : dos_names) size += std::strlen(n.c_str()) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, static_cast<DWORD>(size));
  if (!h) return false;
  char* p = static_cast<char*>(GlobalLock(h));
  DropHeader header{kDropMagic, client_point, FALSE, static_cast<UINT>(dos_names.size())};
  std::memcpy(p, &header, sizeof header);
  size_t pos = sizeof header;
  for (const std::string& n : dos_names) {
    size_t len = std::strlen(n.c_str());
    std::memcpy(p + pos, n.c_str(), len + 1);
    pos += len + 1;
  }
  GlobalUnlock(h);
  if (!PostMessage(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(h), 0)) {
    GlobalFree(h);
    return false;
  }
  return true;
}

}  // namespace platform::testing

QV_CAPI void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  LONG ex = GetWindowLong(hwnd, GWL_EXSTYLE);
  SetWindowLong(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}

QV_CAPI UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  DropHeader header;
  std::vector<std::string> names;
  if (!read_drop(drop, &header, &names)) return 0;
  if (index == 0xFFFFFFFFu || index == 0xFFFFu) return header.count;
  if (index >= names.size()) return 0;
  const std::string& n = names[index];
  if (!buffer) return static_cast<UINT>(n.size());
  if (size == 0) return 0;
  size_t copy = std::min(n.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, n.data(), copy);
  buffer[copy] = '\0';
  return static_cast<UINT>(copy);
}

QV_CAPI BOOL DragQueryPoint(HDROP drop, POINT* point) {
  DropHeader header;
  if (!point || !read_drop(drop, &header, nullptr)) return FALSE;
  *point = header.pt;
  return header.non_client ? FALSE : TRUE;
}

QV_CAPI void DragFinish(HDROP drop) {
  DropHeader header;
  if (!read_drop(drop, &header, nullptr)) return;
  GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}
