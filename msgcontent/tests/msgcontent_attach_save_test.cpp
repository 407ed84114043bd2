// Names from a message kept inside the chosen directory, and moving a temporary file without
// losing the target when the copy fails.
#include "msgcontent/attach_save.h"

#include <platform/paths.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "msgcontent_fixture.h"

using namespace mctest;

namespace {

class AttachSave : public Fixture {};

TEST_F(AttachSave, NamesFromAMessageStayInsideTheChosenDirectory) {
  struct Case {
    const char* name;
    const char* joined;
  } cases[] = {
      {"../../x", "C:\\SAVE\\x"},     {"C:\\x", "C:\\SAVE\\x"},   {"/etc/x", "C:\\SAVE\\x"},
      {"..", ""},                      {".", ""},                  {"a\r\nb.txt", "C:\\SAVE\\ab.txt"},
      {"..\\..\\win.ini", "C:\\SAVE\\win.ini"}, {"report.pdf", "C:\\SAVE\\report.pdf"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.joined, JoinSaveDirectory("C:\\SAVE", c.name)) << c.name;
  EXPECT_EQ("C:\\SAVE\\x", JoinSaveDirectory("C:\\SAVE\\", "x"));
}

TEST_F(AttachSave, MoveReplacesTheTargetAndAFailedCopyKeepsIt) {
  write_host(work("src.tmp"), "new content");
  write_host(work("target.txt"), "old content");
  EXPECT_TRUE(MoveTempFile(dos("src.tmp").c_str(), dos("target.txt").c_str()));
  EXPECT_EQ("new content", read_host(work("target.txt")));
  EXPECT_FALSE(std::filesystem::exists(work("src.tmp")));
  // A source that cannot be read: the target stays as it was.
  EXPECT_FALSE(MoveTempFile(dos("missing.tmp").c_str(), dos("target.txt").c_str()));
  EXPECT_EQ("new content", read_host(work("target.txt")));
  // A directory as source: the copy fails after the replacement was begun; the target stays
  // whole and nothing is left beside it.
  std::filesystem::create_directories(work("dir.tmp"));
  const std::set<std::string> before = platform::testing::folder_names(work(""));
  EXPECT_FALSE(MoveTempFile(dos("dir.tmp").c_str(), dos("target.txt").c_str()));
  EXPECT_EQ("new content", read_host(work("target.txt")));
  EXPECT_EQ(before, platform::testing::folder_names(work("")));
  // A move killed in the middle of the copy (the files may grow to 64 KB, the source is 200 KB)
  // leaves the target whole and nothing beside it, and the source where it was.
  write_host(work("big.tmp"), std::string(200000, 'x'));
  const std::set<std::string> with_big = platform::testing::folder_names(work(""));
  EXPECT_TRUE(platform::testing::killed_at_file_size(64 * 1024, [&] { MoveTempFile(dos("big.tmp").c_str(), dos("target.txt").c_str()); }));
  EXPECT_EQ("new content", read_host(work("target.txt")));
  EXPECT_EQ(with_big, platform::testing::folder_names(work("")));
  std::filesystem::remove(work("big.tmp"));
  // A new target keeps the temporary's permissions: a private temporary stays private.
  write_host(work("private.tmp"), "secret");
  std::filesystem::permissions(work("private.tmp"), std::filesystem::perms(0600));
  EXPECT_TRUE(MoveTempFile(dos("private.tmp").c_str(), dos("fresh.txt").c_str()));
  EXPECT_EQ("secret", read_host(work("fresh.txt")));
  EXPECT_EQ(std::filesystem::perms(0600), std::filesystem::status(work("fresh.txt")).permissions());
  EXPECT_TRUE(MoveTempFile(dos("target.txt").c_str(), "C:\\work\\TARGET.TXT"));
}

}  // namespace
