// Form fields with real control windows on a view window: the class, window class, style and
// caption of every kind, sizes from the controls' real fonts, placement under a scrolled view,
// values through typing, clicks and list selection read back and submitted, resets, and the
// key routing of the control classes to the document.
#include "selection_fixture.h"

#include <htmlview/field_controls.h>
#include <htmlview/forms.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/user.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ui = platform::testing;
using selfix::SelPage;

namespace {

// The document ViewProc paints, or null for none. FieldPage sets it after loading and clears it
// before destroying the window, so a paint message cannot reach a document that is going away. It
// holds one document, so one page at a time can be painted.
CHtmlDocument* g_painted = nullptr;

// The view window: paints the document under its scroll position.
LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // BeginPaint and EndPaint run even with no document set, because they validate the window;
  // without them the system would keep sending WM_PAINT.
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (g_painted) {
      RECT client;
      GetClientRect(hwnd, &client);
      const int sx = GetScrollPos(hwnd, SB_HORZ), sy = GetScrollPos(hwnd, SB_VERT);
      // Shifts the origin so that drawing uses document coordinates: scrolled down by 7, document
      // row 7 lands on client row 0.
      SetViewportOrgEx(dc, -sx, -sy, nullptr);
      PaintBackground(g_painted, dc, sx, sy, SIZE{client.right, client.bottom});
      // The band to paint is in document coordinates too: with a scroll of 7 and a client height
      // of 480 it runs from 7 to 487.
      RECT band{sx, sy, sx + client.right, sy + client.bottom};
      g_painted->Paint(dc, &band);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

HWND MakeView(int w, int h) {
  static const char* kClass = "QvHtmlFieldView";
  WNDCLASS wc{};
  // The class is registered once and found by later calls, since registering the same name again
  // would fail.
  if (!GetClassInfo(nullptr, kClass, &wc)) {
    wc.lpfnWndProc = ViewProc;
    wc.lpszClassName = kClass;
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  // The view has to be visible itself, because IsWindowVisible on a control also looks at its
  // parents. The caller destroys the window.
  return CreateWindow(kClass, "view", WS_OVERLAPPED | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

// Records the keys offered to the document and swallows the chosen ones.
class FieldDocument : public CSelectableDocument {
 public:
  using CSelectableDocument::CSelectableDocument;
  HWND view = nullptr;
  std::vector<CWnd*> told;
  std::vector<std::pair<WORD, WORD>> offered;
  std::set<WORD> swallow;
  // Hook11 supplies the window the field controls are created under, so `view` must be set before
  // a page with fields is loaded. Hook10 receives each control made, and the list lets a test
  // check that it was announced.
  HWND Hook11() override { return view; }
  void Hook10(CWnd* control) override { told.push_back(control); }
  // Every key message offered is recorded before the decision. A result of 1 means the document
  // has taken the key; 0 leaves it to the control.
  WORD OnSpecialKey(WORD message, WORD key, WORD, WORD) override {
    offered.emplace_back(message, key);
    return swallow.count(key) ? 1 : 0;
  }
};

// A page whose fields have real control windows under a view window. Loading comes last in the
// constructor, after the view and its scroll position are in place, since the controls need the
// first as their parent and the second for their placement.
struct FieldPage : SelPage<FieldDocument> {
  HWND view;
  explicit FieldPage(const std::string& html, int w = 640, int h = 480, int scroll_y = 0)
      : SelPage<FieldDocument>(html, w, h, false), view(MakeView(w, h)) {
    doc.view = view;
    if (scroll_y) {
      // The range goes first because a scroll position is clamped to the range in force.
      SetScrollRange(view, SB_VERT, 0, 1000, FALSE);
      SetScrollPos(view, SB_VERT, scroll_y, FALSE);
    }
    Load(html);
    g_painted = &doc;
  }
  // The document lives in the base class, so it still exists while the view and the control
  // windows are destroyed here.
  ~FieldPage() {
    g_painted = nullptr;
    DestroyWindow(view);  // its children, the fields' windows, go with it
  }
  // Finds the nth field of a name, counting from 0, so ("r", 1) is the second radio button.
  // Options are skipped because they are form field elements too, as are end tags.
  CHtmlFormField* Field(const char* name, int nth = 0) {
    return static_cast<CHtmlFormField*>(Find([&](CHtmlElement* e) {
      auto* f = dynamic_cast<CHtmlFormField*>(e);
      return f && !e->IsEndTag() && e->GetCode() != HTML_OPTION && f->GetFieldName() == CQVSTRING(name);
    }, nth));
  }
  static HWND Win(CHtmlFormField* f) { return f ? f->GetControlWindow() : nullptr; }
  static std::string Class(HWND w) {
    char buf[64] = {0};
    GetClassName(w, buf, sizeof buf);
    return buf;
  }
  static std::string Text(HWND w) {
    char buf[256] = {0};
    GetWindowText(w, buf, sizeof buf);
    return buf;
  }
  static std::string Value(CHtmlFormField* f) {
    CQVSTRING v;
    f->GetValue(v);
    return v.GetString();
  }
  // The list returned by GetSelectedValues belongs to the caller and is deleted here; a null list
  // reads as nothing selected.
  static std::vector<std::string> Selected(CHtmlFormField* f) {
    std::vector<std::string> out;
    CHtmlStringList* list = f->GetSelectedValues();
    if (!list) return out;
    for (const CQVSTRING& s : *list) out.push_back(s.GetString());
    delete list;
    return out;
  }
  // The extent of text in a control's own font.
  static SIZE Extent(HWND w, const std::string& text) {
    HDC dc = GetDC(w);
    HFONT font = reinterpret_cast<HFONT>(SendMessage(w, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE s{0, 0};
    if (!text.empty()) GetTextExtentPoint(dc, text.data(), static_cast<int>(text.size()), &s);
    if (old) SelectObject(dc, old);
    ReleaseDC(w, dc);
    return s;
  }
  void Click(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    // Clicks 7 pixels from the left, where the mark of a check box or radio button sits, or in the
    // middle of a narrower control. A 14 pixel wide check box gives 7, a 10 pixel wide control
    // would give 5.
    ui::ui_click(w, r.right / 2 > 7 ? 7 : r.right / 2, r.bottom / 2);
  }
};

// Builds item0 up to item(n-1), leaving out the end tags, so each option has to be closed by the
// next.
std::string Options(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<option>item" + std::to_string(i);
  return s;
}

// Shared by the window test and the submission test. The order of the fields fixes the order of
// the submitted pairs, and the radio buttons r and q form two groups, so changing this text
// changes the expected strings below.
const char* kEveryKind =
    "<form action=\"http://127.0.0.1/x\">"
    "<input type=hidden name=h value=secret>"
    "<input type=submit name=go> <input type=reset name=rs>"
    " Boxes <input type=checkbox name=cb> <input type=checkbox name=cv value=yes checked>"
    " Radios <input type=radio name=r value=A checked> <input type=radio name=r value=B>"
    " Other <input type=radio name=q value=B>"
    "<p>Name <input type=text name=t value=init maxlength=12 size=10> Password <input type=password name=pw>"
    "<input type=file name=f> <input type=image name=im src=x.gif width=20 height=20>"
    "<p>Notes <textarea name=ta rows=3 cols=20>line one\nline two</textarea>"
    "<select name=multi multiple><option value=v1>one<option selected>two<option>three</select>"
    "<select name=single><option>red<option selected>green<option>blue</select>"
    "</form>";

}  // namespace

TEST(HtmlFieldControls, EveryKindGetsItsClassWindowStyleAndCaption) {
  FieldPage p(kEveryKind);
  // `nth` picks among fields of the same name, `style` is compared with WS_VISIBLE removed, and a
  // null `caption` skips the caption check.
  struct Case {
    const char* name;
    int nth;
    CRuntimeClass* cls;
    const char* window_class;
    DWORD style;
    const char* caption;
  };
  // The two r rows show the grouping rule: the first radio of a name carries the group bit and the
  // second does not. Their captions are the values A and B, since a radio button shows its value.
  const Case cases[] = {
      {"go", 0, RUNTIME_CLASS(CQVHTMLButtonControl), "BUTTON", 0x40030000, "Submit"},
      {"rs", 0, RUNTIME_CLASS(CQVHTMLButtonControl), "BUTTON", 0x40030000, "Reset"},
      {"cb", 0, RUNTIME_CLASS(CQVHTMLButtonControl), "BUTTON", 0x40020003, ""},
      {"r", 0, RUNTIME_CLASS(CQVHTMLButtonControl), "BUTTON", 0x40020009, "A"},  // first of its group
      {"r", 1, RUNTIME_CLASS(CQVHTMLButtonControl), "BUTTON", 0x40000009, "B"},
      {"t", 0, RUNTIME_CLASS(CQVHTMLEditControl), "EDIT", 0x40830080, "init"},
      {"pw", 0, RUNTIME_CLASS(CQVHTMLEditControl), "EDIT", 0x408300A0, ""},
      {"ta", 0, RUNTIME_CLASS(CQVHTMLEditControl), "EDIT", 0x40A21044, "line one\r\nline two"},
      {"multi", 0, RUNTIME_CLASS(CQVHTMLListControl), "LISTBOX", 0x40A21848, ""},
      // A combo box hands its scroll bars to its list, as the system's does.
      {"single", 0, RUNTIME_CLASS(CQVHTMLComboControl), "COMBOBOX", 0x40B20203 & ~0x00300000u, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHtmlFormField* f = p.Field(c.name, c.nth);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->GetControl(), nullptr);
    EXPECT_TRUE(f->GetControl()->IsKindOf(c.cls));
    // IsKindOf would also accept a derived class; this asks for exactly the expected one.
    EXPECT_EQ(f->GetControl()->GetRuntimeClass(), c.cls);
    HWND w = FieldPage::Win(f);
    EXPECT_EQ(::GetParent(w), p.view);
    // The controls all have id 0, so an id cannot tell them apart. The document finds a field from
    // its control object or its window instead, as checked below.
    EXPECT_EQ(GetDlgCtrlID(w), 0);
    EXPECT_EQ(FieldPage::Class(w), c.window_class);
    // Visibility is masked out because it changes when the controls are shown; it has its own
    // check further down.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(w, GWL_STYLE)) & ~WS_VISIBLE, c.style);
    if (c.caption) {
      EXPECT_EQ(FieldPage::Text(w), c.caption);
    }
    EXPECT_NE(std::find(p.doc.told.begin(), p.doc.told.end(), f->GetControl()), p.doc.told.end());
    EXPECT_EQ(p.doc.FindFieldByControl(f->GetControl()), f);
    EXPECT_EQ(p.doc.FindFieldByControl(w), f);
    EXPECT_TRUE(IsWindowVisible(w)) << "shown once the layout completed";
    CHtmlElement* owner = nullptr;
    // GetElement is reached through each control class, so all four are tried and the one that
    // fits sets `owner`. It has to lead back to the same field.
    if (auto* b = dynamic_cast<CQVHTMLButtonControl*>(f->GetControl())) owner = b->GetElement();
    if (auto* e = dynamic_cast<CQVHTMLEditControl*>(f->GetControl())) owner = e->GetElement();
    if (auto* l = dynamic_cast<CQVHTMLListControl*>(f->GetControl())) owner = l->GetElement();
    if (auto* o = dynamic_cast<CQVHTMLComboControl*>(f->GetControl())) owner = o->GetElement();
    EXPECT_EQ(owner, f);
  }
  // The password field keeps no text, the second radio group starts anew.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(FieldPage::Win(p.Field("q")), GWL_STYLE)) & WS_GROUP, WS_GROUP);
  // Hidden, file and image fields get no window and, but for the image, no space.
  for (const char* n : {"h", "f", "im"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(p.Field(n)->GetControl(), nullptr);
  }
  EXPECT_EQ(p.Field("f")->GetSize().cx, 0);
  EXPECT_GT(p.Field("im")->GetSize().cx, 0);
  // The maximum length reached the edit control.
  HWND t = FieldPage::Win(p.Field("t"));
  SetFocus(t);
  // Start 0 and end 0xFFFF, packed into lParam, select the whole text, so typing replaces init.
  // Otherwise its four letters would use up part of the limit. Of the 17 letters typed,
  // maxlength=12 keeps a to l.
  SendMessage(t, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  ui::ui_type("abcdefghijklmnopq");
  EXPECT_EQ(FieldPage::Text(t), "abcdefghijkl");
  // The caption of the internal buttons comes from the field type.
  CHtmlFormField* b = p.Field("go");
  // The control is destroyed, the type changed and a new control created, so the caption checked
  // is the one given at creation. The old pointer is gone after DestroyControl, which leaves
  // GetControl null.
  b->DestroyControl();
  EXPECT_EQ(b->GetControl(), nullptr);
  b->SetFieldType(HTML_FIELD_CONFIGURE);
  b->CreateControl();
  EXPECT_EQ(FieldPage::Text(FieldPage::Win(b)), "Set Configuration");
  b->DestroyControl();
  b->SetFieldType(HTML_FIELD_DOWNLOAD);
  b->CreateControl();
  EXPECT_EQ(FieldPage::Text(FieldPage::Win(b)), "Download");
}

TEST(HtmlFieldControls, SizesFromTheControlsFonts) {
  FieldPage p(std::string("<form><input type=checkbox name=cb><input type=submit name=s>"
                          "<input type=text name=t size=8><textarea name=ta rows=4 cols=10></textarea>"
                          "<select name=m20 multiple>") + Options(20) + "</select>"
              "<select name=m1 multiple><option>x</select>"
              "<select name=d1>" + Options(1) + "</select><select name=d30>" + Options(30) + "</select></form>");
  // A check box has a fixed size of 18 by 18, whatever the font.
  EXPECT_EQ(p.Field("cb")->GetSize().cx, 18);
  EXPECT_EQ(p.Field("cb")->GetSize().cy, 18);
  HWND s = FieldPage::Win(p.Field("s"));
  SIZE cap = FieldPage::Extent(s, "Submit");
  // A button is its caption plus fixed room: a caption of 40 by 16 would give a field of 56 by 30.
  EXPECT_EQ(p.Field("s")->GetSize().cx, cap.cx + 16);
  EXPECT_EQ(p.Field("s")->GetSize().cy, cap.cy + 14);
  HWND t = FieldPage::Win(p.Field("t"));
  // The width of the digit 5 stands for one character. With a digit 8 wide, size=8 gives 8 * 8 + 7
  // + 4 = 75. The final 4 is the margin of 2 on each side that the placement test also relies on.
  SIZE five = FieldPage::Extent(t, "5");
  EXPECT_EQ(p.Field("t")->GetSize().cx, std::max<int>(8 * five.cx, 0) + 7 + 4);
  EXPECT_EQ(p.Field("t")->GetSize().cy, five.cy + 11);
  EXPECT_EQ(p.Field("ta")->GetSize().cx, 10 * five.cx + 5 + 4);
  EXPECT_EQ(p.Field("ta")->GetSize().cy, 4 * five.cy + 25 + 4);
  HWND m20 = FieldPage::Win(p.Field("m20"));
  // item10 stands for the longest entries, item10 to item19, as the list is as wide as its widest
  // text.
  SIZE item = FieldPage::Extent(m20, "item10");
  EXPECT_EQ(p.Field("m20")->GetSize().cx, item.cx + 27 + 4);
  // Twenty entries are cut to 12 visible rows, while the one-entry list below still gets 3. With
  // rows 16 high that is 200 and 56 pixels.
  EXPECT_EQ(p.Field("m20")->GetSize().cy, 12 * item.cy + 4 + 4);
  SIZE x = FieldPage::Extent(FieldPage::Win(p.Field("m1")), "x");
  EXPECT_EQ(p.Field("m1")->GetSize().cy, 3 * x.cy + 4 + 4);
  // Drop-downs: the field's height plus a list of 2 and of 12 rows.
  for (auto [name, rows] : {std::pair<const char*, int>{"d1", 2}, {"d30", 12}}) {
    SCOPED_TRACE(name);
    CHtmlFormField* d = p.Field(name);
    HWND w = FieldPage::Win(d);
    SIZE e = FieldPage::Extent(w, "item0");
    EXPECT_EQ(d->GetSize().cy, e.cy + 8 + 4);
    // Takes the fixed parts off again, leaving the text height. With text 16 high the field is 28,
    // h is 16, and the dropped size is 2 * 20 + 16 = 56 or 12 * 20 + 16 = 256.
    const int h = d->GetSize().cy - 4 - 8;
    RECT dropped{};
    SendMessage(w, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.bottom - dropped.top, rows * (h + 4) + h);
    RECT wr;
    GetWindowRect(w, &wr);
    EXPECT_LT(wr.bottom - wr.top, dropped.bottom - dropped.top) << "the window itself is the field";
  }
  // The list box keeps its scroll bar even when nothing scrolls.
  HWND m1 = FieldPage::Win(p.Field("m1"));
  EXPECT_TRUE(GetWindowLong(m1, GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(GetWindowLong(m20, GWL_STYLE) & WS_VSCROLL);
}

TEST(HtmlFieldControls, PrintingScalesSizesToThePrinter) {
  platform::testing::TempDriveRoot root;
  FieldPage p("<form><input type=checkbox name=cb><input type=submit name=s></form>");
  DEVMODE dm{};
  dm.dmSize = sizeof dm;
  dm.dmSpecVersion = DM_SPECVERSION;
  // dmFields says which members are to be used; without DM_PRINTQUALITY the 300 would be ignored.
  dm.dmFields = DM_PRINTQUALITY | DM_PAPERSIZE;
  dm.dmPrintQuality = 300;
  dm.dmPaperSize = DMPAPER_A4;
  HDC printer = CreateDC("PSCRIPT", "PDF Printer", "FILE:", &dm);
  ASSERT_NE(printer, nullptr);
  HDC screen = GetDC(nullptr);
  const int screen_dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  const int printer_dpi = GetDeviceCaps(printer, LOGPIXELSX);
  // With equal resolutions the scaled and unscaled sizes would be the same and the checks below
  // would prove nothing.
  ASSERT_NE(printer_dpi, screen_dpi);
  const SIZE on_screen = p.Field("s")->GetSize();
  // The state bit turns the scaling on. At 96 dots per inch on screen and 300 on the printer, a
  // check box becomes 18 * 300 / 96 = 56, rounded down.
  p.doc.SetStateBit(HDS_PRINTING, TRUE);
  SIZE cb = p.Field("cb")->Measure(printer, 1000);
  EXPECT_EQ(cb.cx, 18 * printer_dpi / screen_dpi);
  SIZE s = p.Field("s")->Measure(printer, 1000);
  EXPECT_EQ(s.cx, on_screen.cx * printer_dpi / screen_dpi);
  p.doc.SetStateBit(HDS_PRINTING, FALSE);
  // The same printer context now gives 18 again, so the scaling depends on the document's state
  // and not on the device passed in.
  EXPECT_EQ(p.Field("cb")->Measure(printer, 1000).cx, 18);
  DeleteDC(printer);
}

TEST(HtmlFieldControls, HugeSizesSaturateInsteadOfWrapping) {
  FieldPage p("<form><input type=text name=t size=60000><textarea name=ta rows=9000 cols=9000></textarea></form>");
  // The requested size is kept as given; the limit applies to the computed pixels. At 7 pixels a
  // digit, 60000 digits need 420000, which stops at 32767.
  EXPECT_EQ(p.Field("t")->GetFieldSize(), 60000);
  EXPECT_EQ(p.Field("t")->GetSize().cx, 32767);
  EXPECT_EQ(p.Field("ta")->GetSize().cx, 32767);
  EXPECT_EQ(p.Field("ta")->GetSize().cy, 32767);
}

TEST(HtmlFieldControls, PlacedUnderAScrolledViewAndShown) {
  // The view is scrolled down by 7, so the field's place in the document and its place in the
  // window differ.
  FieldPage p("<p>text above<form><input type=text name=t><select name=d><option>a<option>b<option>c</select>"
              "</form>", 640, 480, 7);
  CHtmlFormField* t = p.Field("t");
  HWND w = FieldPage::Win(t);
  RECT r;
  GetWindowRect(w, &r);
  POINT o{0, 0};
  // GetWindowRect answers in screen coordinates, so the screen position of the view's client
  // origin has to be subtracted.
  ClientToScreen(p.view, &o);
  EXPECT_EQ(r.left - o.x, t->GetLeft() + 2);
  // The control sits 2 pixels inside its field and moves up with the scroll: a field at document
  // row 40 has its window at 40 - 7 + 2 = 35. Its size is the field's less 4, for the margin on
  // both sides.
  EXPECT_EQ(r.top - o.y, t->GetTop() - 7 + 2);
  EXPECT_EQ(r.right - r.left, t->GetSize().cx - 4);
  EXPECT_EQ(r.bottom - r.top, t->GetSize().cy - 4);
  ShowFieldControls(&p.doc, TRUE);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(IsWindowVisible(FieldPage::Win(p.Field("d"))));
  ShowFieldControls(&p.doc, FALSE);
  EXPECT_FALSE(IsWindowVisible(w));
}

TEST(HtmlFieldControls, InputReadBackSubmittedAndReset) {
  FieldPage p(kEveryKind);
  ShowFieldControls(&p.doc, TRUE);
  UpdateWindow(p.view);
  auto* form = static_cast<CHtmlLinkElement*>(p.Tag(HTML_FORM));
  CQVSTRING body;
  // No button is passed, so none appears in the result.
  BuildFormBody(form, body, nullptr, 0, 0);
  // Unchecked boxes and radio buttons are left out, as are the file and image fields, while an
  // empty text field is still sent as pw=. Spaces become +, the line break becomes %0D%0A, and an
  // option without a value attribute sends its text.
  EXPECT_STREQ(body.GetString(),
               "h=secret&cv=yes&r=A&t=init&pw=&ta=line+one%0D%0Aline+two&multi=two&single=green");

  HWND t = FieldPage::Win(p.Field("t"));
  // Typed keys go to the focused window, so the focus has to move before each field's typing.
  SetFocus(t);
  SendMessage(t, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  ui::ui_type("typed");
  EXPECT_EQ(FieldPage::Value(p.Field("t")), "typed");
  SetFocus(FieldPage::Win(p.Field("pw")));
  ui::ui_type("pass");
  EXPECT_EQ(FieldPage::Value(p.Field("pw")), "pass");
  // Clicks on the real buttons: a check box, and the second radio of the group.
  p.Click(FieldPage::Win(p.Field("cb")));
  EXPECT_EQ(FieldPage::Value(p.Field("cb")), "on");
  p.Click(FieldPage::Win(p.Field("r", 1)));
  EXPECT_EQ(FieldPage::Value(p.Field("r", 1)), "B");
  // Choosing B takes the check mark off A, which then reads as empty.
  EXPECT_EQ(FieldPage::Value(p.Field("r", 0)), "");
  EXPECT_EQ(FieldPage::Value(p.Field("q")), "") << "another group is left alone";
  // List selection: a click on the third entry of the list box with Ctrl adds it.
  HWND multi = FieldPage::Win(p.Field("multi"));
  RECT item{};
  // Asks the list for the place of entry 2 instead of working it out, so the click holds for any
  // font.
  SendMessage(multi, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
  PostMessage(multi, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(item.left + 3, item.top + 2));
  PostMessage(multi, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(item.left + 3, item.top + 2));
  // The two mouse messages are only posted, so the selection changes when the queue is pumped
  // here.
  ui::ui_pump();
  EXPECT_EQ(FieldPage::Selected(p.Field("multi")), (std::vector<std::string>{"two", "three"}));
  HWND single = FieldPage::Win(p.Field("single"));
  SetFocus(single);
  // The selection starts at green, so one step down reaches blue.
  ui::ui_key(VK_DOWN);
  EXPECT_EQ(FieldPage::Selected(p.Field("single")), (std::vector<std::string>{"blue"}));
  body = "";
  // Passing the pressed button adds its pair, and it comes last although the button stands early
  // in the form. The button has no value attribute, so it sends an empty value and not its
  // caption.
  BuildFormBody(form, body, p.Field("go"), 0, 0);
  EXPECT_STREQ(body.GetString(),
               "h=secret&cb=on&cv=yes&r=B&t=typed&pw=pass&ta=line+one%0D%0Aline+two&multi=two&multi=three"
               "&single=blue&go=");
  p.Save("fields-offscreen.png");
  EXPECT_TRUE(platform::testing::save_window_png(p.view, selfix::PngFolder() + "/fields.png"));

  // Reset goes back to the state given in the markup, not to empty fields: init, the checked cv,
  // radio A and the selected options return, and the body equals the first one.
  ResetForm(form);
  body = "";
  BuildFormBody(form, body, nullptr, 0, 0);
  EXPECT_STREQ(body.GetString(),
               "h=secret&cv=yes&r=A&t=init&pw=&ta=line+one%0D%0Aline+two&multi=two&single=green");
}

TEST(HtmlFieldControls, SetValueCases) {
  FieldPage p("<form><input type=radio name=r value=B><input type=checkbox name=c>"
              "<input type=checkbox name=cv value=x><input type=text name=t>"
              "<select name=m multiple><option>alpha<option>beta</select>"
              "<select name=s><option>red<option>green</select></form>");
  CHtmlFormField* r = p.Field("r");
  // A radio button compares the value exactly: b does not select B.
  r->SetValue("b");
  EXPECT_EQ(SendMessage(FieldPage::Win(r), BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(FieldPage::Value(r), "");
  r->SetValue("B");
  EXPECT_EQ(SendMessage(FieldPage::Win(r), BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(FieldPage::Value(r), "B");
  // Any non-empty text checks a box, and empty text clears it. The value read back is the box's
  // own, on or x, not the text that was set.
  p.Field("c")->SetValue("anything");
  EXPECT_EQ(FieldPage::Value(p.Field("c")), "on");
  p.Field("c")->SetValue("");
  EXPECT_EQ(FieldPage::Value(p.Field("c")), "");
  p.Field("cv")->SetValue("1");
  EXPECT_EQ(FieldPage::Value(p.Field("cv")), "x");
  p.Field("t")->SetValue("hello");
  EXPECT_EQ(FieldPage::Text(FieldPage::Win(p.Field("t"))), "hello");
  // The start of an entry is enough to find it, so be selects beta. In a multiple list the new
  // selection is added to the old one, which is why beta stays selected after zzz.
  p.Field("m")->SetValue("be");
  EXPECT_EQ(FieldPage::Selected(p.Field("m")), (std::vector<std::string>{"beta"}));
  p.Field("m")->SetValue("zzz");  // not found: the first entry
  EXPECT_EQ(FieldPage::Selected(p.Field("m")), (std::vector<std::string>{"alpha", "beta"}));
  p.Field("s")->SetValue("green");
  EXPECT_EQ(FieldPage::Selected(p.Field("s")), (std::vector<std::string>{"green"}));
  // In a single-choice list an unknown value also picks the first entry, and it replaces green.
  p.Field("s")->SetValue("purple");
  EXPECT_EQ(FieldPage::Selected(p.Field("s")), (std::vector<std::string>{"red"}));
  // A single-choice list with nothing selected starts at its first entry.
  EXPECT_EQ(FieldPage::Selected(p.Field("s")).size(), 1u);
  // Saved values come back through SetValue.
  CHtmlFormState state;
  // Saved while t holds hello; the later change has to be undone by Restore.
  state.Save(&p.doc);
  p.Field("t")->SetValue("changed");
  state.Restore(&p.doc);
  EXPECT_EQ(FieldPage::Value(p.Field("t")), "hello");
}

namespace {

// A control class that records the key messages reaching the control's own processing.
template <typename Base>
class Spy : public Base {
 public:
  // The record is only pointed to, so it has to outlive the control.
  Spy(CHtmlElement* e, std::vector<UINT>* seen) : Base(e), m_seen(seen) {}
  LRESULT DefWindowProc(UINT m, WPARAM w, LPARAM l) override {
    // Packs the message into the high 16 bits and the key into the low 16: WM_KEYDOWN with A is
    // stored as 0x01000041. The message is then passed on, so the control behaves as usual.
    if (m == WM_CHAR || m == WM_KEYDOWN || m == WM_KEYUP) m_seen->push_back(m << 16 | static_cast<UINT>(w));
    return Base::DefWindowProc(m, w, l);
  }
  std::vector<UINT>* m_seen;
};

class SpyDocument : public FieldDocument {
 public:
  using FieldDocument::FieldDocument;
  // The spies keep pointers to these vectors. A std::map leaves existing entries in place when
  // others are added, so the pointers stay valid as more fields are created.
  std::map<WORD, std::vector<UINT>> seen;  // by field type
  CWnd* CreateFieldControl(CHtmlFormField* f) override {
    // Creates the record on first use. Both kinds of select share one, so a test has to clear it
    // before looking at either.
    std::vector<UINT>* s = &seen[f->GetFieldType()];
    switch (f->GetFieldType()) {
      case HTML_FIELD_SUBMIT: return new Spy<CQVHTMLButtonControl>(f, s);
      case HTML_FIELD_TEXTAREA: return new Spy<CQVHTMLEditControl>(f, s);
      case HTML_FIELD_SELECT:
        if (f->GetFieldFlags() & HFF_MULTIPLE) return new Spy<CQVHTMLListControl>(f, s);
        return new Spy<CQVHTMLComboControl>(f, s);
      default: return CHtmlDocument::CreateFieldControl(f);
    }
  }
};

}  // namespace

TEST(HtmlFieldControls, KeysGoToTheDocumentFirst) {
  // Starts from an empty page, so the view can be set before any field needs a parent window.
  SelPage<SpyDocument> p("", 400, 300, false);
  HWND view = MakeView(400, 300);
  p.doc.view = view;
  p.Load("<form><input type=submit name=s><textarea name=ta></textarea>"
         "<select name=m multiple><option>a<option>b</select><select name=c><option>a<option>b</select></form>");
  ShowFieldControls(&p.doc, TRUE);
  // The key codes equal the characters they produce, 9 for Tab and 13 for Enter, so the same two
  // entries also swallow the WM_CHAR messages.
  p.doc.swallow = {VK_TAB, VK_RETURN};
  for (WORD type : {HTML_FIELD_SUBMIT, HTML_FIELD_TEXTAREA, HTML_FIELD_SELECT}) {
    for (CHtmlElement* e = p.doc.GetFirstElement(); e; e = p.doc.GetNextElement(e)) {
      auto* f = dynamic_cast<CHtmlFormField*>(e);
      // Elements without a control window are passed over, as they cannot take the focus. The
      // select type matches twice, for the list box and for the combo box.
      if (!f || f->GetFieldType() != type || !f->GetControlWindow()) continue;
      SCOPED_TRACE(f->GetFieldName().GetString());
      p.doc.offered.clear();
      p.doc.seen[type].clear();
      SetFocus(f->GetControlWindow());
      ui::ui_key(VK_TAB);
      ui::ui_key(VK_RETURN);
      // Each key is offered three times: going down, as a character, and going up. The whole
      // sequence is compared, so a missing, repeated or reordered message fails.
      const std::vector<std::pair<WORD, WORD>> expected = {
          {WM_KEYDOWN, VK_TAB}, {WM_CHAR, '\t'}, {WM_KEYUP, VK_TAB},
          {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}, {WM_KEYUP, VK_RETURN}};
      EXPECT_EQ(p.doc.offered, expected);
      EXPECT_TRUE(p.doc.seen[type].empty()) << "the control saw a swallowed key";
      // A key the document leaves reaches the control.
      ui::ui_key('A');
      // Shows that the empty record above was due to the swallowing and not to a spy that records
      // nothing.
      EXPECT_FALSE(p.doc.seen[type].empty());
    }
  }
  // The text area never got the swallowed Enter or Tab, but takes typing.
  CHtmlElement* ta = p.Find([](CHtmlElement* e) { return e->GetCode() == HTML_TEXTAREA && !e->IsEndTag(); });
  HWND taw = static_cast<CHtmlFormField*>(ta)->GetControlWindow();
  SetFocus(taw);
  ui::ui_type("xy");
  const std::string typed = FieldPage::Text(taw);
  // The text already holds the letter typed in the loop, so just the last two characters are
  // compared.
  EXPECT_EQ(typed.substr(typed.size() - 2), "xy");
  EXPECT_EQ(typed.find_first_of("\t\r\n"), std::string::npos);
}

TEST(HtmlFieldControls, AControlWithoutAnElementIsAPlainControl) {
  HWND view = MakeView(200, 100);
  // With no element there is no document to ask about keys, so Enter goes straight to the edit
  // control, which breaks the line and gives ab\r\nc.
  CQVHTMLEditControl edit(nullptr);
  ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0, 150, 60, view,
                            nullptr));
  EXPECT_EQ(edit.GetElement(), nullptr);
  SetFocus(edit.m_hWnd);
  ui::ui_type("ab");
  ui::ui_key(VK_RETURN);
  ui::ui_type("c");
  EXPECT_EQ(FieldPage::Text(edit.m_hWnd), "ab\r\nc");
  CQVHTMLListControl list(nullptr);
  ASSERT_TRUE(list.CreateEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_HASSTRINGS, 0, 60, 150, 40, view, nullptr));
  SendMessage(list.m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
  SendMessage(list.m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
  // Gives the list a known starting entry, so one Down key has to lead to index 1.
  SendMessage(list.m_hWnd, LB_SETCURSEL, 0, 0);
  SetFocus(list.m_hWnd);
  ui::ui_key(VK_DOWN);
  EXPECT_EQ(SendMessage(list.m_hWnd, LB_GETCURSEL, 0, 0), 1);
  // The control windows are destroyed while the local objects wrapping them still exist, and
  // before their parent.
  edit.DestroyWindow();
  list.DestroyWindow();
  DestroyWindow(view);
}
