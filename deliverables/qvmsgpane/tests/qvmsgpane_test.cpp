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

TEST(QvMsgPane, RegistersTheAttachmentListClassWhileLoaded) {
  platform::testing::TempDriveRoot root;
  WNDCLASS wc{};
  ASSERT_FALSE(GetClassInfo(nullptr, "QVSizeList", &wc));
  HINSTANCE lib = LoadLibrary("QVMSGPANE.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  EXPECT_TRUE(GetClassInfo(nullptr, "QVSizeList", &wc));
  HWND list = CreateWindow("QVSizeList", "A\tB", WS_CHILD | WS_CAPTION | LBS_OWNERDRAWFIXED | LBS_USETABSTOPS, 0, 0, 100, 50,
                           CreateWindow("STATIC", "p", WS_OVERLAPPED, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr),
                           nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, list);
  int16_t widths[2] = {30, 40};
  EXPECT_TRUE(SendMessage(list, 0x467, 2, reinterpret_cast<LPARAM>(widths)));
  int16_t edges[4] = {};
  EXPECT_TRUE(SendMessage(list, 0x46A, 2, reinterpret_cast<LPARAM>(edges)));
  EXPECT_EQ(30, edges[1] - edges[0]);
  EXPECT_EQ(edges[1], edges[2]);  // the last column starts where the first ends
  EXPECT_EQ(0, SendMessage(list, LB_INSERTSTRING, 0, 0x1234));
  EXPECT_EQ(0x1234, SendMessage(list, LB_GETITEMDATA, 0, 0));
  HWND parent = GetParent(list);
  DestroyWindow(parent);
  FreeLibrary(lib);
  EXPECT_FALSE(GetClassInfo(nullptr, "QVSizeList", &wc));
}
