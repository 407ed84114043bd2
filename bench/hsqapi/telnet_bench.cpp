// 50 MB of VT output (colours, cursor addressing, scrolling, a little negotiation) from a host
// on 127.0.0.1 through an HSQAPI telnet session into its screen, beside the same bytes fed
// straight into libvterm. Both end with the same screen text, checked before timing.
#include "hsqapi.h"

#include <platform/loopback_listener.h>
#include <platform/test_support.h>
#include <windows.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr size_t kOutputSize = 50u * 1024 * 1024;

const std::string& vt_output() {
  static const std::string out = [] {
    std::string s;
    s.reserve(kOutputSize + 256);
    const std::string negotiation = "\xff\xfb\x01\xff\xfb\x03";
    s += negotiation;
    for (unsigned i = 0; s.size() < kOutputSize; ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "\x1b[%u;%uH\x1b[3%um line %08u of the benchmark output\x1b[0m text\r\n",
                    i % 24 + 1, i % 40 + 1, i % 8, i);
      s += line;
    }
    return s;
  }();
  return out;
}

// The final screen's text from libvterm fed the terminal part of the bytes.
std::string straight_into_libvterm(const std::string& bytes) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  vterm_output_set_callback(vt, [](const char*, size_t, void*) {}, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const size_t skip = 6;  // the negotiation at the front
  // In the pieces a socket read gives the session.
  for (size_t at = skip; at < bytes.size(); at += 8192)
    vterm_input_write(vt, bytes.data() + at, std::min<size_t>(8192, bytes.size() - at));
  std::string text;
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      text.push_back(cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]));
    }
  vterm_free(vt);
  return text;
}

// Serves the bytes to one connection, then closes it.
class Host {
 public:
  Host() {
    uint16_t port = 0;
    listener_ = platform::testing::listen_on_loopback(1, &port);
    port_ = port;
    thread_ = std::thread([this] {
      int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      const std::string& out = vt_output();
      for (size_t sent = 0; sent < out.size();) {
        ssize_t n = write(c, out.data() + sent, out.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // Read what the client sent (its negotiation answers) so the close is orderly, not a reset.
      shutdown(c, SHUT_WR);
      char sink[4096];
      while (read(c, sink, sizeof sink) > 0) {
      }
      close(c);
    });
  }
  ~Host() {
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

// One session: connect, pump until the host has closed, and give the screen's text.
std::string through_a_session() {
  Host host;
  HSQSTATUS st;
  SETTELNET("127.0.0.1", static_cast<int16_t>(host.port()), &st);
  if (!ACTIVATEANDHIDE("A", &st)) return "";
  MSG m;
  while (WAITX(0, &st)) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    else WaitMessage();
  }
  static char text[1921];
  READSCREEN(text, 1920, 1, 1, &st);
  DISCONNECTEXITEM("A", &st);
  return text;
}

void BM_TelnetSessionIntoScreen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(through_a_session());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vt_output().size()));
}

void BM_StraightIntoLibvterm(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(straight_into_libvterm(vt_output()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vt_output().size()));
}

BENCHMARK(BM_TelnetSessionIntoScreen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StraightIntoLibvterm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  LoadLibrary("HSQAPI.DLL");
  const std::string ours = through_a_session(), baseline = straight_into_libvterm(vt_output());
  if (ours.empty() || ours != baseline) {
    std::fprintf(stderr, "the session's screen differs from libvterm's\n%s\n---\n%s\n", ours.c_str(), baseline.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
