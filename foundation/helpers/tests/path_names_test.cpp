// Path routines on DOS and UNC names: one table per routine, plus in-place use and bounds.
#include "qvhelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using PathFn = LPSTR (*)(LPCSTR, LPSTR);

struct PathCase {
  const char* path;
  const char* out;   // expected text in out
  bool returns_out;  // result is out (else NULL)
};

void run_table(const char* name, PathFn fn, std::initializer_list<PathCase> cases) {
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(name) + "(" + (c.path ? c.path : "NULL") + ")");
    char out[300];
    std::strcpy(out, "garbage");
    LPSTR r = fn(c.path, out);
    EXPECT_EQ(r, c.returns_out ? out : nullptr);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(PathNames, FilePath) {
  run_table("QV_GETFILEPATH", QV_GETFILEPATH,
            {{"C:\\dir\\file.txt", "C:\\dir", true},
             {"C:\\file", "C:", true},
             {"C:/dir/sub/x", "C:/dir/sub", true},
             {"\\file", "\\file", true},
             {"\\\\srv\\vol\\dir\\f", "\\\\srv\\vol\\dir", true},
             {"file.txt", "", false},
             {"", "", false},
             {nullptr, "", false}});
}

TEST(PathNames, FileName) {
  run_table("QV_GETFILENAME", QV_GETFILENAME,
            {{"C:\\dir\\file.txt", "file.txt", true},
             {"file.txt", "file.txt", true},
             {"C:/a/b", "b", true},
             {"C:\\dir\\", "", false},
             {"", "", false},
             {nullptr, "", false}});
}

TEST(PathNames, FileExtension) {
  run_table("QV_GETFILEEXTENSION", QV_GETFILEEXTENSION,
            {{"C:\\dir\\file.txt", "txt", true},
             {"archive.tar.gz", "gz", true},
             {"name.", "", true},
             {"C:\\dir.x\\file", "", false},
             {"noext", "", false},
             {"", "", false}});
}

TEST(PathNames, RemoveExtension) {
  run_table("QV_REMOVEEXTENSION", QV_REMOVEEXTENSION,
            {{"C:\\dir\\file.txt", "C:\\dir\\file", true},
             {"archive.tar.gz", "archive.tar", true},
             {"C:\\dir.x\\file", "C:\\dir", true},
             {"noext", "", false},
             {"", "", false}});
}

TEST(PathNames, FileDrive) {
  run_table("QV_GETFILEDRIVE", QV_GETFILEDRIVE,
            {{"C:\\x", "C:", true},
             {"d:relative", "d:", true},
             {"\\\\srv\\vol\\dir\\f", "\\\\srv\\vol\\", true},
             {"//srv/vol/dir", "//srv/vol/", true},
             {"dir\\f", "dir\\f", true},
             {"", "", true},
             {nullptr, "", true}});
}

TEST(PathNames, ServerName) {
  run_table("QV_GETSERVERNAME", QV_GETSERVERNAME,
            {{"\\\\srv\\vol\\dir", "\\\\srv\\vol", true},
             {"\\\\srv\\vol", "\\\\srv\\vol", true},
             {"//srv/vol/a/b", "//srv/vol", true},
             {"C:\\x", "", true},
             {"", "", false}});
}

TEST(PathNames, RemoveServerName) {
  run_table("QV_REMOVESERVERNAME", QV_REMOVESERVERNAME,
            {{"\\\\srv\\vol\\dir", "dir", true},
             {"\\\\srv\\vol\\dir\\sub\\f.txt", "dir\\sub\\f.txt", true},
             {"\\\\srv\\vol", "", false},
             {"\\\\srv\\vol\\", "", false}});
  // Any other path: out emptied, the path itself returned.
  const char* path = "C:\\x";
  char out[32] = "garbage";
  EXPECT_EQ(QV_REMOVESERVERNAME(path, out), path);
  EXPECT_STREQ(out, "");
}

TEST(PathNames, BaseFileNameReturnsThePath) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {{"C:\\dir\\readme.txt", "readme"}, {"C:\\dir\\README", ""}, {"x.tar.gz", "x.tar"},
               {"C:\\dir.x\\file", "dir"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64] = "garbage";
    EXPECT_EQ(QV_BASEFILENAME(c.path, out), c.path);
    EXPECT_STREQ(out, c.base);
  }
}

TEST(PathNames, InPlaceUseTruncatesTheString) {
  char buf[64];
  std::strcpy(buf, "C:\\dir\\file.txt");
  EXPECT_EQ(QV_GETFILEPATH(buf, buf), buf);
  EXPECT_STREQ(buf, "C:\\dir");
  std::strcpy(buf, "\\\\srv\\vol\\dir\\f");
  EXPECT_EQ(QV_GETSERVERNAME(buf, buf), buf);
  EXPECT_STREQ(buf, "\\\\srv\\vol");
  std::strcpy(buf, "\\\\srv\\vol\\dir\\f");
  EXPECT_EQ(QV_REMOVESERVERNAME(buf, buf), buf);
  EXPECT_STREQ(buf, "dir\\f");
  std::strcpy(buf, "C:\\keep");
  EXPECT_EQ(QV_REMOVESERVERNAME(buf, buf), buf);
  EXPECT_STREQ(buf, "C:\\keep");
  std::strcpy(buf, "nosep");
  EXPECT_EQ(QV_GETFILEPATH(buf, buf), nullptr);
  EXPECT_STREQ(buf, "nosep");
}

TEST(PathNames, AbsoluteAndWildcard) {
  struct Case {
    const char* path;
    BOOL absolute;
    BOOL wildcard;
  } cases[] = {{"C:\\x", TRUE, FALSE}, {"c:rel", TRUE, FALSE},   {"\\root", TRUE, FALSE},
               {"/root", TRUE, FALSE}, {"dir\\f", FALSE, FALSE}, {"*.txt", FALSE, TRUE},
               {"a?c", FALSE, TRUE},   {"", FALSE, FALSE},       {nullptr, FALSE, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "NULL");
    EXPECT_EQ(QV_ISABSOLUTEPATH(c.path), c.absolute);
    EXPECT_EQ(QV_HASWILDCARD(c.path), c.wildcard);
  }
}

TEST(PathNames, BuildFileName) {
  struct Case {
    const char* dir;
    const char* name;
    int size;
    BOOL ok;
    const char* out;
  } cases[] = {
      {"C:\\a", "D:\\b.txt", 260, TRUE, "C:\\a\\b.txt"},
      {"C:\\a\\", "b.txt", 260, TRUE, "C:\\a\\b.txt"},
      {"C:\\a/", "/b.txt", 260, TRUE, "C:\\a/b.txt"},
      {"C:", "b.txt", 260, TRUE, "C:b.txt"},
      {"C:\\a", "", 260, TRUE, "C:\\a"},
      {"C:\\a", "D:b", 260, TRUE, "C:\\a\\b"},
      {"C:\\a", "b.txt", 8, FALSE, "C:\\a"},       // the name does not fit: dir only
      {"C:\\a", "b.txt", 11, TRUE, "C:\\a\\b.txt"},  // exactly fits with its terminator
      {"C:\\a", "b.txt", 10, FALSE, "C:\\a"},
      {"C:\\long\\dir", "x", 5, FALSE, ""},        // not even the dir fits
      {"", "name", 260, TRUE, "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    char out[300];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(QV_BUILDFILENAME(out, c.dir, c.name, c.size), c.ok);
    EXPECT_STREQ(out, c.out);
    // Nothing is written past the size given.
    EXPECT_EQ(out[c.size], '#');
  }
  char same[64] = "C:\\dir";
  EXPECT_TRUE(QV_BUILDFILENAME(same, same, "f.txt", sizeof same));
  EXPECT_STREQ(same, "C:\\dir\\f.txt");
  EXPECT_FALSE(QV_BUILDFILENAME(nullptr, "C:\\a", "b", 10));
  EXPECT_FALSE(QV_BUILDFILENAME(same, "C:\\a", "b", 0));
}

}  // namespace
