// Owner-only files: mode 0600 from creation, exclusive creation refusing an existing name,
// and profile writes keeping the mode of the file they replace.
#include <platform/owner_file.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

namespace {

mode_t mode_of(const char* dos) {
  struct stat st {};
  if (stat(platform::dos_to_host(dos).c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(OwnerFile, CreatedOwnerOnlyAndKeptByProfileWrites) {
  platform::testing::TempDriveRoot root;
  umask(022);
  ASSERT_TRUE(platform::create_owner_only_file("C:\\SECRET.CFG", true));
  EXPECT_EQ(mode_of("C:\\SECRET.CFG"), 0600u);
  ASSERT_TRUE(WritePrivateProfileString("S", "Passw", "x", "C:\\SECRET.CFG"));
  EXPECT_EQ(mode_of("C:\\SECRET.CFG"), 0600u);
  // Exclusive creation refuses the existing name; the other form keeps the file's content.
  EXPECT_FALSE(platform::create_owner_only_file("C:\\SECRET.CFG", true));
  EXPECT_TRUE(platform::create_owner_only_file("C:\\SECRET.CFG", false));
  char buf[8] = "";
  GetPrivateProfileString("S", "Passw", "", buf, sizeof buf, "C:\\SECRET.CFG");
  EXPECT_STREQ(buf, "x");
  EXPECT_FALSE(platform::create_owner_only_file("", false));
  EXPECT_FALSE(platform::create_owner_only_file("C:\\NODIR\\X.CFG", false));
}

TEST(OwnerFile, TempNamesAreFreshAndOwnerOnly) {
  platform::testing::TempDriveRoot root;
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string name = platform::create_owner_only_temp_file("C:\\", "AS", "TMP");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.size(), std::string("C:\\AS123456.TMP").size()) << name;
    EXPECT_EQ(mode_of(name.c_str()), 0600u);
    EXPECT_TRUE(seen.insert(name).second);
  }
  EXPECT_EQ(platform::create_owner_only_temp_file("C:\\MISSING", "AS", "TMP"), "");
}

}  // namespace
