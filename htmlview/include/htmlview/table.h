// Table elements: the table, its rows and cells (one class), and the empty spacing tags.
#pragma once

#include <htmlview/element.h>

#include <vector>

// The colour value that means "not given".
constexpr COLORREF HTML_COLOR_UNSET = 0x16FFFFFF;

enum : WORD { HTF_WIDTH_PIXELS = 1u << 0 };
enum : WORD { HCF_EMPTY = 1u << 0, HCF_WIDTH_PIXELS = 1u << 1 };

class QV_EXPORT CHtmlTableElement : public CHtmlElement {
 public:
  struct Column {
    int16_t minWidth = 0;
    int16_t maxWidth = 0;
    int16_t width = 0;
    int16_t rowsLeft = 0;
    class CHtmlTableCellElement* cell = nullptr;
    int16_t x = 0;
  };

  CHtmlTableElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlTableElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override {}
  BOOL IsReady() override;
  SIZE Measure(HDC dc, int width) override;
  void OnPlaced(HDC dc) override;

  int16_t GetFrameKind() const { return m_frameKind; }
  BOOL IsWidthInPixels() const { return (m_tableFlags & HTF_WIDTH_PIXELS) != 0; }
  int16_t GetWidthValue() const { return m_widthValue; }
  int GetDeviceWidth(HDC dc) const;
  int16_t GetCellSpacing() const { return m_cellSpacing; }
  int16_t GetCellPadding() const { return m_cellPadding; }
  int16_t GetColumnCount() const { return m_columnCount; }
  int16_t GetRowCount() const { return m_rowCount; }
  int16_t GetBorderWidth() const { return m_borderWidth; }
  int16_t GetCols() const { return m_cols; }
  COLORREF m_bgColor = HTML_COLOR_UNSET;
  COLORREF m_borderColor = HTML_COLOR_UNSET;
  COLORREF m_borderColorLight = HTML_COLOR_UNSET;
  COLORREF m_borderColorDark = HTML_COLOR_UNSET;
  // The per-cell overhead: twice the padding, the spacing made even, 2 with a border.
  int Overhead() const;
  // Column widths from the minimums and maximums, the table overhead O, the available width
  // and the requested width tw (0 for none); then the columns' x and the table's width.
  static void DistributeWidths(std::vector<Column>& cols, int64_t O, int avail, int64_t tw);
  static int PlaceColumns(std::vector<Column>& cols, int H, int pad);
  CHtmlElement* GetFirstRow() const { return m_firstRow; }
  CHtmlElement* GetCaption() const { return m_caption; }

 private:
  int16_t m_frameKind = 0;
  WORD m_tableFlags = 0;
  int16_t m_widthValue = 0;
  int16_t m_cols = 0;
  int16_t m_cellSpacing = 2;
  int16_t m_cellPadding = 1;
  std::vector<Column>* m_columnTable = nullptr;
  CHtmlElement* m_firstRow = nullptr;
  CHtmlElement* m_caption = nullptr;
  int32_t m_lastX = 0;
  int32_t m_lastY = 0;
  int16_t m_columnCount = 0;
  int16_t m_rowCount = 0;
  int16_t m_borderWidth = 0;
};

class QV_EXPORT CHtmlTableCellElement : public CHtmlElement {
 public:
  CHtmlTableCellElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlTableCellElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override {}
  SIZE Measure(HDC dc, int width) override;
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;
  virtual void PaintWithoutBorder(HDC dc, const RECT* rect);  // 17

  BOOL IsWidthInPixels() const { return (m_cellFlags & HCF_WIDTH_PIXELS) != 0; }
  BOOL IsEmpty() const { return (m_cellFlags & HCF_EMPTY) != 0; }
  void SetEmpty() { m_cellFlags |= HCF_EMPTY; }
  int16_t GetWidthValue() const { return m_widthValue; }
  int GetDeviceWidth(HDC dc) const;
  int16_t GetColSpan() const { return m_colSpan; }
  int16_t GetRowSpan() const { return m_rowSpan; }
  BYTE GetAlignChar() const { return m_alignChar; }
  int16_t GetCharOffset() const { return m_charOffset; }
  int16_t m_column = 0;
  int16_t m_row = 0;
  int16_t m_minWidth = 0;
  int16_t m_maxWidth = 0;
  COLORREF m_bgColor = HTML_COLOR_UNSET;
  COLORREF m_borderColor = HTML_COLOR_UNSET;
  COLORREF m_borderColorLight = HTML_COLOR_UNSET;
  COLORREF m_borderColorDark = HTML_COLOR_UNSET;
  // The content's narrowest and widest widths and the document layout they were measured in.
  int16_t m_narrowest = 0;
  int16_t m_widest = 0;
  uint32_t m_measuredIn = 0;
  // Sizes of the content laid out at a width only to measure the cells around it (their
  // positions are laid again at the final width), kept for one measuring of the outermost table.
  struct SizedLayout {
    int32_t width = 0;
    SIZE size{0, 0};
  };
  static constexpr int kSizedLayouts = 4;
  SizedLayout m_sizedLayouts[kSizedLayouts];
  uint32_t m_sizedIn = 0;
  uint8_t m_sizedCount = 0;
  uint8_t m_sizedNext = 0;

 private:
  WORD m_cellFlags = 0;
  int16_t m_widthValue = 0;
  BYTE m_alignChar = 0;
  int16_t m_charOffset = 0;
  int16_t m_colSpan = 1;
  int16_t m_rowSpan = 1;
};

class QV_EXPORT CHtmlSpacingElement : public CHtmlElement {
 public:
  CHtmlSpacingElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlSpacingElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override {}
};
