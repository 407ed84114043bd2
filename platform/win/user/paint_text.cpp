// DrawText: text laid out in a rectangle with the formats the suite uses (single or broken
// lines, alignment, tabs, '&' prefixes, end ellipsis, measurement only with DT_CALCRECT).
#include <win/gdi.h>
#include <win/paint.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Line {
  std::string text;  // prefixes removed
  int prefix_at = -1;  // index of the character to underline
};

struct Layout {
  HDC dc;
  UINT format;
  int tab_width;  // logical units; 0: tabs not expanded
  int width(const std::string& s) const {
    if (s.empty()) return 0;
    if (tab_width > 0 && s.find('\t') != std::string::npos) {
      int tab = tab_width;
      return LOWORD(GetTabbedTextExtent(dc, s.data(), static_cast<int>(s.size()), 1, &tab));
    }
    SIZE sz{0, 0};
    GetTextExtentPoint(dc, s.data(), static_cast<int>(s.size()), &sz);
    return sz.cx;
  }
};

// Removes '&' prefixes: "&&" is one '&', "&x" underlines x.
Line strip_prefix(const std::string& s, bool keep) {
  Line line;
  if (keep) {
    line.text = s;
    return line;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != '&') line.prefix_at = static_cast<int>(line.text.size());
    } else if (s[i] == '&') {
      continue;  // a lone '&' at the end shows nothing
    }
    line.text.push_back(s[i]);
  }
  return line;
}

// Splits one paragraph into lines no wider than max_width at spaces; a word wider than the
// line stays whole.
std::vector<Line> break_words(const Layout& lay, const Line& para, int max_width) {
  const std::string& t = para.text;
  size_t n = t.size();
  std::vector<std::pair<size_t, size_t>> spans;
  size_t line_start = 0, line_end = 0, i = 0;
  bool has_word = false;
  while (true) {
    size_t ws = i;
    while (ws < n && t[ws] == ' ') ++ws;
    if (ws >= n) break;
    size_t we = t.find(' ', ws);
    if (we == std::string::npos) we = n;
    if (has_word && lay.width(t.substr(line_start, we - line_start)) > max_width) {
      spans.emplace_back(line_start, line_end);
      line_start = ws;
    }
    line_end = we;
    has_word = true;
    i = we;
  }
  spans.emplace_back(line_start, has_word ? line_end : n);
  std::vector<Line> out;
  for (auto& sp : spans) {
    Line line;
    line.text = t.substr(sp.first, sp.second - sp.first);
    if (para.prefix_at >= static_cast<int>(sp.first) && para.prefix_at < static_cast<int>(sp.second))
      line.prefix_at = para.prefix_at - static_cast<int>(sp.first);
    out.push_back(line);
  }
  return out;
}

void add_ellipsis(const Layout& lay, Line* line, int max_width) {
  if (lay.width(line->text) <= max_width) return;
  std::string base = line->text;
  while (!base.empty() && lay.width(base + "...") > max_width) base.pop_back();
  line->text = base + "...";
  if (line->prefix_at >= static_cast<int>(base.size())) line->prefix_at = -1;
}

}  // namespace

QV_CAPI int DrawText(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  if (!dc || !rect || (!text && count != 0)) return 0;
  std::string s = text ? (count < 0 ? std::string(text) : std::string(text, strnlen(text, count))) : std::string();
  TEXTMETRIC tm;
  if (!GetTextMetrics(dc, &tm)) return 0;
  int line_height = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  Layout lay{dc, format, 0};
  if (format & DT_EXPANDTABS) {
    int chars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
    lay.tab_width = std::max(1, chars) * tm.tmAveCharWidth;
  }
  bool no_prefix = (format & DT_NOPREFIX) != 0;
  int box_width = rect->right - rect->left;

  std::vector<Line> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(strip_prefix(s, no_prefix));
  } else {
    size_t i = 0;
    while (true) {
      size_t nl = s.find_first_of("\r\n", i);
      std::string para = s.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
      Line stripped = strip_prefix(para, no_prefix);
      if (format & DT_WORDBREAK) {
        for (Line& l : break_words(lay, stripped, box_width)) lines.push_back(l);
      } else {
        lines.push_back(stripped);
      }
      if (nl == std::string::npos) break;
      i = nl + 1;
      if (s[nl] == '\r' && i < s.size() && s[i] == '\n') ++i;
      if (i >= s.size()) break;
    }
  }
  if (format & DT_END_ELLIPSIS) {
    for (Line& l : lines) add_ellipsis(lay, &l, box_width);
  }
  int widest = 0;
  std::vector<int> widths;
  for (const Line& l : lines) {
    widths.push_back(lay.width(l.text));
    widest = std::max(widest, widths.back());
  }
  int total = line_height * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - line_height;
  }
  int saved = SaveDC(dc);
  SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  if (!(format & DT_NOCLIP)) IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (box_width - widths[i]) / 2;
    else if (format & DT_RIGHT) x = rect->right - widths[i];
    int n = static_cast<int>(l.text.size());
    if (n > 0) {
      if (lay.tab_width > 0) {
        int tab = lay.tab_width;
        TabbedTextOut(dc, x, y, l.text.data(), n, 1, &tab, x);
      } else {
        TextOut(dc, x, y, l.text.data(), n);
      }
    }
    if (l.prefix_at >= 0 && l.prefix_at < n) {
      int before = lay.width(l.text.substr(0, l.prefix_at));
      int w = lay.width(l.text.substr(0, l.prefix_at + 1)) - before;
      HBRUSH b = CreateSolidBrush(GetTextColor(dc));
      RECT u{x + before, y + tm.tmAscent + 1, x + before + w, y + tm.tmAscent + 2};
      FillRect(dc, &u, b);
      DeleteObject(b);
    }
    y += line_height;
  }
  RestoreDC(dc, saved);
  return total;
}
