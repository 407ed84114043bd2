// Our decoders beside giflib and libjpeg-turbo on the same files in the same run; each pair
// is checked first to give the same picture. libjpeg-turbo decodes as ours does (float IDCT,
// no fancy upsampling, three bytes of blue, green and red per pixel into one whole picture)
// and, as the anchor a program would take, with its default integer IDCT (its fastest
// accurate road), fancy upsampling still off so that the work stays the same. Both sides
// start from the file in memory and zero a picture of the same size; ours is fed in 16 KB
// pieces and its rows are copied out of the decoder's band, as a page's picture takes them.
// Every pair runs both sides in turn in each iteration (alternating.h), which goes first
// alternating, and reports each side's median: on a shared machine both meet the same load.
#include <htmlview/images/decoder.h>
#include <htmlview/images/jpeg.h>

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include "alternating.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixtures, made once with ImageMagick and cjpeg.
std::string g_made_dir;  // removed when the program ends

const std::string& FixtureDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qvimgbenchXXXXXX";
    std::string d = mkdtemp(tmpl);
    std::string big = d + "/big.ppm", gifsrc = d + "/gifsrc.ppm";
    std::system(("convert -size 4000x3000 -seed 4 plasma:red-blue -depth 8 " + big + " 2>/dev/null").c_str());
    std::system(("cjpeg -sample 2x2 -quality 85 " + big + " > " + d + "/s420.jpg").c_str());
    std::system(("cjpeg -sample 1x1 -quality 85 " + big + " > " + d + "/s444.jpg").c_str());
    std::system(("convert -size 1600x1200 -seed 5 plasma:green-yellow -colors 256 " + d + "/plain.gif 2>/dev/null").c_str());
    std::system(("convert " + d + "/plain.gif -interlace GIF " + d + "/interlaced.gif 2>/dev/null").c_str());
    g_made_dir = d;
    return d;
  }();
  return dir;
}

const std::string& Fixture(const std::string& name) {
  const std::string& dir = FixtureDir();
  static std::vector<std::pair<std::string, std::string>> cache;
  for (auto& c : cache)
    if (c.first == name) return c.second;
  cache.emplace_back(name, ReadFile(dir + "/" + name));
  return cache.back().second;
}

struct Sink : IImageSink {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  void ImageBegin(CImageDecoder* d) override {
    width = d->width;
    height = d->height;
    pixels.assign(static_cast<size_t>(width) * height * (d->bitsPerPixel == 24 ? 3 : 1), 0);
  }
  void ImageRows(CImageDecoder* d, int done) override {
    if (done) return;
    int bpp = d->bitsPerPixel == 24 ? 3 : 1;
    for (int r = 0; r < d->bandRows; ++r) {
      int y = d->bandTop + r * d->rowRepeat;
      if (y >= height) break;
      std::memcpy(&pixels[static_cast<size_t>(y) * width * bpp], d->rowBuffer + static_cast<size_t>(r) * d->rowStride,
                  static_cast<size_t>(width) * bpp);
    }
  }
};

void OurDecode(const char* kind, const std::string& data, Sink* sink) {
  auto d = CreateImageDecoder(kind, sink);
  d->Begin();
  // Pieces of 16 KB, as they arrive from the network.
  for (size_t p = 0; p < data.size(); p += 16384)
    d->Write(data.data() + p, static_cast<uint32_t>(std::min<size_t>(16384, data.size() - p)));
  d->End();
}

struct Mem {
  const std::string* data;
  size_t pos;
};

std::vector<uint8_t> GiflibDecode(const std::string& data) {
  Mem m{&data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&m, [](GifFileType* g, GifByteType* buf, int n) {
    Mem* mm = static_cast<Mem*>(g->UserData);
    int take = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), mm->data->size() - mm->pos));
    std::memcpy(buf, mm->data->data() + mm->pos, static_cast<size_t>(take));
    mm->pos += static_cast<size_t>(take);
    return take;
  }, &err);
  std::vector<uint8_t> out;
  if (gif && DGifSlurp(gif) == GIF_OK) {
    SavedImage& im = gif->SavedImages[0];
    out.assign(im.RasterBits, im.RasterBits + im.ImageDesc.Width * im.ImageDesc.Height);
  }
  DGifCloseFile(gif, &err);
  return out;
}

std::vector<uint8_t> LibjpegDecode(const std::string& data, bool ycc = false, J_DCT_METHOD method = JDCT_FLOAT) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = method;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.out_color_space = ycc ? JCS_YCbCr : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> out(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

bool CheckSame(const char* kind, const std::string& name) {
  Sink s;
  OurDecode(kind, Fixture(name), &s);
  if (std::strcmp(kind, "gif") == 0) {
    if (s.pixels != GiflibDecode(Fixture(name))) return false;
    return true;
  }
  // libjpeg-turbo's samples put through the same shift-and-add conversion as ours.
  std::vector<uint8_t> ref = LibjpegDecode(Fixture(name), true);
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (size_t i = 0; i + 2 < ref.size(); i += 3) {
    int y = ref[i], cb = ref[i + 1] - 128, cr = ref[i + 2] - 128;
    ref[i] = clamp(y + cb + (cb >> 1) + (cb >> 2));
    ref[i + 1] = clamp(y - (cb >> 2) - (cb >> 3) - (cr >> 1) - (cr >> 2));
    ref[i + 2] = clamp(y + cr + (cr >> 1));
  }
  if (ref.size() != s.pixels.size()) {
    std::fprintf(stderr, "%s: %zu bytes against %zu\n", name.c_str(), s.pixels.size(), ref.size());
    return false;
  }
  double sum = 0;
  for (size_t i = 0; i < ref.size(); ++i) sum += std::abs(int(ref[i]) - int(s.pixels[i]));
  double mean = sum / static_cast<double>(ref.size());
  std::fprintf(stderr, "%s: mean difference %.3f per channel\n", name.c_str(), mean);
  return mean < 1.0;  // the IDCT's rounding is the only difference
}

// The integer IDCT rounds otherwise than the float one: its picture is checked against the
// float one's within the same margin as ours.
bool CheckIslow(const std::string& name) {
  std::vector<uint8_t> a = LibjpegDecode(Fixture(name)), b = LibjpegDecode(Fixture(name), false, JDCT_ISLOW);
  if (a.size() != b.size() || a.empty()) return false;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size()) < 1.0;
}

enum class Peer { kGiflib, kLibjpegFloat, kLibjpegIslow };

// Ours beside the peer on one file: counters ours_us and theirs_us (medians), ratio.
void BM_Paired(benchmark::State& state, const char* kind, const char* name, Peer peer) {
  if (!CheckSame(kind, name)) {
    state.SkipWithError("our decode differs from the library's");
    return;
  }
  if (peer == Peer::kLibjpegIslow && !CheckIslow(name)) {
    state.SkipWithError("the integer IDCT's picture differs");
    return;
  }
  const std::string& data = Fixture(name);
  bench_pairs::Alternate(
      state, "ours_us", "theirs_us",
      [&] {
        Sink s;
        OurDecode(kind, data, &s);
        benchmark::DoNotOptimize(s.pixels.data());
      },
      [&] {
        std::vector<uint8_t> p = peer == Peer::kGiflib        ? GiflibDecode(data)
                                 : peer == Peer::kLibjpegFloat ? LibjpegDecode(data)
                                                               : LibjpegDecode(data, false, JDCT_ISLOW);
        benchmark::DoNotOptimize(p.data());
      });
}

BENCHMARK_CAPTURE(BM_Paired, gif_plain, "gif", "plain.gif", Peer::kGiflib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Paired, gif_interlaced, "gif", "interlaced.gif", Peer::kGiflib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Paired, jpeg_420_float, "jpeg", "s420.jpg", Peer::kLibjpegFloat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Paired, jpeg_444_float, "jpeg", "s444.jpg", Peer::kLibjpegFloat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Paired, jpeg_420_islow, "jpeg", "s420.jpg", Peer::kLibjpegIslow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Paired, jpeg_444_islow, "jpeg", "s444.jpg", Peer::kLibjpegIslow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_made_dir.empty()) std::system(("rm -rf '" + g_made_dir + "'").c_str());
  return 0;
}
