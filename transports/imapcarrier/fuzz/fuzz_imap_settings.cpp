// IMAP account settings over arbitrary INI text: a node loads any account file and saves it
// back; the move of accounts out of an older imap.ini of any content neither crashes nor
// overwrites an account file that exists.
#include "qvimapcarrier.h"

#include <platform/paths.h>
#include <platform/test_support.h>
#include <win/kernel.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void write_file(const char* dos, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(platform::dos_to_host(dos).c_str(), "wb");
  if (!f) abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::testing::TempDriveRoot* root = new platform::testing::TempDriveRoot();
  (void)root;
  write_file("C:\\ACCOUNT.CFG", data, size);
  WritePrivateProfileString(nullptr, nullptr, nullptr, "C:\\ACCOUNT.CFG");
  {
    TRAITMNGRINI store(TRAITMNGRINI::FLAG_WRITETHROUGH, nullptr);
    store.SETFILE(STRPP("C:\\ACCOUNT.CFG"));
    TRAITCONTEXT ctx;
    ctx.SETMNGR(&store);
    ctx.SETPATH("Common");
    IMAPSETNODE* node = CREATEIMAPSETNODE();
    if (node->LOAD(&ctx) != 1) abort();
    if (node->m_SharedMailBoxes.GETCOUNT() < 0) abort();
    node->SAVE(&ctx);
    node->RELEASE();
  }
  // The older file: every entry named "x" moves out into IMAP<j>.CFG next to it.
  write_file("C:\\imap.ini", data, size);
  WritePrivateProfileString(nullptr, nullptr, nullptr, "C:\\imap.ini");
  write_file("C:\\IMAP0.CFG", reinterpret_cast<const uint8_t*>("[Keep]\nMe=1\n"), 12);
  {
    IMAPSETTINGS settings("C:");
    settings.LOADOLD("x");
  }
  char keep[4] = "";
  GetPrivateProfileString("Keep", "Me", "", keep, sizeof keep, "C:\\IMAP0.CFG");
  if (std::string(keep) != "1") abort();
  for (int j = 1; j < 64; ++j) {
    char name[32];
    std::snprintf(name, sizeof name, "C:\\IMAP%d.CFG", j);
    std::remove(platform::dos_to_host(name).c_str());
  }
  return 0;
}
