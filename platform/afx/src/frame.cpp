// Frame windows: creation from resources, the client view, control-bar layout, command
// routing (active view, frame, application), idle updates of menus and bars, and the simple
// multiple-document frames.
#include <afxwin.h>
#include <afxext.h>

#include "afx_internal.h"
#include "task_state.h"

#include <cstring>


// Builds top-level and child frame windows, fits a view or client window beside the control bars,
// and passes commands from the active view to the frame and then the application. Creation runs
// from Create or LoadFrameIn through OnCreate to OnCreateClient, with the creation context
// travelling as the window's create parameter. The active-view pointer is the shared state behind
// routing, focus, the title and closing. Idle flags hold postponed layout and title work until the
// idle message arrives. The multiple-document frames reuse this, adding a client window, a child
// list and an active child.
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_CLOSE()
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_ACTIVATE()
  ON_WM_SETFOCUS()
  ON_WM_INITMENUPOPUP()
  ON_WM_MENUSELECT()
  ON_WM_QUERYENDSESSION()
  ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
  ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateControlBarMenu)
  ON_COMMAND_EX(ID_VIEW_STATUS_BAR, OnBarCheck)
  ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateControlBarMenu)
  ON_COMMAND_EX(ID_VIEW_TOOLBAR, OnBarCheck)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_CAPS, OnUpdateKeyIndicator)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_NUM, OnUpdateKeyIndicator)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_SCRL, OnUpdateKeyIndicator)
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd()
    : m_bAutoMenuEnable(TRUE), m_nWindow(-1), m_hMenuDefault(nullptr), m_hAccelTable(nullptr), m_dwPromptContext(0),
      m_bHelpMode(FALSE), m_pNextFrameWnd(nullptr), m_nShowDelay(-1), m_nIDHelp(0), m_nIDTracking(0),
      m_nIDLastMessage(0), m_pViewActive(nullptr), m_cModalStack(0), m_nIdleFlags(0), m_bInRecalcLayout(FALSE) {}

CFrameWnd::~CFrameWnd() {
  if (m_hAccelTable) ::DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // Only a missing class name is filled in, so a caller's own window class is kept.
  if (!cs.lpszClass) {
    AfxRegisterFrameworkClasses();
    cs.lpszClass = AFX_WNDFRAMEORVIEW_CLASS;
  }
  return TRUE;
}

BOOL CFrameWnd::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menu_name, DWORD ex_style, CCreateContext* context) {
  HMENU menu = nullptr;
  if (menu_name) {
    // The search starts from the module of the frame's class, so a frame defined in a DLL can use
    // that DLL's menu. A menu that fails to load only traces a warning, and creation goes on
    // without it.
    HINSTANCE inst = AfxFindResourceHandleIn(AfxGetModuleOf(this), menu_name, RT_MENU);
    menu = ::LoadMenu(inst, menu_name);
    if (!menu) {
      TRACE("Warning: the frame's menu could not be loaded\n");
    }
  }
  m_strTitle = window_name;
  int x = rect.left, y = rect.top, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  // The default position's rectangle holds no size (its width would overflow).
  if (rect.left == CW_USEDEFAULT) {
    x = y = CW_USEDEFAULT;
  } else {
    // A rectangle of (10, 20, 310, 220) gives x = 10, y = 20, w = 300 and h = 200.
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
  }
  // For a child window, CreateWindowEx reads the menu argument as the child's id, so a real menu
  // handle must not be passed there.
  if (menu && (style & WS_CHILD)) {
    ::DestroyMenu(menu);
    menu = nullptr;
  }
  // Creation can fail after the object has already been destroyed by its own window messages.
  // Tracking lets the failure path learn whether the object still exists before it touches it.
  qv_afx::track_window_object(this);
  if (!CreateEx(ex_style, class_name, window_name, style, x, y, w, h, qv_hwnd(parent), menu, context)) {
    if (menu) ::DestroyMenu(menu);
    // A window that never came up gets no WM_NCDESTROY: the frame ends here.
    if (qv_afx::forget_window_object(this)) PostNcDestroy();
    return FALSE;
  }
  qv_afx::forget_window_object(this);
  return TRUE;
}

// Uses a single resource id for the title, icon, menu and accelerators. Each of the last three is
// looked up separately, so they may come from different modules.
BOOL CFrameWnd::LoadFrameIn(HINSTANCE caller_resource, UINT id_resource, DWORD style, CWnd* parent,
                            CCreateContext* context) {
  m_nIDHelp = id_resource;
  LPCSTR res = MAKEINTRESOURCE(id_resource);
  HINSTANCE own = AfxGetModuleOf(this);
  // The resources may sit in the frame class's module or in the caller's.
  auto find = [&](LPCSTR type) -> HINSTANCE {
    if (own && FindResource(own, res, type)) return own;
    return AfxFindResourceHandleIn(caller_resource, res, type);
  };
  char title[256] = "";
  // The class's own module is tried first, and the caller's resources are read only if that yields
  // no text. If both fail, the title stays empty.
  if (AfxLoadStringIn(own ? own : caller_resource, id_resource, title, sizeof title) <= 0)
    AfxLoadStringIn(caller_resource, id_resource, title, sizeof title);
  // Only the first line of the string becomes the title: "Editor\nDoc" gives "Editor".
  if (char* nl = strchr(title, '\n')) *nl = '\0';
  HICON icon = ::LoadIcon(find(RT_GROUP_ICON), res);
  LPCSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                   (HBRUSH)(uintptr_t)(COLOR_WINDOW + 1), icon);
  HINSTANCE menu_inst = find(RT_MENU);
  // The resource is checked before loading, so a frame with no menu resource is created without
  // one instead of failing.
  HMENU menu = FindResource(menu_inst, res, RT_MENU) ? ::LoadMenu(menu_inst, res) : nullptr;
  m_strTitle = title;
  qv_afx::track_window_object(this);
  if (!CreateEx(0, cls, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                qv_hwnd(parent), menu, context)) {
    if (menu) ::DestroyMenu(menu);
    if (qv_afx::forget_window_object(this)) PostNcDestroy();
    return FALSE;
  }
  qv_afx::forget_window_object(this);
  // Recorded only after creation succeeds, as the failure path above destroys the menu.
  m_hMenuDefault = menu;
  HINSTANCE accel_inst = find(RT_ACCELERATOR);
  if (FindResource(accel_inst, res, RT_ACCELERATOR)) m_hAccelTable = ::LoadAccelerators(accel_inst, res);
  // With a context the message is not sent here, because InitialUpdateFrame sends the same one and
  // the views would otherwise get it twice.
  if (!context) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  return TRUE;
}

BOOL CFrameWnd::LoadAccelTable(LPCSTR name) {
  // A table that is already loaded is never replaced; a second call returns FALSE and keeps the
  // first.
  if (m_hAccelTable || !name) return FALSE;
  HINSTANCE inst = AfxFindResourceHandleIn(AfxGetModuleOf(this), name, RT_ACCELERATOR);
  m_hAccelTable = ::LoadAccelerators(inst, name);
  return m_hAccelTable != nullptr;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 from WM_CREATE makes Windows cancel the creation, so Create or LoadFrameIn then
  // takes its failure path.
  if (CWnd::OnCreate(cs) == -1) return -1;
  CCreateContext* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
  if (!OnCreateClient(cs, context)) return -1;
  // Posted rather than sent, so the idle text is set after creation, when a status bar added by a
  // derived class's OnCreate can be found.
  PostMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // Having no context or no view class counts as success: the frame simply starts without a view.
  if (context && context->m_pNewViewClass) {
    if (!CreateView(context, AFX_IDW_PANE_FIRST)) return FALSE;
  }
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* o = context->m_pNewViewClass->CreateObject();
  // The runtime class may create something that is not a window, and the cast below needs this
  // check. Deleting a null pointer here does nothing.
  if (!o || !o->IsKindOf(RUNTIME_CLASS(CWnd))) {
    delete o;
    return nullptr;
  }
  CWnd* view = static_cast<CWnd*>(o);
  qv_afx::track_window_object(view);
  // The view starts with an empty rectangle. Under the id AFX_IDW_PANE_FIRST it gets its real size
  // from RecalcLayout, which gives that pane the space the bars leave.
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this, id, context)) {
    // The view is deleted only if it is still tracked, which avoids a second delete when its
    // failed creation already destroyed it.
    if (qv_afx::forget_window_object(view)) delete view;
    return nullptr;
  }
  qv_afx::forget_window_object(view);
  return view;
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL make_visible) {
  if (!m_pViewActive) {
    CWnd* pane = GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE);
    // No notification yet: the views must first get their initial update, and the activation call
    // follows once the frame is shown.
    if (pane && pane->IsKindOf(RUNTIME_CLASS(CView))) SetActiveView(static_cast<CView*>(pane), FALSE);
  }
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  if (make_visible) {
    CWinApp* app = AfxGetAppOf(this);
    int cmd = -1;
    // Only the application's main window follows the show command given at startup. Other frames
    // pass -1 and let ActivateFrame choose.
    if (app && app->m_pMainWnd == this) cmd = app->m_nCmdShow;
    ActivateFrame(cmd);
    if (m_pViewActive) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
  }
  (void)doc;
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int cmd) {
  // The value -1 means "choose": a minimized frame is restored and any other is shown as it is.
  if (cmd == -1) cmd = IsIconic() ? SW_RESTORE : SW_SHOW;
  ShowWindow(cmd);
  BringWindowToTop();
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (view == old) return;
  // The new pointer is stored before the notifications, so code run by OnActivateView already sees
  // the new active view. The old view is told first, then the new one.
  m_pViewActive = view;
  if (notify && old && old->m_hWnd) old->OnActivateView(FALSE, view, old);
  if (notify && view && view->m_hWnd) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::RecalcLayout(BOOL) {
  // Moving bars can lead back here, and the flag stops that nested call. Without a window the call
  // returns early and leaves the idle flags set.
  if (m_bInRecalcLayout || !m_hWnd) return;
  m_bInRecalcLayout = TRUE;
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposDefault);
  m_bInRecalcLayout = FALSE;
  // A layout done now also settles one that was put off, so the idle handler need not repeat it.
  m_nIdleFlags &= ~(idleLayout | idleNotify);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A minimized frame has no useful client area, so the panes keep their last sizes until it is
  // restored.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* dc) {
  if (m_pViewActive) return TRUE;  // the view covers the client area
  return CWnd::OnEraseBkgnd(dc);
}

void CFrameWnd::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CWnd::OnActivate(state, other, minimized);
  // The same view is passed as both new and old, which marks a change of frame activation rather
  // than a switch between views.
  if (state != WA_INACTIVE && !minimized && m_pViewActive && m_pViewActive->m_hWnd)
    m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
}

void CFrameWnd::OnSetFocus(CWnd* old) {
  // The frame hands keyboard focus on to its view, so typing reaches the view after the frame is
  // activated.
  if (m_pViewActive && m_pViewActive->m_hWnd) m_pViewActive->SetFocus();
  else CWnd::OnSetFocus(old);
}

// A close can be refused by the document or, for a main window without a document, by
// SaveAllModified. After that either the whole document is closed or just this frame's window is
// destroyed.
void CFrameWnd::OnClose() {
  CDocument* doc = GetActiveDocument();
  if (doc && !doc->CanCloseFrame(this)) return;
  CWinApp* app = AfxGetAppOf(this);
  if (app && app->m_pMainWnd == this && !doc && !app->SaveAllModified()) return;
  if (doc && doc->m_bAutoDelete) {
    // The document goes when this frame holds its only views.
    BOOL other_frame = FALSE;
    for (POSITION p = doc->GetFirstViewPosition(); p;) {
      CView* v = doc->GetNextView(p);
      // A single view in another frame is enough to keep the document open, in which case only
      // this window goes away.
      if (v->GetParentFrame() != this) other_frame = TRUE;
    }
    if (!other_frame) {
      // Closing the document takes the place of DestroyWindow here, hence the return before it.
      doc->OnCloseDocument();
      return;
    }
  }
  DestroyWindow();
}

void CFrameWnd::OnDestroy() {
  CWinApp* app = AfxGetAppOf(this);
  if (app && app->m_pMainWnd == this) {
    // Cleared so the application does not keep a pointer to a frame that deletes itself in
    // PostNcDestroy.
    app->m_pMainWnd = nullptr;
    // The quit message ends the message loop, so it is posted only by an application that has
    // started and is not a DLL, whose host owns the loop.
    if (!app->m_bIsDll && app->m_bStarted) ::PostQuitMessage(0);
  }
  if (m_pViewActive) SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

// The frame deletes itself when its window is gone, so frames must be allocated with new and not
// deleted again by their creator.
void CFrameWnd::PostNcDestroy() { delete this; }

BOOL CFrameWnd::OnQueryEndSession() {
  CWinApp* app = AfxGetAppOf(this);
  if (app && app->m_pMainWnd == this) return app->SaveAllModified();
  return TRUE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  // Accelerators are tried for keyboard messages only, and before the base class, so a shortcut
  // wins over ordinary key handling.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable) {
    HWND top = m_hWnd;
    if (::TranslateAccelerator(top, m_hAccelTable, msg)) return TRUE;
  }
  return CWnd::PreTranslateMessage(msg);
}

// The first handler that accepts the command ends the search. A command handled by both the view
// and the application therefore reaches only the view.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  CView* view = m_pViewActive;
  if (view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetAppOf(this);
  if (app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return FALSE;
}

BOOL CFrameWnd::OnCommand(WPARAM wparam, LPARAM lparam) { return CWnd::OnCommand(wparam, lparam); }

void CFrameWnd::OnUpdateFrameTitle(BOOL add_to_title) {
  if (!m_hWnd) return;
  CString title = m_strTitle;
  CDocument* doc = GetActiveDocument();
  // The document name is added only if the caller asks, the window has the FWS_ADDTOTITLE style
  // and the name is not empty. "Editor" with document "notes" becomes "Editor - notes".
  if (add_to_title && (GetStyle() & FWS_ADDTOTITLE) && doc && !doc->GetTitle().IsEmpty()) {
    title = title.IsEmpty() ? doc->GetTitle() : title + " - " + doc->GetTitle();
  }
  CString now;
  GetWindowText(now);
  // Setting an unchanged title would redraw the caption for nothing.
  if (now != title) SetWindowText(title);
}

void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  char buf[512];
  HINSTANCE own = AfxGetModuleOf(this);
  if (AfxLoadStringIn(own ? own : AfxGetTaskResourceHandle(), id, buf, sizeof buf) > 0) {
    // The text after the newline is dropped, so "Save the file\nSave" shows "Save the file" in the
    // status bar.
    if (char* nl = strchr(buf, '\n')) *nl = '\0';
    message = buf;
  } else {
    message.Empty();
  }
}

CControlBar* CFrameWnd::GetControlBar(UINT id) {
  CWnd* w = GetDescendantWindow((int)id, TRUE);
  // The id alone proves nothing about the window's class, so the runtime check guards the cast;
  // another kind of window gives null.
  return (w && w->IsKindOf(RUNTIME_CLASS(CControlBar))) ? static_cast<CControlBar*>(w) : nullptr;
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (!bar || !bar->m_hWnd) return;
  // SW_SHOWNA shows the bar without taking activation from the current window.
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  if (delay) DelayRecalcLayout();
  else RecalcLayout();
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* cmd_ui) {
  CControlBar* bar = GetControlBar(cmd_ui->m_nID);
  if (bar) {
    // Reads the bar's own style bit, which stays set even while the parent frame is hidden.
    cmd_ui->SetCheck((bar->GetStyle() & WS_VISIBLE) != 0);
    return;
  }
  // No bar has this id in this frame, so another handler along the route gets a chance to update
  // the item.
  cmd_ui->ContinueRouting();
}

void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* cmd_ui) {
  int key = cmd_ui->m_nID == ID_INDICATOR_CAPS ? VK_CAPITAL : cmd_ui->m_nID == ID_INDICATOR_NUM ? VK_NUMLOCK : VK_SCROLL;
  // The low bit of GetKeyState is the toggle state, so the indicator follows the lock being on,
  // not the key being held down.
  cmd_ui->Enable((::GetKeyState(key) & 1) != 0);
}

BOOL CFrameWnd::OnBarCheck(UINT id) {
  CControlBar* bar = GetControlBar(id);
  // For an ON_COMMAND_EX handler, FALSE means not handled, and routing continues.
  if (!bar) return FALSE;
  ShowControlBar(bar, (bar->GetStyle() & WS_VISIBLE) == 0, FALSE);
  return TRUE;
}

// The pointer travels in the message itself. SendMessage returns only after handling, so the text
// need only live until this call ends.
void CFrameWnd::SetMessageText(LPCSTR text) { SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(text)); }
void CFrameWnd::SetMessageText(UINT id) { SendMessage(WM_SETMESSAGESTRING, id); }

// Literal text in lparam wins over a string id in wparam, and with neither the bar is cleared.
// Returns the id shown before, which is 0 after literal text. Without a status bar nothing is
// recorded.
LRESULT CFrameWnd::OnSetMessageString(WPARAM wparam, LPARAM lparam) {
  UINT last = m_nIDLastMessage;
  CWnd* bar = GetControlBar(AFX_IDW_STATUS_BAR);
  if (bar && bar->m_hWnd) {
    if (lparam) {
      bar->SetWindowText(reinterpret_cast<LPCSTR>(lparam));
      m_nIDLastMessage = 0;
    } else if (wparam) {
      CString text;
      GetMessageString((UINT)wparam, text);
      bar->SetWindowText(text);
      m_nIDLastMessage = (UINT)wparam;
    } else {
      bar->SetWindowText("");
      m_nIDLastMessage = 0;
    }
  }
  return last;
}

void CFrameWnd::OnMenuSelect(UINT item, UINT flags, HMENU menu) {
  // Windows sends these values when a menu closes, so the idle text comes back.
  if (flags == 0xFFFF && !menu) {
    m_nIDTracking = AFX_IDS_IDLEMESSAGE;
  } else if (item == 0 || (flags & (MF_SEPARATOR | MF_POPUP))) {
    m_nIDTracking = 0;
  } else {
    m_nIDTracking = item;
  }
  // Moving between separators and sub-menu titles keeps the id at 0 and sends nothing once the bar
  // is clear.
  if (m_nIDTracking != m_nIDLastMessage) SendMessage(WM_SETMESSAGESTRING, m_nIDTracking);
}

namespace {

// Updates every item of one pop-up menu through CCmdUI and the frame's routing.
void update_popup(CFrameWnd* frame, CMenu* popup, BOOL disable_if_no_handler) {
  if (!popup || !popup->m_hMenu) return;
  CCmdUI state;
  state.m_pMenu = popup;
  state.m_nIndexMax = popup->GetMenuItemCount();
  // GetMenuItemCount returns -1 on failure, which as an unsigned limit would make the loop run
  // about four billion times.
  if ((int)state.m_nIndexMax < 0) return;
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = popup->GetMenuItemID((int)state.m_nIndex);
    if (state.m_nID == 0) continue;  // a separator
    // GetMenuItemID returns -1 for an item that opens a sub-menu, since such an item has no
    // command id.
    if (state.m_nID == (UINT)-1) {
      // A sub-menu: its own items.
      update_popup(frame, popup->GetSubMenu((int)state.m_nIndex), disable_if_no_handler);
      continue;
    }
    state.m_pSubMenu = nullptr;
    // Items with ids from 0xF000 up are still updated but are not disabled for lacking a handler:
    // 0xEFFF can be greyed out, 0xF000 cannot.
    state.DoUpdate(frame, disable_if_no_handler && state.m_nID < 0xF000);
  }
}

}  // namespace

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL sys_menu) {
  // The system menu is left to Windows.
  if (sys_menu) return;
  update_popup(this, popup, m_bAutoMenuEnable);
}

void CFrameWnd::UpdateMenuState(BOOL disable_if_no_handler) {
  HMENU bar = ::GetMenu(m_hWnd);
  if (!bar) return;
  CMenu* menu = CMenu::FromHandle(bar);
  int count = ::GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    // An entry on the bar may open a pop-up, whose items are walked, or be a command itself, which
    // is updated directly.
    HMENU sub = ::GetSubMenu(bar, i);
    if (sub) {
      update_popup(this, CMenu::FromHandle(sub), disable_if_no_handler && m_bAutoMenuEnable);
    } else {
      CCmdUI state;
      state.m_pMenu = menu;
      state.m_nIndex = (UINT)i;
      state.m_nIndexMax = (UINT)count;
      state.m_nID = ::GetMenuItemID(bar, i);
      if (state.m_nID && state.m_nID != (UINT)-1) state.DoUpdate(this, disable_if_no_handler && m_bAutoMenuEnable);
    }
  }
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM wparam, LPARAM) {
  UpdateMenuState((BOOL)wparam);
  // The notify bit is read before the call, because RecalcLayout clears it along with the layout
  // bit.
  if (m_nIdleFlags & idleLayout) RecalcLayout((m_nIdleFlags & idleNotify) != 0);
  if (m_nIdleFlags & idleTitle) OnUpdateFrameTitle(TRUE);
  m_nIdleFlags = 0;
  return 0;
}

void CFrameWnd::BeginModalState() {
  // Calls may nest, and only the outermost pair changes the window. Begin, Begin, End, End counts
  // 1, 2, 1, 0, disabling at the first step and enabling at the last.
  if (m_cModalStack++ == 0) EnableWindow(FALSE);
}

void CFrameWnd::EndModalState() {
  // The check for a positive count lets an unmatched call pass without effect.
  if (m_cModalStack > 0 && --m_cModalStack == 0) EnableWindow(TRUE);
}

// ======================================================================================
// Multiple-document frames: children are frames inside the frame's client window.
// ======================================================================================
IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

CMDIFrameWnd::CMDIFrameWnd() : m_hWndMDIClient(nullptr), m_pActiveChild(nullptr) {}

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  AfxRegisterFrameworkClasses();
  // The client window takes the id a single view would have, so the inherited RecalcLayout fits it
  // between the bars. Child frames are created inside it.
  m_hWndMDIClient = ::CreateWindowEx(0, AFX_WND_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                     m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST)),
                                     AfxGetInstanceHandle(), nullptr);
  return m_hWndMDIClient != nullptr;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  if (maximized) *maximized = m_pActiveChild && m_pActiveChild->IsZoomed();
  return m_pActiveChild;
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
  if (!child || !child->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) return;
  m_pActiveChild = static_cast<CMDIChildWnd*>(child);
  child->BringWindowToTop();
  if (m_pActiveChild->GetActiveView()) m_pActiveChild->GetActiveView()->SetFocus();
}

// With no child active the frame returns itself, so the result is never null.
CFrameWnd* CMDIFrameWnd::GetActiveFrame() { return m_pActiveChild ? static_cast<CFrameWnd*>(m_pActiveChild) : this; }

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The child's inherited route ends at its application, so an application handler is reached
  // before one in this outer frame.
  if (m_pActiveChild && m_pActiveChild->m_hWnd && m_pActiveChild->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
    return TRUE;
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMDIFrameWnd::RecalcLayout(BOOL notify) { CFrameWnd::RecalcLayout(notify); }

CMDIChildWnd::CMDIChildWnd() : m_pMDIFrame(nullptr) {}

// Leaves the parent's list and, if this was the active child, makes the last one left active. With
// A, B and C listed and C active, destroying C selects B.
CMDIChildWnd::~CMDIChildWnd() {
  if (m_pMDIFrame) {
    POSITION p = m_pMDIFrame->m_children.Find(this);
    if (p) m_pMDIFrame->m_children.RemoveAt(p);
    if (m_pMDIFrame->m_pActiveChild == this)
      m_pMDIFrame->m_pActiveChild =
          m_pMDIFrame->m_children.IsEmpty() ? nullptr : static_cast<CMDIChildWnd*>(m_pMDIFrame->m_children.GetTail());
  }
}

BOOL CMDIChildWnd::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CMDIFrameWnd* parent,
                          CCreateContext* context) {
  // Without a given parent, the application's main window is used if it is a multiple-document
  // frame; otherwise creation fails.
  if (!parent) {
    CWinApp* app = AfxGetAppOf(this);
    if (app && app->m_pMainWnd && app->m_pMainWnd->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)))
      parent = static_cast<CMDIFrameWnd*>(app->m_pMainWnd);
  }
  if (!parent || !parent->m_hWndMDIClient) return FALSE;
  m_pMDIFrame = parent;
  CRect r = rect;
  if (r.left == CW_USEDEFAULT) {
    CRect client;
    ::GetClientRect(parent->m_hWndMDIClient, &client);
    int n = parent->m_children.GetCount();
    // Default placement steps each new child 20 pixels right and down, at three quarters of the
    // client size. With an 800 by 600 client and two children present, the third starts at (40,
    // 40) and is 600 by 450.
    r.SetRect(n * 20, n * 20, n * 20 + client.Width() * 3 / 4, n * 20 + client.Height() * 3 / 4);
  }
  m_strTitle = window_name;
  // A frame style may carry WS_POPUP, which cannot be combined with WS_CHILD, so it is removed.
  if (!CreateEx(0, class_name, window_name, (style | WS_CHILD) & ~WS_POPUP, r.left, r.top, r.Width(), r.Height(),
                parent->m_hWndMDIClient, nullptr, context))
    return FALSE;
  // Joins the list only after the window exists, so a failed creation leaves the parent's list and
  // active child as they were.
  parent->m_children.AddTail(this);
  parent->m_pActiveChild = this;
  return TRUE;
}

// Takes just the title from the resource id, with no menu, icon or accelerators, and passes
// rectDefault so that Create picks the stepped position.
BOOL CMDIChildWnd::LoadFrameIn(HINSTANCE caller_resource, UINT id_resource, DWORD style, CWnd* parent,
                               CCreateContext* context) {
  char title[256] = "";
  HINSTANCE own = AfxGetModuleOf(this);
  if (AfxLoadStringIn(own ? own : caller_resource, id_resource, title, sizeof title) <= 0)
    AfxLoadStringIn(caller_resource, id_resource, title, sizeof title);
  if (char* nl = strchr(title, '\n')) *nl = '\0';
  CMDIFrameWnd* frame = (parent && parent->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) ? static_cast<CMDIFrameWnd*>(parent) : nullptr;
  AfxRegisterFrameworkClasses();
  m_nIDHelp = id_resource;
  if (!Create(AFX_WNDFRAMEORVIEW_CLASS, title, style | WS_CHILD | WS_VISIBLE, rectDefault, frame, context)) return FALSE;
  if (!context) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  return TRUE;
}

void CMDIChildWnd::MDIActivate() {
  if (m_pMDIFrame) m_pMDIFrame->MDIActivate(this);
}

void CMDIChildWnd::ActivateFrame(int cmd) {
  CFrameWnd::ActivateFrame(cmd);
  // Showing the window does not update the parent's active child; this call does, and also gives
  // focus to the child's view.
  MDIActivate();
}
