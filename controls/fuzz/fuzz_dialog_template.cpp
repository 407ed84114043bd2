// The 16-bit dialog template reader behind DLGCATEGORY: any bytes; every entry it returns must
// lie inside the input, with its creation data too.
#include <cstdint>
#include <cstdlib>

#include "dialog_template_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DlgTemplate t;
  if (!read_dialog_template(data, size, t)) return 0;
  if (t.controls.size() != static_cast<size_t>(t.count) || t.first_control > size) abort();
  for (const DlgTemplateControl& e : t.controls) {
    if (e.offset >= size || e.class_name.size() > 79 || e.text.size() > 255) abort();
    if (e.data && (e.data < data || e.data + e.data_size > data + size)) abort();
  }
  return 0;
}
