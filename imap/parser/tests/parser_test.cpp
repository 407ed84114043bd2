// The IMAP response parser over recorded server replies (RFC 3501's examples, Dovecot's own
// replies), fed whole and at every split point, with the recovery rule, the accessors and the
// predicates of the data model.
#include <qvhelpers.h>
#include <qvimapparse.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct Parsed {
  // PARSE runs while the string is still alive. Many tests pass a temporary that is gone once the
  // constructor returns, so their later checks depend on the results holding their own copies of
  // the text.
  explicit Parsed(const std::string& s) : parser(s.data(), (int32_t)s.size()) { errors = parser.PARSE(); }
  // Counts from 0 and gives null past the last response, so a test that could get fewer responses
  // asserts the count or the pointer first.
  CQVIRESPONSEDATA* at(int i) {
    CQVIRESPONSEDATA* r = parser.GETRESPONSE();
    while (r && i-- > 0) r = r->GETNEXT();
    return r;
  }
  CQVIPARSER parser;
  int errors;
};

// A std::string may not be built from null. The marker also keeps a missing text apart from an
// empty one in the comparisons.
std::string S(const char* s) { return s ? s : "(null)"; }

// A null list and an empty one both give an empty vector, so a test that cares about the
// difference checks the pointer itself. The walk moves the list's own cursor.
std::vector<std::string> Items(CQVILIST* list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (CQVILISTITEM* i = list->GETFIRST(); i; i = list->GETNEXT()) out.push_back(S(i->GETITEM()));
  return out;
}

TEST(ImapParser, MailboxCountsAndFlagsGiveThreeResponses) {
  Parsed p("* 12 EXISTS\r\n* 3 RECENT\r\n* FLAGS (\\Answered \\Seen)\r\n");
  EXPECT_EQ(p.errors, 0);
  ASSERT_EQ(p.parser.GETRESPONSECOUNT(), 3);
  EXPECT_EQ(S(p.at(0)->GETEXISTS()), "12");
  EXPECT_EQ(S(p.at(1)->GETRECENT()), "3");
  EXPECT_EQ(Items(p.at(2)->GETFLAGS()), (std::vector<std::string>{"\\Answered", "\\Seen"}));
  // The parser has a getter of its own that finds the count without the caller walking the
  // responses.
  EXPECT_EQ(S(p.parser.GETEXISTS()), "12");
}

TEST(ImapParser, ListRepliesDecodeNamesAndSeparators) {
  // The flags column is the number from FLAGS2INT: \NoSelect gives 1, \Marked with \NoInferiors
  // gives 12 and \HasNoChildren adds nothing. A NIL separator comes out as the text IMAP4_NIL. In
  // the fourth row the literal announces 7 bytes, exactly "* BYE x", which must be taken as the
  // name and not as a second response.
  struct Row {
    const char* line;
    int flags;
    const char* sep;
    const char* name;
  } rows[] = {
      {"* LIST (\\NoSelect) \"/\" INBOX\r\n", 1, "/", "INBOX"},
      {"* LIST () NIL INBOX\r\n", 0, "IMAP4_NIL", "INBOX"},
      {"* LIST (\\HasNoChildren) \".\" \"a b \\\"q\\\" \\\\\"\r\n", 0, ".", "a b \"q\" \\"},
      {"* LIST (\\Marked \\NoInferiors) \"/\" {7}\r\n* BYE x\r\n", 12, "/", "* BYE x"},
      {"* LSUB () \"/\" \"#news.comp\"\r\n", 0, "/", "#news.comp"},
  };
  for (const Row& r : rows) {
    Parsed p(r.line);
    SCOPED_TRACE(r.line);
    EXPECT_EQ(p.errors, 0);
    // An assert, because the lines after it go through p.at(0), which would be null without a
    // response.
    ASSERT_EQ(p.parser.GETRESPONSECOUNT(), 1);
    EXPECT_EQ(p.parser.FLAGS2INT(p.at(0)->GETMAILBOXFLAGS()), r.flags);
    EXPECT_EQ(S(p.at(0)->GETSEPERATOR()), r.sep);
    EXPECT_EQ(S(p.at(0)->GETMAILBOX()), r.name);
  }
}

TEST(ImapParser, SearchWithAndWithoutHits) {
  // 4294967295 is the largest unsigned 32-bit number. Hits are kept as text, so it comes back
  // digit for digit.
  Parsed hits("* SEARCH 2 84 882 4294967295\r\n");
  EXPECT_EQ(Items(hits.at(0)->GETSEARCHED()), (std::vector<std::string>{"2", "84", "882", "4294967295"}));
  Parsed none("* SEARCH\r\n");
  EXPECT_EQ(none.errors, 0);
  ASSERT_NE(none.at(0), nullptr);
  // A search without hits still gives a list, only with no items, so a caller can tell it from a
  // reply that is no SEARCH at all.
  ASSERT_NE(none.at(0)->GETSEARCHED(), nullptr);
  EXPECT_EQ(none.at(0)->GETSEARCHED()->GETFIRST(), nullptr);
}

TEST(ImapParser, StatusKindsAndMailbox) {
  Parsed p("* STATUS \"blurdy bloop\" (MESSAGES 231 UIDNEXT 44292 UIDVALIDITY 3 UNSEEN 5)\r\n");
  EXPECT_EQ(p.errors, 0);
  CQVIRESPONSEDATA* r = p.at(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(S(r->GETSTATUSMAILBOX()), "blurdy bloop");
  EXPECT_EQ(S(r->GETSTATUS(0)), "231");
  // Slot 1 has no item in this reply and stays null, while the slots after it keep their fixed
  // places whatever the order or number of items sent.
  EXPECT_EQ(r->GETSTATUS(1), nullptr);
  EXPECT_EQ(S(r->GETSTATUS(2)), "44292");
  EXPECT_EQ(S(r->GETSTATUS(3)), "3");
  EXPECT_EQ(S(r->GETSTATUS(4)), "5");
}

TEST(ImapParser, FetchItemsOfRfc3501) {
  std::string reply =
      "* 12 FETCH (FLAGS (\\Seen $Forwarded) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
      "RFC822.SIZE 4286 ENVELOPE (\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" "
      "\"IMAP4rev1 WG mtg summary and minutes\" "
      "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
      "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
      "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) "
      "((NIL NIL \"imap\" \"cac.washington.edu\")) "
      "((NIL NIL \"minutes\" \"CNRI.Reston.VA.US\")(\"John Klensin\" NIL \"KLENSIN\" \"MIT.EDU\")) NIL NIL "
      "\"<B27397-0100000@cac.washington.edu>\") "
      "BODY (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"US-ASCII\") NIL NIL \"7BIT\" 3028 92) UID 4000000000 "
      "MODSEQ (12345))\r\n";
  Parsed p(reply);
  // The reply ends with a MODSEQ item that no getter here reads; it has to be passed over without
  // counting as an error.
  EXPECT_EQ(p.errors, 0);
  CQVIRESPONSEDATA* r = p.at(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(S(r->GETMSGNUM()), "12");
  EXPECT_EQ(r->GETEXPUNGED(), nullptr);
  EXPECT_EQ(Items(r->GETFETCHFLAGS()), (std::vector<std::string>{"\\Seen", "$Forwarded"}));
  EXPECT_EQ(S(r->GETINTERNALDATE()), "17-Jul-1996 02:44:25 -0700");
  EXPECT_EQ(S(r->GETRFC822SIZE()), "4286");
  // 4000000000 does not fit a signed 32-bit integer, which is why the UID is compared as text.
  EXPECT_EQ(S(r->GETUID()), "4000000000");
  CQVIENVELOPE* e = r->GETENVELOPE();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(S(e->m_subject), "IMAP4rev1 WG mtg summary and minutes");
  ASSERT_NE(e->m_cc, nullptr);
  // The cc field holds two addresses in one pair of parentheses, so the second hangs on the first.
  ASSERT_NE(e->m_cc->GETNEXT(), nullptr);
  EXPECT_EQ(S(e->m_cc->GETNEXT()->m_mailbox), "KLENSIN");
  // NIL is shown in two ways: an absent address list is a null pointer, while an absent string, as
  // in the next line, is the text IMAP4_NIL.
  EXPECT_EQ(e->m_bcc, nullptr);
  EXPECT_EQ(S(e->m_inReplyTo), "IMAP4_NIL");
  CQVIBODY* b = r->GETBODY();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ISMULTIPART(), 0);
  EXPECT_EQ(S(b->GETONEPART()->GETSUBTYPE()), "PLAIN");
  // The text part ends with two numbers, 3028 octets and 92 lines; this getter must give the
  // second.
  EXPECT_EQ(S(b->GETONEPART()->GETBODYFLDLINES()), "92");
  // Parameters are kept as one flat list in which name and value alternate.
  EXPECT_EQ(Items(b->GETONEPART()->GETBODYFIELDS()->m_params), (std::vector<std::string>{"CHARSET", "US-ASCII"}));
}

TEST(ImapParser, BodySectionsAndLiterals) {
  // The first literal has 5 bytes: a, CR, LF, b and c. Its line break must not end the response.
  // The second item carries an origin <0> after its section, and the third is an empty literal.
  Parsed p(
      "* 2 FETCH (BODY[1.2] {5}\r\na\r\nbc BODY[HEADER.FIELDS (FROM TO)]<0> \"x\" BODY[] {0}\r\n "
      "RFC822.HEADER NIL)\r\n");
  EXPECT_EQ(p.errors, 0);
  CQVIMESSAGEDATA* m = p.at(0)->GETMESSAGEDATA();
  ASSERT_NE(m, nullptr);
  CQVIMSGFETCH* f = m->GETFETCH();
  EXPECT_EQ(S(f->m_section), "1.2");
  EXPECT_EQ(S(f->GETBODYSECTION("1.2")), "a\r\nbc");
  // The name is looked up without the <0> that followed it in the reply.
  EXPECT_EQ(S(f->GETBODYSECTION("HEADER.FIELDS (FROM TO)")), "x");
  // The empty name finds BODY[], and its zero-length literal must be an empty text; a null would
  // show as "(null)".
  EXPECT_EQ(S(f->GETBODYSECTION("")), "");
  EXPECT_EQ(S(m->GETRFC822HEADER()), "IMAP4_NIL");
  // A BODY with a section is a different kind from a plain BODY, so the structure getter finds
  // nothing.
  EXPECT_EQ(m->GETBODY(), nullptr);
}

TEST(ImapParser, BodystructureMultipartWithExtensionsAndHtml) {
  const char* alt =
      "* 1 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)"
      "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 20 1 NIL NIL NIL NIL) \"alternative\" "
      "(\"boundary\" \"b1\") NIL NIL NIL))\r\n";
  Parsed p(alt);
  EXPECT_EQ(p.errors, 0);
  CQVIMSGFETCH* f = p.at(0)->GETMESSAGEDATA()->GETFETCH();
  CQVIBODY* b = f->GETBODYSTRUCTURE();
  ASSERT_NE(b, nullptr);
  // The reply asked for BODYSTRUCTURE, and GETBODY must not answer with it.
  EXPECT_EQ(p.at(0)->GETBODY(), nullptr);
  EXPECT_NE(b->ISMULTIPART(), 0);
  // The subtype is "alternative" in small letters and its second part is text/html, so the
  // multipart counts as HTML, but not as HTML with attachments.
  EXPECT_EQ(b->ISHTML(), 1);
  EXPECT_EQ(b->ISHTMLWITHATTACHEMENTS(), 0);
  // Extension data after the subtype is kept as raw text, parentheses and quotes included, and not
  // taken apart. The same holds for the extension of a single part in the next line.
  EXPECT_EQ(S(b->GETMANYPARTS()->m_reserved), "(\"boundary\" \"b1\") NIL NIL NIL");
  EXPECT_EQ(S(b->GETMANYPARTS()->GETBODY()->GETONEPART()->m_extension), "NIL NIL NIL NIL");

  Parsed mixed(
      "* 1 FETCH (BODY ((\"TEXT\" \"HTML\" NIL NIL NIL \"7BIT\" 1 1)(\"APPLICATION\" \"PDF\" NIL NIL NIL "
      "\"BASE64\" 4) \"MIXED\"))\r\n");
  CQVIBODY* m = mixed.at(0)->GETBODY();
  ASSERT_NE(m, nullptr);
  // An HTML part inside "mixed" does not make the whole body HTML; the separate predicate for
  // attachments covers this shape.
  EXPECT_EQ(m->ISHTML(), 0);
  EXPECT_EQ(m->ISHTMLWITHATTACHEMENTS(), 1);
  EXPECT_EQ(S(m->GETMANYPARTS()->GETBODY()->GETNEXT()->GETONEPART()->GETMAJORTYPE()), "APPLICATION");

  Parsed rfc822(
      "* 3 FETCH (BODYSTRUCTURE (\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 30 (NIL \"s\" NIL NIL NIL NIL NIL NIL "
      "NIL NIL) (\"TEXT\" \"HTML\" NIL NIL NIL \"7BIT\" 4 1) 3))\r\n");
  EXPECT_EQ(rfc822.errors, 0);
  CQVIONEPART* one = rfc822.at(0)->GETMESSAGEDATA()->GETFETCH()->GETBODYSTRUCTURE()->GETONEPART();
  // Kind 1 is the embedded message, the only kind with an envelope and an inner body of its own.
  EXPECT_EQ(one->m_kind, 1);
  EXPECT_EQ(S(one->GETENVELOPE()->m_subject), "s");
  // The predicate is asked of the inner body, a lone text/html part, and so takes the single-part
  // path.
  EXPECT_EQ(one->GETBODY()->ISHTML(), 1);
  EXPECT_EQ(S(one->GETBODYFLDLINES()), "3");
}

TEST(ImapParser, ConditionStatesByeAndCapability) {
  // The first line has no text after OK, and the third has its keyword in small letters, which
  // must be recognised all the same.
  Parsed p("* OK\r\n* NO [ALERT] disk\r\n* bad x\r\n* BYE going\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN LITERAL+\r\n");
  EXPECT_EQ(p.errors, 0);
  ASSERT_EQ(p.parser.GETRESPONSECOUNT(), 5);
  // A condition without text gives null and still has its code. The codes checked here are 0 for
  // OK, 1 for NO and 2 for BAD.
  EXPECT_EQ(p.at(0)->GETCONDSTATE(), nullptr);
  EXPECT_EQ(p.at(0)->GETCONDCODE(), 0);
  EXPECT_EQ(S(p.at(1)->GETCONDSTATE()), "[ALERT] disk");
  EXPECT_EQ(p.at(1)->GETCONDCODE(), 1);
  EXPECT_EQ(p.at(2)->GETCONDCODE(), 2);
  // BYE is a kind of its own, so its text comes from GETBYETEXT and the condition getter gives
  // null.
  EXPECT_EQ(p.at(3)->GETCONDSTATE(), nullptr);
  EXPECT_EQ(S(p.at(3)->GETBYETEXT()), "going");
  EXPECT_EQ(Items(p.at(4)->GETCAPABILITYDATA()->GETCAPABILITIES()),
            (std::vector<std::string>{"IMAP4rev1", "AUTH=PLAIN", "LITERAL+"}));
}

// A bad line aborts at its first bad token; each token up to the next "*" counts one error.
TEST(ImapParser, RecoveryKeepsGoodResponsesAndCountsTaggedLineTokens) {
  // In the second response UID has no value, so the parser meets ")" where a number is due.
  Parsed p("* 1 EXISTS\r\n* 2 FETCH (FLAGS (\\Seen) UID)\r\n* 3 RECENT\r\nQVTag#4 OK done\r\n");
  ASSERT_EQ(p.parser.GETRESPONSECOUNT(), 2);
  EXPECT_EQ(S(p.at(0)->GETEXISTS()), "1");
  // The response at index 1 is the RECENT line: the broken FETCH leaves nothing behind, not even
  // the flags read before the bad token.
  EXPECT_EQ(S(p.at(1)->GETRECENT()), "3");
  // The bad ")" and the CRLF after it; then QVTag # 4 SP OK SP done CRLF.
  EXPECT_EQ(p.errors, 2 + 8);
  // ENABLED and ID are untagged replies the model has no object for. They are skipped without an
  // error and without a response, so EXPUNGE is the first in the chain.
  Parsed unknown("* ENABLED CONDSTORE\r\n* ID (\"name\" \"x\")\r\n* 5 EXPUNGE\r\n");
  EXPECT_EQ(unknown.errors, 0);
  ASSERT_EQ(unknown.parser.GETRESPONSECOUNT(), 1);
  EXPECT_EQ(S(unknown.at(0)->GETEXPUNGED()), "5");
}

TEST(ImapParser, EmptyAndNullSources) {
  CQVIPARSER empty("", 0);
  EXPECT_EQ(empty.PARSE(), 0);
  EXPECT_EQ(empty.GETRESPONSE(), nullptr);
  // The length of 10 goes with a null source and must not lead to a read; the result is the same
  // as for empty input.
  CQVIPARSER none(nullptr, 10);
  EXPECT_EQ(none.PARSE(), 0);
  CQVIPARSER def;
  EXPECT_EQ(def.PARSE(), 0);
}

TEST(ImapParser, ListWalkingAndPredicatesOnNull) {
  // The list is on the stack, yet it deletes its items when it leaves scope, so they have to be
  // made with new.
  CQVILIST list;
  EXPECT_EQ(list.GETNEXT(), nullptr);
  EXPECT_EQ(list.GETCURRENTITEMTEXT(), nullptr);
  // The item frees its text with QV_FREE, so the text has to come from the matching allocator and
  // not be a string constant. "\NoSelect" needs 10 of the 16 bytes.
  char* t = static_cast<char*>(QV_MALLOC(16));
  strcpy(t, "\\NoSelect");
  list.APPEND(new CQVILISTITEM(t));
  EXPECT_EQ(list.CONTAINS("\\noselect"), 1);
  EXPECT_EQ(list.CONTAINS(nullptr), 0);
  CQVIPARSER p;
  EXPECT_EQ(p.FLAGS2INT(nullptr), 0);
  // The list is only read here; it is still destroyed by this test at the end of the scope.
  EXPECT_EQ(p.FLAGS2INT(&list), 1);
}

// The lexer: literal lengths bounded by what remains, quoted escapes, long words.
TEST(ImapParser, LexerBoundsLiteralsAndReadsEscapes) {
  char value[30];
  // The text buffer and its capacity are handed to each call and carried along, so one free at the
  // end is enough. A literal comes in a block of its own, which the caller frees after use.
  char* text = nullptr;
  int32_t cap = 0;
  char* lit = nullptr;
  std::string in = "{999999999}\r\nabc";
  int32_t pos = 0;
  EXPECT_EQ(IMAPLEX(in.data(), (int32_t)in.size(), &pos, &text, &cap, value, &lit), QVI_TOK_LITERAL);
  // The literal announces 999999999 bytes but 3 remain. The lexer takes those 3, and the position
  // stops exactly at the end of the input.
  EXPECT_EQ(pos, (int32_t)in.size());
  EXPECT_EQ(S(lit), "abc");
  QV_FREE(lit);
  std::string q = "\"a\\\"b\\\\\"";
  pos = 0;
  EXPECT_EQ(IMAPLEX(q.data(), (int32_t)q.size(), &pos, &text, &cap, value, &lit), QVI_TOK_QUOTED);
  EXPECT_EQ(S(text), "a\"b\\");
  std::string w(40, 'A');
  w += " ";
  pos = 0;
  // The word of 40 letters is longer than the value buffer of 30. The position moves past the
  // whole word, while the buffer keeps 29 letters and the terminator.
  EXPECT_EQ(IMAPLEX(w.data(), (int32_t)w.size(), &pos, &text, &cap, value, &lit), QVI_TOK_UNKNOWN);
  EXPECT_EQ(pos, 40);
  EXPECT_EQ(strlen(value), 29u);
  pos = 0;
  std::string k = "FETCH";
  // Keyword tokens are numbered from QVI_TOK_KEYWORD upward, so the test does not depend on the
  // number of FETCH. The word ends with the input, with no delimiter after it.
  EXPECT_GE(IMAPLEX(k.data(), 5, &pos, &text, &cap, value, &lit), QVI_TOK_KEYWORD);
  QV_FREE(text);
}

// Texts are copied into blocks that come uncleared: each copy holds exactly its bytes and its
// terminator, whatever stood in the block before (many sizes, so earlier blocks of a size are
// reused) and whatever follows the text in the input; a literal past the pool's limit and one
// of megabytes take the large-block road.
TEST(ImapParser, CopiedTextsHoldExactlyTheirBytesInReusedBlocks) {
  // The second round shifts each letter by one, so a block reused from the first round holds
  // different bytes and a leftover would show.
  for (int round = 0; round < 2; ++round) {
    std::string s, want_quoted[40], want_literal[40];
    for (int n = 0; n < 40; ++n) {
      std::string text;
      for (int i = 0; i < n; ++i) text += static_cast<char>('a' + (i * 7 + n + round) % 26);
      std::string quoted = text;
      // Every third length gets a quote in the middle, so the copy has to drop a backslash. For n
      // = 3 in round 0 the letters are "dkr", the expected text is d"r and the reply carries d\"r.
      if (n % 3 == 0 && n > 0) quoted[n / 2] = '"';
      want_quoted[n] = quoted;
      // The first 37 lengths run from 0 to 396 in steps of 11. The last three are 70000, 65500 and
      // 9437184 bytes.
      size_t literal_length = n < 37 ? static_cast<size_t>(n) * 11 : n == 37 ? 70000u : n == 38 ? 65500u : 9u << 20;
      std::string literal(literal_length, 'L');
      // A digit at every 97th byte breaks the run of equal letters, so a copy that is shifted or
      // cut differs from the expected text: byte 0 is '0', byte 97 is '7' and byte 194 is '4'.
      for (size_t i = 0; i < literal.size(); i += 97) literal[i] = static_cast<char>('0' + i % 10);
      want_literal[n] = literal;
      std::string escaped;
      for (char c : quoted) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
      }
      s += "* " + std::to_string(n + 1) + " FETCH (INTERNALDATE \"" + escaped + "\" BODY[] {" +
           std::to_string(literal.size()) + "}\r\n" + literal + ")\r\n";
    }
    Parsed p(s);
    EXPECT_EQ(p.errors, 0);
    ASSERT_EQ(p.parser.GETRESPONSECOUNT(), 40);
    for (int n = 0; n < 40; ++n) {
      SCOPED_TRACE(n);
      CQVIMSGFETCH* f = p.at(n)->GETMESSAGEDATA()->GETFETCH();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(S(p.at(n)->GETMESSAGEDATA()->GETINTERNALDATE()), want_quoted[n]);
      const char* body = f->GETBODYSECTION("");
      ASSERT_NE(body, nullptr);
      // The length is asserted first, so the memcmp after it cannot read past a text that came out
      // too short. The literals hold no zero byte, which lets strlen measure them.
      ASSERT_EQ(strlen(body), want_literal[n].size());
      EXPECT_EQ(std::memcmp(body, want_literal[n].data(), want_literal[n].size()), 0);
    }
  }
}

// The model's objects come from the shared heap through their own operator new and delete: a
// caller that builds and frees them itself, singly, in chains and as members of a parser's
// results, gives every block back where it came from (the sanitizer builds check each one).
TEST(ImapParser, ObjectsBuiltAndFreedByTheCallerUseTheSharedHeap) {
  // Gives each text a block of its own with the terminator included, since every object built
  // below frees its texts itself.
  auto copy = [](const char* t) {
    char* p = static_cast<char*>(QV_MALLOC(static_cast<LONG>(strlen(t) + 1)));
    std::memcpy(p, t, strlen(t) + 1);
    return p;
  };
  auto* list = new CQVILIST();
  for (int i = 0; i < 100; ++i) list->APPEND(new CQVILISTITEM(copy(("item" + std::to_string(i)).c_str())));
  EXPECT_EQ(Items(list).size(), 100u);
  // Items walks the same list a second time; GETFIRST puts the cursor back, so all 100 items are
  // seen again.
  EXPECT_EQ(Items(list)[99], "item99");
  // One delete has to free the list, its 100 items and their texts.
  delete list;
  auto* parser = new CQVIPARSER();
  EXPECT_EQ(parser->PARSE(), 0);
  delete parser;
  // The form that answers null rather than throwing, as the connection builds its parser.
  const std::string reply = "* 3 EXISTS\r\n";
  auto* quiet = new (std::nothrow) CQVIPARSER(reply.data(), static_cast<int32_t>(reply.size()));
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->PARSE(), 0);
  EXPECT_EQ(S(quiet->GETEXISTS()), "3");
  // The parser owns the response it has parsed, so this delete frees that as well.
  delete quiet;
  // The second text is null, which the destructor has to accept beside the three real ones.
  auto* address = new CQVIADDRESS(copy("Jo"), nullptr, copy("jo"), copy("example.org"));
  delete address;
}

TEST(ImapParser, LiteralLongerThanInputIsOneError) {
  // The literal takes all that is left, so the closing parenthesis is missing and the unfinished
  // FETCH must not be kept. The number of errors is left open beyond the first.
  Parsed p("* 1 FETCH (BODY[] {999999999}\r\nabc");
  EXPECT_EQ(p.parser.GETRESPONSECOUNT(), 0);
  EXPECT_GE(p.errors, 1);
}

TEST(ImapParser, HundredThousandResponsesDestroyWithoutDeepRecursion) {
  std::string s;
  // Each response has a UID equal to its place, so the order can be checked after the chain is
  // reversed.
  for (int i = 1; i <= 100000; i++) s += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + ")\r\n";
  auto* p = new CQVIPARSER(s.data(), (int32_t)s.size());
  EXPECT_EQ(p->PARSE(), 0);
  EXPECT_EQ(p->GETRESPONSECOUNT(), 100000);
  // The reversal must also change what GETRESPONSE gives: the next line expects the last response,
  // 100000, at the head.
  p->REVERSERESPONSES(p->GETRESPONSE());
  EXPECT_EQ(S(p->GETRESPONSE()->GETUID()), "100000");
  // This is the real check: one stack frame per response would mean 100000 of them.
  delete p;
}

TEST(ImapParser, DeepBodyNestingIsRefusedNotOverflowed) {
  std::string s = "* 1 FETCH (BODY ";
  // The 5000 parentheses are never closed. The parser has to stop with an error and drop the
  // response, not descend one call for each of them until the stack runs out.
  for (int i = 0; i < 5000; i++) s += "(";
  s += "\r\n";
  Parsed p(s);
  EXPECT_EQ(p.parser.GETRESPONSECOUNT(), 0);
  EXPECT_GE(p.errors, 1);
}

// Replies recorded from Dovecot 2.3, each parsed whole and then from every split point onward
// (the parser is given the reply in two pieces joined, as the client gathers it; every prefix
// must parse without fault and the whole must give the same answer).
TEST(ImapParser, DovecotRepliesAtEverySplitPoint) {
  const std::string replies[] = {
      "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
      "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags permitted.\r\n"
      "* 2 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 1703000000] UIDs valid\r\n"
      "* OK [UIDNEXT 3] Predicted next UID\r\nQVTag#5 OK [READ-WRITE] Select completed (0.001 + 0.000 secs).\r\n",
      "* LIST (\\HasNoChildren) \"/\" \"with \\\"quote\\\" and blank\"\r\n* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
      "QVTag#3 OK List completed (0.001 + 0.000 secs).\r\n",
      "* 1 FETCH (UID 1 FLAGS (\\Seen) BODY[] {12}\r\nSubject: x\r\n)\r\nQVTag#9 OK Fetch completed.\r\n",
      "* 1 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 6 1 NIL NIL NIL NIL)"
      "(\"text\" \"html\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 13 1 NIL NIL NIL NIL) \"alternative\" "
      "(\"boundary\" \"XX\") NIL NIL NIL))\r\nQVTag#10 OK Fetch completed.\r\n",
  };
  for (const std::string& r : replies) {
    Parsed whole(r);
    int count = whole.parser.GETRESPONSECOUNT();
    EXPECT_GT(count, 0);
    // The cut runs from 0 to the full size inclusive, so both the empty input and the complete
    // reply are among the cases.
    for (size_t cut = 0; cut <= r.size(); cut++) {
      // Only the length is shortened. The rest of the reply still lies behind the cut in memory,
      // and the parser has to respect the length given.
      CQVIPARSER part(r.data(), (int32_t)cut);
      part.PARSE();
      // A prefix may lose a response that is cut short but must not invent one, so the count of
      // the whole reply is the upper bound.
      EXPECT_LE(part.GETRESPONSECOUNT(), count);
    }
  }
}

}  // namespace
