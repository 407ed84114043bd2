// The message as an HTML document, written through the real text-to-HTML converter of the
// HTML view library (loaded by name): golden documents for the wrap rules, paragraphs, header
// blocks, HTML and image bodies, attachment links and the escaping of outside text.
#include "msgcontent/html_writer.h"

#include <htmlview/texttohtml.h>

#include <platform/paths.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fake_host.h"
#include "msgcontent_fixture.h"

using namespace mctest;

namespace {

// Parses messages from text, renders them as HTML documents and compares the bytes of the files
// written. Parsed messages stay with the fixture until TearDown, and the temporary files of the
// latest rendering are listed in temps_, saved parts first and the document last. Tests of the
// lower-level writers skip the message and feed a Converter, whose sink collects the output in
// memory. The view flags are shared within a test, so one that renders several kinds switches bits
// between calls.
class HtmlWriter : public Fixture {
 protected:
  void SetUp() override {
    flags_ = CEDITVIEWFLAGS::Create();
    ASSERT_NE(nullptr, flags_);
  }
  void TearDown() override {
    for (MessageRecord* m : messages_) mail_free_message(m);
    flags_->Release();
  }
  MessageRecord* parse(const std::string& lf_text) {
    // Numbered by the messages parsed so far, so a later message of the same test does not
    // overwrite the file of an earlier one.
    std::string name = "m" + std::to_string(messages_.size()) + ".eml";
    // Test messages are written with bare LF and get the CR of a mail file here.
    write_host(work(name), crlf(lf_text));
    MessageRecord* msg = MsgLoadFromFile(dos(name).c_str());
    if (msg) messages_.push_back(msg);
    return msg;
  }
  // Renders and answers the document's bytes ("" when the writer failed).
  std::string render(MessageRecord* msg, int16_t wrap = -1, BOOL header = FALSE, FakeHost* host = nullptr) {
    CString path;
    // Emptied first, so the list describes this rendering alone and a test can count its files.
    temps_.RemoveAll();
    if (!RenderMessageAsHtml(flags_, msg, path, &temps_, host, wrap, header)) return "";
    path_ = static_cast<const char*>(path);
    return read_host(platform::dos_to_host(path));
  }
  std::vector<std::string> temp_list() {
    std::vector<std::string> out;
    for (POSITION p = temps_.GetHeadPosition(); p;) out.push_back(static_cast<const char*>(temps_.GetNext(p)));
    return out;
  }
  IEDITVIEWFLAGS* flags_ = nullptr;
  std::vector<MessageRecord*> messages_;
  CStringList temps_;
  std::string path_;
};

// A converter of the real library, for the writers that take one.
struct Converter {
  // Creates the converter through the library's exported function and attaches the sink before any
  // output is produced. If the export is missing or fails, c stays null, so tests check it before
  // use.
  Converter() {
    HINSTANCE lib = msgcontent::html_view_module();
    auto create = reinterpret_cast<CQVTEXTTOHTML* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(lib, "TextToHTMLCreate")));
    c = create ? create() : nullptr;
    if (c) {
      c->INIT(8191);
      c->ATTACH(&sink);
      c->SETFORMATING(1, 3);
    }
  }
  ~Converter() {
    if (c) {
      // Detached before it is destroyed, so the converter lets go of the sink, which is a member
      // of this object. Destruction goes through the same library that created it.
      c->DETACH();
      auto destroy = reinterpret_cast<WORD (*)(CQVTEXTTOHTML*)>(
          reinterpret_cast<void*>(GetProcAddress(msgcontent::html_view_module(), "TextToHTMLDestroy")));
      if (destroy) destroy(c);
    }
  }
  // Closes the formatting and ends the data before the bytes are read, so what is compared is
  // finished output. Call it once, after the last write.
  std::string finish() {
    c->SETFORMATING(0, 4);
    c->ONENDDATA();
    return sink.bytes;
  }
  struct Sink : CQVDATATARGET {
    std::string bytes;
    int ONPROCESSDATA(CQVBUFFER& b) override {
      // Output may come in several pieces; each is appended by its length, so a zero byte would
      // not cut the text short.
      bytes.append(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
      return 1;
    }
  } sink;
  CQVTEXTTOHTML* c = nullptr;
};

// A line breaks after the blank that precedes the word that would overrun. At 8, "alpha beta" has
// 10 characters and is cut after "alpha "; at 10, "beta gamma" fits exactly and stays together. A
// word of 25 letters is kept whole, and the break comes at the next blank. An empty line starts a
// new PRE block, while a single line end becomes <BR>.
TEST_F(HtmlWriter, WrapRulesCutAtBlanksAndNeverSplitAWord) {
  struct Case {
    LONG wrap;
    const char* text;
    const char* html;
  } cases[] = {
      {-1, "alpha beta gamma", "<PRE>alpha beta gamma</PRE>\r\n"},
      {8, "alpha beta gamma", "<PRE>alpha \r\nbeta \r\ngamma</PRE>\r\n"},
      {10, "alpha beta gamma", "<PRE>alpha \r\nbeta gamma</PRE>\r\n"},
      {10, "abcdefghijklmnopqrstuvwxy", "<PRE>abcdefghijklmnopqrstuvwxy</PRE>\r\n"},
      {10, "abcdefghijklmnopqrstuvwxy end", "<PRE>abcdefghijklmnopqrstuvwxy \r\nend</PRE>\r\n"},
      {-1, "\r\nafter", "<P><PRE>after</PRE>\r\n"},
      {-1, "one\r\n\r\ntwo", "<PRE>one</PRE>\r\n<PRE>two</PRE>\r\n"},
      {-1, "one\r\ntwo", "<PRE>one<BR>two</PRE>\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Converter conv;
    ASSERT_NE(nullptr, conv.c);
    RenderPlainTextAsHtml(conv.c, CHugeString(k.text), k.wrap);
    EXPECT_EQ(k.html, conv.finish());
  }
}

TEST_F(HtmlWriter, FindInHugeTextFindsOnlyWholeMatches) {
  EXPECT_EQ(3, FindInHugeText("abcdef", 6, "de", 2));
  // Only five of the six characters are offered, so "ef" at offset 4 would reach past the end and
  // does not count.
  EXPECT_EQ(-1, FindInHugeText("abcdef", 5, "ef", 2));
  EXPECT_EQ(-1, FindInHugeText("ab", 2, "abc", 3));
  EXPECT_EQ(0, FindInHugeText("\r\n\r\n", 4, "\r\n\r\n", 4));
}

TEST_F(HtmlWriter, PlainBodyIsEscapedAndHasNoDocumentElements) {
  MessageRecord* msg = parse("From: a@b.c\nSubject: s\n\n<script>alert(1)</script> & \"q\"\n\nsecond\n");
  ASSERT_NE(nullptr, msg);
  std::string html = render(msg);
  EXPECT_EQ("<PRE>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;</PRE>\r\n<PRE>second<BR></PRE>\r\n", html);
  EXPECT_EQ(std::string::npos, html.find("<HTML>"));
  EXPECT_EQ(std::string::npos, html.find("<BODY>"));
  std::vector<std::string> list = temp_list();
  // Even with no saved parts the document itself is on the list, so a caller that deletes the
  // listed files removes it as well.
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(path_, list.back());
  EXPECT_EQ(".htm", path_.substr(path_.size() - 4));
}

// At 200000 bytes the body is well past what a 16-bit length can hold, so a count cut to 16 bits
// would show as missing text.
TEST_F(HtmlWriter, HtmlBodyOver64KBPassesThroughByteForByte) {
  std::string body = "<p>start</p>";
  while (body.size() < 200000) body += "<b>x &amp; y</b> <i>z</i>\r\n";
  MessageRecord* msg = parse("From: a@b.c\nMIME-Version: 1.0\nContent-Type: text/html\n\n" + body);
  ASSERT_NE(nullptr, msg);
  std::string html = render(msg);
  // The body already has CR LF line ends and parse() adds another CR, so the document must hold CR
  // CR LF; any tidying of line ends would fail here.
  EXPECT_EQ(crlf(body), html);
  // The document is the file the temporary name was made as: this user's alone, and holding
  // exactly the document's bytes.
  std::error_code error;
  const std::string host = platform::dos_to_host(path_.c_str());
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(host, error).permissions());
  EXPECT_EQ(html.size(), std::filesystem::file_size(host, error));
}

// The body reaches the document as the message's readers show it: its transfer encoding
// undone and its character set converted, whether the writer can pass the message's own bytes
// on or has to convert them first.
TEST_F(HtmlWriter, EncodedAndConvertedBodiesReachTheDocumentAsShown) {
  struct Case {
    const char* name;
    const char* message;
    const char* inside;  // what the document must hold, in the code page (windows-1252)
  } cases[] = {
      {"html as is", "Content-Type: text/html\n\n<p>caf\xe9 &amp; <b>bar</b></p>\n", "<p>caf\xe9 &amp; <b>bar</b></p>"},
      {"html quoted-printable", "Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
                                "<p>a=3Db &amp; soft=\nbreak</p>\n", "<p>a=b &amp; softbreak</p>"},
      {"html base64", "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\n"
                      "PHA+YmFzZSA2NCAmYW1wOyA8Yj5ib2xkPC9iPjwvcD4K\n", "<p>base 64 &amp; <b>bold</b></p>"},
      {"html in utf-8", "Content-Type: text/html; charset=utf-8\n\n<p>caf\xc3\xa9 \xe2\x82\xac</p>\n",
       "<p>caf\xe9 \x80</p>"},
      {"html alternative", "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                           "plain side\n--b\nContent-Type: text/html; charset=iso-8859-15\n"
                           "Content-Transfer-Encoding: quoted-printable\n\n<p>euro =A4</p>\n--b--\n",
       "<p>euro \x80</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecord* msg = parse(std::string("From: a@b.c\nMIME-Version: 1.0\n") + c.message);
    ASSERT_NE(nullptr, msg);
    char* shown = nullptr;
    DWORD n = 0;
    // Follows the order the writer has to use: the HTML alternative if there is one, otherwise the
    // body as shown. That makes the readers' text the yardstick for the document.
    if (!MsgGetShownHtmlAlternative(msg, &shown, &n)) shown = MsgGetShownBodyText(msg, &n, FALSE);
    ASSERT_NE(nullptr, shown);
    std::string want(shown, n);
    QVFreeText(shown);
    std::string html = render(msg);
    EXPECT_NE(std::string::npos, html.find(c.inside));
    // Stops here if the document is shorter; the subtraction below is unsigned and would wrap
    // round.
    ASSERT_GE(html.size(), want.size());
    EXPECT_EQ(want, html.substr(html.size() - want.size()));
    const bool declared = MimeDeclaresOtherCharset(MsgGetShownHtmlPart(msg));
    // A Content-Type meta line is put in front only when the part declares another character set,
    // because the converted text no longer matches that declaration. Without it the document is
    // exactly the shown text.
    EXPECT_EQ(declared, html.rfind("<meta http-equiv=\"Content-Type\"", 0) == 0);
    EXPECT_EQ(html.size() == want.size(), !declared);
  }
  // A plain body in quoted-printable reads as the same text sent unencoded.
  MessageRecord* encoded = parse("From: a@b.c\nMIME-Version: 1.0\nContent-Type: text/plain\n"
                                 "Content-Transfer-Encoding: quoted-printable\n\n1 =3C 2 & soft=\nbreak\n\nnext\n");
  MessageRecord* plain = parse("From: a@b.c\n\n1 < 2 & softbreak\n\nnext\n");
  ASSERT_NE(nullptr, encoded);
  ASSERT_NE(nullptr, plain);
  // Decoding comes before escaping and paragraph splitting: =3C turns into a < that is then
  // escaped, and the soft line end joins "soft" and "break" into one word.
  EXPECT_EQ(render(plain), render(encoded));
}

TEST_F(HtmlWriter, ImageBodyIsSavedAndLinkedInline) {
  MessageRecord* msg = parse(
      "From: a@b.c\nMIME-Version: 1.0\nContent-Type: image/png; name=\"pic.png\"\n"
      "Content-Transfer-Encoding: base64\n\naGVsbG8gaW1hZ2U=\n");
  ASSERT_NE(nullptr, msg);
  std::string html = render(msg);
  std::vector<std::string> list = temp_list();
  // The saved image comes first and the document last; the image keeps an extension that fits its
  // type.
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(".png", list[0].substr(list[0].size() - 4));
  EXPECT_EQ("hello image", read_host(platform::dos_to_host(list[0].c_str())));
  EXPECT_NE(std::string::npos, html.find("<IMG")) << html;
  EXPECT_NE(std::string::npos, html.find(list[0])) << html;
}

TEST_F(HtmlWriter, HeaderBlockOfMailAndOfArticleWithQuotedLocation) {
  MessageRecord* msg = parse(
      "From: Ann <ann@example.org>\nTo: bob@example.net\nSubject: <b>hi</b>\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n"
      "Newsgroups: comp.test\n\nbody\n");
  ASSERT_NE(nullptr, msg);
  flags_->SETEDITVIEWFLAG(0, 0x20 | 0x4);
  std::string mail = render(msg, -1, TRUE);
  // The block opens the document, ahead of the body, and has its own order: Subject and Date come
  // before To, although the message has To first. Header text is escaped, so the tags in the
  // subject show as characters.
  EXPECT_EQ(0u, mail.find("<P><HR>\r\n<B>From: </B>Ann &lt;ann@example.org&gt;<BR>"
                          "<B>Subject: </B>&lt;b&gt;hi&lt;/b&gt;<BR>"
                          "<B>Date: </B>Mon, 1 Jan 2024 10:00:00 +0000<BR>"
                          "<B>To: </B>bob@example.net<BR>"
                          "<B>Newsgroups: </B>comp.test<BR>"))
      << mail;
  EXPECT_NE(std::string::npos, mail.find("--- End of Original Message<HR> \r\n")) << mail;

  // Swaps the mail bit for the article bit and leaves the forward bit set, so only the kind of
  // original changes.
  flags_->CLEAREDITVIEWFLAG(0, 0x4);
  flags_->SETEDITVIEWFLAG(0, 0x8);
  FakeHost host;
  // A location with a quote and a tag in it: unescaped, the quote would end the HREF value and the
  // rest would become markup.
  host.props[EVPROP_ARTICLE_LOCATION] = "news://h/\"><script>x</script>";
  std::string article = render(msg, -1, TRUE, &host);
  EXPECT_NE(std::string::npos,
            article.find("<B>Subject: </B><BR><A HREF=\"news://h/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\"><B>"
                         "&lt;b&gt;hi&lt;/b&gt;</B></A><BR>"))
      << article;
  EXPECT_EQ(std::string::npos, article.find("<script>"));
}

// The block needs both the header argument and a flag that asks for the original: first the flag
// is set without the argument, then the argument is given with the reply bit alone.
TEST_F(HtmlWriter, HeaderSwitchOffOrNoQuotingFlagsGiveNoHeaderBlock) {
  MessageRecord* msg = parse("From: a@b.c\nSubject: s\n\nbody\n");
  ASSERT_NE(nullptr, msg);
  flags_->SETEDITVIEWFLAG(0, 0x20);
  EXPECT_EQ("<PRE>body<BR></PRE>\r\n", render(msg, -1, FALSE));
  flags_->CLEAREDITVIEWFLAG(0, 0x20);
  flags_->SETEDITVIEWFLAG(0, 0x40);  // reply without the original-included flag
  EXPECT_EQ("<PRE>body<BR></PRE>\r\n", render(msg, -1, TRUE));
}

// One part for each attachment rule: an alternative that supplies the body, a plain PNG, an
// x-tiff, a GIF with a Content-Location, an HTML page whose name holds a quote and angle brackets,
// and a binary.
const char* kAttachments =
    "From: a@b.c\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n"
    "--XX\nContent-Type: multipart/alternative; boundary=YY\n\n"
    "--YY\nContent-Type: text/plain\n\nplain body\n"
    "--YY\nContent-Type: text/html\n\n<p>html alt</p>\n"
    "--YY--\n"
    "--XX\nContent-Type: image/png; name=\"a.png\"\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n"
    "--XX\nContent-Type: image/x-tiff; name=\"b.tif\"\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n"
    "--XX\nContent-Type: image/gif; name=\"c.gif\"\nContent-Location: http://x/c.gif\n"
    "Content-Transfer-Encoding: base64\n\naGVsbG8=\n"
    "--XX\nContent-Type: text/html; name=\"d\\\"><x.h<tm\"\n\n<p>page</p>\n"
    "--XX\nContent-Type: application/octet-stream; name=\"e.bin\"\n\nbin\n"
    "--XX--\n";

TEST_F(HtmlWriter, AttachmentsLinkOnlyHtmlAndPlainImages) {
  MessageRecord* msg = parse(kAttachments);
  ASSERT_NE(nullptr, msg);
  std::string html = render(msg);
  std::vector<std::string> list = temp_list();
  // a.png and the HTML page; the x-tiff, the located image, the binary and the alternative stay out.
  ASSERT_EQ(3u, list.size()) << html;
  EXPECT_EQ(".png", list[0].substr(list[0].size() - 4));
  EXPECT_EQ("hello", read_host(platform::dos_to_host(list[0].c_str())));
  EXPECT_EQ(0u, std::count(html.begin(), html.end(), '\0'));
  // The page's name contains "<x", so finding that raw in the document would mean the name was
  // written without escaping.
  EXPECT_EQ(std::string::npos, html.find("<x")) << html;
  // The HTML alternative is the body; it is not repeated as an attachment.
  EXPECT_EQ(0u, html.find("<p>html alt</p>")) << html;
  // The search starts at offset 4 because the body's own "html alt" begins at 3; a hit from there
  // on would be a second copy.
  EXPECT_EQ(std::string::npos, html.find("html alt", 4)) << html;
  // One rule stands before each linked attachment, so two rules mean the image and the page.
  EXPECT_EQ(2, [&] {
    int n = 0;
    for (size_t p = 0; (p = html.find("<HR> \r\n", p)) != std::string::npos; ++p) ++n;
    return n;
  }());
  EXPECT_NE(std::string::npos, html.find("\"/" + list[0] + "\"")) << html;
  // The line end before a boundary belongs to the boundary, so the saved page has none.
  EXPECT_EQ("<p>page</p>", read_host(platform::dos_to_host(list[1].c_str())));
}

TEST_F(HtmlWriter, ComposeReplyAndForwardAppendNoAttachments) {
  MessageRecord* msg = parse(kAttachments);
  ASSERT_NE(nullptr, msg);
  for (DWORD bit : {0x2u, 0x40u, 0x20u}) {
    flags_->SETEDITVIEWFLAG(0, bit);
    std::string html = render(msg);
    EXPECT_EQ(1u, temp_list().size()) << bit;
    EXPECT_EQ(std::string::npos, html.find("<HR>")) << bit;
    // Cleared again so that the next round tests its bit alone.
    flags_->CLEAREDITVIEWFLAG(0, bit);
  }
}

TEST_F(HtmlWriter, FailureLeavesNoHalfWrittenFileAndListUnchanged) {
  // An image part with no data cannot be saved, which makes the rendering fail on the way.
  MessageRecord* msg = parse("From: a@b.c\nMIME-Version: 1.0\nContent-Type: image/png\n"
                             "Content-Transfer-Encoding: base64\n\n\n");
  ASSERT_NE(nullptr, msg);
  auto count_htm = [&] {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(root_.host("c/temp")))
      if (e.path().extension() == ".htm" || e.path().extension() == ".HTM") ++n;
    return n;
  };
  int before = count_htm();
  CString path = "unchanged";
  CStringList list;
  EXPECT_FALSE(RenderMessageAsHtml(flags_, msg, path, &list, nullptr, -1, FALSE));
  // The output arguments are changed only on success: the path keeps its old text, the list stays
  // empty, and no .htm file remains, so the caller has nothing to clean up.
  EXPECT_STREQ("unchanged", path);
  EXPECT_EQ(0, list.GetCount());
  EXPECT_EQ(before, count_htm());
  EXPECT_FALSE(RenderMessageAsHtml(nullptr, msg, path, &list, nullptr, -1, FALSE));
  EXPECT_FALSE(RenderMessageAsHtml(flags_, nullptr, path, &list, nullptr, -1, FALSE));
}

TEST_F(HtmlWriter, HeaderLineAddressTextAndComment) {
  Converter conv;
  ASSERT_NE(nullptr, conv.c);
  // An unknown string number is refused before anything is written; the finished text below starts
  // with the line that follows.
  EXPECT_FALSE(RenderHeaderLine(conv.c, 9999, "x", TRUE));
  EXPECT_TRUE(RenderHeaderLine(conv.c, 118, "a<b", FALSE));
  EXPECT_TRUE(RenderHtmlComment(conv.c, "note"));
  // An empty comment answers FALSE and leaves no empty comment mark in the output.
  EXPECT_FALSE(RenderHtmlComment(conv.c, ""));
  EXPECT_EQ("To: a&lt;b<BR><!--note-->", conv.finish());
  char* text = nullptr;
  // A null list gives -1 and not a length, so callers can tell it from a text.
  EXPECT_EQ(-1, GetAddressListText(nullptr, &text));
  AddressNode* list = QVParseAddressList(nullptr, "x@y.z, Bob <b@c.d>", nullptr, 0);
  LONG n = GetAddressListText(list, &text);
  ASSERT_GT(n, 0);
  // The returned length leaves out the closing zero, and the text belongs to the caller, who frees
  // it.
  EXPECT_EQ(static_cast<size_t>(n), strlen(text));
  QV_FREE(text);
  QVFreeAddress(list);
}

}  // namespace
