// The list control's fill and re-sort against the plain sorted list box. Both get the same
// 10,000 rows in the same shuffled order; the first column holds zero-padded numbers, so the
// control's numeric order and the plain list's text order agree, which is checked before timing.
// The control's flip re-sorts every row by the compare rule; the plain list, which cannot flip,
// is emptied and filled again with the same texts.
#include "qvscripthost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;

class Host : public CFrameWnd {
 protected:
  void PostNcDestroy() override {}
};

struct Texts {
  std::string number, name, size;
};

const std::vector<Texts>& rows() {
  static const std::vector<Texts> all = [] {
    std::vector<Texts> v;
    for (int i = 0; i < kRows; ++i) {
      int key = static_cast<int>((static_cast<long>(i) * 7919) % kRows);
      char number[16], name[32], size[24];
      std::snprintf(number, sizeof number, "%05d", key);
      std::snprintf(name, sizeof name, "file%05d.txt", (key * 31) % kRows);
      std::snprintf(size, sizeof size, "%ld", 1000L * key + 17);
      v.push_back({number, name, size});
    }
    return v;
  }();
  return all;
}

Host& host() {
  static Host* h = [] {
    auto* w = new Host;
    w->Create(nullptr, "Bench host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 400));
    return w;
  }();
  return *h;
}

void fill(CQVListBox& list) {
  for (const Texts& t : rows()) {
    int at = list.AddCell(("%d" + t.number).c_str(), list.GetCount(), 0);
    list.AddCell(t.name.c_str(), at, 1);
    list.AddCell(("%l" + t.size).c_str(), at, 2);
  }
}

std::string plain_text(const Texts& t) { return t.number + "\t" + t.name + "\t" + t.size; }

void fill(CListBox& list) {
  for (const Texts& t : rows()) list.AddString(plain_text(t).c_str());
}

void flip(CQVListBox& list) {
  CRect w;
  list.GetWindowRect(&w);
  list.SendMessage(WM_NCLBUTTONUP, HTCAPTION, MAKELPARAM(w.right - 3, w.top + 5));
}

// Both lists answer the same order before anything is timed.
bool same_answer() {
  CQVListBox ours;
  ours.Create("Number\tName\tSize", WS_VISIBLE | LBS_SORT, CRect(0, 0, 400, 300), &host(), 5);
  CListBox plain;
  plain.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_HASSTRINGS, CRect(0, 0, 400, 300), &host(), 6);
  ours.SendMessage(WM_SETREDRAW, FALSE);
  plain.SendMessage(WM_SETREDRAW, FALSE);
  fill(ours);
  fill(plain);
  if (ours.GetCount() != kRows || plain.GetCount() != kRows) return false;
  for (int i : {0, 1, kRows / 2, kRows - 1}) {
    CString text;
    plain.GetText(i, text);
    if (std::atoi(text) != ours.RowAt(i)->m_cells[0].m_lValue) return false;
  }
  flip(ours);
  return ours.RowAt(0)->m_cells[0].m_lValue == kRows - 1;
}

void BM_ListControlFillAndFlip(benchmark::State& state) {
  if (!same_answer()) {
    state.SkipWithError("the two lists disagree");
    return;
  }
  for (auto _ : state) {
    CQVListBox list;
    list.Create("Number\tName\tSize", WS_VISIBLE | LBS_SORT, CRect(0, 0, 400, 300), &host(), 5);
    list.SendMessage(WM_SETREDRAW, FALSE);
    fill(list);
    flip(list);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListControlFillAndFlip)->Unit(benchmark::kMillisecond);

void BM_PlainSortedListBoxFillTwice(benchmark::State& state) {
  for (auto _ : state) {
    CListBox list;
    list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_HASSTRINGS, CRect(0, 0, 400, 300), &host(), 6);
    list.SendMessage(WM_SETREDRAW, FALSE);
    fill(list);
    list.ResetContent();
    fill(list);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainSortedListBoxFillTwice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
