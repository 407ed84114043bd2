// Stepping a program line by line: over and into calls, the positions before the start and after
// the end, values as text at a stop, Subs run by name between and inside steps, run-time errors
// and failing callbacks in a step, giving a stopped run up, and two contexts stepped in turn.
#include "enable_host.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Stop = std::pair<int, int32_t>;  // chunk, position

// One step; 'o' over, 'i' into.
Stop step(int32_t context, char mode, int32_t* status = nullptr) {
  int16_t chunk = -5;
  int32_t position = -5;
  int32_t s = mode == 'i' ? ENSTEPINTO(context, &chunk, &position) : ENSTEPOVER(context, &chunk, &position);
  if (status) *status = s;
  else EXPECT_EQ(s, 0);
  return {chunk, position};
}

std::string value(int32_t context, const char* name) {
  char buffer[256];
  if (ENGETVALUETEXT(context, name, buffer, sizeof buffer) != 0) return "(unknown)";
  return buffer;
}

const char* const kDeclarations =
    "Declare Sub QVVSI_CALL Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Name$)\r\n"
    "Dim g As Integer\r\n";

// Line numbers in the chunk are the ones the tests expect.
const char* const kProgram =
    "Function Twice(ByVal n As Integer) As Integer\r\n"  // 1
    "  Dim t As Integer\r\n"                              // 2
    "  t = n * 2\r\n"                                     // 3
    "  Twice = t\r\n"                                     // 4
    "End Function\r\n"                                    // 5
    "Sub Main\r\n"                                        // 6
    "  Dim k As Integer\r\n"                              // 7
    "  k = Twice(3)\r\n"                                  // 8
    "  ' a comment\r\n"                                   // 9
    "  g = Twice(k) + Twice(1)\r\n"                       // 10
    "  QVVSI_CALL 0, \"Told\"\r\n"                        // 11
    "  Print k; g\r\n"                                    // 12
    "End Sub\r\n"                                         // 13
    "Sub Told\r\n"                                        // 14
    "  Print \"told\"\r\n"                                // 15
    "End Sub\r\n"                                         // 16
    "Sub StopExecute\r\n'Enable Bug \r\n End \r\nEnd Sub\r\n";

void load(EngineHost& host) {
  ASSERT_EQ(ENREGISTERLIBRARY(host.context, "QVTEST.DLL", test_library()), 0);
  use_context(host.context);
  host.add(kDeclarations);
  host.add(kProgram);
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
}

TEST(EnableStep, OverAndIntoVisitTheirLines) {
  struct Case {
    const char* modes;
    std::vector<Stop> stops;
  } cases[] = {
      // Over: the lines of Main only; the native call runs Told by name without stopping in it.
      {"oooooo", {{2, 8}, {2, 10}, {2, 11}, {2, 12}, {2, 13}, {0, -1}}},
      // Into: each call of Twice from its first executable line (Dim is no stop) to End Function,
      // then back on the calling line before the rest of it runs.
      {"iiiiiiiiiiiiiiiiii",
       {{2, 8}, {2, 3}, {2, 4}, {2, 5}, {2, 8}, {2, 10}, {2, 3}, {2, 4}, {2, 5}, {2, 10}, {2, 3}, {2, 4}, {2, 5},
        {2, 10}, {2, 11}, {2, 12}, {2, 13}, {0, -1}}},
      // Into a call, then over: leaving Twice stops on the calling line, and the rest of that line
      // (the second call) is stepped over.
      {"ooioooo", {{2, 8}, {2, 10}, {2, 3}, {2, 4}, {2, 5}, {2, 10}, {2, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    EngineHost host;
    load(host);
    std::vector<Stop> got;
    for (const char* m = c.modes; *m; ++m) got.push_back(step(host.context, *m));
    EXPECT_EQ(got, c.stops);
    // Whatever is left runs to the end on ENRUN, and the output is the whole program's.
    if (got.back().second != -1) {
      EXPECT_EQ(host.run(), 0);
    }
    EXPECT_EQ(host.text(), "told\n 6  14 \n");
  }
}

TEST(EnableStep, AStepIntoAStatementWrapperComesBackOnTheCallingLine) {
  // The debugger's step into a statement: into the wrapper (the last chunk), over while there,
  // then over once more, which must land on the script's next line.
  EngineHost host;
  ASSERT_EQ(ENREGISTERLIBRARY(host.context, "QVTEST.DLL", test_library()), 0);
  use_context(host.context);
  host.add(kDeclarations);
  host.add("Sub Main\r\n  g = 1\r\n  CALLIT \"Told\"\r\n  g = 2\r\nEnd Sub\r\nSub Told\r\n  Print \"told\"\r\nEnd Sub\r\n");
  host.add("Sub CALLIT(ByVal Name$)\r\ncall QVVSI_CALL(0,Name$)\r\nEnd Sub\r\n");
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  EXPECT_EQ(step(host.context, 'o'), Stop(2, 2));
  EXPECT_EQ(step(host.context, 'o'), Stop(2, 3));
  std::vector<Stop> got{step(host.context, 'i')};
  while (got.back().first == 3) got.push_back(step(host.context, 'o'));
  got.push_back(step(host.context, 'o'));
  std::vector<Stop> expected = {{3, 2}, {3, 3}, {2, 3}, {2, 4}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(host.text(), "told\n");
  EXPECT_EQ(value(host.context, "g"), "1");
}

TEST(EnableStep, PositionsBeforeTheStartAndAfterTheEnd) {
  EngineHost host;
  int16_t chunk = 0;
  int32_t position = 0;
  EXPECT_EQ(ENSTEPOVER(host.context, &chunk, &position), ENABLE_E_STATE);  // nothing linked
  EXPECT_EQ(ENSTEPINTO(987654, &chunk, &position), ENABLE_E_UNEXPECTED);
  // A program without Main steps through its module-level lines in chunk order.
  host.add("x = 1\r\n\r\n' nothing\r\nx = x + 1\r\n");
  host.add("Print x\r\n");
  ASSERT_EQ(host.link(), 0);
  EXPECT_EQ(ENSTEPOVER(host.context, nullptr, &position), ENABLE_E_INVALIDARG);
  EXPECT_EQ(step(host.context, 'o'), Stop(1, 1));
  EXPECT_EQ(step(host.context, 'i'), Stop(1, 4));
  EXPECT_EQ(step(host.context, 'o'), Stop(2, 1));
  EXPECT_TRUE(host.lines.empty());
  EXPECT_EQ(step(host.context, 'o'), Stop(0, -1));
  EXPECT_EQ(host.text(), " 2 \n");
  // An ended run stays ended for steps; linking again starts from before the first line.
  EXPECT_EQ(step(host.context, 'i'), Stop(0, -1));
  ASSERT_EQ(host.link(), 0);
  EXPECT_EQ(step(host.context, 'o'), Stop(1, 1));
}

TEST(EnableStep, ValuesAsTextInTheScopeOfTheStop) {
  EngineHost host;
  load(host);
  for (const char* m = "ooi"; *m; ++m) step(host.context, *m);  // stopped at t = n * 2 in Twice(6)
  EXPECT_EQ(value(host.context, "n"), "6");
  EXPECT_EQ(value(host.context, "T"), "0");
  EXPECT_EQ(value(host.context, "k"), "(unknown)");  // Main's local, not in Twice's scope
  step(host.context, 'o');
  EXPECT_EQ(value(host.context, "t"), "12");
  for (const char* m = "ooo"; *m; ++m) step(host.context, *m);  // End Function, line 10, line 11
  EXPECT_EQ(value(host.context, "k"), "6");
  EXPECT_EQ(value(host.context, "g"), "14");
  EXPECT_EQ(value(host.context, "n"), "(unknown)");
}

TEST(EnableStep, EndInASubRunByNameBetweenStepsEndsTheRun) {
  EngineHost host;
  load(host);
  step(host.context, 'o');
  // A Sub without End runs at once and the stopped run goes on afterwards.
  EXPECT_EQ(ENCALLBYNAME(host.context, "Told", 0, 0), 0);
  EXPECT_EQ(host.text(), "told\n");
  EXPECT_EQ(step(host.context, 'o'), Stop(2, 10));
  EXPECT_EQ(ENCALLBYNAME(host.context, "StopExecute", 0, 0), 0);
  EXPECT_EQ(step(host.context, 'i'), Stop(0, -1));
  EXPECT_EQ(host.text(), "told\n");
  EXPECT_TRUE(host.records.empty());
}

TEST(EnableStep, RunTimeErrorsEndAStep) {
  struct Case {
    const char* program;
    int steps_before;
    const char* text;
    int line;
  } cases[] = {
      {"Sub Main\r\n  Dim k As Integer\r\n  k = 32767\r\n  k = k + 1\r\nEnd Sub\r\n", 2, "Run-time error 6: Overflow", 4},
      // Unbounded recursion on the run's own stack is error 28, not a crash.
      {"Function R(n)\r\n  R = R(n + 1)\r\nEnd Function\r\nSub Main\r\n  Print R(1)\r\nEnd Sub\r\n", 1,
       "Run-time error 28: Out of stack space", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EngineHost host;
    host.add(c.program);
    ASSERT_EQ(host.link(), 0);
    for (int k = 0; k < c.steps_before; ++k) step(host.context, 'o');
    int32_t status = 0;
    EXPECT_EQ(step(host.context, 'o', &status), Stop(0, -1));
    EXPECT_EQ(status, ENABLE_E_RUNTIME);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].status, ENABLE_E_FAIL);
    EXPECT_EQ(host.records[0].text, c.text);
    EXPECT_EQ(host.records[0].chunk, 1);
    EXPECT_EQ(host.records[0].line, c.line);
  }
}

int g_yields = 0;
int g_fail_at = 0;
int32_t g_reentered = 0;
int32_t on_yield(int32_t context) {
  ++g_yields;
  int16_t chunk = 0;
  int32_t position = 0;
  g_reentered = ENSTEPOVER(context, &chunk, &position);  // a step cannot start inside a step
  return g_fail_at && g_yields >= g_fail_at ? ENABLE_CALLBACK_FAILED : 0;
}

TEST(EnableStep, AStepPumpsTheYieldCallback) {
  platform::testing::set_manual_clock(true);
  for (int fail_at : {0, 5}) {
    SCOPED_TRACE(fail_at);
    g_yields = 0;
    g_fail_at = fail_at;
    EngineHost host;
    ENSETYIELDCALLBACK(host.context, &on_yield);
    host.add("Dim n As Long\r\nDo While n < 50000: n = n + 1: Loop\r\nPrint n\r\n");
    ASSERT_EQ(host.link(), 0);
    EXPECT_EQ(step(host.context, 'o'), Stop(1, 2));
    EXPECT_EQ(g_yields, 0);
    int32_t status = 0;
    Stop after = step(host.context, 'o', &status);
    EXPECT_GT(g_yields, 4);
    EXPECT_EQ(g_reentered, ENABLE_E_STATE);
    if (fail_at) {
      EXPECT_EQ(status, ENABLE_E_RUNTIME);
      EXPECT_EQ(after, Stop(0, -1));
      ASSERT_EQ(host.records.size(), 1u);
      EXPECT_EQ(host.records[0].text, "Run-time error 18: User interrupt occurred");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(after, Stop(1, 3));
    }
    ENSETYIELDCALLBACK(host.context, nullptr);
  }
  g_fail_at = 0;
  platform::testing::set_manual_clock(false);
}

TEST(EnableStep, AStoppedRunIsGivenUpByLinkAndClose) {
  // Stopped deep inside calls, with strings and arrays alive on the run's stack: closing the
  // context or linking again unwinds them (the leak checker sees any left behind).
  const char* program =
      "Sub Deep(ByVal d As Integer, s As String)\r\n"
      "  Dim a(3) As String\r\n"
      "  a(1) = s & d\r\n"
      "  If d > 0 Then Deep d - 1, a(1) Else Print a(1)\r\n"
      "End Sub\r\n"
      "Sub Main\r\n  Deep 5, \"text\"\r\nEnd Sub\r\n";
  {
    EngineHost host;
    host.add(program);
    ASSERT_EQ(host.link(), 0);
    for (int k = 0; k < 8; ++k) step(host.context, 'i');
    EXPECT_EQ(value(host.context, "d"), "2");
    ASSERT_EQ(host.link(), 0);
    EXPECT_EQ(value(host.context, "d"), "(unknown)");
    for (int k = 0; k < 9; ++k) step(host.context, 'i');
    EXPECT_EQ(value(host.context, "s"), "text543");
  }
  EngineHost after;
  after.add(program);
  ASSERT_EQ(after.link(), 0);
  EXPECT_EQ(after.run(), 0);
  EXPECT_EQ(after.text(), "text543210\n");
}

TEST(EnableStep, TwoContextsSteppedInTurn) {
  EngineHost a, b;
  a.add("Print \"a1\"\r\nPrint \"a2\"\r\n");
  b.add("Sub Main\r\n  Print \"b1\"\r\n  Print \"b2\"\r\nEnd Sub\r\n");
  ASSERT_EQ(a.link(), 0);
  ASSERT_EQ(b.link(), 0);
  EXPECT_EQ(step(a.context, 'o'), Stop(1, 1));
  EXPECT_EQ(step(b.context, 'o'), Stop(1, 2));
  EXPECT_EQ(step(a.context, 'o'), Stop(1, 2));
  EXPECT_EQ(step(b.context, 'i'), Stop(1, 3));
  EXPECT_EQ(a.text(), "a1\n");
  EXPECT_EQ(b.text(), "b1\n");
  EXPECT_EQ(step(b.context, 'o'), Stop(1, 4));
  EXPECT_EQ(step(a.context, 'o'), Stop(0, -1));
  EXPECT_EQ(a.text(), "a1\na2\n");
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.text(), "b1\nb2\n");
}

}  // namespace
