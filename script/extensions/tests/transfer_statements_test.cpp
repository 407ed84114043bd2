// The transfer and mail statements over the HSQAPI stand-in: which emulation each transfer
// needs, connecting on demand for the ones over the session, the parent window handed to the
// entries that may show windows, and the status as the script's result or as a stop.
#include "host_fixture.h"

#include <win/user.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

constexpr const char* kWrongEmulation = "Error command not relevent to current emulation .";

class TransferTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    parent_ = CreateWindow("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    HostTest::TearDown();
    DestroyWindow(parent_);
  }
  HWND parent_ = nullptr;
};

TEST_F(TransferTest, EachStatementCallsItsEntryAndReportsTheStatus) {
  struct Case {
    const char* script;    // the statement, after an optional emulation line
    const char* entry;     // the entry answered as told
    BOOL ok;
    int status;
    const char* calls;     // every call of the run but the closing RELEASEHSQ
    LONG code;             // QV_ResultCode when the script goes on
    const char* shown;     // the error when the script stops
  } cases[] = {
      // Without a type only FT3270SEND and the ASCII transfers refuse; FT3270RECEIVE connects.
      {"FT3270SEND \"a\", \"b\", \"c\"", "", TRUE, 0, "", 0, kWrongEmulation},
      {"SETTELNET \"h\", 23\nFT3270SEND \"a\", \"b\", \"c\"", "", TRUE, 0, "SETTELNET \"h\",23\n", 0, kWrongEmulation},
      {"FT3270RECEIVE \"a\", \"b\", \"c\"", "FT3270RECEIVE", FALSE, 131, "CONNECTEM \"AA\"\nFT3270RECEIVE \"a\",\"b\",\"c\"\n", 0,
       "No HLLAPI present."},
      {"EMULATION \"3270\"\nFT3270SEND \"a\", \"b\", \"c\"", "FT3270SEND", TRUE, 0,
       "EMULATION 200\nCONNECTEM \"AA\"\nFT3270SEND \"a\",\"b\",\"c\"\n", 0, ""},
      {"FTASCIISEND \"up.txt\", \"cat\"", "", TRUE, 0, "", 0, kWrongEmulation},
      {"EMULATION \"TN3270\"\nFTASCIISEND \"up.txt\", \"cat\"", "", TRUE, 0, "EMULATION 200\n", 0, kWrongEmulation},
      {"EMULATION \"5250\"\nFTASCIIRECEIVE \"d.txt\", \"show\"", "", TRUE, 0, "EMULATION 201\n", 0, kWrongEmulation},
      {"SETTELNET \"h\", 23\nFTASCIISEND \"up.txt\", \"cat\"", "FTASCIISEND", FALSE, 18,
       "SETTELNET \"h\",23\nCONNECTEM \"AA\"\nFTASCIISEND \"up.txt\",\"cat\"\n", 18, ""},
      {"SETTELNET \"h\", 23\nFTASCIIRECEIVE \"d.txt\", \"show\"", "CONNECTEM", FALSE, 13,
       "SETTELNET \"h\",23\nCONNECTEM \"AA\"\n", 13, ""},
      // AS/400 transfers and FTP never connect and get the parent window.
      {"FTAS400 \"a\", \"b\", \"c\", \"d\"", "FTAS400", FALSE, 131, "FTAS400 \"a\",\"b\",\"c\",\"d\",window\n", 0, "No HLLAPI present."},
      {"FTPCONNECT \"host:21\", \"user\", \"pw\"", "FTPCONNECT", FALSE, 4, "FTPCONNECT \"host:21\",\"user\",\"pw\",window\n", 4, ""},
      {"FTPDISCONNECT", "FTPDISCONNECT", FALSE, 8, "FTPDISCONNECT\n", 8, ""},
      {"FTPCHANGEDIR \"sub\"", "FTPCHANGEDIR", FALSE, 5, "FTPCHANGEDIR \"sub\"\n", 5, ""},
      {"FTPMAKEDIR \"sub\"", "FTPMAKEDIR", TRUE, 0, "FTPMAKEDIR \"sub\"\n", 0, ""},
      {"FTPDELETEFILE \"x\"", "FTPDELETEFILE", TRUE, 0, "FTPDELETEFILE \"x\"\n", 0, ""},
      {"FTPDIRTOFILE \"*.txt\", \"l.txt\"", "FTPDIRTOFILE", TRUE, 0, "FTPDIRTOFILE \"*.txt\",\"l.txt\"\n", 0, ""},
      {"FTPSEND \"a\", \"b\", \"BINARY\", \"\"", "FTPSEND", TRUE, 0, "FTPSEND \"a\",\"b\",\"BINARY\",\"\"\n", 0, ""},
      {"FTPRECEIVE \"a\", \"b\", \"ASCII\", \"o\"", "FTPRECEIVE", FALSE, 5, "FTPRECEIVE \"a\",\"b\",\"ASCII\",\"o\"\n", 5, ""},
      // Mail, with any emulation.
      {"EMULATION \"5250\"\nMAILPREPARE \"\", \"s\", \"b.txt\", \"\"", "MAILPREPARE", FALSE, 21,
       "EMULATION 201\nMAILPREPARE \"\",\"s\",\"b.txt\",\"\"\n", 21, ""},
      {"MAILADDRESS \"BCC\", \"x@y.z\"", "MAILADDRESS", FALSE, 11, "MAILADDRESS \"BCC\",\"x@y.z\"\n", 11, ""},
      {"MAILATTACH \"p.bin\"", "MAILATTACH", TRUE, 0, "MAILATTACH \"p.bin\"\n", 0, ""},
      {"MAILSEND", "MAILSEND", FALSE, 12, "MAILSEND\n", 12, ""},
      {"MAILSEND", "MAILSEND", FALSE, 138, "MAILSEND\n", 0, "Host does not respond."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    open_session({}, parent_);
    entry<ResetProc>("HSQSTUB_RESET")();
    printed().clear();
    if (*c.entry) answer(c.entry, c.ok, c.status);
    run(std::string(c.script) + "\nN = 1\nT = QV_ResultText\n");
    std::string all = calls();
    // A run that never loaded the library has nothing to release.
    EXPECT_EQ(all, *c.calls ? std::string(c.calls) + "RELEASEHSQ\n" : std::string());
    if (*c.shown) {
      EXPECT_EQ(long_of(id_, "N"), 0);
      EXPECT_EQ(last_printed(), c.shown);
    } else {
      EXPECT_EQ(long_of(id_, "N"), 1) << last_printed();
      EXPECT_EQ(result_code(id_), c.code);
    }
    // One session per case: a program has at most 20 at a time.
    QVHSQ_CLOSE(id_);
    opened_.pop_back();
  }
}

TEST_F(TransferTest, MailSendGivesZeroAndOk) {
  open_session();
  ASSERT_EQ(run("MAILSEND\nN = QV_ResultCode\nT = QV_ResultText\n"), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(text_of(id_, "T"), "OK");
  // A failing statement leaves its own text.
  answer("FTPCONNECT", FALSE, 4);
  ASSERT_EQ(run("FTPCONNECT \"h\", \"u\", \"p\"\nN = QV_ResultCode\nT = QV_ResultText\n"), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 4);
  EXPECT_EQ(text_of(id_, "T"), "FTP Connection error");
}

// Every Declare line of the shipped include files names an export of the library, with the
// session id first.
TEST_F(TransferTest, EveryDeclaredStatementIsExported) {
  HINSTANCE library = LoadLibrary("QVSCRIPTHOST.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(library), 32u);
  const std::regex declare(R"re(^Declare Sub (QVVSI_[A-Z0-9]+) Lib "QVSCRIPTHOST\.DLL" \(ByVal HsqId%.*\)\s*$)re");
  for (const char* name : {"qvdial.inc", "qvfile.inc", "qvsched.inc", "qvhost.inc"}) {
    int seen = 0;
    std::ifstream in(std::string(QVSH_INCLUDE_SOURCE) + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Declare", 0) != 0) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, declare)) << name << ": " << line;
      EXPECT_NE(GetProcAddress(library, m[1].str().c_str()), nullptr) << m[1];
      ++seen;
    }
    EXPECT_GT(seen, 0) << name;
  }
  FreeLibrary(library);
}

}  // namespace
