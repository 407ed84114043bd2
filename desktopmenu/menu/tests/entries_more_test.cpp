// More entries: prompts and repeat sub-menus, local pages, "Retrieve Now", the discussion
// entry with a logged-in user, the toolbar's exit entry and the old creation entry.
#include "skv_host_frame.h"

#include <skv_mailglue.h>

#include <algorithm>
#include <cstring>

namespace {

using skvtest::HostFrame;
using skvtest::recorded;
using skvtest::recorder;
using skvtest::SkvTest;
using skvtest::write_file;
using V = std::vector<std::string>;
// These are named arrays because recorder<> takes its name as a template argument, which a string
// literal cannot be. The same text comes back as the part before the bar in each recorded line, as
// in "QVTERM|-C ...".
constexpr char kTerm[] = "QVTERM", kFtp[] = "QVFTP", kBrowser[] = "DRIFTGLASS", kNews[] = "LARCHNEWS";

// Looks through one level of a menu and returns the first entry whose label matches exactly,
// blanks included, or nullptr. Sub-menus that are filled on selection must go through select()
// first, or their entries are not there to be found.
CAppItem* child(CLauncherMenu* m, HMENU menu, const std::string& text) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    HMENU sub = GetSubMenu(menu, i);
    // A popup has no command id of its own, so it is looked up by its menu handle and a plain
    // entry by its id.
    CMenuItem* it = sub ? m->FindPopup(sub) : m->FindItem(GetMenuItemID(menu, i), TRUE, 0);
    if (it && text == it->GetText()) return static_cast<CAppItem*>(it);
  }
  return nullptr;
}
// Tells the launcher that the highlight reached a popup, which is what makes it fill that
// sub-menu. The entry is dereferenced at once, so it must not be null.
void select(CLauncherMenu* m, CMenuItem* it) {
  m->OnMenuSelect(static_cast<UINT>(reinterpret_cast<uintptr_t>(it->GetSubmenu())), MF_POPUP, it->GetSubmenu());
}
// Clears the record before the command, so the result holds just what this entry started. A
// started program runs later, which is why the record is read after run_until_idle; an empty
// result means that nothing was launched.
std::vector<std::string> run(CAppItem* it) {
  recorded().clear();
  it->OnCommand(it->CommandId(), nullptr, 0);
  platform::testing::run_until_idle();
  return recorded();
}

TEST_F(SkvTest, PromptsAndRepeatSubMenus) {
  // With this preference at 1 the prompts are joined by a repeat sub-menu. It is written before
  // AcquireSettings and before the menu is built.
  WritePrivateProfileString("Preferences", "Add History Items", "1", skvtest::skvane_cfg().c_str());
  platform::testing::register_program(kTerm, recorder<kTerm>);
  platform::testing::register_program(kFtp, recorder<kFtp>);
  AcquireSettings();
  {
    // The menu lives in an inner block so that its destructor runs while the settings are still
    // held; ReleaseSettings follows after the block.
    CLauncherMenu m(SkvInstance(), 0, nullptr, 100, 1200);
    CAppItem* root = NewLauncherRoot(&m, nullptr);
    m.AddItem(root);
    CAppItem* terms = child(&m, root->GetSubmenu(), "Terminals");
    CAppItem* telnet = child(&m, terms->GetSubmenu(), "Telnet");
    select(&m, telnet);
    EXPECT_EQ(skvtest::entry_texts(telnet->GetSubmenu(), &m), (V{"Telnet To:", "Repeat Telnet To"}));
    CAppItem* repeat = child(&m, telnet->GetSubmenu(), "Repeat Telnet To");
    select(&m, repeat);
    EXPECT_EQ(skvtest::entry_texts(repeat->GetSubmenu(), &m), (V{"Nothing to repeat yet"}));
    // The placeholder is a real entry that can be chosen, and choosing it must start nothing.
    EXPECT_TRUE(run(child(&m, repeat->GetSubmenu(), "Nothing to repeat yet")).empty());
    // Typed into the prompt dialog.
    platform::testing::on_dialog_template("#169", [](HWND dlg) {
      SetDlgItemText(dlg, 1092, "host one");
      platform::testing::ui_click_control(dlg, IDOK);
    });
    select(&m, telnet);
    // The typed text is quoted because it holds a blank and carries no switch. The same text
    // chosen from the repeat list below gets -C, the form used for a stored host.
    EXPECT_EQ(run(child(&m, telnet->GetSubmenu(), "Telnet To:")), (V{"QVTERM|\"host one\""}));
    // The activation empties the sub-menus; the repeat now lists the text and runs it quoted.
    m.OnInitMenu();
    select(&m, telnet);
    // The entry is looked up again because emptying the sub-menus leaves the earlier pointer
    // without an owner.
    repeat = child(&m, telnet->GetSubmenu(), "Repeat Telnet To");
    ASSERT_NE(repeat, nullptr);
    select(&m, repeat);
    EXPECT_EQ(skvtest::entry_texts(repeat->GetSubmenu(), &m), (V{"host one"}));
    EXPECT_EQ(run(child(&m, repeat->GetSubmenu(), "host one")), (V{"QVTERM|-C \"host one\""}));
    CAppItem* async = child(&m, terms->GetSubmenu(), "Async");
    select(&m, async);
    EXPECT_NE(child(&m, async->GetSubmenu(), "Repeat Dial Async"), nullptr);
    // FTP: a repeated text runs as a blank and the text.
    CAppItem* ftp = child(&m, root->GetSubmenu(), "FTP");
    // The text goes straight into the history without a launch. This has to precede select(),
    // because the repeat list is built from the history as the menus fill.
    HistoryAdd("ftp.example", CHistorySection("FTP History", SkvInstance()));
    select(&m, ftp);
    // The label ends in a blank, and child() compares the whole text, so the blank must stay.
    CAppItem* again = child(&m, ftp->GetSubmenu(), "Repeat FTP To ");
    ASSERT_NE(again, nullptr);
    select(&m, again);
    EXPECT_EQ(run(child(&m, again->GetSubmenu(), "ftp.example")), (V{"QVFTP|ftp.example"}));
    EXPECT_EQ(HistoryTexts("FTP History"), (V{"ftp.example"}));  // not added again
  }
  ReleaseSettings();
  platform::testing::unregister_program(kTerm);
  platform::testing::unregister_program(kFtp);
}

// One entry stands for four local pages and changes its label each time a menu opening is
// completed. Choosing it opens the page whose label is showing, so label and target must move
// together.
TEST_F(SkvTest, LocalPagesRotateAndOpenFileUrls) {
  platform::testing::register_program(kBrowser, recorder<kBrowser>);
  AcquireSettings();
  {
    CLauncherMenu m(SkvInstance(), 0, nullptr, 100, 1200);
    CAppItem* root = NewLauncherRoot(&m, nullptr);
    m.AddItem(root);
    CAppItem* pages = child(&m, root->GetSubmenu(), "Product Information");
    ASSERT_NE(pages, nullptr);
    std::vector<std::string> labels;
    // The first round still shows the first label and each later round moves on by one. Five
    // rounds therefore show all four labels and then the first again, which proves the wrap.
    for (int i = 0; i < 5; ++i) {
      m.OnInitMenu();
      m.OnInitMenuDone();
      labels.push_back(pages->GetText());
    }
    EXPECT_EQ(labels, (V{"Product Information", "Skyvane !", "Skyhome !", "Hot Links", "Product Information"}));
    // OnInitMenuDone alone moves the label. From "Product Information" two calls pass "Skyvane !"
    // and stop at "Skyhome !", so the run below must open skyhome.htm.
    m.OnInitMenuDone();
    m.OnInitMenuDone();
    EXPECT_STREQ(pages->GetText(), "Skyhome !");
    EXPECT_EQ(run(pages), (V{"DRIFTGLASS|-u file://localhost/C:/QVSUITE/skyhome.htm"}));
  }
  ReleaseSettings();
  platform::testing::unregister_program(kBrowser);
}

// Registered message numbers are known only at run time, so the window procedure compares them
// with if and not in a switch. They must be filled in before a window of these classes is created.
UINT g_retrieve = 0, g_get = 0, g_show = 0;
LPARAM g_retrieve_lparam = 0;
std::string g_shown_group;
HWND g_news_window = nullptr;
// One procedure plays both the mail and the news window and notes what the launcher sends them.
// The group text arrives as a pointer, so it is copied while the message is being handled.
LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == g_retrieve) {
    g_retrieve_lparam = l;
    return 0;
  }
  // The mail window shares this procedure, so the handle test lets only the news window answer.
  // The answer goes back through the pointer in lParam.
  if (msg == g_get && g_news_window == hwnd) {
    *reinterpret_cast<HWND*>(l) = hwnd;
    return 0;
  }
  if (msg == g_show) {
    g_shown_group = reinterpret_cast<const char*>(l);
    return 0;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(SkvTest, RetrieveNowAndTheDiscussionEntry) {
  // The same string gives the same message number throughout a session, so the test and the
  // launcher agree on it without a shared constant.
  g_retrieve = RegisterWindowMessage("SKVANE_MESSAGE_RETRIEVE_NOW!");
  g_get = RegisterWindowMessage("NEWSGETWINDOW");
  g_show = RegisterWindowMessage("NEWSSHOWGROUP");
  WNDCLASS wc{};
  wc.lpfnWndProc = stand_in_proc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "MAILClass";
  RegisterClass(&wc);
  wc.lpszClassName = "LarchNewsFrame";
  RegisterClass(&wc);
  HWND mail = CreateWindow("MAILClass", "Mail", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                           GetModuleHandle(nullptr), nullptr);
  // Current names the user, and the news program's file below maps that same name to the user's
  // own configuration. Both must say pat, or the servers cannot be found.
  write_file(ConfigFilePath("MAIL.EXE", "MAIL", "MAIL.CFG"), "[Mail Users]\r\nCurrent=pat\r\npat=C:\\MAIL\\PAT\r\n");
  write_file(ConfigFilePath("LARCHNEWS.EXE", "LARCHNEWS", "QVNEWS.CFG"),
             "[UserConfigurationFiles]\r\npat=C:\\NEWS\\PAT.CFG\r\n");
  write_file("C:\\NEWS\\PAT.CFG",
             "[LarchNews]\r\nServerNames=a,b\r\n[a]\r\nName=news.a\r\nPort=119\r\nSubscribed=C:\\NEWS\\A.SUB\r\n"
             "[b]\r\nName=news.b\r\nPort=119\r\nSubscribed=C:\\NEWS\\MISSING.SUB\r\n");
  // A group counts as subscribed only when a blank follows the colon. Of these three lines comp.x
  // and alt.z are listed, while comp.y is left out. Server b names a file that does not exist and
  // shows "(Empty)".
  write_file("C:\\NEWS\\A.SUB", "comp.x: S 1-9\ncomp.y:S 1-9\nalt.z: S\n");
  platform::testing::register_program(kNews, recorder<kNews>);
  HostFrame f;
  CLauncherMenu* m = f.init(0x89);
  ASSERT_NE(m, nullptr);
  BOOL h;
  SKVANE_HANDLEMESSAGE(m, f.hwnd, WM_INITMENU, 0, 0, &h);  // records the host window
  CAppItem* mailer = child(m, m->Root()->GetSubmenu(), "Corvell Pro");
  select(m, mailer);
  run(child(m, mailer->GetSubmenu(), "Retrieve Now"));
  MSG msg;
  while (PeekMessage(&msg, mail, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(g_retrieve_lparam, reinterpret_cast<LPARAM>(f.hwnd));
  CAppItem* news = child(m, m->Root()->GetSubmenu(), "Confabula");
  select(m, news);
  EXPECT_EQ(skvtest::entry_texts(news->GetSubmenu(), m), (V{"Open Newsgroup:", "-", "a", "b"}));
  CAppItem* a = child(m, news->GetSubmenu(), "a");
  select(m, a);
  EXPECT_EQ(skvtest::entry_texts(a->GetSubmenu(), m), (V{"comp.x", "alt.z"}));
  CAppItem* b = child(m, news->GetSubmenu(), "b");
  select(m, b);
  EXPECT_EQ(skvtest::entry_texts(b->GetSubmenu(), m), (V{"(Empty)"}));
  EXPECT_EQ(run(child(m, a->GetSubmenu(), "comp.x")), (V{"LARCHNEWS|-snews://news.a:119/comp.x"}));
  // A running news program answers NEWSGETWINDOW and shows the group itself.
  g_news_window = CreateWindow("LarchNewsFrame", "News", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                               GetModuleHandle(nullptr), nullptr);
  select(m, news);
  a = child(m, news->GetSubmenu(), "a");
  select(m, a);
  // Nothing is started this time: the running window gets the full address in the show message,
  // the same form that the command line carries after -s.
  EXPECT_TRUE(run(child(m, a->GetSubmenu(), "alt.z")).empty());
  EXPECT_EQ(g_shown_group, "news://news.a:119/alt.z");
  DestroyWindow(g_news_window);
  g_news_window = nullptr;
  // Logged out: the login entry instead of the servers.
  write_file(ConfigFilePath("MAIL.EXE", "MAIL", "MAIL.CFG"), "[Mail Users]\r\n");
  // A new WM_INITMENU makes the launcher look at the user again. The news entry itself stays
  // valid, and only its sub-menu is filled afresh.
  SKVANE_HANDLEMESSAGE(m, f.hwnd, WM_INITMENU, 0, 0, &h);
  select(m, news);
  EXPECT_EQ(skvtest::entry_texts(news->GetSubmenu(), m), (V{"Open Newsgroup:", "-", "Login to Confabula"}));
  // A window class cannot be unregistered while one of its windows exists, so the windows go
  // first.
  DestroyWindow(mail);
  UnregisterClass("MAILClass", GetModuleHandle(nullptr));
  UnregisterClass("LarchNewsFrame", GetModuleHandle(nullptr));
  platform::testing::unregister_program(kNews);
}

DWORD g_callback_code = 0;
// Stores the code it was called with and answers 7, an arbitrary value that shows whether the
// host's answer is handed back as the result of OnCommand.
LONG toolbar_callback(LPVOID, WORD, DWORD code) {
  g_callback_code = code;
  return 7;
}

TEST_F(SkvTest, ExitToolbarCallsTheHostAndTheOldCreationEntryComplains) {
  HostFrame f;
  HMENU given = CreatePopupMenu();
  CLauncherMenu* m = f.init(0x4C, 20000, 24000, toolbar_callback, given);
  ASSERT_NE(m, nullptr);
  CAppItem* exit = child(m, m->Root()->GetSubmenu(), "Exit LarchToolBar");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->OnCommand(exit->CommandId(), f.hwnd, 0), 7);
  EXPECT_EQ(g_callback_code, 0x4CEDu);
  HMENU target = CreateMenu();
  AppendMenu(target, MF_STRING, 1, "One");
  platform::testing::clear_message_boxes();
  // The old entry reports the call in a box but still builds a working launcher. Its popup goes in
  // at position 0, so the target grows from one entry to two and "One" moves down.
  CLauncherMenu* old = SKVANE_CREATE(f.hwnd, target, 0, 30000, 31000, 0, 0, 0, 0);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(platform::testing::message_boxes().size(), 1u);
  EXPECT_EQ(platform::testing::message_boxes()[0].text, "ERROR - INVALID CALL TO SKVANE_Create");
  EXPECT_EQ(GetMenuItemCount(target), 2);
  EXPECT_EQ(GetSubMenu(target, 0), old->Root()->GetSubmenu());
  // The launcher is released before the menu is destroyed, because DestroyMenu takes attached
  // sub-menus with it. The two calls with null must simply return.
  SKVANE_RELEASE(old);
  SKVANE_RELEASE(nullptr);
  SKVANE_UNINITIALIZE(nullptr);
  DestroyMenu(target);
}

}  // namespace

namespace {

TEST_F(SkvTest, RefusedSecondInstanceIsBroughtForwardAndOtherCodesAreShown) {
  HostFrame f;  // the test program's own main window: no parent, no owner, a menu
  std::string self = platform::testing::program_folder();
  // WinExec is made to answer 16 for the program that owns the frame. The launcher should then
  // restore and enable the existing window and report success, so the frame is first minimized and
  // disabled to make both effects visible.
  platform::testing::set_winexec_result("SKYVANEMENU_TEST.EXE", 16);
  ShowWindow(f.hwnd, SW_MINIMIZE);
  EnableWindow(f.hwnd, FALSE);
  platform::testing::clear_message_boxes();
  WORD r = LaunchProgram("SKYVANEMENU_TEST.EXE", "", 0, 1);
  EXPECT_GT(r, 32);
  EXPECT_FALSE(IsIconic(f.hwnd));
  EXPECT_TRUE(IsWindowEnabled(f.hwnd));
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  // 16 with no window of that program: the box with the text for 16.
  platform::testing::set_winexec_result("NOWINDOW.EXE", 16);
  EXPECT_EQ(LaunchProgram("NOWINDOW.EXE", "", 0, 1), 16);
  // 0 (out of memory) shows its text and is answered as 8, not as "started".
  platform::testing::set_winexec_result("NOMEMORY.EXE", 0);
  EXPECT_EQ(LaunchProgram("NOMEMORY.EXE", "", 0, 1), 8);
  platform::testing::set_winexec_result("BADFORMAT.EXE", 11);
  EXPECT_EQ(LaunchProgram("BADFORMAT.EXE", "", 0, 1), 11);
  // The boxes have piled up since the clear above: one each for 16, 0 and 11, in the order of the
  // calls. The refusal that found a window added none.
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].text.find("second instance"), std::string::npos);
  EXPECT_EQ(boxes[1].text, "System was out of memory, executable file was corrupt, or relocations were invalid");
  EXPECT_NE(boxes[2].text.find("Executable file was invalid"), std::string::npos);
  // 33 lies in the range that means "started", so the forced failures do not reach later tests.
  for (const char* p : {"SKYVANEMENU_TEST.EXE", "NOWINDOW.EXE", "NOMEMORY.EXE", "BADFORMAT.EXE"})
    platform::testing::set_winexec_result(p, 33);
  char base[64];
  // Directory, extension and arguments are all dropped. The dot in DIR.X comes before the last
  // backslash and must not be taken for the start of the extension; in "D:prog" the colon ends the
  // prefix.
  EXPECT_TRUE(ProgramBaseName(base, "C:\\DIR.X\\TAMBREL.EXE 2"));
  EXPECT_STREQ(base, "TAMBREL");
  EXPECT_TRUE(ProgramBaseName(base, "D:prog"));
  EXPECT_STREQ(base, "prog");
  EXPECT_FALSE(ProgramBaseName(base, ""));
}

TEST_F(SkvTest, InternetShortcutFilesGiveTheirUrl) {
  write_file("C:\\FAV\\Site.url", "[InternetShortcut]\r\nURL=http://site/\r\n");
  write_file("C:\\FAV\\Empty.url", "[InternetShortcut]\r\n");
  EXPECT_EQ(ReadUrlFile("C:\\FAV\\Site.url"), "http://site/");
  EXPECT_EQ(ReadUrlFile("C:\\FAV\\Empty.url"), "");
  CFileFinder finder;
  std::vector<std::string> names;
  for (BOOL ok = finder.FindFirst("C:\\FAV", "*.url", 0); ok; ok = finder.FindNext()) names.push_back(finder.Name());
  // The order in which files are found is not fixed, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (V{"Empty.url", "Site.url"}));
}

}  // namespace

namespace {

// Plays a host that supplies its own selection: for this one code it clears the window handle
// behind data, puts a text on the clipboard and answers 1. Other codes get 0.
LONG selection_callback(LPVOID data, WORD, DWORD code) {
  if (code != 0x4CEC) return 0;
  *static_cast<HWND*>(data) = nullptr;
  OpenClipboard(nullptr);
  EmptyClipboard();
  // The text needs 18 of the 32 bytes, terminator included. Once SetClipboardData has taken the
  // block it belongs to the clipboard, so it is not freed here.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
  std::strcpy(static_cast<char*>(GlobalLock(h)), "http://from-host/");
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  return 1;
}

TEST_F(SkvTest, ToolbarShooterTakesTheSelectionFromTheHost) {
  platform::testing::register_program(kBrowser, recorder<kBrowser>);
  skvtest::set_driftglass_default();
  HostFrame f;
  CLauncherMenu* m = f.init(0x4C, 20000, 24000, selection_callback, CreatePopupMenu());
  ASSERT_NE(m, nullptr);
  CAppItem* group = child(m, m->Root()->GetSubmenu(), "Shoot Selected Text As");
  ASSERT_NE(group, nullptr);
  CAppItem* url = child(m, group->GetSubmenu(), "Driftglass URL");
  ASSERT_NE(url, nullptr);
  // The URL library starts the default browser with the URL as its one argument.
  EXPECT_EQ(run(url), (V{"DRIFTGLASS|\"http://from-host/\""}));
  // A host that cannot give the selection: the box, nothing started.
  m->SetHostCallback(nullptr);
  platform::testing::clear_message_boxes();
  EXPECT_TRUE(run(url).empty());
  ASSERT_EQ(platform::testing::message_boxes().size(), 1u);
  EXPECT_EQ(platform::testing::message_boxes()[0].text, "Failed to retrieve selection");
  EXPECT_EQ(platform::testing::message_boxes()[0].caption, "Skyvane Shooter");
  platform::testing::unregister_program(kBrowser);
}

TEST_F(SkvTest, ACommandChosenInTheTrackedPopupRuns) {
  skvtest::set_driftglass_default();
  HostFrame f;
  bool configured = false;
  platform::testing::on_dialog("Skyvane Configuration", [&](HWND dlg) {
    configured = true;
    platform::testing::ui_click_control(dlg, IDCANCEL);
  });
  // Both handlers are set beforehand because tracking the popup is modal: the call returns only
  // after a choice was made and the dialog it opened was closed.
  platform::testing::on_menu([&](HMENU popup) {
    int last = GetMenuItemCount(popup) - 1;  // "Configure..."
    platform::testing::ui_click_menu_item(nullptr, popup, last);
  });
  EXPECT_TRUE(SKVANE_TRACKSKVANEPOPUP(f.hwnd, 0, 60, 60, 0, 0));
  EXPECT_TRUE(configured);
  EXPECT_EQ(SkvSettings(), nullptr);  // the pop-up's use of the settings is given back
}

}  // namespace
