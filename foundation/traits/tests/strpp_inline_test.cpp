// STRPP's inline appends and search step as an optimised caller compiles them: this file is
// built with optimisation (see CMakeLists.txt), where appends of literals are copied in the
// caller and FINDNEXT's usual step runs there, so the roads are checked against std::string.
#include <qvtraits/qvtraits.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string str(const STRPP& s) { return std::string(static_cast<const char*>(s), static_cast<size_t>(s.LENGTH())); }

template <size_t N>
struct Literal {
  static constexpr auto text = [] {
    struct Chars {
      char c[N + 1];
    } out{};
    for (size_t i = 0; i < N; ++i) out.c[i] = static_cast<char>('A' + (i * 7 + N) % 26);
    return out;
  }();
};

// Appends a literal of length N (its length known to the compiler) to strings of every fill
// from empty to past their first growth, against std::string doing the same.
template <size_t N>
void check_literal_append() {
  const char* lit = Literal<N>::text.c;
  for (int fill = 0; fill <= 40; ++fill) {
    STRPP s(std::string(static_cast<size_t>(fill), 'f').c_str());
    std::string want(static_cast<size_t>(fill), 'f');
    for (int round = 0; round < 3; ++round) {
      s += Literal<N>::text.c;
      want += lit;
      ASSERT_EQ(str(s), want) << "length " << N << " fill " << fill << " round " << round;
      ASSERT_EQ(static_cast<const char*>(s)[s.LENGTH()], '\0');
      ASSERT_LT(s.LENGTH(), s.CAPACITY());
    }
  }
}

template <size_t... N>
void check_literal_appends(std::index_sequence<N...>) {
  (check_literal_append<N>(), ...);
}

TEST(StrppInline, LiteralAppendsAgreeWithStdStringAtEveryLengthAndFill) {
  check_literal_appends(std::make_index_sequence<41>());
}

TEST(StrppInline, AppendsToStringsWithoutBufferOrRoomGoToTheLibrary) {
  STRPP none;
  none += "";
  EXPECT_EQ(none.LENGTH(), 0);
  EXPECT_NE(static_cast<const char*>(none), nullptr);  // an append gives the string a buffer
  STRPP empty;
  empty += 'c';
  EXPECT_EQ(str(empty), "c");
  const char* null_text = nullptr;
  STRPP kept("kept");
  kept += null_text;
  EXPECT_EQ(str(kept), "kept");
  // Characters one by one across several growths.
  STRPP chars;
  std::string want;
  for (int i = 0; i < 1000; ++i) {
    chars += static_cast<char>('a' + i % 26);
    want += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(str(chars), want);
}

// A parse cursor's view (a buffer pointer moved into its allocation) keeps its room right.
TEST(StrppInline, AppendsToAMovedViewStayInsideTheAllocation) {
  PARSESTRING p("alpha beta gamma");
  p += 6;  // the view now starts at "beta"
  STRPP& view = p;
  const int room = view.CAPACITY() - view.LENGTH() - 1;
  for (int i = 0; i < room + 3; ++i) view += '!';
  EXPECT_EQ(str(view), "beta gamma" + std::string(static_cast<size_t>(room + 3), '!'));
}

TEST(StrppInline, FindAllAgreesWithStdStringForEveryNeedleLength) {
  std::string text;
  unsigned seed = 7;
  for (int i = 0; i < 6000; ++i) text += "abc "[((seed = seed * 1103515245u + 12345u) >> 16) % 4];
  STRPP s(text.c_str());
  for (size_t n = 1; n <= 12; ++n) {
    const std::string needle = text.substr(n * 41, n);
    std::vector<int> want, got;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
      want.push_back(static_cast<int>(p));
    for (int p = s.FINDFIRST(STRPP(needle.c_str())); p >= 0; p = s.FINDNEXT()) got.push_back(p);
    ASSERT_EQ(got, want) << "length " << n;
  }
}

// Candidates (the first character found) that are not the match, next to each other, at the
// last start and past it; after the last match the search is closed and stays closed.
TEST(StrppInline, FindAllSkipsCandidatesThatAreNotTheMatch) {
  struct Case {
    const char* text;
    const char* needle;
  };
  const Case cases[] = {
      {"budget budgeX budget", "budget"},     // a candidate between two matches
      {"bbbbudget", "budget"},                // candidates back to back before the match
      {"budget xbudgeX", "budget"},           // the one candidate left, at the last start, is not it
      {"budget budge", "budget"},             // a candidate too near the end to be a start
      {"abcdabcdabcd", "abcd"},               // matches back to back, four characters
      {"abcdefgh abcdefgX abcdefgh", "abcdefgh"},  // eight characters, last byte differs
      {"aXcdefgh abcdefgh", "abcdefgh"},      // second byte differs: first word checked
      {"aaaaaaa", "aaaa"},                    // overlapping matches
  };
  for (const Case& c : cases) {
    const std::string text = c.text, needle = c.needle;
    std::vector<int> want, got;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
      want.push_back(static_cast<int>(p));
    STRPP s(c.text);
    for (int p = s.FINDFIRST(STRPP(c.needle)); p >= 0; p = s.FINDNEXT()) {
      got.push_back(p);
      ASSERT_EQ(STRPP::FINDPOS, p);
    }
    EXPECT_EQ(got, want) << c.text;
    EXPECT_EQ(STRPP::FINDPOS, -1) << c.text;
    EXPECT_EQ(STRPP::FINDIN, nullptr) << c.text;
    EXPECT_EQ(s.FINDNEXT(), -1) << c.text;
  }
}

// Every road of a step (the inline one for search strings of 4 to 8, the library's for the
// others, and FINDFIRST's) leaves FINDPOS at the position it answers, and a position the caller
// stores inside the loop is the one the next step starts from: here each step is sent past the
// whole of the last match, so only matches that do not overlap are found.
TEST(StrppInline, EveryRoadKeepsThePositionAndHonoursOneTheCallerStores) {
  const std::string text = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa baaaaaaaaaaaab aaaaaaaaaaaaaaaaaaaa";
  STRPP s(text.c_str());
  for (size_t n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    const std::string needle(n, 'a');
    std::vector<int> all, apart, got_all, got_apart;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) all.push_back(static_cast<int>(p));
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + n)) apart.push_back(static_cast<int>(p));
    for (int p = s.FINDFIRST(STRPP(needle.c_str())); p >= 0; p = s.FINDNEXT()) {
      ASSERT_EQ(STRPP::FINDPOS, p);
      got_all.push_back(p);
    }
    EXPECT_EQ(got_all, all);
    for (int p = s.FINDFIRST(STRPP(needle.c_str())); p >= 0; p = s.FINDNEXT()) {
      ASSERT_EQ(STRPP::FINDPOS, p);
      got_apart.push_back(p);
      STRPP::FINDPOS = p + static_cast<int>(n) - 1;
    }
    EXPECT_EQ(got_apart, apart);
    EXPECT_EQ(STRPP::FINDPOS, -1);
  }
}

// The state a step reads may have been changed between steps: the position moved by the
// caller (back, forward, negative, past the end), the text shortened, a search opened on
// another string.
TEST(StrppInline, FindNextReadsTheStateAsItIsNow) {
  STRPP s("budget budget budget budget");
  ASSERT_EQ(s.FINDFIRST(STRPP("budget")), 0);
  STRPP::FINDPOS = 10;  // forward, past the second match's start
  EXPECT_EQ(s.FINDNEXT(), 14);
  STRPP::FINDPOS = 0;  // back
  EXPECT_EQ(s.FINDNEXT(), 7);
  STRPP::FINDPOS = -5;
  EXPECT_EQ(s.FINDNEXT(), -1);
  STRPP::FINDPOS = 1000;
  EXPECT_EQ(s.FINDNEXT(), -1);
  STRPP::FINDPOS = 7;
  EXPECT_EQ(s.FINDNEXT(), 14);
  s.LEFT(19);  // "budget budget budge": no room for another match
  EXPECT_EQ(s.FINDNEXT(), -1);
  EXPECT_EQ(STRPP::FINDIN, nullptr);
  STRPP other("budget budget");
  ASSERT_EQ(other.FINDFIRST(STRPP("budget")), 0);
  EXPECT_EQ(s.FINDNEXT(), -1);  // the open search is on the other string
  EXPECT_EQ(other.FINDNEXT(), 7);
}

}  // namespace
