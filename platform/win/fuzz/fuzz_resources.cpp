// The resource parsers: the input, split by its first byte, becomes a dialog template, a menu,
// an accelerator table or a string-table block of a module registered for the run; loading it
// and walking what was loaded must stay inside the bytes and never crash.
#include <platform/dialog_template.h>
#include <platform/module.h>
#include <platform/testing.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

BOOL CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void walk_menu(HMENU menu, int depth) {
  int n = GetMenuItemCount(menu);
  if (n < -1 || n > 0x10000) abort();
  for (int i = 0; i < n; ++i) {
    char text[64];
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (std::strlen(text) >= sizeof text) abort();
    if (depth < 8)
      if (HMENU sub = GetSubMenu(menu, i)) walk_menu(sub, depth + 1);
  }
}

void anchor() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] & 3;
  std::vector<uint8_t> bytes(data + 1, data + size);
  platform::ResourceEntry entry{};
  entry.name = MAKEINTRESOURCE(7);
  entry.data = bytes.empty() ? nullptr : bytes.data();
  entry.size = bytes.size();
  switch (kind) {
    case 0: entry.type = RT_DIALOG; break;
    case 1: entry.type = RT_MENU; break;
    case 2: entry.type = RT_ACCELERATOR; break;
    default: entry.type = RT_STRING; entry.name = MAKEINTRESOURCE(1 + (size & 3)); break;
  }
  platform::ModuleInfo info{};
  info.name = "FUZZRES";
  info.resources = &entry;
  info.resource_count = 1;
  HINSTANCE instance = platform::register_module(&info, reinterpret_cast<void*>(&anchor));
  switch (kind) {
    case 0: {
      platform::dialog_template::Dialog d;
      platform::dialog_template::parse(bytes.data(), bytes.size(), &d);
      if (d.items.size() > 255) abort();
      if (HWND dlg = CreateDialog(instance, MAKEINTRESOURCE(7), nullptr, quiet_dialog)) DestroyWindow(dlg);
      break;
    }
    case 1:
      if (HMENU m = LoadMenu(instance, MAKEINTRESOURCE(7))) {
        walk_menu(m, 0);
        DestroyMenu(m);
      }
      break;
    case 2:
      if (HACCEL a = LoadAccelerators(instance, MAKEINTRESOURCE(7))) {
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = bytes.empty() ? 'A' : bytes[0];
        TranslateAccelerator(nullptr, a, &msg);
        DestroyAcceleratorTable(a);
      }
      break;
    default:
      for (UINT id = 0; id < 64; ++id) {
        char text[300];
        int n = LoadString(instance, id, text, sizeof text);
        if (n < 0 || n >= static_cast<int>(sizeof text) || text[n] != '\0') abort();
      }
      break;
  }
  platform::unregister_module(&info);
  return 0;
}
