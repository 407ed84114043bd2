// Waits and data taps: the shared table, the announcement of incoming data and its forwarding
// to the waits, the pending data read in pieces, and the wait requests.
#include "asyncterm.h"
#include "recording_emulator.h"

#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using asyncterm_test::RecordingEmulator;
using asyncterm_test::word_at;

// The tests register this number and the listener's window procedure looks for it, so both must
// use the same constant. Values from WM_USER up are left to a window class for its own messages.
constexpr UINT kTapMessage = WM_USER + 77;

// A listener window that runs a callback for each tap notification.
class Listener {
 public:
  Listener() {
    // A class name can be registered once per module, so later listeners reuse the first
    // registration.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc = {};
      wc.lpfnWndProc = &Listener::proc;
      wc.hInstance = GetModuleHandle(nullptr);
      wc.lpszClassName = "TapListener";
      RegisterClass(&wc);
      registered = true;
    }
    hwnd = CreateWindow("TapListener", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandle(nullptr),
                        nullptr);
    // Messages sent while CreateWindow runs arrive before this entry exists; proc copes by looking
    // the handle up and falling back to DefWindowProc.
    all()[hwnd] = this;
  }
  // The order matters: -1 first switches the notification off, then the map forgets the object,
  // and only then is the window destroyed, so no notification can reach a listener that is half
  // gone. Wait ids joined to the record are not removed by -1.
  ~Listener() {
    ATAPITELNETDATAUNREGISTER(hwnd, -1);
    all().erase(hwnd);
    DestroyWindow(hwnd);
  }
  HWND hwnd;
  std::function<void(WPARAM)> on_data;
  int notifications = 0;

 private:
  // The window procedure is static and gets just a handle, so this map leads it back to the
  // object. It is created at first use.
  static std::map<HWND, Listener*>& all() {
    static std::map<HWND, Listener*> m;
    return m;
  }
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto it = all().find(h);
    if (msg == kTapMessage && it != all().end()) {
      // Counted before the callback, so listeners without one are counted too.
      ++it->second->notifications;
      if (it->second->on_data) it->second->on_data(w);
      return 0;
    }
    return DefWindowProc(h, msg, w, l);
  }
};

class TapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with an empty table: the library is started afresh.
    lib_ = LoadLibrary("ASYNCTERM.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
  }
  // Listeners are local to the test bodies and are destroyed before this runs, so the unregister
  // call in their destructor still finds the library loaded. The emulator is a member and outlives
  // it.
  void TearDown() override { FreeLibrary(lib_); }
  int sent(WPARAM operation) const {
    int n = 0;
    // The message is compared along with the operation, so an equal operation number in a session
    // or transfer request does not count. Each match adds 1.
    for (const auto& r : emu_.requests) n += r.message == ATAPI_MSG_SCRIPT && r.operation == operation;
    return n;
  }
  HINSTANCE lib_ = nullptr;
  platform::testing::TempDriveRoot root_;
  RecordingEmulator emu_;
};

TEST_F(TapsTest, UnregisteredWaitIdIsUnknownToEveryWaitExport) {
  EXPECT_EQ(ATAPIWAITADDLINE(42, "x", 0), ATAPI_ERR_NOEMULATOR);
  EXPECT_EQ(ATAPIWAITSENDDATA(42, "x", 1), ATAPI_ERR_NOEMULATOR);
  EXPECT_EQ(ATAPIWAITFORTEXT(42), ATAPI_ERR_NOEMULATOR);
  EXPECT_EQ(ATAPIWAITEND(42), ATAPI_ERR_NOEMULATOR);
  Listener l;
  // Unregistering an unknown id is answered with ATAPI_ERR_NULL, unlike the wait exports above.
  EXPECT_EQ(ATAPITELNETDATAUNREGISTER(l.hwnd, 42), ATAPI_ERR_NULL);
  EXPECT_TRUE(emu_.requests.empty());
}

TEST_F(TapsTest, WaitRequestsReachTheEmulatorOfTheirId) {
  Listener l;
  const LONG id = ATAPIWAITCREATE(emu_.hwnd);
  EXPECT_EQ(id, 7);
  // A message of 0 registers no notification: the record exists just for its wait id. The
  // registration itself makes the emulator be asked once to forward its data.
  EXPECT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, l.hwnd, 0, 0, 0, id), 0);
  EXPECT_EQ(sent(ATAPI_SCR_FORWARDDATA), 1);
  EXPECT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, l.hwnd, 0, 0, 0, id), ATAPI_ERR_NULL);  // twice
  // A length of 0 means the whole text up to its NUL, and the 0 is what the block carries at
  // offset 6.
  EXPECT_EQ(ATAPIWAITADDLINE(id, "$ ", 0), 0);
  const auto& add = emu_.requests.back();
  EXPECT_EQ(add.operation, ATAPI_SCR_WAITADDLINE);
  ASSERT_EQ(add.block.size(), 7008u);
  EXPECT_EQ(word_at(add.block, 4), 7);
  EXPECT_EQ(word_at(add.block, 6), 0);
  EXPECT_STREQ(add.block.c_str() + 8, "$ ");
  // A length of 3 cuts "login" to "log" and puts a NUL after it.
  EXPECT_EQ(ATAPIWAITADDLINE(id, "login", 3), 0);
  EXPECT_EQ(word_at(emu_.requests.back().block, 6), 3);
  EXPECT_EQ(emu_.requests.back().block.substr(8, 4), std::string("log\0", 4));
  emu_.hook = [](const asyncterm_test::Request& r, char*) -> std::optional<LRESULT> {
    // The high word, 0x12, must be dropped: the export returns just the low word, 2.
    if (r.operation == ATAPI_SCR_WAITFORTEXT) return 0x00120002;
    return std::nullopt;
  };
  EXPECT_EQ(ATAPIWAITFORTEXT(id), 2);  // the low word
  // This request carries the id itself in lparam, with no block.
  EXPECT_EQ(emu_.requests.back().lparam, 7);
  EXPECT_EQ(ATAPIWAITEND(id), 0);
  EXPECT_EQ(emu_.requests.back().operation, ATAPI_SCR_WAITEND);
  EXPECT_EQ(ATAPIWAITADDLINE(id, std::string(7000, 'w').c_str(), 0), ATAPI_ERR_TOOLONG);
  EXPECT_EQ(ATAPIWAITCREATE(nullptr), ATAPI_ERR_NOTWINDOW);
}

TEST_F(TapsTest, IncomingDataIsAnnouncedReadInPiecesAndForwardedToWaits) {
  Listener l;
  std::vector<std::string> pieces;
  // The data is pending just while ATAPIINCOMINGDATA runs, so the reads have to be made inside the
  // notification.
  l.on_data = [&](WPARAM w) {
    EXPECT_EQ(w, 55u);
    char buf[10];
    WORD got = 0;
    // Four reads of up to 10 bytes for 25 bytes of data: 10, 10, 5 and then 0. The last one
    // succeeds with a length of 0.
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(ATAPITELNETDATAGETINTERNAL(l.hwnd, buf, sizeof buf, &got, TRUE), 0);
      pieces.emplace_back(buf, got);
    }
  };
  // A second listener reads the same data from its start, in one piece.
  Listener second;
  std::string whole;
  second.on_data = [&](WPARAM) {
    char buf[64];
    WORD got = 0;
    // Each listener has its own read position, so reading here does not use up the data for the
    // other one.
    ASSERT_EQ(ATAPITELNETDATAGETINTERNAL(second.hwnd, buf, sizeof buf, &got, TRUE), 0);
    whole.assign(buf, got);
  };
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, second.hwnd, kTapMessage, 0, 0, -1), 0);
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, l.hwnd, kTapMessage, 55, 0, -1), 0);
  // The listener already has a record, so id 12 is added to it. The 99 does not replace the 55
  // that the callback expects, and the listener is still notified once per delivery, not twice.
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, l.hwnd, kTapMessage, 99, 0, 12), 0);  // a wait id joins
  const std::string data = "0123456789abcdefghijKLMNO";  // 25 bytes: 10, 10 and 5
  EXPECT_NE(ATAPIINCOMINGDATA(emu_.hwnd, data.c_str(), static_cast<int>(data.size())), 0);
  // Read to its end, the data gives nothing more (it never starts over).
  EXPECT_EQ(pieces, (std::vector<std::string>{"0123456789", "abcdefghij", "KLMNO", ""}));
  EXPECT_EQ(whole, data);
  // There are two records but one wait id, so the data is forwarded once.
  ASSERT_EQ(sent(ATAPI_SCR_WAITSENDDATA), 1);
  const auto& fwd = emu_.requests.back();
  EXPECT_EQ(word_at(fwd.block, 4), 12);
  EXPECT_EQ(word_at(fwd.block, 6), 25);
  EXPECT_EQ(fwd.block.substr(8, 25), data);
  // Nothing is pending outside the announcement.
  char buf[4];
  WORD got = 0;
  // Once the delivery has returned, the same call that worked in the callback is refused.
  EXPECT_EQ(ATAPITELNETDATAGETINTERNAL(l.hwnd, buf, sizeof buf, &got, TRUE), ATAPI_ERR_NOTWINDOW);
  // Data whose first byte is 0 is neither announced nor forwarded.
  EXPECT_EQ(ATAPIINCOMINGDATA(emu_.hwnd, "\0abc", 4), 0);
  EXPECT_EQ(l.notifications, 1);
  ATAPITELNETDATAUNREGISTER(second.hwnd, -1);
  // Switched off, the listener hears nothing more; the wait still gets the data.
  EXPECT_EQ(ATAPITELNETDATAUNREGISTER(l.hwnd, -1), 0);
  ATAPIINCOMINGDATA(emu_.hwnd, "more", 4);
  EXPECT_EQ(l.notifications, 1);
  EXPECT_EQ(sent(ATAPI_SCR_WAITSENDDATA), 2);
}

TEST_F(TapsTest, PendingReadNeverWritesBeyondItsSize) {
  Listener l;
  char buf[8];
  // The filler shows any write past the 4 bytes asked for, although the buffer has room for all 8
  // bytes of the data.
  std::memset(buf, '#', sizeof buf);
  l.on_data = [&](WPARAM) {
    WORD got = 0;
    ASSERT_EQ(ATAPITELNETDATAGETINTERNAL(l.hwnd, buf, 4, &got, TRUE), 0);
    EXPECT_EQ(got, 4);
  };
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, l.hwnd, kTapMessage, 0, 0, -1), 0);
  ATAPIINCOMINGDATA(emu_.hwnd, "abcdefgh", 8);
  EXPECT_EQ(std::string(buf, 8), "abcd####");
}

TEST_F(TapsTest, ListenersMayUnregisterAndRegisterDuringTheirNotification) {
  Listener a, b, c;
  // During the walk over the table this takes out the record being visited and adds a new one. The
  // walk must neither skip b, which stands after it, nor reach c in the same round.
  a.on_data = [&](WPARAM) {
    ATAPITELNETDATAUNREGISTER(a.hwnd, -1);
    ATAPITELNETDATAREGISTER(emu_.hwnd, c.hwnd, kTapMessage, 0, 0, -1);
  };
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, a.hwnd, kTapMessage, 0, 0, -1), 0);
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, b.hwnd, kTapMessage, 0, 0, -1), 0);
  ATAPIINCOMINGDATA(emu_.hwnd, "x", 1);
  EXPECT_EQ(a.notifications, 1);
  EXPECT_EQ(b.notifications, 1);
  EXPECT_EQ(c.notifications, 0);  // registered during the walk: from the next data on
  ATAPIINCOMINGDATA(emu_.hwnd, "y", 1);
  EXPECT_EQ(a.notifications, 1);
  EXPECT_EQ(b.notifications, 2);
  EXPECT_EQ(c.notifications, 1);
}

TEST_F(TapsTest, TableAndRecordLimits) {
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int i = 0; i < ATAPI_MAX_TAPS; ++i) {
    // Held by pointer because the listener map stores the object's address, which must not change
    // as the vector grows.
    listeners.push_back(std::make_unique<Listener>());
    ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, listeners.back()->hwnd, kTapMessage, 0, 0, -1), 0) << i;
  }
  Listener extra;
  EXPECT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, extra.hwnd, kTapMessage, 0, 0, -1), ATAPI_ERR_NULL);
  // The table is full, but these ids join a record that exists already, so they need no new place.
  for (int id = 1; id <= ATAPI_MAX_WAIT_IDS; ++id)
    ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, listeners[0]->hwnd, 0, 0, 0, id), 0);
  // The record holds ids 1 to ATAPI_MAX_WAIT_IDS by now, and one more is refused.
  EXPECT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, listeners[0]->hwnd, 0, 0, 0, 21), ATAPI_ERR_NULL);
  EXPECT_EQ(ATAPITELNETDATAREGISTER(nullptr, extra.hwnd, 0, 0, 0, 1), ATAPI_ERR_NOTWINDOW);
}

// A record with no wait left and its notification off leaves the table, wherever it stands.
TEST_F(TapsTest, EmptiedRecordLeavesTheTable) {
  Listener first, second;
  // A second emulator, so that the check on id 4 shows its request going to the window of its own
  // record after the first record is removed.
  RecordingEmulator other;
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, first.hwnd, 0, 0, 0, 3), 0);
  ASSERT_EQ(ATAPITELNETDATAREGISTER(other.hwnd, second.hwnd, 0, 0, 0, 4), 0);
  // This record was registered without a notification, so id 3 was all that kept it in the table.
  EXPECT_EQ(ATAPITELNETDATAUNREGISTER(first.hwnd, 3), 0);
  // The first record is gone: its listener has no record now, the second still works.
  char buf[8];
  WORD got = 0;
  EXPECT_EQ(ATAPITELNETDATAGET(first.hwnd, buf, sizeof buf, &got), ATAPI_ERR_NOTWINDOW);
  EXPECT_EQ(ATAPIWAITEND(4), 0);
  EXPECT_EQ(other.requests.back().operation, ATAPI_SCR_WAITEND);
  EXPECT_EQ(ATAPIWAITEND(3), ATAPI_ERR_NOEMULATOR);
}

TEST_F(TapsTest, ReceivedDataBlockAndTheEmulatorsAnswer) {
  Listener l;
  char buf[16];
  WORD got = 0;
  EXPECT_EQ(ATAPITELNETDATAGET(l.hwnd, buf, sizeof buf, &got), ATAPI_ERR_NOTWINDOW);  // no record
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_.hwnd, l.hwnd, 0, 0, 0, -1), 0);
  LRESULT answer = 0;
  // The request r is what was received, while the reply is written into block in place: the length
  // as a word at offset 6, the bytes from offset 8. The answer is captured by reference so that it
  // can be changed between calls.
  emu_.hook = [&](const asyncterm_test::Request& r, char* block) -> std::optional<LRESULT> {
    if (r.operation != ATAPI_SCR_GETDATA) return std::nullopt;
    EXPECT_EQ(word_at(r.block, 4), 16);
    block[6] = 5;
    std::memcpy(block + 8, "hello", 5);
    return answer;
  };
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(ATAPITELNETDATAGET(l.hwnd, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 5);
  EXPECT_STREQ(buf, "hello");
  // An answer of -1 counts as success, just like 0.
  answer = -1;
  EXPECT_EQ(ATAPITELNETDATAGET(l.hwnd, buf, sizeof buf, &got), 0);
  answer = 9;  // any other answer is passed on
  // With FALSE as its last argument this export asks the emulator, as ATAPITELNETDATAGET does,
  // instead of reading pending data.
  EXPECT_EQ(ATAPITELNETDATAGETINTERNAL(l.hwnd, buf, sizeof buf, &got, FALSE), 9);
  EXPECT_EQ(ATAPITELNETDATAGET(l.hwnd, nullptr, 4, &got), ATAPI_ERR_NULL);
  // A delivered length beyond the size asked for is cut to it.
  emu_.hook = [](const asyncterm_test::Request& r, char* block) -> std::optional<LRESULT> {
    if (r.operation != ATAPI_SCR_GETDATA) return std::nullopt;
    // The two bytes make 0x7FFF, a claimed length of 32767 for a request of 4 bytes.
    block[6] = static_cast<char>(0xFF);
    block[7] = 0x7F;
    return 0;
  };
  EXPECT_EQ(ATAPITELNETDATAGET(l.hwnd, buf, 4, &got), 0);
  EXPECT_EQ(got, 4);
}

}  // namespace
