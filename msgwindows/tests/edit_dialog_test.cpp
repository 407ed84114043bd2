// The compose envelope on its own templates under a frame: the fill (date, From list, kinds,
// priorities, untitled counter, copy to self), the address row around the user's transports,
// typed and address-book recipients, the application name, focus for each kind of window,
// Modify for one entry and the routing line, the Modify and Delete buttons, pictures of both
// templates, the processor modules' compose items and the body operations on the real edit
// control.
#include <mailinfo.h>

#include <algorithm>
#include <functional>

#include <qvpicons.h>
#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>

#include "msgwindows/cur_editor.h"
#include "msgwindows/edit_dialog.h"
#include "msgwindows/modify_dlg.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

// A test may open and close several panes in turn. The host texts, the flags and the transports
// file carry over between them, so whatever a case changes has to be set again before the next
// open.
class EditDialogTest : public mwtest::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    pt::use_test_modules();
    // Typed addresses go to the address book for checking. The panes meet the stand-in, not
    // whichever address book the build put beside the program: the real one, once loaded,
    // stays mapped (and registered under its name) after its last FreeLibrary, and a later
    // test's stand-in would be passed over for it.
    contacts_ = LoadLibrary((pt::test_module_folder() + "/libqvcontacts.so").c_str());
    // LoadLibrary results up to 32 are error codes in the old convention, not handles. TearDown
    // makes the same comparison so that a failed load is not freed.
    ASSERT_GT(reinterpret_cast<uintptr_t>(contacts_), 32u);
    msgcontent::set_transport_manager_module("FAKECARRIER.DLL");
    host_.texts[EVPROP_USER] = "ann";
    host_.texts[EVPROP_APPLICATION] = "Mail";
    // The list is a run of NUL-terminated strings closed by an empty one, so the length must be
    // given or the string would end at the first NUL. It is 19 + 1 for the first address, 13 + 2
    // for the second with the closing NULs, and 1 for the literal's own terminator: 36.
    from_list_ = std::string("Ann <ann@a.example>\0ann@b.example\0\0", 36);
    host_.numbers[8] = reinterpret_cast<DWORD_PTR>(from_list_.data());
    transports("Internet,Fax");
  }
  void TearDown() override {
    // The pane goes first, while the host, the flags and the transport module name it was opened
    // with are still in place. The address book handle is released last.
    close();
    pt::clear_dialog_handlers();
    msgcontent::set_transport_manager_module(nullptr);
    PaneTest::TearDown();
    if (reinterpret_cast<uintptr_t>(contacts_) > 32) FreeLibrary(contacts_);
  }
  // Replaces the whole file at each call. The section and the key repeat the application and user
  // texts that SetUp gives the host, so the three have to change together.
  void transports(const std::string& names) {
    std::filesystem::create_directories(root_.host("c/windows"));
    std::ofstream(root_.host("c/windows/xports.ini"), std::ios::binary) << "[Mail]\r\nann=" << names << "\r\n";
  }
  // A pane over the message text in a window of the given kind (group 0 bits), filled once.
  CEditDialog* open(const std::string& lf_text, DWORD kind, DWORD group3 = 0) {
    // Groups 0 and 3 are wiped so that nothing remains from an earlier pane in the same test. Bits
    // a test wants in them must come through the arguments, while bits in other groups, such as
    // group 1, can be set before the call.
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, kind);
    flags_->CLEAREDITVIEWFLAG(3, 0xFFFFFFFF);
    if (group3) flags_->SETEDITVIEWFLAG(3, group3);
    msg_ = message(lf_text);
    pane_ = new CEditDialog(&frame_, msg_, &host_, flags_);
    if (!pane_->CreatePane(&frame_)) {
      // This is the only explicit delete of a pane; once creation has succeeded, close only
      // destroys the window. After a failure msg_ stays set, and the next close frees it.
      delete pane_;
      pane_ = nullptr;
      return nullptr;
    }
    return pane_;  // the pane filled itself when its body was shown
  }
  void close() {
    // The pane was built over msg_, so its window is destroyed before the message is freed. Both
    // pointers are reset, which makes the second call from TearDown do nothing when a test has
    // already closed its pane.
    if (pane_) pane_->DestroyWindow();
    pane_ = nullptr;
    if (msg_) mail_free_message(msg_);
    msg_ = nullptr;
  }
  HWND item(UINT id) { return ::GetDlgItem(pane_->m_hWnd, static_cast<int>(id)); }
  std::string text(UINT id) {
    char t[256] = "";
    ::GetWindowText(item(id), t, sizeof t);
    return t;
  }
  std::vector<std::string> combo_items(UINT id) {
    std::vector<std::string> out;
    HWND c = item(id);
    int n = static_cast<int>(::SendMessage(c, CB_GETCOUNT, 0, 0));
    // A failed CB_GETCOUNT gives -1, so the loop does not run and the result is empty.
    for (int i = 0; i < n; ++i) {
      char t[256] = "";
      ::SendMessage(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
      out.push_back(t);
    }
    return out;
  }
  std::string selected(UINT id) {
    auto items = combo_items(id);
    LRESULT i = ::SendMessage(item(id), CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected. The sign is tested before the cast, since -1
    // as a size_t would be a huge index.
    return i >= 0 && static_cast<size_t>(i) < items.size() ? items[static_cast<size_t>(i)] : "<none>";
  }
  // The recipient lines as "label address [transport]".
  std::vector<std::string> recipients() {
    std::vector<std::string> out;
    // The permanent lookup gives null when no lasting C++ object is attached to the window. A
    // plain FromHandle could return a temporary CWnd, on which the cast to CRecipientList would be
    // wrong.
    auto* list = static_cast<CRecipientList*>(CWnd::FromHandlePermanent(item(IDC_ENV_RECIPIENTS)));
    if (!list) return out;
    for (int i = 0; i < list->GetCount(); ++i) {
      RecipientEntry* e = list->EntryAt(i);
      if (e) out.push_back(std::string(e->GetKindLabel()) + e->GetDisplayText() + " [" + std::string(e->GetTransport()) + "]");
    }
    return out;
  }
  RECT rect_of(UINT id) {
    // Both corners are mapped from screen to pane coordinates in one call, so the edges of
    // different controls can be compared directly.
    RECT r{};
    ::GetWindowRect(item(id), &r);
    ::MapWindowPoints(nullptr, pane_->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Only fills the row. Nothing reaches the recipient list until the pane gets
  // WM_QV_ADDRESS_ENTER. The search for the kind starts at -1, that is, from the top of the combo
  // box.
  void type_address(const char* kind, const char* typed) {
    ::SendMessage(item(IDC_ENV_RECIPIENT_TYPE), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kind));
    ::SetWindowText(item(IDC_ENV_ADDRESS_EDIT), typed);
  }
  std::string shot(const char* name) { return std::string(QV_MSGWINDOWS_SHOT_DIR) + "/" + name; }

  // Host number 8 holds the address of this string's buffer, so the string must outlive the pane
  // and must not be assigned to while one is open.
  std::string from_list_;
  HINSTANCE contacts_ = nullptr;
  CEditDialog* pane_ = nullptr;
  MessageRecord* msg_ = nullptr;
};

TEST_F(EditDialogTest, TheFillListsFromAddressesKindsPrioritiesAndCountsUntitledWindows) {
  // The counter runs on across the tests of one process, so titles are checked relative to its
  // value here. Mail and articles share it: the mail window below takes before + 1 and the article
  // before + 2.
  int before = CDialogBase::UntitledCount();
  // In group 0 the bit 0x4 leads to the mail template and 0x8 to the article one.
  ASSERT_NE(nullptr, open("To: bob@b.example\n\nbody\n", 0x2 | 0x4));
  EXPECT_EQ(IDD_COMPOSE_MAIL, pane_->TemplateId());
  EXPECT_EQ((std::vector<std::string>{"Ann <ann@a.example>", "ann@b.example"}), combo_items(IDC_ENV_FROM_COMBO));
  EXPECT_EQ("Ann <ann@a.example>", selected(IDC_ENV_FROM_COMBO));
  EXPECT_EQ((std::vector<std::string>{"To: ", "Cc: ", "Bcc: "}), combo_items(IDC_ENV_RECIPIENT_TYPE));
  EXPECT_EQ("To: ", selected(IDC_ENV_RECIPIENT_TYPE));
  EXPECT_EQ((std::vector<std::string>{"High", "Normal", "Low"}), combo_items(IDC_ENV_PRIORITY));
  EXPECT_EQ("Normal", selected(IDC_ENV_PRIORITY));
  // The priority shown is also kept in group 5 under the mask 0x1C0: 0x80 goes with Normal and
  // 0x40 with High. Bit 0x1 is the modified mark, which filling the pane must leave clear.
  EXPECT_EQ(0x80u, flags_->GETEDITVIEWFLAGS(5) & 0x1C0);
  EXPECT_EQ(0u, flags_->GETEDITVIEWFLAGS(5) & 0x1);
  EXPECT_NE(std::string::npos, text(IDC_ENV_DATE).find(':'));
  EXPECT_EQ(std::string::npos, text(IDC_ENV_DATE).find("???"));
  char title[128] = "";
  frame_.GetWindowText(title, sizeof title);
  EXPECT_EQ("New Mail #" + std::to_string(before + 1), std::string(title));
  EXPECT_EQ((std::vector<std::string>{"To: bob@b.example [Internet]"}), recipients());
  close();
  // An article: its own template and counter text; a high priority requested.
  ASSERT_NE(nullptr, open("Newsgroups: comp.mail\n\nbody\n", 0x2 | 0x8, 0x100));
  EXPECT_EQ(IDD_COMPOSE_ARTICLE, pane_->TemplateId());
  frame_.GetWindowText(title, sizeof title);
  EXPECT_EQ("New Article #" + std::to_string(before + 2), std::string(title));
  EXPECT_EQ("High", selected(IDC_ENV_PRIORITY));
  EXPECT_EQ(0x40u, flags_->GETEDITVIEWFLAGS(5) & 0x1C0);
}

TEST_F(EditDialogTest, CopyToSelfAddsTheFirstFromAddressOnceInBcc) {
  // Bit 0x20 of group 3 asks for the copy. The From list has two addresses, and only the first,
  // Ann's at a.example, becomes a Bcc line.
  ASSERT_NE(nullptr, open("To: bob@b.example\nCc: carol@c.example\n\nbody\n", 0x2 | 0x4, 0x20));
  EXPECT_EQ((std::vector<std::string>{"To: bob@b.example [Internet]", "Cc: carol@c.example [Internet]",
                                      "Bcc: Ann <ann@a.example> [Internet]"}),
            recipients());
}

TEST_F(EditDialogTest, TheAddressRowFollowsTheUsersTransports) {
  struct Case {
    const char* names;
    bool shown;
  } cases[] = {{"Internet,Fax", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    transports(c.names);
    ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4));
    // Without transports the combo box is hidden and the kind box moves to its left edge. With
    // them the kind box starts 10 units after the combo box ends. The address field follows the
    // kind box by 10 in both cases and may end at most 2 units beyond the list.
    RECT t = rect_of(IDC_ENV_TRANSPORT), k = rect_of(IDC_ENV_RECIPIENT_TYPE), e = rect_of(IDC_ENV_ADDRESS_EDIT);
    RECT list = rect_of(IDC_ENV_RECIPIENTS);
    EXPECT_EQ(c.shown, ::IsWindowVisible(item(IDC_ENV_TRANSPORT)) != 0);
    EXPECT_EQ(c.shown ? t.right + 10 : t.left, k.left);
    EXPECT_EQ(k.right + 10, e.left);
    EXPECT_GT(e.right, e.left);
    EXPECT_LE(e.right, list.right + 2);
    // A typed address takes the selected transport, or the list's own choice without one.
    type_address("To: ", "dave@d.example");
    EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, WM_QV_ADDRESS_ENTER, 0, 0));
    auto lines = recipients();
    ASSERT_EQ(1u, lines.size());
    // Only the start of the line is compared, because the transport in the brackets depends on the
    // case.
    EXPECT_EQ(0u, lines[0].find("To: dave@d.example ["));
    close();
  }
}

TEST_F(EditDialogTest, TypedAddressesAreCommittedOnEnterAndDiscardedOn152) {
  ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4));
  // One typed text can hold several addresses. The comma splits it into two entries, and both take
  // the kind selected in the row.
  type_address("Cc: ", "x@x.example, y@y.example");
  EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, WM_QV_ADDRESS_ENTER, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"Cc: x@x.example [Internet]", "Cc: y@y.example [Internet]"}), recipients());
  EXPECT_EQ("", text(IDC_ENV_ADDRESS_EDIT));
  EXPECT_EQ(item(IDC_ENV_ADDRESS_EDIT), ::GetFocus());
  // Enter on an empty field adds nothing.
  EXPECT_EQ(0, ::SendMessage(pane_->m_hWnd, WM_QV_ADDRESS_ENTER, 0, 0));
  EXPECT_EQ(2u, recipients().size());
  type_address("To: ", "z@z.example");
  // With 152 as the parameter the message still answers 1 and empties the field, but the address
  // is thrown away: the list stays at two entries.
  EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, WM_QV_ADDRESS_ENTER, 152, 0));
  EXPECT_EQ("", text(IDC_ENV_ADDRESS_EDIT));
  EXPECT_EQ(2u, recipients().size());
  EXPECT_FALSE(pane_->HasRecipients() == FALSE);
  // Any other key marks the message modified.
  EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, WM_QV_ADDRESS_KEY, 0, 0));
  EXPECT_EQ(0x1u, flags_->GETEDITVIEWFLAGS(5) & 0x1);
}

TEST_F(EditDialogTest, HasRecipientsCountsTheListOrAParsableTypedText) {
  ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4));
  // Modify and Delete wait for a selected recipient.
  EXPECT_FALSE(::IsWindowEnabled(item(IDC_ENV_MODIFY_BUTTON)));
  EXPECT_FALSE(::IsWindowEnabled(item(IDC_ENV_DELETE_BUTTON)));
  // The list stays empty throughout, so each answer rests on the text in the field. "@@" does not
  // parse as an address, and the valid one counts although it was never committed.
  EXPECT_FALSE(pane_->HasRecipients());
  ::SetWindowText(item(IDC_ENV_ADDRESS_EDIT), "@@");
  EXPECT_FALSE(pane_->HasRecipients());
  ::SetWindowText(item(IDC_ENV_ADDRESS_EDIT), "eve@e.example");
  EXPECT_TRUE(pane_->HasRecipients());
}

TEST_F(EditDialogTest, TheAddressBookAddsByKindAndReadsTheApplicationName) {
  ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4));
  // RegisterWindowMessage gives the same number for the same string, so the test reaches the
  // pane's handlers by name alone.
  UINT add = ::RegisterWindowMessage("QVABAddName");
  UINT query = ::RegisterWindowMessage("QVABQueryAppName");
  // The kinds 193, 194 and 195 stand for To, Cc and Bcc. Other values answer 0 and add nothing, so
  // five messages leave three lines.
  struct Case {
    WPARAM kind;
    LRESULT result;
  } cases[] = {{193, 1}, {194, 1}, {195, 1}, {196, 0}, {0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.result, ::SendMessage(pane_->m_hWnd, add, c.kind, reinterpret_cast<LPARAM>("book@b.example")))
        << c.kind;
  EXPECT_EQ((std::vector<std::string>{"To: book@b.example [Internet]", "Cc: book@b.example [Internet]",
                                      "Bcc: book@b.example [Internet]"}),
            recipients());
  host_.texts[EVPROP_APPLICATION] = "Parhelion Mail Application";
  char small[8];
  memset(small, 'X', sizeof small);
  // The parameter is the buffer size including the terminator: 5 leaves room for "Parh" and a NUL
  // at index 4. The X still at index 5 shows that nothing was written past the given size.
  EXPECT_EQ(1, ::SendMessage(pane_->m_hWnd, query, 5, reinterpret_cast<LPARAM>(small)));
  EXPECT_STREQ("Parh", small);
  EXPECT_EQ('X', small[5]);
  // With no application name the query answers 0 and must leave the caller's buffer as it was.
  host_.texts.erase(EVPROP_APPLICATION);
  strcpy(small, "kept");
  EXPECT_EQ(0, ::SendMessage(pane_->m_hWnd, query, 8, reinterpret_cast<LPARAM>(small)));
  EXPECT_STREQ("kept", small);
}

TEST_F(EditDialogTest, FocusGoesWhereTheKindOfWindowWantsIt) {
  struct Case {
    // These bits are added to a new mail window: 0x40 sends the focus to the body, 0x20 to the
    // address field, and with neither it goes to the subject.
    DWORD kind;
    UINT focused;
  } cases[] = {{0x0, IDC_ENV_SUBJECT}, {0x40, IDC_ENV_BODY}, {0x20, IDC_ENV_ADDRESS_EDIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_NE(nullptr, open("Subject: s\n\nbody\n", 0x2 | 0x4 | c.kind));
    ::ShowWindow(item(IDC_ENV_BODY), SW_SHOW);
    ::SendMessage(pane_->m_hWnd, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(item(c.focused), ::GetFocus());
    close();
  }
}

TEST_F(EditDialogTest, ModifyingOneEntryReplacesItAndTheRoutingLineOpensTheSlip) {
  // The pane sits in a window that records the commands it receives, so that the Route command can
  // be seen arriving at the view. The helper open always uses the frame as parent, which is why
  // its steps are repeated here by hand.
  HWND view = mwtest::RecordingWindow::Create(nullptr);
  ::SetParent(frame_.m_hWnd, nullptr);
  flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
  flags_->SETEDITVIEWFLAG(0, 0x2 | 0x4);
  msg_ = message("To: bob@b.example\n\nbody\n");
  pane_ = new CEditDialog(CWnd::FromHandle(view), msg_, &host_, flags_);
  ASSERT_TRUE(pane_->CreatePane(CWnd::FromHandle(view)));
  auto* list = static_cast<CRecipientList*>(CWnd::FromHandlePermanent(item(IDC_ENV_RECIPIENTS)));
  ASSERT_NE(nullptr, list);
  std::string shown_address;
  // The handler works the dialog while ModifySelected is running and has to end it with OK. What
  // it saw is handed out through captured locals, to be checked after the call.
  pt::on_dialog("Modify", [&](HWND d) {
    char t[256] = "";
    ::GetDlgItemText(d, IDC_MODIFY_ADDRESS, t, sizeof t);
    shown_address = t;
    pt::ui_click_control(d, IDC_MODIFY_BCC);
    ::SendMessage(::GetDlgItem(d, IDC_MODIFY_TRANSPORT), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                  reinterpret_cast<LPARAM>("Fax"));
    pt::ui_click_control(d, IDOK);
  });
  list->SetSel(0, TRUE);
  EXPECT_TRUE(list->ModifySelected());
  EXPECT_EQ("bob@b.example", shown_address);
  // Another transport than the default one routes the address through it.
  EXPECT_EQ((std::vector<std::string>{"Bcc: <@Fax:bob@b.example> [Fax]"}), recipients());
  // Modify with several selected runs the shortened dialog for all of them.
  type_address("To: ", "x@x.example");
  ::SendMessage(pane_->m_hWnd, WM_QV_ADDRESS_ENTER, 0, 0);
  // The first handler is removed because the second dialog has the same caption and needs
  // different clicks.
  pt::clear_dialog_handlers();
  // Starts out true so that the check below fails if the dialog never appears and the handler
  // never runs.
  bool address_row = true;
  pt::on_dialog("Modify", [&](HWND d) {
    address_row = ::IsWindowVisible(::GetDlgItem(d, IDC_MODIFY_ADDRESS));
    pt::ui_click_control(d, IDC_MODIFY_CC);
    pt::ui_click_control(d, IDOK);
  });
  // Index -1 selects every line, here Bob's and the one just added. Both must come back as Cc,
  // with no line lost or doubled.
  list->SetSel(-1, TRUE);
  ::SendMessage(pane_->m_hWnd, WM_COMMAND, IDC_ENV_MODIFY_BUTTON, 0);
  EXPECT_FALSE(address_row);
  for (const std::string& line : recipients()) EXPECT_EQ(0u, line.find("Cc: ")) << line;
  EXPECT_EQ(2u, recipients().size());
  // The routing line opens the slip through the view's Route command instead.
  list->SetSel(-1, FALSE);
  // The others were deselected first, so the routing line is the only selection when the edit
  // message arrives.
  int routing = list->AddRoutingEntry();
  list->SetSel(routing, TRUE);
  pt::clear_shown_dialogs();
  mwtest::RecordingWindow::commands.clear();
  EXPECT_EQ(0, ::SendMessage(pane_->m_hWnd, WM_QV_EDIT_RECIPIENT, 0, 0));
  EXPECT_EQ(std::vector<UINT>{kRouteCommand}, mwtest::RecordingWindow::commands);
  EXPECT_TRUE(pt::shown_dialogs().empty());
  // The pane is a child of the view, and destroying the view would take the pane's window with it.
  // Closing first leaves no stale pane_ for TearDown.
  close();
  ::DestroyWindow(view);
}

TEST_F(EditDialogTest, DeleteRemovesTheSelectedRecipients) {
  ASSERT_NE(nullptr, open("To: bob@b.example, carol@c.example\n\nbody\n", 0x2 | 0x4));
  auto* list = static_cast<CRecipientList*>(CWnd::FromHandlePermanent(item(IDC_ENV_RECIPIENTS)));
  ASSERT_NE(nullptr, list);
  // Entry 0 is Bob, the first address in the To header, so Carol has to be the one left. The focus
  // then returns to the address field, ready for typing.
  list->SetSel(0, TRUE);
  ::SendMessage(pane_->m_hWnd, WM_COMMAND, IDC_ENV_DELETE_BUTTON, 0);
  EXPECT_EQ((std::vector<std::string>{"To: carol@c.example [Internet]"}), recipients());
  EXPECT_EQ(item(IDC_ENV_ADDRESS_EDIT), ::GetFocus());
}

TEST_F(EditDialogTest, DocumentSendTakesTheLoginUsersMailboxWithoutProperty8) {
  // Without number 8 the host supplies no From list, so an address can only come from the login
  // user's identity, which is set up here before the pane opens.
  host_.numbers.erase(8);
  ASSERT_TRUE(mailinfo::add_user("ann"));
  ASSERT_TRUE(mailinfo::set_current_user("ann"));
  mailinfo::set_identity("ann", "Address", "ann@docs.example");
  // Bit 0x100 marks a document send, the one kind that falls back to that identity.
  ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4 | 0x100));
  auto from = combo_items(IDC_ENV_FROM_COMBO);
  ASSERT_EQ(1u, from.size());
  EXPECT_NE(std::string::npos, from[0].find("ann@docs.example"));
  close();
  // Outside a document send the From list stays empty.
  ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4));
  EXPECT_TRUE(combo_items(IDC_ENV_FROM_COMBO).empty());
}

TEST_F(EditDialogTest, PicturesOfBothTemplates) {
  std::filesystem::create_directories(QV_MSGWINDOWS_SHOT_DIR);
  frame_.SetWindowPos(nullptr, 0, 0, 820, 420, SWP_NOMOVE | SWP_NOZORDER);
  // Bit 0x00800000 of group 3 asks for the picon, so the mail picture includes a face.
  ASSERT_NE(nullptr, open("To: bob@b.example\nCc: carol@c.example\nSubject: Plans\n\nbody text\n", 0x2 | 0x4, 0x00800000));
  ::ShowWindow(item(IDC_ENV_BODY), SW_SHOW);
  // Waiting messages are handled first, so that the picture shows the controls as they end up.
  pt::ui_pump();
  EXPECT_TRUE(HASVALIDFACE(item(IDC_ENV_PICON)));
  EXPECT_TRUE(::IsWindowVisible(item(IDC_ENV_PICON)));
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("compose_envelope_mail.png")));
  close();
  // An empty transport list gives the article picture the shorter address row, the layout the mail
  // picture does not show.
  transports("");
  ASSERT_NE(nullptr, open("Newsgroups: comp.mail\nSubject: News\n\nbody text\n", 0x2 | 0x8));
  ::ShowWindow(item(IDC_ENV_BODY), SW_SHOW);
  pt::ui_pump();
  EXPECT_TRUE(pt::save_window_png(pane_->m_hWnd, shot("compose_envelope_article.png")));
}

TEST_F(EditDialogTest, ThePiconShowsTheDefaultFaceUnlessTheSettingsKeepItOff) {
  struct Case {
    // Without a settings file, or with PICON_CFG_ATTACH in it, the default face is shown and the
    // attach bit survives. A settings file without that flag takes away the face, and the fill
    // also clears the bit in group 3.
    bool config;        // property 15 names a settings file
    uint16_t flags;     // its flags
    bool face;          // a face is shown
    bool still_attach;  // group 3 0x00800000 after the fill
  } cases[] = {{false, 0, true, true}, {true, PICON_CFG_ATTACH, true, true}, {true, 0, false, false}};
  std::string cfg = root_.host("c/work/picons.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The host keeps its texts from one case to the next, so the settings name is removed before
    // each case decides whether to set it.
    host_.texts.erase(15);
    if (c.config) {
      host_.texts[15] = save_picon_config(c.flags);
    }
    ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4, 0x00800000));
    EXPECT_EQ(c.face, HASVALIDFACE(item(IDC_ENV_PICON)) != FALSE);
    EXPECT_EQ(c.still_attach, (flags_->GETEDITVIEWFLAGS(3) & 0x00800000) != 0);
    close();
  }
}

TEST_F(EditDialogTest, AMissingHtmlEditorFallsBackToTextWithANotice) {
  // This bit is in group 1, which open does not wipe, so it is still set when the pane fills
  // itself.
  flags_->SETEDITVIEWFLAG(1, 0x10);
  // Earlier notices are dropped so that the single box counted below can only come from this open.
  pt::clear_message_boxes();
  ASSERT_NE(nullptr, open("\nbody\n", 0x2 | 0x4 | 0x200));
  EXPECT_FALSE(pane_->HtmlEditorFound());
  auto boxes = pt::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("HTML Editing", boxes[0].caption);
  EXPECT_NE(std::string::npos, boxes[0].text.find("'Edit in HTML mode'"));
  // The fallback also withdraws both requests, 0x200 in group 0 and 0x10 in group 1, so the flags
  // agree with the plain text editor now in use.
  EXPECT_EQ(0u, flags_->GETEDITVIEWFLAGS(0) & 0x200);
  EXPECT_EQ(0u, flags_->GETEDITVIEWFLAGS(1) & 0x10);
  EXPECT_FALSE(pane_->IsHtmlPaneActive());
}

}  // namespace

TEST_F(EditDialogTest, ProcessorModulesAddTheirComposeItemsBehindASeparator) {
  const ProcessorModule* module = mwtest::listed_test_module(root_);
  ASSERT_NE(nullptr, module);
  // The count covers each module the host has listed, not just the test module. That is why the
  // texts are gathered and searched below instead of being expected at fixed places.
  const int added = 2 * GetProcessorModuleHost()->GetCount();  // two compose items per module
  struct Case {
    // Take mail with one module: 12 items become 12 + 2 + 1 = 15. The separator lands at position
    // 10, the new items at 11 and 12, and the old "item 10" moves to 13. An article menu starts
    // with 9 items and takes the separator at 7.
    DWORD kind;
    int items, position;  // -1: nothing added
  } cases[] = {{0x2 | 0x4, 12, 10}, {0x2 | 0x8, 9, 7}, {0x2 | 0x4 | 0x100, 12, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ::SetMenu(frame_.m_hWnd, mwtest::frame_menu(c.items));
    // Submenus count from zero, so 3 is the fourth. The menu has to be on the frame before open,
    // because the items are added while the pane is being set up.
    HMENU fourth = ::GetSubMenu(::GetMenu(frame_.m_hWnd), 3);
    ASSERT_NE(nullptr, open("Subject: s\n\nbody\n", c.kind));
    if (c.position < 0) {
      EXPECT_EQ(c.items, ::GetMenuItemCount(fourth));  // a document send has none
    } else {
      ASSERT_EQ(c.items + added + 1, ::GetMenuItemCount(fourth));
      EXPECT_EQ("item " + std::to_string(c.position - 1), mwtest::menu_text(fourth, c.position - 1));
      EXPECT_TRUE(::GetMenuState(fourth, static_cast<UINT>(c.position), MF_BYPOSITION) & MF_SEPARATOR);
      std::vector<std::string> texts;
      for (int i = 0; i < added; ++i) texts.push_back(mwtest::menu_text(fourth, c.position + 1 + i));
      EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), std::string(module->GetMenuText(1))));
      EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), std::string(module->GetMenuText(2))));
      EXPECT_EQ("item " + std::to_string(c.position), mwtest::menu_text(fourth, c.position + 1 + added));
    }
    close();
    // The menu is taken off the frame before it is destroyed, so the frame never holds a dead
    // handle. Once detached it no longer goes away with the window, so it has to be destroyed
    // here.
    HMENU old = ::GetMenu(frame_.m_hWnd);
    ::SetMenu(frame_.m_hWnd, nullptr);
    ::DestroyMenu(old);
  }
}

TEST_F(EditDialogTest, BodyOperationsWorkOnTheShownEditorAndDoNothingOnAHiddenOne) {
  std::string file = write_work("insert.txt", "inserted file text\r\n");
  std::string signature = write_work("sig.txt", "-- \r\nAnn\r\n");
  MessageRecord* original = message("From: bob@b.example\nSubject: old\n\noriginal words\n");
  flags_->SETEDITVIEWFLAG(3, 0x8);  // quote the original with "> "
  ASSERT_NE(nullptr, open("Subject: s\n\n", 0x2 | 0x4, 0x8));
  HWND body = item(IDC_ENV_BODY);
  // The same steps run twice, first with the editor hidden and then with it shown. The lambdas
  // capture by reference and read pane_ only when they run, so the pane, the files and the
  // original must last until the second pass ends.
  struct Step {
    const char* name;
    std::function<int()> run;
    int hidden_result;  // what it gives while the editor is hidden
    const char* shown_adds;  // text the body holds afterwards when shown
  } steps[] = {
      {"smiley 530", [&] { return pane_->InsertSmiley(530); }, 0, ":-)"},
      {"smiley 531", [&] { return pane_->InsertSmiley(531); }, 0, ":-("},
      {"smiley 532", [&] { return pane_->InsertSmiley(532); }, 0, ";-)"},
      {"text file", [&] { return pane_->InsertTextFile(file.c_str()); }, 1, "inserted file text"},
      {"signature", [&] { return pane_->InsertSignature(signature.c_str()); }, 0, "Ann"},
      {"original", [&] { return pane_->InsertOriginal(original); }, 0, "> original words"},
  };
  ::ShowWindow(body, SW_HIDE);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    const std::string before = text_of(body);
    EXPECT_EQ(st.hidden_result, st.run());
    // The text file step answers 1 even while the editor is hidden, so the check for unchanged
    // text applies only to the steps that answer 0.
    if (st.hidden_result == 0) {
      EXPECT_EQ(before, text_of(body));
    }
  }
  EXPECT_EQ(0, pane_->InsertSmiley(533));  // no such smiley
  EXPECT_EQ(1, pane_->FillParagraph());   // needs the editor, not its being shown
  ::ShowWindow(body, SW_SHOW);
  // The body is not emptied between steps, so the texts pile up, and each check searches for its
  // own piece instead of comparing the whole.
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    EXPECT_EQ(1, st.run());
    EXPECT_NE(std::string::npos, text_of(body).find(st.shown_adds)) << text_of(body);
  }
  // The test still owns the original and frees it while the pane is open, so InsertOriginal must
  // not keep the pointer after it returns.
  mail_free_message(original);
}
