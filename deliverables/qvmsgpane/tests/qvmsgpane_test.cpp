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

extern "C" int c_host_drive_flags(void* get_edit_view_object);
typedef LONG HRESULT;

namespace {
struct GUID {
  uint32_t l;
  uint16_t w1, w2;
  uint8_t b[8];
};
// The interface ids as a host writes them: the 16 bytes of the standard layout.
GUID id_of(uint32_t l, uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2) {
  return GUID{l, w1, w2, {b1, b2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
}
const GUID kFlags = id_of(0xE2888FA0, 0x6560, 0x11CF, 0x9A, 0x5E);
const GUID kVerbs = id_of(0x193F8AC0, 0x5A72, 0x11CF, 0x9A, 0x5E);
const GUID kBasic = id_of(0x85A235E0, 0x5A69, 0x11CF, 0x9A, 0x5E);
const GUID kUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kClassFactory = {1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}  // namespace

TEST(QvMsgPane, PlainExportsTable) {
  platform::testing::TempDriveRoot root;
  HINSTANCE lib = LoadLibrary("QVMSGPANE.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  using GetObjectFn = HRESULT (*)(const GUID&, void**);
  using ClassObjectFn = HRESULT (*)(const GUID&, const GUID&, void**);
  using NoArgFn = HRESULT (*)();
  using FilterFn = BOOL (*)(MSG*, BOOL, LONG);
  auto get = reinterpret_cast<GetObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GETEDITVIEWOBJECT")));
  auto cls = reinterpret_cast<ClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DLLGETCLASSOBJECT")));
  auto can_unload = reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DLLCANUNLOADNOW")));
  auto reg = reinterpret_cast<NoArgFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DLLREGISTERSERVER")));
  auto filter = reinterpret_cast<FilterFn>(reinterpret_cast<void*>(GetProcAddress(lib, "FILTEREDITVIEWMSG")));
  ASSERT_TRUE(get && cls && can_unload && reg && filter);

  void* const kUntouched = reinterpret_cast<void*>(0x1234);
  struct Case {
    const char* what;
    HRESULT result;
    bool out_null;  // else the out pointer is left as it was
    HRESULT (*call)(void**, GetObjectFn, ClassObjectFn);
  } cases[] = {
      {"class object IUnknown", static_cast<HRESULT>(0x80000008), true,
       [](void** o, GetObjectFn, ClassObjectFn c) { return c(kFlags, kUnknown, o); }},
      {"class object IClassFactory", static_cast<HRESULT>(0x80000008), true,
       [](void** o, GetObjectFn, ClassObjectFn c) { return c(kFlags, kClassFactory, o); }},
      {"class object other id", static_cast<HRESULT>(0x80000004), false,
       [](void** o, GetObjectFn, ClassObjectFn c) { return c(kFlags, kVerbs, o); }},
      {"host interface asked of the library", static_cast<HRESULT>(0x80000004), true,
       [](void** o, GetObjectFn g, ClassObjectFn) { return g(kBasic, o); }},
  };
  for (const Case& c : cases) {
    void* out = kUntouched;
    EXPECT_EQ(c.result, c.call(&out, get, cls)) << c.what;
    EXPECT_EQ(c.out_null ? nullptr : kUntouched, out) << c.what;
  }
  EXPECT_EQ(static_cast<HRESULT>(0x80000008), can_unload());
  EXPECT_EQ(0, reg());
  // Idle with no message is allowed: the first round asks for more, the second frees
  // temporary objects and is the last.
  EXPECT_TRUE(filter(nullptr, TRUE, 0));
  EXPECT_FALSE(filter(nullptr, TRUE, 1));

  // Each flags object is new, with its own count; a host in C drives it by slot.
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(0, get(kFlags, &a));
  ASSERT_EQ(0, get(kFlags, &b));
  EXPECT_NE(a, b);
  using ReleaseFn = ULONG (*)(void*);
  for (void* o : {a, b}) EXPECT_EQ(0u, reinterpret_cast<ReleaseFn>((*static_cast<void***>(o))[2])(o));
  EXPECT_EQ(0, c_host_drive_flags(reinterpret_cast<void*>(get)));
  FreeLibrary(lib);
}
