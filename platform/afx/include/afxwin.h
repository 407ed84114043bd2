// The framework's window layer: geometry values, graphics wrappers, menus, command targets
// and message maps, CWnd and the standard controls, dialogs with data exchange, the
// application object, documents, views and frame windows.
#pragma once

#include <afx.h>
#include <afxcoll.h>
#include <afxres.h>

// These names are needed before their definitions because classes below refer to one another
// through pointers and references. Where only the declaration has been seen, an inline body
// outside a template cannot reach into the class, so a method needing such a member is just
// declared.
class CWnd;
class CDC;
class CMenu;
class CCmdUI;
class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;
class CPrintInfo;
class CScrollBar;
class CDataExchange;
struct CCreateContext;

// The handle of a framework object, or null for a null object. GetSafeHwnd, GetSafeHdc and
// GetSafeHandle answer the handle of a live object only: a member called through a null
// pointer is undefined, and a test of `this` against null is folded away by the optimiser,
// so code that may hold a null object asks these instead.
template <class T>
inline HWND qv_hwnd(const T* wnd) { return wnd ? wnd->m_hWnd : nullptr; }
// The member is looked up when the template is used, so this also works inside the graphics
// classes defined further down. A null object becomes a null handle, which calls such as
// SelectClipRgn take as a request of its own (drop the clipping).
template <class T>
inline HGDIOBJ qv_hgdi(const T* object) { return object ? object->m_hObject : nullptr; }
// Lets ReleaseDC and similar wrappers take a null CDC pointer without dereferencing it.
template <class T>
inline HDC qv_hdc(const T* dc) { return dc ? dc->m_hDC : nullptr; }
// The result is the bare handle; ownership of the menu stays where it was.
template <class T>
inline HMENU qv_hmenu(const T* menu) { return menu ? menu->m_hMenu : nullptr; }

// ======================================================================================
// CSize, CPoint, CRect
// ======================================================================================
class CSize : public tagSIZE {
 public:
  // Unlike a plain SIZE, a default CSize has defined contents: zero by zero.
  CSize() { cx = cy = 0; }
  CSize(int x, int y) { cx = x; cy = y; }
  CSize(SIZE s) { cx = s.cx; cy = s.cy; }
  CSize(POINT p) { cx = p.x; cy = p.y; }
  // Unpacks two signed 16-bit halves, cx from the low word and cy from the high word. The casts to
  // SHORT keep negative values: 0xFFFE0005 gives cx 5 and cy -2, where plain words would give
  // 65534.
  CSize(DWORD packed) { cx = (SHORT)LOWORD(packed); cy = (SHORT)HIWORD(packed); }
  // Takes a plain SIZE, so a CSize compares equally well with the system's own structure.
  BOOL operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  // Defined through operator== so the two can never disagree.
  BOOL operator!=(SIZE s) const { return !(*this == s); }
  void operator+=(SIZE s) { cx += s.cx; cy += s.cy; }
  void operator-=(SIZE s) { cx -= s.cx; cy -= s.cy; }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
};

class CPoint : public tagPOINT {
 public:
  CPoint() { x = y = 0; }
  CPoint(int ix, int iy) { x = ix; y = iy; }
  CPoint(POINT p) { x = p.x; y = p.y; }
  CPoint(SIZE s) { x = s.cx; y = s.cy; }
  // The same packing as mouse messages use in lParam: x low, y high, both signed. 0x0010FFFB gives
  // x -5 and y 16, so a point left of the window during mouse capture stays negative.
  CPoint(DWORD packed) { x = (SHORT)LOWORD(packed); y = (SHORT)HIWORD(packed); }
  void Offset(int dx, int dy) { x += dx; y += dy; }
  // Both of these overloads end in the two-integer form, so a point and a size move the point
  // alike.
  void Offset(POINT p) { Offset(p.x, p.y); }
  void Offset(SIZE s) { Offset(s.cx, s.cy); }
  BOOL operator==(POINT p) const { return x == p.x && y == p.y; }
  BOOL operator!=(POINT p) const { return !(*this == p); }
  void operator+=(SIZE s) { x += s.cx; y += s.cy; }
  void operator-=(SIZE s) { x -= s.cx; y -= s.cy; }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  // Point minus size is again a point: (10, 10) less 3 by 4 is (7, 6). The overload taking a POINT
  // yields a CSize instead.
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  CPoint operator-() const { return CPoint(-x, -y); }
  // The distance between two points is a size, not a point. The argument's type picks the
  // overload, so (10, 10) minus the point (3, 4) is a CSize of 7 by 6.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
};

class CRect : public tagRECT {
 public:
  // Starts as the null rectangle, which IsRectNull and IsRectEmpty both accept.
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  CRect(const RECT& r) { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
  // A null pointer is allowed here and gives the null rectangle; CopyRect treats null differently
  // and keeps the old contents.
  CRect(LPCRECT r) { if (r) *this = CRect(*r); else left = top = right = bottom = 0; }
  // Right and bottom lie one past the covered area, so a point (10, 20) with size 30 by 40 gives
  // right 40 and bottom 60, and Width answers 30 again.
  CRect(POINT p, SIZE s) { left = p.x; top = p.y; right = p.x + s.cx; bottom = p.y + s.cy; }
  // Negative when the corners are swapped; call NormalizeRect first if the rectangle may come from
  // dragging.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // Views the adjacent left and top fields as a CPoint, so writing through the reference moves the
  // corner. This depends on CPoint having just x and y in the same layout; a virtual function or
  // new field there would break it.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  // The same view over right and bottom. Changing it alters the size, since the other corner stays
  // put.
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  // On a const rectangle the corner is a copy, so changing it has no effect on the rectangle.
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // Lets a CRect be passed straight to system calls that fill in a RECT; the pointer is to this
  // object, so the call changes it.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
  // Empty means no area, that is, a width or height of zero or less. (5, 5, 5, 9) is empty but not
  // null, because IsRectNull wants all four edges to be zero.
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  BOOL IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  // The left and top edges count as inside, the right and bottom edges as outside, so two
  // rectangles sharing an edge never both claim a point.
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  void SetRectEmpty() { left = top = right = bottom = 0; }
  // A null source leaves the rectangle as it was.
  void CopyRect(LPCRECT src) { if (src) *this = CRect(*src); }
  // Null compares as unequal instead of being passed to the system call.
  BOOL EqualRect(LPCRECT r) const { return r && ::EqualRect(this, r); }
  // Each edge moves outward, so the width grows by twice x. (10, 10, 20, 20) inflated by 2 and 3
  // becomes (8, 7, 22, 23).
  void InflateRect(int x, int y) { left -= x; top -= y; right += x; bottom += y; }
  void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
  // Nothing stops at zero: deflating a 10-wide rectangle by 6 leaves right two less than left.
  void DeflateRect(int x, int y) { InflateRect(-x, -y); }
  // Both edges of an axis move together, so width and height are kept.
  void OffsetRect(int x, int y) { left += x; right += x; top += y; bottom += y; }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // Swaps edges that are the wrong way round, each axis on its own: (30, 5, 10, 15) becomes (10,
  // 5, 30, 15). Needed before hit tests and intersections, which take a swapped rectangle as
  // empty.
  void NormalizeRect() {
    if (left > right) { int t = left; left = right; right = t; }
    if (top > bottom) { int t = top; top = bottom; bottom = t; }
  }
  // This object receives the result and its old contents are not used unless it is also passed as
  // a or b. With no overlap it becomes empty and the answer is FALSE.
  BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
  // The result is the smallest rectangle around both, so it can cover area that lies in neither.
  // An empty source is ignored.
  BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
  BOOL SubtractRect(LPCRECT a, LPCRECT b) { return ::SubtractRect(this, a, b); }
  // Accepts a plain RECT and returns nothing, so this form cannot be chained as in a = b = c.
  void operator=(const RECT& r) { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
  BOOL operator==(const RECT& r) const { return ::EqualRect(this, &r); }
  BOOL operator!=(const RECT& r) const { return !::EqualRect(this, &r); }
  void operator+=(POINT p) { OffsetRect(p); }
  // Negates both parts by hand because the argument is a plain POINT, which has no minus operator.
  void operator-=(POINT p) { OffsetRect(-p.x, -p.y); }
  // The object is source and destination at once; the system call allows that.
  void operator&=(const RECT& r) { ::IntersectRect(this, this, &r); }
  void operator|=(const RECT& r) { ::UnionRect(this, this, &r); }
  // Works on a copy, so the operand keeps its place.
  CRect operator+(POINT p) const { CRect r(*this); r.OffsetRect(p); return r; }
  CRect operator-(POINT p) const { CRect r(*this); r.OffsetRect(-p.x, -p.y); return r; }
  CRect operator&(const RECT& o) const { CRect r; ::IntersectRect(&r, this, &o); return r; }
  CRect operator|(const RECT& o) const { CRect r; ::UnionRect(&r, this, &o); return r; }
};

// ======================================================================================
// Graphics objects and device contexts
// ======================================================================================
class QV_EXPORT CGdiObject : public CObject {
  // Dynamic creation gives the class a run-time record through which an empty wrapper can be made,
  // to be filled by Attach.
  DECLARE_DYNCREATE(CGdiObject)
 public:
  // Construction makes no graphics object. The wrapper holds null until Attach or one of the
  // derived classes' Create or Load methods gives it a handle.
  CGdiObject() : m_hObject(nullptr) {}
  ~CGdiObject() override;
  // The object for a handle: the permanent one, else a temporary one freed at idle time.
  static CGdiObject* FromHandle(HGDIOBJ object);
  // Temporary wrappers handed out by FromHandle end here. Code that needs an object for longer
  // keeps the handle and asks FromHandle again.
  static void DeleteTempMap();
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // The derived classes' Create methods pass the system's new handle straight in, and a failed
  // creation passes null. The result of this call is what they report, so callers should test it.
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // count is the size of the buffer in bytes, such as sizeof(LOGFONT) for a font, and the result
  // is the number of bytes stored.
  int GetObject(int count, void* buffer) const { return ::GetObject(m_hObject, count, buffer); }
  // Stock objects belong to the system and are shared by all users of the index.
  BOOL CreateStockObject(int index);
  BOOL UnrealizeObject() { return ::UnrealizeObject(m_hObject); }
  // Null in an empty wrapper. The typed conversions of the derived classes cast this value without
  // checking what kind of object it names.
  HGDIOBJ m_hObject;
};

// A pen is made either by the throwing constructor or in two steps, default construction and a
// Create method that reports failure through its result. The two-step form suits members whose
// settings are known later.
class QV_EXPORT CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color);  // throws CResourceException on failure
  // The cast is unchecked: the caller has to know that the handle names a pen.
  static CPen* FromHandle(HPEN pen) { return (CPen*)CGdiObject::FromHandle(pen); }
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
  BOOL CreatePenIndirect(LPLOGPEN pen) { return Attach(::CreatePenIndirect(pen)); }
  // Lets the wrapper stand wherever an HPEN is expected; an empty one converts to null.
  operator HPEN() const { return (HPEN)m_hObject; }
};

// Brushes can be solid, hatched or made from a bitmap pattern. As with pens, the Create methods
// report failure by result.
class QV_EXPORT CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  // Being explicit, this keeps a bare colour number from turning into a brush by itself.
  explicit CBrush(COLORREF color);  // throws CResourceException on failure
  CBrush(int hatch, COLORREF color);
  // The class keyword introduces CBitmap here, as it is defined further down. A pattern brush
  // repeats the bitmap over the filled area.
  explicit CBrush(class CBitmap* bitmap);
  static CBrush* FromHandle(HBRUSH brush) { return (CBrush*)CGdiObject::FromHandle(brush); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  BOOL CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }
  BOOL CreateBrushIndirect(LPLOGBRUSH brush) { return Attach(::CreateBrushIndirect(brush)); }
  // An inline body could not read the bitmap's handle at this point, CBitmap being defined later.
  BOOL CreatePatternBrush(class CBitmap* bitmap);
  // packed is a global block holding the bitmap header, colour table and bits together; usage says
  // whether the table holds colours or palette indices.
  BOOL CreateDIBPatternBrush(HGLOBAL packed, UINT usage) { return Attach(::CreateDIBPatternBrush(packed, usage)); }
  operator HBRUSH() const { return (HBRUSH)m_hObject; }
};

// Wraps a logical font: the system picks the nearest real font when it is selected into a device
// context, so creation can succeed for a face that is not installed.
class QV_EXPORT CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  CFont() = default;
  static CFont* FromHandle(HFONT font) { return (CFont*)CGdiObject::FromHandle(font); }
  BOOL CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }
  // The arguments go through in the system's own order. A negative height asks for character
  // height, a positive one for the full cell, and width 0 lets the system keep the face's
  // proportions.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strike_out, BYTE char_set, BYTE out_precision, BYTE clip_precision, BYTE quality,
                  BYTE pitch_and_family, LPCSTR face) {
    return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline, strike_out, char_set,
                               out_precision, clip_precision, quality, pitch_and_family, face));
  }
  operator HFONT() const { return (HFONT)m_hObject; }
};

// Loading by name or number ends in LoadBitmapIn with the module that holds the resource, and the
// loaded handle goes to Attach like a created one.
class QV_EXPORT CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  CBitmap() = default;
  static CBitmap* FromHandle(HBITMAP bitmap) { return (CBitmap*)CGdiObject::FromHandle(bitmap); }
  // From the module that holds the bitmap: the caller's resource module, then the extension
  // libraries.
  QV_AFX_LOCAL BOOL LoadBitmap(LPCSTR name) { return LoadBitmapIn(AfxFindResourceHandle(name, RT_BITMAP), name); }
  // MAKEINTRESOURCE carries the number inside a name pointer, so the name overload and the
  // resource search serve both forms.
  QV_AFX_LOCAL BOOL LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCE(id)); }
  // For callers that already know the module; no search takes place. A bitmap that cannot be
  // loaded arrives at Attach as null.
  BOOL LoadBitmapIn(HINSTANCE instance, LPCSTR name) { return Attach(::LoadBitmap(instance, name)); }
  // Answers FALSE for every id and leaves the object unchanged, so callers need their own
  // fallback.
  BOOL LoadOEMBitmap(UINT) { return FALSE; }
  // With null data the pixels start out undefined and must be drawn or set before use.
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
    return Attach(::CreateBitmap(width, height, planes, bits, data));
  }
  BOOL CreateBitmapIndirect(LPBITMAP bitmap) { return Attach(::CreateBitmapIndirect(bitmap)); }
  // The new bitmap takes its colour format from dc. Pass the screen or printer context for a
  // colour bitmap, since a fresh memory context still holds a monochrome one.
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  BOOL CreateDiscardableBitmap(CDC* dc, int width, int height);
  // count is in bytes, not pixels; the result is how many bytes were used.
  LONG SetBitmapBits(DWORD count, const void* bits) { return ::SetBitmapBits((HBITMAP)m_hObject, count, bits); }
  LONG GetBitmapBits(DWORD count, void* bits) const { return ::GetBitmapBits((HBITMAP)m_hObject, (LONG)count, bits); }
  // The dimension is only a note kept with the bitmap, in tenths of a millimetre. It does not
  // change the size in pixels; the former value is returned.
  CSize SetBitmapDimension(int x, int y) { return CSize(::SetBitmapDimension((HBITMAP)m_hObject, x, y)); }
  CSize GetBitmapDimension() const { return CSize(::GetBitmapDimension((HBITMAP)m_hObject)); }
  operator HBITMAP() const { return (HBITMAP)m_hObject; }
};

// Holds a logical palette. Its colours reach the screen through CDC::SelectPalette followed by
// RealizePalette, so changing entries alone does not necessarily change what is seen.
class QV_EXPORT CPalette : public CGdiObject {
  DECLARE_DYNAMIC(CPalette)
 public:
  CPalette() = default;
  static CPalette* FromHandle(HPALETTE palette) { return (CPalette*)CGdiObject::FromHandle(palette); }
  // The structure ends in a variable number of entries, so the caller allocates room for as many
  // as its count field says.
  BOOL CreatePalette(LPLOGPALETTE palette) { return Attach(::CreatePalette(palette)); }
  UINT GetPaletteEntries(UINT start, UINT count, LPPALETTEENTRY entries) const {
    return ::GetPaletteEntries((HPALETTE)m_hObject, start, count, entries);
  }
  UINT SetPaletteEntries(UINT start, UINT count, LPPALETTEENTRY entries) {
    return ::SetPaletteEntries((HPALETTE)m_hObject, start, count, entries);
  }
  // Changes colours on the screen at once without repainting, but just for entries that were
  // created as reserved.
  void AnimatePalette(UINT start, UINT count, LPPALETTEENTRY entries) {
    ::AnimatePalette((HPALETTE)m_hObject, start, count, entries);
  }
  UINT GetNearestPaletteIndex(COLORREF color) const { return ::GetNearestPaletteIndex((HPALETTE)m_hObject, color); }
  // Needs an existing palette; entries kept by the resize hold their colours.
  BOOL ResizePalette(UINT entries) { return ::ResizePalette((HPALETTE)m_hObject, entries); }
  operator HPALETTE() const { return (HPALETTE)m_hObject; }
};

// The Create methods make a new region for an empty wrapper, while SetRectRgn, CombineRgn and
// CopyRgn rewrite the region already held. The second group therefore needs a Create call first.
class QV_EXPORT CRgn : public CGdiObject {
  DECLARE_DYNAMIC(CRgn)
 public:
  CRgn() = default;
  static CRgn* FromHandle(HRGN region) { return (CRgn*)CGdiObject::FromHandle(region); }
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }
  BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
  BOOL CreateEllipticRgnIndirect(LPCRECT rect) { return Attach(::CreateEllipticRgnIndirect(rect)); }
  // mode decides which parts count as inside when the outline crosses itself.
  BOOL CreatePolygonRgn(LPPOINT points, int count, int mode) { return Attach(::CreatePolygonRgn(points, count, mode)); }
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) { return Attach(::CreateRoundRectRgn(l, t, r, b, w, h)); }
  // Reshapes the existing region without a new handle, which is cheaper than deleting and creating
  // one.
  void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn((HRGN)m_hObject, l, t, r, b); }
  // Reads the rectangle directly, so rect must not be null.
  void SetRectRgn(LPCRECT rect) { ::SetRectRgn((HRGN)m_hObject, rect->left, rect->top, rect->right, rect->bottom); }
  // The result replaces this region's contents, and this region may itself be a or b. The return
  // value tells the kind of result: empty, one rectangle, complex or an error.
  int CombineRgn(CRgn* a, CRgn* b, int mode) {
    return ::CombineRgn((HRGN)m_hObject, (HRGN)qv_hgdi(a), (HRGN)qv_hgdi(b), mode);
  }
  // RGN_COPY uses the first source alone, hence the null second one. This object must already hold
  // a region to receive the copy.
  int CopyRgn(CRgn* src) { return ::CombineRgn((HRGN)m_hObject, (HRGN)qv_hgdi(src), nullptr, RGN_COPY); }
  BOOL EqualRgn(CRgn* other) const { return ::EqualRgn((HRGN)m_hObject, (HRGN)qv_hgdi(other)); }
  int OffsetRgn(int x, int y) { return ::OffsetRgn((HRGN)m_hObject, x, y); }
  int GetRgnBox(LPRECT rect) const { return ::GetRgnBox((HRGN)m_hObject, rect); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion((HRGN)m_hObject, x, y); }
  BOOL RectInRegion(LPCRECT rect) const { return ::RectInRegion((HRGN)m_hObject, rect); }
  operator HRGN() const { return (HRGN)m_hObject; }
};

// Drawing goes to m_hDC, while GetDeviceCaps, GetTextMetrics and GetTextExtent ask m_hAttribDC
// when there is one. That lets output go to one device and be measured for another. Some methods
// are virtual so that a derived context can step in; their overloads forward to them.
class QV_EXPORT CDC : public CObject {
  DECLARE_DYNCREATE(CDC)
 public:
  CDC();
  ~CDC() override;
  static CDC* FromHandle(HDC dc);
  // A CDC pointer from FromHandle without a permanent object is invalid after this, so it must not
  // be kept between messages.
  static void DeleteTempMap();
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  BOOL Attach(HDC dc);
  HDC Detach();
  // Needs an empty wrapper: the new context goes to Attach, whose result is returned.
  BOOL CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) { return Attach(::CreateDC(driver, device, output, init)); }
  // An information context answers questions about the device but cannot draw, and is cheaper to
  // make than a full one.
  BOOL CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) { return Attach(::CreateIC(driver, device, output, init)); }
  // A null dc asks for a context compatible with the screen. The new memory context holds a
  // one-by-one monochrome bitmap, so select a real bitmap before drawing.
  BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
  // For contexts made by the Create methods. One obtained from CWnd::GetDC goes back through
  // CWnd::ReleaseDC.
  BOOL DeleteDC();
  CWnd* GetWindow() const;
  // Keep the result: it names the saved state for RestoreDC, and 0 means that nothing was saved.
  int SaveDC() { return ::SaveDC(m_hDC); }
  // A positive number names a state returned by SaveDC; a negative one counts back, -1 being the
  // latest. States saved after the restored one are dropped.
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  // The attribute context decides when present, so page layout can follow the printer while output
  // goes elsewhere.
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC ? m_hAttribDC : m_hDC, index); }
  BOOL IsPrinting() const { return m_bPrinting; }

  CGdiObject* SelectStockObject(int index);
  // Returns the pen selected before. Select that one back before deleting the new pen, because an
  // object must not be deleted while it is in a device context. The same holds for brushes, fonts
  // and bitmaps.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  // The one virtual SelectObject, so that a derived context can choose a different font for its
  // output device.
  virtual CFont* SelectObject(CFont* font);
  // A bitmap fits into memory contexts only, and into one of them at a time.
  CBitmap* SelectObject(CBitmap* bitmap);
  // The context copies the region for clipping, so there is no former object to return; the
  // integer tells the kind of region and the caller may delete its own region afterwards.
  int SelectObject(CRgn* region);
  // Selecting does not yet map colours; call RealizePalette next and before drawing.
  CPalette* SelectPalette(CPalette* palette, BOOL background);
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }

  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  // Returns the former colour, which the caller uses to put the context back.
  virtual COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  virtual COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  UINT GetTextAlign() const { return ::GetTextAlign(m_hDC); }
  // The alignment decides what the x and y of the text calls mean, for instance the baseline
  // instead of the top of the cell.
  UINT SetTextAlign(UINT a) { return ::SetTextAlign(m_hDC, a); }
  int GetROP2() const { return ::GetROP2(m_hDC); }
  int SetROP2(int r) { return ::SetROP2(m_hDC, r); }
  int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
  int SetPolyFillMode(int m) { return ::SetPolyFillMode(m_hDC, m); }
  COLORREF GetNearestColor(COLORREF c) const { return ::GetNearestColor(m_hDC, c); }

  int GetMapMode() const { return ::GetMapMode(m_hDC); }
  // Virtual, like the viewport setters, so that a derived context can adjust the scaling. The
  // result is the former mode.
  virtual int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
  CPoint GetViewportOrg() const { POINT p; ::GetViewportOrgEx(m_hDC, &p); return CPoint(p); }
  virtual CPoint SetViewportOrg(int x, int y) { POINT p; ::SetViewportOrgEx(m_hDC, x, y, &p); return CPoint(p); }
  // Forwards to the virtual form, so an override there sees this call as well.
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  // Moves relative to the present origin and returns the origin from before the move.
  virtual CPoint OffsetViewportOrg(int dx, int dy) { POINT p; ::OffsetViewportOrgEx(m_hDC, dx, dy, &p); return CPoint(p); }
  CSize GetViewportExt() const { SIZE s; ::GetViewportExtEx(m_hDC, &s); return CSize(s); }
  // Extents count in the isotropic and anisotropic modes; in the other mapping modes the system
  // ignores them.
  virtual CSize SetViewportExt(int x, int y) { SIZE s; ::SetViewportExtEx(m_hDC, x, y, &s); return CSize(s); }
  CSize SetViewportExt(SIZE s) { return SetViewportExt(s.cx, s.cy); }
  CPoint GetWindowOrg() const { POINT p; ::GetWindowOrgEx(m_hDC, &p); return CPoint(p); }
  // Not virtual, unlike SetViewportOrg, so a derived context cannot intercept it through a CDC
  // pointer.
  CPoint SetWindowOrg(int x, int y) { POINT p; ::SetWindowOrgEx(m_hDC, x, y, &p); return CPoint(p); }
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint OffsetWindowOrg(int dx, int dy) { POINT p; ::OffsetWindowOrgEx(m_hDC, dx, dy, &p); return CPoint(p); }
  CSize GetWindowExt() const { SIZE s; ::GetWindowExtEx(m_hDC, &s); return CSize(s); }
  // In MM_ISOTROPIC mode set this before the viewport extent, because the system fits the viewport
  // to the window's proportions.
  virtual CSize SetWindowExt(int x, int y) { SIZE s; ::SetWindowExtEx(m_hDC, x, y, &s); return CSize(s); }
  CSize SetWindowExt(SIZE s) { return SetWindowExt(s.cx, s.cy); }
  // Converts in place; count is the number of points, and one is assumed.
  void DPtoLP(LPPOINT points, int count = 1) const { ::DPtoLP(m_hDC, points, count); }
  // Treats the rectangle as its two corner points. In a mode whose y axis points up, top can come
  // out greater than bottom, so normalise the result before using it as a rectangle.
  void DPtoLP(LPRECT rect) const { ::DPtoLP(m_hDC, (LPPOINT)rect, 2); }
  void LPtoDP(LPPOINT points, int count = 1) const { ::LPtoDP(m_hDC, points, count); }
  // Two points as well: left and top, then right and bottom, converted in place.
  void LPtoDP(LPRECT rect) const { ::LPtoDP(m_hDC, (LPPOINT)rect, 2); }
  void DPtoLP(LPSIZE size) const;
  void LPtoDP(LPSIZE size) const;

  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
  // A null region removes the clipping. The context keeps its own copy, so the region may be
  // changed or deleted afterwards.
  int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, (HRGN)qv_hgdi(region)); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  // The pointer is read here, so it must not be null.
  int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  // Clipping can only shrink through this call; to widen it again, restore a saved state or select
  // a new region.
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int OffsetClipRgn(int x, int y) { return ::OffsetClipRgn(m_hDC, x, y); }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
  // TRUE if some part of the rectangle lies inside the clipping area, which lets a paint routine
  // skip hidden items.
  BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }

  CPoint GetCurrentPosition() const { POINT p; ::GetCurrentPositionEx(m_hDC, &p); return CPoint(p); }
  // Returns the former current position, from which the next LineTo would have started.
  CPoint MoveTo(int x, int y) { POINT p; ::MoveToEx(m_hDC, x, y, &p); return CPoint(p); }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  // Draws up to but not including the end point and makes that point the current position, so
  // joined lines do not paint their common pixel twice.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  BOOL Polyline(LPPOINT points, int count) { return ::Polyline(m_hDC, points, count); }
  BOOL Polygon(LPPOINT points, int count) { return ::Polygon(m_hDC, points, count); }
  // Outlines with the selected pen and fills with the selected brush; for one without the other,
  // select the stock null pen or null brush first.
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
  // Fills with the given brush, not the selected one, and leaves out the right and bottom edges.
  void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, (HBRUSH)qv_hgdi(brush)); }
  // The border is one logical unit wide and drawn with a brush, not with the selected pen.
  void FrameRect(LPCRECT r, CBrush* brush) { ::FrameRect(m_hDC, r, (HBRUSH)qv_hgdi(brush)); }
  // Inverting the same rectangle a second time restores the picture.
  void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
  // Drawn by exclusive-or, so a second call with the same rectangle erases it; show and hide calls
  // have to alternate.
  void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }
  BOOL FillRgn(CRgn* region, CBrush* brush) { return ::FillRgn(m_hDC, (HRGN)qv_hgdi(region), (HBRUSH)qv_hgdi(brush)); }
  // w and h are the thickness of the vertical and horizontal brush strokes, not the size of the
  // region.
  BOOL FrameRgn(CRgn* region, CBrush* brush, int w, int h) {
    return ::FrameRgn(m_hDC, (HRGN)qv_hgdi(region), (HBRUSH)qv_hgdi(brush), w, h);
  }
  BOOL InvertRgn(CRgn* region) { return ::InvertRgn(m_hDC, (HRGN)qv_hgdi(region)); }
  BOOL PaintRgn(CRgn* region) { return ::PaintRgn(m_hDC, (HRGN)qv_hgdi(region)); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF GetPixel(POINT p) const { return ::GetPixel(m_hDC, p.x, p.y); }
  // Returns the colour really painted, which may be the nearest one the device has.
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF SetPixel(POINT p, COLORREF c) { return ::SetPixel(m_hDC, p.x, p.y, c); }
  BOOL FloodFill(int x, int y, COLORREF c) { return ::FloodFill(m_hDC, x, y, c); }
  // Combines the selected brush with the destination; no source picture is involved.
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  // src may be null for raster operations that use no source, such as BLACKNESS or PATCOPY.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
  }
  // Widths or heights of opposite sign mirror the picture. SetStretchBltMode decides how lines are
  // combined when shrinking.
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
  }

  // count characters are drawn, so text need not end in a zero byte.
  virtual BOOL TextOut(int x, int y, LPCSTR text, int count) { return ::TextOut(m_hDC, x, y, text, count); }
  // Goes through the virtual overload, so derived contexts that replace text output also catch
  // strings passed as CString.
  BOOL TextOut(int x, int y, const CString& s) { return TextOut(x, y, s, s.GetLength()); }
  // dx gives the distance between neighbouring characters and must then hold count values; null
  // uses the font's own widths.
  virtual BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT count, LPINT dx) {
    return ::ExtTextOut(m_hDC, x, y, options, rect, text, count, dx);
  }
  // The cast picks CSize's packed constructor: the call returns width in the low word and height
  // in the high word, so 0x00100040 becomes 64 by 16.
  virtual CSize TabbedTextOut(int x, int y, LPCSTR text, int count, int tabs, LPINT positions, int origin) {
    return CSize((DWORD)::TabbedTextOut(m_hDC, x, y, text, count, tabs, positions, origin));
  }
  // With DT_CALCRECT nothing is drawn and rect is changed to the size the text needs, so pass a
  // copy if the original is still wanted.
  virtual int DrawText(LPCSTR text, int count, LPRECT rect, UINT format) { return ::DrawText(m_hDC, text, count, rect, format); }
  int DrawText(const CString& s, LPRECT rect, UINT format) { return DrawText(s, s.GetLength(), rect, format); }
  // Measures with the attribute context when there is one, and with the font selected there.
  // Select the font before measuring.
  CSize GetTextExtent(LPCSTR text, int count) const { SIZE s; ::GetTextExtentPoint(m_hAttribDC ? m_hAttribDC : m_hDC, text, count, &s); return CSize(s); }
  CSize GetTextExtent(const CString& s) const { return GetTextExtent(s, s.GetLength()); }
  CSize GetTabbedTextExtent(LPCSTR text, int count, int tabs, LPINT positions) const {
    return CSize((DWORD)::GetTabbedTextExtent(m_hDC, text, count, tabs, positions));
  }
  // Like GetTextExtent this asks the attribute context first, so line height and text width come
  // from the same font.
  BOOL GetTextMetrics(LPTEXTMETRIC tm) const { return ::GetTextMetrics(m_hAttribDC ? m_hAttribDC : m_hDC, tm); }
  int GetTextFace(int count, LPSTR face) const { return ::GetTextFace(m_hDC, count, face); }
  BOOL GetCharWidth(UINT first, UINT last, LPINT widths) const { return ::GetCharWidth(m_hDC, first, last, widths); }
  // Spreads extra units over count break characters in the following text output. Set both to 0
  // after the line, or the next one is stretched as well.
  int SetTextJustification(int extra, int count) { return ::SetTextJustification(m_hDC, extra, count); }
  int SetTextCharacterExtra(int extra) { return ::SetTextCharacterExtra(m_hDC, extra); }
  BOOL GrayString(CBrush* brush, GRAYSTRINGPROC proc, LPARAM data, int count, int x, int y, int w, int h) {
    return ::GrayString(m_hDC, (HBRUSH)qv_hgdi(brush), proc, data, count, x, y, w, h);
  }
  CPoint SetBrushOrg(int x, int y) { POINT p; ::SetBrushOrgEx(m_hDC, x, y, &p); return CPoint(p); }
  CPoint SetBrushOrg(POINT p) { return SetBrushOrg(p.x, p.y); }

  // A print job runs StartDoc, then StartPage and EndPage around each page, then EndDoc; AbortDoc
  // ends it early.
  int StartDoc(LPDOCINFO info) { return ::StartDoc(m_hDC, info); }
  // Fills the structure's size, the document name and a null output file, so the job goes to the
  // context's own device.
  int StartDoc(LPCSTR name) { DOCINFO di = {sizeof(DOCINFO), name, nullptr}; return ::StartDoc(m_hDC, &di); }
  int StartPage() { return ::StartPage(m_hDC); }
  int EndPage() { return ::EndPage(m_hDC); }
  int EndDoc() { return ::EndDoc(m_hDC); }
  int AbortDoc() { return ::AbortDoc(m_hDC); }
  // Set this before StartDoc, so that the procedure is in place when the job begins.
  int SetAbortProc(ABORTPROC proc) { return ::SetAbortProc(m_hDC, proc); }
  int Escape(int escape, int count, LPCSTR in, void* out) { return ::Escape(m_hDC, escape, count, in, out); }

  // The context that receives the drawing. Most wrappers pass it on unchecked, so it has to be set
  // before they are used.
  HDC m_hDC;
  // The context asked about measures. When it is null the three query methods fall back to m_hDC.
  HDC m_hAttribDC;
  // What IsPrinting answers; drawing code can use it to treat paper and screen differently.
  BOOL m_bPrinting;
};

// Make one only while handling WM_PAINT, as a local object, so that painting ends when the block
// is left. Beginning to paint also validates the damaged area, which stops further paint messages
// for it.
class QV_EXPORT CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* wnd);  // BeginPaint; throws CResourceException without a window
  ~CPaintDC() override;
  // rcPaint in here bounds the area to redraw.
  PAINTSTRUCT m_ps;

 protected:
  // Holding the handle avoids relying on a CWnd pointer, which could belong to a temporary object.
  HWND m_hWnd;
};

// For drawing outside WM_PAINT. Use a local object, since window contexts have to be given back
// promptly.
class QV_EXPORT CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* wnd);  // a null window: the screen
  ~CClientDC() override;

 protected:
  HWND m_hWnd;
};

// Covers the whole window with frame and title, with the origin at the window's corner, not at the
// client area's.
class QV_EXPORT CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};

// ======================================================================================
// Menus
// ======================================================================================
class QV_EXPORT CMenu : public CObject {
  // Allows an empty menu wrapper to be made from the class's run-time record.
  DECLARE_DYNCREATE(CMenu)
 public:
  // No menu exists yet; CreateMenu, CreatePopupMenu, a Load method or Attach supplies one.
  CMenu() : m_hMenu(nullptr) {}
  ~CMenu() override;
  static CMenu* FromHandle(HMENU menu);
  // Ends the temporary wrappers that FromHandle made; hold on to the HMENU, not the pointer.
  static void DeleteTempMap();
  HMENU GetSafeHmenu() const { return this ? m_hMenu : nullptr; }
  operator HMENU() const { return m_hMenu; }
  BOOL Attach(HMENU menu);
  // Use this after giving a menu to a window: the window destroys its menu itself, so the wrapper
  // should no longer hold the handle.
  HMENU Detach();
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  // The inline part runs in the caller's module, so the resource search starts there; the module
  // found is then passed to LoadMenuIn.
  QV_AFX_LOCAL BOOL LoadMenu(LPCSTR name) { return LoadMenuIn(AfxFindResourceHandle(name, RT_MENU), name); }
  QV_AFX_LOCAL BOOL LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCE(id)); }
  BOOL LoadMenuIn(HINSTANCE instance, LPCSTR name);
  BOOL LoadMenuIndirect(const void* menu_template);
  BOOL DestroyMenu();
  // Destroys a submenu attached to the item. RemoveMenu takes the item out but leaves its submenu
  // alive.
  BOOL DeleteMenu(UINT position, UINT flags);
  // id is wide enough for a handle because with MF_POPUP it is the HMENU of the submenu, not a
  // command number.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR item = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR item = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR item = nullptr);
  // The submenu survives, so whoever holds its handle has to destroy it or attach it elsewhere.
  // Get the handle before removing the item.
  BOOL RemoveMenu(UINT position, UINT flags);
  // check combines the new mark with MF_BYCOMMAND or MF_BYPOSITION, which decides how id is read.
  // The result is the former state.
  UINT CheckMenuItem(UINT id, UINT check);
  UINT EnableMenuItem(UINT id, UINT enable);
  UINT GetMenuItemCount() const;
  // A submenu item has no command number and answers -1.
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT id, UINT flags) const;
  // max counts the closing zero byte, so longer text is cut.
  int GetMenuString(UINT id, LPSTR buffer, int max, UINT flags) const;
  int GetMenuString(UINT id, CString& text, UINT flags) const;
  // The result can be a temporary object and should not be stored beyond the current message.
  CMenu* GetSubMenu(int position) const;
  // x and y are screen coordinates, also for a point that came from a mouse message in client
  // coordinates. The chosen command is sent to owner.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);
  // The menu does not take over the bitmaps; they must live as long as the items show them.
  BOOL SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked);
  // Does nothing here; a menu with owner-drawn items overrides this and MeasureItem.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  HMENU m_hMenu;
};

// ======================================================================================
// Command targets and message maps
// ======================================================================================
class CCmdTarget;
// One pointer type for handlers of different shapes. A handler stored this way has to be cast back
// to the signature named in its table row before it is called; another cast would pass the wrong
// arguments.
typedef void (CCmdTarget::*AFX_PMSG)(void);
// The same erased form for window handlers, with CWnd as the class, so that the object pointer is
// adjusted from the right base.
typedef void (CWnd::*AFX_PMSGW)(void);

// Handler signatures of the message-map entries.
enum AfxSig : uintptr_t {
  // Zero ends a table, so no real row may carry it; END_MESSAGE_MAP writes it as the last row.
  AfxSig_end = 0,
  // The values are plain consecutive numbers and the comments give the C++ signature. A new kind
  // needs a value here, a macro that uses it and a matching case where handlers are called.
  AfxSig_vv,          // void ()
  AfxSig_vw,          // void (UINT)           ON_COMMAND_RANGE, ON_WM_TIMER
  AfxSig_bw,          // BOOL (UINT)           ON_COMMAND_EX
  AfxSig_cmdui,       // void (CCmdUI*)
  AfxSig_cmduiw,      // void (CCmdUI*, UINT)  (unused slot kept for ranges)
  // Hands both raw message parameters to the handler undecoded, which is why ON_MESSAGE uses it
  // for arbitrary messages.
  AfxSig_lwl,         // LRESULT (WPARAM, LPARAM)
  AfxSig_is,          // int (LPCREATESTRUCT)
  AfxSig_bv,          // BOOL ()
  AfxSig_uv,          // UINT ()
  AfxSig_hv,          // HCURSOR/HICON ()
  AfxSig_bD,          // BOOL (CDC*)
  AfxSig_vwii,        // void (UINT, int, int)   WM_SIZE
  AfxSig_vvii,        // void (int, int)         WM_MOVE
  AfxSig_vwp,         // void (UINT, CPoint)     mouse
  AfxSig_uwp,         // UINT (UINT, CPoint)  -> WM_NCHITTEST uses AfxSig_up
  AfxSig_up,          // UINT (CPoint)
  AfxSig_vwwx,        // void (UINT, UINT, CScrollBar*)  scrolling
  AfxSig_vwww,        // void (UINT, UINT, UINT)         keys
  AfxSig_vW,          // void (CWnd*)            focus, palette
  AfxSig_vwWb,        // void (UINT, CWnd*, BOOL)  WM_ACTIVATE
  AfxSig_bWww,        // BOOL (CWnd*, UINT, UINT)  WM_SETCURSOR
  AfxSig_iWww,        // int (CWnd*, UINT, UINT)   WM_MOUSEACTIVATE
  AfxSig_hDWw,        // HBRUSH (CDC*, CWnd*, UINT)  WM_CTLCOLOR
  AfxSig_vMwb,        // void (CMenu*, UINT, BOOL) WM_INITMENUPOPUP
  AfxSig_vwwh,        // void (UINT, UINT, HMENU)  WM_MENUSELECT
  // Drawing, measuring and deleting share one code: each handler takes the control id and one
  // structure pointer, and the macro checks the exact type.
  AfxSig_vOWNER,      // void (int, LPDRAWITEMSTRUCT/LPMEASUREITEMSTRUCT ...)
  AfxSig_iis,         // int (int, LPCOMPAREITEMSTRUCT)
  AfxSig_vbw,         // void (BOOL, UINT)       WM_SHOWWINDOW
  AfxSig_vb,          // void (BOOL)             WM_ENABLE, WM_ENDSESSION
  AfxSig_vs,          // void (LPSTR/LPCSTR)     WM_WININICHANGE
  AfxSig_vwl,         // void (UINT, LPARAM)     WM_SYSCOMMAND, WM_PARENTNOTIFY
  AfxSig_vMINMAX,     // void (MINMAXINFO*)
  AfxSig_vPOS,        // void (WINDOWPOS*)
  AfxSig_vCALC,       // void (BOOL, NCCALCSIZE_PARAMS*)
  AfxSig_vM,          // void (CMenu*)           WM_INITMENU
  AfxSig_vwhh,        // unused
  AfxSig_iwWw,        // int (UINT, CWnd*, UINT)  WM_VKEYTOITEM / WM_CHARTOITEM (key, list, index)
  AfxSig_vHELP,       // unused
};

// One row of a message map. Rows for window messages leave the code and ids at zero; command rows
// put WM_COMMAND first and are told apart by code and id range.
struct AFX_MSGMAP_ENTRY {
  // 0xC000 marks a registered message, whose real number has to be read through nSig.
  UINT nMessage;
  UINT nCode;     // control code or WM_NOTIFY-free CN_* code
  UINT nID;
  // Equal to nID for a single id, so one range test serves both kinds of row.
  UINT nLastID;
  uintptr_t nSig;  // AfxSig_*; for ON_REGISTERED_MESSAGE the address of the message number
  // Valid only together with nSig, which tells the type to restore.
  AFX_PMSG pfn;
};

// A class's table with the link to its base class. Following the links from the most derived class
// upward lets a derived row win over an inherited one.
struct AFX_MSGMAP {
  // A function instead of a pointer, so a base class's table is reached by a call and need not be
  // set up beforehand.
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Gives a class its static map, used as the base link, and a virtual answer for the map of a live
// object. It leaves the access at protected, so members written after it are protected; the
// classes here put it last.
#define DECLARE_MESSAGE_MAP()                 \
 protected:                                   \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }              \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wcast-function-type\"")      \
    typedef theClass ThisClass;                                                                  \
    typedef baseClass TheBaseClass;                                                              \
    (void)sizeof(ThisClass);                                                                     \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the ending row, closes the table and builds the static map whose link is the base class's
// GetThisMessageMap. The base must therefore have a map of its own or inherit one.
#define END_MESSAGE_MAP()                                                                        \
  {0, 0, 0, 0, AfxSig_end, (AFX_PMSG) nullptr}                                                   \
  }                                                                                              \
  ;                                                                                              \
  _Pragma("GCC diagnostic pop")                                                                  \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
  return &messageMap;                                                                            \
  }

// Command notification codes.
#define CN_COMMAND 0
// All bits set, which no code from ON_CONTROL can equal, because those are cut to 16 bits. State
// requests thus cannot be mistaken for a control's notification.
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))

// The inner static_cast makes the compiler check the handler's signature; the outer one then
// erases the type for the table. Dropping the inner cast would let a wrong handler compile and
// fail when called.
#define QV_AFX_W(type, fn) reinterpret_cast<AFX_PMSG>(static_cast<type>(&ThisClass::fn))
// Expands like QV_AFX_W; the command macros use it with signatures based on CCmdTarget.
#define QV_AFX_C(type, fn) reinterpret_cast<AFX_PMSG>(static_cast<type>(&ThisClass::fn))

// The cast through WORD keeps 16 bits, so an id of -1 is stored as 0xFFFF. The macro ends in a
// comma, so entries are written one after another without separators.
#define ON_COMMAND(id, fn) {WM_COMMAND, CN_COMMAND, (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vv, QV_AFX_C(void (CCmdTarget::*)(), fn)},
// One handler for neighbouring ids; it gets the actual id as its argument to tell them apart.
#define ON_COMMAND_RANGE(id, idLast, fn) \
  {WM_COMMAND, CN_COMMAND, (UINT)(WORD)(id), (UINT)(WORD)(idLast), AfxSig_vw, QV_AFX_C(void (CCmdTarget::*)(UINT), fn)},
// Differs from ON_COMMAND in that the handler takes the id and returns a BOOL.
#define ON_COMMAND_EX(id, fn) {WM_COMMAND, CN_COMMAND, (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_bw, QV_AFX_C(BOOL (CCmdTarget::*)(UINT), fn)},
#define ON_COMMAND_EX_RANGE(id, idLast, fn) \
  {WM_COMMAND, CN_COMMAND, (UINT)(WORD)(id), (UINT)(WORD)(idLast), AfxSig_bw, QV_AFX_C(BOOL (CCmdTarget::*)(UINT), fn)},
// The handler gets a CCmdUI and sets the item's state through it; the command itself needs a
// separate ON_COMMAND row.
#define ON_UPDATE_COMMAND_UI(id, fn) \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_cmdui, QV_AFX_C(void (CCmdTarget::*)(CCmdUI*), fn)},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn) \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, (UINT)(WORD)(id), (UINT)(WORD)(idLast), AfxSig_cmdui, QV_AFX_C(void (CCmdTarget::*)(CCmdUI*), fn)},
// For a notification from a child control, where code is the control's own notification number and
// the handler takes no arguments.
#define ON_CONTROL(code, id, fn) {WM_COMMAND, (UINT)(WORD)(code), (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vv, QV_AFX_C(void (CCmdTarget::*)(), fn)},
// One handler for the same notification from several controls; the id argument tells which.
#define ON_CONTROL_RANGE(code, id, idLast, fn) \
  {WM_COMMAND, (UINT)(WORD)(code), (UINT)(WORD)(id), (UINT)(WORD)(idLast), AfxSig_vw, QV_AFX_C(void (CCmdTarget::*)(UINT), fn)},
// For a message number known at compile time. The handler gets wParam and lParam as they came and
// its result goes back to the sender.
#define ON_MESSAGE(message, fn) {(UINT)(message), 0, 0, 0, AfxSig_lwl, QV_AFX_W(LRESULT (CWnd::*)(WPARAM, LPARAM), fn)},
// The number of a registered message is known only at run time, so the row stores the variable's
// address in nSig and its value is read at dispatch. The variable must outlive the table and be
// set before messages arrive.
#define ON_REGISTERED_MESSAGE(nMessageVariable, fn) \
  {0xC000, 0, 0, 0, (uintptr_t)(const UINT*)(&nMessageVariable), QV_AFX_W(LRESULT (CWnd::*)(WPARAM, LPARAM), fn)},

// BN_CLICKED is 0, the same as CN_COMMAND, so a button and a menu item with the same id reach the
// same handlers.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_BN_HILITE(id, fn) ON_CONTROL(BN_HILITE, id, fn)
#define ON_BN_UNHILITE(id, fn) ON_CONTROL(BN_UNHILITE, id, fn)
#define ON_BN_DISABLE(id, fn) ON_CONTROL(BN_DISABLE, id, fn)
#define ON_BN_PAINT(id, fn) ON_CONTROL(BN_PAINT, id, fn)
// Comes after the edit control has redrawn; EN_UPDATE comes before, which makes it the place to
// resize the control.
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_ERRSPACE(id, fn) ON_CONTROL(EN_ERRSPACE, id, fn)
#define ON_EN_MAXTEXT(id, fn) ON_CONTROL(EN_MAXTEXT, id, fn)
#define ON_EN_HSCROLL(id, fn) ON_CONTROL(EN_HSCROLL, id, fn)
#define ON_EN_VSCROLL(id, fn) ON_CONTROL(EN_VSCROLL, id, fn)
// List boxes send their notifications only when created with the LBS_NOTIFY style.
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_LBN_SELCANCEL(id, fn) ON_CONTROL(LBN_SELCANCEL, id, fn)
#define ON_LBN_SETFOCUS(id, fn) ON_CONTROL(LBN_SETFOCUS, id, fn)
#define ON_LBN_KILLFOCUS(id, fn) ON_CONTROL(LBN_KILLFOCUS, id, fn)
#define ON_LBN_ERRSPACE(id, fn) ON_CONTROL(LBN_ERRSPACE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_DBLCLK(id, fn) ON_CONTROL(CBN_DBLCLK, id, fn)
#define ON_CBN_SETFOCUS(id, fn) ON_CONTROL(CBN_SETFOCUS, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_EDITUPDATE(id, fn) ON_CONTROL(CBN_EDITUPDATE, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
// Sent when the user settles on an item; closing the list without choosing gives CBN_SELENDCANCEL
// instead.
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_SELENDCANCEL(id, fn) ON_CONTROL(CBN_SELENDCANCEL, id, fn)
#define ON_CBN_ERRSPACE(id, fn) ON_CONTROL(CBN_ERRSPACE, id, fn)

// Builds one row from message, signature code and C++ type. The code and the type must describe
// the same signature, since the dispatcher goes by the code alone.
#define QV_ON_WM(msg, sig, type, fn) {msg, 0, 0, 0, sig, QV_AFX_W(type, fn)},
// This macro and those below take no handler name: the class must use the fixed one. If it
// declares none, the name finds the inherited handler.
#define ON_WM_CREATE() QV_ON_WM(WM_CREATE, AfxSig_is, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_DESTROY() QV_ON_WM(WM_DESTROY, AfxSig_vv, void (CWnd::*)(), OnDestroy)
// The last message a window receives, after its children are gone.
#define ON_WM_NCDESTROY() QV_ON_WM(WM_NCDESTROY, AfxSig_vv, void (CWnd::*)(), OnNcDestroy)
// The handler must validate the damaged area, by a CPaintDC or by calling the default, or the
// system keeps sending WM_PAINT.
#define ON_WM_PAINT() QV_ON_WM(WM_PAINT, AfxSig_vv, void (CWnd::*)(), OnPaint)
#define ON_WM_NCPAINT() QV_ON_WM(WM_NCPAINT, AfxSig_vv, void (CWnd::*)(), OnNcPaint)
#define ON_WM_CLOSE() QV_ON_WM(WM_CLOSE, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_SIZE() QV_ON_WM(WM_SIZE, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() QV_ON_WM(WM_MOVE, AfxSig_vvii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_TIMER() QV_ON_WM(WM_TIMER, AfxSig_vw, void (CWnd::*)(UINT), OnTimer)
// A handler that has erased the background returns TRUE; after FALSE the area still counts as
// needing it.
#define ON_WM_ERASEBKGND() QV_ON_WM(WM_ERASEBKGND, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_HSCROLL() QV_ON_WM(WM_HSCROLL, AfxSig_vwwx, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() QV_ON_WM(WM_VSCROLL, AfxSig_vwwx, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_LBUTTONDOWN() QV_ON_WM(WM_LBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() QV_ON_WM(WM_LBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
// Arrives only for window classes with the CS_DBLCLKS style, and takes the place of the second
// button-down.
#define ON_WM_LBUTTONDBLCLK() QV_ON_WM(WM_LBUTTONDBLCLK, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() QV_ON_WM(WM_RBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() QV_ON_WM(WM_RBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() QV_ON_WM(WM_RBUTTONDBLCLK, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() QV_ON_WM(WM_MBUTTONDOWN, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMButtonDown)
#define ON_WM_MBUTTONUP() QV_ON_WM(WM_MBUTTONUP, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMButtonUp)
#define ON_WM_MOUSEMOVE() QV_ON_WM(WM_MOUSEMOVE, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
// The point is in screen coordinates, unlike that of the client mouse messages.
#define ON_WM_NCHITTEST() QV_ON_WM(WM_NCHITTEST, AfxSig_up, UINT (CWnd::*)(CPoint), OnNcHitTest)
#define ON_WM_KEYDOWN() QV_ON_WM(WM_KEYDOWN, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() QV_ON_WM(WM_KEYUP, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() QV_ON_WM(WM_CHAR, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SYSKEYDOWN() QV_ON_WM(WM_SYSKEYDOWN, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown)
#define ON_WM_SYSKEYUP() QV_ON_WM(WM_SYSKEYUP, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyUp)
#define ON_WM_SYSCHAR() QV_ON_WM(WM_SYSCHAR, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnSysChar)
#define ON_WM_SETFOCUS() QV_ON_WM(WM_SETFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() QV_ON_WM(WM_KILLFOCUS, AfxSig_vW, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_ACTIVATE() QV_ON_WM(WM_ACTIVATE, AfxSig_vwWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
// Returning TRUE says that the cursor has been set and stops further processing.
#define ON_WM_SETCURSOR() QV_ON_WM(WM_SETCURSOR, AfxSig_bWww, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_MOUSEACTIVATE() QV_ON_WM(WM_MOUSEACTIVATE, AfxSig_iWww, int (CWnd::*)(CWnd*, UINT, UINT), OnMouseActivate)
// The returned brush paints the control's background and stays the handler's property, so keep it
// in a member instead of creating one per call.
#define ON_WM_CTLCOLOR() QV_ON_WM(WM_CTLCOLOR, AfxSig_hDWw, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_INITMENU() QV_ON_WM(WM_INITMENU, AfxSig_vM, void (CWnd::*)(CMenu*), OnInitMenu)
#define ON_WM_INITMENUPOPUP() QV_ON_WM(WM_INITMENUPOPUP, AfxSig_vMwb, void (CWnd::*)(CMenu*, UINT, BOOL), OnInitMenuPopup)
#define ON_WM_MENUSELECT() QV_ON_WM(WM_MENUSELECT, AfxSig_vwwh, void (CWnd::*)(UINT, UINT, HMENU), OnMenuSelect)
#define ON_WM_DRAWITEM() QV_ON_WM(WM_DRAWITEM, AfxSig_vOWNER, void (CWnd::*)(int, LPDRAWITEMSTRUCT), OnDrawItem)
#define ON_WM_MEASUREITEM() QV_ON_WM(WM_MEASUREITEM, AfxSig_vOWNER, void (CWnd::*)(int, LPMEASUREITEMSTRUCT), OnMeasureItem)
#define ON_WM_DELETEITEM() QV_ON_WM(WM_DELETEITEM, AfxSig_vOWNER, void (CWnd::*)(int, LPDELETEITEMSTRUCT), OnDeleteItem)
// Has its own signature code because the result, the order of two items, goes back to the control.
#define ON_WM_COMPAREITEM() QV_ON_WM(WM_COMPAREITEM, AfxSig_iis, int (CWnd::*)(int, LPCOMPAREITEMSTRUCT), OnCompareItem)
#define ON_WM_GETDLGCODE() QV_ON_WM(WM_GETDLGCODE, AfxSig_uv, UINT (CWnd::*)(), OnGetDlgCode)
#define ON_WM_SHOWWINDOW() QV_ON_WM(WM_SHOWWINDOW, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_ENABLE() QV_ON_WM(WM_ENABLE, AfxSig_vb, void (CWnd::*)(BOOL), OnEnable)
#define ON_WM_QUERYENDSESSION() QV_ON_WM(WM_QUERYENDSESSION, AfxSig_bv, BOOL (CWnd::*)(), OnQueryEndSession)
#define ON_WM_ENDSESSION() QV_ON_WM(WM_ENDSESSION, AfxSig_vb, void (CWnd::*)(BOOL), OnEndSession)
#define ON_WM_QUERYNEWPALETTE() QV_ON_WM(WM_QUERYNEWPALETTE, AfxSig_bv, BOOL (CWnd::*)(), OnQueryNewPalette)
#define ON_WM_PALETTECHANGED() QV_ON_WM(WM_PALETTECHANGED, AfxSig_vW, void (CWnd::*)(CWnd*), OnPaletteChanged)
#define ON_WM_PALETTEISCHANGING() QV_ON_WM(WM_PALETTEISCHANGING, AfxSig_vW, void (CWnd::*)(CWnd*), OnPaletteIsChanging)
#define ON_WM_QUERYDRAGICON() QV_ON_WM(WM_QUERYDRAGICON, AfxSig_hv, HCURSOR (CWnd::*)(), OnQueryDragIcon)
#define ON_WM_GETMINMAXINFO() QV_ON_WM(WM_GETMINMAXINFO, AfxSig_vMINMAX, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)
// The system uses the low four bits of the id itself; compare with them masked off, as in id &
// 0xFFF0.
#define ON_WM_SYSCOMMAND() QV_ON_WM(WM_SYSCOMMAND, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_PARENTNOTIFY() QV_ON_WM(WM_PARENTNOTIFY, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnParentNotify)
#define ON_WM_WININICHANGE() QV_ON_WM(WM_WININICHANGE, AfxSig_vs, void (CWnd::*)(LPCSTR), OnWinIniChange)
#define ON_WM_SYSCOLORCHANGE() QV_ON_WM(WM_SYSCOLORCHANGE, AfxSig_vv, void (CWnd::*)(), OnSysColorChange)
#define ON_WM_CANCELMODE() QV_ON_WM(WM_CANCELMODE, AfxSig_vv, void (CWnd::*)(), OnCancelMode)
#define ON_WM_WINDOWPOSCHANGED() QV_ON_WM(WM_WINDOWPOSCHANGED, AfxSig_vPOS, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanged)
#define ON_WM_WINDOWPOSCHANGING() QV_ON_WM(WM_WINDOWPOSCHANGING, AfxSig_vPOS, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanging)
#define ON_WM_NCCALCSIZE() QV_ON_WM(WM_NCCALCSIZE, AfxSig_vCALC, void (CWnd::*)(BOOL, NCCALCSIZE_PARAMS*), OnNcCalcSize)
// Shares its signature code with WM_CHARTOITEM: both pass a key, the list box and the caret index,
// and return what the list box should do.
#define ON_WM_VKEYTOITEM() QV_ON_WM(WM_VKEYTOITEM, AfxSig_iwWw, int (CWnd::*)(UINT, CListBox*, UINT), OnVKeyToItem)
#define ON_WM_CHARTOITEM() QV_ON_WM(WM_CHARTOITEM, AfxSig_iwWw, int (CWnd::*)(UINT, CListBox*, UINT), OnCharToItem)

// What OnCmdMsg reports when asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
  // The object that would handle the command.
  CCmdTarget* pTarget;
  // Its handler in erased form, good for comparing, not for calling without the matching
  // signature.
  AFX_PMSG pmf;
};

// Base of the objects that can take commands. Views, documents, templates, frames, dialogs and the
// application override OnCmdMsg, so a command or state request can pass along a chain of them
// until one has an entry for it.
class QV_EXPORT CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  // Looks for a WM_COMMAND entry (code, id) in this object's message maps and calls it.
  // TRUE when handled; with handler_info, only tells whether there is a handler.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
  // Each call needs a matching EndWaitCursor. A local CWaitCursor object is the simpler way when
  // exceptions may leave the block.
  void BeginWaitCursor();
  void EndWaitCursor();
  // Shows the hourglass again after something such as a message box has changed the cursor in the
  // meantime.
  void RestoreWaitCursor();

 protected:
  // The static form is the one derived maps link to; no object is needed.
  static const AFX_MSGMAP* GetThisMessageMap();
  // The virtual form answers with the map of the object's real class, where a search has to start.
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // Calls one message-map entry with the decoded message.
  static BOOL dispatch_command(CCmdTarget* target, const AFX_MSGMAP_ENTRY* entry, UINT nID, int nCode, void* pExtra);
};

// The state of one user-interface item (menu item, tool-bar button, status pane) as its
// update handler sees it.
class QV_EXPORT CCmdUI {
 public:
  CCmdUI();
  virtual ~CCmdUI() = default;
  // These setters are virtual because a tool-bar button, a status pane and a menu item show the
  // same state in different ways; each bar can use its own derived class.
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCSTR text);
  // For an update handler that does not want to settle the item: it asks that the search for a
  // handler go on to the next target.
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Asks target for the item's state; with disable_if_no_handler an item whose command nobody
  // handles is disabled.
  void DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler);

  // The command number used to look up the update handler.
  UINT m_nID;
  // The item's position in its menu or bar, needed where the id alone does not locate it.
  UINT m_nIndex;
  CMenu* m_pMenu;
  CMenu* m_pSubMenu;
  CWnd* m_pOther;  // a tool bar, status bar or other window
  BOOL m_bEnableChanged;
  BOOL m_bContinueRouting;
  // The number of items, the limit for a loop over m_nIndex.
  UINT m_nIndexMax;
};

// ======================================================================================
// CWnd
// ======================================================================================
// The message procedure of every framework window: finds the window's object and calls its
// WindowProc, catching any exception that would leave it.
QV_EXPORT LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Gives the address to install when subclassing or registering a class.
QV_EXPORT WNDPROC AfxGetAfxWndProc();
// Registers a window class whose procedure is AfxWndProc; returns its name (a framework name
// "Afx:..." made from the styles), or NULL.
QV_EXPORT LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                     HICON icon = nullptr);
// The framework's own window classes.
#define AFX_WND_CLASS "AfxWnd"
#define AFX_WNDFRAMEORVIEW_CLASS "AfxFrameOrView"
#define AFX_WNDCONTROLBAR_CLASS "AfxControlBar"
// Has to succeed before windows of the framework's classes are created, since creating a window of
// an unknown class fails.
QV_EXPORT BOOL AfxRegisterFrameworkClasses();

// Window messages of the framework.
#define WM_QV_AFX_FIRST 0x0360
#define WM_QUERYAFXWNDPROC 0x0360
// Sent to the child windows during layout. A docked bar cuts its strip from the rectangle in the
// parameters, so the next child sees what is left.
#define WM_SIZEPARENT 0x0361      // lParam AFX_SIZEPARENTPARAMS*
#define WM_SETMESSAGESTRING 0x0362  // wParam string id, or lParam the text
// Control bars and frames have a handler named OnIdleUpdateCmdUI; the bars pass its flag on as
// disable_if_no_handler.
#define WM_IDLEUPDATECMDUI 0x0363   // wParam TRUE: disable items without a handler
#define WM_INITIALUPDATE 0x0364
#define WM_COMMANDHELP 0x0365
#define WM_HELPHITTEST 0x0366
#define WM_EXITHELPMODE 0x0367
#define WM_RECALCPARENT 0x0368
#define WM_SIZECHILD 0x0369
#define WM_KICKIDLE 0x036A
#define WM_QUERYCENTERWND 0x036B
#define WM_DISABLEMODAL 0x036C
#define WM_FLOATSTATUS 0x036D
#define WM_ACTIVATETOPLEVEL 0x036E
#define WM_QUERY3DCONTROLS 0x036F

// One structure travels through all bars of a layout pass, so the order of the child windows
// decides which bar gets the full width and which is fitted between.
struct AFX_SIZEPARENTPARAMS {
  RECT rect;     // the parent's client area still free
  SIZE sizeTotal;
  // Tells the bars whether to stretch along the whole edge or keep their own length.
  BOOL bStretch;
};

// Joins a C++ object to a window handle. A message enters at AfxWndProc, which finds the object
// and calls WindowProc; OnWndMsg then searches the message maps, and what no entry handles goes to
// DefWindowProc. Most other members are thin wrappers over the system call of the same name.
class QV_EXPORT CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;

  // Null before creation and after destruction. The wrappers pass it on unchecked, and for some
  // calls null has a meaning of its own: GetDC then answers the screen's context, for example.
  HWND m_hWnd;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  // Compares handles, so a permanent and a temporary object for one window are equal, and so are
  // two objects without a window.
  BOOL operator==(const CWnd& o) const { return o.m_hWnd == m_hWnd; }
  BOOL operator!=(const CWnd& o) const { return o.m_hWnd != m_hWnd; }

  // ---- the handle map (one per task) ----
  // The object of a window: its permanent object, else a temporary one (freed at idle time).
  static CWnd* FromHandle(HWND hwnd);
  // The permanent object only, or null.
  static CWnd* FromHandlePermanent(HWND hwnd);
  // Pointers obtained from FromHandle, GetParent, GetDlgItem and similar calls may end here, so do
  // not store them in members.
  static void DeleteTempMap();
  // Ties object and handle together but does not redirect messages; SubclassWindow is the call for
  // that.
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Replaces the window's procedure with AfxWndProc, keeping the old one for DefWindowProc.
  BOOL SubclassWindow(HWND hwnd);
  // Finds the control by its id in parent and subclasses it, so the C++ object starts to receive
  // the control's messages.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  // Puts the old procedure back and returns the handle; the window itself lives on.
  HWND UnsubclassWindow();

  // ---- creation ----
  virtual BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context = nullptr);
  // menu_or_id is a menu for a top-level window but the child id for a WS_CHILD window. Negative
  // or special positions go through to the system unchanged.
  BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                int height, HWND parent, HMENU menu_or_id, void* param = nullptr);
  // Messages arrive during this call and the object may delete itself in PostNcDestroy, so do not
  // touch it afterwards unless its class keeps it alive.
  virtual BOOL DestroyWindow();
  // Called with the creation data before the window exists; an override may change styles or class
  // name in cs, and FALSE cancels the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);

  // ---- attributes ----
  DWORD GetStyle() const { return (DWORD)::GetWindowLong(m_hWnd, GWL_STYLE); }
  DWORD GetExStyle() const { return (DWORD)::GetWindowLong(m_hWnd, GWL_EXSTYLE); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id);
  // The CWnd may be temporary; use it at once. The same goes for the other lookups here that
  // return FromHandle's result.
  CWnd* GetParent() const { return CWnd::FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* parent) { return CWnd::FromHandle(::SetParent(m_hWnd, qv_hwnd(parent))); }
  CWnd* GetParentOwner() const;
  CFrameWnd* GetParentFrame() const;
  CWnd* GetTopLevelParent() const;
  CFrameWnd* GetTopLevelFrame() const;
  CWnd* GetOwner() const;
  // Stores the handle, not the pointer, so a temporary CWnd can be passed. Null removes the
  // choice.
  void SetOwner(CWnd* owner) { m_hWndOwner = owner ? owner->m_hWnd : nullptr; }
  CWnd* GetWindow(UINT cmd) const { return CWnd::FromHandle(::GetWindow(m_hWnd, cmd)); }
  CWnd* GetTopWindow() const { return CWnd::FromHandle(::GetTopWindow(m_hWnd)); }
  CWnd* GetNextWindow(UINT flag = GW_HWNDNEXT) const { return CWnd::FromHandle(::GetNextWindow(m_hWnd, flag)); }
  CWnd* GetLastActivePopup() const { return CWnd::FromHandle(::GetLastActivePopup(m_hWnd)); }
  BOOL IsChild(const CWnd* wnd) const { return ::IsChild(m_hWnd, qv_hwnd(wnd)); }
  // To use the control as its own class, such as a CEdit, the result is usually cast; this works
  // for sending messages but does not subclass it.
  CWnd* GetDlgItem(int id) const { return CWnd::FromHandle(::GetDlgItem(m_hWnd, id)); }
  // Searches below the direct children as well, where GetDlgItem stops.
  CWnd* GetDescendantWindow(int id, BOOL only_permanent = FALSE) const;
  // deep includes children of children; only_permanent limits the message to windows that have a
  // lasting C++ object.
  void SendMessageToDescendants(UINT message, WPARAM wparam = 0, LPARAM lparam = 0, BOOL deep = TRUE,
                                BOOL only_permanent = FALSE);
  CMenu* GetMenu() const;
  BOOL SetMenu(CMenu* menu);
  void DrawMenuBar();
  CMenu* GetSystemMenu(BOOL revert) const;
  static CWnd* GetFocus() { return CWnd::FromHandle(::GetFocus()); }
  CWnd* SetFocus() { return CWnd::FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetActiveWindow() { return CWnd::FromHandle(::GetActiveWindow()); }
  CWnd* SetActiveWindow() { return CWnd::FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* GetCapture() { return CWnd::FromHandle(::GetCapture()); }
  CWnd* SetCapture() { return CWnd::FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetDesktopWindow() { return CWnd::FromHandle(::GetDesktopWindow()); }
  // A null class or title matches any window in that respect.
  static CWnd* FindWindow(LPCSTR class_name, LPCSTR window_name) {
    return CWnd::FromHandle(::FindWindow(class_name, window_name));
  }
  // Expects screen coordinates; ChildWindowFromPoint below takes this window's client coordinates.
  static CWnd* WindowFromPoint(POINT p) { return CWnd::FromHandle(::WindowFromPoint(p)); }
  CWnd* ChildWindowFromPoint(POINT p) const { return CWnd::FromHandle(::ChildWindowFromPoint(m_hWnd, p)); }
  // Takes the parents into account: a child whose own style says visible is still invisible inside
  // a hidden parent. CControlBar::IsVisible looks at the style bit alone.
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  // Returns whether the window was disabled before, not whether the call succeeded.
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  // Returns whether the window was visible before.
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  void SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
  // max includes the closing zero byte; the result is the number of characters without it.
  int GetWindowText(LPSTR buffer, int max) const { return ::GetWindowText(m_hWnd, buffer, max); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
  // The window keeps using the font without owning it, so the CFont object must live at least as
  // long as the window shows it.
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
  int GetDlgItemText(int id, LPSTR buffer, int max) const { return ::GetDlgItemText(m_hWnd, id, buffer, max); }
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL is_signed = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, is_signed); }
  // Text that is no number gives 0, the same as a real zero; pass translated to tell them apart.
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL is_signed = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, is_signed);
  }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  // Checks one button and clears the others from first to last, so the ids of a group must be
  // numbered without a gap.
  void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return ::SendDlgItemMessage(m_hWnd, id, message, wparam, lparam);
  }
  CWnd* GetNextDlgTabItem(CWnd* ctl, BOOL previous = FALSE) const {
    return CWnd::FromHandle(::GetNextDlgTabItem(m_hWnd, qv_hwnd(ctl), previous));
  }
  CWnd* GetNextDlgGroupItem(CWnd* ctl, BOOL previous = FALSE) const {
    return CWnd::FromHandle(::GetNextDlgGroupItem(m_hWnd, qv_hwnd(ctl), previous));
  }

  // ---- geometry ----
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  // In client coordinates, so left and top are 0 and right and bottom are the size.
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  // Turns edges into a size: (10, 10, 110, 60) moves the window to (10, 10) with 100 by 50.
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
  // A null after is the handle value for the top of the order, so add SWP_NOZORDER if the order is
  // to stay.
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  // A null target converts to screen coordinates.
  void MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const { ::MapWindowPoints(m_hWnd, qv_hwnd(to), points, count); }
  // Converts the rectangle as two points, top left and bottom right.
  void MapWindowPoints(CWnd* to, LPRECT rect) const { ::MapWindowPoints(m_hWnd, qv_hwnd(to), (LPPOINT)rect, 2); }
  void CenterWindow(CWnd* alternate_owner = nullptr);
  BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }
  // Lays out the children whose ids run from first to last along the edges and gives the remaining
  // area to the child id_left_over. The bars take part through WM_SIZEPARENT.
  void RepositionBars(UINT first, UINT last, UINT id_left_over, UINT flag = 0, LPRECT rect = nullptr,
                      LPCRECT client = nullptr, BOOL stretch = TRUE);
  // The query form only computes the remaining rectangle and moves nothing; the extra form takes
  // an additional border from rect.
  enum RepositionFlags { reposDefault = 0, reposQuery = 1, reposExtra = 2 };

  // ---- painting, scrolling, timers ----
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  // Every GetDC or GetWindowDC needs this call on the same window. The CDC may be a temporary
  // object and is not to be used afterwards.
  int ReleaseDC(CDC* dc) { return ::ReleaseDC(m_hWnd, qv_hdc(dc)); }
  // Only for WM_PAINT, with EndPaint on the same structure; a local CPaintDC does both.
  CDC* BeginPaint(LPPAINTSTRUCT ps) { return CDC::FromHandle(::BeginPaint(m_hWnd, ps)); }
  void EndPaint(LPPAINTSTRUCT ps) { ::EndPaint(m_hWnd, ps); }
  // A null rectangle marks the whole client area. Painting follows later as WM_PAINT, so several
  // calls in a row cost one repaint.
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void InvalidateRgn(CRgn* region, BOOL erase = TRUE) { ::InvalidateRgn(m_hWnd, (HRGN)qv_hgdi(region), erase); }
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  // Sends WM_PAINT at once if something is invalid, without waiting for the queue; use it before
  // long work.
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, rect, erase); }
  // With the default flags the window is marked, erased and painted before the call returns; with
  // neither rect nor region, all of it.
  BOOL RedrawWindow(LPCRECT rect = nullptr, CRgn* region = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, (HRGN)qv_hgdi(region), flags);
  }
  // Shifts the pixels already drawn and invalidates the uncovered strip, so just that part is
  // painted again.
  void ScrollWindow(int dx, int dy, LPCRECT scroll = nullptr, LPCRECT clip = nullptr) { ::ScrollWindow(m_hWnd, dx, dy, scroll, clip); }
  int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, bar, pos, redraw); }
  void GetScrollRange(int bar, LPINT min_pos, LPINT max_pos) const { ::GetScrollRange(m_hWnd, bar, min_pos, max_pos); }
  void SetScrollRange(int bar, int min_pos, int max_pos, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, bar, min_pos, max_pos, redraw); }
  void ShowScrollBar(UINT bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, (int)bar, show); }
  BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, bar, arrows); }
  virtual CScrollBar* GetScrollBarCtrl(int bar) const;
  // With a null proc the timer arrives as WM_TIMER, to be taken by OnTimer. A result of 0 means no
  // timer was set.
  UINT SetTimer(UINT id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(int id) { return ::KillTimer(m_hWnd, (UINT)id); }
  // The bitmap determines the caret's size, hence the two zeros. It must stay alive while the
  // caret uses it.
  void CreateCaret(CBitmap* bitmap) { ::CreateCaret(m_hWnd, (HBITMAP)qv_hgdi(bitmap), 0, 0); }
  void CreateSolidCaret(int w, int h) { ::CreateCaret(m_hWnd, nullptr, w, h); }
  void ShowCaret() { ::ShowCaret(m_hWnd); }
  // Hiding adds up: two calls need two ShowCaret calls before the caret is seen again.
  void HideCaret() { ::HideCaret(m_hWnd); }
  static void SetCaretPos(POINT p) { ::SetCaretPos(p.x, p.y); }

  // ---- messages ----
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) { return ::SendMessage(m_hWnd, message, wparam, lparam); }
  // Returns before the message is handled, so data that lparam points to must live until then; a
  // local variable does not.
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) { return ::PostMessage(m_hWnd, message, wparam, lparam); }
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);
  // TRUE carries the controls' contents into the object's variables and checks them, FALSE fills
  // the controls. Both ways run DoDataExchange; FALSE is returned when a check failed.
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  // Overrides list their DDX and DDV calls here, so one function serves both directions. dx tells
  // which one.
  virtual void DoDataExchange(CDataExchange* dx);
  // Sees a message before it is translated and dispatched; TRUE means it has been used up and must
  // go no further.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Receives WM_COMMAND from menus, accelerators and child controls and starts the routing through
  // OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // For a subclassed window this is where the former procedure gets the message; without that call
  // the control would lose its built-in behaviour.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // Called after the window's last message. A class whose objects live on the heap deletes the
  // object here, and nothing may use its members after that.
  virtual void PostNcDestroy();
  virtual void OnFinalRelease() {}
  // Enlarges a wanted client rectangle to the window rectangle around it, which depends on the
  // window's styles.
  virtual void CalcWindowRect(LPRECT client_rect, UINT adjust_type = 0);
  // Answers the place where the former procedure is kept, so it can be both stored and read. The
  // control classes override it.
  virtual WNDPROC* GetSuperWndProcAddr();
  // Calls the default procedure with the message being handled now.
  LRESULT Default();
  // The message being handled by the running task's framework code.
  static const MSG* GetCurrentMessage();
  // Takes no notice of its argument and reports success.
  BOOL ExecuteDlgInit(LPCSTR) { return TRUE; }

  // ---- default message handlers (each calls Default) ----
  int OnCreate(LPCREATESTRUCT cs);
  // These handlers are not virtual. Declaring one with the same name in a derived class has no
  // effect on messages until the class's message map has the matching ON_WM_ row.
  void OnDestroy();
  // Follows OnDestroy once the children are gone; PostNcDestroy comes after it.
  void OnNcDestroy();
  void OnPaint();
  void OnNcPaint();
  // The default destroys the window; an override that does not call on keeps it open.
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  void OnTimer(UINT id);
  // dc belongs to the message being handled; do not keep or release it.
  BOOL OnEraseBkgnd(CDC* dc);
  // bar is null when the message comes from the window's own scroll bar and names the control
  // otherwise. pos is meaningful for the thumb codes.
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnLButtonDown(UINT flags, CPoint p);
  void OnLButtonUp(UINT flags, CPoint p);
  void OnLButtonDblClk(UINT flags, CPoint p);
  void OnRButtonDown(UINT flags, CPoint p);
  void OnRButtonUp(UINT flags, CPoint p);
  void OnRButtonDblClk(UINT flags, CPoint p);
  void OnMButtonDown(UINT flags, CPoint p);
  void OnMButtonUp(UINT flags, CPoint p);
  void OnMouseMove(UINT flags, CPoint p);
  // p is in screen coordinates. The result tells the system which part of the window the mouse is
  // over.
  UINT OnNcHitTest(CPoint p);
  void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  void OnKeyUp(UINT ch, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
  void OnSysKeyUp(UINT ch, UINT repeat, UINT flags);
  void OnSysChar(UINT ch, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
  // The result decides whether the click activates the window and whether the click itself is
  // still delivered.
  int OnMouseActivate(CWnd* top, UINT hit, UINT message);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctl_color);
  void OnInitMenu(CMenu* menu);
  // index is the popup's place in its parent menu; with sys_menu TRUE it is the window's system
  // menu.
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sys_menu);
  void OnMenuSelect(UINT item, UINT flags, HMENU menu);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDeleteItem(int id, LPDELETEITEMSTRUCT dis);
  int OnCompareItem(int id, LPCOMPAREITEMSTRUCT cis);
  UINT OnGetDlgCode();
  void OnShowWindow(BOOL show, UINT status);
  void OnEnable(BOOL enable);
  // FALSE stops the session from ending. Nothing should be thrown away yet, as another program may
  // still refuse.
  BOOL OnQueryEndSession();
  // ending tells whether the session really ends, so the final clean-up belongs here and depends
  // on it.
  void OnEndSession(BOOL ending);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* focus);
  void OnPaletteIsChanging(CWnd* realize);
  HCURSOR OnQueryDragIcon();
  void OnGetMinMaxInfo(MINMAXINFO* mmi);
  void OnSysCommand(UINT id, LPARAM lparam);
  void OnParentNotify(UINT message, LPARAM lparam);
  void OnWinIniChange(LPCSTR section);
  void OnSysColorChange();
  void OnCancelMode();
  void OnWindowPosChanged(WINDOWPOS* pos);
  void OnWindowPosChanging(WINDOWPOS* pos);
  // With calc_valid TRUE there are three rectangles in params, otherwise just the first may be
  // used.
  void OnNcCalcSize(BOOL calc_valid, NCCALCSIZE_PARAMS* params);
  // -1 asks the list box for its normal action, -2 says that everything has been done, and 0 or
  // more names an item for the normal action.
  int OnVKeyToItem(UINT key, class CListBox* list, UINT index);
  int OnCharToItem(UINT ch, class CListBox* list, UINT index);

  // Owner-drawn controls' work for their own items, reached through the parent.
  virtual BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

 protected:
  // Finds and calls the message-map handler; FALSE when there is none.
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  // Written out by hand, the same pair that DECLARE_MESSAGE_MAP gives other classes.
  const AFX_MSGMAP* GetMessageMap() const override;
  static const AFX_MSGMAP* GetThisMessageMap();

 public:
  WNDPROC m_pfnSuper;  // the procedure a subclassed window had
  // The window chosen by SetOwner; null when none was chosen.
  HWND m_hWndOwner;
  BOOL m_bTemporary;   // a temporary object of the handle map
  // Gives the message procedure access to the protected parts of the object it found.
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

// ======================================================================================
// Standard controls
// ======================================================================================
class QV_EXPORT CStatic : public CWnd {
  // The control classes are wrappers that turn method calls into messages to the system's control,
  // so they need a live window before use.
  DECLARE_DYNAMIC(CStatic)
 public:
  CStatic() = default;
  // The default id is 0xFFFF, the usual one for labels that nobody looks up.
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // Returns the icon shown before; the caller is left to look after both.
  HICON SetIcon(HICON icon);
  HICON GetIcon() const;
  // Keeps the former procedure of this class of control apart from that of the others.
  WNDPROC* GetSuperWndProcAddr() override;
};

class QV_EXPORT CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  CButton() = default;
  BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Includes the pressed and focus bits besides the check mark; GetCheck gives the mark alone.
  UINT GetState() const;
  void SetState(BOOL highlight);
  // 0 is clear, 1 checked, and 2 the grey state of three-state buttons, the same numbers as
  // CCmdUI::SetCheck.
  int GetCheck() const;
  void SetCheck(int check);
  UINT GetButtonStyle() const;
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
  // For buttons with the owner-draw style; CBitmapButton is one class that overrides it.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);
  // The system sends drawing requests to the parent. They come back to the button here, so it can
  // draw itself and the parent needs no code.
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  WNDPROC* GetSuperWndProcAddr() override;
};

// Positions count characters from 0 through the whole text, across lines. Several line methods
// take -1 for the line that holds the caret.
class QV_EXPORT CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  CEdit() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL CanUndo() const;
  int GetLineCount() const;
  BOOL GetModify() const;
  // The control sets this mark when the user types; clear it after saving so GetModify reports
  // later edits only.
  void SetModify(BOOL modified = TRUE);
  void GetRect(LPRECT rect) const;
  // Packs both ends in one value, start in the low word and end in the high word; for longer texts
  // use the overload with two integers.
  DWORD GetSel() const;
  void GetSel(int& start, int& end) const;
  int GetLine(int index, LPSTR buffer) const;
  // max is the room in the buffer. The text is not closed with a zero byte, so use the returned
  // length.
  int GetLine(int index, LPSTR buffer, int max) const;
  void SetSel(DWORD selection, BOOL no_scroll = FALSE);
  // 0 and -1 select the whole text; -1 as start removes the selection.
  void SetSel(int start, int end, BOOL no_scroll = FALSE);
  // Replaces the selected text, or inserts at the caret when nothing is selected.
  void ReplaceSel(LPCSTR text);
  void Clear();
  void Copy();
  void Cut();
  void Paste();
  BOOL Undo();
  void EmptyUndoBuffer();
  // Limits what the user can type, not what SetWindowText puts in. 0 stands for the control's
  // largest size.
  void LimitText(int max = 0);
  int LineFromChar(int index = -1) const;
  int LineIndex(int line = -1) const;
  int LineLength(int line = -1) const;
  void LineScroll(int lines, int chars = 0);
  // 0 shows the typed characters again.
  void SetPasswordChar(char ch);
  BOOL SetReadOnly(BOOL read_only = TRUE);
  int GetFirstVisibleLine() const;
  BOOL FmtLines(BOOL add_eol);
  BOOL SetTabStops(int count, LPINT stops);
  WNDPROC* GetSuperWndProcAddr() override;
};

// Items are addressed by index from 0; most calls answer LB_ERR, which is -1, when the index or
// search fails. Inserting or deleting shifts the indices after it.
class QV_EXPORT CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  CListBox() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCount() const;
  // For single-selection lists; with multiple selection use GetSelCount and GetSelItems.
  int GetCurSel() const;
  // -1 removes the selection.
  int SetCurSel(int select);
  int GetSel(int index) const;
  // For multiple-selection lists only; index -1 applies to all items.
  int SetSel(int index, BOOL select = TRUE);
  int GetSelCount() const;
  // max is the number of integers items can hold; get the count from GetSelCount first.
  int GetSelItems(int max, LPINT items) const;
  int GetTopIndex() const;
  int SetTopIndex(int index);
  // The value is as wide as a pointer. An error also comes back as LB_ERR, so a stored -1 cannot
  // be told from a failure.
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  void* GetItemDataPtr(int index) const { return (void*)GetItemData(index); }
  // The list stores the pointer without owning what it points to; free it before deleting the item
  // or from DeleteItem.
  int SetItemDataPtr(int index, void* data) { return SetItemData(index, (DWORD_PTR)data); }
  int GetItemRect(int index, LPRECT rect) const;
  // The buffer must hold GetTextLen plus one characters; no limit is passed.
  int GetText(int index, LPSTR buffer) const;
  void GetText(int index, CString& text) const;
  int GetTextLen(int index) const;
  // Returns the index the item got, which in a sorted list need not be the last.
  int AddString(LPCSTR item);
  // Later items move down by one, so delete several from the highest index to the lowest.
  int DeleteString(UINT index);
  // Puts the item exactly at index, even in a sorted list; -1 appends it.
  int InsertString(int index, LPCSTR item);
  void ResetContent();
  int Dir(UINT attributes, LPCSTR wildcard);
  // Matches the beginning of an item without regard to case and starts after the given index,
  // going round to the top; -1 searches from the first item.
  int FindString(int start_after, LPCSTR item) const;
  int FindStringExact(int start_after, LPCSTR item) const;
  int SelectString(int start_after, LPCSTR item);
  int SelItemRange(BOOL select, int first, int last);
  int GetCaretIndex() const;
  int SetCaretIndex(int index, BOOL scroll = TRUE);
  int SetItemHeight(int index, UINT height);
  int GetItemHeight(int index) const;
  BOOL SetTabStops(int count, LPINT stops);
  void SetColumnWidth(int width);
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  // Calls all items equal. A sorted owner-drawn list without strings has to override it to get an
  // order.
  virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
  virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
  // Brings the parent's draw, measure, compare and delete messages to the virtual methods above.
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  WNDPROC* GetSuperWndProcAddr() override;
};

// An edit field or static text joined to a list box; the list methods follow CListBox and report
// errors as -1 as well.
class QV_EXPORT CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  CComboBox() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int select);
  // Start in the low word, end in the high word, as with CEdit::GetSel.
  DWORD GetEditSel() const;
  BOOL LimitText(int max);
  BOOL SetEditSel(int start, int end);
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  void* GetItemDataPtr(int index) const { return (void*)GetItemData(index); }
  int SetItemDataPtr(int index, void* data) { return SetItemData(index, (DWORD_PTR)data); }
  // The buffer must hold GetLBTextLen plus one characters.
  int GetLBText(int index, LPSTR buffer) const;
  void GetLBText(int index, CString& text) const;
  int GetLBTextLen(int index) const;
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const;
  int AddString(LPCSTR item);
  int DeleteString(UINT index);
  int InsertString(int index, LPCSTR item);
  void ResetContent();
  int Dir(UINT attributes, LPCSTR wildcard);
  // Matches a beginning; FindStringExact wants the whole item. Both begin after start_after and go
  // round.
  int FindString(int start_after, LPCSTR item) const;
  int FindStringExact(int start_after, LPCSTR item) const;
  int SelectString(int start_after, LPCSTR item);
  void Clear();
  void Copy();
  void Cut();
  void Paste();
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  // As in the list box, this default gives no order to a sorted owner-drawn combo box.
  virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
  virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  WNDPROC* GetSuperWndProcAddr() override;
};

// The control is a window of its own, not the bar on another window's edge. These methods pass
// SB_CTL and hide the CWnd methods of the same names, which take a bar number.
class QV_EXPORT CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  CScrollBar() = default;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  // Returns the former position. The control does not move its thumb by itself after a drag, so
  // the scroll handler calls this.
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
  void GetScrollRange(LPINT min_pos, LPINT max_pos) const { ::GetScrollRange(m_hWnd, SB_CTL, min_pos, max_pos); }
  void SetScrollRange(int min_pos, int max_pos, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, min_pos, max_pos, redraw); }
  void ShowScrollBar(BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, show); }
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, SB_CTL, arrows); }
  WNDPROC* GetSuperWndProcAddr() override;
};

// ======================================================================================
// Dialogs and data exchange
// ======================================================================================
class QV_EXPORT CDialog : public CWnd {
  // A modal dialog runs in DoModal until EndDialog; a modeless one is made by Create and returns
  // at once. The data exchange fills the controls at the start and reads them back on OK.
  DECLARE_DYNAMIC(CDialog)
 public:
  // The template is looked up at creation time: the module of the dialog's class first, then
  // the caller's resource module, then the extension libraries.
  CDialog();
  // Only names the template; no window exists until DoModal or Create.
  explicit CDialog(LPCSTR template_name, CWnd* parent = nullptr);
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual int DoModal();  // the EndDialog result; -1 (IDABORT for a missing template)
  // The object must outlive the call, because the modeless window goes on using it.
  BOOL Create(LPCSTR template_name, CWnd* parent = nullptr);
  BOOL Create(UINT template_id, CWnd* parent = nullptr) { return Create(MAKEINTRESOURCE(template_id), parent); }
  BOOL CreateIndirect(const void* dialog_template, CWnd* parent = nullptr);
  // Prepares a template in memory for a later DoModal; the memory must stay valid until then.
  BOOL InitModalIndirect(const void* dialog_template, CWnd* parent = nullptr);
  // Ends a modal dialog: DoModal returns result. A modeless dialog is closed with DestroyWindow
  // instead.
  void EndDialog(int result);
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* ctl);
  void SetDefID(UINT id);
  DWORD GetDefID() const;
  // Converts dialog units, which depend on the dialog's font, to pixels in place.
  void MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }
  // Handles Tab, arrow keys, Enter and Escape for the dialog. After TRUE the message must not be
  // translated or dispatched again.
  BOOL IsDialogMessage(LPMSG msg) { return ::IsDialogMessage(m_hWnd, msg); }

  // Return TRUE to let the system give the focus to the first control, FALSE after setting it
  // yourself.
  virtual BOOL OnInitDialog();
  virtual void OnSetFont(CFont*) {}
  // The standard action reads and checks the controls, then ends the dialog. A modeless dialog
  // must override it, as EndDialog would not destroy its window.
  virtual void OnOK();
  // Closes without reading the controls; modeless dialogs override this one too.
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  WNDPROC* GetSuperWndProcAddr() override;
  // Returns through the dialog manager's rules instead of the plain window default.
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  LPCSTR m_lpDialogTemplate;        // a name (copied) or MAKEINTRESOURCE id
  const void* m_lpDialogInit;       // an in-memory template (InitModalIndirect/CreateIndirect)
  CWnd* m_pParentWnd;
  HWND m_hWndTop;                   // the window disabled while modal
  int m_nModalResult;
  HINSTANCE m_hResourceCaller;      // the creating module's resource handle

 protected:
  // Picks the module for the template, the dialog class's own module before the creator's.
  HINSTANCE template_module() const;
  // The dialog procedure of every framework dialog.
  static BOOL CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Tells a DoModal dialog from one made by Create, since the two end differently.
  BOOL m_bModal;
  char* m_strTemplateName;
  const AFX_MSGMAP* GetMessageMap() const override;
  static const AFX_MSGMAP* GetThisMessageMap();

 public:
  // Not virtual itself, but the call inside is, so an override of OnOK in a derived dialog is
  // still reached.
  void OnDlgOK() { OnOK(); }
  void OnDlgCancel() { OnCancel(); }
};

// Carries one exchange between a dialog's controls and variables. Each DDX call prepares its
// control, which is then the one Fail puts the focus on, so a DDV check has to follow its DDX call
// directly.
class QV_EXPORT CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL save_and_validate);
  // The control's window (it must exist), remembered for Fail.
  HWND PrepareCtrl(int id);
  // Like PrepareCtrl, but also notes that the control is an edit, so Fail can select its text.
  HWND PrepareEditCtrl(int id);
  // Ends a failed validation: the last prepared control gets the focus (an edit control
  // with its whole text selected) and CUserException is thrown.
  [[noreturn]] void Fail();

  // TRUE moves data from the controls to the variables, FALSE the other way.
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // Replaced with each prepared control; it is what links a failed check to the right field.
  HWND m_hWndLastControl;
  BOOL m_bEditLastControl;
};

// The overload follows the variable's type, so changing a member's type changes how the text is
// converted. A number that cannot be read ends in Fail.
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, CString& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, BYTE& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, short& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, int& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, UINT& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, long& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, float& value);
QV_EXPORT void DDX_Text(CDataExchange* dx, int id, double& value);
// Uses 0, 1 and 2 as CButton::GetCheck does.
QV_EXPORT void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button in the group starting with id (-1 when none).
QV_EXPORT void DDX_Radio(CDataExchange* dx, int id, int& value);
// When filling the control, an item beginning with the value is selected; the Exact form wants the
// complete text.
QV_EXPORT void DDX_LBString(CDataExchange* dx, int id, CString& value);
QV_EXPORT void DDX_LBStringExact(CDataExchange* dx, int id, CString& value);
// -1 stands for no selection in both directions.
QV_EXPORT void DDX_LBIndex(CDataExchange* dx, int id, int& index);
QV_EXPORT void DDX_CBString(CDataExchange* dx, int id, CString& value);
QV_EXPORT void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
QV_EXPORT void DDX_CBIndex(CDataExchange* dx, int id, int& index);
QV_EXPORT void DDX_Scroll(CDataExchange* dx, int id, int& value);
// Subclasses the control with the object the first time.
QV_EXPORT void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Call it straight after the DDX_Text of the same field, so a failure returns the focus there.
QV_EXPORT void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars);
// Both bounds belong to the allowed range. These checks matter when saving, as a failure ends the
// whole exchange by an exception.
QV_EXPORT void DDV_MinMaxByte(CDataExchange* dx, BYTE value, BYTE min_value, BYTE max_value);
QV_EXPORT void DDV_MinMaxInt(CDataExchange* dx, int value, int min_value, int max_value);
QV_EXPORT void DDV_MinMaxLong(CDataExchange* dx, long value, long min_value, long max_value);
QV_EXPORT void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min_value, UINT max_value);
QV_EXPORT void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD min_value, DWORD max_value);
QV_EXPORT void DDV_MinMaxFloat(CDataExchange* dx, float value, float min_value, float max_value);
QV_EXPORT void DDV_MinMaxDouble(CDataExchange* dx, double value, double min_value, double max_value);

// ======================================================================================
// The application
// ======================================================================================
class CDocManagerList;

// Holds a module's start-up data and runs its message loop. A program goes through InitInstance,
// Run and ExitInstance; a library uses StartModule and EndModule instead of a loop. It also stands
// at the end of command routing and keeps the document templates.
class QV_EXPORT CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)
 public:
  // One application object per module that has one: the record of the module it is built in
  // remembers it.
  QV_AFX_LOCAL explicit CWinApp(LPCSTR app_name = nullptr) : CWinApp(app_name, &qv_afx_module_slot) {}
  // The slot belongs to the module that builds the object. Passing the wrong one would register
  // the application with another module.
  CWinApp(LPCSTR app_name, AFX_MODULE_SLOT* slot);
  ~CWinApp() override;

  LPCSTR m_pszAppName;
  HINSTANCE m_hInstance;
  HINSTANCE m_hPrevInstance;
  LPSTR m_lpCmdLine;
  int m_nCmdShow;
  // Set this in InitInstance; idle updates go to this window.
  CWnd* m_pMainWnd;
  CWnd* m_pActiveWnd;
  LPCSTR m_pszHelpFilePath;
  LPCSTR m_pszProfileName;  // the settings file (APPNAME.INI in the Windows directory)
  LPCSTR m_pszExeName;
  // Global block with the selected printer's settings, paired with the names in m_hDevNames; null
  // when no printer has been chosen.
  HGLOBAL m_hDevMode;
  HGLOBAL m_hDevNames;
  DWORD m_dwPromptContext;
  int m_nWaitCursorCount;
  HCURSOR m_hcurWaitCursorRestore;
  BOOL m_bHelpMode;
  // The message the loop is working on.
  MSG m_msgCur;

  // Meant for work done once for the first running copy; InitInstance runs for each copy.
  virtual BOOL InitApplication();
  // FALSE ends the program without entering Run.
  virtual BOOL InitInstance();
  // The result becomes the program's exit code.
  virtual int ExitInstance();
  // Alternates between idle work and messages: with an empty queue it calls OnIdle with a rising
  // count until that answers FALSE, then waits in PumpMessage.
  virtual int Run();
  // Idle work: count 0 updates the main window's tool bars, status bars and menu states,
  // count 1 frees temporary handle objects. TRUE while more idle calls are wanted.
  virtual BOOL OnIdle(LONG count);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Takes one message from the queue, waiting if needed; FALSE means WM_QUIT has arrived.
  virtual BOOL PumpMessage();
  // Answers whether a message should start a new round of idle work; without the test, mouse
  // movement would repeat the updates constantly.
  virtual BOOL IsIdleMessage(MSG* msg);
  // Receives an exception stopped by the window procedure, with the message it interrupted, and
  // supplies the result for that message.
  virtual LRESULT ProcessWndProcException(CException* e, const MSG* msg);
  virtual int DoMessageBox(LPCSTR prompt, UINT type, UINT help_id);
  virtual void DoWaitCursor(int code);
  // FALSE when the user cancels, in which case the program must not close.
  virtual BOOL SaveAllModified();
  virtual void WinHelp(DWORD data, UINT command = HELP_CONTEXT);
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // Looks in the application's resources; LoadStandardCursor below passes a null module for the
  // system's own.
  HCURSOR LoadCursor(LPCSTR name) const;
  HCURSOR LoadCursor(UINT id) const { return LoadCursor(MAKEINTRESOURCE(id)); }
  HCURSOR LoadStandardCursor(LPCSTR name) const { return ::LoadCursor(nullptr, name); }
  HCURSOR LoadOEMCursor(UINT id) const { return ::LoadCursor(nullptr, MAKEINTRESOURCE(id)); }
  HICON LoadIcon(LPCSTR name) const;
  HICON LoadIcon(UINT id) const { return LoadIcon(MAKEINTRESOURCE(id)); }
  HICON LoadStandardIcon(LPCSTR name) const { return ::LoadIcon(nullptr, name); }
  HICON LoadOEMIcon(UINT id) const { return ::LoadIcon(nullptr, MAKEINTRESOURCE(id)); }

  // Settings in m_pszProfileName.
  UINT GetProfileInt(LPCSTR section, LPCSTR entry, int default_value);
  // Stored as text, so the entry can be read by GetProfileString as well.
  BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
  CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR default_value = nullptr);
  // A null value removes the entry, a null entry the whole section.
  BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
  // The defaults are black text on light grey.
  void SetDialogBkColor(COLORREF bk = RGB(192, 192, 192), COLORREF text = RGB(0, 0, 0));
  // Has no effect and can be called at any time.
  void Enable3dControls() {}

  // The order of adding matters where several templates could open the same file.
  void AddDocTemplate(CDocTemplate* doc_template);
  POSITION GetFirstDocTemplatePosition() const;
  // Returns the template at position and moves position on; it becomes null after the last, which
  // ends the loop.
  CDocTemplate* GetNextDocTemplate(POSITION& position) const;
  virtual CDocument* OpenDocumentFile(LPCSTR file_name);
  // Does nothing here, so an application that wants a list of recent files overrides it.
  virtual void AddToRecentFileList(LPCSTR) {}
  void CloseAllDocuments(BOOL ending_session);

  // Printing: the chosen printer's device mode and names (GlobalAlloc blocks).
  BOOL GetPrinterDeviceDefaults(struct tagPD* pd);
  BOOL CreatePrinterDC(CDC& dc);
  // Takes over both blocks. With free_old TRUE the former ones are released, so no copy of their
  // handles may be in use.
  void SelectPrinter(HGLOBAL dev_names, HGLOBAL dev_mode, BOOL free_old = TRUE);
  int DoPrintDialog(class CPrintDialog* dialog);
  void UpdatePrinterSelection(BOOL force_defaults);

  void OnFileNew();
  void OnFileOpen();
  void OnFilePrintSetup();
  void OnAppExit();
  void OnHelp();

  // The module's framework start-up and end (a library's LibMain and WEP, a program's
  // WinMain): record the instance, run InitInstance, and later ExitInstance once.
  BOOL StartModule(HINSTANCE instance, BOOL is_dll);
  // Returns ExitInstance's result.
  int EndModule();

  AFX_MODULE_SLOT* m_pModuleSlot;
  CPtrList m_templateList;
  // With m_bEnded this keeps start-up and end from running twice.
  BOOL m_bStarted;
  BOOL m_bEnded;
  BOOL m_bIsDll;
  char* m_strProfileName;
  char* m_strAppName;

  DECLARE_MESSAGE_MAP()
};

// A program's WinMain for a framework program: start-up, Run, ExitInstance.
QV_EXPORT int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmd_line, int show);
// Passes the start-up arguments to the application object, so it has to run before InitInstance
// looks at them.
QV_EXPORT BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR cmd_line, int show);
QV_EXPORT void AfxWinTerm();
// A library's framework start-up and end, for its LibMain and WEP (the module's own
// application object, when it has one).
QV_EXPORT BOOL AfxDllStartup(AFX_MODULE_SLOT* slot, HINSTANCE instance);
// The counterpart of AfxDllStartup; pass the same slot.
QV_EXPORT int AfxDllShutdown(AFX_MODULE_SLOT* slot);
// Compiled into the calling library, so the slot named here is that library's own. The unnamed
// arguments exist to match LibMain.
QV_AFX_LOCAL inline BOOL AfxLibMain(HINSTANCE instance, WORD, WORD, LPSTR) { return AfxDllStartup(&qv_afx_module_slot, instance); }
// Uses the same module slot as AfxLibMain; the exit argument is ignored.
QV_AFX_LOCAL inline int AfxWep(int) { return AfxDllShutdown(&qv_afx_module_slot); }

QV_EXPORT int AfxMessageBoxIn(CWinApp* app, LPCSTR text, UINT type, UINT help_id);
// Runs in the caller's module, so AfxGetApp names that module's application before the call
// crosses into the framework.
QV_AFX_LOCAL inline int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT help_id = 0) {
  return AfxMessageBoxIn(AfxGetApp(), text, type, help_id);
}
// The default help id -1 stands for the prompt's own id: AfxMessageBox(200) asks for help topic
// 200, while an explicit 0 stays 0.
QV_AFX_LOCAL inline int AfxMessageBox(UINT id_prompt, UINT type = MB_OK, UINT help_id = (UINT)-1) {
  CString text;
  text.LoadString(id_prompt);
  return AfxMessageBoxIn(AfxGetApp(), text, type, help_id == (UINT)-1 ? id_prompt : help_id);
}
// Puts s1 in place of %1 in the string resource; a translated text may move the marker.
QV_EXPORT void AfxFormatString1(CString& out, UINT id, LPCSTR s1);
// Markers are %1 and %2, in whatever order the resource has them.
QV_EXPORT void AfxFormatString2(CString& out, UINT id, LPCSTR s1, LPCSTR s2);

// Frees temporary handle objects of the running task (what idle time does).
QV_EXPORT void AfxDeleteTempMaps();
// The application object of the module a framework object's class was built in (its own
// application, or the running task's).
QV_EXPORT CWinApp* AfxGetAppOf(const CObject* object);
// The module a framework object's class was built in (null when it is not a registered module).
QV_EXPORT HINSTANCE AfxGetModuleOf(const CObject* object);

// Shows the hourglass for the length of a block; being a local object, it also ends when an
// exception leaves the block.
class QV_EXPORT CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  // Call this after a message box or dialog inside the block, which leaves another cursor behind.
  void Restore();

 private:
  HCURSOR m_old;
};

// ======================================================================================
// Documents, templates, views, frames
// ======================================================================================
struct QV_EXPORT CCreateContext {
  // The members say what to build and from which document; unused ones stay null. The structure
  // travels from the template through frame creation to the client view.
  CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

// Holds the data and a list of the views showing it. A change is marked with SetModifiedFlag and
// announced with UpdateAllViews; the closing methods ask SaveModified before the data is given up.
class QV_EXPORT CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  CDocument();
  ~CDocument() override;
  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCSTR title);
  const CString& GetPathName() const { return m_strPathName; }
  virtual void SetPathName(LPCSTR path, BOOL add_to_mru = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  // Virtual and not const, so an override may work out the answer, for instance by asking embedded
  // parts.
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  virtual POSITION GetFirstViewPosition() const;
  // Returns the view at position and moves on. Begin with GetFirstViewPosition and stop when
  // position is null.
  virtual CView* GetNextView(POSITION& position) const;
  // Calls OnUpdate of every view but the sender.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hint_object = nullptr);
  void AddView(CView* view);
  // Only breaks the link; the view itself is not deleted.
  void RemoveView(CView* view);
  // Overrides empty the data but keep the object, since a single-document program uses the same
  // document object for the next file.
  virtual void DeleteContents() {}
  // Runs after a view was added or removed. When the last view is gone, a document with
  // m_bAutoDelete set closes itself.
  virtual void OnChangedViewList();
  // FALSE keeps the frame open, for example after the user cancelled the question about saving.
  virtual BOOL CanCloseFrame(CFrameWnd* frame);
  // TRUE means go on, whether saved or discarded; FALSE means the user cancelled or saving failed.
  virtual BOOL SaveModified();
  // Closes the frames and may delete the document, so do not use the pointer afterwards.
  virtual void OnCloseDocument();
  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCSTR path);
  virtual BOOL OnSaveDocument(LPCSTR path);
  virtual void ReportSaveLoadException(LPCSTR path, CException* e, BOOL saving, UINT default_id);
  // Without a path it asks the user for one. replace FALSE writes a copy and leaves the document's
  // own path as it was.
  virtual BOOL DoSave(LPCSTR path, BOOL replace = TRUE);
  // Stores nothing by default; a document overrides it for both loading and saving.
  void Serialize(CArchive&) override {}
  // Tries the document's own map first and then its template.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void OnFileClose();
  void OnFileSave();
  void OnFileSaveAs();

  CString m_strTitle;
  CString m_strPathName;
  CDocTemplate* m_pDocTemplate;
  CPtrList m_viewList;
  BOOL m_bModified;
  BOOL m_bAutoDelete;
  BOOL m_bEmbedded;

  DECLARE_MESSAGE_MAP()
};

// Ties together the classes for document, frame and view with one resource id. Opening creates a
// document, then a frame whose creation context names the view class, and finally the initial
// update. The two derived classes differ in how many documents they keep.
class QV_EXPORT CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)
 public:
  // The numbers are field positions in the resource string, counted from 0: filterName is field 3
  // and filterExt field 4. Reordering the names would read the wrong fields.
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  // Ordered from worst to best, so the largest value marks the template to use, and yesAlreadyOpen
  // beats the rest.
  enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative, yesAlreadyOpen };

 protected:
  // Protected because the class is abstract; use a derived template.
  CDocTemplate(UINT id_resource, CRuntimeClass* doc_class, CRuntimeClass* frame_class, CRuntimeClass* view_class);

 public:
  ~CDocTemplate() override;
  virtual POSITION GetFirstDocPosition() const = 0;
  virtual CDocument* GetNextDoc(POSITION& position) const = 0;
  virtual void AddDocument(CDocument* doc);
  virtual void RemoveDocument(CDocument* doc);
  // The n-th "\n"-separated field of the template's string resource.
  virtual BOOL GetDocString(CString& out, DocStringIndex index) const;
  virtual CDocument* CreateNewDocument();
  // other is a frame to take after when a second window is opened on the same document, null for
  // the first.
  virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL make_visible = TRUE);
  virtual BOOL SaveAllModified();
  virtual void CloseAllDocuments(BOOL ending_session);
  // A null path makes a new untitled document instead of opening a file.
  virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL make_visible = TRUE) = 0;
  virtual void SetDefaultTitle(CDocument* doc) = 0;
  // When the file is already open, match receives its document, which can be brought to the front
  // instead of loading the file twice.
  virtual Confidence MatchDocType(LPCSTR path, CDocument*& match);
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  UINT m_nIDResource;
  CRuntimeClass* m_pDocClass;
  CRuntimeClass* m_pFrameClass;
  CRuntimeClass* m_pViewClass;
  CString m_strDocStrings;
  HINSTANCE m_hResource;  // the module holding the template's resources
};

// Keeps at most one document. Opening another file reuses that object, which is why the document's
// DeleteContents matters.
class QV_EXPORT CSingleDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CSingleDocTemplate)
 public:
  CSingleDocTemplate(UINT id_resource, CRuntimeClass* doc_class, CRuntimeClass* frame_class, CRuntimeClass* view_class);
  ~CSingleDocTemplate() override;
  POSITION GetFirstDocPosition() const override;
  CDocument* GetNextDoc(POSITION& position) const override;
  void AddDocument(CDocument* doc) override;
  void RemoveDocument(CDocument* doc) override;
  CDocument* OpenDocumentFile(LPCSTR path, BOOL make_visible = TRUE) override;
  void SetDefaultTitle(CDocument* doc) override;
  // Null while no document exists.
  CDocument* m_pOnlyDoc;
};

// Keeps a list of documents, each with its own frame, so files can be open side by side.
class QV_EXPORT CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)
 public:
  CMultiDocTemplate(UINT id_resource, CRuntimeClass* doc_class, CRuntimeClass* frame_class, CRuntimeClass* view_class);
  ~CMultiDocTemplate() override;
  POSITION GetFirstDocPosition() const override;
  CDocument* GetNextDoc(POSITION& position) const override;
  void AddDocument(CDocument* doc) override;
  void RemoveDocument(CDocument* doc) override;
  CDocument* OpenDocumentFile(LPCSTR path, BOOL make_visible = TRUE) override;
  void SetDefaultTitle(CDocument* doc) override;
  CPtrList m_docList;
  // Counts new documents so that each gets a different default title.
  UINT m_nUntitledCount;
  HMENU m_hMenuShared;
};

// What a print job knows: page range, the page being printed, the area to draw.
class QV_EXPORT CPrintInfo {
 public:
  CPrintInfo();
  ~CPrintInfo();
  void SetMinPage(UINT page) { m_nMinPage = page; }
  void SetMaxPage(UINT page) { m_nMaxPage = page; }
  UINT GetMinPage() const { return m_nMinPage; }
  UINT GetMaxPage() const { return m_nMaxPage; }
  // 0 means that no start was chosen and gives the first page: with a minimum of 1, a chosen 0
  // answers 1 and a chosen 3 answers 3.
  UINT GetFromPage() const { return m_nFromPage ? m_nFromPage : m_nMinPage; }
  // Likewise 0 stands for the last page known.
  UINT GetToPage() const { return m_nToPage ? m_nToPage : m_nMaxPage; }

  class CPrintDialog* m_pPD;  // the print dialog (null without the common dialogs)
  BOOL m_bPreview;
  BOOL m_bDirect;         // print without asking (the default printer)
  // An override of OnPrepareDC or OnPrint clears this to end a job whose length was not known
  // beforehand.
  BOOL m_bContinuePrinting;
  UINT m_nCurPage;
  UINT m_nNumPreviewPages;
  CString m_strPageDesc;
  LPVOID m_lpUserData;
  // The printable area of the current page; an OnPrint override that draws a header shrinks it
  // before drawing the body.
  CRect m_rectDraw;
  UINT m_nMinPage;
  UINT m_nMaxPage;
  UINT m_nFromPage;
  UINT m_nToPage;
  HDC m_hPrinterDC;  // the DC DoPreparePrinting made (the view deletes it after printing)
};

// Shows a document in a window and prints it. OnDraw serves both: painting and printing each
// prepare a context with OnPrepareDC and then draw. Commands reach the view before its document.
class QV_EXPORT CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 protected:
  CView();

 public:
  ~CView() override;
  // A derived view usually hides this with a version that casts to its own document class.
  CDocument* GetDocument() const { return m_pDocument; }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void PostNcDestroy() override;

  // Called once after the view is attached and before it is first shown; the place for work that
  // needs the document.
  virtual void OnInitialUpdate();
  // hint and hint_object come unchanged from UpdateAllViews, so an override can repaint a part;
  // the default repaints everything.
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hint_object);
  virtual void OnDraw(CDC* dc) = 0;
  // info is null for the screen and set while printing, which lets an override move the origin for
  // each page.
  virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
  virtual void OnActivateView(BOOL activate, CView* activate_view, CView* deactive_view);
  // Has no action of its own; override it to follow the frame's activation.
  virtual void OnActivateFrame(UINT, CFrameWnd*) {}
  virtual BOOL IsSelected(const CObject*) const { return FALSE; }

  // The print protocol.
  virtual BOOL OnPreparePrinting(CPrintInfo* info);
  // Gets the printer: the print dialog (through the application object), or with m_bDirect
  // the chosen or default printer; FALSE when cancelled or no printer DC can be made.
  BOOL DoPreparePrinting(CPrintInfo* info);
  // Create fonts and other objects that depend on the printer here and release them in
  // OnEndPrinting; both calls belong to the job, not to a page.
  virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
  // Called for each page, with the page number in info; the default draws with OnDraw.
  virtual void OnPrint(CDC* dc, CPrintInfo* info);
  virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
  void OnFilePrint();
  // Runs the print command itself.
  void OnFilePrintPreview() { OnFilePrint(); }

  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  // Makes this view the frame's active one, so commands go to it.
  int OnMouseActivate(CWnd* top, UINT hit, UINT message);
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);

  CDocument* m_pDocument;

  DECLARE_MESSAGE_MAP()
};

// Frame styles in the low word of the window style, where the system leaves room for each window
// class's own bits.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_SNAPTOBARS 0x00004000L
#define FWS_PREFIXTITLE 0x00002000L

// A top-level window around a view: it places the control bars, gives the view the rest, loads
// accelerators and starts the routing of commands. State that can wait is marked in m_nIdleFlags
// and dealt with at idle time.
class QV_EXPORT CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  // Stands for a position and size chosen by the system.
  static const CRect rectDefault;
  CFrameWnd();
  ~CFrameWnd() override;

  BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCSTR menu_name = nullptr, DWORD ex_style = 0,
              CCreateContext* context = nullptr);
  // Creates the frame from resources id: menu, accelerators, icon and the title string
  // (its first "\n" field). Resources come from the frame class's module, then the caller's.
  QV_AFX_LOCAL BOOL LoadFrame(UINT id_resource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                              CWnd* parent = nullptr, CCreateContext* context = nullptr) {
    // Taken in the caller's module, before control enters the framework, so the right resource
    // module is passed on.
    return LoadFrameIn(AfxGetResourceHandle(), id_resource, style, parent, context);
  }
  // The method to override, since LoadFrame is just a forwarder; CMDIChildWnd does so.
  virtual BOOL LoadFrameIn(HINSTANCE caller_resource, UINT id_resource, DWORD style, CWnd* parent,
                           CCreateContext* context);
  virtual BOOL LoadAccelTable(LPCSTR name);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Where accelerator keys are turned into commands before normal dispatch.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Passes a command to the active view, which includes the document, then to the frame itself and
  // last to the application. The first with an entry ends the search.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  // Deletes the frame object, so frames are made with new and never as local variables.
  void PostNcDestroy() override;
  // Creates the window that fills the client area, by default the view class from context; a frame
  // with a splitter overrides it.
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  // Lets the bars take their strips and gives the remaining rectangle to the pane or view. Needed
  // after a bar or the frame changes size.
  virtual void RecalcLayout(BOOL notify = TRUE);
  virtual void ActivateFrame(int cmd = -1);
  virtual void OnUpdateFrameTitle(BOOL add_to_title);
  virtual void GetMessageString(UINT id, CString& message) const;
  // A plain frame is its own active frame; CMDIFrameWnd overrides this to name the active child.
  virtual CFrameWnd* GetActiveFrame() { return this; }
  virtual CDocument* GetActiveDocument();
  CView* GetActiveView() const { return m_pViewActive; }
  // With notify TRUE the old and the new view are told through OnActivateView. Null means no view
  // is active.
  void SetActiveView(CView* view, BOOL notify = TRUE);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  void InitialUpdateFrame(CDocument* doc, BOOL make_visible);
  // Shows or hides a control bar and lays the frame out again.
  void ShowControlBar(class CControlBar* bar, BOOL show, BOOL delay);
  class CControlBar* GetControlBar(UINT id);
  void SetMessageText(LPCSTR text);
  void SetMessageText(UINT id);
  BOOL IsTracking() const { return FALSE; }
  // Calls nest through m_cModalStack, so each needs its EndModalState.
  void BeginModalState();
  void EndModalState();
  // True while at least one BeginModalState is open.
  BOOL InModalState() const { return m_cModalStack > 0; }
  void OnUpdateControlBarMenu(CCmdUI* cmd_ui);
  // Caps Lock, Num Lock and Scroll Lock panes show while their key is toggled on.
  void OnUpdateKeyIndicator(CCmdUI* cmd_ui);
  BOOL OnBarCheck(UINT id);
  // The idle update of the menu bar: every item's state through CCmdUI and the routing.
  void UpdateMenuState(BOOL disable_if_no_handler);
  // Only sets bits for later: with notify the value 12 (8 for layout, 4 for notify) is added,
  // without it 8. Bits already set stay, so an earlier request to notify is not lost.
  void DelayRecalcLayout(BOOL notify = TRUE) { m_nIdleFlags |= (idleLayout | (notify ? idleNotify : 0)); }

  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnSetFocus(CWnd* old);
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sys_menu);
  void OnMenuSelect(UINT item, UINT flags, HMENU menu);
  BOOL OnQueryEndSession();
  LRESULT OnSetMessageString(WPARAM wparam, LPARAM lparam);
  LRESULT OnIdleUpdateCmdUI(WPARAM wparam, LPARAM lparam);

  // Powers of two, so that several pending jobs fit into m_nIdleFlags together.
  enum { idleMenu = 1, idleTitle = 2, idleNotify = 4, idleLayout = 8 };
  // When TRUE, menu items for which no handler is found are greyed; set it FALSE to control them
  // by hand.
  BOOL m_bAutoMenuEnable;
  // Number of this window among several on one document, shown in the title.
  int m_nWindow;
  HMENU m_hMenuDefault;
  HACCEL m_hAccelTable;
  DWORD m_dwPromptContext;
  BOOL m_bHelpMode;
  CFrameWnd* m_pNextFrameWnd;
  CRect m_rectBorder;
  // The bars that belong to this frame; they are listed here, not owned through the list.
  CPtrList m_listControlBars;
  int m_nShowDelay;
  UINT m_nIDHelp;
  UINT m_nIDTracking;
  UINT m_nIDLastMessage;
  // Null when no view is active; commands start with this view.
  CView* m_pViewActive;
  int m_cModalStack;
  UINT m_nIdleFlags;
  CString m_strTitle;
  BOOL m_bInRecalcLayout;

  DECLARE_MESSAGE_MAP()
};


// Needed here because the MDI frame below mentions its children before their class is defined.
class QV_EXPORT CMDIChildWnd;

// The main window of a program with several documents. Its client area is an MDI client window
// holding the child frames, and commands go to the active child before the frame's own handling.
class QV_EXPORT CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIFrameWnd)
 public:
  CMDIFrameWnd();
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  // maximized may be null; otherwise it receives whether the active child fills the client area.
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIActivate(CWnd* child);
  // Names the active child, so code asking for the current view or document finds the child's.
  CFrameWnd* GetActiveFrame() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void RecalcLayout(BOOL notify = TRUE) override;
  HWND m_hWndMDIClient;
  CPtrList m_children;  // CMDIChildWnd*, newest last
  // Null when no child is open.
  CMDIChildWnd* m_pActiveChild;
};

// One document window inside the MDI frame. It behaves as a frame for its view but is a child
// window, so activation and destruction go through the MDI frame.
class QV_EXPORT CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)
 public:
  CMDIChildWnd();
  ~CMDIChildWnd() override;
  // Takes the MDI frame as parent and has no menu argument, unlike the CFrameWnd method it hides.
  BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CMDIFrameWnd* parent = nullptr, CCreateContext* context = nullptr);
  BOOL LoadFrameIn(HINSTANCE caller_resource, UINT id_resource, DWORD style, CWnd* parent,
                   CCreateContext* context) override;
  CMDIFrameWnd* GetMDIFrame() const { return m_pMDIFrame; }
  void MDIActivate();
  // Goes through the virtual DestroyWindow, so the object may be gone when this returns.
  void MDIDestroy() { DestroyWindow(); }
  void ActivateFrame(int cmd = -1) override;
  CMDIFrameWnd* m_pMDIFrame;
};

// ======================================================================================
// Inline parts that need the classes above
// ======================================================================================
inline int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) { return ::MessageBox(m_hWnd, text, caption, type); }
