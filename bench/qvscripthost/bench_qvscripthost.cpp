// The statement library against yabasic on two jobs. Fields: all ten fields of a 10-field text
// taken 100,000 times, their lengths summed: PARSESTRING once per field, yabasic's token() once
// per text (it splits every field at once), 1,000,000 fields each way. Lines: a 20 MB text file read line by line with READFILE and
// READNEXT (the file held open between the calls while it stays the same file), lines
// counted and their lengths summed; yabasic reads the same file with line input. Every side must
// give the same answer before anything is timed, and every timed run gives it again; yabasic's
// start-up (an empty program) is subtracted. Both sides are timed in a process just made for
// the run: yabasic's own, and a child forked for ours, which times the script run alone. Each
// row's figure is the median of five runs, ours and yabasic's alternated, so that a change in
// the machine's load falls on both. The session starts on a fresh installation, which the
// library fills with its include files.
#include "qvscripthost.h"
#include "run_peer.h"

#include <platform/test_support.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>


#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileBytes = 20u * 1024 * 1024;

const char kFieldsScript[] =
    "Dim i As Long, k As Long, f As String\n"
    "T = 0\n"
    "For i = 1 To 100000\n"
    "  For k = 1 To 10\n"
    "    PARSESTRING \"alpha,b,charlie,d,echo,foxtrot,g,hotel,india,j\", \",\", k, f\n"
    "    T = T + Len(f)\n"
    "  Next\n"
    "Next\n";

const char kFieldsYabasic[] =
    "dim w$(1)\n"
    "t = 0\n"
    "for i = 1 to 100000\n"
    "  n = token(\"alpha,b,charlie,d,echo,foxtrot,g,hotel,india,j\", w$(), \",\")\n"
    "  for k = 1 to n\n"
    "    t = t + len(w$(k))\n"
    "  next k\n"
    "next i\n"
    "print str$(t, \"%1.0f\")\n";

const char kLinesScript[] =
    "Dim s As String\n"
    "READFILE \"C:\\WORK\\BIG.TXT\", s, 0\n"
    "T = 0\n"
    "M = 0\n"
    "Do While QV_ResultCode = 0\n"
    "  M = M + 1\n"
    "  T = T + Len(s)\n"
    "  READNEXT s, 0\n"
    "Loop\n";

struct Job {
  platform::testing::TempDriveRoot root;
  HHSQ id = 0;
  std::string big_host;

  Job() {
    // A fresh installation: the library puts its include files into it at the first session.
    std::filesystem::create_directories(root.host("c/work"));
    big_host = root.host("c/work/BIG.TXT");
    std::ofstream out(big_host, std::ios::binary);
    size_t written = 0;
    for (int n = 0; written < kFileBytes; ++n) {
      char line[64];
      int len = std::snprintf(line, sizeof line, "record %07d of the twenty megabyte file, field %d\n", n, n % 97);
      out.write(line, len);
      written += static_cast<size_t>(len);
    }
    _chdir("C:\\WORK");
    id = QVHSQ_INIT(nullptr, "QVSCRIPTHOST.DLL");
    for (const char* name : {"T", "M"}) QVHSQ_ADDGLOBALLONGVAR(id, name);
  }
  ~Job() { QVHSQ_CLOSE(id); }

  std::string run(const char* script) {
    // Both counters start at 0: a run's answer is its own, whichever script ran before.
    for (const char* name : {"T", "M"}) QVHSQ_SETGLOBALLONGVAR(id, name, 0);
    if (QVHSQ_RUNTEXT(id, script) != 0) return "failed";
    LONG t = 0, m = 0;
    QVHSQ_GETGLOBALLONGVAR(id, "T", &t);
    QVHSQ_GETGLOBALLONGVAR(id, "M", &m);
    return m ? std::to_string(m) + " " + std::to_string(t) : std::to_string(t);
  }
};

Job* g_job = nullptr;

std::string lines_yabasic() {
  return "open #1, \"" + g_job->big_host +
         "\", \"r\"\nm = 0\nt = 0\nwhile (not eof(#1))\n  line input #1 a$\n  m = m + 1\n  t = t + len(a$)\nwend\n"
         "close #1\nprint str$(m, \"%1.0f\") + \" \" + str$(t, \"%1.0f\")\n";
}

// Runs yabasic on a program: the last non-empty line of its output (blanks squeezed) and the
// seconds taken.
std::string run_yabasic(const std::string& source, double* seconds) {
  std::string last = bench::run_peer("yabasic", source, ".yab", seconds);
  std::string squeezed;
  for (char c : last)
    if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

// Runs a script in a child forked for it, as yabasic runs in a process of its own: a process
// just made is placed on the least loaded core, one that has run for long stays where it is,
// so under load the two sides would otherwise wait for a core differently. The child times its
// run and sends the seconds and its answer back; false when it could not.
bool run_forked(const char* script, double* seconds, std::string* answer) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    std::string got = g_job->run(script);
    double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string report = std::to_string(taken) + " " + got;
    ssize_t written = write(fds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char block[256];
  for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;) report.append(block, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  size_t space = report.find(' ');
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || space == std::string::npos) return false;
  *seconds = std::strtod(report.c_str(), nullptr);
  *answer = report.substr(space + 1);
  return true;
}

// A pair of jobs: our script and yabasic's program, with the answer both must give, and
// yabasic's figures of the paired measurements made for our row and not yet reported.
struct Pair {
  const char* script;
  std::string expected;
  std::string peer_source;
  std::deque<double> peer_seconds;
};

constexpr int kRounds = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// yabasic's seconds for its program, an empty program's start-up taken off; false when its
// answer is not the one expected.
bool time_yabasic(const Pair& pair, double* seconds) {
  double base = 0, total = 0;
  run_yabasic("\n", &base);
  std::string answer = run_yabasic(pair.peer_source, &total);
  *seconds = std::max(total - base, 1e-6);
  return answer == pair.expected;
}

// kRounds runs of each side, alternated, each answer checked: the median of each side, so that
// a change in the machine's load falls on both alike.
bool measure(const Pair& pair, double* ours, double* peer) {
  std::vector<double> our_runs, peer_runs;
  for (int round = 0; round < kRounds; ++round) {
    double seconds = 0;
    std::string answer;
    if (!run_forked(pair.script, &seconds, &answer) || answer != pair.expected) return false;
    our_runs.push_back(std::max(seconds, 1e-6));
    if (!time_yabasic(pair, &seconds)) return false;
    peer_runs.push_back(seconds);
  }
  *ours = median(our_runs);
  *peer = median(peer_runs);
  return true;
}

// Our row measures the pair and reports our median; yabasic's row reports the median of the
// same measurement (or measures the pair itself when run alone).
void BM_Ours(benchmark::State& state, Pair* pair) {
  for (auto _ : state) {
    double ours = 0, peer = 0;
    if (!measure(*pair, &ours, &peer)) {
      state.SkipWithError("a run failed or gave another answer");
      break;
    }
    pair->peer_seconds.push_back(peer);
    state.SetIterationTime(ours);
  }
}

void BM_Yabasic(benchmark::State& state, Pair* pair) {
  for (auto _ : state) {
    double ours = 0, peer = 0;
    if (!pair->peer_seconds.empty()) {
      peer = pair->peer_seconds.front();
      pair->peer_seconds.pop_front();
    } else if (!measure(*pair, &ours, &peer)) {
      state.SkipWithError("a run failed or gave another answer");
      break;
    }
    state.SetIterationTime(peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Job job;
  g_job = &job;
  double seconds = 0;
  std::string ours_fields = job.run(kFieldsScript), ya_fields = run_yabasic(kFieldsYabasic, &seconds);
  std::string ours_lines = job.run(kLinesScript), ya_lines = run_yabasic(lines_yabasic(), &seconds);
  if (ours_fields != ya_fields || ours_lines != ya_lines || ours_fields == "0") {
    std::fprintf(stderr, "answers differ: fields \"%s\" / \"%s\", lines \"%s\" / \"%s\"\n", ours_fields.c_str(),
                 ya_fields.c_str(), ours_lines.c_str(), ya_lines.c_str());
    return 1;
  }
  Pair fields{kFieldsScript, ours_fields, kFieldsYabasic, {}};
  Pair lines{kLinesScript, ours_lines, lines_yabasic(), {}};
  benchmark::RegisterBenchmark("qvscripthost/parsestring_10x100k", BM_Ours, &fields)
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("yabasic/token_100k", BM_Yabasic, &fields)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("qvscripthost/readnext_20MB", BM_Ours, &lines)
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("yabasic/line_input_20MB", BM_Yabasic, &lines)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
