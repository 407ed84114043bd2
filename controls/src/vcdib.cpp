// VCDIB: the device-independent form with its lazily made device-dependent copy, palette and
// mask; loading from files (or the file-open dialog), handles and resources; conversion of
// device-dependent bitmaps; drawing as it is or through the mask; copying 8-bit pixel blocks.
#include <qvcontrols/vcdib.h>

#include <win/commdlg.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "dib_reader.h"
#include "ref_count.h"

namespace {

// Each part before the closing bar pairs a label with its patterns: two pairs here, one for images
// and one for every file.
const char kFilter[] = "Image files (*.DIB, *.BMP)|*.DIB;*.BMP|All files (*.*)|*.*||";

// Asks for a file name with the file-open dialog; false when the user cancels.
bool ask_file_name(char (&path)[80]) {
  // The dialog needs a writable, altered copy, since the filter constant itself stays unchanged.
  char filter[sizeof kFilter];
  std::memcpy(filter, kFilter, sizeof kFilter);
  // The last character of the filter separates its parts.
  const char separator = filter[sizeof kFilter - 2];
  // GetOpenFileName expects label and pattern strings each ended by a zero, with an empty string
  // closing the list. The two bars at the end of the filter plus its terminator provide that
  // closing.
  for (char& c : filter)
    if (c == separator) c = '\0';
  char title[80] = "";
  // The preset name appears in the dialog's name box and limits the first listing to BMP files. On
  // cancel it is cleared again, so the pattern is never left behind as a file name.
  std::strcpy(path, "*.BMP");
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = nullptr;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  if (!GetOpenFileName(&ofn)) {
    path[0] = '\0';
    return false;
  }
  return true;
}

// A screen context with a palette selected and realized; the previous one is put back and
// realized, and the context released, however the work ends.
class ScreenWithPalette {
 public:
  // Without a screen context nothing is selected, get() returns null and the destructor has
  // nothing to undo, so users must test get() first. A null palette stands for the system's
  // default one.
  explicit ScreenWithPalette(HPALETTE palette) : dc_(GetDC(nullptr)) {
    if (!dc_) return;
    if (!palette) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    old_ = SelectPalette(dc_, palette, FALSE);
    RealizePalette(dc_);
  }
  // The old palette goes back before the context is released, so a palette owned by a VCDIB is no
  // longer selected here when that object later deletes it.
  ~ScreenWithPalette() {
    if (!dc_) return;
    if (old_) {
      SelectPalette(dc_, old_, FALSE);
      RealizePalette(dc_);
    }
    ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HPALETTE old_ = nullptr;
};

// The rest of the file from the current position, at most limit bytes; false on a read error.
bool read_rest(int file, std::vector<uint8_t>& out, size_t limit) {
  HFILE f = static_cast<HFILE>(file);
  // The seek origins are 0 for the start of the file, 1 for the current position and 2 for its
  // end. Seeking to the end and back measures what is left without losing the place.
  LONG start = _llseek(f, 0, 1);
  if (start == HFILE_ERROR) return false;
  LONG end = _llseek(f, 0, 2);
  if (end == HFILE_ERROR || _llseek(f, start, 0) == HFILE_ERROR || end < start) return false;
  size_t n = std::min(static_cast<size_t>(end - start), limit);
  out.resize(n);
  size_t got = 0;
  // Reads in pieces of at most 32000 bytes: 70000 bytes arrive as 32000, 32000 and 6000. A piece
  // that comes back short ends the loop without an error, and the vector is then cut to what was
  // really read.
  while (got < n) {
    UINT piece = static_cast<UINT>(std::min<size_t>(n - got, 32000));
    UINT r = _lread(f, out.data() + got, piece);
    if (r == static_cast<UINT>(HFILE_ERROR)) return false;
    got += r;
    if (r < piece) break;
  }
  out.resize(got);
  return true;
}

// Allocated as zeroed raw bytes with room for the header and a colour table. It has to be freed as
// a uint8_t array, which is what free_info does; a null result means no memory.
BITMAPINFO* new_info() {
  return reinterpret_cast<BITMAPINFO*>(new (std::nothrow) uint8_t[VCDIB_INFOSIZE]());
}

void free_info(BITMAPINFO* info) { delete[] reinterpret_cast<uint8_t*>(info); }

}  // namespace

// The count starts at 1, so whoever creates the object holds the first reference and gives it up
// with RELEASE.
VCDIB::VCDIB()
    : refCount(1),
      info(nullptr),
      bits(nullptr),
      flags(0),
      options(0),
      palette(nullptr),
      ddb(nullptr),
      mask(nullptr) {}

VCDIB::~VCDIB() { FLUSH(); }

unsigned long VCDIB::ADDREF() { return ++refCount; }

unsigned long VCDIB::RELEASE() { return release_reference(this, refCount); }

VCDIB* CREATEDIB() { return new (std::nothrow) VCDIB; }

// Frees what the flags mark as owned and empties the object. Pixels handed in by a caller carry no
// DIBF_OWNBITS and are left alone, and the mask is only released because others may hold it. The
// options survive, so the next contents are treated under the same settings.
void VCDIB::FLUSH() {
  if (flags & DIBF_OWNINFO) {
    if (flags & DIBF_OWNBITS) delete[] static_cast<uint8_t*>(bits);
    free_info(info);
  } else if (flags & DIBF_OWNBITS) {
    delete[] static_cast<uint8_t*>(bits);
  }
  if ((flags & DIBF_OWNPALETTE) && palette) DeleteObject(palette);
  if ((flags & DIBF_OWNDDB) && ddb) DeleteObject(ddb);
  if ((flags & DIBF_MASK) && mask) mask->RELEASE();
  flags = 0;
  info = nullptr;
  bits = nullptr;
  palette = nullptr;
  ddb = nullptr;
  mask = nullptr;
}

// Takes ownership of both blocks, which must have been allocated as uint8_t arrays. The fields and
// flags have to be set before GETDDB runs, because it builds the device copy from them.
void VCDIB::keep(BITMAPINFO* new_info_block, void* new_bits) {
  FLUSH();
  info = new_info_block;
  bits = new_bits;
  flags = DIBF_OWNINFO | DIBF_OWNBITS;
  if (!(options & DIBO_DIBONLY)) GETDDB();
}

int VCDIB::CREATE(int width, int height) {
  // A blank image of a size whose pixel block cannot be had is refused.
  if (width <= 0 || height <= 0) return 0;
  // Rows of 8-bit pixels are padded to a multiple of four bytes: width 5 gives (5 + 3) & ~3 = 8,
  // and width 8 stays 8. The 64-bit type keeps the size check below from overflowing.
  int64_t stride = (int64_t(width) + 3) & ~int64_t(3);
  if (stride * height > static_cast<int64_t>(kDibMaxBits)) return 0;
  BITMAPINFO* block = new_info();
  auto* pixels = new (std::nothrow) uint8_t[static_cast<size_t>(stride * height)]();
  // Either allocation may have failed alone; both frees accept null. FLUSH comes only afterwards,
  // so a failure leaves the present image untouched.
  if (!block || !pixels) {
    free_info(block);
    delete[] pixels;
    return 0;
  }
  FLUSH();
  block->bmiHeader.biSize = 40;
  block->bmiHeader.biWidth = width;
  block->bmiHeader.biHeight = height;
  block->bmiHeader.biPlanes = 1;
  block->bmiHeader.biBitCount = 8;
  // The table is a grey ramp in which index i shows as grey level i, so the zeroed pixels form a
  // black image.
  RGBQUAD* table = block->bmiColors;
  for (int i = 0; i < 256; ++i) {
    BYTE v = static_cast<BYTE>(i);
    table[i] = RGBQUAD{v, v, v, 0};
  }
  // No device copy is made here, so the first GETDDB picks up whatever has been written into the
  // pixels by then.
  info = block;
  bits = pixels;
  flags = DIBF_OWNINFO | DIBF_OWNBITS;
  return 1;
}

// Copies the header and colour table but only points at the pixels. The caller keeps owning them,
// and they must stay valid as long as this object uses them. The header must not be this object's
// own info, since FLUSH frees that before the copy.
int VCDIB::CREATE(const BITMAPINFO* header, void* pixels) {
  if (!header) return 0;
  BITMAPINFO* block = new_info();
  if (!block) return 0;
  FLUSH();
  // The cap of 256 entries bounds the copy at 40 + 4 * 256 = 1064 bytes.
  int colours = std::min(NUMDIBCOLORENTRIES(header), 256);
  std::memcpy(block, header, 40 + 4 * static_cast<size_t>(colours));
  info = block;
  bits = pixels;
  flags = DIBF_OWNINFO;
  if (!(options & DIBO_DIBONLY)) GETDDB();
  return 1;
}

// Works on a copy of the bitmap, so the caller still owns the handle passed in. Normally only the
// device copy and palette are kept; with DIBO_DIBONLY the pixels are also fetched into a DIB.
int VCDIB::CREATE(HBITMAP bitmap, HPALETTE pal) {
  if (!bitmap) return 0;
  HBITMAP copy = COPYDDB(bitmap);
  if (copy) {
    FLUSH();
    ddb = copy;
    flags |= DIBF_OWNDDB;
  }
  if (pal) SETLOGICALPALETTE(pal);
  if (options & DIBO_DIBONLY) DDB2DIB(bitmap, pal);
  return 1;
}

// Reads from the current file position, so an image may start in the middle of a file. The handle
// stays open for the caller. Everything is parsed before keep replaces the old image, so a bad
// file changes nothing.
int VCDIB::LOAD(int file) {
  std::vector<uint8_t> bytes;
  if (!read_rest(file, bytes, kDibMaxBits + VCDIB_INFOSIZE + (size_t(1) << 20))) return 0;
  DibBlocks blocks;
  if (!dib_read_file(bytes.data(), bytes.size(), blocks)) return 0;
  keep(reinterpret_cast<BITMAPINFO*>(blocks.info.release()), blocks.bits.release());
  return 1;
}

// A null or empty name brings up the file dialog, and cancelling it counts as a failed load.
// Unlike the overload taking a handle, this one opens and closes the file itself.
int VCDIB::LOAD(const char* name) {
  char path[80] = "";
  if (!name || !*name) {
    if (!ask_file_name(path)) return 0;
    name = path;
  }
  HFILE file = _lopen(name, OF_READ);
  if (file == HFILE_ERROR) return 0;
  int result = LOAD(static_cast<int>(file));
  _lclose(file);
  return result;
}

// A standard bitmap resource is tried first; it has no file header. The fallback is a resource of
// type "DIB" holding a whole file, header included.
int VCDIB::LOAD(HINSTANCE instance, WORD id) {
  bool file_form = false;
  HRSRC found = FindResource(instance, MAKEINTRESOURCE(id), RT_BITMAP);
  if (!found) {
    found = FindResource(instance, MAKEINTRESOURCE(id), "DIB");
    file_form = true;
  }
  if (!found) return 0;
  DWORD size = SizeofResource(instance, found);
  HGLOBAL handle = LoadResource(instance, found);
  if (!handle) return 0;
  const auto* data = static_cast<const uint8_t*>(LockResource(handle));
  DibBlocks blocks;
  bool ok = false;
  if (data) {
    if (file_form) {
      // Only the 40-byte header is taken from a resource.
      ok = size >= 18 && data[14] == 40 && data[15] == 0 && data[16] == 0 && data[17] == 0 &&
           dib_read_file(data, size, blocks);
    } else {
      ok = dib_read_bitmap_resource(data, size, blocks);
    }
    UnlockResource(handle);
  }
  FreeResource(handle);
  if (!ok) return 0;
  // The header is copied into an info block of the class's size; the pixels are the new block.
  if (!CREATE(reinterpret_cast<const BITMAPINFO*>(blocks.info.get()), blocks.bits.get())) return 0;
  // CREATE has stored the pixel pointer without owning it. Only now does ownership move: the local
  // holder lets go and the flag makes FLUSH free the block. Had CREATE failed, the holder would
  // still have freed it.
  blocks.bits.release();
  flags |= DIBF_OWNBITS;
  return 1;
}

int VCDIB::SAVE(const char*) {
  // Images are read, never written: nothing is asked for or opened, and nothing is reported
  // as saved.
  return 0;
}

int VCDIB::SAVE(int) { return 0; }

int VCDIB::NUMDIBCOLORENTRIES(const BITMAPINFO* header) {
  return dib_colour_entries(header ? &header->bmiHeader : nullptr);
}

int VCDIB::GETNUMCLRENTRIES() const { return info ? NUMDIBCOLORENTRIES(info) : 0; }

RGBQUAD* VCDIB::GETCLRTABADDRESS() const {
  return info ? reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info) + 40) : nullptr;
}

// The DIB header is asked first and the device bitmap only when no header is owned, as after
// creation from a bitmap handle. An empty object has width 0.
long VCDIB::GETWIDTH() const {
  if ((flags & DIBF_OWNINFO) && info) return info->bmiHeader.biWidth;
  BITMAP bm{};
  if ((flags & DIBF_OWNDDB) && ddb && GetObject(ddb, sizeof bm, &bm)) return bm.bmWidth;
  return 0;
}

long VCDIB::GETHEIGHT() const {
  if ((flags & DIBF_OWNINFO) && info) return info->bmiHeader.biHeight;
  BITMAP bm{};
  if ((flags & DIBF_OWNDDB) && ddb && GetObject(ddb, sizeof bm, &bm)) return bm.bmHeight;
  return 0;
}

long VCDIB::STORAGEWIDTH() const {
  if (!info) return 0;
  int64_t w = dib_storage_width(info->bmiHeader.biWidth, info->bmiHeader.biBitCount);
  return w < 0 ? 0 : static_cast<long>(w);
}

void VCDIB::GETRECT(RECT* rect) const {
  if (rect) *rect = RECT{0, 0, static_cast<int>(GETWIDTH()), static_cast<int>(GETHEIGHT())};
}

// y counts from the top while rows are stored bottom-up, so row y lies at stored row h - 1 - y.
// With height 10, width 5 and stride 8, pixel (2, 0) is at 9 * 8 + 2 = 74. A negative stored
// height fails the range test and gives null.
BYTE* VCDIB::GETPIXELADDRESS(int x, int y) const {
  if (!info || !bits || info->bmiHeader.biBitCount != 8) return nullptr;
  long w = GETWIDTH(), h = GETHEIGHT();
  if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
  return static_cast<BYTE*>(bits) + static_cast<size_t>(h - 1 - y) * STORAGEWIDTH() + x;
}

// Copies nothing unless both rectangles lie wholly inside their images; there is no clipping. The
// transparent value 0xFFFFFFFF means every pixel is copied, and any other value names, by its low
// byte, the source index to leave out.
void VCDIB::COPYBITS(VCDIB* target, int tx, int ty, int width, int height, int sx, int sy,
                     unsigned long transparent) {
  if (!target || width <= 0 || height <= 0) return;
  auto inside = [](const VCDIB* d, int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && int64_t(x) + w <= d->GETWIDTH() && int64_t(y) + h <= d->GETHEIGHT();
  };
  if (!inside(this, sx, sy, width, height) || !inside(target, tx, ty, width, height)) return;
  // Starts at the bottom row of the block, which has the lowest address. For a source of height 10
  // with sy 2 and height 3, that is row 4 in stored row 5, followed by stored rows 6 and 7.
  BYTE* from = GETPIXELADDRESS(sx, sy + height - 1);
  BYTE* to = target->GETPIXELADDRESS(tx, ty + height - 1);
  if (!from || !to) return;
  long from_stride = STORAGEWIDTH(), to_stride = target->STORAGEWIDTH();
  BYTE skip = static_cast<BYTE>(transparent & 0xFF);
  for (int row = 0; row < height; ++row) {
    if (transparent == 0xFFFFFFFFul) {
      // memmove allows source and target to overlap within a row, as can happen when an image is
      // copied onto itself.
      std::memmove(to, from, static_cast<size_t>(width));
    } else {
      for (int i = 0; i < width; ++i)
        if (from[i] != skip) to[i] = from[i];
    }
    // Both images are stored bottom-up: the next row up lies one stored row further on.
    from += from_stride;
    to += to_stride;
  }
}

// Creates a bitmap of the same size and format, then copies the pixels through two memory
// contexts. GDI lets a bitmap be selected into only one context at a time, so the source must not
// be selected elsewhere. The caller owns the result.
HBITMAP VCDIB::COPYDDB(HBITMAP source) {
  if (!source) return nullptr;
  BITMAP bm{};
  if (!GetObject(source, sizeof bm, &bm)) return nullptr;
  bm.bmBits = nullptr;
  HBITMAP copy = CreateBitmapIndirect(&bm);
  if (!copy) return nullptr;
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  if (!a || !b) {
    if (a) DeleteDC(a);
    if (b) DeleteDC(b);
    DeleteObject(copy);
    return nullptr;
  }
  HGDIOBJ old_a = SelectObject(a, source), old_b = SelectObject(b, copy);
  BitBlt(b, 0, 0, bm.bmWidth, bm.bmHeight, a, 0, 0, SRCCOPY);
  // Both bitmaps must be deselected before the contexts go, so that they can be selected or
  // deleted later.
  SelectObject(a, old_a);
  SelectObject(b, old_b);
  DeleteDC(a);
  DeleteDC(b);
  return copy;
}

// Returns a new palette that the caller must delete, or null when the source is null or has no
// entries. At most 256 entries are taken.
HPALETTE VCDIB::COPYPALETTE(HPALETTE source) {
  if (!source) return nullptr;
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
  UINT n = GetPaletteEntries(source, 0, 256, log->palPalEntry);
  if (n == 0) return nullptr;
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(n);
  return CreatePalette(log);
}

// Replaces only the DIB part; the device copy, palette and mask stay. The old blocks are freed
// only once the new pixels have arrived, so a failure leaves the present DIB in place.
int VCDIB::DDB2DIB(HBITMAP bitmap, HPALETTE pal) {
  BITMAP bm{};
  if (!bitmap || !GetObject(bitmap, sizeof bm, &bm)) return 0;
  // Planes times bits gives the real depth, rounded up to a DIB depth: 4 planes of 1 bit make 4,
  // while 16 or 32 bits become 24. Depth 4 needs 16 colours and 40 + 64 = 104 bytes of info; depth
  // 24 has no table.
  int depth = bm.bmPlanes * bm.bmBitsPixel;
  depth = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  int colours = depth <= 8 ? (1 << depth) : 0;
  size_t info_size = 40 + 4 * static_cast<size_t>(colours);
  auto* block = reinterpret_cast<BITMAPINFO*>(new (std::nothrow) uint8_t[info_size]());
  if (!block) return 0;
  block->bmiHeader.biSize = 40;
  block->bmiHeader.biWidth = bm.bmWidth;
  block->bmiHeader.biHeight = bm.bmHeight;
  block->bmiHeader.biPlanes = 1;
  block->bmiHeader.biBitCount = static_cast<WORD>(depth);
  uint8_t* pixels = nullptr;
  bool ok = false;
  {
    ScreenWithPalette screen(pal);
    // The first GetDIBits call, without a pixel buffer, only fills in the header. If it leaves the
    // image size at 0, the size is computed from stride and height before the second call fetches
    // the pixels.
    if (screen.get() &&
        GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, block,
                  DIB_RGB_COLORS)) {
      int64_t stride = dib_storage_width(block->bmiHeader.biWidth, block->bmiHeader.biBitCount);
      if (block->bmiHeader.biSizeImage == 0 && stride > 0)
        block->bmiHeader.biSizeImage = static_cast<DWORD>(stride * block->bmiHeader.biHeight);
      pixels = new (std::nothrow) uint8_t[block->bmiHeader.biSizeImage + 1]();
      ok = pixels && GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels,
                               block, DIB_RGB_COLORS) != 0;
    }
  }
  if (!ok) {
    delete[] pixels;
    delete[] reinterpret_cast<uint8_t*>(block);
    return 0;
  }
  if (flags & DIBF_OWNINFO) {
    if (flags & DIBF_OWNBITS) delete[] static_cast<uint8_t*>(bits);
    free_info(info);
  } else if (flags & DIBF_OWNBITS) {
    delete[] static_cast<uint8_t*>(bits);
  }
  info = block;
  bits = pixels;
  flags |= DIBF_OWNINFO | DIBF_OWNBITS;
  return 1;
}

// Builds the palette from the colour table on first use and keeps it. The object owns the handle,
// so callers must not delete it. An image without colour entries gives null, for which
// ScreenWithPalette falls back to the default palette.
HPALETTE VCDIB::GETLOGICALPALETTE() {
  if (flags & DIBF_OWNPALETTE) return palette;
  int n = GETNUMCLRENTRIES();
  if (!info || n <= 0) return nullptr;
  n = std::min(n, 256);
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(n);
  const RGBQUAD* table = GETCLRTABADDRESS();
  for (int i = 0; i < n; ++i)
    log->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  HPALETTE made = CreatePalette(log);
  if (!made) return nullptr;
  palette = made;
  flags |= DIBF_OWNPALETTE;
  return palette;
}

void VCDIB::SETLOGICALPALETTE(HPALETTE p) {
  if (!p) p = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  HPALETTE copy = COPYPALETTE(p);
  if (!copy) return;
  // The new palette has to be in place before GETDDB below, which uses it if the device copy has
  // yet to be made. An object without a DIB header is finished once the palette is stored.
  if ((flags & DIBF_OWNPALETTE) && palette) DeleteObject(palette);
  palette = copy;
  flags |= DIBF_OWNPALETTE;
  if (!info) return;
  HBITMAP device = GETDDB();
  if (!device) return;
  ScreenWithPalette screen(p);
  if (screen.get()) {
    // Only the header and colour table are refilled; the stored bit count is asked for, so
    // the pixel block keeps matching its header.
    GetDIBits(screen.get(), device, 0, static_cast<UINT>(GETHEIGHT()), nullptr, info,
              DIB_RGB_COLORS);
  }
}

// Makes the device copy on first use and returns the same handle afterwards; the object keeps
// ownership. A failed attempt sets no flag, so the next call tries again.
HBITMAP VCDIB::GETDDB() {
  if (flags & DIBF_OWNDDB) return ddb;
  if (!info || !bits) return nullptr;
  HPALETTE pal = GETLOGICALPALETTE();
  ScreenWithPalette screen(pal);
  if (!screen.get()) return nullptr;
  HBITMAP made = CreateDIBitmap(screen.get(), &info->bmiHeader, CBM_INIT, bits, info,
                                DIB_RGB_COLORS);
  if (made) {
    ddb = made;
    flags |= DIBF_OWNDDB;
  }
  return made;
}

// The new reference is taken before the old one is dropped. Setting the same image again thus goes
// from 1 to 2 and back to 1 instead of reaching 0 in between.
void VCDIB::SETMASK(VCDIB* image) {
  if (!image) return;
  image->ADDREF();
  if ((flags & DIBF_MASK) && mask) mask->RELEASE();
  mask = image;
  flags |= DIBF_MASK;
}

// Builds a one-bit mask in which pixels of the given colour are white and all others black, the
// form DRAWTRASPARENT needs to leave that colour out.
void VCDIB::SETMASK(unsigned long colour) {
  HBITMAP device = GETDDB();
  long w = GETWIDTH(), h = GETHEIGHT();
  if (!device || w <= 0 || h <= 0) return;
  HBITMAP mono = CreateBitmap(static_cast<int>(w), static_cast<int>(h), 1, 1, nullptr);
  if (!mono) return;
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  if (from && to) {
    HGDIOBJ old_from = SelectObject(from, device), old_to = SelectObject(to, mono);
    // When GDI copies colour to monochrome, pixels equal to the source context's background colour
    // become 1 and the rest 0. The colour must therefore be set on the source context, before the
    // copy.
    SetBkColor(from, static_cast<COLORREF>(colour));
    BitBlt(to, 0, 0, static_cast<int>(w), static_cast<int>(h), from, 0, 0, SRCCOPY);
    SelectObject(from, old_from);
    SelectObject(to, old_to);
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  if (VCDIB* made = CREATEDIB()) {
    made->CREATE(mono, nullptr);
    if ((flags & DIBF_MASK) && mask) mask->RELEASE();
    // The reference from CREATEDIB becomes the mask's own, so no ADDREF is needed. CREATE took a
    // copy of the monochrome bitmap, which is why that one can be deleted below.
    mask = made;
    flags |= DIBF_MASK;
  }
  DeleteObject(mono);
}

void VCDIB::DRAW(HDC dc, int x, int y, unsigned long mode) {
  int w = static_cast<int>(GETWIDTH()), h = static_cast<int>(GETHEIGHT());
  DRAW(dc, RECT{x, y, x + w, y + h}, RECT{0, 0, w, h}, mode);
}

// Any mode other than the two tested here draws nothing.
void VCDIB::DRAW(HDC dc, RECT target, RECT source, unsigned long mode) {
  if (mode == DIBDRAW_TRANSPARENT) {
    DRAWTRASPARENT(dc, target, source);
  } else if (mode == DIBDRAW_ASIS) {
    DRAWASIS(dc, target, source);
  }
}

void VCDIB::DRAWASIS(HDC dc, RECT target, RECT source) {
  HBITMAP device = GETDDB();
  if (!device) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HPALETTE pal = (options & DIBO_PALETTE) ? GETLOGICALPALETTE() : nullptr;
  HPALETTE old_mem_pal = pal ? SelectPalette(mem, pal, FALSE) : nullptr;
  HPALETTE old_dc_pal = pal ? SelectPalette(dc, pal, FALSE) : nullptr;
  HGDIOBJ old = SelectObject(mem, device);
  // COLORONCOLOR drops surplus rows and columns when shrinking, instead of combining them with the
  // kept ones and distorting the colours.
  SetStretchBltMode(dc, COLORONCOLOR);
  int tw = target.right - target.left, th = target.bottom - target.top;
  int sw = source.right - source.left, sh = source.bottom - source.top;
  if (tw == sw && th == sh) {
    BitBlt(dc, target.left, target.top, tw, th, mem, source.left, source.top, SRCCOPY);
  } else {
    StretchBlt(dc, target.left, target.top, tw, th, mem, source.left, source.top, sw, sh, SRCCOPY);
  }
  // The device copy outlives this call and must be free for the next SelectObject, so it is taken
  // out before the context is deleted.
  SelectObject(mem, old);
  if (pal) {
    SelectPalette(mem, old_mem_pal, FALSE);
    SelectPalette(dc, old_dc_pal, FALSE);
  }
  DeleteDC(mem);
}

// Draws at the target's size without stretching; of the source rectangle only the top left corner
// counts. Without a mask the image is drawn as it is.
void VCDIB::DRAWTRASPARENT(HDC dc, RECT target, RECT source) {
  if (!(flags & DIBF_MASK) || !mask) {
    DRAWASIS(dc, target, source);
    return;
  }
  HBITMAP device = GETDDB();
  HBITMAP mask_device = mask->GETDDB();
  if (!device || !mask_device) return;
  HDC image_dc = CreateCompatibleDC(dc);
  HDC mask_dc = CreateCompatibleDC(nullptr);
  if (image_dc && mask_dc) {
    HPALETTE pal = (options & DIBO_PALETTE) ? GETLOGICALPALETTE() : nullptr;
    HPALETTE old_mem_pal = pal ? SelectPalette(image_dc, pal, FALSE) : nullptr;
    HPALETTE old_dc_pal = pal ? SelectPalette(dc, pal, FALSE) : nullptr;
    HGDIOBJ old_image = SelectObject(image_dc, device);
    HGDIOBJ old_mask = SelectObject(mask_dc, mask_device);
    // A monochrome bitmap takes these colours when copied to a colour context: 1 becomes white,
    // all bits set, and 0 becomes black. The AND step below relies on that.
    SetBkColor(dc, 0xFFFFFF);
    SetTextColor(dc, 0);
    int w = target.right - target.left, h = target.bottom - target.top;
    // XOR, AND, XOR leaves the background where the mask is white and the image where it is black.
    // With background 0x0F and image 0x33 the first step gives 0x3C; white keeps it and the last
    // XOR restores 0x0F, while black clears it to 0 and the last XOR gives 0x33.
    BitBlt(dc, target.left, target.top, w, h, image_dc, source.left, source.top, SRCINVERT);
    BitBlt(dc, target.left, target.top, w, h, mask_dc, source.left, source.top, SRCAND);
    BitBlt(dc, target.left, target.top, w, h, image_dc, source.left, source.top, SRCINVERT);
    SelectObject(image_dc, old_image);
    SelectObject(mask_dc, old_mask);
    if (pal) {
      SelectPalette(image_dc, old_mem_pal, FALSE);
      SelectPalette(dc, old_dc_pal, FALSE);
    }
  }
  if (image_dc) DeleteDC(image_dc);
  if (mask_dc) DeleteDC(mask_dc);
}
