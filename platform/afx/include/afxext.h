// Framework extensions: control bars (tool bar, status bar, dialog bar), the scrolling view,
// bitmap buttons, splitter windows and extension libraries.
#pragma once

#include <afxwin.h>

// ======================================================================================
// Control bars
// ======================================================================================
// Styles of control bars (in the window style's low word).
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_NOALIGN 0x00000000L
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)

// Tool-bar button styles and states.
#define TBBS_BUTTON 0x00
#define TBBS_SEPARATOR 0x01
#define TBBS_CHECKBOX 0x02
#define TBBS_GROUP 0x04
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
#define TBBS_CHECKED 0x0100
#define TBBS_PRESSED 0x0200
#define TBBS_DISABLED 0x0400
#define TBBS_INDETERMINATE 0x0800
#define TBBS_STATEMASK 0x0F00

// Status-bar pane styles.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS 0x0100
#define SBPS_POPOUT 0x0200
#define SBPS_DISABLED 0x0400
#define SBPS_STRETCH 0x0800

class QV_EXPORT CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 protected:
  CControlBar();

 public:
  ~CControlBar() override;
  int GetCount() const { return m_nCount; }
  // Asks the owner frame about every item through CCmdUI (idle time).
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) = 0;
  // The size the bar wants along the frame's edge.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  virtual void DoPaint(CDC* dc);
  BOOL PreTranslateMessage(MSG* msg) override;
  void PostNcDestroy() override;
  CFrameWnd* GetDockingFrame() const { return m_pDockSite; }
  BOOL IsVisible() const { return (GetStyle() & WS_VISIBLE) != 0; }
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }

  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnDestroy();
  LRESULT OnSizeParent(WPARAM wparam, LPARAM lparam);
  LRESULT OnIdleUpdateCmdUI(WPARAM wparam, LPARAM lparam);

  int m_cxLeftBorder, m_cxRightBorder;
  int m_cyTopBorder, m_cyBottomBorder;
  int m_cxDefaultGap;
  int m_nCount;
  void* m_pData;  // the bar's items (a tool bar's buttons, a status bar's panes)
  DWORD m_dwStyle;
  BOOL m_bAutoDelete;
  CFrameWnd* m_pDockSite;

 protected:
  BOOL create_bar(CWnd* parent, DWORD style, UINT id);
  DECLARE_MESSAGE_MAP()
};

struct AFX_TBBUTTON {
  UINT nID;
  UINT nStyle;  // TBBS_* style and state bits
  int iImage;   // the image in the bitmap; for a separator its width
};

class QV_EXPORT CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  CToolBar();
  ~CToolBar() override;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  void SetSizes(SIZE button, SIZE image);  // button larger than image by at least 7x6
  void SetHeight(int height);
  // The button images in one row of image-sized cells, from the module holding the bitmap.
  QV_AFX_LOCAL BOOL LoadBitmap(LPCSTR name) { return LoadBitmapIn(AfxFindResourceHandle(name, RT_BITMAP), name); }
  QV_AFX_LOCAL BOOL LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCE(id)); }
  BOOL LoadBitmapIn(HINSTANCE instance, LPCSTR name);
  // Takes over a bitmap the caller made.
  BOOL SetBitmap(HBITMAP bitmap);
  // Command ids in order, ID_SEPARATOR for a separator; images are numbered along the buttons.
  BOOL SetButtons(const UINT* ids, int count);
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  virtual void GetItemRect(int index, LPRECT rect) const;
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  HBITMAP GetBitmap() const { return m_hbmImageWell; }
  CSize GetButtonSize() const { return m_sizeButton; }
  CSize GetImageSize() const { return m_sizeImage; }

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void DoPaint(CDC* dc) override;
  // The button under a client point, or -1.
  int HitTest(CPoint point);

  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnCancelMode();
  void OnSysColorChange();

  CSize m_sizeButton;
  CSize m_sizeImage;
  HBITMAP m_hbmImageWell;
  BOOL m_bDelayedButtonLayout;
  int m_iButtonCapture;  // the button being pressed, -1 when none

 protected:
  AFX_TBBUTTON* buttons() const { return static_cast<AFX_TBBUTTON*>(m_pData); }
  void draw_button(CDC* dc, int index, const CRect& rect);
  void invalidate_button(int index);
  DECLARE_MESSAGE_MAP()
};

struct AFX_STATUSPANE {
  UINT nID;
  UINT nStyle;  // SBPS_* styles
  int cxText;   // width of the text area
  CString* pText;
};

class QV_EXPORT CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  CStatusBar();
  ~CStatusBar() override;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id (ID_SEPARATOR: a pane without a string); the first pane stretches.
  // An id that names a string resource gives the pane its text and width.
  BOOL SetIndicators(const UINT* ids, int count);
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  void GetPaneText(int index, CString& text) const;
  CString GetPaneText(int index) const;
  BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void DoPaint(CDC* dc) override;
  // Draws one pane's frame and text (a derived bar may draw its panes itself).
  virtual void DrawStatusText(CDC* dc, const CRect& rect, LPCSTR text, UINT style);
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnSetText(WPARAM wparam, LPARAM lparam);
  LRESULT OnGetText(WPARAM wparam, LPARAM lparam);
  LRESULT OnGetTextLength(WPARAM wparam, LPARAM lparam);
  LRESULT OnSetFont(WPARAM wparam, LPARAM lparam);

  HFONT m_hFont;
  int m_cxSizeBox;
  BOOL m_bHideSizeBox;

 protected:
  AFX_STATUSPANE* panes() const { return static_cast<AFX_STATUSPANE*>(m_pData); }
  void free_panes();
  void layout_panes(int* lefts, int* widths) const;
  DECLARE_MESSAGE_MAP()
};

// A control bar made from a dialog template; its controls' commands go to the owner frame.
class QV_EXPORT CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)
 public:
  CDialogBar();
  ~CDialogBar() override;
  QV_AFX_LOCAL BOOL Create(CWnd* parent, UINT template_id, UINT style, UINT id) {
    return CreateIn(AfxFindResourceHandle(MAKEINTRESOURCE(template_id), RT_DIALOG), parent, MAKEINTRESOURCE(template_id),
                    style, id);
  }
  QV_AFX_LOCAL BOOL Create(CWnd* parent, LPCSTR template_name, UINT style, UINT id) {
    return CreateIn(AfxFindResourceHandle(template_name, RT_DIALOG), parent, template_name, style, id);
  }
  BOOL CreateIn(HINSTANCE instance, CWnd* parent, LPCSTR template_name, UINT style, UINT id);
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  CSize m_sizeDefault;

 protected:
  static BOOL CALLBACK bar_dialog_proc(HWND, UINT, WPARAM, LPARAM);
};

// ======================================================================================
// The scrolling view
// ======================================================================================
class QV_EXPORT CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)
 protected:
  CScrollView();

 public:
  static const SIZE sizeDefault;
  ~CScrollView() override;
  // Total size of the document in logical units, the page and line steps (sizeDefault: a
  // tenth and a hundredth of the total). Only MM_TEXT and the fixed metric modes are used.
  void SetScrollSizes(int map_mode, SIZE total, const SIZE& page = sizeDefault, const SIZE& line = sizeDefault);
  CPoint GetScrollPosition() const;
  CPoint GetDeviceScrollPosition() const;
  void ScrollToPosition(POINT position);
  void ScrollToDevicePosition(POINT position);
  CSize GetTotalSize() const { return m_totalLog; }
  void GetDeviceScrollSizes(int& map_mode, SIZE& total, SIZE& page, SIZE& line) const;
  void SetScaleToFitSize(SIZE total);
  void FillOutsideRect(CDC* dc, CBrush* brush);
  void ResizeParentToFit(BOOL shrink_only = TRUE);

  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  virtual BOOL OnScroll(UINT scroll_code, UINT pos, BOOL do_scroll = TRUE);
  virtual BOOL OnScrollBy(CSize size, BOOL do_scroll = TRUE);
  void OnSize(UINT type, int cx, int cy);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);

  int m_nMapMode;
  CSize m_totalLog;
  CSize m_totalDev;
  CSize m_pageDev;
  CSize m_lineDev;
  BOOL m_bCenter;
  BOOL m_bInsideUpdate;

 protected:
  void UpdateBars();
  BOOL GetTrueClientSize(CSize& size, CSize& bar_size);
  DECLARE_MESSAGE_MAP()
};

// ======================================================================================
// Bitmap buttons
// ======================================================================================
// An owner-drawn button showing bitmaps: up, down (pressed), focused and disabled.
class QV_EXPORT CBitmapButton : public CButton {
  DECLARE_DYNAMIC(CBitmapButton)
 public:
  CBitmapButton() = default;
  QV_AFX_LOCAL BOOL LoadBitmaps(LPCSTR up, LPCSTR down = nullptr, LPCSTR focus = nullptr, LPCSTR disabled = nullptr) {
    return LoadBitmapsIn(AfxFindResourceHandle(up, RT_BITMAP), up, down, focus, disabled);
  }
  QV_AFX_LOCAL BOOL LoadBitmaps(UINT up, UINT down = 0, UINT focus = 0, UINT disabled = 0) {
    return LoadBitmaps(MAKEINTRESOURCE(up), down ? MAKEINTRESOURCE(down) : nullptr,
                       focus ? MAKEINTRESOURCE(focus) : nullptr, disabled ? MAKEINTRESOURCE(disabled) : nullptr);
  }
  BOOL LoadBitmapsIn(HINSTANCE instance, LPCSTR up, LPCSTR down, LPCSTR focus, LPCSTR disabled);
  // Subclasses the dialog's button id and loads the bitmaps named after its caption with
  // the suffixes "U", "D", "F" and "X"; the button takes the up bitmap's size.
  QV_AFX_LOCAL BOOL AutoLoad(UINT id, CWnd* parent) { return AutoLoadIn(AfxGetResourceHandle(), id, parent); }
  BOOL AutoLoadIn(HINSTANCE caller_resource, UINT id, CWnd* parent);
  void SizeToContent();
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  CBitmap m_bitmap;
  CBitmap m_bitmapSel;
  CBitmap m_bitmapFocus;
  CBitmap m_bitmapDisabled;
};

// ======================================================================================
// Splitter windows (static panes)
// ======================================================================================
class QV_EXPORT CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)
 public:
  CSplitterWnd();
  ~CSplitterWnd() override;
  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_PANE_FIRST);
  virtual BOOL CreateView(int row, int col, CRuntimeClass* view_class, SIZE initial, CCreateContext* context);
  int GetRowCount() const { return m_nRows; }
  int GetColumnCount() const { return m_nCols; }
  CWnd* GetPane(int row, int col) const;
  int IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + row * 16 + col; }
  void SetRowInfo(int row, int ideal, int min);
  void SetColumnInfo(int col, int ideal, int min);
  virtual void RecalcLayout();
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  LRESULT OnSizeParent(WPARAM, LPARAM);

  int m_nRows, m_nCols;
  int m_cxSplitter, m_cySplitter;
  int m_rowIdeal[16], m_colIdeal[16];

 protected:
  DECLARE_MESSAGE_MAP()
};

// ======================================================================================
// Extension libraries
// ======================================================================================
// What an extension library keeps about itself: its module and the run-time classes it
// registered. The host finds the library's classes and resources once a CDynLinkLibrary
// for it exists.
struct QV_EXPORT AFX_EXTENSION_MODULE {
  BOOL bInitialized = FALSE;
  HINSTANCE hModule = nullptr;
  HINSTANCE hResource = nullptr;
  const void* pModuleBase = nullptr;  // where the library is mapped (its classes lie inside)
  class CDynLinkLibrary* pLibrary = nullptr;
};

QV_EXPORT BOOL AfxInitExtensionModuleAt(AFX_EXTENSION_MODULE& state, HINSTANCE module, const void* address_in_module);
// For the library's LibMain: records the module (call once per load).
QV_AFX_LOCAL inline BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE module) {
  return AfxInitExtensionModuleAt(state, module, &state);
}
// For the library's WEP: deletes its CDynLinkLibrary objects and forgets its resources.
QV_EXPORT void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// One extension library in the chain every module searches for resources and classes.
class QV_EXPORT CDynLinkLibrary : public CCmdTarget {
  DECLARE_DYNAMIC(CDynLinkLibrary)
 public:
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
  ~CDynLinkLibrary() override;
  // The run-time classes registered from inside the library.
  void GetClasses(CPtrList& classes) const;
  HINSTANCE m_hModule;
  HINSTANCE m_hResource;
  const void* m_pModuleBase;
  AFX_EXTENSION_MODULE* m_pState;
};
// The extension libraries of the desktop, oldest first.
QV_EXPORT void AfxGetDynLinkLibraries(CPtrList& libraries);
