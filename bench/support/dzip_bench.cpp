// DZIP beside libzip in the same process (the C library a program would take to write an
// archive) and Python's zipfile: the same eight report files (50 MB in all: text logs, two
// screen shots as bitmaps, a block of random bytes), deflate level 9, one archive comment.
// Before timing, the three archives are checked to hold the same names with the same CRCs.
// DZIP puts a whole archive on the disk (fsync) before it replaces the old one, so each
// baseline's archive is synced the same way before its time is taken: on this machine's disk
// the sync of 15 MB takes 0.2 to 0.9 s, which would otherwise count on our side only.
#include "dzip.h"

#include "alternating.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using platform::testing::run_command;
platform::testing::TempDriveRoot* g_root;
std::string g_items;
const char kComment[] = "Name: Pat Sample\r\nEmail: pat@example.com\r\nProblem: Mail\r\n";

void make_files() {
  std::string work = g_root->host("c/supp_0.tmp");
  fs::create_directories(work);
  std::mt19937 rng(42);
  const char* words[] = {"connect", "mail", "server", "127.0.0.1", "OK", "error", "retry", "message",
                         "folder", "INBOX", "sent", "bytes", "user", "timeout", "done"};
  for (int f = 0; f < 5; f++) {
    std::string name = "log" + std::to_string(f) + ".txt";
    std::ofstream out(work + "/" + name, std::ios::binary);
    size_t written = 0;
    for (int line = 0; written < 6u * 1024 * 1024; line++) {
      std::string s = "12/27/96 10:" + std::to_string(10 + line % 50) + ":" + std::to_string(10 + rng() % 50) +
                      " [" + std::to_string(rng() % 9000 + 1000) + "]";
      for (int w = 0; w < 8; w++) s += std::string(" ") + words[rng() % 15];
      s += "\r\n";
      out << s;
      written += s.size();
    }
    g_items += "C:\\SUPP_0.TMP\\" + name + " ";
  }
  for (int f = 0; f < 2; f++) {
    // A screen shot: flat areas, window edges and some noisy text-like rows.
    std::string name = "snap_" + std::to_string(f) + ".bmp";
    std::string bits(6u * 1024 * 1024, '\0');
    for (size_t i = 0; i < bits.size(); i++) {
      size_t row = i / 3072;
      bits[i] = static_cast<char>(row % 40 < 3 ? rng() : (row / 64) * 17 + (i % 3072 < 300 ? 90 : 200));
    }
    std::ofstream(work + "/" + name, std::ios::binary) << bits;
    g_items += "C:\\SUPP_0.TMP\\" + name + " ";
  }
  std::string random(8u * 1024 * 1024, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  std::ofstream(work + "/data.bin", std::ios::binary) << random;
  g_items += "C:\\SUPP_0.TMP\\data.bin";
}

const char kPython[] =
    "import os,sys,time,zipfile\n"
    "t=time.perf_counter()\n"
    "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED,compresslevel=9) as z:\n"
    "  for p in sys.argv[3:]: z.write(p,p.rsplit('/',1)[1])\n"
    "  z.comment=sys.argv[2].encode()\n"
    "f=os.open(sys.argv[1],os.O_RDONLY)\n"
    "os.fsync(f)\n"
    "os.close(f)\n"
    "print(time.perf_counter()-t)\n";

std::string python_files() {
  std::string work = g_root->host("c/supp_0.tmp");
  std::string files;
  for (const char* n : {"log0.txt", "log1.txt", "log2.txt", "log3.txt", "log4.txt", "snap_0.bmp", "snap_1.bmp",
                        "data.bin"}) {
    files += " " + work + "/" + n;
  }
  return files;
}

double python_zip(const std::string& out) {
  std::string script = g_root->host("py_zip.py");
  std::ofstream(script) << kPython;
  return std::atof(run_command("python3 " + script + " " + out + " 'comment'" + python_files()).c_str());
}

int our_zip() {
  DZIPBLOCK b{};
  b.wSize = sizeof b;
  b.wAction = DZIP_ACTION_ADD;
  b.lpszZipFile = "C:\\SUPP_0.TMP\\support.zip";
  b.lpszItems = g_items.c_str();
  b.wLevel = 9;
  b.wJunkPaths = 1;
  b.wComment = 1;
  b.lpszComment = kComment;
  return DZIP(&b);
}

// Puts a written file on the disk, as DZIP does with its archive before renaming it.
bool sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// libzip: the same files under their own names at deflate level 9, the same comment; the
// deflating happens in zip_close.
bool libzip_zip(const std::string& out) {
  std::filesystem::remove(out);
  int error = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) return false;
  bool ok = true;
  const std::string work = g_root->host("c/supp_0.tmp");
  for (const char* n : {"log0.txt", "log1.txt", "log2.txt", "log3.txt", "log4.txt", "snap_0.bmp", "snap_1.bmp",
                        "data.bin"}) {
    zip_source_t* src = zip_source_file(za, (work + "/" + n).c_str(), 0, -1);
    zip_int64_t index = src ? zip_file_add(za, n, src, ZIP_FL_ENC_GUESS) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      ok = false;
      break;
    }
    ok = ok && zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) == 0;
  }
  ok = ok && zip_set_archive_comment(za, kComment, static_cast<zip_uint16_t>(sizeof kComment - 1)) == 0;
  if (!ok) {
    zip_discard(za);
    return false;
  }
  if (zip_close(za) != 0) return false;
  return sync_file(out);
}

std::string listing(const std::string& zip) {
  return run_command("python3 -c \"import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): "
             "print(i.filename, i.CRC, i.file_size)\" " + zip);
}

void BM_Dzip(benchmark::State& state) {
  for (auto _ : state) {
    if (our_zip() != DZIP_OK) state.SkipWithError("DZIP failed");
  }
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(g_root->host("c/supp_0.tmp/support.zip")));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 50 * 1024 * 1024);
}

void BM_PythonZipfile(benchmark::State& state) {
  std::string out = g_root->host("py.zip");
  for (auto _ : state) state.SetIterationTime(python_zip(out));
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 50 * 1024 * 1024);
}

void BM_Libzip(benchmark::State& state) {
  std::string out = g_root->host("libzip.zip");
  for (auto _ : state)
    if (!libzip_zip(out)) state.SkipWithError("libzip failed");
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 50 * 1024 * 1024);
}

// DZIP and libzip in turn, which goes first alternating: timed apart, each side's three
// archives met their own moments of the machine and of its disk (one read 1.09 times the other
// on the same code). Both archives are synced before a turn's time is taken, as alone.
void BM_DzipInTurnWithLibzip(benchmark::State& state) {
  const std::string out = g_root->host("libzip.zip");
  bench_pairs::AlternateChecked<std::milli>(
      state, "qv", "libzip", "ms", 1, [] { return our_zip() == DZIP_OK; }, [&] { return libzip_zip(out); },
      "DZIP failed", "libzip failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 50 * 1024 * 1024);
}

BENCHMARK(BM_Dzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Libzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PythonZipfile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DzipInTurnWithLibzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  platform::testing::TempDriveRoot root;
  g_root = &root;
  make_files();
  // The same answer first: the same names with the same CRCs and sizes.
  if (our_zip() != DZIP_OK) return 1;
  python_zip(root.host("py.zip"));
  if (!libzip_zip(root.host("libzip.zip"))) {
    std::fprintf(stderr, "libzip could not write the archive\n");
    return 1;
  }
  std::string ours = listing(root.host("c/supp_0.tmp/support.zip")), theirs = listing(root.host("py.zip")),
              libzip = listing(root.host("libzip.zip"));
  if (ours.empty() || ours != theirs || ours != libzip) {
    std::fprintf(stderr, "archives differ:\n%s\n%s\n%s\n", ours.c_str(), theirs.c_str(), libzip.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_root = nullptr;
  return 0;
}
