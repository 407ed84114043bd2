// Inputs the fuzzers once failed on, replayed through the fuzzers' own checks (each aborts
// when a split input gives another result than the whole input).
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/forms.h>
#include <htmlview/kanji.h>
#include <htmlview/layout.h>
#include <htmlview/selection.h>
#include <htmlview/text.h>
#include <htmlview/texttohtml.h>
#include <win/gdi.h>
#include <win/user.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each fuzzer source defines the same entry point, so the macro gives it a name of its own and the
// namespace keeps the helpers apart. Headers those sources use must be included above, or their
// declarations would land inside the namespace.
#define LLVMFuzzerTestOneInput FuzzTokenizer
namespace fuzz_tokenizer {
#include "../fuzz/fuzz_tokenizer.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzKanji
namespace fuzz_kanji {
#include "../fuzz/fuzz_kanji.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzTextToHtml
namespace fuzz_texttohtml {
#include "../fuzz/fuzz_texttohtml.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzLayout
namespace fuzz_layout {
#include "../fuzz/fuzz_layout.cpp"
}
#undef LLVMFuzzerTestOneInput

TEST(HtmlFuzzRegressions, SavedInputsPass) {
  namespace fs = std::filesystem;
  // Counts the inputs that really ran; an empty folder must not pass as a success.
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(QV_HTMLVIEW_TEST_DIR "/fuzz_regressions")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::string name = entry.path().filename().string();
    // The start of the file name picks the fuzzer, as in "layout" for FuzzLayout. A file with
    // another prefix is passed over and not counted. A failed check aborts the whole program.
    if (name.rfind("tokenizer", 0) == 0) fuzz_tokenizer::FuzzTokenizer(data, bytes.size());
    else if (name.rfind("kanji", 0) == 0) fuzz_kanji::FuzzKanji(data, bytes.size());
    else if (name.rfind("texttohtml", 0) == 0) fuzz_texttohtml::FuzzTextToHtml(data, bytes.size());
    else if (name.rfind("layout", 0) == 0) fuzz_layout::FuzzLayout(data, bytes.size());
    else continue;
    ++replayed;
  }
  // Puts the usual code page back, so that a replayed input cannot influence later tests through
  // it.
  platform::testing::set_code_page(1252);
  EXPECT_GE(replayed, 2);
}
