// WINDOW: one object tied to one window in both directions, the wrappers the controls use,
// the control notification, the shared window and dialog procedures and MAIN::MESSAGELOOP.
#include <qvcontrols/window.h>

#include <memory>
#include <new>

// Binds an object to a window by storing its pointer in the window's extra bytes, so that a shared
// procedure can find the object and hand it each message. CREATEEX passes the object as the
// creation parameter, the procedure binds it on an early message, and DESTROY unbinds it before
// the window goes. The dialog procedures do the same from WM_INITDIALOG, with this global
// supplying the object where the message can't carry it. The wrappers check for a live window
// first and otherwise return zero or do little. Notifications go out as a synchronous VWM_NOTIFY.
WINDOW* g_tabdlg_creating = nullptr;

namespace {

// The library-wide class name buffer and class record GETPOINTER/SETPOINTER read into.
char g_class_name[51];
// Overwritten by each lookup, as is the name buffer, so no result may be kept in them across
// calls.
WNDCLASS g_class_record;

// Offset of the object pointer in the window's extra bytes, or -1 when the class has none.
int pointer_offset(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return -1;
  // The buffer holds 50 characters and a terminator. A longer class name is cut short, and the
  // class lookup below then works with the cut name.
  if (GetClassName(hwnd, g_class_name, sizeof g_class_name) <= 0) return -1;
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(hwnd, GWL_HINSTANCE));
  if (!GetClassInfo(instance, g_class_name, &g_class_record)) return -1;
  if (g_class_record.cbWndExtra < static_cast<int>(sizeof(void*))) return -1;
  // The pointer takes the last bytes, so a class may use the ones before it. With 40 extra bytes
  // and 8-byte pointers the offset is 32.
  return g_class_record.cbWndExtra - static_cast<int>(sizeof(void*));
}

}  // namespace

WINDOW::WINDOW() : hwnd_(nullptr) {}

// A second call after a derived destructor has already destroyed the window does nothing, since
// the handle is null by then.
WINDOW::~WINDOW() { DESTROY(); }

BOOL WINDOW::CREATE(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                    int height, ::HWND parent, HMENU menu, HINSTANCE instance) {
  return CREATEEX(0, class_name, title, style, x, y, width, height, parent, menu, instance);
}

BOOL WINDOW::CREATEEX(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                      int width, int height, ::HWND parent, HMENU menu, HINSTANCE instance) {
  // An object has one window at a time, so an earlier one is destroyed before the new one is made.
  DESTROY();
  ::HWND made = CreateWindowEx(ex_style, class_name, title, style, x, y, width, height, parent,
                               menu, instance, this);
  // Needed for windows whose procedure does not set the handle itself, such as those using
  // VDLGPROC.
  hwnd_ = made;
  return ISWINDOW();
}

BOOL WINDOW::ISWINDOW() const { return hwnd_ && IsWindow(hwnd_); }

BOOL WINDOW::ISWINDOW(::HWND hwnd) { return hwnd && IsWindow(hwnd); }

// Without a window the rectangle is emptied, so callers compute with zeros and not with leftover
// values.
void WINDOW::GETCLIENTSIZE(RECT& rect) {
  if (ISWINDOW()) {
    GetClientRect(hwnd_, &rect);
  } else {
    SetRectEmpty(&rect);
  }
}

BOOL WINDOW::SETWINDOWPOS(::HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  if (!ISWINDOW()) return 0;
  return SetWindowPos(hwnd_, insert_after, x, y, cx, cy, flags);
}

BOOL WINDOW::MOVE(int x, int y, int width, int height, BOOL repaint) {
  if (!ISWINDOW()) return 0;
  return MoveWindow(hwnd_, x, y, width, height, repaint);
}

BOOL WINDOW::MOVE(const RECT& rect, BOOL repaint) {
  // The rectangle holds x, y, width and height, not corners.
  return MOVE(rect.left, rect.top, rect.right, rect.bottom, repaint);
}

BOOL WINDOW::DESTROY() {
  BOOL result = 0;
  if (ISWINDOW()) {
    // Focus moves to the parent while the window still exists, so it isn't lost with the window.
    if (GetFocus() == hwnd_) SetFocus(GetParent(hwnd_));
    // Unbound first: the object never sees its own window's destroy messages.
    SETPOINTER(hwnd_, nullptr);
    result = DestroyWindow(hwnd_);
  }
  // Cleared even if the call failed, so the object lets go of the handle in either case.
  hwnd_ = nullptr;
  return result;
}

int WINDOW::SETSCROLLPOS(int bar, int position, BOOL redraw) {
  if (!ISWINDOW()) return 0;
  return SetScrollPos(hwnd_, bar, position, redraw);
}

void WINDOW::SETSCROLLRANGE(int bar, int minimum, int maximum, BOOL redraw) {
  if (ISWINDOW()) SetScrollRange(hwnd_, bar, minimum, maximum, redraw);
}

void WINDOW::SETTITLE(LPCSTR title) {
  if (ISWINDOW()) SetWindowText(hwnd_, title);
}

// The shortest of three forms: it picks the parent as target, the next one adds this window's
// control id, and the last one sends.
LONG WINDOW::NOTIFY(WORD code, WORD value, LPARAM data) {
  if (!ISWINDOW()) return 0;
  return NOTIFY(GetParent(hwnd_), code, value, data);
}

LONG WINDOW::NOTIFY(::HWND target, WORD code, WORD value, LPARAM data) {
  WORD id = ISWINDOW() ? static_cast<WORD>(GetDlgCtrlID(hwnd_)) : 0;
  return NOTIFY(target, id, code, value, data);
}

LONG WINDOW::NOTIFY(::HWND target, WORD id, WORD code, WORD value, LPARAM data) {
  std::unique_ptr<VNOTIFYRECORD> record(new (std::nothrow) VNOTIFYRECORD{});
  // Out of memory looks the same to the caller as an answer of 0.
  if (!record) return 0;
  record->msg.hwnd = target;
  record->msg.message = code;
  record->msg.wParam = value;
  record->msg.lParam = data;
  record->reserved = 0;
  record->result = 0;
  LRESULT answer =
      SendMessage(target, VWM_NOTIFY, id, reinterpret_cast<LPARAM>(record.get()));
  // A nonzero return value wins over the record. An answer of 1 gives 1, while an answer of 0 with
  // a result of 5 gives 5.
  if (answer != 0) return static_cast<LONG>(answer);
  return record->result;
}

::HWND WINDOW::GETPARENT() const { return ISWINDOW() ? GetParent(hwnd_) : nullptr; }

void WINDOW::UPDATE() {
  if (ISWINDOW()) UpdateWindow(hwnd_);
}

void WINDOW::INVALIDATE(BOOL erase) {
  if (ISWINDOW()) InvalidateRect(hwnd_, nullptr, erase);
}

BOOL WINDOW::SHOW(int show_command) {
  if (!ISWINDOW()) return 0;
  return ShowWindow(hwnd_, show_command);
}

// These are screen coordinates, so callers take differences to get width and height.
void WINDOW::GETSIZE(RECT& rect) {
  if (ISWINDOW()) {
    GetWindowRect(hwnd_, &rect);
  } else {
    SetRectEmpty(&rect);
  }
}

::HDC WINDOW::HDC() { return ISWINDOW() ? GetDC(hwnd_) : nullptr; }

int WINDOW::RELEASEDC(::HDC dc) {
  if (!ISWINDOW()) return 0;
  return ReleaseDC(hwnd_, dc);
}

DWORD WINDOW::GETSTYLE() const {
  if (!ISWINDOW()) return 0;
  return static_cast<DWORD>(GetWindowLong(hwnd_, GWL_STYLE));
}

void WINDOW::SCROLLWINDOW(int dx, int dy) {
  if (ISWINDOW()) ScrollWindow(hwnd_, dx, dy, nullptr, nullptr);
}

BOOL WINDOW::__MODIFYSTYLE(int index, DWORD remove, DWORD add, UINT flags) {
  if (!ISWINDOW()) return 0;
  DWORD old_value = static_cast<DWORD>(GetWindowLong(hwnd_, index));
  // Removal comes first, so a bit named in both masks ends up set. With old value 5, remove 4 and
  // add 2 the result is 3.
  DWORD new_value = (old_value & ~remove) | add;
  if (new_value == old_value) return 0;
  SetWindowLong(hwnd_, index, static_cast<LONG>(new_value));
  if (flags) {
    // The caller's flags are joined with ones that keep position, size, order and activation, so
    // the zeros passed here have no effect.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 flags | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  }
  return 1;
}

// Null means either that the class has no room for a pointer or that no object is bound, and
// callers can't tell which.
WINDOW* WINDOW::GETPOINTER(::HWND hwnd) {
  int offset = pointer_offset(hwnd);
  if (offset < 0) return nullptr;
  return GETPOINTER(hwnd, offset);
}

void WINDOW::SETPOINTER(::HWND hwnd, WINDOW* object) {
  int offset = pointer_offset(hwnd);
  if (offset >= 0) SETPOINTER(hwnd, offset, object);
}

// Does no checks of its own: the offset must be valid for the window's class.
WINDOW* WINDOW::GETPOINTER(::HWND hwnd, int offset) {
  return reinterpret_cast<WINDOW*>(GetWindowLongPtr(hwnd, offset));
}

void WINDOW::SETPOINTER(::HWND hwnd, int offset, WINDOW* object) {
  SetWindowLongPtr(hwnd, offset, reinterpret_cast<LONG_PTR>(object));
}

LRESULT CALLBACK WINDOW::WNDPROC(::HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Once bound, the object gets the messages through its virtual WNDPROC. Before binding and after
  // DESTROY they go to the default procedure.
  if (WINDOW* object = WINDOW::GETPOINTER(hwnd)) return object->WNDPROC(message, wparam, lparam);
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lparam);
    auto* object = create ? static_cast<WINDOW*>(create->lpCreateParams) : nullptr;
    if (object) {
      // Binding happens before the message is passed on, so the object sees WM_NCCREATE itself and
      // its handle is already set.
      WINDOW::SETPOINTER(hwnd, object);
      *object = hwnd;
      return object->WNDPROC(message, wparam, lparam);
    }
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK VDLGPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (WINDOW* object = WINDOW::GETPOINTER(hwnd)) return object->WNDPROC(message, wparam, lparam);
  // Binds later than WNDPROC does: messages before WM_CREATE go to DefDlgProc. While WM_CREATE is
  // handled hwnd_ is not yet set here, so wrappers that test ISWINDOW may do nothing.
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lparam);
    auto* object = create ? static_cast<WINDOW*>(create->lpCreateParams) : nullptr;
    if (object) {
      // The creator stores the handle when creation returns.
      WINDOW::SETPOINTER(hwnd, object);
      return object->WNDPROC(message, wparam, lparam);
    }
  }
  return DefDlgProc(hwnd, message, wparam, lparam);
}

BOOL CALLBACK VPOSTDLGPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (WINDOW* object = WINDOW::GETPOINTER(hwnd)) {
    return static_cast<BOOL>(object->WNDPROC(message, wparam, lparam));
  }
  // The object has to be passed as the dialog's creation parameter. Until then a return of 0
  // leaves messages to the dialog manager.
  if (message == WM_INITDIALOG && lparam) {
    auto* object = reinterpret_cast<WINDOW*>(lparam);
    WINDOW::SETPOINTER(hwnd, object);
    *object = hwnd;
    return static_cast<BOOL>(object->WNDPROC(message, wparam, lparam));
  }
  return 0;
}

BOOL CALLBACK VPOSTTABDLGPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (WINDOW* object = WINDOW::GETPOINTER(hwnd, DWLP_USER)) {
    return static_cast<BOOL>(object->WNDPROC(message, wparam, lparam));
  }
  // The creator must set the global before the dialog is made. The pointer goes into DWLP_USER and
  // not into the last extra bytes, so the lookup above uses the same offset.
  if (message == WM_INITDIALOG && g_tabdlg_creating) {
    WINDOW* object = g_tabdlg_creating;
    WINDOW::SETPOINTER(hwnd, DWLP_USER, object);
    *object = hwnd;
    return static_cast<BOOL>(object->WNDPROC(message, wparam, lparam));
  }
  return 0;
}

WPARAM MAIN::MESSAGELOOP() {
  MSG msg;
  // GetMessage gives 0 for WM_QUIT and -1 for an error, and the comparison ends the loop on both.
  // After WM_QUIT the returned wParam is the exit code.
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return msg.wParam;
}
