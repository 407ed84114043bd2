// TRAITMNGRINI over fixture files in a temporary drive root.
#include <qvtraits/traitmngr.h>

#include <platform/paths.h>
#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the INI-file store against files under a temporary drive root and checks both what it
// answers and what reaches the file. Fixtures write the file directly, and entry reads it back
// with the Windows profile call, so a value still waiting in a store's cache does not show. Tests
// of caching end an inner scope or delete the store, because destruction writes pending values.
// Several also change the file behind the store's back to see whether an answer came from the
// cache or the file.
class IniStoreTest : public ::testing::Test {
 protected:
  void write_fixture(const std::string& text) {
    // Binary mode keeps the line ends exactly as the test wrote them.
    std::ofstream out(platform::dos_to_host(kFile), std::ios::binary);
    out << text;
  }
  std::string file_text() {
    std::string host = platform::dos_to_host(kFile);
    std::ifstream in(host, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    std::string out;
    // Dropping carriage returns lets searches with "\n" work for either line end.
    for (char c : s)
      if (c != '\r') out += c;
    return out;
  }
  std::string entry(const char* section, const char* key) {
    char buf[512];
    GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, kFile);
    return buf;
  }
  static int save_text(TRAITMNGR& s, const char* path, const char* text) {
    return s.SAVE(STRPP(path), text, static_cast<unsigned>(std::strlen(text)), MT_STRING);
  }

  static constexpr const char* kFile = "C:\\TEST.INI";
  platform::testing::TempDriveRoot root_;
};

TEST_F(IniStoreTest, PathsMapToSectionsJoinedWithCaret) {
  // The last part of a path is the key and the parts before it form the section; a lone part goes
  // to [Default]. A leading slash leaves an empty first part, so "/a/b" lands in [^a], apart from
  // "a/b" in [a].
  TRAITMNGRINI store(0, kFile);
  EXPECT_EQ(save_text(store, "Colour", "x"), 1);
  EXPECT_EQ(save_text(store, "Mail/Accounts/Server", "mail.example.org"), 1);
  EXPECT_EQ(save_text(store, "a/b/c/d", "deep"), 1);
  EXPECT_EQ(save_text(store, "/a/b", "lead"), 1);
  EXPECT_EQ(save_text(store, "a/b", "short"), 1);
  EXPECT_EQ(entry("Default", "Colour"), "x");
  EXPECT_EQ(entry("Mail^Accounts", "Server"), "mail.example.org");
  EXPECT_EQ(entry("a^b^c", "d"), "deep");
  EXPECT_EQ(entry("^a", "b"), "lead");
  EXPECT_EQ(entry("a", "b"), "short");
  EXPECT_NE(file_text().find("[Default]\nColour=x"), std::string::npos);
}

TEST_F(IniStoreTest, EveryKindRoundTripsThroughTheFile) {
  TRAITMNGRINI store(0, kFile);
  int16_t s = -1;  // a stored -1 is a value, not "missing"
  int32_t l = -2000000000;
  float f = 0.1f;
  double d = 1.0 / 3.0;
  ASSERT_EQ(store.SAVE(STRPP("v/short"), reinterpret_cast<char*>(&s), 2, MT_SHORT), 1);
  ASSERT_EQ(store.SAVE(STRPP("v/long"), reinterpret_cast<char*>(&l), 4, MT_LONG), 1);
  ASSERT_EQ(store.SAVE(STRPP("v/float"), reinterpret_cast<char*>(&f), 4, MT_FLOAT), 1);
  ASSERT_EQ(store.SAVE(STRPP("v/double"), reinterpret_cast<char*>(&d), 8, MT_DOUBLE), 1);
  ASSERT_EQ(save_text(store, "v/text", "hello world"), 1);
  // A second store has saved nothing itself, so its answers come from the file.
  TRAITMNGRINI fresh(0, kFile);
  int16_t s2 = 0;
  int32_t l2 = 0;
  float f2 = 0;
  double d2 = 0;
  char t2[64];
  EXPECT_EQ(fresh.LOAD(STRPP("v/short"), reinterpret_cast<char*>(&s2), 2, MT_SHORT), 1);
  EXPECT_EQ(fresh.LOAD(STRPP("v/long"), reinterpret_cast<char*>(&l2), 4, MT_LONG), 1);
  EXPECT_EQ(fresh.LOAD(STRPP("v/float"), reinterpret_cast<char*>(&f2), 4, MT_FLOAT), 1);
  EXPECT_EQ(fresh.LOAD(STRPP("v/double"), reinterpret_cast<char*>(&d2), 8, MT_DOUBLE), 1);
  EXPECT_EQ(fresh.LOAD(STRPP("v/text"), t2, sizeof t2, MT_STRING2), 1);
  EXPECT_EQ(s2, -1);
  EXPECT_EQ(l2, -2000000000);
  EXPECT_EQ(f2, 0.1f);
  EXPECT_EQ(d2, 1.0 / 3.0);  // exactly: written with 17 significant digits
  EXPECT_STREQ(t2, "hello world");
}

TEST_F(IniStoreTest, RefusesBadKindsSizesAndMissingEntries) {
  write_fixture("[v]\nnum=12abc\nempty=\nword=abcdefgh\nnodigits=x\n");
  TRAITMNGRINI store(0, kFile);
  int32_t l = 7;
  // Leading digits are enough: "12abc" reads as 12. An empty or missing value is refused below,
  // and l keeps its 7.
  EXPECT_EQ(store.LOAD(STRPP("v/num"), reinterpret_cast<char*>(&l), 4, MT_LONG), 1);
  EXPECT_EQ(l, 12);
  l = 7;
  EXPECT_EQ(store.LOAD(STRPP("v/empty"), reinterpret_cast<char*>(&l), 4, MT_LONG), 0);
  EXPECT_EQ(store.LOAD(STRPP("v/missing"), reinterpret_cast<char*>(&l), 4, MT_LONG), 0);
  EXPECT_EQ(l, 7);
  int16_t s = 5;
  EXPECT_EQ(store.LOAD(STRPP("v/nodigits"), reinterpret_cast<char*>(&s), 2, MT_SHORT), 0);
  // The buffer size must fit the kind: one byte cannot take a short, nor four a double.
  EXPECT_EQ(store.LOAD(STRPP("v/num"), reinterpret_cast<char*>(&s), 1, MT_SHORT), 0);
  double d;
  EXPECT_EQ(store.LOAD(STRPP("v/num"), reinterpret_cast<char*>(&d), 4, MT_DOUBLE), 0);
  char small[5];
  // Five bytes hold four characters and the terminator.
  EXPECT_EQ(store.LOAD(STRPP("v/word"), small, sizeof small, MT_STRING), 1);
  EXPECT_STREQ(small, "abcd");
  EXPECT_EQ(store.LOAD(STRPP("v/empty"), small, sizeof small, MT_STRING), 0);
  for (MTENUM bad : {0, 5, 9, 12, 13, 14}) {
    EXPECT_EQ(store.LOAD(STRPP("v/num"), small, sizeof small, bad), 0) << bad;
    EXPECT_EQ(store.SAVE(STRPP("v/num"), "1234", 4, bad), 0) << bad;
  }
  EXPECT_EQ(store.SAVE(STRPP("v/x"), "12", 1, MT_SHORT), 0);
  EXPECT_EQ(store.SAVE(STRPP("v/x"), "123", 3, MT_LONG), 0);
}

TEST_F(IniStoreTest, LineEndsAndSeparatorsCannotInjectLines) {
  write_fixture("[v]\nkeep=1\n");
  for (unsigned long flags : {0ul, 4ul}) {
    TRAITMNGRINI store(flags, kFile);
    // These characters would change the file's structure: a line end starts a new line, "]" closes
    // the section name early, "=" ends the key, and a leading ";" begins a comment. The save is
    // refused as a whole rather than stripped. The last path, "v/", has no key at all.
    EXPECT_EQ(save_text(store, "v/k", "x\r\n[evil]\r\nadmin=1"), 0);
    EXPECT_EQ(save_text(store, "v/a=b", "x"), 0);
    EXPECT_EQ(save_text(store, "v]x/k", "x"), 0);
    EXPECT_EQ(save_text(store, "v/[k", "x"), 0);
    EXPECT_EQ(save_text(store, "v/;k", "x"), 0);
    EXPECT_EQ(save_text(store, "v\n[x/k", "x"), 0);
    EXPECT_EQ(save_text(store, "v/", "x"), 0);
  }
  // Both stores are destroyed by now, so a held-back value would have been written.
  std::string text = file_text();
  EXPECT_EQ(text.find("evil"), std::string::npos);
  EXPECT_EQ(text.find("admin"), std::string::npos);
  EXPECT_EQ(entry("v", "keep"), "1");
}

TEST_F(IniStoreTest, FailedWriteReportsZero) {
  // A folder that does not exist cannot take the file.
  TRAITMNGRINI store(0, "C:\\NO\\SUCH\\DIR\\X.INI");
  EXPECT_EQ(save_text(store, "a/b", "x"), 0);
}

TEST_F(IniStoreTest, FlagsZeroWritesAtOnceAndReadsTheFile) {
  TRAITMNGRINI store(0, kFile);
  save_text(store, "s/k", "one");
  EXPECT_EQ(entry("s", "k"), "one");
  // Changed past the store; with flags 0 LOAD has to return "two", not the store's own earlier
  // "one".
  WritePrivateProfileString("s", "k", "two", kFile);
  char out[16];
  EXPECT_EQ(store.LOAD(STRPP("s/k"), out, sizeof out, MT_STRING), 1);
  EXPECT_STREQ(out, "two");
}

TEST_F(IniStoreTest, CacheHoldsSavesUntilDestruction) {
  {
    // The inner scope ends the store's life before the last check.
    TRAITMNGRINI store(TRAITMNGRINI::FLAG_CACHE, kFile);
    save_text(store, "s/k", "cached");
    EXPECT_EQ(entry("s", "k"), "<none>");
    char out[16];
    EXPECT_EQ(store.LOAD(STRPP("s/k"), out, sizeof out, MT_STRING), 1);
    EXPECT_STREQ(out, "cached");
    int32_t l;
    EXPECT_EQ(store.LOAD(STRPP("s/k"), reinterpret_cast<char*>(&l), 4, MT_LONG), 0);  // other kind: the file
  }
  EXPECT_EQ(entry("s", "k"), "cached");
}

TEST_F(IniStoreTest, DestructionWritesOnlyDirtyValues) {
  write_fixture("[s]\nread=file\n");
  {
    TRAITMNGRINI store(TRAITMNGRINI::FLAG_CACHE, kFile);
    char out[16];
    EXPECT_EQ(store.LOAD(STRPP("s/read"), out, sizeof out, MT_STRING), 1);
    // Someone else changes the entry; our read-only copy must not overwrite it.
    WritePrivateProfileString("s", "read", "other", kFile);
    EXPECT_EQ(store.LOAD(STRPP("s/read"), out, sizeof out, MT_STRING), 1);
    EXPECT_STREQ(out, "file");  // served from the cache
  }
  EXPECT_EQ(entry("s", "read"), "other");
}

TEST_F(IniStoreTest, WriteThroughCacheWritesAtOnceAndNothingAtDestruction) {
  {
    TRAITMNGRINI store(TRAITMNGRINI::FLAG_CACHE | TRAITMNGRINI::FLAG_WRITETHROUGH, kFile);
    save_text(store, "s/k", "now");
    EXPECT_EQ(entry("s", "k"), "now");
    // A second write at destruction would put "now" back over this.
    WritePrivateProfileString("s", "k", "later", kFile);
  }
  EXPECT_EQ(entry("s", "k"), "later");
}

TEST_F(IniStoreTest, FlushAndSetFileWriteDirtyValuesFirst) {
  TRAITMNGRINI store(TRAITMNGRINI::FLAG_CACHE, kFile);
  save_text(store, "s/k", "flushed");
  // The pending value must be written before the cache is emptied, or the save would be lost.
  store.FLUSHBUFFERS();
  EXPECT_EQ(entry("s", "k"), "flushed");
  WritePrivateProfileString("s", "k", "changed", kFile);
  char out[16];
  EXPECT_EQ(store.LOAD(STRPP("s/k"), out, sizeof out, MT_STRING), 1);
  EXPECT_STREQ(out, "changed");  // the cache was emptied
  save_text(store, "s/k2", "old file");
  // Pending saves go to the old file before the name changes; "s/k3", saved afterwards, goes to
  // the new one.
  store.SETFILE(STRPP("C:\\OTHER.INI"));
  EXPECT_EQ(entry("s", "k2"), "old file");
  save_text(store, "s/k3", "new file");
  store.FLUSHBUFFERS();
  char other[32];
  GetPrivateProfileString("s", "k3", "", other, sizeof other, "C:\\OTHER.INI");
  EXPECT_STREQ(other, "new file");
  EXPECT_EQ(entry("s", "k3"), "<none>");
}

TEST_F(IniStoreTest, CloneSharesConfigurationNotCache) {
  TRAITMNGRINI store(TRAITMNGRINI::FLAG_CACHE, kFile);
  save_text(store, "s/k", "mine");
  // The caller owns the clone. It starts with an empty cache, and "mine" is still unwritten in the
  // first store, so the clone finds nothing in the file either.
  TRAITMNGR* clone = store.CLONE();
  char out[16];
  EXPECT_EQ(clone->LOAD(STRPP("s/k"), out, sizeof out, MT_STRING), 0);
  save_text(*clone, "s/c", "clone");
  // Deleting the clone writes its pending value.
  delete clone;
  EXPECT_EQ(entry("s", "c"), "clone");  // same file, same caching flags
}

TEST_F(IniStoreTest, EnumerationListsChildNodesThenKeys) {
  // [Mail^A^x] and [Mail^A] both yield the child A, which is listed once. [MAIL^C] shows that case
  // is ignored, and [Mailbox] is left out because no "^" follows "Mail".
  write_fixture(
      "[Mail^A^x]\nz=1\n[Mail^A]\nq=1\n[Mail^B]\nq=2\n[MAIL^C]\nq=3\n[Mailbox]\nq=4\n[Other]\nq=5\n"
      "[Mail]\nk1=a\nk2=b\n");
  TRAITMNGRINI store(0, kFile);
  CENUMTEINFO* e = store.ENUMELEMENTS("Mail");
  ASSERT_NE(e, nullptr);
  std::vector<std::string> names;
  std::vector<int> kinds;
  for (; !e->ISEND(); ++*e) {
    TRAITENTRYINFO info;
    e->GETDATA(&info);
    names.push_back(info.name);
    // Packs two kinds into one number: 100 is entry kind 1 with value kind 0, 210 is entry kind 2
    // with value kind 10.
    kinds.push_back(info.entryKind * 100 + info.valueKind);
    EXPECT_EQ(info.userData, 0u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "k1", "k2"}));
  EXPECT_EQ(kinds, (std::vector<int>{100, 100, 100, 210, 210}));
  TRAITENTRYINFO unchanged;
  std::strcpy(unchanged.name, "same");
  // Past the end GETDATA leaves the record untouched.
  e->GETDATA(&unchanged);
  EXPECT_STREQ(unchanged.name, "same");
  e->RESET();
  TRAITENTRYINFO first;
  e->GETDATA(&first);
  EXPECT_STREQ(first.name, "A");
  e->RELEASE();
  // Without children or keys there is no enumerator to release, so callers must check for null.
  EXPECT_EQ(store.ENUMELEMENTS("Nothing"), nullptr);
}

TEST_F(IniStoreTest, EnumerationIsNotCutAt32000Bytes) {
  std::string text;
  // The section names with their terminators come to 40890 bytes, for example 14 for
  // "Big^child1000", which is well past 32000.
  for (int i = 0; i < 3000; ++i) text += "[Big^child" + std::to_string(i) + "]\nk=1\n";
  write_fixture(text);
  TRAITMNGRINI store(0, kFile);
  CENUMTEINFO* e = store.ENUMELEMENTS("Big");
  ASSERT_NE(e, nullptr);
  int count = 0;
  std::string last;
  for (; !e->ISEND(); ++*e) {
    TRAITENTRYINFO info;
    e->GETDATA(&info);
    last = info.name;
    ++count;
  }
  e->RELEASE();
  EXPECT_EQ(count, 3000);
  // The last name proves that the end of the list arrived, too.
  EXPECT_EQ(last, "child2999");
}

TEST_F(IniStoreTest, MissingFileReadsAsEmpty) {
  TRAITMNGRINI store(TRAITMNGRINI::FLAG_CACHE, "C:\\NONE.INI");
  char out[8] = "same";
  EXPECT_EQ(store.LOAD(STRPP("a/b"), out, sizeof out, MT_STRING), 0);
  EXPECT_STREQ(out, "same");
  EXPECT_EQ(store.ENUMELEMENTS("a"), nullptr);
}

}  // namespace
