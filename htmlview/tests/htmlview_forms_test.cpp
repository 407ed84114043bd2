// Links and forms: owners, radio groups, isindex, reset, the submission body (checked against
// Python's urlencode on the same fields) and saved field values; text extraction; image maps;
// frame elements.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/forms.h>
#include <htmlview/frames.h>
#include <htmlview/map.h>
#include <htmlview/text.h>

#include <win/gdi.h>
#include <win/paint.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The length of a piece is passed as a WORD, so the text goes in by pieces of at most 2048 bytes:
// 5000 bytes arrive as 2048, 2048 and 904. Empty text makes no Parse call at all, but the end of
// data is still reported, which the tests rely on before they look at the tree.
void Parse(CHtmlDocument& doc, const std::string& text) {
  for (size_t at = 0; at < text.size(); at += 2048) {
    size_t n = text.size() - at < 2048 ? text.size() - at : 2048;
    doc.Parse(text.data() + at, static_cast<WORD>(n));
  }
  doc.ONENDDATA();
}

// Start tags with the given code, in document order, so the tests can name an element by its
// index. The pointers belong to the document and must not outlive it. An element that is not a T
// comes back as a null entry, because dynamic_cast fails without the entry being dropped.
template <typename T = CHtmlElement>
std::vector<T*> All(CHtmlDocument& doc, WORD code) {
  std::vector<T*> out;
  for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
    if (e->GetCode() == code && !e->IsEndTag()) out.push_back(dynamic_cast<T*>(e));
  }
  return out;
}

std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  // The bytes are read as unsigned char: a plain char of value 0xE9 could be negative, and would
  // print as ffffffe9 instead of e9.
  for (unsigned char c : s) {
    snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// urllib.parse.urlencode over the same name and value bytes.
std::string PythonUrlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Names and values travel as hex, so quotes, spaces, control bytes and bytes above 0x7F never
  // meet the shell's quoting. The field "a b" becomes the argument '612062', and an empty value
  // stays as the empty argument '', which keeps names and values in step in argv.
  std::string cmd =
      "python3 -c \"import sys,urllib.parse;a=sys.argv[1:];"
      "print(urllib.parse.urlencode([(bytes.fromhex(a[i]),bytes.fromhex(a[i+1])) for i in range(0,len(a),2)]),end='')\"";
  for (const auto& [n, v] : pairs) cmd += " '" + Hex(n) + "' '" + Hex(v) + "'";
  std::string out;
  // If the shell cannot be started the result stays empty. The caller tests for that first, so a
  // machine without the interpreter is reported as such and not as a wrong form body.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

TEST(HtmlForms, AnchorsOwnTheirContentAndFormsTheirFields) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The text runs are "t", "u", "v" and "w" in that order, and the inputs are i and f. The anchor
  // closes before "v", so that run has no owner.
  Parse(doc, "<a href=x>t<b>u</b><input name=i></a>v<form><p>w<input name=f></form>");
  auto* a = All<CHtmlLinkElement>(doc, HTML_A)[0];
  auto* form = All<CHtmlLinkElement>(doc, HTML_FORM)[0];
  std::vector<CHtmlFormField*> inputs = All<CHtmlFormField>(doc, HTML_INPUT);
  EXPECT_EQ(All(doc, HTML_TEXT)[0]->GetOwner(), a);
  EXPECT_EQ(All(doc, HTML_B)[0]->GetOwner(), a);
  EXPECT_EQ(All(doc, HTML_TEXT)[1]->GetOwner(), a);
  EXPECT_EQ(inputs[0]->GetOwner(), nullptr);  // a field never belongs to an anchor
  EXPECT_EQ(All(doc, HTML_TEXT)[2]->GetOwner(), nullptr);
  EXPECT_EQ(inputs[1]->GetOwner(), form);
  // The paragraph and the text "w" stand inside the form too, but the list holds input f alone;
  // input i came before the form was opened.
  EXPECT_EQ(GetFormFields(form).size(), 1u);
}

TEST(HtmlForms, RadioGroupsByNeighbouringNames) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The names compare without regard to case, so "a" and "A" are one run. The field "b" ends that
  // run, and the fourth field starts a new group although its name was seen before: what counts is
  // the neighbour, not the whole form.
  Parse(doc, "<form><input type=radio name=a><input type=radio name=A><input type=radio name=b>"
             "<input type=radio name=a></form>");
  std::vector<CHtmlFormField*> r = All<CHtmlFormField>(doc, HTML_INPUT);
  ASSERT_EQ(r.size(), 4u);
  // The first field of a run answers the last one, and a later field of the same run answers null.
  // A run of one field answers itself, as r[2] and r[3] do.
  EXPECT_EQ(r[0]->GetGroupLast(), r[1]);
  EXPECT_EQ(r[1]->GetGroupLast(), nullptr);
  EXPECT_EQ(r[2]->GetGroupLast(), r[2]);
  EXPECT_EQ(r[3]->GetGroupLast(), r[3]);
}

TEST(HtmlForms, IsindexWithoutPromptShowsTheFixedText) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<isindex>");
  std::vector<CHtmlTextElement*> t = All<CHtmlTextElement>(doc, HTML_TEXT);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(std::string(t[0]->GetText(), t[0]->GetLength()),
            "This is a searchable index. Enter search keywords:");
  // The tag alone makes a text input besides the text run, and the input belongs to the isindex
  // element in the place of a form.
  auto* input = All<CHtmlFormField>(doc, HTML_INPUT)[0];
  EXPECT_EQ(input->GetFieldType(), HTML_FIELD_TEXT);
  EXPECT_EQ(input->GetFieldSize(), 30);
  EXPECT_EQ(input->GetOwner(), All(doc, HTML_ISINDEX)[0]);
  EXPECT_TRUE(input->GetFlags() & HEF_SPACE_BEFORE);
  // Two rules come with the element, so one short tag adds a text run, an input and two HR
  // elements to the tree.
  EXPECT_EQ(All(doc, HTML_HR).size(), 2u);
}

TEST(HtmlForms, BodiesOfTextFieldsButtonsAndImageClicks) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // In the list of inputs q is 0, r is 1, the checkbox is 2, the submit button is 3 and the image
  // is 4. The select is not an input, so it does not shift these indexes.
  Parse(doc, "<form><input name=q><input name=r><input type=checkbox name=c value=1>"
             "<select name=s multiple><option>x</select><input type=submit name=go value=\"Go on\">"
             "<input type=image name=map></form>");
  auto* form = All<CHtmlLinkElement>(doc, HTML_FORM)[0];
  std::vector<CHtmlFormField*> in = All<CHtmlFormField>(doc, HTML_INPUT);
  in[0]->SetValue("a b");
  CQVSTRING body;
  // The pressed button is passed in, since a button sends its pair only when it is the one used.
  // The unchecked box is left out of the body, while the empty text field and the multiple select
  // without a selected option still send their names, as "r=" and "s=".
  BuildFormBody(form, body, in[3], 0, 0);
  EXPECT_STREQ(body, "q=a+b&r=&s=&go=Go+on");
  CQVSTRING plain;
  // With no button given neither the submit button nor the image adds anything.
  BuildFormBody(form, plain, nullptr, 0, 0);
  EXPECT_STREQ(plain, "q=a+b&r=&s=");
  CQVSTRING image;
  // An image sends the click position as two pairs made from its name, here map.x=10 and map.y=20,
  // and no plain "map" pair.
  BuildFormBody(form, image, in[4], 10, 20);
  EXPECT_STREQ(image, "q=a+b&r=&s=&map.x=10&map.y=20");
  // Reset brings the typed text back to the value attribute.
  ResetForm(form);
  // The input q has no value attribute, so the text "a b" set above goes back to the empty string
  // and its name remains in the body.
  CQVSTRING reset;
  BuildFormBody(form, reset, nullptr, 0, 0);
  EXPECT_STREQ(reset, "q=&r=&s=");
}

TEST(HtmlForms, BodyMatchesPythonUrlencode) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // One field of each kind that encodes differently: reserved characters in a name, a control byte
  // and a byte above 0x7F in a value, marks that may or may not be escaped, a line break, checked
  // and unchecked boxes, a radio pair, and options with and without a value.
  Parse(doc,
        "<form><input name=\"q&x=1\" value=\"a b\x01\xe9/?\"><input type=hidden name=h value=\"~-._!*'()\">"
        "<textarea name=t>line1\nline2 &amp; more</textarea><input type=checkbox name=c checked>"
        "<input type=checkbox name=d value=no><input type=radio name=r value=1><input type=radio name=r value=2 checked>"
        "<select name=s multiple><option value=1 selected>one<option selected>two words<option>three</select>"
        "<input type=password name=\"p w\" value=\"%+\"><input type=submit name=go value=\"Go!\"></form>");
  auto* form = All<CHtmlLinkElement>(doc, HTML_FORM)[0];
  std::vector<CHtmlFormField*> in = All<CHtmlFormField>(doc, HTML_INPUT);
  CQVSTRING body;
  // The submit button is the last input in the document, so in.back() is the pressed one and its
  // pair "go" comes last.
  BuildFormBody(form, body, in.back(), 0, 0);
  // The values as they should be before encoding. The textarea's line feed is sent as CR LF and
  // its &amp; as a plain ampersand, the checked box without a value sends "on", and the unchecked
  // box d is missing. The select sends one pair for each selected option, with the option's text
  // where no value is given.
  std::string expected = PythonUrlencode({{"q&x=1", "a b\x01\xe9/?"}, {"h", "~-._!*'()"},
                                          {"t", "line1\r\nline2 & more"}, {"c", "on"}, {"r", "2"},
                                          {"s", "1"}, {"s", "two words"}, {"p w", "%+"}, {"go", "Go!"}});
  ASSERT_FALSE(expected.empty()) << "python3 did not run";
  EXPECT_EQ(std::string(body.GetString()), expected);
}

TEST(HtmlForms, FormStateSavesAndRestoresInOrder) {
  CQVURL url(nullptr, CQVSTRING("http://h/f.html"));
  CHtmlDocument doc(&url, FALSE, nullptr);
  // Four kinds of field, so that the saved list holds a plain value, a box, a select with its own
  // end mark and a textarea behind it.
  Parse(doc, "<form><input name=a><input type=checkbox name=b value=y><select name=s multiple>"
             "<option value=1>1<option value=2>2</select><textarea name=t></textarea></form>");
  std::vector<CHtmlFormField*> in = All<CHtmlFormField>(doc, HTML_INPUT);
  in[0]->SetValue("typed");
  // The box takes "x" as being checked, not as a new value: it is saved below as "y", which is its
  // value attribute.
  in[1]->SetValue("x");
  All<CHtmlFormField>(doc, HTML_SELECT)[0]->SetValue("2");
  All<CHtmlFormField>(doc, HTML_TEXTAREA)[0]->SetValue("note");
  CHtmlFormState state;
  EXPECT_EQ(state.Save(&doc), 1);
  std::vector<std::string> list;
  for (const CQVSTRING& s : state.GetList()) list.emplace_back(s.GetString());
  // The list is flat: a name followed by its value, field after field. A select may have several
  // values, so its values run up to an empty string: "s", "2", "". Without that mark the name "t"
  // could not be told from another selected option.
  EXPECT_EQ(list, (std::vector<std::string>{"a", "typed", "b", "y", "s", "2", "", "t", "note"}));

  CHtmlDocument again(&url, FALSE, nullptr);
  // The same fields in the same order but without a form around them, so the restore cannot depend
  // on the form element.
  Parse(again, "<input name=a><input type=checkbox name=b value=y><select name=s multiple>"
               "<option value=1>1<option value=2>2</select><textarea name=t></textarea>");
  EXPECT_EQ(state.Restore(&again), 1);
  CQVSTRING v;
  All<CHtmlFormField>(again, HTML_INPUT)[0]->GetValue(v);
  EXPECT_STREQ(v, "typed");
  All<CHtmlFormField>(again, HTML_INPUT)[1]->GetValue(v);
  EXPECT_STREQ(v, "y");
  All<CHtmlFormField>(again, HTML_TEXTAREA)[0]->GetValue(v);
  EXPECT_STREQ(v, "note");

  // A page whose field order changed stops at the first name that does not match.
  CHtmlDocument moved(&url, FALSE, nullptr);
  // The saved names are a, b, s, t, and this page has a, t, b. The first field matches and takes
  // "typed"; then the saved "b" meets the field "t" and the restore ends, so the textarea keeps
  // "orig".
  Parse(moved, "<input name=a><textarea name=t>orig</textarea><input type=checkbox name=b value=y>");
  state.Restore(&moved);
  All<CHtmlFormField>(moved, HTML_INPUT)[0]->GetValue(v);
  EXPECT_STREQ(v, "typed");
  All<CHtmlFormField>(moved, HTML_TEXTAREA)[0]->GetValue(v);
  EXPECT_STREQ(v, "orig");

  CHtmlFormState other;
  // The address differs from the first one in the case of the scheme and the host, and that must
  // not make it another document.
  CQVURL same(nullptr, CQVSTRING("HTTP://H/f.html"));
  CHtmlDocument d2(&same, FALSE, nullptr);
  other.Save(&d2);
  EXPECT_EQ(state.IsSameDocument(other), 1);
  CQVURL diff(nullptr, CQVSTRING("http://h/g.html"));
  CHtmlDocument d3(&diff, FALSE, nullptr);
  // Saving again replaces what the state held, so the comparison below is made with the address of
  // the second page.
  other.Save(&d3);
  EXPECT_EQ(state.IsSameDocument(other), 0);
}

// Text extraction.

namespace {

// The line height and average character width of the screen's default font, in pixels. The text
// extraction tests place their elements in multiples of these, so that gaps turn into whole
// numbers of spaces and lines.
struct Metrics {
  int height;
  int width;
};
Metrics ScreenMetrics() {
  // These values stand when there is no screen DC or its metrics cannot be read. A font that
  // reports an average width of 0 or less counts as 10 wide.
  Metrics m{16, 8};
  HDC dc = GetDC(nullptr);
  TEXTMETRIC tm;
  if (dc && GetTextMetrics(dc, &tm)) m = Metrics{tm.tmHeight, tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 10};
  if (dc) ReleaseDC(nullptr, dc);
  return m;
}

// Puts an element at a known place in the stead of a layout. The x position is stored in 16 bits,
// so x must stay at or below 32767, while y is passed as a full int.
void Place(CHtmlElement* e, int x, int y, int w, int h) {
  e->SetX(static_cast<int16_t>(x));
  e->SetY(y);
  e->SetSize(SIZE{w, h});
}

// A fixed selection: it starts so characters into the first element and ends before character eo
// of the last. It keeps plain pointers, so the elements must live as long as it does.
class Highlight : public CHtmlHighlight {
 public:
  Highlight(CHtmlElement* s, CHtmlElement* e, int so, int eo) : s_(s), e_(e), so_(so), eo_(eo) {}
  CHtmlElement* GetStartElement() override { return s_; }
  CHtmlElement* GetEndElement() override { return e_; }
  int32_t GetStartOffset() override { return so_; }
  int32_t GetEndOffset() override { return eo_; }

 private:
  CHtmlElement* s_;
  CHtmlElement* e_;
  int so_, eo_;
};

}  // namespace

TEST(HtmlText, CollectTextJoinsRunsWithSpaces) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // There is no white space between "a" and "b" in the source, and yet the result has a space
  // there, since each run is joined to the next by one. The tab before "c" also comes out as a
  // single space.
  Parse(doc, "<p>a<b>b</b>\tc</p><pre>x\ty\nz</pre>");
  CQVSTRING out;
  CollectText(out, FALSE, FALSE, All(doc, HTML_P)[0]);
  EXPECT_STREQ(out, "a b c");
  CQVSTRING pre;
  // With the last flag before the element set, the white space of preformatted text is kept: the
  // tab stays and the line feed becomes CR LF.
  CollectText(pre, FALSE, TRUE, All(doc, HTML_PRE)[0]);
  EXPECT_STREQ(pre, "x\ty\r\nz");
  for (CHtmlElement* t : All(doc, HTML_TEXT)) {
    if (doc.GetParent(t) == All(doc, HTML_PRE)[0]) {
      EXPECT_TRUE(t->IsHidden());
    }
  }
}

TEST(HtmlText, PlainTextFromPlacedElements) {
  Metrics m = ScreenMetrics();
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The seven text runs are "one", "two", "three", "x", "y", "z" and "far", at indexes 0 to 6.
  // They are placed by hand because the result depends on pixel gaps, which a real layout would
  // take from the fonts.
  Parse(doc, "one two<hr>three<ol><li>x<li>y</ol><ul><li>z</ul>far");
  std::vector<CHtmlElement*> t = All(doc, HTML_TEXT);
  ASSERT_EQ(t.size(), 7u);
  int w = m.width, h = m.height;
  // "one" covers x from 10 to 10 + 3w and "two" begins at 10 + 6w, so the gap is 3w wide and must
  // come out as three spaces.
  Place(t[0], 10, 0, 3 * w, h);
  Place(t[1], 10 + 6 * w, 0, 3 * w, h);  // three widths after "one"
  CHtmlElement* hr = All(doc, HTML_HR)[0];
  // The cap keeps the width within 16 bits for a very wide font. The rule is meant to be 300
  // characters long so that the limit of 256 dashes tested below really takes effect.
  Place(hr, 10, 2 * h, 300 * w > 32000 ? 32000 : 300 * w, 2);  // far more than 256 widths
  Place(t[2], 10, 3 * h, 5 * w, h);
  std::vector<CHtmlElement*> li = All(doc, HTML_LI);
  // An item's box lies directly left of its text and ends where the text begins, which leaves room
  // for the marker. No extra gap arises between the marker "1. " and "x".
  Place(li[0], 10 + 2 * w, 4 * h, 3 * w, h);
  Place(t[3], 10 + 5 * w, 4 * h, w, h);
  Place(li[1], 10 + 2 * w, 5 * h, 3 * w, h);
  Place(t[4], 10 + 5 * w, 5 * h, w, h);
  Place(li[2], 10 + 2 * w, 6 * h, 3 * w, h);
  Place(t[5], 10 + 5 * w, 6 * h, w, h);
  // "z" ends at 10 + 6w and this run starts at 10 + 505w, a gap of 499 characters. The output
  // below has 120 spaces there, so a gap has an upper limit too.
  Place(t[6], 10 + 5 * w + 500 * w, 6 * h, 3 * w, h);
  CQVSTRING out;
  GetAllPlainText(out, TRUE, &doc);
  std::string s(out.GetString());
  EXPECT_NE(s.find("one   two"), std::string::npos) << s;
  EXPECT_NE(s.find(std::string(256, '-')), std::string::npos) << s;
  EXPECT_EQ(s.find(std::string(257, '-')), std::string::npos);
  EXPECT_NE(s.find("1. x"), std::string::npos) << s;
  EXPECT_NE(s.find("2. y"), std::string::npos) << s;
  // The bullet of the unordered list is written as the letter o.
  EXPECT_NE(s.find("o z" + std::string(120, ' ') + "far"), std::string::npos) << s;
  CQVSTRING norules;
  // The flag that was TRUE above asks for rules; without it not a single dash may remain, neither
  // from the HR nor from elsewhere.
  GetAllPlainText(norules, FALSE, &doc);
  EXPECT_EQ(std::string(norules.GetString()).find('-'), std::string::npos);

  // The selection text comes from the first highlight of the selection list.
  CQVSTRING none;
  GetSelectionText(none, TRUE, &doc);
  EXPECT_STREQ(none, "");
  // The start offset 1 skips the "o" of "one" and the end offset 2 stops after "tw". The three
  // spaces of the gap between the two runs are part of the selected text.
  Highlight sel(t[0], t[1], 1, 2);
  doc.AddSelection(&sel);
  CQVSTRING part;
  GetSelectionText(part, TRUE, &doc);
  EXPECT_STREQ(part, "ne   tw");
  doc.RemoveSelection(&sel);
}

// Image maps.

TEST(HtmlMaps, FindMapAreaAndRegions) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The first two areas overlap on purpose, to show which one is found. The others are a circle, a
  // triangle, a list with a blank number and an area placed too deep in the tree.
  Parse(doc,
        "<map name=m><area shape=rect coords=10,10,20,20 href=a.html nohref>"
        "<area coords=0,0,100,100 href=b.html target=t><area shape=circ coords=100,100,300 href=c>"
        "<area shape=poly coords=0,200,50,200,25,250 href=d><area coords=1,,2,3 alt=x>"
        "<table><tr><td><area coords=0,0,999,999 href=z></table></map><map name=M></map>");
  // The map is looked up by what follows the "#", so a bare name, a fragment and a whole address
  // with a fragment find the same map. Case matters: "#M" must not find the map named "m".
  CHtmlMap* m = FindMap("#m", &doc);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FindMap("m", &doc), m);
  EXPECT_EQ(FindMap("page.html#m", &doc), m);
  EXPECT_NE(FindMap("#M", &doc), m);
  EXPECT_EQ(FindMap("#x", &doc), nullptr);
  std::vector<CHtmlArea*> areas = All<CHtmlArea>(doc, HTML_AREA);
  ASSERT_EQ(areas.size(), 5u);  // the area inside the table is refused: its parent is no map
  EXPECT_EQ(FindArea(15, 15, m), areas[0]);  // the first one wins, though it has nohref
  EXPECT_TRUE(areas[0]->HasNoHref());
  // The nohref mark does not remove the link; whoever uses the area has to ask for both.
  EXPECT_NE(areas[0]->GetLink(), nullptr);
  // The point (50, 50) is outside the first square, which ends at 20, and so falls to the second.
  EXPECT_EQ(FindArea(50, 50, m), areas[1]);
  EXPECT_STREQ(areas[1]->GetLink()->GetTarget(), "t");
  EXPECT_EQ(areas[1]->GetLink()->GetCode(), HTML_AREALINK);
  // The left and top edges belong to the rectangle and the right and bottom edges do not, so two
  // areas that share an edge never both claim a point on it.
  EXPECT_TRUE(HitTestArea(10, 10, areas[0]));
  EXPECT_FALSE(HitTestArea(20, 20, areas[0]));
  EXPECT_FALSE(HitTestArea(20, 15, areas[0]));
  // The circle has its centre at (100, 100) and a radius of 300: x = 350 is 250 away and inside, x
  // = 401 is 301 away and outside.
  EXPECT_TRUE(HitTestArea(350, 100, areas[2]));
  EXPECT_FALSE(HitTestArea(401, 100, areas[2]));
  EXPECT_TRUE(HitTestArea(25, 210, areas[3]));
  // At y = 240 the triangle has narrowed to x from 20 to 30, so x = 5 lies outside it, though it
  // is inside the bounding box.
  EXPECT_FALSE(HitTestArea(5, 240, areas[3]));
  // The blank between two commas counts as 0, which keeps the later numbers in their places.
  EXPECT_EQ(areas[4]->GetCoordinates(), (std::vector<int16_t>{1, 0, 2, 3}));
  EXPECT_EQ(areas[4]->GetLink(), nullptr);
  // An area that is not a direct child of its map is not found.
  EXPECT_EQ(FindArea(500, 500, m), nullptr);
}

TEST(HtmlMaps, RectangleGivenBackwardsAndEmptyCoordsContainNothing) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  Parse(doc, "<map name=m><area coords=20,20,10,10><area coords=\"\"></map>");
  std::vector<CHtmlArea*> areas = All<CHtmlArea>(doc, HTML_AREA);
  // The corners are not put in order: from 20 to 10 the rectangle has no inside, so not even its
  // middle is hit.
  EXPECT_FALSE(HitTestArea(15, 15, areas[0]));
  EXPECT_TRUE(areas[1]->GetCoordinates().empty());
  EXPECT_FALSE(HitTestArea(0, 0, areas[1]));
}

// Frames.

TEST(HtmlFrames, AttributesAreKeptAndTakeNoSpace) {
  CHtmlDocument doc(nullptr, FALSE, nullptr);
  // The size lists cover pixels, a star, a percentage, a negative number and a blank. The third
  // frameset has no attributes at all and shows the defaults.
  Parse(doc, "<frameset rows=100,*,20% cols=-5,*><frame src=a.html name=top scrolling=auto marginwidth=4 noresize>"
             "<frame scrolling=NO></frameset><frameset cols=\",5\"><frameset>");
  std::vector<CHtmlFramesetElement*> sets = All<CHtmlFramesetElement>(doc, HTML_FRAMESET);
  ASSERT_EQ(sets.size(), 3u);
  // A star is stored as -1 and a percentage as its bare number, so 20% and 20 look the same in the
  // list. A negative size becomes 0, as does the blank before the comma in ",5".
  EXPECT_EQ(sets[0]->GetRowSizes(), (std::vector<int16_t>{100, -1, 20}));
  EXPECT_TRUE(sets[0]->GetFramesetFlags() & HFS_ROWS_PIXELS);
  EXPECT_EQ(sets[0]->GetColumnSizes(), (std::vector<int16_t>{0, -1}));
  EXPECT_EQ(sets[1]->GetColumnSizes(), (std::vector<int16_t>{0, 5}));
  // A missing list reads like a single star: one row and one column that take all the space, with
  // both pixel flags set.
  EXPECT_EQ(sets[2]->GetColumnSizes(), (std::vector<int16_t>{-1}));
  EXPECT_EQ(sets[2]->GetRowSizes(), (std::vector<int16_t>{-1}));
  EXPECT_EQ(sets[2]->GetFramesetFlags(), HFS_ROWS_PIXELS | HFS_COLS_PIXELS);
  std::vector<int16_t> list;
  // The answer tells whether the sizes count as pixels. A percentage in the first place makes it
  // FALSE; one further on, as in "*,50%", does not.
  EXPECT_FALSE(CHtmlFramesetElement::ParseSizeList("50%,*", list));
  EXPECT_TRUE(CHtmlFramesetElement::ParseSizeList("*,50%", list));
  std::vector<CHtmlFrameElement*> frames = All<CHtmlFrameElement>(doc, HTML_FRAME);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_STREQ(frames[0]->GetSource(), "a.html");
  EXPECT_STREQ(frames[0]->GetFrameName(), "top");
  // The scrolling attribute is kept as a number: "auto" gives 2 and "NO", in whatever case, gives
  // 0.
  EXPECT_EQ(frames[0]->GetScrolling(), 2);
  EXPECT_EQ(frames[0]->GetMarginWidth(), 4);
  EXPECT_EQ(frames[0]->GetFrameFlags(), HFR_ALWAYS);
  EXPECT_EQ(frames[1]->GetScrolling(), 0);
  EXPECT_EQ(doc.FindAnchor("top"), nullptr);  // a frame's name is not an anchor
  // Neither measure needs a DC, so null will do.
  SIZE s = frames[0]->Measure(nullptr, 100);
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.cy, 0);
  s = sets[0]->Measure(nullptr, 100);
  EXPECT_EQ(s.cx, 0);
}
