// A 100 MB FTPSEND to pyftpdlib on 127.0.0.1 beside curl -T of the same file to the same
// server; both stored files are checked to be the same size as the source before timing.
#include "ftp_servers.h"
#include "hsqapi.h"

#include <platform/test_support.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr size_t kFileSize = 100u * 1024 * 1024;

struct Setup {
  platform::testing::TempDriveRoot root;
  std::string server_root, address;
  std::unique_ptr<hsqapi_test::PyFtpServer> server;
  Setup() {
    server_root = root.path() + "/server";
    fs::create_directories(server_root);
    std::ofstream out(root.path() + "/c/BIG.BIN", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (size_t i = 0; i < kFileSize / block.size(); ++i) out << block;
    out.close();
    server = std::make_unique<hsqapi_test::PyFtpServer>(server_root);
    address = server->address();
  }
};

Setup* g_setup = nullptr;

bool ours() {
  HSQSTATUS st;
  const hsqapi_test::FtpServer& server = *g_setup->server;
  if (!FTPCONNECT(g_setup->address.c_str(), server.user.c_str(), server.password.c_str(), nullptr, &st)) return false;
  const bool ok = FTPSEND("C:\\BIG.BIN", "ours.bin", "BINARY", "", &st);
  FTPDISCONNECT(&st);
  return ok && fs::file_size(g_setup->server_root + "/ours.bin") == kFileSize;
}

bool with_curl() {
  const std::string cmd = "curl -s -u " + g_setup->server->user + ":" + g_setup->server->password + " -T " +
                          g_setup->root.path() + "/c/BIG.BIN ftp://" + g_setup->address +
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
