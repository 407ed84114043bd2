// The reading step of READFILE and READNEXT, free of the file so that its fuzz target can take
// it alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvscripthost {

// Reads from position at most limit characters, up to and without the line feed that ends them
// (CR LF reads as a line feed, a CR alone is text; a Ctrl-Z ends the text), into out; their
// count into *n. Returns the position after what was read, position itself when nothing was
// left. The source gives the bytes from a position on: window(p, &from, &available) is false
// at the end, else points from at byte p with available bytes (at least one) after it.
template <class Source>
uint64_t read_step(Source& source, uint64_t position, size_t limit, char* out, size_t* n) {
  uint64_t p = position;
  *n = 0;
  while (*n < limit) {
    const char* from = nullptr;
    size_t available = 0;
    if (!source.window(p, &from, &available)) break;
    // The run of plain characters is taken at once, up to a line end, a Ctrl-Z or the limit.
    const size_t take = std::min(available, limit - *n);
    size_t k = take;
    for (char stop : {'\n', '\r', '\x1A'})
      if (const void* at = std::memchr(from, stop, k)) k = static_cast<size_t>(static_cast<const char*>(at) - from);
    std::memcpy(out + *n, from, k);
    *n += k;
    p += k;
    if (k == take) continue;
    const char c = from[k];
    if (c == '\x1A') break;
    ++p;
    if (c == '\n') break;
    // A carriage return ends the line with the line feed after it; alone it is text.
    if (source.window(p, &from, &available) && from[0] == '\n') {
      ++p;
      break;
    }
    out[(*n)++] = '\r';
  }
  return p;
}

}  // namespace qvscripthost
