// Resources: string tables through LoadString and as raw RT_STRING blocks, dialog templates
// found, locked and parsed field by field, names and types in every spelling, and the
// template builder's layout.
#include <platform/dialog_template.h>
#include <platform/module.h>
#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dt = platform::dialog_template;

namespace {

// Shared setup for the resource tests: KMODCOUNT.DLL is loaded before a test body runs and freed
// afterwards, and raw() gives the tests a resource's bytes as a plain vector they can compare or
// parse. A test that frees the module itself must null module_, because TearDown decides by that
// handle alone.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::use_test_modules();
    module_ = LoadLibrary("KMODCOUNT.DLL");
    // Handle values up to 32 count as a failed load, so a plain null check would not be enough.
    // The fatal assert keeps the test body from running without a module.
    ASSERT_GT(reinterpret_cast<uintptr_t>(module_), 32u);
  }
  // Runs even when SetUp failed, hence the same threshold before freeing. The environment outlives
  // the fixture, so the variable is cleared to keep it from leaking into later tests in this
  // process.
  void TearDown() override {
    if (reinterpret_cast<uintptr_t>(module_) > 32) FreeLibrary(module_);
    unsetenv("QV_KMOD_EVENTS");
  }
  // Runs the whole find, load, lock, copy, unlock, free sequence and returns a copy, so callers
  // never hold a pointer into the locked block. A failed find or load gives an empty vector, which
  // callers use as the sign of a missing resource.
  std::vector<uint8_t> raw(LPCSTR name, LPCSTR type) {
    HRSRC found = FindResource(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    if (!loaded) return {};
    const auto* p = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module_, found);
    std::vector<uint8_t> bytes(p, p + size);
    UnlockResource(loaded);
    // FreeResource reports success as FALSE; TRUE means the handle was not freed.
    EXPECT_EQ(FreeResource(loaded), FALSE);
    return bytes;
  }
  platform::testing::TempDriveRoot root_;
  HINSTANCE module_ = nullptr;
};

// One LoadString call: size is the whole buffer including the terminator, while result counts only
// the characters copied.
struct StringCase {
  UINT id;
  int size;
  const char* text;
  int result;
};

// At most size - 1 characters are copied and the result is the cut length: "Hello" with size 5
// gives "Hell" and 4, and with size 1 just the terminator and 0.
TEST_F(ResourceTest, LoadStringCutsToTheBufferAndGivesZeroForMissingIds) {
  // Both strings must outlive the cases table, which keeps only their c_str() pointers.
  const std::string long_text(300, 'x');
  const std::string cut_text(255, 'x');
  const StringCase cases[] = {
      {1, 64, "Hello", 5},
      {1, 6, "Hello", 5},
      {1, 5, "Hell", 4},
      {1, 2, "H", 1},
      {1, 1, "", 0},
      {2, 4, "Cut", 3},
      {17, 64, "Second block", 12},
      {40000, 64, "Unknown error", 13},
      {3, 512, long_text.c_str(), 300},
      {3, 256, cut_text.c_str(), 255},
      {0, 64, "", 0},
      {4, 64, "", 0},
      {999, 64, "", 0},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " size " + std::to_string(c.size));
    // One byte more than LoadString is told about, filled with '#', so a terminator written at
    // index size would show up.
    std::vector<char> buf(static_cast<size_t>(c.size) + 1, '#');
    EXPECT_EQ(LoadString(module_, c.id, buf.data(), c.size), c.result);
    EXPECT_STREQ(buf.data(), c.text);
    EXPECT_EQ(buf[static_cast<size_t>(c.size)], '#') << "nothing written past the buffer";
  }
  // With size 0 there is no room even for a terminator, so the buffer must keep its old contents.
  char untouched[4] = "abc";
  EXPECT_EQ(LoadString(module_, 1, untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(LoadString(module_, 1, nullptr, 10), 0);
  char buf[16];
  EXPECT_EQ(LoadString(reinterpret_cast<HINSTANCE>(7), 1, buf, sizeof buf), 0);
}

// Block n of RT_STRING holds ids 16*(n-1) .. 16*n-1, each as a length byte and its characters.
TEST_F(ResourceTest, StringTablesReadRawAsSixteenStringBlocks) {
  std::vector<uint8_t> block1 = raw(MAKEINTRESOURCE(1), RT_STRING);
  ASSERT_FALSE(block1.empty());
  std::vector<std::string> texts;
  size_t pos = 0;
  // A string takes 1 + len bytes, so pos has to walk through the block in order. The two asserts
  // check that the length byte and then its characters lie inside the block before they are read.
  for (int i = 0; i < 16; ++i) {
    ASSERT_LT(pos, block1.size());
    size_t len = block1[pos++];
    ASSERT_LE(pos + len, block1.size());
    texts.emplace_back(reinterpret_cast<const char*>(&block1[pos]), len);
    pos += len;
  }
  // The sixteen strings must use up the block exactly, with no bytes left over.
  EXPECT_EQ(pos, block1.size());
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "Hello");
  EXPECT_EQ(texts[2], "Cut me short");
  // The length is a single byte, so the raw entry stops at 255, although LoadString returns 300
  // characters for the same id.
  EXPECT_EQ(texts[3], std::string(255, 'x')) << "a raw block holds at most 255 characters";
  for (int i = 4; i < 16; ++i) EXPECT_EQ(texts[static_cast<size_t>(i)], "");

  std::vector<uint8_t> block2 = raw("#2", RT_STRING);
  // Id 16 is empty and takes one length byte; id 17 takes a length byte and 12 characters.
  ASSERT_GE(block2.size(), 2u + 12u);
  EXPECT_EQ(block2[0], 0);
  EXPECT_EQ(block2[1], 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block2[2]), 12), "Second block");
  // 40000 / 16 + 1 = 2501, the block whose first entry is id 40000.
  EXPECT_FALSE(raw(MAKEINTRESOURCE(40000 / 16 + 1), "#6").empty());
  // Block 3 would hold ids 32 to 47, and the module has none of them.
  EXPECT_TRUE(raw(MAKEINTRESOURCE(3), RT_STRING).empty());
}

TEST_F(ResourceTest, DialogTemplateIsFoundLockedAndParsedFieldByField) {
  // Integer and "#number" spellings are crossed for both name and type, and all four pairs must
  // reach the same template.
  const LPCSTR names[] = {MAKEINTRESOURCE(100), "#100"};
  const LPCSTR types[] = {RT_DIALOG, "#5"};
  for (LPCSTR name : names) {
    for (LPCSTR type : types) {
      std::vector<uint8_t> bytes = raw(name, type);
      ASSERT_FALSE(bytes.empty());
      dt::Dialog d;
      ASSERT_TRUE(dt::parse(bytes.data(), bytes.size(), &d));
      EXPECT_EQ(d.style, 0x80C80000u | dt::kSetFont);
      EXPECT_EQ(d.x, 10);
      EXPECT_EQ(d.y, 20);
      EXPECT_EQ(d.cx, 200);
      // Coordinates and sizes are signed, so a negative height must come back as -5 and not as
      // 65531.
      EXPECT_EQ(d.cy, -5);
      EXPECT_TRUE(d.menu.is_id);
      EXPECT_EQ(d.menu.id, 5);
      EXPECT_EQ(d.class_name, "");
      EXPECT_EQ(d.caption, "Settings");
      EXPECT_EQ(d.point_size, 8);
      EXPECT_EQ(d.font_name, "Helv");
      ASSERT_EQ(d.items.size(), 3u);

      const dt::Item& ok = d.items[0];
      EXPECT_EQ(ok.class_code, dt::kButton);
      EXPECT_EQ(ok.class_text(), "BUTTON");
      EXPECT_EQ(ok.text.name, "OK");
      EXPECT_EQ(ok.id, 1);
      EXPECT_EQ(ok.x, 10);
      EXPECT_EQ(ok.y, 50);
      EXPECT_EQ(ok.cx, 40);
      EXPECT_EQ(ok.cy, 14);
      EXPECT_EQ(ok.style, 0x50010001u);
      EXPECT_TRUE(ok.extra.empty());

      const dt::Item& edit = d.items[1];
      EXPECT_EQ(edit.class_text(), "EDIT");
      EXPECT_EQ(edit.text.name, "");
      EXPECT_EQ(edit.id, 101);
      EXPECT_EQ(edit.style, 0x50810080u);

      const dt::Item& list = d.items[2];
      // A class code of 0 means the class is given by name, so class_name is the field to read.
      EXPECT_EQ(list.class_code, 0);
      EXPECT_EQ(list.class_name, "QvList");
      EXPECT_TRUE(list.text.is_id);
      EXPECT_EQ(list.text.id, 300);
      EXPECT_EQ(list.id, 102);
      // The extra parentheses keep the macro from splitting the braced list at its commas.
      EXPECT_EQ(list.extra, (std::vector<uint8_t>{1, 2, 3}));
    }
  }
}

TEST_F(ResourceTest, NamedResourcesAndTypesMatchInAnyCase) {
  std::vector<uint8_t> menu = raw("MAINMENU", RT_MENU);
  ASSERT_EQ(menu.size(), 13u);
  EXPECT_EQ(raw("mainmenu", MAKEINTRESOURCE(4)), menu);
  EXPECT_EQ(raw("MainMenu", "#4"), menu);
  std::vector<uint8_t> custom = raw(MAKEINTRESOURCE(7), "CUSTOMDATA");
  EXPECT_EQ(custom, (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
  EXPECT_EQ(raw("#7", "customdata"), custom);
  // The digits after '#' are read as a number, so leading zeros make no difference.
  EXPECT_EQ(raw("#007", "CustomData"), custom);

  // The name exists, but only under RT_MENU; a match needs both name and type.
  EXPECT_EQ(FindResource(module_, "MAINMENU", RT_DIALOG), nullptr);
  EXPECT_EQ(FindResource(module_, "NOSUCH", RT_MENU), nullptr);
  EXPECT_EQ(FindResource(module_, MAKEINTRESOURCE(7), "OTHERTYPE"), nullptr);
  EXPECT_EQ(FindResource(module_, "#", RT_MENU), nullptr);
  EXPECT_EQ(FindResource(module_, "", RT_MENU), nullptr);
  EXPECT_EQ(FindResource(module_, "MAINMENU", nullptr), nullptr);
  EXPECT_EQ(FindResource(reinterpret_cast<HINSTANCE>(9), "MAINMENU", RT_MENU), nullptr);
}

TEST_F(ResourceTest, ResourceHandlesDieWithTheirModule) {
  HRSRC found = FindResource(module_, MAKEINTRESOURCE(100), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(module_, found);
  ASSERT_NE(LockResource(loaded), nullptr);
  // Another module's handle does not reach this module's resource.
  EXPECT_EQ(LoadResource(GetModuleHandle("KERNEL"), found), nullptr);
  EXPECT_EQ(SizeofResource(GetModuleHandle("KERNEL"), found), 0u);

  FreeLibrary(module_);
  // Stops TearDown from freeing the module a second time.
  module_ = nullptr;
  EXPECT_EQ(LockResource(loaded), nullptr);
  EXPECT_EQ(LoadResource(nullptr, found), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, found), 0u);
  // The handle went away with its module, so this free fails, unlike the one in raw().
  EXPECT_EQ(FreeResource(loaded), TRUE);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

// The builder writes the documented layout byte for byte.
TEST(DialogTemplate, BuildsTheBinaryLayout) {
  dt::Dialog d;
  d.style = 0x12345638;  // no DS_SETFONT (0x40): no font fields
  d.x = 1;
  d.y = -2;
  d.cx = 0x0304;
  d.cy = 5;
  d.menu = dt::NameOrId::of("MENU");
  d.class_name = "";
  d.caption = "Hi";
  // The arguments run class, text, id, x, y, cx, cy, style, while the bytes below put the position
  // and size first, then id, style, class and text.
  d.items.push_back(dt::control(dt::kStatic, "T", 0x0102, 6, 7, 8, 9, 0xAABBCCDD));
  std::vector<uint8_t> b = dt::build(d);
  // Words are stored low byte first: y = -2 becomes FE FF and cx = 0x0304 becomes 04 03. The
  // header is 4 + 1 + 4 * 2 = 13 bytes, and the empty class name still takes its one zero byte.
  const std::vector<uint8_t> expected = {
      0x38, 0x56, 0x34, 0x12, 1, 1, 0, 0xFE, 0xFF, 4, 3, 5, 0,  // style, count, x y cx cy
      'M', 'E', 'N', 'U', 0, 0, 'H', 'i', 0,                    // menu, class, caption
      6, 0, 7, 0, 8, 0, 9, 0, 0x02, 0x01,                       // item x y cx cy, id
      0xDD, 0xCC, 0xBB, 0xAA, 0x82, 'T', 0, 0,                  // style, class, text, extra
  };
  EXPECT_EQ(b, expected);

  d.style |= dt::kSetFont;
  d.point_size = 10;
  d.font_name = "MS Sans Serif";
  d.menu = dt::NameOrId::number(0x0203);
  b = dt::build(d);
  ASSERT_GT(b.size(), 25u);
  // A numbered menu is the marker 0xFF followed by the id as a word, three bytes right after the
  // 13-byte header.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 13, b.begin() + 16), (std::vector<uint8_t>{0xFF, 0x03, 0x02}));
  EXPECT_EQ(b[20], 10);  // point size after menu (3), class (1) and caption (3)
  EXPECT_EQ(b[21], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[22])), "MS Sans Serif");
}

TEST(DialogTemplate, RoundTripsAndRefusesEveryTruncation) {
  dt::Dialog d;
  d.style = 0x80C80000L | dt::kSetFont;
  d.cx = 100;
  d.cy = 60;
  d.class_name = "QvDialog";
  d.caption = "Round trip";
  d.point_size = 8;
  d.font_name = "Helv";
  d.items.push_back(dt::control(dt::kComboBox, "", 10, 1, 2, 3, 4, 0x50210003L));
  d.items.push_back(dt::control("QvGauge", "50%", 11, -1, -2, 30, 8, 0x50000000L));
  d.items.back().extra = {9, 8, 7, 6};
  std::vector<uint8_t> b = dt::build(d);
  dt::Dialog back;
  ASSERT_TRUE(dt::parse(b.data(), b.size(), &back));
  EXPECT_EQ(back.style, d.style);
  EXPECT_EQ(back.cx, d.cx);
  EXPECT_EQ(back.cy, d.cy);
  EXPECT_EQ(back.menu, d.menu);
  EXPECT_EQ(back.class_name, d.class_name);
  EXPECT_EQ(back.caption, d.caption);
  EXPECT_EQ(back.point_size, d.point_size);
  EXPECT_EQ(back.font_name, d.font_name);
  EXPECT_EQ(back.items, d.items);

  // Tries all proper prefixes, from 0 bytes to one short of the full size. Even a cut inside the
  // last item's four extra bytes must fail, since their count byte promises more than is left.
  for (size_t n = 0; n < b.size(); ++n) {
    dt::Dialog cut;
    EXPECT_FALSE(dt::parse(b.data(), n, &cut)) << "accepted " << n << " of " << b.size() << " bytes";
  }
  EXPECT_FALSE(dt::parse(nullptr, 10, &back));
}

// An empty vector is how build() refuses a dialog. Each violation is undone before the next is
// set, so every check fails for its own reason only.
TEST(DialogTemplate, RefusesWhatTheLayoutCannotHold) {
  dt::Dialog d;
  // The item count is one byte, so 256 items are the first number that does not fit.
  for (int i = 0; i < 256; ++i) d.items.push_back(dt::control(dt::kButton, "", static_cast<WORD>(i), 0, 0, 1, 1, 0));
  EXPECT_TRUE(dt::build(d).empty()) << "more than 255 items";
  d.items.resize(1);
  d.items[0].extra.assign(256, 0);
  EXPECT_TRUE(dt::build(d).empty()) << "more than 255 extra bytes";
  d.items[0].extra.clear();
  d.items[0].class_code = 0x05;
  EXPECT_TRUE(dt::build(d).empty()) << "a class byte below 0x80";
  // Code 0 switches the item to its class name, whose first byte, 0xC0, falls in the range from
  // 0x80 up that marks a class byte.
  d.items[0].class_code = 0;
  d.items[0].class_name = "\xC0name";
  EXPECT_TRUE(dt::build(d).empty()) << "a class name that reads as a class byte";
}

}  // namespace

TEST(DialogTemplate, ModalDialogFrameCarriesItsFontThroughTheLayout) {
  dt::Dialog d = dt::modal_dialog("Frame", 120, 40);
  std::vector<uint8_t> b = dt::build(d);
  dt::Dialog back;
  ASSERT_TRUE(dt::parse(b.data(), b.size(), &back));
  // The caller passes only caption and size; the style bits, including kSetFont, and the 8 point
  // font come from modal_dialog(). Without kSetFont the layout has no font fields, and the font
  // checks below would fail.
  EXPECT_EQ(static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | dt::kSetFont), back.style);
  EXPECT_EQ("Frame", back.caption);
  EXPECT_EQ(120, back.cx);
  EXPECT_EQ(40, back.cy);
  EXPECT_EQ(8, back.point_size);
  EXPECT_EQ("MS Sans Serif", back.font_name);
}
