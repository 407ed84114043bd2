// Text-mode files as the old C run time had them: reading gives LF for CR LF (and accepts
// plain LF), writing turns each LF into CR LF. Names are DOS names (platform/paths.h).
#pragma once

#include <win/types.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class QV_EXPORT TextFile {
 public:
  enum Mode { kRead, kWrite, kAppend };
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens a DOS (or host) name; kWrite creates or truncates, kAppend creates or appends.
  bool open(const char* dos_name, Mode mode);
  // The same for a host path, taken as it stands.
  bool open_host(const std::string& host_path, Mode mode);
  bool is_open() const { return file_ != nullptr; }
  // Reads one line without its end (CR LF, LF or a lone CR before EOF); false at end of file.
  bool read_line(std::string& line);
  // Reads the rest of the file with CR LF turned into LF.
  std::string read_all();
  // Writes text, each LF as CR LF (a CR LF already present is kept as it is).
  bool write(std::string_view text);
  // Writes text and a line end.
  bool write_line(const std::string& text);
  bool close();  // false when a write or the close failed

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool last_was_cr_ = false;
};

// Whole-file helpers: the contents with CR LF as LF ("" and false when it cannot be read);
// writing with LF as CR LF, atomically (a temporary file in the same folder, then rename).
QV_EXPORT bool read_text_file(const char* dos_name, std::string& text);
QV_EXPORT bool write_text_file(const char* dos_name, const std::string& text);

// Turns LF into CR LF (keeping existing CR LF) and back.
QV_EXPORT std::string to_crlf(const std::string& text);
QV_EXPORT std::string from_crlf(const std::string& text);

}  // namespace platform
