// Existence tests below the picon tree's root for one lookup. The root is mapped onto the host
// once; every level below it is matched as the drive tree matches names (an exact name first,
// else a name that differs only in letter case), and each folder is resolved and listed at most
// once per lookup, so the eight candidate folders of an address share their common levels.
// Listings are also kept across lookups for folders that have not changed since (same inode and
// modification time, and a modification time older than two seconds, so a change made in the
// same clock tick as the listing is never missed).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvpicons {

class TreeProbe {
 public:
  explicit TreeProbe(const std::string& dos_root);
  // Whether the root is an existing directory.
  bool RootExists() const { return root_exists_; }
  // The host path of a directory below the root (levels separated by backslashes), or nullopt
  // when it does not exist.
  std::optional<std::string> Directory(const std::string& relative);
  // Whether the directory (a host path from Directory) holds a regular file of that name.
  bool HasFile(const std::string& host_dir, const std::string& name);

 private:
  // The entry of folder host_dir whose name equals name without regard to case ("" when none).
  std::string Match(const std::string& host_dir, const std::string& name, bool want_dir);
  // The folder's entries by their lower-case names; null when the folder cannot be read.
  const std::multimap<std::string, std::string>* Listing(const std::string& host_dir);

  std::string host_root_;
  bool root_exists_ = false;
  std::map<std::string, std::optional<std::string>> dirs_;
  std::map<std::string, std::shared_ptr<const std::multimap<std::string, std::string>>> listings_;
};

}  // namespace qvpicons
