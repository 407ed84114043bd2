// Printing a 2 MB (and a 1 MB) text body to the layer's PDF print device: the message windows' printing
// (framed header, then the body word-wrapped page by page through the view base's print
// protocol) beside a plain DrawText loop over the same lines, in the same font and margins, on
// the same device. Both are checked to give the same number of pages before they are timed;
// the cost per page is reported so that a flat cost per page shows.
#include <benchmark/benchmark.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <qvheaders.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "alternating.h"
#include "msgwindows/view_base.h"

namespace {

// A body of about megabytes MB of short lines.
const std::string& body_text(int megabytes) {
  static std::map<int, std::string> texts;
  std::string& text = texts[megabytes];
  if (text.empty()) {
    size_t size = static_cast<size_t>(megabytes) << 20;
    text.reserve(size + 128);
    for (int i = 0; text.size() < size; ++i)
      text += "Line " + std::to_string(i) + " of the long message body, printed page by page.\r\n";
  }
  return text;
}

LOGFONT print_font() {
  LOGFONT lf{};
  lf.lfHeight = -13;
  lstrcpyn(lf.lfFaceName, "Courier New", LF_FACESIZE);
  return lf;
}

// The host of the printed message: its display font.
struct FontHost : IEDITVIEWBASIC {
  LOGFONT font = print_font();
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(ONGETPROPERTY)(EDITVIEW_PROP id, DWORD_PTR* value) override {
    if (id != 2) return E_FAIL;
    *value = reinterpret_cast<DWORD_PTR>(&font);
    return S_OK;
  }
  STDMETHOD(ONGETRFC822MSG)(DWORD_PTR*, int*) override { return E_FAIL; }
  STDMETHOD(ONNEWMESSAGE)(HWND) override { return S_OK; }
  STDMETHOD(ONCLOSEMSG)() override { return S_OK; }
};

// A 75 dots-per-inch letter printer, so that the pages' pictures stay small.
HDC printer_dc() {
  DEVMODE dm{};
  dm.dmSize = sizeof dm;
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmFields = DM_PRINTQUALITY;
  dm.dmPrintQuality = 75;
  return CreateDC("PSCRIPT", "PDF Printer", "FILE:", &dm);
}

// The pages of the last document; its PDF is removed.
int finish_document() {
  auto docs = platform::testing::printed_documents();
  if (docs.empty()) return 0;
  std::error_code ec;
  if (!docs.back().pdf_path.empty()) std::filesystem::remove(docs.back().pdf_path, ec);
  platform::testing::clear_printed_documents();
  return docs.back().page_count;
}

struct Message {
  MessageRecord* record;
  explicit Message(const std::string& body) {
    record = QVNewMessage("ann@here.example", "bob@there.example", nullptr, "A long body", body.c_str(), nullptr);
  }
  ~Message() { mail_free_message(record); }
};

// The message windows' printing: the view base's print protocol, page by page.
int print_with_view(const Message& msg, FontHost& host) {
  CViewBase view;
  view.m_pMessage = msg.record;
  view.m_pBasic = &host;
  CDC dc;
  dc.Attach(printer_dc());
  dc.m_bPrinting = TRUE;
  CPrintInfo info;
  DOCINFO doc = {sizeof(DOCINFO), "bench view", nullptr};
  view.OnBeginPrinting(&dc, &info);
  dc.StartDoc(&doc);
  for (info.m_nCurPage = 1;; ++info.m_nCurPage) {
    view.OnPrepareDC(&dc, &info);
    if (!info.m_bContinuePrinting) break;
    info.m_rectDraw.SetRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    dc.StartPage();
    view.OnPrint(&dc, &info);
    dc.EndPage();
  }
  dc.EndDoc();
  view.OnEndPrinting(&dc, &info);
  view.m_pMessage = nullptr;
  ::DeleteDC(dc.Detach());
  return finish_document();
}

// The baseline: the same header lines and body lines drawn with DrawText in the same font
// within the same one-centimetre margins.
int print_with_drawtext(const std::string& text) {
  HDC dc = printer_dc();
  LOGFONT lf = print_font();
  HDC screen = GetDC(nullptr);
  lf.lfHeight = static_cast<int>(static_cast<long long>(lf.lfHeight) * GetDeviceCaps(dc, LOGPIXELSY) /
                                 GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  HFONT font = CreateFontIndirect(&lf);
  DOCINFO doc = {sizeof(DOCINFO), "bench drawtext", nullptr};
  StartDoc(dc, &doc);
  int cm_x = (1000 * GetDeviceCaps(dc, LOGPIXELSX) + 1270) / 2540, cm_y = (1000 * GetDeviceCaps(dc, LOGPIXELSY) + 1270) / 2540;
  RECT page{cm_x, cm_y, GetDeviceCaps(dc, HORZRES) - cm_x, GetDeviceCaps(dc, VERTRES) - cm_y};
  const UINT format = DT_WORDBREAK | DT_EXPANDTABS | DT_EXTERNALLEADING | DT_NOPREFIX;
  size_t pos = 0;
  bool first = true;
  while (first || pos < text.size()) {
    StartPage(dc);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    int h = tm.tmHeight + tm.tmExternalLeading;
    RECT r = page;
    if (first) {
      RECT frame{r.left, r.top, r.right - 1, r.top + 5 * h};
      FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      const char* lines[] = {"SUBJECT:\tA long body", "DATE:\t\t", "FROM:\t\tbob@there.example"};
      for (int i = 0; i < 3; ++i) {
        RECT line{r.left + 2 * tm.tmAveCharWidth + 3 * h, r.top + (i + 1) * h, r.right, r.top + (i + 2) * h};
        DrawText(dc, lines[i], -1, &line, DT_SINGLELINE | DT_EXPANDTABS | DT_EXTERNALLEADING | DT_NOPREFIX);
      }
      r.top += 6 * h;
      first = false;
    }
    while (pos < text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      size_t next = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2
                                                                                                                 : end + 1;
      int length = static_cast<int>(end - pos);
      int height = h;
      if (length > 0) {
        RECT measure{r.left, 0, r.right, 0};
        height = DrawText(dc, text.data() + pos, length, &measure, format | DT_CALCRECT);
      }
      if (r.top + height > r.bottom) break;
      if (length > 0) {
        RECT line{r.left, r.top, r.right, r.top + height};
        DrawText(dc, text.data() + pos, length, &line, format);
      }
      r.top += height;
      pos = std::min(next, text.size());
    }
    SelectObject(dc, old);
    EndPage(dc);
  }
  EndDoc(dc);
  DeleteObject(font);
  DeleteDC(dc);
  return finish_document();
}

// The message of one size, checked once to print as many pages both ways.
struct Setup {
  Message msg;
  FontHost host;
  int pages = 0;
  explicit Setup(int megabytes) : msg(body_text(megabytes)) {
    int view_pages = print_with_view(msg, host);
    int baseline_pages = print_with_drawtext(body_text(megabytes));
    if (view_pages == 0 || view_pages != baseline_pages) {
      std::fprintf(stderr, "the view printed %d pages, the DrawText loop %d\n", view_pages, baseline_pages);
      std::abort();
    }
    pages = view_pages;
  }
};

Setup& setup(int megabytes) {
  static platform::testing::TempDriveRoot* root = new platform::testing::TempDriveRoot;
  static std::map<int, std::unique_ptr<Setup>> setups;
  (void)root;
  auto& s = setups[megabytes];
  if (!s) s = std::make_unique<Setup>(megabytes);
  return *s;
}

void report(benchmark::State& state, const Setup& s, size_t bytes) {
  state.counters["pages"] = s.pages;
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(s.pages) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_PrintMessageView(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(print_with_view(s.msg, s.host));
  report(state, s, body_text(static_cast<int>(state.range(0))).size());
}

void BM_PrintDrawTextLoop(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  const std::string& text = body_text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(print_with_drawtext(text));
  report(state, s, text.size());
}

// Both in turn, which goes first alternating: timed apart, the two sides' three prints each
// met their own moments of the machine (one read 1.68 times the other, on code that read 0.97
// in the run before). Each turn prints the pages the setup checked both ways.
void BM_PrintInTurnWithDrawTextLoop(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  const std::string& text = body_text(static_cast<int>(state.range(0)));
  bench_pairs::AlternateChecked<std::milli>(
      state, "qv", "drawtext", "ms", 1, [&] { return print_with_view(s.msg, s.host) == s.pages; },
      [&] { return print_with_drawtext(text) == s.pages; }, "the view printed other pages",
      "the DrawText loop printed other pages");
  report(state, s, 2 * text.size());
}

}  // namespace

// 2 MB is the size measured; 1 MB beside it shows the cost per page staying flat.
BENCHMARK(BM_PrintMessageView)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrintDrawTextLoop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrintInTurnWithDrawTextLoop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
