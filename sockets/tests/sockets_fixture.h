// What the socket library's tests share: a temporary drive root, a message pump that waits
// for a condition, the task's notification window, a socket class whose handlers record what
// they were called with, and loopback helpers.
#pragma once

#include "qvsockets.h"

#include <platform/clock.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/winsock_testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvstest {

// Pumps the running task's messages (waiting, not spinning) until done() holds; false when a
// generous guard of real time ran out first.
bool pump_until(const std::function<bool()>& done, int guard_seconds = 30);
// Handles every message that is waiting now and lets the other tasks run.
void pump_pending();
// The running task's notification window (nullptr when it has none).
HWND notify_window();
// Posts a socket event to the running task's notification window.
void post_event(SOCKET s, WORD event, WORD error);

// One handler call.
struct Call {
  std::string what;  // "receive", "send", "oob", "accept", "connect", "close", "resolved",
                     // "resolving", "timeout"
  int arg;           // the error code (the kind for "timeout")
  DWORD tick;
};

class Recorder : public CQVWINSOCK {
 public:
  void ONRECEIVE(int error) override;
  void ONSEND(int error) override;
  void ONOUTOFBANDDATA(int error) override;
  void ONACCEPT(int error) override;
  void ONCONNECT(int error) override;
  int ONCLOSE(int error) override;
  void ONHOSTRESOLVED() override;
  void ONRESOLVINGHOST() override;
  int ONTIMEOUT(unsigned kind) override;

  int count(const std::string& what) const;
  std::vector<Call> calls;
  // Called after the record is made; the answer of ONTIMEOUT comes from on_timeout.
  std::function<void(const Call&)> on_call;
  std::function<int(unsigned)> on_timeout;
  // Bytes received by the default ONRECEIVE (which reads what is there).
  std::string received;
  bool read_in_receive = true;
};

// A listening stream socket on 127.0.0.1 with all events; its port.
unsigned listen_on_loopback(CQVWINSOCK& listener);

class SocketsTest : public ::testing::Test {
 protected:
  void TearDown() override;
  platform::testing::TempDriveRoot root_;
};

}  // namespace qvstest
