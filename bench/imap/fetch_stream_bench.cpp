// Parsing one large FETCH reply (responses with ENVELOPE, BODYSTRUCTURE, FLAGS and UID, plus
// a 1 MB literal every N/20 responses) with CQVIPARSER::PARSE, beside libetpan's mailimap_response_parse over
// the same bytes in memory and a plain line-and-literal scan as the floor. --responses=N sets
// the count (50000); the benchmark runs it at N/2 and N to show the cost grows linearly.
// qvimapparse_PARSE_halves times the two sizes in turn within one benchmark, so both meet the
// same moment of a shared machine and the same state of the heap; its counters give each size's
// bytes per second of processor time from the median of its own runs (as bytes_per_second of
// the single benchmarks is counted) and the page faults of each per megabyte.
#include <qvimapparse.h>

#include <benchmark/benchmark.h>
#include <libetpan/libetpan.h>
#include <sys/resource.h>

#include "alternating.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern "C" int mailimap_response_parse(mailstream* fd, MMAPString* buffer, struct mailimap_parser_context* ctx,
                                       size_t* indx, struct mailimap_response** result, size_t progr_rate,
                                       progress_function* progr_fun);

namespace {

int g_responses = 50000;

std::string Stream(int responses) {
  std::string s;
  s.reserve((size_t)responses * 700 + 21u * (1u << 20));
  std::string mb(1u << 20, 'm');
  const int literal_every = g_responses / 20 > 0 ? g_responses / 20 : 1;
  for (size_t i = 78; i < mb.size(); i += 80) mb[i] = '\r', mb[i + 1] = '\n';
  for (int i = 1; i <= responses; i++) {
    std::string n = std::to_string(i);
    s += "* " + n + " FETCH (UID " + std::to_string(1000 + i) + " FLAGS (\\Seen $Forwarded) ENVELOPE (\"Mon, 7 Feb 1994 21:52:25 -0800\" \"Subject number " +
         n + "\" ((\"Jo Doe\" NIL \"jo\" \"example.org\")) ((\"Jo Doe\" NIL \"jo\" \"example.org\")) ((\"Jo Doe\" NIL \"jo\" \"example.org\")) "
         "((NIL NIL \"al\" \"example.org\")(\"Bo\" NIL \"bo\" \"example.org\")) NIL NIL NIL \"<" + n + "@example.org>\") "
         "BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"US-ASCII\") NIL NIL \"7BIT\" 1152 23 NIL NIL NIL NIL)"
         "(\"TEXT\" \"HTML\" (\"CHARSET\" \"US-ASCII\") NIL NIL \"QUOTED-PRINTABLE\" 4554 73 NIL NIL NIL NIL) \"ALTERNATIVE\" "
         "(\"BOUNDARY\" \"b" + n + "\") NIL NIL NIL)";
    // One literal every N/20 responses of the full count: twenty at N, ten at N/2, so the two
    // inputs are the same mixture and a linear parser reads both at the same bytes per second.
    if (i % literal_every == 0) {
      s += " BODY[] {" + std::to_string(mb.size()) + "}\r\n" + mb;
    }
    s += ")\r\n";
  }
  s += "QVTag#7 OK Fetch completed.\r\n";
  return s;
}

// The floor: walk lines, stepping over literals by their length; counts the lines.
int Scan(const std::string& s) {
  int lines = 0;
  size_t p = 0;
  while (p < s.size()) {
    size_t e = s.find("\r\n", p);
    if (e == std::string::npos) break;
    if (e > p && s[e - 1] == '}') {
      size_t b = s.rfind('{', e);
      size_t n = strtoul(s.c_str() + b + 1, nullptr, 10);
      p = e + 2 + n;
      continue;
    }
    lines++;
    p = e + 2;
  }
  return lines;
}

int Ours(const std::string& s) {
  CQVIPARSER p(s.data(), (int32_t)s.size());
  p.PARSE();
  int fetches = 0;
  for (CQVIRESPONSEDATA* r = p.GETRESPONSE(); r; r = r->GETNEXT()) fetches += r->GETMESSAGEDATA() != nullptr;
  return fetches;
}

int Etpan(const std::string& s) {
  MMAPString* buffer = mmap_string_new_len(s.data(), s.size());
  mailimap* session = mailimap_new(0, nullptr);
  struct mailimap_parser_context* ctx = mailimap_parser_context_new(session);
  size_t index = 0;
  struct mailimap_response* response = nullptr;
  int fetches = -1;
  if (mailimap_response_parse(nullptr, buffer, ctx, &index, &response, 0, nullptr) == MAILIMAP_NO_ERROR) {
    fetches = 0;
    for (clistiter* it = clist_begin(response->rsp_cont_req_or_resp_data_list); it; it = clist_next(it)) {
      auto* d = static_cast<struct mailimap_cont_req_or_resp_data*>(clist_content(it));
      if (d->rsp_type == MAILIMAP_RESP_RESP_DATA &&
          d->rsp_data.rsp_resp_data->rsp_type == MAILIMAP_RESP_DATA_TYPE_MESSAGE_DATA) {
        fetches++;
      }
    }
    mailimap_response_free(response);
  }
  mailimap_parser_context_free(ctx);
  mailimap_free(session);
  mmap_string_free(buffer);
  return fetches;
}

const std::string& Input(int responses) {
  static std::string small, large;
  std::string& s = responses == g_responses ? large : small;
  if (s.empty()) s = Stream(responses);
  return s;
}

void Check(int responses) {
  const std::string& s = Input(responses);
  int ours = Ours(s), theirs = Etpan(s);
  if (ours != responses || theirs != responses || Scan(s) != responses + 1) {
    fprintf(stderr, "answers differ: ours %d, libetpan %d, expected %d\n", ours, theirs, responses);
    exit(1);
  }
}

template <int (*F)(const std::string&)>
void Run(benchmark::State& state) {
  int responses = state.range(0) ? g_responses : g_responses / 2;
  const std::string& s = Input(responses);
  for (auto _ : state) benchmark::DoNotOptimize(F(s));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
  state.counters["responses"] = responses;
}

// The processor time of this thread (the parser's own work and the kernel's on its behalf, page
// faults included) in microseconds, and its minor page faults: on a loaded machine the wall
// clock also counts the time the thread waited for a processor, which says nothing of the parser.
double ThreadMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// N and N/2 parsed in turn, which size goes first alternating (the answers were checked before
// timing); each size reports the median of its own runs.
void ParseHalves(benchmark::State& state) {
  const std::string* inputs[2] = {&Input(g_responses), &Input(g_responses / 2)};
  std::vector<double> us[2];
  long faults[2] = {0, 0};
  bool whole_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int side = (turn == 0) == whole_first ? 0 : 1;
      const long faulted = MinorFaults();
      const double started = ThreadMicroseconds();
      benchmark::DoNotOptimize(Ours(*inputs[side]));
      us[side].push_back(ThreadMicroseconds() - started);
      faults[side] += MinorFaults() - faulted;
    }
    whole_first = !whole_first;
  }
  const char* names[2] = {"n", "half"};
  double rate[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const double median = bench_pairs::Median(us[side]);
    const double bytes = static_cast<double>(inputs[side]->size());
    rate[side] = median > 0 ? bytes / median * 1e6 : 0;
    state.counters[std::string(names[side]) + "_us"] = median;
    state.counters[std::string(names[side]) + "_bytes_per_second"] = rate[side];
    state.counters[std::string(names[side]) + "_faults_per_mb"] =
        static_cast<double>(faults[side]) / static_cast<double>(state.iterations()) / (bytes / (1024.0 * 1024.0));
  }
  // Throughput at N over throughput at N/2: 1 for a parser whose cost per byte does not grow.
  state.counters["ratio"] = rate[1] > 0 ? rate[0] / rate[1] : 0;
}

BENCHMARK(ParseHalves)->Name("qvimapparse_PARSE_halves")->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(Run<Ours>)->Name("qvimapparse_PARSE")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Run<Etpan>)->Name("libetpan_response_parse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Run<Scan>)->Name("line_and_literal_scan")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--responses=", 12) == 0) {
      g_responses = atoi(argv[i] + 12);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  Check(g_responses / 2);
  Check(g_responses);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
