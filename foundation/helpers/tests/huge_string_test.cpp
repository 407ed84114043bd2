// String and memory routines with 32-bit counts: exact results, null tolerance, big blocks.
#include "qvhelpers.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// _HMEMCPY and _HSTRLEN by both roads a caller can take: the header's inline road (the calls
// written out here) and the exported function, reached through its address as a module's table
// or GetProcAddress reaches it.
LPVOID inline_copy(LPVOID dst, LPCVOID src, LONG count) { return _HMEMCPY(dst, src, count); }
LONG inline_length(LPCSTR s) { return _HSTRLEN(s); }

template <typename Fn>
Fn through_address(Fn fn) {
  Fn volatile held = fn;  // the compiler cannot tell which function this calls
  return held;
}

struct CopyRoad {
  const char* name;
  LPVOID (*copy)(LPVOID, LPCVOID, LONG);
};
const CopyRoad kCopyRoads[] = {{"inline", &inline_copy}, {"exported", through_address(&_HMEMCPY)}};

struct LengthRoad {
  const char* name;
  LONG (*length)(LPCSTR);
};
const LengthRoad kLengthRoads[] = {{"inline", &inline_length}, {"exported", through_address(&_HSTRLEN)}};

TEST(HugeMemory, CopiesTwoHundredThousandBytesAcrossSegments) {
  const LONG n = 200000;
  auto* src = static_cast<unsigned char*>(QV_MALLOC(n));
  auto* dst = static_cast<unsigned char*>(QV_MALLOC(n));
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  for (LONG i = 0; i < n; ++i) src[i] = static_cast<unsigned char>((i * 7 + i / 65536) % 251);
  EXPECT_EQ(_HMEMCPY(dst, src, n), dst);
  EXPECT_EQ(std::memcmp(dst, src, n), 0);
  // The bytes on each side of every 64 KB boundary.
  for (LONG seg = 65536; seg < n; seg += 65536) {
    EXPECT_EQ(dst[seg - 1], src[seg - 1]);
    EXPECT_EQ(dst[seg], src[seg]);
  }
  QV_FREE(src);
  QV_FREE(dst);
}

TEST(HugeMemory, OverlappingCopiesComeOutRightBothWays) {
  for (const CopyRoad& road : kCopyRoads) {
    SCOPED_TRACE(road.name);
    std::string base = "0123456789abcdefghij";
    std::string up = base;
    road.copy(&up[5], &up[0], 10);  // destination above the source
    EXPECT_EQ(up, "012340123456789fghij");
    std::string down = base;
    road.copy(&down[0], &down[5], 10);  // destination below the source
    EXPECT_EQ(down, "56789abcdeabcdefghij");
  }
}

// Every small size at every overlap, both directions, against a plain model.
TEST(HugeMemory, SmallBlocksCopyRightAtEverySizeAndOverlap) {
  for (const CopyRoad& road : kCopyRoads) {
  SCOPED_TRACE(road.name);
  for (int n = 1; n <= 300; ++n) {
    for (int shift = -n; shift <= n; ++shift) {
      std::string buf(1000, '\0');
      for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>(i * 13 + 1);
      std::string want = buf;
      const int src = 320, dst = 320 + shift;
      std::string copy = want.substr(static_cast<size_t>(src), static_cast<size_t>(n));
      want.replace(static_cast<size_t>(dst), static_cast<size_t>(n), copy);
      EXPECT_EQ(road.copy(&buf[static_cast<size_t>(dst)], &buf[static_cast<size_t>(src)], n),
                &buf[static_cast<size_t>(dst)]);
      ASSERT_EQ(buf, want) << "size " << n << " shift " << shift;
    }
  }
  }
}

// A null pointer on either side (the destination below the source or above it), or a count
// that is no size, copies nothing and answers null, and the block the copy would have written
// keeps its bytes.
TEST(HugeMemory, NullPointersAndNonPositiveCountsCopyNothingOnEveryRoad) {
  for (const CopyRoad& road : kCopyRoads) {
    SCOPED_TRACE(road.name);
    std::string src(1000, 's'), dst(1000, 'd');
    for (LONG n : {1, 16, 31, 32, 64, 65, 200, 256, 257, 999}) {
      EXPECT_EQ(road.copy(dst.data(), nullptr, n), nullptr) << n;
      EXPECT_EQ(road.copy(nullptr, src.data(), n), nullptr) << n;
      EXPECT_EQ(road.copy(nullptr, nullptr, n), nullptr) << n;
      EXPECT_EQ(road.copy(dst.data(), src.data(), -n), nullptr) << n;
    }
    EXPECT_EQ(road.copy(dst.data(), src.data(), 0), nullptr);
    // Counts that wrap, as unsigned numbers, to either side of the long road's range.
    for (LONG n : {INT32_MIN, INT32_MIN + 1, INT32_MIN + 64, INT32_MIN + 65, INT32_MIN + 66}) {
      EXPECT_EQ(road.copy(dst.data(), src.data(), n), nullptr) << n;
      EXPECT_EQ(road.copy(src.data(), dst.data(), n), nullptr) << n;
    }
    EXPECT_EQ(dst, std::string(1000, 'd'));
    EXPECT_EQ(src, std::string(1000, 's'));
    // Either order of two live blocks copies.
    EXPECT_EQ(road.copy(dst.data(), src.data(), 3), dst.data());
    EXPECT_EQ(road.copy(src.data() + 10, dst.data() + 2, 2), src.data() + 10);
    EXPECT_EQ(dst.substr(0, 4), "sssd");
    EXPECT_EQ(src.substr(9, 4), "ssds");
  }
}

// Lengths 0 to 700 at every alignment, the terminator in each place of an aligned block and of
// the longer runs read at once.
TEST(HugeString, LengthAtEveryAlignment) {
  alignas(128) char raw[896];
  std::string buf(800, 'a');
  for (const LengthRoad& road : kLengthRoads) {
    SCOPED_TRACE(road.name);
    for (int start = 0; start < 64; ++start) {
      for (int len = 0; len <= 700; ++len) {
        std::memcpy(raw, buf.data(), buf.size());
        raw[start + len] = '\0';
        ASSERT_EQ(road.length(raw + start), len) << "start " << start;
      }
    }
  }
}

// A text that ends on the last byte of a page followed by an unmapped page: no length is read
// from beyond it, whatever the text's start.
TEST(HugeString, LengthStopsAtThePageThatHoldsTheEnd) {
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* p = static_cast<char*>(map);
  ASSERT_EQ(mprotect(p + page, static_cast<size_t>(page), PROT_NONE), 0);
  std::memset(p, 'z', static_cast<size_t>(page));
  p[page - 1] = '\0';
  for (const LengthRoad& road : kLengthRoads) {
    for (long len = 0; len <= 700; ++len) ASSERT_EQ(road.length(p + page - 1 - len), len) << road.name;
  }
  munmap(map, static_cast<size_t>(2 * page));
}

TEST(HugeMemory, SetFillsLowByteAndRefusesNonPositiveCounts) {
  const LONG n = 140000;
  auto* p = static_cast<unsigned char*>(QV_MALLOC(n + 1));
  EXPECT_EQ(_HMEMSET(p, 0x1A5, n), p);
  EXPECT_EQ(p[0], 0xA5);
  EXPECT_EQ(p[n - 1], 0xA5);
  EXPECT_EQ(p[n], 0);
  std::memset(p, 7, 16);
  EXPECT_EQ(_HMEMSET(p, 0, 0), nullptr);
  EXPECT_EQ(_HMEMSET(p, 0, -5), nullptr);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(_HMEMSET(nullptr, 0, 10), nullptr);
  // A null pointer on either side refuses the copy on both roads, short or long.
  for (const CopyRoad& road : kCopyRoads) {
    for (LONG count : {1, 10, 64, 65, 256, 70000}) {
      EXPECT_EQ(road.copy(p, nullptr, count), nullptr) << road.name << " " << count;
      EXPECT_EQ(road.copy(nullptr, p, count), nullptr) << road.name << " " << count;
      EXPECT_EQ(road.copy(nullptr, nullptr, count), nullptr) << road.name << " " << count;
    }
  }
  EXPECT_EQ(_HMEMCPY(p + 1, p, 0), nullptr);
  EXPECT_EQ(_HMEMCPY(p + 1, p, -3), nullptr);
  QV_FREE(p);
}

TEST(HugeString, LengthOfLongTextAndNull) {
  const LONG n = 100000;
  auto* s = static_cast<char*>(QV_MALLOC(n + 1));
  std::memset(s, 'x', n);
  for (const LengthRoad& road : kLengthRoads) {
    SCOPED_TRACE(road.name);
    EXPECT_EQ(road.length(s), n);
    EXPECT_EQ(road.length(nullptr), 0);
    EXPECT_EQ(road.length(""), 0);
  }
  QV_FREE(s);
}

TEST(HugeString, BoundedCopyStopsAfterTerminatorWithoutPadding) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(_HSTRNCPY(buf, "abcdef", 3), buf);
  EXPECT_EQ(std::string(buf, 4), "abc#");  // no terminator when the count runs out
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(_HSTRNCPY(buf, "abcdef", 10), buf);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(buf[7], '#');  // no padding after the terminator
  std::strcpy(buf, "keep");
  EXPECT_EQ(_HSTRNCPY(buf, "abc", 0), nullptr);
  EXPECT_EQ(buf[0], 0);
  std::strcpy(buf, "keep");
  EXPECT_EQ(_HSTRNCPY(buf, nullptr, 5), nullptr);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(_HSTRNCPY(nullptr, "abc", 5), nullptr);
}

TEST(HugeString, CopyAndAppend) {
  char buf[32] = "";
  EXPECT_EQ(_HSTRCPY(buf, "mail"), buf);
  EXPECT_EQ(_HSTRCAT(buf, "box"), buf);
  EXPECT_STREQ(buf, "mailbox");
  EXPECT_EQ(_HSTRCAT(buf, nullptr), nullptr);
  EXPECT_EQ(_HSTRCPY(nullptr, "x"), nullptr);
  EXPECT_EQ(_HSTRCPY(buf, nullptr), nullptr);
  EXPECT_STREQ(buf, "mailbox");
}

TEST(HugeString, ComparisonsAreSignedByteDifferences) {
  struct Case {
    const char* a;
    const char* b;
    LONG count;  // 0: _HSTRCMP
    int expected_sign;
    int expected_value;  // checked when expected_sign is not 0
  } cases[] = {
      {"abc", "abc", 0, 0, 0},
      {"abc", "abd", 0, -1, -1},
      {"ab", "abc", 0, -1, -99},
      {"abc", "ab", 0, 1, 99},
      {"\xE9", "e", 0, -1, -124},  // (signed) 0xE9 is -23, minus 101
      {"abcX", "abcY", 3, 0, 0},
      {"abcX", "abcY", 4, -1, -1},
      {"ab", "abc", 5, -1, -99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int r = c.count == 0 ? _HSTRCMP(c.a, c.b) : _HSTRNCMP(c.a, c.b, c.count);
    if (c.expected_sign == 0) {
      EXPECT_EQ(r, 0);
    } else {
      EXPECT_EQ(r, c.expected_value);
    }
  }
  // A byte from 0x80 up compares below every 7-bit character.
  EXPECT_LT(_HSTRCMP("\xE9", "e"), 0);
  EXPECT_EQ(_HSTRCMP("\xE9", "e"), static_cast<signed char>(0xE9) - 'e');
  EXPECT_EQ(_HSTRCMP(nullptr, "a"), 0);
  EXPECT_EQ(_HSTRNCMP("a", nullptr, 3), 0);
  EXPECT_EQ(_HSTRNCMP("a", "b", 0), 0);
}

TEST(HugeString, CharacterSearchNeverFindsTheTerminator) {
  const char* s = "hello";
  EXPECT_EQ(_HSTRCHR(s, 'l'), s + 2);
  EXPECT_EQ(_HSTRCHR(s, 'l' + 0x100), s + 2);  // low byte only
  EXPECT_EQ(_HSTRCHR(s, 'z'), nullptr);
  EXPECT_EQ(_HSTRCHR(s, 0), nullptr);
  EXPECT_EQ(_HSTRCHR("", 'a'), nullptr);
  EXPECT_EQ(_HSTRCHR(nullptr, 'a'), nullptr);
}

TEST(HugeString, SubstringSearchTable) {
  struct Case {
    const char* haystack;
    const char* needle;
    long position;  // -1: not found
  } cases[] = {
      {"abbc", "abc", -1}, {"xxabcab", "abc", 2}, {"abc", "abc", 0},     {"ab", "abc", -1},
      {"", "a", -1},       {"a", "", -1},         {"aaaab", "aab", 2},  {"abababc", "ababc", 2},
      {"aabaabaaab", "aaab", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
    char* found = _HSTRSTR(c.haystack, c.needle);
    if (c.position < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, c.haystack + c.position);
    }
  }
  EXPECT_EQ(_HSTRSTR(nullptr, "a"), nullptr);
  EXPECT_EQ(_HSTRSTR("a", nullptr), nullptr);
}

TEST(HugeString, SubstringSearchAgreesWithPlainSearchOnRandomTexts) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter(0, 2);
  for (int round = 0; round < 2000; ++round) {
    std::string hay(1 + rng() % 60, 'a');
    for (char& ch : hay) ch = static_cast<char>('a' + letter(rng));
    std::string needle(1 + rng() % 6, 'a');
    for (char& ch : needle) ch = static_cast<char>('a' + letter(rng));
    size_t expected = hay.find(needle);
    char* found = _HSTRSTR(hay.c_str(), needle.c_str());
    if (expected == std::string::npos) {
      ASSERT_EQ(found, nullptr) << hay << " / " << needle;
    } else {
      ASSERT_EQ(found, hay.c_str() + expected) << hay << " / " << needle;
    }
  }
}

TEST(HugeString, SubstringFoundBeyondSixtyFourKilobytes) {
  const LONG n = 150000;
  auto* hay = static_cast<char*>(QV_MALLOC(n + 1));
  std::memset(hay, 'a', n);
  std::memcpy(hay + 131070, "needle", 6);
  EXPECT_EQ(_HSTRSTR(hay, "needle"), hay + 131070);
  QV_FREE(hay);
}

}  // namespace
