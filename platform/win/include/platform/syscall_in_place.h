// System calls made in place on x86-64, for the few on the road of every message and socket
// call (the scheduler's look at its descriptors, a stream's send and receive). The C library's
// wrapper is a frame of its own, open across the system call; the kernel's own calls push its
// return address out of the processor's return predictions, so the return through it is
// mispredicted every time. Made in place, the call leaves no such frame behind.
#pragma once

#if defined(__x86_64__) && defined(__linux__)
#define QV_HAVE_SYSCALL_IN_PLACE 1

namespace platform {

// Linux's x86-64 numbers of the calls made in place.
constexpr long kSysSendTo = 44;
constexpr long kSysRecvFrom = 45;
constexpr long kSysEpollWait = 232;

// The result, or minus the errno value.
inline long syscall_in_place(long number, long a1, long a2, long a3, long a4, long a5 = 0,
                             long a6 = 0) {
  long result;
  register long r10 __asm__("r10") = a4;
  register long r8 __asm__("r8") = a5;
  register long r9 __asm__("r9") = a6;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
}

// The calls the roads make, with the C library's arguments.
inline long send_in_place(int fd, const void* data, unsigned long len, int flags) {
  return syscall_in_place(kSysSendTo, fd, reinterpret_cast<long>(data), static_cast<long>(len), flags);
}
inline long recv_in_place(int fd, void* data, unsigned long len, int flags) {
  return syscall_in_place(kSysRecvFrom, fd, reinterpret_cast<long>(data), static_cast<long>(len), flags);
}
inline long epoll_wait_in_place(int epfd, void* events, int max_events, int timeout_ms) {
  return syscall_in_place(kSysEpollWait, epfd, reinterpret_cast<long>(events), max_events, timeout_ms);
}

}  // namespace platform
#endif

// Whether the roads use it: not under the sanitizers, whose wrappers of the C library's calls
// check the buffers the calls read and write.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QV_SANITIZED_CALLS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED_CALLS 1
#endif
#if defined(QV_HAVE_SYSCALL_IN_PLACE) && !defined(QV_SANITIZED_CALLS)
#define QV_SYSCALL_IN_PLACE 1
#endif
