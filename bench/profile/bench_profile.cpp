// Reading keys of a 2,000-key settings file: GetPrivateProfileString (parsed once, then
// served from its cache after a stat of the file) beside the obvious baseline, a plain
// std::ifstream line scan of the same file for each read.
#include <windows.h>
#include <platform/testing.h>

#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kKeys = 2000;

struct Fixture {
  std::string root;
  std::string host_file;
  Fixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/c/bench");
    platform::testing::set_drive_root(root);
    host_file = root + "/c/bench/big.ini";
    std::ofstream out(host_file, std::ios::binary);
    for (int s = 0; s < 20; ++s) {
      out << "[Section" << s << "]\r\n";
      for (int k = 0; k < kKeys / 20; ++k) out << "Key" << k << "=Value of key " << k << " in " << s << "\r\n";
      out << "\r\n";
    }
  }
  ~Fixture() {
    platform::testing::set_drive_root("");
    std::filesystem::remove_all(root);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The plain reader: scan the file line by line for [section] and key=, case-insensitively.
std::string plain_read(const std::string& path, const std::string& section, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool in_section = false;
  std::string want = "[" + section + "]";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      in_section = strcasecmp(line.c_str(), want.c_str()) == 0;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos && strncasecmp(line.c_str(), key.c_str(), eq) == 0 && eq == key.size())
      return line.substr(eq + 1);
  }
  return "";
}

void BM_GetPrivateProfileString(benchmark::State& state) {
  Fixture& f = fixture();
  char buf[128];
  int i = 0;
  for (auto _ : state) {
    std::string section = "Section" + std::to_string(i % 20);
    std::string key = "Key" + std::to_string((i * 7) % (kKeys / 20));
    GetPrivateProfileString(section.c_str(), key.c_str(), "", buf, sizeof buf, "C:\\BENCH\\BIG.INI");
    benchmark::DoNotOptimize(buf);
    ++i;
  }
  (void)f;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPrivateProfileString);

void BM_PlainIfstreamScan(benchmark::State& state) {
  Fixture& f = fixture();
  int i = 0;
  for (auto _ : state) {
    std::string section = "Section" + std::to_string(i % 20);
    std::string key = "Key" + std::to_string((i * 7) % (kKeys / 20));
    std::string v = plain_read(f.host_file, section, key);
    benchmark::DoNotOptimize(v);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainIfstreamScan);

// A write between reads makes every read parse again: the cost without the cache's benefit.
void BM_ReadAfterEachWrite(benchmark::State& state) {
  Fixture& f = fixture();
  char buf[128];
  int i = 0;
  for (auto _ : state) {
    WritePrivateProfileString("Section0", "Key0", std::to_string(i).c_str(), "C:\\BENCH\\BIG.INI");
    GetPrivateProfileString("Section19", "Key99", "", buf, sizeof buf, "C:\\BENCH\\BIG.INI");
    benchmark::DoNotOptimize(buf);
    ++i;
  }
  (void)f;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAfterEachWrite);

}  // namespace

BENCHMARK_MAIN();
