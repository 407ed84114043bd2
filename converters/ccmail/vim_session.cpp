// The VIM binder, the conversion log and the login of the cc:Mail converter.
#include "vim_session.h"

#include <afxwin.h>
#include <qvcommon.h>

#include <win/dialogs.h>
#include <win/module.h>
#include <win/user.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qvconv::ccmail {

const char kCancelledText[] = "Login to CC:MAIL (VIM) was canceled.";
const char kRetryText[] = "Incorrect login name or password.\n     Try again...";

namespace {

using InitializeFn = WORD (*)();
using QueryCapabilityFn = WORD (*)(DWORD, WORD, void*);
using DefaultSessionInfoFn = WORD (*)(WORD, char*, WORD, char*);
using OpenSessionFn = WORD (*)(const char*, const char*, const char*, DWORD, DWORD, DWORD*);
using TerminateFn = WORD (*)();

// Returned when the library did not load or lacks the entry. It equals the status 1, so
// check_status reports it as a VIM failure and the login loop gives up on it without another try.
constexpr WORD kMissing = 1;

// Nothing checks the signature, so Fn must match the real entry. A null address stays null, which
// the callers test for before the call.
template <typename Fn>
Fn as(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

// Login buffers' sizes.
constexpr size_t kPathSize = 256;
constexpr size_t kNameSize = 1024;
constexpr size_t kPasswordSize = 256;

// Carries the login values into the dialog and back. It belongs to OpenVimSession, which waits in
// the modal dialog, so the pointer the dialog holds stays valid.
struct LoginFields {
  std::string name;
  std::string password;
  std::string path;
};

// Longer input is cut to buffer_size - 1 characters, so a password buffer of 256 takes 255. The
// last byte is set to zero so that the copy into out ends inside the buffer.
void field_text(HWND dialog, int id, std::string& out, size_t buffer_size) {
  std::vector<char> text(buffer_size, '\0');
  GetDlgItemText(dialog, id, text.data(), static_cast<int>(buffer_size));
  text[buffer_size - 1] = '\0';
  out = text.data();
}

// The pointer to the fields is stored at WM_INITDIALOG and is null for messages that come before
// it. The fields change only on OK; Cancel leaves them as they were.
BOOL CALLBACK login_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* fields = reinterpret_cast<LoginFields*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      fields = reinterpret_cast<LoginFields*>(lparam);
      SetWindowLongPtr(dialog, DWLP_USER, lparam);
      SetDlgItemText(dialog, IDC_LOGIN_NAME, fields->name.c_str());
      // The password box starts empty on each showing, while name and path come back as last
      // entered.
      SetDlgItemText(dialog, IDC_LOGIN_PASSWORD, "");
      SetDlgItemText(dialog, IDC_LOGIN_PATH, fields->path.c_str());
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        field_text(dialog, IDC_LOGIN_NAME, fields->name, kNameSize);
        field_text(dialog, IDC_LOGIN_PASSWORD, fields->password, kPasswordSize);
        field_text(dialog, IDC_LOGIN_PATH, fields->path, kPathSize);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

// A failed load is not reported here: module_ stays null, and each later call then returns
// kMissing.
VimLibrary::VimLibrary() {
  WORD error = 0;
  module_ = QVLOADLIBRARY("VIM.DLL", 1, &error);
}

VimLibrary::~VimLibrary() {
  if (module_) FreeLibrary(module_);
}

FARPROC VimLibrary::entry(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

WORD VimLibrary::initialize() {
  auto fn = as<InitializeFn>(entry("VIMInitialize"));
  return fn ? fn() : kMissing;
}

WORD VimLibrary::query_capability(DWORD selector, WORD size, void* answer) {
  auto fn = as<QueryCapabilityFn>(entry("VIMQueryCapability"));
  return fn ? fn(selector, size, answer) : kMissing;
}

WORD VimLibrary::default_session_info(WORD path_size, char* path, WORD name_size, char* name) {
  auto fn = as<DefaultSessionInfoFn>(entry("VIMGetDefaultSessionInfo"));
  return fn ? fn(path_size, path, name_size, name) : kMissing;
}

WORD VimLibrary::open_session(const char* path, const char* name, const char* password, DWORD version,
                              DWORD* handle) {
  auto fn = as<OpenSessionFn>(entry("VIMOpenSession"));
  return fn ? fn(path, name, password, version, 16, handle) : kMissing;
}

WORD VimLibrary::terminate() {
  auto fn = as<TerminateFn>(entry("VIMTerminate"));
  return fn ? fn() : kMissing;
}

// Empties or creates the file. This has to come before line(), whose mode "r+b" opens only an
// existing file; if creation fails, the log stays silent.
void ConversionLog::open() {
  std::FILE* f = std::fopen(path_.c_str(), "wb");
  if (!f) return;
  std::fputs("\n", f);
  std::fclose(f);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  line("--------------------------------\n");
  // The version shown is the date on which this file was compiled.
  linef("\tSTARTING CCBRIDGE.DLL\n\tversion: %s\n", __DATE__);
  linef("\tDate: %d.%d.%d\n\tTime: %d:%d\n", local.tm_mday, local.tm_mon + 1, local.tm_year, local.tm_hour,
        local.tm_min);
  line("--------------------------------\n\n\n");
}

// Each text is appended through its own open and close, so what was logged is in the file even if
// the conversion later crashes. A log deleted in the meantime is not created again, and the text
// is dropped.
void ConversionLog::line(const std::string& text) const {
  std::FILE* f = std::fopen(path_.c_str(), "r+b");
  if (!f) return;
  if (std::fseek(f, 0, SEEK_END) == 0) std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Text beyond kFormatBuffer - 1 characters is cut off. The argument list is used up here, so the
// caller may only end it afterwards.
void ConversionLog::vlinef(const char* format, va_list args) const {
  char buffer[kFormatBuffer];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  line(buffer);
}

void ConversionLog::linef(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  vlinef(format, args);
  va_end(args);
}

CcMailSession::CcMailSession(VimLibrary& vim) : vim_(vim) {}

// Does nothing before Init and after Terminate, when there is no log.
void CcMailSession::logf(const char* format, ...) const {
  if (!log_) return;
  va_list args;
  va_start(args, format);
  log_->vlinef(format, args);
  va_end(args);
}

// Turns a VIM status into success or failure and an error text. Status 16 fails but leaves error_
// as it was, and success does not clear an older text, so error_ has a meaning only after a call
// that returned false.
bool CcMailSession::check_status(WORD status) {
  switch (status) {
    case 0:
      return true;
    case 16:
      return false;
    case 1:
    case 22:
      error_ = "VIM failure";
      return false;
    case 8:
      error_ = "VIM - insufficient memory";
      return false;
    case 9:
      error_ = "VIM - invalid configuration";
      return false;
    default:
      error_ = "VIM - application error";
      return false;
  }
}

// The log is created first so that the failures below can be recorded. After a failure it stays
// open until Terminate.
bool CcMailSession::Init(bool non_interactive) {
  log_ = std::make_unique<ConversionLog>(kLogName);
  log_->open();
  if (!vim_.loaded()) {
    log("VIM Dll doesn't exist!");
    error_ = "Missing or corrupt VIM.DLL. Please install Lotus VIM";
    return false;
  }
  log("- Init - \n");
  if (!check_status(vim_.initialize())) {
    log("   Init:: VIMInitialize failed\n");
    // Replaces the more general text that check_status has just set.
    error_ = "Can't login to cc:Mail (VIM)";
    return false;
  }
  return OpenVimSession(non_interactive);
}

// Asks the library which credentials it needs, fetches the defaults, and then either tries once
// without any window or loops with the login dialog until success, cancel or a final error.
bool CcMailSession::OpenVimSession(bool non_interactive) {
  WORD needs_path = 0, needs_name = 0, needs_password = 0;
  DWORD version = 0;
  // A failed query counts as "not needed", whatever it wrote into the answer. The same holds for
  // the next two, and the version falls back to 0.
  if (!check_status(vim_.query_capability(kCapNeedsPath, sizeof needs_path, &needs_path))) needs_path = 0;
  if (!check_status(vim_.query_capability(kCapNeedsName, sizeof needs_name, &needs_name))) needs_name = 0;
  if (!check_status(vim_.query_capability(kCapNeedsPassword, sizeof needs_password, &needs_password)))
    needs_password = 0;
  if (!check_status(vim_.query_capability(kCapVersion, sizeof version, &version))) version = 0;
  handle_ = std::make_unique<DWORD>(0);
  bool needs_any = needs_path || needs_name || needs_password;

  char path[kPathSize] = "";
  char name[kNameSize] = "";
  // When no credential is needed the defaults are not asked for, and path and name stay empty. On
  // failure error_ keeps the text chosen by check_status.
  if (needs_any && !check_status(vim_.default_session_info(kPathSize, path, kNameSize, name))) {
    log("   OpenVimSession:: VIMGetDefaultSessionInfo FAILED\n");
    return false;
  }
  // Guards the string uses below in case the library filled a buffer to its last byte.
  path[kPathSize - 1] = name[kNameSize - 1] = '\0';

  if (non_interactive) {
    if (needs_path) post_office_ = path;
    // The name and password come from the session's own members, not from the defaults; only the
    // path is the library's. They are cut to 1023 and 255 characters, the same limits the dialog
    // applies.
    std::string login_name = user_.substr(0, kNameSize - 1);
    std::string login_password = password_.substr(0, kPasswordSize - 1);
    if (vim_.open_session(path, login_name.c_str(), login_password.c_str(), version, handle_.get()) == 0)
      return true;
    error_ = "Login to CC:mail failed.";
    return false;
  }

  LoginFields fields{name, "", path};
  // Without a credential to ask for, the tries are bounded; with one, the user decides.
  for (int tries = 1;; ++tries) {
    if (needs_any) {
      fields.password.clear();
      INT_PTR answer = DialogBoxParam(AfxGetResourceHandle(), MAKEINTRESOURCE(IDD_VIM_LOGIN), GetActiveWindow(),
                                      login_proc, reinterpret_cast<LPARAM>(&fields));
      // Any other result counts as a cancel, including -1 when the dialog could not be shown.
      if (answer != IDOK) {
        error_ = kCancelledText;
        log("   OpenVimSession:: Login to CC:MAIL (VIM) was canceled\n");
        return false;
      }
    }
    // Only the credentials the library asked for are kept in the session, and they are kept before
    // the attempt, so they remain after a failed one. The call below still receives all three
    // fields.
    if (needs_path) post_office_ = fields.path;
    if (needs_name) user_ = fields.name;
    if (needs_password) password_ = fields.password;
    WORD status = vim_.open_session(fields.path.c_str(), fields.name.c_str(), fields.password.c_str(), version,
                                    handle_.get());
    if (status == 0) return true;
    // Status 1 also stands for a missing entry, so another try could not help.
    if (status == 1) {
      error_ = "Failed to open ccmail session.";
      return false;
    }
    // Comes before the question, so the last allowed failure ends the login without offering a
    // retry. With a limit of 3, the third failure would return here.
    if (!needs_any && tries >= kMaxTriesWithoutCredentials) {
      error_ = "Login to CC:mail failed.";
      return false;
    }
    // OK goes back to the top of the loop, where the dialog, if a credential is needed, opens
    // again with the name and path already typed.
    if (AfxMessageBox(kRetryText, MB_OKCANCEL) != IDOK) {
      error_ = kCancelledText;
      log("   OpenVimSession:: Login to CC:MAIL (VIM) was canceled\n");
      return false;
    }
  }
}

// The log line has to be written before log_ is released. The library is told to terminate in any
// case, even when Init failed, and its status decides the result.
bool CcMailSession::Terminate() {
  log("- Terminate - \n");
  handle_.reset();
  log_.reset();
  return check_status(vim_.terminate());
}

}  // namespace qvconv::ccmail
