// Reading keys of a 2,000-key settings file: GetPrivateProfileString (parsed once, then
// served from its cache after a stat of the file) beside the obvious baseline, a plain
// std::ifstream line scan of the same file for each read. Crash-safe writes of one key of such
// a file beside their floor: a loop that changes the same key in its copy of the text and
// writes the bytes to a temporary beside the file and moves it over the file, with the same
// syncs (none: the writer relies on the journalling file system writing a renamed file before
// the rename). Both sides' files are checked to hold the same bytes before anything is timed
// and after the loop.
#include <windows.h>
#include <platform/testing.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alternating.h"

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

// The write file: 20 sections of 100 keys, and its text after Key0 of Section0 is set to value.
std::string write_file_text(const std::string& value) {
  std::string text;
  for (int s = 0; s < 20; ++s) {
    text += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < kKeys / 20; ++k) {
      std::string v = "Value of key " + std::to_string(k) + " in " + std::to_string(s);
      if (s == 0 && k == 0 && !value.empty()) v = value;
      text += "Key" + std::to_string(k) + "=" + v + "\r\n";
    }
  }
  return text;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr char kWriteFile[] = "C:\\BENCH\\WRITE.INI";

// The floor's step: the bytes to a new temporary beside the file, then over the file. A plain
// rename of an unsynced file over another makes ext4 write the new data at once (a sync of its
// own); exchanging the names and removing the old file avoids it, as the writer does, so the
// floor with the same syncs exchanges. The plain rename is measured beside it.
bool floor_write(const std::string& host_file, const std::string& temp, const std::string& bytes,
                 bool exchange = true) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = close(fd) == 0 && ok;
  if (!ok) return false;
  if (exchange && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, host_file.c_str(), RENAME_EXCHANGE) == 0)
    return unlink(temp.c_str()) == 0;
  return rename(temp.c_str(), host_file.c_str()) == 0;
}

// Both roads leave the same file: the writer's after setting the key, and the floor's bytes.
bool writes_agree() {
  Fixture& f = fixture();
  const std::string host = f.root + "/c/bench/WRITE.INI";
  std::ofstream(host, std::ios::binary) << write_file_text("");
  if (!WritePrivateProfileString("Section0", "Key0", "answer", kWriteFile)) return false;
  const std::string ours = slurp(host);
  if (ours != write_file_text("answer")) return false;
  if (!floor_write(host, host + ".tmp", write_file_text("answer"))) return false;
  return slurp(host) == ours;
}

// The floor's read-modify-write of one key, done on the file's text held in memory (the least
// a writer that knows the file can do): the value of Key0 in [Section0] replaced in place.
bool set_first_key(std::string& text, const std::string& value) {
  const size_t section = text.find("[Section0]\r\n");
  if (section == std::string::npos) return false;
  const size_t key = text.find("\r\nKey0=", section + 8);
  if (key == std::string::npos) return false;
  const size_t from = key + 7;
  const size_t end = text.find("\r\n", from);
  if (end == std::string::npos) return false;
  text.replace(from, end - from, value);
  return true;
}

// The inode allocator of ext4 slows down with the number of files deleted in the last seconds,
// so each side's time depends on the writes just before it. Both benchmarks therefore make the
// same writes, the writer's on WRITE.INI and the floor's on FLOOR.INI beside it, one after the
// other in every iteration, and each times only its own: both see the file system in the same
// state. Each write sets one key of its file to the next value, the floor by changing its copy
// of the text (rmw) or by taking the finished text prepared before the loop (bytes).
struct WritePair {
  std::string floor_host, floor_temp;
  std::string texts[2] = {write_file_text("even value"), write_file_text("odd value")};
  std::string held = write_file_text("");
  bool exchange;
  bool modify;
  WritePair(bool exchange_names, bool read_modify_write) : exchange(exchange_names), modify(read_modify_write) {
    Fixture& f = fixture();
    floor_host = f.root + "/c/bench/FLOOR.INI";
    floor_temp = f.root + "/c/bench/.FLOOR.INI.floor";
    std::ofstream(f.root + "/c/bench/WRITE.INI", std::ios::binary) << write_file_text("");
    std::ofstream(floor_host, std::ios::binary) << write_file_text("");
  }
  static const char* value(int i) { return (i & 1) ? "odd value" : "even value"; }
  bool ours(int i) { return WritePrivateProfileString("Section0", "Key0", value(i), kWriteFile); }
  bool floor(int i) {
    if (!modify) return floor_write(floor_host, floor_temp, texts[i & 1], exchange);
    return set_first_key(held, value(i)) && floor_write(floor_host, floor_temp, held, exchange);
  }
  // After the loop both files hold the same text (that of the last value each wrote).
  bool agree() const {
    Fixture& f = fixture();
    return slurp(f.root + "/c/bench/WRITE.INI") == slurp(floor_host);
  }
};

// Runs step(i) for every iteration, between the checks that both sides' files agree.
template <typename Step>
bool run_writes(benchmark::State& state, WritePair& pair, Step step) {
  if (!writes_agree()) {
    state.SkipWithError("the writer and the floor left different files");
    return false;
  }
  int i = 0;
  for (auto _ : state) {
    if (!step(i++)) {
      state.SkipWithError("write failed");
      return false;
    }
  }
  if (!pair.agree()) {
    state.SkipWithError("the writer and the floor ended with different files");
    return false;
  }
  state.SetItemsProcessed(state.iterations());
  return true;
}

// Runs timed (the measured side) and, untimed before it, the other side of the pair, per iteration.
template <typename Timed, typename Other>
void run_paired(benchmark::State& state, WritePair& pair, Timed timed, Other other) {
  run_writes(state, pair, [&](int i) {
    state.PauseTiming();
    const bool other_ok = other(i);
    state.ResumeTiming();
    return timed(i) && other_ok;
  });
}

void BM_CrashSafeWrite(benchmark::State& state) {
  WritePair pair(true, true);
  run_paired(state, pair, [&](int i) { return pair.ours(i); }, [&](int i) { return pair.floor(i); });
}
BENCHMARK(BM_CrashSafeWrite);

// Both sides in every iteration, each timed on its own and in turn first: the machine's noise
// (other writers of the disk, the journal's commits) falls on both alike. The counters are the
// median time of one write of each side over all its turns, in nanoseconds (a single stall of
// the disk, hundreds of times a write, moves a mean by far more than the difference between
// the sides), and the means beside them.
void BM_CrashSafeWritePair(benchmark::State& state) {
  WritePair pair(true, true);
  using clock = std::chrono::steady_clock;
  std::vector<double> ours, floor;
  const size_t expected = static_cast<size_t>(state.max_iterations);
  ours.reserve(expected);
  floor.reserve(expected);
  const bool ran = run_writes(state, pair, [&](int i) {
    bool ok = true;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours_now = (turn == 0) == ((i & 2) == 0);
      const auto t0 = clock::now();
      ok = (ours_now ? pair.ours(i) : pair.floor(i)) && ok;
      (ours_now ? ours : floor).push_back(std::chrono::duration<double, std::nano>(clock::now() - t0).count());
    }
    return ok;
  });
  if (!ran) return;
  state.counters["ours_mean_ns"] = bench_pairs::Mean(ours);
  state.counters["floor_mean_ns"] = bench_pairs::Mean(floor);
  state.counters["ours_ns"] = bench_pairs::Median(ours);
  state.counters["floor_ns"] = bench_pairs::Median(floor);
}
BENCHMARK(BM_CrashSafeWritePair);

// The floor: one key of the file's text changed in memory (rmw:1) or the finished bytes taken
// (rmw:0), written to a temporary and moved over the file, with the same syncs (none) and the
// same exchange of names (exchange:0 renames instead).
void BM_FloorTempAndRename(benchmark::State& state) {
  WritePair pair(state.range(0) != 0, state.range(1) != 0);
  run_paired(state, pair, [&](int i) { return pair.floor(i); }, [&](int i) { return pair.ours(i); });
}
BENCHMARK(BM_FloorTempAndRename)->ArgNames({"exchange", "rmw"})->Args({1, 1})->Args({1, 0})->Args({0, 1});

}  // namespace

BENCHMARK_MAIN();
