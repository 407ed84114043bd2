// A message window put together from its two halves: the frame with the view base around a
// real envelope pane (shown, built back, temporary files gone at close), and a read window
// whose message was posted to a discussion group.
#include <platform/testing.h>
#include <qvhelpers.h>
#include <win/kernel.h>

#include "fake_edit_view_host.h"
#include "msgwindows/discussion_menu.h"
#include "msgwindows/edit_dialog.h"
#include "msgwindows/frames.h"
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
