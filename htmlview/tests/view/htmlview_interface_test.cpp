// The library's own view interface and its static members, called directly as another part of
// the suite that links the library does: NEW, SETSTRING, GETDEFAULTFONTDESC and the slots of
// a view made by NEW.
#include <htmlview/document.h>
#include <htmlview/element.h>
#include <htmlview/tags.h>
#include <htmlview/w3form.h>
#include <htmlview/w3view.h>
#include <retrieval/qvstring.h>
#include <retrieval/url.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks the library's entry points directly, with no window, host or network. One group covers
// what a bare view answers and what the static helpers write into a caller's record or string. The
// last test parses a small form and reads it back through the facade that hosts use. Expected
// values are written out literally, so a changed default fails here.
TEST(ViewInterface, NewMakesAViewWithoutWindowOrNotificationObject) {
  CQVW3VIEW* view = CQVW3VIEW::NEW(nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GETWINDOW(), nullptr);
  EXPECT_EQ(view->GETNOTIFY(), nullptr);
  EXPECT_EQ(view->GETFORMCOUNT(), 0);
  // The cast picks the overload that takes a number over the one that takes a name.
  EXPECT_EQ(view->GETFORM(static_cast<short>(1)), nullptr);
  EXPECT_EQ(view->GETTOTALHEIGHT(), 0);
  // A COLORREF keeps blue in its high byte, so this is pure blue.
  EXPECT_EQ(view->GETCOLOR(EC_LINK), 0x00FF0000u);
  EXPECT_EQ(view->GETCOLOR(static_cast<ECOLOR>(4)), 0u);
  EXPECT_EQ(view->GETFONT(static_cast<EFONT>(8)), nullptr);
  view->SETTIMEOUT(45);
  EXPECT_EQ(view->GETTIMEOUT(), 45);
  EXPECT_EQ(std::string(view->GETALLPLAINTEXT(0)), "");
  EXPECT_EQ(view->ISPRINTINGDONE(1), 1);
  // A view from NEW is given back through DELETE, not a plain delete expression.
  view->DELETE();
}

// Slots 8 and -1 lie outside the table and must leave the record untouched. The odd values 99 and
// 77 are set beforehand so that any write would show.
TEST(ViewInterface, DefaultFontDescriptionsAndOutOfRangeSlots) {
  struct Case {
    int slot;
    const char* face;  // null: the record stays as it was
    WORD points;
    WORD weight;
  } const cases[] = {{0, "Times New Roman", 12, 0},  {1, "Courier New", 9, 0},     {2, "Times New Roman", 24, 700},
                     {7, "Times New Roman", 8, 700}, {8, nullptr, 0, 0},          {-1, nullptr, 0, 0}};
  for (const Case& c : cases) {
    TAGFONTDESC desc{};
    desc.cbSize = 99;
    desc.nPoints = 77;
    CQVW3VIEW::GETDEFAULTFONTDESC(static_cast<EFONT>(c.slot), desc);
    if (!c.face) {
      EXPECT_EQ(desc.cbSize, 99) << c.slot;
      EXPECT_EQ(desc.nPoints, 77) << c.slot;
      EXPECT_EQ(desc.lpszFaceName, nullptr) << c.slot;
      // Skips the string comparison below, which needs a face name.
      continue;
    }
    EXPECT_EQ(desc.cbSize, 18) << c.slot;
    EXPECT_STREQ(desc.lpszFaceName, c.face) << c.slot;
    EXPECT_EQ(desc.nPoints, c.points) << c.slot;
    EXPECT_EQ(desc.nWeight, c.weight) << c.slot;
  }
}

TEST(ViewInterface, SetStringFillsACallersString) {
  CQVSTRING text("old");
  CQVW3VIEW::SETSTRING(text, "http://127.0.0.1/page.html");
  EXPECT_EQ(std::string(text), "http://127.0.0.1/page.html");
  // A null source empties the string rather than leaving the earlier address in it.
  CQVW3VIEW::SETSTRING(text, nullptr);
  EXPECT_EQ(std::string(text), "");
}

TEST(ViewInterface, FormFacadeForwardsToItsOwnHandle) {
  CQVURL page(nullptr, CQVSTRING("http://127.0.0.1/dir/page.html"));
  CHtmlDocument doc(&page, FALSE, nullptr);
  const char html[] = "<form action=find method=post><input name=q value=\"two words\"></form>";
  // The length leaves out the literal's closing zero.
  doc.Parse(html, static_cast<WORD>(sizeof html - 1));
  doc.Parse(nullptr, 0);
  CHtmlLinkElement* form = nullptr;
  // Stops at the first form start tag; the end tag carries the same code and is passed over.
  for (CHtmlElement* e = doc.GetFirstElement(); e && !form; e = doc.GetNextElement(e))
    if (e->GetCode() == HTML_FORM && !e->IsEndTag()) form = static_cast<CHtmlLinkElement*>(e);
  ASSERT_NE(form, nullptr);
  CFRW3FORM* facade = new CFRW3FORM(nullptr, form);
  // Calls go through the base class, the type a host gets from GETFORM.
  const CQVW3FORMBASE* handle = facade;
  EXPECT_EQ(std::string(handle->GETMETHOD()), "POST");
  EXPECT_EQ(std::string(handle->GETURLENCODEDBODY()), "q=two+words");
  ASSERT_NE(handle->GETURL(), nullptr);
  // The relative action replaces the last part of the page's path, so /dir/page.html with find
  // gives /dir/find, and the default port is spelled out.
  EXPECT_EQ(std::string(handle->GETURL()->GetURLString()), "http://127.0.0.1:80/dir/find");
  EXPECT_EQ(handle->GETAUTOOBJECT(), nullptr);
  // Without a view the submission is handed over to nobody.
  EXPECT_EQ(handle->REQUESTSUBMIT(), 1);
  // The facade goes before doc, which is destroyed at the end of the scope and whose element it
  // was given.
  delete facade;
}
