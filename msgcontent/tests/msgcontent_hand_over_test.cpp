// Handing work to the HTML editor and the news program: command lines of stand-in programs,
// a running editor window reading the posted text, a news window answering the broadcast,
// and the texts that must stay one argument.
#include "msgcontent/hand_over.h"

#include <platform/paths.h>
#include <platform/testing.h>
#include <win/tasks.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgcontent_fixture.h"

using namespace mctest;

namespace {

int quiet_main(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

std::vector<std::string> g_received;
HWND g_news = nullptr;

LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RegisterWindowMessage("PENNORALOPENFILE")) {
    // Copied while the message is being handled, so the tests do not depend on how long the sender
    // keeps its text.
    g_received.push_back(reinterpret_cast<const char*>(lparam));
    return 0;
  }
  if (message == RegisterWindowMessage("NEWSGETWINDOW")) {
    if (hwnd == g_news) *reinterpret_cast<HWND*>(lparam) = hwnd;
    return 0;
  }
  if (message == RegisterWindowMessage("NEWSSHOWGROUP")) {
    g_received.push_back(std::string("group:") + reinterpret_cast<const char*>(lparam));
    return 0;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

HWND make_window(const char* class_name) {
  WNDCLASS wc{};
  wc.lpfnWndProc = stand_in_proc;
  wc.lpszClassName = class_name;
  RegisterClass(&wc);
  return CreateWindow(class_name, class_name, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Dispatches what is waiting and returns once the queue is empty; posted texts reach the window
// procedure only through this.
void pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class HandOver : public Fixture {
 protected:
  void SetUp() override {
    g_received.clear();
    platform::testing::register_program("PENNORAL", quiet_main);
    platform::testing::register_program("LARCHNEWS", quiet_main);
    platform::testing::clear_message_boxes();
    flags_ = CEDITVIEWFLAGS::Create();
  }
  void TearDown() override {
    platform::testing::unregister_program("PENNORAL");
    platform::testing::unregister_program("LARCHNEWS");
    flags_->Release();
  }
  static std::string last_command() {
    auto all = platform::testing::executed_commands();
    return all.empty() ? "" : all.back();
  }
  IEDITVIEWFLAGS* flags_ = nullptr;
};

// The forward bit 0x20 wins over the reply bit 0x40, so 0x60 gives 104. A reply with no group 3
// bit gives 1, the same as no flags at all.
TEST_F(HandOver, ComposeKindTable) {
  struct Case {
    DWORD group0, group3;
    int kind;
  } cases[] = {
      {0, 0, 1}, {0x20, 0, 104}, {0x40, 0x2000, 2}, {0x40, 0x10000, 3}, {0x40, 0x8000, 6},
      {0x40, 0x4000 | 0x4, 106}, {0x40, 0, 1}, {0x60, 0, 104},
  };
  for (const Case& c : cases) {
    IEDITVIEWFLAGS* f = CEDITVIEWFLAGS::Create();
    f->SETEDITVIEWFLAG(0, c.group0);
    f->SETEDITVIEWFLAG(3, c.group3);
    EXPECT_EQ(c.kind, GetComposeKind(f)) << c.group0 << " " << c.group3;
    f->Release();
  }
}

TEST_F(HandOver, EditorCommandLineKeepsTheParameterTextOneArgument) {
  LaunchHtmlEditor(nullptr, "Mail", nullptr, 1, "C:\\TEMP\\M.TXT", "C:\\TEMP\\D.HTM", TRUE,
                   "Re: \"quoted\"\r\nsubject", TRUE, TRUE);
  // Quotes, CR and LF each become one blank, so nothing in the subject can end the quoted
  // argument: the closing quote and the line break leave three blanks before "subject". The kind
  // is padded to three digits, and a null rectangle gives 0 0 600 400.
  EXPECT_EQ("pennoral.exe -m \"1:C:\\TEMP\\D.HTM;001;C:\\TEMP\\M.TXT;Mail;0 0 600 400;Re:  quoted   subject;1;1\"",
            last_command());
  RECT r{10, 20, 300, 400};
  LaunchHtmlEditor(nullptr, nullptr, &r, 104, "", "d.htm", FALSE, "", FALSE, TRUE);
  EXPECT_EQ("pennoral.exe -m \"0:d.htm;104;;;10 20 300 400;;0;1\"", last_command());
  EXPECT_TRUE(platform::testing::message_boxes().empty());
}

TEST_F(HandOver, RunningEditorReadsThePostedTextAfterTheNextLaunch) {
  HWND editor = make_window("PennoralFrame");
  ASSERT_NE(nullptr, editor);
  size_t before = platform::testing::executed_commands().size();
  LaunchHtmlEditor(nullptr, "Mail", nullptr, 2, "m1", "d1", TRUE, "first", FALSE, TRUE);
  LaunchHtmlEditor(nullptr, "Mail", nullptr, 2, "m2", "d2", TRUE, "second", FALSE, TRUE);
  // Runs only after both launches, so the first text must still be intact when the window reads it
  // and must not have been overwritten by the second.
  pump();
  ASSERT_EQ(2u, g_received.size());
  EXPECT_EQ("1:d1;002;m1;Mail;0 0 600 400;first;0;1", g_received[0]);
  EXPECT_EQ("1:d2;002;m2;Mail;0 0 600 400;second;0;1", g_received[1]);
  EXPECT_EQ(before, platform::testing::executed_commands().size());
  DestroyWindow(editor);
}

TEST_F(HandOver, NewsProgramAnsweringTheBroadcastGetsTheGroup) {
  g_news = make_window("LarchNewsStandIn");
  ASSERT_NE(nullptr, g_news);
  size_t before = platform::testing::executed_commands().size();
  ShowNewsGroup(nullptr, "comp.lang.c++");
  // No pump is needed here: the window has been asked and has received the group by the time
  // ShowNewsGroup returns.
  ASSERT_EQ(1u, g_received.size());
  EXPECT_EQ("group:comp.lang.c++", g_received[0]);
  EXPECT_EQ(before, platform::testing::executed_commands().size());
  DestroyWindow(g_news);
  // With the window gone nobody answers the broadcast, so the next calls fall back to a command
  // line.
  g_news = nullptr;
  ShowNewsGroup(nullptr, "alt.test");
  EXPECT_EQ("larchnews.exe -s alt.test ", last_command());
  // A discussion location with its server and Message-Id.
  ShowNewsGroup(nullptr, "news://srv.example/comp.mail/a%20b@host");
  EXPECT_EQ("larchnews.exe -s news://srv.example/comp.mail/a%20b@host ", last_command());
}

TEST_F(HandOver, GroupNameOutsideNewsgroupCharactersStartsNothing) {
  size_t before = platform::testing::executed_commands().size();
  for (const char* bad : {"alt.test -x", "a;b", "\"q\"", "", "news:a b", "news:\"q\"", "news:", "news:a\tb"})
    ShowNewsGroup(nullptr, bad);
  EXPECT_EQ(before, platform::testing::executed_commands().size());
  auto boxes = platform::testing::message_boxes();
  // One box for each of the eight refused names: blanks, a tab, a semicolon, quotes, an empty
  // name, and a news: location with nothing behind it.
  ASSERT_EQ(8u, boxes.size());
  EXPECT_EQ("Failed to launch application.", boxes[0].text);
}

TEST_F(HandOver, FailedStartShowsTheStringForItsCode) {
  platform::testing::set_winexec_result("PENNORAL", 16);
  RunProgram(nullptr, "pennoral.exe -m \"x\"", SW_SHOWNORMAL);
  platform::testing::set_winexec_result("PENNORAL", 2);
  RunProgram(nullptr, "pennoral.exe -m \"x\"", SW_SHOWNORMAL);
  // WinExec results above 31 mean success, so this puts the program back into working order for
  // later tests.
  platform::testing::set_winexec_result("PENNORAL", 33);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("Application is in use.", boxes[0].text);
  EXPECT_EQ("Failed to launch application.", boxes[1].text);
}

// The real URL library sits beside the program, so a test reaches the recording stand-in by
// holding it by its path: the binding's LoadLibrary("QVURLKIT.DLL") then finds it by its name.
TEST_F(HandOver, UrlKitIsBoundByNameAndOpensTheUrl) {
  HINSTANCE standin =
      LoadLibrary((platform::testing::test_module_folder() + "/urlkit/libqvurlkit.so").c_str());
  // LoadLibrary reports errors as small values, so a usable handle is above 32.
  ASSERT_GT(reinterpret_cast<uintptr_t>(standin), 32u);
  EXPECT_EQ(0, GetUrlKitBinding().OpenUrl(nullptr));
  EXPECT_EQ(1, OpenUrlWithUrlKit(0, "http://127.0.0.1/page"));
  EXPECT_EQ("http://127.0.0.1/page", read_host(platform::dos_to_host("C:\\TEMP\\OPENURL.TXT")));
  EXPECT_NE(0u, GetAddNameMessage());
  EXPECT_NE(0u, GetQueryAppNameMessage());
  FreeLibrary(standin);
}

}  // namespace
