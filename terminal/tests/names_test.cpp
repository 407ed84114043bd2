// Session names through an emulator's interface (script request 37) and through the in-process
// "TNSession Object", with the real session-name service and with a fake one.
#include "asyncterm.h"
#include "compobj.h"
#include "recording_emulator.h"

#include <platform/test_support.h>
#include <windows.h>
#include <win/shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using asyncterm_test::RecordingEmulator;

int interface_requests(const RecordingEmulator& e) {
  int n = 0;
  for (const auto& r : e.requests) n += r.operation == ATAPI_SCR_NAMEINTERFACE;
  return n;
}

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(reinterpret_cast<uintptr_t>(LoadLibrary("ASYNCTERM.DLL")), 32u);
    service_ = asyncterm_test::real_name_service();
    ASSERT_NE(service_, nullptr);
    a_.service = b_.service = service_;
  }
  void TearDown() override {
    ATAPISNAMEUNREGISTER(a_.hwnd);
    ATAPISNAMEUNREGISTER(b_.hwnd);
    compobj::testing::set_build_version(0);
  }
  platform::testing::TempDriveRoot root_;
  ATAPISNAMESERVICE* service_ = nullptr;
  RecordingEmulator a_, b_;
};

TEST_F(NamesTest, RegisterWithoutANameAsksForAAAndTakesWhatTheServiceGives) {
  LPSTR first = ATAPISNAMEREGISTER(a_.hwnd, "");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "AA");
  LPSTR second = ATAPISNAMEREGISTER(b_.hwnd, "");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "AB");  // AA was taken: the service chose
  EXPECT_EQ(first, second);    // one shared result buffer
  EXPECT_STREQ(ATAPISNAMEGETNAME(a_.hwnd), "AA");
  // A given name that the service does not take as given is refused.
  RecordingEmulator c;
  c.service = service_;
  EXPECT_EQ(ATAPISNAMEREGISTER(c.hwnd, "AA"), nullptr);
  EXPECT_EQ(ATAPISNAMEGETNAME(c.hwnd), nullptr);  // and the service does not keep it
}

TEST_F(NamesTest, SetNameRefusesLongNamesAndConnectedSessions) {
  ASSERT_NE(ATAPISNAMEREGISTER(a_.hwnd, "XY"), nullptr);
  const int asked = interface_requests(a_);
  EXPECT_EQ(ATAPISNAMESETNAME(a_.hwnd, "ABCD"), ATAPI_ERR_BADNAME);
  EXPECT_EQ(ATAPISNAMESETNAME(a_.hwnd, nullptr), ATAPI_ERR_BADNAME);
  EXPECT_EQ(interface_requests(a_), asked);  // refused without asking
  EXPECT_EQ(ATAPISNAMESETNAME(a_.hwnd, "Q1"), 0);
  EXPECT_STREQ(ATAPISNAMEGETNAME(a_.hwnd), "Q1");
  EXPECT_TRUE(ATAPISNAMECONNECT(a_.hwnd));
  EXPECT_EQ(ATAPISNAMESETNAME(a_.hwnd, "Q2"), ATAPI_ERR_CONNECTED);
  EXPECT_TRUE(ATAPISNAMEDISCONNECT(a_.hwnd));
  EXPECT_EQ(ATAPISNAMESETNAME(a_.hwnd, "Q2"), 0);
  EXPECT_FALSE(ATAPISNAMECONNECT(b_.hwnd));  // not registered
}

TEST_F(NamesTest, LookupsThroughTheSessionObjectRegisterItsClass) {
  ASSERT_NE(ATAPISNAMEREGISTER(a_.hwnd, "AA"), nullptr);
  ASSERT_NE(ATAPISNAMEREGISTER(b_.hwnd, "AB"), nullptr);
  EXPECT_EQ(ATAPISNAMEGETWINDOW("AB"), b_.hwnd);
  EXPECT_EQ(ATAPISNAMEGETWINDOW("ZZ"), nullptr);
  char value[64];
  LONG size = sizeof value;
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "CLSID\\{E4839900-7D00-101C-B8F9-FDFDFDFDFDFD}", value, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "TNSession Object");
  size = sizeof value;
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "CLSID\\{E4839900-7D00-101C-B8F9-FDFDFDFDFDFD}\\InprocServer", value,
                          &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "QVTNSOBJ.DLL");
  char buf[8] = {};
  EXPECT_EQ(ATAPISNAMEGETFIRSTFREESNAME(buf), buf);
  EXPECT_STREQ(buf, "AC");
  EXPECT_EQ(ATAPISNAMEGETFIRSTACTIVESNAME(buf), nullptr);  // nobody is connected
  ATAPISNAMECONNECT(b_.hwnd);
  EXPECT_EQ(ATAPISNAMEGETFIRSTACTIVESNAME(buf), buf);
  EXPECT_STREQ(buf, "AB");
  // Unregistered, the session leaves the service.
  EXPECT_TRUE(ATAPISNAMEUNREGISTER(b_.hwnd));
  EXPECT_EQ(ATAPISNAMEGETWINDOW("AB"), nullptr);
  EXPECT_FALSE(ATAPISNAMEUNREGISTER(b_.hwnd));
}

TEST_F(NamesTest, AnotherOleVersionMakesTheLookupsFailAndConnectTakesAA) {
  ASSERT_NE(ATAPISNAMEREGISTER(a_.hwnd, "AA"), nullptr);
  compobj::testing::set_build_version((22u << 16) | 1);
  EXPECT_EQ(ATAPISNAMEGETWINDOW("AA"), nullptr);
  char buf[8] = {};
  EXPECT_EQ(ATAPISNAMEGETFIRSTFREESNAME(buf), nullptr);
  char block[ATAPI_SESSION_BLOCK_SIZE] = {};
  EXPECT_EQ(ATAPICONNECT(b_.hwnd, block), 0);
  EXPECT_STREQ(b_.requests.back().block.c_str() + 6, "AA");
}

TEST_F(NamesTest, NoInterfaceFailsSoftly) {
  RecordingEmulator none;  // answers request 37 with a null interface
  EXPECT_EQ(ATAPISNAMEREGISTER(none.hwnd, "AA"), nullptr);
  EXPECT_EQ(ATAPISNAMEGETNAME(none.hwnd), nullptr);
  EXPECT_FALSE(ATAPISNAMEUNREGISTER(none.hwnd));
  EXPECT_FALSE(ATAPISNAMECONNECT(none.hwnd));
  EXPECT_EQ(ATAPISNAMESETNAME(none.hwnd, "AA"), ATAPI_ERR_BADNAME);
}

// A service of our own making that answers with a name too long for the result buffer and
// makes the enumeration call again twice.
struct FakeService {
  static LONG query(ATAPISNAMESERVICE*, const void*, LPVOID*) { return -1; }
  static ULONG add(ATAPISNAMESERVICE*) { return 1; }
  static ULONG release(ATAPISNAMESERVICE*) { return 1; }
  static LONG set(ATAPISNAMESERVICE*, ATAPINAMERECORD* r) {
    std::strcpy(r->name, "ABCD");
    r->status = 0;
    return 0;
  }
  static LONG get(ATAPISNAMESERVICE*, ATAPINAMERECORD* r) { return set(nullptr, r); }
  static LONG enumerate(ATAPISNAMESERVICE*, ATAPIENUMRECORD* r) {
    r->status = ++calls < 3 ? ATAPI_ENUM_AGAIN : ATAPI_ENUM_FOUND;
    return 0;
  }
  static inline int calls = 0;
};
const ATAPISNAMESERVICETABLE kFakeTable = {&FakeService::query, &FakeService::add,     &FakeService::release,
                                           &FakeService::set,   &FakeService::get,     &FakeService::enumerate};
ATAPISNAMESERVICE g_fake = {&kFakeTable};

TEST_F(NamesTest, NamesLongerThanThreeCharactersNeverReachTheResultBuffer) {
  RecordingEmulator e;
  e.service = &g_fake;
  EXPECT_EQ(ATAPISNAMEREGISTER(e.hwnd, ""), nullptr);
  EXPECT_EQ(ATAPISNAMEGETNAME(e.hwnd), nullptr);
}

}  // namespace
