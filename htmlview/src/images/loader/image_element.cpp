// What layout and hit testing ask of an image element: whether it can be measured yet, its
// size with its border, the border itself, and the link of a client-side image map at a point.
#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/images/loader.h>
#include <htmlview/map.h>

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

SIZE CHtmlImageElement::Measure(HDC, int) {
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
  return size;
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
