// 100,000 screen reads of a 24 x 80 screen (1,920 cells) through ATAPISCRIPTREADSCREEN to the
// stand-in emulator running as a task of the desktop, beside the same screen asked for and
// answered over a Unix socket pair (posix_pair_bench.cpp); both check the screen they got. And a 4 MB download through the API
// (ATAPIRECEIVEFILE, the emulator relaying the connection to the receiving program) from a host
// on 127.0.0.1 running the sender, by ZMODEM (lrzsz's sz and rz) and by Kermit (gkermit), each
// beside the same transfer by the peer programs alone, joined by a socket pair; each side's file
// is checked against the one sent.
#include "asyncterm.h"
#include "lrzsz_host.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kReads = 100000;
constexpr int kCells = 1920;

constexpr size_t kTransferBytes = 4 << 20;

platform::testing::TempDriveRoot& drive_root() {
  static platform::testing::TempDriveRoot root;
  return root;
}

std::string host_folder() {
  static const std::string folder = [] {
    std::string f = drive_root().host("host");
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// The file the host sends: 4 MB of pseudo-random bytes.
const std::string& sent_bytes() {
  static const std::string bytes = [] {
    std::mt19937 rng(5);
    std::string b(kTransferBytes, '\0');
    for (auto& c : b) c = static_cast<char>(rng());
    std::ofstream(host_folder() + "/big.bin", std::ios::binary) << b;
    return b;
  }();
  return bytes;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

termtest::Host& host() {
  static termtest::Host h(host_folder());
  return h;
}

bool pump_until(const std::function<bool()>& done) {
  for (int i = 0; i < 10000000 && !done(); ++i) {
    MSG m;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    platform::testing::run_until_idle();
  }
  return done();
}

// The emulator, connected to the host (the screen reads read whatever the screen holds).
HWND emulator() {
  static HWND hwnd = []() -> HWND {
    drive_root();
    LoadLibrary("ASYNCTERM.DLL");
    const std::string cmd = "TERMEMU -rows 24 -cols 80 127.0.0.1 " + std::to_string(host().port());
    WinExec(cmd.c_str(), SW_SHOW);
    HWND found = nullptr;
    if (!pump_until([&] { return (found = FindWindow("TelnetClass", nullptr)) != nullptr; })) return nullptr;
    char block[ATAPI_SESSION_BLOCK_SIZE] = {};
    std::strcpy(block + 6, "b1");
    if (ATAPICONNECT(found, block) != 0) return nullptr;
    pump_until([&] {
      int16_t column = 1, row = 1;
      return ATAPISCRIPTSEARCHSCREEN(found, &column, &row, "login:", 6) == 0;
    });
    return found;
  }();
  return hwnd;
}

}  // namespace

// The screen both sides hand over: the emulator's 1,920 cells as the first read gives them (the
// host's greeting and "login:"), which the socket-pair baseline serves as its answer.
std::string terminal_screen_text() {
  static const std::string text = []() -> std::string {
    HWND emu = emulator();
    std::string buf(kCells, '\0');
    if (!emu || ATAPISCRIPTREADSCREEN(emu, 1, 1, buf.data(), kCells) != 0) return "";
    return buf;
  }();
  return text;
}

namespace {

void BM_AsynctermScreenReads(benchmark::State& state) {
  HWND emu = emulator();
  const std::string screen = terminal_screen_text();
  if (!emu || screen.find("login:") == std::string::npos) {
    state.SkipWithError("no emulator window with its greeting");
    return;
  }
  std::string buf(kCells, '\0');
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i)
      if (ATAPISCRIPTREADSCREEN(emu, 1, 1, buf.data(), kCells) != 0) {
        state.SkipWithError("read refused");
        return;
      }
    benchmark::DoNotOptimize(buf.data());
  }
  if (buf != screen) state.SkipWithError("the last read differs from the screen");
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_AsynctermScreenReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One download through the API: the host is told to send, the API receives. True when the file
// arrived whole.
// The two protocols: the host's sending command, the API's options, the peers' receiver.
struct Protocol {
  const char* host_command;
  const char* options;
  std::vector<std::string> sender, receiver;
};
const Protocol kZmodem = {"sz big.bin", "/zmodem overwrite", {"sz", "big.bin"}, {"rz", "-y"}};
const Protocol kKermit = {"gkermit -q -X -i -s big.bin", "/kermit binary",
                          {"gkermit", "-q", "-X", "-i", "-s", "big.bin"}, {"gkermit", "-q", "-X", "-i", "-w", "-r"}};

bool api_download(HWND emu, int* done, const Protocol& p) {
  const std::string keys = std::string(p.host_command) + "\r";
  if (ATAPISCRIPTSENDKEY(emu, keys.c_str(), static_cast<WORD>(keys.size())) != 0) return false;
  if (ATAPIRECEIVEFILE(emu, "big.bin", "C:\\DOWN.BIN", p.options) != 0) return false;
  ++*done;
  return pump_until([&] { return host().transfers_done >= *done; }) && host().transfer_status == 0;
}

void download_through_the_api(benchmark::State& state, const Protocol& p) {
  HWND emu = emulator();
  const std::string& sent = sent_bytes();
  int done = host().transfers_done;
  if (!emu || !api_download(emu, &done, p) || slurp(drive_root().host("c/DOWN.BIN")) != sent) {
    state.SkipWithError("the download through the API did not give the file sent");
    return;
  }
  for (auto _ : state) {
    if (!api_download(emu, &done, p)) {
      state.SkipWithError("transfer failed");
      return;
    }
  }
  if (slurp(drive_root().host("c/DOWN.BIN")) != sent) state.SkipWithError("the last download differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransferBytes));
}

void BM_ZmodemDownloadThroughTheApi(benchmark::State& state) { download_through_the_api(state, kZmodem); }
BENCHMARK(BM_ZmodemDownloadThroughTheApi)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_KermitDownloadThroughTheApi(benchmark::State& state) { download_through_the_api(state, kKermit); }
BENCHMARK(BM_KermitDownloadThroughTheApi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same transfer by the peer programs alone: sz in the host's folder and rz -y in a folder of
// its own, joined by a socket pair.
using termtest::spawn_on;

bool peers_download(const std::string& into, const Protocol& p) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const pid_t receiver = spawn_on(pair[1], p.receiver, into);
  const pid_t sender = spawn_on(pair[0], p.sender, host_folder());
  close(pair[0]);
  close(pair[1]);
  int rs = -1, ss = -1;
  if (receiver > 0) waitpid(receiver, &rs, 0);
  if (sender > 0) waitpid(sender, &ss, 0);
  return receiver > 0 && sender > 0 && WIFEXITED(rs) && WEXITSTATUS(rs) == 0 && WIFEXITED(ss) && WEXITSTATUS(ss) == 0;
}

void download_by_the_peers(benchmark::State& state, const Protocol& p) {
  const std::string& sent = sent_bytes();
  const std::string into = drive_root().host("peers");
  std::filesystem::create_directories(into);
  if (!peers_download(into, p) || slurp(into + "/big.bin") != sent) {
    state.SkipWithError("the peers' download did not give the file sent");
    return;
  }
  for (auto _ : state) {
    if (!peers_download(into, p)) {
      state.SkipWithError("transfer failed");
      return;
    }
  }
  if (slurp(into + "/big.bin") != sent) state.SkipWithError("the last download differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransferBytes));
}

void BM_ZmodemDownloadByThePeersAlone(benchmark::State& state) { download_by_the_peers(state, kZmodem); }
BENCHMARK(BM_ZmodemDownloadByThePeersAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_KermitDownloadByThePeersAlone(benchmark::State& state) { download_by_the_peers(state, kKermit); }
BENCHMARK(BM_KermitDownloadByThePeersAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
