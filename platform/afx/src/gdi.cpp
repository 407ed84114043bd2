// Graphics wrappers: CGdiObject and its kinds, CDC and the window DCs, with per-task maps.
#include <afxwin.h>

#include "task_state.h"

using qv_afx::task_state;

// ---- CGdiObject ----
IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)

CGdiObject::~CGdiObject() { DeleteObject(); }

// Finds the wrapper for a handle, looking first at objects that own it and then at temporary ones,
// and making a temporary one if neither exists. The caller must not delete the result or keep it
// beyond the life of the temporary map.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (!object) return nullptr;
  auto& ts = task_state();
  auto p = ts.gdi_perm.find(object);
  if (p != ts.gdi_perm.end()) return p->second;
  auto t = ts.gdi_temp.find(object);
  if (t != ts.gdi_temp.end()) return t->second;
  // The temporary object's class follows the handle's kind, so casts to CPen* and the
  // like hold.
  CGdiObject* made;
  switch (GetObjectType(object)) {
    case OBJ_PEN: made = new CPen; break;
    case OBJ_BRUSH: made = new CBrush; break;
    case OBJ_FONT: made = new CFont; break;
    case OBJ_BITMAP: made = new CBitmap; break;
    case OBJ_PAL: made = new CPalette; break;
    case OBJ_REGION: made = new CRgn; break;
    default: made = new CGdiObject; break;
  }
  made->m_hObject = object;
  ts.gdi_temp[object] = made;
  return made;
}

void CGdiObject::DeleteTempMap() { AfxDeleteTempMaps(); }

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  // An object held from before is destroyed first, so its handle is not lost.
  if (m_hObject) DeleteObject();
  auto& ts = task_state();
  auto t = ts.gdi_temp.find(object);
  if (t != ts.gdi_temp.end()) {
    // The destructor deletes any handle it still holds, so the temporary wrapper is emptied first.
    // Otherwise the handle being attached would be destroyed with it.
    t->second->m_hObject = nullptr;
    delete t->second;
    ts.gdi_temp.erase(t);
  }
  m_hObject = object;
  ts.gdi_perm[object] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h) {
    auto& ts = task_state();
    auto p = ts.gdi_perm.find(h);
    // Only this object's own entry is removed. Temporary wrappers and stock objects are not
    // registered as owners, so the check leaves the map alone for them.
    if (p != ts.gdi_perm.end() && p->second == this) ts.gdi_perm.erase(p);
  }
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // The map entry goes before the handle does, because Windows may reuse the handle value for a
  // new object.
  HGDIOBJ h = Detach();
  return ::DeleteObject(h);
}

BOOL CGdiObject::CreateStockObject(int index) {
  HGDIOBJ h = ::GetStockObject(index);
  // The new handle is checked before the old object is dropped, so a bad index leaves this object
  // unchanged.
  if (!h) return FALSE;
  if (m_hObject) DeleteObject();
  m_hObject = h;  // stock objects are never deleted; they stay out of the map
  return TRUE;
}

CPen::CPen(int style, int width, COLORREF color) {
  // A constructor cannot return a failure, so it throws; the Create functions return FALSE
  // instead.
  if (!CreatePen(style, width, color)) AfxThrowResourceException();
}
CBrush::CBrush(COLORREF color) {
  if (!CreateSolidBrush(color)) AfxThrowResourceException();
}
CBrush::CBrush(int hatch, COLORREF color) {
  if (!CreateHatchBrush(hatch, color)) AfxThrowResourceException();
}
CBrush::CBrush(CBitmap* bitmap) {
  if (!CreatePatternBrush(bitmap)) AfxThrowResourceException();
}
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  // A null bitmap yields FALSE, which the matching constructor turns into an exception.
  return bitmap ? Attach(::CreatePatternBrush((HBITMAP)qv_hgdi(bitmap))) : FALSE;
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  // Attach refuses a null handle, so a failed creation comes back as FALSE.
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}
BOOL CBitmap::CreateDiscardableBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateDiscardableBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

// ---- CDC ----
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

CDC::CDC() : m_hDC(nullptr), m_hAttribDC(nullptr), m_bPrinting(FALSE) {}

CDC::~CDC() {
  // Derived window DCs must detach before this runs, since their handles are given back with
  // EndPaint or ReleaseDC, not DeleteDC.
  if (m_hDC) DeleteDC();
}

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  auto& ts = task_state();
  auto p = ts.dc_perm.find(dc);
  if (p != ts.dc_perm.end()) return p->second;
  auto t = ts.dc_temp.find(dc);
  if (t != ts.dc_temp.end()) return t->second;
  CDC* made = new CDC;
  // Both handles are set to the same DC, so output and attribute queries start out on one device.
  made->m_hDC = made->m_hAttribDC = dc;
  ts.dc_temp[dc] = made;
  return made;
}

void CDC::DeleteTempMap() { AfxDeleteTempMaps(); }

BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  auto& ts = task_state();
  auto t = ts.dc_temp.find(dc);
  if (t != ts.dc_temp.end()) {
    // Emptied before deletion, or the wrapper's destructor would delete the DC that is being
    // attached.
    t->second->m_hDC = t->second->m_hAttribDC = nullptr;
    delete t->second;
    ts.dc_temp.erase(t);
  }
  m_hDC = m_hAttribDC = dc;
  ts.dc_perm[dc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h) {
    auto& ts = task_state();
    auto p = ts.dc_perm.find(h);
    if (p != ts.dc_perm.end() && p->second == this) ts.dc_perm.erase(p);
  }
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  // Detach runs first as the argument, so the map never holds a DC that has been deleted.
  return ::DeleteDC(Detach());
}

CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ stock = ::GetStockObject(index);
  return stock ? CGdiObject::FromHandle(::SelectObject(m_hDC, stock)) : nullptr;
}
CPen* CDC::SelectObject(CPen* pen) {
  // Returns the object selected before, so the caller can put it back. The cast holds because
  // FromHandle makes a wrapper that matches the handle's kind.
  return (CPen*)CGdiObject::FromHandle(::SelectObject(m_hDC, qv_hgdi(pen)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return (CBrush*)CGdiObject::FromHandle(::SelectObject(m_hDC, qv_hgdi(brush)));
}
CFont* CDC::SelectObject(CFont* font) {
  return (CFont*)CGdiObject::FromHandle(::SelectObject(m_hDC, qv_hgdi(font)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return (CBitmap*)CGdiObject::FromHandle(::SelectObject(m_hDC, qv_hgdi(bitmap)));
}
// For a region, Windows returns a code for the region's complexity rather than the previous
// handle, so no wrapper is looked up.
int CDC::SelectObject(CRgn* region) { return (int)(intptr_t)::SelectObject(m_hDC, qv_hgdi(region)); }
CPalette* CDC::SelectPalette(CPalette* palette, BOOL background) {
  return (CPalette*)CGdiObject::FromHandle(::SelectPalette(m_hDC, (HPALETTE)qv_hgdi(palette), background));
}

void CDC::DPtoLP(LPSIZE size) const {
  // A size has no position, so the origin and the far corner are both converted and subtracted,
  // which cancels any shifted origin. With a viewport origin of (10, 10) and no scaling, 100 by 50
  // becomes (-10, -10) and (90, 40), again 100 by 50.
  POINT p[2] = {{0, 0}, {size->cx, size->cy}};
  ::DPtoLP(m_hDC, p, 2);
  size->cx = p[1].x - p[0].x;
  size->cy = p[1].y - p[0].y;
}
void CDC::LPtoDP(LPSIZE size) const {
  POINT p[2] = {{0, 0}, {size->cx, size->cy}};
  ::LPtoDP(m_hDC, p, 2);
  size->cx = p[1].x - p[0].x;
  size->cy = p[1].y - p[0].y;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  // BeginPaint needs a real window, so a null one throws here, unlike in the two DC classes below.
  if (!m_hWnd || !Attach(::BeginPaint(m_hWnd, &m_ps))) AfxThrowResourceException();
}
CPaintDC::~CPaintDC() {
  if (m_hDC) {
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already given the DC back. Detaching clears the handle so the base destructor
    // does not call DeleteDC on it.
    Detach();
  }
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  // A null window is allowed: GetDC then returns a DC for the whole screen.
  if (!Attach(::GetDC(m_hWnd))) AfxThrowResourceException();
}
CClientDC::~CClientDC() {
  // Detach supplies the handle and empties the wrapper in one step, so the base destructor finds
  // nothing to delete.
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  // Covers the whole window including caption and borders, not just the client area.
  if (!Attach(::GetWindowDC(m_hWnd))) AfxThrowResourceException();
}
CWindowDC::~CWindowDC() {
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
