// The imaging layer's bitmap record: loading BMP, GIF and XBM files, packed-DIB and device
// bitmap conversions, colour reduction and saving. Files are read whole through the layer's DOS
// file calls (so DOS names work) and parsed from memory; every size is checked against the
// bytes present before a row is copied.
#include <qvimaging.h>

#include <win/kernel.h>

#include <gif_lib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pictures larger than this are refused before their pixels are allocated.
constexpr int64_t kMaxSide = 16384;
// With sides up to 16384 this still bounds the area: 16384 by 1024 is just accepted, 16384 by 1025
// is not. Even at 24 bits the pixel bytes then fit the 32-bit sizes used in the record.
constexpr int64_t kMaxPixels = 16 * 1024 * 1024;
// Files larger than this are not read.
constexpr LONG kMaxFileBytes = 64L * 1024 * 1024;

// Takes 64-bit values so that callers can pass raw file fields, including negated heights. The
// side limits are tested before the product, so w * h can't overflow.
bool SizeAcceptable(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Finds the size by seeking to the end, then rewinds and reads everything in one call. An empty
// file succeeds with an empty vector, so it is reported later as a format error and not as a file
// error.
bool ReadWholeFile(LPCSTR path, std::vector<uint8_t>* out) {
  if (path == nullptr) return false;
  HFILE f = _lopen(path, OF_READ);
  if (f == HFILE_ERROR) return false;
  LONG size = _llseek(f, 0, 2);
  if (size < 0 || size > kMaxFileBytes || _llseek(f, 0, 0) != 0) {
    _lclose(f);
    return false;
  }
  out->resize(static_cast<size_t>(size));
  UINT got = size > 0 ? _lread(f, out->data(), static_cast<UINT>(size)) : 0;
  _lclose(f);
  // A short read counts as failure, because the parsers take the vector's size as the size of the
  // file.
  return got == static_cast<UINT>(size);
}

// Creating the file truncates an existing one, so callers finish encoding in memory before they
// come here. A short write is reported as failure.
bool WriteWholeFile(LPCSTR path, const std::vector<uint8_t>& data) {
  HFILE f = _lcreat(path, 0);
  if (f == HFILE_ERROR) return false;
  UINT put = _lwrite(f, data.data(), static_cast<UINT>(data.size()));
  _lclose(f);
  return put == static_cast<UINT>(data.size());
}

// Assembles the value byte by byte, so it depends neither on alignment nor on the host's byte
// order. Each byte is widened before its shift, which keeps a high top byte out of the sign bit of
// an int.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Appends the low byte first, the reverse of Le32: 62 becomes 3E 00 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// A picture being built: size, depth, palette and bottom-up rows.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int bits = 0;
  int colours = 0;
  RGBQUAD palette[256] = {};
  // Row 0 is the bottom line of the picture, as in the record, so Adopt can copy the whole vector
  // at once.
  std::vector<uint8_t> rows;
  int32_t stride = 0;
  // Sets the geometry and zeroes all rows, including their padding. The palette is left alone, so
  // callers fill it afterwards and entries they don't set stay black. An allocation exception
  // becomes false, which callers turn into QVIMG_ERR_NOMEMORY.
  bool Allocate(int32_t w, int32_t h, int b) {
    width = w;
    height = h;
    bits = b;
    colours = b <= 8 ? 1 << b : 0;
    stride = QVImgBytesPerLine(w, b);
    try {
      rows.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    } catch (...) {
      return false;
    }
    return true;
  }
  uint8_t* Row(int32_t y) { return rows.data() + static_cast<size_t>(stride) * static_cast<size_t>(y); }
};

// The parsers call this before they touch pixels, which lets one code path serve both loading and
// QVImgFileInfo. When loading, info is a scratch record.
void FillInfo(QVIMAGEINFO* info, int format, int64_t w, int64_t h, int bits, size_t file_size) {
  if (info == nullptr) return;
  info->format = format;
  info->width = static_cast<int32_t>(w);
  info->height = static_cast<int32_t>(h);
  info->bitsPerPixel = static_cast<int16_t>(bits);
  info->order = QVIMG_ORDER_BGR;
  info->sizeDisk = static_cast<int32_t>(file_size);
}

// ---- BMP ----

int ParseBmp(const std::vector<uint8_t>& f, Picture* pic, bool info_only, QVIMAGEINFO* info) {
  if (f.size() < 14 + 12 || f[0] != 'B' || f[1] != 'M') return QVIMG_ERR_FORMAT;
  uint32_t off_bits = Le32(&f[10]);
  uint32_t header_size = Le32(&f[14]);
  int64_t w, h;
  int bits;
  uint32_t compression = 0, clr_used = 0;
  size_t entry_bytes;
  // The 12-byte header has 16-bit sizes and 3-byte colour entries. The longer ones have 32-bit
  // sizes and 4-byte entries.
  if (header_size == 12) {
    w = Le16(&f[18]);
    h = static_cast<int16_t>(Le16(&f[20]));
    bits = Le16(&f[24]);
    entry_bytes = 3;
  } else if (header_size >= 40 && f.size() >= 14 + static_cast<size_t>(header_size) && header_size <= 1024) {
    w = static_cast<int32_t>(Le32(&f[18]));
    h = static_cast<int32_t>(Le32(&f[22]));
    bits = Le16(&f[28]);
    compression = Le32(&f[30]);
    clr_used = Le32(&f[46]);
    entry_bytes = 4;
  } else {
    return QVIMG_ERR_FORMAT;
  }
  // A negative height means that the rows are stored top line first. The negation is done in 64
  // bits, so even the lowest 32-bit value has a positive counterpart, which the size check then
  // refuses.
  bool top_down = h < 0;
  if (top_down) h = -h;
  if (!SizeAcceptable(w, h) || compression != BI_RGB) return QVIMG_ERR_FORMAT;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return QVIMG_ERR_FORMAT;
  FillInfo(info, QVIMG_FILE_BMP, w, h, bits, f.size());
  int32_t stride = QVImgBytesPerLine(static_cast<int32_t>(w), bits);
  // The sum is made in 64 bits so that a huge offset can't wrap. A 10 by 2 picture at 1 bit has
  // 4-byte rows, so with its pixels at offset 62 the file needs at least 70 bytes. The row copies
  // below rely on this check.
  if (static_cast<uint64_t>(off_bits) + static_cast<uint64_t>(stride) * static_cast<uint64_t>(h) > f.size())
    return QVIMG_ERR_FORMAT;
  if (info_only) return QVIMG_SUCCESS;
  if (!pic->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), bits)) return QVIMG_ERR_NOMEMORY;
  if (bits <= 8) {
    // A colour count of 0, or one too large for the depth, stands for the full table of 2 ^ bits
    // entries.
    size_t entries = clr_used != 0 && clr_used < static_cast<uint32_t>(1 << bits) ? clr_used : static_cast<size_t>(1) << bits;
    size_t table = 14 + header_size;
    // The table also ends where the pixels begin, so pixel bytes aren't taken for colours when the
    // table is short. Entries not reached stay black.
    for (size_t i = 0; i < entries && table + (i + 1) * entry_bytes <= off_bits && table + (i + 1) * entry_bytes <= f.size(); ++i) {
      const uint8_t* e = &f[table + i * entry_bytes];
      pic->palette[i].rgbBlue = e[0];
      pic->palette[i].rgbGreen = e[1];
      pic->palette[i].rgbRed = e[2];
    }
  }
  for (int32_t y = 0; y < pic->height; ++y) {
    // For a top-down file of 3 rows, our row 0 (the bottom) comes from source row 2.
    int32_t src_row = top_down ? pic->height - 1 - y : y;
    std::memcpy(pic->Row(y), &f[off_bits + static_cast<size_t>(stride) * static_cast<size_t>(src_row)],
                static_cast<size_t>(stride));
  }
  return QVIMG_SUCCESS;
}

// ---- GIF (giflib over the bytes in memory) ----

struct GifSource {
  const std::vector<uint8_t>* data;
  size_t pos;
};

// The read callback for giflib. Near the end it hands over just the bytes that are left, and the
// short count tells the library that the data has run out.
int GifRead(GifFileType* gif, GifByteType* buf, int want) {
  GifSource* s = static_cast<GifSource*>(gif->UserData);
  size_t left = s->data->size() - s->pos;
  size_t n = std::min(left, static_cast<size_t>(want < 0 ? 0 : want));
  std::memcpy(buf, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

// Rounds up to a depth the record supports: a map of 4 colours gives 4 bits, one of 32 gives 8.
int GifBits(int map_entries) { return map_entries <= 2 ? 1 : map_entries <= 16 ? 4 : 8; }

// Replaces one pixel and keeps its neighbours in the same byte. The leftmost pixel sits in the
// highest bits: at 1 bit x = 10 is mask 0x20 of byte 1, at 4 bits x = 5 is the low half of byte 2.
// Old bits are cleared first, because GIF and XBM loading write over pre-filled rows.
void SetIndex(Picture* pic, int32_t x, int32_t y, uint8_t index) {
  uint8_t* row = pic->Row(y);
  switch (pic->bits) {
    case 1:
      if (index & 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      break;
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index & 0x0F) << 4);
      break;
    default:
      row[x] = index;
  }
}

// Walks the GIF records until the first image, draws it onto a canvas of the logical screen's size
// and stops. Later images are not read.
int ParseGif(const std::vector<uint8_t>& f, Picture* pic, bool info_only, QVIMAGEINFO* info) {
  if (f.size() < 6 || std::memcmp(f.data(), "GIF", 3) != 0) return QVIMG_ERR_FORMAT;
  GifSource src{&f, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &err);
  if (gif == nullptr) return QVIMG_ERR_FORMAT;
  // Starts as failure, so leaving the loop early, or reaching the end of the file without an
  // image, reports a format error.
  int result = QVIMG_ERR_FORMAT;
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      // The sub-blocks of an extension have to be read through to the end before the next record
      // type can be read.
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) goto done;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    {
      // An image's own colour map takes precedence over the one shared by the whole file.
      ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
      if (map == nullptr || map->ColorCount <= 0 || map->ColorCount > 256) break;
      int64_t sw = gif->SWidth, sh = gif->SHeight;
      int64_t iw = gif->Image.Width, ih = gif->Image.Height;
      // A file without a usable screen size gets a canvas as large as its image.
      if (sw <= 0 || sh <= 0) {
        sw = iw;
        sh = ih;
      }
      if (!SizeAcceptable(sw, sh) || !SizeAcceptable(iw, ih)) break;
      int bits = GifBits(map->ColorCount);
      FillInfo(info, QVIMG_FILE_GIF, sw, sh, bits, f.size());
      if (info_only) {
        result = QVIMG_SUCCESS;
        break;
      }
      if (!pic->Allocate(static_cast<int32_t>(sw), static_cast<int32_t>(sh), bits)) {
        result = QVIMG_ERR_NOMEMORY;
        break;
      }
      for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        pic->palette[i].rgbRed = map->Colors[i].Red;
        pic->palette[i].rgbGreen = map->Colors[i].Green;
        pic->palette[i].rgbBlue = map->Colors[i].Blue;
      }
      // The canvas may be larger than the image, so it is first filled with the background colour.
      // An index outside the map falls back to 0.
      int background = gif->SBackGroundColor < map->ColorCount ? gif->SBackGroundColor : 0;
      for (int32_t y = 0; y < pic->height; ++y)
        for (int32_t x = 0; x < pic->width; ++x) SetIndex(pic, x, y, static_cast<uint8_t>(background));
      line.assign(static_cast<size_t>(iw), 0);
      // Interlaced lines arrive in four passes. For 10 lines the order is 0, 8, then 4, then 2, 6,
      // then 1, 3, 5, 7, 9.
      static const int kStart[4] = {0, 4, 2, 1};
      static const int kStep[4] = {8, 8, 4, 2};
      int passes = gif->Image.Interlace ? 4 : 1;
      bool ok = true;
      for (int pass = 0; pass < passes && ok; ++pass) {
        int start = gif->Image.Interlace ? kStart[pass] : 0;
        int step = gif->Image.Interlace ? kStep[pass] : 1;
        for (int64_t r = start; r < ih; r += step) {
          // Each line is decoded even if it falls outside the canvas, since the compressed data
          // can only be read in sequence. Clipping comes afterwards.
          if (DGifGetLine(gif, line.data(), static_cast<int>(iw)) == GIF_ERROR) {
            ok = false;
            break;
          }
          int64_t y = gif->Image.Top + r;
          if (y < 0 || y >= sh) continue;
          for (int64_t c = 0; c < iw; ++c) {
            int64_t x = gif->Image.Left + c;
            if (x < 0 || x >= sw) continue;
            uint8_t index = line[static_cast<size_t>(c)];
            // Pixel values beyond the map become 0, so no pixel points at a colour the file didn't
            // define.
            if (index >= map->ColorCount) index = 0;
            // GIF counts lines from the top and our rows from the bottom, hence sh - 1 - y.
            SetIndex(pic, static_cast<int32_t>(x), static_cast<int32_t>(sh - 1 - y), index);
          }
        }
      }
      result = ok ? QVIMG_SUCCESS : QVIMG_ERR_FORMAT;
      break;
    }
  }
// Failures and success both arrive here, so the decoder is closed once on each path after it was
// opened.
done:
  DGifCloseFile(gif, &err);
  return result;
}

// ---- XBM ----

// The number following "#define <name>_<suffix>", -1 when missing.
long XbmDefine(const std::string& text, const char* suffix, size_t limit) {
  size_t pos = 0;
  while ((pos = text.find("#define", pos)) != std::string::npos && pos < limit) {
    pos += 7;
    size_t name = text.find_first_not_of(" \t", pos);
    if (name == std::string::npos) break;
    size_t name_end = text.find_first_of(" \t\r\n", name);
    if (name_end == std::string::npos) break;
    std::string id = text.substr(name, name_end - name);
    size_t sl = std::strlen(suffix);
    // The name must end in an underscore and the suffix, with the underscore not counted as part
    // of the suffix: "cat_width" matches, plain "width" does not.
    if (id.size() > sl && id.compare(id.size() - sl, sl, suffix) == 0 && id[id.size() - sl - 1] == '_') {
      // Base 0 accepts decimal and 0x notation. Text that is no number yields 0, which the size
      // check refuses, as it does the -1 for a missing define.
      return std::strtol(text.c_str() + name_end, nullptr, 0);
    }
  }
  return -1;
}

// Treats the C source as text: sizes come from the defines before the first brace, pixels from the
// numbers after it.
int ParseXbm(const std::vector<uint8_t>& f, Picture* pic, bool info_only, QVIMAGEINFO* info) {
  std::string text(f.begin(), f.end());
  size_t brace = text.find('{');
  if (brace == std::string::npos) return QVIMG_ERR_FORMAT;
  long w = XbmDefine(text, "width", brace), h = XbmDefine(text, "height", brace);
  if (!SizeAcceptable(w, h)) return QVIMG_ERR_FORMAT;
  // Searches backwards from the brace, so it looks at the declaration and not at the data. An
  // array of short holds 16 pixels per value, otherwise each value holds 8.
  bool wide = text.rfind("short", brace) != std::string::npos;
  FillInfo(info, QVIMG_FILE_XBM, w, h, 1, f.size());
  if (info_only) return QVIMG_SUCCESS;
  if (!pic->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), 1)) return QVIMG_ERR_NOMEMORY;
  pic->palette[1].rgbRed = pic->palette[1].rgbGreen = pic->palette[1].rgbBlue = 255;
  // Every pixel starts as background (1); set bits of the file are black (0).
  std::fill(pic->rows.begin(), pic->rows.end(), 0xFF);
  int unit = wide ? 16 : 8;
  // Rows start on a new value. At width 20 a row takes 3 values of 8 bits or 2 of 16, and the
  // surplus bits of the last one are ignored.
  long units_per_row = (w + unit - 1) / unit;
  const char* p = text.c_str() + brace + 1;
  for (long y = 0; y < h; ++y) {
    for (long u = 0; u < units_per_row; ++u) {
      // Skips commas, blanks and line breaks up to the next digit. Meeting the closing brace or
      // the end of the text here means that there are fewer values than the size calls for.
      while (*p && !std::isxdigit(static_cast<unsigned char>(*p))) {
        if (*p == '}') return QVIMG_ERR_FORMAT;
        ++p;
      }
      if (*p == '\0') return QVIMG_ERR_FORMAT;
      char* end = nullptr;
      unsigned long v = std::strtoul(p, &end, 0);
      if (end == p) return QVIMG_ERR_FORMAT;
      p = end;
      for (int b = 0; b < unit; ++b) {
        long x = u * unit + b;
        if (x >= w) break;
        // The lowest bit is the leftmost pixel, the opposite of the record's own order. A first
        // value of 0x05 blackens x = 0 and x = 2.
        if (v & (1UL << b)) SetIndex(pic, static_cast<int32_t>(x), static_cast<int32_t>(h - 1 - y), 0);
      }
    }
  }
  return QVIMG_SUCCESS;
}

// Chooses the parser by content; the file's extension plays no part. XBM has no signature, so a
// "#define" within the first 512 bytes decides, and BMP and GIF are tried before it.
int ParseAny(const std::vector<uint8_t>& f, Picture* pic, bool info_only, QVIMAGEINFO* info) {
  if (f.size() >= 2 && f[0] == 'B' && f[1] == 'M') return ParseBmp(f, pic, info_only, info);
  if (f.size() >= 3 && std::memcmp(f.data(), "GIF", 3) == 0) return ParseGif(f, pic, info_only, info);
  std::string head(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(f.size(), 512)));
  if (head.find("#define") != std::string::npos) return ParseXbm(f, pic, info_only, info);
  return QVIMG_ERR_FORMAT;
}

// ---- pixels ----

uint8_t GetIndex(const QVIMAGE* im, int32_t x, int32_t y) {
  const uint8_t* row = im->bits + static_cast<size_t>(im->bytesPerLine) * static_cast<size_t>(y);
  switch (im->bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// Gives a pixel's colour at any depth, so the reduction code needs to know neither the depth nor
// the byte order of its source.
RGBQUAD GetColour(const QVIMAGE* im, int32_t x, int32_t y) {
  if (im->bitsPerPixel == 24) {
    const uint8_t* p = im->bits + static_cast<size_t>(im->bytesPerLine) * static_cast<size_t>(y) + 3 * static_cast<size_t>(x);
    RGBQUAD q{};
    if (im->order == QVIMG_ORDER_RGB) {
      q.rgbRed = p[0], q.rgbGreen = p[1], q.rgbBlue = p[2];
    } else {
      q.rgbBlue = p[0], q.rgbGreen = p[1], q.rgbRed = p[2];
    }
    return q;
  }
  return im->palette[GetIndex(im, x, y)];
}

// RGBQUAD starts with blue, so {0, 0, 128, 0} at index 1 is dark red and {0, 0, 255, 0} at index 9
// is bright red.
const RGBQUAD kStandard16[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0},
    {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},     {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

// Picks the entry with the smallest squared distance, and the lower index on a tie. In the 16
// standard colours, red 200, green 10, blue 10 is 3225 away from bright red and 5384 from dark
// red, so it maps to index 9.
int Nearest(const RGBQUAD* table, int entries, RGBQUAD c) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < entries; ++i) {
    long dr = table[i].rgbRed - c.rgbRed, dg = table[i].rgbGreen - c.rgbGreen, db = table[i].rgbBlue - c.rgbBlue;
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// Frees the pixels and zeroes the record, so a second call finds a null pointer and does nothing
// harmful. The record must have been zero-filled or set up before, or free would get a stray
// pointer.
void Release(QVIMAGE* im) {
  std::free(im->bits);
  std::memset(im, 0, sizeof *im);
}

// Moves a finished picture into a record, replacing what the record held. The new pixels are
// allocated and copied before the old ones are released, so running out of memory leaves the
// record as it was. malloc is used here because Release calls free.
int Adopt(Picture& pic, QVIMAGE* im, int order) {
  // An empty picture still gets one byte, so bits isn't null after a 0 by 0 initialisation.
  uint8_t* bits = static_cast<uint8_t*>(std::malloc(pic.rows.empty() ? 1 : pic.rows.size()));
  if (bits == nullptr) return QVIMG_ERR_NOMEMORY;
  if (!pic.rows.empty()) std::memcpy(bits, pic.rows.data(), pic.rows.size());
  Release(im);
  im->width = pic.width;
  im->height = pic.height;
  im->bitsPerPixel = static_cast<int16_t>(pic.bits);
  im->order = static_cast<int16_t>(QVIMG_ORDER_BGR);
  im->bytesPerLine = pic.stride;
  im->colours = pic.colours;
  std::memcpy(im->palette, pic.palette, sizeof im->palette);
  im->bits = bits;
  // Pictures are built in blue, green, red order. When the caller wants the other order, the outer
  // bytes of each pixel are swapped and the record is marked accordingly.
  if (pic.bits == 24 && order == QVIMG_ORDER_RGB) {
    for (int32_t y = 0; y < im->height; ++y) {
      uint8_t* row = im->bits + static_cast<size_t>(im->bytesPerLine) * static_cast<size_t>(y);
      for (int32_t x = 0; x < im->width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    im->order = QVIMG_ORDER_RGB;
  }
  return QVIMG_SUCCESS;
}

// A 0 by 0 record has a bits pointer but no pixels, so the sides are tested as well.
bool Valid(const QVIMAGE* im) { return im != nullptr && im->bits != nullptr && im->width > 0 && im->height > 0; }

}  // namespace

// Rounds the bits up to whole 32-bit units: 10 pixels at 1 bit take 4 bytes, 5 pixels at 24 bits
// need 15 and take 16. The product is formed in 64 bits because width times depth may exceed 32.
int32_t QVImgBytesPerLine(int32_t width, int bitsPerPixel) {
  int64_t bits = static_cast<int64_t>(width) * bitsPerPixel;
  return static_cast<int32_t>(((bits + 31) / 32) * 4);
}

int QVImgFileInfo(LPCSTR path, QVIMAGEINFO* info) {
  if (info == nullptr) return QVIMG_ERR_PARAM;
  // Cleared first, so after a file error the caller finds zeros instead of old values.
  std::memset(info, 0, sizeof *info);
  std::vector<uint8_t> f;
  if (!ReadWholeFile(path, &f)) return QVIMG_ERR_FILE;
  // No picture is passed, since the parsers return before using it when only information is
  // wanted.
  return ParseAny(f, nullptr, true, info);
}

// Parses into a local picture first, so a missing or damaged file leaves the caller's record
// unchanged.
int QVImgLoad(LPCSTR path, QVIMAGE* image, int bitsPerPixel, int order) {
  if (image == nullptr) return QVIMG_ERR_PARAM;
  std::vector<uint8_t> f;
  if (!ReadWholeFile(path, &f)) return QVIMG_ERR_FILE;
  Picture pic;
  QVIMAGEINFO info{};
  int r = ParseAny(f, &pic, false, &info);
  if (r != QVIMG_SUCCESS) return r;
  if (bitsPerPixel != 0 && bitsPerPixel != pic.bits) {
    // Loading at another depth goes through the colour reduction.
    QVIMAGE tmp{};
    r = Adopt(pic, &tmp, QVIMG_ORDER_BGR);
    if (r != QVIMG_SUCCESS) return r;
    // The temporary record is both source and destination, which QVImgColorRes permits. If it
    // fails, the temporary still owns its pixels and has to be released here.
    r = QVImgColorRes(&tmp, &tmp, bitsPerPixel, 0x2, nullptr, 0);
    if (r != QVIMG_SUCCESS) {
      Release(&tmp);
      return r;
    }
    // After the old pixels are freed, the struct copy hands the temporary's pixels to the caller's
    // record. The temporary must not be released after that.
    Release(image);
    *image = tmp;
    return QVIMG_SUCCESS;
  }
  return Adopt(pic, image, order);
}

int QVImgInit(QVIMAGE* image, int32_t width, int32_t height, int bitsPerPixel) {
  if (image == nullptr || width < 0 || height < 0) return QVIMG_ERR_PARAM;
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return QVIMG_ERR_PARAM;
  // 0 by 0 skips the size check, but a single zero side, such as 0 by 5, is refused.
  if ((width || height) && !SizeAcceptable(width, height)) return QVIMG_ERR_PARAM;
  Picture pic;
  if (!pic.Allocate(width, height, bitsPerPixel)) return QVIMG_ERR_NOMEMORY;
  for (int i = 0; i < pic.colours; ++i) {
    // Spreads the greys evenly from 0 to 255: black and white at 1 bit, steps of 17 at 4 bits and
    // steps of 1 at 8 bits.
    BYTE v = static_cast<BYTE>(pic.colours == 1 ? 0 : i * 255 / (pic.colours - 1));
    pic.palette[i].rgbRed = pic.palette[i].rgbGreen = pic.palette[i].rgbBlue = v;
  }
  return Adopt(pic, image, QVIMG_ORDER_BGR);
}

// The caller must supply as many rows as the header states, each padded to 4 bytes, since no
// buffer length is passed in that could be checked.
int QVImgFromDIB(const void* bits, const BITMAPINFO* header, QVIMAGE* image) {
  if (bits == nullptr || header == nullptr || image == nullptr) return QVIMG_ERR_PARAM;
  const BITMAPINFOHEADER& h = header->bmiHeader;
  int b = h.biBitCount;
  if (h.biSize < 40 || h.biCompression != BI_RGB || (b != 1 && b != 4 && b != 8 && b != 24)) return QVIMG_ERR_FORMAT;
  // Widened before the sign change, because the lowest 32-bit height has no positive 32-bit
  // counterpart.
  int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (!SizeAcceptable(h.biWidth, height)) return QVIMG_ERR_FORMAT;
  Picture pic;
  if (!pic.Allocate(h.biWidth, static_cast<int32_t>(height), b)) return QVIMG_ERR_NOMEMORY;
  if (b <= 8) {
    // The colour table follows the header at the length the header itself gives, which may be more
    // than 40 bytes.
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + h.biSize);
    uint32_t entries = h.biClrUsed != 0 && h.biClrUsed < static_cast<uint32_t>(1 << b) ? h.biClrUsed : 1u << b;
    for (uint32_t i = 0; i < entries; ++i) {
      pic.palette[i] = table[i];
      pic.palette[i].rgbReserved = 0;
    }
  }
  const uint8_t* src = static_cast<const uint8_t*>(bits);
  for (int32_t y = 0; y < pic.height; ++y) {
    // A negative height marks top-down rows, which are turned over here, as in ParseBmp.
    int32_t from = h.biHeight < 0 ? pic.height - 1 - y : y;
    std::memcpy(pic.Row(y), src + static_cast<size_t>(pic.stride) * static_cast<size_t>(from), static_cast<size_t>(pic.stride));
  }
  return Adopt(pic, image, QVIMG_ORDER_BGR);
}

// Lays out header, colour table and rows in one block without gaps. On success the block belongs
// to the caller, who has to free it.
HGLOBAL QVImgToDIB(const QVIMAGE* image) {
  if (!Valid(image)) return nullptr;
  // The table always has the full 2 ^ bits entries, so biClrUsed can stay 0. At 24 bits there is
  // no table.
  size_t table = image->bitsPerPixel <= 8 ? (static_cast<size_t>(1) << image->bitsPerPixel) * sizeof(RGBQUAD) : 0;
  size_t pixels = static_cast<size_t>(image->bytesPerLine) * static_cast<size_t>(image->height);
  HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + table + pixels));
  if (block == nullptr) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
  if (p == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = image->width;
  h.biHeight = image->height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(image->bitsPerPixel);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(pixels);
  std::memcpy(p, &h, sizeof h);
  if (table) std::memcpy(p + sizeof h, image->palette, table);
  uint8_t* rows = p + sizeof h + table;
  std::memcpy(rows, image->bits, pixels);
  // DIB pixels are in blue, green, red order. The swap is done in the block, so the source record
  // keeps its own order.
  if (image->bitsPerPixel == 24 && image->order == QVIMG_ORDER_RGB) {
    for (int32_t y = 0; y < image->height; ++y) {
      uint8_t* row = rows + static_cast<size_t>(image->bytesPerLine) * static_cast<size_t>(y);
      for (int32_t x = 0; x < image->width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
  }
  GlobalUnlock(block);
  return block;
}

// Goes through a temporary packed DIB, which already has the layout and byte order that
// CreateDIBitmap takes. The DIB is freed whether or not the bitmap could be created.
HBITMAP QVImgToDDB(HDC dc, const QVIMAGE* image) {
  HGLOBAL dib = QVImgToDIB(image);
  if (dib == nullptr) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(dib));
  HBITMAP bitmap = nullptr;
  if (p != nullptr) {
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(p);
    size_t table = image->bitsPerPixel <= 8 ? (static_cast<size_t>(1) << image->bitsPerPixel) * sizeof(RGBQUAD) : 0;
    bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, p + sizeof(BITMAPINFOHEADER) + table, info, DIB_RGB_COLORS);
    GlobalUnlock(dib);
  }
  GlobalFree(dib);
  return bitmap;
}

int QVImgFree(QVIMAGE* image) {
  if (image == nullptr) return QVIMG_ERR_PARAM;
  Release(image);
  return QVIMG_SUCCESS;
}

// Chooses a target palette, maps each pixel to it in a separate picture and then adopts the
// result. The source is read completely before the destination is released, which is why both may
// be the same record.
int QVImgColorRes(QVIMAGE* source, QVIMAGE* destination, int bitsPerPixel, uint32_t options,
                  const RGBQUAD* palette, int paletteEntries) {
  (void)options;
  if (!Valid(source) || destination == nullptr) return QVIMG_ERR_PARAM;
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return QVIMG_ERR_PARAM;
  Picture pic;
  if (!pic.Allocate(source->width, source->height, bitsPerPixel)) return QVIMG_ERR_NOMEMORY;
  // The target palette: a caller's, the source's own when it fits, or a fixed one.
  RGBQUAD table[256] = {};
  int entries = 0;
  bool keep_indexes = false;
  if (bitsPerPixel <= 8) {
    int room = 1 << bitsPerPixel;
    // A caller's palette comes first, cut to what the depth can index: at 4 bits, 16 entries at
    // most.
    if (palette != nullptr && paletteEntries > 0) {
      entries = std::min(paletteEntries, room);
      std::memcpy(table, palette, sizeof(RGBQUAD) * static_cast<size_t>(entries));
    } else if (source->bitsPerPixel <= bitsPerPixel) {
      entries = 1 << source->bitsPerPixel;
      std::memcpy(table, source->palette, sizeof(RGBQUAD) * static_cast<size_t>(entries));
      // When the source is no deeper than the target, its palette is taken over and the indexes
      // are copied as they are, so no colour changes.
      keep_indexes = true;
    } else if (bitsPerPixel == 1) {
      entries = 2;
      table[1].rgbRed = table[1].rgbGreen = table[1].rgbBlue = 255;
    } else if (bitsPerPixel == 4) {
      entries = 16;
      std::memcpy(table, kStandard16, sizeof kStandard16);
    } else {
      // Six levels per channel, 51 apart. Entry 37 is 1 * 36 + 0 * 6 + 1, so red 51, green 0, blue
      // 51. Entries 216 to 255 stay black and unused.
      entries = 216;
      for (int i = 0; i < 216; ++i) {
        table[i].rgbRed = static_cast<BYTE>((i / 36) * 51);
        table[i].rgbGreen = static_cast<BYTE>((i / 6 % 6) * 51);
        table[i].rgbBlue = static_cast<BYTE>((i % 6) * 51);
      }
    }
    std::memcpy(pic.palette, table, sizeof table);
  }
  for (int32_t y = 0; y < pic.height; ++y) {
    uint8_t* row = pic.Row(y);
    for (int32_t x = 0; x < pic.width; ++x) {
      if (bitsPerPixel == 24) {
        RGBQUAD c = GetColour(source, x, y);
        row[3 * x] = c.rgbBlue, row[3 * x + 1] = c.rgbGreen, row[3 * x + 2] = c.rgbRed;
        continue;
      }
      uint8_t index;
      if (keep_indexes) {
        index = GetIndex(source, x, y);
      } else {
        RGBQUAD c = GetColour(source, x, y);
        if (bitsPerPixel == 1 && palette == nullptr) {
          // Compares brightness with half scale, using weights that add up to 100. Pure green
          // gives 255 * 59 = 15045, above 12800, and turns white; pure red gives 7650 and turns
          // black.
          index = (c.rgbRed * 30 + c.rgbGreen * 59 + c.rgbBlue * 11) >= 128 * 100 ? 1 : 0;
        } else if (bitsPerPixel == 8 && palette == nullptr) {
          // Computes the cube entry directly instead of searching 216 colours; adding 25 rounds to
          // the nearest level. Red 200, green 100, blue 0 gives levels 4, 2 and 0, so 4 * 36 + 2 *
          // 6 + 0 = 156. The formula must stay in step with the table built above.
          index = static_cast<uint8_t>((c.rgbRed + 25) / 51 * 36 + (c.rgbGreen + 25) / 51 * 6 + (c.rgbBlue + 25) / 51);
        } else {
          index = static_cast<uint8_t>(Nearest(table, entries, c));
        }
      }
      SetIndex(&pic, x, y, index);
    }
  }
  return Adopt(pic, destination, QVIMG_ORDER_BGR);
}

namespace {

// Expects a 1-bit record, since two colours and a depth of 1 are written as constants. QVImgSave
// sees to that.
int SaveBmp(LPCSTR path, const QVIMAGE* im) {
  size_t table = 2 * sizeof(RGBQUAD);
  size_t pixels = static_cast<size_t>(im->bytesPerLine) * static_cast<size_t>(im->height);
  std::vector<uint8_t> out;
  out.reserve(14 + 40 + table + pixels);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(14 + 40 + table + pixels));
  Put32(out, 0);
  // The pixels start after 14 + 40 + 8 = 62 bytes. A 10 by 2 picture adds 8 bytes of rows, so its
  // file is 70 bytes long.
  Put32(out, static_cast<uint32_t>(14 + 40 + table));
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(im->width));
  Put32(out, static_cast<uint32_t>(im->height));
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, BI_RGB);
  Put32(out, static_cast<uint32_t>(pixels));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int i = 0; i < 2; ++i) {
    out.push_back(im->palette[i].rgbBlue);
    out.push_back(im->palette[i].rgbGreen);
    out.push_back(im->palette[i].rgbRed);
    out.push_back(0);
  }
  // The record's rows already have the file's order and padding, so they are written unchanged
  // under a positive height.
  out.insert(out.end(), im->bits, im->bits + pixels);
  return WriteWholeFile(path, out) ? QVIMG_SUCCESS : QVIMG_ERR_FILE;
}

// The write callback for giflib. It collects the output in the vector passed to EGifOpen and
// reports the full length as written.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Encodes an 8-bit record in memory. The file is created after encoding has succeeded, so a
// failure in giflib leaves an existing file alone.
int SaveGif(LPCSTR path, const QVIMAGE* im) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GifWrite, &err);
  if (gif == nullptr) return QVIMG_ERR_NOMEMORY;
  GifColorType colours[256] = {};
  for (int i = 0; i < 256; ++i) {
    colours[i].Red = im->palette[i].rgbRed;
    colours[i].Green = im->palette[i].rgbGreen;
    colours[i].Blue = im->palette[i].rgbBlue;
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, im->width, im->height, 8, 0, map) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, im->width, im->height, false, nullptr) != GIF_ERROR;
  std::vector<GifPixelType> line(static_cast<size_t>(im->width));
  // GIF stores the top line first, so the bottom-up rows are read from the last to the first. The
  // loop ends at the first line that fails.
  for (int32_t y = im->height - 1; ok && y >= 0; --y) {
    for (int32_t x = 0; x < im->width; ++x) line[static_cast<size_t>(x)] = GetIndex(im, x, y);
    ok = EGifPutLine(gif, line.data(), im->width) != GIF_ERROR;
  }
  // Closing writes the end of the GIF data into the vector, so it has to come before the file is
  // written, and its failure counts like any other.
  if (EGifCloseFile(gif, &err) == GIF_ERROR) ok = false;
  GifFreeMapObject(map);
  if (!ok) return QVIMG_ERR_FORMAT;
  return WriteWholeFile(path, out) ? QVIMG_SUCCESS : QVIMG_ERR_FILE;
}

}  // namespace

int QVImgSave(LPCSTR path, QVIMAGE* image, int format, int bitsPerPixel, int quality) {
  (void)quality;
  if (!Valid(image) || path == nullptr) return QVIMG_ERR_PARAM;
  // Each format is tied to one depth, and 0 marks a format that can't be written. The caller's
  // bitsPerPixel must agree with it.
  int want = format == QVIMG_FILE_BMP ? 1 : format == QVIMG_FILE_GIF ? 8 : 0;
  if (want == 0 || bitsPerPixel != want) return QVIMG_ERR_PARAM;
  QVIMAGE reduced{};
  const QVIMAGE* src = image;
  // The reduction goes into a separate record, so saving leaves the caller's picture unchanged.
  if (image->bitsPerPixel != want) {
    int r = QVImgColorRes(image, &reduced, want, 0x2, nullptr, 0);
    if (r != QVIMG_SUCCESS) return r;
    src = &reduced;
  }
  int r = format == QVIMG_FILE_BMP ? SaveBmp(path, src) : SaveGif(path, src);
  // The record starts out zeroed, so this also works when no reduction took place.
  Release(&reduced);
  return r;
}
