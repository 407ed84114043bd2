// The engine contract: link errors with their chunk and line, the executer's generated texts,
// native statements writing through every kind of reference, calls by name (End included),
// host variables and independent contexts.
#include "enable_host.h"

#include <gtest/gtest.h>

namespace {

const char* const kDeclarations =
    "Dim QV_HHSQ as Integer\r\n"
    "Dim QV_ResultCode as Long\r\n"
    "Dim QV_ResultText as String\r\n"
    "Declare Function dbg Lib \"QVBASIC.DLL\" (ByVal HsqId%) as Integer\r\n"
    "Declare Sub pmsg Lib \"QVBASIC.DLL\" (ByVal HsqId%, ByVal YieldLevel%)\r\n"
    "Declare Sub QVVSI_ASK Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Prompt$, Answer$)\r\n"
    "declare function QVVSI_HIDE Lib \"QVTEST.DLL\" (ByVal id%) As Integer\r\n"
    "Declare Sub QVVSI_STOP Lib \"QVTEST.DLL\" (ByVal HsqId%)\r\n";

const char* const kGenerated =
    "Sub Yield\r\ncall pmsg(QV_HHSQ, 2)\r\nEnd Sub\r\n"
    "Sub StopExecute\r\n'Enable Bug \r\n End \r\nEnd Sub\r\n"
    "Sub ASK(ByVal Prompt$,Answer$)\r\ncall QVVSI_ASK(QV_HHSQ,Prompt$,Answer$)\r\nEnd Sub\r\n"
    "Sub HIDE()\r\ncall QVVSI_HIDE(QV_HHSQ)\r\nEnd Sub\r\n"
    "Sub STOPNOW()\r\ncall QVVSI_STOP(QV_HHSQ)\r\nEnd Sub\r\n";

void register_libraries(EngineHost& host) {
  ASSERT_EQ(ENREGISTERLIBRARY(host.context, "QVBASIC.DLL", test_library()), 0);
  ASSERT_EQ(ENREGISTERLIBRARY(host.context, "qvtest.dll", test_library()), 0);
  use_context(host.context);
}

// Links and runs one chunk with the stand-in library registered: its print output, or the
// failing status and the first record's text.
std::string run_registered(const std::string& source) {
  EngineHost host;
  register_libraries(host);
  host.add(source);
  int32_t status = host.link();
  if (status == 0) status = host.run();
  if (status != 0) return "status " + std::to_string(status) + (host.records.empty() ? "" : ": " + host.records[0].text);
  return host.text();
}

TEST(EnableContract, GeneratedTextsLinkAndRun) {
  EngineHost host;
  register_libraries(host);
  host.add(kDeclarations);
  host.add("Sub Main\r\n  Yield\r\n  ASK \"question\", a$\r\n  Print a$\r\n  HIDE\r\n  Print dbg(QV_HHSQ)\r\nEnd Sub\r\n");
  host.add(kGenerated);
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  ASSERT_EQ(ENSETINTEGER(host.context, "QV_HHSQ", 5), 0);
  int before = entry<int (*)()>("ENABLETEST_PMSGCALLS")();
  ASSERT_EQ(host.run(), 0);
  EXPECT_EQ(host.text(), "question!\n 6 \n");
  EXPECT_EQ(entry<int (*)()>("ENABLETEST_PMSGCALLS")(), before + 1);
}

TEST(EnableContract, LinkErrorsNameTheirChunkAndLine) {
  struct Case {
    std::vector<std::string> chunks;
    int chunk;
    int line;
    const char* text_part;
  } cases[] = {
      {{"Dim a As Integer\r\nDim b As Wrong\r\n", "Print 1\r\n", "Sub X\r\nEnd Sub\r\n"}, 1, 2, "Unknown type"},
      {{"Dim a\r\n", "Print 1\r\nIf a Then\r\nPrint 2\r\n", "Sub X\r\nEnd Sub\r\n"}, 2, 2, "Expected End If to close the If of line 2, found the end of the script"},
      {{"Dim a\r\n", "Print 1\r\n", "Sub X\r\nx = (1 + \r\nEnd Sub\r\n"}, 3, 2, "Expected an expression"},
      {{"Sub Main\r\nNoSuchSub 1, 2\r\nEnd Sub\r\n"}, 1, 2, "Sub or Function not defined"},
      {{"Dim a\r\n", "Dim b\r\nDim a\r\n"}, 2, 2, "Duplicate declaration"},
      {{"Sub A\r\nEnd Sub\r\n", "\r\nSub a()\r\nEnd Sub\r\n"}, 1, 1, "Ambiguous name detected: A"},
      {{"Sub A\r\nEnd Sub\r\n\r\nSub a()\r\nEnd Sub\r\n"}, 1, 4, "Ambiguous name detected: a"},
      {{"Dim Wait As Integer\r\n", "Sub WAIT(x)\r\nEnd Sub\r\n"}, 1, 1, "Ambiguous name detected: Wait"},
      {{"Declare Sub Boom Lib \"libc.so.6\" Alias \"abort\" ()\r\n"}, 1, 1, "Library not registered: libc.so.6"},
      {{"Declare Sub Nope Lib \"QVBASIC.DLL\" ()\r\n"}, 1, 1, "Can't find DLL entry point Nope"},
      {{"x = \"open\r\n"}, 1, 1, "Unterminated string"},
      {{"For i = 1 To 3\r\nExit Do\r\nNext\r\n"}, 1, 2, "Exit Do not within Do"},
      {{"GoTo nowhere\r\n"}, 1, 1, "Label not defined"},
      {{"Option Explicit\r\nDim a\r\nb = 1\r\n"}, 1, 3, "Variable not defined"},
      {{"Const K = 1\r\nK = 2\r\n"}, 1, 2, "Assignment to constant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunks.back());
    EngineHost host;
    register_libraries(host);
    for (const std::string& chunk : c.chunks) ASSERT_EQ(host.add(chunk), 0);
    EXPECT_EQ(host.link(), ENABLE_E_SYNTAX);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].status, ENABLE_E_SYNTAX);
    EXPECT_EQ(host.records[0].chunk, c.chunk);
    EXPECT_EQ(host.records[0].line, c.line);
    EXPECT_NE(host.records[0].text.find(c.text_part), std::string::npos) << host.records[0].text;
    EXPECT_EQ(host.run(), ENABLE_E_STATE);
  }
}

TEST(EnableContract, NativeStatementWritesThroughEveryReference) {
  EngineHost host;
  register_libraries(host);
  host.add("Declare Sub QVVSI_TEST Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Text$, Count%, Name$, Numbers() As Integer, a, b, c, d)\r\n"
           "Dim QV_ResultCode As Long\r\n");
  host.add("Dim n As Integer, s As String, v(1 To 2) As Integer\r\n"
           "Dim i As Integer, l As Long, t As String, w\r\n"
           "Dim nums() As Integer\r\n"
           "Sub Callback\r\n  Print \"callback sees\"; QV_ResultCode\r\nEnd Sub\r\n"
           "Sub Main\r\n"
           "  n = 10: s = \"script\": ReDim nums(1 To 2): nums(1) = 1: nums(2) = 2: w = \"old\"\r\n"
           "  QVVSI_TEST 3, \"abcd\", n, s, nums, i, l, t, w\r\n"
           "  Print n; s; UBound(nums); nums(3); i; l; t\r\n"
           "  Print LBound(w); UBound(w); w(1) + w(2) + w(3)\r\n"
           "  Print QV_ResultCode\r\n"
           "End Sub\r\n");
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  ASSERT_EQ(host.run(), 0) << (host.records.empty() ? "" : host.records[0].text);
  EXPECT_EQ(host.text(), "callback sees 7 \n 17 native 3  99  42  70000 via variant\n 1  3  60 \n 7 \n");
  int32_t code = 0;
  EXPECT_EQ(ENGETLONG(host.context, "QV_ResultCode", &code), 0);
  EXPECT_EQ(code, 7);
}

TEST(EnableContract, NativeCallsTakeElementsByRefAndOptionalDefaults) {
  std::string out = run_registered("Declare Sub QVVSI_ASK Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Prompt$, Answer$)\r\n"
           "Declare Function Half Lib \"QVTEST.DLL\" Alias \"ENABLETEST_HALF\" (Optional ByVal x As Double = 9) As Double\r\n"
           "Dim s(1 To 3) As String, v(2)\r\n"
           "QVVSI_ASK 0, \"typed\", s(2)\r\nQVVSI_ASK 0, \"variant\", v(1)\r\n"
           "Print s(1); \"|\"; s(2); \"|\"; v(1); \"|\"; Half(); Half(3)\r\n");
  EXPECT_EQ(out, "|typed!|variant!| 4.5  1.5 \n");
}

// A statement library's wrapper Sub runs as the call it makes; every argument a caller may
// give still gives what running the Sub itself gives: a variable of another type or an array
// element is taken as the Sub takes it, and a ByVal parameter handed on ByRef keeps the
// statement's write in the Sub's copy.
TEST(EnableContract, AWrapperSubGivesWhatRunningItGives) {
  std::string out = run_registered(
      "Declare Sub QVVSI_ASK Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Prompt$, Answer$)\r\n"
      "Dim QV_HHSQ As Integer\r\n"
      "Sub ASK(ByVal Prompt$, Answer$)\r\ncall QVVSI_ASK(QV_HHSQ, Prompt, Answer)\r\nEnd Sub\r\n"
      "Sub ASKCOPY(ByVal Prompt$, ByVal Answer$)\r\ncall QVVSI_ASK(QV_HHSQ, Prompt, Answer)\r\nEnd Sub\r\n"
      "Sub ASKANY(ByVal Prompt$, Answer)\r\ncall QVVSI_ASK(QV_HHSQ, Prompt, Answer)\r\nEnd Sub\r\n"
      "Dim s As String, n As Long, v, w, t(1 To 2) As String, u As String, k As Integer\r\n"
      "Sub Main\r\n"
      "  Dim local As String\r\n"
      "  ASK \"s\", s: ASK \"local\", local\r\n"
      "  n = 5: ASK 7, n\r\n"
      "  ASK \"v\", v\r\n"
      "  ASK \"t\", t(2)\r\n"
      "  u = \"old\": ASK \"u\", (u): ASKCOPY \"c\", u\r\n"
      "  ASKANY \"w\", w\r\n"
      "  For k = 1 To 3: ASK \"k\" & k, s: Next\r\n"
      "  Print s; \"|\"; local; \"|\"; n; \"|\"; IsEmpty(v); \"|\"; t(2); \"|\"; u; \"|\"; w\r\n"
      "End Sub\r\n");
  EXPECT_EQ(out, "k3!|local!| 5 |True|t!|old|w!\n");
}

// The count of moments code outside the scripts ran moves with every native call, print and
// file statement, and stands still while only script code runs.
TEST(EnableContract, TheOutsideCountMovesWithNativeCallsPrintsAndFileStatements) {
  EngineHost host;
  register_libraries(host);
  const volatile uint64_t* count = nullptr;
  ASSERT_EQ(ENGETOUTSIDECOUNTER(host.context, &count), 0);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(ENGETOUTSIDECOUNTER(host.context, nullptr), ENABLE_E_INVALIDARG);
  EXPECT_EQ(ENGETOUTSIDECOUNTER(host.context + 1000, &count), ENABLE_E_UNEXPECTED);
  host.add("Declare Sub QVVSI_ASK Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Prompt$, Answer$)\r\n"
           "Dim a As String, i As Long, x As Long\r\n"
           "Sub Quiet\r\n  For i = 1 To 2000: x = x + i: Next\r\nEnd Sub\r\n"
           "Sub Ask\r\n  QVVSI_ASK 0, \"q\", a\r\nEnd Sub\r\n"
           "Sub Talk\r\n  Print \"x\"\r\nEnd Sub\r\n"
           "Sub Files\r\n  Open \"outside.tmp\" For Output As #1\r\n  Close #1\r\n  Kill \"outside.tmp\"\r\nEnd Sub\r\n");
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  struct Case {
    const char* sub;
    uint64_t moves;
  } cases[] = {{"Quiet", 0}, {"Ask", 1}, {"Talk", 1}, {"Files", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub);
    const uint64_t before = *count;
    ASSERT_EQ(ENCALLBYNAME(host.context, c.sub, 0, 0), 0);
    EXPECT_EQ(*count - before, c.moves);
  }
}

TEST(EnableContract, AnArrayIsTheSameObjectForTheNativeAndTheScriptDuringTheCall) {
  std::string out = run_registered("Declare Sub QVVSI_LIVE Lib \"QVTEST.DLL\" (ByVal HsqId%, Numbers() As Integer)\r\n"
           "Dim nums() As Integer, copy\r\n"
           "Sub Look\r\n"
           "  Print nums(1); UBound(nums)\r\n"
           "  nums(2) = 77\r\n"
           "  copy = nums\r\n"
           "  On Error Resume Next\r\n"
           "  ReDim nums(1)\r\n"
           "  Print Err.Number\r\n"
           "End Sub\r\n"
           "ReDim nums(1 To 3)\r\n"
           "QVVSI_LIVE 0, nums\r\n"
           "Print nums(1); nums(2); nums(4); UBound(nums); UBound(copy)\r\n"
           "ReDim Preserve nums(1 To 5)\r\nPrint nums(4); UBound(nums)\r\n");
  // Look sees the entry's growth and write at once, and the entry sees Look's write; ReDim
  // while the entry holds the array is error 10.
  EXPECT_EQ(out, " 5  4 \n 10 \n 5  77  77  4  4 \n 77  5 \n");
}

TEST(EnableContract, ScriptCodeRunDuringANativeCallSeesAndChangesItsByRefArguments) {
  std::string out = run_registered("Declare Sub QVVSI_WATCHED Lib \"QVTEST.DLL\" (ByVal HsqId%, Count%, Name$, v, l)\r\n"
           "Dim n As Integer, s As String, v, l As Long\r\n"
           "Sub Watch\r\n"
           "  Print n; s; v; l\r\n"
           "  n = n + 1: s = s & \"+script\": v = \"text\": l = l + 1\r\n"
           "End Sub\r\n"
           "QVVSI_WATCHED 0, n, s, v, l\r\n"
           "Print n; s; v; l\r\n");
  EXPECT_EQ(out, " 11 native 123  456 \n 12 native+script/12/text/457text 457 \n");
}

TEST(EnableContract, NativeCallsInsideTheArgumentsOfANativeCallLeaveItsArgumentsAlone) {
  // The inner calls run while the outer one has its first arguments ready; a second link of
  // the same program calls the same entries again.
  EngineHost host;
  register_libraries(host);
  host.add("Declare Sub QVVSI_JOIN Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal A$, ByVal B$, Joined$)\r\n"
           "Declare Function Half Lib \"QVTEST.DLL\" Alias \"ENABLETEST_HALF\" (ByVal x As Double) As Double\r\n"
           "Dim s As String\r\n"
           "QVVSI_JOIN 3, \"left\", \"r\" & Half(Half(8)), s\r\nPrint s\r\n"
           "QVVSI_JOIN Half(14), \"a\" & Half(1), \"b\", s\r\nPrint s\r\n"
           "s = \"x\"\r\nQVVSI_JOIN 1, \"c\", \"d\", s\r\nPrint s\r\n");
  for (int link = 0; link < 2; ++link) {
    SCOPED_TRACE(link);
    host.lines.clear();
    ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
    ASSERT_EQ(host.run(), 0) << (host.records.empty() ? "" : host.records[0].text);
    // Each call gets the text the variable holds, be it what the last call left or not.
    EXPECT_EQ(host.text(), "()left+r2#3\n(()left+r2#3)a0.5+b#7\n(x)c+d#1\n");
  }
}

TEST(EnableContract, NativeArgumentsAndResultsKeepTheirSignAndWidth) {
  // Four arguments and a Long result all in registers; seven Longs, one past the registers.
  std::string out = run_registered(
      "Declare Function Mix Lib \"QVTEST.DLL\" Alias \"ENABLETEST_MIX\" (ByVal a As Integer, ByVal b As Long, ByVal s As String, n As Integer) As Long\r\n"
      "Declare Function Seven Lib \"QVTEST.DLL\" Alias \"ENABLETEST_SEVEN\" (ByVal a As Long, ByVal b As Long, ByVal c As Long, "
      "ByVal d As Long, ByVal e As Long, ByVal f As Long, ByVal g As Long) As Long\r\n"
      "Dim n As Integer\r\n"
      "Print Mix(-3, -70000, \"abcd\", n); n\r\n"
      "Print Mix(32767, 2100000000, \"\", n); n\r\n"
      "Print Seven(1, -1, 100000, 0, 0, 0, -2)\r\n");
  EXPECT_EQ(out, "-72996 -2 \n 2132767000 -32768 \n 299985 \n");
}

TEST(EnableContract, IntegerLongAndStringEntriesTakeEveryKindOfArgument) {
  // JOIN's parameters are all Integer or String: constants and variables go the quick way,
  // expressions, elements, parenthesised variables and other types the general one, and
  // both give the same.
  struct Case {
    const char* call;
    const char* printed;  // s and a(1) after the call
  } cases[] = {
      {"QVVSI_JOIN 3, \"a\", \"b\", s", "(x)a+b#3|y"},
      {"QVVSI_JOIN n, t, u, s", "(x)tt+uu#7|y"},
      {"QVVSI_JOIN 1 + 2, t & \"!\", Left$(u, 1), s", "(x)tt!+u#3|y"},
      {"QVVSI_JOIN 3, \"a\", \"b\", a(1)", "x|(y)a+b#3"},
      {"QVVSI_JOIN 3, \"a\", \"b\", (s)", "x|y"},
      {"QVVSI_JOIN 3, \"a\", \"b\", v", "x|y"},
      {"QVVSI_JOIN d, 12, 3.5, s", "(x)12+3.5#2|y"},
      {"QVVSI_JOIN 3, \"a\", \"b\", s: QVVSI_JOIN 4, \"c\", \"d\", s", "((x)a+b#3)c+d#4|y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string out = run_registered(
        "Declare Sub QVVSI_JOIN Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal A$, ByVal B$, Joined$)\r\n"
        "Dim s As String, t As String, u As String, n As Long, d As Double, v As Variant, a(2) As String\r\n"
        "s = \"x\": t = \"tt\": u = \"uu\": n = 7: d = 2.25: a(1) = \"y\"\r\n" +
        std::string(c.call) + "\r\nPrint s; \"|\"; a(1)\r\n");
    EXPECT_EQ(out, std::string(c.printed) + "\n");
  }
  // A Long out of an Integer's range stops the call with Overflow.
  std::string out = run_registered(
      "Declare Sub QVVSI_JOIN Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal A$, ByVal B$, Joined$)\r\n"
      "Dim s As String, n As Long\r\nn = 70000\r\nQVVSI_JOIN n, \"a\", \"b\", s\r\n");
  EXPECT_NE(out.find("Overflow"), std::string::npos) << out;
}

TEST(EnableContract, AHostSetInsideANativeCallReachesTheArgumentsOfThatVariableOnly) {
  struct Case {
    const char* name;
    const char* value;
    const char* printed;  // s, n, o after the call
  } cases[] = {
      {"s", "host", "host/5| 5 |"},    // the entry's Text is the variable set
      {"n", "7", "entry/7| 7 |"},      // its Count is
      {"o", "other", "entry/5| 5 |other"},  // neither: both keep what the entry wrote
      // The value the variable had before the call is not the value it has now: the entry's
      // Text is replaced by it.
      {"s", "script", "script/5| 5 |"},
      // The value the entry holds already: nothing changes.
      {"s", "entry", "entry/5| 5 |"},
      {"o", "", "entry/5| 5 |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    std::string out = run_registered(
        "Declare Sub QVVSI_SETBYNAME Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Name$, ByVal Value$, Text$, Count%)\r\n"
        "Dim s As String, n As Integer, o As String\r\n"
        "s = \"script\": n = 1\r\n"
        "QVVSI_SETBYNAME 0, \"" + std::string(c.name) + "\", \"" + c.value + "\", s, n\r\n"
        "Print s; \"|\"; n; \"|\"; o\r\n");
    EXPECT_EQ(out, std::string(c.printed) + "\n");
  }
}

TEST(EnableContract, AnExceptionOutOfANativeEntryEndsTheRunAsABreakdown) {
  EngineHost host;
  register_libraries(host);
  host.add("Declare Sub QVVSI_THROW Lib \"QVTEST.DLL\" (ByVal HsqId%)\r\n"
           "Declare Sub QVVSI_ASK Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Prompt$, Answer$)\r\n"
           "Dim a$, n\r\nn = n + 1\r\nIf n = 1 Then QVVSI_THROW 0\r\nQVVSI_ASK 0, \"again\", a$\r\nPrint a$\r\n");
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  EXPECT_EQ(host.run(), ENABLE_E_UNEXPECTED);
  EXPECT_TRUE(host.lines.empty());
  // The context is whole: the next run calls entries again.
  EXPECT_EQ(host.run(), 0);
  EXPECT_EQ(host.text(), "again!\n");
}

TEST(EnableContract, EndInsideANestedCallByNameEndsTheOuterRun) {
  EngineHost host;
  register_libraries(host);
  host.add(kDeclarations);
  host.add("Print \"before\"\r\nSTOPNOW\r\nPrint \"after\"\r\n");
  host.add(kGenerated);
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  EXPECT_EQ(host.run(), 0);
  EXPECT_EQ(host.text(), "before\n");
  EXPECT_TRUE(host.records.empty());
  EXPECT_EQ(ENCALLBYNAME(host.context, "NoSuchSub", 0, 0), ENABLE_E_NOTFOUND);
  // After the run, a Sub can still be called by name.
  EXPECT_EQ(ENCALLBYNAME(host.context, "Yield", 0, 0), 0);
}

TEST(EnableContract, HostVariables) {
  EngineHost host;
  host.add("Dim i As Integer, l As Long, d As Double, s As String, f As String * 4, g As String * 4\r\nConst K = 1\r\nPrint i; l; d; s\r\n"
           "Print \"[\" & f & \"|\" & g & \"]\"\r\ns = s & \"!\"\r\n");
  ASSERT_EQ(host.link(), 0);
  EXPECT_EQ(ENSETINTEGER(host.context, "I", -7), 0);
  EXPECT_EQ(ENSETLONG(host.context, "l", 100000), 0);
  EXPECT_EQ(ENSETDOUBLE(host.context, "d", 2.5), 0);
  EXPECT_EQ(ENSETSTRING(host.context, "s", "hello"), 0);
  // A String * n the host sets is padded or cut to n, as a script's own store.
  EXPECT_EQ(ENSETSTRING(host.context, "f", "ab"), 0);
  EXPECT_EQ(ENSETSTRING(host.context, "g", "abcdefg"), 0);
  EXPECT_EQ(ENSETDOUBLE(host.context, "i", 1e10), ENABLE_E_INVALIDARG);
  EXPECT_EQ(ENSETSTRING(host.context, "l", "many"), ENABLE_E_INVALIDARG);
  EXPECT_EQ(ENSETINTEGER(host.context, "nothing", 1), ENABLE_E_INVALIDARG);
  EXPECT_EQ(ENSETINTEGER(host.context, "K", 1), ENABLE_E_INVALIDARG);
  ASSERT_EQ(host.run(), 0);
  EXPECT_EQ(host.text(), "-7  100000  2.5 hello\n[ab  |abcd]\n");
  char buffer[4];
  EXPECT_EQ(ENGETSTRING(host.context, "s", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "hel");
  int16_t i = 0;
  EXPECT_EQ(ENGETINTEGER(host.context, "i", &i), 0);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(ENGETINTEGER(host.context, "l", &i), ENABLE_E_INVALIDARG);
  double d = 0;
  EXPECT_EQ(ENGETDOUBLE(host.context, "d", &d), 0);
  EXPECT_EQ(d, 2.5);
  char text[256];
  EXPECT_EQ(ENGETVALUETEXT(host.context, "s", text, sizeof text), 0);
  EXPECT_STREQ(text, "hello!");
  EXPECT_EQ(ENGETVALUETEXT(host.context, "zz", text, sizeof text), ENABLE_E_INVALIDARG);
}

TEST(EnableContract, ValueAsTextInTheCurrentScope) {
  EngineHost host;
  register_libraries(host);
  host.add("Declare Sub QVVSI_PEEK Lib \"QVTEST.DLL\" (ByVal HsqId%, ByVal Name$, Text$)\r\n"
           "Dim k As Integer, g As String\r\n"
           "Sub Inner(ByVal k As Long)\r\n  Dim t$\r\n  QVVSI_PEEK 0, \"k\", t$: Print t$\r\n  QVVSI_PEEK 0, \"g\", t$: Print t$\r\n"
           "  QVVSI_PEEK 0, \"nothing\", t$: Print t$\r\nEnd Sub\r\n"
           "Sub Main\r\n  k = 3: g = \"global\"\r\n  Inner 40000\r\n  Dim t$\r\n  QVVSI_PEEK 0, \"K\", t$: Print t$\r\nEnd Sub\r\n");
  ASSERT_EQ(host.link(), 0) << (host.records.empty() ? "" : host.records[0].text);
  ASSERT_EQ(host.run(), 0);
  EXPECT_EQ(host.text(), "40000\nglobal\n(unknown)\n3\n");
}

TEST(EnableContract, ContextsAreIndependent) {
  EngineHost a, b;
  EXPECT_NE(a.context, b.context);
  a.add("Dim n As Integer\r\nPrint \"a\"; n\r\n");
  b.add("Dim n As Integer\r\n");
  a.add("n = n + 1\r\n");
  b.add("Print \"b\"; n\r\n");
  ASSERT_EQ(a.link(), 0);
  ASSERT_EQ(b.link(), 0);
  ENSETINTEGER(a.context, "n", 1);
  ENSETINTEGER(b.context, "n", 2);
  ASSERT_EQ(b.run(), 0);
  ASSERT_EQ(a.run(), 0);
  ASSERT_EQ(a.run(), 0);
  EXPECT_EQ(a.text(), "a 1 \na 2 \n");
  EXPECT_EQ(b.text(), "b 2 \n");
  EXPECT_EQ(ENRUN(123456), ENABLE_E_UNEXPECTED);
  EXPECT_EQ(ENADDSOURCE(a.context, "Print 1"), ENABLE_E_STATE);
}

TEST(EnableContract, RunTimeErrorRecord) {
  EngineHost host;
  host.add("Print 1\r\n");
  host.add("Sub Main\r\n  Dim k As Integer\r\n  k = 20000\r\n  k = k * 2\r\nEnd Sub\r\n");
  ASSERT_EQ(host.link(), 0);
  EXPECT_EQ(host.run(), ENABLE_E_RUNTIME);
  ASSERT_EQ(host.records.size(), 1u);
  EXPECT_EQ(host.records[0].status, ENABLE_E_FAIL);
  EXPECT_EQ(host.records[0].text, "Run-time error 6: Overflow");
  EXPECT_EQ(host.records[0].chunk, 2);
  EXPECT_EQ(host.records[0].line, 4);
}

}  // namespace
