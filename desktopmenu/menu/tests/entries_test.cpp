// The entries' command lines against recording stand-ins of the other programs, built from
// fixtures of those programs' files; URL opening; program launching failures; the mail
// program's window; the shooter's selection copy; the support sub-menu.
#include "skv_host_frame.h"

#include <platform/clock.h>
#include <skv_mailglue.h>

#include <cstring>

namespace {

using skvtest::recorded;
using skvtest::recorder;
using skvtest::SkvTest;
using skvtest::set_default_browser;
using skvtest::write_file;
using skvtest::HostFrame;

// Each name here appears in three places: this list, the registrations in SetUp and the loop in
// TearDown. A program missing from the last stays registered for later tests.
constexpr char kFtp[] = "QVFTP", kTerm[] = "QVTERM", k3270[] = "QV3270", kTalk[] = "QVTALK", kBrowser[] = "DRIFTGLASS",
               kNews[] = "LARCHNEWS", kConf[] = "OSTRELLE", kArchie[] = "QVARCHIE", kTambrel[] = "TAMBREL";

// Builds a launcher menu without a host window and replaces the programs it starts with recorders.
// Tests write their fixture files after SetUp, which works because a sub-menu reads its program's
// file when it is opened, so write_file has to come before open().
class EntriesTest : public SkvTest {
 protected:
  void SetUp() override {
    SkvTest::SetUp();
    using platform::testing::register_program;
    register_program(kFtp, recorder<kFtp>);
    register_program(kTerm, recorder<kTerm>);
    register_program(k3270, recorder<k3270>);
    register_program(kTalk, recorder<kTalk>);
    register_program(kBrowser, recorder<kBrowser>);
    register_program(kNews, recorder<kNews>);
    register_program(kConf, recorder<kConf>);
    register_program(kArchie, recorder<kArchie>);
    register_program(kTambrel, recorder<kTambrel>);
    AcquireSettings();
    menu_ = new CLauncherMenu(SkvInstance(), 0, nullptr, 100, 1200);
    root_item_ = NewLauncherRoot(menu_, nullptr);
    menu_->AddItem(root_item_);
  }
  void TearDown() override {
    // The menu goes first, while its programs are still registered and before the base fixture
    // cleans up. The root item is not deleted separately, since it was handed over by AddItem.
    delete menu_;
    for (const char* p : {kFtp, kTerm, k3270, kTalk, kBrowser, kNews, kConf, kArchie, kTambrel})
      platform::testing::unregister_program(p);
    SkvTest::TearDown();
  }
  // The entry labelled text in menu (the root's sub-menu when menu is 0).
  CAppItem* entry(const std::string& text, HMENU menu = nullptr) {
    if (!menu) menu = root_item_->GetSubmenu();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      HMENU sub = GetSubMenu(menu, i);
      // The two lookups differ because a popup is known to the menu by its handle and a plain
      // entry by its command id.
      CMenuItem* it = sub ? menu_->FindPopup(sub) : menu_->FindItem(GetMenuItemID(menu, i), TRUE, 0);
      if (it && text == it->GetText()) return static_cast<CAppItem*>(it);
    }
    return nullptr;
  }
  // Passes null through, so that open(entry(...)) can be nested and the ASSERT_NE after it reports
  // a missing label instead of a crash.
  CAppItem* open(CAppItem* popup) {
    if (popup) menu_->OnMenuSelect(static_cast<UINT>(reinterpret_cast<uintptr_t>(popup->GetSubmenu())), MF_POPUP,
                                   root_item_->GetSubmenu());
    return popup;
  }
  // A null entry starts nothing and gives an empty list, so a missing label fails the comparison
  // with the expected command line.
  std::vector<std::string> run(CAppItem* child) {
    recorded().clear();
    if (child) child->OnCommand(child->CommandId(), nullptr, 0);
    platform::testing::run_until_idle();
    return recorded();
  }
  // Hands the text to the program entry directly, as though it had been typed, so no prompt dialog
  // is needed.
  std::vector<std::string> typed(CAppItem* program, const char* text) {
    recorded().clear();
    program->RunWithText(text);
    platform::testing::run_until_idle();
    return recorded();
  }
  CLauncherMenu* menu_ = nullptr;
  CAppItem* root_item_ = nullptr;
};

using V = std::vector<std::string>;

// Stored hosts are the keys of the section and run with -c and quotes even when they hold no
// blank. Typed text has no switch and is quoted only when it needs it.
TEST_F(EntriesTest, FtpStoredTypedAndMakerSiteCommandLines) {
  write_file(ConfigFilePath("QVFTP.EXE", "QVFTP", "QVFTP.CFG"), "[FTP HOST]\r\nftphost=\r\nmy host=\r\n");
  CAppItem* ftp = open(entry("FTP"));
  ASSERT_NE(ftp, nullptr);
  EXPECT_EQ(skvtest::entry_texts(ftp->GetSubmenu(), menu_),
            (V{"FTP To:", "-", "Veltrane FTP Server", "-", "ftphost", "my host"}));
  EXPECT_EQ(run(entry("ftphost", ftp->GetSubmenu())), (V{"QVFTP|-c \"ftphost\""}));
  open(ftp);
  EXPECT_EQ(run(entry("my host", ftp->GetSubmenu())), (V{"QVFTP|-c \"my host\""}));
  open(ftp);
  EXPECT_EQ(run(entry("Veltrane FTP Server", ftp->GetSubmenu())), (V{"QVFTP|ftp.veltrane.example"}));
  EXPECT_EQ(typed(ftp, "ftphost"), (V{"QVFTP|ftphost"}));
  // Only typed text enters the history: the runs of "my host" and of the maker's server before
  // this left nothing in it.
  EXPECT_EQ(HistoryTexts("FTP History"), (V{"ftphost"}));
  EXPECT_EQ(typed(ftp, "two words"), (V{"QVFTP|\"two words\""}));
  // A double quote or a control character: a box, nothing started.
  platform::testing::clear_message_boxes();
  // Placed between quotes, this text would close the argument early and turn -x into a switch of
  // its own. Such input is therefore refused before anything is started, with one box for each
  // attempt.
  EXPECT_TRUE(typed(ftp, "a\" -x \"b").empty());
  EXPECT_TRUE(typed(ftp, "line\nbreak").empty());
  EXPECT_EQ(platform::testing::message_boxes().size(), 2u);
}

TEST_F(EntriesTest, TerminalSessionAndTalkCommandLines) {
  write_file(ConfigFilePath("QVTERM.EXE", "QVTERM", "QVTERM.CFG"),
             "[Hosts]\r\nh1=\r\n[Hosts_Rlogin]\r\n[Serial_Hosts]\r\n555 1234=\r\n");
  // Here the hosts are section names. The _alias_ prefix counts in either case and may be followed
  // by a blank or a colon, so these sections give Host1 and X1, while Settings is passed over.
  write_file(ConfigFilePath("QV3270.EXE", "QV3270", "QV3270.CFG"), "[_Alias_ Host1]\r\n[Settings]\r\n[_alias_:X1]\r\n");
  // Talk takes its labels from the values and not from the keys, so k1 shows as "pat" and the
  // empty k2 still gets an entry with an empty label.
  write_file(ConfigFilePath("QVTALK.EXE", "QVTALK", "QVTALK.CFG"), "[Profile]\r\nk1=pat\r\nk2=\r\n");
  CAppItem* terms = entry("Terminals");
  ASSERT_NE(terms, nullptr);
  CAppItem* telnet = open(entry("Telnet", terms->GetSubmenu()));
  ASSERT_NE(telnet, nullptr);
  EXPECT_EQ(skvtest::entry_texts(telnet->GetSubmenu(), menu_), (V{"Telnet To:", "-", "h1"}));
  EXPECT_EQ(run(entry("h1", telnet->GetSubmenu())), (V{"QVTERM|-C \"h1\""}));
  EXPECT_EQ(typed(telnet, "h1"), (V{"QVTERM|h1"}));
  CAppItem* async = open(entry("Async", terms->GetSubmenu()));
  EXPECT_EQ(typed(async, "555"), (V{"QVTERM|-d 555"}));
  // The newest text stands first: "555" was typed after "h1". The stored host run in between is
  // not listed.
  EXPECT_EQ(HistoryTexts("QVTERM"), (V{"555", "h1"}));  // one section for both
  EXPECT_EQ(run(entry("555 1234", async->GetSubmenu())), (V{"QVTERM|-C \"555 1234\""}));
  CAppItem* rlogin = open(entry("Rlogin", terms->GetSubmenu()));
  // The Rlogin section exists but has no keys, and the sub-menu then shows the placeholder alone,
  // without a prompt.
  EXPECT_EQ(skvtest::entry_texts(rlogin->GetSubmenu(), menu_), (V{"(Empty)"}));
  CAppItem* tn = open(entry("TN3270", terms->GetSubmenu()));
  EXPECT_EQ(skvtest::entry_texts(tn->GetSubmenu(), menu_), (V{"TN3270 To:", "-", "Host1", "X1"}));
  EXPECT_EQ(run(entry("X1", tn->GetSubmenu())), (V{"QV3270|-c \"X1\""}));
  CAppItem* talk = open(entry("Talk"));
  EXPECT_EQ(skvtest::entry_texts(talk->GetSubmenu(), menu_), (V{"Talk with:", "-", "pat", ""}));
  // The switch tells the two sources apart: -C for a stored name, -H for typed text.
  EXPECT_EQ(run(entry("pat", talk->GetSubmenu())), (V{"QVTALK|-C pat"}));
  EXPECT_EQ(typed(talk, "bob smith"), (V{"QVTALK|-H \"bob smith\""}));
}

TEST_F(EntriesTest, ConferenceDiscussionArchieAndSearchCommandLines) {
  // A key is split at the angle bracket. The part before it, trailing blank included, is the
  // label, and the part inside is the address put on the command line. A key without brackets is
  // still listed under its whole text.
  write_file(ProgramDirectory() + "VELTRANE.IAB", "[users]\r\nPat <pat@x>=\r\nNoBrackets=\r\n");
  CAppItem* conf = open(entry("Ostrelle tm"));
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(skvtest::entry_texts(conf->GetSubmenu(), menu_), (V{"Invite:", "-", "Pat ", "NoBrackets"}));
  EXPECT_EQ(run(entry("Pat ", conf->GetSubmenu())), (V{"OSTRELLE|-c pat@x"}));
  EXPECT_EQ(typed(conf, "x y"), (V{"OSTRELLE|-c \"x y\""}));
  CAppItem* news = entry("Confabula");
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(typed(news, "comp.x"), (V{"LARCHNEWS|-snews:comp.x"}));
  EXPECT_EQ(HistoryTexts("Confabula History"), (V{"comp.x"}));
  // The search group's prompts run the embedded Archie and WWW search entries.
  CAppItem* search = entry("Search");
  ASSERT_NE(search, nullptr);
  CAppItem* archie_prompt = entry("Archie - tm Search:", search->GetSubmenu());
  ASSERT_NE(archie_prompt, nullptr);
  // The entry found is only the prompt, and running it would ask for text. Its parent is the
  // embedded program entry that accepts the text directly.
  EXPECT_EQ(typed(archie_prompt->parent_item_, "word"), (V{"QVARCHIE|-k word"}));
  CAppItem* web_prompt = entry("WWW Search:", search->GetSubmenu());
  ASSERT_NE(web_prompt, nullptr);
  // The text is encoded for the query: blanks become plus signs and & becomes %26, so that it
  // cannot start a new parameter. The history below keeps the text as it was typed.
  EXPECT_EQ(typed(web_prompt->parent_item_, "two words&more"),
            (V{"DRIFTGLASS|-u http://search.veltrane.example:80/QV/Titles?qt=two+words%26more"}));
  EXPECT_EQ(HistoryTexts("WWW Search History"), (V{"two words&more"}));
}

TEST_F(EntriesTest, HotListFoldersAreFollowedWhereverTheyStand) {
  // Sections is the top folder although it comes second in the file, so a folder may be defined
  // before or after it is named. The unfinished lines after "Home" give no entries, and neither
  // does Loop, which no folder names.
  write_file("C:\\HOT.TXT",
             "[\"Tools\"]\r\n\"Tool page\" <http://tools/>\r\n<<Sections>>\r\n"
             "[\"Sections\"]\r\n  <<Tools>>\r\n\"Home\" <http://home/>\r\n\"bad\r\n<<>\r\n"
             "[\"Loop\"] \r\n");
  write_file(ConfigFilePath("DRIFTGLASS.EXE", "Driftglass", "DRIFTGLASS.CFG"), "[Root HotList]\r\nFile=C:\\HOT.TXT\r\n");
  CAppItem* browser = open(entry("Driftglass"));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(skvtest::entry_texts(browser->GetSubmenu(), menu_),
            (V{"Goto URL:", "-", "Veltrane Home Page", "What's Hot?", "-", "Tools", "Home"}));
  CAppItem* tools = entry("Tools", browser->GetSubmenu());
  ASSERT_NE(tools, nullptr);
  // Tools names Sections again: that folder stays empty instead of nesting for ever.
  EXPECT_EQ(skvtest::entry_texts(tools->GetSubmenu(), menu_), (V{"Tool page", "Sections"}));
  EXPECT_EQ(run(entry("Home", browser->GetSubmenu())), (V{"DRIFTGLASS|-u http://home/"}));

  // A names B and B names A again. The tree comes out as A, B, A, where the second A is kept as a
  // folder but has no children, because its name is already open further up. Without that stop the
  // parsing would not end.
  std::vector<std::string> lines = {"[\"Sections\"]", "<<A>>", "[\"A\"]", "<<B>>", "[\"B\"]", "<<A>>"};
  std::vector<HotNode> tree = ParseHotList(lines, "Sections");
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].children.size(), 1u);
  EXPECT_EQ(tree[0].children[0].title, "B");
  ASSERT_EQ(tree[0].children[0].children.size(), 1u);
  EXPECT_TRUE(tree[0].children[0].children[0].children.empty());
}

TEST_F(EntriesTest, SubscriptionsAddressBookKeysAndQueries) {
  // The blank after the colon decides: comp.y has none and is dropped, as is the line without a
  // colon. The carriage return after alt.z does no harm.
  EXPECT_EQ(ParseSubscriptions("comp.x: S 1-9\ncomp.y:S 1-9\nno colon\nalt.z: S\r\n"), (V{"comp.x", "alt.z"}));
  std::string label, address;
  // The label keeps its trailing blank. Without brackets the address comes back empty rather than
  // left over from the previous call.
  SplitIabKey("Pat <pat>", &label, &address);
  EXPECT_EQ(label, "Pat ");
  EXPECT_EQ(address, "pat");
  SplitIabKey("Nobody", &label, &address);
  EXPECT_EQ(address, "");
  EXPECT_EQ(PercentEncodeQuery("a b/c"), "a+b%2Fc");
}

TEST_F(EntriesTest, LaunchEntriesAndFailures) {
  CAppItem* mail = open(entry("Corvell Pro"));
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(skvtest::entry_texts(mail->GetSubmenu(), menu_),
            (V{"Send Mail To:", "-", "Veltrane Sales", "Veltrane US Domestic Support", "Veltrane International Support",
               "-", "Send Tambrel", "Send Wrenlet", "-", "Start Outbox", "Retrieve Now"}));
  // The entry passes 2 as the program's argument, the same form that is launched by hand as
  // "WRENLET.EXE 2" below.
  EXPECT_EQ(run(entry("Send Tambrel", mail->GetSubmenu())), (V{"TAMBREL|2"}));
  // No program directory: the path is not found.
  platform::testing::clear_message_boxes();
  EXPECT_EQ(LaunchProgram("NOSUCH.EXE", "", 0, 1), 3);
  ASSERT_EQ(platform::testing::message_boxes().size(), 1u);
  EXPECT_EQ(platform::testing::message_boxes()[0].text, "Path was not found");
  EXPECT_EQ(platform::testing::message_boxes()[0].caption, "Error starting application");
  // With the directory: the missing-program dialog names the program.
  std::filesystem::create_directories(platform::dos_to_host(ProgramDirectory().c_str()));
  std::string message;
  platform::testing::on_dialog_template("#170", [&](HWND dlg) {
    char buf[2048] = "";
    GetDlgItemText(dlg, 1092, buf, sizeof buf);
    message = buf;
    EndDialog(dlg, 2);
  });
  // The result is the launch error and not the answer of the dialog. Both happen to be 2 here, but
  // the next call ends the dialog with 1 and still returns 2.
  EXPECT_EQ(LaunchProgram("WRENLET.EXE 2", "", 0, 1), 2);
  EXPECT_NE(message.find("Unable to find \"WRENLET.EXE 2\""), std::string::npos) << message;
  message.clear();
  platform::testing::on_dialog_template("#170", [&](HWND dlg) {
    char buf[2048] = "";
    GetDlgItemText(dlg, 1092, buf, sizeof buf);
    message = buf;
    EndDialog(dlg, 1);  // the maker's home page
  });
  recorded().clear();
  EXPECT_EQ(LaunchProgram("WRENLET.EXE", "", 0, 1), 2);
  // The name is shown with its extension when arguments were given, and as the bare "WRENLET" when
  // the command was just the file name.
  EXPECT_NE(message.find("Unable to find \"WRENLET\""), std::string::npos);
  platform::testing::run_until_idle();
  EXPECT_EQ(recorded(), (V{"DRIFTGLASS|-u http://www.veltrane.example/"}));
  EXPECT_EQ(LaunchProgram("WRENLET.EXE", "", 0, 0), 2);  // no help offered: silent
}

// ---- URLs ----
std::vector<std::string> g_posted;
UINT g_goto = 0;
// Stands in for the running browser's frame. The message brings a pointer to the URL, which is
// copied on arrival; since it is posted, the launcher's text must still exist after BrowseUrl has
// returned.
LRESULT CALLBACK browser_frame(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == g_goto) {
    g_posted.push_back(reinterpret_cast<const char*>(l));
    return 0;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(EntriesTest, BrowseUrlThroughTheUrlLibraryOrDriftglass) {
  // A default browser: the URL library starts it with the URL as its one argument.
  set_default_browser(true);
  recorded().clear();
  EXPECT_TRUE(BrowseUrl(nullptr, "http://a/", 1));
  platform::testing::run_until_idle();
  EXPECT_EQ(recorded(), (V{"WEBBROWSER|\"http://a/\""}));
  // A browser that cannot be started: the launcher says so, unless asked not to.
  platform::testing::set_winexec_result("SKVWEBBROWSER", 2);
  platform::testing::clear_message_boxes();
  EXPECT_FALSE(BrowseUrl(nullptr, "http://b/", 1));
  ASSERT_EQ(platform::testing::message_boxes().size(), 1u);
  EXPECT_EQ(platform::testing::message_boxes()[0].text, "Failed to launch default browser");
  // With 0 as the last argument the failed start shows no box and is answered TRUE, so such a
  // caller does not learn of the failure from the result.
  EXPECT_TRUE(BrowseUrl(nullptr, "http://b/", 0));
  // A library that is already loaded would go on serving the next call. It is freed before each
  // change of the default browser or the module path, so that the next BrowseUrl starts afresh.
  SkvFreeUrlLibrary();
  set_default_browser(false);
  recorded().clear();
  EXPECT_TRUE(BrowseUrl(nullptr, "http://c/", 1));
  platform::testing::run_until_idle();
  EXPECT_EQ(recorded(), (V{"DRIFTGLASS|-u http://c/"}));
  SkvFreeUrlLibrary();
  unsetenv("QV_MODULE_PATH");  // the URL library is missing
  recorded().clear();
  EXPECT_TRUE(BrowseUrl(nullptr, "http://d/ x", 1));
  platform::testing::run_until_idle();
  EXPECT_EQ(recorded(), (V{"DRIFTGLASS|-u \"http://d/ x\""}));
  // Driftglass running: two posts, both texts still readable when they arrive.
  g_goto = RegisterWindowMessage("MOSAICGOTOURL");
  WNDCLASS wc{};
  wc.lpfnWndProc = browser_frame;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "DriftglassFrame";
  RegisterClass(&wc);
  HWND frame = CreateWindow("DriftglassFrame", "Driftglass", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            GetModuleHandle(nullptr), nullptr);
  recorded().clear();
  EXPECT_TRUE(BrowseUrl(nullptr, "http://e/", 1));
  EXPECT_TRUE(BrowseUrl(nullptr, "http://f/", 1));
  MSG m;
  while (PeekMessage(&m, frame, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(g_posted, (V{"http://e/", "http://f/"}));
  EXPECT_TRUE(recorded().empty());
  DestroyWindow(frame);
  UnregisterClass("DriftglassFrame", GetModuleHandle(nullptr));
}

// ---- the mail program ----
struct MailStandIn {
  bool ready_on_start = true;
  // Keeps the start timer from being set, so the ready atom never appears and the caller's wait
  // has to run out.
  bool never_ready = false;
  bool ready_atom_seen_at_start = false;
  HWND window = nullptr;
};
MailStandIn g_mail;
// Half a second after the start the timer marks the program as ready. The ready atom is added
// before the initializing one is removed, so at no moment are both absent.
LRESULT CALLBACK mail_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  if (msg == WM_TIMER) {
    // The timer would otherwise fire again, and each further GlobalAddAtom would raise the atom's
    // count, so that the single delete in the test would no longer remove it.
    KillTimer(hwnd, 1);
    GlobalAddAtom("Parhelion Mail is ready");
    if (ATOM a = GlobalFindAtom("Parhelion Mail initializing")) GlobalDeleteAtom(a);
  }
  return DefWindowProc(hwnd, msg, w, l);
}
int mail_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  g_mail.ready_atom_seen_at_start = GlobalFindAtom("Parhelion Mail is ready") != 0;
  GlobalAddAtom("Parhelion Mail initializing");
  WNDCLASS wc{};
  wc.lpfnWndProc = mail_proc;
  wc.lpszClassName = "MAILClass";
  RegisterClass(&wc);
  g_mail.window = CreateWindow("MAILClass", "Mail", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  if (!g_mail.never_ready) SetTimer(g_mail.window, 1, 500, nullptr);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
  UnregisterClass("MAILClass", nullptr);
  return 0;
}
// The value 1 means that FindMailWindow has not returned yet. Null cannot serve for that, because
// it is the answer when the wait gives up.
HWND g_found = reinterpret_cast<HWND>(1);
// FindMailWindow blocks while it waits, so it runs in a program of its own and leaves the test
// free to move the clock.
int finder_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  g_found = FindMailWindow();
  return 0;
}

TEST_F(EntriesTest, FindMailWindowClearsAStaleAtomStartsAndWaits) {
  g_mail = MailStandIn{};
  platform::testing::register_program("MAIL", mail_main);
  platform::testing::register_program("SKVFINDER", finder_main);
  platform::testing::set_manual_clock(true);
  GlobalAddAtom("Parhelion Mail is ready");  // left behind by a mail program that is gone
  g_found = reinterpret_cast<HWND>(1);
  WinExec("SKVFINDER", SW_SHOW);
  platform::testing::run_until_idle();
  EXPECT_FALSE(g_mail.ready_atom_seen_at_start);
  EXPECT_EQ(g_found, reinterpret_cast<HWND>(1));  // still waiting for the ready atom
  platform::testing::advance_clock(600);
  platform::testing::run_until_idle();
  EXPECT_EQ(g_found, g_mail.window);
  // Running and ready: found at once, nothing started.
  std::size_t runs = platform::testing::executed_commands().size();
  EXPECT_EQ(FindMailWindow(), g_mail.window);
  EXPECT_EQ(platform::testing::executed_commands().size(), runs);
  PostMessage(g_mail.window, WM_CLOSE, 0, 0);
  platform::testing::run_until_idle();
  // Global atoms outlive the program that added them. Without this the next phase would start with
  // the mail program looking ready.
  if (ATOM a = GlobalFindAtom("Parhelion Mail is ready")) GlobalDeleteAtom(a);
  // A mail program that never gets ready: the wait gives up after 30 seconds.
  g_mail = MailStandIn{};
  g_mail.never_ready = true;
  g_found = reinterpret_cast<HWND>(1);
  WinExec("SKVFINDER", SW_SHOW);
  platform::testing::run_until_idle();
  // At 29000 milliseconds the wait is still on. The further 1500 bring the total to 30500, past
  // the limit of 30 seconds, and the answer becomes null.
  platform::testing::advance_clock(29000);
  EXPECT_EQ(g_found, reinterpret_cast<HWND>(1));
  platform::testing::advance_clock(1500);
  platform::testing::run_until_idle();
  EXPECT_EQ(g_found, nullptr);
  PostMessage(g_mail.window, WM_CLOSE, 0, 0);
  platform::testing::run_until_idle();
  if (ATOM a = GlobalFindAtom("Parhelion Mail initializing")) GlobalDeleteAtom(a);
  platform::testing::set_manual_clock(false);
  platform::testing::unregister_program("MAIL");
  platform::testing::unregister_program("SKVFINDER");
}

// ---- the shooter ----
LRESULT CALLBACK source_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // 300 is the id of the Copy entry in this window's Edit menu. The window answers it like a real
  // program, by replacing the clipboard with its selection.
  if (msg == WM_COMMAND && LOWORD(w) == 300) {
    OpenClipboard(hwnd);
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
    std::strcpy(static_cast<char*>(GlobalLock(h)), "http://picked/");
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
    return 0;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

std::string clipboard_text() {
  CStr t;
  return ReadClipboardText(nullptr, &t) ? t.str() : std::string("<none>");
}
void set_clipboard(const char* text) {
  OpenClipboard(nullptr);
  EmptyClipboard();
  // One byte more than the length leaves room for the terminator. The clipboard owns the block
  // after SetClipboardData, so there is no GlobalFree.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
  std::strcpy(static_cast<char*>(GlobalLock(h)), text);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
}

TEST_F(EntriesTest, ShooterCopiesTheSelectionAndPutsTheClipboardBack) {
  skvtest::set_driftglass_default();
  WNDCLASS wc{};
  wc.lpfnWndProc = source_proc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "SkvSource";
  RegisterClass(&wc);
  HMENU bar = CreateMenu();
  HMENU edit = CreatePopupMenu();
  AppendMenu(edit, MF_STRING, 299, "&Undo");
  AppendMenu(edit, MF_STRING, 300, "&Copy\tCtrl+C");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  HWND src = CreateWindow("SkvSource", "Source", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, bar,
                          GetModuleHandle(nullptr), nullptr);
  ShowWindow(src, SW_SHOW);
  set_clipboard("old text");
  int pos = -1;
  // The search ignores the ampersand and the shortcut after the tab, so "Copy" matches
  // "&Copy\tCtrl+C" at position 1.
  EXPECT_TRUE(FindMenuEntry(edit, "Copy", &pos, nullptr));
  EXPECT_EQ(pos, 1);
  // The Driftglass URL shooter takes the selection and opens it.
  CAppItem* shoot = nullptr;
  HostFrame f;
  CLauncherMenu* m = f.init(0x89);
  ASSERT_NE(m, nullptr);
  CMenuItem* group = m->FindPopup(GetSubMenu(m->Root()->GetSubmenu(), 2));
  ASSERT_NE(group, nullptr);
  for (int i = 0; i < GetMenuItemCount(group->GetSubmenu()); ++i) {
    CMenuItem* it = m->FindItem(GetMenuItemID(group->GetSubmenu(), i), TRUE, 0);
    if (it && std::string(it->GetText()) == "Driftglass URL") shoot = static_cast<CAppItem*>(it);
  }
  ASSERT_NE(shoot, nullptr);
  // The shooter copies from the active window. The handle passed to OnCommand is the host's, yet
  // the text has to come from this one.
  SetActiveWindow(src);
  recorded().clear();
  shoot->OnCommand(shoot->CommandId(), f.hwnd, 0);
  platform::testing::run_until_idle();
  EXPECT_EQ(recorded(), (V{"DRIFTGLASS|\"http://picked/\""}));
  // The selection travelled through the clipboard, so the user's own text must be back once the
  // URL has been opened.
  EXPECT_EQ(clipboard_text(), "old text");
  EXPECT_EQ(HistoryTexts("Driftglass History"), (V{"http://picked/"}));
  // A grayed Copy gives nothing and does not fall back; the clipboard still comes back.
  EnableMenuItem(edit, 300, MF_BYCOMMAND | MF_GRAYED);
  EXPECT_FALSE(CopySelectionFromWindow(src));
  EXPECT_EQ(clipboard_text(), "old text");
  ShowWindow(src, SW_MINIMIZE);
  EXPECT_FALSE(CopySelectionFromWindow(src));
  DestroyWindow(src);
  // An edit control: its selection; an empty selection gives nothing.
  HWND holder = CreateWindow("SkvSource", "Holder", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             GetModuleHandle(nullptr), nullptr);
  HWND ed = CreateWindow("EDIT", "hello world", WS_CHILD | WS_VISIBLE, 0, 0, 150, 20, holder, nullptr,
                         GetModuleHandle(nullptr), nullptr);
  SendMessage(ed, EM_SETSEL, 0, MAKELPARAM(0, 5));
  // On success the copied text stays on the clipboard for the caller to read, and the caller must
  // then put the old content back with SkvRestoreClipboard. After a failed copy, as with the
  // grayed entry above, it is already back.
  EXPECT_TRUE(CopySelectionFromWindow(ed));
  EXPECT_EQ(clipboard_text(), "hello");
  SkvRestoreClipboard();
  EXPECT_EQ(clipboard_text(), "old text");
  SendMessage(ed, EM_SETSEL, 2, MAKELPARAM(2, 2));
  // 2 means an edit control with nothing selected, and 1, as for the holder below, a window that
  // is not an edit control.
  EXPECT_EQ(CopyFromEditControl(ed), 2);
  EXPECT_FALSE(CopySelectionFromWindow(ed));
  EXPECT_EQ(CopyFromEditControl(holder), 1);
  DestroyWindow(holder);
  UnregisterClass("SkvSource", GetModuleHandle(nullptr));
}

// ---- support sub-menu ----
TEST_F(EntriesTest, SupportEntriesInTheHelpMenuAndTheSystemMenu) {
  set_default_browser(true);
  write_file(ProgramDirectory() + "support.sup",
             "[Global]\r\nEnableDefApp=1\r\nAboutURL=a\r\nTechSupportURL=t\r\nRegisterURL=r\r\n"
             "[EDITVIEW]\r\nFaqURL=f\r\nOnLineDocURL=d\r\n");
  SupportStart(SkvInstance());
  HostFrame f;
  HMENU help = GetSubMenu(GetMenu(f.hwnd), 1);
  AppendMenu(help, MF_STRING, 102, "&Contents");
  // Flags 4 and 8 together are refused with 0. The refused attach leaves no trace in the call log
  // checked below.
  EXPECT_EQ(QVSUPPATTACH(f.hwnd, 500, "EDITVIEW", 4 | 8, 0), 0u);
  ULONG_PTR h = QVSUPPATTACH(f.hwnd, 500, "EDITVIEW", 4 | 2, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(skvtest::entry_texts(help, nullptr),
            (V{"&About", "-", "&Tech Support Web Site", "Online &Manual", "-", "Support &Wizard", "-",
               "&Register With Us", "&Contents", "About &Veltrane"}));
  EXPECT_EQ(QVSUPPONCOMMANDRANGE(h, 500, "text"), 1u);
  QVSUPPONCOMMANDRANGE(h, 504, "");
  QVSUPPONCOMMANDRANGE(h, 505, "");
  QVSUPPONCOMMANDRANGE(h, 507, "");  // outside the range: ignored
  EXPECT_STREQ(std::getenv("SKV_SUPP_CALLS"), "HLBegin:EDITVIEW:500:6;TechSupp;AppFAQ:EDITVIEW;");
  QVSUPPDETACH(h);
  EXPECT_STREQ(std::getenv("SKV_SUPP_CALLS"), "HLBegin:EDITVIEW:500:6;TechSupp;AppFAQ:EDITVIEW;UnRegister;");

  ULONG_PTR s = QVSUPPATTACH(f.hwnd, 600, "EDITVIEW", 8 | 16 | 1, 0);
  ASSERT_NE(s, 0u);
  HMENU sys = GetSystemMenu(f.hwnd, FALSE);
  int n = GetMenuItemCount(sys);
  // With these flags the entries form a popup of their own at the end of the system menu, hence
  // index n - 1.
  EXPECT_EQ(skvtest::entry_texts(GetSubMenu(sys, n - 1), nullptr),
            (V{"About &Veltrane", "&Order Now", "-", "Support &Wizard", "-", "Online &Manual",
               "&Tech Support Web Site"}));
  recorded().clear();
  SkvFreeUrlLibrary();
  set_default_browser(false);
  // Command ids count from the base given at the attach, so 603 is offset 3 from 600. With the URL
  // library freed and no default browser, the order page goes to Driftglass.
  QVSUPPONCOMMANDRANGE(s, 603, "");  // the order page through the URL entry
  platform::testing::run_until_idle();
  EXPECT_EQ(recorded(), (V{"DRIFTGLASS|-u http://www.veltrane.example/order.htm"}));
  QVSUPPDETACH(s);

  // No URL keys: only the wizard and a separator.
  write_file(ProgramDirectory() + "support.sup", "[Global]\r\nEnableDefApp=1\r\n");
  HMENU help2 = CreatePopupMenu();
  AppendMenu(help2, MF_STRING, 1, "H1");
  AppendMenu(help2, MF_STRING, 2, "H2");
  HMENU bar = GetMenu(f.hwnd);
  // The new popup stands last on the bar, and the next attach puts its entries there, ahead of H1
  // and H2, and not into the first help menu.
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help2), "&More Help");
  unsetenv("QV_MODULE_PATH");  // and the support library missing
  platform::testing::hide_module("QVSUPP", true);
  // The attach succeeds although the support library cannot be loaded. The user hears of it only
  // when an entry is chosen.
  ULONG_PTR t = QVSUPPATTACH(f.hwnd, 700, "OTHER", 4 | 2, 0);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(skvtest::entry_texts(help2, nullptr), (V{"Support &Wizard", "-", "H1", "H2"}));
  platform::testing::clear_message_boxes();
  QVSUPPONCOMMANDRANGE(t, 700, "");
  ASSERT_EQ(platform::testing::message_boxes().size(), 1u);
  EXPECT_EQ(platform::testing::message_boxes()[0].text, "Can't load QVSupp.DLL");
  QVSUPPDETACH(t);
}

}  // namespace
