// PARSESTRING, FILESTRING, GETMODULEPATH and QV_STRTEMPLATE.
#include <qvtraits/parsestring.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// A STRPP without a buffer converts to a null pointer, from which a std::string must not be built,
// so it becomes "".
std::string str(const STRPP& s) {
  const char* t = s;
  return t ? std::string(t, static_cast<size_t>(s.LENGTH())) : std::string();
}

TEST(ParseString, CursorMovesThroughText) {
  PARSESTRING p("abc");
  ++p;
  p++;
  EXPECT_EQ(str(p), "c");
  ++p;
  EXPECT_EQ(str(p), "");
  ++p;  // stays at the end
  EXPECT_EQ(p.GETOFFSET(), 3);
  // RESET answers the offset it leaves, here 3, and moves the cursor back to 0.
  EXPECT_EQ(p.RESET(), 3);
  EXPECT_EQ(str(p), "abc");
  p += 4;  // beyond the end: ignored
  EXPECT_EQ(p.GETOFFSET(), 0);
  p += 2;
  EXPECT_EQ(*p, 'c');
  // A step that is too large is dropped whole, not cut to fit: the offset stays 2 and does not
  // become 0.
  p -= 3;  // more than the offset: ignored
  EXPECT_EQ(p.GETOFFSET(), 2);
  --p;
  EXPECT_EQ(str(p), "bc");
  // An offset equal to the length is allowed and shows the empty rest; 4 is past it and leaves the
  // cursor at 3.
  EXPECT_STREQ(p.OFFSET(3), "");
  EXPECT_EQ(p.GETOFFSET(), 3);
  p.OFFSET(4);
  EXPECT_EQ(p.GETOFFSET(), 3);
}

TEST(ParseString, AppendKeepsCursorAndAssignmentResetsIt) {
  PARSESTRING p("abc");
  ++p;
  p.ADDSTR('d');
  EXPECT_EQ(str(p), "bcd");
  p.ADDSTR(std::string(40, 'x').c_str());  // grows the buffer under the cursor
  EXPECT_EQ(p.GETOFFSET(), 1);
  // LENGTH counts from the cursor: 3 + 1 + 40 = 44 characters, less the offset 1.
  EXPECT_EQ(p.LENGTH(), 43);
  p.RESET();
  EXPECT_EQ(str(p).substr(0, 4), "abcd");
  p += 2;
  p = "xyz";
  EXPECT_EQ(p.GETOFFSET(), 0);
  EXPECT_EQ(str(p), "xyz");
  p = 'q';  // the one-character form does nothing
  EXPECT_EQ(str(p), "xyz");
  p.SETSTR("abcdef", 1, 2);  // so does the three-argument form
  EXPECT_EQ(str(p), "xyz");
  p += 1;
  p.TOUPPER();  // other members work on what the cursor shows
  EXPECT_EQ(str(p), "YZ");
}

// The expected parts of one path: dir keeps its backslashes, ext has no dot, and fname is base and
// ext together.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* dir;
  const char* fname;
  const char* base;
  const char* ext;
};

TEST(FileString, SplitsDosPaths) {
  // Only the backslash separates directories, so "a/b.c" is all file name, and "D:" without a
  // backslash after it stays in the name. The last dot starts the extension: "D:x.y.z" gives "z",
  // and ".profile" has an empty base.
  const SplitCase cases[] = {
      {"C:\\dir\\sub\\file.txt", "C:", "\\dir\\sub\\", "file.txt", "file", "txt"},
      {"file", "", "", "file", "file", ""},
      {"\\file", "", "\\", "file", "file", ""},
      {".profile", "", "", ".profile", "", "profile"},
      {"a/b.c", "", "", "a/b.c", "a/b", "c"},
      {"D:x.y.z", "", "", "D:x.y.z", "D:x.y", "z"},
  };
  for (const SplitCase& c : cases) {
    FILESTRING f(c.path);
    EXPECT_EQ(str(f.drive), c.drive) << c.path;
    EXPECT_EQ(str(f.dir), c.dir) << c.path;
    EXPECT_EQ(str(f.fname), c.fname) << c.path;
    EXPECT_EQ(str(f.base), c.base) << c.path;
    EXPECT_EQ(str(f.ext), c.ext) << c.path;
  }
  FILESTRING f("C:\\a.b");
  // Assignment splits again, so no part of the old path may remain.
  f = "x";
  EXPECT_EQ(str(f.drive), "");
  EXPECT_EQ(str(f.ext), "");
  EXPECT_EQ(str(f.fname), "x");
}

// Replaces the clock with fixed texts, so the result of INSTANTIATE can be compared exactly.
class MarkerTemplate : public QV_STRTEMPLATE {
 public:
  using QV_STRTEMPLATE::QV_STRTEMPLATE;
  STRPP& GETTIME(STRPP& out, STRPP&) override {
    out = "T";
    return out;
  }
  STRPP& GETDATE(STRPP& out, STRPP&) override {
    out = "D";
    return out;
  }
};

TEST(StrTemplate, ReplacesTimeAndDateMarkers) {
  QV_STRTEMPLATE t("Sent @date at @time");
  std::string text = str(t.INSTANTIATE());
  // The clock decides the digits, so only their form is checked.
  EXPECT_TRUE(std::regex_match(text, std::regex("Sent [01][0-9]/[0-3][0-9]/[0-9][0-9] at [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << text;
  QV_STRTEMPLATE plain("no markers");
  EXPECT_EQ(str(plain.INSTANTIATE()), "no markers");
  MarkerTemplate m("@time/@date/@time");
  EXPECT_EQ(str(m.INSTANTIATE()), "T/D/T");
  // The template itself keeps its markers and can be instantiated again.
  EXPECT_EQ(str(m), "@time/@date/@time");
}

}  // namespace
