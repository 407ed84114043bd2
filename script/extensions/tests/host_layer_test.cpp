// The host-session layer and its terminal statements over the HSQAPI stand-in: the hidden
// options, connecting on demand, the outcomes and guards, session letters, the settings'
// flags, capturing, the emulator window and the screen statements' edge cases.
#include "host_fixture.h"

#include <qvcore.h>
#include <win/user.h>

namespace {

constexpr const char* kReadSize = "Dim r As Integer, c As Integer\nSCREENSIZE r, c\nN = r\nM = c\n";

TEST_F(HostTest, WithoutHiddenOptionsTheSessionIsAaAndNoTypeIsChosen) {
  open_session();
  answer("SCREENSIZE", TRUE, 0, 24, 80);
  // The whole call log is compared below, so this also fixes the order: connect once, ask the
  // size, then the setting and the activation, and release at the end of the run.
  ASSERT_EQ(run(std::string(kReadSize) + "CAPTUREOFF\nACTIVATEOLD \"host\", 23, \"C\"\n"), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 24);
  EXPECT_EQ(long_of(id_, "M"), 80);
  EXPECT_EQ(result_code(id_), 0);
  // CAPTUREOFF touches nothing without a telnet session; ACTIVATEOLD falls back to TN5250.
  EXPECT_EQ(calls(), "CONNECTEM \"AA\"\nSCREENSIZE\nSETTN5250 \"host\",23,0,1\nACTIVATE \"C\"\nRELEASEHSQ\n");
  // ACTIVATEOLD sent a TN5250 setting, yet the type stays 600, the value of a session with no type
  // chosen; the SETTN5250 statement itself would store 201.
  EXPECT_EQ(layer()->GETEMULATION(), 600);
  EXPECT_EQ(layer()->GETSESSIONNAME(), "C");
}

TEST_F(HostTest, HiddenSessionNameIsTakenAndEmptied) {
  open_session({{"QV_HideOption_SessionName", "B"}});
  // The brackets tell an emptied option from a script that never got this far: S becomes "[]" only
  // if the assignment ran and the variable was empty by then.
  ASSERT_EQ(run(std::string(kReadSize) + "S = \"[\" & QV_HideOption_SessionName & \"]\"\n"), 0u) << last_printed();
  EXPECT_TRUE(called("CONNECTEM \"B\"")) << calls();
  EXPECT_EQ(text_of(id_, "S"), "[]");
}

TEST_F(HostTest, HiddenEmulationNameSelectsTheTypeBeforeTheScriptRuns) {
  open_session({{"QV_HideOption_TypeEmulation", "tn3270"}});
  ASSERT_EQ(run("N = 1\nWRITESCREEN \"x\", 2, 3\n"), 0u) << last_printed();
  std::string all = calls();
  // rfind with position 0 matches only at the very start of the log, so the type must be passed on
  // before any other call, including the connect that WRITESCREEN causes.
  EXPECT_EQ(all.rfind("EMULATION 200\n", 0), 0u) << all;
  EXPECT_TRUE(called("WRITESCREEN \"x\",2,3")) << all;
  EXPECT_EQ(layer()->GETEMULATION(), 200);
}

TEST_F(HostTest, UnknownHiddenEmulationNameIsShownOnceAndTheScriptRuns) {
  open_session({{"QV_HideOption_TypeEmulation", "vt220"}});
  // The run still answers 0: a wrong type name costs one message and not the script.
  ASSERT_EQ(run("N = 7\n"), 0u);
  EXPECT_EQ(long_of(id_, "N"), 7);
  int shown = 0;
  for (const Printed& p : printed()) shown += p.text == "Emulation error";
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(layer()->GETEMULATION(), 600);
  // The name is refused before the library hears of it, which is why the type above is still 600.
  EXPECT_EQ(count_of("EMULATION"), 0);
}

TEST_F(HostTest, ConnectingOnDemandFailsWithTheStatusAsResultOrStops) {
  struct Case {
    int status;
    // With status 13 the script goes on after the failed SCREENSIZE and reaches N = 5; with 131 it
    // stops there and N keeps its 0.
    LONG n;          // N after the script
    // A value of -1 means that the code is not compared, since a script that stops with a message
    // is judged by that message.
    LONG code;       // QV_ResultCode
    const char* shown;
  } cases[] = {
      {13, 5, 13, ""},
      {131, 0, -1, "No HLLAPI present."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    open_session();
    // The reset comes after the session is opened and before the answer is queued; the other way
    // round it would drop the refusal this case depends on.
    entry<ResetProc>("HSQSTUB_RESET")();
    printed().clear();
    answer("CONNECTEM", FALSE, c.status);
    run(std::string(kReadSize) + "N = 5\n");
    EXPECT_EQ(long_of(id_, "N"), c.n);
    if (c.code >= 0) {
      EXPECT_EQ(result_code(id_), c.code);
    }
    EXPECT_EQ(last_printed(), c.shown);
    // In both cases the failed connect keeps the statement's own call from being made.
    EXPECT_EQ(count_of("SCREENSIZE"), 0);
  }
}

TEST_F(HostTest, ConnectTakesLettersUpperCasedAndTheStarOnly) {
  struct Case {
    const char* session;
    const char* passed;  // to CONNECTEM, "" when refused
    // A refused name leaves the current session as it was, here the default "AA" of a newly opened
    // session.
    const char* current;
  } cases[] = {
      {"b", "B", "B"}, {"*", "*", "*"}, {"xy", "XY", "XY"}, {"1", "", "AA"}, {"", "", "AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    open_session();
    entry<ResetProc>("HSQSTUB_RESET")();
    printed().clear();
    // N = 1 after the statement shows whether the script went on: 1 when the name was taken, 0
    // when the refusal stopped it.
    run(std::string("CONNECT \"") + c.session + "\"\nN = 1\n");
    if (*c.passed) {
      EXPECT_TRUE(called(std::string("CONNECTEM \"") + c.passed + "\"")) << calls();
      EXPECT_EQ(long_of(id_, "N"), 1);
    } else {
      EXPECT_EQ(last_printed(), "Expected connect values of \"A\" to \"Z\".");
      EXPECT_EQ(long_of(id_, "N"), 0);
      // The letters are checked before connecting, so a bad name never reaches the library.
      EXPECT_EQ(count_of("CONNECTEM"), 0);
    }
    EXPECT_EQ(layer()->GETSESSIONNAME(), c.current);
  }
}

TEST_F(HostTest, DisconnectRefusesTheStarAndGoesBackToTheDefaultSession) {
  open_session();
  // CONNECT takes the star, but DISCONNECT does not: it stops the script before any call to the
  // library.
  run("DISCONNECT \"*\"\nN = 1\n");
  EXPECT_EQ(last_printed(), "Expected connect values of \"A\" to \"Z\".");
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(count_of("DISCONNECTEM"), 0);
  // After the disconnect no session is current, so the SCREENSIZE in kReadSize connects again on
  // demand, and it does so as "AA" and not as the "C" used before.
  ASSERT_EQ(run(std::string("CONNECT \"c\"\nDISCONNECT \"c\"\n") + kReadSize), 0u) << last_printed();
  EXPECT_TRUE(called("DISCONNECTEM \"C\""));
  EXPECT_TRUE(called("CONNECTEM \"AA\"")) << calls();
  EXPECT_EQ(result_code(id_), 0);
}

TEST_F(HostTest, SettingsPassTheirFlagsAndStoreTheirType) {
  struct Case {
    const char* line;
    const char* call;
    // The type the layer must hold after the line: 200, 201 or 202, the same numbers that
    // EMULATION passes to the library.
    int type;
  } cases[] = {
      {"SETTN3270 \"h\", 1, 2, \"nonextendedds\"", "SETTN3270 \"h\",1,2,0", 200},
      {"SETTN3270 \"h\", 1, 2, \"ExtendedDS\"", "SETTN3270 \"h\",1,2,1", 200},
      {"SETTN3270 \"h\", 1, 2, \"\"", "SETTN3270 \"h\",1,2,1", 200},
      {"SETTN5250 \"h\", 3, 4, \"Monochrome\"", "SETTN5250 \"h\",3,4,0", 201},
      {"SETTN5250 \"h\", 3, 4, \"COLOR\"", "SETTN5250 \"h\",3,4,1", 201},
      {"SETTELNET \"h\", 2323", "SETTELNET \"h\",2323", 202},
      {"SETSERIAL \"COM1\", 9600, 8, \"N\"", "SETSERIAL \"COM1\",9600,8,\"N\"", 202},
      {"SETPCSAPPC \"a\", \"b\"", "SETAPPC \"a\",\"b\"", 201},
      {"SETNWSAA3270 \"1\", \"2\", \"3\", \"4\", \"5\", \"6\", 7", "SETNWSAA \"1\",\"2\",\"3\",\"4\",\"5\",\"6\",7", 200},
      {"SETNTSNA3270 \"n\"", "SETNTSNA \"n\"", 200},
      {"SETDFT 9", "SETDFT 9", 200},
      {"EMULATION \"tn5250\"", "EMULATION 201", 201},
  };
  open_session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    entry<ResetProc>("HSQSTUB_RESET")();
    // Each script first selects telnet, type 202, so a 200 or 201 found afterwards can only come
    // from the line under test and not from the previous case.
    ASSERT_EQ(run(std::string("EMULATION \"TELNET\"\n") + c.line + "\n"), 0u) << last_printed();
    EXPECT_TRUE(called(c.call)) << calls();
    EXPECT_EQ(layer()->GETEMULATION(), c.type);
  }
  // A refused setting leaves the type and gives its status as the result.
  entry<ResetProc>("HSQSTUB_RESET")();
  // The refusal is met after EMULATION has stored 202. The type must change only once the library
  // accepts the setting, so 202 stays, 14 becomes the result and the script runs on to N = 3.
  answer("SETTN3270", FALSE, 14);
  ASSERT_EQ(run("EMULATION \"telnet\"\nSETTN3270 \"h\", 1, 2, \"\"\nN = 3\n"), 0u);
  EXPECT_EQ(layer()->GETEMULATION(), 202);
  EXPECT_EQ(result_code(id_), 14);
  EXPECT_EQ(long_of(id_, "N"), 3);
}

TEST_F(HostTest, TelnetRefusesTheScreenWritingStatements) {
  // READATTRIBUTE returns its values through variables, so its entry brings its own Dim line; the
  // other statements stand alone.
  for (const char* line : {"WRITESCREEN \"x\", 1, 1", "SETCURSOR 1, 1", "SETPROFILE \"A\", \"p\"", "SETCONFIGFILE \"A\", \"f\"",
                           "Dim a As Integer, b As Integer\nREADATTRIBUTE 1, 1, a, b"}) {
    SCOPED_TRACE(line);
    open_session();
    entry<ResetProc>("HSQSTUB_RESET")();
    printed().clear();
    run(std::string("SETTELNET \"h\", 23\n") + line + "\nN = 1\n");
    EXPECT_EQ(last_printed(), "Error command not relevent to current emulation .");
    EXPECT_EQ(long_of(id_, "N"), 0);
    // The check on the type comes before connecting on demand, so a refused statement opens no
    // session.
    EXPECT_EQ(count_of("CONNECTEM"), 0);
  }
}

TEST_F(HostTest, SearchKeepsTheStartPositionWhenConnectingFails) {
  open_session();
  answer("CONNECTEM", FALSE, 13);
  // Both variables start at 9, so finding 3 and 4 afterwards proves that the statement wrote the
  // start position into them, even though no search took place.
  ASSERT_EQ(run("Dim r As Integer, c As Integer\nr = 9: c = 9\nSEARCH \"x\", 3, 4, r, c\nN = r\nM = c\n"), 0u)
      << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 3);
  EXPECT_EQ(long_of(id_, "M"), 4);
  EXPECT_EQ(result_code(id_), 13);
  // Found: the position the library gives; absent (status 7): 0, 0 and code 7.
  entry<ResetProc>("HSQSTUB_RESET")();
  // The two answers are used in turn, one for each SEARCH: the first gives 5 and 6, so N = 5 * 100
  // + 6 = 506, the second gives 0 and 0, so M = 0.
  answer("SEARCHEM", TRUE, 0, 5, 6);
  answer("SEARCHEM", TRUE, 7, 0, 0);
  ASSERT_EQ(run("Dim r As Integer, c As Integer\nSEARCH \"x\", 3, 4, r, c\nN = r * 100 + c\n"
                "SEARCH \"y\", 1, 1, r, c\nM = r * 100 + c\n"),
            0u);
  EXPECT_TRUE(called("SEARCHEM \"x\",3,4")) << calls();
  EXPECT_EQ(long_of(id_, "N"), 506);
  EXPECT_EQ(long_of(id_, "M"), 0);
  EXPECT_EQ(result_code(id_), 7);
}

TEST_F(HostTest, CaptureOnModesAndCaptureOffByType) {
  struct Case {
    const char* mode;
    // The mode word becomes the last number of the call, 1 for Append and 2 for Overwrite, in
    // upper or lower case. Other words, and an empty one, stop the script before it connects.
    const char* call;  // "" when refused
  } cases[] = {{"Append", "CAPTUREON \"C:\\\\CAP.TXT\",1"}, {"overwrite", "CAPTUREON \"C:\\\\CAP.TXT\",2"}, {"NEW", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    open_session();
    entry<ResetProc>("HSQSTUB_RESET")();
    printed().clear();
    run(std::string("CAPTUREON \"C:\\\\CAP.TXT\", \"") + c.mode + "\"\nN = 1\n");
    if (*c.call) {
      EXPECT_TRUE(called(c.call)) << calls();
      EXPECT_EQ(long_of(id_, "N"), 1);
    } else {
      EXPECT_EQ(last_printed(), "Error CaptureOn/OF");
      EXPECT_EQ(count_of("CONNECTEM"), 0);
      EXPECT_EQ(long_of(id_, "N"), 0);
    }
  }
  // On a 3270 session CAPTUREOFF does nothing and leaves the result as it was.
  open_session();
  entry<ResetProc>("HSQSTUB_RESET")();
  QVHSQ_SETGLOBALSTRINGVAR(id_, "S", "");
  // 44 is a marker put in by the script itself: if CAPTUREOFF set a result on a 3270 session, N
  // would show that instead.
  ASSERT_EQ(run("SETDFT 1\nQV_ResultCode = 44\nCAPTUREOFF\nN = QV_ResultCode\n"), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 44);
  EXPECT_EQ(count_of("CAPTUREOFF"), 0);
  // On telnet its answer decides: 0 stops the script without a message.
  answer("CAPTUREOFF", FALSE, 0);
  printed().clear();
  run("SETTELNET \"h\", 23\nCAPTUREOFF\nN = 2\n");
  EXPECT_EQ(count_of("CAPTUREOFF"), 1);
  // Globals keep their values between runs of one session, so N still holds the 44 of the run
  // before; N = 2 was not reached.
  EXPECT_EQ(long_of(id_, "N"), 44);
  EXPECT_TRUE(printed().empty()) << last_printed();
}

TEST_F(HostTest, ReadScreenLengthIsCheckedBeforeItSizesTheBuffer) {
  open_session();
  answer("READSCREEN", TRUE, 0, 0, 0, "abcdef");
  struct Case {
    // Lengths from 0 to 7000 are read; 7001 and -1 give code 17 without a call and leave S
    // untouched, while the script goes on. Length 3 cuts "abcdef" to "abc", and 7000 yields just
    // the six characters there are.
    int length;
    const char* text;  // S afterwards
    LONG code;
  } cases[] = {{0, "", 0}, {3, "abc", 0}, {7000, "abcdef", 0}, {7001, "old", 17}, {-1, "old", 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    QVHSQ_SETGLOBALSTRINGVAR(id_, "S", "old");
    std::string before = calls();
    ASSERT_EQ(run("READSCREEN S, " + std::to_string(c.length) + ", 1, 1\nN = 1\n"), 0u) << last_printed();
    EXPECT_EQ(text_of(id_, "S"), c.text);
    EXPECT_EQ(result_code(id_), c.code);
    // The log grows from case to case, so the search starts where it ended before this run; a call
    // of an earlier case cannot count.
    bool read = calls().find("READSCREEN " + std::to_string(c.length) + ",1,1", before.size()) != std::string::npos;
    EXPECT_EQ(read, c.code == 0);
  }
}

TEST_F(HostTest, ActivateFailureAlwaysStopsAndKeepsTheSession) {
  open_session();
  // Status 13 would let the script go on if connecting on demand had failed with it; for ACTIVATE
  // the same status stops the script with a message.
  answer("ACTIVATE", FALSE, 13);
  run("ACTIVATE \"Q\"\nN = 1\n");
  EXPECT_EQ(last_printed(), "Error connecting to host session");
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(layer()->GETSESSIONNAME(), "AA");
  entry<ResetProc>("HSQSTUB_RESET")();
  ASSERT_EQ(run("ACTIVATEATPOS \"P\", 1, 2, 3, 4\nN = 2\n"), 0u);
  EXPECT_TRUE(called("ACTIVATEATPOS \"P\",1,2,3,4"));
  // The session name changes only when the activation succeeds: "Q" above was refused and left
  // "AA", "P" is accepted and becomes current.
  EXPECT_EQ(layer()->GETSESSIONNAME(), "P");
}

TEST_F(HostTest, SendKeyPasswordSendsTheClearTextOnTelnet) {
  open_session();
  std::string scrambled = QVSCRAMBLE(0, "pa55@@word");
  // The script carries only the scrambled text. The library must get the clear one with its "@@"
  // as it stands, neither doubled again nor reduced to one sign.
  ASSERT_EQ(run("SETTELNET \"h\", 23\nSENDKEYPASSWORD \"" + scrambled + "\"\n"), 0u) << last_printed();
  EXPECT_TRUE(called("SENDKEYEM \"pa55@@word\"")) << calls();
  EXPECT_EQ(result_code(id_), 0);
  // A refused key text gives its status.
  answer("SENDKEYEM", FALSE, 15);
  ASSERT_EQ(run("SETTELNET \"h\", 23\nSENDKEYFAST \"@X\"\nN = 4\n"), 0u);
  EXPECT_EQ(result_code(id_), 15);
  EXPECT_EQ(long_of(id_, "N"), 4);
}

TEST_F(HostTest, HideAndShowTheTimerAndTheEmulatorWindow) {
  open_session();
  HWND window = CreateWindow("STATIC", "emulator", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  entry<WindowProc>("HSQSTUB_WINDOW")(window);
  ASSERT_EQ(run("HIDE \"timer\"\nHIDE \"Emulation\"\n"), 0u) << last_printed();
  EXPECT_FALSE(layer()->ARENOTESSHOWN());
  // HIDE minimises the emulator window, and SHOW restores it; the window is not made invisible.
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(called("GETCONNECTIONWINDOW \"AA\""));
  ASSERT_EQ(run("HIDE \"Timer\"\nSHOW \"TIMER\"\nSHOW \"emulation\"\n"), 0u) << last_printed();
  EXPECT_TRUE(layer()->ARENOTESSHOWN());
  EXPECT_FALSE(IsIconic(window));
  // Any other word stops the script without a message.
  printed().clear();
  run("HIDE \"Clock\"\nN = 1\n");
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_TRUE(printed().empty());
  DestroyWindow(window);
}

TEST_F(HostTest, EndOfRunReleasesTheSessionAndEndsALineWait) {
  open_session();
  ASSERT_EQ(run("Dim w(1) As String, i As Integer\nw(0) = \"login:\"\nw(1) = \"$ \"\nSETTELNET \"h\", 23\n"
                "WAITLINETEXTS \"Set\", 0, i, w\nWAITLINETEXTS \"set\", 0, i, w\n"),
            0u)
      << last_printed();
  // The second Set, spelled in lower case, finds the wait already prepared and prepares nothing
  // anew. Dim w(1) has the elements 0 and 1, hence the count of 2 in the call.
  EXPECT_EQ(count_of("WAITLINEPREPARE"), 1);
  EXPECT_TRUE(called("WAITLINEPREPARE 2,\"login:\",\"$ \"")) << calls();
  std::string all = calls();
  // The script has no Clear, so the WAITSTOP comes from the end of the run, directly after the
  // session's release.
  EXPECT_NE(all.find("RELEASEHSQ\nWAITSTOP\n"), std::string::npos) << all;
  // A step of another name stops the script silently; off telnet the statement is refused.
  printed().clear();
  run("Dim w(0) As String, i As Integer\nSETTELNET \"h\", 23\nWAITLINETEXTS \"Reset\", 0, i, w\nN = 1\n");
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_TRUE(printed().empty());
  run("Dim w(0) As String, i As Integer\nSETDFT 1\nWAITLINETEXTS \"Wait\", 0, i, w\nN = 1\n");
  EXPECT_EQ(last_printed(), "Error command not relevent to current emulation .");
}

}  // namespace
