// The QVCONVCC module: the cc:Mail converter's exports over its one session, dialog 102
// "VIM - LOGIN" and the library start and exit.
#include "conversion.h"
#include "converter_module.h"

#include <afxext.h>

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdio>
#include <exception>
#include <memory>


namespace qvconv::ccmail {
namespace {

AFX_EXTENSION_MODULE g_extension;

// Library-wide state: one data segment for every caller.
struct Library {
  std::string last_error;
  bool folder_list_pending = true;
  std::unique_ptr<VimLibrary> vim;
  std::unique_ptr<CcMailSession> session;
};
Library g_library;

void create_state() {
  if (!g_library.vim) g_library.vim = std::make_unique<VimLibrary>();
  if (!g_library.session) {
    g_library.session = std::make_unique<CcMailSession>(*g_library.vim);
    g_library.session->header_reader.set_path(temp_root_file(kHeaderFile));
    g_library.session->body_reader.set_path(temp_root_file(kBodyFile));
  }
}

CcMailSession& session() {
  create_state();
  return *g_library.session;
}

// The folder list from the export tool's folder file.
bool read_folder_list(CcMailSession& s) {
  s.set_error(std::string());
  if (!GetCCmailFolderList(s)) {
    if (s.error().empty()) s.set_error("Failed to get folder list");
    return false;
  }
  if (s.folders.empty()) s.set_error("folder list is empty");
  return true;
}

int16_t init(LPCSTR options) {
  CcMailSession& s = session();
  bool non_interactive = options != nullptr;
  if (non_interactive) {
    OptionParser parser;
    parser.add("-u");
    parser.add("-p");
    parser.parse(options, '-', false);
    s.set_credentials(parser.value("-u"), parser.value("-p"));
  }
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(g_extension.hModule);
  bool ok = s.Init(non_interactive);
  AfxSetResourceHandle(previous);
  if (ok) {
    // A later login may be another user's: their folders are read again.
    g_library.folder_list_pending = true;
    return kOk;
  }
  g_library.last_error = s.error();
  return s.error() == kCancelledText ? kCancelled : kFailed;
}

int16_t take_folder(LPSTR buffer, int16_t size, const char* too_small) {
  CcMailSession& s = session();
  const std::string& name = s.folders[s.next_folder++];
  if (s.next_folder >= s.folders.size()) s.cursor_valid = false;
  if (!copy_folder_name(name, buffer, size)) {
    g_library.last_error = too_small;
    return kFailed;
  }
  return kOk;
}

int16_t first_folder(LPSTR buffer, int16_t size) {
  CcMailSession& s = session();
  if (g_library.folder_list_pending && read_folder_list(s)) g_library.folder_list_pending = false;
  s.next_folder = 0;
  s.cursor_valid = !s.folders.empty();
  if (!s.cursor_valid) {
    g_library.last_error = "No cc:Mail folders found.";
    return kNoFolder;
  }
  return take_folder(buffer, size, "GetFirstFolder : Buffer too small");
}

int16_t next_folder(LPSTR buffer, int16_t size) {
  CcMailSession& s = session();
  if (!s.cursor_valid) return kNoFolder;
  return take_folder(buffer, size, "GetNextFolder : Buffer too small");
}

int16_t convert(LPCSTR folder, LPCSTR destination) {
  CcMailSession& s = session();
  s.abort = false;
  if (!folder || !destination) {
    g_library.last_error = "No folder or destination was given.";
    return kConvertFailed;
  }
  if (RetrieveAllContainerMessages(folder, destination, s)) return kOk;
  g_library.last_error = s.error();
  return kConvertFailed;
}

void end_conversion() {
  CcMailSession& s = session();
  if (!s.Terminate()) g_library.last_error = s.error();
}

namespace dt = platform::dialog_template;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

std::vector<uint8_t> login_template() {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.cx = 202;
  d.cy = 111;
  d.caption = "VIM - LOGIN";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  DWORD edit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  d.items = {
      dt::control(dt::kStatic, "Login name:", static_cast<WORD>(-1), 5, 10, 40, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_LOGIN_NAME, 50, 10, 75, 13, edit),
      dt::control(dt::kStatic, "Password:", static_cast<WORD>(-1), 5, 35, 35, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_LOGIN_PASSWORD, 50, 35, 75, 13, edit | ES_PASSWORD),
      dt::control(dt::kStatic, "P.O. Path:", IDC_LOGIN_PATH_LABEL, 5, 60, 35, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_LOGIN_PATH, 50, 60, 125, 14, edit),
      dt::control(dt::kButton, "OK", IDOK, 35, 90, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 115, 90, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

const std::vector<uint8_t> kLoginDialog = login_template();

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  if (!AfxInitExtensionModule(g_extension, instance)) return FALSE;
  new CDynLinkLibrary(g_extension);
  g_library.last_error.clear();
  g_library.folder_list_pending = true;
  create_state();
  return TRUE;
}

int wep(int) {
  g_library.session.reset();
  g_library.vim.reset();
  AfxTermExtensionModule(g_extension);
  return 1;
}

template <typename Fn>
auto guarded(Fn fn, decltype(fn()) failure) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception&) {
    return failure;
  }
}

}  // namespace
}  // namespace qvconv::ccmail

namespace cc = qvconv::ccmail;

int16_t INITSOURCEMAILSYSTEM(LPCSTR, LPCSTR options) {
  return cc::guarded([&] { return cc::init(options); }, cc::kFailed);
}
int16_t GETFIRSTFOLDER(LPSTR buffer, int16_t size) {
  return cc::guarded([&] { return cc::first_folder(buffer, size); }, cc::kFailed);
}
int16_t GETNEXTFOLDER(LPSTR buffer, int16_t size) {
  return cc::guarded([&] { return cc::next_folder(buffer, size); }, cc::kFailed);
}
int16_t CONVERT(LPCSTR folder, LPCSTR destination) {
  return cc::guarded([&] { return cc::convert(folder, destination); }, cc::kConvertFailed);
}
LPSTR GETLASTCONVERTERROR(LPSTR buffer, int16_t size) {
  return qvconv::copy_error_text(cc::g_library.last_error, buffer, size);
}
void ENDCONVERSION(void) {
  try {
    cc::end_conversion();
  } catch (const std::exception&) {
  }
}
int16_t ABORTCONVERSION(void) {
  cc::session().abort = true;
  return cc::kOk;
}
WORD PROGRESSCONVERSION(HWND window, WORD message) {
  cc::CcMailSession& s = cc::session();
  s.progress_window = window;
  s.progress_message = message;
  return message;
}

namespace {

const std::vector<platform::ExportEntry> kExports = qvconv::frame_exports();
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(cc::IDD_VIM_LOGIN), cc::kLoginDialog.data(), cc::kLoginDialog.size()},
};
const platform::ModuleInfo kModule = {
    "QVCONVCC", cc::lib_main, cc::wep, nullptr, kExports.data(), kExports.size(),
    kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
