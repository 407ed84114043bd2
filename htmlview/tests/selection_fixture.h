// A page laid out and painted into a memory DC with the layer's real fonts, on a selectable
// document, for the selection and form field tests.
#pragma once

#include <htmlview/images/loader.h>
#include <htmlview/layout.h>
#include <htmlview/selection.h>
#include <platform/gdi_internal.h>
#include <win/gdi.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace selfix {

// Builds a page for a test to measure and inspect: HTML goes through the parser, its images are
// given pictures, and layout and painting run against a memory bitmap. The constructor does this
// at once, or leaves it to a later Load call. Paint must run before At or Save, which read the
// bitmap's pixels. The lookup helpers walk the document's element list, so tests can name a run or
// tag instead of fixed coordinates.
inline std::string PngFolder() {
  const char* dir = getenv("QV_LAYOUT_PNG_DIR");
  std::string folder = dir ? dir : (std::filesystem::temp_directory_path() / "qvlayout").string();
  std::filesystem::create_directories(folder);
  return folder;
}

inline void FeedAll(CHtmlDocument& doc, const std::string& text) {
  CQVBUFFER block(text.data(), static_cast<uint32_t>(text.size()), FALSE);
  doc.ONPROCESSDATA(block);
  doc.ONENDDATA();
}

// Every image gets a loaded picture of the size its attributes give.
inline void GivePicturesTheirSizes(CHtmlDocument& doc) {
  // Runs between parsing and layout, so that layout meets pictures that are already loaded. Images
  // that already have a picture keep it.
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() != HTML_IMG || e->IsEndTag()) continue;
    auto* img = static_cast<CHtmlImageElement*>(e);
    if (img->GetImageObject()) continue;
    auto* picture = new CHtmlImage;
    picture->loaded = TRUE;
    picture->naturalWidth = img->GetWidth();
    picture->naturalHeight = img->GetHeight();
    img->SetImageObject(picture);
    // Gives up the reference held here since new, so picture must not be used after this line.
    picture->Release();
  }
}

// A document of the given class laid out into a width-by-height memory bitmap.
template <typename Document = CSelectableDocument>
struct SelPage {
  Document doc{nullptr, FALSE, nullptr};
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap;
  HGDIOBJ old;
  int width, height;

  // With layout false the html argument is ignored and the document stays empty, so a test can
  // change doc first and then call Load itself. The bitmap is made from the screen DC because a
  // new memory DC holds a monochrome bitmap, which would lose the colours.
  explicit SelPage(const std::string& html, int w = 640, int h = 400, bool layout = true)
      : bitmap(CreateCompatibleBitmap(screen, w, h)), width(w), height(h) {
    old = SelectObject(dc, bitmap);
    if (!layout) return;
    Load(html);
  }
  void Load(const std::string& html) {
    FeedAll(doc, html);
    GivePicturesTheirSizes(doc);
    RECT r{0, 0, width, height};
    doc.Layout(dc, &r, TRUE, TRUE);
  }
  ~SelPage() {
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
  void Paint() {
    RECT band{0, 0, width, height};
    // The background comes first, as it would otherwise cover the text.
    PaintBackground(&doc, dc, 0, 0, SIZE{width, height});
    doc.Paint(dc, &band);
  }
  COLORREF At(int x, int y) const {
    return platform::colorref_of_rgb(platform::bitmap_surface(bitmap)->pixel(x, y));
  }
  void Save(const std::string& name) const {
    EXPECT_TRUE(platform::save_surface_png(*platform::bitmap_surface(bitmap), PngFolder() + "/" + name));
  }
  // Counts nth from zero and lowers it on matching elements only: with nth 1 the first match takes
  // it to 0 and the second is returned. Too few matches give null.
  CHtmlElement* Find(const std::function<bool(CHtmlElement*)>& pred, int nth = 0) {
    for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e))
      if (pred(e) && nth-- == 0) return e;
    return nullptr;
  }
  CHtmlTextElement* Text(const std::string& word, int nth = 0) {
    return static_cast<CHtmlTextElement*>(Find([&](CHtmlElement* e) {
      if (e->GetCode() != HTML_TEXT) return false;
      auto* t = static_cast<CHtmlTextElement*>(e);
      // The word must be the run's whole text, not a part of it.
      return std::string(t->GetText(), t->GetLength()) == word;
    }, nth));
  }
  CHtmlElement* Tag(WORD code, int nth = 0) {
    return Find([&](CHtmlElement* e) { return e->GetCode() == code && !e->IsEndTag(); }, nth);
  }
  // The width of the first n characters of a run in its own font.
  int Prefix(CHtmlTextElement* run, int n) {
    CHtmlFont* font = run->GetFont() ? run->GetFont() : doc.GetBaseFont(0);
    HFONT prev = nullptr;
    font->Select(dc, &prev);
    SIZE s{0, 0};
    if (n > 0) GetTextExtentPoint(dc, run->GetText(), n, &s);
    font->Restore(dc, prev);
    return s.cx;
  }
  static int MidY(CHtmlElement* e) { return e->GetTop() + e->GetSize().cy / 2; }
};

}  // namespace selfix
