// libFuzzer target: arbitrary bytes inserted anywhere into a QVEditor, with and without word
// wrap and at random wrap widths, then a reflow of the whole text. Every inserted byte must be
// in the store in order (line breaks of the input as paragraph ends), no line longer than 298
// characters without word wrap, and no crash.
#include "editor.h"
#include "qvtextedit.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND g_frame = nullptr;

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE lib = LoadLibrary("QVTEXTEDIT.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) {
    fprintf(stderr, "QVTEXTEDIT.DLL did not load\n");
    abort();
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "FuzzFrame";
  RegisterClass(&wc);
}

// The text as the scanner reads it: a NUL ends it; CR LF (and one more LF), LF CR, a lone CR or
// LF are one break each, kept as '\n'.
std::string model_of(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size() && in[i]; ++i) {
    char c = in[i];
    if (c == '\n') {
      if (i + 1 < in.size() && in[i + 1] == '\r') ++i;
      out += '\n';
    } else if (c == '\r') {
      if (i + 1 < in.size() && in[i + 1] == '\n') {
        ++i;
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      }
      out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

std::string flatten(qvtextedit::EditorRecord* r, bool ignore_last_end) {
  std::string s;
  for (int32_t i = 0; i < r->line_count; ++i) {
    if (r->line_length[i]) s.append(r->line_text[i], r->line_length[i]);
    if (r->line_end[i] && !(ignore_last_end && i == r->line_count - 1)) s += '\n';
  }
  return s;
}

// Where the caret stands in the flattened text.
size_t caret_offset(qvtextedit::EditorRecord* r) {
  size_t off = 0;
  for (int32_t i = 0; i < r->current_line; ++i) off += r->line_length[i] + (r->line_end[i] ? 1 : 0);
  return off + static_cast<size_t>(std::min<int>(r->caret_column, r->line_length[r->current_line]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 2) return 0;
  bool wrap = data[0] & 1;
  // A frame per input, so no window is left for the desktop to destroy at exit.
  g_frame = CreateWindow("FuzzFrame", "f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                         nullptr, nullptr);
  int width = 10 + data[1];
  HWND e = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | WS_VISIBLE | (wrap ? QVE_WORD_WRAP : 0), 0, 0, 380, 280,
                        g_frame, nullptr, nullptr, nullptr);
  if (!e) abort();
  QVE_SETMAXLINELEN(e, width, FALSE);
  auto* r = qvtextedit::testing::record(e);
  std::string model;
  size_t pos = 2;
  while (pos + 3 <= size) {
    int32_t line = data[pos] % std::max(r->line_count, 1);
    int16_t col = data[pos + 1];
    size_t len = data[pos + 2];
    pos += 3;
    std::string piece(reinterpret_cast<const char*>(data + pos), std::min(len, size - pos));
    pos += piece.size();
    SETTERCURSORPOS(e, line, col, FALSE);
    // In word wrap the caret never stands behind a row's paragraph end; without it, not beyond
    // the line: both are inside the characters.
    if (r->caret_column > r->line_length[r->current_line]) abort();
    size_t at = caret_offset(r);
    INSERTTERTEXT(e, piece.c_str(), data[0] & 2);
    model.insert(at, model_of(piece));
    std::string got = flatten(r, wrap);  // in word wrap the reflow ends the last paragraph
    if (got != model) {
      fprintf(stderr, "store differs from the inserted text\n");
      abort();
    }
    for (int32_t i = 0; i < r->line_count; ++i) {
      if (!wrap && r->line_length[i] > qvtextedit::kMaxColumns) {
        fprintf(stderr, "line %d holds %d characters\n", i, r->line_length[i]);
        abort();
      }
    }
  }
  if (wrap) {
    qvtextedit::testing::reflow(e, 0, 1 << 30);
    std::string got = flatten(r, true);
    std::string want = model;
    if (got != want) {
      fprintf(stderr, "reflow changed the text\n");
      abort();
    }
    for (int32_t i = 0; i < r->line_count; ++i)
      if (r->line_length[i] + (r->line_end[i] ? 1 : 0) > qvtextedit::kMaxColumns + 1) abort();
  }
  DestroyWindow(e);
  DestroyWindow(g_frame);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  return 0;
}
