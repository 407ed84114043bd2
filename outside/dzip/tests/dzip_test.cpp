// DZIP against the real unzip tool and Python's zipfile: archives they accept, with the items'
// bytes, the stored names and the comment; every refusal with its code and nothing left behind.
#include "dzip.h"
#include "item_list.h"

#include <platform/charset.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using platform::testing::run_command;

std::string quote(const std::string& s) { return "'" + s + "'"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

DZIPBLOCK make_block(const char* archive, const char* items, const char* comment) {
  DZIPBLOCK b{};
  b.wSize = sizeof b;
  b.wAction = DZIP_ACTION_ADD;
  b.lpszZipFile = archive;
  b.lpszItems = items;
  b.wLevel = 9;
  b.wJunkPaths = 1;
  b.wQuiet = 1;
  b.wComment = comment ? 1 : 0;
  b.lpszComment = comment;
  b.wNoRecurse = 1;
  return b;
}

class DzipTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root;
  std::string work = root.host("c/supp_0.tmp");
  void SetUp() override { fs::create_directories(work); }
};

TEST_F(DzipTest, ArchiveOfTextBinaryAndBlankNamesWithTheComment) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + " of the problem report\r\n";
  std::string binary(70000, '\0');
  std::mt19937 rng(7);
  for (auto& c : binary) c = static_cast<char>(rng());
  write_file(work + "/problem.dat", text);
  write_file(work + "/snap_0.bmp", binary);
  write_file(work + "/my notes.txt", "notes with \"quotes\"\r\n");
  write_file(work + "/empty.ini", "");
  const char* items =
      "C:\\SUPP_0.TMP\\problem.dat c:\\supp_0.tmp\\SNAP_0.BMP \"C:\\SUPP_0.TMP\\my notes.txt\"\t"
      "C:\\SUPP_0.TMP\\empty.ini ";
  const std::string comment = "Name: Pat\r\nProblem: General\r\nthe summary, \"as written\"";
  DZIPBLOCK b = make_block("C:\\SUPP_0.TMP\\support.zip", items, comment.c_str());
  ASSERT_EQ(DZIP(&b), DZIP_OK);

  std::string zip = work + "/support.zip";
  int status = -1;
  std::string tested = run_command("unzip -t " + quote(zip) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << tested;
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
  // unzip -z prints the archive line, then the comment with its line ends made local.
  std::string z = run_command("unzip -z " + quote(zip));
  EXPECT_NE(z.find("Name: Pat\nProblem: General\nthe summary, \"as written\""), std::string::npos) << z;

  std::string listing = run_command(
      "python3 -c \"import sys,zipfile,hashlib\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "print(z.comment.decode('latin-1'))\n"
      "for i in z.infolist(): print(i.filename, i.compress_type, i.file_size, "
      "hashlib.sha1(z.read(i)).hexdigest())\" " +
      quote(zip));
  auto sha = [&](const std::string& name) {
    return run_command("sha1sum " + quote(work + "/" + name) + " | cut -d' ' -f1");
  };
  std::string expected = comment + "\n";
  for (auto [name, size] : std::vector<std::pair<std::string, size_t>>{
           {"problem.dat", text.size()}, {"SNAP_0.BMP", binary.size()}, {"my notes.txt", 21}, {"empty.ini", 0}}) {
    // Names are stored as the item gives them; the drive tree finds the file in any case.
    expected += name + " 8 " + std::to_string(size) + " " + sha(name == "SNAP_0.BMP" ? "snap_0.bmp" : name);
  }
  EXPECT_EQ(listing, expected);
  // Deflate did its work on the text.
  EXPECT_LT(fs::file_size(zip), text.size() / 4 + binary.size() + 2000);
  // No temporary is left beside the archive.
  int files = 0;
  for (auto& e : fs::directory_iterator(work)) files += e.is_regular_file();
  EXPECT_EQ(files, 5);
}

TEST_F(DzipTest, PathsAreStoredWithoutDriveWhenNotJunked) {
  write_file(root.host("c/report/sub/a.txt"), "a");
  write_file(root.host("c/report/b.txt"), "b");
  DZIPBLOCK b = make_block("C:\\out.zip", "C:\\REPORT\\SUB\\A.TXT C:\\report\\.\\sub\\..\\b.txt", nullptr);
  b.wJunkPaths = 0;
  ASSERT_EQ(DZIP(&b), DZIP_OK);
  std::string names = run_command("unzip -Z1 " + quote(root.host("c/out.zip")));
  EXPECT_EQ(names, "REPORT/SUB/A.TXT\nreport/b.txt\n");
  EXPECT_EQ(run_command("unzip -z " + quote(root.host("c/out.zip"))).find("comment"), std::string::npos);
}

TEST_F(DzipTest, RefusalsGiveTheirCodeAndKeepAnExistingArchive) {
  write_file(work + "/a.txt", "alpha");
  write_file(work + "/b.txt", "beta");
  write_file(work + "/SUB/A.TXT", "ALPHA");
  write_file(platform::dos_to_host("C:\\SUPP_0.TMP\\caf\xE9.txt"), "coffee");
  write_file(platform::dos_to_host("C:\\SUPP_0.TMP\\SUB\\CAF\xC9.TXT"), "COFFEE");
  fs::create_directories(work + "/folder");
  std::string zip = work + "/support.zip";
  write_file(zip, "the archive of before");
  std::string long_comment(65536, 'c');

  struct Case {
    const char* what;
    const char* archive;
    const char* items;
    const char* comment;
    int size_delta;
    int level;
    int expected;
  };
  const Case cases[] = {
      {"wrong size", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt", nullptr, -1, 9, DZIP_ERR_BLOCK},
      {"level 10", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt", nullptr, 0, 10, DZIP_ERR_BLOCK},
      {"no archive", "", "C:\\SUPP_0.TMP\\a.txt", nullptr, 0, 9, DZIP_ERR_BLOCK},
      {"no items", "C:\\SUPP_0.TMP\\support.zip", nullptr, nullptr, 0, 9, DZIP_ERR_ITEMS},
      {"blank items", "C:\\SUPP_0.TMP\\support.zip", " \t\r\n", nullptr, 0, 9, DZIP_ERR_ITEMS},
      {"unclosed quote", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt \"C:\\x y", nullptr, 0, 9,
       DZIP_ERR_ITEMS},
      {"missing item", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt C:\\SUPP_0.TMP\\gone.txt", nullptr, 0,
       9, DZIP_ERR_READ},
      {"folder item", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\folder", nullptr, 0, 9, DZIP_ERR_READ},
      {"bad drive", "C:\\SUPP_0.TMP\\support.zip", "1:\\a.txt", nullptr, 0, 9, DZIP_ERR_READ},
      {"comment too long", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt", long_comment.c_str(), 0, 9,
       DZIP_ERR_COMMENT},
      {"same stored name", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt c:\\supp_0.tmp\\A.TXT\\..\\a.txt",
       nullptr, 0, 9, DZIP_ERR_DUPLICATE},
      // Stored by name only, these would overwrite each other on a drive that ignores case.
      {"names differing in case", "C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt C:\\SUPP_0.TMP\\SUB\\A.TXT",
       nullptr, 0, 9, DZIP_ERR_DUPLICATE},
      {"accented names differing in case", "C:\\SUPP_0.TMP\\support.zip",
       "C:\\SUPP_0.TMP\\caf\xE9.txt C:\\SUPP_0.TMP\\SUB\\CAF\xC9.TXT", nullptr, 0, 9, DZIP_ERR_DUPLICATE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DZIPBLOCK b = make_block(c.archive, c.items, c.comment);
    b.wSize = static_cast<uint16_t>(b.wSize + c.size_delta);
    b.wLevel = static_cast<uint16_t>(c.level);
    EXPECT_EQ(DZIP(&b), c.expected);
    EXPECT_EQ(read_file(zip), "the archive of before");
  }
  EXPECT_EQ(DZIP(nullptr), DZIP_ERR_BLOCK);
  DZIPBLOCK wrong_action = make_block("C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt", nullptr);
  wrong_action.wAction = 3;
  EXPECT_EQ(DZIP(&wrong_action), DZIP_ERR_BLOCK);

  // An archive in a folder that does not exist cannot be written, and nothing is left.
  DZIPBLOCK nowhere = make_block("C:\\NO_SUCH\\support.zip", "C:\\SUPP_0.TMP\\a.txt", nullptr);
  EXPECT_EQ(DZIP(&nowhere), DZIP_ERR_WRITE);
  EXPECT_FALSE(fs::exists(root.host("c/NO_SUCH")));

  // The same block, mended, replaces the old archive whole.
  DZIPBLOCK good = make_block("C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\a.txt C:\\SUPP_0.TMP\\b.txt", "");
  ASSERT_EQ(DZIP(&good), DZIP_OK);
  EXPECT_EQ(run_command("unzip -p " + quote(zip) + " b.txt"), "beta");
}

// A writer killed while the archive is being written (its file may grow to 64 KB, the archive
// of 200 KB of random bytes would pass that) leaves the old archive whole and nothing beside it.
TEST_F(DzipTest, AKilledWriteLeavesTheOldArchiveAndNoTemporary) {
  std::string binary(200000, '\0');
  std::mt19937 rng(11);
  for (auto& c : binary) c = static_cast<char>(rng());
  write_file(work + "/noise.bin", binary);
  const std::string zip = work + "/support.zip";
  write_file(zip, "the archive of before");
  const std::set<std::string> before = platform::testing::folder_names(work);
  DZIPBLOCK b = make_block("C:\\SUPP_0.TMP\\support.zip", "C:\\SUPP_0.TMP\\noise.bin", nullptr);
  EXPECT_TRUE(platform::testing::killed_at_file_size(64 * 1024, [&] { DZIP(&b); }));
  EXPECT_EQ(read_file(zip), "the archive of before");
  EXPECT_EQ(platform::testing::folder_names(work), before);
  // Unkilled, the same block replaces it.
  ASSERT_EQ(DZIP(&b), DZIP_OK);
  EXPECT_EQ(run_command("unzip -p " + quote(zip) + " noise.bin") == binary, true);
  EXPECT_EQ(platform::testing::folder_names(work), before);
}

// Names beyond ASCII are stored in UTF-8 with the UTF-8 flag, and read back right by unzip and
// Python's zipfile (names, sizes, CRCs and bytes); ASCII names are stored as they stand without
// the flag. Western names in code page 1252, Japanese ones in 932.
TEST_F(DzipTest, NamesBeyondAsciiAreStoredAsFlaggedUtf8) {
  struct Item {
    std::string dos;    // code-page bytes
    std::string utf8;   // the name other readers must show
    std::string bytes;
  };
  struct Case {
    const char* what;
    int code_page;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"Western", 1252,
       {{"caf\xE9.txt", "caf\xC3\xA9.txt", "coffee"},
        {"na\xEFve r\xE9sum\xE9.doc", "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.doc", std::string(3000, 'r')},
        {"\x80 prices.txt", "\xE2\x82\xAC prices.txt", "25"},
        {"plain.txt", "plain.txt", "ascii"}}},
      {"Japanese", 932,
       {{"\x93\xfa\x96\x7b\x8c\xea.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "nihongo"},
        {"\xb1\xb2\xb3.log", "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3.log", "half-width katakana"},
        {"readme.txt", "readme.txt", "ascii"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::set_code_page(c.code_page);
    std::string items;
    for (const auto& it : c.items) {
      std::string dos = "C:\\SUPP_0.TMP\\" + it.dos;
      write_file(platform::dos_to_host(dos.c_str()), it.bytes);
      items += "\"" + dos + "\" ";
    }
    const std::string zip = work + "/names.zip";
    DZIPBLOCK b = make_block("C:\\SUPP_0.TMP\\names.zip", items.c_str(), nullptr);
    int result = DZIP(&b);
    platform::testing::set_code_page(1252);
    ASSERT_EQ(result, DZIP_OK);
    std::string listed = run_command("python3 " + quote(std::string(QV_DZIP_TEST_DIR) + "/read_zip.py") + " " + quote(zip));
    std::string expected;
    for (const auto& it : c.items)
      expected += std::string(platform::is_seven_bit(it.dos) ? "0|" : "1|") + it.utf8 + "|" + std::to_string(it.bytes.size()) +
                  "|crc-ok\n";
    EXPECT_EQ(listed, expected);
    int status = 0;
    std::string tested = run_command("unzip -t " + quote(zip), &status);
    EXPECT_EQ(status, 0) << tested;
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    std::string list = run_command("LC_ALL=C.UTF-8 unzip -l " + quote(zip));
    for (const auto& it : c.items) {
      EXPECT_NE(list.find(it.utf8), std::string::npos) << it.utf8 << "\n" << list;
      std::string back = run_command("LC_ALL=C.UTF-8 unzip -p " + quote(zip) + " " + quote(it.utf8));
      EXPECT_TRUE(back == it.bytes) << it.utf8;
    }
    fs::remove(zip);
  }
}

TEST_F(DzipTest, HostPathsAreTakenAsTheyStand) {
  std::string host_dir = fs::temp_directory_path() / ("dzip-host-" + std::to_string(getpid()));
  write_file(host_dir + "/x.log", "log");
  std::string items = "\"" + host_dir + "/x.log\"";
  std::string archive = host_dir + "/x.zip";
  DZIPBLOCK b = make_block(archive.c_str(), items.c_str(), "c");
  EXPECT_EQ(DZIP(&b), DZIP_OK);
  EXPECT_EQ(run_command("unzip -p " + quote(archive) + " x.log"), "log");
  fs::remove_all(host_dir);
}

TEST(DzipItems, SplitsBlanksAndQuotes) {
  struct Case {
    const char* list;
    bool ok;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"", true, {}},
      {"  a  b\tc\r\nd ", true, {"a", "b", "c", "d"}},
      {"\"C:\\my file.txt\" x", true, {"C:\\my file.txt", "x"}},
      {"C:\\\"my dir\"\\f.txt", true, {"C:\\my dir\\f.txt"}},
      {"\"say \"\"hi\"\"\"", true, {"say \"hi\""}},
      {"\"\" a", true, {"a"}},
      {"a \"b", false, {}},
      {"\"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::string> items;
    EXPECT_EQ(dzip::split_items(c.list, items), c.ok);
    if (c.ok) {
      EXPECT_EQ(items, c.items);
    }
  }
}

TEST(DzipItems, StoredNames) {
  struct Case {
    const char* item;
    bool junk;
    const char* name;
    bool double_byte = false;
  };
  const Case cases[] = {
      // Code page 932: the trail byte 0x5C of a character (here the second of U+8868 U+30BD) is
      // no separator; without the code page it is one.
      {"C:\\W\\\x95\x5C\x83\x5C.txt", true, "\x95\x5C\x83\x5C.txt", true},
      {"C:\\W\\\x95\x5C\x83\x5C\\x.txt", false, "W/\x95\x5C\x83\x5C/x.txt", true},
      {"C:\\W\\\x95\x5C\x83\x5C.txt", true, ".txt", false},
      {"C:\\SUPP_0.TMP\\problem.dat", true, "problem.dat"},
      {"C:\\SUPP_0.TMP\\problem.dat", false, "SUPP_0.TMP/problem.dat"},
      {"\\\\server\\share\\dir\\f.txt", false, "dir/f.txt"},
      {"C:..\\..\\etc\\passwd", false, "etc/passwd"},
      {"/tmp/x/./y.log", false, "tmp/x/y.log"},
      {"C:\\", true, ""},
      {"..", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(dzip::stored_name(c.item, c.junk, c.double_byte), c.name);
  }
}

}  // namespace
