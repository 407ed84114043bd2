// The QVROUTING module: its application object ("qvroute.dll"), start and exit, its exports by
// ordinal, its texts, dialog templates (102 information window, 103 Routing Slip, 104 the
// text-button variant kept unused), icons, cursors and button bitmaps.
#include "routing_windows.h"

#include <qvx_resources.h>

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/ctl3d.h>

namespace qvrouting {

// Builds the module's dialogs, icons and button bitmaps in code and hands them to the platform,
// with the export and string tables, in one kModule record. The registrar at the end takes that
// record and later supplies the instance handle that text and bitmap loading use. At start
// RoutingLibMain brings up the framework first, then the registration list and the address book
// message. RoutingWep drops the list before the framework goes down.
const char* const kAppName = "qvroute.dll";

void CreateRegistrationList();
void DestroyRegistrationList();

namespace {

// Pairs the registration with the 3D control library to the life of the module. The result of
// Ctl3dRegister is not looked at, so the module starts either way.
class CRoutingApp : public CWinApp {
 public:
  CRoutingApp() : CWinApp(kAppName) {}
  BOOL InitInstance() override {
    Ctl3dRegister(m_hInstance);
    return TRUE;
  }
  int ExitInstance() override {
    Ctl3dUnregister(m_hInstance);
    return CWinApp::ExitInstance();
  }
};

// The framework finds the application through this global object, so it has to be constructed
// before AfxLibMain runs.
CRoutingApp theApp;

namespace dt = platform::dialog_template;

// Common frame of the dialogs, sized in dialog units. kSetFont belongs with point_size and
// font_name: the style bit announces that the template carries a font.
dt::Dialog base_dialog(const char* caption, int cx, int cy) {
  dt::Dialog d;
  d.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | dt::kSetFont;
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.caption = caption;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  return d;
}

const DWORD kChild = WS_CHILD | WS_VISIBLE;

// SS_NOPREFIX on the text field keeps an ampersand in the shown text from becoming an underline.
std::vector<uint8_t> info_dialog() {
  dt::Dialog d = base_dialog("Information", 185, 120);
  d.items = {
      dt::control(dt::kStatic, "From:", IDC_FROM_LABEL, 6, 6, 22, 8, kChild | SS_LEFT),
      dt::control(dt::kStatic, "", IDC_INFO_TEXT, 30, 6, 149, 8, kChild | SS_LEFT | SS_NOPREFIX),
      dt::control(dt::kButton, "", IDC_INFO_LIST, 6, 18, 173, 76, kChild | BS_GROUPBOX),
      dt::control(dt::kButton, "OK", IDOK, 68, 100, 48, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
  };
  return dt::build(d);
}

// The order of the items is also the tab order. The empty group box IDC_LIST only marks a place:
// CreateRouteList reads its rectangle, hides it and puts the real list there.
std::vector<uint8_t> slip_dialog(bool text_buttons) {
  dt::Dialog d = text_buttons ? base_dialog("Routing Slip", 219, 174) : base_dialog("Routing Slip", 208, 169);
  d.items = {
      dt::control(dt::kButton, "", IDC_LIST, 6, 14, 150, 90, kChild | BS_GROUPBOX),
      dt::control(dt::kStatic, "Route:", 0xFFFF, 6, 4, 40, 8, kChild | SS_LEFT),
  };
  if (text_buttons) {
    d.items.push_back(dt::control(dt::kButton, "&Up", IDC_UP, 162, 36, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
    d.items.push_back(dt::control(dt::kButton, "Dow&n", IDC_DOWN, 162, 54, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
  } else {
    // The caption is not shown but is the stem of the bitmap names: UPARROW plus U, D or X gives
    // the names added in resources(). Renaming one side alone leaves the button without its
    // pictures.
    d.items.push_back(dt::control(dt::kButton, "UPARROW", IDC_UP, 164, 38, 18, 18, kChild | WS_TABSTOP | BS_OWNERDRAW));
    d.items.push_back(dt::control(dt::kButton, "DNARROW", IDC_DOWN, 164, 60, 18, 18, kChild | WS_TABSTOP | BS_OWNERDRAW));
  }
  d.items.push_back(dt::control(dt::kButton, "&Clear All", IDC_CLEAR_ALL, 6, 108, 46, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "&Delete", IDC_DELETE, 56, 108, 46, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "&Add Address...", IDC_ADD_ADDRESS, 106, 108, 62, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "Options", 0xFFFF, 6, 126, 140, 38, kChild | BS_GROUPBOX));
  d.items.push_back(dt::control(dt::kButton, "&Return At End", IDC_RETURN_AT_END, 12, 137, 90, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  d.items.push_back(dt::control(dt::kButton, "Allow &Modification  ", IDC_ALLOW_MODIFY, 12, 150, 100, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX));
  // An id of its own, not IDOK, sends the click to OnSlipOK, so the slip is built before the
  // dialog ends.
  d.items.push_back(dt::control(dt::kButton, "OK", IDC_SLIP_OK, 154, 130, 48, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 154, 148, 48, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
  if (text_buttons)
    d.items.push_back(dt::control(dt::kButton, "&Help", IDC_HELP_BUTTON, 162, 72, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON));
  return dt::build(d);
}

// An arrow button face: raised when up, sunken when down, grey when disabled.
std::vector<const char*> arrow_art(bool up, char state) {
  static std::vector<std::string> rows;
  rows.clear();
  const int n = 24;
  for (int y = 0; y < n; ++y) {
    std::string r(n, 'c');
    for (int x = 0; x < n; ++x) {
      // The bottom and right edges are tested first, so the two corners shared with the light
      // edges come out as 'k'. A pressed face ('D') leaves out the inner shadow line.
      bool edge_tl = (x == 0 || y == 0), edge_br = (x == n - 1 || y == n - 1);
      if (edge_br) r[static_cast<size_t>(x)] = 'k';
      else if (edge_tl) r[static_cast<size_t>(x)] = state == 'D' ? 'd' : 'w';
      else if ((x == n - 2 || y == n - 2) && state != 'D') r[static_cast<size_t>(x)] = 'd';
    }
    int off = state == 'D' ? 1 : 0;
    // For an up arrow not pressed, rows 7 to 14 give tri_y 0 to 7; a down arrow counts from row 16
    // back to 9. The span runs from 12 - tri_y to 11 + tri_y: empty at 0, two cells (11 to 12) at
    // 1, fourteen (5 to 18) at 7. When pressed, off moves the arrow one cell right and down.
    int tri_y = up ? y - 7 - off : 16 + off - y;  // rows of the triangle, apex first
    if (tri_y >= 0 && tri_y < 8) {
      for (int x = 12 - tri_y + off; x <= 11 + tri_y + off; ++x) r[static_cast<size_t>(x)] = state == 'X' ? 'd' : 'k';
    }
    rows.push_back(r);
  }
  // The returned pointers point into these strings, so every finished picture is kept for good.
  // Growth of the outer vector moves the inner vectors but not their strings, so earlier pointers
  // stay valid.
  static std::vector<std::vector<std::string>> keep;
  keep.push_back(rows);
  std::vector<const char*> out;
  for (const std::string& s : keep.back()) out.push_back(s.c_str());
  return out;
}

// Built once, on the first call, which comes from the set-up of kModule. The static set keeps the
// entries that kModule points to alive.
const qvxlist::ResourceSet& resources() {
  static qvxlist::ResourceSet set = [] {
    qvxlist::ResourceSet s;
    s.add_dialog(IDD_INFO, info_dialog());
    s.add_dialog(IDD_SLIP, slip_dialog(false));
    s.add_dialog(IDD_SLIP_TEXT_BUTTONS, slip_dialog(true));
    qvxlist::add_list_resources(s);
    s.add_icon("ACKNOWLEDGED", {
        "................", "................", "..............g.", ".............gg.",
        "............ggg.", "...........ggg..", "..g.......ggg...", "..gg.....ggg....",
        "..ggg...ggg.....", "...ggg.ggg......", "....ggggg.......", ".....ggg........",
        "......g.........", "................", "................", "................",
    });
    s.add_icon("ABORTED", {
        "................", "................", "..rr........rr..", "..rrr......rrr..",
        "...rrr....rrr...", "....rrr..rrr....", ".....rrrrrr.....", "......rrrr......",
        "......rrrr......", ".....rrrrrr.....", "....rrr..rrr....", "...rrr....rrr...",
        "..rrr......rrr..", "..rr........rr..", "................", "................",
    });
    s.add_icon("RIGHTARROW", {
        "................", "................", "................", "........b.......",
        "........bb......", "........bbb.....", "..bbbbbbbbbb....", "..bbbbbbbbbbb...",
        "..bbbbbbbbbbb...", "..bbbbbbbbbb....", "........bbb.....", "........bb......",
        "........b.......", "................", "................", "................",
    });
    const char* names[] = {"UPARROWU", "UPARROWD", "UPARROWX", "DNARROWU", "DNARROWD", "DNARROWX"};
    // The first three names are the up arrow, and the eighth letter (index 7) is the state:
    // "DNARROWX" gives a down arrow in state X.
    for (int i = 0; i < 6; ++i) s.add_bitmap(names[i], arrow_art(i < 3, names[i][7]));
    return s;
  }();
  return set;
}

// If the framework fails to start, nothing of the library's own is created. The message is
// registered here because the dialog's message map refers to its number.
BOOL RoutingLibMain(HINSTANCE instance, WORD ds, WORD heap, LPSTR cmd) {
  if (!AfxLibMain(instance, ds, heap, cmd)) return FALSE;
  CreateRegistrationList();
  RegisterAddNameMessage();
  return TRUE;
}

// Runs in the reverse order of the start, so the registrations are destroyed while the framework
// is still up.
int RoutingWep(int exit_type) {
  DestroyRegistrationList();
  return AfxWep(exit_type);
}

}  // namespace
}  // namespace qvrouting

// The framework's version marker and export stub; they carry no routing function.
QV_CAPI DWORD QVROUTEVERSIONMARKER(void) { return 0x0250; }
QV_CAPI int QVROUTEEXPORTEDSTUB(void) { return 0; }

namespace {

// Takes the exported text and the address from the same name, so the two cannot drift apart.
#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(1, QVSLIPGETINFOFROMMESSAGE),
    QV_ENTRY(2, QVSLIPSENDREJECT),
    QV_ENTRY(3, QVSLIPUNREGISTER),
    QV_ENTRY(4, QVSLIPFREE),
    QV_ENTRY(5, QVSLIPCVTTOMESSAGEPARAMETER),
    QV_ENTRY(6, QVROUTEEXPORTEDSTUB),
    QV_ENTRY(7, QVROUTEVERSIONMARKER),
    QV_ENTRY(8, QVSLIPINFOWINDOW),
    QV_ENTRY(9, QVSLIPREGISTER),
    QV_ENTRY(10, QVSLIPADDROUTINGSLIP),
    QV_ENTRY(11, QVSLIPREMOVEROUTINGINFO),
    QV_ENTRY(12, QVSLIPACKANDCONTINUE),
};
#undef QV_ENTRY

// In the two titles the tabs part the column headings; the leading tab leaves the first of the
// three columns, the row number, without one.
const platform::StringEntry kStrings[] = {
    {qvrouting::IDS_INFO_TITLE, "\tUser\tDate"},
    {qvrouting::IDS_ROUTE_TITLE, "\tName\tAddress"},
    {qvrouting::IDS_SLIP_CAPTION, " - Routing Slip"},
    {qvrouting::IDS_CONFIRM, "Confirm"},
    {qvrouting::IDS_BLOCK_QUESTION, "Route blocking can't be undone.\nContinue?"},
    {qvrouting::IDS_BLOCKED_BY, "Route was blocked by "},
    {qvrouting::IDS_ACK_FAILED,
     "The acknowledgement could not be sent to the originator of the route.\nThe message was passed on."},
};

// Filled at run time because of the resources() calls, so it must stay above g_registrar: objects
// in one source file are set up in the order they are written.
const platform::ModuleInfo kModule = {
    "QVROUTING", &qvrouting::RoutingLibMain, &qvrouting::RoutingWep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    qvrouting::resources().entries(), qvrouting::resources().count(), kStrings, QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace qvrouting {
HINSTANCE RoutingInstance() { return g_registrar.instance(); }
// An id without a string gives "", since the buffer starts empty. Texts longer than 511 characters
// are cut to fit.
std::string LoadRoutingString(UINT id) {
  char text[512] = "";
  LoadString(g_registrar.instance(), id, text, sizeof text);
  return text;
}
}  // namespace qvrouting
