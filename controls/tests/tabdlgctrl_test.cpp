// The tabbed dialog control: pages copied from templates (ids given to controls without one,
// placement, failures -1, -2, -3), the rows of tabs, page switching by program, mouse and
// arrow keys with the owner's veto, deleting pages, the window messages, and a picture.
#include <gtest/gtest.h>
#include <platform/dialog_template.h>
#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_test_support.h"

namespace dt = platform::dialog_template;

namespace {

constexpr int kPlaceholder = 100;
constexpr int kTabId = 900;

std::vector<int> g_codes;  // notification codes the owner saw
bool g_allow = true;
TABDLGCTRL* g_delete_on_ask = nullptr;  // the owner deletes this control when asked

BOOL CALLBACK owner_proc(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (msg == VWM_NOTIFY) {
    auto* record = reinterpret_cast<VNOTIFYRECORD*>(lp);
    g_codes.push_back(static_cast<int>(record->msg.message));
    record->result = g_allow ? 1 : 0;
    if (g_delete_on_ask && record->msg.message == TDN_SELCHANGING) {
      delete g_delete_on_ask;
      g_delete_on_ask = nullptr;
    }
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

dt::Dialog page(const char* caption, std::vector<dt::Item> items, bool with_placeholder = true) {
  dt::Dialog d;
  d.style = WS_POPUP | DS_SETFONT;
  d.cx = 200;
  d.cy = 100;
  d.caption = caption;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  if (with_placeholder) d.items.push_back(dt::control(dt::kStatic, "", kTabId, 10, 10, 150, 80, WS_CHILD));
  for (auto& it : items) d.items.push_back(it);
  return d;
}

class TabDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    g_codes.clear();
    g_allow = true;
    dt::Dialog owner = dlgtest::owner_template("Options", 260, 180, {
        dt::control(dt::kStatic, "", kPlaceholder, 10, 30, 150, 100, WS_CHILD),
        dt::control(dt::kButton, "OK", IDOK, 200, 150, 50, 14, WS_CHILD | WS_VISIBLE)});
    templates_ = {
        dt::build(owner),
        dt::build(page("General", {dt::control(dt::kEdit, "name", 201, 20, 20, 80, 12, WS_CHILD | WS_VISIBLE),
                                   dt::control(dt::kButton, "Check", 0xFFFF, 20, 40, 80, 12, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX),
                                   dt::control(dt::kStatic, "label", 0xFFFF, 20, 60, 80, 10, WS_CHILD | WS_VISIBLE)})),
        dt::build(page("Advanced", {dt::control(dt::kButton, "More", 0xFFFF, 30, 30, 60, 14, WS_CHILD | WS_VISIBLE),
                                    dt::control(dt::kListBox, "", 202, 30, 50, 60, 30, WS_CHILD | WS_VISIBLE)})),
        dt::build(page("Clash", {dt::control(dt::kButton, "OK too", IDOK, 30, 30, 60, 14, WS_CHILD)})),
        dt::build(page("NoPlace", {dt::control(dt::kButton, "x", 300, 30, 30, 60, 14, WS_CHILD)}, false)),
        dt::build(page("Empty", {})),
    };
    const char* names[] = {"OWNER", "GENERAL", "ADVANCED", "CLASH", "NOPLACE", "EMPTY"};
    for (size_t i = 0; i < templates_.size(); ++i)
      resources_.push_back({RT_DIALOG, names[i], templates_[i].data(), templates_[i].size()});
    info_ = {"TABDLGTEST", nullptr, nullptr, nullptr, nullptr, 0, resources_.data(), resources_.size(), nullptr, 0};
    reg_ = std::make_unique<platform::ModuleRegistrar>(&info_);
    owner_ = CreateDialog(reg_->instance(), "OWNER", nullptr, owner_proc);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    ctrl_.reset();
    DestroyWindow(owner_);
    platform::testing::pump_messages();
    reg_.reset();
    FreeLibrary(lib_);
  }
  // The placeholder made exactly w x h pixels at (x, y), then the control over it.
  void create(int x = 20, int y = 60, int w = 300, int h = 160) {
    MoveWindow(GetDlgItem(owner_, kPlaceholder), x, y, w, h, FALSE);
    ctrl_ = std::make_unique<TABDLGCTRL>();
    ASSERT_EQ(ctrl_->CREATE(0, owner_, kPlaceholder, kTabId), 1);
  }
  HINSTANCE inst() const { return reg_->instance(); }
  RECT in_owner(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, owner_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  HINSTANCE lib_ = nullptr;
  std::vector<std::vector<uint8_t>> templates_;
  std::vector<platform::ResourceEntry> resources_;
  platform::ModuleInfo info_{};
  std::unique_ptr<platform::ModuleRegistrar> reg_;
  HWND owner_ = nullptr;
  std::unique_ptr<TABDLGCTRL> ctrl_;
};

TEST_F(TabDlgTest, CreatesOverThePlaceholderOnlyWhenItExists) {
  TABDLGCTRL none;
  EXPECT_EQ(none.CREATE(0, owner_, 555, kTabId), 0);
  create();
  EXPECT_EQ(GetDlgCtrlID(ctrl_->HWND()), kTabId);
  EXPECT_TRUE(GetWindowLong(ctrl_->HWND(), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  EXPECT_EQ(ctrl_->owner, owner_);
  EXPECT_EQ(ctrl_->base_rect.left, 20);
  EXPECT_EQ(ctrl_->base_rect.top, 60);
  EXPECT_EQ(ctrl_->active, -1);
  DWORD units = GetDialogBaseUnits();
  EXPECT_EQ(ctrl_->GETTABWIDTH(), 42 * LOWORD(units) / 4);
  EXPECT_EQ(ctrl_->GETTABHEIGHT(), 12 * HIWORD(units) / 8);
  EXPECT_EQ(ctrl_->GETACTIVETABFONT(), TABDLGCTRL::HACTIVEFONT);
  EXPECT_NE(TABDLGCTRL::GETDEPRESSEDTABFONT(), nullptr);
  LOGFONT lf{};
  GetObject(TABDLGCTRL::HACTIVEFONT, sizeof lf, &lf);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
}

TEST_F(TabDlgTest, PagesCopyTheirTemplatesControls) {
  create();
  EXPECT_EQ(ctrl_->ADDTAB(inst(), "GENERAL"), 0);
  EXPECT_EQ(ctrl_->ADDTAB(inst(), "ADVANCED"), 1);
  EXPECT_EQ(ctrl_->active, 0) << "the first page becomes active";
  std::vector<int> ids0, ids1;
  for (auto it = ctrl_->GETTAB(0)->GETIDITERATOR(); it; it++) ids0.push_back(static_cast<int>(reinterpret_cast<intptr_t>(*it)));
  for (auto it = ctrl_->GETTAB(1)->GETIDITERATOR(); it; it++) ids1.push_back(static_cast<int>(reinterpret_cast<intptr_t>(*it)));
  EXPECT_EQ(ids0, (std::vector<int>{201, -2, -3}));
  EXPECT_EQ(ids1, (std::vector<int>{-4, 202})) << "generated ids run on across pages";
  HWND edit = GetDlgItem(owner_, 201);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(GetWindowLong(edit, GWL_STYLE) & WS_BORDER);
  EXPECT_TRUE(GetWindowLong(edit, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY);
  EXPECT_TRUE(IsWindowVisible(edit));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(owner_, 202))) << "controls of other pages are hidden";
  char text[32];
  GetWindowText(edit, text, sizeof text);
  EXPECT_STREQ(text, "name");
  // Placed at the template offset from its placeholder, from the base rectangle's corner.
  HWND templ = CreateDialog(inst(), "GENERAL", nullptr, &DLGPROCNULL);
  RECT ph{}, ed{};
  GetWindowRect(GetDlgItem(templ, kTabId), &ph);
  GetWindowRect(GetDlgItem(templ, 201), &ed);
  DestroyWindow(templ);
  RECT placed = in_owner(edit);
  EXPECT_EQ(placed.left, ed.left - ph.left + 20);
  EXPECT_EQ(placed.top, ed.top - ph.top + 60);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(edit, WM_GETFONT, 0, 0)),
            reinterpret_cast<HFONT>(SendMessage(owner_, WM_GETFONT, 0, 0)));
  char caption[32];
  EXPECT_EQ(ctrl_->GETTEXTLENGTH(1), 8);
  EXPECT_EQ(ctrl_->GETTEXT(1, caption), 1);
  EXPECT_STREQ(caption, "Advanced");
  EXPECT_EQ(ctrl_->GETTEXT(5, caption), 0);
  EXPECT_EQ(ctrl_->GETTEXTLENGTH(5), 0);
}

TEST_F(TabDlgTest, FailuresAddNoPage) {
  create();
  EXPECT_EQ(ctrl_->ADDTAB(inst(), "MISSING"), -1) << "unlike a first page's 0";
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_ADDTAB, reinterpret_cast<WPARAM>(inst()),
                        reinterpret_cast<LPARAM>("MISSING")),
            -1);
  EXPECT_EQ(ctrl_->ADDTAB(nullptr, "GENERAL"), -1);
  EXPECT_EQ(ctrl_->ADDTAB(inst(), "NOPLACE"), -2);
  EXPECT_EQ(ctrl_->ADDTAB(inst(), "CLASH"), -3);
  EXPECT_EQ(ctrl_->GETCOUNT(), 0);
  EXPECT_EQ(GetDlgItem(owner_, 300), nullptr);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_ADDTAB, reinterpret_cast<WPARAM>(inst()),
                        reinterpret_cast<LPARAM>("EMPTY")),
            0);
  for (int i = 1; i < TABDLG_MAXPAGES; ++i) EXPECT_EQ(ctrl_->ADDTAB(inst(), "EMPTY"), i);
  EXPECT_EQ(ctrl_->ADDTAB(inst(), "EMPTY"), -1) << "twenty pages at most";
}

TEST_F(TabDlgTest, TabsFillRowsIndentedByHalfATab) {
  create(20, 60, 200, 120);
  ctrl_->SETTABWIDTH(60);
  ctrl_->SETTABHEIGHT(20);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ctrl_->ADDTAB(inst(), "EMPTY"), i);
  EXPECT_EQ(ctrl_->rows, 2);
  EXPECT_EQ(ctrl_->strip_height, 40);
  int lefts[] = {0, 60, 120, 30, 90}, tops[] = {20, 20, 20, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ctrl_->GETTAB(i)->tab.left, lefts[i]) << i;
    EXPECT_EQ(ctrl_->GETTAB(i)->tab.top, tops[i]) << i;
    EXPECT_EQ(ctrl_->GETTAB(i)->tab.bottom, 40) << "every tab reaches the page";
    EXPECT_EQ(ctrl_->GETTAB(i)->caption_rect.top, tops[i] + 5);
    EXPECT_EQ(ctrl_->GETTAB(i)->caption_rect.bottom, tops[i] + 15);
  }
  RECT r = in_owner(ctrl_->HWND());
  EXPECT_EQ(r.top, 20) << "the control grows upwards by the strip";
  EXPECT_EQ(r.bottom, 180);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(ctrl_->strip_rect.top, 20);
  EXPECT_EQ(ctrl_->strip_rect.bottom, 60);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_GETTABWIDTH, 0, 0), 60);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_SETTABHEIGHT, 25, 0), 0);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_GETTABHEIGHT, 0, 0), 25);
  EXPECT_EQ(ctrl_->strip_height, 50);
}

TEST_F(TabDlgTest, SwitchingAsksTheOwnerAndTellsIt) {
  create();
  ctrl_->SETTABWIDTH(60);  // one row
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "ADVANCED");
  ctrl_->ADDTAB(inst(), "EMPTY");
  EXPECT_TRUE(g_codes.empty()) << "adding pages sends nothing";
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_SETACTIVETAB, 1, 0), 1);
  EXPECT_TRUE(g_codes.empty()) << "the program's own change is not asked";
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(owner_, 202)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(owner_, 201)));
  EXPECT_EQ(ctrl_->SETACTIVETAB(7, TRUE), 0);
  // Arrow keys wrap round, each change asked (1037) and told (1036).
  SetFocus(ctrl_->HWND());
  ctrl_->SETACTIVETAB(2, FALSE);
  SendMessage(ctrl_->HWND(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(ctrl_->active, 0);
  SendMessage(ctrl_->HWND(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(ctrl_->active, 2);
  EXPECT_EQ(g_codes, (std::vector<int>{TDN_SELCHANGING, TDN_SELCHANGED, TDN_SELCHANGING, TDN_SELCHANGED}));
  EXPECT_EQ(SendMessage(ctrl_->HWND(), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  // The owner's 0 refuses the change.
  g_codes.clear();
  g_allow = false;
  SendMessage(ctrl_->HWND(), WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(ctrl_->active, 2);
  EXPECT_EQ(g_codes, (std::vector<int>{TDN_SELCHANGING}));
  // A click on a tab in the strip.
  g_allow = true;
  g_codes.clear();
  TABPAGE* second = ctrl_->GETTAB(1);
  platform::testing::mouse_click_client(ctrl_->HWND(), second->tab.left + 10, second->tab.top + 5);
  platform::testing::pump_messages();
  EXPECT_EQ(ctrl_->active, 1);
  EXPECT_EQ(GetFocus(), ctrl_->HWND());
  EXPECT_EQ(g_codes, (std::vector<int>{TDN_SELCHANGING, TDN_SELCHANGED}));
  platform::testing::mouse_click_client(ctrl_->HWND(), second->tab.left + 10, ctrl_->strip_height + 5);
  platform::testing::mouse_click_client(ctrl_->HWND(), second->tab.left + 10, second->tab.top + 5);
  platform::testing::pump_messages();
  EXPECT_EQ(g_codes.size(), 2u) << "clicks on the page or the active tab change nothing";
}

TEST_F(TabDlgTest, DeletingPagesMovesTheActiveOne) {
  create();
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "ADVANCED");
  ctrl_->ADDTAB(inst(), "EMPTY");
  ctrl_->SETACTIVETAB(2, FALSE);
  EXPECT_EQ(ctrl_->DELTAB(2), 1);
  EXPECT_EQ(ctrl_->active, 1);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(owner_, 202)));
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_DELTAB, 0, 0), 1);
  EXPECT_EQ(GetDlgItem(owner_, 201), nullptr) << "its controls are destroyed";
  EXPECT_EQ(ctrl_->active, 0) << "the page shown stays shown";
  EXPECT_EQ(ctrl_->FINDTAB("Advanced"), 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(owner_, 202)));
  EXPECT_EQ(ctrl_->GETCOUNT(), 1);
  EXPECT_EQ(ctrl_->DELTAB(1), 0);
  EXPECT_EQ(ctrl_->DELTAB(-1), 0);
  // Deleting the page shown (not the last) shows the next one at its index.
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "EMPTY");
  ctrl_->SETACTIVETAB(0, FALSE);
  EXPECT_EQ(ctrl_->DELTAB(0), 1);
  EXPECT_EQ(ctrl_->active, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(owner_, 201)));
  EXPECT_EQ(ctrl_->DELTAB(1), 1);
  EXPECT_EQ(ctrl_->DELTAB(0), 1);
  EXPECT_EQ(ctrl_->active, -1);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_GETACTIVETAB, 0, 0), -1);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_GETCOUNT, 0, 0), 0);
}

TEST_F(TabDlgTest, FindTabIgnoresCaseAndEnumStartsWithTheActive) {
  create();
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "ADVANCED");
  ctrl_->ADDTAB(inst(), "EMPTY");
  ctrl_->ADDTAB(inst(), "EMPTY");
  EXPECT_EQ(ctrl_->FINDTAB("advanced"), 1);
  EXPECT_EQ(SendMessage(ctrl_->HWND(), TDM_FINDTAB, 0, reinterpret_cast<LPARAM>("EMPTY")), 2);
  EXPECT_EQ(ctrl_->FINDTAB("none"), -1);
  ctrl_->SETACTIVETAB(2, FALSE);
  std::vector<TABPAGE*> order;
  for (int k = 0; k < 4; ++k) order.push_back(ctrl_->ENUMTAB(k));
  EXPECT_EQ(order, (std::vector<TABPAGE*>{ctrl_->GETTAB(2), ctrl_->GETTAB(0), ctrl_->GETTAB(1), ctrl_->GETTAB(3)}));
  EXPECT_EQ(ctrl_->ENUMTAB(4), nullptr);
  EXPECT_EQ(ctrl_->GETTAB(-1), nullptr);
}

TEST_F(TabDlgTest, AddCtrlMovesAWindowIntoAPage) {
  create();
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "ADVANCED");
  HWND extra = CreateWindow("BUTTON", "Extra", WS_CHILD | WS_VISIBLE, 5, 6, 50, 20, owner_, nullptr, nullptr, nullptr);
  RECT at{40, 50, 100, 70};
  EXPECT_EQ(ctrl_->ADDCTRL(1, extra, 210, &at, 202), 210);
  EXPECT_EQ(GetDlgItem(owner_, 210), extra);
  EXPECT_FALSE(IsWindowVisible(extra)) << "page 1 is not active";
  RECT r = in_owner(extra);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.bottom, 70);
  std::vector<int> ids;
  for (auto it = ctrl_->GETTAB(1)->GETIDITERATOR(); it; it++) ids.push_back(static_cast<int>(reinterpret_cast<intptr_t>(*it)));
  EXPECT_EQ(ids, (std::vector<int>{-4, 202, 210}));
  EXPECT_EQ(ctrl_->ADDCTRL(1, extra, 201, nullptr, -2), -2) << "201 is taken";
  EXPECT_EQ(ctrl_->ADDCTRL(4, extra, 211, nullptr, -2), -2);
  TABPAGE p;
  EXPECT_EQ(p.ADDCTRL(5, -2), 1);
  EXPECT_EQ(p.ADDCTRL(5, -2), 0);
  EXPECT_EQ(p.ADDCTRL(-1, -2), 1);
  EXPECT_EQ(p.ADDCTRL(-1, -2), 1) << "-1 may repeat";
}

TEST_F(TabDlgTest, OwnerMayDeleteTheControlWhenAsked) {
  create();
  ctrl_->SETTABWIDTH(60);
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "ADVANCED");
  TABPAGE* second = ctrl_->GETTAB(1);
  int x = second->tab.left + 10, y = second->tab.top + 5;
  HWND window = ctrl_->HWND();
  g_delete_on_ask = ctrl_.release();
  platform::testing::mouse_click_client(window, x, y);
  platform::testing::pump_messages();
  EXPECT_EQ(g_delete_on_ask, nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_codes, (std::vector<int>{TDN_SELCHANGING})) << "nothing after the deletion";
}

TEST_F(TabDlgTest, FontMessagesAndAPicture) {
  create(20, 60, 300, 160);
  ctrl_->ADDTAB(inst(), "GENERAL");
  ctrl_->ADDTAB(inst(), "ADVANCED");
  ctrl_->ADDTAB(inst(), "EMPTY");
  HFONT f = TABDLGCTRL::GETDEPRESSEDTABFONT();
  SendMessage(ctrl_->HWND(), WM_SETFONT, reinterpret_cast<WPARAM>(f), 1);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(ctrl_->HWND(), WM_GETFONT, 0, 0)), f);
  SendMessage(ctrl_->HWND(), WM_SETFONT, reinterpret_cast<WPARAM>(TABDLGCTRL::HACTIVEFONT), 1);
  ctrl_->SETACTIVETAB(1, FALSE);
  UpdateWindow(owner_);
  platform::testing::pump_messages();
  auto image = platform::testing::window_image(ctrl_->HWND());
  ASSERT_TRUE(image);
  TABPAGE* active = ctrl_->GETTAB(1);
  TABPAGE* other = ctrl_->GETTAB(0);
  auto at = [&](int x, int y) { return image->row(y)[x] & 0xFFFFFF; };
  int H = ctrl_->strip_height;
  // The frame's top edge is open under the active tab, closed under the others.
  EXPECT_EQ(at(other->tab.left + 10, H), 0u);
  EXPECT_NE(at(active->tab.left + 10, H), 0u);
  EXPECT_EQ(at(active->tab.left + 10, active->tab.top), 0u) << "the active tab's black top";
  EXPECT_EQ(at(0, H + 20), 0u) << "the black left edge of the page";
  platform::testing::TempDriveRoot root;
  EXPECT_TRUE(platform::testing::save_window_png(owner_, root.host("tabdlg.png")));
  if (const char* keep = getenv("QV_KEEP_PNG")) platform::testing::save_window_png(owner_, std::string(keep) + "/tabdlg.png");
}

}  // namespace
