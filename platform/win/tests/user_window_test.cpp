// Window classes, creation and destruction, links, fields, properties, text, geometry, focus.
#include <gtest/gtest.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Messages seen by the logging windows, as "title:MESSAGE".
std::vector<std::string>* g_log = nullptr;
// logging_proc logs only the messages found here and passes the others on without a trace. Several
// tests compare the whole log with an exact list, so a new entry can break them. WM_GETTEXT must
// stay out: title_of reads the title through that message, and logging it would make the procedure
// call itself without end.
std::map<UINT, const char*> kNames = {
    {WM_GETMINMAXINFO, "GETMINMAXINFO"}, {WM_NCCREATE, "NCCREATE"}, {WM_NCCALCSIZE, "NCCALCSIZE"},
    {WM_CREATE, "CREATE"},   {WM_SIZE, "SIZE"},       {WM_MOVE, "MOVE"},
    {WM_DESTROY, "DESTROY"}, {WM_NCDESTROY, "NCDESTROY"}, {WM_SHOWWINDOW, "SHOWWINDOW"},
    {WM_SETFOCUS, "SETFOCUS"}, {WM_KILLFOCUS, "KILLFOCUS"}, {WM_ACTIVATE, "ACTIVATE"},
    {WM_ENABLE, "ENABLE"}, {WM_WINDOWPOSCHANGING, "POSCHANGING"}, {WM_WINDOWPOSCHANGED, "POSCHANGED"},
    {WM_PARENTNOTIFY, "PARENTNOTIFY"},
};
// While this is nonzero, logging_proc returns it for WM_CREATE and skips DefWindowProc; -1 makes
// the creation fail. It is a global, so TearDown sets it back for the next test.
int g_create_result = 0;
bool g_nccreate_fails = false;

// The text is cut to 63 characters plus the terminator. The buffer starts out empty, so a window
// without text gives an empty string.
std::string title_of(HWND h) {
  char buf[64] = "";
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

LRESULT CALLBACK logging_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = kNames.find(msg);
  if (g_log && it != kNames.end()) {
    // The window has no stored title yet during WM_NCCREATE, so the name is taken from the
    // creation data. That pointer goes straight into a std::string, so windows using this
    // procedure need a title that is not null.
    std::string who = msg == WM_NCCREATE ? reinterpret_cast<CREATESTRUCT*>(lp)->lpszName : title_of(hwnd);
    g_log->push_back(who + ":" + it->second);
  }
  // The refusals come after the logging, so a refused WM_NCCREATE or WM_CREATE still shows up in
  // the log.
  if (msg == WM_NCCREATE && g_nccreate_fails) return FALSE;
  if (msg == WM_CREATE && g_create_result) return g_create_result;
  return DefWindowProc(hwnd, msg, wp, lp);
}

const char* kLogClass = "QvLogWindow";
const char* kExtraClass = "QvExtraWindow";

// Each test gets its own log and its own list of windows, while the two window classes are
// registered once and stay for the tests that follow.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    WNDCLASS wc{};
    wc.lpfnWndProc = logging_proc;
    wc.lpszClassName = kLogClass;
    // TearDown leaves the class registered and a second RegisterClass of the same name returns 0,
    // so the lookup has to come first. When it finds nothing, wc is registered with the values set
    // above.
    if (!GetClassInfo(nullptr, kLogClass, &wc)) {
      ASSERT_NE(RegisterClass(&wc), 0);
    }
    WNDCLASS ex{};
    ex.lpfnWndProc = DefWindowProc;
    ex.lpszClassName = kExtraClass;
    // These sizes are the limits that the extra bytes test runs into: 8 bytes for each window and
    // 6 shared by the class.
    ex.cbWndExtra = 8;
    ex.cbClsExtra = 6;
    if (!GetClassInfo(nullptr, kExtraClass, &ex)) {
      ASSERT_NE(RegisterClass(&ex), 0);
    }
    g_log = &log_;
  }
  void TearDown() override {
    // The log is detached before the leftover windows are destroyed, so their last messages are
    // not recorded, and the global does not go on pointing at a member of a finished fixture.
    g_log = nullptr;
    g_create_result = 0;
    g_nccreate_fails = false;
    for (HWND h : made_) {
      // A handle in the list may already be dead, either because the test destroyed it or because
      // its parent went earlier in this loop.
      if (IsWindow(h)) DestroyWindow(h);
    }
  }
  // The rectangle is given by its edges and turned into position and size: the default {10, 20,
  // 110, 70} becomes a 100 by 50 window at (10, 20). The id travels in the menu argument, which is
  // where CreateWindow expects the control id of a child.
  HWND make(const char* title, DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int id = 0,
            RECT r = RECT{10, 20, 110, 70}, const char* cls = kLogClass) {
    HWND h = CreateWindow(cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    if (h) made_.push_back(h);
    return h;
  }
  std::vector<std::string> log_;
  std::vector<HWND> made_;
  platform::testing::TempDriveRoot root_;
};

TEST_F(WindowTest, ClassesRegisterOnceAndStayWhileWindowsUseThem) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "QvOnce";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(6);
  wc.cbWndExtra = 4;
  ATOM atom = RegisterClass(&wc);
  ASSERT_NE(atom, 0);
  EXPECT_EQ(RegisterClass(&wc), 0) << "same name, same instance";
  wc.lpszClassName = "qvonce";
  EXPECT_EQ(RegisterClass(&wc), 0) << "class names ignore case";
  WNDCLASS got{};
  ASSERT_TRUE(GetClassInfo(nullptr, "QVONCE", &got));
  EXPECT_EQ(got.cbWndExtra, 4);
  EXPECT_EQ(got.hbrBackground, reinterpret_cast<HBRUSH>(6));
  HWND h = make("x", WS_OVERLAPPED, nullptr, 0, RECT{0, 0, 10, 10}, "QvOnce");
  ASSERT_NE(h, nullptr);
  HWND by_atom = CreateWindow(MAKEINTATOM(atom), "y", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(by_atom, nullptr);
  made_.push_back(by_atom);
  // Four bytes hold three characters and the terminator, so "QvOnce" comes back as "QvO" and the
  // count leaves out the terminator.
  char name[4];
  EXPECT_EQ(GetClassName(h, name, sizeof name), 3);
  EXPECT_STREQ(name, "QvO");
  EXPECT_EQ(GetClassWord(h, GCW_HBRBACKGROUND), 6);
  // The setter returns the value it replaces, here the 6 from registration. The 9 is then read
  // through the other window, which shows that the field belongs to the class.
  EXPECT_EQ(SetClassWord(h, GCW_HBRBACKGROUND, 9), 6);
  EXPECT_EQ(GetClassLongPtr(by_atom, GCW_HBRBACKGROUND), 9) << "class fields are shared";
  EXPECT_EQ(GetClassWord(h, GCW_CBWNDEXTRA), 4);
  EXPECT_FALSE(UnregisterClass("QvOnce", nullptr)) << "windows still use it";
  DestroyWindow(h);
  DestroyWindow(by_atom);
  EXPECT_TRUE(UnregisterClass("QvOnce", nullptr));
  EXPECT_FALSE(GetClassInfo(nullptr, "QvOnce", &got));
  EXPECT_EQ(CreateWindow("QvOnce", "z", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindow("NoSuchClass", "z", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, GlobalClassesServeEveryInstanceLocalOnesOnlyTheirOwn) {
  HINSTANCE mine = reinterpret_cast<HINSTANCE>(0x4321);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = mine;
  wc.lpszClassName = "QvLocalClass";
  ASSERT_NE(RegisterClass(&wc), 0);
  wc.lpszClassName = "QvGlobalClass";
  // Only the name and this style differ from the first registration, so the different lookup
  // results below come from CS_GLOBALCLASS. Both classes still belong to the instance "mine" and
  // are unregistered with it.
  wc.style = CS_GLOBALCLASS;
  ASSERT_NE(RegisterClass(&wc), 0);
  WNDCLASS got{};
  EXPECT_FALSE(GetClassInfo(nullptr, "QvLocalClass", &got));
  EXPECT_TRUE(GetClassInfo(mine, "QvLocalClass", &got));
  EXPECT_TRUE(GetClassInfo(nullptr, "QvGlobalClass", &got));
  HWND h = CreateWindow("QvGlobalClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(h, nullptr);
  DestroyWindow(h);
  EXPECT_EQ(CreateWindow("QvLocalClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(UnregisterClass("QvLocalClass", mine));
  EXPECT_TRUE(UnregisterClass("QvGlobalClass", mine));
}

TEST_F(WindowTest, CreationSendsItsMessagesInOrderAndKeepsTheTitle) {
  HWND h = make("top", WS_OVERLAPPEDWINDOW);
  ASSERT_NE(h, nullptr);
  // WM_GETMINMAXINFO comes before WM_NCCREATE has stored the title.
  EXPECT_EQ(log_, (std::vector<std::string>{":GETMINMAXINFO", "top:NCCREATE", "top:NCCALCSIZE",
                                            "top:CREATE", "top:SIZE", "top:MOVE"}));
  char buf[16];
  EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "top");
  log_.clear();
  HWND c = make("kid", WS_CHILD, h, 7);
  ASSERT_NE(c, nullptr);
  // The parent hears about the child after the child's own creation messages, so its entry is the
  // last one.
  EXPECT_EQ(log_.back(), "top:PARENTNOTIFY");
  EXPECT_EQ(GetDlgCtrlID(c), 7);
  EXPECT_EQ(GetWindowWord(c, GWW_ID), 7);
  EXPECT_EQ(GetParent(c), h);
  // GetWindowWord returns 16 bits, so this comparison holds only as long as window handles fit in
  // a word.
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(GetWindowWord(c, GWW_HWNDPARENT))), h);
}

TEST_F(WindowTest, CreateFailsCleanlyWhenCreateOrNcCreateRefuses) {
  // At WM_CREATE the window already exists, so a refusal has to take it down again: it receives
  // WM_DESTROY and WM_NCDESTROY before CreateWindow returns null.
  g_create_result = -1;
  EXPECT_EQ(make("refused"), nullptr);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "refused:DESTROY"), log_.end());
  EXPECT_EQ(log_.back(), "refused:NCDESTROY");
  g_create_result = 0;
  // A refusal at WM_NCCREATE ends the creation earlier, so WM_CREATE is never sent.
  g_nccreate_fails = true;
  log_.clear();
  EXPECT_EQ(make("nc"), nullptr);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "nc:CREATE"), 0);
  g_nccreate_fails = false;
  EXPECT_EQ(FindWindow(kLogClass, "refused"), nullptr);
  EXPECT_EQ(make("child without parent", WS_CHILD), nullptr);
}

TEST_F(WindowTest, DestroyTakesChildrenAndOwnedWindowsFirstAndLeavesStaleHandlesHarmless) {
  HWND p = make("P", WS_OVERLAPPED);
  HWND c1 = make("C1", WS_CHILD, p, 1);
  HWND g = make("G", WS_CHILD, c1, 2);
  HWND c2 = make("C2", WS_CHILD, p, 3);
  // A popup created with a parent argument is owned by that window and is not its child. GetParent
  // still answers with the owner, as checked below.
  HWND owned = make("O", WS_POPUP, p);
  ASSERT_TRUE(p && c1 && g && c2 && owned);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), p);
  EXPECT_EQ(GetParent(owned), p);
  log_.clear();
  ASSERT_TRUE(DestroyWindow(p));
  // Owned windows go completely before P hears anything. Then WM_DESTROY runs down the tree and
  // WM_NCDESTROY comes back up: C1 and G get DESTROY, G and C1 get NCDESTROY, and only then is it
  // C2's turn. P's own NCDESTROY closes the list.
  std::vector<std::string> want{"O:DESTROY", "O:NCDESTROY", "P:PARENTNOTIFY", "P:DESTROY", "C1:DESTROY",
                                "G:DESTROY", "G:NCDESTROY", "C1:NCDESTROY", "C2:DESTROY", "C2:NCDESTROY",
                                "P:NCDESTROY"};
  std::vector<std::string> got;
  for (auto& e : log_) {
    // The search also matches NCDESTROY. A P:PARENTNOTIFY entry is kept as well, so the comparison
    // fails if destroying the children along with P notifies P.
    if (e.find("DESTROY") != std::string::npos || e == "P:PARENTNOTIFY") got.push_back(e);
  }
  // P's parent-notify comes from nothing (P is top-level): drop it from the expectation.
  want.erase(std::remove(want.begin(), want.end(), "P:PARENTNOTIFY"), want.end());
  EXPECT_EQ(got, want);
  for (HWND h : {p, c1, g, c2, owned}) {
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetWindowLong(h, GWL_STYLE), 0);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_FALSE(DestroyWindow(h));
    SetWindowText(h, "ignored");
    // The rectangle starts with nonzero values, so a right edge of 0 afterwards proves that the
    // call cleared it for the dead handle.
    RECT r{1, 2, 3, 4};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right, 0);
  }
  for (uintptr_t junk : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x77}, uintptr_t{0xFFFF}, uintptr_t{0x123456789}}) {
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(junk)) && junk != 0x80);
    EXPECT_EQ(GetWindowLong(reinterpret_cast<HWND>(junk), GWL_WNDPROC), 0);
  }
}

TEST_F(WindowTest, ChildrenStillExistDuringTheirParentsDestroy) {
  // These are static because the window procedure is a plain function that can't capture locals of
  // the test.
  static HWND child;
  static bool child_alive_in_parent_destroy;
  struct Local {
    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
      // Parent and child share this procedure. Without the style check the child's own WM_DESTROY
      // would overwrite the answer recorded for the parent.
      if (msg == WM_DESTROY && !(GetWindowLong(h, GWL_STYLE) & WS_CHILD)) child_alive_in_parent_destroy = IsWindow(child);
      return DefWindowProc(h, msg, wp, lp);
    }
  };
  WNDCLASS wc{};
  wc.lpfnWndProc = Local::proc;
  wc.lpszClassName = "QvParentCheck";
  RegisterClass(&wc);
  HWND p = CreateWindow("QvParentCheck", "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  child = CreateWindow("QvParentCheck", "", WS_CHILD, 0, 0, 5, 5, p, nullptr, nullptr, nullptr);
  child_alive_in_parent_destroy = false;
  DestroyWindow(p);
  EXPECT_TRUE(child_alive_in_parent_destroy);
  EXPECT_FALSE(IsWindow(child));
  UnregisterClass("QvParentCheck", nullptr);
}

TEST_F(WindowTest, WmCloseThroughDefWindowProcDestroys) {
  HWND h = make("closing");
  SendMessage(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, FindWindowMatchesTopLevelWindowsByClassAndTitle) {
  HWND a = make("Larch Main");
  HWND b = make("Other");
  HWND kid = make("Child Title", WS_CHILD, a);
  ASSERT_TRUE(a && b && kid);
  struct Case {
    const char* cls;
    const char* title;
    HWND expect;
  };
  // Class and title are matched without regard to case, and null matches anything. The child's
  // title is not found because only top-level windows are searched, and an unknown class finds
  // nothing even with a null title.
  const Case cases[] = {
      {kLogClass, "Larch Main", a}, {"QVLOGWINDOW", "larch main", a}, {nullptr, "Other", b},
      {kLogClass, "Nope", nullptr}, {"NoSuchClass", nullptr, nullptr}, {nullptr, "Child Title", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWindow(c.cls, c.title), c.expect) << (c.cls ? c.cls : "(null)") << " / " << (c.title ? c.title : "(null)");
  }
  HWND any = FindWindow(kLogClass, nullptr);
  EXPECT_TRUE(any == a || any == b);
  EXPECT_NE(FindWindow(nullptr, nullptr), nullptr);
}

// The results 1 and 10 differ from those of sub_proc, so each reply shows which procedures the
// message went through.
LRESULT CALLBACK base_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) return 1;
  if (msg == WM_USER + 1) return 10;
  return DefWindowProc(h, msg, wp, lp);
}
LONG_PTR g_old_proc = 0;
// WM_USER is answered here with 2 and goes no further. Other messages go to the old procedure and
// gain 100, so WM_USER + 1 gives 10 + 100 = 110 when the chain works.
LRESULT CALLBACK sub_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) return 2;
  return CallWindowProc(reinterpret_cast<WNDPROC>(g_old_proc), h, msg, wp, lp) + 100;
}

TEST_F(WindowTest, SubclassingThroughGwlWndprocChainsAndRestores) {
  WNDCLASS wc{};
  wc.lpfnWndProc = base_proc;
  wc.lpszClassName = "QvSubclassed";
  RegisterClass(&wc);
  HWND h = make("s", WS_OVERLAPPED, nullptr, 0, RECT{0, 0, 5, 5}, "QvSubclassed");
  ASSERT_NE(h, nullptr);
  // The 32-bit form: the old procedure comes back as a value CallWindowProc understands.
  LONG saved = GetWindowLong(h, GWL_WNDPROC);
  ASSERT_NE(saved, 0);
  // This has to be set before sub_proc is installed, because sub_proc calls through it for any
  // message other than WM_USER.
  g_old_proc = saved;
  LONG_PTR prev = SetWindowLongPtr(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(sub_proc));
  EXPECT_EQ(prev, reinterpret_cast<LONG_PTR>(base_proc));
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 2);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 110);
  EXPECT_EQ(GetWindowLongPtr(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(sub_proc));
  // Restoring through the 32-bit value.
  EXPECT_NE(SetWindowLong(h, GWL_WNDPROC, saved), 0);
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 1);
  // The pointer form of the old procedure works with CallWindowProc too.
  g_old_proc = reinterpret_cast<LONG_PTR>(base_proc);
  SetWindowLongPtr(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(sub_proc));
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 110);
  // A value that is no procedure is refused rather than stored.
  EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, 0x12345678), 0);
  // The answer 2 shows that sub_proc is still in place after the refused call.
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 2);
  DestroyWindow(h);
  UnregisterClass("QvSubclassed", nullptr);
}

TEST_F(WindowTest, ExtraBytesAreIndexedByByteOffsetAndBounded) {
  HWND h = make("e", WS_OVERLAPPED, nullptr, 0, RECT{0, 0, 5, 5}, kExtraClass);
  ASSERT_NE(h, nullptr);
  // The bytes are stored low end first as 44 33 22 11, so the word at 0 is 0x3344, at 2 it is
  // 0x1122 and at 1 it is 0x2233. Writing 0xAABB at 1 leaves 44 BB AA 11, which reads back as
  // 0x11AABB44.
  EXPECT_EQ(SetWindowLong(h, 0, 0x11223344), 0);
  EXPECT_EQ(GetWindowWord(h, 0), 0x3344);
  EXPECT_EQ(GetWindowWord(h, 2), 0x1122);
  EXPECT_EQ(SetWindowWord(h, 1, 0xAABB), 0x2233);
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, 0)), 0x11AABB44u);
  EXPECT_EQ(GetWindowLong(h, 5), 0) << "a long at 5 would end past the 8 bytes";
  // Offset 5 plus 4 bytes ends at 9, past the 8 available. The write has to be dropped whole, and
  // the zero reads at 6 and 4 show that no part of it was stored.
  EXPECT_EQ(SetWindowLong(h, 5, 1), 0);
  EXPECT_EQ(GetWindowWord(h, 6), 0);
  EXPECT_EQ(GetWindowLong(h, 4), 0);
  int anchor = 0;
  LONG_PTR ptr = reinterpret_cast<LONG_PTR>(&anchor);
  // On a 64-bit build a pointer needs 8 bytes while only 4 are left after offset 4. The full
  // pointer must come back all the same, and the 32-bit read at that offset gives its low half.
  SetWindowLongPtr(h, 4, ptr);
  EXPECT_EQ(GetWindowLongPtr(h, 4), ptr);
  EXPECT_EQ(GetWindowLong(h, 4), static_cast<LONG>(ptr));
  SetWindowWord(h, 4, 7);  // the pointer is gone once its bytes change
  EXPECT_NE(GetWindowLongPtr(h, 4), ptr);
  // A word at 4 ends exactly at the sixth class byte, so it fits, while a long at 4 would end at
  // 8.
  EXPECT_EQ(SetClassWord(h, 4, 5), 0);
  EXPECT_EQ(GetClassWord(h, 4), 5);
  EXPECT_EQ(GetClassLong(h, 4), 0) << "class long at 4 passes the 6 class bytes";
  EXPECT_EQ(GetWindowLong(h, GWL_STYLE) & WS_CHILD, 0);
  SetWindowLong(h, GWL_STYLE, WS_OVERLAPPED | WS_BORDER);
  // WS_OVERLAPPED is zero, so WS_BORDER is all that remains of the style.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)), static_cast<DWORD>(WS_BORDER));
}

std::vector<std::string> g_props;
BOOL CALLBACK collect_props(HWND, LPCSTR name, HANDLE) {
  // A numbered name carries its atom in the pointer value itself, so it must be recognised before
  // anything reads it as a string. The callback has no argument for user data, which is why the
  // names go into a global.
  g_props.push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name);
  return TRUE;
}

TEST_F(WindowTest, PropertiesAreNamedHandlesThatIgnoreCase) {
  HWND h = make("p");
  int a = 0, b = 0;
  EXPECT_TRUE(SetProp(h, "Owner", &a));
  EXPECT_TRUE(SetProp(h, MAKEINTATOM(0xC123), &b));
  EXPECT_EQ(GetProp(h, "OWNER"), &a);
  EXPECT_EQ(GetProp(h, MAKEINTATOM(0xC123)), &b);
  EXPECT_EQ(GetProp(h, "missing"), nullptr);
  // The same property under another spelling replaces the value and adds no entry. The enumeration
  // below therefore gives "Owner" once, in its first spelling, and 0xC123 as the decimal 49443.
  EXPECT_TRUE(SetProp(h, "owner", &b));
  EXPECT_EQ(GetProp(h, "Owner"), &b);
  g_props.clear();
  EXPECT_EQ(EnumProps(h, collect_props), TRUE);
  EXPECT_EQ(g_props, (std::vector<std::string>{"Owner", "#49443"}));
  EXPECT_EQ(RemoveProp(h, "OWNER"), &b);
  EXPECT_EQ(RemoveProp(h, "OWNER"), nullptr);
  EXPECT_FALSE(SetProp(h, "", &a));
  EXPECT_FALSE(SetProp(nullptr, "x", &a));
}

TEST_F(WindowTest, WindowTextGoesThroughMessagesAndIsCutToTheBuffer) {
  HWND h = make("initial");
  SetWindowText(h, "Hello World");
  EXPECT_EQ(GetWindowTextLength(h), 11);
  // Six bytes leave room for "Hello" and the terminator, so 5 of the 11 characters are copied.
  char buf[6];
  EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "Hello");
  EXPECT_EQ(GetWindowText(h, buf, 0), 0);
  char big[32];
  EXPECT_EQ(SendMessage(h, WM_GETTEXT, sizeof big, reinterpret_cast<LPARAM>(big)), 11);
  EXPECT_EQ(FindWindow(nullptr, "hello world"), h);
  SetWindowText(h, nullptr);
  EXPECT_EQ(GetWindowTextLength(h), 0);
}

TEST_F(WindowTest, ClientAreaSitsInsideTheFrameAndCoordinatesMap) {
  HWND top = make("frame", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME, nullptr, 0, RECT{100, 50, 300, 250});
  ASSERT_NE(top, nullptr);
  RECT wr, cr;
  GetWindowRect(top, &wr);
  GetClientRect(top, &cr);
  EXPECT_EQ(wr.left, 100);
  EXPECT_EQ(wr.bottom, 250);
  // 4-pixel sizing frame on each side, a 20-pixel caption sharing one border line.
  EXPECT_EQ(cr.right, 200 - 8);
  // For the 200 by 200 window this makes a client area of 192 by 173, whose origin on the screen
  // is (104, 73). The child checks below start from that point.
  EXPECT_EQ(cr.bottom, 200 - 8 - 19);
  POINT p{0, 0};
  ClientToScreen(top, &p);
  EXPECT_EQ(p.x, 104);
  EXPECT_EQ(p.y, 50 + 4 + 19);
  HWND kid = make("kid", WS_CHILD | WS_VISIBLE | WS_BORDER, top, 5, RECT{10, 10, 60, 40});
  POINT k{0, 0};
  ClientToScreen(kid, &k);
  // The child sits at (10, 10) in the parent's client area and its border takes one more pixel, so
  // its client origin is (115, 84) on the screen and (11, 11) in the parent. Mapping (5, 5)
  // therefore gives 16.
  EXPECT_EQ(k.x, 104 + 10 + 1);
  EXPECT_EQ(k.y, 73 + 10 + 1);
  POINT pts[2] = {{0, 0}, {5, 5}};
  MapWindowPoints(kid, top, pts, 2);
  EXPECT_EQ(pts[0].x, 11);
  EXPECT_EQ(pts[1].y, 16);
  ScreenToClient(top, &k);
  EXPECT_EQ(k.x, 11);
  // The window was created without WS_VISIBLE and has to be shown first, because WindowFromPoint
  // passes over hidden windows.
  ShowWindow(top, SW_SHOWNA);
  EXPECT_EQ(WindowFromPoint(POINT{104 + 20, 73 + 20}), kid);
  EXPECT_EQ(WindowFromPoint(POINT{104 + 100, 73 + 100}), top);
  EXPECT_EQ(WindowFromPoint(POINT{5000, 5000}), nullptr);
  // This call takes client coordinates of the parent, not screen coordinates. A point inside the
  // parent but on no child gives the parent itself, and a point outside it gives null.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{20, 20}), kid);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{150, 150}), top);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{1500, 150}), nullptr);
  EnableWindow(kid, FALSE);
  EXPECT_EQ(WindowFromPoint(POINT{104 + 20, 73 + 20}), top) << "disabled children are passed over";
  RECT desk;
  GetClientRect(GetDesktopWindow(), &desk);
  EXPECT_GT(desk.right, 0);
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

LRESULT CALLBACK pos_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_WINDOWPOSCHANGING) {
    // The structure is changed in place before the new position is applied, so a request for a
    // width of 400 ends up as 150.
    auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
    if (pos->cx > 150) pos->cx = 150;  // the window limits its own width
  }
  return logging_proc(h, msg, wp, lp);
}

TEST_F(WindowTest, SetWindowPosLetsTheWindowAdjustAndReportsMoveAndSize) {
  WNDCLASS wc{};
  wc.lpfnWndProc = pos_proc;
  wc.lpszClassName = "QvPosClass";
  RegisterClass(&wc);
  HWND h = make("pos", WS_OVERLAPPED, nullptr, 0, RECT{0, 0, 50, 50}, "QvPosClass");
  log_.clear();
  std::vector<LPARAM> sizes;
  ASSERT_TRUE(MoveWindow(h, 5, 6, 400, 30, TRUE));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(log_, (std::vector<std::string>{"pos:POSCHANGING", "pos:NCCALCSIZE", "pos:POSCHANGED", "pos:MOVE", "pos:SIZE"}));
  log_.clear();
  // SWP_NOSIZE makes the two zero sizes count for nothing. The width stays 150, and neither
  // NCCALCSIZE nor SIZE is sent.
  SetWindowPos(h, nullptr, 7, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(log_, (std::vector<std::string>{"pos:POSCHANGING", "pos:POSCHANGED", "pos:MOVE"}));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 150);
  DestroyWindow(h);
  UnregisterClass("QvPosClass", nullptr);
}

TEST_F(WindowTest, ShowWindowStatesAndPlacement) {
  HWND h = make("show", WS_OVERLAPPEDWINDOW, nullptr, 0, RECT{30, 40, 230, 190});
  HWND kid = make("kid", WS_CHILD | WS_VISIBLE, h);
  EXPECT_FALSE(IsWindowVisible(kid)) << "a child shows only with its parent";
  log_.clear();
  // ShowWindow returns whether the window was visible before the call, hence false here and true
  // for the later calls that are checked.
  EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));
  EXPECT_EQ(log_.front(), "show:SHOWWINDOW");
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(IsWindowVisible(kid));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_TRUE(ShowWindow(h, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(h));
  WINDOWPLACEMENT wp{};
  ASSERT_TRUE(GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  // The placement keeps the normal rectangle while the window is minimized, and SW_RESTORE later
  // goes back to it even after the window has been maximized in between.
  EXPECT_EQ(wp.rcNormalPosition.left, 30);
  EXPECT_EQ(wp.rcNormalPosition.bottom, 190);
  ShowWindow(h, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_FALSE(IsIconic(h));
  RECT full, screen;
  GetClientRect(h, &full);
  GetClientRect(GetDesktopWindow(), &screen);
  EXPECT_EQ(full.right, screen.right);
  ShowWindow(h, SW_RESTORE);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 230);
  wp.rcNormalPosition = RECT{1, 2, 101, 52};
  wp.showCmd = SW_SHOWNORMAL;
  ASSERT_TRUE(SetWindowPlacement(h, &wp));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right, 101);
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(kid));
}

TEST_F(WindowTest, ZOrderAndEnumerationFollowCreationAndRaising) {
  HWND p = make("zp");
  HWND a = make("za", WS_CHILD, p, 1);
  HWND b = make("zb", WS_CHILD, p, 2);
  HWND g = make("zg", WS_CHILD, a, 3);
  EXPECT_EQ(GetWindow(p, GW_CHILD), a) << "children are listed in creation order";
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), b);
  EXPECT_EQ(GetTopWindow(p), a);
  BringWindowToTop(b);
  EXPECT_EQ(GetTopWindow(p), b);
  EXPECT_TRUE(IsChild(p, g));
  EXPECT_FALSE(IsChild(a, b));
  std::vector<HWND> seen;
  EnumChildWindows(
      p,
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  // Each child is followed directly by its own descendants. Raised b comes first, then a, then a's
  // child g.
  EXPECT_EQ(seen, (std::vector<HWND>{b, a, g}));
  seen.clear();
  EnumTaskWindows(
      GetCurrentTask(),
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_NE(std::find(seen.begin(), seen.end(), p), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), a), seen.end()) << "top-level windows only";
  HWND other = make("zo");
  EXPECT_EQ(GetTopWindow(nullptr), other) << "new top-level windows come on top";
  EXPECT_EQ(SetParent(b, other), p);
  EXPECT_EQ(GetParent(b), other);
  // g is a child of a, and a is a child of p, so this move would close a loop in the window tree.
  EXPECT_EQ(SetParent(p, g), nullptr) << "no window becomes a child of its own descendant";
}

TEST_F(WindowTest, FocusActivationAndEnablingSendTheirMessages) {
  HWND a = make("A", WS_OVERLAPPED | WS_VISIBLE);
  HWND b = make("B", WS_OVERLAPPED | WS_VISIBLE);
  HWND e1 = make("E1", WS_CHILD | WS_VISIBLE, b, 1);
  HWND e2 = make("E2", WS_CHILD | WS_VISIBLE, b, 2);
  EXPECT_EQ(GetActiveWindow(), b);
  log_.clear();
  SetFocus(e1);
  EXPECT_EQ(GetFocus(), e1);
  EXPECT_EQ(log_, (std::vector<std::string>{"B:KILLFOCUS", "E1:SETFOCUS"}));
  log_.clear();
  EXPECT_EQ(SetFocus(e2), e1);
  EXPECT_EQ(log_, (std::vector<std::string>{"E1:KILLFOCUS", "E2:SETFOCUS"}));
  log_.clear();
  EXPECT_EQ(SetActiveWindow(a), b);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a) << "DefWindowProc gives the focus to the window it activates";
  // The old window is deactivated and its child loses the focus before the new window is activated
  // and takes it. The loop below drops other entries, so only activation and focus messages are
  // compared.
  std::vector<std::string> want{"B:ACTIVATE", "E2:KILLFOCUS", "A:ACTIVATE", "A:SETFOCUS"};
  std::vector<std::string> got;
  for (auto& s : log_) {
    if (s.find("ACTIVATE") != std::string::npos || s.find("FOCUS") != std::string::npos) got.push_back(s);
  }
  EXPECT_EQ(got, want);
  log_.clear();
  // EnableWindow returns whether the window was disabled before the call, so disabling gives false
  // and enabling again gives true. Each change sends one WM_ENABLE, which makes the two counted
  // below.
  EXPECT_FALSE(EnableWindow(a, FALSE));
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
  EXPECT_TRUE(EnableWindow(a, TRUE));
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "A:ENABLE"), 2);
  SetCapture(e1);
  EXPECT_EQ(GetCapture(), e1);
  DestroyWindow(e1);
  EXPECT_EQ(GetCapture(), nullptr);
  SetFocus(e2);
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), a) << "the focus goes with its window and activation moves on";
  EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(WindowTest, HitTestAndMouseTargetFollowTheFrameAndTheCapture) {
  HWND top = make("hit", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_VSCROLL,
                  nullptr, 0, RECT{200, 100, 400, 300});
  HWND kid = make("hitkid", WS_CHILD | WS_VISIBLE, top, 1, RECT{0, 0, 20, 20});
  RECT cr;
  platform::window_screen_rects(top, nullptr, &cr);
  struct Case {
    POINT pt;
    LRESULT hit;
  };
  // The points are screen coordinates. At y = 109 the point lies 5 pixels below the 4-pixel frame,
  // in the caption. x = 201 falls in the left frame, (398, 298) is within 4 pixels of both the
  // right and bottom edges, and the scroll bar begins just right of the client area.
  const Case cases[] = {
      {{cr.left + 50, cr.top + 50}, HTCLIENT},
      {{250, 100 + 4 + 5}, HTCAPTION},
      {{200 + 4 + 2, 100 + 4 + 5}, HTSYSMENU},
      {{201, 200}, HTLEFT},
      {{398, 298}, HTBOTTOMRIGHT},
      {{cr.right + 3, cr.top + 30}, HTVSCROLL},
      {{500, 500}, HTNOWHERE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(c.pt.x, c.pt.y)), c.hit) << c.pt.x << "," << c.pt.y;
  }
  // The odd starting value makes sure that the hit code checked below was really written by
  // mouse_target.
  int hit = -5;
  EXPECT_EQ(platform::mouse_target(POINT{cr.left + 5, cr.top + 5}, &hit), kid);
  EXPECT_EQ(hit, HTCLIENT);
  EXPECT_EQ(platform::mouse_target(POINT{250, 109}, &hit), top);
  EXPECT_EQ(hit, HTCAPTION);
  // With the capture set, a point far outside still goes to the capturing window and counts as
  // client area. After the release the same point has no target.
  SetCapture(top);
  EXPECT_EQ(platform::mouse_target(POINT{5000, 5000}, &hit), top);
  EXPECT_EQ(hit, HTCLIENT);
  ReleaseCapture();
  EXPECT_EQ(platform::mouse_target(POINT{5000, 5000}, &hit), nullptr);
  // Mouse buttons go into the key state when their messages are taken from the queue.
  ASSERT_TRUE(platform::post_input_message(kid, WM_LBUTTONDOWN, MK_LBUTTON, 0, POINT{cr.left + 5, cr.top + 5}));
  // GetKeyState is negative while a key is down. The posted button message has not been taken from
  // the queue yet, so the button still counts as up.
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.pt.x, cr.left + 5);
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  platform::post_input_message(kid, WM_LBUTTONUP, 0, 0, POINT{cr.left + 5, cr.top + 5});
  PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(WindowTest, SetParentKeepsTheScreenPositionAndLastActivePopupIsTracked) {
  HWND a = make("spa", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT{0, 0, 300, 300});
  HWND b = make("spb", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT{100, 100, 300, 300});
  HWND kid = make("spk", WS_CHILD | WS_VISIBLE, a, 1, RECT{150, 150, 170, 170});
  RECT before, after;
  GetWindowRect(kid, &before);
  // The child's position is stored relative to its parent, so it has to be worked out anew for b
  // to leave the child at the same place on the screen.
  EXPECT_EQ(SetParent(kid, b), a);
  GetWindowRect(kid, &after);
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  EXPECT_EQ(GetWindow(b, GW_CHILD), kid);
  EXPECT_EQ(GetWindow(a, GW_CHILD), nullptr);
  HWND popup = make("spp", WS_POPUP | WS_VISIBLE, a);
  EXPECT_EQ(GetLastActivePopup(a), popup);
  DestroyWindow(popup);
  EXPECT_EQ(GetLastActivePopup(a), a);
}

TEST_F(WindowTest, WindowsOfAnEndedTaskAreDestroyed) {
  HWND theirs = nullptr;
  platform::Task* t = platform::start_task(
      [&] {
        // The windows are created inside the task so that they belong to it. They are not entered
        // in made_, since the end of the task is what should destroy them.
        theirs = CreateWindow(kLogClass, "theirs", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        CreateWindow(kLogClass, "their child", WS_CHILD, 0, 0, 10, 10, theirs, nullptr, nullptr, nullptr);
      },
      nullptr, "short");
  HTASK ht = platform::task_handle(t);
  MSG m;
  // Without PM_NOYIELD each PeekMessage gives the other task a chance to run. The limit makes a
  // task that never ends fail at the assertion below, where an open loop would hang.
  for (int i = 0; i < 100000 && IsTask(ht); ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  ASSERT_FALSE(IsTask(ht));
  ASSERT_NE(theirs, nullptr);
  EXPECT_FALSE(IsWindow(theirs));
  EXPECT_NE(std::find(log_.begin(), log_.end(), "their child:NCDESTROY"), log_.end());
}

}  // namespace

// GetClassInfo hands back the menu name a class was registered with: none, an empty name (a
// class of a library that names no menu), a name, or a resource number.
TEST(WindowClassMenuName, ComesBackAsRegistered) {
  struct Case {
    const char* cls;
    LPCSTR menu;
  } cases[] = {{"QvMenuNone", nullptr}, {"QvMenuEmpty", ""}, {"QvMenuNamed", "MAIN"}, {"QvMenuNumber", MAKEINTRESOURCE(5)}};
  for (const Case& c : cases) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = c.cls;
    wc.lpszMenuName = c.menu;
    ASSERT_TRUE(RegisterClass(&wc)) << c.cls;
    WNDCLASS got = {};
    ASSERT_TRUE(GetClassInfo(nullptr, c.cls, &got));
    // None and a resource number are compared as pointer values, because a number points at no
    // readable text. Names are compared by content, so a copy will do. The empty name takes the
    // second branch, where it must come back as an empty string and not as null.
    if (!c.menu || IS_INTRESOURCE(c.menu)) {
      EXPECT_EQ(c.menu, got.lpszMenuName) << c.cls;
    } else {
      ASSERT_NE(nullptr, got.lpszMenuName) << c.cls;
      EXPECT_STREQ(c.menu, got.lpszMenuName) << c.cls;
    }
    UnregisterClass(c.cls, nullptr);
  }
}
