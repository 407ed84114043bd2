// What the layer's other modules need from the DOS file layer beyond win/kernel.h.
#pragma once

#include <win/types.h>

#include <sys/stat.h>

#include <string>

namespace platform {

// The host descriptor behind an HFILE (-1 for a bad handle). The HFILE keeps owning it.
QV_EXPORT int hfile_descriptor(HFILE file);
// The DOS forms of the C library's remove and rename (0, or -1 with errno and _doserrno).
QV_EXPORT int dos_remove(const char* dos_name);
QV_EXPORT int dos_rename(const char* old_dos_name, const char* new_dos_name);
// Writes a whole file atomically: a temporary file beside the target without a name while it
// is written (a named one where the file system has no unnamed files), fsync, rename. No
// temporary is left behind on failure, nor by a killed writer (the rare one killed between
// naming and renaming is removed by the next write of the file by another process, or by this
// one a second later). host_path is a host path.
QV_EXPORT bool write_file_atomically(const std::string& host_path, const std::string& bytes);
// A file that replaces host_target whole: written through fd() without a name (a named
// temporary beside the target where the file system has no unnamed files), then commit() syncs
// it (when durable), names it and renames it over the target. Not committed, or failing, it
// leaves nothing behind. readable: fd() may also be read (a writer that reads back what it
// wrote).
// How a whole-file replacement is made.
struct ReplaceOptions {
  // Synced before the rename; when not, a killed writer still leaves the old or the new file
  // whole, only a power loss may lose the new one.
  bool durable = true;
  // A named temporary (".NAME.~tmp" and the writer's process and thread) from the start, in
  // place of one without a name until the rename: on ext4 an unnamed file is put on the orphan
  // list and taken off it again, two more journalled steps per write. A writer killed while it
  // writes leaves the name; the next process that writes the file removes it.
  bool named_temporary = false;
  // The new file's permission bits; -1 takes those of the file it replaces (0644 for none).
  int mode = -1;
};
class QV_EXPORT ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& host_target, bool readable = false);
  ReplacementFile(const std::string& host_target, const ReplaceOptions& options);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  int fd() const { return fd_; }  // -1 when it could not be made
  bool commit(bool durable);
  void abandon();

 private:
  void open_temporary(bool readable, bool named, int mode);
  std::string target_, name_;
  int fd_ = -1;
  bool named_ = false;
};
// The same; durable false skips the sync before the rename (a killed writer still leaves the
// old or the new file whole; only a power loss may then lose the new one).
QV_EXPORT bool write_file_atomically(const std::string& host_path, const std::string& bytes, bool durable);
// The same with its options; written, when given, receives the new file's status, taken before
// the rename (which changes neither its inode, its size nor its modification time).
QV_EXPORT bool write_file_atomically(const std::string& host_path, const std::string& bytes,
                                     const ReplaceOptions& options, struct stat* written = nullptr);
// The error mode of the running task (SetErrorMode).
QV_EXPORT unsigned error_mode();

}  // namespace platform
