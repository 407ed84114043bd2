// The discussion launcher: stands in for the discussion program when none is installed. Its
// one dialog (102) offers to open the add-on's download page in the web browser.
#include <platform/dialog_template.h>
#include <platform/module.h>
#include <qvurlkit.h>
#include <windows.h>
#include <win/ctl3d.h>

#include <cstdint>
#include <vector>

namespace {

namespace dt = platform::dialog_template;

// Shows one modal dialog and turns the user's choice into the program's exit code. The dialog, the
// icon and its group entry are built as bytes during static initialization and registered as
// resources, so DialogBox and LoadIcon find them by number. win_main stores the instance and sets
// up the 3-D controls before the dialog opens; launcher_proc then hands the URL from the string
// table to OPENURL. The result is 0 after a successful launch or a plain close, and 1 when the
// launch failed.
constexpr WORD kDialog = 102;
constexpr WORD kIcon = 128;
// Must differ from IDOK (1) and IDCANCEL (2), which both mean closing.
constexpr WORD kDownload = 3;
constexpr WORD kIconControl = 100;

std::vector<uint8_t> dialog_template() {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.cx = 220;
  d.cy = 92;
  d.caption = "Confabula";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  // Close has the id IDOK, but Download Now is the default button, so Enter in the fresh dialog
  // opens the page.
  d.items = {
      dt::control(dt::kStatic, "", kIconControl, 8, 8, 16, 16, kChild | SS_ICON),
      dt::control(dt::kStatic, "No compatible discussion client is installed on this computer.", 0xFFFF, 32, 8, 180,
                  18, kChild | SS_LEFT),
      dt::control(dt::kStatic,
                  "A free add-on package brings one. Choose Download Now to open its page in your web browser.",
                  0xFFFF, 32, 30, 180, 26, kChild | SS_LEFT),
      dt::control(dt::kButton, "&Download Now !", kDownload, 40, 66, 70, 16, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "&Close", IDOK, 120, 66, 60, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

void put16(std::vector<uint8_t>& v, unsigned x) {
  // Low byte first, as resource data needs it: 1128 (0x0468) becomes 68 04.
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
// Icon 128: two speech balloons' worth of colour on a 16 x 16 tile.
std::vector<uint8_t> icon_image() {
  std::vector<uint8_t> v;
  put32(v, 40);
  put32(v, 16);
  // Twice the real height, because an icon's header counts the colour rows and the mask rows
  // together.
  put32(v, 32);
  put16(v, 1);
  put16(v, 1);
  // The remaining header fields; with them the header reaches the 40 bytes stated at its start.
  for (int i = 0; i < 6; ++i) put32(v, 0);
  put32(v, 0x00FFFFFF);
  put32(v, 0x00A06000);
  // A row needs 16 bits but is padded to 32, hence the repeated pattern. Rows 3 to 12 set columns
  // 2 to 13 to the second colour.
  for (int y = 0; y < 16; ++y) put32(v, (y >= 3 && y <= 12) ? 0xFC3FFC3Fu : 0);
  // The mask: zero bits make the whole tile opaque.
  for (int y = 0; y < 16; ++y) put32(v, 0);
  return v;
}
std::vector<uint8_t> icon_group(size_t image_size) {
  std::vector<uint8_t> g;
  put16(g, 0);
  put16(g, 1);
  put16(g, 1);
  g.push_back(16);
  g.push_back(16);
  g.push_back(2);
  g.push_back(0);
  put16(g, 1);
  put16(g, 1);
  // 176 for this image: 40 of header, 8 of colours and 64 for each set of rows.
  put32(g, static_cast<uint32_t>(image_size));
  // Must equal the number of the RT_ICON entry in kResources, or the group points to no image.
  put16(g, 1128);
  return g;
}

const std::vector<uint8_t> kTemplate = dialog_template();
const std::vector<uint8_t> kImage = icon_image();
// Has to follow kImage, whose size it records; objects in one file are initialized in the order of
// their definition.
const std::vector<uint8_t> kGroup = icon_group(kImage.size());

// Set by win_main before the dialog opens, since launcher_proc needs it from its first message on.
HINSTANCE g_instance = nullptr;

BOOL CALLBACK launcher_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessage(dlg, kIconControl, STM_SETICON,
                         reinterpret_cast<WPARAM>(LoadIcon(g_instance, MAKEINTRESOURCE(kIcon))), 0);
      // TRUE lets the dialog manager set the initial focus.
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == kDownload) {
        // A local copy, because OPENURL takes a writable string.
        char url[512] = "";
        LoadString(g_instance, 1, url, sizeof url);
        if (OPENURL(url)) {
          EndDialog(dlg, 0);
        } else {
          char text[256] = "";
          LoadString(g_instance, 2, text, sizeof text);
          // Shown before EndDialog so that the dialog is still there as the box's owner.
          MessageBox(dlg, text, "Confabula", MB_ICONINFORMATION | MB_OK);
          EndDialog(dlg, 1);
        }
        return TRUE;
      }
      // No button has IDCANCEL; it comes from Esc or the system menu.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

int win_main(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  g_instance = instance;
  Ctl3dRegister(instance);
  Ctl3dAutoSubclass(instance);
  int result = static_cast<int>(DialogBox(instance, MAKEINTRESOURCE(kDialog), nullptr, launcher_proc));
  Ctl3dUnregister(instance);
  return result;
}

const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(kDialog), kTemplate.data(), kTemplate.size()},
    {RT_ICON, MAKEINTRESOURCE(1128), kImage.data(), kImage.size()},
    {RT_GROUP_ICON, MAKEINTRESOURCE(kIcon), kGroup.data(), kGroup.size()},
};
const platform::StringEntry kStrings[] = {
    {1, "http://www.veltrane.example/confabula/download.htm"},
    {2, "Failed to launch your web browser"},
};
const platform::ModuleInfo kModule = {"CONFABULAAPP", nullptr, nullptr, win_main, nullptr, 0,
                                      kResources, QV_ARRAY_LEN(kResources), kStrings, QV_ARRAY_LEN(kStrings)};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
