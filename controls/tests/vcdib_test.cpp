// Device-independent bitmaps: BMP files of 1, 4, 8 and 24 bits and the OS/2 form made by
// ImageMagick, the files that must be refused (truncated, compressed, oversized, odd headers)
// with the old image kept, resources, the file-open dialog, masks and transparent drawing,
// 8-bit block copies, reference counts, and the strips and lists built on them.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <qvcontrols/qvcontrols.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "image_test_support.h"

using imgtest::Canvas;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

class VcDibTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::set_screen(800, 600, 24); }
  // Makes C:\<name> with ImageMagick from the arguments (the output spec last).
  std::string make(const std::string& name, std::vector<std::string> args, const std::string& format) {
    args.push_back(format + ":" + root_.host("c/" + name));
    EXPECT_TRUE(imgtest::magick(args)) << name;
    return "C:\\" + name;
  }
  std::vector<uint8_t> bytes(const std::string& name) { return imgtest::read_file(root_.host("c/" + name)); }
  std::string put(const std::string& name, const std::vector<uint8_t>& b) {
    imgtest::write_file(root_.host("c/" + name), b);
    return "C:\\" + name;
  }
  platform::testing::TempDriveRoot root_;
};

void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(VcDibTest, LoadsEveryBitCountImageMagickWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* format;
    int bits, width, height, colours;
  } cases[] = {
      {"one.bmp", {"-size", "3x2", "xc:white", "-fill", "black", "-draw", "point 0,0", "-type", "bilevel"}, "BMP3", 1, 3, 2, 2},
      {"four.bmp", {"-size", "3x2", "xc:red", "-fill", "blue", "-draw", "point 0,0", "-fill", "lime", "-draw", "point 1,0", "-type", "palette"}, "BMP3", 4, 3, 2, 16},
      {"eight.bmp", {"-size", "40x1", "gradient:red-blue", "-type", "palette", "-compress", "none"}, "BMP3", 8, 40, 1, -1},
      {"true.bmp", {"-size", "3x3", "xc:red", "-fill", "lime", "-draw", "point 1,1", "-type", "truecolor"}, "BMP3", 24, 3, 3, 0},
      {"os2.bmp", {"-size", "2x2", "xc:red", "-fill", "blue", "-draw", "point 0,0", "-type", "palette"}, "BMP2", 1, 2, 2, 2},
  };
  for (const Case& k : cases) {
    std::string path = make(k.name, k.args, k.format);
    VCDIB* dib = CREATEDIB();
    ASSERT_EQ(dib->LOAD(path.c_str()), 1) << k.name;
    BITMAPINFOHEADER& h = dib->GETBITMAPINFOADDRESS()->bmiHeader;
    EXPECT_EQ(h.biSize, 40u) << k.name;
    EXPECT_EQ(h.biBitCount, k.bits) << k.name;
    EXPECT_EQ(dib->GETWIDTH(), k.width) << k.name;
    EXPECT_EQ(dib->GETHEIGHT(), k.height) << k.name;
    if (k.colours >= 0) {
      EXPECT_EQ(dib->GETNUMCLRENTRIES(), k.colours) << k.name;
    }
    EXPECT_EQ(dib->flags & (DIBF_OWNINFO | DIBF_OWNBITS | DIBF_OWNDDB),
              unsigned(DIBF_OWNINFO | DIBF_OWNBITS | DIBF_OWNDDB)) << k.name;
    EXPECT_EQ(dib->STORAGEWIDTH() % 4, 0) << k.name;
    dib->RELEASE();
  }
  // The pixels arrive where they belong: the 24-bit file drawn as it is.
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->LOAD("C:\\true.bmp"), 1);
  Canvas c(5, 5, kWhite);
  dib->DRAW(c.dc(), 1, 1, DIBDRAW_ASIS);
  EXPECT_EQ(c.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(c.at(2, 2), RGB(0, 255, 0));
  EXPECT_EQ(c.at(4, 4), kWhite);
  dib->RELEASE();
  // The OS/2 colour entries become 4-byte entries with a zero fourth byte.
  dib = CREATEDIB();
  ASSERT_EQ(dib->LOAD("C:\\os2.bmp"), 1);
  RGBQUAD* table = dib->GETCLRTABADDRESS();
  std::vector<uint8_t> file = bytes("os2.bmp");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(table[i].rgbBlue, file[26 + 3 * i]);
    EXPECT_EQ(table[i].rgbRed, file[26 + 3 * i + 2]);
    EXPECT_EQ(table[i].rgbReserved, 0);
  }
  dib->RELEASE();
}

// A 2 x 2 4-bit file written by hand, biClrUsed 0 and a full 16-entry table.
std::vector<uint8_t> four_bit_file() {
  std::vector<uint8_t> f = {'B', 'M'};
  imgtest::put32(f, 14 + 40 + 64 + 8);
  imgtest::put32(f, 0);
  imgtest::put32(f, 14 + 40 + 64);
  imgtest::put32(f, 40);
  imgtest::put32(f, 2);
  imgtest::put32(f, 2);
  imgtest::put16(f, 1);
  imgtest::put16(f, 4);
  for (int i = 0; i < 6; ++i) imgtest::put32(f, 0);
  for (int i = 0; i < 16; ++i) imgtest::put32(f, static_cast<uint32_t>(i * 0x111111));
  for (int i = 0; i < 8; ++i) f.push_back(static_cast<uint8_t>(0x12 + i));
  return f;
}

TEST_F(VcDibTest, FourBitFileWithoutColourCountTakesSixteenEntries) {
  std::string path = put("four.bmp", four_bit_file());
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->LOAD(path.c_str()), 1);
  EXPECT_EQ(dib->GETNUMCLRENTRIES(), 16);
  EXPECT_EQ(dib->STORAGEWIDTH(), 4);
  EXPECT_EQ(std::memcmp(dib->GETBITSADDRESS(), "\x12\x13\x14\x15\x16\x17\x18\x19", 8), 0);
  EXPECT_EQ(dib->GETCLRTABADDRESS()[15].rgbBlue, 0xFF);
  dib->RELEASE();
}

TEST_F(VcDibTest, BadFilesFailAndKeepTheImage) {
  std::vector<uint8_t> good = four_bit_file();
  make("rle.bmp", {"-size", "8x8", "xc:red", "-fill", "blue", "-draw", "point 0,0", "-fill", "lime", "-draw", "point 1,0", "-colors", "20", "-type", "palette", "-compress", "RLE"}, "BMP3");
  make("big.bmp", {"-size", "3x3", "xc:red", "-type", "truecolor"}, "BMP3");
  std::vector<uint8_t> truecolour = bytes("big.bmp");
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    set32(f, at, v);
    return f;
  };
  auto patched16 = [&](size_t at, uint16_t v) {
    std::vector<uint8_t> f = good;
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
    return f;
  };
  std::vector<uint8_t> truncated(truecolour.begin(), truecolour.end() - 3);
  std::vector<uint8_t> huge = truecolour;
  set32(huge, 18, 0x7FFFFFFF);
  set32(huge, 22, 0x7FFFFFFF);
  std::vector<uint8_t> wide = truecolour;
  set32(wide, 18, 0x40000000);
  Case cases[] = {
      {"truncated pixels", truncated},
      {"run-length compressed", bytes("rle.bmp")},
      {"width and height near 2^31", huge},
      {"a row wider than any file", wide},
      {"negative height", patched(22, static_cast<uint32_t>(-2))},
      {"zero width", patched(18, 0)},
      {"16 bits per pixel", patched16(28, 16)},
      {"two planes", patched16(26, 2)},
      {"300 colours", patched(46, 300)},
      {"pixel offset past the end", patched(10, 4000)},
      {"pixel offset inside the header", patched(10, 20)},
      {"header size 64", patched(14, 64)},
      {"signature", patched16(0, 0x4142)},
      {"empty", {}},
      {"file header only", std::vector<uint8_t>(good.begin(), good.begin() + 14)},
  };
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->CREATE(5, 3), 1);
  void* bits = dib->GETBITSADDRESS();
  for (const Case& k : cases) {
    std::string path = put("bad.bmp", k.file);
    EXPECT_EQ(dib->LOAD(path.c_str()), 0) << k.what;
    EXPECT_EQ(dib->GETBITSADDRESS(), bits) << k.what;
    EXPECT_EQ(dib->GETWIDTH(), 5) << k.what;
  }
  EXPECT_EQ(dib->LOAD("C:\\missing.bmp"), 0);
  dib->RELEASE();
}

TEST_F(VcDibTest, LoadsFromAnOpenFileAtItsPosition) {
  std::vector<uint8_t> f = {'x', 'y', 'z'};
  std::vector<uint8_t> bmp = four_bit_file();
  // The pixel offset counts from the file header's own start.
  f.insert(f.end(), bmp.begin(), bmp.end());
  put("inner.bin", f);
  HFILE h = _lopen("C:\\inner.bin", OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  _llseek(h, 3, 0);
  VCDIB* dib = CREATEDIB();
  EXPECT_EQ(dib->LOAD(static_cast<int>(h)), 1);
  EXPECT_EQ(std::memcmp(dib->GETBITSADDRESS(), "\x12\x13", 2), 0);
  _lclose(h);
  dib->RELEASE();
}

TEST_F(VcDibTest, NoNameAsksWithTheFileOpenDialog) {
  put("pick.bmp", four_bit_file());
  std::vector<std::string> filters;
  std::string initial;
  platform::testing::on_dialog("Open", [&](HWND dlg) {
    char text[128] = "";
    GetDlgItemText(dlg, 0x480, text, sizeof text);  // the name field
    initial = text;
    HWND combo = GetDlgItem(dlg, 0x470);
    int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      filters.push_back(text);
    }
    SetDlgItemText(dlg, 0x480, "C:\\pick.bmp");
    platform::testing::ui_click_control(dlg, IDOK);
  });
  VCDIB* dib = CREATEDIB();
  EXPECT_EQ(dib->LOAD(static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(initial, "*.BMP");
  EXPECT_EQ(filters, (std::vector<std::string>{"Image files (*.DIB, *.BMP)", "All files (*.*)"}));
  EXPECT_EQ(dib->GETWIDTH(), 2);
  platform::testing::clear_dialog_handlers();
  // Cancelled (no handler: the dialog is cancelled), the image stays.
  EXPECT_EQ(dib->LOAD(""), 0);
  EXPECT_EQ(dib->GETWIDTH(), 2);
  dib->RELEASE();
}

TEST_F(VcDibTest, SaveWritesNothingAndReportsIt) {
  std::string path = put("keep.bmp", four_bit_file());
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->LOAD(path.c_str()), 1);
  EXPECT_EQ(dib->SAVE(path.c_str()), 0);
  HFILE h = _lopen(path.c_str(), OF_READWRITE);
  EXPECT_EQ(dib->SAVE(static_cast<int>(h)), 0);
  _lclose(h);
  EXPECT_EQ(bytes("keep.bmp"), four_bit_file());
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/new.bmp")));
  EXPECT_EQ(dib->SAVE("C:\\new.bmp"), 0);
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/new.bmp")));
  dib->RELEASE();
}

TEST_F(VcDibTest, BlankImageAndPixelAddresses) {
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->CREATE(5, 3), 1);
  EXPECT_EQ(dib->STORAGEWIDTH(), 8);
  EXPECT_EQ(dib->GETNUMCLRENTRIES(), 256);
  EXPECT_EQ(dib->GETCLRTABADDRESS()[77].rgbGreen, 77);
  EXPECT_EQ(dib->ddb, nullptr) << "no device copy yet";
  auto* bits = static_cast<BYTE*>(dib->GETBITSADDRESS());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(bits[i], 0);
  EXPECT_EQ(dib->GETPIXELADDRESS(0, 0), bits + 16) << "the first byte of the last stored row";
  EXPECT_EQ(dib->GETPIXELADDRESS(4, 2), bits + 4);
  EXPECT_EQ(dib->GETPIXELADDRESS(5, 0), nullptr);
  EXPECT_EQ(dib->GETPIXELADDRESS(0, 3), nullptr);
  EXPECT_EQ(dib->GETPIXELADDRESS(-1, 0), nullptr);
  RECT r{};
  dib->GETRECT(&r);
  EXPECT_EQ(r.right, 5);
  EXPECT_EQ(r.bottom, 3);
  EXPECT_EQ(dib->CREATE(0, 3), 0);
  EXPECT_EQ(dib->CREATE(100000, 100000), 0) << "a block too large to have";
  EXPECT_EQ(dib->GETWIDTH(), 5);
  dib->RELEASE();
}

TEST_F(VcDibTest, ReferenceCounts) {
  VCDIB* dib = CREATEDIB();
  EXPECT_EQ(dib->refCount, 1u);
  EXPECT_EQ(dib->ADDREF(), 2u);
  EXPECT_EQ(dib->RELEASE(), 1u);
  EXPECT_EQ(dib->RELEASE(), 0u);  // deleted (ASan would report a use after this)
}

TEST_F(VcDibTest, CopyBitsSkipsTheTransparentByte) {
  VCDIB* src = CREATEDIB();
  VCDIB* dst = CREATEDIB();
  src->CREATE(4, 4);
  dst->CREATE(6, 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) *src->GETPIXELADDRESS(x, y) = static_cast<BYTE>((x + y) % 2 ? 0xFF : 10 * y + x);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) *dst->GETPIXELADDRESS(x, y) = 7;
  src->COPYBITS(dst, 1, 2, 3, 2, 0, 1, 0x000000FF);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      BYTE expected = 7;
      if (x >= 1 && x < 4 && y >= 2 && y < 4) {
        int sx = x - 1, sy = y - 2 + 1;
        BYTE s = *src->GETPIXELADDRESS(sx, sy);
        if (s != 0xFF) expected = s;
      }
      EXPECT_EQ(*dst->GETPIXELADDRESS(x, y), expected) << x << "," << y;
    }
  }
  src->COPYBITS(dst, 0, 0, 4, 4, 0, 0, 0xFFFFFFFF);
  EXPECT_EQ(*dst->GETPIXELADDRESS(1, 0), 0xFF) << "every byte copied";
  // Blocks outside either image are not copied.
  *dst->GETPIXELADDRESS(5, 5) = 3;
  src->COPYBITS(dst, 4, 4, 4, 4, 0, 0, 0xFFFFFFFF);
  src->COPYBITS(dst, 0, 0, 2, 2, 3, 3, 0xFFFFFFFF);
  src->COPYBITS(dst, 0, 0, -1, 2, 0, 0, 0xFFFFFFFF);
  EXPECT_EQ(*dst->GETPIXELADDRESS(5, 5), 3);
  src->RELEASE();
  dst->RELEASE();
}

TEST_F(VcDibTest, DrawModesAndTheColourMask) {
  HBITMAP source = imgtest::paint_bitmap(8, 8, [](int x, int y) {
    return (x >= 2 && x < 6 && y >= 2 && y < 6) ? RGB(200, 0, 0) : RGB(0, 0, 255);
  });
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->CREATE(source, nullptr), 1);
  DeleteObject(source);
  EXPECT_EQ(dib->GETWIDTH(), 8) << "size from the device copy";
  for (unsigned long mode : {2ul, 3ul, 9ul}) {
    Canvas c(10, 10, kWhite);
    dib->DRAW(c.dc(), 0, 0, mode);
    EXPECT_EQ(c.at(0, 0), kWhite) << "mode " << mode;
  }
  {
    Canvas c(10, 10, kWhite);
    dib->DRAW(c.dc(), 0, 0, DIBDRAW_TRANSPARENT);
    EXPECT_EQ(c.at(0, 0), RGB(0, 0, 255)) << "without a mask, drawn as it is";
  }
  dib->SETMASK(RGB(0, 0, 255));
  ASSERT_NE(dib->mask, nullptr);
  Canvas c(10, 10, RGB(0, 255, 0));
  dib->DRAW(c.dc(), 1, 1, DIBDRAW_TRANSPARENT);
  EXPECT_EQ(c.at(1, 1), RGB(0, 255, 0)) << "the mask colour shows the target";
  EXPECT_EQ(c.at(3, 3), RGB(200, 0, 0));
  EXPECT_EQ(c.at(6, 6), RGB(200, 0, 0));
  EXPECT_EQ(c.at(7, 7), RGB(0, 255, 0));
  HWND w = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HDC wdc = GetDC(w);
  BitBlt(wdc, 0, 0, 10, 10, c.dc(), 0, 0, SRCCOPY);
  ReleaseDC(w, wdc);
  EXPECT_TRUE(platform::testing::save_window_png(w, root_.host("dib-transparent.png")));
  if (const char* keep = getenv("QV_KEEP_PNG")) platform::testing::save_window_png(w, std::string(keep) + "/dib-transparent.png");
  DestroyWindow(w);
  // Stretching when the rectangles differ.
  Canvas big(16, 16, kWhite);
  dib->DRAW(big.dc(), RECT{0, 0, 16, 16}, RECT{0, 0, 8, 8}, DIBDRAW_ASIS);
  EXPECT_EQ(big.at(1, 1), RGB(0, 0, 255));
  EXPECT_EQ(big.at(5, 5), RGB(200, 0, 0));
  EXPECT_EQ(big.at(13, 13), RGB(0, 0, 255));
  dib->RELEASE();
}

TEST_F(VcDibTest, DeviceBitmapsGetADeviceIndependentForm) {
  HBITMAP source = imgtest::paint_bitmap(3, 2, [](int x, int) { return RGB(x * 50, 10, 20); });
  VCDIB* dib = CREATEDIB();
  dib->options = DIBO_DIBONLY;
  ASSERT_EQ(dib->CREATE(source, nullptr), 1);
  ASSERT_NE(dib->GETBITMAPINFOADDRESS(), nullptr);
  EXPECT_EQ(dib->GETBITMAPINFOADDRESS()->bmiHeader.biBitCount, 24);
  EXPECT_EQ(dib->GETWIDTH(), 3);
  auto* bits = static_cast<BYTE*>(dib->GETBITSADDRESS());
  EXPECT_EQ(bits[3 * 2 + 2], 100) << "red of pixel 2 in the bottom row";
  EXPECT_EQ(dib->CREATE(static_cast<HBITMAP>(nullptr), nullptr), 0);
  DeleteObject(source);
  dib->RELEASE();
}

TEST_F(VcDibTest, ResourcesOfBothKinds) {
  std::vector<uint8_t> packed = imgtest::packed_dib24(4, 2, [](int x, int) { return RGB(x, 1, 2); });
  std::vector<uint8_t> whole = four_bit_file();
  make("os2res.bmp", {"-size", "2x2", "xc:red", "-fill", "blue", "-draw", "point 0,0", "-type", "palette"}, "BMP2");
  std::vector<uint8_t> core = bytes("os2res.bmp");
  std::vector<uint8_t> short_packed(packed.begin(), packed.end() - 1);
  const platform::ResourceEntry resources[] = {
      {RT_BITMAP, MAKEINTRESOURCE(10), packed.data(), packed.size()},
      {"DIB", MAKEINTRESOURCE(11), whole.data(), whole.size()},
      {"DIB", MAKEINTRESOURCE(12), core.data(), core.size()},
      {RT_BITMAP, MAKEINTRESOURCE(13), short_packed.data(), short_packed.size()},
  };
  const platform::ModuleInfo info = {"DIBRESTEST", nullptr, nullptr, nullptr, nullptr, 0,
                                     resources, 4, nullptr, 0};
  platform::ModuleRegistrar reg(&info);
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->LOAD(reg.instance(), 10), 1);
  EXPECT_EQ(dib->GETWIDTH(), 4);
  EXPECT_EQ(static_cast<BYTE*>(dib->GETBITSADDRESS())[3 * 3 + 2], 3);
  EXPECT_TRUE(dib->flags & DIBF_OWNBITS);
  ASSERT_EQ(dib->LOAD(reg.instance(), 11), 1);
  EXPECT_EQ(dib->GETNUMCLRENTRIES(), 16);
  EXPECT_EQ(std::memcmp(dib->GETBITSADDRESS(), "\x12\x13", 2), 0);
  EXPECT_EQ(dib->LOAD(reg.instance(), 12), 0) << "only 40-byte headers in resources";
  EXPECT_EQ(dib->LOAD(reg.instance(), 13), 0) << "pixels missing";
  EXPECT_EQ(dib->LOAD(reg.instance(), 14), 0);
  EXPECT_EQ(dib->GETNUMCLRENTRIES(), 16);
  dib->RELEASE();
}

TEST_F(VcDibTest, StripsCutCellsAndListsNumberThem) {
  VCDIB* image = CREATEDIB();
  image->CREATE(64, 16);
  VCDIB* odd = CREATEDIB();
  odd->CREATE(70, 16);
  VCIMAGELIST* list = CREATEIMAGELIST();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 100u);
  EXPECT_EQ(list->ADDIMAGE(image, 4, 1), 0);
  EXPECT_EQ(list->count, 4u);
  EXPECT_EQ(list->ADDIMAGE(image, 4, 1), 4);
  EXPECT_EQ(list->ADDIMAGE(odd, 4, 1), 8);
  RECT r{};
  EXPECT_EQ(list->GETDIM(9, r), 1);
  EXPECT_EQ(r.left, 17) << "the cell within its own image";
  EXPECT_EQ(r.right, 34);
  EXPECT_EQ(list->GETDIM(12, r), 0);
  EXPECT_EQ(list->GETDIM(-1, r), 0);
  EXPECT_EQ(list->ADDIMAGE(image, 0, 1), -1);
  EXPECT_EQ(list->ADDIMAGE(image, 65, 1), -1) << "cells under a pixel wide";
  EXPECT_EQ(list->count, 12u);
  VCDIB* held = list->GETDIB(1);
  EXPECT_EQ(held, image);
  EXPECT_EQ(list->GETDIB(50), nullptr);
  list->FLUSH();
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(held->refCount, 2u) << "the caller's reference and the test's own";
  held->RELEASE();
  list->RELEASE();
  // A hundred images into a new list grow its table to 200.
  list = CREATEIMAGELIST();
  VCDIB* wide = CREATEDIB();
  wide->CREATE(100, 1);
  EXPECT_EQ(list->ADDIMAGE(wide, 100, 1), 0);
  EXPECT_EQ(list->capacity, 200u);
  EXPECT_EQ(list->ADDIMAGE(wide, 100, 1), 100);
  EXPECT_EQ(list->capacity, 400u);
  list->RELEASE();
  wide->RELEASE();
  odd->RELEASE();
  image->RELEASE();
}

TEST_F(VcDibTest, StripCellsDrawUnstretched) {
  HBITMAP source = imgtest::paint_bitmap(32, 8, [](int x, int y) {
    return y < 4 ? RGB(x / 8 * 60, 0, 0) : RGB(0, x / 8 * 60, 0);
  });
  VCDIB* dib = CREATEDIB();
  dib->CREATE(source, nullptr);
  DeleteObject(source);
  VCBITMAPLINE* line = CREATEBITMAPLINE();
  ASSERT_EQ(line->CREATE(dib, 10, 4, 2), 1);
  EXPECT_EQ(line->CREATE(dib, 0, 0, 1), 0);
  dib->RELEASE();  // the strip holds its own reference
  Canvas c(20, 20, kWhite);
  line->DRAW(c.dc(), 16, 5, 5, DIBDRAW_ASIS);  // row 1, column 2
  EXPECT_EQ(c.at(5, 5), RGB(0, 120, 0));
  EXPECT_EQ(c.at(12, 8), RGB(0, 120, 0));
  EXPECT_EQ(c.at(13, 5), kWhite);
  EXPECT_EQ(c.at(5, 9), kWhite);
  line->DRAW(c.dc(), 9, 0, 0, DIBDRAW_ASIS);
  line->DRAW(c.dc(), 18, 0, 0, DIBDRAW_ASIS);
  EXPECT_EQ(c.at(0, 0), kWhite) << "indexes outside the strip draw nothing";
  RECT r{};
  EXPECT_EQ(line->GETDIM(13, r), 1);
  EXPECT_EQ(r.left, 24);
  EXPECT_EQ(r.bottom, 4);
  VCDIB* got = line->GETDIB();
  EXPECT_EQ(got->refCount, 2u);
  got->RELEASE();
  line->RELEASE();
}

}  // namespace

namespace {

TEST_F(VcDibTest, PalettesAndCallerOwnedPixels) {
  VCDIB* dib = CREATEDIB();
  ASSERT_EQ(dib->CREATE(4, 2), 1);
  for (int x = 0; x < 4; ++x) *dib->GETPIXELADDRESS(x, 0) = static_cast<BYTE>(x * 80);
  HPALETTE pal = dib->GETLOGICALPALETTE();
  ASSERT_NE(pal, nullptr);
  EXPECT_TRUE(dib->flags & DIBF_OWNPALETTE);
  EXPECT_EQ(dib->GETLOGICALPALETTE(), pal) << "made once";
  PALETTEENTRY e[256];
  EXPECT_EQ(GetPaletteEntries(pal, 0, 256, e), 256u);
  EXPECT_EQ(e[80].peRed, 80);
  HPALETTE copy = dib->COPYPALETTE(pal);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetPaletteEntries(copy, 0, 256, e), 256u);
  DeleteObject(copy);
  EXPECT_EQ(dib->COPYPALETTE(nullptr), nullptr);
  EXPECT_EQ(dib->COPYDDB(nullptr), nullptr);
  dib->options = DIBO_PALETTE;
  Canvas c(4, 2, kWhite);
  dib->DRAW(c.dc(), 0, 0, DIBDRAW_ASIS);
  EXPECT_EQ(c.at(1, 0), RGB(80, 80, 80));
  EXPECT_EQ(c.at(3, 1), RGB(0, 0, 0));
  // A header and pixels handed in stay the caller's.
  std::vector<uint8_t> pixels(8, 0);
  VCDIB* other = CREATEDIB();
  other->options = DIBO_DIBONLY;
  ASSERT_EQ(other->CREATE(dib->GETBITMAPINFOADDRESS(), pixels.data()), 1);
  EXPECT_EQ(other->GETBITSADDRESS(), pixels.data());
  EXPECT_FALSE(other->flags & DIBF_OWNBITS);
  EXPECT_EQ(other->ddb, nullptr) << "DIBO_DIBONLY makes no device copy";
  EXPECT_EQ(other->GETNUMCLRENTRIES(), 256);
  EXPECT_EQ(other->CREATE(static_cast<const BITMAPINFO*>(nullptr), nullptr), 0);
  // A mask image is held by reference.
  other->SETMASK(dib);
  EXPECT_EQ(dib->refCount, 2u);
  other->RELEASE();
  EXPECT_EQ(dib->refCount, 1u);
  dib->RELEASE();
}

}  // namespace
