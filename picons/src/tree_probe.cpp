// Existence tests below the picon tree's root, one folder resolution and one listing per folder
// and lookup (see tree_probe.h).
#include "tree_probe.h"

#include <platform/ascii.h>
#include <platform/paths.h>

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <unordered_map>

namespace qvpicons {
namespace {

// Resolves a backslash path below the root to a host path, one level at a time, and tests for
// files there. Directory asks for the parent first, Match picks the entry that fits the name, and
// Listing supplies the folder's entries. A probe's own maps remember hits and misses for its whole
// life, while a process-wide cache behind a mutex shares listings between probes. The probe's maps
// have no lock, so one probe must not serve two threads at once.
bool IsKind(const std::string& host, bool want_dir) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  return want_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

// A root that maps to an empty host path counts as missing, and Directory then answers nullopt for
// every path.
TreeProbe::TreeProbe(const std::string& dos_root) : host_root_(platform::dos_to_host(dos_root.c_str())) {
  root_exists_ = !host_root_.empty() && IsKind(host_root_, true);
}

namespace {

using Names = std::multimap<std::string, std::string>;

// Device, inode and modification time must all match before a listing is reused, so another folder
// put at the same path is read afresh.
struct CachedListing {
  dev_t dev;
  ino_t ino;
  timespec mtime;
  std::shared_ptr<const Names> names;
};

std::mutex g_cache_mutex;
// Call with g_cache_mutex held. The map is never deleted, so it stays valid while static objects
// are destroyed at exit.
std::unordered_map<std::string, CachedListing>& listing_cache() {
  static auto* c = new std::unordered_map<std::string, CachedListing>;
  return *c;
}
constexpr size_t kMaxCachedListings = 4096;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// The pointer stays valid as long as the probe, whose listings_ shares ownership. A folder that
// opendir cannot open gives an empty listing rather than null; Match finds nothing either way.
const Names* TreeProbe::Listing(const std::string& host_dir) {
  auto it = listings_.find(host_dir);
  if (it != listings_.end()) return it->second.get();
  std::shared_ptr<const Names> names;
  struct stat st;
  if (::stat(host_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are compared: a folder changed at 100.9 is not settled at 101.9 (difference 1)
    // but is at 102.1 (difference 2).
    const bool settled = now.tv_sec - st.st_mtim.tv_sec >= 2;
    {
      std::lock_guard<std::mutex> g(g_cache_mutex);
      auto c = listing_cache().find(host_dir);
      if (c != listing_cache().end() && settled && c->second.dev == st.st_dev && c->second.ino == st.st_ino &&
          same_time(c->second.mtime, st.st_mtim))
        names = c->second.names;
    }
    if (!names) {
      // A multimap, because names such as "Face.gif" and "face.gif" can both exist and share one
      // lower-case key.
      auto fresh = std::make_shared<Names>();
      if (DIR* d = ::opendir(host_dir.c_str())) {
        while (dirent* e = ::readdir(d)) fresh->emplace(platform::ascii::lower(e->d_name), e->d_name);
        ::closedir(d);
      }
      names = fresh;
      if (settled) {
        std::lock_guard<std::mutex> g(g_cache_mutex);
        // A full cache is emptied at once; probes still using a listing keep it alive through
        // their shared pointer.
        if (listing_cache().size() >= kMaxCachedListings) listing_cache().clear();
        // Stored with the time taken before the folder was read, so a change during the reading
        // shows as a different time at the next lookup.
        listing_cache()[host_dir] = {st.st_dev, st.st_ino, st.st_mtim, names};
      }
    }
  }
  // A null result is stored as well, so this probe does not test a missing folder again.
  listings_[host_dir] = names;
  return names.get();
}

// One listing answers every name of a folder: a name is there when its folder holds an entry
// of that name in any letter case, the exact spelling tried first.
std::string TreeProbe::Match(const std::string& host_dir, const std::string& name, bool want_dir) {
  const Names* names = Listing(host_dir);
  if (!names) return std::string();
  auto range = names->equal_range(platform::ascii::lower(name));
  for (auto e = range.first; e != range.second; ++e)
    if (e->second == name && IsKind(host_dir + "/" + name, want_dir)) return host_dir + "/" + name;
  // Also reached when the exact name is of the wrong kind: with a file "com" and a directory
  // "COM", a search for directory "com" returns "COM".
  for (auto e = range.first; e != range.second; ++e)
    if (e->second != name && IsKind(host_dir + "/" + e->second, want_dir)) return host_dir + "/" + e->second;
  return std::string();
}

// Recurses from the right: "com\acme\ann" needs "com\acme", which needs "com". Each prefix is
// remembered, so fallbacks that climb the tree reuse the levels already resolved.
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
  // With no parent the result is nullopt, stored without listing anything.
  dirs_[relative] = result;
  return result;
}

bool TreeProbe::HasFile(const std::string& host_dir, const std::string& name) {
  return !Match(host_dir, name, false).empty();
}

}  // namespace qvpicons
