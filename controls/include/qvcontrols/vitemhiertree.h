// VITEMHIERTREE ("HierNode"), the tree column format: the indentation of a node's level with
// dotted connector lines, a plus or minus box for a node with children, the application's
// picture and the node text.
#pragma once

#include <windows.h>

#include <qvcontrols/vitembitmap.h>
#include <qvcontrols/vitemtext.h>

class VIMAGELIST;

class QV_EXPORT VITEMHIERTREE : public VFORMATITEM {
 public:
  VITEMHIERTREE();
  VITEMHIERTREE(const VITEMHIERTREE& other);
  ~VITEMHIERTREE() override;
  using VFORMATITEM::operator=;
  STRPP operator()(const char* rec) override;
  VFORMATITEM* CLONE() override;
  void SETRECINFO(unsigned dataOffs, unsigned dataLen) override;
  void SETVISOFFSETS(RECT offsets) override;
  unsigned GETVISIND(const char* rec, unsigned recLen) override;
  uint16_t TESTPOINT(POINT pt, RECT cell, unsigned state, const char* rec, unsigned recLen) override;
  void DRAWFACE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                unsigned recLen, long owner) override;
  void DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                 unsigned recLen, long owner) override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned recLen, const char* value,
                unsigned valueLen) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;

  virtual void LOADCONF(const STRPP& conf);
  virtual void SAVECONF(STRPP& conf);
  virtual void SETIMAGELIST(VIMAGELIST* list);
  virtual void SETTEXTALIGN(unsigned align);
  virtual void SETFONT(HFONT font);
  virtual void SETTXTCOLOR(COLORREF colour);
  virtual void SETBKGCOLOR(COLORREF colour);
  virtual void SETLEVELOFFS(unsigned indent);
  virtual void SETOPTIONS(unsigned long options);

  unsigned GETLEVELOFFS() const { return levelIndent; }
  unsigned GETBOXWIDTH() const { return boxWidth; }
  VITEMSTRING& TEXTMEMBER() { return text; }

 protected:
  void INITBRUSH();
  unsigned GETUSRIMGWIDTH(const char* rec, unsigned recLen);
  // The node's level: the signed 16-bit number at the record's end; -1 without one.
  static int level_of(const char* rec, unsigned recLen);
  void load_boxes();

  VITEMBITMAPCONST picture;
  VITEMBITMAPCONST box;
  VITEMSTRING text;
  HBRUSH lineBrush;
  VIMAGELIST* userImages;
  VIMAGELIST* boxImages;
  uint16_t levelIndent;
  uint16_t boxWidth;
};
