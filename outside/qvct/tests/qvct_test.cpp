// The file handler: file sets with a unique and a duplicates index, reads in both orders, key
// forms by segment mode, recovery of lagging indexes and of journalled rewrites, two instances
// and two processes on the same files, and writers killed at random moments.
#include "qvct.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records of 24 bytes: a 4-byte signed id (unique key, mode 8), an 8-byte name (duplicates
// key, mode 0), then 12 bytes of payload.
constexpr int kLength = 24;

struct Rec {
  int32_t id;
  char name[8];
  char payload[12];
};
static_assert(sizeof(Rec) == kLength);

Rec Make(int32_t id, const char* name, const char* payload = "") {
  Rec r{};
  r.id = id;
  std::strncpy(r.name, name, sizeof r.name);
  std::strncpy(r.payload, payload, sizeof r.payload);
  return r;
}

class FileSet {
 public:
  explicit FileSet(const fs::path& dir) {
    base_ = (dir / "people").string();
    idIdx_ = (dir / "byid.idx").string();
    nameIdx_ = (dir / "byname.idx").string();
    segs_[0] = {0, 4, 8};
    segs_[1] = {4, 8, 0};
    keys_[0] = QVCT_IIDX{4, 0, 0, 0, 32, 1, &segs_[0], nullptr, idIdx_.data(), nullptr, nullptr};
    keys_[1] = QVCT_IIDX{12, 0, 1, 0, 32, 1, &segs_[1], nullptr, nameIdx_.data(), nullptr, nullptr};
    set = QVCT_IFIL{base_.data(), -1, kLength, 0, 0, 2, 0, 0, keys_, nullptr, nullptr, -1};
  }
  QVCT_IFIL set;
  std::string base_, idIdx_, nameIdx_;
  QVCT_ISEG segs_[2];
  QVCT_IIDX keys_[2];
  int16_t data() const { return set.fileNumber; }
  int16_t byId() const { return int16_t(set.fileNumber + 1); }
  int16_t byName() const { return int16_t(set.fileNumber + 2); }
};

class Instance {
 public:
  Instance() : block(INITCTREEGV()) {
    SETCTREEGV(block);
    INTISAM(10, 100, 8);
  }
  ~Instance() { FRECTREEGV(block); }
  void Use() { SETCTREEGV(block); }
  void* block;
};

class QvctTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvct_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// zlib's CRC-32 (ISO-HDLC) a bit at a time: the oracle of the frames' checksums.
uint32_t ReferenceCrc(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

std::vector<int32_t> IdsInOrder(int16_t file, bool forward) {
  std::vector<int32_t> ids;
  Rec r{};
  int16_t rc = forward ? FRSREC(file, &r) : LSTREC(file, &r);
  while (rc == 0) {
    ids.push_back(r.id);
    rc = forward ? NXTREC(file, &r) : PRVREC(file, &r);
  }
  EXPECT_EQ(rc, CT_INOT_ERR);
  return ids;
}

std::vector<uint8_t> IdKey(int32_t id) {
  std::vector<uint8_t> k(4);
  std::memcpy(k.data(), &id, 4);
  return k;
}

TEST_F(QvctTest, MissingFilesAnswer12AndCreateRefusesExistingFiles) {
  Instance inst;
  FileSet f(dir);
  EXPECT_EQ(OPNIFIL(&f.set), CT_FNOP_ERR);
  EXPECT_EQ(f.set.fileNumber, -1);
  ASSERT_EQ(CREIFIL(&f.set), 0);
  EXPECT_EQ(f.set.fileNumber, 0);
  EXPECT_EQ(GETFIL(f.data(), 0), kLength);
  EXPECT_EQ(GETFIL(f.byName(), 0), 12);
  EXPECT_EQ(GETFIL(f.byName() + 1, 2), -1);
  ASSERT_EQ(CLIFIL(&f.set), 0);
  EXPECT_EQ(GETFIL(0, 2), -1);
  EXPECT_EQ(CREIFIL(&f.set), CT_FEXS_ERR);
  // A data file of another record length than the definition's would overrun its buffers.
  f.set.dataRecordLength = kLength + 8;
  EXPECT_EQ(OPNIFIL(&f.set), CT_FCRP_ERR);
  EXPECT_EQ(f.set.fileNumber, -1);
  f.set.dataRecordLength = kLength;
  fs::remove(f.nameIdx_);
  EXPECT_EQ(OPNIFIL(&f.set), CT_FNOP_ERR);

  // A key longer than 511 bytes is refused at creation.
  FileSet g(dir / "nothere");
  fs::create_directory(dir / "nothere");
  g.keys_[0].keyLength = 512;
  EXPECT_EQ(CREIFIL(&g.set), CT_KLEN_ERR);
  EXPECT_FALSE(fs::exists(g.base_ + ".dat"));
  // An index that cannot be made (its folder is missing) takes the whole creation back.
  g.keys_[0].keyLength = 4;
  std::string lost = (dir / "nothere" / "no" / "byid.idx").string();
  g.keys_[1].indexFileName = lost.data();
  EXPECT_EQ(CREIFIL(&g.set), CT_ICRE_ERR);
  EXPECT_FALSE(fs::exists(g.base_ + ".dat"));
  EXPECT_FALSE(fs::exists(g.idIdx_));
  EXPECT_EQ(GETFIL(0, 2), -1);
}

TEST_F(QvctTest, AddRewriteDeleteKeepTheKeysAndOrders) {
  Instance inst;
  FileSet f(dir);
  ASSERT_EQ(CREIFIL(&f.set), 0);
  const int32_t ids[] = {30, -5, 7, 1000, -200};
  const char* names[] = {"carol", "bob", "alice", "bob", "dave"};
  std::vector<long> positions;
  for (int i = 0; i < 5; ++i) {
    Rec r = Make(ids[i], names[i], "x");
    ASSERT_EQ(ADDREC(f.data(), &r), 0);
    positions.push_back(GETCURP(f.data()));
    EXPECT_GT(positions.back(), 0);
  }
  Rec dup = Make(7, "zed");
  EXPECT_EQ(ADDREC(f.data(), &dup), CT_KDUP_ERR);
  EXPECT_EQ(DATENT(f.data()), 5);
  EXPECT_EQ(IDXENT(f.byId()), 5);
  EXPECT_EQ(IDXENT(f.byName()), 5);

  // Signed integers order numerically, negatives first; physical order is the order of adds.
  EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{-200, -5, 7, 30, 1000}));
  EXPECT_EQ(IdsInOrder(f.byId(), false), (std::vector<int32_t>{1000, 30, 7, -5, -200}));
  EXPECT_EQ(IdsInOrder(f.data(), true), (std::vector<int32_t>{30, -5, 7, 1000, -200}));
  EXPECT_EQ(IdsInOrder(f.data(), false), (std::vector<int32_t>{-200, 1000, 7, -5, 30}));
  // Duplicate names keep the order of their positions.
  EXPECT_EQ(IdsInOrder(f.byName(), true), (std::vector<int32_t>{7, -5, 1000, 30, -200}));

  // Exact and first-not-below look-ups on the unique index.
  std::vector<uint8_t> k = IdKey(7);
  ASSERT_NE(TFRMKEY(f.byId(), k.data()), nullptr);
  EXPECT_EQ(EQLKEY(f.byId(), k.data()), positions[2]);
  std::vector<uint8_t> k8 = IdKey(8);
  TFRMKEY(f.byId(), k8.data());
  EXPECT_EQ(EQLKEY(f.byId(), k8.data()), 0);
  EXPECT_EQ(QVCT_LASTERROR(), CT_INOT_ERR);
  std::vector<uint8_t> found(4);
  EXPECT_EQ(GTEKEY(f.byId(), k8.data(), found.data()), positions[0]);
  std::vector<uint8_t> k30 = IdKey(30);
  TFRMKEY(f.byId(), k30.data());
  EXPECT_EQ(found, k30);
  std::vector<uint8_t> kBig = IdKey(2000);
  TFRMKEY(f.byId(), kBig.data());
  EXPECT_EQ(GTEKEY(f.byId(), kBig.data(), found.data()), 0);

  // Rewrite the record with id 7 to id 8 and a new name; its position stays.
  Rec r{};
  ASSERT_EQ(REDREC(f.data(), positions[2], &r), 0);
  EXPECT_EQ(r.id, 7);
  Rec taken = Make(30, "alice");
  EXPECT_EQ(RWTREC(f.data(), &taken), CT_KDUP_ERR);
  Rec moved = Make(8, "erin", "y");
  ASSERT_EQ(RWTREC(f.data(), &moved), 0);
  EXPECT_EQ(EQLKEY(f.byId(), k.data()), 0);
  EXPECT_EQ(EQLKEY(f.byId(), k8.data()), positions[2]);
  EXPECT_EQ(IdsInOrder(f.byName(), true), (std::vector<int32_t>{-5, 1000, 30, -200, 8}));

  // Delete the record with id -5 through the key read.
  std::vector<uint8_t> km5 = IdKey(-5);
  TFRMKEY(f.byId(), km5.data());
  ASSERT_EQ(REDREC(f.data(), EQLKEY(f.byId(), km5.data()), &r), 0);
  ASSERT_EQ(DELREC(f.data()), 0);
  EXPECT_EQ(DATENT(f.data()), 4);
  EXPECT_EQ(IDXENT(f.byId()), 4);
  EXPECT_EQ(IDXENT(f.byName()), 4);
  EXPECT_EQ(REDREC(f.data(), positions[1], &r), CT_POSN_ERR);
  EXPECT_EQ(IdsInOrder(f.data(), true), (std::vector<int32_t>{30, 8, 1000, -200}));
  EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{-200, 8, 30, 1000}));

  // Positions that are not a record's frame.
  EXPECT_EQ(REDREC(f.data(), positions[0] + 1, &r), CT_POSN_ERR);
  EXPECT_EQ(REDREC(f.data(), 0, &r), CT_POSN_ERR);
  EXPECT_EQ(REDREC(f.data(), positions[4] + 1000, &r), CT_POSN_ERR);
  EXPECT_EQ(REDREC(int16_t(f.data() + 50), positions[0], &r), CT_FNUM_ERR);

  // Everything is still there after closing and opening again.
  ASSERT_EQ(CLIFIL(&f.set), 0);
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{-200, 8, 30, 1000}));
}

// The keyed read in one call answers what EQLKEY, the lock check and REDIREC answer one after
// another, after adds, a rewrite that moves a key and a delete in the same instance, and leaves
// the record it read current for the key reads that follow.
TEST_F(QvctTest, KeyedReadInOneCallFollowsRewritesAndDeletes) {
  Instance inst;
  FileSet f(dir);
  ASSERT_EQ(CREIFIL(&f.set), 0);
  for (int32_t id : {10, 20, 30, 40}) {
    Rec r = Make(id, "n", "first");
    ASSERT_EQ(ADDREC(f.data(), &r), 0);
  }
  auto key = [&](int32_t id) {
    std::vector<uint8_t> k = IdKey(id);
    TFRMKEY(f.byId(), k.data());
    return k;
  };
  // Each id: the one-call read beside the three steps.
  auto agree = [&](int32_t id) {
    std::vector<uint8_t> k = key(id);
    Rec one{}, steps{};
    long at = -1;
    const int16_t rc = EQLRECX(f.byId(), k.data(), &one, kLength, &at);
    const long position = EQLKEY(f.byId(), k.data());
    EXPECT_EQ(at, position) << id;
    if (position == 0) return rc;
    EXPECT_EQ(REDIREC(f.data(), position, &steps), rc) << id;
    EXPECT_EQ(std::memcmp(&one, &steps, kLength), 0) << id;
    return rc;
  };
  for (int32_t id : {10, 20, 30, 40}) EXPECT_EQ(agree(id), 0);
  EXPECT_EQ(agree(25), CT_INOT_ERR);
  EXPECT_EQ(QVCT_LASTERROR(), CT_INOT_ERR);

  // A rewrite moves 20's key to 25 and changes its payload; the next read sees it.
  Rec r{};
  std::vector<uint8_t> k20 = key(20);
  ASSERT_EQ(EQLRECX(f.byId(), k20.data(), &r, kLength, nullptr), 0);
  Rec moved = Make(25, "n", "second");
  ASSERT_EQ(RWTREC(f.data(), &moved), 0);
  EXPECT_EQ(agree(20), CT_INOT_ERR);
  ASSERT_EQ(agree(25), 0);
  std::vector<uint8_t> k25 = key(25);
  ASSERT_EQ(EQLRECX(f.byId(), k25.data(), &r, kLength, nullptr), 0);
  EXPECT_STREQ(r.payload, "second");
  // The record read is current: the key order goes on from it, and a delete takes it.
  ASSERT_EQ(NXTREC(f.byId(), &r), 0);
  EXPECT_EQ(r.id, 30);
  std::vector<uint8_t> k30 = key(30);
  ASSERT_EQ(EQLRECX(f.byId(), k30.data(), &r, kLength, nullptr), 0);
  ASSERT_EQ(DELREC(f.data()), 0);
  EXPECT_EQ(agree(30), CT_INOT_ERR);
  ASSERT_EQ(EQLRECX(f.byId(), k25.data(), &r, kLength, nullptr), 0);
  ASSERT_EQ(NXTREC(f.byId(), &r), 0);
  EXPECT_EQ(r.id, 40);

  // A buffer shorter than the record reads nothing, yet tells the position; so do bad calls.
  Rec untouched = Make(-1, "keep", "keep");
  Rec out = untouched;
  long at = 0;
  std::vector<uint8_t> k40 = key(40);
  EXPECT_EQ(EQLRECX(f.byId(), k40.data(), &out, kLength - 1, &at), CT_VBSZ_ERR);
  EXPECT_EQ(at, EQLKEY(f.byId(), k40.data()));
  EXPECT_EQ(std::memcmp(&out, &untouched, kLength), 0);
  EXPECT_EQ(EQLRECX(f.byId(), nullptr, &out, kLength, &at), CT_PARM_ERR);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(EQLRECX(f.data(), k40.data(), &out, kLength, &at), CT_FNUM_ERR);  // a data file, no index
}

std::vector<std::string> SetNames(int16_t keyFile, const char* partial, int16_t length, bool forward) {
  std::vector<std::string> names;
  Rec r{};
  int16_t rc = forward ? FRSSET(keyFile, partial, &r, length) : LSTSET(keyFile, partial, &r, length);
  while (rc == 0) {
    names.emplace_back(r.name, strnlen(r.name, sizeof r.name));
    rc = forward ? NXTSET(keyFile, &r) : PRVSET(keyFile, &r);
  }
  EXPECT_EQ(rc, CT_INOT_ERR);
  return names;
}

TEST_F(QvctTest, SetsReadTheKeysThatBeginWithThePartialKey) {
  Instance inst;
  FileSet f(dir);
  ASSERT_EQ(CREIFIL(&f.set), 0);
  const char* names[] = {"anna", "bob", "ann", "al", "annie", "ann"};
  for (int i = 0; i < 6; ++i) {
    Rec r = Make(i, names[i]);
    ASSERT_EQ(ADDREC(f.data(), &r), 0);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(SetNames(f.byName(), "an", 2, true), (V{"ann", "ann", "anna", "annie"}));
  EXPECT_EQ(SetNames(f.byName(), "an", 2, false), (V{"annie", "anna", "ann", "ann"}));
  EXPECT_EQ(SetNames(f.byName(), "b", 1, true), (V{"bob"}));
  EXPECT_EQ(SetNames(f.byName(), "b", 1, false), (V{"bob"}));
  EXPECT_EQ(SetNames(f.byName(), "z", 1, true), V{});
  EXPECT_EQ(SetNames(f.byName(), "\xff\xff", 2, false), V{});
  EXPECT_EQ(SetNames(f.byName(), "", 0, true).size(), 6u);
  // The whole name and its zero padding make a set of the two records named "ann".
  char full[8] = {'a', 'n', 'n', 0, 0, 0, 0, 0};
  EXPECT_EQ(SetNames(f.byName(), full, 8, false), (V{"ann", "ann"}));
  Rec r{};
  EXPECT_EQ(NXTSET(f.byId(), &r), CT_ICUR_ERR);
  EXPECT_EQ(FRSSET(f.byName(), "an", &r, 13), CT_PARM_ERR);
}

// Key forms of the numeric segment modes order as the numbers do.
TEST_F(QvctTest, SegmentModesOrderNumbers) {
  Instance inst;
  struct Case {
    int mode;
    int length;
    std::vector<std::vector<uint8_t>> ascending;
  };
  auto bytesOf = [](auto v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  std::vector<Case> cases = {
      {1, 2, {bytesOf(uint16_t(1)), bytesOf(uint16_t(255)), bytesOf(uint16_t(256)), bytesOf(uint16_t(65535))}},
      {8, 2, {bytesOf(int16_t(-32768)), bytesOf(int16_t(-1)), bytesOf(int16_t(0)), bytesOf(int16_t(300))}},
      {1, 4, {bytesOf(uint32_t(2)), bytesOf(uint32_t(70000)), bytesOf(uint32_t(0xFFFFFFFF))}},
      {8, 4, {bytesOf(int32_t(-70000)), bytesOf(int32_t(-1)), bytesOf(int32_t(1)), bytesOf(int32_t(70000))}},
      {9, 4, {bytesOf(-1e9f), bytesOf(-1.5f), bytesOf(-0.25f), bytesOf(0.0f), bytesOf(0.5f), bytesOf(3e8f)}},
      {9, 8, {bytesOf(-1e300), bytesOf(-2.0), bytesOf(-1e-300), bytesOf(0.0), bytesOf(1e-300), bytesOf(7.0)}},
      {10, 2, {{0x00, 0xFF}, {0x01, 0x00}, {0xFF, 0x00}}},
      {0, 3, {{'a', 'b', 'c'}, {'a', 'b', 'd'}, {'b', 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << c.length);
    fs::path sub = dir / ("m" + std::to_string(c.mode) + "_" + std::to_string(c.length));
    fs::create_directory(sub);
    std::string base = (sub / "t").string(), idx = (sub / "k.idx").string();
    QVCT_ISEG seg{0, int16_t(c.length), int16_t(c.mode)};
    QVCT_IIDX key{int16_t(c.length), 0, 0, 0, 32, 1, &seg, nullptr, idx.data(), nullptr, nullptr};
    QVCT_IFIL set{base.data(), -1, 8, 0, 0, 1, 0, 0, &key, nullptr, nullptr, -1};
    ASSERT_EQ(CREIFIL(&set), 0);
    // Added in reverse order; read back in key order.
    for (size_t i = c.ascending.size(); i-- > 0;) {
      uint8_t rec[8] = {};
      std::memcpy(rec, c.ascending[i].data(), size_t(c.length));
      ASSERT_EQ(ADDREC(set.fileNumber, rec), 0);
    }
    uint8_t rec[8];
    int16_t rc = FRSREC(int16_t(set.fileNumber + 1), rec);
    for (const auto& want : c.ascending) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(std::vector<uint8_t>(rec, rec + c.length), want);
      rc = NXTREC(int16_t(set.fileNumber + 1), rec);
    }
    EXPECT_EQ(rc, CT_INOT_ERR);
    ASSERT_EQ(CLIFIL(&set), 0);
  }
}

// An index left behind (an older copy of its file) is rebuilt at open; RBLIFIL rebuilds a
// closed set's indexes from the data file, even a lost one.
TEST_F(QvctTest, LaggingAndLostIndexesAreRebuiltFromTheData) {
  Instance inst;
  FileSet f(dir);
  ASSERT_EQ(CREIFIL(&f.set), 0);
  for (int i = 0; i < 10; ++i) {
    Rec r = Make(i, i % 2 ? "odd" : "even");
    ASSERT_EQ(ADDREC(f.data(), &r), 0);
  }
  ASSERT_EQ(CLIFIL(&f.set), 0);
  fs::copy_file(f.idIdx_, dir / "old.idx");
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  Rec r{};
  ASSERT_EQ(FRSREC(f.byId(), &r), 0);
  ASSERT_EQ(DELREC(f.data()), 0);
  Rec extra = Make(50, "new");
  ASSERT_EQ(ADDREC(f.data(), &extra), 0);
  ASSERT_EQ(CLIFIL(&f.set), 0);
  fs::copy_file(dir / "old.idx", f.idIdx_, fs::copy_options::overwrite_existing);
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  EXPECT_EQ(IDXENT(f.byId()), 10);
  EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 50}));
  ASSERT_EQ(CLIFIL(&f.set), 0);

  fs::remove(f.nameIdx_);
  fs::remove(f.nameIdx_ + "-lock");
  ASSERT_EQ(RBLIFIL(&f.set), 0);
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  EXPECT_EQ(IDXENT(f.byName()), 10);
  ASSERT_EQ(FRSREC(f.byName(), &r), 0);
  EXPECT_STREQ(r.name, "even");
  ASSERT_EQ(CLIFIL(&f.set), 0);
  FileSet missing(dir / "none");
  EXPECT_EQ(RBLIFIL(&missing.set), CT_FNOP_ERR);
}

// A frame whose bytes were damaged fails its CRC; a rewrite left in the journal is finished
// at open.
TEST_F(QvctTest, DamagedFramesFailAndJournalledRewritesAreReplayed) {
  Instance inst;
  FileSet f(dir);
  ASSERT_EQ(CREIFIL(&f.set), 0);
  Rec a = Make(1, "a"), b = Make(2, "b");
  ASSERT_EQ(ADDREC(f.data(), &a), 0);
  long pa = GETCURP(f.data());
  ASSERT_EQ(ADDREC(f.data(), &b), 0);
  long pb = GETCURP(f.data());
  ASSERT_EQ(CLIFIL(&f.set), 0);
  {
    FILE* fp = std::fopen((f.base_ + ".dat").c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    std::fseek(fp, pb + 12 + 10, SEEK_SET);
    std::fputc('!', fp);
    // A journal entry for record a: the image at byte 512, then the header's journal fields.
    Rec na = Make(1, "a2");
    std::fseek(fp, 512, SEEK_SET);
    std::fwrite(&na, sizeof na, 1, fp);
    uint32_t fields[3] = {1, uint32_t(pa), ReferenceCrc(&na, sizeof na)};
    std::fseek(fp, 40, SEEK_SET);
    std::fwrite(fields, sizeof fields, 1, fp);
    std::fclose(fp);
  }
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  Rec r{};
  EXPECT_EQ(REDREC(f.data(), pb, &r), CT_READ_ERR);
  ASSERT_EQ(REDREC(f.data(), pa, &r), 0);
  EXPECT_STREQ(r.name, "a2");
  ASSERT_EQ(FRSREC(f.byName(), &r), 0);
  EXPECT_STREQ(r.name, "a2");
}

// An add syncs its frame and the header that counts it at once, so after a crash of the machine
// the disk may hold the header without the frame (the bytes there still those of the reserved
// room, zeros, or of an earlier add that never finished). Such an add is undone at the next open:
// the record, its keys and its count are gone and its key is free again. An add whose frame is
// whole stays, and so does everything added before it.
TEST_F(QvctTest, AnAddWhoseFrameMissedTheDiskIsUndoneAtOpen) {
  enum class Frame { Whole, Zeros, OtherRecord };
  const struct {
    const char* what;
    Frame frame;
  } cases[] = {{"whole", Frame::Whole}, {"zeros", Frame::Zeros}, {"another record's", Frame::OtherRecord}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir / c.what;
    fs::create_directories(folder);
    Instance inst;
    FileSet f(folder);
    ASSERT_EQ(CREIFIL(&f.set), 0);
    Rec a = Make(1, "a"), b = Make(2, "b"), last = Make(3, "c");
    ASSERT_EQ(ADDREC(f.data(), &a), 0);
    ASSERT_EQ(ADDREC(f.data(), &b), 0);
    const long pb = GETCURP(f.data());
    ASSERT_EQ(ADDREC(f.data(), &last), 0);
    const long pc = GETCURP(f.data());
    ASSERT_EQ(CLIFIL(&f.set), 0);
    if (c.frame != Frame::Whole) {
      const uint32_t size = uint32_t(pc - pb);
      std::vector<char> bytes(size, '\0');
      FILE* fp = std::fopen((f.base_ + ".dat").c_str(), "r+b");
      ASSERT_NE(fp, nullptr);
      if (c.frame == Frame::OtherRecord) {
        std::fseek(fp, pb, SEEK_SET);
        ASSERT_EQ(std::fread(bytes.data(), 1, size, fp), size);
      }
      std::fseek(fp, pc, SEEK_SET);
      std::fwrite(bytes.data(), 1, size, fp);
      std::fclose(fp);
    }
    ASSERT_EQ(OPNIFIL(&f.set), 0);
    const bool kept = c.frame == Frame::Whole;
    EXPECT_EQ(IdsInOrder(f.byId(), true), kept ? (std::vector<int32_t>{1, 2, 3}) : (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(DATENT(f.data()), kept ? 3 : 2);
    Rec r{};
    EXPECT_EQ(FRSREC(f.byName(), &r), 0);
    EXPECT_STREQ(r.name, "a");
    EXPECT_EQ(LSTREC(f.byName(), &r), 0);
    EXPECT_STREQ(r.name, kept ? "c" : "b");
    // The undone record's key is free; the kept one's is taken.
    Rec again = Make(3, "c2");
    EXPECT_EQ(ADDREC(f.data(), &again), kept ? CT_KDUP_ERR : 0);
    if (!kept) {
      EXPECT_EQ(GETCURP(f.data()), pc);  // the new frame takes the lost one's place
      EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{1, 2, 3}));
    }
    ASSERT_EQ(CLIFIL(&f.set), 0);
    // Closed and opened again, the table is the same.
    ASSERT_EQ(OPNIFIL(&f.set), 0);
    EXPECT_EQ(DATENT(f.data()), 3);
    EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(CLIFIL(&f.set), 0);
  }
}

TEST_F(QvctTest, TwoInstancesAndTwoProcessesShareTheFiles) {
  FileSet f1(dir), f2(dir);
  Instance one;
  ASSERT_EQ(CREIFIL(&f1.set), 0);
  Instance two;
  f2.set.dataFileNumber = 20;
  ASSERT_EQ(OPNIFIL(&f2.set), 0);
  EXPECT_EQ(f2.set.fileNumber, 20);
  one.Use();
  Rec a = Make(1, "one");
  ASSERT_EQ(ADDREC(f1.data(), &a), 0);
  two.Use();
  Rec b = Make(2, "two");
  ASSERT_EQ(ADDREC(f2.data(), &b), 0);
  Rec dup = Make(1, "again");
  EXPECT_EQ(ADDREC(f2.data(), &dup), CT_KDUP_ERR);
  EXPECT_EQ(IdsInOrder(f2.byId(), true), (std::vector<int32_t>{1, 2}));
  one.Use();
  EXPECT_EQ(IdsInOrder(f1.byId(), true), (std::vector<int32_t>{1, 2}));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Instance mine;
    FileSet f(dir);
    int ok = OPNIFIL(&f.set) == 0;
    for (int i = 100; ok && i < 150; ++i) {
      Rec r = Make(i, "child");
      ok = ADDREC(f.data(), &r) == 0;
    }
    _exit(ok ? 0 : 1);
  }
  for (int i = 200; i < 250; ++i) {
    Rec r = Make(i, "parent");
    ASSERT_EQ(ADDREC(f1.data(), &r), 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(DATENT(f1.data()), 102);
  EXPECT_EQ(IDXENT(f1.byId()), 102);
  two.Use();
  EXPECT_EQ(IDXENT(f2.byName()), 102);
  EXPECT_EQ(IdsInOrder(f2.byId(), true).size(), 102u);
}

TEST_F(QvctTest, RecordLocksWaitABoundAndDieWithTheirHolder) {
  FileSet f1(dir), f2(dir);
  Instance one;
  ASSERT_EQ(CREIFIL(&f1.set), 0);
  Rec a = Make(1, "a");
  ASSERT_EQ(ADDREC(f1.data(), &a), 0);
  const long pos = GETCURP(f1.data());
  Instance two;
  ASSERT_EQ(OPNIFIL(&f2.set), 0);
  one.Use();
  ASSERT_EQ(LOKREC(f1.data(), QVCT_LOCK_WAIT, pos), 0);
  two.Use();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_WAIT, pos), CT_DLOK_ERR);
  auto waited = std::chrono::steady_clock::now() - start;
  // The wait lasts its bound at least; how much longer depends on the machine's load, and a
  // wait that never ended would meet the test's time-out.
  EXPECT_GE(waited, std::chrono::milliseconds(QVCT_LOCK_WAIT_MS));
  // A reader's check waits the same bound and takes nothing; the holder's own check passes.
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_CHECK, pos), CT_DLOK_ERR);
  one.Use();
  EXPECT_EQ(LOKREC(f1.data(), QVCT_LOCK_CHECK, pos), 0);
  ASSERT_EQ(LOKREC(f1.data(), QVCT_LOCK_FREE, pos), 0);
  two.Use();
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_CHECK, pos), 0);
  one.Use();
  ASSERT_EQ(LOKREC(f1.data(), QVCT_LOCK_WAIT, pos), 0);
  ASSERT_EQ(LOKREC(f1.data(), QVCT_LOCK_WAIT, pos), 0);  // taken again: still one lock
  ASSERT_EQ(LOKREC(f1.data(), QVCT_LOCK_FREE, pos), 0);
  two.Use();
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_CHECK, pos), 0);
  one.Use();
  two.Use();
  ASSERT_EQ(LOKREC(f2.data(), QVCT_LOCK_WAIT, pos), 0);
  ASSERT_EQ(LOKREC(f2.data(), QVCT_LOCK_FREE, pos), 0);
  EXPECT_EQ(LOKREC(f2.data(), 7, pos), CT_PARM_ERR);

  // A holder killed while it holds the lock leaves the record free and readable.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Instance mine;
    FileSet c(dir);
    char ok = OPNIFIL(&c.set) == 0 && LOKREC(c.data(), QVCT_LOCK_WAIT, pos) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_WAIT, pos), CT_DLOK_ERR);
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_CHECK, pos), CT_DLOK_ERR);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_CHECK, pos), 0);
  // That check found the dead holder's registration and cleared it: readers need the kernel no
  // more (the registry, bytes 256 to 511 of the data file, is all zero again).
  {
    std::ifstream file(f2.base_ + ".dat", std::ios::binary);
    std::vector<char> registry(256);
    file.seekg(256);
    ASSERT_TRUE(file.read(registry.data(), std::streamsize(registry.size())));
    EXPECT_EQ(std::count(registry.begin(), registry.end(), 0), 256);
  }
  EXPECT_EQ(LOKREC(f2.data(), QVCT_LOCK_WAIT, pos), 0);
  Rec r{};
  ASSERT_EQ(REDREC(f2.data(), pos, &r), 0);
  EXPECT_STREQ(r.name, "a");
}

// Readers in another process never see a rewrite half done.
TEST_F(QvctTest, ReadersDuringRewritesSeeWholeRecords) {
  FileSet f(dir);
  Instance inst;
  ASSERT_EQ(CREIFIL(&f.set), 0);
  Rec a = Make(1, "a", "0");
  ASSERT_EQ(ADDREC(f.data(), &a), 0);
  const long pos = GETCURP(f.data());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Instance mine;
    FileSet c(dir);
    if (OPNIFIL(&c.set) != 0) _exit(1);
    Rec r{};
    for (int i = 0; i < 300; ++i) {
      if (REDREC(c.data(), pos, &r) != 0) _exit(2);
      std::memset(r.payload, 'a' + i % 26, sizeof r.payload);
      if (RWTREC(c.data(), &r) != 0) _exit(3);
    }
    _exit(0);
  }
  int status = 0, reads = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    Rec r{};
    ASSERT_EQ(REDREC(f.data(), pos, &r), 0);
    ASSERT_EQ(r.id, 1);
    // Every image is one of the writer's: its payload one letter throughout (or the first one).
    if (r.payload[0] != '0') {
      for (char c : r.payload) ASSERT_EQ(c, r.payload[0]) << "after " << reads << " reads";
    }
    ++reads;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(reads, 0);
}

// A writer killed at random moments: each time the set opens, both indexes agree with a scan of
// the data file, every record is whole, and every write reported done is there; only the one
// write under way when the kill came may have landed or not.
// One round of a writer killed at a random moment. The child runs `writer` with the write end
// of a pipe: before each write it sends (op, id, value), after it (4, 0, 0). The parent kills it
// 5 to 65 ms in, hands every finished write to `done` and answers the write under way (op 0:
// none) and the child's wait status.
struct KilledWriter {
  int32_t pending[3] = {0, 0, 0};
  int status = 0;
};

KilledWriter RunAndKill(std::mt19937& rng, const std::function<void(int)>& writer,
                        const std::function<void(const int32_t*)>& done) {
  KilledWriter result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    writer(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  usleep(useconds_t(5000 + rng() % 60000));
  kill(child, SIGKILL);
  waitpid(child, &result.status, 0);
  int32_t msg[3];
  while (read(fds[0], msg, sizeof msg) == sizeof msg) {
    if (msg[0] != 4) {
      std::memcpy(result.pending, msg, sizeof msg);
      continue;
    }
    done(result.pending);
    result.pending[0] = 0;
  }
  close(fds[0]);
  return result;
}

TEST_F(QvctTest, WritersKilledAtRandomMomentsLoseNothingReported) {
  FileSet f(dir);
  {
    Instance inst;
    ASSERT_EQ(CREIFIL(&f.set), 0);
  }
  std::map<int32_t, int32_t> expected;  // id -> payload tag
  std::mt19937 rng(1234);
  int nextId = 0;
  int writesDone = 0, killedMidRun = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> ids;
    for (auto& entry : expected) ids.push_back(entry.first);
    const uint32_t seed = rng();
    const int first = nextId;
    const KilledWriter run = RunAndKill(rng, [&](int out) {
      // Before each write the child sends what it is about to do (op, id, tag), after it 4.
      Instance mine;
      FileSet c(dir);
      if (OPNIFIL(&c.set) != 0) _exit(2);
      std::mt19937 r(seed);
      int id = first;
      for (int n = 0; n < 1000; ++n) {
        int32_t msg[3] = {0, 0, 0};
        int op = int(r() % 3);
        Rec rec{};
        size_t at = 0;
        if (op == 0 || ids.empty()) {
          op = 0;
          rec = Make(id, id % 3 ? "x" : "y");
          std::snprintf(rec.payload, sizeof rec.payload, "%d", id);
          msg[0] = 1;
          msg[1] = id;
          msg[2] = id;
        } else {
          at = r() % ids.size();
          std::vector<uint8_t> k = IdKey(ids[at]);
          TFRMKEY(c.byId(), k.data());
          if (REDREC(c.data(), EQLKEY(c.byId(), k.data()), &rec) != 0) _exit(4);
          msg[0] = op == 1 ? 2 : 3;
          msg[1] = ids[at];
          msg[2] = int32_t(r() % 100000);
          std::snprintf(rec.payload, sizeof rec.payload, "%d", msg[2]);
        }
        if (write(out, msg, sizeof msg) != sizeof msg) _exit(7);
        if (op == 0) {
          if (ADDREC(c.data(), &rec) != 0) _exit(3);
          ids.push_back(id++);
        } else if (op == 1) {
          if (RWTREC(c.data(), &rec) != 0) _exit(5);
        } else {
          if (DELREC(c.data()) != 0) _exit(6);
          ids.erase(ids.begin() + long(at));
        }
        int32_t done[3] = {4, 0, 0};
        if (write(out, done, sizeof done) != sizeof done) _exit(7);
      }
    }, [&](const int32_t* done) {
      if (done[0] == 1 || done[0] == 2) expected[done[1]] = done[2];
      if (done[0] == 1) nextId = done[1] + 1;
      if (done[0] == 3) expected.erase(done[1]);
      ++writesDone;
    });
    int32_t pending[3];
    std::memcpy(pending, run.pending, sizeof pending);
    const int status = run.status;
    if (WIFSIGNALED(status) && pending[0] != 0) ++killedMidRun;
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }

    Instance check;
    FileSet v(dir);
    ASSERT_EQ(OPNIFIL(&v.set), 0) << "round " << round;
    std::map<int32_t, int32_t> scanned;
    Rec rec{};
    for (int16_t rc = FRSREC(v.data(), &rec); rc != CT_INOT_ERR; rc = NXTREC(v.data(), &rec)) {
      ASSERT_EQ(rc, 0) << "round " << round;
      ASSERT_TRUE(scanned.emplace(rec.id, std::atoi(rec.payload)).second);
    }
    // The write under way may have landed: then it counts as done.
    if (pending[0] != 0) {
      std::map<int32_t, int32_t> landed = expected;
      if (pending[0] == 3) {
        landed.erase(pending[1]);
      } else {
        landed[pending[1]] = pending[2];
      }
      if (scanned == landed) expected = landed;
      if (pending[0] == 1 && scanned == landed) nextId = pending[1] + 1;
    }
    ASSERT_EQ(scanned, expected) << "round " << round;
    EXPECT_EQ(DATENT(v.data()), long(scanned.size()));
    EXPECT_EQ(IDXENT(v.byId()), long(scanned.size()));
    EXPECT_EQ(IDXENT(v.byName()), long(scanned.size()));
    std::vector<int32_t> want;
    for (auto& entry : scanned) want.push_back(entry.first);
    ASSERT_EQ(IdsInOrder(v.byId(), true), want) << "round " << round;
  }
  // The run exercised the kill: many writes finished and most kills hit one under way.
  EXPECT_GT(writesDone, 400);
  EXPECT_GT(killedMidRun, 100);
}

TEST_F(QvctTest, ResourcesDescriptorsAndAttributes) {
  FileSet f(dir);
  Instance inst;
  ASSERT_EQ(CREIFIL(&f.set), 0);
  uint8_t lockRecord[28] = {2, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(lockRecord + 8, "QVDB!tbllock", 13);
  ASSERT_EQ(ADDRES(f.data(), lockRecord, sizeof lockRecord), 0);
  uint32_t number;
  std::memcpy(&number, lockRecord + 4, 4);
  EXPECT_NE(number, 0xFFFFFFFFu);
  uint8_t version[40] = {1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(version + 8, "QVDB!version", 13);
  std::strcpy(reinterpret_cast<char*>(version + 21), "1.0");
  ASSERT_EQ(UPDRES(f.data(), version, sizeof version), 0);  // absent: added
  std::strcpy(reinterpret_cast<char*>(version + 21), "2.0");
  ASSERT_EQ(UPDRES(f.data(), version, sizeof version), 0);  // present: replaced
  uint8_t back[64] = {};
  const long position = GETRES(f.data(), "QVDB!version", back, sizeof back, 17);
  ASSERT_NE(position, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(back + 21), "2.0");
  EXPECT_EQ(LOKREC(f.data(), QVCT_LOCK_FREE, position), 0);
  EXPECT_EQ(GETRES(f.data(), "nosuch", back, sizeof back, 0), 0);
  EXPECT_EQ(QVCT_LASTERROR(), CT_INOT_ERR);

  char n1[] = "id", n2[] = "name";
  QVCT_DODA fields[2] = {};
  fields[0].fieldName = n1;
  fields[0].fieldType = 51;
  fields[0].fieldLength = 4;
  fields[1].fieldName = n2;
  fields[1].fieldType = 8;
  fields[1].fieldLength = 8;
  ASSERT_EQ(PUTDODA(f.data(), fields, 2), 0);
  EXPECT_EQ(GETDODA(f.data(), 0, nullptr, QVCT_DODA_HEADER), 16);
  uint8_t head[16];
  ASSERT_EQ(GETDODA(f.data(), sizeof head, head, QVCT_DODA_HEADER), 16);
  uint32_t count;
  std::memcpy(&count, head + 8, 4);
  EXPECT_EQ(count, 2u);
  const long size = GETDODA(f.data(), 0, nullptr, QVCT_DODA_FIELDS);
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  EXPECT_EQ(GETDODA(f.data(), size - 1, buffer.data(), QVCT_DODA_FIELDS), 0);
  ASSERT_EQ(GETDODA(f.data(), size, buffer.data(), QVCT_DODA_FIELDS), size);
  QVCT_DODA d[2];
  std::memcpy(d, buffer.data(), sizeof d);
  EXPECT_STREQ(d[1].fieldName, "name");
  EXPECT_EQ(d[0].fieldType, 51);
  EXPECT_EQ(d[1].fieldLength, 8);

  // The resources survive records, compaction and a reopen.
  for (int i = 0; i < 4; ++i) {
    Rec r = Make(i, "n");
    ASSERT_EQ(ADDREC(f.data(), &r), 0);
  }
  ASSERT_EQ(DELREC(f.data()), 0);
  EXPECT_EQ(GETFIL(f.data(), 11), 1);
  EXPECT_GT(GETFIL(f.data(), 10), 0);
  EXPECT_EQ(GETFIL(f.data(), 2), 0);
  const long before = GETFIL(f.data(), 10);
  ASSERT_EQ(CLIFIL(&f.set), 0);
  EXPECT_EQ(GETFIL(f.data(), 2), -1);
  ASSERT_EQ(CMPIFIL(&f.set), 0);
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  EXPECT_EQ(GETFIL(f.data(), 10), before - (12 + kLength));
  EXPECT_EQ(OPNIFIL(&f.set), CT_FUSE_ERR);
  EXPECT_EQ(GETFIL(f.data(), 11), 0);
  EXPECT_EQ(IdsInOrder(f.byId(), true), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_NE(GETRES(f.data(), "QVDB!tbllock", back, sizeof back, 0), 0);
  EXPECT_EQ(GETDODA(f.data(), size, buffer.data(), QVCT_DODA_FIELDS), size);
}

// The folder's entries, by name.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `work` in a child whose file size limit is `limit` bytes (no core file): a write past it
// ends the child with SIGXFSZ in the middle of the work. Answers the child's wait status.
int RunCutShortAt(off_t limit, const std::function<void()>& work) {
  pid_t child = fork();
  if (child == 0) {
    rlimit none{0, 0}, size{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &size);
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A compaction or a copy cut short while it writes its new file (the file size limit's signal
// ends the process in the middle) leaves the old file whole and nothing beside it: the new file
// has no name until it is whole. A compaction's temporary left by a process cut short between
// naming it and the rename goes with the next compaction.
TEST_F(QvctTest, CompactionAndCopiesCutShortLeaveTheOldFileWholeAndNoTemporary) {
  FileSet f(dir);
  {
    Instance inst;
    ASSERT_EQ(CREIFIL(&f.set), 0);
    for (int32_t id = 0; id < 200; ++id) {
      Rec r = Make(id, id % 2 ? "odd" : "even", "pay");
      ASSERT_EQ(ADDREC(f.data(), &r), 0);
      if (id % 4 == 0) {
        ASSERT_EQ(DELREC(f.data()), 0);
      }
    }
    ASSERT_EQ(CLIFIL(&f.set), 0);
  }
  const std::vector<std::string> before = Entries(dir);
  const std::string data = f.base_ + ".dat", copy = (dir / "copy.dat").string();
  // The header of a file of 24-byte records is 36,864 bytes; the limit falls among the frames.
  const off_t limit = 36864 + 36 * 40;
  const struct {
    const char* what;
    std::function<void()> work;
  } cases[] = {
      {"compaction", [&] {
         Instance mine;
         FileSet c(dir);
         CMPIFIL(&c.set);
       }},
      {"copy", [&] {
         Instance mine;
         QVCT_COPYDATA(data.c_str(), copy.c_str());
       }},
  };
  for (const auto& c : cases) {
    const int status = RunCutShortAt(limit, c.work);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ) << c.what;
    EXPECT_EQ(Entries(dir), before) << c.what;
  }
  Instance inst;
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  EXPECT_EQ(DATENT(f.data()), 150);
  EXPECT_EQ(IdsInOrder(f.byId(), true).size(), 150u);
  EXPECT_EQ(GETFIL(f.data(), 11), 50);  // the deleted frames are all still there
  ASSERT_EQ(CLIFIL(&f.set), 0);

  // A stale temporary of the same file goes with the next compaction.
  { std::ofstream(data + ".cmp") << "left by a compaction cut short"; }
  ASSERT_EQ(CMPIFIL(&f.set), 0);
  EXPECT_EQ(Entries(dir), before);
  ASSERT_EQ(OPNIFIL(&f.set), 0);
  EXPECT_EQ(GETFIL(f.data(), 11), 0);
  const std::vector<int32_t> ids = IdsInOrder(f.byId(), true);
  ASSERT_EQ(ids.size(), 150u);
  for (int32_t id : ids) EXPECT_NE(id % 4, 0);
  ASSERT_EQ(CLIFIL(&f.set), 0);
  // A copy that runs to its end is there whole, and one onto an existing file is refused.
  ASSERT_EQ(QVCT_COPYDATA(data.c_str(), copy.c_str()), 0);
  EXPECT_EQ(QVCT_COPYDATA(data.c_str(), copy.c_str()), CT_FEXS_ERR);
  std::string copyBase = (dir / "copy").string();
  QVCT_IFIL copied{copyBase.data(), -1, kLength, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, -1};
  ASSERT_EQ(OPNIFIL(&copied), 0);
  EXPECT_EQ(DATENT(copied.fileNumber), 150);
  EXPECT_EQ(CLIFIL(&copied), 0);
}

TEST_F(QvctTest, FreeingIsamLocksDropsTheRecordLocksHeld) {
  FileSet f(dir);
  Instance a;
  ASSERT_EQ(CREIFIL(&f.set), 0);
  Rec r = Make(1, "x");
  ASSERT_EQ(LKISAM(QVCT_ISAM_ENABLE), 0);
  ASSERT_EQ(ADDREC(f.data(), &r), 0);
  const long position = GETCURP(f.data());
  ASSERT_EQ(LOKREC(f.data(), QVCT_LOCK_WAIT, position), 0);
  Instance b;
  FileSet g(dir);
  ASSERT_EQ(OPNIFIL(&g.set), 0);
  EXPECT_EQ(LOKREC(g.data(), QVCT_LOCK_WAIT, position), CT_DLOK_ERR);  // after the bound
  a.Use();
  ASSERT_EQ(LKISAM(QVCT_ISAM_FREE), 0);
  b.Use();
  EXPECT_EQ(LOKREC(g.data(), QVCT_LOCK_WAIT, position), 0);
  EXPECT_EQ(LKISAM(7), CT_PARM_ERR);
}

TEST_F(QvctTest, BatchesDeliverPositionsAndRecordsInParts) {
  FileSet f(dir);
  Instance inst;
  ASSERT_EQ(CREIFIL(&f.set), 0);
  for (auto [id, name] : std::vector<std::pair<int32_t, const char*>>{{1, "ab"}, {2, "b"}, {3, "ac"}, {4, "ad"}}) {
    Rec r = Make(id, name);
    ASSERT_EQ(ADDREC(f.data(), &r), 0);
  }
  QVCT_BATREQ request{};
  request.partialKeyLength = 1;
  request.partialKey[0] = 'a';
  ASSERT_EQ(BATSET(f.byName(), &request, nullptr, 0, QVCT_BAT_COUNT), 0);
  EXPECT_EQ(request.total, 3);
  std::vector<uint8_t> out(2 * (4 + kLength) + 3);
  ASSERT_EQ(BATSET(f.byName(), &request, out.data(), int32_t(out.size()), QVCT_BAT_FIRST), 0);
  EXPECT_EQ(request.returned, 2);
  EXPECT_EQ(request.available, 1);
  Rec r;
  std::memcpy(&r, out.data() + 4 + (4 + kLength), kLength);
  EXPECT_EQ(r.id, 3);
  ASSERT_EQ(BATSET(f.byName(), &request, out.data(), int32_t(out.size()), QVCT_BAT_NEXT), 0);
  EXPECT_EQ(request.returned, 1);
  std::memcpy(&r, out.data() + 4, kLength);
  EXPECT_EQ(r.id, 4);
  int32_t position;
  std::memcpy(&position, out.data(), 4);
  EXPECT_EQ(REDREC(f.data(), position, &r), 0);
  EXPECT_EQ(r.id, 4);
  EXPECT_EQ(BATSET(f.byName(), nullptr, nullptr, 0, QVCT_BAT_END), 0);
  EXPECT_EQ(BATSET(f.byName(), &request, out.data(), int32_t(out.size()), QVCT_BAT_NEXT), CT_ICUR_ERR);
  ASSERT_EQ(BATSET(f.byName(), &request, nullptr, 0, QVCT_BAT_DELETE), 0);
  EXPECT_EQ(request.total, 3);
  EXPECT_EQ(DATENT(f.data()), 1);
}

// Variable-length files: a record of fixed part 8 (a 4-byte id, then 4 bytes), then a text.
struct VarSet {
  explicit VarSet(const fs::path& dir) {
    base = (dir / "notes").string();
    idx = (dir / "notes.idx").string();
    seg = {0, 4, 8};
    key = QVCT_IIDX{4, 0, 0, 0, 32, 1, &seg, nullptr, idx.data(), nullptr, nullptr};
    set = QVCT_IFIL{base.data(), -1, 8, 0, QVCT_VARIABLE | 1, 1, 0, 0, &key, nullptr, nullptr, -1};
  }
  std::string base, idx;
  QVCT_ISEG seg;
  QVCT_IIDX key;
  QVCT_IFIL set;
};

std::vector<uint8_t> Note(int32_t id, const std::string& text) {
  std::vector<uint8_t> r(8 + text.size() + 1, 0);
  std::memcpy(r.data(), &id, 4);
  std::memcpy(r.data() + 8, text.c_str(), text.size());
  return r;
}

TEST_F(QvctTest, VariableLengthRecordsReadBothWaysAndMoveOnRewrite) {
  VarSet v(dir);
  Instance inst;
  ASSERT_EQ(CREIFIL(&v.set), 0);
  const int16_t data = v.set.fileNumber, key = int16_t(data + 1);
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> r = Note(i, std::string(size_t(i * 50), char('a' + i)));
    ASSERT_EQ(ADDVREC(data, r.data(), int32_t(r.size())), 0);
  }
  uint8_t small[4];
  EXPECT_EQ(ADDVREC(data, small, 4), CT_PARM_ERR);  // shorter than the fixed part
  auto ids = [&](int16_t file, bool forward) {
    std::vector<int32_t> out;
    uint8_t fixed[8];
    for (int16_t rc = forward ? FRSREC(file, fixed) : LSTREC(file, fixed); rc == 0;
         rc = forward ? NXTREC(file, fixed) : PRVREC(file, fixed)) {
      int32_t id;
      std::memcpy(&id, fixed, 4);
      out.push_back(id);
      std::vector<uint8_t> whole(size_t(GTVLEN(data, GETCURP(data))));
      EXPECT_EQ(REDVREC(data, whole.data(), int32_t(whole.size())), 0);
      EXPECT_EQ(whole.size(), 8 + std::strlen(reinterpret_cast<char*>(whole.data() + 8)) + 1);
    }
    return out;
  };
  EXPECT_EQ(ids(data, true), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ids(data, false), (std::vector<int32_t>{4, 3, 2, 1, 0}));
  std::vector<uint8_t> k = IdKey(2);
  TFRMKEY(key, k.data());
  const long old = EQLKEY(key, k.data());
  ASSERT_NE(old, 0);
  std::vector<uint8_t> buffer(400);
  EXPECT_EQ(RDVREC(data, old, buffer.data(), 10), CT_VBSZ_ERR);
  ASSERT_EQ(RDVREC(data, old, buffer.data(), int32_t(buffer.size())), 0);
  std::vector<uint8_t> longer = Note(2, std::string(300, 'q'));
  ASSERT_EQ(RWTVREC(data, longer.data(), int32_t(longer.size())), 0);
  const long moved = EQLKEY(key, k.data());
  EXPECT_NE(moved, old);
  EXPECT_EQ(GETCURP(data), moved);
  EXPECT_EQ(GTVLEN(data, moved), long(longer.size()));
  EXPECT_EQ(GTVLEN(data, old), 0);
  EXPECT_EQ(ids(data, true), (std::vector<int32_t>{0, 1, 3, 4, 2}));
  ASSERT_EQ(DELVREC(data), 0);
  ASSERT_EQ(CLIFIL(&v.set), 0);
  ASSERT_EQ(CMPIFIL(&v.set), 0);
  ASSERT_EQ(OPNIFIL(&v.set), 0);
  EXPECT_EQ(IDXENT(int16_t(v.set.fileNumber + 1)), 4);
  EXPECT_EQ(ids(v.set.fileNumber, false), (std::vector<int32_t>{4, 3, 1, 0}));
}

// Every frame's checksum is zlib's CRC-32 of its record, whatever the record's length (the fast
// checksum's short, folded and tail roads), and a record whose bytes changed on disk fails to
// read while the others still read whole.
TEST_F(QvctTest, FrameChecksumsAreZlibsCrc32AtEveryLength) {
  VarSet v(dir);
  std::vector<std::vector<uint8_t>> records;
  std::mt19937 random(5);
  for (int n = 0; n < 300; ++n) {
    const size_t text = n < 260 ? size_t(n) : size_t(260 + (n - 260) * 97);
    std::string t(text, 'x');
    for (char& c : t) c = char(1 + random() % 255);
    records.push_back(Note(n, t));
  }
  {
    Instance inst;
    ASSERT_EQ(CREIFIL(&v.set), 0);
    for (const auto& r : records) ASSERT_EQ(ADDVREC(v.set.fileNumber, r.data(), int32_t(r.size())), 0);
    ASSERT_EQ(CLIFIL(&v.set), 0);
  }
  std::ifstream in(v.base + ".dat", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  uint32_t headerSize;
  uint64_t dataEnd;
  std::memcpy(&headerSize, file.data() + 12, 4);
  std::memcpy(&dataEnd, file.data() + 16, 8);
  ASSERT_LE(dataEnd, file.size());
  std::vector<long> positions;
  for (uint64_t at = headerSize; at < dataEnd && positions.size() < records.size();) {
    const std::vector<uint8_t>& r = records[positions.size()];
    uint32_t length, crc;
    std::memcpy(&length, file.data() + at + 4, 4);
    std::memcpy(&crc, file.data() + at + 8, 4);
    ASSERT_EQ(file[at], 1);
    ASSERT_EQ(length, r.size());
    ASSERT_EQ(std::memcmp(file.data() + at + 12, r.data(), r.size()), 0);
    EXPECT_EQ(crc, ReferenceCrc(r.data(), r.size())) << "record of " << r.size() << " bytes";
    positions.push_back(long(at));
    at += 12 + length + 4;
  }
  ASSERT_EQ(positions.size(), records.size());
  // One byte of record 150 changes on disk.
  const size_t damaged = 150;
  {
    std::fstream out(v.base + ".dat", std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(positions[damaged] + 12 + 20);
    out.put(char(records[damaged][20] ^ 0x40));
  }
  Instance inst;
  ASSERT_EQ(OPNIFIL(&v.set), 0);
  const int16_t data = v.set.fileNumber, key = int16_t(data + 1);
  std::vector<uint8_t> buffer(40000);
  for (size_t n = 0; n < records.size(); ++n) {
    std::vector<uint8_t> k = IdKey(int32_t(n));
    TFRMKEY(key, k.data());
    const long at = EQLKEY(key, k.data());
    ASSERT_EQ(at, positions[n]);
    const int16_t rc = RDVREC(data, at, buffer.data(), int32_t(buffer.size()));
    if (n == damaged) {
      EXPECT_EQ(rc, CT_READ_ERR);
      continue;
    }
    ASSERT_EQ(rc, 0) << "record " << n;
    EXPECT_EQ(std::memcmp(buffer.data(), records[n].data(), records[n].size()), 0) << "record " << n;
  }
}

TEST_F(QvctTest, VariableWritersAndCompactionKilledAtRandomMomentsLoseNothingReported) {
  {
    VarSet v(dir);
    Instance inst;
    ASSERT_EQ(CREIFIL(&v.set), 0);
  }
  std::map<int32_t, std::string> expected;
  auto apply = [](std::map<int32_t, std::string>& m, const int32_t* p) {
    if (p[0] == 1 || p[0] == 2) m[p[1]] = std::string(size_t(p[2]), char('a' + p[1] % 26));
    if (p[0] == 3) m.erase(p[1]);
  };
  std::mt19937 rng(99);
  int nextId = 0, writesDone = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> ids;
    for (auto& entry : expected) ids.push_back(entry.first);
    const uint32_t seed = rng();
    const int first = nextId;
    const KilledWriter run = RunAndKill(rng, [&](int out) {
      // Before each write: (op, id, text length); after it: (4, 0, 0). Op 5 is a compaction.
      Instance mine;
      VarSet c(dir);
      if (OPNIFIL(&c.set) != 0) _exit(2);
      std::mt19937 r(seed);
      int id = first;
      for (int n = 0; n < 1000; ++n) {
        int op = int(r() % 8);
        int32_t msg[3] = {0, 0, 0};
        const int16_t data = c.set.fileNumber;
        if (op >= 4 || ids.empty()) op = op == 7 && !ids.empty() ? 5 : 0;
        size_t at = ids.empty() ? 0 : r() % ids.size();
        const int32_t length = int32_t(r() % 200);
        if (op == 0) {
          msg[0] = 1;
          msg[1] = id;
        } else if (op != 5) {
          std::vector<uint8_t> k = IdKey(ids[at]);
          TFRMKEY(int16_t(data + 1), k.data());
          std::vector<uint8_t> buffer(400);
          if (RDVREC(data, EQLKEY(int16_t(data + 1), k.data()), buffer.data(), 400) != 0) _exit(4);
          msg[0] = op == 3 ? 3 : 2;
          msg[1] = ids[at];
        } else {
          msg[0] = 5;
        }
        msg[2] = length;
        if (write(out, msg, sizeof msg) != sizeof msg) _exit(7);
        std::vector<uint8_t> rec = Note(msg[1], std::string(size_t(length), char('a' + msg[1] % 26)));
        if (msg[0] == 1) {
          if (ADDVREC(data, rec.data(), int32_t(rec.size())) != 0) _exit(3);
          ids.push_back(id++);
        } else if (msg[0] == 2) {
          if (RWTVREC(data, rec.data(), int32_t(rec.size())) != 0) _exit(5);
        } else if (msg[0] == 3) {
          if (DELVREC(data) != 0) _exit(6);
          ids.erase(ids.begin() + long(at));
        } else {
          if (CLIFIL(&c.set) != 0 || CMPIFIL(&c.set) != 0 || OPNIFIL(&c.set) != 0) _exit(8);
        }
        int32_t done[3] = {4, 0, 0};
        if (write(out, done, sizeof done) != sizeof done) _exit(7);
      }
    }, [&](const int32_t* done) {
      apply(expected, done);
      if (done[0] == 1) nextId = done[1] + 1;
      ++writesDone;
    });
    int32_t pending[3];
    std::memcpy(pending, run.pending, sizeof pending);
    const int status = run.status;
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }

    Instance check;
    VarSet v(dir);
    ASSERT_EQ(OPNIFIL(&v.set), 0) << "round " << round;
    const int16_t data = v.set.fileNumber;
    std::map<int32_t, std::string> scanned;
    uint8_t fixed[8];
    for (int16_t rc = FRSREC(data, fixed); rc != CT_INOT_ERR; rc = NXTREC(data, fixed)) {
      ASSERT_EQ(rc, 0) << "round " << round;
      std::vector<uint8_t> whole(400);
      ASSERT_EQ(REDVREC(data, whole.data(), 400), 0);  // whole, with a good CRC
      int32_t id;
      std::memcpy(&id, whole.data(), 4);
      ASSERT_TRUE(scanned.emplace(id, std::string(reinterpret_cast<char*>(whole.data() + 8))).second);
    }
    if (pending[0] != 0) {
      std::map<int32_t, std::string> landed = expected;
      apply(landed, pending);
      if (scanned == landed) {
        expected = landed;
        if (pending[0] == 1) nextId = pending[1] + 1;
      }
    }
    ASSERT_EQ(scanned, expected) << "round " << round;
    EXPECT_EQ(IDXENT(int16_t(data + 1)), long(scanned.size()));
    std::vector<int32_t> want, got;
    for (auto& entry : scanned) want.push_back(entry.first);
    got = IdsInOrder(int16_t(data + 1), true);
    ASSERT_EQ(got.size(), want.size());
  }
  EXPECT_GT(writesDone, 400);
}

}  // namespace
