// Name lookups: the database calls (results in per-task storage) and their asynchronous forms
// (results laid out in the caller's buffer and announced by a posted message). Lookups that
// may reach the network run on worker threads and come back through platform::run_on_loop, so
// the desktop never waits on the resolver; the blocking forms wait in blocking_wait with the
// blocking hook running. Service and protocol tables are local files and are read at once.
#include "winsock_internal.h"

#include <platform/winsock_testing.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

using namespace platform::ws;
using platform::Task;
namespace wsos = platform::wsos;

namespace {

// ---- worker threads ----

class LookupPool {
 public:
  // Runs the queue dry before the threads end: stopping_ is set under the mutex so no worker can
  // miss it between testing its condition and going to sleep, and run() returns only when it finds
  // the queue empty as well.
  ~LookupPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Threads are started on demand, up to kMaxThreads. With no worker idle a new one is made, and
  // it finds the job by itself because run() tests the queue before it sleeps. Otherwise one
  // sleeper is woken, or, at the limit, the job waits until a worker comes back to the queue.
  void submit(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < kMaxThreads) {
      threads_.emplace_back([this] { run(); });
    } else {
      ready_.notify_one();
    }
  }

 private:
  static constexpr size_t kMaxThreads = 4;

  // The mutex is held everywhere in this loop except around job(), so idle_, jobs_ and stopping_
  // are read and changed only under it. Holding it during a job would make submit() wait for a
  // whole lookup and let only one job run at a time.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      idle_++;
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      idle_--;
      if (jobs_.empty()) return;  // stopping, nothing left
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

LookupPool& pool() {
  static LookupPool p;
  return p;
}

// Counts lookups from submission until done() has returned on the loop, so zero means that no
// answer is still on its way.
std::atomic<int> g_in_flight{0};

// Runs work() on a worker and done(answer) on the loop afterwards.
template <class Answer>
void run_off_loop(std::function<Answer()> work, std::function<void(Answer&)> done) {
  g_in_flight++;
  pool().submit([work = std::move(work), done = std::move(done)]() {
    Answer answer = work();
    // The lambda holds its own copies of the answer and of done, since the worker's locals are
    // gone by the time the loop runs it. It is mutable so that done can take the answer by
    // non-const reference and move out of it.
    platform::run_on_loop([answer, done]() mutable {
      done(answer);
      g_in_flight--;
    });
  });
}

// ---- laying a record out in one block ----

// A record, its pointer arrays and its strings in one block; pointers are kept as offsets
// until the block is copied to where it will live.
class Layout {
 public:
  // The record sits at offset 0 and starts as zero bytes, so a field that is neither put nor
  // pointed at reads as 0 or NULL.
  explicit Layout(size_t record_size) : bytes_(record_size, 0) {}

  size_t size() const { return bytes_.size(); }

  template <class T>
  void put(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  // The pointer at slot points at target once the block is in place.
  void point(size_t slot, size_t target) { fixups_.push_back({slot, target}); }

  // Returns an offset, not an address: the resize may move the whole block, and only offsets
  // survive that.
  size_t add_bytes(const void* data, size_t len) {
    size_t at = bytes_.size();
    bytes_.resize(at + len);
    std::memcpy(bytes_.data() + at, data, len);
    return at;
  }
  size_t add_string(const std::string& s) { return add_bytes(s.c_str(), s.size() + 1); }
  // count pointers and a NULL after them, aligned for pointers.
  size_t add_pointer_array(size_t count) {
    // Rounds up to the next pointer boundary, counted from the start of the block. With 8-byte
    // pointers a block of 35 bytes gives (35 + 7) & ~7 = 40, and an array for two entries then
    // takes 3 * 8 = 24 bytes, ending at 64.
    size_t at = (bytes_.size() + alignof(char*) - 1) & ~(alignof(char*) - 1);
    bytes_.resize(at + (count + 1) * sizeof(char*), 0);
    return at;
  }
  // A NULL-ended array of strings; returns the array's offset.
  size_t add_string_list(const std::vector<std::string>& list) {
    size_t array = add_pointer_array(list.size());
    // The array is reserved in full before any string is added, so its slots stay contiguous while
    // the strings pile up behind it.
    for (size_t i = 0; i < list.size(); i++) point(array + i * sizeof(char*), add_string(list[i]));
    return array;
  }

  // Copies the block, then overwrites each noted slot with a real address inside dest. The
  // pointers are right only for that dest, so the result must not be moved afterwards. memcpy is
  // used for the slots because a caller's buffer need not be aligned for pointers.
  void write_to(char* dest) const {
    std::memcpy(dest, bytes_.data(), bytes_.size());
    for (const Fixup& f : fixups_) {
      char* p = dest + f.target;
      std::memcpy(dest + f.slot, &p, sizeof p);
    }
  }

 private:
  struct Fixup {
    size_t slot;
    size_t target;
  };
  std::vector<char> bytes_;
  std::vector<Fixup> fixups_;
};

// The order of the parts matters: the 4-byte addresses come straight after the aligned pointer
// array, so each starts on a multiple of 4 within the block. Strings of odd length go before the
// alignment step or at the very end.
Layout layout_of(const wsos::HostAnswer& a) {
  Layout l(sizeof(hostent));
  l.put<short>(offsetof(hostent, h_addrtype), AF_INET);
  l.put<short>(offsetof(hostent, h_length), 4);
  size_t aliases = l.add_string_list(a.aliases);
  l.point(offsetof(hostent, h_aliases), aliases);
  size_t addr_list = l.add_pointer_array(a.addrs.size());
  l.point(offsetof(hostent, h_addr_list), addr_list);
  for (size_t i = 0; i < a.addrs.size(); i++) {
    l.point(addr_list + i * sizeof(char*), l.add_bytes(&a.addrs[i], 4));
  }
  l.point(offsetof(hostent, h_name), l.add_string(a.name));
  return l;
}

Layout layout_of(const wsos::ServAnswer& a) {
  Layout l(sizeof(servent));
  // The port goes in as the answer holds it, with no byte swap here. The cast only changes how the
  // 16 bits are read: 40000 is stored as the short -25536.
  l.put<short>(offsetof(servent, s_port), static_cast<short>(a.port));
  size_t aliases = l.add_string_list(a.aliases);
  l.point(offsetof(servent, s_aliases), aliases);
  l.point(offsetof(servent, s_name), l.add_string(a.name));
  l.point(offsetof(servent, s_proto), l.add_string(a.proto));
  return l;
}

Layout layout_of(const wsos::ProtoAnswer& a) {
  Layout l(sizeof(protoent));
  l.put<short>(offsetof(protoent, p_proto), static_cast<short>(a.number));
  size_t aliases = l.add_string_list(a.aliases);
  l.point(offsetof(protoent, p_aliases), aliases);
  l.point(offsetof(protoent, p_name), l.add_string(a.name));
  return l;
}

// Lays the answer out in per-task storage; nullptr (error set) when the lookup failed.
template <class Record, class Answer>
Record* store(TaskState* ts, std::vector<char>& storage, const Answer& answer) {
  // A failed lookup leaves the storage alone. A successful one reuses it, so the record a task got
  // from an earlier call of the same family is overwritten and its pointers must no longer be
  // used.
  if (answer.error) {
    ts->last_error = answer.error;
    return nullptr;
  }
  Layout l = layout_of(answer);
  storage.assign(l.size(), 0);
  l.write_to(storage.data());
  return reinterpret_cast<Record*>(storage.data());
}

// ---- blocking lookups off the loop ----

template <class Answer>
bool lookup_blocking(TaskState* ts, std::function<Answer()> work, Answer* out) {
  struct Pending {
    bool done = false;
    Task* waiter = nullptr;
    Answer answer;
  };
  // Shared between this frame and the callback because the wait can be cancelled while the worker
  // is still busy. The callback then writes into a Pending that it keeps alive itself, not into a
  // stack frame that is gone.
  auto pending = std::make_shared<Pending>();
  pending->waiter = platform::current_task();
  run_off_loop<Answer>(std::move(work), [pending](Answer& answer) {
    pending->answer = std::move(answer);
    pending->done = true;
    if (pending->waiter) platform::task_signal(pending->waiter);
  });
  auto nothing = [](Task*) {};
  WaitResult r = blocking_wait(
      *ts, [&pending] { return pending->done; }, nothing, nothing, platform::kNoDeadline);
  // Cleared before returning on either outcome, so that an answer arriving after a cancelled wait
  // does not signal a task that has stopped waiting for it.
  pending->waiter = nullptr;
  if (r != WaitResult::kReady) {
    ts->last_error = WSAEINTR;  // the answer, when it comes, is dropped
    return false;
  }
  *out = std::move(pending->answer);
  return true;
}

// ---- asynchronous requests ----

struct AsyncRequest {
  // The task that made the request; cancel_task_requests() finds the entries to drop by it.
  Task* owner;
  HWND hwnd;
  UINT msg;
  // Memory of the caller, not owned here. It must stay valid until the message is posted or the
  // request is cancelled, because complete() writes straight into it.
  char* buf;
  int buflen;
};

struct RequestTable {
  std::unordered_map<WORD, AsyncRequest> requests;
  // Where the search for a free id begins. Ids run from 1 to 0xFFFF; 0 is left out because a null
  // handle means failure.
  WORD next = 1;
};

RequestTable& requests() {
  static RequestTable t;
  return t;
}

template <class Answer>
void complete(WORD id, Answer& answer) {
  auto& table = requests().requests;
  auto it = table.find(id);
  if (it == table.end()) return;  // cancelled
  // Copied out first, since erasing destroys the entry. With the entry gone before the message is
  // posted, a cancel made from the message's handler gets WSAEALREADY.
  AsyncRequest req = it->second;
  table.erase(it);
  int error = answer.error;
  size_t len = 0;
  if (error == 0) {
    Layout l = layout_of(answer);
    len = l.size();
    // An exact fit is accepted. When the buffer is too small nothing at all is written to it.
    if (len > static_cast<size_t>(req.buflen)) {
      error = WSAENOBUFS;  // lParam's length then says how much is needed
    } else {
      l.write_to(req.buf);
    }
  }
  // The length has only 16 bits in the message, so 70000 would be reported as 65535. A failed
  // lookup reports 0.
  WORD reported = static_cast<WORD>(len > 0xFFFF ? 0xFFFF : len);
  // The low word of lParam carries the length and the high word the error: a record of 300 bytes
  // that did not fit gives 0x2747012C, which is WSAENOBUFS (10055) over 300. Going through DWORD
  // keeps the value from being sign-extended when LPARAM is wider.
  PostMessage(req.hwnd, req.msg, static_cast<WPARAM>(id),
              static_cast<LPARAM>(static_cast<DWORD>(WSAMAKEASYNCREPLY(reported, error))));
}

// Common start of the asynchronous calls. Bad arguments are reported at once through a null handle
// and last_error; a failure of the lookup itself arrives later, in the message.
template <class Answer>
HANDLE start_request(HWND hwnd, UINT msg, char* buf, int buflen, std::function<Answer()> work) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  if (!buf || buflen <= 0) {
    ts->last_error = WSAEFAULT;
    return nullptr;
  }
  if (!IsWindow(hwnd)) {
    ts->last_error = WSAEINVAL;
    return nullptr;
  }
  RequestTable& t = requests();
  // Refusing when all 0xFFFF ids are taken also guarantees that the search below ends, because at
  // least one id is free.
  if (t.requests.size() >= 0xFFFF) {
    ts->last_error = WSAENOBUFS;
    return nullptr;
  }
  // Continues from the last id given out instead of from 1, so a freed id is not handed out again
  // right away. After 0xFFFF it goes back to 1, skipping 0.
  WORD id = t.next;
  while (t.requests.count(id)) id = id == 0xFFFF ? 1 : static_cast<WORD>(id + 1);
  t.next = id == 0xFFFF ? 1 : static_cast<WORD>(id + 1);
  // The entry goes in before the job is submitted, so complete() finds it however quickly the
  // answer comes.
  t.requests.emplace(id, AsyncRequest{platform::current_task(), hwnd, msg, buf, buflen});
  run_off_loop<Answer>(std::move(work), [id](Answer& answer) { complete(id, answer); });
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
}

std::string text_or_empty(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

namespace platform::ws {

// Forgets the requests of one task without stopping their workers. The answers still come back to
// complete(), which finds no entry and so neither writes to the task's buffer nor posts to its
// window.
void cancel_task_requests(Task* task) {
  auto& table = requests().requests;
  for (auto it = table.begin(); it != table.end();) {
    if (it->second.owner == task) {
      it = table.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace platform::ws

namespace platform::testing {
// Cancelled lookups are counted too until their answers have come back and been dropped.
int winsock_lookups_in_flight() { return g_in_flight.load(); }
}  // namespace platform::testing

// ---- the database calls ----

QV_CAPI struct hostent* PASCAL gethostbyname(const char* name) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  if (!name) {
    ts->last_error = WSAEFAULT;
    return nullptr;
  }
  // A copy is needed because the job may outlive this call: if the wait is cancelled, the caller
  // is free to reuse its string while the worker is still reading the name.
  std::string wanted = name;
  wsos::HostAnswer answer;
  if (!lookup_blocking<wsos::HostAnswer>(
          ts, [wanted] { return wsos::resolve_host_name(wanted); }, &answer)) {
    return nullptr;
  }
  return store<hostent>(ts, ts->host_store, answer);
}

QV_CAPI struct hostent* PASCAL gethostbyaddr(const char* addr, int len, int type) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  if (!addr || len != 4) {
    ts->last_error = WSAEFAULT;
    return nullptr;
  }
  if (type != AF_INET) {
    ts->last_error = WSAEAFNOSUPPORT;
    return nullptr;
  }
  uint32_t a;
  // The four bytes are taken as they lie, in network order. memcpy is used because addr is a plain
  // char pointer with no promised alignment.
  std::memcpy(&a, addr, 4);
  wsos::HostAnswer answer;
  if (!lookup_blocking<wsos::HostAnswer>(
          ts, [a] { return wsos::resolve_host_addr(a); }, &answer)) {
    return nullptr;
  }
  return store<hostent>(ts, ts->host_store, answer);
}

namespace {
// The name a test pinned with set_host_name ("" for the machine's own).
std::string& pinned_host_name() {
  static std::string name;
  return name;
}
}  // namespace

namespace platform::testing {
void set_host_name(const char* name) { pinned_host_name() = name ? name : ""; }
}  // namespace platform::testing

QV_CAPI int PASCAL gethostname(char* name, int namelen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  if (!name || namelen <= 0) {
    ts->last_error = WSAEFAULT;
    return SOCKET_ERROR;
  }
  std::string host;
  if (!pinned_host_name().empty()) {
    host = pinned_host_name();
  } else if (int rc = wsos::host_name(&host); rc < 0) {
    ts->last_error = -rc;
    return SOCKET_ERROR;
  }
  // The terminating NUL must fit as well: a name of 3 characters needs namelen to be at least 4. A
  // name that does not fit is not cut short, and the buffer stays as it was.
  if (host.size() + 1 > static_cast<size_t>(namelen)) {
    ts->last_error = WSAEFAULT;
    return SOCKET_ERROR;
  }
  std::memcpy(name, host.c_str(), host.size() + 1);
  return 0;
}

QV_CAPI struct servent* PASCAL getservbyname(const char* name, const char* proto) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  if (!name) {
    ts->last_error = WSAEFAULT;
    return nullptr;
  }
  // Runs directly on the calling task, with no worker and no wait, so the blocking hook does not
  // run here. The temporary answer's strings are copied into serv_store before it goes away.
  return store<servent>(ts, ts->serv_store, wsos::resolve_service_name(name, text_or_empty(proto)));
}

QV_CAPI struct servent* PASCAL getservbyport(int port, const char* proto) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  return store<servent>(ts, ts->serv_store,
                        wsos::resolve_service_port(static_cast<uint16_t>(port),
                                                   text_or_empty(proto)));
}

QV_CAPI struct protoent* PASCAL getprotobyname(const char* name) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  if (!name) {
    ts->last_error = WSAEFAULT;
    return nullptr;
  }
  return store<protoent>(ts, ts->proto_store, wsos::resolve_protocol_name(name));
}

QV_CAPI struct protoent* PASCAL getprotobynumber(int number) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  return store<protoent>(ts, ts->proto_store, wsos::resolve_protocol_number(number));
}

// ---- the asynchronous forms ----

QV_CAPI HANDLE PASCAL WSAAsyncGetHostByName(HWND hWnd, u_int wMsg, const char* name, char* buf,
                                            int buflen) {
  if (!name) {
    if (TaskState* ts = enter()) ts->last_error = WSAEFAULT;
    return nullptr;
  }
  std::string wanted = name;
  return start_request<wsos::HostAnswer>(hWnd, wMsg, buf, buflen,
                                         [wanted] { return wsos::resolve_host_name(wanted); });
}

QV_CAPI HANDLE PASCAL WSAAsyncGetHostByAddr(HWND hWnd, u_int wMsg, const char* addr, int len,
                                            int type, char* buf, int buflen) {
  if (!addr || len != 4 || type != AF_INET) {
    // WSAEAFNOSUPPORT is given only when the family is the sole thing wrong. A null address or a
    // length other than 4 gives WSAEFAULT even if the family is wrong too.
    if (TaskState* ts = enter()) ts->last_error = type != AF_INET && addr && len == 4
                                                      ? WSAEAFNOSUPPORT
                                                      : WSAEFAULT;
    return nullptr;
  }
  uint32_t a;
  std::memcpy(&a, addr, 4);
  return start_request<wsos::HostAnswer>(hWnd, wMsg, buf, buflen,
                                         [a] { return wsos::resolve_host_addr(a); });
}

QV_CAPI HANDLE PASCAL WSAAsyncGetServByName(HWND hWnd, u_int wMsg, const char* name,
                                            const char* proto, char* buf, int buflen) {
  if (!name) {
    if (TaskState* ts = enter()) ts->last_error = WSAEFAULT;
    return nullptr;
  }
  // Both strings are copied into the job, so the caller may release its own as soon as this
  // returns; only buf has to last. A null proto is allowed and goes on as an empty string.
  std::string wanted = name;
  std::string protocol = text_or_empty(proto);
  return start_request<wsos::ServAnswer>(
      hWnd, wMsg, buf, buflen,
      [wanted, protocol] { return wsos::resolve_service_name(wanted, protocol); });
}

QV_CAPI HANDLE PASCAL WSAAsyncGetServByPort(HWND hWnd, u_int wMsg, int port, const char* proto,
                                            char* buf, int buflen) {
  uint16_t p = static_cast<uint16_t>(port);
  std::string protocol = text_or_empty(proto);
  return start_request<wsos::ServAnswer>(
      hWnd, wMsg, buf, buflen, [p, protocol] { return wsos::resolve_service_port(p, protocol); });
}

QV_CAPI HANDLE PASCAL WSAAsyncGetProtoByName(HWND hWnd, u_int wMsg, const char* name, char* buf,
                                             int buflen) {
  if (!name) {
    if (TaskState* ts = enter()) ts->last_error = WSAEFAULT;
    return nullptr;
  }
  std::string wanted = name;
  return start_request<wsos::ProtoAnswer>(
      hWnd, wMsg, buf, buflen, [wanted] { return wsos::resolve_protocol_name(wanted); });
}

QV_CAPI HANDLE PASCAL WSAAsyncGetProtoByNumber(HWND hWnd, u_int wMsg, int number, char* buf,
                                               int buflen) {
  return start_request<wsos::ProtoAnswer>(
      hWnd, wMsg, buf, buflen, [number] { return wsos::resolve_protocol_number(number); });
}

QV_CAPI int PASCAL WSACancelAsyncRequest(HANDLE hAsyncTaskHandle) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  uintptr_t id = reinterpret_cast<uintptr_t>(hAsyncTaskHandle);
  auto& table = requests().requests;
  // The range is checked before narrowing to WORD; otherwise a handle of 0x10005 would be cut to 5
  // and cancel somebody else's request.
  auto it = id > 0 && id <= 0xFFFF ? table.find(static_cast<WORD>(id)) : table.end();
  if (it == table.end()) {
    ts->last_error = WSAEALREADY;  // finished, cancelled before, or never started
    return SOCKET_ERROR;
  }
  // Removing the entry is the whole cancellation: the worker finishes its lookup, but no message
  // is posted for it and the buffer is free for the caller to reuse.
  table.erase(it);
  return 0;
}
