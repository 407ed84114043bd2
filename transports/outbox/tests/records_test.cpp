// Record operations: listing with the clean-up of records that lost a file, envelopes in
// reverse file order, saved states and gateways, resets, lookups, orphaned message files,
// hard recipient texts, damaged parameter files and the start check of the database.
#include "outbox_fixture.h"

#include <qvhelpers.h>

namespace outboxtest {
namespace {

// Drives the outbox interface through records queued by the tests themselves, and checks both what
// it returns and what it leaves in the parameter files and the database. A test queues messages
// and keeps their ids, reads an envelope by id, changes the states on its address nodes, saves
// them and reads the record again. Address lists are compared as one text, so order, address and
// state are checked together. Envelopes and messages that the interface hands out go back through
// its own free functions.
class RecordsTest : public OutboxFixture {
 protected:
  void SetUp() override {
    OutboxFixture::SetUp();
    // A fatal failure here makes googletest skip the test body, so the tests can rely on a started
    // outbox.
    ASSERT_NE(start_outbox(), nullptr);
  }
  DWORD queue_to(const char* to, const char* cc = "", const char* bcc = "", const char* from = "",
                 const char* subject = "Subject") {
    MessageRecord* m = build_message(to, cc, bcc, from, subject, "Body\r\n");
    DWORD id = queue(m);
    // The message is freed as soon as it is queued, so everything the tests read later through the
    // id has to come from what queueing stored.
    mail_free_message(m);
    return id;
  }
  // Every node of a list as "mailbox@host=state".
  static std::string list_text(const AddressNode* node) {
    // A null mailbox or host reads as empty, while a null state reads as "(none)" and so differs
    // from an empty one. Each node ends with a blank, which is why the expected texts end with one
    // too; an empty list gives "".
    std::string s;
    for (; node; node = node->next) {
      s += std::string(node->mailbox ? node->mailbox : "") + "@" + (node->host ? node->host : "") + "=" +
           (node->error ? node->error : "(none)") + " ";
    }
    return s;
  }
  // The node owns its state text, so the old one is freed before a fresh copy takes its place.
  // Passing null leaves the node without a state.
  static void set_state(AddressNode* node, const char* state) {
    QVFreeText(node->error);
    node->error = state ? QVCopyText(state) : nullptr;
  }
};

TEST_F(RecordsTest, ListingCountsAndDropsRecordsWithAMissingFile) {
  // The count starts at 5 so that the 0 expected below proves the call wrote it.
  int16_t count = 5;
  EXPECT_EQ(api.GetRecordIdList(&count), nullptr);
  EXPECT_EQ(count, 0);  // the database exists, its send queue is empty
  DWORD a = queue_to("a@x.example"), b = queue_to("b@x.example"), c = queue_to("c@x.example");
  EXPECT_EQ(send_queue(), (std::vector<DWORD>{a, b, c}));
  std::string b_param = param_host(b), b_mgo = mgo_host(b);
  // Only b's message file goes. Its parameter file and its entries in both queues are still there,
  // and the checks after the next listing expect all of them to be cleared.
  std::filesystem::remove(b_mgo);
  // A key that is no number and a key with no path are passed over.
  WritePrivateProfileString("SEND QUE", "junk", "C:\\X.mgo", "C:\\QVUSER\\outbox\\outbox.odb");
  WritePrivateProfileString("SEND QUE", "0", "C:\\X.mgo", "C:\\QVUSER\\outbox\\outbox.odb");
  EXPECT_EQ(send_queue(), (std::vector<DWORD>{a, c}));
  EXPECT_FALSE(std::filesystem::exists(b_param));
  EXPECT_EQ(db_value("SEND QUE", b), "");
  EXPECT_EQ(db_value("NOTIFY QUE", b), "");
  DWORD* no_count = api.GetRecordIdList(nullptr);  // a NULL count is allowed
  EXPECT_NE(no_count, nullptr);
  api.FreeRecordIdList(no_count);
  // Without a database the count is -1, with an empty queue it is 0. The list is null in both
  // cases, so only the count tells them apart.
  std::filesystem::remove(db_host());
  count = 5;
  EXPECT_EQ(api.GetRecordIdList(&count), nullptr);
  EXPECT_EQ(count, -1);
}

TEST_F(RecordsTest, EnvelopeHoldsTheFileOrderReversedAndAnEmptyFromWithoutFrome) {
  DWORD id = queue_to("a@x.example, b@x.example", "c@y.example", "", "", "No sender");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(slurp(param_host(id)).find("FROME="), std::string::npos);
  EnvelopeRecord* env = api.GetEnvelope(id, 0);
  ASSERT_NE(env, nullptr);
  // The addresses were queued as a, b and come back as b, a. A caller that relies on the order
  // must allow for this.
  EXPECT_EQ(list_text(env->to), "b@x.example=Not sent a@x.example=Not sent ");
  EXPECT_EQ(list_text(env->cc), "c@y.example=Not sent ");
  ASSERT_NE(env->from, nullptr);
  // Either a null or an empty mailbox counts as no sender here.
  EXPECT_EQ(env->from->mailbox == nullptr || env->from->mailbox[0] == '\0', true);
  EXPECT_EQ(env->from->host, nullptr);
  EXPECT_STREQ(env->subject, "No sender");
  ASSERT_NE(env->date, nullptr);
  // Two TO addresses and one CC address make three.
  EXPECT_EQ(api.GetRcptCount(env), 3);
  EXPECT_EQ(api.GetRcptCount(nullptr), 0);
  api.FreeEnvelope(env);
  api.FreeEnvelope(nullptr);
  EXPECT_EQ(api.GetEnvelope(0, 0), nullptr);
  EXPECT_EQ(api.GetEnvelope(id + 777, 0), nullptr);
}

// Two rounds of saving show how the two sections differ: [RECIPIENT] is rewritten with the current
// states, while [ORIGINAL RECIPIENT LIST] stays as queued. The second argument of GetEnvelope
// picks between them: 0 gives the recipients still pending, 1 the original list.
TEST_F(RecordsTest, SaveRcptWritesNewStatesFirstThenEarlierDoneLines) {
  DWORD id = queue_to("a@x.example, b@x.example", "c@y.example");
  EnvelopeRecord* env = api.GetEnvelope(id, 0);
  ASSERT_NE(env, nullptr);
  // env->to is b, a (reversed). b sent; a and c still pending.
  set_state(env->to, "Sent");
  ASSERT_EQ(api.SaveRcpt(id, env), 0);
  api.FreeEnvelope(env);
  std::string text = slurp(param_host(id));
  size_t r = text.find("[RECIPIENT]\r\n");
  ASSERT_NE(r, std::string::npos);
  // The first section follows the order of the envelope list, so b comes before a, while the
  // second still has the queued order a, b.
  EXPECT_EQ(text.substr(r),
            "[RECIPIENT]\r\n"
            "TO:<b@x.example>;Sent\r\n"
            "TO:<a@x.example>;Not sent\r\n"
            "CC:<c@y.example>;Not sent\r\n"
            "[ORIGINAL RECIPIENT LIST]\r\n"
            "TO:<a@x.example>;Not sent\r\n"
            "TO:<b@x.example>;Not sent\r\n"
            "CC:<c@y.example>;Not sent\r\n");
  // The pending ones only come back; a second round keeps b's line after the new states.
  env = api.GetEnvelope(id, 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(list_text(env->to), "a@x.example=Not sent ");
  set_state(env->to, "Error: no such user");
  set_state(env->cc, "Sent");
  ASSERT_EQ(api.SaveRcpt(id, env), 0);
  api.FreeEnvelope(env);
  text = slurp(param_host(id));
  r = text.find("[RECIPIENT]\r\n");
  // Cuts out just the text between the two section headings. The envelope of this round held only
  // a and c, so b's line must have been carried over from the file, behind the new ones.
  EXPECT_EQ(text.substr(r, text.find("[ORIGINAL") - r),
            "[RECIPIENT]\r\n"
            "TO:<a@x.example>;Error: no such user\r\n"
            "CC:<c@y.example>;Sent\r\n"
            "TO:<b@x.example>;Sent\r\n");
  // An error ends a recipient just as "Sent" does: a failed, b and c were sent, and so no envelope
  // is given.
  EXPECT_EQ(api.GetEnvelope(id, 0), nullptr);  // nothing pending is left
  // The original list is as first queued, in reverse file order.
  env = api.GetEnvelope(id, 1);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(list_text(env->to), "b@x.example=Not sent a@x.example=Not sent ");
  // The message's recipients carry the saved states.
  WORD error = 99;
  MessageRecord* msg = api.GetMailMsg(id, 0, &error);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(error, 0);
  // Unlike the envelope lists, the message's list has the queued order, a before b.
  EXPECT_EQ(list_text(msg->envelope->to), "a@x.example=Error: no such user b@x.example=Sent ");
  EXPECT_EQ(list_text(msg->envelope->cc), "c@y.example=Sent ");
  api.FreeMailMsg(msg);
  api.FreeMailMsg(nullptr);
  EXPECT_EQ(api.SaveRcpt(id, nullptr), 1);
  // The envelope is still a valid one at this point, so the refusal is due to the id 0 alone. A
  // bad argument gives 1, an id without a record 9.
  EXPECT_EQ(api.SaveRcpt(0, env), 1);
  EXPECT_EQ(api.SaveRcpt(id + 777, env), 9);
  api.FreeEnvelope(env);
}

// The error tells the cases apart: 8 for the id 0, 18 when the message cannot be had, be it for an
// unknown id or an emptied message file.
TEST_F(RecordsTest, GetMailMsgErrorCodesAndHeaderOnly) {
  DWORD id = queue_to("a@x.example", "", "", "ann@home.example", "Headers");
  WORD error = 99;
  EXPECT_EQ(api.GetMailMsg(0, 0, &error), nullptr);
  EXPECT_EQ(error, 8);
  EXPECT_EQ(api.GetMailMsg(id + 777, 0, &error), nullptr);
  EXPECT_EQ(error, 18);
  EXPECT_EQ(api.GetMailMsg(id + 777, 0, nullptr), nullptr);
  // With 1 as second argument just the headers are read, so the subject is there but the body text
  // is not.
  MessageRecord* head = api.GetMailMsg(id, 1, &error);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(head->envelope->subject, "Headers");
  EXPECT_EQ(std::string(head->raw).find("Body"), std::string::npos);
  api.FreeMailMsg(head);
  // The file still exists but holds nothing, so this case differs from a record whose message file
  // is missing.
  std::filesystem::resize_file(mgo_host(id), 0);
  EXPECT_EQ(api.GetMailMsg(id, 0, &error), nullptr);
  EXPECT_EQ(error, 18);
}

TEST_F(RecordsTest, LookupsAndTheirBadArguments) {
  DWORD id = queue_to("a@x.example");
  char buf[64];
  ASSERT_TRUE(api.GetMsgGateway(id, buf, sizeof buf));
  EXPECT_STREQ(buf, "Internet");
  ASSERT_TRUE(api.GetMsgUserName(id, buf, sizeof buf));
  EXPECT_STREQ(buf, "joe");
  ASSERT_TRUE(api.GetMsgOwnerApp(id, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  // Four bytes hold "Int" and the terminator: a gateway that is too long is cut and the call still
  // succeeds, unlike the message file path below.
  ASSERT_TRUE(api.GetMsgGateway(id, buf, 4));
  EXPECT_STREQ(buf, "Int");
  EXPECT_FALSE(api.GetMsgGateway(0, buf, sizeof buf));
  EXPECT_FALSE(api.GetMsgGateway(id, nullptr, sizeof buf));
  EXPECT_FALSE(api.GetMsgGateway(id, buf, 0));
  EXPECT_FALSE(api.GetMsgUserName(id + 777, buf, sizeof buf));
  // The carriage return and the line feed each become a blank, hence the two blanks expected. The
  // value so stays on its one line, and INJECTED=1 does not turn into a key of the parameter file.
  ASSERT_EQ(api.SaveGateway(id, "Fax\r\nINJECTED=1"), 0);
  ASSERT_TRUE(api.GetMsgGateway(id, buf, sizeof buf));
  EXPECT_STREQ(buf, "Fax  INJECTED=1");
  EXPECT_EQ(api.SaveGateway(id, nullptr), 1);
  EXPECT_EQ(api.SaveGateway(0, "x"), 1);
  EXPECT_EQ(api.SaveGateway(id + 777, "x"), 9);
  // The message file path is given whole or not at all.
  char path[300];
  ASSERT_TRUE(api.GetMailMsgFile(id, path, sizeof path));
  EXPECT_EQ(std::string(path).find("C:\\QVUSER\\outbox\\"), 0u);
  EXPECT_FALSE(api.GetMailMsgFile(id, path, 10));
  EXPECT_FALSE(api.GetMailMsgFile(id, nullptr, 10));
  EXPECT_FALSE(api.GetMailMsgFile(0, path, sizeof path));
}

TEST_F(RecordsTest, ResetsChooseUnsentAndNewsRecipients) {
  DWORD id = queue_to("a@x.example, <@news:group@news.example>, b@x.example");
  EnvelopeRecord* source = api.GetEnvelope(id, 0);
  ASSERT_NE(source, nullptr);
  // source->to: b, news, a
  AddressNode* b = source->to;
  AddressNode* news = b->next;
  AddressNode* a = news->next;
  ASSERT_STREQ(news->route, "@news");
  set_state(b, "Sent");
  set_state(news, "Error: server down");
  set_state(a, "not SENT yet");  // pending in any case
  EnvelopeRecord* target = QVNewEnvelope();
  // The target begins with an address of its own to show that a reset replaces the list instead of
  // adding to it.
  target->to = QVParseAddressList(nullptr, "old@x.example", nullptr, 0);
  ASSERT_TRUE(api.ResetUnsendRcpt(id, target, source));
  // The source order b, news, a comes out reversed and without b, which was sent. The news
  // recipient is included although its state is an error.
  EXPECT_EQ(list_text(target->to), "a@x.example=not SENT yet group@news.example=Error: server down ");
  ASSERT_TRUE(api.ResetUnsendAndErrRcpt(id, target, source));
  // This call hands over all three, b with its state "Sent" included, again in the reverse of the
  // source order.
  EXPECT_EQ(list_text(target->to),
            "a@x.example=not SENT yet group@news.example=Error: server down b@x.example=Sent ");
  EXPECT_FALSE(api.ResetUnsendRcpt(id, nullptr, source));
  EXPECT_FALSE(api.ResetUnsendRcpt(id, target, nullptr));
  EXPECT_FALSE(api.ResetUnsendRcpt(0, target, source));
  QVFreeEnvelope(target);
  api.FreeEnvelope(source);
  // The states were saved: only a is still pending.
  EnvelopeRecord* left = api.GetEnvelope(id, 0);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(list_text(left->to), "a@x.example=not SENT yet ");
  api.FreeEnvelope(left);
}

TEST_F(RecordsTest, DeleteRecordAndOrphanedMessageFiles) {
  DWORD a = queue_to("a@x.example"), b = queue_to("b@x.example"), c = queue_to("c@x.example");
  std::string b_mgo = mgo_host(b), b_param = param_host(b);
  // The second argument decides about the message file: 0 leaves it on disk, 1 deletes it with the
  // record.
  api.DeleteRecord(b, 0);  // the message file stays: an orphan
  EXPECT_TRUE(std::filesystem::exists(b_mgo));
  EXPECT_FALSE(std::filesystem::exists(b_param));
  std::string c_mgo = mgo_host(c);
  api.DeleteRecord(c, 1);
  EXPECT_FALSE(std::filesystem::exists(c_mgo));
  api.DeleteRecord(0, 1);
  api.DeleteRecord(c, 1);  // gone already: nothing happens
  // A message file that no record refers to, to be found beside the one b left behind.
  spit(outbox_host() + "/99999999.mgo", "stray");
  HWND list = CreateWindow("LISTBOX", "", WS_CHILD | LBS_SORT, 0, 0, 100, 100, outbox_standin().window, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  char dir[128];
  // The two are b's message file and the stray one. The file of a is still in use by its record
  // and must not be counted, and that of c is gone.
  EXPECT_EQ(api.FillOmgList(list, dir, sizeof dir), 2);
  EXPECT_STREQ(dir, "C:\\QVUSER\\outbox\\");
  std::vector<std::string> items;
  for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
    char t[64];
    SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t));
    items.push_back(t);
  }
  std::vector<std::string> expected{std::filesystem::path(b_mgo).filename().string(), "99999999.mgo"};
  // The list box sorts its entries, so the expected names are sorted as well before the two are
  // compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(items, expected);
  // The directory has 17 characters and needs 18 bytes with its terminator.
  EXPECT_EQ(api.FillOmgList(list, dir, 5), 0);  // the directory does not fit: no cut path
  EXPECT_EQ(api.FillOmgList(nullptr, dir, sizeof dir), 0);
  DestroyWindow(list);
  EXPECT_EQ(send_queue(), std::vector<DWORD>{a});
}

TEST_F(RecordsTest, HardRecipientsReadBackAsWritten) {
  std::string long_local(580, 'x');
  std::string long_addr = long_local + "@long.example";
  // In the parameter file a semicolon parts the address from its state, so a semicolon inside the
  // quoted mailbox tests where the line is split. The other address has 580 + 13 = 593 characters
  // and tests that a long line is not cut.
  std::string to = "\"semi;colon\"@x.example, " + long_addr;
  MessageRecord* m = build_message(to.c_str(), "", "", "", "Two\r\nlines", "Body\r\n");
  DWORD id = queue(m);
  mail_free_message(m);
  ASSERT_NE(id, 0u);
  std::string text = slurp(param_host(id));
  // The subject's line break turns into two blanks, which keeps SUBJECT a single line.
  EXPECT_NE(text.find("SUBJECT=Two  lines\r\n"), std::string::npos);
  EnvelopeRecord* env = api.GetEnvelope(id, 0);
  ASSERT_NE(env, nullptr);
  // env->to: long, quoted
  ASSERT_NE(env->to, nullptr);
  ASSERT_NE(env->to->next, nullptr);
  EXPECT_EQ(std::string(env->to->mailbox), long_local);
  EXPECT_STREQ(env->to->next->mailbox, "\"semi;colon\"");
  // The line break inside the state has to become two blanks and those at its end have to vanish,
  // while the semicolons stay: only the first one after the address parts the fields.
  set_state(env->to, "Error; 550; mailbox\r\nfull\r\n\r\n");
  set_state(env->to->next, "Error: a;b");
  ASSERT_EQ(api.SaveRcpt(id, env), 0);
  api.FreeEnvelope(env);
  text = slurp(param_host(id));
  EXPECT_NE(text.find("TO:<" + long_addr + ">;Error; 550; mailbox  full\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TO:<\"semi;colon\"@x.example>;Error: a;b\r\n"), std::string::npos) << text;
  WORD error = 0;
  MessageRecord* msg = api.GetMailMsg(id, 0, &error);
  ASSERT_NE(msg, nullptr);
  std::string states = list_text(msg->envelope->to);
  EXPECT_NE(states.find("\"semi;colon\"@x.example=Error: a;b "), std::string::npos) << states;
  EXPECT_NE(states.find(long_local + "@long.example=Error; 550; mailbox  full "), std::string::npos);
  api.FreeMailMsg(msg);
}

// Damaged parameter files: every case gives empty values or the failure codes, never a crash
// and never a change to the other record.
TEST_F(RecordsTest, DamagedParameterFilesGiveEmptyValuesAndLeaveOtherRecordsAlone) {
  DWORD victim = queue_to("a@x.example"), other = queue_to("b@x.example");
  std::string other_before = slurp(param_host(other));
  // The cases cover an empty file, a missing recipient section, repeated keys with a missing
  // state, bare line feeds with a very long address, an unclosed bracket with empty fields, and
  // zero bytes. The last one gives its length explicitly, because its leading zero byte would
  // otherwise end the string at once.
  const std::vector<std::string> damaged = {
      "",
      "[PARAMETER]\r\nGATEWAY=only\r\n",
      "GATEWAY=g1\r\nGATEWAY=g2\r\n[RECIPIENT]\r\nTO:<c@x.example>\r\nTO:<d@x.example>;Not sent\r\n",
      "[RECIPIENT]\nTO:" + std::string(5000, 'y') + "@x.example;Not sent\n",
      "[RECIPIENT]\r\nTO:<unterminated@x.example;Not sent\r\nCC:;\r\nBCC:\r\nto:<low@x.example>;Not sent\r\n",
      std::string("\0\0\0[RECIPIENT]\r\n\xff\xfe", 17),
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.substr(0, 60));
    spit(param_host(victim), bytes);
    char buf[64] = "z";
    EXPECT_TRUE(api.GetMsgOwnerApp(victim, buf, sizeof buf));
    EnvelopeRecord* env = api.GetEnvelope(victim, 0);
    // Whether a damaged file still yields pending recipients depends on the case, so both outcomes
    // pass. An envelope that is given must hold at least one recipient, though.
    if (env) {
      EXPECT_GE(api.GetRcptCount(env), 1);
      EXPECT_EQ(api.SaveRcpt(victim, env), 0);
      api.FreeEnvelope(env);
    }
    // An envelope without recipients is saved as well, so saving is tried in every round, even
    // when nothing was pending.
    EnvelopeRecord* fresh = QVNewEnvelope();
    EXPECT_EQ(api.SaveRcpt(victim, fresh), 0);
    QVFreeEnvelope(fresh);
    EXPECT_EQ(api.SaveGateway(victim, "x"), 0);
    WORD error = 0;
    MessageRecord* msg = api.GetMailMsg(victim, 0, &error);
    EXPECT_NE(msg, nullptr);
    api.FreeMailMsg(msg);
    api.MakeNotify(victim, 1);  // no notify type: the record is removed
    EXPECT_EQ(api.GetEnvelope(victim, 0), nullptr);
    EXPECT_EQ(slurp(param_host(other)), other_before);
    // MakeNotify has just removed the record, so the next round needs a new one. The last one
    // queued here serves the check after the loop.
    victim = queue_to("a@x.example");
  }
  // Repeated keys: the first wins.
  spit(param_host(victim), "GATEWAY=first\r\nGATEWAY=second\r\n");
  char buf[32];
  ASSERT_TRUE(api.GetMsgGateway(victim, buf, sizeof buf));
  EXPECT_STREQ(buf, "first");
}

// Derives from the plain fixture so that each test decides for itself when, or whether, the outbox
// is started.
class StartCheckTest : public OutboxFixture {};

TEST_F(StartCheckTest, BadVersionKeysAreBackedUpAndTheQueueRebuilt) {
  ASSERT_NE(start_outbox(), nullptr);
  std::vector<DWORD> ids;
  for (const char* to : {"a@x.example", "b@x.example", "c@x.example"}) {
    MessageRecord* m = build_message(to, "", "", "", "Kept", "Body\r\n");
    ids.push_back(queue(m));
    mail_free_message(m);
  }
  api.MakeNotify(ids[2], 1);  // no owner window class: type 3, removed
  stop_outbox_standin();
  std::vector<std::string> files = record_files();
  // The first damage keeps both version keys but sets them to zero, the second leaves MINOR out.
  // After the reload both keys must be present again.
  for (const char* damage : {"MAJOR=0\r\nMINOR=0", "MAJOR=1"}) {
    SCOPED_TRACE(damage);
    std::string db = slurp(db_host());
    size_t v = db.find("[OBXDB VERSION]");
    ASSERT_NE(v, std::string::npos);
    // Finds where the next section begins, so that only the version section is exchanged; without
    // a next section it reaches to the end of the file.
    size_t end = db.find('[', v + 1);
    db = db.substr(0, v) + "[OBXDB VERSION]\r\n" + damage + "\r\n" + (end == std::string::npos ? "" : db.substr(end));
    spit(db_host(), db);
    // The database is checked while the module loads, so the damage shows its effect only after
    // unloading and loading again.
    api.unload();
    ASSERT_TRUE(api.load());
    EXPECT_EQ(db_keys("OBXDB VERSION").size(), 2u);
    // The rebuilt queue keeps the ids of the two remaining records, whereas after the loss of the
    // whole database just their number is compared.
    EXPECT_EQ(send_queue(), (std::vector<DWORD>{ids[0], ids[1]}));
  }
  // Each damage leaves a backup of its own: the second round takes the name outbox.bak1 and does
  // not replace the first.
  EXPECT_TRUE(std::filesystem::exists(outbox_host() + "/outbox.bak"));
  EXPECT_TRUE(std::filesystem::exists(outbox_host() + "/outbox.bak1"));
  // Without any database at all, the records present are found again under fresh ids.
  std::filesystem::remove(db_host());
  api.unload();
  ASSERT_TRUE(api.load());
  std::vector<DWORD> again = send_queue();
  EXPECT_EQ(again.size(), 2u);
  for (DWORD id : again) {
    EnvelopeRecord* env = api.GetEnvelope(id, 0);
    ASSERT_NE(env, nullptr);
    api.FreeEnvelope(env);
  }
}

TEST_F(StartCheckTest, DatabaseThatCannotBeWrittenFailsTheLoadWithStringSeven) {
  api.unload();
  std::filesystem::remove_all(outbox_host());
  // A plain file now bears the directory's name, so no database can be created below it.
  spit(outbox_host(), "a file where the directory should be");
  // A separate object makes the failing attempt and leaves the fixture's own one out of it.
  OutboxApi second;
  EXPECT_FALSE(second.load());
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Initialization Error: Could not created outbox db file.");
  EXPECT_EQ(boxes[0].caption, "OUTBOXWRAP");
  EXPECT_TRUE(boxes[0].style & MB_TASKMODAL);
}

}  // namespace
}  // namespace outboxtest
