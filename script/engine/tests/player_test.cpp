// The player window on the engine stand-in: the run states of a Go through a breakpoint, keys
// through accelerator table 2, the command enabling, a cancelled Open of a minimised player,
// the source view, and screenshots.
#include "player.h"
#include "qvbasic_fixture.h"

#include <platform/gdi_testing.h>
#include <platform/hooks_internal.h>
#include <platform/ui_testing.h>
#include <win/user.h>

#include <algorithm>
#include <set>


namespace {

class PlayerTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Held until TearDown, so the addresses taken from the module stay good for the whole test.
    engine_ = LoadLibrary("ENABLE.DLL");
    reset_ = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(engine_, "STUB_RESET")));
    // A fatal failure here keeps the test body from running; TearDown still runs.
    ASSERT_NE(reset_, nullptr);
    reset_();
  }
  void TearDown() override {
    // The fixture's own clean-up goes first, while the engine module is still held.
    ScriptTest::TearDown();
    FreeLibrary(engine_);
  }
  void steps(std::vector<int> pairs) {
    auto f = reinterpret_cast<void (*)(const int*, int)>(reinterpret_cast<void*>(GetProcAddress(engine_, "STUB_SETSTEPS")));
    f(pairs.data(), static_cast<int>(pairs.size() / 2));
  }
  // Same layout as steps, but with the lines the engine names as possible stops.
  void stops(std::vector<int> pairs) {
    auto f = reinterpret_cast<void (*)(const int*, int)>(reinterpret_cast<void*>(GetProcAddress(engine_, "STUB_SETSTOPS")));
    f(pairs.data(), static_cast<int>(pairs.size() / 2));
  }
  // Null when there is no player window, or when the handle belongs to no CHSQFrame.
  static CHSQFrame* frame_of(CQVEXECUTER* x) {
    return dynamic_cast<CHSQFrame*>(CWnd::FromHandlePermanent(x->GETFRAMEWINDOW()));
  }
  static std::string run_state(CQVEXECUTER* x) {
    CHSQFrame* f = frame_of(x);
    // Pane 1 carries the run state. The substitute text matches no state, so a step that polls
    // before the frame exists just waits.
    return f ? std::string(f->status_bar().GetPaneText(1)) : std::string("<no player>");
  }
  // Posted, not sent: accelerators are translated in the message loop, and a sent key would go
  // straight to the window procedure. Shift goes down before the key and up after it, so the key
  // is seen as shifted.
  static void press(CQVEXECUTER* x, UINT key, bool shift = false) {
    if (shift) PostMessage(x->GETFRAMEWINDOW(), WM_KEYDOWN, VK_SHIFT, 0);
    PostMessage(x->GETFRAMEWINDOW(), WM_KEYDOWN, key, 0);
    PostMessage(x->GETFRAMEWINDOW(), WM_KEYUP, key, 0);
    if (shift) PostMessage(x->GETFRAMEWINDOW(), WM_KEYUP, VK_SHIFT, 0);
  }
  // The state of a menu item after the frame updated its pop-up.
  static UINT item_state(CQVEXECUTER* x, int popup, UINT id, std::string* text = nullptr) {
    HWND frame = x->GETFRAMEWINDOW();
    HMENU sub = GetSubMenu(GetMenu(frame), popup);
    // The frame refreshes its items when a pop-up is about to open. Without this message the state
    // read below would be a stale one.
    SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), popup);
    if (text) {
      char buf[80] = {0};
      GetMenuString(sub, id, buf, sizeof buf, MF_BYCOMMAND);
      *text = buf;
    }
    // An id that is not in the pop-up gives -1, which has every flag set, so it would read as both
    // greyed and checked.
    return GetMenuState(sub, id, MF_BYCOMMAND);
  }
  static void keep_png(CQVEXECUTER* x, const char* name) {
    // Pictures are written only when the variable names a directory; an ordinary run leaves no
    // files.
    if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG"))
      platform::testing::save_window_png(x->GETFRAMEWINDOW(), std::string(dir) + "/" + name);
  }

  HINSTANCE engine_ = nullptr;
  void (*reset_)() = nullptr;
};

TEST_F(PlayerTest, GoStopsAtABreakpointAndContinuesToTheEnd) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\nb = 2\nc = 3\n");
  x->ADDBREAKPOINT(1);
  stops({3, 1, 3, 2, 3, 3});
  steps({3, 1, 3, 2, 3, 3});
  std::vector<std::string> seen;
  // Starts as the opposite of what is expected, so the test fails if the step that fills it never
  // runs. The other tests choose their starting values in the same way.
  bool step_over_enabled = true;
  std::string start_text;
  drive({
      [&] {
        if (run_state(x) != "Paused") return false;
        CHSQFrame* f = frame_of(x);
        seen.push_back("Paused at " + std::to_string(f->view().GetCurrentLine()));
        // Read now because the state belongs to the pause; the menu is updated again on the next
        // request.
        step_over_enabled = !(item_state(x, 1, 32776) & MF_GRAYED);
        item_state(x, 1, 32771, &start_text);
        keep_png(x, "player-paused.png");
        press(x, VK_F5);  // Go again, by the accelerator
        return true;
      },
      [&] {
        if (run_state(x) != "Stopping") return false;
        seen.push_back("Stopping");
        // The player stays open once the script has ended, so the run call returns only after this
        // close.
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0x04), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"Paused at 1", "Stopping"}));
  EXPECT_FALSE(step_over_enabled);  // a breakpoint is set
  EXPECT_EQ(start_text, "&Continue\tF5");
  // The frame is gone but the executer lives on, and its window is its self-made parent again.
  EXPECT_EQ(x->GETFRAMEWINDOW(), nullptr);
  EXPECT_EQ(x->GETSTATE(), 1);
  EXPECT_EQ(QVHSQ_GETWINDOW(id), x->GETSELFMADEPARENTCWND()->GetSafeHwnd());
}

TEST_F(PlayerTest, StepKeysMoveTheCurrentLine) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\nb = 2\n");
  steps({3, 1, 3, 2});
  std::vector<int> lines;
  drive({
      [&] {
        press(x, VK_F8);
        return true;
      },
      [&] {
        if (run_state(x) != "Paused") return false;
        lines.push_back(frame_of(x)->view().GetCurrentLine());
        press(x, VK_F8, true);  // Shift+F8, step over
        return true;
      },
      [&] {
        // Waits for the line, not for "Paused": the state already read so before the key was
        // handled, and would let this step run too early.
        if (frame_of(x)->view().GetCurrentLine() != 1) return false;
        lines.push_back(1);
        press(x, VK_F5, true);  // Shift+F5, restart
        return true;
      },
      [&] {
        // Leaves by the menu command, where the other tests close the window.
        PostMessage(x->GETFRAMEWINDOW(), WM_COMMAND, 32768, 0);  // Exit
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(lines, (std::vector<int>{0, 1}));
}

TEST_F(PlayerTest, ACancelledOpenOfAMinimisedPlayerShowsItAndRunsNothing) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  // The Open dialog is cancelled as soon as it appears; otherwise it would wait for an answer and
  // the run would not get on.
  platform::testing::set_auto_cancel_dialogs(true);
  bool iconic = true, ran = false;
  int ticks = 0;
  drive({
      [&] {
        iconic = IsIconic(x->GETFRAMEWINDOW()) != FALSE;
        // Tries again while the window is minimised, but the hundredth try goes on regardless, so
        // a failure shows as a failed expectation and not as a hang.
        if (iconic && ++ticks < 100) return false;
        ran = x->GETSTATE() != 0;
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0x01 | 0x02 | 0x10), 0u);
  EXPECT_FALSE(iconic);
  EXPECT_FALSE(ran);
}

// Start and Break share command 32771. What it does depends on whether a Go is under way, and the
// item's text follows suit.
TEST_F(PlayerTest, StartWhileGoingActsAsBreak) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\nb = 2\n");
  steps({3, 1, 3, 2});
  std::string text;
  bool going_after = true;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        // With animation on, the steps are left to the timer, so the command returns while the Go
        // is still in progress and the next lines can look at it.
        f->SetAnimate(TRUE);
        f->SendMessage(WM_COMMAND, 32771);  // Start: a Go, carried on by timer 2
        item_state(x, 1, 32771, &text);
        f->SendMessage(WM_COMMAND, 32771);  // Start again: Break
        // Sent messages are handled before SendMessage returns, so the state can be read at once.
        going_after = f->IsGoing() != FALSE;
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(text, "&Break\tCtrl+Break");
  EXPECT_FALSE(going_after);
}

// Everything is done in a single step by sent messages, so each reading follows directly from the
// message before it. The order matters, as each part starts from the caret and scroll position the
// last one left.
TEST_F(PlayerTest, SourceViewKeysClicksAndWordAtCaret) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  std::string script;
  // Line n holds the word Value n, so a word read at the caret also tells which line was hit; 200
  // lines leave plenty to scroll.
  for (int i = 0; i < 200; ++i) script += "Value" + std::to_string(i) + "% = x_1 + 2\n";
  script += "\t\t\t" + std::string(240, 'w') + "\n";
  x->SETSCRIPTTEXT(script.c_str());
  struct Seen {
    // The view uses -1 for no line, so -2 marks a field that was never filled.
    int caret_line = -2, top = -2;
    std::string word;
    int top_after_up = -2, top_after_current = -2, error_line = -2, caret_after_far_click = -2, left_at_end = -2;
  } seen;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        CHSQSourceView& v = f->view();
        CRect client;
        v.GetClientRect(&client);
        // Down past the last visible line scrolls it into the last row.
        for (int i = 0; i < 60; ++i) v.SendMessage(WM_KEYDOWN, VK_DOWN);
        seen.caret_line = v.GetCaretLine();
        seen.top = v.GetTopLine();
        for (int i = 0; i < 60; ++i) v.SendMessage(WM_KEYDOWN, VK_UP);
        seen.top_after_up = v.GetTopLine();
        // A click on "Value3%" (line 3, column 2) and the word under it.
        v.SendMessage(WM_VSCROLL, SB_TOP);
        CDC* dc = v.GetDC();
        TEXTMETRIC tm;
        // The click positions below are worked out from this font's measures, so it has to be the
        // font the view draws with.
        dc->SelectStockObject(SYSTEM_FIXED_FONT);
        dc->GetTextMetrics(&tm);
        v.ReleaseDC(dc);
        int cw = tm.tmAveCharWidth, lh = tm.tmHeight + tm.tmExternalLeading;
        v.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(cw * 4 + 1, lh / 2 + 3 * lh + 1));
        seen.word = std::string(v.GetWordAtCaret());
        // Far right of column 256 is no place for the caret.
        v.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(cw * 300, lh / 2 + 5 * lh + 1));
        seen.caret_after_far_click = v.GetCaretLine() * 1000 + v.GetCaretColumn();
        // Horizontal scrolling stops at column 256.
        v.SendMessage(WM_HSCROLL, SB_BOTTOM);
        // One more step to the right from the end must change nothing.
        v.SendMessage(WM_HSCROLL, SB_LINEDOWN);
        seen.left_at_end = v.GetLeftColumn();
        // Back to the left edge, so that the lines painted next start at column 0.
        v.SendMessage(WM_HSCROLL, SB_TOP);
        // The current line, an error line and breakpoint dots (a screenshot when asked for).
        x->ADDBREAKPOINT(1);
        x->ADDBREAKPOINT(4);
        v.SetCurrentLine(3, TRUE);
        v.SetErrorLine(5, TRUE);
        // Paints at once, so that the picture shows the marks just set.
        v.UpdateWindow();
        keep_png(x, "player-lines.png");
        seen.error_line = v.GetErrorLine();
        v.SetErrorLine(-1, FALSE);
        v.SetCurrentLine(150, TRUE);
        v.SetCurrentLine(-1, TRUE);
        seen.top_after_current = v.GetTopLine();
        // The overlong last line is cut, not fatal, when painted.
        v.SendMessage(WM_VSCROLL, SB_BOTTOM);
        // Forces the painting now; the close posted next could otherwise destroy the window before
        // the long line was drawn.
        v.UpdateWindow();
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(seen.caret_line, 59);
  EXPECT_GT(seen.top, 0);
  EXPECT_EQ(seen.top_after_up, 0);
  EXPECT_EQ(seen.word, "Value3%");
  EXPECT_EQ(seen.top_after_current, 0);
  EXPECT_EQ(seen.error_line, 5);
  EXPECT_EQ(seen.caret_after_far_click, 3 * 1000 + 2);
  EXPECT_EQ(seen.left_at_end, 256);
}

// No steps are driven here, because the run ends by itself. The extension's executer throws a user
// exception while it loads its prototypes, and the C entry has to turn that into the return value
// 1 with the frame already gone.
TEST_F(PlayerTest, AnUnknownExceptionInACommandSurfacesAsKindOneAfterTheWindowIsGone) {
  HHSQ id = open(extension_path().c_str());
  auto setup = extension_entry<void (*)(const char*, LONG, BOOL)>("TESTEXT_SETUP");
  ASSERT_NE(setup, nullptr);
  // Status 1 selects the foreign exception class; the null include and FALSE leave the library's
  // other choices off.
  setup(nullptr, 1, FALSE);
  // Noted before the run, to check that the executer falls back to the very same window.
  HWND parent = QVHSQ_GETWINDOW(id);
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, "x = 1\n", 0x02), 1u);
  // The choice is a global of the extension library, so it would make later runs throw as well.
  setup(nullptr, 0, FALSE);
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  EXPECT_EQ(x->GETFRAMEWINDOW(), nullptr);
  EXPECT_EQ(QVHSQ_GETWINDOW(id), parent);
  EXPECT_FALSE(QVHSQ_ISRUNNING(id));
}

TEST_F(PlayerTest, TraceSpeedStaysAValidTimerInterval) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  std::vector<LONG> kept;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        // Speeds are tenths of a second. 655 gives 65,500 ms, which still fits 16 bits, while 656
        // would give 65,600, past the limit of 65,535. The refused values come first, so each must
        // leave 10 in place.
        for (LONG speed : {0L, 656L, -3L, 1L, 655L, 20L}) {
          f->SetTraceSpeed(speed);
          kept.push_back(f->TraceSpeed());
        }
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(kept, (std::vector<LONG>{10, 10, 10, 1, 655, 20}));
}

// The names the About box lists, in order.
std::vector<std::string> about_modules(const std::string& text) {
  // Works by offset: each name found is kept as "offset name", the list is sorted by offset, and
  // the offsets are cut off again. The result follows the order in the box, not that of the loop
  // below, and names not found are left out.
  std::vector<std::string> names;
  for (const char* name : {"ENABLE.DLL", "QVBASIC.DLL", "QV2BASIC.DLL", "QVCOMMON.DLL", "QVSCRIPTHOST.DLL", "HSQAPI.DLL"}) {
    // The tab must follow the name directly, so a mention elsewhere in the text does not count as
    // an entry.
    size_t at = text.find(std::string(name) + "\t");
    if (at != std::string::npos) names.push_back(std::to_string(at) + " " + name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Compared as numbers, since as texts "100" would come before "20". The conversion stops at
    // the space before the name.
    return std::stoul(a) < std::stoul(b);
  });
  for (std::string& n : names) n = n.substr(n.find(' ') + 1);
  return names;
}

TEST_F(PlayerTest, AboutListsTheModulesThatAreLoaded) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  std::vector<std::vector<std::string>> lists;
  // Round 0 needs the converter unloaded, and this test has no way to drop a reference that
  // another one left behind.
  if (GetModuleHandle("QV2BASIC.DLL"))
    GTEST_SKIP() << "the converter stays bound after an earlier test of this process; ctest runs this test alone";
  HINSTANCE converter = nullptr, host = nullptr;
  drive({
      [&] {
        // Neither, the converter, both, the statement host alone.
        for (int round = 0; round < 4; ++round) {
          if (round == 1) converter = LoadLibrary("QV2BASIC.DLL");
          if (round == 2) host = LoadLibrary("QVSCRIPTHOST.DLL");
          // By the Windows convention for LoadLibrary, results up to 32 are error codes, so only a
          // larger value is a handle to free.
          if (round == 3 && reinterpret_cast<uintptr_t>(converter) > 32) {
            FreeLibrary(converter);
            converter = nullptr;
          }
          // Cleared in every round, so the last box recorded is the one this round brought up.
          platform::testing::clear_message_boxes();
          SendMessage(x->GETFRAMEWINDOW(), WM_COMMAND, 32779, 0);
          auto boxes = platform::testing::message_boxes();
          lists.push_back(boxes.empty() ? std::vector<std::string>{} : about_modules(boxes.back().text));
        }
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  // Round 3 has normally freed the converter and set it to null; this covers a run that did not
  // get that far.
  if (reinterpret_cast<uintptr_t>(converter) > 32) FreeLibrary(converter);
  ASSERT_GT(reinterpret_cast<uintptr_t>(host), 32u);
  FreeLibrary(host);
  // Fatal, because the expectations below index the list.
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0], (std::vector<std::string>{"ENABLE.DLL", "QVBASIC.DLL"}));
  EXPECT_EQ(lists[1], (std::vector<std::string>{"ENABLE.DLL", "QVBASIC.DLL", "QV2BASIC.DLL", "QVCOMMON.DLL"}));
  EXPECT_EQ(lists[2], (std::vector<std::string>{"ENABLE.DLL", "QVBASIC.DLL", "QV2BASIC.DLL", "QVCOMMON.DLL",
                                                "QVSCRIPTHOST.DLL", "HSQAPI.DLL"}));
  // The shared module is listed once, after the first module that brings it in. Behind the
  // converter in the lists above, it moves behind the statement host now that the converter is
  // gone.
  EXPECT_EQ(lists[3],
            (std::vector<std::string>{"ENABLE.DLL", "QVBASIC.DLL", "QVSCRIPTHOST.DLL", "QVCOMMON.DLL", "HSQAPI.DLL"}));
}

TEST_F(PlayerTest, TraceSpeedDialogRefusesSpeedsOutsideValidIntervals) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  std::string initial, number_class;
  size_t boxes_before_ok = 0;
  bool open_after_refusals = false;
  // Auto-cancel would close the dialog before the handler could work with it.
  platform::testing::set_auto_cancel_dialogs(false);
  // The handler runs while the dialog is open, that is, inside the SendMessage that turns
  // animation on below.
  platform::testing::on_dialog("Trace Speed", [&](HWND dialog) {
    char text[16] = {0};
    GetDlgItemText(dialog, 2002, text, sizeof text);
    initial = text;
    char cls[32] = {0};
    GetClassName(GetDlgItem(dialog, 2002), cls, sizeof cls);
    number_class = cls;
    if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG"))
      platform::testing::save_window_png(dialog, std::string(dir) + "/trace-speed.png");
    platform::testing::clear_message_boxes();
    // The values just below and just above the range of 1 to 655. Each OK must bring up a message
    // box and leave the dialog open.
    for (const char* refused : {"0", "656"}) {
      SetDlgItemText(dialog, 2002, refused);
      platform::testing::ui_click_control(dialog, IDOK);
    }
    open_after_refusals = IsWindow(dialog) != FALSE;
    // Counted before the valid speed is entered, so the two boxes can only come from the refusals.
    boxes_before_ok = platform::testing::message_boxes().size();
    SetDlgItemText(dialog, 2002, "25");
    platform::testing::ui_click_control(dialog, IDOK);
  });
  LONG speed = 0;
  BOOL checked = FALSE;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        f->SendMessage(WM_COMMAND, 32777);  // Animate on: the dialog
        // The command has returned, so the dialog is closed and its speed already taken over.
        speed = f->TraceSpeed();
        checked = (item_state(x, 2, 32777) & MF_CHECKED) != 0;
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  // The handler holds references to this test's locals, so it must not outlive them.
  platform::testing::clear_dialog_handlers();
  platform::testing::set_auto_cancel_dialogs(true);
  EXPECT_EQ(initial, "10");
  EXPECT_EQ(number_class, "QVNUMBOXClass");
  EXPECT_TRUE(open_after_refusals);
  EXPECT_EQ(boxes_before_ok, 2u);
  EXPECT_EQ(speed, 25);
  EXPECT_TRUE(checked);
}

TEST_F(PlayerTest, WatchDialogEditsTheWatchList) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  // The variables are made as globals before the run, so the dialog can find them by name.
  QVHSQ_ADDGLOBALLONGVAR(id, "A");
  QVHSQ_SETGLOBALLONGVAR(id, "A", 5);
  QVHSQ_ADDGLOBALLONGVAR(id, "B");
  QVHSQ_SETGLOBALLONGVAR(id, "B", 7);
  x->SETSCRIPTTEXT("A = 1\n");
  steps({3, 1});
  struct Seen {
    std::string unknown_value;
    bool add_for_unknown = true, add_for_known = false;
    std::vector<std::string> after_adds;
    bool remove_all_enabled_with_lines = false, visible = false;
    int after_remove = -1, lines_after_remove = -1;
    bool remove_all_enabled = true;
    bool gone_after_close = false;
    std::string name_after_click, value_after_click;
    bool remove_enabled_before_click = true, remove_enabled_after_click = false;
    std::vector<std::string> after_remove_one;
    int watched_after_remove_one = -1;
    bool drag_icon = false, icon_painted = false;
  } seen;
  // Reads a list box line by line. LB_GETTEXT is not told the size of the buffer, so the lines
  // must stay under 64 characters, as the short "A = 5" does.
  auto lines = [](HWND list) {
    std::vector<std::string> all;
    int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char text[64] = {0};
      SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      all.push_back(text);
    }
    return all;
  };
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        f->SendMessage(WM_COMMAND, 32775);  // Step Into: debugging, so values exist
        f->SendMessage(WM_COMMAND, 32783);  // Add Watch
        CHSQWatchDialog* w = f->GetWatchDialog();
        if (!w) return true;
        HWND d = w->GetSafeHwnd();
        char text[64] = {0};
        // Setting the name is enough to make the dialog look the variable up, refresh the value
        // field and enable or disable Add; no further message is needed.
        SetDlgItemText(d, 2011, "Nope");
        GetDlgItemText(d, 2012, text, sizeof text);
        seen.unknown_value = text;
        seen.add_for_unknown = IsWindowEnabled(GetDlgItem(d, 2014)) != FALSE;
        SetDlgItemText(d, 2011, "A");
        seen.add_for_known = IsWindowEnabled(GetDlgItem(d, 2014)) != FALSE;
        SendMessage(d, WM_COMMAND, 2014, 0);
        SetDlgItemText(d, 2011, "A");
        SendMessage(d, WM_COMMAND, 2014, 0);  // a second time: still one line
        seen.after_adds = lines(GetDlgItem(d, 2013));
        SetDlgItemText(d, 2011, "B");
        SendMessage(d, WM_COMMAND, 2014, 0);
        // A click on the second line ("B = 7") selects it, fills the name and enables Remove.
        HWND list = GetDlgItem(d, 2013);
        seen.remove_enabled_before_click = IsWindowEnabled(GetDlgItem(d, 2015)) != FALSE;
        int item_height = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        // The middle of the second row: with rows 16 high, y is 24, inside 16 to 31.
        platform::testing::ui_click(list, 10, item_height + item_height / 2);
        GetDlgItemText(d, 2011, text, sizeof text);
        seen.name_after_click = text;
        GetDlgItemText(d, 2012, text, sizeof text);
        seen.value_after_click = text;
        seen.remove_enabled_after_click = IsWindowEnabled(GetDlgItem(d, 2015)) != FALSE;
        platform::testing::ui_click_control(d, 2015);  // Remove: B goes
        seen.after_remove_one = lines(list);
        // The executer's own list is checked beside the list box, since Remove has to change both.
        seen.watched_after_remove_one = static_cast<int>(x->GETVARIABLESTOWATCH()->GetCount());
        // Minimised, the dialog shows its icon and gives it as its drag icon.
        ShowWindow(d, SW_MINIMIZE);
        // Asked twice: an icon must come back at all, and it must be the very one the dialog
        // reports.
        seen.drag_icon = SendMessage(d, WM_QUERYDRAGICON, 0, 0) != 0 &&
                         reinterpret_cast<HICON>(SendMessage(d, WM_QUERYDRAGICON, 0, 0)) == w->GetIcon();
        {
          // The icon is the library's icon 3: the magnifying glass's yellow lens.
          HDC screen = GetDC(nullptr);
          HDC dc = CreateCompatibleDC(screen);
          // Made from the screen's context, not from the new memory context, which starts with a
          // monochrome bitmap and would give a canvas without colour.
          HBITMAP canvas = CreateCompatibleBitmap(screen, 32, 32);
          ReleaseDC(nullptr, screen);
          HGDIOBJ old = SelectObject(dc, canvas);
          DrawIcon(dc, 0, 0, w->GetIcon());
          seen.icon_painted = GetPixel(dc, 20, 16) == RGB(255, 255, 0);
          // A bitmap cannot be deleted while it is selected, so the old one goes back first.
          SelectObject(dc, old);
          DeleteObject(canvas);
          DeleteDC(dc);
        }
        // Restored before the visibility check and the picture, which would otherwise find the
        // minimised dialog.
        ShowWindow(d, SW_RESTORE);
        seen.visible = IsWindowVisible(d) != FALSE;
        if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG")) {
          RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
          platform::testing::save_window_png(d, std::string(dir) + "/watch.png");
        }
        // Read while A is still listed, as the counterpart of the reading after Remove All.
        seen.remove_all_enabled_with_lines = IsWindowEnabled(GetDlgItem(d, 2016)) != FALSE;
        SendMessage(d, WM_COMMAND, 2016, 0);  // Remove All
        seen.after_remove = static_cast<int>(x->GETVARIABLESTOWATCH()->GetCount());
        seen.lines_after_remove = static_cast<int>(SendMessage(GetDlgItem(d, 2013), LB_GETCOUNT, 0, 0));
        seen.remove_all_enabled = IsWindowEnabled(GetDlgItem(d, 2016)) != FALSE;
        SendMessage(d, WM_COMMAND, IDCANCEL, 0);
        // Both the frame's pointer and the window must be gone, since the frame would otherwise
        // keep handing out a dead dialog.
        seen.gone_after_close = f->GetWatchDialog() == nullptr && !IsWindow(d);
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(seen.unknown_value, "Unknown variable!");
  EXPECT_FALSE(seen.add_for_unknown);
  EXPECT_TRUE(seen.add_for_known);
  EXPECT_EQ(seen.after_adds, (std::vector<std::string>{"A = 5"}));
  EXPECT_FALSE(seen.remove_enabled_before_click);
  EXPECT_EQ(seen.name_after_click, "B");
  EXPECT_EQ(seen.value_after_click, "7");
  EXPECT_TRUE(seen.remove_enabled_after_click);
  EXPECT_EQ(seen.after_remove_one, (std::vector<std::string>{"A = 5"}));
  EXPECT_EQ(seen.watched_after_remove_one, 1);
  EXPECT_TRUE(seen.drag_icon);
  EXPECT_TRUE(seen.icon_painted) << "the dialog's icon is icon 3";
  EXPECT_TRUE(seen.visible);
  EXPECT_TRUE(seen.remove_all_enabled_with_lines);
  EXPECT_EQ(seen.after_remove, 0);
  EXPECT_EQ(seen.lines_after_remove, 0);
  EXPECT_FALSE(seen.remove_all_enabled);
  EXPECT_TRUE(seen.gone_after_close);
}

TEST_F(PlayerTest, AnimationStepsOncePerSecondAtSpeedTen) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\nb = 2\nc = 3\n");
  steps({3, 1, 3, 2, 3, 3});
  std::vector<int> lines;
  std::string state;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        // Taken over before Go starts the timer, so that time passes only through advance_clock.
        platform::testing::set_manual_clock(true);
        f->SetAnimate(TRUE);
        f->SendMessage(WM_COMMAND, 32772);  // Go: carried on by timer 2 every 10 tenths
        for (int ms : {999, 1, 999, 1}) {
          platform::testing::advance_clock(static_cast<uint64_t>(ms));
          lines.push_back(f->view().GetCurrentLine());
        }
        state = run_state(x);
        // Stops the Go before real time resumes, so that no further step can come from the timer.
        f->SendMessage(WM_COMMAND, 32773);  // Break
        // Without this, timers in later tests of the same process would stand still.
        platform::testing::set_manual_clock(false);
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(lines, (std::vector<int>{-1, 0, 0, 1}));
  EXPECT_EQ(state, "Waiting");
}

// A progress display lasts until any pane is given a text: the bar runs in pane 3, and a text for
// pane 1 ends it.
TEST_F(PlayerTest, StatusBarProgressEndsWithTheNextText) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\n");
  std::vector<int> progress;
  std::string runtime_class;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        CQVStatusBar& bar = f->status_bar();
        runtime_class = bar.GetRuntimeClass()->m_lpszClassName;
        f->SetAnimate(TRUE);
        x->ONIDLE(0);
        // 101 is over a hundred per cent and is refused, so there is still no progress pane and
        // the answer is -1.
        bar.SetPaneProgress(3, 101, "refused");
        progress.push_back(bar.GetProgressPane());
        bar.SetPaneProgress(3, 40, "Forty per cent");
        progress.push_back(bar.GetProgressPane());
        bar.UpdateWindow();
        if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG"))
          platform::testing::save_window_png(bar.m_hWnd, std::string(dir) + "/status-bar.png");
        bar.SetPaneText(1, "Paused");
        progress.push_back(bar.GetProgressPane());
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(runtime_class, "CQVStatusBar");
  EXPECT_EQ(progress, (std::vector<int>{-1, 3, -1}));
}

// The colours found inside a toolbar button.
std::set<COLORREF> button_colours(CQVToolBar& bar, UINT id) {
  // Reads pixels back from the window, so the bar has to be painted and visible first. Two pixels
  // on each side are left out to keep the button's edges from being counted as part of its image.
  std::set<COLORREF> seen;
  CRect r;
  bar.GetItemRect(bar.ButtonIndex(id), &r);
  HDC dc = ::GetDC(bar.m_hWnd);
  for (int y = r.top + 2; y < r.bottom - 2; ++y)
    for (int x = r.left + 2; x < r.right - 2; ++x) seen.insert(::GetPixel(dc, x, y));
  ::ReleaseDC(bar.m_hWnd, dc);
  return seen;
}

TEST_F(PlayerTest, DisabledToolbarButtonsAreEtched) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\n");
  std::set<COLORREF> go, brk;
  std::string runtime_class;
  bool break_disabled = false;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        CQVToolBar& bar = f->tool_bar();
        runtime_class = bar.GetRuntimeClass()->m_lpszClassName;
        // The idle pass brings the buttons up to date with their commands; the redraw after it
        // paints that state before any pixel is read.
        x->ONIDLE(0);
        bar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        break_disabled = bar.FindButton(32773) && bar.FindButton(32773)->IsDisabled();
        go = button_colours(bar, 32772);
        brk = button_colours(bar, 32773);
        if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG"))
          platform::testing::save_window_png(bar.m_hWnd, std::string(dir) + "/toolbar.png");
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(runtime_class, "CQVToolBar");
  EXPECT_TRUE(break_disabled);
  // Go's bitmap is a green triangle, Break's two blue bars.
  EXPECT_TRUE(go.count(RGB(0, 160, 0))) << "the enabled image is copied";
  EXPECT_FALSE(brk.count(RGB(0, 0, 255)) || brk.count(RGB(0, 0, 128))) << "the disabled image is not";
  // White and grey make up the etched look: the shape of the image is kept and its colours are
  // gone.
  EXPECT_TRUE(brk.count(RGB(255, 255, 255)));
  EXPECT_TRUE(brk.count(RGB(128, 128, 128)));
}

// Spread over several steps because the tip appears and goes by the message loop's own time; each
// wait gives up after a hundred tries.
TEST_F(PlayerTest, RestingOnGoShowsItsTipAndPromptUntilAKeyIsPressed) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\n");
  std::string tip, prompt;
  bool gone = false;
  int ticks = 0;
  auto tip_window = [] { return FindWindow("QVToolBarTip", nullptr); };
  drive({
      [&] {
        CQVToolBar& bar = frame_of(x)->tool_bar();
        CRect r;
        bar.GetItemRect(bar.ButtonIndex(32772), &r);
        POINT p = {r.CenterPoint().x, r.CenterPoint().y};
        // The cursor is placed in screen coordinates, while the mouse message takes the bar's
        // client coordinates, so both forms of the point are needed.
        bar.ClientToScreen(&p);
        SetCursorPos(p.x, p.y);
        bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(r.CenterPoint().x, r.CenterPoint().y));
        return true;
      },
      [&] {
        HWND t = tip_window();
        if (!t && ++ticks < 100) return false;
        char text[64] = {0};
        if (t) GetWindowText(t, text, sizeof text);
        tip = text;
        if (t) {
          if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG"))
            platform::testing::save_window_png(t, std::string(dir) + "/tip.png");
        }
        return true;
      },
      [&] {
        prompt = std::string(frame_of(x)->status_bar().GetPaneText(0));
        platform::testing::ui_key(VK_SHIFT);
        // The counter is used again for the wait in the next step.
        ticks = 0;
        return true;
      },
      [&] {
        if (tip_window() && ++ticks < 100) return false;
        gone = tip_window() == nullptr;
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(tip, "Go (F5)");
  EXPECT_EQ(prompt, "Starts or continues the program");
  EXPECT_TRUE(gone);
}

}  // namespace

// Contents and the Watch dialog's Help open the player's help file and make it the
// application's; the application's own name comes back when the player goes.
TEST_F(PlayerTest, HelpCommandsMakeThePlayersHelpFileTheApplications) {
  CWinApp app("QvbasicHelpTest");
  ASSERT_TRUE(app.StartModule(GetModuleHandle(nullptr), FALSE));
  // The name the application must get back. It is a literal, so the pointer is set to null at the
  // end, leaving nothing that could be taken for allocated memory.
  app.m_pszHelpFilePath = "HOST.HLP";
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  QVHSQ_ADDGLOBALLONGVAR(id, "A");
  x->SETSCRIPTTEXT("A = 1\n");
  platform::testing::clear_winhelp_calls();
  std::string app_help_during;
  std::vector<std::string> calls;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        f->SendMessage(WM_COMMAND, 32778);  // Contents
        // Looked at during the run, because the name is given back once the player goes.
        app_help_during = app.m_pszHelpFilePath ? app.m_pszHelpFilePath : "";
        f->SendMessage(WM_COMMAND, 32783);  // Add Watch: the dialog
        if (CHSQWatchDialog* w = f->GetWatchDialog()) {
          SendMessage(w->GetSafeHwnd(), WM_COMMAND, 2017, 0);  // Help
          SendMessage(w->GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        }
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  // Collected after the run, so that the call made when the player closes is included.
  for (const auto& c : platform::testing::winhelp_calls())
    calls.push_back(c.help_file + " " + std::to_string(c.command) + " " + std::to_string(c.data));
  EXPECT_EQ(app_help_during, "HSQVBA.HLP");
  // The numbers are WinHelp's commands and data: 3 opens the contents, 1 shows a topic by context
  // number, here 16 for the Watch dialog, and 2 tells the help viewer to quit.
  EXPECT_EQ(calls, (std::vector<std::string>{"HSQVBA.HLP 3 0", "HSQVBA.HLP 1 16", "HSQVBA.HLP 2 0"}));
  // Closed before the check, since it is the end of the executer that brings the old name back,
  // and before the application object ends.
  QVHSQ_CLOSE(id);
  EXPECT_STREQ(app.m_pszHelpFilePath, "HOST.HLP") << "given back when the player is gone";
  app.m_pszHelpFilePath = nullptr;
  app.EndModule();
}

// The toolbar's buttons are child windows laid out in rows: a narrow frame wraps them and gives
// the bar the extra height; buttons can be added, removed and replaced, and show labels.
TEST_F(PlayerTest, ToolbarButtonsWrapAndCanBeEditedAndClicked) {
  HHSQ id = open();
  CQVEXECUTER* x = GETEXECUTERFORTASK(id);
  x->SETSCRIPTTEXT("a = 1\n");
  struct Seen {
    std::vector<int> kinds;
    std::string go_label, go_tip;
    UINT open_bitmap = 0;
    CSize button, labelled;
    int height = 0, narrow_height = 0, wide_height = 0, narrow_window_height = 0, view_top = -1;
    int watch_row_y = -1, unwrapped_height = -1;
    int after_remove_positions = -1, toggle_after_remove = -1;
    bool step_over_gone = false, replaced_separator = false;
    std::string replaced_tip;
    UINT replaced_bitmap = 0;
    bool bad_bitmap_added = true;
    int positions_after_bad = -1;
    bool watch_opened_by_click = false, break_enabled = true;
  } seen;
  drive({
      [&] {
        CHSQFrame* f = frame_of(x);
        CQVToolBar& bar = f->tool_bar();
        // Kind 1 is a button and 0 a separator; both take up a position, which is why removing a
        // button moves the later indexes.
        for (int p = 0; p < bar.PositionCount(); ++p) seen.kinds.push_back(bar.PositionKind(p));
        seen.go_label = bar.FindButton(32772)->GetLabel();
        seen.go_tip = bar.FindButton(32772)->GetTip();
        seen.open_bitmap = bar.FindButton(57601)->GetBitmapId();
        seen.button = bar.GetButtonSize();
        seen.height = bar.GetBarHeight();
        x->ONIDLE(0);
        seen.break_enabled = bar.FindButton(32773)->IsWindowEnabled() != FALSE;
        // A click on Watch is its command.
        CRect r;
        bar.GetItemRect(bar.ButtonIndex(32783), &r);
        platform::testing::ui_click(bar.m_hWnd, r.CenterPoint().x, r.CenterPoint().y);
        seen.watch_opened_by_click = f->GetWatchDialog() != nullptr;
        if (CHSQWatchDialog* w = f->GetWatchDialog()) w->SendMessage(WM_COMMAND, IDCANCEL, 0);
        // Narrow: more rows, and the frame makes room for them.
        CRect outer;
        f->GetWindowRect(&outer);
        // Only the width changes. At 120 pixels a few buttons of 25 fit side by side, so the bar
        // has to wrap.
        f->SetWindowPos(nullptr, 0, 0, 120, outer.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        platform::testing::ui_pump();
        seen.narrow_height = bar.GetBarHeight();
        CRect bar_rect, view_rect;
        bar.GetWindowRect(&bar_rect);
        seen.narrow_window_height = bar_rect.Height();
        f->view().GetWindowRect(&view_rect);
        // The gap between bar and view; a negative value would mean that the view lies under the
        // bar.
        seen.view_top = view_rect.top - bar_rect.bottom;
        bar.GetItemRect(bar.ButtonIndex(32783), &r);
        seen.watch_row_y = r.top;
        bar.SetWrap(FALSE);  // one row again, running off the right edge
        seen.unwrapped_height = bar.GetBarHeight();
        bar.SetWrap(TRUE);
        if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG"))
          platform::testing::save_window_png(f->m_hWnd, std::string(dir) + "/toolbar-wrapped.png");
        // Back to the first width, to check that the extra rows are given up again.
        f->SetWindowPos(nullptr, 0, 0, outer.Width(), outer.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        platform::testing::ui_pump();
        seen.wide_height = bar.GetBarHeight();
        bar.SetLabelMode(TRUE);
        seen.labelled = bar.GetButtonSize();
        if (const char* dir = std::getenv("QV_QVBASIC_KEEP_PNG")) {
          platform::testing::ui_pump();
          bar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
          platform::testing::save_window_png(bar.m_hWnd, std::string(dir) + "/toolbar-labels.png");
        }
        bar.SetLabelMode(FALSE);
        // Remove and replace.
        bar.RemoveButtonById(32776);
        seen.after_remove_positions = bar.PositionCount();
        // Step Over sits before this button, so its removal moves the button from position 10 to
        // 9.
        seen.toggle_after_remove = bar.ButtonIndex(32781);
        seen.step_over_gone = bar.FindButton(32776) == nullptr;
        // Overwrites the separator at position 1, so the number of positions stays the same. The
        // label's and the tip's string ids are the command less 0x4000 and 0x2000: 16392 and 24584
        // for 32776.
        bar.ReplaceButton(1, 32776, 8, (32776 - 0x4000) & 0xFFFF, (32776 - 0x2000) & 0xFFFF);
        seen.replaced_separator = bar.PositionKind(1) == 1 && bar.ButtonIndex(32776) == 1;
        // Go keeps its command but gets bitmap 5 and Break's label id. With 0 for the tip, the
        // text falls back to the command's own string.
        bar.ReplaceButtonById(32772, 32772, 5, (32773 - 0x4000) & 0xFFFF, 0);
        seen.replaced_tip = bar.FindButton(32772)->GetTip();
        seen.replaced_bitmap = bar.FindButton(32772)->GetBitmapId();
        // With a bitmap that cannot be had, the button must be refused as a whole and leave no
        // empty position behind.
        seen.bad_bitmap_added = bar.AddButton(32790, 999, (32772 - 0x4000) & 0xFFFF, 0) != FALSE;
        seen.positions_after_bad = bar.PositionCount();
        PostMessage(x->GETFRAMEWINDOW(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(QVHSQ_RUNTEXTINWINDOW(id, nullptr, 0), 0u);
  EXPECT_EQ(seen.kinds, (std::vector<int>{1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(seen.go_label, "Go");
  EXPECT_EQ(seen.go_tip, "Go (F5)");
  EXPECT_EQ(seen.open_bitmap, 24833u);
  EXPECT_EQ(seen.button, CSize(25, 24));
  // One row of 24 with 3 pixels above and below, 30 in all.
  EXPECT_EQ(seen.height, 3 * 2 + 24);
  EXPECT_FALSE(seen.break_enabled) << "nothing runs";
  EXPECT_TRUE(seen.watch_opened_by_click);
  EXPECT_GT(seen.narrow_height, seen.height + 24) << "at least two more rows";
  // Each extra row adds 28, so a bar of three rows would be 86 high and differ from the single row
  // by 56.
  EXPECT_EQ((seen.narrow_height - seen.height) % (24 + 4), 0) << "each row a button height and the gap";
  EXPECT_EQ(seen.narrow_window_height, seen.narrow_height) << "the frame gives the bar its height";
  EXPECT_GE(seen.view_top, 0) << "the view starts below the bar";
  EXPECT_GT(seen.watch_row_y, 2);
  EXPECT_EQ(seen.unwrapped_height, seen.height);
  EXPECT_EQ(seen.wide_height, seen.height);
  EXPECT_EQ(seen.labelled, CSize(17 + 44, 17 + 19));
  EXPECT_EQ(seen.after_remove_positions, 13);
  EXPECT_EQ(seen.toggle_after_remove, 9);
  EXPECT_TRUE(seen.step_over_gone);
  EXPECT_TRUE(seen.replaced_separator);
  EXPECT_EQ(seen.replaced_tip, "Starts or continues the program") << "no tip id: the command's string";
  EXPECT_EQ(seen.replaced_bitmap, 5u);
  EXPECT_FALSE(seen.bad_bitmap_added);
  EXPECT_EQ(seen.positions_after_bad, 13);
}
