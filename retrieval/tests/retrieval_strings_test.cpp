// CQVSTRING, CQVBUFFER, the header list and the MIME table.
#include <retrieval/headerlist.h>
#include <retrieval/qvstring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RetrievalQvString, EmptyFormsShareTheEmptyTextAndAllocatedEmptyIsOwned) {
  CQVSTRING a;
  CQVSTRING b(nullptr);
  CQVSTRING c(CQVSTRING::EmptyText());
  EXPECT_TRUE(a.IsSharedEmpty());
  EXPECT_TRUE(b.IsSharedEmpty());
  EXPECT_TRUE(c.IsSharedEmpty());
  CQVSTRING d("");
  EXPECT_FALSE(d.IsSharedEmpty());  // its own one-byte block, freed by its destructor
  EXPECT_TRUE(d.IsEmpty());
  CQVSTRING e(d);
  EXPECT_FALSE(e.IsSharedEmpty());
  CQVSTRING f("x");
  f.Assign(nullptr);
  EXPECT_TRUE(f.IsSharedEmpty());
  f = "y";
  f = "";
  EXPECT_TRUE(f.IsSharedEmpty());
}

TEST(RetrievalQvString, FreeDataNeverFreesTheSharedEmptyText) {
  CQVSTRING::FreeData(const_cast<char*>(CQVSTRING::EmptyText()));
  CQVSTRING::FreeData(nullptr);
  EXPECT_EQ(CQVSTRING::EmptyText()[0], 0);
}

TEST(RetrievalQvString, AssignReusesOnlyWhenNewTextFitsAndHandlesOverlap) {
  CQVSTRING s("abcdef");
  const char* block = s.GetString();
  s.Assign("xyz");
  EXPECT_EQ(s.GetString(), block);
  EXPECT_STREQ(s, "xyz");
  s.Assign("longer text");
  EXPECT_STREQ(s, "longer text");
  s.Assign(s.GetString() + 7);  // a tail of its own text
  EXPECT_STREQ(s, "text");
  s = s;
  EXPECT_STREQ(s, "text");
}

TEST(RetrievalQvString, AppendForms) {
  CQVSTRING s;
  s += "ab";
  s += 'c';
  s += CQVSTRING("de");
  s += s;  // appending itself
  EXPECT_STREQ(s, "abcdeabcde");
  CQVSTRING t = CQVSTRING("x") + "y";
  EXPECT_STREQ(t, "xy");
  EXPECT_STREQ(CQVSTRING("x") + (const char*)nullptr, "x");
  EXPECT_STREQ(CQVSTRING("x") + CQVSTRING("z"), "xz");
}

TEST(RetrievalQvString, FindMidAndCompare) {
  CQVSTRING s("abcdef");
  struct {
    size_t start, count;
    const char* want;
  } mids[] = {{3, (size_t)-1, "def"}, {6, 2, ""}, {1, 100, "bcdef"}, {0, 0, ""}, {2, 2, "cd"}, {99, 1, ""}};
  for (const auto& m : mids) EXPECT_STREQ(s.Mid(m.start, m.count), m.want) << m.start << "," << m.count;
  EXPECT_EQ(s.Find("cd"), 2);
  EXPECT_EQ(s.Find("zz"), -1);
  EXPECT_EQ(s.Find('e'), 4);
  EXPECT_EQ(CQVSTRING("a/b/c").ReverseFind('/'), 3);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_TRUE("abcdef" == s);
  EXPECT_FALSE("abcdeF" == s);
  EXPECT_TRUE(CQVSTRING("q") == CQVSTRING("q"));
}

TEST(RetrievalQvString, CompareNoCaseTable) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"Content-Type", "content-type", 0}, {"abc", "ABD", -1}, {"b", "", 1}, {"", "", 0},
      {"\x80", "a", -1},  // bytes from 0x80 sort before ASCII
      {"[", "a", -1},     // '[' (0x5B) is not folded: compared with 'a' (0x61)
      {"Z", "a", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrCompareNoCase(c.a, c.b), c.want) << c.a << " vs " << c.b;
  const char* same = "x";
  EXPECT_EQ(StrCompareNoCase(same, same), 0);
  EXPECT_EQ(StrFindLastOf("a.tar.gz", "./:"), 5);
  EXPECT_EQ(StrFindLastOf("abc", "./"), -1);
  EXPECT_EQ(StrFindLastOf(nullptr, "."), -1);
  EXPECT_EQ(StrFindLastOf("a.b", nullptr), -1);
}

TEST(RetrievalQvBuffer, AppendFitsInPlaceAndGrowsGeometrically) {
  CQVBUFFER b(10, TRUE);
  EXPECT_EQ(b.GetSize(), 11u);
  b.Append("0123456789", 10);
  EXPECT_EQ(b.GetSize(), 11u);  // fits: the block stays
  b.Append("abc", 3);
  EXPECT_EQ(b.GetSize(), 22u);  // a new block of twice the size
  const BYTE* block = b.GetData();
  b.Append("def", 3);
  EXPECT_EQ(b.GetData(), block);
  EXPECT_EQ(b.GetLength(), 16u);
  EXPECT_STREQ(b.GetString(), "0123456789abcdef");
}

// 16 MB appended in 4 KB pieces: a bounded number of block changes (so no quadratic copying),
// every byte in its place.
TEST(RetrievalQvBuffer, LargeBuildUpIsLinear) {
  CQVBUFFER b;
  std::string piece(4096, 0);
  int moves = 0;
  const BYTE* last = b.GetData();
  for (uint32_t i = 0; i < 4096; ++i) {
    memset(&piece[0], (int)(i & 0xFF), piece.size());
    ASSERT_TRUE(b.Append(piece.data(), (uint32_t)piece.size()));
    if (b.GetData() != last) {
      ++moves;
      last = b.GetData();
    }
  }
  EXPECT_EQ(b.GetLength(), 16u << 20);
  EXPECT_LE(moves, 16);
  for (uint32_t i = 0; i < 4096; i += 511) EXPECT_EQ(b.GetData()[i * 4096 + 17], (BYTE)(i & 0xFF)) << i;
  CQVBUFFER r;
  int reserves = 0;
  last = r.GetData();
  for (uint32_t n = 1; n < 100000; n += 100) {
    ASSERT_TRUE(r.Reserve(n + 1));
    r.SetLength(n);
    if (r.GetData() != last) ++reserves, last = r.GetData();
  }
  EXPECT_LE(reserves, 20);
}

TEST(RetrievalQvString, LengthIsKeptAndAppendsGrowGeometrically) {
  CQVSTRING s;
  int moves = 0;
  const char* last = s.GetString();
  std::string want;
  for (int i = 0; i < 100000; ++i) {
    char c = (char)('a' + i % 26);
    if (i % 3) s += c; else s += "xy";
    if (i % 3) want += c; else want += "xy";
    if (s.GetString() != last) ++moves, last = s.GetString();
  }
  EXPECT_EQ(s.GetLength(), (int)want.size());
  EXPECT_EQ(want, s.GetString());
  EXPECT_LE(moves, 40);
  s.Assign("abc\0def", 7);  // a counted assignment stops at a NUL
  EXPECT_EQ(s.GetLength(), 3);
  s.Assign("hello world", 5);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(s.GetLength(), 5);
  s.Append(s.GetString(), 5);  // its own text
  EXPECT_STREQ(s, "hellohello");
  EXPECT_EQ(s.Mid(5).GetLength(), 5);
  EXPECT_FALSE(CQVSTRING("ab") == CQVSTRING("abc"));
}

// Blocks grow where they stand when they can (realloc): a piece taken from the block itself
// is still read right when the block moves, in small blocks and in blocks of many megabytes
// (mapped blocks, moved by remapping), and resizing keeps every byte below the new size.
TEST(RetrievalQvBuffer, GrowingKeepsEveryByteAndPiecesOfItsOwnBlock) {
  std::string want = "0123456789";
  CQVBUFFER b(want.data(), (uint32_t)want.size(), TRUE);
  ASSERT_EQ(b.GetSize(), b.GetLength() + 1);  // full: the next append needs a larger block
  ASSERT_TRUE(b.Append(b.GetData() + 3, 7));
  want += want.substr(3);
  EXPECT_EQ(want, std::string((const char*)b.GetData(), b.GetLength()));
  // Doubled from itself up past 32 MB, each time in a larger block.
  std::string piece(3u << 20, 0);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = (char)(i * 7 + i / 4096);
  CQVBUFFER big(piece.data(), (uint32_t)piece.size(), TRUE);
  want = piece;
  for (int i = 0; i < 4; ++i) {
    const uint32_t half = big.GetLength() / 2;
    ASSERT_TRUE(big.Append(big.GetData() + half, big.GetLength() - half));
    ASSERT_TRUE(big.Append(big.GetData(), big.GetLength()));
    want += want.substr(half);
    want += want;
    ASSERT_EQ(want.size(), big.GetLength());
  }
  EXPECT_GT(big.GetLength(), 32u << 20);
  EXPECT_TRUE(std::memcmp(big.GetData(), want.data(), want.size()) == 0);
  // Reserve and SetSize on its own block keep the bytes below the new size.
  ASSERT_TRUE(big.Reserve(big.GetLength() + (8u << 20)));
  EXPECT_TRUE(std::memcmp(big.GetData(), want.data(), want.size()) == 0);
  big.SetSize(1000);
  EXPECT_EQ(big.GetSize(), 1000u);
  EXPECT_EQ(big.GetLength(), 999u);
  EXPECT_TRUE(std::memcmp(big.GetData(), want.data(), 999) == 0);
  big.SetSize(5000);
  EXPECT_EQ(big.GetLength(), 999u);
  EXPECT_TRUE(std::memcmp(big.GetData(), want.data(), 999) == 0);
  // A buffer over the caller's bytes never resizes them: it takes a block of its own.
  char caller[] = "abcdef";
  CQVBUFFER wrap(caller, 6, FALSE);
  ASSERT_TRUE(wrap.Append(caller + 1, 3));
  EXPECT_STREQ(wrap.GetString(), "abcdefbcd");
  EXPECT_STREQ(caller, "abcdef");
  ASSERT_TRUE(wrap.Reserve(4096));
  EXPECT_STREQ(wrap.GetString(), "abcdefbcd");
}

TEST(RetrievalQvString, GrowingKeepsTheTextAndPiecesOfItsOwnBlock) {
  CQVSTRING s("0123456789");
  s.Append(s.GetString() + 4, 6);  // from its own block, which must grow
  EXPECT_STREQ(s, "0123456789456789");
  s += s;
  EXPECT_STREQ(s, "01234567894567890123456789456789");
  EXPECT_EQ(s.GetLength(), 32);
  std::string want;
  for (int i = 0; want.size() < (3u << 20); ++i) want += "line " + std::to_string(i) + "\r\n";
  CQVSTRING big(want.c_str());
  for (int i = 0; i < 5; ++i) {
    const int third = big.GetLength() / 3;
    big.Append(big.GetString() + third, (size_t)(big.GetLength() - third));
    want += want.substr((size_t)third);
  }
  EXPECT_GT(big.GetLength(), 32 << 20);
  ASSERT_EQ((int)want.size(), big.GetLength());
  EXPECT_EQ(want, big.GetString());
  // A text grown from the empty text by single characters ends in its NUL at every step.
  CQVSTRING grown;
  for (int i = 0; i < 5000; ++i) {
    grown += (char)('a' + i % 26);
    ASSERT_EQ(grown.GetString()[grown.GetLength()], 0);
  }
  EXPECT_EQ(grown.GetLength(), 5000);
}

TEST(RetrievalQvBuffer, SizesAreNotLimitedTo64K) {
  CQVBUFFER b;
  std::string chunk(40000, 'x');
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.Append(chunk.data(), (uint32_t)chunk.size()));
  EXPECT_EQ(b.GetLength(), 120000u);
  EXPECT_GT(b.GetSize(), b.GetLength());
  b.Append("\r\n\r\n", 4);
  EXPECT_EQ(b.Find("\r\n\r\n"), 120000);
}

TEST(RetrievalQvBuffer, ConstructorsAndOwnership) {
  char caller[] = "hello!";
  {
    CQVBUFFER wrap(caller, 5, FALSE);  // the caller's block, one byte after the data for NUL
    EXPECT_EQ(wrap.GetData(), (BYTE*)caller);
    EXPECT_FALSE(wrap.GetOwns());
    EXPECT_STREQ(wrap.GetString(), "hello");
    // Growing a non-owning buffer makes a block of its own, which it frees (no leak).
    wrap.Append(" world", 6);
    EXPECT_NE(wrap.GetData(), (BYTE*)caller);
    EXPECT_STREQ(wrap.GetString(), "hello world");
  }
  EXPECT_STREQ(caller, "hello");  // the NUL GetString wrote
  CQVBUFFER copy("text", TRUE);
  EXPECT_TRUE(copy.GetOwns());
  EXPECT_EQ(copy.GetLength(), 4u);
  CQVBUFFER again(copy, FALSE);
  EXPECT_STREQ(again.GetString(), "text");
  CQVBUFFER empty(FALSE);
  EXPECT_EQ(empty.GetData(), CQVBUFFER::SharedEmpty());
  EXPECT_EQ(empty.GetSize(), 1u);
  CQVBUFFER none(0u, TRUE);
  EXPECT_EQ(none.GetData(), CQVBUFFER::SharedEmpty());
}

TEST(RetrievalQvBuffer, RemoveExtractAssignFind) {
  CQVBUFFER b("0123456789AB", TRUE);
  b.RemoveLeft(20);
  EXPECT_EQ(b.GetLength(), 0u);
  b = "header\r\n\r\nbody";
  EXPECT_EQ(b.Find("\r\n\r\n"), 6);
  CQVBUFFER head = b.ExtractLeft(10);
  EXPECT_STREQ(head.GetString(), "header\r\n\r\n");
  EXPECT_STREQ(b.GetString(), "body");
  EXPECT_EQ(b.Find("\r\n\r\n"), -1);
  // A match beyond the length never counts, even if the bytes are still in the block.
  b.SetLength(2);
  EXPECT_EQ(b.Find("dy"), -1);
  CQVBUFFER other;
  other = b;
  EXPECT_STREQ(other.GetString(), "bo");
  b.SetSize(64);
  EXPECT_EQ(b.GetSize(), 64u);
  EXPECT_STREQ(b.GetString(), "bo");
  EXPECT_TRUE(b.Reserve(10));
  EXPECT_EQ(b.GetSize(), 64u);
}

class RetrievalHeaderListTest : public ::testing::Test {
 protected:
  CHeaderList list;
};

TEST_F(RetrievalHeaderListTest, ParsesUpToTheEmptyLineSkippingTheStatusLine) {
  EXPECT_EQ(list.Parse("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length:  42\r\n\r\nbody: x\r\n"), 0);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_STREQ(list.Find("content-type"), "text/html");
  EXPECT_STREQ(list.Find("Content-Length", 1), "42");
  EXPECT_EQ(list.Find("body"), nullptr);
  EXPECT_STREQ(list.ToString(), "Content-Type: text/html\r\nContent-Length: 42\r\n");
}

TEST_F(RetrievalHeaderListTest, LastLineWithoutSeparatorIsNotRead) {
  list.Parse("A: 1\r\nB: 2");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.Find("B"), nullptr);
}

TEST_F(RetrievalHeaderListTest, FindComparesThePrefixWithCaseFlag) {
  list.Parse("Content-Type: text/html\r\nLocation: /x\r\n\r\n");
  EXPECT_STREQ(list.Find("content-type", 0), "text/html");
  EXPECT_EQ(list.Find("content-type", 1), nullptr);
  EXPECT_STREQ(list.Find("content", 0), "text/html");
  EXPECT_STREQ(list.Find("location"), "/x");
  EXPECT_STREQ(list.FindExact("LOCATION"), "/x");
  EXPECT_EQ(list.FindExact("content"), nullptr);
}

TEST_F(RetrievalHeaderListTest, EmptyTextKeepsEntriesAndOtherSeparators) {
  list.Parse("A: 1\r\n\r\n");
  EXPECT_EQ(list.Parse(""), 1);
  EXPECT_EQ(list.GetCount(), 1);
  list.Parse("k=v\nx=y\n\n", "\n", 0, "=");
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_STREQ(list.Find("x"), "y");
  EXPECT_STREQ(list.ToString(), "k= v\nx= y\n");
  list.Parse("a=1\n\n", "\n", 0, "");  // an empty name separator keeps "="
  EXPECT_STREQ(list.Find("a"), "1");
}

TEST_F(RetrievalHeaderListTest, ContinuationAndDuplicateLines) {
  list.Parse("A: 1\r\n  folded\r\n  b: 2\r\nA: 3\r\n\r\n");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_STREQ(list.Find("A"), "1");
  EXPECT_STREQ(list.Find("  b"), "2");
  CQVSTRING name, value;
  ASSERT_TRUE(list.GetFirst(name, value));
  EXPECT_STREQ(name, "A");
  ASSERT_TRUE(list.GetNext(name, value));
  ASSERT_TRUE(list.GetNext(name, value));
  EXPECT_STREQ(value, "3");
  EXPECT_FALSE(list.GetNext(name, value));
  EXPECT_STREQ(name, "");
}

TEST_F(RetrievalHeaderListTest, SetValueReplacesOrAppendsAndParsingItsOwnText) {
  list.SetValue("content-type", "text/plain");
  list.SetValue("Content-Type", "text/html");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_STREQ(list.Find("content-type"), "text/html");
  list.Parse(list.ToString() + "\r\n");  // its own text form
  EXPECT_STREQ(list.Find("content-type"), "text/html");
  CQVSTRING name, value;
  list.RemoveAll();
  EXPECT_FALSE(list.GetFirst(name, value));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(RetrievalMimeTable, NamesAndCodes) {
  struct {
    const char* name;
    int code;
  } cases[] = {{"text/html", 2},  {"TEXT/HTML", 0}, {"image/x-bmp", 21}, {"image/gif", 10},
               {"video/quicktime", 53}, {"application/x-uuencoded", 69}, {"image/bmp", 12}, {"x/y", 0}};
  for (const auto& c : cases) EXPECT_EQ(GetTypeFromName(c.name), c.code) << c.name;
  EXPECT_STREQ(GetNameFromType(21), "image/xbm");
  EXPECT_STREQ(GetNameFromType(12), "image/x-ms-bmp");
  EXPECT_STREQ(GetNameFromType(99), "");
}

}  // namespace
