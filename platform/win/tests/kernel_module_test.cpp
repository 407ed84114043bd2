// Modules: LoadLibrary by name and path, use counts, start-up and exit, entries by name and
// ordinal, load failures, the layer's own modules and program modules.
#include <platform/module.h>
#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

uintptr_t code(HINSTANCE h) { return reinterpret_cast<uintptr_t>(h); }

// An entry as the function type it has (through void (*)(), which any function type casts to).
template <typename F>
F entry(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}
FARPROC as_proc(auto* fn) { return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn)); }

std::string events() {
  const char* e = std::getenv("QV_KMOD_EVENTS");
  return e ? e : "";
}

using platform::testing::test_module_folder;

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QV_KMOD_EVENTS");
    platform::testing::use_test_modules();
    unsetenv("QV_KMODFAIL_REFUSE");
  }
  void TearDown() override {
    unsetenv("QV_KMOD_EVENTS");
    unsetenv("QV_KMOD_EVENT_FILE");
    unsetenv("QV_MODULE_PATH");
    unsetenv("QV_KMODFAIL_REFUSE");
    // No test leaves a test module loaded for the next.
    EXPECT_EQ(GetModuleHandle("KMODCOUNT"), nullptr);
    EXPECT_EQ(GetModuleHandle("KMODBASE"), nullptr);
    EXPECT_EQ(GetModuleHandle("KMODLINKED"), nullptr);
  }
  platform::testing::TempDriveRoot root_;
};

// Every spelling a caller uses for one module finds the same library.
TEST_F(ModuleTest, LoadsByNameInAnyCaseAndCountsStartAndExit) {
  const char* spellings[] = {"KMODCOUNT", "kmodcount.dll", "KModCount.DLL", "kmodcount.exe"};
  for (const char* first : spellings) {
    SCOPED_TRACE(first);
    unsetenv("QV_KMOD_EVENTS");
    HINSTANCE h = LoadLibrary(first);
    ASSERT_GT(code(h), 32u);
    EXPECT_EQ(events(), "LibMain:KMODCOUNT;");
    EXPECT_EQ(GetModuleUsage(h), 1);

    HINSTANCE again = LoadLibrary("kmodcount");
    EXPECT_EQ(again, h);
    EXPECT_EQ(GetModuleUsage(h), 2);
    EXPECT_EQ(GetModuleHandle("KMODCOUNT.DLL"), h);
    EXPECT_EQ(GetModuleHandle("kmodcount"), h);
    EXPECT_STREQ(platform::module_name(h), "KMODCOUNT");

    FreeLibrary(h);
    EXPECT_EQ(GetModuleUsage(h), 1);
    EXPECT_EQ(events(), "LibMain:KMODCOUNT;") << "no exit before the last free";
    FreeLibrary(h);
    EXPECT_EQ(events(), "LibMain:KMODCOUNT;WEP:KMODCOUNT:0;");
    EXPECT_EQ(GetModuleHandle("KMODCOUNT"), nullptr);
    // The stale handle is refused, not followed.
    EXPECT_EQ(GetModuleUsage(h), 0);
    EXPECT_EQ(GetProcAddress(h, "KMODADD"), nullptr);
    FreeLibrary(h);
    EXPECT_EQ(events(), "LibMain:KMODCOUNT;WEP:KMODCOUNT:0;");
  }
}

TEST_F(ModuleTest, StartUpReceivesTheModuleInstance) {
  HINSTANCE h = LoadLibrary("KMODCOUNT.DLL");
  ASSERT_GT(code(h), 32u);
  auto instance = entry<HINSTANCE (*)()>(GetProcAddress(h, "KModInstance"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance(), h);
  EXPECT_EQ(platform::module_instance(platform::module_info(h)), h);
  FreeLibrary(h);
}

struct EntryCase {
  LPCSTR name;
  int expected;  // what the entry returns; 0 when the lookup must fail
};

// Entries by name (any case: hosts ask for "KModCreateView" where the library exports
// KMODCREATEVIEW), through the export table or the module's own symbols, and by ordinal.
TEST_F(ModuleTest, FindsEntriesByNameRegardlessOfCaseAndByOrdinal) {
  HINSTANCE h = LoadLibrary("KMODCOUNT");
  ASSERT_GT(code(h), 32u);
  const EntryCase cases[] = {
      {"KMODCREATEVIEW", 42},
      {"KModCreateView", 42},
      {"kmodcreateview", 42},
      {MAKEINTRESOURCE(2), 42},
      {"KModBySymbol", 43},      // in the table without a proc
      {MAKEINTRESOURCE(3), 43},  // the same by ordinal
      {"KModOnlySymbol", 44},    // not in the table: the upper-case symbol
      {"KMODONLYSYMBOL", 44},
      {"KMODHIDDEN", 0},         // a symbol the library does not export
      {"NoSuchEntry", 0},
      {MAKEINTRESOURCE(99), 0},
      {MAKEINTRESOURCE(0), 0},
      {"LoadLibrary", 0},  // the kernel's, not this module's
      {"", 0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? "#" + std::to_string(LOWORD(c.name)) : std::string(c.name));
    FARPROC proc = GetProcAddress(h, c.name);
    if (c.expected == 0) {
      EXPECT_EQ(proc, nullptr);
    } else {
      ASSERT_NE(proc, nullptr);
      EXPECT_EQ(entry<int (*)()>(proc)(), c.expected);
    }
  }
  auto add = entry<int (*)(int, int)>(GetProcAddress(h, MAKEINTRESOURCE(1)));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(GetProcAddress(h, "kmodadd"), as_proc(add));
  FreeLibrary(h);
}

TEST_F(ModuleTest, MissingLibraryOrFolderFailsWithTheOldCodes) {
  EXPECT_EQ(code(LoadLibrary("NOSUCHLIB.DLL")), 2u);
  EXPECT_EQ(code(LoadLibrary("nosuchlib")), 2u);
  EXPECT_EQ(code(LoadLibrary("C:\\NOSUCHDIR\\KMODCOUNT.DLL")), 3u);
  EXPECT_EQ(code(LoadLibrary("/nonexistent-qv-folder/libkmodcount.so")), 3u);
  EXPECT_EQ(code(LoadLibrary("C:\\KMODCOUNT.DLL")), 2u) << "only the named folder is searched";
  EXPECT_EQ(code(LoadLibrary("")), 0u);
  EXPECT_EQ(code(LoadLibrary(nullptr)), 0u);
  EXPECT_EQ(events(), "");
}

// A hidden module is missing to loads by its DLL name, also while it is loaded; a .so path
// still finds it.
TEST_F(ModuleTest, HiddenModuleFailsToLoadByItsDllName) {
  platform::testing::hide_module("kmodcount", true);
  EXPECT_EQ(code(LoadLibrary("KMODCOUNT.DLL")), 2u);
  EXPECT_EQ(code(LoadLibrary((test_module_folder() + "\\kmodcount.dll").c_str())), 2u);
  HINSTANCE h = LoadLibrary((test_module_folder() + "/libkmodcount.so").c_str());
  ASSERT_GT(code(h), 32u);
  EXPECT_EQ(code(LoadLibrary("kmodcount")), 2u);
  platform::testing::hide_module("KMODCOUNT", false);
  HINSTANCE again = LoadLibrary("kmodcount");
  EXPECT_EQ(again, h);
  FreeLibrary(again);
  FreeLibrary(h);
}

// A file that is found (here regardless of case, on QV_MODULE_PATH) but cannot be mapped.
TEST_F(ModuleTest, UnloadableFileGivesInvalidFormat) {
  fs::path dir = fs::path(root_.path()) / "mods";
  fs::create_directories(dir);
  std::ofstream(dir / "LIBKMODJUNK.SO") << "not an ELF file";
  EXPECT_EQ(code(LoadLibrary("KMODJUNK.DLL")), 2u);
  std::string path = "/nonexistent-qv-folder::" + dir.string();
  setenv("QV_MODULE_PATH", path.c_str(), 1);
  EXPECT_EQ(code(LoadLibrary("KMODJUNK.DLL")), 11u);
  EXPECT_EQ(code(LoadLibrary("kmodjunk")), 11u);
}

// A folder on QV_MODULE_PATH, a host path to the .so and a DOS path under the drive root.
TEST_F(ModuleTest, LoadsFromModulePathHostPathAndDosPath) {
  fs::path own = fs::path(test_module_folder()) / "libkmodcount.so";
  ASSERT_TRUE(fs::exists(own));
  fs::path mods = fs::path(root_.path()) / "c" / "Mods";
  fs::create_directories(mods);
  fs::copy_file(own, mods / "LibKModCount.so");

  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {own.string(), fs::canonical(own).string()},
      {"C:\\MODS\\KMODCOUNT.DLL", fs::canonical(mods / "LibKModCount.so").string()},
      {"c:/mods/libkmodcount.so", fs::canonical(mods / "LibKModCount.so").string()},
      {(mods / "kmodcount.dll").string(), fs::canonical(mods / "LibKModCount.so").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsetenv("QV_KMOD_EVENTS");
    HINSTANCE h = LoadLibrary(c.name.c_str());
    ASSERT_GT(code(h), 32u);
    char file[PATH_MAX];
    EXPECT_EQ(GetModuleFileName(h, file, sizeof file), static_cast<int>(c.file.size()));
    EXPECT_EQ(std::string(file), c.file);
    EXPECT_EQ(GetModuleHandle("KMODCOUNT"), h);
    FreeLibrary(h);
    EXPECT_EQ(events(), "LibMain:KMODCOUNT;WEP:KMODCOUNT:0;");
  }
}

TEST_F(ModuleTest, FailedStartUpFailsTheLoadAndUnloads) {
  setenv("QV_KMODFAIL_REFUSE", "1", 1);
  EXPECT_EQ(code(LoadLibrary("KMODFAIL.DLL")), 0u);
  EXPECT_EQ(events(), "LibMain:KMODFAIL;") << "no exit for a library that did not start";
  EXPECT_EQ(GetModuleHandle("KMODFAIL"), nullptr);
  // Unloaded, so the next load starts it again.
  EXPECT_EQ(code(LoadLibrary("kmodfail")), 0u);
  EXPECT_EQ(events(), "LibMain:KMODFAIL;LibMain:KMODFAIL;");

  unsetenv("QV_KMODFAIL_REFUSE");
  HINSTANCE h = LoadLibrary("kmodfail");
  ASSERT_GT(code(h), 32u);
  FreeLibrary(h);
  EXPECT_EQ(events(), "LibMain:KMODFAIL;LibMain:KMODFAIL;LibMain:KMODFAIL;WEP:KMODFAIL:0;");
}

// KMODLINKED links KMODBASE: loading it maps both, and the base starts first.
TEST_F(ModuleTest, LibraryLinkedAtLoadStartsBeforeItsUser) {
  HINSTANCE linked = LoadLibrary("KMODLINKED.DLL");
  ASSERT_GT(code(linked), 32u);
  EXPECT_EQ(events(), "LibMain:KMODBASE;LibMain:KMODLINKED;");
  auto saw_base = entry<int (*)()>(GetProcAddress(linked, "KModLinkedSawBase"));
  ASSERT_NE(saw_base, nullptr);
  EXPECT_EQ(saw_base(), 1) << "the base's start-up ran before its user's";

  HINSTANCE base = GetModuleHandle("KMODBASE");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(GetModuleUsage(base), 1) << "the link holds the base";
  EXPECT_EQ(GetModuleUsage(linked), 1);
  // Freeing the base more often than it was loaded does not take it from its user.
  FreeLibrary(base);
  EXPECT_EQ(GetModuleUsage(base), 1);

  FreeLibrary(linked);
  EXPECT_EQ(events(), "LibMain:KMODBASE;LibMain:KMODLINKED;WEP:KMODLINKED:0;WEP:KMODBASE:0;");
  EXPECT_EQ(GetModuleHandle("KMODBASE"), nullptr);
}

// The base loaded first and freed while KMODLINKED still links it stays started.
TEST_F(ModuleTest, LibraryFreedWhileLinkedStaysUntilItsUserGoes) {
  HINSTANCE base = LoadLibrary("KMODBASE");
  ASSERT_GT(code(base), 32u);
  HINSTANCE linked = LoadLibrary("KMODLINKED");
  ASSERT_GT(code(linked), 32u);
  EXPECT_EQ(events(), "LibMain:KMODBASE;LibMain:KMODLINKED;");
  FreeLibrary(base);
  EXPECT_EQ(GetModuleHandle("KMODBASE"), base);
  EXPECT_EQ(GetModuleUsage(base), 1);
  EXPECT_EQ(events(), "LibMain:KMODBASE;LibMain:KMODLINKED;") << "no exit while linked";
  FreeLibrary(linked);
  EXPECT_EQ(events(), "LibMain:KMODBASE;LibMain:KMODLINKED;WEP:KMODLINKED:0;WEP:KMODBASE:0;");
}

// A library still loaded when the process ends gets its exit routine, as at system exit.
TEST_F(ModuleTest, LibraryStillLoadedAtProcessEndGetsSystemExit) {
  std::string file = root_.host("events.txt");
  setenv("QV_KMOD_EVENT_FILE", file.c_str(), 1);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HINSTANCE h = LoadLibrary("KMODCOUNT");
    std::exit(reinterpret_cast<uintptr_t>(h) > 32 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  unsetenv("QV_KMOD_EVENT_FILE");
  std::ifstream in(file);
  std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "LibMain:KMODCOUNT;WEP:KMODCOUNT:1;");
}

// KERNEL and USER are linked at load by this program and known by their module names.
TEST_F(ModuleTest, LayerModulesAreLoadedAndFoundByName) {
  const char* names[] = {"KERNEL", "kernel.exe", "USER", "User.Exe"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    HINSTANCE h = GetModuleHandle(name);
    ASSERT_NE(h, nullptr);
    int usage = GetModuleUsage(h);
    EXPECT_GE(usage, 1);
    EXPECT_EQ(LoadLibrary(name), h);
    EXPECT_EQ(GetModuleUsage(h), usage + 1);
    FreeLibrary(h);
    EXPECT_EQ(GetModuleUsage(h), usage);
    char file[PATH_MAX];
    ASSERT_GT(GetModuleFileName(h, file, sizeof file), 0);
    std::string expected = "lib" + std::string(platform::module_name(h)) + ".so";
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(fs::path(file).filename().string(), expected);
  }
  // Mixed-case Windows names, asked for in any case; ordinals of the old modules.
  HINSTANCE kernel = GetModuleHandle("KERNEL");
  EXPECT_EQ(GetProcAddress(kernel, "getprocaddress"), as_proc(&GetProcAddress));
  EXPECT_EQ(GetProcAddress(kernel, "LOADLIBRARY"), as_proc(&LoadLibrary));
  EXPECT_EQ(GetProcAddress(kernel, MAKEINTRESOURCE(95)), as_proc(&LoadLibrary));
  HINSTANCE user = GetModuleHandle("USER");
  EXPECT_EQ(GetProcAddress(user, "LoadString"), as_proc(&LoadString));
  EXPECT_EQ(GetProcAddress(user, MAKEINTRESOURCE(176)), as_proc(&LoadString));
}

TEST_F(ModuleTest, NullModuleIsTheRunningProgram) {
  HINSTANCE program = GetModuleHandle(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program, platform::process_module());
  EXPECT_GE(GetModuleUsage(program), 1);
  char buf[PATH_MAX];
  int n = GetModuleFileName(nullptr, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  // Cut to the buffer, always terminated.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetModuleFileName(program, small, sizeof small), 4);
  EXPECT_EQ(std::string(small), std::string(buf).substr(0, 4));
  EXPECT_EQ(GetModuleFileName(program, small, 0), 0);
  EXPECT_EQ(GetModuleFileName(program, nullptr, 10), 0);
}

TEST_F(ModuleTest, BadHandlesAreRefused) {
  int local = 0;
  HINSTANCE bogus[] = {reinterpret_cast<HINSTANCE>(5), reinterpret_cast<HINSTANCE>(&local)};
  for (HINSTANCE h : bogus) {
    FreeLibrary(h);
    EXPECT_EQ(GetModuleUsage(h), 0);
    EXPECT_EQ(GetProcAddress(h, "KMODADD"), nullptr);
    char buf[16] = "untouched";
    EXPECT_EQ(GetModuleFileName(h, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(platform::is_module(h));
    EXPECT_EQ(platform::module_info(h), nullptr);
  }
  EXPECT_EQ(GetModuleHandle(""), nullptr);
  EXPECT_EQ(GetModuleHandle("NOSUCHMODULE"), nullptr);
}

// WinExec finds the suite's programs as modules with a WinMain, whatever path it is given.
TEST_F(ModuleTest, ProgramModulesAreFoundByName) {
  const platform::ModuleInfo* prog = platform::find_program_module("C:\\QV\\KMODPROG.EXE");
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(prog->win_main, nullptr);
  char cmd[] = "abc";
  EXPECT_EQ(prog->win_main(platform::module_instance(prog), nullptr, cmd, 1), 31);
  EXPECT_EQ(platform::find_program_module("kmodprog"), prog) << "found again without another load";
  HINSTANCE h = GetModuleHandle("KMODPROG");
  EXPECT_EQ(GetModuleUsage(h), 1);

  // A library without a WinMain is no program, and is not left loaded.
  EXPECT_EQ(platform::find_program_module("KMODCOUNT"), nullptr);
  EXPECT_EQ(GetModuleHandle("KMODCOUNT"), nullptr);
  EXPECT_EQ(events(), "LibMain:KMODCOUNT;WEP:KMODCOUNT:0;");
  EXPECT_EQ(platform::find_program_module("NOSUCHPROGRAM"), nullptr);
  EXPECT_EQ(platform::find_program_module(nullptr), nullptr);
  FreeLibrary(h);
  EXPECT_EQ(GetModuleHandle("KMODPROG"), nullptr);
}

}  // namespace
