// Point lookups on a laid-out page: the selection's HitTestText at points down the page and
// ExtendSelection growing a selection a line at a time, beside litehtml's get_element_by_point
// on the same page, at the same width, with its text measured in the same fonts. Pages of 5,000
// and 20,000 text runs (a quarter and a whole megabyte) show whether a lookup stays flat in the
// page's length. Before timing, both engines are checked to find the same paragraph at the
// middle of each sampled paragraph's first word as each of them laid it out.
#include <htmlview/layout.h>
#include <htmlview/selection.h>
#include <win/gdi.h>
#include <win/user.h>

#include <benchmark/benchmark.h>

#include "litehtml_screen.h"
#include <litehtml.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kRunsPerParagraph = 8;

// n text runs of 20 to 90 letters (about 52 bytes each with their space), eight to a paragraph.
std::string MakePage(int runs) {
  std::string s = "<html><body>";
  uint32_t seed = 12345;
  for (int i = 0; i < runs; ++i) {
    if (i % kRunsPerParagraph == 0) s += i ? "</p><p>" : "<p>";
    seed = seed * 1103515245u + 12345u;
    int len = 20 + static_cast<int>((seed >> 16) % 71);
    for (int k = 0; k < len; ++k) s += static_cast<char>('a' + (k * 7 + i) % 26);
    s += ' ';
  }
  s += "</p></body></html>";
  return s;
}

HDC MemoryDC() {
  static HDC dc = [] {
    HDC screen = GetDC(nullptr);
    HDC m = CreateCompatibleDC(screen);
    SelectObject(m, CreateCompatibleBitmap(screen, kWidth, 64));
    ReleaseDC(nullptr, screen);
    return m;
  }();
  return dc;
}

// Our engine: the page laid out at 1024 with its band index.
struct Ours {
  CSelectableDocument doc{nullptr, FALSE, nullptr};
  std::vector<CHtmlElement*> paragraphs;   // every kRunsPerParagraph-th run's paragraph
  std::vector<POINT> probes;               // the middle of each sampled paragraph's first run
  explicit Ours(const std::string& html) {
    CQVBUFFER block(html.data(), static_cast<uint32_t>(html.size()), FALSE);
    doc.ONPROCESSDATA(block);
    doc.ONENDDATA();
    RECT r{0, 0, kWidth, 768};
    doc.Layout(MemoryDC(), &r, TRUE, TRUE);
    for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
      if (e->GetCode() != HTML_P || e->IsEndTag()) continue;
      CHtmlElement* first = doc.GetFirstChild(e);
      if (!first || first->GetCode() != HTML_TEXT) continue;
      paragraphs.push_back(e);
      probes.push_back(POINT{(first->GetLeft() + first->GetRight()) / 2, first->GetTop() + first->GetSize().cy / 2});
    }
  }
  CHtmlElement* ParagraphAt(POINT p) {
    CHtmlElement* e = nullptr;
    int32_t offset = 0;
    if (!HitTestText(MemoryDC(), p.y, p.x, &e, &offset, &doc) || !e) return nullptr;
    return e->GetParent();
  }
};

// litehtml's container: fonts are the layer's, measured on the same memory DC.
class Container : public bench_litehtml::ScreenContainer {
 public:
  Container() { GetObject(GetStockObject(SYSTEM_FONT), sizeof m_system, &m_system); }
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style italic,
                                 unsigned int, litehtml::font_metrics* fm) override {
    LOGFONT lf = m_system;
    lf.lfHeight = m_system.lfHeight < 0 ? -size : size;
    lf.lfWeight = weight;
    lf.lfItalic = italic == litehtml::fontStyleItalic;
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(MemoryDC(), f);
    TEXTMETRIC tm{};
    GetTextMetrics(MemoryDC(), &tm);
    SelectObject(MemoryDC(), old);
    if (fm) {
      fm->height = tm.tmHeight;
      fm->ascent = tm.tmAscent;
      fm->descent = tm.tmDescent;
      fm->x_height = tm.tmAscent / 2;
    }
    return reinterpret_cast<litehtml::uint_ptr>(f);
  }
  void delete_font(litehtml::uint_ptr f) override { DeleteObject(reinterpret_cast<HFONT>(f)); }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr f) override {
    HGDIOBJ old = SelectObject(MemoryDC(), reinterpret_cast<HFONT>(f));
    SIZE s{0, 0};
    GetTextExtentPoint(MemoryDC(), text, static_cast<int>(strlen(text)), &s);
    SelectObject(MemoryDC(), old);
    return s.cx;
  }
  int get_default_font_size() const override { return std::abs(static_cast<int>(m_system.lfHeight)); }
  const litehtml::tchar_t* get_default_font_name() const override { return m_system.lfFaceName; }

 private:
  LOGFONT m_system{};
};

// litehtml on the same page: blocks for html, body and p as in a master style sheet.
struct Theirs {
  Container container;
  litehtml::context context;
  litehtml::document::ptr doc;
  litehtml::elements_vector paragraphs;
  std::vector<POINT> probes;
  explicit Theirs(const std::string& html) {
    context.load_master_stylesheet("html,body,p{display:block} p{margin-top:1em;margin-bottom:1em} "
                                   "body{margin:8px}");
    doc = litehtml::document::createFromString(html.c_str(), &container, &context);
    doc->render(kWidth);
    paragraphs = doc->root()->select_all("p");
    for (auto& p : paragraphs) {
      litehtml::position pos = p->get_placement();
      // The first word: the first child's box.
      litehtml::element::ptr first = p->get_child(0);
      litehtml::position w = first ? first->get_placement() : pos;
      probes.push_back(POINT{w.x + w.width / 2, w.y + w.height / 2});
    }
  }
  litehtml::element::ptr At(POINT p) { return doc->root()->get_element_by_point(p.x, p.y, p.x, p.y); }
  int ParagraphIndexAt(POINT p) {
    litehtml::element::ptr e = At(p);
    for (; e; e = e->parent()) {
      for (size_t i = 0; i < paragraphs.size(); ++i)
        if (paragraphs[i] == e) return static_cast<int>(i);
    }
    return -1;
  }
};

struct Pages {
  std::unique_ptr<Ours> ours;
  std::unique_ptr<Theirs> theirs;
};

Pages& PagesFor(int runs) {
  static std::map<int, Pages> pages;
  Pages& p = pages[runs];
  if (!p.ours) {
    std::string html = MakePage(runs);
    p.ours = std::make_unique<Ours>(html);
    p.theirs = std::make_unique<Theirs>(html);
    if (p.ours->paragraphs.size() != p.theirs->paragraphs.size()) {
      fprintf(stderr, "paragraph counts differ: %zu vs %zu\n", p.ours->paragraphs.size(), p.theirs->paragraphs.size());
      abort();
    }
    // The same answer: paragraph k at the middle of paragraph k's first word, for both.
    for (size_t k = 0; k < p.ours->paragraphs.size(); k += 97) {
      if (p.ours->ParagraphAt(p.ours->probes[k]) != p.ours->paragraphs[k] ||
          p.theirs->ParagraphIndexAt(p.theirs->probes[k]) != static_cast<int>(k)) {
        fprintf(stderr, "paragraph %zu not found at its own first word\n", k);
        abort();
      }
    }
  }
  return p;
}

// Points down the page: a stride through the sampled probes that visits the whole page.
template <typename Probe>
Probe Pick(const std::vector<Probe>& probes, size_t i) {
  return probes[(i * 7919) % probes.size()];
}

void BM_OursHitTestText(benchmark::State& state) {
  Pages& p = PagesFor(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    POINT pt = Pick(p.ours->probes, i++);
    CHtmlElement* e = nullptr;
    int32_t offset = 0;
    benchmark::DoNotOptimize(HitTestText(MemoryDC(), pt.y, pt.x, &e, &offset, &p.ours->doc));
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LitehtmlElementByPoint(benchmark::State& state) {
  Pages& p = PagesFor(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    POINT pt = Pick(p.theirs->probes, i++);
    benchmark::DoNotOptimize(p.theirs->At(pt));
  }
  state.SetItemsProcessed(state.iterations());
}

// A selection that starts in a paragraph somewhere down the page and grows one line at a time;
// each step finds both points and collects the changed rectangle.
void BM_OursExtendSelectionByLine(benchmark::State& state) {
  Pages& p = PagesFor(static_cast<int>(state.range(0)));
  CSelectableDocument& doc = p.ours->doc;
  const int line = doc.GetBaseFont(0)->GetHeight();
  const std::vector<POINT>& probes = p.ours->probes;
  size_t start_index = 0;
  POINT start = probes[0], end = start;
  CPtrList rects;
  for (auto _ : state) {
    end.y += line;
    if (end.y > start.y + 40 * line) {
      // Forty lines on: a new selection elsewhere on the page.
      state.PauseTiming();
      ClearSelection(&doc);
      start_index = (start_index + 7919) % probes.size();
      start = end = probes[start_index];
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ExtendSelection(MemoryDC(), start, end, &rects, &doc));
    while (!rects.IsEmpty()) delete static_cast<RECT*>(rects.RemoveHead());
  }
  ClearSelection(&doc);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_OursHitTestText)->Arg(5000)->Arg(20000);
BENCHMARK(BM_LitehtmlElementByPoint)->Arg(5000)->Arg(20000);
BENCHMARK(BM_OursExtendSelectionByLine)->Arg(5000)->Arg(20000);

BENCHMARK_MAIN();
