// The message frames around the view base: toolbar looks with the label bitmap, the drop-down
// button, the status bar (saved as PNGs), prompts, menus, the launcher menu, close and
// activation with the host, the address-book calls, the pane divider and the proxy dialogs.
#include <mailinfo.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_edit_view_host.h"
#include "msgcontent/attach_list.h"
#include "msgcontent/msgcontent.h"
#include "msgwindows/edit_view_app.h"
#include "msgwindows/frames.h"
#include "msgwindows/pane_divider.h"
#include "msgwindows/view_base.h"

namespace pt = platform::testing;

namespace {

// Opens compose and read frames on a fake host, drives them with window messages and compares the
// resulting toolbars, menus, flags and host records. The two flag words given to the fixture's
// open() choose the kind of window (group 0) and its look and visibility (group 1). The fixture
// keeps window handles and flag references, and its TearDown destroys the windows still standing
// before it releases the flags. Pictures go to a screens folder below the program folder. The
// address-book test stands apart and uses no frame.
std::string screen_path(const std::string& name) {
  std::string dir = pt::program_folder() + "/screens";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// Lets every window of the frame paint, then saves it.
bool shot(HWND window, const std::string& name) {
  // RDW_UPDATENOW with RDW_ALLCHILDREN paints the children during this call, and the pump then
  // handles whatever the painting left in the queue, so the picture is complete.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  pt::ui_pump();
  return pt::save_window_png(window, screen_path(name));
}

// The caller owns the returned reference and has to release it.
IEDITVIEWFLAGS* new_flags(DWORD group0, DWORD group1) {
  IEDITVIEWFLAGS* f = CEDITVIEWFLAGS::Create();
  f->SETEDITVIEWFLAG(0, group0);
  f->SETEDITVIEWFLAG(1, group1);
  return f;
}

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override { pt::clear_message_boxes(); }
  // The windows go first because the frames were built on the flag objects released after them.
  // The IsWindow test skips frames that a test has already closed.
  void TearDown() override {
    // Frames delete themselves with their windows.
    for (HWND w : frames)
      if (IsWindow(w)) DestroyWindow(w);
    for (IEDITVIEWFLAGS* f : flags) f->Release();
    pt::run_until_idle();
  }
  // Fits frame classes whose constructor takes parent, rectangle, host and flags. The window owns
  // the frame, so the returned pointer is dead once the window is destroyed; that is why the
  // fixture remembers handles and not pointers.
  template <class Frame>
  Frame* open(DWORD group0, DWORD group1, HWND parent = nullptr) {
    IEDITVIEWFLAGS* f = new_flags(group0, group1);
    flags.push_back(f);
    RECT r = {20, 20, 860, 420};
    Frame* frame = new Frame(parent, &r, &host, f);
    EXPECT_TRUE(IsWindow(frame->m_hWnd));
    frames.push_back(frame->m_hWnd);
    return frame;
  }
  pt::TempDriveRoot root;
  FakeEditViewHost host;
  std::vector<HWND> frames;
  std::vector<IEDITVIEWFLAGS*> flags;
};

// The view frame's constructor takes the extra pointer too.
struct TestViewFrame : CViewFrame {
  // Fills the fifth argument with null so that open() can build this class with the same four
  // arguments as the compose frame.
  TestViewFrame(HWND parent, const RECT* r, IEDITVIEWBASIC* b, IEDITVIEWFLAGS* f) : CViewFrame(parent, r, b, f, nullptr) {}
};

}  // namespace

TEST_F(FramesTest, ToolbarSwitchesBetweenItsLooksAndBack) {
  // Group 1 has 0x2 clear in 0x5, so the bar starts in its small look, mode 0.
  CEditFrame* frame = open<CEditFrame>(0x6, 0x5);
  CQvToolBar* bar = frame->GetToolBar();
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(12, bar->GetCount());
  EXPECT_EQ(0, bar->GetMode());
  EXPECT_EQ(CSize(16, 15), bar->GetImageSize());
  ASSERT_TRUE(shot(frame->m_hWnd, "compose_small.png"));
  // The command toggles: it sets 0x2 in group 1 and the bar follows with mode 1. Sending it a
  // second time below has to restore both the flag and the sizes.
  SendMessage(frame->m_hWnd, WM_COMMAND, ID_EV_TOOLBAR_LOOK, 0);
  EXPECT_TRUE(frame->GetFlags()->ISEDITVIEWFLAG(1, 0x2));
  EXPECT_EQ(1, bar->GetMode());
  EXPECT_EQ(CSize(60, 36), bar->GetButtonSize());
  EXPECT_EQ(CSize(52, 30), bar->GetImageSize());
  // The label bitmap: one 52-pixel cell per picture, two rows of 16 more than the pictures.
  BITMAP info = {};
  ASSERT_TRUE(GetObject(bar->GetBitmap(), sizeof info, &info));
  // The bar has 12 entries but the bitmap has nine cells, 9 * 52 = 468 pixels, so the width can't
  // be worked out from GetCount().
  EXPECT_EQ(9 * 52, info.bmWidth);
  EXPECT_EQ(32, info.bmHeight);
  ASSERT_TRUE(shot(frame->m_hWnd, "compose_large.png"));
  SendMessage(frame->m_hWnd, WM_COMMAND, ID_EV_TOOLBAR_LOOK, 0);
  EXPECT_FALSE(frame->GetFlags()->ISEDITVIEWFLAG(1, 0x2));
  EXPECT_EQ(0, bar->GetMode());
  EXPECT_EQ(CSize(16, 15), bar->GetImageSize());
}

TEST_F(FramesTest, ToolbarAndMenuFollowTheKindOfWindow) {
  // Group 0 combines two choices: 0x1 reads and 0x2 composes, while 0x4 stands for mail and 0x8
  // for news. So 0x9 is 0x8 | 0x1, a read window for an article, and 0x6 is 0x4 | 0x2, a mail
  // compose window. The last case, 0x1, has neither mail nor news.
  struct Case {
    DWORD group0;
    bool compose;
    int buttons;
  } cases[] = {{0x6, true, 12}, {0xA, true, 10}, {0x9, false, 11}, {0x5, false, 14}, {0x1, false, 9}};
  for (const Case& c : cases) {
    // The casts give both branches one type, which the conditional operator needs. The 0x10 in
    // 0x15 keeps the frames hidden, and all five stay open until TearDown.
    CFrameBase* frame = c.compose ? static_cast<CFrameBase*>(open<CEditFrame>(c.group0, 0x15))
                                  : static_cast<CFrameBase*>(open<TestViewFrame>(c.group0, 0x15));
    EXPECT_EQ(c.buttons, frame->GetToolBar()->GetCount()) << std::hex << c.group0;
    EXPECT_NE(nullptr, ::GetMenu(frame->m_hWnd));
    EXPECT_NE(nullptr, frame->m_hAccelTable);
    EXPECT_NE(nullptr, frame->GetMsgView());
    // Minimised, the frame shows the icon of its kind and drags it.
    EXPECT_NE(0, SendMessage(frame->m_hWnd, WM_QUERYDRAGICON, 0, 0)) << std::hex << c.group0;
  }
}

TEST_F(FramesTest, PromptsTakeTheArticleWording) {
  CFrameBase* news = open<TestViewFrame>(0x9, 0x15);
  CFrameBase* mail = open<TestViewFrame>(0x5, 0x15);
  struct Case {
    UINT id;
    const char* news;
    const char* mail;
  } cases[] = {
      {64000, "Print article", "Print message"},
      {57607, "Print article", "Print the message"},
      {33006, "Go to the next article", "Go to the next message"},
      {32786, "Close the article", "Close the message"},
      {32782, "Show or hide the smart buttons", "Show or hide the smart buttons"},
  };
  // Both frames are open together and the questions alternate, so wording kept in shared state
  // instead of per frame would give a wrong answer here. The last case has no word for the message
  // in it and has to come out the same for both.
  for (const Case& c : cases) {
    CString text;
    news->MessageString(c.id, text);
    EXPECT_STREQ(c.news, text) << c.id;
    mail->MessageString(c.id, text);
    EXPECT_STREQ(c.mail, text) << c.id;
  }
}

TEST_F(FramesTest, ReadWindowNamesTheHostInItsAboutItem) {
  // Set before the frame opens, because the host refuses the application property while this
  // string is empty.
  host.application = "Mail";
  CFrameBase* other = open<TestViewFrame>(0x1, 0x15);
  char text[64] = "";
  GetMenuString(::GetMenu(other->m_hWnd), ID_EV_ABOUT, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ("About Mail...", text);
  // The same named host, but a mail read window keeps the plain text of its menu.
  CFrameBase* mail = open<TestViewFrame>(0x5, 0x15);
  GetMenuString(::GetMenu(mail->m_hWnd), ID_EV_ABOUT, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ("&About...", text);
}

TEST_F(FramesTest, ComposeMenusDropToolsAndHelpWhenAsked) {
  int plain = GetMenuItemCount(::GetMenu(open<CEditFrame>(0x6, 0x10)->m_hWnd));
  // Built by hand because open() creates flags and frame in one step, and these extra flags have
  // to be set before the frame's constructor sees them. Together they remove two menus, hence
  // plain - 2 below.
  IEDITVIEWFLAGS* f = new_flags(0x6, 0x10);
  f->SETEDITVIEWFLAG(2, 0x1);
  f->SETEDITVIEWFLAG(0, 0x100);
  flags.push_back(f);
  auto* frame = new CEditFrame(nullptr, nullptr, &host, f);
  frames.push_back(frame->m_hWnd);
  EXPECT_EQ(plain - 2, GetMenuItemCount(::GetMenu(frame->m_hWnd)));
  char text[32] = "";
  // Walks by position, since the entries of a menu bar open popups and have no command number to
  // ask for.
  for (int i = 0; i < GetMenuItemCount(::GetMenu(frame->m_hWnd)); ++i) {
    GetMenuString(::GetMenu(frame->m_hWnd), i, text, sizeof text, MF_BYPOSITION);
    EXPECT_STRNE("&Tools", text);
    EXPECT_STRNE("&Help", text);
  }
}

TEST_F(FramesTest, LauncherMenuIsInsertedIntoTheMenuBar) {
  CFrameBase* frame = open<TestViewFrame>(0x5, 0x15);
  ASSERT_NE(nullptr, frame->GetLauncherMenu());
  // The read menu has five menus of its own; the launcher menu adds its popup.
  EXPECT_EQ(6, GetMenuItemCount(::GetMenu(frame->m_hWnd)));
  // Destroyed here and not in TearDown, so that taking down a menu bar with the launcher popup in
  // it belongs to the test. The frame pointer must not be used after this.
  frame->DestroyWindow();
  pt::run_until_idle();
}

TEST_F(FramesTest, StatusBarDrawsItsPromptInBlue) {
  CFrameBase* frame = open<TestViewFrame>(0x5, 0x5);
  pt::ui_pump();  // the frame's own idle prompt first
  frame->SetMessageText("Ready to read");
  EXPECT_STREQ("Ready to read", frame->GetStatusBar().GetPaneText(0));
  // Paints the new text at once; otherwise the picture could still show the old prompt.
  frame->GetStatusBar().UpdateWindow();
  ASSERT_TRUE(pt::save_window_png(frame->m_hWnd, screen_path("read_status.png")));
  platform::SurfaceRef img = pt::window_image(frame->m_hWnd);
  ASSERT_TRUE(img);
  CRect pane;
  frame->GetStatusBar().GetItemRect(0, &pane);
  // The picture starts at the frame's outer corner while the pane rectangle is relative to the
  // status bar, so pixels are found by way of screen coordinates. With the bar's origin at 24, the
  // frame's left at 20 and x = 3, the column is 24 - 20 + 3 = 7.
  POINT origin = {0, 0};
  ::ClientToScreen(frame->GetStatusBar().m_hWnd, &origin);
  RECT outer;
  ::GetWindowRect(frame->m_hWnd, &outer);
  int blue = 0;
  for (int y = pane.top; y < pane.bottom; ++y)
    for (int x = pane.left; x < pane.left + 80; ++x) {
      uint32_t p = img->pixel(origin.x - outer.left + x, origin.y - outer.top + y) & 0xFFFFFF;
      if (p == 0x0000FF || p == 0xFF0000) ++blue;  // pure blue in either channel order
    }
  EXPECT_GT(blue, 20);
}

TEST_F(FramesTest, DropDownButtonDrawsPressedAndDisabled) {
  // 0x7 is 0x5 with 0x2 added, so this frame opens in the large look without the toggle command.
  CFrameBase* frame = open<TestViewFrame>(0x5, 0x7);
  auto* button = new CDropDownButton(frame, 104, 104, 29);
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 1197, "news.example");
  button->SetMenu(&menu);
  frame->SetDiscussionButton(button);
  ASSERT_EQ(button, frame->GetDiscussionButton());
  EXPECT_FALSE(button->IsWindowEnabled());  // starts disabled
  CRect r;
  button->GetClientRect(&r);
  EXPECT_EQ(72, r.Width());  // the large look widens the slot
  ASSERT_TRUE(shot(frame->m_hWnd, "read_large_disabled_button.png"));
  button->EnableWindow(TRUE);
  // Set directly so that the pressed look can be painted without sending a mouse press.
  button->m_bPressed = TRUE;
  button->Invalidate();
  ASSERT_TRUE(shot(frame->m_hWnd, "read_large_pressed_button.png"));
  button->m_bPressed = FALSE;
  SendMessage(frame->m_hWnd, WM_COMMAND, ID_EV_TOOLBAR_LOOK, 0);
  button->GetClientRect(&r);
  EXPECT_EQ(32, r.Width());
  ASSERT_TRUE(shot(frame->m_hWnd, "read_small_button.png"));
  // Takes the button from the frame before the menu it was given is destroyed.
  frame->SetDiscussionButton(nullptr);
  menu.DestroyMenu();
}

TEST_F(FramesTest, HiddenFrameClosingActivatesTheNextMessageWindow) {
  HWND owner = CreateWindow("STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
  CFrameBase* visible = open<CEditFrame>(0x6, 0x5, owner);
  CFrameBase* hidden = open<CEditFrame>(0x6, 0x15, owner);
  ASSERT_FALSE(hidden->IsWindowVisible());
  // Puts the owner on top first, so the visible message frame can only be there later if closing
  // the hidden one brought it up.
  BringWindowToTop(owner);
  SendMessage(hidden->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(1, host.close_requests);
  EXPECT_EQ(GetTopWindow(nullptr), visible->m_hWnd);
  // A visible frame gives the activation back to its owner.
  SendMessage(visible->m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(GetTopWindow(nullptr), owner);
  DestroyWindow(owner);
}

TEST_F(FramesTest, EndOfSessionAnswersYesAndClosesThroughTheHost) {
  CFrameBase* frame = open<CEditFrame>(0x6, 0x15);
  // The handle is kept apart because the frame object is deleted with its window and can't be
  // asked for m_hWnd after the pump.
  HWND window = frame->m_hWnd;
  EXPECT_TRUE(SendMessage(window, WM_QUERYENDSESSION, 0, 0));
  EXPECT_TRUE(IsWindow(window));  // the close is posted
  pt::ui_pump();
  EXPECT_EQ(1, host.close_requests);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(FramesTest, ActivationTellsTheHostAndMakesTheFrameMain) {
  host.offer_activate = true;
  CFrameBase* a = open<CEditFrame>(0x6, 0x5);
  CFrameBase* b = open<CEditFrame>(0x6, 0x5);
  EXPECT_EQ(b, GetEditViewApp().m_pMainWnd);
  // Opening the two frames may already have reported activations; the check below is about the
  // message sent next.
  host.activations.clear();
  SendMessage(a->m_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(a, GetEditViewApp().m_pMainWnd);
  ASSERT_FALSE(host.activations.empty());
  for (auto& [zero, window] : host.activations) {
    EXPECT_EQ(0, zero);
    EXPECT_EQ(a->m_hWnd, window);  // only the frame that became active
  }
  EXPECT_EQ(3u, host.refs);  // the host's own and one per frame; the asked interface went back
}

TEST_F(FramesTest, EmptyViewSplitsItsAreaWithTheDivider) {
  CFrameBase* frame = open<CEditFrame>(0x6, 0x5);
  auto* view = dynamic_cast<CViewBase*>(frame->GetMsgView());
  ASSERT_NE(nullptr, view);
  CPaneDivider* divider = view->GetPaneDivider();
  ASSERT_NE(nullptr, divider);
  EXPECT_TRUE(divider->IsPaneHidden(1));  // no attachments: the list pane is hidden
  EXPECT_FALSE(divider->IsVertical());
  CRect client;
  view->GetClientRect(&client);
  // The pane is shown before the bar is placed, because an empty view starts with its list hidden
  // and has no split to measure.
  divider->SetPaneHidden(1, FALSE);
  divider->SetBarPosition(client.Height() - 70, -1);
  CRect list;
  view->GetAttachList()->GetWindowRect(&list);
  view->ScreenToClient(&list);
  // With a client height of 300 the bar stands at 230 and is 5 pixels deep, so the list's inside
  // starts at 235 and its window rectangle, one border pixel larger, at 234.
  EXPECT_EQ(client.Height() - 70 + 5, list.top + 1);  // below the bar, the list's border outside
  EXPECT_EQ(client.bottom, list.bottom - 1);
  ASSERT_TRUE(shot(frame->m_hWnd, "compose_empty_view_divider.png"));
}

TEST(AddressBookCalls, MissingEntryFreesTheHandleAndTheNextCallTriesAgain) {
  pt::TempDriveRoot root;
  HINSTANCE standin = LoadLibrary((pt::test_module_folder() + "/libqvcontacts.so").c_str());
  // LoadLibrary's old convention: values up to 32 are error codes and not handles.
  ASSERT_GT(reinterpret_cast<uintptr_t>(standin), 32u);
  unsetenv("QV_CONTACTS_CALLS");
  // The stand-in has no EnhancedAddrValidation: the handle taken for the call is freed again.
  EXPECT_EQ(nullptr, CallEnhancedAddrValidation(nullptr, "a@b", 3));
  EXPECT_EQ(nullptr, AddressBookLibrary());
  HWND other = CreateWindow("STATIC", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(1, CallToListDlg(other, "ann", 3));
  EXPECT_STREQ("1", getenv("QV_CONTACTS_CALLS"));
  EXPECT_STREQ("ann", getenv("QV_CONTACTS_USER"));
  EXPECT_TRUE(IsWindowEnabled(other));  // the task's windows come back after the call
  EXPECT_EQ(standin, AddressBookLibrary());
  // The second call uses the handle kept by the first, and the counter moves from 1 to 2.
  EXPECT_EQ(1, CallToListDlg(other, "ann", 3));
  EXPECT_STREQ("2", getenv("QV_CONTACTS_CALLS"));
  // Gives back the kept handle first; the test's own reference is the one released last.
  FreeAddressBookLibrary();
  DestroyWindow(other);
  FreeLibrary(standin);
}
