// A process-wide object of the layer made on first use, by whichever thread asks first, and
// never destroyed (tasks may still run while the process exits). Asking for it again is one
// load and a test, with no guard call and no registers saved for the making: the scheduler, the
// clock and the desktop's window records are asked for on every message call's road.
#pragma once

#include <atomic>

namespace platform {

template <class T>
class MadeOnce {
 public:
  __attribute__((always_inline)) T& get() {
    if (T* made = made_.load(std::memory_order_acquire)) [[likely]] return *made;
    return make();
  }

 private:
  __attribute__((noinline)) T& make() {
    static T* made = [this] {
      T* p = new T;
      made_.store(p, std::memory_order_release);
      return p;
    }();
    return *made;
  }

  std::atomic<T*> made_{nullptr};
};

}  // namespace platform
