// The verb objects and the library's message objects against a fake host: which frame each
// verb opens and with which flags, re-targeting, printing without showing, closing, the
// document send and the attached-message viewer.
#include <mailinfo.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <win/hooks.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fake_edit_view_host.h"
#include "msgwindows/edit_view_app.h"
#include "msgwindows/frames.h"
#include "msgwindows/message_objects.h"
#include "msgwindows/verbs.h"

namespace pt = platform::testing;

namespace {

// Calls the verbs directly and reads the outcome from the flag object passed in, from what the
// fake host recorded (new_messages, refs, close_requests) and from the frame FindLibraryFrame
// gives for a window. Objects from GETEDITVIEWOBJECT come with one reference that the test has to
// release. A window takes references of its own on the flags and the host, so the counts tell
// whether it let go of them. Bit 0x10 of flag group 1 keeps a window off the screen. The
// MessageObjects tests work on the library's own message objects and need no fake host.
IEDITVIEWFLAGS* new_flags(DWORD group0 = 0, DWORD group3 = 0) {
  IEDITVIEWFLAGS* f = nullptr;
  EXPECT_EQ(S_OK, GETEDITVIEWOBJECT(IID_IEDITVIEWFLAGS, reinterpret_cast<void**>(&f)));
  if (group0) f->SETEDITVIEWFLAG(0, group0);
  if (group3) f->SETEDITVIEWFLAG(3, group3);
  return f;
}

// Each call gives a separate object whose one reference belongs to the caller. A failure is
// recorded but does not stop the test, so the result can be null.
IEDITVIEWVERBS* new_verbs() {
  IEDITVIEWVERBS* v = nullptr;
  EXPECT_EQ(S_OK, GETEDITVIEWOBJECT(IID_IEDITVIEWVERBS, reinterpret_cast<void**>(&v)));
  return v;
}

// The list can hold null for a window that failed to open and handles of windows already
// destroyed; both are passed over, so a second call does no harm. Running until idle lets the
// remaining clean-up finish before a caller looks at the reference counts.
void close_all_frames(FakeEditViewHost& host) {
  for (HWND w : host.new_messages)
    if (w && IsWindow(w)) DestroyWindow(w);
  pt::run_until_idle();
}

// The frames hold pointers to host, so TearDown closes them while that member still lives, and
// before the verb object is released. The record of message boxes outlasts a test and is therefore
// cleared at the start of each.
class VerbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::clear_message_boxes();
    verbs = new_verbs();
  }
  void TearDown() override {
    close_all_frames(host);
    if (verbs) verbs->Release();
  }
  pt::TempDriveRoot root;
  FakeEditViewHost host;
  IEDITVIEWVERBS* verbs = nullptr;
};

}  // namespace

TEST(EditViewVerbs, RootsAreNewAndShareOneCountAcrossTheFamily) {
  IEDITVIEWVERBS* a = new_verbs();
  IEDITVIEWVERBS* b = new_verbs();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  IEDITVIEWVERBS2* a2 = nullptr;
  ASSERT_EQ(S_OK, a->QueryInterface(IID_IEDITVIEWVERBS2, reinterpret_cast<void**>(&a2)));
  IEDITVIEWVERBS* again = nullptr;
  ASSERT_EQ(S_OK, a2->QueryInterface(IID_IEDITVIEWVERBS, reinterpret_cast<void**>(&again)));
  EXPECT_EQ(a, again);  // the cached sub-object
  // Creation and the two queries make three references, so AddRef answers 4. The count belongs to
  // the family, so the four releases below may go through any of the pointers and still run 3, 2,
  // 1, 0.
  EXPECT_EQ(4u, a2->AddRef());
  // A refused query must leave the caller's pointer as it was, which the marker value shows.
  // IUnknown itself is refused, so callers have to ask for the library's own interface ids.
  void* untouched = reinterpret_cast<void*>(0x77);
  EXPECT_EQ(E_NOINTERFACE, a->QueryInterface(IID_IUnknown, &untouched));
  EXPECT_EQ(reinterpret_cast<void*>(0x77), untouched);
  EXPECT_EQ(3u, a->Release());
  EXPECT_EQ(2u, again->Release());
  EXPECT_EQ(1u, a2->Release());
  EXPECT_EQ(0u, a->Release());
  EXPECT_EQ(0u, b->Release());
}

TEST_F(VerbsTest, EditMessageChoosesTheFrameFromTheFlags) {
  // want0_set and want0_clear are bits of group 0 that must be on and off after the call, while
  // want3 is compared exactly over the three bits 0x4, 0x8 and 0x00800000. The first case goes in
  // as 0x44 and comes out with 0x40 gone and 0x1, 0x10 and 0x800 added. The two forwards differ in
  // group 3 alone: with nothing set there 0x4 is added, with 0x8 it is not.
  struct Case {
    DWORD group0, group3;
    bool view_frame;
    DWORD want0_set, want0_clear, want1_set, want3;
  } cases[] = {
      // A mail reply goes through a hidden read window that replies once laid out.
      {0x44, 0, true, 0x1 | 0x10 | 0x800 | 0x4, 0x40 | 0x2, 0x10, 0x00800000},
      {0x48, 0, false, 0x48 | 0x2, 0x1, 0, 0},                   // article reply: compose
      {0x244, 0, false, 0x244 | 0x2, 0x1, 0, 0},                 // HTML reply: compose
      {0x24, 0, false, 0x24 | 0x2, 0x40, 0, 0x4},                // forward includes the original
      {0x24, 0x8, false, 0x24 | 0x2, 0x40, 0, 0x8},              // already indented: left alone
      {0x6, 0, false, 0x6, 0x1, 0, 0},                           // new message
  };
  for (const Case& c : cases) {
    // The verb writes its choices into the caller's flag object, and the frame goes on using that
    // same object, so each case needs a new one.
    IEDITVIEWFLAGS* f = new_flags(c.group0, c.group3);
    f->SETEDITVIEWFLAG(1, 0x10);  // keep the windows off the screen
    size_t before = host.new_messages.size();
    ASSERT_EQ(S_OK, verbs->EDITMESSAGE(nullptr, nullptr, &host, f)) << std::hex << c.group0;
    ASSERT_EQ(before + 1, host.new_messages.size());
    CFrameBase* frame = FindLibraryFrame(host.new_messages.back());
    ASSERT_NE(nullptr, frame) << std::hex << c.group0;
    EXPECT_EQ(c.view_frame, frame->IsKindOf(RUNTIME_CLASS(CViewFrame)) != FALSE) << std::hex << c.group0;
    EXPECT_EQ(c.want0_set, f->GETEDITVIEWFLAGS(0) & c.want0_set) << std::hex << c.group0;
    EXPECT_EQ(0u, f->GETEDITVIEWFLAGS(0) & c.want0_clear) << std::hex << c.group0;
    EXPECT_EQ(c.want1_set, f->GETEDITVIEWFLAGS(1) & c.want1_set);
    EXPECT_EQ(c.want3, f->GETEDITVIEWFLAGS(3) & (0x4 | 0x8 | 0x00800000)) << std::hex << c.group0;
    EXPECT_FALSE(IsWindowVisible(frame->m_hWnd));
    EXPECT_EQ(f, frame->GetFlags());
    f->Release();  // the window keeps its own reference
  }
  close_all_frames(host);
  EXPECT_EQ(1u, host.refs);  // every frame released the host again
}

TEST_F(VerbsTest, MissingObjectsAreRefusedBeforeAnythingIsMade) {
  IEDITVIEWFLAGS* f = new_flags(0x6);
  RECT r = {0, 0, 10, 10};
  // Each call lacks one required object. PRINTMESSAGE takes the host first, the other two take it
  // third. The host is not even told of a failed window, unlike when creating the window itself
  // fails.
  EXPECT_EQ(E_INVALIDARG, verbs->EDITMESSAGE(nullptr, &r, nullptr, f));
  EXPECT_EQ(E_INVALIDARG, verbs->VIEWMESSAGE(nullptr, &r, &host, nullptr));
  EXPECT_EQ(E_INVALIDARG, verbs->PRINTMESSAGE(nullptr, f, nullptr));
  EXPECT_TRUE(host.new_messages.empty());
  f->Release();
}

TEST_F(VerbsTest, ViewMessageTellsTheHostZeroWhenTheWindowFails) {
  IEDITVIEWFLAGS* f = new_flags(0x5);
  f->SETEDITVIEWFLAG(1, 0x10);
  // Without the window class no message window can be made.
  ASSERT_TRUE(UnregisterClass(EDITVIEW_CLASS_NAME, GetEditViewApp().m_hInstance));
  EXPECT_EQ(E_FAIL, verbs->VIEWMESSAGE(nullptr, nullptr, &host, f));
  // InitInstance registers the window class again; without it the second VIEWMESSAGE below would
  // fail like the first.
  GetEditViewApp().InitInstance();
  // The host hears of the failed window too, as a null handle, so code that walks new_messages has
  // to expect null. The failed attempt also gives back its reference on the host.
  ASSERT_EQ(1u, host.new_messages.size());
  EXPECT_EQ(nullptr, host.new_messages[0]);
  ASSERT_FALSE(pt::message_boxes().empty());
  EXPECT_EQ("Failed to create message window", pt::message_boxes().back().text);
  EXPECT_EQ(1u, host.refs);
  EXPECT_EQ(S_OK, verbs->VIEWMESSAGE(nullptr, nullptr, &host, f));
  EXPECT_NE(nullptr, host.new_messages.back());
  f->Release();
}

TEST_F(VerbsTest, ChangeMessageNeedsAWindowAndRetargetsTheFrame) {
  IEDITVIEWFLAGS* f = new_flags(0x5);
  f->SETEDITVIEWFLAG(1, 0x10);
  // Creating a window and destroying it at once gives a handle that is no longer a window. That is
  // answered with E_INVALIDARG, while a live window that is not a library frame gets E_FAIL.
  HWND plain = CreateWindow("STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(plain);
  EXPECT_EQ(E_INVALIDARG, verbs->CHANGEMESSAGE(plain, nullptr, &host, f, 1));
  EXPECT_FALSE(f->ISEDITVIEWFLAG(5, 0x200));
  HWND other = CreateWindow("STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(E_FAIL, verbs->CHANGEMESSAGE(other, nullptr, &host, f, 1));  // a window, but not ours
  DestroyWindow(other);

  ASSERT_EQ(S_OK, verbs->VIEWMESSAGE(nullptr, nullptr, &host, f));
  HWND window = host.new_messages.back();
  // This host lives inside the test body and is gone before TearDown runs, so the window that
  // points to it has to be destroyed by the test itself further down.
  FakeEditViewHost second;
  IEDITVIEWFLAGS* g = new_flags(0x5);
  g->SETEDITVIEWFLAG(1, 0x10);
  RECT r = {10, 20, 310, 220};
  EXPECT_EQ(S_OK, verbs->CHANGEMESSAGE(window, &r, &second, g, 1));
  CFrameBase* frame = FindLibraryFrame(window);
  EXPECT_EQ(&second, frame->GetBasic());
  EXPECT_EQ(g, frame->GetFlags());
  // One reference is the test's own and the other is held by the re-targeted window.
  EXPECT_EQ(2u, second.refs);
  EXPECT_EQ(1u, host.refs);  // the old host was released
  EXPECT_FALSE(g->ISEDITVIEWFLAG(5, 0x200));
  // While the window prints, a change is ignored.
  g->SETEDITVIEWFLAG(5, 0x400);
  EXPECT_EQ(S_OK, verbs->CHANGEMESSAGE(window, nullptr, &host, f, 0));
  EXPECT_EQ(&second, frame->GetBasic());
  DestroyWindow(window);
  EXPECT_EQ(1u, second.refs);
  f->Release();
  g->Release();
}

// S_OK does not mean that the window is gone: it is also the answer when the host keeps the window
// open and when printing makes the request be ignored. E_FAIL is for a disabled window or a
// running processor module, and in both cases the host is not asked.
TEST_F(VerbsTest, CloseMessageIsRefusedWhileDisabledOrBusyAndAsksTheHost) {
  IEDITVIEWFLAGS* f = new_flags(0x5);
  f->SETEDITVIEWFLAG(1, 0x10);
  ASSERT_EQ(S_OK, verbs->VIEWMESSAGE(nullptr, nullptr, &host, f));
  HWND window = host.new_messages.back();
  EnableWindow(window, FALSE);
  EXPECT_EQ(E_FAIL, verbs->CLOSEMESSAGE(window));
  EnableWindow(window, TRUE);
  f->SETEDITVIEWFLAG(5, 0x1000);  // a processor module runs
  EXPECT_EQ(E_FAIL, verbs->CLOSEMESSAGE(window));
  f->CLEAREDITVIEWFLAG(5, 0x1000);
  EXPECT_EQ(0, host.close_requests);
  host.close_answer = 1;  // the host keeps it open
  EXPECT_EQ(S_OK, verbs->CLOSEMESSAGE(window));
  EXPECT_EQ(1, host.close_requests);
  EXPECT_TRUE(IsWindow(window));
  f->SETEDITVIEWFLAG(5, 0x400);  // printing: the close is ignored without asking
  EXPECT_EQ(S_OK, verbs->CLOSEMESSAGE(window));
  EXPECT_EQ(1, host.close_requests);
  f->CLEAREDITVIEWFLAG(5, 0x400);
  // S_OK from the host lets the close go ahead, while the 1 above held it back.
  host.close_answer = S_OK;
  EXPECT_EQ(S_OK, verbs->CLOSEMESSAGE(window));
  EXPECT_FALSE(IsWindow(window));
  f->Release();
}

namespace {
// A hook procedure is a plain function and gets no pointer from its caller, so the record and the
// hook handle are kept in globals.
std::vector<std::pair<HWND, WPARAM>> g_commands;
HHOOK g_hook = nullptr;
// A WH_CALLWNDPROC hook sees messages passed by SendMessage before the window procedure does;
// posted ones do not come through here. A code below zero has to be handed on without being looked
// at, and the next hook is called either way.
LRESULT CALLBACK record_commands(int code, WPARAM wparam, LPARAM lparam) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(lparam);
  if (code >= 0 && cwp->message == WM_COMMAND) g_commands.push_back({cwp->hwnd, cwp->wParam});
  return CallNextHookEx(g_hook, code, wparam, lparam);
}
}  // namespace

TEST_F(VerbsTest, PrintMessageSendsItsCommandAndTheFlagGoesWithTheWindow) {
  g_hook = SetWindowsHookEx(WH_CALLWNDPROC, record_commands, nullptr, GetCurrentTask());
  ASSERT_NE(nullptr, g_hook);
  // Bit 0x1 of group 6 must send 64000 and bit 0x2 must send 57607, each once. With neither bit
  // the window is still opened and stays pending, but gets no command.
  struct Case {
    DWORD group6;
    WPARAM command;  // 0: nothing sent
  } cases[] = {{0x1, 64000}, {0x2, 57607}, {0x0, 0}};
  for (const Case& c : cases) {
    g_commands.clear();
    IEDITVIEWFLAGS* f = new_flags(0x4);
    if (c.group6) f->SETEDITVIEWFLAG(6, c.group6);
    ASSERT_EQ(S_OK, verbs->PRINTMESSAGE(&host, f, nullptr));
    HWND window = PrintPendingWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(IsPrintPending());
    EXPECT_FALSE(IsWindowVisible(window));
    // The verb adds these bits itself, as well as the 0x10 of group 1 checked next: the case set
    // only 0x4 in group 0 and, at most, a bit in group 6.
    EXPECT_EQ(0x81u, f->GETEDITVIEWFLAGS(0) & 0x81u);
    EXPECT_TRUE(f->ISEDITVIEWFLAG(1, 0x10));
    size_t sent = 0;
    // The hook records WM_COMMAND for whatever window of the task it goes to, so the list is
    // narrowed to this window and the two print commands.
    for (auto& [to, wp] : g_commands)
      if (to == window && (wp == 64000 || wp == 57607)) {
        ++sent;
        EXPECT_EQ(c.command, wp);
      }
    EXPECT_EQ(c.command ? 1u : 0u, sent) << c.group6;
    DestroyWindow(window);
    EXPECT_FALSE(IsPrintPending());  // the window it opened is gone
    f->Release();
  }
  UnhookWindowsHookEx(g_hook);
}

TEST_F(VerbsTest, PrintSetupWithoutATaskWindowShowsTheProblem) {
  IEDITVIEWFLAGS* f = new_flags(0x8);
  f->SETEDITVIEWFLAG(6, 0x4);
  // The problem is told in a message box and not by the result, which stays S_OK, and no window is
  // made that the host would hear of.
  EXPECT_EQ(S_OK, verbs->PRINTMESSAGE(&host, f, nullptr));
  ASSERT_FALSE(pt::message_boxes().empty());
  EXPECT_EQ("Print Setup problem\n", pt::message_boxes().back().text);
  EXPECT_TRUE(host.new_messages.empty());
  f->Release();
}

TEST_F(VerbsTest, SendDocumentOpensAComposeWindowServedByTheLibrary) {
  mailinfo::add_user("ann");
  mailinfo::set_current_user("ann");
  mailinfo::set_identity("ann", "Gateway", "relay.example.org");
  IEDITVIEWVERBS2* v2 = nullptr;
  ASSERT_EQ(S_OK, verbs->QueryInterface(IID_IEDITVIEWVERBS2, reinterpret_cast<void**>(&v2)));
  // The program name decides the kind: CONFABULA gives an article (0x8), any other name here or
  // none gives mail (0x4). Group 0 is then compared whole, so it must be exactly 0x50A for the
  // first case and 0x506 for the others.
  struct Case {
    const char* program;
    DWORD kind;
  } cases[] = {{"CONFABULA", 0x8}, {nullptr, 0x4}, {"Mail", 0x4}};
  for (const Case& c : cases) {
    IEDITVIEWFLAGS* f = new_flags();
    f->SETEDITVIEWFLAG(1, 0x10);
    // A send without a document is refused. The same flag object goes into the next call, whose
    // exact result shows that no stray bit was left in it.
    EXPECT_EQ(E_INVALIDARG, v2->SENDDOCUMENT(nullptr, c.program, f, nullptr, nullptr));
    ASSERT_EQ(S_OK, v2->SENDDOCUMENT(nullptr, c.program, f, nullptr, "C:\\DOCS\\REPORT.TXT"));
    EXPECT_EQ(0x100u | 0x2u | 0x400u | c.kind, f->GETEDITVIEWFLAGS(0));
    // No host is passed to this verb, so there is no new_messages to look in; the window is found
    // as the application's main window.
    HWND window = GetEditViewApp().m_pMainWnd->m_hWnd;
    CFrameBase* frame = FindLibraryFrame(window);
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(frame->IsKindOf(RUNTIME_CLASS(CEditFrame)));
    IEDITVIEWBASIC* basic = frame->GetBasic();
    DWORD_PTR value = 0;
    EXPECT_EQ(S_OK, basic->ONGETPROPERTY(14, &value));
    EXPECT_STREQ("C:\\DOCS\\REPORT.TXT", reinterpret_cast<LPCSTR>(value));
    EXPECT_EQ(S_OK, basic->ONGETPROPERTY(10, &value));
    EXPECT_STREQ("relay.example.org", reinterpret_cast<LPCSTR>(value));
    EXPECT_EQ(S_OK, basic->ONGETPROPERTY(11, &value));
    EXPECT_STREQ("ann", reinterpret_cast<LPCSTR>(value));
    // The 5 is put there to show that a refused property still sets the value to 0.
    value = 5;
    EXPECT_EQ(E_FAIL, basic->ONGETPROPERTY(9, &value));  // the window takes the user from the configuration
    EXPECT_EQ(0u, value);
    // The close always goes ahead and the object goes with the window.
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    f->Release();
  }
  v2->Release();
}

TEST(MessageObjects, DocumentSendRefusesAMessageWithoutToOrCc) {
  pt::TempDriveRoot root;
  pt::clear_message_boxes();
  // One Release at the end brings the count to 0, so the pointer from QueryInterface is the one to
  // release and object must not be released or deleted besides.
  CMSGOBJECT* object = new CMSGOBJECT("Mail", "C:\\DOC.TXT", nullptr);
  IEDITVIEWSEND* send = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IEDITVIEWSEND, reinterpret_cast<void**>(&send)));
  EXPECT_EQ(1, send->ONSENDMSG());
  ASSERT_FALSE(pt::message_boxes().empty());
  EXPECT_EQ("There must be a TO or CC address before you can send the message/article", pt::message_boxes().back().text);
  LPSTR any = nullptr;
  EXPECT_EQ(1, send->ONADDRBOOK(&any));
  EXPECT_EQ(0u, send->Release());  // frees the object and its message record (ASan watches)
}

TEST(MessageObjects, ViewerAnswersFromItsFileAndOpensAnswersAtItsRectangle) {
  pt::TempDriveRoot root;
  IEDITVIEWVERBS* verbs = new_verbs();
  IEDITVIEWBASIC* basic = nullptr;
  // The viewer pointer is for looking at the object. The reference to give back is the one in
  // basic, whose Release at the end answers 0.
  CVIEWRFC822MSG* viewer = CreateRfc822Viewer(verbs, nullptr, "C:\\MAIL\\PART.MSG", &basic, nullptr);
  ASSERT_NE(nullptr, viewer);
  DWORD_PTR value = 0;
  // The flag tells how to read value: 1 means a pointer to a path, 0 a message record, as the
  // answer further down gives.
  int is_path = 0;
  EXPECT_EQ(S_OK, basic->ONGETRFC822MSG(&value, &is_path));
  EXPECT_EQ(1, is_path);
  EXPECT_STREQ("C:\\MAIL\\PART.MSG", reinterpret_cast<LPCSTR>(value));
  for (int id : {14, 16}) {
    EXPECT_EQ(S_OK, basic->ONGETPROPERTY(id, &value));
    EXPECT_STREQ("C:\\MAIL\\PART.MSG", reinterpret_cast<LPCSTR>(value));
  }
  // Property 12 is answered with S_OK and a value of 0, which is not the same as a refused
  // property.
  EXPECT_EQ(S_OK, basic->ONGETPROPERTY(12, &value));
  EXPECT_EQ(0u, value);
  IEDITVIEWVIEW* view = nullptr;
  ASSERT_EQ(S_OK, basic->QueryInterface(IID_IEDITVIEWVIEW, reinterpret_cast<void**>(&view)));
  EXPECT_EQ(E_FAIL, view->ONGOTONEXTMSG(1));
  EXPECT_EQ(E_FAIL, view->ONGOTOPREVMSG(1));
  RECT* rect = nullptr;
  IEDITVIEWBASIC* answer = nullptr;
  // Although the result is E_FAIL, the rectangle and the answering object are filled in, so a
  // caller has to use them and release the object.
  EXPECT_EQ(E_FAIL, view->ONREPLYTOMSG(verbs, nullptr, &rect, &answer));  // the library opens the reply
  ASSERT_TRUE(rect && answer);
  EXPECT_EQ(100, rect->left);
  EXPECT_EQ(700, rect->right);
  EXPECT_EQ(S_OK, answer->ONGETRFC822MSG(&value, &is_path));
  EXPECT_EQ(0, is_path);  // a new empty message of its own
  EXPECT_NE(0u, value);
  EXPECT_EQ(0u, answer->Release());
  view->Release();
  EXPECT_EQ(0u, basic->Release());
  // A count of 0 also shows that neither the viewer nor the answer kept a reference on the verb
  // object.
  EXPECT_EQ(0u, verbs->Release());
}

TEST(MessageObjects, AttachedViewerOpensOnceAndSurvivesEitherSideGoingFirst) {
  pt::TempDriveRoot root;
  std::string file = root.host("c/part.msg");
  // The file is written through the host path and opened below as C:\PART.MSG, so the drive root
  // has to map the drive and match the name whatever its case.
  std::ofstream(file) << "From: a@b.example\r\nTo: c@d.example\r\nSubject: inner\r\n\r\nbody\r\n";
  auto holder = std::make_unique<AttachedMessageViewer>();
  // An empty path opens nothing and gives 0.
  EXPECT_EQ(0, holder->ViewMessage(nullptr, ""));
  // The result is what the last release left: the window's own references.
  EXPECT_GT(holder->ViewMessage(nullptr, "C:\\PART.MSG"), 0);
  CVIEWRFC822MSG* first = holder->GetViewer();
  ASSERT_NE(nullptr, first);
  HWND window = first->m_hwndViewer;
  ASSERT_TRUE(IsWindow(window));
  CFrameBase* frame = FindLibraryFrame(window);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(0x80000015u, frame->GetFlags()->GETEDITVIEWFLAGS(0) & 0x80000015u);
  EXPECT_EQ(0x5u, frame->GetFlags()->GETEDITVIEWFLAGS(1) & 0x5u);
  // A second call raises the open window.
  EXPECT_EQ(1, holder->ViewMessage(nullptr, "C:\\PART.MSG"));
  // The same viewer as before shows that no second one was made for the file.
  EXPECT_EQ(first, holder->GetViewer());
  // Closing the window deletes the viewer, which clears the holder; a new call opens anew.
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, holder->GetViewer());
  EXPECT_GT(holder->ViewMessage(nullptr, "C:\\PART.MSG"), 0);
  // The handle is kept now because the holder, the way to the viewer, is destroyed next.
  HWND second = holder->GetViewer()->m_hwndViewer;
  // The holder goes first (its attachment list was emptied): the viewer must not reach it.
  holder.reset();
  ASSERT_TRUE(IsWindow(second));
  // Closing deletes the viewer, which cleared the holder's pointer in the first round. Now the
  // holder is gone, so its end must have cut that link, or this would write to freed memory.
  SendMessage(second, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(second));
}
