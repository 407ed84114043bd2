// The countdown notes: the templates' geometry, Cancel and Abort closing the window but not the
// object, centring over the owner or over the desktop when the owner is minimised, and
// screenshots of the three notes.
#include "qvscripthost_fixture.h"

#include <platform/gdi_testing.h>
#include <win/user.h>

#include <functional>
#include <memory>

namespace {

struct Control {
  int id;
  RECT units;  // x, y, cx, cy in dialog units
};

struct NoteCase {
  const char* name;
  std::function<CQVNote*(CWnd*)> make;
  const char* caption;
  SIZE size;  // in dialog units
  std::vector<Control> controls;
  const char* button;
};

std::vector<NoteCase> note_cases() {
  return {
      {"delay", [](CWnd* o) -> CQVNote* { return new CQVDelayNote(o); }, "Delay", {87, 94},
       {{1001, {3, 22, 80, 8}}, {IDCANCEL, {23, 58, 40, 14}}}, "Cancel"},
      {"wait", [](CWnd* o) -> CQVNote* { return new CQVWaitNote(o); }, "Wait ", {97, 97},
       {{1002, {31, 22, 33, 8}}, {1003, {18, 57, 58, 8}}, {IDCANCEL, {26, 76, 40, 14}}}, "Cancel"},
      {"abort", [](CWnd* o) -> CQVNote* { return new CQVAbortNote(o); }, "Scheduled Event", {124, 86},
       {{1013, {6, 23, 109, 9}}, {1014, {6, 37, 109, 9}}, {IDCANCEL, {35, 51, 50, 25}}}, "Abort"},
  };
}

class NotesTest : public ExtensionTest {
 protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    owner_ = CreateWindow("STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    ExtensionTest::TearDown();
  }
  static POINT centre_of(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  HWND owner_ = nullptr;
};

TEST_F(NotesTest, TemplatesGiveTheirCaptionsControlsAndSizes) {
  for (const NoteCase& c : note_cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQVNote> note(c.make(CWnd::FromHandle(owner_)));
    ASSERT_TRUE(::IsWindow(note->m_hWnd));
    EXPECT_EQ(note->m_wOpen, 1);
    EXPECT_FALSE(::IsWindowVisible(note->m_hWnd));  // the statement shows it
    char text[64];
    GetWindowText(note->m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, c.caption);
    RECT size = {0, 0, c.size.cx, c.size.cy};
    MapDialogRect(note->m_hWnd, &size);
    RECT client;
    GetClientRect(note->m_hWnd, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    for (const Control& k : c.controls) {
      SCOPED_TRACE(k.id);
      HWND item = GetDlgItem(note->m_hWnd, k.id);
      ASSERT_NE(item, nullptr);
      // Positions and sizes are scaled apart, as the dialog manager places controls.
      RECT at = {k.units.left, k.units.top, k.units.right, k.units.bottom};
      MapDialogRect(note->m_hWnd, &at);
      RECT expected = {at.left, at.top, at.left + at.right, at.top + at.bottom};
      RECT got;
      GetWindowRect(item, &got);
      MapWindowPoints(nullptr, note->m_hWnd, reinterpret_cast<POINT*>(&got), 2);
      EXPECT_EQ(got.left, expected.left);
      EXPECT_EQ(got.top, expected.top);
      EXPECT_EQ(got.right, expected.right);
      EXPECT_EQ(got.bottom, expected.bottom);
    }
    GetDlgItemText(note->m_hWnd, IDCANCEL, text, sizeof text);
    EXPECT_STREQ(text, c.button);
  }
}

TEST_F(NotesTest, CancelClosesTheWindowAndKeepsTheObject) {
  for (const NoteCase& c : note_cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQVNote> note(c.make(CWnd::FromHandle(owner_)));
    note->ShowWindow(SW_SHOW);
    HWND window = note->m_hWnd;
    SendMessage(window, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
    EXPECT_EQ(note->m_wOpen, 0);
    EXPECT_FALSE(::IsWindow(window));
    // Deleting it afterwards destroys nothing further.
  }
}

TEST_F(NotesTest, CentredOverTheOwnerOrTheDesktopWhenTheOwnerIsMinimised) {
  std::unique_ptr<CQVNote> over_owner(new CQVAbortNote(CWnd::FromHandle(owner_)));
  POINT a = centre_of(over_owner->m_hWnd), b = centre_of(owner_);
  EXPECT_LE(std::abs(a.x - b.x), 1);
  EXPECT_LE(std::abs(a.y - b.y), 1);
  ShowWindow(owner_, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(owner_));
  std::unique_ptr<CQVNote> over_desktop(new CQVDelayNote(CWnd::FromHandle(owner_)));
  POINT c = centre_of(over_desktop->m_hWnd);
  EXPECT_LE(std::abs(c.x - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
  EXPECT_LE(std::abs(c.y - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
  std::unique_ptr<CQVNote> no_owner(new CQVWaitNote(nullptr));
  POINT d = centre_of(no_owner->m_hWnd);
  EXPECT_LE(std::abs(d.x - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
}

TEST_F(NotesTest, ScreenshotsOfTheThreeNotes) {
  std::string folder = platform::testing::program_folder() + "/screenshots";
  std::filesystem::create_directories(folder);
  for (const NoteCase& c : note_cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQVNote> note(c.make(CWnd::FromHandle(owner_)));
    note->SetWindowText("Script title");
    note->ShowWindow(SW_SHOW);
    UpdateWindow(note->m_hWnd);
    EXPECT_TRUE(platform::testing::save_window_png(note->m_hWnd, folder + "/qvscripthost_" + c.name + "_note.png"));
  }
}

}  // namespace
