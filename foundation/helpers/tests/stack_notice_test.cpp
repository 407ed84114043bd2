// The stack notice: attach and detach messages, the core library that brings the stack up, and
// the cases where there is no stack at all.
#include "stack_notice.h"
#include "stack_window.h"

#include <gtest/gtest.h>
#include <platform/test_support.h>

#include <cstdlib>

namespace {

// The stand-in core library is a test module, found in bin/testmods.
const bool kTestModules = (platform::testing::use_test_modules(), true);

using stacktest::kCoreFreed;
using stacktest::StackWindow;

HINSTANCE some_instance() { return GetModuleHandle(nullptr); }

TEST(StackNotice, PostsOneAttachAndOneDetachToTheStackWindow) {
  StackWindow stack;
  ASSERT_NE(stack.hwnd(), nullptr);
  qvhelpers::StackNotice notice("NOSUCHCORE.DLL");
  HINSTANCE me = some_instance();
  EXPECT_TRUE(notice.attach(me));
  EXPECT_FALSE(notice.attach(me));  // a second attach posts nothing
  EXPECT_TRUE(notice.attached());
  EXPECT_EQ(notice.stack_window(), stack.hwnd());
  auto posted = stack.take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_LARCH_ATTACH));
  EXPECT_EQ(posted[0].wparam, reinterpret_cast<WPARAM>(me));
  EXPECT_EQ(posted[0].lparam, 0);

  EXPECT_TRUE(notice.detach());
  EXPECT_FALSE(notice.detach());
  posted = stack.take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_LARCH_DETACH));
  EXPECT_EQ(posted[0].wparam, reinterpret_cast<WPARAM>(me));
  EXPECT_EQ(posted[0].lparam, 0);
}

TEST(StackNotice, NullInstanceIsRefused) {
  StackWindow stack;
  qvhelpers::StackNotice notice("NOSUCHCORE.DLL");
  EXPECT_FALSE(notice.attach(nullptr));
  EXPECT_EQ(notice.stack_window(), nullptr);
  EXPECT_FALSE(notice.detach());
  EXPECT_TRUE(stack.take().empty());
}

TEST(StackNotice, WithoutWindowOrCoreLibraryAttachFailsQuietly) {
  StackWindow stack(false);
  qvhelpers::StackNotice notice("NOSUCHCORE.DLL");
  EXPECT_FALSE(notice.attach(some_instance()));
  EXPECT_FALSE(notice.attached());
  EXPECT_EQ(notice.core_library(), nullptr);
  EXPECT_FALSE(notice.detach());
}

TEST(StackNotice, CoreLibraryBringsUpTheStackAndIsFreedBeforeTheDetach) {
  StackWindow stack(false);
  ASSERT_EQ(FindWindow("LARCHClass", nullptr), nullptr);
  qvhelpers::StackNotice notice("STACKCORE.DLL");
  HINSTANCE me = some_instance();
  ASSERT_TRUE(notice.attach(me));
  ASSERT_NE(GetModuleHandle("STACKCORE"), nullptr);
  ASSERT_NE(stack.hwnd(), nullptr);
  EXPECT_TRUE(notice.attached());

  EXPECT_TRUE(notice.detach());
  EXPECT_EQ(GetModuleHandle("STACKCORE"), nullptr);
  auto posted = stack.take();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_LARCH_ATTACH));
  EXPECT_EQ(posted[1].message, kCoreFreed);
  EXPECT_EQ(posted[2].message, static_cast<UINT>(WM_LARCH_DETACH));
  EXPECT_EQ(posted[2].wparam, reinterpret_cast<WPARAM>(me));
}

TEST(StackNotice, CoreLibraryWithoutStackWindowIsStillFreedAtExit) {
  setenv("STACKCORE_NOWINDOW", "1", 1);
  StackWindow stack(false);
  qvhelpers::StackNotice notice("STACKCORE.DLL");
  EXPECT_TRUE(notice.attach(some_instance()));
  EXPECT_FALSE(notice.attached());
  EXPECT_NE(GetModuleHandle("STACKCORE"), nullptr);
  EXPECT_FALSE(notice.detach());
  EXPECT_EQ(GetModuleHandle("STACKCORE"), nullptr);
  unsetenv("STACKCORE_NOWINDOW");
}

}  // namespace
