// The SSCEWD engine on the real en_US and en_GB dictionaries: the result bits of CHECKBLOCK as a
// table, the word walk, change lists and word lists (a file written through), suggestions.
#include "ssce.h"

#include <gtest/gtest.h>
#include <hunspell/hunspell.h>
#include <platform/test_support.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string bin_li(const char* name) { return platform::testing::program_folder() + "/" + name; }

class SsceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = SSCE_OPENSESSION();
    ASSERT_GE(s_, 0);
    us_ = SSCE_OPENLEX(s_, bin_li("ssce.li").c_str(), -1, -1);
    ASSERT_GE(us_, 0);
    changes_ = SSCE_CREATELEX(s_, nullptr, SSCE_CHANGE_LEX);
    ignore_ = SSCE_CREATELEX(s_, nullptr, SSCE_WORD_LEX);
  }
  void TearDown() override { SSCE_CLOSESESSION(s_); }
  int32_t first(const std::string& text, uint32_t options, std::string* word = nullptr, std::string* other = nullptr) {
    int16_t b = SSCE_OPENBLOCK(s_, text.c_str(), static_cast<int32_t>(text.size()), 300, 0);
    char w[26], o[26];
    int32_t r = SSCE_CHECKBLOCK(s_, b, options, w, 26, o, 26);
    if (word) *word = w;
    if (other) *other = o;
    SSCE_CLOSEBLOCK(s_, b);
    return r;
  }
  int16_t s_ = -1, us_ = -1, changes_ = -1, ignore_ = -1;
};

constexpr uint32_t kBase = SSCE_SUGGEST_PHONETIC_OPT | SSCE_REPORT_DOUBLED_WORD_OPT | SSCE_REPORT_MIXED_CASE_OPT |
                           SSCE_REPORT_MIXED_DIGITS_OPT;

TEST_F(SsceTest, ResultBitsTable) {
  SSCE_ADDTOLEX(s_, changes_, "teh", "the");
  struct Case {
    const char* text;
    uint32_t options;
    int32_t result;
    const char* word;
  } cases[] = {
      {"all good words here", kBase, SSCE_END_OF_BLOCK, ""},
      {"a speling mistake", kBase, SSCE_MISSPELLED_WORD, "speling"},
      {"see teh cat", kBase, SSCE_AUTO_CHANGE_WORD, "teh"},
      {"the the end", kBase, SSCE_DOUBLED_WORD, "the"},
      {"the the end", kBase & ~SSCE_REPORT_DOUBLED_WORD_OPT, SSCE_END_OF_BLOCK, ""},
      {"an eXample", kBase, SSCE_MIXED_CASE_WORD, "eXample"},
      {"an eXample", SSCE_IGNORE_MIXED_CASE_OPT, SSCE_END_OF_BLOCK, ""},
      {"call abc123 now", kBase, SSCE_MIXED_DIGITS_WORD, "abc123"},
      {"call abc123 now", SSCE_IGNORE_NUMERIC_WORD_OPT, SSCE_END_OF_BLOCK, ""},
      {"Zorblax came", kBase, SSCE_MISSPELLED_WORD, "Zorblax"},
      {"Zorblax came", kBase | SSCE_IGNORE_CAPPED_WORD_OPT, SSCE_END_OF_BLOCK, ""},
      {"it's 1999 don't", kBase, SSCE_END_OF_BLOCK, ""},
      {"", kBase, SSCE_END_OF_BLOCK, ""},
  };
  for (const Case& c : cases) {
    std::string word;
    EXPECT_EQ(first(c.text, c.options, &word), c.result) << c.text;
    EXPECT_EQ(word, c.word) << c.text;
  }
  std::string other;
  first("teh", kBase, nullptr, &other);
  EXPECT_EQ(other, "the");
}

TEST_F(SsceTest, BritishAndAmericanDictionaries) {
  EXPECT_EQ(first("the colour red", kBase), SSCE_MISSPELLED_WORD);
  int16_t gb = SSCE_OPENLEX(s_, bin_li("sscebr.li").c_str(), -1, -1);
  ASSERT_GE(gb, 0);
  SSCE_CLOSELEX(s_, us_);
  EXPECT_EQ(first("the colour red", kBase), SSCE_END_OF_BLOCK);
  EXPECT_LT(SSCE_OPENLEX(s_, "C:\\NOWHERE\\none.li", -1, -1), 0);
  EXPECT_LT(SSCE_OPENLEX(-1, bin_li("ssce.li").c_str(), -1, -1), 0);
}

TEST_F(SsceTest, BlockWalkReplaceDeleteAndInfo) {
  std::string text = "one twwo  three";
  int16_t b = SSCE_OPENBLOCK(s_, text.c_str(), static_cast<int32_t>(text.size()), 300, 0);
  char w[26], o[26];
  ASSERT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, w, 26, o, 26), SSCE_MISSPELLED_WORD);
  int32_t off = -1, len = -1;
  SSCE_GETBLOCKINFO(s_, b, &off, &len);
  EXPECT_EQ(off, 4);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(SSCE_REPLACEBLOCKWORD(s_, b, "two"), 0);
  SSCE_GETBLOCKINFO(s_, b, &off, &len);
  EXPECT_EQ(off, 9);  // "three" in "one two  three"
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, w, 26, o, 26), SSCE_END_OF_BLOCK);
  SSCE_CLOSEBLOCK(s_, b);
  // The word buffer is cut to its size.
  std::string longword(40, 'q');
  b = SSCE_OPENBLOCK(s_, longword.c_str(), 40, 300, 0);
  char small[5];
  std::memset(o, 'x', sizeof o);
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, small, 5, o, 1), SSCE_MISSPELLED_WORD);
  EXPECT_STREQ(small, "qqqq");
  EXPECT_EQ(SSCE_DELBLOCKWORD(s_, b), 0);
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, small, 5, o, 1), SSCE_END_OF_BLOCK);
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, 99, kBase, small, 5, o, 1), SSCE_BAD_ID_ERR);
  EXPECT_EQ(ssce::testing::walk_block("it's a don't-stop 42x 'q'", 25), 6);
}

TEST_F(SsceTest, SuggestionsScoredAndBounded) {
  char buf[261];
  int16_t scores[10];
  int16_t n = SSCE_SUGGEST(s_, "speling", -1, buf, sizeof buf, scores, 10);
  ASSERT_GT(n, 0);
  EXPECT_LE(n, 10);
  bool has_spelling = false;
  const char* p = buf;
  for (int i = 0; i < n; ++i, p += std::strlen(p) + 1) {
    if (std::string(p) == "spelling") has_spelling = true;
    EXPECT_EQ(scores[i], 100 - 5 * i);
  }
  EXPECT_EQ(*p, 0);
  EXPECT_TRUE(has_spelling);
  char tiny[12];
  std::memset(tiny, 'z', sizeof tiny);
  n = SSCE_SUGGEST(s_, "speling", -1, tiny, 12, scores, 10);
  EXPECT_GE(n, 0);
  EXPECT_NE(std::memchr(tiny, 0, 12), nullptr);
}

// Word boundaries over every byte value: letters are the ASCII letters and the bytes from
// 0xC0 up, digits belong to words, an apostrophe only between word characters.
TEST_F(SsceTest, WordCharactersAcrossTheByteRange) {
  for (int c = 1; c < 256; ++c) {
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0xC0 || c == '\'';
    std::string text = std::string("ab") + static_cast<char>(c) + "cd";
    EXPECT_EQ(ssce::testing::walk_block(text.data(), text.size()), word ? 1 : 2) << "byte " << c;
  }
  EXPECT_EQ(ssce::testing::walk_block("'ab' x'", 7), 2);
  EXPECT_EQ(ssce::testing::walk_block("a''b", 4), 2);
}

// How case and the lexicons meet: doubled words compare without case, change lists and word
// lists are looked up by the lower-case word, a word list also holds words as written, and the
// word reported is the one that stopped the walk (the words before it leave no trace).
TEST_F(SsceTest, CaseAndLexiconsDecideEachWord) {
  SSCE_ADDTOLEX(s_, changes_, "Teh", "the");
  SSCE_ADDTOLEX(s_, ignore_, "Qvxx", nullptr);
  struct Case {
    const char* text;
    uint32_t options;
    int32_t result;
    const char* word;
    const char* other;
  } cases[] = {
      {"The the end", kBase, SSCE_DOUBLED_WORD, "the", ""},
      {"the THE end", kBase, SSCE_DOUBLED_WORD, "THE", ""},
      {"the, the end", kBase, SSCE_END_OF_BLOCK, "", ""},
      {"the\tthe", kBase, SSCE_DOUBLED_WORD, "the", ""},
      {"cat TEH dog", kBase, SSCE_AUTO_CHANGE_WORD, "TEH", "the"},
      {"qvxx, QVXX; Qvxx", kBase, SSCE_END_OF_BLOCK, "", ""},
      {"qvXx", kBase & ~SSCE_REPORT_MIXED_CASE_OPT, SSCE_END_OF_BLOCK, "", ""},
      {"good words and then zqxwv", kBase, SSCE_MISSPELLED_WORD, "zqxwv", ""},
      {"caf\xE9", kBase, SSCE_MISSPELLED_WORD, "caf\xE9", ""},
      {"abc123 zqxwv", kBase & ~SSCE_REPORT_MIXED_DIGITS_OPT, SSCE_MISSPELLED_WORD, "zqxwv", ""},
      {"iPhone", kBase, SSCE_MIXED_CASE_WORD, "iPhone", ""},
      {"ZQXWV", kBase, SSCE_MISSPELLED_WORD, "ZQXWV", ""},
      {"don't stop", kBase, SSCE_END_OF_BLOCK, "", ""},
      {"12 345", kBase, SSCE_END_OF_BLOCK, "", ""},
  };
  for (const Case& c : cases) {
    std::string word, other;
    EXPECT_EQ(first(c.text, c.options, &word, &other), c.result) << c.text;
    EXPECT_EQ(word, c.word) << c.text;
    EXPECT_EQ(other, c.other) << c.text;
  }
  // The walk goes on after a reported word, and a replaced word is not a doubled one's twin.
  std::string text = "zqxwv zqxwv the end";
  int16_t b = SSCE_OPENBLOCK(s_, text.c_str(), static_cast<int32_t>(text.size()), 300, 0);
  char w[26], o[26];
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, w, 26, o, 26), SSCE_MISSPELLED_WORD);
  EXPECT_EQ(SSCE_REPLACEBLOCKWORD(s_, b, "the"), 0);
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, w, 26, o, 26), SSCE_MISSPELLED_WORD);
  EXPECT_STREQ(w, "zqxwv");
  EXPECT_EQ(SSCE_NEXTBLOCKWORD(s_, b), 0);
  EXPECT_EQ(SSCE_CHECKBLOCK(s_, b, kBase, w, 26, o, 26), SSCE_END_OF_BLOCK);
  EXPECT_STREQ(w, "");
  SSCE_CLOSEBLOCK(s_, b);
}

// A whole walk of a block as "result:word" pairs, every reported word passed by NEXTBLOCKWORD;
// `edit` (when given) acts on the block after the first result instead.
std::string walk(int16_t session, const std::string& text, uint32_t options, int16_t (*edit)(int16_t, int16_t) = nullptr) {
  int16_t b = SSCE_OPENBLOCK(session, text.c_str(), static_cast<int32_t>(text.size()), static_cast<int32_t>(text.size()) + 1, 0);
  std::string out;
  char w[64], o[64];
  for (int step = 0; step < 100000; ++step) {
    const int32_t r = SSCE_CHECKBLOCK(session, b, options, w, 64, o, 64);
    out += std::to_string(r) + ":" + w + " ";
    if (r == SSCE_END_OF_BLOCK || r < 0) break;
    if (step == 0 && edit) edit(session, b);
    else SSCE_NEXTBLOCKWORD(session, b);
  }
  SSCE_CLOSEBLOCK(session, b);
  return out;
}

int16_t replace_by_the(int16_t session, int16_t block) { return SSCE_REPLACEBLOCKWORD(session, block, "the"); }

// With the dictionary alone no word list needs the word copied out, and Hunspell reads it where
// it stands in the block: the walk still reports the same words, a word at the very end of the
// text included, and the byte behind each word is back in place for the next step (the doubled
// word after a misspelled one is seen across the blank behind it). The word before is found
// where it stands in the text: after a replacement it is the new word.
TEST_F(SsceTest, DictionaryAloneWalksAsWithWordLists) {
  const int16_t alone = SSCE_OPENSESSION();
  ASSERT_GE(alone, 0);
  ASSERT_GE(SSCE_OPENLEX(alone, bin_li("ssce.li").c_str(), -1, -1), 0);
  struct Case {
    const char* text;
    int16_t (*edit)(int16_t, int16_t);
    const char* walked;
  } cases[] = {
      {"zqxwv zqxwv speling", nullptr, "1:zqxwv 128:zqxwv 1:speling 64: "},
      {"good dogs' zqxwv", nullptr, "1:zqxwv 64: "},
      {"zqxwv", nullptr, "1:zqxwv 64: "},
      {"it's don't-stop", nullptr, "64: "},
      {"zqxwvqq the end", replace_by_the, "1:zqxwvqq 128:the 64: "},
      {"the zqxwv the", SSCE_DELBLOCKWORD, "1:zqxwv 64: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk(alone, c.text, kBase, c.edit), c.walked) << c.text;
    EXPECT_EQ(walk(s_, c.text, kBase, c.edit), c.walked) << c.text;
  }
  SSCE_CLOSESESSION(alone);
}

// A real document (the GPL's text as Debian ships it), paragraph by paragraph: the misspellings
// the engine reports with the dictionary alone are those of Hunspell's own spell call on each
// word of the engine's rules, and those it reports with word lists open beside it.
TEST_F(SsceTest, RealDocumentMatchesHunspellWordByWord) {
  std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
  if (!in) GTEST_SKIP() << "no GPL-3 text here";
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> paragraphs;
  const std::string doc = all.str();
  for (size_t at = 0; at < doc.size();) {
    size_t end = doc.find("\n\n", at);
    if (end == std::string::npos) end = doc.size();
    paragraphs.push_back(doc.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GT(paragraphs.size(), 100u);
  const int16_t alone = SSCE_OPENSESSION();
  ASSERT_GE(SSCE_OPENLEX(alone, bin_li("ssce.li").c_str(), -1, -1), 0);
  Hunhandle* h = Hunspell_create("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  ASSERT_NE(nullptr, h);
  auto letter = [](unsigned char c) { return std::isalpha(c) || c >= 0xC0; };
  auto word_byte = [&](unsigned char c) { return letter(c) || std::isdigit(c); };
  std::string engine, with_lists, hunspell;
  size_t words = 0;
  for (const std::string& p : paragraphs) {
    engine += walk(alone, p, 0);
    with_lists += walk(s_, p, 0);
    for (size_t i = 0; i < p.size();) {
      while (i < p.size() && !word_byte(static_cast<unsigned char>(p[i]))) ++i;
      size_t j = i;
      while (j < p.size() && (word_byte(static_cast<unsigned char>(p[j])) ||
                              (p[j] == '\'' && j > i && j + 1 < p.size() && word_byte(static_cast<unsigned char>(p[j + 1])))))
        ++j;
      if (j > i) {
        const std::string w = p.substr(i, j - i);
        ++words;
        const bool digits = std::any_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        const bool letters = std::any_of(w.begin(), w.end(), [&](char c) { return letter(static_cast<unsigned char>(c)); });
        if (letters && !digits && !Hunspell_spell(h, w.c_str())) hunspell += "1:" + w + " ";
      }
      i = j;
    }
    hunspell += "64: ";
  }
  Hunspell_destroy(h);
  SSCE_CLOSESESSION(alone);
  EXPECT_GT(words, 5000u);
  EXPECT_NE(std::string::npos, hunspell.find("1:"));  // the licence has words the dictionary lacks
  EXPECT_EQ(hunspell, engine);
  EXPECT_EQ(with_lists, engine);
}

TEST_F(SsceTest, WordListFilesReadAndWrittenThrough) {
  platform::testing::TempDriveRoot root;
  {
    std::ofstream(root.host("c/user.dic"), std::ios::binary) << "zorblax\r\nqwzz\n\n  spaced  \r\n";
  }
  int16_t user = SSCE_OPENLEX(s_, "C:\\USER.DIC", 0, 0);
  ASSERT_GE(user, 0);
  EXPECT_EQ(first("zorblax qwzz spaced", kBase), SSCE_END_OF_BLOCK);
  EXPECT_EQ(SSCE_ADDTOLEX(s_, user, "flurbo", nullptr), 0);
  EXPECT_EQ(first("flurbo", kBase), SSCE_END_OF_BLOCK);
  std::ifstream in(root.host("c/user.dic"), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("flurbo\r\n"), std::string::npos);
  // A named word list that does not exist yet is created.
  int16_t fresh = SSCE_CREATELEX(s_, "C:\\NEW.DIC", SSCE_WORD_LEX);
  ASSERT_GE(fresh, 0);
  SSCE_ADDTOLEX(s_, fresh, "glimbo", nullptr);
  std::ifstream in2(root.host("c/NEW.DIC"), std::ios::binary);
  std::stringstream all2;
  all2 << in2.rdbuf();
  EXPECT_EQ(all2.str(), "glimbo\r\n");
  // A damaged list: the lines it can read.
  std::string damaged("good\r\nba\0d\r\nfine\n", 17);
  EXPECT_EQ(ssce::testing::parse_word_list(damaged.data(), damaged.size()), 2);
}

}  // namespace
