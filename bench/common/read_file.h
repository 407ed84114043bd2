// A whole file read into a string ("" when it cannot be opened), for the benchmarks' pages and
// fixtures (header only).
#pragma once

#include <cstdio>
#include <string>

namespace bench_files {

inline std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

}  // namespace bench_files
