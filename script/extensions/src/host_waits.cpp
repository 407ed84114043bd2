// The host-session layer's statements that take time: SENDKEY's guarded send, the waits for a
// host condition, the send-and-wait statements and the pauses DELAY and WAIT, each on the one
// wait class it shares with SCHEDULEWAIT (host_wait.h).
#include "host_wait.h"
#include "hsq_call.h"
#include "qvscripthost_internal.h"
#include "time_of_day.h"
#include "wait_time.h"

#include <platform/ascii.h>
#include <win/kernel.h>
#include <win/user.h>

#include <functional>
#include <string>
#include <vector>

using qvscripthost::kNotThisEmulation;
using qvscripthost::text_or_empty;
using qvscripthost::Ended;
using qvscripthost::HostWait;
using qvscripthost::NoteKind;
using qvscripthost::Poll;

namespace {
// The four texts must stay on consecutive ids in this order: 706 to 709 map to offsets 0 to 3, and
// EXECWAITLINETEXTS switches on that offset.
constexpr UINT kFirstLineStep = 706;  // "Set", "Wait", "Check", "Clear"
// In seconds. send_keys spends it twice, once before the keys go out and once after, so one send
// can take about 60 seconds.
constexpr int kSendKeyWait = 30;

// The strings of an array's first dimension, locked while the object lives.
class LockedTexts {
 public:
  // Collects pointers into the array's own data, not copies, so they hold only as long as this
  // object keeps the lock. A null array gives an empty list.
  explicit LockedTexts(SAFEARRAY** array) {
    if (!array || !*array) return;
    array_ = *array;
    LONG lower = 0, upper = -1;
    // A bound that cannot be read is turned into an empty range, which skips the access below and
    // leaves the count at 0.
    if (SafeArrayGetLBound(array_, 1, &lower) < 0 || SafeArrayGetUBound(array_, 1, &upper) < 0) upper = lower - 1;
    void* data = nullptr;
    if (upper >= lower && SafeArrayAccessData(array_, &data) >= 0) {
      locked_ = true;
      count_ = upper - lower + 1;
      VARTYPE type = VT_EMPTY;
      SafeArrayGetVartype(array_, &type);
      for (LONG i = 0; i < count_; ++i) {
        // An element that is null or holds no string still takes its place as "", so position i in
        // the list stays element i of the array and the indexes reported to the script fit.
        LPCSTR text = "";
        if (type == VT_BSTR) {
          BSTR item = static_cast<BSTR*>(data)[i];
          if (item) text = item;
        } else if (type == VT_VARIANT) {
          const VARIANT& item = static_cast<VARIANT*>(data)[i];
          if (item.vt == VT_BSTR && item.bstrVal) text = item.bstrVal;
        }
        texts_.push_back(text);
      }
    }
  }
  // Unlocks only what was locked; an empty or unreadable array was not accessed and must not be
  // unaccessed.
  ~LockedTexts() {
    if (locked_) SafeArrayUnaccessData(array_);
  }
  LONG count() const { return count_; }
  LPCSTR* texts() { return texts_.data(); }
  // No range check: the caller keeps i from 0 to count() - 1, whatever the array's own lower bound
  // is.
  LPCSTR at(LONG i) const { return texts_[static_cast<size_t>(i)]; }

 private:
  SAFEARRAY* array_ = nullptr;
  bool locked_ = false;
  LONG count_ = 0;
  std::vector<LPCSTR> texts_;
};
}  // namespace

// The event check comes first and holds for every emulation type. A session with no type chosen
// passes refuse_telnet but is turned away by refuse_other_than_telnet.
BOOL CQVEXECHSQAPI::WAITGUARDS(bool refuse_telnet, bool refuse_other_than_telnet) {
  if (ISEVENTPROCESSING()) return REFUSE(qvscripthost::kInsideEvent);
  if (refuse_telnet && m_nEmulation == kTypeTelnet) return REFUSE(kNotThisEmulation);
  if (refuse_other_than_telnet && m_nEmulation != kTypeTelnet) return REFUSE(kNotThisEmulation);
  return TRUE;
}

// Telnet leaves before the guards, so the refusal inside an event applies here only to the other
// types.
BOOL CQVEXECHSQAPI::EXECSENDKEY(LPCSTR keys) {
  if (m_nEmulation == kTypeTelnet) return EXECSENDKEYFAST(keys);
  if (!WAITGUARDS(false, false)) return FALSE;
  // CONNECTONDEMAND fills the answer only when it returns FALSE; the statement then ends with that
  // answer.
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  return send_keys(keys);
}

// Waits until WAITX succeeds, sends, then waits for WAITX again. The guards and the connection are
// the caller's job, which lets send_and_wait use this without repeating them.
BOOL CQVEXECHSQAPI::send_keys(LPCSTR keys) {
  if (m_nEmulation == kTypeTelnet) return send_keys_fast(keys);
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) return FALSE;
  uint16_t status = 0;
  // Before the send a failing WAITX is no error, whatever its status: it is polled again until the
  // time is up.
  auto ready = [&] { return HSQ(WAITX, status, static_cast<int16_t>(0)) ? Poll::kMet : Poll::kGoOn; };
  // A time-out, the stop mark and a cancelled note all end up here, and the keys are then not
  // sent.
  if (wait.run(kSendKeyWait, ready) != Ended::kMet) {
    wait.finish();
    return RETURNCODEMESSAGE(2015, nullptr);
  }
  uint16_t sent_status = 0;
  if (!HSQ(SENDKEYEM, sent_status, keys)) {
    // Keys that did not go out are reported as SENDKEYFAST reports them.
    wait.finish();
    return RETURNCODEMESSAGE(2000 + sent_status, nullptr);
  }
  // After the send, status 1 or 5 ends the wait at once, while other failures are polled again.
  // Either way the statement reports 2015, not the status itself.
  auto after = [&] {
    if (HSQ(WAITX, status, static_cast<int16_t>(0))) return Poll::kMet;
    return (status == 1 || status == 5) ? Poll::kFailed : Poll::kGoOn;
  };
  // run takes a new start time on each call, so this wait has its full 30 seconds although the
  // tick and the note are carried over from the first.
  Ended second = wait.run(kSendKeyWait, after);
  wait.finish();
  UINT code = second == Ended::kMet ? 2000 : 2015;
  return RETURNCODEMESSAGE(code, nullptr);
}

// The outcome goes to *ready alone: a wait that runs out still answers TRUE, with 0 there. A
// refusal, a failed connection or a missing timer leaves *ready untouched.
BOOL CQVEXECHSQAPI::EXECWAITX(LONG timeout, int16_t* ready) {
  if (!WAITGUARDS(true, false)) return FALSE;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) return FALSE;
  uint16_t status = 0;
  // run polls before it looks at the time, so a timeout of 0 still makes one check.
  Ended ended = wait.run(timeout, [&] { return HSQ(WAITX, status, static_cast<int16_t>(0)) ? Poll::kMet : Poll::kGoOn; });
  wait.finish();
  if (ready) *ready = ended == Ended::kMet ? 1 : 0;
  return TRUE;
}

// Turns the end of a wait into the result code. A failure carries the library's status, so a
// missing entry (154) gives 2154; a met wait gives 2000 and anything else the caller's not_met.
BOOL CQVEXECHSQAPI::waited(int ended, uint16_t status, UINT not_met) {
  if (ended == static_cast<int>(Ended::kFailed)) return RETURNCODEMESSAGE(2000 + status, nullptr);
  UINT code = ended == static_cast<int>(Ended::kMet) ? 2000 : not_met;
  return RETURNCODEMESSAGE(code, nullptr);
}

BOOL CQVEXECHSQAPI::EXECWAITTEXT(LONG timeout, LPCSTR text, int16_t row, int16_t column, int16_t* found_row,
                                 int16_t* found_column) {
  if (!WAITGUARDS(false, false)) return FALSE;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  return wait_text(timeout, text, row, column, found_row, found_column);
}

// SEARCHEM takes the start position in r and c and overwrites both with its result, a zero meaning
// not found. Each change is copied out at once. With start 5, 10 a miss that leaves 0, 0 is reset
// to 5, 10 before the next pass, but on a time-out the zeros stay, because after_check is not
// reached.
BOOL CQVEXECHSQAPI::wait_text(LONG timeout, LPCSTR text, int16_t row, int16_t column, int16_t* found_row, int16_t* found_column) {
  int16_t r = row, c = column;
  auto publish = [&] {
    if (found_row) *found_row = r;
    if (found_column) *found_column = c;
  };
  publish();
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) return FALSE;
  uint16_t status = 0;
  bool searched = false;
  wait.after_check = [&] {
    // A search that did not find the text starts again from the given position.
    if (searched) {
      r = row;
      c = column;
      publish();
    }
  };
  Ended ended = wait.run(timeout, [&] {
    searched = true;
    BOOL ok = HSQ(SEARCHEM, status, text, &r, &c);
    publish();
    if (!ok) return Poll::kFailed;
    return (r != 0 && c != 0) ? Poll::kMet : Poll::kGoOn;
  });
  wait.finish();
  return waited(static_cast<int>(ended), status, 2007);
}

BOOL CQVEXECHSQAPI::EXECWAITTEXTS(LONG timeout, int16_t* row, int16_t* column, int16_t* index, SAFEARRAY** texts) {
  if (!WAITGUARDS(false, false)) return FALSE;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  return wait_texts(timeout, row, column, index, texts);
}

// The list is locked for the whole wait, since each pass uses its pointers while messages and
// events run in between. An empty array matches nothing and waits out the time.
BOOL CQVEXECHSQAPI::wait_texts(LONG timeout, int16_t* row, int16_t* column, int16_t* index, SAFEARRAY** texts) {
  LockedTexts list(texts);
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) return FALSE;
  uint16_t status = 0;
  LONG found = -1;
  int16_t r = 0, c = 0;
  // Searches for the texts in array order, each from 1, 1, so the first one in the array that is
  // found wins, even if another stands earlier on the screen. r and c are set anew because each
  // search overwrites them.
  auto round = [&] {
    for (LONG i = 0; i < list.count(); ++i) {
      r = 1;
      c = 1;
      if (!HSQ(SEARCHEM, status, list.at(i), &r, &c)) return Poll::kFailed;
      if (r != 0 && c != 0) {
        found = i;
        return Poll::kMet;
      }
    }
    return Poll::kGoOn;
  };
  Ended ended = wait.run(timeout, round);
  wait.finish();
  // A failure returns before the outputs are written, so index, row and column keep the caller's
  // values.
  if (ended == Ended::kFailed) return RETURNCODEMESSAGE(2000 + status, nullptr);
  if (ended == Ended::kMet) {
    // Counted from 1 whatever the array's lower bound: the third element gives 3. That leaves 0
    // free for "none found", where row and column stay as they were.
    if (index) *index = static_cast<int16_t>(found + 1);
    if (row) *row = r;
    if (column) *column = c;
  } else if (index) {
    *index = 0;
  }
  return waited(static_cast<int>(ended), status, 2007);
}

// The common frame for waits that only need a poll. The poll returns a Poll value as an int and
// fills status, which is used for the code only when it answers kFailed.
BOOL CQVEXECHSQAPI::polled_wait(bool refuse_telnet, LONG timeout, const std::function<int(uint16_t&)>& poll, UINT not_met) {
  if (!WAITGUARDS(refuse_telnet, false)) return FALSE;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) return FALSE;
  uint16_t status = 0;
  Ended ended = wait.run(timeout, [&] { return static_cast<Poll>(poll(status)); });
  wait.finish();
  return waited(static_cast<int>(ended), status, not_met);
}

// An attribute value of 0 does not count as a match, so waiting for 0 runs until the time-out and
// gives 2006.
BOOL CQVEXECHSQAPI::EXECWAITATTRIBUTE(LONG timeout, int16_t row, int16_t column, int16_t attribute) {
  return polled_wait(true, timeout, [&](uint16_t& status) {
    int16_t value = 0, second = 0;
    if (!HSQ(READATTRIBUTE, status, row, column, &value, &second)) return static_cast<int>(Poll::kFailed);
    return static_cast<int>((value != 0 && value == attribute) ? Poll::kMet : Poll::kGoOn);
  }, 2006);
}

BOOL CQVEXECHSQAPI::EXECWAITCURSOR(LONG timeout, int16_t row, int16_t column) {
  return polled_wait(false, timeout, [&](uint16_t& status) {
    int16_t r = 0, c = 0;
    if (!HSQ(READCURSOR, status, &r, &c)) return static_cast<int>(Poll::kFailed);
    return static_cast<int>((r == row && c == column) ? Poll::kMet : Poll::kGoOn);
  }, 2002);
}

// Does nothing when no texts are prepared, so it can be called repeatedly. The mark is cleared
// even when the library lacks WAITSTOP.
void CQVEXECHSQAPI::end_line_wait() {
  if (!m_wLineWait) return;
  if (auto stop = HSQENTRYOF(WAITSTOP)) stop();
  m_wLineWait = 0;
}

// Works on telnet sessions only. Set prepares the texts, Wait and Check look for them, and Clear
// drops them; an unknown or null step answers FALSE.
BOOL CQVEXECHSQAPI::EXECWAITLINETEXTS(LPCSTR step, LONG timeout, int16_t* index, SAFEARRAY** texts) {
  if (!WAITGUARDS(false, true)) return FALSE;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  int which = -1;
  for (int i = 0; i < 4; ++i)
    if (platform::ascii::iequals(static_cast<LPCSTR>(qvscripthost::load_text(kFirstLineStep + static_cast<UINT>(i))), step ? step : ""))
      which = i;
  switch (which) {
    case 0: {  // Set
      LockedTexts list(texts);
      line_set(list.texts(), list.count());
      return TRUE;
    }
    case 1:  // Wait
      return line_wait(timeout, index);
    case 2: {  // Check
      // Without a Set before it, Check answers TRUE and leaves both the index and the result code
      // alone.
      if (!m_wLineWait) return TRUE;
      // Check looks once, without a note or a wait. Only found decides here: -1 means no text,
      // otherwise it is a position counted from 0.
      int16_t found = index ? *index : 0;
      if (auto check = HSQENTRYOF(WAITFORTEXT)) check(&found);
      else found = -1;
      return line_found(found != -1, found, index);
    }
    case 3:  // Clear
      end_line_wait();
      return TRUE;
    default:
      return FALSE;
  }
}

void CQVEXECHSQAPI::line_set(LPCSTR* texts, LONG count) {
  // Texts already prepared stay until the line wait ends.
  if (m_wLineWait) return;
  if (auto prepare = HSQENTRYOF(WAITLINEPREPARE)) prepare(texts, static_cast<int16_t>(count), GETPARENTWINDOW());
  // The mark opens Wait and Check, and it is what makes end_line_wait call WAITSTOP later.
  m_wLineWait = 1;
}

// Once started, the wait leaves the texts prepared however it ends, so another Wait or Check can
// follow until they are cleared. Only a missing timer drops them here.
BOOL CQVEXECHSQAPI::line_wait(LONG timeout, int16_t* index) {
  if (!m_wLineWait) return TRUE;
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) {
    end_line_wait();
    return FALSE;
  }
  int16_t found = index ? *index : 0;
  auto check = HSQENTRYOF(WAITFORTEXT);
  Ended ended = wait.run(timeout, [&] {
    // A missing entry or a FALSE from it ends the wait at once; line_found then reports it as
    // 2007, the same as a time-out.
    if (!check || !check(&found)) return Poll::kFailed;
    return found != -1 ? Poll::kMet : Poll::kGoOn;
  });
  wait.finish();
  return line_found(ended == Ended::kMet, found, index);
}

// Shifts the library's position to the script's count from 1: found 0 gives index 1 with 2000, and
// no match gives index 0 with 2007.
BOOL CQVEXECHSQAPI::line_found(bool met, int16_t found, int16_t* index) {
  if (index) *index = met ? static_cast<int16_t>(found + 1) : 0;
  return RETURNCODEMESSAGE(met ? 2000 : 2007, nullptr);
}

BOOL CQVEXECHSQAPI::send_and_wait(LPCSTR keys, const std::function<void()>& prepare, LONG timeout, int16_t* index,
                                   const std::function<BOOL()>& other_wait) {
  // On a telnet session the texts of a line wait still prepared give way to the statement's own.
  bool telnet = m_nEmulation == kTypeTelnet;
  // Needed because line_set keeps texts that are already prepared; without this the statement
  // would wait for the earlier ones.
  if (telnet) end_line_wait();
  // The guards and the session are those of the statements sent and waited with, taken once.
  if (!WAITGUARDS(false, false)) return FALSE;
  BOOL answer = TRUE;
  if (!CONNECTONDEMAND(&answer)) return answer;
  // The texts are prepared before the keys go out, so they are already in place when the host
  // answers.
  if (telnet) prepare();
  // Null or empty keys skip the send and go straight to the wait; a FALSE from the send ends the
  // statement without waiting.
  if (keys && *keys && !send_keys(keys)) return FALSE;
  return telnet ? line_wait(timeout, index) : other_wait();
}

BOOL CQVEXECHSQAPI::EXECSENDANDWAIT(LPCSTR keys, LONG timeout, LPCSTR text) {
  // The lambda below refers to this array, which works because send_and_wait calls it before
  // returning.
  LPCSTR one[1] = {text_or_empty(text)};
  // The index and the position found are not handed back.
  int16_t index = 0;
  return send_and_wait(keys, [&] { line_set(one, 1); }, timeout, &index, [&] {
    int16_t row = 0, column = 0;
    return wait_text(timeout, text, 1, 1, &row, &column);
  });
}

BOOL CQVEXECHSQAPI::EXECSENDANDWAITARR(LPCSTR keys, LONG timeout, SAFEARRAY** texts, int16_t* index) {
  // The lock covers only the preparing, so the array is free while the keys are sent. On other
  // sessions wait_texts takes a lock of its own.
  return send_and_wait(keys, [&] {
    LockedTexts list(texts);
    line_set(list.texts(), list.count());
  }, timeout, index, [&] {
    int16_t row = 0, column = 0;
    return wait_texts(timeout, &row, &column, index, texts);
  });
}

// Inside an event the pause is skipped and answers TRUE, where the host waits refuse. Otherwise it
// also answers TRUE when cut short by Cancel or the stop mark; the destructor removes the tick and
// the note.
BOOL CQVEXECHSQAPI::EXECDELAY(LONG seconds) {
  if (ISEVENTPROCESSING()) return TRUE;
  HostWait wait(*this, NoteKind::kDelay);
  if (!wait.start()) return FALSE;
  wait.run(seconds, nullptr);
  return TRUE;
}


BOOL CQVEXECHSQAPI::EXECWAIT(LPCSTR time_text) {
  if (ISEVENTPROCESSING()) return TRUE;
  long fields[3] = {0, 0, 0};
  qvscripthost::wait_fields(time_text, fields);
  // The time of day becomes a number of seconds from now, which serves as the time-out of an
  // ordinary wait without a poll.
  LONG target = qvscripthost::wait_seconds(fields, qvscripthost::local_now());
  HostWait wait(*this, NoteKind::kWait);
  // Must be set before start, which calls it just before showing the note.
  wait.before_show = [&](CQVNote* note) {
    note->SetDlgItemText(1003, qvscripthost::clock_text(fields[0], fields[1], fields[2]).c_str());
  };
  // Replaces the countdown that run would otherwise write, so the note shows the current time on
  // each pass.
  wait.on_pass = [](CQVNote* note) { note->SetDlgItemText(1002, qvscripthost::clock_text(qvscripthost::local_now()).c_str()); };
  if (!wait.start()) return FALSE;
  wait.run(target, nullptr);
  return TRUE;
}

// ---- exports ----
using qvscripthost::run_statement;
// Relies on the export naming its first parameter id. The call is pasted after "x.", so it must be
// a member of CQVEXECHSQAPI.
#define QVSH_HOST(call) run_statement<CQVEXECHSQAPI>(id, [&](CQVEXECHSQAPI& x) { return x.call; })
QV_CAPI void QVVSI_WAITX(HHSQ id, LONG timeout, int16_t* ready) { QVSH_HOST(EXECWAITX(timeout, ready)); }
QV_CAPI void QVVSI_WAITTEXT(HHSQ id, LONG timeout, LPCSTR text, int16_t row, int16_t column, int16_t* found_row,
                            int16_t* found_column) {
  QVSH_HOST(EXECWAITTEXT(timeout, text, row, column, found_row, found_column));
}
QV_CAPI void QVVSI_WAITTEXTS(HHSQ id, LONG timeout, int16_t* row, int16_t* column, int16_t* index, SAFEARRAY** texts) {
  QVSH_HOST(EXECWAITTEXTS(timeout, row, column, index, texts));
}
QV_CAPI void QVVSI_WAITATTRIBUTE(HHSQ id, LONG timeout, int16_t row, int16_t column, int16_t attribute) {
  QVSH_HOST(EXECWAITATTRIBUTE(timeout, row, column, attribute));
}
QV_CAPI void QVVSI_WAITCURSOR(HHSQ id, LONG timeout, int16_t row, int16_t column) { QVSH_HOST(EXECWAITCURSOR(timeout, row, column)); }
QV_CAPI void QVVSI_WAITLINETEXTS(HHSQ id, LPCSTR step, LONG timeout, int16_t* index, SAFEARRAY** texts) {
  QVSH_HOST(EXECWAITLINETEXTS(step, timeout, index, texts));
}
QV_CAPI void QVVSI_SENDANDWAIT(HHSQ id, LPCSTR keys, LONG timeout, LPCSTR text) { QVSH_HOST(EXECSENDANDWAIT(keys, timeout, text)); }
// Here index comes after the texts, while QVVSI_WAITTEXTS and QVVSI_WAITLINETEXTS take it before
// them.
QV_CAPI void QVVSI_SENDANDWAITARR(HHSQ id, LPCSTR keys, LONG timeout, SAFEARRAY** texts, int16_t* index) {
  QVSH_HOST(EXECSENDANDWAITARR(keys, timeout, texts, index));
}
QV_CAPI void QVVSI_DELAY(HHSQ id, LONG seconds) { QVSH_HOST(EXECDELAY(seconds)); }
QV_CAPI void QVVSI_WAIT(HHSQ id, LPCSTR time_text) { QVSH_HOST(EXECWAIT(time_text)); }
#undef QVSH_HOST
