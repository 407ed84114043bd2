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
