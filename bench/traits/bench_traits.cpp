// Benchmarks of the traits library, each beside its baseline in the same run.
#include <qvtraits/qvtraits.h>

#include <platform/test_support.h>
#include <win/kernel.h>

#include "alternating.h"

#include <benchmark/benchmark.h>
#include <regex.h>

// pcre2.h needs the code unit width defined before it is included. With 8 the generic names used
// below, such as pcre2_compile, become the 8-bit functions, which take the bytes of a std::string
// through a plain pointer cast.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

// About 1 MB of mail: headers, quoted replies, addresses and plain paragraphs.
const std::string& mail_text() {
  // Built on the first call and kept for the life of the program, so every benchmark works on the
  // same text and the returned reference stays valid.
  static const std::string text = [] {
    std::string t;
    const char* words[] = {"the", "colour", "meeting", "tomorrow", "report", "color", "budget", "please", "review",
                           "attached", "draft", "thanks", "regards", "project", "status", "update"};
    // A fixed seed gives the same words in every run, so match counts and times can be compared
    // from one run to the next.
    unsigned seed = 12345;
    auto next = [&seed] {
      // The unsigned product wraps, which is well defined. The result is taken from bit 16 upwards
      // because the low bits of such a generator repeat after short periods, and the word choice
      // below uses only the lowest four bits of what is returned.
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    };
    int message = 0;
    // The size is tested only between messages, so the text ends with a whole message and runs a
    // little past 1,048,576 bytes.
    while (t.size() < (1u << 20)) {
      t += "From: user" + std::to_string(message) + "@example.org\r\n";
      t += "To: team" + std::to_string(message % 7) + "@lists.example.com\r\n";
      t += "Subject: Re: status update " + std::to_string(message) + "\r\n\r\n";
      for (int line = 0; line < 12; ++line) {
        if (line % 5 == 4) t += "> ";
        for (int w = 0; w < 11; ++w) {
          t += words[next() % 16];
          t += ' ';
        }
        t += "\r\n";
      }
      ++message;
    }
    return t;
  }();
  return text;
}

// The word list has no @, so this matches twice per message, in the From and To lines; the
// carriage return ends each match.
const char* kAddress = "[A-Za-z0-9._]+@[A-Za-z0-9.]+";
// Matches once per message: the bracket takes "status update " with its last space, and the
// message number follows.
const char* kSubject = "Subject: Re: [a-z ]+[0-9]+";
// Matches both spellings in the word list, so hits are scattered through the body lines.
const char* kColour = "colou?r";

// Counts matches that do not overlap by searching again from the end of the last one, until MATCH
// returns a negative position. The PCRE2 and POSIX loops below advance in the same way, so that
// the totals can be compared.
int regexp_count(REGEXP& re, const std::string& text) {
  int count = 0;
  int from = 0;
  int len = static_cast<int>(text.size());
  for (;;) {
    int s = re.MATCH(text.c_str(), len, from);
    if (s < 0) break;
    ++count;
    from = s + (REGEXP::MATCHLENGTH > 0 ? REGEXP::MATCHLENGTH : 1);
  }
  return count;
}

// The pattern is compiled before the loop, so only the searching is timed; the other match
// benchmarks do the same.
void BM_RegexpMatchAll(benchmark::State& state, const char* pattern) {
  const std::string& text = mail_text();
  REGEXP re(pattern);
  for (auto _ : state) {
    int count = regexp_count(re, text);
    benchmark::DoNotOptimize(count);
    // Each iteration overwrites the counter with the same number, so the report shows matches per
    // pass beside the speed.
    state.counters["matches"] = static_cast<double>(count);
  }
  // Each iteration counts as one pass over the whole text. The factors are widened first because
  // 2,048 passes over 1 MB already exceed a 32-bit int.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// PCRE2 on the same pattern, interpreted or compiled by its JIT; checked first to find as many
// matches as REGEXP.
struct Pcre2 {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  // On failure code stays null, and the caller must test it before calling count.
  Pcre2(const char* pattern, bool jit) {
    int error = 0;
    PCRE2_SIZE at = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &at, nullptr);
    // A pattern the JIT cannot compile counts as a failure. Otherwise pcre2_match would quietly
    // use the interpreter and the JIT figures would be wrong.
    if (code && jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
      pcre2_code_free(code);
      code = nullptr;
    }
    // Sized from the pattern, so there is room for the offsets of the whole match and a successful
    // pcre2_match returns a positive number.
    if (code) data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  // Both free functions accept null, so this also works after a failed compile.
  ~Pcre2() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
  int count(const std::string& text) {
    int n = 0;
    PCRE2_SIZE from = 0;
    const auto* base = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Both no match and an error come back negative and end the loop.
    while (from < text.size() && pcre2_match(code, base, text.size(), from, 0, data, nullptr) > 0) {
      const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
      ++n;
      // v[0] and v[1] are the start and end of the match, counted from the start of the text and
      // not from from.
      from = v[1] > v[0] ? v[1] : v[0] + 1;
    }
    return n;
  }
};

void BM_Pcre2MatchAll(benchmark::State& state, const char* pattern, bool jit) {
  const std::string& text = mail_text();
  Pcre2 re(pattern, jit);
  REGEXP ours(pattern);
  // The null test comes first because count needs compiled code. A pattern that fails to compile
  // is therefore reported by the same message.
  if (!re.code || re.count(text) != regexp_count(ours, text)) {
    state.SkipWithError("PCRE2 and REGEXP find different matches");
    // SkipWithError only marks the run, so the function has to return by itself.
    return;
  }
  for (auto _ : state) {
    int count = re.count(text);
    benchmark::DoNotOptimize(count);
    state.counters["matches"] = static_cast<double>(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_PosixMatchAll(benchmark::State& state, const char* pattern) {
  const std::string& text = mail_text();
  regex_t re;
  // In the basic syntax + and ? would not be portable operators, so the extended one is needed for
  // these patterns.
  regcomp(&re, pattern, REG_EXTENDED);
  for (auto _ : state) {
    // REG_STARTEND bounds each search by the text's end, so regexec does not measure the
    // whole remainder with strlen at every match.
    int count = 0;
    const char* base = text.c_str();
    regoff_t from = 0;
    const regoff_t len = static_cast<regoff_t>(text.size());
    int flags = REG_STARTEND;
    regmatch_t m;
    while (from < len) {
      // With REG_STARTEND m is both input and output: it gives the range to search and then
      // receives the match, so both ends must be set again before each call.
      m.rm_so = from;
      m.rm_eo = len;
      if (regexec(&re, base, 1, &m, flags) != 0) break;
      ++count;
      from = m.rm_eo > m.rm_so ? m.rm_eo : m.rm_so + 1;
      // After the first match the search no longer starts at the beginning of the text, so ^ must
      // not match there.
      flags = REG_STARTEND | REG_NOTBOL;
    }
    benchmark::DoNotOptimize(count);
    state.counters["matches"] = static_cast<double>(count);
  }
  regfree(&re);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_StdRegexMatchAll(benchmark::State& state, const char* pattern) {
  const std::string& text = mail_text();
  // The extended grammar is the same family that regcomp gets through REG_EXTENDED.
  std::regex re(pattern, std::regex::extended);
  for (auto _ : state) {
    auto begin = std::sregex_iterator(text.begin(), text.end(), re);
    // The iterator searches as it is advanced, so std::distance is what runs all the remaining
    // searches. It also steps past empty matches by itself.
    long count = std::distance(begin, std::sregex_iterator());
    benchmark::DoNotOptimize(count);
    state.counters["matches"] = static_cast<double>(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RegexpGsub(benchmark::State& state) {
  REGEXP re(kColour);
  STRPP replacement("hue");
  for (auto _ : state) {
    // A fresh copy each time, so every pass starts from text with nothing replaced. The copy is
    // part of the time, as building the output string is in the two versions below.
    STRPP target(mail_text().c_str());
    benchmark::DoNotOptimize(GSUB(re, replacement, target, 0));
    state.counters["length"] = target.LENGTH();
  }
}

// regexec only finds, so the replacement is done by hand: copy the text before each match, add the
// new word, go on after the match.
void BM_PosixGsub(benchmark::State& state) {
  regex_t re;
  regcomp(&re, kColour, REG_EXTENDED);
  for (auto _ : state) {
    const std::string& text = mail_text();
    std::string out;
    // "hue" is shorter than either spelling it replaces, so the output never outgrows this.
    out.reserve(text.size());
    const char* base = text.c_str();
    regoff_t from = 0;
    const regoff_t len = static_cast<regoff_t>(text.size());
    int flags = REG_STARTEND;
    regmatch_t m;
    while (from < len) {
      m.rm_so = from;
      m.rm_eo = len;
      if (regexec(&re, base, 1, &m, flags) != 0) break;
      out.append(base + from, static_cast<size_t>(m.rm_so - from));
      out += "hue";
      // kColour matches five or six characters, never none, so from lands on the end of the match.
      from = m.rm_eo > m.rm_so ? m.rm_eo : m.rm_so + 1;
      flags = REG_STARTEND | REG_NOTBOL;
    }
    // Adds what follows the last match, or the whole text if there was none.
    out.append(base + from, static_cast<size_t>(len - from));
    benchmark::DoNotOptimize(out);
    state.counters["length"] = static_cast<double>(out.size());
  }
  regfree(&re);
}

void BM_StdRegexGsub(benchmark::State& state) {
  std::regex re(kColour, std::regex::extended);
  for (auto _ : state) {
    std::string out = std::regex_replace(mail_text(), re, "hue");
    benchmark::DoNotOptimize(out);
    state.counters["length"] = static_cast<double>(out.size());
  }
}

// ---- STRPP against std::string ----
void BM_StrppBuild(benchmark::State& state) {
  for (auto _ : state) {
    STRPP s;
    for (int i = 0; i < 20000; ++i) {
      s += "line of text ";
      // Appends the number as decimal text; BM_BuildPaired checks that the result equals the
      // std::to_string version.
      s << i;
      s += '\n';
    }
    benchmark::DoNotOptimize(s.LENGTH());
  }
}

void BM_StdStringBuild(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 20000; ++i) {
      s += "line of text ";
      s += std::to_string(i);
      s += '\n';
    }
    benchmark::DoNotOptimize(s.size());
  }
}

// Both builds in every iteration, alternating which goes first, so both see the same moment of
// a loaded machine; each is checked to build the same text.
void BM_BuildPaired(benchmark::State& state) {
  // The same lambdas serve the check and the timed runs, so what is compared is what is measured.
  auto strpp_build = [] {
    STRPP s;
    for (int i = 0; i < 20000; ++i) {
      s += "line of text ";
      s << i;
      s += '\n';
    }
    return s;
  };
  auto std_build = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) {
      s += "line of text ";
      s += std::to_string(i);
      s += '\n';
    }
    return s;
  };
  {
    STRPP ours = strpp_build();
    // The length is passed explicitly, so the comparison covers everything STRPP says it holds and
    // does not stop at the first null.
    if (std::string(static_cast<const char*>(ours), static_cast<size_t>(ours.LENGTH())) != std_build())
      state.SkipWithError("STRPP and std::string build different texts");
  }
  bench_pairs::Alternate(
      state, "strpp_us", "std_us",
      [&] {
        STRPP s = strpp_build();
        benchmark::DoNotOptimize(s.LENGTH());
      },
      [&] {
        std::string s = std_build();
        benchmark::DoNotOptimize(s.size());
      });
}

void BM_StrppFindAll(benchmark::State& state) {
  STRPP text(mail_text().c_str());
  STRPP what("budget");
  for (auto _ : state) {
    int count = 0;
    // FINDNEXT takes no arguments: it continues the search that FINDFIRST began, from state kept
    // in text. No other search may run on text in between; a negative position ends the loop.
    for (int pos = text.FINDFIRST(what); pos >= 0; pos = text.FINDNEXT()) ++count;
    benchmark::DoNotOptimize(count);
  }
}

void BM_StdStringFindAll(benchmark::State& state) {
  const std::string& text = mail_text();
  for (auto _ : state) {
    int count = 0;
    // Stepping by one instead of the word's length gives the same count, because "budget" cannot
    // overlap itself.
    for (size_t pos = text.find("budget"); pos != std::string::npos; pos = text.find("budget", pos + 1)) ++count;
    benchmark::DoNotOptimize(count);
  }
}

// Both finds in every iteration, alternating which goes first, so both see the same moment of
// a loaded machine; each is checked to count the same matches.
void BM_FindAllPaired(benchmark::State& state) {
  STRPP text(mail_text().c_str());
  STRPP what("budget");
  const std::string& plain = mail_text();
  auto strpp_count = [&] {
    int count = 0;
    for (int pos = text.FINDFIRST(what); pos >= 0; pos = text.FINDNEXT()) ++count;
    return count;
  };
  auto std_count = [&] {
    int count = 0;
    for (size_t pos = plain.find("budget"); pos != std::string::npos; pos = plain.find("budget", pos + 1)) ++count;
    return count;
  };
  // Run before any timing, so a difference in the counts is reported as an error and not as a
  // speed.
  if (strpp_count() != std_count()) state.SkipWithError("STRPP and std::string count different matches");
  bench_pairs::Alternate(
      state, "strpp_us", "std_us", [&] { benchmark::DoNotOptimize(strpp_count()); },
      [&] { benchmark::DoNotOptimize(std_count()); });
}

// ---- trait loads ----
struct IniFixture {
  // A member is built before the constructor body runs, so the drive root is in place before the
  // first write to C:\BENCH.INI and lasts as long as the fixture.
  platform::testing::TempDriveRoot root;
  IniFixture() {
    for (int s = 0; s < 10; ++s) {
      for (int k = 0; k < 10; ++k) {
        // Section 3 and key 7 give [Mail^Account3] Key7=value 37, which BM_TraitLoads asks for as
        // Mail/Account3/Key7.
        std::string section = "Mail^Account" + std::to_string(s);
        std::string key = "Key" + std::to_string(k);
        WritePrivateProfileString(section.c_str(), key.c_str(), ("value " + std::to_string(s * 10 + k)).c_str(),
                                  "C:\\BENCH.INI");
      }
    }
  }
};

void BM_TraitLoads(benchmark::State& state) {
  IniFixture fixture;
  TRAITMNGRINI store(static_cast<unsigned long>(state.range(0)), "C:\\BENCH.INI");
  // The paths are built ahead of the loop, so making the strings is not timed.
  std::vector<STRPP> paths;
  for (int i = 0; i < 100; ++i)
    paths.emplace_back(("Mail/Account" + std::to_string(i / 10) + "/Key" + std::to_string(i % 10)).c_str());
  char buffer[125];
  for (auto _ : state) {
    int ok = 0;
    // Goes round the 100 paths 100 times, so a path comes back only after the 99 others. Summing
    // the results keeps them in use.
    for (int i = 0; i < 10000; ++i) ok += store.LOAD(paths[static_cast<size_t>(i % 100)], buffer, sizeof buffer, MT_STRING);
    benchmark::DoNotOptimize(ok);
  }
}

void BM_DirectProfileReads(benchmark::State& state) {
  IniFixture fixture;
  // The same 100 entries in the same order as in BM_TraitLoads, already split into section and
  // key.
  std::vector<std::pair<std::string, std::string>> keys;
  for (int i = 0; i < 100; ++i)
    keys.emplace_back("Mail^Account" + std::to_string(i / 10), "Key" + std::to_string(i % 10));
  char buffer[125];
  for (auto _ : state) {
    int ok = 0;
    for (int i = 0; i < 10000; ++i) {
      const auto& k = keys[static_cast<size_t>(i % 100)];
      // The default is empty, so a missing entry returns 0 and is not counted.
      ok += GetPrivateProfileString(k.first.c_str(), k.second.c_str(), "", buffer, sizeof buffer, "C:\\BENCH.INI") > 0;
    }
    benchmark::DoNotOptimize(ok);
  }
}

}  // namespace

// The second argument becomes part of the reported name, as in BM_RegexpMatchAll/address. Engines
// on the same pattern are registered next to each other, so they run close together in time.
BENCHMARK_CAPTURE(BM_RegexpMatchAll, address, kAddress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PosixMatchAll, address, kAddress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StdRegexMatchAll, address, kAddress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pcre2MatchAll, address, kAddress, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pcre2MatchAll, address_jit, kAddress, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RegexpMatchAll, subject, kSubject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PosixMatchAll, subject, kSubject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StdRegexMatchAll, subject, kSubject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pcre2MatchAll, subject, kSubject, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pcre2MatchAll, subject_jit, kSubject, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RegexpMatchAll, colour, kColour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pcre2MatchAll, colour, kColour, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pcre2MatchAll, colour_jit, kColour, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexpGsub)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixGsub)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegexGsub)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrppBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStringBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrppFindAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStringFindAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindAllPaired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPaired)->Unit(benchmark::kMicrosecond);
// Runs twice, as /0 and /4; the number reaches the TRAITMNGRINI constructor through
// state.range(0).
BENCHMARK(BM_TraitLoads)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectProfileReads)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
