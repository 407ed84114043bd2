// CMenu over the layer's menus, with a per-task map of menu objects.
#include <afxwin.h>

#include "task_state.h"

using qv_afx::task_state;

// Wraps menu handles in CMenu objects, using two handle-to-object maps in the task state:
// permanent entries for objects that took a handle through Attach, and temporary ones that
// FromHandle makes on demand. Creating and loading a menu end in Attach, and DestroyMenu goes
// through Detach, so the permanent map follows m_hMenu. Item edits and queries hand m_hMenu to the
// Win32 call of the same name.
IMPLEMENT_DYNCREATE(CMenu, CObject)

CMenu::~CMenu() { DestroyMenu(); }

// A permanent object wins over a temporary one. A temporary result belongs to the map, and a later
// Attach of the same handle deletes it, so callers must not delete the pointer or keep it.
CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  auto& ts = task_state();
  auto p = ts.menu_perm.find(menu);
  if (p != ts.menu_perm.end()) return p->second;
  auto t = ts.menu_temp.find(menu);
  if (t != ts.menu_temp.end()) return t->second;
  CMenu* made = new CMenu;
  made->m_hMenu = menu;
  ts.menu_temp[menu] = made;
  return made;
}

void CMenu::DeleteTempMap() { AfxDeleteTempMaps(); }

BOOL CMenu::Attach(HMENU menu) {
  // A failed create or load arrives here as a null handle and so comes back as FALSE.
  if (!menu || m_hMenu) return FALSE;
  auto& ts = task_state();
  auto t = ts.menu_temp.find(menu);
  if (t != ts.menu_temp.end()) {
    // The destructor calls DestroyMenu, so without clearing the handle first the delete would
    // destroy the very menu being attached.
    t->second->m_hMenu = nullptr;
    delete t->second;
    ts.menu_temp.erase(t);
  }
  m_hMenu = menu;
  ts.menu_perm[menu] = this;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  if (h) {
    auto& ts = task_state();
    auto p = ts.menu_perm.find(h);
    // A temporary object can hold the same handle as another object's permanent entry, so the
    // entry goes only if it is this object's.
    if (p != ts.menu_perm.end() && p->second == this) ts.menu_perm.erase(p);
  }
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::LoadMenuIn(HINSTANCE instance, LPCSTR name) { return Attach(::LoadMenu(instance, name)); }
BOOL CMenu::LoadMenuIndirect(const void* menu_template) { return Attach(::LoadMenuIndirect(menu_template)); }
BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // Detach runs first, so the map entry and m_hMenu are gone before the handle dies.
  return ::DestroyMenu(Detach());
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR item) { return ::AppendMenu(m_hMenu, flags, id, item); }
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCSTR item) {
  return ::InsertMenu(m_hMenu, position, flags, id, item);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, LPCSTR item) {
  return ::ModifyMenu(m_hMenu, position, flags, id, item);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
UINT CMenu::CheckMenuItem(UINT id, UINT check) { return (UINT)::CheckMenuItem(m_hMenu, id, check); }
UINT CMenu::EnableMenuItem(UINT id, UINT enable) { return (UINT)::EnableMenuItem(m_hMenu, id, enable); }
UINT CMenu::GetMenuItemCount() const { return (UINT)::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
UINT CMenu::GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
int CMenu::GetMenuString(UINT id, LPSTR buffer, int max, UINT flags) const {
  return ::GetMenuString(m_hMenu, id, buffer, max, flags);
}
int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
  char buf[256];
  int n = ::GetMenuString(m_hMenu, id, buf, sizeof buf, flags);
  // Text is cut at 255 characters. An error or an empty item gives an empty string and 0.
  text = n > 0 ? buf : "";
  return n > 0 ? n : 0;
}
CMenu* CMenu::GetSubMenu(int position) const { return CMenu::FromHandle(::GetSubMenu(m_hMenu, position)); }
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, qv_hwnd(owner), rect);
}
BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked) {
  return ::SetMenuItemBitmaps(m_hMenu, position, flags, (HBITMAP)qv_hgdi(unchecked),
                              (HBITMAP)qv_hgdi(checked));
}
