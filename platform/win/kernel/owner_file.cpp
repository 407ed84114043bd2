// Owner-only file creation: O_CREAT with mode 0600 (and O_EXCL when asked), so the file never
// exists with wider rights, whatever the process's umask allows.
#include <platform/owner_file.h>
#include <platform/paths.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace platform {

// Maps the DOS name to its host path and opens it just long enough to create it; the caller
// reopens it by name. Without O_TRUNC, a non-exclusive call leaves an existing file's contents in
// place.
bool create_owner_only_file(const char* dos_name, bool exclusive) {
  if (!dos_name || !*dos_name) return false;
  std::string host = dos_to_host(dos_name);
  if (host.empty()) return false;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
  int fd = ::open(host.c_str(), flags, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string create_owner_only_temp_file(const char* dos_directory, const char* prefix,
                                        const char* extension) {
  if (!dos_directory || !*dos_directory) return "";
  std::string pre = prefix ? std::string(prefix).substr(0, 2) : "";
  std::string ext = extension ? std::string(extension).substr(0, 3) : "";
  std::string dir = dos_directory;
  // "C:" gets no backslash, since "C:\" would mean the root rather than the drive's current
  // directory.
  if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  // Both bounds are inclusive, so 35 is the last of the 36 characters and the terminating zero is
  // never drawn.
  std::uniform_int_distribution<int> pick(0, 35);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = dir + pre;
    for (int i = 0; i < 6; ++i) name += kChars[pick(device)];
    if (!ext.empty()) name += "." + ext;
    // Exclusive creation tests and claims the name in one step.
    if (create_owner_only_file(name.c_str(), true)) return name;
    if (errno != EEXIST) return "";
  }
  return "";
}

}  // namespace platform
