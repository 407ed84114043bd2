// The flat and the virtual record engines: tables, numbers, selection, sorting, flushing, the
// record files and their failures, and lists larger than one buffer.
#include "engine_test_support.h"

#include <algorithm>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

using ctltest::EngineTest;
using ctltest::record_text;
using ctltest::text_record;

namespace {

// Adds one record per text, each of the engine's record length.
long add_texts(RECORDSENGINE& e, std::initializer_list<const char*> texts) {
  long first = NO_INDEX;
  for (const char* t : texts) {
    auto r = text_record(t, e.GETRECORDLEN());
    long at = e.ADDRECORD(r.data(), 1);
    if (first == NO_INDEX) first = at;
  }
  return first;
}

std::string order_of(RECORDSENGINE& e) {
  std::string s;
  for (long i = 0; i < e.GETCOUNT(REC_LINE); ++i) {
    if (!s.empty()) s += ",";
    s += record_text(e, i);
  }
  return s;
}

bool quit_posted() {
  MSG msg;
  return PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

}  // namespace

TEST_F(EngineTest, InitDefaultsAndRecordFile) {
  std::unique_ptr<RECORDSENGINE, void (*)(RECORDSENGINE*)> e(CREATERECORDSENGINE(0), RELEASERECORDSENGINE);
  ASSERT_EQ(e->INIT(0, 0), 1);
  EXPECT_EQ(e->GETMAXRECORDS(), 1000);
  EXPECT_EQ(e->GETRECORDLEN(), 120u);
  EXPECT_EQ(e->GETCOUNT(REC_ITEM), 0);
  // One file, made by the engine alone: "tl" in its name and readable by its owner only.
  std::string name = e->BUFFERFILE();
  ASSERT_FALSE(name.empty());
  std::string file = name.substr(name.find_last_of('\\') + 1);
  EXPECT_EQ(file.substr(0, 3), "~tl");
  struct stat st {};
  ASSERT_EQ(stat(host(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second INIT neither remakes the buffer nor the table.
  EXPECT_EQ(e->INIT(5, 5), 1);
  EXPECT_EQ(e->BUFFERFILE(), name);
  EXPECT_EQ(e->GETRECORDLEN(), 120u);
}

TEST_F(EngineTest, NumbersAreReusedBeforeAndAfterTheMaximum) {
  RECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(3, 8), 1);
  EXPECT_EQ(e.ADDRECORD(nullptr, 1), NO_INDEX);
  auto none = text_record("", 8);
  EXPECT_EQ(e.ADDRECORD(none.data(), 0), NO_INDEX);
  EXPECT_EQ(add_texts(e, {"a", "b", "c"}), 0);
  EXPECT_EQ(e.GETRECORDSAPPENDED(), 3);
  // Full: a fourth add fails.
  EXPECT_EQ(add_texts(e, {"x"}), NO_INDEX);
  ASSERT_EQ(e.DELRECORD(1, REC_LINE), 1);
  EXPECT_EQ(e.GETFREECOUNT(), 1);
  // The freed number is used although the append count is at the maximum.
  EXPECT_EQ(add_texts(e, {"d"}), 2);
  EXPECT_EQ(e.GETRECORDSAPPENDED(), 3);
  EXPECT_EQ(e.GETFREECOUNT(), 0);
  EXPECT_EQ(order_of(e), "a,c,d");
  EXPECT_EQ(add_texts(e, {"x"}), NO_INDEX);
  EXPECT_EQ(e.DELRECORD(3, REC_ITEM), 0);
  EXPECT_EQ(e.DELRECORD(-1, REC_ITEM), 0);
}

TEST_F(EngineTest, DeletedNumberIsReusedAtTheEnd) {
  RECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(10, 8), 1);
  add_texts(e, {"a", "b", "c"});
  ASSERT_EQ(e.DELRECORD(1, REC_ITEM), 1);
  EXPECT_EQ(add_texts(e, {"n"}), 2);
  EXPECT_EQ(e.GETRECORDSAPPENDED(), 3);
  EXPECT_EQ(order_of(e), "a,c,n");
}

TEST_F(EngineTest, SelectionBookkeeping) {
  RECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(10, 8), 1);
  add_texts(e, {"a", "b", "c", "d"});
  EXPECT_EQ(e.SETRECSELECTION(1, 1, REC_LINE), 1);
  EXPECT_EQ(e.SETRECSELECTION(1, 1, REC_LINE), 0);
  EXPECT_EQ(e.GETCOUNTSELECTED(), 1);
  EXPECT_EQ(e.SETRECSELECTION(9, 1, REC_LINE), 0);
  EXPECT_EQ(e.SELECTALL(1), 4);  // every item gains the focus mark too
  EXPECT_EQ(e.SELECTALL(1), 0);
  EXPECT_EQ(e.GETCOUNTSELECTED(), 4);
  EXPECT_EQ(e.GETRECSTATE(2, REC_ITEM), unsigned{RECST_SELECTED | RECST_FOCUS});
  EXPECT_EQ(e.SELECTALL(0), 4);
  EXPECT_EQ(e.GETCOUNTSELECTED(), 0);
  EXPECT_EQ(e.SELECTALL(0), 0);
  // Deleting a selected item counts it out.
  e.SETRECSELECTION(0, 1, REC_ITEM);
  e.DELRECORD(0, REC_ITEM);
  EXPECT_EQ(e.GETCOUNTSELECTED(), 0);
  // Attribute results: setting reports a change, clearing reports the bits were all there.
  EXPECT_EQ(e.SETRECHIGHLIGHT(0, 1, REC_ITEM), 1);
  EXPECT_EQ(e.SETRECHIGHLIGHT(0, 1, REC_ITEM), 0);
  EXPECT_EQ(e.SETRECHIGHLIGHT(0, 0, REC_ITEM), 1);
  EXPECT_EQ(e.SETRECHIGHLIGHT(0, 0, REC_ITEM), 0);
  EXPECT_EQ(e.SETALLATTRIBUTES(RECST_HIGHLIGHT, 1), 3);
  EXPECT_EQ(e.SETALLATTRIBUTES(RECST_HIGHLIGHT, 0), 3);
  EXPECT_EQ(e.GETRECSTATE(7, REC_ITEM), 0u);
}

TEST_F(EngineTest, SortIsStableAfterDeletionsAndStatesTravel) {
  RECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(20, 8), 1);
  // Keys are the first byte; the second byte tells equal keys apart.
  add_texts(e, {"x0", "b1", "q9", "a2", "b3", "a4", "b5"});
  ASSERT_EQ(e.DELRECORD(2, REC_ITEM), 1);  // q9: a hole in the record numbers
  add_texts(e, {"a6"});                   // reuses q9's number
  e.SETRECSELECTION(4, 1, REC_ITEM);      // a4
  auto draw = key_column(0, 1);
  e.SORT(0, draw.get(), 0, 0);
  EXPECT_EQ(order_of(e), "a2,a4,a6,b1,b3,b5,x0");
  EXPECT_EQ(e.GETRECSTATE(1, REC_LINE), unsigned{RECST_SELECTED});
  EXPECT_EQ(e.GETCOUNTSELECTED(), 1);
  e.SORT(0, draw.get(), 1, 0);
  EXPECT_EQ(order_of(e), "x0,b1,b3,b5,a2,a4,a6");
  EXPECT_EQ(e.GETRECSTATE(4 + 1, REC_LINE), unsigned{RECST_SELECTED});
  // No column, or a column of length 0: nothing moves.
  e.SORT(5, draw.get(), 0, 0);
  e.SORT(0, nullptr, 0, 0);
  auto empty = key_column(0, 0);
  e.SORT(0, empty.get(), 0, 0);
  EXPECT_EQ(order_of(e), "x0,b1,b3,b5,a2,a4,a6");
}

namespace {

// A DWord column that orders its values the other way round: a derived format keeps its own
// comparison, whatever road the stock formats take.
class REVERSEDDWORD : public VITEMDWORD {
 public:
  VFORMATITEM* CLONE() override { return new REVERSEDDWORD(*this); }
  int COMPDATA(const char* a, const char* b, unsigned len) override { return VITEMDWORD::COMPDATA(b, a, len); }
};

// An engine derived from the flat one: it reaches its items through the accessors.
class DERIVEDENGINE : public RECORDSENGINE {
 public:
  DERIVEDENGINE() : RECORDSENGINE(0) {}
};

// Records of 48 bytes: a DWord at 0, a Word at 4, the record's sequence number at 8, a text of
// 20 bytes at 12 and one of 6 bytes at 32.
constexpr unsigned kMixedRecord = 48;

int32_t sequence_of(const char* record) {
  int32_t seq;
  std::memcpy(&seq, record + 8, 4);
  return seq;
}

// Texts with repeats, both cases, bytes above 0x7F, and a NUL followed by bytes that do not
// count.
void random_text(std::mt19937& rng, char* at, unsigned room) {
  static const char alphabet[] = {'a', 'A', 'b', 'B', 'z', '\x80', '\xff', '0'};
  unsigned length = rng() % (room + 1);
  if (rng() % 3 == 0) length = std::min(length, 3u);
  for (unsigned k = 0; k < length; ++k) at[k] = alphabet[rng() % sizeof alphabet];
  if (length < room && rng() % 4 == 0)
    for (unsigned k = length + 1; k < room; ++k) at[k] = alphabet[rng() % sizeof alphabet];
}

}  // namespace

// Each column gives the order of a stable sort by the column's own COMPDATA, ascending and
// descending, over values with many repeats (numbers of both signs and the extremes, texts in
// both cases), in a list whose record numbers are out of line with its positions (deletions,
// reused numbers, an earlier sort), in the flat engine and in one derived from it; the
// selection travels with its record.
TEST_F(EngineTest, SortsMatchAStableSortByTheColumnsComparison) {
  struct Case {
    const char* format;
    unsigned offset, length;
    unsigned long options;
  } cases[] = {
      {"DWord", 0, 4, 0}, {"Word", 4, 2, 0}, {"Reversed", 0, 4, 0},
      {"DWord", 0, 8, 0},  // two DWords: the first orders
      {"DWord", 4, 2, 0},  // shorter than its number: compared within the key area, all records kept
      {"String", 12, 20, 0}, {"String", 12, 20, VIT_NOCASE}, {"String", 32, 6, 0}, {"String", 32, 6, VIT_NOCASE},
      {"String", 12, 30, 0},  // longer than a key: the first 20 bytes order
      {"Byte", 12, 20, 0}, {"Byte", 32, 3, 0},
  };
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -65536, -2048, -1, 0, 1, 2047, 2048, 65535, INT32_MAX};
  const int16_t word_extremes[] = {INT16_MIN, -2048, -1, 0, 1, 2047, 2048, INT16_MAX};
  for (const Case& c : cases)
    for (bool derived : {false, true})
      for (unsigned flags : {0u, 1u}) {
        SCOPED_TRACE(std::string(c.format) + " at " + std::to_string(c.offset) + "+" + std::to_string(c.length) +
                     (c.options ? " case-blind" : "") + (flags ? " descending" : " ascending") +
                     (derived ? " derived engine" : ""));
        std::unique_ptr<RECORDSENGINE> engine =
            derived ? std::make_unique<DERIVEDENGINE>() : std::make_unique<RECORDSENGINE>(0);
        RECORDSENGINE& e = *engine;
        ASSERT_EQ(e.INIT(5000, kMixedRecord), 1);
        std::mt19937 rng(7);
        auto add = [&](int32_t seq, bool special) {
          std::vector<char> r(kMixedRecord, 0);
          int32_t d = special ? (seq % 2 ? INT32_MIN : 5)
                      : (seq % 5 == 0) ? extremes[rng() % std::size(extremes)]
                                       : static_cast<int32_t>(rng() % 64) - 32;
          int16_t w = (seq % 7 == 0) ? word_extremes[rng() % std::size(word_extremes)]
                                     : static_cast<int16_t>(static_cast<int>(rng() % 50) - 25);
          std::memcpy(r.data(), &d, 4);
          std::memcpy(r.data() + 4, &w, 2);
          std::memcpy(r.data() + 8, &seq, 4);
          random_text(rng, r.data() + 12, 20);
          random_text(rng, r.data() + 32, 6);
          return e.ADDRECORD(r.data(), 1) != NO_INDEX;
        };
        for (int32_t seq = 0; seq < 2500; ++seq) ASSERT_TRUE(add(seq, false));
        for (long i : {2499L, 1500L, 17L, 0L}) ASSERT_EQ(e.DELRECORD(i, REC_ITEM), 1);
        for (int32_t seq = 2500; seq < 2504; ++seq) ASSERT_TRUE(add(seq, true));  // the freed numbers

        auto draw = std::make_unique<RECDRAWENGINE>(0);
        REVERSEDDWORD reversed;
        draw->REGNEWFORMAT("Reversed", &reversed);
        VHEADER header(nullptr, nullptr, 0);
        draw->ADDITEM(header, 1, c.format, c.offset, c.length, 0);
        draw->ADDITEM(header, 2, "Word", 4, 2, 0);
        VFORMATITEM* format = (*draw)(0);
        ASSERT_NE(format, nullptr);
        if (c.options) dynamic_cast<VITEMTEXT&>(*format).SETOPTIONS(c.options);
        // An earlier sort by the other column leaves the positions mixed.
        e.SORT(1, draw.get(), 1, 0);
        std::vector<std::vector<char>> before;
        char r[kMixedRecord];
        for (long i = 0; i < e.GETCOUNT(REC_LINE); ++i) {
          ASSERT_EQ(e.GETRECORD(i, r, 0, REC_LINE), 1);
          before.emplace_back(r, r + kMixedRecord);
        }
        const int32_t selected_seq = sequence_of(before[1234].data());
        e.SETRECSELECTION(1234, 1, REC_LINE);

        const unsigned key_length = std::min(c.length, 20u);
        const bool comparable = std::string(c.format) != "DWord" || key_length >= 4;
        std::vector<std::vector<char>> expected = before;
        if (comparable) {
          std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            int k = format->COMPDATA(a.data() + c.offset, b.data() + c.offset, key_length);
            return flags ? k > 0 : k < 0;
          });
        }
        e.SORT(0, draw.get(), flags, 0);
        std::vector<int32_t> want, got;
        for (const auto& x : expected) want.push_back(sequence_of(x.data()));
        for (long i = 0; i < e.GETCOUNT(REC_LINE); ++i) {
          ASSERT_EQ(e.GETRECORD(i, r, 0, REC_LINE), 1);
          got.push_back(sequence_of(r));
          EXPECT_EQ(e.GETRECSTATE(i, REC_LINE) == RECST_SELECTED, got.back() == selected_seq) << i;
        }
        if (!comparable) {
          std::sort(got.begin(), got.end());
          std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(e.GETCOUNTSELECTED(), 1);
      }
}

TEST_F(EngineTest, GetRecordHonoursASmallerSize) {
  RECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(10, 8), 1);
  add_texts(e, {"abcdefg"});
  char buffer[9];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(e.GETRECORD(0, buffer, 3, REC_ITEM), 1);
  EXPECT_EQ(std::string(buffer, 9), "abc######");
  ASSERT_EQ(e.GETRECORD(0, buffer, 0, REC_ITEM), 1);
  EXPECT_EQ(std::string(buffer, 8), std::string("abcdefg\0", 8));
  EXPECT_EQ(buffer[8], '#');
  EXPECT_EQ(e.GETRECORD(0, nullptr, 0, REC_ITEM), 0);
  EXPECT_EQ(e.GETRECORD(1, buffer, 0, REC_ITEM), 0);
  auto r = text_record("new", 8);
  EXPECT_EQ(e.UPDATERECORD(0, r.data(), REC_ITEM), 1);
  EXPECT_EQ(e.UPDATERECORD(0, nullptr, REC_ITEM), 0);
  EXPECT_EQ(record_text(e, 0), "new");
}

TEST_F(EngineTest, FlushKeepsTheFileAndDestructionRemovesIt) {
  std::string name;
  {
    RECORDSENGINE e(0);
    ASSERT_EQ(e.INIT(10, 8), 1);
    name = e.BUFFERFILE();
    add_texts(e, {"a", "b"});
    e.SETRECSELECTION(0, 1, REC_ITEM);
    e.DELRECORD(1, REC_ITEM);
    ASSERT_EQ(e.FLUSH(), 1);
    EXPECT_EQ(e.BUFFERFILE(), name);
    EXPECT_EQ(e.GETCOUNT(REC_ITEM), 0);
    EXPECT_EQ(e.GETCOUNTSELECTED(), 0);
    EXPECT_EQ(e.GETRECORDSAPPENDED(), 0);
    EXPECT_EQ(e.GETFREECOUNT(), 0);
    struct stat st {};
    ASSERT_EQ(stat(host(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(add_texts(e, {"c"}), 0);
    EXPECT_EQ(record_text(e, 0), "c");
    EXPECT_EQ(temp_files().size(), 1u);
  }
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(EngineTest, BufferFailureLeavesTheHostRunning) {
  // A record longer than a buffer can describe: no buffer, no message box, no quit.
  RECORDSENGINE e(0);
  EXPECT_EQ(e.INIT(10, 40000), 0);
  EXPECT_FALSE(quit_posted());
  auto r = text_record("a", 16);
  EXPECT_EQ(e.ADDRECORD(r.data(), 1), NO_INDEX);
  EXPECT_EQ(e.GETCOUNT(REC_ITEM), 0);
  char buffer[16];
  EXPECT_EQ(e.GETRECORD(0, buffer, 0, REC_ITEM), 0);
  EXPECT_EQ(e.FLUSH(), 0);
  EXPECT_EQ(e.SELECTALL(1), 0);
  EXPECT_TRUE(temp_files().empty());
  // A temporary folder nobody may write to (root ignores the mode bits, so only as a user).
  if (geteuid() != 0) {
    chmod(root_.host("c/temp").c_str(), 0500);
    RECORDSENGINE locked(0);
    EXPECT_EQ(locked.INIT(10, 16), 0);
    EXPECT_EQ(locked.ADDRECORD(r.data(), 1), NO_INDEX);
    EXPECT_FALSE(quit_posted());
    chmod(root_.host("c/temp").c_str(), 0700);
  }
}

TEST_F(EngineTest, HundredThousandRecordsAcrossBuffers) {
  RECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(100000, 12), 1);
  EXPECT_EQ(e.BUFFERCOUNT(), 4u);
  EXPECT_EQ(temp_files().size(), 4u);
  std::vector<char> block(static_cast<size_t>(100000) * 12, 0);
  for (int i = 0; i < 100000; ++i) snprintf(&block[static_cast<size_t>(i) * 12], 12, "r%d", i);
  EXPECT_EQ(e.ADDRECORD(block.data(), 100000), 0);
  EXPECT_EQ(e.GETCOUNT(REC_ITEM), 100000);
  for (long i : {0L, 32766L, 32767L, 65534L, 65535L, 99999L})
    EXPECT_EQ(record_text(e, i), "r" + std::to_string(i)) << i;
  auto r = text_record("x", 12);
  EXPECT_EQ(e.ADDRECORD(r.data(), 1), NO_INDEX);
  ASSERT_EQ(e.DELRECORD(40000, REC_ITEM), 1);
  EXPECT_EQ(e.ADDRECORD(r.data(), 1), 99999);
  EXPECT_EQ(record_text(e, 99999), "x");
  EXPECT_EQ(record_text(e, 40000), "r40001");
  ASSERT_EQ(e.FLUSH(), 1);
  EXPECT_EQ(e.ADDRECORD(block.data(), 40000), 0);
  EXPECT_EQ(record_text(e, 39999), "r39999");
}

// Records are read a block of neighbours at a time and held: every change through the engine
// (an update, a reused number, an append, a flush) must show in the next read, whether the
// record was held or not. A seeded run of mixed changes and page-like reads is checked against
// a plain list, for records that are read in blocks and for records too long for them.
TEST_F(EngineTest, ReadsFollowEveryChangeToHeldRecords) {
  struct Case {
    unsigned length;
    long max_records;
  };
  for (const Case c : {Case{12, 33000}, Case{120, 33000}, Case{3000, 300}}) {
    SCOPED_TRACE(c.length);
    RECORDSENGINE e(0);
    ASSERT_EQ(e.INIT(static_cast<unsigned>(c.max_records), c.length), 1);
    std::vector<std::string> model;
    long made = 0;
    const auto add = [&](long n) {
      std::vector<char> batch;
      for (long k = 0; k < n; ++k) {
        std::string text = "t" + std::to_string(made++);
        auto r = text_record(text.c_str(), c.length);
        batch.insert(batch.end(), r.begin(), r.end());
        model.push_back(text);
      }
      ASSERT_NE(e.ADDRECORD(batch.data(), static_cast<unsigned>(n)), NO_INDEX);
    };
    // The first buffer's end is crossed, so blocks on both sides of it are held.
    add(c.max_records - 200);
    std::mt19937 random(57);
    for (int step = 0; step < 4000; ++step) {
      const long count = static_cast<long>(model.size());
      const unsigned op = random() % 100;
      const long i = count > 0 ? static_cast<long>(random() % static_cast<unsigned>(count)) : 0;
      if (op < 45 && count > 0) {
        // A page of lines from i on, as a paint reads them.
        for (long k = i; k < std::min(count, i + 30); ++k) ASSERT_EQ(record_text(e, k), model[k]) << step;
      } else if (op < 70 && count > 0) {
        std::string text = "u" + std::to_string(step);
        auto r = text_record(text.c_str(), c.length);
        ASSERT_EQ(e.UPDATERECORD(i, r.data(), REC_ITEM), 1);
        model[i] = text;
        ASSERT_EQ(record_text(e, i), text);
      } else if (op < 85 && count > 0) {
        ASSERT_EQ(e.DELRECORD(i, REC_ITEM), 1);
        model.erase(model.begin() + i);
      } else if (op < 99 && count < c.max_records) {
        add(1);  // a freed number first, else the next new one
        ASSERT_EQ(record_text(e, count), model.back());
      } else {
        ASSERT_EQ(e.FLUSH(), 1);
        model.clear();
        add(std::min(c.max_records, 100L));
      }
    }
    for (long k = 0; k < static_cast<long>(model.size()); ++k) ASSERT_EQ(record_text(e, k), model[k]) << k;
  }
}

// ---- VRECORDSENGINE ----

namespace {

// An owner that answers record requests directly, counting them.
class OWNER : public WINDOW {
 public:
  LRESULT WNDPROC(UINT, WPARAM, LPARAM) override { return 0; }
  LONG NOTIFY(WORD code, WORD value, LPARAM data) override {
    if (code != VLN_LOADRECORD) return 0;
    ++requests;
    if (!answer) return 0;
    snprintf(reinterpret_cast<char*>(data), 8, "v%u", value);
    return 1;
  }
  int requests = 0;
  bool answer = true;
};

}  // namespace

TEST_F(EngineTest, VirtualRecordsAreFetchedOnce) {
  VRECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(1000, 8), 1);
  e.SETVIRTUALRECNUMBER(5000);
  EXPECT_EQ(e.GETCOUNT(REC_ITEM), 1000);
  EXPECT_EQ(e.GETRECSTATE(999, REC_ITEM), unsigned{RECST_VIRTUAL});
  char buffer[8];
  EXPECT_EQ(e.GETRECORD(3, buffer, 0, REC_ITEM), 0);  // no owner yet
  OWNER owner;
  e.SETNOTIFYWINDOW(&owner);
  owner.answer = false;
  EXPECT_EQ(e.GETRECORD(3, buffer, 0, REC_ITEM), 0);
  EXPECT_EQ(e.GETRECSTATE(3, REC_ITEM), unsigned{RECST_VIRTUAL});
  owner.answer = true;
  owner.requests = 0;
  EXPECT_EQ(record_text(e, 3), "v3");
  EXPECT_EQ(record_text(e, 3), "v3");
  EXPECT_EQ(owner.requests, 1);
  EXPECT_EQ(e.GETRECSTATE(3, REC_ITEM), 0u);
  // An update stores a virtual item's record without asking.
  auto r = text_record("mine", 8);
  EXPECT_EQ(e.UPDATERECORD(7, r.data(), REC_ITEM), 1);
  EXPECT_EQ(record_text(e, 7), "mine");
  EXPECT_EQ(owner.requests, 1);
  // Deleting a virtual item frees no number, deleting a loaded one does.
  EXPECT_EQ(e.DELRECORD(10, REC_ITEM), 1);
  EXPECT_EQ(e.GETFREECOUNT(), 0);
  EXPECT_EQ(e.DELRECORD(3, REC_ITEM), 1);
  EXPECT_EQ(e.GETFREECOUNT(), 1);
  EXPECT_EQ(e.GETCOUNT(REC_ITEM), 998);
  // Sorting keeps the owner's order.
  auto draw = key_column(0, 2);
  EXPECT_EQ(record_text(e, 6), "mine");
  e.SORT(0, draw.get(), 0, 0);
  EXPECT_EQ(record_text(e, 6), "mine");
  // Fewer items: the dropped ones are gone; more again: the new ones are virtual.
  e.SETVIRTUALRECNUMBER(5);
  EXPECT_EQ(e.GETCOUNT(REC_ITEM), 5);
  e.SETVIRTUALRECNUMBER(8);
  EXPECT_EQ(e.GETRECSTATE(7, REC_ITEM), unsigned{RECST_VIRTUAL});
  e.SETVIRTUALRECNUMBER(-3);
  EXPECT_EQ(e.GETCOUNT(REC_ITEM), 0);
}

// Records loaded one at a time as a page is read are appended after the records already held:
// each must read back as its owner gave it, in order and out of order.
TEST_F(EngineTest, VirtualRecordsLoadedInTurnReadBack) {
  VRECORDSENGINE e(0);
  ASSERT_EQ(e.INIT(500, 8), 1);
  e.SETVIRTUALRECNUMBER(500);
  OWNER owner;
  e.SETNOTIFYWINDOW(&owner);
  for (long i : {0L, 1L, 2L, 3L, 100L, 4L, 5L})
    EXPECT_EQ(record_text(e, i), "v" + std::to_string(i)) << i;
  for (long i = 0; i < 500; ++i) ASSERT_EQ(record_text(e, i), "v" + std::to_string(i)) << i;
  for (long i = 499; i >= 0; --i) ASSERT_EQ(record_text(e, i), "v" + std::to_string(i)) << i;
  EXPECT_EQ(owner.requests, 500);
}
