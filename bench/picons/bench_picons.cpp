// The picon manager's work beyond compface and beyond the file system, each beside its floor in
// the same run: X-Face texts expanded into faces beside compface's own expansion of the same
// texts, and the picon-tree lookup of many addresses beside stat of the very candidate paths it
// tries. Both pairs are checked first to give the same answers.
#include <qvhelpers.h>
#include <qvpicons.h>

#include <platform/paths.h>
#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int compface(char* buffer);
extern "C" int uncompface(char* buffer);

namespace {

// 1,000 X-Face texts of random-walk faces made with compface.
const std::vector<std::string>& Texts() {
  static std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::mt19937 rng(7);
    char buffer[4096];
    for (int i = 0; i < 1000; ++i) {
      std::string hex;
      for (int y = 0; y < 48; ++y) {
        for (int w = 0; w < 3; ++w) {
          unsigned v = rng() & 0xFFFF;
          if (y < 8 || y > 40) v &= rng() & 0xFFFF;  // sparser at the top and bottom
          char word[16];
          std::snprintf(word, sizeof word, "0x%04X,", v);
          hex += word;
        }
        hex += '\n';
      }
      std::strcpy(buffer, hex.c_str());
      compface(buffer);
      out.emplace_back(buffer);
    }
    return out;
  }();
  return texts;
}

bool SameAnswers() {
  char buffer[4096];
  for (const std::string& t : Texts()) {
    std::strcpy(buffer, t.c_str());
    if (uncompface(buffer) != 0) return false;
    LPFACE face = nullptr;
    if (FACEFROMHEADER(t.c_str(), &face) != PICON_OK) return false;
    // The hex text is the 48 lines of 48 pixels top down, three 16-pixel words a line (1 =
    // black = colour 0); the face's bits are the same lines bottom up. Every word must agree.
    bool same = true;
    const char* p = buffer;
    for (int y = 0; y < 48 && same; ++y) {
      const uint8_t* line = face->bits + static_cast<size_t>(face->bytesPerLine) * (47 - y);
      for (int w = 0; w < 3 && same; ++w) {
        char* end = nullptr;
        const unsigned word = static_cast<unsigned>(std::strtoul(p, &end, 16));
        if (end == p) same = false;
        p = end;
        while (*p == ',' || *p == '\n' || *p == ' ') ++p;
        const unsigned ours = static_cast<unsigned>(~(line[2 * w] << 8 | line[2 * w + 1]) & 0xFFFF);
        same = same && ours == word;
      }
    }
    FREEFACE(face);
    if (!same) return false;
  }
  return true;
}

void BM_FaceFromHeader(benchmark::State& state) {
  if (!SameAnswers()) {
    state.SkipWithError("FACEFROMHEADER and uncompface disagree");
    return;
  }
  for (auto _ : state) {
    for (const std::string& t : Texts()) {
      LPFACE face = nullptr;
      FACEFROMHEADER(t.c_str(), &face);
      FREEFACE(face);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FaceFromHeader)->Unit(benchmark::kMillisecond);

void BM_UncompfaceAlone(benchmark::State& state) {
  char buffer[4096];
  for (auto _ : state) {
    for (const std::string& t : Texts()) {
      std::strcpy(buffer, t.c_str());
      benchmark::DoNotOptimize(uncompface(buffer));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UncompfaceAlone)->Unit(benchmark::kMillisecond);

// Both in turn on the same 100 texts an iteration (about 25 ms a side), which goes first
// alternating: timed apart, seconds from each other, the two met different moments of the
// machine and read from 0.87 to 1.42 times each other. Counters per 1,000 texts.
void BM_FaceFromHeaderInTurnWithUncompface(benchmark::State& state) {
  if (!SameAnswers()) {
    state.SkipWithError("FACEFROMHEADER and uncompface disagree");
    return;
  }
  const std::vector<std::string>& texts = Texts();
  bench_pairs::TurnSlices slices(texts.size(), 100);
  char buffer[4096];
  auto ours = [&] {
    return slices.TakeNext([&](size_t i) {
      LPFACE face = nullptr;
      if (FACEFROMHEADER(texts[i].c_str(), &face) != PICON_OK) return false;
      FREEFACE(face);
      return true;
    });
  };
  auto theirs = [&] {
    return slices.TakeNext([&](size_t i) {
      std::strcpy(buffer, texts[i].c_str());
      return uncompface(buffer) == 0;
    });
  };
  bench_pairs::AlternateChecked<std::milli>(state, "qv", "uncompface", "ms", 100.0 / 1000, ours, theirs,
                                            "FACEFROMHEADER failed", "uncompface failed");
}
BENCHMARK(BM_FaceFromHeaderInTurnWithUncompface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(41);

// A tree of 100 domains with a directory per user and no pictures, so every lookup tries all
// 32 candidates; 10,000 addresses.
struct Tree {
  platform::testing::TempDriveRoot root;
  FACEPARAMS params{};
  std::vector<std::string> addresses;
  std::vector<std::vector<std::string>> candidates;  // host paths, in the lookup's order
  Tree() {
    params.version = 1;
    params.flags = PICON_SHORT_NAMES;
    params.maxLength = 8;
    std::strcpy(params.directory, "C:\\PICONS");
    std::string base = root.host("c/PICONS");
    std::filesystem::create_directories(base + "/MISC");
    for (int i = 0; i < 10000; ++i) {
      std::string user = "user" + std::to_string(i % 500);
      std::string sub = "d" + std::to_string(i % 100), mid = "example", top = i % 2 ? "com" : "org";
      addresses.push_back(user + "@" + sub + "." + mid + "." + top);
      std::filesystem::create_directories(base + "/" + top + "/" + mid + "/" + sub + "/" + user);
      std::vector<std::string> c;
      for (const std::string& name : {user, std::string("unknown")}) {
        for (const std::string& dir : {top + "/" + mid + "/" + sub, top + "/" + mid, top, std::string("MISC")})
          for (const char* ext : {"bmp", "gif", "pcx", "xbm"}) c.push_back(base + "/" + dir + "/" + name + "/face." + ext);
      }
      candidates.push_back(c);
    }
  }
};

Tree& TheTree() {
  static Tree* tree = new Tree;
  return *tree;
}

int StatFirst(const std::vector<std::string>& paths) {
  struct stat st;
  for (size_t i = 0; i < paths.size(); ++i)
    if (::stat(paths[i].c_str(), &st) == 0) return static_cast<int>(i);
  return -1;
}

void BM_CreateFace(benchmark::State& state) {
  Tree& t = TheTree();
  for (size_t i = 0; i < t.addresses.size(); ++i) {
    LPFACE face = nullptr;
    if (CREATEFACE(t.addresses[i].c_str(), &t.params, &face) != PICON_ERR_NOTFOUND || StatFirst(t.candidates[i]) != -1) {
      state.SkipWithError("CREATEFACE and stat disagree");
      return;
    }
  }
  for (auto _ : state) {
    for (const std::string& a : t.addresses) {
      LPFACE face = nullptr;
      benchmark::DoNotOptimize(CREATEFACE(a.c_str(), &t.params, &face));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.addresses.size()));
}
BENCHMARK(BM_CreateFace)->Unit(benchmark::kMillisecond);

void BM_StatCandidates(benchmark::State& state) {
  Tree& t = TheTree();
  for (auto _ : state)
    for (const auto& c : t.candidates) benchmark::DoNotOptimize(StatFirst(c));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.candidates.size()));
}
BENCHMARK(BM_StatCandidates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
