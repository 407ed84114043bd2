// A long text as a compose window holds one: paragraphs of 200 to 2,000 characters of words
// of 1 to 10 letters, CR LF between them, about `bytes` long, the same for every run (the
// control's typing tests and its benchmarks use it alike).
#pragma once

#include <random>
#include <string>

namespace tetest {

inline std::string words_text(size_t bytes) {
  std::mt19937 rng(42);
  std::string out;
  while (out.size() < bytes) {
    size_t para = 200 + rng() % 1801;
    size_t start = out.size();
    while (out.size() - start < para) {
      size_t w = 1 + rng() % 10;
      for (size_t i = 0; i < w; ++i) out += static_cast<char>('a' + rng() % 26);
      out += ' ';
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace tetest
