// The script engine library against the bare engine on one job: a 3,000-line script with five
// extension include files of 112 Declare lines in all, one host global in and out. The library
// reads the include files, generates the wrapper Subs, splits the script into units and moves
// the globals; the baseline hands the engine the same source (built here as the library builds
// it) and moves the same globals. Both must give the same total before anything is timed.
#include "qvbasic.h"

#include <platform/test_support.h>
#include <win/module.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kIncludes = 5;
constexpr int kDeclares = 112;
constexpr int kScriptLines = 3000;
constexpr size_t kUnitCharacters = 32511;

struct Job {
  platform::testing::TempDriveRoot root;
  std::vector<std::string> include_paths;
  std::vector<std::string> include_texts;
  std::string script;
  std::vector<std::string> chunks;  // what the library hands the engine

  Job() {
    int declared = 0;
    for (int f = 0; f < kIncludes; ++f) {
      std::string text;
      int count = kDeclares / kIncludes + (f < kDeclares % kIncludes ? 1 : 0);
      for (int k = 0; k < count; ++k, ++declared)
        text += std::string("Declare Sub QVVSI_S") + std::to_string(declared) +
                " Lib \"QVBASIC.DLL\" Alias \"PMSG\" (ByVal HsqId%, ByVal Level%)\r\n";
      std::string name = std::string("EXT") + std::to_string(f) + ".INC";
      std::ofstream(root.host(std::string("c/") + name), std::ios::binary) << text;
      include_paths.push_back(std::string("C:\\") + name);
      include_texts.push_back(text);
    }
    script = "Dim i As Long\n";
    for (int n = 1; n < kScriptLines; ++n) {
      if (n % 150 == 0) {
        script += 'S';
        script += std::to_string(n % kDeclares);
        script += " 1\n";
      } else if (n % 2) {
        script += "i = i + 1\n";
      } else {
        script += "T = T + i * 2 - (i Mod 3)\n";
      }
    }
    build_chunks();
  }

  void build_chunks() {
    std::string declarations =
        "Dim QV_HHSQ as Integer\r\nDim QV_ResultCode as Long\r\nDim QV_ResultText as String\r\nDim T as Long\r\n"
        "Declare Function dbg Lib \"QVBASIC.DLL\" (ByVal HsqId%) as Integer\r\n"
        "Declare Sub pmsg Lib \"QVBASIC.DLL\" (ByVal HsqId%, ByVal YieldLevel%)\r\n";
    for (const std::string& t : include_texts) declarations += t;
    chunks = {declarations, ""};
    std::string unit;
    for (size_t at = 0; at < script.size();) {
      size_t end = script.find('\n', at) + 1;
      if (unit.size() + (end - at) > kUnitCharacters && !unit.empty()) {
        chunks.push_back(unit);
        unit.clear();
      }
      unit.append(script, at, end - at);
      at = end;
    }
    chunks.push_back(unit);
    std::string generated =
        "Sub Yield\r\ncall pmsg(QV_HHSQ, 2)\r\nEnd Sub\r\nSub StopExecute\r\n'Enable Bug \r\n End \r\nEnd Sub\r\n";
    for (int k = 0; k < kDeclares; ++k)
      generated += std::string("Sub S") + std::to_string(k) + "(ByVal Level%)\r\ncall QVVSI_S" + std::to_string(k) +
                   "(QV_HHSQ,Level%)\r\nEnd Sub\r\n";
    chunks.push_back(generated);
  }
};

Job& job() {
  static Job j;
  return j;
}

// Through the library: one session, the include files, the global, QVHSQ_RUNTEXT.
LONG run_library(HHSQ id) {
  QVHSQ_SETGLOBALLONGVAR(id, "T", 0);
  if (QVHSQ_RUNTEXT(id, job().script.c_str()) != 0) return -1;
  LONG t = -1;
  QVHSQ_GETGLOBALLONGVAR(id, "T", &t);
  return t;
}

HHSQ open_library_session() {
  HHSQ id = QVHSQ_INIT(nullptr, nullptr);
  for (const std::string& p : job().include_paths) QVHSQ_SETPRIVATEPROTOTYPE(id, p.c_str(), 1);
  QVHSQ_ADDGLOBALLONGVAR(id, "T");
  return id;
}

// The engine's entries directly on the same source, with the same globals in and out.
LONG run_engine() {
  int32_t context = 0;
  if (ENOPENCONTEXT("1", nullptr, nullptr, &context) != 0) return -1;
  ENREGISTERLIBRARY(context, "QVBASIC.DLL", GetModuleHandle("QVBASIC"));
  for (const std::string& c : job().chunks) ENADDSOURCE(context, c.c_str());
  LONG t = -1;
  if (ENLINK(context) == 0) {
    ENSETINTEGER(context, "QV_HHSQ", 1);
    ENSETLONG(context, "QV_ResultCode", 0);
    ENSETLONG(context, "T", 0);
    ENSETSTRING(context, "QV_ResultText", "");
    if (ENRUN(context) == 0) {
      int16_t hhsq = 0;
      int32_t code = 0;
      char text[256];
      ENGETINTEGER(context, "QV_HHSQ", &hhsq);
      ENGETLONG(context, "QV_ResultCode", &code);
      ENGETLONG(context, "T", &t);
      ENGETSTRING(context, "QV_ResultText", text, sizeof text);
    }
  }
  ENCLOSECONTEXT(context);
  return t;
}

bool same_answer() {
  static const bool same = [] {
    HHSQ id = open_library_session();
    LONG a = run_library(id), b = run_engine();
    QVHSQ_CLOSE(id);
    if (a != b || a <= 0) std::fprintf(stderr, "answers differ: library %d, engine %d\n", a, b);
    return a == b && a > 0;
  }();
  return same;
}

void BM_QvbasicRunText(benchmark::State& state) {
  if (!same_answer()) {
    state.SkipWithError("the library and the engine disagree");
    return;
  }
  HHSQ id = open_library_session();
  for (auto _ : state) benchmark::DoNotOptimize(run_library(id));
  QVHSQ_CLOSE(id);
}
BENCHMARK(BM_QvbasicRunText)->Unit(benchmark::kMillisecond);

void BM_EngineDirect(benchmark::State& state) {
  if (!same_answer()) {
    state.SkipWithError("the library and the engine disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run_engine());
}
BENCHMARK(BM_EngineDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
