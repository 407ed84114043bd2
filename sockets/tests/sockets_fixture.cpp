/*
 * Drives a task's message queue from inside a test and records the handler calls that come out of
 * it. The pump functions dispatch messages, and post_event feeds the window that notify_window
 * finds by its class name. Each Recorder handler appends to calls and then runs on_call, so a test
 * can pump until the record shows what it waits for. SocketsTest::TearDown drains the queue first
 * and then checks that the window and the WinSock startups are gone.
 */
#include "sockets_fixture.h"

#include <chrono>
#include <cstring>

namespace qvstest {

namespace {

BOOL CALLBACK find_notify(HWND hwnd, LPARAM lp) {
  char name[64] = {0};
  GetClassName(hwnd, name, sizeof name);
  if (std::strcmp(name, "QVNotifyWindowClass") == 0) {
    *reinterpret_cast<HWND*>(lp) = hwnd;
    // FALSE ends the enumeration at the first match; without a match the caller's handle stays
    // nullptr.
    return FALSE;
  }
  return TRUE;
}

LRESULT guard_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

}  // namespace

bool pump_until(const std::function<bool()>& done, int guard_seconds) {
  // The limit is taken from steady_clock, so it still runs out while the platform's clock is in
  // manual mode.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  WNDCLASS wc;
  std::memset(&wc, 0, sizeof wc);
  if (!GetClassInfo(nullptr, "QvsTestGuard", &wc)) {
    wc.lpfnWndProc = guard_proc;
    wc.lpszClassName = "QvsTestGuard";
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  // A periodic timer brings WaitMessage back now and then so the guard is looked at; in
  // manual time it never fires, so the pump then only waits for real events.
  HWND guard = CreateWindow("QvsTestGuard", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetTimer(guard, 0x7F01, 50, nullptr);
  MSG m;
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) {
      ok = false;
      break;
    }
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
    } else if (platform::clock_is_manual()) {
      // WaitMessage could block here for good, as no timer would end it; yielding lets other tasks
      // run and gets back to the guard check.
      Yield();
    } else {
      WaitMessage();
    }
  }
  KillTimer(guard, 0x7F01);
  DestroyWindow(guard);
  return ok;
}

void pump_pending() {
  MSG m;
  // Another task may post new messages during Yield, so the queue is drained again each round; 32
  // rounds keep the loop finite.
  for (int i = 0; i < 32; i++) {
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    Yield();
  }
}

HWND notify_window() {
  HWND found = nullptr;
  EnumTaskWindows(GetCurrentTask(), find_notify, reinterpret_cast<LPARAM>(&found));
  return found;
}

void post_event(SOCKET s, WORD event, WORD error) {
  PostMessage(notify_window(), QVWM_SOCKETEVENT, s, WSAMAKESELECTREPLY(event, error));
}

void Recorder::ONRECEIVE(int error) {
  CQVWINSOCK::ONRECEIVE(error);
  // The read comes before the record, so on_call already finds the new bytes in received. One
  // event reads at most 4096 bytes, and a result of 0 or an error adds nothing.
  if (read_in_receive) {
    char buf[4096];
    int n = RECEIVE(buf, sizeof buf, 0);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  }
  calls.push_back({"receive", error, GetTickCount()});
  if (on_call) on_call(calls.back());
}
void Recorder::ONSEND(int error) {
  calls.push_back({"send", error, GetTickCount()});
  if (on_call) on_call(calls.back());
}
void Recorder::ONOUTOFBANDDATA(int error) {
  calls.push_back({"oob", error, GetTickCount()});
  if (on_call) on_call(calls.back());
}
void Recorder::ONACCEPT(int error) {
  calls.push_back({"accept", error, GetTickCount()});
  if (on_call) on_call(calls.back());
}
void Recorder::ONCONNECT(int error) {
  CQVWINSOCK::ONCONNECT(error);
  calls.push_back({"connect", error, GetTickCount()});
  if (on_call) on_call(calls.back());
}
int Recorder::ONCLOSE(int error) {
  calls.push_back({"close", error, GetTickCount()});
  if (on_call) on_call(calls.back());
  return 0;
}
void Recorder::ONHOSTRESOLVED() {
  calls.push_back({"resolved", 0, GetTickCount()});
  if (on_call) on_call(calls.back());
}
void Recorder::ONRESOLVINGHOST() {
  calls.push_back({"resolving", 0, GetTickCount()});
  if (on_call) on_call(calls.back());
}
int Recorder::ONTIMEOUT(unsigned kind) {
  calls.push_back({"timeout", static_cast<int>(kind), GetTickCount()});
  if (on_call) on_call(calls.back());
  // Without on_timeout the answer is 0, which leaves the time-out stopped.
  return on_timeout ? on_timeout(kind) : 0;
}

int Recorder::count(const std::string& what) const {
  int n = 0;
  for (const Call& c : calls) n += c.what == what;
  return n;
}

unsigned listen_on_loopback(CQVWINSOCK& listener) {
  // Port 0 lets the system pick a free port, which GETSOCKNAME reads back below; a result of 0
  // therefore means failure.
  if (!listener.CREATE(0, SOCK_STREAM, QVFD_ALL, "127.0.0.1")) return 0;
  if (!listener.LISTEN(5)) return 0;
  char text[32];
  unsigned size = sizeof text, port = 0;
  if (!listener.GETSOCKNAME(text, size, port)) return 0;
  return port;
}

void SocketsTest::TearDown() {
  pump_pending();
  // Every object gave its registration back.
  EXPECT_EQ(notify_window(), nullptr);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 0);
}

}  // namespace qvstest
