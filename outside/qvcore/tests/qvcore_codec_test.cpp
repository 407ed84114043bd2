// QVCORE password forms: ordinal 2 (scramble), 15 and 16 (character pairs), and the chain the
// settings pages use: 2 then 15 to store, 16 then 2 to read back.
#include "qvcore.h"

#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

class PasswordCodecTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;

  // What a settings page writes: 2 (mode 0) then 15 (text, out, 32, 59).
  static std::string store(const std::string& clear, WORD* ok = nullptr) {
    std::string scrambled = QVSCRAMBLE(0, clear.c_str());
    char out[QVCORE_STORED_PASSWORD_MAX + 1];
    WORD r = QVENCODECHARS(scrambled.c_str(), out, 32, 59);
    if (ok) *ok = r;
    return out;
  }
  // What it reads back: 16 (stored, out, 59, 32) then 2 (mode 1).
  static std::string load(const std::string& stored) {
    char out[QVCORE_STORED_PASSWORD_MAX + 1];
    EXPECT_NE(QVDECODECHARS(stored.c_str(), out, 59, 32), 0);
    return QVSCRAMBLE(1, out);
  }
};

std::string all_printable() {
  std::string s;
  for (int c = 0x20; c <= 0x7E && s.size() < 50; ++c) s += static_cast<char>(c);
  return s;
}

TEST_F(PasswordCodecTest, StoredFormReadsBackExactly) {
  const std::string cases[] = {"", "secret", "with blank", "semi;colon", ";;;", " lead and trail ",
                               "quote\"s'", "\xE9t\xE9 8-bit", all_printable(), "{fax}"};
  for (const std::string& clear : cases) {
    SCOPED_TRACE(clear);
    WORD ok = 0;
    std::string stored = store(clear, &ok);
    ASSERT_NE(ok, 0);
    // No blank is left for the profile reader to trim, and the form grows only by its ';'s.
    EXPECT_EQ(stored.find(' '), std::string::npos);
    EXPECT_EQ(stored.size(), clear.size() + std::count(clear.begin(), clear.end(), ';'));
    EXPECT_EQ(load(stored), clear);
  }
}

TEST_F(PasswordCodecTest, ScrambleIsLengthPreservingAndKeepsBlanksSemicolonsAndEightBit) {
  std::string clear = "pass word;\xE9x";
  std::string scrambled = QVSCRAMBLE(0, clear.c_str());
  ASSERT_EQ(scrambled.size(), clear.size());
  EXPECT_EQ(scrambled[4], ' ');
  EXPECT_EQ(scrambled[9], ';');
  EXPECT_EQ(scrambled[10], '\xE9');
  for (char c : scrambled) {
    unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u == ' ' || u == ';' || u == 0xE9 || (u >= 0x21 && u <= 0x7E));
  }
  EXPECT_EQ(scrambled.find("pass"), std::string::npos);
  EXPECT_EQ(std::string(QVSCRAMBLE(1, scrambled.c_str())), clear);
  // The library buffer handed straight back in.
  EXPECT_EQ(std::string(QVSCRAMBLE(1, QVSCRAMBLE(0, clear.c_str()))), clear);
  // The same letter scrambles differently by position: no single-letter substitution.
  std::string same = QVSCRAMBLE(0, "aaaaaaaa");
  EXPECT_GT(std::count(same.begin(), same.end(), same[0]), 0);
  EXPECT_LT(std::count(same.begin(), same.end(), same[0]), 8);
}

TEST_F(PasswordCodecTest, ClearTextNeverReachesTheStoredForm) {
  std::string stored = store("hunter2");
  EXPECT_EQ(stored.find("hunter"), std::string::npos);
  EXPECT_NE(stored, "hunter2");
}

// Known answers of the stored form, worked by hand from the rule: the alphabet is 0x21..0x7E
// without ';' (93 characters); the character at position i moves forward by
// (key[i mod key length] + 7i) mod 93; blanks, ';' and 8-bit bytes stay; then each ';'
// becomes ";;" and each blank ';'. With key "QVCORE": 'A' at 0 moves by 'Q' = 81, from
// index 31 to 112 mod 93 = 19, which is '4'; 't' at 1 moves by ('V' + 7) mod 93 = 0.
TEST_F(PasswordCodecTest, StoredFormKnownAnswers) {
  struct Case {
    const char* key;
    const char* clear;
    const char* scrambled;
    const char* stored;
  } cases[] = {
      {nullptr, "A", "4", "4"},
      {nullptr, "secret", "geWyv!", "geWyv!"},
      {nullptr, "with blank", "kiho m,-.?", "kiho;m,-.?"},
      {nullptr, "semi;colon", "geap;n/8/B", "geap;;n/8/B"},
      {nullptr, "aaaaaaaa", "UaUhrl!-", "UaUhrl!-"},
      {nullptr, "P@ss w0rd;", "D@gz $O?$;", "D@gz;$O?$;;"},
      {nullptr, "\xE9t\xE9", "\xE9t\xE9", "\xE9t\xE9"},
      {"another key", "secret", "w}%A.B", "w}%A.B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clear);
    if (c.key) WriteProfileString("QVSuite", "ScrambleKey", c.key);
    EXPECT_STREQ(QVSCRAMBLE(0, c.clear), c.scrambled);
    EXPECT_STREQ(QVSCRAMBLE(1, c.scrambled), c.clear);
    EXPECT_EQ(store(c.clear), c.stored);
    EXPECT_EQ(load(c.stored), c.clear);
    if (c.key) WriteProfileString("QVSuite", "ScrambleKey", nullptr);
  }
}

TEST_F(PasswordCodecTest, KeyIsASettingWithTheSameDefault) {
  std::string with_default = store("secret");
  WriteProfileString("QVSuite", "ScrambleKey", "QVCORE");
  EXPECT_EQ(store("secret"), with_default);
  WriteProfileString("QVSuite", "ScrambleKey", "another key");
  std::string other = store("secret");
  EXPECT_NE(other, with_default);
  EXPECT_EQ(load(other), "secret");
}

TEST_F(PasswordCodecTest, StoredFormFailsBeyondFiftyNineCharacters) {
  WORD ok = 0;
  std::string fits(59, 'x');
  EXPECT_EQ(store(fits, &ok).size(), 59u);
  EXPECT_NE(ok, 0);
  std::string stored = store(std::string(60, 'x'), &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(stored, "");
  // Doubled ';' count against the limit too.
  stored = store(std::string(30, ';'), &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(stored, "");
  EXPECT_FALSE(qvcore::store_password(std::string(58, 'x') + ";").has_value());
  EXPECT_TRUE(qvcore::store_password(std::string(57, 'x') + ";").has_value());
}

TEST_F(PasswordCodecTest, BracePairsDoubleEveryBraceAndUndo) {
  // The fax part of an address book entry: braces doubled so the outer ones stay unambiguous.
  char once[QVCORE_ENCODE_MAX + 1], twice[QVCORE_ENCODE_MAX + 1];
  ASSERT_NE(QVENCODECHARS("a{b}c{", once, '{', '{'), 0);
  EXPECT_STREQ(once, "a{{b}c{{");
  ASSERT_NE(QVENCODECHARS(once, twice, '}', '}'), 0);
  EXPECT_STREQ(twice, "a{{b}}c{{");
  char back[QVCORE_ENCODE_MAX + 1], back2[QVCORE_ENCODE_MAX + 1];
  ASSERT_NE(QVDECODECHARS(twice, back, '}', '}'), 0);
  ASSERT_NE(QVDECODECHARS(back, back2, '{', '{'), 0);
  EXPECT_STREQ(back2, "a{b}c{");
  std::string long_text(200, '{');
  EXPECT_EQ(QVENCODECHARS(long_text.c_str(), once, '{', '{'), 0);
  EXPECT_STREQ(once, "");
}

TEST_F(PasswordCodecTest, BadArgumentsGiveEmptyResults) {
  EXPECT_STREQ(QVSCRAMBLE(0, nullptr), "");
  EXPECT_STREQ(QVSCRAMBLE(2, "text"), "");
  std::string too_long(QVCORE_SCRAMBLE_MAX + 1, 'a');
  EXPECT_STREQ(QVSCRAMBLE(0, too_long.c_str()), "");
  std::string longest(QVCORE_SCRAMBLE_MAX, 'a');
  EXPECT_EQ(std::strlen(QVSCRAMBLE(0, longest.c_str())), longest.size());
  char out[8] = "junk";
  EXPECT_EQ(QVENCODECHARS(nullptr, out, 32, 59), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(QVENCODECHARS("x", nullptr, 32, 59), 0);
  EXPECT_EQ(QVDECODECHARS(nullptr, out, 59, 32), 0);
  char small[4];
  EXPECT_FALSE(qvcore::encode_chars("a;b", ' ', ';', small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(qvcore::decode_chars("a;;", ';', ' ', small, sizeof small));
  EXPECT_STREQ(small, "a;");
}

}  // namespace
