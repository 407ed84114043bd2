// The document an HTML view shows: a selectable document that takes its fonts and colours from
// the view, gives form field controls the view window as parent, and handles the view's
// special keys.
#pragma once

#include <htmlview/images/loader.h>
#include <htmlview/selection.h>
#include <retrieval/docstream.h>

#include <utility>
#include <vector>

class CHTMLView;
class CW3VIEW;
class CW3FORM;

// The receiver of one image's bytes for the elements of view documents that show it: it marks
// their documents changed as the image changes, redraws them as rows arrive, and draws with the
// library's shared palette.
class CViewImageLoader : public CHtmlImageLoader {
 public:
  explicit CViewImageLoader(CHtmlImage* image);
  ~CViewImageLoader() override;
  CViewImageLoader(const CViewImageLoader&) = delete;
  CViewImageLoader& operator=(const CViewImageLoader&) = delete;

  void OnImageChanged() override;
  void OnImageRedraw(HDC dc, BOOL full) override;
  HDC GetDrawDC() override;
  HPALETTE GetDrawPalette() override;

 private:
  HDC m_hScreenDC = nullptr;
};

class CViewDocument : public CSelectableDocument {
 public:
  CViewDocument(CQVURL* url, CHTMLView* window, CW3VIEW* view);
  ~CViewDocument() override;

  CHtmlElement* CreateElement(WORD code, BOOL end_tag, CHtmlAttribute* pairs, WORD* handled, int count) override;
  CHtmlElement* CreateTextElement(WORD code, const char* text, WORD length) override;
  HWND Hook11() override;
  void OnParseComplete() override;
  void Hook24() override;
  void InitFonts(HDC dc) override;
  void InitColors(HDC dc) override;
  WORD OnSpecialKey(WORD message, WORD key, WORD repeat, WORD flags) override;
  CQVURL* MakeURL(CHtmlElement* element, const CQVSTRING& attr_name, const char* text, int32_t a = 0,
                  int32_t b = 0, int32_t c = 0, int32_t d = 0) override;

  // Requests the image of an element (a body's background, an img, an image input) from url,
  // or from the element's own image URL; requests for the same URL share one loader.
  void RequestEmbedded(CHtmlElement* element, const CQVURL* url = nullptr);
  void RequestAllEmbedded();
  // Requests the view's back image for the document's own background element.
  void RequestBackImage(const CQVURL& url);
  CViewImageLoader* GetLoaderOf(const CHtmlElement* element) const;
  CViewImageLoader* GetBackgroundLoader() const { return m_pBackLoader; }
  CHtmlImageElement* GetBackgroundElement() const { return m_pBackElement; }

  // Lays the document out again or repaints it when data, images or a held-back redraw asked
  // for it, provided the view draws.
  void UpdateDisplay();
  BOOL HasSelection();

  // The form handles, one per form in document order: n counts from 1 (0 also gives the
  // first); a name is compared without regard to case.
  short GetFormCount() const { return static_cast<short>(m_forms.size()); }
  CW3FORM* GetForm(int n) const;
  CW3FORM* FindForm(const char* name) const;
  CW3FORM* FindFormOfElement(CHtmlElement* element) const;
  void SelectAll();

  CHTMLView* GetWindow() const { return m_window; }
  void SetWindow(CHTMLView* window) { m_window = window; }
  CW3VIEW* GetView() const { return m_view; }

  int16_t m_bRepaintPending = 0;
  int16_t m_bChanged = 0;
  int16_t m_bRelayout = 0;

 private:
  CHTMLView* m_window;
  CW3VIEW* m_view;
  std::vector<CW3FORM*> m_forms;
  // One reference to its loader per element that shows an embedded image.
  std::vector<std::pair<CHtmlElement*, CViewImageLoader*>> m_loaders;
  // Inputs of embedded images that the host chose to fetch itself.
  std::vector<CQVDOCINPUT*> m_hostInputs;
  CHtmlImageElement* m_pBackElement = nullptr;
  CViewImageLoader* m_pBackLoader = nullptr;
};

// The same length in printer pixels as in screen pixels, through a metric mapping on both.
int ScreenToPrinter(HDC printer, int length);
