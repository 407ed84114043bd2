// REGEXP: compiled form, matching, SUB/GSUB/SPLIT and the step budget.
#include <qvtraits/regexp.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the length from LENGTH because compiled code can hold a zero byte, as the code for "[]"
// does, and a plain C string would end there.
std::string str(const STRPP& s) {
  const char* t = s;
  return t ? std::string(t, static_cast<size_t>(s.LENGTH())) : std::string();
}

// The text is copied out while the temporary REGEXP still exists.
std::string code(const char* pattern) { return str(REGEXP(pattern).GETCODE()); }

TEST(RegexpCompile, CompiledFormOfThePart) {
  // Each '|' is followed by its left alternative, closed by 'e', and then the right one: "cae"
  // against "|cbecce", which splits again into "cbe" and "cce". A literal is written as 'c' and
  // the character.
  EXPECT_EQ(code("a|b|c"), "|cae|cbecce");
  // The byte after '*' is the length of the repeated code, 2 for "ca". The literal is split in two
  // because "\x02ca" would be read as one longer hex escape.
  EXPECT_EQ(code("a*"), std::string("*\x02" "cae"));
  // Ranges are written out: a-c becomes a count of 3 and the characters abc. A negated class
  // starts with ']' instead.
  EXPECT_EQ(code("[a-c]"), std::string("[\x03" "abce"));
  EXPECT_EQ(code("[^./]"), std::string("]\x02./e"));
  EXPECT_EQ(code("^a.$"), "^ca.$e");
  EXPECT_EQ(code("\\t\\101\\\\"), "c\tcAc\\e");
  // The explicit size 3 keeps the zero count byte, where the constructor would otherwise stop.
  EXPECT_EQ(code("[]"), std::string("[\x00" "e", 3));
}

TEST(RegexpCompile, InvalidPatternsCompileToNothingAndNeverMatch) {
  for (const char* bad : {"a)", "(a", "*a", "a^b", "[ab", "", "a**", "\\", "|*"}) {
    REGEXP re(bad);
    EXPECT_FALSE(re.ISVALID()) << bad;
    // The text contains "a^b" and "ab" literally, so a bad pattern that fell back to plain text
    // would be found here.
    EXPECT_EQ(INDEX(STRPP("a^b ab aab"), re), -1) << bad;
  }
  // A class carries its member count in one byte of the code, and 300 does not fit in a byte.
  std::string long_class = "[";
  for (int i = 0; i < 300; ++i) long_class += static_cast<char>('a' + i % 26);
  long_class += "]";
  EXPECT_FALSE(REGEXP(long_class.c_str()).ISVALID());
  // The closure needs the length of the repeated code, and 300 literals take 600 bytes. The same
  // group without '*' needs no such length and compiles.
  std::string long_factor = "(" + std::string(300, 'x') + ")*";
  EXPECT_FALSE(REGEXP(long_factor.c_str()).ISVALID());
  EXPECT_TRUE(REGEXP(("(" + std::string(300, 'x') + ")").c_str()).ISVALID());
}

// A start of -1 with length 0 means no match; a start of 0 or more with length 0 is an empty
// match.
struct MatchCase {
  const char* pattern;
  const char* text;
  int start;
  int length;
};

TEST(RegexpMatch, Table) {
  // Rows worth knowing when changing the matcher: "x*" matches emptily at 0 in "abc" but finds
  // nothing in an empty text; "ab|abcd" takes the longer alternative whatever the order; and in
  // "a*ab" on "aab" the closure must give back one 'a' for the rest to match.
  const MatchCase cases[] = {
      // literals and anchors
      {"b", "abc", 1, 1},
      {"^b", "abc", -1, 0},
      {"^a", "abc", 0, 1},
      {"c$", "abc", 2, 1},
      {"b$", "abc", -1, 0},
      {"x*", "abc", 0, 0},
      {"abc", "", -1, 0},
      {"x*", "", -1, 0},
      {"bc", "abcbc", 1, 2},
      // alternation: the longer alternative, groups
      {"ab|abcd", "abcde", 0, 4},
      {"abcd|ab", "abcxe", 0, 2},
      {"(ab)c|d", "abc", 0, 3},
      {"(ab)c|d", "xd", 1, 1},
      {"(a|b)+c", "xababc", 1, 5},
      {"^(Re|Fwd): ", "Fwd: hi", 0, 5},
      {"^(Re|Fwd): ", "x Re: hi", -1, 0},
      // closures
      {"a+b", "aaab", 0, 4},
      {"a?b", "b", 0, 1},
      {"a?b", "ab", 0, 2},
      {"a*ab", "aab", 0, 3},
      {"a.*b", "xa1b2b3", 1, 5},
      {"(ab)*c", "ababc", 0, 5},
      {"(ab)+", "xabab", 1, 4},
      {"colou?r", "the color red", 4, 5},
      // classes and escapes
      {"[^./]", "a/b", 0, 1},
      {"[^./]", "./", -1, 0},
      {"[a-]", "-", 0, 1},
      {"[a-]", "xa", 1, 1},
      {"[-a]", "-", 0, 1},
      {"[a-cx-z]+", "qqbyz!", 2, 3},
      {"[0-9]+", "ab 123 c", 3, 3},
      {"\\t", "a\tb", 1, 1},
      {"\\101", "xA", 1, 1},
      {"\\nX", "a\nX", 1, 2},
      {"\\.", "a.b", 1, 1},
      {"[\\]]", "a]", 1, 1},
      {"[]", "abc", -1, 0},
      {"[^]", "abc", 0, 1},
      {"[A-Za-z0-9._]+@[A-Za-z0-9.]+", "mail me at jo.doe@example.org now", 11, 18},
  };
  for (const MatchCase& c : cases) {
    REGEXP re(c.pattern);
    EXPECT_EQ(INDEX(STRPP(c.text), re), c.start) << c.pattern << " on " << c.text;
    // After a miss MATCHSTART is 0, the same as for a match at the start, so a miss must be told
    // from the returned -1.
    EXPECT_EQ(REGEXP::MATCHSTART, c.start < 0 ? 0 : c.start) << c.pattern;
    EXPECT_EQ(REGEXP::MATCHLENGTH, c.length) << c.pattern << " on " << c.text;
  }
  EXPECT_EQ(STRPP("hello").INDEX(REGEXP("l+")), 2);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 2);
}

TEST(RegexpMatch, AnchorHoldsOnlyAtStartOfWholeText) {
  REGEXP re("^a");
  // The arguments are text, length and start. The search from 1 sees an 'a' there, but that is not
  // the start of the text.
  EXPECT_EQ(re.MATCH("baa", 3, 1), -1);
  EXPECT_EQ(re.MATCH("abc", 3, 0), 0);
  STRPP target("aaa");
  EXPECT_EQ(GSUB(re, STRPP("x"), target, 0), 1);
  EXPECT_EQ(str(target), "xaa");
}

TEST(RegexpSub, ReplacementTextIsInsertedAsItStands) {
  STRPP target("one two two");
  // SUB changes the first match only. '&' does not stand for the matched text as it does in awk.
  EXPECT_EQ(SUB(REGEXP("two"), STRPP("[&]"), target), 1);
  EXPECT_EQ(str(target), "one [&] two");
  EXPECT_EQ(SUB(REGEXP("zzz"), STRPP("x"), target), 0);
  EXPECT_EQ(str(target), "one [&] two");
  STRPP all("a-b-c");
  EXPECT_EQ(GSUB(REGEXP("-"), STRPP("&\\"), all, 0), 2);
  EXPECT_EQ(str(all), "a&\\b&\\c");
}

TEST(RegexpSub, GsubTable) {
  // A max of 0 sets no limit. For "b*" on "abc" the empty match at 0 puts in "-" and steps over
  // 'a'; then "b" is replaced and 'c' is copied. No empty match is taken right after "b" or at the
  // end, so the count is 2.
  struct {
    const char* pattern;
    const char* replacement;
    const char* text;
    int max;
    int count;
    const char* result;
  } cases[] = {
      {"a", "aa", "banana", 0, 3, "baanaanaa"},
      {"a", "aa", "banana", 2, 2, "baanaana"},
      {"[0-9]+", "#", "a1b22c333", 0, 3, "a#b#c#"},
      {"x", "y", "abc", 0, 0, "abc"},
      {"ab|b", "X", "abbab", 0, 3, "XXX"},
      // empty matches: the replacement goes in and the search steps on
      {"x*", "-", "abc", 0, 3, "-a-b-c"},
      {"b*", "-", "abc", 0, 2, "-a-c"},
  };
  for (const auto& c : cases) {
    STRPP target(c.text);
    EXPECT_EQ(GSUB(REGEXP(c.pattern), STRPP(c.replacement), target, c.max), c.count) << c.pattern;
    EXPECT_EQ(str(target), c.result) << c.pattern;
  }
}

TEST(RegexpSplit, SplitsAtMatchesAndKeepsMatchState) {
  REGEXP ws("[ \t]+");
  // Leaves MATCHSTART 3 and MATCHLENGTH 1 behind; SPLIT searches too, and must put these shared
  // values back, as checked below.
  INDEX(STRPP("xx b"), REGEXP("b"));
  STRPP* parts = nullptr;
  ASSERT_EQ(SPLIT(STRPP("a b \t c"), parts, ws), 3);
  EXPECT_EQ(str(parts[0]), "a");
  EXPECT_EQ(str(parts[1]), "b");
  EXPECT_EQ(str(parts[2]), "c");
  // Each successful SPLIT hands over a new array, so the old one is released before parts is used
  // again.
  RELEASESPLITBUF(parts);
  EXPECT_EQ(REGEXP::MATCHSTART, 3);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 1);
  // Without a match the whole text comes back as one part, unlike SPLIT with a STRPP separator,
  // which answers 0.
  ASSERT_EQ(SPLIT(STRPP("abc"), parts, REGEXP("x")), 1);
  EXPECT_EQ(str(parts[0]), "abc");
  RELEASESPLITBUF(parts);
  ASSERT_EQ(SPLIT(STRPP(",a,"), parts, REGEXP(",")), 3);
  EXPECT_EQ(str(parts[0]), "");
  EXPECT_EQ(str(parts[2]), "");
  RELEASESPLITBUF(parts);
}

TEST(RegexpBudget, PathologicalPatternEndsWithoutMatch) {
  // Each closure retries the rest from every position: O(n^8) without a bound.
  REGEXP re("a*a*a*a*a*a*a*a*b");
  std::string text(40, 'a');
  // STEPBUDGET is shared by all REGEXP objects. Zero selects a built-in bound, not an unlimited
  // search: the match below still ends with the flag set.
  REGEXP::STEPBUDGET = 0;
  EXPECT_EQ(re.MATCH(text.c_str()), -1);
  EXPECT_EQ(REGEXP::BUDGETEXCEEDED, 1);
  // A search that fits its budget clears the flag.
  EXPECT_EQ(INDEX(STRPP("aab"), re), 0);
  EXPECT_EQ(REGEXP::BUDGETEXCEEDED, 0);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 3);
}

TEST(RegexpBudget, SmallBudgetStopsOrdinarySearchAndDeepNestingIsRefused) {
  REGEXP::STEPBUDGET = 10;
  std::string text(1000, 'x');
  text += "y";
  // The match exists, but ten steps cannot cross a thousand 'x', so -1 with BUDGETEXCEEDED set
  // means "not decided", not "absent".
  EXPECT_EQ(REGEXP("x*y").MATCH(text.c_str()), -1);
  EXPECT_EQ(REGEXP::BUDGETEXCEEDED, 1);
  // Puts the shared setting back, for the lines below and for later tests.
  REGEXP::STEPBUDGET = 0;
  EXPECT_EQ(REGEXP("x*y").MATCH(text.c_str()), 0);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 1001);
  // Thousands of nested optional parts end by the depth bound, not by a stack overflow.
  std::string pattern;
  for (int i = 0; i < 5000; ++i) pattern += "a?";
  pattern += "b";
  std::string as(5000, 'a');
  EXPECT_EQ(REGEXP(pattern.c_str()).MATCH(as.c_str()), -1);
  // Reaching the depth bound is reported through the same flag as running out of steps.
  EXPECT_EQ(REGEXP::BUDGETEXCEEDED, 1);
}

TEST(RegexpMatch, LongRepetitionsUseNoStack) {
  // Two million repetitions would exhaust the stack if each took a call; the single character and
  // the group must both avoid that.
  std::string text(2000000, 'z');
  text += "!";
  REGEXP re(".*!");
  EXPECT_EQ(re.MATCH(text.c_str()), 0);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 2000001);
  REGEXP group("(z)*!");
  EXPECT_EQ(group.MATCH(text.c_str()), 0);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 2000001);
}

TEST(RegexpMatch, AssignmentRecompilesAndCopiesMatchAlike) {
  REGEXP re("a+");
  // Assignment must replace the compiled code along with the text: a leftover "a+" would match at
  // 0 instead of 2.
  re = "b+";
  EXPECT_EQ(INDEX(STRPP("aabb"), re), 2);
  REGEXP copy(re);
  EXPECT_EQ(INDEX(STRPP("xbbb"), copy), 1);
  EXPECT_EQ(REGEXP::MATCHLENGTH, 3);
  EXPECT_EQ(str(copy), "b+");
}

// The search skips start positions (inside a leading run, or without the leading literals):
// it must find what trying every start in turn finds. The reference anchors the pattern and
// tries each start in turn.
TEST(RegexpMatch, SkippingSearchFindsWhatEveryStartFinds) {
  const char* patterns[] = {"a+b",  "[ab]+c", "a*b",     "b*",   ".+c", "[^c]+c", "ab+c", "aab|ab",
                            "abc?d", "(ab)+c", "abab",    "a+$",  "[a-c]*ca", "ca+",   "a+b+", "aac*"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  unsigned seed = 7;
  for (const char* pattern : patterns) {
    REGEXP re(pattern);
    // The parentheses make the anchor cover the whole pattern: in "^aab|ab" it would hold for the
    // first alternative only.
    REGEXP anchored((std::string("^(") + pattern + ")").c_str());
    ASSERT_TRUE(re.ISVALID()) << pattern;
    for (int round = 0; round < 300; ++round) {
      std::string text;
      int n = 1 + static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 24;
      // 'a' is listed twice to make runs of it common, since leading runs are what the search
      // skips over.
      for (int i = 0; i < n; ++i) text += "aabc"[((seed = seed * 1103515245u + 12345u) >> 16) % 4];
      int want = -1, want_len = 0;
      for (int s = 0; s < n && want < 0; ++s) {
        // The text is passed from s on with start 0, so '^' holds at each s in turn. MATCHLENGTH
        // is saved at once because the next MATCH overwrites it.
        if (anchored.MATCH(text.c_str() + s, n - s, 0) == 0) {
          want = s;
          want_len = REGEXP::MATCHLENGTH;
        }
      }
      int got = re.MATCH(text.c_str(), n, 0);
      ASSERT_EQ(got, want) << pattern << " in " << text;
      if (got >= 0) {
        ASSERT_EQ(REGEXP::MATCHLENGTH, want_len) << pattern << " in " << text;
      }
    }
  }
}

}  // namespace
