// A network namespace of the test's own with a dummy interface, and a way to run code with
// the calling thread inside it. Kept apart from winsock.h (it uses the system's headers).
#pragma once

#include <functional>
#include <string>

namespace qvstest {

class TestNetns {
 public:
  // Makes the namespace and a dummy interface "qvdummy0" (up, 10.77.0.2/24) in it (a bridge
  // without ports when the kernel has no dummy driver); ok() tells
  // whether that worked (it needs root and `ip netns`).
  TestNetns();
  ~TestNetns();
  TestNetns(const TestNetns&) = delete;
  TestNetns& operator=(const TestNetns&) = delete;
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  // Output of `ip -n <ns> <args>` (args are fixed words, no shell).
  std::string ip(const std::string& args) const;
  // Moves the calling thread into the namespace; false on failure.
  bool enter() const;

 private:
  std::string name_;
  bool ok_ = false;
};

bool running_as_root();

}  // namespace qvstest
