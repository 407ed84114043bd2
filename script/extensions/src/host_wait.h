// One wait of a statement that takes time: the one-second tick on a window of the layer's own,
// the countdown note, and the loop that polls, counts down, lets due scheduled events run and
// pumps messages as the executer's pump does (its hooks, the player's accelerators and Watch
// dialog).
#pragma once

#include "qvscripthost.h"

#include <functional>
#include <memory>
#include <optional>

namespace qvscripthost {

enum class Poll { kGoOn, kMet, kFailed };
enum class Ended { kMet, kFailed, kNotMet };
// The note a wait shows: the countdown, WAIT's target time, SCHEDULEWAIT's clock and Abort.
enum class NoteKind { kDelay, kWait, kAbort };

class HostWait {
 public:
  HostWait(CQVEXECSCHEDULER& x, NoteKind note) : x_(x), kind_(note) {}
  ~HostWait() { finish(); }
  HostWait(const HostWait&) = delete;
  HostWait& operator=(const HostWait&) = delete;

  // The tick and the note; false (after the message box) when no timer can be had.
  bool start();
  // Runs the loop for timeout seconds with the poll (none: never met). Without a time-out
  // (std::nullopt) it ends on the stop mark, the note's Cancel or Abort, or when after_event
  // answers true (kMet).
  Ended run(std::optional<LONG> timeout, const std::function<Poll()>& poll);
  void finish();

  std::function<void(CQVNote*)> before_show;  // fills the note before it shows
  std::function<void(CQVNote*)> on_pass;      // writes the note on each pass (else the count)
  std::function<void(CQVNote*)> on_second;    // writes the note when the second changes, before the event check
  std::function<void()> after_check;          // runs once a pass got past the time-out check
  std::function<bool()> after_event;          // after each second's event check; true ends the wait

 private:
  CQVEXECSCHEDULER& x_;
  NoteKind kind_;
  HWND ticker_ = nullptr;
  std::unique_ptr<CQVNote> note_;
};

}  // namespace qvscripthost
