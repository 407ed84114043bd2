// PROFSLINK: a NAMES fixture written as an address book; no configured file gives 0.
#include "profslink.h"

#include <qvcore.h>

#include <platform/test_support.h>
#include <platform/textfile.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

namespace {

// With a null key the profile call returns the section's key names, each ended by a NUL and the
// last followed by one more. The loop steps over each name and its NUL until it meets the empty
// one.
std::vector<std::string> keys(const char* section, const char* file) {
  std::vector<std::string> out;
  char buf[4096] = "";
  GetPrivateProfileString(section, nullptr, "", buf, sizeof buf, file);
  for (const char* p = buf; *p; p += out.back().size() + 1) out.emplace_back(p);
  return out;
}

// ANN has a tag on a second line, TEAM names a CAROL without an entry, and EQ has no name and an
// "=" to escape.
const char kNames[] =
    ":nick.ANN :userid.ALEE :node.VMA\n       :name.Ann Lee\n"
    ":nick.BOB :userid.BSTONE :node.VMB :name.Bob Stone\n"
    ":nick.TEAM :list.ANN BOB CAROL\n"
    ":nick.EQ :userid.X=Y :node.VMA\n";

}  // namespace

TEST(Profslink, ReadsNamesTags) {
  auto e = profslink::read_names(kNames);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].name, "Ann Lee");
  EXPECT_EQ(e[0].node, "VMA");
  EXPECT_EQ(e[2].list, (std::vector<std::string>{"ANN", "BOB", "CAROL"}));
  // The text between ":" and "." is " at all", whose blanks keep it from being a tag.
  EXPECT_TRUE(profslink::read_names("no tags here: at all.").empty());
}

TEST(Profslink, WritesTheBookForTheConfiguredNode) {
  platform::testing::TempDriveRoot root;
  char cfg[260] = "";
  // These are the arguments QVPROFSGetADB uses, so the test's settings land in the file it reads.
  QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", cfg, sizeof cfg);
  EXPECT_EQ(QVPROFSGetADB("C:\\PROFS.ADB", nullptr, "VMA"), 0);  // nothing configured
  WritePrivateProfileString("PROFS", "VMA", "C:\\NAMES\\ALL.NAMES", cfg);
  EXPECT_EQ(QVPROFSGetADB("C:\\PROFS.ADB", nullptr, "VMA"), 0);  // not readable
  platform::write_text_file("C:\\ALL.NAMES", kNames);
  WritePrivateProfileString("PROFS", "VMA", "C:\\ALL.NAMES", cfg);
  ASSERT_EQ(QVPROFSGetADB("C:\\PROFS.ADB", nullptr, "VMA"), 1);
  EXPECT_EQ(keys("Users", "C:\\PROFS.ADB"),
            (std::vector<std::string>{"Ann Lee <ALEE@VMA>", "Bob Stone <BSTONE@VMB>", "X\\;Y@VMA"}));
  EXPECT_EQ(keys("Groups", "C:\\PROFS.ADB"), std::vector<std::string>{"TEAM"});
  // ANN and BOB resolve to the same strings as in Users, while CAROL matches no nick and stays as
  // typed.
  EXPECT_EQ(keys("TEAM", "C:\\PROFS.ADB"),
            (std::vector<std::string>{"Ann Lee <ALEE@VMA>", "Bob Stone <BSTONE@VMB>", "CAROL"}));
}
