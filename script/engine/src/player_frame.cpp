// The player and debugger window: its creation, its commands with their enabling rules, the run
// state in the status bar, the animation on timer 2; and RUNINWINDOW, which runs the window's
// message loop and keeps exceptions of its commands from crossing a window message.
#include "player.h"

#include <afxdlgs.h>
#include <platform/module.h>
#include <win/hooks.h>
#include <win/menus.h>

#include <cstdarg>
#include <cstring>
#include <string>

using qvbasic::load_text;
using namespace qvbasic;

// Drives a script debugger window on MFC. RUNINWINDOW builds the frame, reopens the executer's
// context on it and pumps messages until m_wStopInWindow is set. Menu and toolbar commands arrive
// through the message map and call the executer, mostly inside guarded, which parks exceptions
// that the loop rethrows after the dispatch. m_bGoing, m_bBreak, m_bAnimate and m_nTimer are
// shared by the Go, Break and animation code, and the enabling handlers read m_bGoing and
// m_bAnimate. The watch dialog and the status bar at the end show the executer's variables and
// state.
IMPLEMENT_DYNAMIC(CHSQFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CHSQFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_COMMAND(ID_PLAYER_OPEN, OnOpen)
  ON_COMMAND(ID_PLAYER_EXIT, OnExit)
  ON_COMMAND(ID_PLAYER_RUN, OnRun)
  ON_COMMAND(ID_PLAYER_STOPEXECUTION, OnStopExecution)
  ON_COMMAND(ID_PLAYER_START, OnStart)
  ON_COMMAND(ID_PLAYER_GO, OnGo)
  ON_COMMAND(ID_PLAYER_BREAK, OnBreak)
  ON_COMMAND(ID_PLAYER_END, OnEnd)
  ON_COMMAND(ID_PLAYER_RESTART, OnRestart)
  ON_COMMAND(ID_PLAYER_STEPINTO, OnStepInto)
  ON_COMMAND(ID_PLAYER_STEPOVER, OnStepOver)
  ON_COMMAND(ID_PLAYER_TOGGLE, OnToggleBreakpoint)
  ON_COMMAND(ID_PLAYER_CLEAR, OnClearBreakpoints)
  ON_COMMAND(ID_PLAYER_ANIMATE, OnAnimate)
  ON_COMMAND(ID_PLAYER_WATCH, OnAddWatchCommand)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_WATCH, OnUpdateDocument)
  ON_COMMAND(ID_PLAYER_CONTENTS, OnContents)
  ON_COMMAND(ID_PLAYER_ABOUT, OnAbout)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_OPEN, OnUpdateOpen)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_EXIT, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_RUN, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_STOPEXECUTION, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_START, OnUpdateStart)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_GO, OnUpdateGo)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_BREAK, OnUpdateBreak)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_END, OnUpdateDebugging)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_RESTART, OnUpdateDebugging)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_STEPINTO, OnUpdateStep)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_STEPOVER, OnUpdateStepOver)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_TOGGLE, OnUpdateToggle)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_CLEAR, OnUpdateDocument)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_ANIMATE, OnUpdateAnimate)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_CONTENTS, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_PLAYER_ABOUT, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_ANIMATED, OnUpdateAnimatedPane)
END_MESSAGE_MAP()

namespace {

// Toolbar order from left to right. OnCreate walks this table, and an ID_SEPARATOR entry, which is
// 0, gets no bitmap, label or tip.
const UINT kButtons[] = {ID_PLAYER_OPEN,   ID_SEPARATOR,       ID_SEPARATOR,     ID_PLAYER_GO,
                         ID_PLAYER_BREAK,  ID_PLAYER_END,      ID_SEPARATOR,     ID_PLAYER_STEPINTO,
                         ID_PLAYER_STEPOVER, ID_SEPARATOR,     ID_PLAYER_TOGGLE, ID_PLAYER_CLEAR,
                         ID_SEPARATOR,     ID_PLAYER_WATCH};
// The other methods address these panes by index, so the order is fixed: 0 stretches, 1 holds the
// run state, 2 the animation mark and 3 the script name.
const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_RUNSTATE, ID_INDICATOR_ANIMATED, ID_SEPARATOR};
constexpr int kImage = 17;

// Set while a timer tick is being handled. Ticks that come in meanwhile are dropped, not nested,
// and the flag is shared by all player windows.
bool g_timer_busy = false;

}  // namespace

// The executer's parent window is used only when the executer did not make that parent itself. A
// failed Create shows only as a missing window handle, which RUNINWINDOW tests after construction.
CHSQFrame::CHSQFrame(CQVEXECUTER* executer) : m_pExecuter(executer) {
  CWnd* parent = nullptr;
  HWND parent_hwnd = nullptr;
  if (executer && !executer->GETSELFMADEPARENTCWND()) parent_hwnd = executer->GETPARENTWINDOW();
  if (parent_hwnd) parent = CWnd::FromHandle(parent_hwnd);
  CRect desktop;
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  // Leaves a sixth of the desktop free on each side. On 1024 x 768, dx is 170 and dy is 128, so
  // the window spans 170,128 to 854,640.
  int dx = desktop.Width() / 6, dy = desktop.Height() / 6;
  CRect rect(desktop.left + dx, desktop.top + dy, desktop.right - dx, desktop.bottom - dy);
  // The style 0x80CF0000 is WS_POPUP combined with WS_OVERLAPPEDWINDOW.
  Create(nullptr, load_text(57344), 0x80CF0000, rect, parent, MAKEINTRESOURCE(IDR_PLAYER_MENU));
  UpdateRunState(FALSE);
}

CHSQFrame::~CHSQFrame() { GiveBackAppHelpFile(); }

// Each -1 makes the window creation fail. The bars must exist before the view and the final
// RecalcLayout, which shares out the client area among them.
int CHSQFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  if (!m_toolBar.Create(this, 0x50002800 | CBRS_TOP, 0xE800)) return -1;
  m_toolBar.SetSizes(CSize(kImage, kImage));
  m_toolBar.SetIdlePrompt(AFX_IDS_IDLEMESSAGE);
  // Each button's bitmap, label and tip are resources of this library, numbered from its
  // command id: bitmap id - 0x8000, label id - 0x4000, tip id - 0x2000.
  for (UINT command : kButtons) {
    // Command 0x8004, for example, gives bitmap 4, label 0x4004 and tip 0x6004. Separators are
    // kept at 0 explicitly, because the masked subtraction would turn 0 into 0x8000.
    UINT bitmap = command ? (command - 0x8000) & 0xFFFF : 0, label = command ? (command - 0x4000) & 0xFFFF : 0,
         tip = command ? (command - 0x2000) & 0xFFFF : 0;
    if (!m_toolBar.AddButton(command, bitmap, label, tip, qvbasic::instance())) return -1;
  }
  if (!m_statusBar.Create(this, 0x50008200, 0xE801) ||
      !m_statusBar.SetIndicators(kIndicators, QV_ARRAY_LEN(kIndicators)))
    return -1;
  m_statusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_STRETCH, 0);
  CRect client;
  GetClientRect(&client);
  UINT id, style;
  int width;
  // The pane's id and style are read first because SetPaneInfo overwrites id, style and width
  // together.
  m_statusBar.GetPaneInfo(3, id, style, width);
  m_statusBar.SetPaneInfo(3, id, style, client.Width() / 2);
  // The run state is written by the window itself, never by the idle update.
  m_statusBar.GetPaneInfo(1, id, style, width);
  // With id 0 the pane no longer answers to ID_INDICATOR_RUNSTATE. UpdateRunState still reaches
  // it, since it goes by index 1.
  m_statusBar.SetPaneInfo(1, 0, style, width);
  if (!m_view.CreateView(this)) return -1;
  RecalcLayout();
  return 0;
}

void CHSQFrame::OnSize(UINT type, int cx, int cy) {
  // A size message can arrive while the frame is still being created, before the status bar has a
  // window. Afterwards the script name pane follows at half the width: cx 600 gives 300.
  if (m_statusBar.m_hWnd) {
    UINT id, style;
    int width;
    m_statusBar.GetPaneInfo(3, id, style, width);
    m_statusBar.SetPaneInfo(3, id, style, cx / 2);
  }
  CFrameWnd::OnSize(type, cx, cy);
}

// Does not call the base class, whose version deletes the frame. RUNINWINDOW still holds the
// pointer and deletes it in clean_up, so a base call would free the object twice.
void CHSQFrame::PostNcDestroy() {
  // The executer deletes the object after its loop.
  if (m_pExecuter) m_pExecuter->STOPRUNINWINDOW();
}

// A true result also means that m_pExecuter is set. The enabling handlers rely on this when they
// write has_document() && m_pExecuter->..., so the order of those conditions matters.
bool CHSQFrame::has_document() const {
  return m_pExecuter && m_pExecuter->GETVIEWDOCUMENT() && m_pExecuter->GETVIEWDOCUMENT()->GetSize() > 0;
}

// Picks the text resource 800 + state, and the first matching case wins: 802 while compiling, 800
// without a document, 801 outside debug mode, 803 while running, 804 during a Go and 805 when
// stopped in the debugger. Calls made before the window or its status bar exists do nothing.
void CHSQFrame::UpdateRunState(BOOL compiling) {
  if (!m_hWnd || !m_statusBar.m_hWnd) return;
  int state;
  if (compiling) state = 2;
  else if (!has_document()) state = 0;
  else if (!m_pExecuter->ISDEBUGMODE()) state = 1;
  else if (m_pExecuter->ISRUNNING()) state = 3;
  else if (m_bGoing) state = 4;
  else state = 5;
  m_statusBar.SetPaneText(1, load_text(static_cast<UINT>(800 + state)));
  // Paints the pane at once, without waiting for the message loop to deliver a paint message.
  if (compiling) m_statusBar.UpdateWindow();
  if (m_pExecuter) m_pExecuter->ONIDLE(0);
}

void CHSQFrame::ShowScriptName() {
  if (!m_hWnd || !m_statusBar.m_hWnd || !m_pExecuter) return;
  m_statusBar.SetPaneText(3, m_pExecuter->GETFILENAME());
  m_statusBar.UpdateWindow();
}

void CHSQFrame::SetCurrentLine(int line, BOOL scroll) {
  if (m_hWnd) m_view.SetCurrentLine(line, scroll);
}

// The value is in tenths of a second and OnGo multiplies it by 100 for milliseconds. 655 gives
// 65500, which still fits 16 bits, while 656 would give 65600. A value outside 1 to 655 is ignored
// and the old speed stays.
void CHSQFrame::SetTraceSpeed(LONG tenths) {
  // Keeps the animation's interval within what a timer takes.
  if (tenths >= 1 && tenths <= 655) m_lTraceSpeed = tenths;
}

// Runs a command's work so that no exception leaves the window message: a CQVHsqException
// gets its message after the command's clean-up, any other is kept for the executer's loop.
template <class F>
void CHSQFrame::guarded(F&& body, void (CHSQFrame::*cleanup)()) {
  try {
    body();
  } catch (CQVHsqException* e) {
    // The clean-up runs before the error is reported, so the frame's flags are already reset if
    // the report leads to further messages.
    if (cleanup) (this->*cleanup)();
    if (m_pExecuter) {
      // General errors are parked with SUSPENDTHROW, and the loop in RUNINWINDOW calls RESUMETHROW
      // after each dispatch. Other kinds are answered here through EXCEPTIONREACTION and do not
      // end the loop by themselves.
      if (e->m_lKind == QVHSQ_ERR_GENERAL) m_pExecuter->SUSPENDTHROW(e);
      else m_pExecuter->EXCEPTIONREACTION(e->m_lKind);
    }
    e->Delete();
  } catch (CException* e) {
    if (cleanup) (this->*cleanup)();
    if (m_pExecuter) m_pExecuter->SUSPENDTHROW(e);
    e->Delete();
  } catch (...) {
    if (cleanup) (this->*cleanup)();
    // An exception outside the MFC classes offers no object to hand over, so a local
    // CUserException takes its place. It lives only until the end of this handler.
    CUserException unknown;
    if (m_pExecuter) m_pExecuter->SUSPENDTHROW(&unknown);
  }
}

// Called after each step. The value of the name being edited is renewed every time, but the list
// is refilled only when UPDATEVARIABLESTOWATCH reports true, because a refill drops the list's
// selection.
void CHSQFrame::watch_refresh() {
  if (!m_pExecuter) return;
  if (m_pWatch) m_pWatch->RefreshValue();
  if (m_pExecuter->UPDATEVARIABLESTOWATCH(nullptr) && m_pWatch) m_pWatch->UpdateData(FALSE);
}

// There is at most one watch dialog per frame. An open one takes the word at the caret and comes
// to the front, restored if minimised.
void CHSQFrame::OnAddWatchCommand() {
  CString word = m_view.GetWordAtCaret();
  if (m_pWatch) {
    m_pWatch->SetVariable(word);
    m_pWatch->SetFocus();
    if (m_pWatch->IsIconic()) m_pWatch->ShowWindow(SW_RESTORE);
    return;
  }
  auto* watch = new CHSQWatchDialog(this);
  if (!watch->GetSafeHwnd()) {
    delete watch;
    return;
  }
  // The pointer is kept only once the dialog has a window. The dialog has itself forgotten again
  // in its PostNcDestroy.
  m_pWatch = watch;
  m_pWatch->SetVariable(word);
}

void CHSQFrame::clear_run_settings() {
  m_bRunWhenOpened = FALSE;
  m_bCloseAfterRun = FALSE;
}

void CHSQFrame::open_cleanup() {
  clear_run_settings();
  m_view.Reload();
  Invalidate(TRUE);
}

// Empty because OnGo does its own resetting after guarded returns, where it can tell a running
// animation from a Go that was cut short.
void CHSQFrame::go_cleanup() {}

void CHSQFrame::OnOpen() {
  if (!m_pExecuter) return;
  guarded(
      [&] {
        CFileDialog dialog(TRUE, load_text(IDS_DEFAULT_EXT), "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                           load_text(IDS_OPEN_FILTER), this);
        CString title = load_text(IDS_OPEN_TITLE);
        // The dialog structure stores just the pointer, so the string must live until DoModal
        // returns.
        dialog.m_ofn.lpstrTitle = title;
        if (dialog.DoModal() != IDOK) {
          // The automatic run asked for by the start flags is off when the user cancels. Both
          // flags are cleared so that a later manual run does not close the window, and the frame
          // is shown normally because it may have started minimised.
          if (m_bRunWhenOpened) {
            clear_run_settings();
            ShowWindow(SW_SHOWNORMAL);
          }
          return;
        }
        SetWindowText(load_text(IDS_PLAYER_TITLE) + " : " + dialog.GetFileTitle());
        // A debugging session on the old script is ended before the file name changes, with the
        // same two calls that OnEnd uses.
        if (m_pExecuter->ISDEBUGMODE()) {
          m_pExecuter->SETPOSTRUNNINGSTATE();
          m_pExecuter->STEP(FALSE, FALSE);
        }
        m_pExecuter->SETSCRIPTFILENAME(dialog.GetPathName());
        if (m_pWatch) m_pWatch->SetVariable("");
        m_view.Reload();
        if (m_bRunWhenOpened) {
          // Posted rather than called, so the run starts after this handler has finished.
          // m_bCloseAfterRun stays set for OnRun to act on.
          PostMessage(WM_COMMAND, ID_PLAYER_RUN, 0);
          m_bRunWhenOpened = FALSE;
        }
      },
      &CHSQFrame::open_cleanup);
}

void CHSQFrame::OnExit() { SendMessage(WM_CLOSE); }

void CHSQFrame::OnRun() {
  if (!m_pExecuter) return;
  guarded(
      [&] {
        m_pExecuter->RUN();
        // Reached only when RUN returns normally. After an exception clear_run_settings drops the
        // flag instead, and the window stays open.
        if (m_bCloseAfterRun) {
          PostMessage(WM_COMMAND, ID_PLAYER_EXIT, 0);
          m_bCloseAfterRun = FALSE;
        }
      },
      &CHSQFrame::clear_run_settings);
}

void CHSQFrame::OnStopExecution() {
  if (!m_pExecuter) return;
  guarded([&] { m_pExecuter->STOPEXECUTE(); }, &CHSQFrame::clear_run_settings);
}

// One menu entry serves both directions. OnUpdateStart changes its text by the same m_bGoing flag.
void CHSQFrame::OnStart() {
  if (m_bGoing) OnBreak();
  else OnGo();
}

// Works in two ways. With animation on, it starts a timer and returns with m_bGoing still set, and
// AnimationStep does the work until OnBreak. Otherwise it steps in a loop right here until STEP
// returns false or OnBreak has set m_bBreak.
void CHSQFrame::OnGo() {
  if (!m_pExecuter) return;
  guarded(
      [&] {
        m_bGoing = TRUE;
        if (m_bAnimate) {
          // A trace speed of 5 gives a tick every 500 milliseconds.
          m_nTimer = ::SetTimer(m_hWnd, 2, static_cast<UINT>(m_lTraceSpeed * 100), &QVBASIC_TIMERPROC);
          return;
        }
        m_bBreak = FALSE;
        while (!m_bBreak && m_pExecuter->STEP(TRUE, FALSE)) watch_refresh();
        watch_refresh();
        m_pExecuter->SHOWLINE();
        m_bGoing = FALSE;
        UpdateRunState(FALSE);
      },
      &CHSQFrame::go_cleanup);
  // A running animation has m_bGoing and a timer. m_bGoing without a timer means that the loop was
  // left early or that SetTimer returned 0, and without this reset Go would stay disabled.
  if (m_bGoing && !m_nTimer) {
    // The Go ended by an exception.
    m_bGoing = FALSE;
    UpdateRunState(FALSE);
  }
}

// One tick of the animation. When STEP returns false or throws, Break is sent, not posted, so the
// timer is gone before the error is reported or the next tick can arrive.
void CHSQFrame::AnimationStep() {
  if (!m_pExecuter) return;
  try {
    if (!m_pExecuter->STEP(TRUE, TRUE)) SendMessage(WM_COMMAND, ID_PLAYER_BREAK, 0);
    watch_refresh();
  } catch (CQVHsqException* e) {
    SendMessage(WM_COMMAND, ID_PLAYER_BREAK, 0);
    if (e->m_lKind == QVHSQ_ERR_GENERAL) m_pExecuter->SUSPENDTHROW(e);
    else m_pExecuter->EXCEPTIONREACTION(e->m_lKind);
    e->Delete();
  } catch (CException* e) {
    SendMessage(WM_COMMAND, ID_PLAYER_BREAK, 0);
    m_pExecuter->SUSPENDTHROW(e);
    e->Delete();
  }
}

// FromHandlePermanent gives null for a window without a C++ object, so such a tick does nothing.
QV_CAPI void QVBASIC_TIMERPROC(HWND window, UINT, UINT, DWORD) {
  if (g_timer_busy) return;
  g_timer_busy = true;
  if (auto* frame = dynamic_cast<CHSQFrame*>(CWnd::FromHandlePermanent(window))) frame->AnimationStep();
  g_timer_busy = false;
}

// An animation is stopped by killing its timer. A Go without animation is inside its own loop, so
// only m_bBreak is set and OnGo resets the state itself. The choice rests on m_bAnimate, which
// OnUpdateAnimate keeps from being switched during a Go.
void CHSQFrame::OnBreak() {
  if (m_bAnimate && m_nTimer) {
    ::KillTimer(m_hWnd, m_nTimer);
    m_nTimer = 0;
    m_bGoing = FALSE;
    UpdateRunState(FALSE);
  } else {
    m_bBreak = TRUE;
  }
}

// The order matters: running code is stopped first, then a Go or animation, and only then is the
// executer put into its post-running state and stepped with both arguments FALSE to finish the
// session.
void CHSQFrame::OnEnd() {
  if (!m_pExecuter) return;
  guarded([&] {
    if (m_pExecuter->ISRUNNING()) m_pExecuter->STOPEXECUTE();
    if (m_bGoing) OnBreak();
    m_pExecuter->SETPOSTRUNNINGSTATE();
    m_pExecuter->STEP(FALSE, FALSE);
  });
}

void CHSQFrame::OnRestart() {
  OnEnd();
  // Posted so that Go starts as a command of its own, after the ending of the old session has
  // returned.
  PostMessage(WM_COMMAND, ID_PLAYER_GO, 0);
}

void CHSQFrame::OnStepInto() {
  if (!m_pExecuter) return;
  guarded([&] {
    m_pExecuter->STEP(TRUE, TRUE);
    watch_refresh();
  });
}

void CHSQFrame::OnStepOver() {
  if (!m_pExecuter) return;
  guarded([&] {
    m_pExecuter->STEP(FALSE, TRUE);
    watch_refresh();
  });
}

void CHSQFrame::OnToggleBreakpoint() {
  if (!m_pExecuter || m_view.GetCaretLine() < 0) return;
  m_pExecuter->TOGGLEBREAKPOINT(m_view.GetCaretLine());
  m_view.Invalidate(TRUE);
}

void CHSQFrame::OnClearBreakpoints() {
  if (!m_pExecuter) return;
  m_pExecuter->CLEARALLBREAKPOINTS();
  m_view.Invalidate(TRUE);
}

void CHSQFrame::OnAnimate() {
  // The mode is switched before the dialog opens, so cancelling the dialog leaves animation on
  // with the previous speed.
  m_bAnimate = !m_bAnimate;
  if (!m_bAnimate) return;
  // The dialog's number field is a window class of the core library.
  HINSTANCE core = ::LoadLibrary("QVCORE.DLL");
  CHSQTraceSpeedDialog dialog(this);
  dialog.DoModal();
  // The library is held until the dialog has closed, since its control class must stay registered
  // that long. LoadLibrary results up to 32 are error codes by the old Windows convention and must
  // not be freed.
  if (reinterpret_cast<uintptr_t>(core) > 32) ::FreeLibrary(core);
}

CHSQTraceSpeedDialog::CHSQTraceSpeedDialog(CHSQFrame* player)
    : CDialog(MAKEINTRESOURCE(IDD_TRACE_SPEED), player), m_pPlayer(player) {}

// The local starts with the current speed and DDX_Text either shows it or overwrites it with the
// input. An entry such as 700 makes DDV_MinMaxLong throw, so SetTraceSpeed is not reached.
void CHSQTraceSpeedDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  int speed = static_cast<int>(m_pPlayer->TraceSpeed());
  DDX_Text(dx, IDC_TRACE_SPEED, speed);
  if (!dx->m_bSaveAndValidate) return;
  DDV_MinMaxLong(dx, speed, 1, 655);
  m_pPlayer->SetTraceSpeed(speed);
}

namespace {
// The help file name the application holds while a player made it its own; the application
// keeps a pointer only, so the text lives here, and the application's earlier name comes back
// when that player goes (the library may be freed before the application ends).
std::string g_app_help_file;
}  // namespace

void CHSQFrame::MakeHelpFileTheApplications() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  // The earlier name is remembered on the first call only. A second call would otherwise store
  // this player's own pointer as the one to give back.
  if (!m_bOwnsAppHelpFile) {
    m_pszPreviousHelpFile = app->m_pszHelpFilePath;
    m_bOwnsAppHelpFile = TRUE;
  }
  g_app_help_file = static_cast<LPCSTR>(m_strHelpFile);
  app->m_pszHelpFilePath = g_app_help_file.c_str();
}

void CHSQFrame::GiveBackAppHelpFile() {
  if (!m_bOwnsAppHelpFile) return;
  m_bOwnsAppHelpFile = FALSE;
  CWinApp* app = AfxGetApp();
  // Restores the earlier name only if the application still points at this text, so a name set by
  // someone else in the meantime is left alone.
  if (app && app->m_pszHelpFilePath == g_app_help_file.c_str()) app->m_pszHelpFilePath = m_pszPreviousHelpFile;
}

void CHSQFrame::OnContents() {
  MakeHelpFileTheApplications();
  ::WinHelp(m_hWnd, m_strHelpFile, HELP_INDEX, 0);
}

void CHSQFrame::OnAbout() {
  typedef void (*AboutProc)(HWND, int, ...);
  HINSTANCE core = ::LoadLibrary("QVCORE.DLL");
  if (reinterpret_cast<uintptr_t>(core) <= 32) return;
  // The function is fetched by its ordinal 3990. It takes a variable list of library names that
  // must end with a null pointer.
  auto about = reinterpret_cast<AboutProc>(reinterpret_cast<void*>(::GetProcAddress(core, MAKEINTRESOURCE(3990))));
  if (!about) {
    ::FreeLibrary(core);
    return;
  }
  // GetModuleHandle finds only libraries already loaded in the process and loads nothing, so the
  // two optional ones are listed just when they are in use.
  bool host = ::GetModuleHandle("QVSCRIPTHOST.DLL") != nullptr, old = ::GetModuleHandle("QV2BASIC.DLL") != nullptr;
  if (host && old)
    about(m_hWnd, 0, "ENABLE.DLL", "QVBASIC.DLL", "QV2BASIC.DLL", "QVCOMMON.DLL", "QVSCRIPTHOST.DLL", "HSQAPI.DLL",
          static_cast<const char*>(nullptr));
  else if (host)
    about(m_hWnd, 0, "ENABLE.DLL", "QVBASIC.DLL", "QVSCRIPTHOST.DLL", "QVCOMMON.DLL", "HSQAPI.DLL",
          static_cast<const char*>(nullptr));
  else if (old)
    about(m_hWnd, 0, "ENABLE.DLL", "QVBASIC.DLL", "QV2BASIC.DLL", "QVCOMMON.DLL", static_cast<const char*>(nullptr));
  else
    about(m_hWnd, 0, "ENABLE.DLL", "QVBASIC.DLL", static_cast<const char*>(nullptr));
  ::FreeLibrary(core);
}

// The script is stopped first, while the frame still exists. The base class then destroys the
// window, which leads to PostNcDestroy and the end of the loop.
void CHSQFrame::OnClose() {
  if (m_pExecuter) {
    guarded([&] { m_pExecuter->STOPEXECUTE(); });
  }
  if (m_pWatch) m_pWatch->DestroyWindow();  // deletes itself and clears the field
  CFrameWnd::OnClose();
}

// ---- enabling ----
void CHSQFrame::OnUpdateOpen(CCmdUI* ui) { ui->Enable(!m_pExecuter || !m_pExecuter->ISRUNNING()); }

void CHSQFrame::OnUpdateStart(CCmdUI* ui) {
  if (m_bGoing) {
    ui->Enable(has_document());
    ui->SetText("&Break\tCtrl+Break");
    return;
  }
  ui->Enable(has_document() && !m_pExecuter->ISRUNNING());
  ui->SetText(m_pExecuter && m_pExecuter->ISDEBUGMODE() ? "&Continue\tF5" : "&Go\tF5");
}

void CHSQFrame::OnUpdateGo(CCmdUI* ui) { ui->Enable(has_document() && !m_pExecuter->ISRUNNING() && !m_bGoing); }
void CHSQFrame::OnUpdateBreak(CCmdUI* ui) { ui->Enable(has_document() && m_bGoing); }
void CHSQFrame::OnUpdateDebugging(CCmdUI* ui) { ui->Enable(has_document() && m_pExecuter->ISDEBUGMODE()); }
void CHSQFrame::OnUpdateStep(CCmdUI* ui) { ui->Enable(has_document() && !m_pExecuter->ISRUNNING() && !m_bGoing); }
void CHSQFrame::OnUpdateStepOver(CCmdUI* ui) {
  ui->Enable(has_document() && !m_pExecuter->ISRUNNING() && !m_bGoing && !m_pExecuter->ISBREAKPOINT());
}
// Outside debug mode a breakpoint may go on any caret line. In debug mode only lines marked
// QVLINE_CANSTOP qualify, and the size check covers caret lines beyond the end of the mapping.
void CHSQFrame::OnUpdateToggle(CCmdUI* ui) {
  int line = m_view.GetCaretLine();
  bool enable = line >= 0 && has_document();
  if (enable && m_pExecuter->ISDEBUGMODE()) {
    CWordArray* marks = m_pExecuter->GETMAPPINGLINES();
    enable = marks && line < marks->GetSize() && (marks->GetAt(line) & QVLINE_CANSTOP);
  }
  ui->Enable(enable);
}
void CHSQFrame::OnUpdateDocument(CCmdUI* ui) { ui->Enable(has_document()); }
void CHSQFrame::OnUpdateAnimate(CCmdUI* ui) {
  ui->Enable(!m_bGoing);
  ui->SetCheck(m_bAnimate ? 1 : 0);
}
// Disabling the pane hides its text, because DrawStatusText draws only the frame for
// SBPS_DISABLED.
void CHSQFrame::OnUpdateAnimatedPane(CCmdUI* ui) { ui->Enable(m_bAnimate); }

// ---- the run in the player window ----

void CQVEXECUTER::RUNINWINDOW(DWORD flags) {
  if (m_wInWindow) return;
  auto* frame = new CHSQFrame(this);
  if (!frame->GetSafeHwnd()) {
    delete frame;
    AfxThrowResourceException();
  }
  m_pPlayer = frame;
  frame->ShowWindow((flags & 0x10) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  frame->UpdateWindow();
  HWND remembered = m_hParent;
  m_hParent = frame->GetSafeHwnd();
  bool quit = false;
  WPARAM quit_code = 0;
  // Used on every way out once the frame exists. The executer's fields are reset before the window
  // is destroyed, and the frame is deleted explicitly because its PostNcDestroy does not do so.
  auto clean_up = [&](bool test_status) {
    m_wInWindow = 0;
    m_hParent = remembered;
    m_pPlayer = nullptr;
    if (::IsWindow(frame->GetSafeHwnd())) frame->DestroyWindow();
    delete frame;
    LONG status = en(qvbasic::engine().set_output, m_lContext, static_cast<ENOUTPUTCALLBACK>(nullptr));
    // The host's own loop must still see a quit that ended the player's loop.
    if (quit) ::PostQuitMessage(static_cast<int>(quit_code));
    // Checked on the normal way out only. On the failure paths the caller rethrows the exception
    // that is already under way.
    if (test_status) check(status);
  };
  try {
    // The context is closed and opened again so that it belongs to the player window, and the
    // callbacks are registered anew for it.
    check(en(qvbasic::engine().close, m_lContext));
    m_lContext = 0;
    open_context(m_hParent);
    register_context_callbacks(true);
  } catch (...) {
    clean_up(false);
    throw;
  }
  // Flags combine: 0x08 animates, 0x01 opens the file dialog, 0x02 runs, 0x04 starts a Go and 0x10
  // starts minimised. 0x13, for example, asks for a file from a minimised window, runs it and
  // closes. The commands are posted and wait until the loop below dispatches them.
  if (flags & 0x08) frame->SetAnimate(TRUE);
  if (flags & 0x01) {
    frame->PostMessage(WM_COMMAND, qvbasic::ID_PLAYER_OPEN, 0);
    if (flags & 0x02) {
      frame->SetRunWhenOpened(TRUE);
      if (flags & 0x10) frame->SetCloseAfterRun(TRUE);
    }
  } else if (flags & 0x02) {
    frame->PostMessage(WM_COMMAND, qvbasic::ID_PLAYER_RUN, 0);
    if (flags & 0x10) frame->SetCloseAfterRun(TRUE);
  } else if (flags & 0x04) {
    frame->PostMessage(WM_COMMAND, qvbasic::ID_PLAYER_GO, 0);
  }
  m_wInWindow = 1;
  m_wStopInWindow = 0;
  try {
    MSG msg;
    while (!m_wStopInWindow) {
      while (!m_wStopInWindow && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessage hands out WM_QUIT like any other message, so it has to be recognised here.
        // The code is kept for clean_up to post again.
        if (msg.message == WM_QUIT) {
          quit = true;
          quit_code = msg.wParam;
          m_wStopInWindow = 1;
          break;
        }
        if (taken_before_dispatch(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
        // Rethrows what guarded or AnimationStep has parked, now that the window procedure has
        // returned and the exception can unwind through plain C++ frames.
        RESUMETHROW();
      }
      if (m_wStopInWindow) break;
      // Idle work goes on with a rising count until ONIDLE returns false or a message arrives.
      for (LONG count = 0; !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); ++count)
        if (!ONIDLE(count)) break;
      // Looks once more before sleeping, because idle work may itself have posted a message or
      // ended the loop, and WaitMessage does not wake for messages that were already seen.
      if (!m_wStopInWindow && !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) ::WaitMessage();
    }
  } catch (...) {
    // Drop what waits up to the first paint, but never a quit: the host must still see it.
    MSG msg;
    // Stops at WM_PAINT because removing it does not clear the invalid area, so the same message
    // would keep coming back and the loop would not end.
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD) && msg.message != WM_PAINT) {
      ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = msg.wParam;
      }
    }
    clean_up(false);
    throw;
  }
  clean_up(true);
}

// ---- the Watch dialog ----

BEGIN_MESSAGE_MAP(CHSQWatchDialog, CDialog)
  ON_EN_CHANGE(IDC_WATCH_NAME, OnNameChanged)
  ON_LBN_SELCHANGE(IDC_WATCH_LIST, OnListSelection)
  ON_LBN_SELCANCEL(IDC_WATCH_LIST, OnListSelection)
  ON_BN_CLICKED(IDC_WATCH_ADD, OnAddWatch)
  ON_BN_CLICKED(IDC_WATCH_REMOVE, OnRemove)
  ON_BN_CLICKED(IDC_WATCH_REMOVEALL, OnRemoveAll)
  ON_BN_CLICKED(IDC_WATCH_HELP, OnHelp)
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CHSQWatchDialog::CHSQWatchDialog(CHSQFrame* player) : m_pPlayer(player) {
  m_hIcon = ::LoadIcon(qvbasic::instance(), MAKEINTRESOURCE(IDI_WATCH));
  // A modeless dialog is created right in the constructor, so the caller has to test the window
  // handle afterwards.
  Create(MAKEINTRESOURCE(IDD_WATCH), player);
}

CQVEXECUTER* CHSQWatchDialog::executer() const { return m_pPlayer ? m_pPlayer->executer() : nullptr; }

CString CHSQWatchDialog::value_of(const CString& name) const {
  if (name.IsEmpty() || !executer()) return CString();
  return executer()->GETSTRVALUEFORVAR(name);
}

void CHSQWatchDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_WATCH_LIST, m_list);
  DDX_Text(dx, IDC_WATCH_NAME, m_strVariable);
  DDX_Text(dx, IDC_WATCH_VALUE, m_strValue);
  // Only the direction towards the screen fills the list. It is rebuilt from the executer's map as
  // "name = value" lines, a form that name_part takes apart again.
  if (dx->m_bSaveAndValidate || !executer()) return;
  m_list.ResetContent();
  CMapStringToString* watch = executer()->GETVARIABLESTOWATCH();
  for (POSITION p = watch->GetStartPosition(); p;) {
    CString name, value;
    watch->GetNextAssoc(p, name, value);
    CString line;
    line.Format("%s = %s", static_cast<LPCSTR>(name), static_cast<LPCSTR>(value));
    m_list.AddString(line);
  }
}

BOOL CHSQWatchDialog::OnInitDialog() {
  // Values are brought up to date before the base class runs the first data exchange, which fills
  // the list. set_buttons must come after it, since m_list is attached there.
  if (executer()) executer()->UPDATEVARIABLESTOWATCH(nullptr);
  CDialog::OnInitDialog();
  CenterWindow();
  set_buttons();
  return TRUE;
}

void CHSQWatchDialog::set_buttons() {
  GetDlgItem(IDC_WATCH_ADD)->EnableWindow(GetDlgItem(IDC_WATCH_NAME)->GetWindowTextLength() > 0);
  GetDlgItem(IDC_WATCH_REMOVE)->EnableWindow(m_list.GetCurSel() != LB_ERR);
  GetDlgItem(IDC_WATCH_REMOVEALL)->EnableWindow(m_list.GetCount() > 0);
}

// Setting the edit text raises EN_CHANGE, so OnNameChanged follows and brings the value and the
// buttons in line. A null name counts as empty.
void CHSQWatchDialog::SetVariable(LPCSTR name) {
  m_strVariable = name ? name : "";
  SetDlgItemText(IDC_WATCH_NAME, m_strVariable);
}

void CHSQWatchDialog::RefreshValue() {
  m_strValue = value_of(m_strVariable);
  SetDlgItemText(IDC_WATCH_VALUE, m_strValue);
}

void CHSQWatchDialog::OnNameChanged() {
  CString name;
  GetDlgItemText(IDC_WATCH_NAME, name);
  m_strVariable = name;
  m_strValue = value_of(name);
  SetDlgItemText(IDC_WATCH_VALUE, m_strValue);
  GetDlgItem(IDC_WATCH_ADD)->EnableWindow(!name.IsEmpty() && m_strValue != load_text(IDS_UNKNOWN_VARIABLE));
  // Typing a name drops the list selection. When the change comes from OnListSelection the list
  // has the focus, and the selection must survive for Remove to work.
  if (::GetFocus() != m_list.m_hWnd) m_list.SetCurSel(-1);
  GetDlgItem(IDC_WATCH_REMOVE)->EnableWindow(m_list.GetCurSel() != LB_ERR);
}

namespace {
// Cuts at the first " = ", so "a = b = c" gives "a". A line without the separator gives an empty
// name.
CString name_part(const CString& line) {
  int at = line.Find(" = ");
  return at < 0 ? CString() : line.Left(at);
}
}  // namespace

void CHSQWatchDialog::OnListSelection() {
  int selected = m_list.GetCurSel();
  if (selected != LB_ERR) {
    CString line;
    m_list.GetText(selected, line);
    SetDlgItemText(IDC_WATCH_NAME, name_part(line));
  }
  GetDlgItem(IDC_WATCH_REMOVE)->EnableWindow(m_list.GetCurSel() != LB_ERR);
}

void CHSQWatchDialog::OnAddWatch() {
  if (!executer()) return;
  UpdateData(TRUE);
  CMapStringToString* watch = executer()->GETVARIABLESTOWATCH();
  CString known;
  // A name already watched only has its value renewed, and the list is refilled if that changed
  // something. A new name is entered with an empty value first, so that the update finds it in the
  // map.
  if (watch->Lookup(m_strVariable, known)) {
    if (executer()->UPDATEVARIABLESTOWATCH(m_strVariable)) UpdateData(FALSE);
  } else {
    watch->SetAt(m_strVariable, "");
    executer()->UPDATEVARIABLESTOWATCH(m_strVariable);
    UpdateData(FALSE);
  }
  m_strVariable.Empty();
  SetDlgItemText(IDC_WATCH_NAME, "");
  set_buttons();
}

void CHSQWatchDialog::OnRemove() {
  if (!executer()) return;
  int selected = m_list.GetCurSel();
  CString line;
  if (selected != LB_ERR) m_list.GetText(selected, line);
  // Without a selection the line is empty and so is the name looked up.
  CString name = name_part(line), value;
  CMapStringToString* watch = executer()->GETVARIABLESTOWATCH();
  if (watch->Lookup(name, value)) {
    watch->RemoveKey(name);
    UpdateData(FALSE);
  }
  set_buttons();
}

void CHSQWatchDialog::OnRemoveAll() {
  if (!executer()) return;
  executer()->GETVARIABLESTOWATCH()->RemoveAll();
  UpdateData(FALSE);
  set_buttons();
}

void CHSQWatchDialog::OnHelp() {
  if (m_pPlayer) m_pPlayer->MakeHelpFileTheApplications();
  ::WinHelp(m_hWnd, "HSQVBA.HLP", HELP_CONTEXT, 16);
}

void CHSQWatchDialog::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  // Minimised: the icon centred in the client area.
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // Half of the spare space, rounded up: with a 36 pixel client and a 32 pixel icon x is 2, with
  // 33 pixels it is 1.
  int x = (client.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2, y = (client.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  if (m_hIcon) dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CHSQWatchDialog::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

// The base version calls EndDialog, which would only hide a modeless dialog. Destroying the window
// leads on to PostNcDestroy, which frees the object.
void CHSQWatchDialog::OnCancel() { DestroyWindow(); }

void CHSQWatchDialog::OnDestroy() {
  ::WinHelp(m_hWnd, "HSQVBA.HLP", HELP_QUIT, 0);
  CDialog::OnDestroy();
}

void CHSQWatchDialog::PostNcDestroy() {
  // The frame must drop its pointer before the object is deleted, and nothing may touch a member
  // after the delete.
  if (m_pPlayer) m_pPlayer->ForgetWatchDialog();
  delete this;
}

// ---- the status bar ----

IMPLEMENT_DYNAMIC(CQVStatusBar, CStatusBar)

BOOL CQVStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_bOwnFont = TRUE;
  // A stock font belongs to the system and needs no deleting.
  m_hOwnFont = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
  if (!CStatusBar::Create(parent, style, id)) return FALSE;
  m_hFont = m_hOwnFont;
  return TRUE;
}

BOOL CQVStatusBar::SetPaneText(int index, LPCSTR text, BOOL update) {
  // Setting the text of any pane, not just the one showing progress, ends the progress display.
  m_nProgressPane = -1;
  return CStatusBar::SetPaneText(index, text, update);
}

// Calls with a percentage outside 0 to 100 or an unknown pane are ignored. The text is stored
// directly in the pane, because SetPaneText would switch the progress display off again.
void CQVStatusBar::SetPaneProgress(int index, int percent, LPCSTR text) {
  if (!m_hWnd || percent < 0 || percent > 100 || index < 0 || index >= m_nCount) return;
  m_nProgressPane = index;
  m_nPercent = percent;
  *panes()[index].pText = text ? text : "";
  CRect r;
  GetItemRect(index, &r);
  InvalidateRect(&r, TRUE);
}

void CQVStatusBar::DrawStatusText(CDC* dc, const CRect& rect, LPCSTR text, UINT style) {
  // The frame as the framework draws it, the text in the bar's own look.
  CStatusBar::DrawStatusText(dc, rect, nullptr, style);
  if ((style & SBPS_DISABLED) || !text || !*text) return;
  CRect r = rect;
  r.DeflateRect(2, 1);
  HGDIOBJ old = ::SelectObject(dc->m_hDC, m_bOwnFont ? m_hOwnFont : m_hFont);
  int mode = dc->SetBkMode(TRANSPARENT);
  COLORREF color = dc->SetTextColor(m_bOwnFont ? RGB(0, 0, 255) : ::GetSysColor(COLOR_BTNTEXT));
  dc->DrawText(text, -1, &r, DT_LEFT | DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX);
  dc->SetTextColor(color);
  dc->SetBkMode(mode);
  if (old) ::SelectObject(dc->m_hDC, old);
}

void CQVStatusBar::DoPaint(CDC* dc) {
  // Calls the control bar's painting and passes over CStatusBar's, which would draw the panes in
  // the framework's look. The loop then draws each pane itself.
  CControlBar::DoPaint(dc);
  for (int i = 0; i < m_nCount; ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (i != m_nProgressPane) {
      DrawStatusText(dc, r, *panes()[i].pText, panes()[i].nStyle);
      continue;
    }
    CStatusBar::DrawStatusText(dc, r, nullptr, panes()[i].nStyle);
    CRect text_area = r;
    text_area.DeflateRect(2, 1);
    // With a left edge of 10, a width of 200 and 25 percent the split lies at 60. At 0 the done
    // part is empty, at 100 the rest is.
    int split = text_area.left + text_area.Width() * m_nPercent / 100;
    const CString& text = *panes()[i].pText;
    HGDIOBJ old = ::SelectObject(dc->m_hDC, m_hOwnFont ? m_hOwnFont : m_hFont);
    // The done part in white on blue, the rest in blue on the bar's face.
    CRect done(text_area.left, text_area.top, split, text_area.bottom);
    CRect rest(split, text_area.top, text_area.right, text_area.bottom);
    dc->SetBkColor(RGB(0, 0, 255));
    dc->SetTextColor(RGB(255, 255, 255));
    // The whole text is drawn twice from the same origin, each time clipped to one part, so a
    // letter lying across the split changes colour in the middle.
    dc->ExtTextOut(text_area.left, text_area.top, ETO_OPAQUE | ETO_CLIPPED, &done, text, static_cast<UINT>(text.GetLength()),
                   nullptr);
    dc->SetBkColor(::GetSysColor(COLOR_BTNFACE));
    dc->SetTextColor(RGB(0, 0, 255));
    dc->ExtTextOut(text_area.left, text_area.top, ETO_OPAQUE | ETO_CLIPPED, &rest, text, static_cast<UINT>(text.GetLength()),
                   nullptr);
    if (old) ::SelectObject(dc->m_hDC, old);
  }
}
