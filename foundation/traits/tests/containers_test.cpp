// QV_PTRLIST, QV_MAPSTRINGTOPTR and their iterators.
#include <qvtraits/ptrlist.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Checks the pointer list and the string-keyed pointer map through their public calls, with small
// integers cast to pointers as elements, so nothing is allocated or freed for them. The helper
// walks a list from its head into a vector, which lets a test compare order and content in one
// step. The list tests cover positions, node blocks and iterators; the map tests cover hashing,
// lookup and walks. Case sensitivity of STRPP is shared by the tests, so those that change it set
// it back to 1.
std::vector<int> values(const QV_PTRLIST& list) {
  std::vector<int> out;
  // GETNEXT hands back the element at pos and moves pos on; pos is null after the last element,
  // and from the start for an empty list.
  QV_POSITION pos = list.GETHEADPOSITION();
  while (pos) out.push_back(static_cast<int>(reinterpret_cast<intptr_t>(list.GETNEXT(pos))));
  return out;
}

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(PtrList, IndexFindAndPositions) {
  QV_PTRLIST list(10);
  EXPECT_EQ(list.FINDINDEX(0), nullptr);
  QV_POSITION a = list.ADDTAIL(P(1));
  list.ADDTAIL(P(2));
  QV_POSITION c = list.ADDTAIL(P(1));
  EXPECT_EQ(list.FINDINDEX(2), list.GETTAILPOSITION());
  EXPECT_EQ(list.FINDINDEX(3), nullptr);
  EXPECT_EQ(list.FIND(P(1)), a);
  // A search with a start position begins behind it: from a it finds the second 1 at c, from c
  // nothing.
  EXPECT_EQ(list.FIND(P(1), a), c);
  EXPECT_EQ(list.FIND(P(1), c), nullptr);
  list.INSERTBEFORE(a, P(0));
  list.INSERTAFTER(c, P(9));
  // A null position stands for an end of the list: INSERTAFTER appends, INSERTBEFORE prepends.
  list.INSERTAFTER(nullptr, P(10));
  list.INSERTBEFORE(nullptr, P(-1));
  EXPECT_EQ(values(list), (std::vector<int>{-1, 0, 1, 2, 1, 9, 10}));
  list.REMOVEAT(list.GETHEADPOSITION());
  list.REMOVEAT(list.GETTAILPOSITION());
  list.REMOVEAT(a);
  EXPECT_EQ(values(list), (std::vector<int>{0, 2, 1, 9}));
  EXPECT_EQ(list.REMOVEHEAD(), P(0));
  EXPECT_EQ(list.REMOVETAIL(), P(9));
  EXPECT_EQ(list.GETCOUNT(), 2);
  QV_POSITION back = list.GETTAILPOSITION();
  // GETPREV returns the element at back, then moves back to the 2 before it.
  EXPECT_EQ(list.GETPREV(back), P(1));
  EXPECT_EQ(list.GETAT(back), P(2));
}

TEST(PtrList, AddListAtHeadAndTailKeepsOrder) {
  QV_PTRLIST ab(10), x(10), y(10);
  ab.ADDTAIL(P('a'));
  ab.ADDTAIL(P('b'));
  x.ADDTAIL(P('x'));
  y.ADDTAIL(P('x'));
  // The list overload copies the elements of ab, not its address, and leaves ab intact for the
  // next line.
  x.ADDTAIL(&ab);
  y.ADDHEAD(&ab);
  EXPECT_EQ(values(x), (std::vector<int>{'x', 'a', 'b'}));
  EXPECT_EQ(values(y), (std::vector<int>{'a', 'b', 'x'}));
}

TEST(PtrList, NodesComeFromBlocksThatStayUntilRemoveAll) {
  QV_PTRLIST list(10);
  for (int i = 0; i < 10; ++i) list.ADDTAIL(P(i));
  EXPECT_EQ(list.GETBLOCKCOUNT(), 1);
  // Ten nodes fill the first block, so the eleventh element opens a second.
  list.ADDTAIL(P(10));
  EXPECT_EQ(list.GETBLOCKCOUNT(), 2);
  while (list.GETCOUNT()) list.REMOVEHEAD();
  EXPECT_EQ(list.GETBLOCKCOUNT(), 2);
  for (int i = 0; i < 20; ++i) list.ADDTAIL(P(i));  // reuses the freed nodes
  EXPECT_EQ(list.GETBLOCKCOUNT(), 2);
  list.REMOVEALL();
  EXPECT_EQ(list.GETBLOCKCOUNT(), 0);
  list.ADDHEAD(P(1));
  EXPECT_EQ(values(list), std::vector<int>{1});
}

TEST(PtrList, IteratorWalksBothWays) {
  QV_PTRLIST list(3);
  for (int i = 1; i <= 4; ++i) list.ADDTAIL(P(i));
  std::vector<int> forward, backward;
  // The second argument picks the direction, and it++ follows it either way.
  for (QV_PTRLISTITERATOR it(list, 1); it; it++) forward.push_back(static_cast<int>(reinterpret_cast<intptr_t>(*it)));
  for (QV_PTRLISTITERATOR it(list, 0); it; it++) backward.push_back(static_cast<int>(reinterpret_cast<intptr_t>(*it)));
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(backward, (std::vector<int>{4, 3, 2, 1}));
  QV_PTRLIST empty(3);
  QV_PTRLISTITERATOR none(empty, 1);
  EXPECT_EQ(static_cast<void*>(none), nullptr);
}

TEST(StringMap, HashOfThePart) {
  QV_MAPSTRINGTOPTR map(10);
  EXPECT_EQ(map.HASHKEY("abc"), 43430u);
  EXPECT_EQ(map.HASHKEY("abc") % map.GETHASHTABLESIZE(), 12u);
  // Bytes from 0x80 on count negative.
  EXPECT_EQ(map.HASHKEY("\xFF"), 0xFFFFu);
}

TEST(StringMap, LookupInsertRemove) {
  QV_MAPSTRINGTOPTR map(4);
  void* v = P(7);
  EXPECT_FALSE(map.LOOKUP("missing", v));
  EXPECT_EQ(map.GETSTARTPOSITION(), nullptr);
  // Indexing an absent key inserts it with a null value, so from here LOOKUP succeeds, and its
  // result, not the value, tells whether a key exists.
  EXPECT_EQ(map["new"], nullptr);
  EXPECT_TRUE(map.LOOKUP("new", v));
  EXPECT_EQ(v, nullptr);
  map.SETAT("new", P(3));
  map.SETAT("other", P(4));
  EXPECT_TRUE(map.LOOKUP("new", v));
  EXPECT_EQ(v, P(3));
  EXPECT_EQ(map.GETCOUNT(), 2);
  EXPECT_TRUE(map.REMOVEKEY("new"));
  EXPECT_FALSE(map.REMOVEKEY("new"));
  EXPECT_FALSE(map.LOOKUP("new", v));
  map.REMOVEALL();
  EXPECT_EQ(map.GETCOUNT(), 0);
  map.SETAT("again", P(5));
  EXPECT_TRUE(map.LOOKUP("again", v));
}

TEST(StringMap, CaseInsensitiveKeysMeetInOneBucket) {
  STRPP::SETCASESENSITIVITY(0);
  QV_MAPSTRINGTOPTR map(10);
  map.SETAT("Server", P(1));
  void* v = nullptr;
  EXPECT_TRUE(map.LOOKUP("SERVER", v));
  EXPECT_EQ(v, P(1));
  // The key differs in case alone, so this replaces the value and the count stays 1.
  map.SETAT("server", P(2));
  EXPECT_EQ(map.GETCOUNT(), 1);
  STRPP::SETCASESENSITIVITY(1);
  EXPECT_FALSE(map.LOOKUP("SERVER", v));
}

// The hash folds letters only while the comparison ignores case: with case-sensitive
// comparison it is h * 33 + c over the bytes as they are, and the walk follows it.
TEST(StringMap, HashFoldsCaseOnlyWhileTheComparisonIgnoresIt) {
  // For "ABC": 65 * 33 + 66 = 2211, then 2211 * 33 + 67 = 73030, which is 7494 in 16 bits. Folded,
  // it hashes as "abc".
  struct Case {
    const char* key;
    int sensitive;
    UINT hash;
  } cases[] = {
      {"abc", 1, 43430u}, {"ABC", 1, 7494u}, {"AbC", 1, 8550u},
      {"abc", 0, 43430u}, {"ABC", 0, 43430u}, {"AbC", 0, 43430u},
  };
  for (const auto& c : cases) {
    STRPP::SETCASESENSITIVITY(c.sensitive);
    QV_MAPSTRINGTOPTR map(10);
    EXPECT_EQ(map.HASHKEY(c.key), c.hash) << c.key << " sensitive " << c.sensitive;
  }
  STRPP::SETCASESENSITIVITY(1);
  // Iteration order follows the buckets of the unfolded hash: "ABC" (bucket 14) and "abc"
  // (bucket 12) are two keys, walked in bucket order.
  QV_MAPSTRINGTOPTR map(10);
  // Inserted first but expected last, so insertion order cannot pass for bucket order.
  map.SETAT("ABC", P(1));
  map.SETAT("abc", P(2));
  std::vector<std::string> order;
  for (QV_POSITION pos = map.GETSTARTPOSITION(); pos;) {
    STRPP key;
    void* value;
    map.GETNEXTASSOC(pos, key, value);
    order.push_back(static_cast<const char*>(key));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"abc", "ABC"}));
}

TEST(StringMap, IteratorVisitsEveryAssociationOnce) {
  for (int n : {0, 1, 20}) {
    QV_MAPSTRINGTOPTR map(10);
    std::set<std::string> keys;
    for (int i = 0; i < n; ++i) {
      std::string k = "key" + std::to_string(i);
      map.SETAT(k.c_str(), P(i));
      keys.insert(k);
    }
    // The set shows missed keys; the counter shows repeats, which a set would swallow.
    std::set<std::string> seen;
    int visits = 0;
    for (QV_MAPSTR2PTRITERATOR it(map); it; ++it) {
      STRPP key;
      void* value = nullptr;
      ASSERT_NE(it(key, value), nullptr);
      seen.insert(static_cast<const char*>(key));
      ++visits;
    }
    EXPECT_EQ(visits, n);
    EXPECT_EQ(seen, keys);
    // The same walk through positions.
    int walked = 0;
    QV_POSITION pos = map.GETSTARTPOSITION();
    while (pos) {
      STRPP key;
      void* value;
      map.GETNEXTASSOC(pos, key, value);
      ++walked;
    }
    EXPECT_EQ(walked, n);
  }
}

}  // namespace
