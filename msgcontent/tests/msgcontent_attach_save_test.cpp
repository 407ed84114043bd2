// Names from a message kept inside the chosen directory, and moving a temporary file without
// losing the target when the copy fails.
#include "msgcontent/attach_save.h"

#include <platform/paths.h>

#include <gtest/gtest.h>

#include <filesystem>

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
  // A directory as source: the copy fails after the temporary was made; nothing is lost.
  std::filesystem::create_directories(work("dir.tmp"));
  EXPECT_FALSE(MoveTempFile(dos("dir.tmp").c_str(), dos("target.txt").c_str()));
  EXPECT_EQ("new content", read_host(work("target.txt")));
  int leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(work("")))
    if (e.path().filename().string().find(".qvtmp") != std::string::npos) ++leftovers;
  EXPECT_EQ(0, leftovers);
  EXPECT_TRUE(MoveTempFile(dos("target.txt").c_str(), "C:\\work\\TARGET.TXT"));
}

}  // namespace
