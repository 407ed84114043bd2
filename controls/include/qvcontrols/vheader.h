// VHEADER, the item bar: a strip of up to 20 VHITEM items with its own display order, layout,
// off-screen painting, mouse loops (edge drag and drag-move), header menu, saved state and
// width distribution; and PROTOTYPETABLE, the named prototypes items are made from.
#pragma once

#include <windows.h>

#include <qvcontrols/bartist.h>
#include <qvcontrols/vhitem.h>
#include <qvcontrols/window.h>

// Keeps items in a fixed array of slots, where each slot joins a polymorphic VHITEM, which holds
// its own width and draws itself, to a position, split edges and next/prev links. Display order
// therefore lives in the links and in first_ and last_, not in the array index. New items are
// asked for by type name, with the header's own prototype table as the source of types. Lookups,
// layout and the mouse handlers share the slot array and rest on the predicates used and visible,
// so slot flags, links and item widths have to stay consistent with each other.
class VIMAGELIST;

// Each style is a separate bit, so styles combine with OR in the one style_ word.
#define VHS_BUTTONS 0x0001
#define VHS_CLICKONUP 0x0002
#define VHS_PRESSONDOWN 0x0004
#define VHS_SIZECURSOR 0x0008
#define VHS_DRAGMOVE 0x0010
#define VHS_HIDDEN 0x0020
#define VHS_HIDEZERO 0x0040
#define VHS_BORDER 0x0080
#define VHS_OPAQUESPLIT 0x0100
#define VHS_LOCALSPLIT 0x0200
#define VHS_KEEPHEAD 0x0400
#define VHS_KEEPMAXSIZE 0x0800
#define VHS_STRETCH 0x1000
#define VHS_NOMINWIDTH 0x2000

// Flags of HEADERELEM::flags, one bit each: a value of 3 means both are set. VHF_USED must be
// tested as a bit, as used does, not by comparing the whole word.
#define VHF_USED 0x0001
#define VHF_SPLIT 0x0002

#define VHN_BEGINSPLIT 100
#define VHN_SPLITMOVE 101
#define VHN_ENDSPLIT 102
#define VHN_BEGINDRAG 103
#define VHN_DRAGMOVE 104
#define VHN_ITEMMOVED 105
#define VHN_APPLY 106
#define VHN_CHANGED 107
#define VHN_SHOWCHANGED 108
#define VHN_PRESS 109
#define VHN_RELEASE 110
#define VHN_SPLITCURSOR 111
#define VHN_SPLITCURSOROFF 112
#define VHN_MOVECURSOR 113
#define VHN_MOVECURSOROFF 114
#define VHN_MENU 115
#define VHN_DBLCLK 116

// These share a prefix and the value 0x0004 with the item mask bits VHI_ALIGN and VHI_OWNSITEM of
// vhitem.h. They belong to the flags of a walk; put into an item's mask they would be read as
// something else.
#define VHI_FORWARD 0x0001
#define VHI_BACKWARD 0x0002
#define VHI_FROMCHANGED 0x0004

#define VHEADER_MAXITEMS 20

class PROTOTYPETABLE;

class QV_EXPORT PROTOTYPETABLEITERATOR {
 public:
  // Starts at -1, before entry 0, so there is no current entry yet. Only the table's address is
  // kept, so the table must outlive the iterator.
  explicit PROTOTYPETABLEITERATOR(PROTOTYPETABLE* table) : table_(table), pos_(-1) {}
  virtual ~PROTOTYPETABLEITERATOR();
  virtual int RESET();
  virtual void* CURRENT();
  virtual int NEXT();
  virtual int VALID();
  virtual PROTOTYPETABLEITERATOR* CLONE();

 private:
  PROTOTYPETABLE* table_;
  int16_t pos_;
};

class QV_EXPORT PROTOTYPETABLE {
 public:
  struct ENTRY {
    STRPP name;
    VHITEM* object;
  };
  PROTOTYPETABLE();
  virtual ~PROTOTYPETABLE();
  virtual VHITEM* CREATE(const STRPP& name);
  virtual int FIND(const STRPP& name);
  virtual int ADD(const STRPP& name, VHITEM* object);
  virtual void CLEAR();
  virtual PROTOTYPETABLEITERATOR* NEWITERATOR();

  // Fixed room: valid indexes are 0 to 49, whatever count says.
  ENTRY entries[50];
  int16_t count;

 private:
  // Copying is barred because the entries hold raw VHITEM pointers; a memberwise copy would leave
  // two tables pointing at the same objects.
  PROTOTYPETABLE(const PROTOTYPETABLE&) = delete;
  PROTOTYPETABLE& operator=(const PROTOTYPETABLE&) = delete;
};

struct HEADERELEM {
  uint16_t flags;
  // Positions are 16-bit, so a layout coordinate above 32767 does not fit.
  int16_t x;
  int16_t splitleft;
  int16_t splitright;
  VHITEM* item;
  int16_t next;
  int16_t prev;
};

// A snapshot of layout only: it has neither the item pointer nor the links, so it cannot bring
// back a replaced item or an earlier display order.
struct HEADERELEMSTATE {
  int16_t shown;
  int16_t x;
  int16_t width;
};

struct VHITERINFO {
  int16_t item;
  int16_t x;
  int16_t width;
  int16_t kind;
};

class QV_EXPORT VHEADER : public WINDOW {
 public:
  VHEADER(VIMAGELIST* images, HFONT font, unsigned long style);
  ~VHEADER() override;

  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;
  virtual void PROCLBUTUPONBUTTON(int slot);
  virtual void ONPOSTPAINT(::HWND hwnd, ::HDC memory_dc);
  virtual void ONPAINT(::HWND hwnd);
  virtual int LOAD(TRAITCONTEXT* context);
  virtual int SAVE(TRAITCONTEXT* context);
  virtual int LOADSTREAM(TRAITMNGRSTREAM* stream);
  virtual int SAVESTREAM(TRAITMNGRSTREAM* stream);

  static BOOL REGISTER();
  static void UNREGISTER();
  static HFONT GETDEFAULTFONT(int size);

  BOOL CREATEWND(::HWND parent, int id, RECT* rc);
  void INITHEADERBMP();

  // Item store.
  int ADDITEM(const STRPP& type, int id, unsigned width, unsigned mask);
  int INSERTITEM(const STRPP& type, int id, unsigned width, unsigned mask, int before, int kind);
  int CHANGEITEMTYPE(const STRPP& type, int item, int kind);
  void MOVEITEM(int item, int kind, int before, int before_kind);
  void FLUSH();
  VHITEM* operator()(int item, int kind);
  void CHECKITEM(int slot);

  // Lookups.
  int CONVERTITEMID(int value, int from, int to);
  int ISITEMVISIBLE(int item, int kind);
  int GETFIRSTVISIBLE();
  int GETLASTVISIBLE();
  int GETNEXTVISIBLE(int item, int kind);
  int GETPREVVISIBLE(int item, int kind);
  int GETFIRSTUSED();
  int GETLASTUSED();
  int GETNEXTUSED(int item, int kind);
  int GETPREVUSED(int item, int kind);
  unsigned GETNVISIBLES(int item, int kind);
  unsigned GETNUSED(int item, int kind);
  // Counts slots, including those without VHF_USED, so it is the bound for slot numbers and not
  // the number of items in use.
  int GETNITEMS() const { return count_; }
  int GETMINITEMWIDTH() const { return 7; }
  unsigned long GETSTYLE() const { return style_; }
  int GETSTARTOFFS() const { return xstart_; }
  int GETHEADERWIDTH();
  int GETHEADERWIDTH(int item, int kind);
  int GETITEMPOS(int item, int kind);
  int GETITEMUNDERXPOS(int x, int kind);
  RECT GETHEADERRECT();
  int GETHEADERHEIGHT();
  int GETMAXWIDTH() const { return maxwidth_; }
  int GETCLIENTWIDTH() const { return cxclient_; }
  // The slot is not checked; pass only 0 to count_ - 1.
  const HEADERELEM& GETELEM(int slot) const { return slots_[slot]; }
  int GETFIRSTSLOT() const { return first_; }
  int GETLASTSLOT() const { return last_; }
  HFONT GETFONT() const { return font_; }
  VIMAGELIST* GETIMAGELIST() const { return images_; }
  int GETCURCURSOR() const { return curcursor_; }

  // Layout and painting.
  void SETSTARTOFFS(int x);
  void REBUILDCXPOS(int item, int start_x, int kind);
  void REBUILDSPLITINFO();
  void REDRAWHEADER();
  void UPDATEITEM(int item, int kind, int state);

  // Walk over the visible items.
  int ITERATE(VHITERINFO* info, int flags);
  int GETNEXT(VHITERINFO* info, int flags);

  // Mouse, cursors and the header menu.
  int TESTPOINTPOS(POINT pt);
  // Hit code 0 is the button area, so a zero from TESTPOINTPOS is a hit and must not be taken as
  // "nothing here".
  int ISINBUTTONAREA(POINT pt) { return TESTPOINTPOS(pt) == 0; }
  int ISINSPLITAREA(POINT pt) { return TESTPOINTPOS(pt) == 1; }
  void SETCURCURSOR(int cursor, int item, int kind);
  void ONMOUSEMOVE(::HWND hwnd, int x, int y, UINT keys);
  void ONLBUTTONDOWN(::HWND hwnd, int x, int y, UINT keys);
  void ONLBUTTONDBLCLK(::HWND hwnd, int x, int y, UINT keys);
  void ONLBUTTONUP(::HWND hwnd, int x, int y, UINT keys);
  void ONRBUTTONDOWN(::HWND hwnd, int x, int y, UINT keys);
  void PROCLBUTDOWNONBUTTON(int slot);
  void PROCLBUTDBLCLKONBUTTON(int slot);
  void RESTOREACTIVEITEM();
  int SPLITONCOMMAND(int x, int y);
  int DRAGONCOMMAND(POINT* pt);
  int MOVEDRAGEDITEM(POINT* pt);
  void ONCOMMAND(::HWND hwnd, int id, ::HWND control, UINT code);
  void FILLHEADERMENU(HMENU menu);

  // Width distribution.
  int ENABLEITEM(int item, int kind, int show);
  void RESIZEITEM(int item, int width, int kind);
  void SETMAXWIDTH(int width, int redraw);
  void ONSIZE(::HWND hwnd, UINT size_type, int cx, int cy, int redraw);

  // Static, so shared by all headers in the process, as are the class registration flag and the
  // default font.
  static HCURSOR ACURSORS[3];
  static const char* const SZCLASSNAME;
  static BOOL BREGISTERED;
  static HFONT HDEFFONT;

 protected:
  // No length is passed, so the caller supplies the room; VHEADER_MAXITEMS entries cover every
  // slot.
  void SAVEHEADERSTATE(HEADERELEMSTATE* st);
  void RESTOREHEADERSTATE(HEADERELEMSTATE* st);
  void BUILDRELARRAY(double* rel, int from);
  int RESIZEITEMSKEEPINGRELSIZE(double* rel, int from, int total);
  int CHECKSAVESTATE(HEADERELEMSTATE* st, int from);
  RECT GETSPLITCLIPRECT(int slot);
  int RESIZEOPAQUESPLITITEM(POINT* pt);
  int RESIZELOCALSPLITITEM(POINT* pt);
  int RESIZEITEMKEEPINGHEAD(POINT* pt, double* rel);
  int RESIZEITEMKEEPINGMAXSIZE(POINT* pt, POINT* previous, double* rel);
  int ENABLEITEM(int item, int kind);
  int DISABLEITEM(int item, int kind);

  // A slot is valid when it lies in 0 .. count - 1.
  bool valid_slot(int slot) const { return slot >= 0 && slot < count_; }
  // The range test comes first and short-circuits, so -1 or count_ gives false without touching
  // the array. With count_ at 3, slots 0 to 2 go on to the flag test.
  bool used(int slot) const { return valid_slot(slot) && (slots_[slot].flags & VHF_USED); }
  // A used item of width 0 is not visible, though it keeps its slot and still counts as used.
  bool visible(int slot) const { return used(slot) && slots_[slot].item && slots_[slot].item->GETWIDTH() > 0; }
  // Unlike the predicates above, this does not check the range, so the slot must already be valid.
  // A slot without an item counts as width 0, which lets widths be summed without a separate test.
  int width_of(int slot) const { return slots_[slot].item ? slots_[slot].item->GETWIDTH() : 0; }
  int offset_of(int slot) const { return slots_[slot].item ? slots_[slot].item->GETRELPOSOFFSET() : 0; }
  int link_slot(VHITEM* item, int before);
  void after_store(int slot);
  void prepare_drag(int slot, double* rel);
  // Fits the used items from slot a to total: proportional resize, then the minimum pass.
  void fit_from(int a, int total);
  // Has to follow the proportional resize, since scaling can shrink an item too far: widths 190
  // and 10 fitted to 100 become 95 and 5, below the 7 that GETMINITEMWIDTH reports.
  void minimum_pass(int a);
  long notify_item(WORD code, int slot);
  void press_button(int slot, WORD code);
  int find_from(int slot, bool forward, bool need_visible);
  int neighbour(int item, int kind, bool forward, bool need_visible);
  int report_from(VHITERINFO* info, int slot, bool forward);

 public:
  unsigned long style_;
  HFONT font_;
  VIMAGELIST* images_;
  BARTIST* artist_;
  HBITMAP bitmap_;
  // Held by value, so each header has its own set of types; a type added to one is unknown to
  // another.
  PROTOTYPETABLE types_;
  // Code that changes a next or prev link must keep the neighbour's opposite link, and first_ or
  // last_ at the ends, in step.
  HEADERELEM slots_[VHEADER_MAXITEMS];
  int16_t maxwidth_;
  int16_t minitemwidth_;
  int16_t draglimit_;
  int16_t count_;
  int16_t first_;
  int16_t last_;
  int16_t curcursor_;
  int16_t edgezone_[2];
  int16_t hit_;
  int16_t drag_;
  int16_t firstchanged_;
  int16_t pressed_;
  uint16_t pressedstate_;
  int16_t iter_;
  int16_t cxclient_;
  int16_t xstart_;
};
