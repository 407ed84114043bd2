// The item bar's saved state as outside input: the fuzz input becomes the values of a memory
// store under the keys the bar reads (each record picks a key, a kind and its bytes), the bar
// loads from it, lays out, paints, walks its items, handles a few mouse messages and saves.
#include <qvcontrols/qvcontrols.h>
#include <qvtraits/traitmngr.h>

#include "../fuzz_store.h"

#include <platform/gdi_testing.h>
#include <platform/testing.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> make_keys() {
  std::vector<std::string> keys = {"H/Style", "H/NElements", "H/IFirst", "H/ILast",
                                   "H/CXClient", "H/IMaxWidth", "H/XStartOffs"};
  const char* parts[] = {"Flags", "Next", "Prev", "Type", "Data"};
  for (int k = 0; k < 22; ++k)
    for (const char* p : parts) keys.push_back("H/Element" + std::to_string(k) + "/" + p);
  return keys;
}

const char* const kTypes[] = {"Text", "ProgressBar", "LableText", "TabText", "Tab", ""};

struct Env {
  HWND owner = nullptr;
  Env() {
    platform::testing::set_screen(640, 480, 24);
    LoadLibrary("QVCONTROLS.DLL");
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "FuzzHeaderOwner";
    RegisterClass(&wc);
    owner = CreateWindow("FuzzHeaderOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 60, nullptr, nullptr,
                         nullptr, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  static const std::vector<std::string> keys = make_keys();
  TRAITMNGRMEMPROFILE store;
  fill_fuzz_store(store, data, size, keys, kTypes);
  VHEADER bar(nullptr, nullptr, 0);
  RECT rc{0, 0, 400, 20};
  bar.CREATEWND(env.owner, 1000, &rc);
  TRAITCONTEXT ctx;
  ctx.SETMNGR(&store);
  ctx.SETPATH("H");
  bar.LOAD(&ctx);
  bar.REBUILDSPLITINFO();
  bar.REDRAWHEADER();
  VHITERINFO info{};
  info.kind = 2;
  for (int ok = bar.ITERATE(&info, 1), n = 0; ok && n < 40; ok = bar.GETNEXT(&info, 1), ++n) {
  }
  for (int x = -5; x < 420; x += 37) {
    bar.TESTPOINTPOS(POINT{x, 5});
    bar.GETITEMUNDERXPOS(x, 2);
  }
  bar.ONSIZE(bar.HWND(), SIZE_RESTORED, 300, 20, 1);
  bar.SETMAXWIDTH(200, 1);
  TRAITMNGRMEMPROFILE out;
  TRAITCONTEXT octx;
  octx.SETMNGR(&out);
  octx.SETPATH("H");
  bar.SAVE(&octx);
  return 0;
}
