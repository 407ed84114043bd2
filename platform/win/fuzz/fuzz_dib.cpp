// DIB headers and bits: the input is a packed DIB (header, colour table, bits). A header the
// layer accepts with the bytes given is then drawn, set and read back through every DIB entry
// with the bits it describes; none may read outside them.
#include <platform/gdi_internal.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const UINT usage = (data[0] & 1) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  const int start = data[0] >> 4;
  std::vector<uint8_t> packed(data + 1, data + size);
  HBITMAP whole = platform::bitmap_from_packed_dib(packed.data(), packed.size());
  if (!whole) return 0;
  // The header was accepted with these bytes: its table and bits lie inside them.
  const auto* info = reinterpret_cast<const BITMAPINFO*>(packed.data());
  DWORD header = 0;
  std::memcpy(&header, packed.data(), 4);
  LONG width = 0, height = 0;
  WORD bits = 0;
  if (header == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER h;
    std::memcpy(&h, packed.data(), sizeof h);
    width = h.bcWidth;
    height = h.bcHeight;
    bits = h.bcBitCount;
  } else {
    BITMAPINFOHEADER h;
    std::memcpy(&h, packed.data(), sizeof h);
    width = h.biWidth;
    height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bits = h.biBitCount;
  }
  // The bits end the packed DIB; give every entry its own copy of the whole size the header
  // describes, so nothing reads past what a caller would hand over.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t need = stride * static_cast<size_t>(height);
  if (need > packed.size()) abort();  // accepted, yet the bits do not fit
  std::vector<uint8_t> pixels(packed.end() - static_cast<std::ptrdiff_t>(need), packed.end());
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ old = SelectObject(dc, target);
  StretchDIBits(dc, 0, 0, 16, 16, 0, 0, static_cast<int>(width), static_cast<int>(height), pixels.data(), info,
                usage, SRCCOPY);
  UINT lines = static_cast<UINT>(height) > static_cast<UINT>(start) ? static_cast<UINT>(height) - static_cast<UINT>(start) : 0;
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, static_cast<UINT>(start),
                    lines, pixels.data(), info, usage);
  SelectObject(dc, old);
  HBITMAP made = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, pixels.data(), info, usage);
  if (made) {
    SetDIBits(screen, made, 0, static_cast<UINT>(height), pixels.data(), info, usage);
    std::vector<uint8_t> back(pixels.size());
    std::vector<uint8_t> info_copy(packed.begin(), packed.end() - static_cast<std::ptrdiff_t>(need));
    // Room for the header the caller gave and the largest colour table after it.
    info_copy.resize(std::max<size_t>(info_copy.size(), header + 256 * 4 + 12));
    if (header != sizeof(BITMAPCOREHEADER) && usage == DIB_RGB_COLORS)
      GetDIBits(screen, made, 0, static_cast<UINT>(height), back.data(), reinterpret_cast<BITMAPINFO*>(info_copy.data()),
                usage);
    DeleteObject(made);
  }
  DeleteObject(target);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DeleteObject(whole);
  return 0;
}
