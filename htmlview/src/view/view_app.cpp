// The library's application object, its start-up and exit, the state every view shares (the
// module instance, the halftone palette, the proxy settings) and the four entry points a host
// looks up by name.
#include "view_internal.h"
#include "w3view_impl.h"

#include <htmlview/images/surface.h>
#include <htmlview/texttohtml.h>
#include <platform/module.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qvhtmlview {
namespace {

HINSTANCE g_instance = nullptr;
HPALETTE g_palette = nullptr;
HCURSOR g_linkCursor = nullptr;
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
    if (g_linkCursor) {
      DestroyCursor(g_linkCursor);
      g_linkCursor = nullptr;
    }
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

HCURSOR LinkCursor() {
  if (!g_linkCursor) g_linkCursor = LoadCursor(g_instance, MAKEINTRESOURCE(kLinkCursorId));
  return g_linkCursor;
}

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

// The link cursor (resource 140): a pointing hand, 32 by 32 in two colours, its hot spot at the
// tip of the finger. '#' is black, '.' white, anything else transparent.
const char* const kHandPicture[] = {
    "     ##",        "    #..#",       "    #..#",       "    #..#",        "    #..#",
    "    #..###",     "    #..#..###",  "    #..#..#..##", " ## #..#..#..#.#", "#..##........#.#",
    "#...#..........#", " #.............#", "  #............#", "  #...........#",  "   #..........#",
    "   #.........#", "    #........#", "    #........#", "    ##########",
};
constexpr int kHandHotX = 5, kHandHotY = 0;

// The cursor in the layout of a cursor resource: the hot spot, then a two-colour DIB of double
// height (the XOR picture, then the AND mask), rows from the bottom up.
std::vector<uint8_t> HandCursorBytes() {
  std::vector<uint8_t> v;
  auto put16 = [&](uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  auto put32 = [&](uint32_t x) {
    put16(x & 0xFFFF);
    put16(x >> 16);
  };
  put16(kHandHotX);
  put16(kHandHotY);
  put32(40);
  put32(32);
  put32(64);
  put16(1);
  put16(1);
  for (int i = 0; i < 6; ++i) put32(0);
  put32(0x00000000);  // black
  put32(0x00FFFFFF);  // white
  const int rows = static_cast<int>(QV_ARRAY_LEN(kHandPicture));
  auto pixel = [&](int x, int y) -> char {
    if (y >= rows) return ' ';
    const char* row = kHandPicture[y];
    return x < static_cast<int>(std::strlen(row)) ? row[x] : ' ';
  };
  for (int mask = 0; mask < 2; ++mask)
    for (int y = 31; y >= 0; --y)
      for (int byte = 0; byte < 4; ++byte) {
        uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const char c = pixel(byte * 8 + bit, y);
          const bool on = mask == 0 ? c == '.' : (c != '#' && c != '.');
          if (on) bits |= static_cast<uint8_t>(0x80 >> bit);
        }
        v.push_back(bits);
      }
  return v;
}

const std::vector<uint8_t> kHandCursor = HandCursorBytes();
const platform::ResourceEntry kResources[] = {
    {RT_CURSOR, MAKEINTRESOURCE(140), kHandCursor.data(), kHandCursor.size()},
};

const platform::ModuleInfo kModule = {
    "QVHTMLVIEW", &qvhtmlview::ViewLibMain, &qvhtmlview::ViewWep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
