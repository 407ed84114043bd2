// Text-mode files: CR LF on disk, LF in memory.
#include <platform/textfile.h>
#include <platform/dosfile.h>
#include <platform/paths.h>

#include <cerrno>

namespace platform {

std::string to_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += c;
  }
  return out;
}

std::string from_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

TextFile::~TextFile() { close(); }

bool TextFile::open(const char* dos_name, Mode mode) {
  return open_host(dos_name ? dos_to_host(dos_name) : std::string(), mode);
}

bool TextFile::open_host(const std::string& host, Mode mode) {
  close();
  failed_ = false;
  last_was_cr_ = false;
  if (host.empty()) return false;
  const char* m = mode == kRead ? "rb" : mode == kWrite ? "wb" : "ab";
  file_ = std::fopen(host.c_str(), m);
  return file_ != nullptr;
}

bool TextFile::read_line(std::string& line) {
  line.clear();
  if (!file_) return false;
  int c = std::fgetc(file_);
  if (c == EOF) return false;
  while (c != EOF) {
    if (c == '\n') return true;
    if (c == '\r') {
      int next = std::fgetc(file_);
      if (next == '\n' || next == EOF) return true;
      // A CR inside a line stays (the old run time only folded CR LF).
      std::ungetc(next, file_);
    }
    line += static_cast<char>(c);
    c = std::fgetc(file_);
  }
  return true;
}

std::string TextFile::read_all() {
  std::string raw;
  if (!file_) return raw;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) raw.append(buf, n);
  return from_crlf(raw);
}

bool TextFile::write(std::string_view text) {
  if (!file_) return false;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n' && !last_was_cr_) out += '\r';
    out += c;
    last_was_cr_ = c == '\r';
  }
  if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) failed_ = true;
  return !failed_;
}

bool TextFile::write_line(const std::string& text) { return write(text) && write("\n"); }

bool TextFile::close() {
  if (!file_) return !failed_;
  bool ok = std::fclose(file_) == 0 && !failed_;
  file_ = nullptr;
  return ok;
}

bool read_text_file(const char* dos_name, std::string& text) {
  text.clear();
  TextFile f;
  if (!f.open(dos_name, TextFile::kRead)) return false;
  text = f.read_all();
  return true;
}

bool write_text_file(const char* dos_name, const std::string& text) {
  std::string host = dos_name ? dos_to_host(dos_name) : std::string();
  if (host.empty()) return false;
  return write_file_atomically(host, to_crlf(text));
}

}  // namespace platform
