// A grid of decoded fixtures drawn by CImageSurface::Draw on 8-, 16- and 24-bit screens, the
// transparent ones over a checked background, saved as PNG files (image_grid_<bits>.png, in the
// folder QV_SCREENSHOT_DIR names when it is set, else in the test's own folder, which goes with it).
#include <htmlview/images/jpeg.h>
#include <htmlview/images/surface.h>
#include <platform/gdi_internal.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decodes straight into a surface for the screen, as the loader does.
struct SurfaceSink : IImageSink {
  HDC dc;
  std::unique_ptr<CImageSurface> surface;
  int w = 0, h = 0;
  void ImageBegin(CImageDecoder* d) override {
    RECT r{0, 0, d->width, d->height};
    w = d->width;
    h = d->height;
    surface = std::make_unique<CImageSurface>(dc, r, d->transparentIndex, RGB(255, 255, 255));
    surface->Attach(d);
  }
  void ImageRows(CImageDecoder*, int done) override {
    if (done) surface->Detach();
    else surface->WriteRows(dc);
  }
};

TEST(ImageGrid, FixturesDrawnOnEightSixteenAndTwentyFourBitScreens) {
  char tmpl[] = "/tmp/qvgridXXXXXX";
  std::string dir = mkdtemp(tmpl);
  auto sh = [](const std::string& c) { return std::system((c + " 2>/dev/null").c_str()); };
  sh("convert -size 96x64 -seed 2 plasma:red-blue -depth 8 " + dir + "/src.ppm");
  sh("convert " + dir + "/src.ppm -colors 64 " + dir + "/a.gif");
  sh("convert -size 96x64 radial-gradient:yellow-none -colors 32 -background none " + dir + "/t.gif");
  sh("convert " + dir + "/src.ppm -interlace GIF " + dir + "/i.gif");
  sh("cjpeg -sample 2x2 " + dir + "/src.ppm > " + dir + "/a.jpg");
  sh("cjpeg -grayscale " + dir + "/src.ppm > " + dir + "/g.jpg");
  sh("pnmquant 16 " + dir + "/src.ppm 2>/dev/null | ppmtobmp -bpp 4 > " + dir + "/a.bmp");
  sh("ppmtobmp -bpp 24 " + dir + "/src.ppm > " + dir + "/b.bmp");
  struct {
    const char* file;
    const char* kind;
  } fixtures[] = {{"a.gif", "gif"}, {"t.gif", "gif"}, {"i.gif", "gif"}, {"a.jpg", "jpeg"},
                  {"g.jpg", "jpeg"}, {"a.bmp", "bmp"}, {"b.bmp", "bmp"}, {"/usr/include/X11/bitmaps/xlogo64", "xbm"}};
  for (int bits : {8, 16, 24}) {
    platform::set_screen_mode(640, 480, bits, bits == 16);
    HDC screen = GetDC(nullptr);
    if (bits == 8) BuildColourTables(screen);
    HDC canvas = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4 * 110, 2 * 80);
    HGDIOBJ old = SelectObject(canvas, bitmap);
    HBRUSH light = CreateSolidBrush(RGB(220, 220, 220)), dark = CreateSolidBrush(RGB(120, 160, 120));
    for (int y = 0; y < 160; y += 8)
      for (int x = 0; x < 440; x += 8) {
        RECT cell{x, y, x + 8, y + 8};
        FillRect(canvas, &cell, ((x + y) / 8) % 2 ? dark : light);
      }
    DeleteObject(light);
    DeleteObject(dark);
    int drawn = 0;
    for (size_t i = 0; i < sizeof fixtures / sizeof fixtures[0]; ++i) {
      std::string path = fixtures[i].file[0] == '/' ? fixtures[i].file : dir + "/" + fixtures[i].file;
      std::string data = ReadFile(path);
      ASSERT_FALSE(data.empty()) << path;
      SurfaceSink sink;
      sink.dc = screen;
      auto d = CreateImageDecoder(fixtures[i].kind, &sink);
      d->Begin();
      d->Write(data.data(), static_cast<uint32_t>(data.size()));
      d->End();
      ASSERT_TRUE(sink.surface && sink.surface->Valid()) << path;
      int cx = static_cast<int>(i % 4) * 110 + 5, cy = static_cast<int>(i / 4) * 80 + 5;
      RECT dest{cx, cy, cx + sink.w, cy + sink.h};
      sink.surface->Draw(canvas, nullptr, dest);
      ++drawn;
    }
    EXPECT_EQ(drawn, 8);
    // The transparent GIF's corner shows the checked background through.
    COLORREF corner = GetPixel(canvas, 110 + 5, 5);
    EXPECT_TRUE(GetGValue(corner) > 100) << bits;
    const char* shots = std::getenv("QV_SCREENSHOT_DIR");
    std::string png = (shots && *shots ? std::string(shots) : dir) + "/image_grid_" + std::to_string(bits) + ".png";
    EXPECT_TRUE(platform::save_surface_png(*platform::bitmap_surface(bitmap), png)) << png;
    SelectObject(canvas, old);
    DeleteObject(bitmap);
    DeleteDC(canvas);
    ReleaseDC(nullptr, screen);
  }
  platform::set_screen_mode(1024, 768, 24);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
