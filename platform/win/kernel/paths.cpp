// DOS and UNC names on the drive tree, and the current drive and directory of each task.
#include <platform/ascii.h>
#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/testing.h>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

std::mutex g_root_mutex;
std::string g_root_override;
// Bumped when a test points the root elsewhere (or back at QV_ROOT); each thread keeps the root
// it made of the generation it saw, so the common lookup takes no lock and makes no string.
std::atomic<unsigned> g_root_generation{1};

// Current drive and directories of one task (or of the desktop when the caller is no task).
struct DriveState {
  unsigned generation = 0;
  int drive = 2;  // C:
  std::string dirs[26];
  void reset(unsigned gen) {
    generation = gen;
    drive = 2;
    for (auto& d : dirs) d.assign(1, '\\');
  }
};

DriveState g_desktop_state;
int g_state_slot = -1;
std::mutex g_state_mutex;

void destroy_state(void* p) { delete static_cast<DriveState*>(p); }

unsigned root_generation() { return g_root_generation.load(std::memory_order_acquire); }

// The running task's drive state; a thread that calls in becomes a task of the desktop. A new
// task starts on the desktop's default, C:\ .
DriveState& state() {
  unsigned gen = root_generation();
  Task* t = current_task();
  DriveState* st = &g_desktop_state;
  if (t) {
    {
      std::lock_guard<std::mutex> g(g_state_mutex);
      if (g_state_slot < 0) g_state_slot = register_task_slot(&destroy_state);
    }
    st = static_cast<DriveState*>(task_slot(t, g_state_slot));
    if (!st) {
      st = new DriveState;
      set_task_slot(t, g_state_slot, st);
    }
  }
  if (st->generation != gen) st->reset(gen);
  return *st;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool path_exists(const std::string& p) {
  struct stat sb;
  return lstat(p.c_str(), &sb) == 0;
}

bool is_dir(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Folded names of the folders looked up lately, each checked against the folder's change
// time, so repeated lookups of the same names cost a stat instead of a directory scan.
struct FolderNames {
  long long mtime_ns = -1;
  ino_t ino = 0;
  std::unordered_map<std::string, std::string> by_folded;
};
std::mutex g_folder_mutex;
std::unordered_map<std::string, FolderNames>& folder_cache() {
  static auto* c = new std::unordered_map<std::string, FolderNames>;
  return *c;
}

std::string fold_name(const std::string& s) { return platform::ascii::lower(s); }

// The name in folder dir that equals name without regard to case ("" when none).
std::string find_in_dir(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (path_exists(exact)) return name;
  struct stat sb;
  if (stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return "";
  long long mtime = static_cast<long long>(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec;
  std::lock_guard<std::mutex> g(g_folder_mutex);
  auto& cache = folder_cache();
  auto it = cache.find(dir);
  if (it == cache.end() || it->second.mtime_ns != mtime || it->second.ino != sb.st_ino) {
    if (cache.size() > 512) cache.clear();
    FolderNames names;
    names.mtime_ns = mtime;
    names.ino = sb.st_ino;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) names.by_folded.emplace(fold_name(e->d_name), e->d_name);
      closedir(d);
    }
    it = cache.insert_or_assign(dir, std::move(names)).first;
  }
  auto found = it->second.by_folded.find(fold_name(name));
  if (found == it->second.by_folded.end()) return "";
  // The folder may have changed within its time stamp's resolution: check the name.
  if (!path_exists(dir + "/" + found->second)) {
    cache.erase(it);
    return "";
  }
  return found->second;
}

std::vector<std::string> split_components(const char* s) {
  std::vector<std::string> parts;
  std::string cur;
  for (; *s; ++s) {
    if (is_sep(*s)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += *s;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Applies "." and ".." to components (".." at the top stays at the top).
void push_components(std::vector<std::string>& out, const std::vector<std::string>& in) {
  for (const auto& c : in) {
    if (c == ".") continue;
    if (c == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(c);
  }
}

// A parsed DOS name: a drive (0..25) or a UNC server and share, and the components below.
struct DosName {
  bool unc = false;
  int drive = -1;
  std::string server, share;
  std::vector<std::string> parts;
};

bool has_bad_chars(const char* s) {
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == '<' || c == '>' || c == '|' || c == '"') return true;
  }
  return false;
}

bool parse_dos_name(const char* name, DosName& out) {
  if (!name || !*name || has_bad_chars(name)) return false;
  if (is_sep(name[0]) && is_sep(name[1])) {
    std::vector<std::string> all = split_components(name + 2);
    if (all.size() < 2) return false;
    out.unc = true;
    out.server = all[0];
    out.share = all[1];
    if (out.server == "." || out.server == ".." || out.share == "." || out.share == "..") return false;
    push_components(out.parts, std::vector<std::string>(all.begin() + 2, all.end()));
    return true;
  }
  const char* rest = name;
  DriveState& st = state();
  int drive = st.drive;
  if (name[0] && name[1] == ':') {
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    drive = letter - 'A';
    rest = name + 2;
  }
  out.drive = drive;
  if (!is_sep(rest[0])) push_components(out.parts, split_components(st.dirs[drive].c_str()));
  push_components(out.parts, split_components(rest));
  return true;
}

std::string drive_folder(int drive) {
  return drive_root() + "/" + std::string(1, static_cast<char>('a' + drive));
}

// Host path of a parsed name, matching existing components without regard to case.
std::string host_of(const DosName& n) {
  std::string base;
  std::vector<std::string> comps = n.parts;
  if (n.unc) {
    base = drive_root() + "/unc";
    comps.insert(comps.begin(), n.share);
    comps.insert(comps.begin(), n.server);
  } else {
    base = drive_folder(n.drive);
  }
  std::string path = base;
  bool matching = is_dir(base);
  for (const auto& c : comps) {
    if (matching) {
      std::string found = find_in_dir(path, c);
      if (found.empty()) {
        matching = false;
        path += "/" + c;
      } else {
        path += "/" + found;
        if (&c != &comps.back() && !is_dir(path)) matching = false;
      }
    } else {
      path += "/" + c;
    }
  }
  return path;
}

std::string dos_of(const DosName& n) {
  std::string s;
  if (n.unc) {
    s = "\\\\" + n.server + "\\" + n.share;
    for (const auto& c : n.parts) s += "\\" + c;
    return s;
  }
  s = std::string(1, static_cast<char>('A' + n.drive)) + ":";
  if (n.parts.empty()) return s + "\\";
  for (const auto& c : n.parts) s += "\\" + c;
  return s;
}

std::string default_root() {
  const char* env = getenv("QV_ROOT");
  if (env && *env) return env;
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.qvroot";
}

}  // namespace

const std::string& drive_root() {
  struct Kept {
    unsigned generation = 0;
    std::string root;
  };
  thread_local Kept kept;
  const unsigned generation = root_generation();
  if (kept.generation == generation) return kept.root;
  std::string root;
  {
    std::lock_guard<std::mutex> g(g_root_mutex);
    root = g_root_override.empty() ? default_root() : g_root_override;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  {
    // Made once per root (a test's root is made by the test; QV_ROOT's on first use).
    static std::mutex made_mutex;
    static std::string* made = new std::string;
    std::lock_guard<std::mutex> g(made_mutex);
    if (*made != root) {
      std::error_code ec;
      if (!is_dir(root)) {
        std::filesystem::create_directories(root, ec);
        std::filesystem::create_directories(root + "/c", ec);
      }
      *made = root;
    }
  }
  kept.root = std::move(root);
  kept.generation = generation;
  return kept.root;
}

bool is_host_path(const char* name) {
  if (!name || name[0] != '/' || name[1] == '/') return false;
  const char* end = name + 1;
  while (*end && !is_sep(*end)) ++end;
  std::string first(name + 1, end);
  if (first.empty() || first == "." || first == "..") return false;
  if (!path_exists("/" + first)) return false;
  DriveState& st = state();
  std::string folder = drive_folder(st.drive);
  if (find_in_dir(folder, first).empty()) return true;
  // Both have the first folder: the name is the host's when its parent folder exists there
  // and not on the drive (a test's fixture under /tmp while C: also has a TMP folder).
  std::string full(name);
  size_t slash = full.find_last_of("/\\");
  std::string parent = full.substr(0, slash);
  if (parent.empty() || !is_dir(parent)) return false;
  DosName n;
  n.drive = st.drive;
  push_components(n.parts, split_components(parent.c_str()));
  return !is_dir(host_of(n));
}

std::string dos_to_host(const char* dos_name) {
  if (!dos_name || !*dos_name) return "";
  if (is_host_path(dos_name)) return dos_name;
  DosName n;
  if (!parse_dos_name(dos_name, n)) return "";
  return host_of(n);
}

std::string dos_full_name(const char* dos_name) {
  if (!dos_name || !*dos_name) return "";
  if (is_host_path(dos_name)) {
    std::string d = host_to_dos(dos_name);
    return d.empty() ? std::string(dos_name) : d;
  }
  DosName n;
  if (!parse_dos_name(dos_name, n)) return "";
  return dos_of(n);
}

std::string host_to_dos(const std::string& host_path) {
  std::string root = drive_root();
  std::string p = host_path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.size() <= root.size() + 1 || p.compare(0, root.size(), root) != 0 || p[root.size()] != '/')
    return "";
  std::string rest = p.substr(root.size() + 1);
  std::vector<std::string> comps;
  push_components(comps, split_components(rest.c_str()));
  if (comps.empty()) return "";
  if (comps[0] == "unc") {
    if (comps.size() < 3) return "";
    std::string s = "\\\\" + comps[1] + "\\" + comps[2];
    for (size_t i = 3; i < comps.size(); ++i) s += "\\" + comps[i];
    return s;
  }
  if (comps[0].size() != 1 || comps[0][0] < 'a' || comps[0][0] > 'z') return "";
  std::string s = std::string(1, static_cast<char>(comps[0][0] - 'a' + 'A')) + ":";
  if (comps.size() == 1) return s + "\\";
  for (size_t i = 1; i < comps.size(); ++i) s += "\\" + comps[i];
  return s;
}

int current_drive() { return state().drive; }

bool set_current_drive(int drive) {
  if (drive < 0 || drive > 25) return false;
  if (!is_dir(drive_folder(drive))) return false;
  state().drive = drive;
  return true;
}

std::string current_directory(int drive) {
  if (drive < 0 || drive > 25) return "";
  return state().dirs[drive];
}

bool set_current_directory(const char* dos_dir) {
  if (!dos_dir || !*dos_dir || is_host_path(dos_dir)) return false;
  DosName n;
  if (!parse_dos_name(dos_dir, n) || n.unc) return false;
  std::string host = host_of(n);
  if (!is_dir(host)) return false;
  // Keep the names as they are on disk, so the directory reads back in its real case.
  std::string dos = host_to_dos(host);
  std::string dir = dos.size() > 2 ? dos.substr(2) : "\\";
  state().dirs[n.drive] = dir;
  return true;
}

std::string windows_directory_host() {
  std::string host = dos_to_host("C:\\WINDOWS");
  std::error_code ec;
  if (!is_dir(host)) {
    std::filesystem::create_directories(host, ec);
    host = dos_to_host("C:\\WINDOWS");
  }
  return host;
}

std::string system_directory_host() {
  std::string host = dos_to_host("C:\\WINDOWS\\SYSTEM");
  std::error_code ec;
  if (!is_dir(host)) {
    windows_directory_host();
    std::filesystem::create_directories(dos_to_host("C:\\WINDOWS\\SYSTEM"), ec);
    host = dos_to_host("C:\\WINDOWS\\SYSTEM");
  }
  return host;
}

namespace {
std::string find_file_in_host_dir(const std::string& dir, const char* name) {
  if (dir.empty() || !is_dir(dir)) return "";
  std::string found = find_in_dir(dir, name);
  if (found.empty()) return "";
  std::string p = dir + "/" + found;
  return is_dir(p) ? "" : p;
}
}  // namespace

std::string search_file(const char* bare_name, const std::string& extra_dir) {
  if (!bare_name || !*bare_name) return "";
  for (const char* c = bare_name; *c; ++c)
    if (is_sep(*c) || *c == ':') return "";
  std::vector<std::string> dirs;
  dirs.push_back(dos_to_host("."));
  dirs.push_back(windows_directory_host());
  dirs.push_back(system_directory_host());
  if (!extra_dir.empty()) dirs.push_back(extra_dir);
  if (const char* path = getenv("PATH")) {
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
      size_t semi = all.find(';', start);
      std::string piece = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      start = semi == std::string::npos ? all.size() + 1 : semi + 1;
      if (piece.empty()) continue;
      if (piece[0] == '/') {
        // A host PATH: folders separated by ':'.
        size_t s2 = 0;
        while (s2 <= piece.size()) {
          size_t colon = piece.find(':', s2);
          std::string d = piece.substr(s2, colon == std::string::npos ? std::string::npos : colon - s2);
          s2 = colon == std::string::npos ? piece.size() + 1 : colon + 1;
          if (!d.empty()) dirs.push_back(d);
        }
      } else {
        std::string h = dos_to_host(piece.c_str());
        if (!h.empty()) dirs.push_back(h);
      }
    }
  }
  for (const auto& d : dirs) {
    std::string p = find_file_in_host_dir(d, bare_name);
    if (!p.empty()) return p;
  }
  return "";
}

namespace {
// '*' and '?' against a name, without regard to case; '?' also matches nothing at the end of
// the name part, as DOS did for "FILE????.TXT".
bool glob_match(const char* p, const char* n) {
  while (*p) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      for (const char* k = n; ; ++k) {
        if (glob_match(p, k)) return true;
        if (!*k) return false;
      }
    }
    if (*p == '?') {
      if (*n && *n != '.') {
        ++p;
        ++n;
        continue;
      }
      // A '?' past the end of the name part matches nothing.
      ++p;
      continue;
    }
    if (!*n) return false;
    if (platform::ascii::to_lower(*p) != platform::ascii::to_lower(*n)) return false;
    ++p;
    ++n;
  }
  return *n == '\0';
}
}  // namespace

bool dos_wildcard_match(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  std::string pat = pattern;
  if (pat == "*.*" || pat == "*") return true;
  if (pat.size() >= 2 && pat.compare(pat.size() - 2, 2, ".*") == 0) {
    // "NAME.*" also matches "NAME" (an empty extension).
    std::string stem = pat.substr(0, pat.size() - 2);
    if (strchr(name, '.') == nullptr && glob_match(stem.c_str(), name)) return true;
  }
  if (!pat.empty() && pat.back() == '.') {
    // "NAME." only matches names without an extension.
    if (strchr(name, '.') != nullptr) return false;
    pat.pop_back();
  }
  return glob_match(pat.c_str(), name);
}

int dos_error_from_errno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ENOTEMPTY: return 5;
    case EBADF: return 6;
    case EEXIST: return 80;
    case ENOSPC: return 112;
    case EINVAL: return 87;
    case ENXIO: case ENODEV: return 15;
    case EAGAIN: return 33;
    case EBUSY: return 32;
    default: return 31;  // general failure
  }
}

namespace testing {
void set_drive_root(const std::string& host_folder) {
  {
    std::lock_guard<std::mutex> g(g_root_mutex);
    g_root_override = host_folder;
    g_root_generation.fetch_add(1, std::memory_order_acq_rel);
  }
  if (!host_folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(host_folder, ec);
  }
}
}  // namespace testing

}  // namespace platform
