// skyvanecpl: the control-panel applet "Skyvane!" that opens the launcher's Configuration
// dialog. It does not link the launcher: each double click loads SKYVANEMENU.DLL by name,
// calls DisplayPreferencesDialog and frees it again. CTL3D styles its boxes when present.
#include <platform/module.h>
#include <win/cpl.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Answers the control panel's messages for a single applet and supplies its module's icon and
// texts from tables built in code. At load, lib_main keeps the instance that the icon and string
// lookups need and tries to bind CTL3D; at unload, cpl_wep gives back the icon and that library.
// Between messages, CPLAPPLET carries over nothing but the cached icon.
HINSTANCE g_instance = nullptr;
// Set only when all three entries were found, so a non-null value tells cpl_wep that g_unregister
// can be called and that a library reference is held.
HINSTANCE g_ctl3d = nullptr;
typedef BOOL (*Ctl3dFn)(HINSTANCE);
Ctl3dFn g_register = nullptr, g_autosubclass = nullptr, g_unregister = nullptr;
HICON g_icon = nullptr;

void open_configuration(HWND cpl) {
  HINSTANCE lib = LoadLibrary("SKYVANEMENU.DLL");
  // LoadLibrary reports failure as an error code up to 32, so a null test alone would take error 2
  // for a loaded library.
  if (reinterpret_cast<uintptr_t>(lib) <= 32) {
    MessageBox(cpl, "Error loading Skyvane settings.", "Skyvane!", MB_ICONERROR);
    return;
  }
  typedef BOOL (*Dialog)(HWND);
  // A library that loads but lacks the entry leads to the version message; the FreeLibrary below
  // balances the load on both paths.
  if (Dialog f = reinterpret_cast<Dialog>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "DisplayPreferencesDialog")))) f(cpl);
  else MessageBox(cpl, "Incorrect Skyvane DLL version.", "Skyvane!", MB_ICONERROR);
  FreeLibrary(lib);
}

void load_text(UINT id, char* out, int size) {
  out[0] = 0;
  LoadString(g_instance, id, out, size);
}
}  // namespace

QV_CAPI LONG CPLAPPLET(HWND cpl, UINT message, LPARAM, LPARAM lparam2) {
  switch (message) {
    case CPL_INIT:
      return 1;
    case CPL_GETCOUNT:
      return 1;
    case CPL_INQUIRE: {
      CPLINFO* info = reinterpret_cast<CPLINFO*>(lparam2);
      if (info) {
        // This message hands out resource ids for the host to load itself, whereas CPL_NEWINQUIRE
        // below hands out the loaded icon and finished texts.
        info->idIcon = 129;
        info->idName = 1;
        info->idInfo = 2;
        info->lData = 0;
      }
      return 0;
    }
    case CPL_DBLCLK:
      open_configuration(cpl);
      return 0;
    case CPL_NEWINQUIRE: {
      NEWCPLINFO* info = reinterpret_cast<NEWCPLINFO*>(lparam2);
      if (info) {
        // Clearing the whole record leaves the fields not set below, such as szHelpFile, empty or
        // zero.
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof(NEWCPLINFO);
        if (!g_icon) g_icon = LoadIcon(g_instance, MAKEINTRESOURCE(129));
        info->hIcon = g_icon;
        load_text(1, info->szName, sizeof info->szName);
        load_text(2, info->szInfo, sizeof info->szInfo);
      }
      return 0;
    }
    default:
      return 0;
  }
}

namespace {
BOOL lib_main(HINSTANCE instance, WORD, WORD heap, LPSTR) {
  if (heap > 0) UnlockSegment(static_cast<UINT>(-1));
  g_instance = instance;
  HINSTANCE lib = LoadLibrary("CTL3D.DLL");
  if (reinterpret_cast<uintptr_t>(lib) > 32) {
    g_register = reinterpret_cast<Ctl3dFn>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "Ctl3dRegister")));
    g_autosubclass = reinterpret_cast<Ctl3dFn>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "Ctl3dAutoSubclass")));
    g_unregister = reinterpret_cast<Ctl3dFn>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "Ctl3dUnregister")));
    // All three or none: a partial set is freed at once and g_ctl3d stays null, so the applet
    // still loads, only unstyled.
    if (g_register && g_autosubclass && g_unregister) {
      g_ctl3d = lib;
      g_register(instance);
      g_autosubclass(instance);
    } else {
      FreeLibrary(lib);
    }
  }
  return TRUE;
}
}  // namespace

namespace {
int cpl_wep(int) {
  if (g_icon) DestroyIcon(g_icon);
  g_icon = nullptr;
  if (g_ctl3d) {
    // Unregistering has to come before FreeLibrary, because the called code lives in that library.
    g_unregister(g_instance);
    FreeLibrary(g_ctl3d);
    g_ctl3d = nullptr;
  }
  return 1;
}
}  // namespace

QV_CAPI int WEP(int exit_type) { return cpl_wep(exit_type); }

namespace {
void put16(std::vector<uint8_t>& v, unsigned x) {
  // Low byte first, as icon resources are little-endian: 1129 (0x0469) is stored as 69 04.
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
// Icon 129: a 16 x 16 tile in two colours.
std::vector<uint8_t> icon_image() {
  std::vector<uint8_t> v;
  put32(v, 40);
  put32(v, 16);
  // The header counts colour rows and mask rows together, so 16 visible rows give 32.
  put32(v, 32);
  put16(v, 1);
  put16(v, 1);
  for (int i = 0; i < 6; ++i) put32(v, 0);
  put32(v, 0x00800000);  // blue (BGR0)
  put32(v, 0x0000FFFF);  // yellow
  // Sixteen one-bit pixels need 2 bytes, but bitmap rows are padded to 4. Rows 0 and 1 begin with
  // bytes F0 0F, rows 2 and 3 with 0F F0, which gives the checks.
  for (int y = 0; y < 16; ++y) put32(v, (y % 4 < 2) ? 0x0FF00FF0u : 0xF00FF00Fu);
  for (int y = 0; y < 16; ++y) put32(v, 0);
  return v;
}
// Must stay ahead of kGroup and kResources: the group records this image's size, and the table
// takes pointers into both vectors.
const std::vector<uint8_t> kImage = icon_image();
std::vector<uint8_t> group() {
  std::vector<uint8_t> g;
  put16(g, 0);
  put16(g, 1);
  put16(g, 1);
  g.push_back(16);
  g.push_back(16);
  g.push_back(2);
  g.push_back(0);
  put16(g, 1);
  put16(g, 1);
  put32(g, static_cast<uint32_t>(kImage.size()));
  // Ties the group to its picture: a lookup of icon 129 finds the group, which names RT_ICON 1129.
  put16(g, 1129);
  return g;
}
const std::vector<uint8_t> kGroup = group();
const platform::ResourceEntry kResources[] = {
    {RT_ICON, MAKEINTRESOURCE(1129), kImage.data(), kImage.size()},
    {RT_GROUP_ICON, MAKEINTRESOURCE(129), kGroup.data(), kGroup.size()},
};
const platform::StringEntry kStrings[] = {{1, "Skyvane!"}, {2, "Customizes the Veltrane Skyvane Menu"}};
const platform::ExportEntry kExports[] = {
    {0, "CPLAPPLET", reinterpret_cast<void*>(&CPLAPPLET)},
    {0, "WEP", reinterpret_cast<void*>(&WEP)},
};
const platform::ModuleInfo kInfo = {"SKYVANECPL", &lib_main, &cpl_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                    kResources, QV_ARRAY_LEN(kResources), kStrings, QV_ARRAY_LEN(kStrings)};
platform::ModuleRegistrar kRegistrar(&kInfo);
}  // namespace
