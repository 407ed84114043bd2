// QVHELPERS as a module: its start-up and exit notices, and every export by name and ordinal.
#include "stack_window.h"

#include <platform/module.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using stacktest::StackWindow;

const char* const kExportsByOrdinal[] = {
    nullptr,  // ordinals start at 1
    "WEP", "QV_GETFILEDRIVE", "QV_GETFILEEXTENSION", "QV_GETFILEPATH", "QV_GETFILENAME",
    "QV_REMOVEEXTENSION", "QV_ISABSOLUTEPATH", "QV_FILEEXISTS", "QV_HASWILDCARD", "QV_BUILDFILENAME",
    "QV_SIZEOFFILE", "QV_DELETEFILE", "QV_BASEFILENAME", "_HSTRCPY", "_HSTRNCPY", "_HSTRLEN", "_HSTRCMP",
    "_HSTRNCMP", "_HSTRCAT", "_HMEMSET", "_HMEMCPY", "_HSTRCHR", "_HSTRSTR", "QV_FREE", "QV_MALLOC",
    "QV_REALLOC", "QV_GARBAGECOLLECT", "QV_SIZEOFMEMORY", "QV_GETSERVERNAME", "QV_REMOVESERVERNAME",
    "QV_FINDFIRST", "QV_FINDNEXT", "QV_ISWRITABLE", "QV_COPYFILE", "QV_OPENFILEREAD", "QV_OPENFILEWRITE",
    "QV_OPENFILEAPPEND", "QV_CLOSEFILE", "QV_WRITEFILE", "QV_READFILE", "QV_GETDRIVE", "QV_SETDRIVE",
    "QV_FILESEEK", "QV_GETLASTERROR", "QV_FILELOCK",
};

// An entry point as the function type it really has.
template <typename Fn>
Fn entry(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

bool loaded(HINSTANCE h) { return reinterpret_cast<uintptr_t>(h) > 32; }

TEST(HelpersModule, LoadingAndFreeingPostOneAttachAndOneDetach) {
  StackWindow stack;
  ASSERT_NE(stack.hwnd(), nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HINSTANCE h = LoadLibrary("QVHELPERS.DLL");
    ASSERT_TRUE(loaded(h));
    auto posted = stack.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_LARCH_ATTACH));
    EXPECT_EQ(posted[0].wparam, reinterpret_cast<WPARAM>(h));
    // A second load of a loaded library runs no start-up.
    HINSTANCE again = LoadLibrary("qvhelpers");
    EXPECT_EQ(again, h);
    FreeLibrary(again);
    EXPECT_TRUE(stack.take().empty());
    FreeLibrary(h);
    posted = stack.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_LARCH_DETACH));
    EXPECT_EQ(posted[0].wparam, reinterpret_cast<WPARAM>(h));
  }
}

TEST(HelpersModule, LoadsWithoutAStack) {
  StackWindow stack(false);
  HINSTANCE h = LoadLibrary("QVHELPERS.DLL");
  ASSERT_TRUE(loaded(h));
  FreeLibrary(h);
  // Whatever core library the start-up may have loaded is gone with it.
  EXPECT_EQ(GetModuleHandle("QVCORE"), nullptr);
}

TEST(HelpersModule, EveryExportIsFoundByNameAndByOrdinal) {
  HINSTANCE h = LoadLibrary("QVHELPERS.DLL");
  ASSERT_TRUE(loaded(h));
  for (int ordinal = 1; ordinal < static_cast<int>(QV_ARRAY_LEN(kExportsByOrdinal)); ++ordinal) {
    const char* name = kExportsByOrdinal[ordinal];
    SCOPED_TRACE(name);
    FARPROC by_name = GetProcAddress(h, name);
    FARPROC by_ordinal = GetProcAddress(h, MAKEINTRESOURCE(ordinal));
    EXPECT_NE(by_name, nullptr);
    EXPECT_EQ(by_name, by_ordinal);
  }
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(46)), nullptr);
  EXPECT_EQ(GetProcAddress(h, "QV_NOSUCHEXPORT"), nullptr);

  // Calls through ordinals, as the other libraries link them.
  using MallocFn = void* (*)(LONG);
  using FreeFn = void (*)(void*);
  using LenFn = LONG (*)(const char*);
  auto qv_malloc = entry<MallocFn>(GetProcAddress(h, MAKEINTRESOURCE(25)));
  auto qv_free = entry<FreeFn>(GetProcAddress(h, MAKEINTRESOURCE(24)));
  auto hstrlen = entry<LenFn>(GetProcAddress(h, MAKEINTRESOURCE(16)));
  ASSERT_TRUE(qv_malloc && qv_free && hstrlen);
  auto* text = static_cast<char*>(qv_malloc(70000));
  ASSERT_NE(text, nullptr);
  std::memset(text, 'q', 69999);
  EXPECT_EQ(hstrlen(text), 69999);
  qv_free(text);
  FreeLibrary(h);
}

}  // namespace
