// The GIF, BMP and XBM decoders against Debian's own readers: fixtures made here with
// ImageMagick, netpbm and giflib's tools, decoded whole, a byte at a time and in random pieces.
#include <htmlview/images/decoder.h>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fnv_hash.h"

namespace {

// One scratch folder for the fixtures of this run, removed when the program ends.
struct ScratchDir {
  // Set once by the constructor; TempDir hands out copies of it, and the destructor deletes this
  // same folder.
  std::string path;
  ScratchDir() {
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qvimgtestXXXXXX";
    path = mkdtemp(tmpl);
  }
  // The folder goes with everything in it, so tests need not delete their own files.
  ~ScratchDir() { std::system(("rm -rf " + path).c_str()); }
};

// Makes the folder on the first call and returns the same one after that; the static object is
// destroyed at normal program exit. The tests share the folder, so a fixture written under a name
// already used replaces the earlier one.
std::string TempDir() {
  static ScratchDir dir;
  return dir.path;
}

// Returns the raw status of system(), where 0 means success. For a pipeline the shell reports the
// exit of the last command, so a failure further left does not show here.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// Reads in binary, byte for byte. A file that cannot be opened comes back as an empty string,
// which the XBM test uses to tell whether a bitmap is installed.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Collects what a decoder hands over into a whole image: 3 bytes per pixel (blue, green, red,
// through the palette for index rows, black/white for bit rows) and the raw indices.
struct Collector : IImageSink {
  // Counts of calls: begins for ImageBegin, bands for ImageRows with rows in it, done for
  // ImageRows with the finished flag set.
  int begins = 0, bands = 0, done = 0;
  int width = 0, height = 0, bits = 0;
  std::vector<uint8_t> rgb, indices;
  // How often each picture row was written. Interlaced GIFs write a row several times, so this
  // tells a redrawn row from one drawn once with the same pixels.
  std::vector<int> rowWrites;
  std::vector<uint8_t> palette;

  // Sizes the buffers and fills them with zeros, so rows a damaged or short file never delivers
  // have a fixed value and two decodes of it can still be compared.
  void ImageBegin(CImageDecoder* d) override {
    ++begins;
    width = d->width;
    height = d->height;
    bits = d->bitsPerPixel;
    rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    indices.assign(static_cast<size_t>(width) * height, 0);
    rowWrites.assign(static_cast<size_t>(height), 0);
  }
  // Copies a band out of the decoder's row buffer, repeating each buffer row rowRepeat times
  // downwards. The first interlaced GIF pass, for instance, sends one row with rowRepeat 8 to fill
  // eight picture rows.
  void ImageRows(CImageDecoder* d, int finished) override {
    // The closing call is only counted; the band fields are not read for it.
    if (finished) {
      ++done;
      return;
    }
    ++bands;
    // The first palette byte is the highest index, not the number of entries: with 255 there, 1 +
    // 3 * 256 = 769 bytes are copied.
    if (d->palette) palette.assign(d->palette, d->palette + 1 + 3 * (d->palette[0] + 1));
    for (int r = 0; r < d->bandRows; ++r) {
      const uint8_t* src = d->rowBuffer + static_cast<size_t>(r) * d->rowStride;
      for (int rep = 0; rep < d->rowRepeat; ++rep) {
        // With bandTop 8 and rowRepeat 8, buffer row 0 lands on picture rows 8 to 15.
        int y = d->bandTop + r * d->rowRepeat + rep;
        // Repeats may reach below the picture: in a GIF 3 rows high the first band covers rows 0
        // to 7, and 3 to 7 are dropped here. Without this test they would be written past the end
        // of the buffers.
        if (y < 0 || y >= height) continue;
        ++rowWrites[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
          uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
          if (d->bitsPerPixel == 24) {
            out[0] = src[3 * x];
            out[1] = src[3 * x + 1];
            out[2] = src[3 * x + 2];
          } else if (d->bitsPerPixel == 8) {
            uint8_t i = src[x];
            indices[static_cast<size_t>(y) * width + x] = i;
            // The index is kept even when it lies past the palette, but the pixel then keeps the
            // colour it had, which is black if nothing was drawn there before.
            if (d->palette && i <= d->palette[0]) {
              for (int k = 0; k < 3; ++k) out[k] = d->palette[1 + 3 * i + k];
            }
          } else {
            // In bit rows the lowest bit is the leftmost pixel and a set bit is black: pixel 9 is
            // bit 1 of byte 1. PBM files count bits the other way, see ReadPnm.
            bool black = (src[x / 8] >> (x % 8)) & 1;
            out[0] = out[1] = out[2] = black ? 0 : 255;
          }
        }
      }
    }
  }
};

// How the data is cut up for Write: one piece, single bytes, or pieces of 1 to 700 bytes.
enum class Split { kWhole, kBytes, kRandom };

// The outcome of one decode. The value of last is what the final Write returned; sawError stays
// set once a Write has failed, because Decode goes on writing and a later answer would hide the
// error.
struct Decoded {
  Collector sink;
  int16_t last = 0;
  bool sawError = false;
};

// Feeds data to a new decoder piece by piece and then ends it. Writing does not stop at
// DECODE_DONE or an error, so a decoder also has to cope with calls after its end. A failed
// assertion here leaves this helper only; the calling test goes on.
void Decode(const char* kind, const std::string& data, Split split, Decoded* out, unsigned seed = 1) {
  // The decoder gets a pointer into out, which belongs to the caller and so outlives the decoder
  // made here.
  auto decoder = CreateImageDecoder(kind, &out->sink);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->Begin(), DECODE_MORE);
  // A fixed seed gives the same piece sizes on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t n = data.size() - pos;
    if (split == Split::kBytes) n = 1;
    // The remainder is 0 to 699, so a piece has at least one byte and the loop always moves on;
    // the last piece is cut to what is left.
    if (split == Split::kRandom) n = std::min<size_t>(n, 1 + rng() % 700);
    out->last = decoder->Write(data.data() + pos, static_cast<uint32_t>(n));
    if (out->last == DECODE_ERROR) out->sawError = true;
    pos += n;
  }
  // Called for unfinished and refused data too, so the ending of a half-done decode is exercised
  // as well.
  decoder->End();
}

// Decodes whole, byte by byte and in random pieces; all three must agree.
void DecodeAllWays(const char* kind, const std::string& data, Decoded* whole) {
  // The whole decode is left in the caller's object, to be compared with a reference; the two
  // split decodes are compared with it and dropped.
  Decode(kind, data, Split::kWhole, whole);
  for (Split s : {Split::kBytes, Split::kRandom}) {
    Decoded other;
    // The seed matters to the random pieces only; the bytewise decode takes no numbers from the
    // generator.
    Decode(kind, data, s, &other, 7);
    EXPECT_EQ(other.sink.rgb, whole->sink.rgb) << kind << " split " << static_cast<int>(s);
    EXPECT_EQ(other.sink.done, whole->sink.done);
    EXPECT_EQ(other.sawError, whole->sawError);
  }
}

// A binary PNM (P4, P5 or P6) as blue, green, red per pixel.
bool ReadPnm(const std::string& path, int* w, int* h, std::vector<uint8_t>* bgr) {
  std::string s = ReadFile(path);
  std::istringstream in(s);
  std::string magic;
  in >> magic;
  // Reads the next header number, passing over white space and lines that start with '#', which
  // the PNM tools may put between the fields.
  auto next = [&in]() {
    int v;
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> v;
    return v;
  };
  *w = next();
  *h = next();
  // A P4 header has no maximum value. Reading one there would take pixel bytes for a number and
  // shift the start of the raster.
  int maxv = magic == "P4" ? 1 : next();
  (void)maxv;
  // Exactly one white-space byte separates the header from the raster. Skipping more would swallow
  // pixels whose value happens to be that of a space or newline.
  in.get();
  // The stream runs over s itself, so its position is the offset of the first raster byte in s.
  size_t start = static_cast<size_t>(in.tellg());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + start;
  bgr->assign(static_cast<size_t>(*w) * *h * 3, 0);
  for (int y = 0; y < *h; ++y) {
    for (int x = 0; x < *w; ++x) {
      uint8_t* o = &(*bgr)[(static_cast<size_t>(y) * *w + x) * 3];
      if (magic == "P6") {
        const uint8_t* q = p + (static_cast<size_t>(y) * *w + x) * 3;
        // PPM stores red first, the decoders blue first, so the outer two bytes change places.
        o[0] = q[2];
        o[1] = q[1];
        o[2] = q[0];
      } else if (magic == "P5") {
        o[0] = o[1] = o[2] = p[static_cast<size_t>(y) * *w + x];
      } else if (magic == "P4") {
        // P4 rows are padded to whole bytes: 29 pixels take (29 + 7) / 8 = 4 bytes, with 3 bits
        // unused.
        int row = (*w + 7) / 8;
        // The highest bit is the leftmost pixel and a set bit is black: pixel 9 is bit 6 of byte
        // 1.
        bool black = (p[static_cast<size_t>(y) * row + x / 8] >> (7 - x % 8)) & 1;
        o[0] = o[1] = o[2] = black ? 0 : 255;
      } else {
        return false;
      }
    }
  }
  return true;
}

// Runs a command that must succeed and returns the path of name in the scratch folder. Several
// callers pass an empty name and ignore the result: their command names its own output file, and
// they want just the check.
std::string Fixture(const std::string& name, const std::string& command) {
  std::string path = TempDir() + "/" + name;
  // The redirection is added at the end, so in a pipeline it silences the last command alone;
  // earlier ones need their own. The check does not stop the test.
  EXPECT_EQ(Shell(command + " 2>/dev/null"), 0) << command;
  return path;
}

// A colourful test picture as a PPM.
std::string SourcePpm(int w, int h) {
  // The size is part of the name and the plasma seed is fixed, so tests asking for the same size
  // share one picture.
  std::string path = TempDir() + "/src_" + std::to_string(w) + "x" + std::to_string(h) + ".ppm";
  Shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
      " -seed 3 plasma:red-blue -depth 8 " + path + " > /dev/null 2>&1");
  return path;
}

// --- BMP -------------------------------------------------------------------------------------

class BmpAgainstNetpbm : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

// The first parameter is the number of colours pnmquant reduces the picture to, empty for none;
// the second holds the options of ppmtobmp. A width of 37 leaves row padding at each depth: at 24
// bits 111 bytes of pixels become 112, at 1 bit 5 bytes become 8.
TEST_P(BmpAgainstNetpbm, DecodesExactlyLikeBmptopnmInAnyPieces) {
  std::string src = SourcePpm(37, 23);
  // Both parameters go into the file name, so each case has its own files.
  std::string bmp = TempDir() + "/t_" + std::to_string(std::hash<std::string>()(std::string(std::get<0>(GetParam())) + std::get<1>(GetParam()))) + ".bmp";
  std::string pnm = bmp + ".pnm";
  const char* quant = std::get<0>(GetParam());
  // ppmtobmp needs few enough colours for the low depths, hence pnmquant in front of it. The
  // second form gives the source straight to ppmtobmp.
  std::string make = std::string(quant[0] ? std::string("pnmquant ") + quant + " " + src + " 2>/dev/null | ppmtobmp " : "ppmtobmp " + src + " ") +
                     std::get<1>(GetParam()) + " > " + bmp;
  Fixture("", make);
  ASSERT_EQ(Shell("bmptopnm " + bmp + " > " + pnm + " 2>/dev/null"), 0);
  int w, h;
  std::vector<uint8_t> ref;
  // Whichever kind of PNM bmptopnm writes, ReadPnm brings it to the blue, green, red layout of
  // Collector, so the buffers can be compared directly below.
  ASSERT_TRUE(ReadPnm(pnm, &w, &h, &ref));
  Decoded got;
  DecodeAllWays("bmp", ReadFile(bmp), &got);
  EXPECT_EQ(got.last, DECODE_DONE);
  EXPECT_EQ(got.sink.done, 1);
  ASSERT_EQ(got.sink.width, w);
  ASSERT_EQ(got.sink.height, h);
  EXPECT_EQ(got.sink.rgb, ref);
}

// The colour counts fit the depths: 2 for 1 bit, 14 of the 16 at 4 bits, 200 of the 256 at 8 bits.
// At 24 bits there is no table and no reduction.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpAgainstNetpbm,
    ::testing::Values(std::make_tuple("2", "-bpp 1"), std::make_tuple("14", "-bpp 4"), std::make_tuple("200", "-bpp 8"),
                      std::make_tuple("", "-bpp 24"), std::make_tuple("2", "-os2 -bpp 1"), std::make_tuple("14", "-os2 -bpp 4"),
                      std::make_tuple("200", "-os2 -bpp 8"), std::make_tuple("", "-os2 -bpp 24")));

// Two bytes, low one first; the masks cut a negative or larger value down to its low 16 bits.
std::string Le16s(int v) { return std::string{static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)}; }
// Negative values come out as two's complement, which top-down heights rely on: -2 gives FE FF FF
// FF.
std::string Le32s(int64_t v) { return Le16s(static_cast<int>(v & 0xFFFF)) + Le16s(static_cast<int>((v >> 16) & 0xFFFF)); }

// A Windows BMP built by hand: header fields, a colour table and raw row bytes.
std::string MakeBmp(int32_t w, int32_t h, int bits, uint32_t clrUsed, int tableEntries, const std::string& rows,
                    uint32_t compression = 0, int64_t offBits = -1, int gap = 0) {
  std::string table;
  // Each entry is blue, green, red and a zero byte, cut to 8 bits: entry 1 is 1, 254, 3, 0.
  for (int i = 0; i < tableEntries; ++i) table += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3), 0};
  // The rows start after the 14-byte file header, the 40-byte info header, the table and the gap:
  // 256 entries give 54 + 1024 = 1078. A given offBits changes this field alone, not where the
  // rows are put.
  int64_t off = offBits >= 0 ? offBits : 54 + static_cast<int64_t>(table.size()) + gap;
  std::string s = "BM" + Le32s(off + static_cast<int64_t>(rows.size())) + Le32s(0) + Le32s(off);
  s += Le32s(40) + Le32s(w) + Le32s(h) + Le16s(1) + Le16s(bits) + Le32s(compression) + Le32s(0) + Le32s(0) + Le32s(0) +
       Le32s(clrUsed) + Le32s(0);
  // The gap is filled with 0x55 rather than zeros, so a decoder that started in the gap would show
  // wrong pixels.
  return s + table + std::string(static_cast<size_t>(gap), '\x55') + rows;
}

// ImageMagick's BMP writer in its usual forms (124-byte header by default, 40-byte BMP3, 12-byte
// BMP2, 16 and 32 bits with BI_BITFIELDS masks), each decoded like ImageMagick reads it back.
struct MagickBmp {
  // Put directly in front of the output path, so it has to end with the format prefix, as in
  // "BMP3:".
  const char* options;
  // What the written file is expected to have; checked before decoding, so a different ImageMagick
  // default is reported as such and not as a decoder fault.
  int headerSize, bits;
  bool lossless;  // the same pixels as the source picture
};

class BmpAsImageMagickWrites : public ::testing::TestWithParam<MagickBmp> {};

TEST_P(BmpAsImageMagickWrites, DecodesLikeImageMagickReadsItBack) {
  const MagickBmp& c = GetParam();
  std::string src = SourcePpm(37, 23);
  std::string bmp = TempDir() + "/im_" + std::to_string(std::hash<std::string>()(c.options)) + ".bmp";
  Fixture("", "convert " + src + " " + c.options + bmp);
  std::string file = ReadFile(bmp);
  // The checks below read as far as byte 28.
  ASSERT_GT(file.size(), 30u);
  // The low byte of the header length, which follows the 14-byte file header; the longest length
  // here, 124, fits in it.
  ASSERT_EQ(static_cast<uint8_t>(file[14]), c.headerSize) << "ImageMagick wrote another header";
  // A 12-byte header has 2-byte width and height, which puts the bit count at 14 + 10 = 24. The
  // longer ones have 4-byte fields and keep it at 14 + 14 = 28.
  ASSERT_EQ(static_cast<uint8_t>(file[c.headerSize == 12 ? 24 : 28]), c.bits);
  // A depth of 8 makes the reference one byte per sample, the form ReadPnm expects.
  Fixture("", "convert " + bmp + " -depth 8 ppm:" + bmp + ".ppm");
  int w, h;
  std::vector<uint8_t> ref, source;
  ASSERT_TRUE(ReadPnm(bmp + ".ppm", &w, &h, &ref));
  Decoded got;
  DecodeAllWays("bmp", file, &got);
  EXPECT_EQ(got.last, DECODE_DONE);
  EXPECT_EQ(got.sink.done, 1);
  ASSERT_EQ(got.sink.width, w);
  ASSERT_EQ(got.sink.height, h);
  // Files of 16 and 32 bits are handed over as 24-bit rows too.
  EXPECT_EQ(got.sink.bits, 24);
  EXPECT_EQ(got.sink.rgb, ref);
  // Comparing with the source as well catches an error that ImageMagick's writer and reader might
  // share.
  if (c.lossless) {
    ASSERT_TRUE(ReadPnm(src, &w, &h, &source));
    EXPECT_EQ(got.sink.rgb, source);
  }
  // The patch below writes four bytes at offset 22, where a 12-byte header has its planes and bit
  // count instead of the height.
  if (c.headerSize == 12) return;
  // The same rows under a negative height are the picture upside down.
  std::string topDown = file;
  int32_t negative = -h;
  // The height is at 14 + 8 = 22, low byte first: -23 is written as E9 FF FF FF.
  for (int k = 0; k < 4; ++k) topDown[22 + k] = static_cast<char>((static_cast<uint32_t>(negative) >> (8 * k)) & 255);
  Decoded flipped;
  DecodeAllWays("bmp", topDown, &flipped);
  EXPECT_EQ(flipped.last, DECODE_DONE);
  // Both buffers must be of one size before rows are compared through iterators.
  ASSERT_EQ(flipped.sink.rgb.size(), ref.size());
  size_t row = static_cast<size_t>(w) * 3;
  // Reference row y has to equal row h - 1 - y of the flipped picture: 0 against 22, 1 against 21.
  for (int y = 0; y < h; ++y)
    EXPECT_TRUE(std::equal(ref.begin() + static_cast<std::ptrdiff_t>(y * row), ref.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                           flipped.sink.rgb.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row)))
        << "row " << y;
}

// The 16-bit forms keep 5 or 6 bits a channel and so cannot give back the source pixels; they are
// compared with ImageMagick's reading alone.
INSTANTIATE_TEST_SUITE_P(
    Writers, BmpAsImageMagickWrites,
    ::testing::Values(MagickBmp{"BMP:", 124, 24, true}, MagickBmp{"BMP3:", 40, 24, true}, MagickBmp{"BMP2:", 12, 24, true},
                      MagickBmp{"-alpha set BMP:", 124, 32, true},
                      MagickBmp{"-define bmp:subtype=RGB565 BMP:", 124, 16, false},
                      MagickBmp{"-define bmp:subtype=RGB555 BMP:", 124, 16, false},
                      MagickBmp{"-alpha set -define bmp:subtype=ARGB1555 BMP:", 124, 16, false}));

// One 16 or 32-bit picture of ImageMagick's under every info header length: the fields past the
// first 40 bytes are skipped, the masks read from the header or from after a 40-byte one.
TEST(BmpDecoder, EveryInfoHeaderLengthGivesThePictureOfTheLongest) {
  std::string src = SourcePpm(9, 5);
  for (const char* options : {"-alpha set BMP:", "-define bmp:subtype=RGB565 BMP:"}) {
    std::string bmp = TempDir() + "/hdr_" + std::to_string(std::hash<std::string>()(options)) + ".bmp";
    Fixture("", "convert " + src + " " + options + bmp);
    std::string v5 = ReadFile(bmp);
    ASSERT_EQ(static_cast<uint8_t>(v5[14]), 124);
    // The low two bytes of bfOffBits are enough for a file whose rows start right after its
    // headers.
    uint32_t off = static_cast<uint8_t>(v5[10]) | static_cast<uint8_t>(v5[11]) << 8;
    // The unchanged 124-byte file gives the picture that the rebuilt files below are compared
    // with.
    Decoded want;
    Decode("bmp", v5, Split::kWhole, &want);
    ASSERT_EQ(want.last, DECODE_DONE);
    // A 52-byte header holds the three colour masks, a 56-byte one the alpha mask too, and 108 is
    // the length before 124.
    for (int size : {40, 52, 56, 108}) {
      std::string header = v5.substr(14, static_cast<size_t>(size));
      // The longer header has its masks at bytes 40 to 51, just where a 40-byte header is followed
      // by them, so the bytes stay the same and only the stated length changes.
      if (size == 40) header += v5.substr(14 + 40, 12);  // the masks follow a 40-byte header
      // The copied header still states 124; its first field has to give the new length.
      header.replace(0, 4, Le32s(size));
      // The row offset counts the appended masks: for length 40 it is 14 + 40 + 12 = 66, the same
      // as for length 52. File size and reserved fields are left at zero.
      std::string file = "BM" + Le32s(0) + Le32s(0) + Le32s(14 + static_cast<int64_t>(header.size())) + header + v5.substr(off);
      Decoded got;
      DecodeAllWays("bmp", file, &got);
      EXPECT_EQ(got.last, DECODE_DONE) << size;
      EXPECT_EQ(got.sink.rgb, want.sink.rgb) << options << " header " << size;
    }
  }
}

// 16 and 32-bit pixels without masks: 5 bits a channel, and a byte a channel.
TEST(BmpDecoder, DefaultChannelsOfSixteenAndThirtyTwoBits) {
  // Each file is a single pixel in a 4-byte row. The bytes 10 42 are the word 0x4210, which holds
  // 16 in each 5-bit channel; 16 * 255 / 31 is 131.6, expected as 132 or 0x84. In the 32-bit case
  // the fourth byte, 0x44, must not appear.
  struct Case {
    int bits;
    std::string rows;
    uint8_t blue, green, red;
  } cases[] = {
      {16, std::string("\x1F\x00\x00\x00", 4), 0xFF, 0, 0},     // blue full
      {16, std::string("\xE0\x03\x00\x00", 4), 0, 0xFF, 0},     // green full
      {16, std::string("\x00\xFC\x00\x00", 4), 0, 0, 0xFF},     // red full; the top bit is not red
      {16, std::string("\x10\x42\x00\x00", 4), 0x84, 0x84, 0x84},  // 16 of 31 is 0x84
      {32, std::string("\x11\x22\x33\x44", 4), 0x11, 0x22, 0x33},
  };
  for (const Case& c : cases) {
    Decoded got;
    Decode("bmp", MakeBmp(1, 1, c.bits, 0, 0, c.rows), Split::kWhole, &got);
    EXPECT_EQ(got.last, DECODE_DONE) << c.bits;
    // The three bytes read next must exist.
    ASSERT_EQ(got.sink.rgb.size(), 3u);
    EXPECT_EQ(got.sink.rgb[0], c.blue) << c.bits;
    EXPECT_EQ(got.sink.rgb[1], c.green) << c.bits;
    EXPECT_EQ(got.sink.rgb[2], c.red) << c.bits;
  }
}

TEST(BmpDecoder, RowStridesColourTablesAndOrder) {
  struct Case {
    // clrUsed is what the header states, entries is how many table entries the file really holds.
    int w, h, bits, clrUsed, entries;
    // The expected length of a row in memory, at one byte per index, padding included.
    int stride;
    // The expected result of PaletteSize().
    int colours;
  } cases[] = {
      {1, 2, 1, 0, 2, 32, 2},        // 1 pixel wide: each 4-byte file row gives 32 indices
      {5, 1, 4, 16, 16, 8, 16},      // width 5 at 4 bits: four bytes a row
      {3, 1, 8, 0, 256, 4, 256},     // biClrUsed 0 at 8 bits reads 256 entries
      {3, 1, 8, 16, 16, 4, 16},      // biClrUsed 16 reads 16
      {3, 1, 8, 300, 300, 4, 256},   // a table above 256 entries: 256 kept, the rest skipped
  };
  for (const Case& c : cases) {
    // File rows are rounded up to 4 bytes: 5 pixels of 4 bits are 20 bits, so (20 + 31) / 32 = 1
    // word of 4 bytes, which unpacks to the 8 indices expected above.
    int fileRow = ((c.w * c.bits + 31) / 32) * 4;
    std::string rows;
    for (int y = 0; y < c.h; ++y)
      for (int i = 0; i < fileRow; ++i) rows += static_cast<char>(y == 0 ? 0x80 | i : 0x01);
    Decoded got;
    // Notes the stride, palette size and band tops as the calls arrive, then passes each call on
    // so that the pixels are collected too.
    struct Probe : Collector {
      int stride = 0, colours = 0;
      std::vector<int> tops;
      void ImageRows(CImageDecoder* d, int f) override {
        stride = d->rowStride;
        colours = d->PaletteSize();
        if (!f) tops.push_back(d->bandTop);
        Collector::ImageRows(d, f);
      }
    } probe;
    auto dec = CreateImageDecoder("bmp", &probe);
    dec->Begin();
    std::string file = MakeBmp(c.w, c.h, c.bits, static_cast<uint32_t>(c.clrUsed), c.entries, rows);
    EXPECT_EQ(dec->Write(file.data(), static_cast<uint32_t>(file.size())), DECODE_DONE) << c.w << " " << c.bits;
    EXPECT_EQ(probe.stride, c.stride);
    EXPECT_EQ(probe.colours, c.colours);
    std::vector<int> expectTops;
    // One band per row is expected from the bottom up: {1, 0} for a height of 2.
    for (int y = c.h - 1; y >= 0; --y) expectTops.push_back(y);
    EXPECT_EQ(probe.tops, expectTops);
    // The bottom row comes first; its first index is the top bit/nibble/byte of 0x80.
    uint8_t first = probe.indices[static_cast<size_t>(c.h - 1) * c.w];
    EXPECT_EQ(first, c.bits == 1 ? 1 : c.bits == 4 ? 8 : 0x80) << c.bits;
  }
}

TEST(BmpDecoder, HonoursOffBitsAndNegativeHeight) {
  // Each row is one 3-byte pixel and a padding byte; the blue values 1 and 4 tell the rows apart.
  std::string rows = std::string("\x01\x02\x03\x00", 4) + std::string("\x04\x05\x06\x00", 4);
  // A gap of 6 bytes between the table and the rows, named by bfOffBits.
  for (int32_t h : {2, -2}) {
    Decoded got;
    // With no table and a gap of 6 the rows start at 54 + 6 = 60.
    std::string file = MakeBmp(1, h, 24, 0, 0, rows, 0, -1, 6);
    Decode("bmp", file, Split::kBytes, &got);
    EXPECT_EQ(got.last, DECODE_DONE);
    // The sign of the height gives the row order only; the decoder reports 2 for -2 as well.
    ASSERT_EQ(got.sink.height, 2);
    // Bottom-up: the first file row is the bottom one; top-down: the top one.
    const uint8_t* top = &got.sink.rgb[0];
    EXPECT_EQ(top[0], h > 0 ? 4 : 1);
  }
}

TEST(BmpDecoder, RefusesWhatItCannotShow) {
  std::string rows(8, '\0');
  // Files that must end in an error without a finished picture. The mask 0x1F0000 covers bits 16
  // to 20, outside a 16-bit pixel; 5000 by 5000 makes 25 million pixels though neither side is as
  // wide as the 20000 case.
  struct Bad {
    std::string file;
    const char* what;
  } bad[] = {
      {"BX" + MakeBmp(2, 2, 24, 0, 0, rows).substr(2), "no BM"},
      {MakeBmp(2, 2, 16, 0, 0, rows), "16 bits"},
      {MakeBmp(2, 2, 8, 0, 256, rows, 3), "bit fields at 8 bits"},
      {MakeBmp(2, 2, 24, 0, 0, rows + rows, 3), "bit fields at 24 bits"},
      {MakeBmp(2, 2, 16, 0, 0, Le32s(0x1F0000) + Le32s(0x7E0) + Le32s(0x1F) + rows, 3), "16-bit mask past 16 bits"},
      {MakeBmp(2, 2, 32, 0, 0, rows, 4), "JPEG inside"},
      {MakeBmp(2, 2, 15, 0, 0, rows), "15 bits"},
      {MakeBmp(2, 2, 24, 0, 0, rows), "header size 64"},
      {MakeBmp(2, 2, 8, 0, 256, rows, 1), "RLE8"},
      {MakeBmp(2, 2, 4, 0, 16, rows, 2), "RLE4"},
      {MakeBmp(20000, 2, 24, 0, 0, rows), "too wide"},
      {MakeBmp(5000, 5000, 24, 0, 0, rows), "too many pixels"},
      {MakeBmp(0, 2, 24, 0, 0, rows), "empty"},
      {MakeBmp(2, 2, 8, 0x7FFFFFFF, 0, rows), "absurd colour count"},
  };
  // Cases 1 and 7 are patched by position, so a case inserted ahead of them would move the patch
  // onto another file.
  bad[1].file[14] = 41;  // header size 41 is none of the info headers
  bad[1].what = "header size";
  bad[7].file[14] = 64;  // the OS/2 2.x header, whose fields mean other things
  for (const Bad& b : bad) {
    for (Split s : {Split::kWhole, Split::kBytes}) {
      Decoded got;
      Decode("bmp", b.file, s, &got);
      // Checked through sawError and not last, since bytes go on being written after the refusal.
      EXPECT_TRUE(got.sawError) << b.what;
      EXPECT_EQ(got.sink.done, 0) << b.what;
    }
  }
}

TEST(BmpDecoder, ShortFileKeepsItsRowsAndEndWithoutBeginFreesEverything) {
  std::string rows = std::string("\x01\x02\x03\x00", 4);
  Decoded got;
  // The header promises three rows but one is there: its band is handed over, the decoder still
  // asks for more, and the finished call never comes.
  Decode("bmp", MakeBmp(1, 3, 24, 0, 0, rows), Split::kWhole, &got);
  EXPECT_EQ(got.last, DECODE_MORE);
  EXPECT_EQ(got.sink.bands, 1);
  EXPECT_EQ(got.sink.done, 0);
  for (const char* kind : {"gif", "bmp", "xbm"}) {
    Collector c;
    auto d = CreateImageDecoder(kind, &c);
    d->Begin();
    // Ending straight after Begin, with no data written, reports that more was expected and never
    // starts an image.
    EXPECT_EQ(d->End(), DECODE_MORE);
    EXPECT_EQ(c.begins, 0);
  }
  // An unknown kind gives a null pointer, not a decoder.
  EXPECT_EQ(CreateImageDecoder("png", nullptr), nullptr);
}

// --- XBM -------------------------------------------------------------------------------------

TEST(XbmDecoder, XbitmapsFilesMatchXbmtopbm) {
  int checked = 0;
  for (const char* name : {"woman", "xlogo64", "escherknot", "wingdogs", "star", "keyboard16", "mensetmanus"}) {
    std::string path = std::string("/usr/include/X11/bitmaps/") + name;
    // Bitmaps that are not installed are passed over; the count at the end sees to it that enough
    // were found.
    if (ReadFile(path).empty()) continue;
    std::string pbm = TempDir() + "/" + name + ".pbm";
    ASSERT_EQ(Shell("xbmtopbm " + path + " > " + pbm + " 2>/dev/null"), 0);
    int w, h;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ReadPnm(pbm, &w, &h, &ref));
    Decoded got;
    DecodeAllWays("xbm", ReadFile(path), &got);
    EXPECT_EQ(got.last, DECODE_DONE) << name;
    ASSERT_EQ(got.sink.width, w);
    ASSERT_EQ(got.sink.height, h);
    EXPECT_EQ(got.sink.rgb, ref) << name;
    ++checked;
  }
  // Without this the test would pass on a machine that has none of the files.
  EXPECT_GE(checked, 3);
}

TEST(XbmDecoder, PbmtoxbmRoundTripAndX10Values) {
  // 29 pixels leave three unused bits in the last byte of a row, which must not show up as pixels.
  std::string src = SourcePpm(29, 11);
  // The values are written in the default form and in the X10 form, and both have to match what
  // xbmtopbm reads from the same file.
  for (const char* flags : {"", "-x10"}) {
    std::string xbm = TempDir() + "/p" + std::string(flags) + ".xbm";
    ASSERT_EQ(Shell("ppmtopgm " + src + " | pgmtopbm | pbmtoxbm " + flags + " > " + xbm + " 2>/dev/null"), 0);
    std::string pbm = xbm + ".pbm";
    ASSERT_EQ(Shell("xbmtopbm " + xbm + " > " + pbm), 0);
    int w, h;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ReadPnm(pbm, &w, &h, &ref));
    Decoded got;
    DecodeAllWays("xbm", ReadFile(xbm), &got);
    EXPECT_EQ(got.last, DECODE_DONE) << flags;
    EXPECT_EQ(got.sink.rgb, ref) << flags;
  }
}

TEST(XbmDecoder, WidthTenHeightReachedWithoutBraceAndNoHeader) {
  // Width 10 takes two bytes a row, so the four values are the whole picture. The closing brace is
  // left out on purpose: the decoder has to finish on the row count.
  std::string file = "#define t_width 10\n#define t_height 2\nstatic char t_bits[] = {\n 0x01, 0x00, 0xff, 0x03,\n";
  Decoded got;
  struct Stride : Collector {
    int stride = 0;
    // Reads the stride at ImageBegin, so it has to be set before the first row arrives.
    void ImageBegin(CImageDecoder* d) override {
      stride = d->rowStride;
      Collector::ImageBegin(d);
    }
  };
  Stride s;
  auto d = CreateImageDecoder("xbm", &s);
  d->Begin();
  EXPECT_EQ(d->Write(file.data(), static_cast<uint32_t>(file.size())), DECODE_DONE);
  EXPECT_EQ(s.stride, 2);
  EXPECT_EQ(s.done, 1);
  EXPECT_EQ(s.rgb[0], 0);  // leftmost pixel black
  // 0x01 sets just the lowest bit, the leftmost pixel; the other nine, from the rest of that byte
  // and from 0x00, are white.
  for (int x = 1; x < 10; ++x) EXPECT_EQ(s.rgb[3 * x], 255) << x;
  // 0xff gives eight black pixels and the two low bits of 0x03 the last two.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(s.rgb[3 * (10 + x)], 0) << x;
  Collector none;
  auto n = CreateImageDecoder("xbm", &none);
  n->Begin();
  std::string junk(5000, 'a');
  // Text without a header is no error: after 5000 bytes the decoder still waits, and no image has
  // begun.
  EXPECT_EQ(n->Write(junk.data(), static_cast<uint32_t>(junk.size())), DECODE_MORE);
  EXPECT_EQ(none.begins, 0);
  // This width does not fit in 32 bits. It has to be refused before ImageBegin, where a sink would
  // size its buffers.
  std::string huge = "#define a_width 99999999999\n#define a_height 2\nstatic char a_bits[] = {0x00};\n";
  Collector big;
  auto b = CreateImageDecoder("xbm", &big);
  b->Begin();
  EXPECT_EQ(b->Write(huge.data(), static_cast<uint32_t>(huge.size())), DECODE_ERROR);
  EXPECT_EQ(big.begins, 0);
}

// --- GIF -------------------------------------------------------------------------------------

struct GifReference {
  int w = 0, h = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> rgb;
  int transparent = -1;
};

bool GiflibDecode(const std::string& path, GifReference* ref) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (!gif) return false;
  // DGifSlurp reads the whole file into memory. The handle is open by now, so this failure has to
  // close it.
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    DGifCloseFile(gif, &err);
    return false;
  }
  SavedImage& im = gif->SavedImages[0];
  ref->w = im.ImageDesc.Width;
  ref->h = im.ImageDesc.Height;
  // A table belonging to the image takes the place of the global one.
  ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
  ref->indices.assign(im.RasterBits, im.RasterBits + ref->w * ref->h);
  // DGifSlurp hands interlaced rasters back in row order already.
  GraphicsControlBlock gcb;
  if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) ref->transparent = gcb.TransparentColor;
  ref->rgb.assign(ref->indices.size() * 3, 0);
  for (size_t i = 0; i < ref->indices.size(); ++i) {
    uint8_t k = ref->indices[i];
    // An index past the table stays black, as it does in a Collector that has drawn nothing else
    // there.
    if (map && k < map->ColorCount) {
      ref->rgb[3 * i] = map->Colors[k].Blue;
      ref->rgb[3 * i + 1] = map->Colors[k].Green;
      ref->rgb[3 * i + 2] = map->Colors[k].Red;
    }
  }
  // Closing frees the raster and the tables, so everything needed has been copied by now.
  DGifCloseFile(gif, &err);
  return true;
}

// Decodes in all three ways and compares the whole decode with giflib.
void ExpectGifMatchesGiflib(const std::string& path, const std::string& what) {
  GifReference ref;
  ASSERT_TRUE(GiflibDecode(path, &ref)) << what;
  Decoded got;
  DecodeAllWays("gif", ReadFile(path), &got);
  EXPECT_EQ(got.last, DECODE_DONE) << what;
  EXPECT_EQ(got.sink.done, 1) << what;
  ASSERT_EQ(got.sink.width, ref.w) << what;
  ASSERT_EQ(got.sink.height, ref.h) << what;
  // Indices are compared besides colours, because two table entries may have the same colour and
  // hide a wrong index.
  EXPECT_EQ(got.sink.indices, ref.indices) << what;
  EXPECT_EQ(got.sink.rgb, ref.rgb) << what;
}

TEST(GifDecoder, ImageMagickFilesMatchGiflib) {
  std::string src = SourcePpm(61, 43);
  struct {
    const char* name;
    const char* options;
  } cases[] = {{"plain.gif", ""}, {"interlaced.gif", "-interlace GIF"}, {"two.gif", "-colors 2"},
               {"sixteen.gif", "-colors 16 -interlace GIF"}, {"grey.gif", "-colorspace Gray -colors 256"}};
  for (const auto& c : cases) {
    std::string path = TempDir() + "/" + c.name;
    ASSERT_EQ(Shell("convert " + src + " " + c.options + " " + path), 0);
    ExpectGifMatchesGiflib(path, c.name);
  }
  // A large noisy image fills the 4096-entry table and goes on with 12-bit codes.
  std::string noise = TempDir() + "/noise.gif";
  ASSERT_EQ(Shell("convert -size 300x200 xc: +noise Random -colors 256 " + noise), 0);
  ExpectGifMatchesGiflib(noise, "noise");
  // Long runs of one colour make strings longer than a thousand pixels.
  std::string flat = TempDir() + "/flat.gif";
  ASSERT_EQ(Shell("convert -size 1500x1500 xc:navy " + flat), 0);
  ExpectGifMatchesGiflib(flat, "flat");
}

// Makes a GIF with giflib from indices, optionally interlaced, with a local table or a
// transparent index, and comment extensions holding zero bytes.
std::string WriteGif(const std::string& name, int w, int h, const std::vector<uint8_t>& pixels, bool interlace,
                     bool localTable, int transparent, bool comment) {
  std::string path = TempDir() + "/" + name;
  int err = 0;
  // The false turns off giflib's test for an existing file, so a file of the same name is
  // overwritten.
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = GifColorType{static_cast<GifByteType>(i * 16), static_cast<GifByteType>(255 - i * 9), static_cast<GifByteType>(i * 5)};
  ColorMapObject* global = GifMakeMapObject(16, colours);
  GifColorType other[16];
  // No entry has the same red as the global table's entry of that index, so taking the wrong table
  // shows in the colours.
  for (int i = 0; i < 16; ++i) other[i] = GifColorType{static_cast<GifByteType>(200 - i), static_cast<GifByteType>(i * 7), static_cast<GifByteType>(i * 11)};
  ColorMapObject* local = GifMakeMapObject(16, other);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 4, 0, global);
  if (comment) {
    // The zeros stand inside the block's data; a decoder that took the first zero for the end of
    // the extension would lose its place.
    const char text[] = {'a', 0, 'b', 0, 0, 'c'};
    EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, sizeof text, text);
    EGifPutComment(gif, "plain comment");
  }
  // A negative index means no graphic control extension. When there is one it has to be written
  // ahead of the image it applies to.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  }
  EGifPutImageDesc(gif, 0, 0, w, h, interlace, localTable ? local : nullptr);
  // EGifPutLine takes a pointer to non-const pixels, so it works on a copy.
  std::vector<uint8_t> rows(pixels);
  if (interlace) {
    // The interlace flag does not make giflib reorder rows, so they are given in pass order: for
    // height 3 that is 0, 2, 1, the second pass having no row.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < h; y += step[p]) EGifPutLine(gif, &rows[static_cast<size_t>(y) * w], w);
  } else {
    EGifPutLine(gif, rows.data(), w * h);
  }
  EGifCloseFile(gif, &err);
  // giflib works from its own copies of the tables, so these two are freed here, the local one
  // even when it was not used.
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return path;
}

TEST(GifDecoder, CraftedBlocksMatchGiflib) {
  // Low heights leave interlace passes empty: 3 has no row in the second pass, and 1 has rows in
  // the first pass alone.
  for (int h : {16, 3, 1, 9}) {
    std::vector<uint8_t> px(static_cast<size_t>(13) * h);
    // Values run from 0 to 15, to fit the 16-entry table; adding the row number shifts the pattern
    // from row to row.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7 + i / 13) % 16);
    for (bool interlace : {false, true})
      for (bool local : {false, true})
        ExpectGifMatchesGiflib(WriteGif("c" + std::to_string(h) + std::to_string(interlace) + std::to_string(local) + ".gif",
                                        13, h, px, interlace, local, -1, true),
                               "h" + std::to_string(h) + (interlace ? " interlaced" : "") + (local ? " local" : ""));
  }
}

// Keeps the order in which bands arrive, which the finished picture no longer shows.
struct RowLog : Collector {
  std::vector<std::pair<int, int>> bandsSeen;  // bandTop, rowRepeat
  // Starts at -2 so that an ImageBegin that never came differs from -1, an image without
  // transparency.
  int transparent = -2;
  void ImageBegin(CImageDecoder* d) override {
    transparent = d->transparentIndex;
    Collector::ImageBegin(d);
  }
  void ImageRows(CImageDecoder* d, int f) override {
    if (!f) bandsSeen.emplace_back(d->bandTop, d->rowRepeat);
    Collector::ImageRows(d, f);
  }
};

TEST(GifDecoder, InterlacePassOrderAndTransparency) {
  std::vector<uint8_t> px16(4 * 16, 1), px3(4 * 3, 2);
  RowLog log16;
  {
    auto d = CreateImageDecoder("gif", &log16);
    std::string f = ReadFile(WriteGif("i16.gif", 4, 16, px16, true, false, 5, false));
    // There is no Begin before this Write, and the full list of bands is still expected.
    d->Write(f.data(), static_cast<uint32_t>(f.size()));
  }
  // Passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2; each row is repeated down to
  // the next one already drawn or due in the pass, hence 8, 4, 2 and 1.
  std::vector<std::pair<int, int>> expect16 = {{0, 8}, {8, 8}, {4, 4}, {12, 4}, {2, 2}, {6, 2}, {10, 2}, {14, 2},
                                               {1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 1}, {11, 1}, {13, 1}, {15, 1}};
  EXPECT_EQ(log16.bandsSeen, expect16);
  EXPECT_EQ(log16.transparent, 5);
  RowLog log3;
  {
    auto d = CreateImageDecoder("gif", &log3);
    std::string f = ReadFile(WriteGif("i3.gif", 4, 3, px3, true, false, -1, false));
    d->Write(f.data(), static_cast<uint32_t>(f.size()));
  }
  // The second pass would start at row 4 and is empty here. The repeat count stays 8 and 2
  // although the picture ends sooner; clipping is left to the sink.
  std::vector<std::pair<int, int>> expect3 = {{0, 8}, {2, 2}, {1, 1}};
  EXPECT_EQ(log3.bandsSeen, expect3);
  EXPECT_EQ(log3.transparent, -1);
  // The first pass alone already covers every row.
  // Row 15 is drawn by every pass: from row 8 (x8), 12 (x4), 14 (x2) and itself.
  EXPECT_EQ(log16.rowWrites[15], 4);
}

// A hand-made GIF: header, 2-entry global table, one 2x2 image, then given LZW bytes.
std::string RawGif(int minCode, const std::string& lzw, const std::string& extra = "") {
  // The packed byte 0x80 announces a global table of two entries, which are black and white.
  std::string s = "GIF89a" + Le16s(2) + Le16s(2) + std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xff\xff\xff", 6);
  // Inserted between the table and the image, where extension blocks belong.
  s += extra;
  s += "," + Le16s(0) + Le16s(0) + Le16s(2) + Le16s(2) + std::string(1, '\0') + std::string(1, static_cast<char>(minCode));
  // The codes go into a single sub-block with a one-byte length, so lzw may have at most 255
  // bytes.
  s += std::string(1, static_cast<char>(lzw.size())) + lzw + std::string(1, '\0') + ";";
  return s;
}

TEST(GifDecoder, CheckOnlyOptionsReportBadCodesAsErrorsAndKeepNoBand) {
  std::string bad = RawGif(2, std::string("\xCC\x01", 2));
  // The same damaged file with and without the check-only options: with them the bad code is a
  // plain error, without them it is DECODE_BADCODE. There is no sink in either case.
  for (bool with_options : {false, true}) {
    auto d = CreateImageDecoder("gif", nullptr);
    // Set before Begin, so the options are in place when decoding starts.
    if (with_options) d->options = kCheckOnlyDecoderOptions;
    ASSERT_EQ(d->Begin(), DECODE_MORE);
    EXPECT_EQ(d->Write(bad.data(), static_cast<uint32_t>(bad.size())), with_options ? DECODE_ERROR : DECODE_BADCODE);
    ImageRect band = d->TakeUpdateRect();
    // One pixel is decoded before the bad code, so normally the update rectangle spans the width
    // of 2; with the check-only options it stays empty.
    EXPECT_EQ(band.right, with_options ? 0 : 2);
    d->End();
  }
}

TEST(GifDecoder, BadCodesAndRefusedFiles) {
  // min code 2: clear 4, end 5. Codes of 3 bits: clear(4), 1, then 7 (beyond next free 6).
  // bits: 100 001 111 -> packed LSB first: byte0 = 0b11 001 100 = 0xCC, byte1 = 0b1 = 0x01
  std::string bad = RawGif(2, std::string("\xCC\x01", 2));
  RowLog log;
  auto d = CreateImageDecoder("gif", &log);
  EXPECT_EQ(d->Write(bad.data(), static_cast<uint32_t>(bad.size())), DECODE_BADCODE);
  EXPECT_EQ(d->Write(bad.data(), static_cast<uint32_t>(bad.size())), DECODE_DONE);  // takes no more data
  // A bad code ends the decode without the finished call, though the pixel before it, index 1, has
  // been handed over.
  EXPECT_EQ(log.done, 0);
  EXPECT_EQ(log.indices[0], 1);
  // Each file breaks one rule: another signature, a code size that is too large or zero, and a
  // byte that starts neither an extension, an image nor the trailer.
  struct {
    std::string file;
    const char* what;
  } refused[] = {{"GIF90a" + RawGif(2, "").substr(6), "signature"},
                 {RawGif(12, std::string("\x00", 1)), "code size 12"},
                 {RawGif(0, std::string("\x00", 1)), "code size 0"},
                 {RawGif(2, "", "X"), "stray byte between blocks"}};
  for (const auto& r : refused) {
    Decoded got;
    Decode("gif", r.file, Split::kWhole, &got);
    EXPECT_EQ(got.last == DECODE_ERROR || got.sawError, true) << r.what;
    EXPECT_EQ(got.sink.done, 0) << r.what;
  }
  // A graphic control extension with packed byte 0 leaves the image opaque; extension data
  // holding zero bytes inside a sub-block is skipped by its length.
  std::string opaque = RawGif(2, std::string("\x44\x01", 2), std::string("!\xF9\x04\x00\x00\x00\x05\x00!\xFE\x03\x00\x00\x00\x00", 15));
  RowLog o;
  auto od = CreateImageDecoder("gif", &o);
  od->Write(opaque.data(), static_cast<uint32_t>(opaque.size()));
  // The control block names index 5 but its transparency flag is clear, so the index must be
  // ignored.
  EXPECT_EQ(o.transparent, -1);
  // Both extensions have to be skipped exactly for the image to be found. Its codes are clear, 0
  // and end, one pixel of the four, and that is enough for it to begin.
  EXPECT_EQ(o.begins, 1);
}

// Damaged GIFs (bad codes, codes beyond the table, strings running over row ends, short files),
// whole, a byte at a time and in random pieces, against the checksums the decoder gave before
// its string output was reworked: the faster road must hand over the same rows bit for bit.
TEST(GifDecoder, DamagedFilesKeepTheirChecksums) {
  // Covers size, finish, indices and the write count of each row; the counts catch rows sent twice
  // or left out where the pixels would look the same. Colours are not hashed.
  auto hash = [](const Decoded& d) {
    Fnv64 h;
    h.Mix(static_cast<uint64_t>(d.sink.width));
    h.Mix(static_cast<uint64_t>(d.sink.height));
    h.Mix(static_cast<uint64_t>(d.sink.done));
    for (uint8_t b : d.sink.indices) h.Mix(b);
    for (int w : d.sink.rowWrites) h.Mix(static_cast<uint64_t>(w));
    return h.value;
  };
  // Noise in 16 colours over smooth bands: long strings and a table that fills up.
  const int w = 203, h = 61;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  std::mt19937 pixels(9);
  // The remainder applies to both branches. The left 120 columns hold y / 8, which is 0 to 7 in
  // bands 8 rows high; the other 83 hold noise from a fixed seed, the same on every run.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i % w < 120 ? (i / w) / 8 : pixels()) % 16);
  // Where a byte of the image data is changed (per thousand of the file), or where the file
  // stops (a negative figure).
  struct Case {
    // The seed names the file and drives the random pieces. The checksums belong to the bytes
    // giflib writes here: an encoder that packed the codes differently would move the damage and
    // change them.
    bool interlace;
    unsigned seed;
    int permille;
    uint64_t want;
  } cases[] = {{false, 1, 300, 0x54e70d92f68fd626ull},
               {false, 2, 600, 0x789e1bbd0d7026dfull},
               {false, 3, 900, 0x822a0fd5bebc408dull},
               {true, 4, 500, 0xea8b4ca5e1b3c419ull},
               {false, 5, -700, 0x6bc5a4ffa8cf8515ull}};
  // With this variable set, the checksum of each whole decode is printed in the form the table
  // above uses.
  bool print = std::getenv("QV_PRINT_GIF_HASHES") != nullptr;
  for (const Case& c : cases) {
    std::string data = ReadFile(WriteGif("dmg" + std::to_string(c.seed) + ".gif", w, h, px, c.interlace, false, -1, false));
    ASSERT_GT(data.size(), 200u);
    // A figure of 300 picks the byte 30 percent into the file; -700 keeps the first 70 percent.
    const size_t at = data.size() * static_cast<size_t>(c.permille < 0 ? -c.permille : c.permille) / 1000;
    if (c.permille < 0) {
      data.resize(at);
    } else {
      // XOR with a value that is not zero always changes the byte.
      data[at] = static_cast<char>(data[at] ^ 0x5A);
    }
    Decoded whole;
    Decode("gif", data, Split::kWhole, &whole);
    if (print) std::printf("seed %u 0x%llxull\n", c.seed, static_cast<unsigned long long>(hash(whole)));
    EXPECT_EQ(hash(whole), c.want) << "seed " << c.seed;
    // The pieces are held to the stored checksum itself, not just to the whole decode.
    for (Split split : {Split::kBytes, Split::kRandom}) {
      Decoded part;
      Decode("gif", data, split, &part, c.seed);
      EXPECT_EQ(hash(part), c.want) << "seed " << c.seed << " split " << static_cast<int>(split);
    }
  }
}

}  // namespace

// Inputs the fuzz target once failed on: first byte the decoder (gif, jpeg, bmp, xbm), second
// the split pattern, then the file. Whole and split decodes must hand over the same rows.
TEST(ImageDecoderRegressions, FuzzFindsDecodeTheSameInAnyPieces) {
  // The order is part of the saved inputs' format: the low two bits of their first byte pick the
  // entry.
  const char* kinds[4] = {"gif", "jpeg", "bmp", "xbm"};
  int checked = 0;
  for (const char* name : {"jpeg_split_at_padding", "jpeg_data_ends_inside_ac_run", "xbm_split_inside_width"}) {
    std::string data = ReadFile(std::string(QV_IMAGES_TEST_DIR) + "/fuzz_regressions/" + name);
    // Two leading bytes and at least one byte of image data.
    ASSERT_GT(data.size(), 2u) << name;
    const char* kind = kinds[static_cast<uint8_t>(data[0]) & 3];
    // The split byte is dropped with the first one, as DecodeAllWays makes its own splits.
    std::string file = data.substr(2);
    Decoded whole;
    // There is no reference picture; the test lies in the comparisons that DecodeAllWays makes
    // between the three decodes.
    DecodeAllWays(kind, file, &whole);
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}
