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

// Starts the templates in this file from one common look, a modal-frame popup with a caption, a
// system menu and an 8-point font. Positions and sizes are in dialog units, which Windows scales
// by the font, so a builder that swaps font_name also rescales its whole layout. The sizes are
// narrowed to 16 bits, so cx and cy must fit in int16_t.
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

// WS_VISIBLE is needed in each control's own style, because showing the dialog does not show a
// child that was created hidden.
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// For controls the Tab key should stop at; labels and frames use plain kChild, so the focus passes
// them by.
const DWORD kTab = kChild | WS_TABSTOP;
// Without ES_AUTOHSCROLL an edit field would accept no more text than fits in its visible width.
const DWORD kEditStyle = kTab | WS_BORDER | ES_AUTOHSCROLL;
// LBS_NOTIFY makes the list report selection changes and double-clicks to the dialog. LBS_SORT is
// left out on purpose of use: lists that need it add it themselves, and the others keep their rows
// in the order they were inserted.
const DWORD kListStyle = kTab | WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
typedef std::vector<std::pair<WORD, dt::Dialog>> DialogList;

// At most one button per dialog passes def as true; BS_DEFPUSHBUTTON makes it the one that Enter
// presses when no other button has the focus.
dt::Item push(const char* text, WORD id, int x, int y, int cx, int cy, bool def = false) {
  return dt::control(dt::kButton, text, id, x, y, cx, cy, kTab | (def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
}
// The id 0xFFFF marks text that no code needs to find again. Labels with an id of their own, such
// as 1068 and 1069 in dialog 147, can be looked up and changed at run time.
dt::Item label(const char* text, WORD id, int x, int y, int cx, int cy) {
  return dt::control(dt::kStatic, text, id, x, y, cx, cy, kChild);
}
// A static control drawn as an empty black rectangle. It groups its neighbours only visually and
// has no effect on focus or on which radio buttons belong together.
dt::Item frame(WORD id, int x, int y, int cx, int cy) {
  return dt::control(dt::kStatic, "", id, x, y, cx, cy, kChild | SS_BLACKFRAME);
}
dt::Item edit(WORD id, int x, int y, int cx, int cy) { return dt::control(dt::kEdit, "", id, x, y, cx, cy, kEditStyle); }
// BS_RADIOBUTTON is the manual kind: a click only notifies the dialog, and Windows neither sets
// the mark nor clears the others. The dialog's code has to do both, or the buttons do not change.
dt::Item radio(const char* text, WORD id, int x, int y, int cx, int cy) {
  return dt::control(dt::kButton, text, id, x, y, cx, cy, kTab | BS_RADIOBUTTON);
}

// Group members 3900, memberships 700, rename 1550, copy 1053.
void add_editing_templates(DialogList& out) {
  dt::Dialog d3900 = base_dialog("", 180, 209);
  d3900.font_name = "Helv";
  auto& m = d3900.items;
  // One unit high and starting at -1, this frame serves as a separating line. At 300 units it runs
  // past the 180-unit dialog, so its two ends are clipped and it spans the full width.
  m.push_back(frame(254, -1, 17, 300, 1));
  m.push_back(push("&Add", 291, 2, 2, 30, 12));
  m.push_back(push("&Delete", 276, 34, 2, 30, 12));
  m.push_back(push("OK", IDOK, 66, 2, 30, 12, true));
  m.push_back(push("Cancel", IDCANCEL, 98, 2, 30, 12));
  m.push_back(label("Group members:", 0xFFFF, 4, 20, 60, 10));
  m.push_back(dt::control(dt::kListBox, "", 3905, 4, 32, 172, 72, kListStyle | LBS_SORT | LBS_EXTENDEDSEL));
  m.push_back(label("Address list:", 0xFFFF, 4, 108, 60, 10));
  m.push_back(edit(3906, 4, 120, 116, 12));
  m.push_back(dt::control(dt::kListBox, "", 3907, 4, 136, 172, 72, kListStyle | LBS_SORT | LBS_EXTENDEDSEL));
  // The combo box ends level with the lists: 123 + 53 = 176, the same as 4 + 172. Its height of 30
  // includes the drop-down part, not just the closed field.
  m.push_back(dt::control(dt::kComboBox, "", 1076, 123, 120, 53, 30, kTab | WS_VSCROLL | CBS_DROPDOWN));
  // The list takes a copy of the dialog, so the font and all items must be set before this call;
  // later changes to d3900 would not reach the template.
  out.emplace_back(3900, d3900);

  dt::Dialog d700 = base_dialog("", 160, 104);
  d700.font_name = "Helv";
  auto& a = d700.items;
  // The three 32-unit buttons fill 0 to 96, and frame 253 takes over at 96 for the other 64, which
  // makes up the full width of 160.
  a.push_back(push("&Delete", 276, 0, 0, 32, 14));
  a.push_back(push("OK", IDOK, 32, 0, 32, 14, true));
  a.push_back(push("Cancel", IDCANCEL, 64, 0, 32, 14));
  a.push_back(frame(254, 0, 0, 160, 14));
  a.push_back(frame(253, 96, 0, 64, 14));
  // A static control cannot take the focus, so its Alt+G mnemonic goes to the next control that
  // can. The list box must therefore stay directly after this label.
  a.push_back(label("&Group Memberships:", 0xFFFF, 4, 18, 80, 10));
  a.push_back(dt::control(dt::kListBox, "", 710, 4, 30, 152, 72, kListStyle | LBS_EXTENDEDSEL));
  out.emplace_back(700, d700);

  dt::Dialog d1550 = base_dialog("Rename", 162, 50);
  d1550.font_name = "Helv";
  d1550.items.push_back(label("Rename to:", 1552, 4, 4, 100, 10));
  d1550.items.push_back(edit(1551, 4, 16, 154, 12));
  d1550.items.push_back(push("OK", IDOK, 44, 32, 30, 14, true));
  d1550.items.push_back(push("Cancel", IDCANCEL, 89, 31, 30, 14));
  out.emplace_back(1550, d1550);

  dt::Dialog d1053 = base_dialog("Copy Address To", 96, 94);
  // No LBS_SORT here, so the rows keep the order in which they are added.
  d1053.items.push_back(dt::control(dt::kListBox, "", 1049, 4, 7, 89, 64, kListStyle));
  d1053.items.push_back(push("OK", IDOK, 3, 76, 40, 14, true));
  d1053.items.push_back(push("Cancel", IDCANCEL, 53, 76, 40, 14));
  out.emplace_back(1053, d1053);
}

// The book dialog 147 and the older book dialogs 145, 146 and 134.
void add_book_templates(DialogList& out) {
  // The height of 106 covers the fully expanded dialog, including the row from y = 73 down with
  // the delimiter and the search modes. The dialog test expects it to open shorter, ending just
  // above field 1092, and to grow when button 1096 is pressed.
  dt::Dialog d = base_dialog("Add Address Book", 269, 106);
  auto& it = d.items;
  // Encloses the three radio buttons below: they occupy y = 7 to 41, and the frame runs from 4 to
  // 44.
  it.push_back(frame(1088, 5, 4, 43, 40));
  it.push_back(radio("&Local", 1064, 8, 7, 34, 10));
  it.push_back(radio("&Remote", 1065, 8, 18, 37, 12));
  it.push_back(radio("Profs", 1066, 8, 31, 34, 10));
  it.push_back(label("Name:", 0xFFFF, 52, 6, 23, 8));
  it.push_back(edit(1050, 77, 3, 125, 14));
  it.push_back(label("File:", 1068, 52, 22, 23, 8));
  it.push_back(edit(1039, 77, 19, 125, 14));
  it.push_back(label("Host:", 1069, 52, 38, 23, 8));
  it.push_back(edit(1067, 77, 35, 125, 14));
  it.push_back(push("&Browse...", 1051, 211, 35, 50, 14));
  it.push_back(push("OK", IDOK, 211, 3, 50, 14, true));
  it.push_back(push("Cancel", IDCANCEL, 211, 19, 50, 14));
  it.push_back(label("Protocol:", 1085, 46, 53, 29, 8));
  // The 41 units of height are mostly the opened list. CBS_DROPDOWNLIST permits only a choice from
  // the list, with no typed text.
  it.push_back(dt::control(dt::kComboBox, "", 1079, 78, 51, 60, 41, kTab | WS_VSCROLL | CBS_DROPDOWNLIST));
  it.push_back(label("Port:", 1084, 145, 54, 16, 8));
  it.push_back(edit(1087, 161, 51, 41, 14));
  it.push_back(push("&Advanced >>", 1096, 211, 51, 50, 14));
  it.push_back(frame(1097, 112, 74, 89, 25));
  it.push_back(radio("Search for Addresses", 1080, 114, 77, 80, 10));
  it.push_back(radio("Download All Address", 1081, 114, 88, 85, 10));
  it.push_back(label("Delimiter:", 1093, 45, 76, 31, 8));
  it.push_back(edit(1092, 78, 73, 23, 14));
  out.emplace_back(147, d);

  dt::Dialog d145 = base_dialog("Add New Address Book", 120, 96);
  const char* kinds[] = {"Local ADB", "Local Orvia", "Remote ADB", "Remote Orvia"};
  // Ids and rows both follow the index: i = 0 gives 1070 at y = 6 and i = 3 gives 1073 at y = 42.
  // Profs then continues the 12-unit spacing at 54 but keeps id 1066, the one it has in dialog
  // 147.
  for (int i = 0; i < 4; ++i) d145.items.push_back(radio(kinds[i], static_cast<WORD>(1070 + i), 8, 6 + 12 * i, 70, 10));
  d145.items.push_back(radio("Profs", 1066, 8, 54, 70, 10));
  d145.items.push_back(push("OK", IDOK, 8, 74, 40, 14, true));
  d145.items.push_back(push("Cancel", IDCANCEL, 64, 74, 40, 14));
  out.emplace_back(145, d145);

  dt::Dialog d146 = base_dialog("Add Local Address Book", 220, 60);
  // Fields 1050 and 1039 and button 1051 carry the same ids as the name, file and browse controls
  // of dialog 147.
  d146.items.push_back(label("Book Name:", 0xFFFF, 4, 8, 40, 8));
  d146.items.push_back(edit(1050, 48, 6, 110, 12));
  d146.items.push_back(label("File Name:", 0xFFFF, 4, 24, 40, 8));
  d146.items.push_back(edit(1039, 48, 22, 110, 12));
  d146.items.push_back(push("&Browse...", 1051, 164, 22, 50, 14));
  d146.items.push_back(push("OK", IDOK, 48, 42, 40, 14, true));
  d146.items.push_back(push("Cancel", IDCANCEL, 100, 42, 40, 14));
  out.emplace_back(146, d146);

  dt::Dialog d134 = base_dialog("Add Remote Address Book", 160, 40);
  d134.items.push_back(push("OK", IDOK, 20, 20, 40, 14, true));
  d134.items.push_back(push("Cancel", IDCANCEL, 90, 20, 40, 14));
  out.emplace_back(134, d134);
}

// Orvia Setup 133 and the phone-book entry dialog 142.
void add_phone_templates(DialogList& out) {
  dt::Dialog d133 = base_dialog("Orvia Setup", 128, 58);
  d133.items.push_back(label("Field Name:", 1044, 4, 10, 45, 8));
  d133.items.push_back(edit(1041, 51, 7, 73, 13));
  d133.items.push_back(label("Criteria:", 1045, 4, 23, 45, 8));
  // The height of 65 reaches beyond the 58-unit dialog because it counts the opened list, which is
  // a popup and is not clipped by the dialog.
  d133.items.push_back(dt::control(dt::kComboBox, "", 1042, 51, 23, 73, 65, kTab | WS_VSCROLL | CBS_DROPDOWNLIST));
  d133.items.push_back(push("OK", IDOK, 20, 40, 40, 14, true));
  d133.items.push_back(push("Cancel", IDCANCEL, 68, 40, 40, 14));
  out.emplace_back(133, d133);

  dt::Dialog d142 = base_dialog("Add", 144, 57);
  d142.items.push_back(label("Name:", 0xFFFF, 3, 8, 23, 8));
  // Id 1053 is also the number of the copy dialog's template. The two do not clash, since control
  // ids are looked up within one dialog and template numbers within the module's resources.
  d142.items.push_back(edit(1053, 27, 5, 112, 13));
  d142.items.push_back(label("Email:", 0xFFFF, 3, 24, 23, 8));
  d142.items.push_back(edit(1055, 27, 21, 112, 13));
  d142.items.push_back(push("OK", IDOK, 24, 40, 40, 14, true));
  d142.items.push_back(push("Cancel", IDCANCEL, 79, 40, 40, 14));
  out.emplace_back(142, d142);
}

// The extended recipients dialog 144.
void add_recipients_ex_template(DialogList& out) {
  dt::Dialog d = base_dialog("Address Book", 332, 169);
  // This replaces the style from base_dialog as a whole, so kSetFont has to be named again. The
  // modal frame gives way to a thick one, which the user can drag to resize.
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | dt::kSetFont;
  // A dialog with its own window class can be created only after that class has been registered.
  // Template 3800 names the same class.
  d.class_name = "ADDRBOOKClass";
  auto& it = d.items;
  it.push_back(label("Address:", 0xFFFF, 96, 27, 28, 10));
  it.push_back(dt::control(dt::kEdit, "", 3808, 92, 40, 197, 12, kEditStyle));
  it.push_back(dt::control(dt::kListBox, "", 3809, 92, 53, 197, 58, kListStyle | LBS_SORT | LBS_EXTENDEDSEL));
  // The dialog draws the rows itself, while LBS_HASSTRINGS still makes the list keep their text so
  // that it can be read back. LBS_WANTKEYBOARDINPUT passes key presses in the list to the dialog
  // first.
  it.push_back(dt::control(dt::kListBox, "", 1049, 7, 17, 76, 94,
                           kListStyle | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_WANTKEYBOARDINPUT));
  const char* sends[4] = {"&To", "&Cc", "&Bcc", "&Fax"};
  // Ids 3810 to 3813 sit at x = 96, 128, 160 and 192. The last button ends at 222, just before OK
  // at 224.
  for (int i = 0; i < 4; ++i) it.push_back(push(sends[i], static_cast<WORD>(3810 + i), 96 + 32 * i, 9, 30, 12));
  it.push_back(push("OK", IDOK, 224, 9, 30, 12, true));
  it.push_back(label("Address Book:", 0xFFFF, 8, 6, 51, 8));
  it.push_back(frame(1052, 92, 5, 231, 20));
  // LBS_USETABSTOPS expands tab characters in a row, so a row can be shown in columns.
  it.push_back(dt::control(dt::kListBox, "", 1059, 92, 125, 197, 36, kListStyle | LBS_USETABSTOPS | LBS_EXTENDEDSEL));
  it.push_back(push("<- Delete", 1058, 50, 126, 35, 12));
  it.push_back(push("Cancel", IDCANCEL, 256, 9, 30, 12));
  it.push_back(label("Recipients:", 0xFFFF, 92, 115, 34, 8));
  out.emplace_back(144, d);
}

// Owns the built templates together with the table that points into them. Moving the struct keeps
// those pointers good, because the inner vectors hand over their buffers. A copy would not: its
// entries would still point into the bytes of the original.
struct Templates {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<platform::ResourceEntry> entries;
};

// Collects the dialogs as editable descriptions first, two here and the others from the add
// functions, then turns each into its binary form and lists it under its number. A new template
// only has to be added to dialogs before the two closing loops.
Templates build_templates() {
  Templates t;
  std::vector<std::pair<WORD, dt::Dialog>> dialogs;
  dt::Dialog d141 = base_dialog("Save Address", 96, 113);
  d141.items.push_back(dt::control(dt::kEdit, "", 1053, 3, 8, 89, 13, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
  // Must stay unsorted: SAVEADDRESSDLGPROC adds the books in list order, and save_and_end uses the
  // selected row directly as an index into that list.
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
  // These buttons cover x = 96 to 222 of the row that also holds Add Name through Del Name, so the
  // two sets cannot both be shown without overlapping. The ids match those in template 144.
  for (int i = 0; i < 4; ++i)
    it.push_back(dt::control(dt::kButton, sends[i], static_cast<WORD>(3810 + i), 96 + 32 * i, 9, 30, 12, kChild | WS_TABSTOP));
  it.push_back(dt::control(dt::kStatic, "Address type:", 0xFFFF, 93, 30, 46, 8, kChild));
  it.push_back(dt::control(dt::kComboBox, "", 1076, 92, 40, 57, 40, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN));
  it.push_back(dt::control(dt::kStatic, "Search pattern or new name:", 1090, 151, 30, 100, 10, kChild));
  it.push_back(dt::control(dt::kEdit, "", 3808, 152, 40, 140, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
  it.push_back(dt::control(dt::kListBox, "", 3809, 92, 55, 197, 57,
                           kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_EXTENDEDSEL | LBS_USETABSTOPS | LBS_NOTIFY));
  dialogs.emplace_back(3800, d3800);
  add_editing_templates(dialogs);
  add_book_templates(dialogs);
  add_phone_templates(dialogs);
  add_recipients_ex_template(dialogs);
  for (auto& d : dialogs) t.bytes.push_back(dt::build(d.second));
  // Index i names the same dialog in dialogs, bytes and entries, so neither loop may skip an
  // element. MAKEINTRESOURCE stores the number itself in the pointer, so the entries do not depend
  // on dialogs, which ends with this function.
  for (size_t i = 0; i < dialogs.size(); ++i)
    t.entries.push_back({RT_DIALOG, MAKEINTRESOURCE(dialogs[i].first), t.bytes[i].data(), t.bytes[i].size()});
  return t;
}

}  // namespace

// The templates are built on the first call and kept until the program ends. The returned entries
// point into that static object, so callers may hold the reference but must not free the data.
const std::vector<platform::ResourceEntry>& contact_resources() {
  static Templates t = build_templates();
  return t.entries;
}

}  // namespace qvcontacts
