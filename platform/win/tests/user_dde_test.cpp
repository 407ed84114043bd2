// Raw DDE between two tasks: initiate, request, poke and terminate with the WM_DDE_* messages
// and the packed lParams.
#include <gtest/gtest.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace testwin;
// Tests raw DDE in two stages: first the packing of message parameters, then a whole conversation
// between a server window in a second task and a client window in the test's own task. value_block
// and block_value write and read the global blocks that both sides exchange, and the DDE_FRELEASE
// flag inside a block tells the receiver to free it. The initiate is sent, so its answer is in
// place when SendMessage returns. The later messages are posted, so the test pumps until a
// variable captured by the client's handler changes.
HGLOBAL value_block(WORD flags, UINT format, const std::string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(QV_DDE_VALUE_OFFSET + text.size() + 1));
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  // Flags and format are stored as 16-bit values, low byte first: DDE_FREQUESTED | DDE_FRELEASE is
  // 0x3000 and becomes the bytes 0x00, 0x30.
  p[0] = static_cast<BYTE>(flags);
  p[1] = static_cast<BYTE>(flags >> 8);
  p[2] = static_cast<BYTE>(format);
  p[3] = static_cast<BYTE>(format >> 8);
  // The terminating NUL is copied too, because no length is stored and block_value stops at the
  // NUL.
  std::memcpy(p + QV_DDE_VALUE_OFFSET, text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  return h;
}

// Returns a copy of the text, so the caller may free the block straight afterwards. The block
// itself stays with the caller, who decides from the returned flags whether to free it.
std::string block_value(HGLOBAL h, WORD* flags) {
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  *flags = static_cast<WORD>(p[0] | (p[1] << 8));
  std::string s(reinterpret_cast<char*>(p + QV_DDE_VALUE_OFFSET));
  GlobalUnlock(h);
  return s;
}

class RawDdeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    // Taken after the current_task call, so whatever that call adds is already part of the
    // baseline TearDown compares with.
    base_tasks_ = platform::task_count();
  }
  void TearDown() override { EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running"; }
  size_t base_tasks_ = 0;
  platform::testing::TempDriveRoot root_;
};

TEST_F(RawDdeTest, PackedParametersRoundTripAndAreFreedOnce) {
  // The low value needs more than 32 bits: a packing that cut it to 32 would give back 0x3456789A.
  LPARAM l = PackDDElParam(WM_DDE_DATA, 0x123456789AULL, 0xC123);
  UINT_PTR lo = 0, hi = 0;
  ASSERT_TRUE(UnpackDDElParam(WM_DDE_DATA, l, &lo, &hi));
  EXPECT_EQ(lo, 0x123456789AULL) << "a whole pointer-sized handle fits";
  EXPECT_EQ(hi, 0xC123u);
  EXPECT_TRUE(FreeDDElParam(WM_DDE_DATA, l));
  EXPECT_FALSE(UnpackDDElParam(WM_DDE_DATA, l, &lo, &hi)) << "a freed record is refused";
  EXPECT_FALSE(FreeDDElParam(WM_DDE_DATA, l));
  // 12345 never came from PackDDElParam, so it must be refused like a freed record.
  EXPECT_FALSE(UnpackDDElParam(WM_DDE_ACK, 12345, &lo, &hi));
  // Messages that carry two 16-bit values keep the old packing.
  l = PackDDElParam(WM_DDE_REQUEST, CF_TEXT, 0xC001);
  // No record is allocated here, which is why the request handler below reads HIWORD(lp) directly
  // and frees nothing.
  EXPECT_EQ(l, MAKELPARAM(CF_TEXT, 0xC001));
  ASSERT_TRUE(UnpackDDElParam(WM_DDE_REQUEST, l, &lo, &hi));
  EXPECT_EQ(lo, static_cast<UINT_PTR>(CF_TEXT));
  EXPECT_EQ(hi, 0xC001u);
}

TEST_F(RawDdeTest, RequestAndPokeBetweenTwoTasks) {
  // The server: answers service "QvRaw", topic "Status"; item "Value" is requested and poked.
  std::string value = "initial";
  HWND server;
  // The handler captures value by reference, so the test can see what a poke stored. The task
  // therefore has to end before the locals go out of scope.
  HTASK task = start_window_task(
      [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        HWND client = reinterpret_cast<HWND>(wp);
        switch (msg) {
          case WM_DDE_INITIATE: {
            char app[64] = "", topic[64] = "";
            GlobalGetAtomName(LOWORD(lp), app, sizeof app);
            GlobalGetAtomName(HIWORD(lp), topic, sizeof topic);
            // The initiate is broadcast, so a server stays silent unless both names match; the
            // comparison ignores case.
            if (lstrcmpi(app, "QvRaw") == 0 && lstrcmpi(topic, "Status") == 0) {
              SendMessage(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(h),
                          MAKELPARAM(GlobalAddAtom("QvRaw"), GlobalAddAtom("Status")));
            }
            return 0;
          }
          case WM_DDE_REQUEST: {
            ATOM item = HIWORD(lp);
            // DDE_FRELEASE hands the block to the client, so the server must not touch it after
            // posting.
            HGLOBAL data = value_block(DDE_FREQUESTED | DDE_FRELEASE, CF_TEXT, value);
            PostMessage(client, WM_DDE_DATA, reinterpret_cast<WPARAM>(h),
                        PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(data), item));
            return 0;
          }
          case WM_DDE_POKE: {
            UINT_PTR block, item;
            // Unpack before freeing, since the record is gone afterwards. Freeing it leaves the
            // data block alone, which is read and released separately.
            UnpackDDElParam(WM_DDE_POKE, lp, &block, &item);
            FreeDDElParam(WM_DDE_POKE, lp);
            WORD flags;
            value = block_value(reinterpret_cast<HGLOBAL>(block), &flags);
            if (flags & DDE_FRELEASE) GlobalFree(reinterpret_cast<HGLOBAL>(block));
            PostMessage(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(h), PackDDElParam(WM_DDE_ACK, DDE_FACK, item));
            return 0;
          }
          case WM_DDE_TERMINATE:
            PostMessage(client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(h), 0);
            return 0;
        }
        return DefWindowProc(h, msg, wp, lp);
      },
      &server);

  HWND partner = nullptr;
  std::string received;
  WORD ack = 0;
  bool terminated = false;
  HWND client = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    switch (msg) {
      case WM_DDE_ACK:
        // WM_DDE_ACK has two layouts. Until a partner is known it carries two plain atoms, which
        // the receiver deletes; after that it carries a packed record with a status and an item.
        if (!partner) {
          partner = reinterpret_cast<HWND>(wp);  // the answer to the initiate
          GlobalDeleteAtom(LOWORD(lp));
          GlobalDeleteAtom(HIWORD(lp));
        } else {
          UINT_PTR status, item;
          UnpackDDElParam(WM_DDE_ACK, lp, &status, &item);
          FreeDDElParam(WM_DDE_ACK, lp);
          ack = static_cast<WORD>(status);
        }
        return 0;
      case WM_DDE_DATA: {
        UINT_PTR block, item;
        UnpackDDElParam(WM_DDE_DATA, lp, &block, &item);
        FreeDDElParam(WM_DDE_DATA, lp);
        WORD flags;
        received = block_value(reinterpret_cast<HGLOBAL>(block), &flags);
        EXPECT_TRUE(flags & DDE_FREQUESTED);
        if (flags & DDE_FRELEASE) GlobalFree(reinterpret_cast<HGLOBAL>(block));
        return 0;
      }
      case WM_DDE_TERMINATE:
        terminated = true;
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  ATOM app = GlobalAddAtom("QvRaw"), topic = GlobalAddAtom("Status"), item = GlobalAddAtom("Value");
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(client), MAKELPARAM(app, topic));
  // No pumping is needed here, because the server sends its acknowledgement from inside the
  // broadcast.
  ASSERT_EQ(partner, server);

  ASSERT_TRUE(PostMessage(server, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(client), MAKELPARAM(CF_TEXT, item)));
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, "initial");

  HGLOBAL poke = value_block(DDE_FRELEASE, CF_TEXT, "poked; $(not a command)");
  ASSERT_TRUE(PostMessage(server, WM_DDE_POKE, reinterpret_cast<WPARAM>(client),
                          PackDDElParam(WM_DDE_POKE, reinterpret_cast<UINT_PTR>(poke), item)));
  ASSERT_TRUE(pump_until([&] { return ack != 0; }));
  EXPECT_EQ(ack, DDE_FACK);
  EXPECT_EQ(value, "poked; $(not a command)");

  // Without this the wait below would succeed at once on the old "initial" text.
  received.clear();
  PostMessage(server, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(client), MAKELPARAM(CF_TEXT, item));
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, "poked; $(not a command)");

  PostMessage(server, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(client), 0);
  ASSERT_TRUE(pump_until([&] { return terminated; }));
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(topic);
  GlobalDeleteAtom(item);
  // Must come before the test returns, as TearDown expects the task count to be back at its
  // starting value.
  end_task(task);
  DestroyWindow(client);
}

}  // namespace
