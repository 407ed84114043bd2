// Puts the include files this library ships into the installation's INCLUDE folder, where the
// common library's include-file lookup finds them for every run. The build (and an install)
// keeps the shipped copies in qvsuite/INCLUDE beside the library's own folder. A fresh
// installation (no INCLUDE folder yet) gets every shipped file; in an existing one the files it
// holds are brought up to date when the shipped copy is newer, and files it lacks stay absent,
// so an installation that chose which statement families its scripts see keeps that choice.
#include "qvscripthost_internal.h"

#include <platform/paths.h>
#include <qvcore.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qvscripthost {

QV_EXPORT std::string shipped_include_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&shipped_include_folder), &info) || !info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  return (library.parent_path().parent_path() / "qvsuite" / "INCLUDE").string();
}

void install_include_files() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string shipped = shipped_include_folder();
  if (shipped.empty() || !fs::is_directory(shipped, ec)) return;
  const std::string folder = qvcore::install_dir() + "\\INCLUDE";
  const std::string host = platform::dos_to_host(folder.c_str());
  if (host.empty()) return;
  const bool fresh = !fs::exists(host, ec);
  if (fresh && !fs::create_directories(host, ec)) return;
  for (fs::directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // The name as the installation spells it, when it holds the file already.
    const std::string target = platform::dos_to_host((folder + "\\" + name).c_str());
    if (target.empty()) continue;
    std::error_code one;
    if (fresh) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, one);
    } else if (fs::is_regular_file(target, one) && fs::last_write_time(target, one) < fs::last_write_time(it->path(), one)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, one);
    }
  }
}

}  // namespace qvscripthost
