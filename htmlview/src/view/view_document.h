// The document an HTML view shows: a selectable document that takes its fonts and colours from
// the view, gives form field controls the view window as parent, and handles the view's
// special keys.
#pragma once

#include <htmlview/selection.h>

#include <vector>

class CHTMLView;
class CW3VIEW;
class CW3FORM;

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
};

// The same length in printer pixels as in screen pixels, through a metric mapping on both.
int ScreenToPrinter(HDC printer, int length);
