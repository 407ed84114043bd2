// The Modify recipient dialog run modally on its library template: the kind buttons from the
// preset label, the transports with their prefix choice, the hidden address row, the length
// limit, and the envelope's several-recipient road through it.
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>

#include "msgwindows/dialog_base.h"
#include "msgwindows/modify_dlg.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

// Each test writes a transport list, registers a handler for the "Modify" dialog and then calls
// DoModal. DoModal returns only once the dialog is closed, so the handler must be registered
// first: it works the controls from inside the modal run, and the test checks what it captured
// afterwards.
class ModifyDlgTest : public mwtest::PaneTest {
 protected:
  // The base set-up goes first because it creates the frame, the flags and the work directories.
  // The two host texts must match what transports() writes: "Mail" is the section and "ann" the
  // key.
  void SetUp() override {
    PaneTest::SetUp();
    pt::use_test_modules();
    msgcontent::set_transport_manager_module("FAKECARRIER.DLL");
    host_.texts[EVPROP_USER] = "ann";
    host_.texts[EVPROP_APPLICATION] = "Mail";
  }
  // Handlers hold references to locals of the test body, so they must be gone before another test
  // opens a dialog.
  void TearDown() override {
    pt::clear_dialog_handlers();
    msgcontent::set_transport_manager_module(nullptr);
    PaneTest::TearDown();
  }
  // Rewrites the whole file, so a later call replaces the earlier list. "Internet,Fax" gives the
  // line "ann=Internet,Fax" under [Mail]; an empty string leaves the key without a value.
  void transports(const std::string& names) {
    std::filesystem::create_directories(root_.host("c/windows"));
    std::ofstream(root_.host("c/windows/xports.ini"), std::ios::binary) << "[Mail]\r\nann=" << names << "\r\n";
  }
  static std::string selected_transport(HWND dialog) {
    HWND combo = ::GetDlgItem(dialog, IDC_MODIFY_TRANSPORT);
    LRESULT i = ::SendMessage(combo, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR) return "<none>";
    char text[128] = "";
    ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    return text;
  }
  // Converts from screen to client coordinates, so that positions from two separate dialogs can be
  // compared. The RECT is passed as two points, hence the count of 2.
  static RECT client_rect_of(HWND dialog, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(ModifyDlgTest, PresetKindAndTransportChooseTheButtonAndEntry) {
  // The user's first transport is the fill's choice; the combo lists them sorted.
  struct Case {
    const char* transports;  // "" for a user without any
    const char* kind;
    const char* transport;
    // The id of the one button expected to be checked.
    int checked;
    const char* shown;     // the combo's selection when the dialog comes up
    const char* returned;  // the kind label after OK without a change
    // The full entry name after OK, so the preset "pag" returns as "Pager"; with an empty list it
    // is the preset itself.
    const char* transport_back;
  } cases[] = {
      {"Internet,Fax,Pager", "Bcc: ", "", IDC_MODIFY_BCC, "Internet", "Bcc: ", "Internet"},
      {"Internet,Fax,Pager", "Cc: ", "pag", IDC_MODIFY_CC, "Pager", "Cc: ", "Pager"},
      {"Internet,Fax,Pager", "To: ", "INTER", IDC_MODIFY_TO, "Internet", "To: ", "Internet"},
      // Only an exact label counts; anything else opens with To.
      {"Internet,Fax,Pager", "bcc: ", "", IDC_MODIFY_TO, "Internet", "To: ", "Internet"},
      {"Internet,Fax,Pager", "Newsgroups: ", "Telex", IDC_MODIFY_TO, "Internet", "To: ", "Internet"},
      // One transport is chosen whatever the preset says.
      {"Pager", "Cc: ", "Internet", IDC_MODIFY_CC, "Pager", "Cc: ", "Pager"},
      // No transports: the preset name comes back unchanged.
      {"", "Bcc: ", "Telex", IDC_MODIFY_BCC, "<none>", "Bcc: ", "Telex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.transport + "/" + c.transports);
    transports(c.transports);
    int checked = 0;
    std::string shown;
    // The previous round's handler refers to that round's locals, which no longer exist.
    pt::clear_dialog_handlers();
    pt::on_dialog("Modify", [&](HWND d) {
      // A second checked button turns the result into -1, which matches no expected id, so the
      // test also proves that the buttons exclude each other.
      for (int id : {IDC_MODIFY_TO, IDC_MODIFY_CC, IDC_MODIFY_BCC})
        if (::IsDlgButtonChecked(d, id)) checked = checked ? -1 : id;
      shown = selected_transport(d);
      pt::ui_click_control(d, IDOK);
    });
    CModifyDlg dialog(&frame_);
    dialog.SetRecipient(&host_, flags_, c.kind, c.transport, "bob@b.example");
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(c.checked, checked);
    EXPECT_EQ(c.shown, shown);
    EXPECT_STREQ(c.returned, dialog.KindLabel());
    EXPECT_STREQ(c.transport_back, dialog.Transport());
    EXPECT_STREQ("bob@b.example", dialog.Address());
  }
}

TEST_F(ModifyDlgTest, ChangesMadeByTheUserComeBack) {
  transports("Internet,Fax");
  pt::on_dialog("Modify", [](HWND d) {
    pt::ui_click_control(d, IDC_MODIFY_CC);
    // CB_SELECTSTRING with -1 searches from the top of the list.
    HWND combo = ::GetDlgItem(d, IDC_MODIFY_TRANSPORT);
    ::SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Internet"));
    ::SetDlgItemText(d, IDC_MODIFY_ADDRESS, "carol@c.example");
    pt::ui_click_control(d, IDOK);
  });
  CModifyDlg dialog(&frame_);
  dialog.SetRecipient(&host_, flags_, "To: ", "Fax", "bob@b.example");
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_STREQ("Cc: ", dialog.KindLabel());
  EXPECT_STREQ("Internet", dialog.Transport());
  EXPECT_STREQ("carol@c.example", dialog.Address());
}

// Runs the dialog twice, with an address and then with a null one, and compares the two layouts.
TEST_F(ModifyDlgTest, WithoutAnAddressTheEditIsHiddenAndTheDialogShorter) {
  transports("Internet,Fax");
  RECT with_edit{}, edit{}, ok_with{}, ok_without{}, cancel_without{}, without_edit{};
  bool edit_visible = true;
  pt::on_dialog("Modify", [&](HWND d) {
    ::GetWindowRect(d, &with_edit);
    edit = client_rect_of(d, IDC_MODIFY_ADDRESS);
    ok_with = client_rect_of(d, IDOK);
    pt::ui_click_control(d, IDOK);
  });
  CModifyDlg full(&frame_);
  full.SetRecipient(&host_, flags_, "To: ", "", "bob@b.example");
  ASSERT_EQ(IDOK, full.DoModal());
  pt::clear_dialog_handlers();
  pt::on_dialog("Modify", [&](HWND d) {
    ::GetWindowRect(d, &without_edit);
    edit_visible = ::IsWindowVisible(::GetDlgItem(d, IDC_MODIFY_ADDRESS));
    ok_without = client_rect_of(d, IDOK);
    cancel_without = client_rect_of(d, IDCANCEL);
    pt::ui_click_control(d, IDOK);
  });
  CModifyDlg shortened(&frame_);
  shortened.SetRecipient(&host_, flags_, "Cc: ", "", nullptr);
  ASSERT_EQ(IDOK, shortened.DoModal());
  EXPECT_FALSE(edit_visible);
  // The height the hidden row frees. With the edit at 60 and OK at 90 it is 30: both buttons move
  // up to 60 and the window loses 30.
  int distance = ok_with.top - edit.top;
  // At zero the comparisons below would hold even if nothing had moved.
  ASSERT_GT(distance, 0);
  EXPECT_EQ(edit.top, ok_without.top);
  EXPECT_EQ(edit.top, cancel_without.top);
  EXPECT_EQ(ok_with.bottom - ok_with.top, ok_without.bottom - ok_without.top);
  EXPECT_EQ((with_edit.bottom - with_edit.top) - distance, without_edit.bottom - without_edit.top);
  // A null address reads back as an empty string.
  EXPECT_STREQ("", shortened.Address());
  EXPECT_STREQ("Cc: ", shortened.KindLabel());
}

// One character over the limit is refused with a single message box; exactly the limit is
// accepted. Both attempts run in one handler call, which is possible only because the first OK
// leaves the dialog open.
TEST_F(ModifyDlgTest, AnOverlongAddressIsRefusedAndTheDialogStays) {
  transports("Internet");
  int ok_clicks = 0;
  bool open_after_first = false;
  pt::on_dialog("Modify", [&](HWND d) {
    ::SetDlgItemText(d, IDC_MODIFY_ADDRESS, std::string(kModifyAddressLimit + 1, 'a').c_str());
    pt::ui_click_control(d, IDOK);
    ++ok_clicks;
    // Must be read before the second OK, which closes the dialog.
    open_after_first = ::IsWindow(d) && ::IsWindowVisible(d);
    ::SetDlgItemText(d, IDC_MODIFY_ADDRESS, std::string(kModifyAddressLimit, 'b').c_str());
    pt::ui_click_control(d, IDOK);
    ++ok_clicks;
  });
  CModifyDlg dialog(&frame_);
  dialog.SetRecipient(&host_, flags_, "To: ", "", "x@y.example");
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ(2, ok_clicks);
  EXPECT_TRUE(open_after_first);
  EXPECT_EQ(1u, pt::message_boxes().size());
  EXPECT_EQ(std::string(kModifyAddressLimit, 'b'), std::string(dialog.Address()));
}

// No address is passed on this road, so the edit must be hidden. The label and transport are both
// input and output: "To: " and "fa" go in, "Bcc: " and "Fax" come out, and the result is 1 for OK
// and 0 for Cancel.
TEST_F(ModifyDlgTest, TheEnvelopeModifiesSeveralRecipientsThroughTheDialog) {
  transports("Internet,Fax");
  bool edit_visible = true;
  pt::on_dialog("Modify", [&](HWND d) {
    edit_visible = ::IsWindowVisible(::GetDlgItem(d, IDC_MODIFY_ADDRESS));
    pt::ui_click_control(d, IDC_MODIFY_BCC);
    pt::ui_click_control(d, IDOK);
  });
  CDialogBase pane(&frame_, nullptr, &host_, flags_);
  CString label = "To: ", transport = "fa";
  EXPECT_EQ(1, pane.RunModifyDialog(&frame_, &host_, flags_, label, transport));
  EXPECT_FALSE(edit_visible);
  EXPECT_STREQ("Bcc: ", label);
  EXPECT_STREQ("Fax", transport);
  // Cancel leaves the caller's texts alone.
  pt::clear_dialog_handlers();
  pt::on_dialog("Modify", [](HWND d) { pt::ui_click_control(d, IDCANCEL); });
  // The texts still hold the first run's results, so these are what Cancel must preserve.
  EXPECT_EQ(0, pane.RunModifyDialog(&frame_, &host_, flags_, label, transport));
  EXPECT_STREQ("Bcc: ", label);
  EXPECT_STREQ("Fax", transport);
}

}  // namespace
