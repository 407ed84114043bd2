// Building message content: the edge cases of parts, wrapping, the alternative group and the
// encoding choice, each message written by qvheaders and read back by Python's email package.
#include <winsock.h>

#include "msgcontent_fixture.h"

#include <sstream>

using namespace mctest;

namespace {

std::string hex(const std::string& s) {
  std::ostringstream o;
  for (unsigned char c : s) o << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  return o.str();
}

class Building : public Fixture {
 protected:
  void SetUp() override {
    flags_ = CEDITVIEWFLAGS::Create();
    ASSERT_NE(nullptr, flags_);
  }
  void TearDown() override { flags_->Release(); }
  MessageRecord* new_text_message(const char* text) {
    MessageRecord* msg = QVNewMessage("bob@example.net", "ann@example.org", nullptr, "built", text, nullptr);
    return msg;
  }
  // The structure Python reads from the message as qvheaders writes it.
  std::string python_view(MessageRecord* msg) {
    if (!have("python3")) return "";
    EXPECT_TRUE(QVWriteMessage(msg, dos("out.eml").c_str()));
    return output_of("python3 '" + std::string(QV_MSGCONTENT_TEST_DIR) + "/read_built.py' '" + work("out.eml") + "'");
  }
  static ParamNode* param(BodyPart* p, const char* name) { return QVFindParameter(name, p->parameters); }
  IEDITVIEWFLAGS* flags_ = nullptr;
};

}  // namespace

TEST_F(Building, AddPartToTextBodyWrapsIntoMixed) {
  MessageRecord* msg = new_text_message("Hello Bob\n");
  ASSERT_NE(nullptr, msg);
  BodyPart* body = msg->body;
  ParamNode* charset = QVNewParameter();
  charset->name = QVCopyText("CHARSET");
  charset->value = QVCopyText("US-ASCII");
  MimeAddParameter(body, charset);
  const char data[] = "\x89PNG\r\n\x1a\n\x00\x01";
  BodyPart* png = MimeMakePart("a picture", "C:\\PICS\\dot.png", data, sizeof data - 1, QVTYPE_IMAGE, "png");
  ASSERT_NE(nullptr, png);
  EXPECT_EQ(QVENC_BINARY, png->encoding);
  ASSERT_TRUE(MsgAddPart(msg, png, TRUE, FALSE));
  EXPECT_EQ(QVTYPE_MULTIPART, body->type);
  EXPECT_STREQ("MIXED", body->subtype);
  BodyPart* first = static_cast<BodyPart*>(body->contents);
  EXPECT_EQ(QVTYPE_TEXT, first->type);
  EXPECT_EQ(strlen("Hello Bob\n"), first->size);
  EXPECT_EQ(png, first->next);
  EXPECT_EQ(nullptr, png->next);
  EXPECT_EQ(charset, param(body, "CHARSET"));  // the body's parameter stays with the body
  std::string view = python_view(msg);
  if (!view.empty()) {
    EXPECT_NE(std::string::npos, view.find("multipart/mixed")) << view;
    EXPECT_NE(std::string::npos, view.find("  text/plain")) << view;
    EXPECT_NE(std::string::npos, view.find("  image/png charset= cte=base64 name=dot.png | " +
                                           hex(std::string(data, sizeof data - 1))))
        << view;
  }
  // A third part is appended, nothing more is wrapped.
  BodyPart* txt = MimeMakePart("notes", "notes.txt", "n", 1, QVTYPE_TEXT, "PLAIN");
  ASSERT_TRUE(MsgAddPart(msg, txt, TRUE, FALSE));
  EXPECT_EQ(txt, png->next);
  EXPECT_EQ(first, body->contents);
  mail_free_message(msg);
}

TEST_F(Building, AddPartToAlternativeBodyKeepsTheGroupFirst) {
  MessageRecord* msg = new_text_message("");
  ASSERT_TRUE(MsgResetBody(msg));
  ASSERT_TRUE(MsgSetHtmlAndTextBody(msg, "<p>hi</p>", "hi"));
  EXPECT_STREQ("ALTERNATIVE", msg->body->subtype);
  BodyPart* group = static_cast<BodyPart*>(msg->body->contents);
  EXPECT_STREQ("PLAIN", group->subtype);
  EXPECT_STREQ("HTML", group->next->subtype);
  BodyPart* att = MimeMakePart("d", "d.bin", "\x01\x02", 2, QVTYPE_APPLICATION, "octet-stream");
  ASSERT_TRUE(MsgAddPart(msg, att, TRUE, FALSE));
  EXPECT_STREQ("MIXED", msg->body->subtype);
  BodyPart* first = static_cast<BodyPart*>(msg->body->contents);
  EXPECT_EQ(QVTYPE_MULTIPART, first->type);
  EXPECT_STREQ("ALTERNATIVE", first->subtype);
  EXPECT_EQ(group, first->contents);
  EXPECT_EQ(att, first->next);
  std::string view = python_view(msg);
  if (!view.empty()) {
    EXPECT_NE(std::string::npos, view.find("multipart/mixed")) << view;
    EXPECT_NE(std::string::npos, view.find("  multipart/alternative")) << view;
    EXPECT_NE(std::string::npos, view.find("    text/plain")) << view;
    EXPECT_NE(std::string::npos, view.find("    text/html")) << view;
    EXPECT_NE(std::string::npos, view.find("  application/octet-stream charset= cte=base64 name=d.bin | 0102")) << view;
  }
  EXPECT_TRUE(IsHtmlBody(msg));
  mail_free_message(msg);
}

TEST_F(Building, HtmlAndTextBodyPlacements) {
  // Mixed body: the group goes in front of the list.
  MessageRecord* msg = new_text_message("old text");
  BodyPart* att = MimeMakePart("d", "d.bin", "x", 1, QVTYPE_APPLICATION, "octet-stream");
  ASSERT_TRUE(MsgAddPart(msg, att, TRUE, FALSE));
  BodyPart* old_first = static_cast<BodyPart*>(msg->body->contents);
  ASSERT_TRUE(MsgSetHtmlAndTextBody(msg, "<i>h</i>", nullptr));
  BodyPart* a = static_cast<BodyPart*>(msg->body->contents);
  EXPECT_STREQ("ALTERNATIVE", a->subtype);
  EXPECT_EQ(old_first, a->next);
  EXPECT_STREQ("HTML", static_cast<BodyPart*>(a->contents)->subtype);
  mail_free_message(msg);
  // A body with content: it moves into the part after the group.
  msg = new_text_message("plain content");
  BodyPart* body = msg->body;
  void* data = body->contents;
  ASSERT_TRUE(MsgSetHtmlAndTextBody(msg, "<b>x</b>", "x"));
  EXPECT_EQ(body, msg->body);
  EXPECT_STREQ("MIXED", body->subtype);
  a = static_cast<BodyPart*>(body->contents);
  ASSERT_NE(nullptr, a->next);
  EXPECT_EQ(data, a->next->contents);
  EXPECT_EQ(QVTYPE_TEXT, a->next->type);
  std::string view = python_view(msg);
  if (!view.empty()) {
    EXPECT_NE(std::string::npos, view.find("  multipart/alternative")) << view;
    EXPECT_NE(std::string::npos, view.find("  text/plain charset=") ) << view;
    EXPECT_NE(std::string::npos, view.find(hex("plain content"))) << view;
  }
  mail_free_message(msg);
  // No HTML text: nothing is built, nothing changes.
  msg = new_text_message("t");
  body = msg->body;
  data = body->contents;
  EXPECT_FALSE(MsgSetHtmlAndTextBody(msg, nullptr, "t"));
  EXPECT_EQ(data, body->contents);
  EXPECT_EQ(QVTYPE_TEXT, body->type);
  mail_free_message(msg);
}

TEST_F(Building, EightBitMarkingTable) {
  struct Case {
    const char* text;
    BOOL keep, seven;
    int code;
    const char* charset;  // expected CHARSET value, nullptr: none set
  } cases[] = {
      {"caf\xe9", TRUE, FALSE, 1, "ISO-8859-1"},
      {"caf\xe9", FALSE, FALSE, 6, "ISO-8859-1"},
      {"caf\xe9", FALSE, TRUE, 0, "ISO-8859-1"},
      {"plain", TRUE, FALSE, 0, nullptr},
      {"smart \x93quotes\x94 \xe9", TRUE, FALSE, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BodyPart* p = QVNewListPart();
    p->type = QVTYPE_TEXT;
    p->contents = QVCopyText(c.text);
    MimeMarkEightBit(p, c.keep, c.seven);
    EXPECT_EQ(c.code, p->encoding);
    ParamNode* cs = param(p, "charset");
    if (c.charset) {
      ASSERT_NE(nullptr, cs);
      EXPECT_STREQ(c.charset, cs->value);
    } else {
      EXPECT_EQ(nullptr, cs);
    }
    QVFreeBody(p);
  }
}

TEST_F(Building, ChooseTextEncodingByFlagsAndPeerReadsIt) {
  struct Case {
    const char* text;
    DWORD group3;
    int code;
    bool charset;
    const char* cte;  // what Python reads in the written message
  } cases[] = {
      {"pure ascii", 0x00100000, 0, true, " "},  // 7bit: no field written
      {"caf\xe9 cr\xe8me", 0x00100000, 1, true, "8bit"},
      {"caf\xe9 cr\xe8me", 0x00040000, 6, true, "quoted-printable"},
      {"\x93quoted\x94", 0x00100000, 1, false, "8bit"},
      {"\x93quoted\x94", 0x00040000, 6, false, "quoted-printable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    flags_->CLEAREDITVIEWFLAG(3, 0xFFFFFFFF);
    flags_->SETEDITVIEWFLAG(3, c.group3);
    MessageRecord* msg = new_text_message(c.text);
    QVFreeParameters(msg->body->parameters);
    msg->body->parameters = nullptr;
    ASSERT_TRUE(MsgChooseTextEncoding(msg->body, flags_));
    EXPECT_EQ(c.code, msg->body->encoding);
    EXPECT_EQ(c.charset, param(msg->body, "CHARSET") != nullptr);
    std::string view = python_view(msg);
    if (!view.empty()) {
      EXPECT_NE(std::string::npos, view.find(std::string("cte=") + (c.cte[0] == ' ' ? " " : c.cte))) << view;
      EXPECT_NE(std::string::npos, view.find(hex(c.text))) << view;
    }
    mail_free_message(msg);
  }
}

TEST_F(Building, ExternalBodyPartParameters) {
  BodyPart* p = MimeMakePart("ptr", "C:\\DOCS\\report.doc", "", 0, QVTYPE_MESSAGE, "external-body");
  ASSERT_NE(nullptr, p);
  std::vector<std::string> names;
  for (ParamNode* n = p->parameters; n; n = n->next) names.push_back(n->name);
  char host[128] = "";
  WSADATA wsa;
  WSAStartup(0x0101, &wsa);
  gethostname(host, sizeof host);
  WSACleanup();
  std::vector<std::string> want = {"access-type", "directory"};
  if (host[0]) want.push_back("site");
  want.push_back("name");
  EXPECT_EQ(want, names);
  EXPECT_STREQ("FTP", param(p, "access-type")->value);
  EXPECT_STREQ("C:\\DOCS\\", param(p, "directory")->value);
  EXPECT_STREQ("report.doc", param(p, "name")->value);
  EXPECT_EQ(nullptr, p->contents);
  EXPECT_EQ(QVENC_7BIT, p->encoding);
  QVFreeBody(p);
}

TEST_F(Building, MakePartFailuresReleaseThePart) {
  // No file name in the path: no part (and, under the leak checker, nothing left behind).
  EXPECT_EQ(nullptr, MimeMakePart("d", "C:\\DIR\\", "abc", 3, QVTYPE_TEXT, "PLAIN"));
  EXPECT_EQ(nullptr, MimeMakePart("d", nullptr, "abc", 3, QVTYPE_APPLICATION, "x"));
  // Found by the attachment fuzz target: bytes were taken as a multipart part's list of parts.
  EXPECT_EQ(nullptr, MimeMakePart("d", "d.bin", "abc", 3, QVTYPE_MULTIPART, "mixed"));
  EXPECT_EQ(nullptr, MimeMakePart("d", "a.txt", nullptr, 3, QVTYPE_TEXT, "PLAIN"));
  // A text that holds a NUL keeps every byte its size counts.
  BodyPart* p = MimeMakePart("d", "a.txt", "ab\0cd", 5, QVTYPE_TEXT, "PLAIN");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(5u, p->size);
  EXPECT_EQ(0, memcmp(p->contents, "ab\0cd", 5));
  EXPECT_STREQ("US-ASCII", param(p, "CHARSET")->value);
  EXPECT_EQ(p->parameters, param(p, "CHARSET"));
  QVFreeBody(p);
  // Another MESSAGE part carries the text as its encapsulated message.
  p = MimeMakePart("m", "m.eml", "Subject: x\r\n\r\nb", 15, QVTYPE_MESSAGE, "rfc822");
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("Subject: x\r\n\r\nb", p->message);
  QVFreeBody(p);
}

TEST_F(Building, PartFromFileAndDetach) {
  write_host(work("note.txt"), "file text\n");
  BodyPart* p = MimeMakePartFromFile(dos("note.txt").c_str());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(QVTYPE_TEXT, p->type);
  EXPECT_STREQ("note.txt", p->description);
  EXPECT_EQ(10u, p->size);
  QVFreeBody(p);
  EXPECT_EQ(nullptr, MimeMakePartFromFile(dos("missing.txt").c_str()));
  // A parsed multipart message detached from its raw text keeps its parts' data.
  write_host(work("m.eml"),
             "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--B\r\n"
             "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--B--\r\n");
  MessageRecord* msg = MsgLoadFromFile(dos("m.eml").c_str());
  ASSERT_NE(nullptr, msg);
  MsgDetachFromText(msg);
  EXPECT_EQ(nullptr, msg->raw);
  EXPECT_EQ("first", body_of(msg).substr(0, 5));
  ASSERT_TRUE(MsgSetBodyText(msg, "replaced", "PLAIN"));
  EXPECT_EQ("replaced", body_of(msg));
  mail_free_message(msg);
  // A single-part parsed message gets its text into the body.
  write_host(work("t.eml"), "Subject: s\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n");
  msg = MsgLoadFromFile(dos("t.eml").c_str());
  ASSERT_NE(nullptr, msg);
  MsgDetachFromText(msg);
  ASSERT_NE(nullptr, msg->body->contents);
  EXPECT_STREQ("<p>x</p>\r\n", static_cast<char*>(msg->body->contents));
  EXPECT_TRUE(MsgIsMainSubtype(msg, "html"));
  mail_free_message(msg);
}

TEST_F(Building, NewMixedPartAndParameters) {
  BodyPart* mixed = MimeNewMixedPart();
  ASSERT_NE(nullptr, mixed);
  EXPECT_EQ(QVTYPE_MULTIPART, mixed->type);
  EXPECT_STREQ("mixed", mixed->subtype);
  BodyPart* a = QVNewListPart();
  BodyPart* b = QVNewListPart();
  MimeAppendPart(mixed, a);
  MimeAppendPart(mixed, b);
  EXPECT_EQ(a, mixed->contents);
  EXPECT_EQ(b, a->next);
  EXPECT_EQ(nullptr, b->next);
  ParamNode* n = QVNewParameter();
  EXPECT_EQ(n, MimeAddParameter(nullptr, n));
  EXPECT_EQ(n, MimeAddParameter(mixed, n));
  EXPECT_EQ(n, mixed->parameters);
  QVFreeBody(mixed);
}
