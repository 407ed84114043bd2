// Session and script requests, byte for byte, as a recording emulator window receives them.
#include "asyncterm.h"
#include "recording_emulator.h"

#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using asyncterm_test::dword_at;
using asyncterm_test::RecordingEmulator;
using asyncterm_test::word_at;

// Every test works against a loaded library and a window that records what it is sent. The members
// are built before SetUp runs, so the emulator window exists by the time the library is loaded.
class RequestsTest : public ::testing::Test {
 protected:
  // LoadLibrary reports failure by a value of 32 or less, hence the bound. A fatal failure in
  // SetUp keeps the test body from running.
  void SetUp() override { ASSERT_GT(reinterpret_cast<uintptr_t>(LoadLibrary("ASYNCTERM.DLL")), 32u); }
  platform::testing::TempDriveRoot root_;
  RecordingEmulator emu_;
};

TEST_F(RequestsTest, ConnectUpperCasesTheNameAndSetsTheSize) {
  char block[ATAPI_SESSION_BLOCK_SIZE] = {};
  // Low byte first: 0x34 at offset 4 and 0x12 at offset 5 make the word 0x1234 that is read back
  // below.
  block[4] = 0x34;
  block[5] = 0x12;
  std::strcpy(block + 6, "ab");
  EXPECT_EQ(ATAPICONNECT(emu_.hwnd, block), 0);
  ASSERT_EQ(emu_.requests.size(), 1u);
  const auto& r = emu_.requests[0];
  EXPECT_EQ(r.message, ATAPI_MSG_SESSION);
  EXPECT_EQ(r.operation, ATAPI_SES_CONNECT);
  ASSERT_EQ(r.block.size(), 97u);
  EXPECT_EQ(word_at(r.block, 4), 0x1234);  // the caller's word, unchanged
  EXPECT_STREQ(r.block.c_str() + 6, "AB");
  // A null block is refused before anything is sent, so the count of requests stays at the one
  // from the good call.
  EXPECT_EQ(ATAPICONNECT(emu_.hwnd, nullptr), ATAPI_ERR_NULL);
  EXPECT_EQ(ATAPIDIAL(emu_.hwnd, nullptr), ATAPI_ERR_NULL);
  EXPECT_EQ(emu_.requests.size(), 1u);
}

TEST_F(RequestsTest, ConnectWithoutANameTakesTheFirstFreeOneAndFailsWhenAllAreTaken) {
  ATAPISNAMESERVICE* service = asyncterm_test::real_name_service();
  ASSERT_NE(service, nullptr);
  std::vector<std::unique_ptr<RecordingEmulator>> sessions;
  // Each name is registered from a window of its own. The emulators are held by pointer in the
  // vector, so they keep their address and stay alive until the names are given back at the end. A
  // failed ASSERT leaves just this lambda.
  auto take = [&](const char* name) {
    sessions.push_back(std::make_unique<RecordingEmulator>());
    sessions.back()->service = service;
    ASSERT_NE(ATAPISNAMEREGISTER(sessions.back()->hwnd, name), nullptr) << name;
  };
  take("AA");
  take("AB");
  char block[ATAPI_SESSION_BLOCK_SIZE] = {};
  // The block is all zero, so its name is empty and the library picks one: AA and AB are taken,
  // which leaves AC as the first free name.
  EXPECT_EQ(ATAPICONNECT(emu_.hwnd, block), 0);
  EXPECT_STREQ(emu_.requests.back().block.c_str() + 6, "AC");
  // Connecting with AC did not reserve it, so the loop can register it here. With AA and AB this
  // makes 25 names, AA to AY. AZ stays free, yet the next connect fails, so AZ is not among the
  // names tried.
  for (char c = 'C'; c <= 'Y'; ++c) take((std::string("A") + c).c_str());
  // The name field must be empty again, whatever the first connect left in the block, or no free
  // name would be looked for.
  std::memset(block, 0, sizeof block);
  emu_.requests.clear();
  EXPECT_EQ(ATAPICONNECT(emu_.hwnd, block), ATAPI_ERR_BADNAME);
  EXPECT_TRUE(emu_.requests.empty());
  for (auto& s : sessions) EXPECT_TRUE(ATAPISNAMEUNREGISTER(s->hwnd));
}

TEST_F(RequestsTest, DialAndHangUp) {
  char block[ATAPI_SESSION_BLOCK_SIZE] = {};
  std::strcpy(block + 6, "x1");
  // Two different answers show that each export returns what the emulator replied to its own
  // request: 5 for dial, 6 for the hang-up.
  emu_.hook = [](const asyncterm_test::Request& r, char*) -> std::optional<LRESULT> {
    return r.operation == ATAPI_SES_DIAL ? 5 : 6;
  };
  EXPECT_EQ(ATAPIDIAL(emu_.hwnd, block), 5);
  EXPECT_EQ(ATAPIHANGUP(emu_.hwnd), 6);
  ASSERT_EQ(emu_.requests.size(), 2u);
  // The caller's block holds 0 here; the length of 97 is filled in on the way to the emulator.
  EXPECT_EQ(dword_at(emu_.requests[0].block, 0), 97u);
  EXPECT_STREQ(emu_.requests[0].block.c_str() + 6, "x1");  // dial leaves the name as it is
  EXPECT_EQ(emu_.requests[1].operation, ATAPI_SES_HANGUP);
  // A hang-up has no data, so lparam is 0 in place of a block.
  EXPECT_EQ(emu_.requests[1].lparam, 0);
}

TEST_F(RequestsTest, DisconnectSendsTheTextAndTheFlagThenAsksForRequest14) {
  EXPECT_EQ(ATAPIDISCONNECT(emu_.hwnd, "bye", TRUE), 0);
  ASSERT_EQ(emu_.requests.size(), 2u);
  const auto& r = emu_.requests[0];
  EXPECT_EQ(r.operation, ATAPI_SES_DISCONNECT);
  // 7006 is 4 bytes before the text, 7000 for the text with its NUL, and 2 for the flag at offset
  // 7004.
  ASSERT_EQ(r.block.size(), 7006u);
  EXPECT_STREQ(r.block.c_str() + 4, "bye");
  EXPECT_EQ(word_at(r.block, 7004), 1);
  EXPECT_EQ(emu_.requests[1].operation, ATAPI_SES_AFTERDISCONNECT);
  EXPECT_EQ(emu_.requests[1].lparam, 0);
  emu_.requests.clear();
  EXPECT_EQ(ATAPIDISCONNECT(emu_.hwnd, "", FALSE), 0);
  // With an empty text and FALSE the second request is not sent.
  EXPECT_EQ(emu_.requests.size(), 1u);
  EXPECT_EQ(word_at(emu_.requests[0].block, 7004), 0);
  // 6999 characters fit with their NUL; 7000 do not.
  EXPECT_EQ(ATAPIDISCONNECT(emu_.hwnd, std::string(6999, 'x').c_str(), FALSE), 0);
  // Cleared here so that the check for no requests at the end covers just the two refused calls:
  // the text that is too long and the handle that is no window.
  emu_.requests.clear();
  EXPECT_EQ(ATAPIDISCONNECT(emu_.hwnd, std::string(7000, 'x').c_str(), FALSE), ATAPI_ERR_TOOLONG);
  EXPECT_EQ(ATAPIDISCONNECT(reinterpret_cast<HWND>(0x9999), "x", FALSE), ATAPI_ERR_NOTWINDOW);
  EXPECT_TRUE(emu_.requests.empty());
}

TEST_F(RequestsTest, KeysGoWithTheirCount) {
  EXPECT_EQ(ATAPISCRIPTSENDKEY(emu_.hwnd, "ls\r", 3), 0);
  ASSERT_EQ(emu_.requests.size(), 1u);
  EXPECT_EQ(emu_.requests[0].operation, ATAPI_SCR_SENDKEYS);
  // The expected string is built with an explicit length of 4 so that its NUL takes part in the
  // comparison: the byte after the three keys must be 0.
  EXPECT_EQ(emu_.requests[0].block.substr(4, 4), std::string("ls\r\0", 4));
  EXPECT_EQ(word_at(emu_.requests[0].block, 7004), 3);
  emu_.requests.clear();
  // A count of 0 is a success that sends nothing, even though the text is not empty.
  EXPECT_EQ(ATAPISCRIPTSENDKEY(emu_.hwnd, "x", 0), 0);
  EXPECT_TRUE(emu_.requests.empty());
  std::string many(7001, 'k');
  EXPECT_EQ(ATAPISCRIPTSENDKEY(emu_.hwnd, many.c_str(), 7001), ATAPI_ERR_TOOLONG);
  // Keys are counted and need no NUL, so all 7000 bytes of the field can be used, one more than
  // the 6999 characters a disconnect text may have.
  EXPECT_EQ(ATAPISCRIPTSENDKEY(emu_.hwnd, many.c_str(), 7000), 0);
  EXPECT_EQ(ATAPISCRIPTSENDKEY(nullptr, "x", 1), ATAPI_ERR_NOTWINDOW);
}

TEST_F(RequestsTest, ScreenReadsSizeAndCursor) {
  // Cell 164 is row 2, column 4 counted from 0. The exports count from 1, so the read below asks
  // for column 5, row 3, and the block carries 4 and 2.
  emu_.put(80 * 2 + 4, "hello");
  char buf[16] = {};
  EXPECT_EQ(ATAPISCRIPTREADSCREEN(emu_.hwnd, 5, 3, buf, 5), 0);
  EXPECT_STREQ(buf, "hello");
  const auto& r = emu_.requests[0];
  // The text area runs from offset 14 to 7013, 7000 bytes, and is followed by the count at 7014.
  ASSERT_EQ(r.block.size(), 7016u);
  EXPECT_EQ(word_at(r.block, 6), 4);
  EXPECT_EQ(word_at(r.block, 8), 2);
  EXPECT_EQ(dword_at(r.block, 10), 0u);
  EXPECT_EQ(word_at(r.block, 7014), 5);
  int16_t rows = 0, columns = 0;
  EXPECT_EQ(ATAPISCRIPTSCREENSIZE(emu_.hwnd, &rows, &columns), 0);
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(columns, 80);
  // The emulator counts the cursor from 0, so column 9 and row 0 come back as 10 and 1.
  emu_.cursor_column = 9;
  emu_.cursor_row = 0;
  int16_t c = 0, rw = 0;
  EXPECT_EQ(ATAPISCRIPTREADCURSOR(emu_.hwnd, &c, &rw), 0);
  EXPECT_EQ(c, 10);
  EXPECT_EQ(rw, 1);
  EXPECT_EQ(emu_.requests.back().block.size(), 8u);
  // A refused read leaves the buffer alone and passes the answer on.
  emu_.hook = [](const asyncterm_test::Request&, char*) -> std::optional<LRESULT> { return 3; };
  std::strcpy(buf, "keep");
  EXPECT_EQ(ATAPISCRIPTREADSCREEN(emu_.hwnd, 1, 1, buf, 4), 3);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(ATAPISCRIPTSCREENSIZE(emu_.hwnd, &rows, &columns), 3);
}

TEST_F(RequestsTest, SearchFindsTextFromTheStartPositionOnward) {
  emu_.put(0, "login:");
  // Cell 410 is 5 full rows of 80 plus 10, which is column 11, row 6 for the caller.
  emu_.put(80 * 5 + 10, "Password:");
  int16_t column = 1, row = 1;
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_.hwnd, &column, &row, "login", 5), 0);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 1);
  // Column and row are both the start and the result: this search begins where the last one
  // matched. The length of 9 cuts the text to "Password:", so "xyz" is not looked for.
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_.hwnd, &column, &row, "Password:xyz", 9), 0);
  EXPECT_EQ(column, 11);
  EXPECT_EQ(row, 6);
  // One column past the start of the only match. The search does not wrap round to it, and a miss
  // leaves the caller's position as it was.
  column = 12;
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_.hwnd, &column, &row, "Password", 8), ATAPI_ERR_NOTFOUND);
  EXPECT_EQ(column, 12);
  column = 0;
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_.hwnd, &column, &row, "x", 1), ATAPI_ERR_COLUMN);
  column = 1;
  row = 0;
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_.hwnd, &column, &row, "x", 1), ATAPI_ERR_ROW);
  row = 1;
  emu_.requests.clear();
  // An empty search succeeds without reading the screen.
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_.hwnd, &column, &row, "x", 0), 0);
  EXPECT_TRUE(emu_.requests.empty());
}

// 132 x 60 = 7920 cells: the search reads them in two requests and finds text near the end,
// placed with the row length of 132 columns.
TEST(RequestsBigScreen, SearchOfMoreThan7000CellsGoesInPieces) {
  platform::testing::TempDriveRoot root;
  ASSERT_GT(reinterpret_cast<uintptr_t>(LoadLibrary("ASYNCTERM.DLL")), 32u);
  RecordingEmulator emu(60, 132);
  // 59 * 132 + 100 = 7888 lies beyond the first 7000 cells, so it is found only if a second piece
  // is read. It is column 101, row 60.
  emu.put(59 * 132 + 100, "END");
  emu.put(6999 - 1, "ab");  // a match across the two pieces
  int16_t column = 1, row = 1;
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu.hwnd, &column, &row, "END", 3), 0);
  EXPECT_EQ(column, 101);
  EXPECT_EQ(row, 60);
  int reads = 0;
  // Only screen reads are counted, so other requests made by the search do not matter. 7920 cells
  // need two reads, 7000 and 920.
  for (const auto& r : emu.requests)
    if (r.operation == ATAPI_SCR_READSCREEN) {
      ++reads;
      EXPECT_LE(word_at(r.block, 7014), 7000);
    }
  EXPECT_EQ(reads, 2);
  column = 1;
  row = 1;
  EXPECT_EQ(ATAPISCRIPTSEARCHSCREEN(emu.hwnd, &column, &row, "ab", 2), 0);
  // Turns the position back into a cell index: 6998 = 53 * 132 + 2, so the match is at column 3,
  // row 54.
  EXPECT_EQ((row - 1) * 132 + (column - 1), 6998);
  // A long read comes back whole, also in pieces.
  std::string all(7920, '\0');
  EXPECT_EQ(ATAPISCRIPTREADSCREEN(emu.hwnd, 1, 1, all.data(), 7920), 0);
  EXPECT_EQ(all, emu.screen());
}

TEST_F(RequestsTest, CaptureWithANameOrWithNoBlock) {
  EXPECT_EQ(ATAPISCRIPTCAPTURE(emu_.hwnd, "C:\\LOG.TXT", 1), 0);
  EXPECT_STREQ(emu_.requests[0].block.c_str() + 4, "C:\\LOG.TXT");
  EXPECT_EQ(word_at(emu_.requests[0].block, 7004), 1);
  // An empty name is passed on as a request with no block at all, not as a block with an empty
  // text.
  EXPECT_EQ(ATAPISCRIPTCAPTURE(emu_.hwnd, "", 1), 0);
  EXPECT_EQ(emu_.requests[1].operation, ATAPI_SCR_CAPTURE);
  EXPECT_EQ(emu_.requests[1].lparam, 0);
  EXPECT_EQ(ATAPISCRIPTCAPTURE(emu_.hwnd, std::string(7000, 'n').c_str(), 1), ATAPI_ERR_TOOLONG);
}

TEST_F(RequestsTest, InstanceWalkGivesTheFirstTopLevelWindowOfTheInstance) {
  HINSTANCE mine = GetModuleHandle(nullptr);
  // The expected window is taken from the desktop's own order and its instance is then looked up,
  // so the test holds whichever program owns that window.
  HWND first = GetWindow(GetDesktopWindow(), GW_CHILD);
  ASSERT_NE(first, nullptr);
  HWND found = ATAPIGETINSTANCEWINDOW(reinterpret_cast<HINSTANCE>(GetWindowLongPtr(first, GWL_HINSTANCE)));
  EXPECT_EQ(found, first);
  EXPECT_NE(ATAPIGETINSTANCEWINDOW(mine), nullptr);
  EXPECT_EQ(ATAPIGETINSTANCEWINDOW(reinterpret_cast<HINSTANCE>(0x7777)), nullptr);
}

TEST_F(RequestsTest, ExportsResolveByOrdinalAndName) {
  HINSTANCE lib = LoadLibrary("ASYNCTERM.DLL");
  // MAKEINTRESOURCE puts the ordinal where GetProcAddress otherwise expects a name pointer.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(102))), reinterpret_cast<void*>(&ATAPICONNECT));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, "ATAPISNAMEGETFIRSTACTIVESNAME")),
            reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(137))));
  EXPECT_NE(GetProcAddress(lib, MAKEINTRESOURCE(1)), nullptr);
  // Balances the load in this test; the one made in SetUp still holds the library.
  FreeLibrary(lib);
}

}  // namespace
