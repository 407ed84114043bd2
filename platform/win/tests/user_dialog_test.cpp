// The dialog manager: templates from a module's resources and from memory, the modal loop and
// its owner, keyboard navigation, the helpers by id, and the test hooks that answer dialogs.
#include <gtest/gtest.h>
#include <platform/dialog_template.h>
#include <platform/gdi_testing.h>
#include <platform/module.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace dt = platform::dialog_template;
using namespace platform::testing;

// Runs dialogs from templates built in code, served either as resources of a registered test
// module or as bytes in memory. Modal tests first register a handler or an answer under the
// dialog's caption, then call DialogBox or DialogBoxParam, which returns once the dialog has
// ended. settings_proc finds its Values through the init parameter and copies the controls into it
// on OK, so the tests check results after the windows are gone. Modeless tests create the dialog,
// send messages to it directly and destroy it themselves. The handlers, the list of shown dialogs
// and the auto-cancel switch are shared state that the fixture resets before each test.
enum {
  kNameLabel = 100,
  kName = 101,
  kPasswordLabel = 102,
  kPassword = 103,
  kModeBox = 104,
  kFast = 105,
  kSafe = 106,
  kOff = 107,
  kRemember = 108,
  kList = 109,
  kCombo = 110,
  kScroll = 111,
  kTitle = 112,
};

// The order of the items matters as much as their styles. Tab follows it, a label's mnemonic goes
// to the control after the label, and WS_GROUP starts a new group. Fast opens the radio group and
// Remember, with its own WS_GROUP, closes it, so the arrow keys stay among Fast, Safe and Off.
dt::Dialog settings_template() {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.x = 20;
  d.y = 20;
  d.cx = 220;
  d.cy = 180;
  d.caption = "Settings";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  DWORD child = WS_VISIBLE;
  d.items = {
      dt::control(dt::kStatic, "&Name:", kNameLabel, 6, 8, 40, 10, child | SS_LEFT),
      dt::control(dt::kEdit, "", kName, 50, 6, 100, 12, child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "&Password:", kPasswordLabel, 6, 24, 40, 10, child | SS_LEFT),
      dt::control(dt::kEdit, "", kPassword, 50, 22, 100, 12, child | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "Mode", kModeBox, 6, 40, 80, 52, child | BS_GROUPBOX),
      dt::control(dt::kButton, "&Fast", kFast, 12, 50, 60, 12, child | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
      dt::control(dt::kButton, "&Safe", kSafe, 12, 62, 60, 12, child | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "&Off", kOff, 12, 74, 60, 12, child | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "&Remember", kRemember, 100, 50, 70, 12, child | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP),
      dt::control(dt::kListBox, "", kList, 6, 96, 80, 50, child | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP | WS_GROUP),
      dt::control(dt::kComboBox, "", kCombo, 100, 96, 80, 60, child | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
      dt::control(dt::kScrollBar, "", kScroll, 100, 120, 80, 10, child | SBS_HORZ),
      dt::control(dt::kStatic, "Settings for the next session", kTitle, 6, 150, 150, 10, child | SS_LEFT | SS_NOPREFIX),
      dt::control(dt::kButton, "OK", IDOK, 160, 6, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 160, 24, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP),
  };
  return d;
}

// The module the templates are resources of.
std::vector<uint8_t>& settings_bytes() {
  // Built once and kept for the whole run, because the resource table in test_module holds a bare
  // pointer to these bytes.
  static std::vector<uint8_t> b = dt::build(settings_template());
  return b;
}
std::vector<uint8_t>& numbered_bytes() {
  static std::vector<uint8_t> b = [] {
    dt::Dialog d;
    d.style = WS_POPUP | WS_CAPTION;
    d.cx = 100;
    d.cy = 40;
    d.caption = "Numbered";
    d.items = {dt::control(dt::kButton, "OK", IDOK, 10, 10, 40, 14, WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP)};
    return dt::build(d);
  }();
  return b;
}
// The template is well formed but names a window class nobody registers, so creation gets as far
// as the control and fails there.
std::vector<uint8_t>& bad_class_bytes() {
  static std::vector<uint8_t> b = [] {
    dt::Dialog d;
    d.style = WS_POPUP;
    d.cx = 50;
    d.cy = 20;
    d.caption = "Broken";
    d.items = {dt::control("NoSuchClass", "", 1, 0, 0, 10, 10, WS_VISIBLE)};
    return dt::build(d);
  }();
  return b;
}

// Registers the module on the first call and returns the same instance afterwards. The table and
// the info are static because the registration is given their addresses, and they are filled in
// before it is made.
HINSTANCE test_module() {
  static platform::ResourceEntry resources[3];
  static platform::ModuleInfo info{};
  static HINSTANCE inst = [] {
    resources[0] = {RT_DIALOG, "SETTINGS", settings_bytes().data(), settings_bytes().size()};
    resources[1] = {RT_DIALOG, MAKEINTRESOURCE(42), numbered_bytes().data(), numbered_bytes().size()};
    resources[2] = {RT_DIALOG, "BROKEN", bad_class_bytes().data(), bad_class_bytes().size()};
    info.name = "QVDLGTEST";
    info.resources = resources;
    info.resource_count = 3;
    return platform::register_module(&info, reinterpret_cast<void*>(&settings_bytes));
  }();
  return inst;
}

// The log gets an entry for each WM_COMMAND, while the other fields are filled only on OK. After a
// cancel they still hold their defaults, which the tests rely on.
struct Values {
  std::string name, password, list, combo;
  int mode = 0;
  bool remember = false;
  std::vector<std::string> log;
};


BOOL CALLBACK settings_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Stored before the controls are filled, so notifications caused by the lines below can
      // already be logged. A command that comes earlier finds zero here, hence the null test under
      // WM_COMMAND.
      SetWindowLongPtr(dlg, DWL_USER, lp);
      for (const char* s : {"Alpha", "Beta", "Gamma"}) SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      for (const char* s : {"Red", "Green", "Blue"}) SendDlgItemMessage(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessage(dlg, kCombo, CB_SETCURSEL, 0, 0);
      // Safe, the middle button, starts checked. The navigation test depends on this when it tabs
      // into the group and expects to land there rather than on Fast.
      CheckRadioButton(dlg, kFast, kOff, kSafe);
      CheckDlgButton(dlg, kRemember, BST_CHECKED);
      SetScrollRange(GetDlgItem(dlg, kScroll), SB_CTL, 0, 10, FALSE);
      // TRUE leaves the focus to the dialog manager, which picks the first tab stop.
      return TRUE;
    }
    case WM_COMMAND: {
      auto* v = reinterpret_cast<Values*>(GetWindowLongPtr(dlg, DWL_USER));
      // The whole wParam is the control id and the high word of lParam is the notification code,
      // so pressing Cancel, id 2, is logged as "2:0".
      if (v) v->log.push_back(std::to_string(wp) + ":" + std::to_string(HIWORD(lp)));
      if (wp == IDOK && v) {
        char buf[128];
        GetDlgItemText(dlg, kName, buf, sizeof buf);
        v->name = buf;
        GetDlgItemText(dlg, kPassword, buf, sizeof buf);
        v->password = buf;
        // Relies on the three radio ids being consecutive, 105 to 107; an id inserted between them
        // in the enum would be probed as a button too.
        for (int id = kFast; id <= kOff; ++id) {
          if (IsDlgButtonChecked(dlg, id)) v->mode = id;
        }
        v->remember = IsDlgButtonChecked(dlg, kRemember) == BST_CHECKED;
        LRESULT sel = SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0);
        // With no selection the index is negative, and the list field stays empty.
        if (sel >= 0) {
          SendDlgItemMessage(dlg, kList, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(buf));
          v->list = buf;
        }
        GetDlgItemText(dlg, kCombo, buf, sizeof buf);
        v->combo = buf;
        // Comes last, after the controls have been read.
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (wp == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "QvDialogOwner";
    // The class outlives the test that registers it, so later tests find it and skip a
    // registration that would fail as a duplicate.
    if (!GetClassInfo(nullptr, wc.lpszClassName, &wc)) {
      ASSERT_NE(RegisterClass(&wc), 0);
    }
    owner_ = CreateWindow("QvDialogOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 500, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    // Leftovers from an earlier test could answer this test's dialogs or spoil its count of shown
    // ones.
    clear_dialog_handlers();
    clear_shown_dialogs();
    // A dialog nobody answers then ends with IDCANCEL instead of waiting for input that never
    // comes. Tests that need the real modal loop switch this off for themselves.
    set_auto_cancel_dialogs(true);
  }
  void TearDown() override {
    clear_dialog_handlers();
    if (IsWindow(owner_)) DestroyWindow(owner_);
    pump_messages();
  }
  // Clicks at mid-height, and at mid-width unless x_offset is zero or more. The coordinates are
  // relative to the control's client area.
  static void click_item(HWND dlg, int id, int x_offset = -1) {
    HWND c = GetDlgItem(dlg, id);
    RECT r;
    GetClientRect(c, &r);
    ui_click(c, x_offset >= 0 ? x_offset : r.right / 2, r.bottom / 2);
  }
  TempDriveRoot root_;
  HWND owner_ = nullptr;
};

TEST_F(DialogTest, DrivesEveryControlKindAndReadsBackValues) {
  Values v;
  bool owner_was_disabled = false;
  std::string png = root_.host("settings.png");
  if (const char* dir = getenv("QV_UI_PNG_DIR")) png = std::string(dir) + "/settings_dialog.png";
  // Only registers the handler; it runs later, while DialogBoxParam below has the dialog open. Its
  // steps build on each other, since each one starts from the focus and selection the previous one
  // left.
  on_dialog("Settings", [&](HWND dlg) {
    // Has to be sampled in here, because the owner is enabled again by the time DialogBoxParam
    // returns.
    owner_was_disabled = !IsWindowEnabled(owner_);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kName)) << "WM_INITDIALOG answered TRUE: the first tab stop";
    ui_type("Ada");
    ui_key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kPassword));
    ui_type("pw1");
    ui_key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kSafe)) << "Tab into a radio group lands on its checked button";
    ui_key(VK_DOWN);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kOff));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kOff), 1u) << "arrows check automatic radio buttons";
    EXPECT_EQ(IsDlgButtonChecked(dlg, kSafe), 0u);
    ui_key(VK_DOWN);  // wraps within the group
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kFast));
    ui_key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kRemember));
    // The box was checked during initialisation, so one press of Space clears it and the final
    // remember value is false.
    ui_key(VK_SPACE);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRemember), 0u);
    ui_key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kList));
    // Nothing is selected at first: the first Down selects item 0 and the second moves to item 1.
    ui_key(VK_DOWN);
    ui_key(VK_DOWN);
    EXPECT_EQ(SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0), 1);
    ui_key(VK_TAB);
    HWND combo = GetDlgItem(dlg, kCombo);
    EXPECT_EQ(GetFocus(), combo);
    ui_key(VK_DOWN);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    // Shift+Tab goes back; Alt+mnemonic of a label focuses the control after it.
    ui_key(VK_TAB, kShift);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kList));
    ui_key('N', kAlt);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kName));
    // "Ada" has three characters, so the selection is 0 to 3. Typing "Grace" therefore replaces
    // the old name instead of adding to it.
    EXPECT_EQ(SendDlgItemMessage(dlg, kName, EM_GETSEL, 0, 0), MAKELRESULT(0, 3)) << "focus by keyboard selects the text";
    ui_type("Grace");
    // The mouse: the third list item, then the combo's last item.
    HWND list = GetDlgItem(dlg, kList);
    RECT ir;
    // The list is asked for the row's position, so the click does not depend on the height of the
    // font.
    SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&ir));
    ui_click(list, 10, (ir.top + ir.bottom) / 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    ui_click(combo, 10, 5);
    EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    RECT cr;
    GetWindowRect(combo, &cr);
    int h = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
    // The open list lies below the combo, outside its window, so the click uses screen
    // coordinates. Two full rows plus half a row reach the middle of the third item: with a row
    // height of 16 that is 40 pixels below the list's first row.
    ui_click_screen(cr.left + 10, cr.bottom + 1 + 2 * h + h / 2);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    // A click on a radio button.
    click_item(dlg, kSafe, 4);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kSafe), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kFast), 0u);
    SetScrollPos(GetDlgItem(dlg, kScroll), SB_CTL, 4, TRUE);
    UpdateWindow(dlg);
    pump_messages();
    EXPECT_TRUE(save_window_png(dlg, png));
    // Enter in an edit presses the default button.
    SetFocus(GetDlgItem(dlg, kName));
    ui_key(VK_RETURN);
  });
  int r = DialogBoxParam(test_module(), "SETTINGS", owner_, settings_proc, reinterpret_cast<LPARAM>(&v));
  EXPECT_EQ(r, IDOK);
  EXPECT_TRUE(owner_was_disabled);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(v.name, "Grace");
  EXPECT_EQ(v.password, "pw1");
  EXPECT_EQ(v.mode, kSafe);
  EXPECT_FALSE(v.remember);
  EXPECT_EQ(v.list, "Gamma");
  EXPECT_EQ(v.combo, "Blue") << "the combo keeps the order it was filled in";
  EXPECT_TRUE(std::filesystem::exists(png));
  auto shown = shown_dialogs();
  // Exactly one entry, as SetUp emptied the list and this test shows a single dialog.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Settings");
  EXPECT_EQ(shown[0].template_name, "SETTINGS");
  EXPECT_EQ(shown[0].result, IDOK);
  EXPECT_FALSE(IsWindow(shown[0].hwnd));
}

TEST_F(DialogTest, EscapeAndCloseAnswerCancel) {
  Values v;
  on_dialog("Settings", [](HWND) { ui_key(VK_ESCAPE); });
  EXPECT_EQ(DialogBoxParam(test_module(), "SETTINGS", owner_, settings_proc, reinterpret_cast<LPARAM>(&v)), IDCANCEL);
  on_dialog("Settings", [](HWND dlg) {
    SendMessage(dlg, WM_CLOSE, 0, 0);
    // Pumps so that a cancel command posted in answer to WM_CLOSE is handled before the handler
    // returns.
    ui_pump();
  });
  EXPECT_EQ(DialogBoxParam(test_module(), "SETTINGS", owner_, settings_proc, reinterpret_cast<LPARAM>(&v)), IDCANCEL);
  // A disabled Cancel button is not pressed by Escape.
  on_dialog("Settings", [](HWND dlg) {
    EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
    ui_key(VK_ESCAPE);
    EXPECT_TRUE(IsWindowVisible(dlg));
    // 77 cannot be mistaken for IDCANCEL, so the result shows that neither Escape nor the
    // automatic cancel ended the dialog.
    EndDialog(dlg, 77);
  });
  EXPECT_EQ(DialogBoxParam(test_module(), "SETTINGS", owner_, settings_proc, reinterpret_cast<LPARAM>(&v)), 77);
  // All three dialogs shared v and none ended through OK, so nothing was copied into it.
  EXPECT_EQ(v.name, "");
}

TEST_F(DialogTest, TemplatesByNumberInMemoryAndBrokenOnes) {
  // An answer serves one dialog only: the second DialogBox on the same template below is already
  // treated as unanswered.
  answer_dialog("Numbered", IDOK);
  EXPECT_EQ(DialogBox(test_module(), MAKEINTRESOURCE(42), owner_, nullptr), IDOK);
  EXPECT_EQ(shown_dialogs().back().template_name, "#42");
  // Unanswered dialogs end with IDCANCEL and say so.
  EXPECT_EQ(DialogBox(test_module(), MAKEINTRESOURCE(42), owner_, nullptr), IDCANCEL);
  EXPECT_TRUE(shown_dialogs().back().answered_by_default);
  // Failure to create a dialog is reported as -1, which no button id here uses. The three cases
  // are a missing resource, an unknown control class and an owner that is not a window.
  EXPECT_EQ(DialogBox(test_module(), "MISSING", owner_, nullptr), -1);
  EXPECT_EQ(DialogBox(test_module(), "BROKEN", owner_, nullptr), -1);
  EXPECT_EQ(DialogBox(test_module(), MAKEINTRESOURCE(42), reinterpret_cast<HWND>(0x7777), nullptr), -1);
  // A template in a global block; a truncated one fails.
  std::vector<uint8_t> bytes = numbered_bytes();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  answer_dialog("Numbered", 5);
  EXPECT_EQ(DialogBoxIndirect(nullptr, h, owner_, nullptr), 5);
  GlobalFree(h);
  // Dropping three bytes leaves the header whole and cuts into the data of the only button, so the
  // failure has to be noticed while reading the items.
  HGLOBAL cut = GlobalAlloc(GMEM_MOVEABLE, bytes.size() - 3);
  memcpy(GlobalLock(cut), bytes.data(), bytes.size() - 3);
  GlobalUnlock(cut);
  EXPECT_EQ(DialogBoxIndirect(nullptr, cut, owner_, nullptr), -1);
  GlobalFree(cut);
}

// Ends the dialog through a chain of a posted message, then a timer, then EndDialog. Each link
// needs a loop that fetches and dispatches messages, so the result 9 can only appear if the modal
// loop really runs.
BOOL CALLBACK self_ending_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    PostMessage(dlg, WM_USER + 50, 0, 0);
    return TRUE;
  }
  if (msg == WM_USER + 50) {
    SetTimer(dlg, 1, 10, nullptr);
    return TRUE;
  }
  if (msg == WM_TIMER && wp == 1) {
    // Stops the timer first so it does not tick again while the dialog is closing.
    KillTimer(dlg, 1);
    EndDialog(dlg, 9);
    return TRUE;
  }
  return FALSE;
}

TEST_F(DialogTest, ModalLoopRunsItsOwnMessagesWhenNotAutoCancelled) {
  // With automatic cancelling on, the dialog could be answered with IDCANCEL before its timer
  // fires.
  set_auto_cancel_dialogs(false);
  EXPECT_EQ(DialogBox(test_module(), MAKEINTRESOURCE(42), owner_, self_ending_proc), 9);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(DialogTest, ModelessDialogNavigationAndDefaultButton) {
  std::vector<uint8_t> bytes = settings_bytes();
  Values v;
  HWND dlg = CreateDialogIndirectParam(nullptr, bytes.data(), owner_, settings_proc, reinterpret_cast<LPARAM>(&v));
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(GetWindowLongPtr(dlg, DWL_USER), reinterpret_cast<LONG_PTR>(&v));
  EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtr(dlg, DWL_DLGPROC)), settings_proc);
  ShowWindow(dlg, SW_SHOW);
  // The low word is the id of the default button and the high word says that there is one.
  EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)), IDCANCEL);
  // Changing the default id must also move the button style: Cancel gains it and OK loses it, so
  // just one button is drawn as the default.
  EXPECT_EQ(SendDlgItemMessage(dlg, IDCANCEL, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
  EXPECT_EQ(SendDlgItemMessage(dlg, IDOK, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
  // Tab order and groups.
  HWND name = GetDlgItem(dlg, kName);
  EXPECT_EQ(GetNextDlgTabItem(dlg, name, FALSE), GetDlgItem(dlg, kPassword));
  // Name is the first tab stop, as its label has no WS_TABSTOP, so going backwards wraps round to
  // Cancel, the last item.
  EXPECT_EQ(GetNextDlgTabItem(dlg, name, TRUE), GetDlgItem(dlg, IDCANCEL));
  // Off and Fast are the two ends of the radio group, and stepping past either end wraps to the
  // other.
  EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, kOff), FALSE), GetDlgItem(dlg, kFast));
  EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, kFast), TRUE), GetDlgItem(dlg, kOff));
  // With TRUE in lParam, wParam is the window to focus. With FALSE and a wParam of zero, the focus
  // moves to the next tab stop, here from the list to the combo.
  SendMessage(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, kList)), TRUE);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kList));
  SendMessage(dlg, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kCombo));
  // The caller's loop hands messages to IsDialogMessage: Enter in the list presses the new default.
  SetFocus(GetDlgItem(dlg, kList));
  platform::deliver_key(VK_RETURN, true);
  platform::deliver_key(VK_RETURN, false);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A message that IsDialogMessage has handled must not be dispatched again, or the key would be
    // processed twice.
    if (!IsDialogMessage(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  EXPECT_FALSE(IsWindowVisible(dlg)) << "EndDialog hides a modeless dialog";
  EXPECT_NE(std::find(v.log.begin(), v.log.end(), std::to_string(IDCANCEL) + ":0"), v.log.end());
  EXPECT_FALSE(IsDialogMessage(dlg, nullptr));
  // EndDialog has only hidden the window, so a modeless dialog still has to be destroyed by its
  // creator.
  DestroyWindow(dlg);
}

// Shows how a dialog procedure returns more than a BOOL: it stores the value in DWL_MSGRESULT and
// returns TRUE. If it returns FALSE the stored value is ignored, so WM_USER + 8 yields 0 and not
// 99.
BOOL CALLBACK result_proc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_USER + 7:
      SetWindowLongPtr(dlg, DWL_MSGRESULT, 1234);
      return TRUE;
    case WM_USER + 8:
      SetWindowLongPtr(dlg, DWL_MSGRESULT, 99);
      return FALSE;  // not handled: the default answer stands
    case WM_CTLCOLOR:
      // A brush handle is wider than the BOOL result, so it goes through DWL_MSGRESULT.
      SetWindowLongPtr(dlg, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(GetStockObject(GRAY_BRUSH)));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CALLBACK ends_at_once_proc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    // Called before the modal loop has begun, so the result has to be remembered and the loop must
    // not wait for further input.
    EndDialog(dlg, 31);
    return TRUE;
  }
  return FALSE;
}

TEST_F(DialogTest, MessageResultsAndEndingDuringInit) {
  HWND dlg = CreateDialog(test_module(), MAKEINTRESOURCE(42), owner_, result_proc);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(SendMessage(dlg, WM_USER + 7, 0, 0), 1234);
  EXPECT_EQ(SendMessage(dlg, WM_USER + 8, 0, 0), 0);
  EXPECT_EQ(SendMessage(dlg, WM_CTLCOLOR, 0, MAKELPARAM(0, CTLCOLOR_BTN)), reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)));
  DestroyWindow(dlg);
  // Makes sure the 31 comes from the procedure itself and not from the hook that ends unanswered
  // dialogs.
  set_auto_cancel_dialogs(false);
  EXPECT_EQ(DialogBox(test_module(), MAKEINTRESOURCE(42), owner_, ends_at_once_proc), 31);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(DialogTest, ItemHelpersAndDialogUnits) {
  std::vector<uint8_t> bytes = settings_bytes();
  HWND dlg = CreateDialogIndirect(nullptr, bytes.data(), owner_, nullptr);
  ASSERT_NE(dlg, nullptr);
  // The limits are those of 16-bit numbers: 65535 passes unsigned and 65536 fails, -32768 passes
  // signed and 32768 fails. Surrounding blanks are accepted, but trailing letters, an empty text
  // or a minus sign in unsigned mode are not, and a failure returns 0.
  struct Row {
    const char* text;
    BOOL is_signed;
    BOOL ok;
    int value;
  } rows[] = {
      {"42", FALSE, TRUE, 42},       {"  -17 ", TRUE, TRUE, -17}, {"-17", FALSE, FALSE, 0},
      {"65535", FALSE, TRUE, 65535}, {"65536", FALSE, FALSE, 0}, {"32768", TRUE, FALSE, 0},
      {"-32768", TRUE, TRUE, -32768}, {"12ab", FALSE, FALSE, 0}, {"", FALSE, FALSE, 0},
  };
  for (const Row& r : rows) {
    SetDlgItemText(dlg, kName, r.text);
    // 99 is neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the comparison.
    BOOL ok = 99;
    int got = static_cast<int>(GetDlgItemInt(dlg, kName, &ok, r.is_signed));
    EXPECT_EQ(ok, r.ok) << r.text;
    EXPECT_EQ(got, r.value) << r.text;
  }
  // The signed flag decides how the bits are printed: the same value read as unsigned would give
  // 4294967291.
  SetDlgItemInt(dlg, kName, static_cast<UINT>(-5), TRUE);
  char buf[16];
  GetDlgItemText(dlg, kName, buf, sizeof buf);
  EXPECT_STREQ(buf, "-5");
  EXPECT_EQ(GetDlgItemText(dlg, 9999, buf, sizeof buf), 0);
  // The buffer still held "-5", so this proves that a missing control yields an empty string and
  // not stale text.
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(GetDlgItem(dlg, 9999), nullptr);
  // Dialog units follow the template's font; the controls were placed with them.
  RECT r{4, 8, 8, 16};
  MapDialogRect(dlg, &r);
  EXPECT_GT(r.right, r.left);
  RECT er;
  GetWindowRect(GetDlgItem(dlg, kName), &er);
  // The edit's place in the template as corners: x 50 plus width 100 gives 150, and y 6 plus
  // height 12 gives 18. Mapped to pixels, its width must equal that of the real window.
  RECT unit{50, 6, 150, 18};
  MapDialogRect(dlg, &unit);
  EXPECT_EQ(er.right - er.left, unit.right - unit.left);
  DWORD base = GetDialogBaseUnits();
  EXPECT_GT(LOWORD(base), 0);
  EXPECT_GT(HIWORD(base), LOWORD(base));
  EXPECT_EQ(SendMessage(dlg, WM_GETFONT, 0, 0), SendDlgItemMessage(dlg, kName, WM_GETFONT, 0, 0));
  DestroyWindow(dlg);
}

TEST_F(DialogTest, DirectoryListAndSelect) {
  // The temporary root's "c" directory stands for drive C:, so these files appear under C:\DATA
  // although the host names are lower case.
  std::filesystem::create_directories(root_.host("c/data/sub"));
  std::ofstream(root_.host("c/data/notes.txt")) << "x";
  std::ofstream(root_.host("c/data/readme")) << "x";
  std::vector<uint8_t> bytes = settings_bytes();
  HWND dlg = CreateDialogIndirect(nullptr, bytes.data(), owner_, nullptr);
  ASSERT_NE(dlg, nullptr);
  char spec[128] = "C:\\DATA\\*.*";
  // The call writes to spec, cutting it down to the file pattern, so it has to be a writable array
  // and not a literal.
  EXPECT_TRUE(DlgDirList(dlg, spec, kList, kTitle, DDL_DIRECTORY));
  EXPECT_STREQ(spec, "*.*");
  char shown[64];
  GetDlgItemText(dlg, kTitle, shown, sizeof shown);
  EXPECT_STREQ(shown, "c:\\data");
  HWND list = GetDlgItem(dlg, kList);
  char path[64];
  // A start index of -1 searches the list from the top. Directories are listed in brackets, so the
  // entry to find is "[sub]" and not "sub".
  SendMessage(list, LB_SETCURSEL, SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("[sub]")), 0);
  // TRUE means the selection is a directory; the brackets are removed and a backslash is added,
  // ready for a file name to follow.
  EXPECT_TRUE(DlgDirSelectEx(dlg, path, sizeof path, kList));
  EXPECT_STREQ(path, "sub\\");
  SendMessage(list, LB_SETCURSEL, SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("readme")), 0);
  EXPECT_FALSE(DlgDirSelectEx(dlg, path, sizeof path, kList));
  // A file name without an extension comes back with a trailing dot, and the FALSE above marks it
  // as a file.
  EXPECT_STREQ(path, "readme.");
  char small[4];
  DlgDirSelectEx(dlg, small, sizeof small, kList);
  // Four bytes hold three characters and the terminator, so the name is cut to fit.
  EXPECT_STREQ(small, "rea");
  char bad[64] = "C:\\NOPE\\*.*";
  EXPECT_FALSE(DlgDirList(dlg, bad, kList, kTitle, 0));
  DestroyWindow(dlg);
}

}  // namespace
