// File transfers: the option table, the trace lines, the flat block and its way back into a
// structure, the emulator's refusal and a missing transfer library.
#include "asyncterm.h"
#include "recording_emulator.h"

#include "qvcommon.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using asyncterm_test::dword_at;
using asyncterm_test::RecordingEmulator;
using asyncterm_test::word_at;

// Reads a word stored low byte first. The casts to unsigned char prevent sign extension where char
// is signed: without them a byte of 0xFF would turn into -1 and overwrite the high byte.
uint16_t field(const std::vector<char>& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// One option text and what parsing it must give. The protocol is also checked for rejected
// options, but not for an invalid mode. The trace is compared just for accepted texts.
struct OptionCase {
  const char* options;
  // The direction can decide the result: "/zmodem includesubdir" is accepted for a send and
  // rejected for a receive.
  bool receive;
  LONG result;
  uint16_t protocol;
  std::vector<std::pair<size_t, uint16_t>> fields;  // structure offset, value
  const char* trace;                                // after "Transfer mode : ..." line
};

// The option rules, each word matched whole.
TEST(TransferOptions, TableOfOptionTexts) {
  // Short names for where each protocol's block starts in the structure, so that the table can
  // give its fields as block plus offset.
  const size_t Z = ATAPI_AFT_ZMODEM, A = ATAPI_AFT_ASCII, K = ATAPI_AFT_KERMIT, X = ATAPI_AFT_XMODEM,
               X1 = ATAPI_AFT_XMODEM1K, Y = ATAPI_AFT_YMODEM;
  // The trace lines follow a fixed order, not that of the words: "newerlonger,includesubdir" is
  // traced as IncludeSubDir, then NewerLonger. A default can be traced as well: "/ZMODEM Resume"
  // adds Append, while "/zmodem" alone adds nothing.
  const OptionCase cases[] = {
      {"/ZMODEM Resume", false, 0, 6, {{Z + 2562, 1}, {Z + 2558, 0}}, "Resume\nAppend\n"},
      {"/zmodem nooverwrite", false, 0, 6, {{Z + 2558, 2}}, "NoOverwrite\n"},
      {"/zmodem usepath", true, 0, 6, {{Z + 2566, 1}, {Z + 2558, 0}}, "UsePath\nAppend\n"},
      {"/zmodem newerlonger,includesubdir", false, 0, 6, {{Z + 2564, 1}, {Z + 2558, 4}}, "IncludeSubDir\nNewerLonger\n"},
      {"/zmodem includesubdir", true, ATAPI_ERR_BADOPTION, 6, {}, ""},
      {"/zmodem", false, 0, 6, {{Z + 2558, 0}}, ""},
      {"/zmodem bogus", false, ATAPI_ERR_BADOPTION, 6, {}, ""},
      {"/xmodem1k g", false, 0, 4, {{X1 + 2558, 1}}, "G\n"},
      {"/xmodem1k big", false, ATAPI_ERR_BADOPTION, 4, {}, ""},
      {"/xmodem addchecksum", false, 0, 3, {{X + 2558, 1}}, "AddCheckSum\n"},
      {"/xmodem addchecksum crc", false, 0, 3, {{X + 2558, 0}}, "CRC\n"},
      {"/kermit", true, 0, 2, {{K + 2560, 0}}, ""},
      {"/kermit fast", false, ATAPI_ERR_BADOPTION, 2, {}, ""},
      {"/kermit includesubdir text", true, ATAPI_ERR_BADOPTION, 2, {}, ""},
      {"/kermit includesubdir text", false, 0, 2, {{K + 2560, 1}, {K + 2564, 1}}, "Text\nIncludeSubDir\n"},
      {"/kermit 7bit rle", false, 0, 2, {{K + 2558, 1}, {K + 2562, 1}, {K + 2560, 0}}, "Binary\n7BIT\nRLE\n"},
      {"/ascii timeout=0", true, ATAPI_ERR_BADOPTION, 0, {}, ""},
      {"/ascii timeout= 30", true, 0, 0, {{A + 2558, 30}}, "TimeOut = 30\n"},
      {"/ascii timeout=", true, ATAPI_ERR_BADOPTION, 0, {}, ""},
      {"/ascii striplf linedelay=5", false, 0, 0, {{A + 2564, 1}, {A + 2562, 5}}, "StripLF\nLineDelay = 5\n"},
      {"/ascii includesubdir", false, 0, 0, {}, "IncludeSubDirs\n"},
      {"/ymodem g", true, 0, 5, {{Y + 2558, 1}}, "G\n"},
      {"/ymodem includesubdir", true, ATAPI_ERR_BADOPTION, 5, {}, ""},
      {"/ymodem includesubdir", false, 0, 5, {{Y + 2560, 1}}, "IncludeSubDir\n"},
      {"zmodem resume", false, ATAPI_ERR_BADMODE, 0, {}, ""},
      {"  /ymodem usepath", false, 0, 5, {{Y + 2562, 1}}, "UsePath\n"},
  };
  for (const auto& c : cases) {
    // A fresh, zeroed structure for each case, so no value is carried over from the one before.
    std::vector<char> s(ATAPI_AFT_STRUCT_SIZE, 0);
    std::string trace;
    std::string caller = c.options;
    EXPECT_EQ(asyncterm::parse_transfer_options(caller.c_str(), c.receive, s.data(), &trace), c.result) << c.options;
    EXPECT_EQ(caller, c.options);  // the caller's text is never changed
    // Without a valid mode there is no protocol to check, and the trace is this one line.
    if (c.result == ATAPI_ERR_BADMODE) {
      EXPECT_EQ(trace, "<----- Invalid FT Mode. ---------->\n");
      continue;
    }
    // Holds for rejected options too: the protocol is stored before the words after it are judged,
    // so "/xmodem1k big" fails but leaves 4 here.
    EXPECT_EQ(field(s, ATAPI_AFT_PROTOCOL), c.protocol) << c.options;
    for (const auto& f : c.fields) EXPECT_EQ(field(s, f.first), f.second) << c.options << " at " << f.first;
    if (c.result == 0) {
      size_t nl = trace.find('\n');
      // The first line must exist before it is cut off; the rest of the trace is then compared
      // with the table.
      ASSERT_NE(nl, std::string::npos);
      EXPECT_EQ(trace.substr(0, 16), "Transfer mode : ");
      EXPECT_EQ(trace.substr(nl + 1), c.trace) << c.options;
    }
  }
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(reinterpret_cast<uintptr_t>(LoadLibrary("ASYNCTERM.DLL")), 32u);
    // The transfer calls write their trace as debug output, which is captured and emptied here so
    // that a test sees nothing but its own lines.
    platform::testing::capture_debug_output(true);
    platform::testing::clear_debug_output();
  }
  void TearDown() override { platform::testing::capture_debug_output(false); }
  platform::testing::TempDriveRoot root_;
  RecordingEmulator emu_;
};

TEST_F(TransferTest, SendPacksTheStructureIntoTheFlatBlockAndTracesEachStep) {
  std::vector<char> rebuilt(ATAPI_AFT_STRUCT_SIZE, 0);
  // The block is unpacked while the send is still waiting for its answer, as an emulator would do
  // it, and the rebuilt structure is checked after the call.
  emu_.hook = [&](const asyncterm_test::Request& r, char* block) -> std::optional<LRESULT> {
    if (r.message != ATAPI_MSG_TRANSFER) return std::nullopt;
    EXPECT_EQ(ATAPIAFTFILLSTRUCT(rebuilt.data(), block), 0);
    // The answer 1 accepts the transfer, and the export turns it into 0. The tests without this
    // hook get ATAPI_ERR_REFUSED.
    return 1;
  };
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "remote.txt", "C:\\DATA\\LOCAL.TXT", "/zmodem resume overwrite"), 0);
  ASSERT_EQ(emu_.requests.size(), 1u);
  const auto& r = emu_.requests[0];
  EXPECT_EQ(r.operation, ATAPI_XFER_SEND);
  // Two empty texts: L = 15406.
  ASSERT_EQ(r.block.size(), 15406u);
  EXPECT_EQ(dword_at(r.block, 0), 15406u);
  EXPECT_EQ(word_at(r.block, 6), ATAPI_PROTO_ZMODEM);
  // The protocol blocks start after the 4 length bytes, the NULs of the two empty texts and the
  // protocol word at offset 6: 4 + 2 + 2 = 8.
  const size_t blocks = 8;
  // Skips the five blocks that stand before the ZMODEM one: 8 + 12824 = 12832.
  const size_t zmodem_at = blocks + 2568 + 2572 + 2560 + 2560 + 2564;
  EXPECT_STREQ(r.block.c_str() + blocks, "C:\\DATA\\LOCAL.TXT");     // the ASCII block's send name
  EXPECT_STREQ(r.block.c_str() + zmodem_at, "C:\\DATA\\LOCAL.TXT");  // and the ZMODEM block's
  EXPECT_EQ(word_at(r.block, zmodem_at + 2558), 1);  // overwrite
  EXPECT_EQ(word_at(r.block, zmodem_at + 2562), 1);  // resume
  // The rebuilt structure has its own layout, so the same values are looked up by the structure's
  // offsets, not by those of the flat block.
  EXPECT_EQ(field(rebuilt, ATAPI_AFT_PROTOCOL), ATAPI_PROTO_ZMODEM);
  EXPECT_STREQ(rebuilt.data() + ATAPI_AFT_ZMODEM, "C:\\DATA\\LOCAL.TXT");
  EXPECT_EQ(field(rebuilt, ATAPI_AFT_ZMODEM + 2562), 1);
  // The whole text is compared, so an extra, missing or reordered line fails the test. A send has
  // an empty line before its last one.
  EXPECT_EQ(platform::testing::debug_output(),
            "<----- Send File ------->\nHost File: remote.txt\nLocal File: C:\\DATA\\LOCAL.TXT\n"
            "Transfer mode : /zmodem resume overwrite\nResume\nOverwrite\n"
            "\n<----- File Transfer Finished ------->\n");
}

TEST_F(TransferTest, ReceivePutsTheNameAtOffset1024AndARefusalIsMinus17) {
  EXPECT_EQ(ATAPIRECEIVEFILE(emu_.hwnd, "h", "C:\\IN.BIN", "/xmodem"), ATAPI_ERR_REFUSED);
  ASSERT_EQ(emu_.requests.size(), 1u);
  EXPECT_EQ(emu_.requests[0].operation, ATAPI_XFER_RECEIVE);
  EXPECT_STREQ(emu_.requests[0].block.c_str() + 8 + 1024, "C:\\IN.BIN");
  // The send name at the start of the block stays empty on a receive; the local name goes just to
  // offset 1024.
  EXPECT_EQ(emu_.requests[0].block[8], 0);
  EXPECT_NE(platform::testing::debug_output().find("<----- Receive File ------->\n"), std::string::npos);
  const std::string out = platform::testing::debug_output();
  // The closing line is 39 characters long with its newline, so this checks that it is the last
  // thing written, even for a refused transfer.
  EXPECT_EQ(out.substr(out.size() - 39), "<----- File Transfer Finished ------->\n");
  EXPECT_EQ(out.find("\n\n<----- File Transfer Finished"), std::string::npos);  // no blank line on a receive
}

TEST_F(TransferTest, RejectedOptionsAndModesSendNothing) {
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "h", "l", "/xmodem1k big"), ATAPI_ERR_BADOPTION);
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "h", "l", "xmodem"), ATAPI_ERR_BADMODE);
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "h", "l", nullptr), ATAPI_ERR_BADMODE);
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, nullptr, "l", "/zmodem"), ATAPI_ERR_NULL);
  EXPECT_EQ(ATAPIRECEIVEFILE(emu_.hwnd, "h", nullptr, "/zmodem"), ATAPI_ERR_NULL);
  // The receive name starts 1024 bytes after the send name, so 1024 characters leave no room for
  // the NUL.
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "h", std::string(1024, 'n').c_str(), "/zmodem"), ATAPI_ERR_NULL);
  // All six calls above are turned down before anything goes to the emulator.
  EXPECT_TRUE(emu_.requests.empty());
  EXPECT_NE(platform::testing::debug_output().find("<----- Invalid FT Mode. ---------->\n"), std::string::npos);
}

// A transfer library that gives no structure (the stand-in is told so by its environment) and
// a null structure handed to the emulator's entry.
TEST_F(TransferTest, NoTransferStructureIsMinus18) {
  // Set just around this one call and removed before the results are checked, so that the last
  // call of the test finds the library working.
  setenv("QVAFT_NO_STRUCTURE", "1", 1);
  LONG rc = ATAPISENDFILE(emu_.hwnd, "h", "l", "/zmodem");
  unsetenv("QVAFT_NO_STRUCTURE");
  EXPECT_EQ(rc, ATAPI_ERR_NOTRANSFERLIB);
  EXPECT_TRUE(emu_.requests.empty());
  // The null structure has to be noticed before the block is read: "x" is too short to hold even
  // the 4 length bytes.
  EXPECT_EQ(ATAPIAFTFILLSTRUCT(nullptr, "x"), ATAPI_ERR_NOTRANSFERLIB);
  // A refusal comes from the emulator, so the call got past the library this time: the earlier
  // failure is not remembered.
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "h", "l", "/zmodem"), ATAPI_ERR_REFUSED);  // the library is back
}

TEST_F(TransferTest, MissingTransferLibraryIsMinus18) {
  qvcommon::testing::set_suite_library_file(QVCOMMON_LIB_FILETRANSFER, "NOSUCHAFT.DLL");
  LONG send = ATAPISENDFILE(emu_.hwnd, "h", "l", "/zmodem");
  LONG receive = ATAPIRECEIVEFILE(emu_.hwnd, "h", "l", "/xmodem");
  // A null name puts the usual file back. Both results are kept in variables so that this happens
  // before they are checked.
  qvcommon::testing::set_suite_library_file(QVCOMMON_LIB_FILETRANSFER, nullptr);
  EXPECT_EQ(send, ATAPI_ERR_NOTRANSFERLIB);
  EXPECT_EQ(receive, ATAPI_ERR_NOTRANSFERLIB);
  EXPECT_TRUE(emu_.requests.empty());
  EXPECT_EQ(ATAPISENDFILE(emu_.hwnd, "h", "l", "/zmodem"), ATAPI_ERR_REFUSED);
}

TEST(TransferBlocks, FillStructRefusesABlockWhoseLengthDisagreesWithItsTexts) {
  std::vector<char> block(15406 + 4 + 20, 0);
  auto put32 = [&](uint32_t v) { std::memcpy(block.data(), &v, 4); };
  // The texts follow each other with their NULs: "one" takes offsets 4 to 7 and "two" starts at 8.
  std::strcpy(block.data() + 4, "one");
  std::strcpy(block.data() + 8, "two");
  // 15406 is the length with two empty texts, so each character adds 1: 3 + 3 gives 15412.
  put32(15406 + 6);
  std::vector<char> s(ATAPI_AFT_STRUCT_SIZE, 0x55);
  EXPECT_EQ(ATAPIAFTFILLSTRUCT(s.data(), block.data()), 0);
  EXPECT_STREQ(s.data(), "one");
  EXPECT_STREQ(s.data() + 320, "two");
  // The filler value shows any write. The three lengths below are one too small, three too large
  // and less than the fixed part, and each must be refused before the structure is touched.
  std::vector<char> untouched(ATAPI_AFT_STRUCT_SIZE, 0x55);
  put32(15406 + 5);
  EXPECT_EQ(ATAPIAFTFILLSTRUCT(untouched.data(), block.data()), ATAPI_ERR_NULL);
  put32(15406 + 9);
  EXPECT_EQ(ATAPIAFTFILLSTRUCT(untouched.data(), block.data()), ATAPI_ERR_NULL);
  put32(100);
  EXPECT_EQ(ATAPIAFTFILLSTRUCT(untouched.data(), block.data()), ATAPI_ERR_NULL);
  EXPECT_EQ(untouched, std::vector<char>(ATAPI_AFT_STRUCT_SIZE, 0x55));
  // Texts longer than their fields are cut to 319 and 265 characters.
  std::vector<char> big(15406 + 4 + 1000, 0);
  std::memset(big.data() + 4, 'a', 400);
  // The first text fills offsets 4 to 403 and its NUL is at 404, so the second one starts at 405.
  std::memset(big.data() + 405, 'b', 300);
  // 400 + 300 characters. The length agrees with the texts, so the block is accepted and the texts
  // are shortened rather than refused.
  const uint32_t total = 15406 + 700;
  std::memcpy(big.data(), &total, 4);
  std::vector<char> t(ATAPI_AFT_STRUCT_SIZE, 0);
  EXPECT_EQ(ATAPIAFTFILLSTRUCT(t.data(), big.data()), 0);
  // 319 characters and a NUL fill the 320 bytes before the second text field exactly; one more
  // would run into it.
  EXPECT_EQ(std::strlen(t.data()), 319u);
  EXPECT_EQ(std::strlen(t.data() + 320), 265u);
}

}  // namespace
