// Feeds arbitrary bytes to the engine's word-list reader and block walker, and checks a block
// in a session without lexicons and in one with the en_US dictionary (which reads each word in
// place in the block).
#include "ssce.h"

#include <platform/test_support.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  ssce::testing::parse_word_list(text, size);
  if (ssce::testing::walk_block(text, size) < 0) __builtin_trap();
  static int16_t bare = SSCE_OPENSESSION();
  static int16_t dictionary = [] {
    int16_t s = SSCE_OPENSESSION();
    SSCE_OPENLEX(s, (platform::testing::program_folder() + "/ssce.li").c_str(), -1, -1);
    return s;
  }();
  std::string copy(text, size);
  for (int16_t session : {bare, dictionary}) {
    int16_t b = SSCE_OPENBLOCK(session, copy.c_str(), static_cast<int32_t>(copy.size()), static_cast<int32_t>(copy.size()), 0);
    if (b < 0) continue;
    char w[26], o[26];
    for (int i = 0; i < 64 && SSCE_CHECKBLOCK(session, b, 0x1E0000, w, 26, o, 26) != 0x40; ++i) {
      if (i % 3 == 0) SSCE_REPLACEBLOCKWORD(session, b, "x");
      else if (i % 3 == 1) SSCE_DELBLOCKWORD(session, b);
      else SSCE_NEXTBLOCKWORD(session, b);
    }
    SSCE_CLOSEBLOCK(session, b);
  }
  return 0;
}
