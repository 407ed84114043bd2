// Frameset and frame elements: they keep their attributes, take no space and draw nothing.
#pragma once

#include <htmlview/element.h>
#include <retrieval/qvstring.h>

#include <vector>

// Holds the layout attributes of framesets and frames as plain values that callers read through
// const getters. Both classes plug into the element interface by overriding its attribute,
// closing, measuring and drawing calls, and the frameset also overrides the readiness and
// placement calls. Each object starts with usable defaults, so the getters give defined values
// even before any attribute is parsed.
enum : WORD { HFS_COLS_PIXELS = 1u << 0, HFS_ROWS_PIXELS = 1u << 1 };
enum : WORD { HFR_ALWAYS = 1u << 0, HFR_RESIZE = 1u << 1 };

class QV_EXPORT CHtmlFramesetElement : public CHtmlElement {
 public:
  CHtmlFramesetElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlFramesetElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;
  BOOL IsReady() override;
  SIZE Measure(HDC dc, int width) override;
  void OnPlaced(HDC dc) override;
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;

  WORD GetFramesetFlags() const { return m_framesetFlags; }
  // The reference points into this element, so it must not outlive it, and later changes to the
  // list show through it.
  const std::vector<int16_t>& GetColumnSizes() const { return m_columns; }
  const std::vector<int16_t>& GetRowSizes() const { return m_rows; }
  // Fills a size list from a rows or cols value; answers whether the list is in pixels.
  static BOOL ParseSizeList(const char* value, std::vector<int16_t>& list);

 private:
  // One bit per axis, so columns and rows can differ in unit; both start set, giving 1 | 2 = 3.
  WORD m_framesetFlags = HFS_COLS_PIXELS | HFS_ROWS_PIXELS;
  WORD m_reserved1 = 0;
  WORD m_reserved2 = 0;
  // The braces make a list of one entry, -1, not an empty one, so an untouched frameset has size()
  // 1 on each axis.
  std::vector<int16_t> m_columns{-1};
  std::vector<int16_t> m_rows{-1};
};

class QV_EXPORT CHtmlFrameElement : public CHtmlElement {
 public:
  CHtmlFrameElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlFrameElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;
  SIZE Measure(HDC dc, int width) override;
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;

  WORD GetFrameFlags() const { return m_frameFlags; }
  int16_t GetMarginWidth() const { return m_marginWidth; }
  int16_t GetMarginHeight() const { return m_marginHeight; }
  const CQVSTRING& GetFrameName() const { return m_frameName; }
  const CQVSTRING& GetSource() const { return m_source; }
  int16_t GetScrolling() const { return m_scrolling; }

 private:
  // Both bits start set, so a flag reads as off only once something clears it.
  WORD m_frameFlags = HFR_ALWAYS | HFR_RESIZE;
  int16_t m_marginWidth = 0;
  int16_t m_marginHeight = 0;
  CQVSTRING m_frameName;
  CQVSTRING m_source;
  int16_t m_scrolling = 2;
};
