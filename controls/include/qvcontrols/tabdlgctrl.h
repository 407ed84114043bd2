// TABDLGCTRL, the tabbed dialog control (class "VTabCtrlWC"): a rectangle of an owner dialog
// turned into pages, each copied from a dialog template of its own, with the tabs drawn above
// in rows; TABPAGE, one page with the ids of its controls; and the do-nothing dialog
// procedure the templates are made with.
#pragma once

#include <qvcontrols/window.h>
#include <qvtraits/ptrlist.h>

#include <memory>

// Messages of the control's window.
#define TDM_ADDTAB 0x400
#define TDM_DELTAB 0x401
#define TDM_FINDTAB 0x402
#define TDM_GETCOUNT 0x403
#define TDM_GETACTIVETAB 0x404
#define TDM_SETACTIVETAB 0x405
#define TDM_GETTEXTLENGTH 0x406
#define TDM_GETTEXT 0x407
#define TDM_GETTABWIDTH 0x408
#define TDM_GETTABHEIGHT 0x409
#define TDM_SETTABWIDTH 0x40A
#define TDM_SETTABHEIGHT 0x40B

// Notifications to the owner: before a page change made by the user (an answer of 0 refuses
// it) and after it.
#define TDN_SELCHANGED 1036
#define TDN_SELCHANGING 1037

#define TDS_EMBOSSED 0x0020L
#define TABDLG_MAXPAGES 20

class QV_EXPORT TABPAGE {
 public:
  TABPAGE();
  ~TABPAGE();
  int ADDCTRL(int id, int after_id);
  QV_PTRLISTITERATOR GETIDITERATOR() { return QV_PTRLISTITERATOR(ids, 1); }

  RECT tab;
  RECT caption_rect;
  QV_PTRLIST ids;  // control ids, each stored as a pointer-sized integer
  char* caption;

 private:
  TABPAGE(const TABPAGE&) = delete;
  TABPAGE& operator=(const TABPAGE&) = delete;
};

class QV_EXPORT TABDLGCTRL : public WINDOW {
 public:
  TABDLGCTRL();
  ~TABDLGCTRL() override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;

  BOOL CREATE(DWORD style, ::HWND owner, int placeholder_id, int id);
  using WINDOW::CREATE;
  int ADDTAB(HINSTANCE instance, const char* template_name);
  int ADDTAB(::HWND template_dialog);
  int ADDCTRL(int page, ::HWND control, int new_id, RECT* rect, int after_id);
  int DELTAB(int page);
  int FINDTAB(const char* text);
  TABPAGE* GETTAB(int page);
  TABPAGE* ENUMTAB(int k);
  int SETACTIVETAB(int page, BOOL notify);
  int GETCOUNT() const { return count; }
  int GETACTIVETAB() const { return active; }
  int GETTABWIDTH() const { return tab_width; }
  int GETTABHEIGHT() const { return tab_height; }
  void SETTABWIDTH(int width);
  void SETTABHEIGHT(int height);
  int GETTEXTLENGTH(int page);
  int GETTEXT(int page, char* buffer);
  HFONT GETACTIVETABFONT() const { return caption_font; }
  static HFONT GETDEPRESSEDTABFONT() { return HDEPRESSEDFONT; }
  void LAYOUT();
  void ONPAINT();

  // The class-wide objects made at library start: the window class and the two fonts.
  static BOOL CLINIT();
  static void CLFREE();
  static HFONT HDEPRESSEDFONT;
  static HFONT HACTIVEFONT;

  short active;
  short tab_width;
  short tab_height;
  short strip_height;
  short count;
  short rows;
  short generated;  // ids given to copied controls that had none: -2, -3, ...
  ::HWND owner;
  short embossed;
  RECT strip_rect;
  RECT control_rect;
  RECT base_rect;
  HFONT caption_font;
  TABPAGE* pages[TABDLG_MAXPAGES];

 protected:
  int CREATETABCONTROLS(TABPAGE* page, ::HWND template_dialog);

 private:
  void show_page(int page, bool show);
  void paint_tab(::HDC dc, const TABPAGE& page, bool is_active);
  void step(int direction);
  bool focused_ = false;
  // Cleared by the destructor: an owner may delete the control while it is being notified.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

QV_CAPI BOOL CALLBACK DLGPROCNULL(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
