// The text-to-HTML converter: golden outputs for links, breaks, paragraphs and escapes and for text that tries
// to inject markup, the same HTML for every split of the input, bounded buffers, and the
// output parsed back into the expected tree.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/texttohtml.h>
#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Collector : public CQVDATATARGET {
 public:
  int ONPROCESSDATA(CQVBUFFER& data) override {
    blocks.emplace_back(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
    text += blocks.back();
    return 1;
  }
  std::vector<std::string> blocks;
  std::string text;
};

std::string Convert(const std::string& input, const std::vector<size_t>& cuts = {}, WORD links = 1,
                    DWORD format = 3, WORD out_size = 4096) {
  CTEXTTOHTML c;
  EXPECT_EQ(c.INIT(out_size), 1);
  c.ONINIT();
  c.SETFORMATING(links, format);
  Collector target;
  c.ATTACH(&target);
  c.ONBEGINDATA();
  size_t at = 0;
  std::vector<size_t> all = cuts;
  all.push_back(input.size());
  for (size_t cut : all) {
    CQVBUFFER block(input.data() + at, static_cast<uint32_t>(cut - at), FALSE);
    c.ONPROCESSDATA(block);
    at = cut;
  }
  c.ONENDDATA();
  c.DETACH();
  return target.text;
}

}  // namespace

TEST(HtmlTextToHtml, GoldenOutputs) {
  struct { const char* name; std::string in; std::string out; WORD links; DWORD format; } cases[] = {
      {"empty", "", "<P>\r\n</P>\r\n", 1, 3},
      {"escapes", "a<b & \"c\">d", "<P>\r\na&lt;b &amp; &quot;c&quot;&gt;d</P>\r\n", 1, 3},
      {"bracketed url", "see <http://x/y> ok",
       "<P>\r\nsee &lt;http://x/y&gt; ok</P>\r\n", 1, 3},
      {"parenthesis", "(http://h/p)", "<P>\r\n(<A HREF=\"http://h/p\">http://h/p</A>)</P>\r\n", 1, 3},
      {"full stop", "go www.Example.org. now",
       "<P>\r\ngo <A HREF=\"http://www.Example.org\">www.Example.org</A>. now</P>\r\n", 1, 3},
      {"colon", "at ftp://h/:", "<P>\r\nat <A HREF=\"ftp://h/\">ftp://h/</A>:</P>\r\n", 1, 3},
      {"capital www", "WWW.H.COM x", "<P>\r\n<A HREF=\"http://WWW.H.COM\">WWW.H.COM</A> x</P>\r\n", 1, 3},
      {"www after stop", "a.www.h", "<P>\r\na.www.h</P>\r\n", 1, 3},
      {"mailto at end", "mail mailto:a@b", "<P>\r\nmail <A HREF=\"mailto:a@b\">mailto:a@b</A></P>\r\n", 1, 3},
      {"lines and paragraphs", "a\r\nb\n\nc\rd",
       "<P>\r\na<BR>\r\nb<BR>\r\n<BR>\r\n</P>\r\n<P>\r\nc<BR>\r\nd</P>\r\n", 1, 3},
      {"no breaks", "a\nb", "<P>\r\na b</P>\r\n", 1, 2},
      {"pass-through", "<b>x</b>\n\n", "<b>x</b>\n\n", 1, 7},
      {"links off", "http://h <i>", "<P>\r\nhttp://h &lt;i&gt;</P>\r\n", 0, 3},
      // Text that tries to break out of a link's reference or text.
      {"quote in url", "http://h/\"onclick=\"x", "<P>\r\n<A HREF=\"http://h/\">http://h/</A>&quot;onclick=&quot;x</P>\r\n", 1, 3},
      {"markup after url", "http://h/<script>x", "<P>\r\n<A HREF=\"http://h/\">http://h/</A>&lt;script&gt;x</P>\r\n", 1, 3},
      {"ampersand in url", "http://h/?a=1&b=2", "<P>\r\n<A HREF=\"http://h/?a=1&amp;b=2\">http://h/?a=1&amp;b=2</A></P>\r\n", 1, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.in, {}, c.links, c.format), c.out) << c.name;
    for (size_t cut = 1; cut < c.in.size(); ++cut) {
      EXPECT_EQ(Convert(c.in, {cut}, c.links, c.format), c.out) << c.name << " split at " << cut;
    }
  }
}

TEST(HtmlTextToHtml, SameHtmlHoweverSplit) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "Line " + std::to_string(i) + " see http://host/p" + std::to_string(i) + ". and <tag " +
            std::to_string(i) + ">\r\n";
    if (i % 7 == 0) text += "\r\n";
    if (i % 11 == 0) text += "\n\n\r";
  }
  std::string whole = Convert(text);
  for (size_t step : {1u, 2u, 3u, 7u, 8u, 9u, 100u, 4047u}) {
    std::vector<size_t> cuts;
    for (size_t at = step; at < text.size(); at += step) cuts.push_back(at);
    EXPECT_EQ(Convert(text, cuts), whole) << step;
  }
  // Small output blocks deliver the same bytes, none lost at an exactly full block.
  EXPECT_EQ(Convert(text, {}, 1, 3, 7), whole);
  EXPECT_EQ(Convert(text, {}, 1, 3, 1), whole);
}

TEST(HtmlTextToHtml, BoundedLinkAndInput) {
  std::string url = "http://h/" + std::string(5000, 'u');
  std::string out = Convert(url + " end");
  EXPECT_NE(out.find("<A HREF=\"http://h/" + std::string(4048 - 9, 'u') + "\">"), std::string::npos);
  EXPECT_NE(out.find("</A>" + std::string(5000 - (4048 - 9), 'u') + " end"), std::string::npos);
  // A block larger than the input buffer is taken in pieces.
  std::string big(100000, 'z');
  EXPECT_EQ(Convert(big), "<P>\r\n" + big + "</P>\r\n");
}

TEST(HtmlTextToHtml, TitleHeadingsLinksAndAttachment) {
  CTEXTTOHTML c;
  ASSERT_EQ(c.INIT(64), 1);
  Collector target;
  EXPECT_EQ(c.ISATTACHED(), 0);
  c.ATTACH(&target);
  EXPECT_EQ(c.ISATTACHED(), 1);
  c.ONBEGINDATA();
  c.ONPROCESSDATA("pending www.h", 13);
  c.ADDTITLE("T <&>");
  c.ADDHEADING("H\"", 20);
  c.ADDHEADING("plain", 99);
  CQVSTRING types[2] = {"image/gif", "text/plain"};
  CQVSTRING urls[2] = {"a.gif", "b\"<x>.txt"};
  c.ADDLINKS(2, types, urls, TRUE);
  c.ADDLINKS(0, types, urls, FALSE);
  c.ONENDDATA();
  EXPECT_EQ(c.DETACH(), &target);
  EXPECT_EQ(c.ISATTACHED(), 0);
  EXPECT_EQ(target.text,
            "<P>\r\npending <A HREF=\"http://www.h\">www.h</A><TITLE>T &lt;&amp;&gt;</TITLE>\r\n"
            "<H2>H&quot;</H2>\r\nplain\r\n<OL>\r\n<LI><IMG SRC=\"a.gif\"><BR>\r\n"
            "<LI><A HREF=\"b&quot;&lt;x&gt;.txt\"><i><b>b&quot;&lt;x&gt;.txt</i></b></A><BR>\r\n</OL>\r\n</P>\r\n");
  for (const std::string& b : target.blocks) EXPECT_LE(b.size(), 64u);
  // Without a target the output is dropped, never overrun.
  c.ONBEGINDATA();
  c.ONPROCESSDATA(std::string(1000, 'q').c_str(), 1000);
  c.ONENDDATA();
  EXPECT_EQ(c.INIT(0), 0);
}

TEST(HtmlTextToHtml, HostFacingObjectAndFileConversion) {
  platform::testing::TempDriveRoot root;
  HFILE f = _lcreat("C:\\NOTE.TXT", 0);
  ASSERT_NE(f, HFILE_ERROR);
  const char body[] = "file text http://h/x\r\n";
  _lwrite(f, body, sizeof body - 1);
  _lclose(f);
  CFRTEXTTOHTML fr;
  CQVTEXTTOHTML& host = fr;
  ASSERT_EQ(host.INIT(256), 1);
  host.ONINIT();
  Collector target;
  host.ATTACH(&target);
  EXPECT_EQ(host.CONVERT("C:\\NOTE.TXT", 1, 3), 0);
  EXPECT_EQ(target.text, "<P>\r\nfile text <A HREF=\"http://h/x\">http://h/x</A><BR>\r\n</P>\r\n");
  EXPECT_EQ(host.CONVERT("C:\\MISSING.TXT", 1, 3), -1);
  host.DETACH();
}

TEST(HtmlTextToHtml, OutputParsesBackIntoTheExpectedTree) {
  std::string html = Convert("Hello <world> & http://h/a?b=1&c=2 bye\r\n\r\nnext");
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  doc.Parse(html.data(), static_cast<WORD>(html.size()));
  doc.ONENDDATA();
  std::string dump = DumpTree(doc);
  EXPECT_EQ(dump,
            "0 43 f00d2 o- p- s11 c1\n"
            "1 700 f2082 o- p0 s2 c- \"Hello\"\n"
            "2 700 f2082 o- p0 s3 c- \"<world>\"\n"
            "3 700 f2082 o- p0 s4 c- \"&\"\n"
            "4 1 f20b2 o- p0 s5 c-\n"
            "5 700 f0082 o4 p0 s6 c- \"http://h/a?b=1&c=2\"\n"
            "6 /1 f00b3 o- p0 s7 c-\n"
            "7 700 f2082 o- p0 s8 c- \"bye\"\n"
            "8 8 f0082 o- p0 s9 c-\n"
            "9 8 f2082 o- p0 s10 c-\n"
            "10 /43 f20d3 o- p0 s- c-\n"
            "11 43 f20d2 o- p- s- c12\n"
            "12 700 f2082 o- p11 s13 c- \"next\"\n"
            "13 /43 f00d3 o- p11 s- c-\n") << dump;
}

TEST(HtmlTextToHtml, InjectedMarkupStaysText) {
  const char* inputs[] = {"http://h/\"onclick=\"alert(1)", "www.h/<script>x</script>",
                          "http://h/'><img src=x>", "<a href=\"javascript:x\">t</a> http://h/&lt;b&gt;"};
  for (const char* in : inputs) {
    std::string html = Convert(in);
    CountingSink sink;
    CHtmlDocument doc(nullptr, FALSE, &sink);
    doc.Parse(html.data(), static_cast<WORD>(html.size()));
    doc.ONENDDATA();
    int anchors = 0;
    for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
      WORD code = e->GetCode();
      EXPECT_TRUE(code == HTML_P || code == HTML_A || code == HTML_TEXT) << in << ": code " << code;
      if (code == HTML_A && !e->IsEndTag()) ++anchors;
    }
    EXPECT_LE(anchors, 1) << in;
    EXPECT_EQ(sink.counts[2], 0) << in << ": " << html;  // no attribute besides href
  }
}
