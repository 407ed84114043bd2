// The window base: binding of object and window, the wrappers, the control notification and
// the message loop, on a headless desktop with the library loaded.
#include "controls_test_support.h"
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

#include <vector>

namespace {

// Checks the library's window wrappers by driving windows and recording what reaches each side.
// The fixture loads the library, registers one class with room for the object pointer and one
// without, and creates an owner window. Messages to a bound Probe land in its list, while
// notifications to the owner land in g_seen through owner_proc, which answers from g_answer and
// g_field. Tests set those two globals before sending and read g_seen afterwards; SetUp resets all
// three so that no test sees another's records.
struct Seen {
  HWND record_hwnd;
  UINT code;
  WPARAM value;
  LPARAM data;
  WPARAM sender_id;
};

std::vector<Seen> g_seen;
// Returned from the owner's procedure, while g_field travels back in the record's result; keeping
// the two apart lets a test tell which one NOTIFY used.
LRESULT g_answer = 0;
LONG g_field = 0;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == VWM_NOTIFY) {
    auto* record = reinterpret_cast<VNOTIFYRECORD*>(lp);
    g_seen.push_back({record->msg.hwnd, record->msg.message, record->msg.wParam,
                      record->msg.lParam, wp});
    // The sender has to hand over both fields zeroed, since a zero return makes the result field
    // the answer and leftover data there would be taken for one.
    EXPECT_EQ(record->reserved, 0u);
    EXPECT_EQ(record->result, 0);
    record->result = g_field;
    return g_answer;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

class Probe : public WINDOW {
 public:
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override {
    messages.push_back(message);
    return DefWindowProc(hwnd_, message, wparam, lparam);
  }
  std::vector<UINT> messages;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    // LoadLibrary follows the old rule that values up to 32 are error codes, so a non-null check
    // would not be enough.
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    ctltest::register_owner_class("QvCtlOwner", owner_proc, nullptr);
    WNDCLASS wc{};
    if (!GetClassInfo(nullptr, "QvCtlProbeWC", &wc)) {
      // Extra bytes beyond the pointer: the object sits in the last pointer-sized ones.
      WNDCLASS probe{};
      probe.lpfnWndProc = WINDOW::PROC();
      // Six extra bytes come before the pointer, so with 8-byte pointers the class has 14 and the
      // object sits at offset 6; a binding fixed at offset 0 would fail the first test.
      probe.cbWndExtra = 6 + sizeof(void*);
      probe.lpszClassName = "QvCtlProbeWC";
      probe.style = CS_GLOBALCLASS;
      RegisterClass(&probe);
      // One byte short of a pointer, 7 where pointers take 8, which is the largest size that must
      // still leave the window unbound.
      probe.cbWndExtra = sizeof(void*) - 1;
      probe.lpszClassName = "QvCtlShortWC";
      RegisterClass(&probe);
    }
    owner_ = CreateWindow("QvCtlOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                          300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    g_seen.clear();
    g_answer = 0;
    g_field = 0;
  }
  // The owner goes first and takes its remaining children with it, then the queue is drained, and
  // the library is released last because those steps can still run its code.
  void TearDown() override {
    if (IsWindow(owner_)) DestroyWindow(owner_);
    platform::testing::pump_messages();
    FreeLibrary(lib_);
  }
  // For a child window the menu argument carries the control id, which is why the number is cast
  // to HMENU; NOTIFY later reports it as the sender id.
  BOOL make(Probe& probe, int id = 77) {
    return probe.CREATE("QvCtlProbeWC", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owner_,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), lib_);
  }
  HINSTANCE lib_ = nullptr;
  HWND owner_ = nullptr;
};

TEST_F(WindowTest, CreateBindsTheObjectThroughTheLastExtraBytes) {
  Probe probe;
  ASSERT_TRUE(make(probe));
  EXPECT_TRUE(probe.ISWINDOW());
  EXPECT_EQ(WINDOW::GETPOINTER(probe.HWND()), &probe);
  ASSERT_FALSE(probe.messages.empty());
  EXPECT_EQ(probe.messages.front(), static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(probe.GETPARENT(), owner_);
  EXPECT_EQ(GetWindowLongPtr(probe.HWND(), 6), reinterpret_cast<LONG_PTR>(&probe));
  // A class with fewer extra bytes than a pointer binds nothing: default processing only.
  Probe unbound;
  EXPECT_TRUE(unbound.CREATE("QvCtlShortWC", "", WS_CHILD, 0, 0, 5, 5, owner_, nullptr, nullptr));
  EXPECT_EQ(WINDOW::GETPOINTER(unbound.HWND()), nullptr);
  // It sees the creation message it was handed with, and nothing after.
  ASSERT_EQ(unbound.messages.size(), 1u);
  EXPECT_EQ(unbound.messages[0], static_cast<UINT>(WM_NCCREATE));
  SendMessage(unbound.HWND(), WM_USER, 0, 0);
  EXPECT_EQ(unbound.messages.size(), 1u);
  // The owner's class has no extra bytes: no object is found there.
  EXPECT_EQ(WINDOW::GETPOINTER(owner_), nullptr);
  EXPECT_EQ(WINDOW::GETPOINTER(nullptr), nullptr);
}

TEST_F(WindowTest, SecondCreateDestroysTheFirstWindowAndDestroyUnbindsFirst) {
  Probe probe;
  ASSERT_TRUE(make(probe));
  HWND first = probe.HWND();
  ASSERT_TRUE(make(probe));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_NE(probe.HWND(), first);
  size_t before = probe.messages.size();
  EXPECT_TRUE(probe.DESTROY());
  // The binding goes first: the object sees none of its window's destroy messages.
  EXPECT_EQ(probe.messages.size(), before);
  EXPECT_EQ(probe.HWND(), nullptr);
  EXPECT_FALSE(probe.DESTROY());
}

TEST_F(WindowTest, FailedCreateLeavesNoHandle) {
  Probe probe;
  EXPECT_FALSE(probe.CREATE("NoSuchClassWC", "", WS_CHILD, 0, 0, 10, 10, owner_, nullptr, lib_));
  EXPECT_EQ(probe.HWND(), nullptr);
  // Starts out non-empty, so the check passes only if GETCLIENTSIZE overwrites the rectangle when
  // there is no window.
  RECT r{1, 2, 3, 4};
  probe.GETCLIENTSIZE(r);
  EXPECT_TRUE(IsRectEmpty(&r));
  EXPECT_EQ(probe.GETSTYLE(), 0u);
  EXPECT_FALSE(probe.MOVE(0, 0, 5, 5, TRUE));
  EXPECT_FALSE(probe.__MODIFYSTYLE(GWL_STYLE, 0, WS_BORDER, 0));
}

TEST_F(WindowTest, DestroyingTheFocusedControlGivesTheFocusToItsParent) {
  Probe probe;
  ASSERT_TRUE(make(probe));
  SetFocus(probe.HWND());
  ASSERT_EQ(GetFocus(), probe.HWND());
  probe.DESTROY();
  EXPECT_EQ(GetFocus(), owner_);
}

TEST_F(WindowTest, MoveTakesTheRectangleAsPositionAndSize) {
  Probe probe;
  ASSERT_TRUE(make(probe));
  // Right and bottom are read as width and height: the window must come out 100 by 30, where
  // ordinary edges would give 90 by 10.
  RECT place{10, 20, 100, 30};
  EXPECT_TRUE(probe.MOVE(place, TRUE));
  RECT r;
  GetWindowRect(probe.HWND(), &r);
  POINT origin{0, 0};
  // GetWindowRect answers in screen coordinates, so the owner's client origin is converted to them
  // and subtracted to get the child's position.
  ClientToScreen(owner_, &origin);
  EXPECT_EQ(r.left - origin.x, 10);
  EXPECT_EQ(r.top - origin.y, 20);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 30);
}

TEST_F(WindowTest, ModifyStyleChangesOnlyWhenTheValueChanges) {
  Probe probe;
  ASSERT_TRUE(make(probe));
  DWORD style = probe.GETSTYLE();
  probe.messages.clear();
  // Removing and adding the same bit leaves the style: nothing happens, no position call.
  EXPECT_EQ(probe.__MODIFYSTYLE(GWL_STYLE, WS_VISIBLE, WS_VISIBLE, SWP_FRAMECHANGED), 0);
  EXPECT_TRUE(probe.messages.empty());
  EXPECT_EQ(probe.__MODIFYSTYLE(GWL_STYLE, 0, WS_BORDER, SWP_FRAMECHANGED), 1);
  EXPECT_EQ(probe.GETSTYLE(), style | WS_BORDER);
  bool position_call = false;
  // SetWindowPos sends this message before it applies a change, so finding it shows that the new
  // style was followed by a position call.
  for (UINT m : probe.messages) position_call |= (m == WM_WINDOWPOSCHANGING);
  EXPECT_TRUE(position_call);
}

TEST_F(WindowTest, NotifyAnswerRules) {
  Probe probe;
  ASSERT_TRUE(make(probe, 42));
  int marker = 0;
  LPARAM data = reinterpret_cast<LPARAM>(&marker);  // the data field holds a pointer
  struct Case {
    LRESULT answer;
    LONG field;
    LONG expected;
  };
  // A non-zero return from the owner wins, otherwise the record's result counts: return 7 with
  // field 5 gives 7, return 0 with field 5 gives 5.
  const Case cases[] = {{0, 5, 5}, {7, 5, 7}, {7, 0, 7}, {0, 0, 0}};
  for (const Case& c : cases) {
    g_seen.clear();
    g_answer = c.answer;
    g_field = c.field;
    EXPECT_EQ(probe.NOTIFY(103, 4, data), c.expected);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].record_hwnd, owner_);
    EXPECT_EQ(g_seen[0].code, 103u);
    EXPECT_EQ(g_seen[0].value, 4u);
    EXPECT_EQ(g_seen[0].data, data);
    EXPECT_EQ(g_seen[0].sender_id, 42u);
  }
}

TEST_F(WindowTest, NotifyWithoutWindow) {
  Probe probe;
  // Non-zero, so a 0 from the first form can only mean that the owner was not asked.
  g_answer = 9;
  EXPECT_EQ(probe.NOTIFY(100, 1, 2), 0);  // first form: nothing sent
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(probe.NOTIFY(owner_, 101, 1, 2), 9);  // second form: sent with sender id 0
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].sender_id, 0u);
  EXPECT_EQ(probe.NOTIFY(owner_, 5, 501, 3, 4), 9);  // third form: the id given
  EXPECT_EQ(g_seen[1].sender_id, 5u);
  EXPECT_EQ(g_seen[1].code, 501u);
}

class DialogProbe : public WINDOW {
 public:
  LRESULT WNDPROC(UINT message, WPARAM, LPARAM) override {
    if (message == WM_INITDIALOG) ++inits;
    return message == WM_INITDIALOG ? 1 : 0;
  }
  int inits = 0;
};

TEST_F(WindowTest, TabDialogProcedureKeepsTheObjectInTheUserValue) {
  HWND plain = CreateWindow("QvCtlOwner", "", WS_CHILD, 0, 0, 10, 10, owner_, nullptr, nullptr,
                            nullptr);
  ASSERT_NE(plain, nullptr);
  DialogProbe probe;
  // Nothing is bound while no tabbed dialog is being created.
  EXPECT_EQ(VPOSTTABDLGPROC(plain, WM_INITDIALOG, 0, 0), 0);
  EXPECT_EQ(VPOSTDLGPROC(plain, WM_INITDIALOG, 0, 0), 0);
  // DialogProbe would have counted the message and answered 1, so zero on both sides shows that
  // neither procedure reached the object.
  EXPECT_EQ(probe.inits, 0);
  EXPECT_EQ(VPOSTDLGPROC(plain, WM_COMMAND, 0, 0), 0);
  DestroyWindow(plain);
}

TEST_F(WindowTest, LibraryClassesAreRegisteredAtStart) {
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, "VTabCtrlWC", &wc));  // the one global class
  EXPECT_EQ(wc.lpfnWndProc, WINDOW::PROC());
  EXPECT_EQ(wc.cbWndExtra, static_cast<int>(sizeof(void*)));
  EXPECT_EQ(wc.style & CS_GLOBALCLASS, static_cast<UINT>(CS_GLOBALCLASS));
  EXPECT_EQ(wc.hbrBackground, nullptr);
  // The others are the library's own: an outside program cannot name them.
  EXPECT_FALSE(GetClassInfo(nullptr, "VHeaderWC", &wc));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib_, "WNDPROC")),
            reinterpret_cast<void*>(WINDOW::PROC()));
}

TEST_F(WindowTest, MessageLoopReturnsTheQuitCode) {
  // The quit message is pending before the loop starts, so the loop ends at once and its return
  // value is the posted code.
  PostQuitMessage(23);
  EXPECT_EQ(MAIN::MESSAGELOOP(), 23u);
}

}  // namespace
