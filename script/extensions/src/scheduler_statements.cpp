// The scheduler layer: background procedures run at every event check, procedures scheduled on
// weekdays at a time of day or at regular times within a daily range, and the event check
// itself (ONEVENT) that the engine's idle callback and the waiting statements call.
#include "qvscripthost_internal.h"
#include "schedule_times.h"

#include <enable.h>
#include <platform/clock.h>
#include <qvcommon.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using qvscripthost::ScheduleTimes;

namespace {

constexpr UINT kEventNotFound = 2107;
constexpr UINT kTimeExpected = 2160;
constexpr UINT kInsideEvent = 2157;
constexpr UINT kNoTimers = 500;  // of the script engine library
constexpr UINT kFirstDayName = 801;
constexpr UINT kWaitTimer = 1;

class CQVSCHEDULE : public CObject {
 public:
  ScheduleTimes times;
};

typedef int32_t (*CallByNameProc)(int32_t context, const char* name, int32_t, int32_t);

CallByNameProc call_by_name() {
  // The engine is the one the script engine library loaded for the session.
  HINSTANCE engine = GetModuleHandle("ENABLE");
  if (!engine) return nullptr;
  return reinterpret_cast<CallByNameProc>(reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCE(ENABLE_ORD_CALLBYNAME))));
}

void compute_next(ScheduleTimes& s) {
  time_t now = static_cast<time_t>(platform::desktop_time());
  struct tm local {};
  localtime_r(&now, &local);
  s.next = qvscripthost::next_time(s, now, local.tm_wday, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

}  // namespace

CQVEXECSCHEDULER::CQVEXECSCHEDULER(HHSQ id, HWND parent) : CQVEXECFILE(id, parent) {}

CQVEXECSCHEDULER::~CQVEXECSCHEDULER() noexcept(false) { clear_events(); }

void CQVEXECSCHEDULER::clear_events() {
  m_background.RemoveAll();
  qvscripthost::delete_values(m_schedules);
}

void CQVEXECSCHEDULER::PREPARECONTEXT(BOOL debug) {
  m_wNotesShown = 1;
  m_wEventProcessing = 0;
  m_nLastEvent = -1;
  m_lLastEvent = 0;
  CQVEXECFILE::PREPARECONTEXT(debug);
}

void CQVEXECSCHEDULER::FREECONTEXT() {
  clear_events();
  m_wEventProcessing = 0;
  CQVEXECFILE::FREECONTEXT();
}

void CQVEXECSCHEDULER::LOADPROTOTYPER() {
  REGISTERINCLUDE(IDS_QVSCHED_INC, 1);
  CQVEXECFILE::LOADPROTOTYPER();
}

LONG CQVEXECSCHEDULER::run_procedure(LPCSTR name) {
  CallByNameProc call = call_by_name();
  if (!call) return ENABLE_E_NOTFOUND;
  m_wEventProcessing = 1;
  LONG status = call(GETMAINCONTEXT(), name, 0, 0);
  m_wEventProcessing = 0;
  return status;
}

void CQVEXECSCHEDULER::ONEVENT(LONG value, int a, int b) {
  if (m_wEventProcessing) return;
  if (value != -1) {
    if (static_cast<int16_t>(a) == m_nLastEvent && static_cast<LONG>(b) == m_lLastEvent) return;
    m_nLastEvent = static_cast<int16_t>(a);
    m_lLastEvent = b;
  }
  // A procedure may add or remove procedures and schedules while they are walked: the walk
  // goes over the names as they stood and skips those gone meanwhile.
  std::vector<CString> background;
  for (INT_PTR i = 0; i < m_background.GetSize(); ++i) background.push_back(m_background[i]);
  for (const CString& name : background) {
    bool still_there = false;
    for (INT_PTR i = 0; i < m_background.GetSize() && !still_there; ++i) still_there = m_background[i] == name;
    if (still_there) run_procedure(name);
  }
  std::vector<CString> scheduled;
  POSITION pos = m_schedules.GetStartPosition();
  while (pos) {
    CString key;
    CObject* schedule = nullptr;
    m_schedules.GetNextAssoc(pos, key, schedule);
    scheduled.push_back(key);
  }
  for (const CString& name : scheduled) {
    CObject* found = nullptr;
    if (!m_schedules.Lookup(name, found)) continue;
    const ScheduleTimes& t = static_cast<CQVSCHEDULE*>(found)->times;
    if (t.next == 0 || platform::desktop_time() < t.next) continue;
    run_procedure(name);
    if (m_schedules.Lookup(name, found)) compute_next(static_cast<CQVSCHEDULE*>(found)->times);
  }
  CQVEXECFILE::ONEVENT(value, a, b);
}

int64_t CQVEXECSCHEDULER::GETNEXTRUN(LPCSTR procedure) const {
  CObject* found = nullptr;
  if (!procedure || !m_schedules.Lookup(procedure, found)) return -1;
  return static_cast<CQVSCHEDULE*>(found)->times.next;
}

BOOL CQVEXECSCHEDULER::EXECENABLE(LPCSTR procedure) {
  CString name = procedure ? procedure : "";
  if (run_procedure(name) == ENABLE_E_NOTFOUND) {
    ISSUEERRORMSG(kEventNotFound, nullptr);
    return FALSE;
  }
  for (INT_PTR i = 0; i < m_background.GetSize(); ++i)
    if (m_background[i] == name) return TRUE;
  m_background.Add(name);
  return TRUE;
}

BOOL CQVEXECSCHEDULER::EXECDISABLE(LPCSTR procedure) {
  CString name = procedure ? procedure : "";
  for (INT_PTR i = 0; i < m_background.GetSize(); ++i)
    if (m_background[i] == name) {
      m_background.RemoveAt(i);
      break;
    }
  return TRUE;
}

BOOL CQVEXECSCHEDULER::EXECTERMINATEEVENT() {
  m_background.RemoveAll();
  return TRUE;
}

BOOL CQVEXECSCHEDULER::EXECSCHEDULEON(LPCSTR procedure, LPCSTR days, LPCSTR times) {
  auto schedule = std::make_unique<CQVSCHEDULE>();
  qvscripthost::parse_days(days, schedule->times.days);
  if (!qvscripthost::parse_times(times, &schedule->times)) {
    // A malformed times text is named, not passed over in silence.
    ISSUEERRORMSG(kTimeExpected, nullptr);
    return FALSE;
  }
  compute_next(schedule->times);
  CString name = procedure ? procedure : "";
  CObject* existing = nullptr;
  if (m_schedules.Lookup(name, existing)) return TRUE;
  m_schedules.SetAt(name, schedule.release());
  return TRUE;
}

BOOL CQVEXECSCHEDULER::EXECSCHEDULEOFF(LPCSTR procedure) {
  CObject* found = nullptr;
  if (procedure && m_schedules.Lookup(procedure, found)) {
    m_schedules.RemoveKey(procedure);
    delete found;
  }
  return TRUE;
}

void CQVEXECSCHEDULER::show_time(CQVNote* note) {
  if (!note || !note->m_wOpen) return;
  time_t now = static_cast<time_t>(platform::desktop_time());
  struct tm local {};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  note->SetDlgItemText(1013, text);
  CString day = qvscripthost::load_text(kFirstDayName + static_cast<UINT>(local.tm_wday));
  std::snprintf(text, sizeof text, "%s (%02d %02d %02d)", static_cast<LPCSTR>(day), local.tm_mday, local.tm_mon + 1,
                local.tm_year);
  note->SetDlgItemText(1014, text);
}

BOOL CQVEXECSCHEDULER::EXECSCHEDULEWAIT() {
  if (m_wEventProcessing) {
    ISSUEERRORMSG(kInsideEvent, nullptr);
    return FALSE;
  }
  if (m_schedules.IsEmpty()) return TRUE;
  int64_t last = platform::desktop_time();
  // The second's tick comes to a window of our own, so no timer of the host's windows is
  // touched.
  HWND ticker = ::CreateWindow("STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!ticker || !::SetTimer(ticker, kWaitTimer, 1000, nullptr)) {
    if (ticker) ::DestroyWindow(ticker);
    char text[256] = {};
    ::LoadString(GetModuleHandle("QVBASIC"), kNoTimers, text, sizeof text);
    ::MessageBox(GETPARENTWINDOW(), text, nullptr, MB_OK);
    return FALSE;
  }
  std::unique_ptr<CQVNote> note;
  if (m_wNotesShown) {
    note = std::make_unique<CQVAbortNote>(CWnd::FromHandle(GETPARENTWINDOW()));
    if (note->m_wOpen) {
      note->SetWindowText(GETTITLE());
      show_time(note.get());
      note->ShowWindow(SW_SHOW);
    }
  }
  while (!ISSTOPPING()) {
    if (note && !note->m_wOpen) break;
    int64_t now = platform::desktop_time();
    if (now != last) {
      last = now;
      show_time(note.get());
      ONEVENT(-1, 0, 0);
      if (m_schedules.IsEmpty()) break;
    }
    // The executer's pump: the session's hooks, the player's accelerators and Watch dialog;
    // WM_QUIT sets the stop mark and is posted again.
    PUMPMESSAGESCALLBACK(2);
    if (ISSTOPPING() || (note && !note->m_wOpen)) break;
    ::WaitMessage();
  }
  note.reset();
  ::KillTimer(ticker, kWaitTimer);
  ::DestroyWindow(ticker);
  return TRUE;
}

// ---- exports ----
using qvscripthost::run_statement;

QV_CAPI void QVVSI_ENABLE(HHSQ id, LPCSTR procedure) {
  run_statement<CQVEXECSCHEDULER>(id, [&](CQVEXECSCHEDULER& x) { return x.EXECENABLE(procedure); });
}
QV_CAPI void QVVSI_DISABLE(HHSQ id, LPCSTR procedure) {
  run_statement<CQVEXECSCHEDULER>(id, [&](CQVEXECSCHEDULER& x) { return x.EXECDISABLE(procedure); });
}
QV_CAPI void QVVSI_TERMINATEEVENT(HHSQ id) {
  run_statement<CQVEXECSCHEDULER>(id, [&](CQVEXECSCHEDULER& x) { return x.EXECTERMINATEEVENT(); });
}
QV_CAPI void QVVSI_SCHEDULEON(HHSQ id, LPCSTR procedure, LPCSTR days, LPCSTR times) {
  run_statement<CQVEXECSCHEDULER>(id, [&](CQVEXECSCHEDULER& x) { return x.EXECSCHEDULEON(procedure, days, times); });
}
QV_CAPI void QVVSI_SCHEDULEWAIT(HHSQ id) {
  run_statement<CQVEXECSCHEDULER>(id, [&](CQVEXECSCHEDULER& x) { return x.EXECSCHEDULEWAIT(); });
}
QV_CAPI void QVVSI_SCHEDULEOFF(HHSQ id, LPCSTR procedure) {
  run_statement<CQVEXECSCHEDULER>(id, [&](CQVEXECSCHEDULER& x) { return x.EXECSCHEDULEOFF(procedure); });
}
