// The image element's layout answers: readiness, size with and without a border, the finished
// document marking a late image failed, and the link of an image map at a point.
#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/images/loader.h>
#include <htmlview/map.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<CHtmlImageElement*> Images(CHtmlDocument& doc) {
  std::vector<CHtmlImageElement*> out;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_IMG && !e->IsEndTag()) out.push_back(dynamic_cast<CHtmlImageElement*>(e));
  return out;
}

void Parse(CHtmlDocument& doc, const std::string& text) {
  doc.Parse(text.data(), static_cast<WORD>(text.size()));
  doc.ONENDDATA();
}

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
  EXPECT_EQ(image->GetRefCount(), 8);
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
  EXPECT_TRUE(imgs[4]->IsReady());
  // A broken or failed image is the 32 by 32 state icon (plus the border).
  image->state = HTML_IMAGE_BROKEN;
  EXPECT_EQ(imgs[5]->Measure(nullptr, 0).cx, 32);
  EXPECT_TRUE(imgs[5]->IsReady());
  // A zero natural size never divides by zero.
  image->state = HTML_IMAGE_OK;
  image->loaded = TRUE;
  image->naturalWidth = 0;
  EXPECT_EQ(imgs[3]->Measure(nullptr, 0).cx, 0);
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
  EXPECT_EQ(img->MapLinkAt(25, 5), nullptr);  // nohref
  EXPECT_EQ(img->MapLinkAt(50, 50), nullptr);
}

}  // namespace
