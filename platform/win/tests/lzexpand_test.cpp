// LZ expansion: plain files read and copied as they are, SZDD files expanded (literals and
// window references, the blank-filled start of the window), the compressed-name fallback of
// LZOpenFile, and broken files refused without harm.
#include <gtest/gtest.h>
#include <platform/test_support.h>
#include <windows.h>
#include <win/lzexpand.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string szdd(char missing, const std::string& expanded, const std::vector<unsigned char>& stream) {
  std::string s = "SZDD\x88\xF0\x27\x33";
  s += 'A';
  s += missing;
  uint32_t n = static_cast<uint32_t>(expanded.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xFF);
  s.append(stream.begin(), stream.end());
  return s;
}

// "ABCABCABC": three literals, then a reference back to them (window position 4080) of length 6.
const std::vector<unsigned char> kAbcStream = {0x07, 'A', 'B', 'C', 0xF0, 0xF3};
// "  xy": a reference to the blank-filled window (position 0, length 3... cut to 2 by the
// header's length is not allowed, so length 3 gives three blanks), then two literals.
const std::vector<unsigned char> kBlankStream = {0x06, 0x00, 0x00, 'x', 'y'};

class LzTest : public ::testing::Test {
 protected:
  void put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(root_.host(rel)).parent_path());
    std::ofstream(root_.host(rel), std::ios::binary) << bytes;
  }
  std::string get(const std::string& rel) {
    std::ifstream in(root_.host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  LONG copy(const char* from, const char* to) {
    OFSTRUCT a{}, b{};
    HFILE src = LZOpenFile(from, &a, OF_READ);
    HFILE dst = LZOpenFile(to, &b, OF_CREATE);
    EXPECT_GE(src, 0);
    EXPECT_GE(dst, 0);
    LONG r = LZCopy(src, dst);
    LZClose(src);
    LZClose(dst);
    return r;
  }
  platform::testing::TempDriveRoot root_;
};

TEST_F(LzTest, PlainFileIsCopiedAsItIs) {
  std::string text = "plain text\r\nwith SZDD in the middle, not at the start\r\n";
  put("c/src/readme.txt", text);
  EXPECT_EQ(copy("C:\\SRC\\README.TXT", "C:\\README.TXT"), static_cast<LONG>(text.size()));
  EXPECT_EQ(get("c/README.TXT"), text);
}

TEST_F(LzTest, CompressedFileIsExpandedByCopyAndRead) {
  put("c/src/abc.tx_", szdd('t', "ABCABCABC", kAbcStream));
  EXPECT_EQ(copy("C:\\SRC\\ABC.TX_", "C:\\ABC.TXT"), 9);
  EXPECT_EQ(get("c/ABC.TXT"), "ABCABCABC");

  OFSTRUCT of{};
  HFILE h = LZOpenFile("C:\\SRC\\ABC.TX_", &of, OF_READ);
  ASSERT_GE(h, 400) << "a compressed file gets an LZ handle";
  char buf[16] = {};
  EXPECT_EQ(LZSeek(h, 4, 0), 4);
  EXPECT_EQ(LZRead(h, buf, 10), 5);
  EXPECT_STREQ(buf, "BCABC");
  EXPECT_EQ(LZSeek(h, -2, 2), 7);
  EXPECT_EQ(LZRead(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "BC");
  EXPECT_EQ(LZSeek(h, 100, 0), LZERROR_BADVALUE);
  LZClose(h);

  put("c/src/blank.dat", szdd(0, "   xy", kBlankStream));
  EXPECT_EQ(copy("C:\\SRC\\BLANK.DAT", "C:\\BLANK.OUT"), 5);
  EXPECT_EQ(get("c/BLANK.OUT"), "   xy");
}

TEST_F(LzTest, OpenFallsBackToTheCompressedNameAndTellsTheExpandedOne) {
  put("c/src/abc.tx_", szdd('t', "ABCABCABC", kAbcStream));
  OFSTRUCT of{};
  HFILE h = LZOpenFile("C:\\SRC\\ABC.TXT", &of, OF_READ);
  ASSERT_GE(h, 400);
  char buf[16] = {};
  EXPECT_EQ(LZRead(h, buf, 3), 3);
  EXPECT_STREQ(buf, "ABC");
  LZClose(h);
  char name[64];
  EXPECT_EQ(GetExpandedName("C:\\SRC\\ABC.TX_", name), 1);
  EXPECT_STREQ(name, "C:\\SRC\\ABC.TXt");
}

TEST_F(LzTest, BrokenCompressedFilesAreRefused) {
  struct Case {
    const char* why;
    std::string bytes;
    LONG expected;
  } cases[] = {
      {"stream ends inside a reference", szdd('t', "ABCABCABC", {0x07, 'A', 'B', 'C', 0xF0}), LZERROR_READ},
      {"stream shorter than announced", szdd('t', "ABCABCABCABC", kAbcStream), LZERROR_READ},
      {"unknown method", [] {
         std::string s = szdd('t', "ABC", {0x07, 'A', 'B', 'C'});
         s[8] = 'Z';
         return s;
       }(), LZERROR_UNKNOWNALG},
      {"absurd length", szdd('t', std::string(), {0x01, 'A'}).replace(10, 4, "\xFF\xFF\xFF\x7F"), LZERROR_BADVALUE},
  };
  for (const Case& c : cases) {
    put("c/bad.tx_", c.bytes);
    OFSTRUCT a{}, b{};
    HFILE src = OpenFile("C:\\BAD.TX_", &a, OF_READ);
    HFILE dst = OpenFile("C:\\BAD.OUT", &b, OF_CREATE);
    ASSERT_GE(src, 0);
    EXPECT_EQ(LZCopy(src, dst), c.expected) << c.why;
    _lclose(src);
    _lclose(dst);
  }
  EXPECT_EQ(LZCopy(-5, 1), LZERROR_BADINHANDLE);
  EXPECT_EQ(LZRead(12345, nullptr, 0), LZERROR_BADINHANDLE);
}

}  // namespace
