// Colour tables, the image surface and its row converters, packed DIBs and the halftone palette.
#include <htmlview/images/surface.h>
#include <win/paint.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
ImageColourTables g_tables{};

struct Rgb {
  int r, g, b;
};

// The colour of pixel x of a decoder row: index rows through the palette (a grey ramp without
// one; an index beyond the palette takes its last entry), mono rows black for a set bit.
inline Rgb SourcePixel(int bitsPerPixel, const uint8_t* palette, const uint8_t* src, int x, int* index) {
  *index = -1;
  if (bitsPerPixel == 24) return Rgb{src[3 * x + 2], src[3 * x + 1], src[3 * x]};
  if (bitsPerPixel == 8) {
    int i = src[x];
    *index = i;
    if (palette == nullptr) return Rgb{i, i, i};
    if (i > palette[0]) i = palette[0];
    const uint8_t* e = palette + 1 + 3 * i;
    return Rgb{e[2], e[1], e[0]};
  }
  bool black = (src[x / 8] >> (x % 8)) & 1;
  return black ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

inline int TruncDiv(int a, int b) { return a / b; }  // C++ division truncates toward zero

void PutNibble(uint8_t* row, int x, int value) {
  if (x % 2 == 0) row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | (value << 4));
  else row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (value & 15));
}

void PutPlanar(uint8_t* row, int planeBytes, int x, int value) {
  for (int k = 0; k < 4; ++k)
    if ((value >> k) & 1) row[k * planeBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}
}  // namespace

ImageColourTables& ImageTables() { return g_tables; }

int RangeLimit(int sum) {
  int k = sum + 136;
  if (k < 0) return 0;
  if (k > 511) return 255;
  return g_tables.rangeLimit[k];
}

static void FillRangeLimit() {
  for (int k = 0; k < 512; ++k) g_tables.rangeLimit[k] = static_cast<uint8_t>(k < 128 ? 0 : k < 384 ? k - 128 : 255);
}

void BuildColourTables(HDC dc) {
  FillRangeLimit();
  int depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  if (depth > 8) return;
  int wanted = depth == 4 ? 16 : GetDeviceCaps(dc, SIZEPALETTE);
  if (wanted <= 0 || wanted > 256) wanted = 256;
  UINT n = GetSystemPaletteEntries(dc, 0, static_cast<UINT>(wanted), g_tables.systemPaletteCopy);
  if (n == 0) return;
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 1;
  lp->palPalEntry[0] = g_tables.systemPaletteCopy[0];
  HPALETTE pal = CreatePalette(lp);
  if (pal == nullptr) return;
  ResizePalette(pal, n);
  SetPaletteEntries(pal, 0, n, g_tables.systemPaletteCopy);
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b)
        g_tables.colourCube[r * 256 + g * 16 + b] =
            static_cast<uint8_t>(GetNearestPaletteIndex(pal, RGB(r * 17, g * 17, b * 17)));
  const int greys[5] = {0x00, 0x40, 0x80, 0xC0, 0xFF};
  for (int i = 0; i < 5; ++i)
    g_tables.greyIndex[i] = static_cast<uint8_t>(GetNearestPaletteIndex(pal, RGB(greys[i], greys[i], greys[i])));
  DeleteObject(pal);
  g_tables.built = true;
}

void CImageSurface::ConvertRow(const SurfaceRowFormat& f, int width, int bitsPerPixel, const uint8_t* palette,
                               int16_t transparent, const uint8_t* src, int srcStride, int16_t* errors[3],
                               uint8_t* rowBits, uint8_t* maskRowBits) {
  const ImageColourTables& t = g_tables;
  int count = bitsPerPixel == 1 ? srcStride * 8 : width;
  if (count > width) count = width;
  bool mask = maskRowBits != nullptr;
  switch (f.deviceBits) {
    case 32:
    case 24: {
      int step = f.deviceBits / 8;
      for (int x = 0; x < count; ++x) {
        int index;
        Rgb c = SourcePixel(bitsPerPixel, palette, src, x, &index);
        uint8_t* o = rowBits + step * x;
        bool clear = bitsPerPixel == 1 && c.r == 255;
        bool hidden = mask && index >= 0 && index == transparent;
        if (hidden) {
          std::memset(o, 0, static_cast<size_t>(step));
          std::memset(maskRowBits + step * x, 255, static_cast<size_t>(step));
          continue;
        }
        o[0] = static_cast<uint8_t>(c.b);
        o[1] = static_cast<uint8_t>(c.g);
        o[2] = static_cast<uint8_t>(c.r);
        if (step == 4) o[3] = clear ? 255 : 0;
        if (mask) std::memcpy(maskRowBits + step * x, o, static_cast<size_t>(step));
      }
      return;
    }
    case 16: {
      for (int x = 0; x < count; ++x) {
        int index;
        Rgb c = SourcePixel(bitsPerPixel, palette, src, x, &index);
        uint16_t v;
        if (bitsPerPixel == 1) v = c.r == 255 ? 0xFFFF : 0;
        else if (f.rgb565) v = static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
        else v = static_cast<uint16_t>((c.r & 0xF8) << 7 | (c.g >> 3) << 5 | c.b >> 3);
        uint16_t m = v;
        if (mask && index >= 0 && index == transparent) {
          v = 0;
          m = 0xFFDF;
        }
        rowBits[2 * x] = static_cast<uint8_t>(v & 255);
        rowBits[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        if (mask) {
          maskRowBits[2 * x] = static_cast<uint8_t>(m & 255);
          maskRowBits[2 * x + 1] = static_cast<uint8_t>(m >> 8);
        }
      }
      return;
    }
    default:
      break;
  }
  if (f.deviceBits == 8 || f.deviceBits == 4) {
    bool eight = f.deviceBits == 8;
    int planeBytes = ((width + 7) / 8 + 1) & ~1;
    if (!eight) {
      size_t clear = f.planar ? static_cast<size_t>(4 * planeBytes) : static_cast<size_t>((width + 1) / 2);
      std::memset(rowBits, 0, clear);
      if (mask) std::memset(maskRowBits, 0, clear);
    }
    auto put = [&](uint8_t* row, int x, int value) {
      if (eight) row[x] = static_cast<uint8_t>(value);
      else if (f.planar) PutPlanar(row, planeBytes, x, value);
      else PutNibble(row, x, value);
    };
    int blackIndex = eight ? t.greyIndex[0] : t.colourCube[0];
    int whiteIndex = eight ? t.greyIndex[4] : t.colourCube[4095];
    if (bitsPerPixel == 1) {
      for (int x = 0; x < count; ++x) {
        bool black = (src[x / 8] >> (x % 8)) & 1;
        put(rowBits, x, black ? blackIndex : whiteIndex);
        if (mask) put(maskRowBits, x, black ? blackIndex : whiteIndex);
      }
      return;
    }
    int16_t* er = errors[0];
    int16_t* eg = errors[1];
    int16_t* eb = errors[2];
    int aboveR = er[0], aboveG = eg[0], aboveB = eb[0];
    er[0] = eg[0] = eb[0] = 0;
    int carR = 0, carG = 0, carB = 0;
    for (int x = 0; x < count; ++x) {
      int index;
      Rgb c = SourcePixel(bitsPerPixel, palette, src, x, &index);
      int nextR = er[x + 1], nextG = eg[x + 1], nextB = eb[x + 1];
      if (mask && index >= 0 && index == transparent) {
        // A transparent pixel passes no error on.
        er[x + 1] = eg[x + 1] = eb[x + 1] = 0;
        carR = carG = carB = 0;
        aboveR = nextR;
        aboveG = nextG;
        aboveB = nextB;
        put(rowBits, x, t.greyIndex[0]);
        put(maskRowBits, x, t.greyIndex[4]);
        continue;
      }
      int vr = RangeLimit(c.r + carR + aboveR), vg = RangeLimit(c.g + carG + aboveG), vb = RangeLimit(c.b + carB + aboveB);
      int idx = t.colourCube[(vr >> 4) * 256 + (vg >> 4) * 16 + (vb >> 4)];
      const PALETTEENTRY& pe = t.systemPaletteCopy[idx];
      if (eight) {
        int e[3] = {vr - pe.peRed, vg - pe.peGreen, vb - pe.peBlue};
        er[x + 1] = static_cast<int16_t>(e[0] >> 3);
        eg[x + 1] = static_cast<int16_t>(e[1] >> 3);
        eb[x + 1] = static_cast<int16_t>(e[2] >> 3);
        carR = (7 * e[0]) >> 4;
        carG = (7 * e[1]) >> 4;
        carB = (7 * e[2]) >> 4;
      } else {
        int e[3] = {c.r - pe.peRed, c.g - pe.peGreen, c.b - pe.peBlue};
        er[x + 1] = static_cast<int16_t>(TruncDiv(e[0], 4));
        eg[x + 1] = static_cast<int16_t>(TruncDiv(e[1], 4));
        eb[x + 1] = static_cast<int16_t>(TruncDiv(e[2], 4));
        carR = TruncDiv(3 * e[0], 8);
        carG = TruncDiv(3 * e[1], 8);
        carB = TruncDiv(3 * e[2], 8);
      }
      er[x] = static_cast<int16_t>(er[x] + carR);
      eg[x] = static_cast<int16_t>(eg[x] + carG);
      eb[x] = static_cast<int16_t>(eb[x] + carB);
      aboveR = nextR;
      aboveG = nextG;
      aboveB = nextB;
      put(rowBits, x, idx);
      if (mask) put(maskRowBits, x, idx);
    }
    return;
  }
  // Monochrome and 2-bit screens: grey levels packed from the most significant bit, the
  // highest value white.
  int bits = f.deviceBits < 1 ? 1 : f.deviceBits;
  int levels = (1 << bits) - 1;
  std::memset(rowBits, 0, static_cast<size_t>((width * bits + 7) / 8));
  if (mask) std::memset(maskRowBits, 0, static_cast<size_t>((width * bits + 7) / 8));
  for (int x = 0; x < count; ++x) {
    int index;
    Rgb c = SourcePixel(bitsPerPixel, palette, src, x, &index);
    int lum = (c.r * 30 + c.g * 59 + c.b * 11) / 100;
    int v = (lum * levels + 127) / 255;
    int m = v;
    if (mask && index >= 0 && index == transparent) {
      v = 0;
      m = levels;
    }
    int shift = 8 - bits - (x * bits) % 8;
    rowBits[x * bits / 8] |= static_cast<uint8_t>(v << shift);
    if (mask) maskRowBits[x * bits / 8] |= static_cast<uint8_t>(m << shift);
  }
}

BOOL CImageSurface::ProbeRgb565(HDC memoryDc, HBITMAP bitmap) {
  struct {
    BITMAPINFOHEADER header;
    uint32_t colours[3];
  } info{};
  info.header.biSize = 40;
  info.header.biWidth = 1;
  info.header.biHeight = 1;
  info.header.biPlanes = 1;
  info.header.biBitCount = 16;
  uint16_t pixel[2] = {0x3333, 0};
  SetDIBitsToDevice(memoryDc, 0, 0, 1, 1, 0, 0, 0, 1, pixel, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  uint8_t back[4] = {};
  GetBitmapBits(bitmap, 2, back);
  return (back[0] | back[1] << 8) != 0x3333;
}

CImageSurface::CImageSurface(HDC dc, const RECT& rect, int16_t transparent, COLORREF background) {
  bounds = rect;
  transparentIndex = transparent;
  planes_ = GetDeviceCaps(dc, PLANES);
  bitsPixel_ = GetDeviceCaps(dc, BITSPIXEL);
  deviceBits = static_cast<int16_t>(planes_ * bitsPixel_);
  format_.deviceBits = deviceBits;
  format_.planar = deviceBits == 4 && planes_ == 4;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  byteSize = static_cast<uint32_t>(static_cast<uint64_t>(width) * height * deviceBits / 8);
  imageBitmap = CreateBitmap(width, height, static_cast<UINT>(planes_), static_cast<UINT>(bitsPixel_), nullptr);
  if (imageBitmap == nullptr) return;
  HDC mem = CreateCompatibleDC(dc);
  if (mem == nullptr) {
    DeleteObject(imageBitmap);
    imageBitmap = nullptr;
    return;
  }
  HGDIOBJ old = SelectObject(mem, imageBitmap);
  if (deviceBits == 16) format_.rgb565 = ProbeRgb565(mem, imageBitmap) != 0;
  RECT fill{0, 0, width, height};
  HBRUSH brush = CreateSolidBrush(transparent == -1 ? background : RGB(0, 0, 0));
  if (brush) {
    FillRect(mem, &fill, brush);
    DeleteObject(brush);
  }
  if (transparent != -1) {
    maskBitmap = CreateBitmap(width, height, static_cast<UINT>(planes_), static_cast<UINT>(bitsPixel_), nullptr);
    if (maskBitmap) {
      byteSize *= 2;
      SelectObject(mem, maskBitmap);
      HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
      if (white) {
        FillRect(mem, &fill, white);
        DeleteObject(white);
      }
    }
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  if (transparent != -1 && maskBitmap == nullptr) {
    DeleteObject(imageBitmap);
    imageBitmap = nullptr;
    return;
  }
  rowBitmap = CreateBitmap(width, 1, static_cast<UINT>(planes_), static_cast<UINT>(bitsPixel_), nullptr);
  BITMAP bm{};
  if (rowBitmap) GetObject(rowBitmap, sizeof bm, &bm);
  // A planar row is all four planes' rows (bmWidthBytes is one plane's).
  rowBytes_ = bm.bmWidthBytes * (bm.bmPlanes > 0 ? bm.bmPlanes : 1);
}

CImageSurface::~CImageSurface() {
  FreeRows();
  if (rowBitmap) DeleteObject(rowBitmap);
  if (maskBitmap) DeleteObject(maskBitmap);
  if (imageBitmap) DeleteObject(imageBitmap);
}

void CImageSurface::FreeRows() {
  std::free(rowBits);
  std::free(maskRowBits);
  std::free(errorRed);
  std::free(errorGreen);
  std::free(errorBlue);
  rowBits = maskRowBits = nullptr;
  errorRed = errorGreen = errorBlue = nullptr;
}

bool CImageSurface::Attach(CImageDecoder* d) {
  FreeRows();
  decoder = nullptr;
  if (d == nullptr || imageBitmap == nullptr || rowBitmap == nullptr) return false;
  int width = bounds.right - bounds.left;
  size_t size = static_cast<size_t>((width + 8) / 8) * static_cast<size_t>(deviceBits < 4 ? 4 : deviceBits) + 4;
  if (size < static_cast<size_t>(rowBytes_)) size = static_cast<size_t>(rowBytes_);
  rowBits = static_cast<uint8_t*>(std::calloc(size, 1));
  if (transparentIndex != -1) maskRowBits = static_cast<uint8_t*>(std::calloc(size, 1));
  if (deviceBits <= 8) {
    errorRed = static_cast<int16_t*>(std::calloc(static_cast<size_t>(width) + 4, sizeof(int16_t)));
    errorGreen = static_cast<int16_t*>(std::calloc(static_cast<size_t>(width) + 4, sizeof(int16_t)));
    errorBlue = static_cast<int16_t*>(std::calloc(static_cast<size_t>(width) + 4, sizeof(int16_t)));
  }
  if (!rowBits || (transparentIndex != -1 && !maskRowBits) || (deviceBits <= 8 && (!errorRed || !errorGreen || !errorBlue))) {
    FreeRows();
    return false;
  }
  decoder = d;
  return true;
}

void CImageSurface::WriteRows(HDC dc) {
  if (decoder == nullptr || rowBits == nullptr) return;
  int width = bounds.right - bounds.left;
  HDC imageDc = CreateCompatibleDC(dc);
  HDC rowDc = CreateCompatibleDC(dc);
  if (imageDc == nullptr || rowDc == nullptr) {
    if (imageDc) DeleteDC(imageDc);
    if (rowDc) DeleteDC(rowDc);
    return;
  }
  HGDIOBJ oldImage = SelectObject(imageDc, imageBitmap);
  HGDIOBJ oldRow = SelectObject(rowDc, rowBitmap);
  const uint8_t* srcRow = decoder->rowBuffer;
  int srcStride = decoder->rowStride;
  int destRow = decoder->bandTop;
  int16_t* errors[3] = {errorRed, errorGreen, errorBlue};
  for (int r = 0; r < decoder->bandRows && srcRow; ++r) {
    for (int rep = 0; rep < decoder->rowRepeat; ++rep) {
      if (destRow >= 0 && destRow < bounds.bottom - bounds.top) {
        ConvertRow(format_, width, decoder->bitsPerPixel, decoder->palette, transparentIndex, srcRow, srcStride, errors,
                   rowBits, maskRowBits);
        SetBitmapBits(rowBitmap, static_cast<DWORD>(rowBytes_), rowBits);
        BitBlt(imageDc, 0, destRow, width, 1, rowDc, 0, 0, SRCCOPY);
        if (maskRowBits && maskBitmap) {
          SelectObject(imageDc, maskBitmap);
          SetBitmapBits(rowBitmap, static_cast<DWORD>(rowBytes_), maskRowBits);
          BitBlt(imageDc, 0, destRow, width, 1, rowDc, 0, 0, SRCCOPY);
          SelectObject(imageDc, imageBitmap);
        }
      }
      ++destRow;
    }
    srcRow += srcStride;
  }
  SelectObject(rowDc, oldRow);
  SelectObject(imageDc, oldImage);
  DeleteDC(rowDc);
  DeleteDC(imageDc);
}

CImageDecoder* CImageSurface::Detach() {
  if (rowBitmap) DeleteObject(rowBitmap);
  rowBitmap = nullptr;
  FreeRows();
  CImageDecoder* d = decoder;
  decoder = nullptr;
  return d;
}

void CImageSurface::Draw(HDC target, HPALETTE palette, const RECT& dest) {
  if (imageBitmap == nullptr) return;
  HDC mem = CreateCompatibleDC(target);
  if (mem == nullptr) return;
  HPALETTE oldPalette = nullptr;
  if (palette) {
    oldPalette = SelectPalette(mem, palette, FALSE);
    RealizePalette(mem);
  }
  HGDIOBJ old = SelectObject(mem, imageBitmap);
  int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  if (maskBitmap == nullptr) {
    StretchBlt(target, dest.left, dest.top, dw, dh, mem, 0, 0, w, h, SRCCOPY);
  } else {
    StretchBlt(target, dest.left, dest.top, dw, dh, mem, 0, 0, w, h, SRCPAINT);
    SelectObject(mem, maskBitmap);
    StretchBlt(target, dest.left, dest.top, dw, dh, mem, 0, 0, w, h, SRCAND);
  }
  SelectObject(mem, old);
  if (oldPalette) SelectPalette(mem, oldPalette, FALSE);
  DeleteDC(mem);
}

void InitDibHeader(BITMAPINFOHEADER* h, int width, int height, int bitCount) {
  std::memset(h, 0, sizeof *h);
  h->biSize = 40;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bitCount < 2 ? 1 : bitCount < 5 ? 4 : bitCount < 9 ? 8 : 24);
  h->biSizeImage = static_cast<DWORD>(((static_cast<int64_t>(width) * h->biBitCount + 31) / 32) * 4 * height);
}

int DibColourCount(const void* header) {
  if (header == nullptr) return 0;
  DWORD size;
  std::memcpy(&size, header, 4);
  int bits;
  if (size == 12) {
    bits = static_cast<const BITMAPCOREHEADER*>(header)->bcBitCount;
  } else {
    const auto* h = static_cast<const BITMAPINFOHEADER*>(header);
    if (h->biClrUsed != 0) return static_cast<int>(h->biClrUsed);
    bits = h->biBitCount;
  }
  return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

int DibColourTableSize(const void* header) {
  if (header == nullptr) return 0;
  DWORD size;
  std::memcpy(&size, header, 4);
  return DibColourCount(header) * (size == 12 ? 3 : 4);
}

const uint8_t* DibBits(const void* header) {
  DWORD size;
  std::memcpy(&size, header, 4);
  return static_cast<const uint8_t*>(header) + size + DibColourTableSize(header);
}

HGLOBAL BitmapToPackedDib(HBITMAP bitmap, HPALETTE palette) {
  BITMAP bm{};
  if (bitmap == nullptr || GetObject(bitmap, sizeof bm, &bm) == 0) return nullptr;
  BITMAPINFOHEADER header;
  InitDibHeader(&header, bm.bmWidth, bm.bmHeight, bm.bmPlanes * bm.bmBitsPixel);
  DWORD total = header.biSizeImage + static_cast<DWORD>(DibColourTableSize(&header)) + 40;
  HGLOBAL block = GlobalAlloc(GHND, total);
  if (block == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  if (p == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, &header, 40);
  HDC screen = GetDC(nullptr);
  HPALETTE old = nullptr;
  if (palette && screen) {
    old = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
  }
  int lines = screen ? GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), const_cast<uint8_t*>(DibBits(p)),
                                 reinterpret_cast<BITMAPINFO*>(p), DIB_RGB_COLORS)
                     : 0;
  if (old) SelectPalette(screen, old, FALSE);
  if (screen) ReleaseDC(nullptr, screen);
  GlobalUnlock(block);
  if (lines == 0) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

// The hue-lightness-saturation to RGB rule: each component from the hue at one third apart.
static double HueValue(double n1, double n2, double hue) {
  if (hue > 1) hue -= 1;
  if (hue < 0) hue += 1;
  if (hue < 1.0 / 6) return n1 + (n2 - n1) * hue * 6;
  if (hue < 0.5) return n2;
  if (hue < 2.0 / 3) return n1 + (n2 - n1) * (2.0 / 3 - hue) * 6;
  return n1;
}

HPALETTE BuildHalftonePalette() {
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY), 0);
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 255;
  PALETTEENTRY* e = lp->palPalEntry;
  int n = 0;
  for (int i = 1; i <= 14; ++i, ++n) e[n] = PALETTEENTRY{static_cast<BYTE>(17 * i), static_cast<BYTE>(17 * i), static_cast<BYTE>(17 * i), 4};
  for (int k = 1; k <= 15; ++k) {
    int b = k > 8 ? 16 - k : k;
    for (int s = 3; s <= 7 && s <= b; s += 2) {
      for (int h = 0; h <= 8; ++h) {
        double l = k / 16.0, sat = s / 7.0, hue = h / 9.0;
        double r, g, bl;
        if (l == 0) {
          r = g = bl = 0;
        } else {
          double n2 = l <= 0.5 ? l * (1 + sat) : l + sat - l * sat;
          double n1 = 2 * l - n2;
          r = HueValue(n1, n2, hue + 1.0 / 3);
          g = HueValue(n1, n2, hue);
          bl = HueValue(n1, n2, hue - 1.0 / 3);
        }
        e[n++] = PALETTEENTRY{static_cast<BYTE>(255 * r), static_cast<BYTE>(255 * g), static_cast<BYTE>(255 * bl), 4};
      }
    }
  }
  for (; n < 256; ++n) e[n] = PALETTEENTRY{0, 0, 0, 4};
  return CreatePalette(lp);
}
