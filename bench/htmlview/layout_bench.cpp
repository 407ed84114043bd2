// Layout of a page at 1024 pixels beside litehtml's render of the same page at the same width:
// the largest page of Debian's sqlite3 documentation and a generated 2 MB page of paragraphs,
// lists, links and a 2,000-cell table. litehtml measures through a container that uses
// FreeType on the same DejaVu files and sizes the layer uses, with a master stylesheet of the
// usual HTML defaults written here (the package ships none), alone and with a second sheet that
// makes litehtml lay out as the engine does (heights within 1%: the fair figure). Each page is
// first laid out by both and checked to give a height; both are parsed once, outside the timed loop. Also our
// layout of the same cells inside nested tables of depth 1 to 10, which grows linearly.
#include <htmlview/document.h>
#include <htmlview/layout.h>
#include <win/gdi.h>
#include <win/paint.h>

#include <benchmark/benchmark.h>

#include "litehtml_screen.h"
#include "read_file.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <litehtml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWidth = 1024;

using bench_files::ReadFile;

const std::string& SqlitePage() {
  static std::string page = [] {
    std::string s = ReadFile("/usr/share/doc/sqlite3/requirements.html");
    if (s.empty()) s = "<html><body><p>sqlite3-doc is not installed</p></body></html>";
    return s;
  }();
  return page;
}

const std::string& GeneratedPage() {
  static std::string page = [] {
    std::string s = "<html><body>";
    std::string table = "<table border=1 cellpadding=2>";
    for (int r = 0; r < 400; ++r) {
      table += "<tr>";
      for (int c = 0; c < 5; ++c) table += "<td>cell " + std::to_string(r) + "." + std::to_string(c) + "</td>";
      table += "</tr>";
    }
    table += "</table>\n";
    unsigned seed = 1;
    bool table_done = false;
    while (s.size() < 2 * 1024 * 1024) {
      seed = seed * 1103515245u + 12345u;
      switch ((seed >> 16) % 5) {
        case 0: s += "<p>Some words of text and more words in a paragraph that wraps across the line.</p>\n"; break;
        case 1: s += "<p>A paragraph with <a href=\"http://host/path/page.html\">a link</a> and <b>bold</b> words.</p>\n"; break;
        case 2: s += "<ul><li>item one with words<li>item two <i>italic</i><li>item three</ul>\n"; break;
        case 3: s += "<ol><li>first numbered<li>second numbered</ol>\n"; break;
        default: s += "<h3>A heading</h3>\n"; break;
      }
      if (!table_done && s.size() > 1024 * 1024) {
        s += table;
        table_done = true;
      }
    }
    return s + "</body></html>";
  }();
  return page;
}

std::string NestedTables(int depth) {
  std::string cells = "<table>";
  for (int r = 0; r < 20; ++r) {
    cells += "<tr>";
    for (int c = 0; c < 5; ++c) cells += "<td>words in cell " + std::to_string(c) + "</td>";
    cells += "</tr>";
  }
  cells += "</table>";
  std::string s = cells;
  for (int d = 1; d < depth; ++d) s = "<table border=1><tr><td>" + s + "</td></tr></table>";
  return "<html><body>" + s + "</body></html>";
}

// Our side: a document fed once, laid out from the start on every call.
struct QvPage {
  CHtmlDocument doc{nullptr, FALSE, nullptr};
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  explicit QvPage(const std::string& html) {
    for (size_t at = 0; at < html.size(); at += 65536) {
      size_t n = std::min<size_t>(65536, html.size() - at);
      CQVBUFFER block(html.data() + at, static_cast<uint32_t>(n), FALSE);
      doc.ONPROCESSDATA(block);
    }
    doc.ONENDDATA();
  }
  ~QvPage() {
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
  int32_t Layout() {
    RECT r{0, 0, kWidth, 768};
    doc.Layout(dc, &r, TRUE, TRUE);
    return doc.GetLayoutHeight();
  }
};

// litehtml's side: FreeType faces of the DejaVu files, advances cached per character.
struct Face {
  FT_Face face = nullptr;
  std::unordered_map<uint32_t, int> advances;
  int Advance(uint32_t c) {
    auto it = advances.find(c);
    if (it != advances.end()) return it->second;
    int a = 0;
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) a = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    advances.emplace(c, a);
    return a;
  }
};

const char kMasterCss[] = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4,
h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre { display: block }
li { display: list-item }
head, script, style, title, link, meta { display: none }
table { display: table; border-collapse: separate; border-spacing: 2px }
tr { display: table-row }
thead { display: table-header-group }
tbody { display: table-row-group }
tfoot { display: table-footer-group }
col { display: table-column }
td, th { display: table-cell; padding: 1px; vertical-align: inherit }
caption { display: table-caption; text-align: center }
body { margin: 8px; font-family: "DejaVu Sans"; font-size: 16px }
h1 { font-size: 2em; margin: .67em 0 }
h2 { font-size: 1.5em; margin: .75em 0 }
h3 { font-size: 1.17em; margin: .83em 0 }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0 }
h5 { font-size: .83em; margin: 1.5em 0 }
h6 { font-size: .75em; margin: 1.67em 0 }
h1, h2, h3, h4, h5, h6, b, strong, th { font-weight: bold }
blockquote { margin-left: 40px; margin-right: 40px }
i, cite, em, var, address { font-style: italic }
pre, tt, code, kbd, samp { font-family: "DejaVu Sans Mono" }
pre { white-space: pre }
big { font-size: 1.17em }
small, sub, sup { font-size: .83em }
ol, ul, dir, menu, dd { margin-left: 40px }
ol { list-style-type: decimal }
ul { list-style-type: disc }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0 }
u, ins { text-decoration: underline }
center { text-align: center }
a { color: #0000FF; text-decoration: underline }
hr { border: 1px inset; margin: .5em 0 }
br { display: block }
img { display: inline-block }
)";

class FreeTypeContainer : public bench_litehtml::ScreenContainer {
 public:
  FreeTypeContainer() { FT_Init_FreeType(&library_); }
  ~FreeTypeContainer() {
    for (auto& [key, face] : faces_) FT_Done_Face(face->face);
    FT_Done_FreeType(library_);
  }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* name, int size, int weight, litehtml::font_style italic,
                                 unsigned int, litehtml::font_metrics* fm) override {
    bool mono = name && strstr(name, "Mono");
    bool bold = weight >= 600, slant = italic == litehtml::fontStyleItalic;
    static const char* files[2][4] = {
        {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
        {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
         "DejaVuSansMono-BoldOblique.ttf"}};
    std::string file = std::string("/usr/share/fonts/truetype/dejavu/") + files[mono][(bold ? 1 : 0) + (slant ? 2 : 0)];
    std::string key = file + "/" + std::to_string(size);
    auto it = faces_.find(key);
    if (it == faces_.end()) {
      auto face = std::make_unique<Face>();
      if (FT_New_Face(library_, file.c_str(), 0, &face->face) != 0 &&
          FT_New_Face(library_, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face->face) != 0)
        return 0;
      FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(size));
      it = faces_.emplace(key, std::move(face)).first;
    }
    FT_Face f = it->second->face;
    if (fm) {
      fm->ascent = static_cast<int>(f->size->metrics.ascender >> 6);
      fm->descent = static_cast<int>(-f->size->metrics.descender >> 6);
      fm->height = static_cast<int>(f->size->metrics.height >> 6);
      fm->x_height = size / 2;
      fm->draw_spaces = false;
    }
    return reinterpret_cast<litehtml::uint_ptr>(it->second.get());
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    auto* face = reinterpret_cast<Face*>(font);
    if (!face) return 0;
    int w = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
      uint32_t c = *p++;
      if (c >= 0xC0) {  // UTF-8
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
      }
      w += face->Advance(c);
    }
    return w;
  }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "DejaVu Sans"; }

 private:
  FT_Library library_ = nullptr;
  std::map<std::string, std::unique_ptr<Face>> faces_;
};

// A stylesheet after the master one that makes litehtml lay out as the engine does, so that
// both do the same work: one font size for text and headings (the engine's documents draw every
// base font in the system font), half a line between blocks, the engine's page margins and
// list indent, table cells padded and spaced as its defaults.
std::string MatchingCss(int line) {
  LOGFONT lf{};
  GetObject(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  const int size = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight > 0 ? lf.lfHeight : 16);
  const int half = line / 2;
  char css[2048];
  snprintf(css, sizeof css,
           "body { margin: 15px 10px; font-size: %dpx; line-height: %dpx }\n"
           "h1, h2, h3, h4, h5, h6 { font-size: %dpx; margin: %dpx 0 }\n"
           "p, ul, ol, dl, blockquote, pre, form { margin-top: %dpx; margin-bottom: %dpx }\n"
           "ul ul, ol ol, ul ol, ol ul { margin-top: 0; margin-bottom: 0 }\n"
           "ol, ul, dir, menu { margin-left: 30px; padding-left: 0 }\n"
           "dd { margin-left: 45px }\n",
           size, line, size, half, half, half);
  if (getenv("QV_BENCH_SHOW_CSS")) fputs(css, stderr);
  return css;
}

struct LitePage {
  FreeTypeContainer container;
  litehtml::context context;
  litehtml::document::ptr doc;
  // line: the engine's line height (0: the master stylesheet alone).
  explicit LitePage(const std::string& html, int line = 0) {
    std::string master = kMasterCss;
    if (line > 0) master += MatchingCss(line);
    context.load_master_stylesheet(master.c_str());
    doc = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
  }
  int Render() { return doc ? (doc->render(kWidth), doc->height()) : 0; }
};

const std::string& PageOf(int which) { return which == 0 ? SqlitePage() : GeneratedPage(); }

QvPage& OurPage(int which) {
  static std::unique_ptr<QvPage> pages[2];
  if (!pages[which]) pages[which] = std::make_unique<QvPage>(PageOf(which));
  return *pages[which];
}
// which: the page; matching: with the stylesheet that matches the engine's layout.
LitePage& TheirPage(int which, bool matching) {
  static std::unique_ptr<LitePage> pages[2][2];
  if (!pages[which][matching]) {
    int line = 0;
    if (matching) {
      QvPage& ours = OurPage(which);
      ours.Layout();
      line = ours.doc.GetBaseFont(0)->GetHeight();
    }
    pages[which][matching] = std::make_unique<LitePage>(PageOf(which), line);
  }
  return *pages[which][matching];
}

void CheckBoth(int which) {
  static bool checked[2];
  if (checked[which]) return;
  checked[which] = true;
  QvPage& page = OurPage(which);
  int32_t ours = page.Layout();
  int theirs = TheirPage(which, false).Render();
  int matched = TheirPage(which, true).Render();
  size_t elements = 0, placed = 0;
  for (CHtmlElement* e = page.doc.GetFirstElement(); e; e = page.doc.GetNextElement(e)) {
    ++elements;
    if (e->GetFlags() & HEF_PLACED) ++placed;
  }
  fprintf(stderr,
          "%s page (%zu bytes) at %d pixels: height ours %d (%zu of %zu elements placed), litehtml %d with the "
          "master stylesheet, %d with the matching one (%+.1f%%)\n",
          which ? "generated" : "sqlite3", PageOf(which).size(), kWidth, static_cast<int>(ours), placed, elements,
          theirs, matched, 100.0 * (matched - ours) / ours);
  if (ours <= 0 || theirs <= 0 || matched <= 0 || placed != elements || !(page.doc.GetState() & HDS_LAYOUT_COMPLETE)) {
    fprintf(stderr, "a layout gave no height\n");
    abort();
  }
}

void BM_QvLayout(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  CheckBoth(which);
  QvPage& page = OurPage(which);
  for (auto _ : state) benchmark::DoNotOptimize(page.Layout());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PageOf(which).size()));
}
// Second argument 1: with the stylesheet that matches the engine's layout (the fair figure).
void BM_LitehtmlRender(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  CheckBoth(which);
  LitePage& page = TheirPage(which, state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(page.Render());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PageOf(which).size()));
}
BENCHMARK(BM_QvLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitehtmlRender)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_QvNestedTables(benchmark::State& state) {
  QvPage page(NestedTables(static_cast<int>(state.range(0))));
  if (page.Layout() <= 0) abort();
  for (auto _ : state) benchmark::DoNotOptimize(page.Layout());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QvNestedTables)->DenseRange(1, 10)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

// litehtml on the same nested tables, with the stylesheet that matches the engine's line height;
// both must lay the page out to a height before either is timed.
void BM_LitehtmlNestedTables(benchmark::State& state) {
  const std::string html = NestedTables(static_cast<int>(state.range(0)));
  QvPage ours(html);
  const int32_t our_height = ours.Layout();
  LitePage page(html, ours.doc.GetBaseFont(0)->GetHeight());
  const int height = page.Render();
  if (our_height <= 0 || height <= 0) {
    state.SkipWithError("a layout of the nested tables gave no height");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(page.Render());
  state.counters["height"] = height;
  state.counters["our_height"] = our_height;
}
BENCHMARK(BM_LitehtmlNestedTables)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
