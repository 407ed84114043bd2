// Dialog sections: categories from 16-bit dialog templates created at the placeholder, loaded
// at once or on first selection, exclusive categories, trimming to the thresholds with the
// owner told (id, 1) and (id, 2), texts reset or kept when hidden, and deleting categories.
#include <gtest/gtest.h>
#include <platform/dialog_template.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../src/dialog_template_reader.h"
#include "dialog_test_support.h"

namespace dt = platform::dialog_template;

namespace {

constexpr int kSection = 77;
constexpr int kPlaceholder = 50;

std::vector<std::pair<int, int>> g_events;  // (category id, 1 loaded / 2 unloading)
std::unique_ptr<DLGSECTION>* g_delete_on = nullptr;  // the owner deletes this section when told
int g_delete_code = 0;

BOOL CALLBACK owner_proc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && LOWORD(wp) == kSection) {
    g_events.emplace_back(static_cast<short>(LOWORD(lp)), HIWORD(lp));
    if (g_delete_on && HIWORD(lp) == g_delete_code) {
      g_delete_on->reset();
      g_delete_on = nullptr;
    }
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

dt::Dialog category(const char* caption, std::vector<dt::Item> items) {
  dt::Dialog d;
  d.style = WS_CHILD;
  d.caption = caption;
  d.items = std::move(items);
  return d;
}

// A template written byte by byte: a predefined class byte, a resource-number text and
// creation data, entries unaligned.
std::vector<uint8_t> raw_template() {
  std::vector<uint8_t> t;
  auto w16 = [&](int v) {
    t.push_back(static_cast<uint8_t>(v));
    t.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto w32 = [&](uint32_t v) {
    w16(static_cast<int>(v & 0xFFFF));
    w16(static_cast<int>(v >> 16));
  };
  auto text = [&](const char* s) {
    while (*s) t.push_back(static_cast<uint8_t>(*s++));
    t.push_back(0);
  };
  w32(WS_CHILD);
  t.push_back(2);
  w16(0); w16(0); w16(100); w16(50);
  text("");  // menu
  text("");  // class
  text("Raw");
  // A button at (4, 8) in dialog units, its text resource number 12, 3 bytes of data.
  w16(4); w16(8); w16(40); w16(12); w16(301); w32(WS_CHILD | BS_PUSHBUTTON);
  t.push_back(0x80);
  t.push_back(0xFF);
  w16(12);
  t.push_back(3);
  t.push_back(1); t.push_back(2); t.push_back(3);
  // An edit by its class name.
  w16(4); w16(24); w16(60); w16(12); w16(302); w32(WS_CHILD | ES_LEFT);
  text("EDIT");
  text("typed");
  t.push_back(0);
  return t;
}

class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    g_events.clear();
    dt::Dialog owner = dlgtest::owner_template(nullptr, 200, 150, {
        dt::control(dt::kStatic, "", kPlaceholder, 20, 30, 150, 100, WS_CHILD)});
    templates_.push_back({"OWNER", dt::build(owner)});
    for (int k = 1; k <= 4; ++k) {
      std::string name = "CAT" + std::to_string(k);
      templates_.push_back({name, dt::build(category(name.c_str(), {
          dt::control(dt::kButton, ("Button " + std::to_string(k)).c_str(), static_cast<WORD>(100 * k + 1), 5, 5, 50, 14, WS_CHILD | WS_VISIBLE),
          dt::control(dt::kEdit, "start", static_cast<WORD>(100 * k + 2), 5, 25, 50, 12, WS_CHILD | WS_VISIBLE)}))});
    }
    templates_.push_back({"RAW", raw_template()});
    std::vector<uint8_t> cut = templates_[1].second;
    cut.resize(cut.size() - 5);
    templates_.push_back({"CUT", cut});
    for (auto& t : templates_) resources_.push_back({RT_DIALOG, t.first.c_str(), t.second.data(), t.second.size()});
    info_ = {"SECTIONTEST", nullptr, nullptr, nullptr, nullptr, 0, resources_.data(), resources_.size(), nullptr, 0};
    reg_ = std::make_unique<platform::ModuleRegistrar>(&info_);
    owner_ = CreateDialog(reg_->instance(), "OWNER", nullptr, owner_proc);
    ASSERT_NE(owner_, nullptr);
    section_ = std::make_unique<DLGSECTION>(kSection, owner_, kPlaceholder, nullptr);
  }
  void TearDown() override {
    section_.reset();
    DestroyWindow(owner_);
    reg_.reset();
    FreeLibrary(lib_);
  }
  int add(int k, UINT flags) {
    return section_->ADDCATEGORY(reg_->instance(), STRPP(("CAT" + std::to_string(k)).c_str()), k, flags, nullptr);
  }
  bool loaded(int k) { return section_->GETCATEGORY(k)->category->ISLOADED(); }
  std::string text(int id) {
    char buf[64] = "";
    GetDlgItemText(owner_, id, buf, sizeof buf);
    return buf;
  }
  HINSTANCE lib_ = nullptr;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> templates_;
  std::vector<platform::ResourceEntry> resources_;
  platform::ModuleInfo info_{};
  std::unique_ptr<platform::ModuleRegistrar> reg_;
  HWND owner_ = nullptr;
  std::unique_ptr<DLGSECTION> section_;
};

TEST_F(SectionTest, LoadsAtOnceOrOnFirstSelection) {
  EXPECT_EQ(add(1, DSC_LOADNOW), 1);
  EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_TRUE(loaded(1));
  HWND button = GetDlgItem(owner_, 101);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(IsWindowVisible(button)) << "created hidden";
  EXPECT_EQ(add(2, 0), 2);
  EXPECT_FALSE(loaded(2));
  EXPECT_EQ(GetDlgItem(owner_, 201), nullptr);
  EXPECT_EQ(section_->SELECTCATEGORY(2), 1);
  EXPECT_EQ(g_events.back(), std::make_pair(2, 1));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(owner_, 201)));
  EXPECT_EQ(section_->shown, 2);
  EXPECT_EQ(section_->loaded, 2);
  EXPECT_EQ(section_->SELECTCATEGORY(2), 1) << "selecting the shown one does nothing";
  EXPECT_EQ(section_->SELECTCATEGORY(1), 1);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(owner_, 201)));
  EXPECT_TRUE(IsWindowVisible(button));
  // Placed at the placeholder, the entry converted from dialog units.
  RECT ph{}, b{};
  GetWindowRect(GetDlgItem(owner_, kPlaceholder), &ph);
  GetWindowRect(button, &b);
  RECT units{5, 5, 55, 19};
  MapDialogRect(owner_, &units);
  EXPECT_EQ(b.left - ph.left, units.left);
  EXPECT_EQ(b.top - ph.top, units.top);
  EXPECT_EQ(b.right - b.left, units.right - units.left);
  EXPECT_EQ(section_->SELECTCATEGORY(9), 0) << "no such category";
  EXPECT_EQ(section_->shown, 9) << "the shown id already changed";
  EXPECT_EQ(section_->SELECTCATEGORY(1), 0) << "the shown id names no record";
}

TEST_F(SectionTest, MissingOrBrokenTemplatesAreRefused) {
  EXPECT_EQ(section_->ADDCATEGORY(reg_->instance(), STRPP("NONE"), 5, 0, nullptr), 0);
  EXPECT_EQ(section_->ADDCATEGORY(reg_->instance(), STRPP("CUT"), 6, DSC_LOADNOW, nullptr), 0);
  EXPECT_EQ(section_->count, 0);
  EXPECT_EQ(section_->DELETECATEGORY(5), -1);
  EXPECT_EQ(section_->GETCATEGORY(5), nullptr);
}

TEST_F(SectionTest, ExclusiveCategoriesReplaceEachOther) {
  add(1, DSC_EXCLUSIVE);
  add(2, DSC_EXCLUSIVE);
  ASSERT_EQ(section_->SELECTCATEGORY(1), 1);
  EXPECT_EQ(section_->exclusive, 1);
  g_events.clear();
  ASSERT_EQ(section_->SELECTCATEGORY(2), 1);
  EXPECT_FALSE(loaded(1));
  EXPECT_EQ(GetDlgItem(owner_, 101), nullptr);
  EXPECT_TRUE(loaded(2));
  EXPECT_EQ(section_->exclusive, 2);
  EXPECT_EQ(section_->loaded, 1);
  EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{2, 1}})) << "the exclusive unload is not told";
}

TEST_F(SectionTest, TrimmingUnloadsTheOldestDiscardableOnes) {
  section_->SETTHRESHOLD(3, 2);
  EXPECT_EQ(section_->upper, 3);
  EXPECT_EQ(section_->lower, 2);
  for (int k = 1; k <= 4; ++k) add(k, DSC_DISCARDABLE);
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(section_->SELECTCATEGORY(k), 1);
  EXPECT_EQ(section_->loaded, 3);
  g_events.clear();
  ASSERT_EQ(section_->SELECTCATEGORY(4), 1);
  EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{4, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(section_->loaded, 2);
  EXPECT_FALSE(loaded(1));
  EXPECT_FALSE(loaded(2));
  EXPECT_TRUE(loaded(3));
  EXPECT_TRUE(loaded(4));
  // The shown category is never unloaded, even when a tighter threshold asks for it.
  g_events.clear();
  section_->SETTHRESHOLD(0, 1);
  EXPECT_TRUE(g_events.empty()) << "an upper threshold below the lower one trims nothing";
  section_->SETTHRESHOLD(1, 1);
  EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{3, 2}}));
  EXPECT_TRUE(loaded(4));
}

TEST_F(SectionTest, HiddenControlsKeepTypedTextButResetLabels) {
  add(1, 0);
  add(2, 0);
  section_->SELECTCATEGORY(1);
  SetDlgItemText(owner_, 102, "typed by the user");
  SetDlgItemText(owner_, 101, "changed");
  section_->SELECTCATEGORY(2);
  EXPECT_EQ(text(101), "") << "a hidden button loses its text";
  EXPECT_EQ(text(102), "typed by the user");
  section_->SELECTCATEGORY(1);
  EXPECT_EQ(text(101), "Button 1") << "and gets the template's back";
  EXPECT_EQ(text(102), "typed by the user");
}

TEST_F(SectionTest, DeletingTheShownCategoryLeavesNoneShown) {
  add(1, 0);
  add(2, DSC_EXCLUSIVE);
  section_->SELECTCATEGORY(2);
  EXPECT_EQ(section_->DELETECATEGORY(2), 1);
  EXPECT_EQ(section_->shown, -1);
  EXPECT_EQ(section_->exclusive, -1);
  EXPECT_EQ(section_->loaded, 0);
  EXPECT_EQ(GetDlgItem(owner_, 201), nullptr);
  EXPECT_EQ(section_->DELETECATEGORY(1), 0);
  EXPECT_EQ(section_->categories, nullptr);
  EXPECT_EQ(section_->SELECTCATEGORY(1), 0);
}

TEST_F(SectionTest, OwnerMayDeleteTheSectionWhenTold) {
  for (int code : {1, 2}) {
    section_ = std::make_unique<DLGSECTION>(kSection, owner_, kPlaceholder, nullptr);
    section_->SETTHRESHOLD(1, 1);
    add(1, DSC_DISCARDABLE);
    add(2, DSC_DISCARDABLE);
    ASSERT_EQ(section_->SELECTCATEGORY(1), 1);
    g_events.clear();
    g_delete_on = &section_;
    g_delete_code = code;
    DLGSECTION* raw = section_.get();
    EXPECT_EQ(raw->SELECTCATEGORY(2), 0) << "code " << code;
    EXPECT_EQ(section_, nullptr);
    EXPECT_EQ(g_events.back().second, code);
  }
}

TEST_F(SectionTest, RawTemplateEntriesBecomeControls) {
  ASSERT_EQ(section_->ADDCATEGORY(reg_->instance(), STRPP("RAW"), 8, DSC_LOADNOW, nullptr), 1);
  DLGCATEGORY* c = section_->GETCATEGORY(8)->category;
  EXPECT_EQ(c->count, 2);
  char cls[80], txt[256];
  DLGITEMTEMPLATEVARINFO info{cls, sizeof cls, txt, sizeof txt, nullptr};
  ASSERT_EQ(c->GETITEMVARINFO(0, &info), 1);
  EXPECT_STREQ(cls, "Button");
  EXPECT_STREQ(txt, "#12");
  ASSERT_NE(info.data, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(info.data)[2], 3);
  ASSERT_EQ(c->GETITEMVARINFO(1, &info), 1);
  EXPECT_STREQ(cls, "EDIT");
  EXPECT_EQ(info.data, nullptr);
  EXPECT_EQ(c->GETITEMVARINFO(2, &info), 0);
  EXPECT_EQ(text(301), "#12");
  EXPECT_EQ(text(302), "typed");
  EXPECT_EQ(c->first_entry - static_cast<const uint8_t*>(LockResource(c->resource)), 19);
}

TEST(DialogTemplateReader, EveryCutOfATemplateFailsCleanly) {
  std::vector<uint8_t> whole = raw_template();
  DlgTemplate t;
  ASSERT_TRUE(read_dialog_template(whole.data(), whole.size(), t));
  EXPECT_EQ(t.caption, "Raw");
  ASSERT_EQ(t.controls.size(), 2u);
  EXPECT_EQ(t.controls[0].id, 301);
  EXPECT_EQ(t.controls[1].x, 4);
  EXPECT_EQ(t.controls[1].y, 24);
  for (size_t n = 0; n < whole.size(); ++n) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_FALSE(read_dialog_template(part.data(), part.size(), t)) << n;
  }
  std::vector<uint8_t> odd = whole;
  odd[19 + 14] = 0x8C;  // a predefined class byte naming no class
  EXPECT_FALSE(read_dialog_template(odd.data(), odd.size(), t));
  EXPECT_FALSE(read_dialog_template(nullptr, 10, t));
}

}  // namespace
