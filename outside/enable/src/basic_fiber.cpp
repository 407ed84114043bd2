// The fiber of a run: a mapped stack with a guard page below it, switched with ucontext, and
// told to AddressSanitizer so that its checks follow the stack in use.
#include "basic_fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ENABLE_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENABLE_ASAN_FIBERS 1
#endif
#endif

#if defined(ENABLE_ASAN_FIBERS)
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace enable {

namespace {

#if defined(ENABLE_ASAN_FIBERS)
// The C library's own switch: the sanitizer's wrapper of it guesses at the stacks, while the
// switches here tell it exactly.
int switch_context(ucontext_t* from, const ucontext_t* to) {
  using Swap = int (*)(ucontext_t*, const ucontext_t*);
  static Swap real = [] {
    void* p = dlsym(RTLD_NEXT, "swapcontext");
    return p ? reinterpret_cast<Swap>(p) : &swapcontext;
  }();
  return real(from, to);
}
#else
int switch_context(ucontext_t* from, const ucontext_t* to) { return swapcontext(from, to); }
#endif
}  // namespace

Fiber::Fiber(std::function<void()> body, size_t stack_size) : body_(std::move(body)) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t size = (stack_size + page - 1) / page * page;
  void* p = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) return;
  mprotect(p, page, PROT_NONE);  // an overflow faults instead of writing past the stack
  stack_ = p;
  mapped_ = size + page;
  getcontext(&fiber_);
  fiber_.uc_stack.ss_sp = static_cast<char*>(p) + page;
  fiber_.uc_stack.ss_size = size;
  fiber_.uc_link = nullptr;
  // The address travels as arguments rather than through a thread_local: dynamic TLS of a
  // library that is loaded and freed again confuses the leak checker at exit.
  auto address = reinterpret_cast<uintptr_t>(this);
  makecontext(&fiber_, reinterpret_cast<void (*)()>(&Fiber::entry), 2, static_cast<unsigned>(address >> 32),
              static_cast<unsigned>(address & 0xFFFFFFFFu));
}

Fiber::~Fiber() {
  if (!stack_) return;
#if defined(ENABLE_ASAN_FIBERS)
  // Frames left poisoned must not show in a later mapping at the same place.
  __asan_unpoison_memory_region(fiber_.uc_stack.ss_sp, fiber_.uc_stack.ss_size);
#endif
  munmap(stack_, mapped_);
}

void Fiber::entry(unsigned high, unsigned low) {
  auto* self = reinterpret_cast<Fiber*>((static_cast<uintptr_t>(high) << 32) | low);
#if defined(ENABLE_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(nullptr, &self->caller_bottom_, &self->caller_size_);
#endif
  self->body_();
  self->finished_ = true;
  self->switch_out(true);
}

void Fiber::resume() {
  if (!stack_ || finished_) return;
  started_ = true;
  switch_in();
}

void Fiber::switch_in() {
#if defined(ENABLE_ASAN_FIBERS)
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, fiber_.uc_stack.ss_sp, fiber_.uc_stack.ss_size);
  switch_context(&caller_, &fiber_);
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
  switch_context(&caller_, &fiber_);
#endif
}

void Fiber::suspend() { switch_out(false); }

void Fiber::switch_out(bool last) {
#if defined(ENABLE_ASAN_FIBERS)
  // Leaving for good frees the fiber's fake stack.
  __sanitizer_start_switch_fiber(last ? nullptr : &fiber_fake_, caller_bottom_, caller_size_);
  switch_context(&fiber_, &caller_);
  __sanitizer_finish_switch_fiber(fiber_fake_, &caller_bottom_, &caller_size_);
#else
  (void)last;
  switch_context(&fiber_, &caller_);
#endif
}

}  // namespace enable
