// The POSIX round trips of posix_socket_bench.cpp, reachable from the WinSock half of the
// program (which cannot include the system socket headers): the paired benchmark times blocks
// of both in turn.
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
