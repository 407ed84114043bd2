// The shared converter pieces: option strings, error copies, mailbox separator lines, folder
// listings, unique message files and the text-mode line reader.
#include "converter_frame.h"

#include <platform/test_support.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace qvconv;
namespace fs = std::filesystem;

struct OptionCase {
  const char* text;
  const char* user;
  const char* password;
};

TEST(OptionParser, SplitsKeysAndJoinsValuesWithOneBlank) {
  const OptionCase cases[] = {
      {"-u John Smith -p secret", "John Smith", "secret"},
      {"-uJohn -psecret", "John", "secret"},
      {"   -p a    b   -u c", "c", "a b"},
      {"junk words -u x", "x", ""},
      {"-u x -z hidden words -p y", "x", "y"},
      {"-u x -u y", "y", ""},
      {"-u", "", ""},
      {"", "", ""},
      {"-uA -u", "", ""},
      {"-pw1 w2 -x -u u", "u", "w1 w2"},
  };
  for (const OptionCase& c : cases) {
    OptionParser p;
    p.add("-u");
    p.add("-p");
    p.parse(c.text, '-', false);
    EXPECT_EQ(p.value("-u"), c.user) << c.text;
    EXPECT_EQ(p.value("-p"), c.password) << c.text;
  }
}

TEST(OptionParser, LeadingWordAndNoSwitchCharacter) {
  OptionParser p;
  p.add("-d");
  p.parse("first -d C:\\MAIL -q x", 0, true);
  EXPECT_EQ(p.leading_word(), "first");
  // Without a switch character "-q" is an ordinary word of the current value.
  EXPECT_EQ(p.value("-d"), "C:\\MAIL -q x");
}

TEST(ErrorCopy, FitsOrIsCutToSizeMinusOne) {
  const std::string text = "Folder name is too long";
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  copy_error_text(text, buf, static_cast<int>(text.size() + 1));
  EXPECT_STREQ(buf, text.c_str());
  std::memset(buf, 'x', sizeof buf);
  copy_error_text(text, buf, static_cast<int>(text.size()));
  EXPECT_EQ(std::string(buf), text.substr(0, text.size() - 1));
  copy_error_text(text, buf, 1);
  EXPECT_STREQ(buf, "");
  buf[0] = 'q';
  copy_error_text(text, buf, 0);
  EXPECT_EQ(buf[0], 'q');
}

TEST(FolderNameCopy, NeedsRoomForTheNul) {
  char buf[8];
  EXPECT_TRUE(copy_folder_name("1234567", buf, 8));
  EXPECT_STREQ(buf, "1234567");
  EXPECT_FALSE(copy_folder_name("12345678", buf, 8));
}

struct LineCase {
  const char* line;
  bool separator;
};

TEST(LineTests, MailboxSeparators) {
  const LineCase cases[] = {
      {"From abc Mon Jan 01 00:00:00 1996\n", true},          // the 33-character line
      {"From abc Mon Jan  1 00:00:00 1996\n", true},          // day padded with a blank
      {"From abc Mon Jan 01 00:00:00 1996\r\n", true},        // CR before the end is not counted
      {"From abc Mon Jan 01 00:00:00 1996", true},            // ends at NUL
      {"From abc Mon Jan 01 00:00:00 1996 remote from host\n", true},
      {"From abc Mon Jan 01 00:00 1996\n", true},             // no seconds
      {"From abc Mon Jan 01 00:00:00 EST 1996\n", true},      // named zone before the year
      {"From abc Mon Jan 01 00:00:00 +0100 1996\n", true},    // numeric zone before the year
      {"From abc Mon Jan 01 00:00:00 1996 EST\n", true},      // named zone after the year
      {"From abc Mon Jan 01 00:00:00 1996 -0500\n", true},    // numeric zone after the year
      {"From ???@??? Mon Dec 23 08:05:00 1996\n", true},
      {"From me to you, with many greetings\n", false},       // ordinary words
      {"From abc Mon Jan 01 00:00 96\n", false},              // short: under 27 characters
      {"from abc Mon Jan 01 00:00:00 1996\n", false},         // exact case
      {">From abc Mon Jan 01 00:00:00 1996\n", false},
      {"From abc Mon Jan 01 00.00.00 1996\n", false},
      {"From 00:00 1996\n", false},
      {"From  : 1996 aaaaaaaaaaaaaaaaaaaaaa\n", false},
      {"From abcMonJan01 00:00:00 1996\n", false},
      {"From     00:00:00 1996       \n", false},
      {"From : 00:00 +0100 1996\n", false},                   // would reach before the line
  };
  for (const LineCase& c : cases) EXPECT_EQ(is_mailbox_separator(c.line), c.separator) << c.line;
}

TEST(LineTests, BlankAndBeginsWith) {
  EXPECT_TRUE(is_blank_line(""));
  EXPECT_TRUE(is_blank_line(" \t\n"));
  EXPECT_FALSE(is_blank_line("\r\n"));  // a carriage return is not blank
  EXPECT_FALSE(is_blank_line(" x\n"));
  EXPECT_TRUE(begins_with("content-TYPE: text/plain", "Content-Type:"));
  EXPECT_FALSE(begins_with("Content-Typ", "Content-Type:"));
  EXPECT_TRUE(begins_with("anything", ""));
}

TEST(UniqueNames, NumberIsComputedIn64Bits) {
  EXPECT_EQ(unique_number(0), 1);
  EXPECT_EQ(unique_number(1), 29);
  EXPECT_EQ(unique_number(32767), 999999);  // 1000000 * 32767 overflows 32 bits
  for (int r = 0; r <= 32767; r += 97) {
    EXPECT_GE(unique_number(r), 0);
    EXPECT_LE(unique_number(r), 999999);
  }
}

TEST(UniqueNames, TakenNamesAreDrawnAgain) {
  platform::testing::TempDriveRoot root;
  fs::create_directories(root.host("c/dest"));
  seed_unique_names(7);
  std::string first, second;
  std::FILE* f = create_unique_file("C:\\DEST", "UX", ".MG2", first);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  seed_unique_names(7);  // the same sequence: the first draw is taken now
  f = create_unique_file("C:\\DEST", "UX", ".MG2", second);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).filename().string().size(), std::string("UX000000.MG2").size());
  EXPECT_EQ(fs::path(first).filename().string().substr(0, 2), "UX");
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(root.host("c/dest")));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(rename_unique("C:\\DEST", "UX", ".MG3", second));
  EXPECT_EQ(second.substr(second.size() - 4), ".MG3");
  EXPECT_EQ(create_unique_file("C:\\MISSING", "UX", ".MG2", first), nullptr);
}

// Two loads draw different names: each process seeds its own draws, so a second run does not
// walk the first run's names before it finds a free one. Each load is a fresh image of this
// program (a forked copy would share a generator another case had already seeded).
TEST(UniqueNames, EachLoadDrawsOtherNames) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto first_names = []() {
    // Takes the names the fresh image printed on its error stream.
    struct Take : ::testing::MatcherInterface<const std::string&> {
      std::string* names;
      explicit Take(std::string* out) : names(out) {}
      bool MatchAndExplain(const std::string& err, ::testing::MatchResultListener*) const override {
        size_t at = err.find("names: ");
        if (at == std::string::npos) return false;
        *names = err.substr(at + 7, err.find('\n', at) - at - 7);
        return true;
      }
      void DescribeTo(std::ostream* os) const override { *os << "prints the names it drew"; }
    };
    std::string names;
    const ::testing::Matcher<const std::string&> take(new Take(&names));
    EXPECT_EXIT(
        {
          std::string drawn;
          {
            // Its own block: _exit runs no destructors, and the root must be removed.
            platform::testing::TempDriveRoot root;
            fs::create_directories(root.host("c/dest"));
            for (int i = 0; i < 3; ++i) {
              std::string name;
              std::FILE* f = create_unique_file("C:\\DEST", "UX", ".MG2", name);
              if (f) std::fclose(f);
              drawn += fs::path(name).filename().string() + " ";
            }
          }
          std::fprintf(stderr, "names: %s\n", drawn.c_str());
          std::fflush(stderr);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), take);
    return names;
  };
  const std::string a = first_names(), b = first_names();
  GTEST_FLAG_SET(death_test_style, style);
  EXPECT_EQ(a.size(), 3 * std::string("UX000000.MG2 ").size()) << a;
  EXPECT_NE(a, b) << "two loads drew the same three names";
}

void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

TEST(FolderSourceTest, TheFourListings) {
  platform::testing::TempDriveRoot root;
  touch(root.host("c/store/a/inner/m1"));
  touch(root.host("c/store/a/m2"));
  touch(root.host("c/store/b/m3"));
  fs::create_directories(root.host("c/store/empty"));
  touch(root.host("c/store/top.mbx"));
  touch(root.host("c/store/plain"));
  auto all = [](FolderSource& s) {
    std::vector<std::string> out;
    std::string n;
    for (bool ok = s.first(n); ok; ok = s.next(n)) out.push_back(n);
    return out;
  };
  FolderSource s;
  s.set(FolderSource::kDirectoryFolders, "C:\\STORE", "");
  EXPECT_EQ(all(s), (std::vector<std::string>{"a\\inner", "a", "b"}));
  s.set(FolderSource::kFileFolders, "C:\\STORE", "");
  EXPECT_EQ(all(s), (std::vector<std::string>{"a\\inner\\m1", "a\\m2", "b\\m3", "plain", "top.mbx"}));
  s.set(FolderSource::kFlatMailboxes, "C:\\STORE\\", "");
  EXPECT_EQ(all(s), (std::vector<std::string>{"plain", "top.mbx"}));
  s.set(FolderSource::kFlatMailboxes, "C:\\STORE", "Eudora");
  EXPECT_EQ(all(s), (std::vector<std::string>{"top"}));
  EXPECT_EQ(s.source_path("top"), "C:\\STORE\\top.MBX");
  s.set(FolderSource::kFlatMailboxes, "C:\\STORE", "eudora");  // only "Eudora" exactly
  EXPECT_EQ(all(s).size(), 2u);
  s.set(FolderSource::kOneMailbox, "C:\\STORE\\top.mbx", "Eudora");
  EXPECT_EQ(all(s), (std::vector<std::string>{"top"}));
  EXPECT_EQ(s.root(), "C:\\STORE\\");
  s.set(FolderSource::kFlatMailboxes, "C:\\STORE\\EMPTY", "");
  EXPECT_TRUE(all(s).empty());
}

TEST(LineReaderTest, TextModeLinesOfAtMost254Characters) {
  platform::testing::TempDriveRoot root;
  std::string long_line(600, 'a');
  std::ofstream(root.host("c/box")) << "one\r\ntwo\n" << long_line << "\r\nlone\rcr\nlast";
  LineReader in;
  ASSERT_TRUE(in.open("C:\\BOX"));
  std::vector<std::pair<std::string, bool>> got;
  while (in.next()) got.emplace_back(in.line(), in.at_line_start());
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].first, "one\n");
  EXPECT_EQ(got[1].first, "two\n");
  EXPECT_EQ(got[2].first, std::string(254, 'a'));
  EXPECT_TRUE(got[2].second);
  EXPECT_FALSE(got[3].second);
  EXPECT_EQ(got[4].first, std::string(600 - 508, 'a') + "\n");
  EXPECT_EQ(got[5].first, "lone\rcr\n");
  EXPECT_EQ(got[6].first, "last");
  EXPECT_FALSE(in.open("C:\\NONE"));
}

TEST(Output, CrLfKeepsExistingPairs) {
  std::string out;
  append_crlf(out, "a\nb\r\n\nc");
  EXPECT_EQ(out, "a\r\nb\r\n\r\nc");
}

}  // namespace

namespace {

TEST(UniqueNames, MoreFilesThanTheGeneratorHasNumbers) {
  platform::testing::TempDriveRoot root;
  fs::create_directories(root.host("c/dest"));
  // Every number the generator can give is taken: the search walks on to a free one.
  for (int r = 0; r <= 32767; ++r) {
    char name[32];
    std::snprintf(name, sizeof name, "UX%06lld.MG2", unique_number(r));
    std::ofstream(root.host("c/dest/") + name);
  }
  std::string made;
  std::FILE* f = create_unique_file("C:\\DEST", "UX", ".MG2", made);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::distance(fs::directory_iterator(root.host("c/dest")), fs::directory_iterator()), 32769);
}

}  // namespace
