// Device-dependent bitmaps and device-independent bitmaps: creation, the packed bit layouts of
// each depth, DIB parsing and encoding (BITMAPINFOHEADER and BITMAPCOREHEADER; 1, 4, 8, 16,
// 24 and 32 bits), SetDIBits and GetDIBits.
#include "gdi_bitmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace platform::gdi {

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 24;  // 16M pixels (64 MB): beyond any screen or page bitmap

bool valid_depth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

std::shared_ptr<BitmapObj> make_bitmap(int width, int height, int bits, bool rgb565) {
  if (width <= 0 || height <= 0 || !valid_depth(bits)) return nullptr;
  if (int64_t(width) * height > kMaxPixels) return nullptr;
  auto b = std::make_shared<BitmapObj>();
  b->surface = std::make_shared<Surface>(width, height, bits, rgb565);
  b->surface->fill(bits == 1 ? 0 : 0);
  return b;
}

int ddb_stride(int width, int bits) { return ((width * bits + 15) / 16) * 2; }

void decode_ddb_row(const Surface& s, const uint8_t* src, uint32_t* out) {
  int w = s.width();
  switch (s.bits()) {
    case 1:
      for (int x = 0; x < w; ++x) out[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFF : 0;
      break;
    case 4:
      for (int x = 0; x < w; ++x) out[x] = kVgaColors[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
      break;
    case 8: {
      const auto& sys = system_palette();
      for (int x = 0; x < w; ++x) out[x] = sys[src[x]];
      break;
    }
    case 16:
      for (int x = 0; x < w; ++x) {
        uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
        uint32_t r, g, b;
        if (s.rgb565()) {
          r = (v >> 11) & 31; g = (v >> 5) & 63; b = v & 31;
          g = (g << 2) | (g >> 4);
        } else {
          r = (v >> 10) & 31; g = (v >> 5) & 31; b = v & 31;
          g = (g << 3) | (g >> 2);
        }
        out[x] = (((r << 3) | (r >> 2)) << 16) | (g << 8) | ((b << 3) | (b >> 2));
      }
      break;
    case 24:
      for (int x = 0; x < w; ++x) out[x] = src[3 * x] | (src[3 * x + 1] << 8) | (src[3 * x + 2] << 16);
      break;
    default:
      for (int x = 0; x < w; ++x) out[x] = src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16);
      break;
  }
}

void encode_ddb_row(const Surface& s, const uint32_t* in, uint8_t* dst) {
  int w = s.width();
  switch (s.bits()) {
    case 1:
      std::memset(dst, 0, (w + 7) / 8);
      for (int x = 0; x < w; ++x) {
        if (in[x]) dst[x >> 3] |= 0x80 >> (x & 7);
      }
      break;
    case 4:
      std::memset(dst, 0, (w + 1) / 2);
      for (int x = 0; x < w; ++x) {
        int idx = 0;
        for (int i = 0; i < 16; ++i) {
          if (kVgaColors[i] == in[x]) {
            idx = i;
            break;
          }
        }
        dst[x >> 1] |= idx << ((x & 1) ? 0 : 4);
      }
      break;
    case 8:
      for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(system_palette_index(in[x]));
      break;
    case 16:
      for (int x = 0; x < w; ++x) {
        uint32_t c = in[x], v;
        if (s.rgb565())
          v = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
        else
          v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        dst[2 * x] = v & 0xFF;
        dst[2 * x + 1] = (v >> 8) & 0xFF;
      }
      break;
    case 24:
      for (int x = 0; x < w; ++x) {
        dst[3 * x] = in[x] & 0xFF;
        dst[3 * x + 1] = (in[x] >> 8) & 0xFF;
        dst[3 * x + 2] = (in[x] >> 16) & 0xFF;
      }
      break;
    default:
      for (int x = 0; x < w; ++x) {
        dst[4 * x] = in[x] & 0xFF;
        dst[4 * x + 1] = (in[x] >> 8) & 0xFF;
        dst[4 * x + 2] = (in[x] >> 16) & 0xFF;
        dst[4 * x + 3] = 0;
      }
      break;
  }
}

// ---- DIBs ----
bool parse_dib(const void* info_ptr, UINT usage, const Dc* dc, DibFormat* f, size_t limit) {
  if (!info_ptr) return false;
  const uint8_t* p = static_cast<const uint8_t*>(info_ptr);
  DWORD size;
  if (limit && limit < 4) return false;  // before the size is read
  std::memcpy(&size, p, 4);
  if (size == sizeof(BITMAPCOREHEADER)) {
    if (limit && limit < 12) return false;
    BITMAPCOREHEADER h;
    std::memcpy(&h, p, sizeof h);
    f->core = true;
    f->width = h.bcWidth;
    f->height = h.bcHeight;
    f->top_down = false;
    f->bits = h.bcBitCount;
    f->compression = BI_RGB;
    if (h.bcPlanes != 1) return false;
  } else if (size >= sizeof(BITMAPINFOHEADER) && size <= 1024) {
    if (limit && limit < size) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof h);
    f->core = false;
    f->width = h.biWidth;
    f->top_down = h.biHeight < 0;
    f->height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    f->bits = h.biBitCount;
    f->compression = h.biCompression;
    f->clr_used = h.biClrUsed;
    if (h.biPlanes != 1) return false;
  } else {
    return false;
  }
  if (f->width <= 0 || f->height <= 0 || f->width > 32767 * 4 || f->height > 32767 * 4) return false;
  if (int64_t(f->width) * f->height > kMaxPixels) return false;
  if (!valid_depth(f->bits)) return false;
  f->header_size = size;
  f->stride = ((int64_t(f->width) * f->bits + 31) / 32) * 4;
  size_t off = size;
  f->colors.clear();
  f->masks[0] = f->masks[1] = f->masks[2] = 0;
  if (f->compression == BI_BITFIELDS) {
    if (f->bits != 16 && f->bits != 32) return false;
    if (limit && limit < off + 12) return false;
    std::memcpy(f->masks, p + off, 12);
    off += 12;
    if (!f->masks[0] || !f->masks[1] || !f->masks[2]) return false;
  } else if (f->compression != BI_RGB) {
    return false;  // run-length encoded bitmaps are not read
  } else if (f->bits == 16) {
    f->masks[0] = 0x7C00;
    f->masks[1] = 0x03E0;
    f->masks[2] = 0x001F;
  } else if (f->bits == 32) {
    f->masks[0] = 0xFF0000;
    f->masks[1] = 0x00FF00;
    f->masks[2] = 0x0000FF;
  }
  size_t n = 0;
  if (f->bits <= 8) {
    n = f->clr_used ? f->clr_used : (1u << f->bits);
    if (n > (1u << f->bits)) n = 1u << f->bits;
  } else if (!f->core && f->clr_used && f->clr_used <= 256 && f->compression != BI_BITFIELDS) {
    // Optional tables of high-colour DIBs are skipped over.
    off += f->clr_used * 4;
  }
  size_t entry = usage == DIB_PAL_COLORS ? 2 : (f->core ? 3 : 4);
  if (limit && limit < off + n * entry) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = p + off + i * entry;
    if (usage == DIB_PAL_COLORS) {
      WORD idx = e[0] | (e[1] << 8);
      uint32_t rgb = 0;
      if (dc && dc->st.palette && !dc->st.palette->entries.empty()) {
        const auto& ents = dc->st.palette->entries;
        const PALETTEENTRY& pe = ents[idx < ents.size() ? idx : 0];
        rgb = (uint32_t(pe.peRed) << 16) | (uint32_t(pe.peGreen) << 8) | pe.peBlue;
      }
      f->colors.push_back(rgb);
    } else {
      f->colors.push_back((uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
    }
  }
  if (f->bits <= 8) {
    // Indices past a short table read as black rather than past the end.
    while (f->colors.size() < (1u << f->bits)) f->colors.push_back(0);
  }
  off += n * entry;
  f->table_end = off;
  return true;
}

namespace {

int mask_shift(DWORD m) {
  int s = 0;
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
int mask_bits(DWORD m) {
  m >>= mask_shift(m);
  int n = 0;
  while (m & 1) {
    m >>= 1;
    ++n;
  }
  return n;
}
uint32_t expand(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return v >> (bits - 8);
  uint32_t out = 0;
  int have = 0;
  while (have < 8) {
    out = (out << bits) | v;
    have += bits;
  }
  return out >> (have - 8);
}

}  // namespace

void decode_dib_row(const DibFormat& f, const uint8_t* src, uint32_t* out) {
  int w = static_cast<int>(f.width);
  switch (f.bits) {
    case 1:
      for (int x = 0; x < w; ++x) out[x] = f.colors[(src[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int x = 0; x < w; ++x) out[x] = f.colors[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
      break;
    case 8:
      for (int x = 0; x < w; ++x) out[x] = f.colors[src[x]];
      break;
    case 24:
      for (int x = 0; x < w; ++x) out[x] = src[3 * x] | (src[3 * x + 1] << 8) | (src[3 * x + 2] << 16);
      break;
    default: {
      int bytes = f.bits / 8;
      int rs = mask_shift(f.masks[0]), gs = mask_shift(f.masks[1]), bs = mask_shift(f.masks[2]);
      int rb = mask_bits(f.masks[0]), gb = mask_bits(f.masks[1]), bb = mask_bits(f.masks[2]);
      for (int x = 0; x < w; ++x) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(src[bytes * x + i]) << (8 * i);
        uint32_t r = expand((v & f.masks[0]) >> rs, rb);
        uint32_t g = expand((v & f.masks[1]) >> gs, gb);
        uint32_t b = expand((v & f.masks[2]) >> bs, bb);
        out[x] = (r << 16) | (g << 8) | b;
      }
      break;
    }
  }
}

void encode_dib_row(const DibFormat& f, const uint32_t* in, uint8_t* dst, ColorIndexer& idx) {
  int w = static_cast<int>(f.width);
  switch (f.bits) {
    case 1:
      std::memset(dst, 0, (w + 7) / 8);
      for (int x = 0; x < w; ++x) {
        if (idx.index(in[x])) dst[x >> 3] |= 0x80 >> (x & 7);
      }
      break;
    case 4:
      std::memset(dst, 0, (w + 1) / 2);
      for (int x = 0; x < w; ++x) dst[x >> 1] |= idx.index(in[x]) << ((x & 1) ? 0 : 4);
      break;
    case 8:
      for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(idx.index(in[x]));
      break;
    case 24:
      for (int x = 0; x < w; ++x) {
        dst[3 * x] = in[x] & 0xFF;
        dst[3 * x + 1] = (in[x] >> 8) & 0xFF;
        dst[3 * x + 2] = (in[x] >> 16) & 0xFF;
      }
      break;
    case 16:
      for (int x = 0; x < w; ++x) {
        uint32_t c = in[x];
        uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        dst[2 * x] = v & 0xFF;
        dst[2 * x + 1] = v >> 8;
      }
      break;
    default:
      for (int x = 0; x < w; ++x) {
        dst[4 * x] = in[x] & 0xFF;
        dst[4 * x + 1] = (in[x] >> 8) & 0xFF;
        dst[4 * x + 2] = (in[x] >> 16) & 0xFF;
        dst[4 * x + 3] = 0;
      }
      break;
  }
}

int ColorIndexer::index(uint32_t rgb) {
  auto it = cache.find(rgb);
  if (it != cache.end()) return it->second;
  int best = 0, best_d = INT32_MAX;
  for (size_t i = 0; i < table.size(); ++i) {
    int dr = int((table[i] >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
    int dg = int((table[i] >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
    int db = int(table[i] & 0xFF) - int(rgb & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  cache.emplace(rgb, best);
  return best;
}

SurfaceRef decode_dib(const DibFormat& f, const void* bits, int first_line, int lines) {
  auto s = std::make_shared<Surface>(static_cast<int>(f.width), static_cast<int>(f.height), 32);
  const uint8_t* b = static_cast<const uint8_t*>(bits);
  for (int i = 0; i < lines; ++i) {
    int scan = first_line + i;
    if (scan < 0 || scan >= f.height) continue;
    int y = f.top_down ? scan : static_cast<int>(f.height) - 1 - scan;
    decode_dib_row(f, b + static_cast<size_t>(i) * f.stride, s->row(y));
  }
  return s;
}

// The colour table GetDIBits reports for a bitmap at a depth of 8 bits or less: the DC's own
// palette when one is selected, otherwise the bitmap's own colours when they fit, otherwise
// the system colours of that depth.
std::vector<uint32_t> table_for(const Surface& s, int bits, const Dc* dc) {
  size_t n = size_t(1) << bits;
  if (bits == 8 && dc && dc->st.palette && !dc->st.palette->stock) {
    std::vector<uint32_t> t;
    for (auto& e : dc->st.palette->entries) {
      if (t.size() == 256) break;
      t.push_back((uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue);
    }
    return t;
  }
  std::set<uint32_t> seen;
  for (uint32_t px : s.pixels()) {
    seen.insert(px);
    if (seen.size() > n) break;
  }
  if (seen.size() <= n) {
    std::vector<uint32_t> t(seen.begin(), seen.end());
    if (bits == 1 && t.size() == 1) {
      // Keep black and white in their usual places for a one-colour picture.
      t = {0x000000, 0xFFFFFF};
      if (seen.count(0) == 0 && seen.count(0xFFFFFF) == 0) t = {*seen.begin(), 0xFFFFFF};
    }
    while (t.size() < n) t.push_back(0);
    return t;
  }
  if (bits == 1) return {0x000000, 0xFFFFFF};
  if (bits == 4) return std::vector<uint32_t>(kVgaColors, kVgaColors + 16);
  return system_palette();
}

}  // namespace platform::gdi

namespace platform {

SurfaceRef bitmap_surface(HBITMAP h) {
  auto b = gdi::find<gdi::BitmapObj>(h, gdi::ObjType::kBitmap);
  return b ? b->surface : nullptr;
}

HBITMAP bitmap_from_packed_dib(const void* packed, size_t size) {
  gdi::DibFormat f;
  if (!gdi::parse_dib(packed, DIB_RGB_COLORS, nullptr, &f, size)) return nullptr;
  if (size && size < f.table_end + size_t(f.stride) * f.height) return nullptr;
  const uint8_t* bits = static_cast<const uint8_t*>(packed) + f.table_end;
  auto surf = gdi::decode_dib(f, bits, 0, static_cast<int>(f.height));
  // One-bit pictures stay monochrome so they work as masks; the rest take the screen's depth.
  bool mono = f.bits == 1 && f.colors[0] == 0 && f.colors[1] == 0xFFFFFF;
  auto bmp = mono ? gdi::make_bitmap(surf->width(), surf->height(), 1, false)
                  : gdi::make_bitmap(surf->width(), surf->height(), gdi::screen_bits(), gdi::screen_rgb565());
  if (!bmp) return nullptr;
  for (int y = 0; y < surf->height(); ++y) {
    for (int x = 0; x < surf->width(); ++x) bmp->surface->set_pixel(x, y, surf->pixel(x, y));
  }
  return static_cast<HBITMAP>(gdi::add_object(bmp));
}

}  // namespace platform

using namespace platform::gdi;
using platform::Surface;

#define GET_DC(name, h, fail)  \
  auto name##_ref = find_dc(h); \
  if (!name##_ref) return fail; \
  Dc& name = *name##_ref

// Bytes of one row as GetBitmapBits and SetBitmapBits take it: a planar bitmap's row is its
// four planes' rows one after the other, each word-aligned.
static int bitmap_row_bytes(const BitmapObj& b) {
  return b.planar ? 4 * ddb_stride(b.surface->width(), 1) : ddb_stride(b.surface->width(), b.surface->bits());
}

// A row of 4-bit pixels (two to a byte, the first in the high nibble) to plane order: plane k
// holds bit k of every pixel, most significant bit first; and back.
static void packed_to_planes(int width, const uint8_t* packed, uint8_t* planes) {
  const int plane = ddb_stride(width, 1);
  std::memset(planes, 0, static_cast<size_t>(4 * plane));
  for (int x = 0; x < width; ++x) {
    int v = (packed[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    for (int k = 0; k < 4; ++k)
      if ((v >> k) & 1) planes[k * plane + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}
static void planes_to_packed(int width, const uint8_t* planes, uint8_t* packed) {
  const int plane = ddb_stride(width, 1);
  std::memset(packed, 0, static_cast<size_t>((width + 1) / 2));
  for (int x = 0; x < width; ++x) {
    int v = 0;
    for (int k = 0; k < 4; ++k)
      if ((planes[k * plane + (x >> 3)] >> (7 - (x & 7))) & 1) v |= 1 << k;
    packed[x >> 1] |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
  }
}

static HBITMAP mono_1x1() {
  auto b = make_bitmap(1, 1, 1, false);
  return static_cast<HBITMAP>(add_object(b));
}

QV_CAPI HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width < 0 || height < 0 || planes == 0 || planes > 32 || bits_per_pixel > 32) return nullptr;
  int depth = static_cast<int>(planes * bits_per_pixel);
  if (width == 0 || height == 0) return mono_1x1();
  // A 16-bit device bitmap has the display's own 16-bit layout.
  auto b = make_bitmap(width, height, depth, depth == 16 && screen_rgb565());
  if (!b) return nullptr;
  b->planar = planes == 4 && bits_per_pixel == 1;
  HBITMAP h = static_cast<HBITMAP>(add_object(b));
  if (bits) SetBitmapBits(h, static_cast<DWORD>(bitmap_row_bytes(*b)) * height, bits);
  return h;
}

QV_CAPI HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

QV_CAPI HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  if (width == 0 || height == 0) return mono_1x1();
  int bits = screen_bits();
  bool rgb565 = screen_rgb565();
  if (h) {
    GET_DC(dc, h, nullptr);
    bits = dc.bits;
    rgb565 = dc.rgb565;
    // A memory DC makes bitmaps like the one selected into it (monochrome by default).
    if (dc.kind == DcKind::kMemory && dc.surface) {
      bits = dc.surface->bits();
      rgb565 = dc.surface->rgb565();
    }
    if (dc.kind == DcKind::kPrinter) bits = 24;
  }
  auto b = make_bitmap(width, height, bits, rgb565);
  if (!b) return nullptr;
  b->surface->fill(bits == 1 ? 0 : 0);
  b->planar = bits == 4 && screen_planar();
  return static_cast<HBITMAP>(add_object(b));
}

QV_CAPI HBITMAP CreateDiscardableBitmap(HDC h, int width, int height) {
  return CreateCompatibleBitmap(h, width, height);
}

QV_CAPI LONG GetBitmapBits(HBITMAP h, LONG count, void* bits) {
  auto b = find<BitmapObj>(h, ObjType::kBitmap);
  if (!b || !bits || count <= 0) return 0;
  const Surface& s = *b->surface;
  int stride = bitmap_row_bytes(*b);
  std::vector<uint8_t> row(stride, 0), packed(b->planar ? ddb_stride(s.width(), 4) : 0, 0);
  LONG done = 0;
  uint8_t* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < s.height() && done < count; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (b->planar) {
      encode_ddb_row(s, s.row(y), packed.data());
      packed_to_planes(s.width(), packed.data(), row.data());
    } else {
      encode_ddb_row(s, s.row(y), row.data());
    }
    LONG n = std::min<LONG>(stride, count - done);
    std::memcpy(out + done, row.data(), n);
    done += n;
  }
  return done;
}

QV_CAPI LONG SetBitmapBits(HBITMAP h, DWORD count, const void* bits) {
  auto b = find<BitmapObj>(h, ObjType::kBitmap);
  if (!b || !bits) return 0;
  Surface& s = *b->surface;
  int stride = bitmap_row_bytes(*b);
  const uint8_t* in = static_cast<const uint8_t*>(bits);
  std::vector<uint32_t> px(s.width());
  std::vector<uint8_t> packed(b->planar ? ddb_stride(s.width(), 4) : 0, 0);
  LONG done = 0;
  for (int y = 0; y < s.height() && DWORD(done) + stride <= count; ++y) {
    if (b->planar) {
      planes_to_packed(s.width(), in + done, packed.data());
      decode_ddb_row(s, packed.data(), px.data());
    } else {
      decode_ddb_row(s, in + done, px.data());
    }
    for (int x = 0; x < s.width(); ++x) s.set_pixel(x, y, px[x]);
    done += stride;
  }
  return done;
}

QV_CAPI DWORD SetBitmapDimension(HBITMAP h, int x, int y) {
  auto b = find<BitmapObj>(h, ObjType::kBitmap);
  if (!b) return 0;
  DWORD old = static_cast<DWORD>(MAKELONG(b->dimension.cx, b->dimension.cy));
  b->dimension = SIZE{x, y};
  return old;
}

QV_CAPI DWORD GetBitmapDimension(HBITMAP h) {
  auto b = find<BitmapObj>(h, ObjType::kBitmap);
  if (!b) return 0;
  return static_cast<DWORD>(MAKELONG(b->dimension.cx, b->dimension.cy));
}

QV_CAPI int SetDIBits(HDC h, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  auto b = find<BitmapObj>(hbm, ObjType::kBitmap);
  if (!b || !bits || !info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return 0;
  auto dc = h ? find_dc(h) : nullptr;
  DibFormat f;
  if (!parse_dib(info, usage, dc.get(), &f, 0)) return 0;
  if (start >= f.height) return 0;
  lines = std::min<UINT>(lines, static_cast<UINT>(f.height - start));
  Surface& s = *b->surface;
  std::vector<uint32_t> px(f.width);
  const uint8_t* in = static_cast<const uint8_t*>(bits);
  for (UINT i = 0; i < lines; ++i) {
    int scan = static_cast<int>(start + i);
    int y = f.top_down ? scan : static_cast<int>(f.height) - 1 - scan;
    if (y >= s.height()) continue;
    decode_dib_row(f, in + static_cast<size_t>(i) * f.stride, px.data());
    int w = std::min<int>(s.width(), static_cast<int>(f.width));
    uint32_t* row = s.row(y);
    for (int x = 0; x < w; ++x) row[x] = s.quantise(px[x]);
  }
  return static_cast<int>(lines);
}

QV_CAPI int GetDIBits(HDC h, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto b = find<BitmapObj>(hbm, ObjType::kBitmap);
  if (!b || !info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return 0;
  auto dc = h ? find_dc(h) : nullptr;
  const Surface& s = *b->surface;
  bool core = info->bmiHeader.biSize == sizeof(BITMAPCOREHEADER);
  if (!core && info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  int want_bits;
  bool top_down = false;
  if (core) {
    auto* ch = reinterpret_cast<BITMAPCOREHEADER*>(info);
    want_bits = ch->bcBitCount;
    if (want_bits == 0) {
      ch->bcWidth = static_cast<WORD>(s.width());
      ch->bcHeight = static_cast<WORD>(s.height());
      ch->bcPlanes = 1;
      ch->bcBitCount = static_cast<WORD>(s.bits());
      return 1;
    }
  } else {
    BITMAPINFOHEADER& bh = info->bmiHeader;
    want_bits = bh.biBitCount;
    top_down = bh.biHeight < 0;
    if (want_bits == 0 || !bits) {
      if (want_bits == 0) {
        bh.biBitCount = static_cast<WORD>(s.bits());
        want_bits = s.bits();
        bh.biClrUsed = 0;
      }
      bh.biWidth = s.width();
      bh.biHeight = top_down ? -s.height() : s.height();
      bh.biPlanes = 1;
      bh.biCompression = BI_RGB;
      bh.biSizeImage = static_cast<DWORD>(((s.width() * want_bits + 31) / 32) * 4 * s.height());
      if (!bits && want_bits != s.bits()) {
        // Only the header was asked for; fall through to fill the colour table too.
      }
    }
  }
  if (want_bits != 1 && want_bits != 4 && want_bits != 8 && want_bits != 16 && want_bits != 24 && want_bits != 32)
    return 0;
  std::vector<uint32_t> table;
  if (want_bits <= 8) table = table_for(s, want_bits, dc.get());
  // The colour table goes right after the header.
  uint8_t* after = reinterpret_cast<uint8_t*>(info) + (core ? sizeof(BITMAPCOREHEADER) : info->bmiHeader.biSize);
  if (!core) {
    info->bmiHeader.biWidth = s.width();
    info->bmiHeader.biHeight = top_down ? -s.height() : s.height();
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(((s.width() * want_bits + 31) / 32) * 4 * s.height());
    if (want_bits <= 8) info->bmiHeader.biClrUsed = 0;
  } else {
    auto* ch = reinterpret_cast<BITMAPCOREHEADER*>(info);
    ch->bcWidth = static_cast<WORD>(s.width());
    ch->bcHeight = static_cast<WORD>(s.height());
    ch->bcPlanes = 1;
  }
  for (size_t i = 0; i < table.size(); ++i) {
    if (usage == DIB_PAL_COLORS) {
      after[2 * i] = i & 0xFF;
      after[2 * i + 1] = (i >> 8) & 0xFF;
    } else if (core) {
      after[3 * i] = table[i] & 0xFF;
      after[3 * i + 1] = (table[i] >> 8) & 0xFF;
      after[3 * i + 2] = (table[i] >> 16) & 0xFF;
    } else {
      after[4 * i] = table[i] & 0xFF;
      after[4 * i + 1] = (table[i] >> 8) & 0xFF;
      after[4 * i + 2] = (table[i] >> 16) & 0xFF;
      after[4 * i + 3] = 0;
    }
  }
  if (!bits) return s.height();
  DibFormat f;
  f.width = s.width();
  f.height = s.height();
  f.bits = want_bits;
  f.top_down = top_down;
  f.stride = ((int64_t(s.width()) * want_bits + 31) / 32) * 4;
  if (usage == DIB_PAL_COLORS && dc && dc->st.palette) {
    table.clear();
    for (auto& e : dc->st.palette->entries) table.push_back((uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue);
  }
  ColorIndexer idx;
  idx.table = table;
  if (start >= static_cast<UINT>(s.height())) return 0;
  lines = std::min<UINT>(lines, static_cast<UINT>(s.height()) - start);
  uint8_t* out = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < lines; ++i) {
    int scan = static_cast<int>(start + i);
    int y = top_down ? scan : s.height() - 1 - scan;
    uint8_t* row = out + static_cast<size_t>(i) * f.stride;
    std::memset(row, 0, f.stride);
    encode_dib_row(f, s.row(y), row, idx);
  }
  return static_cast<int>(lines);
}

QV_CAPI HBITMAP CreateDIBitmap(HDC h, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                               const BITMAPINFO* info, UINT usage) {
  if (!header) return nullptr;
  int width, height;
  if (header->biSize == sizeof(BITMAPCOREHEADER)) {
    auto* ch = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    width = ch->bcWidth;
    height = ch->bcHeight;
  } else if (header->biSize >= sizeof(BITMAPINFOHEADER)) {
    width = header->biWidth;
    height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  } else {
    return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;
  int depth = screen_bits();
  bool rgb565 = screen_rgb565();
  if (h) {
    GET_DC(dc, h, nullptr);
    depth = dc.kind == DcKind::kPrinter ? 24 : dc.bits;
    rgb565 = dc.rgb565;
  }
  auto b = make_bitmap(width, height, depth, rgb565);
  if (!b) return nullptr;
  HBITMAP hbm = static_cast<HBITMAP>(add_object(b));
  if ((init & CBM_INIT) && bits && info) {
    if (SetDIBits(h, hbm, 0, static_cast<UINT>(height), bits, info, usage) == 0) {
      DeleteObject(hbm);
      return nullptr;
    }
  }
  return hbm;
}
