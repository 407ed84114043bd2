// What the tests of the outside libraries share: entry casts, the test modules' paths and a
// drive-root fixture with the test modules on the module path.
#pragma once

#include <platform/test_support.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace outside_test {

// An entry point as the function type it really has.
template <typename Fn>
Fn entry(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

inline bool loaded(HINSTANCE h) { return reinterpret_cast<uintptr_t>(h) > 32; }

// The folder of the running test program (bin/).
inline std::string program_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  return exe.substr(0, exe.find_last_of('/'));
}
inline std::string test_modules_dir() { return program_dir() + "/testmods"; }
inline std::string test_module(const std::string& name) { return test_modules_dir() + "/lib" + name + ".so"; }

// A fresh drive root; the test modules' folder on QV_MODULE_PATH for the life of the object.
class OutsideRoot {
 public:
  OutsideRoot() {
    const char* old = std::getenv("QV_MODULE_PATH");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("QV_MODULE_PATH", test_modules_dir().c_str(), 1);
  }
  ~OutsideRoot() {
    if (had_)
      setenv("QV_MODULE_PATH", old_.c_str(), 1);
    else
      unsetenv("QV_MODULE_PATH");
  }
  const platform::testing::TempDriveRoot& root() const { return root_; }

 private:
  platform::testing::TempDriveRoot root_;
  bool had_ = false;
  std::string old_;
};

}  // namespace outside_test
