// The QVCONVPV module: the frame converter for Brisand folders, with its dialog 101, its
// string table and the alias conversion of the Brisand address list.
#include "brisand_reader.h"

#include <afxext.h>
#include <qvcommon.h>

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cstring>

namespace qvconv {
namespace {

constexpr WORD IDC_PV_ALIASES = 1005;

AFX_EXTENSION_MODULE g_extension;

std::string mail_path() {
  char buf[512] = "";
  GetPrivateProfileString("Brisand", "mailPath", "", buf, sizeof buf, "brisand.ini");
  return buf;
}

class BrisandConverter : public ConverterFrame {
 public:
  BrisandTexts texts() const {
    BrisandTexts t;
    t.tag = text(IDS_TAG);
    t.ext_read = text(IDS_EXT_READ);
    t.ext_read_attach = text(IDS_EXT_READ_ATTACH);
    t.read_error = text(IDS_READ_ERROR);
    t.write_error = text(IDS_WRITE_ERROR);
    return t;
  }
  std::string dialog_root, dialog_mail_path;
  bool convert_aliases = false;
  std::string store;

 protected:
  std::vector<std::string> option_keys() const override { return {"-u"}; }

  int16_t start_from_options(const OptionParser& options) override {
    if (options.value("-u").empty()) return kOk;
    std::string path = mail_path();
    if (path.empty()) {
      last_error_ = text(IDS_SETTINGS_NOT_FOUND);
      return kFailed;
    }
    folders().set(FolderSource::kDirectoryFolders, path + "\\folders", kind());
    store = path;
    convert_brisand_aliases(path);
    return kOk;
  }

  int run_dialog() override;

  int16_t read_folder(ConversionContext& context, const std::string& source, const std::string& destination) override {
    return read_brisand_folder(context, texts(), source, destination, store.empty() ? folders().root() : store);
  }
};

BrisandConverter g_frame;

void center(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

BOOL CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    g_frame.dialog_mail_path = mail_path();
    const std::string& p = g_frame.dialog_mail_path;
    if (!p.empty()) SetDlgItemText(dialog, IDC_CONV_PATH, (p + (p.back() == '\\' ? "Folders" : "\\Folders")).c_str());
    CheckDlgButton(dialog, IDC_PV_ALIASES, 0);
    center(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDC_CONV_BROWSE: {
      char dir[260] = "";
      GetDlgItemText(dialog, IDC_CONV_PATH, dir, sizeof dir);
      if (QVCHOOSEDIRECTORY(dialog, dir, dir, sizeof dir, 0)) SetDlgItemText(dialog, IDC_CONV_PATH, dir);
      return TRUE;
    }
    case IDOK: {
      char dir[260] = "";
      GetDlgItemText(dialog, IDC_CONV_PATH, dir, sizeof dir);
      g_frame.dialog_root = dir;
      g_frame.convert_aliases = IsDlgButtonChecked(dialog, IDC_PV_ALIASES) != 0;
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

int BrisandConverter::run_dialog() {
  int result = DialogBoxParam(instance(), MAKEINTRESOURCE(IDD_CONVERTER), GetActiveWindow(), dialog_proc, 0);
  if (result == IDOK) {
    folders().set(FolderSource::kDirectoryFolders, dialog_root, kind());
    store = dialog_mail_path;
    if (convert_aliases) convert_brisand_aliases(dialog_mail_path);
  }
  return result;
}

namespace dt = platform::dialog_template;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

std::vector<uint8_t> converter_template() {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.cx = 220;
  d.cy = 86;
  d.caption = "Mailbox Converter";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = {
      dt::control(dt::kStatic, "&Folders directory:", 0xFFFF, 8, 8, 204, 10, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_CONV_PATH, 8, 22, 150, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "&Browse...", IDC_CONV_BROWSE, 164, 21, 48, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "Convert &Aliases", IDC_PV_ALIASES, 8, 42, 150, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "&OK", IDOK, 52, 64, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "&Cancel", IDCANCEL, 118, 64, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

const std::vector<uint8_t> kDialog = converter_template();

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_frame.set_instance(instance);
  if (!AfxInitExtensionModule(g_extension, instance)) return FALSE;
  new CDynLinkLibrary(g_extension);
  return TRUE;
}

int wep(int) {
  g_frame.folders() = FolderSource();
  AfxTermExtensionModule(g_extension);
  return 1;
}

}  // namespace
}  // namespace qvconv

namespace {

const platform::ExportEntry kExports[] = {
    {0, "INITSOURCEMAILSYSTEM", reinterpret_cast<void*>(&INITSOURCEMAILSYSTEM)},
    {0, "GETFIRSTFOLDER", reinterpret_cast<void*>(&GETFIRSTFOLDER)},
    {0, "GETNEXTFOLDER", reinterpret_cast<void*>(&GETNEXTFOLDER)},
    {0, "CONVERT", reinterpret_cast<void*>(&CONVERT)},
    {0, "GETLASTCONVERTERROR", reinterpret_cast<void*>(&GETLASTCONVERTERROR)},
    {0, "ENDCONVERSION", reinterpret_cast<void*>(&ENDCONVERSION)},
    {0, "ABORTCONVERSION", reinterpret_cast<void*>(&ABORTCONVERSION)},
    {0, "PROGRESSCONVERSION", reinterpret_cast<void*>(&PROGRESSCONVERSION)},
};
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(qvconv::IDD_CONVERTER), qvconv::kDialog.data(), qvconv::kDialog.size()},
};
const platform::StringEntry kStrings[] = {
    {6, "Attachment Converted:"},
    {7, "Brisand settings not found."},
    {201, "                "},
    {202, "There are no folders in the specified directory.\nPlease restart the application and select another directory."},
    {203, "last folder"},
    {204, "ERROR occured while reading source folder : %1"},
    {205, "ERROR occured while writing to the destination folder : %1"},
    {206, "Internal program error"},
    {207, "Folder name is too long for the conversion program!"},
    {208, "Folder %1 is not a valid mail folder"},
    {250, ".MG2"},
    {251, ".MG3"},
    {252, ".MG4"},
    {253, ".MG5"},
    {254, "CV"},
};
const platform::ModuleInfo kModule = {
    "QVCONVPV", qvconv::lib_main, qvconv::wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    kResources, QV_ARRAY_LEN(kResources), kStrings, QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The frame object, with the module's instance even before its start routine ran.
qvconv::ConverterFrame& qvconv::frame() {
  if (!g_frame.instance()) g_frame.set_instance(g_registrar.instance());
  return g_frame;
}
