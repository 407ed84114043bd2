// The shell: the registration database kept in the Windows directory, ShellExecute of
// programs, documents and URLs without a shell in between, FindExecutable, dropped files.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>
#include <win/shellapi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace testwin;
std::vector<std::string> g_stand_in_lines;
int stand_in_main(HINSTANCE, HINSTANCE, LPSTR cmd_line, int) {
  g_stand_in_lines.push_back(cmd_line ? cmd_line : "");
  return 0;
}

std::string read_file(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& host, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << text;
}

std::string query(const char* key) {
  char buf[300];
  LONG size = sizeof buf;
  if (RegQueryValue(HKEY_CLASSES_ROOT, key, buf, &size) != ERROR_SUCCESS) return "<missing>";
  return buf;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    base_tasks_ = platform::task_count();
    g_stand_in_lines.clear();
    platform::testing::register_program("STANDIN", stand_in_main);
  }
  void TearDown() override {
    platform::testing::unregister_program("STANDIN");
    platform::testing::set_desktop_opener("");
    pump_until([&] { return platform::task_count() == base_tasks_; });
    EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running";
  }
  // Waits for the stand-in programs that were started to have run.
  void wait_stand_ins(size_t n) { pump_until([&] { return g_stand_in_lines.size() >= n; }); }
  // A script standing for an outside program: writes each argument it got on its own line.
  std::string argument_recorder(const std::string& out_name) {
    std::string script = root_.host("bin/record.sh");
    out_ = root_.host(out_name);
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out_ + ".tmp'\nmv '" + out_ +
                           ".tmp' '" + out_ + "'\n");
    chmod(script.c_str(), 0755);
    return script;
  }
  std::string wait_output() {
    for (int i = 0; i < 500 && access(out_.c_str(), F_OK) != 0; ++i) usleep(10000);
    return read_file(out_);
  }
  size_t base_tasks_ = 0;
  std::string out_;
  platform::testing::TempDriveRoot root_;
};

TEST_F(ShellTest, RegistrationDatabaseRoundTripsThroughItsFile) {
  HKEY key;
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "qvdoc\\shell\\open\\command", &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(key, nullptr, REG_SZ, "C:\\QV\\VIEW.EXE %1", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, ".qvd", REG_SZ, "qvdoc", 5), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "odd\\name", REG_SZ, "a = b ^ c\r\nline two", 0), ERROR_SUCCESS);

  // Keys compare without regard to case, and a key without a value reads as "".
  EXPECT_EQ(query("QVDOC\\Shell\\Open\\Command"), "C:\\QV\\VIEW.EXE %1");
  EXPECT_EQ(query("qvdoc\\shell"), "");
  EXPECT_EQ(query("missing"), "<missing>");

  // The file is in the Windows directory; a change made to it on disk is read back.
  std::string file = platform::windows_directory_host() + "/REG.DAT";
  std::string text = read_file(file);
  EXPECT_NE(text.find("HKEY_CLASSES_ROOT\\.qvd = qvdoc\r\n"), std::string::npos) << text;
  write_file(file, text + "HKEY_CLASSES_ROOT\\added\\by\\hand = yes\r\n");
  EXPECT_EQ(query("added\\by\\hand"), "yes");
  EXPECT_EQ(query("odd\\name"), "a = b ^ c\r\nline two") << "escaped and read back whole";

  // Enumeration in creation order; deleting takes the whole subtree.
  std::vector<std::string> names;
  char buf[64];
  for (DWORD i = 0; RegEnumKey(HKEY_CLASSES_ROOT, i, buf, sizeof buf) == ERROR_SUCCESS; ++i) names.push_back(buf);
  EXPECT_EQ(names, (std::vector<std::string>{"qvdoc", ".qvd", "odd", "added"}));
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "qvdoc", &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "qvdoc"), ERROR_SUCCESS);
  EXPECT_EQ(query("qvdoc\\shell\\open\\command"), "<missing>");
  LONG size = sizeof buf;
  EXPECT_EQ(RegQueryValue(key, nullptr, buf, &size), ERROR_BADKEY) << "a handle to a deleted key";
  RegCloseKey(key);
  EXPECT_EQ(read_file(file).find("qvdoc\\shell"), std::string::npos);
}

TEST_F(ShellTest, RegistrationDatabaseRefusesBadRequests) {
  HKEY key;
  char buf[8];
  LONG size = sizeof buf;
  EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "nothing\\here", &key), ERROR_BADKEY);
  EXPECT_EQ(RegOpenKey(reinterpret_cast<HKEY>(0x77), "x", &key), ERROR_BADKEY);
  EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "x", 3, "v", 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "bad\x01name", REG_SZ, "v", 1), ERROR_BADKEY);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x77)), ERROR_BADKEY);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "long", REG_SZ, "0123456789", 0), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "long", buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "0123456") << "cut to the buffer";
  EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "long", nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 11);
}

TEST_F(ShellTest, ProgramGetsParametersWithShellMetacharactersUnchanged) {
  const char* params = "a;b | c $(touch pwned) `id` & \"q\" > out";
  HINSTANCE r = ShellExecute(nullptr, "open", "C:\\TOOLS\\STANDIN.EXE", params, nullptr, SW_SHOW);
  EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  wait_stand_ins(1);
  ASSERT_EQ(g_stand_in_lines.size(), 1u);
  EXPECT_EQ(g_stand_in_lines[0], params);
}

TEST_F(ShellTest, DocumentRunsItsRegisteredCommandWithItsFullName) {
  write_file(root_.host("c/docs/a;b $(x).qvd"), "doc");
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, ".qvd", REG_SZ, "qvdoc", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "qvdoc\\shell\\open\\command", REG_SZ, "C:\\TOOLS\\STANDIN.EXE /view %1", 0),
            ERROR_SUCCESS);
  HINSTANCE r = ShellExecute(nullptr, nullptr, "C:\\DOCS\\A;B $(X).QVD", "-p", nullptr, SW_SHOW);
  EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  wait_stand_ins(1);
  ASSERT_EQ(g_stand_in_lines.size(), 1u);
  EXPECT_EQ(g_stand_in_lines[0], "/view \"C:\\DOCS\\A;B $(X).QVD\" -p");

  char found[260];
  EXPECT_GT(reinterpret_cast<uintptr_t>(FindExecutable("a;b $(x).qvd", "C:\\DOCS", found)), 32u);
  EXPECT_STREQ(found, "C:\\TOOLS\\STANDIN.EXE");
}

TEST_F(ShellTest, OutsideProgramGetsSplitArgumentsAndNoShellRunsThem) {
  std::string script = argument_recorder("c/args.txt");
  write_file(root_.host("c/docs/report.qvx"), "doc");
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, ".qvx", REG_SZ, "qvx", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "qvx\\shell\\open\\command", REG_SZ, (script + " %1").c_str(), 0),
            ERROR_SUCCESS);
  HINSTANCE r = ShellExecute(nullptr, "open", "C:\\DOCS\\REPORT.QVX", "x;touch${IFS}pwned `id`", nullptr, SW_SHOW);
  ASSERT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  EXPECT_EQ(wait_output(), "C:\\DOCS\\REPORT.QVX\nx;touch${IFS}pwned\n`id`\n");
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/pwned")));
}

TEST_F(ShellTest, UnregisteredDocumentOrUrlGoesToTheDesktopOpenerAsOneArgument) {
  std::string script = argument_recorder("c/opened.txt");
  platform::testing::set_desktop_opener(script);
  size_t before = platform::testing::opened_by_desktop().size();
  const char* url = "http://example.invalid/a b?x=1;rm -rf /&y=`id`";
  HINSTANCE r = ShellExecute(nullptr, "open", url, nullptr, nullptr, SW_SHOW);
  ASSERT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  EXPECT_EQ(wait_output(), std::string(url) + "\n");
  auto opened = platform::testing::opened_by_desktop();
  ASSERT_EQ(opened.size(), before + 1);
  EXPECT_EQ(opened.back(), url);

  write_file(root_.host("c/docs/note.unknown"), "x");
  char found[260] = "junk";
  // A document type no class registers is opened by the desktop opener, which FindExecutable
  // names instead of answering "no association".
  EXPECT_GT(reinterpret_cast<uintptr_t>(FindExecutable("C:\\DOCS\\NOTE.UNKNOWN", nullptr, found)), 32u);
  EXPECT_EQ(std::string(found), script);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecute(nullptr, "print", "C:\\DOCS\\NOTE.UNKNOWN", nullptr, nullptr, 1)),
            static_cast<uintptr_t>(SE_ERR_NOASSOC));
}

TEST_F(ShellTest, MissingFilesAndFoldersGiveTheirErrors) {
  char found[260];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecute(nullptr, nullptr, "C:\\NONE.TXT", nullptr, nullptr, 1)),
            static_cast<uintptr_t>(SE_ERR_FNF));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecute(nullptr, nullptr, "C:\\NODIR\\X.TXT", nullptr, nullptr, 1)),
            static_cast<uintptr_t>(SE_ERR_PNF));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecute(nullptr, nullptr, nullptr, nullptr, nullptr, 1)),
            static_cast<uintptr_t>(SE_ERR_FNF));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FindExecutable("C:\\NONE.HTM", nullptr, found)), static_cast<uintptr_t>(SE_ERR_FNF));
  write_file(root_.host("c/qv/sc.htm"), "<HTML></HTML>");
  // Nothing registered: the desktop opener when xdg-open is on the PATH, else no association.
  platform::testing::set_desktop_opener("");
  bool have_opener = false;
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = std::string(path) + ":";
    for (size_t a = 0, b; (b = dirs.find(':', a)) != std::string::npos; a = b + 1)
      if (b > a && access((dirs.substr(a, b - a) + "/xdg-open").c_str(), X_OK) == 0) have_opener = true;
  }
  uintptr_t r = reinterpret_cast<uintptr_t>(FindExecutable("C:\\QV\\SC.HTM", nullptr, found));
  if (have_opener) {
    EXPECT_GT(r, 32u);
    EXPECT_NE(std::string(found).find("/xdg-open"), std::string::npos);
  } else {
    EXPECT_EQ(r, static_cast<uintptr_t>(SE_ERR_NOASSOC)) << "no browser registered, no desktop opener";
  }
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, ".htm", REG_SZ, "htmlfile", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", REG_SZ,
                        "\"C:\\Program Files\\Netscape\\NETSCAPE.EXE\" \"%1\"", 0),
            ERROR_SUCCESS);
  EXPECT_GT(reinterpret_cast<uintptr_t>(FindExecutable("C:\\QV\\SC.HTM", nullptr, found)), 32u);
  EXPECT_STREQ(found, "C:\\Program Files\\Netscape\\NETSCAPE.EXE");
}

TEST_F(ShellTest, DroppedFilesAreReadAndFreed) {
  std::vector<std::string> got;
  POINT where{};
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_DROPFILES) {
      HDROP drop = reinterpret_cast<HDROP>(wp);
      UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        char name[260];
        EXPECT_EQ(DragQueryFile(drop, i, nullptr, 0), DragQueryFile(drop, i, name, sizeof name));
        got.push_back(name);
      }
      DragQueryPoint(drop, &where);
      DragFinish(drop);
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  EXPECT_FALSE(platform::testing::drop_files(w, {"C:\\A.TXT"}, POINT{1, 2})) << "not accepting yet";
  DragAcceptFiles(w, TRUE);
  ASSERT_TRUE(platform::testing::drop_files(w, {"C:\\A.TXT", "C:\\MAIL\\B.MSG"}, POINT{5, 6}));
  pump_until([&] { return !got.empty(); });
  EXPECT_EQ(got, (std::vector<std::string>{"C:\\A.TXT", "C:\\MAIL\\B.MSG"}));
  EXPECT_EQ(where.x, 5);
  EXPECT_EQ(where.y, 6);
  EXPECT_EQ(DragQueryFile(reinterpret_cast<HDROP>(0x1234), 0xFFFFFFFF, nullptr, 0), 0u);
  DestroyWindow(w);
}

TEST_F(ShellTest, ShellModuleExportsItsFunctionsByName) {
  HINSTANCE shell = LoadLibrary("SHELL.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(shell), 32u);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecute")), reinterpret_cast<void*>(&ShellExecute));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shell, "ExtractIcon")), reinterpret_cast<void*>(&ExtractIcon));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(shell, "REGQUERYVALUE")), reinterpret_cast<void*>(&RegQueryValue));
  FreeLibrary(shell);
}

}  // namespace
