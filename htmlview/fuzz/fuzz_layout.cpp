// Layout fuzzing: the first byte picks the language options, the rest is the page. The page is
// parsed, laid out at 1, 300 and 1024 units, measured by formatters at -1 and -2, hit tested
// and painted; the layout must complete and stay inside its fields' limits.
#include <htmlview/document.h>
#include <htmlview/layout.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  doc.SetLanguageOptions(static_cast<WORD>(data[0] & (HDL_WRAP_DOUBLE_BYTE | HDL_DOUBLE_BYTE_TEXT | HDL_FORMATTER)));
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CQVBUFFER block(text.data(), static_cast<uint32_t>(text.size()), FALSE);
  doc.ONPROCESSDATA(block);
  doc.ONENDDATA();
  HDC dc = reinterpret_cast<HDC>(static_cast<intptr_t>(5));
  for (int width : {1, 300, 1024}) {
    RECT r{0, 0, width, 200};
    doc.Layout(dc, &r, TRUE, TRUE);
    if (doc.GetFirstElement() && !(doc.GetState() & HDS_LAYOUT_COMPLETE)) abort();
    RECT band{0, 0, width, 200};
    doc.Paint(dc, &band);
    doc.HitTest(width / 2, 20);
    CHtmlDistance c, b;
    doc.FindNearestElement(20, width / 2, &c, &b);
  }
  for (int width : {-1, -2}) {
    CHtmlFormatter f(dc, &doc, nullptr, width);
    f.Format(dc);
  }
  return 0;
}
