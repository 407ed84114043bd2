// DOS file handles (_lopen and friends), OpenFile, sharing modes and region locks.
#include <win/kernel.h>
#include <win/module.h>
#include <platform/clock.h>
#include <platform/dosfile.h>
#include <platform/paths.h>
#include <platform/sched.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#pragma weak GetModuleFileName

namespace {

// Keeps a process-wide table that maps small DOS handle numbers to host descriptors, and builds
// opening, reading, writing, seeking, closing and byte-range locking on it. Opens go through
// open_host, which checks sharing against the table and fills a free slot under one mutex; later
// calls turn the handle back into a descriptor or record under the same mutex. The sharing check
// sees only this process's opens, while region locks are also offered to the host. Failures of the
// handle calls leave a DOS error number in a per-thread variable, and OpenFile also writes its
// result into the caller's record.
constexpr int kFirstHandle = 5;  // 0..4 were DOS's standard handles
constexpr int kMaxHandles = 4096;

// A half-open byte range: it covers offset up to, but not including, offset + length.
struct Region {
  long long offset;
  long long length;
};

// One open handle. dev and ino identify the file itself, so two paths or links to the same file
// meet in the sharing and locking checks. The record does not close fd when destroyed; _lclose
// does that first.
struct OpenRecord {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  int access = 0;  // 0 read, 1 write, 2 both
  int share = 0;   // OF_SHARE_* bits
  std::vector<Region> locks;
};

// Guards the table and the records in it, including their lock lists. It is not recursive, so code
// holding it must not call fd_of, open_host or _lclose.
std::mutex g_mutex;
std::vector<std::unique_ptr<OpenRecord>>& table() {
  // Allocated once and never freed, so handles still work while other static objects are being
  // destroyed at exit.
  static auto* t = new std::vector<std::unique_ptr<OpenRecord>>;
  return *t;
}

thread_local int t_doserrno = 0;

void set_error(int dos) { t_doserrno = dos; }

// The caller must hold g_mutex. Handle 5 is slot 0 and handle 12 is slot 7. A number out of range
// and a closed slot both give null.
OpenRecord* record_of(HFILE h) {
  auto& t = table();
  if (h < kFirstHandle || h - kFirstHandle >= static_cast<int>(t.size())) return nullptr;
  return t[static_cast<size_t>(h - kFirstHandle)].get();
}

// The share values are alternatives, not independent bits, so they are compared whole. A value
// other than these three, such as OF_SHARE_COMPAT, denies nothing here.
bool denies_read(int share) { return share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_DENY_READ; }
bool denies_write(int share) { return share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_DENY_WRITE; }
bool reads(int access) { return access == OF_READ || access == OF_READWRITE; }
bool writes(int access) { return access == OF_WRITE || access == OF_READWRITE; }

// True when a new open (access, share) of the file conflicts with one already open.
bool share_conflict(dev_t dev, ino_t ino, int access, int share) {
  // The caller must hold g_mutex. The test runs both ways: what the earlier open denies against
  // the new access, then what the new open denies against the earlier access. A file held with
  // OF_SHARE_DENY_WRITE refuses a new OF_READWRITE, and a file already open for writing refuses a
  // new OF_SHARE_DENY_WRITE.
  for (auto& r : table()) {
    if (!r || r->dev != dev || r->ino != ino) continue;
    if ((denies_read(r->share) && reads(access)) || (denies_write(r->share) && writes(access))) return true;
    if ((denies_read(share) && reads(r->access)) || (denies_write(share) && writes(r->access))) return true;
  }
  return false;
}

// Opens a host path with DOS access and sharing; returns the HFILE or HFILE_ERROR with
// the DOS error in *dos_error.
HFILE open_host(const std::string& host, int access, int share, bool create, bool read_only_attr, int* dos_error) {
  *dos_error = 0;
  if (host.empty()) {
    *dos_error = DOSERR_PATH_NOT_FOUND;
    return HFILE_ERROR;
  }
  // Callers pass the low two mode bits, so 3 is the one value that can reach here without being an
  // access mode.
  if (access > 2) {
    *dos_error = DOSERR_INVALID_ACCESS;
    return HFILE_ERROR;
  }
  int flags = O_CLOEXEC;
  // A create opens for reading and writing whatever access was asked. O_TRUNC is left out, and the
  // file is emptied by ftruncate once it is open.
  if (create) flags |= O_RDWR | O_CREAT;
  else flags |= access == OF_READ ? O_RDONLY : (access == OF_WRITE ? O_WRONLY : O_RDWR);
  // Held to the end, so no other thread can open the same file or take the slot between the checks
  // and the moment the record is stored.
  std::lock_guard<std::mutex> g(g_mutex);
  struct stat sb;
  if (stat(host.c_str(), &sb) == 0) {
    if (S_ISDIR(sb.st_mode)) {
      *dos_error = DOSERR_ACCESS_DENIED;
      return HFILE_ERROR;
    }
    // Checked before the open, so a create that conflicts is refused while the old contents are
    // still there.
    if (share_conflict(sb.st_dev, sb.st_ino, create ? OF_READWRITE : access, share)) {
      *dos_error = DOSERR_SHARING_VIOLATION;
      return HFILE_ERROR;
    }
  }
  auto& t = table();
  // The lowest free slot is reused, so a closed handle's number comes back soon. The limit is
  // tested before open(), so a full table creates no file.
  size_t slot = 0;
  while (slot < t.size() && t[slot]) ++slot;
  if (slot >= static_cast<size_t>(kMaxHandles)) {
    *dos_error = DOSERR_TOO_MANY_OPEN_FILES;
    return HFILE_ERROR;
  }
  int fd = open(host.c_str(), flags, read_only_attr ? 0444 : 0644);
  if (fd < 0) {
    *dos_error = platform::dos_error_from_errno(errno);
    if (errno == ENOENT) {
      // DOS tells a missing folder from a missing file.
      std::string dir = host.substr(0, host.rfind('/'));
      struct stat db;
      // For "/c/docs/a.txt" this looks at "/c/docs": if that is missing too, the error becomes
      // path not found. An empty dir means the file sits directly under "/", which needs no test.
      if (!dir.empty() && stat(dir.c_str(), &db) != 0) *dos_error = DOSERR_PATH_NOT_FOUND;
    }
    return HFILE_ERROR;
  }
  if (create && ftruncate(fd, 0) != 0) {
    *dos_error = platform::dos_error_from_errno(errno);
    close(fd);
    return HFILE_ERROR;
  }
  // Read again from the descriptor, because a file just created had no identity at the earlier
  // stat.
  fstat(fd, &sb);
  auto rec = std::make_unique<OpenRecord>();
  rec->fd = fd;
  rec->dev = sb.st_dev;
  rec->ino = sb.st_ino;
  rec->access = create ? OF_READWRITE : access;
  rec->share = share;
  // When no slot was free, slot equals the table size and the table grows by one.
  if (slot == t.size()) t.push_back(nullptr);
  t[slot] = std::move(rec);
  return static_cast<HFILE>(slot) + kFirstHandle;
}

// The mutex is released on return, so the reads and writes that use the descriptor do not hold up
// other handles.
int fd_of(HFILE h) {
  std::lock_guard<std::mutex> g(g_mutex);
  OpenRecord* r = record_of(h);
  return r ? r->fd : -1;
}

// Repeats short reads until the count is met or the file ends, so a result below bytes means end
// of file. An error gives -1 even after some bytes have arrived.
long long read_all(int fd, char* buf, long long bytes) {
  long long done = 0;
  while (done < bytes) {
    ssize_t n = read(fd, buf + done, static_cast<size_t>(bytes - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

long long write_all(int fd, const char* buf, long long bytes) {
  if (bytes == 0) {
    // A write of no bytes cuts the file at the current position, as DOS did.
    off_t pos = lseek(fd, 0, SEEK_CUR);
    // The cut can also lengthen: at position 100 in a 40-byte file, the file grows to 100 bytes.
    if (pos < 0 || ftruncate(fd, pos) != 0) return -1;
    return 0;
  }
  long long done = 0;
  while (done < bytes) {
    ssize_t n = write(fd, buf + done, static_cast<size_t>(bytes - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Unlike read_all, an error after some progress reports the bytes already written; -1 means
      // nothing was written.
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

// Packs local time into DOS's two 16-bit fields. August 24 with tm_year 95 gives 15 << 9 | 8 << 5
// | 24 = 7680 + 256 + 24 = 7960. Years before 1980 cannot be expressed and become the first day of
// 1980.
void dos_date_time(time_t t, unsigned* date, unsigned* tim) {
  struct tm tm;
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    *date = (1 << 5) | 1;  // 1980-01-01
    *tim = 0;
    return;
  }
  *date = static_cast<unsigned>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *tim = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// A drive prefix counts as a path, so "C:FOO.TXT" is not bare and OpenFile does not search for it.
bool is_bare_name(const char* name) {
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  return true;
}

std::string program_directory() {
  char buf[4096] = {0};
  // The symbol is weak, so its address is null in a program linked without it, and the /proc link
  // below is used instead.
  if (GetModuleFileName) {
    HINSTANCE inst = nullptr;
    if (platform::Task* t = platform::task_of_this_thread()) inst = platform::task_instance(t);
    if (GetModuleFileName(inst, buf, sizeof buf) <= 0) buf[0] = '\0';
  }
  if (!buf[0]) {
    // readlink adds no terminator, hence the byte kept free and the explicit zero after it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = '\0';
  }
  std::string p = buf;
  if (p.empty()) return "";
  // The module name may be in DOS form, while the /proc link gives a host path; only the former
  // needs converting.
  if (p[0] != '/') p = platform::dos_to_host(p.c_str());
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

// The DOS name to report for a host path: its DOS form when it is under the root.
std::string reported_name(const std::string& host, const char* asked) {
  std::string dos = platform::host_to_dos(host);
  if (!dos.empty()) return dos;
  // A file outside the DOS tree is reported by its absolute host path; a relative host path falls
  // back to the full form of the name asked for.
  if (host.size() && host[0] == '/') return host;
  return platform::dos_full_name(asked);
}

// Leaves the reserved bytes alone, because they hold the time stamp that a later OF_VERIFY
// compares. A name starting with two backslashes is a network path and is marked as not on a fixed
// disk.
void fill_record(LPOFSTRUCT ofs, const std::string& full, UINT error) {
  ofs->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
  ofs->fFixedDisk = (full.size() > 1 && full[0] == '\\' && full[1] == '\\') ? 0 : 1;
  ofs->nErrCode = error;
  lstrcpyn(ofs->szPathName, full.c_str(), OFS_MAXPATHNAME);
}

// Touching ranges do not overlap: offset 0 length 10 and offset 10 length 5 fail the second test,
// since 10 < 10 is false.
bool regions_overlap(const Region& a, const Region& b) {
  return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

}  // namespace

namespace platform {

int hfile_descriptor(HFILE file) { return fd_of(file); }

int dos_remove(const char* dos_name) {
  std::string host = dos_to_host(dos_name);
  struct stat sb;
  // lstat looks at a symbolic link itself, matching unlink, which removes the link and not its
  // target.
  if (host.empty() || lstat(host.c_str(), &sb) != 0) {
    errno = host.empty() ? ENOENT : errno;
    set_error(dos_error_from_errno(errno));
    return -1;
  }
  if (S_ISDIR(sb.st_mode)) {
    errno = EACCES;
    set_error(DOSERR_ACCESS_DENIED);
    return -1;
  }
  if (unlink(host.c_str()) != 0) {
    set_error(dos_error_from_errno(errno));
    return -1;
  }
  return 0;
}

int dos_rename(const char* old_dos_name, const char* new_dos_name) {
  std::string from = dos_to_host(old_dos_name);
  std::string to = dos_to_host(new_dos_name);
  if (from.empty() || to.empty()) {
    errno = ENOENT;
    set_error(DOSERR_PATH_NOT_FOUND);
    return -1;
  }
  // DOS never replaces an existing file by renaming onto it.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // The taken name is reported as access denied, in errno as well as in the DOS error.
    if (errno == EEXIST) {
      errno = EACCES;
      set_error(DOSERR_ACCESS_DENIED);
    } else {
      set_error(dos_error_from_errno(errno));
    }
    return -1;
  }
  return 0;
}

}  // namespace platform

// The address belongs to the calling thread's own variable, so another thread must fetch its own.
QV_CAPI int* qv_doserrno(void) { return &t_doserrno; }

QV_CAPI HFILE _lopen(LPCSTR path, int mode) {
  int err;
  HFILE h = open_host(path ? platform::dos_to_host(path) : std::string(), mode & 0x3, mode & 0x70, false, false, &err);
  // err is 0 after a successful open, so this also clears an older error; the read and write calls
  // leave it alone on success.
  set_error(err);
  return h;
}

// Only bit 0 of attribute, read-only, is used. It sets the permissions of a newly made file, while
// the handle returned can still write.
QV_CAPI HFILE _lcreat(LPCSTR path, int attribute) {
  int err;
  HFILE h = open_host(path ? platform::dos_to_host(path) : std::string(), OF_READWRITE, OF_SHARE_COMPAT, true,
                      (attribute & 1) != 0, &err);
  set_error(err);
  return h;
}

QV_CAPI UINT _lread(HFILE file, void* buffer, UINT bytes) {
  long r = _hread(file, buffer, static_cast<long>(bytes));
  return r < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(r);
}

QV_CAPI UINT _lwrite(HFILE file, const void* buffer, UINT bytes) {
  long r = _hwrite(file, buffer, static_cast<long>(bytes));
  return r < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(r);
}

QV_CAPI long _hread(HFILE file, void* buffer, long bytes) {
  int fd = fd_of(file);
  if (fd < 0) {
    set_error(DOSERR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  if (bytes < 0 || (bytes > 0 && !buffer)) {
    set_error(DOSERR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  long long n = read_all(fd, static_cast<char*>(buffer), bytes);
  if (n < 0) {
    set_error(platform::dos_error_from_errno(errno));
    return HFILE_ERROR;
  }
  return static_cast<long>(n);
}

QV_CAPI long _hwrite(HFILE file, const void* buffer, long bytes) {
  int fd = fd_of(file);
  if (fd < 0) {
    set_error(DOSERR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  if (bytes < 0 || (bytes > 0 && !buffer)) {
    set_error(DOSERR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  long long n = write_all(fd, static_cast<const char*>(buffer), bytes);
  if (n < 0) {
    set_error(platform::dos_error_from_errno(errno));
    return HFILE_ERROR;
  }
  return static_cast<long>(n);
}

QV_CAPI LONG _llseek(HFILE file, LONG offset, int origin) {
  int fd = fd_of(file);
  if (fd < 0) {
    set_error(DOSERR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    set_error(DOSERR_INVALID_FUNCTION);
    return HFILE_ERROR;
  }
  // Remembered because the host accepts positions beyond what a LONG result can carry. From
  // 0x7FFFFFF0, a move of 0x20 lands on 0x80000010 and has to be undone.
  off_t cur = lseek(fd, 0, SEEK_CUR);
  off_t pos = lseek(fd, offset, whence);
  if (pos < 0 || pos > 0x7FFFFFFF) {
    if (cur >= 0) lseek(fd, cur, SEEK_SET);  // a refused move leaves the position alone
    set_error(DOSERR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  return static_cast<LONG>(pos);
}

QV_CAPI HFILE _lclose(HFILE file) {
  std::lock_guard<std::mutex> g(g_mutex);
  OpenRecord* r = record_of(file);
  if (!r) {
    set_error(DOSERR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  close(r->fd);  // also drops the descriptor's region locks
  // The slot is emptied, not erased, so the other handles keep their numbers.
  table()[static_cast<size_t>(file - kFirstHandle)].reset();
  return 0;
}

QV_CAPI HFILE OpenFile(LPCSTR file_name, LPOFSTRUCT record, UINT style) {
  if (!record) return HFILE_ERROR;
  // Copied out first, since fill_record overwrites szPathName in the same record.
  std::string name = (style & OF_REOPEN) ? std::string(record->szPathName) : std::string(file_name ? file_name : "");
  if (name.empty()) {
    fill_record(record, "", DOSERR_FILE_NOT_FOUND);
    return HFILE_ERROR;
  }
  // Parsing only works out the full name; no file is looked up or opened.
  if (style & OF_PARSE) {
    std::string full = platform::dos_full_name(name.c_str());
    if (full.empty()) {
      fill_record(record, "", DOSERR_PATH_NOT_FOUND);
      return HFILE_ERROR;
    }
    fill_record(record, full, 0);
    return 0;
  }
  std::string host;
  // A new file is not searched for, so a bare name with OF_CREATE goes where dos_to_host places it
  // and not onto a file found elsewhere.
  if (is_bare_name(name.c_str()) && !(style & OF_CREATE)) {
    host = platform::search_file(name.c_str(), program_directory());
    if (host.empty()) {
      fill_record(record, platform::dos_full_name(name.c_str()), DOSERR_FILE_NOT_FOUND);
      return HFILE_ERROR;
    }
  } else {
    host = platform::dos_to_host(name.c_str());
  }
  std::string full = host.empty() ? std::string() : reported_name(host, name.c_str());
  if (host.empty()) {
    fill_record(record, "", DOSERR_PATH_NOT_FOUND);
    return HFILE_ERROR;
  }
  if (style & OF_DELETE) {
    if (unlink(host.c_str()) != 0) {
      fill_record(record, full, static_cast<UINT>(platform::dos_error_from_errno(errno)));
      return HFILE_ERROR;
    }
    fill_record(record, full, 0);
    return 1;
  }
  struct stat sb;
  bool existed = stat(host.c_str(), &sb) == 0;
  // Compares the file's present stamp with the one an earlier OpenFile left in the record. A
  // missing file skips this and fails in open_host.
  if ((style & OF_VERIFY) && (style & OF_REOPEN) && existed) {
    unsigned date, tim;
    dos_date_time(sb.st_mtime, &date, &tim);
    BYTE stamp[4] = {static_cast<BYTE>(date & 0xFF), static_cast<BYTE>(date >> 8), static_cast<BYTE>(tim & 0xFF),
                     static_cast<BYTE>(tim >> 8)};
    if (memcmp(stamp, record->reserved, 4) != 0) {
      fill_record(record, full, DOSERR_FILE_NOT_FOUND);
      return HFILE_ERROR;
    }
  }
  int err;
  HFILE h = open_host(host, static_cast<int>(style & 0x3), static_cast<int>(style & 0x70), (style & OF_CREATE) != 0,
                      false, &err);
  if (h == HFILE_ERROR) {
    fill_record(record, full, static_cast<UINT>(err));
    set_error(err);
    return HFILE_ERROR;
  }
  fill_record(record, full, 0);
  // Stores date then time, low byte first, in the layout the OF_VERIFY comparison builds: date
  // 7960 is 0x1F18 and is kept as 0x18, 0x1F.
  if (fstat(fd_of(h), &sb) == 0) {
    unsigned date, tim;
    dos_date_time(sb.st_mtime, &date, &tim);
    record->reserved[0] = static_cast<BYTE>(date & 0xFF);
    record->reserved[1] = static_cast<BYTE>(date >> 8);
    record->reserved[2] = static_cast<BYTE>(tim & 0xFF);
    record->reserved[3] = static_cast<BYTE>(tim >> 8);
  }
  // The file has really been opened by now, so the existence test also fails on a sharing or
  // access refusal.
  if (style & OF_EXIST) {
    _lclose(h);
    return 1;
  }
  return h;
}

QV_CAPI int _locking(int file, int mode, long bytes) {
  if (mode < LK_UNLCK || mode > LK_NBRLCK || bytes < 0) {
    errno = EINVAL;
    set_error(DOSERR_INVALID_PARAMETER);
    return -1;
  }
  // The waiting modes try ten times with a second between tries, about nine seconds in all; the
  // others try once.
  int attempts = (mode == LK_LOCK || mode == LK_RLCK) ? 10 : 1;
  for (int attempt = 0;; ++attempt) {
    {
      std::lock_guard<std::mutex> g(g_mutex);
      // Looked up afresh on each try, because the mutex is released during the wait and the handle
      // may be closed or its position moved meanwhile.
      OpenRecord* r = record_of(file);
      if (!r) {
        errno = EBADF;
        set_error(DOSERR_INVALID_HANDLE);
        return -1;
      }
      off_t pos = lseek(r->fd, 0, SEEK_CUR);
      Region want{static_cast<long long>(pos), static_cast<long long>(bytes)};
      if (mode == LK_UNLCK) {
        // DOS unlocks only a region exactly as it was locked.
        for (size_t i = 0; i < r->locks.size(); ++i) {
          if (r->locks[i].offset == want.offset && r->locks[i].length == want.length) {
            struct flock fl{};
            fl.l_type = F_UNLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = want.offset;
            fl.l_len = want.length;
            fcntl(r->fd, F_OFD_SETLK, &fl);
            r->locks.erase(r->locks.begin() + static_cast<long>(i));
            return 0;
          }
        }
        errno = EACCES;
        set_error(DOSERR_LOCK_VIOLATION);
        return -1;
      }
      // A zero length must stop here: to fcntl it would mean everything up to the end of the file.
      if (bytes == 0) return 0;
      bool conflict = false;
      // The handle's own locks are included, so locking the same bytes twice through one handle is
      // a conflict.
      for (auto& other : table()) {
        if (!other || other->dev != r->dev || other->ino != r->ino) continue;
        for (const Region& held : other->locks)
          if (regions_overlap(held, want)) conflict = true;
      }
      if (!conflict) {
        // Also held against other processes, when the host allows it.
        struct flock fl{};
        // The host grants a write lock only on a descriptor open for writing, so a read-only
        // handle takes a read lock.
        fl.l_type = writes(r->access) ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = want.offset;
        fl.l_len = want.length;
        // Only a lock held elsewhere counts as a conflict. On any other failure, such as a file
        // system without locks, the region is still recorded in the table.
        if (fcntl(r->fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES)) conflict = true;
      }
      if (!conflict) {
        r->locks.push_back(want);
        return 0;
      }
    }
    if (attempt + 1 >= attempts) break;
    // Wait a second before trying again; other tasks run meanwhile when this is a task.
    if (platform::task_of_this_thread() && !platform::clock_is_manual()) {
      uint64_t until = platform::now_ms() + 1000;
      while (platform::now_ms() < until) platform::task_wait(until);
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  errno = attempts > 1 ? EDEADLK : EACCES;
  set_error(DOSERR_LOCK_VIOLATION);
  return -1;
}
