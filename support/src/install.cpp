// The files the support library ships with the installation: the sample support.sup, setup.inf
// and the e-mail and FTP submission scripts. The build (and an install) keeps them in qvsuite/
// beside the library's own folder, the image of the installation directory. A fresh
// installation (none of them present) gets all four; an installation that holds any of them
// keeps its own choice. The submission scripts run on the statement host named from the
// installation directory, so that directory gets a link to the library beside ours.
#include "supp_internal.h"

#include <platform/paths.h>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace qvsupp {

namespace {
namespace fs = std::filesystem;

fs::path library_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&InstallShippedFiles), &info) || !info.dli_fname) return {};
  std::error_code ec;
  fs::path library = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : library.parent_path();
}
}  // namespace

void InstallShippedFiles() {
  static const char* const kShipped[] = {"support.sup", "setup.inf", "supmail.bas", "supftp.bas"};
  std::string common = CommonDirectory();
  if (common.empty()) return;
  fs::path libs = library_folder();
  if (libs.empty()) return;
  std::error_code ec;
  bool fresh = true;
  for (const char* name : kShipped)
    if (FileExists(common + name)) fresh = false;
  fs::path shipped = libs.parent_path() / "qvsuite";
  if (fresh && fs::is_directory(shipped, ec)) {
    for (const char* name : kShipped) {
      std::string target = platform::dos_to_host((common + name).c_str());
      if (target.empty()) continue;
      std::error_code one;
      fs::copy_file(shipped / name, target, fs::copy_options::skip_existing, one);
    }
  }
  std::string host_library = platform::dos_to_host((common + "QVSCRIPTHOST.DLL").c_str());
  fs::path source = libs / "libqvscripthost.so";
  if (host_library.empty() || !fs::exists(source, ec)) return;
  fs::path link = fs::path(host_library).parent_path() / "libqvscripthost.so";
  if (!fs::exists(fs::symlink_status(link, ec))) fs::create_symlink(source, link, ec);
}

}  // namespace qvsupp
