// The address book's dialog templates, built once and registered with the module.
#include "contacts_internal.h"

#include <platform/dialog_template.h>
#include <win/sysinfo.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/module.h>
#include <win/user.h>

#include <vector>

namespace qvcontacts {

namespace {

namespace dt = platform::dialog_template;

dt::Dialog base_dialog(const char* caption, int cx, int cy) {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.caption = caption;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  return d;
}

const DWORD kChild = WS_CHILD | WS_VISIBLE;

struct Templates {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<platform::ResourceEntry> entries;
};

Templates build_templates() {
  Templates t;
  std::vector<std::pair<WORD, dt::Dialog>> dialogs;
  dt::Dialog d141 = base_dialog("Save Address", 96, 113);
  d141.items.push_back(dt::control(dt::kEdit, "", 1053, 3, 8, 89, 13, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
  d141.items.push_back(dt::control(dt::kListBox, "", 1049, 4, 26, 89, 64, kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY));
  d141.items.push_back(dt::control(dt::kButton, "OK", IDOK, 3, 95, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d141.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 52, 95, 40, 14, kChild | WS_TABSTOP));
  dialogs.emplace_back(141, d141);

  dt::Dialog d3800 = base_dialog("Address Book", 372, 116);
  d3800.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | dt::kSetFont;
  d3800.font_name = "Helv";
  d3800.class_name = "ADDRBOOKClass";
  auto& it = d3800.items;
  it.push_back(dt::control(dt::kStatic, "Address Book:", 0xFFFF, 8, 6, 51, 8, kChild));
  it.push_back(dt::control(dt::kListBox, "", 1049, 7, 17, 76, 94,
                           kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT));
  it.push_back(dt::control(dt::kStatic, "", 1052, 92, 5, 276, 20, kChild | SS_BLACKFRAME));
  it.push_back(dt::control(dt::kButton, "&Add Name", 291, 96, 9, 43, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kButton, "Add &Group", 1089, 141, 9, 43, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kButton, "&Members...", 292, 186, 9, 44, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kButton, "&Del Name", 276, 232, 9, 42, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kButton, "&Search Remote", 1082, 276, 9, 57, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kButton, "Cl&ose", IDCANCEL, 335, 9, 30, 12, kChild | WS_TABSTOP));
  const char* sends[4] = {"&To", "&Cc", "&Bcc", "&Fax"};
  for (int i = 0; i < 4; ++i)
    it.push_back(dt::control(dt::kButton, sends[i], static_cast<WORD>(3810 + i), 96 + 32 * i, 9, 30, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kStatic, "Address type:", 0xFFFF, 93, 30, 46, 8, kChild));
  it.push_back(dt::control(dt::kComboBox, "", 1076, 92, 40, 57, 40, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN));
  it.push_back(dt::control(dt::kStatic, "Search pattern or new name:", 1090, 151, 30, 100, 10, kChild));
  it.push_back(dt::control(dt::kEdit, "", 3808, 152, 40, 140, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
  it.push_back(dt::control(dt::kListBox, "", 3809, 92, 55, 197, 57,
                           kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_EXTENDEDSEL | LBS_USETABSTOPS | LBS_NOTIFY));
  dialogs.emplace_back(3800, d3800);
  for (auto& d : dialogs) t.bytes.push_back(dt::build(d.second));
  for (size_t i = 0; i < dialogs.size(); ++i)
    t.entries.push_back({RT_DIALOG, MAKEINTRESOURCE(dialogs[i].first), t.bytes[i].data(), t.bytes[i].size()});
  return t;
}

}  // namespace

const std::vector<platform::ResourceEntry>& contact_resources() {
  static Templates t = build_templates();
  return t.entries;
}

}  // namespace qvcontacts
