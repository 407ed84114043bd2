// The per-task record: WinSock registration, the notification window, the socket and lookup
// tables, the time-out timer and the Aux queue, and the dispatcher that turns WinSock's
// messages into virtual calls.
#include "sockets_internal.h"

#include <new>
#include <vector>

namespace {

WSADATA g_wsadata;
CQVHANDLEMAP* g_tasks = nullptr;
bool g_class_registered = false;
const char kClassName[] = "QVNotifyWindowClass";

CQVHANDLEMAP* task_table() {
  if (!g_tasks) g_tasks = new (std::nothrow) CQVHANDLEMAP(131);
  return g_tasks;
}

uintptr_t task_key() { return reinterpret_cast<uintptr_t>(GetCurrentTask()); }

// The notification window last dispatched to, with its record: every socket event of the
// task comes to it, and the record read from the window's extra bytes each time cost more than
// the rest of the dispatch. Set when a window gets its record, forgotten when the record goes.
HWND g_record_window = nullptr;
CQVSOCKTASK* g_record = nullptr;

void remember_record(HWND window, CQVSOCKTASK* record) {
  g_record_window = window;
  g_record = record;
}

// Destroys a record now, or when the last dispatch running on it ends.
void release_record(CQVSOCKTASK* record) {
  if (record == g_record) remember_record(nullptr, nullptr);
  record->m_ended = true;
  if (record->m_busy == 0) delete record;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Node pool, handle map, linked list
// ---------------------------------------------------------------------------------------

CQVNODEPOOL::CQVNODEPOOL() {
  unsigned n = 4000 / sizeof(Node);
  m_perBlock = n < 10 ? 10 : n;
}

CQVNODEPOOL::~CQVNODEPOOL() {
  while (m_blocks) {
    Block* b = m_blocks;
    m_blocks = b->next;
    HGLOBAL h = b->handle;
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

CQVNODEPOOL::Node* CQVNODEPOOL::Take() {
  if (!m_free) {
    DWORD bytes = static_cast<DWORD>(sizeof(Block) + m_perBlock * sizeof(Node));
    HGLOBAL h = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, bytes);
    if (!h) return nullptr;
    auto* b = static_cast<Block*>(GlobalLock(h));
    if (!b) {
      GlobalFree(h);
      return nullptr;
    }
    b->handle = h;
    b->next = m_blocks;
    m_blocks = b;
    Node* nodes = reinterpret_cast<Node*>(b + 1);
    for (unsigned i = 0; i < m_perBlock; i++) {
      nodes[i].next = m_free;
      m_free = &nodes[i];
    }
  }
  Node* n = m_free;
  m_free = n->next;
  n->next = nullptr;
  return n;
}

void CQVNODEPOOL::Give(Node* node) {
  node->next = m_free;
  node->value = nullptr;
  m_free = node;
}

CQVHANDLEMAP::CQVHANDLEMAP(unsigned buckets) : m_bucketCount(buckets ? buckets : 1) {
  m_block = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT, static_cast<DWORD>(m_bucketCount * sizeof(void*)));
  if (m_block) m_buckets = static_cast<CQVNODEPOOL::Node**>(GlobalLock(m_block));
}

CQVHANDLEMAP::~CQVHANDLEMAP() {
  if (m_block) {
    GlobalUnlock(m_block);
    GlobalFree(m_block);
  }
}

bool CQVHANDLEMAP::Lookup(uintptr_t key, void*& value) const {
  if (!m_buckets) return false;
  for (CQVNODEPOOL::Node* n = m_buckets[Hash(key)]; n; n = n->next) {
    if (n->key == key) {
      value = n->value;
      return true;
    }
  }
  return false;
}

bool CQVHANDLEMAP::Set(uintptr_t key, void* value) {
  if (!m_buckets) return false;
  unsigned h = Hash(key);
  for (CQVNODEPOOL::Node* n = m_buckets[h]; n; n = n->next) {
    if (n->key == key) {
      n->value = value;
      return true;
    }
  }
  CQVNODEPOOL::Node* n = m_pool.Take();
  if (!n) return false;
  n->key = key;
  n->value = value;
  n->next = m_buckets[h];
  m_buckets[h] = n;
  m_count++;
  return true;
}

bool CQVHANDLEMAP::Remove(uintptr_t key) {
  if (!m_buckets) return false;
  CQVNODEPOOL::Node** link = &m_buckets[Hash(key)];
  for (CQVNODEPOOL::Node* n = *link; n; link = &n->next, n = n->next) {
    if (n->key == key) {
      *link = n->next;
      m_pool.Give(n);
      m_count--;
      return true;
    }
  }
  return false;
}

void CQVHANDLEMAP::Clear() {
  if (!m_buckets) return;
  for (unsigned i = 0; i < m_bucketCount; i++) {
    while (CQVNODEPOOL::Node* n = m_buckets[i]) {
      m_buckets[i] = n->next;
      m_pool.Give(n);
    }
  }
  m_count = 0;
}

CQVLINKLIST::~CQVLINKLIST() { RemoveAll(); }

CQVLINKLIST::Node* CQVLINKLIST::Append(void* value) {
  Node* n = new (std::nothrow) Node{nullptr, value};
  if (!n) return nullptr;
  if (m_tail) {
    m_tail->next = n;
  } else {
    m_head = n;
  }
  m_tail = n;
  return n;
}

void* CQVLINKLIST::PopHead() {
  Node* n = m_head;
  if (!n) return nullptr;
  m_head = n->next;
  if (!m_head) m_tail = nullptr;
  void* v = n->value;
  delete n;
  return v;
}

bool CQVLINKLIST::Remove(void* value) {
  Node* prev = nullptr;
  for (Node* n = m_head; n; prev = n, n = n->next) {
    if (n->value == value) {
      (prev ? prev->next : m_head) = n->next;
      if (m_tail == n) m_tail = prev;
      delete n;
      return true;
    }
  }
  return false;
}

bool CQVLINKLIST::Contains(void* value) const {
  for (Node* n = m_head; n; n = n->next) {
    if (n->value == value) return true;
  }
  return false;
}

void CQVLINKLIST::RemoveAll() {
  while (m_head) PopHead();
}

// ---------------------------------------------------------------------------------------
// Dispatch guard
// ---------------------------------------------------------------------------------------

QVDISPATCHGUARD::QVDISPATCHGUARD(CQVWINSOCK* o) : object(o), prev(o->m_guards) { o->m_guards = this; }

QVDISPATCHGUARD::~QVDISPATCHGUARD() {
  if (!dead) object->m_guards = prev;
}

void qvs_mark_guards_dead(CQVWINSOCK* object) {
  for (QVDISPATCHGUARD* g = object->m_guards; g; g = g->prev) g->dead = true;
  object->m_guards = nullptr;
}

// ---------------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------------

CQVSOCKTASK::CQVSOCKTASK() : m_sockets(131), m_resolvers(131) {}

CQVSOCKTASK::~CQVSOCKTASK() {
  while (!m_saved.IsEmpty()) delete static_cast<MSG*>(m_saved.PopHead());
}

CQVWINSOCK* CQVSOCKTASK::FindSocketInMap(SOCKET socket) const {
  void* v = nullptr;
  if (!m_sockets.Lookup(socket, v)) return nullptr;
  auto* o = static_cast<CQVWINSOCK*>(v);
  Recent(socket) = RecentSocket{socket, o};
  return o;
}

bool CQVSOCKTASK::HasResolver(HANDLE request) const {
  void* v = nullptr;
  return m_resolvers.Lookup(reinterpret_cast<uintptr_t>(request), v);
}

void CQVSOCKTASK::SaveMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  MSG* m = new (std::nothrow) MSG{};
  if (!m) return;
  m->message = message;
  m->wParam = wParam;
  m->lParam = lParam;
  if (!m_saved.Append(m)) {
    delete m;
    return;
  }
  m_savedCount++;
}

void CQVSOCKTASK::DropMessages(SOCKET socket) {
  CQVLINKLIST keep;
  while (!m_saved.IsEmpty()) {
    MSG* m = static_cast<MSG*>(m_saved.PopHead());
    if (m->wParam == socket) {
      delete m;
      m_savedCount--;
    } else {
      keep.Append(m);
    }
  }
  while (!keep.IsEmpty()) m_saved.Append(keep.PopHead());
}

void CQVSOCKTASK::SetTimerInterval(unsigned ms) {
  m_timerInterval = ms;
  if (m_timerId != 0) {
    KillTimer(m_window, m_timerId);
    m_timerId = 0;
  }
  if (ms != 0 && m_window) m_timerId = SetTimer(m_window, QVTIMEOUT_TIMER_ID, ms, nullptr);
}

void CQVSOCKTASK::AddTimeoutSocket(CQVWINSOCK* object) {
  if (m_timeoutList.Contains(object)) return;
  bool was_empty = m_timeoutList.IsEmpty();
  m_timeoutList.Append(object);
  if (was_empty) SetTimerInterval(QVTIMEOUT_TIMER_MS);
}

void CQVSOCKTASK::RemoveTimeoutSocket(CQVWINSOCK* object) {
  if (m_timeoutList.Remove(object) && m_timeoutList.IsEmpty()) SetTimerInterval(0);
}

void CQVSOCKTASK::ONTIMERMESSAGE(WPARAM wParam, LPARAM) {
  if (m_timerId == 0 || wParam != m_timerId) return;
  // Handlers may stop, start or destroy any socket: walk a copy, and visit only those still
  // on the list when their turn comes.
  std::vector<CQVWINSOCK*> due;
  for (auto p = m_timeoutList.First(); p; p = CQVLINKLIST::Next(p)) {
    due.push_back(static_cast<CQVWINSOCK*>(CQVLINKLIST::At(p)));
  }
  for (CQVWINSOCK* o : due) {
    if (m_ended) return;
    if (!m_timeoutList.Contains(o)) continue;
    QVDISPATCHGUARD guard(o);
    int left = o->CheckTimeouts();
    if (guard.alive() && !left && !m_ended) RemoveTimeoutSocket(o);
  }
}

void CQVSOCKTASK::ONSOCKETMESSAGE(WPARAM wParam, LPARAM lParam) {
  // Events saved by a CLOSE go first, in their order (the window procedure does not run on an
  // ended record, so with none saved there is nothing to check).
  if (!m_saved.IsEmpty()) {
    DrainSaved();
    if (m_ended) return;
  }
  if (wParam == QVWAKEUP_SOCKET && lParam == 0) return;
  Dispatch(static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
}

void CQVSOCKTASK::DrainSaved() {
  while (!m_ended && !m_saved.IsEmpty()) {
    MSG* m = static_cast<MSG*>(m_saved.PopHead());
    m_savedCount--;
    WPARAM wp = m->wParam;
    LPARAM lp = m->lParam;
    delete m;
    if (wp == QVWAKEUP_SOCKET && lp == 0) continue;
    Dispatch(static_cast<SOCKET>(wp), WSAGETSELECTEVENT(lp), WSAGETSELECTERROR(lp));
  }
}

void CQVSOCKTASK::Dispatch(SOCKET socket, WORD event, WORD error_code) {
  CQVWINSOCK* o = FindSocket(socket);
  if (!o) return;
  int error = error_code;
  QVDISPATCHGUARD guard(o);
  // Still the same object on the same socket (a handler may close or destroy it).
  auto same = [&] { return guard.alive() && o->GETSOCKETHANDLE() == socket; };
  switch (event) {
    case FD_READ: {
      if (o->m_eventFlags & CQVWINSOCK::FLAG_INRECEIVE) {
        o->m_eventFlags |= CQVWINSOCK::FLAG_READAGAIN;
        return;
      }
      o->m_eventFlags |= CQVWINSOCK::FLAG_INRECEIVE;
      o->ONRECEIVE(error);
      while (same() && (o->m_eventFlags & CQVWINSOCK::FLAG_READAGAIN)) {
        o->m_eventFlags &= ~CQVWINSOCK::FLAG_READAGAIN;
        o->ONRECEIVE(error);
      }
      if (!guard.alive()) return;
      bool close_pending = (o->m_eventFlags & CQVWINSOCK::FLAG_CLOSEPENDING) != 0;
      o->m_eventFlags &= ~(CQVWINSOCK::FLAG_INRECEIVE | CQVWINSOCK::FLAG_READAGAIN |
                           CQVWINSOCK::FLAG_CLOSEPENDING);
      // The close event's own code is not kept: the read's error goes with it.
      if (close_pending && same()) o->ONCLOSE(error);
      return;
    }
    case FD_WRITE:
      o->ONSEND(error);
      return;
    case FD_OOB:
      o->ONOUTOFBANDDATA(error);
      return;
    case FD_ACCEPT:
      o->ONACCEPT(error);
      return;
    case FD_CONNECT:
      o->ONCONNECT(error);
      return;
    case FD_CLOSE:
      if (o->m_eventFlags & CQVWINSOCK::FLAG_INRECEIVE) {
        o->m_eventFlags |= CQVWINSOCK::FLAG_CLOSEPENDING;
        return;
      }
      o->ONCLOSE(error);
      return;
    default:
      return;
  }
}

void CQVSOCKTASK::ONRESOLVERMESSAGE(WPARAM wParam, LPARAM lParam) {
  HANDLE request = reinterpret_cast<HANDLE>(wParam);
  void* v = nullptr;
  if (!m_resolvers.Lookup(reinterpret_cast<uintptr_t>(request), v)) return;
  m_resolvers.Remove(reinterpret_cast<uintptr_t>(request));
  auto* db = static_cast<CQVWINSOCKDB*>(v);
  int error = WSAGETASYNCERROR(lParam);
  if (error != 0) {
    db->ONERROR(error);
  } else {
    db->ONCOMPLETE();
  }
}

// ---------------------------------------------------------------------------------------
// Library-wide access
// ---------------------------------------------------------------------------------------

CQVSOCKTASK* qvs_task() {
  if (!g_tasks) return nullptr;
  void* v = nullptr;
  return g_tasks->Lookup(task_key(), v) ? static_cast<CQVSOCKTASK*>(v) : nullptr;
}

CQVSOCKTASK* qvs_task_or_fail() {
  CQVSOCKTASK* t = qvs_task();
  if (!t) WSASetLastError(WSANOTINITIALISED);
  return t;
}

bool qvs_register_class() {
  // Looked up each time: the window manager may have dropped the class since (a class
  // registered before the desktop was set up does not survive it).
  WNDCLASS have{};
  if (GetClassInfo(qvs_instance(), kClassName, &have)) {
    g_class_registered = true;
    return true;
  }
  WNDCLASS wc{};
  wc.style = 0;
  wc.lpfnWndProc = QVNOTIFYWNDPROC;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = sizeof(void*);  // window long 0: the task's record
  wc.hInstance = qvs_instance();
  wc.lpszClassName = kClassName;
  if (!RegisterClass(&wc)) return false;
  g_class_registered = true;
  return true;
}

void qvs_unregister_class() {
  if (!g_class_registered) return;
  UnregisterClass(kClassName, qvs_instance());
  g_class_registered = false;
}

void qvs_library_exit() {
  qvs_unregister_class();
  if (g_tasks) {
    // Records of tasks that never released WinSock go with the library.
    std::vector<CQVSOCKTASK*> left;
    g_tasks->ForEach([&](uintptr_t, void* v) { left.push_back(static_cast<CQVSOCKTASK*>(v)); });
    for (CQVSOCKTASK* t : left) release_record(t);
    delete g_tasks;
    g_tasks = nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------------------

QV_CAPI int QVWINSOCKINIT(WSADATA* data) {
  CQVHANDLEMAP* tasks = task_table();
  if (!tasks) return 0;
  CQVSOCKTASK* t = qvs_task();
  if (t) {
    t->m_refCount++;
  } else {
    if (WSAStartup(0x0101, &g_wsadata) != 0) return 0;
    if (LOBYTE(g_wsadata.wVersion) != 1 || HIBYTE(g_wsadata.wVersion) != 1) {
      WSACleanup();
      return 0;
    }
    t = new (std::nothrow) CQVSOCKTASK;
    HWND w = nullptr;
    if (t && qvs_register_class()) {
      w = CreateWindow(kClassName, "Notification Window", 0, 0, 0, 0, 0, nullptr, nullptr,
                       qvs_instance(), nullptr);
    }
    if (!t || !w) {
      delete t;
      WSACleanup();
      return 0;
    }
    SetWindowLongPtr(w, 0, reinterpret_cast<LONG_PTR>(t));
    t->m_window = w;
    t->m_refCount = 1;
    if (!tasks->Set(task_key(), t)) {
      DestroyWindow(w);
      delete t;
      WSACleanup();
      return 0;
    }
    // The window's handle may be one a destroyed window had: it now means this record.
    remember_record(w, t);
  }
  if (data) *data = g_wsadata;
  return 1;
}

QV_CAPI int QVWINSOCKTERM(void) {
  CQVSOCKTASK* t = qvs_task();
  if (!t) return 1;
  if (--t->m_refCount > 0) return 1;
  t->SetTimerInterval(0);
  int cleanup = WSACleanup();
  g_tasks->Remove(task_key());
  HWND w = t->m_window;
  t->m_window = nullptr;
  if (w == g_record_window) remember_record(nullptr, nullptr);
  SetWindowLongPtr(w, 0, 0);
  BOOL destroyed = DestroyWindow(w);
  release_record(t);
  return (!destroyed || cleanup == SOCKET_ERROR) ? 0 : 1;
}

namespace {

// The record of the window a message came to, nullptr when it has none (or it ended).
inline CQVSOCKTASK* record_of(HWND hwnd) {
  CQVSOCKTASK* t = g_record;
  if (hwnd != g_record_window || !hwnd) {
    t = reinterpret_cast<CQVSOCKTASK*>(GetWindowLongPtr(hwnd, 0));
    if (t) remember_record(hwnd, t);
  }
  return t && !t->m_ended ? t : nullptr;
}

// A dispatch ends: the record goes when it ended meanwhile and no other dispatch holds it.
inline void leave_record(CQVSOCKTASK* t) {
  if (--t->m_busy == 0 && t->m_ended) delete t;
}

}  // namespace

QV_CAPI LRESULT QVNOTIFYWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Socket events first: nearly every message the window gets is one.
  if (message == QVWM_SOCKETEVENT) {
    CQVSOCKTASK* t = record_of(hwnd);
    if (!t) return 0;
    t->m_busy++;
    t->ONSOCKETMESSAGE(wParam, lParam);
    leave_record(t);
    return 0;
  }
  if (message != WM_TIMER && message != QVWM_RESOLVER) return DefWindowProc(hwnd, message, wParam, lParam);
  CQVSOCKTASK* t = record_of(hwnd);
  if (!t) return 0;
  t->m_busy++;
  if (message == WM_TIMER) {
    t->ONTIMERMESSAGE(wParam, lParam);
  } else {
    t->ONRESOLVERMESSAGE(wParam, lParam);
  }
  leave_record(t);
  return 0;
}
