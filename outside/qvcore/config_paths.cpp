// Configuration files and directories: the installation and per-user directories, the
// configuration-file lookup and its registry, the stack file read, language and serial texts.
#include <platform/ascii.h>
#include "qvcore_internal.h"

#include <outside_text.h>

#include <platform/paths.h>
#include <win/kernel.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvcore::detail {

namespace {

// Every setting read through suite_setting comes from this section of the Windows profile.
constexpr const char* kSuiteSection = "QVSuite";

}  // namespace

bool put_text(LPSTR buffer, size_t size, const std::string& text) { return outside::put_text(buffer, size, text); }

// Gives the default when the key is missing. A value longer than 511 characters is cut to fit the
// array.
std::string suite_setting(const char* key, const char* default_value) {
  char value[512];
  GetProfileString(kSuiteSection, key, default_value, value, sizeof value);
  return value;
}

// Turns a setting into a full DOS path without a trailing separator. Anything that isn't absolute
// on a drive, such as "QVUSER" or "C:QVUSER", is replaced by the default, and so is a path that
// can't be resolved. Trimming stops at three characters, so the root "D:\\" keeps its backslash.
std::string directory_setting(const char* key, const char* default_value) {
  std::string value = suite_setting(key, default_value);
  auto usable = [](const std::string& v) {
    return v.size() >= 3 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':' &&
           (v[2] == '\\' || v[2] == '/');
  };
  if (!usable(value)) value = default_value;
  std::string full = platform::dos_full_name(value.c_str());
  if (full.empty()) full = default_value;
  while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  return full;
}

bool make_dos_directories(const std::string& dos_dir) {
  std::string host = platform::dos_to_host(dos_dir.c_str());
  if (host.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  // The answer is whether the folder exists now. The result of create_directories wouldn't do, as
  // it is false for a folder that was already there.
  return std::filesystem::is_directory(host, ec);
}

}  // namespace qvcore::detail

namespace qvcore {

using detail::put_text;

namespace {

// A bare file name: no drive or folder, no wildcard or reserved character, not "." or "..".
bool bare_file_name(const char* name) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  if (n > 255) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Rejecting separators and the colon keeps a name from leaving the folder it is later joined
    // to, and rejecting control characters keeps line breaks out of the registry file.
    if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

// The registry section of a module: its file name without folders, upper case.
std::string module_key(const char* module_file) {
  // "C:\\QVSUITE\\qvmail.exe" and "QVMAIL.EXE" both give "QVMAIL.EXE", so registering and looking
  // up agree whatever path a caller uses. Empty means there is no usable section.
  if (!module_file) return {};
  std::string m = module_file;
  size_t cut = m.find_last_of("\\/:");
  if (cut != std::string::npos) m = m.substr(cut + 1);
  if (!bare_file_name(m.c_str())) return {};
  return platform::ascii::upper(m);
}

std::string registry_file() { return user_dir() + "\\" + "QVCORE.INI"; }

}  // namespace

// Both directories are read from the profile on each call, so a changed setting takes effect at
// once.
std::string install_dir() { return detail::directory_setting("InstallDir", "C:\\QVSUITE"); }
std::string user_dir() { return detail::directory_setting("UserDir", "C:\\QVUSER"); }

// An empty string means the folder neither exists nor could be made.
std::string ensure_user_dir() {
  std::string dir = user_dir();
  return detail::make_dos_directories(dir) ? dir : std::string();
}

// A path registered for this program and file name wins and is returned as stored, without a check
// that the file exists. Otherwise the file belongs in the user directory, which is created if
// needed.
std::string config_file_path(const std::string& program_file, const std::string& file_name) {
  if (!bare_file_name(file_name.c_str())) return {};
  std::string section = module_key(program_file.c_str());
  if (!section.empty()) {
    char registered[600];
    GetPrivateProfileString(section.c_str(), file_name.c_str(), "", registered, sizeof registered,
                            registry_file().c_str());
    if (registered[0]) return registered;
  }
  std::string dir = ensure_user_dir();
  if (dir.empty()) return {};
  return dir + "\\" + file_name;
}

}  // namespace qvcore

using qvcore::detail::put_text;

QV_CAPI int GET_inistring(LPCSTR section, LPCSTR key, LPSTR buffer, LPCSTR file, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptying the buffer first means a caller that ignores the return value still finds a valid
  // string on each refusal below.
  buffer[0] = '\0';
  if (!section || !key || !file || !*file) return 0;
  return GetPrivateProfileString(section, key, "", buffer, size, file);
}

QV_CAPI int QVCfgGetName(LPCSTR program_file, LPCSTR /*short_name*/, LPCSTR file_name, LPSTR buffer,
                         WORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!file_name) return 0;
  std::string path = qvcore::config_file_path(program_file ? program_file : "", file_name);
  // A path that doesn't fit counts as a failure, so a non-zero result is the length of the
  // complete path.
  if (path.empty() || !put_text(buffer, size, path)) return 0;
  return static_cast<int>(path.size());
}

// Stores the path under the module's section with the file's own name as key, which is the pair
// config_file_path looks up. Registering "D:\\CFG\\MAIL.INI" for "QVMAIL.EXE" makes a later
// request for "MAIL.INI" by that program return the D: path.
QV_CAPI BOOL QVCFGREGISTERNAME(LPCSTR module_file, LPCSTR path) {
  std::string section = qvcore::module_key(module_file);
  if (section.empty() || !path || !*path) return FALSE;
  std::string p = path;
  // A line break inside the value would end the entry and let the rest be read as a new line of
  // the file.
  if (p.find_first_of("\r\n") != std::string::npos) return FALSE;
  if (platform::dos_to_host(path).empty() && !platform::is_host_path(path)) return FALSE;
  size_t cut = p.find_last_of("\\/");
  std::string file = cut == std::string::npos ? p : p.substr(cut + 1);
  if (!qvcore::bare_file_name(file.c_str())) return FALSE;
  // The registry file lives in the user directory, so that folder must exist before the write.
  if (qvcore::ensure_user_dir().empty()) return FALSE;
  return WritePrivateProfileString(section.c_str(), file.c_str(), path, qvcore::registry_file().c_str());
}

QV_CAPI int QVCFGGETPROGRAMDIR(HINSTANCE, WORD kind, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (kind != QVCORE_DIR_PROGRAM) return 0;
  // The added backslash lets callers append a file name directly. With the default directory the
  // text is "C:\\QVSUITE\\" and the result is 11.
  std::string dir = qvcore::install_dir() + "\\";
  if (!put_text(buffer, size, dir)) return 0;
  return static_cast<int>(dir.size());
}

QV_CAPI int QVCfgGetDefaultPath(WORD, WORD, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  // Unlike the program directory, this one is created on demand, so a returned path is ready for
  // writing files.
  std::string dir = qvcore::ensure_user_dir();
  if (dir.empty()) return 0;
  dir += "\\";
  if (!put_text(buffer, size, dir)) return 0;
  return static_cast<int>(dir.size());
}

QV_CAPI WORD QVGETLANGUAGE(void) {
  std::string v = qvcore::detail::suite_setting("Language", "0");
  char* end = nullptr;
  long code = std::strtol(v.c_str(), &end, 10);
  // Text with no leading number, a negative code or one above 65535 gives 0, the same as no
  // setting; "70000" is an example. Characters after the digits are ignored.
  if (end == v.c_str() || code < 0 || code > 0xFFFF) return 0;
  return static_cast<WORD>(code);
}

QV_CAPI int QVGETSERIAL(LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  // With no serial set the call still succeeds and returns 14, the length of "Not registered", so
  // a non-zero result is no proof of registration.
  std::string serial = qvcore::detail::suite_setting("Serial", "Not registered");
  if (!put_text(buffer, size, serial)) return 0;
  return static_cast<int>(serial.size());
}
