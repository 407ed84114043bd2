// The record files on disk: exclusive creation, whole-file replacement through a complete
// temporary beside the target that has no name until it is renamed over it (never
// delete-then-rename), and the DOS-to-host mapping.
#include "outbox_internal.h"

#include <platform/dosfile.h>
#include <platform/paths.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace outboxwrap {

namespace {

FaultHook g_fault_hook = nullptr;

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void set_fault_hook(FaultHook hook) { g_fault_hook = hook; }
void fault_point(const char* step) {
  if (g_fault_hook) g_fault_hook(step);
}

std::string host_of(const std::string& dos_name) {
  if (dos_name.empty()) return std::string();
  if (platform::is_host_path(dos_name.c_str())) return dos_name;
  return platform::dos_to_host(dos_name.c_str());
}

bool file_exists(const std::string& dos_name) {
  std::string host = host_of(dos_name);
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_file(const std::string& dos_name, std::string& bytes) {
  bytes.clear();
  std::string host = host_of(dos_name);
  if (host.empty()) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool create_exclusive(const std::string& dos_name, const std::string& bytes) {
  std::string host = host_of(dos_name);
  if (host.empty()) return false;
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(host.c_str());
  return ok;
}

bool replace_file(const std::string& dos_target, const std::string& bytes, const char* step) {
  std::string host = host_of(dos_target);
  if (host.empty()) return false;
  // The new text goes into a file without a name beside the target, so a writer killed before
  // the rename leaves nothing behind; it is named only to be renamed over the target.
  struct stat old;
  const bool existed = ::stat(host.c_str(), &old) == 0;
  platform::ReplacementFile file(host);
  if (file.fd() < 0) return false;
  // A new record file is the user's alone, as every record file is.
  if (!existed && ::fchmod(file.fd(), 0600) != 0) return false;
  std::string write_step = std::string(step) + ".write";
  fault_point(write_step.c_str());
  // Half the text first, so a crash at the next point stops in the middle of the write.
  size_t half = bytes.size() / 2;
  bool ok = write_all(file.fd(), bytes.substr(0, half));
  std::string mid_step = std::string(step) + ".write2";
  fault_point(mid_step.c_str());
  ok = ok && write_all(file.fd(), bytes.substr(half));
  if (!ok) return false;  // the file abandons itself
  std::string rename_step = std::string(step) + ".rename";
  fault_point(rename_step.c_str());
  return file.commit(true);
}

bool delete_file(const std::string& dos_name) {
  std::string host = host_of(dos_name);
  return !host.empty() && ::unlink(host.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  std::string a = host_of(from), b = host_of(to);
  return !a.empty() && !b.empty() && ::rename(a.c_str(), b.c_str()) == 0;
}

}  // namespace outboxwrap
