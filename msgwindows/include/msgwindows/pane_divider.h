// The pane divider: a bar window that splits its parent's client area between two panes, side
// by side (vertical bar) or stacked, moves them itself and lets the user drag the split. Its
// layout is kept as the profile value "Pane Divider".
#pragma once

#include <afxwin.h>

class CPaneDivider : public CWnd {
 public:
  CPaneDivider();
  ~CPaneDivider() override;

  // style 0x1: vertical bar; 0x4: panes inset by the system frame width + 1.
  BOOL Create(CWnd* parent, CWnd* first, CWnd* second, DWORD style);
  void Layout(int cx, int cy, BOOL invalidate_all);
  void SetVertical(BOOL vertical);
  void SetBarPosition(int position, int thickness);
  void SetFramed(BOOL framed);
  void SetPaneHidden(int which, BOOL hidden);
  CWnd* SetPane(int which, CWnd* pane);
  BOOL IsVertical() const { return m_bVertical; }
  BOOL IsFramed() const { return m_bFramed; }
  BOOL IsPaneHidden(int which) const { return which == 0 ? m_bFirstHidden : m_bSecondHidden; }
  int GetPosition() const { return m_bVertical ? m_rectBar.left : m_rectBar.top; }
  int GetThickness() const { return m_bVertical ? m_rectBar.Width() : m_rectBar.Height(); }
  const CRect& GetBarRect() const { return m_rectBar; }
  BOOL SaveSettings(LPCSTR file, LPCSTR section);
  BOOL LoadSettings(LPCSTR file, LPCSTR section);
  static BOOL HasScrollBar(CWnd* window, int which);
  // Reads a saved value into the eight fields; the number read (at least the first).
  static int ParseSettings(LPCSTR text, int out[8]);

  void ClampBar(int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnPaint();

  CRect m_rectBar{100, 0, 105, 400};
  WORD m_bMoved = 0;
  WORD m_bVertical = 1;
  WORD m_bFramed = 0;
  WORD m_bFirstHidden = 0;
  WORD m_bSecondHidden = 0;
  CWnd* m_pFirst = nullptr;
  CWnd* m_pSecond = nullptr;
  int16_t m_nFrameInset = 0;
  int16_t m_nDragAnchor = 0;

 private:
  void invert_bar(CDC* dc);
  CWnd* parent() const;
  DECLARE_MESSAGE_MAP()
};
