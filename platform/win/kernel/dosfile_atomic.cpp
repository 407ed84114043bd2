// Whole-file writes that never leave half a file: a temporary file beside the target, synced
// (unless the caller settles for safety against a killed writer only), then renamed over it
// (or, unsynced, exchanged with it).
#include <platform/dosfile.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

}  // namespace

bool write_file_atomically(const std::string& host_path, const std::string& bytes) {
  return write_file_atomically(host_path, bytes, true);
}

bool write_file_atomically(const std::string& host_path, const std::string& bytes, bool durable) {
  if (host_path.empty()) return false;
  size_t slash = host_path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host_path.substr(0, slash));
  std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  // A leading dot and a ".~tmp" tail keep the temporary out of DOS directory searches.
  std::string templ = dir + "/." + base + ".~tmpXXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());  // O_CREAT | O_EXCL
  if (fd < 0) return false;
  bool ok = true;
  struct stat old;
  // Keep the permissions of the file being replaced (mkstemp makes it 0600).
  if (stat(host_path.c_str(), &old) == 0)
    fchmod(fd, old.st_mode & 07777);
  else
    fchmod(fd, 0644);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && durable && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && !durable && exchange_names(name.data(), host_path.c_str())) {
    unlink(name.data());  // the old contents, now under the temporary's name
    return true;
  }
  if (ok && rename(name.data(), host_path.c_str()) != 0) ok = false;
  if (!ok) {
    int saved = errno;
    unlink(name.data());
    errno = saved;
  }
  return ok;
}

}  // namespace platform
