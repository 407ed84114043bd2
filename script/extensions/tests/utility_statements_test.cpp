// The utility statements as scripts: time of day, text fields, reversing, scrambling, array
// resizing, starting programs and the clipboard.
#include "qvscripthost_fixture.h"

#include <qvcore.h>
#include <win/clipboard.h>
#include <win/gdi.h>
#include <win/user.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using UtilityStatementsTest = StatementTest;

// Each case runs as a script of its own and is judged by what it leaves in the script variable S.
TEST_F(UtilityStatementsTest, ParseStringPicksOneFieldAtTheFirstDelimiterCharacter) {
  struct Case {
    const char* text;
    // Just the first character counts: with ";," the text "a;b,c;d" splits at the semicolons
    // alone, so field 2 is "b,c". An empty delimiter never splits, and the whole text is field 1.
    const char* delimiter;
    // Counted from 1. Zero, a negative number or a number past the last field gives an empty text
    // and no error.
    int index;
    const char* field;
  } cases[] = {
      {"a,b,,c", ",", 1, "a"},   {"a,b,,c", ",", 2, "b"},   {"a,b,,c", ",", 3, ""},
      {"a,b,,c", ",", 4, "c"},   {"a,b,,c", ",", 5, ""},    {"a,b,,c", ",", 0, ""},
      {"a,b,,c", ",", -3, ""},   {"a;b,c;d", ";,", 2, "b,c"}, {"a,b", "", 1, "a,b"},
      {"a,b", "", 2, ""},        {"", ",", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.delimiter + " / " + std::to_string(c.index));
    // Several cases expect an empty field, so S starts with another text. Otherwise a statement
    // that left S alone would pass.
    QVHSQ_SETGLOBALSTRINGVAR(id_, "S", "not replaced");
    // The text is pasted between quotes as it stands, so a case must not contain a double quote.
    std::string script = std::string("PARSESTRING \"") + c.text + "\", \"" + c.delimiter + "\", " + std::to_string(c.index) + ", S\n";
    ASSERT_EQ(run(script), 0u) << last_printed();
    EXPECT_EQ(text_of(id_, "S"), c.field);
  }
  // A field stops at 255 characters, also when the statement takes it from a longer text
  // straight into the variable; the field after it is whole.
  EXPECT_EQ(QVParseField(std::string(300, 'z').c_str(), ",", 1).GetLength(), 255);
  ASSERT_EQ(run("Dim w As String\nw = String$(300, \"z\") & \",tail\"\nPARSESTRING w, \",\", 1, S\n"
                "PARSESTRING w, \",\", 2, T\n"),
            0u)
      << last_printed();
  EXPECT_EQ(text_of(id_, "S"), std::string(255, 'z'));
  EXPECT_EQ(text_of(id_, "T"), "tail");
}

TEST_F(UtilityStatementsTest, ReverseTurnsTheTextByteByByte) {
  ASSERT_EQ(run("REVERSE \"abc d\", S\nREVERSE \"\", T\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "d cba");
  EXPECT_EQ(text_of(id_, "T"), "");
  // Neither reports a result.
  EXPECT_EQ(result_code(id_), 0);
  EXPECT_EQ(result_text(id_), "");
}

TEST_F(UtilityStatementsTest, EncryptGivesTheScrambledFormThatModeOneTurnsBack) {
  ASSERT_EQ(run("ENCRYPT \"Secret 42\", S\n"), 0u);
  std::string scrambled = text_of(id_, "S");
  EXPECT_NE(scrambled, "Secret 42");
  // Scrambling keeps the length: nine characters in, nine out.
  EXPECT_EQ(scrambled.size(), 9u);
  EXPECT_STREQ(QVSCRAMBLE(1, scrambled.c_str()), "Secret 42");
}

TEST_F(UtilityStatementsTest, RedimSetsTheElementCountFromZero) {
  // N: the upper bound (-99 when the array has no elements to bound), M: the error of asking.
  struct Case {
    // The value given to REDIM, used as the new upper bound. -1 leaves no elements, while -2
    // changes nothing, so the upper bound stays 9.
    int n;
    LONG upper;
    LONG error;
    const char* first;  // element 0 afterwards
  } cases[] = {{4, 4, 0, "keep"}, {0, 0, 0, "keep"}, {-1, -99, 9, ""}, {-2, 9, 0, "keep"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // On Error Resume Next comes after REDIM, so an error in REDIM itself still fails the run. For
    // -1, UBound raises error 9 and N keeps its -99. M is read before Items(0) can raise an error
    // of its own. A lower bound other than 0 turns N into -1000, which no case expects.
    ASSERT_EQ(run("Dim Items() As String\nReDim Items(9)\nItems(0) = \"keep\"\nREDIM Items, " + std::to_string(c.n) +
                  "\nOn Error Resume Next\nN = -99\nN = UBound(Items)\nM = Err.Number\nS = \"\"\nS = Items(0)\n"
                  "If N <> -99 Then\n  If LBound(Items) <> 0 Then N = -1000\nEnd If\n"),
              0u)
        << last_printed();
    EXPECT_EQ(long_of(id_, "N"), c.upper);
    EXPECT_EQ(long_of(id_, "M"), c.error);
    EXPECT_EQ(text_of(id_, "S"), c.first);
  }
}

TEST_F(UtilityStatementsTest, GetTimeGivesTheLocalTimeOfDay) {
  UtcManualClock clock;
  // 32703 seconds past a UTC midnight: 9 * 3600 + 5 * 60 + 3. Each part is below ten, which also
  // checks the leading zeros.
  platform::testing::set_desktop_time(1798794303);  // 09:05:03
  ASSERT_EQ(run("GETTIME S\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "09:05:03");
}

TEST_F(UtilityStatementsTest, WinExecOfAMissingProgramStopsTheScript) {
  // N shows how far the script got: it would be 2 if the statement after WINEXEC had run.
  ASSERT_EQ(run("N = 1\nWINEXEC \"C:\\NOWHERE\\NOPROG.EXE /x\"\nN = 2\n"), static_cast<DWORD>(QVHSQ_ERR_STOPPED));
  EXPECT_EQ(long_of(id_, "N"), 1);
  EXPECT_EQ(last_printed(), "Can not execute command");
}

TEST_F(UtilityStatementsTest, DosExecRunsTheTextAsAShellCommandInTheCurrentDirectory) {
  // Doubled quotes are one quote in the script, so the shell gets echo "a  b" | tr a-z A-Z >
  // out.txt. Both blanks survive only if those quotes arrive, and the pipe and redirection need a
  // real shell.
  ASSERT_EQ(run("DOSEXEC \"echo \"\"a  b\"\" | tr a-z A-Z > out.txt\"\nN = 2\n"), 0u) << last_printed();
  EXPECT_EQ(long_of(id_, "N"), 2);
  std::string text;
  // The script may go on before the command has finished, so the file is polled for up to 500 * 10
  // ms, about five seconds. The expected output, "A  B" and a newline, is five bytes long.
  for (int i = 0; i < 500 && text.size() < 5; ++i) {
    text = bytes_of("out.txt");
    if (text.size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "A  B\n");
  EXPECT_TRUE(printed().empty());
}

TEST_F(UtilityStatementsTest, ClipboardTextGoesRoundAndOtherFormatsReadEmpty) {
  ASSERT_EQ(run("WRITECLIPBOARD \"from the script\"\nREADCLIPBOARD S\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "from the script");
  // Only the first 255 characters come back.
  ASSERT_EQ(run("WRITECLIPBOARD String(300, \"c\")\nREADCLIPBOARD S\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), std::string(255, 'c'));

  ASSERT_TRUE(OpenClipboard(nullptr));
  // Removes the text the script wrote; with it still there, READCLIPBOARD would have something to
  // return.
  EmptyClipboard();
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  // After success the clipboard owns the bitmap, so the test must not delete it.
  ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);
  CloseClipboard();
  QVHSQ_SETGLOBALSTRINGVAR(id_, "S", "before");
  ASSERT_EQ(run("READCLIPBOARD S\n"), 0u);
  EXPECT_EQ(text_of(id_, "S"), "");
}

TEST_F(UtilityStatementsTest, WriteClipboardWhileAnotherWindowHoldsItReportsAndStops) {
  HWND holder = CreateWindow("STATIC", "holder", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(OpenClipboard(holder));
  DWORD code = run("N = 1\nWRITECLIPBOARD \"lost\"\nN = 2\n");
  // Released before any assertion, because a failing ASSERT returns at once and would leave the
  // clipboard held for the tests that follow.
  CloseClipboard();
  DestroyWindow(holder);
  ASSERT_EQ(code, static_cast<DWORD>(QVHSQ_ERR_STOPPED));
  EXPECT_EQ(long_of(id_, "N"), 1);
  EXPECT_EQ(last_printed(), "Can not execute command");
}

}  // namespace
