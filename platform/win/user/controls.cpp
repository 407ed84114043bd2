// What the standard controls share: their state slot, colours, fonts and label drawing, the
// registration of the global classes, and the stack of running modal loops that the test
// helpers pump through.
#include "controls_internal.h"

#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>

#include <cctype>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

// The clipboard and message-filter hooks belong to other parts of USER; a missing one makes the
// editing commands that need it do nothing rather than fail to load.
#pragma weak OpenClipboard
#pragma weak CloseClipboard
#pragma weak EmptyClipboard
#pragma weak SetClipboardData
#pragma weak GetClipboardData
#pragma weak CallMsgFilter

namespace platform::controls {

namespace {

// Gives the control window procedures their common ground: a state object kept in a window slot,
// colours obtained through WM_CTLCOLOR, label and box drawing, and clipboard text.
// register_standard_classes ties this to USER by adding the default colour hook and registering
// the classes. Modal loops push a pump together with their task, and run_innermost_pump looks for
// the newest one of the calling task. The ui_ test helpers deliver input first and then pump
// through that stack, so the loop running at the time handles the messages.
void destroy_state(void* p) { delete static_cast<ControlState*>(p); }

// The slot is registered on the first call and its number reused afterwards. destroy_state goes
// along as the cleanup for the state left in it.
int state_slot() {
  static int slot = register_window_slot(destroy_state);
  return slot;
}

struct PumpEntry {
  ModalPump pump;
  void* context;
  Task* task;
};
// Allocated on the heap and not freed, so the stack stays usable while static objects are being
// destroyed.
std::vector<PumpEntry>& pumps() {
  static auto* v = new std::vector<PumpEntry>;
  return *v;
}

// Sets the DC's text and background colours besides returning a brush, because text drawn on the
// control has to match the fill behind it. Types without a case here, such as edit and list boxes,
// keep the window colours; a scroll bar changes the face alone.
bool ctlcolor_hook(HWND, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (msg != WM_CTLCOLOR) return false;
  HDC dc = reinterpret_cast<HDC>(wparam);
  int type = HIWORD(lparam);
  int face = COLOR_WINDOW;
  int text = COLOR_WINDOWTEXT;
  switch (type) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
    case CTLCOLOR_STATIC:
    case CTLCOLOR_MSGBOX:
      face = COLOR_BTNFACE;
      text = COLOR_BTNTEXT;
      break;
    case CTLCOLOR_SCROLLBAR:
      face = COLOR_SCROLLBAR;
      break;
    default:
      break;
  }
  if (dc) {
    SetTextColor(dc, GetSysColor(text));
    SetBkColor(dc, GetSysColor(face));
  }
  *result = reinterpret_cast<LRESULT>(sys_brush(face));
  return true;
}

}  // namespace

ControlState* state(HWND hwnd) { return static_cast<ControlState*>(window_slot(hwnd, state_slot())); }

void set_state(HWND hwnd, ControlState* st) {
  ControlState* old = state(hwnd);
  // Setting the same pointer again must stop here, or the delete below would destroy the state
  // still in use. The slot receives a ControlState*, which is what makes the casts from void* in
  // state() and destroy_state valid.
  if (old == st) return;
  // Ownership has already passed to this function, so when the slot is refused st is deleted here
  // and the caller must not touch it again.
  if (!set_window_slot(hwnd, state_slot(), st)) {
    delete st;
    return;
  }
  delete old;
}

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }
int id_of(HWND hwnd) { return GetDlgCtrlID(hwnd); }

void notify(HWND ctl, int code, HWND notify_to) {
  HWND to = notify_to ? notify_to : GetParent(ctl);
  if (!to) return;
  // Win16 packing: the id alone in wparam, the control's handle in the low word of lparam and the
  // code in the high word.
  SendMessage(to, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id_of(ctl))),
              MAKELPARAM(reinterpret_cast<uintptr_t>(ctl), static_cast<WORD>(code)));
}

HBRUSH ctl_color(HWND ctl, HDC dc, int type, HWND ask) {
  HWND to = ask ? ask : GetParent(ctl);
  LRESULT r = 0;
  if (to) r = SendMessage(to, WM_CTLCOLOR, reinterpret_cast<WPARAM>(dc), MAKELPARAM(reinterpret_cast<uintptr_t>(ctl), type));
  // A zero answer, or no window to ask, falls back to the default colours. The hook is called
  // directly, and a zero low word is enough because it reads just the type from the high word.
  if (!r) {
    LRESULT def = 0;
    ctlcolor_hook(ctl, WM_CTLCOLOR, reinterpret_cast<WPARAM>(dc), MAKELPARAM(0, type), &def);
    r = def;
  }
  return reinterpret_cast<HBRUSH>(r);
}

HBRUSH sys_brush(int color_index) {
  struct Cached {
    COLORREF colour;
    HBRUSH brush;
  };
  static auto* cache = new std::map<int, Cached>;
  COLORREF c = GetSysColor(color_index);
  auto it = cache->find(color_index);
  // A cached brush is good only while the system colour is unchanged. After a change the old brush
  // is deleted, so callers should fetch it again for each drawing instead of keeping the handle.
  if (it != cache->end() && it->second.colour == c) return it->second.brush;
  if (it != cache->end()) DeleteObject(it->second.brush);
  HBRUSH b = CreateSolidBrush(c);
  (*cache)[color_index] = Cached{c, b};
  return b;
}

HFONT default_font() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

int font_height(HDC dc) {
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The fallback of 16 keeps the height positive when no metrics come back.
  return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

int text_width(HDC dc, const char* text, int count) {
  if (count <= 0) return 0;
  SIZE s{0, 0};
  GetTextExtentPoint(dc, text, count, &s);
  return s.cx;
}

void draw_label(HDC dc, const std::string& text, RECT rect, UINT format) {
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

char mnemonic_of(const std::string& text) {
  // Stopping one short of the end means a lone trailing '&' marks nothing. "A&&B &Copy" skips the
  // doubled pair as a literal ampersand and returns 'C'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(toupper(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

void draw_3d_box(HDC dc, RECT r, bool pressed) {
  FillRect(dc, &r, sys_brush(COLOR_BTNFACE));
  FrameRect(dc, &r, sys_brush(COLOR_WINDOWFRAME));
  InflateRect(&r, -1, -1);
  // Pressed swaps the highlight for shadow and lets the lower right edges melt into the face, so
  // the box looks sunken.
  HBRUSH light = sys_brush(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
  HBRUSH dark = sys_brush(pressed ? COLOR_BTNFACE : COLOR_BTNSHADOW);
  RECT top{r.left, r.top, r.right, r.top + 1};
  RECT left{r.left, r.top, r.left + 1, r.bottom};
  FillRect(dc, &top, light);
  FillRect(dc, &left, light);
  // Drawn after the light edges, so the two corners they share, top right and bottom left, end up
  // dark.
  RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
  RECT right{r.right - 1, r.top, r.right, r.bottom};
  FillRect(dc, &bottom, dark);
  FillRect(dc, &right, dark);
}

int copy_out(const std::string& text, char* buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  // One byte is kept back for the NUL: with max_count 5, "Hello" is cut to "Hell" and 4 is
  // returned.
  size_t n = std::min(text.size(), static_cast<size_t>(max_count - 1));
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string clipboard_text(HWND owner, bool* ok) {
  *ok = false;
  // These are weak symbols, so their addresses are tested before the clipboard is opened; finding
  // CloseClipboard absent later would leave it open.
  if (!OpenClipboard || !GetClipboardData || !CloseClipboard) return std::string();
  if (!OpenClipboard(owner)) return std::string();
  std::string out;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      DWORD size = GlobalSize(h);
      // The block may be larger than its text or lack a NUL, so the scan ends at whichever limit
      // comes first. An empty text still sets ok, which tells it apart from a failure.
      size_t n = 0;
      while (n < size && p[n]) ++n;
      out.assign(p, n);
      *ok = true;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

bool set_clipboard_text(HWND owner, const std::string& text) {
  if (!OpenClipboard || !EmptyClipboard || !SetClipboardData || !CloseClipboard) return false;
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
  bool done = false;
  if (h) {
    if (char* p = static_cast<char*>(GlobalLock(h))) {
      memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(h);
      done = SetClipboardData(CF_TEXT, h) != nullptr;
    }
    // After a successful SetClipboardData the block belongs to the clipboard; it is freed here
    // only when that handover did not happen.
    if (!done) GlobalFree(h);
  }
  CloseClipboard();
  return done;
}

bool call_msg_filter(MSG* msg, int code) { return CallMsgFilter && CallMsgFilter(msg, code); }

void register_standard_classes() {
  static bool done = false;
  if (done) return;
  done = true;
  add_def_window_proc_hook(ctlcolor_hook);
  struct Def {
    const char* name;
    WNDPROC proc;
    UINT style;
  };
  const Def defs[] = {
      {"BUTTON", button_proc, CS_DBLCLKS | CS_PARENTDC},
      {"EDIT", edit_proc, CS_DBLCLKS},
      {"STATIC", static_proc, CS_PARENTDC},
      {"LISTBOX", listbox_proc, CS_DBLCLKS},
      {"COMBOBOX", combobox_proc, CS_DBLCLKS},
      {"SCROLLBAR", scrollbar_proc, CS_DBLCLKS},
      {WC_DIALOG, dialog_class_proc, CS_SAVEBITS | CS_DBLCLKS},
  };
  for (const Def& d : defs) {
    WNDCLASS wc{};
    wc.style = d.style | CS_GLOBALCLASS;
    wc.lpfnWndProc = d.proc;
    // The dialog class alone reserves extra window bytes, where dialog data such as the message
    // result is kept.
    wc.cbWndExtra = std::strcmp(d.name, WC_DIALOG) == 0 ? DLGWINDOWEXTRA : 0;
    wc.lpszClassName = d.name;
    RegisterClass(&wc);
  }
  register_menu_hooks();
}

// ---- modal loops ----
void push_modal_pump(ModalPump pump, void* context) { pumps().push_back(PumpEntry{pump, context, current_task()}); }
void pop_modal_pump() {
  if (!pumps().empty()) pumps().pop_back();
}
// Walks from the newest entry back, skipping loops of other tasks. With A pushed by task 1 and
// then B by task 2, a call from task 1 runs A's pump. Without a match the plain message pump is
// used.
int run_innermost_pump() {
  Task* self = current_task();
  for (auto it = pumps().rbegin(); it != pumps().rend(); ++it) {
    if (it->task == self) return it->pump(it->context);
  }
  return platform::testing::pump_messages();
}

}  // namespace platform::controls

// ---- test input through the running loop ----
namespace platform::testing {

using namespace platform::controls;

int ui_pump() {
  int total = 0;
  // Posted input may cause more posted messages; take them until the queue settles.
  for (int round = 0; round < 64; ++round) {
    int n = run_innermost_pump();
    total += n;
    if (n == 0) break;
  }
  return total;
}

// Modifiers go down as Control, Shift, Alt and come up in reverse, enclosing the key. Pumping
// waits until after the releases, and the result is that of the key's press alone.
bool ui_key(UINT virt_key, UINT modifiers) {
  if (modifiers & kControl) deliver_key(VK_CONTROL, true);
  if (modifiers & kShift) deliver_key(VK_SHIFT, true);
  if (modifiers & kAlt) deliver_key(VK_MENU, true);
  bool ok = deliver_key(virt_key, true);
  deliver_key(virt_key, false);
  if (modifiers & kAlt) deliver_key(VK_MENU, false);
  if (modifiers & kShift) deliver_key(VK_SHIFT, false);
  if (modifiers & kControl) deliver_key(VK_CONTROL, false);
  ui_pump();
  return ok;
}

bool ui_type(const std::string& text) {
  bool ok = deliver_text(text);
  ui_pump();
  return ok;
}

void ui_click(HWND hwnd, int x, int y) {
  mouse_click_client(hwnd, x, y);
  ui_pump();
}

void ui_double_click(HWND hwnd, int x, int y) {
  mouse_click_client(hwnd, x, y);
  mouse_click_client(hwnd, x, y);
  // Pumped once after both clicks, so no handler run by ui_pump can come between them.
  ui_pump();
}

void ui_click_screen(int x, int y) {
  mouse_click(x, y);
  ui_pump();
}

bool ui_click_control(HWND dialog, int id) {
  HWND ctl = GetDlgItem(dialog, id);
  if (!ctl) return false;
  RECT r;
  GetClientRect(ctl, &r);
  // Clicks the middle of the client area: an 80 by 20 control is hit at 40, 10. True means the
  // control exists, not that it reacted.
  ui_click(ctl, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

}  // namespace platform::testing
