// The view's document: fonts and colours from the view, the window as parent of field
// controls, special keys, the display update the window's timer drives, and select-all.
#include "view_document.h"

#include "retrieval_request.h"
#include "view_internal.h"
#include "w3form_impl.h"
#include "w3view_impl.h"

#include <htmlview/element.h>
#include <htmlview/layout.h>
#include <platform/ascii.h>
#include <htmlview/tags.h>
#include <htmlview/w3notify.h>

#include <algorithm>
#include <string>

namespace {

// The view's eight fonts become these base fonts: normal, fixed pitch, then headings 1 to 6.
constexpr int kBaseFontOfViewFont[8] = {0, 1, 4, 5, 6, 7, 8, 9};

}  // namespace

// A null view is allowed: the document then counts as ordinary HTML, and InitColors falls back to
// the base class's colours. InitColors reads m_view, so it can run here only because the member
// initialisers have already set it.
CViewDocument::CViewDocument(CQVURL* url, CHTMLView* window, CW3VIEW* view)
    : CSelectableDocument(url, view ? view->IsPlainText() || view->m_bViewSource : FALSE, nullptr),
      m_window(window),
      m_view(view) {
  SetStateBit(HDS_OWN_URLS, TRUE);
  // With retrieval deferred, MakeURL starts no picture transfers. RequestAllEmbedded doesn't test
  // this bit, so it can still fetch them later.
  SetStateBit(HDS_NO_IMAGES, view && view->m_bDeferRetrieval);
  SetInstance(qvhtmlview::ViewInstance());
  // The background picture gets an image element of its own, so that it can pass through
  // RequestEmbedded like a picture on the page. The document deletes this element itself.
  m_pBackElement = new CHtmlImageElement(this, HTML_IMG, FALSE);
  InitColors(nullptr);
}

CViewDocument::~CViewDocument() {
  for (CW3FORM* form : m_forms) delete form;
  // The loaders may outlive the document (a request still holds one): they forget its elements.
  for (auto& [element, loader] : m_loaders) {
    // Every pair in m_loaders stands for one reference, so a loader shared by three elements is
    // released three times here. The element is taken off the waiting list before Release, because
    // that call may drop the last reference and because a surviving loader still walks the list
    // when its image changes.
    auto& waiting = loader->WaitingElements();
    waiting.erase(std::remove(waiting.begin(), waiting.end(), element), waiting.end());
    loader->Release();
  }
  m_loaders.clear();
  for (CQVDOCINPUT* input : m_hostInputs) delete input;
  delete m_pBackElement;
}

// The base class resolves the address, and a picture's transfer is started as soon as its URL is
// made, without waiting for the rest of the page. RequestEmbedded sorts out the elements that show
// no picture, so links pass through here without effect.
CQVURL* CViewDocument::MakeURL(CHtmlElement* element, const CQVSTRING& attr_name, const char* text, int32_t a,
                               int32_t b, int32_t c, int32_t d) {
  CQVURL* url = CSelectableDocument::MakeURL(element, attr_name, text, a, b, c, d);
  if (url && element && !(GetState() & HDS_NO_IMAGES)) RequestEmbedded(element, url);
  return url;
}

// Returns a borrowed pointer: the reference belongs to the m_loaders entry, and a caller that
// keeps the loader must add its own.
CViewImageLoader* CViewDocument::GetLoaderOf(const CHtmlElement* element) const {
  for (const auto& [e, loader] : m_loaders)
    if (e == element) return loader;
  return nullptr;
}

// Gives an element its image and gets the bytes on their way, either by joining a running transfer
// of the same URL or by making a new request. A null url means the element's own image URL.
// Elements that show no picture, and URLs the view may not open, are left without a loader.
void CViewDocument::RequestEmbedded(CHtmlElement* element, const CQVURL* url) {
  if (!element || !m_view) return;
  const WORD code = element->GetCode();
  auto* image_element = dynamic_cast<CHtmlImageElement*>(element);
  if (!image_element) return;
  // Input fields are image elements by class whatever their type, so the field type has to be
  // checked: a text field or a check box must not start a transfer.
  if (code == HTML_INPUT) {
    if (static_cast<CHtmlFormField*>(image_element)->GetFieldType() != HTML_FIELD_IMAGE) return;
  } else if (code != HTML_BODY && code != HTML_IMG && code != 802) {
    return;
  }
  if (!url) url = image_element->GetImageURL();
  // An element gets one loader at most. This makes repeated calls harmless, for instance
  // RequestAllEmbedded on a page where some pictures were already requested by MakeURL.
  if (!url || GetLoaderOf(element)) return;
  // A remote page cannot make the view read a local file.
  if (!m_view->MayOpen(*url, GetURL())) return;
  const char* text = url->GetURLString();
  // If a page shows one bullet picture 50 times while its request is in the list, there is one
  // transfer: the first element makes the loader, and the other 49 each add a reference and an
  // entry in its waiting list.
  if (CRetrievalRequest* running = m_view->GetRequestList().Find(text, true)) {
    CViewImageLoader* shared = running->GetLoader();
    shared->AddRef();
    image_element->SetImageObject(shared->GetImage());
    shared->WaitingElements().push_back(element);
    m_loaders.emplace_back(element, shared);
    return;
  }
  auto* image = new CHtmlImage;
  auto* loader = new CViewImageLoader(image);
  // Drops the creator's reference. The image is still used below, so from here on it lives through
  // the loader.
  image->Release();
  image_element->SetImageObject(image);
  // The element is entered before the host is asked and the request is made, so a callback during
  // either finds it waiting, and a nested call for the same element stops at GetLoaderOf.
  loader->WaitingElements().push_back(element);
  m_loaders.emplace_back(element, loader);
  auto* input = new CQVDOCINPUT(nullptr, nullptr);
  int16_t proceed = 1;
  if (CQVW3NOTIFYBASE* notify = m_view->GETNOTIFY()) {
    CW3ELEMENT handle;
    const CQVURL asked(*url);
    notify->DOREQUESTEMBEDDED(asked, handle, *input, proceed);
  }
  // A host that cleared the flag fetches the image itself through the input, which stays the
  // document's to free (the host cannot delete an object of this library).
  if (proceed)
    m_view->AddRequest(new CRetrievalRequest(m_view, *url, input, 1, loader));
  else
    m_hostInputs.push_back(input);
}

// Passes a null URL, so each element's own image URL is used. End tags carry no picture and are
// skipped.
void CViewDocument::RequestAllEmbedded() {
  for (CHtmlElement* e = GetFirstElement(); e; e = GetNextElement(e))
    if (!e->IsEndTag()) RequestEmbedded(e, nullptr);
}

// m_pBackLoader stays null when the URL was refused. It holds no reference of its own;
// OnImageRedraw compares against it to tell the background from a picture with a box on the page.
void CViewDocument::RequestBackImage(const CQVURL& url) {
  RequestEmbedded(m_pBackElement, &url);
  m_pBackLoader = GetLoaderOf(m_pBackElement);
}

// ---------------------------------------------------------------------------------------------
// The image loader of the view.

CViewImageLoader::CViewImageLoader(CHtmlImage* image) : CHtmlImageLoader(image) {}

CViewImageLoader::~CViewImageLoader() {
  if (m_hScreenDC) ReleaseDC(nullptr, m_hScreenDC);
}

// The screen's device context is fetched on first use and kept until the destructor, so a loader
// that never draws takes none.
HDC CViewImageLoader::GetDrawDC() {
  if (!m_hScreenDC) m_hScreenDC = GetDC(nullptr);
  return m_hScreenDC;
}

HPALETTE CViewImageLoader::GetDrawPalette() { return qvhtmlview::GetSharedPalette(); }

// Nothing is laid out here. The flags are picked up by UpdateDisplay, so ten pictures that change
// between two timer ticks cost one layout.
void CViewImageLoader::OnImageChanged() {
  // The image's size may have become known (or the image failed): the page is laid out again.
  for (CHtmlElement* element : WaitingElements())
    if (auto* doc = dynamic_cast<CViewDocument*>(element->GetDocument())) {
      doc->m_bChanged = 1;
      doc->m_bRelayout = 1;
    }
}

void CViewImageLoader::OnImageRedraw(HDC, BOOL full) {
  for (CHtmlElement* element : WaitingElements()) {
    auto* doc = dynamic_cast<CViewDocument*>(element->GetDocument());
    CHTMLView* window = doc ? doc->GetWindow() : nullptr;
    if (!window || !window->m_hWnd) continue;
    // A background has no box to repaint and may cover the whole window, so partial steps are
    // passed over and the window is repainted once the redraw is a full one.
    if (element->GetCode() == HTML_BODY || doc->GetBackgroundLoader() == this) {
      if (full) window->InvalidateRect(nullptr, TRUE);
      continue;
    }
    // The element's box, moved by the scroll position into the window.
    RECT box = element->GetElementRect();
    // Element boxes are in document coordinates. With the page scrolled down by 600, a box from
    // 900 to 1000 becomes 300 to 400 in the window.
    const CPoint scroll = window->GetScrollPosition();
    OffsetRect(&box, -scroll.x, -scroll.y);
    window->InvalidateRect(&box, TRUE);
  }
}

// Forms are numbered from 1 in page order, and 0 also means the first: 0 and 1 give m_forms[0], 2
// gives m_forms[1]. A number out of range gives null.
CW3FORM* CViewDocument::GetForm(int n) const {
  if (n == 0) n = 1;
  return n >= 1 && n <= static_cast<int>(m_forms.size()) ? m_forms[n - 1] : nullptr;
}

// Names are compared without regard to case, and the first match in page order wins. A null name
// matches nothing.
CW3FORM* CViewDocument::FindForm(const char* name) const {
  for (CW3FORM* form : m_forms) {
    const CQVSTRING* own = form->GetFormElement()->GetName();
    if (own && name && platform::ascii::iequals(static_cast<const char*>(*own), name)) return form;
  }
  return nullptr;
}

CW3FORM* CViewDocument::FindFormOfElement(CHtmlElement* element) const {
  for (CW3FORM* form : m_forms)
    if (form->GetFormElement() == element) return form;
  return nullptr;
}

// With element notification on, the host is asked before the element exists and can veto it, in
// which case null is returned and no form is recorded.
CHtmlElement* CViewDocument::CreateElement(WORD code, BOOL end_tag, CHtmlAttribute* pairs, WORD* handled, int count) {
  CQVW3NOTIFYBASE* notify = m_view ? m_view->GETNOTIFY() : nullptr;
  if (notify && m_view->m_bElemNotification) {
    int16_t proceed = 1;
    // The pairs are name and value strings side by side, as the host reads them.
    notify->DONEWELEMENT(GetTagName(code), end_tag, count > 0 ? &pairs[0].name : nullptr,
                         static_cast<short>(count), nullptr, proceed);
    if (!proceed) return nullptr;
  }
  CHtmlElement* element = CSelectableDocument::CreateElement(code, end_tag, pairs, handled, count);
  // Only the start tag makes a form object, so a form is counted once. The order of m_forms is
  // what GetForm's numbers and the Enter key's choice of the first form rest on.
  if (element && code == HTML_FORM && !end_tag)
    m_forms.push_back(new CW3FORM(m_view, static_cast<CHtmlLinkElement*>(element)));
  return element;
}

CHtmlElement* CViewDocument::CreateTextElement(WORD code, const char* text, WORD length) {
  CQVW3NOTIFYBASE* notify = m_view ? m_view->GETNOTIFY() : nullptr;
  if (notify && m_view->m_bElemNotification) {
    int16_t proceed = 1;
    // The run is given by pointer and length, so it is copied to get the terminating zero the
    // host's string needs. The empty tag name passed below goes with a text run instead of a tag.
    std::string run(text ? text : "", text ? length : 0);
    notify->DONEWELEMENT(CQVSTRING(), 0, nullptr, 0, run.c_str(), proceed);
    if (!proceed) return nullptr;
  }
  return CSelectableDocument::CreateTextElement(code, text, length);
}

HWND CViewDocument::Hook11() { return m_window ? m_window->m_hWnd : nullptr; }

void CViewDocument::OnParseComplete() {
  // The base class finishes its own work first, so the host is told afterwards.
  CSelectableDocument::OnParseComplete();
  if (m_view && m_view->GETNOTIFY()) m_view->GETNOTIFY()->ONPARSECOMPLETE();
}

// Called when a layout has placed the whole document.
void CViewDocument::Hook24() {
  CSelectableDocument::Hook24();
  if (m_view && m_view->GETNOTIFY()) m_view->GETNOTIFY()->ONLAYOUTCOMPLETE();
}

void CViewDocument::InitColors(HDC dc) {
  if (!m_view) {
    CSelectableDocument::InitColors(dc);
    return;
  }
  SetStateBit(HDS_PAGE_COLORS, m_view->m_bUseDocColors != 0);
  SetStateBit(HDS_UNDERLINE_LINKS, m_view->m_bUnderlineLinks != 0);
  SetDefaultColor(0, m_view->GETCOLOR(EC_TEXT));
  SetDefaultColor(1, m_view->GETCOLOR(EC_TEXT));
  SetDefaultColor(2, m_view->GETCOLOR(EC_BACKGROUND));
  SetDefaultColor(3, m_view->GETCOLOR(EC_LINK));
  SetDefaultColor(4, m_view->GETCOLOR(EC_VISITEDLINK));
  // A COLORREF holds red in its lowest byte, so this is pure red. Unlike the others, it doesn't
  // come from the view.
  SetDefaultColor(5, 0x000000FF);
}

// The base class sets its fonts first, so a view font that is missing or can't be read leaves the
// base font in place. Heights are converted when the view has a printer context, and the normal
// font's height then sets the size table.
void CViewDocument::InitFonts(HDC dc) {
  CSelectableDocument::InitFonts(dc);
  if (!m_view) return;
  const COLORREF color = m_view->GETCOLOR(EC_TEXT), color2 = m_view->GETCOLOR(EC_BACKGROUND);
  HDC printer = m_view->GetPrintDC();
  int printer_dpi = 0, screen_dpi = 0;
  if (printer) {
    printer_dpi = GetDeviceCaps(printer, LOGPIXELSY);
    HDC screen = GetDC(nullptr);
    screen_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  int normal_height = 0;
  for (int i = 0; i < 8; ++i) {
    HFONT handle = m_view->GETFONT(static_cast<EFONT>(i));
    auto* lf = new (std::nothrow) LOGFONT{};
    if (!lf) continue;
    if (!handle || !GetObject(handle, sizeof *lf, lf)) {
      delete lf;
      continue;
    }
    if (printer && screen_dpi > 0) {
      // The height goes from screen pixels to whole points to printer pixels: -16 at 96 dpi is 12
      // points, and at 600 dpi that gives -100. Fractions are cut, so -15 becomes 11 points and
      // -91. The result is negative, which asks for character height rather than cell height.
      int points = (lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight) * 72 / screen_dpi;
      lf->lfHeight = -(points * printer_dpi / 72);
    }
    if (i == 0) normal_height = lf->lfHeight;
    auto* font = new (std::nothrow) CHtmlFont(lf, color, color2, FALSE, FALSE);
    if (!font) {
      // The LOGFONT is freed here only when no font was made from it; after a successful
      // construction this loop leaves it to the font.
      delete lf;
      continue;
    }
    SetBaseFont(kBaseFontOfViewFont[i], font);
  }
  if (normal_height == 0) return;
  if (!printer) {
    BuildSizeTable(normal_height);
    return;
  }
  // On a printer each screen step of the size table is converted to printer pixels.
  static const int steps[7] = {6, 3, 0, 3, 6, 9, 12};
  static const int signs[7] = {-1, -1, 0, 1, 1, 1, 1};
  int16_t sizes[7];
  for (int i = 0; i < 7; ++i) {
    int step = ScreenToPrinter(printer, steps[i]) * signs[i];
    // A negative height grows by getting more negative. With a normal height of -100, a step of 25
    // gives -125 and a step of -25 gives -75; the third entry has step 0 and is the normal height
    // itself.
    sizes[i] = static_cast<int16_t>(normal_height < 0 ? normal_height - step : normal_height + step);
  }
  SetSizeTable(sizes);
}

// Returns 1 when the key is used up here and 0 when it is left to the focused control. Key
// releases are answered like the presses but do nothing, so a control doesn't get the second half
// of a key the view has taken.
WORD CViewDocument::OnSpecialKey(WORD message, WORD key, WORD, WORD) {
  if (!m_window) return 0;
  const bool down = message == WM_KEYDOWN;
  HWND hwnd = m_window->m_hWnd;
  if (key == VK_TAB) return down ? static_cast<WORD>(m_window->FocusNextControl()) : 1;
  if (key == VK_ESCAPE) {
    if (GetFocus() == hwnd) return 0;
    if (down) SetFocus(hwnd);
    return 1;
  }
  HWND focus = GetFocus();
  CHtmlFormField* focused = focus ? FindFieldByControl(focus) : nullptr;
  if (CHtmlFormField* field = focused) {
    const int kind = field->GetFieldType();
    // The codes from VK_PRIOR to VK_DOWN are contiguous: Page Up, Page Down, End, Home and the
    // four arrows.
    const bool moves = key >= VK_PRIOR && key <= VK_DOWN;
    bool through;
    // The field's type decides which keys it gives up. Types 7 and 8 keep Left, Right, Home and
    // End, types 9 and 10 keep everything, and the remaining types give up Enter and all the
    // moving keys.
    if (kind == 7 || kind == 8)
      through = key == VK_RETURN || key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN;
    else if (kind == 9 || kind == 10)
      through = false;
    else
      through = key == VK_RETURN || moves;
    if (!through) return 0;
  }
  if (key == VK_RETURN) {
    // Enter submits the form of the focused field, or the page's first form; a focused submit
    // button is the submitter.
    if (down && m_view && !m_forms.empty()) {
      CHtmlLinkElement* owner = focused ? focused->GetOwner() : nullptr;
      CW3FORM* form = owner && owner->GetCode() == HTML_FORM ? FindFormOfElement(owner) : nullptr;
      // Reached when no field has the focus, or when the focused one belongs to no form known
      // here.
      if (!form) form = m_forms.front();
      CHtmlFormField* submitter = focused && focused->GetFieldType() == HTML_FIELD_SUBMIT ? focused : nullptr;
      m_view->SubmitForm(form, form->GetFormElement(), submitter, 0, 0);
    }
    return 1;
  }
  struct ScrollKey {
    WORD key;
    UINT message;
    UINT code;
  };
  static const ScrollKey keys[] = {
      {VK_PRIOR, WM_VSCROLL, SB_PAGEUP}, {VK_NEXT, WM_VSCROLL, SB_PAGEDOWN}, {VK_END, WM_VSCROLL, SB_BOTTOM},
      {VK_HOME, WM_VSCROLL, SB_TOP},     {VK_UP, WM_VSCROLL, SB_LINEUP},     {VK_DOWN, WM_VSCROLL, SB_LINEDOWN},
      {VK_LEFT, WM_HSCROLL, SB_LINEUP},  {VK_RIGHT, WM_HSCROLL, SB_LINEDOWN},
  };
  for (const ScrollKey& k : keys)
    if (k.key == key) {
      // Sent as scroll bar messages, so the keyboard scrolls through the same window code as the
      // scroll bars.
      if (down) SendMessage(hwnd, k.message, k.code, 0);
      return 1;
    }
  return 0;
}

void CViewDocument::UpdateDisplay() {
  // Returning before the flags are cleared keeps the pending work, which is done at the first call
  // after redrawing is switched on again.
  if (!m_window || !m_view || !m_view->GETREDRAW()) return;
  // A layout takes precedence over a pending repaint, and both requests are cleared together.
  if (m_bChanged)
    m_window->Relayout(m_bRelayout);
  else if (m_bRepaintPending)
    m_window->InvalidateRect(nullptr, TRUE);
  m_bRelayout = m_bChanged = m_bRepaintPending = 0;
}

// A range alone is not enough: both of its ends must exist and be tied to an element.
BOOL CViewDocument::HasSelection() {
  CHtmlSelectionRange* range = GetItem(1);
  return range && range->GetStart() && range->GetEnd() && range->GetStart()->GetElement() &&
         range->GetEnd()->GetElement();
}

void CViewDocument::SelectAll() {
  if (!m_window) return;
  // From the first selectable element to the end of the last one, whatever the document's
  // extent: a page longer than 32000 pixels is selected to its end.
  CHtmlElement* first = nullptr;
  CHtmlElement* last = nullptr;
  for (CHtmlElement* e = GetFirstElement(); e; e = GetNextElement(e))
    if (e->IsSelectable()) {
      if (!first) first = e;
      last = e;
    }
  if (!first) return;
  ClearSelection(this);
  CHtmlSelection start, end;
  start.SetPosition(first, 0);
  end.SetPosition(last, last->HasContent());
  SetCurrentSelection(new CHtmlSelectionRange(start, end, this));
  m_window->InvalidateRect(nullptr, TRUE);
  // Paints at once, without waiting for the next paint message.
  m_window->UpdateWindow();
}

// Converts a length in screen pixels to printer pixels of the same physical size, by way of
// hundredths of a millimetre. On a display of 96 pixels to the inch, 12 pixels are about 318
// units, or 75 pixels at 600 dpi. Without a display context the length comes back unchanged.
int ScreenToPrinter(HDC printer, int length) {
  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return length;
  SetMapMode(display, MM_HIMETRIC);
  POINT p{length, 0};
  DPtoLP(display, &p, 1);
  DeleteDC(display);
  int old = SetMapMode(printer, MM_HIMETRIC);
  LPtoDP(printer, &p, 1);
  // The printer context belongs to the caller, so its mapping mode is put back.
  SetMapMode(printer, old);
  return p.x;
}
