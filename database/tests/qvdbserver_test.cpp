// The engine server through its local entries: the handle table, the dictionaries, the labelled
// allocator, tables with a unique and a duplicates index (records, keys, CRC, reads both ways,
// sets and batches), information, versions and schema, maintenance and copies, directories,
// refused paths, the metadata table, record locks across processes, and the mended faults.
#include "qvdbserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "portmapper.h"
#include "qvdbservice.h"
#include "qvdbxdr.h"

namespace fs = std::filesystem;

namespace {

// Records: the 16-byte header, a signed 32-bit id (type 3: unique key, numeric order), an
// 8-byte name (type 0: duplicates key), 12 bytes of payload.
constexpr int kRecord = 40;

// Sizes add up as 16 + 4 + 8 + 12 = 40. The whole array starts at zero, so the header is blank
// until the server fills it and a short name or payload is followed by zeros. That matters for key
// reads, which compare the field at its full width.
struct Image {
  uint8_t bytes[kRecord] = {};
  Image() = default;
  // The id goes in as the machine's own byte order. strncpy pads a short text with zeros and cuts
  // a long one at 8 or 12 bytes without a terminator, which is why name() and payload() bound
  // their length with strnlen.
  Image(int32_t id, const char* name, const char* payload = "") {
    std::memcpy(bytes + 16, &id, 4);
    std::strncpy(reinterpret_cast<char*>(bytes + 20), name, 8);
    std::strncpy(reinterpret_cast<char*>(bytes + 28), payload, 12);
  }
  int32_t id() const {
    int32_t v;
    std::memcpy(&v, bytes + 16, 4);
    return v;
  }
  std::string name() const { return std::string(reinterpret_cast<const char*>(bytes + 20), strnlen(reinterpret_cast<const char*>(bytes + 20), 8)); }
  std::string payload() const { return std::string(reinterpret_cast<const char*>(bytes + 28), strnlen(reinterpret_cast<const char*>(bytes + 28), 12)); }
};

// Owns one slot of the handle table for its lifetime and wraps the local entries so that a test
// reads as a list of calls and statuses. The slot number in id goes into each request.
class Session {
 public:
  // EXPECT is used because the ASSERT macros return from the function and cannot stand in a
  // constructor. If no slot is given, id stays -1 and the destructor then has nothing to end.
  Session() {
    const char* name = "12345";
    QVDB_REPLY* r = _QVDB_INITIATE_LOCAL(&name);
    EXPECT_NE(r, nullptr);
    id = r ? r->status : -1;
  }
  ~Session() {
    if (id >= 0) End();
  }
  // Setting id to -1 keeps the destructor from ending the same slot twice; a second end of a freed
  // slot would answer null and fail the expectation.
  void End() {
    QVDB_SESSIONREQUEST end{id};
    EXPECT_NE(_QVDB_TERMINATE_LOCAL(&end), nullptr);
    id = -1;
  }
  // Serves the entries that take a table request and need a name and perhaps an information code;
  // the other members stay zero. A null reply becomes 9999, a status none of the tests expect, so
  // it shows up as a mismatch instead of a crash.
  int32_t Table(QVDB_REPLY* (*entry)(void*), const char* name, uint16_t info = 0) {
    QVDB_TABLEREQUEST t{};
    t.session = id;
    t.name = name;
    t.infoCode = info;
    QVDB_REPLY* r = entry(&t);
    return r ? r->status : 9999;
  }
  int32_t Create(const char* name, int16_t length = kRecord, uint16_t mode = 1) {
    QVDB_TABLEREQUEST t{};
    t.session = id;
    t.name = name;
    t.recordLength = length;
    t.tableMode = mode;
    return _QVDB_TABLECREATE_LOCAL(&t)->status;
  }
  // The offset counts from the start of the record, header included, so the first field after the
  // header is at 16. Tables of mode 0 do not keep it: the server puts the field's position there.
  int32_t Field(const char* name, uint16_t type, uint16_t length, uint16_t offset) {
    QVDB_FIELDREQUEST f{id, name, type, length, offset};
    return _QVDB_FIELDADD_LOCAL(&f)->status;
  }
  // Keys is a list of field names parted by commas, and its length includes the terminator: "id"
  // is sent as 3.
  int32_t Index(const char* name, const char* keys, uint32_t flags) {
    QVDB_INDEXREQUEST x{id, name, keys, uint16_t(std::strlen(keys) + 1), flags};
    return _QVDB_INDEXADD_LOCAL(&x)->status;
  }
  // The people table: fields id, name, payload; indexes "byid" (unique) and "byname" (duplicates).
  void People(const char* table = "people") {
    // The order is fixed by what each step needs: the table before its fields, the fields before
    // the indexes that name them, and the open last, once the definitions are complete.
    ASSERT_EQ(Create(table), 0);
    ASSERT_EQ(Field("id", 3, 4, 16), 0);
    ASSERT_EQ(Field("name", 0, 8, 20), 0);
    ASSERT_EQ(Field("payload", 0, 12, 28), 0);
    ASSERT_EQ(Index("byid", "id", 0), 0);
    ASSERT_EQ(Index("byname", "name", QVDB_INDEX_DUPLICATES), 0);
    ASSERT_EQ(Table(_QVDB_TABLEOPEN_LOCAL, table), 0);
  }
  // A record request: input image, output block, key name, sub-key length.
  QVDB_REPLY* Record(QVDB_REPLY* (*entry)(void*), void* in, uint16_t inLength, void* out, uint16_t outLength,
                     const char* key = "", uint16_t sub = 0) {
    // The request is a member, so it is still there after the entry returns. Lengths are 16 bits
    // wide, and sub is the number of key bytes that count in the set entries.
    request = QVDB_REQUEST{id, inLength, in, outLength, out, key, sub, 0};
    return entry(&request);
  }
  // The image is taken by value because the entry writes into its input, such as the CRC in the
  // header; the caller's image stays as it was.
  int32_t Add(Image image) { return Record(_QVDB_RECORDADD_LOCAL, image.bytes, kRecord, nullptr, 0)->status; }
  int32_t Read(QVDB_REPLY* (*entry)(void*), const char* key, Image& out) {
    return Record(entry, nullptr, 0, out.bytes, kRecord, key)->status;
  }
  // A key value travels behind a blank 16-byte header, so a 4-byte id makes a block of 20 bytes. A
  // read that succeeds also makes the record current, which the replace, delete and next calls in
  // the tests rely on.
  int32_t Equal(const char* key, const void* value, size_t length, Image& out) {
    std::vector<uint8_t> in(16 + length, 0);
    std::memcpy(in.data() + 16, value, length);
    return Record(_QVDB_READEQUALKEY_LOCAL, in.data(), uint16_t(in.size()), out.bytes, kRecord, key)->status;
  }
  // Walks the whole index by reading one end and then stepping until a status other than 0. An
  // error ends the walk just as the end of the table does, so it shows as a list that is too
  // short.
  std::vector<int32_t> Ids(const char* key, bool forward) {
    std::vector<int32_t> ids;
    Image r;
    int32_t rc = Read(forward ? _QVDB_RECORDREADFIRST_LOCAL : _QVDB_RECORDREADLAST_LOCAL, key, r);
    while (rc == 0) {
      ids.push_back(r.id());
      rc = Read(forward ? _QVDB_RECORDREADNEXT_LOCAL : _QVDB_RECORDREADPREVIOUS_LOCAL, key, r);
    }
    return ids;
  }
  // Here the input block is the table name itself, with its terminator and no 16-byte header:
  // "people" is sent as 7 bytes.
  int32_t Count(const char* table) {
    request = QVDB_REQUEST{id, uint16_t(std::strlen(table) + 1), table, 0, nullptr, nullptr, 0, 0};
    return _QVDB_NUMBEROFRECORDS_LOCAL(&request)->status;
  }
  int32_t id = -1;
  QVDB_REQUEST request{};
};

// Gives each test an empty data directory of its own, named to the server through QVDB_DATA, so
// tables of the same name in different tests never meet.
class QvdbServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so the template must be a writable
    // array and not a literal.
    char tmpl[] = "/tmp/qvdb_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("QVDB_DATA", dir.c_str(), 1);
  }
  // The sessions are locals of the test body, so they have ended by the time the directory is
  // removed here.
  void TearDown() override {
    unsetenv("QVDB_DATA");
    fs::remove_all(dir);
  }
  fs::path dir;
};

// Uses no fixture, so it makes and removes its own directory. It counts on an empty handle table
// at the start: a slot left taken by an earlier test in the same process would shift the expected
// numbers.
TEST(QvdbFront, HandleTableGivesLowestFreeSlotsAndRefusesTheHundredAndTwentyFirst) {
  char tmpl[] = "/tmp/qvdb_slotsXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("QVDB_DATA", tmpl, 1);
  std::vector<int32_t> slots;
  for (int i = 0; i < QVDB_MAX_SESSIONS; ++i) {
    QVDB_REPLY* r = _QVDB_INITIATE_LOCAL(nullptr);
    ASSERT_NE(r, nullptr);
    slots.push_back(r->status);
    EXPECT_EQ(r->status, i);
  }
  // A full table answers with no reply at all rather than with an error status, so callers must
  // test the pointer before reading status.
  EXPECT_EQ(_QVDB_INITIATE_LOCAL(nullptr), nullptr);
  // A freed slot is the next one taken.
  QVDB_SESSIONREQUEST end{57};
  ASSERT_NE(_QVDB_TERMINATE_LOCAL(&end), nullptr);
  EXPECT_EQ(FINDENTRYINDBTABLE(57), nullptr);
  EXPECT_EQ(_QVDB_TERMINATE_LOCAL(&end), nullptr);  // the freed slot finds nothing
  // Every other slot is still taken, so 57 is the only one that can come back.
  QVDB_REPLY* again = _QVDB_INITIATE_LOCAL(nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->status, 57);
  // These are the two values just outside the slots 0 to 119, one past the end and one before the
  // start.
  for (int32_t bad : {120, -1}) {
    QVDB_SESSIONREQUEST r{bad};
    EXPECT_EQ(_QVDB_TERMINATE_LOCAL(&r), nullptr);
    EXPECT_EQ(FINDENTRYINDBTABLE(bad), nullptr);
  }
  // The address of a null session pointer belongs to no slot of the table, so the free is refused
  // with -1.
  QVDB_SESSION* stranger = nullptr;
  EXPECT_EQ(FREEENTRYFROMDBTABLE(&stranger), -1);
  // The list still holds 57, which is valid again because the slot was taken a second time, so
  // this ends all the sessions.
  for (int32_t s : slots) {
    QVDB_SESSIONREQUEST r{s};
    ASSERT_NE(_QVDB_TERMINATE_LOCAL(&r), nullptr);
  }
  // Slot 3 is already empty: deleting its entry answers 0, whereas ending a session on a free slot
  // answers null.
  EXPECT_EQ(DELETEENTRYFROMDBTABLE(3), 0);
  EXPECT_EQ(_QVDB_TABLESGETNAMES_LOCAL(0, 0), nullptr);
  const char* version[2] = {};
  QVDB_VERSION(version);
  ASSERT_NE(version[1], nullptr);
  EXPECT_STREQ(version[0], "QVDBSERVER.DLL");
  EXPECT_STREQ(version[1], "2.0.0.10");
  unsetenv("QVDB_DATA");
  fs::remove_all(tmpl);
}

TEST(QvdbMemory, LabelledAllocatorRules) {
  // Three refusals, each with one argument missing and the rest valid: a last argument of 0, a
  // null label and a size of 0.
  EXPECT_EQ(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, 16, "src\\x", 0), nullptr);
  EXPECT_EQ(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, 16, nullptr, 1), nullptr);
  EXPECT_EQ(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, 0, "src\\x", 1), nullptr);
  // 70000 is above 65535, so a size cut to 16 bits would give a much smaller block; writing byte
  // 69999, the last one, shows that the whole size is there.
  auto* big = static_cast<uint8_t*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, 70000, "src\\x", 1));
  ASSERT_NE(big, nullptr);
  big[69999] = 1;
  EXPECT_EQ(big[0], 0);
  // Free follows the convention of returning the pointer on refusal and null on success. The
  // refused block stays valid, so the next call can still free it with a label.
  EXPECT_EQ(QVDB_GLOBALFREE(big, nullptr, 1), big);  // no label: not freed
  EXPECT_EQ(QVDB_GLOBALFREE(big, "src\\x", 1), nullptr);
  EXPECT_EQ(QVDB_GLOBALFREE(nullptr, "src\\x", 1), nullptr);
  EXPECT_EQ(QVDB_OPENTRACEFILE(nullptr, nullptr, 0), 0);
  EXPECT_EQ(QVDB_CLOSETRACEFILE(nullptr, 0), 1);
}

TEST_F(QvdbServerTest, DictionariesHashInstallAndKeepTombstones) {
  // The hash is one byte wide and depends on more than the first character: "A" gives 65 and "AB"
  // gives 33. The byte 0xE9 is -23 as a signed character, which is 233 when brought back to 8
  // bits.
  EXPECT_EQ(QVDB_HASH("A"), 65);
  EXPECT_EQ(QVDB_HASH("AB"), 33);
  EXPECT_EQ(QVDB_HASH("\xE9"), uint8_t(-23));
  Session s;
  QVDB_HANDLE h = FINDENTRYINDBTABLE(s.id);
  ASSERT_NE(h, nullptr);
  QVDB_FIELDENTRY proto{};
  std::strcpy(proto.name, "NAME");
  proto.fieldType = 1;
  proto.fieldLength = 10;
  QVDB_FIELDENTRY* first = QVDB_INSTALL_SEG(h, &proto);
  ASSERT_NE(first, nullptr);
  // Saved before the second install, because that call changes the same entry in place and the old
  // value could not be compared afterwards.
  const int16_t sequence = first->sequence;
  proto.fieldLength = 20;
  // Installing a known name returns the entry already there, with the new length 20 and its old
  // sequence, so pointers held to it stay good and the field keeps its place in the order.
  EXPECT_EQ(QVDB_INSTALL_SEG(h, &proto), first);
  EXPECT_EQ(first->fieldLength, 20);
  EXPECT_EQ(first->sequence, sequence);
  EXPECT_EQ(QVDB_FIND_SEG(h, "name"), nullptr);  // case counts
  EXPECT_EQ(QVDB_UNINSTALL_SEG(h, &proto), first);
  // An uninstalled field is still found by name, with type, length and offset cleared. A non-null
  // result therefore does not mean that the field is defined; its contents must be looked at.
  QVDB_FIELDENTRY* tomb = QVDB_FIND_SEG(h, "NAME");
  ASSERT_EQ(tomb, first);
  EXPECT_EQ(tomb->fieldType + tomb->fieldLength + tomb->fieldOffset, 0);
  EXPECT_EQ(QVDB_FIND_SEG(nullptr, "NAME"), nullptr);
  QVDB_INDEXENTRY empty{};
  EXPECT_EQ(QVDB_DUP_IDX(QVDB_NEW_IDX(h), &empty), nullptr);
}

TEST_F(QvdbServerTest, RecordsByKeyWithCrcDuplicatesAndBothOrders) {
  Session s;
  s.People();
  // Added as 5, -3, 12, 0 so that data order, id order and name order all differ and a walk over
  // the wrong index cannot give the right list by chance.
  for (auto [id, name] : std::vector<std::pair<int32_t, const char*>>{{5, "bob"}, {-3, "amy"}, {12, "bob"}, {0, "cat"}}) {
    Image image(id, name, "p");
    ASSERT_EQ(s.Add(image), 0);
  }
  EXPECT_EQ(s.Add(Image(5, "dup")), -4);  // kit error 2
  // The id key sorts as a signed number: -3 comes first, where an unsigned comparison would put it
  // last.
  EXPECT_EQ(s.Ids("byid", true), (std::vector<int32_t>{-3, 0, 5, 12}));
  EXPECT_EQ(s.Ids("byid", false), (std::vector<int32_t>{12, 5, 0, -3}));
  // By name the order is amy, the two bobs, cat. The equal keys come out as 5 then 12, the order
  // in which they were added.
  EXPECT_EQ(s.Ids("byname", true), (std::vector<int32_t>{-3, 5, 12, 0}));
  // A key name that matches no index is not an error: the records come in the order they were
  // added.
  EXPECT_EQ(s.Ids("nosuch", true), (std::vector<int32_t>{5, -3, 12, 0}));  // data order
  EXPECT_EQ(s.Count("people"), 4);

  Image out;
  int32_t key = 12;
  ASSERT_EQ(s.Equal("byid", &key, 4, out), 0);
  EXPECT_EQ(out.name(), "bob");
  // The lock word, bytes 14 and 15 of the header, reaches the reader as zero.
  EXPECT_EQ(out.bytes[14] | out.bytes[15], 0);
  // 7 lies between the stored 5 and 12, so status 1 shows that the read wants an exact match and
  // does not settle for the next higher key.
  key = 7;
  EXPECT_EQ(s.Equal("byid", &key, 4, out), 1);
  // Duplicates: the first record of an equal key, and 1 when no key equals the value.
  char name[8] = "bob";
  // The array is 8 bytes with zeros after "bob", the same padding the stored field has; the key is
  // compared over its full width.
  ASSERT_EQ(s.Equal("byname", name, 8, out), 0);
  EXPECT_EQ(out.id(), 5);
  char absent[8] = "bill";
  EXPECT_EQ(s.Equal("byname", absent, 8, out), 1);

  // Replace the located record (key changes move), then delete it.
  key = 5;
  // Replace and delete name no record themselves. They act on the current one, so the record has
  // to be read first.
  ASSERT_EQ(s.Equal("byid", &key, 4, out), 0);
  // The id goes from 5 to 50, so the entry in "byid" moves from the middle to the end, while the
  // entry in "byname" keeps its key.
  Image changed(50, "bob", "new");
  changed.bytes[14] = changed.bytes[15] = 0xFF;  // the lock word is never stored
  ASSERT_EQ(s.Record(_QVDB_RECORDREPLACE_LOCAL, changed.bytes, kRecord, nullptr, 0)->status, 0);
  // The entry clears the lock word in the caller's image as well, not just in the stored record.
  EXPECT_EQ(changed.bytes[14] | changed.bytes[15], 0);
  EXPECT_EQ(s.Ids("byid", true), (std::vector<int32_t>{-3, 0, 12, 50}));
  key = 50;
  ASSERT_EQ(s.Equal("byid", &key, 4, out), 0);
  EXPECT_EQ(out.payload(), "new");
  EXPECT_EQ(out.bytes[14] | out.bytes[15], 0);
  // Removes id 50, which the read just before made current; the count drops from 4 to 3.
  EXPECT_EQ(s.Record(_QVDB_RECORDDELETE_LOCAL, nullptr, 0, nullptr, 0)->status, 0);
  EXPECT_EQ(s.Ids("byid", true), (std::vector<int32_t>{-3, 0, 12}));
  EXPECT_EQ(s.Count("people"), 3);

  // An output block one byte short: -25, and the record is not locked afterwards.
  uint8_t small[kRecord - 1];
  EXPECT_EQ(s.Record(_QVDB_RECORDREADFIRST_LOCAL, nullptr, 0, small, sizeof small, "byid")->status, -25);
  QVDB_REPLY* r = s.Record(_QVDB_RECORDREADFIRST_LOCAL, nullptr, 0, out.bytes, kRecord, "byid");
  EXPECT_EQ(r->status, 0);
  // The reply points into the caller's own block, so the data lives as long as that block does.
  EXPECT_EQ(r->data, out.bytes);
  EXPECT_EQ(r->length, kRecord);
  EXPECT_EQ(s.Record(_QVDB_RECORDREADFIRST_LOCAL, nullptr, 0, small, sizeof small, "byid")->length, 0);
}

// Keyed reads within one session follow its own adds, replaces and deletes at once, and answer
// in the order of their checks: a key not found is 1 even with a block too small, a key found
// with a block too small -25 (nothing written), and the record read becomes current.
TEST_F(QvdbServerTest, KeyedReadsFollowTheSessionsOwnWrites) {
  Session s;
  s.People();
  for (int32_t id = 1; id <= 50; ++id) ASSERT_EQ(s.Add(Image(id, "p", "old")), 0);
  Image out;
  // Visits the ids 1, 8, 15, 22, 29, 36, 43 and 50, each of which moves to id + 1000. The others
  // keep their ids, which the reads further down depend on.
  for (int32_t id = 1; id <= 50; id += 7) {
    ASSERT_EQ(s.Equal("byid", &id, 4, out), 0);
    EXPECT_EQ(out.id(), id);
    // Replace it and read it again by its new key; the old key is gone.
    Image changed(id + 1000, "p", "new");
    // Works on the record that the read at the top of the loop made current.
    ASSERT_EQ(s.Record(_QVDB_RECORDREPLACE_LOCAL, changed.bytes, kRecord, nullptr, 0)->status, 0);
    EXPECT_EQ(s.Equal("byid", &id, 4, out), 1);
    const int32_t now = id + 1000;
    ASSERT_EQ(s.Equal("byid", &now, 4, out), 0);
    EXPECT_EQ(out.payload(), "new");
  }
  // 1001 is what id 1 became in the first turn of the loop. Once deleted, its unique key can be
  // added again, and the count is back at 50.
  int32_t gone = 1001;
  ASSERT_EQ(s.Equal("byid", &gone, 4, out), 0);
  ASSERT_EQ(s.Record(_QVDB_RECORDDELETE_LOCAL, nullptr, 0, nullptr, 0)->status, 0);
  EXPECT_EQ(s.Equal("byid", &gone, 4, out), 1);
  ASSERT_EQ(s.Add(Image(1001, "p", "again")), 0);
  ASSERT_EQ(s.Equal("byid", &gone, 4, out), 0);
  EXPECT_EQ(out.payload(), "again");
  EXPECT_EQ(s.Count("people"), 50);

  // The record read is current: the next read in key order follows it.
  int32_t two = 2;
  // Id 2 was not among those replaced, and neither was 3, so 3 is its neighbour in key order.
  ASSERT_EQ(s.Equal("byid", &two, 4, out), 0);
  ASSERT_EQ(s.Read(_QVDB_RECORDREADNEXT_LOCAL, "byid", out), 0);
  EXPECT_EQ(out.id(), 3);

  uint8_t in[16 + 4] = {};
  uint8_t small[kRecord - 1];
  // A known byte in the whole block makes a partial write visible: after the -25, all 39 bytes
  // must still be 0x5A.
  std::memset(small, 0x5A, sizeof small);
  // 999 falls in the gap between 50 and 1001, so nothing has this key, and the missing key is
  // reported before the short block is.
  int32_t absent = 999;
  std::memcpy(in + 16, &absent, 4);
  EXPECT_EQ(s.Record(_QVDB_READEQUALKEY_LOCAL, in, sizeof in, small, sizeof small, "byid")->status, 1);
  std::memcpy(in + 16, &two, 4);
  QVDB_REPLY* r = s.Record(_QVDB_READEQUALKEY_LOCAL, in, sizeof in, small, sizeof small, "byid");
  EXPECT_EQ(r->status, -25);
  EXPECT_EQ(r->length, 0);
  EXPECT_EQ(std::count(small, small + sizeof small, 0x5A), long(sizeof small));
}

TEST_F(QvdbServerTest, CrcOfAbcAndEqualKeyWithoutKeys) {
  Session s;
  // 19 bytes are the 16-byte header and a body of 3, so the checksum covers just "abc".
  ASSERT_EQ(s.Create("abc", 19), 0);
  ASSERT_EQ(s.Field("text", 0, 3, 16), 0);
  ASSERT_EQ(s.Table(_QVDB_TABLEOPEN_LOCAL, "abc"), 0);
  uint8_t image[19] = {};
  std::memcpy(image + 16, "abc", 3);
  ASSERT_EQ(s.Record(_QVDB_RECORDADD_LOCAL, image, sizeof image, nullptr, 0)->status, 0);
  // The CRC-32 of "abc" is 0x352441C2. It is stored in bytes 4 to 7 of the header with the low
  // byte first, hence C2 41 24 35.
  EXPECT_EQ(image[4], 0xC2);
  EXPECT_EQ(image[5], 0x41);
  EXPECT_EQ(image[6], 0x24);
  EXPECT_EQ(image[7], 0x35);
  uint8_t out[19];
  // No index was defined and no key name is given, so there is nothing to look the value up in:
  // -1, not the 1 of a key not found.
  EXPECT_EQ(s.Record(_QVDB_READEQUALKEY_LOCAL, image, sizeof image, out, sizeof out)->status, -1);
  ASSERT_EQ(s.Record(_QVDB_RECORDREADFIRST_LOCAL, nullptr, 0, out, sizeof out)->status, 0);
  EXPECT_EQ(std::memcmp(out, image, sizeof out), 0);  // the CRC is stored with the record
}

TEST_F(QvdbServerTest, SetsCountsAndBatches) {
  Session s;
  s.People();
  int32_t id = 1;
  // Ids run from 1 in this order: ann 1, bea 2, abe 3, ada 4, cid 5. The names are not sorted, so
  // the set can come out in order only through the index.
  for (const char* name : {"ann", "bea", "abe", "ada", "cid"}) ASSERT_EQ(s.Add(Image(id++, name)), 0);
  // A set is picked by a partial key behind the blank header: here one byte, 'a', with a sub-key
  // length of 1. The same block goes to each next call.
  uint8_t in[16 + 1] = {};
  in[16] = 'a';
  Image out;
  std::vector<std::string> names;
  int32_t rc = s.Record(_QVDB_SETREADFIRST_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 1)->status;
  while (rc == 0) {
    names.push_back(out.name());
    rc = s.Record(_QVDB_SETREADNEXT_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 1)->status;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"abe", "ada", "ann"}));
  // The last of the set is "ann", not "cid", which is the last of the whole index.
  ASSERT_EQ(s.Record(_QVDB_SETREADLAST_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 1)->status, 0);
  EXPECT_EQ(out.name(), "ann");

  EXPECT_EQ(s.Record(_QVDB_SETGETNUMOFRECORDS_LOCAL, in, sizeof in, nullptr, 0, "byname", 1)->status, 3);
  // Unlike the set reads, the count does not accept a sub-key length of 0.
  EXPECT_EQ(s.Record(_QVDB_SETGETNUMOFRECORDS_LOCAL, in, sizeof in, nullptr, 0, "byname", 0)->status, -1);
  // A set of sub-key length 0 is every record (found by the fuzz target: no partial key at all).
  names.clear();
  rc = s.Record(_QVDB_SETREADFIRST_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 0)->status;
  while (rc == 0) {
    names.push_back(out.name());
    rc = s.Record(_QVDB_SETREADNEXT_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 0)->status;
  }
  EXPECT_EQ(names.size(), 5u);
  // A sub-key length of 2 with a single key byte in the block is refused, since the second byte
  // would lie past the input.
  EXPECT_EQ(s.Record(_QVDB_SETGETNUMOFRECORDS_LOCAL, in, sizeof in, nullptr, 0, "byname", 2)->status, -1);

  // Room for two bodies of 24 bytes (plus the header and one entry's position and header).
  constexpr int kBody = kRecord - 16;
  // The block has 16 + 2 x 44 = 104 bytes. The 88 after the header would hold three bodies of 24,
  // yet two come back, because room for one more entry's position and header is kept free.
  std::vector<uint8_t> block(16 + 2 * (4 + kRecord), 0xEE);
  QVDB_REPLY* r = s.Record(_QVDB_SETGETBATCHFIRST_LOCAL, in, sizeof in, block.data(), uint16_t(block.size()), "byname", 1);
  ASSERT_EQ(r->status, 2);
  // Bodies lie one after another without their headers. Body 0 starts at 16 and body 1 at 40; the
  // 4 bytes of the id come first, so the names are at 20 and 44. The test names are shorter than 8
  // bytes, so the zero padding ends the string.
  auto bodyName = [&](int i) { return std::string(reinterpret_cast<char*>(block.data() + 16 + i * kBody + 4)); };
  EXPECT_EQ(bodyName(0), "abe");
  EXPECT_EQ(bodyName(1), "ada");
  // The status is the number of bodies delivered. Two of the three went out with the first call,
  // so one is left.
  r = s.Record(_QVDB_SETGETBATCHNEXT_LOCAL, in, sizeof in, block.data(), uint16_t(block.size()), "byname", 1);
  ASSERT_EQ(r->status, 1);
  EXPECT_EQ(bodyName(0), "ann");
  EXPECT_EQ(s.Record(_QVDB_SETGETBATCHFINISH_LOCAL, in, sizeof in, nullptr, 0, "byname", 1)->status, 0);
  // The count ends any batch: a next after it has nothing to continue.
  s.Record(_QVDB_SETGETBATCHFIRST_LOCAL, in, sizeof in, block.data(), uint16_t(block.size()), "byname", 1);
  EXPECT_EQ(s.Record(_QVDB_SETGETNUMOFRECORDS_LOCAL, in, sizeof in, nullptr, 0, "byname", 1)->status, 3);
  EXPECT_EQ(s.Record(_QVDB_SETGETBATCHNEXT_LOCAL, in, sizeof in, block.data(), uint16_t(block.size()), "byname", 1)->status, 0);

  // Deletes ids 1, 3 and 4 in one call, leaving bea and cid.
  EXPECT_EQ(s.Record(_QVDB_SETBATCHDELETE_LOCAL, in, sizeof in, nullptr, 0, "byname", 1)->status, 0);
  EXPECT_EQ(s.Count("people"), 2);
  EXPECT_EQ(s.Ids("byname", true), (std::vector<int32_t>{2, 5}));
}

TEST_F(QvdbServerTest, InformationVersionsAndSchema) {
  Session s;
  s.People();
  ASSERT_EQ(s.Add(Image(1, "a")), 0);
  // Code 0 answers the record length of a fixed-length table. Code 5 gives -1, the same status as
  // a table the session does not know.
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 0), kRecord);
  EXPECT_GT(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 1), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 2), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 3), 1);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 4), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 9), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 10), 1);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "people", 5), -1);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "nosuch", 0), -1);
  // Code 9 answered 0 for "people", which has been opened; for a table that was created but not
  // opened it answers -1.
  ASSERT_EQ(s.Create("nofile"), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "nofile", 9), -1);

  // Versions: each set replaces the record, the read brings the last text in the reply's data,
  // and no address in the request's text is followed.
  for (const char* text : {"1.0", "2.5"}) {
    QVDB_TABLEREQUEST t{};
    t.session = s.id;
    t.name = "people";
    std::strcpy(t.text, text);
    // Setting a version answers 1 when it works, whereas the read below answers 0, so success
    // cannot be tested the same way for both.
    EXPECT_EQ(_QVDB_TABLESETVERSION_LOCAL(&t)->status, 1);
  }
  QVDB_TABLEREQUEST get{};
  get.session = s.id;
  get.name = "people";
  std::memset(get.text, 0x41, sizeof get.text);  // bytes 4 to 7 hold no address of ours
  QVDB_REPLY* r = _QVDB_TABLEGETVERSION_LOCAL(&get);
  ASSERT_EQ(r->status, 0);
  ASSERT_NE(r->data, nullptr);
  EXPECT_STREQ(static_cast<char*>(r->data), "2.5");
  // Three characters and the terminator.
  EXPECT_EQ(r->length, 4);

  // Schema: three fields need 3 x 518 bytes; one byte short answers the size needed.
  std::vector<uint8_t> in(16 + 7, 0);
  std::memcpy(in.data() + 16, "people", 6);
  // One byte less than 16 + 1554. The status then gives the 1554 bytes needed for the fields,
  // without the 16 of the header, so a caller must add those when sizing the block.
  std::vector<uint8_t> out(16 + 3 * 518 - 1);
  EXPECT_EQ(s.Record(_QVDB_GETRECORDSCHEMA_LOCAL, in.data(), uint16_t(in.size()), out.data(), uint16_t(out.size()))->status, 3 * 518);
  out.resize(16 + 3 * 518);
  ASSERT_EQ(s.Record(_QVDB_GETRECORDSCHEMA_LOCAL, in.data(), uint16_t(in.size()), out.data(), uint16_t(out.size()))->status, 0);
  // Each field takes 518 bytes: its name from byte 0, its type at 512 and its length at 514. The
  // second field therefore starts at 16 + 518, and the values checked next belong to the first,
  // "id".
  EXPECT_STREQ(reinterpret_cast<char*>(out.data() + 16 + 518), "name");
  int16_t type, length;
  std::memcpy(&type, out.data() + 16 + 512, 2);
  std::memcpy(&length, out.data() + 16 + 514, 2);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(length, 4);
  // A closed table is opened for the read and closed again.
  ASSERT_EQ(s.Table(_QVDB_TABLECLOSE_LOCAL, "people"), 0);
  // A table that is no longer open closes with 0; only a table the session does not know fails.
  EXPECT_EQ(s.Table(_QVDB_TABLECLOSE_LOCAL, "people"), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLECLOSE_LOCAL, "people"), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLECLOSE_LOCAL, "nobody"), -1);
  EXPECT_EQ(s.Record(_QVDB_GETRECORDSCHEMA_LOCAL, in.data(), uint16_t(in.size()), out.data(), uint16_t(out.size()))->status, 0);

  // Closing a table does not take away its place as the current one: "people" is still answered
  // here.
  QVDB_TABLEREQUEST current{};
  current.session = s.id;
  r = _QVDB_TABLEGET_LOCAL(&current);
  ASSERT_EQ(r->status, 0);
  EXPECT_STREQ(static_cast<char*>(r->data), "people");
}

TEST_F(QvdbServerTest, CreatingATableAgainStartsItOver) {
  Session s;
  s.People();
  ASSERT_EQ(s.Add(Image(1, "a")), 0);
  QVDB_HANDLE h = FINDENTRYINDBTABLE(s.id);
  // Kept to show that a second create reuses the entry: the address stays, the fields are gone and
  // the table is not listed twice.
  QVDB_TABLEENTRY* first = QVDB_FIND_TBL(h, "people");
  ASSERT_EQ(s.Create("people"), 0);
  EXPECT_EQ(QVDB_FIND_TBL(h, "people"), first);
  EXPECT_EQ(first->fieldNames->size(), 0u);
  EXPECT_EQ((*h)->tableNames->size(), 1u);
  // Defined again, the same files open again with their records.
  ASSERT_EQ(s.Field("id", 3, 4, 16), 0);
  ASSERT_EQ(s.Field("name", 0, 8, 20), 0);
  ASSERT_EQ(s.Field("payload", 0, 12, 28), 0);
  ASSERT_EQ(s.Index("byid", "id", 0), 0);
  ASSERT_EQ(s.Index("byname", "name", QVDB_INDEX_DUPLICATES), 0);
  ASSERT_EQ(s.Table(_QVDB_TABLEOPEN_LOCAL, "people"), 0);
  // Creating the table cleared only its definitions. The record written before is still in the
  // files, and it can be read because the same layout and indexes were defined again.
  EXPECT_EQ(s.Ids("byid", true), (std::vector<int32_t>{1}));
}

TEST_F(QvdbServerTest, UnknownAndDestroyedTablesGiveMinusOne) {
  Session s;
  s.People();
  for (auto entry : {_QVDB_TABLEOPEN_LOCAL, _QVDB_TABLECLOSE_LOCAL, _QVDB_TABLECOMPACT_LOCAL,
                     _QVDB_TABLEREBUILD_LOCAL, _QVDB_TABLEDESTROY_LOCAL, _QVDB_TABLESET_LOCAL})
    EXPECT_EQ(s.Table(entry, "nosuch"), -1);
  // Destroying drops the table from the session, so it can no longer be set, and none is current
  // afterwards: an add then gives -1 and asking for the current table gives 1 instead of 0.
  EXPECT_EQ(s.Table(_QVDB_TABLEDESTROY_LOCAL, "people"), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLESET_LOCAL, "people"), -1);
  EXPECT_EQ(s.Add(Image(1, "a")), -1);  // nothing current
  QVDB_TABLEREQUEST current{};
  current.session = s.id;
  EXPECT_EQ(_QVDB_TABLEGET_LOCAL(&current)->status, 1);
  EXPECT_TRUE(fs::exists(dir / "people.dat"));  // the files stay
}

TEST_F(QvdbServerTest, UncheckedInputsAreRefused) {
  Session s;
  s.People();
  uint8_t tiny[8] = {};
  Image out;
  // 8 bytes are fewer than the 16 of the header, so there is no record or key to look at.
  EXPECT_EQ(s.Record(_QVDB_RECORDADD_LOCAL, tiny, sizeof tiny, nullptr, 0)->status, -1);
  EXPECT_EQ(s.Record(_QVDB_READEQUALKEY_LOCAL, tiny, sizeof tiny, out.bytes, kRecord, "byid")->status, -1);
  uint8_t in[16 + 2] = {};
  // Two key bytes follow the header, so a sub-key length of 3, and of 300 below, asks for more
  // than the block holds.
  EXPECT_EQ(s.Record(_QVDB_SETREADFIRST_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 3)->status, -1);
  EXPECT_EQ(s.Record(_QVDB_SETGETBATCHFIRST_LOCAL, in, sizeof in, out.bytes, kRecord, "byname", 300)->status, -1);
  // A name block without a terminator is read as its first 511 bytes.
  std::vector<char> name(QVDB_NAME_BLOCK, 'x');
  name.push_back('y');
  EXPECT_EQ(s.Table(_QVDB_TABLESET_LOCAL, name.data()), -1);
  name[QVDB_NAME_BLOCK - 1] = 0;
  EXPECT_EQ(s.Create(name.data()), 0);  // the first 259 bytes name the table
  // Indexes over unknown fields are refused and leave nothing installed.
  EXPECT_EQ(s.Index("bad", "id,nosuch", 0), -1);
  EXPECT_EQ(QVDB_FIND_IDX(FINDENTRYINDBTABLE(s.id), "bad"), nullptr);
  EXPECT_EQ(s.Record(_QVDB_RECORDDELETE_LOCAL, nullptr, 0, nullptr, 0)->status, -1);  // nothing current yet
}

TEST_F(QvdbServerTest, NamesStayInsideTheDataDirectory) {
  Session s;
  // A directory beside the data directory, reached from inside it by a link. It gives the test a
  // name that looks local but leads outside.
  fs::create_directories(dir.parent_path() / (dir.filename().string() + "_out"));
  fs::create_symlink(dir.parent_path() / (dir.filename().string() + "_out"), dir / "link");
  // Each name leaves the directory in its own way: a parent step, a drive letter, a leading
  // backslash, an absolute path, a climb hidden behind an inner directory, and the link.
  // Backslashes count as separators as well as slashes.
  for (const char* bad : {"..\\x", "C:\\x", "\\x", "/tmp/x", "sub/../../x", "link\\x"})
    EXPECT_EQ(s.Create(bad), -1) << bad;
  fs::create_directories(dir / "sub");
  // The backslash becomes a directory step, so the data file is sub/inner.dat.
  EXPECT_EQ(s.Create("sub\\inner"), 0);
  ASSERT_EQ(s.Field("id", 3, 4, 16), 0);
  EXPECT_EQ(s.Table(_QVDB_TABLEOPEN_LOCAL, "sub\\inner"), 0);
  EXPECT_TRUE(fs::exists(dir / "sub" / "inner.dat"));
  // This directory lies outside the one that TearDown removes, so the test has to clear it itself.
  fs::remove_all(dir.parent_path() / (dir.filename().string() + "_out"));

  // The path follows the 16-byte header and ends with the zero that the vector was filled with.
  auto make = [&](const std::string& path) {
    std::vector<uint8_t> in(16 + path.size() + 1, 0);
    std::memcpy(in.data() + 16, path.data(), path.size());
    return s.Record(_QVDB_CREATEDIRECTORY_LOCAL, in.data(), uint16_t(in.size()), nullptr, 0)->status;
  };
  // The statuses tell the cases apart: -32 for an empty path, -34 for a directory that is already
  // there, and -31 for a forbidden character or a path that leads outside.
  EXPECT_EQ(make(""), -32);
  EXPECT_EQ(make("sub"), -34);
  EXPECT_EQ(make("a*b"), -31);
  EXPECT_EQ(make("..\\up"), -31);
  EXPECT_EQ(make("C:\\"), -31);
  // Both levels are made in one call, since "one" did not exist before.
  EXPECT_EQ(make("one\\two"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "one" / "two"));
}

TEST_F(QvdbServerTest, CompactionRebuildAndCopies) {
  Session s;
  s.People();
  // Ids 1, 3 and 5 are "odd" and 0, 2 and 4 "even". The batch delete with sub-key length 3 takes
  // the odd ones.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(s.Add(Image(i, i % 2 ? "odd" : "even")), 0);
  uint8_t in[16 + 3] = {};
  std::memcpy(in + 16, "odd", 3);
  ASSERT_EQ(s.Record(_QVDB_SETBATCHDELETE_LOCAL, in, sizeof in, nullptr, 0, "byname", 3)->status, 0);
  // Measured after the delete, so the drop in size that follows comes from the compaction alone.
  const auto before = fs::file_size(dir / "people.dat");
  EXPECT_EQ(s.Table(_QVDB_TABLECOMPACT_LOCAL, "people"), 0);
  EXPECT_LT(fs::file_size(dir / "people.dat"), before);
  EXPECT_EQ(s.Ids("byid", true), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(s.Table(_QVDB_TABLEREBUILD_LOCAL, "people"), 0);
  EXPECT_EQ(s.Ids("byname", true), (std::vector<int32_t>{0, 2, 4}));

  // The copy: a snapshot of the data file, its indexes rebuilt from the destination's definitions.
  Session d;
  // The destination is defined but not opened, so its data file does not exist yet. The
  // definitions must come before the copy, because the copy's index is built from them.
  ASSERT_EQ(d.Create("copy"), 0);
  ASSERT_EQ(d.Field("id", 3, 4, 16), 0);
  ASSERT_EQ(d.Field("name", 0, 8, 20), 0);
  ASSERT_EQ(d.Field("payload", 0, 12, 28), 0);
  ASSERT_EQ(d.Index("copyid", "id", 0), 0);
  // Source and destination name the same location, and session2 is the session itself, so both
  // ends of the copy are served by d.
  auto copy = [&](const char* from, const char* to) {
    QVDB_TABLEREQUEST t{};
    t.session = d.id;
    t.name = from;
    t.name2 = to;
    t.location = "12345";
    t.location2 = "12345";
    t.session2 = d.id;
    return _QVDB_TABLECOPY_LOCAL(&t)->status;
  };
  // -50 points to the source, -51 to the destination: the second copy fails because the file is
  // now there, and the last because its directory is missing.
  EXPECT_EQ(copy("missing", "x"), -50);
  EXPECT_EQ(copy("people", "copy"), 0);
  EXPECT_EQ(copy("people", "copy"), -51);
  EXPECT_EQ(copy("people", "nodir\\x"), -51);
  ASSERT_EQ(d.Table(_QVDB_TABLEOPEN_LOCAL, "copy"), 0);
  Image out;
  int32_t key = 4;
  ASSERT_EQ(d.Equal("copyid", &key, 4, out), 0);
  EXPECT_EQ(out.name(), "even");
}

TEST_F(QvdbServerTest, MetadataTableFirstAndLaterStart) {
  PortMapper mapper;
  // The start has to register with a port mapper, so without a usable one the test is skipped, not
  // failed.
  if (!mapper.ready()) GTEST_SKIP() << mapper.why();
  EXPECT_EQ(QVDB_SRVINITIALIZE(), 0);
  // The start announces the service to the port mapper; the last stop takes it off.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Index 0 is the TCP port and index 1 the UDP port.
  EXPECT_EQ(pmap_getport(&loopback, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, IPPROTO_TCP), QVDB_RPCSERVICEPORT(0));
  EXPECT_EQ(pmap_getport(&loopback, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, IPPROTO_UDP), QVDB_RPCSERVICEPORT(1));
  EXPECT_TRUE(fs::exists(dir / "Metadata.dat"));
  EXPECT_TRUE(fs::exists(dir / "Metadata.idx"));
  // The second start raises a count, so two stops are needed before the service goes down.
  EXPECT_EQ(QVDB_SRVINITIALIZE(), 0);  // counted
  EXPECT_EQ(QVDB_METADBCREATE(), 0);
  EXPECT_EQ(QVDB_METADBDESTROY(), 0);
  EXPECT_EQ(QVDB_SRVTERMINATE(), 0);
  EXPECT_EQ(QVDB_SRVTERMINATE(), 0);
  // The later start finds the table and opens it.
  EXPECT_EQ(QVDB_SRVINITIALIZE(), 0);
  EXPECT_EQ(QVDB_SRVTERMINATE(), 0);
  EXPECT_EQ(QVDB_RPCSERVICEPORT(0), 0);
  // The port mapper answers 0 for a program that is not registered.
  EXPECT_EQ(pmap_getport(&loopback, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, IPPROTO_TCP), 0);
  // A start that fails undoes its count: with the data directory gone the next start fails too.
  setenv("QVDB_DATA", (dir / "missing").c_str(), 1);
  // The second failure is the telling one: if the first had left its count raised, the next start
  // would take the service as running and answer 0.
  EXPECT_EQ(QVDB_SRVINITIALIZE(), 1);
  EXPECT_EQ(QVDB_SRVINITIALIZE(), 1);
}

TEST_F(QvdbServerTest, RecordLockHeldByAnotherProcessGivesMinus26UntilItDies) {
  Session s;
  s.People();
  ASSERT_EQ(s.Add(Image(7, "held")), 0);
  QVDB_SESSION* session = *FINDENTRYINDBTABLE(s.id);
  // The add made the new record current, so this is its position in the data file. The child needs
  // the position to lock exactly this record.
  const long position = GETCURP(session->currentTable->fileSet.fileNumber);
  ASSERT_GT(position, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string base = (dir / "people").string();
  pid_t child = fork();
  if (child == 0) {
    // The child sets up an instance of the kit for itself and opens the files anew, so the lock
    // belongs to the child and not to state inherited from the parent.
    void* kit = INITCTREEGV();
    SETCTREEGV(kit);
    INTISAM(10, 100, 8);
    std::string name = base;
    QVCT_IFIL set{name.data(), -1, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, -1};
    // _exit ends the child without running the destructors and exit handlers it inherited, which
    // would otherwise act on the parent's session and the test framework.
    if (OPNIFIL(&set) != 0 || LOKREC(set.fileNumber, QVCT_LOCK_WAIT, position) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Holds the lock until the signal comes; the child gives it back by no other step.
    pause();
    _exit(0);
  }
  char c;
  // Waits until the child reports that it has the lock; reading earlier could find the record
  // still free.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  Image out;
  int32_t key = 7;
  EXPECT_EQ(s.Equal("byid", &key, 4, out), -26);
  kill(child, SIGKILL);
  // Waiting for the child makes sure that it is really gone, and its lock with it, before the read
  // is tried again.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(s.Equal("byid", &key, 4, out), 0);
  EXPECT_EQ(out.name(), "held");
  close(ready[0]);
  close(ready[1]);
}

// A writer in another process rewrites every record in a loop (each image one letter throughout
// its 3,980-byte payload, the letter moving on each round) while this process reads them by key:
// every read answers a whole image of the record asked for. The reads run until the writer has
// finished two whole rounds after they began. The table lies on the memory file system where
// there is one, so the writer's syncs cost nothing and its rewrites come thick among the reads.
TEST_F(QvdbServerTest, KeyedReadsBesideAWriterInAnotherProcessGiveWholeRecords) {
  constexpr int kCount = 4, kWide = 4000, kPayload = kWide - 20;
  std::string shm = "/dev/shm/qvdb_tornXXXXXX";
  if (access("/dev/shm", W_OK) == 0 && mkdtemp(shm.data())) {
    setenv("QVDB_DATA", shm.c_str(), 1);
  } else {
    shm.clear();
  }
  // Declared before the session, so it is destroyed after it: the directory goes only when the
  // session has ended. An empty path means that the fixture's directory is in use.
  struct Folder {
    std::string path;
    ~Folder() {
      if (!path.empty()) fs::remove_all(path);
    }
  } folder{shm};
  // With one letter throughout the payload, a mix of two images shows up as a second letter.
  auto image = [](int32_t id, char letter) {
    std::vector<uint8_t> r(kWide, 0);
    std::memcpy(r.data() + 16, &id, 4);
    std::memset(r.data() + 20, letter, kPayload);
    return r;
  };
  // The wide table: an id (unique key) and the payload.
  auto define = [](Session& on) {
    return on.Create("wide", kWide) == 0 && on.Field("id", 3, 4, 16) == 0 && on.Field("payload", 0, kPayload, 20) == 0 &&
           on.Index("byid", "id", 0) == 0 && on.Table(_QVDB_TABLEOPEN_LOCAL, "wide") == 0;
  };
  auto equal = [](Session& on, int32_t id, std::vector<uint8_t>& out) {
    uint8_t in[20] = {};
    std::memcpy(in + 16, &id, 4);
    // Cleared before each read, so bytes left from an earlier one cannot pass for a fresh answer.
    out.assign(kWide, 0);
    return on.Record(_QVDB_READEQUALKEY_LOCAL, in, sizeof in, out.data(), kWide, "byid")->status;
  };
  Session s;
  ASSERT_TRUE(define(s));
  for (int32_t id = 0; id < kCount; ++id) {
    std::vector<uint8_t> r = image(id, 'a');
    ASSERT_EQ(s.Record(_QVDB_RECORDADD_LOCAL, r.data(), kWide, nullptr, 0)->status, 0);
  }
  // One pipe carries a byte from the writer for each finished round; the other carries no data and
  // tells the writer to stop when its write end is closed.
  int rounds[2], stop[2];
  ASSERT_EQ(pipe(rounds), 0);
  ASSERT_EQ(pipe(stop), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer must drop its own copy of stop's write end, or the pipe would never count as
    // closed and the loop would not finish.
    close(rounds[0]);
    close(stop[1]);
    Session w;
    if (!define(w)) _exit(1);
    std::vector<uint8_t> old;
    for (int round = 1;; ++round) {
      for (int32_t id = 0; id < kCount; ++id) {
        // The letter follows the round: round 1 writes 'b', round 25 'z' and round 26 'a' again.
        std::vector<uint8_t> fresh = image(id, char('a' + round % 26));
        // The replace needs a current record, so each one is read first. The distinct exit codes
        // show which step failed.
        if (equal(w, id, old) != 0) _exit(2);
        if (w.Record(_QVDB_RECORDREPLACE_LOCAL, fresh.data(), kWide, nullptr, 0)->status != 0) _exit(3);
      }
      const char done = 1;
      if (write(rounds[1], &done, 1) != 1) _exit(4);
      // A timeout of 0 only looks and does not wait. Nothing is written to this pipe, so a result
      // above 0 means that the other end has been closed.
      pollfd p{stop[0], POLLIN, 0};
      if (poll(&p, 1, 0) > 0) _exit(0);  // closed: the reader has finished
    }
  }
  // With this copy closed, a read of the pipe ends when the writer dies instead of waiting for
  // ever.
  close(rounds[1]);
  close(stop[0]);
  // A read that fails ends the test early: the writer goes with it.
  struct Reap {
    pid_t pid;
    int stop, rounds;
    ~Reap() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(stop);
      close(rounds);
    }
  } reap{child, stop[1], rounds[0]};
  char c;
  ASSERT_EQ(read(rounds[0], &c, 1), 1);  // the writer is under way
  int finished = 0, reads = 0;
  uint32_t n = 1;
  std::vector<uint8_t> out;
  // Both conditions must be met: two rounds reported and at least 20000 reads, which is 40 batches
  // of 500.
  while (finished < 2 || reads < 20000) {
    for (int i = 0; i < 500; ++i, ++reads) {
      // A generator with a fixed start, so each run asks for the same sequence of ids. The low
      // bits of such a generator repeat after a few steps, so the id is taken from the bits above
      // the lowest 8.
      n = n * 1103515245u + 12345u;
      const int32_t id = int32_t((n >> 8) % kCount);
      ASSERT_EQ(equal(s, id, out), 0) << "read " << reads;
      int32_t got;
      std::memcpy(&got, out.data() + 16, 4);
      ASSERT_EQ(got, id);
      const uint8_t letter = out[20];
      ASSERT_GE(letter, 'a');
      ASSERT_LE(letter, 'z');
      // All 3,980 bytes after the id must be the letter found in the first of them.
      ASSERT_EQ(std::count(out.begin() + 20, out.end(), letter), kPayload) << "read " << reads << " of " << id;
    }
    // Takes in the rounds reported so far without waiting for another.
    pollfd p{rounds[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(rounds[0], &c, 1) == 1) ++finished;
  }
  // Closing the write end is the signal to stop; the writer notices it at the end of its round.
  close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The writer has been collected, so the guard is switched off; otherwise it would signal a
  // process number no longer ours and close the pipes again.
  reap.pid = 0;
  close(rounds[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(QvdbServerTest, VariableLengthTablesKeepWholeRecordsKeyedByFieldPosition) {
  Session s;
  // Mode 0 makes a table of variable length; 18 is the fixed part, the 16-byte header and the 2
  // bytes of "code".
  ASSERT_EQ(s.Create("notes", 18, 0), 0);
  // The offset 99 is not kept. The fields get their position instead: the reserved field has 0, so
  // "code" becomes 1.
  ASSERT_EQ(s.Field("code", 1, 2, 99), 0);
  ASSERT_EQ(s.Field("text", 20, 0, 99), 0);
  EXPECT_EQ(s.Field("late", 1, 2, 99), -1);  // a fixed-size field after a variable one
  QVDB_HANDLE h = FINDENTRYINDBTABLE(s.id);
  EXPECT_EQ(QVDB_FIND_SEG(h, "late"), nullptr);
  ASSERT_NE(QVDB_FIND_SEG(h, QVDB_RESERVED_FIELD), nullptr);
  EXPECT_EQ(QVDB_FIND_SEG(h, QVDB_RESERVED_FIELD)->fieldOffset, 0);
  EXPECT_EQ(QVDB_FIND_SEG(h, "code")->fieldOffset, 1);
  ASSERT_EQ(s.Index("bycode", "code", 0), 0);
  ASSERT_EQ(s.Table(_QVDB_TABLEOPEN_LOCAL, "notes"), 0);
  auto image = [](const char* code, const std::string& text) {
    std::vector<uint8_t> r(18 + text.size() + 1, 0);
    std::memcpy(r.data() + 16, code, 2);
    std::memcpy(r.data() + 18, text.c_str(), text.size());
    return r;
  };
  // Added out of code order, and with very different lengths, so that reads by key have to find
  // records of any size.
  const std::vector<std::pair<const char*, std::string>> rows = {{"b1", "second"}, {"a2", "first, longer text"}, {"c3", std::string(300, 'z')}};
  for (const auto& [code, text] : rows) {
    std::vector<uint8_t> r = image(code, text);
    ASSERT_EQ(s.Record(_QVDB_RECORDADD_LOCAL, r.data(), uint16_t(r.size()), nullptr, 0)->status, 0);
  }
  EXPECT_EQ(s.Count("notes"), 3);
  std::vector<uint8_t> out(400);
  ASSERT_EQ(s.Record(_QVDB_RECORDREADFIRST_LOCAL, nullptr, 0, out.data(), uint16_t(out.size()), "bycode")->status, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out.data() + 18), "first, longer text");
  // For a variable table code 0 answers the length of the record just read: 18 for the fixed part,
  // 18 characters and a terminator, 37 in all.
  EXPECT_EQ(s.Table(_QVDB_TABLEINFO_LOCAL, "notes", 0), int32_t(18 + 19));
  ASSERT_EQ(s.Record(_QVDB_RECORDREADVDATA_LOCAL, nullptr, 0, out.data(), uint16_t(out.size()))->status, 0);
  ASSERT_EQ(s.Record(_QVDB_RECORDREADLAST_LOCAL, nullptr, 0, out.data(), uint16_t(out.size()), "bycode")->status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 18)), std::string(300, 'z'));
  // The last record takes 18 + 301 = 319 bytes, so a block of 100 gives -25.
  EXPECT_EQ(s.Record(_QVDB_RECORDREADLAST_LOCAL, nullptr, 0, out.data(), 100, "bycode")->status, -25);
  uint8_t key[16 + 2] = {};
  std::memcpy(key + 16, "b1", 2);
  ASSERT_EQ(s.Record(_QVDB_READEQUALKEY_LOCAL, key, sizeof key, out.data(), uint16_t(out.size()), "bycode")->status, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out.data() + 18), "second");
  // A longer replacement moves the record; its key still finds it.
  std::vector<uint8_t> longer = image("b1", std::string(120, 'y'));
  ASSERT_EQ(s.Record(_QVDB_RECORDREPLACE_LOCAL, longer.data(), uint16_t(longer.size()), nullptr, 0)->status, 0);
  ASSERT_EQ(s.Record(_QVDB_READEQUALKEY_LOCAL, key, sizeof key, out.data(), uint16_t(out.size()), "bycode")->status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 18)), std::string(120, 'y'));
  EXPECT_EQ(s.Count("notes"), 3);
  // Batches: each body after its length (the stored length less 16).
  uint8_t all[16 + 1] = {};
  std::vector<uint8_t> block(2048);
  // The partial key is a single zero byte, and no code starts with that, so the batch is empty and
  // the status is 0.
  ASSERT_EQ(s.Record(_QVDB_SETGETBATCHFIRST_LOCAL, all, sizeof all, block.data(), uint16_t(block.size()), "bycode", 1)->status, 0);
  all[16] = 'a';
  ASSERT_EQ(s.Record(_QVDB_SETGETBATCHFIRST_LOCAL, all, sizeof all, block.data(), uint16_t(block.size()), "bycode", 1)->status, 1);
  uint32_t bodyLength;
  std::memcpy(&bodyLength, block.data() + 16, 4);
  // 37 stored bytes less the header of 16 leave 21: 2 for the code and 19 for the text. The length
  // is at 16 and the body at 20, with the text directly after the code.
  EXPECT_EQ(bodyLength, 2u + 19u);
  EXPECT_EQ(std::memcmp(block.data() + 20, "a2first", 7), 0);
  // The files reopen with the records whole.
  ASSERT_EQ(s.Table(_QVDB_TABLECLOSE_LOCAL, "notes"), 0);
  ASSERT_EQ(s.Table(_QVDB_TABLEOPEN_LOCAL, "notes"), 0);
  // Compaction may shift records, since the replaced and moved one left a gap; the key read that
  // follows checks that the index still leads to the right place.
  EXPECT_EQ(s.Table(_QVDB_TABLECOMPACT_LOCAL, "notes"), 0);
  ASSERT_EQ(s.Record(_QVDB_READEQUALKEY_LOCAL, key, sizeof key, out.data(), uint16_t(out.size()), "bycode")->status, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 18)), std::string(120, 'y'));
  // Deletes "b1", which the key read made current, leaving two of the three notes.
  ASSERT_EQ(s.Record(_QVDB_RECORDDELETE_LOCAL, nullptr, 0, nullptr, 0)->status, 0);
  EXPECT_EQ(s.Count("notes"), 2);
}

}  // namespace
