// The picon tree: the search order, the fallbacks and flags, names cut to eight letters, storing
// faces, and addresses that try to leave the tree.
#include "picon_fixtures.h"

#include <platform/paths.h>
#include <qvhelpers.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <set>

using namespace picon_test;

namespace {

class LookupTest : public PiconTest {
 protected:
  FACEPARAMS params_{};
  std::string bmp_, gif_;
  void SetUp() override {
    params_.version = 1;
    params_.flags = PICON_SHORT_NAMES;
    std::strcpy(params_.directory, "C:\\PICONS");
    params_.maxLength = 8;
    std::filesystem::create_directories(Host("picons"));
    std::filesystem::create_directories(Host("src"));
    WriteText(Host("src/two.ppm"), PpmText(48, 48, 2));
    WriteText(Host("src/many.ppm"), PpmText(48, 48, 16));
    ASSERT_TRUE(Shell("ppmtobmp -bpp 1 " + Host("src/two.ppm") + " > " + Host("src/two.bmp")));
    ASSERT_TRUE(Shell("pamtogif " + Host("src/many.ppm") + " > " + Host("src/many.gif")));
    bmp_ = ReadText(Host("src/two.bmp"));
    gif_ = ReadText(Host("src/many.gif"));
  }
  // Puts a picture face.<ext> in a directory below the root ("P3/P2/U").
  void Place(const std::string& rel, const std::string& ext) {
    WriteText(Host("picons/" + rel + "/face." + ext), ext == "bmp" ? bmp_ : ext == "gif" ? gif_ : "not a picture");
  }
  std::string Locate(const char* address) {
    char out[256] = "untouched";
    int32_t r = LOCATEFACE(address, out, &params_);
    return r == PICON_OK ? std::string(out) : "code " + std::to_string(r) + " " + out;
  }
  // Every file and folder under the drive root.
  std::set<std::string> Tree() const {
    std::set<std::string> all;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_.path())) all.insert(e.path().string());
    return all;
  }
};

TEST_F(LookupTest, TriesTheEightCandidatesInOrder) {
  const char* order[] = {"P3/P2/P1/UU", "P3/P2/UU", "P3/UU", "MISC/UU",
                         "P3/P2/P1/unknown", "P3/P2/unknown", "P3/unknown", "MISC/unknown"};
  for (const char* rel : order) Place(rel, "gif");
  for (const char* rel : order) {
    std::string want = "C:\\PICONS\\" + std::string(rel) + "\\face.gif";
    for (char& c : want)
      if (c == '/') c = '\\';
    EXPECT_EQ(Locate("UU@P1.P2.P3"), want);
    LPFACE face = nullptr;
    EXPECT_EQ(CREATEFACE("UU@P1.P2.P3", &params_, &face), PICON_OK);
    EXPECT_EQ(GETCOLORSNUM(face), 16);
    FREEFACE(face);
    std::filesystem::remove(Host("picons/" + std::string(rel) + "/face.gif"));
  }
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "code -6 untouched");
  // With exact matches only, the four "unknown" candidates are never tried.
  Place("P3/unknown", "gif");
  params_.flags |= PICON_EXACT_ONLY;
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "code -6 untouched");
}

TEST_F(LookupTest, ExtensionsInOrderAndThePcxThatEndsTheSearch) {
  for (const char* ext : {"xbm", "pcx", "gif", "bmp"}) Place("com/x/U", ext);
  EXPECT_EQ(Locate("U@x.com"), "C:\\PICONS\\com\\x\\U\\face.bmp");
  std::filesystem::remove(Host("picons/com/x/U/face.bmp"));
  EXPECT_EQ(Locate("U@x.com"), "C:\\PICONS\\com\\x\\U\\face.gif");
  std::filesystem::remove(Host("picons/com/x/U/face.gif"));
  EXPECT_EQ(Locate("U@x.com"), "C:\\PICONS\\com\\x\\U\\face.pcx");
  // The pcx is found first and does not load, though a loadable xbm lies beside it.
  std::string xbm = "#define f_width 48\n#define f_height 48\nstatic char f_bits[] = {0x01};\n";
  WriteText(Host("picons/com/x/U/face.xbm"), xbm);
  Place("MISC/unknown", "gif");
  LPFACE face = reinterpret_cast<LPFACE>(1);
  EXPECT_EQ(CREATEFACE("U@x.com", &params_, &face), PICON_ERR_PICTURE);
  EXPECT_EQ(face, nullptr);
}

TEST_F(LookupTest, FallbacksAndFlags) {
  Place("MISC/unknown", "gif");
  for (const char* a : {"ann@example.com", "b@c", "nobody", "x@a.b.c.d.e"}) {
    LPFACE face = nullptr;
    EXPECT_EQ(CREATEFACE(a, &params_, &face), PICON_OK) << a;
    FREEFACE(face);
  }
  params_.flags |= PICON_EXACT_ONLY;
  EXPECT_EQ(Locate("ann@example.com"), "code -6 untouched");
  // Without "@" the address is searched under "unknown" only, exact match or not.
  EXPECT_EQ(Locate("example.com"), "C:\\PICONS\\MISC\\unknown\\face.gif");
  params_.flags &= static_cast<uint16_t>(~PICON_EXACT_ONLY);
  Place("MISC/a", "bmp");
  Place("MISC/ab", "bmp");
  // A one-letter user skips MISC\a; "unknown" is still tried.
  EXPECT_EQ(Locate("a@example.com"), "C:\\PICONS\\MISC\\unknown\\face.gif");
  EXPECT_EQ(Locate("ab@example.com"), "C:\\PICONS\\MISC\\ab\\face.bmp");
  // The version is checked; a missing root finds nothing.
  params_.version = 2;
  LPFACE face = reinterpret_cast<LPFACE>(1);
  EXPECT_EQ(CREATEFACE("ab@example.com", &params_, &face), PICON_ERR_VERSION);
  EXPECT_EQ(face, nullptr);
  params_.version = 1;
  std::strcpy(params_.directory, "C:\\NOWHERE");
  EXPECT_EQ(CREATEFACE("ab@example.com", &params_, &face), PICON_ERR_NOTFOUND);
  EXPECT_EQ(Locate("ab@example.com"), "code -6 untouched");
}

TEST_F(LookupTest, DomainPaths) {
  struct Case {
    const char* domain;
    uint16_t flags;
    const char* path;
  } cases[] = {
      {"a.b.c", 0, "c\\b\\a"},
      {"a.b.", 0, "b\\a"},
      {"host", 0, "host"},
      {"abcdefghijkl.com", PICON_SHORT_NAMES, "com\\abcdefgh"},
      {"abcdefghijkl.com", 0, "com\\abcdefghijkl"},
      {"Mixed.Case.ORG", 0, "ORG\\Case\\Mixed"},
  };
  for (const Case& c : cases) {
    params_.flags = c.flags;
    char out[256] = "x";
    EXPECT_EQ(HOSTTOPATH(c.domain, out, &params_), PICON_OK) << c.domain;
    EXPECT_STREQ(out, c.path) << c.domain;
  }
  params_.flags = PICON_SHORT_NAMES;
  Place("com/abcdefgh/abcdefgh", "bmp");
  EXPECT_EQ(Locate("abcdefghijklm@abcdefghijkl.com"), "C:\\PICONS\\com\\abcdefgh\\abcdefgh\\face.bmp");
  Place("b/a/u", "bmp");
  EXPECT_EQ(Locate("u@a.b."), "C:\\PICONS\\b\\a\\u\\face.bmp");
  // Names on disk are matched without regard to letter case, as the drive tree matches them.
  WriteText(Host("picons/ORG/Example/Ann/FACE.GIF"), gif_);
  EXPECT_EQ(Locate("ann@example.org"), "C:\\PICONS\\org\\example\\ann\\face.gif");
  LPFACE face = nullptr;
  EXPECT_EQ(CREATEFACE("ann@example.org", &params_, &face), PICON_OK);
  FREEFACE(face);
  char out[256];
  EXPECT_EQ(CHECKPATH("b\\a", "u", out, &params_), PICON_OK);
  EXPECT_STREQ(out, "C:\\PICONS\\b\\a\\u\\face.bmp");
  EXPECT_EQ(CHECKHIT("b\\a\\u", out, &params_), PICON_OK);
  EXPECT_EQ(CHECKHIT("b\\a\\v", out, &params_), PICON_ERR_NOTFOUND);
}

TEST_F(LookupTest, StoresFacesWhereTheLookupLooksFirst) {
  LPFACE two = nullptr, many = nullptr;
  ASSERT_EQ(FACEFROMFILE(Dos("src\\two.bmp").c_str(), &two), PICON_OK);
  ASSERT_EQ(FACEFROMFILE(Dos("src\\many.gif").c_str(), &many), PICON_OK);
  EXPECT_EQ(ADDTOLOCALDB(two, "U@P1.P2", &params_), PICON_OK);
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("picons/P2/P1/U/face.bmp")));
  EXPECT_EQ(ADDTOLOCALDB(many, "V@P1.P2", &params_), PICON_OK);
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("picons/P2/P1/V/face.gif")));
  EXPECT_EQ(Locate("U@P1.P2"), "C:\\PICONS\\P2\\P1\\U\\face.bmp");
  LPFACE back = nullptr;
  ASSERT_EQ(CREATEFACE("V@P1.P2", &params_, &back), PICON_OK);
  EXPECT_EQ(back->width, 48);
  FREEFACE(back);
  ASSERT_EQ(CREATEFACE("U@P1.P2", &params_, &back), PICON_OK);
  EXPECT_EQ(FacePattern(back), FacePattern(two));
  FREEFACE(back);
  // A dotted user name is stored as one level, as the lookup searches it.
  EXPECT_EQ(ADDTOLOCALDB(two, "j.doe@P1.P2", &params_), PICON_OK);
  EXPECT_EQ(Locate("j.doe@P1.P2"), "C:\\PICONS\\P2\\P1\\j.doe\\face.bmp");

  // A missing root: -3 unless flag bit 2 lets it be made.
  std::strcpy(params_.directory, "C:\\NEWROOT");
  EXPECT_EQ(ADDTOLOCALDB(two, "U@P1.P2", &params_), PICON_ERR_NOTREE);
  EXPECT_FALSE(std::filesystem::exists(Host("newroot")));
  params_.flags |= PICON_CREATE_TREE;
  EXPECT_EQ(ADDTOLOCALDB(two, "U@P1.P2", &params_), PICON_OK);
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("NEWROOT/P2/P1/U/face.bmp")));
  // The root is used as named, even when its names are longer than the short-name length.
  std::strcpy(params_.directory, "C:\\LONGROOTNAME");
  EXPECT_EQ(ADDTOLOCALDB(two, "U@P1.P2", &params_), PICON_OK);
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("LONGROOTNAME/P2/P1/U/face.bmp")));
  EXPECT_EQ(Locate("U@P1.P2"), "C:\\LONGROOTNAME\\P2\\P1\\U\\face.bmp");
  FREEFACE(two);
  FREEFACE(many);
}

TEST_F(LookupTest, AddressesNeverLeaveTheTree) {
  WriteText(Host("x/face.gif"), gif_);
  WriteText(Host("y/x/face.gif"), gif_);
  LPFACE face = nullptr;
  ASSERT_EQ(FACEFROMFILE(Dos("src\\two.bmp").c_str(), &face), PICON_OK);
  params_.flags = PICON_SHORT_NAMES | PICON_CREATE_TREE;
  params_.maxLength = 200;
  std::string long_user(120, 'u'), long_domain(100, 'd');
  std::vector<std::string> bad = {
      "../../x@y", "..\\..\\x@y", "a@..", "a@.", "..@c", ".@c", "a\\b@c", "a@b/c", "a@b\\c", "a/b@c",
      "a@b..c", "a@.b", "@b", "a@", "a@b:c", "C:@x", std::string("a\x01@b"), std::string("a@b\x1f"),
      "a@b\x7f", long_user + "@" + long_domain + "." + long_domain, "*@b", "a@?", std::string(300, 'z'),
  };
  std::set<std::string> before = Tree();
  for (const std::string& a : bad) {
    EXPECT_EQ(ADDTOLOCALDB(face, a.c_str(), &params_), PICON_ERR_ADDRESS) << a;
    EXPECT_EQ(Locate(a.c_str()), "code -6 untouched") << a;
    LPFACE found = nullptr;
    EXPECT_EQ(CREATEFACE(a.c_str(), &params_, &found), PICON_ERR_NOTFOUND) << a;
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_EQ(Tree(), before);
  char out[256] = "";
  EXPECT_EQ(CHECKHIT("..\\x", out, &params_), PICON_ERR_NOTFOUND);
  EXPECT_EQ(CHECKHIT("..\\y\\x", out, &params_), PICON_ERR_NOTFOUND);
  EXPECT_EQ(CHECKPATH("..", "x", out, &params_), PICON_ERR_NOTFOUND);
  EXPECT_EQ(CHECKPATH("y", "..\\x", out, &params_), PICON_ERR_NOTFOUND);
  EXPECT_EQ(HOSTTOPATH("..", out, &params_), PICON_ERR_ADDRESS);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CREATECHAIN("C:\\PICONS\\..\\ESCAPE", &params_), PICON_ERR_ADDRESS);
  EXPECT_EQ(Tree(), before);
  // Found by fuzzing: names cut to one letter once cut the drive "C:" to "C" and stored the face
  // below the current directory instead of the tree.
  params_.maxLength = 1;
  EXPECT_EQ(ADDTOLOCALDB(face, " +", &params_), PICON_OK);
  for (const auto& e : std::filesystem::directory_iterator(root_.host("c")))
    EXPECT_TRUE(e.path().filename() == "picons" || e.path().filename() == "src" || e.path().filename() == "x" ||
                e.path().filename() == "y")
        << e.path();
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("picons/ /face.bmp")));
  params_.maxLength = 0;
  EXPECT_EQ(ADDTOLOCALDB(face, "a@b", &params_), PICON_ERR_ADDRESS);
  FREEFACE(face);
}

TEST_F(LookupTest, DirectoryTestsAndChains) {
  std::string before = platform::current_directory(platform::current_drive());
  EXPECT_TRUE(DIREXISTS("C:\\PICONS"));
  EXPECT_TRUE(DIREXISTS("c:\\picons"));
  EXPECT_FALSE(DIREXISTS("C:\\NOWHERE"));
  EXPECT_FALSE(DIREXISTS(Dos("src\\two.bmp").c_str()));
  EXPECT_FALSE(DIREXISTS(""));
  EXPECT_FALSE(DIREXISTS(nullptr));
  EXPECT_EQ(platform::current_directory(platform::current_drive()), before);

  EXPECT_EQ(CREATECHAIN("C:\\PICONS\\longdirectoryname.ext\\abcdefghijk\\", &params_), PICON_OK);
  EXPECT_TRUE(std::filesystem::is_directory(Host("picons/longdire.ext/abcdefgh")));
  params_.flags = 0;
  EXPECT_EQ(CREATECHAIN("C:\\PICONS\\longdirectoryname.ext\\abcdefghijk", &params_), PICON_OK);
  EXPECT_TRUE(std::filesystem::is_directory(Host("picons/longdirectoryname.ext/abcdefghijk")));
  std::strcpy(params_.directory, "C:\\FRESH\\TREE");
  EXPECT_EQ(CREATEDB(&params_), PICON_OK);
  EXPECT_TRUE(DIREXISTS("C:\\FRESH\\TREE"));
}

}  // namespace

// Folder listings are kept between lookups only for folders that have not changed: a face
// added, removed or renamed in another letter case is seen by the next lookup, also in folders
// whose listing was kept.
TEST_F(LookupTest, KeptListingsNeverHideAChange) {
  Place("P3/P2/P1/UU", "bmp");
  std::filesystem::remove(Host("picons/P3/P2/P1/UU/face.bmp"));
  // Settle every folder in the past, so the lookups keep their listings.
  const timespec past[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  for (auto& e : std::filesystem::recursive_directory_iterator(Host("picons")))
    if (e.is_directory()) utimensat(AT_FDCWD, e.path().c_str(), past, 0);
  utimensat(AT_FDCWD, Host("picons").c_str(), past, 0);
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "code -6 untouched");
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "code -6 untouched");  // from the kept listings
  Place("P3/P2/P1/UU", "gif");
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "C:\\PICONS\\P3\\P2\\P1\\UU\\face.gif");
  std::filesystem::rename(Host("picons/P3/P2/P1/UU/face.gif"), Host("picons/P3/P2/P1/UU/FACE.GIF"));
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "C:\\PICONS\\P3\\P2\\P1\\UU\\face.gif");  // a DOS name: any case
  std::filesystem::remove(Host("picons/P3/P2/P1/UU/FACE.GIF"));
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "code -6 untouched");
  // A new folder level is seen too.
  Place("P3/P2/UU", "bmp");
  EXPECT_EQ(Locate("UU@P1.P2.P3"), "C:\\PICONS\\P3\\P2\\UU\\face.bmp");
}
