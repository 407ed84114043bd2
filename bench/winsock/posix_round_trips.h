// The POSIX round trips and transfers of posix_socket_bench.cpp, reachable from the WinSock half
// of the program (which cannot include the system socket headers): the paired benchmarks time
// both in turn.
#pragma once

#include <cstddef>
#include <memory>

class PosixRoundTrips {
 public:
  explicit PosixRoundTrips(size_t size);
  ~PosixRoundTrips();
  PosixRoundTrips(const PosixRoundTrips&) = delete;
  PosixRoundTrips& operator=(const PosixRoundTrips&) = delete;
  // count request/reply rounds of size bytes; false when a reply did not come back whole.
  bool run(int count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One connected pair on an epoll set: the client writes until the socket would block and goes
// on when it can write again, the server takes one read per readiness.
class PosixThroughput {
 public:
  PosixThroughput();
  ~PosixThroughput();
  PosixThroughput(const PosixThroughput&) = delete;
  PosixThroughput& operator=(const PosixThroughput&) = delete;
  // Moves bytes from one end to the other; false when they did not all come through as sent.
  bool run(size_t bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
