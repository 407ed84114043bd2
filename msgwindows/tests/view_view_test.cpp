// The message view of a read window through the real frames, envelope and routing-slip
// library: next and previous guarded, the folder and routing updates from the host's answers,
// each road of a reply or forward, the host record kept whole when no copy can be built, the
// browser-navigation default, the saving commands, the uudecode refusal with the HTML body and
// Reply in an attached message's viewer.
#include <mailinfo.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <qvhelpers.h>
#include <win/kernel.h>

#include "fake_edit_view_host.h"
#include "msgwindows/edit_view_app.h"
#include "msgwindows/frames.h"
#include "msgwindows/header_ops.h"
#include "msgwindows/message_objects.h"
#include "msgwindows/pane_divider.h"
#include "msgwindows/view_dialog.h"
#include "msgwindows/view_view.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

// The tests lean on this text: the subject "plans" and the body mark a copy of it, the single
// References entry is looked for in a forwarded file, and the first blank line is where the
// routing test inserts its extra field.
const char kMessage[] =
    "From: bob@there.example\nTo: ann@here.example\nSubject: plans\nMessage-Id: <c@there.example>\n"
    "References: <a@there.example>\n\nLunch at noon?\n";

// A host offering the read window's optional interfaces, with answers per operation.
class ViewHost : public FakeEditViewHost {
 public:
  // QueryInterface, AddRef and Release go to the host, so the part has no count of its own: a
  // reference taken through it is one on the ViewHost.
  struct View : IEDITVIEWVIEW {
    ViewHost* h;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override { return h->QueryInterface(riid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return h->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return h->Release(); }
    STDMETHOD(ONGOTONEXTMSG)(int ask) override { return h->Navigate("next", ask); }
    STDMETHOD(ONGOTOPREVMSG)(int ask) override { return h->Navigate("prev", ask); }
    // Reply and forward end in the same Answer, so a test tells them apart by the flags seen
    // there, not by the method called.
    STDMETHOD(ONREPLYTOMSG)(IEDITVIEWVERBS*, IEDITVIEWFLAGS* f, RECT** r, IEDITVIEWBASIC** b) override {
      return h->Answer(f, r, b);
    }
    STDMETHOD(ONFORWARDMSG)(IEDITVIEWVERBS*, IEDITVIEWFLAGS* f, RECT** r, IEDITVIEWBASIC** b) override {
      return h->Answer(f, r, b);
    }
  };
  // A nonzero ask is a question and 0 is the command itself. ONMOVETOFOLDER has no such argument,
  // so it passes 0 and each call is recorded as an action.
  struct Folder : IEDITVIEWFOLDER {
    ViewHost* h;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override { return h->QueryInterface(riid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return h->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return h->Release(); }
    STDMETHOD(ONMOVETOFOLDER)() override { return h->Op("move", 0); }
    STDMETHOD(ONMARK)(int ask) override { return h->Op("mark", ask); }
    STDMETHOD(ONSETFLAG)(int ask) override { return h->Op("flag", ask); }
    STDMETHOD(ONDOWNLOAD)(int ask) override { return h->Op("download", ask); }
    STDMETHOD(ONREMOVELOCALCOPY)(int ask) override { return h->Op("remove", ask); }
    STDMETHOD(ONDELETE)(int ask) override { return h->Op("delete", ask); }
  };
  struct Route : IEDITVIEWROUTE {
    ViewHost* h;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override { return h->QueryInterface(riid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return h->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return h->Release(); }
    STDMETHOD(ONROUTE)(int ask) override { return h->Op("route", ask); }
    STDMETHOD(ONROUTEON)(int ask) override { return h->Op("routeon", ask); }
    STDMETHOD(ONROUTINGINFO)(int ask) override { return h->Op("info", ask); }
    STDMETHOD(ONBLOCKROUTE)(int ask) override { return h->Op("block", ask); }
  };
  struct Save : IEDITVIEWSAVE {
    ViewHost* h;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override { return h->QueryInterface(riid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return h->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return h->Release(); }
    STDMETHOD(ONSAVEDRAFT)(int) override { return S_OK; }
    STDMETHOD(ONSAVETEMPLATE)(int) override { return S_OK; }
    // The value is a pointer to zero-terminated text. Storing it as a std::string copies it, so
    // the test can compare it after the caller's buffer is gone.
    STDMETHOD(ONSAVEPICON)(DWORD_PTR value) override {
      h->icons.push_back(reinterpret_cast<const char*>(value));
      return S_OK;
    }
  };

  // The parts need their way back before the first QueryInterface hands one out. They point at
  // this very object, so a copied host would still answer through the original.
  ViewHost() {
    view.h = this;
    folder.h = this;
    route.h = this;
    save.h = this;
  }
  // The offer flags are read at each query, so a test can withdraw an interface from a window that
  // is already open. An interface not matched here goes to the base class and skips the AddRef
  // below.
  STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
    if (offer_view && CompObjIsEqualGUID(&riid, &IID_IEDITVIEWVIEW))
      *out = &view;
    else if (offer_folder && CompObjIsEqualGUID(&riid, &IID_IEDITVIEWFOLDER))
      *out = &folder;
    else if (offer_route && CompObjIsEqualGUID(&riid, &IID_IEDITVIEWROUTE))
      *out = &route;
    else if (CompObjIsEqualGUID(&riid, &IID_IEDITVIEWSAVE))
      *out = &save;
    else
      return FakeEditViewHost::QueryInterface(riid, out);
    AddRef();
    return S_OK;
  }
  // An answer of 0, also given when the test set none, leaves the command available; 1 grays it.
  // The call is recorded before the callback runs, so a nested press that got through would appear
  // as a second entry.
  HRESULT Navigate(const char* what, int ask) {
    if (ask) return answers.count(what) ? answers[what] : 0;
    calls.push_back(what);
    // The user presses the same button again while the host is still busy.
    if (on_navigate) on_navigate();
    return S_OK;
  }
  // Unlike Navigate, the command gets the configured answer too. With "routeon" set to 1 the
  // update grays the item and the command itself is refused.
  HRESULT Op(const char* what, int ask) {
    if (!ask) calls.push_back(what);
    return answers.count(what) ? answers[what] : 0;
  }
  // The flags are noted before the optional clearing, so the tests see what the view sent. A
  // result of 0 returns before the rectangle or the object is filled in: the host has dealt with
  // the reply itself. Otherwise the AddRef gives the caller a reference of its own to release.
  HRESULT Answer(IEDITVIEWFLAGS* f, RECT** r, IEDITVIEWBASIC** b) {
    reply_flags_seen = f->GETEDITVIEWFLAGS(3);
    reply_group0_seen = f->GETEDITVIEWFLAGS(0);
    ++answers_given;
    if (clear_group3_on_reply) f->CLEAREDITVIEWFLAG(3, 0xFFFFFFFF);
    if (reply_result == 0) return 0;
    if (give_rect) *r = &rect;
    if (reply_basic) {
      reply_basic->AddRef();
      *b = reply_basic;
    }
    return reply_result;
  }

  View view;
  Folder folder;
  Route route;
  Save save;
  std::vector<std::string> icons;  // the sender pictures handed to ONSAVEPICON
  bool offer_view = true, offer_folder = true, offer_route = true;
  // Answers by operation name; a name that is absent counts as 0.
  std::map<std::string, HRESULT> answers;
  std::vector<std::string> calls;
  std::function<void()> on_navigate;
  // With 1 the library is left to open the reply; with 0 the host has done it.
  HRESULT reply_result = 1;
  bool give_rect = true;
  bool clear_group3_on_reply = false;
  RECT rect{40, 50, 540, 450};
  // Borrowed from the test, which keeps the object on its stack; only the references handed out by
  // Answer are counted.
  IEDITVIEWBASIC* reply_basic = nullptr;
  DWORD reply_flags_seen = 0;
  DWORD reply_group0_seen = 0;
  int answers_given = 0;
};

using mwtest::RecordingCmdUI;

class ViewViewTest : public mwtest::PaneTest {
 protected:
  // Some tests destroy their windows themselves, and compose_windows may list a handle more than
  // once, hence the IsWindow check. The windows go while the fixture's host and flags still exist,
  // and the user name is reset so that the next test starts without one.
  void TearDown() override {
    for (HWND w : windows_)
      if (::IsWindow(w)) ::DestroyWindow(w);
    mailinfo::set_current_user("");
    PaneTest::TearDown();
  }
  // Replaces the host's message and opens a new read frame on it. Group 0 is emptied first, so no
  // bit of an earlier window stays; the other groups are left alone, and a test that depends on
  // groups 3 or 5 must set or clear them itself. The result is null if the frame made another kind
  // of view, so callers check it.
  CViewView* open(const std::string& text, DWORD group0 = 0x1 | 0x4) {
    mail_free_message(host.message);
    host.message = ParseTestMessage(mwtest::crlf(text));
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, group0);
    frame = new CViewFrame(nullptr, nullptr, &host, flags_, nullptr);
    windows_.push_back(frame->m_hWnd);
    return dynamic_cast<CViewView*>(frame->GetMsgView());
  }
  // Sends the update straight to the view without a menu. The recorder comes back holding only
  // what the handler set, so an untouched item can be told from an enabled one.
  RecordingCmdUI update(CViewView* view, UINT id) {
    RecordingCmdUI ui;
    ui.m_nID = id;
    view->OnCmdMsg(id, static_cast<int>(CN_UPDATE_COMMAND_UI), &ui, nullptr);
    return ui;
  }
  // Compose windows opened since the test began.
  std::vector<HWND> compose_windows() {
    // Walks the top-level windows and keeps those whose library frame is a CEditFrame. It finds
    // each one alive at the moment, so it counts on earlier tests having closed theirs. What it
    // finds is also registered for TearDown, even when the test expected none.
    std::vector<HWND> out;
    for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
      CFrameBase* f = FindLibraryFrame(w);
      if (f && f->IsKindOf(RUNTIME_CLASS(CEditFrame))) out.push_back(w);
    }
    for (HWND w : out) windows_.push_back(w);
    return out;
  }

  ViewHost host;
  CFrameBase* frame = nullptr;
  std::vector<HWND> windows_;
};

}  // namespace

TEST_F(ViewViewTest, ReadFrameMakesTheMessageViewWithItsEnvelope) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  ASSERT_NE(nullptr, view->Envelope());
  EXPECT_EQ(view->m_hWnd, ::GetParent(view->Envelope()->m_hWnd));
  EXPECT_EQ(IDD_VIEW_MAIL, view->Envelope()->TemplateId());
  // The envelope is the divider's upper or first pane, so the divider must hold the same window
  // object that the view returns.
  EXPECT_EQ(static_cast<CWnd*>(view->Envelope()), view->GetPaneDivider()->m_pFirst);
}

TEST_F(ViewViewTest, NextAndPreviousRunOnceAtATimeAndFollowTheHostsAnswer) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  for (UINT id : {ID_VV_NEXT, ID_VV_PREV}) {
    SCOPED_TRACE(id);
    host.calls.clear();
    // The callback sends the same command again from inside the host's call, which is how the busy
    // state is reached without a second thread.
    host.on_navigate = [&] { ::SendMessage(frame->m_hWnd, WM_COMMAND, id, 0); };
    ::SendMessage(frame->m_hWnd, WM_COMMAND, id, 0);
    EXPECT_EQ(1u, host.calls.size());  // the second press while busy is ignored
    ::SendMessage(frame->m_hWnd, WM_COMMAND, id, 0);
    EXPECT_EQ(2u, host.calls.size());  // once the first is done, the next runs
  }
  // The callback refers to the loop's id, which no longer exists here, so it must be dropped
  // before another command can run it.
  host.on_navigate = nullptr;
  host.answers["next"] = 1;
  // Only "next" has an answer. "prev" falls back to 0 and stays enabled, which shows that each
  // item asks its own question.
  EXPECT_EQ(0, update(view, ID_VV_NEXT).enabled);
  EXPECT_EQ(1, update(view, ID_VV_PREV).enabled);
  host.offer_view = false;
  EXPECT_EQ(0, update(view, ID_VV_PREV).enabled);
}

TEST_F(ViewViewTest, FolderCommandsFollowTheHostsAnswers) {
  struct Case {
    DWORD kind;
    bool offer;
    HRESULT answer;
    UINT id;
    int enabled;          // -1: the update leaves it
    const char* text;     // "" when the update sets no text
  } cases[] = {
      {0x1 | 0x8, true, 0, ID_VV_MARK, -1, "Set as R&ead\tCtrl+K"},
      {0x1 | 0x8, true, 1, ID_VV_MARK, -1, "Set as Unr&ead\tCtrl+K"},
      {0x1 | 0x4, true, 0, ID_VV_MARK, -1, ""},
      {0x1 | 0x4 | 0x80000000, true, 0, ID_VV_MARK, 0, ""},
      {0x1 | 0x4, true, 0, ID_VV_SET_FLAG, -1, "&Mark Flagged\tShift+Ctrl+F"},
      {0x1 | 0x4, true, 1, ID_VV_SET_FLAG, -1, "Clear &Mark\tShift+Ctrl+F"},
      {0x1 | 0x4, true, 0, ID_VV_DELETE, 1, ""},
      {0x1 | 0x4, true, 1, ID_VV_DELETE, 0, ""},
      {0x1 | 0x8, true, 1, ID_VV_DOWNLOAD, 0, ""},
      {0x1 | 0x8, true, 0, ID_VV_REMOVE_LOCAL, 1, ""},
      {0x1 | 0x4, false, 0, ID_VV_DELETE, 0, ""},
      {0x1 | 0x4, true, 0, ID_VV_MOVE, 1, ""},
      {0x1 | 0x4 | 0x80000000, true, 0, ID_VV_MOVE, 0, ""},
  };
  // Each operation gets the same answer within a case, so the result depends on the command and
  // the window's kind. For example, kind 0x1 | 0x8 with answer 1 turns ID_VV_MARK into "Set as
  // Unr&ead", while kind 0x1 | 0x4 leaves its text alone. Bit 0x80000000 grays marking and moving
  // though the host answers 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " answer " << c.answer << " kind " << std::hex << c.kind);
    CViewView* view = open(kMessage, c.kind);
    ASSERT_NE(nullptr, view);
    // Set after the window is open: the update has to query the host anew to notice it.
    host.offer_folder = c.offer;
    host.answers.clear();
    for (const char* op : {"mark", "flag", "delete", "download", "remove", "move"}) host.answers[op] = c.answer;
    RecordingCmdUI ui = update(view, c.id);
    EXPECT_EQ(c.enabled, ui.enabled);
    EXPECT_EQ(c.text, ui.text);
    ::DestroyWindow(frame->m_hWnd);
  }
  // The commands themselves ask nothing: they act.
  CViewView* view = open(kMessage);
  // The last case left the folder interface offered and the answers at 0, so the commands below
  // reach the host. Clearing drops what the updates may have recorded.
  host.calls.clear();
  for (UINT id : {ID_VV_MARK, ID_VV_SET_FLAG, ID_VV_DELETE, ID_VV_MOVE})
    ::SendMessage(frame->m_hWnd, WM_COMMAND, id, 0);
  // Op records only calls with ask 0, so the list shows one action for each command, in the order
  // sent.
  EXPECT_EQ((std::vector<std::string>{"mark", "flag", "delete", "move"}), host.calls);
  (void)view;
}

TEST_F(ViewViewTest, HostThatOpensTheReplyItselfGetsNothingMore) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  host.reply_result = 0;
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_REPLY, 0);
  // Answer was reached once and returned before giving a rectangle or an object, so the library
  // has nothing to build a window from.
  EXPECT_EQ(1, host.answers_given);
  EXPECT_TRUE(compose_windows().empty());
}

TEST_F(ViewViewTest, HiddenReadWindowOfAReplyClosesOnceTheReplyIsOnItsWay) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  host.reply_result = 0;
  // The handle is kept because the frame object may not outlive its window, and the test asks
  // about the window after it has closed.
  HWND window = frame->m_hWnd;
  // The reply request names the window it came from; a window that is no read frame stays.
  HWND other = ::CreateWindow("STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  windows_.push_back(other);
  ::SendMessage(window, WM_COMMAND, ID_VV_REPLY, reinterpret_cast<LPARAM>(other));
  EXPECT_TRUE(::IsWindow(other));
  EXPECT_TRUE(::IsWindow(window));
  ::SendMessage(window, WM_COMMAND, ID_VV_REPLY, reinterpret_cast<LPARAM>(window));
  // Both requests reached the host; only the second, which named the read window itself, closed
  // it.
  EXPECT_EQ(2, host.answers_given);
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(ViewViewTest, LibraryOpensTheReplyAtTheHostsRectangleWithACopyOfTheMessage) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  FakeEditViewHost reply_host;
  // A subject unlike the shown message's, so that finding "plans" later proves the record was
  // replaced.
  reply_host.message->envelope->subject = QVCopyText("old");
  host.reply_basic = &reply_host;
  host.clear_group3_on_reply = true;  // the host changes group 3 during its answer
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_REPLY_ALL, 0);
  // Read on arrival, before Answer cleared the group. The bit can stand in the new window only if
  // the view kept the user's choice apart from the flags the host was free to change.
  EXPECT_EQ(0x10000u, host.reply_flags_seen & 0x10000u);
  std::vector<HWND> opened = compose_windows();
  ASSERT_EQ(1u, opened.size());
  CFrameBase* compose = FindLibraryFrame(opened[0]);
  ASSERT_NE(nullptr, compose);
  // The reply kind the user chose stands in the new window.
  EXPECT_TRUE(compose->GetFlags()->ISEDITVIEWFLAG(3, 0x10000));
  EXPECT_TRUE(compose->GetFlags()->ISEDITVIEWFLAG(0, 0x40 | 0x2));
  RECT placed{};
  ::GetWindowRect(opened[0], &placed);
  // The rectangle given is 40, 50, 540, 450; only its upper left corner is checked.
  EXPECT_EQ(40, placed.left);
  EXPECT_EQ(50, placed.top);
  // The host's record now holds the original, with only its References kept.
  ASSERT_NE(nullptr, reply_host.message->envelope);
  EXPECT_STREQ("plans", reply_host.message->envelope->subject);
  EXPECT_EQ(&reply_host, compose->GetBasic());
  ::DestroyWindow(opened[0]);
  // Back to the count before the reply: the reference Answer gave and those taken by the window
  // are released. This must happen inside the test, since reply_host is a local and is gone before
  // TearDown runs.
  EXPECT_EQ(1u, reply_host.refs);  // the library let go of the host's object
}

TEST_F(ViewViewTest, ForwardOfAnHtmlMessageAnswersInHtmlOnlyWhenAsked) {
  const char html[] =
      "From: bob@there.example\nTo: ann@here.example\nSubject: page\nMIME-Version: 1.0\n"
      "Content-Type: text/html\n\n<p>Lunch at <b>noon</b>?</p>\n";
  for (bool in_html : {true, false}) {
    SCOPED_TRACE(in_html);
    CViewView* view = open(html);
    ASSERT_NE(nullptr, view);
    // The host takes the forward itself, so no compose window opens and only the flags it was
    // shown matter.
    host.reply_result = 0;
    if (in_html)
      flags_->SETEDITVIEWFLAG(3, 0x04000000);
    else
      flags_->CLEAREDITVIEWFLAG(3, 0x04000000);
    // With 0x200 cleared in the window's own flags, seeing it in the host's call can only come
    // from the command, which derives it from group 3's 0x04000000.
    flags_->CLEAREDITVIEWFLAG(0, 0x200);
    ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_FORWARD, 0);
    EXPECT_EQ(in_html, (host.reply_group0_seen & 0x200) != 0);
    // The mask 0x62 covers 0x40, 0x20 and 0x2. The value 0x22 means that 0x20 and 0x2 are set and
    // 0x40, which the reply tests look for, is not.
    EXPECT_EQ(0x22u, host.reply_group0_seen & 0x62);  // a forward in a compose window
    // The host saw 0x20 and this object lacks it, so the command hands over a separate set of
    // flags.
    EXPECT_FALSE(flags_->ISEDITVIEWFLAG(0, 0x20));    // the window's own flags are untouched
    ::DestroyWindow(frame->m_hWnd);
  }
}

TEST_F(ViewViewTest, FailingCopyLeavesTheHostsRecordWhole) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  FakeEditViewHost reply_host;
  reply_host.message->envelope->subject = QVCopyText("kept");
  // Kept for its address: the check below wants the same body object, not an equal one.
  BodyPart* body_before = reply_host.message->body;
  // A window whose message is gone cannot build a copy.
  MessageRecord* shown = view->m_pMessage;
  view->m_pMessage = nullptr;
  // The 0 reports failure. The copy has to be built before anything in the host's record is
  // released, or the old subject and body would already be lost here.
  EXPECT_EQ(0, view->FillReplyMessage(&reply_host, flags_));
  view->m_pMessage = shown;
  ASSERT_NE(nullptr, reply_host.message->envelope);
  EXPECT_STREQ("kept", reply_host.message->envelope->subject);
  EXPECT_EQ(body_before, reply_host.message->body);
  // Through the command the reply ends without a window.
  host.reply_basic = &reply_host;
  // The host still answers 1 and supplies its object, so the command gets as far as the copy and
  // fails there.
  view->m_pMessage = nullptr;
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_REPLY_SENDER, 0);
  // Put back before the window is closed, so that the view ends with the message it was opened
  // with.
  view->m_pMessage = shown;
  EXPECT_TRUE(compose_windows().empty());
  EXPECT_STREQ("kept", reply_host.message->envelope->subject);
}

TEST_F(ViewViewTest, ForwardWritesTheCopyToTheHostsFileWithOnlyItsReferences) {
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  struct PathHost : FakeEditViewHost {
    // The pointer handed out below points into this string, so it stays valid as long as the host
    // does. Setting is_path makes it a file name to write to instead of message text.
    std::string path = "C:\\WORK\\fwd.msg";
    STDMETHOD(ONGETRFC822MSG)(DWORD_PTR* value, int* is_path) override {
      *value = reinterpret_cast<DWORD_PTR>(path.c_str());
      *is_path = 1;
      return S_OK;
    }
  } reply_host;
  ASSERT_EQ(1, view->FillReplyMessage(&reply_host, flags_));
  // The drive path C:\WORK\fwd.msg lies under the fixture's root as c/work/fwd.msg.
  std::string written = mctest::read_host(root_.host("c/work/fwd.msg"));
  EXPECT_NE(std::string::npos, written.find("Subject: plans"));
  EXPECT_NE(std::string::npos, written.find("References: <a@there.example>"));
  EXPECT_NE(std::string::npos, written.find("Lunch at noon?"));
}

TEST_F(ViewViewTest, RoutingCommandsWithAndWithoutTheHostsInterface) {
  // The first blank line ends the header. The inserted text begins with its own line break, so it
  // becomes a new last field, and the original "\n\n" after it still separates header and body.
  const std::string routed = std::string(kMessage).insert(
      std::string(kMessage).find("\n\n"), "\nX-Parhelion-Routing: Route 5 1 1 bob@there.example,ann@here.example,cy@x.example");
  CViewView* view = open(routed);
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(1, view->m_bHasRoutingSlip);
  // With the interface its answers decide.
  host.answers["routeon"] = 1;
  // Only "routeon" is answered with 1; the question for blocking falls back to 0, so that item
  // stays enabled.
  EXPECT_EQ(0, update(view, ID_VV_ROUTE_ON).enabled);
  EXPECT_EQ(1, update(view, ID_VV_BLOCK_ROUTE).enabled);
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_ROUTE_ON, 0);
  EXPECT_EQ(0, view->m_bRouteDone);  // the host refused
  // Without it, the routing-slip library sends the message on.
  host.offer_route = false;
  // The answer of 1 is still configured, but without the interface it is not asked for, and the
  // slip alone decides.
  EXPECT_EQ(1, update(view, ID_VV_ROUTE_ON).enabled);
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_ROUTE_ON, 0);
  EXPECT_EQ(1, view->m_bRouteDone);
  // Once the message is sent on, routing on and blocking are over, while the slip can still be
  // looked at.
  EXPECT_EQ(0, update(view, ID_VV_ROUTE_ON).enabled);
  EXPECT_EQ(0, update(view, ID_VV_BLOCK_ROUTE).enabled);
  EXPECT_EQ(1, update(view, ID_VV_ROUTING_INFO).enabled);
  // A message without a slip offers none of them.
  view = open(kMessage);
  // The routing interface is still withheld here, so the graying comes from the absent slip and
  // not from a host's answer.
  EXPECT_EQ(0, update(view, ID_VV_ROUTING_INFO).enabled);
  EXPECT_EQ(0, update(view, ID_VV_ROUTE_ON).enabled);
}

TEST_F(ViewViewTest, BrowserNavigationDefaultIsSavedOnlyWhenAskedAndReadAtOpening) {
  // Without a user nothing is asked or written.
  CViewView* view = open(kMessage);
  ASSERT_NE(nullptr, view);
  // Empties the list, so that a box found afterwards was shown by the command.
  pt::clear_message_boxes();
  // The item is offered with the HTML body only; the command itself is tried here.
  view->OnNavigateWithBrowser();
  // The choice takes effect for this window even when there is no user to save it for.
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(3, 0x400000));
  EXPECT_TRUE(pt::message_boxes().empty());
  ::DestroyWindow(frame->m_hWnd);

  // From here on there is a user, and login gives the path of the settings file that is read back
  // below. The flags are cleared next because open leaves groups 3 and 5 as the first window left
  // them.
  std::string config = login();
  flags_->CLEAREDITVIEWFLAG(3, 0x400000);
  flags_->CLEAREDITVIEWFLAG(5, 0x10);
  view = open(kMessage);
  // The answer has to be in place beforehand, as the box is shown and answered within the call.
  pt::answer_message_box("save this selection", IDYES);
  view->OnNavigateWithBrowser();
  char value[8] = "";
  ::GetPrivateProfileString("SETTINGS", "Navigate using browser", "", value, sizeof value, config.c_str());
  EXPECT_STREQ("YES", value);
  ::DestroyWindow(frame->m_hWnd);
  // The next window starts with it.
  flags_->CLEAREDITVIEWFLAG(3, 0x400000);
  // With both bits cleared, finding them after the window opens proves that they came from the
  // saved setting.
  flags_->CLEAREDITVIEWFLAG(5, 0x10);
  open(kMessage);
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(3, 0x400000));
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(5, 0x10));
}

// The Save From, Save Recipients and Save Personal Icon commands reach the address book and the
// host's picture store through the window's envelope.
TEST_F(ViewViewTest, SavingCommandsReachTheAddressBookAndTheHostsPictureStore) {
  pt::use_test_modules();
  HINSTANCE standin = LoadLibrary((pt::test_module_folder() + "/libqvcontacts.so").c_str());
  // LoadLibrary follows the old convention that values up to 32 are error codes, so a plain null
  // check would not be enough.
  ASSERT_GT(reinterpret_cast<uintptr_t>(standin), 32u);
  // This text comes back as the last field of each saved entry below.
  host.texts[11] = "ann";
  CViewView* view = open("From: Bob <bob@there.example>\nTo: ann@here.example, cy@x.example\n"
                         "X-Face: \"8ibpE:u]!A\nSubject: plans\n\nLunch at noon?\n");
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(1, update(view, ID_VV_SAVE_PICON).enabled);
  auto saved = mwtest::take_saved_addresses;
  // Taking the record also empties it. This first call discards leftovers, and each later one
  // shows only what the command just before it saved.
  saved();
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_SAVE_FROM, 0);
  EXPECT_EQ("Bob <bob@there.example>|-|1|ann", saved());
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_SAVE_RECIPIENTS, 0);
  // Both recipients go over in one call, joined by a comma without the space that the To field
  // has.
  EXPECT_EQ("ann@here.example,cy@x.example|-|1|ann", saved());
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_SAVE_PICON, 0);
  EXPECT_EQ((std::vector<std::string>{"\"8ibpE:u]!A"}), host.icons);
  EXPECT_EQ("", saved());  // the picture is not an address
  // Without an X-Face field the item is grayed and the command hands nothing to the host.
  view = open(kMessage);
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(0, update(view, ID_VV_SAVE_PICON).enabled);
  ::SendMessage(frame->m_hWnd, WM_COMMAND, ID_VV_SAVE_PICON, 0);
  // Still the one picture from the first window, so the command did nothing even though it was
  // sent past the grayed item.
  EXPECT_EQ(1u, host.icons.size());
  // The windows are closed here and not left to TearDown, which would run only after the address
  // book library has been unloaded.
  for (HWND w : windows_)
    if (::IsWindow(w)) ::DestroyWindow(w);
  FreeLibrary(standin);
}

TEST_F(ViewViewTest, UudecodeIsRefusedWithTheHtmlBody) {
  CViewView* view = open(kMessage, 0x1 | 0x4 | 0x10);
  ASSERT_NE(nullptr, view);
  pt::clear_message_boxes();
  // Set again after opening, so the refusal is tested whether or not the window kept the bit it
  // was opened with.
  flags_->SETEDITVIEWFLAG(0, 0x10);  // the HTML body (kept even where the HTML view cannot load)
  view->OnUudecode();
  // An assertion that stops the test, because back() on an empty list is undefined.
  ASSERT_FALSE(pt::message_boxes().empty());
  // A position of 0 means that the message begins with this sentence; text may follow it.
  EXPECT_EQ(0u, pt::message_boxes().back().text.find("UUdecode is only supported in text mode viewer."));
}

TEST_F(ViewViewTest, ReplyInAnAttachedMessageViewerOpensAComposeWindow) {
  std::string path = write_work("attached.msg", mwtest::crlf(kMessage));
  AttachedMessageViewer holder;
  holder.ViewMessage(nullptr, path.c_str());
  ASSERT_NE(nullptr, holder.GetViewer());
  HWND viewer = holder.GetViewer()->m_hwndViewer;
  ASSERT_TRUE(::IsWindow(viewer));
  // Registered for TearDown in case the window outlives its holder, which is a local of this test.
  windows_.push_back(viewer);
  ASSERT_NE(nullptr, dynamic_cast<CViewView*>(FindLibraryFrame(viewer)->GetMsgView()));
  ::SendMessage(viewer, WM_COMMAND, ID_VV_REPLY, 0);
  std::vector<HWND> opened = compose_windows();
  ASSERT_EQ(1u, opened.size());
  // The reply is a compose window of its own, on the library's own message object.
  CFrameBase* compose = FindLibraryFrame(opened[0]);
  EXPECT_TRUE(compose->GetFlags()->ISEDITVIEWFLAG(0, 0x2 | 0x40));
  // Different objects, so editing the reply does not work on the message that the viewer is still
  // showing.
  EXPECT_NE(FindLibraryFrame(viewer)->GetBasic(), compose->GetBasic());
}
