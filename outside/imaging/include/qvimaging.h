// The imaging layer: reads picture files into a bitmap record, converts the record to and from
// packed device-independent bitmaps and device-dependent bitmaps, reduces its colour depth and
// saves it. It reads BMP (1, 4, 8 and 24 bits, uncompressed; own code), GIF (first image, giflib)
// and XBM (X11 bitmaps with their width and height defines); it writes BMP at 1 bit and GIF at
// 8 bits. PCX and every other format are refused.
//
// File names are DOS names of the layer's drive tree (or host paths the layer takes unchanged).
// Calls answer QVIMG_SUCCESS (1) or one of the negative codes below.
#pragma once

#include <win/types.h>
#include <win/gdi.h>

#include <cstdint>

// Results.
#define QVIMG_SUCCESS 1
#define QVIMG_ERR_NOMEMORY (-1)
#define QVIMG_ERR_FILE (-2)        // cannot open, read or write the file
#define QVIMG_ERR_FORMAT (-3)      // not a picture of a format this layer reads, or damaged
#define QVIMG_ERR_PARAM (-4)       // bad argument (null record, unsupported depth)
#define QVIMG_ERR_NOBITMAP (-5)    // the record holds no picture

// File formats (the numbering of the callers' format codes).
#define QVIMG_FILE_GIF 2
#define QVIMG_FILE_BMP 6
#define QVIMG_FILE_XBM 29

// Colour order of 24-bit pixels.
#define QVIMG_ORDER_RGB 0
#define QVIMG_ORDER_BGR 1

// The bitmap record. Callers allocate it zero-filled; the layer owns what it points to until
// QVImgFree. Rows are stored bottom-up as in a packed DIB, each padded to 4 bytes.
typedef struct tagQVIMAGE {
  int32_t width;
  int32_t height;
  int16_t bitsPerPixel;   // 1, 4, 8 or 24; 0 before initialisation
  int16_t order;          // QVIMG_ORDER_* of 24-bit pixels
  int32_t bytesPerLine;
  int32_t colours;        // entries used in palette (2 ^ bits for 1 to 8 bits, 0 for 24)
  RGBQUAD palette[256];
  uint8_t* bits;          // height * bytesPerLine bytes, owned
  uint32_t reserved;
} QVIMAGE, *LPQVIMAGE;

// What QVImgFileInfo reports of a file.
typedef struct tagQVIMAGEINFO {
  int32_t format;         // QVIMG_FILE_*
  int32_t width;
  int32_t height;
  int16_t bitsPerPixel;   // 1, 4, 8 or 24
  int16_t order;          // QVIMG_ORDER_*
  int32_t sizeDisk;       // bytes of the file
} QVIMAGEINFO, *LPQVIMAGEINFO;

// Size of the rows of a picture of that width and depth (padded to 4 bytes).
int32_t QVImgBytesPerLine(int32_t width, int bitsPerPixel);

// Reads the format, size and depth of a picture file without loading it.
int QVImgFileInfo(LPCSTR path, QVIMAGEINFO* info);
// Loads a picture file into the record (freeing what it held) at its own depth; bitsPerPixel
// must be the file's depth (or 0 for it) and order the colour order wanted for 24 bits.
int QVImgLoad(LPCSTR path, QVIMAGE* image, int bitsPerPixel, int order);
// Sets the record up for a picture of that size and depth (0 by 0 allowed: no pixels yet),
// black-and-white palette for 1 bit, grey scale otherwise.
int QVImgInit(QVIMAGE* image, int32_t width, int32_t height, int bitsPerPixel);
// Fills the record from DIB rows and their header with colour table (1, 4, 8, 24 bits, BI_RGB).
int QVImgFromDIB(const void* bits, const BITMAPINFO* header, QVIMAGE* image);
// A packed DIB (BITMAPINFOHEADER, colour table, rows) in a moveable global block; 0 on failure.
HGLOBAL QVImgToDIB(const QVIMAGE* image);
// A device-dependent bitmap compatible with dc; 0 on failure.
HBITMAP QVImgToDDB(HDC dc, const QVIMAGE* image);
// Releases the pixels of the record and clears it (the record itself is the caller's).
int QVImgFree(QVIMAGE* image);
// Reduces (or widens) source to bitsPerPixel (1, 4, 8 or 24) into destination, which may be
// the same record. Option bit 0x2 maps to a fixed palette (black and white, the 16 standard
// colours, a 6x6x6 colour cube); other option bits and palette arguments are accepted as given.
int QVImgColorRes(QVIMAGE* source, QVIMAGE* destination, int bitsPerPixel, uint32_t options,
                  const RGBQUAD* palette, int paletteEntries);
// Saves the record as QVIMG_FILE_BMP (bitsPerPixel 1) or QVIMG_FILE_GIF (bitsPerPixel 8),
// reducing the colours first when the record holds more; the file is replaced.
int QVImgSave(LPCSTR path, QVIMAGE* image, int format, int bitsPerPixel, int quality);
