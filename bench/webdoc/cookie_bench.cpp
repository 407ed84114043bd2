// The cookie jar beside libcurl's cookie engine: 3,000 cookies loaded from a cookie file and
// saved to a cookie file again, each side writing its own file, checked first to write the same
// cookies; and the Cookie header built for 100,000 requests beside a plain scan over the same
// cookies by the same matching rules (no library builds the header apart from a request), also
// checked first to give the same headers.
#include "cookie.h"

#include "alternating.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string make_file() {
  std::string s = "# Netscape HTTP Cookie File\n";
  for (int i = 0; i < 3000; ++i) {
    std::string host = "h" + std::to_string(i % 100) + ".example.test";
    s += (i % 3 == 0 ? "." + host + "\tTRUE" : host + "\tFALSE") + "\t/p" + std::to_string(i % 7) + "\tFALSE\t2000000000\tc" +
         std::to_string(i) + "\tv" + std::to_string(i) + "\n";
  }
  return s;
}
const std::string kFile = make_file();
std::string file_path() {
  static std::string path = [] {
    std::string p = "/tmp/qvcookie-bench-" + std::to_string(getpid()) + ".txt";
    std::ofstream(p) << kFile;
    return p;
  }();
  return path;
}

// Ours: the file read into a jar and the jar written to a file of its own.
WORD jar_load_save(const std::string& out_path) {
  std::ifstream in(file_path());
  CQVCookieJar jar;
  if (jar.Load(in) != 3000) return 0;
  std::ofstream out(out_path);
  return jar.Save(out);
}

void curl_load_flush(const std::string& out_path) {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, file_path().c_str());
  curl_easy_setopt(c, CURLOPT_COOKIEJAR, out_path.c_str());
  curl_easy_setopt(c, CURLOPT_COOKIELIST, "RELOAD");
  curl_easy_setopt(c, CURLOPT_COOKIELIST, "FLUSH");
  curl_easy_cleanup(c);
}

// The cookie lines of a saved file, sorted (each side keeps its own order).
std::vector<std::string> cookie_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool same_saved_cookies() {
  static const bool same = [] {
    const std::string ours = file_path() + ".ours", theirs = file_path() + ".curl";
    jar_load_save(ours);
    curl_load_flush(theirs);
    std::vector<std::string> a = cookie_lines(ours), b = cookie_lines(theirs);
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    if (a != b || a.size() != 3000)
      std::fprintf(stderr, "saved cookies differ: %zu lines from the jar, %zu from libcurl\n", a.size(), b.size());
    return a == b && a.size() == 3000;
  }();
  return same;
}

void BM_JarLoadSave(benchmark::State& state) {
  if (!same_saved_cookies()) {
    state.SkipWithError("the jar and libcurl save different cookies");
    return;
  }
  const std::string out = file_path() + ".ours";
  for (auto _ : state)
    if (jar_load_save(out) != 3000) state.SkipWithError("not all loaded and saved");
  std::remove(out.c_str());
}
BENCHMARK(BM_JarLoadSave)->Unit(benchmark::kMillisecond);

void BM_CurlLoadFlush(benchmark::State& state) {
  if (!same_saved_cookies()) {
    state.SkipWithError("the jar and libcurl save different cookies");
    return;
  }
  const std::string out = file_path() + ".curl";
  for (auto _ : state) curl_load_flush(out);
  std::remove(out.c_str());
}
BENCHMARK(BM_CurlLoadFlush)->Unit(benchmark::kMillisecond);

std::vector<std::string> urls() {
  std::vector<std::string> v;
  for (int i = 0; i < 100000; ++i)
    v.push_back("http://h" + std::to_string(i % 100) + ".example.test/p" + std::to_string(i % 7) + "/x");
  return v;
}

// The jar loaded from the cookie file, the same cookies as a plain vector, and the requests.
struct HeaderSetup {
  CQVCookieJar jar;
  std::vector<const CQVCookie*> cookies;
  std::vector<CQVURL> parsed;
  time_t now = CQVCookieJar::Now();
  HeaderSetup() {
    std::istringstream in(kFile);
    jar.Load(in);
    for (const CQVCookie* c = jar.head; c; c = c->next) cookies.push_back(c);
    for (const std::string& u : urls()) parsed.emplace_back(nullptr, u.c_str());
  }
  // The reference: the same rules over the plain vector.
  std::string Reference(const CQVURL& u) const {
    CQVSTRING host, path;
    qvcookie::RequestParts(u, &host, &path);
    std::string h;
    for (const CQVCookie* c : cookies) {
      if (c->IsExpired(now) || !c->Matches(host.GetString(), path.GetString(), 0)) continue;
      h += h.empty() ? "Cookie: " : "; ";
      h += c->name.GetString();
      h += "=";
      h += c->value.GetString();
    }
    if (!h.empty()) h += "\r\n";
    return h;
  }
  // Both give the same answer before either is timed.
  bool SameHeaders() {
    for (size_t i = 0; i < 700; ++i) {
      CQVSTRING out;
      if (Reference(parsed[i]) != jar.BuildHeader(out, parsed[i], 0).GetString()) return false;
    }
    return true;
  }
};

void BM_JarBuildHeader(benchmark::State& state) {
  HeaderSetup s;
  for (auto _ : state) {
    size_t total = 0;
    CQVSTRING out;
    for (const CQVURL& u : s.parsed) total += s.jar.BuildHeader(out, u, 0).GetLength();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_JarBuildHeader)->Unit(benchmark::kMillisecond);

void BM_ReferenceMatcher(benchmark::State& state) {
  HeaderSetup s;
  if (!s.SameHeaders()) state.SkipWithError("answers differ");
  for (auto _ : state) {
    size_t total = 0;
    for (const CQVURL& u : s.parsed) total += s.Reference(u).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReferenceMatcher)->Unit(benchmark::kMillisecond);

// Both in turn on the same 5,000 requests an iteration (about half a second a side), which goes
// first alternating, all 100,000 once over the run: timed apart, the two passes of ten seconds
// each met different moments of the machine. The headers' lengths summed on each side must
// agree at the end. Counters per 100,000 requests.
void BM_BuildHeaderInTurnWithReference(benchmark::State& state) {
  HeaderSetup s;
  if (!s.SameHeaders()) {
    state.SkipWithError("answers differ");
    return;
  }
  constexpr size_t kSlice = 5000;
  bench_pairs::TurnSlices slices(s.parsed.size(), kSlice);
  size_t ours_total = 0, reference_total = 0;
  CQVSTRING out;
  auto ours = [&] {
    return slices.TakeNext([&](size_t i) {
      ours_total += s.jar.BuildHeader(out, s.parsed[i], 0).GetLength();
      return true;
    });
  };
  auto theirs = [&] {
    return slices.TakeNext([&](size_t i) {
      reference_total += s.Reference(s.parsed[i]).size();
      return true;
    });
  };
  if (!bench_pairs::AlternateChecked<std::milli>(state, "qv", "reference", "ms",
                                                 static_cast<double>(kSlice) / static_cast<double>(s.parsed.size()),
                                                 ours, theirs, "", ""))
    return;
  if (ours_total != reference_total) state.SkipWithError("the headers' lengths differ");
}
BENCHMARK(BM_BuildHeaderInTurnWithReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(file_path().c_str());
  return 0;
}
