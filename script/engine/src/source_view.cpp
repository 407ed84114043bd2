// The player's source view: the executer's lines in the fixed-pitch font, the current line as
// a highlight band, the error line in red, breakpoint dots in the margin, a caret moved by keys
// and clicks, and scrolling by lines, pages and thumb.
#include "player.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CHSQSourceView, CWnd)

BEGIN_MESSAGE_MAP(CHSQSourceView, CWnd)
  ON_WM_PAINT()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
  ON_WM_KEYDOWN()
  ON_WM_LBUTTONDOWN()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

namespace {
constexpr int kColumns = 256;

// A line as shown: tabs as four spaces, without its line end, at most 255 characters (a longer
// line is cut rather than failing the paint).
std::string shown_text(const CString& line) {
  std::string out;
  for (int i = 0; i < line.GetLength(); ++i) {
    if (line[i] == '\t') out += "    ";
    else out += line[i];
  }
  size_t drop = 0;
  if (!out.empty() && out.back() == '\n') ++drop;
  if (out.size() > drop && out[out.size() - drop - 1] == '\r') ++drop;
  out.resize(out.size() - drop);
  if (out.size() > 255) out.resize(255);
  return out;
}

bool word_char(char c) { return IsCharAlphaNumeric(c) || std::strchr("%&$!#_", c); }
}  // namespace

CHSQSourceView::CHSQSourceView() {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(SYSTEM_FIXED_FONT));
  TEXTMETRIC tm;
  if (::GetTextMetrics(dc, &tm)) {
    m_charWidth = static_cast<int16_t>(std::max<int>(1, tm.tmAveCharWidth));
    m_lineHeight = static_cast<int16_t>(std::max<int>(1, tm.tmHeight + tm.tmExternalLeading));
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
}

BOOL CHSQSourceView::CreateView(CHSQFrame* frame) {
  m_pFrame = frame;
  if (!Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL, CRect(0, 0, 0, 0), frame,
              AFX_IDW_PANE_FIRST))
    return FALSE;
  if (line_count() > 0) {
    place_caret();
    ::SetScrollRange(m_hWnd, SB_VERT, 0, line_count() - 1, FALSE);
    ::SetScrollRange(m_hWnd, SB_HORZ, 0, kColumns, FALSE);
    ::SetScrollPos(m_hWnd, SB_VERT, 0, TRUE);
    ::SetScrollPos(m_hWnd, SB_HORZ, 0, TRUE);
  }
  return TRUE;
}

CStringArray* CHSQSourceView::lines() const {
  return m_pFrame && m_pFrame->executer() ? m_pFrame->executer()->GETVIEWDOCUMENT() : nullptr;
}
CWordArray* CHSQSourceView::marks() const {
  return m_pFrame && m_pFrame->executer() ? m_pFrame->executer()->GETMAPPINGLINES() : nullptr;
}
int CHSQSourceView::line_count() const {
  CStringArray* l = lines();
  return l ? static_cast<int>(l->GetSize()) : 0;
}
int CHSQSourceView::visible_lines() const {
  CRect r;
  GetClientRect(&r);
  return (r.Height() - m_lineHeight / 2) / m_lineHeight;
}
int CHSQSourceView::visible_columns() const {
  CRect r;
  GetClientRect(&r);
  return (r.Width() - 2 * m_charWidth) / m_charWidth;
}

void CHSQSourceView::Reload() {
  m_top = m_left = 0;
  m_current = m_error = -1;
  m_caretColumn = m_caretLine = -1;
  if (!m_hWnd) return;
  place_caret();
  ::SetScrollRange(m_hWnd, SB_VERT, 0, line_count() - 1, FALSE);
  ::SetScrollRange(m_hWnd, SB_HORZ, 0, kColumns, FALSE);
  ::SetScrollPos(m_hWnd, SB_VERT, 0, TRUE);
  ::SetScrollPos(m_hWnd, SB_HORZ, 0, TRUE);
  Invalidate(TRUE);
}

void CHSQSourceView::OnPaint() {
  CPaintDC dc(this);
  dc.SetTextAlign(TA_LEFT | TA_TOP);
  dc.SelectStockObject(SYSTEM_FIXED_FONT);
  dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  dc.SetBkColor(::GetSysColor(COLOR_WINDOW));
  CStringArray* l = lines();
  if (!l) return;
  CWordArray* m = marks();
  CRect client;
  GetClientRect(&client);
  for (int i = m_top, row = 0; i < l->GetSize(); ++i, ++row) {
    int y = m_lineHeight / 2 + row * m_lineHeight;
    if (y >= client.bottom) break;
    std::string text = shown_text(l->GetAt(i));
    bool current = i == m_current && i != m_error, error = i == m_error;
    if (current || error) {
      dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
      dc.SetBkColor(error ? RGB(255, 0, 0) : ::GetSysColor(COLOR_HIGHLIGHT));
    }
    if (m_left < static_cast<int>(text.size())) {
      CRect band(2 * m_charWidth, y, client.right, y + m_lineHeight);
      std::string part = text.substr(static_cast<size_t>(m_left));
      dc.ExtTextOut(band.left, y, ETO_OPAQUE, &band, part.c_str(), static_cast<UINT>(part.size()), nullptr);
    }
    if (current || error) {
      dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
      dc.SetBkColor(::GetSysColor(COLOR_WINDOW));
    }
    if (m && i < m->GetSize() && (m->GetAt(i) & QVLINE_BREAK)) {
      CPen pen(PS_INSIDEFRAME, std::max<int>(2 * m_charWidth, m_lineHeight), RGB(128, 0, 0));
      CPen* old_pen = dc.SelectObject(&pen);
      HGDIOBJ old_brush = ::SelectObject(dc.m_hDC, ::GetStockObject(HOLLOW_BRUSH));
      int old_rop = dc.SetROP2(R2_COPYPEN);
      dc.Ellipse(2, y + 2, m_lineHeight - 2, y + m_lineHeight - 3);
      dc.SetROP2(old_rop);
      dc.SelectObject(old_pen);
      ::SelectObject(dc.m_hDC, old_brush);
    }
  }
}

void CHSQSourceView::scroll_vertical(UINT code, int position) {
  int n = line_count();
  if (n == 0) return;
  int top = m_top, page = visible_lines() - 1;
  switch (code) {
    case SB_LINEUP: top -= 1; break;
    case SB_LINEDOWN: top += 1; break;
    case SB_PAGEUP: top -= page; break;
    case SB_PAGEDOWN: top += page; break;
    case SB_THUMBPOSITION: top = position; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = n - 1; break;
    default: return;
  }
  top = std::clamp(top, 0, n - 1);
  ::SetScrollPos(m_hWnd, SB_VERT, top, TRUE);
  if (top != m_top) {
    m_top = static_cast<int16_t>(top);
    Invalidate(TRUE);
  }
  place_caret();
}

void CHSQSourceView::scroll_horizontal(UINT code, int position) {
  if (line_count() == 0) return;
  int left = m_left, page = visible_columns() - 1;
  switch (code) {
    case SB_LINEUP: left -= 1; break;
    case SB_LINEDOWN: left += 1; break;
    case SB_PAGEUP: left -= page; break;
    case SB_PAGEDOWN: left += page; break;
    case SB_THUMBPOSITION: left = position; break;
    case SB_TOP: left = 0; break;
    case SB_BOTTOM: left = kColumns; break;
    default: return;
  }
  left = std::clamp(left, 0, kColumns);
  ::SetScrollPos(m_hWnd, SB_HORZ, left, TRUE);
  if (left != m_left) {
    m_left = static_cast<int16_t>(left);
    Invalidate(TRUE);
  }
  place_caret();
}

void CHSQSourceView::OnVScroll(UINT code, UINT position, CScrollBar*) { scroll_vertical(code, static_cast<int>(position)); }
void CHSQSourceView::OnHScroll(UINT code, UINT position, CScrollBar*) { scroll_horizontal(code, static_cast<int>(position)); }

void CHSQSourceView::OnKeyDown(UINT key, UINT, UINT) {
  int n = line_count();
  if (n == 0) return;
  switch (key) {
    case VK_PRIOR: scroll_vertical(SB_PAGEUP, 0); return;
    case VK_NEXT: scroll_vertical(SB_PAGEDOWN, 0); return;
    case VK_END: scroll_vertical(SB_BOTTOM, 0); return;
    case VK_HOME:
      scroll_vertical(SB_TOP, 0);
      scroll_horizontal(SB_TOP, 0);
      return;
    case VK_LEFT: m_caretColumn = static_cast<int16_t>(std::max(0, m_caretColumn - 1)); break;
    case VK_UP: m_caretLine = static_cast<int16_t>(std::max(0, m_caretLine - 1)); break;
    case VK_RIGHT:
      if (m_caretLine == -1) m_caretLine = 0;
      m_caretColumn = static_cast<int16_t>(std::min(kColumns, m_caretColumn + 1));
      break;
    case VK_DOWN:
      if (m_caretColumn == -1) m_caretColumn = 0;
      m_caretLine = static_cast<int16_t>(std::min(n - 1, m_caretLine + 1));
      break;
    default: return;
  }
  int lines_shown = visible_lines(), columns_shown = visible_columns();
  if (m_caretLine < m_top) scroll_vertical(SB_THUMBPOSITION, m_caretLine);
  else if (m_caretLine > m_top + lines_shown - 1) scroll_vertical(SB_THUMBPOSITION, m_caretLine - lines_shown + 1);
  if (m_caretColumn > m_left + columns_shown - 1) scroll_horizontal(SB_THUMBPOSITION, m_caretColumn - columns_shown + 1);
  else if (m_caretColumn < m_left) scroll_horizontal(SB_THUMBPOSITION, m_caretColumn);
  place_caret();
}

void CHSQSourceView::OnLButtonDown(UINT flags, CPoint point) {
  int column = (point.x - 2 * m_charWidth) / m_charWidth + m_left;
  int line = (point.y - m_lineHeight / 2) / m_lineHeight + m_top;
  int n = line_count();
  if (n > 0 && point.x >= 2 * m_charWidth && point.y >= m_lineHeight / 2 && column >= 0 && column <= kColumns &&
      line >= 0 && line <= n - 1) {
    m_caretColumn = static_cast<int16_t>(column);
    m_caretLine = static_cast<int16_t>(line);
    place_caret();
  }
  SetFocus();
  (void)flags;
}

void CHSQSourceView::place_caret() {
  int x = m_charWidth * (m_caretColumn - m_left + 2), y = m_lineHeight / 2 + (m_caretLine - m_top) * m_lineHeight;
  if (m_caretColumn < 0 || m_caretLine < 0 || x < 2 * m_charWidth || y < m_lineHeight / 2)
    ::SetCaretPos(-m_charWidth, -m_lineHeight);
  else
    ::SetCaretPos(x, y);
}

void CHSQSourceView::OnSetFocus(CWnd*) {
  ::CreateCaret(m_hWnd, nullptr, std::max(1, m_charWidth / 4), m_lineHeight);
  place_caret();
  ::ShowCaret(m_hWnd);
}

void CHSQSourceView::OnKillFocus(CWnd*) {
  ::HideCaret(m_hWnd);
  ::DestroyCaret();
}

void CHSQSourceView::SetCurrentLine(int line, BOOL scroll) {
  m_current = static_cast<int16_t>(line);
  if (!scroll || !m_hWnd) return;
  int top = m_top;
  if (line < top) top = line;
  else if (line > top + visible_lines() - 2) top = line - 2;
  top = std::max(0, top);
  m_top = static_cast<int16_t>(top);
  ::SetScrollPos(m_hWnd, SB_VERT, top, TRUE);
  Invalidate(TRUE);
}

void CHSQSourceView::SetErrorLine(int line, BOOL scroll) {
  m_error = static_cast<int16_t>(line);
  if (!m_hWnd) return;
  if (scroll) {
    int shown = visible_lines();
    if (line < m_top || line > m_top + shown - 1) m_top = static_cast<int16_t>(std::max(0, line - shown / 2));
    ::SetScrollPos(m_hWnd, SB_VERT, m_top, TRUE);
  }
  Invalidate(TRUE);
}

CString CHSQSourceView::GetWordAtCaret() const {
  CStringArray* l = lines();
  if (!l || m_caretLine < 0 || m_caretColumn < 0 || m_caretLine >= l->GetSize()) return CString();
  std::string text = shown_text(l->GetAt(m_caretLine));
  size_t at = static_cast<size_t>(m_caretColumn);
  if (at >= text.size() || !word_char(text[at])) return CString();
  size_t begin = at, end = at;
  while (begin > 0 && word_char(text[begin - 1])) --begin;
  while (end < text.size() && word_char(text[end])) ++end;
  return CString(text.c_str() + begin, static_cast<int>(end - begin));
}
