// The list control over any header and cell texts: the input's first line is the header, the
// next lines are cells filled row by row (a line starting with a form feed starts a new row),
// and the last line is searched with the find, find exact and select string messages from
// several starts; the direction box is flipped on the way. Nothing may crash or leak.
#include "qvscripthost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

class Host : public CFrameWnd {
 protected:
  void PostNcDestroy() override {}
};

Host& host() {
  static Host* h = [] {
    auto* w = new Host;
    w->Create(nullptr, "Fuzz host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300));
    return w;
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n') {
      lines.emplace_back();
    } else if (c) {
      lines.back() += c;
    }
  }
  const std::string& header = lines.front();
  for (const std::string& line : lines) {
    CQVListCell a = CQVListCell::FromText(line.c_str());
    CQVListCell b = CQVListCell::FromText(header.c_str());
    if (CQVListCell::Compare(a, b) != -CQVListCell::Compare(b, a)) __builtin_trap();
  }
  std::vector<CString> titles = CQVListBox::SplitHeader(header.c_str());
  if (titles.size() > QVLB_MAX_COLUMNS) __builtin_trap();

  CQVListBox list;
  if (!list.Create(header.c_str(), WS_VISIBLE | LBS_SORT | LBS_NOTIFY, CRect(0, 0, 300, 200), &host(), 5)) return 0;
  int row = -1, column = 0;
  for (size_t i = 1; i + 1 < lines.size() && i < 200; ++i) {
    const std::string& text = lines[i];
    if (row < 0 || (!text.empty() && text[0] == '\f') || column >= list.m_wColumns) {
      row = list.AddCell(text.c_str(), list.GetCount(), 0);
      column = 1;
    } else {
      list.AddCell(text.c_str(), row, column++);
    }
  }
  const std::string& wanted = lines.back();
  for (int start : {-1, 0, 1, list.GetCount() - 1, list.GetCount() + 3}) {
    LRESULT found = list.SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(wanted.c_str()));
    if (found != LB_ERR && (found < 0 || found >= list.GetCount())) __builtin_trap();
    list.SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(wanted.c_str()));
    list.SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(wanted.c_str()));
  }
  int16_t widths[QVLB_MAX_COLUMNS];
  for (int i = 0; i < QVLB_MAX_COLUMNS; ++i) widths[i] = static_cast<int16_t>(size % 97 + i);
  list.SetColumnWidths(widths);
  list.UpdateWindow();
  return 0;
}
