// TOLISTDLGEX: the initial list shown and copied back, duplicates kept out whatever their
// field, groups added member by member, the edit's text winning over a selection, deleting
// every recipient, the mask layout, Cancel, the refusal of long addresses and the
// one-window rule.
#include "dialog_fixture.h"

#include <cstring>

using contacts_test::DialogTest;
using namespace qvcontacts;

namespace {

HGLOBAL make_list(const std::vector<std::pair<WORD, std::string>>& entries) {
  HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(entries.size() * sizeof(RECIPIENTENTRY)));
  auto* p = static_cast<RECIPIENTENTRY*>(GlobalLock(h));
  for (size_t i = 0; i < entries.size(); ++i) {
    p[i].kind = entries[i].first;
    std::strncpy(p[i].address, entries[i].second.c_str(), sizeof p[i].address - 1);
  }
  GlobalUnlock(h);
  return h;
}

std::vector<std::pair<WORD, std::string>> read_list(HGLOBAL h, WORD count) {
  std::vector<std::pair<WORD, std::string>> out;
  if (!h) return out;
  EXPECT_GE(GlobalSize(h), count * sizeof(RECIPIENTENTRY));
  auto* p = static_cast<const RECIPIENTENTRY*>(GlobalLock(h));
  for (WORD i = 0; i < count; ++i) out.emplace_back(static_cast<WORD>(p[i].kind), std::string(p[i].address));
  GlobalUnlock(h);
  return out;
}

class ToListExTest : public DialogTest {
 protected:
  TOLISTEXINFO info(WORD mask) {
    TOLISTEXINFO i{};
    i.hwndOwner = owner_;
    std::strncpy(i.szUser, user_.c_str(), sizeof i.szUser - 1);
    i.wButtonMask = mask;
    return i;
  }
};

using Entries = std::vector<std::pair<WORD, std::string>>;

}  // namespace

TEST_F(ToListExTest, InitialListIsShownAndOkGivesACopyBack) {
  HGLOBAL initial = make_list({{QVAB_FIELD_TO, "ann@x.example"}, {QVAB_FIELD_CC, "bob@x.example"}});
  TOLISTEXINFO i = info(7);
  i.wInitialCount = 2;
  i.hInitialList = initial;
  platform::testing::on_dialog_template("#144", [&](HWND d) {
    EXPECT_EQ(list_items(d, 1059), (std::vector<std::string>{"To:\tann@x.example", "Cc:\tbob@x.example"}));
    EXPECT_EQ(list_items(d, 1049), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_FALSE(enabled(d, 1058));
    EXPECT_FALSE(visible(d, 3813));
    platform::testing::ui_pump();
    platform::testing::save_window_png(d, shot("addressbook_144_recipients.png"));
    platform::testing::ui_click_control(d, IDOK);
  });
  EXPECT_EQ(TOLISTDLGEX(&i), 1);
  ASSERT_EQ(i.wResultCount, 2);
  EXPECT_NE(i.hResultList, initial);
  EXPECT_EQ(read_list(i.hResultList, i.wResultCount), (Entries{{QVAB_FIELD_TO, "ann@x.example"}, {QVAB_FIELD_CC, "bob@x.example"}}));
  GlobalFree(i.hResultList);
  EXPECT_EQ(read_list(initial, 2), (Entries{{QVAB_FIELD_TO, "ann@x.example"}, {QVAB_FIELD_CC, "bob@x.example"}}));
  GlobalFree(initial);
}

TEST_F(ToListExTest, AddsOnceWhateverTheFieldAndGroupsMemberByMember) {
  TOLISTEXINFO i = info(15);
  platform::testing::on_dialog_template("#144", [&](HWND d) {
    select(d, 3809, "carol@y.example");
    SetDlgItemText(d, 3808, "Ann Lee <ann@x.example>");
    // The edit's text wins over the selection.
    platform::testing::ui_click_control(d, 3810);
    platform::testing::ui_click_control(d, 3811);  // the same address again, as Cc
    SetDlgItemText(d, 3808, "");
    SendDlgItemMessage(d, 3809, LB_SETSEL, FALSE, -1);
    select(d, 3809, "[team]");
    platform::testing::ui_click_control(d, 3812);
    EXPECT_EQ(list_items(d, 1059), (std::vector<std::string>{"To:\tAnn Lee <ann@x.example>", "Bcc:\tdave@x.example"}));
    // Fax sits after Bcc with mask 15; the result list follows the lines.
    SetDlgItemText(d, 3808, "Eve {555 1234}");
    platform::testing::ui_click_control(d, 3813);
    SetDlgItemText(d, 3808, std::string(300, 'x').c_str());  // the edit keeps 255: still fits
    platform::testing::ui_click_control(d, 3810);
    platform::testing::ui_click_control(d, IDOK);
  });
  EXPECT_EQ(TOLISTDLGEX(&i), 1);
  EXPECT_EQ(read_list(i.hResultList, i.wResultCount),
            (Entries{{QVAB_FIELD_TO, "Ann Lee <ann@x.example>"},
                     {QVAB_FIELD_BCC, "dave@x.example"},
                     {QVAB_FIELD_FAX, "Eve {555 1234}"},
                     {QVAB_FIELD_TO, std::string(255, 'x')}}));
  GlobalFree(i.hResultList);
}

TEST_F(ToListExTest, AGroupKeyTooLongForAnEntryIsRefusedWithAMessage) {
  std::string longer = std::string(270, 'k') + "@x.example";
  WritePrivateProfileString("team", longer.c_str(), "", book_.c_str());
  TOLISTEXINFO i = info(1);
  platform::testing::on_dialog_template("#144", [&](HWND d) {
    select(d, 3809, "[team]");
    platform::testing::ui_click_control(d, 3810);
    EXPECT_EQ(list_items(d, 1059).size(), 2u);
    platform::testing::ui_click_control(d, IDOK);
  });
  EXPECT_EQ(TOLISTDLGEX(&i), 1);
  EXPECT_EQ(i.wResultCount, 2);
  EXPECT_TRUE(box_shown("The address is too long for the recipients list"));
  GlobalFree(i.hResultList);
}

TEST_F(ToListExTest, MoreThanTwoHundredFiftyOneRecipientsFitTheList) {
  WriteBookEntry(book_, "Groups", "all", "");
  for (int n = 0; n < 300; ++n)
    WritePrivateProfileString("all", ("p" + std::to_string(n) + "@x.example").c_str(), "", book_.c_str());
  TOLISTEXINFO i = info(1);
  platform::testing::on_dialog_template("#144", [&](HWND d) {
    select(d, 3809, "[all]");
    platform::testing::ui_click_control(d, 3810);
    EXPECT_EQ(list_items(d, 1059).size(), 300u);
    platform::testing::ui_click_control(d, IDOK);
  });
  EXPECT_EQ(TOLISTDLGEX(&i), 1);
  ASSERT_EQ(i.wResultCount, 300);
  auto got = read_list(i.hResultList, i.wResultCount);
  EXPECT_EQ(got[299], (std::pair<WORD, std::string>(QVAB_FIELD_TO, "p299@x.example")));
  GlobalFree(i.hResultList);
}

TEST_F(ToListExTest, DeletingEveryRecipientFreesTheListAndOkRefuses) {
  HGLOBAL initial = make_list({{QVAB_FIELD_TO, "ann@x.example"}, {QVAB_FIELD_CC, "bob@x.example"}});
  TOLISTEXINFO i = info(5);
  i.wInitialCount = 2;
  i.hInitialList = initial;
  platform::testing::on_dialog_template("#144", [&](HWND d) {
    // Mask 5: To and Bcc side by side, then OK and Cancel.
    RECT to, bcc, okr, cancel;
    GetWindowRect(GetDlgItem(d, 3810), &to);
    GetWindowRect(GetDlgItem(d, 3812), &bcc);
    GetWindowRect(GetDlgItem(d, IDOK), &okr);
    GetWindowRect(GetDlgItem(d, IDCANCEL), &cancel);
    EXPECT_FALSE(visible(d, 3811));
    EXPECT_LT(bcc.left - to.right, 10);
    EXPECT_LT(okr.left - bcc.right, 10);
    EXPECT_LT(cancel.left - okr.right, 10);
    SendDlgItemMessage(d, 1059, LB_SETSEL, TRUE, -1);
    SendMessage(d, WM_COMMAND, 1059, MAKELPARAM(0, LBN_SELCHANGE));
    EXPECT_TRUE(enabled(d, 1058));
    platform::testing::answer_message_box("Delete selected recipients?", IDYES);
    platform::testing::ui_click_control(d, 1058);
    EXPECT_TRUE(list_items(d, 1059).empty());
    EXPECT_FALSE(enabled(d, 1058));
    platform::testing::ui_click_control(d, IDOK);
    EXPECT_TRUE(box_shown("No names are selected for sending!"));
    platform::testing::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(TOLISTDLGEX(&i), 0);
  EXPECT_EQ(i.wResultCount, 0);
  EXPECT_EQ(i.hResultList, nullptr);
  GlobalFree(initial);
}

TEST_F(ToListExTest, CancelAfterChangesGivesNothingAndASecondWindowIsRefused) {
  TOLISTEXINFO i = info(1);
  platform::testing::on_dialog_template("#144", [&](HWND d) {
    SetDlgItemText(d, 3808, "zed@z.example");
    platform::testing::ui_click_control(d, 3810);
    TOLISTEXINFO second = info(1);
    second.wResultCount = 9;
    EXPECT_EQ(TOLISTDLGEX(&second), 0);
    EXPECT_EQ(second.wResultCount, 9);  // untouched
    EXPECT_TRUE(box_shown("Another window has the address book open."));
    platform::testing::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(TOLISTDLGEX(&i), 0);
  EXPECT_EQ(i.wResultCount, 0);
  EXPECT_EQ(i.hResultList, nullptr);
}
