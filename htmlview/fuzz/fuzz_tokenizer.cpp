// Tokenizer fuzzing: the first byte picks plain-text mode, double-byte text with Japanese
// conversion and the code page; the next four bytes seed the split points; the rest is the
// document. The tree must not depend on the split.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <platform/testing.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t mode = data[0];
  uint32_t seed = data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<uint32_t>(data[4]) << 24);
  std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  platform::testing::set_code_page((mode & 4) ? 932 : 1252);
  const BOOL plain = (mode & 1) ? TRUE : FALSE;
  const WORD language = (mode & 2) ? HDL_DOUBLE_BYTE_TEXT : 0;
  std::vector<size_t> cuts;
  size_t at = 0;
  while (true) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 97;
    if (at >= text.size()) break;
    cuts.push_back(at);
  }
  ParseResult whole = ParseSplit(text, {}, plain, language);
  ParseResult split = ParseSplit(text, cuts, plain, language);
  if (whole.dump != split.dump || whole.errors != split.errors) abort();
  return 0;
}
