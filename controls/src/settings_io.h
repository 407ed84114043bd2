// Helpers of the controls' saved state: 16-bit settings stored as 4-byte 32-bit values (which
// every store accepts) and read back from either size, and the "../Element<k>" node names.
#pragma once

#include <qvtraits/traitcontext.h>

#include <cstdint>
#include <cstring>

namespace qvcontrols {

inline void save16(TRAITCONTEXT* ctx, const char* path, int value) {
  ctx->GOTO(path);
  int32_t v = value;
  ctx->SAVE(reinterpret_cast<const char*>(&v), sizeof v, MT_LONG);
}

// Reads a 16-bit setting with a 4-byte buffer; a memory store that kept 2 bytes fills the
// low half only, which is the same 16-bit value. False when the store delivers nothing.
inline bool load16(TRAITCONTEXT* ctx, const char* path, int16_t& out) {
  ctx->GOTO(path);
  unsigned char b[4] = {0, 0, 0, 0};
  if (!ctx->LOAD(reinterpret_cast<char*>(b), sizeof b, MT_LONG)) return false;
  int32_t v = 0;
  std::memcpy(&v, b, sizeof v);
  out = static_cast<int16_t>(v & 0xFFFF);
  return true;
}

inline STRPP element_path(int k) {
  STRPP p("../Element");
  p << k;
  return p;
}

}  // namespace qvcontrols
