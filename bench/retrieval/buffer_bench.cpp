// Building 16 MB in 4 KB pieces: CQVBUFFER::Append (request bodies, held output and send
// queues grow so) and CQVSTRING += (64-byte pieces, 1 MB), beside std::string doing the same.
// Before timing, each of ours is checked to hold the very bytes std::string holds. Ours grow
// their blocks with realloc, which std::string cannot; a plain C loop growing a block with
// realloc in the same doubling steps stands beside them too, as the floor of that road.
#include <retrieval/qvstring.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kTotal = 16u << 20;
constexpr size_t kPiece = 4096;

const std::string& Piece(size_t n) {
  static std::string piece = [] {
    std::string p(kPiece, '\0');
    for (size_t i = 0; i < p.size(); ++i) p[i] = (char)('a' + i % 26);
    return p;
  }();
  static std::string small = piece.substr(0, 64);
  return n == kPiece ? piece : small;
}

// What std::string holds after the appends of one iteration.
std::string Expected(size_t piece, size_t total) {
  std::string s;
  for (size_t n = 0; n < total; n += piece) s += Piece(piece);
  return s;
}

void BM_CQVBUFFER_Append16MB(benchmark::State& state) {
  const std::string& piece = Piece(kPiece);
  {
    CQVBUFFER b;
    for (size_t n = 0; n < kTotal; n += kPiece) b.Append(piece.data(), (uint32_t)piece.size());
    const std::string expected = Expected(kPiece, kTotal);
    if (b.GetLength() != expected.size() || std::memcmp(b.GetData(), expected.data(), expected.size()) != 0) {
      state.SkipWithError("CQVBUFFER holds other bytes than std::string");
      return;
    }
  }
  for (auto _ : state) {
    CQVBUFFER b;
    for (size_t n = 0; n < kTotal; n += kPiece) b.Append(piece.data(), (uint32_t)piece.size());
    if (b.GetLength() != kTotal || b.GetData()[kTotal - 1] != (BYTE)piece.back()) state.SkipWithError("wrong bytes");
    benchmark::DoNotOptimize(b.GetData());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}
BENCHMARK(BM_CQVBUFFER_Append16MB)->Unit(benchmark::kMillisecond);

void BM_StdString_Append16MB(benchmark::State& state) {
  const std::string& piece = Piece(kPiece);
  for (auto _ : state) {
    std::string s;
    for (size_t n = 0; n < kTotal; n += kPiece) s.append(piece.data(), piece.size());
    if (s.size() != kTotal) state.SkipWithError("wrong bytes");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}
BENCHMARK(BM_StdString_Append16MB)->Unit(benchmark::kMillisecond);

// A block doubled with realloc whenever the next piece does not fit, as CQVBUFFER does; null
// when memory runs out.
char* ReallocLoop(const std::string& piece, size_t total) {
  char* block = nullptr;
  size_t length = 0, size = 0;
  for (size_t n = 0; n < total; n += piece.size()) {
    if (length + piece.size() >= size) {
      size = size * 2 > length + piece.size() + 1 ? size * 2 : length + piece.size() + 1;
      char* grown = static_cast<char*>(std::realloc(block, size));
      if (grown == nullptr) {
        std::free(block);
        return nullptr;
      }
      block = grown;
    }
    std::memcpy(block + length, piece.data(), piece.size());
    length += piece.size();
  }
  return block;
}

void BM_ReallocLoop_Append16MB(benchmark::State& state) {
  const std::string& piece = Piece(kPiece);
  {
    char* block = ReallocLoop(piece, kTotal);
    const std::string expected = Expected(kPiece, kTotal);
    const bool same = block != nullptr && std::memcmp(block, expected.data(), expected.size()) == 0;
    std::free(block);
    if (!same) {
      state.SkipWithError("the realloc loop holds other bytes than std::string");
      return;
    }
  }
  for (auto _ : state) {
    char* block = ReallocLoop(piece, kTotal);
    if (block == nullptr || block[kTotal - 1] != piece.back()) state.SkipWithError("wrong bytes");
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}
BENCHMARK(BM_ReallocLoop_Append16MB)->Unit(benchmark::kMillisecond);

void BM_CQVSTRING_Append1MB(benchmark::State& state) {
  const std::string& piece = Piece(64);
  {
    CQVSTRING s;
    for (size_t n = 0; n < (1u << 20); n += piece.size()) s += piece.c_str();
    if (std::string(s.GetString(), (size_t)s.GetLength()) != Expected(64, 1u << 20)) {
      state.SkipWithError("CQVSTRING holds other text than std::string");
      return;
    }
  }
  for (auto _ : state) {
    CQVSTRING s;
    for (size_t n = 0; n < (1u << 20); n += piece.size()) s += piece.c_str();
    if ((size_t)s.GetLength() != (1u << 20)) state.SkipWithError("wrong length");
    benchmark::DoNotOptimize(s.GetString());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (1 << 20));
}
BENCHMARK(BM_CQVSTRING_Append1MB)->Unit(benchmark::kMillisecond);

void BM_StdString_Append1MB(benchmark::State& state) {
  const std::string& piece = Piece(64);
  for (auto _ : state) {
    std::string s;
    for (size_t n = 0; n < (1u << 20); n += piece.size()) s += piece.c_str();
    if (s.size() != (1u << 20)) state.SkipWithError("wrong length");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (1 << 20));
}
BENCHMARK(BM_StdString_Append1MB)->Unit(benchmark::kMillisecond);

}  // namespace
