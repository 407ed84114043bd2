// Existence tests below the picon tree's root, one folder resolution and one listing per folder
// and lookup (see tree_probe.h).
#include "tree_probe.h"

#include <platform/ascii.h>
#include <platform/paths.h>

#include <dirent.h>
#include <sys/stat.h>

namespace qvpicons {
namespace {

bool IsKind(const std::string& host, bool want_dir) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  return want_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

TreeProbe::TreeProbe(const std::string& dos_root) : host_root_(platform::dos_to_host(dos_root.c_str())) {
  root_exists_ = !host_root_.empty() && IsKind(host_root_, true);
}

const std::vector<std::string>& TreeProbe::Listing(const std::string& host_dir) {
  auto it = listings_.find(host_dir);
  if (it != listings_.end()) return it->second;
  std::vector<std::string>& names = listings_[host_dir];
  if (DIR* d = ::opendir(host_dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string TreeProbe::Match(const std::string& host_dir, const std::string& name, bool want_dir) {
  std::string exact = host_dir + "/" + name;
  if (IsKind(exact, want_dir)) return exact;
  for (const std::string& entry : Listing(host_dir)) {
    if (entry != name && platform::ascii::iequals(entry, name) && IsKind(host_dir + "/" + entry, want_dir))
      return host_dir + "/" + entry;
  }
  return std::string();
}

std::optional<std::string> TreeProbe::Directory(const std::string& relative) {
  if (!root_exists_) return std::nullopt;
  auto it = dirs_.find(relative);
  if (it != dirs_.end()) return it->second;
  size_t sep = relative.rfind('\\');
  std::optional<std::string> parent =
      sep == std::string::npos ? std::optional<std::string>(host_root_) : Directory(relative.substr(0, sep));
  std::optional<std::string> result;
  if (parent) {
    std::string found = Match(*parent, sep == std::string::npos ? relative : relative.substr(sep + 1), true);
    if (!found.empty()) result = found;
  }
  dirs_[relative] = result;
  return result;
}

bool TreeProbe::HasFile(const std::string& host_dir, const std::string& name) {
  return !Match(host_dir, name, false).empty();
}

}  // namespace qvpicons
