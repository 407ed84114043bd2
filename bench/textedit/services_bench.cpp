// The control's text services and the spelling engine against plain baselines, in one program
// and run, each baseline checked first to give the same answer: QVE_LOADTEXT of a 1 MB file and
// QVE_GETTEXT re-broken at 72 beside a std::string read with the same greedy re-break; a
// spelling check of 1 MB through the SSCE_ entries beside Hunspell's own spell call, the two
// run in turn on each paragraph, each reporting the median of its own sums (timed as two
// benchmarks a minute apart, single runs moved between 0.99x and 1.15x).
#include "qvtextedit.h"

#include <hunspell/hunspell.h>
#include <ssce.h>
#include <windows.h>
#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <time.h>


#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::unique_ptr<platform::testing::TempDriveRoot> g_root;
HWND g_frame = nullptr;

std::string make_text(size_t bytes) {
  std::mt19937 rng(42);
  static const char* common[] = {"the", "house", "and", "colour", "speling", "of", "water", "runs", "quickly", "teh"};
  std::string out;
  while (out.size() < bytes) {
    // Paragraphs shorter than the 298 columns a stored line holds, so the lines are the paragraphs.
    size_t para = 60 + rng() % 221, start = out.size();
    while (out.size() - start < para) {
      if (rng() % 3) {
        out += common[rng() % 10];
      } else {
        size_t w = 1 + rng() % 9;
        for (size_t i = 0; i < w; ++i) out += static_cast<char>('a' + rng() % 26);
      }
      out += ' ';
    }
    out += "\r\n";
  }
  return out;
}

const std::string& text() {
  static const std::string t = make_text(1 << 20);
  return t;
}

void setup() {
  if (g_frame) return;
  g_root = std::make_unique<platform::testing::TempDriveRoot>();
  std::ofstream(g_root->host("c/big.txt"), std::ios::binary) << text();
  LoadLibrary("QVTEXTEDIT.DLL");
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "BenchFrame";
  RegisterClass(&wc);
  g_frame = CreateWindow("BenchFrame", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
}

std::string control_load_and_rebreak() {
  HWND e = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD, 0, 0, 700, 500, g_frame, nullptr, nullptr, nullptr);
  HFILE f = _lopen("C:\\BIG.TXT", OF_READ);
  QVE_LOADTEXT(e, f, FALSE);
  _lclose(f);
  int32_t size = QVE_GETBUFFERLENGTH(e, 72);
  std::string out(static_cast<size_t>(size), '\0');
  out.resize(static_cast<size_t>(QVE_GETTEXT(e, out.data(), size, 72)));
  DestroyWindow(e);
  return out;
}

// The baseline: the file read into a string, cut into lines as the control stores them (at line
// breaks and every 298 characters), and re-broken by the same greedy rules.
std::string baseline_load_and_rebreak() {
  std::string data;
  {
    FILE* f = std::fopen(g_root->host("c/big.txt").c_str(), "rb");
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
  }
  struct L {
    size_t from, len;
    bool mark;
  };
  std::vector<L> lines;
  size_t pos = 0;
  while (pos <= data.size()) {
    size_t end = data.find("\r\n", pos);
    bool mark = end != std::string::npos;
    if (!mark) end = data.size();
    size_t p = pos;
    do {
      size_t n = std::min<size_t>(298, end - p);
      lines.push_back({p, n, false});
      p += n;
    } while (p < end);
    lines.back().mark = mark;
    if (!mark) break;
    pos = end + 2;
  }
  const int width = 72;
  int left = width;
  std::string out;
  out.reserve(data.size() + data.size() / 30);
  for (size_t li = 0; li < lines.size(); ++li) {
    const char* t = data.data() + lines[li].from;
    int chars = static_cast<int>(lines[li].len);
    bool last = li + 1 == lines.size();
    if (chars == 0 && !lines[li].mark) continue;
    if (chars > left) {
      int p = 0;
      while (p < chars) {
        int rest = chars - p;
        if (rest <= left) {
          out.append(t + p, static_cast<size_t>(rest));
          left -= rest;
          if (left <= 0) left = width;
          break;
        }
        int behind = -1;
        for (int i = 0; i < left; ++i)
          if (t[p + i] == ' ' || t[p + i] == '\t') behind = i + 1;
        if (behind > 0) {
          out.append(t + p, static_cast<size_t>(behind));
          out += "\r\n";
          p += behind;
          left = width;
        } else if (left == width) {
          out.append(t + p, static_cast<size_t>(width));
          out += "\r\n";
          p += width;
        } else {
          out.append(t + p, static_cast<size_t>(left));
          p += left;
          left = width;
        }
      }
    } else {
      out.append(t, static_cast<size_t>(chars));
      left -= chars;
      if (left <= 0) left = width;
    }
    if (!last && lines[li].mark) {
      out += "\r\n";
      left = width;
    }
  }
  return out;
}

void BM_ControlLoadAndGetText72(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(control_load_and_rebreak());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
void BM_StringReadAndRebreak72(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(baseline_load_and_rebreak());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// The control and the baseline in turn in every iteration, each side's median (qv_us,
// baseline_us): timed as two benchmarks seconds apart, one loaded run gave the baseline half its
// usual time. Both give the same text first, or the benchmark reports no figure.
void BM_LoadAndGetTextPaired72(benchmark::State& state) {
  setup();
  if (control_load_and_rebreak() != baseline_load_and_rebreak()) {
    state.SkipWithError("the control and the baseline give different texts");
    return;
  }
  bench_pairs::Alternate(
      state, "qv_us", "baseline_us", [] { benchmark::DoNotOptimize(control_load_and_rebreak()); },
      [] { benchmark::DoNotOptimize(baseline_load_and_rebreak()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * text().size()));
}

std::vector<std::string> paragraphs() {
  std::vector<std::string> out;
  size_t pos = 0;
  const std::string& t = text();
  while (pos < t.size()) {
    size_t end = t.find("\r\n", pos);
    if (end == std::string::npos) end = t.size();
    out.push_back(t.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// Misspellings the engine finds in one paragraph, through the block interface.
int engine_count(int16_t session, const std::string& p) {
  int misses = 0;
  char w[26], o[26];
  int16_t b = SSCE_OPENBLOCK(session, p.c_str(), static_cast<int32_t>(p.size()), static_cast<int32_t>(p.size()) + 1, 0);
  while (SSCE_CHECKBLOCK(session, b, 0, w, 26, o, 26) == SSCE_MISSPELLED_WORD) {
    ++misses;
    SSCE_NEXTBLOCKWORD(session, b);
  }
  SSCE_CLOSEBLOCK(session, b);
  return misses;
}

// Misspellings Hunspell finds in one paragraph, split at the bytes that are not letters or digits.
int hunspell_count(Hunhandle* h, const std::string& p, std::string& word) {
  int misses = 0;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && !std::isalnum(static_cast<unsigned char>(p[i]))) ++i;
    size_t j = i;
    while (j < p.size() && std::isalnum(static_cast<unsigned char>(p[j]))) ++j;
    if (j > i) {
      word.assign(p, i, j - i);
      if (!Hunspell_spell(h, word.c_str())) ++misses;
    }
    i = j;
  }
  return misses;
}

const std::vector<std::string>& paras() {
  static const std::vector<std::string> p = paragraphs();
  return p;
}

int engine_count(int16_t session) {
  int misses = 0;
  for (const std::string& p : paras()) misses += engine_count(session, p);
  return misses;
}

int hunspell_count(Hunhandle* h) {
  int misses = 0;
  std::string word;
  for (const std::string& p : paras()) misses += hunspell_count(h, p, word);
  return misses;
}

struct Spellers {
  int16_t session = -1;
  Hunhandle* h = nullptr;
  Spellers() {
    session = SSCE_OPENSESSION();
    std::string li = platform::testing::program_folder() + "/ssce.li";
    SSCE_OPENLEX(session, li.c_str(), -1, -1);
    h = Hunspell_create("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  }
};
Spellers& spellers() {
  static Spellers s;
  return s;
}

// The thread's processor time in microseconds: a side descheduled in the middle of a paragraph
// is not charged for the time it waited.
double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The engine and Hunspell in turn on each paragraph (which goes first alternates), each side's
// processor time summed over the 1 MB; counters qv_us and hunspell_us are the medians of those
// sums over the iterations. Interleaved this finely, both sides meet the same load: with each
// side timed over the whole megabyte in turn, single figures under load moved between 0.84x and
// 1.31x; with wall time per paragraph, between 1.02x and 1.09x.
void BM_SpellingPaired1MB(benchmark::State& state) {
  Spellers& s = spellers();
  std::vector<double> ours_us, theirs_us;
  std::string word;
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    int ours_misses = 0, theirs_misses = 0;
    for (const std::string& p : paras()) {
      for (int side = 0; side < 2; ++side) {
        const bool run_ours = (side == 0) == ours_first;
        const double start = thread_cpu_us();
        if (run_ours)
          ours_misses += engine_count(s.session, p);
        else
          theirs_misses += hunspell_count(s.h, p, word);
        (run_ours ? ours : theirs) += thread_cpu_us() - start;
      }
      ours_first = !ours_first;
    }
    benchmark::DoNotOptimize(ours_misses);
    benchmark::DoNotOptimize(theirs_misses);
    ours_us.push_back(ours);
    theirs_us.push_back(theirs);
  }
  const double q = bench_pairs::Median(ours_us), t = bench_pairs::Median(theirs_us);
  state.counters["qv_us"] = q;
  state.counters["hunspell_us"] = t;
  state.counters["ratio"] = t > 0 ? q / t : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * text().size()));
}

BENCHMARK(BM_ControlLoadAndGetText72)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringReadAndRebreak72)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndGetTextPaired72)->Iterations(40)->Unit(benchmark::kMillisecond);
// Five runs of each side per figure (one iteration takes about a second).
BENCHMARK(BM_SpellingPaired1MB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setup();
  std::string ours = control_load_and_rebreak(), theirs = baseline_load_and_rebreak();
  if (ours != theirs) {
    size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    std::fprintf(stderr, "the control and the baseline re-break differently at %zu (%zu / %zu bytes)\n", at,
                 ours.size(), theirs.size());
    std::fprintf(stderr, "ours:   [%s]\ntheirs: [%s]\n", ours.substr(at > 40 ? at - 40 : 0, 80).c_str(),
                 theirs.substr(at > 40 ? at - 40 : 0, 80).c_str());
    return 1;
  }
  int a = engine_count(spellers().session), b = hunspell_count(spellers().h);
  if (a != b) {
    std::fprintf(stderr, "the engine found %d misspellings, Hunspell %d\n", a, b);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_root.reset();
  return 0;
}
