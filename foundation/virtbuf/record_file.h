// The file behind one virtual record buffer: opened for update, or created when it cannot be,
// and read and written at explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace virtbuf {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the DOS-named file for reading and writing; creates it when it cannot be opened.
  bool open(const char* dos_name);
  bool is_open() const { return fd_ >= 0; }
  // True when the file holds no bytes.
  bool empty() const;
  // Bytes read or written at offset (a short count at the end of the file), -1 on error.
  long read_at(int64_t offset, void* buffer, size_t count) const;
  long write_at(int64_t offset, const void* buffer, size_t count) const;
  // Writes go straight to the file; this only reports whether the file is still usable.
  bool flush() const { return fd_ >= 0; }
  void close();
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace virtbuf
