// VLISTVIEW: the object and its window, the engines, the mapping between lines and records,
// the geometry, vertical and horizontal scrolling, and painting through the off-screen bitmap.
#include <qvcontrols/vlistview.h>

#include <qvcontrols/bartist.h>
#include <qvcontrols/bubble.h>

#include <algorithm>
#include <new>
#include <set>

#include "library_data.h"
#include "view_state.h"

const char* const VLISTVIEW::SZCLASSNAME = "VListViewWC";
BOOL VLISTVIEW::BREGISTERED = 0;
// One default font serves all views: REGISTER creates it and UNREGISTER deletes it. A view only
// borrows the handle and must not delete it.
HFONT VLISTVIEW::HDEFFONT = nullptr;
BUBBLE* VLISTVIEW::PLISTTIP = nullptr;
DWORD VLISTVIEW::GLBSTATE = 0;
HHOOK VLISTVIEW::HKBDHOOK = nullptr;
long VLISTVIEW::TIPLINE = NO_INDEX;
int16_t VLISTVIEW::TIPCOLUMN = -1;

namespace {

// The live views: the formats read the painting view's state word through their owner
// argument, and only a live view's word is read.
std::set<const VLISTVIEW*>& live_views() {
  static std::set<const VLISTVIEW*> views;
  return views;
}

unsigned read_view_state(long owner) {
  // The owner value is only looked up as an address until the set confirms it. It is dereferenced
  // after that, so an owner that is no live view reads as state 0, without focus.
  auto* view = reinterpret_cast<const VLISTVIEW*>(static_cast<intptr_t>(owner));
  return live_views().count(view) ? view->GETVLISTCURSTATE() : 0u;
}

// The returning form of a geometry operation that fills a rectangle.
template <void (VLISTVIEW::*Fill)(RECT*)>
RECT filled(VLISTVIEW& view) {
  // Starts from an empty rectangle, so an operation that returns early without filling it still
  // gives a defined result.
  RECT r{0, 0, 0, 0};
  (view.*Fill)(&r);
  return r;
}

// The vertical bar keeps 16-bit positions.
constexpr long kBarRange = 32767;

}  // namespace

// ---- class ----

BOOL VLISTVIEW::REGISTER() {
  // The flag alone is not enough; the window class itself must still be registered. When the class
  // has to be registered again, the default font is made anew while an existing bubble is kept and
  // given the new font.
  if (BREGISTERED && qvcontrols_class_registered(VClass::ListView)) return 1;
  if (!qvcontrols_register_class(VClass::ListView)) return 0;
  if (HDEFFONT) DeleteObject(HDEFFONT);
  HDEFFONT = GETDEFAULTFONT(20);
  if (!PLISTTIP) {
    PLISTTIP = CREATEBUBBLE(8);
    if (PLISTTIP) {
      PLISTTIP->SETFONT(HDEFFONT);
      PLISTTIP->OFF();
    }
  }
  // Lets the cell formats ask for a view's focus state through their owner argument. UNREGISTER
  // takes the reader out again.
  qvcontrols_set_view_state_reader(&read_view_state);
  BREGISTERED = 1;
  return 1;
}

void VLISTVIEW::UNREGISTER() {
  // The tip and the keyboard hook are ended first, and the bubble is released before the font that
  // was handed to it.
  CANCELTIP();
  REMOVEKEYBOARDHOOK();
  if (PLISTTIP) PLISTTIP->RELEASE();
  PLISTTIP = nullptr;
  if (HDEFFONT) DeleteObject(HDEFFONT);
  HDEFFONT = nullptr;
  qvcontrols_set_view_state_reader(nullptr);
  BREGISTERED = 0;
}

HFONT VLISTVIEW::GETDEFAULTFONT(int size) { return VHEADER::GETDEFAULTFONT(size); }

// ---- construction ----

VLISTVIEW::VLISTVIEW(unsigned long style)
    : listStyle(style),
      font(nullptr),
      menu(nullptr),
      menuOwner(nullptr),
      imageList(nullptr),
      artist(&MAINARTIST),
      offscreen(nullptr),
      background(GetSysColor(COLOR_WINDOW)),
      header(nullptr),
      drawEngine(nullptr),
      recEngine(nullptr),
      recordBuffer(nullptr),
      visibleLines(0),
      currentLine(NO_INDEX),
      editLine(NO_INDEX),
      editColumn(-1),
      state(0),
      lineHeight(20),
      horzUnit(0),
      cxClient(0),
      cyClient(0),
      horzPos(0),
      horzMax(0),
      topLine(0),
      vertMax(0),
      horzBar(nullptr),
      vertBar(nullptr),
      sortColumn(-1) {
  // REGISTER has to run before the font is taken, because it creates HDEFFONT.
  if (!BREGISTERED) REGISTER();
  font = HDEFFONT;
  live_views().insert(this);
  drawEngine = new (std::nothrow) RECDRAWENGINE(0);
  if (drawEngine) drawEngine->SETMEDIATOR(this);
  recEngine = new (std::nothrow) RECORDSENGINE(0);
  if (recEngine) recEngine->INIT(1000, 120);
  // Both engines made here belong to the view. The destructor and the engine setters delete an
  // engine only while its ownership bit is set.
  state = VLST_OWNRECS | VLST_OWNDRAW;
  // The buffer is sized from the engine, so this must follow INIT. It holds one record and is
  // filled by SETCURRECORD before a row is drawn.
  if (recEngine) recordBuffer = new (std::nothrow) char[recEngine->GETRECORDLEN()]();
  header = new (std::nothrow) VHEADER(imageList, font, 0x015D);
}

VLISTVIEW::~VLISTVIEW() {
  // The window goes first, while header and engines still exist, because its WM_DESTROY handling
  // ends an open edit.
  if (ISWINDOW()) DESTROY();
  delete header;
  header = nullptr;
  delete[] recordBuffer;
  recordBuffer = nullptr;
  if (state & VLST_OWNRECS) delete recEngine;
  recEngine = nullptr;
  if (state & VLST_OWNDRAW) delete drawEngine;
  drawEngine = nullptr;
  if (offscreen) DeleteObject(offscreen);
  offscreen = nullptr;
  live_views().erase(this);
}

VLISTVIEW* CREATELISTVIEW(unsigned long listStyle) { return new (std::nothrow) VLISTVIEW(listStyle); }

void RELEASELISTVIEW(VLISTVIEW* view) { delete view; }

int VLISTVIEW::CREATE(unsigned long windowStyle, ::HWND parent, int id, RECT* rect, unsigned height) {
  // Set before the window exists, since WM_CREATE already computes the visible lines from it. The
  // lower bound of 1 prevents a division by zero there: a height of 0 becomes 1 and 70000 becomes
  // 65535.
  lineHeight = static_cast<uint16_t>(std::max(1u, std::min(height, 0xFFFFu)));
  RECT r{};
  if (rect) {
    r = *rect;
  } else if (parent) {
    GetClientRect(parent, &r);
  }
  // WS_CLIPCHILDREN keeps the rows from being painted over the header, which is a child window.
  if (!WINDOW::CREATE(SZCLASSNAME, "", windowStyle | WS_CLIPCHILDREN, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                      qvcontrols_instance()))
    return 0;
  if (windowStyle & WS_VISIBLE) {
    SHOW(SW_SHOW);
    UPDATE();
    // The focus is taken over only from the parent; a focus held elsewhere is left alone.
    if (parent && GetFocus() == parent) SetFocus(hwnd_);
  }
  return 1;
}

BOOL VLISTVIEW::DESTROY() {
  if (header) header->DESTROY();
  return WINDOW::DESTROY();
}

int VLISTVIEW::ONCREATE(::HWND hwnd, CREATESTRUCT*) {
  // The header bit is set only if the header window could be made, and before INITLISTVIEW, which
  // subtracts the header's height when it counts the visible lines.
  if (header && header->CREATEWND(hwnd, VLV_HEADERID, nullptr)) state |= VLST_HEADER;
  horzUnit = static_cast<int16_t>(GETHORIZONTALUNIT());
  INITLISTVIEW();
  return 1;
}

unsigned VLISTVIEW::ONGETDLGCODE(::HWND, MSG*) { return 129; }

void VLISTVIEW::SETRECSENGINE(RECORDSENGINE* engine) {
  // Replacing an engine empties it first. A null engine only detaches: the caller's engine
  // keeps its records, and only the view's own line state is reset.
  if (recEngine && engine) FLUSH(0);
  else currentLine = NO_INDEX;
  // An owned engine is deleted when it is replaced and also when it is only detached, so it is
  // never lost.
  if ((state & VLST_OWNRECS) && engine != recEngine) {
    // The ownership bit is cleared with the deletion, so the incoming engine belongs to the caller
    // and must outlive its use here. Passing the present engine again deletes nothing, though its
    // records have been flushed above.
    delete recEngine;
    state &= ~VLST_OWNRECS;
  }
  recEngine = engine;
  delete[] recordBuffer;
  recordBuffer = nullptr;
  // The buffer is made again because the new engine may use another record length; drawing copies
  // whole records into it. A length of 0 still gets one byte.
  if (recEngine) recordBuffer = new (std::nothrow) char[std::max(1u, recEngine->GETRECORDLEN())]();
}

void VLISTVIEW::SETDRAWENGINE(RECDRAWENGINE* engine) {
  // Follows the same ownership rule as the record engine: an owned engine is deleted, and its
  // replacement stays the caller's. The new engine is then given this view as its mediator.
  if ((state & VLST_OWNDRAW) && engine != drawEngine) {
    delete drawEngine;
    state &= ~VLST_OWNDRAW;
  }
  drawEngine = engine;
  if (drawEngine) drawEngine->SETMEDIATOR(this);
}

void VLISTVIEW::SETEXTSCROLLBAR(int bar, ::HWND window) {
  // The values match SB_HORZ and SB_VERT. A null window returns that direction to the view's own
  // bar.
  if (bar == 0) horzBar = window;
  if (bar == 1) vertBar = window;
}

int VLISTVIEW::SETSCROLLPOS(int bar, int position, BOOL redraw) {
  ::HWND ext = bar == SB_HORZ ? horzBar : bar == SB_VERT ? vertBar : nullptr;
  // An external bar is a control of its own and is addressed with SB_CTL, whichever direction it
  // serves.
  if (ext) return SetScrollPos(ext, SB_CTL, position, redraw);
  return WINDOW::SETSCROLLPOS(bar, position, redraw);
}

void VLISTVIEW::SETSCROLLRANGE(int bar, int minimum, int maximum, BOOL redraw) {
  ::HWND ext = bar == SB_HORZ ? horzBar : bar == SB_VERT ? vertBar : nullptr;
  if (ext) {
    SetScrollRange(ext, SB_CTL, minimum, maximum, redraw);
    return;
  }
  WINDOW::SETSCROLLRANGE(bar, minimum, maximum, redraw);
}

// Without reinit, the line layout and scroll bars still reflect the old record count until the
// caller updates them.
void VLISTVIEW::FLUSH(int reinit) {
  if (recEngine) recEngine->FLUSH();
  currentLine = NO_INDEX;
  if (reinit) INITLISTVIEW();
}

void VLISTVIEW::INITLISTVIEW() {
  // Called with the unchanged client size: the bitmap is kept if there is one, but the visible
  // lines and scroll bars are computed again from the present count.
  ONSIZE(hwnd_, 0, cxClient, cyClient, 1);
  SELECTALL(0, 0);
  SETNEWCURLINE(NO_INDEX);
  if ((listStyle & VLS_SELFIRST) && GETCOUNT(REC_LINE) > 0) {
    SETNEWCURLINE(0);
    SETITEMSELECTION(0, 1, nullptr, 1, REC_LINE);
    NOTIFY(VLN_CURCHANGE, 0, 0);
  }
}

void VLISTVIEW::ENABLEHEADER(int show) {
  bool shown = (state & VLST_HEADER) != 0;
  // Comparing truth values makes a repeated call harmless, whatever non-zero value is passed.
  if (shown == (show != 0)) return;
  if (show)
    state |= VLST_HEADER;
  else
    state &= ~VLST_HEADER;
  if (header && header->ISWINDOW()) header->SHOW(show ? SW_SHOWNORMAL : SW_HIDE);
  // The bit has changed by now, so the visible lines are counted with or without the header's
  // height.
  ONSIZE(hwnd_, 0, cxClient, cyClient, 0);
}

// ---- data access ----

long VLISTVIEW::GETCOUNT(unsigned kind) { return recEngine ? recEngine->GETCOUNT(kind) : 0; }

long VLISTVIEW::GETCURRENT(unsigned kind) {
  if (!recEngine) return NO_INDEX;
  // A negative current line means there is none and is returned as it is, without asking the
  // engine to convert it.
  if (kind == REC_LINE || currentLine < 0) return currentLine;
  return recEngine->GETINDEX(currentLine, REC_LINE, kind);
}

int VLISTVIEW::ISINDEXVALID(long index, unsigned kind) { return recEngine ? recEngine->ISVALIDINDEX(index, kind) : 0; }

unsigned VLISTVIEW::GETITEMSTATE(long index, unsigned kind) { return recEngine ? recEngine->GETRECSTATE(index, kind) : 0; }

int VLISTVIEW::ISITEMSELECTED(long index, unsigned kind) { return (GETITEMSTATE(index, kind) & RECST_SELECTED) ? 1 : 0; }

int VLISTVIEW::GETITEMINFO(long index, char* buffer, unsigned kind) {
  if (!recEngine || !buffer) return 0;
  return recEngine->GETRECORD(index, buffer, 0, kind);
}

// Loads the record into the one shared buffer and overwrites the record before it, so the contents
// hold only until the next call.
int VLISTVIEW::SETCURRECORD(long index, unsigned kind) {
  if (!recEngine || !recordBuffer) return 0;
  return recEngine->GETRECORD(index, recordBuffer, 0, kind) ? 1 : 0;
}

long VLISTVIEW::ADD(char* records, unsigned n, int redraw) {
  if (!recEngine) return NO_INDEX;
  long first = recEngine->ADDRECORD(records, n);
  // Runs even without a redraw, so that the scroll range keeps up with the record count.
  UPDATESCROLLBARS(redraw);
  return first;
}

void VLISTVIEW::UPDATEITEM(long index, char* record, int redraw, unsigned kind) {
  if (!recEngine) return;
  recEngine->UPDATERECORD(index, record, kind);
  if (!redraw) return;
  // Only a line index names a row on the screen. For other kinds the affected row isn't known
  // here, so the whole view is painted again.
  if (kind == REC_LINE)
    DISPLAYONEREPORTITEM(index, nullptr);
  else
    REDRAW();
}

// ---- geometry ----

void VLISTVIEW::GETDISPRECT(RECT* rect) {
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  if (ISWINDOW()) GetClientRect(hwnd_, rect);
  // The top is held at the bottom edge: a client area 15 high under a header of 20 gives an empty
  // rectangle, not an inverted one.
  if ((state & VLST_HEADER) && header) rect->top = std::min<LONG>(rect->bottom, header->GETHEADERHEIGHT());
}

RECT VLISTVIEW::GETDISPRECT() { return filled<&VLISTVIEW::GETDISPRECT>(*this); }

void VLISTVIEW::GETVIRTDISPRECT(RECT* rect) {
  if (!rect) return;
  GETDISPRECT(rect);
  // Only the left edge moves. With a client width of 300 and a scroll position of 50 the result
  // runs from -50 to 300, which places column 0 where it belongs left of the window.
  rect->left -= horzPos;
}

RECT VLISTVIEW::GETVIRTDISPRECT() { return filled<&VLISTVIEW::GETVIRTDISPRECT>(*this); }

void VLISTVIEW::GETHEADERRECT(RECT* rect) {
  if (!rect) return;
  if (!header) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  GETVIRTDISPRECT(rect);
  rect->top = 0;
  rect->bottom = header->GETHEADERHEIGHT();
}

RECT VLISTVIEW::GETHEADERRECT() { return filled<&VLISTVIEW::GETHEADERRECT>(*this); }

int VLISTVIEW::GETLINERECT(long line, RECT* rect) {
  if (!ISVISIBLE(line)) return 0;
  if (!rect) return 1;
  GETVIRTDISPRECT(rect);
  rect->top += static_cast<LONG>((line - topLine) * lineHeight);
  rect->bottom = rect->top + lineHeight;
  return 1;
}

RECT VLISTVIEW::GETLINERECT(long line) {
  RECT r{0, 0, 0, 0};
  GETLINERECT(line, &r);
  return r;
}

int VLISTVIEW::GETLINECOLUMNRECT(long line, int slot, RECT* rect) {
  if (line < 0 || slot < 0 || !rect || !header) return 0;
  VHITEM* item = (*header)(slot, 0);
  if (!item) return 0;
  int x = header->GETITEMPOS(slot, 0);
  int w = item->GETWIDTH();
  RECT r{};
  if (!GETLINERECT(line, &r)) return 0;
  // Header positions are converted to window coordinates by subtracting the scroll offset: a
  // column at 100 with width 80, scrolled by 30, runs from 70 to 150. The right edge stops at the
  // client edge, while the left one may be negative.
  r.left = x - horzPos;
  r.right = std::min<LONG>(r.right, x + w - horzPos);
  *rect = r;
  return 1;
}

long VLISTVIEW::SKIP(long from, long by, long* clamped) {
  long n = from + by;
  long count = GETCOUNT(REC_LINE);
  if (clamped) *clamped = std::min(std::max(n, 0L), count - 1);
  return n >= 0 && n < count ? n : NO_INDEX;
}

long VLISTVIEW::GETLINEINDEXFROMYPOS(int y) {
  RECT disp = GETDISPRECT();
  long line = 0;
  // Points above the rows give the top line, and points below them the first line after the whole
  // ones, limited to the last record. In between, the distance from the top is divided by the line
  // height: 45 pixels down with lines of 20 is two lines below the top.
  if (y < disp.top) return topLine;
  if (y >= disp.bottom) {
    SKIP(topLine, visibleLines, &line);
    return line;
  }
  SKIP(topLine, static_cast<long>(static_cast<unsigned>(y - disp.top) / lineHeight), &line);
  return line;
}

// Only x can miss the list. A y above or below it is still mapped to a near line.
long VLISTVIEW::GETLINEINDEXFROMPOINT(int x, int y) {
  RECT disp = GETDISPRECT();
  if (x < disp.left || x >= disp.right) return NO_INDEX;
  return GETLINEINDEXFROMYPOS(y);
}

// The end is the line after the last whole one, or the last record if the list stops sooner. Lines
// before it give 1 and the end itself gives 2, so 2 may mean a row cut off at the bottom or simply
// the last record. The callers here test only for non-zero.
int VLISTVIEW::ISVISIBLE(long line) {
  long end = 0;
  SKIP(topLine, visibleLines, &end);
  if (line < topLine) return 0;
  if (line < end) return 1;
  if (line == end) return 2;
  return 0;
}

long VLISTVIEW::GETMINDIMENTIONS() {
  int w = GetSystemMetrics(SM_CXVSCROLL) + 20;
  int h = 20 + ((state & VLST_HEADER) && header ? header->GETHEADERHEIGHT() : 0);
  return MAKELONG(w, h);
}

int VLISTVIEW::GETVLISTLINELEN() { return header ? header->GETHEADERWIDTH() : 0; }

int VLISTVIEW::GETHORIZONTALUNIT() {
  ::HDC dc = GetDC(nullptr);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // At least 1, so that a horizontal line step is never zero.
  return std::max<int>(1, tm.tmAveCharWidth);
}

void VLISTVIEW::PLACERECT(RECT* rect, int x, int y) {
  if (!rect) return;
  OffsetRect(rect, x - rect->left, y - rect->top);
}

void VLISTVIEW::UPDATEHEADERPOSITION(int repaint) {
  if (!(state & VLST_HEADER) || !header || !header->ISWINDOW()) return;
  // The header window lies at minus the scroll offset and so moves together with the columns below
  // it.
  RECT r = GETHEADERRECT();
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  if (w < 0 || h < 0) return;
  header->MOVE(r.left, r.top, w, h, repaint);
  // A single column is stretched over the full header rectangle.
  if (header->GETNITEMS() == 1 && w > 0) {
    int slot = header->GETFIRSTUSED();
    if (slot >= 0) header->RESIZEITEM(slot, w, 0);
  }
}

int VLISTVIEW::scroll_pos_of_line(long line) const {
  if (vertMax <= kBarRange) return static_cast<int>(line);
  return static_cast<int>(static_cast<long long>(line) * kBarRange / vertMax);
}

// The reverse mapping rounds down as well, so a round trip can lose a little: position 16383 of
// 100000 lines comes back as 49998, not 50000. The end position 32767 gives exactly the maximum.
long VLISTVIEW::line_of_scroll_pos(int pos) const {
  if (vertMax <= kBarRange) return pos;
  return static_cast<long>(static_cast<long long>(pos) * vertMax / kBarRange);
}

void VLISTVIEW::UPDATESCROLLBARS(int redraw) {
  if (!ISWINDOW()) return;
  // The 32-bit count is kept; the bar's 16-bit range is scaled onto it.
  vertMax = std::max(0L, GETCOUNT(REC_LINE));
  // A list that fits has maximum 0, which also brings the top line back to 0 on the next line.
  if (vertMax <= static_cast<long>(visibleLines)) vertMax = 0;
  topLine = std::min(topLine, vertMax);
  int range_max = static_cast<int>(std::min(vertMax, kBarRange));
  ::HWND vbar = vertBar ? vertBar : hwnd_;
  int vkind = vertBar ? SB_CTL : SB_VERT;
  int lo = 0, hi = 0;
  GetScrollRange(vbar, vkind, &lo, &hi);
  // Range and position are written only when they differ from what the bar already has.
  if (hi != range_max) SETSCROLLRANGE(SB_VERT, 0, range_max, 0);
  int pos = scroll_pos_of_line(topLine);
  if (GetScrollPos(vbar, vkind) != pos && vertMax > 0) SETSCROLLPOS(SB_VERT, pos, 0);
  // Must come before the horizontal maximum is computed, since it may resize a single column and
  // so change the header width used below.
  UPDATEHEADERPOSITION(0);
  RECT disp = GETDISPRECT();
  // The maximum is the part that doesn't fit: columns of 500 in a client width of 300 give 200.
  // When the columns fit it is 0, and the next line pulls the position back with it.
  horzMax = static_cast<int16_t>(std::max(0, GETVLISTLINELEN() - static_cast<int>(disp.right - disp.left)));
  horzPos = std::min(horzPos, horzMax);
  ::HWND hbar = horzBar ? horzBar : hwnd_;
  int hkind = horzBar ? SB_CTL : SB_HORZ;
  GetScrollRange(hbar, hkind, &lo, &hi);
  if (hi != horzMax) SETSCROLLRANGE(SB_HORZ, 0, horzMax, 0);
  if (GetScrollPos(hbar, hkind) != horzPos && horzMax > 0) SETSCROLLPOS(SB_HORZ, horzPos, 0);
  if (redraw) REDRAW();
}

// A line outside the list is first moved to the nearest one, and that line is returned. The top
// line stays put when the whole list fits. Neither the scroll bar nor the screen is updated here.
long VLISTVIEW::MOVELINETOTOP(long line) {
  if (SKIP(line, 0, nullptr) == NO_INDEX) SKIP(line, 0, &line);
  if (GETCOUNT(REC_LINE) > static_cast<long>(visibleLines)) topLine = std::max(0L, line);
  return line;
}

long VLISTVIEW::MOVELINETOBOTTOM(long line) {
  long top = 0;
  SKIP(line, 1 - static_cast<long>(visibleLines), &top);
  topLine = std::max(0L, top);
  return topLine;
}

// ---- sizing and scrolling ----

void VLISTVIEW::INITTMPBMP() {
  if (offscreen) DeleteObject(offscreen);
  offscreen = nullptr;
  if (!ISWINDOW()) return;
  RECT r{};
  GetClientRect(hwnd_, &r);
  ::HDC dc = GetDC(hwnd_);
  // The bitmap covers the whole client area, so drawing uses the same coordinates as the window.
  // It is made from the window's DC, because one compatible with a fresh memory DC would be
  // monochrome. A collapsed window still gets one pixel.
  offscreen = CreateCompatibleBitmap(dc, std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
  ReleaseDC(hwnd_, dc);
}

void VLISTVIEW::ONSIZE(::HWND, unsigned, int cx, int cy, int) {
  if (!ISWINDOW()) return;
  // An open editor is ended first, since the cell it lies over may move or vanish.
  end_open_edit();
  if (listStyle & VLS_TOOLTIPS) CANCELTIP();
  if (cx != cxClient || cy != cyClient || !offscreen) {
    cxClient = static_cast<int16_t>(cx);
    cyClient = static_cast<int16_t>(cy);
    INITTMPBMP();
  }
  int h = cy - ((state & VLST_HEADER) && header ? header->GETHEADERHEIGHT() : 0);
  // Counts whole lines only: a height of 218 less a header of 18 gives 10 lines of 20.
  // UPDATESCROLLBARS compares the record count with this number, so it has to be set first.
  visibleLines = static_cast<uint16_t>(h > 0 ? static_cast<unsigned>(h) / lineHeight : 0);
  UPDATESCROLLBARS(0);
}

void VLISTVIEW::ONVSCROLL(::HWND, ::HWND, unsigned code, int pos) {
  end_open_edit();
  // A page is at least one line, so paging still moves when not even one whole line fits.
  long page = std::max<long>(visibleLines, 1);
  long step = 0;
  switch (code) {
    case SB_LINEUP: step = -1; break;
    case SB_LINEDOWN: step = 1; break;
    case SB_PAGEUP: step = -page; break;
    case SB_PAGEDOWN: step = page; break;
    case SB_THUMBTRACK: step = line_of_scroll_pos(static_cast<uint16_t>(pos)) - topLine; break;
    case SB_TOP: step = -topLine; break;
    case SB_BOTTOM: step = vertMax - topLine; break;
    default: step = 0; break;
  }
  long top = 0;
  // The step is limited to existing lines: with 100 records and the top at 95, a page of 10 leads
  // to 99.
  SKIP(topLine, step, &top);
  // A list that fits (maximum 0) does not scroll; a longer one stops with its last line at the top.
  top = std::max(0L, std::min(top, vertMax));
  long d = top - topLine;
  if (d == 0) return;
  topLine = top;
  if (!ISWINDOW()) return;
  RECT disp = GETDISPRECT();
  // Moving down the list shifts the pixels up, so the sign is reversed: 3 lines of 20 give -60.
  long dy = -d * static_cast<long>(lineHeight);
  // When the shift is as large as the list area, no row can be reused and the whole area is
  // invalidated. Otherwise the pixels are moved and only the uncovered strip is painted. Limiting
  // both to the display rectangle keeps the header in place.
  if (dy <= -(disp.bottom - disp.top) || dy >= (disp.bottom - disp.top))
    InvalidateRect(hwnd_, &disp, FALSE);
  else
    ScrollWindow(hwnd_, 0, static_cast<int>(dy), &disp, &disp);
  SETSCROLLPOS(SB_VERT, scroll_pos_of_line(topLine), 1);
  UPDATE();
}

void VLISTVIEW::ONHSCROLL(::HWND, ::HWND, unsigned code, int pos) {
  // A line step is one average character, or a 64th of the range when that is larger: with a range
  // of 1280 and a unit of 7 it is 20 pixels.
  int s = std::max<int>(horzUnit, horzMax / 64);
  end_open_edit();
  int step = 0;
  switch (code) {
    case SB_LINEUP: step = -s; break;
    case SB_LINEDOWN: step = s; break;
    case SB_PAGEUP: step = -(cxClient / 8); break;
    case SB_PAGEDOWN: step = cxClient / 8; break;
    case SB_THUMBTRACK: step = pos - horzPos; break;
    default: step = 0; break;
  }
  // These two limits keep the new position between 0 and the maximum, so a step at either end
  // becomes 0 and nothing is painted.
  step = std::max(step, -static_cast<int>(horzPos));
  step = std::min(step, horzMax - horzPos);
  if (step == 0) return;
  long current = currentLine;
  // While this is NO_INDEX, GETCURRENT reports no current line, so the row is drawn and shifted as
  // an ordinary one. After the scroll the line is restored and drawn as current at its new offset.
  currentLine = NO_INDEX;
  DISPLAYONEREPORTITEM(current, nullptr);
  horzPos = static_cast<int16_t>(horzPos + step);
  SCROLLWINDOW(-step, 0);
  SETSCROLLPOS(SB_HORZ, horzPos, 1);
  UPDATEHEADERPOSITION(0);
  UPDATE();
  currentLine = current;
  DISPLAYONEREPORTITEM(current, nullptr);
}

// ---- painting ----

void VLISTVIEW::DISPLAYONEREPORTITEM(long line, ::HDC hdc) {
  RECT r{};
  // A line outside the visible rows is skipped without an error, so callers may pass any line.
  if (!GETLINERECT(line, &r) || !ISWINDOW() || !offscreen) return;
  ::HDC own = hdc ? nullptr : GetDC(hwnd_);
  paint_offscreen(hdc ? hdc : own, r, [&](::HDC mem) {
    // If the record can't be loaded, the row is still copied to the window as plain background.
    if (drawEngine && header && SETCURRECORD(line, REC_LINE)) {
      RECT hr = GETHEADERRECT();
      drawEngine->DRAWREPORTITEM(recordBuffer, recEngine->GETRECORDLEN(), recEngine->GETRECSTATE(line, REC_LINE),
                                 mem, &r, nullptr, *header, &hr, recEngine->GETINDEX(line, REC_LINE, REC_ITEM));
    }
  });
  if (own) ReleaseDC(hwnd_, own);
}

void VLISTVIEW::REDRAWREPORTLIST(::HDC hdc, RECT* area) {
  if (!recEngine || !drawEngine || !header || !ISWINDOW() || !offscreen) return;
  RECT a = area ? *area : GETDISPRECT();
  paint_offscreen(hdc, a, [&](::HDC mem) {
    RECT disp = GETDISPRECT();
    RECT hr = GETHEADERRECT();
    unsigned len = recEngine->GETRECORDLEN();
    long line = GETLINEINDEXFROMYPOS(std::max<int>(a.top, disp.top));
    if (line < 0 || !ISVISIBLE(line)) return;
    RECT r = GETLINERECT(line);
    r.left = a.left;
    r.right = a.right;
    // Ends at the last record or at the area's lower edge. In the example above it draws the rows
    // at 40, 60 and 80. Whatever lies below the last record keeps the cleared background.
    while (line != NO_INDEX && r.top < a.bottom) {
      if (SETCURRECORD(line, REC_LINE)) {
        // The engine gets a copy through a pointer that isn't const, so a change it makes can't
        // shift the rows that follow.
        RECT row = r;
        drawEngine->DRAWREPORTITEM(recordBuffer, len, recEngine->GETRECSTATE(line, REC_LINE), mem, &row, nullptr,
                                   *header, &hr, recEngine->GETINDEX(line, REC_LINE, REC_ITEM));
      }
      line = SKIP(line, 1, nullptr);
      OffsetRect(&r, 0, lineHeight);
    }
  });
}

// Paints `area` of the off-screen bitmap (cleared to the background, with the view's font
// selected) through `draw`, then copies it onto `target` at the same place.
template <class Draw>
void VLISTVIEW::paint_offscreen(::HDC target, const RECT& area, Draw&& draw) {
  ::HDC mem = CreateCompatibleDC(target);
  // Needs an existing bitmap, which both callers check first.
  HGDIOBJ old_bmp = SelectObject(mem, offscreen);
  SetBkColor(mem, background);
  SetBkMode(mem, TRANSPARENT);
  ExtTextOut(mem, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
  HGDIOBJ old_font = font ? SelectObject(mem, font) : nullptr;
  draw(mem);
  BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, mem, area.left, area.top,
         SRCCOPY);
  if (old_font) SelectObject(mem, old_font);
  // The bitmap has to be deselected, because GDI lets it be selected into only one DC at a time
  // and INITTMPBMP must be able to delete it.
  SelectObject(mem, old_bmp);
  DeleteDC(mem);
}

void VLISTVIEW::REDRAWLISTVIEW(::HDC hdc, RECT* area) {
  if (!ISWINDOW()) return;
  ::HDC own = hdc ? nullptr : GetDC(hwnd_);
  if (header) REDRAWREPORTLIST(hdc ? hdc : own, area);
  if (own) ReleaseDC(hwnd_, own);
}

void VLISTVIEW::REDRAW() {
  if (!ISWINDOW()) return;
  InvalidateRect(hwnd_, nullptr, FALSE);
  // Has the paint message handled at once, before this call returns, so the view's state must be
  // complete by then.
  UpdateWindow(hwnd_);
}

long VLISTVIEW::SETITEMFOCUS(long line, int on, ::HDC hdc, int redraw) {
  if (!recEngine) return 0;
  // The record's focus state changes even when the line is out of view or no redraw is wanted.
  long r = recEngine->SETRECFOCUS(line, on, REC_LINE);
  if (redraw && ISVISIBLE(line) && ISWINDOW()) {
    ::HDC own = hdc ? nullptr : GetDC(hwnd_);
    RECT rect = GETLINERECT(line);
    // Uses the client width in place of the scrolled rectangle, so the frame's left and right
    // sides stay inside the window.
    rect.left = 0;
    rect.right = cxClient;
    UPDATEITEMFOCUS(line, hdc ? hdc : own, &rect);
    if (own) ReleaseDC(hwnd_, own);
  }
  return r;
}

void VLISTVIEW::UPDATEITEMFOCUS(long line, ::HDC hdc, RECT* rect) {
  if (!recEngine || !drawEngine || !hdc || !rect) return;
  drawEngine->DRAWREGULARFOCUS(hdc, rect, (recEngine->GETRECSTATE(line, REC_LINE) & RECST_FOCUS) ? 1 : 0);
  // Drawn second, so the mark of the current line lies over the regular one.
  if (line == currentLine) drawEngine->DRAWCURRENTFOCUS(hdc, rect, 1);
}

// Changes the state without drawing; both focus messages repaint the whole view right after it.
void VLISTVIEW::SETCURITEMFOCUS(int on) { SETITEMFOCUS(currentLine, on, nullptr, 0); }

// ---- window procedure ----

LRESULT VLISTVIEW::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  // The coordinates are signed: with the mouse captured, a point left of the window arrives as
  // 65531 and has to be read as -5.
  int x = static_cast<int16_t>(LOWORD(lparam));
  int y = static_cast<int16_t>(HIWORD(lparam));
  switch (message) {
    case WM_CREATE:
      // Windows expects 0 to go on and -1 to give up the creation, so the success value is
      // converted.
      return ONCREATE(hwnd_, reinterpret_cast<CREATESTRUCT*>(lparam)) ? 0 : -1;
    case WM_DESTROY:
      end_open_edit();
      if (listStyle & VLS_TOOLTIPS) CANCELTIP();
      return 0;
    case WM_SIZE:
      ONSIZE(hwnd_, static_cast<unsigned>(wparam), LOWORD(lparam), HIWORD(lparam), 1);
      return 0;
    case WM_SETFOCUS:
      // Must be set before the redraw, since the cell formats read this bit to decide whether
      // selected cells get the highlight colours.
      state |= VLST_FOCUS;
      SETCURITEMFOCUS(1);
      REDRAW();
      NOTIFYLINE(VLN_SETFOCUS, currentLine);
      return 0;
    case WM_KILLFOCUS:
      state &= ~VLST_FOCUS;
      SETCURITEMFOCUS(0);
      REDRAW();
      NOTIFYLINE(VLN_KILLFOCUS, currentLine);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      ::HDC dc = BeginPaint(hwnd_, &ps);
      // Uses the DC from BeginPaint, so the copy from the bitmap is clipped to the invalid region.
      if (!IsRectEmpty(&ps.rcPaint)) REDRAWLISTVIEW(dc, &ps.rcPaint);
      EndPaint(hwnd_, &ps);
      // The header is painted again only when the list's paint reached its band: a paint of
      // rows alone (a scroll) leaves the header's pixels as they were.
      RECT band{0, 0, cxClient, header ? header->GETHEADERHEIGHT() : 0};
      RECT overlap{};
      if ((state & VLST_HEADER) && header && header->ISWINDOW() && IntersectRect(&overlap, &ps.rcPaint, &band)) {
        header->REDRAWHEADER();
        header->UPDATE();
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased. Painting clears it in the off-screen bitmap, and erasing
      // the window as well would make it flicker.
      return 1;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font);
    case WM_GETDLGCODE:
      return ONGETDLGCODE(hwnd_, reinterpret_cast<MSG*>(lparam));
    case WM_KEYDOWN:
      ONKEYDOWN(hwnd_, static_cast<unsigned>(wparam), 1, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_SYSKEYDOWN:
      ONSYSKEYDOWN(hwnd_, static_cast<unsigned>(wparam), 1, LOWORD(lparam), HIWORD(lparam));
      // Passed on after the view's own handling, so that system keys such as Alt+F4 keep working.
      return DefWindowProc(hwnd_, message, wparam, lparam);
    case WM_CHAR:
      ONCHAR(hwnd_, static_cast<char>(wparam), static_cast<long>(lparam));
      return 0;
    case WM_SYSCHAR:
      ONSYSCHAR(hwnd_, static_cast<char>(wparam), static_cast<long>(lparam));
      return 0;
    case WM_HSCROLL:
      ONHSCROLL(hwnd_, reinterpret_cast<::HWND>(static_cast<uintptr_t>(HIWORD(lparam))), static_cast<unsigned>(wparam),
                LOWORD(lparam));
      return 0;
    case WM_VSCROLL:
      ONVSCROLL(hwnd_, reinterpret_cast<::HWND>(static_cast<uintptr_t>(HIWORD(lparam))), static_cast<unsigned>(wparam),
                LOWORD(lparam));
      return 0;
    case WM_MOUSEMOVE:
      ONMOUSEMOVE(hwnd_, x, y, static_cast<unsigned>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      ONLBUTTONDOWN(hwnd_, 0, x, y, static_cast<unsigned>(wparam));
      return 0;
    case WM_LBUTTONDBLCLK:
      ONLBUTTONDBLCLK(hwnd_, 1, x, y, static_cast<unsigned>(wparam));
      return 0;
    case WM_RBUTTONDOWN:
      ONRBUTTONDOWN(hwnd_, 0, x, y, static_cast<unsigned>(wparam));
      return 0;
    case VWM_NOTIFY:
      // Only the header's notifications are handled; those from other senders return 0.
      return wparam == VLV_HEADERID ? ONHEADER(reinterpret_cast<VNOTIFYRECORD*>(lparam)) : 0;
    case 5024:
      ENDEDIT(1);
      return 0;
    default:
      return DefWindowProc(hwnd_, message, wparam, lparam);
  }
}

long VLISTVIEW::NOTIFYLINE(WORD code, long line) {
  // Receivers get an item index, not a line. With no line or no engine they get NO_INDEX, as when
  // the focus changes in an empty list.
  long item = line < 0 || !recEngine ? NO_INDEX : recEngine->GETINDEX(line, REC_LINE, REC_ITEM);
  return NOTIFY(code, 0, item);
}
