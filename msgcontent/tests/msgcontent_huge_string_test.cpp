// The huge-memory string: sharing of the empty text, growth, buffer access, parts, search,
// self-append, texts above 64 KB and of megabytes (blocks mapped in huge pages and kept for
// reuse), and a failing allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "msgcontent/huge_string.h"

namespace {
std::string str(const CHugeString& s) { return std::string(s.c_str(), static_cast<size_t>(s.GetLength())); }
}  // namespace

TEST(HugeString, EmptyFormsShareTheOneEmptyText) {
  CHugeString a, b(""), c(static_cast<const char*>(nullptr)), d('x', 0), e("abc", 0), f('x', -3);
  for (const CHugeString* s : {&a, &b, &c, &d, &e, &f}) {
    EXPECT_TRUE(s->IsSharedEmpty());
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(0, s->GetCapacity());
    EXPECT_STREQ("", s->c_str());
  }
  CHugeString g(a);
  EXPECT_TRUE(g.IsSharedEmpty());
  EXPECT_EQ(a.c_str(), g.c_str());  // the one shared text, never a buffer of its own
  a += "";
  a += static_cast<const char*>(nullptr);
  EXPECT_TRUE(a.IsSharedEmpty());
}

TEST(HugeString, ConstructorsAndAssignment) {
  CHugeString bytes('z', 4);
  EXPECT_EQ("zzzz", str(bytes));
  CHugeString counted("a\0b\0c", 5);
  EXPECT_EQ(5, counted.GetLength());
  EXPECT_EQ(std::string("a\0b\0c", 5), str(counted));
  CHugeString copy(counted);
  EXPECT_NE(copy.c_str(), counted.c_str());  // never shares a buffer
  copy = 'q';
  EXPECT_EQ("q", str(copy));
  EXPECT_EQ(5, counted.GetLength());
}

TEST(HugeString, AssignmentReusesALargeEnoughBuffer) {
  CHugeString s(std::string(20, 'a').c_str());
  const char* buffer = s.c_str();
  s = "0123456789";
  EXPECT_EQ(buffer, s.c_str());
  EXPECT_EQ(20, s.GetCapacity());
  EXPECT_EQ("0123456789", str(s));
  s = std::string(30, 'b').c_str();
  EXPECT_EQ(30, s.GetCapacity());
  EXPECT_EQ(std::string(30, 'b'), str(s));
  s.Empty();
  EXPECT_TRUE(s.IsSharedEmpty());
}

TEST(HugeString, BufferAccess) {
  CHugeString s("abc");
  char* buf = s.GetBuffer(100);
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ(3, s.GetLength());
  EXPECT_EQ(100, s.GetCapacity());
  EXPECT_STREQ("abc", buf);
  memcpy(buf, "abcdef", 7);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(6, s.GetLength());
  EXPECT_EQ(buf, s.GetBuffer(50));  // no shrinking, no new buffer
  s.ReleaseBuffer(2);
  EXPECT_EQ("ab", str(s));
  // A length beyond the buffer is limited to it instead of writing behind it.
  s.ReleaseBuffer(5000);
  EXPECT_EQ(100, s.GetLength());
  char* set = s.GetBufferSetLength(10);
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(10, s.GetLength());
  EXPECT_EQ('\0', set[10]);
  set = s.GetBufferSetLength(200);
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(200, s.GetLength());
  EXPECT_EQ(200, s.GetCapacity());
  // The shared empty text is never written.
  CHugeString e;
  e.ReleaseBuffer(4);
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_STREQ("", e.GetBufferSetLength(0));
}

TEST(HugeString, PartsTable) {
  const CHugeString s("abcdef");
  struct Case {
    CHugeString got;
    const char* want;
  } cases[] = {
      {s.Mid(-5, 3), "abc"}, {s.Mid(4, 10), "ef"}, {s.Mid(7, 1), ""},  {s.Mid(2), "cdef"},
      {s.Mid(6), ""},        {s.Mid(2, -1), ""},   {s.Left(10), "abcdef"}, {s.Left(2), "ab"},
      {s.Left(-1), ""},      {s.Right(2), "ef"},   {s.Right(99), "abcdef"}, {s.Right(-4), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, str(c.got));
  EXPECT_TRUE(s.Mid(7, 1).IsSharedEmpty());
  EXPECT_EQ("bc", str(CHugeString("abc").Right(2)));
}

TEST(HugeString, FindTable) {
  const CHugeString s("one two three");
  EXPECT_EQ(4, s.Find('t'));
  EXPECT_EQ(-1, s.Find('z'));
  EXPECT_EQ(-1, s.Find('\0'));
  EXPECT_EQ(8, s.Find("three"));
  EXPECT_EQ(-1, s.Find(""));
  EXPECT_EQ(-1, s.Find(static_cast<const char*>(nullptr)));
  EXPECT_EQ(-1, CHugeString().Find("a"));
  EXPECT_EQ(-1, CHugeString().Find('a'));
}

// Find of a word, on the known length and on a text that must be measured to its first NUL
// (its buffer handed out), beside std::string::find on the text up to that NUL.
TEST(HugeString, FindWordTable) {
  struct Case {
    const char* name;
    std::string text;  // may hold a NUL: the searches end there
    const char* word;
  } cases[] = {
      {"at the start", "needle in the hay", "needle"},
      {"at the very end", "hay and needle", "needle"},
      {"absent", "hay and more hay", "needle"},
      {"longer than the text", "nee", "needle"},
      {"the whole text", "needle", "needle"},
      {"one byte", "abcabc", "c"},
      {"partial matches overlap", "aaab aab aaaab", "aaaab"},
      {"a partial match runs into the end", "xxneedl", "needle"},
      {"the first byte repeats", "nnnnnneedle", "needle"},
      {"a NUL before the word", std::string("hay\0needle", 10), "needle"},
      {"a NUL inside the word", std::string("nee\0dle needle", 14), "needle"},
      {"a NUL after the word", std::string("needle\0x", 8), "needle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string up_to_nul = c.text.substr(0, c.text.find('\0'));
    const size_t at = up_to_nul.find(c.word);
    const LONG expected = at == std::string::npos ? -1 : static_cast<LONG>(at);
    const CHugeString counted(c.text.data(), static_cast<LONG>(c.text.size()));
    EXPECT_EQ(expected, counted.Find(c.word));
    CHugeString handed_out;
    memcpy(handed_out.GetBufferSetLength(static_cast<LONG>(c.text.size())), c.text.data(), c.text.size());
    EXPECT_EQ(expected, handed_out.Find(c.word));
    const CHugeString plain(up_to_nul.c_str());
    EXPECT_EQ(expected, plain.Find(c.word));
  }
}

// A NUL inside the text ends both searches there, however it got in and wherever the text
// went from there; a text without one is searched to its end.
TEST(HugeString, SearchesStopAtANulInsideTheText) {
  const char bytes[] = "ab\0cd";
  CHugeString counted(bytes, 5);
  CHugeString written;
  memcpy(written.GetBuffer(5), bytes, 5);
  written.ReleaseBuffer(5);
  CHugeString set;
  memcpy(set.GetBufferSetLength(5), bytes, 5);
  CHugeString byte_appended("ab");
  byte_appended += '\0';
  byte_appended += "cd";
  CHugeString measured;
  memcpy(measured.GetBuffer(5), "abcd\0", 5);
  measured.ReleaseBuffer(-1);  // measured to the NUL: "abcd"
  struct Case {
    const char* name;
    CHugeString text;
    LONG cd, c, a;
  } cases[] = {
      {"counted", counted, -1, -1, 0},
      {"written into the buffer", written, -1, -1, 0},
      {"written after GetBufferSetLength", set, -1, -1, 0},
      {"a NUL appended", byte_appended, -1, -1, 0},
      {"a copy", CHugeString(counted), -1, -1, 0},
      {"a part", counted.Mid(1), -1, -1, -1},
      {"joined", CHugeString("x") + counted, -1, -1, 1},
      {"measured to its NUL", measured, 2, 2, 0},
      {"without a NUL", CHugeString("abcd"), 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cd, c.text.Find("cd"));
    EXPECT_EQ(c.c, c.text.Find('c'));
    EXPECT_EQ(c.a, c.text.Find('a'));
  }
  // Assigning a plain text over it searches the whole new text again.
  counted = "zzcd";
  EXPECT_EQ(2, counted.Find("cd"));
}

TEST(HugeString, ConcatenationAndSelfAppend) {
  CHugeString s("ab");
  s += s;  // does not fit: a new buffer, read before the old one goes
  EXPECT_EQ("abab", str(s));
  EXPECT_EQ(4, s.GetCapacity());
  s.GetBuffer(64);
  s += s;  // fits the capacity
  EXPECT_EQ("abababab", str(s));
  EXPECT_EQ(64, s.GetCapacity());
  s += 'c';
  s += "de";
  EXPECT_EQ("ababababcde", str(s));
  EXPECT_EQ("x-ababababcde", str("x-" + s));
  EXPECT_EQ("ababababcde-y", str(s + "-y"));
  EXPECT_EQ("ababababcdeababababcde", str(s + s));
  CHugeString t;
  t += "new";
  EXPECT_EQ(3, t.GetCapacity());  // grows to exactly the combined length
  CHugeString& same = s;
  s = same;
  EXPECT_EQ("ababababcde", str(s));
}

TEST(HugeString, TextsAboveSixtyFourKilobytes) {
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "line " + std::to_string(i) + "\r\n";
  big += "MARK";
  CHugeString s(big.c_str());
  ASSERT_EQ(static_cast<LONG>(big.size()), s.GetLength());
  CHugeString copy(s);
  EXPECT_EQ(big, str(copy));
  EXPECT_EQ(static_cast<LONG>(big.size() - 4), s.Find("MARK"));
  EXPECT_EQ(static_cast<LONG>(big.find("line 9999")), s.Find("line 9999"));
  EXPECT_EQ(static_cast<LONG>(big.find('M')), s.Find('M'));
  // Split across the 64 KB boundary and joined again.
  CHugeString head = s.Left(65530), tail = s.Mid(65530);
  EXPECT_EQ(big.substr(65530), str(tail));
  EXPECT_EQ(big.substr(65530, 20), str(s.Mid(65530, 20)));
  head += tail;
  EXPECT_EQ(big, str(head));
  head += head;
  EXPECT_EQ(big + big, str(head));
  EXPECT_EQ(big.substr(big.size() - 70000), str(s.Right(70000)));
}

namespace {

// The flags of the mapping that holds address p, from /proc/self/smaps ("" when not found).
std::string mapping_flags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = at >= begin && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

// 33 MB and more of numbered lines, so every misplaced byte shows.
std::string lines_of(size_t bytes) {
  std::string t;
  t.reserve(bytes + 64);
  for (int i = 0; t.size() < bytes; ++i) t += "line " + std::to_string(i) + "\r\n";
  return t;
}

}  // namespace

// Texts of 2 MB and more live in mappings of their own asked for in huge pages: every operation
// that makes one still gives exactly the bytes it would in any other block, up to the last byte
// past the last whole 2 MB page and the NUL behind it; sizes on both sides of the road's edge.
TEST(HugeString, TextsOfMegabytesInMappedBlocks) {
  const std::string big = lines_of((33u << 20) + 12345);
  for (const size_t n : {size_t{(2u << 20) - 66}, size_t{(2u << 20) - 65}, size_t{(2u << 20) - 64},
                         size_t{(4u << 20) + 1}, size_t{(8u << 20) + 4097}, big.size()}) {
    SCOPED_TRACE(n);
    const std::string text = big.substr(0, n);
    CHugeString s(text.c_str());
    ASSERT_EQ(static_cast<LONG>(n), s.GetLength());
    EXPECT_EQ(text, str(s));
    EXPECT_EQ('\0', s.c_str()[s.GetLength()]);
    CHugeString copy(s);
    EXPECT_EQ(text, str(copy));
    const std::string tail = text.substr(text.rfind("line ") - 12);
    EXPECT_EQ(static_cast<LONG>(text.find(tail)), s.Find(tail.c_str()));
    const LONG half = s.GetLength() / 2;
    EXPECT_EQ(text.substr(static_cast<size_t>(half)), str(s.Mid(half)));
    EXPECT_EQ(text + text.substr(0, 1000), str(s + CHugeString(text.substr(0, 1000).c_str())));
    CHugeString joined = s.Left(half) + s.Mid(half);
    EXPECT_EQ(text, str(joined));
  }
  // Grown by GetBuffer past 32 MB: the text kept, the room behind it clear.
  CHugeString grown("head");
  char* buffer = grown.GetBuffer(40 << 20);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ("head", str(grown));
  const std::string clear(static_cast<size_t>((40 << 20) + 1 - 4), '\0');
  EXPECT_EQ(0, std::memcmp(buffer + 4, clear.data(), clear.size()));
  // A self-append that crosses into a mapped block.
  CHugeString doubled(big.substr(0, 1u << 20).c_str());
  doubled += doubled;
  EXPECT_EQ(big.substr(0, 1u << 20) + big.substr(0, 1u << 20), str(doubled));
  doubled += doubled;  // from one mapped block into a larger one
  EXPECT_EQ(str(doubled), big.substr(0, 1u << 20) + big.substr(0, 1u << 20) + big.substr(0, 1u << 20) +
                              big.substr(0, 1u << 20));
  CHugeString s(big.c_str());

  struct stat thp {};
  if (stat("/sys/kernel/mm/transparent_hugepage", &thp) != 0) GTEST_SKIP() << "no transparent huge pages here";
  // The mapping behind each such text carries the huge-page advice ("hg").
  for (const CHugeString* t : {&s, &grown, &doubled}) {
    const std::string flags = mapping_flags(t->c_str() + (1 << 20));
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(std::string::npos, flags.find(" hg")) << flags;
  }
}

// A freed block is kept and given to the next text of about its size: that text holds its own
// bytes only, the room GetBuffer gives behind it is clear though the block held other bytes,
// and a block reused for a smaller text goes back whole and serves a larger one again.
TEST(HugeString, KeptBlocksCarryNothingOfTheirLastText) {
  const size_t n = (6u << 20) + 999;
  const char* first = nullptr;
  {
    CHugeString old('x', static_cast<LONG>(n));
    first = old.c_str();
  }
  CHugeString smaller("head");
  char* buffer = smaller.GetBuffer(static_cast<LONG>(n - 4096));
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(first, buffer);  // the kept block, not a fresh one
  EXPECT_EQ("head", str(smaller));
  const std::string clear(n - 4096 + 1 - 4, '\0');
  EXPECT_EQ(0, std::memcmp(buffer + 4, clear.data(), clear.size()));
  smaller.Empty();
  CHugeString again('y', static_cast<LONG>(n));
  EXPECT_EQ(first, again.c_str());
  EXPECT_EQ(std::string(n, 'y'), str(again));
  // A text of half the size takes a block of its own, not one twice as large.
  again.Empty();
  CHugeString half('z', static_cast<LONG>(n / 2));
  EXPECT_NE(first, half.c_str());
  EXPECT_EQ(std::string(n / 2, 'z'), str(half));
}

// Threads make and free texts of megabytes at once: no block is ever given to two texts.
TEST(HugeString, ThreadsShareTheKeptBlocks) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 12; ++round) {
        const LONG n = static_cast<LONG>((2u << 20) + static_cast<unsigned>((t * 7 + round) % 5) * (1u << 20));
        const char fill = static_cast<char>('a' + t);
        CHugeString s(fill, n);
        CHugeString copy = s + "!";
        const std::string want = std::string(static_cast<size_t>(n), fill) + "!";
        if (str(copy) != want || str(s) != want.substr(0, static_cast<size_t>(n))) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(4, 0), wrong);
}

TEST(HugeString, FailedAllocationLeavesTheStringEmptyAndSaysSo) {
  CHugeString s("keep me");
  EXPECT_FALSE(s.OutOfMemory());
  EXPECT_EQ(nullptr, s.GetBuffer(0x7FFFFFFE));  // the heap refuses a block this large
  EXPECT_TRUE(s.OutOfMemory());
  EXPECT_TRUE(s.IsSharedEmpty());
  EXPECT_EQ(nullptr, s.GetBufferSetLength(0x7FFFFFFE));
  s.ReleaseBuffer(10);  // nothing to write into
  EXPECT_EQ(0, s.GetLength());
  s.Empty();
  EXPECT_FALSE(s.OutOfMemory());
}
