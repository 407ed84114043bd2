// The URL library's routing through recorded stand-ins: a Driftglass window, the news program
// (running or started), the mail program's window, DDE browsers and a recording desktop
// opener as the default browser.
#include "qvurlkit.h"

#include <platform/command_words.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <qvcore.h>
#include <qvheaders.h>
#include <windows.h>
#include <win/dde.h>
#include <win/ddeml.h>
#include <win/shellapi.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Brings an export's address to void*, the type the macro below yields, so that EXPECT_EQ can
// compare the two.
template <typename F>
void* as_proc(F f) {
  return reinterpret_cast<void*>(f);
}
// A macro is not expanded again inside its own replacement, so the inner call still reaches the
// platform's GetProcAddress.
#define GetProcAddress(lib, name) reinterpret_cast<void*>(GetProcAddress(lib, name))

std::mutex g_lock;
std::vector<std::string> g_args;  // the browser stand-in's command-line words
std::vector<std::string> g_news;  // command lines the news stand-in was started with


// Replaces the words of the previous start, so one entry in g_args means one argument, not one
// start.
int browser_main(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  std::lock_guard<std::mutex> g(g_lock);
  g_args = platform::split_command_words(cmd ? cmd : "");
  return 0;
}
// Appends, so the tests can count starts and check their order. The line is kept unsplit because
// the quoting after "-s" matters. The mail test registers this function as MAIL too.
int news_main(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  std::lock_guard<std::mutex> g(g_lock);
  g_news.push_back(cmd ? cmd : "");
  return 0;
}

// Lets started programs run and dispatches this thread's messages in turn, since either can give
// the other new work. The fixed number of rounds keeps it from looping forever.
void pump() {
  MSG m;
  for (int i = 0; i < 20; ++i) {
    platform::testing::run_until_idle();
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
}

// Takes a DOS path and creates its missing parent directories. Binary mode keeps the "\r\n" line
// ends exactly as the caller wrote them.
void write_file(const std::string& dos, const std::string& text) {
  std::string host = platform::dos_to_host(dos.c_str());
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream f(host, std::ios::binary);
  f << text;
}

class UrlKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = LoadLibrary("QVURLKIT.DLL");
    // Small values are error codes and not handles, so a null test would not be enough.
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    // The opener's name is also a registered program's name: the library gets it from
    // FindExecutable, puts it in a command line, and WinExec then runs browser_main.
    platform::testing::set_desktop_opener("URLKITBROWSER");
    platform::testing::register_program("URLKITBROWSER", browser_main);
    platform::testing::register_program("LARCHNEWS", news_main);
    // The records are globals that outlast a fixture, so what an earlier test left is dropped
    // here.
    g_args.clear();
    g_news.clear();
  }
  void TearDown() override {
    platform::testing::unregister_program("URLKITBROWSER");
    platform::testing::unregister_program("LARCHNEWS");
    platform::testing::set_desktop_opener("");
    FreeLibrary(lib_);
  }
  platform::testing::TempDriveRoot root_;
  HINSTANCE lib_ = nullptr;
};

TEST_F(UrlKitTest, ExportsAreFoundByOrdinalAndByNameWithoutRegardToCase) {
  // Ordinals 200 and 212 are the two ends of the export table; the names are asked for in casings
  // that differ from the table's "OpenUrl" style.
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(200)), as_proc(&OPENURL));
  EXPECT_EQ(GetProcAddress(lib_, "openurl"), as_proc(&OPENURL));
  EXPECT_EQ(GetProcAddress(lib_, "IsDefaultBrowser"), as_proc(&ISDEFAULTBROWSER));
  EXPECT_EQ(GetProcAddress(lib_, "ISDEFAULTBROWSERIEXPLORER"), as_proc(&ISDEFAULTBROWSERIEXPLORER));
  EXPECT_EQ(GetProcAddress(lib_, "isdefaultbrowserdriftglass"), as_proc(&ISDEFAULTBROWSERDRIFTGLASS));
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(212)), as_proc(&ISDEFAULTBROWSERNETSCAPE));
  // OPENURL sends mailto and news URLs to their own programs only while the two ISDEFAULT
  // functions here return nonzero.
  for (auto f : {ISDEFAULTNEWSCLIENT, ISDEFAULTMAILCLIENT, SETNEWSDEFAULTCLIENT, SETMAILDEFAULTCLIENT}) EXPECT_EQ(f(), 1);
}

// ---- the default browser: a recording desktop opener ----
TEST_F(UrlKitTest, DefaultBrowserGetsTheUrlAsExactlyOneArgument) {
  // With no DDE server and no Driftglass window, the hand-over falls through to its last step, the
  // default browser. The fourth row has "mailto:" in its path, yet its scheme is http, so it goes
  // to the browser too.
  struct Case {
    const char* url;
    const char* arg;
  } cases[] = {
      {"http://x.example/a", "http://x.example/a"},
      {"http://x.example/a b\tc", "http://x.example/a%20b%09c"},
      {"http://x.example/\"q\";rm -rf $(id)", "http://x.example/%22q%22;rm%20-rf%20$(id)"},
      {"  HTTP://x.example/mailto:a@b", "HTTP://x.example/mailto:a@b"},
      {"http://localhost/x", "http://localhost/x"},
      {"file://localhost/x", "file:///x"},
  };
  for (const Case& c : cases) {
    g_args.clear();
    // OPENURL needs a writable buffer, because a file URL is shortened in place.
    std::string buf = c.url;
    EXPECT_EQ(OPENURL(buf.data()), 1) << c.url;
    pump();
    // A blank or quote that got through unencoded could split the URL into more words; a browser
    // that was not started leaves the list empty.
    ASSERT_EQ(g_args.size(), 1u) << c.url;
    EXPECT_EQ(g_args[0], c.arg);
  }
  // Refused: an option-like URL, empty and null texts; nothing is started.
  g_args.clear();
  // The null text is turned away by OPENURL itself. The others fail in UrlArgument, which the
  // hand-over calls before it tries any browser.
  std::string dash = "-remote x", empty = "", blanks = "   ";
  EXPECT_EQ(OPENURL(dash.data()), 0);
  EXPECT_EQ(OPENURL(empty.data()), 0);
  EXPECT_EQ(OPENURL(blanks.data()), 0);
  EXPECT_EQ(OPENURL(nullptr), 0);
  // Gives a program started by mistake the time to record itself before the list is checked.
  pump();
  EXPECT_TRUE(g_args.empty());
}

TEST_F(UrlKitTest, ProbePageLivesInTheUserDirectoryAndNameTestsIgnoreCase) {
  // A read-only program directory does not stop the detection.
  char prog[256] = "";
  // This directory is made read-only below, while the probe page goes to the one
  // QVCfgGetDefaultPath returns.
  QVCFGGETPROGRAMDIR(nullptr, QVCORE_DIR_PROGRAM, prog, sizeof prog);
  std::string host = platform::dos_to_host(prog);
  std::filesystem::create_directories(host);
  chmod(host.c_str(), 0555);
  // A non-fatal check, so the permissions are restored on the next line even when it fails.
  EXPECT_EQ(ISDEFAULTBROWSER(), 1);
  chmod(host.c_str(), 0755);
  char user[260] = "";
  QVCfgGetDefaultPath(0, QVCORE_DIR_PROGRAM, user, sizeof user);
  // The file name is appended without a separator, so the returned directory has to end in a
  // backslash.
  std::string probe = platform::dos_to_host((std::string(user) + "sc.htm").c_str());
  std::ifstream f(probe, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Must match the library's probe text byte for byte, "\r\n" included; a change to one needs the
  // same change in the other.
  EXPECT_EQ(text, "<HTML><HEAD></HEAD><BODY>Dummy</BODY></HTML>\r\n");
  struct stat before{};
  stat(probe.c_str(), &before);
  chmod(probe.c_str(), 0444);  // written only when missing or different
  // The content already matches, so the detection goes straight to the shell's answer without
  // opening the page for writing.
  EXPECT_EQ(ISDEFAULTBROWSER(), 1);
  chmod(probe.c_str(), 0644);

  struct Case {
    const char* opener;
    WORD ie, drift, netscape;
  } cases[] = {
      {"C:\\PROGRA~1\\NETSCAPE\\NETSCAPE.EXE", 0, 0, 1},
      {"C:\\IE\\IEXPLORE.EXE", 1, 0, 0},
      {"/opt/DriftGlass/driftglass", 0, 1, 0},
      {"/usr/bin/firefox", 0, 0, 0},
  };
  // The name is looked for anywhere in the lower-cased path. Firefox matches none of the three,
  // yet ISDEFAULTBROWSER still gives 1, since it only asks whether some program was found.
  for (const Case& c : cases) {
    platform::testing::set_desktop_opener(c.opener);
    EXPECT_EQ(ISDEFAULTBROWSER(), 1) << c.opener;
    EXPECT_EQ(ISDEFAULTBROWSERIEXPLORER(), c.ie) << c.opener;
    EXPECT_EQ(ISDEFAULTBROWSERDRIFTGLASS(), c.drift) << c.opener;
    EXPECT_EQ(ISDEFAULTBROWSERNETSCAPE(), c.netscape) << c.opener;
  }
}

// ---- Driftglass ----
std::vector<std::string> g_drift;
// The lParam points to the URL text, which is copied when the message arrives. Registering the
// same string gives the same message number that the library posts.
LRESULT CALLBACK drift_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == RegisterWindowMessage("MOSAICGOTOURL")) {
    g_drift.push_back(reinterpret_cast<const char*>(l));
    return 0;
  }
  return DefWindowProc(h, msg, w, l);
}

// Makes a top-level window, which a broadcast can reach. Each test has to destroy it and
// unregister the class, or later URLs would be routed to it.
HWND make_window(const char* cls, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = cls;
  RegisterClass(&wc);
  return CreateWindow(cls, cls, WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
}

TEST_F(UrlKitTest, DriftglassGetsEveryUrlWholeAndItsOwnCopy) {
  HWND frame = make_window("DriftglassFrame", drift_proc);
  ASSERT_TRUE(frame);
  g_drift.clear();
  // 17 characters plus 1200 make a URL of 1217, long enough to show a cut by a small fixed buffer.
  std::string a = "http://x.example/" + std::string(1200, 'a');
  std::string b = "http://y.example/second";
  // The URLs are posted, not sent, so both texts wait in the library until pump() runs. With one
  // shared copy, both entries would show the second URL.
  EXPECT_EQ(OPENURL(a.data()), 1);
  EXPECT_EQ(OPENURL(b.data()), 1);
  a[10] = '!';  // the caller's buffer is not what was posted
  pump();
  ASSERT_EQ(g_drift.size(), 2u);
  EXPECT_EQ(g_drift[0], "http://x.example/" + std::string(1200, 'a'));
  EXPECT_EQ(g_drift[1], b);
  EXPECT_TRUE(g_args.empty()) << "the default browser is not started while Driftglass runs";
  DestroyWindow(frame);
  UnregisterClass("DriftglassFrame", GetModuleHandle(nullptr));
}

// ---- DDE browsers ----
struct DdeSeen {
  std::string service, topic, item;
};
std::vector<DdeSeen> g_dde;
// Makes the server refuse only WWW_OpenURL; the activation before it still succeeds.
bool g_refuse_url = false;
// The instance DdeInitialize fills in; the callback needs it to turn string handles into text.
DWORD g_server = 0;
HDDEDATA CALLBACK server_cb(UINT type, UINT, HCONV, HSZ topic, HSZ item, HDDEDATA, DWORD, DWORD) {
  char t[256] = "", i[2048] = "";
  if (type == XTYP_CONNECT) {
    DdeQueryString(g_server, item, t, sizeof t, CP_WINANSI);  // the service asked for
    // A non-null result accepts the conversation. Only IExplore is accepted, so an attempt at
    // Netscape finds no partner.
    return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(std::string(t) == "IExplore"));
  }
  if (type == XTYP_REQUEST) {
    DdeQueryString(g_server, topic, t, sizeof t, CP_WINANSI);
    DdeQueryString(g_server, item, i, sizeof i, CP_WINANSI);
    // Recorded before the refusal is decided, so a refused URL still counts as a request.
    g_dde.push_back({"", t, i});
    if (g_refuse_url && std::string(t) == "WWW_OpenURL") return nullptr;
    // The two bytes are "1" and its terminator. The library only tests that some data came back.
    return DdeCreateDataHandle(g_server, reinterpret_cast<BYTE*>(const_cast<char*>("1")), 2, 0, item, CF_TEXT, 0);
  }
  return nullptr;
}

TEST_F(UrlKitTest, DdeBrowsersComeFirstWithTheirItemsByteForByte) {
  ASSERT_EQ(DdeInitialize(&g_server, server_cb, APPCLASS_STANDARD, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  HSZ ie = DdeCreateStringHandle(g_server, "IExplore", CP_WINANSI);
  ASSERT_TRUE(DdeNameService(g_server, ie, nullptr, DNS_REGISTER));
  g_dde.clear();
  std::string url = "http://x.example/a b";
  EXPECT_EQ(OPENURL(url.data()), 1);
  // The activation and the URL are separate requests, each over its own conversation, and the
  // order is part of the check.
  ASSERT_EQ(g_dde.size(), 2u);
  EXPECT_EQ(g_dde[0].topic, "WWW_Activate");
  EXPECT_EQ(g_dde[0].item, "0xFFFFFFFF,0x0");
  EXPECT_EQ(g_dde[1].topic, "WWW_OpenURL");
  // DDE gets the blank as it stands, between quotes; only the command-line form turns it into %20.
  EXPECT_EQ(g_dde[1].item, "\"http://x.example/a b\",,-1,,,,,");
  pump();
  EXPECT_TRUE(g_args.empty());
  // Accepting the activation but refusing the URL passes on to the next step.
  g_refuse_url = true;
  g_dde.clear();
  EXPECT_EQ(OPENURL(url.data()), 1);
  pump();
  // Still two: the attempt at Netscape ends at the connect, which is not recorded. With no
  // Driftglass window either, the URL reaches the default browser.
  EXPECT_EQ(g_dde.size(), 2u);
  ASSERT_EQ(g_args.size(), 1u);
  EXPECT_EQ(g_args[0], "http://x.example/a%20b");
  g_refuse_url = false;
  // The service has to go before the test ends, or OPENURL in a later test would find this browser
  // first.
  DdeNameService(g_server, ie, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(g_server, ie);
  DdeUninitialize(g_server);
}

// ---- news ----
std::vector<std::string> g_groups;
// Both numbers are registered before the news window is created, so news_proc does not run with
// them at 0.
UINT g_get = 0, g_show = 0;
// Answers the broadcast by writing its own handle through the pointer in lParam; the sender reads
// that variable once the broadcast returns.
LRESULT CALLBACK news_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == g_get && l) {
    *reinterpret_cast<HWND*>(l) = h;
    return 0;
  }
  if (msg == g_show) {
    g_groups.push_back(reinterpret_cast<const char*>(l));
    return 0;
  }
  return DefWindowProc(h, msg, w, l);
}

TEST_F(UrlKitTest, NewsUrlsGoToTheNewsProgram) {
  // Not running: the program is started with the URL glued to "-s" as one word.
  std::string url = "  NEWS:comp.lang.c";
  EXPECT_EQ(OPENURL(url.data()), 0) << "a started news program gives the starter's 0";
  // NEWSAPP has no URL to pass, so its command line is a bare "-s", the second entry below.
  EXPECT_EQ(NEWSAPP(), 0);
  std::string odd = "news:a b\"c";
  EXPECT_EQ(NEWSURL(odd.c_str()), 0);
  pump();
  ASSERT_EQ(g_news.size(), 3u);
  // The line itself reads -s"NEWS:comp.lang.c"; splitting removes the quotes. The leading blanks
  // are gone, but the case of the scheme is kept.
  EXPECT_EQ(platform::split_command_words(g_news[0]), std::vector<std::string>{"-sNEWS:comp.lang.c"});
  EXPECT_EQ(g_news[1], "-s");
  EXPECT_EQ(platform::split_command_words(g_news[2]), std::vector<std::string>{"-snews:a%20b%22c"});
  // A code of 32 or less means not started and is passed back, except 16, for which a running copy
  // is looked up. 33 below counts as started again.
  platform::testing::set_winexec_result("LARCHNEWS", 2);
  EXPECT_EQ(NEWSAPP(), 2);
  platform::testing::set_winexec_result("LARCHNEWS", 33);

  // Running: the group is shown, nothing started.
  g_get = RegisterWindowMessage("NEWSGETWINDOW");
  g_show = RegisterWindowMessage("NEWSSHOWGROUP");
  HWND news = make_window("UrlKitNews", news_proc);
  g_groups.clear();
  g_news.clear();
  url = "news:alt.test";
  EXPECT_EQ(OPENURL(url.data()), 1);
  EXPECT_EQ(NEWSAPP(), 1);
  pump();
  // One entry: NEWSAPP only brings the window up and sends no group.
  EXPECT_EQ(g_groups, std::vector<std::string>{"news:alt.test"});
  EXPECT_TRUE(g_news.empty());
  EXPECT_EQ(NEWSURL(nullptr), 0);
  EXPECT_EQ(NEWSURL(""), 0);
  DestroyWindow(news);
  UnregisterClass("UrlKitNews", GetModuleHandle(nullptr));
}

// ---- mail ----
struct Sent {
  std::string to, subject, body, id;
};
std::vector<Sent> g_sent;
UINT g_create = 0;
LRESULT CALLBACK mail_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == g_create && l) {
    MessageRecord* r = reinterpret_cast<MessageRecord*>(l);
    Sent s;
    if (r->envelope && r->envelope->to && r->envelope->to->mailbox)
      s.to = std::string(r->envelope->to->mailbox) + "@" + (r->envelope->to->host ? r->envelope->to->host : "");
    if (r->envelope && r->envelope->subject) s.subject = r->envelope->subject;
    if (r->envelope && r->envelope->message_id) s.id = r->envelope->message_id;
    if (r->body && r->body->contents) s.body = static_cast<const char*>(r->body->contents);
    g_sent.push_back(s);
    HINSTANCE hh = GetModuleHandle("QVHEADERS");
    typedef void (*FreeFn)(MessageRecord*);
    if (hh) reinterpret_cast<FreeFn>(reinterpret_cast<void (*)()>(GetProcAddress(hh, MAKEINTRESOURCE(15))))(r);
    return 1;
  }
  return DefWindowProc(h, msg, w, l);
}

// 7 stands for "not returned yet"; the mail route gives only 0 or 1.
WORD g_mail_result = 7;
// Runs OPENURL as a program of its own, so the test can move the clock while the call is waiting.
int caller_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::string url = "mailto:x@y.example";
  g_mail_result = OPENURL(url.data());
  return 0;
}

TEST_F(UrlKitTest, MailUrlsComposeInTheMailProgram) {
  // compose returns 0 unless it finds a user and a From text; these two files supply the current
  // user, the user's directory and the address.
  char cfg[512] = "";
  QVCfgGetName("MAIL.EXE", "MAIL", "MAIL.CFG", cfg, sizeof cfg);
  write_file(cfg, "[Mail Users]\r\nCurrent=pat\r\npat=C:\\MAIL\\PAT\r\n");
  write_file("C:\\MAIL\\PAT\\pat.CFG", "[Identity]\r\nAddress=pat@here.example\r\nFullName=Pat\r\n");
  g_create = RegisterWindowMessage("QVMailCreateMessage");
  HWND mail = make_window("MAILClass", mail_proc);
  g_sent.clear();
  std::string url = " MailTo:joe%40x.example?subject=Hello%20you&body=line";
  EXPECT_EQ(OPENURL(url.data()), 1);
  // No pump() is needed: the record is sent, not posted, so it has arrived when OPENURL returns.
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].to, "joe@x.example");
  EXPECT_EQ(g_sent[0].subject, "Hello you");
  EXPECT_NE(g_sent[0].body.find("line"), std::string::npos);
  EXPECT_FALSE(g_sent[0].id.empty());
  // Only shows the mail window, so the count of messages stays at one.
  EXPECT_EQ(MAILAPP(), 1);
  EXPECT_EQ(g_sent.size(), 1u);
  // "mailto:" in the middle of a web URL is not mail.
  EXPECT_EQ(MAILTOURL("http://x/?mailto:a@b"), 0);
  EXPECT_EQ(MAILTOURL(nullptr), 0);
  DestroyWindow(mail);
  UnregisterClass("MAILClass", GetModuleHandle(nullptr));

  // No mail window: the stale ready atom goes, MAIL.EXE is started, and a program that never
  // appears gives 0 once the bound has passed on the manual clock.
  GlobalAddAtom("Parhelion Mail is ready");
  platform::testing::register_program("MAIL", news_main);
  g_news.clear();
  platform::testing::register_program("URLKITCALLER", caller_main);
  platform::testing::set_manual_clock(true);
  g_mail_result = 7;
  WinExec("URLKITCALLER", SW_SHOW);
  platform::testing::run_until_idle();
  // 29000 ms must still be waiting and 30500 ms must have given up, so the bound lies between the
  // two.
  platform::testing::advance_clock(29000);
  platform::testing::run_until_idle();
  EXPECT_EQ(g_mail_result, 7) << "still waiting inside the bound";
  platform::testing::advance_clock(1500);
  platform::testing::run_until_idle();
  platform::testing::set_manual_clock(false);
  platform::testing::unregister_program("URLKITCALLER");
  EXPECT_EQ(g_mail_result, 0);
  EXPECT_EQ(GlobalFindAtom("Parhelion Mail is ready"), 0);
  EXPECT_EQ(g_news.size(), 1u) << "MAIL.EXE started once";
  platform::testing::unregister_program("MAIL");
}

}  // namespace
