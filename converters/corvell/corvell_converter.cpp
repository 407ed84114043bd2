// The QVCONVCW module: the frame converter for Corvell folders, with its user dialog 101,
// its string table and the alias conversion of the chosen user.
#include "corvell_reader.h"
#include "converter_module.h"

#include <afxext.h>

#include <platform/ascii.h>
#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace qvconv {
namespace {

constexpr WORD IDC_CV_USER = 1004;
constexpr WORD IDC_CV_ALIASES = 1005;
constexpr const char* kIni = "corvell.ini";

AFX_EXTENSION_MODULE g_extension;

std::string ini(const char* section, const char* key, const char* file = kIni) {
  char buf[512] = "";
  GetPrivateProfileString(section, key, "", buf, sizeof buf, file);
  return buf;
}

// The user's settings file ("" when the user has no key in [Users]) and folder directory
// ("" when the settings file names none).
struct UserPlace {
  std::string settings;
  std::string folder;
  bool listed = false;
};

UserPlace place_of(const std::string& user) {
  UserPlace p;
  char buf[512] = "";
  p.listed = GetPrivateProfileString("Users", user.c_str(), "\x01", buf, sizeof buf, kIni) > 0 &&
             std::string(buf) != "\x01";
  if (p.listed) {
    p.settings = buf;
    p.folder = ini("Environment", "FOLDER", p.settings.c_str());
  } else {
    p.folder = ini("Setup", "USERSDIR") + "\\" + user + "\\mail";
  }
  return p;
}

class CorvellConverter : public ConverterFrame {
 public:
  CorvellTexts texts() const {
    CorvellTexts t;
    t.tag = text(IDS_TAG);
    for (int i = 0; i < 4; ++i) t.ext[i] = text(IDS_EXT_READ + i);
    t.read_error = text(IDS_READ_ERROR);
    t.write_error = text(IDS_WRITE_ERROR);
    t.not_mail_folder = text(IDS_NOT_MAIL_FOLDER);
    t.status_read = text(261);
    t.priority = text(262);
    return t;
  }
  UserPlace chosen;
  bool convert_aliases = false;

 protected:
  std::vector<std::string> option_keys() const override { return {"-u"}; }

  int16_t start_from_options(const OptionParser& options) override {
    std::string user = options.value("-u");
    if (user.empty()) return kOk;
    UserPlace p = place_of(user);
    if (p.listed && p.folder.empty()) {
      last_error_ = text(IDS_UNKNOWN_USER);
      return kFailed;
    }
    folders().set(FolderSource::kFileFolders, p.folder, kind());
    convert_corvell_aliases(p.settings);
    return kOk;
  }

  int run_dialog() override;

  int16_t read_folder(ConversionContext& context, const std::string& source, const std::string& destination) override {
    return read_corvell_folder(context, texts(), source, destination);
  }
};

CorvellConverter g_frame;

void fill_users(HWND dialog) {
  HWND combo = GetDlgItem(dialog, IDC_CV_USER);
  std::string last = ini("General", "LastUSER");
  std::string users_dir = ini("Setup", "USERSDIR");
  char keys[512] = "";
  GetPrivateProfileString("Users", nullptr, "", keys, 511, kIni);
  std::vector<std::string> items;
  for (const char* k = keys; *k; k += std::strlen(k) + 1) items.push_back(platform::ascii::upper(k));
  std::vector<std::string> dirs;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(host_path(users_dir), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) dirs.push_back(platform::ascii::upper(it->path().filename().string()));
  std::sort(dirs.begin(), dirs.end());
  for (const std::string& d : dirs) {
    bool present = false;
    for (const std::string& i : items) present = present || i.compare(0, d.size(), d) == 0;
    if (!present) items.push_back(d);
  }
  for (const std::string& i : items) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(i.c_str()));
  for (size_t i = 0; i < items.size(); ++i)
    if (!last.empty() && platform::ascii::istarts_with(items[i], last)) {
      SendMessage(combo, CB_SETCURSEL, i, 0);
      break;
    }
}

BOOL CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    fill_users(dialog);
    CheckDlgButton(dialog, IDC_CV_ALIASES, 0);
    center_dialog(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wparam) == IDOK) {
    char user[257] = "";
    GetDlgItemText(dialog, IDC_CV_USER, user, sizeof user);
    UserPlace p = place_of(user);
    if (p.listed && p.folder.empty()) {
      MessageBox(dialog, replace_path(g_frame.text(IDS_SETTINGS_NOT_FOUND), user).c_str(), "Mailbox Converter", MB_OK);
      return TRUE;
    }
    g_frame.chosen = p;
    g_frame.convert_aliases = IsDlgButtonChecked(dialog, IDC_CV_ALIASES) != 0;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

int CorvellConverter::run_dialog() {
  int result = DialogBoxParam(instance(), MAKEINTRESOURCE(IDD_CONVERTER), GetActiveWindow(), dialog_proc, 0);
  if (result == IDOK) {
    folders().set(FolderSource::kFileFolders, chosen.folder, kind());
    if (convert_aliases) convert_corvell_aliases(chosen.settings);
  }
  return result;
}

namespace dt = platform::dialog_template;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

std::vector<uint8_t> converter_template() {
  return converter_dialog(200, 80, {
      dt::control(dt::kStatic, "&Corvell Username:", 0xFFFF, 8, 10, 70, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", IDC_CV_USER, 80, 8, 112, 60,
                  kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS),
      dt::control(dt::kButton, "Convert &Aliases", IDC_CV_ALIASES, 8, 32, 120, 10,
                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "&OK", IDOK, 40, 56, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "&Cancel", IDCANCEL, 110, 56, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  });
}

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
    {7, "Corvell settings for user %1 not found."},
    {8, "Unknown Corvell user specified."},
    {261, "Status: OR"},
    {262, "X-Cv-Priority:"},
});
const platform::ModuleInfo kModule = {
    "QVCONVCW", qvconv::lib_main, qvconv::wep, nullptr, kExports.data(), kExports.size(),
    kResources, QV_ARRAY_LEN(kResources), kStrings.data(), kStrings.size(),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The frame object, with the module's instance even before its start routine ran.
qvconv::ConverterFrame& qvconv::frame() {
  if (!g_frame.instance()) g_frame.set_instance(g_registrar.instance());
  return g_frame;
}
