// The wait class of the statements that take time (host_wait.h), used by the scheduler
// layer's SCHEDULEWAIT and by the host-session layer's waits above it.
#include "host_wait.h"

#include <platform/clock.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace qvscripthost {

namespace {
constexpr UINT kNoTimers = 500;  // of the script engine library
constexpr UINT kWaitTimer = 1;

int64_t now_seconds() { return platform::desktop_time(); }
}  // namespace

bool HostWait::start() {
  // The tick goes to a window of the layer's own, so no timer of the host's windows is touched.
  ticker_ = ::CreateWindow("STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!ticker_ || !::SetTimer(ticker_, kWaitTimer, 1000, nullptr)) {
    if (ticker_) ::DestroyWindow(ticker_);
    ticker_ = nullptr;
    char text[256] = {};
    ::LoadString(GetModuleHandle("QVBASIC"), kNoTimers, text, sizeof text);
    ::MessageBox(x_.GETPARENTWINDOW(), text, nullptr, MB_OK);
    return false;
  }
  if (x_.ARENOTESSHOWN()) {
    CWnd* owner = CWnd::FromHandle(x_.GETPARENTWINDOW());
    switch (kind_) {
      case NoteKind::kDelay: note_ = std::make_unique<CQVDelayNote>(owner); break;
      case NoteKind::kWait: note_ = std::make_unique<CQVWaitNote>(owner); break;
      case NoteKind::kAbort: note_ = std::make_unique<CQVAbortNote>(owner); break;
    }
    if (!note_->m_wOpen) {
      note_.reset();
    } else {
      note_->SetWindowText(x_.GETTITLE());
      if (before_show) before_show(note_.get());
      note_->ShowWindow(SW_SHOW);
    }
  }
  return true;
}

Ended HostWait::run(std::optional<LONG> timeout, const std::function<Poll()>& poll) {
  int64_t started = now_seconds();
  LONG seen = 0;  // whole seconds elapsed at the last event check
  while (!x_.ISSTOPPING()) {
    if (poll) {
      Poll answer = poll();
      if (answer == Poll::kMet) return Ended::kMet;
      if (answer == Poll::kFailed) return Ended::kFailed;
    }
    if (timeout && *timeout - seen <= 0) return Ended::kNotMet;
    if (after_check) after_check();
    LONG elapsed = static_cast<LONG>(now_seconds() - started);
    if (elapsed != seen) {
      seen = elapsed;
      if (note_ && on_second) on_second(note_.get());
      x_.ONEVENT(-1, 0, 0);
      if (after_event && after_event()) return Ended::kMet;
    }
    if (note_) {
      if (!note_->m_wOpen) return Ended::kNotMet;
      if (on_pass) {
        on_pass(note_.get());
      } else if (timeout) {
        char text[32];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(*timeout - seen));
        note_->SetDlgItemText(1001, text);
      }
    }
    x_.PUMPMESSAGESCALLBACK(2);
    if (x_.ISSTOPPING() || (note_ && !note_->m_wOpen)) break;
    ::WaitMessage();
  }
  return Ended::kNotMet;
}

void HostWait::finish() {
  note_.reset();
  if (ticker_) {
    ::KillTimer(ticker_, kWaitTimer);
    ::DestroyWindow(ticker_);
    ticker_ = nullptr;
  }
}

}  // namespace qvscripthost
