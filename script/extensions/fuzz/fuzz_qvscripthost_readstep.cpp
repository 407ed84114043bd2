// The reading step of READFILE and READNEXT on arbitrary file bytes: the first byte picks the
// size of the source's windows (1 to 16 bytes, so line ends and runs fall across them), the
// second the count (1 to 256), the rest is the file. Read piece after piece as READNEXT does, the
// file gives what the plain character-by-character walk gives, pieces and positions alike,
// never more than the count per piece.
#include "read_step.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Windows {
  const std::vector<char>& bytes;
  size_t size;
  bool window(uint64_t p, const char** from, size_t* available) {
    if (p >= bytes.size()) return false;
    *from = bytes.data() + p;
    *available = std::min<size_t>(size, bytes.size() - p);
    return true;
  }
};

// The step one character at a time.
uint64_t walk(const std::vector<char>& bytes, uint64_t position, size_t limit, std::string* out) {
  auto at = [&](uint64_t p) { return p < bytes.size() ? static_cast<unsigned char>(bytes[p]) : -1; };
  uint64_t p = position;
  while (out->size() < limit) {
    int c = at(p);
    if (c < 0 || c == 0x1A) break;
    ++p;
    if (c == '\r' && at(p) == '\n') {
      ++p;
      c = '\n';
    }
    if (c == '\n') break;
    *out += static_cast<char>(c);
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Windows source{std::vector<char>(data + 2, data + size), static_cast<size_t>(data[0] % 16) + 1};
  const size_t limit = static_cast<size_t>(data[1]) + 1;
  uint64_t position = 0, expected_position = 0;
  for (;;) {
    char piece[257];
    size_t n = 0;
    uint64_t next = qvscripthost::read_step(source, position, limit, piece, &n);
    std::string expected;
    uint64_t expected_next = walk(source.bytes, expected_position, limit, &expected);
    if (n > limit || next != expected_next || std::string(piece, n) != expected) std::abort();
    if (next == position) break;
    position = expected_position = next;
  }
  return 0;
}
