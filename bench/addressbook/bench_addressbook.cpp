// The names of a local book: GETNAMEBYBOOK (the profile reader's key list of "Users", copied
// into the handed-out block) beside the obvious baseline, a plain std::ifstream line scan of
// the same file collecting the keys of [Users]. Both are checked first to give the same keys.
#include <qvcontacts.h>

#include <platform/testing.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Book {
  std::string root, host_file;
  explicit Book(int names) {
    std::string templ = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/c");
    platform::testing::set_drive_root(root);
    host_file = root + "/c/big.adb";
    std::ofstream out(host_file, std::ios::binary);
    out << "[Users]\r\n";
    for (int i = 0; i < names; ++i) out << "Person " << i << " <person" << i << "@host.example>=\r\n";
    out << "[Groups]\r\nteam=\r\n";
  }
  ~Book() {
    platform::testing::set_drive_root("");
    std::filesystem::remove_all(root);
  }
};

std::vector<std::string> with_export() {
  std::vector<std::string> out;
  HGLOBAL h = GETNAMEBYBOOK("C:\\BIG.ADB", nullptr, nullptr);
  const char* p = static_cast<const char*>(GlobalLock(h));
  while (p && *p) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  GlobalUnlock(h);
  GlobalFree(h);
  return out;
}

std::vector<std::string> with_lines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool users = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      users = line == "[Users]";
      continue;
    }
    if (!users) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) out.push_back(line.substr(0, eq));
  }
  return out;
}

void BM_GetNameByBook(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  if (with_export() != with_lines(book.host_file)) {
    state.SkipWithError("GETNAMEBYBOOK and the line read differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(with_export());
  state.SetComplexityN(state.range(0));
}

void BM_PlainLineRead(benchmark::State& state) {
  Book book(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(with_lines(book.host_file));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_GetNameByBook)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);
BENCHMARK(BM_PlainLineRead)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
