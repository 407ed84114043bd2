// CQVFile on the drive mapping, file-name and extension helpers, the input's file machine and
// the URL cache index.
#include <retrieval/docstream.h>
#include <retrieval/qvfile.h>
#include <retrieval/urlcache.h>

#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Write and Read go straight to the host folder behind the drive, not through CQVFile, so they
// check its work independently. The root is a member, so each test starts with its own.
class RetrievalFilesTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root.host(rel)).parent_path());
    std::ofstream(root.host(rel), std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, the same as an empty one.
  std::string Read(const std::string& rel) {
    std::ifstream in(root.host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  platform::testing::TempDriveRoot root;
};

TEST_F(RetrievalFilesTest, ReadsInPiecesAndReportsResultCodes) {
  Write("c/data/big.bin", std::string(70000, 'z'));
  CQVFile file("C:\\DATA\\BIG.BIN");
  EXPECT_EQ(file.Read(nullptr, 1), -1);  // closed
  EXPECT_EQ(file.GetLength(), -1);
  ASSERT_EQ(file.Open(QV_O_RDONLY | QV_O_BINARY, QV_S_IREAD | QV_S_IWRITE), 0);
  // The second Open is refused without disturbing the first: the length and the read below still
  // work.
  EXPECT_EQ(file.Open(QV_O_RDONLY, 0x180), QVFILE_ALREADY_OPEN);
  EXPECT_EQ(file.GetLength(), 70000);
  std::vector<char> buf(80000);
  // 70000 is more than 16 bits can count, so a length cut to 65535 or wrapped would fail here.
  EXPECT_EQ(file.Read(buf.data(), 70000), 70000);
  EXPECT_TRUE(file.IsAtEnd());
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  Write("c/small.txt", std::string(100, 's'));
  CQVFile small("C:\\SMALL.TXT");
  ASSERT_EQ(small.Open(QV_O_RDONLY, 0x180), 0);
  // Asking for more than the file holds is no error; the result is the count really read, 100 of
  // 1000.
  EXPECT_EQ(small.Read(buf.data(), 1000), 100);
  CQVFile missing("C:\\NOPE\\GONE.TXT");
  EXPECT_EQ(missing.Open(QV_O_RDONLY, 0x180), 1902);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_STREQ(missing.GetName(), "C:\\NOPE\\GONE.TXT");
}

TEST_F(RetrievalFilesTest, WritesCreateFilesForTheOwnerOnly) {
  CQVFile out("C:\\OUT.BIN");
  ASSERT_EQ(out.Open(QV_O_WRONLY | QV_O_CREAT | QV_O_TRUNC | QV_O_BINARY, QV_S_IREAD | QV_S_IWRITE), 0);
  std::string bytes(40000, 'w');
  EXPECT_EQ(out.Write(bytes.data(), (uint32_t)bytes.size()), 40000);
  out.Close();
  EXPECT_EQ(Read("c/OUT.BIN"), bytes);
  struct stat st;
  ASSERT_EQ(stat(root.host("c/OUT.BIN").c_str(), &st), 0);
  // The mask 077 picks the permission bits of group and others, which must all be clear.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(RetrievalFileNames, UrlPathsAndExtensions) {
  // A bar after the letter marks a drive: it becomes a colon and the leading slash goes. Without
  // the bar, as in the third case, C is an ordinary folder name.
  EXPECT_STREQ(UrlPathToFileName("/C|/docs/a.htm"), "C:\\docs\\a.htm");
  EXPECT_STREQ(UrlPathToFileName("docs/a.htm"), "docs\\a.htm");
  EXPECT_STREQ(UrlPathToFileName("/C/x"), "C\\x");
  // Case does not matter, and a dot in a folder name is not an extension: dir.d/readme gives 0,
  // like a name without a dot.
  struct {
    const char* path;
    int code;
  } cases[] = {{"INDEX.HTM", 2}, {"a.tar.gz", 0}, {"dir.d/readme", 0}, {"C:", 0}, {"x.JPEG", 20},
               {"movie.mov", 50}, {"a.txt", 1}, {"p.exe", 61}, {"noext", 0}, {"b.BMP", 12}};
  for (const auto& c : cases) EXPECT_EQ(GetTypeFromExtension(c.path), c.code) << c.path;
}

// Turns each callback into one string, so a single comparison checks the order of the events
// together with their contents.
class Recorder : public CQVStreamTarget {
 public:
  void OnBegin(CQVDOCSTREAM*) override { events.push_back("begin"); }
  void OnHeaders(CQVDOCSTREAM* s) override {
    // A missing type is shown as a dash. The length has no such substitute, so content-length must
    // be set before the headers are announced.
    const char* type = s->GetHeaders().FindExact("content-type");
    events.push_back(std::string("headers ") + (type ? type : "-") + " " +
                     s->GetHeaders().FindExact("content-length"));
  }
  void OnData(CQVDOCSTREAM* s) override {
    data.append(reinterpret_cast<const char*>(s->GetBuffer()->GetData()), s->GetBuffer()->GetLength());
    events.push_back("data " + std::to_string(s->GetBuffer()->GetLength()));
  }
  void OnAbort(CQVDOCSTREAM* s) override {
    events.push_back("abort " + std::to_string(s->GetErrorStatus() ? s->GetErrorStatus()->GetFile() : 0));
  }
  void OnDone(CQVDOCSTREAM*) override { events.push_back("done"); }
  std::vector<std::string> events;
  std::string data;
};

TEST_F(RetrievalFilesTest, FileInputReadsChunksAndAnnouncesTypeAndLength) {
  std::string content(5000, 'h');
  Write("c/web/page.html", content);
  Recorder r;
  CQVDOCINPUT input(&r);
  input.SetFile("C:\\WEB\\PAGE.HTML");
  input.Restart();
  // The 5000 bytes come in pieces of at most 2048: 2048 + 2048 + 904. Restart has run the whole
  // sequence by the time it returns.
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "headers text/html 5000", "data 2048", "data 2048",
                                                "data 904", "done"}));
  EXPECT_EQ(r.data, content);
  EXPECT_EQ(input.GetFile(), nullptr);  // deleted at completion
}

TEST_F(RetrievalFilesTest, ZeroLengthAndMissingFiles) {
  Write("c/empty.txt", "");
  Recorder r;
  CQVDOCINPUT input(&r);
  input.SetFile("C:\\EMPTY.TXT");
  input.Restart();
  // An empty file still announces its type and length, but gives no data event. A missing one,
  // below, skips begin and headers and still ends with done.
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "headers text/plain 0", "done"}));
  Recorder m;
  CQVDOCINPUT missing(&m);
  missing.SetFile("C:\\MISSING.HTM");
  missing.Restart();
  EXPECT_EQ(m.events, (std::vector<std::string>{"abort 1902", "done"}));
}

TEST_F(RetrievalFilesTest, KnownContentLengthStaysUntilTheEnd) {
  Write("c/a.bin", "12345");
  Recorder r;
  CQVDOCINPUT input(&r);
  // 999 deliberately disagrees with the five bytes in the file, so the final GetLength shows which
  // number was used.
  input.SetHeader("content-length", "999");
  input.SetFile("C:\\A.BIN");
  input.Restart();
  EXPECT_EQ(r.events.back(), "done");
  EXPECT_EQ(input.GetLength(), 5u);  // the byte count, as none was learnt on the way
}

class RetrievalUrlCacheTest : public RetrievalFilesTest {
 protected:
  // Open just records the name and makes the file object. The index itself is opened later, so its
  // folder can be created afterwards.
  void SetUp() override { cache.Open("C:\\CACHE\\URLCACHE.IDX"); fs::create_directories(root.host("c/CACHE")); }
  std::string Index() { return Read("c/CACHE/URLCACHE.IDX"); }
  CUrlCache cache;
};

TEST_F(RetrievalUrlCacheTest, PutCreatesAppendsAndRewritesInPlace) {
  // IsAvailable opens without the create flag, so it fails until the first Put, whose LoadIndex
  // creates the file.
  EXPECT_FALSE(cache.IsAvailable());
  EXPECT_EQ(cache.Put("http://a/1", "C:\\T\\F1.TMP"), 1);
  EXPECT_TRUE(cache.IsAvailable());
  EXPECT_EQ(Index(), "http://a/1 C:\\T\\F1.TMP\r\n");
  cache.Put("http://a/2", "C:\\T\\F2.TMP");
  cache.Put("http://A/1", "C:\\T\\F3.TMP");  // differs in case: another entry
  // The key exists, so Put takes the RewriteEntry path: the new name lands in the first line and
  // the order of the others is kept.
  cache.Put("http://a/1", "C:\\T\\F9.TMP");
  EXPECT_EQ(Index(), "http://a/1 C:\\T\\F9.TMP\r\nhttp://a/2 C:\\T\\F2.TMP\r\nhttp://A/1 C:\\T\\F3.TMP\r\n");
  struct stat st;
  ASSERT_EQ(stat(root.host("c/CACHE/URLCACHE.IDX").c_str(), &st), 0);
  // The rewrite replaced the index with a new file, so this checks the mode set by RewriteEntry,
  // not the one from creation.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(RetrievalUrlCacheTest, ReadsBareLineFeedsAndKeepsLinesItCannotParse) {
  // Covers the three line ends: LF, CR LF and end of file. ParseLine splits at the first space, so
  // the second line counts as an entry with the key "not", while nospace is no entry.
  Write("c/CACHE/URLCACHE.IDX", "http://a/1 C:\\F1.TMP\nnot an entry line\r\nnospace\r\nhttp://b/2 C:\\F2.TMP");
  ASSERT_TRUE(cache.LoadIndex());
  CQVSTRING file;
  EXPECT_EQ(cache.Lookup("http://a/1", &file), 1);
  EXPECT_STREQ(file, "C:\\F1.TMP");  // nothing cut from a bare line feed line
  cache.UnloadIndex();
  cache.Put("http://b/2", "C:\\NEW.TMP");
  // Untouched lines keep their text, but the rewrite ends every line with CR LF, including the
  // first, which had a bare line feed.
  EXPECT_EQ(Index(), "http://a/1 C:\\F1.TMP\r\nnot an entry line\r\nnospace\r\nhttp://b/2 C:\\NEW.TMP\r\n");
}

TEST_F(RetrievalUrlCacheTest, PasswordsNeverReachTheIndexAndBadPairsAreRefused) {
  cache.Put("ftp://joe:secret@h/file", "C:\\F.TMP");
  EXPECT_EQ(Index(), "ftp://joe@h/file C:\\F.TMP\r\n");
  // A space in the key would be taken for the separator, and a line break in the file name would
  // start a new line. Put refuses both, and the empty key, before it loads the index.
  EXPECT_EQ(cache.Put("http://a/x y", "C:\\F.TMP"), 0);
  EXPECT_EQ(cache.Put("http://a/x", "C:\\F\r\n.TMP"), 0);
  EXPECT_EQ(cache.Put("", "C:\\F.TMP"), 0);
  EXPECT_EQ(Index(), "ftp://joe@h/file C:\\F.TMP\r\n");
}

TEST_F(RetrievalUrlCacheTest, PutReportsAnIndexThatCannotBeWritten) {
  CUrlCache nowhere;
  // LoadIndex cannot open or create the file here, so Put returns 0 before it looks anything up.
  nowhere.Open("Q:\\NO\\SUCH\\DIR\\X.IDX");
  EXPECT_EQ(nowhere.Put("http://a/", "C:\\F.TMP"), 0);
  fs::create_directories(root.host("c/CACHE/URLCACHE.IDX.d"));
  CUrlCache dir;
  dir.Open("C:\\CACHE\\URLCACHE.IDX.D");  // a folder, not a file
  EXPECT_EQ(dir.Put("http://a/", "C:\\F.TMP"), 0);
}

TEST_F(RetrievalUrlCacheTest, AppendAfterATruncatedLastLineStartsANewLine) {
  Write("c/CACHE/URLCACHE.IDX", "http://a/1 C:\\F1.TMP\r\nhttp://half/wr");
  cache.Put("http://b/2", "C:\\F2.TMP");
  EXPECT_EQ(Index(), "http://a/1 C:\\F1.TMP\r\nhttp://half/wr\r\nhttp://b/2 C:\\F2.TMP\r\n");
}

// The hook gets the number of lines written so far. _exit runs no destructors, so no cleanup code
// hides what a real crash would leave behind.
void StopHalfWay(int lines_written) {
  if (lines_written == 2) _exit(0);  // the process dies in the middle of the rewrite
}

TEST_F(RetrievalUrlCacheTest, SurvivesACrashInTheMiddleOfARewrite) {
  for (int i = 1; i <= 4; ++i) cache.Put(("http://a/" + std::to_string(i)).c_str(), ("C:\\F" + std::to_string(i)).c_str());
  const std::string before = Index();
  const std::set<std::string> names_before = platform::testing::folder_names(root.host("c/CACHE"));
  // The child has its own copy of memory, so the hook set there stays unset in the parent, whose
  // later Put runs to the end.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CUrlCache::SetRewriteHook(StopHalfWay);
    cache.Put("http://a/3", "C:\\CHANGED");
    _exit(1);  // not reached: the hook ends the process first
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 comes from the hook and 1 from the line after Put, so this proves that the rewrite
  // really was interrupted.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Index(), before);  // the index is intact
  // The half-written index had no name: nothing is left beside the index.
  if (platform::testing::unnamed_files_supported(root.host("c/CACHE"))) {
    EXPECT_EQ(platform::testing::folder_names(root.host("c/CACHE")), names_before);
  }
  EXPECT_EQ(cache.Put("http://a/3", "C:\\CHANGED"), 1);
  // Put unloads the index when it finishes, so it must be loaded again before Lookup.
  ASSERT_TRUE(cache.LoadIndex());
  CQVSTRING file;
  EXPECT_EQ(cache.Lookup("http://a/3", &file), 3);
  EXPECT_STREQ(file, "C:\\CHANGED");
  // Lookup goes on from where the last one stopped, so this finds entry 4 after entry 3. Asking in
  // the opposite order would need a new LoadIndex.
  EXPECT_EQ(cache.Lookup("http://a/4"), 4);
}

TEST_F(RetrievalUrlCacheTest, TemporaryFilesAreUniqueAndPrivate) {
  CQVSTRING a = cache.MakeTempFileName();
  CQVSTRING b = cache.MakeTempFileName();
  ASSERT_FALSE(a.IsEmpty());
  ASSERT_FALSE(b.IsEmpty());
  // GetTempFileName creates the file when its number argument is 0, so the first name is already
  // taken when the second is chosen.
  EXPECT_FALSE(a == b);
  for (const CQVSTRING& name : {a, b}) {
    std::string host = CQVFile::HostPath(name);
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0) << name.GetString();
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_size, 0);
  }
}

}  // namespace
