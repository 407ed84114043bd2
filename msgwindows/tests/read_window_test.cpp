// A message window put together from its two halves: the frame with the view base around a
// real envelope pane (shown, built back, temporary files gone at close), a read window whose
// message was posted to a discussion group, and read windows with an HTML body: the picture
// parts in the pane's own table, and the user's proxy settings on the requests the view makes
// to a recording proxy on 127.0.0.1.
#include <mailinfo.h>
#include <platform/peer_process.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <qvhelpers.h>
#include <win/kernel.h>

#include <unistd.h>

#include <functional>

#include "fake_edit_view_host.h"
#include "msgwindows/discussion_menu.h"
#include "msgwindows/edit_dialog.h"
#include "msgwindows/frames.h"
#include "msgwindows/html_notify.h"
#include "msgwindows/pane_divider.h"
#include "msgwindows/view_base.h"
#include "msgwindows/view_dialog.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

const char kMessage[] =
    "From: bob@there.example\nTo: ann@here.example\nSubject: plans\nMessage-Id: <c@there.example>\n\nLunch at noon?\n";

class ReadWindowTest : public mwtest::PaneTest {
 protected:
  void TearDown() override {
    if (::IsWindow(window_)) ::DestroyWindow(window_);
    PaneTest::TearDown();
  }
  // A frame of the given kind around the host's message; its view, or null.
  CViewBase* open(DWORD group0, const std::string& text) {
    mail_free_message(host.message);
    host.message = ParseTestMessage(mwtest::crlf(text));
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, group0);
    flags_->SETEDITVIEWFLAG(1, 0x4);  // with the status bar
    frame = group0 & 0x1 ? static_cast<CFrameBase*>(new CViewFrame(nullptr, nullptr, &host, flags_, nullptr))
                         : static_cast<CFrameBase*>(new CEditFrame(nullptr, nullptr, &host, flags_));
    window_ = frame->m_hWnd;
    return dynamic_cast<CViewBase*>(frame->GetMsgView());
  }
  // The frame with the view holding a new envelope pane of the given kind; the pane, or null.
  template <class Pane>
  Pane* open_with_pane(DWORD group0, CViewBase*& view) {
    view = open(group0, kMessage);
    if (!view) return nullptr;
    auto* pane = new Pane(view, view->m_pMessage, &host, flags_);
    view->SetEnvelope(pane);
    return pane->m_hWnd ? pane : nullptr;
  }
  std::string body_text(CDialogBase* pane) { return text_of(::GetDlgItem(pane->m_hWnd, IDC_ENV_BODY)); }

  FakeEditViewHost host;
  CFrameBase* frame = nullptr;
  HWND window_ = nullptr;
};

}  // namespace

TEST_F(ReadWindowTest, ReadWindowShowsTheMessageInItsEnvelopeAndAnswersThePane) {
  CViewBase* view = nullptr;
  auto* pane = open_with_pane<CViewDialog>(0x1 | 0x4, view);
  ASSERT_NE(nullptr, pane);
  EXPECT_EQ(view->m_hWnd, ::GetParent(pane->m_hWnd));
  EXPECT_EQ(static_cast<CWnd*>(pane), view->GetPaneDivider()->m_pFirst);
  EXPECT_NE(std::string::npos, body_text(pane).find("Lunch at noon?"));
  char subject[64] = "";
  ::GetDlgItemText(pane->m_hWnd, IDC_ENV_SUBJECT, subject, sizeof subject);
  EXPECT_STREQ("plans", subject);
  EXPECT_STREQ("plans", frame->m_pDoc->GetTitle());  // the pane titles the view's document
  // The pane's questions reach the frame.
  pane->SetStatusText("Loading picture");
  EXPECT_STREQ("Loading picture", frame->GetStatusBar().GetPaneText(0));
  EXPECT_EQ(&frame->GetProxySettings(), pane->GetProxySettings());
  // A read window builds a copy; the pane's fields stored into it give the message back.
  MessageRecord* built = view->BuildMessage(0);
  ASSERT_NE(nullptr, built);
  ASSERT_NE(host.message, built);
  EXPECT_TRUE(pane->StoreToMessage(built, 0));
  EXPECT_EQ(host.message, pane->Message());  // the pane's own record stays its own
  ASSERT_NE(nullptr, built->envelope);
  EXPECT_STREQ("plans", built->envelope->subject);
  mail_free_message(built);
  // Edit commands of the frame go to the body shown.
  ::SetFocus(::GetDlgItem(pane->m_hWnd, IDC_ENV_BODY));
  ::SendMessage(window_, WM_COMMAND, 32779, 0);  // select all
  CString selected;
  BOOL is_selection = FALSE;
  pane->GetEditorText(selected, &is_selection, FALSE);
  EXPECT_TRUE(is_selection);
  EXPECT_NE(-1, selected.Find("Lunch at noon?"));
}

TEST_F(ReadWindowTest, ComposeWindowBuildsItsMessageFromThePaneAndFreesTheTemporaryFilesOnClose) {
  CViewBase* view = nullptr;
  auto* pane = open_with_pane<CEditDialog>(0x2 | 0x4, view);
  ASSERT_NE(nullptr, pane);
  // What the user typed replaces the body.
  pane->InsertEditorText("See you there.", FALSE, TRUE);
  MessageRecord* built = view->BuildMessage(0);
  ASSERT_EQ(host.message, built);  // built in place
  ASSERT_NE(nullptr, built->envelope);
  EXPECT_STREQ("plans", built->envelope->subject);
  char* header = nullptr;
  char* body = nullptr;
  QVRenderMessage(built->envelope, built->body, &header, &body);
  ASSERT_NE(nullptr, body);
  EXPECT_NE(nullptr, strstr(body, "See you there."));
  EXPECT_EQ(nullptr, strstr(body, "Lunch at noon?"));
  QVFreeText(header);
  QVFreeText(body);
  // The pane's temporary files go when the window closes.
  std::string file = write_work("part.gif", "GIF89a");
  pane->AddTempFile(file.c_str());
  ASSERT_TRUE(std::filesystem::exists(root_.host("c/work/part.gif")));
  ::SendMessage(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(window_));
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/work/part.gif")));
}

TEST_F(ReadWindowTest, ReadWindowOffersTheDiscussionOfItsMessage) {
  struct Case {
    const char* to;
    bool button;
  } cases[] = {
      {"<@news:comp.mail@srv.example>, ann@here.example", true},
      {"ann@here.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    CViewBase* view = open(0x1 | 0x4, std::string("From: bob@there.example\nTo: ") + c.to +
                                          "\nSubject: s\nMessage-Id: <m.1@there.example>\n\nbody\n");
    ASSERT_NE(nullptr, view);
    auto* button = dynamic_cast<CDiscussionButton*>(frame->GetDiscussionButton());
    if (!c.button) {
      EXPECT_EQ(nullptr, frame->GetDiscussionButton());
      ::DestroyWindow(window_);
      continue;
    }
    ASSERT_NE(nullptr, button);
    EXPECT_TRUE(button->HasItems());
    ASSERT_NE(nullptr, button->m_hWnd);
    EXPECT_TRUE(button->IsWindowEnabled());
    EXPECT_EQ(button->Menu(), button->GetPopupMenu());
    EXPECT_EQ(frame->m_pToolBar->m_hWnd, ::GetParent(button->m_hWnd));
    // The status line names the item; choosing it starts the news program at the message.
    CString prompt;
    frame->GetMessageString(1197, prompt);
    EXPECT_STREQ("Go to Confabula discussion, at comp.mail", prompt);
    size_t before = pt::executed_commands().size();
    ::SendMessage(window_, WM_COMMAND, 1197, 0);
    ASSERT_EQ(before + 1, pt::executed_commands().size());
    EXPECT_EQ("larchnews.exe -s news://srv.example/comp.mail/m.1@there.example ", pt::executed_commands().back());
    // An id the menu does not hold goes its way.
    ::SendMessage(window_, WM_COMMAND, 1198, 0);
    EXPECT_EQ(before + 1, pt::executed_commands().size());
    ::DestroyWindow(window_);
  }
}

TEST_F(ReadWindowTest, HtmlReadWindowKeepsItsPicturePartsInATableOfItsOwnUntilClose) {
  const char picture[] =
      "From: bob@there.example\nSubject: picture\nMIME-Version: 1.0\n"
      "Content-Type: multipart/related; boundary=\"b1\"\n\n--b1\nContent-Type: text/html\n\n"
      "<html><body><img src=\"logo.gif\"></body></html>\n--b1\nContent-Type: image/gif; name=\"logo.gif\"\n"
      "Content-Location: LOGO.GIF\nContent-Transfer-Encoding: base64\n\nR0lGODlhAQABAAAAACw=\n--b1--\n";
  CViewBase* view = open(0x1 | 0x4 | 0x10, picture);
  ASSERT_NE(nullptr, view);
  auto* pane = new CViewDialog(view, view->m_pMessage, &host, flags_);
  view->SetEnvelope(pane);
  ASSERT_NE(nullptr, pane->m_hWnd);
  ASSERT_TRUE(pane->IsHtmlPaneActive()) << "the HTML view library is built beside the tests";
  IEmbeddedParts* parts = pane->EmbeddedParts();
  ASSERT_NE(nullptr, parts);
  ASSERT_EQ(1, parts->GetCount());
  const char* file = parts->FindFileBySource("logo.gif");  // any case
  ASSERT_NE(nullptr, file);
  std::string written = file;
  EXPECT_EQ(14, QV_SIZEOFFILE(written.c_str()));  // the decoded picture
  EXPECT_EQ(nullptr, parts->FindFileBySource("other.gif"));
  ::DestroyWindow(window_);  // the pane goes with the window, and its files with it
  EXPECT_EQ(-1, QV_SIZEOFFILE(written.c_str()));
}

// The [Proxy] section of the user's configuration reaches the HTML body's requests: the
// message's picture goes through the proxy, a typed page of an excluded host goes directly,
// and one of any other host through the proxy again. The one server plays both parts: a
// request for an absolute URL is one a client sends to its proxy. Then a page that never
// ends is stopped with the STOP button.
TEST_F(ReadWindowTest, TheUsersProxySettingsReachTheRequestsOfTheHtmlBody) {
  const std::string log = root_.host("c/temp/requests.log");
  // The HTML view's own test server: it logs each request line and answers a request for an
  // absolute URL as a proxy would.
  pt::PeerProcess proxy(
      {"python3", "-u", std::string(QV_HTMLVIEW_TEST_SERVER), root_.host("c/work"), log});
  const std::string port = proxy.first_line();
  ASSERT_NE(0ul, strtoul(port.c_str(), nullptr, 10)) << "the recording proxy did not start";
  mailinfo::add_user("ann");
  mailinfo::set_current_user("ann");
  char config[256] = "";
  ASSERT_EQ(0, QVMGetUserMailbox("ann", config, sizeof config));  // makes the user's directory
  ASSERT_EQ(0, QVMGETUSERCFGFILE("ann", config, sizeof config));
  const char* settings[][2] = {{"HTTP Server", "127.0.0.1"}, {"HTTP Port", port.c_str()}, {"HTTP Use Proxy", "1"},
                               {"NumExcludeHosts", "1"},     {"ExcludeHost0", "127.0.0.1"}};
  for (const auto& kv : settings) ASSERT_TRUE(WritePrivateProfileString("Proxy", kv[0], kv[1], config));
  CViewBase* view = open(0x1 | 0x4 | 0x10,
                         "From: bob@there.example\nSubject: picture\nMIME-Version: 1.0\nContent-Type: text/html\n\n"
                         "<html><body><p>see</p><img src=\"http://www.outside.example/pic.gif\"></body></html>\n");
  ASSERT_NE(nullptr, view);
  auto* pane = new CViewDialog(view, view->m_pMessage, &host, flags_);
  view->SetEnvelope(pane);
  ASSERT_TRUE(pane->IsHtmlPaneActive());
  auto received = [&](const std::string& line) {
    return pump_until([&] { return mctest::read_host(log).find(line + "\n") != std::string::npos; });
  };
  EXPECT_TRUE(received("GET http://www.outside.example:80/pic.gif")) << mctest::read_host(log);
  HWND combo = ::GetDlgItem(pane->m_hWnd, IDC_ENV_HISTORY);
  auto go = [&](const std::string& url) {
    ::SetWindowText(combo, url.c_str());
    ::SendMessage(pane->m_hWnd, WM_QV_GOTO_TYPED_URL, 0, 0);
  };
  go("http://127.0.0.1:" + port + "/direct.html");
  EXPECT_TRUE(received("GET /direct.html")) << mctest::read_host(log);
  go("http://www.outside.example/page.html");
  EXPECT_TRUE(received("GET http://www.outside.example:80/page.html")) << mctest::read_host(log);
  // The page the proxy gave arrives in the view and heads the history.
  char first[256] = "";
  EXPECT_TRUE(pump_until([&] {
    ::SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    return std::string(first) == "http://www.outside.example:80/page.html";
  })) << first;
  // Nothing was asked of the excluded host through the proxy.
  EXPECT_EQ(std::string::npos, mctest::read_host(log).find("GET http://127.0.0.1")) << mctest::read_host(log);

  HWND stop = ::GetDlgItem(pane->m_hWnd, IDC_ENV_STOP);
  ASSERT_FALSE(::IsWindowEnabled(stop));
  go("http://127.0.0.1:" + port + "/stall");
  ASSERT_TRUE(pump_until([&] { return pane->Notify()->IsRetrieving() && ::IsWindowEnabled(stop); }));
  pt::ui_click_control(pane->m_hWnd, IDC_ENV_STOP);
  EXPECT_FALSE(::IsWindowEnabled(stop));
  EXPECT_TRUE(pump_until([&] { return !pane->Notify()->IsRetrieving(); }, 5));
}

// The compose envelope's Address button opens the address book with the frame as owner, the
// host's address-book user and the value 7; the addresses chosen there, sent to that owner,
// arrive in the envelope by field, and the focus returns to the address field.
TEST_F(ReadWindowTest, TheAddressButtonsChoicesArriveInTheComposeEnvelope) {
  pt::use_test_modules();
  HINSTANCE standin = LoadLibrary((pt::test_module_folder() + "/libqvcontacts.so").c_str());
  ASSERT_GT(reinterpret_cast<uintptr_t>(standin), 32u);
  host.texts[11] = "ann";
  setenv("QV_CONTACTS_SCRIPT", "193 to@t.example\n194 cc@c.example\n196 ignored@x.example\n", 1);
  unsetenv("QV_CONTACTS_CALLS");
  CViewBase* view = nullptr;
  auto* pane = open_with_pane<CEditDialog>(0x2 | 0x4, view);
  ASSERT_NE(nullptr, pane);
  HWND button = ::GetDlgItem(pane->m_hWnd, IDC_ENV_ADDRESS_BUTTON);
  ::SendMessage(pane->m_hWnd, WM_COMMAND, IDC_ENV_ADDRESS_BUTTON,
                MAKELPARAM(static_cast<WORD>(reinterpret_cast<uintptr_t>(button)), BN_CLICKED));
  ASSERT_STREQ("1", getenv("QV_CONTACTS_CALLS"));
  EXPECT_STREQ("ann", getenv("QV_CONTACTS_USER"));
  EXPECT_STREQ("7", getenv("QV_CONTACTS_FLAG"));
  auto* list = static_cast<CRecipientList*>(CWnd::FromHandlePermanent(::GetDlgItem(pane->m_hWnd, IDC_ENV_RECIPIENTS)));
  ASSERT_NE(nullptr, list);
  std::vector<std::string> lines;
  for (int i = 0; i < list->GetCount(); ++i)
    if (RecipientEntry* e = list->EntryAt(i)) lines.push_back(std::string(e->GetKindLabel()) + e->GetDisplayText());
  EXPECT_EQ((std::vector<std::string>{"To: ann@here.example", "To: to@t.example", "Cc: cc@c.example"}), lines);
  // The address book's question for the application name reaches the envelope too.
  host.application = "Mail";
  char name[16] = "";
  EXPECT_EQ(1, ::SendMessage(window_, ::RegisterWindowMessage("QVABQueryAppName"), sizeof name, reinterpret_cast<LPARAM>(name)));
  EXPECT_STREQ("Mail", name);
  EXPECT_EQ(::GetDlgItem(pane->m_hWnd, IDC_ENV_ADDRESS_EDIT), ::GetFocus());
  unsetenv("QV_CONTACTS_SCRIPT");
  ::DestroyWindow(window_);
  FreeLibrary(standin);
}
