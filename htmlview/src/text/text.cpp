// Text extraction: the text inside one element without regard to layout, and a laid-out range
// rebuilt as plain text from the elements' positions.
#include <htmlview/text.h>

#include <win/gdi.h>
#include <win/kernel.h>
#include <win/paint.h>

#include <cstdio>
#include <string>

namespace {

bool lead_byte(const char* text, WORD length) {
  return length > 0 && IsDBCSLeadByte(static_cast<BYTE>(text[0]));
}

}  // namespace

void CollectText(CQVSTRING& out, BOOL single_line, BOOL hide, CHtmlElement* element) {
  if (!element || !element->GetDocument()) return;
  CHtmlDocument* doc = element->GetDocument();
  const bool children = element->IsContainer() && !element->IsSideContainer();
  std::string text(out.GetString());
  bool stopped = false;
  bool previous_text = false;
  bool previous_lead = false;
  bool first = true;
  CHtmlElement* e = children ? doc->GetFirstChild(element) : doc->GetNextElement(element);
  while (e) {
    if (!children && e->IsEndTag() && e->GetCode() == element->GetCode()) break;
    const WORD code = e->GetCode();
    if (code == HTML_TAB) {
      if (!stopped) text += '\t';
      previous_text = false;
    } else if (code == HTML_TEXT) {
      auto* t = static_cast<CHtmlTextElement*>(e);
      if (hide) t->SetHidden(TRUE);
      if (!stopped && t->GetLength() > 0) {
        const char* run = t->GetText();
        WORD len = t->GetLength();
        bool this_lead = lead_byte(run, len);
        if (!text.empty() && previous_text && !previous_lead && !this_lead && run[len - 1] != '\n')
          text += ' ';
        text.append(run, len);
        previous_lead = this_lead;
        previous_text = true;
      }
    } else if (code == HTML_LINEBREAK) {
      if (hide) e->SetHidden(TRUE);
      if (single_line || stopped) {
        stopped = true;
      } else if (!first) {
        text += "\r\n";
      }
      previous_text = false;
    }
    first = false;
    e = children ? doc->GetNextSibling(e) : doc->GetNextElement(e);
  }
  out = text.c_str();
}

void GetPlainText(CQVSTRING& out, CHtmlElement* first, CHtmlElement* last, BOOL rules,
                  int32_t start_offset, int32_t end_offset, CHtmlDocument* document) {
  if (!first || !document) return;
  int char_height = 16, char_width = 8;
  if (HDC dc = GetDC(nullptr)) {
    TEXTMETRIC tm;
    if (GetTextMetrics(dc, &tm)) {
      char_height = tm.tmHeight;
      char_width = tm.tmAveCharWidth;
    }
    ReleaseDC(nullptr, dc);
  }
  const int threshold = char_height / 3;
  const int column = char_width > 0 ? char_width : 10;
  const int margin = 10;
  std::string text;
  int32_t x = margin;
  int64_t last_bottom = INT64_MAX / 2;  // nothing above the first element, however tall the page
  bool line_start = true;
  bool new_line = false;
  bool indented_later = false;
  int start_column = -1;

  auto spaces = [&](int n) { text.append(static_cast<size_t>(n > 0 ? n : 0), ' '); };
  auto indent_of = [&](CHtmlElement* e) {
    int n = (e->GetLeft() - margin) / column;
    return n < 0 ? 0 : (n > 120 ? 120 : n);
  };
  auto begin_block = [&](CHtmlElement* e) {
    if (e->GetTop() >= last_bottom + threshold) text += "\r\n";
    int n = indent_of(e);
    if (line_start) {
      spaces(n);
    } else {
      text += "\r\n";
      spaces(n > 2 ? n - 2 : 0);  // the CR LF counts as two of the characters taken
    }
  };

  for (CHtmlElement* e = first; e; e = document->GetNextElement(e)) {
    if (!e->IsHidden()) {
      const WORD code = e->GetCode();
      if (code == HTML_HR && rules) {
        begin_block(e);
        int dashes = e->GetSize().cx / column;
        dashes = dashes < 1 ? 1 : (dashes > 256 ? 256 : dashes);
        text.append(static_cast<size_t>(dashes), '-');
        line_start = false;
        x = e->GetRight();
        last_bottom = e->GetBottom();
      } else if (code == HTML_LI && !e->IsEndTag()) {
        begin_block(e);
        auto* li = dynamic_cast<CHtmlBlockElement*>(e);
        if (li && (li->GetBlockFlags() & HBF_NUMBERED)) {
          char num[16];
          snprintf(num, sizeof num, "%u. ", li->GetItemNumber());
          text += num;
        } else {
          text += "o ";
        }
        line_start = false;
        x = e->GetRight();
        last_bottom = e->GetBottom();
      } else if (code == HTML_TEXT && !e->IsEndTag()) {
        auto* t = static_cast<CHtmlTextElement*>(e);
        if (e->GetTop() >= last_bottom) {
          if (e->GetTop() >= last_bottom + threshold) text += "\r\n";
          new_line = true;
        }
        int32_t from = (e == first && start_offset >= 0) ? start_offset : 0;
        if (line_start) {
          start_column = indent_of(e) + from;
        } else if (new_line) {
          text += "\r\n";
          spaces(indent_of(e));
          indented_later = true;
        } else if (e->GetLeft() > x) {
          int n = (e->GetLeft() - x) / column;
          spaces(n < 1 ? 1 : (n > 120 ? 120 : n));
        }
        int32_t to = (e == last && end_offset >= 0) ? end_offset : t->GetLength();
        if (to > t->GetLength()) to = t->GetLength();
        if (from < to && t->GetText()) text.append(t->GetText() + from, static_cast<size_t>(to - from));
        line_start = false;
        new_line = false;
        x = e->GetRight();
        last_bottom = e->GetBottom();
      }
    }
    if (e == last) break;
  }
  std::string result(out.GetString());
  if (indented_later && start_column > 0) result.append(static_cast<size_t>(start_column > 120 ? 120 : start_column), ' ');
  result += text;
  out = result.c_str();
}

void GetSelectionText(CQVSTRING& out, BOOL rules, CHtmlDocument* document) {
  if (!document || document->GetSelectionCount() < 1) return;
  CHtmlHighlight* h = document->GetSelection(1);
  CHtmlElement* start = h->GetStartElement();
  CHtmlElement* end = h->GetEndElement();
  if (!start || !end) return;
  GetPlainText(out, start, end, rules, h->GetStartOffset(), h->GetEndOffset(), document);
}

void GetAllPlainText(CQVSTRING& out, BOOL rules, CHtmlDocument* document) {
  if (!document) return;
  GetPlainText(out, document->GetFirstElement(), document->GetLastElement(), rules, 0, -1, document);
}
