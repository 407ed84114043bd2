// Trait managers, the manager table and the traits.
#include <qvtraits/qvtraits.h>

#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Tests the table that hands out counted manager ids, the managers that cache a settings file, and
// the traits that read and write single values through them. A test usually gets an id for a file
// name, then reaches the manager by that id or binds a trait to it with SETMANAGERID before
// CREATE. The fixture puts a fresh table in the global TRAIT::MMANAGER for the length of a test.
// Values are checked in the file itself through entry, which bypasses the caches.
std::string str(const STRPP& s) {
  const char* t = s;
  return t ? std::string(t, static_cast<size_t>(s.LENGTH())) : std::string();
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved first, because constructing the table replaces the global pointer.
    saved_ = TRAIT::MMANAGER;
    table_ = std::make_unique<TRAITMANAGERLIST>(0);
  }
  void TearDown() override {
    // The table goes before the pointer is put back, so nothing its destructor does to the pointer
    // can last.
    table_.reset();
    TRAIT::MMANAGER = saved_;
  }
  std::string entry(const char* section, const char* key) {
    char buf[256];
    GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, kFile);
    return buf;
  }
  static constexpr const char* kFile = "C:\\TRAITS.CFG";
  platform::testing::TempDriveRoot root_;
  TRAITMANAGERLIST* saved_ = nullptr;
  std::unique_ptr<TRAITMANAGERLIST> table_;
};

TEST_F(ManagerTest, IdsAreCountedAndReused) {
  EXPECT_EQ(TRAIT::MMANAGER, table_.get());
  EXPECT_EQ(table_->GETCAPACITY(), 100);
  int a = table_->GETMANAGERID(STRPP("a.cfg"));
  int b = table_->GETMANAGERID(STRPP("b.cfg"));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(table_->GETMANAGERID(STRPP("a.cfg")), a);
  EXPECT_EQ(table_->GETREFCOUNT(a), 2);
  EXPECT_EQ(table_->RELEASEMANAGERID(a), a);
  EXPECT_TRUE(table_->ISACTIVE(a));
  // The id here is 0, the same number a refused release returns, so ISACTIVE is what proves the
  // release worked.
  EXPECT_EQ(table_->RELEASEMANAGERID(a), a);
  EXPECT_FALSE(table_->ISACTIVE(a));
  EXPECT_EQ(table_->RELEASEMANAGERID(a), 0);
  EXPECT_EQ(table_->RELEASEMANAGERID(-1), 0);
  EXPECT_EQ(table_->RELEASEMANAGERID(100), 0);
  EXPECT_EQ(table_->GETMANAGERID(STRPP("c.cfg")), a);  // the freed index is reused
}

TEST_F(ManagerTest, HundredAndFirstManagerIsRefused) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(table_->GETMANAGERID(STRPP(("m" + std::to_string(i)).c_str())), i);
  EXPECT_EQ(table_->GETMANAGERID(STRPP("one too many")), -1);
  EXPECT_EQ(table_->GETMANAGERID(STRPP("m42")), 42);  // existing names still work
  // The lookup above raised the count of 42 to 2, so one release would not free the place.
  table_->RELEASEMANAGERID(42);
  table_->RELEASEMANAGERID(42);
  EXPECT_EQ(table_->GETMANAGERID(STRPP("one too many")), 42);
}

TEST_F(ManagerTest, InactiveIdsGiveDefaultsAndZero) {
  // Id 7 was never handed out: reads give the caller's default, writes report 0.
  EXPECT_EQ(table_->GETPROFILEINT(7, STRPP("s"), STRPP("k"), 33), 33);
  EXPECT_EQ(str(table_->GETPROFILESTRING(7, STRPP("s"), STRPP("k"), "dflt")), "dflt");
  EXPECT_EQ(table_->WRITEPROFILEINT(7, STRPP("s"), STRPP("k"), 1), 0);
  EXPECT_EQ(table_->DROPTOFILE(7, STRPP("s"), STRPP("k"), STRPP("v")), 0);
  EXPECT_EQ(table_->INSERT(7, nullptr), 0);
}

TEST_F(ManagerTest, ActiveManagerServesReadsFromItsCacheUntilRead) {
  WritePrivateProfileString("s", "n", "5", kFile);
  WritePrivateProfileString("s", "t", "file text", kFile);
  int id = table_->GETMANAGERID(STRPP(kFile));
  EXPECT_EQ(table_->GETPROFILEINT(id, STRPP("s"), STRPP("n"), 0), 5);
  EXPECT_EQ(str(table_->GETPROFILESTRING(id, STRPP("s"), STRPP("t"), "")), "file text");
  WritePrivateProfileString("s", "n", "6", kFile);
  EXPECT_EQ(table_->GETPROFILEINT(id, STRPP("s"), STRPP("n"), 0), 5);
  TRAITMANAGER* m = table_->GETMANAGER(id);
  EXPECT_EQ(m->ISCHANGED(), 0);
  // This 6 is the answer code that SAVE returns too, unrelated to the value 6 in the file. After
  // NEW and SETFILENAME the cached 5 is gone, so the last read gets the new value.
  EXPECT_EQ(m->NEW(), 6);  // NEW reads again (from default.cfg)
  EXPECT_EQ(str(m->FILENAME()), "default.cfg");
  m->SETFILENAME(STRPP(kFile));
  EXPECT_EQ(table_->GETPROFILEINT(id, STRPP("s"), STRPP("n"), 0), 6);
}

TEST_F(ManagerTest, WritingZeroOrEmptyToUncachedEntryIsKept) {
  WritePrivateProfileString("s", "n", "9", kFile);
  WritePrivateProfileString("s", "t", "old", kFile);
  int id = table_->GETMANAGERID(STRPP(kFile));
  TRAITMANAGER* m = table_->GETMANAGER(id);
  // Nothing is cached yet, so the write must not be taken for unchanged because the new value is 0
  // or empty; otherwise 9 and "old" would stay in the file.
  EXPECT_EQ(m->WRITEPROFILEINT(STRPP("s"), STRPP("n"), 0), 1);
  EXPECT_EQ(m->WRITEPROFILESTRING(STRPP("s"), STRPP("t"), ""), 1);
  EXPECT_EQ(m->ISCHANGED(), 1);
  EXPECT_EQ(m->SAVE(), 6);
  EXPECT_EQ(entry("s", "n"), "0");
  EXPECT_EQ(entry("s", "t"), "");
  EXPECT_EQ(m->ISCHANGED(), 0);
  // Writing the cached value again changes nothing.
  EXPECT_EQ(m->WRITEPROFILEINT(STRPP("s"), STRPP("n"), 0), 1);
  EXPECT_EQ(m->ISCHANGED(), 0);
}

TEST_F(ManagerTest, SaveOnUnchangedManagerStillWritesCachedValues) {
  int id = table_->GETMANAGERID(STRPP(kFile));
  TRAITMANAGER* m = table_->GETMANAGER(id);
  m->GETPROFILEINT(STRPP("s"), STRPP("cached"), 77);  // missing: the default is cached
  EXPECT_EQ(m->ISCHANGED(), 0);
  // SAVE writes the cached default although ISCHANGED is 0, so a mere read can add an entry to the
  // file.
  EXPECT_EQ(m->SAVE(), 6);
  EXPECT_EQ(entry("s", "cached"), "77");
}

TEST_F(ManagerTest, ManagerWithoutDialogsAnswersOneAndWritesNothing) {
  CQVTRAITMANAGER m(1);
  EXPECT_EQ(str(m.GETFILENAME()), "");
  m.SETFILENAME(STRPP(kFile));
  m.WRITEPROFILEINT(STRPP("s"), STRPP("k"), 4);
  // This class answers 1 without saving, and the change stays pending. TRAITMANAGER below answers
  // 7 with nothing to save and 6 after writing.
  EXPECT_EQ(m.ASKSAVE(), 1);
  EXPECT_EQ(entry("s", "k"), "<none>");
  EXPECT_EQ(m.ISCHANGED(), 1);
  TRAITMANAGER plain(1);
  plain.SETFILENAME(STRPP(kFile));
  EXPECT_EQ(plain.ASKSAVE(), 7);  // unchanged and named: no need to save
  plain.WRITEPROFILEINT(STRPP("s"), STRPP("k"), 4);
  EXPECT_EQ(plain.ASKSAVE(), 6);
  EXPECT_EQ(entry("s", "k"), "4");
}

TEST_F(ManagerTest, InactiveManagerReadsAndWritesTheFileDirectly) {
  // Built with 0, the manager works without a cache: a write is in the file at once and a read
  // sees later changes.
  TRAITMANAGER m(0);
  m.SETFILENAME(STRPP(kFile));
  EXPECT_EQ(m.WRITEPROFILEINT(STRPP("s"), STRPP("k"), 12), 1);
  EXPECT_EQ(entry("s", "k"), "12");
  WritePrivateProfileString("s", "k", "13", kFile);
  EXPECT_EQ(m.GETPROFILEINT(STRPP("s"), STRPP("k"), 0), 13);
}

TEST_F(ManagerTest, LinkedTraitWritesToCacheAndFileUnlinkedOnlyToCache) {
  int id = table_->GETMANAGERID(STRPP(kFile));
  TRAITINT linked;
  linked.SETMANAGERID(id);
  // CREATE reads through the manager, so the id has to be set first. The last argument links the
  // trait: with 1 SETVALUE also writes the file, with 0 it stops at the cache.
  linked.CREATE(DESCRIPTOR("Window"), DESCRIPTOR("Width"), 100, 1);
  EXPECT_EQ(linked.m_value, 100);  // nothing in the file: the default
  EXPECT_EQ(table_->GETMANAGER(id)->GETTRAITCOUNT(), 1);
  EXPECT_EQ(linked.SETVALUE(250), 1);
  EXPECT_EQ(entry("Window", "Width"), "250");
  TRAITINT unlinked;
  unlinked.SETMANAGERID(id);
  unlinked.CREATE(DESCRIPTOR("Window"), DESCRIPTOR("Height"), 50, 0);
  EXPECT_EQ(unlinked.SETVALUE(60), 1);
  EXPECT_EQ(entry("Window", "Height"), "<none>");
  EXPECT_EQ(table_->GETPROFILEINT(id, STRPP("Window"), STRPP("Height"), 0), 60);
  TRAITINT orphan;
  // No manager has id 55, so SETVALUE has nowhere to write and reports 0.
  orphan.SETMANAGERID(55);
  orphan.CREATE(DESCRIPTOR("a"), DESCRIPTOR("b"), 1, 1);
  EXPECT_EQ(orphan.SETVALUE(2), 0);
}

TEST_F(ManagerTest, StringTraitReadsResetsAndWritesBackOnDestruction) {
  WritePrivateProfileString("Names", "User", "alice", kFile);
  int id = table_->GETMANAGERID(STRPP(kFile));
  {
    TRAITSTRING t;
    t.SETMANAGERID(id);
    t.CREATE(DESCRIPTOR("Names"), DESCRIPTOR("User"), "nobody", 1);
    EXPECT_EQ(str(t), "alice");
    // RESET goes back to the default given to CREATE, not to the file's "alice".
    t.RESET();
    EXPECT_EQ(str(t), "nobody");
    // By the end of the scope "bob" is in the file and the trait has left the manager's count.
    t = STRPP("bob");
  }
  EXPECT_EQ(entry("Names", "User"), "bob");
  EXPECT_EQ(table_->GETMANAGER(id)->GETTRAITCOUNT(), 0);
}

TEST_F(ManagerTest, FontTraitTextFormAndReading) {
  // The face name comes first and the height last. The fields tested below lie in the reverse of
  // LOGFONT's member order: pitch and family second, quality third, clip precision fourth, italic
  // ninth, weight tenth.
  EXPECT_EQ(str(TRAITLOGFONT::TOSTRING(TRAITLOGFONT::BUILTINFONT())), "Arial, 34, 0, 0, 0, 0, 0, 0, 0, 400, 0, 0, 0, -11");
  int id = table_->GETMANAGERID(STRPP(kFile));
  TRAITLOGFONT f;
  f.SETMANAGERID(id);
  f.CREATE(DESCRIPTOR("Fonts"), DESCRIPTOR("List"), nullptr, 1);
  EXPECT_STREQ(f.m_value.lfFaceName, "Arial");
  EXPECT_EQ(f.m_value.lfHeight, -11);
  WritePrivateProfileString("Fonts", "Body", "Courier New, 49, 0, 0, 0, 0, 0, 0, 1, 700, 0, 0, 0, -13", kFile);
  TRAITLOGFONT body;
  body.SETMANAGERID(id);
  body.CREATE(DESCRIPTOR("Fonts"), DESCRIPTOR("Body"), nullptr, 1);
  EXPECT_STREQ(body.m_value.lfFaceName, "Courier New");
  EXPECT_EQ(body.m_value.lfItalic, 1);
  EXPECT_EQ(body.m_value.lfWeight, 700);
  EXPECT_EQ(body.m_value.lfHeight, -13);
  EXPECT_EQ(body.m_value.lfPitchAndFamily, 49);
  // An empty field keeps its place: the fields behind it are not shifted.
  WritePrivateProfileString("Fonts", "Gap", "Times,,1,2", kFile);
  TRAITLOGFONT gap;
  gap.SETMANAGERID(id);
  gap.CREATE(DESCRIPTOR("Fonts"), DESCRIPTOR("Gap"), nullptr, 1);
  EXPECT_STREQ(gap.m_value.lfFaceName, "Times");
  // An empty field reads as 0, whereas the height, beyond the end of the text, keeps the built-in
  // font's value.
  EXPECT_EQ(gap.m_value.lfPitchAndFamily, 0);
  EXPECT_EQ(gap.m_value.lfQuality, 1);
  EXPECT_EQ(gap.m_value.lfClipPrecision, 2);
  EXPECT_EQ(gap.m_value.lfHeight, -11);  // missing: kept
}

TEST_F(ManagerTest, DescriptorsJoinWithUnderscore) {
  DESCRIPTOR a("Window"), b("Font");
  EXPECT_STREQ(static_cast<const char*>(a + b), "Window_Font");
  a += b;
  EXPECT_STREQ(static_cast<const char*>(a), "Window_Font");
  DESCRIPTOR missing(qvtraits_instance(), 9999);
  EXPECT_STREQ(static_cast<const char*>(missing), "");
}

TEST_F(ManagerTest, ExportsGiveIdsByFileName) {
  DESCRIPTOR name("ids.cfg");
  int id = _QV_TRAITGETID(&name);
  EXPECT_GE(id, 0);
  EXPECT_EQ(_QV_TRAITGETID(&name), id);
  EXPECT_EQ(_QV_TRAITRELEASEID(id), id);
  EXPECT_EQ(_QV_TRAITRELEASEID(id), id);
  EXPECT_EQ(_QV_TRAITRELEASEID(id), 0);
  EXPECT_EQ(_QV_TRAITGETID(nullptr), -1);
  TRAIT::MMANAGER = nullptr;
  // With no table the exports answer -1 and 0 instead of using the null pointer.
  EXPECT_EQ(_QV_TRAITGETID(&name), -1);
  EXPECT_EQ(_QV_TRAITRELEASEID(0), 0);
  TRAIT::MMANAGER = table_.get();
}

}  // namespace
