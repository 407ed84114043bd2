// Accelerator tables: loaded from RT_ACCELERATOR resources (five bytes an entry, the last one
// marked with 0x80) or made from entries in memory, and TranslateAccelerator.
#include <platform/ascii.h>
#include "controls_internal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::controls {
bool menu_item_enabled(HMENU menu, UINT id, HMENU* popup_of_item, bool* found);
bool is_system_menu_id(HWND hwnd, UINT id);
}  // namespace platform::controls

namespace {

using namespace platform::controls;

struct Table {
  std::vector<ACCEL> entries;
};

struct Tables {
  std::map<uintptr_t, std::unique_ptr<Table>> tables;
  std::map<std::pair<HINSTANCE, std::string>, HACCEL> loaded;  // a resource loads once
  uintptr_t next = 0x0100;
};

Tables& A() {
  static auto* t = new Tables;
  return *t;
}

Table* find(HACCEL h) {
  auto it = A().tables.find(reinterpret_cast<uintptr_t>(h));
  return it == A().tables.end() ? nullptr : it->second.get();
}

HACCEL add(std::vector<ACCEL> entries) {
  Tables& t = A();
  for (int tries = 0; tries < 0x10000; ++tries) {
    uintptr_t v = t.next++;
    if (t.next > 0xFFFE) t.next = 0x0100;
    if (t.tables.count(v)) continue;
    auto table = std::make_unique<Table>();
    table->entries = std::move(entries);
    t.tables[v] = std::move(table);
    return reinterpret_cast<HACCEL>(v);
  }
  return nullptr;
}

std::string key_of(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return number_name(reinterpret_cast<uintptr_t>(name));
  return platform::ascii::upper(name);
}

}  // namespace

QV_CAPI HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  auto key = std::make_pair(instance, key_of(name));
  auto cached = A().loaded.find(key);
  if (cached != A().loaded.end() && find(cached->second)) return cached->second;
  HRSRC r = FindResource(instance, name, RT_ACCELERATOR);
  if (!r) return nullptr;
  HGLOBAL h = LoadResource(instance, r);
  const auto* p = static_cast<const uint8_t*>(h ? LockResource(h) : nullptr);
  DWORD size = SizeofResource(instance, r);
  std::vector<ACCEL> entries;
  bool ended = false;
  for (DWORD pos = 0; p && pos + 5 <= size; pos += 5) {
    ACCEL a;
    a.fVirt = static_cast<BYTE>(p[pos] & 0x7F);
    a.key = static_cast<WORD>(p[pos + 1] | (p[pos + 2] << 8));
    a.cmd = static_cast<WORD>(p[pos + 3] | (p[pos + 4] << 8));
    entries.push_back(a);
    if (p[pos] & 0x80) {
      ended = true;
      break;
    }
  }
  if (h) {
    UnlockResource(h);
    FreeResource(h);
  }
  if (!ended || entries.empty()) return nullptr;  // a table without its last entry is damaged
  HACCEL table = add(std::move(entries));
  if (table) A().loaded[key] = table;
  return table;
}

QV_CAPI HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  return add(std::vector<ACCEL>(entries, entries + count));
}

QV_CAPI BOOL DestroyAcceleratorTable(HACCEL table) {
  Tables& t = A();
  auto it = t.tables.find(reinterpret_cast<uintptr_t>(table));
  if (it == t.tables.end()) return FALSE;
  t.tables.erase(it);
  for (auto l = t.loaded.begin(); l != t.loaded.end(); ++l) {
    if (l->second == table) {
      t.loaded.erase(l);
      break;
    }
  }
  return TRUE;
}

QV_CAPI int TranslateAccelerator(HWND hwnd, HACCEL haccel, MSG* msg) {
  Table* table = find(haccel);
  if (!table || !msg || !IsWindow(hwnd)) return 0;
  UINT m = msg->message;
  bool virt_msg = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  bool char_msg = m == WM_CHAR || m == WM_SYSCHAR;
  if (!virt_msg && !char_msg) return 0;
  bool alt = (msg->lParam & (1L << 29)) != 0 || m == WM_SYSKEYDOWN || m == WM_SYSCHAR;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  std::vector<ACCEL> entries = table->entries;  // the command may change the table
  for (const ACCEL& a : entries) {
    bool virt = (a.fVirt & FVIRTKEY) != 0;
    if (virt != virt_msg) continue;
    if (virt) {
      if (a.key != static_cast<WORD>(msg->wParam)) continue;
      if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt) {
        continue;
      }
    } else {
      if (static_cast<WORD>(a.key) != static_cast<WORD>(static_cast<unsigned char>(msg->wParam))) continue;
      if (((a.fVirt & FALT) != 0) != alt) continue;
    }
    // A command that is disabled in the window's menu is not sent.
    HMENU menu = GetMenu(hwnd);
    bool sys = false;
    bool found = false;
    HMENU popup = nullptr;
    if (menu && IsMenu(menu)) menu_item_enabled(menu, a.cmd, &popup, &found);
    if (!found && is_system_menu_id(hwnd, a.cmd)) sys = true;
    if (!(a.fVirt & FNOINVERT) && found && !IsIconic(hwnd) && GetCapture() == nullptr) {
      // The menu is told, as when the item would be shown selected.
      SendMessage(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
      if (!IsWindow(hwnd)) return 1;
      if (popup && popup != menu) {
        int n = GetMenuItemCount(menu);
        for (int i = 0; i < n; ++i) {
          if (GetSubMenu(menu, i) == popup) {
            SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(i, 0));
            break;
          }
        }
        if (!IsWindow(hwnd)) return 1;
      }
    }
    // Told first, the owner may have enabled the item; a disabled one is not sent.
    if (found && IsMenu(menu) && !menu_item_enabled(menu, a.cmd, &popup, &found) && found) return 1;
    SendMessage(hwnd, sys ? WM_SYSCOMMAND : WM_COMMAND, a.cmd, MAKELPARAM(0, 1));
    return 1;
  }
  return 0;
}
