// VCDIB, the reference-counted bitmap kept in device-independent form with a lazily made
// device-dependent copy, palette and mask; VCBITMAPLINE, one VCDIB cut into a grid of equal
// cells; and VCIMAGELIST, the cells of many strips numbered as one list.
#pragma once

#include <windows.h>

#include <qvtraits/ptrlist.h>

#define DIBF_OWNBITS 0x01
#define DIBF_OWNINFO 0x02
#define DIBF_OWNDDB 0x04
#define DIBF_OWNPALETTE 0x08
#define DIBF_MASK 0x10

#define DIBO_DIBONLY 0x01
#define DIBO_PALETTE 0x02

#define DIBDRAW_TRANSPARENT 1
#define DIBDRAW_ASIS 4

// Size of an info block this class makes: the header and room for 256 colour entries.
#define VCDIB_INFOSIZE 1064

class QV_EXPORT VCDIB {
 public:
  VCDIB();
  virtual ~VCDIB();
  virtual unsigned long ADDREF();
  virtual unsigned long RELEASE();
  virtual int CREATE(HBITMAP bitmap, HPALETTE palette);
  virtual int CREATE(const BITMAPINFO* header, void* bits);
  virtual int CREATE(int width, int height);
  virtual int LOAD(HINSTANCE instance, WORD id);
  virtual int LOAD(const char* name);
  virtual int LOAD(int file);
  virtual int SAVE(const char* name);
  virtual int SAVE(int file);

  int GETNUMCLRENTRIES() const;
  BITMAPINFO* GETBITMAPINFOADDRESS() const { return info; }
  RGBQUAD* GETCLRTABADDRESS() const;
  void* GETBITSADDRESS() const { return bits; }
  void GETRECT(RECT* rect) const;
  BYTE* GETPIXELADDRESS(int x, int y) const;
  HBITMAP COPYDDB(HBITMAP bitmap);
  HPALETTE COPYPALETTE(HPALETTE palette);
  HPALETTE GETLOGICALPALETTE();
  void SETLOGICALPALETTE(HPALETTE palette);
  HBITMAP GETDDB();
  void SETMASK(VCDIB* image);
  void SETMASK(unsigned long colour);
  void DRAW(HDC dc, RECT target, RECT source, unsigned long mode);
  void DRAW(HDC dc, int x, int y, unsigned long mode);

  // Public so the strip code and tests can reach them; the class's own callers treat them as
  // the protected part.
  static int NUMDIBCOLORENTRIES(const BITMAPINFO* header);
  long STORAGEWIDTH() const;
  long GETWIDTH() const;
  long GETHEIGHT() const;
  void COPYBITS(VCDIB* target, int target_x, int target_y, int width, int height, int source_x,
                int source_y, unsigned long transparent);
  int DDB2DIB(HBITMAP bitmap, HPALETTE palette);

  unsigned long refCount;
  BITMAPINFO* info;
  void* bits;
  unsigned long flags;
  unsigned long options;
  HPALETTE palette;
  HBITMAP ddb;
  VCDIB* mask;

 protected:
  void FLUSH();
  void DRAWASIS(HDC dc, RECT target, RECT source);
  void DRAWTRASPARENT(HDC dc, RECT target, RECT source);

 private:
  VCDIB(const VCDIB&) = delete;
  VCDIB& operator=(const VCDIB&) = delete;
  void keep(BITMAPINFO* new_info, void* new_bits);
};

QV_CAPI VCDIB* CREATEDIB();

class QV_EXPORT VCBITMAPLINE {
 public:
  VCBITMAPLINE();
  virtual ~VCBITMAPLINE();
  virtual unsigned long ADDREF();
  virtual unsigned long RELEASE();

  int CREATE(VCDIB* image, int first_index, int columns, int rows);
  void DRAW(HDC dc, int index, int x, int y, unsigned long mode);
  int GETDIM(int index, RECT& rect);
  VCDIB* GETDIB();

  unsigned long refCount;
  RECT* cells;
  VCDIB* dib;
  short columns;
  short rows;
  short firstIndex;

 private:
  VCBITMAPLINE(const VCBITMAPLINE&) = delete;
  VCBITMAPLINE& operator=(const VCBITMAPLINE&) = delete;
  const RECT* cell(int index) const;
};

class QV_EXPORT VCIMAGELIST {
 public:
  VCIMAGELIST();
  virtual ~VCIMAGELIST();
  virtual unsigned long ADDREF();
  virtual unsigned long RELEASE();

  long ADDIMAGE(VCDIB* image, int columns, int rows);
  void DRAW(HDC dc, int index, int x, int y, unsigned long mode);
  int GETDIM(int index, RECT& rect);
  VCDIB* GETDIB(int index);
  void FLUSH();
  int REALLOC(unsigned long new_capacity);

  unsigned long refCount;
  QV_PTRLIST strips;
  VCBITMAPLINE** table;
  unsigned long capacity;
  unsigned long count;

 private:
  VCIMAGELIST(const VCIMAGELIST&) = delete;
  VCIMAGELIST& operator=(const VCIMAGELIST&) = delete;
  VCBITMAPLINE* strip(int index) const;
};

QV_CAPI VCBITMAPLINE* CREATEBITMAPLINE();
QV_EXPORT VCIMAGELIST* CREATEIMAGELIST();
