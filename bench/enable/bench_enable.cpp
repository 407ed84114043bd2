// The BASIC engine against bwbasic and yabasic on the same programs: numeric loops, string
// building, array sorting, Fib(25) by recursion, a million Format$ calls and a file of a million
// Print # lines read back with Line Input #. Each program prints one checksum last; the
// interpreters must agree before anything is reported. Each of our programs runs twice, typed
// (Dim ... As Long) and untyped (Variants, as the peers' are). The array program sorts 5,000
// elements by insertion, which takes bwbasic minutes: each peer therefore runs each program
// once, in the same run, and that run both checks its answer and gives its time, which is its
// run minus the run of an empty program (its start-up). A peer without the feature (bwbasic's
// FUNCTION does not recurse, and it has no Format$) has no row for that program.
#include "enable.h"
#include "run_peer.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Program {
  const char* name;
  const char* enable;   // typed
  const char* bwbasic;  // null: the peer cannot run it
  const char* yabasic;
  const char* untyped;  // ours without declared types
};

// The file the file program writes and reads: our DOS name, and the peers' host name.
#define BENCH_LINES "1000000"

const Program kPrograms[] = {
    {"numeric",
     "Dim i As Long, j As Long, t As Double, k As Long\n"
     "For i = 1 To 3000\n  For j = 1 To 100\n    t = t + i * 0.5 - j\n    k = k + (i * 3 + j) Mod 7\n  Next\nNext\n"
     "Print t + k\n",
     "t = 0\nk = 0\nFOR i = 1 TO 3000\n  FOR j = 1 TO 100\n    t = t + i * 0.5 - j\n    k = k + ((i * 3 + j) MOD 7)\n  NEXT j\nNEXT i\n"
     "PRINT t + k\nSYSTEM\n",
     "t = 0\nk = 0\nfor i = 1 to 3000\n  for j = 1 to 100\n    t = t + i * 0.5 - j\n    k = k + mod(i * 3 + j, 7)\n  next j\nnext i\n"
     "print t + k\n",
     "For i = 1 To 3000\n  For j = 1 To 100\n    t = t + i * 0.5 - j\n    k = k + (i * 3 + j) Mod 7\n  Next\nNext\nPrint t + k\n"},
    // bwbasic keeps strings to 5,000 characters: the text is built to 4,000, four times over.
    {"strings",
     "Dim s As String, i As Long, c As Long, r As Long\n"
     "For r = 1 To 4\n s = \"\"\n For i = 0 To 3999\n  s = s & Chr(65 + i Mod 26)\n  If Mid(s, i \\ 2 + 1, 1) = \"C\" Then c = c + 1\n"
     "  If InStr(s, \"XYZ\") > 0 Then c = c + 1\n Next\nNext\nPrint c + Len(s)\n",
     "c = 0\nFOR r = 1 TO 4\n s$ = \"\"\n FOR i = 0 TO 3999\n  s$ = s$ + CHR$(65 + (i MOD 26))\n  IF MID$(s$, INT(i / 2) + 1, 1) = \"C\" THEN c = c + 1\n"
     "  IF INSTR(s$, \"XYZ\") > 0 THEN c = c + 1\n NEXT i\nNEXT r\nPRINT c + LEN(s$)\nSYSTEM\n",
     "c = 0\nfor r = 1 to 4\n s$ = \"\"\n for i = 0 to 3999\n  s$ = s$ + chr$(65 + mod(i, 26))\n  if mid$(s$, int(i / 2) + 1, 1) = \"C\" then c = c + 1 : endif\n"
     "  if instr(s$, \"XYZ\") > 0 then c = c + 1 : endif\n next i\nnext r\nprint c + len(s$)\n",
     "For r = 1 To 4\n s = \"\"\n For i = 0 To 3999\n  s = s & Chr(65 + i Mod 26)\n  If Mid(s, i \\ 2 + 1, 1) = \"C\" Then c = c + 1\n"
     "  If InStr(s, \"XYZ\") > 0 Then c = c + 1\n Next\nNext\nPrint c + Len(s)\n"},
    {"arrays",
     "Dim a(1 To 5000) As Long, x As Long, i As Long, j As Long, v As Long, s As Double\n"
     "x = 1\nFor i = 1 To 5000\n  x = (x * 1103 + 12345) Mod 65536\n  a(i) = x\nNext\n"
     "For i = 2 To 5000\n  v = a(i)\n  j = i - 1\n  Do While j >= 1\n    If a(j) <= v Then Exit Do\n    a(j + 1) = a(j)\n    j = j - 1\n  Loop\n  a(j + 1) = v\nNext\n"
     "For i = 1 To 5000: s = s + a(i) * (i Mod 3): Next\nPrint s + a(1) + a(5000)\n",
     "DIM a(5001)\nx = 1\nFOR i = 1 TO 5000\n  x = (x * 1103 + 12345) MOD 65536\n  a(i) = x\nNEXT i\n"
     // bwbasic refuses EXIT DO inside IF: the inner loop ends by a flag instead.
     "FOR i = 2 TO 5000\n  v = a(i)\n  j = i - 1\n  f = 1\n  DO WHILE f = 1\n    IF j < 1 THEN\n      f = 0\n    ELSE\n"
     "      IF a(j) <= v THEN\n        f = 0\n      ELSE\n        a(j + 1) = a(j)\n        j = j - 1\n      END IF\n    END IF\n"
     "  LOOP\n  a(j + 1) = v\nNEXT i\n"
     "s = 0\nFOR i = 1 TO 5000\n  s = s + a(i) * (i MOD 3)\nNEXT i\nPRINT s + a(1) + a(5000)\nSYSTEM\n",
     "dim a(5001)\nx = 1\nfor i = 1 to 5000\n  x = mod(x * 1103 + 12345, 65536)\n  a(i) = x\nnext i\n"
     "for i = 2 to 5000\n  v = a(i)\n  j = i - 1\n  while j >= 1\n    if a(j) <= v break\n    a(j + 1) = a(j)\n    j = j - 1\n  wend\n  a(j + 1) = v\nnext i\n"
     "s = 0\nfor i = 1 to 5000\n  s = s + a(i) * mod(i, 3)\nnext i\nprint s + a(1) + a(5000)\n",
     "Dim a(1 To 5000)\n"
     "x = 1\nFor i = 1 To 5000\n  x = (x * 1103 + 12345) Mod 65536\n  a(i) = x\nNext\n"
     "For i = 2 To 5000\n  v = a(i)\n  j = i - 1\n  Do While j >= 1\n    If a(j) <= v Then Exit Do\n    a(j + 1) = a(j)\n    j = j - 1\n  Loop\n  a(j + 1) = v\nNext\n"
     "For i = 1 To 5000: s = s + a(i) * (i Mod 3): Next\nPrint s + a(1) + a(5000)\n"},
    {"fib25",
     "Function Fib(ByVal n As Long) As Long\n  If n < 2 Then Fib = n Else Fib = Fib(n - 1) + Fib(n - 2)\nEnd Function\nPrint Fib(25)\n",
     nullptr,
     "sub fib(n)\n  if n < 2 return n\n  return fib(n - 1) + fib(n - 2)\nend sub\nprint fib(25)\n",
     "Function Fib(n)\n  If n < 2 Then Fib = n Else Fib = Fib(n - 1) + Fib(n - 2)\nEnd Function\nPrint Fib(25)\n"},
    {"format",
     "Dim i As Long, s As String\nFor i = 1 To 1000000\n  s = Format$(i / 7, \"0.00\")\nNext\nPrint s\n",
     nullptr,
     "for i = 1 to 1000000\n  s$ = str$(i / 7, \"%.2f\")\nnext i\nprint s$\n",
     "For i = 1 To 1000000\n  s = Format$(i / 7, \"0.00\")\nNext\nPrint s\n"},
    {"file-lines",
     "Dim i As Long, a As String, c As Long, n As Long\nOpen \"C:\\BENCH.TXT\" For Output As #1\nFor i = 1 To " BENCH_LINES "\n  Print #1, \"abcdefghij\"\nNext\nClose #1\n"
     "Open \"C:\\BENCH.TXT\" For Input As #1\nDo While Not EOF(1)\n  Line Input #1, a\n  c = c + Len(a)\n  n = n + 1\nLoop\nClose #1\nKill \"C:\\BENCH.TXT\"\nPrint c + n\n",
     "OPEN \"O\", #1, \"@FILE@\"\nFOR i = 1 TO " BENCH_LINES "\nPRINT #1, \"abcdefghij\"\nNEXT i\nCLOSE #1\nOPEN \"I\", #1, \"@FILE@\"\n"
     "c = 0\nn = 0\nDO WHILE NOT EOF(1)\nLINE INPUT #1, a$\nc = c + LEN(a$)\nn = n + 1\nLOOP\nCLOSE #1\nPRINT c + n\nSYSTEM\n",
     "open #1, \"@FILE@\", \"w\"\nfor i = 1 to " BENCH_LINES "\n  print #1 \"abcdefghij\"\nnext i\nclose #1\nopen #1, \"@FILE@\", \"r\"\n"
     "c = 0\nn = 0\nwhile(not eof(1))\n  line input #1 a$\n  c = c + len(a$)\n  n = n + 1\nwend\nclose #1\nprint c + n\n",
     "Open \"C:\\BENCH.TXT\" For Output As #1\nFor i = 1 To " BENCH_LINES "\n  Print #1, \"abcdefghij\"\nNext\nClose #1\n"
     "Open \"C:\\BENCH.TXT\" For Input As #1\nDo While Not EOF(1)\n  Line Input #1, a\n  c = c + Len(a)\n  n = n + 1\nLoop\nClose #1\nKill \"C:\\BENCH.TXT\"\nPrint c + n\n"},
};

// The host file the peers' file program uses, in place of @FILE@.
std::string with_file(const char* source) {
  std::string text = source;
  std::string file = "/tmp/bench_enable_lines_" + std::to_string(getpid()) + ".txt";
  for (size_t at; (at = text.find("@FILE@")) != std::string::npos;) text.replace(at, 6, file);
  return text;
}

std::string g_last_line;

int32_t on_print(int32_t, int, int, const char* text) {
  g_last_line = text;
  return 0;
}

// Links and runs one program in a fresh context; the last line it printed.
std::string run_enable(const char* source) {
  int32_t context = 0;
  ENOPENCONTEXT("1", nullptr, nullptr, &context);
  ENSETPRINTCALLBACK(context, &on_print);
  ENADDSOURCE(context, source);
  int32_t status = ENLINK(context);
  if (status == 0) status = ENRUN(context);
  ENCLOSECONTEXT(context);
  if (status != 0) return "status " + std::to_string(status);
  return g_last_line;
}

// Runs a peer on a program file: the last non-empty line of its output and the seconds taken.
std::string run_peer(const char* tool, const std::string& source, double* seconds) {
  return bench::run_peer(tool, source, tool[0] == 'b' ? ".bas" : ".yab", seconds);
}

double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

void BM_Enable(benchmark::State& state, const Program* p) {
  for (auto _ : state) benchmark::DoNotOptimize(run_enable(p->enable));
}

// A peer's run of a program less its start-up, measured once by the answer check.
double peer_seconds(const char* tool, const char* source, std::string* answer) {
  double base = 0, total = 0;
  run_peer(tool, tool[0] == 'b' ? "SYSTEM\n" : "\n", &base);
  *answer = run_peer(tool, source, &total);
  return std::max(total - base, 1e-6);
}

void BM_Peer(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

void BM_EnableUntyped(benchmark::State& state, const Program* p) {
  for (auto _ : state) benchmark::DoNotOptimize(run_enable(p->untyped));
}

}  // namespace

int main(int argc, char** argv) {
  // Our file program writes C:\BENCH.TXT under a drive root of its own.
  char root[] = "/tmp/bench_enable_root_XXXXXX";
  if (!mkdtemp(root)) return 1;
  std::string drive = std::string(root) + "/c";
  mkdir(drive.c_str(), 0700);
  setenv("QV_ROOT", root, 1);
  // A --benchmark_filter that names none of a program's rows leaves that program out, peers and
  // answer check too (bwbasic takes minutes on the array program).
  std::string filter;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
  auto wanted = [&](const Program& p) {
    if (filter.empty() || filter[0] == '-') return true;
    const std::regex pattern(filter);
    for (const char* side : {"enable/", "enable-untyped/", "bwbasic/", "yabasic/"})
      if (std::regex_search(std::string(side) + p.name, pattern)) return true;
    return false;
  };
  // Same answer from all before anything is reported; the peers' runs give their times.
  for (const Program& p : kPrograms) {
    if (!wanted(p)) continue;
    std::string ours = run_enable(p.enable), untyped = run_enable(p.untyped), bw, ya;
    double bw_seconds = p.bwbasic ? peer_seconds("bwbasic", with_file(p.bwbasic).c_str(), &bw) : 0;
    double ya_seconds = peer_seconds("yabasic", with_file(p.yabasic).c_str(), &ya);
    if (number(ours) != number(untyped) || (p.bwbasic && number(ours) != number(bw)) || number(ours) != number(ya) ||
        number(ours) == 0) {
      std::fprintf(stderr, "%s: answers differ: enable \"%s\", untyped \"%s\", bwbasic \"%s\", yabasic \"%s\"\n", p.name,
                   ours.c_str(), untyped.c_str(), bw.c_str(), ya.c_str());
      std::error_code gone;
      std::filesystem::remove_all(root, gone);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("enable/") + p.name).c_str(), BM_Enable, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("enable-untyped/") + p.name).c_str(), BM_EnableUntyped, &p)
        ->Unit(benchmark::kMillisecond);
    if (p.bwbasic)
      benchmark::RegisterBenchmark((std::string("bwbasic/") + p.name).c_str(), BM_Peer, bw_seconds)
          ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("yabasic/") + p.name).c_str(), BM_Peer, ya_seconds)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code gone;
  std::filesystem::remove_all(root, gone);
  std::remove(("/tmp/bench_enable_lines_" + std::to_string(getpid()) + ".txt").c_str());
  return 0;
}
