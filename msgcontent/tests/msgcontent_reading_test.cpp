// Reading message content: a corpus made by Python's email package (LF and CR LF alike)
// through every reader, with GMime's offsets and Python's texts as the reference, and the edge
// cases of the records and readers built by hand.
#include "msgcontent_fixture.h"

#ifdef QV_HAVE_GMIME
#include "gmime_oracle.h"
#endif

using namespace mctest;

namespace {

class Reading : public Fixture {
 protected:
  MessageRecord* parse_text(const std::string& text) {
    write_host(work("m.eml"), text);
    return MsgLoadFromFile(dos("m.eml").c_str());
  }
  std::string corpus_;
  void make_corpus() {
    corpus_ = root_.host("c/corpus");
    std::filesystem::create_directories(corpus_);
    ASSERT_EQ(0, run("python3 '" + std::string(QV_MSGCONTENT_TEST_DIR) + "/make_corpus.py' '" + corpus_ + "'"));
  }
};

std::string lf(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The leaves of our tree, depth first, as GMime lists them.
void leaves_of(const BodyPart* part, std::vector<const BodyPart*>& out) {
  for (; part; part = part->next) {
    if (part->type == QVTYPE_MULTIPART)
      leaves_of(static_cast<const BodyPart*>(part->contents), out);
    else
      out.push_back(part);
  }
}

std::string expected_header(const std::string& text) {
  size_t crlf_end = text.find("\r\n\r\n"), lf_end = text.find("\n\n");
  if (crlf_end != std::string::npos && (lf_end == std::string::npos || crlf_end < lf_end)) return text.substr(0, crlf_end + 4);
  return text.substr(0, lf_end + 2);
}

const char* const kCorpus[] = {"plain", "qp", "b64", "alternative", "mixed_alt", "image_first", "rfc822", "external", "header8bit"};

}  // namespace

TEST_F(Reading, CorpusReadsLikeGmimeAndPython) {
  if (!have("python3")) GTEST_SKIP() << "python3 missing";
  make_corpus();
  for (const char* name : kCorpus) {
    for (const char* form : {"lf", "crlf"}) {
      SCOPED_TRACE(std::string(name) + "." + form);
      std::string path = corpus_ + "/" + name + "." + form + ".eml";
      std::string text = read_host(path);
      MessageRecord* msg = MsgLoadFromFile(("C:\\CORPUS\\" + std::string(name) + "." + form + ".eml").c_str());
      ASSERT_NE(nullptr, msg);
      EXPECT_EQ(expected_header(text), header_of(msg));
      std::string type = read_host(corpus_ + "/" + name + ".type");
      std::string main_type = type.substr(0, type.find('/')), main_sub = type.substr(type.find('/') + 1);
      EXPECT_TRUE(MsgIsMainType(msg, main_type.c_str()));
      EXPECT_TRUE(MsgIsMainSubtype(msg, main_sub.c_str()));
      std::string body = body_of(msg);
      if (main_type == "text") {
        EXPECT_EQ(lf(read_host(corpus_ + "/" + name + ".payload")), lf(body));
#ifdef QV_HAVE_GMIME
        oracle::Message g = oracle::parse(text, true);
        ASSERT_TRUE(g.ok);
        ASSERT_FALSE(g.leaves.empty());
        BodyPart* main = MsgGetMainPart(msg);
        if (msg->body->type == QVTYPE_MULTIPART) {
          EXPECT_EQ(g.leaves[0].start, static_cast<long>(main->offset));
          EXPECT_EQ(lf(text.substr(g.leaves[0].start, g.leaves[0].end - g.leaves[0].start)), lf(body));
          // Every leaf where GMime has one: the same start, the same bytes up to the line end.
          std::vector<const BodyPart*> ours;
          leaves_of(static_cast<const BodyPart*>(msg->body->contents), ours);
          ASSERT_EQ(g.leaves.size(), ours.size());
          for (size_t i = 0; i < ours.size(); ++i) {
            if (g.leaves[i].start < 0) continue;
            EXPECT_EQ(g.leaves[i].start, static_cast<long>(ours[i]->offset)) << i;
            DWORD n = 0;
            char* copy = MsgCopyPartText(msg, ours[i], &n);
            EXPECT_EQ(lf(text.substr(g.leaves[i].start, g.leaves[i].end - g.leaves[i].start)), lf(text_of(copy, n))) << i;
          }
        }
#endif
        std::string with_header = body_of(msg, TRUE);
        EXPECT_EQ(expected_header(text) + body, with_header);
      } else {
        EXPECT_EQ("", body);  // an image first: only the NUL
      }
      bool html = std::string(name) == "alternative" || std::string(name) == "mixed_alt";
      EXPECT_EQ(html, IsHtmlBody(msg) != 0);
      if (html) {
        char* h = nullptr;
        DWORD hn = 0;
        ASSERT_TRUE(MsgGetHtmlAlternative(msg, &h, &hn, TRUE));
        EXPECT_NE(std::string::npos, text_of(h, hn).find("html"));
      }
      // Quoted-printable decoding in place gives Python's decoded bytes.
      if (main_type == "text" && MimeHasEncoding(MsgGetMainPart(msg), QVENC_QP)) {
        if (std::string(name) == "mixed_alt")
          MsgDecodeQuotedPrintableAlternatives(msg);
        else
          EXPECT_TRUE(MsgDecodeQuotedPrintableBody(msg));
        EXPECT_TRUE(MimeHasEncoding(MsgGetMainPart(msg), QVENC_8BIT));
        EXPECT_EQ(lf(read_host(corpus_ + "/" + name + ".decoded")), lf(body_of(msg)));
      }
      if (std::string(name) == "external") {
        BodyPart* eb = static_cast<BodyPart*>(msg->body->contents)->next;
        AttachmentData* d = MimeDescribeExternalBody(eb);
        ASSERT_NE(nullptr, d);
        EXPECT_NE(std::string::npos, std::string(d->data).find("Host name: ftp.example.org\n"));
        QV_FREE(d->data);
        QV_FREE(d);
      }
      mail_free_message(msg);
    }
  }
}

TEST_F(Reading, LoadDistinguishesMissingEmptyAndUnparsable) {
  MessageRecord* absent = MsgLoadFromFile(dos("none.eml").c_str());
  ASSERT_NE(nullptr, absent);
  EXPECT_EQ(nullptr, absent->raw);
  mail_free_message(absent);
  write_host(work("empty.eml"), "");
  MessageRecord* empty = MsgLoadFromFile(dos("empty.eml").c_str());
  ASSERT_NE(nullptr, empty);
  mail_free_message(empty);
  MessageRecord* fresh = MsgLoadFromFile(nullptr);
  ASSERT_NE(nullptr, fresh);
  mail_free_message(fresh);
}

TEST_F(Reading, HeaderBlockEndsAtTheFirstEmptyLineOfAnyLineEnd) {
  struct Case {
    const char* text;
    const char* header;  // nullptr: no header block
  } cases[] = {
      {"Subject: a\r\n\r\nbody\r\n", "Subject: a\r\n\r\n"},
      {"Subject: a\n\nbody\n", "Subject: a\n\n"},
      {"Subject: a\r\rbody\r", "Subject: a\r\r"},
      {"Subject: a\r\nTo: b@c\r\n", "Subject: a\r\nTo: b@c\r\n"},
      {"\r\nbody\r\n", nullptr},
      {"\nbody\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageRecord* msg = mail_newmessage();
    msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(strlen(c.text) + 1)));
    strcpy(msg->raw, c.text);
    DWORD n = 12345;
    char* h = MsgGetHeaderText(msg, &n);
    if (!c.header) {
      EXPECT_EQ(nullptr, h);
    } else {
      EXPECT_EQ(std::string(c.header), text_of(h, n));
      EXPECT_EQ(strlen(c.header), n);
    }
    mail_free_message(msg);
  }
}

TEST_F(Reading, HeaderAndBodyCopiesKeepNulBytes) {
  std::string text("X-A: 1\0 2\r\nSubject: s\r\n\r\nbo\0dy\r\n", 31);
  MessageRecord* msg = mail_newmessage();
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
  memcpy(msg->raw, text.data(), text.size() + 1);
  msg->header_length = static_cast<uint32_t>(text.find("\r\n\r\n") + 4);  // as a parse sets it
  std::string header = header_of(msg);
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\n") + 4), header);
  // A built body whose size counts a NUL.
  if (!msg->body) msg->body = QVNewBody();
  BodyPart* body = msg->body;
  body->type = QVTYPE_TEXT;
  body->contents = QV_MALLOC(6);
  memcpy(body->contents, "ab\0cd", 6);
  body->size = 5;
  EXPECT_EQ(std::string("ab\0cd", 5), body_of(msg));
  mail_free_message(msg);
}

TEST_F(Reading, SubtypeTestsTreatAMissingSubtypeAsPlain) {
  BodyPart part = {};
  for (const char* name : {"PLAIN", "plain", "Plain"}) EXPECT_TRUE(MimeIsSubtype(&part, name));
  EXPECT_FALSE(MimeIsSubtype(&part, "HTML"));
  EXPECT_FALSE(MimeIsSubtype(nullptr, "PLAIN"));
  part.encoding = QVENC_BASE64;
  EXPECT_TRUE(MimeHasEncoding(&part, 3));
  EXPECT_FALSE(MimeHasEncoding(nullptr, 3));
  EXPECT_EQ(nullptr, MsgGetMainSubtype(nullptr));
  EXPECT_FALSE(IsHtmlBody(nullptr));
}

TEST_F(Reading, ExternalBodyDescriptionWithOnlyAccessTypeAndName) {
  MessageRecord* msg = parse_text(
      "Content-Type: message/external-body; access-type=FTP; name=\"x.zip\"\r\n\r\nContent-Type: application/zip\r\n\r\n");
  ASSERT_NE(nullptr, msg);
  AttachmentData* d = MimeDescribeExternalBody(msg->body);
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ(
      "This attachment is a pointer to the actual document.\nYou can retrieve this attachment by  FTP:\n\n"
      "File name: x.zip\nHost name: \nFile path: \nExpire: \n\n",
      d->data);
  EXPECT_EQ(strlen(d->data), d->length);
  QV_FREE(d->data);
  QV_FREE(d);
  EXPECT_EQ(nullptr, MimeDescribeExternalBody(nullptr));
  mail_free_message(msg);
}

TEST_F(Reading, QuotedPrintablePartDecodesInsideTheRawText) {
  std::string text =
      "Content-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\nContent-Type: text/plain\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9 =3D ok=\r\n done\r\n--XX--\r\n";
  MessageRecord* msg = parse_text(text);
  ASSERT_NE(nullptr, msg);
  BodyPart* p = static_cast<BodyPart*>(msg->body->contents);
  ASSERT_NE(nullptr, p);
  uint32_t old_size = p->size;
  char after = msg->raw[p->offset + old_size];
  EXPECT_TRUE(MsgDecodeQuotedPrintableBody(msg));
  EXPECT_EQ(QVENC_8BIT, p->encoding);
  EXPECT_LT(p->size, old_size);
  EXPECT_EQ(after, msg->raw[p->offset + old_size]);
  EXPECT_EQ("Caf\xe9 = ok done", std::string(msg->raw + p->offset, p->size).substr(0, 14));
  mail_free_message(msg);
}

TEST_F(Reading, PartNamesExtensionsAndLocations) {
  MessageRecord* msg = parse_text(
      "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nt\n--B\n"
      "Content-Type: image/gif; name=\"pic.GIF\"\nContent-Location: http://x/pic.gif\n\nGIF\n--B\n"
      "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"r.tar.gz\"\n\nz\n--B\n"
      "Content-Type: application/pdf\n\n%PDF\n--B--\n");
  ASSERT_NE(nullptr, msg);
  BodyPart* text = static_cast<BodyPart*>(msg->body->contents);
  BodyPart* gif = text->next;
  BodyPart* tgz = gif->next;
  BodyPart* pdf = tgz->next;
  CString s;
  EXPECT_TRUE(MimeGetPartName(s, gif));
  EXPECT_STREQ("pic.GIF", s);
  char ext[64];
  EXPECT_STREQ("GIF", MimeGetPartExtension(gif, ext));
  EXPECT_TRUE(MimeGetPartName(s, tgz));
  EXPECT_STREQ("r.tar.gz", s);
  EXPECT_STREQ("gz", MimeGetPartExtension(tgz, ext));
  EXPECT_EQ(nullptr, MimeGetPartExtension(pdf, ext));
  // A made-up name names a file in the temporary directory but does not create it.
  EXPECT_TRUE(MimeGetPartName(s, pdf));
  EXPECT_NE(nullptr, strstr(s, ".pdf"));
  EXPECT_FALSE(std::filesystem::exists(platform::dos_to_host(s)));
  if (MimeGetContentLocation(s, gif)) {
    EXPECT_STREQ("http://x/pic.gif", s);
  }
  EXPECT_FALSE(MimeGetContentLocation(s, pdf));
  mail_free_message(msg);
}

TEST_F(Reading, ExtraFieldLookups) {
  MessageRecord* msg = parse_text("Subject: s\nFollowup-To: comp.mail\nX-Face: abc\n\nb\n");
  ASSERT_NE(nullptr, msg);
  EXPECT_STREQ("comp.mail", MsgGetFollowupTo(msg));
  LPCSTR face = nullptr;
  EXPECT_TRUE(MsgGetXFace(msg, &face));
  EXPECT_STREQ("abc", face);
  EXPECT_STREQ("comp.mail", ParamGetValue(QVFindParameter("followup-to", MsgGetExtraHeaders(msg))));
  MsgRemoveExtraHeader(msg, "X-FACE");
  face = "untouched";
  EXPECT_FALSE(MsgGetXFace(msg, &face));
  EXPECT_STREQ("untouched", face);
  mail_free_message(msg);
}

TEST_F(Reading, MpackMessageAndUuencodedAttachmentData) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>((i * 7919) & 0xFF);
  write_host(work("data.bin"), data);
  if (have("mpack")) {
    write_host(work("desc.txt"), "The file you asked for.\n");
    ASSERT_EQ(0, run("cd '" + work("") + "' && mpack -s files -d desc.txt -o mp.eml data.bin >/dev/null"));
    MessageRecord* msg = MsgLoadFromFile(dos("mp.eml").c_str());
    ASSERT_NE(nullptr, msg);
    EXPECT_TRUE(MsgIsMainType(msg, "text"));
    EXPECT_NE(std::string::npos, body_of(msg).find("The file you asked for."));
    BodyPart* att = static_cast<BodyPart*>(msg->body->contents)->next;
    ASSERT_NE(nullptr, att);
    AttachmentData* d = GetAttachmentData(msg, att);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(data, std::string(d->data, d->length));
    QV_FREE(d->data);
    QV_FREE(d);
    mail_free_message(msg);
  }
  // A text part that carries a uuencoded block comes out decoded.
  ASSERT_EQ(0, UuencodeFile(dos("data.bin").c_str(), dos("data.uue").c_str()));
  std::string message = "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n--B\r\n"
                        "Content-Type: text/plain; name=\"data.uue\"\r\n\r\n" +
                        read_host(work("data.uue")) + "--B--\r\n";
  MessageRecord* msg = parse_text(message);
  ASSERT_NE(nullptr, msg);
  BodyPart* att = static_cast<BodyPart*>(msg->body->contents)->next;
  AttachmentData* d = GetAttachmentData(msg, att);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(data, std::string(d->data, d->length));
  QV_FREE(d->data);
  QV_FREE(d);
  mail_free_message(msg);
}

// Inputs the fuzzers found, run through the same readers.
TEST_F(Reading, FuzzFoundMessagesReadCleanly) {
  for (auto& entry : std::filesystem::directory_iterator(std::string(QV_MSGCONTENT_TEST_DIR) + "/fuzz_cases")) {
    if (entry.path().filename().string().rfind("message-", 0) != 0) continue;
    SCOPED_TRACE(entry.path().string());
    std::string text = read_host(entry.path().string());
    MessageRecord* msg = mail_newmessage();
    msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
    memcpy(msg->raw, text.data(), text.size());
    msg->raw[text.size()] = '\0';
    if (QVParseMessage(msg, 0)) {
      header_of(msg);
      body_of(msg, TRUE);
      MsgDecodeQuotedPrintableBody(msg);
      MsgDecodeQuotedPrintableAlternatives(msg);
      body_of(msg);
      MsgDetachFromText(msg);
      body_of(msg);
    }
    mail_free_message(msg);
  }
}

TEST_F(Reading, MuttMessageWithAnAttachment) {
  if (!have("mutt")) GTEST_SKIP() << "mutt missing";
  std::string data("bin\0\x01\xff data", 11);
  write_host(work("f.bin"), data);
  write_host(work("sm.sh"), "#!/bin/sh\ncat > '" + work("mutt.eml") + "'\n");
  run("chmod +x '" + work("sm.sh") + "'");
  ASSERT_EQ(0, run("printf 'K\\366ln body\\n' | HOME='" + work("") + "' mutt -n -F /dev/null -e 'set sendmail=\"" +
                   work("sm.sh") + "\"' -e 'set from=\"Ann <ann@x.org>\"' -e 'set use_from=yes' " +
                   "-e 'set send_charset=\"iso-8859-1\"' -s 'mutt message' -a '" + work("f.bin") +
                   "' -- bob@x.org >/dev/null 2>&1"));
  std::string text = read_host(work("mutt.eml"));
  ASSERT_FALSE(text.empty());
  MessageRecord* msg = MsgLoadFromFile(dos("mutt.eml").c_str());
  ASSERT_NE(nullptr, msg);
  EXPECT_EQ(expected_header(text), header_of(msg));
  MsgDecodeQuotedPrintableBody(msg);
  EXPECT_NE(std::string::npos, body_of(msg).find("ln body"));
  BodyPart* att = static_cast<BodyPart*>(msg->body->contents)->next;
  ASSERT_NE(nullptr, att);
  CString name;
  EXPECT_TRUE(MimeGetPartName(name, att));
  EXPECT_STREQ("f.bin", name);
  AttachmentData* d = GetAttachmentData(msg, att);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(data, std::string(d->data, d->length));
  QV_FREE(d->data);
  QV_FREE(d);
#ifdef QV_HAVE_GMIME
  oracle::Message g = oracle::parse(text, true);
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(2u, g.leaves.size());
  EXPECT_EQ(g.leaves[1].start, static_cast<long>(att->offset));
#endif
  mail_free_message(msg);
}
