// The text edit control against plain baselines, in one program and run. Each baseline is
// checked first to give the same answer as the control (the same rows for the reflow); each
// typing row checks after typing that its control holds the text with the typed characters.
#include "editor.h"
#include "qvtextedit.h"
#include "words_text.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

HWND g_frame = nullptr;
HINSTANCE g_lib = nullptr;
HFONT g_font = nullptr;

void setup() {
  if (g_frame) return;
  g_lib = LoadLibrary("QVTEXTEDIT.DLL");
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "BenchFrame";
  RegisterClass(&wc);
  g_frame = CreateWindow("BenchFrame", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                         nullptr, nullptr);
  g_font = CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier New");
}

std::string make_text(size_t bytes) { return tetest::words_text(bytes); }

HWND make_editor(DWORD style) {
  HWND e = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 760, 540, g_frame, nullptr,
                        nullptr, nullptr);
  SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
  QVE_SETMAXLINELEN(e, 72, FALSE);
  return e;
}

void pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// ---- the baseline: a gap buffer with a line-start table, broken greedily ----
struct GapBuffer {
  std::string buf;
  size_t gap_start = 0, gap_end = 0;
  void insert(const std::string& s) {
    if (gap_end - gap_start < s.size()) {
      size_t grow = std::max(s.size(), buf.size()) + 64;
      buf.insert(gap_end, grow, '\0');
      gap_end += grow;
    }
    for (char c : s) buf[gap_start++] = c;
  }
  std::string text() const { return buf.substr(0, gap_start) + buf.substr(gap_end); }
};

// Row starts of the greedy break, with the rules of the control: a row ends before the
// character that passes the width, at the last blank when there is one; 298 characters at most;
// paragraphs end at LF (CR LF in the source).
std::vector<size_t> break_rows(const std::string& t, const int16_t* widths, int overhang, int width) {
  std::vector<size_t> rows;
  size_t i = 0, n = t.size();
  while (i < n) {
    size_t para_end = t.find('\n', i);
    if (para_end == std::string::npos) para_end = n;
    size_t end = para_end > i && t[para_end - 1] == '\r' ? para_end - 1 : para_end;
    size_t start = i;
    do {
      rows.push_back(start);
      int x = 0;
      size_t brk = 0, k = start, stop = end;
      for (; k < end; ++k) {
        int adv = widths[static_cast<unsigned char>(t[k])] - overhang;
        if (x + adv > width || k - start >= 298) {
          stop = brk > start ? brk : std::max(k, start + 1);
          break;
        }
        x += adv;
        if (t[k] == ' ') brk = k + 1;
      }
      if (k == end) stop = end;
      if (stop == end && end - start >= 298) {  // a full last row: the paragraph end on a row of its own
        rows.push_back(end);
      }
      start = stop;
    } while (start < end);
    i = para_end + 1;
  }
  return rows;
}

size_t control_rows(HWND e) {
  auto* r = qvtextedit::testing::record(e);
  return static_cast<size_t>(r->line_count);
}

void check_same_rows(const std::string& text) {
  HWND e = make_editor(QVE_WORD_WRAP);
  auto* r = qvtextedit::testing::record(e);
  r->refresh_enabled = 0;
  QVE_INSERTTEXT(e, text.c_str(), FALSE);
  qvtextedit::testing::reflow(e, 0, 1 << 30);
  GapBuffer g;
  g.insert(text);
  std::vector<size_t> rows = break_rows(g.text(), r->char_width, r->overhang, r->max_line_length * r->avg_char_width);
  size_t ours = control_rows(e);
  // The control keeps an empty last line behind the final break.
  if (ours != rows.size() + 1) {
    fprintf(stderr, "rows differ: control %zu, baseline %zu\n", ours, rows.size() + 1);
    abort();
  }
  DestroyWindow(e);
}

void BM_InsertAndReflow1MB_Control(benchmark::State& state) {
  setup();
  static std::string text = make_text(1 << 20);
  static bool checked = false;
  if (!checked) {
    check_same_rows(text);
    checked = true;
  }
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HWND e = make_editor(QVE_WORD_WRAP);
    auto* r = qvtextedit::testing::record(e);
    r->refresh_enabled = 0;
    state.ResumeTiming();
    QVE_INSERTTEXT(e, text.c_str(), FALSE);
    qvtextedit::testing::reflow(e, 0, 1 << 30);
    rows = static_cast<size_t>(r->line_count);
    state.PauseTiming();
    DestroyWindow(e);
    pump();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InsertAndReflow1MB_Control)->Unit(benchmark::kMillisecond);

void BM_InsertAndReflow1MB_GapBuffer(benchmark::State& state) {
  setup();
  static std::string text = make_text(1 << 20);
  HWND e = make_editor(QVE_WORD_WRAP);
  auto* r = qvtextedit::testing::record(e);
  std::vector<int16_t> widths(r->char_width, r->char_width + 256);
  int overhang = r->overhang, width = 72 * r->avg_char_width;
  DestroyWindow(e);
  size_t rows = 0;
  for (auto _ : state) {
    GapBuffer g;
    g.insert(text);
    std::vector<size_t> starts = break_rows(g.text(), widths.data(), overhang, width);
    rows = starts.size();
    benchmark::DoNotOptimize(starts.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InsertAndReflow1MB_GapBuffer)->Unit(benchmark::kMillisecond);

char typed_char(int i) { return i % 13 == 12 ? ' ' : static_cast<char>('a' + i % 26); }

// What every typing row must end with: the text it started from with the characters typed
// standing together at one place.
bool typed_once(const std::string& before, const std::string& after, int iterations) {
  std::string typed;
  for (int k = 0; k < iterations; ++k)
    for (int i = 0; i < 10000; ++i) typed += typed_char(i);
  size_t at = after.find(typed);
  return at != std::string::npos && after.size() == before.size() + typed.size() &&
         after.compare(0, at, before, 0, at) == 0 && after.compare(at + typed.size(), std::string::npos, before, at) == 0;
}

std::string control_text(HWND e) {
  std::string out(static_cast<size_t>(QVE_GETBUFFERLENGTH(e, 0)), '\0');
  out.resize(static_cast<size_t>(std::max(0, QVE_GETTEXT(e, out.data(), static_cast<int32_t>(out.size()), 0))));
  return out;
}

std::string edit_text(HWND e) {
  std::string out(static_cast<size_t>(GetWindowTextLength(e)) + 1, '\0');
  out.resize(static_cast<size_t>(GetWindowText(e, out.data(), static_cast<int>(out.size()))));
  return out;
}

// 10,000 characters typed one by one into the middle, each reflowed and painted.
void type_into(benchmark::State& state, HWND e, const char* label) {
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      SendMessage(e, WM_CHAR, typed_char(i), 0);
      UpdateWindow(e);  // a control that paints on WM_PAINT paints here
    }
  }
  state.counters["us/key"] = benchmark::Counter(static_cast<double>(state.iterations() * 10000),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(label);
}

void BM_Typing_Control(benchmark::State& state) {
  setup();
  std::string text = make_text(static_cast<size_t>(state.range(0)));
  HWND e = make_editor(QVE_WORD_WRAP);
  QVE_INSERTTEXT(e, text.c_str(), FALSE);
  auto* r = qvtextedit::testing::record(e);
  QVE_SETCARETPOS(e, r->line_count / 2, 0, TRUE);
  SetFocus(e);
  pump();
  const std::string before = control_text(e);
  type_into(state, e, state.range(0) > 100000 ? "1 MB" : state.range(0) > 20000 ? "52 KB" : "10 KB");
  if (!typed_once(before, control_text(e), static_cast<int>(state.iterations())))
    state.SkipWithError("the control's text is not the text with the typed characters");
  DestroyWindow(e);
  pump();
}
// 52 KB as well: typing there once went nowhere (the caret stood on a line not yet rewrapped).
BENCHMARK(BM_Typing_Control)->Arg(10 * 1024)->Arg(52 * 1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The layer's EDIT control holds at most 64 KB, as the 16-bit one did, and refuses keys beyond
// that (given 1 MB it typed nothing): it gets the 10 KB text the control is also timed on.
constexpr size_t kEditTextBytes = 10 * 1024;

void BM_Typing_EditControl(benchmark::State& state) {
  setup();
  std::string text = make_text(kEditTextBytes);
  HWND e = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 760, 540, g_frame,
                        nullptr, nullptr, nullptr);
  SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
  SendMessage(e, EM_LIMITTEXT, 0, 0);
  SetWindowText(e, text.c_str());
  // Into the middle, as the control's rows are typed into.
  const WPARAM middle = text.size() / 2;
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(middle, middle));
  SetFocus(e);
  pump();
  const std::string before = edit_text(e);
  type_into(state, e, "EDIT 10 KB");
  if (!typed_once(before, edit_text(e), static_cast<int>(state.iterations())))
    state.SkipWithError("the EDIT control's text is not the text with the typed characters");
  DestroyWindow(e);
  pump();
}
BENCHMARK(BM_Typing_EditControl)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Windows left for the desktop to destroy at exit would be torn down after its queues.
  if (g_frame) DestroyWindow(g_frame);
  if (g_font) DeleteObject(g_font);
  pump();
  return 0;
}
