// The HTML pane's notification object on the real view library: picture references of the
// message's parts rewritten to their files wherever SRC stands, other sources of a read window
// neutered, links of other schemes sent to the URL library, no link followed in a compose
// window, the proxy chosen per request, status texts, the reply post after layout and the
// history row fed at the end of each retrieval.
#include <htmlview/w3view.h>
#include <platform/ascii.h>
#include <platform/command_words.h>
#include <platform/dialog_template.h>
#include <platform/ui_testing.h>
#include <retrieval/docstream.h>
#include <retrieval/qvstring.h>
#include <retrieval/url.h>

#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "msgwindows/dialog_base.h"
#include "msgwindows/html_notify.h"
#include "msgwindows/proxy_settings.h"
#include "panes_fixture.h"

namespace dt = platform::dialog_template;
namespace pt = platform::testing;

namespace {

class TableParts : public IEmbeddedParts {
 public:
  std::map<std::string, std::string> parts;   // Content-Location -> file
  std::map<std::string, std::string> locals;  // reference -> local file (compose resolution)
  std::vector<std::pair<std::string, std::string>> added;
  int builds = 0, empties = 0;
  BOOL Build(const MessageRecord*) override {
    ++builds;
    return TRUE;
  }
  void Clear() override { ++empties; }
  // Ignores case, unlike the local table below, which wants an exact match. The returned pointer
  // leads into the map and holds while the entry stays unchanged.
  const char* FindFileBySource(const char* source) override {
    for (auto& [k, v] : parts)
      if (platform::ascii::iequals(k, source)) return v.c_str();
    return nullptr;
  }
  BOOL ResolveLocalFile(const CQVURL*, const char* reference, CString& local) override {
    auto it = locals.find(reference);
    if (it == locals.end()) return FALSE;
    local = it->second.c_str();
    return TRUE;
  }
  BOOL AddItem(const char* source, const char* path) override {
    added.emplace_back(source, path);
    return TRUE;
  }
  int GetCount() const override { return static_cast<int>(parts.size()); }
  // Steps through the map in key order; the index has to be below GetCount().
  BOOL GetItem(int index, CString& source, CString& path) override {
    auto it = parts.begin();
    std::advance(it, index);
    source = it->first.c_str();
    path = it->second.c_str();
    return TRUE;
  }
  void AddPartsToMessage(MessageRecord*) const override {}
};

// Takes the place of the window that holds the pane and keeps the status texts in order of
// arrival. Proxy settings are handed out by address, so a change made by a test reaches the next
// request.
class RecordingParent : public IEnvelopeParent {
 public:
  CWnd* frame = nullptr;
  ProxySettings proxy{""};
  std::vector<std::string> status;
  int FreeRoutingSlip() override { return 0; }
  void SetDocumentTitle(LPCSTR) override {}
  void SetFrameTitle(LPCSTR) override {}
  BOOL ApplyLayout() override { return TRUE; }
  CWnd* GetFrameWindow() override { return frame; }
  // A null text is stored as an empty one, since a std::string can't be built from null.
  void SetStatusText(LPCSTR text) override { status.push_back(text ? text : ""); }
  const ProxySettings* GetProxySettings() override { return &proxy; }
  const MessageRecord* build_from = nullptr;
  // Hands out a copy, so the caller can free its result while the test still owns build_from.
  MessageRecord* BuildMessage(int) override { return build_from ? QVCopyMessage(build_from) : nullptr; }
};

TEST(PictureSources, RewritingTable) {
  TableParts parts;
  parts.parts["logo.gif"] = "C:\\TEMP\\1.GIF";
  parts.locals["pics/own.gif"] = "C:\\WORK\\OWN.GIF";
  // A neutered reference keeps the length of its scheme, with each letter replaced by z: "ftp"
  // becomes "zzz" and "mailto" becomes "zzzzzz". A value without a scheme gets "zzzz:" in front,
  // and that includes a drive path, whose "C:" doesn't count as a scheme. The table of parts is
  // asked first, so a matching name is rewritten in read and compose windows alike.
  struct Case {
    DWORD kind;
    const char* value;
    const char* result;
    PictureSource how;
  } cases[] = {
      {0x1, "LOGO.GIF", "/C:\\TEMP\\1.GIF", PictureSource::kRewritten},
      {0x2, "Logo.gif", "/C:\\TEMP\\1.GIF", PictureSource::kRewritten},
      {0x1, "http://127.0.0.1/a.gif", "http://127.0.0.1/a.gif", PictureSource::kKept},
      {0x1, "HTTPS://127.0.0.1/a.gif", "HTTPS://127.0.0.1/a.gif", PictureSource::kKept},
      {0x1, "news:abc", "zzzz:abc", PictureSource::kNeutered},
      {0x1, "ftp://h/x.gif", "zzz://h/x.gif", PictureSource::kNeutered},
      {0x1, "mailto:a@b", "zzzzzz:a@b", PictureSource::kNeutered},
      {0x1, "file:///etc/passwd", "zzzz:///etc/passwd", PictureSource::kNeutered},
      {0x1, "\\\\server\\share\\a.gif", "zzzz:\\\\server\\share\\a.gif", PictureSource::kNeutered},
      {0x1, "C:\\a.gif", "zzzz:C:\\a.gif", PictureSource::kNeutered},
      {0x1, "pics/own.gif", "zzzz:pics/own.gif", PictureSource::kNeutered},
      // Compose: the host's own document sends its local pictures along; a rendered original
      // keeps its references and adds nothing.
      {0x402, "pics/own.gif", "/C:\\WORK\\OWN.GIF", PictureSource::kRewritten},
      {0x2, "pics/own.gif", "pics/own.gif", PictureSource::kKept},
      {0x402, "missing.gif", "missing.gif", PictureSource::kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    parts.added.clear();
    // The function rewrites its argument in place, so each case works on a copy.
    std::string v = c.value;
    EXPECT_EQ(c.how, RewritePictureSource(v, c.kind, &parts, nullptr));
    EXPECT_EQ(c.result, v);
    // Only a local picture of the host's own compose document joins the parts. A name already
    // found among the parts is rewritten without being added again.
    bool adds = c.kind == 0x402 && c.how == PictureSource::kRewritten;
    EXPECT_EQ(adds ? 1u : 0u, parts.added.size());
  }
}

class HtmlNotifyTest : public mwtest::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    parent_.frame = &frame_;
  }
  // The pane goes before the message it was built on. Both pointers may already be null when a
  // test has cleaned up by itself.
  void TearDown() override {
    if (pane_) pane_->DestroyWindow();
    pane_ = nullptr;
    if (msg_) mail_free_message(msg_);
    PaneTest::TearDown();
  }
  // Sets the kind on top of the flags a test has already chosen, then builds message, pane and
  // dialog in that order. Returns null when the window can't be created. A test that calls it
  // twice has to destroy the first pane and free its message in between, since both members are
  // overwritten.
  CNOTIFY* open(DWORD kind, const std::string& html = "<p>hello</p>") {
    flags_->SETEDITVIEWFLAG(0, kind);
    msg_ = message("From: a@b.example\nSubject: s\nContent-Type: text/html\n\n" + html + "\n");
    pane_ = new CDialogBase(&frame_, msg_, &host_, flags_);
    pane_->SetEnvelopeParent(&parent_);
    pane_->SetEmbeddedParts(&parts_);
    // The dialog is put together in memory with the control numbers the pane looks for: the
    // history label and list, the stop button and the view itself as the body.
    dt::Dialog d;
    d.style = WS_CHILD | WS_VISIBLE;
    d.cx = 300;
    d.cy = 200;
    d.items = {
        dt::control(dt::kStatic, "History:", IDC_ENV_HISTORY_LABEL, 4, 4, 34, 9, WS_CHILD | WS_VISIBLE),
        dt::control(dt::kComboBox, "", IDC_ENV_HISTORY, 40, 3, 160, 60, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST),
        dt::control(dt::kButton, "STOP", IDC_ENV_STOP, 264, 3, 28, 12, WS_CHILD | WS_VISIBLE),
        dt::control(QVE_CLASS_NAME, "", IDC_ENV_BODY, 0, 20, 300, 180, WS_CHILD | WS_VISIBLE),
    };
    std::vector<uint8_t> t = dt::build(d);
    if (!pane_->CreateIndirect(t.data(), &frame_)) return nullptr;
    // The view reports the end of a retrieval from its timer.
    for (int i = 0; i < 400 && pane_->Notify() && pane_->Notify()->IsFirstDocument(); ++i) {
      // At 10 ms a round the wait is limited to about four seconds. Running out of rounds isn't
      // reported here, so a test that depends on the finished document has to check it.
      pt::ui_pump();
      usleep(10000);
    }
    return pane_->Notify();
  }
  // Calls the handler directly with a made-up request, so the view itself fetches nothing. The
  // answer starts at 1, so a 0 means that the handler stopped the request.
  int16_t request(CNOTIFY* n, const char* url) {
    CQVURL u(nullptr, CQVSTRING(url));
    CW3ELEMENT element;
    CQVDOCINPUT input;
    int16_t proceed = 1;
    n->DOREQUESTDOC(u, element, input, proceed);
    return proceed;
  }

  CDialogBase* pane_ = nullptr;
  MessageRecord* msg_ = nullptr;
  TableParts parts_;
  RecordingParent parent_;
};

TEST_F(HtmlNotifyTest, TheFirstRetrievalEndsInTheHistoryWithReady) {
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  EXPECT_FALSE(n->IsFirstDocument());
  EXPECT_FALSE(n->IsRetrieving());
  ASSERT_FALSE(parent_.status.empty());
  EXPECT_EQ("Ready", parent_.status.back());
  HWND combo = ::GetDlgItem(pane_->m_hWnd, IDC_ENV_HISTORY);
  // The first document makes exactly one history entry, and the stop button is off again because
  // nothing is being fetched.
  ASSERT_EQ(1, ::SendMessage(combo, CB_GETCOUNT, 0, 0));
  char url[512];
  ::SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(url));
  EXPECT_EQ(0u, std::string(url).find("file://localhost/"));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(pane_->m_hWnd, IDC_ENV_STOP)));
}

TEST_F(HtmlNotifyTest, PictureAttributesAreFoundWhereverSrcStands) {
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  // The table is filled for each body load and emptied for a new message.
  EXPECT_EQ(1, parts_.builds);
  EXPECT_EQ(0, parts_.empties);
  // Added only after the page has loaded, which works because the table is searched anew for each
  // element.
  parts_.parts["logo.gif"] = "C:\\TEMP\\LOGO1.GIF";
  // In the first case "SRC" stands at index 3 as the value of ALT and again at index 4 as a name.
  // Code that doesn't step through the list in pairs would take index 3 for the attribute and
  // change index 4; the right value is at index 5. The link case expects its value unchanged,
  // since only picture attributes are rewritten.
  struct Case {
    const char* tag;
    std::vector<std::string> pairs;
    size_t changed;  // index of the value that changes
    const char* value;
  } cases[] = {
      {"img", {"WIDTH", "10", "ALT", "SRC", "SRC", "Logo.GIF"}, 5, "/C:\\TEMP\\LOGO1.GIF"},
      {"IMG", {"src", "news:abc"}, 1, "zzzz:abc"},
      {"BODY", {"BGCOLOR", "white", "BACKGROUND", "file:///x.gif"}, 3, "zzzz:///x.gif"},
      {"A", {"HREF", "news:abc"}, 1, "news:abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::vector<CQVSTRING> pairs;
    for (const std::string& p : c.pairs) pairs.emplace_back(p.c_str());
    int16_t proceed = 1;
    // The count is in pairs and not in strings: the six strings of the first case make 3.
    n->DONEWELEMENT(CQVSTRING(c.tag), 0, pairs.data(), static_cast<short>(pairs.size() / 2), nullptr, proceed);
    EXPECT_STREQ(c.value, pairs[c.changed]);
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i != c.changed) {
        EXPECT_STREQ(c.pairs[i].c_str(), pairs[i]);
      }
    }
  }
}

TEST_F(HtmlNotifyTest, LinksOfOtherSchemesGoToTheUrlLibrary) {
  pt::use_test_modules();
  HINSTANCE standin = LoadLibrary((pt::test_module_folder() + "/urlkit/libqvurlkit.so").c_str());
  ASSERT_GT(reinterpret_cast<uintptr_t>(standin), 32u);
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  for (const char* url : {"mailto:ann@a.example", "ftp://127.0.0.1:21/file.txt"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(0, request(n, url));
    EXPECT_EQ(url, mctest::read_host(root_.host("c/temp/OPENURL.TXT")));
  }
  // Emptied so that the single text expected below belongs to the next request alone.
  parent_.status.clear();
  EXPECT_EQ(1, request(n, "http://127.0.0.1/page.html"));
  ASSERT_EQ(1u, parent_.status.size());
  EXPECT_EQ("Connecting ...", parent_.status[0]);
  // With the host's choice of an outside browser every link goes there.
  flags_->SETEDITVIEWFLAG(3, 0x00400000);
  // A different address from those above, so the file left by an earlier link can't satisfy the
  // check. The port has to arrive as written, even though 80 is the usual one for http.
  EXPECT_EQ(0, request(n, "http://127.0.0.1:80/other.html"));
  EXPECT_EQ("http://127.0.0.1:80/other.html", mctest::read_host(root_.host("c/temp/OPENURL.TXT")));
  flags_->CLEAREDITVIEWFLAG(3, 0x00400000);
  FreeLibrary(standin);
}

TEST_F(HtmlNotifyTest, AComposeWindowFollowsNoLink) {
  flags_->SETEDITVIEWFLAG(3, 0x01000000);  // a draft with an HTML body
  CNOTIFY* n = open(0x2);
  ASSERT_NE(nullptr, n);
  parent_.status.clear();
  EXPECT_EQ(0, request(n, "http://127.0.0.1/page.html"));
  // The request is refused before the "Connecting ..." text that a read window would show.
  EXPECT_TRUE(parent_.status.empty());
}

TEST_F(HtmlNotifyTest, TheProxyIsChosenForEachRequest) {
  parent_.proxy.use_proxy = 1;
  parent_.proxy.host = "127.0.0.1";
  parent_.proxy.port = 8080;
  parent_.proxy.excluded_domains.insert("inside.example");
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  CQVW3VIEWBASE* view = pane_->HtmlView();
  struct Case {
    const char* url;
    short mode;
  } cases[] = {{"http://www.outside.example/", 1}, {"http://www.inside.example/", 0}, {"http://a.b.inside.example/", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    request(n, c.url);
    EXPECT_EQ(c.mode, view->GETPROXYMODE());
    // Host and port are set even for a direct request; only the mode decides whether they are
    // used.
    EXPECT_EQ(8080, view->GETHTTPPROXYPORT());
    EXPECT_STREQ("127.0.0.1", view->GETHTTPPROXYHOST());
  }
  // Changed between two requests, without a new pane, to show that the settings are read again
  // each time.
  parent_.proxy.use_proxy = 0;
  request(n, "http://www.outside.example/");
  EXPECT_EQ(0, view->GETPROXYMODE());
}

TEST_F(HtmlNotifyTest, ErrorsAndTheReplyPostAfterLayout) {
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  CQVURL u(nullptr, CQVSTRING("http://127.0.0.1/"));
  CW3ELEMENT element;
  // A failure without a text of its own gets a general message; the next call shows that a given
  // text is passed on unchanged.
  n->ONERROR(u, element, 404, CQVSTRING(""));
  EXPECT_EQ("Command operation failure", parent_.status.back());
  n->ONERROR(u, element, 404, CQVSTRING("Not Found"));
  EXPECT_EQ("Not Found", parent_.status.back());
  // Both flags are used up by the layout: the handler clears them and posts one command to the
  // frame, so a later layout finds nothing to repeat.
  flags_->SETEDITVIEWFLAG(0, 0x800);
  flags_->SETEDITVIEWFLAG(5, 0x1);
  n->ONLAYOUTCOMPLETE();
  EXPECT_FALSE(flags_->ISEDITVIEWFLAG(0, 0x800));
  EXPECT_FALSE(flags_->ISEDITVIEWFLAG(5, 0x1));
  MSG m;
  // The filter takes only WM_COMMAND from the queue. The command is posted and not sent, so it
  // waits here until someone fetches it.
  ASSERT_TRUE(::PeekMessage(&m, frame_.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(32792u, m.wParam);
  EXPECT_EQ(reinterpret_cast<LPARAM>(frame_.m_hWnd), m.lParam);
}

// A compose window with an HTML body: once the view has its document the message goes to the
// HTML editor program with the message file and a URL cache naming the rendered document, and
// the window closes.
TEST_F(HtmlNotifyTest, AnHtmlComposeWindowHandsTheMessageToTheEditor) {
  CWnd counting;
  // The window is only lent to this local CWnd and is detached at the end, because the destructor
  // of an attached CWnd would destroy it.
  counting.Attach(mwtest::RecordingWindow::Create(nullptr));
  parent_.frame = &counting;
  // The list of started commands is shared by the whole program, so the test counts from where it
  // stands now.
  size_t before = pt::executed_commands().size();
  host_.texts[EVPROP_APPLICATION] = "Mail";
  flags_->SETEDITVIEWFLAG(0, 0x200);
  MessageRecord* outgoing = message("From: me@here.example\nTo: you@there.example\nSubject: Draft\n\nbody\n");
  parent_.build_from = outgoing;
  CNOTIFY* n = open(0x2);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(1, pane_->UrlCacheCount());
  auto commands = pt::executed_commands();
  ASSERT_EQ(before + 1, commands.size());
  const std::string& line = commands.back();
  EXPECT_EQ(0u, line.find("pennoral.exe -m \""));
  // "kind:index;...;msg file;Mail;..."
  size_t msg_at = line.find(".msg");
  ASSERT_NE(std::string::npos, msg_at);
  // Goes back from ".msg" to the semicolon before it, so the field is cut out whole; the 4 in the
  // next line is the length of ".msg". From ";C:\TEMP\A.msg;" it takes "C:\TEMP\A.msg".
  size_t start = line.rfind(';', msg_at) + 1;
  std::string msg_file = line.substr(start, msg_at + 4 - start);
  std::string written = mctest::read_host(platform::dos_to_host(msg_file.c_str()));
  // The built message has the subject "Draft" but the pane's has "s", so this shows which envelope
  // was written. The body text in the next check comes from the built message.
  EXPECT_NE(std::string::npos, written.find("Subject: s\r\n"));  // the pane's envelope went with it
  EXPECT_NE(std::string::npos, written.find("body"));
  // The first colon after the opening quote ends the kind. The path behind it may have a drive
  // colon of its own, so the field runs up to the next semicolon.
  size_t colon = line.find(':', line.find('"'));
  std::string index = line.substr(colon + 1, line.find(';', colon) - colon - 1);
  std::string cache = mctest::read_host(platform::dos_to_host(index.c_str()));
  EXPECT_NE(std::string::npos, cache.find("QVMainUrlFileKey"));
  // The close of the frame waits in the queue, so it is counted only after the pump.
  pt::ui_pump();
  EXPECT_EQ(1, mwtest::RecordingWindow::closes);
  mail_free_message(outgoing);
  // Destroyed here and not in TearDown, because the pane's parent still points to the local frame
  // window, which goes away next.
  pane_->DestroyWindow();
  pane_ = nullptr;
  ::DestroyWindow(counting.Detach());
}

// A stand-in for the HTML editor program: started by WinExec with the hand-off on its command
// line, then a "PennoralFrame" window that takes later hand-offs posted to it. At each one it
// reads what the editor would open: the message file and the URL cache's index.
struct EditorStandIn {
  struct HandOff {
    std::string parameters, message, cache;
  };
  // The program's side adds hand-offs while the test waits for them, so the list is guarded by
  // this lock.
  static inline std::mutex lock;
  static inline std::vector<HandOff> received;
  static inline UINT open_message = 0;

  // Splits the text after the first colon at its semicolons: "1:a;b;c" gives the fields a, b and
  // c, where the first names the cache index and the third the message file. With fewer than three
  // fields the hand-off is still recorded, but its message and cache stay empty.
  static void take(const std::string& parameters) {
    HandOff h{parameters, {}, {}};
    // "mode:index;kind;message file;application;rectangle;subject;compose;last"
    size_t colon = parameters.find(':');
    std::vector<std::string> fields;
    for (size_t at = colon + 1;;) {
      size_t semi = parameters.find(';', at);
      fields.push_back(parameters.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
    if (fields.size() >= 3) {
      // The files are read during the hand-off, so the record keeps their contents even if they
      // are removed later.
      h.cache = mctest::read_host(platform::dos_to_host(fields[0].c_str()));
      h.message = mctest::read_host(platform::dos_to_host(fields[2].c_str()));
    }
    // Taken only for the insertion, so the file reads above don't hold up a test that asks for the
    // count.
    std::lock_guard<std::mutex> g(lock);
    received.push_back(h);
  }
  static size_t count() {
    std::lock_guard<std::mutex> g(lock);
    return received.size();
  }
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The number is known once Main has registered the message, which it does before the window
    // exists. The lparam is read as a pointer to the text, which works because both sides run in
    // one process.
    if (msg == open_message && lparam) {
      take(reinterpret_cast<const char*>(lparam));
      return 0;
    }
    if (msg == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProc(hwnd, msg, wparam, lparam);
  }
  static int Main(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
    std::vector<std::string> words = platform::split_command_words(command_line ? command_line : "");
    // The first hand-off comes on the command line and is taken before the window exists, so a
    // nonzero count alone doesn't mean that the editor can receive posted ones.
    if (words.size() == 2 && words[0] == "-m") take(words[1]);
    open_message = ::RegisterWindowMessage("PENNORALOPENFILE");
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "PennoralFrame";
    ::RegisterClass(&wc);
    if (!::CreateWindow("PennoralFrame", "Editor", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, instance,
                        nullptr))
      return 1;
    MSG m;
    while (::GetMessage(&m, nullptr, 0, 0)) ::DispatchMessage(&m);
    return 0;
  }
};

// Two HTML compose windows in a row: the first hand-off starts the editor program, the second
// reaches its window. Each time the editor finds the message with the window's envelope and a
// URL cache naming the rendered document.
TEST_F(HtmlNotifyTest, TheEditorProgramReceivesEachHandOff) {
  // The list is static and would otherwise still hold hand-offs from an earlier run.
  EditorStandIn::received.clear();
  const size_t commands_before = pt::executed_commands().size();
  pt::register_program("PENNORAL", EditorStandIn::Main);
  CWnd counting;
  counting.Attach(mwtest::RecordingWindow::Create(nullptr));
  parent_.frame = &counting;
  host_.texts[EVPROP_APPLICATION] = "Mail";
  flags_->SETEDITVIEWFLAG(0, 0x200);
  MessageRecord* outgoing = message("From: me@here.example\nTo: you@there.example\nSubject: Draft\n\nbody\n");
  parent_.build_from = outgoing;
  // Waits up to 500 rounds of 10 ms for both the hand-off and the editor's window, since without
  // the window the second hand-off would have nowhere to go. The final comparison is exact, so one
  // hand-off too many also fails.
  auto wait_for = [](size_t n) {
    for (int i = 0; i < 500 && (EditorStandIn::count() < n || !::FindWindow("PennoralFrame", nullptr)); ++i) {
      pt::run_until_idle();
      pt::ui_pump();
      usleep(10000);
    }
    return EditorStandIn::count() == n;
  };
  for (const char* body : {"<p>first draft</p>", "<p>second draft</p>"}) {
    SCOPED_TRACE(body);
    size_t before = EditorStandIn::count();
    ASSERT_NE(nullptr, open(0x2, body));
    ASSERT_TRUE(wait_for(before + 1));
    EditorStandIn::HandOff h = EditorStandIn::received.back();
    EXPECT_EQ(0u, h.parameters.find("1:"));
    EXPECT_NE(std::string::npos, h.parameters.find(";Mail;"));
    EXPECT_NE(std::string::npos, h.message.find("Subject: s\r\n"));  // the window's own envelope
    EXPECT_NE(std::string::npos, h.message.find("body"));
    EXPECT_NE(std::string::npos, h.cache.find("QVMainUrlFileKey"));
    // Clears away this round's pane and then its message, because open() overwrites both members
    // in the next round. They are set to null so that TearDown doesn't free them again.
    pane_->DestroyWindow();
    pane_ = nullptr;
    mail_free_message(msg_);
    msg_ = nullptr;
  }
  // Only the first hand-off started a program.
  auto commands = pt::executed_commands();
  ASSERT_EQ(commands_before + 1, commands.size());
  EXPECT_EQ(0u, commands.back().find("pennoral.exe -m \""));
  EXPECT_EQ(2, mwtest::RecordingWindow::closes);
  if (HWND editor = ::FindWindow("PennoralFrame", nullptr)) ::SendMessage(editor, WM_CLOSE, 0, 0);
  pt::run_until_idle();
  pt::unregister_program("PENNORAL");
  mail_free_message(outgoing);
  ::DestroyWindow(counting.Detach());
}

// Printing without showing: the hidden window's print command goes to the frame once the
// layout is complete, and only once.
TEST_F(HtmlNotifyTest, AHiddenPrintIsIssuedAfterTheLayoutOnce) {
  CWnd recording;
  recording.Attach(mwtest::RecordingWindow::Create(nullptr));
  // Refers to the list shared by all recording windows, so it is emptied at the start of each
  // case.
  std::vector<UINT>& g_frame_commands = mwtest::RecordingWindow::commands;
  parent_.frame = &recording;
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  struct Case {
    DWORD group6;
    UINT command;
  } cases[] = {{0x1, 64000}, {0x2, 57607}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    g_frame_commands.clear();
    // Set again for each case, because the print flag in group 6 is used up by the layout. Its
    // value chooses the command: 0x1 gives 64000 and 0x2 gives 57607.
    flags_->SETEDITVIEWFLAG(0, 0x80);
    flags_->SETEDITVIEWFLAG(1, 0x10);
    flags_->SETEDITVIEWFLAG(6, c.group6);
    n->ONLAYOUTCOMPLETE();
    // The second call finds the flag cleared and must add nothing, which the comparison with a
    // one-element list checks.
    n->ONLAYOUTCOMPLETE();
    EXPECT_EQ((std::vector<UINT>{c.command}), g_frame_commands);
    EXPECT_FALSE(flags_->ISEDITVIEWFLAG(6, c.group6));
  }
  pane_->DestroyWindow();
  pane_ = nullptr;
  ::DestroyWindow(recording.Detach());
}

TEST_F(HtmlNotifyTest, ANewMessageEmptiesThePartsAndLoadsAgain) {
  ASSERT_NE(nullptr, open(0x1));
  ASSERT_EQ(1, parts_.builds);
  MessageRecord* next = message("From: b@c.example\nSubject: next\nContent-Type: text/html\n\n<p>next</p>\n");
  // Switches the pane to the new message, which empties the parts once and builds them a second
  // time. The old message still belongs to the test and is freed only after the pane has let go of
  // it; msg_ then takes the new one for TearDown.
  EXPECT_TRUE(pane_->ApplyViewState(TRUE, next, flags_));
  EXPECT_EQ(1, parts_.empties);
  EXPECT_EQ(2, parts_.builds);
  EXPECT_EQ(next, pane_->Message());
  mail_free_message(msg_);
  msg_ = next;
}

// The history row with the real view: a second local document joins as entry 0; Prev asks
// the view for the older one and the selection moves when it has arrived.
TEST_F(HtmlNotifyTest, PrevRequestsTheOlderDocumentAndTheSelectionFollowsItsArrival) {
  CNOTIFY* n = open(0x1);
  ASSERT_NE(nullptr, n);
  HWND combo = ::GetDlgItem(pane_->m_hWnd, IDC_ENV_HISTORY);
  write_work("second.htm", "<p>second</p>");
  // Until the view has reported the end of the retrieval that makes the row look so.
  auto wait_for = [&](int count, int selection) {
    for (int i = 0; i < 400; ++i) {
      if (::SendMessage(combo, CB_GETCOUNT, 0, 0) == count && ::SendMessage(combo, CB_GETCURSEL, 0, 0) == selection &&
          !n->IsRetrieving())
        return true;
      pt::ui_pump();
      usleep(10000);
    }
    return false;
  };
  pane_->HtmlView()->REQUESTDOC(CQVSTRING("file://localhost/C:\\WORK\\second.htm"));
  EXPECT_TRUE(wait_for(2, 0));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(pane_->m_hWnd, IDC_ENV_STOP)) == FALSE);
  // The newest document is entry 0, so TRUE goes to the older one at index 1 and FALSE comes back
  // to 0. The count stays at 2 throughout, since going back and forth adds no entries.
  EXPECT_TRUE(pane_->GoHistory(TRUE));
  EXPECT_TRUE(wait_for(2, 1));
  EXPECT_TRUE(pane_->GoHistory(FALSE));
  EXPECT_TRUE(wait_for(2, 0));
}

}  // namespace
