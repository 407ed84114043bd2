// A 100 MB FTPSEND to pyftpdlib on 127.0.0.1 beside libcurl's FTP upload of the same file to
// the same server in the same process (an easy handle kept across uploads, as a program would
// keep it), and beside curl -T as a whole process. Before timing and after the last upload,
// every stored file is checked to hold the source's bytes.
#include "ftp_servers.h"
#include "hsqapi.h"

#include <platform/test_support.h>
#include <windows.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "alternating.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Three upload routes, ours, with_curl and EasyUpload::run, send one generated file and report
// success as a bool. They find the source, the server and its login through g_setup, which main
// points at its Setup before calling them, and each stores under its own name so that one route's
// file cannot pass for another's. Inside the timed loops they check just the result and the stored
// size; the costly byte comparison in stored_whole runs outside the loops.
constexpr size_t kFileSize = 100u * 1024 * 1024;

// Members are destroyed in reverse order, so the server goes before the root that holds its
// directory.
struct Setup {
  platform::testing::TempDriveRoot root;
  std::string server_root, address;
  std::unique_ptr<hsqapi_test::PyFtpServer> server;
  Setup() {
    server_root = root.path() + "/server";
    fs::create_directories(server_root);
    std::ofstream out(root.path() + "/c/BIG.BIN", std::ios::binary);
    std::string block(1 << 20, '\0');
    // 131 and 251 share no factor, so the pattern takes all values from 0 to 250 before it repeats
    // after 251 bytes: i = 2 gives 262 % 251 = 11. The 1 MiB block is then written 100 times.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (size_t i = 0; i < kFileSize / block.size(); ++i) out << block;
    out.close();
    server = std::make_unique<hsqapi_test::PyFtpServer>(server_root);
    address = server->address();
  }
};

Setup* g_setup = nullptr;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stored file holds the source's bytes.
bool stored_whole(const std::string& name) {
  // Read once, on the first call, and kept; g_setup must be set by then. main makes that call
  // before timing. The size test below spares reading a stored file that is already known to
  // differ.
  static const std::string source = slurp(g_setup->root.path() + "/c/BIG.BIN");
  const std::string stored = g_setup->server_root + "/" + name;
  return fs::exists(stored) && fs::file_size(stored) == kFileSize && slurp(stored) == source;
}

bool ours() {
  HSQSTATUS st;
  const hsqapi_test::FtpServer& server = *g_setup->server;
  if (!FTPCONNECT(g_setup->address.c_str(), server.user.c_str(), server.password.c_str(), nullptr, &st)) return false;
  const bool ok = FTPSEND("C:\\BIG.BIN", "ours.bin", "BINARY", "", &st);
  FTPDISCONNECT(&st);
  // file_size throws for a missing file, so it is asked only after a send that reported success.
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

// libcurl in this process: one easy handle, the file read through libcurl's default reader.
struct EasyUpload {
  // libcurl keeps the connection in the handle's cache, so later runs on one EasyUpload can reuse
  // it, whereas ours connects and disconnects on each call.
  CURL* easy = curl_easy_init();
  ~EasyUpload() { curl_easy_cleanup(easy); }
  bool run() {
    FILE* f = std::fopen((g_setup->root.path() + "/c/BIG.BIN").c_str(), "rb");
    if (!f) return false;
    const std::string url = "ftp://" + g_setup->address + "/libcurl.bin";
    const std::string login = g_setup->server->user + ":" + g_setup->server->password;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERPWD, login.c_str());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // The default reader calls fread on this pointer, so f stays open until curl_easy_perform
    // returns, and the option is set anew on each run.
    curl_easy_setopt(easy, CURLOPT_READDATA, f);
    // curl_easy_setopt is variadic, so the value must have exactly the type curl_off_t.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileSize));
    const CURLcode rc = curl_easy_perform(easy);
    std::fclose(f);
    return rc == CURLE_OK && fs::file_size(g_setup->server_root + "/libcurl.bin") == kFileSize;
  }
};

void BM_FtpSend(benchmark::State& state) {
  for (auto _ : state)
    if (!ours()) state.SkipWithError("FTPSEND failed");
  if (!stored_whole("ours.bin")) state.SkipWithError("the stored file differs from the source");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_LibcurlUpload(benchmark::State& state) {
  EasyUpload upload;
  for (auto _ : state)
    if (!upload.run()) state.SkipWithError("libcurl failed");
  if (!stored_whole("libcurl.bin")) state.SkipWithError("the stored file differs from the source");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_CurlUpload(benchmark::State& state) {
  for (auto _ : state)
    if (!with_curl()) state.SkipWithError("curl failed");
  if (!stored_whole("curl.bin")) state.SkipWithError("the stored file differs from the source");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// FTPSEND and libcurl's upload in turn, which goes first alternating: timed apart, seconds from
// each other, the two met different moments of the server and of the machine.
void BM_FtpSendInTurnWithLibcurl(benchmark::State& state) {
  EasyUpload upload;
  if (!bench_pairs::AlternateChecked<std::milli>(state, "qv", "libcurl", "ms", 1, ours, [&] { return upload.run(); },
                                                 "FTPSEND failed", "libcurl failed"))
    return;
  if (!stored_whole("ours.bin") || !stored_whole("libcurl.bin"))
    state.SkipWithError("a stored file differs from the source");
  // One iteration uploads the file twice, once by each route, so 9 iterations count 1,800 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFileSize));
}

BENCHMARK(BM_FtpSend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibcurlUpload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(3);
// Wall time is used here; CPU time would leave out the waiting for the server.
BENCHMARK(BM_FtpSendInTurnWithLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  LoadLibrary("HSQAPI.DLL");
  Setup setup;
  g_setup = &setup;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bool same = ours() && stored_whole("ours.bin") && with_curl() && stored_whole("curl.bin");
  {
    // The block ends this handle before the timed runs, and so before curl_global_cleanup.
    EasyUpload upload;
    same = same && upload.run() && stored_whole("libcurl.bin");
  }
  if (!same) {
    std::fprintf(stderr, "an upload failed or stored other bytes before timing\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
