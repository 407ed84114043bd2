// The wizard's run and finish, and the high-level exports built on them: HLBEGIN (a session
// with the owner's menu item greyed while it lasts), HLEND (finish and end) and HLSIMPLE (the
// whole wizard in one call). A failure is reported once with its number.
#include "supp_internal.h"

#include <cstdio>
#include <cstdlib>

namespace qvsupp {

void ReportAbort(DWORD code) {
  char text[64];
  std::snprintf(text, sizeof text, "Support Wizard error number %lu aborting.", static_cast<unsigned long>(code));
  MessageBox(nullptr, text, kWizardCaption, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

DWORD RunWizard(Session* s) {
  int enable = ReadProfileInt(s->sup_path, s->section.c_str(), "EnableSession", 0);
  bool first = true;
  for (;;) {
    DWORD r = RunInformationPages(s, first);
    if (r != QVSUPP_OK) return r;
    if (first) FillReportList(s);
    first = false;
    if (!enable) return QVSUPPHLEND(s->window);
    r = RunDiagnosticPage(s);
    if (r == kBack) continue;
    if (r != QVSUPP_OK) return r;
    return QVSUPP_OK;
  }
}

DWORD FinishSession(Session* s) {
  SendMessage(s->list, LB_SETSEL, TRUE, static_cast<LPARAM>(-1));
  for (;;) {
    if (RunFilesPage(s) != QVSUPP_OK) return QVSUPP_CANCELLED;
    DWORD r = CopyChosenFiles(s);
    if (r != QVSUPP_OK) return r;
    r = BuildArchive(s);
    if (r != QVSUPP_OK) return r;
    r = SendLoop(s);
    if (r == kBack) continue;
    if (r != QVSUPP_OK) return r;
    ShowFinishPage(s);
    return QVSUPP_OK;
  }
}

}  // namespace qvsupp

using qvsupp::Session;

QV_CAPI DWORD QVSUPPHLEND(HWND session) {
  Session* s = qvsupp::FindSession(session);
  if (!s) return QVSUPP_NOSESSION;
  DWORD r = qvsupp::FinishSession(s);
  if (r != QVSUPP_OK && r != QVSUPP_CANCELLED) qvsupp::ReportAbort(r);
  QVSUPPUNREGISTER(session);
  return r;
}

namespace {
// The high-level start: a session with the owner's menu item greyed, then the resumed session
// finished or the wizard run. A failed start is told only with report_failed_start.
HWND begin_high_level(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files, WORD menu_item, DWORD flags,
                      DWORD& code, bool report_failed_start) {
  HWND window = QVSUPPREGISTER(caller, owner, application, files, flags, &code);
  if (code == QVSUPP_RESUMED) {
    DWORD r = QVSUPPHLEND(window);
    code = r == QVSUPP_OK ? QVSUPP_RESUMED : r;
    return nullptr;
  }
  if (!window) {
    // support.sup's own box has told the user already.
    if (report_failed_start && code != QVSUPP_CANCELLED && code != QVSUPP_BADSUP) qvsupp::ReportAbort(code);
    return nullptr;
  }
  qvsupp::DisableOwnerMenuItem(qvsupp::FindSession(window), menu_item);
  DWORD r = qvsupp::RunWizard(qvsupp::FindSession(window));
  // A run that ended the session through HLEND has had its box there.
  bool ended = !qvsupp::FindSession(window);
  code = r;
  if (r == QVSUPP_OK) return window;
  if (r != QVSUPP_CANCELLED && !ended) qvsupp::ReportAbort(r);
  QVSUPPUNREGISTER(window);
  return nullptr;
}
}  // namespace

QV_CAPI HWND QVSUPPHLBEGIN(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files, WORD menu_item,
                           DWORD flags, DWORD* result) {
  DWORD dummy = 0;
  return begin_high_level(caller, owner, application, files, menu_item, flags, result ? *result : dummy, true);
}

QV_CAPI DWORD QVSUPPHLSIMPLE(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files) {
  DWORD code = 0;
  begin_high_level(caller, owner, application, files, 0, QVSUPP_FLAG_HIGHLEVEL, code, false);
  return code;
}
