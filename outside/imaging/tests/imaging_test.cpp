// The imaging layer against pictures made by ImageMagick and netpbm: what it reads, what it
// writes (read back by ImageMagick), the DIB conversions and the colour reduction.
#include <qvimaging.h>

#include <platform/test_support.h>
#include <win/kernel.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Tests the QVImg functions, chiefly with small pictures whose pixels come from a formula.
// WritePpm writes such a picture as text, command line tools turn it into the format under test,
// and Pixel decodes the loaded image for comparison with Colour. Each test has its own temporary
// C: drive, which the shell and streams reach through Host and the library through Dos, both
// naming the same file.
class ImagingTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;
  std::string Host(const std::string& name) const { return root_.host("c/" + name); }
  static std::string Dos(const std::string& name) { return "C:\\" + name; }
  static bool Shell(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }
  // A plain PPM of w by h in `colours` colours; the colour of (x, y) is Colour(x, y).
  static RGBQUAD Colour(int x, int y, int w, int colours) {
    // Pixels are numbered along the rows and the number wraps at `colours`: in a picture 9 wide
    // with 16 colours, (3, 2) is 21 % 16 = 5, giving red 185, green 212, blue 110. The multipliers
    // are odd, so numbers below 256 all give different colours; from 256 on they repeat.
    int c = (y * w + x) % colours;
    RGBQUAD q{};
    q.rgbRed = static_cast<BYTE>((c * 37) % 256);
    q.rgbGreen = static_cast<BYTE>((c * 91 + 13) % 256);
    q.rgbBlue = static_cast<BYTE>((c * 53 + 101) % 256);
    return q;
  }
  void WritePpm(const std::string& name, int w, int h, int colours) {
    std::ofstream out(Host(name));
    out << "P3\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        RGBQUAD q = Colour(x, y, w, colours);
        // BYTE is a character type to the stream, so without int() it would write raw characters
        // instead of decimal numbers.
        out << int(q.rgbRed) << " " << int(q.rgbGreen) << " " << int(q.rgbBlue) << "\n";
      }
  }
  static RGBQUAD Pixel(const QVIMAGE& im, int x, int y) {
    // Rows are stored bottom up: in a picture 23 high, y = 0 lies 22 lines into the buffer.
    const uint8_t* row = im.bits + static_cast<size_t>(im.bytesPerLine) * (im.height - 1 - y);
    if (im.bitsPerPixel == 24) {
      RGBQUAD q{};
      q.rgbBlue = row[3 * x], q.rgbGreen = row[3 * x + 1], q.rgbRed = row[3 * x + 2];
      if (im.order == QVIMG_ORDER_RGB) std::swap(q.rgbBlue, q.rgbRed);
      return q;
    }
    // The leftmost pixel sits in the highest bits: at 1 bit, x = 9 is bit 6 of byte 1; at 4 bits,
    // x = 3 is the low half of byte 1.
    int i = im.bitsPerPixel == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1
            : im.bitsPerPixel == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                   : row[x];
    return im.palette[i];
  }
  static bool Same(RGBQUAD a, RGBQUAD b) { return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue; }
  // Streams and shell redirection do not create directories, so the drive's root must exist before
  // a test writes to it.
  void SetUp() override { std::filesystem::create_directories(Host("")); }
};

// A width of 37 does not fill whole bytes at 1 or 4 bits, so lines that end inside a byte are
// covered too.
TEST_F(ImagingTest, ReadsEveryFormatAndDepthPixelForPixel) {
  struct Case {
    const char* name;
    int colours;
    const char* command;
    int format, bits;
  } cases[] = {
      {"b1.bmp", 2, "ppmtobmp -bpp 1", QVIMG_FILE_BMP, 1},
      {"b4.bmp", 16, "ppmtobmp -bpp 4", QVIMG_FILE_BMP, 4},
      {"b8.bmp", 200, "ppmtobmp -bpp 8", QVIMG_FILE_BMP, 8},
      {"b24.bmp", 300, "ppmtobmp -bpp 24", QVIMG_FILE_BMP, 24},
      {"os2.bmp", 16, "ppmtobmp -os2 -bpp 4", QVIMG_FILE_BMP, 4},
      {"g2.gif", 2, "pamtogif", QVIMG_FILE_GIF, 1},
      {"g16.gif", 16, "pamtogif", QVIMG_FILE_GIF, 4},
      {"g256.gif", 200, "pamtogif", QVIMG_FILE_GIF, 8},
      {"gi.gif", 200, "pamtogif -interlace", QVIMG_FILE_GIF, 8},
  };
  for (const Case& c : cases) {
    WritePpm("src.ppm", 37, 23, c.colours);
    ASSERT_TRUE(Shell(std::string(c.command) + " " + Host("src.ppm") + " > " + Host(c.name))) << c.name;
    QVIMAGEINFO info{};
    ASSERT_EQ(QVImgFileInfo(Dos(c.name).c_str(), &info), QVIMG_SUCCESS) << c.name;
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, 37);
    EXPECT_EQ(info.height, 23);
    EXPECT_EQ(info.bitsPerPixel, c.bits) << c.name;
    QVIMAGE im{};
    // Asks for the depth and order QVImgFileInfo reported, so the pixels are compared in the
    // file's own form.
    ASSERT_EQ(QVImgLoad(Dos(c.name).c_str(), &im, info.bitsPerPixel, info.order), QVIMG_SUCCESS) << c.name;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_TRUE(Same(Pixel(im, x, y), Colour(x, y, 37, c.colours))) << c.name << " " << x << "," << y;
    QVImgFree(&im);
  }
}

TEST_F(ImagingTest, ReadsXbmWithItsDeclaredSize) {
  // Ten pixels need two bytes a row, so the four bytes make two rows. XBM puts the leftmost pixel
  // in the lowest bit and a set bit is black: 0x01 blackens pixel 0, and 0x02 in the second byte
  // blackens pixel 8 + 1 = 9.
  std::ofstream(Host("x.xbm")) << "#define x_width 10\n#define x_height 2\nstatic char x_bits[] = {\n"
                                  "0x01, 0x02, 0x00, 0x00 };\n";
  QVIMAGEINFO info{};
  ASSERT_EQ(QVImgFileInfo(Dos("x.xbm").c_str(), &info), QVIMG_SUCCESS);
  EXPECT_EQ(info.format, QVIMG_FILE_XBM);
  EXPECT_EQ(info.width, 10);
  EXPECT_EQ(info.height, 2);
  QVIMAGE im{};
  ASSERT_EQ(QVImgLoad(Dos("x.xbm").c_str(), &im, 1, 0), QVIMG_SUCCESS);
  EXPECT_EQ(Pixel(im, 0, 0).rgbRed, 0);
  EXPECT_EQ(Pixel(im, 1, 0).rgbRed, 255);
  EXPECT_EQ(Pixel(im, 9, 0).rgbRed, 0);  // bit 1 of the second byte
  EXPECT_EQ(Pixel(im, 0, 1).rgbRed, 255);
  QVImgFree(&im);
}

TEST_F(ImagingTest, RefusesPcxDamageAndHugeSizes) {
  WritePpm("src.ppm", 8, 8, 16);
  ASSERT_TRUE(Shell("ppmtopcx " + Host("src.ppm") + " > " + Host("p.pcx")));
  QVIMAGEINFO info{};
  QVIMAGE im{};
  EXPECT_EQ(QVImgFileInfo(Dos("p.pcx").c_str(), &info), QVIMG_ERR_FORMAT);
  EXPECT_EQ(QVImgLoad(Dos("p.pcx").c_str(), &im, 0, 0), QVIMG_ERR_FORMAT);
  EXPECT_EQ(QVImgLoad(Dos("none.bmp").c_str(), &im, 0, 0), QVIMG_ERR_FILE);
  // A BMP header claiming 60000 by 60000 pixels.
  std::string bmp = "BM" + std::string(8, '\0') + std::string("\x36\0\0\0\x28\0\0\0", 8);
  // Both sizes are 0x0000EA60 = 60000, low byte first, at 24 bits. The picture would take 180,000
  // bytes a line and 10.8 billion in all, more than 32 bits can count, while the file ends after
  // its 54 header bytes. The explicit lengths keep the zero bytes in the strings.
  bmp += std::string("\x60\xea\0\0\x60\xea\0\0\x01\0\x18\0", 12) + std::string(24, '\0');
  std::ofstream(Host("huge.bmp"), std::ios::binary) << bmp;
  EXPECT_EQ(QVImgLoad(Dos("huge.bmp").c_str(), &im, 0, 0), QVIMG_ERR_FORMAT);
  std::ofstream(Host("huge.xbm")) << "#define a_width 99999\n#define a_height 99999\n{ 0x00 }";
  EXPECT_EQ(QVImgLoad(Dos("huge.xbm").c_str(), &im, 0, 0), QVIMG_ERR_FORMAT);
  EXPECT_EQ(im.bits, nullptr);
}

TEST_F(ImagingTest, SavesBmpAndGifThatImageMagickReads) {
  WritePpm("src.ppm", 20, 10, 300);
  ASSERT_TRUE(Shell("ppmtobmp -bpp 24 " + Host("src.ppm") + " > " + Host("t.bmp")));
  QVIMAGE im{};
  ASSERT_EQ(QVImgLoad(Dos("t.bmp").c_str(), &im, 24, QVIMG_ORDER_BGR), QVIMG_SUCCESS);
  ASSERT_EQ(QVImgSave(Dos("out.gif").c_str(), &im, QVIMG_FILE_GIF, 8, 0), QVIMG_SUCCESS);
  ASSERT_EQ(QVImgSave(Dos("out.bmp").c_str(), &im, QVIMG_FILE_BMP, 1, 0), QVIMG_SUCCESS);
  EXPECT_EQ(QVImgSave(Dos("out.png").c_str(), &im, 99, 8, 0), QVIMG_ERR_PARAM);
  std::string gif_id = "identify -format '%m %w %h' " + Host("out.gif");
  std::string bmp_id = "identify -format '%m %w %h %z' " + Host("out.bmp");
  auto capture = [](const std::string& cmd) { return platform::testing::run_command(cmd); };
  EXPECT_EQ(capture(gif_id), "GIF 20 10");
  EXPECT_EQ(capture(bmp_id), "BMP3 20 10 1");  // the Windows 3 form
  // Our own reader reads both back: the GIF at 8 bits, pixels near the source colours.
  QVIMAGE back{};
  // Passing 0 as the depth keeps the file's own, so the GIF comes back at 8 bits and the BMP below
  // at 1.
  ASSERT_EQ(QVImgLoad(Dos("out.gif").c_str(), &back, 0, 0), QVIMG_SUCCESS);
  EXPECT_EQ(back.bitsPerPixel, 8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      RGBQUAD a = Pixel(back, x, y), b = Colour(x, y, 20, 300);
      // The bytes are promoted to int before the subtraction, so the difference can be negative: a
      // source value of 100 accepts 74 to 126.
      EXPECT_LE(std::abs(a.rgbRed - b.rgbRed), 26);
      EXPECT_LE(std::abs(a.rgbBlue - b.rgbBlue), 26);
    }
  QVImgFree(&back);
  ASSERT_EQ(QVImgLoad(Dos("out.bmp").c_str(), &back, 0, 0), QVIMG_SUCCESS);
  EXPECT_EQ(back.bitsPerPixel, 1);
  QVImgFree(&back);
  QVImgFree(&im);
}

TEST_F(ImagingTest, DibRoundTripAndColourReduction) {
  WritePpm("src.ppm", 9, 7, 16);
  ASSERT_TRUE(Shell("ppmtobmp -bpp 4 " + Host("src.ppm") + " > " + Host("t.bmp")));
  QVIMAGE im{};
  ASSERT_EQ(QVImgLoad(Dos("t.bmp").c_str(), &im, 0, 0), QVIMG_SUCCESS);
  HGLOBAL dib = QVImgToDIB(&im);
  ASSERT_NE(dib, nullptr);
  auto* info = static_cast<BITMAPINFO*>(GlobalLock(dib));
  EXPECT_EQ(info->bmiHeader.biBitCount, 4);
  QVIMAGE copy{};
  ASSERT_EQ(QVImgInit(&copy, 0, 0, 1), QVIMG_SUCCESS);
  // The pixels follow the 40-byte header and the 16 palette entries of 4 bytes, at offset 104.
  // This holds only for a 4-bit DIB with a full palette.
  ASSERT_EQ(QVImgFromDIB(reinterpret_cast<uint8_t*>(info) + 40 + 16 * 4, info, &copy), QVIMG_SUCCESS);
  GlobalUnlock(dib);
  GlobalFree(dib);
  // The DIB is already freed here, so the pixels compared must be copy's own.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_TRUE(Same(Pixel(copy, x, y), Pixel(im, x, y)));
  // In place to 24 bits keeps the colours; to 1 bit leaves black and white.
  ASSERT_EQ(QVImgColorRes(&copy, &copy, 24, 0x00010002, nullptr, 0), QVIMG_SUCCESS);
  EXPECT_EQ(copy.bitsPerPixel, 24);
  EXPECT_TRUE(Same(Pixel(copy, 3, 2), Pixel(im, 3, 2)));
  ASSERT_EQ(QVImgColorRes(&copy, &copy, 1, 0x00010002, nullptr, 0), QVIMG_SUCCESS);
  EXPECT_EQ(copy.bitsPerPixel, 1);
  EXPECT_EQ(copy.colours, 2);
  HDC screen = GetDC(nullptr);
  HBITMAP ddb = QVImgToDDB(screen, &copy);
  EXPECT_NE(ddb, nullptr);
  DeleteObject(ddb);
  ReleaseDC(nullptr, screen);
  QVImgFree(&copy);
  QVImgFree(&im);
  // A freed image has nothing to convert, and the result is a null handle.
  EXPECT_EQ(QVImgToDIB(&im), nullptr);
}

}  // namespace
