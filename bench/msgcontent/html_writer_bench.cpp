// The message as an HTML document beside the bare text-to-HTML converter fed the same bytes
// in the same run: a 5 MB plain-text message (converted paragraph by paragraph) and a 2 MB
// HTML message (passed through). Goal: the writer adds at most 20 %.
#include "msgcontent/html_writer.h"

#include <htmlview/texttohtml.h>

#include <platform/paths.h>
#include <platform/test_support.h>
#include <qvhelpers.h>

#include <benchmark/benchmark.h>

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

void Writer(benchmark::State& state, bool html) {
  MessageRecord* msg = html ? message("text/html", html_body(2u << 20)) : message("text/plain", plain_body(5u << 20));
  IEDITVIEWFLAGS* flags = CEDITVIEWFLAGS::Create();
  flags->SETEDITVIEWFLAG(0, 0x2);  // compose: no attachments
  for (auto _ : state) {
    CString path;
    if (!RenderMessageAsHtml(flags, msg, path, nullptr, nullptr, -1, FALSE)) state.SkipWithError("render failed");
    std::filesystem::remove(platform::dos_to_host(path));
  }
  flags->Release();
  mail_free_message(msg);
}

// The bare converter: the same body in one block, converting or passing through, into a file.
void Bare(benchmark::State& state, bool html) {
  std::string body = html ? html_body(2u << 20) : plain_body(5u << 20);
  for (auto _ : state) {
    CQVTEXTTOHTML* c = converter();
    std::string host = root().host("c/temp/bare.htm");
    CFile file("C:\\TEMP\\BARE.HTM", CFile::modeCreate | CFile::modeWrite);
    CDATA sink(&file);
    c->INIT(8191);
    c->ATTACH(&sink);
    if (html) c->SETFORMATING(0, 4);
    c->ONBEGINDATA();
    CQVBUFFER b(body.data(), static_cast<uint32_t>(body.size()), FALSE);
    c->ONPROCESSDATA(b);
    c->SETFORMATING(0, 4);
    c->ONENDDATA();
    c->DETACH();
    file.Close();
    destroy(c);
  }
}

BENCHMARK_CAPTURE(Writer, Plain5MB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Plain5MB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Writer, Html2MB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, Html2MB, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
