// Sorting 10,000 rows by a text column: CQVXListBox::SortByColumn (rows taken out and added
// again through compare-item) beside a plain sorted string list box given the same strings in
// the same order. Both start from rows in an order unrelated to the sort key, and both answer
// the same order, which is checked before timing.
#include <qvxlistbox.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;

struct Data {
  std::vector<std::string> names;  // the sort key, in arrival order
  std::vector<std::string> keys;   // a second column unrelated to the names
  Data() {
    std::mt19937 rng(42);
    for (int i = 0; i < kRows; ++i) {
      char buf[32];
      snprintf(buf, sizeof buf, "name%08u", static_cast<unsigned>(rng()));
      names.push_back(buf);
      snprintf(buf, sizeof buf, "key%08u", static_cast<unsigned>(rng()));
      keys.push_back(buf);
    }
  }
};
const Data& data() {
  static Data d;
  return d;
}

struct Host {
  CWnd parent;
  Host() {
    parent.CreateEx(0, AfxRegisterWndClass(0), "bench", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr);
  }
  ~Host() { parent.DestroyWindow(); }
};

std::unique_ptr<CQVXListBox> our_list(CWnd* parent) {
  auto list = std::make_unique<CQVXListBox>();
  RECT r{0, 0, 300, 200};
  list->Create(LBS_SORT, r, parent, 1000, "Name\tKey");
  list->SetSortDirection(1);
  list->SortByColumn(1);
  for (int i = 0; i < kRows; ++i) {
    int row = list->SetCellText(data().names[static_cast<size_t>(i)].c_str(), kRows, 0);
    list->SetCellText(data().keys[static_cast<size_t>(i)].c_str(), row, 1);
  }
  return list;
}

HWND plain_list(CWnd* parent) {
  return CreateWindow("LISTBOX", "", WS_CHILD | LBS_SORT | LBS_HASSTRINGS, 0, 0, 300, 200, parent->m_hWnd, nullptr,
                      nullptr, nullptr);
}

void fill_plain(HWND list) {
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  for (const std::string& s : data().names) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
}

bool same_answer() {
  Host host;
  auto ours = our_list(&host.parent);
  ours->SortByColumn(0);
  HWND plain = plain_list(&host.parent);
  fill_plain(plain);
  char buf[64];
  for (int i = 0; i < kRows; ++i) {
    SendMessage(plain, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    if (std::string(buf) != ours->GetCellText(i, 0)) return false;
  }
  DestroyWindow(plain);
  return true;
}

void BM_QvxSortByColumn(benchmark::State& state) {
  if (!same_answer()) {
    state.SkipWithError("the two lists disagree");
    return;
  }
  Host host;
  auto list = our_list(&host.parent);
  for (auto _ : state) {
    state.PauseTiming();
    list->SortByColumn(1);  // rows back in an order unrelated to the names
    state.ResumeTiming();
    list->SortByColumn(0);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_QvxSortByColumn)->Unit(benchmark::kMillisecond);

void BM_PlainSortedListBox(benchmark::State& state) {
  Host host;
  HWND list = plain_list(&host.parent);
  for (auto _ : state) {
    state.PauseTiming();
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    state.ResumeTiming();
    fill_plain(list);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  DestroyWindow(list);
}
BENCHMARK(BM_PlainSortedListBox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
