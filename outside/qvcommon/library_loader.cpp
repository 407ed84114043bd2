// Library loading confined to the installation's library folders (1000) and the numbered suite
// libraries (1002, 1003).
#include <platform/ascii.h>
#include "qvcommon.h"

#include <platform/module.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace qvcommon {

namespace {

namespace fs = std::filesystem;

using platform::ascii::iends_with;
using platform::ascii::lower;

// "QVSUPP.DLL", "qvsupp", "C:\\X\\QVSUPP.DLL", "libqvsupp.so" -> "libqvsupp.so"; "" for a name
// that is not a plain module name.
std::string so_name(const char* file_name) {
  // A null name gives the same empty string as the other refusals below, and callers only have to
  // test for empty.
  if (!file_name) return {};
  std::string n = file_name;
  // Whatever folder the caller names is thrown away here, so it can't steer the search:
  // "C:\\ANYWHERE\\QVCTESTLIB.DLL" goes on as "QVCTESTLIB.DLL". A name that ends in a separator
  // leaves nothing and is refused.
  size_t cut = n.find_last_of("\\/:");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  if (n.empty() || n.size() > 64) return {};
  std::string stem = n;
  if (iends_with(stem, ".so")) {
    stem.resize(stem.size() - 3);
    // Taking off "lib" stops the return line from doubling it. The size test keeps a stem that is
    // just "lib".
    if (stem.size() > 3 && lower(stem.substr(0, 3)) == "lib") stem = stem.substr(3);
  } else {
    // The cut is at the first dot, so "a.b.dll" has the extension ".b.dll" and is refused. A name
    // with no dot passes as it is.
    size_t dot = stem.find('.');
    if (dot != std::string::npos) {
      std::string ext = lower(stem.substr(dot));
      if (ext != ".dll" && ext != ".exe" && ext != ".drv") return {};
      stem.resize(dot);
    }
  }
  if (stem.empty()) return {};
  for (char c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '$') return {};
  return "lib" + lower(stem) + ".so";
}

// Tries the exact name first, then scans the folder ignoring case. Only the file's name is lowered
// in the scan, so wanted must already be lower case, as so_name returns it. A folder that can't be
// read sets ec, which ends the loop with an empty result.
std::string find_in_folder(const std::string& folder, const std::string& wanted) {
  std::error_code ec;
  fs::path exact = fs::path(folder) / wanted;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == wanted && it->is_regular_file(ec)) return it->path().string();
  }
  return {};
}

struct SuiteLibrary {
  WORD number;
  const char* file;
};
const SuiteLibrary kSuiteLibraries[] = {
    {QVCOMMON_LIB_FILETRANSFER, "QVAFT.DLL"},
    {QVCOMMON_LIB_SESSIONSERVER, "QVTNSOBJ.DLL"},
    {QVCOMMON_LIB_SUPPORT, "QVSUPP.DLL"},
};

// File names tests put in place of the registry's, by number.
std::mutex g_override_mutex;
// The map is never deleted, so it stays usable while static objects are being destroyed. Hold
// g_override_mutex around every use.
std::map<WORD, std::string>& suite_overrides() {
  static auto* m = new std::map<WORD, std::string>;
  return *m;
}

// An override wins over the table; a number found in neither gives null.
const char* suite_library(WORD number) {
  {
    std::lock_guard<std::mutex> g(g_override_mutex);
    auto it = suite_overrides().find(number);
    if (it != suite_overrides().end()) return it->second.c_str();
  }
  for (const auto& l : kSuiteLibraries)
    if (l.number == number) return l.file;
  return nullptr;
}

void set_error(WORD* error, WORD value) {
  if (error) *error = value;
}

}  // namespace

std::vector<std::string> library_folders() {
  std::vector<std::string> folders;
  Dl_info info{};
  // Looking up the address of one of this module's own functions yields the file it was loaded
  // from. With links resolved, that file's folder comes first in the search order.
  if (dladdr(reinterpret_cast<void*>(&QVLOADLIBRARY), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path self = fs::canonical(info.dli_fname, ec);
    if (!ec) folders.push_back(self.parent_path().string());
  }
  // Only absolute folders: a relative entry would follow the current directory.
  for (std::string& dir : platform::module_path_folders())
    if (dir[0] == '/') folders.push_back(std::move(dir));
  return folders;
}

// Does the same name and folder search as QVLOADLIBRARY but loads nothing. Empty covers both a
// refused name and a file not found.
std::string library_file(const char* file_name) {
  std::string wanted = so_name(file_name);
  if (wanted.empty()) return {};
  for (const std::string& folder : library_folders()) {
    std::string found = find_in_folder(folder, wanted);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace qvcommon

QV_CAPI HINSTANCE QVLOADLIBRARY(LPCSTR file_name, WORD flags, WORD* error) {
  qvcommon::set_error(error, 0);
  std::string wanted = qvcommon::so_name(file_name);
  // This value stands only if so_name refused the name; the branches below replace it once a
  // search has been made.
  WORD code = QVCOMMON_ERR_BADNAME;
  HINSTANCE loaded = nullptr;
  if (!wanted.empty()) {
    std::string found;
    for (const std::string& folder : qvcommon::library_folders()) {
      found = qvcommon::find_in_folder(folder, wanted);
      if (!found.empty()) break;
    }
    if (found.empty()) {
      code = LOADLIB_FILE_NOT_FOUND;
    } else {
      HINSTANCE h = LoadLibrary(found.c_str());
      // LoadLibrary reports failure as a small number in place of a handle, so values up to
      // HINSTANCE_ERROR are error codes.
      if (reinterpret_cast<uintptr_t>(h) > reinterpret_cast<uintptr_t>(HINSTANCE_ERROR)) {
        loaded = h;
      } else {
        code = static_cast<WORD>(reinterpret_cast<uintptr_t>(h));
        // Zero in the error word means success, so a failure must not report it.
        if (code == 0) code = QVCOMMON_ERR_INITFAILED;
      }
    }
  }
  if (loaded) return loaded;
  qvcommon::set_error(error, code);
  if (!(flags & QVCOMMON_LOAD_QUIET)) {
    char text[160];
    qv_wsnprintf(text, sizeof text, "Cannot load the library %.64s (error %u).", file_name ? file_name : "",
                 static_cast<unsigned>(code));
    MessageBox(nullptr, text, "Library", MB_OK | MB_ICONEXCLAMATION);
  }
  return nullptr;
}

// With load set the caller gets its own reference and must free it. Without it, GetModuleHandle
// only finds a library already loaded and adds no reference.
QV_CAPI HINSTANCE QVLOADSUITELIBRARY(WORD number, WORD, WORD load, WORD* error) {
  qvcommon::set_error(error, 0);
  const char* file = qvcommon::suite_library(number);
  if (!file) {
    qvcommon::set_error(error, QVCOMMON_ERR_UNKNOWNNUMBER);
    return nullptr;
  }
  if (load) return QVLOADLIBRARY(file, QVCOMMON_LOAD_QUIET, error);
  HMODULE h = GetModuleHandle(file);
  if (!h) qvcommon::set_error(error, LOADLIB_FILE_NOT_FOUND);
  return h;
}

QV_CAPI WORD QVSUITELIBRARYNAME(WORD number, WORD, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  const char* file = qvcommon::suite_library(number);
  // The terminator counts: "QVSUPP.DLL" has 10 characters and needs a size of 11. A shorter buffer
  // stays empty instead of getting a cut name.
  if (!file || std::strlen(file) + 1 > size) return 0;
  std::memcpy(buffer, file, std::strlen(file) + 1);
  return 1;
}

namespace qvcommon::testing {

// Passing null removes the override, and the table's name applies again.
void set_suite_library_file(WORD number, const char* file) {
  std::lock_guard<std::mutex> g(g_override_mutex);
  if (file)
    suite_overrides()[number] = file;
  else
    suite_overrides().erase(number);
}

}  // namespace qvcommon::testing
