/*
 * Keeps one descriptor and moves bytes with pread and pwrite, which take the offset as an
 * argument, so no file position has to be kept between calls. Both transfer loops go on after
 * partial counts and interrupting signals until the request is done, nothing more moves or an
 * error comes. A descriptor of -1 means closed.
 */
#include "record_file.h"

#include <platform/paths.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace virtbuf {

RecordFile::~RecordFile() { close(); }

bool RecordFile::open(const char* dos_name) {
  // Closing first means that a failed open leaves the object closed and nameless, not still on its
  // former file.
  close();
  if (dos_name == nullptr || dos_name[0] == 0) return false;
  std::string host = platform::dos_to_host(dos_name);
  if (host.empty()) return false;
  int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  name_ = dos_name;
  return true;
}

bool RecordFile::empty() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_size == 0;
}

long RecordFile::read_at(int64_t offset, void* buffer, size_t count) const {
  if (fd_ < 0 || offset < 0) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long RecordFile::write_at(int64_t offset, const void* buffer, size_t count) const {
  if (fd_ < 0 || offset < 0) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already written are reported even after an error, unlike in read_at, which then
      // gives -1.
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

void RecordFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

}  // namespace virtbuf
