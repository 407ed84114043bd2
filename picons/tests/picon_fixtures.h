// Fixtures of the picon tests: a drive root per test, pictures made with ImageMagick and netpbm,
// 48 by 48 patterns and their hex face texts, and reading a face's pixels.
#pragma once

#include <qvpicons.h>

#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace picon_test {

// A 48 by 48 picture, true = black, [y][x] from the top left.
using Pattern = std::vector<std::vector<bool>>;

inline Pattern MakePattern(const std::function<bool(int, int)>& black) {
  Pattern p(48, std::vector<bool>(48));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) p[y][x] = black(x, y);
  return p;
}

inline std::vector<Pattern> SamplePatterns() {
  return {
      MakePattern([](int x, int y) { return ((x / 6) + (y / 6)) % 2 == 0; }),
      MakePattern([](int x, int y) { return (x - 24) * (x - 24) + (y - 20) * (y - 20) < 300 && (x + y) % 3 != 0; }),
      MakePattern([](int x, int y) { return x == y || x == 47 - y || y == 0 || x == 0; }),
      MakePattern([](int x, int y) { return ((x * 7919 + y * 104729) ^ (x * y)) % 5 == 0; }),
  };
}

// The hex face text compface reads: 48 lines of three "0x%04X," words, 1 = black.
inline std::string HexText(const Pattern& p) {
  std::string out;
  char word[16];
  for (int y = 0; y < 48; ++y) {
    for (int w = 0; w < 3; ++w) {
      unsigned v = 0;
      for (int b = 0; b < 16; ++b)
        if (p[y][w * 16 + b]) v |= 0x8000u >> b;
      std::snprintf(word, sizeof word, "0x%04X,", v);
      out += word;
    }
    out += '\n';
  }
  return out;
}

// Plain PBM text of a pattern (1 = black).
inline std::string PbmText(const Pattern& p) {
  std::string out = "P1\n48 48\n";
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) out += p[y][x] ? "1 " : "0 ";
    out += '\n';
  }
  return out;
}

inline void WriteText(const std::string& host_path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(host_path).parent_path());
  std::ofstream(host_path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command over the test's own files; true on exit status 0.
inline bool Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Output of a command.
inline std::string Capture(const std::string& command) { return platform::testing::run_command(command); }

// A PPM of width by height in `colours` distinct colours, written as plain text.
inline std::string PpmText(int width, int height, int colours) {
  std::string out = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int c = (y * width + x) % colours;
      out += std::to_string((c * 37) % 256) + " " + std::to_string((c * 91 + 13) % 256) + " " +
             std::to_string((c * 53 + 101) % 256) + " ";
    }
    out += '\n';
  }
  return out;
}

// Palette index of a face pixel, (x, y) from the top left.
inline int FaceIndex(const FACE* face, int x, int y) {
  const uint8_t* row = face->bits + static_cast<size_t>(face->bytesPerLine) * static_cast<size_t>(face->height - 1 - y);
  switch (face->bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// The pattern a two-colour face shows (black = colour 0 of the face's palette).
inline Pattern FacePattern(const FACE* face) {
  return MakePattern([&](int x, int y) {
    const RGBQUAD& c = face->palette[FaceIndex(face, x, y)];
    return c.rgbRed + c.rgbGreen + c.rgbBlue < 3 * 128;
  });
}

// A drive root with C:\PIC (host <root>/c/pic) as the tests' folder.
class PiconTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;
  std::string Host(const std::string& rel) const { return root_.host("c/" + rel); }
  static std::string Dos(const std::string& rel) {
    std::string d = "C:\\" + rel;
    for (char& c : d)
      if (c == '/') c = '\\';
    return d;
  }
};

}  // namespace picon_test
