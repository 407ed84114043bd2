// The waiting statements over the HSQAPI stand-in: polls and their results, the guards, the
// countdown note, a stop and a WM_QUIT during a wait, the host's own timer 1, and SENDKEY's
// guarded send with its two waits.
#include "host_fixture.h"

#include <platform/gdi_testing.h>
#include <win/user.h>

#include <filesystem>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Checks what scripts get from the waiting statements and how long they take, with the library's
// answers queued beforehand. The session is opened with a real parent window and a known title, by
// which the countdown note is found. A run blocks until its script ends, so whatever must happen
// during a wait is handed to drive() first, as steps that return false until they have acted. Time
// limits tell a wait that ended early from one that ran out. The last test covers the arithmetic
// behind WAIT without any session.
class HostWaitTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    parent_ = CreateWindow("STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    open_session({}, parent_);
    layer()->SETTITLE("Host wait");
  }
  void TearDown() override {
    // The session was opened with this window as its parent, so the window is destroyed only after
    // the base class has finished.
    HostTest::TearDown();
    DestroyWindow(parent_);
  }
  // Gives null when no note is up, so the tests use it both to wait for the note and to check that
  // it has gone.
  HWND note() { return FindWindow(nullptr, "Host wait"); }
  static std::string shot(const char* name) {
    std::filesystem::create_directories(QVSH_SHOT_DIR);
    return std::string(QVSH_SHOT_DIR) + "/" + name;
  }
  // Seconds a run took.
  double timed_run(const std::string& script, DWORD* answer = nullptr) {
    // The steady clock never jumps, so a change of the system time during a run cannot spoil the
    // limits.
    auto start = std::chrono::steady_clock::now();
    DWORD a = run(script);
    if (answer) *answer = a;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  using Answers = std::vector<std::tuple<const char*, BOOL, int, int, int>>;
  // Runs the script over a fresh stand-in that answers as given; the seconds it took.
  double answered_run(const Answers& answers, const std::string& script) {
    entry<ResetProc>("HSQSTUB_RESET")();
    for (const auto& [name, result, status, a, b] : answers) answer(name, result, status, a, b);
    DWORD code = 0;
    double took = timed_run(script, &code);
    // A wait that times out or fails still lets the run answer 0; its outcome is in QV_ResultCode,
    // which the callers check themselves.
    EXPECT_EQ(code, 0u) << last_printed();
    return took;
  }
  HWND parent_ = nullptr;
};

TEST_F(HostWaitTest, PollsDecideTheResults) {
  struct Case {
    const char* name;
    Answers answers;
    std::string script;
    // A wait that runs out has a code of its own for each kind: 7 for texts, 2 for the cursor, 6
    // for an attribute. Here -1 means that the code is not compared.
    LONG code;
    // Packs the variables into one number: 409 is row 4, column 9, and 20405 is text 2 at row 4,
    // column 5. Texts count from 1 although the array starts at 0. With the empty array, i goes
    // from 3 to 0, so N = 0 + 1.
    LONG n;
    // 0.9 leaves no room for even one full second of waiting; 3.0 lets a timeout of one second run
    // out.
    double at_most;  // seconds
  } cases[] = {
      {"WAITTEXT absent with timeout 0 searches once",
       {{"SEARCHEM", TRUE, 7, 0, 0}},
       "Dim r As Integer, c As Integer\nWAITTEXT 0, \"x\", 2, 3, r, c\nN = r * 100 + c\n",
       7, 0, 0.9},
      {"WAITTEXT found at once",
       {{"SEARCHEM", TRUE, 0, 4, 9}},
       "Dim r As Integer, c As Integer\nWAITTEXT 5, \"x\", 2, 3, r, c\nN = r * 100 + c\n",
       0, 409, 0.9},
      {"WAITTEXT whose search fails gives the status",
       {{"SEARCHEM", FALSE, 2, 0, 0}},
       "Dim r As Integer, c As Integer\nWAITTEXT 5, \"x\", 2, 3, r, c\nN = 1\n",
       2, 1, 0.9},
      {"WAITCURSOR met at the first poll",
       {{"READCURSOR", TRUE, 0, 3, 7}},
       "WAITCURSOR 10, 3, 7\nN = 1\n", 0, 1, 0.9},
      {"WAITCURSOR not met",
       {{"READCURSOR", TRUE, 0, 3, 8}},
       "WAITCURSOR 1, 3, 7\nN = 1\n", 2, 1, 3.0},
      {"WAITATTRIBUTE with attribute 0 is never met",
       {{"READATTRIBUTE", TRUE, 0, 0, 0}},
       "SETDFT 1\nWAITATTRIBUTE 1, 1, 1, 0\nN = 1\n", 6, 1, 3.0},
      {"WAITTEXTS finds the second text",
       {{"SEARCHEM", TRUE, 7, 0, 0}, {"SEARCHEM", TRUE, 0, 4, 5}},
       "Dim w(2) As String, r As Integer, c As Integer, i As Integer\nw(0) = \"a\": w(1) = \"b\": w(2) = \"c\"\n"
       "WAITTEXTS 5, r, c, i, w\nN = i * 10000 + r * 100 + c\n",
       0, 20405, 0.9},
      {"WAITTEXTS with an empty array times out",
       {},
       "Dim w() As String, r As Integer, c As Integer, i As Integer\ni = 3\nWAITTEXTS 1, r, c, i, w\nN = i + 1\n",
       7, 1, 3.0},
      {"WAITX ready",
       {{"WAITX", TRUE, 0, 0, 0}},
       "Dim i As Integer\nWAITX 5, i\nN = i + 10\n", -1, 11, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one session, so the code is set to a value none of them expects; a result
    // left over from the case before cannot pass.
    QVHSQ_SETGLOBALLONGVAR(id_, "QV_ResultCode", -1);
    EXPECT_LE(answered_run(c.answers, c.script), c.at_most);
    EXPECT_EQ(long_of(id_, "N"), c.n);
    if (c.code >= 0) {
      EXPECT_EQ(result_code(id_), c.code);
    }
  }
  // WAITTEXT with timeout 0 searched exactly once.
  entry<ResetProc>("HSQSTUB_RESET")();
  answer("SEARCHEM", TRUE, 7, 0, 0);
  run("Dim r As Integer, c As Integer\nWAITTEXT 0, \"x\", 2, 3, r, c\n");
  EXPECT_EQ(count_of("SEARCHEM"), 1);
}

TEST_F(HostWaitTest, GuardsRefuseInsideAnEventAndByEmulation) {
  run("Sub Inner\n  Dim i As Integer\n  DELAY 30\n  M = 1\n  WAITX 1, i\n  M = 2\nEnd Sub\nENABLE \"Inner\"\nN = 3\n");
  EXPECT_EQ(last_printed(), "Error command not allowed inside event");
  // WAITX is refused and stops the procedure before M = 2. Had DELAY 30 really waited, this test
  // would take half a minute.
  EXPECT_EQ(long_of(id_, "M"), 1);  // DELAY returned at once inside the event
  EXPECT_EQ(count_of("CONNECTEM"), 0);
  printed().clear();
  // WAITX is refused on telnet as well, this time because of the type and outside any event.
  run("Dim i As Integer\nSETTELNET \"h\", 23\nWAITX 1, i\nN = 4\n");
  EXPECT_EQ(last_printed(), "Error command not relevent to current emulation .");
  // The line wait's Wait before any Set leaves the result as it was.
  ASSERT_EQ(run("Dim w(0) As String, i As Integer\nSETTELNET \"h\", 23\nQV_ResultCode = 44\n"
                "WAITLINETEXTS \"Wait\", 5, i, w\nN = QV_ResultCode\n"),
            0u);
  EXPECT_EQ(long_of(id_, "N"), 44);
}

TEST_F(HostWaitTest, LineWaitSetWaitCheckAndSendAndWait) {
  // Index -1 means that no text has come yet, so the wait asks again. The next answer, index 1, is
  // the second text, and the script sees it as i = 2.
  answer("WAITFORTEXT", TRUE, 0, -1);
  answer("WAITFORTEXT", TRUE, 0, 1);
  ASSERT_EQ(run("Dim w(1) As String, i As Integer\nw(0) = \"a\": w(1) = \"b\"\nSETTELNET \"h\", 23\n"
                "WAITLINETEXTS \"Set\", 0, i, w\nWAITLINETEXTS \"Wait\", 5, i, w\nN = i\nWAITLINETEXTS \"Check\", 0, i, w\n"
                "M = i\nWAITLINETEXTS \"Clear\", 0, i, w\n"),
            0u)
      << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 2);
  // Check finds the text that already came and gives the same number as the Wait before it.
  EXPECT_EQ(long_of(id_, "M"), 2);
  EXPECT_EQ(result_code(id_), 0);
  // Two SENDANDWAIT in a row each prepare their own text and send their keys.
  entry<ResetProc>("HSQSTUB_RESET")();
  // Index 0 answers both statements, the last answer being kept, so each finds its only text.
  answer("WAITFORTEXT", TRUE, 0, 0);
  ASSERT_EQ(run("SETTELNET \"h\", 23\nSENDANDWAIT \"ls@E\", 5, \"$ \"\nSENDANDWAIT \"pwd@E\", 5, \"/\"\n"), 0u) << last_printed();
  std::string all = calls();
  size_t first = all.find("WAITLINEPREPARE 1,\"$ \"");
  size_t second = all.find("WAITLINEPREPARE 1,\"/\"");
  ASSERT_NE(first, std::string::npos) << all;
  ASSERT_NE(second, std::string::npos) << all;
  // The first wait has to be ended before the second text can be prepared; otherwise the second
  // statement would go on watching for "$ ".
  EXPECT_NE(all.find("WAITSTOP", first), std::string::npos);
  EXPECT_LT(all.find("SENDKEYEM \"ls@E\""), second);
  EXPECT_EQ(result_code(id_), 0);
}

// SENDANDWAIT and SENDANDWAITARR take the session once for the keys and the wait, on a telnet
// session (line wait) as on the others (SENDKEY's guarded send, then the search).
TEST_F(HostWaitTest, SendAndWaitConnectsOnce) {
  struct Case {
    const char* name;
    // In the 3270 array case the first search answers position 0, 0, which counts as not found
    // even with status 0; the second, at 2, 3, decides and gives i = 2.
    Answers answers;
    std::string script;
    // Empty key text sends nothing and goes straight to the search, hence 0 in that case.
    int keys;  // SENDKEYEM calls
    LONG code;
    LONG n;
  } cases[] = {
      {"telnet, one text",
       {{"WAITFORTEXT", TRUE, 0, 0, 0}},
       "SETTELNET \"h\", 23\nSENDANDWAIT \"ls@E\", 5, \"$ \"\nN = 1\n", 1, 0, 1},
      {"telnet, array",
       {{"WAITFORTEXT", TRUE, 0, 1, 0}},
       "Dim w(1) As String, i As Integer\nw(0) = \"a\": w(1) = \"b\"\nSETTELNET \"h\", 23\n"
       "SENDANDWAITARR \"ls@E\", 5, w, i\nN = i\n",
       1, 0, 2},
      {"3270, one text",
       {{"WAITX", TRUE, 0, 0, 0}, {"SEARCHEM", TRUE, 0, 4, 9}},
       "SETDFT 1\nSENDANDWAIT \"abc\", 5, \"x\"\nN = 1\n", 1, 0, 1},
      {"3270, array",
       {{"WAITX", TRUE, 0, 0, 0}, {"SEARCHEM", TRUE, 0, 0, 0}, {"SEARCHEM", TRUE, 0, 2, 3}},
       "Dim w(1) As String, i As Integer\nw(0) = \"a\": w(1) = \"b\"\nSETDFT 1\nSENDANDWAITARR \"abc\", 5, w, i\nN = i\n",
       1, 0, 2},
      {"3270 without keys",
       {{"SEARCHEM", TRUE, 0, 4, 9}},
       "SETDFT 1\nSENDANDWAIT \"\", 5, \"x\"\nN = 1\n", 0, 0, 1},
      {"session refused: no keys, no wait",
       {{"CONNECTEM", FALSE, 5, 0, 0}},
       "SETDFT 1\nSENDANDWAIT \"abc\", 5, \"x\"\nN = 1\n", 0, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts allow 5 seconds, so staying within 2 shows that no wait ran to its end.
    EXPECT_LE(answered_run(c.answers, c.script), 2.0);
    EXPECT_EQ(count_of("CONNECTEM"), 1) << calls();
    EXPECT_EQ(count_of("SENDKEYEM"), c.keys) << calls();
    EXPECT_EQ(result_code(id_), c.code);
    EXPECT_EQ(long_of(id_, "N"), c.n);
    if (c.code != 0) {
      // When the session is refused its status becomes the result, and neither the wait for the
      // host nor the search is tried.
      EXPECT_EQ(count_of("SEARCHEM") + count_of("WAITX"), 0) << calls();
    }
  }
}

TEST_F(HostWaitTest, SendKeyWaitsForTheHostBeforeAndAfter) {
  struct Case {
    const char* name;
    // A single answer serves the wait before the keys and the one after them, because the last one
    // stays; two answers are needed only where the second wait is to differ.
    std::vector<std::tuple<BOOL, int>> waitx;  // answers of WAITX in turn
    BOOL sent;
    int sent_status;
    // Status 5 from the wait after the keys reaches the script as 15, though the keys did go out;
    // a refusal of the keys passes on its own status, here 15 too.
    LONG code;
    int keys;   // SENDKEYEM calls
  } cases[] = {
      {"ready before and after", {{TRUE, 0}}, TRUE, 0, 0, 1},
      {"after the keys the host answers 5", {{TRUE, 0}, {FALSE, 5}}, TRUE, 0, 15, 1},
      {"keys refused give their status and no second wait", {{TRUE, 0}}, FALSE, 15, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entry<ResetProc>("HSQSTUB_RESET")();
    for (const auto& [result, status] : c.waitx) answer("WAITX", result, status);
    answer("SENDKEYEM", c.sent, c.sent_status);
    DWORD code = 0;
    double took = timed_run("SETDFT 1\nSENDKEY \"abc\"\nN = 1\n", &code);
    EXPECT_EQ(code, 0u) << last_printed();
    EXPECT_LE(took, 2.0);
    EXPECT_EQ(result_code(id_), c.code);
    EXPECT_EQ(count_of("SENDKEYEM"), c.keys);
    if (!c.sent) {
      // The one WAITX is the wait before the keys; once they are refused there is nothing to wait
      // for.
      EXPECT_EQ(count_of("WAITX"), 1);
    }
  }
}

TEST_F(HostWaitTest, NoteCountsDownAndCancelEndsTheWait) {
  std::string shown;
  // The first step holds back until the note is up and keeps its countdown text; the second
  // presses Cancel. Reading first matters, as the note is gone after that.
  drive({[&] {
           HWND n = note();
           if (!n) return false;
           char text[32] = {};
           GetDlgItemText(n, 1001, text, sizeof text);
           shown = text;
           platform::testing::save_window_png(n, shot("qvscripthost_delay_note.png"));
           return true;
         },
         [&] {
           HWND n = note();
           if (n) PostMessage(n, WM_COMMAND, IDCANCEL, 0);
           return true;
         }});
  // The text is reported absent at each poll, so only the Cancel can end the wait well before its
  // 30 seconds.
  answer("SEARCHEM", TRUE, 7, 0, 0);
  DWORD code = 0;
  double took = timed_run("Dim r As Integer, c As Integer\nWAITTEXT 30, \"x\", 1, 1, r, c\nN = 1\n", &code);
  EXPECT_EQ(code, 0u);
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(shown, "30");
  // Cancel gives the same code as a timeout, and the script goes on with the next statement.
  EXPECT_EQ(result_code(id_), 7);
  EXPECT_EQ(long_of(id_, "N"), 1);
  EXPECT_EQ(note(), nullptr);
  // With the timer hidden no note comes up; DELAY 2 still waits, counting whole seconds of the
  // clock (so between one and two seconds).
  bool saw_note = false;
  drive({[&] {
    saw_note = saw_note || note() != nullptr;
    // Never reports itself done, so it goes on looking for a note throughout the run instead of
    // stopping after one look.
    return false;
  }});
  took = timed_run("HIDE \"Timer\"\nDELAY 2\nN = 2\n");
  EXPECT_FALSE(saw_note);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(long_of(id_, "N"), 2);
}

TEST_F(HostWaitTest, StopAndQuitEndAWaitAndTheHostTimerSurvives) {
  // The minute is far longer than the test, so this timer is still pending when it is checked.
  SetTimer(parent_, 1, 60000, nullptr);  // the host's own timer 1
  drive({[&] {
    if (!note()) return false;
    // The stop is asked for while DELAY is waiting. It must end the wait as well as the script, so
    // N = 1 is never reached.
    QVHSQ_STOPEXECUTE(id_);
    return true;
  }});
  double took = timed_run("DELAY 30\nN = 1\n");
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(long_of(id_, "N"), 0);
  EXPECT_EQ(note(), nullptr);
  // KillTimer succeeds only if the timer still exists, so a wait that used and removed number 1 on
  // the parent window would be caught here.
  EXPECT_TRUE(KillTimer(parent_, 1));  // still there

  drive({[&] {
    if (!note()) return false;
    PostQuitMessage(7);
    return true;
  }});
  took = timed_run("DELAY 30\nN = 2\n");
  EXPECT_LT(took, 10.0);
  MSG msg;
  // The wait ends on WM_QUIT but must leave it, with its exit code 7, for the host's own message
  // loop. Taking it out of the queue here also keeps it from ending later waits.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(HostWaitTest, WaitShowsItsTargetTime) {
  // The target as the fields were read: two digits at least, a wide or negative field whole.
  struct Case {
    const char* time;
    const char* target;
  } cases[] = {{"12", "12:00:00"}, {"7:5", "07:05:00"}, {"-1:100:3", "-1:100:03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    std::string target, now;
    drive({[&] {
      HWND n = note();
      if (!n) return false;
      char text[32] = {};
      GetDlgItemText(n, 1003, text, sizeof text);
      target = text;
      GetDlgItemText(n, 1002, text, sizeof text);
      now = text;
      platform::testing::save_window_png(n, shot("qvscripthost_wait_note.png"));
      // Without the Cancel the script would wait until the given time of day.
      PostMessage(n, WM_COMMAND, IDCANCEL, 0);
      return true;
    }});
    // N is set back first because the cases share a session, and the previous one left it at 1.
    ASSERT_EQ(run("N = 0\nWAIT \"" + std::string(c.time) + "\"\nN = 1\n"), 0u);
    EXPECT_EQ(target, c.target);
    // Eight characters are the length of a time such as 07:05:00; the value itself depends on the
    // clock and is not compared.
    EXPECT_EQ(now.size(), 8u) << now;
    EXPECT_EQ(long_of(id_, "N"), 1);
  }
}

}  // namespace

#include "wait_time.h"

namespace {

TEST(WaitTimeTest, FieldsAndSecondsToTheTarget) {
  struct Case {
    const char* text;
    // Missing fields and those without a number are 0, a leading blank and a sign are accepted,
    // and a fourth field is ignored. Twenty nines are held at 1000000000.
    long h, m, s;
    int now_h, now_m, now_s;
    // A target already past means the next day: 10:30:14 seen at 10:30:15 is -1 + 86400 = 86399,
    // and minute -5 at midnight is -300 + 86400 = 86100. An equal time gives 0, and a result too
    // large for 32 bits is held at INT32_MAX.
    int32_t seconds;
  } cases[] = {
      {"12", 12, 0, 0, 11, 59, 0, 60},
      {"10:30:15", 10, 30, 15, 10, 30, 15, 0},
      {"10:30:14", 10, 30, 14, 10, 30, 15, 86399},
      {" +1:2:3:4", 1, 2, 3, 0, 0, 0, 3723},
      {"x:-5", 0, -5, 0, 0, 0, 0, 86100},
      {"", 0, 0, 0, 0, 0, 1, 86399},
      {"99999999999999999999", 1000000000, 0, 0, 0, 0, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long fields[3];
    qvscripthost::wait_fields(c.text, fields);
    EXPECT_EQ(fields[0], c.h);
    EXPECT_EQ(fields[1], c.m);
    EXPECT_EQ(fields[2], c.s);
    struct tm now {};
    now.tm_hour = c.now_h;
    now.tm_min = c.now_m;
    now.tm_sec = c.now_s;
    EXPECT_EQ(qvscripthost::wait_seconds(fields, now), c.seconds);
  }
}

}  // namespace
