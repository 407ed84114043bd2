// Envelope and address helpers, and the reply rules for every kind of reply, forward, article
// against mail and the user's own addresses.
#include "msgcontent_fixture.h"

#include <mailinfo.h>

#include "fake_host.h"
#include "msgcontent/recipient_list.h"

using namespace mctest;

namespace {

// Builds messages in memory and compares their address lists as text, first for the single
// envelope helpers and then for the reply rules. The helpers act on one MessageRecord and answer
// whether they changed it. For the rules, a CRecipientList is built from a host and a set of view
// flags, and SetReplyRecipients then rewrites the envelope of the original in place. The flags and
// the transports file are set before the list is constructed, and the message is freed by the
// test.
std::string list_text(const AddressNode* list) {
  char* t = GetAddressListText(list);
  std::string s = t ? t : "";
  QV_FREE(t);
  return s;
}

class Envelope : public Fixture {
 protected:
  MessageRecord* msg_ = nullptr;
  void SetUp() override {
    msg_ = mail_newmessage();
    ASSERT_NE(nullptr, msg_);
  }
  void TearDown() override { mail_free_message(msg_); }
};

}  // namespace

TEST_F(Envelope, AddAddressesFillsHostAndTransportOnlyWhereMissing) {
  ASSERT_TRUE(MsgSetToText(msg_, "first@example.org"));
  ASSERT_TRUE(MsgAddToAddresses(msg_, "a@x.org, b@y.org, <@Fax:c@z.org>", "", "Mail"));
  EXPECT_EQ("first@example.org, <@Mail:a@x.org>, <@Mail:b@y.org>, <@Fax:c@z.org>", list_text(msg_->envelope->to));
  // A typed full address keeps its domain; a bare name gets the host.
  ASSERT_TRUE(MsgAddCcAddresses(msg_, "dave, eve@own.example", "news.example", nullptr));
  EXPECT_EQ("dave@news.example, eve@own.example", list_text(msg_->envelope->cc));
  // An empty address text and a null message both add nothing and answer FALSE.
  EXPECT_FALSE(MsgAddBccAddresses(msg_, "", nullptr, nullptr));
  EXPECT_FALSE(MsgAddToAddresses(nullptr, "a@b", nullptr, nullptr));
}

TEST_F(Envelope, RemoveAddressByNode) {
  MsgSetToText(msg_, "a@x, b@x, c@x");
  AddressNode* b = msg_->envelope->to->next;
  // Has the same text as the second recipient but is another node: removal goes by the node's
  // identity, so it must fail, and the node stays with the test to free.
  AddressNode* stranger = QVParseAddressList(nullptr, "b@x", nullptr, 0);
  EXPECT_FALSE(MsgRemoveToAddress(msg_, stranger));
  EXPECT_EQ("a@x, b@x, c@x", list_text(msg_->envelope->to));
  QVFreeAddress(stranger);
  EXPECT_TRUE(MsgRemoveToAddress(msg_, b));
  // Removing the head moves envelope->to on to the next node, which leaves c@x as the whole list.
  EXPECT_TRUE(MsgRemoveToAddress(msg_, msg_->envelope->to));
  EXPECT_EQ("c@x", list_text(msg_->envelope->to));
}

TEST_F(Envelope, FieldsReferencesAndExtraHeaders) {
  EXPECT_TRUE(MsgSetSubject(msg_, "s"));
  EXPECT_STREQ("s", msg_->envelope->subject);
  EXPECT_TRUE(MsgSetDate(msg_, "Tue, 05 Nov 1996 13:07:00 +0100"));
  EXPECT_TRUE(MsgSetFrom(msg_, "Ann <ann@x>"));
  EXPECT_STREQ("ann", msg_->envelope->from->mailbox);
  EXPECT_TRUE(MsgSetNewsgroups(msg_, QVCopyText("comp.mail")));
  EXPECT_TRUE(MsgSetNewsgroups(msg_, nullptr));
  EXPECT_EQ(nullptr, msg_->envelope->newsgroups);
  msg_->envelope->message_id = QVCopyText("<id@x>");
  // With no References header the result is the message's own id alone; once there is one, the id
  // is appended to its value, which keeps the thread in order.
  char* refs = MsgMakeReferences(msg_);
  EXPECT_STREQ("<id@x>", refs);
  QV_FREE(refs);
  // References sits in the middle, so keeping only it has to unlink a node before it and another
  // behind it.
  for (const char* name : {"X-One", "References", "X-Three"}) {
    ParamNode* n = QVNewParameter();
    n->name = QVCopyText(name);
    n->value = QVCopyText(std::string(name) == "References" ? "<r1@x> <r2@x>" : "v");
    EXPECT_TRUE(MsgAddExtraHeader(msg_, n));
  }
  refs = MsgMakeReferences(msg_);
  EXPECT_STREQ("<r1@x> <r2@x> <id@x>", refs);
  QV_FREE(refs);
  EXPECT_TRUE(MsgKeepOnlyReferences(msg_));
  ASSERT_NE(nullptr, msg_->envelope->extra);
  EXPECT_STREQ("References", msg_->envelope->extra->name);
  EXPECT_EQ(nullptr, msg_->envelope->extra->next);
  // Header names match without regard to case, and a second removal answers FALSE because nothing
  // is left to remove.
  EXPECT_TRUE(MsgRemoveExtraHeader(msg_, "references"));
  EXPECT_FALSE(MsgRemoveExtraHeader(msg_, "references"));
  char* shown = FormatAddressList("Ann <@Fax:ann@x.org>");
  EXPECT_STREQ("Ann <ann@x.org>", shown);
  QV_FREE(shown);
  EXPECT_EQ(nullptr, FormatAddressList(""));
  EXPECT_TRUE(MsgResetEnvelope(msg_));
  EXPECT_EQ(nullptr, msg_->envelope->subject);
  EXPECT_TRUE(MsgResetBody(msg_));
  EXPECT_NE(nullptr, msg_->body);
  EXPECT_TRUE(MsgFreeBody(msg_));
  EXPECT_EQ(nullptr, msg_->body);
  EXPECT_TRUE(MsgFreeEnvelope(msg_));
  // With the envelope freed there is nowhere to store the subject, so the setter answers FALSE.
  EXPECT_FALSE(MsgSetSubject(msg_, "gone"));
}

// ---- reply rules ----

namespace {

// One row of the reply table: the bits to set in flag groups 0 and 3, and the To and Cc texts
// expected afterwards.
struct ReplyCase {
  const char* name;
  DWORD group0, group3;
  const char* to;
  const char* cc;
};

class Replies : public Fixture {
 protected:
  void SetUp() override {
    flags_ = CEDITVIEWFLAGS::Create();
    set_transports("Mail", "ann", "Internet,Fax");
    host_.props[EVPROP_USER] = "ann";
  }
  void TearDown() override { flags_->Release(); }
  // Gives each field an address of its own, so the resulting lists show which field a recipient
  // came from. Sender and Reply-To are optional because the rules choose between them and From.
  // The caller frees the message.
  MessageRecord* original(bool reply_to, bool sender) {
    MessageRecord* m = mail_newmessage();
    MsgSetToText(m, "<@Fax:t1@x.org>, t2@x.org");
    MsgSetCcText(m, "ann@elsewhere.example, c1@x.org");
    MsgSetBccText(m, "hidden@x.org");
    MsgSetFrom(m, "from@x.org");
    if (sender) m->envelope->sender = QVParseAddressList(nullptr, "sender@x.org", nullptr, 0);
    if (reply_to) m->envelope->reply_to = QVParseAddressList(nullptr, "replyto@x.org", nullptr, 0);
    m->envelope->newsgroups = QVCopyText("comp.mail");
    ParamNode* f = QVNewParameter();
    f->name = QVCopyText("Followup-To");
    f->value = QVCopyText("poster");
    MsgAddExtraHeader(m, f);
    return m;
  }
  IEDITVIEWFLAGS* flags_ = nullptr;
  FakeHost host_;
};

}  // namespace

TEST_F(Replies, EveryKindOfReplyAndForward) {
  host_.props[EVPROP_REPLY_ADDRESS] = "comp.mail.misc";
  host_.props[EVPROP_REPLY_HOST] = "news.example";
  ReplyCase cases[] = {
      {"plain reply to mail", 0x40 | 0x4, 0, "<@Fax:t1@x.org>, t2@x.org, replyto@x.org", "ann@elsewhere.example, c1@x.org"},
      {"sender only", 0x40 | 0x4, 0x2000, "replyto@x.org", ""},
      {"all newsgroups: only the user transport", 0x40 | 0x4, 0x4000, "<@Fax:t1@x.org>", ""},
      {"current newsgroup", 0x40 | 0x8, 0x8000, "<@Internet:comp.mail.misc@news.example>", ""},
      {"reply to all", 0x40 | 0x4, 0x10000, "<@Fax:t1@x.org>, t2@x.org, replyto@x.org", "ann@elsewhere.example, c1@x.org"},
      {"forward", 0x20 | 0x4, 0, "", ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags object is shared by the rows, so both groups are cleared first; otherwise the bits
    // of the previous kind would still count.
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->CLEAREDITVIEWFLAG(3, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, c.group0);
    if (c.group3) flags_->SETEDITVIEWFLAG(3, c.group3);
    if (std::string(c.name).find("all newsgroups") != std::string::npos) set_transports("Mail", "ann", "Fax,Internet");
    CRecipientList list(&host_, flags_);
    // The Fax-first order is in place only while the list is being constructed, and the usual
    // order is back before the recipients are worked out.
    set_transports("Mail", "ann", "Internet,Fax");
    MessageRecord* m = original(true, true);
    list.SetReplyRecipients(m);
    EXPECT_EQ(c.to, list_text(m->envelope->to));
    EXPECT_EQ(c.cc, list_text(m->envelope->cc));
    // Bcc, the newsgroups and Followup-To are gone after every kind in the table, forwards
    // included, so a hidden recipient of the original is not carried into the new message.
    EXPECT_EQ(nullptr, m->envelope->bcc);
    EXPECT_EQ(nullptr, m->envelope->newsgroups);
    EXPECT_EQ(nullptr, MsgGetFollowupTo(m));
    mail_free_message(m);
  }
}

// Reply-To wins when present. Without it an article takes Sender before From and mail takes From,
// even when a Sender exists.
TEST_F(Replies, SenderOrderOfArticleAndMail) {
  struct Case {
    DWORD group0;
    bool reply_to, sender;
    const char* appended;
  } cases[] = {
      {0x40 | 0x8, false, true, "sender@x.org"},  // article: Sender before From
      {0x40 | 0x4, false, true, "from@x.org"},    // mail: From before Sender
      {0x40 | 0x8, true, true, "replyto@x.org"},
      {0x40 | 0x4, false, false, "from@x.org"},
  };
  for (const Case& c : cases) {
    flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(0, c.group0);
    CRecipientList list(&host_, flags_);
    MessageRecord* m = original(c.reply_to, c.sender);
    // Empties To, so the list compared below holds nothing but the address the rule appended.
    MsgSetToList(m, nullptr);
    list.SetReplyRecipients(m);
    EXPECT_EQ(c.appended, list_text(m->envelope->to));
    mail_free_message(m);
  }
  // Neither reply nor forward: nothing changes.
  flags_->CLEAREDITVIEWFLAG(0, 0xFFFFFFFF);
  CRecipientList list(&host_, flags_);
  MessageRecord* m = original(true, true);
  list.SetReplyRecipients(m);
  EXPECT_EQ("hidden@x.org", list_text(m->envelope->bcc));
  mail_free_message(m);
}

TEST_F(Replies, ReplyToAllLeavesOutOwnAddressesAtAnyHost) {
  mailinfo::add_user("ann");
  mailinfo::set_current_user("ann");
  host_.own_addresses = std::string("Ann Example <T2@X.ORG>") + '\0' + "c1@x.org" + '\0' + '\0';
  flags_->SETEDITVIEWFLAG(0, 0x40 | 0x4 | 0x1000);
  flags_->SETEDITVIEWFLAG(3, 0x10000);
  CRecipientList list(&host_, flags_);
  MessageRecord* m = original(true, false);
  list.SetReplyRecipients(m);
  // Of the original To list t2 is dropped as the user's own, t1 stays, and Reply-To is appended.
  EXPECT_EQ("<@Fax:t1@x.org>, replyto@x.org", list_text(m->envelope->to));
  EXPECT_EQ("", list_text(m->envelope->cc));  // ann@elsewhere by the login name, c1 by property 8
  mail_free_message(m);
  // Without group 0 bit 0x1000 nobody is left out.
  flags_->CLEAREDITVIEWFLAG(0, 0x1000);
  CRecipientList again(&host_, flags_);
  m = original(true, false);
  again.SetReplyRecipients(m);
  EXPECT_EQ("ann@elsewhere.example, c1@x.org", list_text(m->envelope->cc));
  mail_free_message(m);
}
