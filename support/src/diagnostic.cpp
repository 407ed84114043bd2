// The diagnostic tool windows: the snap window (screen shots) and, when the owner takes
// notifications, the log window with its Start, Pause and Resume cycle. Both are modeless and
// without parent; while one is open, LastDir of QVSUPP.CFG names the work directory so that an
// interrupted session can be taken up again.
#include "supp_internal.h"

#include <map>

namespace qvsupp {

namespace {

// Runs the modeless diagnostic windows and keeps each one's state in a table keyed by window
// handle. OpenDiagnosticWindow creates the window, enters it in the table and then tells an owner
// that takes notifications; button presses reach diagnostic_proc, which looks the entry up and
// passes it on. The log button moves the state and sends the owner the matching code, while
// LogClosed sets the state back to stopped. WM_DESTROY removes the entry, which ends the life of
// any pointer to it.
enum class LogState { kStopped, kRunning, kPaused };

struct Diagnostic {
  Session* s = nullptr;
  LogState state = LogState::kStopped;
};

// Map nodes stay in place when other windows come and go, so a pointer from find() holds until its
// own window's WM_DESTROY.
std::map<HWND, Diagnostic>& windows() {
  static std::map<HWND, Diagnostic> table;
  return table;
}

Diagnostic* find(HWND w) {
  auto it = windows().find(w);
  return it == windows().end() ? nullptr : &it->second;
}

// The log window goes with an owner that takes notifications; the snap window otherwise.
bool with_log(const Session* s) { return (s->flags & QVSUPP_FLAG_NOTIFY) != 0; }

std::string log_path(Session* s) { return s->work_dir + "support.log"; }

void set_last_dir(Session* s, const std::string& value) {
  // An empty value leaves the key in place with nothing after the "="; only a null pointer would
  // remove it.
  if (!s->cfg_path.empty()) WritePrivateProfileString("History", "LastDir", value.c_str(), s->cfg_path.c_str());
}

LRESULT tell_owner(Session* s, WPARAM code, LPARAM lp) { return SendMessage(s->owner, OwnerMessage(), code, lp); }

void on_log_button(HWND w, Diagnostic* d) {
  HWND button = GetDlgItem(w, kIdLogButton);
  switch (d->state) {
    case LogState::kStopped: {
      DWORD atom = QVSUPPSTRTOPTR(log_path(d->s).c_str());
      LRESULT reply = tell_owner(d->s, QVSUPP_CODE_LOGSTART, static_cast<LPARAM>(LOWORD(atom)));
      // Reply 14 changes nothing, so the button can be pressed again; reply 12 disables the
      // button. Any other reply counts as started.
      if (reply == 14) return;
      if (reply == 12) {
        EnableWindow(button, FALSE);
        return;
      }
      d->state = LogState::kRunning;
      SetWindowText(button, "Pause Log");
      return;
    }
    case LogState::kRunning:
      // The state and label change before the owner is told, so a LogClosed call made while it
      // handles the message has the last word.
      d->state = LogState::kPaused;
      SetWindowText(button, "Resume Log");
      tell_owner(d->s, QVSUPP_CODE_LOGPAUSE, 0);
      return;
    case LogState::kPaused:
      d->state = LogState::kRunning;
      SetWindowText(button, "Pause Log");
      tell_owner(d->s, QVSUPP_CODE_LOGRESUME, 0);
      return;
  }
}

void on_continue(HWND w, Diagnostic* d) {
  Session* s = d->s;
  if (with_log(s)) {
    if (d->state != LogState::kStopped &&
        MessageBox(w, "You are in a middle of a diagnostic session.\nDo you really want to quit?",
                   s->application.c_str(), MB_YESNO | MB_ICONQUESTION) == IDNO)
      return;
    std::string log = log_path(s);
    if (FileExists(log)) SendMessage(s->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(log.c_str()));
  }
  set_last_dir(s, "");
  // Posted, not sent: the messages wait in the queue until this handler has returned, and by then
  // the window is gone.
  PostMessage(s->window, OwnerMessage(), QVSUPP_CODE_FINISH, 0);
  if (with_log(s)) PostMessage(s->owner, OwnerMessage(), QVSUPP_CODE_FINISH, 0);
  // Must stay last, because WM_DESTROY runs inside this call and erases the entry that d points
  // to.
  DestroyWindow(w);
}

BOOL CALLBACK diagnostic_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Null while CreateDialogParam is still running, since the entry is made only after it returns.
  Diagnostic* d = find(w);
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CTLCOLOR:
      return GreyBackground(w, wp, lp);
    case WM_COMMAND:
      if (!d) return FALSE;
      switch (LOWORD(wp)) {
        case kIdAlwaysOnTop:
          SetWindowPos(w, IsDlgButtonChecked(w, kIdAlwaysOnTop) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE);
          return TRUE;
        case kIdScreenShot: {
          Session* s = d->s;
          TakeSnapShot(s, IsDlgButtonChecked(w, kIdAllScreen) != 0,
                       [s] { return AskSnapDescription(s); });
          return TRUE;
        }
        case kIdLogButton:
          on_log_button(w, d);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          on_continue(w, d);
          return TRUE;
        case kIdHelp:
          ShowHelp(w);
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (d && d->s->diagnostic == w) d->s->diagnostic = nullptr;
      windows().erase(w);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

HWND OpenDiagnosticWindow(Session* s) {
  bool log = with_log(s);
  HWND w = CreateDialogParam(Instance(), MAKEINTRESOURCE(log ? kDlgLogWindow : kDlgSnapWindow), nullptr,
                             diagnostic_proc, 0);
  if (!w) return nullptr;
  // The entry has to exist before the owner gets LOGOPEN, or a LogClosed call for this window
  // would find nothing.
  windows()[w] = Diagnostic{s, LogState::kStopped};
  s->diagnostic = w;
  SetWindowText(w, (s->application + (log ? " - Log" : " - Snap")).c_str());
  HelpContext() = 9;
  set_last_dir(s, s->work_dir);
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  CheckDlgButton(w, kIdAlwaysOnTop, 1);
  CheckDlgButton(w, kIdAllScreen, 0);
  ShowWindow(w, SW_SHOW);
  if (log && tell_owner(s, QVSUPP_CODE_LOGOPEN, reinterpret_cast<LPARAM>(w)) == 12)
    EnableWindow(GetDlgItem(w, kIdLogButton), FALSE);
  return w;
}

void LogClosed(HWND w) {
  Diagnostic* d = find(w);
  if (!d || !with_log(d->s) || d->state == LogState::kStopped) return;
  d->state = LogState::kStopped;
  // The next press takes the stopped branch again and sends LOGSTART with the log path.
  SetWindowText(GetDlgItem(w, kIdLogButton), "Restart Log");
}

}  // namespace qvsupp
