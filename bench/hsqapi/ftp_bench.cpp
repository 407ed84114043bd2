// A 100 MB FTPSEND to pyftpdlib on 127.0.0.1 beside curl -T of the same file to the same
// server; both stored files are checked to be the same size as the source before timing.
#include "hsqapi.h"

#include <platform/test_support.h>
#include <windows.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileSize = 100u * 1024 * 1024;

struct Setup {
  platform::testing::TempDriveRoot root;
  std::string server_root, address;
  pid_t server = -1;
  Setup() {
    server_root = root.path() + "/server";
    fs::create_directories(server_root);
    std::ofstream out(root.path() + "/c/BIG.BIN", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (size_t i = 0; i < kFileSize / block.size(); ++i) out << block;
    out.close();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    const std::string port = std::to_string(ntohs(a.sin_port));
    address = "127.0.0.1:" + port;
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port,
                                     "-d", server_root, "-u", "bench", "-P", "pw", "-w"};
    std::vector<char*> args;
    for (auto& x : argv) args.push_back(x.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&server, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    usleep(800000);
  }
  ~Setup() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
};

Setup* g_setup = nullptr;

bool ours() {
  HSQSTATUS st;
  if (!FTPCONNECT(g_setup->address.c_str(), "bench", "pw", nullptr, &st)) return false;
  const bool ok = FTPSEND("C:\\BIG.BIN", "ours.bin", "BINARY", "", &st);
  FTPDISCONNECT(&st);
  return ok && fs::file_size(g_setup->server_root + "/ours.bin") == kFileSize;
}

bool with_curl() {
  const std::string cmd = "curl -s -u bench:pw -T " + g_setup->root.path() + "/c/BIG.BIN ftp://" + g_setup->address +
                          "/curl.bin";
  int status = -1;
  platform::testing::run_command(cmd, &status);
  return status == 0 && fs::file_size(g_setup->server_root + "/curl.bin") == kFileSize;
}

void BM_FtpSend(benchmark::State& state) {
  for (auto _ : state)
    if (!ours()) state.SkipWithError("FTPSEND failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_CurlUpload(benchmark::State& state) {
  for (auto _ : state)
    if (!with_curl()) state.SkipWithError("curl failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_FtpSend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  LoadLibrary("HSQAPI.DLL");
  Setup setup;
  g_setup = &setup;
  if (!ours() || !with_curl()) {
    std::fprintf(stderr, "an upload failed before timing\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
