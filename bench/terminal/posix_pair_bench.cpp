// The baseline: the same 100,000 requests (an 8-byte question) and answers (the emulator's
// 1,920 bytes of screen) over a Unix socket pair between two threads; the last answer is
// checked to be that screen.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

// The emulator's screen as the API reads it (bench_terminal.cpp).
std::string terminal_screen_text();

namespace {

constexpr int kReads = 100000;
constexpr int kCells = 1920;

bool read_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void BM_UnixSocketPairScreenReads(benchmark::State& state) {
  const std::string screen = terminal_screen_text();
  if (screen.size() != static_cast<size_t>(kCells)) {
    state.SkipWithError("no emulator screen to serve");
    return;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread emulator([fd = fds[1], screen] {
    char question[8];
    while (read_all(fd, question, sizeof question))
      if (write(fd, screen.data(), screen.size()) != static_cast<ssize_t>(screen.size())) break;
  });
  std::string buf(kCells, '\0');
  char question[8] = {0x10, 0x1B, 0, 0, 0, 0, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i) {
      if (write(fds[0], question, sizeof question) != sizeof question || !read_all(fds[0], buf.data(), buf.size())) {
        state.SkipWithError("pair broke");
        break;
      }
    }
    benchmark::DoNotOptimize(buf.data());
  }
  shutdown(fds[0], SHUT_RDWR);
  close(fds[0]);
  emulator.join();
  close(fds[1]);
  if (buf != screen) state.SkipWithError("the last answer differs from the screen");
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_UnixSocketPairScreenReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
