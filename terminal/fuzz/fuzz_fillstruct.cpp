// ATAPIAFTFILLSTRUCT over arbitrary blocks whose length field is within the bytes given: it
// either refuses or fills the structure, reading nothing beyond the length.
#include "asyncterm.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Short inputs are padded with zeros to a block that can hold the six protocol blocks, so the
  // texts and the length field are what varies.
  std::vector<char> block(data, data + size);
  if (block.size() < ATAPI_FLAT_FIXED + 64) block.resize(ATAPI_FLAT_FIXED + 64, 0);
  uint32_t length;
  std::memcpy(&length, block.data(), 4);
  if (length > block.size()) {
    length = static_cast<uint32_t>(ATAPI_FLAT_FIXED + (length % 64));  // the length the emulator got
    std::memcpy(block.data(), &length, 4);
  }
  block.resize(length < 4 ? 4 : length);  // exactly as long as it says
  std::vector<char> s(ATAPI_AFT_STRUCT_SIZE, 0);
  LONG rc = ATAPIAFTFILLSTRUCT(s.data(), block.data());
  if (rc != 0 && rc != ATAPI_ERR_NULL) __builtin_trap();
  if (rc == 0 && (strnlen(s.data(), 320) >= 320 || strnlen(s.data() + 320, 266) >= 266)) __builtin_trap();
  return 0;
}
