// DefWindowProc: what a window does with the messages its own procedure leaves alone.
// Modules with their own defaults (painting, cursors, scroll bars) hook in first.
#include <platform/windows_internal.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {
// Answers the messages a window procedure passes on, first by offering each to a list of hooks,
// then by a switch over the standard ones. The hook list is shared state: registration adds to its
// end or its front, and DefWindowProc walks it in order until one hook claims the message. Hit
// testing and the client size calculation both draw on wm::frame_insets, so a change to the frame
// has to suit both. WM_MOVE and WM_SIZE are derived here from WM_WINDOWPOSCHANGED, and several
// cases send further messages that may re-enter a window's own procedure.
std::vector<DefProcHook>& hooks() {
  // Built on first use and not deleted, so modules can register during static start-up in whatever
  // order they run.
  static std::vector<DefProcHook>* h = new std::vector<DefProcHook>;
  return *h;
}

bool contains(const RECT& r, POINT p) {
  // Right and bottom edges lie outside: a rectangle from 0 to 10 holds x = 9 but not x = 10.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

LRESULT hit_test(HWND hwnd, POINT pt) {
  RECT wr, cr;
  // The tests run from the outside inwards in screen coordinates, and each one relies on the
  // earlier ones having returned.
  if (!window_screen_rects(hwnd, &wr, &cr)) return HTNOWHERE;
  if (!contains(wr, pt)) return HTNOWHERE;
  if (contains(cr, pt)) return HTCLIENT;
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  DWORD ex = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
  if (style & WS_MINIMIZE) return HTCAPTION;
  // Caption and scroll bar styles are masked out because those parts are told apart further down.
  RECT frame = wm::frame_insets(style & ~(WS_CAPTION | WS_VSCROLL | WS_HSCROLL), ex, (style & WS_CHILD) != 0);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain mask test
  // would also accept a window with just one.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    int border = (style & WS_THICKFRAME) ? wm::metric(SM_CXFRAME) : wm::metric(SM_CXBORDER);
    frame = RECT{border, border, border, border};
  }
  RECT inner{wr.left + frame.left, wr.top + frame.top, wr.right - frame.right, wr.bottom - frame.bottom};
  if (!contains(inner, pt)) {
    if (!(style & WS_THICKFRAME)) return HTBORDER;
    bool left = pt.x < inner.left, right = pt.x >= inner.right;
    bool top = pt.y < inner.top, bottom = pt.y >= inner.bottom;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    // The point is outside the inner rectangle but neither above nor below it, so only the two
    // sides remain.
    return left ? HTLEFT : HTRIGHT;
  }
  if ((style & WS_CAPTION) == WS_CAPTION && pt.y < cr.top &&
      pt.y < inner.top + wm::metric(SM_CYCAPTION) - wm::metric(SM_CYBORDER)) {
    int button = wm::metric(SM_CYCAPTION) - wm::metric(SM_CYBORDER);
    if ((style & WS_SYSMENU) && pt.x < inner.left + button) return HTSYSMENU;
    int right = inner.right;
    if (style & WS_MAXIMIZEBOX) {
      if (pt.x >= right - button) return HTMAXBUTTON;
      // Buttons are squares counted from the right. With inner.right 200 and button 19, maximize
      // starts at 181 and minimize at 162; without a maximize box, minimize starts at 181.
      right -= button;
    }
    if ((style & WS_MINIMIZEBOX) && pt.x >= right - button) return HTMINBUTTON;
    return HTCAPTION;
  }
  if ((style & WS_VSCROLL) && pt.x >= cr.right && pt.y >= cr.top && pt.y < cr.bottom) return HTVSCROLL;
  if ((style & WS_HSCROLL) && pt.y >= cr.bottom && pt.x >= cr.left && pt.x < cr.right) return HTHSCROLL;
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL) && pt.x >= cr.right && pt.y >= cr.bottom) return HTGROWBOX;
  return HTNOWHERE;
}

// WM_MOVE and WM_SIZE after a change of position or size, as Windows sends them.
void position_changed(HWND hwnd, const WINDOWPOS* wp) {
  if (!wp) return;
  RECT cr;
  if (!window_screen_rects(hwnd, nullptr, &cr)) return;
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  if (!(wp->flags & SWP_NOMOVE)) {
    POINT origin{cr.left, cr.top};
    HWND parent = (style & WS_CHILD) ? GetParent(hwnd) : nullptr;
    // A child reports its client origin relative to the parent's client area; other windows report
    // screen coordinates.
    if (parent) ScreenToClient(parent, &origin);
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    // The WM_MOVE handler may have resized or destroyed the window, so the rectangle is read again
    // before WM_SIZE.
    if (!window_screen_rects(hwnd, nullptr, &cr)) return;
  }
  if (!(wp->flags & SWP_NOSIZE)) {
    WPARAM type = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessage(hwnd, WM_SIZE, type, MAKELPARAM(cr.right - cr.left, cr.bottom - cr.top));
  }
}

}  // namespace

void add_def_window_proc_hook(DefProcHook hook) {
  // Empty hooks are dropped here, so the dispatch loop can call its entries untested.
  if (hook) hooks().push_back(std::move(hook));
}

namespace wm {
// A hook that must answer before the others whatever the start-up order (the menu bar owns
// part of the frame, so it paints the frame itself).
void add_def_window_proc_hook_first(DefProcHook hook) {
  // Of two hooks added this way, the later one runs first.
  if (hook) hooks().insert(hooks().begin(), std::move(hook));
}
}  // namespace wm

}  // namespace platform

QV_CAPI LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  using namespace platform;
  if (!IsWindow(hwnd)) return 0;
  for (const DefProcHook& hook : hooks()) {
    LRESULT result = 0;
    if (hook(hwnd, msg, wparam, lparam, &result)) return result;
  }
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) wm::set_window_text(hwnd, cs->lpszName);
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      // With wparam set, lparam points to NCCALCSIZE_PARAMS, whose first rectangle is the one to
      // change; otherwise it is a bare RECT.
      RECT* r = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0] : reinterpret_cast<RECT*>(lparam);
      if (!r) return 0;
      DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
      DWORD ex = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
      if (style & WS_MINIMIZE) {
        r->right = r->left;
        r->bottom = r->top;
        return 0;
      }
      RECT in = wm::frame_insets(style, ex, (style & WS_CHILD) != 0);
      r->left += in.left;
      r->top += in.top;
      // Keeps a window smaller than its frame from getting an inverted client area: width 6 with
      // insets of 4 gives left 4 and right max(4, 2) = 4.
      r->right = std::max(r->left, r->right - in.right);
      r->bottom = std::max(r->top, r->bottom - in.bottom);
      return 0;
    }
    case WM_NCHITTEST:
      return hit_test(hwnd, MAKEPOINT(lparam));
    case WM_SETTEXT:
      wm::set_window_text(hwnd, reinterpret_cast<LPCSTR>(lparam));
      return TRUE;
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(lparam);
      if (!buf || wparam == 0) return 0;
      std::string text;
      wm::window_text(hwnd, &text);
      // wparam counts the terminator: 5 with the text "Window" copies "Wind" and returns 4. The
      // zero test above keeps the subtraction from wrapping.
      size_t n = std::min(text.size(), static_cast<size_t>(wparam - 1));
      memcpy(buf, text.data(), n);
      buf[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::string text;
      wm::window_text(hwnd, &text);
      return static_cast<LRESULT>(text.size());
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_WINDOWPOSCHANGED:
      position_changed(hwnd, reinterpret_cast<const WINDOWPOS*>(lparam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(lparam)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      if (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) {
        if (HWND parent = GetParent(hwnd)) {
          LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wparam, lparam);
          // A nonzero answer from the parent wins over the default.
          if (r) return r;
        }
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      if (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) {
        if (HWND parent = GetParent(hwnd)) {
          if (SendMessage(parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
        }
      }
      return FALSE;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system, so they are masked off
      // before comparing.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 is set while Alt is down. The close goes to the top-level window as a system
      // command, so its procedure can still refuse it.
      if (wparam == VK_F4 && (lparam & (1L << 29))) {
        HWND top = wm::top_level_of(hwnd);
        if (top) SendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
    case WM_NCACTIVATE:
      return TRUE;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // Minus one tells the list box to carry out its own action for the key.
      return -1;
    default:
      return 0;
  }
}
