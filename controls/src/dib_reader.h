// Reading the BMP form of a device-independent bitmap from bytes: a whole BMP file (a file or
// a "DIB" resource) or the header-first form of a bitmap resource. Every size, bit count,
// compression, colour count and offset is checked against the bytes given.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct DibBlocks {
  std::unique_ptr<uint8_t[]> info;  // VCDIB_INFOSIZE bytes: the 40-byte header, the colour table
  std::unique_ptr<uint8_t[]> bits;  // storage width x height bytes, rows bottom-up
  size_t bits_size = 0;
};

// The largest pixel block taken (so a header cannot ask for an absurd allocation).
constexpr size_t kDibMaxBits = size_t(64) << 20;

// Colour count of a header (40-byte or 12-byte core header), as the class defines it.
int dib_colour_entries(const BITMAPINFOHEADER* header);
// Bytes per stored row, or -1 when it does not fit.
int64_t dib_storage_width(int64_t width, int bit_count);

// A BMP file: the 14-byte file header, a 40-byte or 12-byte (OS/2) header, the colour table
// and the pixel rows at the file header's pixel offset. A core header is turned into a
// 40-byte one and its 3-byte colour entries into 4-byte ones.
bool dib_read_file(const uint8_t* data, size_t size, DibBlocks& out);
// A bitmap resource: the 40-byte header first, the colour table, then the pixel rows.
bool dib_read_bitmap_resource(const uint8_t* data, size_t size, DibBlocks& out);
