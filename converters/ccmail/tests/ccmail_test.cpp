// qvconvcc loaded by name as the mail program loads it, over the stand-in VIM.DLL of
// bin/testmods: the login's paths through dialog 102 and the retry box, the status texts,
// the conversion log and the folder walk's codes.
#include "ccmail_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace qvconv::ccmail::testing;
using platform::testing::on_dialog;

// Drives the login through INITSOURCEMAILSYSTEM and checks what it leaves behind: return codes,
// error texts, log lines, opened sessions, dialogs and message boxes. A test sets the variables
// for capabilities, default session and status codes, loads the converter, and starts it with null
// options for the interactive way or with a string for the other. The login codes seen here are 0
// for success, 5 for a cancelled login and 6 for a failed one.
TEST_F(CcMailTest, MissingVimFailsWithItsTextAndLogsTheBanner) {
  load(false);
  EXPECT_EQ(init(nullptr), 6);
  EXPECT_EQ(error(), "Missing or corrupt VIM.DLL. Please install Lotus VIM");
  std::string l = log();
  // rfind with position 0 can match only at the start, so the banner must open the log.
  EXPECT_EQ(l.rfind("\n--------------------------------\n\tSTARTING CCBRIDGE.DLL\n\tversion: ", 0), 0u) << l;
  // The library's build date in the compiler's form ("Apr 10 1997"); the library and this test
  // may be built on different days, so the form is checked, not the day.
  EXPECT_TRUE(std::regex_search(l, std::regex("\tversion: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\n\tDate: "
                                              "[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{2,3}\n\tTime: ")))
      << l;
  EXPECT_NE(l.find("--------------------------------\n\n\nVIM Dll doesn't exist!"), std::string::npos) << l;
  EXPECT_EQ(platform::testing::shown_dialogs().size(), 0u);
}

TEST_F(CcMailTest, AMissingEntryAnswersStatus1WithoutACall) {
  // The second argument is appended to the test module folder, so another VIM.DLL is found. The
  // empty trace below shows that no traced function was reached before the failure.
  load(true, "/vim-partial");
  EXPECT_EQ(init(""), 6);
  EXPECT_EQ(error(), "Can't login to cc:Mail (VIM)");
  EXPECT_NE(log().find("- Init - \n   Init:: VIMInitialize failed\n"), std::string::npos) << log();
  EXPECT_EQ(trace(), "");
}

TEST_F(CcMailTest, NoCredentialNeededOpensWithEmptyBuffersAndNoDialog) {
  setenv("QV_VIM_CAPS", "0,0,0,0x10203", 1);
  load();
  EXPECT_EQ(init(nullptr), 0);
  // The first three fields, path, name and password, are empty. The fourth is the last capability
  // value in decimal: 0x10203 is 65536 + 512 + 3 = 66051.
  EXPECT_EQ(opens(), "|||66051|16\n");
  // With no credential needed, the default session is not asked for either.
  std::string t = trace();
  EXPECT_EQ(t.find("Default"), std::string::npos);
  EXPECT_NE(t.find("Initialize\nQuery 69 2\nQuery 54 2\nQuery 68 2\nQuery 106 4\n"), std::string::npos) << t;
  EXPECT_EQ(platform::testing::shown_dialogs().size(), 0u);
  EXPECT_NE(log().find("- Init - \n"), std::string::npos);
}

TEST_F(CcMailTest, WrongPasswordBringsTheRetryBoxAndTheDialogAgain) {
  setenv("QV_VIM_CAPS", "1,1,1,3", 1);
  setenv("QV_VIM_DEFAULT", "C:\\PO|john", 1);
  // The first open answers status 5, which brings the retry box, and the second answers 0.
  setenv("QV_VIM_OPEN", "5,0", 1);
  load();
  std::string first_name, first_path, second_name, second_password, second_path;
  on_dialog("VIM - LOGIN", [&](HWND d) {
    char t[256] = "";
    GetDlgItemText(d, 1002, t, sizeof t);
    first_name = t;
    GetDlgItemText(d, 1004, t, sizeof t);
    first_path = t;
    platform::testing::save_window_png(d, platform::testing::program_folder() + "/qvconvcc_dialog102.png");
    SetDlgItemText(d, 1002, "Ann  Lee");
    SetDlgItemText(d, 1003, "wrong-secret");
    SetDlgItemText(d, 1004, "D:\\CCPO");
    SendMessage(d, WM_COMMAND, IDOK, 0);
  });
  // The two handlers are used up in the order they were added, one for each showing of the dialog.
  on_dialog("VIM - LOGIN", [&](HWND d) {
    char t[256] = "";
    GetDlgItemText(d, 1002, t, sizeof t);
    second_name = t;
    GetDlgItemText(d, 1003, t, sizeof t);
    second_password = t;
    GetDlgItemText(d, 1004, t, sizeof t);
    second_path = t;
    SetDlgItemText(d, 1003, "right-secret");
    SendMessage(d, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(init(nullptr), 0) << error();
  EXPECT_EQ(first_name, "john");
  EXPECT_EQ(first_path, "C:\\PO");
  EXPECT_EQ(second_name, "Ann  Lee");
  // The name and path typed the first time are offered again, but the password field comes back
  // empty.
  EXPECT_EQ(second_password, "");
  EXPECT_EQ(second_path, "D:\\CCPO");
  // The double space in "Ann  Lee" survives: a name typed in the dialog is passed on as it stands,
  // unlike one from the options string.
  EXPECT_EQ(opens(), "D:\\CCPO|Ann  Lee|wrong-secret|3|16\nD:\\CCPO|Ann  Lee|right-secret|3|16\n");
  EXPECT_EQ(dialogs_titled("VIM - LOGIN"), 2);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Incorrect login name or password.\n     Try again...");
  EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
  std::string l = log();
  // Neither typed password may reach the log; both contain "secret", so one search covers them.
  EXPECT_EQ(l.find("secret"), std::string::npos) << l;
}

TEST_F(CcMailTest, CancelOfTheDialogOrTheRetryBoxIsCode5) {
  setenv("QV_VIM_CAPS", "0,1,1,0", 1);
  load();
  on_dialog("VIM - LOGIN", [](HWND d) { SendMessage(d, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(init(nullptr), 5);
  EXPECT_EQ(error(), "Login to CC:MAIL (VIM) was canceled.");
  EXPECT_NE(log().find("   OpenVimSession:: Login to CC:MAIL (VIM) was canceled\n"), std::string::npos);
  // Cancelling the dialog ends the login before a session is opened.
  EXPECT_EQ(opens(), "");

  setenv("QV_VIM_OPEN", "5", 1);
  on_dialog("VIM - LOGIN", [](HWND d) { SendMessage(d, WM_COMMAND, IDOK, 0); });
  // This time the dialog is accepted, the open fails with status 5, and the cancel comes from the
  // retry box. Both ways give the same code and text.
  platform::testing::answer_message_box("Incorrect login name", IDCANCEL);
  EXPECT_EQ(init(nullptr), 5);
  EXPECT_EQ(error(), "Login to CC:MAIL (VIM) was canceled.");
  EXPECT_EQ(opens(), "|||0|16\n");
}

TEST_F(CcMailTest, Status1EndsTheLoginAtOnce) {
  setenv("QV_VIM_CAPS", "1,1,1,0", 1);
  // Status 5 leads to another try, but status 1 is final: one dialog and no second attempt.
  setenv("QV_VIM_OPEN", "1", 1);
  load();
  on_dialog("VIM - LOGIN", [](HWND d) { SendMessage(d, WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(init(nullptr), 6);
  EXPECT_EQ(error(), "Failed to open ccmail session.");
  EXPECT_EQ(dialogs_titled("VIM - LOGIN"), 1);
}

TEST_F(CcMailTest, WithoutCredentialsTheTriesStopAtThree) {
  setenv("QV_VIM_OPEN", "5", 1);
  load();
  EXPECT_EQ(init(nullptr), 6);
  EXPECT_EQ(error(), "Login to CC:mail failed.");
  EXPECT_EQ(opens(), "|||0|16\n|||0|16\n|||0|16\n");
  EXPECT_EQ(platform::testing::shown_dialogs().size(), 0u);
  // Three tries have two retry boxes between them; the third failure ends the login without asking
  // again.
  EXPECT_EQ(platform::testing::message_boxes().size(), 2u);
}

TEST_F(CcMailTest, NonInteractiveStartUsesTheOptionsAndNoDialog) {
  setenv("QV_VIM_CAPS", "1,1,1,2", 1);
  setenv("QV_VIM_DEFAULT", "C:\\PO|default", 1);
  load();
  // The password may follow -p directly, and the runs of spaces in the name shrink to one. The
  // name given here wins over "default", while the path, which has no option in this string, comes
  // from the default session.
  EXPECT_EQ(init("-psecret   -u  John   Smith"), 0);
  EXPECT_EQ(opens(), "C:\\PO|John Smith|secret|2|16\n");
  EXPECT_EQ(platform::testing::shown_dialogs().size(), 0u);
  EXPECT_EQ(log().find("secret"), std::string::npos);

  setenv("QV_VIM_OPEN", "5", 1);
  EXPECT_EQ(init(""), 6);
  EXPECT_EQ(error(), "Login to CC:mail failed.");
  EXPECT_EQ(platform::testing::shown_dialogs().size(), 0u);
}

TEST_F(CcMailTest, FailingStepsGiveTheirTexts) {
  struct Case {
    const char* variable;
    const char* value;
    const char* text;
    const char* line;
  } cases[] = {
      {"QV_VIM_INIT", "3", "Can't login to cc:Mail (VIM)", "   Init:: VIMInitialize failed\n"},
      {"QV_VIM_DEFAULT_STATUS", "1", "VIM failure", "   OpenVimSession:: VIMGetDefaultSessionInfo FAILED\n"},
      {"QV_VIM_DEFAULT_STATUS", "22", "VIM failure", ""},
      {"QV_VIM_DEFAULT_STATUS", "8", "VIM - insufficient memory", ""},
      {"QV_VIM_DEFAULT_STATUS", "9", "VIM - invalid configuration", ""},
      {"QV_VIM_DEFAULT_STATUS", "7", "VIM - application error", ""},
  };
  setenv("QV_VIM_CAPS", "1,0,0,0", 1);
  load();
  for (const Case& c : cases) {
    setenv(c.variable, c.value, 1);
    EXPECT_EQ(init(""), 6) << c.value;
    EXPECT_EQ(error(), c.text) << c.value;
    // An empty line is found in every log, so the rows without one check only the code and the
    // text.
    EXPECT_NE(log().find(c.line), std::string::npos) << c.value;
    // Each row must fail by its own variable alone, so it is cleared before the next.
    unsetenv(c.variable);
  }
}

TEST_F(CcMailTest, FailedCapabilityQueriesCountAsZero) {
  setenv("QV_VIM_CAPS", "1,1,1,9", 1);
  // The queries themselves fail, so the 1,1,1,9 set above is not taken: no dialog appears and the
  // open gets 0 instead of 9.
  setenv("QV_VIM_CAP_STATUS", "8", 1);
  load();
  EXPECT_EQ(init(nullptr), 0);
  EXPECT_EQ(opens(), "|||0|16\n");
  EXPECT_EQ(platform::testing::shown_dialogs().size(), 0u);
}

TEST_F(CcMailTest, TerminateDropsLaterLinesAndTheNextInitEmptiesTheLog) {
  load();
  ASSERT_EQ(init(""), 0);
  setenv("QV_VIM_TERMINATE", "9", 1);
  reinterpret_cast<VoidFn>(entry("ENDCONVERSION"))();
  // ENDCONVERSION returns nothing, so a failing terminate shows only in the last error text.
  EXPECT_EQ(error(), "VIM - invalid configuration");
  EXPECT_NE(trace().find("Terminate"), std::string::npos);
  std::string l = log();
  EXPECT_NE(l.find("- Init - \n- Terminate - \n"), std::string::npos) << l;
  // "- Terminate - " and its line end are 15 characters, and they must be the last in the log.
  EXPECT_EQ(l.substr(l.size() - 15), "- Terminate - \n");
  unsetenv("QV_VIM_TERMINATE");
  // After the end the log object is gone: nothing more is written.
  reinterpret_cast<VoidFn>(entry("ENDCONVERSION"))();
  EXPECT_EQ(log(), l);
  ASSERT_EQ(init(""), 0);
  std::string again = log();
  EXPECT_EQ(again.find("- Terminate - "), std::string::npos) << again;
  // The first and the last find agree only when the banner stands in the log once.
  EXPECT_EQ(again.find("STARTING CCBRIDGE.DLL"), again.rfind("STARTING CCBRIDGE.DLL"));
}

TEST_F(CcMailTest, FolderWalkCodesAndErrorBuffers) {
  load();
  char buf[64] = "untouched";
  auto first = reinterpret_cast<FolderFn>(entry("GETFIRSTFOLDER"));
  auto next = reinterpret_cast<FolderFn>(entry("GETNEXTFOLDER"));
  // Before a login the walk just reports its end, code 1, and leaves no error text.
  EXPECT_EQ(next(buf, sizeof buf), 1);
  EXPECT_EQ(error(), "");
  ASSERT_EQ(init(""), 0);
  EXPECT_EQ(first(buf, sizeof buf), 1);
  EXPECT_EQ(error(), "No cc:Mail folders found.");
  EXPECT_EQ(next(buf, sizeof buf), 1);
  auto get_error = reinterpret_cast<ErrorFn>(entry("GETLASTCONVERTERROR"));
  const std::string text = "No cc:Mail folders found.";
  // The text has 25 characters, so 26 bytes hold it with its terminator.
  char exact[26];
  EXPECT_EQ(get_error(exact, static_cast<int16_t>(text.size() + 1)), exact);
  EXPECT_EQ(std::string(exact), text);
  // One byte less cuts the text to 24 characters, still terminated.
  char small[25];
  get_error(small, sizeof small);
  EXPECT_EQ(std::string(small), text.substr(0, 24));
  EXPECT_EQ(reinterpret_cast<ProgressFn>(entry("PROGRESSCONVERSION"))(nullptr, 0x401), 0x401);
  EXPECT_EQ(reinterpret_cast<AbortFn>(entry("ABORTCONVERSION"))(), 0);
  EXPECT_EQ(reinterpret_cast<ConvertFn>(entry("CONVERT"))("Inbox", "C:\\DEST"), 4);
  // Without the export tool there is nothing to convert from.
  EXPECT_EQ(error(), "CCmail export file \"export.exe\" could not be found.\nThe file should be on path.");
}

}  // namespace
