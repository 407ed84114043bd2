// The tree engine: links, levels, the display list, expanding and collapsing, deletion with
// slot reuse, the refused one-level calls and the stable sort at every level.
#include "engine_test_support.h"

using ctltest::EngineTest;
using ctltest::text_record;

namespace {

// Builds small trees of short text records in HIERRECSENGINE and checks the links, states and
// displayed lines after each change. REC_ITEM addresses a record by the number ADDRECORD gave it,
// REC_LINE by its place among the displayed lines. children() follows the sibling links while
// shown() reads the display list, so a test can see one change without the other. Parent -1 is the
// root, which has a state and a level but refuses updates and deletion. SetUp must run INIT before
// the first add; tests that need another style or record size build a tree of their own.
class TreeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure here makes the framework skip the test body, so no test runs on a tree that
    // was not set up.
    ASSERT_EQ(tree_.INIT(100, 4), 1);
  }
  long add(const char* text, long parent) {
    // Pads the text with zeros to the 4 bytes given to INIT and cuts anything longer, so "A11" is
    // stored as three letters and a zero.
    auto r = text_record(text, 4);
    return tree_.ADDRECORD(r.data(), parent, 1);
  }
  std::string text(long item) {
    // The buffer follows GETRECORDLEN, which is 6 here and not 4. The text is then cut at 4 bytes,
    // because a full record has no terminator of its own.
    std::vector<char> r(tree_.GETRECORDLEN() + 1, 0);
    if (!tree_.GETRECORD(item, r.data(), 0, REC_ITEM)) return "<none>";
    return std::string(r.data(), strnlen(r.data(), 4));
  }
  // The displayed lines' texts.
  std::string shown() {
    std::string s;
    for (long d = 0; d < tree_.GETCOUNT(REC_LINE); ++d) {
      if (!s.empty()) s += ",";
      s += text(tree_.GETINDEX(d, REC_LINE, REC_ITEM));
    }
    return s;
  }
  std::string children(long parent) {
    std::string s;
    // Follows the links whether or not the parent is expanded, so collapsed children are listed
    // too.
    for (long c = tree_.GETITEMFCHILD(parent, REC_ITEM); c != NO_INDEX; c = tree_.GETITEMNEXT(c, REC_ITEM)) {
      if (!s.empty()) s += ",";
      s += text(c);
    }
    return s;
  }
  unsigned state(long item) { return tree_.GETITEMSTATE(item, REC_ITEM); }

  HIERRECSENGINE tree_{0};
};

}  // namespace

TEST_F(TreeTest, AddExpandCollapseAndLevels) {
  EXPECT_EQ(tree_.GETRECORDLEN(), 6u);
  // The level is unsigned, so the root's -1 needs the cast. Top-level items then come out at 0.
  EXPECT_EQ(static_cast<int>(tree_.GETITEMLEVEL(-1, REC_ITEM)), -1);
  EXPECT_EQ(state(-1), unsigned{RECST_EXP});
  long a = add("A", -1), b = add("B", -1), c = add("C", -1);
  long a1 = add("A1", a), a2 = add("A2", a);
  long a11 = add("A11", a1);
  EXPECT_EQ(tree_.GETCOUNT(REC_ITEM), 6);
  EXPECT_EQ(tree_.GETCOUNT(REC_LINE), 3);
  EXPECT_EQ(shown(), "A,B,C");
  EXPECT_EQ(tree_.GETITEMLEVEL(a, REC_ITEM), 0u);
  EXPECT_EQ(tree_.GETITEMLEVEL(a2, REC_ITEM), 1u);
  EXPECT_EQ(tree_.GETITEMLEVEL(a11, REC_ITEM), 2u);
  EXPECT_EQ(state(c) & RECST_LASTCHILD, unsigned{RECST_LASTCHILD});
  EXPECT_EQ(state(b) & RECST_LASTCHILD, 0u);
  EXPECT_EQ(state(a) & RECST_HAVECHILDS, unsigned{RECST_HAVECHILDS});
  EXPECT_EQ(tree_.GETITEMPREVIOUS(b, REC_ITEM), a);
  EXPECT_EQ(tree_.GETITEMPREVIOUS(a, REC_ITEM), NO_INDEX);
  EXPECT_EQ(tree_.GETITEMPARENT(a2, REC_ITEM), a);
  // a2 lies under the collapsed A, so it has an item number but no line.
  EXPECT_EQ(tree_.GETINDEX(a2, REC_ITEM, REC_LINE), NO_INDEX);
  // Hidden or childless items do not expand.
  EXPECT_EQ(tree_.EXPANDNODE(a1, REC_ITEM), 0);
  EXPECT_EQ(tree_.EXPANDNODE(1, REC_LINE), 0);
  ASSERT_EQ(tree_.EXPANDNODE(0, REC_LINE), 1);
  EXPECT_EQ(tree_.EXPANDNODE(0, REC_LINE), 0);
  EXPECT_EQ(shown(), "A,A1,A2,B,C");
  ASSERT_EQ(tree_.EXPANDNODE(a1, REC_ITEM), 1);
  EXPECT_EQ(shown(), "A,A1,A11,A2,B,C");
  // Style 0: collapsing forgets the expanded descendants.
  ASSERT_EQ(tree_.COLLAPSENODE(a, REC_ITEM), 1);
  EXPECT_EQ(tree_.COLLAPSENODE(a, REC_ITEM), 0);
  EXPECT_EQ(shown(), "A,B,C");
  ASSERT_EQ(tree_.EXPANDNODE(a, REC_ITEM), 1);
  EXPECT_EQ(shown(), "A,A1,A2,B,C");
  // A text update keeps the stored level.
  auto r = text_record("Z", 4);
  // Only the 4 text bytes are passed although the stored record has 6.
  ASSERT_EQ(tree_.UPDATERECORD(a2, r.data(), REC_ITEM), 1);
  EXPECT_EQ(text(a2), "Z");
  EXPECT_EQ(tree_.GETITEMLEVEL(a2, REC_ITEM), 1u);
  EXPECT_EQ(tree_.UPDATERECORD(-1, r.data(), REC_ITEM), 0);
}

TEST_F(EngineTest, CollapseKeepsDescendantsExpandedWithTheStyleBit) {
  HIERRECSENGINE tree(HRS_KEEPEXPANDED);
  ASSERT_EQ(tree.INIT(0, 2), 1);
  auto r = text_record("x", 2);
  long a = tree.ADDRECORD(r.data(), -1, 1);
  long a1 = tree.ADDRECORD(r.data(), a, 1);
  // Four bytes make two records of 2 bytes, "xy" and an empty one, added under a1 in one call.
  auto two = text_record("xy", 4);
  tree.ADDRECORD(two.data(), a1, 2);
  ASSERT_EQ(tree.EXPANDNODE(a, REC_ITEM), 1);
  ASSERT_EQ(tree.EXPANDNODE(a1, REC_ITEM), 1);
  EXPECT_EQ(tree.GETCOUNT(REC_LINE), 4);
  ASSERT_EQ(tree.COLLAPSENODE(a, REC_ITEM), 1);
  EXPECT_EQ(tree.GETCOUNT(REC_LINE), 1);
  ASSERT_EQ(tree.EXPANDNODE(a, REC_ITEM), 1);
  // One expansion brings back all four lines: a, a1 and the two children of a1, which was not
  // expanded again.
  EXPECT_EQ(tree.GETCOUNT(REC_LINE), 4);
}

TEST_F(TreeTest, DeletionRelinksAndReusesSlots) {
  long p = add("P", -1);
  long x = add("X", p), y = add("Y", p), z = add("Z", p);
  add("Y1", y);
  ASSERT_EQ(tree_.EXPANDNODE(p, REC_ITEM), 1);
  long used = tree_.GETSLOTSUSED();
  EXPECT_EQ(tree_.DELRECORD(-1, REC_ITEM, 1), 0);
  // Takes Y and Y1 together, so the item count drops from 5 to 3.
  ASSERT_EQ(tree_.DELRECORD(y, REC_ITEM, 1), 1);  // with its child
  EXPECT_EQ(tree_.GETCOUNT(REC_ITEM), 3);
  EXPECT_EQ(tree_.GETITEMNEXT(x, REC_ITEM), z);
  EXPECT_EQ(tree_.GETITEMNCHILDS(p, REC_ITEM), 2);
  EXPECT_EQ(shown(), "P,X,Z");
  EXPECT_EQ(tree_.ISVALIDINDEX(y, REC_ITEM), 0);
  ASSERT_EQ(tree_.DELRECORD(z, REC_ITEM, 1), 1);
  EXPECT_EQ(state(x) & RECST_LASTCHILD, unsigned{RECST_LASTCHILD});
  ASSERT_EQ(tree_.DELRECORD(x, REC_ITEM, 1), 1);
  // Losing its last child clears the expanded bit as well as the child bit, leaving P an ordinary
  // leaf.
  EXPECT_EQ(state(p) & (RECST_EXP | RECST_HAVECHILDS), 0u);
  EXPECT_EQ(shown(), "P");
  // Deleted slots come back, with their old record numbers, before new ones are taken.
  long n = add("N", -1);
  EXPECT_EQ(n, x);  // the slot freed last heads the chain
  EXPECT_EQ(tree_.GETSLOTSUSED(), used);
  EXPECT_EQ(text(n), "N");
  EXPECT_EQ(shown(), "P,N");
}

TEST_F(TreeTest, FlatCallsAreRefused) {
  long a = add("A", -1);
  auto r = text_record("B", 6);
  // The cast selects the base class calls that name no parent or record count. The tree must
  // refuse them and stay unchanged.
  EXPECT_EQ(static_cast<RECORDSENGINE&>(tree_).ADDRECORD(r.data(), 1u), NO_INDEX);
  EXPECT_EQ(static_cast<RECORDSENGINE&>(tree_).DELRECORD(a, REC_ITEM), 0);
  EXPECT_EQ(tree_.GETCOUNT(REC_ITEM), 1);
  EXPECT_EQ(tree_.GETITEMFCHILD(-1, REC_ITEM), a);
}

TEST_F(TreeTest, SelectAllWalksLiveSlotsAndFlushEmpties) {
  long a = add("A", -1), b = add("B", -1), c = add("C", -1);
  tree_.DELRECORD(a, REC_ITEM, 1);
  EXPECT_EQ(tree_.SELECTALL(1), 2);
  EXPECT_EQ(state(b) & RECST_SELECTED, unsigned{RECST_SELECTED});
  EXPECT_EQ(state(c) & RECST_SELECTED, unsigned{RECST_SELECTED});
  EXPECT_EQ(tree_.GETCOUNTSELECTED(), 2);
  ASSERT_EQ(tree_.FLUSH(), 1);
  EXPECT_EQ(tree_.GETCOUNT(REC_LINE), 0);
  EXPECT_EQ(tree_.GETITEMFCHILD(-1, REC_ITEM), NO_INDEX);
  EXPECT_EQ(state(-1), unsigned{RECST_EXP});
  long n = add("N", -1);
  // After FLUSH numbering starts again at 0, whereas a record added after a deletion takes over a
  // freed slot.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(shown(), "N");
}

TEST_F(TreeTest, SortIsStableAtEveryLevel) {
  long b1 = add("B1", -1), a = add("A", -1), b2 = add("B2", -1);
  add("Y", a);
  add("X", a);
  add("Y", b2);
  // The key is the first byte only, so B1 and B2 compare equal and their order shows whether the
  // sort is stable.
  auto draw = key_column(0, 1);
  tree_.SORT(0, draw.get(), 0, NO_INDEX);
  EXPECT_EQ(children(-1), "A,B1,B2");
  EXPECT_EQ(state(b2) & RECST_LASTCHILD, unsigned{RECST_LASTCHILD});
  EXPECT_EQ(state(a) & RECST_LASTCHILD, 0u);
  EXPECT_EQ(tree_.GETITEMNEXT(-1, REC_ITEM), NO_INDEX);
  // The display list is rebuilt only when asked.
  EXPECT_EQ(shown(), "B1,A,B2");
  // The three flags together reverse the order, reach the children of A and rebuild the display
  // list. B1 still precedes B2, so a reversed sort keeps ties in place too.
  tree_.SORT(0, draw.get(), 1 | 2 | 4, -1);
  EXPECT_EQ(children(-1), "B1,B2,A");
  EXPECT_EQ(children(a), "Y,X");
  EXPECT_EQ(state(a) & RECST_LASTCHILD, unsigned{RECST_LASTCHILD});
  EXPECT_EQ(state(b1) & RECST_LASTCHILD, 0u);
  EXPECT_EQ(shown(), "B1,B2,A");
  tree_.SORT(0, draw.get(), 2, -1);
  EXPECT_EQ(children(a), "X,Y");
  EXPECT_EQ(tree_.GETITEMNEXT(-1, REC_ITEM), NO_INDEX);
  // A childless node and an empty column change nothing.
  long x = tree_.GETITEMFCHILD(a, REC_ITEM);
  tree_.SORT(0, draw.get(), 0, x);
  auto empty = key_column(0, 0);
  // A key of length 0 makes every comparison a tie, and a stable sort then leaves A,B1,B2 as it
  // was.
  tree_.SORT(0, empty.get(), 1, -1);
  EXPECT_EQ(children(-1), "A,B1,B2");
}

TEST_F(EngineTest, LongSiblingListSortsInNLogN) {
  HIERRECSENGINE tree(0);
  ASSERT_EQ(tree.INIT(4096, 2), 1);
  std::vector<char> block(4096 * 2);
  for (int i = 0; i < 4096; ++i) {
    // 7919 leaves 15 when divided by 26 and shares no factor with it, so the keys run a, p, e and
    // so on through all 26 letters, far from sorted and full of ties.
    block[i * 2] = static_cast<char>('a' + (i * 7919) % 26);
    block[i * 2 + 1] = static_cast<char>(i & 0x7F);
  }
  ASSERT_EQ(tree.ADDRECORD(block.data(), -1, 4096), 0);
  auto draw = key_column(0, 1);
  ctltest::KEYFORMAT::comparisons = 0;
  tree.SORT(0, draw.get(), 0, -1);
  // 4096 is 2 to the 12th, so a merge sort needs at most 4096 * 12 comparisons. The bound leaves
  // one extra round, while comparing every pair would take over 8 million.
  EXPECT_LT(ctltest::KEYFORMAT::comparisons, 4096 * 13);
  char last = 0;
  long n = 0;
  std::vector<char> r(tree.GETRECORDLEN());
  for (long c = tree.GETITEMFCHILD(-1, REC_ITEM); c != NO_INDEX; c = tree.GETITEMNEXT(c, REC_ITEM), ++n) {
    ASSERT_EQ(tree.GETRECORD(c, r.data(), 0, REC_ITEM), 1);
    EXPECT_LE(last, r[0]);
    last = r[0];
  }
  // The order check alone would pass on a shortened chain; the count shows that no sibling was
  // lost while relinking.
  EXPECT_EQ(n, 4096);
}
