// Column format settings lines and formats as outside input: every default format of a new row
// drawing engine loads the input as its settings line and as its format, then shows and saves
// a record's value; a record of the largest size a format can address is used.
#include <qvcontrols/qvcontrols.h>

#include <platform/gdi_testing.h>
#include <platform/testing.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Env {
  Env() {
    platform::testing::set_screen(640, 480, 24);
    LoadLibrary("QVCONTROLS.DLL");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  static RECDRAWENGINE draw(0);
  static std::vector<char> record(0x20000, 'x');
  std::string text(reinterpret_cast<const char*>(data), size);
  STRPP line(text.c_str());
  const char* const names[] = {"String", "Byte", "Word", "DWord", "Float", "Double", "WordSel", "Bitmap", "HierNode"};
  VHEADER header(nullptr, nullptr, 0);
  for (int k = 0; k < 9; ++k) {
    draw.FLUSH();
    header.ADDITEM("Text", k + 1, 40, 0);
    if (!draw.ADDITEM(header, k + 1, names[k], 0, 8, 0)) continue;
    VFORMATITEM* f = draw(0);
    f->LOADSTR(line);
    if (auto* form = dynamic_cast<VITEMFORM*>(f)) form->SETFORMAT(line);
    STRPP shown = (*f)(record.data());
    STRPP saved;
    f->SAVESTR(saved);
    char key[20];
    f->GETDATA(record.data(), key, sizeof key);
    f->COMPDATA(key, key, 20 < f->GETDATALEN() ? 20 : f->GETDATALEN());
  }
  return 0;
}
