// The BMP reader behind VCDIB::LOAD: any bytes as a whole file (a BMP file or a "DIB"
// resource) and as a bitmap resource. A read that succeeds must describe exactly the blocks it
// handed out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dib_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int form = 0; form < 2; ++form) {
    DibBlocks blocks;
    bool ok = form == 0 ? dib_read_file(data, size, blocks) : dib_read_bitmap_resource(data, size, blocks);
    if (!ok) continue;
    BITMAPINFOHEADER h;
    std::memcpy(&h, blocks.info.get(), sizeof h);
    int64_t stride = dib_storage_width(h.biWidth, h.biBitCount);
    if (h.biSize != 40 || stride <= 0 || static_cast<uint64_t>(stride) * static_cast<uint64_t>(h.biHeight) != blocks.bits_size)
      abort();
    if (dib_colour_entries(&h) > 256) abort();
    // Touch every byte handed out, so a short block shows.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < blocks.bits_size; ++i) sum = static_cast<uint8_t>(sum + blocks.bits[i]);
    (void)sum;
  }
  return 0;
}
