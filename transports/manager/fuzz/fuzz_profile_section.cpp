// A section read whole finds, for each key, what a read of that one key finds: over any file
// text, for the keys of the section's key list, the same keys in other cases and with blanks
// around them, and a key the section lacks; the first section of the file and a fixed name.
#include "manager_internal.h"

#include <platform/ascii.h>
#include <platform/fuzz_temp.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <win/kernel.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kFile = "C:\\SECTION.INI";
constexpr const char* kAbsent = "\x01<absent>";

void check_section(const char* section) {
  carriermgr::ProfileSection whole;
  if (!whole.Read(section, kFile)) abort();
  std::vector<std::string> keys = carriermgr::autosetup_key_list(section, kFile);
  std::vector<std::string> asked;
  for (const std::string& k : keys) {
    asked.push_back(k);
    asked.push_back(platform::ascii::upper(k));
    asked.push_back(" \t" + k + "  ");
  }
  asked.push_back("no such key here");
  for (const std::string& k : asked) {
    std::vector<char> one(1 << 16);
    GetPrivateProfileString(section, k.c_str(), kAbsent, one.data(), static_cast<int>(one.size()), kFile);
    const std::string* found = whole.Find(k);
    if (found ? found->substr(0, one.size() - 1) != one.data() : std::strcmp(one.data(), kAbsent) != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::testing::TempDriveRoot* root = new platform::testing::TempDriveRoot();
  static bool removed_at_exit = (platform::testing::remove_at_exit(root->path()), true);
  (void)removed_at_exit;
  std::FILE* f = std::fopen(platform::dos_to_host(kFile).c_str(), "wb");
  if (!f) abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  WritePrivateProfileString(nullptr, nullptr, nullptr, kFile);
  check_section("S");
  char names[4096] = "";
  GetPrivateProfileSectionNames(names, sizeof names, kFile);
  if (names[0]) check_section(names);
  return 0;
}
