// Extension include text and script files from the input (the include text, a NUL byte, the
// script file's bytes), loaded, turned into wrapper Subs and linked in the engine, then freed.
// Every failure must come back as an executer exception; nothing may crash or leak.
#include "qvbasic.h"

#include <platform/test_support.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class FuzzExecuter : public CQVEXECUTER {
 public:
  FuzzExecuter() : CQVEXECUTER(1, nullptr) {}
  void prepare_and_free() {
    try {
      PREPARECONTEXT(FALSE);
    } catch (CException* e) {
      e->Delete();
    }
    try {
      FREECONTEXT();
    } catch (CException* e) {
      e->Delete();
    }
  }
};

platform::testing::TempDriveRoot& root() {
  static platform::testing::TempDriveRoot r;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  root();
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(bytes, 0, size);
  size_t split = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
  std::ofstream(root().host("c/ext.inc"), std::ios::binary).write(bytes, static_cast<std::streamsize>(split));
  size_t rest = split < size ? size - split - 1 : 0;
  std::ofstream(root().host("c/script.vba"), std::ios::binary)
      .write(bytes + size - rest, static_cast<std::streamsize>(rest));
  try {
    FuzzExecuter x;
    x.ADDINCLUDEFILENAME(CString("C:\\EXT.INC"), 1);
    try {
      x.SETSCRIPTFILENAME("C:\\SCRIPT.VBA");
    } catch (CException* e) {
      e->Delete();
      return 0;
    }
    x.prepare_and_free();
  } catch (CException* e) {
    e->Delete();
  }
  return 0;
}
