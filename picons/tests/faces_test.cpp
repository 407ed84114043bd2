// Faces: loading pictures made by ImageMagick and netpbm, the XBM reader, the decoder check,
// X-Face texts against Debian's compface and uncompface tools, and the conversions.
#include "picon_fixtures.h"

#include <qvhelpers.h>

#include <win/gdi.h>
#include <win/kernel.h>
#include <win/paint.h>
#include <platform/gdi_testing.h>

#include <cstring>

using namespace picon_test;

namespace {

// Pictures are made by outside tools under the host path and then loaded through the DOS path of
// the same file, so Host and Dos must be given matching names.
class FacesTest : public PiconTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(Host("pic")); }
  // Writes a PPM with that many colours and converts it with command ("%in" and "%out").
  std::string Make(const std::string& name, int side, int colours, const std::string& command) {
    // Each call overwrites this one source picture; only the converted output keeps a name of its
    // own.
    std::string ppm = Host("pic/src.ppm");
    WriteText(ppm, PpmText(side, side, colours));
    std::string out = Host("pic/" + name);
    std::string cmd = command;
    // Both placeholders must occur in the command, because replace throws when find has returned
    // npos. The numbers 3 and 4 are the placeholder lengths, and text around them survives, so
    // "BMP3:%out" keeps its format prefix.
    cmd.replace(cmd.find("%in"), 3, ppm);
    cmd.replace(cmd.find("%out"), 4, out);
    EXPECT_TRUE(Shell(cmd)) << cmd;
    return Dos("pic\\" + name);
  }
};

TEST_F(FacesTest, LoadsBmpAndGifOfEveryDepth) {
  struct Case {
    const char* name;
    int colours;
    const char* command;
    // The number GETCOLORSNUM should give, which follows the bit depth and not the colours used:
    // 200 colours in an 8-bit file count as 256. A 24-bit picture has no palette and counts as 0.
    uint16_t expected;
  } cases[] = {
      {"b1.bmp", 2, "ppmtobmp -bpp 1 %in > %out", 2},
      {"b4.bmp", 16, "ppmtobmp -bpp 4 %in > %out", 16},
      {"b8.bmp", 200, "ppmtobmp -bpp 8 %in > %out", 256},
      {"b24.bmp", 200, "convert %in -type TrueColor BMP3:%out", 0},
      {"g2.gif", 2, "pamtogif %in > %out", 2},
      {"g16.gif", 16, "convert %in %out", 16},
      {"g256.gif", 200, "pamtogif %in > %out", 256},
      {"i16.gif", 16, "convert %in -interlace GIF %out", 16},
  };
  for (const Case& c : cases) {
    std::string path = Make(c.name, 48, c.colours, c.command);
    LPFACE face = nullptr;
    ASSERT_EQ(FACEFROMFILE(path.c_str(), &face), PICON_OK) << c.name;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(GETCOLORSNUM(face), c.expected) << c.name;
    EXPECT_EQ(face->width, 48);
    EXPECT_EQ(face->height, 48);
    // Only two-colour pictures qualify as attachments; the deeper ones load as faces but are
    // refused here with the colour code.
    EXPECT_EQ(ISVALIDFORATTACHMENT(path.c_str()), c.expected == 2 ? PICON_OK : PICON_ERR_COLOURS) << c.name;
    EXPECT_EQ(FREEFACE(face), PICON_OK);
  }
}

TEST_F(FacesTest, RefusesWrongSizeExtensionAndDamage) {
  // Starts as a junk non-null pointer, so the null check below proves that a failed load clears
  // the output.
  LPFACE face = reinterpret_cast<LPFACE>(1);
  std::string small = Make("small.bmp", 32, 2, "ppmtobmp -bpp 1 %in > %out");
  EXPECT_EQ(FACEFROMFILE(small.c_str(), &face), PICON_ERR_SIZE);
  EXPECT_EQ(face, nullptr);
  std::string small_gif = Make("small.gif", 32, 16, "convert %in %out");
  EXPECT_EQ(FACEFROMFILE(small_gif.c_str(), &face), PICON_ERR_SIZE);

  std::string good = Make("good.bmp", 48, 2, "ppmtobmp -bpp 1 %in > %out");
  // The bytes are a good BMP, so the refusals that follow depend on the extension alone.
  std::filesystem::copy_file(Host("pic/good.bmp"), Host("pic/good.pcx"));
  EXPECT_EQ(FACEFROMFILE(Dos("pic\\good.pcx").c_str(), &face), PICON_ERR_PICTURE);
  std::filesystem::copy_file(Host("pic/good.bmp"), Host("pic/good.png"));
  EXPECT_EQ(FACEFROMFILE(Dos("pic\\good.png").c_str(), &face), PICON_ERR_PICTURE);
  EXPECT_EQ(FACEFROMFILE(Dos("pic\\none.bmp").c_str(), &face), PICON_ERR_NOTFOUND);
  // A BMP named .gif fails the GIF decoder's check.
  std::filesystem::copy_file(Host("pic/good.bmp"), Host("pic/bmp.gif"));
  EXPECT_EQ(FACEFROMFILE(Dos("pic\\bmp.gif").c_str(), &face), PICON_ERR_PICTURE);

  Make("good.gif", 48, 16, "convert %in %out");
  std::string bmp = ReadText(Host("pic/good.bmp")), gif = ReadText(Host("pic/good.gif"));
  // The samples are cut from good files. A 1-bit line of 48 pixels takes 6 bytes, padded to 8, so
  // cut.bmp lacks its last five lines. The 30 bytes of head.bmp end inside the 54 bytes of
  // headers, and the 10 bytes of head.gif end inside the 13 that open a GIF. The last entry,
  // bad.gif, keeps those 13 and then repeats one byte.
  struct Damaged {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"cut.bmp", bmp.substr(0, bmp.size() - 40)},
      {"head.bmp", bmp.substr(0, 30)},
      {"bad.bmp", "BM" + std::string(60, '\xff')},
      {"cut.gif", gif.substr(0, gif.size() / 2)},
      {"head.gif", gif.substr(0, 10)},
      {"bad.gif", gif.substr(0, 13) + std::string(200, '\x2c')},
  };
  for (const Damaged& d : damaged) {
    WriteText(Host(std::string("pic/") + d.name), d.bytes);
    EXPECT_EQ(FACEFROMFILE(Dos(std::string("pic\\") + d.name).c_str(), &face), PICON_ERR_PICTURE) << d.name;
    EXPECT_EQ(face, nullptr);
  }
}

// Wraps the values in a declaration with both braces, which the reader insists on; the failure
// cases further down leave them out.
std::string XbmText(const std::string& values) {
  return "#define f_width 48\n#define f_height 48\nstatic char f_bits[] = {\n" + values + "};\n";
}

TEST_F(FacesTest, XbmReader) {
  // The first value 0x01: the leftmost pixel of the top line is set, so it is black.
  std::string values = "0x01";
  // 48 lines of 6 bytes make 288 values, one of which is already in the string.
  for (int i = 1; i < 288; ++i) values += ", 0x00";
  WriteText(Host("pic/one.xbm"), XbmText(values));
  LPFACE face = nullptr;
  ASSERT_EQ(FACEFROMFILE(Dos("pic\\one.xbm").c_str(), &face), PICON_OK);
  // XBM stores the leftmost pixel in the lowest bit, so 0x01 sets pixel (0, 0) alone. A set bit
  // becomes index 0 and a clear bit index 1, which the neighbours to the right and below confirm.
  EXPECT_EQ(FaceIndex(face, 0, 0), 0);
  EXPECT_EQ(FaceIndex(face, 1, 0), 1);
  EXPECT_EQ(FaceIndex(face, 0, 1), 1);
  EXPECT_EQ(face->palette[0].rgbRed, 0);
  EXPECT_EQ(face->palette[1].rgbRed, 220);
  FREEFACE(face);

  // Mixed case goes to the imaging layer (its own white background), upper case to the reader.
  std::filesystem::copy_file(Host("pic/one.xbm"), Host("pic/two.Xbm"));
  std::filesystem::copy_file(Host("pic/one.xbm"), Host("pic/three.XBM"));
  ASSERT_EQ(FACEFROMFILE(Dos("pic\\two.Xbm").c_str(), &face), PICON_OK);
  EXPECT_EQ(GETCOLORSNUM(face), 2);
  EXPECT_EQ(FaceIndex(face, 0, 0), 0);
  // White here against 220 above tells which of the two paths loaded the file, since the pixels
  // alone would look the same.
  EXPECT_EQ(face->palette[1].rgbRed, 255);
  FREEFACE(face);
  ASSERT_EQ(FACEFROMFILE(Dos("pic\\three.XBM").c_str(), &face), PICON_OK);
  EXPECT_EQ(face->palette[1].rgbRed, 220);
  FREEFACE(face);

  // Values past the 48th line are ignored; a declared size other than 48 is not looked at.
  std::string more = values;
  // These values start at number 289. If they were read into the picture, pixel (47, 47) would
  // turn from index 1 to 0.
  for (int i = 0; i < 400; ++i) more += ", 0xff";
  WriteText(Host("pic/more.xbm"), "#define f_width 9\n#define f_height 9\nstatic char f_bits[] = {" + more + "};");
  // Calls the reader directly, without going through FACEFROMFILE and its decoder check.
  ASSERT_EQ(FACEFROMXBM(Dos("pic\\more.xbm").c_str(), &face), PICON_OK);
  EXPECT_EQ(FaceIndex(face, 0, 0), 0);
  EXPECT_EQ(FaceIndex(face, 47, 47), 1);  // the 0xff values lie past the 48th line
  FREEFACE(face);

  // The texts lack both braces, the closing one and the opening one, in that order. Each must fail
  // the same way from the reader and from FACEFROMFILE.
  struct Bad {
    const char* text;
    int32_t code;
  } bad[] = {
      {"#define f_width 48\n0x01, 0x02", PICON_ERR_PICTURE},
      {"#define f_width 48\n{ 0x01, 0x02", PICON_ERR_PICTURE},
      {"#define f_width 48\n0x01, 0x02 }", PICON_ERR_PICTURE},
  };
  for (const Bad& b : bad) {
    WriteText(Host("pic/bad.xbm"), b.text);
    EXPECT_EQ(FACEFROMXBM(Dos("pic\\bad.xbm").c_str(), &face), b.code) << b.text;
    EXPECT_EQ(FACEFROMFILE(Dos("pic\\bad.xbm").c_str(), &face), PICON_ERR_PICTURE) << b.text;
    EXPECT_EQ(face, nullptr);
  }
  // The reader has its own code for a file it cannot open, distinct from the PICON_ERR_NOTFOUND
  // that FACEFROMFILE gives for a missing picture.
  EXPECT_EQ(FACEFROMXBM(Dos("pic\\none.xbm").c_str(), &face), PICON_ERR_XBMOPEN);

  // 70,000 bytes: the decoder check passes (it stops at the brace), the reader refuses.
  WriteText(Host("pic/big.xbm"), XbmText(values) + std::string(70000, ' '));
  EXPECT_EQ(FACEFROMFILE(Dos("pic\\big.xbm").c_str(), &face), PICON_ERR_XBMSIZE);
  EXPECT_EQ(FACEFROMXBM(Dos("pic\\big.xbm").c_str(), &face), PICON_ERR_XBMSIZE);
  EXPECT_EQ(face, nullptr);
}

// Checks both directions for each pattern: our text must equal compface's and expand correctly in
// uncompface, and compface's text must decode to the same pixels here. A fault shared by our
// encoder and decoder would pass a plain round trip but not this.
TEST_F(FacesTest, XFaceAgreesWithCompfaceTools) {
  std::vector<Pattern> patterns = SamplePatterns();
  // A netpbm rendering too: text drawn by pbmtext, padded to 48 by 48.
  ASSERT_TRUE(Shell("pbmtext -builtin fixed 'Qv' | pnmpad -width 48 -height 48 | pnmtoplainpnm > " + Host("pic/text.pbm")));
  {
    std::istringstream in(ReadText(Host("pic/text.pbm")));
    std::string magic;
    int w, h;
    in >> magic >> w >> h;
    ASSERT_EQ(w, 48);
    Pattern p(48, std::vector<bool>(48));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        int v;
        in >> v;
        p[y][x] = v == 1;
      }
    patterns.push_back(p);
  }
  // Numbers the patterns so that a failure message says which one broke.
  int n = 0;
  for (const Pattern& p : patterns) {
    std::string tag = "pattern " + std::to_string(n++);
    WriteText(Host("pic/p.pbm"), PbmText(p));
    ASSERT_TRUE(Shell("pbmtoxbm " + Host("pic/p.pbm") + " > " + Host("pic/p.xbm")));
    WriteText(Host("pic/p.hex"), HexText(p));
    std::string tool = Capture("compface " + Host("pic/p.hex"));
    ASSERT_FALSE(tool.empty());
    // The tool breaks its text into lines, whereas FACETOHEADER puts a blank at those places, so
    // the newlines are replaced before comparing.
    std::string tool_blanks = tool;
    for (char& c : tool_blanks)
      if (c == '\n') c = ' ';

    LPFACE face = nullptr;
    ASSERT_EQ(FACEFROMFILE(Dos("pic\\p.xbm").c_str(), &face), PICON_OK) << tag;
    // Confirms the loaded pixels first, so that a mismatch further on points at the encoder and
    // not at the XBM reader.
    EXPECT_EQ(FacePattern(face), p) << tag;
    LPSTR text = nullptr;
    ASSERT_EQ(FACETOHEADER(face, &text), PICON_OK) << tag;
    EXPECT_EQ(std::string(text), tool_blanks) << tag;
    WriteText(Host("pic/ours.txt"), text);
    EXPECT_EQ(Capture("uncompface " + Host("pic/ours.txt")), HexText(p)) << tag;
    // The header text belongs to the caller and is released with QV_FREE; the face has its own
    // release function.
    QV_FREE(text);
    FREEFACE(face);

    // The tool's text decodes to the same pixels: black colour 0, background grey 220.
    ASSERT_EQ(FACEFROMHEADER(tool.c_str(), &face), PICON_OK) << tag;
    // The text was passed with its line breaks still in it, so the decoder has to accept them.
    EXPECT_EQ(FacePattern(face), p) << tag;
    EXPECT_EQ(GETCOLORSNUM(face), 2);
    // The components are unsigned bytes, so a sum of 0 means that all three are 0.
    EXPECT_EQ(face->palette[0].rgbRed + face->palette[0].rgbGreen + face->palette[0].rgbBlue, 0);
    EXPECT_EQ(face->palette[1].rgbRed, 220);
    EXPECT_EQ(face->palette[1].rgbGreen, 220);
    EXPECT_EQ(face->palette[1].rgbBlue, 220);
    // Checks the raw indexes as well as the pattern: a set pixel must be index 0, the same order
    // that the XBM reader produces.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) ASSERT_EQ(FaceIndex(face, x, y), p[y][x] ? 0 : 1) << tag;
    FREEFACE(face);
  }
}

// Encoding has to judge black by the palette colours. In a face read from XBM black is index 0,
// but here it is index 1, so an encoder that went by index would give the negative of the pattern.
TEST_F(FacesTest, PolarityFollowsTheLighterColour) {
  // A BMP whose entry 0 is white and entry 1 black: the set bits are black this time.
  Pattern p = SamplePatterns()[1];
  WriteText(Host("pic/p.pbm"), PbmText(p));
  ASSERT_TRUE(Shell("ppmtobmp -bpp 1 " + Host("pic/p.pbm") + " > " + Host("pic/p.bmp")));
  LPFACE face = nullptr;
  ASSERT_EQ(FACEFROMFILE(Dos("pic\\p.bmp").c_str(), &face), PICON_OK);
  LPSTR text = nullptr;
  ASSERT_EQ(FACETOHEADER(face, &text), PICON_OK);
  LPFACE back = nullptr;
  ASSERT_EQ(FACEFROMHEADER(text, &back), PICON_OK);
  // Compared with the drawn pattern and not with the first face, so an inversion on loading would
  // show up too.
  EXPECT_EQ(FacePattern(back), p);
  QV_FREE(text);
  FREEFACE(back);
  FREEFACE(face);
}

TEST_F(FacesTest, XFaceFailures) {
  LPFACE face = reinterpret_cast<LPFACE>(1);
  // The temporary string lives until the end of the full expression, so its c_str() stays valid
  // throughout the call.
  EXPECT_EQ(FACEFROMHEADER(std::string(5000, 'a').c_str(), &face), PICON_ERR_EXPAND);
  EXPECT_EQ(face, nullptr);
  // Empty and null texts get the same code as text that cannot be expanded, so a caller needs no
  // separate test for them.
  EXPECT_EQ(FACEFROMHEADER("", &face), PICON_ERR_EXPAND);
  EXPECT_EQ(FACEFROMHEADER(nullptr, &face), PICON_ERR_EXPAND);
  EXPECT_EQ(FACEFROMHEADER(std::string(3000, '~').c_str(), &face), PICON_ERR_EXPAND);

  std::string path = Make("g16.gif", 48, 16, "convert %in %out");
  ASSERT_EQ(FACEFROMFILE(path.c_str(), &face), PICON_OK);
  // Junk again, to show that a refused conversion sets the text pointer to null and leaves nothing
  // to free.
  LPSTR text = reinterpret_cast<LPSTR>(1);
  EXPECT_EQ(FACETOHEADER(face, &text), PICON_ERR_COLOURS);
  EXPECT_EQ(text, nullptr);
  FREEFACE(face);
  // A two-colour record of another size (made by hand) is not read as 48 rows.
  LPFACE odd = static_cast<LPFACE>(QV_MALLOC(sizeof(FACE)));
  // One bit per pixel gives two colours, so this record gets past the colour check that stopped
  // the GIF and reaches the size check. It was allocated with QV_MALLOC and is released through
  // FREEFACE like a loaded face.
  ASSERT_EQ(QVImgInit(odd, 16, 16, 1), QVIMG_SUCCESS);
  EXPECT_EQ(FACETOHEADER(odd, &text), PICON_ERR_SIZE);
  EXPECT_EQ(text, nullptr);
  FREEFACE(odd);
  // No face, no DIB: nothing is read.
  EXPECT_EQ(FACETOHEADER(nullptr, &text), PICON_ERR_PICTURE);
  EXPECT_EQ(text, nullptr);
}

TEST_F(FacesTest, FreeNullFaceReportsAssertion) {
  platform::testing::capture_debug_output(true);
  // Drops earlier output, so the file name searched for below can only come from this call.
  platform::testing::clear_debug_output();
  EXPECT_EQ(FREEFACE(nullptr), PICON_ERR_NULLFACE);
  EXPECT_NE(platform::testing::debug_output().find("faces.cpp"), std::string::npos);
  // Capturing is a setting outside the fixture. The checks above use EXPECT, so this line is
  // reached even when they fail.
  platform::testing::capture_debug_output(false);
}

TEST_F(FacesTest, ConversionsAndFitting) {
  std::string path = Make("b24.bmp", 48, 200, "convert %in -type TrueColor BMP3:%out");
  LPFACE face = nullptr;
  ASSERT_EQ(FACEFROMFILE(path.c_str(), &face), PICON_OK);
  // The memory handle belongs to the caller, who unlocks it after reading the header and then
  // frees it.
  HGLOBAL dib = FACETODIB(face);
  ASSERT_NE(dib, nullptr);
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  // 40 bytes is the size of a plain BITMAPINFOHEADER, so no longer header version is produced.
  EXPECT_EQ(h->biSize, 40u);
  EXPECT_EQ(h->biBitCount, 24);
  EXPECT_EQ(h->biWidth, 48);
  GlobalUnlock(dib);
  GlobalFree(dib);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = FACETOBITMAP(screen, face);
  EXPECT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
  // The screen is a true-colour device without palettes: nothing changes.
  FITFACETODEVICE(face, screen);
  EXPECT_EQ(face->bitsPerPixel, 24);
  ReleaseDC(nullptr, screen);
  // On a palette device of 8 bits the face is reduced to 8 bits in place.
  platform::testing::set_screen(640, 480, 8);
  screen = GetDC(nullptr);
  FITFACETODEVICE(face, screen);
  EXPECT_EQ(face->bitsPerPixel, 8);
  EXPECT_EQ(GETCOLORSNUM(face), 256);
  FITFACETODEVICE(face, screen);  // nothing more to do
  EXPECT_EQ(face->bitsPerPixel, 8);
  ReleaseDC(nullptr, screen);
  // Must run before the test ends, or later tests would get the 8-bit screen. For that reason the
  // checks in between use EXPECT, which does not leave the function.
  platform::testing::set_screen(1024, 768, 24);  // the layer's default mode
  FITFACETODEVICE(nullptr, nullptr);
  EXPECT_EQ(FACETOBITMAP(nullptr, nullptr), nullptr);
  EXPECT_EQ(FACETODIB(nullptr), nullptr);
  // A null face gives the same 0 as a 24-bit one, so this result alone cannot tell a caller that a
  // face exists.
  EXPECT_EQ(GETCOLORSNUM(nullptr), 0);
  FREEFACE(face);
}

}  // namespace
