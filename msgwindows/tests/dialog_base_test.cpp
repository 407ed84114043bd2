// The envelope pane base on small test panes holding the ids it addresses: the fillers and
// stores, the header layout, the history row, temporary files, and the body panes (the text
// editor and the real HTML view) with pictures of both.
#include <platform/dialog_template.h>
#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>

#include <htmlview/w3view.h>

#include "msgwindows/cur_editor.h"
#include "msgwindows/dialog_base.h"
#include "panes_fixture.h"

namespace dt = platform::dialog_template;
namespace pt = platform::testing;

namespace {

const DWORD kChild = WS_CHILD | WS_VISIBLE;

dt::Dialog child_pane(int cx, int cy) {
  dt::Dialog d;
  d.style = WS_CHILD | WS_VISIBLE | dt::kSetFont;
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  return d;
}

// A view-like pane: Date, From, Sender row, Subject, priority label, history row, body.
std::vector<uint8_t> view_template() {
  dt::Dialog d = child_pane(300, 200);
  d.items = {
      dt::control(dt::kStatic, "", IDC_ENV_DATE, 40, 4, 150, 9, kChild),
      dt::control(dt::kEdit, "", IDC_ENV_FROM, 40, 16, 200, 11, kChild | ES_READONLY),
      dt::control(dt::kStatic, "Sender:", IDC_ENV_SENDER_LABEL, 4, 30, 34, 9, kChild),
      dt::control(dt::kEdit, "", IDC_ENV_SENDER, 40, 30, 200, 11, kChild | ES_READONLY),
      dt::control(dt::kEdit, "", IDC_ENV_SUBJECT, 40, 44, 200, 11, kChild | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "", IDC_ENV_PRIORITY_VALUE, 250, 4, 40, 9, kChild),
      dt::control(dt::kButton, "", IDC_ENV_READ_RECEIPT, 250, 16, 40, 10, kChild | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "", IDC_ENV_DELIVERY_RECEIPT, 250, 28, 40, 10, kChild | BS_AUTOCHECKBOX),
      dt::control(dt::kStatic, "History:", IDC_ENV_HISTORY_LABEL, 4, 58, 34, 9, kChild),
      dt::control(dt::kComboBox, "", IDC_ENV_HISTORY, 40, 57, 160, 60, kChild | CBS_DROPDOWNLIST),
      dt::control(dt::kButton, "Prev", IDC_ENV_PREV, 204, 57, 28, 12, kChild),
      dt::control(dt::kButton, "Next", IDC_ENV_NEXT, 234, 57, 28, 12, kChild),
      dt::control(dt::kButton, "STOP", IDC_ENV_STOP, 264, 57, 28, 12, kChild),
      // The text body is hidden at creation; the pane shows the body it chooses.
      dt::control(QVE_CLASS_NAME, "", IDC_ENV_BODY, 0, 74, 300, 126, WS_CHILD | QVE_VSCROLL),
  };
  return dt::build(d);
}

// A compose-like pane: From combo, Subject, priority combo, receipts, Delete and stretch.
std::vector<uint8_t> compose_template() {
  dt::Dialog d = child_pane(300, 160);
  d.items = {
      dt::control(dt::kComboBox, "", IDC_ENV_FROM_COMBO, 40, 4, 200, 60, kChild | CBS_DROPDOWN),
      dt::control(dt::kEdit, "", IDC_ENV_SUBJECT, 40, 20, 200, 11, kChild | ES_AUTOHSCROLL),
      dt::control(dt::kComboBox, "", IDC_ENV_PRIORITY, 40, 34, 60, 60, kChild | CBS_DROPDOWNLIST),
      dt::control(dt::kButton, "Read", IDC_ENV_READ_RECEIPT, 110, 34, 40, 10, kChild | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "Delivery", IDC_ENV_DELIVERY_RECEIPT, 160, 34, 50, 10, kChild | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "Delete", IDC_ENV_DELETE_BUTTON, 250, 34, 40, 12, kChild),
      dt::control(dt::kStatic, "", IDC_ENV_STRETCH, 0, 48, 200, 2, kChild),
      dt::control(dt::kStatic, "", IDC_ENV_DATE, 220, 4, 70, 9, kChild),
      dt::control(QVE_CLASS_NAME, "", IDC_ENV_BODY, 0, 52, 300, 108, kChild | QVE_VSCROLL),
  };
  return dt::build(d);
}

class DialogBaseTest : public mwtest::PaneTest {
 protected:
  void TearDown() override {
    close();
    PaneTest::TearDown();
  }
  // A pane over msg in a window of the given kind (group 0 bits).
  CDialogBase* open(MessageRecord* msg, DWORD kind, bool compose_template_ = false) {
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, kind);
    msg_ = msg;
    pane_ = new CDialogBase(&frame_, msg, &host_, flags_);
    std::vector<uint8_t> t = compose_template_ ? compose_template() : view_template();
    if (!pane_->CreateIndirect(t.data(), &frame_)) {
      delete pane_;
      pane_ = nullptr;
    }
    return pane_;
  }
  void close() {
    if (pane_) pane_->DestroyWindow();  // the pane deletes itself
    pane_ = nullptr;
    if (msg_) mail_free_message(msg_);
    msg_ = nullptr;
  }
  std::string item_text(UINT id) {
    char text[256] = "";
    ::GetDlgItemText(pane_->m_hWnd, static_cast<int>(id), text, sizeof text);
    return text;
  }
  bool visible(UINT id) { return ::IsWindowVisible(::GetDlgItem(pane_->m_hWnd, static_cast<int>(id))); }
  RECT rect_of(UINT id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(pane_->m_hWnd, static_cast<int>(id)), &r);
    ::MapWindowPoints(nullptr, pane_->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  std::string shot(const char* name) { return std::string(QV_MSGWINDOWS_SHOT_DIR) + "/" + name; }

  CDialogBase* pane_ = nullptr;
  MessageRecord* msg_ = nullptr;
};

TEST_F(DialogBaseTest, PriorityNumbersTable) {
  struct Case {
    const char* header;  // "" for none
    const char* label;
    DWORD bit;
  } cases[] = {
      {"X-Priority: 1\n", "Normal", 0x80}, {"X-Priority: 2 (High)\n", "High", 0x40},
      {"X-Priority: 3\n", "Normal", 0x80}, {"X-Priority: 4\n", "Low", 0x100},
      {"X-Priority: 5\n", "Normal", 0x80}, {"X-Priority: urgent\n", "Normal", 0x80},
      {"X-Other: 2\n", "Normal", 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ASSERT_NE(nullptr, open(message(std::string("From: a@b.example\nSubject: s\n") + c.header + "\nbody\n"), 0x1));
    flags_->CLEAREDITVIEWFLAG(5, 0x1C0);
    EXPECT_TRUE(pane_->ShowPriority());
    EXPECT_EQ(c.label, item_text(IDC_ENV_PRIORITY_VALUE));
    EXPECT_EQ(c.bit, flags_->GETEDITVIEWFLAGS(5) & 0x1C0);
    close();
  }
}

TEST_F(DialogBaseTest, ReceiptsAndTheSenderRow) {
  struct Case {
    const char* headers;
    UINT read, delivery;
    bool sender_shown;
  } cases[] = {
      {"Return-Receipt-To: a@b.example\n", 0, 1, false},
      {"X-Parhelion-Return-To: a@b.example\nSender: a@b.example\n", 1, 0, false},
      {"X-Other: 1\nSender: Desk <desk@b.example>\n", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    ASSERT_NE(nullptr, open(message(std::string("From: a@b.example\nSubject: s\n") + c.headers + "\nbody\n"), 0x1));
    EXPECT_TRUE(pane_->ShowReceiptRequests());
    EXPECT_EQ(c.read, ::IsDlgButtonChecked(pane_->m_hWnd, IDC_ENV_READ_RECEIPT));
    EXPECT_EQ(c.delivery, ::IsDlgButtonChecked(pane_->m_hWnd, IDC_ENV_DELIVERY_RECEIPT));
    EXPECT_EQ(c.sender_shown, pane_->ShowSender() == TRUE);
    EXPECT_EQ(c.sender_shown ? 0 : 2, pane_->SenderRowState());
    EXPECT_EQ(c.sender_shown, visible(IDC_ENV_SENDER));
    EXPECT_EQ(c.sender_shown, visible(IDC_ENV_SENDER_LABEL));
    if (c.sender_shown) {
      EXPECT_EQ("Desk <desk@b.example>", item_text(IDC_ENV_SENDER));
    }
    close();
  }
}

TEST_F(DialogBaseTest, FillersShowTheEnvelopeAndUntitledWindowsAreCounted) {
  ASSERT_NE(nullptr, open(message("From: Ann <ann@a.example>\nDate: Mon, 1 Jul 1996 10:00:00 +0000\nSubject: Plans\n\n"
                                  "first line\n"),
                          0x1));
  EXPECT_TRUE(pane_->ShowDate());
  EXPECT_TRUE(pane_->ShowFrom());
  EXPECT_TRUE(pane_->ShowSubjectAndTitle());
  EXPECT_EQ("Mon, 1 Jul 1996 10:00:00 +0000", item_text(IDC_ENV_DATE));
  EXPECT_EQ("Ann <ann@a.example>", item_text(IDC_ENV_FROM));
  EXPECT_EQ("Plans", item_text(IDC_ENV_SUBJECT));
  char title[128];
  frame_.GetWindowText(title, sizeof title);
  EXPECT_STREQ("Plans", title);
  EXPECT_EQ("first line\r\n", text_of(pane_->Editor()->m_hWnd));
  EXPECT_EQ(IDC_ENV_BODY, static_cast<UINT>(::GetDlgCtrlID(pane_->Editor()->m_hWnd)));
  close();
  int before = CDialogBase::UntitledCount();
  for (int i = 1; i <= 2; ++i) {
    ASSERT_NE(nullptr, open(message("From: a@b.example\n\nbody\n"), 0x1));
    pane_->ShowSubjectAndTitle();
    frame_.GetWindowText(title, sizeof title);
    EXPECT_EQ("New Mail #" + std::to_string(before + i), std::string(title));
    close();
  }
}

TEST_F(DialogBaseTest, ComposeStoresPriorityReceiptsAndFields) {
  ASSERT_NE(nullptr, open(message("From: a@b.example\nSubject: s\n\nbody\n"), 0x2, true));
  HWND combo = ::GetDlgItem(pane_->m_hWnd, IDC_ENV_PRIORITY);
  for (const char* t : {"High", "Normal", "Low", "Highest"}) ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  struct Case {
    int selection;
    const char* stored;  // null: no X-Priority
  } cases[] = {{0, "2 (High)"}, {1, "3 (Normal)"}, {2, "4 (Low)"}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    MsgRemoveExtraHeader(pane_->Message(), "X-Priority");
    ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(c.selection), 0);
    EXPECT_EQ(c.stored != nullptr, pane_->StorePriority() == TRUE);
    const ParamNode* p = QVFindParameter("X-Priority", MsgGetExtraHeaders(pane_->Message()));
    if (c.stored) {
      ASSERT_NE(nullptr, p);
      EXPECT_STREQ(c.stored, p->value);
    } else {
      EXPECT_EQ(nullptr, p);
    }
  }
  ::SetDlgItemText(pane_->m_hWnd, IDC_ENV_FROM_COMBO, "Me <me@here.example>");
  ::SetDlgItemText(pane_->m_hWnd, IDC_ENV_SUBJECT, "New subject");
  ::SetDlgItemText(pane_->m_hWnd, IDC_ENV_DATE, "Tue, 2 Jul 1996 11:00:00 +0000");
  ::CheckDlgButton(pane_->m_hWnd, IDC_ENV_DELIVERY_RECEIPT, 1);
  pane_->Editor()->InsertText("typed text", FALSE, TRUE, TRUE);
  EXPECT_TRUE(pane_->StoreToMessage());
  MessageRecord* m = pane_->Message();
  EXPECT_STREQ("New subject", m->envelope->subject);
  EXPECT_STREQ("Tue, 2 Jul 1996 11:00:00 +0000", m->envelope->date);
  EXPECT_STREQ("me@here.example", std::string(m->envelope->from->mailbox).append("@").append(m->envelope->from->host).c_str());
  const ParamNode* rr = QVFindParameter("Return-Receipt-To", MsgGetExtraHeaders(m));
  ASSERT_NE(nullptr, rr);
  EXPECT_STREQ("Me <me@here.example>", rr->value);
  EXPECT_EQ(nullptr, QVFindParameter("X-Parhelion-Return-To", MsgGetExtraHeaders(m)));
  DWORD n = 0;
  char* body = MsgGetBodyText(m, &n, FALSE);
  EXPECT_EQ("typed text", std::string(body, n));
  QV_FREE(body);
  ::SetDlgItemText(pane_->m_hWnd, IDC_ENV_SUBJECT, "");
  ::SetFocus(::GetDlgItem(pane_->m_hWnd, IDC_ENV_SUBJECT));
  pt::ui_type(std::string(100, 'x'));
  EXPECT_EQ(std::string(95, 'x'), item_text(IDC_ENV_SUBJECT));
}

TEST_F(DialogBaseTest, TheDeleteMarginGivesWayInANarrowComposeWindow) {
  ASSERT_NE(nullptr, open(message("From: a@b.example\nSubject: s\n\nbody\n"), 0x2, true));
  RECT del = rect_of(IDC_ENV_DELETE_BUTTON);
  struct Case {
    int cx;
    int stretch_right;
  } cases[] = {{600, 590}, {del.right + 10, del.right + 11}, {del.right + 11, del.right + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    pane_->LayoutHeaderWidth(c.cx, 300);
    EXPECT_EQ(c.stretch_right, rect_of(IDC_ENV_STRETCH).right);
  }
  // The same width again leaves the controls where they are.
  ::MoveWindow(::GetDlgItem(pane_->m_hWnd, IDC_ENV_STRETCH), 0, 80, 50, 2, FALSE);
  pane_->LayoutHeaderWidth(del.right + 11, 300);
  EXPECT_EQ(50, rect_of(IDC_ENV_STRETCH).right);
}

TEST_F(DialogBaseTest, HistoryDropsNewerEntriesWhenALinkFollowsGoingBack) {
  ASSERT_NE(nullptr, open(message("From: a@b.example\nSubject: s\n\nbody\n"), 0x1));
  HWND combo = ::GetDlgItem(pane_->m_hWnd, IDC_ENV_HISTORY);
  for (const char* url : {"file://one", "http://two", "http://three"}) pane_->AddToHistory(url);
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(pane_->m_hWnd, IDC_ENV_PREV)));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(pane_->m_hWnd, IDC_ENV_NEXT)));
  // Back twice: the view reports each document as it arrives.
  pane_->AddToHistory("http://two");
  pane_->AddToHistory("file://one");
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(pane_->m_hWnd, IDC_ENV_PREV)));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(pane_->m_hWnd, IDC_ENV_NEXT)));
  pane_->AddToHistory("http://new");
  ASSERT_EQ(2, ::SendMessage(combo, CB_GETCOUNT, 0, 0));
  char text[64];
  ::SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ("http://new", text);
  ::SendMessage(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ("file://one", text);
  EXPECT_EQ(0, ::SendMessage(combo, CB_GETCURSEL, 0, 0));
}

TEST_F(DialogBaseTest, TemporaryFilesAreGoneWhenThePaneCloses) {
  ASSERT_NE(nullptr, open(message("From: a@b.example\nSubject: s\n\nbody\n"), 0x1));
  std::string a = write_work("a.tmp", "x"), b = write_work("b.tmp", "y");
  pane_->AddTempFile(a.c_str());
  pane_->AddTempFile("");
  pane_->AddTempFile(b.c_str());
  EXPECT_EQ(3, pane_->TempFiles().GetCount());
  close();
  EXPECT_EQ(-1, QV_SIZEOFFILE(a.c_str()));
  EXPECT_EQ(-1, QV_SIZEOFFILE(b.c_str()));
}

TEST_F(DialogBaseTest, HostWrapSettingsGiveTheHtmlWrapColumn) {
  struct Case {
    bool no_wrap;
    int column;  // property 4, 0 for none
    int expected;
  } cases[] = {{true, 60, 60}, {false, 72, 72}, {true, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    host_.numbers.clear();
    if (c.no_wrap) host_.numbers[3] = TRUE;
    if (c.column) host_.numbers[4] = static_cast<DWORD_PTR>(c.column);
    ASSERT_NE(nullptr, open(message("From: a@b.example\nSubject: s\nContent-Type: text/html\n\n<p>x</p>\n"), 0x1));
    ASSERT_NE(nullptr, pane_->HtmlView());
    EXPECT_EQ(c.expected, pane_->GetWrapColumn());
    // The view took the window's colours before the document arrived.
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), pane_->HtmlView()->GETCOLOR(EC_BACKGROUND));
    close();
  }
  host_.numbers.clear();
}

TEST_F(DialogBaseTest, PicturesOfTheTextAndHtmlBodies) {
  ::MoveWindow(frame_.m_hWnd, 0, 0, 640, 480, TRUE);
  ASSERT_NE(nullptr, open(message("From: Ann <ann@a.example>\nSender: Desk <desk@a.example>\nDate: Mon, 1 Jul 1996 "
                                  "10:00:00 +0000\nSubject: Plans for July\nX-Priority: 2\n\nHello Bob,\n\nthe plans are "
                                  "attached.\n\n-- Ann\n"),
                          0x1));
  pane_->ShowDate();
  pane_->ShowFrom();
  pane_->ShowSender();
  pane_->ShowSubjectAndTitle();
  pane_->ShowPriority();
  RECT client{};
  frame_.GetClientRect(&client);
  pane_->MoveWindow(0, 0, client.right, client.bottom, TRUE);
  pane_->UpdateWindow();
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("envelope_pane_text_body.png")));
  close();

  ASSERT_NE(nullptr, open(message("From: Ann <ann@a.example>\nSubject: Plans in HTML\nMIME-Version: 1.0\n"
                                  "Content-Type: text/html\n\n<html><body><h1>Plans</h1><p>The <b>plans</b> are "
                                  "<i>attached</i>.</p><ul><li>July</li><li>August</li></ul></body></html>\n"),
                          0x1));
  ASSERT_NE(nullptr, pane_->HtmlView()) << "the HTML view library is built beside the tests";
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(0, 0x10));
  EXPECT_TRUE(pane_->IsHtmlPaneActive());
  EXPECT_TRUE(visible(IDC_ENV_HISTORY));
  pane_->ShowFrom();
  pane_->ShowSubjectAndTitle();
  pane_->MoveWindow(0, 0, client.right, client.bottom, TRUE);
  // The view streams even a local document from its timer (timer 1), so the pump alone under
  // the manual clock never ends the retrieval: tick it as its timer would.
  for (int i = 0; i < 200; ++i) {
    if (HWND view = pane_->HtmlView()->GETWINDOW()) ::SendMessage(view, WM_TIMER, 1, 0);
    pt::ui_pump();
     if (i > 0 && pane_->HtmlView()->GETPARSEDONE() && pane_->HtmlView()->GETLAYOUTDONE()) break;
  }
  EXPECT_TRUE(pane_->HtmlView()->GETLAYOUTDONE());
  EXPECT_EQ(1, pane_->TempFiles().GetCount());  // the rendered document
  pane_->UpdateWindow();
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("envelope_pane_html_body.png")));
  CString rendered = pane_->TempFiles().GetHead();
  close();
  EXPECT_EQ(-1, QV_SIZEOFFILE(rendered));
}

}  // namespace

namespace {

// The picon's clicks: a read window's menu 244 and its save command, nothing for articles.
TEST_F(DialogBaseTest, PiconClicksOfAReadWindow) {
  HWND parent = mwtest::RecordingWindow::Create(frame_.m_hWnd);
  std::vector<UINT>& g_commands = mwtest::RecordingWindow::commands;
  ASSERT_NE(nullptr, parent);
  CWnd holder;
  holder.Attach(parent);
  dt::Dialog d = child_pane(200, 100);
  d.items = {dt::control(dt::kStatic, "", IDC_ENV_PICON, 150, 4, 40, 40, kChild),
             dt::control(QVE_CLASS_NAME, "", IDC_ENV_BODY, 0, 50, 200, 50, kChild)};
  std::vector<uint8_t> t = dt::build(d);
  struct Case {
    DWORD kind;
    bool menu;
  } cases[] = {{0x1, true}, {0x9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, c.kind);
    msg_ = message("From: a@b.example\nSubject: s\n\nbody\n");
    pane_ = new CDialogBase(&holder, msg_, &host_, flags_);
    ASSERT_TRUE(pane_->CreateIndirect(t.data(), &holder));
    g_commands.clear();
    std::vector<UINT> items;
    pt::on_menu([&](HMENU popup) {
      for (int i = 0; i < ::GetMenuItemCount(popup); ++i) items.push_back(::GetMenuItemID(popup, i));
      pt::ui_click_menu_item(nullptr, popup, 1);
    });
    pane_->SendMessage(WM_COMMAND, IDC_ENV_PICON, MAKELPARAM(0, WM_RBUTTONDOWN));
    pt::ui_pump();
    pt::clear_menu_handlers();
    if (c.menu) {
      EXPECT_EQ((std::vector<UINT>{62032, 32795}), items);
      EXPECT_EQ((std::vector<UINT>{32795}), g_commands);
    } else {
      EXPECT_TRUE(items.empty());
      EXPECT_TRUE(g_commands.empty());
    }
    g_commands.clear();
    pane_->SendMessage(WM_COMMAND, IDC_ENV_PICON, MAKELPARAM(0, WM_LBUTTONDBLCLK));
    EXPECT_EQ((std::vector<UINT>{32795}), g_commands);
    close();
  }
  holder.Detach();
  ::DestroyWindow(parent);
}

// The compose side: the address edit and the recipient list made over their controls,
// recipients added as "To: " entries and stored, the kinds of the type combo, the modified
// state folded into the flags, and the reply focus.
TEST_F(DialogBaseTest, RecipientsModifiedStateAndFocusOfAComposePane) {
  pt::use_test_modules();
  msgcontent::set_transport_manager_module("FAKECARRIER.DLL");
  dt::Dialog d = child_pane(300, 160);
  d.items = {
      dt::control(dt::kComboBox, "", IDC_ENV_RECIPIENT_TYPE, 4, 4, 40, 60, kChild | CBS_DROPDOWNLIST),
      dt::control(dt::kEdit, "", IDC_ENV_ADDRESS_EDIT, 48, 4, 200, 11, kChild | ES_AUTOHSCROLL),
      dt::control(dt::kListBox, "", IDC_ENV_RECIPIENTS, 4, 18, 290, 40,
                  kChild | LBS_OWNERDRAWFIXED | LBS_EXTENDEDSEL),
      dt::control(QVE_CLASS_NAME, "", IDC_ENV_BODY, 0, 60, 300, 100, kChild),
  };
  std::vector<uint8_t> t = dt::build(d);
  flags_->SETEDITVIEWFLAG(0, 0x42);  // compose, reply
  msg_ = message("From: me@here.example\nSubject: s\n\nbody\n");
  pane_ = new CDialogBase(&frame_, msg_, &host_, flags_);
  ASSERT_TRUE(pane_->CreateIndirect(t.data(), &frame_));
  HWND kinds = ::GetDlgItem(pane_->m_hWnd, IDC_ENV_RECIPIENT_TYPE);
  for (const char* k : {"To: ", "Cc: ", "Bcc: "}) ::SendMessage(kinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
  EXPECT_EQ(3, pane_->GetAddressTypeCount());
  CString label;
  ASSERT_TRUE(pane_->GetAddressTypeLabel(1, label));
  EXPECT_STREQ("Cc: ", label);
  pane_->AddToRecipients("ann@a.example, bob@b.example");
  EXPECT_EQ(2, ::SendDlgItemMessage(pane_->m_hWnd, IDC_ENV_RECIPIENTS, LB_GETCOUNT, 0, 0));
  pane_->StoreToMessage();
  ASSERT_NE(nullptr, pane_->Message()->envelope->to);
  EXPECT_STREQ("ann", pane_->Message()->envelope->to->mailbox);
  ASSERT_NE(nullptr, pane_->Message()->envelope->to->next);
  EXPECT_STREQ("bob", pane_->Message()->envelope->to->next->mailbox);

  flags_->CLEAREDITVIEWFLAG(5, 0x1);
  pane_->Editor()->InsertText("more", FALSE, TRUE, TRUE);
  pane_->UpdateModifiedFlag();
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(5, 0x1));
  EXPECT_FALSE(pane_->Editor()->IsModified());

  pane_->SetInitialFocus();
  EXPECT_EQ(pane_->Editor()->m_hWnd, ::GetFocus());
  close();
  msgcontent::set_transport_manager_module(nullptr);
}

// A host that offers the personal-icon interface; a compose window's picon click opens its
// settings with the pane's window and releases the interface again.
struct PiconSettingsHost : public mwtest::TableHost {
  struct Picon : IEDITVIEWPICON {
    PiconSettingsHost* owner;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++owner->refs; }
    STDMETHOD_(ULONG, Release)() override { return --owner->refs; }
    STDMETHOD(PICONSETTINGS)(HWND window, WORD a, WORD b, WORD c, WORD d) override {
      owner->calls.push_back(window);
      owner->zeros = a == 0 && b == 0 && c == 0 && d == 0;
      return S_OK;
    }
  } picon;
  int refs = 0;
  bool zeros = false;
  std::vector<HWND> calls;
  PiconSettingsHost() { picon.owner = this; }
  STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
    if (!IsEqualGUID(riid, IID_IEDITVIEWPICON)) return E_NOINTERFACE;
    picon.AddRef();
    *out = &picon;
    return S_OK;
  }
};

TEST_F(DialogBaseTest, AComposePiconClickOpensTheHostsSettings) {
  PiconSettingsHost host;
  dt::Dialog d = child_pane(200, 100);
  d.items = {dt::control(dt::kStatic, "", IDC_ENV_PICON, 150, 4, 40, 40, kChild),
             dt::control(QVE_CLASS_NAME, "", IDC_ENV_BODY, 0, 50, 200, 50, kChild)};
  std::vector<uint8_t> t = dt::build(d);
  flags_->SETEDITVIEWFLAG(0, 0x2);
  msg_ = message("From: a@b.example\nSubject: s\n\nbody\n");
  pane_ = new CDialogBase(&frame_, msg_, &host, flags_);
  ASSERT_TRUE(pane_->CreateIndirect(t.data(), &frame_));
  pane_->SendMessage(WM_COMMAND, IDC_ENV_PICON, MAKELPARAM(0, WM_RBUTTONDOWN));
  pane_->SendMessage(WM_COMMAND, IDC_ENV_PICON, MAKELPARAM(0, WM_LBUTTONDBLCLK));
  EXPECT_EQ((std::vector<HWND>{pane_->m_hWnd, pane_->m_hWnd}), host.calls);
  EXPECT_TRUE(host.zeros);
  EXPECT_EQ(0, host.refs);
  close();
}

}  // namespace
