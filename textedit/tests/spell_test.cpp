// The spelling check through the real SSCEWD engine and Debian's dictionaries: the dialog driven
// by clicks, the text changed by Replace, Replace All and Delete, the user dictionary written by
// Add, the language taken from win.ini, the option labels and a read-only control.
#include "textedit_fixture.h"

#include <platform/test_support.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace tetest {
namespace {

using platform::testing::message_boxes;
using platform::testing::on_dialog_template;
using platform::testing::ui_click_control;

// Each test loads text into an editor and passes check() a lambda that plays the user.
// Expectations inside the lambda count only if the dialog opens, so tests set a flag or collect
// words there and verify them afterwards.
class TextEditSpellTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    root_ = std::make_unique<platform::testing::TempDriveRoot>();
  }
  // The drive root goes last, so the base class tears down while the temporary drive is still in
  // place.
  void TearDown() override {
    EditorTest::TearDown();
    root_.reset();
  }
  // Returns the whole text with lines joined by CR LF. The buffer takes the length the control
  // reports, then is cut to the count QVE_GETTEXT returns, so no padding zeros reach the
  // comparisons.
  std::string all(HWND e) {
    std::string buf(static_cast<size_t>(QVE_GETBUFFERLENGTH(e, 1)), '\0');
    buf.resize(static_cast<size_t>(QVE_GETTEXT(e, buf.data(), static_cast<int32_t>(buf.size()), 1)));
    return buf;
  }
  // The zeroed array gives an empty string when no text can be read; text beyond 127 characters is
  // cut.
  std::string item(HWND d, int id) {
    char t[128] = {};
    GetDlgItemText(d, id, t, sizeof t);
    return t;
  }
  // Runs one complete check. The handler has to be registered before the command is sent, because
  // the dialog is driven while that command is being processed. The drive lambda must leave the
  // dialog finished, by its last click or by Cancel.
  void check(HWND e, std::function<void(HWND)> drive) {
    // A dialog still waiting after the test's clicks would wait for ever: it is a failure.
    on_dialog_template("SPELLCHECKPOPUP", [this, drive](HWND d) {
      drive(d);
      bool running = false;
      // A result of -1 marks a dialog that has not ended yet.
      for (const auto& sd : platform::testing::shown_dialogs())
        if (sd.hwnd == d && sd.result == -1) running = true;
      if (running) {
        ADD_FAILURE() << "the check still waits on \"" << item(d, 1012) << "\"";
        // Ending the dialog here lets the test go on to report its failure instead of hanging.
        EndDialog(d, 99);
      }
    });
    SendMessage(e, WM_COMMAND, QVE_CMD_SPELLCHECK, 0);
    pump();
    platform::testing::clear_dialog_handlers();  // one a check ended before showing left behind
  }
  // Message boxes accumulate across checks, so a test that runs a second check clears them first;
  // otherwise the earlier box would satisfy this.
  bool completed() {
    for (const auto& b : message_boxes())
      if (b.text == "The spell checking is complete!" && b.caption == "Spell Checker") return true;
    return false;
  }
  std::unique_ptr<platform::testing::TempDriveRoot> root_;
};

TEST_F(TextEditSpellTest, MisspeltWordMarkedWithSuggestionsAndReplaced) {
  HWND e = make(0, 500, 300);
  load(e, {P("This is a speling test."), S("All fine here.")});
  bool ran = false;
  check(e, [&](HWND d) {
    ran = true;
    char title[64];
    GetWindowText(d, title, sizeof title);
    EXPECT_STREQ(title, "Check Spelling  (US)");
    EXPECT_EQ(item(d, 1012), "speling");
    EXPECT_EQ(item(d, 1011), "Misspelled:");
    // The first suggestion stands in the replacement; "spelling" is among them.
    char first[64] = {};
    SendDlgItemMessage(d, 1007, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_EQ(item(d, 1013), first);
    // Starting at -1 searches the list from the top. A missing string gives LB_ERR, which is
    // negative, so any index from 0 up means found.
    EXPECT_GE(SendDlgItemMessage(d, 1007, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>("spelling")), 0);
    // Typing the word keeps the result independent of the order in which the engine ranks its
    // suggestions.
    SetDlgItemText(d, 1013, "spelling");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1005)));  // no user dictionary
    EXPECT_EQ(rec(e)->sel_state ? rec(e)->sel_state : rec(e)->hidden_sel, 2);  // hidden while the dialog has the focus
    // "This is a " fills columns 0 to 9, so the seven letters of "speling" run from 10 up to, but
    // not including, 17.
    EXPECT_EQ(rec(e)->sel_start_column, 10);
    EXPECT_EQ(rec(e)->sel_end_column, 17);
    platform::testing::save_window_png(d, "screenshots/textedit_spell_dialog.png");
    ui_click_control(d, 1003);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(all(e), "This is a spelling test.\r\nAll fine here.");
  EXPECT_TRUE(completed());
}

TEST_F(TextEditSpellTest, ReplaceAllThenAutomaticChangesAndIgnoreAll) {
  HWND e = make(0, 500, 300);
  load(e, {P("teh cat and teh dog"), P("qwzx and qwzx"), S("teh end")});
  int shown = 0;
  check(e, [&](HWND d) {
    EXPECT_EQ(item(d, 1012), "teh");
    SetDlgItemText(d, 1013, "the");
    ui_click_control(d, 1004);  // later "teh" change by themselves
    EXPECT_EQ(item(d, 1012), "qwzx");
    ui_click_control(d, 1002);  // Ignore All: the second is passed over
    shown = 1;
  });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(all(e), "the cat and the dog\r\nqwzx and qwzx\r\nthe end");
  EXPECT_TRUE(completed());
}

TEST_F(TextEditSpellTest, AddCreatesAndExtendsTheUserDictionary) {
  HWND e = make(0, 500, 300);
  // The directory has a dot and the file name has none. Cutting at the last dot of the whole path
  // would give C:\MY.dic, so the extension must be sought in the file name alone.
  QVE_SPELLOPTIONS o{0, 1, 1, 1, 1, 1, const_cast<char*>("C:\\MY.DIR\\USER")};
  std::filesystem::create_directories(root_->host("c/MY.DIR"));
  char* copy = QVE_SETSPELLOPTION(e, &o);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "C:\\MY.DIR\\USER.dic");
  QVE_SPELLOPTIONS back{};
  EXPECT_EQ(QVE_GETSPELLOPTION(e, &back), &back);
  EXPECT_STREQ(back.dictionary, "C:\\MY.DIR\\USER.dic");
  // An extension already present is replaced, not extended: WORDS.TXT becomes WORDS.dic.
  o.dictionary = const_cast<char*>("C:\\WORDS.TXT");
  EXPECT_STREQ(QVE_SETSPELLOPTION(e, &o), "C:\\WORDS.dic");
  // Add writes to the dictionary set last, so the first path is put back before the check.
  o.dictionary = const_cast<char*>("C:\\MY.DIR\\USER");
  QVE_SETSPELLOPTION(e, &o);
  load(e, {S("zorblax and flimbo")});
  check(e, [&](HWND d) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1005)));
    EXPECT_EQ(item(d, 1012), "zorblax");
    ui_click_control(d, 1005);
    EXPECT_EQ(item(d, 1012), "flimbo");
    ui_click_control(d, 1005);
  });
  // Binary mode keeps the CR LF pairs visible to the comparison on every host.
  std::ifstream in(root_->host("c/MY.DIR/USER.dic"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "zorblax\r\nflimbo\r\n");
  // The next check knows both words.
  platform::testing::clear_message_boxes();
  bool shown = false;
  check(e, [&](HWND) { shown = true; });
  EXPECT_FALSE(shown);
  EXPECT_TRUE(completed());
}

TEST_F(TextEditSpellTest, DoubledWordDeletedAndReadOnlyKeepsReplaceDisabled) {
  HWND e = make(0, 500, 300);
  load(e, {S("it was the the best")});
  check(e, [&](HWND d) {
    EXPECT_EQ(item(d, 1011), "Doubled Word:");
    EXPECT_EQ(item(d, 1003), "&Delete");
    EXPECT_EQ(item(d, 1012), "the");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1003)));
    // The second "the" starts at column 11 and the selection ends at 15, taking in the space after
    // it. Deleting both leaves single spacing: "it was the best".
    EXPECT_EQ(rec(e)->sel_start_column + 0, 11);
    EXPECT_EQ(rec(e)->sel_end_column + 0, 15);
    ui_click_control(d, 1003);
  });
  EXPECT_EQ(all(e), "it was the best");
  QVE_SETREADONLY(e, 1);
  load(e, {S("a speling")});
  check(e, [&](HWND d) {
    EXPECT_EQ(item(d, 1012), "speling");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1003)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1004)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1001)));
    ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(all(e), "a speling");
}

TEST_F(TextEditSpellTest, MixedCaseAndDigitLabelsByOption) {
  HWND e = make(0, 500, 300);
  // The flags that are 0 here and 1 in the later set decide the outcome: the same text is reported
  // now and passes then.
  QVE_SPELLOPTIONS o{0, 0, 1, 1, 0, 0, nullptr};
  QVE_SETSPELLOPTION(e, &o);
  load(e, {S("an eXample with abc123")});
  check(e, [&](HWND d) {
    EXPECT_EQ(item(d, 1011), "Mixed Case:");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1009)));  // suggestions on request
    ui_click_control(d, 1001);
    EXPECT_EQ(item(d, 1011), "Mixed Digits:");
    ui_click_control(d, 1001);
  });
  EXPECT_TRUE(completed());
  platform::testing::clear_message_boxes();
  o = QVE_SPELLOPTIONS{0, 1, 1, 1, 1, 1, nullptr};
  QVE_SETSPELLOPTION(e, &o);
  bool shown = false;
  check(e, [&](HWND) { shown = true; });
  EXPECT_FALSE(shown);
  EXPECT_TRUE(completed());
}

TEST_F(TextEditSpellTest, CountryPicksTheDictionaryAndEmptyTextCompletes) {
  HWND e = make(0, 500, 300);
  load(e, {S("the colour grey")});
  bool reported = false;
  check(e, [&](HWND d) {
    reported = true;
    EXPECT_EQ(item(d, 1012), "colour");
    ui_click_control(d, IDCANCEL);
  });
  EXPECT_TRUE(reported);
  // The control and its text stay the same, so the second check must pick up the new country by
  // itself: 44 selects the British words and language becomes 1.
  WriteProfileString("Intl", "iCountry", "44");
  reported = false;
  check(e, [&](HWND) { reported = true; });
  EXPECT_FALSE(reported);
  QVE_SPELLOPTIONS back{};
  QVE_GETSPELLOPTION(e, &back);
  EXPECT_EQ(back.language, 1);
  platform::testing::clear_message_boxes();
  load(e, {S("")});
  check(e, [&](HWND) { reported = true; });
  EXPECT_FALSE(reported);
  EXPECT_TRUE(completed());
}

TEST_F(TextEditSpellTest, SelectionCheckRestoresTheSelectionAndLongLines) {
  HWND e = make(0, 500, 300);
  std::string longl;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta "};
  // One round of the four words is 23 characters. Twelve rounds give 276, and one more "alpha "
  // makes 282, so "zzqx" starts at column 282.
  for (int i = 0; longl.size() < 280; ++i) longl += words[i % 4];
  load(e, {P("first speling"), P("second mistak here"), P(longl + "zzqx")});
  // Columns 0 to 18 cover all of "second mistak here", so the errors in the lines before and after
  // must not be reported.
  SELECTTERTEXT(e, 1, 0, 1, 18, FALSE);
  std::vector<std::string> seen;
  check(e, [&](HWND d) {
    seen.push_back(item(d, 1012));
    ui_click_control(d, 1001);
  });
  EXPECT_EQ(seen, std::vector<std::string>{"mistak"});
  EXPECT_EQ(rec(e)->sel_state, 2);
  EXPECT_EQ(rec(e)->sel_start_line, 1);
  EXPECT_EQ(rec(e)->current_line, 1);
  // A whole line near the maximum columns is checked whole.
  DESELECTTERTEXT(e, FALSE);
  seen.clear();
  check(e, [&](HWND d) {
    seen.push_back(item(d, 1012));
    ui_click_control(d, 1001);
    seen.push_back(item(d, 1012));
    ui_click_control(d, 1001);
    seen.push_back(item(d, 1012));
    ui_click_control(d, 1001);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"speling", "mistak", "zzqx"}));
}

TEST_F(TextEditSpellTest, OptionsDialogSwitchesToBritish) {
  HWND e = make(0, 500, 300);
  load(e, {S("qwzx the colour")});
  bool shown_options = false;
  check(e, [&](HWND d) {
    EXPECT_EQ(item(d, 1012), "qwzx");
    // The inner handler must exist before the click on 1006, which opens the options dialog on top
    // of this one.
    on_dialog_template("SPELLOPTIONPOPUP", [&](HWND od) {
      shown_options = true;
      EXPECT_TRUE(IsDlgButtonChecked(od, 1058));
      platform::testing::save_window_png(od, "screenshots/textedit_spell_options.png");
      CheckRadioButton(od, 1058, 1059, 1059);
      ui_click_control(od, IDOK);
    });
    ui_click_control(d, 1006);
    char title[64];
    GetWindowText(d, title, sizeof title);
    EXPECT_STREQ(title, "Check Spelling (UK)");
    // Under the US dictionary the check would stop again at "colour", and the guard in check()
    // would record a failure.
    ui_click_control(d, 1001);  // "colour" is British
  });
  EXPECT_TRUE(shown_options);
  EXPECT_TRUE(completed());
}

}  // namespace
}  // namespace tetest
