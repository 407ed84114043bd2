// Golden programs: small programs and their exact print output, VBA's edge cases included.
#include "enable_host.h"

#include <gtest/gtest.h>

namespace {


TEST(EnableGolden, Programs) {
  const Golden cases[] = {
      {"print", "Print \"a\"; \"b\"\nPrint 1 + 2\nPrint -3\nPrint 1.5, \"x\"\n", "ab\n 3 \n-3 \n 1.5          x\n"},
      {"precedence", "Print 2 + 3 * 4 ^ 2 / 8\nPrint -2 ^ 2\nPrint 7 \\ 2, 7 Mod 3\nPrint 1 + 2 & \"x\"\n",
       " 8 \n-4 \n 3             1 \n3x\n"},
      {"comparisons", "Print 1 < 2, \"a\" < \"B\", Not True, 5 And 3, 5 Or 3, 5 Xor 3\n",
       "True          False         False          1             7             6 \n"},
      {"dim-types",
       "Dim i As Integer, l As Long, d As Double, s As String, b As Boolean\ni = 7.5: l = 100000: d = 1 / 4: s = 12: b = 3\nPrint i; l; d; s; b\n",
       " 8  100000  0.25 12True\n"},
      {"suffixes", "a% = 2.5\nb& = 70000\nc$ = \"t\" & a%\nPrint a%; b&; c$\n", " 2  70000 t2\n"},
      {"const", "Const N = 3, T = \"x\"\nConst M As Long = N * 1000\nPrint N; T; M\n", " 3 x 3000 \n"},
      {"if-forms",
       "x = 5\nIf x > 3 Then Print \"big\" Else Print \"small\"\nIf x = 1 Then\nPrint 1\nElseIf x = 5 Then\nPrint 5\nElse\nPrint 0\nEnd If\n",
       "big\n 5 \n"},
      {"select",
       "For i = 1 To 6\nSelect Case i\nCase 1, 2\nPrint \"low\"\nCase 3 To 4\nPrint \"mid\"\nCase Is >= 6\nPrint \"top\"\nCase Else\nPrint \"else\"\nEnd Select\nNext\n",
       "low\nlow\nmid\nmid\nelse\ntop\n"},
      {"for-step", "For i = 10 To 1 Step -3: Print i;: Next i\nPrint\nFor j = 1 To 0: Print \"never\": Next\nPrint j\n",
       " 10  7  4  1 \n 1 \n"},
      {"do-loops",
       "i = 0\nDo While i < 3: i = i + 1: Loop\nPrint i\nDo: i = i - 1: Loop Until i = 0\nPrint i\nDo\ni = i + 2\nIf i > 5 Then Exit Do\nLoop\nPrint i\nWhile i > 0: i = i - 4: Wend\nPrint i\n",
       " 3 \n 0 \n 6 \n-2 \n"},
      {"redim-named-procedure",
       "Sub ReDim(a(), ByVal n%)\nReDim a(n)\nEnd Sub\nDim v()\nReDim v(2)\nReDim Preserve v(3)\nReDim v, 5\nPrint UBound(v); v(0)\n",
       " 5 \n"},
      {"exit-for", "For i = 1 To 10\nIf i = 4 Then Exit For\nNext\nPrint i\n", " 4 \n"},
      {"goto", "i = 0\nagain:\ni = i + 1\nIf i < 3 Then GoTo again\nPrint i\n", " 3 \n"},
      {"sub-byref",
       "Sub Twice(n)\nn = n * 2\nEnd Sub\nSub Keep(ByVal n)\nn = 0\nEnd Sub\nSub Main\nDim x As Integer\nx = 4\nTwice x\nCall Twice(x)\nKeep x\nPrint x\nEnd Sub\n",
       " 16 \n"},
      {"function-recursion",
       "Function Fact(ByVal n As Long) As Long\nIf n <= 1 Then\nFact = 1\nExit Function\nEnd If\nFact = n * Fact(n - 1)\nEnd Function\nPrint Fact(10)\n",
       " 3628800 \n"},
      {"string-functions",
       "s = \"Hello, World\"\nPrint Len(s); Left(s, 5); Right$(s, 5); Mid(s, 8, 3); Mid(s, 20); \"|\"\nPrint InStr(s, \"o\"); InStr(6, s, \"o\"); InStr(50, s, \"o\"); InStr(s, \"\")\nPrint UCase(s); LCase$(\"ABC\"); \"[\" & Trim(\"  a  \") & \"]\" & LTrim(\" b\") & RTrim(\"c \") & \"|\"\nPrint Space(3) & String(3, \"z\") & String(2, 65)\nPrint Str(5); Str(-5); Val(\" 12 34abc\"); Val(\"&HFF\"); Chr(65); Asc(\"a\"); Hex(255); Hex(-1)\n",
       " 12 HelloWorldWor|\n 5  9  0  1 \nHELLO, WORLDabc[a]bc|\n   zzzAA\n 5-5 1234  255 A 97 FFFFFF\n"},
      {"mid-statement", "s = \"abcdef\"\nMid(s, 2, 3) = \"XYZW\"\nPrint s\nMid$(s, 5) = \"123\"\nPrint s\n", "aXYZef\naXYZ12\n"},
      {"conversions",
       "Print CInt(2.5); CInt(3.5); CInt(-2.5); CLng(1.5); CDbl(\"1.25\"); CStr(7); Int(-2.5); Fix(-2.5); Abs(-3); Sgn(-9); Sqr(16)\nPrint IsNumeric(\"1e3\"), IsNumeric(\"x\")\n",
       " 2  4 -2  2  1.25 7-3 -2  3 -1  4 \nTrue          False\n"},
      {"arrays",
       "Dim a(3) As Integer, m(1 To 2, 1 To 3)\nFor i = 0 To 3: a(i) = i * i: Next\nm(2, 3) = \"c\"\nPrint a(3); LBound(a); UBound(a); LBound(m, 2); UBound(m, 2); m(2, 3)\n",
       " 9  0  3  1  3 c\n"},
      {"redim-preserve",
       "Dim d() As Long\nReDim d(2)\nd(2) = 5\nReDim Preserve d(4)\nd(4) = 6\nPrint UBound(d); d(2); d(4); d(3)\nReDim d(1)\nPrint d(1)\nErase d\nOn Error Resume Next\nx = UBound(d)\nPrint Err.Number\n",
       " 4  5  6  0 \n 0 \n 9 \n"},
      {"array-param",
       "Sub Fill(arr() As Integer)\nFor i = LBound(arr) To UBound(arr): arr(i) = i + 1: Next\nEnd Sub\nSub Main\nDim v(1 To 3) As Integer\nFill v\nPrint v(1) + v(2) + v(3)\nEnd Sub\n",
       " 9 \n"},
      {"on-error-resume-next",
       "On Error Resume Next\nx = 1 / 0\nPrint Err.Number; Err.Description\nErr.Clear\nPrint Err.Number\n", " 11 Division by zero\n 0 \n"},
      {"on-error-goto",
       "Sub Main\nOn Error GoTo handler\nDim i As Integer\ni = 32767\ni = i + 1\nPrint \"not here\"\nExit Sub\nhandler:\nPrint \"caught\"; Err.Number\nResume Next\nEnd Sub\n",
       "caught 6 \nnot here\n"},
      {"error-propagates-to-caller",
       "Sub Inner\nDim a(2)\na(5) = 1\nEnd Sub\nSub Main\nOn Error GoTo h\nInner\nPrint \"no\"\nExit Sub\nh:\nPrint Err.Number\nEnd Sub\n",
       " 9 \n"},
      {"end-stops", "Print 1\nEnd\nPrint 2\n", " 1 \n"},
      {"comments-continuation",
       "' comment\nRem another\nx = 1 + _\n  2 ' trailing\r\nPrint x: Rem not a comment start? it is a statement\n",
       " 3 \n"},
      {"case-insensitive", "DIM Xy AS INTEGER\nxY = 3\nPRINT xy\nif xy = 3 then print \"ok\"\n", " 3 \nok\n"},
      {"left-operand-first",
       "Function Bump()\nx = x + 10\nBump = 1\nEnd Function\nx = 1\nPrint x + Bump(); x\n", " 2  11 \n"},
      {"string-compare", "Print \"abc\" = \"abc\", \"a\" < \"b\", \"B\" < \"a\", \"ab\" > \"a\"\n",
       "True          True          True          True\n"},
  };
  for (const Golden& g : cases) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(run_program(g.source), g.output);
  }
}

TEST(EnableGolden, DeepNestingIsAProgramOrASyntaxError) {
  std::string fifty = std::string(50, '(') + "1" + std::string(50, ')');
  EXPECT_EQ(run_program(("Print " + fifty + "\n").c_str()), " 1 \n");
  std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  std::vector<Record> records;
  std::string out = run_program(("Print " + deep + "\n").c_str(), &records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "Expression too complex");
  std::string ifs;
  for (int k = 0; k < 500; ++k) ifs += "If 1 Then\n";
  for (int k = 0; k < 500; ++k) ifs += "End If\n";
  out = run_program(ifs.c_str(), &records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].text.find("too"), std::string::npos) << records[0].text;
}

// Found by the fuzz target: recursion inside a long chain of unary minus overflowed the native
// stack; the stack a run may use is bounded and past it is error 28.
TEST(EnableGolden, RecursionInsideDeepExpressionsIsError28) {
  std::vector<Record> records;
  run_program("Sub Main\nDim t:\nPrint a-------(1)TTTT-------(1)TTTT a-------(1)TTTT"
              "------------------------------------------------------------Main\n'2)\nEnd Sub\n",
              &records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "Run-time error 28: Out of stack space");
  EXPECT_EQ(records[0].line, 3);
}

TEST(EnableGolden, OptionalDefaultsStaticLocalsAndElementsByRef) {
  const Golden cases[] = {
      {"optional-defaults",
       "Const BASE = 10\n"
       "Function F(a, Optional ByVal b As Integer = BASE + 2, Optional c As String = \"dflt\", Optional d)\n"
       "  F = a & \"/\" & b & \"/\" & c & \"/\" & IsEmpty(d)\nEnd Function\n"
       "Print F(1)\nPrint F(1, 5)\nPrint F(1, 5, \"x\", 0)\n",
       "1/12/dflt/True\n1/5/dflt/True\n1/5/x/False\n"},
      {"static-locals",
       "Sub Count()\n  Static n As Integer, seen(1 To 3)\n  Dim fresh As Integer\n  n = n + 1: fresh = fresh + 1\n"
       "  seen(n) = n * 10\n  Print n; fresh; seen(1) + seen(2) + seen(3)\nEnd Sub\n"
       "Count\nCount\nCount\n",
       " 1  1  10 \n 2  1  30 \n 3  1  60 \n"},
      {"static-procedure",
       "Static Function Total(x)\n  Dim sum\n  sum = sum + x\n  k = k + 1\n  Total = sum & \":\" & k\nEnd Function\n"
       "Print Total(5)\nPrint Total(7)\n",
       "5:1\n12:2\n"},
      {"element-byref",
       "Sub Bump(x As Integer, v)\n  x = x + 1\n  v = v & \"!\"\nEnd Sub\n"
       "Dim a(2) As Integer, w(1 To 2)\na(1) = 41: w(2) = \"hi\"\nBump a(1), w(2)\nPrint a(1); w(2)\n"
       "Sub Plain(ByVal x As Integer)\n  x = 0\nEnd Sub\nPlain a(1)\nPrint a(1)\n",
       " 42 hi!\n 42 \n"},
      // While an element is passed ByRef its array cannot be resized: error 10, not a dangling element.
      {"element-locks-array",
       "Dim d() As Long\nSub Grow(x As Long)\n  On Error Resume Next\n  ReDim d(100)\n  Print Err.Number\n  Erase d\n  Print Err.Number\n"
       "  On Error GoTo 0\n  x = 9\nEnd Sub\nReDim d(1)\nGrow d(1)\nPrint d(1)\nReDim d(5)\nPrint UBound(d)\n",
       " 10 \n 10 \n 9 \n 5 \n"},
  };
  for (const Golden& g : cases) EXPECT_EQ(run_program(g.source), g.output) << g.name;
}

// Integer arithmetic, conditions, string appends and built-in arguments have quicker paths
// in the interpreter; these programs check they keep the general rules.
TEST(EnableGolden, QuickPathsKeepTheRules) {
  const Golden cases[] = {
      {"append", "s = \"ab\"\ns = s & s\ns = s & 1\nt$ = \"q\"\nt$ = t$ & s\nPrint s; \" \"; t$\n", "abab1 qabab1\n"},
      {"append-right-changes-left",
       "Function F()\n  s = \"changed\"\n  F = \"!\"\nEnd Function\ns = \"x\"\ns = s & F()\nPrint s\n", "x!\n"},
      {"builtin-argument-changed-by-a-later-one",
       "Function G()\n  s = \"zzzb\"\n  G = \"b\"\nEnd Function\ns = \"abc\"\nPrint InStr(s, G()); s\n", " 2 zzzb\n"},
      {"integer-element-arithmetic",
       "Dim a(3) As Long, b(2) As Integer, v(1)\na(1) = 2147483600: b(1) = 32000: v(1) = \"7\"\n"
       "Print a(1) - 5; b(1) \\ 3; b(1) Mod 7; v(1) + 1; a(1) > b(1)\n"
       "On Error Resume Next\nx = b(1) + b(1)\nPrint Err.Number\nErr.Clear\nx = a(1) + a(1)\nPrint Err.Number\n"
       "Err.Clear\nx = a(2) + a(4)\nPrint Err.Number\nErr.Clear\nx = b(0) Mod b(2)\nPrint Err.Number\n",
       " 2147483595  10666  3  8 True\n 6 \n 6 \n 9 \n 11 \n"},
      {"long-counters",
       "Dim i As Long\nFor i = 3 To 1 Step -1: Print i;: Next\nPrint i\nFor i = 1 To 10 Step 4: Print i;: Next\nPrint i\n"
       "For i = 2147483646 To 2147483647\nNext\n",
       " 3  2  1  0 \n 1  5  9  13 \nstatus 2147483666 [Run-time error 6: Overflow @1:7]\n"},
      {"double-arithmetic",
       "Dim d As Double, i As Integer, a(2) As Double\nd = 1E+308: i = 7: a(1) = 0.25\n"
       "Print i / 2; i * a(1) - 1; (i + 1) * 0.5 < i; 2 * 3 + a(1) * 4 = 7\n"
       "On Error Resume Next\nx = d * 10\nPrint Err.Number\nErr.Clear\nx = i / 0\nPrint Err.Number\n"
       "Err.Clear\nx = 0 / 0\nPrint Err.Number\nErr.Clear\nx = d \\ 0\nPrint Err.Number\n",
       " 3.5  0.75 TrueTrue\n 6 \n 11 \n 6 \n 6 \n"},
      // Arithmetic stored straight into typed and Variant variables: the conversions and errors
      // of an assignment still hold.
      {"numbers-into-variables",
       "Dim i As Integer, l As Long, d As Double\n"
       "l = 40000: i = l - 10000: d = l + 1\n"
       "Print i; d; TypeName(d)\n"
       "l = 2.5 * 1: Print l;\n"
       "l = 3.5 + 0: Print l;\n"
       "l = -2.5 * 1: Print l\n"
       "v = \"abc\": v = l + 1: Print v; TypeName(v)\n"
       "v = 1: v = v * 0.5: Print v; TypeName(v)\n"
       "w = 200: w = w * 200: Print w; TypeName(w)\n"
       "dt = #1/2/2024#: dt = 1 + 1: Print dt; TypeName(dt)\n"
       "e = 7: e = e \\ 2: Print e; TypeName(e)\n"
       "On Error Resume Next\n"
       "l = 400: i = l * 100: Print Err.Number; i: Err.Clear\n"
       "i = 32767: i = i + 1: Print Err.Number; i: Err.Clear\n"
       "d = 1E+308: l = d * 1: Print Err.Number; l: Err.Clear\n"
       "l = 2147483647: l = l + 1: Print Err.Number; l: Err.Clear\n"
       "i = 0.5 + 1: Print i\n",
       " 30000  40001 Double\n"
       " 2  4 -2 \n"
       "-1 Long\n"
       " 0.5 Double\n"
       " 40000 Long\n"
       " 2 Integer\n"
       " 3 Integer\n"
       " 6  30000 \n"
       " 6  32767 \n"
       " 6  400 \n"
       " 6  2147483647 \n"
       " 2 \n"},
  };
  for (const Golden& g : cases) EXPECT_EQ(run_program(g.source), g.output) << g.name;
}

TEST(EnableGolden, Dates) {
  const Golden cases[] = {
      {"literals-and-print",
       "Dim d As Date\nPrint d\nd = #1/15/2024#\nPrint d; \"|\"; #2024-01-15 13:05:09#; \"|\"; #10:30 PM#\n",
       "12:00:00 AM\n1/15/2024|1/15/2024 1:05:09 PM|10:30:00 PM\n"},
      {"arithmetic",
       "d = #2/28/2024#\nPrint d + 1; \"|\"; d + 2; \"|\"; #3/1/2023# - #2/28/2023#; \"|\"; d - 59\n",
       "2/29/2024|3/1/2024| 1 |12/31/2023\n"},
      {"parts",
       "d = #7/4/1999 6:07:08 PM#\nPrint Year(d); Month(d); Day(d); Hour(d); Minute(d); Second(d); Weekday(d)\n"
       "Print Weekday(#12/30/1899#); Weekday(#1/1/2023#)\n",
       " 1999  7  4  18  7  8  1 \n 7  1 \n"},
      {"serial-and-conversion",
       "Print DateSerial(2024, 14, 1); \"|\"; DateSerial(2024, 3, 0); \"|\"; TimeSerial(25, 0, 0)\n"
       "Print CDate(\"2/3/2001\") = #2/3/2001#; CDbl(#1/1/1900#); CLng(CDate(\"1/2/1900\"))\n"
       "Print IsDate(\"13/1/2000\"); IsDate(\"12/31/1999 23:59\"); CStr(#1/2/2003#) & \"!\"\n",
       "2/1/2025|2/29/2024|12/31/1899 1:00:00 AM\nTrue 2  3 \nFalseTrue1/2/2003!\n"},
      {"bad-date-text", "Dim d As Date\nd = \"not a date\"\n", "status 2147483666 [Run-time error 13: Type mismatch @1:2]\n"},
  };
  for (const Golden& g : cases) EXPECT_EQ(run_program(g.source), g.output) << g.name;
}

TEST(EnableGolden, RunTimeErrorsEndTheRunAtTheirLine) {
  struct Case {
    const char* source;
    int number;
    int line;
  } cases[] = {
      {"Dim i As Integer\ni = 32767\ni = i + 1\n", 6, 3},
      {"Dim l As Long\nl = 2147483647\nl = l + 1\n", 6, 3},
      {"x = 300 * 200\n", 6, 1},
      {"Print CInt(40000)\n", 6, 1},
      {"Dim a(3)\n\na(4) = 1\n", 9, 3},
      {"x = 5 \\ 0\n", 11, 1},
      {"x = \"abc\" * 2\n", 13, 1},
      {"Sub R(n)\nR n + 1\nEnd Sub\nR 1\n", 28, 2},
      {"Print Mid(\"abc\", 0)\n", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EngineHost host;
    host.add(c.source);
    ASSERT_EQ(host.link(), 0);
    EXPECT_EQ(host.run(), ENABLE_E_RUNTIME);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].status, ENABLE_E_FAIL);
    EXPECT_EQ(host.records[0].text.rfind("Run-time error " + std::to_string(c.number) + ": ", 0), 0u) << host.records[0].text;
    EXPECT_EQ(host.records[0].chunk, 1);
    EXPECT_EQ(host.records[0].line, c.line);
  }
}

}  // namespace
