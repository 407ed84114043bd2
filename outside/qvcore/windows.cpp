// The small windows QVCORE lends the suite's dialogs: the QVStatusBar class and its panes
// (140), the log window (64, 60), the progress painter (5024), the file-open dialog (41) and
// the About box (3990).
#include <platform/paint_helpers.h>
#include "qvcore_internal.h"

#include <platform/paths.h>
#include <win/commdlg.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace qvcore {

namespace {

// ---- metrics ----
struct BaseUnits {
  int width;   // average character width of the system font
  int height;  // its height
};

// Measures the system font on the screen DC. If there is no DC, or the metrics are not positive, 8
// by 16 is used, so callers can multiply by the result without checking it.
BaseUnits base_units() {
  BaseUnits units{8, 16};
  HDC dc = GetDC(nullptr);
  if (!dc) return units;
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  if (GetTextMetrics(dc, &tm) && tm.tmAveCharWidth > 0 && tm.tmHeight > 0) {
    units.width = tm.tmAveCharWidth;
    units.height = tm.tmHeight;
  }
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return units;
}

using platform::paint::fill;
using platform::paint::line;

// A sunken frame: shadow on the top and left, highlight on the bottom and right.
void sunken_frame(HDC dc, const RECT& r) {
  // The right and bottom of a RECT lie one pixel outside it, so the lines on those sides are drawn
  // at right - 1 and bottom - 1.
  line(dc, r.left, r.bottom - 1, r.left, r.top, GetSysColor(COLOR_BTNSHADOW));
  line(dc, r.left, r.top, r.right - 1, r.top, GetSysColor(COLOR_BTNSHADOW));
  line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  line(dc, r.right - 1, r.bottom - 1, r.left, r.bottom - 1, GetSysColor(COLOR_BTNHIGHLIGHT));
}

std::string window_text(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  // One byte more than the text for the NUL that GetWindowText writes. The string is then cut to
  // the length really copied, which may differ from the length asked for before.
  std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  int got = GetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

HWND child_with_id(HWND parent, int id) {
  // Looks at direct children alone and takes the first match, so a pane is found through its bar
  // and not through the dialog.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetDlgCtrlID(c) == id) return c;
  return nullptr;
}

// Window state lives in tables keyed by the window (tasks run one at a time, but the lock keeps
// the tables sound if a test drives two tasks). The tables are the library's own statics, so
// they go when the library is unloaded; the layer destroys a task's windows when the task ends,
// before any static is destroyed.
std::mutex g_windows_mu;

// ---- status bar ----
constexpr int kMaxPanes = 16;

// What the library keeps for one bar: the panes from left to right, their common width, and a mark
// that the bar is being placed.
struct StatusBar {
  std::vector<HWND> panes;
  int pane_width = 0;  // pixels
  // Set while place_bar moves windows. MoveWindow sends the bar WM_SIZE and WM_MOVE, which call
  // place_bar again, and this mark ends that inner call at once.
  bool placing = false;
};
// Read and written under g_windows_mu, like g_logs. The lock is given up before windows are
// created, moved or destroyed, because their procedures take it themselves and a std::mutex cannot
// be locked twice by one thread.
std::map<HWND, StatusBar> g_bars;

// The 8 spare pixels go around the panes, which place_bar starts 3 from the top and makes h - 5
// high. With a 16-pixel font the bar is 24 high and a pane covers 3 to 22.
int bar_height() { return base_units().height + 8; }

// Places the bar along the bottom of its parent's client area, full width, and lays out the
// panes from the left.
void place_bar(HWND bar) {
  std::vector<HWND> panes;
  int pane_width = 0;
  {
    std::lock_guard<std::mutex> lock(g_windows_mu);
    auto it = g_bars.find(bar);
    // Returns for a window without an entry and for a call that comes from the moves made below.
    if (it == g_bars.end() || it->second.placing) return;
    it->second.placing = true;
    panes = it->second.panes;
    pane_width = it->second.pane_width;
  }
  HWND parent = GetParent(bar);
  int h = bar_height();
  if (parent) {
    RECT client;
    GetClientRect(parent, &client);
    // Whatever place the caller asked for, the bar goes to the bottom edge. A parent 300 high and
    // a bar of 24 put its top at 276.
    MoveWindow(bar, 0, client.bottom - h, client.right, h, TRUE);
  }
  int x = 2;
  for (HWND pane : panes) {
    MoveWindow(pane, x, 3, pane_width, h - 5, TRUE);
    // A gap of 4 pixels between panes: with a width of 160 the first starts at 2 and the second at
    // 166.
    x += pane_width + 4;
  }
  std::lock_guard<std::mutex> lock(g_windows_mu);
  // Looked up again, not kept from above, because the lock was released in between and the entry
  // may have gone with its window.
  auto it = g_bars.find(bar);
  if (it != g_bars.end()) it->second.placing = false;
}

// Replaces the panes of a bar: takes the old ones out of the table, destroys them, creates the new
// ones, stores them and places the bar. The layout is read during the call and not kept, so the
// caller may have it on the stack.
void set_layout(HWND bar, const QVSTATUSLAYOUT* layout) {
  std::vector<HWND> old;
  {
    std::lock_guard<std::mutex> lock(g_windows_mu);
    old = g_bars[bar].panes;
    g_bars[bar].panes.clear();
  }
  // Done on the copied list with the lock released, since destroying a window sends messages. The
  // table no longer names these panes by then.
  for (HWND pane : old) DestroyWindow(pane);
  int count = layout->wPaneCount;
  if (count > kMaxPanes) count = kMaxPanes;
  // A width of 0 means 20 characters. With an average of 8 pixels that makes each pane 160 wide.
  int units = layout->wPaneWidth ? layout->wPaneWidth : 20;
  int width = units * base_units().width;
  HINSTANCE instance = layout->hInstance ? layout->hInstance : detail::module_instance();
  std::vector<HWND> panes;
  for (int i = 0; i < count; ++i) {
    // The id is cut back to 16 bits, so counting up from 65535 goes on with 0. CreateWindow takes
    // a child's id in its menu argument.
    auto id = static_cast<uintptr_t>(static_cast<WORD>(layout->wFirstPaneId + i));
    HWND pane = CreateWindow(QVSTATUSPANE_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, width, 1, bar,
                             reinterpret_cast<HMENU>(id), instance, nullptr);
    // A pane that could not be created is left out, and the panes after it move up into its place.
    if (pane) panes.push_back(pane);
  }
  {
    std::lock_guard<std::mutex> lock(g_windows_mu);
    g_bars[bar].panes = panes;
    g_bars[bar].pane_width = width;
  }
  place_bar(bar);
}

LRESULT status_bar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      std::lock_guard<std::mutex> lock(g_windows_mu);
      g_bars[hwnd] = StatusBar{};
      return 0;
    }
    case QVSB_SETLAYOUT:
      // Without a layout the bar stays as it is, and the 0 tells the sender so.
      if (!lparam) return 0;
      set_layout(hwnd, reinterpret_cast<const QVSTATUSLAYOUT*>(lparam));
      return 1;
    case QVSB_GETHEIGHT: {
      int h = bar_height();
      // Callers may take the height from the result, from the WORD they point to, or both. A null
      // pointer skips the store.
      if (lparam) *reinterpret_cast<WORD*>(lparam) = static_cast<WORD>(h);
      return h;
    }
    case WM_SIZE:
    case WM_MOVE:
      // Any move or resize puts the bar back along the bottom. This is how a dialog refreshes it
      // after growing: it moves the bar anywhere, and place_bar reads the new client area.
      place_bar(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      fill(dc, r, GetSysColor(COLOR_BTNFACE));
      line(dc, r.left, r.top, r.right, r.top, GetSysColor(COLOR_BTNHIGHLIGHT));
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased, because WM_PAINT fills the whole client area itself. A
      // separate erase would make the bar flicker.
      return 1;
    case WM_NCDESTROY: {
      // WM_NCDESTROY is the last message a window gets, so no later message needs the entry. A
      // handle used again for another bar starts with a new one.
      std::lock_guard<std::mutex> lock(g_windows_mu);
      g_bars.erase(hwnd);
      break;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT status_pane_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SETTEXT: {
      // The default procedure stores the text first. The repaint then reads it back through
      // window_text, so the pane keeps no copy of its own.
      LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      fill(dc, r, GetSysColor(COLOR_BTNFACE));
      sunken_frame(dc, r);
      std::string text = window_text(hwnd);
      RECT inner = r;
      InflateRect(&inner, -3, -1);
      HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      // DT_NOPREFIX draws an ampersand as it stands instead of underlining the next letter.
      DrawText(dc, text.c_str(), static_cast<int>(text.size()), &inner,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (old) SelectObject(dc, old);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

// ---- log window ----
struct LogWindow {
  // Oldest line at the front. QVLOGAPPEND adds at the back and drops from the front, which a deque
  // does without moving the rest.
  std::deque<std::string> lines;
  WORD flags = 0;
  HICON icon = nullptr;
};
// An entry here is what makes a window a log: QVLOGAPPEND refuses a handle that is not found.
// Entries come with WM_CREATE and go with WM_NCDESTROY.
std::map<HWND, LogWindow> g_logs;

LRESULT log_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
      // Points at a local variable of QVCREATELOGWINDOW that lives until CreateWindow returns, so
      // the needed values are copied now and the pointer is not stored.
      const auto* settings = cs ? static_cast<const QVLOGSETTINGS*>(cs->lpCreateParams) : nullptr;
      LogWindow log;
      if (settings) {
        log.flags = settings->wFlags;
        if (settings->hInstance && settings->wIconId)
          log.icon = LoadIcon(settings->hInstance, MAKEINTRESOURCE(settings->wIconId));
      }
      std::lock_guard<std::mutex> lock(g_windows_mu);
      g_logs[hwnd] = std::move(log);
      return 0;
    }
    case WM_CLOSE: {
      bool hide = false;
      {
        // The flag is read in a block of its own so that the lock is free again below.
        // DestroyWindow brings WM_NCDESTROY, which takes the same mutex and would otherwise wait
        // for ever.
        std::lock_guard<std::mutex> lock(g_windows_mu);
        auto it = g_logs.find(hwnd);
        hide = it != g_logs.end() && (it->second.flags & QVLOG_HIDEONCLOSE);
      }
      if (hide) {
        ShowWindow(hwnd, SW_HIDE);
        return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_QUERYDRAGICON: {
      std::lock_guard<std::mutex> lock(g_windows_mu);
      auto it = g_logs.find(hwnd);
      if (it != g_logs.end() && it->second.icon) return reinterpret_cast<LRESULT>(it->second.icon);
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      fill(dc, r, GetSysColor(COLOR_WINDOW));
      std::vector<std::string> shown;
      {
        std::lock_guard<std::mutex> lock(g_windows_mu);
        auto it = g_logs.find(hwnd);
        // Copies the lines so that the drawing below runs without the lock.
        if (it != g_logs.end()) shown.assign(it->second.lines.begin(), it->second.lines.end());
      }
      HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
      TEXTMETRIC tm{};
      // The fallback of 14 also keeps the division below from dividing by zero.
      int lh = GetTextMetrics(dc, &tm) && tm.tmHeight > 0 ? tm.tmHeight : 14;
      int fit = r.bottom / lh;
      // Shows the newest lines that fit. With room for 20 and 50 stored, drawing starts at index
      // 30. If they all fit, it starts at 0.
      size_t first = shown.size() > static_cast<size_t>(fit) ? shown.size() - static_cast<size_t>(fit) : 0;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      int y = 0;
      for (size_t i = first; i < shown.size(); ++i, y += lh)
        TextOut(dc, 2, y, shown[i].c_str(), static_cast<int>(shown[i].size()));
      if (old) SelectObject(dc, old);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(g_windows_mu);
      g_logs.erase(hwnd);
      break;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

// ---- file-open dialog ----
std::mutex g_hook_mu;
// An empty function means that no hook is set and the common dialog is run. Guarded by g_hook_mu,
// apart from the window tables.
testing::FileDialogHook g_file_dialog_hook;

std::string load_string(HINSTANCE instance, WORD id) {
  // No instance or an id of 0 means that the caller gave no text. Callers see the same empty
  // string as for a missing resource.
  if (!instance || !id) return {};
  char text[1024];
  int n = LoadString(instance, id, text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// The host path behind a DOS name or a host path ("" when it cannot be mapped).
std::string host_of(const std::string& name) {
  // A host path is passed through unchanged, since the DOS mapping is meant for names with drives
  // and backslashes.
  if (platform::is_host_path(name.c_str())) return name;
  return platform::dos_to_host(name.c_str());
}

}  // namespace

std::vector<std::string> log_lines(HWND log) {
  std::lock_guard<std::mutex> lock(g_windows_mu);
  auto it = g_logs.find(log);
  // A destroyed log and a window that was never a log both read as having no lines. A live log
  // gives a copy, not a view.
  if (it == g_logs.end()) return {};
  return {it->second.lines.begin(), it->second.lines.end()};
}

namespace testing {
void set_file_dialog_hook(FileDialogHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mu);
  g_file_dialog_hook = std::move(hook);
}
}  // namespace testing

namespace detail {

bool register_window_classes(HINSTANCE instance) {
  WNDCLASS wc{};
  // CS_GLOBALCLASS lets other modules create these windows under their own instance, as the panes
  // do when a layout brings one. The two redraw styles repaint the whole window on a resize, which
  // frames drawn at the edges need.
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // One WNDCLASS serves the three classes; the procedure and the name are replaced before each
  // registration.
  wc.lpfnWndProc = status_bar_proc;
  wc.lpszClassName = QVSTATUSBAR_CLASS;
  if (!RegisterClass(&wc)) return false;
  wc.lpfnWndProc = status_pane_proc;
  wc.lpszClassName = QVSTATUSPANE_CLASS;
  if (!RegisterClass(&wc)) return false;
  wc.lpfnWndProc = log_window_proc;
  wc.lpszClassName = QVLOGWINDOW_CLASS;
  if (!RegisterClass(&wc)) return false;
  return register_number_box(instance);
}

void unregister_window_classes(HINSTANCE instance) {
  // Takes the classes down in the reverse order of their registration.
  unregister_number_box(instance);
  UnregisterClass(QVLOGWINDOW_CLASS, instance);
  UnregisterClass(QVSTATUSPANE_CLASS, instance);
  UnregisterClass(QVSTATUSBAR_CLASS, instance);
}

}  // namespace detail

}  // namespace qvcore

QV_CAPI HWND QVSTATUSBARPANE(HWND dialog, WORD bar_id, WORD pane_id) {
  if (!IsWindow(dialog)) return nullptr;
  // The search goes in two steps, bar first and then pane, so a pane id has to be unique within
  // its bar and not within the dialog.
  HWND bar = qvcore::child_with_id(dialog, bar_id);
  return bar ? qvcore::child_with_id(bar, pane_id) : nullptr;
}

QV_CAPI HWND QVCREATELOGWINDOW(HWND parent, const QVLOGSETTINGS* settings) {
  // A null parent is allowed and gives a log that stands alone. A handle that is no window is
  // refused.
  if (parent && !IsWindow(parent)) return nullptr;
  QVLOGSETTINGS s{};
  // Works on a copy, so null settings become all zeros: no icon, no flags and the title "Log".
  if (settings) s = *settings;
  std::string title = qvcore::load_string(s.hInstance, s.wTitleId);
  if (title.empty()) title = "Log";
  // Passes s to WM_CREATE, which copies from it before this call returns. The style lacks
  // WS_VISIBLE, so the caller has to show the window.
  return CreateWindow(QVLOGWINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      480, 320, parent, nullptr, qvcore::detail::module_instance(), &s);
}

QV_CAPI WORD QVLOGAPPEND(HWND log, LPCSTR text, WORD, WORD) {
  if (!text) return 0;
  {
    // Held while the text is split and stored, and released before the repaint is asked for. The
    // last two arguments have no effect.
    std::lock_guard<std::mutex> lock(qvcore::g_windows_mu);
    auto it = qvcore::g_logs.find(log);
    if (it == qvcore::g_logs.end()) return 0;
    qvcore::LogWindow& w = it->second;
    std::string all = text;
    size_t start = 0;
    while (true) {
      size_t end = all.find('\n', start);
      // Takes the text up to the next line feed, or the rest if there is none. A CR before the
      // line feed is cut off below.
      std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!one.empty() && one.back() == '\r') one.pop_back();
      // Skips the empty piece after a closing line feed: "first\r\nsecond\n" stores two lines. A
      // blank line in the middle is kept, and an empty text stores one empty line, because start
      // is still 0.
      if (!(end == std::string::npos && one.empty() && start > 0)) w.lines.push_back(one);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    while (w.lines.size() > QVLOG_MAXLINES) w.lines.pop_front();
  }
  InvalidateRect(log, nullptr, TRUE);
  return 1;
}

QV_CAPI void QVDRAWPROGRESS(HWND control, HDC dc, WORD percent, LPCSTR text, WORD) {
  if (!dc || !IsWindow(control)) return;
  // percent is unsigned, so the upper end is the only one to clamp.
  if (percent > 100) percent = 100;
  RECT r;
  GetClientRect(control, &r);
  // An empty client area has nothing to draw.
  if (r.right <= r.left || r.bottom <= r.top) return;
  // Multiplies before dividing, so the fraction is not lost early: 150 pixels at 33 percent give
  // 4950 / 100 = 49.
  int split = r.left + (r.right - r.left) * percent / 100;
  RECT done = r, rest = r;
  done.right = split;
  // split ends one part and starts the other. As a RECT does not include its right edge, the two
  // neither overlap nor leave a gap.
  rest.left = split;
  qvcore::fill(dc, done, GetSysColor(COLOR_HIGHLIGHT));
  qvcore::fill(dc, rest, GetSysColor(COLOR_WINDOW));
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
  // Drawn after the fills, which would otherwise cover it.
  FrameRect(dc, &r, frame);
  DeleteObject(frame);
  // Large enough for the longest label: 255 characters of text, a space, "100%" and the NUL make
  // 261. Longer text is cut by the %.255s.
  char label[300];
  if (text && *text)
    std::snprintf(label, sizeof label, "%.255s %u%%", text, static_cast<unsigned>(percent));
  else
    std::snprintf(label, sizeof label, "%u%%", static_cast<unsigned>(percent));
  SetBkMode(dc, TRANSPARENT);
  // The label reads on both halves: the filled part's text colour, then the rest's.
  int saved = SaveDC(dc);
  // Clips to the filled part, while DrawText below gets the full rectangle both times. The two
  // passes thus put the letters in the same place, and a letter on the split changes colour in the
  // middle.
  IntersectClipRect(dc, done.left, done.top, done.right, done.bottom);
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  DrawText(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // Also takes the clip region back. Without that, the second clip would be cut out of the first
  // and, as the parts do not overlap, nothing of it would be left.
  RestoreDC(dc, saved);
  saved = SaveDC(dc);
  IntersectClipRect(dc, rest.left, rest.top, rest.right, rest.bottom);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  DrawText(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RestoreDC(dc, saved);
}

namespace qvcore {

// The common open dialog with the caller's strings. The filter resource separates its texts
// with the character that ends it ('|' as the resources write it) and becomes the pairs of
// NUL-ended texts the dialog reads. Cancel, or a desktop on which nobody answers, gives nothing.
std::optional<std::string> run_open_dialog(const testing::FileDialogRequest& request) {
  std::string filter = request.filter;
  if (!filter.empty()) {
    // The last character is taken as the separator, so "Text (*.txt)|*.txt|" splits at '|'. If the
    // text ends in a letter, a digit, '*' or ')', it has no closing separator and '|' is assumed.
    char sep = filter.back();
    if (std::isalnum(static_cast<unsigned char>(sep)) || sep == '*' || sep == ')') sep = '|';
    for (char& c : filter)
      if (c == sep) c = '\0';
    // Closes the last text when the resource did not end with a separator.
    if (filter.back() != '\0') filter += '\0';
  }
  // The dialog reads texts until it meets an empty one, so the list needs this second NUL after
  // the one that ends the last text.
  filter += '\0';
  std::string ext = request.default_ext;
  while (!ext.empty() && (ext[0] == '.' || ext[0] == '*')) ext.erase(0, 1);
  char file[260] = "";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = request.owner;
  // The OPENFILENAME holds bare pointers into filter, ext and request, so these must stay alive
  // and unchanged until the dialog returns.
  ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = request.initial_dir.empty() ? nullptr : request.initial_dir.c_str();
  ofn.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
  // The dialog wants the extension without its dot, so ".dll" was cut to "dll". A pattern such as
  // "*.*" is stripped to nothing and gives no default.
  ofn.lpstrDefExt = ext.empty() || ext.find_first_of("*?") != std::string::npos ? nullptr : ext.c_str();
  // OFN_NOCHANGEDIR keeps the process's current directory where it was, however far the user
  // browses.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileName(&ofn) || !file[0]) return std::nullopt;
  return std::string(file);
}

}  // namespace qvcore

QV_CAPI WORD QVFILEOPENDIALOG(HWND owner, LPSTR buffer, WORD size, LPCSTR initial_dir,
                              HINSTANCE resource_instance, WORD title_id, WORD ext_id, WORD filter_id) {
  if (!buffer || size == 0) return 0;
  qvcore::testing::FileDialogRequest request;
  request.owner = owner;
  // Copied before the buffer is cleared below, so a caller may pass the same memory for both.
  request.initial_dir = initial_dir ? initial_dir : "";
  request.title = qvcore::load_string(resource_instance, title_id);
  request.default_ext = qvcore::load_string(resource_instance, ext_id);
  request.filter = qvcore::load_string(resource_instance, filter_id);
  // From here on a plain return of 0 leaves an empty text, so the cancel and error paths need not
  // clear the buffer themselves.
  buffer[0] = '\0';
  qvcore::testing::FileDialogHook hook;
  {
    std::lock_guard<std::mutex> lock(qvcore::g_hook_mu);
    // Takes a copy so that the hook runs without the lock and may itself set another hook.
    hook = qvcore::g_file_dialog_hook;
  }
  std::optional<std::string> answer = hook ? hook(request) : qvcore::run_open_dialog(request);
  if (!answer || answer->empty()) return 0;
  std::string path = *answer;
  if (!platform::is_host_path(path.c_str())) {
    // A bare or relative answer is taken in the initial directory, as the dialog shows it.
    bool relative = path.find(':') == std::string::npos && path[0] != '\\' && path[0] != '/';
    // "mysupp" becomes C:\QVSUITE\mysupp when that is the initial directory. A name with a drive
    // or a leading slash is not joined.
    if (relative && !request.initial_dir.empty()) {
      std::string dir = request.initial_dir;
      if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
      path = dir + path;
    }
    path = platform::dos_full_name(path.c_str());
    if (path.empty()) return 0;
  }
  // A name typed without an extension gets the default one.
  size_t base = path.find_last_of("\\/");
  // The extension is looked for in the last part alone, so a dot in a folder name does not count
  // as one.
  std::string name = base == std::string::npos ? path : path.substr(base + 1);
  if (name.find('.') == std::string::npos && !request.default_ext.empty()) {
    std::string ext = request.default_ext;
    // The resource may give the extension with or without its dot. One that holds a wildcard is
    // not appended, as it could not be part of a file name.
    if (ext[0] != '.') ext = "." + ext;
    if (ext.find_first_of("*?") == std::string::npos) path += ext;
  }
  std::string host = qvcore::host_of(path);
  std::error_code ec;
  // The dialog's own check does not cover a hook's answer or the extension added above, so the
  // file is looked up here. The error_code form reports trouble as false instead of throwing, and
  // a directory is refused as well.
  if (host.empty() || !std::filesystem::is_regular_file(host, ec)) return 0;
  // A path that does not fit the caller's buffer counts as a failure, not as a shortened name.
  return qvcore::detail::put_text(buffer, size, path) ? 1 : 0;
}

QV_CAPI void QVABOUTBOX(HWND owner, int reserved, ...) {
  std::string text = "Module versions:";
  va_list args;
  va_start(args, reserved);
  // The names end at a null pointer, which the caller must pass as the last argument. At most 32
  // are read.
  for (int i = 0; i < 32; ++i) {
    const char* name = va_arg(args, const char*);
    if (!name) break;
    text += "\n";
    text += name;
    // GetModuleHandle finds a module that is already loaded and does not load it, so asking does
    // not change the answer.
    HMODULE module = GetModuleHandle(name);
    char file[512];
    if (module && GetModuleFileName(module, file, sizeof file) > 0) {
      text += "\tloaded from ";
      text += file;
    } else {
      text += "\tnot loaded";
    }
  }
  va_end(args);
  MessageBox(owner, text.c_str(), "About", MB_OK | MB_ICONINFORMATION);
}
