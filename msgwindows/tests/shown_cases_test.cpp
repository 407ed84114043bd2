// Read windows opened the way a host opens them, through the VIEWMESSAGE verb: messages out of
// an mbox written by mutt (fields, Sender row, priority, the collapsed choice carried to the
// next window), the sender's picon from a picon tree or from an X-Face made by compface, the
// collapsed envelope kept across the HTML and text switch, and a typed URL equal to the first
// history entry, which must not be fetched again.
#include <mailinfo.h>
#include <platform/gdi_testing.h>
#include <platform/peer_process.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <qvpicons.h>
#include <win/kernel.h>

#include <unistd.h>

#include <functional>

#include "fake_edit_view_host.h"
#include "msgwindows/frames.h"
#include "msgwindows/header_ops.h"
#include "msgwindows/html_notify.h"
#include "msgwindows/verbs.h"
#include "msgwindows/view_dialog.h"
#include "msgwindows/view_view.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

// Opens read windows through the VIEWMESSAGE verb on a fake host and checks them by their real
// controls. view_message closes the window before it, parses the text into viewer_.message, sets
// flag group 0 and returns the view behind the handle the host was last told of. The tests then
// work through that view's envelope pane, WM_COMMAND messages and, for fetched pages, the request
// log of a local server. verbs_, viewer_ and window_ are shared by the helpers, so one window is
// open at a time. The two tests that need mutt, compface or pamtogif skip themselves when a tool
// is missing.
class ShownCasesTest : public mwtest::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    ASSERT_EQ(S_OK, GETEDITVIEWOBJECT(IID_IEDITVIEWVERBS, reinterpret_cast<void**>(&verbs_)));
  }
  // The window is destroyed before the verb object is released and while viewer_ still lives.
  // verbs_ can be null here, because gtest runs TearDown even after a failed assertion in SetUp.
  void TearDown() override {
    close();
    if (verbs_) verbs_->Release();
    mailinfo::set_current_user("");
    PaneTest::TearDown();
  }
  // A read window on the message through the verb; its message view, or null.
  CViewView* view_message(const std::string& text, DWORD group0 = 0x1 | 0x4) {
    close();
    // The record may be freed because close() has already destroyed the window that showed it; in
    // the other order that window would be left with a dangling message.
    mail_free_message(viewer_.message);
    viewer_.message = ParseTestMessage(mwtest::crlf(text));
    // All 32 bits of group 0 are dropped so that nothing carries over from the window before. The
    // other groups stay as they are, which lets the picon test set its group 3 bit before it calls
    // this.
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, group0);
    // The handles in new_messages pile up over the calls of one test, so the newest window is the
    // last entry.
    if (verbs_->VIEWMESSAGE(nullptr, nullptr, &viewer_, flags_) != S_OK || viewer_.new_messages.empty()) return nullptr;
    window_ = viewer_.new_messages.back();
    CFrameBase* frame = FindLibraryFrame(window_);
    return frame ? dynamic_cast<CViewView*>(frame->GetMsgView()) : nullptr;
  }
  // Safe to call twice, or after a test has destroyed the window itself: IsWindow guards the
  // destroy and the handle is cleared. The message loop then runs until idle, so that messages
  // still queued are handled before the next window is made.
  void close() {
    if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
    window_ = nullptr;
    pt::run_until_idle();
  }
  void command(UINT id) { ::SendMessage(window_, WM_COMMAND, id, 0); }
  static std::string text_of_item(CViewDialog* pane, UINT id) {
    char text[256] = "";
    ::GetDlgItemText(pane->m_hWnd, static_cast<int>(id), text, sizeof text);
    return text;
  }
  // IsWindowVisible is also FALSE for a child whose parent is hidden, so TRUE means that the
  // control and the windows around it are all shown.
  static bool visible(CViewDialog* pane, UINT id) {
    return ::IsWindowVisible(::GetDlgItem(pane->m_hWnd, static_cast<int>(id))) != FALSE;
  }
  // The screen rectangle is turned into client coordinates of the pane, so the result does not
  // depend on where the frame stands and can be compared before and after a new layout.
  static int top_of(CViewDialog* pane, UINT id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(pane->m_hWnd, static_cast<int>(id)), &r);
    POINT p{r.left, r.top};
    ::ScreenToClient(pane->m_hWnd, &p);
    return p.y;
  }

  IEDITVIEWVERBS* verbs_ = nullptr;
  FakeEditViewHost viewer_;
  HWND window_ = nullptr;
};

// The messages of an mbox: each "From " separator line that starts the file or follows an
// empty line begins a message; the separator itself is not part of it.
std::vector<std::string> split_mbox(const std::string& mbox) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < mbox.size()) {
    // At the top of each round the position stands on a separator line, so the message starts one
    // past that line's newline. Text with no newline left holds no message and ends the loop.
    size_t body = mbox.find('\n', at);
    if (body == std::string::npos) break;
    // The match begins at the newline that ends the last message line. In "From x\nA: 1\n\nFrom
    // y\n" it is found at 11, so end is 12 and the message is the five characters from 7, "A:
    // 1\n"; the empty line is left out and the next round starts at 13, on the next "From ".
    size_t next = mbox.find("\n\nFrom ", body);
    size_t end = next == std::string::npos ? mbox.size() : next + 1;
    out.push_back(mbox.substr(body + 1, end - body - 1));
    at = next == std::string::npos ? mbox.size() : next + 2;
  }
  return out;
}

TEST_F(ShownCasesTest, MessagesOfAMuttMailboxShowTheirFieldsAndKeepTheCollapsedChoice) {
  if (!mctest::have("mutt")) GTEST_SKIP() << "mutt missing";
  login();
  const std::string dir = root_.host("c/work/");
  // A sendmail that swallows its input and exits with 0: mutt takes the message as delivered, and
  // the copy it saves in sent.mbox is what the test reads.
  std::ofstream(dir + "sm.sh") << "#!/bin/sh\ncat >/dev/null\n";
  ASSERT_EQ(0, mctest::run("chmod +x '" + dir + "sm.sh'"));
  struct Sent {
    const char* headers;  // my_hdr lines for mutt
    const char* subject;
  } sent[] = {
      {"-e 'my_hdr Sender: Desk <desk@a.example>' -e 'my_hdr X-Priority: 2'", "Plans"},
      {"-e 'my_hdr X-Priority: 4'", "Minutes"},
      {"-e 'my_hdr Sender: ann@a.example'", "Lunch"},
  };
  // The -n and -F /dev/null options and the changed HOME keep the machine's own mutt settings out,
  // so the headers come from the options given here.
  for (const Sent& s : sent)
    ASSERT_EQ(0, mctest::run("printf 'first line\\nsecond line\\n' | HOME='" + dir + "' mutt -n -F /dev/null -e 'set sendmail=\"" +
                             dir + "sm.sh\"' -e 'set from=\"Ann <ann@a.example>\"' -e 'set use_from=yes' -e 'set copy=yes' " +
                             "-e 'set record=\"" + dir + "sent.mbox\"' " + s.headers + " -s '" + s.subject +
                             "' -- bob@b.example >/dev/null 2>&1"));
  std::vector<std::string> messages = split_mbox(mctest::read_host(dir + "sent.mbox"));
  // The loop below uses one index for messages, sent and want, so the counts must agree first.
  ASSERT_EQ(3u, messages.size());

  struct Want {
    bool sender_row;
    int priority;
    COLORREF colour;
    const char* label;
  } want[] = {{true, 2, RGB(255, 0, 0), "High"}, {false, 4, RGB(0, 0, 255), "Low"}, {false, 3, RGB(0, 0, 0), "Normal"}};
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(sent[i].subject);
    CViewView* view = view_message(messages[i]);
    ASSERT_NE(nullptr, view);
    CViewDialog* pane = view->Envelope();
    ASSERT_NE(nullptr, pane);
    EXPECT_EQ(IDD_VIEW_MAIL, pane->TemplateId());
    EXPECT_NE(std::string::npos, text_of_item(pane, IDC_ENV_FROM).find("ann@a.example"));
    EXPECT_EQ(sent[i].subject, text_of_item(pane, IDC_ENV_SUBJECT));
    EXPECT_EQ(want[i].sender_row, visible(pane, IDC_ENV_SENDER));
    EXPECT_EQ(want[i].priority, pane->Priority());
    EXPECT_EQ(want[i].colour, CViewDialog::PriorityColour(pane->Priority()));
    EXPECT_EQ(want[i].label, text_of_item(pane, 1043));  // the priority value
    // Each window opens as the one before was left: collapsed after the first, which the
    // user collapses; the last is expanded again by the user.
    EXPECT_EQ(i == 1 || i == 2, pane->IsCollapsed() != FALSE);
    if (i == 0) {
      std::filesystem::create_directories(QV_MSGWINDOWS_SHOT_DIR);
      // Pending paints are handled first so that they are in the picture, which is taken while the
      // first window is still expanded.
      pt::ui_pump();
      EXPECT_TRUE(pt::save_window_png(window_, std::string(QV_MSGWINDOWS_SHOT_DIR) + "/read_window_mutt.png"));
    }
    if (i == 0) command(ID_VV_TOGGLE_ENVELOPE);
    if (i == 2) command(ID_VV_TOGGLE_ENVELOPE);
    // The first window is toggled to collapsed, the second is left alone and the third is toggled
    // back, so the stored choice reads YES, YES, NO.
    EXPECT_EQ(i == 2 ? "NO" : "YES", setting());
    EXPECT_EQ(i < 2, pane->IsCollapsed() != FALSE);
    // The collapsed envelope hides the recipients and subject rows.
    EXPECT_EQ(i == 2, visible(pane, IDC_ENV_SUBJECT));
  }
  close();
  // One more window shows that the expanded choice is carried over just as the collapsed one was.
  CViewView* view = view_message(messages[0]);
  ASSERT_NE(nullptr, view);
  EXPECT_FALSE(view->Envelope()->IsCollapsed());
}

// A picon tree under C:\PICONS with a picture per place, each of its own number of colours so
// the face shown tells where it came from; the sender's X-Face comes from compface.
TEST_F(ShownCasesTest, TheSendersPiconFollowsTheLookupOrderAndExactMatchHasNoUnknown) {
  if (!mctest::have("compface") || !mctest::have("pamtogif")) GTEST_SKIP() << "compface or netpbm missing";
  const std::string src = root_.host("c/work/");
  std::map<int, std::string> gif;  // colours -> picture bytes
  std::map<int, int> shown;         // colours -> the colours of its face
  for (int colours : {16, 200}) {
    std::ofstream ppm(src + "p" + std::to_string(colours) + ".ppm");
    ppm << "P3\n48 48\n255\n";
    for (int p = 0; p < 48 * 48; ++p) {
      // Since 37 is odd, c * 37 % 256 differs for every c below 256, so the pictures hold exactly
      // 16 and 200 colours. Colour 1, for example, is 37 104 154.
      int c = p % colours;
      ppm << (c * 37) % 256 << ' ' << (c * 91 + 13) % 256 << ' ' << (c * 53 + 101) % 256 << '\n';
    }
    // The stream is closed here so that the whole picture is on disk before pamtogif, another
    // process, reads it.
    ppm.close();
    std::string name = src + "p" + std::to_string(colours);
    ASSERT_EQ(0, mctest::run("pamtogif '" + name + ".ppm' > '" + name + ".gif' 2>/dev/null"));
    gif[colours] = mctest::read_host(name + ".gif");
    LPFACE face = nullptr;
    ASSERT_EQ(PICON_OK, FACEFROMFILE(("C:\\WORK\\P" + std::to_string(colours) + ".GIF").c_str(), &face));
    // The count is measured on a loaded face instead of taken from the picture, because the face
    // need not keep the picture's own number of colours.
    shown[colours] = GETCOLORSNUM(face);
    FREEFACE(face);
  }
  shown[2] = 2;  // an X-Face
  // A face is recognised by its colour count alone. If two sources gave the same count, a lookup
  // in the wrong place would still pass.
  ASSERT_NE(shown[16], shown[200]);
  ASSERT_NE(2, shown[16]);
  std::string rows;
  // compface reads 48 rows of three 16-bit words, one bit for each of the 48 pixels of a row.
  for (int y = 0; y < 48; ++y) rows += y % 2 ? "0x0F0F,0xF0F0,0x1234,\n" : "0xFFFF,0x0000,0x8001,\n";
  std::ofstream(src + "face.txt") << rows;
  std::string xface = mctest::output_of("compface < '" + src + "face.txt'");
  std::string one_line;
  // The line breaks are taken out so that the X-Face header is a single line and the test does not
  // depend on folded headers being joined.
  for (char c : xface)
    if (c != '\n' && c != '\r') one_line += c;
  ASSERT_FALSE(one_line.empty());
  auto place = [&](const std::string& rel, int colours) {
    std::filesystem::create_directories(root_.host("c/picons/" + rel));
    std::ofstream(root_.host("c/picons/" + rel + "/face.gif"), std::ios::binary) << gif[colours];
  };
  auto clear_tree = [&] { std::filesystem::remove_all(root_.host("c/picons")); };

  // With the collection on, the user's own place comes first, then the domain's unknown, and
  // PICON_CFG_HEADER_FIRST puts the X-Face ahead of both. PICON_CFG_EXACT skips the unknown
  // folders: the same example/unknown then gives no face (0), or the header's face (2) if there is
  // one. The from text may carry a further header line, as the last case does for Sender.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> tree;
    uint16_t flags;
    bool header;
    const char* from;
    int colours;  // of the face shown; 0 for none
  } cases[] = {
      {"exact place first", {{"example/a/ann", 16}, {"example/unknown", 200}}, PICON_CFG_COLLECTION, false,
       "Ann <ann@a.example>", 16},
      {"unknown of the domain next", {{"example/unknown", 200}}, PICON_CFG_COLLECTION, false, "ann@a.example", 200},
      {"exact only: no unknown", {{"example/unknown", 200}, {"MISC/unknown", 16}}, PICON_CFG_COLLECTION | PICON_CFG_EXACT,
       false, "ann@a.example", 0},
      {"exact only: the header after the tree", {{"example/unknown", 200}},
       PICON_CFG_COLLECTION | PICON_CFG_EXACT, true, "ann@a.example", 2},
      {"exact only still finds the exact place", {{"example/a/ann", 16}}, PICON_CFG_COLLECTION | PICON_CFG_EXACT,
       true, "ann@a.example", 16},
      {"header first", {{"example/a/ann", 16}}, PICON_CFG_COLLECTION | PICON_CFG_HEADER_FIRST, true,
       "ann@a.example", 2},
      {"no collection: the header", {{"example/a/ann", 16}}, 0, true, "ann@a.example", 2},
      {"no collection, no header", {{"example/a/ann", 16}}, 0, false, "ann@a.example", 0},
      {"Sender when From has no host", {{"example/b/desk", 16}}, PICON_CFG_COLLECTION, false,
       "ann\nSender: desk@b.example", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_tree();
    for (const auto& [rel, colours] : c.tree) place(rel, colours);
    // The lookup settings and the show bit must be in place before view_message opens the window.
    // view_message leaves group 3 alone, so the bit set here survives it.
    viewer_.texts[15] = save_picon_config(c.flags, "C:\\PICONS");
    flags_->CLEAREDITVIEWFLAG(3, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(3, 0x00800000);  // show the picon
    std::string text = std::string("From: ") + c.from + "\nSubject: face\n";
    if (c.header) text += "X-Face: " + one_line + "\n";
    CViewView* view = view_message(text + "\nbody\n");
    ASSERT_NE(nullptr, view);
    HWND picon = ::GetDlgItem(view->Envelope()->m_hWnd, IDC_ENV_PICON);
    ASSERT_NE(nullptr, picon);
    EXPECT_EQ(c.colours != 0, HASVALIDFACE(picon) != FALSE);
    if (&c == &cases[0]) {
      std::filesystem::create_directories(QV_MSGWINDOWS_SHOT_DIR);
      pt::ui_pump();
      EXPECT_TRUE(pt::save_window_png(window_, std::string(QV_MSGWINDOWS_SHOT_DIR) + "/read_window_picon.png"));
    }
    // The check above does not end the test when it fails, so the face is tested for again before
    // its colours are read.
    if (c.colours && HASVALIDFACE(picon)) {
      EXPECT_EQ(shown[c.colours], GETCOLORSNUM(GETFACE(picon)));
    }
  }
}

// Sender differs from From, so an expanded envelope has a Sender row to hide and bring back, and
// there is one part for each of the two body commands.
const char kAlternative[] =
    "From: bob@there.example\nSender: desk@there.example\nTo: ann@here.example\nSubject: both\nMIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nplain words\n"
    "--b\nContent-Type: text/html\n\n<html><body><p>html words</p></body></html>\n--b--\n";

TEST_F(ShownCasesTest, TheHtmlAndTextSwitchKeepsTheEnvelopeCollapsed) {
  login();
  CViewView* view = view_message(kAlternative);
  ASSERT_NE(nullptr, view);
  CViewDialog* pane = view->Envelope();
  ASSERT_NE(nullptr, pane);
  command(ID_VV_TOGGLE_ENVELOPE);
  ASSERT_TRUE(pane->IsCollapsed());
  // Collapsed, the From and Date labels share one row. Its top is kept as the mark that no switch
  // of the body may move.
  const int collapsed_from = top_of(pane, IDC_ENV_FROM_LABEL);
  EXPECT_EQ(top_of(pane, IDC_ENV_DATE_LABEL), collapsed_from);
  // The switch is made in both directions and ends on HTML, so the expanding below is checked with
  // the HTML body showing.
  for (UINT id : {ID_VV_VIEW_TEXT, ID_VV_VIEW_HTML, ID_VV_VIEW_TEXT, ID_VV_VIEW_HTML}) {
    SCOPED_TRACE(id);
    command(id);
    pt::ui_pump();
    EXPECT_EQ(id == ID_VV_VIEW_HTML, pane->IsHtmlPaneActive() != FALSE);
    EXPECT_TRUE(pane->IsCollapsed());
    EXPECT_EQ(collapsed_from, top_of(pane, IDC_ENV_FROM_LABEL));
    EXPECT_FALSE(visible(pane, IDC_ENV_SUBJECT));
    EXPECT_FALSE(visible(pane, IDC_ENV_SENDER));
    // The switch must also leave the stored choice alone, or the next window would open
    // differently.
    EXPECT_EQ("YES", setting());
  }
  // Expanding afterwards brings the rows back.
  command(ID_VV_TOGGLE_ENVELOPE);
  EXPECT_FALSE(pane->IsCollapsed());
  EXPECT_TRUE(visible(pane, IDC_ENV_SUBJECT));
  EXPECT_TRUE(visible(pane, IDC_ENV_SENDER));
  EXPECT_EQ("NO", setting());
}

// The HTML view's test server logs each request line; a typed URL is fetched only when it
// differs from the first history entry.
TEST_F(ShownCasesTest, ATypedUrlEqualToTheFirstHistoryEntryIsNotFetchedAgain) {
  const std::string log = root_.host("c/temp/requests.log");
  std::ofstream(root_.host("c/work/a.html")) << "<html><body><p>page a</p></body></html>\n";
  std::ofstream(root_.host("c/work/b.html")) << "<html><body><p>page b</p></body></html>\n";
  pt::PeerProcess server({"python3", "-u", std::string(QV_HTMLVIEW_TEST_SERVER), root_.host("c/work"), log});
  const std::string port = server.first_line();
  // The server's first line is its port. strtoul gives 0 for an empty or non-numeric line, so a
  // server that failed to start stops the test here.
  ASSERT_NE(0ul, strtoul(port.c_str(), nullptr, 10)) << "the test server did not start";
  CViewView* view = view_message(
      "From: bob@there.example\nSubject: page\nMIME-Version: 1.0\nContent-Type: text/html\n\n<html><body>x</body></html>\n",
      0x1 | 0x4 | 0x10);
  ASSERT_NE(nullptr, view);
  CViewDialog* pane = view->Envelope();
  ASSERT_TRUE(pane->IsHtmlPaneActive());
  HWND combo = ::GetDlgItem(pane->m_hWnd, IDC_ENV_HISTORY);
  // The newline added to the search text ties the match to the end of a log line, so a longer path
  // with the same beginning is not counted.
  auto count = [&](const std::string& line) {
    std::string all = mctest::read_host(log);
    int n = 0;
    for (size_t at = 0; (at = all.find(line + "\n", at)) != std::string::npos; at += line.size()) ++n;
    return n;
  };
  auto go = [&](const std::string& url) {
    ::SetWindowText(combo, url.c_str());
    return ::SendMessage(pane->m_hWnd, WM_QV_GOTO_TYPED_URL, 0, 0);
  };
  const std::string a = "http://127.0.0.1:" + port + "/a.html";
  EXPECT_EQ(1, go(a));
  ASSERT_TRUE(pump_until([&] { return count("GET /a.html") == 1; })) << mctest::read_host(log);
  char first[256] = "";
  // The page must have arrived and the retrieval must be over before the entry is used. What
  // counts afterwards is the entry as the history holds it, which can differ from the typed text,
  // for example by an added port.
  ASSERT_TRUE(pump_until([&] {
    // CB_GETLBTEXT writes nothing while the list is empty, so the buffer is emptied before each
    // try.
    first[0] = 0;
    ::SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    return std::string(first).find("/a.html") != std::string::npos && !pane->Notify()->IsRetrieving();
  })) << first;
  // The first entry typed again: answered, but nothing is asked of the server.
  EXPECT_EQ(1, go(first));
  // That nothing is fetched can be shown only by waiting, so here the wait is expected to run out.
  EXPECT_FALSE(pump_until([&] { return count("GET /a.html") > 1; }, 2)) << mctest::read_host(log);
  // A different text is fetched.
  EXPECT_EQ(1, go("http://127.0.0.1:" + port + "/b.html"));
  EXPECT_TRUE(pump_until([&] { return count("GET /b.html") == 1; })) << mctest::read_host(log);
  // The later fetch of b.html has reached the log by now, and a.html still stands there once.
  EXPECT_EQ(1, count("GET /a.html"));
}

}  // namespace
