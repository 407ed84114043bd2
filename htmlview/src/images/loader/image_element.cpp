// What layout, painting and hit testing ask of an image element: whether it can be measured
// yet, its size with its border, the border itself, its drawing in each state on the screen and
// on a printer, and the link of a client-side image map at a point.
#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/images/loader.h>
#include <htmlview/layout.h>
#include <htmlview/map.h>
#include <win/kernel.h>

void CHtmlImageElement::SetImageObject(CHtmlImage* image) {
  auto* old = static_cast<CHtmlImage*>(m_image);
  if (old == image) return;
  if (image) {
    image->AddRef();
    image->elements.push_back(this);
  }
  if (old) {
    auto& list = old->elements;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == this) {
        list.erase(it);
        break;
      }
    old->Release();
  }
  m_image = image;
}

BOOL CHtmlImageElement::IsReady() {
  auto* image = static_cast<CHtmlImage*>(m_image);
  if (image == nullptr || image->state != HTML_IMAGE_OK || image->loaded) return TRUE;
  CHtmlDocument* doc = GetDocument();
  if (doc && (doc->GetState() & HDS_NO_IMAGES)) return TRUE;
  return m_width > 0 && m_height > 0;
}

BOOL CHtmlImageElement::HasBorder() const {
  if (m_border == 0) return FALSE;
  CHtmlLinkElement* owner = GetOwner();
  return owner != nullptr && owner->GetName() == nullptr;
}

int CHtmlImageElement::GetBorderWidth() const {
  if (!HasBorder()) return 0;
  return m_border > 0 ? m_border : 2;
}

SIZE CHtmlImageElement::Measure(HDC dc, int) {
  auto* image = static_cast<CHtmlImage*>(m_image);
  CHtmlDocument* doc = GetDocument();
  bool noImages = doc && (doc->GetState() & HDS_NO_IMAGES);
  SIZE size{0, 0};
  if (image == nullptr || image->state != HTML_IMAGE_OK || (noImages && !image->loaded)) {
    size = SIZE{32, 32};  // the state icon
  } else if (m_width > 0 && m_height > 0) {
    size = SIZE{m_width, m_height};
  } else if (!image->loaded) {
    size = SIZE{0, 0};
  } else if (m_width > 0) {
    // A zero natural size gives 0 rather than a division by zero.
    size.cx = m_width;
    size.cy = image->naturalWidth > 0
                  ? static_cast<LONG>(static_cast<double>(m_width) * image->naturalHeight / image->naturalWidth)
                  : 0;
  } else if (m_height > 0) {
    size.cy = m_height;
    size.cx = image->naturalHeight > 0
                  ? static_cast<LONG>(static_cast<double>(m_height) * image->naturalWidth / image->naturalHeight)
                  : 0;
  } else {
    size = SIZE{image->naturalWidth, image->naturalHeight};
  }
  int border = GetBorderWidth();
  size.cx += 2 * border;
  size.cy += 2 * border;
  if (doc && (doc->GetState() & (HDS_PRINTING | HDS_SCALED))) size = ScaleToDevice(dc, size);
  return size;
}

void CHtmlImageElement::DrawImageBorder(HDC dc, const RECT& rect, int width) {
  CHtmlDocument* doc = GetDocument();
  CHtmlLinkElement* owner = GetOwner();
  BOOL visited = doc && owner && owner->GetURL() && doc->IsVisitedLink(owner->GetURL());
  HPEN pen = CreatePen(PS_SOLID, width, doc ? doc->GetLinkColor(visited) : RGB(0, 0, 0));
  if (pen == nullptr) return;
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // A wide pen is centred on the outline: half the width in keeps it inside the rectangle.
  RECT r{rect.left + width / 2, rect.top + width / 2, rect.right - width / 2, rect.bottom - width / 2};
  if (width % 2 == 0) {
    ++r.right;
    ++r.bottom;
  }
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

namespace {

// The printer form of an image: stretched from a memory context where the printer can stretch
// bitmaps, else through a packed DIB and the device-independent stretch.
void print_image(HDC dc, CHtmlImage* image, const RECT& r) {
  CImageSurface* surface = image->surface.get();
  const int w = surface->bounds.right - surface->bounds.left, h = surface->bounds.bottom - surface->bounds.top;
  if (GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT) {
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) return;
    HGDIOBJ old = SelectObject(memory, surface->ImageBitmap());
    StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, w, h, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    return;
  }
  HGLOBAL dib = image->ToPackedDib(image->palette);
  if (dib == nullptr) return;
  if (auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib))) {
    UINT usage = header->biBitCount > 8 ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, w, h, DibBits(header),
                  reinterpret_cast<BITMAPINFO*>(header), usage, SRCCOPY);
    GlobalUnlock(dib);
  }
  GlobalFree(dib);
}

}  // namespace

void CHtmlImageElement::Draw(HDC dc, const RECT* rect, BOOL printing) {
  if (rect == nullptr) return;
  RECT r = *rect;
  if (int border = GetBorderWidth()) {
    DrawImageBorder(dc, r, border);
    r = RECT{r.left + border, r.top + border, r.right - border, r.bottom - border};
  }
  auto* image = static_cast<CHtmlImage*>(m_image);
  CHtmlDocument* doc = GetDocument();
  if (image == nullptr || doc == nullptr) return;
  const bool bitmap = image->surface && image->surface->Valid();
  int icon = -1;
  if (image->state == HTML_IMAGE_BROKEN || image->state == HTML_IMAGE_REFUSED) icon = 2;
  else if (image->state == HTML_IMAGE_FAILED) icon = 0;
  else if (image->state != HTML_IMAGE_OK) icon = 1;
  else if (!bitmap && (doc->GetState() & HDS_NO_IMAGES)) icon = 0;
  if (icon >= 0) {
    if (HICON h = doc->GetStateIcon(icon)) DrawIcon(dc, r.left, r.top, h);
    return;
  }
  if (!bitmap || r.right <= r.left || r.bottom <= r.top) return;
  if (printing) print_image(dc, image, r);
  else image->Draw(dc, image->palette, r);
}

void CHtmlImageElement::OnDocumentFinished() {
  auto* image = static_cast<CHtmlImage*>(m_image);
  if (image && !image->loaded) image->state = HTML_IMAGE_FAILED;
}

CHtmlLinkElement* CHtmlImageElement::MapLinkAt(int x, int y) const {
  if (m_mapName.IsEmpty()) return nullptr;
  CHtmlMap* map = FindMap(m_mapName.GetString(), GetDocument());
  if (map == nullptr) return nullptr;
  CHtmlArea* area = FindArea(x, y, map);
  if (area == nullptr || area->HasNoHref()) return nullptr;
  return area->GetLink();
}
