// The image surface: a decoded image kept as device bitmaps in the screen's own format, filled
// row by row from a decoder's bands (dithered on palette screens, with a mask for transparent
// images), painted with block transfers; the colour tables of palette screens; conversion of a
// device bitmap into a packed DIB and the DIB header helpers.
#pragma once

#include <htmlview/images/decoder.h>
#include <win/gdi.h>
#include <win/kernel.h>

#include <cstdint>

// Module-wide colour tables for 4- and 8-bit screens, built once by BuildColourTables.
struct ImageColourTables {
  PALETTEENTRY systemPaletteCopy[256];
  uint8_t colourCube[4096];  // nearest entry of RGB(r*17, g*17, b*17) at r*256 + g*16 + b
  uint8_t greyIndex[5];      // nearest entries of 0x00, 0x40, 0x80, 0xC0 and 0xFF greys
  uint8_t rangeLimit[512];   // a sum s looked up at s + 136 gives s + 8 clamped to 0..255
  bool built;
};
QV_EXPORT ImageColourTables& ImageTables();
// Fills the tables from the system palette of the device (nothing above 8 bits per pixel).
QV_EXPORT void BuildColourTables(HDC dc);
// s + 8 clamped to 0..255, through rangeLimit where it reaches.
QV_EXPORT int RangeLimit(int sum);

// The fixed palette realised for images on palette screens: 14 greys, 189 colours, black.
QV_EXPORT HPALETTE BuildHalftonePalette();

// The device format a row is converted to.
struct SurfaceRowFormat {
  int deviceBits = 24;  // BITSPIXEL x PLANES
  bool planar = false;  // 4 planes of 1 bit
  bool rgb565 = false;
};

class QV_EXPORT CImageSurface {
 public:
  CImageSurface(HDC dc, const RECT& rect, int16_t transparentIndex, COLORREF background);
  virtual ~CImageSurface();
  CImageSurface(const CImageSurface&) = delete;
  CImageSurface& operator=(const CImageSurface&) = delete;

  bool Attach(CImageDecoder* decoder);
  void WriteRows(HDC dc);
  CImageDecoder* Detach();
  void Draw(HDC target, HPALETTE palette, const RECT& dest);
  static BOOL ProbeRgb565(HDC memoryDc, HBITMAP bitmap);

  // Converts one decoder row into device row bytes (and mask row bytes when mask is given).
  // The error rows hold width + 4 entries each and are only used on palette devices.
  static void ConvertRow(const SurfaceRowFormat& format, int width, int bitsPerPixel, const uint8_t* palette,
                         int16_t transparentIndex, const uint8_t* src, int srcStride, int16_t* errors[3],
                         uint8_t* rowBits, uint8_t* maskRowBits);

  bool Valid() const { return imageBitmap != nullptr; }
  HBITMAP ImageBitmap() const { return imageBitmap; }
  HBITMAP MaskBitmap() const { return maskBitmap; }
  const SurfaceRowFormat& Format() const { return format_; }

  uint32_t byteSize = 0;
  RECT bounds{};
  int16_t transparentIndex = -1;
  int16_t deviceBits = 0;

 private:
  void FreeRows();

  uint8_t* rowBits = nullptr;
  uint8_t* maskRowBits = nullptr;
  HBITMAP imageBitmap = nullptr;
  HBITMAP maskBitmap = nullptr;
  HBITMAP rowBitmap = nullptr;
  CImageDecoder* decoder = nullptr;
  SurfaceRowFormat format_;
  int16_t* errorRed = nullptr;
  int16_t* errorGreen = nullptr;
  int16_t* errorBlue = nullptr;
  int32_t rowBytes_ = 0;  // bytes of one device row as SetBitmapBits takes it
  int planes_ = 1, bitsPixel_ = 24;
};

QV_EXPORT HGLOBAL BitmapToPackedDib(HBITMAP bitmap, HPALETTE palette);
QV_EXPORT void InitDibHeader(BITMAPINFOHEADER* header, int width, int height, int bitCount);
QV_EXPORT int DibColourCount(const void* header);
QV_EXPORT int DibColourTableSize(const void* header);
QV_EXPORT const uint8_t* DibBits(const void* header);
