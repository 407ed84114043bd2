// CWnd's handle map and message maps, and the application object's settings and loop.
#include <afxall.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const UINT kPing = RegisterWindowMessage("QVAfxTestPing");
constexpr UINT WM_APP_HELLO = WM_USER + 50;

class CBaseWnd : public CWnd {
 public:
  int sizes = 0;
  int base_hello = 0;
  std::vector<UINT> range_ids;
  void OnSize(UINT type, int cx, int cy) {
    ++sizes;
    CWnd::OnSize(type, cx, cy);
  }
  LRESULT OnHello(WPARAM w, LPARAM) {
    ++base_hello;
    return (LRESULT)w + 1;
  }
  void OnRange(UINT id) { range_ids.push_back(id); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_WM_SIZE()
  ON_MESSAGE(WM_APP_HELLO, OnHello)
  ON_COMMAND_RANGE(500, 509, OnRange)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
 public:
  int pings = 0;
  int derived_hello = 0;
  int one_command = 0;
  LRESULT OnPing(WPARAM, LPARAM l) {
    ++pings;
    return l * 2;
  }
  LRESULT OnHelloDerived(WPARAM, LPARAM) {
    ++derived_hello;
    return 99;
  }
  void OnFive() { ++one_command; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
  ON_REGISTERED_MESSAGE(kPing, OnPing)
  ON_MESSAGE(WM_APP_HELLO, OnHelloDerived)
  ON_COMMAND(505, OnFive)
END_MESSAGE_MAP()

class WindowTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;
};

TEST_F(WindowTest, MessageMapsInheritAndTheDerivedEntryWins) {
  CDerivedWnd w;
  ASSERT_TRUE(w.CreateEx(0, nullptr, "maps", WS_OVERLAPPED, 0, 0, 100, 80, nullptr, nullptr));
  EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
  EXPECT_EQ(w.SendMessage(WM_APP_HELLO, 1), 99);  // the derived class's entry
  EXPECT_EQ(w.base_hello, 0);
  EXPECT_EQ(w.SendMessage(kPing, 0, 21), 42);  // a registered message
  w.MoveWindow(0, 0, 120, 90);
  EXPECT_GE(w.sizes, 1);  // the base class's entry
  for (UINT id : {500u, 505u, 509u, 510u}) w.SendMessage(WM_COMMAND, id, 0);
  EXPECT_EQ(w.range_ids, (std::vector<UINT>{500, 509}));  // 505 has its own entry, 510 none
  EXPECT_EQ(w.one_command, 1);
  // An unhandled message goes to the default procedure.
  w.SetWindowText("changed");
  CString title;
  w.GetWindowText(title);
  EXPECT_STREQ(title, "changed");
  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_EQ(w.m_hWnd, nullptr);
}

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP_HELLO) return 1000 + (LRESULT)w;
  return DefWindowProc(h, m, w, l);
}

TEST_F(WindowTest, TemporaryObjectsForForeignWindowsAndSubclassing) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "QvAfxPlain";
  RegisterClass(&wc);
  HWND plain = CreateWindow("QvAfxPlain", "plain", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  CWnd* temp = CWnd::FromHandle(plain);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(CWnd::FromHandle(plain), temp);  // the same object until idle time
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  EXPECT_EQ(temp->SendMessage(WM_APP_HELLO, 1), 1001);
  AfxDeleteTempMaps();
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);

  // Subclassed: the object's map first, the old procedure for the rest.
  CBaseWnd sub;
  ASSERT_TRUE(sub.SubclassWindow(plain));
  EXPECT_EQ(CWnd::FromHandle(plain), &sub);
  EXPECT_EQ(sub.SendMessage(WM_APP_HELLO, 5), 6);  // CBaseWnd::OnHello
  EXPECT_EQ(sub.DefWindowProc(WM_APP_HELLO, 5, 0), 1005);  // the window's own procedure
  EXPECT_EQ(sub.UnsubclassWindow(), plain);
  EXPECT_EQ(SendMessage(plain, WM_APP_HELLO, 2, 0), 1002);
  CWnd attached;
  EXPECT_TRUE(attached.Attach(plain));
  EXPECT_FALSE(attached.Attach(plain));
  EXPECT_EQ(attached.Detach(), plain);
  DestroyWindow(plain);
  EXPECT_EQ(CWnd::FromHandle(plain), nullptr);
}

class CLoopApp : public CWinApp {
 public:
  CLoopApp() : CWinApp("LOOPAPP") {}
  int idles = 0;
  BOOL OnIdle(LONG count) override {
    ++idles;
    return CWinApp::OnIdle(count);
  }
};

TEST_F(WindowTest, ApplicationSettingsAndMessageLoop) {
  CLoopApp app;
  ASSERT_TRUE(app.StartModule(GetModuleHandle(nullptr), FALSE));
  EXPECT_EQ(AfxGetApp(), &app);
  ASSERT_NE(app.m_pszProfileName, nullptr);
  EXPECT_TRUE(app.WriteProfileString("Options", "Server", "mail.example.com"));
  EXPECT_TRUE(app.WriteProfileInt("Options", "Port", 587));
  EXPECT_STREQ(app.GetProfileString("options", "server"), "mail.example.com");
  EXPECT_EQ(app.GetProfileInt("OPTIONS", "PORT", 0), 587u);
  EXPECT_EQ(app.GetProfileInt("Options", "Missing", 12), 12u);
  EXPECT_STREQ(app.GetProfileString("Options", "Missing", "dflt"), "dflt");
  std::string ini = root_.host("c/WINDOWS/" + std::string(app.m_pszProfileName));
  std::ifstream in(ini, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("Port=587\r\n"), std::string::npos);
  EXPECT_NE(app.LoadStandardCursor(IDC_ARROW), nullptr);
  // Run takes messages until WM_QUIT; its exit code is the quit code.
  PostQuitMessage(7);
  EXPECT_EQ(app.Run(), 7);
  app.EndModule();
}

}  // namespace
