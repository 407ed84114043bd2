// Message queues (one per task), sent and posted messages, GetMessage/PeekMessage, dispatch and
// timers.
//
// A task's queue holds, in the order GetMessage looks at them: messages other tasks sent and
// wait for, posted messages, input messages, the quit request, then the generated ones
// (WM_PAINT from the paint source, WM_TIMER from due timers). WM_TIMER is never queued: a due
// timer yields one WM_TIMER until it is taken, and is next due one period after it was taken.
#include <platform/clock.h>
#include <platform/hooks_internal.h>
#include <platform/sched.h>
#include <platform/windows_internal.h>
#include <win/tasks.h>
#include <win/user.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr size_t kMaxQueued = 1u << 20;  // a runaway poster cannot take all memory

struct SentRecord {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  Task* sender;
  LRESULT result = 0;
  bool replied = false;
};

struct Handling {
  SentRecord* rec;  // nullptr once replied (the sender may have returned)
};

struct Timer {
  HWND hwnd;
  UINT id;
  TIMERPROC proc;
  uint64_t period;
  uint64_t due;
  bool reported = false;
};

// The posted messages, oldest first: a ring whose room doubles when it is full. Taking the
// oldest (nearly always the one taken) moves nothing; taking another closes the gap by moving
// the younger ones down one place, so the order stays that of the posts.
class PostedRing {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  const MSG& operator[](size_t i) const { return buf_[(head_ + i) & (room_ - 1)]; }
  MSG& operator[](size_t i) { return buf_[(head_ + i) & (room_ - 1)]; }
  // A new youngest message, for the caller to fill in.
  MSG& emplace_back() {
    if (count_ == room_) grow();
    return buf_[(head_ + count_++) & (room_ - 1)];
  }
  void pop_front() {
    head_ = (head_ + 1) & (room_ - 1);
    if (--count_ == 0) settle();
  }
  void erase(size_t i) {
    if (i == 0) {
      pop_front();
      return;
    }
    for (size_t j = i; j + 1 < count_; ++j) (*this)[j] = (*this)[j + 1];
    if (--count_ == 0) settle();
  }
  template <class Pred>
  void remove_if(Pred gone) {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (gone((*this)[i])) continue;
      if (kept != i) (*this)[kept] = (*this)[i];
      ++kept;
    }
    count_ = kept;
    if (count_ == 0) settle();
  }

 private:
  static constexpr size_t kFirstRoom = 16;
  static constexpr size_t kKeptRoom = 4096;  // emptied, a ring larger than this gives its room back

  void grow() {
    size_t room = room_ ? room_ * 2 : kFirstRoom;
    std::unique_ptr<MSG[]> buf(new MSG[room]);
    for (size_t i = 0; i < count_; ++i) buf[i] = (*this)[i];
    buf_ = std::move(buf);
    room_ = room;
    head_ = 0;
  }
  void settle() {
    head_ = 0;
    if (room_ > kKeptRoom) {
      buf_.reset();
      room_ = 0;
    }
  }

  std::unique_ptr<MSG[]> buf_;
  size_t room_ = 0;  // a power of two (or 0)
  size_t head_ = 0;
  size_t count_ = 0;
};

// What every post and every PeekMessage touches comes first, in one cache line; the queues of
// sent and input messages follow (their emptiness is looked at on the same roads).
struct alignas(64) Queue {
  PostedRing posted;
  DWORD msg_time = 0;
  UINT new_bits = 0;
  POINT msg_pos{0, 0};
  int polls_skipped = 0;  // PeekMessage calls since the last look at the descriptors
  bool fresh = false;
  bool quit = false;
  int quit_code = 0;
  std::deque<SentRecord*> sent;
  std::deque<MSG> input;
  std::vector<Timer> timers;
  std::vector<Handling> handling;
};

// See PeekMessage.
constexpr int kPollEvery = 4;

void reply(SentRecord* rec, LRESULT result) {
  rec->result = result;
  rec->replied = true;
  task_signal(rec->sender);
}

// The queue last looked up, with its task: the running task asks for its own queue in every
// message call. Touched by the baton holder only; forgotten when that queue goes.
Task* g_last_task = nullptr;
Queue* g_last_queue = nullptr;

void destroy_queue(void* p) {
  Queue* q = static_cast<Queue*>(p);
  if (q == g_last_queue) {
    g_last_task = nullptr;
    g_last_queue = nullptr;
  }
  for (SentRecord* rec : q->sent) reply(rec, 0);
  delete q;
}

int queue_slot() {
  static int slot = register_task_slot(destroy_queue);
  return slot;
}

// The look-up behind Q, kept out of line so that Q's own road stays a compare and a load.
__attribute__((noinline)) Queue* find_queue(Task* task) {
  Queue* q = static_cast<Queue*>(task_slot(task, queue_slot()));
  if (!q) {
    q = new Queue;
    set_task_slot(task, queue_slot(), q);
  }
  g_last_task = task;
  g_last_queue = q;
  return q;
}

inline Queue* Q(Task* task) {
  if (!task) return nullptr;
  if (task == g_last_task) return g_last_queue;
  return find_queue(task);
}

PaintSource& paint_source() {
  static PaintSource* s = new PaintSource;
  return *s;
}

uint16_t g_next_timer_id = 0x6000;

bool range_match(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  if (lo <= hi) return msg >= lo && msg <= hi;
  return msg >= lo || msg <= hi;
}

bool hwnd_match(HWND hwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
  return hwnd == filter;
}

bool match(const MSG& m, HWND filter, UINT lo, UINT hi) {
  return hwnd_match(m.hwnd, filter) && range_match(m.message, lo, hi);
}

// Handles every message other tasks sent to this task and wait for.
__attribute__((noinline)) void process_sent_now(Queue* q) {
  while (!q->sent.empty()) {
    SentRecord* rec = q->sent.front();
    q->sent.pop_front();
    q->handling.push_back(Handling{rec});
    size_t depth = q->handling.size();
    LRESULT r = 0;
    if (IsWindow(rec->hwnd)) {
      UINT m = rec->msg;
      WPARAM w = rec->wparam;
      LPARAM l = rec->lparam;
      call_callwndproc_hook(rec->hwnd, &m, &w, &l, true);
      r = wm::call_window_proc(rec->hwnd, m, w, l);
    }
    SentRecord* still = q->handling[depth - 1].rec;
    q->handling.resize(depth - 1);
    if (still) reply(still, r);
  }
}

inline void process_sent(Queue* q) {
  if (!q->sent.empty()) process_sent_now(q);
}

uint64_t next_timer_due(Queue* q) {
  uint64_t due = kNoDeadline;
  for (const Timer& t : q->timers) due = std::min(due, t.due);
  return due;
}

// When the next timer the filter lets through falls due (a due timer the filter hides must
// not wake a waiting GetMessage again and again).
uint64_t next_timer_due(Queue* q, HWND filter, UINT lo, UINT hi) {
  if (!range_match(WM_TIMER, lo, hi)) return kNoDeadline;
  uint64_t due = kNoDeadline;
  for (const Timer& t : q->timers) {
    if (hwnd_match(t.hwnd, filter)) due = std::min(due, t.due);
  }
  return due;
}

DWORD pack_point(POINT p) {
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

// Gives posted message i to the caller, taken out of the queue when remove; it is then the
// message GetMessageTime and GetMessagePos describe.
inline void take_posted(Queue* q, size_t i, MSG* out, bool remove) {
  *out = q->posted[i];
  if (remove) q->posted.erase(i);
  q->msg_time = out->time;
  q->msg_pos = out->pt;
}

// Finds the next message for the calling task. Returns false when there is none.
bool retrieve(Task* self, Queue* q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  process_sent(q);
  q->fresh = false;
  for (size_t i = 0, n = q->posted.size(); i < n; ++i) {
    if (!match(q->posted[i], filter, lo, hi)) continue;
    take_posted(q, i, out, remove);
    return true;
  }
  for (size_t i = 0; i < q->input.size();) {
    if (!match(q->input[i], filter, lo, hi)) {
      ++i;
      continue;
    }
    MSG m = q->input[i];
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
        m.message == WM_SYSKEYUP) {
      // The keyboard hooks see the key first; a hook that answers nonzero throws it away.
      if (call_keyboard_hook(m.wParam, m.lParam, remove)) {
        if (i < q->input.size() && q->input[i].hwnd == m.hwnd && q->input[i].message == m.message &&
            q->input[i].wParam == m.wParam && q->input[i].lParam == m.lParam && q->input[i].time == m.time) {
          q->input.erase(q->input.begin() + static_cast<std::ptrdiff_t>(i));
          wm::note_input_taken(m);
        }
        continue;
      }
      // A hook may have taken messages out of the queue itself: look again.
      if (i >= q->input.size() || q->input[i].message != m.message || q->input[i].time != m.time) {
        i = 0;
        continue;
      }
    }
    *out = m;
    if (remove) {
      q->input.erase(q->input.begin() + static_cast<std::ptrdiff_t>(i));
      wm::note_input_taken(*out);
    }
    q->msg_time = out->time;
    q->msg_pos = out->pt;
    return true;
  }
  if (q->quit && hwnd_match(nullptr, filter) && range_match(WM_QUIT, lo, hi)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0, static_cast<DWORD>(now_ms()), cursor_position()};
    if (remove) q->quit = false;
    return true;
  }
  if (paint_source()) {
    MSG m{};
    if (paint_source()(self, filter, &m) && match(m, filter, lo, hi)) {
      *out = m;
      out->time = static_cast<DWORD>(now_ms());
      out->pt = cursor_position();
      return true;
    }
  }
  if (range_match(WM_TIMER, lo, hi)) {
    uint64_t now = now_ms();
    Timer* best = nullptr;
    for (Timer& t : q->timers) {
      if (t.due <= now && hwnd_match(t.hwnd, filter) && (!best || t.due < best->due)) best = &t;
    }
    if (best) {
      *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
                 static_cast<DWORD>(now), cursor_position()};
      if (remove) {
        best->due = now + best->period;
        best->reported = false;
      } else {
        best->reported = true;
      }
      q->msg_time = out->time;
      q->msg_pos = out->pt;
      return true;
    }
  }
  return false;
}

// retrieve's commonest case on its shortest road: no filter, no sent message waiting, and a
// posted one (a loop taking one socket or posted message per call); false leaves it to retrieve.
inline bool take_oldest_posted(Queue* q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  if (!q || filter || lo || hi || !q->sent.empty() || q->posted.empty()) return false;
  q->fresh = false;
  take_posted(q, 0, out, remove);
  return true;
}

bool bad_filter(HWND filter) {
  return filter && filter != reinterpret_cast<HWND>(-1) && !IsWindow(filter);
}

bool post_input(Task* task, const MSG& m) {
  Queue* q = Q(task);
  if (!q || q->input.size() >= kMaxQueued) return false;
  q->input.push_back(m);
  q->fresh = true;
  q->new_bits |= (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ? QS_KEY
                 : m.message == WM_MOUSEMOVE                            ? QS_MOUSEMOVE
                                                                        : QS_MOUSEBUTTON;
  task_signal(task);
  return true;
}

// PostMessage and PostAppMessage: the message is written straight into the target's queue,
// stamped with the coarse clock (posts come in floods; their time needs no finer grain).
bool post_posted(Task* task, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Queue* q = Q(task);
  if (!q || q->posted.size() >= kMaxQueued) return false;
  MSG& m = q->posted.emplace_back();
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = static_cast<DWORD>(now_ms_coarse());
  m.pt = cursor_position();
  q->fresh = true;
  q->new_bits |= QS_POSTMESSAGE;
  task_signal(task);
  return true;
}

Queue* timer_queue(HWND hwnd) {
  if (hwnd) {
    Task* t = window_task(hwnd);
    return t ? Q(t) : nullptr;
  }
  return Q(current_task_inline());
}

uint64_t hook_next_due(Task* task) {
  Queue* q = static_cast<Queue*>(task_slot(task, queue_slot()));
  return q ? next_timer_due(q) : kNoDeadline;
}

void hook_dispatch_due(Task* task) {
  Queue* q = static_cast<Queue*>(task_slot(task, queue_slot()));
  if (!q) return;
  uint64_t now = now_ms();
  std::vector<std::pair<HWND, UINT>> due;
  std::vector<Timer> sorted = q->timers;
  std::sort(sorted.begin(), sorted.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
  for (const Timer& t : sorted) {
    if (t.due <= now) due.emplace_back(t.hwnd, t.id);
  }
  for (const auto& entry : due) {
    // Plain names, not structured bindings: clang 14 cannot capture those in the lambda.
    HWND hwnd = entry.first;
    UINT id = entry.second;
    q = static_cast<Queue*>(task_slot(task, queue_slot()));
    if (!q) return;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end() || it->due > now) continue;
    MSG m{it->hwnd, WM_TIMER, it->id, reinterpret_cast<LPARAM>(it->proc), static_cast<DWORD>(now), cursor_position()};
    it->due = now + it->period;
    it->reported = false;
    q->msg_time = m.time;
    DispatchMessage(&m);
  }
}

struct Init {
  Init() {
    queue_slot();
    set_timer_hooks(hook_next_due, hook_dispatch_due);
  }
};
Init init;

}  // namespace

void set_paint_source(PaintSource source) { paint_source() = std::move(source); }

bool post_input_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, POINT pt) {
  Task* t = window_task(hwnd);
  if (!t) return false;
  return post_input(t, MSG{hwnd, msg, wparam, lparam, static_cast<DWORD>(now_ms()), pt});
}

bool task_has_input(Task* task) {
  Queue* q = static_cast<Queue*>(task_slot(task, queue_slot()));
  if (!q) return false;
  if (!q->sent.empty() || !q->posted.empty() || !q->input.empty() || q->quit) return true;
  uint64_t now = now_ms();
  for (const Timer& t : q->timers) {
    if (t.due <= now) return true;
  }
  return false;
}

namespace wm {

void forget_window_messages(HWND hwnd) {
  for_each_task([hwnd](Task* task) {
    Queue* q = static_cast<Queue*>(task_slot(task, queue_slot()));
    if (!q) return;
    auto gone = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
    q->posted.remove_if(gone);
    q->input.erase(std::remove_if(q->input.begin(), q->input.end(), gone), q->input.end());
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                    q->timers.end());
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      if ((*it)->hwnd == hwnd) {
        reply(*it, 0);
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
  });
}

}  // namespace wm

}  // namespace platform

using platform::Q;

QV_CAPI LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  using namespace platform;
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    for_each_child_window(nullptr, [&](HWND h) {
      all.push_back(h);
      return true;
    });
    for (HWND h : all) {
      if (IsWindow(h)) SendMessage(h, msg, wparam, lparam);
    }
    return 0;
  }
  Task* target = window_task(hwnd);
  if (!target) return 0;
  Task* self = current_task_inline();
  if (target == self) {
    call_callwndproc_hook(hwnd, &msg, &wparam, &lparam, false);
    return wm::call_window_proc(hwnd, msg, wparam, lparam);
  }
  // A thread that is no task (a worker, or the program's own thread once its task has ended, as
  // at exit) has no queue to wait on for the reply: the message is not delivered.
  if (!self) return 0;
  SentRecord rec{hwnd, msg, wparam, lparam, self};
  Queue* tq = Q(target);
  tq->sent.push_back(&rec);
  tq->fresh = true;
  tq->new_bits |= QS_SENDMESSAGE;
  task_signal(target);
  Queue* mine = Q(self);
  while (!rec.replied) {
    process_sent(mine);  // sends to us while we wait (nested sends between two tasks)
    if (rec.replied) break;
    task_wait(kNoDeadline);
  }
  return rec.result;
}

namespace {

// PostMessage's other cases: a thread that is no task, no window (the task's own queue), the
// broadcast.
__attribute__((noinline)) BOOL post_message_other(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  using namespace platform;
  if (!task_of_this_thread() && hwnd) {
    // A thread that is no task (a worker) must not touch the queues while a task runs: the
    // post is made on the loop instead.
    run_on_loop([=] { PostMessage(hwnd, msg, wparam, lparam); });
    return TRUE;
  }
  if (!hwnd) return PostAppMessage(GetCurrentTask(), msg, wparam, lparam);
  // HWND_BROADCAST: every top-level window.
  std::vector<HWND> all;
  for_each_child_window(nullptr, [&](HWND h) {
    all.push_back(h);
    return true;
  });
  for (HWND h : all) PostMessage(h, msg, wparam, lparam);
  return TRUE;
}

}  // namespace

QV_CAPI BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  using namespace platform;
  // The common case, a task posting to one window, on the shortest road.
  if (!hwnd || hwnd == HWND_BROADCAST || !tls_live_task) {
    return post_message_other(hwnd, msg, wparam, lparam);
  }
  Task* target = window_task(hwnd);
  if (!target) return FALSE;
  return post_posted(target, hwnd, msg, wparam, lparam) ? TRUE : FALSE;
}

QV_CAPI BOOL PostAppMessage(HTASK htask, UINT msg, WPARAM wparam, LPARAM lparam) {
  using namespace platform;
  if (!task_of_this_thread()) {
    run_on_loop([=] { PostAppMessage(htask, msg, wparam, lparam); });
    return TRUE;
  }
  Task* target = task_from_handle(htask);
  if (!target) return FALSE;
  return post_posted(target, nullptr, msg, wparam, lparam) ? TRUE : FALSE;
}

QV_CAPI void PostQuitMessage(int exit_code) {
  using namespace platform;
  Task* self = current_task_inline();
  Queue* q = Q(self);
  q->quit = true;
  q->quit_code = exit_code;
  q->fresh = true;
  task_signal(self);
}

QV_CAPI BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  using namespace platform;
  if (!msg) return -1;
  if (bad_filter(hwnd)) {
    *msg = MSG{};
    return -1;
  }
  Task* self = current_task_inline();
  Queue* q = Q(self);
  poll_fds_now();
  for (;;) {
    if (retrieve(self, q, msg, hwnd, filter_min, filter_max, true)) {
      call_getmessage_hook(msg, true);
      return msg->message != WM_QUIT;
    }
    if (bad_filter(hwnd)) {
      *msg = MSG{};
      return -1;
    }
    task_wait(next_timer_due(q, hwnd, filter_min, filter_max));
  }
}

QV_CAPI BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  using namespace platform;
  if (!msg || bad_filter(hwnd)) return FALSE;
  Task* self = current_task_inline();
  Queue* q = Q(self);
  // Descriptors are looked at on every call while the queue is empty; while posted messages
  // wait, on every kPollEvery-th call only: a loop that takes one message per call (a socket
  // whose FD_READ comes again after each read) then does not pay a poll for each, and socket
  // events still join the queue after at most that many messages.
  if (q == nullptr || (q->posted.empty() && q->input.empty()) || ++q->polls_skipped >= kPollEvery) {
    if (q) q->polls_skipped = 0;
    poll_fds_now();
  }
  bool take = (remove & PM_REMOVE) != 0;
  if (take_oldest_posted(q, msg, hwnd, filter_min, filter_max, take) ||
      retrieve(self, q, msg, hwnd, filter_min, filter_max, take)) {
    call_getmessage_hook(msg, take);
    return TRUE;
  }
  if (remove & PM_NOYIELD) return FALSE;
  task_yield();
  if (bad_filter(hwnd)) return FALSE;
  if (!retrieve(self, q, msg, hwnd, filter_min, filter_max, take)) return FALSE;
  call_getmessage_hook(msg, take);
  return TRUE;
}

QV_CAPI void WaitMessage(void) {
  using namespace platform;
  Task* self = current_task_inline();
  Queue* q = Q(self);
  poll_fds_now();
  for (;;) {
    process_sent(q);
    if (q->fresh) {
      q->fresh = false;
      return;
    }
    uint64_t now = now_ms();
    uint64_t wake = kNoDeadline;
    for (const Timer& t : q->timers) {
      if (t.due <= now && !t.reported) return;
      if (t.due > now) wake = std::min(wake, t.due);  // due ones already seen wake nothing
    }
    if (paint_source()) {
      MSG m{};
      if (paint_source()(self, nullptr, &m)) return;
    }
    task_wait(wake);
  }
}

QV_CAPI LRESULT DispatchMessage(const MSG* msg) {
  using namespace platform;
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a live timer's own procedure is called: a posted WM_TIMER cannot make us jump to an
    // address it carries.
    Queue* q = timer_queue(msg->hwnd);
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool live = q && std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) {
                  return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
                });
    if (live) {
      proc(msg->hwnd, WM_TIMER, static_cast<UINT>(msg->wParam), static_cast<DWORD>(now_ms()));
      return 0;
    }
  }
  if (!msg->hwnd) return 0;
  return wm::call_window_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

QV_CAPI BOOL InSendMessage(void) {
  platform::Queue* q = Q(platform::current_task_inline());
  return (q && !q->handling.empty()) ? TRUE : FALSE;
}

QV_CAPI void ReplyMessage(LRESULT result) {
  platform::Queue* q = Q(platform::current_task_inline());
  if (!q || q->handling.empty()) return;
  platform::Handling& h = q->handling.back();
  if (!h.rec) return;
  platform::reply(h.rec, result);
  h.rec = nullptr;
}

QV_CAPI DWORD GetMessageTime(void) { return Q(platform::current_task_inline())->msg_time; }

QV_CAPI DWORD GetMessagePos(void) { return platform::pack_point(Q(platform::current_task_inline())->msg_pos); }

QV_CAPI DWORD GetQueueStatus(UINT flags) {
  using namespace platform;
  Task* self = current_task_inline();
  Queue* q = Q(self);
  UINT now_bits = 0;
  if (!q->posted.empty() || q->quit) now_bits |= QS_POSTMESSAGE;
  if (!q->sent.empty()) now_bits |= QS_SENDMESSAGE;
  for (const MSG& m : q->input) {
    now_bits |= (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ? QS_KEY
                : m.message == WM_MOUSEMOVE                            ? QS_MOUSEMOVE
                                                                       : QS_MOUSEBUTTON;
  }
  uint64_t now = now_ms();
  for (const Timer& t : q->timers) {
    if (t.due <= now) now_bits |= QS_TIMER;
  }
  if (paint_source()) {
    MSG m{};
    if (paint_source()(self, nullptr, &m)) now_bits |= QS_PAINT;
  }
  UINT fresh = q->new_bits;
  q->new_bits = 0;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(fresh & flags), static_cast<WORD>(now_bits & flags)));
}

QV_CAPI BOOL GetInputState(void) {
  platform::Queue* q = Q(platform::current_task_inline());
  return q->input.empty() ? FALSE : TRUE;
}

QV_CAPI BOOL SetMessageQueue(int size) { return size > 0 ? TRUE : FALSE; }

QV_CAPI UINT RegisterWindowMessage(LPCSTR name) { return platform::wm::user_atom(name, true); }

// ---- timers ----

QV_CAPI UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc) {
  using namespace platform;
  if (hwnd && !IsWindow(hwnd)) return 0;
  Queue* q = timer_queue(hwnd);
  if (!q) return 0;
  uint64_t period = std::max<UINT>(elapse_ms, 1);
  uint64_t due = now_ms() + period;
  for (Timer& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) {
      t.proc = proc;
      t.period = period;
      t.due = due;
      t.reported = false;
      if (hwnd) task_signal(window_task(hwnd));
      return hwnd ? (id ? id : 1) : id;
    }
  }
  if (!hwnd) {
    // A new id that no timer without a window uses.
    for (int tries = 0; tries < 0x10000; ++tries) {
      UINT candidate = g_next_timer_id++;
      if (g_next_timer_id == 0) g_next_timer_id = 0x6000;
      if (candidate == 0) continue;
      bool used = false;
      for_each_task([&](Task* t) {
        Queue* tq = static_cast<Queue*>(task_slot(t, queue_slot()));
        if (!tq) return;
        for (const Timer& tm : tq->timers) used = used || (!tm.hwnd && tm.id == candidate);
      });
      if (!used) {
        id = candidate;
        break;
      }
    }
    if (!id) return 0;
  }
  q->timers.push_back(Timer{hwnd, id, proc, period, due});
  if (hwnd) task_signal(window_task(hwnd));
  return hwnd ? (id ? id : 1) : id;
}

QV_CAPI BOOL KillTimer(HWND hwnd, UINT id) {
  using namespace platform;
  Queue* q = timer_queue(hwnd);
  if (!q) return FALSE;
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  return TRUE;
}
