// Inside QVSOCKETS: the handle map and node pool, the linked list, the per-task record with
// its notification window, and the guard that tells the dispatcher an object went away while
// one of its handlers ran.
#pragma once

#include "qvsockets.h"

#include <cstdint>

// ---- node pool and handle map ----

class CQVNODEPOOL {
 public:
  struct Node {
    Node* next;
    uintptr_t key;
    void* value;
  };
  CQVNODEPOOL();
  ~CQVNODEPOOL();
  CQVNODEPOOL(const CQVNODEPOOL&) = delete;
  CQVNODEPOOL& operator=(const CQVNODEPOOL&) = delete;
  Node* Take();  // nullptr when no block can be had
  void Give(Node* node);

 private:
  struct Block {
    HGLOBAL handle;
    Block* next;
  };
  unsigned m_perBlock;
  Block* m_blocks = nullptr;
  Node* m_free = nullptr;
};

class CQVHANDLEMAP {
 public:
  explicit CQVHANDLEMAP(unsigned buckets = 131);
  ~CQVHANDLEMAP();
  CQVHANDLEMAP(const CQVHANDLEMAP&) = delete;
  CQVHANDLEMAP& operator=(const CQVHANDLEMAP&) = delete;
  bool Lookup(uintptr_t key, void*& value) const;
  bool Set(uintptr_t key, void* value);
  bool Remove(uintptr_t key);
  void Clear();
  unsigned Count() const { return m_count; }
  bool Valid() const { return m_buckets != nullptr; }
  // Calls fn(key, value) for every entry (the map must not change meanwhile).
  template <class Fn>
  void ForEach(Fn fn) const {
    for (unsigned i = 0; i < m_bucketCount; i++) {
      for (CQVNODEPOOL::Node* n = m_buckets[i]; n; n = n->next) fn(n->key, n->value);
    }
  }

 private:
  unsigned Hash(uintptr_t key) const {
    return static_cast<unsigned>(static_cast<uint8_t>((key >> 8) ^ key)) % m_bucketCount;
  }
  HGLOBAL m_block = nullptr;
  CQVNODEPOOL::Node** m_buckets = nullptr;
  unsigned m_bucketCount;
  unsigned m_count = 0;
  CQVNODEPOOL m_pool;
};

// ---- linked list ----

class CQVLINKLIST {
 public:
  struct Node {
    Node* next;
    void* value;
  };
  typedef Node* POSITION;
  CQVLINKLIST() = default;
  ~CQVLINKLIST();
  CQVLINKLIST(const CQVLINKLIST&) = delete;
  CQVLINKLIST& operator=(const CQVLINKLIST&) = delete;
  Node* Append(void* value);
  void* PopHead();
  bool Remove(void* value);
  bool Contains(void* value) const;
  bool IsEmpty() const { return m_head == nullptr; }
  void* Head() const { return m_head ? m_head->value : nullptr; }
  void* Tail() const { return m_tail ? m_tail->value : nullptr; }
  POSITION First() const { return m_head; }
  static void* At(POSITION p) { return p->value; }
  static POSITION Next(POSITION p) { return p->next; }
  void RemoveAll();

 private:
  Node* m_head = nullptr;
  Node* m_tail = nullptr;
};

// ---- the dispatcher's liveness guard ----

// A guard lives on the stack of a dispatch; the object's destructor marks every guard on it,
// so the dispatcher stops touching an object that one of its handlers destroyed.
struct QVDISPATCHGUARD {
  explicit QVDISPATCHGUARD(CQVWINSOCK* object);
  ~QVDISPATCHGUARD();
  QVDISPATCHGUARD(const QVDISPATCHGUARD&) = delete;
  QVDISPATCHGUARD& operator=(const QVDISPATCHGUARD&) = delete;
  bool alive() const { return !dead; }
  CQVWINSOCK* object;
  QVDISPATCHGUARD* prev;
  bool dead = false;
};
// Called by ~CQVWINSOCK.
void qvs_mark_guards_dead(CQVWINSOCK* object);

// ---- the per-task record ----

class CQVNOTIFYSINK {
 public:
  virtual ~CQVNOTIFYSINK() = default;
  virtual void ONSOCKETMESSAGE(WPARAM wParam, LPARAM lParam) = 0;
  virtual void ONRESOLVERMESSAGE(WPARAM wParam, LPARAM lParam) = 0;
  virtual void ONTIMERMESSAGE(WPARAM wParam, LPARAM lParam) = 0;
};

class CQVSOCKTASK final : public CQVNOTIFYSINK {
 public:
  CQVSOCKTASK();
  ~CQVSOCKTASK() override;

  void ONSOCKETMESSAGE(WPARAM wParam, LPARAM lParam) override;
  void ONRESOLVERMESSAGE(WPARAM wParam, LPARAM lParam) override;
  void ONTIMERMESSAGE(WPARAM wParam, LPARAM lParam) override;

  bool AddSocket(SOCKET socket, CQVWINSOCK* object) {
    if (!m_sockets.Set(socket, object)) return false;
    Recent(socket) = RecentSocket{socket, object};
    return true;
  }
  bool RemoveSocket(SOCKET socket) {
    RecentSocket& r = Recent(socket);
    if (r.socket == socket) r = RecentSocket{};
    return m_sockets.Remove(socket);
  }
  // The object of a socket of the task, nullptr when the socket is not in the table.
  CQVWINSOCK* FindSocket(SOCKET socket) const {
    const RecentSocket& r = Recent(socket);
    return r.socket == socket ? r.object : FindSocketInMap(socket);
  }
  bool AddResolver(HANDLE request, CQVWINSOCKDB* object) {
    return m_resolvers.Set(reinterpret_cast<uintptr_t>(request), object);
  }
  bool RemoveResolver(HANDLE request) { return m_resolvers.Remove(reinterpret_cast<uintptr_t>(request)); }
  bool HasResolver(HANDLE request) const;
  void SaveMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void DropMessages(SOCKET socket);
  unsigned SavedCount() const { return m_savedCount; }
  void SetTimerInterval(unsigned ms);
  unsigned TimerInterval() const { return m_timerInterval; }
  void AddTimeoutSocket(CQVWINSOCK* object);
  void RemoveTimeoutSocket(CQVWINSOCK* object);
  bool HasTimeoutSocket(CQVWINSOCK* object) const { return m_timeoutList.Contains(object); }
  bool TimeoutListEmpty() const { return m_timeoutList.IsEmpty(); }
  HWND Window() const { return m_window; }

  // Lifetime bookkeeping for QVWINSOCKINIT / QVWINSOCKTERM.
  HWND m_window = nullptr;
  int m_refCount = 0;
  // Dispatches running on the record: its destruction waits for the outermost to end.
  int m_busy = 0;
  bool m_ended = false;

 private:
  void Dispatch(SOCKET socket, WORD event, WORD error);
  void DrainSaved();

  // Every event names its socket: the sockets seen last are kept by their handle's low bits,
  // in front of the map, so the event of a busy socket costs one compare rather than a hash
  // with a division and a walk through the bucket's nodes. An entry always agrees with the
  // map: AddSocket writes it and RemoveSocket clears it, so a handle taken again by another
  // object never reaches the one that had it.
  struct RecentSocket {
    SOCKET socket = INVALID_SOCKET;
    CQVWINSOCK* object = nullptr;
  };
  static constexpr unsigned kRecentSockets = 16;
  RecentSocket& Recent(SOCKET socket) const { return m_recent[socket & (kRecentSockets - 1)]; }
  CQVWINSOCK* FindSocketInMap(SOCKET socket) const;

  mutable RecentSocket m_recent[kRecentSockets];
  CQVHANDLEMAP m_sockets;
  CQVHANDLEMAP m_resolvers;
  unsigned m_timerInterval = 0;
  UINT m_timerId = 0;
  CQVLINKLIST m_saved;  // MSG* records (owned)
  unsigned m_savedCount = 0;
  CQVLINKLIST m_timeoutList;
};

// The calling task's record, or nullptr when the task never called QVWINSOCKINIT.
CQVSOCKTASK* qvs_task();
// The same, setting 10093 when there is none.
CQVSOCKTASK* qvs_task_or_fail();
HINSTANCE qvs_instance();
// The string-table text of id in the library's one text buffer ("Other" when missing).
const char* qvs_load_text(int id);
// Registers "QVNotifyWindowClass" once (library start, or the first init when the module
// start did not run).
bool qvs_register_class();
void qvs_unregister_class();
// Library-wide tables of the serial interface class (carrier and dial registrations).
CQVHANDLEMAP& qvs_carrier_table();
CQVHANDLEMAP& qvs_dial_table();
void qvs_library_exit();
