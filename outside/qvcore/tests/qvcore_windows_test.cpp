// QVCORE windows: the QVStatusBar class and its panes (140), the log window (64, 60), the
// progress painter (5024), the file-open dialog (41) and the About box (3990).
#include "outside_test_support.h"
#include "qvcore.h"

#include <platform/paths.h>
#include <platform/testing.h>
#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/commdlg.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The test windows need a class of their own but no behaviour, so everything goes to the default
// procedure.
LRESULT plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Gives each test a visible parent window, a module to load strings from and a fresh drive root. A
// test makes its bar, log or control below dialog_ and reaches it through the exported calls or
// window messages. strings_ stands in for the calling program whose resources the library reads.
class QvcoreWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "QvcoreTestDialog";
    RegisterClass(&wc);
    strings_ = LoadLibrary(outside_test::test_module("qvctestlib").c_str());
    // A fatal failure in SetUp skips the test body, but TearDown still runs and must cope with a
    // half-built fixture.
    ASSERT_TRUE(outside_test::loaded(strings_));
    dialog_ = CreateWindow("QvcoreTestDialog", "Address Book", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    // Comes first because the hook a test installs holds references to that test's local
    // variables, which are gone by now.
    qvcore::testing::set_file_dialog_hook(nullptr);
    // The window has to go before its class is unregistered, because a class with open windows
    // cannot be removed. Its children go with it.
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    if (outside_test::loaded(strings_)) FreeLibrary(strings_);
    UnregisterClass("QvcoreTestDialog", nullptr);
  }

  // The bar's rectangle in the dialog's client coordinates.
  static RECT child_rect(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates, so both corners are mapped into the parent's
    // client area.
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(GetParent(child), &tl);
    ScreenToClient(GetParent(child), &br);
    return RECT{tl.x, tl.y, br.x, br.y};
  }

  // The status bar as the address book makes it.
  HWND make_status_bar() {
    HWND bar = CreateWindow(QVSTATUSBAR_CLASS, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0, 0, dialog_,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(3814)), strings_, nullptr);
    if (!bar) return nullptr;
    // Asks for 2 panes with ids from 3815 on, so 3815 and 3816, each 20 average characters wide.
    QVSTATUSLAYOUT layout{strings_, 3815, 2, 0, 0, 20, 0};
    SendMessage(bar, QVSB_SETLAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    // The size given here does not last: the move makes the bar put itself along the bottom of the
    // dialog.
    MoveWindow(bar, 0, 0, 1, 1, TRUE);
    return bar;
  }

  platform::testing::TempDriveRoot root_;
  HINSTANCE strings_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(QvcoreWindowsTest, StatusBarPlacesItselfAlongTheBottom) {
  HWND bar = make_status_bar();
  ASSERT_NE(bar, nullptr);
  WORD height = 0;
  // The height comes back twice, as the result and through the WORD pointer, and the two must
  // agree.
  LRESULT h = SendMessage(bar, QVSB_GETHEIGHT, 1, reinterpret_cast<LPARAM>(&height));
  EXPECT_GT(h, 0);
  EXPECT_EQ(height, h);
  RECT client;
  GetClientRect(dialog_, &client);
  RECT r = child_rect(bar);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.bottom, client.bottom);
  EXPECT_EQ(r.bottom - r.top, height);
  // After the dialog grows, the layout step moves the bar to 0,0,1,1 again: it follows.
  MoveWindow(dialog_, 10, 10, 500, 420, TRUE);
  // Growing the dialog does not by itself reposition the bar. This move sends the bar the size and
  // move messages on which it reads the parent's new client area.
  MoveWindow(bar, 0, 0, 1, 1, TRUE);
  GetClientRect(dialog_, &client);
  r = child_rect(bar);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.bottom, client.bottom);
}

TEST_F(QvcoreWindowsTest, PanesAreFoundByDialogBarAndPaneIdAndKeepTheirText) {
  HWND bar = make_status_bar();
  ASSERT_NE(bar, nullptr);
  HWND first = QVSTATUSBARPANE(dialog_, 3814, 3815);
  HWND second = QVSTATUSBARPANE(dialog_, 3814, 3816);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(GetParent(first), bar);
  EXPECT_EQ(GetDlgCtrlID(second), 3816);
  // One id past the last pane, a bar id that does not exist and a null dialog all give null.
  EXPECT_EQ(QVSTATUSBARPANE(dialog_, 3814, 3817), nullptr);
  EXPECT_EQ(QVSTATUSBARPANE(dialog_, 3813, 3815), nullptr);
  EXPECT_EQ(QVSTATUSBARPANE(nullptr, 3814, 3815), nullptr);
  // Panes sit side by side, 20 average characters wide each, inside the bar.
  RECT a = child_rect(first), b = child_rect(second), bar_rect;
  GetClientRect(bar, &bar_rect);
  EXPECT_EQ(a.right - a.left, b.right - b.left);
  // The real width depends on the system font, so the check uses a low bound of 4 pixels per
  // character.
  EXPECT_GE(a.right - a.left, 20 * 4);
  EXPECT_LE(a.right, b.left);
  EXPECT_LE(b.bottom, bar_rect.bottom);
  SetWindowText(first, "3 books");
  char text[32];
  GetWindowText(first, text, sizeof text);
  EXPECT_STREQ(text, "3 books");
  platform::testing::pump_messages();
  // A new layout replaces the panes.
  QVSTATUSLAYOUT one{nullptr, 100, 1, 0, 0, 10, 0};
  // The null instance in this layout makes the library use its own module for the new pane.
  SendMessage(bar, QVSB_SETLAYOUT, 0, reinterpret_cast<LPARAM>(&one));
  EXPECT_EQ(QVSTATUSBARPANE(dialog_, 3814, 3815), nullptr);
  EXPECT_NE(QVSTATUSBARPANE(dialog_, 3814, 100), nullptr);
}

TEST_F(QvcoreWindowsTest, LogWindowAppendsLinesAndKeepsTheNewest) {
  QVLOGSETTINGS settings{strings_, 131, 1098, 0, 0};
  HWND log = QVCREATELOGWINDOW(dialog_, &settings);
  ASSERT_TRUE(IsWindow(log));
  char title[64];
  GetWindowText(log, title, sizeof title);
  EXPECT_STREQ(title, "Directory Log");
  EXPECT_NE(QVLOGAPPEND(log, "Connecting to whois.example.com", 0, 0), 0);
  // Gives two lines, not three: the CR is cut from the first, and the line end after "second" does
  // not start an empty line.
  EXPECT_NE(QVLOGAPPEND(log, "first\r\nsecond\n", 0, 0), 0);
  EXPECT_EQ(qvcore::log_lines(log),
            (std::vector<std::string>{"Connecting to whois.example.com", "first", "second"}));
  EXPECT_EQ(QVLOGAPPEND(log, nullptr, 0, 0), 0);
  // dialog_ is a live window but not a log, so the line is refused instead of being stored.
  EXPECT_EQ(QVLOGAPPEND(dialog_, "not a log", 0, 0), 0);
  // The window is created hidden. Showing it and pumping messages runs its paint code with lines
  // in it.
  ShowWindow(log, SW_SHOW);
  platform::testing::pump_messages();
  // Closing destroys it (the caller recreates it on demand).
  SendMessage(log, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(log));
  // The lines go with the window, so the old handle now reads as an unknown log.
  EXPECT_TRUE(qvcore::log_lines(log).empty());
  EXPECT_EQ(QVLOGAPPEND(log, "gone", 0, 0), 0);
}

TEST_F(QvcoreWindowsTest, LogWindowLimitsLinesAndCanHideOnClose) {
  // With no instance and no ids there is no title to load, so the window must fall back to "Log".
  QVLOGSETTINGS settings{nullptr, 0, 0, QVLOG_HIDEONCLOSE, 0};
  HWND log = QVCREATELOGWINDOW(nullptr, &settings);
  ASSERT_TRUE(IsWindow(log));
  char title[64];
  GetWindowText(log, title, sizeof title);
  EXPECT_STREQ(title, "Log");
  // Writes the numbers 0 to QVLOG_MAXLINES + 4, five more than fit, so 0 to 4 are dropped and "5"
  // becomes the oldest line.
  for (int i = 0; i < QVLOG_MAXLINES + 5; ++i) QVLOGAPPEND(log, std::to_string(i).c_str(), 0, 0);
  auto lines = qvcore::log_lines(log);
  ASSERT_EQ(lines.size(), static_cast<size_t>(QVLOG_MAXLINES));
  EXPECT_EQ(lines.front(), "5");
  EXPECT_EQ(lines.back(), std::to_string(QVLOG_MAXLINES + 4));
  ShowWindow(log, SW_SHOW);
  SendMessage(log, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(log));
  EXPECT_FALSE(IsWindowVisible(log));
  // This log has no parent to take it down and its close request merely hides it, so the test
  // destroys it.
  DestroyWindow(log);
  // A parent handle that names no window is refused, unlike the null parent above, which is
  // allowed.
  EXPECT_EQ(QVCREATELOGWINDOW(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF)), &settings), nullptr);
}

TEST_F(QvcoreWindowsTest, ProgressBarFillsThePercentAndClamps) {
  // No border style, so the client area is the full 100 pixels wide and one percent is one pixel.
  HWND control = CreateWindow("QvcoreTestDialog", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, dialog_,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(1045)), nullptr, nullptr);
  ASSERT_NE(control, nullptr);
  RECT client;
  GetClientRect(control, &client);
  ASSERT_EQ(client.right, 100);
  HDC screen = GetDC(nullptr);
  // Draws into a bitmap in memory, so the pixels can be read back without depending on what the
  // screen shows.
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 20);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF filled = GetSysColor(COLOR_HIGHLIGHT), empty = GetSysColor(COLOR_WINDOW);
  QVDRAWPROGRESS(control, dc, 40, "Checking", 0);
  // At 40 percent the split lies at x = 40, so 36 is filled and 44 is empty. The points keep off
  // the frame at the edge and the label in the middle.
  EXPECT_EQ(GetPixel(dc, 3, 3), filled);
  EXPECT_EQ(GetPixel(dc, 36, 16), filled);
  EXPECT_EQ(GetPixel(dc, 44, 16), empty);
  EXPECT_EQ(GetPixel(dc, 96, 3), empty);
  // 250 is treated as 100, so even x = 96 is filled. The null text leaves the percentage alone as
  // the label.
  QVDRAWPROGRESS(control, dc, 250, nullptr, 0);
  EXPECT_EQ(GetPixel(dc, 96, 3), filled);
  QVDRAWPROGRESS(control, dc, 0, "", 0);
  EXPECT_EQ(GetPixel(dc, 3, 3), empty);
  QVDRAWPROGRESS(nullptr, dc, 50, "no control", 0);  // nothing drawn, no crash
  QVDRAWPROGRESS(control, nullptr, 50, "no dc", 0);
  // The first bitmap goes back into the DC before ours is deleted, because a bitmap still selected
  // into a DC cannot be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DestroyWindow(control);
}

TEST_F(QvcoreWindowsTest, FileOpenDialogAnswersNothingWithoutADialog) {
  char path[260] = "junk";
  // No hook is set and nobody answers the dialog, which counts as a cancel: 0 and a cleared
  // buffer.
  EXPECT_EQ(QVFILEOPENDIALOG(dialog_, path, sizeof path, "C:\\QVSUITE\\", strings_, 5, 6, 7), 0);
  EXPECT_STREQ(path, "");
}

TEST_F(QvcoreWindowsTest, FileOpenDialogShowsTheCallersStringsAndReturnsTheChosenPath) {
  std::filesystem::create_directories(root_.host("c/qvsuite"));
  // The file is in upper case on the host while the answer below is in lower case, so finding it
  // also proves that the lookup ignores case.
  std::ofstream(root_.host("c/qvsuite/MYSUPP.DLL")) << "x";
  qvcore::testing::FileDialogRequest seen;
  std::optional<std::string> answer = "mysupp";
  // The hook takes the place of the dialog. It holds answer by reference, so the cases below
  // change the variable and need not install a new hook.
  qvcore::testing::set_file_dialog_hook([&](const qvcore::testing::FileDialogRequest& r) {
    seen = r;
    return answer;
  });
  char path[260];
  ASSERT_EQ(QVFILEOPENDIALOG(dialog_, path, sizeof path, "C:\\QVSUITE\\", strings_, 5, 6, 7), 1);
  // The bare "mysupp" was joined to the initial directory and then given the caller's extension.
  EXPECT_STREQ(path, "C:\\QVSUITE\\mysupp.dll");
  EXPECT_EQ(seen.owner, dialog_);
  EXPECT_EQ(seen.title, "Open Transport Support DLL");
  EXPECT_EQ(seen.default_ext, ".dll");
  // The filter reaches the hook as the resource writes it. It is split at the '|' signs later,
  // when the common dialog is run.
  EXPECT_EQ(seen.filter, "DDLs (*.dll)|*.dll|All Files (*.*)|*.*|");
  EXPECT_EQ(seen.initial_dir, "C:\\QVSUITE\\");
  // A full name is taken as it stands.
  answer = "C:\\QVSUITE\\MYSUPP.DLL";
  // A full name does not need the initial directory, so null is accepted for it.
  EXPECT_EQ(QVFILEOPENDIALOG(dialog_, path, sizeof path, nullptr, strings_, 5, 6, 7), 1);
  // A file that does not exist, a cancel and a buffer too small give 0 and an empty buffer.
  for (std::optional<std::string> a : {std::optional<std::string>("C:\\QVSUITE\\NONE.DLL"),
                                       std::optional<std::string>(), std::optional<std::string>("")}) {
    answer = a;
    std::strcpy(path, "junk");
    EXPECT_EQ(QVFILEOPENDIALOG(dialog_, path, sizeof path, "C:\\QVSUITE\\", strings_, 5, 6, 7), 0);
    EXPECT_STREQ(path, "");
  }
  answer = "C:\\QVSUITE\\MYSUPP.DLL";
  // C:\QVSUITE\MYSUPP.DLL needs 22 bytes with its NUL. The file exists, so the size of the buffer
  // is the one reason for the 0.
  char small[10] = "junk";
  EXPECT_EQ(QVFILEOPENDIALOG(dialog_, small, sizeof small, "C:\\QVSUITE\\", strings_, 5, 6, 7), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(QvcoreWindowsTest, AboutBoxListsEachNamedModule) {
  platform::testing::clear_message_boxes();
  // The null pointer ends the name list. The cast gives it the type that va_arg reads, where a
  // plain 0 would be passed as an int.
  QVABOUTBOX(dialog_, 0, "QVCORE.DLL", "NOSUCHLIB.DLL", static_cast<const char*>(nullptr));
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, dialog_);
  EXPECT_NE(boxes[0].text.find("QVCORE.DLL\tloaded from "), std::string::npos);
  EXPECT_NE(boxes[0].text.find("libqvcore.so"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("NOSUCHLIB.DLL\tnot loaded"), std::string::npos);
  platform::testing::clear_message_boxes();
}

}  // namespace

// Without a testing hook, 41 runs the common open dialog with the caller's title and filter,
// in the initial directory.
TEST_F(QvcoreWindowsTest, FileOpenDialogRunsTheCommonDialogWithTheCallersStrings) {
  std::filesystem::create_directories(root_.host("c/qvsuite"));
  std::ofstream(root_.host("c/qvsuite/mysupp.dll")) << "x";
  std::ofstream(root_.host("c/qvsuite/readme.txt")) << "x";
  std::vector<std::string> listed;
  std::string caption;
  // The handler has to be in place before the call below, which does not return until the dialog
  // is closed. It plays the user: reads the caption and the file list, types a name and presses
  // OK.
  platform::testing::on_dialog("Open Transport Support DLL", [&](HWND dlg) {
    char text[128] = "";
    GetWindowText(dlg, text, sizeof text);
    caption = text;
    // The list is read before anything is typed, so it shows what the initial directory and the
    // first filter give. readme.txt is there to be left out.
    int n = static_cast<int>(SendDlgItemMessage(dlg, lst1, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char item[260] = "";
      SendDlgItemMessage(dlg, lst1, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item));
      listed.push_back(item);
    }
    SetFocus(GetDlgItem(dlg, edt1));
    // Selects the whole edit field, from 0 to the end, so that the typed name replaces what is
    // there.
    SendDlgItemMessage(dlg, edt1, EM_SETSEL, 0, MAKELPARAM(0, -1));
    platform::testing::ui_type("mysupp");
    platform::testing::ui_click_control(dlg, IDOK);
  });
  char path[260] = "junk";
  ASSERT_EQ(QVFILEOPENDIALOG(dialog_, path, sizeof path, "C:\\QVSUITE\\", strings_, 5, 6, 7), 1);
  EXPECT_STREQ(path, "C:\\QVSUITE\\mysupp.dll");
  EXPECT_EQ(caption, "Open Transport Support DLL");
  EXPECT_EQ(listed, (std::vector<std::string>{"mysupp.dll"})) << "the first filter is applied";

  // Cancel gives 0 and an empty buffer.
  platform::testing::on_dialog("Open Transport Support DLL",
                               [](HWND dlg) { platform::testing::ui_click_control(dlg, IDCANCEL); });
  // The path of the successful run is still in the buffer, so it is overwritten to show that a
  // cancel clears it.
  std::strcpy(path, "junk");
  EXPECT_EQ(QVFILEOPENDIALOG(dialog_, path, sizeof path, "C:\\QVSUITE\\", strings_, 5, 6, 7), 0);
  EXPECT_STREQ(path, "");
}
