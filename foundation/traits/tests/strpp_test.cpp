// STRPP: growth, editing, searching, splitting, conversions and the mended faults.
#include <qvtraits/strpp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <climits>
#include <string>
#include <vector>

namespace {

std::string str(const STRPP& s) {
  const char* t = s;
  return t ? std::string(t, static_cast<size_t>(s.LENGTH())) : std::string();
}

// Restores the library-wide settings a test changes.
class StrppTest : public ::testing::Test {
 protected:
  void TearDown() override {
    STRPP::SETCASESENSITIVITY(1);
    STRPP::FPFORMAT = "%0.4f";
  }
};

TEST_F(StrppTest, AssignsInStepsOfEightAndGrowsGeometrically) {
  STRPP s("abc");
  EXPECT_EQ(s.CAPACITY(), 17);
  s += "defghijklmnop";  // 16 characters still fit
  EXPECT_EQ(s.CAPACITY(), 17);
  s += 'q';  // the 17th needs a new buffer: twice the old capacity, rounded to the steps
  EXPECT_EQ(s.LENGTH(), 17);
  EXPECT_EQ(s.CAPACITY(), 41);
  STRPP exact;
  exact = "abcdefghijklmnopq";  // an assignment takes the steps of eight exactly
  EXPECT_EQ(exact.CAPACITY(), 25);
  EXPECT_EQ(s.SETSIZE(10), 0);
  EXPECT_EQ(s.CAPACITY(), 41);
  EXPECT_EQ(s.SETSIZE(40), 40);
  EXPECT_EQ(s.CAPACITY(), 41);
  EXPECT_EQ(s.MINIMIZE(), 17);
  EXPECT_EQ(str(s), "abcdefghijklmnopq");
}

// Appending one byte at a time reallocates only O(log n) times: the buffer's address changes
// at most about twenty times over a megabyte.
TEST_F(StrppTest, AppendingByteByByteReallocatesLogarithmically) {
  STRPP s;
  const char* last = nullptr;
  int moves = 0;
  for (int i = 0; i < (1 << 20); ++i) {
    s += 'x';
    if (static_cast<const char*>(s) != last) {
      ++moves;
      last = s;
    }
  }
  EXPECT_EQ(s.LENGTH(), 1 << 20);
  EXPECT_LE(moves, 24);
}

TEST_F(StrppTest, EmptyStringHasNoBufferAndBehavesAsEmpty) {
  STRPP s;
  EXPECT_EQ(static_cast<const char*>(s), nullptr);
  EXPECT_TRUE(s.ISEMPTY());
  EXPECT_TRUE(s == "");
  EXPECT_EQ(s[0], '\0');  // no crash without a buffer
  s[5] = 'x';             // writes outside the text land in a scratch byte
  EXPECT_EQ(s.LENGTH(), 0);
  STRPP t("ab");
  t[2] = 'z';
  EXPECT_EQ(str(t), "ab");
}

struct EditCase {
  const char* name;
  const char* text;
  std::string (*edit)(STRPP&);
  const char* expected;
};

TEST_F(StrppTest, EditingTable) {
  const EditCase cases[] = {
      {"mid beyond end", "abc", [](STRPP& s) { s.MID(10, 2); return str(s); }, "abc"},
      {"mid at end", "abc", [](STRPP& s) { s.MID(3, 2); return str(s); }, ""},
      {"mid inside", "abcdef", [](STRPP& s) { s.MID(1, 3); return str(s); }, "bcd"},
      {"right beyond", "abc", [](STRPP& s) { s.RIGHT(5); return str(s); }, "abc"},
      {"right", "abcdef", [](STRPP& s) { s.RIGHT(2); return str(s); }, "ef"},
      {"left", "abcdef", [](STRPP& s) { s.LEFT(2); return str(s); }, "ab"},
      {"delete zero count", "abcdef", [](STRPP& s) { s.DELETE(1, 0); return str(s); }, "a"},
      {"delete inside", "abcdef", [](STRPP& s) { s.DELETE(1, 2); return str(s); }, "adef"},
      {"delete outside", "abc", [](STRPP& s) { s.DELETE(3, 1); return str(s); }, "abc"},
      {"replace range", "abcdef", [](STRPP& s) { s.REPLACE(1, 0, STRPP("XY")); return str(s); }, "aXY"},
      {"insert", "abc", [](STRPP& s) { s.INSERT(1, STRPP("XY")); return str(s); }, "aXYbc"},
      {"insert self", "ab", [](STRPP& s) { s.INSERT(1, s); return str(s); }, "aabb"},
      {"insert beyond", "abc", [](STRPP& s) { s.INSERT(4, STRPP("X")); return str(s); }, "abc"},
      {"justify centre", "abc", [](STRPP& s) { s.JUSTIFY(1, 10, 0); return str(s); }, "   abc    "},
      {"justify right", "abc", [](STRPP& s) { s.JUSTIFY(2, 5, 0); return str(s); }, "  abc"},
      {"justify cut right", "abcdef", [](STRPP& s) { s.JUSTIFY(2, 2, 1); return str(s); }, "ef"},
      {"justify cut centre", "abcdef", [](STRPP& s) { s.JUSTIFY(1, 2, 1); return str(s); }, "cd"},
      {"justify trims", "  ab  ", [](STRPP& s) { s.JUSTIFY(0, 4, 2); return str(s); }, "ab  "},
      {"justify long no cut", "abcdef", [](STRPP& s) { s.JUSTIFY(0, 2, 0); return str(s); }, "abcdef"},
      {"trim blanks", "   ", [](STRPP& s) { s.TRIM(1, 0); return str(s); }, ""},
      {"trim leading", " \tab ", [](STRPP& s) { s.TRIM(0, 0); return str(s); }, "ab "},
      {"trim trailing char", "xxabxx", [](STRPP& s) { s.TRIM(2, 'x'); return str(s); }, "xxab"},
      {"repeat", "ab", [](STRPP& s) { s *= 3; return str(s); }, "ababab"},
      {"repeat zero", "ab", [](STRPP& s) { s *= 0; return str(s); }, ""},
      {"upper", "aBc1", [](STRPP& s) { s.TOUPPER(); return str(s); }, "ABC1"},
      {"lower", "aBc1", [](STRPP& s) { s.TOLOWER(); return str(s); }, "abc1"},
      {"gsub shrinking", "aaaa", [](STRPP& s) { int n = GSUB(STRPP("aa"), STRPP("a"), s, 0); return std::to_string(n) + str(s); }, "2aa"},
      {"gsub max", "aaaa", [](STRPP& s) { int n = s.REPLACE(STRPP("a"), STRPP("b"), 3); return std::to_string(n) + str(s); }, "3bbba"},
      {"gsub growing", "banana", [](STRPP& s) { int n = GSUB(STRPP("a"), STRPP("aa"), s, 0); return std::to_string(n) + str(s); }, "3baanaanaa"},
  };
  for (const EditCase& c : cases) {
    STRPP s(c.text);
    EXPECT_EQ(c.edit(s), c.expected) << c.name;
  }
}

TEST_F(StrppTest, CopyHonoursMaxAndTerminator) {
  STRPP s("abcdef");
  char out[8];
  std::memset(out, '#', sizeof out);
  s.COPY(out, 3);
  EXPECT_EQ(std::string(out, 4), "abc#");  // no terminator when it does not fit
  s.COPY(out, 0);
  EXPECT_STREQ(out, "abcdef");
  EXPECT_EQ(s.COPY(nullptr, 3), nullptr);
  char* fresh = nullptr;
  s.COPY(fresh);
  EXPECT_STREQ(fresh, "abcdef");
  delete[] fresh;
}

TEST_F(StrppTest, FindFirstNextPrevLast) {
  STRPP banana("banana");
  EXPECT_EQ(banana.FINDFIRST(STRPP("a")), 1);
  EXPECT_EQ(banana.FINDNEXT(), 3);
  EXPECT_EQ(banana.FINDNEXT(), 5);
  EXPECT_EQ(banana.FINDNEXT(), -1);
  EXPECT_EQ(banana.FINDNEXT(), -1);

  STRPP s("abxab");
  EXPECT_EQ(s.FINDLAST(STRPP("ab")), 3);
  EXPECT_EQ(s.FINDPREV(), 0);
  EXPECT_EQ(s.FINDPREV(), -1);
  STRPP t("ab");
  EXPECT_EQ(t.FINDLAST(STRPP("ab")), 0);
  EXPECT_EQ(t.FINDPREV(), -1);
  // Another string cannot continue someone else's search.
  EXPECT_EQ(banana.FINDFIRST(STRPP("n")), 2);
  EXPECT_EQ(s.FINDNEXT(), -1);
}

// The rare roads of FINDNEXT: an empty search string steps one position at a time up to the
// end, a position moved by the caller is where the search goes on, and one moved out of the
// text ends it.
TEST_F(StrppTest, FindNextWithEmptyStringAndMovedPosition) {
  STRPP abc("abc");
  EXPECT_EQ(abc.FINDFIRST(STRPP("")), 0);
  EXPECT_EQ(abc.FINDNEXT(), 1);
  EXPECT_EQ(abc.FINDNEXT(), 2);
  EXPECT_EQ(abc.FINDNEXT(), 3);
  EXPECT_EQ(abc.FINDNEXT(), -1);

  STRPP words("one two one two one");
  EXPECT_EQ(words.FINDFIRST(STRPP("one")), 0);
  STRPP::FINDPOS = 9;
  EXPECT_EQ(words.FINDNEXT(), 16);
  EXPECT_EQ(words.FINDNEXT(), -1);
  EXPECT_EQ(STRPP::FINDIN, nullptr);
  EXPECT_EQ(words.FINDFIRST(STRPP("two")), 4);
  STRPP::FINDPOS = -5;
  EXPECT_EQ(words.FINDNEXT(), -1);
  STRPP::FINDPOS = 1000;
  EXPECT_EQ(words.FINDNEXT(), -1);
  // Longer than what is left after the last match: none, and the search is over.
  EXPECT_EQ(words.FINDFIRST(STRPP("two one")), 4);
  EXPECT_EQ(words.FINDNEXT(), 12);
  EXPECT_EQ(words.FINDNEXT(), -1);
  EXPECT_EQ(STRPP::FINDPOS, -1);
}

// Each step reads the search state afresh, in the caller's inline step as in the library: a
// search string replaced mid-search, a text changed or shortened under it, a search string
// of another length (the inline step takes 4 to 8 characters, the library the rest).
TEST_F(StrppTest, FindNextSeesStateChangedBetweenSteps) {
  STRPP s("abcd xyz abcd wxyz abcd");
  EXPECT_EQ(s.FINDFIRST(STRPP("abcd")), 0);
  STRPP::FINDSTR = "wxyz";
  EXPECT_EQ(s.FINDNEXT(), 14);
  STRPP::FINDSTR = "abcd";
  s.PTR()[19] = 'X';  // the last "abcd" is gone
  EXPECT_EQ(s.FINDNEXT(), -1);
  EXPECT_EQ(STRPP::FINDIN, nullptr);

  EXPECT_EQ(s.FINDFIRST(STRPP("abcd")), 0);
  s.LEFT(12);  // "abcd xyz abc": the second match is cut off
  EXPECT_EQ(s.FINDNEXT(), -1);

  STRPP many("x a x a x");
  EXPECT_EQ(many.FINDFIRST(STRPP("a")), 2);
  EXPECT_EQ(many.FINDNEXT(), 6);
  STRPP::FINDSTR = "a x";
  STRPP::FINDPOS = 0;
  EXPECT_EQ(many.FINDNEXT(), 2);
  STRPP::FINDSTR = "x a x a";
  STRPP::FINDPOS = -1;
  EXPECT_EQ(many.FINDNEXT(), -1);  // a negative position ends nothing but finds nothing
  STRPP::FINDSTR = "x a x a x";  // nine characters: the library's road
  EXPECT_EQ(many.FINDFIRST(STRPP::FINDSTR), 0);
  EXPECT_EQ(many.FINDNEXT(), -1);
}

TEST_F(StrppTest, SearchStateForgetsStringThatDied) {
  {
    STRPP gone("needle in hay");
    EXPECT_EQ(gone.FINDFIRST(STRPP("in")), 7);
    EXPECT_EQ(STRPP::FINDIN, &gone);
  }
  EXPECT_EQ(STRPP::FINDIN, nullptr);
  // A new string at the same place cannot pick the search up.
  STRPP next("in in in");
  EXPECT_EQ(next.FINDNEXT(), -1);
}

TEST_F(StrppTest, SplitKeepsEmptyPartsAndReturnsZeroWithoutSeparator) {
  STRPP* parts = nullptr;
  ASSERT_EQ(SPLIT(STRPP("a,b,,c"), parts, STRPP(",")), 4);
  EXPECT_EQ(str(parts[0]), "a");
  EXPECT_EQ(str(parts[1]), "b");
  EXPECT_EQ(str(parts[2]), "");
  EXPECT_EQ(str(parts[3]), "c");
  RELEASESPLITBUF(parts);
  EXPECT_EQ(parts, nullptr);
  EXPECT_EQ(STRPP("abc").SPLIT(parts, STRPP(",")), 0);
  EXPECT_EQ(parts, nullptr);
}

TEST_F(StrppTest, ComparisonsFollowCaseSetting) {
  STRPP upper("ABC"), lower("abc");
  EXPECT_FALSE(upper == lower);
  EXPECT_TRUE(upper < lower);
  STRPP::SETCASESENSITIVITY(0);
  EXPECT_TRUE(upper == lower);
  EXPECT_TRUE(upper == "aBc");
  EXPECT_TRUE("abc" == upper);
  STRPP::SETCASESENSITIVITY(1);
  EXPECT_TRUE(upper != lower);
  // Bytes above 0x7F compare as unsigned in text comparisons.
  EXPECT_TRUE(STRPP("a") < STRPP("\xE9"));
}

TEST_F(StrppTest, ComparingWithCharacterUsesFirstCharacterOnly) {
  STRPP s("apple");
  EXPECT_TRUE(s == 'a');
  EXPECT_TRUE(s < 'b');
  EXPECT_TRUE(s > 'A');
  EXPECT_FALSE(STRPP("") == 'a');
}

TEST_F(StrppTest, NumberConversions) {
  EXPECT_EQ(str(STRPP(-42)), "-42");
  EXPECT_EQ(str(STRPP(4000000000ul)), "4000000000");
  long l = 0;
  EXPECT_EQ(STRPP("  -17xyz").VALUE(l), -17);
  int i = 5;
  EXPECT_EQ(STRPP("").VALUE(i), 0);
  double d = 0;
  EXPECT_DOUBLE_EQ(STRPP("2.5e1").VALUE(d), 25.0);
  STRPP s;
  s << 12 << ' ' << 3.5;
  EXPECT_EQ(str(s), "12 3.5000");
}

TEST_F(StrppTest, FloatFormatIsSharedAndOnlyOneFloatingConversion) {
  STRPP two(2.5, "%.2f");
  EXPECT_EQ(str(two), "2.50");
  STRPP later;
  later << 1.0;
  EXPECT_EQ(str(later), "1.00");  // the format stays for every later conversion
  const char* refused[] = {"%s", "%d", "%f %f", "%n", "%.2f%s", "x", "%*f", "%Lf", "%99999f"};
  for (const char* f : refused) {
    STRPP v(1.5, f);
    EXPECT_EQ(str(v), "1.50") << f;
    EXPECT_EQ(str(STRPP::FPFORMAT), "%.2f") << f;
  }
  STRPP::SETFLOATFORMAT("%%%.1e%%");
  STRPP pct;
  pct << 1500.0;
  EXPECT_EQ(str(pct), "%1.5e+03%");
  STRPP::SETFLOATFORMAT(nullptr);
  EXPECT_EQ(str(STRPP::FPFORMAT), "%%%.1e%%");
}

TEST_F(StrppTest, LongTextsBeyond32767Work) {
  STRPP s;
  std::string expect;
  for (int i = 0; i < 5000; ++i) {
    s += "0123456789";
    expect += "0123456789";
  }
  ASSERT_EQ(s.LENGTH(), 50000);
  EXPECT_EQ(str(s), expect);
  EXPECT_EQ(s[49999], '9');
  EXPECT_EQ(s.FINDLAST(STRPP("89")), 49998);
  s.DELETE(40000, 0);
  EXPECT_EQ(s.LENGTH(), 40000);
}

TEST_F(StrppTest, StreamExtractionReadsWholeLongWord) {
  std::string word(1000, 'w');
  std::istringstream in("  " + word + " next");
  STRPP a, b;
  in >> a >> b;
  EXPECT_EQ(str(a), word);
  EXPECT_EQ(str(b), "next");
  std::ostringstream out;
  out << a(0, 3) << '|' << b;
  EXPECT_EQ(out.str(), "www|next");
}

TEST_F(StrppTest, OperatorsBuildNewStrings) {
  STRPP ab("ab");
  EXPECT_EQ(str(ab + "c"), "abc");
  EXPECT_EQ(str("x" + ab), "xab");
  EXPECT_EQ(str(ab * 3), "ababab");
  EXPECT_EQ(str(2 * ab), "abab");
  EXPECT_EQ(str(ab * 1), "ab");
  EXPECT_EQ(INDEX("hello", "ll"), 2);
  EXPECT_EQ(INDEX("hello", "z"), -1);
  EXPECT_EQ(str(LEFT("hello", 2)), "he");
  EXPECT_EQ(str(TRIM("  hi  ", 1)), "hi");
  EXPECT_EQ(str(ab.SUBSTR(1, 5)), "b");
}

// Every needle length (the short ones are compared as words) finds what std::string finds,
// in order, including overlapping occurrences.
TEST_F(StrppTest, FindNextAgreesWithStdFindAtEveryNeedleLength) {
  std::string text;
  unsigned seed = 3;
  for (int i = 0; i < 4000; ++i) text += "ab"[((seed = seed * 1103515245u + 12345u) >> 16) % 2];
  STRPP s(text.c_str());
  for (int n = 1; n <= 20; ++n) {
    std::string needle = text.substr(static_cast<size_t>(n) * 37, static_cast<size_t>(n));
    std::vector<int> want, got;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) want.push_back(static_cast<int>(p));
    for (int p = s.FINDFIRST(STRPP(needle.c_str())); p >= 0; p = s.FINDNEXT()) got.push_back(p);
    ASSERT_EQ(got, want) << "length " << n;
  }
}

// A match that ends on the text's last byte is found, and a needle cut off by the text's end
// is not, at every needle length and every distance from the previous match.
TEST_F(StrppTest, FindNextReachesTheTextsLastByteAndNoFurther) {
  for (int n = 1; n <= 12; ++n) {
    std::string needle;
    for (int i = 0; i < n; ++i) needle += static_cast<char>('a' + i);
    for (int gap = 0; gap <= 40; ++gap) {
      std::string text = needle + std::string(static_cast<size_t>(gap), 'z') + needle;
      STRPP s(text.c_str());
      ASSERT_EQ(s.FINDFIRST(STRPP(needle.c_str())), 0) << n << "/" << gap;
      ASSERT_EQ(s.FINDNEXT(), n + gap) << n << "/" << gap;
      ASSERT_EQ(s.FINDNEXT(), -1) << n << "/" << gap;
      std::string cut = text.substr(0, text.size() - 1);
      STRPP t(cut.c_str());
      ASSERT_EQ(t.FINDFIRST(STRPP(needle.c_str())), 0) << n << "/" << gap;
      ASSERT_EQ(t.FINDNEXT(), -1) << n << "/" << gap;
    }
  }
}

// Appends of texts of every short length at every alignment, and numbers at every fill of
// the buffer (they are written straight into its room), read back as std::string builds them.
TEST_F(StrppTest, AppendsAgreeWithStdStringAtEveryLengthAlignmentAndFill) {
  std::string pool(128, '\0');
  for (int start = 0; start < 16; ++start) {
    for (int len = 0; len <= 40; ++len) {
      std::string piece;
      for (int i = 0; i < len; ++i) piece += static_cast<char>('a' + (i + start) % 26);
      std::memcpy(&pool[static_cast<size_t>(start)], piece.c_str(), piece.size() + 1);
      STRPP s("x");
      s += &pool[static_cast<size_t>(start)];
      s << &pool[static_cast<size_t>(start)];
      ASSERT_EQ(str(s), "x" + piece + piece) << start << "/" << len;
    }
  }
  std::string want;
  STRPP s;
  for (int i = 0; i < 300; ++i) {
    long v = (i % 3 == 0) ? LONG_MIN + i : (i % 3 == 1 ? -i * 7919L : i * 104729L);
    unsigned long u = ULONG_MAX - static_cast<unsigned long>(i);
    s << v;
    s << u;
    s += ',';
    want += std::to_string(v) + std::to_string(u) + ",";
    ASSERT_EQ(str(s), want) << i;
  }
}

}  // namespace
