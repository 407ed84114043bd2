// The scheduler layer: background procedures run at every event check, procedures scheduled on
// weekdays at a time of day or at regular times within a daily range, and the event check
// itself (ONEVENT) that the engine's idle callback and the waiting statements call.
#include "host_wait.h"
#include "qvscripthost_internal.h"
#include "schedule_times.h"
#include "time_of_day.h"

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
constexpr UINT kFirstDayName = 801;

// Wraps the times in a CObject so that m_schedules can hold them. The map stores plain pointers,
// so whoever takes an entry out must delete it.
class CQVSCHEDULE : public CObject {
 public:
  ScheduleTimes times;
};

// The address found by ordinal is cast to this type unchecked, so the signature has to match the
// engine's function exactly.
typedef int32_t (*CallByNameProc)(int32_t context, const char* name, int32_t, int32_t);

// Looked up anew for each call and not kept. Null when the engine is not loaded or lacks the
// ordinal.
CallByNameProc call_by_name() {
  // The engine is the one the script engine library loaded for the session.
  HINSTANCE engine = GetModuleHandle("ENABLE");
  if (!engine) return nullptr;
  return reinterpret_cast<CallByNameProc>(reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCE(ENABLE_ORD_CALLBYNAME))));
}

// The clock is read once, so weekday and seconds belong to the same moment. For
// "09:00:00-10:00:00/00:20:00" on a chosen day at 09:25 (33900), the candidate 33600 is past and
// 34800 is taken, so next is now + 900, that is 09:40.
void compute_next(ScheduleTimes& s) {
  int64_t now = platform::desktop_time();
  struct tm local = qvscripthost::local_at(now);
  s.next = qvscripthost::next_time(s, now, local.tm_wday, qvscripthost::seconds_of_day(local));
}

}  // namespace

CQVEXECSCHEDULER::CQVEXECSCHEDULER(HHSQ id, HWND parent) : CQVEXECFILE(id, parent) {}

CQVEXECSCHEDULER::~CQVEXECSCHEDULER() noexcept(false) { clear_events(); }

// The background list holds names only, while the schedules are owned objects and must be deleted,
// not just dropped from the map.
void CQVEXECSCHEDULER::clear_events() {
  m_background.RemoveAll();
  qvscripthost::delete_values(m_schedules);
}

// Clears the state of an earlier run before the lower layer prepares, so that ONEVENT does not
// compare a new script's first event with the last one of the script before.
void CQVEXECSCHEDULER::PREPARECONTEXT(BOOL debug) {
  m_wNotesShown = 1;
  m_wEventProcessing = 0;
  m_nLastEvent = -1;
  m_lLastEvent = 0;
  CQVEXECFILE::PREPARECONTEXT(debug);
}

// Names and schedules go before the context does, so no later event check finds a procedure to
// call in it.
void CQVEXECSCHEDULER::FREECONTEXT() {
  clear_events();
  m_wEventProcessing = 0;
  CQVEXECFILE::FREECONTEXT();
}

void CQVEXECSCHEDULER::LOADPROTOTYPER() {
  REGISTERINCLUDE(IDS_QVSCHED_INC, 1);
  CQVEXECFILE::LOADPROTOTYPER();
}

// A missing engine gives the same status as an unknown procedure. While the flag is set, ONEVENT
// returns at once and EXECSCHEDULEWAIT refuses.
LONG CQVEXECSCHEDULER::run_procedure(LPCSTR name) {
  CallByNameProc call = call_by_name();
  if (!call) return ENABLE_E_NOTFOUND;
  m_wEventProcessing = 1;
  LONG status = call(GETMAINCONTEXT(), name, 0, 0);
  m_wEventProcessing = 0;
  return status;
}

void CQVEXECSCHEDULER::ONEVENT(LONG value, int a, int b) {
  // A procedure that itself causes an event check must not start the procedures again from within.
  if (m_wEventProcessing) return;
  // With -1 the check always goes on; otherwise an event with the same a and b as the last one is
  // dropped, for the lower layer too.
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
    // This reference is good only until the procedure runs, since the procedure may delete its own
    // schedule; hence the second Lookup afterwards.
    const ScheduleTimes& t = static_cast<CQVSCHEDULE*>(found)->times;
    if (t.next == 0 || platform::desktop_time() < t.next) continue;
    run_procedure(name);
    // Counted from the end of the run, so times missed meanwhile are not made up: with a
    // one-minute interval, a run from 10:00:00 to 10:02:30 is followed by one at 10:03:00.
    if (m_schedules.Lookup(name, found)) compute_next(static_cast<CQVSCHEDULE*>(found)->times);
  }
  CQVEXECFILE::ONEVENT(value, a, b);
}

// -1 means no such schedule, 0 a schedule that never comes due, anything else the calendar time of
// the next run.
int64_t CQVEXECSCHEDULER::GETNEXTRUN(LPCSTR procedure) const {
  CObject* found = nullptr;
  if (!procedure || !m_schedules.Lookup(procedure, found)) return -1;
  return static_cast<CQVSCHEDULE*>(found)->times.next;
}

// The procedure runs once right away, which also shows whether it exists; an unknown name is
// refused and not added.
BOOL CQVEXECSCHEDULER::EXECENABLE(LPCSTR procedure) {
  CString name = procedure ? procedure : "";
  if (run_procedure(name) == ENABLE_E_NOTFOUND) return REFUSE(kEventNotFound);
  // Searched after the run, because the procedure may have enabled itself. Names stay unique, so
  // each runs once per check and EXECDISABLE can stop at the first match.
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

// Takes away the background procedures only; schedules stay until EXECSCHEDULEOFF or clear_events.
BOOL CQVEXECSCHEDULER::EXECTERMINATEEVENT() {
  m_background.RemoveAll();
  return TRUE;
}

BOOL CQVEXECSCHEDULER::EXECSCHEDULEON(LPCSTR procedure, LPCSTR days, LPCSTR times) {
  // Held by the unique_ptr until the map takes it over, so the early returns below free it.
  auto schedule = std::make_unique<CQVSCHEDULE>();
  qvscripthost::parse_days(days, schedule->times.days);
  if (!qvscripthost::parse_times(times, &schedule->times)) {
    // A malformed times text is named, not passed over in silence.
    return REFUSE(kTimeExpected);
  }
  compute_next(schedule->times);
  CString name = procedure ? procedure : "";
  CObject* existing = nullptr;
  // The schedule already under this name stays as it is and the new one is discarded; changing its
  // times takes an EXECSCHEDULEOFF first.
  if (m_schedules.Lookup(name, existing)) return TRUE;
  m_schedules.SetAt(name, schedule.release());
  return TRUE;
}

BOOL CQVEXECSCHEDULER::EXECSCHEDULEOFF(LPCSTR procedure) {
  CObject* found = nullptr;
  if (procedure && m_schedules.Lookup(procedure, found)) {
    // The key goes before the object, so the map never holds a dangling pointer. An unknown name
    // is no error.
    m_schedules.RemoveKey(procedure);
    delete found;
  }
  return TRUE;
}

void CQVEXECSCHEDULER::show_time(CQVNote* note) {
  if (!note || !note->m_wOpen) return;
  struct tm local = qvscripthost::local_now();
  note->SetDlgItemText(1013, qvscripthost::clock_text(local).c_str());
  CString day = qvscripthost::load_text(kFirstDayName + static_cast<UINT>(local.tm_wday));
  char text[64];
  std::snprintf(text, sizeof text, "%s (%02d %02d %02d)", static_cast<LPCSTR>(day), local.tm_mday, local.tm_mon + 1,
                local.tm_year);
  note->SetDlgItemText(1014, text);
}

BOOL CQVEXECSCHEDULER::EXECSCHEDULEWAIT() {
  // Inside a procedure ONEVENT does nothing, so no schedule could run or be taken away to end the
  // wait.
  if (m_wEventProcessing) return REFUSE(qvscripthost::kInsideEvent);
  // Without schedules there is nothing to wait for.
  if (m_schedules.IsEmpty()) return TRUE;
  // The wait of the timed statements without a time-out: each second the note's clock, then the
  // event check, which may take the last schedule away and so end the wait.
  qvscripthost::HostWait wait(*this, qvscripthost::NoteKind::kAbort);
  // The same callback fills the note before it appears, so it does not show empty fields for the
  // first second.
  wait.before_show = [this](CQVNote* note) { show_time(note); };
  wait.on_second = wait.before_show;
  wait.after_event = [this] { return m_schedules.IsEmpty() != FALSE; };
  if (!wait.start()) return FALSE;
  wait.run(std::nullopt, nullptr);
  return TRUE;
}

// ---- exports ----
using qvscripthost::run_statement;

// This and the exports below only forward; a FALSE from the member makes run_statement stop the
// script.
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
