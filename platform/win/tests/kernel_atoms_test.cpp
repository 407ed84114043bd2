// Global and local atom tables.
#include <windows.h>
#include <platform/sched.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string atom_name(ATOM a, bool global = true) {
  char buf[300] = "unchanged";
  UINT n = global ? GlobalGetAtomName(a, buf, sizeof buf) : GetAtomName(a, buf, sizeof buf);
  return n ? std::string(buf, n) : std::string();
}

TEST(GlobalAtoms, CountReferencesAndMatchWithoutCase) {
  ATOM a = GlobalAddAtom("QvTestAtom-Refs");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtom("QVTESTATOM-REFS"), a);
  EXPECT_EQ(GlobalFindAtom("qvtestatom-refs"), a);
  EXPECT_EQ(atom_name(a), "QvTestAtom-Refs");  // the first spelling is kept
  EXPECT_EQ(GlobalDeleteAtom(a), 0);            // one reference left
  EXPECT_EQ(GlobalFindAtom("QvTestAtom-Refs"), a);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);  // gone now
  EXPECT_EQ(GlobalFindAtom("QvTestAtom-Refs"), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), a);  // failure gives the atom back
  EXPECT_EQ(atom_name(a), "");
}

TEST(GlobalAtoms, IntegerAtomsNeedNoTableEntry) {
  struct Case {
    const char* name;
    ATOM expected;
  } cases[] = {{"#123", 123}, {"#1", 1}, {"#49151", 49151}, {"#0", 0}, {"#49152", 0}, {"#", 0}};
  for (const auto& c : cases) EXPECT_EQ(GlobalAddAtom(c.name), c.expected) << c.name;
  EXPECT_EQ(GlobalAddAtom(MAKEINTATOM(77)), 77);
  EXPECT_EQ(GlobalFindAtom(MAKEINTATOM(77)), 77);
  EXPECT_EQ(GlobalDeleteAtom(77), 0);
  EXPECT_EQ(atom_name(77), "#77");
  // "#abc" is an ordinary string atom.
  ATOM s = GlobalAddAtom("#abc");
  EXPECT_GE(s, 0xC000);
  GlobalDeleteAtom(s);
}

TEST(GlobalAtoms, RefusesEmptyAndOverlongNamesAndCutsNames) {
  EXPECT_EQ(GlobalAddAtom(""), 0);
  EXPECT_EQ(GlobalAddAtom(nullptr), 0);
  EXPECT_EQ(GlobalAddAtom(std::string(256, 'x').c_str()), 0);
  ATOM a = GlobalAddAtom(std::string(255, 'y').c_str());
  ASSERT_NE(a, 0);
  char small[5];
  EXPECT_EQ(GlobalGetAtomName(a, small, sizeof small), 4u);
  EXPECT_STREQ(small, "yyyy");
  EXPECT_EQ(GlobalGetAtomName(a, small, 0), 0u);
  GlobalDeleteAtom(a);
}

TEST(LocalAtoms, EachTaskHasItsOwnTable) {
  ASSERT_TRUE(InitAtomTable(37));
  ATOM mine = AddAtom("QvLocalAtom");
  ASSERT_GE(mine, 0xC000);
  EXPECT_EQ(FindAtom("QVLOCALATOM"), mine);
  EXPECT_EQ(GlobalFindAtom("QvLocalAtom"), 0);  // not in the global table
  ATOM other_found = 1;
  bool done = false;
  platform::start_task(
      [&] {
        other_found = FindAtom("QvLocalAtom");
        done = true;
      },
      nullptr, "atoms");
  while (!done) platform::task_yield();
  EXPECT_EQ(other_found, 0);
  EXPECT_EQ(atom_name(mine, false), "QvLocalAtom");
  EXPECT_EQ(DeleteAtom(mine), 0);
  EXPECT_EQ(FindAtom("QvLocalAtom"), 0);
}

}  // namespace
