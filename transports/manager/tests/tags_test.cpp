// Transport tags in the source routes of QVHEADERS addresses, and the recipients of other
// transports parked in "X-" fields and taken back.
#include "carriermgr_fixture.h"

#include <qvheaders.h>
#include <qvhelpers.h>

#include <cstring>

namespace {

using carriermgr_test::ManagerTest;

// The null first argument starts a new chain. The result belongs to the caller, who frees it with
// QVFreeAddress unless it is hung on an envelope.
AddressNode* parse(const char* text) { return QVParseAddressList(nullptr, text, nullptr, 0); }

// A null address and a null or removed route all read "(none)", so routes can be compared as
// strings without a null check at each use.
std::string route(const AddressNode* a) { return a && a->route ? a->route : "(none)"; }

// The buffer starts empty because the library call appends to it. The text covers the whole chain
// from the given node, with names and routes.
std::string written(const AddressNode* list) {
  char buf[2048] = "";
  EXPECT_TRUE(QVAppendAddressList(buf, sizeof buf, list));
  return buf;
}

const ParamNode* field(const EnvelopeRecord* env, const char* name) { return QVFindParameter(name, env->extra); }

TEST(TransportTags, TheRouteNamesTheTransport) {
  struct Case {
    const char* address;
    WORD size;
    WORD result;
    const char* name;
  };
  // A tagged name is copied whole or not at all: "Fax" needs size 4 for its three letters and the
  // terminator, and size 3 leaves the buffer alone. The default name is cut instead, so size 5
  // gives "Inte". An untagged address returns 0 even though the buffer was filled.
  const Case cases[] = {
      {"<@Fax:a@b>", 32, 1, "Fax"},
      {"<@Fax,@gw:a@b>", 32, 1, "Fax,@gw"},
      {"a@b", 32, 0, "Internet"},
      {"a@b", 5, 0, "Inte"},
      {"<@Fax:a@b>", 3, 0, "unchanged"},  // size equal to the name's length
      {"<@Fax:a@b>", 4, 1, "Fax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " size " + std::to_string(c.size));
    AddressNode* a = parse(c.address);
    ASSERT_NE(a, nullptr);
    char buf[40];
    // The known text shows whether a refused call left the buffer untouched.
    std::strcpy(buf, "unchanged");
    EXPECT_EQ(GETADDRXPORTNAME(a, buf, c.size), c.result);
    EXPECT_STREQ(buf, c.name);
    QVFreeAddress(a);
  }
}

TEST(TransportTags, TestRemoveAndAddWorkOnTheFirstRouteElement) {
  struct Case {
    const char* address;
    WORD in_fax;
    const char* after_removal;
  };
  // A tag matches only at the start of the route, with exact case, and when a comma or the end
  // follows it, which rules out "@Faxes", "@fax" and "@gw,@Fax". Removal cuts just the tag's own
  // characters, so "@Fax,@gw" becomes ",@gw" with its comma kept.
  const Case cases[] = {
      {"<@Fax:a@b>", 1, "(none)"},     {"<@Fax,@gw:a@b>", 1, ",@gw"}, {"<@Faxes:a@b>", 0, "@Faxes"},
      {"<@fax:a@b>", 0, "@fax"},       {"a@b", 0, "(none)"},          {"<@gw,@Fax:a@b>", 0, "@gw,@Fax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    AddressNode* a = parse(c.address);
    EXPECT_EQ(ISTRANSPORTINADDRESS(a, "Fax"), c.in_fax);
    REMOVETRANSPORTNAME(a, "Fax", 1);
    EXPECT_EQ(route(a), c.after_removal);
    QVFreeAddress(a);
  }
  AddressNode* list = parse("a@b, <@gw:c@d>, e@f");
  // With one_only at 0 the call tags from the given node to the end of the chain, so the first
  // address stays untagged. The tag replaces the whole route, and "@gw" is gone afterwards.
  ADDTRANSPORTNAME(list->next, "Fax", 0);
  EXPECT_EQ(route(list), "(none)");
  EXPECT_EQ(route(list->next), "@Fax");
  EXPECT_EQ(route(list->next->next), "@Fax");
  ADDTRANSPORTNAME(list, "Pager", 1);
  EXPECT_EQ(route(list), "@Pager");
  EXPECT_EQ(route(list->next), "@Fax");
  // A name longer than a tag can hold changes nothing.
  ADDTRANSPORTNAME(list, "12345678901234567890123456789012345", 0);
  // The 35 digits with "@" and the terminator need 37 bytes, while the tag buffer has 36, so
  // make_tag fails before any address is touched.
  EXPECT_EQ(route(list), "@Pager");
  EXPECT_EQ(ISTRANSPORTINADDRESS(list, "12345678901234567890123456789012345"), 0);
  REMOVETRANSPORTNAME(list, "Fax", 0);
  EXPECT_EQ(route(list->next), "(none)");
  EXPECT_EQ(route(list->next->next), "(none)");
  QVFreeAddress(list);
}

TEST(TransportTags, ReplacingRetagsFromAndToTheDefault) {
  struct Case {
    const char* from;
    const char* to;
    const char* routes;  // of "a@b, <@Fax:c@d>, <@gw:e@f>"
  };
  // "Internet" or "" as the old name retags every address whatever its route, so even "@gw"
  // becomes "@Pager". As the new name it only strips the old tag. When both are the default, the
  // call returns at once.
  const Case cases[] = {
      {"Fax", "Pager", "(none) @Pager @gw"},
      {"Internet", "Pager", "@Pager @Pager @Pager"},
      {"", "Pager", "@Pager @Pager @Pager"},
      {"Fax", "Internet", "(none) (none) @gw"},
      {"Fax", "", "(none) (none) @gw"},
      {"Internet", "", "(none) @Fax @gw"},
      {"Nope", "Pager", "(none) @Fax @gw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    AddressNode* list = parse("a@b, <@Fax:c@d>, <@gw:e@f>");
    REPLACETRANSPORTNAME(list, c.from, c.to, 0);
    EXPECT_EQ(route(list) + " " + route(list->next) + " " + route(list->next->next), c.routes);
    QVFreeAddress(list);
  }
  AddressNode* list = parse("<@Fax:c@d>, <@Fax:e@f>");
  // With one_only at 1 the second address keeps its tag although it matches.
  REPLACETRANSPORTNAME(list, "Fax", "Pager", 1);
  EXPECT_EQ(route(list) + " " + route(list->next), "@Pager @Fax");
  QVFreeAddress(list);
}

TEST(TransportTags, RemoveExportInfoClearsToAndCcRoutesButKeepsBcc) {
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = parse("a@b, <@Fax:c@d>");
  env->cc = parse("<@Fax,@gw:e@f>");
  env->bcc = parse("<@Fax:g@h>");
  // Only tagged addresses count, here c@d and e@f. The whole route is dropped, including the "@gw"
  // behind the tag.
  EXPECT_EQ(REMOVEXPORTINFO(env), 2);
  EXPECT_EQ(route(env->to->next), "(none)");
  EXPECT_EQ(route(env->cc), "(none)");
  EXPECT_EQ(route(env->bcc), "@Fax");
  QVFreeEnvelope(env);
}

TEST_F(ManagerTest, RecipientsMoveIntoFieldsAndBackWithBccIncluded) {
  add_user("alice", true);
  install_support("FaxSupport", "XPTFAX.DLL");
  // The way back looks fields up by transport name, so Fax has to be in the user's list for the
  // parked recipients to be found.
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "FaxSupport", "Fax", nullptr), 1);
  MessageRecord* msg = mail_newmessage();
  EnvelopeRecord* env = msg->envelope;
  env->to = parse("a@x, <@Fax:b@y>, Second <@Fax:b2@y>");
  env->cc = parse("<@Fax:c@y>");
  env->bcc = parse("<@Fax:hidden@y>, d@x");
  // Two To recipients, one Cc and one Bcc move out. The untagged a@x and d@x count as Internet and
  // stay.
  EXPECT_EQ(MOVEXTPRCPTTOHEADER("Internet", env), 4);
  EXPECT_EQ(written(env->to), "a@x");
  // Unlinking writes through the head pointer, so a list that loses its last recipient becomes
  // null.
  EXPECT_EQ(env->cc, nullptr);
  EXPECT_EQ(written(env->bcc), "d@x");
  ASSERT_NE(field(env, "X-Fax-To"), nullptr);
  EXPECT_STREQ(field(env, "X-Fax-To")->value, "<@Fax:b@y>, Second <@Fax:b2@y>");
  EXPECT_STREQ(field(env, "X-Fax-Cc")->value, "<@Fax:c@y>");
  EXPECT_STREQ(field(env, "X-Fax-Bcc")->value, "<@Fax:hidden@y>");
  EXPECT_EQ(MOVEXTPHEADERTORCPT(nullptr, env), 4);
  EXPECT_EQ(written(env->to), "a@x, <@Fax:b@y>, Second <@Fax:b2@y>");
  EXPECT_EQ(written(env->cc), "<@Fax:c@y>");
  // Returned recipients are appended to what stayed behind, so the original order is not restored:
  // hidden@y came first and is now last.
  EXPECT_EQ(written(env->bcc), "d@x, <@Fax:hidden@y>");
  // Each field is dropped once its addresses are parsed, so a second call would not add them
  // twice.
  EXPECT_EQ(env->extra, nullptr);
  // The envelope written out holds no parked recipient field.
  msg->body = QVNewBody();
  std::string path = root_.host("c/out.msg");
  ASSERT_TRUE(QVWriteMessage(msg, path.c_str()));
  std::string out;
  ASSERT_TRUE(platform::read_text_file("C:\\OUT.MSG", out));
  EXPECT_EQ(out.find("X-Fax"), std::string::npos) << out;
  mail_free_message(msg);
}

TEST_F(ManagerTest, MovingKeepsTheNamedTransportAndTheOthersByTheirFirstRouteElement) {
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = parse("a@x, <@Fax:b@y>, <@Fax,@gw:c@y>, <@Pager:d@y>");
  // Here the transport name is matched without regard to case, unlike a tag. "@Fax,@gw" is cut at
  // the comma to "Fax" and stays; a@x and d@y move.
  EXPECT_EQ(MOVEXTPRCPTTOHEADER("fax", env), 2);
  EXPECT_EQ(written(env->to), "<@Fax:b@y>, <@Fax,@gw:c@y>");
  EXPECT_STREQ(field(env, "X-Internet-To")->value, "a@x");
  EXPECT_STREQ(field(env, "X-Pager-To")->value, "<@Pager:d@y>");
  // A first route element that cannot name a field keeps its recipient in the list.
  AddressNode* odd = parse("<@12345678901234567890123456789012:z@y>");
  env->cc = odd;
  EXPECT_EQ(MOVEXTPRCPTTOHEADER("fax", env), 0);
  // The 32-digit name is too long, so move_transport returns an empty name and the very same node
  // stays linked. The envelope still owns it.
  EXPECT_EQ(env->cc, odd);
  EXPECT_EQ(MOVEXTPRCPTTOHEADER(nullptr, nullptr), -1);
  // Without a user there is no list to take back with.
  EXPECT_EQ(MOVEXTPHEADERTORCPT("nobody", env), -1);
  QVFreeEnvelope(env);
}

}  // namespace
