// Bitmap layouts shared by the bitmap, blit and printing code.
#pragma once

#include "gdi_private.h"

#include <unordered_map>

namespace platform::gdi {

// A parsed DIB header and colour table.
struct DibFormat {
  bool core = false;
  int64_t width = 0;
  int64_t height = 0;  // rows, always positive
  bool top_down = false;
  int bits = 0;
  DWORD compression = BI_RGB;
  DWORD clr_used = 0;
  DWORD masks[3] = {0, 0, 0};
  size_t header_size = 0;
  size_t table_end = 0;  // bytes from the start of the info to the end of the colour table
  int64_t stride = 0;    // bytes per row, DWORD-aligned
  std::vector<uint32_t> colors;  // RGB of each index (depths of 8 bits or less)
};

// Nearest-colour lookups against a table, remembered per colour.
struct ColorIndexer {
  std::vector<uint32_t> table;
  std::unordered_map<uint32_t, int> cache;
  int index(uint32_t rgb);
};

std::shared_ptr<BitmapObj> make_bitmap(int width, int height, int bits, bool rgb565);
int ddb_stride(int width, int bits);
void decode_ddb_row(const Surface& s, const uint8_t* src, uint32_t* out);
void encode_ddb_row(const Surface& s, const uint32_t* in, uint8_t* dst);
// limit: bytes readable at info (0: unknown, trust the header).
bool parse_dib(const void* info, UINT usage, const Dc* dc, DibFormat* f, size_t limit);
void decode_dib_row(const DibFormat& f, const uint8_t* src, uint32_t* out);
void encode_dib_row(const DibFormat& f, const uint32_t* in, uint8_t* dst, ColorIndexer& idx);
// A 32-bit top-down surface of the DIB; only scan lines [first_line, first_line + lines) are
// read from bits (scan 0 is the bottom row of a bottom-up DIB).
SurfaceRef decode_dib(const DibFormat& f, const void* bits, int first_line, int lines);
std::vector<uint32_t> table_for(const Surface& s, int bits, const Dc* dc);

// Copies src_rect of src into dst_rect of the DC (both in surface coordinates; a negative
// width or height mirrors) through a ROP3, clipped to the DC. src_dc supplies the background
// colour for colour-to-monochrome conversion (nullptr: a DIB, no conversion).
void blit(Dc& dst, RECT dst_rect, const Surface* src, const Dc* src_dc, RECT src_rect, uint8_t rop,
          int valid_top = INT32_MIN, int valid_bottom = INT32_MAX);

}  // namespace platform::gdi
