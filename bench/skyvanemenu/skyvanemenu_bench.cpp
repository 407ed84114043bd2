// Measuring the entries of a fully built launcher menu: through WM_MEASUREITEM, which sums
// the cached width table of the menu font, beside GetTextExtent of the same labels on a
// device context holding that font. The table is why menus open quickly.
#include "skv_internal.h"

#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Fixture {
  platform::testing::TempDriveRoot root;
  CLauncherMenu* menu = nullptr;
  std::vector<CMenuItem*> items;
  Fixture() {
    LoadLibrary("SKYVANEMENU.DLL");
    AcquireSettings();
    menu = new CLauncherMenu(SkvInstance(), 0, nullptr, 100, 4000);
    CAppItem* r = NewLauncherRoot(menu, nullptr);
    menu->AddItem(r);
    // Open every pop-up once, so every sub-menu is built.
    for (int pass = 0; pass < 3; ++pass)
      for (CListNode* p = menu->First(); !menu->IsEnd(p); p = menu->Next(p)) {
        CMenuItem* it = static_cast<CMenuItem*>(p);
        if (it->IsPopup() && it->GetSubmenu())
          menu->OnMenuSelect(static_cast<UINT>(reinterpret_cast<uintptr_t>(it->GetSubmenu())), MF_POPUP, r->GetSubmenu());
      }
    for (CListNode* p = menu->First(); !menu->IsEnd(p); p = menu->Next(p)) items.push_back(static_cast<CMenuItem*>(p));
    MEASUREITEMSTRUCT mi{};
    mi.CtlType = ODT_MENU;
    mi.itemData = reinterpret_cast<ULONG_PTR>(items[0]);
    menu->OnMeasureItem(0, &mi);  // captures the menu font
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

struct TextDc {
  HDC dc;
  HGDIOBJ old;
  TextDc() {
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  }
  ~TextDc() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
};

// Both ways give the same label widths before either is timed.
bool same_answer() {
  Fixture& f = fixture();
  TextDc t;
  for (CMenuItem* it : f.items) {
    const char* s = it->GetText();
    unsigned table = TextWidth(s, f.menu);
    unsigned extent = *s ? LOWORD(GetTextExtent(t.dc, s, static_cast<int>(std::strlen(s)))) : 0;
    if (table != extent) {
      std::fprintf(stderr, "width differs for \"%s\": table %u, extent %u\n", s, table, extent);
      return false;
    }
  }
  return true;
}

void BM_MeasureItemWithWidthTable(benchmark::State& state) {
  Fixture& f = fixture();
  if (!same_answer()) state.SkipWithError("the two ways disagree");
  unsigned sum = 0;
  for (auto _ : state) {
    for (CMenuItem* it : f.items) {
      MEASUREITEMSTRUCT mi{};
      mi.CtlType = ODT_MENU;
      mi.itemID = it->IsPopup() ? static_cast<UINT>(reinterpret_cast<uintptr_t>(it->GetSubmenu())) : it->CommandId();
      mi.itemData = reinterpret_cast<ULONG_PTR>(it);
      f.menu->OnMeasureItem(0, &mi);
      sum += mi.itemWidth;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.items.size()));
  state.counters["entries"] = static_cast<double>(f.items.size());
}
BENCHMARK(BM_MeasureItemWithWidthTable);

void BM_GetTextExtentBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  TextDc t;
  std::vector<std::string> texts;
  for (CMenuItem* it : f.items) texts.push_back(it->DisplayText()[0] ? it->DisplayText() : it->GetText());
  unsigned sum = 0;
  for (auto _ : state) {
    for (const std::string& s : texts) sum += LOWORD(GetTextExtent(t.dc, s.c_str(), static_cast<int>(s.size())));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_GetTextExtentBaseline);

}  // namespace

BENCHMARK_MAIN();
