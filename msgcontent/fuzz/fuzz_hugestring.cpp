// The huge string driven by a script: each byte picks an operation, the next bytes its
// arguments. A std::string model runs beside it and both must agree after every step.
#include <cstdint>
#include <cstring>
#include <string>

#include "msgcontent/huge_string.h"

namespace {
bool agrees(const CHugeString& h, const std::string& m) {
  return static_cast<size_t>(h.GetLength()) == m.size() && std::memcmp(h.c_str(), m.data(), m.size()) == 0 &&
         h.c_str()[m.size()] == '\0';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CHugeString h;
  std::string m;
  size_t i = 0;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  while (i < size) {
    int op = next() % 9;
    int x = next() - 64, y = next() - 64;
    std::string piece(static_cast<size_t>((x + 64) % 8), static_cast<char>('a' + (y + 64) % 26));
    switch (op) {
      case 0: h = piece.c_str(); m = piece; break;
      case 1: h += piece.c_str(); m += piece; break;
      case 2: h += h; m += m; break;
      case 3: h = h + piece.c_str(); m = m + piece; break;
      case 4: {
        CHugeString r = h.Mid(x, y);
        long long first = x < 0 ? 0 : x, count = y < 0 ? 0 : y, len = static_cast<long long>(m.size());
        if (first + count > len) count = len - first;
        if (first > len) count = 0;
        std::string want = count > 0 ? m.substr(static_cast<size_t>(first), static_cast<size_t>(count)) : "";
        if (!agrees(r, want)) __builtin_trap();
        break;
      }
      case 5: {
        CHugeString l = h.Left(x), r = h.Right(y);
        size_t ln = x < 0 ? 0 : std::min(static_cast<size_t>(x), m.size());
        size_t rn = y < 0 ? 0 : std::min(static_cast<size_t>(y), m.size());
        if (!agrees(l, m.substr(0, ln)) || !agrees(r, m.substr(m.size() - rn))) __builtin_trap();
        break;
      }
      case 6: {
        LONG got = h.Find(piece.c_str());
        size_t want = piece.empty() ? std::string::npos : m.substr(0, std::strlen(m.c_str())).find(piece);  // stops at a NUL
        if (got != (want == std::string::npos ? -1 : static_cast<LONG>(want))) __builtin_trap();
        break;
      }
      case 7: {
        char* buf = h.GetBuffer(x < 0 ? 0 : x);
        if (buf) h.ReleaseBuffer(y);  // clamped to the room made
        if (h.GetLength() > h.GetCapacity()) __builtin_trap();
        // The bytes behind the old text are the buffer's: the model takes them over.
        m.assign(h.c_str(), static_cast<size_t>(h.GetLength()));
        break;
      }
      default: h.Empty(); m.clear(); break;
    }
    if (!agrees(h, m)) __builtin_trap();
    // Self-appends reach texts of megabytes, kept blocks in 2 MB pages among them.
    if (h.GetLength() > (8 << 20)) break;
  }
  return 0;
}
