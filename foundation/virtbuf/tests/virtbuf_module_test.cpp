// VIRTBUF as a module: it loads with or without a TCP/IP stack, announces itself to one that is
// there, and exports its entries by name.
#include "virtbuf.h"
#include "stack_window.h"

#include <platform/module.h>
#include <platform/test_support.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using stacktest::StackWindow;

// An entry point as the function type it really has.
template <typename Fn>
Fn entry(FARPROC proc) {
  // The caller must name the exact signature, as nothing checks it. The step through void* keeps
  // compilers from warning about a cast between unlike function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// LoadLibrary reports failure as a small error number, so a non-null handle alone proves nothing.
bool loaded(HINSTANCE h) { return reinterpret_cast<uintptr_t>(h) > 32; }

TEST(VirtBufModule, LoadsWithoutAStackAndItsCoreLibrary) {
  StackWindow stack(false);
  HINSTANCE h = LoadLibrary("VIRTBUF.DLL");
  ASSERT_TRUE(loaded(h));
  FreeLibrary(h);
  // Neither loading nor freeing VIRTBUF may leave QVCORE in memory.
  EXPECT_EQ(GetModuleHandle("QVCORE"), nullptr);
}

TEST(VirtBufModule, PostsOneAttachAndOneDetachToTheStack) {
  StackWindow stack;
  HINSTANCE h = LoadLibrary("VIRTBUF.DLL");
  ASSERT_TRUE(loaded(h));
  // The attach notices are taken out before the library is freed; one left behind would fail the
  // detach check in the second loop.
  auto posted = stack.take();
  // Only VIRTBUF's own notice: QVHELPERS, which it links, announces itself with its own handle.
  int mine = 0;
  for (const auto& m : posted) {
    if (m.wparam == reinterpret_cast<WPARAM>(h)) {
      EXPECT_EQ(m.message, static_cast<UINT>(WM_LARCH_ATTACH));
      ++mine;
    }
  }
  // Exactly one, so both a missing and a repeated notice fail.
  EXPECT_EQ(mine, 1);
  FreeLibrary(h);
  posted = stack.take();
  mine = 0;
  for (const auto& m : posted) {
    // After FreeLibrary the handle serves only as a number to compare with.
    if (m.wparam == reinterpret_cast<WPARAM>(h)) {
      EXPECT_EQ(m.message, static_cast<UINT>(WM_LARCH_DETACH));
      ++mine;
    }
  }
  EXPECT_EQ(mine, 1);
}

TEST(VirtBufModule, ExportsAreFoundByNameAndWork) {
  // Declared before the library is used, so that C:\RECORDS.TMP lands in a temporary folder.
  platform::testing::TempDriveRoot root;
  HINSTANCE h = LoadLibrary("VIRTBUF.DLL");
  ASSERT_TRUE(loaded(h));
  // The loop asks only for presence; four of the entries are then called through their pointers
  // for a full round trip.
  for (const char* name : {"VBUF_CREATE", "VBUF_DESTROY", "VBUF_ADD", "VBUF_UPDATE", "VBUF_READ", "VBUF_GETPARAMS",
                           "VBUF_SETPARAMS", "VBUF_VERSION", "ENUMRECORDS", "INITDNBTABLE", "ADDENTRYTOTABLE",
                           "DELETEIDFROMTABLE", "FINDENTRYINDLLTABLE_ID", "LIBMAIN", "WEP"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(h, name), nullptr);
  }
  using CreateFn = LONG (*)(LPVBUF_PARAMS);
  using AddFn = LONG (*)(LONG, int, LPCVOID, UINT);
  using ReadFn = LONG (*)(LONG, int, LONG, LPVOID, UINT);
  using DestroyFn = LONG (*)(LONG);
  auto create = entry<CreateFn>(GetProcAddress(h, "VBUF_CREATE"));
  auto add = entry<AddFn>(GetProcAddress(h, "VBUF_ADD"));
  auto read = entry<ReadFn>(GetProcAddress(h, "VBUF_READ"));
  auto destroy = entry<DestroyFn>(GetProcAddress(h, "VBUF_DESTROY"));
  // The record length of 12 is the 11 characters of "hello world" and its NUL, so the bytes read
  // back form a complete string.
  VBUF_PARAMS p{30, 100, 8, 12, "C:\\RECORDS.TMP"};
  LONG buffer = create(&p);
  // Handles are table indexes, and the first buffer of a newly loaded library takes slot 0.
  ASSERT_EQ(buffer, 0);
  EXPECT_EQ(add(buffer, VBUF_MODE_RECORD, "hello world", 12), 1);
  char back[12] = {};
  EXPECT_EQ(read(buffer, VBUF_MODE_RECORD, 1, back, 12), 1);
  EXPECT_STREQ(back, "hello world");
  EXPECT_EQ(destroy(buffer), 1);
  // Destroying a buffer gives up the handle but keeps the file.
  EXPECT_TRUE(std::filesystem::exists(root.host("c/RECORDS.TMP")));
  FreeLibrary(h);
}

}  // namespace
