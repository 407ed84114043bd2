// Client-side image maps: the map and area elements, the document's registry of maps by name
// and the lookup that turns a point on an image into an area.
#pragma once

#include <htmlview/document.h>
#include <htmlview/element.h>
#include <retrieval/qvstring.h>

#include <vector>

class QV_EXPORT CHtmlMap : public CHtmlElement {
 public:
  CHtmlMap(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlMap() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;
  const CQVSTRING& GetMapName() const { return m_mapName; }

 private:
  CQVSTRING m_mapName;
};

enum : WORD { HTML_SHAPE_RECT = 1, HTML_SHAPE_CIRCLE = 2, HTML_SHAPE_POLYGON = 3 };

class QV_EXPORT CHtmlArea : public CHtmlElement {
 public:
  CHtmlArea(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlArea() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;

  BOOL HasNoHref() const { return (m_areaFlags & 1) != 0; }
  const CQVSTRING& GetTarget() const { return m_target; }
  const CQVSTRING& GetHref() const { return m_href; }
  const CQVSTRING& GetAlt() const { return m_alt; }
  WORD GetShape() const { return m_shape; }
  const std::vector<int16_t>& GetCoordinates() const { return m_coords; }
  CHtmlLinkElement* GetLink() const { return m_link; }

 private:
  WORD m_areaFlags = 0;
  CQVSTRING m_target;
  CQVSTRING m_href;
  CQVSTRING m_alt;
  WORD m_shape = HTML_SHAPE_RECT;
  std::vector<int16_t> m_coords;
  CHtmlLinkElement* m_link = nullptr;
};

QV_EXPORT void AddMap(CHtmlMap* map, CHtmlDocument* document);
QV_EXPORT CHtmlMap* FindMap(const char* usemap, CHtmlDocument* document);
QV_EXPORT CHtmlArea* FindArea(int x, int y, CHtmlMap* map);
QV_EXPORT BOOL HitTestArea(int x, int y, CHtmlArea* area);
