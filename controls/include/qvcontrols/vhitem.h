// The items of the item bar and of the controls built on it: VHITEM, the abstract base with
// what every item has, and the text, progress, label, tab and tab-text items. Each item saves
// itself as one comma-separated line and draws itself into a display context it is given.
#pragma once

#include <windows.h>

#include <qvtraits/memento.h>
#include <qvtraits/strpp.h>
#include <qvtraits/traitcontext.h>

#define VHIS_NORMAL 1   // raised
#define VHIS_PRESSED 2  // sunken; for a tab: the active tab

#define VHI_ALIGN 0x0004         // text items: the alignment field is applied
#define VHI_FONT 0x0008          // text items: the font field (when set) is selected
#define VHI_COLOR 0x0010         // text items: the text colour is applied
#define VHI_LABELPERCENT 0x0020  // label items: the label width is a percentage of the width
#define VHI_LABELFIT 0x0040      // label items: with VHI_LABELPERCENT, never wider than the text
#define VHI_OWNSITEM 0x0004      // tabs: the tab owns its inner item

class QV_EXPORT VHITEM {
 public:
  VHITEM();
  VHITEM(const VHITEM& other);
  // Copies the seven base fields only (used when an item changes its type).
  VHITEM& operator=(const VHITEM& other);
  virtual ~VHITEM();

  virtual VHITEM* CLONE() = 0;
  virtual STRPP ID() = 0;
  virtual int LOAD(TRAITCONTEXT* context);
  virtual int SAVE(TRAITCONTEXT* context);
  virtual WORD LOADSTR(const STRPP& line);
  virtual int SAVESTR(STRPP& line);
  virtual int LOADSTREAM(TRAITMNGRSTREAM* stream);
  virtual int SAVESTREAM(TRAITMNGRSTREAM* stream);
  virtual UINT SETMASK(UINT value);
  virtual UINT SETSTATE(UINT value);
  virtual void SETIDFIELD(int value);
  virtual void SETWIDTH(int value);
  virtual void SETLPARAM(long value);
  virtual void SETNAME(const STRPP& value);
  virtual void SETOFFSETS(RECT& margins);
  virtual UINT GETMASK();
  virtual UINT GETSTATE();
  virtual int GETWIDTH();
  virtual int GETID();
  virtual long GETLPARAM();
  virtual STRPP& GETNAME();
  virtual int GETRELPOSOFFSET();
  virtual void DRAWFACE(HDC dc, int x, int y, int cx, int cy, UINT state);
  virtual void DRAWTITLE(HDC dc, int x, int y, int cx, int cy) = 0;
  virtual void DRAW(HDC dc, int x, int y, int cy, UINT state);
  virtual VHITEM& operator=(double value) = 0;
  virtual VHITEM& operator=(float value) = 0;
  virtual VHITEM& operator=(unsigned long value) = 0;
  virtual VHITEM& operator=(long value) = 0;
  virtual VHITEM& operator=(unsigned int value) = 0;
  virtual VHITEM& operator=(int value) = 0;
  virtual VHITEM& operator=(const STRPP& value) = 0;
  virtual VHITEM& operator=(const char* value) = 0;
  virtual VHITEM& operator=(char value) = 0;
  virtual operator STRPP&() = 0;
  virtual VHITEM& operator<<(double value) = 0;
  virtual VHITEM& operator<<(float value) = 0;
  virtual VHITEM& operator<<(unsigned long value) = 0;
  virtual VHITEM& operator<<(long value) = 0;
  virtual VHITEM& operator<<(unsigned int value) = 0;
  virtual VHITEM& operator<<(int value) = 0;
  virtual VHITEM& operator<<(const STRPP& value) = 0;
  virtual VHITEM& operator<<(const VHITEM& value) = 0;
  virtual VHITEM& operator<<(const char* value) = 0;
  virtual VHITEM& operator<<(char value) = 0;

  // The text the item shows (its conversion to STRPP&), reachable through a const item.
  const STRPP& TEXTOF() const { return const_cast<VHITEM*>(this)->operator STRPP&(); }

  uint16_t mask;
  uint16_t state;
  int16_t id;
  int16_t width;
  int32_t lparam;
  STRPP name;
  RECT offsets;  // text margins: left, top, right, bottom

 protected:
  // DRAW's body; the tabs keep their content in place when pressed.
  void draw_item(HDC dc, int x, int y, int cy, UINT new_state, bool shift_when_pressed);
};

// Declares the text operators and conversion a class replaces.
#define QV_VHITEM_TEXT_OPERATORS                       \
  VHITEM& operator=(double value) override;            \
  VHITEM& operator=(float value) override;             \
  VHITEM& operator=(unsigned long value) override;     \
  VHITEM& operator=(long value) override;              \
  VHITEM& operator=(unsigned int value) override;      \
  VHITEM& operator=(int value) override;               \
  VHITEM& operator=(const STRPP& value) override;      \
  VHITEM& operator=(const char* value) override;       \
  VHITEM& operator=(char value) override;              \
  operator STRPP&() override;                          \
  VHITEM& operator<<(double value) override;           \
  VHITEM& operator<<(float value) override;            \
  VHITEM& operator<<(unsigned long value) override;    \
  VHITEM& operator<<(long value) override;             \
  VHITEM& operator<<(unsigned int value) override;     \
  VHITEM& operator<<(int value) override;              \
  VHITEM& operator<<(const STRPP& value) override;     \
  VHITEM& operator<<(const VHITEM& value) override;    \
  VHITEM& operator<<(const char* value) override;      \
  VHITEM& operator<<(char value) override;

class QV_EXPORT VHITEMTEXT : public VHITEM {
 public:
  VHITEMTEXT();
  VHITEMTEXT(const VHITEMTEXT& other);
  using VHITEM::operator=;
  ~VHITEMTEXT() override;
  VHITEM* CLONE() override;
  STRPP ID() override;
  WORD LOADSTR(const STRPP& line) override;
  int SAVESTR(STRPP& line) override;
  void DRAWTITLE(HDC dc, int x, int y, int cx, int cy) override;
  QV_VHITEM_TEXT_OPERATORS
  POINT GETTEXTPOINT(RECT& r);

  HFONT font;
  uint16_t align;
  COLORREF color;
  STRPP text;
};

class QV_EXPORT VHITEMPROGRESS : public VHITEMTEXT {
 public:
  VHITEMPROGRESS();
  VHITEMPROGRESS(const VHITEMPROGRESS& other);
  using VHITEMTEXT::operator=;
  ~VHITEMPROGRESS() override;
  VHITEM* CLONE() override;
  STRPP ID() override;
  WORD LOADSTR(const STRPP& line) override;
  int SAVESTR(STRPP& line) override;
  void DRAWTITLE(HDC dc, int x, int y, int cx, int cy) override;

  HBRUSH brush;
  uint32_t range;
  uint32_t position;
};

class QV_EXPORT VHITEMLABLE : public VHITEMTEXT {
 public:
  VHITEMLABLE();
  VHITEMLABLE(const VHITEMLABLE& other);
  using VHITEMTEXT::operator=;
  ~VHITEMLABLE() override;
  VHITEM* CLONE() override;
  STRPP ID() override;
  WORD LOADSTR(const STRPP& line) override;
  int SAVESTR(STRPP& line) override;
  void DRAWFACE(HDC dc, int x, int y, int cx, int cy, UINT state) override;
  void DRAWTITLE(HDC dc, int x, int y, int cx, int cy) override;
  virtual UINT GETLABLEWIDTH(HDC dc);

  int16_t labelwidth;
  VHITEMTEXT label;
};

class QV_EXPORT VHITEMTAB : public VHITEM {
 public:
  VHITEMTAB();
  VHITEMTAB(const VHITEMTAB& other);
  using VHITEM::operator=;
  ~VHITEMTAB() override;
  VHITEM* CLONE() override;
  STRPP ID() override;
  WORD LOADSTR(const STRPP& line) override;
  int SAVESTR(STRPP& line) override;
  int GETRELPOSOFFSET() override;
  void DRAWFACE(HDC dc, int x, int y, int cx, int cy, UINT state) override;
  void DRAWTITLE(HDC dc, int x, int y, int cx, int cy) override;
  void DRAW(HDC dc, int x, int y, int cy, UINT state) override;
  QV_VHITEM_TEXT_OPERATORS
  void SETBACKCOLOR(COLORREF colour) { tabcolor = colour; }

  POINT outline[4];
  COLORREF tabcolor;
  VHITEM* inner;
  // Whether the tab deletes its inner item. Kept apart from the mask, which the owner sets
  // and stored lines overwrite, so an inner item is neither orphaned nor deleted twice.
  bool owns_inner;
};

class QV_EXPORT VHITEMTABTEXT : public VHITEMTAB {
 public:
  VHITEMTABTEXT();
  VHITEMTABTEXT(const VHITEMTABTEXT& other);
  using VHITEMTAB::operator=;
  ~VHITEMTABTEXT() override;
  VHITEM* CLONE() override;
  STRPP ID() override;
};
