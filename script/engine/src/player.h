// The player and debugger window of RUNINWINDOW: CHSQFrame with its menu, commands, toolbar and
// status bar, and its client CHSQSourceView, which shows the executer's lines with the current
// line, the error line and the breakpoint dots.
#pragma once

#include "qvbasic_internal.h"

#include <afxext.h>

#include <vector>

class CHSQFrame;

class QV_EXPORT CHSQSourceView : public CWnd {
  DECLARE_DYNAMIC(CHSQSourceView)
 public:
  CHSQSourceView();
  BOOL CreateView(CHSQFrame* frame);
  void Reload();
  void SetCurrentLine(int line, BOOL scroll);
  void SetErrorLine(int line, BOOL scroll);
  int GetCaretLine() const { return m_caretLine; }
  CString GetWordAtCaret() const;
  int GetTopLine() const { return m_top; }
  int GetLeftColumn() const { return m_left; }
  int GetCaretColumn() const { return m_caretColumn; }
  int GetCurrentLine() const { return m_current; }
  int GetErrorLine() const { return m_error; }

  void OnPaint();
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);

 private:
  CStringArray* lines() const;
  CWordArray* marks() const;
  int line_count() const;
  int visible_lines() const;
  int visible_columns() const;
  void place_caret();
  void scroll_vertical(UINT code, int position);
  void scroll_horizontal(UINT code, int position);

  int16_t m_top = 0;
  int16_t m_left = 0;
  int16_t m_charWidth = 8;
  int16_t m_lineHeight = 16;
  int16_t m_current = -1;
  int16_t m_error = -1;
  int16_t m_caretColumn = -1;
  int16_t m_caretLine = -1;
  CHSQFrame* m_pFrame = nullptr;
  DECLARE_MESSAGE_MAP()
};

class CQVToolBar;

// One picture button of CQVToolBar: an owner-drawn push button child window whose id is its
// command id, with its image, label and tip loaded from a resource module.
class QV_EXPORT CToolBarButton : public CButton {
  DECLARE_DYNAMIC(CToolBarButton)
 public:
  explicit CToolBarButton(CQVToolBar* bar);
  ~CToolBarButton() override;
  // Changes what differs from the stored ids; FALSE when a string or the bitmap cannot be loaded.
  BOOL SetButtonInfo(UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module, DWORD reserved,
                     BOOL redraw);
  BOOL CreateButton(CWnd* parent);
  void SetSizes(CSize button, CSize image);
  void SetLabelMode(BOOL on);
  // Asks the frame whether the command is enabled, with this button as the object to enable.
  void UpdateState(CFrameWnd* target, BOOL disable_if_no_handler);
  UINT GetCommand() const { return m_nCommand; }
  const CString& GetLabel() const { return m_strLabel; }
  const CString& GetTip() const { return m_strTip; }
  UINT GetBitmapId() const { return m_nBitmapId; }
  BOOL IsDisabled() const { return m_bDisabled; }
  BOOL IsPressed() const { return m_bPressed; }

  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);

 private:
  void forward(UINT message, UINT flags, CPoint point);
  void draw_image(CDC* dc, int x, int y, bool etched);
  CQVToolBar* m_pBar;
  UINT m_nCommand = 0;
  CString m_strLabel, m_strTip;
  UINT m_nLabelId = 0, m_nTipId = 0;
  HBITMAP m_hBitmap = nullptr;
  UINT m_nBitmapId = 0;
  HINSTANCE m_hModule = nullptr;
  CSize m_sizeButton{24, 22}, m_sizeImage{16, 15};
  BOOL m_bPressed = FALSE, m_bLabelMode = FALSE, m_bDisabled = FALSE;
  DECLARE_MESSAGE_MAP()
};

// The player's toolbar: a row of picture buttons with optional labels, wrapped onto further rows
// when the bar is too narrow; resting on a button shows its tip after 100 ms and its prompt in
// the status bar.
class QV_EXPORT CQVToolBar : public CControlBar {
  DECLARE_DYNAMIC(CQVToolBar)
 public:
  CQVToolBar();
  ~CQVToolBar() override;
  BOOL Create(CWnd* parent, DWORD style, UINT id);
  // Command id 0 adds a separator; position -1 adds at the end.
  BOOL AddButton(UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module = nullptr,
                 DWORD reserved = 0, int position = -1);
  void SetSizes(CSize image);
  void SetLabelMode(BOOL on);
  void SetWrap(BOOL on);
  void SetGap(int gap);
  void SetSendLayout(BOOL send) { m_bSendLayout = send; }
  BOOL RemoveButton(int position, BOOL relayout = TRUE);
  BOOL RemoveButtonById(UINT command);
  BOOL ReplaceButton(int position, UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module = nullptr,
                     DWORD reserved = 0, BOOL redraw = TRUE);
  BOOL ReplaceButtonById(UINT old_command, UINT command, UINT bitmap_id, UINT label_id, UINT tip_id,
                         HINSTANCE module = nullptr, DWORD reserved = 0, BOOL redraw = TRUE);
  CToolBarButton* FindButton(UINT command) const;
  int ButtonIndex(UINT command) const;
  CToolBarButton* ButtonAt(int position) const;
  int PositionCount() const { return m_nPositions; }
  int PositionKind(int position) const;  // 1 button, 0 separator, -1 free
  // A position's rectangle in the bar's client coordinates (empty for a separator).
  void GetItemRect(int position, LPRECT rect) const;
  CSize GetButtonSize() const { return CSize(m_cxButton, m_cyButton); }
  CSize GetImageSize() const { return CSize(m_cxImage, m_cyImage); }
  BOOL GetLabelMode() const { return m_bLabelMode; }
  int GetBarHeight() const { return m_nHeight; }
  CPoint GetExtent() const { return m_ptExtent; }
  void SetIdlePrompt(UINT id, LPCSTR text = nullptr);
  int HoveredButton() const { return m_nHover; }
  void Layout();

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) override;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void DoPaint(CDC* dc) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnSize(UINT type, int cx, int cy);
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnDestroy();

 private:
  int hit_position(CPoint point) const;
  void leave_buttons(bool prompt);
  void post_prompt(UINT id, LPCSTR text);
  CToolBarButton* make_button(UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module, DWORD reserved);
  int button_list_index(int position) const;
  void insert_position(int position, short kind);

  int16_t m_cxButton = 24, m_cyButton = 22;
  int16_t m_cxImage = 16, m_cyImage = 15;
  int16_t m_nGap = 4;
  int16_t m_nTopMargin = 2;
  CPoint m_ptExtent{0, 0};
  BOOL m_bLabelMode = FALSE;
  BOOL m_bWrap = TRUE;
  UINT m_nIdlePrompt = 0;
  CString m_strIdlePrompt;
  std::vector<CToolBarButton*> m_buttons;  // the buttons in position order
  short m_kinds[50];
  int m_nPositions = 0;
  int m_nHover = -1;
  BOOL m_bSendLayout = FALSE;
  int m_nHeight = 0;
  DECLARE_MESSAGE_MAP()
};

// The player's status bar: the framework's panes drawn in the variable-pitch font in blue, and a
// progress display across one pane.
class QV_EXPORT CQVStatusBar : public CStatusBar {
  DECLARE_DYNAMIC(CQVStatusBar)
 public:
  BOOL Create(CWnd* parent, DWORD style, UINT id);
  // Ends any progress display first.
  BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
  // Shows percent (0 to 100) of the pane's width as done, with text over it.
  void SetPaneProgress(int index, int percent, LPCSTR text);
  int GetProgressPane() const { return m_nProgressPane; }
  void DoPaint(CDC* dc) override;
  void DrawStatusText(CDC* dc, const CRect& rect, LPCSTR text, UINT style) override;

 private:
  BOOL m_bOwnFont = FALSE;
  HFONT m_hOwnFont = nullptr;
  int m_nProgressPane = -1;
  int m_nPercent = 0;
};

// The modal Trace Speed dialog (template 201): the player's trace speed in tenths of a second,
// kept to 1 ... 655 so that the animation's interval stays a valid timer interval.
class QV_EXPORT CHSQTraceSpeedDialog : public CDialog {
 public:
  explicit CHSQTraceSpeedDialog(CHSQFrame* player);
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CHSQFrame* m_pPlayer;
};

// The modeless Watch dialog (template 202): a variable name with its current value, and the
// executer's watch list, which the dialog edits directly.
class QV_EXPORT CHSQWatchDialog : public CDialog {
 public:
  explicit CHSQWatchDialog(CHSQFrame* player);
  void SetVariable(LPCSTR name);
  void RefreshValue();
  CString GetVariable() const { return m_strVariable; }
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void PostNcDestroy() override;
  void OnNameChanged();
  void OnListSelection();
  void OnAddWatch();
  void OnRemove();
  void OnRemoveAll();
  void OnHelp();
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDestroy();
  HICON GetIcon() const { return m_hIcon; }

 private:
  CQVEXECUTER* executer() const;
  CString value_of(const CString& name) const;
  void set_buttons();
  CListBox m_list;
  CString m_strVariable;
  CString m_strValue;
  HICON m_hIcon = nullptr;
  CHSQFrame* m_pPlayer;
  DECLARE_MESSAGE_MAP()
};

class QV_EXPORT CHSQFrame : public CFrameWnd, public qvbasic::PlayerDisplay {
  DECLARE_DYNAMIC(CHSQFrame)
 public:
  explicit CHSQFrame(CQVEXECUTER* executer);
  ~CHSQFrame() override;
  CQVEXECUTER* executer() const { return m_pExecuter; }
  CHSQSourceView& view() { return m_view; }
  CQVStatusBar& status_bar() { return m_statusBar; }
  CQVToolBar& tool_bar() { return m_toolBar; }
  BOOL IsAnimated() const { return m_bAnimate; }
  BOOL IsGoing() const { return m_bGoing; }
  LONG TraceSpeed() const { return m_lTraceSpeed; }
  void SetTraceSpeed(LONG tenths);

  // What the executer asks of its player.
  HWND PlayerHwnd() const override { return GetSafeHwnd(); }
  void UpdateRunState(BOOL compiling) override;
  void ShowScriptName() override;
  void ReloadView() override { m_view.Reload(); }
  void SetCurrentLine(int line, BOOL scroll) override;
  void SetErrorLine(int line, BOOL scroll) override { m_view.SetErrorLine(line, scroll); }
  HWND WatchDialogHwnd() const override { return m_pWatch ? m_pWatch->GetSafeHwnd() : nullptr; }
  CHSQWatchDialog* GetWatchDialog() const { return m_pWatch; }
  void ForgetWatchDialog() { m_pWatch = nullptr; }
  void OnAddWatchCommand();
  // Contents and the Watch dialog's Help make the player's help file the application's, until
  // this window goes.
  void MakeHelpFileTheApplications();
  void SetAnimate(BOOL on) { m_bAnimate = on; }
  void SetRunWhenOpened(BOOL on) { m_bRunWhenOpened = on; }
  void SetCloseAfterRun(BOOL on) { m_bCloseAfterRun = on; }

  void PostNcDestroy() override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnClose();
  void OnOpen();
  void OnExit();
  void OnRun();
  void OnStopExecution();
  void OnStart();
  void OnGo();
  void OnBreak();
  void OnEnd();
  void OnRestart();
  void OnStepInto();
  void OnStepOver();
  void OnToggleBreakpoint();
  void OnClearBreakpoints();
  void OnAnimate();
  void OnContents();
  void OnAbout();
  void OnUpdateOpen(CCmdUI* ui);
  void OnUpdateStart(CCmdUI* ui);
  void OnUpdateGo(CCmdUI* ui);
  void OnUpdateBreak(CCmdUI* ui);
  void OnUpdateDebugging(CCmdUI* ui);
  void OnUpdateStep(CCmdUI* ui);
  void OnUpdateStepOver(CCmdUI* ui);
  void OnUpdateToggle(CCmdUI* ui);
  void OnUpdateDocument(CCmdUI* ui);
  void OnUpdateAnimate(CCmdUI* ui);
  void OnUpdateAnimatedPane(CCmdUI* ui);
  void OnUpdateAlways(CCmdUI* ui) { ui->Enable(TRUE); }

  // One animation step (the exported timer procedure's work).
  void AnimationStep();

 private:
  bool has_document() const;
  template <class F>
  void guarded(F&& body, void (CHSQFrame::*cleanup)() = nullptr);
  void watch_refresh();
  void clear_run_settings();
  void open_cleanup();
  void go_cleanup();
  void GiveBackAppHelpFile();

  CQVToolBar m_toolBar;
  CQVStatusBar m_statusBar;
  CHSQSourceView m_view;
  CQVEXECUTER* m_pExecuter;
  BOOL m_bAnimate = FALSE;
  LONG m_lTraceSpeed = 10;
  BOOL m_bGoing = FALSE;
  BOOL m_bBreak = FALSE;
  UINT m_nTimer = 0;
  CHSQWatchDialog* m_pWatch = nullptr;
  CString m_strHelpFile = "HSQVBA.HLP";
  BOOL m_bOwnsAppHelpFile = FALSE;
  LPCSTR m_pszPreviousHelpFile = nullptr;
  BOOL m_bRunWhenOpened = FALSE;
  BOOL m_bCloseAfterRun = FALSE;
  DECLARE_MESSAGE_MAP()
};

// The animation's timer procedure, exported as "TIMERPROC" (the name is the platform's type of
// timer procedures here) so that the window system can call it.
QV_CAPI void QVBASIC_TIMERPROC(HWND window, UINT message, UINT timer_id, DWORD time);

namespace qvbasic {
// Command ids of the player.
enum : UINT {
  ID_PLAYER_OPEN = 57601,
  ID_PLAYER_EXIT = 32768,
  ID_PLAYER_RUN = 32769,
  ID_PLAYER_STOPEXECUTION = 32770,
  ID_PLAYER_START = 32771,
  ID_PLAYER_GO = 32772,
  ID_PLAYER_BREAK = 32773,
  ID_PLAYER_END = 32774,
  ID_PLAYER_STEPINTO = 32775,
  ID_PLAYER_STEPOVER = 32776,
  ID_PLAYER_ANIMATE = 32777,
  ID_PLAYER_CONTENTS = 32778,
  ID_PLAYER_ABOUT = 32779,
  ID_PLAYER_RESTART = 32780,
  ID_PLAYER_TOGGLE = 32781,
  ID_PLAYER_CLEAR = 32782,
  ID_PLAYER_WATCH = 32783,
  ID_INDICATOR_RUNSTATE = 32801,
  ID_INDICATOR_ANIMATED = 32802,
  IDR_PLAYER_MENU = 2,
  IDI_WATCH = 3,
  IDD_TRACE_SPEED = 201,
  IDD_WATCH = 202,
  IDC_WATCH_NAME = 2011,
  IDC_WATCH_VALUE = 2012,
  IDC_WATCH_LIST = 2013,
  IDC_WATCH_ADD = 2014,
  IDC_WATCH_REMOVE = 2015,
  IDC_WATCH_REMOVEALL = 2016,
  IDC_WATCH_HELP = 2017,
  IDC_TRACE_WAIT = 2001,
  IDC_TRACE_SPEED = 2002,
};
}  // namespace qvbasic
