// The message as an HTML document beside the bare text-to-HTML converter fed the same bytes
// in the same run: a 5 MB plain-text message (converted paragraph by paragraph) and a 2 MB
// HTML message (passed through). Both write through the same 64 KB buffering into a new file,
// which is removed again, and the bare converter's output is checked first to be the
// document's body. The pairs run both sides in turn in every iteration (alternating.h), each
// reporting the median of its runs. Goal: the writer adds at most 20 %.
#include "msgcontent/html_writer.h"

#include <htmlview/texttohtml.h>

#include <platform/paths.h>
#include <platform/test_support.h>
#include <qvhelpers.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

platform::testing::TempDriveRoot& root() {
  static auto* r = [] {
    auto* t = new platform::testing::TempDriveRoot();
    std::filesystem::create_directories(t->host("c/temp"));
    return t;
  }();
  return *r;
}

std::string plain_body(size_t size) {
  std::string t;
  int n = 0;
  while (t.size() < size) {
    t += "Line " + std::to_string(n++) + " of the report, see http://example.org/x & <more> text here\r\n";
    if (n % 7 == 0) t += "\r\n";
  }
  return t;
}

std::string html_body(size_t size) {
  std::string t;
  while (t.size() < size) t += "<p>Paragraph with <b>bold</b> &amp; <a href=\"http://e.org/\">link</a></p>\r\n";
  return t;
}

MessageRecord* message(const std::string& type, const std::string& body) {
  std::string text = "From: a@b.c\r\nSubject: bench\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
  std::ofstream(root().host("c/temp/bench.eml"), std::ios::binary) << text;
  return MsgLoadFromFile("C:\\TEMP\\BENCH.EML");
}

struct NullSink : CQVDATATARGET {
  size_t bytes = 0;
  int ONPROCESSDATA(CQVBUFFER& b) override {
    bytes += b.GetLength();
    return 1;
  }
};

CQVTEXTTOHTML* converter() {
  HINSTANCE lib = msgcontent::html_view_module();
  auto create = reinterpret_cast<CQVTEXTTOHTML* (*)()>(reinterpret_cast<void*>(GetProcAddress(lib, "TextToHTMLCreate")));
  return create ? create() : nullptr;
}
void destroy(CQVTEXTTOHTML* c) {
  auto fn = reinterpret_cast<WORD (*)(CQVTEXTTOHTML*)>(
      reinterpret_cast<void*>(GetProcAddress(msgcontent::html_view_module(), "TextToHTMLDestroy")));
  if (fn) fn(c);
}

std::string file_text(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message rendered once; its document's text when `keep`.
std::string render(IEDITVIEWFLAGS* flags, MessageRecord* msg, bool keep) {
  CString path;
  if (!RenderMessageAsHtml(flags, msg, path, nullptr, nullptr, -1, FALSE)) return "";
  std::string host = platform::dos_to_host(path);
  std::string text = keep ? file_text(host) : std::string("1");
  std::filesystem::remove(host);
  return text;
}

// The bare converter: the same body in one block, converting or passing through, into a new
// file, which is removed again unless kept (as the document is, by the writer's caller).
void convert_bare(const std::string& body, bool html, bool keep = false) {
  CQVTEXTTOHTML* c = converter();
  CFile file("C:\\TEMP\\BARE.HTM", CFile::modeCreate | CFile::modeWrite);
  {
    // The writer's own sink, so both sides write the same pieces.
    msgcontent::BufferedFileSink sink(&file);
    c->INIT(8191);
    c->ATTACH(&sink);
    if (html) c->SETFORMATING(0, 4);
    c->ONBEGINDATA();
    CQVBUFFER b(body.data(), static_cast<uint32_t>(body.size()), FALSE);
    c->ONPROCESSDATA(b);
    c->SETFORMATING(0, 4);
    c->ONENDDATA();
    c->DETACH();
    sink.Flush();
  }
  file.Close();
  destroy(c);
  if (!keep) std::filesystem::remove(platform::dos_to_host("C:\\TEMP\\BARE.HTM"));
}

std::string body_of(bool html) { return html ? html_body(2u << 20) : plain_body(5u << 20); }

MessageRecord* message_of(bool html) {
  return html ? message("text/html", body_of(true)) : message("text/plain", body_of(false));
}

// What a reader sees of a document: its text without markup and without blanks and line
// ends (the writer sets plain paragraphs in PRE blocks, the bare converter in P with breaks).
std::string visible(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (char ch : html) {
    if (ch == '<') in_tag = true;
    if (!in_tag && ch != ' ' && ch != '\r' && ch != '\n') out += ch;
    if (ch == '>') in_tag = false;
  }
  return out;
}

// Both sides' answer: the passed-through HTML stands whole in the writer's document; converted
// plain text reads the same in both.
bool same_answer(IEDITVIEWFLAGS* flags, MessageRecord* msg, bool html) {
  convert_bare(body_of(html), html, true);
  const std::string bare_host = platform::dos_to_host("C:\\TEMP\\BARE.HTM");
  std::string bare = file_text(bare_host);
  std::filesystem::remove(bare_host);
  std::string document = render(flags, msg, true);
  if (bare.empty()) return false;
  return html ? document.find(bare) != std::string::npos : visible(document) == visible(bare);
}

void Writer(benchmark::State& state, bool html) {
  MessageRecord* msg = message_of(html);
  IEDITVIEWFLAGS* flags = CEDITVIEWFLAGS::Create();
  flags->SETEDITVIEWFLAG(0, 0x2);  // compose: no attachments
  if (!same_answer(flags, msg, html)) state.SkipWithError("the document does not hold the bare converter's output");
  for (auto _ : state)
    if (render(flags, msg, false).empty()) state.SkipWithError("render failed");
  flags->Release();
  mail_free_message(msg);
}

void Bare(benchmark::State& state, bool html) {
  std::string body = body_of(html);
  for (auto _ : state) convert_bare(body, html);
}

// Both in turn: counters writer_us and bare_us.
void Paired(benchmark::State& state, bool html) {
  MessageRecord* msg = message_of(html);
  IEDITVIEWFLAGS* flags = CEDITVIEWFLAGS::Create();
  flags->SETEDITVIEWFLAG(0, 0x2);  // compose: no attachments
  const std::string body = body_of(html);
  if (!same_answer(flags, msg, html)) state.SkipWithError("the document does not hold the bare converter's output");
  bool failed = false;
  bench_pairs::Alternate(
      state, "writer_us", "bare_us", [&] { failed |= render(flags, msg, false).empty(); },
      [&] { convert_bare(body, html); });
  if (failed) state.SkipWithError("render failed");
  flags->Release();
  mail_free_message(msg);
}

// One turn of the 5 MB pair takes about a second, so the library's usual half second of runs
// would give each side a single figure; eleven turns give each side the median of eleven.
BENCHMARK_CAPTURE(Paired, Plain5MB, false)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK_CAPTURE(Paired, Html2MB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Writer, Plain5MB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Plain5MB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Writer, Html2MB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Html2MB, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
