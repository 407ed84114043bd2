// wsprintf's format language and bound, lstr*, Ansi* and the code pages.
#include <windows.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Wsprintf, FormatsWindowsSubset) {
  char buf[1100];
  auto check = [&](const char* expected, int n) {
    EXPECT_STREQ(buf, expected);
    EXPECT_EQ(n, static_cast<int>(strlen(expected)));
  };
  check("42 -7 4294967295", wsprintf(buf, "%d %i %u", 42, -7, 0xFFFFFFFFu));
  check("ff FF 0xff 0XFF", wsprintf(buf, "%x %X %#x %#X", 255, 255, 255, 255));
  check("[   12][12   ][00012][-0012]", wsprintf(buf, "[%5d][%-5d][%05d][%05d]", 12, 12, 12, -12));
  check("[007][  007]", wsprintf(buf, "[%.3d][%5.3d]", 7, 7));
  check("-123456 4000000000 deadbeef", wsprintf(buf, "%ld %lu %lx", -123456L, 4000000000UL, 0xDEADBEEFUL));
  check("-1 65535", wsprintf(buf, "%hd %hu", 0xFFFF, 0xFFFF));
  check("x|abc|ab|  abc|abc  |(null)", wsprintf(buf, "%c|%s|%.2s|%5s|%-5s|%s", 'x', "abc", "abc", "abc", "abc",
                                                 static_cast<const char*>(nullptr)));
  check("100% wide long", wsprintf(buf, "100%% %ls %lS", "wide", "long"));
  check("GlobalAlloc(GHND, 11) Failed\n", wsprintf(buf, "GlobalAlloc(GHND, %d) Failed\n", 11));
  check("%y", wsprintf(buf, "%%y"));
  check("y", wsprintf(buf, "%y"));  // unknown conversions print their letter
}

TEST(Wsprintf, OutputIsBoundedTo1024Bytes) {
  std::string big(3000, 'a');
  char buf[1100];
  memset(buf, 'z', sizeof buf);
  EXPECT_EQ(wsprintf(buf, "%s", big.c_str()), 1023);
  EXPECT_EQ(buf[1023], '\0');
  EXPECT_EQ(buf[1024], 'z');
  EXPECT_EQ(wsprintf(buf, big.c_str()), 1023);
  char small[8];
  EXPECT_EQ(qv_wsnprintf(small, sizeof small, "%d-%s", 12345, "xyz"), 7);
  EXPECT_STREQ(small, "12345-x");
}

int call_wvsprintf(char* out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = wvsprintf(out, fmt, args);
  va_end(args);
  return n;
}

TEST(Wsprintf, VaListFormMatches) {
  char buf[64];
  EXPECT_EQ(call_wvsprintf(buf, "%s=%d", "k", 5), 3);
  EXPECT_STREQ(buf, "k=5");
}

TEST(Lstr, NullSafeCopiesAndCompares) {
  char buf[16];
  EXPECT_EQ(lstrlen(nullptr), 0);
  EXPECT_EQ(lstrcpy(buf, nullptr), nullptr);
  EXPECT_EQ(lstrcpy(nullptr, "x"), nullptr);
  EXPECT_EQ(lstrcpy(buf, "abc"), buf);
  EXPECT_EQ(lstrcat(buf, "def"), buf);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(lstrcpyn(buf, "abcdef", 4), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(lstrcmp("abc", "abd"), -1);
  EXPECT_EQ(lstrcmp("b", "a"), 1);
  EXPECT_EQ(lstrcmp(nullptr, ""), 0);
  EXPECT_EQ(lstrcmpi("HeLLo", "hello"), 0);
  EXPECT_LT(lstrcmpi("apple", "BANANA"), 0);
  EXPECT_EQ(lstrcmpi("\xC9t\xE9", "\xE9T\xC9"), 0);  // accented letters fold too
}

TEST(Ansi, CaseMappingOfStringsCharactersAndBuffers) {
  char s[] = "Mixed \xE9t\xE9 \xFF";
  EXPECT_EQ(AnsiUpper(s), s);
  EXPECT_STREQ(s, "MIXED \xC9T\xC9 \x9F");
  AnsiLower(s);
  EXPECT_STREQ(s, "mixed \xE9t\xE9 \xFF");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
            static_cast<uintptr_t>('Q'));
  char b[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(AnsiUpperBuff(b, 2), 2u);
  EXPECT_EQ(std::string(b, 4), "ABcd");
  EXPECT_TRUE(IsCharAlpha('\xE9'));
  EXPECT_FALSE(IsCharAlpha('1'));
  EXPECT_TRUE(IsCharAlphaNumeric('1'));
  EXPECT_TRUE(IsCharUpper('\xC9'));
  EXPECT_TRUE(IsCharLower('\xDF'));
  EXPECT_FALSE(IsCharUpper('\xD7'));  // the multiplication sign has no case
  char oem[8];
  AnsiToOem("abc", oem);
  EXPECT_STREQ(oem, "abc");
}

TEST(Ansi, DoubleByteCharactersUnderCodePage932) {
  const char text[] = "a\x82\xA0z";
  EXPECT_FALSE(IsDBCSLeadByte(0x82));
  EXPECT_EQ(AnsiNext(text + 1), text + 2);
  platform::testing::set_code_page(932);
  EXPECT_TRUE(IsDBCSLeadByte(0x82));
  EXPECT_TRUE(IsDBCSLeadByte(0xE0));
  EXPECT_FALSE(IsDBCSLeadByte(0xA0));
  EXPECT_EQ(AnsiNext(text + 1), text + 3);
  EXPECT_EQ(AnsiPrev(text, text + 3), text + 1);
  EXPECT_EQ(AnsiPrev(text, text), text);
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 1);
  char up[] = "a\x82\x61z";  // the trail byte 'a' stays as it is
  AnsiUpper(up);
  EXPECT_STREQ(up, "A\x82\x61Z");
  platform::testing::set_code_page(1252);
  EXPECT_EQ(AnsiPrev(text, text + 3), text + 2);
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
}

}  // namespace
