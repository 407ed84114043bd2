// The cc:Mail converter's session: the binder of the VIM library, the conversion log
// "ccbridge.log", the login through VIM (dialog 102 "VIM - LOGIN") and the library-wide state
// behind the exports.
#pragma once

#include "export_files.h"

#include <win/types.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvconv::ccmail {

// Codes of the exports.
enum : int16_t {
  kOk = 0,
  kNoFolder = 1,
  kConvertFailed = 4,
  kCancelled = 5,
  kFailed = 6,
};

// Dialog 102 and its controls.
enum : WORD {
  IDD_VIM_LOGIN = 102,
  IDC_LOGIN_NAME = 1002,
  IDC_LOGIN_PASSWORD = 1003,
  IDC_LOGIN_PATH = 1004,
  IDC_LOGIN_PATH_LABEL = 1005,
};

// VIM capability selectors asked at login.
enum : DWORD {
  kCapNeedsPath = 69,
  kCapNeedsName = 54,
  kCapNeedsPassword = 68,
  kCapVersion = 106,
};

extern const char kCancelledText[];
extern const char kRetryText[];

// Holds VIM.DLL, loaded through qvcommon's library loader; entries are looked up at each call
// and a missing library or entry answers status 1 without a call.
class VimLibrary {
 public:
  VimLibrary();
  ~VimLibrary();
  VimLibrary(const VimLibrary&) = delete;
  VimLibrary& operator=(const VimLibrary&) = delete;
  bool loaded() const { return module_ != nullptr; }

  WORD initialize();
  WORD query_capability(DWORD selector, WORD size, void* answer);
  WORD default_session_info(WORD path_size, char* path, WORD name_size, char* name);
  WORD open_session(const char* path, const char* name, const char* password, DWORD version, DWORD* handle);
  WORD terminate();

 private:
  FARPROC entry(const char* name) const;
  HINSTANCE module_ = nullptr;
};

// "ccbridge.log" in the current directory: created empty with its banner by open(), lines
// appended one file opening at a time.
class ConversionLog {
 public:
  explicit ConversionLog(std::string path) : path_(std::move(path)) {}
  void open();
  void line(const std::string& text) const;
  // printf-style line, formatted into 1000 characters and cut to fit.
  void linef(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void vlinef(const char* format, va_list args) const;
  static constexpr size_t kFormatBuffer = 1000;

 private:
  std::string path_;
};

// The converter session; one for all callers of the library.
class CcMailSession {
 public:
  explicit CcMailSession(VimLibrary& vim);

  // Opens the log, initialises VIM and logs in; false with error() set on failure.
  bool Init(bool non_interactive);
  bool OpenVimSession(bool non_interactive);
  bool Terminate();
  // Status check: true for status 0; otherwise writes the status's text (if any) to error().
  bool check_status(WORD status);
  void log(const std::string& text) const {
    if (log_) log_->line(text);
  }
  void logf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  const std::string& error() const { return error_; }
  void set_error(std::string text) { error_ = std::move(text); }
  void set_credentials(std::string name, std::string password) {
    user_ = std::move(name);
    password_ = std::move(password);
  }
  const std::string& post_office() const { return post_office_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  bool logged_in() const { return handle_ != nullptr; }
  DWORD session_handle() const { return handle_ ? *handle_ : 0; }

  // The log's file, the calling program's current directory.
  static constexpr const char* kLogName = "ccbridge.log";
  static constexpr int kMaxTriesWithoutCredentials = 3;

  // Library-wide conversion state (the folder list and its cursor, abort, progress).
  std::string destination;
  HeaderFileReader header_reader;
  BodyFileReader body_reader;
  bool abort = false;
  HWND progress_window = nullptr;
  WORD progress_message = 0;
  std::vector<std::string> folders;
  size_t next_folder = 0;
  bool cursor_valid = false;
  int message_counter = 0;  // GetNextMsg's calls since the library loaded

 private:
  VimLibrary& vim_;
  std::unique_ptr<DWORD> handle_;
  std::string post_office_;
  std::string user_;
  std::string password_;
  std::string error_;
  std::unique_ptr<ConversionLog> log_;
};

}  // namespace qvconv::ccmail
