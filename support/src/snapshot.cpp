// Screen shots: the owner window with its descendants (or the screen) copied into a bitmap
// read back through an identity palette, written as a bitmap file beside the report, with its
// description appended to problem.dat.
#include "supp_internal.h"

#include <platform/textfile.h>
#include <qvhelpers.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace qvsupp {

namespace {
// Copies a window area or the whole screen into the bytes of a .bmp file and stores them in the
// session's work directory. TakeSnapShot drives the work: it opens problem.dat and finds a free
// file name first, then calls CaptureBitmap and writes out what comes back. CaptureBitmap copies
// screen pixels into a memory bitmap and hands it to to_file, which reads them back through the
// palette from identity_palette and lays out headers, colour table and rows. An empty byte vector
// signals failure between these steps, and an empty name signals it to the caller.
const char kCannotSnap[] = "Can't make this snap shot.";

// Stores the low 16 bits of v low byte first, the order bitmap files use: 0x1234 becomes 0x34,
// 0x12. The vector must already reach past at + 1, since nothing is grown here.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

// Walks the window tree depth first and widens area to take in each descendant, as children can
// have rectangles outside their parent's. The skipped window is left out together with its own
// children, because the recursion comes after the test.
void unite_tree(HWND window, HWND skip, RECT& area) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == skip) continue;
    RECT r;
    GetWindowRect(child, &r);
    RECT u;
    UnionRect(&u, &area, &r);
    area = u;
    unite_tree(child, skip, area);
  }
}

// The identity palette: entry i names system palette slot i. Null on a display without a
// palette (nothing to map there) or when it cannot be made.
HPALETTE identity_palette(HDC screen, bool* failed) {
  *failed = false;
  int count = GetDeviceCaps(screen, SIZEPALETTE);
  if (count == 0) count = GetDeviceCaps(screen, NUMCOLORS);
  // Above 8 bits a pixel the colours are stored directly, so null is returned with failed still
  // false and the caller shows no message.
  if (count <= 0 || GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) > 8) return nullptr;
  // LOGPALETTE already contains one entry, so this block holds count entries with one to spare.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(count));
  auto* pal = reinterpret_cast<LOGPALETTE*>(block.data());
  pal->palVersion = 0x300;
  pal->palNumEntries = static_cast<WORD>(count);
  for (int i = 0; i < count; ++i) {
    // With PC_EXPLICIT the low word of an entry is a hardware slot number and not a colour, so the
    // index is split over red and green: slot 255 gives red 255 and green 0.
    pal->palPalEntry[i].peRed = static_cast<BYTE>(i & 0xFF);
    pal->palPalEntry[i].peGreen = static_cast<BYTE>((i >> 8) & 0xFF);
    pal->palPalEntry[i].peBlue = 0;
    pal->palPalEntry[i].peFlags = PC_EXPLICIT;
  }
  HPALETTE p = CreatePalette(pal);
  *failed = p == nullptr;
  return p;
}

std::vector<uint8_t> to_file(HBITMAP bitmap, int width, int height, HDC screen) {
  int c = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  // Rounds the screen depth up to one of the depths written here: 16 bits a pixel becomes 24,
  // which needs no colour table.
  int bits = c < 2 ? 1 : c < 5 ? 4 : c < 9 ? 8 : 24;
  size_t colours = bits == 24 ? 0 : (size_t{1} << bits);
  // Rows are padded to whole 32-bit units. A 10 pixel row at 24 bits has 240 bits, (240 + 31) / 32
  // gives 8 units, so 32 bytes.
  size_t image = ((static_cast<size_t>(width) * bits + 31) / 32) * 4 * static_cast<size_t>(height);
  // The file header takes 14 bytes and the info header 40; at 8 bits the 256 table entries of 4
  // bytes follow, so pixels start at 1078.
  size_t offset = 54 + colours * 4;
  bool palette_failed = false;
  HPALETTE palette = identity_palette(screen, &palette_failed);
  if (palette_failed) MessageBox(nullptr, kCannotSnap, nullptr, MB_OK);
  // GetDIBits writes the colour table right behind the header, so room is kept for 256 entries,
  // the largest table used.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bits);
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(image);
  std::vector<uint8_t> pixels(image);
  // The colour table is worked out from the palette selected into the DC, so it must be selected
  // and realized before GetDIBits.
  HPALETTE old = palette ? SelectPalette(screen, palette, FALSE) : nullptr;
  if (palette) RealizePalette(screen);
  int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                        reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  // The old palette goes back first, because a palette must not be deleted while a DC still has it
  // selected.
  if (palette) {
    SelectPalette(screen, old, FALSE);
    DeleteObject(palette);
  }
  if (lines <= 0) return {};
  std::vector<uint8_t> file(offset + image, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(file.size()));
  put32(file, 10, static_cast<uint32_t>(offset));
  put32(file, 14, 40);
  put32(file, 18, static_cast<uint32_t>(width));
  // A positive height means the rows run from the bottom up, matching the biHeight given to
  // GetDIBits.
  put32(file, 22, static_cast<uint32_t>(height));
  put16(file, 26, 1);
  put16(file, 28, static_cast<uint32_t>(bits));
  put32(file, 34, static_cast<uint32_t>(image));
  const auto* table = reinterpret_cast<const RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
  for (size_t i = 0; i < colours; ++i) {
    file[54 + i * 4] = table[i].rgbBlue;
    file[55 + i * 4] = table[i].rgbGreen;
    file[56 + i * 4] = table[i].rgbRed;
  }
  std::memcpy(file.data() + offset, pixels.data(), image);
  return file;
}
}  // namespace

std::vector<uint8_t> CaptureBitmap(HWND owner, HWND diagnostic, bool whole_screen) {
  if (diagnostic) ShowWindow(diagnostic, SW_HIDE);
  // Each way out after this point has to call this, or the diagnostic window stays hidden.
  auto show_again = [&] {
    if (diagnostic) {
      ShowWindow(diagnostic, SW_SHOW);
      BringWindowToTop(diagnostic);
    }
  };
  if (!owner || owner == GetDesktopWindow()) {
    MessageBox(nullptr,
               owner ? "Cannot capture Desktop window.  Use 'Desktop' option to capture the entire screen."
                     : "Unable to capture that window! (hWnd is NULL)",
               nullptr, MB_OK | MB_ICONEXCLAMATION);
    show_again();
    return {};
  }
  // The pixels are taken from the screen itself, so the owner must be restored, on top and
  // repainted before its rectangle is measured and copied.
  if (IsIconic(owner)) ShowWindow(owner, SW_RESTORE);
  BringWindowToTop(owner);
  RedrawWindow(owner, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  UpdateWindow(owner);
  HDC screen = GetDC(nullptr);
  int screen_w = GetDeviceCaps(screen, HORZRES), screen_h = GetDeviceCaps(screen, VERTRES);
  RECT area;
  if (whole_screen) {
    SetRect(&area, 0, 0, screen_w, screen_h);
  } else {
    GetWindowRect(owner, &area);
    unite_tree(owner, diagnostic, area);
  }
  std::vector<uint8_t> file;
  if (!IsRectEmpty(&area)) {
    // Clips the area to the screen. On a 1024 wide screen, left -4 and right 1028 become 0 and
    // 1024.
    if (area.left < 0) area.left = 0;
    if (area.top < 0) area.top = 0;
    if (area.right > screen_w) area.right = screen_w;
    if (area.bottom > screen_h) area.bottom = screen_h;
    int w = area.right - area.left, h = area.bottom - area.top;
    // An area wholly off the screen ends up with a zero or negative size: left 1100 with right cut
    // to 1024 gives -76. Nothing is copied then and the result stays empty.
    if (w > 0 && h > 0) {
      HDC memory = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
      HGDIOBJ old = SelectObject(memory, bitmap);
      BitBlt(memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
      // The bitmap must be out of the memory DC before to_file, since GetDIBits requires a bitmap
      // that is not selected into a DC.
      SelectObject(memory, old);
      DeleteDC(memory);
      file = to_file(bitmap, w, h, screen);
      DeleteObject(bitmap);
    }
  }
  ReleaseDC(nullptr, screen);
  show_again();
  return file;
}

std::string TakeSnapShot(Session* s, bool whole_screen, const std::function<std::string()>& describe) {
  HDC dc = GetDC(s->owner);
  if (!dc) return std::string();
  ReleaseDC(s->owner, dc);
  platform::TextFile problem;
  std::string problem_name = s->work_dir + "problem.dat";
  // Opened before a picture file is created, so a problem.dat that cannot be opened leaves no new
  // file behind.
  if (!problem.open(problem_name.c_str(), platform::TextFile::kAppend)) {
    MessageBox(nullptr, kCannotSnap, nullptr, MB_OK);
    return std::string();
  }
  // snap_0.bmp to snap_998.bmp; when all are taken the shot is refused and nothing is replaced.
  std::string name, full;
  for (int n = 0; n <= 998 && full.empty(); ++n) {
    name = "snap_" + std::to_string(n) + ".bmp";
    find_t rec;
    // A nonzero result means no match, so the name is free. The attribute mask makes hidden and
    // system files and directories count as taken too.
    if (_dos_findfirst((s->work_dir + name).c_str(), _A_NORMAL | _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_SUBDIR, &rec) != 0)
      full = s->work_dir + name;
  }
  // _lcreat empties a file that exists, which is why only a name found free above gets here.
  HFILE out = full.empty() ? HFILE_ERROR : _lcreat(full.c_str(), 0);
  if (out == HFILE_ERROR) {
    MessageBox(nullptr, kCannotSnap, nullptr, MB_OK);
    return std::string();
  }
  std::vector<uint8_t> bitmap = CaptureBitmap(s->owner, s->diagnostic, whole_screen);
  if (bitmap.empty()) {
    _lclose(out);
    MessageBox(nullptr, kCannotSnap, nullptr, MB_OK);
    return std::string();
  }
  UINT written = _lwrite(out, reinterpret_cast<LPCSTR>(bitmap.data()), static_cast<UINT>(bitmap.size()));
  _lclose(out);
  if (written != bitmap.size()) {
    MessageBox(nullptr, kCannotSnap, nullptr, MB_OK);
    return std::string();
  }
  // The description is asked for only once the picture is written, so a failed shot adds nothing
  // to problem.dat. Without a callback the note is written with an empty text.
  std::string description = describe ? describe() : std::string();
  problem.write("\n------ snap shot " + name + " description ------\n" + description + "\n------ end description ------\n");
  problem.close();
  SendMessage(s->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(full.c_str()));
  return full;
}

}  // namespace qvsupp
