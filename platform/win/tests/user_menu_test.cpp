// Menus: the menu API, menu resources, the menu bar, and the modal menu loop of
// TrackPopupMenu and of the bar, driven through platform::testing.
#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/module.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace platform::testing;
namespace mt = platform::menu_template;

// Tests menus from building and loading them to choosing an item, using an owner window whose
// procedure notes the menu messages in the Seen record that g_seen points to. MenuTest makes that
// window for each test and points g_seen at its own record. TrackPopupMenu does not return until
// its menu loop ends, so a test first registers a handler with on_menu; the handler runs inside
// the loop, sends keys or clicks, and has to bring the menu to an end. A chosen command is posted,
// so tests pump messages before they read the recorded commands.
struct Seen {
  std::vector<std::string> log;  // "INITMENU", "INITPOPUP:<pos>", "SELECT:<id>", "CHAR:<c>", "DRAW:<id>:<state>"
  std::vector<UINT> commands;
  std::vector<UINT> syscommands;
  int menuchar_answer = 0;  // MAKELRESULT to give for WM_MENUCHAR
};
// Null outside a running test, which is why owner_proc checks it before it records anything.
Seen* g_seen = nullptr;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Seen* s = g_seen;
  switch (msg) {
    case WM_INITMENU:
      if (s) s->log.push_back("INITMENU");
      return 0;
    case WM_INITMENUPOPUP:
      // The low word of lp is the pop-up's position in its parent. A cascade at position 2 logs
      // "INITPOPUP:2", and the tracked menu itself logs 0.
      if (s) s->log.push_back("INITPOPUP:" + std::to_string(LOWORD(lp)));
      return 0;
    case WM_MENUSELECT:
      // A low word of 0xFFFF marks the closing of the menu. Otherwise wp is the item's id, as far
      // as plain items go.
      if (s) s->log.push_back(LOWORD(lp) == 0xFFFF ? std::string("SELECT:end") : "SELECT:" + std::to_string(wp));
      return 0;
    case WM_MENUCHAR:
      if (s) s->log.push_back(std::string("CHAR:") + static_cast<char>(wp));
      // The answer has the item's position in its low word and the action, such as MNC_SELECT, in
      // its high word. Zero leaves the key without an item.
      return s ? s->menuchar_answer : 0;
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (mi->CtlType == ODT_MENU) {
        mi->itemWidth = 80;
        mi->itemHeight = 22;
        return TRUE;
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (di->CtlType != ODT_MENU) return FALSE;
      // ODS_SELECTED is bit 0, so the last part of the entry is 0 or 1: "DRAW:201:1" is item 201
      // drawn selected.
      if (s) s->log.push_back("DRAW:" + std::to_string(di->itemID) + ":" + std::to_string(di->itemState & ODS_SELECTED));
      FillRect(di->hDC, &di->rcItem, static_cast<HBRUSH>(GetStockObject((di->itemState & ODS_SELECTED) ? GRAY_BRUSH : WHITE_BRUSH)));
      // For an owner-drawn item, itemData is the value given to AppendMenu in place of the text.
      // Here it is a string pointer, so the string must live as long as the menu.
      const char* label = reinterpret_cast<const char*>(di->itemData);
      SetBkMode(di->hDC, TRANSPARENT);
      if (label) TextOut(di->hDC, di->rcItem.left + 4, di->rcItem.top + 2, label, static_cast<int>(strlen(label)));
      return TRUE;
    }
    case WM_COMMAND:
      if (s) s->commands.push_back(static_cast<UINT>(wp));
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wp for itself, so they are masked off before
      // comparing. SC_KEYMENU is not recorded but still goes on to DefWindowProc.
      if (s && (wp & 0xFFF0) != SC_KEYMENU) s->syscommands.push_back(static_cast<UINT>(wp));
      // Stops here so that choosing Close does not destroy the window the test is still using.
      if ((wp & 0xFFF0) == SC_CLOSE) return 0;
      return DefWindowProc(hwnd, msg, wp, lp);
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// Built once and returned by reference, so pointers into the bytes stay valid. Positions count the
// separator: in File, Save is 1, the separator 2, Recent 3 and Exit 4.
std::vector<uint8_t>& menu_bytes() {
  static std::vector<uint8_t> b = mt::build({
      mt::popup("&File", {mt::item("&Open\tCtrl+O", 100), mt::item("&Save", 101, MF_GRAYED), mt::separator(),
                          mt::popup("&Recent", {mt::item("one.txt", 110), mt::item("two.txt", 111)}),
                          mt::item("E&xit", 102)}),
      mt::popup("&Edit", {mt::item("&Copy", 200, MF_CHECKED), mt::item("&Paste", 201)}),
      mt::item("&Help", 300),
  });
  return b;
}

// Registers a module with one good and one cut-off menu resource. Everything is static because the
// entries keep raw pointers to the bytes, and because later calls must return the same instance
// rather than register again.
HINSTANCE test_module() {
  static platform::ResourceEntry resources[2];
  static std::vector<uint8_t> broken = [] {
    std::vector<uint8_t> b = menu_bytes();
    b.resize(b.size() - 6);  // cut inside the last item
    return b;
  }();
  static platform::ModuleInfo info{};
  static HINSTANCE inst = [] {
    resources[0] = {RT_MENU, "MAIN", menu_bytes().data(), menu_bytes().size()};
    resources[1] = {RT_MENU, "BROKEN", broken.data(), broken.size()};
    info.name = "QVMENUTEST";
    info.resources = resources;
    info.resource_count = 2;
    return platform::register_module(&info, reinterpret_cast<void*>(&menu_bytes));
  }();
  return inst;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "QvMenuOwner";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // The class stays registered between tests, so just the first test to get here registers it.
    if (!GetClassInfo(nullptr, wc.lpszClassName, &wc)) {
      ASSERT_NE(RegisterClass(&wc), 0);
    }
    owner_ = CreateWindow("QvMenuOwner", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    SetActiveWindow(owner_);
    SetFocus(owner_);
    // Set after the window is created, activated and focused, so messages from those steps do not
    // reach the record.
    g_seen = &seen_;
    clear_menu_handlers();
  }
  void TearDown() override {
    // Cleared first, because destroying the window and pumping below can still call owner_proc,
    // and seen_ goes away with the fixture.
    g_seen = nullptr;
    clear_menu_handlers();
    // A test may have destroyed the window itself, as the menu bar test does.
    if (IsWindow(owner_)) DestroyWindow(owner_);
    pump_messages();
  }
  bool logged(const std::string& entry) const {
    return std::find(seen_.log.begin(), seen_.log.end(), entry) != seen_.log.end();
  }
  TempDriveRoot root_;
  HWND owner_ = nullptr;
  Seen seen_;
};

TEST_F(MenuTest, BuildingAndQueryingMenus) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 10, "&New"));
  ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 12, "&Print"));
  // With MF_BYCOMMAND the new item goes in front of the one with id 12. The order becomes New,
  // separator, Open, Print, so id 11 is at position 2.
  ASSERT_TRUE(InsertMenu(file, 12, MF_BYCOMMAND | MF_STRING, 11, "&Open"));
  // For MF_POPUP the id argument carries the handle of the pop-up.
  ASSERT_TRUE(AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  ASSERT_TRUE(AppendMenu(bar, MF_STRING, 20, "&About"));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1)) << "a pop-up item has no id";
  EXPECT_EQ(GetMenuItemID(file, 2), 11u);
  EXPECT_EQ(GetMenuItemID(file, 1), 0u) << "separator";
  char buf[32];
  EXPECT_EQ(GetMenuString(bar, 11, buf, sizeof buf, MF_BYCOMMAND), 5) << "found inside the pop-up";
  EXPECT_STREQ(buf, "&Open");
  // Room for three characters holds two and the terminator, and the result counts the two.
  EXPECT_EQ(GetMenuString(bar, 0, buf, 3, MF_BYPOSITION), 2);
  EXPECT_STREQ(buf, "&F");
  EXPECT_EQ(GetMenuState(file, 12, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  // For a pop-up the high byte of the state is its item count and the low byte its flags: four
  // items give 4 << 8 beside MF_POPUP.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (4 << 8)));
  // The result is the state before the call, so checking reports unchecked and the next call,
  // which unchecks, reports checked. Item 10 is found through the bar although it sits in the
  // pop-up.
  EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(bar, 12, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(GetMenuState(file, 12, MF_BYCOMMAND), 0u);
  ASSERT_TRUE(ModifyMenu(file, 0, MF_BYPOSITION | MF_STRING, 13, "&Fresh"));
  EXPECT_EQ(GetMenuItemID(file, 0), 13u);
  // Errors: bad handles and missing items.
  struct Row {
    const char* name;
    // Wide enough to keep the two kinds of failure value apart: an int of -1 stays -1, while a
    // UINT or DWORD of -1 stays the large positive number.
    long long got;
    long long want;
  } rows[] = {
      {"count of a bad menu", GetMenuItemCount(reinterpret_cast<HMENU>(0x9999)), -1},
      {"state of a missing item", static_cast<long long>(GetMenuState(bar, 999, MF_BYCOMMAND)), static_cast<UINT>(-1)},
      {"check a missing item", static_cast<long long>(CheckMenuItem(bar, 999, MF_BYCOMMAND)), static_cast<DWORD>(-1)},
      {"enable a missing item", EnableMenuItem(bar, 9, MF_BYPOSITION), -1},
      {"string of a missing item", GetMenuString(bar, 999, buf, sizeof buf, MF_BYCOMMAND), 0},
      {"delete past the end", DeleteMenu(bar, 5, MF_BYPOSITION), FALSE},
      {"append to a bad menu", AppendMenu(reinterpret_cast<HMENU>(0x9999), MF_STRING, 1, "x"), FALSE},
      {"a pop-up that is no menu", AppendMenu(bar, MF_POPUP, 0x9999, "x"), FALSE},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
  // RemoveMenu keeps the pop-up; DeleteMenu destroys it.
  ASSERT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(file));
  // The same pop-up goes back in, so that DeleteMenu can be tried on a menu known to have survived
  // RemoveMenu.
  ASSERT_TRUE(InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  ASSERT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(DestroyMenu(bar));
}

TEST_F(MenuTest, MenuResourcesLoad) {
  HMENU m = LoadMenu(test_module(), "MAIN");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMenuItemCount(m), 3);
  HMENU file = GetSubMenu(m, 0);
  // Five entries: the separator and the Recent cascade count as items, but the two files inside
  // Recent do not.
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(file, 3)), 2);
  EXPECT_EQ(GetMenuState(m, 200, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuItemID(m, 2), 300u);
  HMENU again = LoadMenuIndirect(menu_bytes().data());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, m) << "each load is its own menu";
  EXPECT_EQ(LoadMenu(test_module(), "BROKEN"), nullptr);
  EXPECT_EQ(LoadMenu(test_module(), "ABSENT"), nullptr);
  DestroyMenu(m);
  DestroyMenu(again);
}

// An owner-drawn pop-up with an owner-drawn cascade, tracked, moved through with keys and
// WM_MENUCHAR, and chosen.
TEST_F(MenuTest, OwnerDrawnCascadeNavigatedByKeysAndMenuChar) {
  // Static because the menu items hold these pointers, and owner_proc reads the text through them
  // while drawing.
  static const char* labels[] = {"Mail", "News", "Tools", "Address book", "Spelling"};
  HMENU tools = CreatePopupMenu();
  AppendMenu(tools, MF_OWNERDRAW, 301, reinterpret_cast<LPCSTR>(labels[3]));
  AppendMenu(tools, MF_OWNERDRAW, 302, reinterpret_cast<LPCSTR>(labels[4]));
  HMENU top = CreatePopupMenu();
  AppendMenu(top, MF_OWNERDRAW, 201, reinterpret_cast<LPCSTR>(labels[0]));
  AppendMenu(top, MF_OWNERDRAW | MF_GRAYED, 202, reinterpret_cast<LPCSTR>(labels[1]));
  AppendMenu(top, MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(tools), reinterpret_cast<LPCSTR>(labels[2]));
  std::vector<OpenPopup> during;
  std::string png = root_.host("menu.png");
  // With this variable set, the picture goes to the named directory instead of the test's
  // temporary root.
  if (const char* dir = getenv("QV_UI_PNG_DIR")) png = std::string(dir) + "/owner_drawn_menu.png";
  on_menu([&](HMENU first) {
    EXPECT_EQ(first, top);
    ui_key(VK_DOWN);
    ui_key(VK_DOWN);
    ui_key(VK_DOWN);
    // Nothing is selected when the menu opens, so three presses go to positions 0, 1 and 2. The
    // grayed item at 1 takes a press too.
    EXPECT_EQ(open_menus().back().selected, 2);
    ui_key(VK_RIGHT);  // opens the cascade on its first item
    // Kept for the checks after the loop, when the pop-ups are no longer open.
    during = open_menus();
    save_screen_png(png);
    // No item has text, so a letter asks the owner: it selects the second item...
    seen_.menuchar_answer = MAKELRESULT(1, MNC_SELECT);
    ui_type("s");
    EXPECT_EQ(open_menus().back().selected, 1);
    // ...and then chooses it.
    seen_.menuchar_answer = MAKELRESULT(1, MNC_EXECUTE);
    ui_type("s");
  });
  RECT wr;
  GetWindowRect(owner_, &wr);
  // Returns once the handler's second letter has executed an item; the command itself is still in
  // the queue until the pump below.
  EXPECT_TRUE(TrackPopupMenu(top, TPM_LEFTALIGN | TPM_LEFTBUTTON, wr.left + 30, wr.top + 40, 0, owner_, nullptr));
  pump_messages();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].menu, top);
  EXPECT_EQ(during[1].menu, tools);
  EXPECT_EQ(during[1].selected, 0);
  // Allows the cascade to overlap its parent's right edge by up to two pixels.
  EXPECT_GE(during[1].rect.left, during[0].rect.right - 2) << "the cascade opens to the right";
  // The answer named position 1 of the cascade, which is id 302.
  EXPECT_EQ(seen_.commands, (std::vector<UINT>{302}));
  EXPECT_FALSE(menu_loop_running());
  EXPECT_EQ(seen_.log.front(), "INITMENU");
  EXPECT_TRUE(logged("INITPOPUP:0"));
  EXPECT_TRUE(logged("INITPOPUP:2"));
  EXPECT_TRUE(logged("SELECT:201"));
  EXPECT_TRUE(logged("SELECT:202")) << "a grayed item is highlighted on the way";
  EXPECT_TRUE(logged("SELECT:301"));
  EXPECT_TRUE(logged("CHAR:s"));
  EXPECT_TRUE(logged("DRAW:201:1")) << "drawn selected";
  // The cascade opened on item 301, so 302 was first drawn unselected.
  EXPECT_TRUE(logged("DRAW:302:0"));
  EXPECT_EQ(seen_.log.back(), "SELECT:end");
  EXPECT_TRUE(std::filesystem::exists(png));
  // Destroying the top menu destroys the attached cascade with it, so tools needs no call of its
  // own.
  DestroyMenu(top);
}

TEST_F(MenuTest, TrackedMenuChosenByMouseOrCancelled) {
  HMENU m = CreatePopupMenu();
  AppendMenu(m, MF_STRING, 1, "&First");
  AppendMenu(m, MF_STRING, 2, "&Second");
  AppendMenu(m, MF_STRING | MF_GRAYED, 3, "&Third");
  // The last argument is a position, not an id: position 1 is "&Second", whose id 2 is the command
  // expected below.
  on_menu([&](HMENU first) { EXPECT_TRUE(ui_click_menu_item(nullptr, first, 1)); });
  EXPECT_TRUE(TrackPopupMenu(m, 0, 100, 100, 0, owner_, nullptr));
  pump_messages();
  EXPECT_EQ(seen_.commands, (std::vector<UINT>{2}));
  // A grayed item does nothing when clicked; Escape then cancels.
  on_menu([&](HMENU first) {
    ui_click_menu_item(nullptr, first, 2);
    // The click on the grayed item must leave the loop running, or the Escape that follows would
    // have no menu to cancel.
    EXPECT_TRUE(menu_loop_running());
    ui_key(VK_ESCAPE);
  });
  // TRUE although nothing is chosen: without TPM_RETURNCMD the result does not tell a choice from
  // a cancel.
  EXPECT_TRUE(TrackPopupMenu(m, 0, 100, 100, 0, owner_, nullptr));
  // A click outside cancels; the mnemonic of a text item chooses it with TPM_RETURNCMD.
  on_menu([&](HMENU) { ui_click_screen(900, 700); });
  // With TPM_RETURNCMD the result is the chosen id, and 0 stands for a cancelled menu.
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr), 0);
  on_menu([&](HMENU) { ui_type("f"); });
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr), 1);
  pump_messages();
  EXPECT_EQ(seen_.commands, (std::vector<UINT>{2})) << "TPM_RETURNCMD posts no command";
  EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x9999), 0, 0, 0, 0, owner_, nullptr));
  EXPECT_FALSE(TrackPopupMenu(m, 0, 0, 0, 0, reinterpret_cast<HWND>(0x9999), nullptr));
  DestroyMenu(m);
}

TEST_F(MenuTest, MenuBarInTheFrameOpenedByMnemonicAndClick) {
  HMENU m = LoadMenu(test_module(), "MAIN");
  RECT before;
  GetClientRect(owner_, &before);
  ASSERT_TRUE(SetMenu(owner_, m));
  EXPECT_EQ(GetMenu(owner_), m);
  RECT after;
  GetClientRect(owner_, &after);
  // The window keeps its size, so the client area shrinks by the height of the bar, which is the
  // menu metric plus one.
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU) + 1) << "the bar takes its row from the client area";
  RECT item;
  ASSERT_TRUE(menu_item_rect(m, 0, &item));
  // The hit test takes screen coordinates. Two pixels in from the corner is well inside the first
  // bar item.
  EXPECT_EQ(SendMessage(owner_, WM_NCHITTEST, 0, MAKELPARAM(item.left + 2, item.top + 2)), HTMENU);
  RECT help, client_screen;
  ASSERT_TRUE(menu_item_rect(m, 2, &help));
  GetClientRect(owner_, &client_screen);
  // Converts the client rectangle to screen coordinates, treating it as two points, so it can be
  // compared with the item rectangles.
  MapWindowPoints(owner_, nullptr, reinterpret_cast<POINT*>(&client_screen), 2);
  EXPECT_LT(help.left - item.right, 200) << "an item without MF_HELP stays beside the others";
  // ModifyMenu replaces the whole item, so the id and text are given again along with the new
  // flag.
  ModifyMenu(m, 2, MF_BYPOSITION | MF_STRING | MF_HELP, 300, "&Help");
  DrawMenuBar(owner_);
  ASSERT_TRUE(menu_item_rect(m, 2, &help));
  EXPECT_EQ(help.right, client_screen.right) << "MF_HELP goes to the right end";
  // Puts Help back beside the other items, without the flag, for the keyboard and mouse steps that
  // follow.
  ModifyMenu(m, 2, MF_BYPOSITION | MF_STRING, 300, "&Help");
  DrawMenuBar(owner_);
  std::string png = root_.host("bar.png");
  if (const char* dir = getenv("QV_UI_PNG_DIR")) png = std::string(dir) + "/menu_bar.png";
  // Alt+F opens File; Down, Down, Right opens Recent; Enter chooses its first file.
  on_menu([&](HMENU first) {
    EXPECT_EQ(first, GetSubMenu(m, 0));
    EXPECT_EQ(open_menus().back().selected, 0) << "opened by keyboard: on its first item";
    ui_key(VK_DOWN);  // Save (grayed)
    ui_key(VK_DOWN);  // Recent: the separator is skipped
    ui_key(VK_RIGHT);
    // The bar counts as an open menu, so the three are the bar, File and Recent.
    EXPECT_EQ(open_menus().size(), 3u);
    save_screen_png(png);
    ui_key(VK_RETURN);
  });
  ui_key('F', kAlt);
  pump_messages();
  EXPECT_EQ(seen_.commands, (std::vector<UINT>{110}));
  // Right from the File pop-up moves to Edit; Escape twice leaves the loop.
  on_menu([&](HMENU) {
    ui_key(VK_RIGHT);
    auto open = open_menus();
    EXPECT_EQ(open.size(), 2u);
    // A failed EXPECT does not stop the handler, so the size is checked again before indexing.
    // Entry 0 is the bar, with Edit at position 1, and entry 1 is Edit's pop-up.
    if (open.size() == 2) {
      EXPECT_EQ(open[0].selected, 1);
      EXPECT_EQ(open[1].menu, GetSubMenu(m, 1));
    }
    // The first Escape closes the pop-up and leaves the bar active; the second ends the loop.
    ui_key(VK_ESCAPE);
    ui_key(VK_ESCAPE);
  });
  EXPECT_TRUE(open_menu_bar(owner_, 0));
  // A click on the bar item without a pop-up chooses it.
  on_menu([&](HMENU) { ui_click_menu_item(owner_, m, 2); });
  // A click in the middle of File starts the bar's loop, and the handler set just above then
  // clicks Help.
  ui_click_screen((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  pump_messages();
  EXPECT_EQ(seen_.commands, (std::vector<UINT>{110, 300}));
  EXPECT_TRUE(std::filesystem::exists(png));
  // The window destroys the menu it shows.
  DestroyWindow(owner_);
  EXPECT_FALSE(IsMenu(m));
}

TEST_F(MenuTest, FramePaintingRedrawsTheBar) {
  HMENU m = LoadMenu(test_module(), "MAIN");
  ASSERT_TRUE(SetMenu(owner_, m));
  pump_messages();
  RECT item;
  ASSERT_TRUE(menu_item_rect(m, 2, &item));
  RECT wr;
  GetWindowRect(owner_, &wr);
  // Spoil the bar, then let the frame be painted again.
  HDC dc = GetWindowDC(owner_);
  // A window DC has its origin at the window's corner, while the item's rectangle is in screen
  // coordinates, so the window's position is subtracted. The 6 by 4 patch starts 4 pixels right of
  // the last item, where the bar shows plain background.
  RECT spoilt{item.right - wr.left + 4, item.top - wr.top + 2, item.right - wr.left + 10, item.top - wr.top + 6};
  FillRect(dc, &spoilt, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(owner_, dc);
  // RDW_FRAME brings in the area outside the client area, where the bar lies. Without it just the
  // client area would be repainted.
  RedrawWindow(owner_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  pump_messages();
  auto img = window_image(owner_);
  ASSERT_TRUE(img);
  // Samples a point inside the patch, which would still be black if the bar had not been redrawn.
  EXPECT_EQ(img->pixel(spoilt.left + 2, spoilt.top + 2), platform::rgb_of_colorref(GetSysColor(COLOR_MENU)));
}

// A tiny hidden pop-up window with an owner-drawn menu bar: showing it draws the bar at once,
// so the owner gets WM_DRAWITEM with a DC holding the menu font (how a library learns it).
int g_font_height = 0;
// Measures whatever font the DC already holds when the menu item is drawn; it selects none itself.
LRESULT CALLBACK capture_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DRAWITEM && reinterpret_cast<DRAWITEMSTRUCT*>(lp)->CtlType == ODT_MENU) {
    TEXTMETRIC tm{};
    GetTextMetrics(reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hDC, &tm);
    g_font_height = tm.tmHeight;
    return 0;
  }
  if (msg == WM_PAINT) {
    // Marks the window as painted. Without this WM_PAINT would keep coming, since nothing here
    // calls BeginPaint.
    ValidateRect(hwnd, nullptr);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(MenuTest, ShowingAWindowDrawsItsOwnerDrawnBar) {
  WNDCLASS wc{};
  wc.lpfnWndProc = capture_proc;
  wc.cbWndExtra = 12;
  wc.lpszClassName = "QvMenuFontCapture";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindowEx(WS_EX_TRANSPARENT, "QvMenuFontCapture", "", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  HMENU m = CreateMenu();
  // The item data is an arbitrary number rather than a string; capture_proc does not look at it.
  AppendMenu(m, MF_OWNERDRAW, 100, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(0x1234)));
  SetMenu(w, m);
  MoveWindow(w, 10, 10, 1, 1, FALSE);
  // Reset just before the window is shown. No messages are pumped before the check, so a height
  // found there comes from drawing during ShowWindow.
  g_font_height = 0;
  ShowWindow(w, SW_SHOWNOACTIVATE);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // Puts the old font back before the DC is released.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(g_font_height, tm.tmHeight) << "drawn during ShowWindow with the system font";
  // The window has to go first: a class cannot be unregistered while a window of it exists. This
  // also destroys the attached menu.
  DestroyWindow(w);
  EXPECT_FALSE(IsMenu(m));
  UnregisterClass("QvMenuFontCapture", nullptr);
}

TEST_F(MenuTest, SystemMenuPostsSysCommands) {
  HMENU sys = GetSystemMenu(owner_, FALSE);
  ASSERT_NE(sys, nullptr);
  // Asking again without a reset returns the same menu, not a new copy.
  EXPECT_EQ(GetSystemMenu(owner_, FALSE), sys);
  EXPECT_NE(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
  on_menu([&](HMENU) { ui_type("c"); });
  EXPECT_TRUE(TrackPopupMenu(sys, 0, 50, 50, 0, owner_, nullptr));
  pump_messages();
  // A choice from the system menu arrives as WM_SYSCOMMAND, so it is found here while the ordinary
  // command list stays empty.
  EXPECT_EQ(seen_.syscommands, (std::vector<UINT>{SC_CLOSE}));
  EXPECT_TRUE(seen_.commands.empty());
  // TRUE resets the window to the standard system menu, so the call returns null and the earlier
  // handle stops being a menu.
  EXPECT_EQ(GetSystemMenu(owner_, TRUE), nullptr);
  EXPECT_FALSE(IsMenu(sys));
}

}  // namespace
