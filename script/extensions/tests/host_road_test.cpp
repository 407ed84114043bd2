// A script drives a telnet session through the real host-session library against a
// telnet-like host on 127.0.0.1 written for the tests: option negotiation, a login with a password the
// host does not echo, VT output with cursor addressing, clearing and colours, and commands.
#include "qvscripthost_fixture.h"
#include "telnet_host.h"

#include <qvcore.h>

#include <string>

namespace {

using HostRoadTest = StatementTest;

TEST_F(HostRoadTest, ScriptLogsInReadsTheScreenWaitsForLinesAndLeaves) {
  install({"qvfile.inc", "qvsched.inc", "qvhost.inc", "qvscripthost.gbl"});
  hsqapi_test::Host host(true);
  std::string password = QVSCRAMBLE(0, "s3cret");
  std::string script =
      "Dim r As Integer, c As Integer, i As Integer\n"
      "Dim w(1) As String\n"
      "HIDE \"Timer\"\n"
      "SETTELNET \"127.0.0.1\", " + std::to_string(static_cast<int16_t>(host.port())) + "\n"
      "ACTIVATE \"A\"\n"
      "WAITTEXT 10, \"login:\", 1, 1, r, c\n"
      "N = QV_ResultCode * 10000 + r * 100 + c\n"
      "SENDKEY \"tester@E\"\n"
      "WAITTEXT 10, \"Password:\", 1, 1, r, c\n"
      "SENDKEYPASSWORD \"" + password + "\"\n"
      "SENDKEY \"@E\"\n"
      "WAITTEXT 10, \"READY\", 1, 1, r, c\n"
      "READSCREEN S, 7, 3, 5\n"
      "SEARCH \"READY\", 1, 1, r, c\n"
      "M = r * 100 + c\n"
      "CAPTUREON \"C:\\WORK\\CAP.TXT\", \"Overwrite\"\n"
      "w(0) = \"nothing here\": w(1) = \"hello there\"\n"
      "SENDANDWAITARR \"say hello there@E\", 10, w, i\n"
      "T = CStr(i) & \"/\" & CStr(QV_ResultCode)\n"
      "WAITLINETEXTS \"Clear\", 0, i, w\n"
      "WAITLINETEXTS \"Set\", 0, i, w\n"
      "SENDKEY \"say nothing here@E\"\n"
      "WAITLINETEXTS \"Wait\", 10, i, w\n"
      "T = T & \"/\" & CStr(i) & \"/\" & CStr(QV_ResultCode)\n"
      "WAITLINETEXTS \"Clear\", 0, i, w\n"
      "CAPTUREOFF\n"
      "DISCONNECTEXIT \"a\"\n";
  ASSERT_EQ(run(script), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 201);  // code 0, row 2, column 1
  EXPECT_EQ(text_of(id_, "S"), " READY ");
  EXPECT_EQ(long_of(id_, "M"), 306);
  EXPECT_EQ(text_of(id_, "T"), "2/0/1/0");
  std::string typed = host.lines();
  EXPECT_NE(typed.find("tester\n"), std::string::npos) << typed;
  EXPECT_NE(typed.find("s3cret\n"), std::string::npos) << typed;
  EXPECT_NE(typed.find("say hello there\n"), std::string::npos) << typed;
  std::string captured = bytes_of("CAP.TXT");
  EXPECT_NE(captured.find("hello there"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("s3cret"), std::string::npos);
}

}  // namespace
