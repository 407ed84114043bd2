// The faults that used to change results without a word, each as golden programs with the
// output VBA gives: parenthesised arguments as copies, dates that do not exist, Variant
// arithmetic that widens, Option Base and Option Compare, Eqv and Imp, Error, module-level
// statements before Main, Next with a list, deep recursion, and running out of memory.
#include "enable_host.h"

#include <gtest/gtest.h>

namespace {

TEST(EnableFaults, ParenthesisedArgumentIsACopy) {
  const Golden cases[] = {
      {"statement-parens", "Sub Twice(n)\nn = n * 2\nEnd Sub\nx = 3\nTwice (x)\nPrint x\nTwice x\nPrint x\n", " 3 \n 6 \n"},
      {"call-double-parens", "Sub Twice(n)\nn = n * 2\nEnd Sub\nx = 3\nCall Twice((x))\nPrint x\nCall Twice(x)\nPrint x\n", " 3 \n 6 \n"},
      {"element-in-parens", "Sub Twice(n)\nn = n * 2\nEnd Sub\nDim a(2)\na(1) = 5\nTwice (a(1))\nPrint a(1)\nTwice a(1)\nPrint a(1)\n",
       " 5 \n 10 \n"},
      {"two-args-by-ref", "Sub Both(a, b)\na = 1: b = 2\nEnd Sub\nBoth x, (y)\nPrint x; y\n", " 1 \n"},
  };
  run_goldens(cases, std::size(cases));
}

TEST(EnableFaults, DatesCheckTheMonthsLength) {
  const Golden cases[] = {
      {"isdate", "Print IsDate(\"2/30/2024\"); IsDate(\"2/29/2023\"); IsDate(\"2/29/2024\"); IsDate(\"4/31/2024\"); IsDate(\"2024-02-30\")\n",
       "FalseFalseTrueFalseFalse\n"},
      {"cdate", "On Error Resume Next\nd = CDate(\"2/30/2024\")\nPrint Err.Number\nErr.Clear\nd = DateValue(\"2/29/2023\")\nPrint Err.Number\nPrint CDate(\"2/29/2024\")\n",
       " 13 \n 13 \n2/29/2024\n"},
      {"dateserial-rolls-over", "Print DateSerial(2024, 2, 30)\n", "3/1/2024\n"},
  };
  run_goldens(cases, std::size(cases));
}

TEST(EnableFaults, VariantArithmeticWidens) {
  const Golden cases[] = {
      {"integer-to-long", "x = 200: y = x * 200\nPrint y; TypeName(y)\n", " 40000 Long\n"},
      {"counter-past-32767", "n = 32760\nFor i = 1 To 10: n = n + 1: Next\nPrint n\n", " 32770 \n"},
      {"for-counter", "For i = 32766 To 32768: Print i;: Next\nPrint\n", " 32766  32767  32768 \n"},
      {"long-to-double", "x = 2147483647\ny = x + 1\nPrint y\n", " 2147483648 \n"},
      {"typed-still-overflow", "Dim x As Integer\nx = 200\ny = x * 200\n",
       "status 2147483666 [Run-time error 6: Overflow @1:3]\n"},
      {"literals-overflow", "y = 200 * 200\n", "status 2147483666 [Run-time error 6: Overflow @1:1]\n"},
      {"typed-long", "Dim l As Long\nl = 2147483647\nl = l + 1\n", "status 2147483666 [Run-time error 6: Overflow @1:3]\n"},
      // Len of a String variable counts as a Long operand: typed sums still overflow, Variant
      // ones widen, and Len of anything else goes the long way.
      {"len-typed-long", "Dim l As Long, s As String\ns = \"ab\"\nl = 2147483646\nl = l + Len(s)\n",
       "status 2147483666 [Run-time error 6: Overflow @1:4]\n"},
      {"len-variant", "s = \"ab\": x = 2147483647\ny = x + Len(s)\nPrint y; TypeName(y); Len(x); Len(s) * 2\n",
       " 2147483649 Double 10  4 \n"},
      // A Long variable given Integer or Long arithmetic takes the result at once; the
      // arithmetic keeps its own types (Integer * Integer overflows) and Doubles round.
      {"long-target", "Dim l As Long, i As Integer\ni = 200: l = 7\nl = l * i + 1: Print l\nl = 2.5 + 1: Print l\nl = i * 200\n",
       " 1401 \n 4 \nstatus 2147483666 [Run-time error 6: Overflow @1:5]\n"},
      {"long-into-integer", "Dim l As Long, i As Integer\nl = -32768: i = l: Print i\nl = 32768: i = l\n",
       "-32768 \nstatus 2147483666 [Run-time error 6: Overflow @1:3]\n"},
  };
  run_goldens(cases, std::size(cases));
}

TEST(EnableFaults, OptionsEqvImpAndError) {
  const Golden cases[] = {
      {"option-base-1", "Option Base 1\nDim a(3)\nPrint LBound(a); UBound(a)\nDim m(2, 0 To 1)\nPrint LBound(m, 1); LBound(m, 2)\n",
       " 1  3 \n 1  0 \n"},
      {"option-base-0", "Option Base 0\nDim a(3)\nPrint LBound(a)\n", " 0 \n"},
      {"option-base-2", "Option Base 2\n", "status 2147483665 [Expected 0 or 1 after Option Base, found the number 2 @1:1]\n"},
      {"option-compare-text",
       "Option Compare Text\nPrint \"abc\" = \"ABC\"; \"a\" < \"B\"; InStr(\"Hello\", \"LL\")\nSelect Case \"YES\"\nCase \"yes\": Print \"matched\"\nEnd Select\n",
       "TrueTrue 3 \nmatched\n"},
      {"option-compare-binary", "Option Compare Binary\nPrint \"abc\" = \"ABC\"; InStr(\"Hello\", \"LL\")\n", "False 0 \n"},
      {"option-other", "Option Private Module\n",
       "status 2147483665 [Expected Explicit, Base or Compare after Option, found the name Private @1:1]\n"},
      {"eqv-imp", "Print 5 Eqv 3; 5 Imp 3; True Eqv False; False Imp True; True Imp False\n", "-7 -5 FalseTrueFalse\n"},
      {"eqv-precedence", "Print True Or False Eqv False\n", "False\n"},
      {"error-statement", "On Error Resume Next\nError 11\nPrint Err.Number; Err.Description\n", " 11 Division by zero\n"},
      {"error-function", "Print Error(53); \"|\"; Error$(11)\n", "File not found|Division by zero\n"},
      {"set-named", "Set x = y\n", "status 2147483665 [Set is not part of the dialect (it has no objects) @1:1]\n"},
  };
  run_goldens(cases, std::size(cases));
}

TEST(EnableFaults, NullPassesThroughAsInVba) {
  const Golden cases[] = {
      {"propagates", "x = Null\nPrint x + 1; IsNull(x); IsNull(x * 2); x & \"a\"; IsNull(Len(x)); TypeName(x)\n",
       "NullTrueTruea" "TrueNull\n"},
      {"logic", "x = Null\nPrint False And x; True Or x; IsNull(True And x); IsNull(Not x)\n", "FalseTrueTrueTrue\n"},
      {"condition-is-not-true", "x = Null\nIf x Then Print \"then\" Else Print \"else\"\nIf x = 1 Then Print 1 Else Print 2\n", "else\n 2 \n"},
      {"typed-is-error-94", "Dim n As Integer\nn = Null\n", "status 2147483666 [Run-time error 94: Invalid use of Null @1:2]\n"},
      {"isempty-is-not-null", "Print IsEmpty(Null); IsNull(Empty); IsNull(v)\n", "FalseFalseFalse\n"},
  };
  run_goldens(cases, std::size(cases));
}

TEST(EnableFaults, ModuleLevelRunsBeforeMainAndNextTakesAList) {
  const Golden cases[] = {
      {"module-before-main", "greeting = \"hi\"\nSub Main\nPrint greeting\nEnd Sub\nPrint \"module\"\n", "module\nhi\n"},
      {"next-list", "For i = 1 To 2\nFor j = 1 To 2\nPrint i; j;\nNext j, i\nPrint\n", " 1  1  1  2  2  1  2  2 \n"},
      {"next-wrong-name", "For i = 1 To 2\nNext j\n", "status 2147483665 [Expected Next i, found the name j @1:2]\n"},
  };
  run_goldens(cases, std::size(cases));
}

TEST(EnableFaults, RecursionIsBoundedByTheStack) {
  // Deep enough to have failed at the old count of 400, and an endless one ending in error 28.
  const Golden cases[] = {
      {"deep", "Function D(n)\nIf n = 0 Then D = 0 Else D = D(n - 1) + 1\nEnd Function\nPrint D(3000)\n", " 3000 \n"},
      {"endless", "Sub R(n)\nR n + 1\nEnd Sub\nR 1\n", "status 2147483666 [Run-time error 28: Out of stack space @1:2]\n"},
      {"caught", "Sub R(n)\nR n + 1\nEnd Sub\nOn Error GoTo h\nR 1\nEnd\nh: Print Err.Number\n", " 28 \n"},
  };
  run_goldens(cases, std::size(cases));
}

#ifdef NDEBUG
TEST(EnableFaults, TenThousandLevelsInARelease) {
  EXPECT_EQ(run_program("Function D(n)\nIf n = 0 Then D = 0 Else D = D(n - 1) + 1\nEnd Function\nPrint D(10000)\n"), " 10000 \n");
}
#endif

TEST(EnableFaults, OutOfMemoryIsErrorSevenAndTheContextGoesOn) {
  const Golden cases[] = {
      {"doubling", "s = \"x\"\nFor i = 1 To 40\ns = s & s\nNext\n", "status 2147483666 [Run-time error 7: Out of memory @1:3]\n"},
      {"doubling-caught", "On Error GoTo h\ns = \"x\"\nFor i = 1 To 40\ns = s + s\nNext\nh: Print Err.Number; i\n", " 7  27 \n"},
      {"cat-other", "s = Space(40000000)\nt = s & 1 & s\n", "status 2147483666 [Run-time error 7: Out of memory @1:2]\n"},
      {"array", "Dim a()\nReDim a(100000, 100000)\n", "status 2147483666 [Run-time error 7: Out of memory @1:2]\n"},
  };
  run_goldens(cases, std::size(cases));
  EngineHost host;
  ASSERT_EQ(host.add("s = \"x\"\nFor i = 1 To 40: s = s & s: Next\n"), 0);
  ASSERT_EQ(host.link(), 0);
  EXPECT_EQ(host.run(), ENABLE_E_RUNTIME);
  EXPECT_EQ(host.run(), ENABLE_E_RUNTIME);
}

}  // namespace
