// The QVTEXTEDIT module: start-up TerInit (stack notice, the QVEditor class, the find/replace
// message, the version block), exit WEP, the accelerator table "TerAccTable", the string
// table and the export table by ordinal and name.
#include "editor.h"
#include "qvtextedit.h"
#include "stack_notice.h"

#include <platform/dialog_template.h>
#include <platform/module.h>

#include <cstring>
#include <vector>

namespace qvtextedit {
namespace {

qvhelpers::StackNotice g_stack_notice;
HINSTANCE g_instance = nullptr;
BOOL g_class_registered = FALSE;
UINT g_find_replace_message = 0;
QVE_VERSION g_version;

// Every entry a virtual key; a Shift variant sends the same command as the plain key.
constexpr ACCEL kAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'A', 641},
    {FVIRTKEY | FCONTROL, 'C', 632},
    {FVIRTKEY | FCONTROL | FALT, 'O', 662},
    {FVIRTKEY | FCONTROL | FALT, 'P', 670},
    {FVIRTKEY | FCONTROL | FALT, 'S', 671},
    {FVIRTKEY | FCONTROL | FALT, 'U', 663},
    {FVIRTKEY | FCONTROL, 'V', 633},
    {FVIRTKEY | FCONTROL, VK_BACK, 619},
    {FVIRTKEY | FALT, VK_BACK, 630},
    {FVIRTKEY, VK_DELETE, 620},
    {FVIRTKEY | FSHIFT, VK_DELETE, 631},
    {FVIRTKEY, VK_DOWN, 603},
    {FVIRTKEY | FSHIFT, VK_DOWN, 603},
    {FVIRTKEY, VK_END, 613},
    {FVIRTKEY | FCONTROL, VK_END, 615},
    {FVIRTKEY | FSHIFT, VK_END, 613},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_END, 615},
    {FVIRTKEY, VK_F3, 652},
    {FVIRTKEY | FALT, VK_F3, 651},
    {FVIRTKEY | FCONTROL, VK_F5, 623},
    {FVIRTKEY, VK_F9, 622},
    {FVIRTKEY | FSHIFT, VK_F9, 621},
    {FVIRTKEY | FCONTROL | FALT, 'W', 661},
    {FVIRTKEY | FCONTROL, 'X', 631},
    {FVIRTKEY | FCONTROL, 'Z', 630},
    {FVIRTKEY, VK_HOME, 612},
    {FVIRTKEY | FCONTROL, VK_HOME, 614},
    {FVIRTKEY | FSHIFT, VK_HOME, 612},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_HOME, 614},
    {FVIRTKEY, VK_INSERT, 660},
    {FVIRTKEY | FCONTROL, VK_INSERT, 632},
    {FVIRTKEY | FSHIFT, VK_INSERT, 633},
    {FVIRTKEY, VK_LEFT, 604},
    {FVIRTKEY | FCONTROL, VK_LEFT, 611},
    {FVIRTKEY | FSHIFT, VK_LEFT, 604},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_LEFT, 611},
    {FVIRTKEY, VK_NEXT, 601},
    {FVIRTKEY | FCONTROL, VK_NEXT, 615},
    {FVIRTKEY | FSHIFT, VK_NEXT, 601},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_NEXT, 615},
    {FVIRTKEY, VK_PRIOR, 600},
    {FVIRTKEY | FCONTROL, VK_PRIOR, 614},
    {FVIRTKEY | FSHIFT, VK_PRIOR, 600},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_PRIOR, 614},
    {FVIRTKEY, VK_RIGHT, 605},
    {FVIRTKEY | FCONTROL, VK_RIGHT, 610},
    {FVIRTKEY | FSHIFT, VK_RIGHT, 605},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_RIGHT, 610},
    {FVIRTKEY | FSHIFT, VK_TAB, 616},
    {FVIRTKEY, VK_UP, 602},
    {FVIRTKEY | FSHIFT, VK_UP, 602},
};
static_assert(QV_ARRAY_LEN(kAccelerators) == 51, "TerAccTable has 51 entries");

// The RT_ACCELERATOR layout: five bytes an entry, 0x80 on the last.
struct AccelResource {
  uint8_t bytes[QV_ARRAY_LEN(kAccelerators) * 5];
  constexpr AccelResource() : bytes() {
    for (size_t n = 0; n < QV_ARRAY_LEN(kAccelerators); ++n) {
      const ACCEL& a = kAccelerators[n];
      bytes[n * 5] = static_cast<uint8_t>((a.fVirt & 0x7F) | (n + 1 == QV_ARRAY_LEN(kAccelerators) ? 0x80 : 0));
      bytes[n * 5 + 1] = static_cast<uint8_t>(a.key & 0xFF);
      bytes[n * 5 + 2] = static_cast<uint8_t>(a.key >> 8);
      bytes[n * 5 + 3] = static_cast<uint8_t>(a.cmd & 0xFF);
      bytes[n * 5 + 4] = static_cast<uint8_t>(a.cmd >> 8);
    }
  }
};
constexpr AccelResource kAccelResource;

// The go-to-line dialog: the line number in edit 778, OK and Cancel.
std::vector<uint8_t> jump_template() {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  d.cx = 150;
  d.cy = 58;
  d.caption = "Go To Line";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = {
      dt::control(dt::kStatic, "&Line number:", 0xFFFF, 8, 10, 54, 10, WS_CHILD | WS_VISIBLE | SS_LEFT),
      dt::control(dt::kEdit, "", 778, 64, 8, 76, 13, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "OK", IDOK, 24, 36, 48, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 80, 36, 48, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}
const std::vector<uint8_t> kJumpTemplate = jump_template();
const std::vector<uint8_t> kCtlTemplate = ctl_dialog_template();
const std::vector<uint8_t> kSpellTemplate = spell_check_template();
const std::vector<uint8_t> kSpellOptionTemplate = spell_option_template();

const platform::ResourceEntry kResources[] = {
    {RT_ACCELERATOR, "TerAccTable", kAccelResource.bytes, sizeof(kAccelResource.bytes)},
    {RT_DIALOG, "JumpParam", kJumpTemplate.data(), kJumpTemplate.size()},
    {RT_DIALOG, "CtlDlgParam", kCtlTemplate.data(), kCtlTemplate.size()},
    {RT_DIALOG, "SPELLCHECKPOPUP", kSpellTemplate.data(), kSpellTemplate.size()},
    {RT_DIALOG, "SPELLOPTIONPOPUP", kSpellOptionTemplate.data(), kSpellOptionTemplate.size()},
};

const platform::StringEntry kStrings[] = {
    {101, "0"},
    {102, "00"},
    {103, "QVTE2026"},
    {111, "Misspelled:"},
    {112, "Doubled Word:"},
    {113, "&Replace"},
    {114, "R&eplace All"},
    {115, "&Delete"},
    {116, "D&elete All"},
    {117, "Mixed Case:"},
    {118, "Mixed Digits:"},
    {1101, "The spelling engine SSCEWD could not be started.%s"},
    {1102, "The spelling lexicon %s was not found."},
    {1103, "The spelling lexicon %s could not be opened."},
};

void fill_version(HINSTANCE instance) {
  std::memset(&g_version, 0, sizeof(g_version));
  char text[32];
  text[0] = 0;
  LoadString(instance, 101, text, sizeof(text));
  g_version.major = static_cast<WORD>(std::atoi(text));
  text[0] = 0;
  LoadString(instance, 102, text, sizeof(text));
  g_version.minor = static_cast<WORD>(std::atoi(text));
  text[0] = 0;
  LoadString(instance, 103, text, sizeof(text));
  std::memcpy(g_version.label, text, strnlen(text, 8));  // at most 8 characters; the ninth stays 0
}

BOOL TerInit(HINSTANCE instance, WORD, WORD, LPSTR) {
  if (!g_stack_notice.attach(instance)) {
    MessageBox(nullptr, "TerInit", "Fail to Larch_register", MB_OK);
    return FALSE;
  }
  g_instance = instance;
  if (!g_class_registered) {
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS | CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = QVE_WNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = QVE_CLASS_NAME;
    if (!RegisterClass(&wc)) {
      g_stack_notice.detach();
      return FALSE;
    }
    g_class_registered = TRUE;
  }
  g_find_replace_message = RegisterWindowMessage("commdlg_FindReplace");
  fill_version(instance);
  return TRUE;
}

int TerWep(int) {
  if (g_class_registered) {
    UnregisterClass(QVE_CLASS_NAME, g_instance);
    g_class_registered = FALSE;
  }
  UnloadSpellEngine();
  g_stack_notice.detach();
  return 1;
}

#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    {0, "TerInit", reinterpret_cast<void*>(&TerInit)},
    {1, "WEP", reinterpret_cast<void*>(&TerWep)},
    QV_ENTRY(2, CTLINFO),
    QV_ENTRY(3, CTLSTYLE),
    QV_ENTRY(4, CTLFLAGS),
    QV_ENTRY(5, QVE_GETTEXT),
    QV_ENTRY(6, CTLDLGFN),
    QV_ENTRY(7, ENUMWINDOWPROC),
    QV_ENTRY(8, SEARCHPARAM),
    QV_ENTRY(9, QVE_LOADCONTROL),
    QV_ENTRY(10, QVE_WNDPROC),
    QV_ENTRY(11, QVE_GETVERSION),
    QV_ENTRY(12, QVE_CANUNDO),
    QV_ENTRY(13, QVE_ISEMPTY),
    QV_ENTRY(14, QVE_ISMODIFIED),
    QV_ENTRY(15, QVE_ISHILIGHTED),
    QV_ENTRY(16, QVE_ISINSERTMODE),
    QV_ENTRY(17, QVE_ISWORDWRAPMODE),
    QV_ENTRY(18, QVE_ISREADONLY),
    QV_ENTRY(19, QVE_GETCARETPOS),
    QV_ENTRY(20, QVE_SETCARETPOS),
    QV_ENTRY(21, QVE_SETMODIFIED),
    QV_ENTRY(22, QVE_SETWORDWRAP),
    QV_ENTRY(23, QVE_SETREADONLY),
    QV_ENTRY(24, QVE_CLEARUNDO),
    QV_ENTRY(25, JUMPPARAM),
    QV_ENTRY(26, QVE_GETBUFFERLENGTH),
    QV_ENTRY(27, DESELECTTERTEXT),
    QV_ENTRY(29, SELECTTERTEXT),
    QV_ENTRY(30, QVE_INSERTTEXT),
    QV_ENTRY(31, QVE_GETTEXTBUFFER),
    QV_ENTRY(32, QVE_LOADTEXT),
    QV_ENTRY(33, QVE_SAVETEXT),
    QV_ENTRY(34, QVE_GETSELTEXTLENGTH),
    QV_ENTRY(35, QVE_GETSELTEXT),
    QV_ENTRY(36, QVE_SETMAXLINELEN),
    QV_ENTRY(37, INSERTTERTEXT),
    QV_ENTRY(38, REPLACEPARAM),
    QV_ENTRY(39, SETTERCURSORPOS),
    QV_ENTRY(40, GETTERCURSORPOS),
    QV_ENTRY(41, QVE_ISNOCHARUNDO),
    QV_ENTRY(42, QVE_ISNOUNDO),
    QV_ENTRY(43, QVE_SETNOCHARUNDO),
    QV_ENTRY(44, QVE_SETNOUNDO),
    QV_ENTRY(45, QVE_SETBKCOLOR),
    QV_ENTRY(46, QVE_SETTEXTCOLOR),
    QV_ENTRY(47, QVE_GETSPELLOPTION),
    QV_ENTRY(48, QVE_SETSPELLOPTION),
    QV_ENTRY(50, SPELLCHECKPROC),
    QV_ENTRY(51, SPELLCHECKOPTIONPROC),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "QVTEXTEDIT", &TerInit, &TerWep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    kResources,   QV_ARRAY_LEN(kResources), kStrings, QV_ARRAY_LEN(kStrings),
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

HINSTANCE library_instance() { return g_instance ? g_instance : g_registrar.instance(); }
UINT find_replace_message() { return g_find_replace_message; }
const QVE_VERSION* version_block() { return &g_version; }

}  // namespace qvtextedit

QV_CAPI int WEP(int exit_code) { return qvtextedit::TerWep(exit_code); }
QV_CAPI const QVE_VERSION* QVE_GETVERSION(void) { return qvtextedit::version_block(); }
QV_CAPI BOOL QVE_LOADCONTROL(void) { return 1; }
