// The CARRIERCONF module: the transports setup program (its WinMain, which WinExec starts as a
// task), its dialog templates, bitmaps and strings, and the settings-page base its page
// libraries derive from.
#include "setup_internal.h"

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/module.h>

namespace {

namespace dt = platform::dialog_template;

// Builds the setup program's dialog templates and button bitmaps in memory and offers them, with
// its strings and win_main, as one module. The vectors are filled first, the resource table takes
// their addresses and sizes, the module record points to the tables, and the registrar gets the
// record. Objects at namespace scope are constructed in the order they are written, so each must
// stay below those it refers to. The functions at the end reach the strings through the
// registrar's handle.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// DS_SETFONT says that the template carries a point size and a font name, so popup has to fill in
// both.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// Holds what the three dialogs share. Sizes are in dialog units, which follow the font, so
// changing the font here rescales all of them.
dt::Dialog popup(const char* caption, int cx, int cy) {
  dt::Dialog d;
  d.style = kPopup;
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.caption = caption;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  return d;
}

std::vector<uint8_t> select_template() {
  dt::Dialog d = popup("Corvell Transports Setup", 176, 241);
  d.items.push_back(dt::control(dt::kButton, "OK", IDOK, 124, 5, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  // 0xFFFF is the customary id for a control that no code needs to look up.
  d.items.push_back(dt::control(dt::kButton, "", 0xFFFF, 2, 1, 118, 61, kChild | BS_GROUPBOX));
  d.items.push_back(dt::control(dt::kStatic,
                                "Select the mail transports you intend to use. \nYou may also change the settings and "
                                "install transports in the future from the \"Network Settings\" dialog.",
                                IDC_CC_SELECT_TEXT, 7, 11, 111, 49, kChild | SS_LEFT));
  // Ten rows stand 17 units apart: row 0 has its button at 68, row 9 at 68 + 153 = 221, ending at
  // 235 within the height of 241. The check box is 4 units lower in height than the button and
  // starts 2 further down, which centres it. Ids count up from the first of each kind, so both
  // ranges need ten consecutive values.
  for (int i = 0; i < 10; ++i) {
    // The caption is the stem of the bitmap names HELPU and HELPD, the naming by which MFC's
    // CBitmapButton finds its up and down pictures. Caption and resource names must change
    // together.
    d.items.push_back(dt::control(dt::kButton, "HELP", static_cast<WORD>(IDC_CC_INFO0 + i), 5, 68 + 17 * i, 16, 14,
                                  kChild | WS_TABSTOP | BS_OWNERDRAW));
    d.items.push_back(dt::control(dt::kButton, "", static_cast<WORD>(IDC_CC_CHECK0 + i), 33, 70 + 17 * i, 137, 10,
                                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  }
  return dt::build(d);
}

std::vector<uint8_t> add_template() {
  dt::Dialog d = popup("Add Transport", 162, 85);
  // The order of the items is also the tab order. "&Add" is the default button and so answers the
  // Enter key, while Escape arrives as IDCANCEL. LBS_NOINTEGRALHEIGHT keeps the list at its full
  // 71 units instead of shrinking it to whole lines.
  d.items = {
      dt::control(dt::kListBox, "", IDC_CC_ADD_LIST, 6, 7, 93, 71,
                  kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT),
      dt::control(dt::kButton, "&Add", IDC_CC_ADD_ADD, 106, 7, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "&Cancel", IDCANCEL, 106, 26, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "&Info...", IDC_CC_ADD_INFO, 106, 45, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "&New...", IDC_CC_ADD_NEW, 106, 64, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

std::vector<uint8_t> support_template() {
  dt::Dialog d = popup("New Transport", 149, 145);
  // Each label stands directly before its edit field, because a label's shortcut key moves the
  // focus to the next control that can take it. Only the DLL field accepts typing; name and
  // description are read-only.
  d.items = {
      dt::control(dt::kStatic, "&Support DLL:", 0xFFFF, 5, 3, 80, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_CC_DLL, 5, 14, 121, 13, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_UPPERCASE),
      dt::control(dt::kButton, "BROWSE", IDC_CC_BROWSE, 129, 13, 14, 14, kChild | WS_TABSTOP | BS_OWNERDRAW),
      dt::control(dt::kStatic, "Support &Name:", 0xFFFF, 5, 30, 80, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_CC_NAME, 5, 41, 139, 13, kChild | WS_TABSTOP | WS_BORDER | ES_READONLY),
      dt::control(dt::kStatic, "&Description:", 0xFFFF, 5, 57, 80, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_CC_DESC, 5, 68, 139, 51,
                  kChild | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_READONLY),
      dt::control(dt::kButton, "OK", IDOK, 19, 126, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 80, 126, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

// A small 24-bit device-independent bitmap: a coloured face with a dark frame and, when down,
// the face shifted, so the two states differ.
std::vector<uint8_t> button_bitmap(int w, int h, uint8_t r, uint8_t g, uint8_t b, bool down) {
  // Bitmap rows are padded to a multiple of four bytes: a width of 21 gives 63 bytes, and (63 + 3)
  // & ~3 is 64.
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> v;
  // Writes the low byte first, as the bitmap format wants it, whatever the byte order of the
  // machine.
  auto put32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  put32(40);
  put32(static_cast<uint32_t>(w));
  put32(static_cast<uint32_t>(h));
  // Planes and bits per pixel are 16-bit fields, so 1 and 24 are written as two bytes each.
  v.push_back(1);
  v.push_back(0);
  v.push_back(24);
  v.push_back(0);
  // The other six header fields may be zero for an uncompressed bitmap without a palette; they
  // bring the header to its 40 bytes.
  for (int i = 0; i < 6; ++i) put32(0);
  for (int y = 0; y < h; ++y) {
    // x counts bytes, not pixels, and runs through the padding too. With a width of 21, byte 63 is
    // no pixel and is written as 0.
    for (int x = 0; x < stride; ++x) {
      int px = x / 3;
      bool frame = px == 0 || px == w - 1 || y == 0 || y == h - 1;
      // A bar two pixels wide: at width 21 it covers columns 9 and 10, or 10 and 11 when down. It
      // keeps the same distance from top and bottom, so the bottom-up row order of the format does
      // not matter.
      bool mark = px >= w / 2 - 1 + (down ? 1 : 0) && px <= w / 2 + (down ? 1 : 0) && y >= 3 && y <= h - 4;
      // The format stores a pixel as blue, green, red.
      uint8_t c[3] = {b, g, r};
      if (frame || mark) c[0] = c[1] = c[2] = 0x40;
      v.push_back(x < w * 3 ? c[x % 3] : 0);
    }
  }
  return v;
}

// The resource table keeps raw pointers into these vectors, so their contents must not change or
// move once they are built; const sees to that.
const std::vector<uint8_t> kSelect = select_template();
const std::vector<uint8_t> kAdd = add_template();
const std::vector<uint8_t> kSupport = support_template();
const std::vector<uint8_t> kHelpUp = button_bitmap(21, 21, 0xFF, 0xFF, 0x80, false);
const std::vector<uint8_t> kHelpDown = button_bitmap(21, 21, 0xE0, 0xE0, 0x60, true);
const std::vector<uint8_t> kBrowseUp = button_bitmap(21, 21, 0xC0, 0xC0, 0xC0, false);
const std::vector<uint8_t> kBrowseDown = button_bitmap(21, 21, 0xA0, 0xA0, 0xA0, true);

int win_main(HINSTANCE instance, HINSTANCE, LPSTR cmd_line, int) {
  // One application object per run: the program runs as a task of the desktop and its whole
  // work happens in InitInstance, which ends the run.
  CSetupApp app;
  // The command line is set before StartModule so that it is in place when the run begins. The
  // task returns 0 however the run ends.
  app.m_lpCmdLine = cmd_line;
  app.StartModule(instance, FALSE);
  app.EndModule();
  return 0;
}

const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(IDD_CC_SELECT), kSelect.data(), kSelect.size()},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_CC_ADD), kAdd.data(), kAdd.size()},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_CC_SUPPORT), kSupport.data(), kSupport.size()},
    {RT_BITMAP, "HELPU", kHelpUp.data(), kHelpUp.size()},
    {RT_BITMAP, "HELPD", kHelpDown.data(), kHelpDown.size()},
    {RT_BITMAP, "BROWSEU", kBrowseUp.data(), kBrowseUp.size()},
    {RT_BITMAP, "BROWSED", kBrowseDown.data(), kBrowseDown.size()},
};

// Texts with a %s need a transport's name formatted in, and the one that ends in a dash expects a
// file name to be appended.
const platform::StringEntry kStrings[] = {
    {IDS_CC_NETWORK_SETTINGS, "Network Settings"},
    {IDS_CC_SUPPORT_ERROR, "Transport support error."},
    {IDS_CC_BROWSE_TITLE, "Open Transport Support DLL"},
    {IDS_CC_BROWSE_EXT, ".dll"},
    {IDS_CC_BROWSE_FILTER, "DDLs (*.dll)|*.dll|All Files (*.*)|*.*|"},
    {IDS_CC_REMOVE_QUESTION, "Are you sure you want to remove the transport?"},
    {IDS_CC_ONLY_POSTMASTER, "Only Postmaster is allowed to add a new transport support."},
    {IDS_CC_POSTMASTER, "Postmaster"},
    {IDS_CC_SUPPORT_FAILED, "The support is already installed or could not be installed."},
    {IDS_CC_NO_SUPPORT,
     "There is no mailing support installed in the system.\nThe Postmaster should add supports via \"Network "
     "Settings\" dialog."},
    {IDS_CC_SUPPORT_INFO, "Transport Support Information"},
    {IDS_CC_NO_MORE, "No more %s transports can be added."},
    {IDS_CC_NOT_ALL_INSTALLED,
     "Not all setup transports are installed successfully.\nYou could retry via Network Settings dialog."},
    {IDS_CC_INSTALL_PROBLEM, "Transport Installation Problem"},
    {IDS_CC_INSTALL_ERROR, "Transport installation error."},
    {IDS_CC_SYSTEM_ERROR, "System Error"},
    {IDS_CC_REMOVING, "Removing Transport"},
    {IDS_CC_ADDING, "Adding Transport"},
    {IDS_CC_INSTALL_SUPPORT, "Install Support"},
    {IDS_CC_SUPPORT_ERROR_CAPTION, "Support Error"},
    {IDS_CC_LAST_TRANSPORT,
     "Uninstalling the last transport will restart the transport installation process.\r\nDo you want to "
     "continue ?"},
    {IDS_CC_REMOVAL, "Transport Removal"},
    {IDS_CC_CANNOT_REMOVE, "The transport cannot be removed."},
    {IDS_CC_INVALID_DLL, "Invalid or missing transport DLL - "},
    {IDS_CC_PAGE_FAILED, "The settings of the transport %s could not be saved."},
};

// The name must match the one that the executable's main passes to run_program_module.
const platform::ModuleInfo kModule = {
    "CARRIERCONF", nullptr, nullptr, win_main, nullptr, 0, kResources, QV_ARRAY_LEN(kResources), kStrings,
    QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace carrierconf {
HINSTANCE module_instance() { return g_registrar.instance(); }
// The buffer starts out empty, so an id without a string gives an empty text. It holds 511
// characters and the terminator; a longer string is cut.
CString load_string(UINT id) {
  char text[512] = "";
  LoadString(module_instance(), id, text, sizeof text);
  return CString(text);
}
}  // namespace carrierconf
