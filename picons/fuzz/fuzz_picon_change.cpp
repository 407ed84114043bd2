// Fuzzes the picon change message handler on any file: the bytes are the message file, handed to
// CHANGEPICON for a logged-in user. The file must be gone afterwards, and a change may only be
// made with a two-colour 48 by 48 picture.
#include "fuzz_common.h"

#include <mailinfo.h>
#include <qvpicons.h>

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    picon_fuzz::Root();
    mailinfo::add_user("ann");
    mailinfo::set_current_user("ann");
    return true;
  }();
  (void)ready;
  std::string path = picon_fuzz::WriteInput("change.msg", data, size);
  WORD user = 1;
  std::string face = picon_fuzz::Root().host("c/QVUSER/face.bmp");
  std::filesystem::remove(face);
  int16_t r = CHANGEPICON(path.c_str(), &user, nullptr, nullptr, 0, 0);
  if (std::filesystem::exists(picon_fuzz::Root().host("c/f/change.msg"))) std::abort();
  if (r == 1 && ISVALIDFORATTACHMENT("C:\\QVUSER\\face.bmp") != PICON_OK) std::abort();
  if (r != 1 && std::filesystem::exists(face)) std::abort();
  return 0;
}
