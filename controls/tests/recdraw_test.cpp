// The column format base (fields, record access, the settings line, the background) and the
// row drawing engine's column set: adding, refusing, type changes, edit forwarding, painting
// order and the saved column set with its checks.
#include "engine_test_support.h"

#include <qvtraits/traitcontext.h>

using ctltest::EngineTest;
using ctltest::KEYFORMAT;

namespace {

// A key format that records the cells it paints.
class PAINTFORMAT : public KEYFORMAT {
 public:
  VFORMATITEM* CLONE() override { return new PAINTFORMAT(*this); }
  void DRAWTITLE(HDC, RECT& cell, RECT&, unsigned, long, const char*, unsigned, long) override {
    painted.push_back(cell.left);
  }
  int STARTEDIT(HWND, RECT&, const char*, unsigned, const char*, unsigned valueLen) override {
    started = static_cast<int>(valueLen) + 1;
    return 7;
  }
  static inline std::vector<int> painted;
  static inline int started = 0;
};

std::string saved(VFORMATITEM& f) {
  STRPP s;
  f.SAVESTR(s);
  return static_cast<const char*>(s);
}

}  // namespace

TEST(FormatBase, SettingsLineAndFields) {
  KEYFORMAT f;
  EXPECT_EQ(saved(f), "0,-1,0,0");
  EXPECT_EQ(f.LOADSTR("8,2,10,4"), 4);
  EXPECT_EQ(f.GETMASK(), 8u);
  EXPECT_EQ(f.GETFIELDID(), 2);
  EXPECT_EQ(f.GETDATAOFFS(), 10u);
  EXPECT_EQ(f.GETDATALEN(), 4u);
  for (const char* text : {"5,7", "", "9"}) {
    EXPECT_EQ(f.LOADSTR(text), 4);
    EXPECT_EQ(saved(f), "8,2,10,4") << text;
  }
  EXPECT_EQ(f.LOADSTREAM(nullptr), 0);
  EXPECT_EQ(f.SAVESTREAM(nullptr), 0);
  // Assignment keeps the target's margins; the copy constructor takes the source's.
  f.SETVISOFFSETS(RECT{1, 1, 1, 1});
  KEYFORMAT g;
  g = f;
  EXPECT_EQ(saved(g), "8,2,10,4");
  EXPECT_EQ(g.GETVISOFFSETS().left, 5);
  KEYFORMAT h(f);
  EXPECT_EQ(h.GETVISOFFSETS().left, 1);
}

TEST(FormatBase, DataCopiesAreBoundedByTheLength) {
  KEYFORMAT f;
  f.SETRECINFO(2, 3);
  const char rec[] = "abcdefgh";
  char out[8];
  std::memset(out, '.', sizeof out);
  f.GETDATA(rec, out, 8);
  EXPECT_EQ(std::string(out, 8), "cde.....");
  std::memset(out, '.', sizeof out);
  f.GETDATA(rec, out, 2);
  EXPECT_EQ(std::string(out, 8), "cd......");
  f.GETDATA(rec, out, 0);
  f.GETDATA(nullptr, out, 8);
  f.GETDATA(rec, nullptr, 8);
  EXPECT_EQ(std::string(out, 8), "cd......");
  char target[] = "........";
  f.SETDATA(target, "XYZW", 4);
  EXPECT_STREQ(target, "..XYZ...");
  f.SETDATA(target, nullptr, 4);
  EXPECT_STREQ(target, "..XYZ...");
}

TEST(FormatBase, BackgroundIsHighlightedOnlyForTheHighlightBit) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 20, 10);
  HGDIOBJ old = SelectObject(dc, bmp);
  KEYFORMAT f;
  RECT cell{0, 0, 20, 10};
  struct Case {
    unsigned state;
    int colour;
  } cases[] = {{RECST_HIGHLIGHT, COLOR_HIGHLIGHT}, {RECST_SELECTED, COLOR_WINDOW}, {0, COLOR_WINDOW}};
  for (const Case& c : cases) {
    f.DRAWFACE(dc, cell, cell, c.state, 0, "", 0, 0);
    EXPECT_EQ(GetPixel(dc, 10, 5), GetSysColor(c.colour)) << c.state;
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(EngineTest, ColumnSetAddsRefusesAndChanges) {
  RECDRAWENGINE draw(0);
  EXPECT_EQ(draw.ISFORMATEXIST("Unknown"), 0);
  PAINTFORMAT proto;
  EXPECT_EQ(draw.REGNEWFORMAT("Key", &proto), 1);
  EXPECT_EQ(draw.REGNEWFORMAT("Key", &proto), 0);
  EXPECT_EQ(draw.REGNEWFORMAT("Null", nullptr), 0);
  KEYFORMAT other;
  EXPECT_EQ(draw.REGNEWFORMAT("Other", &other), 1);
  VHEADER header(nullptr, nullptr, 0);
  for (int id = 1; id <= 21; ++id) header.ADDITEM("Text", id, 10, 0);
  EXPECT_EQ(draw.ADDITEM(header, 1, "Nope", 0, 4, 0), 0);
  for (int id = 1; id <= 20; ++id) ASSERT_EQ(draw.ADDITEM(header, id, "Key", id, 4, 0x10), 1) << id;
  EXPECT_EQ(draw.ADDITEM(header, 21, "Key", 0, 4, 0), 0);
  EXPECT_EQ(draw.GETCOUNT(), 20u);
  EXPECT_EQ(header(7, 2)->GETLPARAM(), 6);
  EXPECT_EQ(draw.ISIN(7), 6);
  EXPECT_EQ(draw.ISIN(99), -1);
  EXPECT_EQ(static_cast<const char*>(draw.GETITEMTYPE(-1)), std::string("Unknown"));
  EXPECT_EQ(static_cast<const char*>(draw.GETITEMTYPE(20)), std::string("Unknown"));
  EXPECT_EQ(static_cast<const char*>(draw.GETITEMTYPE(0)), std::string("Key"));
  EXPECT_EQ(draw(20), nullptr);
  // A duplicate field id is refused even with another type.
  draw.FLUSH();
  EXPECT_EQ(draw.GETCOUNT(), 0u);
  ASSERT_EQ(draw.ADDITEM(header, 3, "Key", 5, 2, 0x10), 1);
  EXPECT_EQ(draw.ADDITEM(header, 3, "Other", 0, 4, 0), 0);
  // A type change keeps the fields, not the margins.
  draw(0)->SETVISOFFSETS(RECT{9, 9, 9, 9});
  ASSERT_EQ(draw.CHANGEITEMTYPE(3, "Other"), 1);
  EXPECT_EQ(saved(*draw(0)), "16,3,5,2");
  EXPECT_EQ(draw(0)->GETVISOFFSETS().left, 5);
  EXPECT_EQ(draw.CHANGEITEMTYPE(3, "Nope"), 0);
  EXPECT_EQ(draw.CHANGEITEMTYPE(4, "Key"), 0);
  // Edit forwarding.
  char rec[8] = {};
  EXPECT_EQ(draw.ENDEDITRECORD(rec, nullptr, 0), 0);
  ASSERT_EQ(draw.CHANGEITEMTYPE(3, "Key"), 1);
  RECT cell{0, 0, 10, 10};
  EXPECT_EQ(draw.STARTEDITRECORD(nullptr, cell, 1, rec, 8, nullptr, 0), 0);
  EXPECT_EQ(draw.STARTEDITRECORD(nullptr, cell, 0, rec, 8, "ab", 2), 7);
  EXPECT_EQ(PAINTFORMAT::started, 3);
  EXPECT_EQ(draw.GETEDITINGCOLUMN(), 0);
  EXPECT_EQ(draw.ENDEDITRECORD(rec, nullptr, 0), 1);
  EXPECT_EQ(draw.GETEDITINGCOLUMN(), -1);
  EXPECT_EQ(draw.ENDEDITRECORD(rec, nullptr, 0), 0);
}

TEST_F(EngineTest, RowPainterWalksVisibleColumnsInOrder) {
  RECDRAWENGINE draw(0);
  PAINTFORMAT proto;
  draw.REGNEWFORMAT("Key", &proto);
  VHEADER header(nullptr, nullptr, 0);
  header.ADDITEM("Text", 1, 30, 0);
  header.ADDITEM("Text", 2, 40, 0);
  header.ADDITEM("Text", 3, 50, 0);
  for (int id = 1; id <= 3; ++id) draw.ADDITEM(header, id, "Key", 0, 1, 0);
  header.REBUILDCXPOS(header.GETFIRSTSLOT(), 0, 0);  // a header without a window lays out on request
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  RECT line{0, 0, 200, 16};
  RECT head{0, 0, 200, 16};
  PAINTFORMAT::painted.clear();
  EXPECT_EQ(draw.DRAWREPORTITEM("a", 1, 0, dc, &line, nullptr, header, &head, 0), 0);
  EXPECT_EQ(PAINTFORMAT::painted, (std::vector<int>{0, 30, 70}));
  // A column beyond the line's right edge ends the row.
  RECT narrow{0, 0, 60, 16};
  PAINTFORMAT::painted.clear();
  draw.DRAWREPORTITEM("a", 1, 0, dc, &narrow, nullptr, header, &head, 0);
  EXPECT_EQ(PAINTFORMAT::painted, (std::vector<int>{0, 30}));
  // A hidden column is not painted.
  header.ENABLEITEM(2, 2, 0);
  PAINTFORMAT::painted.clear();
  draw.DRAWREPORTITEM("a", 1, 0, dc, &line, nullptr, header, &head, 0);
  EXPECT_EQ(PAINTFORMAT::painted.size(), 2u);
  EXPECT_EQ(draw.DRAWREPORTITEM(nullptr, 1, 0, dc, &line, nullptr, header, &head, 0), 0);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(EngineTest, ColumnSetRoundTripsAndDistrustsTheStore) {
  TRAITMNGRMEMPROFILE memory;
  TRAITMNGRINI ini(0, "C:\\COLUMNS.INI");
  TRAITMNGR* stores[] = {&memory, &ini};
  for (TRAITMNGR* store : stores) {
    RECDRAWENGINE draw(0x21);
    KEYFORMAT proto;
    draw.REGNEWFORMAT("Key", &proto);
    VHEADER header(nullptr, nullptr, 0);
    header.ADDITEM("Text", 4, 30, 0);
    header.ADDITEM("Text", 5, 30, 0);
    draw.ADDITEM(header, 4, "Key", 2, 6, 8);
    draw.ADDITEM(header, 5, "Key", 8, 1, 0);
    TRAITCONTEXT ctx;
    ctx.SETMNGR(store);
    ctx.SETPATH("View/Draw");
    EXPECT_EQ(draw.SAVE(&ctx), 1);
    EXPECT_STREQ(static_cast<const char*>(ctx.GETPATH()), "View/Draw");
    int32_t v = 0;
    EXPECT_TRUE(store->LOAD(STRPP("View/Draw/NElements"), reinterpret_cast<char*>(&v), 4, MT_LONG));
    EXPECT_EQ(v, 2);
    char text[64] = {};
    EXPECT_TRUE(store->LOAD(STRPP("View/Draw/Element1/Data"), text, sizeof text, MT_STRING));
    EXPECT_STREQ(text, "0,5,8,1");

    RECDRAWENGINE back(0);
    back.REGNEWFORMAT("Key", &proto);
    EXPECT_EQ(back.LOAD(&ctx), 1);
    EXPECT_EQ(back.GETSTYLE(), 0x21u);
    ASSERT_EQ(back.GETCOUNT(), 2u);
    EXPECT_EQ(saved(*back(0)), "8,4,2,6");
    EXPECT_EQ(static_cast<const char*>(back.GETITEMTYPE(1)), std::string("Key"));

    // Too many elements and an unknown type: at most 20, and no column without a format.
    v = 30;
    store->SAVE(STRPP("View/Draw/NElements"), reinterpret_cast<const char*>(&v), 4, MT_LONG);
    store->SAVE(STRPP("View/Draw/Element0/Type"), "Evil", 4, MT_STRING);
    for (int k = 2; k < 30; ++k) {
      std::string node = "View/Draw/Element" + std::to_string(k) + "/Type";
      store->SAVE(STRPP(node.c_str()), "Key", 3, MT_STRING);
    }
    EXPECT_EQ(back.LOAD(&ctx), 1);
    EXPECT_EQ(back.GETCOUNT(), 19u);  // elements 1 to 19
    for (int k = 0; k < 19; ++k) EXPECT_NE(back(k), nullptr);
    EXPECT_EQ(back(19), nullptr);
  }
  // No store: nothing loads and the set is empty.
  RECDRAWENGINE none(0);
  TRAITCONTEXT empty;
  EXPECT_EQ(none.LOAD(&empty), 1);
  EXPECT_EQ(none.GETCOUNT(), 0u);
}
