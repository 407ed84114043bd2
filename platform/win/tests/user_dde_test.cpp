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

namespace {

// Every window of these tests forwards its messages to a std::function kept by handle, so each
// test writes its handlers inline.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
[[maybe_unused]] std::map<HWND, Handler>& handlers() {
  static std::map<HWND, Handler> h;
  return h;
}
Handler g_next_handler;

[[maybe_unused]] LRESULT test_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = handlers().find(hwnd);
  if (it == handlers().end() && g_next_handler) {
    handlers()[hwnd] = std::move(g_next_handler);
    g_next_handler = nullptr;
    it = handlers().find(hwnd);
  }
  if (msg == WM_NCDESTROY) {
    Handler fn = it != handlers().end() ? it->second : nullptr;
    handlers().erase(hwnd);
    if (fn) fn(hwnd, msg, wp, lp);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  if (it != handlers().end() && it->second) return it->second(hwnd, msg, wp, lp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

[[maybe_unused]] HWND make_window(Handler fn, const char* title = "w") {
  static const char* kClass = "QvU4bTestWindow";
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, kClass, &wc)) {
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = kClass;
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  g_next_handler = fn ? std::move(fn) : Handler([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); });
  HWND h = CreateWindow(kClass, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  g_next_handler = nullptr;
  return h;
}

[[maybe_unused]] void pump_loop() {
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Pumps this task's queue (yielding to the others) until pred holds.
[[maybe_unused]] bool pump_until(const std::function<bool()>& pred, int rounds = 200000) {
  MSG m;
  for (int i = 0; i < rounds && !pred(); ++i) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  return pred();
}

// Ends a task that runs pump_loop and waits until it is gone.
[[maybe_unused]] void end_task(HTASK task) {
  PostAppMessage(task, WM_QUIT, 0, 0);
  EXPECT_TRUE(pump_until([&] { return !IsTask(task); }));
}

// Starts a task that makes a window with fn and pumps until told to quit; returns the task
// once its window exists.
[[maybe_unused]] HTASK start_window_task(Handler fn, HWND* window, const char* name = "peer") {
  *window = nullptr;
  platform::Task* t = platform::start_task(
      [fn, window] {
        *window = make_window(fn);
        pump_loop();
      },
      nullptr, name);
  HTASK h = platform::task_handle(t);
  pump_until([&] { return *window != nullptr; });
  return h;
}

HGLOBAL value_block(WORD flags, UINT format, const std::string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(QV_DDE_VALUE_OFFSET + text.size() + 1));
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  p[0] = static_cast<BYTE>(flags);
  p[1] = static_cast<BYTE>(flags >> 8);
  p[2] = static_cast<BYTE>(format);
  p[3] = static_cast<BYTE>(format >> 8);
  std::memcpy(p + QV_DDE_VALUE_OFFSET, text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  return h;
}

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
    base_tasks_ = platform::task_count();
  }
  void TearDown() override { EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running"; }
  size_t base_tasks_ = 0;
  platform::testing::TempDriveRoot root_;
};

TEST_F(RawDdeTest, PackedParametersRoundTripAndAreFreedOnce) {
  LPARAM l = PackDDElParam(WM_DDE_DATA, 0x123456789AULL, 0xC123);
  UINT_PTR lo = 0, hi = 0;
  ASSERT_TRUE(UnpackDDElParam(WM_DDE_DATA, l, &lo, &hi));
  EXPECT_EQ(lo, 0x123456789AULL) << "a whole pointer-sized handle fits";
  EXPECT_EQ(hi, 0xC123u);
  EXPECT_TRUE(FreeDDElParam(WM_DDE_DATA, l));
  EXPECT_FALSE(UnpackDDElParam(WM_DDE_DATA, l, &lo, &hi)) << "a freed record is refused";
  EXPECT_FALSE(FreeDDElParam(WM_DDE_DATA, l));
  EXPECT_FALSE(UnpackDDElParam(WM_DDE_ACK, 12345, &lo, &hi));
  // Messages that carry two 16-bit values keep the old packing.
  l = PackDDElParam(WM_DDE_REQUEST, CF_TEXT, 0xC001);
  EXPECT_EQ(l, MAKELPARAM(CF_TEXT, 0xC001));
  ASSERT_TRUE(UnpackDDElParam(WM_DDE_REQUEST, l, &lo, &hi));
  EXPECT_EQ(lo, static_cast<UINT_PTR>(CF_TEXT));
  EXPECT_EQ(hi, 0xC001u);
}

TEST_F(RawDdeTest, RequestAndPokeBetweenTwoTasks) {
  // The server: answers service "QvRaw", topic "Status"; item "Value" is requested and poked.
  std::string value = "initial";
  HWND server;
  HTASK task = start_window_task(
      [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        HWND client = reinterpret_cast<HWND>(wp);
        switch (msg) {
          case WM_DDE_INITIATE: {
            char app[64] = "", topic[64] = "";
            GlobalGetAtomName(LOWORD(lp), app, sizeof app);
            GlobalGetAtomName(HIWORD(lp), topic, sizeof topic);
            if (lstrcmpi(app, "QvRaw") == 0 && lstrcmpi(topic, "Status") == 0) {
              SendMessage(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(h),
                          MAKELPARAM(GlobalAddAtom("QvRaw"), GlobalAddAtom("Status")));
            }
            return 0;
          }
          case WM_DDE_REQUEST: {
            ATOM item = HIWORD(lp);
            HGLOBAL data = value_block(DDE_FREQUESTED | DDE_FRELEASE, CF_TEXT, value);
            PostMessage(client, WM_DDE_DATA, reinterpret_cast<WPARAM>(h),
                        PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(data), item));
            return 0;
          }
          case WM_DDE_POKE: {
            UINT_PTR block, item;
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

  received.clear();
  PostMessage(server, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(client), MAKELPARAM(CF_TEXT, item));
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, "poked; $(not a command)");

  PostMessage(server, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(client), 0);
  ASSERT_TRUE(pump_until([&] { return terminated; }));
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(topic);
  GlobalDeleteAtom(item);
  end_task(task);
  DestroyWindow(client);
}

}  // namespace
