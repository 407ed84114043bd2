// The URL opener: the option is the first word of its command line; started as a task it makes
// exactly the one library call.
#include "url_open.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using urlopen::Action;

TEST(UrlOpen, TheFirstWordChoosesTheCall) {
  struct Case {
    const char* cmd;
    Action action;
    const char* argument;
  } cases[] = {
      {"-newsapp", Action::kNewsApp, ""},
      {"  -mailapp", Action::kMailApp, ""},
      {"-news news:comp.lang.c", Action::kNewsUrl, " news:comp.lang.c"},
      {"-mailto mailto:joe-news@x.example", Action::kMailToUrl, " mailto:joe-news@x.example"},
      {"-mailto joe@x.example", Action::kMailToUrl, " joe@x.example"},
      {"-install", Action::kInstall, ""},
      {"", Action::kNone, ""},
      {"news:x -news", Action::kNone, ""},
      {"-newsgroup x", Action::kNone, ""},
      {"-NEWS x", Action::kNone, ""},
  };
  for (const Case& c : cases) {
    // Starting from "junk" shows that the argument is emptied even when no option matches.
    std::string arg = "junk";
    EXPECT_EQ(urlopen::ChooseAction(c.cmd, &arg), c.action) << c.cmd;
    EXPECT_EQ(arg, c.argument) << c.cmd;
  }
  std::string arg;
  EXPECT_EQ(urlopen::ChooseAction(nullptr, &arg), Action::kNone);
}

std::mutex g_lock;
std::vector<std::string> g_news;
// Runs as a task of its own; the lock guards the push into the shared record.
int news_main(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  std::lock_guard<std::mutex> g(g_lock);
  g_news.push_back(cmd ? cmd : "");
  return 0;
}

TEST(UrlOpen, StartedAsATaskItMakesOneCall) {
  platform::testing::TempDriveRoot root;
  platform::testing::register_program("LARCHNEWS", news_main);
  struct Case {
    const char* cmd;
    std::vector<std::string> news;
  } cases[] = {
      {"QVURLOPEN -news news:alt.test", {"-s\"news:alt.test\""}},
      {"QVURLOPEN -newsapp", {"-s"}},
      {"QVURLOPEN -mailto mailto:joe-news@x.example", {}},  // no mail user: nothing composed
      {"QVURLOPEN -install", {}},
      {"QVURLOPEN", {}},
  };
  for (const Case& c : cases) {
    g_news.clear();
    EXPECT_GT(WinExec(c.cmd, SW_SHOW), 32u) << c.cmd;
    // The opener and the news program are both tasks, so idle is run several times before the
    // record is read.
    for (int i = 0; i < 10; ++i) platform::testing::run_until_idle();
    EXPECT_EQ(g_news, c.news) << c.cmd;
  }
  platform::testing::unregister_program("LARCHNEWS");
}

}  // namespace
