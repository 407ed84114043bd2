// Directories, drives, directory searches, temporary files and the C run time's DOS calls.
#include <win/kernel.h>
#include <platform/dosfile.h>
#include <platform/paths.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Carries out DOS directory work on host folders: searches, current drive and folder, path
// splitting and joining, and temporary names. DOS names are turned into host paths before the
// system is asked, and results are turned back where a caller sees them. A search keeps its whole
// state in the caller's find_t: _dos_findfirst fills it, and each _dos_findnext continues from the
// last name stored there. Errors go to the per-thread DOS error, to errno, or to both, depending
// on the call.
void set_error(int dos) { *qv_doserrno() = dos; }

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_dir(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Same packing as OpenFile's stamps, with seconds halved to fit five bits: 14:30:45 gives 14 << 11
// | 30 << 5 | 22 = 28672 + 960 + 22 = 29654, which reads back as 44 seconds.
void dos_stamp(time_t t, unsigned* date, unsigned* tim) {
  struct tm tm;
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    *date = (1 << 5) | 1;
    *tim = 0;
    return;
  }
  *date = static_cast<unsigned>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *tim = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Entries come in this order: ".", "..", then names without regard to case.
int name_order(const char* a, const char* b) {
  auto rank = [](const char* s) { return strcmp(s, ".") == 0 ? 0 : strcmp(s, "..") == 0 ? 1 : 2; };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra - rb;
  int c = strcasecmp(a, b);
  // The case-sensitive tie-break keeps "README" and "Readme" distinct. If they compared equal, the
  // search would step over one of them after returning the other.
  return c ? c : strcmp(a, b);
}

// The next entry after record->qv_last that matches; fills the record. 0 or a DOS error.
unsigned find_next_entry(find_t* rec) {
  // Each call reads the whole folder and keeps the smallest matching name above qv_last, so no
  // directory stays open between calls and a search may be dropped at any point. With B, a and C
  // in the folder and "a" returned last, "a" is passed over and B wins over C.
  DIR* d = opendir(rec->qv_dir);
  if (!d) return DOSERR_PATH_NOT_FOUND;
  std::string best;
  unsigned best_attr = 0;
  struct stat best_sb{};
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    bool dot = strcmp(n, ".") == 0 || strcmp(n, "..") == 0;
    if (dot && rec->qv_root) continue;
    // The name tests come before stat, so only entries that could still win cost a system call.
    if (rec->qv_last[0] && name_order(n, rec->qv_last) <= 0) continue;
    if (!best.empty() && name_order(n, best.c_str()) >= 0) continue;
    if (!platform::dos_wildcard_match(rec->qv_pattern, n)) continue;
    std::string full = std::string(rec->qv_dir) + "/" + n;
    struct stat sb;
    // stat follows links, so a link whose target is gone is left out.
    if (stat(full.c_str(), &sb) != 0) continue;
    unsigned attr = 0;
    if (S_ISDIR(sb.st_mode)) attr |= _A_SUBDIR;
    else if (S_ISREG(sb.st_mode)) attr |= _A_ARCH;
    else continue;  // devices, pipes and sockets are not DOS files
    // Read-only comes from the owner's write permission alone, and hidden from a leading dot in
    // the host name.
    if (!(sb.st_mode & S_IWUSR)) attr |= _A_RDONLY;
    if (n[0] == '.' && !dot) attr |= _A_HIDDEN;
    // Hidden, system and directory entries only when the mask asks for them.
    if (attr & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR) & ~rec->qv_attrib) continue;
    best = n;
    best_attr = attr;
    best_sb = sb;
  }
  closedir(d);
  if (best.empty()) return DOSERR_NO_MORE_FILES;
  rec->attrib = static_cast<char>(best_attr);
  dos_stamp(best_sb.st_mtime, &rec->wr_date, &rec->wr_time);
  rec->size = S_ISDIR(best_sb.st_mode) ? 0 : static_cast<long>(best_sb.st_size);
  lstrcpyn(rec->name, best.c_str(), sizeof rec->name);
  // This is the search position: the next call looks for names ordered after it.
  lstrcpyn(rec->qv_last, best.c_str(), sizeof rec->qv_last);
  return 0;
}

// Moved on by each numbering run in GetTempFileName, so calls within the same second start from
// different numbers.
std::atomic<unsigned> g_temp_seed{0};

// The TEMP (or TMP) folder as a host path, "" when none is set or it does not exist.
std::string temp_folder_host() {
  for (const char* var : {"TEMP", "TMP"}) {
    const char* v = getenv(var);
    if (!v || !*v) continue;
    std::string host = platform::dos_to_host(v);
    // A variable that names a missing folder is passed over, so TMP can still serve when TEMP is
    // stale.
    if (!host.empty() && is_dir(host)) return host;
  }
  return "";
}

// With a null buffer the result comes from malloc, at least size bytes long, and the caller must
// free it. A given buffer needs room for the terminator: "C:\A" fits in 5 bytes, while 4 fails
// with ERANGE and leaves the buffer untouched.
char* dup_or_copy(char* buffer, size_t size, const std::string& text) {
  if (!buffer) {
    size_t n = size > text.size() + 1 ? size : text.size() + 1;
    buffer = static_cast<char*>(malloc(n));
    if (!buffer) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (text.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

// Sets errno and the DOS error together and returns -1, so callers can return its result directly.
int fail_errno(int err) {
  errno = err;
  set_error(platform::dos_error_from_errno(err));
  return -1;
}

// Returns the length without the terminator on success, or the size needed with it when the buffer
// is null or too small. "C:\WINDOWS" gives 10 with a buffer of 11 bytes and 11 with one of 10.
UINT copy_dir_name(const char* text, LPSTR buffer, UINT size) {
  UINT len = static_cast<UINT>(strlen(text));
  if (!buffer || size < len + 1) return len + 1;
  memcpy(buffer, text, len + 1);
  return len;
}

}  // namespace

QV_CAPI unsigned _dos_findfirst(const char* pattern, unsigned attributes, struct find_t* record) {
  if (!pattern || !record || !*pattern) {
    set_error(DOSERR_FILE_NOT_FOUND);
    return DOSERR_FILE_NOT_FOUND;
  }
  // Split into folder and name pattern.
  const char* last = nullptr;
  for (const char* p = pattern; *p; ++p)
    if (is_sep(*p)) last = p;
  // The folder part keeps its separator or drive colon: "\*.TXT" splits into "\" and "*.TXT", and
  // "C:*.TXT" into "C:" and "*.TXT".
  const char* name_start = last ? last + 1 : (pattern[0] && pattern[1] == ':') ? pattern + 2 : pattern;
  std::string name(name_start);
  std::string dir(pattern, name_start);
  if (name.empty() || name.size() >= sizeof record->qv_pattern) {
    set_error(DOSERR_FILE_NOT_FOUND);
    return DOSERR_FILE_NOT_FOUND;
  }
  std::string host = platform::dos_to_host(dir.empty() ? "." : dir.c_str());
  // Lengths are checked before copying, because a folder path cut short could name a different
  // folder.
  if (host.empty() || !is_dir(host) || host.size() >= sizeof record->qv_dir) {
    set_error(DOSERR_PATH_NOT_FOUND);
    return DOSERR_PATH_NOT_FOUND;
  }
  std::string dos_dir = platform::host_to_dos(host);
  // Clearing the record also empties qv_last, which makes the search start from the first name.
  memset(record, 0, sizeof *record);
  lstrcpyn(record->qv_dir, host.c_str(), sizeof record->qv_dir);
  lstrcpyn(record->qv_pattern, name.c_str(), sizeof record->qv_pattern);
  record->qv_attrib = attributes;
  // A drive's root, a UNC share and host folders outside the tree have no "." and "..".
  bool unc_share = dos_dir.rfind("\\\\", 0) == 0 && std::count(dos_dir.begin(), dos_dir.end(), '\\') <= 3;
  // Only a root such as "C:\" is three characters long with a colon second. For network names the
  // test above counts backslashes: "\\SRV\PUB" has three and is a share, "\\SRV\PUB\SUB" has four
  // and is an ordinary folder.
  bool drive_root = dos_dir.size() == 3 && dos_dir[1] == ':';
  record->qv_root = (dos_dir.empty() || drive_root || unc_share) ? 1 : 0;
  unsigned r = find_next_entry(record);
  // A first search that matches nothing reports file not found; no more files is kept for
  // _dos_findnext.
  if (r == DOSERR_NO_MORE_FILES) r = DOSERR_FILE_NOT_FOUND;
  set_error(static_cast<int>(r));
  return r;
}

QV_CAPI unsigned _dos_findnext(struct find_t* record) {
  // An empty qv_dir means the record holds no search, so it is answered as one that has ended.
  if (!record || !record->qv_dir[0]) {
    set_error(DOSERR_NO_MORE_FILES);
    return DOSERR_NO_MORE_FILES;
  }
  unsigned r = find_next_entry(record);
  set_error(static_cast<int>(r));
  return r;
}

QV_CAPI void _dos_getdrive(unsigned* drive) {
  if (drive) *drive = static_cast<unsigned>(platform::current_drive() + 1);
}

// There is no failure result: a number outside 1 to 26 changes nothing, and the count reported is
// 26 either way. Drives count from 1 here and from 0 in the platform calls, so C is 3 here and 2
// there.
QV_CAPI void _dos_setdrive(unsigned drive, unsigned* drive_count) {
  if (drive >= 1 && drive <= 26) platform::set_current_drive(static_cast<int>(drive) - 1);
  if (drive_count) *drive_count = 26;
}

QV_CAPI int _getdrive(void) { return platform::current_drive() + 1; }

QV_CAPI int _chdrive(int drive) {
  if (drive < 1 || drive > 26 || !platform::set_current_drive(drive - 1)) return fail_errno(EACCES);
  return 0;
}

QV_CAPI char* _getdcwd(int drive, char* buffer, int size) {
  // Drive 0 stands for the current drive, which is how _getcwd uses this function.
  if (drive == 0) drive = platform::current_drive() + 1;
  if (drive < 1 || drive > 26) {
    errno = EACCES;
    return nullptr;
  }
  // A size of zero or less is refused only with a caller's buffer; without one it just means
  // allocating what the text needs.
  if (buffer && size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::string text = std::string(1, static_cast<char>('A' + drive - 1)) + ":" + platform::current_directory(drive - 1);
  return dup_or_copy(buffer, size > 0 ? static_cast<size_t>(size) : 0, text);
}

QV_CAPI char* _getcwd(char* buffer, int size) { return _getdcwd(0, buffer, size); }

QV_CAPI int _chdir(const char* dos_dir) {
  if (!dos_dir || !platform::set_current_directory(dos_dir)) return fail_errno(ENOENT);
  return 0;
}

QV_CAPI int _mkdir(const char* dos_dir) {
  std::string host = dos_dir ? platform::dos_to_host(dos_dir) : std::string();
  if (host.empty()) return fail_errno(ENOENT);
  if (mkdir(host.c_str(), 0755) != 0) return fail_errno(errno);
  return 0;
}

QV_CAPI int _rmdir(const char* dos_dir) {
  std::string host = dos_dir ? platform::dos_to_host(dos_dir) : std::string();
  if (host.empty()) return fail_errno(ENOENT);
  if (rmdir(host.c_str()) != 0) return fail_errno(errno);
  return 0;
}

QV_CAPI int _unlink(const char* dos_name) { return dos_name ? platform::dos_remove(dos_name) : fail_errno(ENOENT); }

QV_CAPI int _access(const char* dos_name, int mode) {
  std::string host = dos_name ? platform::dos_to_host(dos_name) : std::string();
  if (host.empty()) return fail_errno(ENOENT);
  int m = F_OK;
  // Bit 2 asks for writing and bit 4 for reading, so mode 6 needs both and mode 0 only tests that
  // the name exists.
  if (mode & 2) m |= W_OK;
  if (mode & 4) m |= R_OK;
  if (access(host.c_str(), m) != 0) return fail_errno(errno);
  return 0;
}

QV_CAPI char* _fullpath(char* buffer, const char* dos_name, size_t size) {
  if (!dos_name || !*dos_name) dos_name = ".";
  std::string full = platform::dos_full_name(dos_name);
  if (full.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // When the buffer is to be allocated and no size is given, it gets at least _MAX_PATH bytes,
  // leaving the caller room to extend the path.
  return dup_or_copy(buffer, buffer ? size : (size ? size : _MAX_PATH), full);
}

// Splits "C:\DOS\EDIT.COM" into "C:", "\DOS\", "EDIT" and ".COM"; colon, separators and dot stay
// with their parts. Missing parts come back as empty strings, and a null output is skipped.
QV_CAPI void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  auto put = [](char* out, const std::string& s, size_t cap) {
    if (out) lstrcpyn(out, s.c_str(), static_cast<int>(cap));
  };
  std::string p = path ? path : "";
  std::string d, rest = p;
  if (p.size() >= 2 && p[1] == ':') {
    d = p.substr(0, 2);
    rest = p.substr(2);
  }
  size_t sep = rest.find_last_of("\\/");
  std::string directory = sep == std::string::npos ? "" : rest.substr(0, sep + 1);
  std::string base = sep == std::string::npos ? rest : rest.substr(sep + 1);
  // Searched in the last component only, so the dot in "A.B\C" does not start an extension. The
  // last dot counts: "A.B.C" has extension ".C".
  size_t dot = base.rfind('.');
  std::string name = dot == std::string::npos ? base : base.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : base.substr(dot);
  put(drive, d, _MAX_DRIVE);
  put(dir, directory, _MAX_DIR);
  put(fname, name, _MAX_FNAME);
  put(ext, extension, _MAX_EXT);
}

// Adds the colon, backslash and dot only where they are missing, so it takes the parts as
// _splitpath leaves them or bare. path must hold _MAX_PATH bytes, and a longer result is cut. The
// text is built completely before path is written.
QV_CAPI void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
  if (!path) return;
  std::string s;
  if (drive && *drive) {
    s += drive[0];
    s += ':';
  }
  if (dir && *dir) {
    s += dir;
    if (!is_sep(s.back())) s += '\\';
  }
  if (fname) s += fname;
  if (ext && *ext) {
    if (ext[0] != '.') s += '.';
    s += ext;
  }
  lstrcpyn(path, s.c_str(), _MAX_PATH);
}

QV_CAPI UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  platform::windows_directory_host();
  return copy_dir_name("C:\\WINDOWS", buffer, size);
}

QV_CAPI UINT GetSystemDirectory(LPSTR buffer, UINT size) {
  platform::system_directory_host();
  return copy_dir_name("C:\\WINDOWS\\SYSTEM", buffer, size);
}

// Drives count from 0 here: 2 looks for a folder "c" under the drive root. A missing folder gives
// 0; the first two letters are removable and the rest fixed.
QV_CAPI UINT GetDriveType(int drive) {
  if (drive < 0 || drive > 25) return 0;
  std::string folder = platform::drive_root() + "/" + std::string(1, static_cast<char>('a' + drive));
  if (!is_dir(folder)) return 0;
  return drive < 2 ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

QV_CAPI BYTE GetTempDrive(char) {
  std::string temp = temp_folder_host();
  if (!temp.empty()) {
    std::string dos = platform::host_to_dos(temp);
    // A temporary folder outside the lettered drives has no letter to give, so the current drive
    // is used.
    if (dos.size() >= 2 && dos[1] == ':') return static_cast<BYTE>(dos[0]);
  }
  return static_cast<BYTE>('A' + platform::current_drive());
}

QV_CAPI int GetTempFileName(BYTE drive_letter, LPCSTR prefix, UINT unique, LPSTR temp_file_name) {
  if (!temp_file_name) return 0;
  std::string folder;  // host path
  // TF_FORCEDRIVE skips the TEMP folder, so the file goes to the root of the drive asked for.
  std::string temp = (drive_letter & TF_FORCEDRIVE) ? std::string() : temp_folder_host();
  if (!temp.empty()) {
    folder = temp;
  } else {
    char letter = static_cast<char>(drive_letter & 0x7F);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // Anything that is not a letter, including 0, means the current drive.
    if (letter < 'A' || letter > 'Z') letter = static_cast<char>('A' + platform::current_drive());
    folder = platform::dos_to_host((std::string(1, letter) + ":\\").c_str());
  }
  if (folder.empty() || !is_dir(folder)) {
    temp_file_name[0] = '\0';
    return 0;
  }
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  for (char c : pre)
    if (is_sep(c) || c == ':' || static_cast<unsigned char>(c) < 0x20) pre.clear();
  // A tilde, up to three prefix characters and four hex digits fill the eight characters of a DOS
  // name: prefix "abc" with number 31 gives "~abc001F.TMP".
  auto name_for = [&](unsigned n) {
    char hex[8];
    snprintf(hex, sizeof hex, "%04X", n & 0xFFFF);
    return "~" + pre + hex + ".TMP";
  };
  // The caller's buffer holds 144 bytes, as Windows asks of it: a name that would not fit (a
  // TEMP outside the drive tree gives a long host path) fails rather than run past the buffer.
  constexpr size_t kTempNameBuffer = 144;
  auto report = [&](const std::string& host) {
    std::string dos = platform::host_to_dos(host);
    std::string shown = dos.empty() ? host : dos;
    if (shown.size() >= kTempNameBuffer) return false;
    memcpy(temp_file_name, shown.c_str(), shown.size() + 1);
    return true;
  };
  // With a number from the caller the name is only built: no file is created, and an existing one
  // is not noticed.
  if (unique != 0) {
    if (report(folder + "/" + name_for(unique))) return static_cast<int>(unique & 0xFFFF);
    temp_file_name[0] = '\0';
    return 0;
  }
  unsigned start = (static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()) * 2654435761u) +
                   g_temp_seed.fetch_add(7919);
  for (unsigned i = 0; i < 0x10000; ++i) {
    unsigned n = (start + i) & 0xFFFF;
    // Zero is skipped because a return of 0 means failure.
    if (n == 0) continue;
    std::string host = folder + "/" + name_for(n);
    // O_EXCL makes finding a free name and claiming it one step, so two programs cannot get the
    // same file. It stays behind empty for the caller to open.
    int fd = open(host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      if (report(host)) return static_cast<int>(n);
      // The name did not fit the caller's buffer, so the new file is removed. Other numbers give
      // names of the same length, so trying on is pointless.
      unlink(host.c_str());
      break;
    }
    // Only a name already taken is worth another number; an error such as an unwritable folder
    // would repeat for the rest.
    if (errno != EEXIST) break;
  }
  temp_file_name[0] = '\0';
  return 0;
}
