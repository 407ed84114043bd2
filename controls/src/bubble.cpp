// BUBBLE: the tool tip's phases (waiting, shown, warm, idle), its two one-shot timers, the
// two-line layout with "..." and the painting of the lines.
#include <qvcontrols/bartist.h>
#include <qvcontrols/bubble.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "arial_font.h"
#include "library_data.h"

namespace {

// Shows a tip window after a delay, lays its text out in lines and can hide it again by itself.
// TRACK creates the window on first use, stores the text, has CALCSIZE place it, then either
// starts the show timer or shows the tip at once. The bits in flags_ carry the phase between
// TRACK, HIDE, OFF and the WM_TIMER handler. CALCSIZE marks line breaks with '^' in the stored
// text and on_paint splits at the same character, so the two must change together.
constexpr UINT kShowTimer = 100;
constexpr UINT kHideTimer = 101;

int width_of(HDC dc, const char* text, int length) { return QV_TEXTWIDTH(dc, text, length); }

}  // namespace

BUBBLE* CREATEBUBBLE(UINT flags) { return new (std::nothrow) BUBBLE(flags); }

// The count starts at 1 for the creator, whose RELEASE balances it. GETDEFFONT reads line_height_
// and margins_, so both must be set before the body runs.
BUBBLE::BUBBLE(UINT flags)
    : refs_(1),
      background_(RGB(255, 255, 230)),
      text_colour_(RGB(0, 0, 0)),
      font_(nullptr),
      average_width_(0),
      line_height_(22),
      margins_{5, 2, 5, 2},
      max_lines_(2),
      show_delay_(1000),
      hide_delay_(5000),
      align_(0),
      breaks_(10),
      flags_(static_cast<WORD>(flags | BUBBLE_OWNFONT)) {
  REGISTER();
  font_ = GETDEFFONT();
  measure_average();
}

BUBBLE::~BUBBLE() {
  if ((flags_ & BUBBLE_OWNFONT) && font_) DeleteObject(font_);
  font_ = nullptr;
  breaks_.REMOVEALL();
  // Destroying the window here, while the object is still a BUBBLE, lets the last messages reach
  // BUBBLE::WNDPROC; in the base destructor that function would be pure virtual.
  DESTROY();
}

BOOL BUBBLE::REGISTER() { return qvcontrols_register_class(VClass::Bubble) ? 1 : 0; }

HFONT BUBBLE::GETDEFFONT() {
  // With the constructor's values at 96 pixels per inch: (22 - 2 - 2) * 96 / 72 = 24.
  return qvcontrols_arial_font((line_height_ - margins_.top - margins_.bottom) * qvcontrols_screen_ppi() / 72);
}

void BUBBLE::measure_average() {
  ::HDC screen = GetDC(nullptr);
  if (!screen) return;
  HGDIOBJ old = SelectObject(screen, font_ ? font_ : GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(screen, &tm);
  average_width_ = static_cast<WORD>(tm.tmAveCharWidth);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
}

ULONG BUBBLE::ADDREF() { return ++refs_; }

ULONG BUBBLE::RELEASE() {
  if (--refs_ == 0) {
    delete this;
    return 0;
  }
  return refs_;
}

BOOL BUBBLE::CREATE() {
  if (ISWINDOW()) return 1;
  return WINDOW::CREATE(qvcontrols_class_name(VClass::Bubble), "", WS_POPUP | WS_BORDER, 0, 0, 0,
                        0, nullptr, nullptr, qvcontrols_instance());
}

// The caller keeps ownership of the new font: clearing BUBBLE_OWNFONT stops the destructor from
// deleting it. Text already laid out is not measured again here.
void BUBBLE::SETFONT(HFONT font) {
  if ((flags_ & BUBBLE_OWNFONT) && font_ && font_ != font) DeleteObject(font_);
  font_ = font;
  flags_ &= ~BUBBLE_OWNFONT;
  measure_average();
}

// A running timer is left alone, so repeated calls do not extend its delay. The flag is set only
// when SetTimer succeeds, which TRACK relies on.
void BUBBLE::start_timer(UINT id) {
  WORD flag = id == kShowTimer ? BUBBLE_SHOWTIMER : BUBBLE_HIDETIMER;
  if (flags_ & flag) return;
  if (SetTimer(hwnd_, id, id == kShowTimer ? show_delay_ : hide_delay_, nullptr)) flags_ |= flag;
}

void BUBBLE::stop_timer(UINT id) {
  WORD flag = id == kShowTimer ? BUBBLE_SHOWTIMER : BUBBLE_HIDETIMER;
  if (!(flags_ & flag)) return;
  KillTimer(hwnd_, id);
  flags_ &= ~flag;
}

void BUBBLE::TRACK(int x, int y, STRPP& text) {
  if (!CREATE()) return;
  ShowWindow(hwnd_, SW_HIDE);
  text_.SETSTR(text);
  int length = text_.LENGTH();
  while (length > 0 && text_()[length - 1] == ' ') --length;
  if (length < text_.LENGTH()) text_.SETSTR(STRPP(text_, 0, length));
  // A negative x asks for centring on -x, using the window's present width: -300 with a width of
  // 100 gives 250.
  if (x < 0) {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    x = -x - (r.right - r.left) / 2;
  }
  CALCSIZE(x, y);
  if (!(flags_ & BUBBLE_SHOWN)) {
    start_timer(kShowTimer);
    // No timer could be had, so the tip appears without the delay.
    if (!(flags_ & BUBBLE_SHOWTIMER)) {
      ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
      flags_ |= BUBBLE_SHOWN;
    }
    return;
  }
  stop_timer(kShowTimer);
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  if (flags_ & BUBBLE_AUTOHIDE) {
    // start_timer ignores a running timer, so it must be stopped first for the full delay to begin
    // again.
    stop_timer(kHideTimer);
    start_timer(kHideTimer);
  }
}

// BUBBLE_SHOWN stays set, so the next TRACK shows its tip at once; OFF clears it and brings the
// delay back.
void BUBBLE::HIDE() {
  if (ISWINDOW()) ShowWindow(hwnd_, SW_HIDE);
  stop_timer(kShowTimer);
  stop_timer(kHideTimer);
}

void BUBBLE::OFF() {
  HIDE();
  flags_ &= ~BUBBLE_SHOWN;
}

void BUBBLE::CALCSIZE(int x, int y) {
  const int l = margins_.left, t = margins_.top, r = margins_.right, b = margins_.bottom;
  (void)t;
  (void)b;
  // Room from x to the right screen edge, less the side margins: 800 - 700 - 10 = 90. The minimum
  // is the sum of the margins.
  int available = GetSystemMetrics(SM_CXSCREEN) - x - (l + r);
  if (available < l + r) available = l + r;
  ::HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_ ? font_ : GetStockObject(SYSTEM_FONT));
  std::string text = text_();
  int whole = width_of(dc, text.c_str(), static_cast<int>(text.size()));
  breaks_.REMOVEALL();
  int lines = 1;
  std::vector<int> starts;
  if (whole > available) {
    int start = 0;
    const int length = static_cast<int>(text.size());
    for (int j = 1; j <= length; ++j) {
      if (width_of(dc, text.c_str() + start, j - start) < available) continue;
      // No line is left, so the last three of the j characters tried give way to the dots: at j =
      // 40 the text keeps 37 characters plus "...".
      if (lines + 1 > max_lines_) {
        if (j - start > 3) text = text.substr(0, static_cast<size_t>(j - 3)) + "...";
        break;
      }
      ++lines;
      start = j - 1;
      starts.push_back(start);
      // The list holds character offsets cast to pointers, not addresses, counted before any '^'
      // is inserted.
      breaks_.ADDTAIL(reinterpret_cast<void*>(static_cast<intptr_t>(start)));
    }
  }
  int inserted = 0;
  for (int at : starts) {
    // Each '^' already inserted moves later breaks by one: offsets 12 and 25 go in at 12 and 26.
    size_t pos = static_cast<size_t>(at + inserted);
    if (pos <= text.size()) {
      text.insert(pos, 1, '^');
      ++inserted;
    }
  }
  text_.SETSTR(text.c_str());
  int width = lines == 1 ? whole : available;
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  SetWindowPos(hwnd_, nullptr, x, y, l + width + r + 2, lines * line_height_, SWP_NOACTIVATE);
}

void BUBBLE::on_paint() {
  PAINTSTRUCT ps;
  ::HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  COLORREF old_bk = SetBkColor(dc, background_);
  ExtTextOut(dc, 0, 0, ETO_OPAQUE, &client, "", 0, nullptr);
  HGDIOBJ old_font = SelectObject(dc, font_ ? font_ : GetStockObject(SYSTEM_FONT));
  COLORREF old_text = SetTextColor(dc, text_colour_);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  UINT old_align = SetTextAlign(dc, align_);
  std::string text = text_();
  size_t begin = 0;
  // For "ab^cd" the first pass draws "ab" and the second, starting at 3, draws "cd" one
  // line_height_ lower. Finding no further '^' marks the last line.
  for (int line = 0;; ++line) {
    size_t end = text.find('^', begin);
    std::string piece = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    RECT r = client;
    OffsetRect(&r, 0, line * line_height_);
    r.left += margins_.left;
    r.top += margins_.top;
    r.right -= margins_.right;
    r.bottom -= margins_.bottom;
    ExtTextOut(dc, r.left, r.top, ETO_CLIPPED, &r, piece.c_str(), static_cast<UINT>(piece.size()),
               nullptr);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  SetTextAlign(dc, old_align);
  SetBkMode(dc, old_mode);
  SetTextColor(dc, old_text);
  SelectObject(dc, old_font);
  SetBkColor(dc, old_bk);
  EndPaint(hwnd_, &ps);
}

LRESULT BUBBLE::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      // Windows timers repeat, so each is stopped on its first tick. Checking the flag drops a
      // WM_TIMER still queued after stop_timer.
      if (wparam == kShowTimer && (flags_ & BUBBLE_SHOWTIMER)) {
        stop_timer(kShowTimer);
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        flags_ |= BUBBLE_SHOWN;
        if (flags_ & BUBBLE_AUTOHIDE) start_timer(kHideTimer);
        return 0;
      }
      if (wparam == kHideTimer && (flags_ & BUBBLE_HIDETIMER)) {
        stop_timer(kHideTimer);
        ShowWindow(hwnd_, SW_HIDE);
        flags_ &= ~BUBBLE_SHOWN;
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // on_paint fills the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
      on_paint();
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd_, message, wparam, lparam);
}
