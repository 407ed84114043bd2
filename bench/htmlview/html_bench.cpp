// The tokenizer and document model on a 5 MB page (Debian's sqlite3 and debian-reference HTML
// joined, and generated markup), beside libxml2's htmlReadMemory and gumbo on the same bytes;
// the Japanese converter on 5 MB of EUC-JP beside glibc iconv to Shift_JIS. Each pair is first
// checked to agree (anchor counts; converted bytes).
#include <htmlview/document.h>
#include <htmlview/kanji.h>

#include <benchmark/benchmark.h>
#include "read_file.h"
#include <gumbo.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each parser wrapper takes a page and returns its anchor count, and each converter wrapper
// returns the converted text, so results can be compared as well as timed. The inputs are built
// once, on first use, in function-local statics and shared by reference. A benchmark calls
// CheckAgree or CheckKanji before its loop; these compare once per input, abort on disagreement,
// and also build the input so that its cost stays out of the timing. Argument 0 picks the real
// page, 1 the generated one.
constexpr size_t kSize = 5 * 1024 * 1024;

using bench_files::ReadFile;

const std::string& RealPage() {
  static std::string page = [] {
    std::string s;
    for (const char* dir : {"/usr/share/doc/sqlite3", "/usr/share/debian-reference"}) {
      DIR* d = opendir(dir);
      if (!d) continue;
      std::vector<std::string> names;
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(n);
      }
      closedir(d);
      // readdir promises no order; sorting makes the joined page the same on each run over the
      // same files.
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        if (s.size() >= kSize) break;
        std::string body = ReadFile(std::string(dir) + "/" + n);
        // Each file's body content, so the joined text stays one document with one body.
        size_t b = body.find("<body"), e = body.rfind("</body>");
        if (b == std::string::npos || e == std::string::npos || e < b) continue;
        b = body.find('>', b);
        if (b == std::string::npos || b > e) continue;
        // b is at the '>' of the opening body tag and e at the start of the closing one: with b =
        // 10 and e = 30, the 19 characters at 11 to 29 are kept.
        body = body.substr(b + 1, e - b - 1);
        s += body;
      }
    }
    // The loop below appends s to itself, doubling it until less than a full copy is needed. An
    // empty s would never grow, so it gets 15 characters to start from.
    if (s.empty()) s = "<p>no pages</p>";
    while (s.size() < kSize) s += s.substr(0, kSize - s.size());
    s.resize(kSize);
    return "<html><head><title>joined</title></head><body>" + s + "</body></html>";
  }();
  return page;
}

const std::string& GeneratedPage() {
  static std::string page = [] {
    std::string s = "<html><body>";
    unsigned seed = 1;
    while (s.size() < kSize) {
      // The fixed seed gives the same page on each run, and unsigned overflow wraps by definition.
      // The choice uses the higher bits, as the low bits of such a generator repeat quickly. First
      // round: seed 1103527590, shifted 16838, % 6 = 2, a table.
      seed = seed * 1103515245u + 12345u;
      switch ((seed >> 16) % 6) {
        case 0: s += "<p>Some words of text &amp; more words in a paragraph\n"; break;
        case 1: s += "<a href=\"http://host/path/page.html\">a link</a> "; break;
        case 2: s += "<table><tr><td>cell one<td>cell two</table>\n"; break;
        case 3: s += "<ul><li>item <b>bold</b> and <i>italic</i><li>second</ul>\n"; break;
        case 4: s += "<div align=center><font size=+1 color=red>styled</font></div>"; break;
        default: s += "<!-- a comment --><br><img src=\"x.gif\" width=10 height=10>\n"; break;
      }
    }
    return s + "</body></html>";
  }();
  return page;
}

size_t QvParse(const std::string& page) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  for (size_t at = 0; at < page.size(); at += 65536) {
    size_t n = page.size() - at < 65536 ? page.size() - at : 65536;
    CQVBUFFER block(page.data() + at, static_cast<uint32_t>(n), FALSE);
    doc.ONPROCESSDATA(block);
  }
  doc.ONENDDATA();
  size_t anchors = 0;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    // End tags are elements in this list too; skipping them counts a link once.
    if (e->GetCode() == HTML_A && !e->IsEndTag()) ++anchors;
  }
  return anchors;
}

// Siblings are walked by the loop and children by recursion, so stack depth follows nesting, not
// page length. A null node, such as a leaf's children, counts 0.
size_t CountXml(xmlNode* n) {
  size_t count = 0;
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(n->name), "a") == 0) ++count;
    count += CountXml(n->children);
  }
  return count;
}

size_t XmlParse(const std::string& page) {
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "ISO-8859-1",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  // A failed parse counts 0 anchors, which CheckAgree rejects.
  size_t n = doc ? CountXml(xmlDocGetRootElement(doc)) : 0;
  if (doc) xmlFreeDoc(doc);
  return n;
}

size_t CountGumbo(const GumboNode* n) {
  // v is a union: children may be read only through the member that matches the node's type, and
  // text or comment nodes have none.
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) return 0;
  const GumboVector& kids = n->type == GUMBO_NODE_ELEMENT ? n->v.element.children : n->v.document.children;
  // Only anchors written in the source: gumbo also rebuilds misnested ones.
  size_t count = n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_A &&
                         n->v.element.original_tag.length > 0 ? 1 : 0;
  for (unsigned i = 0; i < kids.length; ++i) count += CountGumbo(static_cast<const GumboNode*>(kids.data[i]));
  return count;
}

size_t GumboParse(const std::string& page) {
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  size_t n = CountGumbo(out->document);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return n;
}

const std::string& Page(int which) { return which == 0 ? RealPage() : GeneratedPage(); }

void CheckAgree(int which) {
  static bool checked[2];
  if (checked[which]) return;
  checked[which] = true;
  size_t q = QvParse(Page(which)), x = XmlParse(Page(which)), g = GumboParse(Page(which));
  fprintf(stderr, "%s page: anchors ours %zu, libxml2 %zu, gumbo %zu\n", which ? "generated" : "real", q, x, g);
  // libxml2 and ours read markup errors alike enough that their anchor counts agree to
  // within 0.1%; gumbo rebuilds misnested anchors as HTML5 says, so its count is only shown.
  auto near = [](size_t a, size_t b) { return (a > b ? a - b : b - a) * 1000 <= a; };
  // For q = 10000, x = 10010 passes near and 10011 fails. Zero is tested apart because near(0, 0)
  // holds. A gumbo count above q is accepted, but one below it aborts.
  if (q == 0 || !near(q, x) || g < q) {
    fprintf(stderr, "the parsers disagree\n");
    abort();
  }
}

void BM_HtmlTokenizer(benchmark::State& state) {
  CheckAgree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(QvParse(Page(static_cast<int>(state.range(0)))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page(static_cast<int>(state.range(0))).size()));
}
void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
  CheckAgree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(XmlParse(Page(static_cast<int>(state.range(0)))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page(static_cast<int>(state.range(0))).size()));
}
void BM_Gumbo(benchmark::State& state) {
  CheckAgree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GumboParse(Page(static_cast<int>(state.range(0)))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page(static_cast<int>(state.range(0))).size()));
}
BENCHMARK(BM_HtmlTokenizer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2HtmlReadMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gumbo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Japanese.

std::string IconvAll(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  // Sized for the whole result in one iconv call: the Japanese characters passed here shrink from
  // three bytes in UTF-8 to two in EUC-JP. ol ends as the unused space, which the resize cuts off.
  std::string out(in.size() * 2 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

const std::string& EucText() {
  static std::string euc = [] {
    const char* utf8 =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE6\x9B\xB8 text \xE3\x81\x8B\xE3\x81\xAA"
        "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE6\xBC\xA2\xE5\xAD\x97<p>\n";
    // One copy is 38 bytes in EUC-JP: 14 two-byte characters and 10 ASCII ones. Whole copies are
    // joined, so the text ends on a complete character, less than one copy beyond kSize.
    std::string one = IconvAll(utf8, "UTF-8", "EUC-JP");
    std::string s;
    while (s.size() < kSize) s += one;
    return s;
  }();
  return euc;
}

std::string QvKanji(const std::string& euc) {
  CHtmlKanjiConverter k;
  k.KanjiReset();
  std::string out;
  out.reserve(euc.size());
  const char* p;
  uint32_t n;
  for (size_t at = 0; at < euc.size(); at += 2048) {
    size_t len = euc.size() - at < 2048 ? euc.size() - at : 2048;
    // The same converter object takes the pieces in order, and its output is copied out before the
    // next call sets p and n again.
    k.KanjiToShiftJis(euc.data() + at, static_cast<uint32_t>(len), &p, &n);
    out.append(p, n);
  }
  // A last call with no input and TRUE ends the text; what it hands back belongs to the result
  // too.
  k.KanjiToShiftJis("", 0, &p, &n, TRUE);
  out.append(p, n);
  return out;
}

std::string IconvKanji(const std::string& euc) {
  std::string out;
  out.reserve(euc.size());
  iconv_t cd = iconv_open("SHIFT_JIS", "EUC-JP");
  char buf[4096];
  for (size_t at = 0; at < euc.size(); at += 2048) {
    size_t len = euc.size() - at < 2048 ? euc.size() - at : 2048;
    char* ip = const_cast<char*>(euc.data() + at);
    size_t il = len;
    while (il > 0) {
      char* op = buf;
      size_t ol = sizeof buf;
      size_t r = iconv(cd, &ip, &il, &op, &ol);
      // Appended before r is looked at, since iconv may have written output before it stopped with
      // an error.
      out.append(buf, sizeof buf - ol);
      if (r == static_cast<size_t>(-1) && errno == EINVAL) break;  // incomplete: next piece
      if (r == static_cast<size_t>(-1) && errno != E2BIG) break;
    }
    if (il > 0) {
      // Carry an incomplete character into the next piece by re-reading it.
      at -= il;
    }
  }
  iconv_close(cd);
  return out;
}

void CheckKanji() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  if (QvKanji(EucText()) != IconvKanji(EucText())) {
    fprintf(stderr, "the converters disagree\n");
    abort();
  }
}

void BM_KanjiEucToShiftJis(benchmark::State& state) {
  CheckKanji();
  for (auto _ : state) benchmark::DoNotOptimize(QvKanji(EucText()));
  // Both converter benchmarks count the EUC-JP input bytes, so their rates compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EucText().size()));
}
void BM_IconvEucToShiftJis(benchmark::State& state) {
  CheckKanji();
  for (auto _ : state) benchmark::DoNotOptimize(IconvKanji(EucText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EucText().size()));
}
BENCHMARK(BM_KanjiEucToShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvEucToShiftJis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
