// The BMP reader behind VCDIB::LOAD: one path for files and "DIB" resources, one for bitmap
// resources, and the header checks they share, so a header can neither overflow the image
// size nor point the reads outside the bytes it came with.
#include "dib_reader.h"

#include <qvcontrols/vcdib.h>

#include <cstring>
#include <new>

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int table_size(int bit_count) {
  switch (bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// The 40-byte header read field by field from little-endian bytes.
BITMAPINFOHEADER read_info_header(const uint8_t* p) {
  BITMAPINFOHEADER h{};
  h.biSize = le32(p);
  h.biWidth = static_cast<LONG>(le32(p + 4));
  h.biHeight = static_cast<LONG>(le32(p + 8));
  h.biPlanes = le16(p + 12);
  h.biBitCount = le16(p + 14);
  h.biCompression = le32(p + 16);
  h.biSizeImage = le32(p + 20);
  h.biXPelsPerMeter = static_cast<LONG>(le32(p + 24));
  h.biYPelsPerMeter = static_cast<LONG>(le32(p + 28));
  h.biClrUsed = le32(p + 32);
  h.biClrImportant = le32(p + 36);
  return h;
}

// What the class can hold: a bottom-up, uncompressed, one-plane image of 1, 4, 8 or 24 bits
// with at most 256 colours and a pixel block of bounded size.
bool acceptable(const BITMAPINFOHEADER& h, size_t* image_size, int* colours) {
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biPlanes != 1 || h.biCompression != 0) return false;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)
    return false;
  if (h.biClrUsed > 256) return false;
  int64_t stride = dib_storage_width(h.biWidth, h.biBitCount);
  if (stride <= 0) return false;
  if (static_cast<uint64_t>(h.biHeight) > kDibMaxBits / static_cast<uint64_t>(stride)) return false;
  int64_t total = stride * static_cast<int64_t>(h.biHeight);
  *image_size = static_cast<size_t>(total);
  *colours = dib_colour_entries(&h);
  return *colours <= 256;
}

bool allocate(DibBlocks& out, size_t image_size) {
  out.info.reset(new (std::nothrow) uint8_t[VCDIB_INFOSIZE]());
  out.bits.reset(new (std::nothrow) uint8_t[image_size]());
  out.bits_size = image_size;
  return out.info && out.bits;
}

}  // namespace

int64_t dib_storage_width(int64_t width, int bit_count) {
  if (width <= 0 || bit_count <= 0) return -1;
  int64_t bits = width * bit_count;
  if (bits / bit_count != width || bits > (int64_t(1) << 40)) return -1;
  return ((bits + 31) & ~int64_t(31)) / 8;
}

int dib_colour_entries(const BITMAPINFOHEADER* header) {
  if (!header) return 0;
  if (header->biSize == sizeof(BITMAPCOREHEADER)) {
    auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    return table_size(core->bcBitCount);
  }
  int cap = table_size(header->biBitCount);
  if (header->biClrUsed != 0) {
    // Counts are compared wide, so a huge biClrUsed cannot wrap into a small one.
    uint32_t used = header->biClrUsed;
    if (cap != 0 && used > static_cast<uint32_t>(cap)) return cap;
    return used > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(used);
  }
  return cap;
}

bool dib_read_file(const uint8_t* data, size_t size, DibBlocks& out) {
  if (!data || size < 14 + 4 || le16(data) != 0x4D42) return false;
  uint32_t pixel_offset = le32(data + 10);
  uint32_t header_size = le32(data + 14);
  BITMAPINFOHEADER h{};
  size_t entry = 4;
  if (header_size == 40) {
    if (size < 14 + 40) return false;
    h = read_info_header(data + 14);
  } else if (header_size == 12) {
    if (size < 14 + 12) return false;
    const uint8_t* c = data + 14;
    h.biSize = 40;
    h.biWidth = le16(c + 4);
    h.biHeight = le16(c + 6);
    h.biPlanes = le16(c + 8);
    h.biBitCount = le16(c + 10);
    entry = 3;
  } else {
    return false;
  }
  size_t image_size = 0;
  int colours = 0;
  if (!acceptable(h, &image_size, &colours)) return false;
  size_t table_at = 14 + header_size;
  size_t table_end = table_at + static_cast<size_t>(colours) * entry;
  if (table_end > size) return false;
  // The pixels lie after the headers and wholly inside the file.
  if (pixel_offset < table_at || pixel_offset > size || size - pixel_offset < image_size)
    return false;
  if (!allocate(out, image_size)) return false;
  std::memcpy(out.info.get(), &h, sizeof h);
  auto* table = reinterpret_cast<RGBQUAD*>(out.info.get() + 40);
  for (int i = 0; i < colours; ++i) {
    const uint8_t* e = data + table_at + static_cast<size_t>(i) * entry;
    table[i] = RGBQUAD{e[0], e[1], e[2], entry == 4 ? e[3] : BYTE{0}};
  }
  std::memcpy(out.bits.get(), data + pixel_offset, image_size);
  return true;
}

bool dib_read_bitmap_resource(const uint8_t* data, size_t size, DibBlocks& out) {
  if (!data || size < 40 || le32(data) != 40) return false;
  BITMAPINFOHEADER h = read_info_header(data);
  size_t image_size = 0;
  int colours = 0;
  if (!acceptable(h, &image_size, &colours)) return false;
  size_t pixels_at = 40 + static_cast<size_t>(colours) * 4;
  if (pixels_at > size || size - pixels_at < image_size) return false;
  if (!allocate(out, image_size)) return false;
  std::memcpy(out.info.get(), &h, sizeof h);
  std::memcpy(out.info.get() + 40, data + 40, static_cast<size_t>(colours) * 4);
  std::memcpy(out.bits.get(), data + pixels_at, image_size);
  return true;
}
