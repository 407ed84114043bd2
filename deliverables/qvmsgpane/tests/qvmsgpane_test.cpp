// The message edit/view library as other programs meet it: loaded by name, its one export of
// the message content services found by name, and its string table.
#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

TEST(QvMsgPane, LoadsAndChangesWindowStatusThroughItsExport) {
  platform::testing::TempDriveRoot root;
  HINSTANCE lib = LoadLibrary("QVMSGPANE.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  using StatusFn = BOOL (*)(HWND, LPARAM);
  auto change = reinterpret_cast<StatusFn>(reinterpret_cast<void*>(GetProcAddress(lib, "CHANGEWINDOWSSTATUS")));
  ASSERT_NE(nullptr, change);
  HWND w = CreateWindow("STATIC", "w", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(change(w, 0));
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_TRUE(change(w, MAKELPARAM(1, 0)));
  EXPECT_TRUE(IsWindowEnabled(w));
  DestroyWindow(w);
  char text[64] = "";
  EXPECT_GT(LoadString(lib, 86, text, sizeof text), 0);
  EXPECT_STREQ("Invalid address!", text);
  EXPECT_EQ(nullptr, GetProcAddress(lib, "MsgLoadFromFile"));  // the services stay inside
  FreeLibrary(lib);
}
