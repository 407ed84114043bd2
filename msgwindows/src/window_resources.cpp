// The message windows' resources: the frames' menus (178 and 179 compose, 104, 160 and 177 read),
// toolbar pictures and icons (123 and 130 compose, 104, 160 and 177 read), and the proxy dialogs
// 208 and 210.
#include <platform/dialog_template.h>
#include <qvx_resources.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/menus.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <string>
#include <vector>

namespace {

namespace dt = platform::dialog_template;
namespace mt = platform::menu_template;

const DWORD kChild = WS_CHILD | WS_VISIBLE;

// One 16 by 15 picture per button: a framed page in the button's colour with a mark that tells
// the commands apart.
std::vector<std::string> toolbar_art(int count) {
  static const char colours[] = "rgbyndkr";
  std::vector<std::string> rows(15, std::string(static_cast<size_t>(count) * 16, '.'));
  for (int i = 0; i < count; ++i) {
    char c = colours[i % 8];
    int x0 = i * 16;
    for (int y = 1; y < 14; ++y)
      for (int x = 2; x < 14; ++x) {
        bool edge = y == 1 || y == 13 || x == 2 || x == 13;
        rows[y][x0 + x] = edge ? 'k' : 'w';
      }
    // The mark: a bar whose height and place depend on the button.
    for (int y = 4; y < 4 + 2 + (i % 4) * 2 && y < 12; ++y)
      for (int x = 4 + (i % 3); x < 9 + (i % 3); ++x) rows[y][x0 + x] = c;
    rows[10][x0 + 4] = rows[10][x0 + 5] = rows[10][x0 + 6] = rows[10][x0 + 7] = 's';
  }
  return rows;
}

// The windows' icons: a letter page for compose windows, an open envelope for read windows,
// one colour for each kind.
void add_window_icon(qvxlist::ResourceSet& set, int id, char colour, bool compose) {
  static std::vector<std::vector<std::string>> keep;
  std::vector<std::string> rows(32, std::string(32, '.'));
  for (int y = 4; y < 28; ++y)
    for (int x = 4; x < 28; ++x) {
      bool edge = y == 4 || y == 27 || x == 4 || x == 27;
      rows[y][x] = edge ? 'k' : 'w';
    }
  if (compose) {
    for (int y = 9; y < 24; y += 4)
      for (int x = 8; x < 24; ++x) rows[y][x] = colour;
  } else {
    for (int i = 0; i < 12; ++i) rows[5 + i][5 + i] = rows[5 + i][26 - i] = colour;
  }
  keep.push_back(rows);
  std::vector<const char*> art;
  for (const std::string& r : keep.back()) art.push_back(r.c_str());
  set.add_icon(("#" + std::to_string(id)).c_str(), art);
}

void add_toolbar(qvxlist::ResourceSet& set, int id, int count) {
  static std::vector<std::vector<std::string>> keep;
  keep.push_back(toolbar_art(count));
  std::vector<const char*> art;
  for (const std::string& r : keep.back()) art.push_back(r.c_str());
  set.add_bitmap(("#" + std::to_string(id)).c_str(), art);
}

std::vector<mt::Item> file_menu(bool compose) {
  std::vector<mt::Item> items;
  if (compose) items.push_back(mt::item("&Send\tCtrl+Enter", 550));
  if (compose) items.push_back(mt::item("Save As &Draft", 32797));
  if (compose) items.push_back(mt::item("Save As &Template", 32798));
  if (compose) items.push_back(mt::item("Add &Routing slip", 32796));
  if (compose) items.push_back(mt::separator());
  items.push_back(mt::item("&Save to File...\tCtrl+S", 32785));
  items.push_back(mt::item("&Append to File...", 32781));
  items.push_back(mt::separator());
  items.push_back(mt::item("&Print...", 57607));
  items.push_back(mt::item("Print Set&up...", 57606));
  items.push_back(mt::separator());
  items.push_back(mt::item("&Close", 32786));
  return items;
}

std::vector<mt::Item> edit_menu() {
  return {mt::item("&Undo\tCtrl+Z", 57643), mt::separator(),        mt::item("Cu&t\tCtrl+X", 57635),
          mt::item("&Copy\tCtrl+C", 57634), mt::item("&Paste\tCtrl+V", 57637), mt::separator(),
          mt::item("&Find...", 57636),      mt::item("Find &Next\tF3", 33009), mt::item("&Replace...", 57641),
          mt::item("Select &All", 32779)};
}

std::vector<mt::Item> help_menu() {
  return {mt::item("&Help Contents\tF1", 32783), mt::item("&About...", 32784)};
}

std::vector<uint8_t> compose_menu(bool article) {
  std::vector<mt::Item> bar = {
      mt::popup("&File", file_menu(true)),
      mt::popup("&Edit", edit_menu()),
      mt::popup("&View", {mt::item("Show or hide the smart &buttons", 32782)}),
      mt::popup("&Insert", {mt::item("&File...", 551), mt::item("&Attachment...\tCtrl+A", 33010)}),
      mt::popup("F&ormat", {mt::item("&Bold\tCtrl+B", 32789), mt::item("&Italic\tCtrl+I", 32790),
                            mt::item("&Underline\tCtrl+U", 32791)}),
      mt::popup("&Options", {mt::item("Check &Spelling\tCtrl+Alt+S", 33001)}),
      mt::popup("&Tools", {mt::item("Fill &Paragraph\tCtrl+Alt+P", 33002)}),
      mt::popup("&Help", help_menu()),
  };
  if (article) bar[0] = mt::popup("&File", {mt::item("&Send\tCtrl+Enter", 33342), mt::separator(), mt::item("&Close", 32786)});
  return mt::build(bar);
}

std::vector<uint8_t> read_menu() {
  return mt::build({
      mt::popup("&File", file_menu(false)),
      mt::popup("&Edit", edit_menu()),
      mt::popup("&View", {mt::item("&Previous\tCtrl+P", 33007), mt::item("&Next\tCtrl+N", 33006), mt::separator(),
                          mt::item("Show &Header\tCtrl+H", 33005), mt::item("Show Personal &Icon", 32800),
                          mt::item("Show or hide the smart &buttons", 32782), mt::separator(),
                          // Item 7: the read envelope puts the message's discussion links here.
                          mt::item("&Go to Confabula Discussion", 1222),
                          mt::item("&Proxy Settings...", 62000)}),
      mt::popup("&Message", {mt::item("&Reply\tCtrl+R", 33013), mt::item("Reply to &All", 32807),
                             mt::item("&Forward\tCtrl+F", 33004), mt::item("&Delete\tCtrl+D", 33003),
                             mt::item("Message &Information\tCtrl+Alt+F", 32813)}),
      mt::popup("&Help", help_menu()),
  });
}

std::vector<uint8_t> proxy_settings_dialog() {
  dt::Dialog d = dt::modal_dialog("Proxy Settings", 200, 92);
  d.items = {
      dt::control(dt::kButton, "Use &HTTP Proxy", 220, 8, 6, 90, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "", 0xFFFF, 6, 18, 130, 66, kChild | BS_GROUPBOX),
      dt::control(dt::kStatic, "Ser&ver:", 230, 12, 32, 30, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", 213, 44, 30, 86, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "&Port:", 231, 12, 50, 30, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", 214, 44, 48, 40, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "Proxy &Exclude...", 229, 12, 66, 72, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "OK", IDOK, 144, 6, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 144, 24, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

std::vector<uint8_t> proxy_exclude_dialog() {
  dt::Dialog d = dt::modal_dialog("Proxy Exclude", 236, 120);
  d.items = {
      dt::control(dt::kStatic, "E&xclude Host", 0xFFFF, 6, 4, 80, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", 236, 6, 14, 84, 100, kChild | WS_TABSTOP | WS_VSCROLL | CBS_SIMPLE | CBS_SORT),
      dt::control(dt::kStatic, "Exclude &Domain", 0xFFFF, 96, 4, 80, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", 237, 96, 14, 84, 100, kChild | WS_TABSTOP | WS_VSCROLL | CBS_SIMPLE | CBS_SORT),
      dt::control(dt::kButton, "OK", IDOK, 186, 14, 44, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 186, 32, 44, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "D&elete", 239, 186, 56, 44, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "&Add", 240, 186, 74, 44, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
  };
  return dt::build(d);
}

}  // namespace

void AddWindowResources(qvxlist::ResourceSet& s) {
  s.add_menu(178, compose_menu(false));
  s.add_menu(179, compose_menu(true));
  s.add_menu(104, read_menu());
  s.add_menu(160, read_menu());
  s.add_menu(177, read_menu());
  add_toolbar(s, 178, 9);
  add_toolbar(s, 179, 7);
  add_toolbar(s, 160, 7);
  add_toolbar(s, 104, 9);
  add_toolbar(s, 177, 5);
  add_window_icon(s, 123, 'b', true);
  add_window_icon(s, 130, 'g', true);
  add_window_icon(s, 104, 'b', false);
  add_window_icon(s, 160, 'g', false);
  add_window_icon(s, 177, 'r', false);
  s.add_dialog(208, proxy_settings_dialog());
  s.add_dialog(210, proxy_exclude_dialog());
}
