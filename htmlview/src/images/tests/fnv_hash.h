// A 64-bit FNV-1a over whole values, which the decoders' checksum tables are made of.
#pragma once

#include <cstdint>

struct Fnv64 {
  uint64_t value = 1469598103934665603ull;
  void Mix(uint64_t v) {
    value ^= v;
    value *= 1099511628211ull;
  }
};
