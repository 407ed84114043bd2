// The library's application object, its start-up and exit, the state every view shares (the
// module instance, the halftone palette, the proxy settings) and the four entry points a host
// looks up by name.
#include "view_internal.h"
#include "w3view_impl.h"

#include <htmlview/images/surface.h>
#include <htmlview/texttohtml.h>
#include <platform/module.h>

namespace qvhtmlview {
namespace {

HINSTANCE g_instance = nullptr;
HPALETTE g_palette = nullptr;
BOOL g_palettePrepared = FALSE;

class CHtmlViewApp : public CWinApp {
 public:
  CHtmlViewApp() : CWinApp(nullptr) {}
  BOOL InitInstance() override {
    if (!CWinApp::InitInstance()) return FALSE;
    g_instance = m_hInstance;
    WNDCLASS wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = AfxGetAfxWndProc();
    wc.hInstance = g_instance;
    wc.lpszClassName = kViewClassName;
    RegisterClass(&wc);
    HasExtensionLibrary();
    return TRUE;
  }
  int ExitInstance() override {
    if (g_palette) {
      DeleteObject(g_palette);
      g_palette = nullptr;
    }
    UnregisterClass(kViewClassName, g_instance);
    return CWinApp::ExitInstance();
  }
};

CHtmlViewApp theApp;

BOOL ViewLibMain(HINSTANCE instance, WORD ds, WORD heap, LPSTR cmd) { return AfxLibMain(instance, ds, heap, cmd); }
int ViewWep(int exit_type) { return AfxWep(exit_type); }

}  // namespace

HINSTANCE ViewInstance() { return g_instance; }

HPALETTE GetSharedPalette() {
  if (!g_palette) g_palette = BuildHalftonePalette();
  return g_palette;
}

void PreparePaletteOnce(HDC dc) {
  if (g_palettePrepared) return;
  BuildColourTables(dc);
  g_palettePrepared = TRUE;
}

// No optional extension library exists for this library.
BOOL HasExtensionLibrary() { return FALSE; }

ProxySettings& Proxy() {
  static ProxySettings settings;
  return settings;
}

}  // namespace qvhtmlview

extern "C" {

QV_EXPORT CQVW3VIEWBASE* W3VIEWCREATE() {
  try {
    auto* view = new (std::nothrow) CFRW3VIEW(nullptr);
    if (view) view->SETNOTIFY(nullptr);
    return view;
  } catch (...) {
    return nullptr;
  }
}

QV_EXPORT int16_t W3VIEWDESTROY(CQVW3VIEWBASE* view) {
  try {
    if (view) view->DELETE();
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"

namespace {

#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(1, W3VIEWCREATE),
    QV_ENTRY(2, W3VIEWDESTROY),
    QV_ENTRY(3, TEXTTOHTMLCREATE),
    QV_ENTRY(4, TEXTTOHTMLDESTROY),
};
#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "QVHTMLVIEW", &qvhtmlview::ViewLibMain, &qvhtmlview::ViewWep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
