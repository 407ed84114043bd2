// The image element's layout answers: readiness, size with and without a border, the finished
// document marking a late image failed, and the link of an image map at a point; its drawing by
// state (icons, border, screen, both printer paths) and the formatter waiting for an image that
// arrives in pieces.
#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/images/loader.h>
#include <htmlview/layout.h>
#include <htmlview/map.h>
#include <platform/gdi_internal.h>
#include <platform/gdi_testing.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include "bmp_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks the document's element chain from first to last, so the result follows markup order and
// the tests can address an image by its position in the source.
std::vector<CHtmlImageElement*> Images(CHtmlDocument& doc) {
  std::vector<CHtmlImageElement*> out;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_IMG && !e->IsEndTag()) out.push_back(dynamic_cast<CHtmlImageElement*>(e));
  return out;
}

// The length goes through a WORD, so the markup must stay under 65536 bytes. ONENDDATA follows at
// once: the tests start from a document whose input has ended.
void Parse(CHtmlDocument& doc, const std::string& text) {
  doc.Parse(text.data(), static_cast<WORD>(text.size()));
  doc.ONENDDATA();
}

// Fills in the natural size and the loaded flag by hand without decoding anything, which is enough
// for measuring but gives no pixels to draw. The caller owns the one reference the new object
// starts with.
CHtmlImage* LoadedImage(int w, int h) {
  auto* image = new CHtmlImage;
  image->naturalWidth = w;
  image->naturalHeight = h;
  image->loaded = TRUE;
  return image;
}

TEST(ImageElement, MeasureByAttributesStateAndBorder) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc,
        "<a href=x.html><img src=a.gif width=100></a>"
        "<a href=x.html><img src=a.gif width=100 border=0></a>"
        "<a name=here><img src=a.gif width=100></a>"
        "<img src=a.gif height=25>"
        "<img src=a.gif width=7 height=9>"
        "<img src=a.gif>"
        "<a href=y.html><img src=a.gif border=5></a>");
  std::vector<CHtmlImageElement*> imgs = Images(doc);
  ASSERT_EQ(imgs.size(), 7u);
  CHtmlImage* image = LoadedImage(200, 50);
  for (auto* e : imgs) e->SetImageObject(image);
  // Seven elements hold one reference each, and the creating reference is the eighth.
  EXPECT_EQ(image->GetRefCount(), 8);
  // With a natural size of 200 by 50, width=100 alone gives a height of 100 * 50 / 200 = 25, and
  // height=25 alone gives a width of 100. Inside a link with href the default border of 2 adds 4
  // to each dimension, hence 104 by 29; border=5 adds 10, hence 210 by 60. A border of 0, or an
  // anchor that only has a name, adds nothing.
  struct {
    LONG cx, cy;
    int border;
  } expect[] = {{104, 29, 2}, {100, 25, 0}, {100, 25, 0}, {100, 25, 0}, {7, 9, 0}, {200, 50, 0}, {210, 60, 5}};
  for (size_t i = 0; i < imgs.size(); ++i) {
    SIZE s = imgs[i]->Measure(nullptr, 0);
    EXPECT_EQ(s.cx, expect[i].cx) << i;
    EXPECT_EQ(s.cy, expect[i].cy) << i;
    EXPECT_EQ(imgs[i]->GetBorderWidth(), expect[i].border) << i;
  }
  // Not loaded yet: 0 by 0 unless both sides are given, and not ready for layout.
  image->loaded = FALSE;
  EXPECT_EQ(imgs[5]->Measure(nullptr, 0).cx, 0);
  EXPECT_FALSE(imgs[5]->IsReady());
  // This image has both width and height in its markup, so its box is known before any data
  // arrives.
  EXPECT_TRUE(imgs[4]->IsReady());
  // A broken or failed image is the 32 by 32 state icon (plus the border).
  image->state = HTML_IMAGE_BROKEN;
  EXPECT_EQ(imgs[5]->Measure(nullptr, 0).cx, 32);
  EXPECT_TRUE(imgs[5]->IsReady());
  // A zero natural size never divides by zero.
  image->state = HTML_IMAGE_OK;
  image->loaded = TRUE;
  image->naturalWidth = 0;
  // Only the height is given here, so the width has to be derived from the natural width, which is
  // now 0.
  EXPECT_EQ(imgs[3]->Measure(nullptr, 0).cx, 0);
  // Detaching must undo both halves of the tie: the reference count falls from 8 to 1 and the
  // image's own list of elements empties. Only the creating reference is then left to release.
  for (auto* e : imgs) e->SetImageObject(nullptr);
  EXPECT_EQ(image->GetRefCount(), 1);
  EXPECT_TRUE(image->elements.empty());
  image->Release();
}

TEST(ImageElement, UnknownImageIsTheIconAndFinishedDocumentMarksLateImageFailed) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<img src=a.gif>");
  CHtmlImageElement* img = Images(doc).at(0);
  EXPECT_EQ(img->Measure(nullptr, 0).cx, 32);  // no image object
  EXPECT_EQ(img->Measure(nullptr, 0).cy, 32);
  auto* image = new CHtmlImage;
  img->SetImageObject(image);
  image->Release();  // the element holds the last reference
  EXPECT_FALSE(img->IsReady());
  // An image still neither loaded nor failed would keep layout waiting. Ending the document turns
  // it into a failed one, which counts as ready because its icon has a known size.
  img->OnDocumentFinished();
  EXPECT_EQ(image->state, HTML_IMAGE_FAILED);
  EXPECT_TRUE(img->IsReady());
}

TEST(ImageElement, MapLinkAtFindsTheAreaLink) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc,
        "<img src=a.gif usemap=#m><map name=m><area shape=rect coords=0,0,10,10 href=in.html>"
        "<area shape=rect coords=20,0,30,10 nohref></map>");
  CHtmlImageElement* img = Images(doc).at(0);
  CHtmlLinkElement* link = img->MapLinkAt(5, 5);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->GetURL(), nullptr);
  // The point lies inside the second area, so this null comes from the area having no link; the
  // next check gets null because (50, 50) is in no area at all.
  EXPECT_EQ(img->MapLinkAt(25, 5), nullptr);  // nohref
  EXPECT_EQ(img->MapLinkAt(50, 50), nullptr);
}

using bmp_fixture::Bmp24;

// Lends the loader a screen DC that it holds for its whole life, and lets a test push image bytes
// in directly. Each Give call delivers one piece, so several calls imitate data arriving in parts.
struct ScreenLoader : CHtmlImageLoader {
  explicit ScreenLoader(CHtmlImage* image) : CHtmlImageLoader(image) { dc = GetDC(nullptr); }
  ~ScreenLoader() override { ReleaseDC(nullptr, dc); }
  HDC GetDrawDC() override { return dc; }
  void Give(const std::string& data) {
    CQVBUFFER buffer(static_cast<uint32_t>(data.size()), TRUE);
    std::memcpy(buffer.GetData(), data.data(), data.size());
    buffer.SetLength(buffer.GetSize());
    ONPROCESSDATA(buffer);
  }
  HDC dc;
};

// A loaded grey image of w by h.
CHtmlImage* GreyImage(int w, int h) {
  // Runs the whole loading sequence in one go: content type, begin, data, end. The loader is
  // released afterwards, while the image lives on through the creating reference, which passes to
  // the caller.
  auto* image = new CHtmlImage;
  auto* loader = new ScreenLoader(image);
  loader->SetContentType(HTML_IMAGE_BMP);
  loader->ONBEGINDATA();
  loader->Give(Bmp24(w, h));
  loader->ONENDDATA();
  loader->Release();
  return image;
}

// An off-screen white bitmap whose pixels can be read back after drawing.
struct Canvas {
  explicit Canvas(int w, int h, HDC like = nullptr) : w(w), h(h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(like ? like : screen);
    // Made compatible with the screen and not with the new memory DC: a fresh memory DC holds a 1
    // by 1 monochrome bitmap, and a bitmap made to match it would lose all colour.
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~Canvas() {
    // The original bitmap goes back first, because a bitmap must not be deleted while it is
    // selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // A hash of the pixels of a square at (x, y).
  unsigned Hash(int x, int y, int side) const {
    // Multiplying before each addition makes the order of the pixels count, so the same colours in
    // other places give another sum. Overflow simply wraps, as the type is unsigned.
    unsigned sum = 0;
    for (int j = y; j < y + side; ++j)
      for (int i = x; i < x + side; ++i) sum = sum * 131 + GetPixel(dc, i, j);
    return sum;
  }
  int w, h;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

struct ImageDraw : ::testing::Test {
  // A 24-bit screen keeps colours such as 0x404040 exact, so the tests can compare pixels for
  // equality.
  void SetUp() override { platform::set_screen_mode(640, 480, 24); }
};

TEST_F(ImageDraw, StatesDrawTheirIconsAtTheTopLeftAndNothingElse) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<img src=a.gif>");
  CHtmlImageElement* img = Images(doc).at(0);
  auto* image = new CHtmlImage;
  img->SetImageObject(image);
  image->Release();
  // Reference hashes, made by drawing each state icon directly at the place where the element is
  // expected to draw it.
  unsigned icons[3];
  for (int i = 0; i < 3; ++i) {
    Canvas c(40, 40);
    DrawIcon(c.dc, 4, 4, doc.GetStateIcon(i));
    icons[i] = c.Hash(4, 4, 32);
  }
  EXPECT_NE(icons[0], icons[1]);
  EXPECT_NE(icons[1], icons[2]);
  Canvas blank(40, 40);
  const unsigned white = blank.Hash(4, 4, 32);
  // Broken and refused share icon 2, failed uses icon 0, and 7 stands for a state without a case
  // of its own, which falls to icon 1. With images switched off even a good state shows icon 0; an
  // image in the good state that has not loaded draws nothing.
  struct {
    int16_t state;
    bool noImages;
    int icon;  // -1: nothing drawn
  } cases[] = {{HTML_IMAGE_BROKEN, false, 2}, {HTML_IMAGE_REFUSED, false, 2}, {HTML_IMAGE_FAILED, false, 0},
               {7, false, 1}, {HTML_IMAGE_OK, true, 0}, {HTML_IMAGE_OK, false, -1}};
  for (const auto& k : cases) {
    image->state = k.state;
    // Set on every pass, so the bit left by one case is cleared for the next.
    doc.SetStateBit(HDS_NO_IMAGES, k.noImages);
    Canvas c(40, 40);
    RECT r{4, 4, 36, 36};
    img->Draw(c.dc, &r, FALSE);
    EXPECT_EQ(c.Hash(4, 4, 32), k.icon < 0 ? white : icons[k.icon]) << k.state << " " << k.noImages;
  }
}

TEST_F(ImageDraw, BorderInTheLinkColourThenTheImageInside) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<a href=x.html><img src=a.bmp border=3></a><a href=y.html><img src=a.bmp></a>");
  std::vector<CHtmlImageElement*> imgs = Images(doc);
  CHtmlImage* image = GreyImage(10, 40);
  ASSERT_TRUE(image->loaded);
  for (auto* e : imgs) e->SetImageObject(image);
  image->Release();
  const COLORREF link = doc.GetLinkColor(FALSE);
  {
    // The natural 10 by 40 plus 3 pixels of border on both sides gives 16 by 46.
    SIZE s = imgs[0]->Measure(nullptr, 0);
    ASSERT_EQ(s.cx, 16);
    ASSERT_EQ(s.cy, 46);
    Canvas c(40, 60);
    // Right and bottom are exclusive, so the box covers x 10 to 25 and y 5 to 50. The image fills
    // x 13 to 22, and columns 9 and 26 must stay white.
    RECT r{10, 5, 10 + s.cx, 5 + s.cy};
    imgs[0]->Draw(c.dc, &r, FALSE);
    // An odd width: three pixels of border on each side, the image inside them.
    for (int x : {10, 11, 12, 23, 24, 25}) EXPECT_EQ(GetPixel(c.dc, x, 25), link) << x;
    for (int x : {13, 17, 22}) EXPECT_EQ(GetPixel(c.dc, x, 25), 0x404040u) << x;
    for (int y : {5, 6, 7, 48, 49, 50}) EXPECT_EQ(GetPixel(c.dc, 17, y), link) << y;
    EXPECT_EQ(GetPixel(c.dc, 9, 25), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(c.dc, 26, 25), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(c.dc, 17, 51), 0xFFFFFFu);
  }
  {
    // The default 2 of an even width: the outline moved so both pixels stay inside.
    SIZE s = imgs[1]->Measure(nullptr, 0);
    ASSERT_EQ(s.cx, 14);
    Canvas c(40, 60);
    RECT r{10, 5, 10 + s.cx, 5 + s.cy};
    imgs[1]->Draw(c.dc, &r, FALSE);
    // The box covers x 10 to 23: two border columns at each end, with the ten image columns 12 to
    // 21 between them.
    for (int x : {10, 11, 22, 23}) EXPECT_EQ(GetPixel(c.dc, x, 25), link) << x;
    for (int x : {12, 21}) EXPECT_EQ(GetPixel(c.dc, x, 25), 0x404040u) << x;
    EXPECT_EQ(GetPixel(c.dc, 9, 25), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(c.dc, 24, 25), 0xFFFFFFu);
  }
}

TEST_F(ImageDraw, PrintingStretchesOrGoesThroughADibAndMeasuresAtThePrinterScale) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<img src=a.bmp width=100>");
  CHtmlImageElement* img = Images(doc).at(0);
  CHtmlImage* image = GreyImage(20, 5);
  img->SetImageObject(image);
  image->Release();
  HDC printer = CreateDC("PSCRIPT", "PDF Printer", "FILE:", nullptr);
  ASSERT_NE(printer, nullptr);
  // The DC alone does not change the scale; the document's printing bit does, as the second
  // Measure shows.
  EXPECT_EQ(img->Measure(printer, 0).cx, 100);  // the screen size outside printing
  doc.SetStateBit(HDS_PRINTING, TRUE);
  HDC screen = GetDC(nullptr);
  const double sx = double(GetDeviceCaps(printer, LOGPIXELSX)) / GetDeviceCaps(screen, LOGPIXELSX);
  const double sy = double(GetDeviceCaps(printer, LOGPIXELSY)) / GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  SIZE s = img->Measure(printer, 0);
  EXPECT_GT(sx, 1.0);
  // The scaled size is truncated, not rounded: at 300 against 96 dots per inch, 100 would become
  // 312. The height starts from 100 * 5 / 20 = 25 before scaling.
  EXPECT_EQ(s.cx, static_cast<LONG>(100 * sx));
  EXPECT_EQ(s.cy, static_cast<LONG>(25 * sy));
  // Both printer paths must fill exactly the same rectangle.
  for (bool stretch : {true, false}) {
    platform::testing::set_printer_stretch_caps(stretch);
    RECT all{0, 0, 400, 200};
    // Both passes draw on the same DC, so the page is whitened first; otherwise pixels left by the
    // first pass could satisfy the checks of the second.
    FillRect(printer, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT r{10, 10, 10 + s.cx, 10 + s.cy};
    img->Draw(printer, &r, TRUE);
    EXPECT_EQ(GetPixel(printer, 10, 10), 0x404040u) << stretch;
    EXPECT_EQ(GetPixel(printer, 9 + s.cx, 9 + s.cy), 0x404040u) << stretch;
    EXPECT_EQ(GetPixel(printer, 10 + s.cx, 10), 0xFFFFFFu) << stretch;
    EXPECT_EQ(GetPixel(printer, 10, 10 + s.cy), 0xFFFFFFu) << stretch;
  }
  // The setting belongs to the platform layer and not to this DC, so it is put back for whatever
  // runs later.
  platform::testing::set_printer_stretch_caps(true);
  DeleteDC(printer);
}

TEST_F(ImageDraw, TheFormatterWaitsAtTheImageAndResumesWhenItArrives) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<p>before <img src=a.bmp> after</p>");
  CHtmlImageElement* img = Images(doc).at(0);
  auto* image = new CHtmlImage;
  img->SetImageObject(image);
  CHtmlElement* after = nullptr;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_TEXT) {
      auto* t = static_cast<CHtmlTextElement*>(e);
      // Matches the word without its leading space, so the test relies on the parser giving it a
      // text element of its own.
      if (std::string(t->GetText(), t->GetLength()) == "after") after = e;
    }
  ASSERT_NE(after, nullptr);
  Canvas c(300, 200);
  RECT view{0, 0, 300, 200};
  // The first call passes TRUE as its third argument and the later ones FALSE; those later calls
  // are expected to go on from the waiting image.
  doc.Layout(c.dc, &view, TRUE, TRUE);
  EXPECT_FALSE(doc.GetState() & HDS_LAYOUT_COMPLETE);
  EXPECT_FALSE(img->GetFlags() & HEF_PLACED);
  EXPECT_FALSE(after->GetFlags() & HEF_PLACED);
  auto* loader = new ScreenLoader(image);
  loader->SetContentType(HTML_IMAGE_BMP);
  loader->ONBEGINDATA();
  const std::string bmp = Bmp24(30, 20);
  // The picture comes in pieces; between them the layout goes on waiting.
  for (size_t at = 0; at < bmp.size(); at += 200) {
    loader->Give(bmp.substr(at, 200));
    // The last piece is left out of the check, since with all bytes delivered the image may
    // already be complete. substr shortens that piece to what remains.
    if (at + 200 < bmp.size()) {
      doc.Layout(c.dc, &view, FALSE, TRUE);
      EXPECT_FALSE(after->GetFlags() & HEF_PLACED) << at;
    }
  }
  loader->ONENDDATA();
  loader->Release();
  EXPECT_TRUE(image->loaded);
  // The element keeps its own reference, so the image is still there for the layout and painting
  // below.
  image->Release();
  doc.Layout(c.dc, &view, FALSE, TRUE);
  EXPECT_TRUE(doc.GetState() & HDS_LAYOUT_COMPLETE);
  ASSERT_TRUE(after->GetFlags() & HEF_PLACED);
  EXPECT_EQ(img->GetSize().cx, 30);
  EXPECT_EQ(img->GetSize().cy, 20);
  // The word must stand on the same line to the right of the 30 pixel wide image; the comparison
  // leaves room for the space between them.
  EXPECT_GE(after->GetLeft(), img->GetLeft() + 30);
  RECT band{0, 0, 300, 200};
  doc.Paint(c.dc, &band);
  EXPECT_EQ(GetPixel(c.dc, img->GetLeft(), img->GetTop()), 0x404040u);
  // Offsets 29 and 19 reach the last pixel of the 30 by 20 image, and the next check looks one
  // column past it, where the white canvas must show.
  EXPECT_EQ(GetPixel(c.dc, img->GetLeft() + 29, img->GetTop() + 19), 0x404040u);
  EXPECT_EQ(GetPixel(c.dc, img->GetLeft() + 30, img->GetTop() + 10), 0xFFFFFFu);
}

}  // namespace
