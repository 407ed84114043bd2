// The JPEG decoder against libjpeg-turbo with the float IDCT and no fancy upsampling: grey
// within 1 (the IDCT's rounding is the only difference), colour within 5 of the same
// shift-and-add conversion applied to libjpeg-turbo's YCbCr samples.
#include <htmlview/images/jpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../decoders/jpeg_kernels.h"
#include "fnv_hash.h"

namespace {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/qvjpegtestXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::system(("rm -rf " + path).c_str()); }
};
std::string TempDir() {
  static ScratchDir dir;
  return dir.path;
}
int Shell(const std::string& c) { return std::system(c.c_str()); }
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Sink : IImageSink {
  int begins = 0, done = 0, width = 0, height = 0;
  std::vector<int> bandTops;
  int bandRows = 0;
  std::vector<uint8_t> bgr;
  void ImageBegin(CImageDecoder* d) override {
    ++begins;
    width = d->width;
    height = d->height;
    bandRows = d->bandRows;
    bgr.assign(static_cast<size_t>(width) * height * 3, 0);
  }
  void ImageRows(CImageDecoder* d, int f) override {
    if (f) {
      ++done;
      return;
    }
    bandTops.push_back(d->bandTop);
    for (int r = 0; r < d->bandRows; ++r) {
      int y = d->bandTop + r;
      if (y >= height) break;
      std::memcpy(&bgr[static_cast<size_t>(y) * width * 3], d->rowBuffer + static_cast<size_t>(r) * d->rowStride,
                  static_cast<size_t>(width) * 3);
    }
  }
};

struct Result {
  Sink sink;
  int16_t last = 0;
  bool error = false;
};

void Decode(const std::string& data, int mode, Result* out, unsigned seed = 5) {
  CJpegDecoder d(&out->sink);
  d.Begin();
  std::mt19937 rng(seed);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t n = data.size() - pos;
    if (mode == 1) n = 1;
    if (mode == 2) n = std::min<size_t>(n, 1 + rng() % 900);
    out->last = d.Write(data.data() + pos, static_cast<uint32_t>(n));
    if (out->last == DECODE_ERROR) out->error = true;
    pos += n;
  }
  d.End();
}

struct Reference {
  int w = 0, h = 0, comps = 0;
  std::vector<uint8_t> bgr;
};

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg-turbo's samples with the float IDCT and replication upsampling, converted with the
// shift-and-add equations.
bool LibjpegReference(const std::string& data, Reference* ref) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1); };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_start_decompress(&cinfo);
  ref->w = static_cast<int>(cinfo.output_width);
  ref->h = static_cast<int>(cinfo.output_height);
  ref->comps = cinfo.output_components;
  ref->bgr.assign(static_cast<size_t>(ref->w) * ref->h * 3, 0);
  std::vector<uint8_t> row(static_cast<size_t>(ref->w) * ref->comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
    for (int x = 0; x < ref->w; ++x) {
      uint8_t* o = &ref->bgr[(static_cast<size_t>(y) * ref->w + x) * 3];
      if (ref->comps == 1) {
        o[0] = o[1] = o[2] = row[static_cast<size_t>(x)];
        continue;
      }
      int lum = row[3 * static_cast<size_t>(x)], cb = row[3 * static_cast<size_t>(x) + 1] - 128, cr = row[3 * static_cast<size_t>(x) + 2] - 128;
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      o[2] = clamp(lum + cr + (cr >> 1));
      o[1] = clamp(lum - (cb >> 2) - (cb >> 3) - (cr >> 1) - (cr >> 2));
      o[0] = clamp(lum + cb + (cb >> 1) + (cb >> 2));
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::string MakeJpeg(const std::string& name, int w, int h, const std::string& options) {
  std::string ppm = TempDir() + "/" + name + ".ppm", jpg = TempDir() + "/" + name + ".jpg";
  Shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -seed 9 plasma:green-orange -depth 8 " + ppm +
        " 2>/dev/null");
  EXPECT_EQ(Shell("cjpeg " + options + " " + ppm + " > " + jpg + " 2>/dev/null"), 0) << options;
  return ReadFile(jpg);
}

void ExpectNear(const Result& got, const Reference& ref, bool grey, const std::string& what) {
  ASSERT_EQ(got.sink.width, ref.w) << what;
  ASSERT_EQ(got.sink.height, ref.h) << what;
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < ref.bgr.size(); ++i) {
    int diff = std::abs(int(got.sink.bgr[i]) - int(ref.bgr[i]));
    worst = std::max(worst, diff);
    sum += diff;
  }
  double mean = sum / static_cast<double>(ref.bgr.size());
  EXPECT_LE(worst, grey ? 1 : 5) << what;
  // The IDCT truncates where libjpeg-turbo rounds, which lowers every Y, Cb and Cr sample by
  // half a step on average; the colour equations carry that into up to 1.25 steps per channel.
  EXPECT_LT(mean, grey ? 0.6 : 1.0) << what;
}

TEST(JpegDecoder, CjpegFilesMatchLibjpegTurboInAnyPieces) {
  struct Case {
    const char* name;
    int w, h;
    const char* options;
    bool grey;
  } cases[] = {
      {"grey", 61, 37, "-grayscale", true},
      {"s444", 40, 24, "-sample 1x1", false},
      {"s420", 61, 37, "-sample 2x2", false},
      {"s422", 45, 30, "-sample 2x1", false},
      {"s411", 70, 17, "-sample 4x1", false},
      {"restart", 64, 48, "-sample 2x2 -restart 1B", false},
      {"restartrows", 33, 40, "-restart 1", false},
      {"quality", 50, 50, "-quality 100 -optimize", false},
  };
  for (const Case& c : cases) {
    std::string data = MakeJpeg(c.name, c.w, c.h, c.options);
    Reference ref;
    ASSERT_TRUE(LibjpegReference(data, &ref)) << c.name;
    Result whole;
    Decode(data, 0, &whole);
    EXPECT_EQ(whole.last, DECODE_DONE) << c.name;
    EXPECT_EQ(whole.sink.done, 1) << c.name;
    ExpectNear(whole, ref, c.grey, c.name);
    for (int mode : {1, 2}) {
      Result part;
      Decode(data, mode, &part, 11);
      EXPECT_EQ(part.sink.bgr, whole.sink.bgr) << c.name << " mode " << mode;
      EXPECT_EQ(part.sink.done, 1);
    }
  }
}

TEST(JpegDecoder, BandsOfSixteenRowsFor420AndRestartIntervalSegmentChangesNothing) {
  std::string data = MakeJpeg("bands", 20, 40, "-sample 2x2");
  Result r;
  Decode(data, 0, &r);
  EXPECT_EQ(r.sink.bandRows, 16);
  EXPECT_EQ(r.sink.bandTops, (std::vector<int>{0, 16, 32}));
  // The same picture with restart markers every MCU, with and without the DRI segment.
  std::string restart = MakeJpeg("bands", 20, 40, "-sample 2x2 -restart 1B");
  Result with;
  Decode(restart, 0, &with);
  size_t dri = restart.find("\xFF\xDD");
  ASSERT_NE(dri, std::string::npos);
  std::string without = restart.substr(0, dri) + restart.substr(dri + 6);
  Result none;
  Decode(without, 1, &none);
  EXPECT_EQ(with.sink.bgr, none.sink.bgr);
  EXPECT_EQ(none.sink.done, 1);
}

TEST(JpegDecoder, RefusesProgressiveArithmeticAndDamagedHeaders) {
  std::string progressive = MakeJpeg("prog", 30, 30, "-progressive");
  std::string arithmetic = MakeJpeg("arith", 30, 30, "-arithmetic");
  std::string good = MakeJpeg("good", 16, 16, "-sample 1x1");
  size_t sof = good.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  auto patched = [&](size_t offset, uint8_t value) {
    std::string s = good;
    s[sof + offset] = static_cast<char>(value);
    return s;
  };
  struct {
    std::string data;
    const char* what;
  } bad[] = {
      {progressive, "progressive"},
      {arithmetic, "arithmetic"},
      {patched(9, 5), "five components"},
      {patched(11, 0x00), "sampling factor 0"},
      {[&] {
         std::string t = patched(11, 0x31);
         t[sof + 14] = 0x21;
         return t;
       }(),
       "2 across beside 3 does not divide"},
      {patched(12, 7), "quantisation table 7"},
      {patched(6, 0), "zero height"},
      {good.substr(0, sof) + good.substr(good.find("\xFF\xDA")), "scan without frame"},
  };
  for (const auto& b : bad) {
    for (int mode : {0, 1}) {
      Result r;
      Decode(b.data, mode, &r);
      EXPECT_TRUE(r.error) << b.what;
      EXPECT_EQ(r.sink.done, 0) << b.what;
    }
  }
  // After an error every later piece answers DECODE_ERROR again.
  Sink s;
  CJpegDecoder d(&s);
  EXPECT_EQ(d.Write(progressive.data(), static_cast<uint32_t>(progressive.size())), DECODE_ERROR);
  EXPECT_EQ(d.Write(good.data(), static_cast<uint32_t>(good.size())), DECODE_ERROR);
}

// A tiny baseline JPEG built by hand: one 8x8 MCU of three 1x1 components whose blocks hold
// only DC values, with a one-code DC table and an AC table whose only code is end of block.
std::string HandMade(int components, int y, int cb, int cr, bool dnl = false, int frameHeight = 8) {
  auto seg = [](uint8_t marker, const std::string& body) {
    size_t len = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8), static_cast<char>(len & 255)} + body;
  };
  std::string s = "\xFF\xD8";
  s += seg(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  std::string frame = std::string{8, 0, static_cast<char>(frameHeight), 0, 8, static_cast<char>(components)};
  for (int i = 0; i < components; ++i) frame += std::string{static_cast<char>(i + 1), 0x11, 0};
  s += seg(0xC0, frame);
  // DC table: twelve 4-bit codes 0000 to 1011 for the sizes 0 to 11.
  std::string dc = std::string(1, '\x00') + std::string(3, '\0') + std::string{12} + std::string(12, '\0');
  for (int k = 0; k < 12; ++k) dc += static_cast<char>(k);
  std::string ac = std::string(1, '\x10') + std::string{1} + std::string(15, '\0') + std::string(1, '\x00');
  s += seg(0xC4, dc + ac);
  std::string scan = std::string(1, static_cast<char>(components));
  for (int i = 0; i < components; ++i) scan += std::string{static_cast<char>(i + 1), 0x00};
  scan += std::string{0, 63, 0};
  s += seg(0xDA, scan);
  // Each block: the 4-bit DC size code, the DC difference, then the end-of-block code '0'.
  // The DC value d gives samples (d * 1) / 8 + 128, so d = 8 * (sample - 128).
  std::vector<int> dcs = {8 * (y - 128), 8 * (cb - 128), 8 * (cr - 128)};
  std::string bits;
  int prev = 0;
  for (int i = 0; i < components; ++i) {
    int diff = dcs[static_cast<size_t>(i)] - prev;
    prev = 0;  // each component has its own prediction, starting at 0
    int size = 0;
    while ((1 << size) <= std::abs(diff)) ++size;
    int v = diff < 0 ? diff + (1 << size) - 1 : diff;
    for (int b = 3; b >= 0; --b) bits += ((size >> b) & 1) ? "1" : "0";
    for (int b = size - 1; b >= 0; --b) bits += ((v >> b) & 1) ? "1" : "0";
    bits += "0";
  }
  while (bits.size() % 8) bits += "1";
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
    s += static_cast<char>(byte);
    if (byte == 0xFF) s += '\0';
  }
  if (dnl) s += std::string("\xFF\xDC\x00\x04\x00\x05", 6);
  return s + "\xFF\xD9";
}

TEST(JpegDecoder, ColourConversionGreyAndNumberOfLines) {
  Result r;
  Decode(HandMade(3, 128, 128, 255), 0, &r);
  ASSERT_EQ(r.sink.done, 1);
  EXPECT_EQ(r.sink.bgr[0], 128);  // blue
  EXPECT_EQ(r.sink.bgr[1], 34);   // green: 128 - 63 - 31
  EXPECT_EQ(r.sink.bgr[2], 255);  // red, clamped from 318
  Result grey;
  Decode(HandMade(1, 77, 0, 0), 1, &grey);
  ASSERT_EQ(grey.sink.done, 1);
  EXPECT_EQ(grey.sink.bgr[0], 77);
  EXPECT_EQ(grey.sink.bgr[1], 77);
  EXPECT_EQ(grey.sink.bgr[2], 77);
  Result two;
  Decode(HandMade(2, 90, 200, 0), 0, &two);
  ASSERT_EQ(two.sink.done, 1);
  EXPECT_EQ(two.sink.bgr[2], 90);  // a two-component frame shows its first component as grey
  // A number-of-lines marker changes the height.
  struct Heights : Sink {
    int finalHeight = 0;
    void ImageRows(CImageDecoder* d, int f) override {
      if (f) finalHeight = d->height;
      Sink::ImageRows(d, f);
    }
  } h;
  CJpegDecoder d(&h);
  std::string dnl = HandMade(1, 50, 0, 0, true);
  EXPECT_EQ(d.Write(dnl.data(), static_cast<uint32_t>(dnl.size())), DECODE_DONE);
  EXPECT_EQ(h.finalHeight, 5);
}

TEST(JpegDecoder, InvalidCodeOfAShortTableGivesSymbolZero) {
  // The DC table's only code is '0'; the all-ones run that follows is no code at all: each
  // block then reads symbol 0 (no DC change) and ends without overrunning anything.
  std::string s = HandMade(1, 128, 0, 0);
  size_t eoi = s.size() - 2;
  std::string damaged = s.substr(0, eoi - 2) + std::string("\xFF\x00\xFF\x00\xFF\x00", 6) + "\xFF\xD9";
  Result r;
  Decode(damaged, 1, &r);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.sink.begins, 1);
}


// FNV-1a over the decoded picture and how the decoding ended.
uint64_t PictureHash(const Result& r) {
  Fnv64 h;
  h.Mix(static_cast<uint64_t>(r.sink.width));
  h.Mix(static_cast<uint64_t>(r.sink.height));
  h.Mix(static_cast<uint64_t>(r.sink.done));
  h.Mix(r.error ? 1 : 0);
  for (uint8_t b : r.sink.bgr) h.Mix(b);
  return h.value;
}

// A picture nobody's generator version can change: smooth ramps with noise from mt19937's
// raw output, which the standard fixes.
std::string MakeNoisyJpeg(const std::string& name, int w, int h, const std::string& options) {
  std::string ppm = TempDir() + "/" + name + ".ppm", jpg = TempDir() + "/" + name + ".jpg";
  std::mt19937 rng(1234);
  std::string pixels = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t n = rng();
      pixels += static_cast<char>((x * 255 / w + static_cast<int>(n & 31)) & 255);
      pixels += static_cast<char>((y * 255 / h + static_cast<int>((n >> 8) & 63)) & 255);
      pixels += static_cast<char>(((x + y) * 4 + static_cast<int>((n >> 16) & 15)) & 255);
    }
  std::ofstream(ppm, std::ios::binary) << pixels;
  EXPECT_EQ(Shell("cjpeg " + options + " " + ppm + " > " + jpg + " 2>/dev/null"), 0) << options;
  return ReadFile(jpg);
}

// The decoded pictures of a fixed set of files, whole, damaged and in pieces, against the
// checksums the decoder gave before its entropy decoding was reworked: a faster road must
// give the same pictures bit for bit, errors and damaged data included.
void ExpectKnownChecksums() {
  struct Case {
    const char* name;
    int w, h;
    const char* options;
    uint64_t whole, damaged;
  } cases[] = {
      {"q10_420", 203, 157, "-quality 10 -sample 2x2", 0xf077379e6de8d47eull, 0xf47ea5d90fc3e7e4ull},
      {"q50_444", 160, 120, "-quality 50 -sample 1x1", 0x880891ed9f1ee449ull, 0xd3fb25263cd72385ull},
      {"q75_422", 151, 99, "-quality 75 -sample 2x1", 0xb2a487a00404d622ull, 0x12311a3febb63049ull},
      {"q95_420", 240, 176, "-quality 95 -sample 2x2", 0x9650ce5def1f91a9ull, 0xe827ac9f1f529c63ull},
      {"q100_444", 128, 96, "-quality 100 -sample 1x1", 0x5b08a5b13884e33eull, 0xff239e3dae3240fbull},
      {"q100_opt", 130, 70, "-quality 100 -optimize -sample 2x2", 0xadac7c1abe684069ull, 0xf2484021f66a609bull},
      {"grey_q90", 177, 133, "-grayscale -quality 90", 0x61dd394f5584ceb8ull, 0xca7e693f816035a6ull},
      {"s411", 140, 34, "-sample 4x1 -quality 80", 0x33e93dc76222ba85ull, 0x58a61fa449f352a5ull},
      {"restart_mcu", 96, 80, "-sample 2x2 -restart 1B -quality 90", 0x3b51ccadbfce95c7ull, 0xef6f6e6f00d40959ull},
      {"restart_rows", 99, 81, "-restart 2 -quality 60", 0x27a9bc8444faf032ull, 0x52cd8a16e9b25c05ull},
      {"opt_restart", 120, 90, "-optimize -restart 3B -quality 98", 0xec439c85e54b8028ull, 0xd8ad8c09ca31ea20ull},
      // Luma at a lower resolution than chroma, and each component subsampled another way.
      {"luma_under_chroma", 203, 157, "-sample 1x1,2x2,2x2 -quality 80", 0x98ad129ff7d3ec58ull, 0x1653f50896d967d1ull},
      {"mixed_sampling", 150, 101, "-sample 1x2,2x1,1x1 -quality 85", 0x736f16cc2d1313dcull, 0x4de5920476856b00ull},
  };
  bool print = std::getenv("QV_PRINT_JPEG_HASHES") != nullptr;
  for (const Case& c : cases) {
    std::string data = MakeNoisyJpeg(c.name, c.w, c.h, c.options);
    Result whole;
    Decode(data, 0, &whole);
    // Bytes of the scan data changed by a fixed pattern: bad codes, false markers, stuffing.
    std::string damaged = data;
    size_t sos = damaged.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    std::mt19937 rng(77);
    for (size_t i = sos + 20; i + 2 < damaged.size(); i += 40 + rng() % 300) damaged[i] = static_cast<char>(rng() & 255);
    Result bad;
    Decode(damaged, 0, &bad);
    if (print) std::printf("      {\"%s\", ..., 0x%llxull, 0x%llxull},\n", c.name,
                           static_cast<unsigned long long>(PictureHash(whole)),
                           static_cast<unsigned long long>(PictureHash(bad)));
    EXPECT_EQ(PictureHash(whole), c.whole) << c.name;
    EXPECT_EQ(PictureHash(bad), c.damaged) << c.name;
    for (int mode : {1, 2}) {
      Result part, badPart;
      Decode(data, mode, &part, 3);
      Decode(damaged, mode, &badPart, 3);
      EXPECT_EQ(PictureHash(part), c.whole) << c.name << " mode " << mode;
      EXPECT_EQ(PictureHash(badPart), c.damaged) << c.name << " mode " << mode;
    }
  }
  // The fuzzers' regression files, whole and a byte at a time (the second one's data stops,
  // without a marker, a few bytes into an AC run: no unit is decoded past where the data ends).
  struct Saved {
    const char* name;
    uint64_t hash;
  } saved[] = {{"jpeg_split_at_padding", 0x315446a086a23133ull}, {"jpeg_data_ends_inside_ac_run", 0x88b2876326b1a78bull}};
  for (const Saved& f : saved) {
    std::string fixture = ReadFile(std::string(QV_IMAGES_TEST_DIR) + "/fuzz_regressions/" + f.name);
    ASSERT_FALSE(fixture.empty()) << f.name;
    Result whole, bytes;
    Decode(fixture, 0, &whole);
    Decode(fixture, 1, &bytes);
    if (print) std::printf("%s 0x%llxull\n", f.name, static_cast<unsigned long long>(PictureHash(whole)));
    EXPECT_EQ(PictureHash(whole), f.hash) << f.name;
    EXPECT_EQ(PictureHash(bytes), f.hash) << f.name;
  }
}

// Chooses the decoders' road for as long as it lives.
struct RoadChoice {
  explicit RoadChoice(const jpeg_kernels::Roads* r) { jpeg_kernels::UseRoads(r); }
  ~RoadChoice() { jpeg_kernels::UseRoads(nullptr); }
};

// The checksums hold on every road this processor can take, the plain one included.
TEST(JpegDecoder, DecodedPicturesKeepTheirChecksums) {
  const jpeg_kernels::Roads* roads[3];
  const int n = jpeg_kernels::AvailableRoads(roads);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(roads[i]->name);
    RoadChoice choice(roads[i]);
    ExpectKnownChecksums();
  }
}

// Each vector road against the plain one on the same inputs: blocks from quiet to saturated,
// ones whose right half, lower half or both are zero (the roads that leave out the work on
// those zeros, also with table entries of zero that make products of minus zero), rows of
// every length up to a few vector widths, with guard bytes that must stay as they were.
TEST(JpegKernels, EveryRoadGivesThePlainRoadsBytes) {
  const jpeg_kernels::Roads* roads[3];
  const int n = jpeg_kernels::AvailableRoads(roads);
  ASSERT_GE(n, 1);
  EXPECT_STREQ(roads[0]->name, "plain");
  const jpeg_kernels::Roads& plain = *roads[0];
  std::mt19937 rng(11);
  constexpr size_t kStride = 13, kBlockBytes = 8 * kStride + 16;
  for (int trial = 0; trial < 4000; ++trial) {
    alignas(16) int16_t in[64] = {};
    float f[64];
    const int kind = trial % 8;
    for (int k = 0; k < 64; ++k) {
      f[k] = (kind == 2 || kind == 6) && rng() % 5 == 0 ? 0.0f : static_cast<float>(rng() % 30000) / 100.0f;
      // 7: the largest entries of 16-bit tables, whose sums pass the range of a 32-bit integer
      // either way, beside moderate ones.
      if (kind == 7) {
        f[k] = static_cast<float>(rng() % 2 ? 65535.0 * 3.6 : static_cast<double>(rng() % 1000));
        if (rng() % 3 == 0) in[k] = static_cast<int16_t>(static_cast<int>(rng() % 65535) - 32767);
      }
      const bool right = k % 8 >= 4, lower = k >= 32;
      // 4: the top left quarter alone; 5: the upper half alone; 6: the top left quarter at the
      // extremes, against zero entries.
      if (kind == 4 && !right && !lower && rng() % 2) in[k] = static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
      if (kind == 5 && !lower && rng() % 3 == 0) in[k] = static_cast<int16_t>(static_cast<int>(rng() % 801) - 400);
      if (kind == 6 && !right && !lower && rng() % 2) in[k] = static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
      if (kind == 0 && rng() % 6 == 0) in[k] = static_cast<int16_t>(static_cast<int>(rng() % 129) - 64);
      if (kind == 1) in[k] = static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);
      if (kind == 2 && rng() % 3 == 0) in[k] = static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
      if (kind == 3 && !right && rng() % 2) in[k] = static_cast<int16_t>(static_cast<int>(rng() % 801) - 400);
    }
    uint8_t want[kBlockBytes], got[kBlockBytes];
    std::memset(want, 0xA5, sizeof want);
    plain.inverseDct(in, f, want, kStride);
    for (int r = 1; r < n; ++r) {
      std::memset(got, 0xA5, sizeof got);
      roads[r]->inverseDct(in, f, got, kStride);
      ASSERT_EQ(0, std::memcmp(want, got, sizeof got)) << roads[r]->name << " block " << trial << " kind " << kind;
    }
  }
  constexpr int kMost = 150;
  for (int count = 0; count <= kMost; ++count) {
    std::vector<uint8_t> y(kMost), cb(kMost), cr(kMost);
    for (size_t i = 0; i < y.size(); ++i) {
      // Extremes often, so that every sum saturates somewhere.
      y[i] = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 255 : 0) : rng());
      cb[i] = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 255 : 0) : rng());
      cr[i] = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 255 : 0) : rng());
    }
    std::vector<uint8_t> want(3 * kMost + 64, 0x5A), wantGrey(want), wantWide[5];
    plain.convertRow(y.data(), cb.data(), cr.data(), count, want.data());
    plain.greyRow(y.data(), count, wantGrey.data());
    for (int factor = 1; factor <= 4; ++factor) {
      wantWide[factor].assign(kMost + 64, 0x5A);
      plain.repeat(y.data(), factor, count, wantWide[factor].data());
    }
    // The plain road itself, at one pixel.
    if (count > 0) {
      const int b = y[0] + (cb[0] - 128) + ((cb[0] - 128) >> 1) + ((cb[0] - 128) >> 2);
      EXPECT_EQ(want[0], b < 0 ? 0 : b > 255 ? 255 : b);
      EXPECT_EQ(wantWide[3][count - 1], y[static_cast<size_t>((count - 1) / 3)]);
    }
    EXPECT_EQ(want[3 * static_cast<size_t>(count)], 0x5A);
    // Chroma shared by two pixels across and two rows down: the same bytes as the chroma
    // repeated across and each row converted, on every road including the plain one.
    std::vector<uint8_t> y2(kMost), wideCb(kMost + 64), wideCr(kMost + 64);
    for (size_t i = 0; i < y2.size(); ++i) y2[i] = static_cast<uint8_t>(rng());
    plain.repeat(cb.data(), 2, count, wideCb.data());
    plain.repeat(cr.data(), 2, count, wideCr.data());
    std::vector<uint8_t> wantTop(3 * kMost + 64, 0x5A), wantBottom(wantTop);
    plain.convertRow(y.data(), wideCb.data(), wideCr.data(), count, wantTop.data());
    plain.convertRow(y2.data(), wideCb.data(), wideCr.data(), count, wantBottom.data());
    for (int r = 0; r < n; ++r) {
      std::vector<uint8_t> top(wantTop.size(), 0x5A), bottom(top), alone(top);
      roads[r]->convertHalf(y.data(), y2.data(), cb.data(), cr.data(), count, top.data(), bottom.data());
      roads[r]->convertHalf(y.data(), nullptr, cb.data(), cr.data(), count, alone.data(), nullptr);
      ASSERT_EQ(wantTop, top) << roads[r]->name << " shared chroma, top row of " << count;
      ASSERT_EQ(wantBottom, bottom) << roads[r]->name << " shared chroma, bottom row of " << count;
      ASSERT_EQ(wantTop, alone) << roads[r]->name << " shared chroma, one row of " << count;
    }
    for (int r = 1; r < n; ++r) {
      std::vector<uint8_t> got(want.size(), 0x5A);
      roads[r]->convertRow(y.data(), cb.data(), cr.data(), count, got.data());
      ASSERT_EQ(want, got) << roads[r]->name << " colour row of " << count;
      std::fill(got.begin(), got.end(), 0x5A);
      roads[r]->greyRow(y.data(), count, got.data());
      ASSERT_EQ(wantGrey, got) << roads[r]->name << " grey row of " << count;
      for (int factor = 1; factor <= 4; ++factor) {
        std::vector<uint8_t> wide(kMost + 64, 0x5A);
        roads[r]->repeat(y.data(), factor, count, wide.data());
        ASSERT_EQ(wantWide[factor], wide) << roads[r]->name << " repeat " << factor << " of " << count;
      }
    }
  }
}

}  // namespace
