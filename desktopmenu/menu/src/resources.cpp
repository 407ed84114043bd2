// The launcher library's resources (string table, icons, dialog templates) and its module
// descriptor with the exports by ordinal.
#include "skv_internal.h"

#include <platform/dialog_template.h>
#include <platform/module.h>

#include <cstdint>
#include <vector>

// Builds the library's resources in memory and hands them to the platform's module layer in one
// descriptor. Icons are painted and dialog templates assembled when the resource set is first
// asked for, while the string and export tables are constants. The descriptor keeps bare pointers
// into all of these, so they must stay in place and unchanged while the module is in use. The work
// is set off by the registrar object at the end, whose construction asks for the descriptor, which
// in turn asks for the resource set.
BOOL SkvLibMain(HINSTANCE instance, WORD, WORD heap, LPSTR);
int SkvWep(int exit_type);

namespace {

// The ids are how a text is found, so the gaps stay. 7 to 9 are pieces of one message: 7 ends in
// the middle of a sentence that 8 completes. From 1028 to 1049 the texts follow the error codes of
// WinExec, 1028 plus the code: code 5, a sharing error, is 1033. Codes without a meaning of their
// own hold a filler that keeps the rest in step.
const platform::StringEntry kStrings[] = {
    {1, "Skyroam !"},
    {2, "Skyvane !"},
    {3, "Skyhome !"},
    {4, "Veltrane Home Page"},
    {5, "What's Hot?"},
    {6, "Skyvane - Missing Application"},
    {7, "Unable to find \"%s\".\r\n\r\nTo get the maximum benefit from the Parhelion IntraNet desktop, you will need to "
        "install this additional application. You can find the "},
    {8, "application or more information in the following locations:\r\n\r\n - Install from Parhelion CD\r\n - Ask "
        "your system administrator\r\n"},
    {9, " - Write to support@veltrane.example\r\n - Visit http://www.veltrane.example/\r\n"},
    {12, "Hot Links"},
    {13, "Product Information"},
    {14, "(Empty)"},
    {15, "Nothing to repeat yet"},
    {16, "FTP To:"},
    {17, "Repeat FTP To "},
    {18, "Veltrane FTP Server"},
    {19, "Repeat"},
    {20, "Goto URL:"},
    {22, "Repeat Goto URL"},
    {23, "http://www.veltrane.example/whatshot.htm"},
    {24, "Talk with:"},
    {25, "Send Mail To:"},
    {28, "Repeat Send To"},
    {29, "Veltrane Sales"},
    {30, "Veltrane Sales <sales@veltrane.example>"},
    {31, "Veltrane US Domestic Support"},
    {32, "Veltrane Support<support@veltrane.example>"},
    {33, "Veltrane International Support"},
    {34, "Veltrane International Support <intl-support@veltrane.example>"},
    {35, "Send Tambrel"},
    {36, "Send Wrenlet"},
    {37, "Start Outbox"},
    {38, "Skyvane! Message"},
    {39, "Open Newsgroup:"},
    {40, "Repeat Open Newsgroup"},
    {41, "Login to Confabula"},
    {42, "Invite:"},
    {43, "Repeat Invite"},
    {44, "Search:"},
    {46, "http://search.veltrane.example:80/QV/Titles?qt="},
    {47, "Exit LarchToolBar"},
    {48, "Support &Home Page"},
    {49, "Terminals"},
    {50, "Search"},
    {51, "Archie - tm Search:"},
    {52, "Repeat Archie Search"},
    {53, "WWW Search:"},
    {54, "Repeat WWW Search"},
    {55, "Global"},
    {57, "Failed to paste selection"},
    {58, "Skyvane Shooter"},
    {59, "Failed to retrieve selection"},
    {60, "Start Server"},
    {61, "FTP Server"},
    {62, "WWW Server"},
    {63, "Directory Server"},
    {64, "Modem Server"},
    {65, "NFS Server"},
    {66, "Shoot Selected Text As"},
    {67, "Mail Address"},
    {68, "Mail Text"},
    {69, "Driftglass URL"},
    {70, "Skyvane!"},
    {71, "Gopher"},
    {72, "More..."},
    {73, "Telnet"},
    {74, "Telnet To:"},
    {75, "Rlogin"},
    {76, "Rlogin To:"},
    {77, "Async"},
    {78, "Dial Async:"},
    {79, "TN3270"},
    {80, "TN3270 To:"},
    {81, "TN5250"},
    {82, "TN5250 To:"},
    {83, "Driftglass"},
    {84, "Talk"},
    {85, "Corvell Pro"},
    {86, "Confabula"},
    {87, "Ostrelle tm"},
    {89, "Archie"},
    {90, "WWW Search"},
    {91, "Retrieve Now"},
    {92, "Edit"},
    {93, "Copy"},
    {94, "Veltrane &Tech Support"},
    {95, "Support &Wizard"},
    {1004, "Online &Manual"},
    {1005, "Application &FAQ"},
    {1006, "&Tech Support Web Site"},
    {1007, "&Register With Us"},
    {1008, "About &Veltrane"},
    {1010, "OnLineDocURL"},
    {1011, "FaqURL"},
    {1012, "RegisterURL"},
    {1013, "TechSupportURL"},
    {1014, "AboutURL"},
    {1015, "EnableDefApp"},
    {1017, "support.sup"},
    {1019, "&Order Now"},
    {1020, "http://www.veltrane.example/order.htm"},
    {1021, "http://www.veltrane.example/"},
    {1022, "ftp.veltrane.example"},
    {1028, "System was out of memory, executable file was corrupt, or relocations were invalid"},
    {1029, "File was not found"},
    {1030, "File was not found"},
    {1031, "Path was not found"},
    {1032, "INVALID WINEXEC ERROR!"},
    {1033, "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error"},
    {1034, "Library required separate data segments for each task"},
    {1035, "INVALID WINEXEC ERROR!"},
    {1036, "There was insufficient memory to start the application"},
    {1037, "INVALID WINEXEC ERROR!"},
    {1038, "Windows version was incorrect"},
    {1039, "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE image"},
    {1040, "Application was designed for a different operating system"},
    {1041, "Application was designed for MS-DOS 4.0"},
    {1042, "Type of executable file was unknown"},
    {1043, "Attempt was made to load a real-mode application (developed for an earlier version of Windows)"},
    {1044, "Attempt was made to load a second instance of an executable file containing multiple data segments that "
           "were not marked read-only"},
    {1045, "INVALID WINEXEC ERROR!"},
    {1046, "INVALID WINEXEC ERROR!"},
    {1047, "Attempt was made to load a compressed executable file. The file must be decompressed before it can be loaded"},
    {1048, "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was corrupt"},
    {1049, "Application requires Microsoft Windows 32-bit extensions"},
    {1050, "Error starting application"},
    {1051, "Configure..."},
    {1052, "FTP"},
    {1053, "Failed to launch default browser"},
    {1054, "In order to change the display mode for all Veltrane applications you need to restart Windows.\n\nDo you "
           "want to restart Windows now?"},
    {1055, "You are about to disable the Skyvane menu. You will be able to restore it by selecting Skyvane in the "
           "Control Panel."},
    {1056, "Favorites"},
    {1057, "Web Browser"},
    {1058, "Browse URL"},
    {1059, "Open this address?\n\n%s"},
};

// Low byte first, as Windows resource formats want it, whatever the byte order of the host: 0x1234
// becomes 34 12.
void put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A 16 x 16 icon of 4-bit colour: a rounded tile in a colour taken from the id, a darker
// border and a small mark, so entries are told apart in screenshots.
std::vector<uint8_t> icon_image(unsigned id) {
  std::vector<uint8_t> v;
  // A BITMAPINFOHEADER: 40 bytes long, 16 pixels wide, one plane, four bits per pixel. The height
  // is 32 because in an icon it counts the colour image and the mask together, 16 rows each.
  put32(v, 40);
  put32(v, 16);
  put32(v, 32);
  put16(v, 1);
  put16(v, 4);
  for (int i = 0; i < 6; ++i) put32(v, 0);
  static const uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (uint32_t c : palette) {
    // Palette entries are stored as blue, green, red and a zero: 0x800000 goes out as 00 00 80 00.
    v.push_back(static_cast<uint8_t>(c & 0xFF));
    v.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    v.push_back(static_cast<uint8_t>((c >> 16) & 0xFF));
    v.push_back(0);
  }
  // Picks a bright colour and the dark one eight places before it in the palette: id 100 gives 100
  // % 6 = 4, so fill 13 (0xFF00FF) with border 5 (0x800080). Ids six apart look the same.
  unsigned fill = 9 + id % 6, border = 1 + id % 6;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; x += 2) {
      auto px = [&](int xx) -> unsigned {
        bool edge = xx == 1 || xx == 14 || y == 1 || y == 14;
        bool mark = (y >= 6 && y <= 9 && xx >= 6 && xx <= 9);
        // The outermost ring has to be colour 0 as well as masked out: where the mask bit is set,
        // the colour is XORed with the screen, and anything but black would show.
        if (xx == 0 || xx == 15 || y == 0 || y == 15) return 0;
        return edge ? border : mark ? 15 : fill;
      };
      v.push_back(static_cast<uint8_t>((px(x) << 4) | px(x + 1)));
    }
  }
  for (int y = 0; y < 16; ++y) {
    bool outer = y == 0 || y == 15;
    // With the low byte first, 0x0180 is 80 01, the leftmost and rightmost bits, so the side
    // columns are transparent too. The zero word after it pads the row to the four bytes that
    // bitmap rows are aligned to.
    put16(v, outer ? 0xFFFF : 0x0180);  // corners and outer rows transparent
    put16(v, 0);
  }
  return v;
}

// Owns the bytes that entries refers to. The entries hold bare data pointers, so an image, group
// or dialog must not be changed or dropped once its entry has been added.
struct IconSet {
  std::vector<std::vector<uint8_t>> images, groups;
  std::vector<platform::ResourceEntry> entries;
  std::vector<std::vector<uint8_t>> dialogs;
};

// The directory that Windows consults first for an icon: a three-word header announcing one image,
// then its size, 16 colours, planes, bit depth, byte count and id. image_id has to be the id of
// the RT_ICON entry that holds those bytes, or the picture cannot be found.
std::vector<uint8_t> group_for(unsigned image_id, size_t size) {
  std::vector<uint8_t> g;
  put16(g, 0);
  put16(g, 1);
  put16(g, 1);
  g.push_back(16);
  g.push_back(16);
  g.push_back(16);
  g.push_back(0);
  put16(g, 1);
  put16(g, 4);
  put32(g, static_cast<uint32_t>(size));
  put16(g, image_id);
  return g;
}

namespace dt = platform::dialog_template;

// cx and cy are dialog units, which scale with the font, so another font or point size resizes the
// dialog and its controls. The set-font flag belongs with the two font fields, which a template
// carries only when it is set.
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

// Returns the templates in the order of kDialogIds. resources() pairs the two by index, so a
// dialog added here needs its id at the same place there.
std::vector<dt::Dialog> dialogs() {
  std::vector<dt::Dialog> out;
  dt::Dialog d169 = base_dialog("Goto...", 200, 60);
  d169.items.push_back(dt::control(dt::kStatic, "", 1001, 6, 6, 20, 20, kChild | SS_ICON));
  d169.items.push_back(dt::control(dt::kComboBox, "", 1092, 32, 8, 160, 80,
                                   kChild | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL));
  d169.items.push_back(dt::control(dt::kButton, "OK", IDOK, 86, 38, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d169.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 142, 38, 50, 14, kChild | WS_TABSTOP));
  out.push_back(d169);
  dt::Dialog d170 = base_dialog("", 240, 150);
  d170.items.push_back(dt::control(dt::kEdit, "", 1092, 6, 6, 228, 100,
                                   kChild | WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL));
  d170.items.push_back(dt::control(dt::kStatic, "", 1003, 6, 110, 228, 10, kChild));
  d170.items.push_back(dt::control(dt::kButton, "&Veltrane Home Page", 1, 6, 128, 100, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d170.items.push_back(dt::control(dt::kButton, "Cl&ose", 2, 184, 128, 50, 14, kChild | WS_TABSTOP));
  out.push_back(d170);
  dt::Dialog d204 = base_dialog("Skyvane Advanced Configuration", 162, 229);
  // Owner-drawn and without LBS_HASSTRINGS, so the list box keeps a value for each row and no
  // text; the dialog's side has to paint the rows.
  d204.items.push_back(dt::control(dt::kListBox, "", 1018, 6, 6, 150, 120,
                                   kChild | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY));
  d204.items.push_back(dt::control(dt::kButton, "&Apple Style", 1019, 6, 130, 100, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  d204.items.push_back(dt::control(dt::kButton, "&Show History in sub menus", 1020, 6, 142, 120, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  d204.items.push_back(dt::control(dt::kButton, "+", 1022, 130, 130, 12, 12, kChild | WS_TABSTOP));
  d204.items.push_back(dt::control(dt::kButton, "-", 1023, 144, 130, 12, 12, kChild | WS_TABSTOP));
  d204.items.push_back(dt::control(dt::kStatic, "", 203, 130, 150, 20, 20, kChild | SS_ICON));
  d204.items.push_back(dt::control(dt::kButton, "Show &Favorites In Top Level", 1054, 6, 154, 120, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  d204.items.push_back(dt::control(dt::kButton, "Show Existance Detection Progres", 1055, 6, 166, 140, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  d204.items.push_back(dt::control(dt::kButton, "Disable Existance Caching", 1053, 6, 178, 120, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  d204.items.push_back(dt::control(dt::kButton, "OK", IDOK, 50, 206, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d204.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 106, 206, 50, 14, kChild | WS_TABSTOP));
  out.push_back(d204);
  dt::Dialog d206 = base_dialog("Skyvane", 230, 60);
  // Two rows of ten icons with ids 1023 to 1042: i = 13 gives id 1036 at x = 4 + 3 * 22 = 70 and y
  // = 4 + 18 = 22.
  for (int i = 0; i < 20; ++i)
    d206.items.push_back(dt::control(dt::kStatic, "", static_cast<WORD>(1023 + i), 4 + (i % 10) * 22, 4 + (i / 10) * 18, 16, 16, kChild | SS_ICON));
  d206.items.push_back(dt::control(dt::kStatic, "", 1045, 4, 44, 222, 12, kChild | WS_BORDER));
  out.push_back(d206);
  dt::Dialog d207 = base_dialog("Skyvane Configuration", 200, 130);
  // In an SS_ICON control the text names the icon resource: #209 means id 209, which has to lie
  // within the ids made in resources(). 0xFFFF is the customary id for a control that no code
  // looks up.
  d207.items.push_back(dt::control(dt::kStatic, "#209", 0xFFFF, 6, 6, 20, 20, kChild | SS_ICON));
  d207.items.push_back(dt::control(dt::kStatic, "Note: The settings below will apply to ALL Veltrane Applications.",
                                   0xFFFF, 32, 6, 150, 20, kChild));
  d207.items.push_back(dt::control(dt::kButton, "Display Mode", 0xFFFF, 6, 30, 188, 56, kChild | BS_GROUPBOX));
  d207.items.push_back(dt::control(dt::kButton, "Display &All common applications", 1046, 12, 42, 176, 10, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON));
  d207.items.push_back(dt::control(dt::kButton, "Display only the &Installed common applications", 1047, 12, 56, 176, 10, kChild | BS_AUTORADIOBUTTON));
  d207.items.push_back(dt::control(dt::kButton, "&Hide the Skyvane! menu", 1048, 12, 70, 176, 10, kChild | BS_AUTORADIOBUTTON));
  d207.items.push_back(dt::control(dt::kButton, "OK", IDOK, 22, 108, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d207.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 78, 108, 50, 14, kChild | WS_TABSTOP));
  d207.items.push_back(dt::control(dt::kButton, "&Help", 1057, 134, 108, 50, 14, kChild | WS_TABSTOP));
  // Built from WS_CHILD alone, without the visible bit in kChild, so this button starts hidden.
  d207.items.push_back(dt::control(dt::kButton, "&Z", 1051, 188, 0, 10, 10, WS_CHILD | WS_TABSTOP));
  out.push_back(d207);
  return out;
}

const WORD kDialogIds[] = {169, 170, 204, 206, 207};

IconSet& resources() {
  // An object that goes with the library when it is freed (the registrar, made after it,
  // goes first).
  static IconSet set_object;
  // The initialiser of a static runs once, so the lambda fills the set on the first call and later
  // calls return the same one.
  static IconSet* set = [] {
    IconSet* s = &set_object;
    std::vector<unsigned> ids;
    // Makes 116 icons, ids 100 to 215. The group keeps the plain id, which is the one an icon is
    // loaded by, and its image gets that id plus 1000, so 100 pairs with 1100.
    for (unsigned id = 100; id <= 215; ++id) ids.push_back(id);
    s->images.reserve(ids.size() + 1);
    s->groups.reserve(ids.size() + 1);
    for (unsigned id : ids) {
      s->images.push_back(icon_image(id));
      s->groups.push_back(group_for(id + 1000, s->images.back().size()));
    }
    // An extra icon, loaded by name, with the same picture as 106. Its image id, 2000, lies clear
    // of the range 1100 to 1315 used above, and both parts go last so that back() finds them
    // below.
    s->images.push_back(icon_image(106));
    s->groups.push_back(group_for(2000, s->images.back().size()));
    // Entries are made in a second pass, when images and groups no longer grow, because they take
    // the addresses of the data.
    for (size_t i = 0; i < ids.size(); ++i) {
      s->entries.push_back({RT_ICON, MAKEINTRESOURCE(ids[i] + 1000), s->images[i].data(), s->images[i].size()});
      s->entries.push_back({RT_GROUP_ICON, MAKEINTRESOURCE(ids[i]), s->groups[i].data(), s->groups[i].size()});
    }
    s->entries.push_back({RT_ICON, MAKEINTRESOURCE(2000), s->images.back().data(), s->images.back().size()});
    s->entries.push_back({RT_GROUP_ICON, "SKVANEICON", s->groups.back().data(), s->groups.back().size()});
    std::vector<dt::Dialog> d = dialogs();
    s->dialogs.reserve(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
      s->dialogs.push_back(dt::build(d[i]));
      s->entries.push_back({RT_DIALOG, MAKEINTRESOURCE(kDialogIds[i]), s->dialogs.back().data(), s->dialogs.back().size()});
    }
    return s;
  }();
  return *set;
}

#define EXP(ord, fn) {ord, #fn, reinterpret_cast<void*>(&fn)}
// The ordinals are part of the interface: a caller that imports by number would reach a different
// function after a renumbering, so the gaps are kept.
const platform::ExportEntry kExports[] = {
    EXP(1, WEP),
    EXP(2, QVSUPPATTACH),
    EXP(3, QVSUPPDETACH),
    EXP(4, QVSUPPONCOMMANDRANGE),
    EXP(5, GET_QVSUPP_PRIVATE_VERSION),
    EXP(6, QVSUPPSKVANEATTACH),
    EXP(7, QVSUPPSKVANEDETACH),
    EXP(9, MEASUREMENUFONTWINDOWPROC),
    EXP(10, QVSUPH_WEP),
    EXP(11, POPUPWINDOWPROC),
    EXP(101, SKVANE_CREATE),
    EXP(102, SKVANE_RELEASE),
    EXP(103, SKVANE_INITIALIZE),
    EXP(104, SKVANE_UNINITIALIZE),
    EXP(105, SKVANE_TRACKSKVANEPOPUP),
    EXP(111, SKVANE_HANDLEMESSAGE),
    EXP(1001, DISPLAYMESSAGEBOX_APPROVE),
    EXP(1002, DISPLAYMESSAGEBOX),
    EXP(1003, GOTOURLNOW_APPROVE),
    EXP(1004, GOTOURLNOW),
    EXP(1005, DISPLAYPREFERENCESDIALOG),
    EXP(1006, BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASS),
    EXP(1007, BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASSWITHORWITHOUTERRORNOTIFICATION),
};

const platform::ModuleInfo& module_info() {
  static platform::ModuleInfo info = {
      "SKYVANEMENU", &SkvLibMain, &SkvWep, nullptr, kExports, QV_ARRAY_LEN(kExports), resources().entries.data(),
      resources().entries.size(), kStrings, QV_ARRAY_LEN(kStrings)};
  return info;
}

// Has to come last: objects in one source file are constructed in the order of their definition,
// so the tables above are ready when the argument is evaluated. Creating it builds the whole
// resource set at load time.
platform::ModuleRegistrar g_registrar(&module_info());

}  // namespace
