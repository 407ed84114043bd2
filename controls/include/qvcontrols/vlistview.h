// VLISTVIEW, the record list view (class "VListViewWC"): the records of a record engine shown
// as rows under a VHEADER column header and painted through a RECDRAWENGINE, with scrolling,
// three selection modes, keyboard and mouse handling, in-place editing, sorting by a header
// column, the cell tool tip shared by every view, the right-button menu and the saved state.
#pragma once

#include <windows.h>

#include <qvcontrols/recdraw.h>
#include <qvcontrols/recengine.h>
#include <qvcontrols/vheader.h>
#include <qvcontrols/window.h>

#include <cstdint>

class BUBBLE;
class BARTIST;
class VIMAGELIST;
class TRAITCONTEXT;
class TRAITMNGRSTREAM;

// List style bits.
#define VLS_EXTSEL 0x0004UL
#define VLS_SELFIRST 0x0008UL
#define VLS_MULTISEL 0x0800UL
#define VLS_TOOLTIPS 0x1000UL

// State bits.
#define VLST_HEADER 0x01
#define VLST_EDITING 0x02
#define VLST_OWNRECS 0x04
#define VLST_OWNDRAW 0x08
#ifndef VLST_FOCUS
#define VLST_FOCUS 0x10
#endif
#define VLST_SIZING 0x20

// Notifications to the parent.
#define VLN_DBLCLK 1
#define VLN_CLICK 2
#define VLN_RCLICK 3
#define VLN_SELCHANGE 4
#define VLN_CURCHANGE 5
#define VLN_KILLFOCUS 6
#define VLN_SETFOCUS 7
#define VLN_CONTEXTMENU 8
#define VLN_ENDEDIT 9
#define VLN_HEADERSIZED 11
#define VLN_HEADERSHOWN 12
#define VLN_HEADERRCLICK 13
#define VLN_SORTED 14
#define VLN_KEYDOWN 15
#define VLN_CHAR 16
#define VLN_SYSKEYDOWN 17
#define VLN_SYSCHAR 18
#define VLN_TOOLTIPINFO 19

// Mask bits of VLVTOOLTIPNOTIFY.
#define VLVTTF_TEXT 0x00000002UL
#define VLVTTF_RECT 0x00000004UL
#define VLVTTF_NOTIP 0x10000000UL

// The child id of the column header.
#define VLV_HEADERID 1000

// The record the parent fills for a cell tip. Outside programs fill it, so its layout is the
// packed one: 32-bit mask, 16-bit column, 32-bit line, four 16-bit sides, 125 text bytes.
#pragma pack(push, 1)
struct VLVTOOLTIPNOTIFY {
  uint32_t mask;
  int16_t column;
  int32_t line;
  int16_t left, top, right, bottom;
  char text[125];
};
#pragma pack(pop)
static_assert(sizeof(VLVTOOLTIPNOTIFY) == 4 + 2 + 4 + 8 + 125, "packed tip record");

class QV_EXPORT VLISTVIEW : public WINDOW {
 public:
  explicit VLISTVIEW(unsigned long listStyle);
  ~VLISTVIEW() override;
  BOOL DESTROY() override;
  int SETSCROLLPOS(int bar, int position, BOOL redraw) override;
  void SETSCROLLRANGE(int bar, int minimum, int maximum, BOOL redraw) override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Virtual operations of the view, in their order.
  virtual void TRACKTIP(int x, int y);
  virtual int GETTOOLTIPINFO(VLVTOOLTIPNOTIFY* record, unsigned column, long line);
  virtual void ONPAGEDOWN(int repeat, unsigned flags);
  virtual void ONPAGEUP(int repeat, unsigned flags);
  virtual void ONKEYDOWN(::HWND hwnd, unsigned key, int down, int repeat, unsigned flags);
  virtual void ONSYSKEYDOWN(::HWND hwnd, unsigned key, int down, int repeat, unsigned flags);
  virtual void ONCHAR(::HWND hwnd, char ch, long lparam);
  virtual void ONSYSCHAR(::HWND hwnd, char ch, long lparam);
  virtual long ONHEADER(VNOTIFYRECORD* record);
  virtual void ONSIZE(::HWND hwnd, unsigned type, int cx, int cy, int repaint);
  virtual void ONVSCROLL(::HWND hwnd, ::HWND bar, unsigned code, int pos);
  virtual void ONHSCROLL(::HWND hwnd, ::HWND bar, unsigned code, int pos);
  virtual void ONLBUTTONDOWN(::HWND hwnd, int dbl, int x, int y, unsigned keys);
  virtual void ONLBUTTONDBLCLK(::HWND hwnd, int dbl, int x, int y, unsigned keys);
  virtual void ONRBUTTONDOWN(::HWND hwnd, int dbl, int x, int y, unsigned keys);
  virtual void ONMOUSEMOVE(::HWND hwnd, int x, int y, unsigned keys);
  virtual int ONCREATE(::HWND hwnd, CREATESTRUCT* create);
  virtual unsigned ONGETDLGCODE(::HWND hwnd, MSG* msg);
  virtual void RAISERBMENU(int x, int y);
  virtual long SKIP(long from, long by, long* clamped);
  virtual int CREATE(unsigned long windowStyle, ::HWND parent, int id, RECT* rect, unsigned lineHeight);
  virtual void FLUSH(int reinit);
  virtual long ADD(char* records, unsigned n, int redraw);
  virtual void UPDATEITEM(long index, char* record, int redraw, unsigned kind);
  virtual int DELETEITEM(long index, int redraw, unsigned kind);
  virtual void DELETESELECTED(int redraw);
  virtual int GETITEMINFO(long index, char* buffer, unsigned kind);
  virtual long SETNEWCURLINE(long line);
  virtual void SELECTITEM(long index, int select, int redraw, unsigned kind);
  virtual void SELECTALL(int select, int redraw);
  virtual void REDRAW();
  virtual void REDRAWLISTVIEW(::HDC hdc, RECT* area);
  virtual void STARTEDIT(long line, int column);
  virtual void ENDEDIT(int);
  virtual int LOAD(TRAITCONTEXT* context);
  virtual int SAVE(TRAITCONTEXT* context);
  virtual int LOADSTREAM(TRAITMNGRSTREAM* stream);
  virtual int SAVESTREAM(TRAITMNGRSTREAM* stream);
  virtual void SORT(int column, unsigned order, long keep, unsigned kind);

  using WINDOW::CREATE;

  // Class-wide registration, font and tip.
  static BOOL REGISTER();
  static void UNREGISTER();
  static HFONT GETDEFAULTFONT(int size);

  // Engines.
  void SETRECSENGINE(RECORDSENGINE* engine);
  void SETDRAWENGINE(RECDRAWENGINE* engine);
  RECORDSENGINE* GETRECSENGINE() const { return recEngine; }
  RECDRAWENGINE* GETDRAWENGINE() const { return drawEngine; }
  VHEADER* GETHEADER() const { return header; }
  void SETEXTSCROLLBAR(int bar, ::HWND window);
  void INITLISTVIEW();
  void ENABLEHEADER(int show);
  void SETMENU(HMENU m, ::HWND owner) {
    menu = m;
    menuOwner = owner;
  }
  void SETFONT(HFONT f) { font = f; }
  HFONT GETFONT() const { return font; }
  void SETBKCOLOR(COLORREF c) { background = c; }

  // Data access.
  long GETCOUNT(unsigned kind);
  long GETCURRENT(unsigned kind);
  long GETTOPITEM() const { return topLine; }
  unsigned GETVLISTCURSTATE() const { return state; }
  int GETVLISTMODE() const { return 3; }
  unsigned long GETLISTSTYLE() const { return listStyle; }
  int ISINDEXVALID(long index, unsigned kind);
  unsigned GETITEMSTATE(long index, unsigned kind);
  int ISITEMSELECTED(long index, unsigned kind);
  int SETCURRECORD(long index, unsigned kind);
  const char* GETRECORDBUFFER() const { return recordBuffer; }
  unsigned GETLINEHEIGHT() const { return lineHeight; }
  unsigned GETVISIBLELINES() const { return visibleLines; }
  long GETVERTMAX() const { return vertMax; }
  int GETHORZPOS() const { return horzPos; }
  int GETHORZMAX() const { return horzMax; }
  int GETSORTCOLUMN() const { return sortColumn; }
  int GETCLIENTCX() const { return cxClient; }
  int GETCLIENTCY() const { return cyClient; }

  // Geometry, in client coordinates.
  void GETDISPRECT(RECT* rect);
  RECT GETDISPRECT();
  void GETVIRTDISPRECT(RECT* rect);
  RECT GETVIRTDISPRECT();
  void GETHEADERRECT(RECT* rect);
  RECT GETHEADERRECT();
  int GETLINERECT(long line, RECT* rect);
  RECT GETLINERECT(long line);
  int GETLINECOLUMNRECT(long line, int slot, RECT* rect);
  long GETLINEINDEXFROMYPOS(int y);
  long GETLINEINDEXFROMPOINT(int x, int y);
  int ISVISIBLE(long line);
  long GETMINDIMENTIONS();
  int GETVLISTLINELEN();
  int GETHORIZONTALUNIT();
  static void PLACERECT(RECT* rect, int x, int y);
  void UPDATEHEADERPOSITION(int repaint);
  void UPDATESCROLLBARS(int redraw);
  long MOVELINETOTOP(long line);
  long MOVELINETOBOTTOM(long line);

  // Painting.
  void DISPLAYONEREPORTITEM(long line, ::HDC hdc);
  void REDRAWREPORTLIST(::HDC hdc, RECT* area);
  long SETITEMFOCUS(long line, int on, ::HDC hdc, int redraw);
  void UPDATEITEMFOCUS(long line, ::HDC hdc, RECT* rect);
  void SETCURITEMFOCUS(int on);

  // Tip state shared by every view of the library.
  static BUBBLE* PLISTTIP;
  static DWORD GLBSTATE;
  static HHOOK HKBDHOOK;
  static long TIPLINE;
  static int16_t TIPCOLUMN;
  static const char* const SZCLASSNAME;
  static BOOL BREGISTERED;
  static HFONT HDEFFONT;
  static LRESULT CALLBACK KEYBOARDHOOKCALLBACK(int code, WPARAM wparam, LPARAM lparam);

 protected:
  int SETITEMSELECTION(long index, int select, ::HDC hdc, int redraw, unsigned kind);
  long SETALLSELECTIONS(int select, int redraw);
  int SETITEMHIGHLIGHT(long index, int on, ::HDC hdc, int redraw, unsigned kind);
  long GETPREVSELECTION(long line);
  void PROCESSSINGLESELLBDOWN(long line, unsigned keys);
  void PROCESSMULTSELLBDOWN(long line, unsigned keys);
  void PROCESSEXTSELLBDOWN(long line, unsigned keys);
  void DRAWVERTLINE(int move);
  void PROCESSMOUSEMOVEONTIP(int x, int y, unsigned keys);
  static void INSTALLKEYBOARDHOOK();
  static void REMOVEKEYBOARDHOOK();
  static void CANCELTIP();
  void INITTMPBMP();
  // Paints an area off-screen through draw(HDC) and copies it onto target (vlistview.cpp).
  template <class Draw>
  void paint_offscreen(::HDC target, const RECT& area, Draw&& draw);
  long NOTIFYLINE(WORD code, long line);
  // The cell under a double click: VLN_DBLCLK, the line made current and the column scrolled
  // into view; false when the point is on no cell.
  bool double_click_cell(int x, int y, int* slot, long* line);
  void end_open_edit() {
    if (state & VLST_EDITING) ENDEDIT(1);
  }
  // The vertical bar's 16-bit range and the 32-bit line numbers.
  int scroll_pos_of_line(long line) const;
  long line_of_scroll_pos(int pos) const;

  unsigned long listStyle;
  HFONT font;
  HMENU menu;
  ::HWND menuOwner;
  VIMAGELIST* imageList;
  BARTIST* artist;
  HBITMAP offscreen;
  COLORREF background;
  VHEADER* header;
  RECDRAWENGINE* drawEngine;
  RECORDSENGINE* recEngine;
  char* recordBuffer;
  uint16_t visibleLines;
  long currentLine;
  long editLine;
  int16_t editColumn;
  uint16_t state;
  uint16_t lineHeight;
  int16_t horzUnit;
  int16_t cxClient;
  int16_t cyClient;
  int16_t horzPos;
  int16_t horzMax;
  long topLine;
  long vertMax;
  ::HWND horzBar;
  ::HWND vertBar;
  int16_t sortColumn;
};

QV_CAPI VLISTVIEW* CREATELISTVIEW(unsigned long listStyle);
QV_CAPI void RELEASELISTVIEW(VLISTVIEW* view);
