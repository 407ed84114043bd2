// Accelerator tables: loaded from a module's RT_ACCELERATOR resource or made in memory, and
// TranslateAccelerator turning keys into WM_COMMAND and WM_SYSCOMMAND.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/module.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

using namespace platform::testing;

std::vector<std::string> g_log;

LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      g_log.push_back("CMD:" + std::to_string(wp) + (HIWORD(lp) == 1 ? ":accel" : ""));
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) != SC_KEYMENU) g_log.push_back("SYS:" + std::to_string(wp));
      return 0;
    case WM_INITMENU:
      g_log.push_back("INITMENU");
      return 0;
    case WM_INITMENUPOPUP:
      g_log.push_back("INITPOPUP");
      return 0;
    case WM_CHAR:
      g_log.push_back(std::string("CHAR:") + static_cast<char>(wp));
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

enum { kOpen = 100, kRefresh = 101, kLetter = 102, kExit = 103, kCut = 104, kQuiet = 105, kSave = 106 };

std::vector<uint8_t>& table_bytes() {
  static std::vector<uint8_t> b = platform::accel_template::build({
      {FVIRTKEY | FCONTROL, 'O', kOpen},
      {FVIRTKEY, VK_F5, kRefresh},
      {0, 'a', kLetter},
      {FVIRTKEY | FALT, 'X', kExit},
      {FVIRTKEY | FSHIFT, VK_DELETE, kCut},
      {FVIRTKEY | FNOINVERT, VK_F6, kQuiet},
      {FVIRTKEY | FCONTROL, 'S', kSave},
      {FVIRTKEY | FALT, VK_F4, SC_CLOSE},
  });
  return b;
}

HINSTANCE test_module() {
  static platform::ResourceEntry resources[2];
  static std::vector<uint8_t> unended = [] {
    std::vector<uint8_t> b = table_bytes();
    b[b.size() - 5] &= 0x7F;  // the last entry lost its end mark
    return b;
  }();
  static platform::ModuleInfo info{};
  static HINSTANCE inst = [] {
    resources[0] = {RT_ACCELERATOR, "KEYS", table_bytes().data(), table_bytes().size()};
    resources[1] = {RT_ACCELERATOR, MAKEINTRESOURCE(7), unended.data(), unended.size()};
    info.name = "QVACCELTEST";
    info.resources = resources;
    info.resource_count = 2;
    return platform::register_module(&info, reinterpret_cast<void*>(&table_bytes));
  }();
  return inst;
}

class AccelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_proc;
    wc.lpszClassName = "QvAccelFrame";
    if (!GetClassInfo(nullptr, wc.lpszClassName, &wc)) {
      ASSERT_NE(RegisterClass(&wc), 0);
    }
    frame_ = CreateWindow("QvAccelFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                          nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    SetActiveWindow(frame_);
    SetFocus(frame_);
    g_log.clear();
  }
  void TearDown() override {
    if (IsWindow(frame_)) DestroyWindow(frame_);
    pump_messages();
  }
  // The application's loop: the accelerator table sees each message first.
  void run_loop(HACCEL table) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateAccelerator(frame_, table, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  void press(UINT vk, std::vector<UINT> mods, HACCEL table) {
    for (UINT m : mods) platform::deliver_key(m, true);
    platform::deliver_key(vk, true);
    platform::deliver_key(vk, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) platform::deliver_key(*it, false);
    run_loop(table);
  }
  TempDriveRoot root_;
  HWND frame_ = nullptr;
};

TEST_F(AccelTest, KeysBecomeCommands) {
  HACCEL t = LoadAccelerators(test_module(), "keys");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(LoadAccelerators(test_module(), "KEYS"), t) << "a resource loads once";
  struct Row {
    const char* name;
    UINT vk;
    std::vector<UINT> mods;
    std::vector<std::string> expect;
  } rows[] = {
      {"Ctrl+O", 'O', {VK_CONTROL}, {"CMD:100:accel"}},
      {"plain O is typed", 'O', {}, {"CHAR:o"}},
      {"Ctrl+Shift+O is only its control character", 'O', {VK_CONTROL, VK_SHIFT}, {"CHAR:\x0f"}},
      {"F5", VK_F5, {}, {"CMD:101:accel"}},
      {"the character a", 'A', {}, {"CMD:102:accel"}},
      {"Shift+A is another character", 'A', {VK_SHIFT}, {"CHAR:A"}},
      {"Alt+X", 'X', {VK_MENU}, {"CMD:103:accel"}},
      {"Shift+Delete", VK_DELETE, {VK_SHIFT}, {"CMD:104:accel"}},
      {"Alt+F4 is a system command", VK_F4, {VK_MENU}, {"SYS:" + std::to_string(SC_CLOSE)}},
  };
  for (const Row& r : rows) {
    g_log.clear();
    press(r.vk, r.mods, t);
    EXPECT_EQ(g_log, r.expect) << r.name;
  }
}

TEST_F(AccelTest, MenuStateDecidesAndIsToldFirst) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, kOpen, "&Open\tCtrl+O");
  AppendMenu(file, MF_STRING | MF_GRAYED, kSave, "&Save\tCtrl+S");
  AppendMenu(file, MF_STRING, kQuiet, "&Quiet\tF6");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  SetMenu(frame_, bar);
  HACCEL t = LoadAccelerators(test_module(), "KEYS");
  press('O', {VK_CONTROL}, t);
  EXPECT_EQ(g_log, (std::vector<std::string>{"INITMENU", "INITPOPUP", "CMD:100:accel"}));
  g_log.clear();
  press('S', {VK_CONTROL}, t);
  EXPECT_EQ(g_log, (std::vector<std::string>{"INITMENU", "INITPOPUP"})) << "a grayed command is not sent";
  g_log.clear();
  press(VK_F6, {}, t);
  EXPECT_EQ(g_log, (std::vector<std::string>{"CMD:105:accel"})) << "FNOINVERT: the menu is not told";
  g_log.clear();
  EnableMenuItem(bar, kSave, MF_BYCOMMAND | MF_ENABLED);
  press('S', {VK_CONTROL}, t);
  EXPECT_EQ(g_log.back(), "CMD:106:accel");
}

TEST_F(AccelTest, TablesInMemoryAndBadOnes) {
  ACCEL entries[] = {{FVIRTKEY, VK_F2, 900}};
  HACCEL t = CreateAcceleratorTable(entries, 1);
  ASSERT_NE(t, nullptr);
  press(VK_F2, {}, t);
  EXPECT_EQ(g_log, (std::vector<std::string>{"CMD:900:accel"}));
  EXPECT_TRUE(DestroyAcceleratorTable(t));
  EXPECT_FALSE(DestroyAcceleratorTable(t));
  MSG msg{frame_, WM_KEYDOWN, VK_F2, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAccelerator(frame_, t, &msg), 0) << "a destroyed table";
  EXPECT_EQ(CreateAcceleratorTable(entries, 0), nullptr);
  EXPECT_EQ(LoadAccelerators(test_module(), MAKEINTRESOURCE(7)), nullptr) << "a table without its end mark";
  EXPECT_EQ(LoadAccelerators(test_module(), "NONE"), nullptr);
  HACCEL good = LoadAccelerators(test_module(), "KEYS");
  EXPECT_EQ(TranslateAccelerator(frame_, good, nullptr), 0);
  EXPECT_EQ(TranslateAccelerator(reinterpret_cast<HWND>(0x7777), good, &msg), 0);
  MSG up{frame_, WM_KEYUP, VK_F5, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAccelerator(frame_, good, &up), 0) << "key releases are not commands";
}

}  // namespace
