// Packed device-independent bitmaps for the printed header's picture: the 40-byte information
// header, the colour count and palette size of a 40-byte or 12-byte header, where the bits
// start, and a device-dependent bitmap read back as a packed DIB in global memory.
#pragma once

#include <win/gdi.h>
#include <win/kernel.h>

// A 40-byte header for width by height at the bit count the bits ask for (1, 4, 8 or 24).
void InitDibHeader(BITMAPINFOHEADER* header, DWORD width, DWORD height, int bits);
WORD DibNumColors(const void* header);
WORD DibPaletteSize(const void* header);
// The first byte of the image after the header and its palette.
BYTE* DibBits(void* header);
// A movable global block with header, palette and bits in RGB colour form (the palette
// realised first when given); null when the bitmap cannot be read.
HGLOBAL BitmapToDib(HBITMAP bitmap, HPALETTE palette);
