// Test helpers: tree dumps and split feeding.
#include "tree_dump.h"

#include <htmlview/element.h>

#include <cstdio>
#include <unordered_map>

// Turns a parse into text that tests can compare: one string for the element tree, one for the
// errors by code. ParseSplit feeds the text in pieces, ends the document, and only then takes both
// strings, so results for different split points can be compared directly.
std::string CountingSink::Summary() const {
  std::string s;
  // The map is ordered by code, so the order of arrival does not show: code 7 once and code 3
  // twice give "3x2 7x1 ".
  for (const auto& [code, n] : counts) s += std::to_string(code) + "x" + std::to_string(n) + " ";
  return s;
}

std::string DumpTree(CHtmlDocument& doc) {
  std::unordered_map<const CHtmlElement*, int> index;
  int i = 0;
  // Numbers the whole list before printing, since links such as the next sibling can point
  // forward. Positions, unlike addresses, are the same from run to run.
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) index[e] = i++;
  auto idx = [&](const CHtmlElement* e) -> std::string {
    if (!e) return "-";
    auto it = index.find(e);
    // A dash is a null link; a question mark is a link to an element outside the list.
    return it == index.end() ? "?" : std::to_string(it->second);
  };
  std::string out;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    char line[160];
    snprintf(line, sizeof line, "%d %s%u f%04x o%s p%s s%s c%s", index[e], e->IsEndTag() ? "/" : "",
             e->GetCode(), e->GetFlags(), idx(e->GetOwner()).c_str(), idx(e->GetParent()).c_str(),
             idx(doc.GetNextSibling(e)).c_str(), idx(doc.GetFirstChild(e)).c_str());
    out += line;
    if (e->GetCode() == HTML_TEXT) {
      auto* t = static_cast<CHtmlTextElement*>(e);
      out += " \"";
      if (t->GetText()) out.append(t->GetText(), t->GetLength());
      out += "\"";
    }
    out += "\n";
  }
  return out;
}

ParseResult ParseSplit(const std::string& text, const std::vector<size_t>& splits, BOOL plain, WORD language) {
  CountingSink sink;
  CHtmlDocument doc(nullptr, plain, &sink);
  if (language) doc.SetLanguageOptions(language);
  size_t at = 0;
  std::vector<size_t> cuts = splits;
  cuts.push_back(text.size());
  for (size_t cut : cuts) {
    // Splits must ascend: for 20 characters, splits 10 and 5 cut at 10 only, and the added last
    // cut feeds the rest.
    if (cut < at || cut > text.size()) continue;
    while (cut > at) {
      // Long pieces are divided further, which keeps n within a WORD: 5000 characters go as 2048,
      // 2048 and 904.
      size_t n = cut - at > 2048 ? 2048 : cut - at;
      doc.Parse(text.data() + at, static_cast<WORD>(n));
      at += n;
    }
  }
  doc.ONENDDATA();
  return ParseResult{DumpTree(doc), sink.Summary()};
}
