// Japanese code conversion: ISO-2022-JP and EUC-JP fixtures made with iconv from Shift_JIS
// text, converted under every split, compared with nkf; and the tokenizer in conversion mode.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/kanji.h>
#include <htmlview/tokenizer.h>
#include <platform/testing.h>

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Converts a whole string, and answers an empty one when the conversion is unknown or the text has
// a byte sequence it cannot take. Callers therefore test for empty before they compare.
std::string Iconv(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Four bytes for each input byte and 16 more leave room for the escape sequences of ISO-2022-JP.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* op = out.data();
  size_t out_left = out.size();
  size_t r = iconv(cd, &in, &in_left, &op, &out_left);
  // The call without input writes what the target needs at the end; for ISO-2022-JP that is the
  // escape back to ASCII.
  if (r != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &op, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - out_left);
  return out;
}

// The reference conversion: the bytes go through a temporary file, and -s asks for Shift_JIS while
// -x keeps half-width katakana half-width. An empty answer means that something on the way failed.
std::string Nkf(const std::string& input) {
  char path[] = "/tmp/qvnkfXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    close(fd);
    return {};
  }
  close(fd);
  std::string cmd = std::string("nkf -x -s ") + path;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path);
  return out;
}

// Runs the text through one converter in pieces that end at the cuts. The cuts must rise and lie
// within the text, since a piece's length is the difference of two neighbours. No cuts means one
// piece.
std::string Convert(CHtmlKanjiConverter& k, const std::string& text, const std::vector<size_t>& cuts) {
  std::string out;
  size_t at = 0;
  std::vector<size_t> all = cuts;
  all.push_back(text.size());
  for (size_t cut : all) {
    const char* p = nullptr;
    uint32_t n = 0;
    k.KanjiToShiftJis(text.data() + at, static_cast<uint32_t>(cut - at), &p, &n);
    out.append(p, n);
    at = cut;
  }
  const char* p = nullptr;
  uint32_t n = 0;
  // The last call has no bytes and only marks the end, so that a byte still held back is settled
  // and its output is included.
  k.KanjiToShiftJis("", 0, &p, &n, TRUE);
  out.append(p, n);
  return out;
}

// Plain kana and kanji that every Shift_JIS table maps alike, with ASCII and markup between.
const char* kUtf8 =
    "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE6\x9B\xB8 text "
    "\xE3\x81\x8B\xE3\x81\xAA\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE6\xBC\xA2\xE5\xAD\x97"
    "\r\n<b>\xE8\xA1\xA8\xE7\xA4\xBA\xE9\x96\x8B\xE7\x99\xBA</b> &amp; "
    "\xE4\xBA\x9C\xE5\x94\x96\xE5\xA8\x83\xE9\x98\xBF\xE5\x93\x80\xE6\x84\x9B\xE6\x8C\xA8\n";

}  // namespace

TEST(HtmlKanji, EscapesPairsAndCarries) {
  CHtmlKanjiConverter k;
  k.KanjiReset();
  // In JIS, EUC and Shift_JIS the same kanji is 30 21, B0 A1 and 88 9F, so the second and third
  // cases give one result. 8E is the EUC single shift before a half-width kana. A first byte
  // followed by a line feed is no pair, and both bytes vanish.
  struct { std::string in, out; } cases[] = {
      {"plain ascii <b>", "plain ascii <b>"},
      {"\x1B$B\x30\x21\x1B(B", "\x88\x9F"},
      {"\xB0\xA1", "\x88\x9F"},
      {"\x8E\xB1", "\xB1"},
      {"\x82\xA0", "\x82\xA0"},
      {"\x82\n", ""},
      {"a\x1B(Ib\x1B$xc", "a\x1B(Ib\x1B$xc"},  // unknown escapes are written through
  };
  // A new converter for each case, so that a mode or a held byte cannot pass from one to the next.
  for (const auto& c : cases) {
    CHtmlKanjiConverter one;
    one.KanjiReset();
    EXPECT_EQ(Convert(one, c.in, {}), c.out) << c.in;
  }
  // A first byte at the end of a piece waits for its second byte.
  CHtmlKanjiConverter s;
  s.KanjiReset();
  const char* p;
  uint32_t n;
  s.KanjiToShiftJis("x\x82", 2, &p, &n);
  EXPECT_EQ(std::string(p, n), "x");
  EXPECT_EQ(s.GetCarryLength(), 1u);
  s.KanjiToShiftJis("\xA0y", 2, &p, &n);
  EXPECT_EQ(std::string(p, n), "\x82\xA0y");
  // A piece ending inside a two-byte run withholds nothing: the mode lasts across pieces.
  CHtmlKanjiConverter j;
  j.KanjiReset();
  // Six bytes: the escape, the pair 30 21, and the first half of another pair. The finished pair
  // comes out at once and the single 30 is carried.
  j.KanjiToShiftJis("\x1B$B\x30\x21\x30", 6, &p, &n);
  EXPECT_EQ(std::string(p, n), "\x88\x9F");
  EXPECT_EQ(j.GetCarryLength(), 1u);
  // The carried 30 meets 21 and gives the same kanji again, which works only if the two-byte mode
  // was kept. The escape then returns to ASCII, so "z" is passed on as it is.
  j.KanjiToShiftJis("\x21\x1B(Bz", 5, &p, &n);
  EXPECT_EQ(std::string(p, n), "\x88\x9Fz");
}

TEST(HtmlKanji, FixturesMatchNkfUnderEverySplit) {
  std::string sjis = Iconv(kUtf8, "UTF-8", "SHIFT_JIS");
  ASSERT_FALSE(sjis.empty());
  std::string euc = Iconv(sjis, "SHIFT_JIS", "EUC-JP");
  std::string jis = Iconv(sjis, "SHIFT_JIS", "ISO-2022-JP");
  // Half-width katakana travel by single shift in EUC-JP.
  std::string euc_kana = euc + "\x8E\xB1\x8E\xB2 end";
  // The Shift_JIS text is among the inputs because the converter has to recognise it and leave it
  // alone.
  for (const std::string* input : {&euc, &jis, &euc_kana, &sjis}) {
    std::string expected = Nkf(*input);
    ASSERT_FALSE(expected.empty()) << "nkf did not run";
    CHtmlKanjiConverter whole;
    whole.KanjiReset();
    ASSERT_EQ(Convert(whole, *input, {}), expected);
    // One cut at each possible place, so every escape sequence and every pair is split once. The
    // run below goes further, with each byte a piece of its own.
    for (size_t cut = 1; cut < input->size(); ++cut) {
      CHtmlKanjiConverter k;
      k.KanjiReset();
      ASSERT_EQ(Convert(k, *input, {cut}), expected) << "split at " << cut;
    }
    std::vector<size_t> every;
    for (size_t cut = 1; cut < input->size(); ++cut) every.push_back(cut);
    CHtmlKanjiConverter k;
    k.KanjiReset();
    ASSERT_EQ(Convert(k, *input, every), expected);
  }
}

TEST(HtmlKanji, TokenizerConvertsAndTwoDocumentsStayApart) {
  // The tokenizer tells double-byte characters by the code page, so the test runs under the
  // Japanese one and sets the usual one back at the end.
  platform::testing::set_code_page(932);
  std::string sjis = Iconv(kUtf8, "UTF-8", "SHIFT_JIS");
  std::string euc = Iconv(sjis, "SHIFT_JIS", "EUC-JP");
  std::string jis = Iconv(sjis, "SHIFT_JIS", "ISO-2022-JP");
  // The tree made from Shift_JIS is the reference for the other two encodings, whole and split.
  ParseResult from_sjis = ParseSplit(sjis, {}, FALSE, HDL_DOUBLE_BYTE_TEXT);
  ParseResult from_euc = ParseSplit(euc, {}, FALSE, HDL_DOUBLE_BYTE_TEXT);
  ParseResult from_jis = ParseSplit(jis, {}, FALSE, HDL_DOUBLE_BYTE_TEXT);
  EXPECT_EQ(from_euc.dump, from_sjis.dump);
  EXPECT_EQ(from_jis.dump, from_sjis.dump);
  // Each double-byte character is a run of its own, marked as preceded by white space.
  EXPECT_NE(from_sjis.dump.find("f2082 o- p0 s2 c- \"\x93\xFA\""), std::string::npos) << from_sjis.dump;
  for (size_t cut = 1; cut < jis.size(); ++cut) {
    ASSERT_EQ(ParseSplit(jis, {cut}, FALSE, HDL_DOUBLE_BYTE_TEXT).dump, from_sjis.dump) << cut;
    // The EUC text is shorter than the JIS text with its escapes, so a cut past its end is
    // replaced by 1.
    ASSERT_EQ(ParseSplit(euc, {cut < euc.size() ? cut : 1}, FALSE, HDL_DOUBLE_BYTE_TEXT).dump, from_sjis.dump) << cut;
  }
  // Two documents converting at the same time, chunk by chunk in turn.
  CHtmlDocument a(nullptr, FALSE, nullptr), b(nullptr, FALSE, nullptr);
  a.SetLanguageOptions(HDL_DOUBLE_BYTE_TEXT);
  b.SetLanguageOptions(HDL_DOUBLE_BYTE_TEXT);
  // Pieces of three bytes cut through escapes and pairs, and the two documents take turns. A mode
  // or carried byte shared between them would spoil both trees.
  for (size_t i = 0; i < jis.size() || i < euc.size(); i += 3) {
    if (i < jis.size()) a.Parse(jis.data() + i, static_cast<WORD>(jis.size() - i < 3 ? jis.size() - i : 3));
    if (i < euc.size()) b.Parse(euc.data() + i, static_cast<WORD>(euc.size() - i < 3 ? euc.size() - i : 3));
  }
  a.ONENDDATA();
  b.ONENDDATA();
  EXPECT_EQ(DumpTree(a), from_sjis.dump);
  EXPECT_EQ(DumpTree(b), from_sjis.dump);
  platform::testing::set_code_page(1252);
}
