// Window classes and windows: the handle table, creation and destruction, the parent, owner
// and z-order links, window and class fields, properties, text, placement and geometry.
//
// Handles are 16-bit numbers from 0x0100 (so they fit the low word of an lParam as the old
// messages pack them), handed out in increasing order and only reused after the whole range
// was used. Every call looks its handle up in the table, so a stale handle simply fails.
#include <platform/ascii.h>
#include <platform/made_once.h>
#include <platform/sched.h>
#include <platform/windows_internal.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

// Keeps a record for each window in one table indexed by handle, and carries out the USER calls on
// those records. CreateWindowEx finds a class, stores and links a record, then runs the creation
// messages; DestroyWindow takes the window down again through destroy_tree and free_window.
// Moving, sizing, restacking and showing meet in SetWindowPos, which updates the record, tells the
// observers and then the window. The shared state is the Desktop record behind D(). A sent message
// can run code that destroys the window, so after sending, the handle must be looked up again with
// W() before its record is used.
constexpr uintptr_t kDesktopHandle = 0x0080;
// The range 0x0100 to 0xFFFE holds 65,279 handles. The desktop's handle lies below it, so W()
// gives nullptr for the desktop, and calls that accept the desktop test is_desktop separately.
constexpr uintptr_t kFirstHandle = 0x0100;
constexpr uintptr_t kLastHandle = 0xFFFE;  // 0xFFFF is HWND_BROADCAST

// A registered class. The class list and each window made from it share the record, so a change to
// a class field is seen through all of its windows, except for values that a window copied at
// creation, such as the procedure.
struct WndClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cls_extra = 0;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menu_name;
  LPCSTR menu_ptr = nullptr;  // what GetClassInfo hands back (the string or the resource number)
  bool menu_by_name = false;  // a name was given (an empty name is kept as one, not as none)
  bool global = false;
  // Raised by CreateWindowEx and lowered by free_window. UnregisterClass refuses while it is above
  // zero.
  int windows = 0;
  std::vector<uint8_t> extra;
  // Full-width values stored by SetClassLongPtr, keyed by byte offset. Each counts only while its
  // low half still matches the bytes in extra.
  std::map<int, LONG_PTR> extra_ptrs;
};

struct Prop {
  std::string key;   // lower-case name, or "#<atom>"
  std::string name;  // as given (string names only)
  ATOM atom = 0;
  HANDLE data = nullptr;
};

// One window. The table in Desktop owns the record and the links between windows are handles, so a
// destroyed relative shows up as a failed W() look-up rather than a dangling pointer.
struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WndClass> cls;
  Task* task = nullptr;
  HWND parent = nullptr;  // nullptr: top-level
  // Set for windows created without WS_CHILD, and holds a top-level window at that time. Being
  // owned ties a window's life to its owner but does not affect its coordinates.
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, top first
  DWORD style = 0;
  DWORD ex_style = 0;
  UINT id = 0;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  std::string text;
  RECT rect{};    // parent client coordinates (screen for top-level windows)
  RECT client{};  // client area relative to rect's top-left corner
  std::vector<uint8_t> extra;
  std::map<int, LONG_PTR> extra_ptrs;
  std::vector<Prop> props;
  LONG_PTR userdata = 0;
  // Set before the first destruction message, so that a nested DestroyWindow from a handler
  // returns FALSE instead of starting over.
  bool destroying = false;
  bool created = false;
  // The rectangle to go back to after being minimized or maximized. It means something only while
  // normal_valid is set.
  RECT normal_rect{};
  bool normal_valid = false;
  // A negative coordinate means no position was chosen: minimized_rect then picks one, and
  // ShowWindow keeps the one from maximized_rect.
  POINT min_pos{-1, -1};
  POINT max_pos{-1, -1};
  // Set when a maximized window is minimized, so that SW_RESTORE brings it back maximized.
  bool restore_maximized = false;
  HWND last_active_popup = nullptr;
  // Some window names this one as its owner or last active pop-up (now or once): only then does
  // its destruction look through every window for such references.
  bool referenced = false;
  // Data that other modules attach, indexed by the number from register_window_slot. It grows at
  // the first write, so it may be shorter than the list of registered slots.
  std::vector<void*> slots;
};

struct Desktop {
  // Sized for each 16-bit value, so a handle serves directly as the index. The entries below
  // kFirstHandle stay empty.
  std::vector<std::unique_ptr<Window>> table = std::vector<std::unique_ptr<Window>>(0x10000);
  uintptr_t next_handle = kFirstHandle;
  std::vector<HWND> top_level;  // z-order, top first
  std::vector<std::shared_ptr<WndClass>> classes;
  // GetWindowLong's tokens are positions in this list, so entries must never be removed or
  // reordered.
  std::vector<WNDPROC> proc_tokens;
  std::vector<WNDPROC> known_procs;
  std::vector<void (*)(void*)> slot_destroyers;
  std::vector<WindowObserver> observers;
  // An atom is its position here plus QV_FIRST_REGISTERED_MESSAGE, so this list too may only grow
  // at its end.
  std::vector<std::string> atoms;  // user atoms from 0xC000
  int cascade = 0;
};

// The desktop's record, made at the first call; the look-up is on every message's road (the
// window of a posted or dispatched message).
MadeOnce<Desktop> g_desktop;
__attribute__((always_inline)) inline Desktop& D() { return g_desktop.get(); }

uintptr_t hv(HWND h) { return reinterpret_cast<uintptr_t>(h); }
HWND to_hwnd(uintptr_t v) { return reinterpret_cast<HWND>(v); }

// Turns a handle into its record. The range test comes before the index, so null, the desktop,
// HWND_BROADCAST and wider values give nullptr, as does a handle whose window is gone. The pointer
// is good only until the window is freed.
Window* W(HWND hwnd) {
  uintptr_t v = hv(hwnd);
  if (v < kFirstHandle || v > kLastHandle) return nullptr;
  return D().table[v].get();
}

bool is_desktop(HWND hwnd) { return hv(hwnd) == kDesktopHandle; }

// Searches on from the last handle given out and wraps from 0xFFFE to 0x0100. Since the counter
// moves past each handle it gives out, a freed one comes up again only after a full round. When
// each entry is taken, the loop ends after one round and returns nullptr.
HWND new_handle() {
  Desktop& d = D();
  for (uintptr_t tries = 0; tries <= kLastHandle - kFirstHandle; ++tries) {
    uintptr_t v = d.next_handle++;
    if (d.next_handle > kLastHandle) d.next_handle = kFirstHandle;
    if (!d.table[v]) return to_hwnd(v);
  }
  return nullptr;
}

bool ieq(const std::string& a, const char* b) { return b && platform::ascii::iequals(a, b); }

using platform::ascii::lower;

void notify(HWND hwnd, WindowChange change, const RECT& old_rect) {
  // Works on a copy, because an observer that calls add_window_observer would make the original
  // vector reallocate under the loop.
  std::vector<WindowObserver> obs = D().observers;
  for (auto& o : obs) o(hwnd, change, old_rect);
}

// The z-order list that w belongs to, chosen by its present parent. A parent handle that no longer
// resolves leads to the top-level list.
std::vector<HWND>& siblings_of(Window* w) {
  if (w->parent) {
    if (Window* p = W(w->parent)) return p->children;
  }
  return D().top_level;
}

// Must run before w->parent changes, because the list to remove from is found through that field.
// SetParent relies on this order.
void unlink(Window* w) {
  auto& sib = siblings_of(w);
  sib.erase(std::remove(sib.begin(), sib.end(), w->hwnd), sib.end());
}

// Inserts w into its sibling list: at the top, or the bottom, honouring the topmost group of
// top-level windows.
void link(Window* w, bool at_top) {
  auto& sib = siblings_of(w);
  // Removing the handle first lets link() serve for restacking as well as for first insertion,
  // without ever listing a window twice.
  sib.erase(std::remove(sib.begin(), sib.end(), w->hwnd), sib.end());
  if (w->parent) {
    if (at_top) {
      sib.insert(sib.begin(), w->hwnd);
    } else {
      sib.push_back(w->hwnd);
    }
    return;
  }
  // Topmost windows form a block at the front of the top-level list, and first_normal is the index
  // just past it. With T1, T2, A, B it is 2: a normal window raised to the top goes to index 2,
  // below T2, and a topmost window sent to the bottom stops at index 2 as well. The WS_EX_TOPMOST
  // bit must therefore be up to date before link() is called.
  bool topmost = (w->ex_style & WS_EX_TOPMOST) != 0;
  size_t first_normal = 0;
  while (first_normal < sib.size()) {
    Window* s = W(sib[first_normal]);
    if (!s || !(s->ex_style & WS_EX_TOPMOST)) break;
    ++first_normal;
  }
  size_t pos;
  if (topmost) {
    pos = at_top ? 0 : first_normal;
  } else {
    pos = at_top ? first_normal : sib.size();
  }
  sib.insert(sib.begin() + static_cast<long>(pos), w->hwnd);
}

POINT client_origin_screen(Window* w);

// Top-left corner of w's window rectangle in screen coordinates.
POINT window_origin_screen(Window* w) {
  // Climbs the parents by mutual recursion with client_origin_screen, since a child's rectangle
  // counts from its parent's client corner. With a parent at (100,50) whose client area is inset
  // by (4,23), a child at (10,10) lands on (114,83).
  POINT p{w->rect.left, w->rect.top};
  if (w->parent) {
    if (Window* par = W(w->parent)) {
      POINT o = client_origin_screen(par);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

POINT client_origin_screen(Window* w) {
  POINT p = window_origin_screen(w);
  p.x += w->client.left;
  p.y += w->client.top;
  return p;
}

RECT screen_rect() {
  return RECT{0, 0, wm::metric(SM_CXSCREEN), wm::metric(SM_CYSCREEN)};
}

// A window shows only if it and each of its ancestors has WS_VISIBLE. Owners are not consulted.
bool showing(Window* w) {
  for (Window* cur = w; cur; cur = cur->parent ? W(cur->parent) : nullptr) {
    if (!(cur->style & WS_VISIBLE)) return false;
  }
  return true;
}

// Window procedures kept as 32-bit values: GetWindowLong(GWL_WNDPROC) hands out a token
// (0xFFFFnnnn) that SetWindowLong and CallWindowProc take back.
LONG proc_token(WNDPROC proc) {
  // The token's low half is the procedure's position in proc_tokens, so the third one to be given
  // a token gets 0xFFFF0002. Asking again for the same procedure gives the same token. Null, or a
  // new procedure once the list is full, gives 0.
  if (!proc) return 0;
  Desktop& d = D();
  auto it = std::find(d.proc_tokens.begin(), d.proc_tokens.end(), proc);
  size_t idx = static_cast<size_t>(it - d.proc_tokens.begin());
  if (it == d.proc_tokens.end()) {
    if (d.proc_tokens.size() >= 0xFFFF) return 0;
    d.proc_tokens.push_back(proc);
  }
  return static_cast<LONG>(0xFFFF0000u | static_cast<uint32_t>(idx));
}

// Builds the list that proc_from_value searches when it gets a pointer whose upper half was lost.
// Each procedure is kept once.
void remember_proc(WNDPROC proc) {
  if (!proc) return;
  auto& k = D().known_procs;
  if (std::find(k.begin(), k.end(), proc) == k.end()) k.push_back(proc);
}

// A token, a pointer cut to 32 bits (matched against the procedures seen so far) or a pointer.
WNDPROC proc_from_value(LONG_PTR value, bool may_be_pointer) {
  uintptr_t v = static_cast<uintptr_t>(value);
  uint32_t low = static_cast<uint32_t>(v);
  uintptr_t high = v >> 32;
  // An upper half of all ones also counts as a 32-bit value: the token 0xFFFF0002 held in a signed
  // LONG widens to 0xFFFFFFFFFFFF0002.
  bool fits32 = high == 0 || high == 0xFFFFFFFFu;
  if (fits32 && (low >> 16) == 0xFFFF) {
    size_t idx = low & 0xFFFF;
    // A token beyond the list was never handed out, so it gives nullptr rather than being tried as
    // a pointer.
    return idx < D().proc_tokens.size() ? D().proc_tokens[idx] : nullptr;
  }
  if (may_be_pointer && !fits32) return reinterpret_cast<WNDPROC>(v);
  if (fits32) {
    // The first known procedure with the same low 32 bits wins. An unknown 32-bit value is used as
    // a pointer only if the caller allows it, which the LONG and WORD calls do not.
    for (WNDPROC p : D().known_procs) {
      if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) == low) return p;
    }
    if (may_be_pointer && v != 0) return reinterpret_cast<WNDPROC>(v);
  }
  return nullptr;
}

// ---- extra bytes (window and class), indexed by byte offset ----
bool extra_get(const std::vector<uint8_t>& bytes, int index, int size, uint32_t* out) {
  // The whole field must lie inside the extra bytes: with 4 bytes, reading 4 at offset 2 fails, as
  // 2 + 4 is 6. On failure the output is left unset, so callers must test the result first.
  if (index < 0 || static_cast<size_t>(index) + size > bytes.size()) return false;
  uint32_t v = 0;
  // The lowest byte comes first, so the bytes 34 12 read as 0x1234. extra_set writes in the same
  // order, which lets words and longs overlap at the same offsets.
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes[index + i];
  *out = v;
  return true;
}

// The counterpart of extra_get, with the same bounds test. Nothing is written when the field does
// not fit.
bool extra_set(std::vector<uint8_t>& bytes, int index, int size, uint32_t value) {
  if (index < 0 || static_cast<size_t>(index) + size > bytes.size()) return false;
  for (int i = 0; i < size; ++i) bytes[index + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

// Pointer-sized values at an offset: the low 32 bits live in the bytes (so 32-bit readers see
// them), the whole value beside them while those bytes are unchanged.
bool extra_get_ptr(const std::vector<uint8_t>& bytes, const std::map<int, LONG_PTR>& ptrs,
                   int index, LONG_PTR* out) {
  uint32_t low;
  if (!extra_get(bytes, index, 4, &low)) return false;
  auto it = ptrs.find(index);
  // The wide value is used only while its low half equals the bytes. Suppose 0x7F0012345678 is
  // stored at offset 0 and a word write then clears the first two bytes: they now read 0x12340000,
  // the comparison fails, and the bytes are returned, sign-extended, instead of a stale pointer.
  if (it != ptrs.end() && static_cast<uint32_t>(it->second) == low) {
    *out = it->second;
  } else {
    *out = static_cast<LONG_PTR>(static_cast<int32_t>(low));
  }
  return true;
}

bool extra_set_ptr(std::vector<uint8_t>& bytes, std::map<int, LONG_PTR>& ptrs, int index,
                   LONG_PTR value, LONG_PTR* old) {
  // Fetching the old value doubles as the bounds check, so nothing is stored when the offset is
  // bad. Only four bytes are needed and written, even for a 64-bit value, so a field at index + 4
  // keeps its contents.
  if (!extra_get_ptr(bytes, ptrs, index, old)) return false;
  extra_set(bytes, index, 4, static_cast<uint32_t>(value));
  ptrs[index] = value;
  return true;
}

// ---- classes ----
std::shared_ptr<WndClass> find_class(LPCSTR name, HINSTANCE instance, bool any_instance) {
  if (!name) return nullptr;
  Desktop& d = D();
  // A name in the resource-number range is taken as an atom and compared by number; otherwise the
  // text is compared without regard to case.
  ATOM atom = IS_INTRESOURCE(name) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)) : 0;
  auto matches = [&](const std::shared_ptr<WndClass>& c) {
    return atom ? c->atom == atom : ieq(c->name, name);
  };
  // The instance's own class comes before a global one. The last pass, over classes of any
  // instance, runs only if the caller asks for it.
  for (auto& c : d.classes) {
    if (!c->global && c->instance == instance && matches(c)) return c;
  }
  for (auto& c : d.classes) {
    if (c->global && matches(c)) return c;
  }
  if (any_instance) {
    for (auto& c : d.classes) {
      if (matches(c)) return c;
    }
  }
  return nullptr;
}

// ---- non-client sizes ----
LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return SendMessage(hwnd, msg, wp, lp); }

// Asks the window through WM_NCCALCSIZE which part of its rectangle is client area and stores the
// answer relative to the window's corner. For a rectangle (100,50,300,250) and an answer of
// (104,74,296,246), client becomes (4,24,196,196). The window may be gone on return, so callers
// must look it up again.
void recalc_client(Window* w) {
  HWND hwnd = w->hwnd;
  NCCALCSIZE_PARAMS params{};
  params.rgrc[0] = w->rect;
  params.rgrc[1] = w->rect;
  params.rgrc[2] = w->rect;
  send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
  w = W(hwnd);
  if (!w) return;
  RECT c = params.rgrc[0];
  // Each right or bottom edge is clamped against the left or top edge already fixed, so the client
  // area stays inside the window and cannot get a negative size, whatever the handler returned.
  c.left = std::clamp(c.left, w->rect.left, w->rect.right);
  c.right = std::clamp(c.right, c.left, w->rect.right);
  c.top = std::clamp(c.top, w->rect.top, w->rect.bottom);
  c.bottom = std::clamp(c.bottom, c.top, w->rect.bottom);
  w->client = RECT{c.left - w->rect.left, c.top - w->rect.top, c.right - w->rect.left,
                   c.bottom - w->rect.top};
}

// Last step of destruction: it sends no message and deletes the record, so w must not be used
// afterwards. Both destroy_tree and a failed WM_NCCREATE end here.
void free_window(Window* w) {
  Desktop& d = D();
  HWND hwnd = w->hwnd;
  // The slots are moved out before the destroyers run, so a destroyer that calls window_slot for
  // this window gets nullptr rather than a value being freed.
  std::vector<void*> slots = std::move(w->slots);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] && i < d.slot_destroyers.size() && d.slot_destroyers[i]) d.slot_destroyers[i](slots[i]);
  }
  if (w->cls) w->cls->windows--;
  unlink(w);
  for (auto& other : d.table) {
    // The flag spares an ordinary window, such as a control, a walk through 65,536 entries. Code
    // that stores a window as owner or last active pop-up must set referenced on it, or the stale
    // handle would survive here and later name an unrelated window.
    if (!w->referenced) break;
    if (!other) continue;
    if (other->owner == hwnd) other->owner = nullptr;
    if (other->last_active_popup == hwnd) other->last_active_popup = nullptr;
  }
  d.table[hv(hwnd)].reset();
}

// Sends WM_DESTROY from the parent down and WM_NCDESTROY from the children up: a parent hears
// WM_DESTROY while its children still exist, and WM_NCDESTROY after they are gone. After each step
// the handle is looked up again, in case a handler changed the tree.
void destroy_tree(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return;
  send(hwnd, WM_DESTROY, 0, 0);
  w = W(hwnd);
  if (!w) return;
  // A copy is needed because freeing a child removes it from w->children.
  std::vector<HWND> kids = w->children;
  for (HWND k : kids) {
    Window* kw = W(k);
    // A handler may have destroyed this child or moved it to another parent since the copy was
    // made; a child that moved away survives.
    if (kw && kw->parent == hwnd) {
      // Children do not pass through DestroyWindow, so its flag, notification and input release
      // are repeated here for each one.
      kw->destroying = true;
      notify(k, WindowChange::kDestroying, kw->rect);
      wm::release_input_state(k);
      destroy_tree(k);
    }
  }
  if (!W(hwnd)) return;
  send(hwnd, WM_NCDESTROY, 0, 0);
  wm::forget_window_messages(hwnd);
  if (Window* w2 = W(hwnd)) free_window(w2);
}

// Replaces CW_USEDEFAULT in place. Only a window that is neither child nor pop-up and has no
// parent gets a real default; others get 0. A default x also decides y, and a default width also
// decides the height, whatever the caller passed for them.
void apply_cw_defaults(DWORD style, HWND parent, int* x, int* y, int* cx, int* cy) {
  bool overlapped = !(style & (WS_CHILD | WS_POPUP)) && !parent;
  RECT scr = screen_rect();
  if (*x == CW_USEDEFAULT) {
    if (overlapped) {
      // With a caption of 20 and a frame of 4 the step is 24, so successive windows start at 0,
      // 24, 48 and so on to 168, then at 0 again.
      int step = wm::metric(SM_CYCAPTION) + wm::metric(SM_CXFRAME);
      int n = D().cascade++ % 8;
      *x = step * n;
      *y = step * n;
    } else {
      *x = 0;
      *y = 0;
    }
  }
  if (*cx == CW_USEDEFAULT) {
    if (overlapped) {
      *cx = (scr.right - scr.left) * 3 / 4;
      *cy = (scr.bottom - scr.top) * 3 / 4;
    } else {
      *cx = 0;
      *cy = 0;
    }
  }
  // Reached with a default y or height beside an explicit x or width.
  if (*y == CW_USEDEFAULT) *y = 0;
  if (*cy == CW_USEDEFAULT) *cy = 0;
}

}  // namespace

// ---- internal interface ----

Task* window_task(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? w->task : nullptr;
}

bool get_window_info(HWND hwnd, WindowInfo* info) {
  Window* w = W(hwnd);
  if (!w || !info) return false;
  info->hwnd = hwnd;
  info->parent = w->parent;
  info->owner = w->owner;
  info->task = w->task;
  info->instance = w->instance;
  info->proc = w->proc;
  info->style = w->style;
  info->ex_style = w->ex_style;
  info->id = w->id;
  info->menu = w->menu;
  window_screen_rects(hwnd, &info->window_rect, &info->client_rect);
  info->class_name = w->cls ? w->cls->name : "";
  info->class_style = w->cls ? w->cls->style : 0;
  info->class_background = w->cls ? w->cls->background : nullptr;
  info->class_cursor = w->cls ? w->cls->cursor : nullptr;
  info->class_icon = w->cls ? w->cls->icon : nullptr;
  info->showing = showing(w);
  info->destroying = w->destroying;
  return true;
}

std::string window_class_name(HWND hwnd) {
  Window* w = W(hwnd);
  return (w && w->cls) ? w->cls->name : std::string();
}

// Works out both rectangles in screen coordinates; either output may be null. On an unknown handle
// it returns false and leaves the outputs untouched. For the desktop both are the whole screen.
bool window_screen_rects(HWND hwnd, RECT* window_rect, RECT* client_rect) {
  if (is_desktop(hwnd)) {
    if (window_rect) *window_rect = screen_rect();
    if (client_rect) *client_rect = screen_rect();
    return true;
  }
  Window* w = W(hwnd);
  if (!w) return false;
  POINT o = window_origin_screen(w);
  if (window_rect) {
    *window_rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left),
                        o.y + (w->rect.bottom - w->rect.top)};
  }
  if (client_rect) {
    *client_rect = RECT{o.x + w->client.left, o.y + w->client.top, o.x + w->client.right,
                        o.y + w->client.bottom};
  }
  return true;
}

// Sets the client area directly, with c counted from the window's top-left corner and clamped to
// its size. No message is sent and no observer is told.
bool set_client_inset(HWND hwnd, const RECT& c) {
  Window* w = W(hwnd);
  if (!w) return false;
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  RECT r{std::clamp(c.left, 0, width), std::clamp(c.top, 0, height), 0, 0};
  r.right = std::clamp(c.right, r.left, width);
  r.bottom = std::clamp(c.bottom, r.top, height);
  w->client = r;
  return true;
}

// Visits direct children from the top of the z-order, or the top-level windows for null or the
// desktop. It walks a copy and skips handles that died on the way, so fn may create or destroy
// windows; returning false stops the walk.
void for_each_child_window(HWND parent, const std::function<bool(HWND)>& fn) {
  std::vector<HWND> list;
  if (!parent || is_desktop(parent)) {
    list = D().top_level;
  } else if (Window* p = W(parent)) {
    list = p->children;
  }
  for (HWND h : list) {
    if (W(h) && !fn(h)) break;
  }
}

// The result is the index to use with window_slot in any window. The destroyer receives the
// non-null value when the window is freed; with a null destroyer, free_window leaves the value
// alone.
int register_window_slot(void (*destroy)(void*)) {
  D().slot_destroyers.push_back(destroy);
  return static_cast<int>(D().slot_destroyers.size() - 1);
}

void* window_slot(HWND hwnd, int slot) {
  Window* w = W(hwnd);
  if (!w || slot < 0 || static_cast<size_t>(slot) >= w->slots.size()) return nullptr;
  return w->slots[slot];
}

// Replaces the value without calling the slot's destroyer on the previous one, so that one stays
// the caller's business.
bool set_window_slot(HWND hwnd, int slot, void* value) {
  Window* w = W(hwnd);
  if (!w || slot < 0) return false;
  if (static_cast<size_t>(slot) >= w->slots.size()) w->slots.resize(slot + 1, nullptr);
  w->slots[slot] = value;
  return true;
}

void add_window_observer(WindowObserver observer) {
  if (observer) D().observers.push_back(std::move(observer));
}

namespace wm {

LRESULT call_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = W(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wparam, lparam);
}

bool window_text(HWND hwnd, std::string* text) {
  Window* w = W(hwnd);
  if (!w) return false;
  *text = w->text;
  return true;
}

bool set_window_text(HWND hwnd, const char* text) {
  Window* w = W(hwnd);
  if (!w) return false;
  w->text = text ? text : "";
  return true;
}

// Gives the thickness of the non-client area at each edge, not a position. The frame kinds exclude
// one another, with the thick frame tested first.
RECT frame_insets(DWORD style, DWORD ex_style, bool child) {
  RECT r{0, 0, 0, 0};
  int frame = 0;
  if (style & WS_THICKFRAME) {
    frame = metric(SM_CXFRAME);
  } else if ((ex_style & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME) {
    frame = metric(SM_CXDLGFRAME);
  } else if (style & WS_BORDER) {
    frame = metric(SM_CXBORDER);
  }
  r.left = r.right = r.top = r.bottom = frame;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so both must be compared; a plain
  // bit test would accept a window with just a border. With a thick frame the top becomes 4 + 20 -
  // 1 = 23 while the other sides stay 4.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += metric(SM_CYCAPTION) - metric(SM_CYBORDER);
  if (style & WS_VSCROLL) r.right += metric(SM_CXVSCROLL);
  if (style & WS_HSCROLL) r.bottom += metric(SM_CYHSCROLL);
  (void)child;
  return r;
}

// Changes the z-order and tells the observers, but sends the window no message and does not
// activate it. A normal window still stays below the topmost group.
void raise_window(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return;
  RECT old = w->rect;
  link(w, true);
  notify(hwnd, WindowChange::kZOrder, old);
}

// Follows parents, not owners, so an owned pop-up is its own top level. The result is nullptr if a
// link in the chain no longer resolves.
HWND top_level_of(HWND hwnd) {
  Window* w = W(hwnd);
  while (w && w->parent) w = W(w->parent);
  return w ? w->hwnd : nullptr;
}

int metric(int index) { return GetSystemMetrics(index); }

// Looks a name up without regard to case and, if add is set, appends a new one. The third name
// gets QV_FIRST_REGISTERED_MESSAGE + 2. Zero means an empty name, a name not found without add, or
// a full range. RegisterClass draws its class atoms from here.
UINT user_atom(const char* name, bool add) {
  if (!name || !*name) return 0;
  auto& atoms = D().atoms;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (ieq(atoms[i], name)) return static_cast<UINT>(QV_FIRST_REGISTERED_MESSAGE + i);
  }
  if (!add || atoms.size() > QV_LAST_REGISTERED_MESSAGE - QV_FIRST_REGISTERED_MESSAGE) return 0;
  atoms.push_back(name);
  return static_cast<UINT>(QV_FIRST_REGISTERED_MESSAGE + atoms.size() - 1);
}

std::string user_atom_name(UINT atom) {
  auto& atoms = D().atoms;
  if (atom < QV_FIRST_REGISTERED_MESSAGE || atom - QV_FIRST_REGISTERED_MESSAGE >= atoms.size()) return "";
  return atoms[atom - QV_FIRST_REGISTERED_MESSAGE];
}

}  // namespace wm

// Windows of a task that ends are destroyed with it.
namespace {
struct TaskExitHook {
  // Constructing the static object below installs the handler, so no start-up call is needed.
  TaskExitHook() {
    on_task_exit([](Task* task) {
      std::vector<HWND> mine;
      for (auto& w : D().table) {
        // Picks just the roots of the task's windows: those without a parent, or whose parent is
        // gone or belongs to another task. The rest are destroyed along with their parents.
        if (w && w->task == task && (!w->parent || !W(w->parent) || W(w->parent)->task != task)) {
          mine.push_back(w->hwnd);
        }
      }
      for (HWND h : mine) {
        // A window in the list may already have gone with its owner, so each handle is checked
        // again.
        if (W(h)) DestroyWindow(h);
      }
    });
  }
};
TaskExitHook task_exit_hook;
}  // namespace

}  // namespace platform

using platform::W;
using platform::Window;
using platform::WndClass;

// ---- classes ----

QV_CAPI ATOM RegisterClass(const WNDCLASS* wc) {
  // Returns the class atom, or 0 for missing fields, extra sizes outside 0 to 0x10000, an unknown
  // atom as name, or a name already taken.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 0x10000 || wc->cbWndExtra > 0x10000) return 0;
  auto& d = platform::D();
  std::string name;
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    name = platform::wm::user_atom_name(static_cast<UINT>(reinterpret_cast<uintptr_t>(wc->lpszClassName)));
    if (name.empty()) return 0;
  } else {
    name = wc->lpszClassName;
    if (name.empty()) return 0;
  }
  bool global = (wc->style & CS_GLOBALCLASS) != 0;
  for (auto& c : d.classes) {
    if (!platform::ieq(c->name, name.c_str())) continue;
    // Two instances may each register a private class under the same name. A global class clashes
    // with any class of that name, whichever was registered first.
    if (c->global || global || c->instance == wc->hInstance) return 0;  // already registered
  }
  auto c = std::make_shared<WndClass>();
  c->name = name;
  // Atoms go with names, so private classes of the same name in two instances share one atom, and
  // a look-up by atom still has to compare the instance.
  c->atom = static_cast<ATOM>(platform::wm::user_atom(name.c_str(), true));
  if (!c->atom) return 0;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->cls_extra = wc->cbClsExtra;
  c->wnd_extra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // A menu name is copied, as the caller's string need not outlive the call. A resource number is
  // no real pointer, so it is kept as it is in menu_ptr.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
    c->menu_name = wc->lpszMenuName;
    c->menu_ptr = nullptr;
    c->menu_by_name = true;
  } else {
    c->menu_ptr = wc->lpszMenuName;
  }
  c->global = global;
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  platform::remember_proc(c->proc);
  d.classes.push_back(c);
  return c->atom;
}

// The instance must equal the registering one, even for a global class. Fails if no class matches
// or if windows of it still exist.
QV_CAPI BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance) {
  auto& d = platform::D();
  ATOM atom = (class_name && IS_INTRESOURCE(class_name)) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(class_name)) : 0;
  for (auto it = d.classes.begin(); it != d.classes.end(); ++it) {
    auto& c = *it;
    bool named = atom ? c->atom == atom : (class_name && platform::ieq(c->name, class_name));
    if (!named || c->instance != instance) continue;
    if (c->windows > 0) return FALSE;
    d.classes.erase(it);
    return TRUE;
  }
  return FALSE;
}

QV_CAPI BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* wc) {
  // Finds the instance's own class or a global one. The menu and class names handed back point
  // into the class record, so they last no longer than the registration, or until the menu name is
  // changed.
  auto c = platform::find_class(class_name, instance, false);
  if (!c || !wc) return FALSE;
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->cls_extra;
  wc->cbWndExtra = c->wnd_extra;
  wc->hInstance = c->global ? c->instance : instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = c->menu_by_name ? c->menu_name.c_str() : c->menu_ptr;
  wc->lpszClassName = c->name.c_str();
  return TRUE;
}

QV_CAPI int GetClassName(HWND hwnd, LPSTR buffer, int max_count) {
  Window* w = W(hwnd);
  if (!w || !buffer || max_count <= 0) return 0;
  // Leaves room for the terminator: "Button" with max_count 4 gives "But" and returns 3.
  size_t n = std::min(w->cls->name.size(), static_cast<size_t>(max_count - 1));
  memcpy(buffer, w->cls->name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

static bool class_field(WndClass* c, int index, LONG_PTR** word_sized, LONG_PTR* value) {
  (void)word_sized;
  // Reads the fields behind the negative indexes at full width, and the callers cut the value to
  // their own size. Extra bytes, at indexes from 0 up, never come here.
  switch (index) {
    case GCL_MENUNAME: *value = reinterpret_cast<LONG_PTR>(c->menu_by_name ? c->menu_name.c_str() : c->menu_ptr); return true;
    case GCW_HBRBACKGROUND: *value = reinterpret_cast<LONG_PTR>(c->background); return true;
    case GCW_HCURSOR: *value = reinterpret_cast<LONG_PTR>(c->cursor); return true;
    case GCW_HICON: *value = reinterpret_cast<LONG_PTR>(c->icon); return true;
    case GCW_HMODULE: *value = reinterpret_cast<LONG_PTR>(c->instance); return true;
    case GCW_CBWNDEXTRA: *value = c->wnd_extra; return true;
    case GCW_CBCLSEXTRA: *value = c->cls_extra; return true;
    case GCL_WNDPROC: *value = reinterpret_cast<LONG_PTR>(c->proc); return true;
    case GCW_STYLE: *value = c->style; return true;
    case GCW_ATOM: *value = c->atom; return true;
    default: return false;
  }
}

static bool set_class_field(WndClass* c, int index, LONG_PTR value, LONG_PTR* old) {
  LONG_PTR* unused = nullptr;
  // Reading the old value first also rejects unknown indexes before anything changes.
  if (!class_field(c, index, &unused, old)) return false;
  switch (index) {
    case GCW_HBRBACKGROUND: c->background = reinterpret_cast<HBRUSH>(value); return true;
    case GCW_HCURSOR: c->cursor = reinterpret_cast<HCURSOR>(value); return true;
    case GCW_HICON: c->icon = reinterpret_cast<HICON>(value); return true;
    case GCL_WNDPROC: {
      // Affects windows created from now on; existing ones keep the procedure they copied into
      // Window::proc. A value that resolves to no procedure leaves the class as it was.
      WNDPROC p = platform::proc_from_value(value, true);
      if (!p) return false;
      c->proc = p;
      platform::remember_proc(p);
      return true;
    }
    case GCW_STYLE: c->style = static_cast<UINT>(value); return true;
    case GCL_MENUNAME:
      // The same split as in RegisterClass: text is copied, while a number or null goes into
      // menu_ptr. Both branches set all three fields, so no leftover from the earlier kind
      // remains.
      if (value && !IS_INTRESOURCE(reinterpret_cast<LPCSTR>(value))) {
        c->menu_name = reinterpret_cast<LPCSTR>(value);
        c->menu_ptr = nullptr;
        c->menu_by_name = true;
      } else {
        c->menu_name.clear();
        c->menu_ptr = reinterpret_cast<LPCSTR>(value);
        c->menu_by_name = false;
      }
      return true;
    default:
      return false;  // sizes, module and atom are fixed once registered
  }
}

// Indexes from 0 up are byte offsets into the class's extra bytes and negative ones name a field,
// cut to 16 bits. Zero also stands for failure. The other word and long calls split the index in
// the same way.
QV_CAPI WORD GetClassWord(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  uint32_t v;
  if (index >= 0) return platform::extra_get(w->cls->extra, index, 2, &v) ? static_cast<WORD>(v) : 0;
  LONG_PTR* unused = nullptr;
  LONG_PTR value;
  return class_field(w->cls.get(), index, &unused, &value) ? static_cast<WORD>(value) : 0;
}

QV_CAPI WORD SetClassWord(HWND hwnd, int index, WORD value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    uint32_t old;
    if (!platform::extra_get(w->cls->extra, index, 2, &old)) return 0;
    // The pointer map needs no update here: extra_get_ptr notices when the bytes no longer match.
    platform::extra_set(w->cls->extra, index, 2, value);
    return static_cast<WORD>(old);
  }
  LONG_PTR old;
  return set_class_field(w->cls.get(), index, value, &old) ? static_cast<WORD>(old) : 0;
}

QV_CAPI LONG_PTR GetClassLongPtr(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  LONG_PTR value;
  if (index >= 0) return platform::extra_get_ptr(w->cls->extra, w->cls->extra_ptrs, index, &value) ? value : 0;
  LONG_PTR* unused = nullptr;
  return class_field(w->cls.get(), index, &unused, &value) ? value : 0;
}

QV_CAPI LONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  LONG_PTR old;
  if (index >= 0) {
    return platform::extra_set_ptr(w->cls->extra, w->cls->extra_ptrs, index, value, &old) ? old : 0;
  }
  return set_class_field(w->cls.get(), index, value, &old) ? old : 0;
}

QV_CAPI LONG GetClassLong(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  // A 64-bit procedure address does not fit a LONG, so a token goes out in its place, which
  // SetClassLong and CallWindowProc can turn back.
  if (index == GCL_WNDPROC) return platform::proc_token(w->cls->proc);
  if (index >= 0) {
    uint32_t v;
    return platform::extra_get(w->cls->extra, index, 4, &v) ? static_cast<LONG>(v) : 0;
  }
  return static_cast<LONG>(GetClassLongPtr(hwnd, index));
}

QV_CAPI LONG SetClassLong(HWND hwnd, int index, LONG value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (index == GCL_WNDPROC) {
    // With false, a 32-bit value must be a token or the low half of a known procedure; anything
    // else returns 0 and changes nothing.
    WNDPROC p = platform::proc_from_value(value, false);
    if (!p) return 0;
    LONG old = platform::proc_token(w->cls->proc);
    w->cls->proc = p;
    return old;
  }
  if (index >= 0) {
    uint32_t old;
    if (!platform::extra_get(w->cls->extra, index, 4, &old)) return 0;
    platform::extra_set(w->cls->extra, index, 4, static_cast<uint32_t>(value));
    // Drops the wide value at this offset. Otherwise, writing a number that happens to equal its
    // low half would bring the old upper half back in extra_get_ptr.
    w->cls->extra_ptrs.erase(index);
    return static_cast<LONG>(old);
  }
  return static_cast<LONG>(SetClassLongPtr(hwnd, index, value));
}

// ---- creation and destruction ----

QV_CAPI HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, void* param) {
  using namespace platform;
  Task* task = current_task();
  // The desktop as parent means the same as none. Such a window is top-level, so together with
  // WS_CHILD the call fails just below.
  if (is_desktop(parent)) parent = nullptr;
  if (parent && !W(parent)) return nullptr;
  if ((style & WS_CHILD) && !parent) return nullptr;
  auto cls = find_class(class_name, instance, false);
  if (!cls) return nullptr;
  HWND hwnd = new_handle();
  if (!hwnd) return nullptr;

  apply_cw_defaults(style, parent, &x, &y, &width, &height);
  auto rec = std::make_unique<Window>();
  Window* w = rec.get();
  w->hwnd = hwnd;
  w->cls = cls;
  w->task = task;
  if (style & WS_CHILD) {
    w->parent = parent;
    // For a child the menu argument carries the control's number, not a menu.
    w->id = static_cast<UINT>(reinterpret_cast<uintptr_t>(menu));
  } else {
    // An owner is raised to its top-level window, so passing a button as parent makes the dialog
    // around it the owner. The owner is marked as referenced so that DestroyWindow and free_window
    // search for windows that name it.
    w->owner = parent ? wm::top_level_of(parent) : nullptr;
    if (Window* o = W(w->owner)) o->referenced = true;
    w->menu = menu;
  }
  // The window is built hidden and in its normal state. These bits are held back and applied
  // through ShowWindow at the end, while the CREATESTRUCT still shows the style as requested.
  DWORD initial_show = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  w->style = style & ~initial_show;
  w->ex_style = ex_style;
  w->instance = instance;
  w->proc = cls->proc;
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w->client = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  w->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
  cls->windows++;
  // The record must be in the table before the first message, since the calls a window procedure
  // makes find the window through W(). The raw pointer w stays valid, because only ownership
  // moves.
  D().table[hv(hwnd)] = std::move(rec);
  // Top-level windows start at the top of the z-order and children at the bottom, so children end
  // up listed in the order of their creation.
  link(w, !w->parent);

  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;

  // Top-level windows with a sizing frame may set their own size limits before creation goes on.
  // By default the minimum is 100 by 28, so a requested width of 50 becomes 100; on a 1024-wide
  // screen the maximum is 1024 + 2 * 4 = 1032.
  if (!w->parent && (style & WS_THICKFRAME)) {
    MINMAXINFO mmi{};
    RECT scr = screen_rect();
    mmi.ptMaxSize = POINT{scr.right, scr.bottom};
    mmi.ptMaxPosition = POINT{0, 0};
    mmi.ptMinTrackSize = POINT{wm::metric(SM_CXMINTRACK), wm::metric(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{scr.right + 2 * wm::metric(SM_CXFRAME), scr.bottom + 2 * wm::metric(SM_CYFRAME)};
    send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    if (!(w = W(hwnd))) return nullptr;
    // std::clamp needs a lower bound no greater than the upper one. The inner max keeps this true
    // when a handler returns a maximum below the minimum; the minimum then wins.
    int cx = std::clamp(width, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    int cy = std::clamp(height, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    w->rect.right = w->rect.left + cx;
    w->rect.bottom = w->rect.top + cy;
    cs.cx = cx;
    cs.cy = cy;
  }

  if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    // A refused WM_NCCREATE is undone with WM_NCDESTROY alone: WM_CREATE was never sent, so
    // WM_DESTROY is not sent either.
    if (W(hwnd)) {
      send(hwnd, WM_NCDESTROY, 0, 0);
      wm::forget_window_messages(hwnd);
      if (Window* gone = W(hwnd)) free_window(gone);
    }
    return nullptr;
  }
  if (!(w = W(hwnd))) return nullptr;
  // Until this point the client area was set to the whole window. WM_CREATE handlers may ask for
  // the client size, so it has to be worked out before that message.
  recalc_client(w);
  if (!(w = W(hwnd))) return nullptr;
  // By now the window is complete enough for the ordinary path, so a refusal here goes through
  // DestroyWindow with its full set of messages.
  if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!(w = W(hwnd))) return nullptr;
  send(hwnd, WM_SIZE, SIZE_RESTORED,
       MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
  if (!(w = W(hwnd))) return nullptr;
  // Reports the client area's corner, not the window's, in the parent's coordinates, or the
  // screen's for a top-level window.
  send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
  if (!(w = W(hwnd))) return nullptr;
  if (w->parent && !(ex_style & WS_EX_NOPARENTNOTIFY)) {
    send(w->parent, WM_PARENTNOTIFY, WM_CREATE, MAKELPARAM(hv(hwnd), w->id));
    if (!(w = W(hwnd))) return nullptr;
  }
  w->created = true;
  notify(hwnd, WindowChange::kCreated, w->rect);
  if (initial_show & WS_MINIMIZE) {
    ShowWindow(hwnd, (initial_show & WS_VISIBLE) ? SW_SHOWMINNOACTIVE : SW_MINIMIZE);
    // ShowWindow turns WS_VISIBLE on for any command but SW_HIDE, so the bit is taken off again if
    // the creator did not ask for a visible window.
    if ((w = W(hwnd)) && !(initial_show & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
  } else if (initial_show & WS_MAXIMIZE) {
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    if ((w = W(hwnd)) && !(initial_show & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
  } else if (initial_show & WS_VISIBLE) {
    // SW_SHOWNA shows a child without activating anything.
    ShowWindow(hwnd, w->parent ? SW_SHOWNA : SW_SHOW);
  }
  // The handlers run by ShowWindow may have destroyed the window, and the caller must not get a
  // dead handle.
  return W(hwnd) ? hwnd : nullptr;
}

QV_CAPI HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          void* param) {
  return CreateWindowEx(0, class_name, window_name, style, x, y, width, height, parent, menu,
                        instance, param);
}

QV_CAPI BOOL DestroyWindow(HWND hwnd) {
  using namespace platform;
  Window* w = W(hwnd);
  // FALSE also answers a nested call for a window already on its way out.
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  // Owned windows go first, while their owner still exists.
  std::vector<HWND> owned;
  // Handles are collected before any owned window is destroyed, because destroying one runs
  // handlers that can alter the table during the walk.
  if (w->referenced) {
    for (auto& other : D().table) {
      if (other && other->owner == hwnd && !other->destroying) owned.push_back(other->hwnd);
    }
  }
  for (HWND o : owned) DestroyWindow(o);
  // The handlers of an owned window may have finished this one off. That still counts as success.
  if (!(w = W(hwnd))) return TRUE;
  if (w->parent && !(w->ex_style & WS_EX_NOPARENTNOTIFY) && W(w->parent)) {
    send(w->parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELPARAM(hv(hwnd), w->id));
    if (!(w = W(hwnd))) return TRUE;
  }
  RECT old = w->rect;
  if (w->style & WS_VISIBLE) {
    // The visible bit is cleared before the notification, so an observer that asks finds the
    // window hidden. Observers hear kHidden before kDestroying, and both while the record and its
    // children still exist.
    w->style &= ~WS_VISIBLE;
    notify(hwnd, WindowChange::kHidden, old);
  }
  notify(hwnd, WindowChange::kDestroying, old);
  wm::release_input_state(hwnd);
  destroy_tree(hwnd);
  return TRUE;
}

QV_CAPI BOOL IsWindow(HWND hwnd) { return platform::is_desktop(hwnd) || W(hwnd) != nullptr; }

QV_CAPI HTASK GetWindowTask(HWND hwnd) { return platform::task_handle(platform::window_task(hwnd)); }

// ---- links ----

QV_CAPI HWND GetParent(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return nullptr;
  // The answer depends on the style bit: the parent for WS_CHILD, otherwise the owner, which may
  // be null.
  if (w->style & WS_CHILD) return w->parent;
  return w->owner;
}

// Moves a window to another parent, or to the top level for null or the desktop, and puts it on
// top of its new siblings. Returns the old parent, with the desktop standing for none, or nullptr
// on failure. WS_CHILD is left as it was.
QV_CAPI HWND SetParent(HWND child, HWND new_parent) {
  using namespace platform;
  Window* w = W(child);
  if (!w) return nullptr;
  if (is_desktop(new_parent)) new_parent = nullptr;
  if (new_parent && !W(new_parent)) return nullptr;
  // A window cannot become a child of itself or of one of its descendants.
  for (HWND p = new_parent; p; p = W(p) ? W(p)->parent : nullptr) {
    // Walks up from the new parent. Without this test a loop could form, and the walks up the
    // parents in showing() and window_origin_screen would never end.
    if (p == child) return nullptr;
  }
  HWND old = w->parent ? w->parent : GetDesktopWindow();
  RECT old_rect;
  window_screen_rects(child, &old_rect, nullptr);
  // Both the old screen position and the old sibling list depend on the present parent, so they
  // are dealt with before the field changes.
  unlink(w);
  w->parent = new_parent;
  if (new_parent) {
    // Keep the window where it is on the screen.
    RECT pc;
    window_screen_rects(new_parent, nullptr, &pc);
    // For a window at (200,150) on the screen and a new parent whose client area starts at
    // (104,73), the new position is (96,77).
    w->rect = RECT{old_rect.left - pc.left, old_rect.top - pc.top, old_rect.right - pc.left, old_rect.bottom - pc.top};
  } else {
    w->rect = old_rect;
  }
  link(w, true);
  notify(child, WindowChange::kMoved, old_rect);
  return old;
}

QV_CAPI HWND GetDesktopWindow(void) { return platform::to_hwnd(platform::kDesktopHandle); }

QV_CAPI HWND GetWindow(HWND hwnd, UINT cmd) {
  using namespace platform;
  // The desktop has no record or siblings, so GW_CHILD is the one relation it answers.
  if (is_desktop(hwnd)) {
    if (cmd == GW_CHILD) return D().top_level.empty() ? nullptr : D().top_level.front();
    return nullptr;
  }
  Window* w = W(hwnd);
  if (!w) return nullptr;
  auto& sib = siblings_of(w);
  // Lists run from top to bottom, so "next" is the window just below and "previous" the one just
  // above. Either end gives nullptr.
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front();
    case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back();
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == sib.end() || it == sib.begin()) ? nullptr : *(it - 1);
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    default: return nullptr;
  }
}

QV_CAPI HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) hwnd = GetDesktopWindow();
  return GetWindow(hwnd, GW_CHILD);
}

QV_CAPI HWND GetNextWindow(HWND hwnd, UINT cmd) {
  if (cmd != GW_HWNDNEXT && cmd != GW_HWNDPREV) return nullptr;
  return GetWindow(hwnd, cmd);
}

QV_CAPI HWND GetLastActivePopup(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return nullptr;
  // A pop-up that has been destroyed or hidden does not count; the window itself is returned then.
  if (w->last_active_popup && W(w->last_active_popup) && (W(w->last_active_popup)->style & WS_VISIBLE)) {
    return w->last_active_popup;
  }
  return hwnd;
}

// Records which owned popup of its owner was activated last (GetLastActivePopup).
namespace platform::wm {
void note_activated(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w || !w->owner) return;
  if (Window* o = W(w->owner)) o->last_active_popup = hwnd;
  // The mark goes on the pop-up, not on the owner: when the pop-up is destroyed, free_window has
  // to find the owner that still names it.
  w->referenced = true;
}
}  // namespace platform::wm

QV_CAPI BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = W(hwnd);
  if (!W(parent) || !w) return FALSE;
  // Climbs until it meets the parent or a window without WS_CHILD. A window is not its own child,
  // and an owned pop-up is not a child of its owner.
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = W(w->parent);
  }
  return FALSE;
}

QV_CAPI int GetDlgCtrlID(HWND hwnd) {
  Window* w = W(hwnd);
  return (w && (w->style & WS_CHILD)) ? static_cast<int>(w->id) : 0;
}

QV_CAPI BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) return FALSE;
  // A copy of the list, so the callback may create, destroy or restack windows. Ones created
  // meanwhile are not visited, and ones destroyed meanwhile are skipped.
  std::vector<HWND> list = platform::D().top_level;
  for (HWND h : list) {
    if (W(h) && !proc(h, lparam)) return FALSE;
  }
  return TRUE;
}

// Visits each child before that child's own children. False means the callback asked to stop and
// passes up through all levels; a parent that has gone counts as finished, not as a stop.
static bool enum_children(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  Window* p = W(parent);
  if (!p) return true;
  std::vector<HWND> kids = p->children;
  for (HWND k : kids) {
    if (!W(k)) continue;
    if (!proc(k, lparam)) return false;
    if (!enum_children(k, proc, lparam)) return false;
  }
  return true;
}

QV_CAPI BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) return FALSE;
  // For null or the desktop the walk covers the top-level windows and all their descendants.
  if (!parent || platform::is_desktop(parent)) {
    std::vector<HWND> list = platform::D().top_level;
    for (HWND h : list) {
      if (!W(h)) continue;
      if (!proc(h, lparam) || !enum_children(h, proc, lparam)) return FALSE;
    }
    return TRUE;
  }
  if (!W(parent)) return FALSE;
  return enum_children(parent, proc, lparam) ? TRUE : FALSE;
}

QV_CAPI BOOL EnumTaskWindows(HTASK htask, WNDENUMPROC proc, LPARAM lparam) {
  // A null handle means the calling task.
  platform::Task* task = htask ? platform::task_from_handle(htask) : platform::current_task();
  if (!task || !proc) return FALSE;
  std::vector<HWND> list = platform::D().top_level;
  for (HWND h : list) {
    Window* w = W(h);
    if (w && w->task == task && !proc(h, lparam)) return FALSE;
  }
  return TRUE;
}

// Searches top-level windows from the top down and returns the first match. A null class or title
// matches anything, both comparisons ignore case, and windows being destroyed are passed over.
QV_CAPI HWND FindWindow(LPCSTR class_name, LPCSTR window_name) {
  using namespace platform;
  ATOM atom = (class_name && IS_INTRESOURCE(class_name)) ? static_cast<ATOM>(reinterpret_cast<uintptr_t>(class_name)) : 0;
  for (HWND h : D().top_level) {
    Window* w = W(h);
    if (!w || w->destroying) continue;
    if (class_name) {
      bool match = atom ? w->cls->atom == atom : ieq(w->cls->name, class_name);
      if (!match) continue;
    }
    if (window_name && !ieq(w->text, window_name)) continue;
    return h;
  }
  return nullptr;
}

// ---- window fields ----

static bool window_field_ptr(Window* w, int index, LONG_PTR* value) {
  switch (index) {
    case GWL_WNDPROC: *value = reinterpret_cast<LONG_PTR>(w->proc); return true;
    case GWL_HINSTANCE: *value = reinterpret_cast<LONG_PTR>(w->instance); return true;
    // Parent or owner, and in GWL_ID number or menu, share an index, with WS_CHILD deciding which
    // is meant. Clearing or setting that bit through GWL_STYLE thus also changes what these
    // indexes reach.
    case GWL_HWNDPARENT: *value = reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner); return true;
    case GWL_ID: *value = (w->style & WS_CHILD) ? static_cast<LONG_PTR>(w->id) : reinterpret_cast<LONG_PTR>(w->menu); return true;
    case GWL_STYLE: *value = static_cast<LONG>(w->style); return true;
    case GWL_EXSTYLE: *value = static_cast<LONG>(w->ex_style); return true;
    case GWL_USERDATA: *value = w->userdata; return true;
    default: return false;
  }
}

static bool set_window_field_ptr(HWND hwnd, int index, LONG_PTR value, LONG_PTR* old, bool may_be_pointer) {
  using namespace platform;
  // The record is used without a null test, so callers must have checked the handle. The old value
  // is read before any change, and an unknown index fails there.
  Window* w = W(hwnd);
  if (!window_field_ptr(w, index, old)) return false;
  switch (index) {
    case GWL_WNDPROC: {
      WNDPROC p = proc_from_value(value, may_be_pointer);
      if (!p) return false;
      remember_proc(p);
      w->proc = p;
      return true;
    }
    case GWL_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); return true;
    case GWL_HWNDPARENT: {
      HWND h = reinterpret_cast<HWND>(value);
      if (w->style & WS_CHILD) {
        SetParent(hwnd, h);
      } else {
        // An owner is reduced to its top-level window, as in CreateWindowEx. A dead handle, or the
        // window itself, clears the owner.
        w->owner = (h && W(h) && h != hwnd) ? wm::top_level_of(h) : nullptr;
        if (Window* o = W(w->owner)) o->referenced = true;
      }
      return true;
    }
    case GWL_ID:
      if (w->style & WS_CHILD) {
        w->id = static_cast<UINT>(value);
      } else {
        w->menu = reinterpret_cast<HMENU>(value);
      }
      return true;
    case GWL_STYLE: {
      RECT r = w->rect;
      DWORD before = w->style;
      w->style = static_cast<DWORD>(value);
      // The exclusive-or is non-zero only if WS_VISIBLE flipped, so observers hear of showing or
      // hiding just then. The general style notification follows in either case.
      if ((before ^ w->style) & WS_VISIBLE) {
        notify(hwnd, (w->style & WS_VISIBLE) ? WindowChange::kShown : WindowChange::kHidden, r);
      }
      notify(hwnd, WindowChange::kStyle, r);
      return true;
    }
    case GWL_EXSTYLE: {
      w->ex_style = static_cast<DWORD>(value);
      notify(hwnd, WindowChange::kStyle, w->rect);
      return true;
    }
    case GWL_USERDATA: w->userdata = value; return true;
    default: return false;
  }
}

QV_CAPI LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  LONG_PTR value;
  // A positive offset needs room for just four bytes, though the full value comes back while its
  // map entry still matches.
  if (index >= 0) return platform::extra_get_ptr(w->extra, w->extra_ptrs, index, &value) ? value : 0;
  return window_field_ptr(w, index, &value) ? value : 0;
}

QV_CAPI LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  LONG_PTR old;
  if (index >= 0) return platform::extra_set_ptr(w->extra, w->extra_ptrs, index, value, &old) ? old : 0;
  return set_window_field_ptr(hwnd, index, value, &old, true) ? old : 0;
}

QV_CAPI LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  // Gives a token in place of the address, as in GetClassLong.
  if (index == GWL_WNDPROC) return platform::proc_token(w->proc);
  if (index >= 0) {
    uint32_t v;
    return platform::extra_get(w->extra, index, 4, &v) ? static_cast<LONG>(v) : 0;
  }
  return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

QV_CAPI LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (index == GWL_WNDPROC) {
    // The token is made before the change, so a subclassing program gets the previous procedure
    // back in a form that CallWindowProc accepts.
    LONG old = platform::proc_token(w->proc);
    LONG_PTR unused;
    return set_window_field_ptr(hwnd, index, value, &unused, false) ? old : 0;
  }
  if (index >= 0) {
    uint32_t old;
    if (!platform::extra_get(w->extra, index, 4, &old)) return 0;
    platform::extra_set(w->extra, index, 4, static_cast<uint32_t>(value));
    // As in SetClassLong, a stale upper half must not come back when the new low half happens to
    // match it.
    w->extra_ptrs.erase(index);
    return static_cast<LONG>(old);
  }
  LONG_PTR stored = value;
  // Keeps a style with the top bit set, such as WS_POPUP, from spreading that bit into the upper
  // half: 0x80000000 stays 0x80000000.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) stored = static_cast<LONG_PTR>(static_cast<uint32_t>(value));
  LONG_PTR old;
  return set_window_field_ptr(hwnd, index, stored, &old, false) ? static_cast<LONG>(old) : 0;
}

QV_CAPI WORD GetWindowWord(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    uint32_t v;
    return platform::extra_get(w->extra, index, 2, &v) ? static_cast<WORD>(v) : 0;
  }
  LONG_PTR value;
  return window_field_ptr(w, index, &value) ? static_cast<WORD>(value) : 0;
}

QV_CAPI WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    uint32_t old;
    if (!platform::extra_get(w->extra, index, 2, &old)) return 0;
    platform::extra_set(w->extra, index, 2, value);
    return static_cast<WORD>(old);
  }
  // Just these three fields can be set through a word. Window handles end at 0xFFFE, so they pass
  // through unharmed.
  if (index != GWW_HINSTANCE && index != GWW_HWNDPARENT && index != GWW_ID) return 0;
  LONG_PTR old;
  return set_window_field_ptr(hwnd, index, static_cast<LONG_PTR>(value), &old, false) ? static_cast<WORD>(old) : 0;
}

// ---- properties ----

static std::string prop_key(LPCSTR name) {
  // Numbers and text share one list of string keys: the atom 5 becomes "#5", and names are
  // lower-cased, so "Data" and "DATA" are the same property.
  if (IS_INTRESOURCE(name)) {
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(name));
    key.insert(key.begin(), '#');
    return key;
  }
  return platform::lower(name);
}

QV_CAPI BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  Window* w = W(hwnd);
  if (!w || !name || (!IS_INTRESOURCE(name) && !*name)) return FALSE;
  std::string key = prop_key(name);
  for (auto& p : w->props) {
    if (p.key == key) {
      // Setting an existing property replaces its data but keeps its place and the spelling first
      // given, which EnumProps reports.
      p.data = data;
      return TRUE;
    }
  }
  platform::Prop p;
  p.key = key;
  if (IS_INTRESOURCE(name)) {
    p.atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  } else {
    p.name = name;
  }
  p.data = data;
  w->props.push_back(std::move(p));
  return TRUE;
}

QV_CAPI HANDLE GetProp(HWND hwnd, LPCSTR name) {
  Window* w = W(hwnd);
  if (!w || !name) return nullptr;
  std::string key = prop_key(name);
  for (auto& p : w->props) {
    if (p.key == key) return p.data;
  }
  return nullptr;
}

// Hands the stored value back to the caller and drops the entry; the data itself is not freed.
QV_CAPI HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  Window* w = W(hwnd);
  if (!w || !name) return nullptr;
  std::string key = prop_key(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (it->key == key) {
      HANDLE data = it->data;
      w->props.erase(it);
      return data;
    }
  }
  return nullptr;
}

QV_CAPI int EnumProps(HWND hwnd, PROPENUMPROC proc) {
  Window* w = W(hwnd);
  if (!w || !proc || w->props.empty()) return -1;
  std::vector<platform::Prop> props = w->props;  // the callback may remove properties
  // Returns the callback's last result, so 0 means it stopped the walk. A window without
  // properties gives -1.
  int last = -1;
  for (auto& p : props) {
    LPCSTR name = p.atom ? MAKEINTATOM(p.atom) : p.name.c_str();
    last = proc(hwnd, name, p.data);
    if (!last) break;
  }
  return last;
}

// ---- text ----

QV_CAPI int GetWindowText(HWND hwnd, LPSTR buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  // Terminated at once, so the buffer holds an empty string even if the handle turns out to be
  // bad.
  buffer[0] = '\0';
  Window* w = W(hwnd);
  if (!w) return 0;
  if (w->task != platform::current_task()) {
    // Another task's window: read the stored title rather than wait for that task.
    size_t n = std::min(w->text.size(), static_cast<size_t>(max_count - 1));
    memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  }
  LRESULT n = SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_count), reinterpret_cast<LPARAM>(buffer));
  if (n < 0) n = 0;
  // A window procedure may return any count. Limiting it to max_count - 1 keeps the terminator
  // inside the buffer.
  if (n > max_count - 1) n = max_count - 1;
  buffer[n] = '\0';
  return static_cast<int>(n);
}

QV_CAPI void SetWindowText(HWND hwnd, LPCSTR text) {
  if (!W(hwnd)) return;
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

QV_CAPI int GetWindowTextLength(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return 0;
  // Uses the stored text for another task's window, in line with GetWindowText, so neither call
  // has to wait for that task.
  if (w->task != platform::current_task()) return static_cast<int>(w->text.size());
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- geometry ----

QV_CAPI void GetClientRect(HWND hwnd, RECT* rect) {
  // Client coordinates start at (0,0), so right and bottom are the width and height. An unknown
  // window gives an empty rectangle.
  if (!rect) return;
  RECT c{};
  if (platform::window_screen_rects(hwnd, nullptr, &c)) {
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  } else {
    *rect = RECT{0, 0, 0, 0};
  }
}

QV_CAPI void GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  if (!platform::window_screen_rects(hwnd, rect, nullptr)) *rect = RECT{0, 0, 0, 0};
}

QV_CAPI void ClientToScreen(HWND hwnd, POINT* point) {
  RECT c;
  if (!point || !platform::window_screen_rects(hwnd, nullptr, &c)) return;
  point->x += c.left;
  point->y += c.top;
}

QV_CAPI void ScreenToClient(HWND hwnd, POINT* point) {
  RECT c;
  if (!point || !platform::window_screen_rects(hwnd, nullptr, &c)) return;
  point->x -= c.left;
  point->y -= c.top;
}

QV_CAPI void MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (!points) return;
  // A null window stands for the screen, whose corner stays (0,0). From a client area at (104,73)
  // to the screen, the point (10,10) becomes (114,83). If either handle is bad, no point is
  // changed.
  RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
  if (from && !platform::window_screen_rects(from, nullptr, &a)) return;
  if (to && !platform::window_screen_rects(to, nullptr, &b)) return;
  int dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
}

static bool rect_has(const RECT& r, POINT p) {
  // Right and bottom edges lie outside, so two windows side by side never both claim a point and
  // an empty rectangle contains none.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

QV_CAPI HWND WindowFromPoint(POINT point) {
  using namespace platform;
  HWND found = nullptr;
  for (HWND h : D().top_level) {
    Window* w = W(h);
    RECT r;
    if (!w || !(w->style & WS_VISIBLE) || !window_screen_rects(h, &r, nullptr) || !rect_has(r, point)) continue;
    found = h;
    break;
  }
  // A disabled top-level window is itself the answer; the search does not go on to its children.
  if (!found || (W(found)->style & WS_DISABLED)) return found;
  // Descend into the visible, enabled children under the point.
  for (;;) {
    Window* w = W(found);
    RECT client;
    window_screen_rects(found, nullptr, &client);
    // The point lies on the frame, caption or scroll bars, which no child can cover.
    if (!rect_has(client, point)) return found;
    HWND next = nullptr;
    std::vector<HWND> kids = w->children;  // WM_NCHITTEST below may change the list
    for (HWND k : kids) {
      Window* kw = W(k);
      RECT r;
      if (!kw || !(kw->style & WS_VISIBLE) || !window_screen_rects(k, &r, nullptr) || !rect_has(r, point)) continue;
      // A window of this task that calls itself transparent (group boxes, static text) lets
      // the point through to the windows beneath it.
      if (kw->task == current_task() && SendMessage(k, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTTRANSPARENT) {
        // The hit-test handler may have destroyed the window being searched, and then there is
        // nothing left to report.
        if (!W(found)) return nullptr;
        continue;
      }
      if (kw->style & WS_DISABLED) return found;
      next = k;
      break;
    }
    if (!next) return found;
    found = next;
  }
}

// Looks at direct children only, with the point in the parent's client coordinates. Unlike
// WindowFromPoint it also returns hidden and disabled children. The parent is returned if no child
// is hit, and nullptr for a point outside its client area.
QV_CAPI HWND ChildWindowFromPoint(HWND parent, POINT point) {
  using namespace platform;
  RECT client;
  if (!window_screen_rects(parent, nullptr, &client)) return nullptr;
  POINT screen{point.x + client.left, point.y + client.top};
  RECT whole;
  window_screen_rects(parent, &whole, nullptr);
  if (is_desktop(parent)) {
    for (HWND h : D().top_level) {
      RECT r;
      if (window_screen_rects(h, &r, nullptr) && rect_has(r, screen)) return h;
    }
    return parent;
  }
  RECT local{0, 0, client.right - client.left, client.bottom - client.top};
  if (!rect_has(local, point)) return nullptr;
  for (HWND k : W(parent)->children) {
    RECT r;
    if (window_screen_rects(k, &r, nullptr) && rect_has(r, screen)) return k;
  }
  return parent;
}

// ---- position, size, z-order, showing ----

namespace platform::wm {
void activate_window(HWND hwnd, bool from_show);  // input.cpp
void activate_next(HWND hwnd);                      // input.cpp
HWND active_window();                               // input.cpp
}  // namespace platform::wm

// The single path by which position, size, z-order and visibility change together. The window may
// adjust the request in WM_WINDOWPOSCHANGING; then the record is updated, the observers are told,
// WM_WINDOWPOSCHANGED goes out, and activation is settled last.
QV_CAPI BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  using namespace platform;
  Window* w = W(hwnd);
  if (!w) return FALSE;
  WINDOWPOS wp{hwnd, insert_after, x, y, cx, cy, flags};
  // Parts the caller leaves alone are filled with the present values, so a WM_WINDOWPOSCHANGING
  // handler sees real numbers and the new rectangle can be built without special cases.
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  // Showing a visible window or hiding a hidden one is dropped here, so observers do not hear of a
  // change that did not happen.
  if ((flags & SWP_SHOWWINDOW) && (w->style & WS_VISIBLE)) wp.flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !(w->style & WS_VISIBLE)) wp.flags &= ~SWP_HIDEWINDOW;
  if (!(flags & SWP_NOSENDCHANGING)) {
    send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = W(hwnd))) return FALSE;
  }
  // The handler may have edited the flags as well as the numbers, so from here on its version
  // counts.
  flags = wp.flags;
  RECT old = w->rect;
  RECT old_client = w->client;
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  RECT nr{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  bool moved = nr.left != old.left || nr.top != old.top;
  bool sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) w->rect = nr;
  // A mere move keeps the client area, which is stored relative to the window's corner.
  // WM_NCCALCSIZE is needed only for a new size or a changed frame.
  if (sized || (flags & SWP_FRAMECHANGED)) {
    recalc_client(w);
    if (!(w = W(hwnd))) return FALSE;
  }
  if (!(flags & SWP_NOZORDER)) {
    HWND after = wp.hwndInsertAfter;
    if (after == HWND_TOPMOST) {
      // The bit is set before linking because link() reads it to choose between the topmost group
      // and the normal windows.
      w->ex_style |= WS_EX_TOPMOST;
      link(w, true);
    } else if (after == HWND_NOTOPMOST) {
      w->ex_style &= ~WS_EX_TOPMOST;
      link(w, true);
    } else if (after == HWND_TOP) {
      link(w, true);
    } else if (after == HWND_BOTTOM) {
      link(w, false);
    } else if (Window* a = W(after); a && a->parent == w->parent && after != hwnd) {
      auto& sib = siblings_of(w);
      // Puts the window directly below the given one: with A, B, C, placing C after A gives A, C,
      // B. The position is searched for after the removal, which shifts the list.
      sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
      auto it = std::find(sib.begin(), sib.end(), after);
      sib.insert(it == sib.end() ? sib.end() : it + 1, hwnd);
    }
    notify(hwnd, WindowChange::kZOrder, old);
  }
  if (flags & SWP_SHOWWINDOW) {
    w->style |= WS_VISIBLE;
    notify(hwnd, WindowChange::kShown, old);
  } else if (flags & SWP_HIDEWINDOW) {
    w->style &= ~WS_VISIBLE;
    notify(hwnd, WindowChange::kHidden, old);
  }
  if (moved) notify(hwnd, WindowChange::kMoved, old);
  // A changed client area counts as a new size too, for instance when a frame change leaves the
  // outer rectangle as it was.
  if (sized || old_client.left != w->client.left || old_client.top != w->client.top ||
      old_client.right != w->client.right || old_client.bottom != w->client.bottom) {
    notify(hwnd, WindowChange::kSized, old);
  }
  if (flags & SWP_FRAMECHANGED) notify(hwnd, WindowChange::kStyle, old);
  // If the client area shifted inside an unmoved window, its contents moved on the screen, so
  // SWP_NOMOVE is not added below. The observers' kMoved above covers just the outer corner.
  if (!moved && w->client.left != old_client.left) moved = true;
  if (!moved && w->client.top != old_client.top) moved = true;
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  // WM_WINDOWPOSCHANGED reports what the window ended up with, read from the record rather than
  // from the request.
  wp.x = w->rect.left;
  wp.y = w->rect.top;
  wp.cx = w->rect.right - w->rect.left;
  wp.cy = w->rect.bottom - w->rect.top;
  send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (!(w = W(hwnd))) return TRUE;
  // Only a visible top-level window that was not just hidden is activated, and only without
  // SWP_NOACTIVATE.
  if (!w->parent && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && !(flags & SWP_HIDEWINDOW)) {
    wm::activate_window(hwnd, false);
  }
  // A hidden window must not stay active, so activation passes on.
  if ((flags & SWP_HIDEWINDOW) && W(hwnd) && (wm::active_window() == hwnd)) wm::activate_next(hwnd);
  return TRUE;
}

QV_CAPI BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

QV_CAPI BOOL BringWindowToTop(HWND hwnd) {
  if (!W(hwnd)) return FALSE;
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The rectangle a maximized window takes: its parent's client area (the screen for top-level
// windows) with the frame outside it.
static RECT maximized_rect(Window* w) {
  RECT area;
  if (w->parent) {
    RECT c;
    platform::window_screen_rects(w->parent, nullptr, &c);
    area = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  } else {
    area = platform::screen_rect();
  }
  // The scroll bar bits are masked off so that the insets hold just the frame.
  RECT in = platform::wm::frame_insets(w->style & ~(WS_VSCROLL | WS_HSCROLL), w->ex_style, w->parent != nullptr);
  // The top uses in.left, the bare frame width, because in.top includes the caption, which must
  // stay on the screen. With a frame of 4 on a 1024 by 768 screen the result is (-4,-4,1028,772).
  return RECT{area.left - in.left, area.top - in.left, area.right + in.right, area.bottom + in.bottom};
}

static RECT minimized_rect(Window* w) {
  int cx = platform::wm::metric(SM_CXICON), cy = platform::wm::metric(SM_CYICON);
  POINT p = w->min_pos;
  // Without a chosen position the icon goes to the lower left, 8 pixels from both edges: on a
  // 768-line screen, a 32 by 32 icon gets (8,728,40,760).
  if (p.x < 0 || p.y < 0) {
    RECT area = platform::screen_rect();
    if (w->parent) {
      RECT c;
      platform::window_screen_rects(w->parent, nullptr, &c);
      area = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    }
    p = POINT{area.left + 8, area.bottom - cy - 8};
  }
  return RECT{p.x, p.y, p.x + cx, p.y + cy};
}

// Translates the command into a target state, works out the rectangle and style bits for it, and
// leaves the change to SetWindowPos. Returns whether the window had WS_VISIBLE before the call,
// also for an unknown command, which changes nothing.
QV_CAPI BOOL ShowWindow(HWND hwnd, int cmd) {
  using namespace platform;
  Window* w = W(hwnd);
  if (!w) return FALSE;
  bool was_visible = (w->style & WS_VISIBLE) != 0;
  bool show = cmd != SW_HIDE;
  bool activate = false;
  UINT size_type = SIZE_RESTORED;
  enum { kKeep, kRestore, kMinimize, kMaximize } state = kKeep;
  switch (cmd) {
    case SW_HIDE: break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: state = kRestore; activate = true; break;
    case SW_SHOWNOACTIVATE: state = kRestore; break;
    case SW_SHOWMINIMIZED: state = kMinimize; activate = true; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: state = kMinimize; break;
    case SW_SHOWMAXIMIZED: state = kMaximize; activate = true; break;
    case SW_SHOW: activate = true; break;
    case SW_SHOWNA: break;
    default: return was_visible;
  }
  // Sent only if the visibility is about to change, and before any field of the record is touched.
  if (show != was_visible) {
    send(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!(w = W(hwnd))) return was_visible;
  }
  // Activation is held back here and decided at the end, once the window has its final size.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  RECT target = w->rect;
  bool minimized = (w->style & WS_MINIMIZE) != 0;
  bool maximized = (w->style & WS_MAXIMIZE) != 0;
  bool geometry = false;
  if (state == kMinimize && !minimized) {
    // The normal rectangle is saved only when leaving the normal state. Saving it from a maximized
    // window would make a later restore return to the maximized size.
    if (!maximized) {
      w->normal_rect = w->rect;
      w->normal_valid = true;
    }
    w->restore_maximized = maximized;
    w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    target = minimized_rect(w);
    size_type = SIZE_MINIMIZED;
    geometry = true;
  } else if (state == kMaximize && !maximized) {
    if (!minimized) {
      w->normal_rect = w->rect;
      w->normal_valid = true;
    }
    w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    target = maximized_rect(w);
    // A position from SetWindowPlacement replaces the corner and keeps the maximized size.
    if (w->max_pos.x >= 0 && w->max_pos.y >= 0) {
      target = RECT{w->max_pos.x, w->max_pos.y, w->max_pos.x + (target.right - target.left),
                    w->max_pos.y + (target.bottom - target.top)};
    }
    size_type = SIZE_MAXIMIZED;
    geometry = true;
  } else if (state == kRestore && (minimized || maximized)) {
    // SW_RESTORE takes a window that was minimized while maximized back to maximized, whereas
    // SW_SHOWNORMAL goes straight to the normal rectangle.
    if (minimized && w->restore_maximized && cmd != SW_SHOWNORMAL) {
      w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
      target = maximized_rect(w);
      size_type = SIZE_MAXIMIZED;
    } else {
      w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
      if (w->normal_valid) target = w->normal_rect;
    }
    geometry = true;
  }
  if (!geometry) flags |= SWP_NOMOVE | SWP_NOSIZE;
  if (show && !was_visible) flags |= SWP_SHOWWINDOW;
  if (!show && was_visible) flags |= SWP_HIDEWINDOW;
  // Skipped when neither rectangle nor visibility changes. For a new state, SWP_FRAMECHANGED
  // forces the client area to be worked out again, since the style bits have already changed.
  if (geometry || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, flags | (geometry ? SWP_FRAMECHANGED : 0));
  }
  if (!(w = W(hwnd))) return was_visible;
  if (geometry) {
    // WM_WINDOWPOSCHANGED sent WM_SIZE with the restored type; say what happened.
    send(hwnd, WM_SIZE, size_type,
         MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
    if (!(w = W(hwnd))) return was_visible;
  }
  // Children are never activated by being shown.
  if (show && activate && !w->parent) {
    wm::activate_window(hwnd, true);
  } else if (!show && was_visible && wm::active_window() == hwnd) {
    wm::activate_next(hwnd);
  }
  return was_visible;
}

QV_CAPI void CloseWindow(HWND hwnd) {
  if (W(hwnd) && !(W(hwnd)->style & WS_CHILD)) ShowWindow(hwnd, SW_MINIMIZE);
}

QV_CAPI BOOL OpenIcon(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w || !(w->style & WS_MINIMIZE)) return FALSE;
  // SW_SHOWNORMAL ignores restore_maximized, so the window opens at its normal size.
  ShowWindow(hwnd, SW_SHOWNORMAL);
  return TRUE;
}

QV_CAPI BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  Window* w = W(hwnd);
  if (!w || !placement) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = w->restore_maximized ? WPF_RESTORETOMAXIMIZED : 0;
  if (w->style & WS_MINIMIZE) {
    placement->showCmd = SW_SHOWMINIMIZED;
  } else if (w->style & WS_MAXIMIZE) {
    placement->showCmd = SW_SHOWMAXIMIZED;
  } else {
    placement->showCmd = (w->style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
  }
  // The present rectangle is the normal one unless the window is minimized or maximized and has a
  // saved one.
  bool normal = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE)) || !w->normal_valid;
  placement->rcNormalPosition = normal ? w->rect : w->normal_rect;
  // While minimized, the icon's actual corner is reported, even if min_pos was never set.
  placement->ptMinPosition = (w->style & WS_MINIMIZE) ? POINT{w->rect.left, w->rect.top} : w->min_pos;
  placement->ptMaxPosition = w->max_pos;
  return TRUE;
}

QV_CAPI BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  Window* w = W(hwnd);
  if (!w || !placement) return FALSE;
  // The minimized position is taken only with its flag, the maximized one in any case; a negative
  // coordinate leaves the choice to ShowWindow.
  if (placement->flags & WPF_SETMINPOSITION) w->min_pos = placement->ptMinPosition;
  w->max_pos = placement->ptMaxPosition;
  w->restore_maximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
  const RECT& n = placement->rcNormalPosition;
  // While minimized or maximized, the new normal rectangle is only stored and takes effect at the
  // next restore. Otherwise the window moves there at once, before showCmd is applied.
  if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
    w->normal_rect = n;
    w->normal_valid = true;
  } else {
    SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!W(hwnd)) return TRUE;
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

QV_CAPI BOOL IsWindowVisible(HWND hwnd) {
  Window* w = W(hwnd);
  return (w && platform::showing(w)) ? TRUE : FALSE;
}

QV_CAPI BOOL IsIconic(HWND hwnd) {
  Window* w = W(hwnd);
  return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

QV_CAPI BOOL IsZoomed(HWND hwnd) {
  Window* w = W(hwnd);
  return (w && (w->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call, not whether the call succeeded.
QV_CAPI BOOL EnableWindow(HWND hwnd, BOOL enable) {
  using namespace platform;
  Window* w = W(hwnd);
  if (!w) return FALSE;
  bool was_disabled = (w->style & WS_DISABLED) != 0;
  // Nothing is sent or notified if the window is already in the wanted state.
  if (was_disabled == !enable) return was_disabled;
  RECT r = w->rect;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    HWND focus = GetFocus();
    // A disabled window must not keep the keyboard, and neither may its descendants. Changing the
    // focus can run handlers, hence the look-up afterwards.
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  if (!W(hwnd)) return was_disabled;
  notify(hwnd, enable ? WindowChange::kEnabled : WindowChange::kDisabled, r);
  send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

QV_CAPI BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = W(hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

QV_CAPI LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Accepts the tokens from GetWindowLong as well as real pointers, so old subclassing code can
  // pass on what it was given. A token that was never handed out gives 0.
  WNDPROC real = platform::proc_from_value(reinterpret_cast<LONG_PTR>(proc), true);
  if (!real) return 0;
  return real(hwnd, msg, wparam, lparam);
}
