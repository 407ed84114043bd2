// How the item bar shares width among its items: snapshots of the slots, relative shares and
// proportional fitting (a half rounding down, the last item absorbing the rest), the minimum-
// width pass, showing and hiding items, the maximum width, window size changes and the four
// policies an edge drag follows.
#include <qvcontrols/vheader.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

// Fills st[s] by slot number, so the caller's array needs at least count_ entries. Hidden slots
// are recorded too, which lets RESTOREHEADERSTATE put back the whole bar.
void VHEADER::SAVEHEADERSTATE(HEADERELEMSTATE* st) {
  if (!st) return;
  for (int s = 0; s < count_; ++s) {
    st[s].shown = (slots_[s].flags & VHF_USED) ? 1 : 0;
    st[s].x = slots_[s].x;
    st[s].width = static_cast<int16_t>(width_of(s));
  }
}

// Writes a snapshot back over the slots. The split information is rebuilt once at the end, when
// every flag and width is in place.
void VHEADER::RESTOREHEADERSTATE(HEADERELEMSTATE* st) {
  if (!st) return;
  for (int s = 0; s < count_; ++s) {
    if (st[s].shown) {
      slots_[s].flags |= VHF_USED;
    } else {
      slots_[s].flags &= static_cast<uint16_t>(~VHF_USED);
    }
    slots_[s].x = st[s].x;
    if (slots_[s].item) slots_[s].item->SETWIDTH(st[s].width);
  }
  REBUILDSPLITINFO();
}

// A share is an item's width over the width left once the offsets between items are taken out:
// with 100 left, widths 50, 30 and 20 give 0.5, 0.3 and 0.2. Entries of hidden slots are not
// written, so callers pass a zeroed array. A from of -1 starts at first_.
void VHEADER::BUILDRELARRAY(double* rel, int from) {
  int a = from == -1 ? first_ : from;
  if (!rel || !valid_slot(a)) return;
  int offsets = 0;
  for (int s = GETNEXTUSED(a, 0); s >= 0; s = GETNEXTUSED(s, 0)) offsets += offset_of(s);
  double total = static_cast<double>(GETHEADERWIDTH(a, 0) - offsets);
  for (int s = a, n = 0; valid_slot(s) && n < count_; s = GETNEXTUSED(s, 0), ++n) {
    if (!used(s)) continue;
    int w = width_of(s);
    rel[s] = (total > 0 && w != 0) ? w / total : 0.0;
  }
}

// total includes the offsets, which are taken off before the shares are applied. Returns 0 without
// touching a width when there is nothing to fit; ENABLEITEM relies on that to notice an otherwise
// empty bar.
int VHEADER::RESIZEITEMSKEEPINGRELSIZE(double* rel, int from, int total) {
  int a = from == -1 ? first_ : from;
  if (!rel || !valid_slot(a) || GETFIRSTUSED() < 0) return 0;
  int offsets = 0;
  for (int s = GETNEXTUSED(a, 0); s >= 0; s = GETNEXTUSED(s, 0)) offsets += offset_of(s);
  int span = 0;
  int last = -1;
  int last_w = 0;
  for (int s = a, n = 0; s >= 0 && n < count_; s = GETNEXTUSED(s, 0), ++n) {
    if (span > 0) span += offset_of(s);
    double v = rel[s] * (total - offsets);
    double f = std::floor(v);
    // An exact half goes down, so 2.5 becomes 2 while 2.6 becomes 3.
    int w = static_cast<int>(v > f + 0.5 ? std::ceil(v) : f);
    if (w < 0) w = 0;
    span += w;
    if (slots_[s].item) slots_[s].item->SETWIDTH(w);
    last = s;
    last_w = w;
  }
  // The last item takes the rounding error. Shares 0.5, 0.25 and 0.25 of 10 without offsets give
  // 5, 2 and 2, a span of 9, so the last item is set to 2 - (9 - 10) = 3.
  if (last >= 0 && span != total && slots_[last].item) slots_[last].item->SETWIDTH(last_w - (span - total));
  if (valid_slot(first_)) REBUILDCXPOS(first_, slots_[first_].x, 0);
  return 1;
}

// Works on the snapshot alone and passes each correction to the next visible item. With a minimum
// width, a 3 wide item becomes 7 and carries -4: a 50 wide neighbour shrinks to 46 and its x moves
// 4 right, so its right edge and everything after it stay put.
int VHEADER::CHECKSAVESTATE(HEADERELEMSTATE* st, int from) {
  int a = from == -1 ? first_ : from;
  if (!st || !valid_slot(a)) return 0;
  int carry = 0;
  for (int s = a, n = 0; valid_slot(s) && n < count_; s = GETNEXTVISIBLE(s, 0), ++n) {
    HEADERELEMSTATE& r = st[s];
    r.width = static_cast<int16_t>(r.width + carry);
    r.x = static_cast<int16_t>(r.x - carry);
    carry = 0;
    if (r.width <= 7) {
      // Without a minimum width a narrow item collapses to 0 and its remaining pixels go to the
      // next item: 5 becomes 0 and a following 50 becomes 55.
      if (style_ & VHS_NOMINWIDTH) {
        carry = r.width;
        r.width = 0;
      } else {
        carry = r.width - 7;
        r.shown = 1;
        r.width = 7;
      }
    }
    // The hidden item gets its live width back in the snapshot, so writing the snapshot back does
    // not leave it with zero width when it is shown again.
    if ((style_ & VHS_HIDEZERO) && r.width <= 0) {
      r.shown = 0;
      r.width = static_cast<int16_t>(width_of(s));
    }
  }
  // A carry left by the last item has no right neighbour, so the nearest shown item before it
  // absorbs the difference.
  if (carry != 0 && (style_ & VHS_KEEPHEAD)) {
    int l = GETLASTVISIBLE();
    for (int s = l >= 0 ? GETPREVVISIBLE(l, 0) : -1, n = 0; s >= 0 && n < count_; s = GETPREVVISIBLE(s, 0), ++n) {
      if (st[s].shown) {
        st[s].width = static_cast<int16_t>(st[s].width + carry);
        break;
      }
    }
  }
  firstchanged_ = hit_;
  return 1;
}

// The slots stay unchanged until the corrected snapshot is written back. If the snapshot can't be
// allocated, the widths simply stay as they are.
void VHEADER::minimum_pass(int a) {
  if (count_ <= 0) return;
  std::unique_ptr<HEADERELEMSTATE[]> st(new (std::nothrow) HEADERELEMSTATE[count_]);
  if (!st) return;
  SAVEHEADERSTATE(st.get());
  CHECKSAVESTATE(st.get(), a);
  RESTOREHEADERSTATE(st.get());
}

// The shares must be read before any width changes, and the minimum-width pass comes last because
// fitting can make items too narrow.
void VHEADER::fit_from(int a, int total) {
  double rel[VHEADER_MAXITEMS] = {};
  BUILDRELARRAY(rel, a);
  RESIZEITEMSKEEPINGRELSIZE(rel, a, total);
  minimum_pass(a);
}

int VHEADER::ENABLEITEM(int item, int kind, int show) {
  return show ? ENABLEITEM(item, kind) : DISABLEITEM(item, kind);
}

int VHEADER::ENABLEITEM(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) return 0;
  if (slots_[s].flags & VHF_USED) return 1;
  VHITEM* it = slots_[s].item;
  if (!it) return 0;
  if (it->GETWIDTH() < 7) it->SETWIDTH(7);
  if (style_ & (VHS_KEEPHEAD | VHS_KEEPMAXSIZE)) {
    int a = GETFIRSTVISIBLE();
    double rel[VHEADER_MAXITEMS] = {};
    if (style_ & VHS_KEEPHEAD) {
      // The newcomer may not crowd out the rest: with t at 300, an item of 295 is cut to 150 and
      // the others share the remaining 150. If no other item is shown, it takes all of t.
      int t = maxwidth_ >= 0 ? maxwidth_ : GETHEADERWIDTH();
      if (it->GETWIDTH() > t - 10) it->SETWIDTH(t / 2);
      BUILDRELARRAY(rel, a);
      if (a < 0 || !RESIZEITEMSKEEPINGRELSIZE(rel, a, t - it->GETWIDTH())) it->SETWIDTH(t);
    } else if (GETHEADERWIDTH() + it->GETWIDTH() > maxwidth_) {
      if (it->GETWIDTH() > maxwidth_ - 10) it->SETWIDTH(maxwidth_ / 2);
      BUILDRELARRAY(rel, a);
      if (a >= 0) RESIZEITEMSKEEPINGRELSIZE(rel, a, maxwidth_ - it->GETWIDTH());
    }
    if (a >= 0) minimum_pass(a);
  }
  // The flag is set only now, so the shares above covered just the items that were already shown.
  slots_[s].flags |= VHF_USED;
  REBUILDSPLITINFO();
  NOTIFY(VHN_SHOWCHANGED, static_cast<WORD>(count_), 0);
  REDRAWHEADER();
  return 1;
}

int VHEADER::DISABLEITEM(int item, int kind) {
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0) return 0;
  if (!(slots_[s].flags & VHF_USED)) return 1;
  // Measured while the item still counts, so the remaining items can be stretched over the same
  // total.
  int old = GETHEADERWIDTH();
  slots_[s].flags &= static_cast<uint16_t>(~VHF_USED);
  if (style_ & VHS_KEEPHEAD) {
    // The shares are taken over the positions without the hidden item.
    REBUILDSPLITINFO();
    int a = GETFIRSTVISIBLE();
    if (a >= 0) fit_from(a, old);
  }
  REBUILDSPLITINFO();
  notify_item(VHN_SHOWCHANGED, s);
  REDRAWHEADER();
  return 1;
}

void VHEADER::RESIZEITEM(int item, int width, int kind) {
  if (width < 0) return;
  int s = CONVERTITEMID(item, kind, 0);
  if (s < 0 || !slots_[s].item) return;
  if (width < 7) width = 0;
  // Hiding leaves the item's stored width alone, so a request for 5 pixels doesn't overwrite it
  // with 0.
  if (width == 0 && (style_ & VHS_HIDEZERO)) {
    slots_[s].flags &= static_cast<uint16_t>(~VHF_USED);
  } else {
    slots_[s].item->SETWIDTH(width);
  }
  REBUILDSPLITINFO();
}

void VHEADER::SETMAXWIDTH(int width, int redraw) {
  maxwidth_ = static_cast<int16_t>(width);
  // A limit at or above the present width changes no item; a larger limit never widens the bar.
  if (width >= GETHEADERWIDTH() || !(style_ & VHS_KEEPMAXSIZE)) return;
  int a = GETFIRSTVISIBLE();
  if (a >= 0) fit_from(a, width);
  REBUILDSPLITINFO();
  if (redraw) REDRAWHEADER();
}

void VHEADER::ONSIZE(::HWND, UINT size_type, int cx, int, int redraw) {
  // The first size, arriving while cxclient_ is still 0, does not stretch the items, and
  // minimizing does not squeeze them.
  if ((style_ & VHS_STRETCH) && GETHEADERWIDTH() > 0 && cxclient_ > 0 && cx > 0 && size_type != SIZE_MINIMIZED) {
    int a = GETFIRSTVISIBLE();
    if (a >= 0) fit_from(a, cx);
  }
  if (cx != cxclient_) {
    cxclient_ = static_cast<int16_t>(cx);
    INITHEADERBMP();
  }
  if (redraw) REDRAWHEADER();
}

// Prepares the two values a drag uses: the shares of the items right of the edge, and the x up to
// which they still fit at full width. With a maximum of 400, 150 pixels to the right and no
// offsets, the limit is 250.
void VHEADER::prepare_drag(int slot, double* rel) {
  int n = GETNEXTVISIBLE(slot, 0);
  BUILDRELARRAY(rel, n);
  if (n < 0) {
    draglimit_ = static_cast<int16_t>(std::max<int>(0, maxwidth_) + xstart_);
  } else {
    int f = maxwidth_ - GETHEADERWIDTH(n, 0) - offset_of(n);
    if (f < 0) f = 0;
    draglimit_ = static_cast<int16_t>(f + xstart_);
  }
}

RECT VHEADER::GETSPLITCLIPRECT(int slot) {
  RECT r{};
  GETCLIENTSIZE(r);
  if (!valid_slot(slot)) return r;
  int next = GETNEXTVISIBLE(slot, 0);
  int nv = static_cast<int>(GETNVISIBLES(slot, 0));
  bool min = !(style_ & VHS_NOMINWIDTH);
  int right = r.right;
  if (style_ & VHS_LOCALSPLIT) {
    if (next >= 0) right = r.left + slots_[next].x + width_of(next) - (min ? 7 : 0);
  } else if (style_ & VHS_KEEPMAXSIZE) {
    // Each item right of the edge keeps 7 pixels in reserve, so with nv at 3 the edge stops 14
    // short.
    right = r.left + std::min<int>(r.right, maxwidth_) - (min ? 7 * (nv - 1) : 0);
  } else if (style_ & VHS_KEEPHEAD) {
    right = r.left + std::min<int>(r.right, GETHEADERWIDTH()) - (min ? 7 * (nv - 1) : 0);
  }
  int left = r.left + slots_[slot].x + (min ? 7 : 0);
  RECT out{left, r.top, right, r.bottom};
  POINT tl{out.left, out.top}, br{out.right, out.bottom};
  if (ISWINDOW()) {
    ClientToScreen(hwnd_, &tl);
    ClientToScreen(hwnd_, &br);
  }
  return RECT{tl.x, tl.y, br.x, br.y};
}

int VHEADER::RESIZEOPAQUESPLITITEM(POINT* pt) {
  int s = hit_;
  if (!pt || !valid_slot(s) || !slots_[s].item) return 0;
  int w = pt->x - slots_[s].x;
  if (w < 0) return 0;
  slots_[s].item->SETWIDTH(w);
  if (valid_slot(first_)) REBUILDCXPOS(first_, slots_[first_].x, 0);
  firstchanged_ = -1;
  return 1;
}

int VHEADER::RESIZELOCALSPLITITEM(POINT* pt) {
  int s = hit_;
  if (!pt || !valid_slot(s) || !slots_[s].item) return 0;
  int next = GETNEXTVISIBLE(s, 0);
  if (next < 0) return RESIZEOPAQUESPLITITEM(pt);
  // The neighbour's right edge stays fixed and only the boundary moves: between 100 and 300, a
  // pointer at 180 gives widths 80 and 120 when there is no offset.
  int r = slots_[next].x + width_of(next);
  int w = pt->x - slots_[s].x;
  if (w < 0 || r - pt->x < 0) return 0;
  slots_[s].item->SETWIDTH(w);
  slots_[next].item->SETWIDTH(r - pt->x);
  if (valid_slot(first_)) REBUILDCXPOS(first_, slots_[first_].x, 0);
  firstchanged_ = -1;
  return 1;
}

int VHEADER::RESIZEITEMKEEPINGHEAD(POINT* pt, double* rel) {
  int s = hit_;
  if (!pt || !valid_slot(s) || !slots_[s].item) return 0;
  int next = GETNEXTUSED(s, 0);
  if (next < 0) return RESIZEOPAQUESPLITITEM(pt);
  int w = pt->x - slots_[s].x;
  if (w < 0) return 0;
  // Taken before SETWIDTH, because the items to the right must fill what the old span leaves: a
  // span of 300 and a new width of 120 leave 180.
  int span = GETHEADERWIDTH(s, 0);
  slots_[s].item->SETWIDTH(w);
  RESIZEITEMSKEEPINGRELSIZE(rel, next, span - w);
  firstchanged_ = -1;
  return 1;
}

int VHEADER::RESIZEITEMKEEPINGMAXSIZE(POINT* pt, POINT* previous, double* rel) {
  int s = hit_;
  if (!pt || !valid_slot(s) || !slots_[s].item) return 0;
  int w = pt->x - slots_[s].x;
  // Past the limit the items to the right are squeezed into what remains: with a maximum of 400
  // and no offsets, a pointer at 300 leaves them 100.
  if (pt->x >= draglimit_) {
    int next = GETNEXTUSED(s, 0);
    if (next < 0) return 0;
    slots_[s].item->SETWIDTH(std::max(0, w));
    RESIZEITEMSKEEPINGRELSIZE(rel, next, maxwidth_ - pt->x - offset_of(next));
    return 1;
  }
  int nv = GETNEXTVISIBLE(s, 0);
  // Coming back over the limit, the items to the right are first fitted to their room at the
  // limit, since a fast move may skip that exact position. Below the limit they only shift.
  if (previous && previous->x >= draglimit_ && nv >= 0) {
    RESIZEITEMSKEEPINGRELSIZE(rel, nv, maxwidth_ - draglimit_ - offset_of(nv));
  }
  return RESIZEOPAQUESPLITITEM(pt);
}
