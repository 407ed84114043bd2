// The three-dimensional controls library. The layer paints its controls one way, so each call
// is accepted and remembered (which instances registered, which dialogs asked) but changes
// nothing on screen; the colour calls leave the caller's own colouring in place.
#include <platform/module.h>
#include <win/ctl3d.h>
#include <win/ver.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<HINSTANCE>& registered() {
  // The module's own data: it goes when the module is unloaded, so nothing is left behind.
  static std::vector<HINSTANCE> v;
  return v;
}

const std::vector<uint8_t> kVersion = [] {
  platform::VersionInfo v;
  v.file_version[0] = v.product_version[0] = 2;
  v.file_version[1] = v.product_version[1] = 20;
  v.strings = {{"FileDescription", "3D Windows Controls"}, {"FileVersion", "2.20"}, {"InternalName", "CTL3D"},
               {"OriginalFilename", "CTL3D.DLL"}};
  return platform::version_resource(v);
}();

const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kVersion.data(), kVersion.size()},
};

const platform::ModuleInfo kModule = {
    "CTL3D", nullptr, nullptr, nullptr, nullptr, 0, kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kModule);

}  // namespace

QV_CAPI BOOL Ctl3dRegister(HINSTANCE instance) {
  registered().push_back(instance);
  return TRUE;
}

QV_CAPI BOOL Ctl3dUnregister(HINSTANCE instance) {
  auto& r = registered();
  auto it = std::find(r.begin(), r.end(), instance);
  if (it == r.end()) return FALSE;
  r.erase(it);
  return TRUE;
}

QV_CAPI BOOL Ctl3dAutoSubclass(HINSTANCE instance) {
  auto& r = registered();
  return std::find(r.begin(), r.end(), instance) != r.end() ? TRUE : FALSE;
}

QV_CAPI BOOL Ctl3dSubclassDlg(HWND dialog, WORD) { return IsWindow(dialog) ? TRUE : FALSE; }
QV_CAPI BOOL Ctl3dSubclassDlgEx(HWND dialog, DWORD) { return IsWindow(dialog) ? TRUE : FALSE; }
QV_CAPI BOOL Ctl3dSubclassCtl(HWND control) { return IsWindow(control) ? TRUE : FALSE; }
QV_CAPI BOOL Ctl3dColorChange(void) { return TRUE; }
QV_CAPI BOOL Ctl3dEnabled(void) { return registered().empty() ? FALSE : TRUE; }
QV_CAPI WORD Ctl3dGetVer(void) { return 0x0220; }
QV_CAPI HBRUSH Ctl3dCtlColorEx(UINT, WPARAM, LPARAM) { return nullptr; }
QV_CAPI HBRUSH Ctl3dCtlColor(HDC, LONG) { return nullptr; }
QV_CAPI LONG Ctl3dDlgFramePaint(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return static_cast<LONG>(DefWindowProc(hwnd, msg, wparam, lparam));
}
