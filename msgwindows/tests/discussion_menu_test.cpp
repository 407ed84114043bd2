// The discussion menu built from a message's To list: news-routed addresses only, the host's
// own news server left out, labels in order with ids in list order, at most twenty items,
// locations with the server, group and Message-Id (blanks and quotes encoded), and the
// command answers of the menu and the button.
#include <win/user.h>

#include "msgwindows/discussion_menu.h"
#include "panes_fixture.h"

namespace pt = platform::testing;

namespace {

// The tests free each message they build with mail_free_message, and they do so after the last use
// of the menu or button built from it.
class DiscussionTest : public mwtest::PaneTest {
 protected:
  // An empty id leaves the Message-ID header out altogether instead of writing it blank, which
  // gives LocationsTable its cases without an id.
  MessageRecord* with_to(const std::string& to, const std::string& id = "<abc.1@host.example>") {
    std::string text = "From: a@b.example\nTo: " + to + "\n";
    if (!id.empty()) text += "Message-ID: " + id + "\n";
    return message(text + "Subject: s\n\nbody\n");
  }
  // Walks ItemAt from 0 until it answers null, so the pairs come out in menu order and the ids
  // need not ascend.
  std::vector<std::pair<UINT, std::string>> items(const CDiscussionMenu& m) {
    std::vector<std::pair<UINT, std::string>> out;
    for (int i = 0; const CDiscussionItem* it = m.ItemAt(i); ++i) out.emplace_back(it->id, (LPCSTR)it->label);
    return out;
  }
};

TEST_F(DiscussionTest, OnlyNewsRoutedGroupsBecomeItemsInLabelOrder) {
  // b.group comes first in the To list and takes 1197, a.group comes second and takes 1198.
  // Sorting by label then puts a.group on top, so the ids run 1198, 1197 down the menu.
  MessageRecord* msg = with_to("<@news:b.group@srv.example>, ann@mail.example, <@news:a.group@srv.example>, "
                               "<@news:own.group@served.example>");
  // Text 13 names the same server as the third address, which is what keeps own.group out. It has
  // to be set before Build.
  host_.texts[13] = "served.example";
  CDiscussionMenu menu(&host_, &frame_);
  ASSERT_TRUE(menu.Build(msg));
  using Items = std::vector<std::pair<UINT, std::string>>;
  EXPECT_EQ((Items{{1198, "a.group"}, {1197, "b.group"}}), items(menu));
  EXPECT_EQ(2, menu.GetCount());
  EXPECT_EQ(2, ::GetMenuItemCount(menu.m_hMenu));
  char label[64];
  ::GetMenuString(menu.m_hMenu, 0, label, sizeof label, MF_BYPOSITION);
  EXPECT_STREQ("a.group", label);
  EXPECT_EQ(1198u, ::GetMenuItemID(menu.m_hMenu, 0));
  EXPECT_TRUE(menu.IsCommand(1197));
  // A third item would have had 1199, so the group left out uses up no id.
  EXPECT_FALSE(menu.IsCommand(1199));
  CString status;
  ASSERT_TRUE(menu.GetCommandText(1198, status));
  EXPECT_STREQ("Go to Confabula discussion, at a.group", status);
  EXPECT_FALSE(menu.GetCommandText(1217, status));
  mail_free_message(msg);
}

TEST_F(DiscussionTest, WhatGivesNoMenuOrAnEmptyOne) {
  CDiscussionMenu none(&host_, &frame_);
  EXPECT_FALSE(none.Build(nullptr));
  // Without a To header Build fails, while a To list holding only mail addresses succeeds with
  // zero items. A caller therefore has to look at GetCount as well as the result.
  MessageRecord* no_to = message("From: a@b.example\nSubject: s\n\nbody\n");
  EXPECT_FALSE(none.Build(no_to));
  mail_free_message(no_to);
  MessageRecord* mail = with_to("ann@mail.example, bob@mail.example");
  CDiscussionMenu empty(&host_, &frame_);
  EXPECT_TRUE(empty.Build(mail));
  EXPECT_EQ(0, empty.GetCount());
  EXPECT_FALSE(empty.IsCommand(1197));
  mail_free_message(mail);
}

TEST_F(DiscussionTest, TwentyFiveGroupsGiveTwentyItems) {
  std::string to;
  // The labels run from "ga" to "gy", already sorted, so label order equals list order and item i
  // has id 1197 + i. The twentieth item gets 1216.
  for (int i = 0; i < 25; ++i) to += (i ? ", " : "") + std::string("<@news:g") + char('a' + i) + "@srv.example>";
  MessageRecord* msg = with_to(to);
  CDiscussionMenu menu(&host_, &frame_);
  ASSERT_TRUE(menu.Build(msg));
  ASSERT_EQ(20, menu.GetCount());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(1197u + i, menu.ItemAt(i)->id);
  EXPECT_TRUE(menu.IsCommand(1216));
  EXPECT_FALSE(menu.IsCommand(1217));
  mail_free_message(msg);
}

TEST_F(DiscussionTest, LocationsTable) {
  // The third id shows both treatments of blanks: those just inside the angle brackets are dropped
  // with the brackets, and the one in the middle becomes %20.
  struct Case {
    const char* to;
    const char* id;
    const char* location;
  } cases[] = {
      {"<@news:comp.mail@srv.example>", "<abc.1@host.example>", "news://srv.example/comp.mail/abc.1@host.example"},
      {"<@news:comp.mail@srv.example>", "", "news://srv.example/comp.mail"},
      {"<@news:comp.mail@srv.example>", "< spaced id@h >", "news://srv.example/comp.mail/spaced%20id@h"},
      {"<@news:\"odd group\"@srv.example>", "", "news://srv.example/%22odd%20group%22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    MessageRecord* msg = with_to(c.to, c.id);
    ASSERT_NE(nullptr, msg);
    CDiscussionMenu menu(&host_, &frame_);
    ASSERT_TRUE(menu.Build(msg));
    ASSERT_EQ(1, menu.GetCount());
    EXPECT_STREQ(c.location, menu.ItemAt(0)->location);
    mail_free_message(msg);
  }
  // With no host in the node the location has no "//server/" part, and with no group either only
  // the bare id follows "news:".
  AddressNode bare{};
  char group[] = "alt.test";
  bare.mailbox = group;
  EXPECT_STREQ("news:alt.test/x@y", CDiscussionMenu::MakeLocation(&bare, "<x@y>"));
  AddressNode nothing{};
  EXPECT_STREQ("news:x@y", CDiscussionMenu::MakeLocation(&nothing, "<x@y>"));
}

TEST_F(DiscussionTest, ExecutingAnItemStartsTheNewsProgramWithItsLocation) {
  MessageRecord* msg = with_to("<@news:comp.mail@srv.example>");
  CDiscussionButton button(nullptr);
  EXPECT_FALSE(button.HasItems());
  EXPECT_FALSE(button.Execute(1197));
  button.Rebuild(&host_, msg);
  ASSERT_TRUE(button.HasItems());
  EXPECT_TRUE(button.IsCommand(1197));
  // The list of executed commands may already hold entries, so the test compares with the count
  // taken here and reads only the last one.
  size_t before = pt::executed_commands().size();
  EXPECT_TRUE(button.Execute(1197));
  ASSERT_EQ(before + 1, pt::executed_commands().size());
  EXPECT_EQ("larchnews.exe -s news://srv.example/comp.mail/abc.1@host.example ", pt::executed_commands().back());
  EXPECT_FALSE(button.Execute(1198));
  CString text;
  EXPECT_TRUE(button.GetCommandText(1197, text));
  // Rebuilding with a null message drops the items of the earlier one instead of keeping them.
  button.Rebuild(&host_, nullptr);
  EXPECT_FALSE(button.HasItems());
  mail_free_message(msg);
}

}  // namespace
