// The item bar's core: its class and default font, the prototype table, the 20 item slots
// with their display order, the three ways of naming an item, layout, painting through the
// off-screen bitmap and the walk over the visible items.
#include <qvcontrols/vheader.h>

#include <algorithm>
#include <new>

#include "arial_font.h"
#include "library_data.h"

// Shared by the bars and filled in by REGISTER. The index is the cursor number that SETCURCURSOR
// takes: 0 arrow, 1 edge drag, 2 item move.
HCURSOR VHEADER::ACURSORS[3] = {nullptr, nullptr, nullptr};
const char* const VHEADER::SZCLASSNAME = "VHeaderWC";
BOOL VHEADER::BREGISTERED = 0;
HFONT VHEADER::HDEFFONT = nullptr;

namespace {

// Cursors 1 and 2 when the library's own resources gave them (the arrow stands in otherwise).
bool g_own_cursor[3] = {false, false, false};

// For positive values, a * b / c rounded to the nearest whole number: 7 * 1 / 2 gives 4. The
// product is formed in 64 bits so it cannot overflow before the division. A zero divisor gives -1.
int mul_div(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  long long half = (c > 0 ? c : -c) / 2;
  long long q = (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p - (p >= 0 ? half : -half)) / c;
  return static_cast<int>(q);
}

}  // namespace

// The layer's sans family stands for "Arial".
HFONT VHEADER::GETDEFAULTFONT(int size) {
  // Size less 4, times three quarters, is taken as points and turned into pixels. Size 20 gives 12
  // points, which at 96 pixels per inch is 12 * 96 / 72 = 16.
  return qvcontrols_arial_font(mul_div((size - 4) * 3 / 4, qvcontrols_screen_ppi(), 72));
}

// ---- PROTOTYPETABLE ----

PROTOTYPETABLEITERATOR::~PROTOTYPETABLEITERATOR() = default;

// Also revives an iterator that has run off the end. On an empty table VALID stays false even
// after this.
int PROTOTYPETABLEITERATOR::RESET() {
  pos_ = 0;
  return 1;
}

// The pointer leads into the table's own array, so it belongs to the table and its entry is
// emptied by CLEAR.
void* PROTOTYPETABLEITERATOR::CURRENT() { return VALID() ? &table_->entries[pos_] : nullptr; }

// Passing the last entry sets pos_ to -1, so further calls keep returning 0 until RESET.
int PROTOTYPETABLEITERATOR::NEXT() {
  if (!VALID()) return 0;
  ++pos_;
  if (pos_ >= table_->count) pos_ = -1;
  return VALID();
}

// Comparing with the table's present count also ends a walk whose table was cleared in the
// meantime.
int PROTOTYPETABLEITERATOR::VALID() { return table_ && pos_ >= 0 && pos_ < table_->count; }

// The copy starts at the same position on the same table and then moves by itself. The caller owns
// it and must expect null when memory runs out.
PROTOTYPETABLEITERATOR* PROTOTYPETABLEITERATOR::CLONE() {
  return new (std::nothrow) PROTOTYPETABLEITERATOR(*this);
}

PROTOTYPETABLE::PROTOTYPETABLE() : entries{}, count(0) {}

PROTOTYPETABLE::~PROTOTYPETABLE() { CLEAR(); }

// Returns a fresh clone that the caller owns, or null for an unknown name. The prototype itself is
// not handed out.
VHITEM* PROTOTYPETABLE::CREATE(const STRPP& name) {
  int i = FIND(name);
  return i < 0 || !entries[i].object ? nullptr : entries[i].object->CLONE();
}

int PROTOTYPETABLE::FIND(const STRPP& name) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].name == name) return i;
  }
  return -1;
}

// Stores a clone, so the caller keeps ownership of object. Null objects, names already present and
// a 51st entry are refused. The count grows last, so a failed clone leaves the table as it was.
int PROTOTYPETABLE::ADD(const STRPP& name, VHITEM* object) {
  if (!object || count >= 50 || FIND(name) >= 0) return 0;
  VHITEM* copy = object->CLONE();
  if (!copy) return 0;
  entries[count].name = name;
  entries[count].object = copy;
  ++count;
  return 1;
}

void PROTOTYPETABLE::CLEAR() {
  for (int i = 0; i < count; ++i) {
    delete entries[i].object;
    entries[i].object = nullptr;
    entries[i].name.EMPTY(1);
  }
  count = 0;
}

PROTOTYPETABLEITERATOR* PROTOTYPETABLE::NEWITERATOR() {
  return new (std::nothrow) PROTOTYPETABLEITERATOR(this);
}

// ---- class and construction ----

BOOL VHEADER::REGISTER() {
  if (qvcontrols_register_class(VClass::Header)) BREGISTERED = 1;
  if (HDEFFONT) DeleteObject(HDEFFONT);
  HDEFFONT = GETDEFAULTFONT(20);
  ACURSORS[0] = LoadCursor(nullptr, IDC_ARROW);
  const char* names[3] = {nullptr, "HorSplit", "MoveHead"};
  for (int i = 1; i < 3; ++i) {
    // The g_own_cursor flag tells a cursor loaded from the library's resources from the arrow
    // standing in for it. The shared system arrow must not be destroyed.
    if (g_own_cursor[i] && ACURSORS[i]) DestroyCursor(ACURSORS[i]);
    HCURSOR c = LoadCursor(qvcontrols_instance(), names[i]);
    g_own_cursor[i] = c != nullptr;
    ACURSORS[i] = c ? c : ACURSORS[0];
  }
  return BREGISTERED;
}

void VHEADER::UNREGISTER() {
  if (HDEFFONT) DeleteObject(HDEFFONT);
  HDEFFONT = nullptr;
  // Starts at 1 because slot 0 holds the system's arrow, which is not the library's to destroy.
  for (int i = 1; i < 3; ++i) {
    if (g_own_cursor[i] && ACURSORS[i]) DestroyCursor(ACURSORS[i]);
    g_own_cursor[i] = false;
    ACURSORS[i] = nullptr;
  }
}


// The members holding a slot number start at -1, meaning none, because 0 is a valid slot. The
// images and a font passed in are stored as given and not deleted by the destructor.
VHEADER::VHEADER(VIMAGELIST* images, HFONT font, unsigned long style)
    : style_(style),
      font_(nullptr),
      images_(images),
      artist_(&MAINARTIST),
      bitmap_(nullptr),
      slots_{},
      maxwidth_(-1),
      minitemwidth_(7),
      draglimit_(0),
      count_(0),
      first_(-1),
      last_(-1),
      curcursor_(0),
      edgezone_{6, 3},
      hit_(-1),
      drag_(-1),
      firstchanged_(-1),
      pressed_(-1),
      pressedstate_(0),
      iter_(-1),
      cxclient_(0),
      xstart_(0) {
  // Buttons imply click-on-up: PROCLBUTUPONBUTTON then sends the press and the release together
  // when the mouse button comes up.
  if (style_ & VHS_BUTTONS) style_ |= VHS_CLICKONUP;
  if (!BREGISTERED) REGISTER();
  // Has to come after REGISTER, which creates HDEFFONT.
  font_ = font ? font : HDEFFONT;
  VHITEM* standard[4] = {new (std::nothrow) VHITEMTEXT(), new (std::nothrow) VHITEMPROGRESS(),
                         new (std::nothrow) VHITEMLABLE(), new (std::nothrow) VHITEMTABTEXT()};
  for (VHITEM* object : standard) {
    // A type whose default object could not be made is simply not offered.
    if (!object) continue;
    // The table keeps a clone, so the object made here is deleted right after.
    types_.ADD(object->ID(), object);
    delete object;
  }
}

// The window goes first, so that no paint message can reach items or a bitmap already deleted.
VHEADER::~VHEADER() {
  DESTROY();
  FLUSH();
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

// Without a rectangle the bar takes the full width of the parent's client area and a height of 20.
BOOL VHEADER::CREATEWND(::HWND parent, int id, RECT* rc) {
  RECT r{};
  if (rc) {
    r = *rc;
  } else {
    GetClientRect(parent, &r);
    r.bottom = 20;
  }
  DWORD ws = WS_CHILD | WS_CLIPSIBLINGS;
  if (style_ & VHS_BORDER) ws |= WS_BORDER;
  if (!WINDOW::CREATE(SZCLASSNAME, "", ws, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), qvcontrols_instance())) {
    return 0;
  }
  RECT client{};
  GETCLIENTSIZE(client);
  cxclient_ = static_cast<int16_t>(client.right - client.left);
  // Items may have been added before the window existed. REBUILDSPLITINFO does nothing without a
  // window, so their positions are worked out now, before the first paint.
  REBUILDSPLITINFO();
  INITHEADERBMP();
  if (!(style_ & VHS_HIDDEN)) {
    SHOW(SW_SHOW);
    UPDATE();
  }
  return 1;
}

// Replaces the off-screen bitmap with one of the window's present size, at least 1 by 1. Without a
// window it stays null, and ONPAINT and UPDATEITEM call this again when they find it so.
void VHEADER::INITHEADERBMP() {
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  if (!ISWINDOW()) return;
  RECT w{};
  GetWindowRect(hwnd_, &w);
  ::HDC dc = GetDC(hwnd_);
  if (!dc) return;
  // Made from the window's context and not from a memory one, since a new memory context would
  // yield a monochrome bitmap.
  bitmap_ = CreateCompatibleBitmap(dc, std::max<int>(1, w.right - w.left), std::max<int>(1, w.bottom - w.top));
  ReleaseDC(hwnd_, dc);
}

// ---- item store ----

// Puts item into slot count, linked before slot `before` (after the last slot when -1).
int VHEADER::link_slot(VHITEM* item, int before) {
  // Slots are filled in order of arrival and keep their numbers until FLUSH; display order lives
  // in prev and next alone. With 0 -> 1 shown, a new item before 1 takes slot 2 and the order
  // becomes 0 -> 2 -> 1. The caller must have checked that count_ is below VHEADER_MAXITEMS.
  int s = count_;
  HEADERELEM& e = slots_[s];
  e = HEADERELEM{};
  e.flags = VHF_USED;
  e.item = item;
  if (before < 0) {
    e.prev = last_;
    e.next = -1;
    if (last_ >= 0) slots_[last_].next = static_cast<int16_t>(s);
    last_ = static_cast<int16_t>(s);
    if (first_ < 0) first_ = static_cast<int16_t>(s);
  } else {
    e.next = static_cast<int16_t>(before);
    e.prev = slots_[before].prev;
    if (e.prev >= 0) {
      slots_[e.prev].next = static_cast<int16_t>(s);
    } else {
      // Nothing stood before the target, so the new slot becomes the head of the list.
      first_ = static_cast<int16_t>(s);
    }
    slots_[before].prev = static_cast<int16_t>(s);
  }
  ++count_;
  return s;
}

// The width must be settled first, because the positions computed next are sums of widths. After
// that maxwidth_ is raised if the bar has become wider; it is not lowered here.
void VHEADER::after_store(int slot) {
  CHECKITEM(slot);
  REBUILDSPLITINFO();
  int total = GETHEADERWIDTH();
  if (total >= maxwidth_) maxwidth_ = static_cast<int16_t>(total);
}

namespace {
// Clones the prototype of that type name and fills in the fields common to items. The caller owns
// the result; an unknown type gives null.
VHITEM* make_item(PROTOTYPETABLE& types, const STRPP& type, int id, unsigned width, unsigned mask) {
  VHITEM* item = types.CREATE(type);
  if (!item) return nullptr;
  item->SETIDFIELD(id);
  item->SETWIDTH(static_cast<int>(width));
  item->SETMASK(mask);
  return item;
}
}  // namespace

// Returns 0 with the bar unchanged when the slots are full or the type is unknown.
int VHEADER::ADDITEM(const STRPP& type, int id, unsigned width, unsigned mask) {
  if (count_ >= VHEADER_MAXITEMS) return 0;
  VHITEM* item = make_item(types_, type, id, width, mask);
  if (!item) return 0;
  after_store(link_slot(item, -1));
  return 1;
}

// When the bar is empty or the item named by before cannot be found, the new item goes to the end
// instead of being refused.
int VHEADER::INSERTITEM(const STRPP& type, int id, unsigned width, unsigned mask, int before, int kind) {
  if (count_ >= VHEADER_MAXITEMS) return 0;
  int b = CONVERTITEMID(before, kind, 0);
  if (count_ == 0 || b < 0) return ADDITEM(type, id, width, mask);
  VHITEM* item = make_item(types_, type, id, width, mask);
  if (!item) return 0;
  after_store(link_slot(item, b));
  return 1;
}

int VHEADER::CHANGEITEMTYPE(const STRPP& type, int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) return 0;
  // The replacement is made before the old item is touched, so an unknown type leaves the slot as
  // it was.
  VHITEM* made = types_.CREATE(type);
  if (!made) return 0;
  if (slots_[s].item) {
    *made = static_cast<const VHITEM&>(*slots_[s].item);
    delete slots_[s].item;
  }
  slots_[s].item = made;
  after_store(s);
  return 1;
}

// Relinks the slot in the display order; the item keeps its slot number. A target that cannot be
// found means the end. Moving 2 before 0 in 0 -> 1 -> 2 gives 2 -> 0 -> 1. The x positions are not
// updated, so the caller must run REBUILDSPLITINFO afterwards.
void VHEADER::MOVEITEM(int item, int kind, int before, int before_kind) {
  int s = CONVERTITEMID(item, kind, 0);
  int b = CONVERTITEMID(before, before_kind, 0);
  if (s < 0 || s == b) return;
  HEADERELEM& e = slots_[s];
  // Unlink.
  if (e.prev >= 0) slots_[e.prev].next = e.next; else first_ = e.next;
  if (e.next >= 0) slots_[e.next].prev = e.prev; else last_ = e.prev;
  if (b < 0) {
    e.prev = last_;
    e.next = -1;
    if (last_ >= 0) slots_[last_].next = static_cast<int16_t>(s); else first_ = static_cast<int16_t>(s);
    last_ = static_cast<int16_t>(s);
  } else {
    e.next = static_cast<int16_t>(b);
    // Read after the unlinking. If s stood directly before b, this is now the predecessor of s and
    // not s itself, which would otherwise link to itself.
    e.prev = slots_[b].prev;
    if (e.prev >= 0) slots_[e.prev].next = static_cast<int16_t>(s); else first_ = static_cast<int16_t>(s);
    slots_[b].prev = static_cast<int16_t>(s);
  }
}

// Deletes the items and empties the bar. The loop needs the old count_, so it is reset afterwards.
void VHEADER::FLUSH() {
  for (int i = 0; i < count_; ++i) {
    delete slots_[i].item;
    slots_[i] = HEADERELEM{};
  }
  count_ = 0;
  first_ = last_ = -1;
  // Nothing may keep naming a deleted item.
  hit_ = drag_ = pressed_ = firstchanged_ = iter_ = -1;
  pressedstate_ = 0;
}

// An item that cannot be found yields the first one in display order, so a non-null result does
// not prove the item exists. An empty bar gives null.
VHITEM* VHEADER::operator()(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s >= 0) return slots_[s].item;
  return first_ >= 0 ? slots_[first_].item : nullptr;
}

// A width under 7, zero included, is replaced by the width of the item's text in the bar's font.
// This lets ADDITEM be called with width 0 to fit the text. The screen's context is used because
// the bar may have no window yet.
void VHEADER::CHECKITEM(int slot) {
  if (!used(slot) || !slots_[slot].item) return;
  VHITEM* item = slots_[slot].item;
  if (item->GETWIDTH() >= 7) return;
  const STRPP& text = item->TEXTOF();
  ::HDC dc = GetDC(nullptr);
  if (!dc) return;
  HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
  const char* t = static_cast<const char*>(text);
  item->SETWIDTH(QV_TEXTWIDTH(dc, t, text.LENGTH()));
  if (font_) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// ---- lookups ----

int VHEADER::CONVERTITEMID(int value, int from, int to) {
  // Kind 0 is a slot, 1 a position in display order and 2 an item's id. With the order 0 -> 2 ->
  // 1, slot 2 has position 1 and position 2 is slot 1.
  if (from < 0 || from > 2 || to < 0 || to > 2) return -1;
  // With equal kinds a slot is still checked, while a position or an id comes back unchecked.
  if (from == to) return from == 0 ? (valid_slot(value) ? value : -1) : value;
  if ((from == 0 || from == 1) && (value < 0 || value >= count_)) return -1;
  if (from == 0 && to == 2) return slots_[value].item ? slots_[value].item->GETID() : -1;
  int pos = 0;
  // The step limit ends the walk after count_ items, even if the links should form a loop.
  for (int s = first_, steps = 0; valid_slot(s) && steps < count_; s = slots_[s].next, ++pos, ++steps) {
    if (from == 0 && s == value) return pos;
    if (from == 1 && pos == value) return to == 0 ? s : (slots_[s].item ? slots_[s].item->GETID() : -1);
    // When several items share an id, the first in display order is found.
    if (from == 2 && slots_[s].item && slots_[s].item->GETID() == value) return to == 0 ? s : pos;
  }
  return -1;
}

int VHEADER::ISITEMVISIBLE(int item, int kind) { return visible(CONVERTITEMID(item, kind, 0)) ? 1 : 0; }


// The starting slot counts as a candidate, so a caller wanting a neighbour must pass the slot
// after or before it. Returns -1 when the list ends without a match.
int VHEADER::find_from(int s, bool forward, bool need_visible) {
  for (int n = 0; valid_slot(s) && n < count_; s = forward ? slots_[s].next : slots_[s].prev, ++n) {
    if (need_visible ? visible(s) : used(s)) return s;
  }
  return -1;
}

// Starts one step beyond the item, so the item itself is not returned. An unknown item gives -1.
int VHEADER::neighbour(int item, int kind, bool forward, bool need_visible) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) return -1;
  return find_from(forward ? slots_[s].next : slots_[s].prev, forward, need_visible);
}

int VHEADER::GETFIRSTVISIBLE() { return find_from(first_, true, true); }
int VHEADER::GETLASTVISIBLE() { return find_from(last_, false, true); }
int VHEADER::GETNEXTVISIBLE(int item, int kind) { return neighbour(item, kind, true, true); }
int VHEADER::GETPREVVISIBLE(int item, int kind) { return neighbour(item, kind, false, true); }
int VHEADER::GETFIRSTUSED() { return find_from(first_, true, false); }
int VHEADER::GETLASTUSED() { return find_from(last_, false, false); }
int VHEADER::GETNEXTUSED(int item, int kind) { return neighbour(item, kind, true, false); }
int VHEADER::GETPREVUSED(int item, int kind) { return neighbour(item, kind, false, false); }

// Counts from the item, itself included, to the end of the display order. An unknown item makes it
// count from the first one.
unsigned VHEADER::GETNVISIBLES(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) s = first_;
  unsigned n = 0;
  for (int k = 0; valid_slot(s) && k < count_; s = slots_[s].next, ++k)
    if (visible(s)) ++n;
  return n;
}

unsigned VHEADER::GETNUSED(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) s = first_;
  unsigned n = 0;
  for (int k = 0; valid_slot(s) && k < count_; s = slots_[s].next, ++k)
    if (used(s)) ++n;
  return n;
}

// Measured from the left edge of the first visible item to the right edge of the last. With the
// first at 10 and the last at 130 with width 50, that is 170.
int VHEADER::GETHEADERWIDTH() {
  int f = GETFIRSTVISIBLE();
  int l = GETLASTVISIBLE();
  if (f < 0 || l < 0) return 0;
  return slots_[l].x + width_of(l) - slots_[f].x;
}

int VHEADER::GETHEADERWIDTH(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  int l = GETLASTVISIBLE();
  if (s < 0 || l < 0) return 0;
  return slots_[l].x + width_of(l) - slots_[s].x;
}

int VHEADER::GETITEMPOS(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  return s < 0 ? 0 : slots_[s].x;
}

// Both edges belong to an item, so on a shared border the left one wins. With items at 0 and 50,
// the first 50 wide, x = 50 finds the first.
int VHEADER::GETITEMUNDERXPOS(int x, int kind) {
  RECT client{};
  GETCLIENTSIZE(client);
  if (x < client.left + xstart_ || x > client.right) return -1;
  for (int s = first_, n = 0; valid_slot(s) && n < count_; s = slots_[s].next, ++n) {
    if (!visible(s)) continue;
    if (slots_[s].x <= x && x <= slots_[s].x + width_of(s)) return CONVERTITEMID(s, 0, kind);
  }
  return -1;
}

RECT VHEADER::GETHEADERRECT() {
  RECT r{};
  if (ISWINDOW()) GetWindowRect(hwnd_, &r);
  return r;
}

int VHEADER::GETHEADERHEIGHT() {
  RECT r = GETHEADERRECT();
  return r.bottom - r.top;
}

// ---- layout and painting ----

void VHEADER::SETSTARTOFFS(int x) {
  xstart_ = static_cast<int16_t>(x);
  // Done here as well because REBUILDSPLITINFO returns early without a window, and the positions
  // should follow the new offset even then.
  REBUILDCXPOS(first_, x, 0);
  REBUILDSPLITINFO();
  REDRAWHEADER();
}

// Lays the used items side by side from start_x, each shifted by its own offset but not left of
// start_x. Widths 50 and 30 from 0, with offset -5 on the second, give x = 0 and x = 45, and the
// next item starts from 75. Unused items take no room.
void VHEADER::REBUILDCXPOS(int item, int start_x, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  int x = start_x;
  for (int n = 0; valid_slot(s) && n < count_; s = slots_[s].next, ++n) {
    if (!used(s)) continue;
    x = std::max(start_x, x + offset_of(s));
    slots_[s].x = static_cast<int16_t>(x);
    x += std::max(0, width_of(s));
  }
}

// Sets the positions, then finds which right edges can be dragged and the strip where the mouse
// catches them. The walk goes right to left so that right holds the nearest used neighbour on that
// side.
void VHEADER::REBUILDSPLITINFO() {
  if (!ISWINDOW()) return;
  RECT client{};
  GETCLIENTSIZE(client);
  REBUILDCXPOS(first_, client.left + xstart_, 0);
  int right = -1;
  for (int s = last_, n = 0; valid_slot(s) && n < count_; s = slots_[s].prev, ++n) {
    HEADERELEM& e = slots_[s];
    if (used(s)) {
      // The rightmost used item has its edge too. Next to a used item that is not visible the edge
      // is switched off.
      if (right < 0 || visible(right)) {
        e.flags |= VHF_SPLIT;
      } else {
        e.flags &= static_cast<uint16_t>(~VHF_SPLIT);
      }
      int w = width_of(s);
      // The strip reaches three pixels to either side of the right edge: an item at 0 with width
      // 50 gets 47 to 53.
      e.splitleft = static_cast<int16_t>(e.x + w - 3);
      e.splitright = static_cast<int16_t>(e.x + w + 3);
      right = s;
    } else {
      e.flags &= static_cast<uint16_t>(~VHF_SPLIT);
      e.x = 0;
      e.splitleft = 0;
      // A right end below the left end makes the strip empty, so no point can fall into it.
      e.splitright = -1;
    }
  }
}

// UpdateWindow paints before this returns. Clearing firstchanged_ ends its use by ITERATE, so a
// walk from the changed item has to happen before this call.
void VHEADER::REDRAWHEADER() {
  firstchanged_ = -1;
  if (!ISWINDOW()) return;
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
}

// ONPAINT calls this with the off-screen context before copying it to the window, so what an
// override draws here appears together with the items.
void VHEADER::ONPOSTPAINT(::HWND, ::HDC) {}

void VHEADER::ONPAINT(::HWND hwnd) {
  PAINTSTRUCT ps{};
  ::HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  if (style_ & VHS_HIDDEN) {
    EndPaint(hwnd, &ps);
    return;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  // The range to draw comes from the edges of the invalid rectangle. An edge that lies on no item
  // falls back to the first or last visible one.
  int first = GETITEMUNDERXPOS(ps.rcPaint.left, 0);
  if (first < 0) first = GETFIRSTVISIBLE();
  int last = GETITEMUNDERXPOS(ps.rcPaint.right, 0);
  if (last < 0) last = GETLASTVISIBLE();
  // With nothing visible the client area is just filled with the background colour, without the
  // bitmap.
  if (first < 0 || last < 0) {
    COLORREF old = SetBkColor(dc, artist_->GETCOLOR(15));
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &client, "", 0, nullptr);
    SetBkColor(dc, old);
    EndPaint(hwnd, &ps);
    return;
  }
  if (!bitmap_) INITHEADERBMP();
  ::HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old_bitmap = mem && bitmap_ ? SelectObject(mem, bitmap_) : nullptr;
  if (!mem || !bitmap_) {
    if (mem) DeleteDC(mem);
    EndPaint(hwnd, &ps);
    return;
  }
  HGDIOBJ old_font = font_ ? SelectObject(mem, font_) : nullptr;
  SetBkColor(mem, artist_->GETCOLOR(15));
  RECT rest{slots_[first].x, client.top, client.right, client.bottom};
  ExtTextOut(mem, rest.left, rest.top, ETO_OPAQUE, &rest, "", 0, nullptr);
  // Right to left, so an item overlapping its right neighbour lies on top.
  for (int s = last, n = 0; valid_slot(s) && n < count_; s = slots_[s].prev, ++n) {
    if (used(s) && slots_[s].item) {
      slots_[s].item->DRAW(mem, slots_[s].x, client.top, client.bottom - client.top, 0);
    }
    if (s == first) break;
  }
  ONPOSTPAINT(hwnd, mem);
  RECT w{};
  GetWindowRect(hwnd, &w);
  // The whole bitmap is copied, but the context from BeginPaint is clipped to the invalid region,
  // so the rest of the window stays untouched.
  BitBlt(dc, 0, 0, w.right - w.left, w.bottom - w.top, mem, 0, 0, SRCCOPY);
  firstchanged_ = -1;
  if (font_) SelectObject(mem, old_font);
  // The bitmap must leave this context before it can be selected into another or deleted, and
  // ONPAINT and UPDATEITEM share it.
  SelectObject(mem, old_bitmap);
  DeleteDC(mem);
  EndPaint(hwnd, &ps);
}

// Draws one item at once, without a paint message, through the same bitmap that ONPAINT uses, so
// the bitmap stays in step with the window. A state of -1 is drawn as 0.
void VHEADER::UPDATEITEM(int item, int kind, int state) {
  int s = CONVERTITEMID(item, kind, 0);
  if (!used(s) || !slots_[s].item || !ISWINDOW()) return;
  if (!bitmap_) INITHEADERBMP();
  ::HDC dc = GetDC(hwnd_);
  if (!dc) return;
  ::HDC mem = CreateCompatibleDC(dc);
  if (mem && bitmap_) {
    HGDIOBJ old_bitmap = SelectObject(mem, bitmap_);
    HGDIOBJ old_font = font_ ? SelectObject(mem, font_) : nullptr;
    RECT client{};
    GetClientRect(hwnd_, &client);
    int height = client.bottom - client.top;
    VHITEM* it = slots_[s].item;
    it->DRAW(mem, slots_[s].x, client.top, height, state == -1 ? 0u : static_cast<UINT>(state));
    BitBlt(dc, slots_[s].x, client.top, it->GETWIDTH(), height, mem, slots_[s].x, client.top, SRCCOPY);
    if (font_) SelectObject(mem, old_font);
    SelectObject(mem, old_bitmap);
  }
  if (mem) DeleteDC(mem);
  ReleaseDC(hwnd_, dc);
}

// ---- walk over the visible items ----

namespace {
// Forward is the default: it applies with neither flag set, and it wins when both are.
bool walk_forward(int flags) { return (flags & VHI_FORWARD) || !(flags & VHI_BACKWARD); }
}  // namespace

// Reports the first used item with a width other than zero, from slot s on, and remembers it in
// iter_. When there is none, iter_ stays -1 and the next GETNEXT returns 0.
int VHEADER::report_from(VHITERINFO* info, int s, bool forward) {
  iter_ = -1;
  for (int n = 0; valid_slot(s) && n < count_; s = forward ? slots_[s].next : slots_[s].prev, ++n) {
    if (used(s) && width_of(s) != 0) {
      iter_ = static_cast<int16_t>(s);
      info->item = static_cast<int16_t>(CONVERTITEMID(s, 0, info->kind));
      info->x = slots_[s].x;
      info->width = static_cast<int16_t>(width_of(s));
      return 1;
    }
  }
  return 0;
}

// Starts a walk, if asked at the item where the display order last changed. MOVEDRAGEDITEM sets
// that item and painting clears it, so it can be used while VHN_CHANGED is handled, before the
// redraw.
int VHEADER::ITERATE(VHITERINFO* info, int flags) {
  if (!info) return 0;
  bool forward = walk_forward(flags);
  int s = ((flags & VHI_FROMCHANGED) && valid_slot(firstchanged_)) ? firstchanged_ : (forward ? first_ : last_);
  return report_from(info, s, forward);
}

// Goes on from iter_, of which the bar has one, so two walks on the same bar cannot be
// interleaved. The direction is taken from flags again and is not remembered from ITERATE.
int VHEADER::GETNEXT(VHITERINFO* info, int flags) {
  if (!info || !valid_slot(iter_)) return 0;
  bool forward = walk_forward(flags);
  return report_from(info, forward ? slots_[iter_].next : slots_[iter_].prev, forward);
}
