// Whole-file writes that never leave half a file: a temporary file beside the target, without a
// name while it is written, synced (unless the caller settles for safety against a killed writer
// only), then named and renamed over it (or, unsynced, exchanged with it).
#include <platform/clock.h>
#include <platform/dosfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// Swaps two names in one step. Renaming an unsynced file over another makes ext4 start writing
// the new file's data at once (its guard for replace-by-rename), which costs about a quarter of a
// millisecond for a settings file; exchanging the names is as atomic for anyone who opens the path
// and costs a fifth of that. False when the target does not exist yet or the file system cannot
// exchange, and the caller renames instead.
bool exchange_names(const char* from, const char* to) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

bool write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A leading dot and a ".~tmp" tail keep the temporary out of DOS directory searches; the
// writer's process number in it tells a stale temporary (its writer is gone) from a live one.
constexpr char kTempTail[] = ".~tmp";

// This process's number without a system call per write (getpid is one): kept, and taken
// again in a forked child.
pid_t process_id() {
  static pid_t id = [] {
    pthread_atfork(nullptr, nullptr, [] { id = getpid(); });
    return getpid();
  }();
  return id;
}

// The writer's own temporary name: one per file, process and thread, so that two threads never
// share one and a thread's next write of the file reuses the name (a fresh name per write
// would leave the directory cache a negative entry each time). A file under it can only be a
// stale one of a process that had the same number before.
std::string temporary_name(const std::string& dir, const std::string& base) {
  // The suffix is kept per thread, made again in a forked child (its process number differs).
  // It is a plain array, with no destructor, so a write made while the program ends (from a
  // static object's destructor, after the thread's own objects are gone) still reads it.
  thread_local pid_t made_in = 0;
  thread_local char suffix[32];
  const pid_t self = process_id();
  if (made_in != self) {
    std::snprintf(suffix, sizeof suffix, "%d-%d", static_cast<int>(self), static_cast<int>(gettid()));
    made_in = self;
  }
  return dir + "/." + base + kTempTail + suffix;
}

// Gives the unnamed file open on fd the name `name`: by the descriptor itself where the process
// may (AT_EMPTY_PATH wants a capability), else through its /proc link, which needs none.
bool link_once(int fd, const std::string& name) {
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    by_descriptor.store(false, std::memory_order_relaxed);
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool link_unnamed(int fd, const std::string& name) {
  if (link_once(fd, name)) return true;
  if (errno != EEXIST) return false;
  unlink(name.c_str());  // a stale file of an earlier process with this number
  return link_once(fd, name);
}

// The process's file mode mask, read without changing it (umask() would, for a moment, for
// every thread).
mode_t process_umask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
    return static_cast<mode_t>(07777);  // unknown: always set the mode
  }();
  return mask;
}

// A writer killed between naming its temporary and the rename (or one on a file system without
// unnamed files, or one that asked for a named temporary) leaves the temporary: the first write
// of the file in each process removes those whose writer process is gone, and so does a write a
// second or more after the last look, so they never pile up and one left by a writer killed
// while this process goes on writing is gone at its next write a second later.
void remove_stale_temporaries(const std::string& host_path, const std::string& dir, const std::string& base) {
  struct Swept {
    pid_t by = 0;
    uint64_t at = 0;  // the desktop clock's milliseconds
  };
  static std::mutex m;
  static std::unordered_map<std::string, Swept> swept;
  const pid_t self = process_id();
  const uint64_t now = now_ms();
  {
    std::lock_guard<std::mutex> g(m);
    Swept& last = swept[host_path];
    if (last.by == self && now - last.at < 1000) return;
    if (swept.size() > 4096) swept.clear();  // a process that writes very many files
    Swept& again = swept[host_path];
    again.by = self;
    again.at = now;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = "." + base + kTempTail;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const char* digits = entry.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || pid <= 0 || pid == self) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer lives
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

}  // namespace

bool write_file_atomically(const std::string& host_path, const std::string& bytes) {
  return write_file_atomically(host_path, bytes, true);
}

ReplacementFile::ReplacementFile(const std::string& host_target, bool readable) : target_(host_target) {
  open_temporary(readable, false, -1);
}

ReplacementFile::ReplacementFile(const std::string& host_target, const ReplaceOptions& options)
    : target_(host_target) {
  open_temporary(false, options.named_temporary, options.mode);
}

void ReplacementFile::open_temporary(bool readable, bool named, int wanted_mode) {
  const std::string& host_target = target_;
  if (host_target.empty()) return;
  size_t slash = host_target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host_target.substr(0, slash));
  std::string base = slash == std::string::npos ? host_target : host_target.substr(slash + 1);
  remove_stale_temporaries(host_target, dir, base);
  // Keep the permissions of the file being replaced.
  mode_t mode = 0644;
  if (wanted_mode >= 0) {
    mode = static_cast<mode_t>(wanted_mode) & 07777;
  } else {
    struct stat old;
    if (stat(host_target.c_str(), &old) == 0) mode = old.st_mode & 07777;
  }
  // The new contents are written to a file without a name, so a writer killed before the end
  // leaves nothing behind; it gets its temporary name only to be renamed over the target at
  // once. File systems without unnamed files, and callers that ask, get the named temporary
  // from the start.
  name_ = temporary_name(dir, base);
  const int access = readable ? O_RDWR : O_WRONLY;
  fd_ = named ? -1 : open(dir.c_str(), O_TMPFILE | access | O_CLOEXEC, mode);
  if (fd_ < 0) {
    fd_ = open(name_.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0 && errno == EEXIST) {
      unlink(name_.c_str());  // a stale file of an earlier process with this number
      fd_ = open(name_.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    named_ = fd_ >= 0;
  }
  if (fd_ >= 0 && (mode & process_umask())) fchmod(fd_, mode);  // the umask does not take part
}

ReplacementFile::~ReplacementFile() { abandon(); }

void ReplacementFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (named_) unlink(name_.c_str());
  named_ = false;
}

bool ReplacementFile::commit(bool durable) {
  if (fd_ < 0) return false;
  bool ok = true;
  if (durable && fsync(fd_) != 0) ok = false;
  if (ok && !named_) {
    ok = link_unnamed(fd_, name_);
    named_ = ok;
  }
  if (close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && !durable && exchange_names(name_.c_str(), target_.c_str())) {
    unlink(name_.c_str());  // the old contents, now under the temporary's name
    named_ = false;
    return true;
  }
  if (ok && rename(name_.c_str(), target_.c_str()) != 0) ok = false;
  if (ok) {
    named_ = false;
  } else {
    const int saved = errno;
    abandon();
    errno = saved;
  }
  return ok;
}

bool write_file_atomically(const std::string& host_path, const std::string& bytes, bool durable) {
  ReplacementFile file(host_path);
  return file.fd() >= 0 && write_all(file.fd(), bytes) && file.commit(durable);
}

bool write_file_atomically(const std::string& host_path, const std::string& bytes, const ReplaceOptions& options,
                           struct stat* written) {
  ReplacementFile file(host_path, options);
  if (file.fd() < 0 || !write_all(file.fd(), bytes)) return false;
  if (written && fstat(file.fd(), written) != 0) return false;
  return file.commit(options.durable);
}

}  // namespace platform
