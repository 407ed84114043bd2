// The file statements as scripts in a session: reading line by line across statements and
// runs, the counts, writing and appending with CR LF, renaming with the copy path, and the
// directory listing.
#include "qvscripthost_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using FileStatementsTest = StatementTest;

// Reads everything through READFILE and READNEXT and joins the lines with '|'.
const char kReadAll[] =
    "READFILE \"C:\\WORK\\A.TXT\", S, 0\n"
    "T = S\n"
    "Do\n"
    "  READNEXT S, 0\n"
    "  If QV_ResultCode <> 0 Then Exit Do\n"
    "  T = T & \"|\" & S\n"
    "Loop\n"
    "N = QV_ResultCode\n";

TEST_F(FileStatementsTest, LinesReadTheSameWithEitherLineEnd) {
  struct Case {
    const char* bytes;
    const char* joined;
  } cases[] = {
      {"one\r\n\r\nthree\r\n", "one||three"},
      {"one\n\nthree\n", "one||three"},
      {"one\r\n\nthree", "one||three"},
      {"solo", "solo"},
      // A carriage return without a line feed after it is text, also as the last byte.
      {"a\rb\r\nc\r", "a\rb|c\r"},
      {"\r\r\n\n", "\r|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    put("A.TXT", c.bytes);
    ASSERT_EQ(run(kReadAll), 0u) << last_printed();
    EXPECT_EQ(text_of(id_, "T"), c.joined);
    EXPECT_EQ(long_of(id_, "N"), 1);
    EXPECT_EQ(result_text(id_), "End of file is encountered");
  }
}

TEST_F(FileStatementsTest, EveryReadSetsItsResultAgainWhateverTheScriptPutThere) {
  put("A.TXT", "one\ntwo\n");
  // Each read sets code and text anew, the same result as the last one included, also after
  // the script wrote its own values into them.
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\n"
                "QV_ResultCode = 7: QV_ResultText = \"mine\"\n"
                "READNEXT S, 0\n"
                "N = QV_ResultCode: T = QV_ResultText\n"
                "READNEXT S, 0\n"
                "QV_ResultText = \"mine\"\n"
                "READNEXT S, 0\n"),
            0u)
      << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(text_of(id_, "T"), "OK");
  EXPECT_EQ(text_of(id_, "S"), "two");
  EXPECT_EQ(result_code(id_), 1);
  EXPECT_EQ(result_text(id_), "End of file is encountered");
}

TEST_F(FileStatementsTest, EmptyFileGivesEndOfFileAndLeavesTheVariable) {
  put("A.TXT", "");
  QVHSQ_SETGLOBALSTRINGVAR(id_, "S", "kept");
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\n"), 0u);
  EXPECT_EQ(result_code(id_), 1);
  EXPECT_EQ(text_of(id_, "S"), "kept");
}

TEST_F(FileStatementsTest, CountsCutLinesIntoPieces) {
  put("A.TXT", "abcdef\r\nxyz\r\n");
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 2\nT = S\nREADNEXT S, 0\nT = T & \"|\" & S\n"
                "READNEXT S, 1\nT = T & \"|\" & S\nREADNEXT S, -5\nT = T & \"|\" & S\n"),
            0u);
  EXPECT_EQ(text_of(id_, "T"), "ab|cdef|x|yz");
  EXPECT_EQ(result_code(id_), 0);
  // A count that ends just before a CR LF leaves the pair for the next read: an empty piece.
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 6\nT = S\nREADNEXT S, 0\nT = T & \"|\" & S\n"
                "READNEXT S, 0\nT = T & \"|\" & S\n"),
            0u);
  EXPECT_EQ(text_of(id_, "T"), "abcdef||xyz");
  EXPECT_EQ(result_text(id_), "OK");
  // A line longer than 256 characters comes in pieces of 256.
  put("A.TXT", std::string(300, 'q') + "\n");
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\nN = Len(S)\nREADNEXT S, 0\nM = Len(S)\n"), 0u);
  EXPECT_EQ(long_of(id_, "N"), 256);
  EXPECT_EQ(long_of(id_, "M"), 44);
}

TEST_F(FileStatementsTest, CountAbove256StopsBothReaders) {
  put("A.TXT", "a\n");
  for (const char* script : {"N = 1\nREADFILE \"C:\\WORK\\A.TXT\", S, 257\nN = 2\n",
                             "N = 1\nREADFILE \"C:\\WORK\\A.TXT\", S, 256\nREADNEXT S, 300\nN = 2\n"}) {
    SCOPED_TRACE(script);
    printed().clear();
    ASSERT_EQ(run(script), static_cast<DWORD>(QVHSQ_ERR_STOPPED));
    EXPECT_EQ(long_of(id_, "N"), 1);
    EXPECT_EQ(last_printed(), "Number too big to use");
  }
}

TEST_F(FileStatementsTest, ReadNextAndWriteAppendFirstInASessionStop) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"N = 1\nREADNEXT S, 0\nN = 2\n", "ReadNext can only come after a ReadFile command"},
      {"N = 1\nWRITEAPPEND \"x\"\nN = 2\n", "WriteAppend can only come after WriteFile command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    printed().clear();
    ASSERT_EQ(run(c.script), static_cast<DWORD>(QVHSQ_ERR_STOPPED));
    EXPECT_EQ(long_of(id_, "N"), 1);
    EXPECT_EQ(last_printed(), c.message);
  }
}

TEST_F(FileStatementsTest, NamesAndPositionsCarryOverToTheNextRun) {
  put("A.TXT", "one\r\ntwo\r\n");
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\nWRITEFILE \"C:\\WORK\\B.TXT\", \"x\"\n"), 0u);
  ASSERT_EQ(run("READNEXT S, 0\nWRITEAPPEND \"y\"\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "two");
  EXPECT_EQ(bytes_of("B.TXT"), "x\r\ny\r\n");
}

TEST_F(FileStatementsTest, MissingFileAnswersCannotOpenAndTheNameStaysForTheNextStatement) {
  ASSERT_EQ(run("READFILE \"C:\\WORK\\NONE.TXT\", S, 0\nN = QV_ResultCode\nREADNEXT S, 0\nM = QV_ResultCode\n"), 0u);
  EXPECT_EQ(long_of(id_, "N"), 3);
  EXPECT_EQ(long_of(id_, "M"), 3);
  EXPECT_EQ(result_text(id_), "Cannot open file");
  ASSERT_EQ(run("WRITEFILE \"C:\\NODIR\\X.TXT\", \"a\"\nN = QV_ResultCode\nWRITEAPPEND \"b\"\nM = QV_ResultCode\n"), 0u);
  EXPECT_EQ(long_of(id_, "N"), 3);
  EXPECT_EQ(long_of(id_, "M"), 3);
  EXPECT_TRUE(printed().empty());
}

TEST_F(FileStatementsTest, WritesEndEachTextWithOneLineEnd) {
  struct Case {
    const char* script;
    const char* bytes;
  } cases[] = {
      {"WRITEFILE \"C:\\WORK\\B.TXT\", \"a\"\nWRITEAPPEND \"b\"\n", "a\r\nb\r\n"},
      {"WRITEFILE \"C:\\WORK\\B.TXT\", \"a\" & Chr(10)\nWRITEAPPEND \"b\" & Chr(10)\n", "a\r\nb\r\n"},
      {"WRITEFILE \"C:\\WORK\\B.TXT\", \"\"\n", ""},
      {"WRITEFILE \"C:\\WORK\\B.TXT\", \"one\" & Chr(10) & \"two\"\n", "one\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    put("B.TXT", "old contents\r\n");
    ASSERT_EQ(run(c.script), 0u);
    EXPECT_EQ(result_code(id_), 0);
    EXPECT_EQ(bytes_of("B.TXT"), c.bytes);
  }
}

TEST_F(FileStatementsTest, ReadNextGoesOnPastSixtyFourKilobytes) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line%05d\r\n", i);
    bytes += line;
  }
  ASSERT_GT(bytes.size(), 200000u);
  put("A.TXT", bytes);
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\nM = 1\nDo\n  READNEXT T, 0\n  If QV_ResultCode <> 0 Then Exit Do\n"
                "  M = M + 1\n  S = T\nLoop\nN = QV_ResultCode\n"),
            0u)
      << last_printed();
  EXPECT_EQ(long_of(id_, "M"), 20000);
  EXPECT_EQ(text_of(id_, "S"), "line19999");
  EXPECT_EQ(long_of(id_, "N"), 1);
}

// The file is held open between READFILE and READNEXT; whatever happens to it between the two
// statements, the next READNEXT reads what is on disk now, as a fresh open would.
TEST_F(FileStatementsTest, ReadNextSeesTheFileAsItIsNow) {
  struct Case {
    const char* what;
    bool settled;  // the file's last change lies well before the first read
    std::function<void()> change;
    LONG code;
    const char* line;
  } cases[] = {
      {"rewritten in place, same size", false, [this] { put("A.TXT", "aaaa\r\ncccc\r\n"); }, 0, "cccc"},
      {"rewritten in place, same size, after a pause", true,
       [this] { put("A.TXT", "aaaa\r\ncccc\r\n"); }, 0, "cccc"},
      {"same size, modification time put back", true,
       [this] {
         struct stat before {};
         stat(host("A.TXT").c_str(), &before);
         put("A.TXT", "aaaa\r\ndddd\r\n");
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         utimensat(AT_FDCWD, host("A.TXT").c_str(), times, 0);
       },
       0, "dddd"},
      {"replaced by a rename", true,
       [this] {
         put("B.TMP", "zzzz\r\nyyyy\r\n");
         std::rename(host("B.TMP").c_str(), host("A.TXT").c_str());
       },
       0, "yyyy"},
      {"cut short", true, [this] { put("A.TXT", "aaaa\r\n"); }, 1, "aaaa"},
      {"grown", true, [this] { put("A.TXT", "aaaa\r\nbbbb\r\nmore\r\n"); }, 0, "bbbb"},
      {"deleted", true, [this] { std::remove(host("A.TXT").c_str()); }, 3, "aaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("A.TXT", "aaaa\r\nbbbb\r\n");
    if (c.settled) std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\n"), 0u) << last_printed();
    ASSERT_EQ(text_of(id_, "S"), "aaaa");
    c.change();
    ASSERT_EQ(run("READNEXT S, 0\n"), 0u) << last_printed();
    EXPECT_EQ(result_code(id_), c.code);
    EXPECT_EQ(text_of(id_, "S"), c.line);
  }
}

// Within one run too, whatever this process does to the read file between two READNEXTs is
// read by the second, however soon it comes: the script's own file statements, and the host's
// code run from a callback (here the print hook rewriting the file in place).
std::string g_rewrite_path;
void rewrite_on_print(HHSQ, LPCSTR, LPCSTR, WORD) { std::ofstream(g_rewrite_path, std::ios::binary) << "aaaa\r\nzzzz\r\n"; }

TEST_F(FileStatementsTest, ReadNextInTheSameRunSeesWhatTheProcessDidToTheFile) {
  struct Case {
    const char* what;
    const char* between;  // script lines between READFILE and READNEXT
    LONG code;
    const char* line;
  } cases[] = {
      {"nothing", "", 0, "bbbb"},
      {"rewritten by the script", "Open \"A.TXT\" For Output As #1\nPrint #1, \"aaaa\"\nPrint #1, \"cccc\"\nClose #1\n", 0, "cccc"},
      {"cut short by the script", "Open \"A.TXT\" For Output As #1\nPrint #1, \"aaaa\"\nClose #1\n", 1, "aaaa"},
      {"deleted by the script", "Kill \"A.TXT\"\n", 3, "aaaa"},
      {"rewritten by the host's print hook", "Print \"now\"\n", 0, "zzzz"},
  };
  g_rewrite_path = host("A.TXT");
  QVHSQ_REGISTERPRINTPROC(id_, &rewrite_on_print);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("A.TXT", "aaaa\r\nbbbb\r\n");
    // Settled: the file's last change lies well before the first read, so the buffer would
    // serve more than one statement.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    std::string script = std::string("READFILE \"C:\\WORK\\A.TXT\", S, 0\nT = S\n") + c.between + "READNEXT S, 0\nN = QV_ResultCode\n";
    ASSERT_EQ(run(script.c_str()), 0u) << last_printed();
    EXPECT_EQ(text_of(id_, "T"), "aaaa");
    EXPECT_EQ(long_of(id_, "N"), c.code);
    EXPECT_EQ(text_of(id_, "S"), c.line);
  }
  std::remove(g_rewrite_path.c_str());
}

TEST_F(FileStatementsTest, ReadNextOfARelativeNameFollowsTheCurrentDirectory) {
  std::filesystem::create_directories(root_.host("c/other"));
  put("A.TXT", "work 1\r\nwork 2\r\n");
  std::ofstream(root_.host("c/other/A.TXT"), std::ios::binary) << "else 1\r\nelse 2\r\n";
  ASSERT_EQ(run("READFILE \"A.TXT\", S, 0\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "work 1");
  _chdir("C:\\OTHER");
  ASSERT_EQ(run("READNEXT S, 0\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "else 2");
}

TEST_F(FileStatementsTest, LineEndsAcrossTheReadWindowAndCtrlZ) {
  // A first line of 51 characters, then lines of 100: the CR of line 643 is the last byte of
  // the first 64 KB, its LF the first byte after them.
  std::string bytes = std::string(51, 'f') + "\r\n";
  for (int i = 0; i < 700; ++i) bytes += std::string(100, static_cast<char>('a' + i % 26)) + "\r\n";
  ASSERT_EQ(bytes[65535], '\r');
  put("A.TXT", bytes);
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\nM = 1\nN = Len(S)\nDo\n  READNEXT S, 0\n"
                "  If QV_ResultCode <> 0 Then Exit Do\n  M = M + 1\n  N = N + Len(S)\n"
                "  If InStr(S, Chr(13)) > 0 Then N = -1000000\nLoop\n"),
            0u)
      << last_printed();
  EXPECT_EQ(long_of(id_, "M"), 701);
  EXPECT_EQ(long_of(id_, "N"), 51 + 700 * 100);

  // A Ctrl-Z ends a text file: what stands before it is the last line.
  put("A.TXT", std::string("ab\x1A") + "cd\r\n");
  ASSERT_EQ(run("READFILE \"C:\\WORK\\A.TXT\", S, 0\nT = S\nREADNEXT S, 0\nN = QV_ResultCode\n"), 0u);
  EXPECT_EQ(text_of(id_, "T"), "ab");
  EXPECT_EQ(long_of(id_, "N"), 1);
}

TEST_F(FileStatementsTest, RenameMovesOrAppendsAndDeletesTheSource) {
  std::filesystem::create_directories(root_.host("d/other"));
  struct Case {
    const char* to;          // DOS name of the target
    const char* host_to;     // its host path below the drive root
    const char* existing;    // target bytes before, nullptr when absent
    const char* expected;
  } cases[] = {
      {"C:\\WORK\\NEW.TXT", "c/work/NEW.TXT", nullptr, "source\r\n"},
      {"C:\\WORK\\OLD.TXT", "c/work/OLD.TXT", "old\r\n", "old\r\nsource\r\n"},
      {"D:\\OTHER\\NEW.TXT", "d/other/NEW.TXT", nullptr, "source\r\n"},
      {"D:\\OTHER\\OLD.TXT", "d/other/OLD.TXT", "old\r\n", "old\r\nsource\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    put("SRC.TXT", "source\r\n");
    std::filesystem::remove(root_.host(c.host_to));
    if (c.existing) std::ofstream(root_.host(c.host_to), std::ios::binary) << c.existing;
    ASSERT_EQ(run(std::string("RENAMEFILE \"SRC.TXT\", \"") + c.to + "\"\n"), 0u);
    EXPECT_EQ(result_code(id_), 0);
    EXPECT_FALSE(std::filesystem::exists(host("SRC.TXT")));
    std::ifstream in(root_.host(c.host_to), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.expected);
  }
  ASSERT_EQ(run("RENAMEFILE \"C:\\WORK\\NONE.TXT\", \"C:\\WORK\\X.TXT\"\n"), 0u);
  EXPECT_EQ(result_code(id_), 3);
  // Onto itself, under another spelling: the file stays whole (no copy onto its own end).
  put("SRC.TXT", "source\r\n");
  ASSERT_EQ(run("RENAMEFILE \"SRC.TXT\", \"c:\\work\\src.txt\"\n"), 0u);
  EXPECT_EQ(result_code(id_), 0);
  EXPECT_EQ(bytes_of("SRC.TXT"), "source\r\n");
}

TEST_F(FileStatementsTest, RenameOntoAnotherFileSystemOfTheSameDriveCopies) {
  // A folder of drive C: on a memory file system, where the system's rename cannot go.
  std::string shm = "/dev/shm/qvsh-" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::create_directories(shm, ec);
  if (ec) GTEST_SKIP() << "no memory file system";
  std::filesystem::create_directory_symlink(shm, root_.host("c/mem"));
  put("SRC.TXT", "across\r\n");
  ASSERT_EQ(run("RENAMEFILE \"C:\\WORK\\SRC.TXT\", \"C:\\MEM\\DST.TXT\"\n"), 0u);
  EXPECT_EQ(result_code(id_), 0);
  EXPECT_FALSE(std::filesystem::exists(host("SRC.TXT")));
  std::ifstream in(shm + "/DST.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "across\r\n");
  std::filesystem::remove_all(shm, ec);
}

TEST_F(FileStatementsTest, DirectoryListingHoldsOrdinaryFilesOnly) {
  put("B.DAT", "b");
  put("A.TXT", "a");
  put(".HIDDEN", "h");
  std::filesystem::create_directories(host("SUB"));
  ASSERT_EQ(run("DIRTOFILE \"C:\\LIST.TXT\"\n"), 0u);
  EXPECT_EQ(result_code(id_), 0);
  std::ifstream in(root_.host("c/LIST.TXT"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "A.TXT\r\nB.DAT\r\n");
}

}  // namespace
