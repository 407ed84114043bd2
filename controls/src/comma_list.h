// The pieces of a comma-separated settings line and the number readers of its pieces, shared
// by the header items and the column formats that save themselves as one line.
#pragma once

#include <qvtraits/strpp.h>

namespace qvcontrols {

inline long number_of(const STRPP& piece) {
  long v = 0;
  piece.VALUE(v);
  return v;
}

inline unsigned long unsigned_of(const STRPP& piece) {
  unsigned long v = 0;
  piece.VALUE(v);
  return v;
}

// The pieces of one line, freed with the array form of delete when it goes.
struct Pieces {
  explicit Pieces(const STRPP& line) { count = SPLIT(line, parts, STRPP(",")); }
  ~Pieces() {
    if (count > 0) delete[] parts;
  }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  STRPP* parts = nullptr;
  int count = 0;
};

}  // namespace qvcontrols
