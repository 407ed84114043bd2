// The graphics interface (module GDI): device contexts, drawing objects, text, bitmaps and
// device-independent bitmaps, palettes, regions, coordinate mapping and printing.
//
// Records that are stored in files (BITMAPFILEHEADER, BITMAPINFOHEADER, BITMAPCOREHEADER,
// RGBQUAD, RGBTRIPLE) keep their exact Windows layout; the others keep their fields and order
// with native int widths, as RECT and POINT do.
#pragma once

#include <win/types.h>

// ---- object and handle helpers ----
typedef struct tagRGBQUAD {
  // Blue comes first, the reverse of COLORREF, whose low byte is red. Copying the four bytes
  // straight into a COLORREF swaps red and blue.
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagRGBTRIPLE {
  // Three bytes with no padding, so a 256-entry table of these takes 768 bytes, against 1024 for
  // RGBQUAD.
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
} RGBTRIPLE, *LPRGBTRIPLE;

typedef struct tagBITMAPINFOHEADER {
  // Both DIB headers begin with their own size, so a reader fetches this DWORD first: 40 means
  // this layout, 12 means BITMAPCOREHEADER. It must be set before the header is passed on.
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  // DIB rows are padded to four bytes: ((biWidth * biBitCount + 31) / 32) * 4. Ten pixels at 24
  // bits give 271 / 32 = 8, so 32 bytes, of which 30 hold pixels.
  WORD biBitCount;  // 1, 4, 8, 16, 24 or 32
  DWORD biCompression;
  // May be 0 for BI_RGB, where the size follows from the padded row length times the magnitude of
  // biHeight. Compressed data needs the real byte count.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // 0 means the full table for 1, 4 or 8 bits: 2, 16 or 256 entries. Code that looks for the
  // pixels after a packed header must expand the 0 first.
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;  // 12
  WORD bcWidth;
  // Unsigned, unlike biHeight, so this older header cannot express top-down rows.
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
} BITMAPCOREHEADER, *LPBITMAPCOREHEADER, *PBITMAPCOREHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The single element stands for a table of variable length, so sizeof(BITMAPINFO) is too small
  // for most palettes. Sixteen colours need 40 + 16 * 4 = 104 bytes.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

typedef struct tagBITMAPCOREINFO {
  BITMAPCOREHEADER bmciHeader;
  RGBTRIPLE bmciColors[1];
} BITMAPCOREINFO, *LPBITMAPCOREINFO, *PBITMAPCOREINFO;

#pragma pack(push, 2)
// The fields add up to 2 + 4 + 2 + 2 + 4 = 14 bytes. Without the two-byte packing the compiler
// would put two padding bytes after bfType, and every later field would be read from the wrong
// file offset.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // Counted from the start of the file, not from the end of the headers. An 8-bit image with a
  // full RGBQUAD table gives 14 + 40 + 1024 = 1078.
  DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)

// These checks stop the build if a base type changes width. A LONG of 8 bytes, as long is on many
// 64-bit systems, would stretch BITMAPINFOHEADER past 40 bytes and break every stored bitmap.
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes on disk");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes on disk");
static_assert(sizeof(BITMAPCOREHEADER) == 12, "BITMAPCOREHEADER is 12 bytes on disk");

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit indices into the palette selected in the DC instead of
// RGBQUADs, so a full 8-bit table takes 512 bytes, not 1024.
#define DIB_PAL_COLORS 1

#define CBM_INIT 0x04L

typedef struct tagBITMAP {
  int bmType;
  int bmWidth;
  int bmHeight;
  // Rows here are padded to two bytes, not to four as in a DIB. A monochrome bitmap 10 pixels wide
  // has 2 bytes per row, while the same row in a DIB takes 4.
  int bmWidthBytes;  // bytes per row of GetBitmapBits data (even)
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void* bmBits;
} BITMAP, *PBITMAP, *LPBITMAP, *NPBITMAP;

typedef struct tagPALETTEENTRY {
  // Red first, the opposite order to RGBQUAD, so a DIB colour table has to be converted field by
  // field before it can fill a palette.
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  // Allocate room for palNumEntries elements. With 256 entries that is 4 + 256 * 4 = 1028 bytes.
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE, *NPLOGPALETTE;

// AnimatePalette changes only entries that carry this flag, so it must be set when the palette is
// created or its entries are set.
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // x is the width; y unused
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN, *NPLOGPEN;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // Pointer-sized because one field carries both small numbers and handles. lbStyle decides how to
  // read it, so check that first.
  intptr_t lbHatch;  // HS_* for BS_HATCHED, the HBITMAP for BS_PATTERN, a packed DIB for BS_DIBPATTERN
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH, *NPLOGBRUSH;

// The count includes the terminating NUL, which leaves 31 characters for the name.
#define LF_FACESIZE 32

typedef struct tagLOGFONT {
  // A point size becomes a character height through -(points * LOGPIXELSY / 72): 12 points at 96
  // dots per inch give -16.
  int lfHeight;  // > 0: cell height; < 0: character height (cell minus internal leading); 0: default
  int lfWidth;
  // In tenths of a degree, counterclockwise: 900 makes the text run straight up.
  int lfEscapement;
  int lfOrientation;
  int lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
} LOGFONT, *PLOGFONT, *LPLOGFONT, *NPLOGFONT;

typedef struct tagTEXTMETRIC {
  // The cell height is tmAscent + tmDescent and already contains tmInternalLeading, while
  // tmExternalLeading lies outside it. Lines are therefore spaced by tmHeight + tmExternalLeading.
  // A cell of 16 with internal leading 3 matches an lfHeight of -13.
  int tmHeight;
  int tmAscent;
  int tmDescent;
  int tmInternalLeading;
  int tmExternalLeading;
  int tmAveCharWidth;
  int tmMaxCharWidth;
  int tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int tmOverhang;
  int tmDigitizedAspectX;
  int tmDigitizedAspectY;
} TEXTMETRIC, *PTEXTMETRIC, *LPTEXTMETRIC, *NPTEXTMETRIC;

// The advance to the next character is abcA + abcB + abcC. The outer two may be negative where a
// glyph overhangs its neighbours: -1 + 9 - 2 = 6. As abcB is unsigned, the sum is too, so cast
// abcB to int before comparing with signed values.
typedef struct tagABC {
  int abcA;
  UINT abcB;
  int abcC;
} ABC, *LPABC;

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// The Windows 3.1 device mode.
typedef struct tagDEVMODE {
  char dmDeviceName[CCHDEVICENAME];
  UINT dmSpecVersion;
  UINT dmDriverVersion;
  UINT dmSize;
  // Counts private driver bytes that follow the public structure, so a full copy takes dmSize +
  // dmDriverExtra bytes, not sizeof(DEVMODE).
  UINT dmDriverExtra;
  // A member below counts only when its DM_* bit is set here. Landscape needs both dmOrientation =
  // DMORIENT_LANDSCAPE and DM_ORIENTATION.
  DWORD dmFields;
  int dmOrientation;
  int dmPaperSize;
  int dmPaperLength;  // tenths of a millimetre
  int dmPaperWidth;
  int dmScale;
  int dmCopies;
  int dmDefaultSource;
  int dmPrintQuality;  // DMRES_* or dots per inch
  int dmColor;
  int dmDuplex;
  int dmYResolution;
  int dmTTOption;
} DEVMODE, *PDEVMODE, *LPDEVMODE, *NPDEVMODE;

#define DM_SPECVERSION 0x30A
#define DM_ORIENTATION 0x0000001L
#define DM_PAPERSIZE 0x0000002L
#define DM_PAPERLENGTH 0x0000004L
#define DM_PAPERWIDTH 0x0000008L
#define DM_SCALE 0x0000010L
#define DM_COPIES 0x0000100L
#define DM_DEFAULTSOURCE 0x0000200L
#define DM_PRINTQUALITY 0x0000400L
#define DM_COLOR 0x0000800L
#define DM_DUPLEX 0x0001000L
#define DM_YRESOLUTION 0x0002000L
#define DM_TTOPTION 0x0004000L

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A4 9
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMDUP_SIMPLEX 1

// Called while a document is printing. Non-zero lets the job go on and zero cancels it; the int is
// 0 or an SP_* error code.
typedef BOOL (*ABORTPROC)(HDC, int);

typedef struct tagDOCINFO {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;  // DOS name of the PDF to write; null: the default print folder
} DOCINFO, *LPDOCINFO;

// ---- stock objects ----
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
// Selecting this brush draws shapes as outlines and leaves their inside untouched.
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16

// GetObject / GetObjectType
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
// A memory DC reports its own type, so a test for any kind of DC has to accept OBJ_DC, OBJ_METADC
// and OBJ_MEMDC.
#define OBJ_MEMDC 10

// ---- pens and brushes ----
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_INDEXED 4
#define BS_DIBPATTERN 5

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// ---- binary and ternary raster operations ----
#define R2_BLACK 1
// Each code is one more than a truth table over pen P and destination D, with bits 0 to 3 for
// (P,D) = 00, 01, 10, 11. R2_COPYPEN is 13, and 12 = 1100 in binary is set exactly where P is 1.
// R2_XORPEN is 7, and 6 = 0110 is set where the two differ.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
// Drawing the same shape twice in this mode restores the pixels, which is how a drag outline can
// be erased without a repaint.
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// The third byte is the truth table found by applying the operation to P = 0xF0, S = 0xCC and D =
// 0xAA. SRCAND is 0xCC & 0xAA = 0x88 and SRCINVERT is 0xCC ^ 0xAA = 0x66.
#define SRCCOPY 0x00CC0020L
#define SRCPAINT 0x00EE0086L
#define SRCAND 0x008800C6L
#define SRCINVERT 0x00660046L
#define SRCERASE 0x00440328L
#define NOTSRCCOPY 0x00330008L
#define NOTSRCERASE 0x001100A6L
#define MERGECOPY 0x00C000CAL
#define MERGEPAINT 0x00BB0226L
// PATCOPY, PATINVERT, DSTINVERT, BLACKNESS and WHITENESS do not depend on S and so suit PatBlt,
// which has no source. For a function byte f, ((f >> 2) ^ f) & 0x33 is 0 in that case: 0x5A
// passes, while PATPAINT's 0xFB gives 0x01.
#define PATCOPY 0x00F00021L
#define PATPAINT 0x00FB0A09L
#define PATINVERT 0x005A0049L
#define DSTINVERT 0x00550009L
#define BLACKNESS 0x00000042L
#define WHITENESS 0x00FF0062L
// The ROP3 code of a boolean function byte (P = 0xF0, S = 0xCC, D = 0xAA); the low word is
// ignored by this layer.
#define MAKEROP3(fn) ((DWORD)(fn) << 16)

// ---- background, stretching, polygons ----
#define TRANSPARENT 1
#define OPAQUE 2

// The stretch modes settle what happens to rows and columns dropped when shrinking: this one ANDs
// them in and keeps black, WHITEONBLACK ORs them and keeps white, COLORONCOLOR discards them.
// Combining bits suits monochrome images; on colours it produces unrelated ones.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR

// Fills areas crossed an odd number of times, so a five-pointed star drawn in one stroke keeps a
// hollow centre. WINDING fills that centre too.
#define ALTERNATE 1
#define WINDING 2

// ---- map modes ----
#define MM_TEXT 1
// In the modes from here to MM_TWIPS y grows upwards, so with the origin at the top of a page,
// drawing further down needs negative y. One unit here is 0.1 mm: 254 units make an inch.
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// ---- text alignment and output ----
#define TA_NOUPDATECP 0
// Text calls then ignore their x and y, start at the current position and move it past the text.
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit, as TA_BASELINE contains TA_BOTTOM. Compare the masked field: (align &
// TA_CENTER) == TA_RIGHT. Testing align & TA_RIGHT alone is also true for centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ETO_GRAYED 0x0001
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// ---- font creation ----
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define CLIP_LH_ANGLES 0x10
#define CLIP_TT_ALWAYS 0x20
#define CLIP_EMBEDDED 0x80

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

#define FF_DONTCARE 0x00
// The family sits in the high four bits and the pitch in the low two, so they are ORed into one
// byte: FIXED_PITCH | FF_MODERN is 0x31.
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

#define ANSI_CHARSET 0
// Zero is ANSI_CHARSET, so a zero-filled LOGFONT asks for ANSI and not for this value.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define OEM_CHARSET 255

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900

// tmPitchAndFamily bits
#define TMPF_FIXED_PITCH 0x01  // set for a variable-pitch font (the old name is backwards)
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

// ---- regions ----
#define ERROR 0
// An empty region is a successful result distinct from ERROR, so a non-zero return does not mean
// that there is any area.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The one mode where the order of the sources matters: src1 without the part covered by src2.
#define RGN_DIFF 4
#define RGN_COPY 5

// ---- device capabilities ----
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
// Colour depth is BITSPIXEL times PLANES; a 16-colour device may report 1 bit and 4 planes.
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
// Device x 0 is the left edge of the printable area, not of the paper. To print one inch from the
// paper edge at 300 dots per inch with an offset of 50, use x = 300 - 50 = 250.
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6

#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_GDI20_OUTPUT 0x0010
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000

#define SYSPAL_STATIC 1
#define SYSPAL_NOSTATIC 2

// ---- printing ----
#define SP_NOTREPORTED 0x4000
// Print failures are negative, so callers test for a result above 0, not merely non-zero.
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

// Escape codes this layer answers.
#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
// The input data holds the number of the escape being asked about.
#define QUERYESCSUPPORT 8

// ---- functions ----
// Device contexts
QV_CAPI HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init_data);
QV_CAPI HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init_data);
// The new DC holds a monochrome bitmap of one pixel, so a real bitmap must be selected before
// drawing shows anything useful.
QV_CAPI HDC CreateCompatibleDC(HDC dc);
QV_CAPI BOOL DeleteDC(HDC dc);
QV_CAPI int SaveDC(HDC dc);
// Restoring a level discards it and all later ones. After three saves, -1 means level 3 and -2
// means level 2; restoring 2 leaves only level 1.
QV_CAPI BOOL RestoreDC(HDC dc, int saved);  // saved < 0: relative to the latest
QV_CAPI int GetDeviceCaps(HDC dc, int index);
// Returns the object replaced, which the caller keeps and selects back before deleting its own.
// For a region the result is a complexity code, not a handle.
QV_CAPI HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
QV_CAPI HGDIOBJ GetStockObject(int index);
QV_CAPI BOOL DeleteObject(HGDIOBJ object);
QV_CAPI int GetObject(HGDIOBJ object, int size, void* buffer);
QV_CAPI DWORD GetObjectType(HGDIOBJ object);
QV_CAPI BOOL UnrealizeObject(HGDIOBJ object);
QV_CAPI HGDIOBJ GetCurrentObject(HDC dc, UINT type);
QV_CAPI BOOL IsGDIObject(HGDIOBJ object);

QV_CAPI COLORREF SetTextColor(HDC dc, COLORREF color);
QV_CAPI COLORREF GetTextColor(HDC dc);
QV_CAPI COLORREF SetBkColor(HDC dc, COLORREF color);
QV_CAPI COLORREF GetBkColor(HDC dc);
QV_CAPI int SetBkMode(HDC dc, int mode);
QV_CAPI int GetBkMode(HDC dc);
QV_CAPI UINT SetTextAlign(HDC dc, UINT align);
QV_CAPI UINT GetTextAlign(HDC dc);
QV_CAPI int SetROP2(HDC dc, int rop2);
QV_CAPI int GetROP2(HDC dc);
QV_CAPI int SetStretchBltMode(HDC dc, int mode);
QV_CAPI int GetStretchBltMode(HDC dc);
QV_CAPI int SetPolyFillMode(HDC dc, int mode);
QV_CAPI int GetPolyFillMode(HDC dc);
QV_CAPI int SetTextCharacterExtra(HDC dc, int extra);
QV_CAPI int GetTextCharacterExtra(HDC dc);
QV_CAPI int SetTextJustification(HDC dc, int break_extra, int break_count);
QV_CAPI DWORD SetBrushOrg(HDC dc, int x, int y);
QV_CAPI DWORD GetBrushOrg(HDC dc);
QV_CAPI BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);
QV_CAPI BOOL GetDCOrgEx(HDC dc, LPPOINT origin);
QV_CAPI DWORD GetDCOrg(HDC dc);

// Coordinate mapping. The DWORD forms pack x in the low word and y in the high word.
QV_CAPI int SetMapMode(HDC dc, int mode);
QV_CAPI int GetMapMode(HDC dc);
// Each packed half has 16 bits, so x must be read back as signed: -5 arrives as 0xFFFB. The Ex
// forms return full-width ints.
QV_CAPI DWORD SetWindowOrg(HDC dc, int x, int y);
QV_CAPI DWORD GetWindowOrg(HDC dc);
QV_CAPI DWORD SetWindowExt(HDC dc, int x, int y);
QV_CAPI DWORD GetWindowExt(HDC dc);
QV_CAPI DWORD SetViewportOrg(HDC dc, int x, int y);
QV_CAPI DWORD GetViewportOrg(HDC dc);
QV_CAPI DWORD SetViewportExt(HDC dc, int x, int y);
QV_CAPI DWORD GetViewportExt(HDC dc);
QV_CAPI DWORD OffsetWindowOrg(HDC dc, int dx, int dy);
QV_CAPI DWORD OffsetViewportOrg(HDC dc, int dx, int dy);
QV_CAPI BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
QV_CAPI BOOL GetWindowOrgEx(HDC dc, LPPOINT out);
QV_CAPI BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE old);
QV_CAPI BOOL GetWindowExtEx(HDC dc, LPSIZE out);
QV_CAPI BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
QV_CAPI BOOL GetViewportOrgEx(HDC dc, LPPOINT out);
QV_CAPI BOOL SetViewportExtEx(HDC dc, int x, int y, LPSIZE old);
QV_CAPI BOOL GetViewportExtEx(HDC dc, LPSIZE out);
QV_CAPI BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old);
QV_CAPI BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
// Converts x as (device - viewport origin) * window extent / viewport extent + window origin. With
// viewport origin 10, extents 1000 and 500 and window origin 0, device 60 becomes 50 * 1000 / 500
// = 100; LPtoDP goes the other way.
QV_CAPI BOOL DPtoLP(HDC dc, LPPOINT points, int count);
QV_CAPI BOOL LPtoDP(HDC dc, LPPOINT points, int count);

// Lines and shapes
QV_CAPI DWORD MoveTo(HDC dc, int x, int y);  // the previous position, packed
QV_CAPI BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// Starts at the current position and moves it to (x, y), but leaves the end pixel itself undrawn,
// so joined segments do not draw their shared point twice.
QV_CAPI BOOL LineTo(HDC dc, int x, int y);
QV_CAPI DWORD GetCurrentPosition(HDC dc);
QV_CAPI BOOL GetCurrentPositionEx(HDC dc, LPPOINT pos);
QV_CAPI BOOL Polyline(HDC dc, const POINT* points, int count);
QV_CAPI BOOL Polygon(HDC dc, const POINT* points, int count);
// The points of all polygons lie end to end: counts {4, 3} uses points 0 to 3 and then 4 to 6.
QV_CAPI BOOL PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
QV_CAPI BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
QV_CAPI BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipse_w, int ellipse_h);
QV_CAPI BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
QV_CAPI BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
QV_CAPI COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
QV_CAPI COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the clip or surface
#define CLR_INVALID 0xFFFFFFFF
QV_CAPI BOOL FloodFill(HDC dc, int x, int y, COLORREF boundary);

// The rectangle and icon drawing of USER, built on the DC code here.
QV_CAPI int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
QV_CAPI int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
QV_CAPI void InvertRect(HDC dc, const RECT* rect);
// Drawn by XOR, so a second call with the same rectangle erases it. Calls must be paired.
QV_CAPI void DrawFocusRect(HDC dc, const RECT* rect);
QV_CAPI BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Objects
QV_CAPI HPEN CreatePen(int style, int width, COLORREF color);
QV_CAPI HPEN CreatePenIndirect(const LOGPEN* pen);
QV_CAPI HBRUSH CreateSolidBrush(COLORREF color);
QV_CAPI HBRUSH CreateHatchBrush(int hatch, COLORREF color);
QV_CAPI HBRUSH CreatePatternBrush(HBITMAP bitmap);
QV_CAPI HBRUSH CreateDIBPatternBrush(HGLOBAL packed_dib, UINT usage);
QV_CAPI HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
QV_CAPI HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                         BYTE italic, BYTE underline, BYTE strike_out, BYTE char_set,
                         BYTE out_precision, BYTE clip_precision, BYTE quality,
                         BYTE pitch_and_family, LPCSTR face);
QV_CAPI HFONT CreateFontIndirect(const LOGFONT* font);
QV_CAPI COLORREF GetNearestColor(HDC dc, COLORREF color);

// Text
QV_CAPI BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
QV_CAPI BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                        UINT count, const int* dx);
// Returns the extent drawn: width in the low word, height in the high word.
QV_CAPI LONG TabbedTextOut(HDC dc, int x, int y, LPCSTR text, int count, int tab_count,
                           const int* tab_stops, int tab_origin);
QV_CAPI DWORD GetTabbedTextExtent(HDC dc, LPCSTR text, int count, int tab_count, const int* tab_stops);
QV_CAPI DWORD GetTextExtent(HDC dc, LPCSTR text, int count);  // cx low word, cy high word
QV_CAPI BOOL GetTextExtentPoint(HDC dc, LPCSTR text, int count, LPSIZE size);
QV_CAPI BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC metrics);
// Both ends are included, so widths needs last - first + 1 ints: 'A' to 'Z' fills 26, with the
// width of c at widths[c - first].
QV_CAPI BOOL GetCharWidth(HDC dc, UINT first, UINT last, LPINT widths);
QV_CAPI BOOL GetCharABCWidths(HDC dc, UINT first, UINT last, LPABC widths);
QV_CAPI int GetTextFace(HDC dc, int size, LPSTR face);
typedef BOOL (*GRAYSTRINGPROC)(HDC, LPARAM, int);
// Draws text (data is the string when output_proc is null) dimmed, as disabled items show.
QV_CAPI BOOL GrayString(HDC dc, HBRUSH brush, GRAYSTRINGPROC output_proc, LPARAM data, int count,
                        int x, int y, int width, int height);

// Bitmaps
QV_CAPI HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
QV_CAPI HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
// Takes its colour format from the bitmap selected in dc. A fresh memory DC yields a monochrome
// bitmap, so pass the screen or window DC for colour.
QV_CAPI HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
QV_CAPI HBITMAP CreateDiscardableBitmap(HDC dc, int width, int height);
QV_CAPI HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                               const BITMAPINFO* info, UINT usage);
QV_CAPI LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);
QV_CAPI LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);
QV_CAPI DWORD SetBitmapDimension(HBITMAP bitmap, int x, int y);
QV_CAPI DWORD GetBitmapDimension(HBITMAP bitmap);
// With null bits only the header in info is filled in, which lets a caller learn the size,
// allocate and call again. The bitmap must not be selected into a DC meanwhile.
QV_CAPI int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                      UINT usage);
QV_CAPI int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                      const BITMAPINFO* info, UINT usage);
QV_CAPI int SetDIBitsToDevice(HDC dc, int x, int y, int width, int height, int src_x, int src_y,
                              UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                              UINT usage);
QV_CAPI int StretchDIBits(HDC dc, int x, int y, int width, int height, int src_x, int src_y,
                          int src_width, int src_height, const void* bits, const BITMAPINFO* info,
                          UINT usage, DWORD rop);
QV_CAPI BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
                    DWORD rop);
QV_CAPI BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x,
                        int src_y, int src_width, int src_height, DWORD rop);

// Palettes
QV_CAPI HPALETTE CreatePalette(const LOGPALETTE* palette);
// Palettes are selected here and not through SelectObject; RealizePalette must follow before the
// colours take effect.
QV_CAPI HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
QV_CAPI UINT RealizePalette(HDC dc);  // entries of the system palette that changed
QV_CAPI BOOL ResizePalette(HPALETTE palette, UINT entries);
QV_CAPI UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
QV_CAPI UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
QV_CAPI void AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
QV_CAPI UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
QV_CAPI UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);
QV_CAPI UINT GetSystemPaletteUse(HDC dc);
QV_CAPI UINT SetSystemPaletteUse(HDC dc, UINT use);
QV_CAPI int UpdateColors(HDC dc);

// Regions and clipping
QV_CAPI HRGN CreateRectRgn(int left, int top, int right, int bottom);
QV_CAPI HRGN CreateRectRgnIndirect(const RECT* rect);
QV_CAPI HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
QV_CAPI HRGN CreateEllipticRgnIndirect(const RECT* rect);
QV_CAPI HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipse_w, int ellipse_h);
QV_CAPI HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode);
QV_CAPI HRGN CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fill_mode);
QV_CAPI void SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// dest must already be a valid region; its old contents are replaced, and it may also be one of
// the sources.
QV_CAPI int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
QV_CAPI BOOL EqualRgn(HRGN a, HRGN b);
QV_CAPI int OffsetRgn(HRGN region, int dx, int dy);
QV_CAPI int GetRgnBox(HRGN region, LPRECT box);
QV_CAPI BOOL PtInRegion(HRGN region, int x, int y);
QV_CAPI BOOL RectInRegion(HRGN region, const RECT* rect);
QV_CAPI BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
QV_CAPI BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
QV_CAPI BOOL InvertRgn(HDC dc, HRGN region);
QV_CAPI BOOL PaintRgn(HDC dc, HRGN region);
// Works on a copy, so the caller still owns region and may delete it. A null region removes the
// clipping. Coordinates are device units, whatever the map mode.
QV_CAPI int SelectClipRgn(HDC dc, HRGN region);
QV_CAPI int GetClipBox(HDC dc, LPRECT box);
QV_CAPI int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
QV_CAPI int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
QV_CAPI int OffsetClipRgn(HDC dc, int dx, int dy);
QV_CAPI BOOL PtVisible(HDC dc, int x, int y);
QV_CAPI BOOL RectVisible(HDC dc, const RECT* rect);

// Printing
QV_CAPI int StartDoc(HDC dc, const DOCINFO* info);
QV_CAPI int EndDoc(HDC dc);
// Each page is bracketed by StartPage and EndPage, all between StartDoc and EndDoc. An abort
// procedure is set before StartDoc.
QV_CAPI int StartPage(HDC dc);
QV_CAPI int EndPage(HDC dc);
QV_CAPI int AbortDoc(HDC dc);
QV_CAPI int SetAbortProc(HDC dc, ABORTPROC proc);
QV_CAPI int Escape(HDC dc, int escape, int in_size, LPCSTR in_data, void* out_data);
