// The transfer and mail statements over the HSQAPI stand-in: each passes its texts in order to
// its entry (the parent window to FTAS400 and FTPCONNECT), the transfers over the session check
// the emulation and connect on demand, FTP and mail work with no emulation chosen, and the
// status becomes QV_ResultCode.
#include "host_fixture.h"

namespace {

TEST_F(HostTest, TransferAndMailStatementsCallTheirEntryWithTheTextsInOrder) {
  struct Case {
    const char* line;
    const char* call;
    bool connects;
  } cases[] = {
      {"EMULATION \"TN3270\"\nFT3270RECEIVE \"a\", \"b\", \"c\"", "FT3270RECEIVE \"a\",\"b\",\"c\"", true},
      {"EMULATION \"TN3270\"\nFT3270SEND \"a\", \"b\", \"c\"", "FT3270SEND \"a\",\"b\",\"c\"", true},
      {"FTAS400 \"a\", \"b\", \"c\", \"d\"", "FTAS400 \"a\",\"b\",\"c\",\"d\",window", false},
      {"EMULATION \"TELNET\"\nFTASCIIRECEIVE \"a\", \"b\"", "FTASCIIRECEIVE \"a\",\"b\"", true},
      {"EMULATION \"TELNET\"\nFTASCIISEND \"a\", \"b\"", "FTASCIISEND \"a\",\"b\"", true},
      {"FTPCONNECT \"h:21\", \"anonymous\", \"a@b\"", "FTPCONNECT \"h:21\",\"anonymous\",\"a@b\",window", false},
      {"FTPDISCONNECT", "FTPDISCONNECT", false},
      {"FTPCHANGEDIR \"in\"", "FTPCHANGEDIR \"in\"", false},
      {"FTPMAKEDIR \"new\"", "FTPMAKEDIR \"new\"", false},
      {"FTPDELETEFILE \"old\"", "FTPDELETEFILE \"old\"", false},
      {"FTPDIRTOFILE \"*.zip\", \"C:\\L.TXT\"", "FTPDIRTOFILE \"*.zip\",\"C:\\L.TXT\"", false},
      {"FTPSEND \"C:\\A.ZIP\", \"a.zip\", \"BINARY\", \"\"", "FTPSEND \"C:\\A.ZIP\",\"a.zip\",\"BINARY\",\"\"", false},
      {"FTPRECEIVE \"C:\\A.ZIP\", \"a.zip\", \"ASCII\", \"x\"", "FTPRECEIVE \"C:\\A.ZIP\",\"a.zip\",\"ASCII\",\"x\"", false},
      {"MAILPREPARE \"f\", \"s\", \"C:\\B.TXT\", \"\"", "MAILPREPARE \"f\",\"s\",\"C:\\B.TXT\",\"\"", false},
      {"MAILADDRESS \"TO\", \"x@y\"", "MAILADDRESS \"TO\",\"x@y\"", false},
      {"MAILATTACH \"C:\\A.ZIP\"", "MAILATTACH \"C:\\A.ZIP\"", false},
      {"MAILSEND", "MAILSEND", false},
  };
  HWND parent = CreateWindow("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    open_session({}, parent);
    entry<ResetProc>("HSQSTUB_RESET")();
    answer("FTPCONNECT", TRUE, 0);
    ASSERT_EQ(run(std::string(c.line) + "\nN = 1\n"), 0u) << last_printed();
    EXPECT_TRUE(called(c.call)) << calls();
    EXPECT_EQ(count_of("CONNECTEM"), c.connects ? 1 : 0) << calls();
    EXPECT_EQ(long_of(id_, "N"), 1);
    EXPECT_EQ(result_code(id_), 0);
    EXPECT_EQ(result_text(id_), "OK");
  }
  DestroyWindow(parent);
}

TEST_F(HostTest, TransfersOfTheWrongEmulationStopAndFailuresBecomeTheResult) {
  struct Case {
    const char* line;
    const char* entry;
  } refused[] = {
      {"FT3270SEND \"a\", \"b\", \"c\"", "FT3270SEND"},
      {"EMULATION \"TELNET\"\nFT3270SEND \"a\", \"b\", \"c\"", "FT3270SEND"},
      {"EMULATION \"TN3270\"\nFTASCIISEND \"a\", \"b\"", "FTASCIISEND"},
      {"FTASCIIRECEIVE \"a\", \"b\"", "FTASCIIRECEIVE"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.line);
    open_session();
    entry<ResetProc>("HSQSTUB_RESET")();
    run(std::string(c.line) + "\nN = 1\n");
    EXPECT_EQ(long_of(id_, "N"), 0) << "the script stopped";
    EXPECT_EQ(count_of(c.entry), 0);
  }
  // FT3270RECEIVE has no check: with the type unset it connects and calls.
  open_session();
  entry<ResetProc>("HSQSTUB_RESET")();
  ASSERT_EQ(run("FT3270RECEIVE \"a\", \"b\", \"c\"\n"), 0u) << last_printed();
  EXPECT_EQ(count_of("CONNECTEM"), 1);
  EXPECT_EQ(count_of("FT3270RECEIVE"), 1);
  // A failing FTPCONNECT gives its status and the script goes on.
  entry<ResetProc>("HSQSTUB_RESET")();
  answer("FTPCONNECT", FALSE, 4);
  ASSERT_EQ(run("FTPCONNECT \"h\", \"u\", \"p\"\nN = QV_ResultCode\n"), 0u);
  EXPECT_EQ(long_of(id_, "N"), 4);
}

}  // namespace
