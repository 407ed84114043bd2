// The QVCONVPV module: the frame converter for Brisand folders, with its dialog 101, its
// string table and the alias conversion of the Brisand address list.
#include "brisand_reader.h"
#include "converter_module.h"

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

// Lets the shared converter frame convert Brisand mail, either from the command line or through a
// dialog. Both ways put the folders directory into folders() and the mail path into store, and may
// convert the aliases on the way; read_folder then hands a folder to the reader together with that
// store. The dialog procedure is a plain callback, so it shares its results with the converter
// through the global g_frame. The tables at the end describe the module and are built in the order
// in which they refer to each other.
constexpr WORD IDC_PV_ALIASES = 1005;

AFX_EXTENSION_MODULE g_extension;

// An absent entry gives an empty string, which the callers test for; longer paths are cut to 511
// characters.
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

  // Without a value for -u this is a success that changes nothing. With one, only its presence
  // counts, as the path comes from the settings file, and the aliases are converted without
  // asking.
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

BOOL CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    g_frame.dialog_mail_path = mail_path();
    const std::string& p = g_frame.dialog_mail_path;
    if (!p.empty()) SetDlgItemText(dialog, IDC_CONV_PATH, (p + (p.back() == '\\' ? "Folders" : "\\Folders")).c_str());
    CheckDlgButton(dialog, IDC_PV_ALIASES, 0);
    center_dialog(dialog);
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
      // The controls are gone once DialogBoxParam returns, so their contents are copied to the
      // frame object before the dialog ends.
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
  // Cancelling, or a dialog that cannot be created, leaves the folders and the store untouched.
  if (result == IDOK) {
    folders().set(FolderSource::kDirectoryFolders, dialog_root, kind());
    // Stays the path from the settings even when the user picked another folders directory, so
    // enclosures are checked against it and aliases are read from it.
    store = dialog_mail_path;
    if (convert_aliases) convert_brisand_aliases(dialog_mail_path);
  }
  return result;
}

namespace dt = platform::dialog_template;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

std::vector<uint8_t> converter_template() {
  return converter_dialog(220, 86, {
      dt::control(dt::kStatic, "&Folders directory:", 0xFFFF, 8, 8, 204, 10, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_CONV_PATH, 8, 22, 150, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "&Browse...", IDC_CONV_BROWSE, 164, 21, 48, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
      dt::control(dt::kButton, "Convert &Aliases", IDC_PV_ALIASES, 8, 42, 150, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "&OK", IDOK, 52, 64, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "&Cancel", IDCANCEL, 118, 64, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  });
}

// Must come before kResources, which keeps raw pointers into this vector; these objects are
// initialized from top to bottom.
const std::vector<uint8_t> kDialog = converter_template();

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) { return start_frame_library(g_extension, g_frame, instance); }
int wep(int) { return end_frame_library(g_extension, g_frame); }

}  // namespace
}  // namespace qvconv

namespace {

const std::vector<platform::ExportEntry> kExports = qvconv::frame_exports();
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(qvconv::IDD_CONVERTER), qvconv::kDialog.data(), qvconv::kDialog.size()},
};
const std::vector<platform::StringEntry> kStrings = qvconv::frame_strings("CV", {
    {7, "Brisand settings not found."},
});
const platform::ModuleInfo kModule = {
    "QVCONVPV", qvconv::lib_main, qvconv::wep, nullptr, kExports.data(), kExports.size(),
    kResources, QV_ARRAY_LEN(kResources), kStrings.data(), kStrings.size(),
};
// Comes last so that the tables kModule points to are filled when the registrar receives it.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The frame object, with the module's instance even before its start routine ran.
qvconv::ConverterFrame& qvconv::frame() {
  if (!g_frame.instance()) g_frame.set_instance(g_registrar.instance());
  return g_frame;
}
