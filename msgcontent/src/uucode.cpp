// The classic uuencoded form: the file-to-file encoder and decoder, and the transparent
// decoding of attachment data that holds a uuencoded block.
#include "msgcontent/msgcontent.h"
#include "msgcontent/services.h"

#include <platform/paths.h>
#include <win/kernel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"

namespace {

inline char enc(unsigned v) { return static_cast<char>((v & 0x3F) + 32); }
inline unsigned dec(unsigned char c) { return (c - 32u) & 0x3Fu; }

std::string host_of(const char* name) { return platform::dos_to_host(name); }

class Output {
 public:
  explicit Output(std::FILE* f) : f_(f), buf_(new char[kFlush + kSlack]) {}
  void put(char c) {
    if (size_ >= kFlush + kSlack) flush();
    buf_[size_++] = c;
  }
  void put(const char* s, size_t n) {
    if (size_ + n > kFlush + kSlack) flush();
    if (n > kFlush) {
      write_out(s, n);
      return;
    }
    memcpy(buf_.get() + size_, s, n);
    size_ += n;
  }
  // Room for n bytes (n at most kSlack) written in place, then taken by advance.
  char* room() { return buf_.get() + size_; }
  void advance(size_t n) { size_ += n; }
  void maybe_flush() {
    if (size_ >= kFlush) flush();
  }
  bool flush() {
    const bool ok = size_ == 0 || write_out(buf_.get(), size_);
    size_ = 0;
    return ok;
  }
  bool ok() const { return ok_; }
  static constexpr size_t kSlack = 128;

 private:
  bool write_out(const char* s, size_t n) {
    const bool ok = std::fwrite(s, 1, n, f_) == n;
    ok_ = ok_ && ok;
    return ok;
  }
  static constexpr size_t kFlush = 1 << 18;
  std::FILE* f_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  bool ok_ = true;
};

// The lines of a file from a given offset, read a block at a time into one buffer that holds
// the line being looked at whole (it grows for a line longer than a block). A line ends at its
// first CR or LF: CR LF, LF or a lone CR.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(kBlock) {}
  // The next line without its end, valid until the next call, and where it starts (counted
  // from the first byte read). False at the end of the file or on a read error (failed()).
  bool next(const char*& line, size_t& length, size_t& start) {
    const char* lf = nullptr;
    for (;;) {
      lf = static_cast<const char*>(memchr(buf_.data() + begin_, '\n', end_ - begin_));
      if (lf || eof_) break;
      fill();
    }
    if (begin_ == end_) return false;
    const char* base = buf_.data() + begin_;
    const char* stop = lf ? lf : buf_.data() + end_;
    // A CR before the LF (its pair, or a lone CR) ends the line there.
    if (const void* cr = memchr(base, '\r', static_cast<size_t>(stop - base))) stop = static_cast<const char*>(cr);
    line = base;
    length = static_cast<size_t>(stop - base);
    start = offset_ + begin_;
    size_t after = begin_ + length;
    if (after < end_) {
      if (buf_[after] == '\r' && after + 1 < end_ && buf_[after + 1] == '\n') ++after;
      ++after;
    }
    begin_ = after;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kBlock = 1 << 18;
  // Moves the unread bytes to the front and reads a block after them.
  void fill() {
    if (begin_ > 0) {
      memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      offset_ += begin_;
      end_ -= begin_;
      begin_ = 0;
    }
    if (buf_.size() - end_ < kBlock / 2) buf_.resize(buf_.size() * 2);
    for (;;) {
      const ssize_t got = read(fd_, buf_.data() + end_, buf_.size() - end_);
      if (got > 0) {
        end_ += static_cast<size_t>(got);
        return;
      }
      if (got < 0 && errno == EINTR) continue;
      failed_ = got < 0;
      eof_ = true;
      return;
    }
  }
  int fd_;
  std::vector<char> buf_;
  size_t begin_ = 0, end_ = 0;
  size_t offset_ = 0;  // where buf_[0] is in what was read
  bool eof_ = false, failed_ = false;
};

bool begins_with_begin(const char* line, size_t length) { return length >= 6 && memcmp(line, "begin ", 6) == 0; }

// The begin line's file name as the caller may use it: the part after the last separator,
// kept only with no dot or an extension of at most 3 characters, and never "." or ".." or
// a name with control characters.
void begin_line_name(const char* line, size_t length, char* name_out) {
  std::string text(line, length);
  std::vector<char> word(length + 1, '\0');
  int16_t mode = 0;
  ScanFields(text.c_str(), "begin %d %s", &mode, word.data(), static_cast<int>(word.size()));
  std::string name(word.data());
  if (name.size() > 63) name.resize(63);
  size_t sep = name.find_last_of("\\/");
  if (sep != std::string::npos) name = name.substr(sep + 1);
  size_t dot = name.find('.');
  bool short_ext = dot == std::string::npos || name.size() - dot - 1 <= 3;
  bool safe = name != "." && name != "..";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) safe = false;
  if (!name_out) return;
  if (short_ext && safe)
    strcpy(name_out, name.c_str());
  else
    name_out[0] = '\0';
}

}  // namespace

int UuencodeFile(LPCSTR source, LPCSTR target) {
  if (!source || !target) return -1;
  std::string src_host = host_of(source), dst_host = host_of(target);
  std::FILE* in = src_host.empty() ? nullptr : std::fopen(src_host.c_str(), "rb");
  std::FILE* out = dst_host.empty() ? nullptr : std::fopen(dst_host.c_str(), "wb");
  if (!in || !out) {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return -1;
  }
  // The read-only attribute is the owner's missing write permission.
  struct stat st;
  int perm = (fstat(fileno(in), &st) == 0 && !(st.st_mode & S_IWUSR)) ? 0444 : 0666;
  Output o(out);
  char head[32];
  int n = snprintf(head, sizeof head, "begin %o ", perm);
  o.put(head, static_cast<size_t>(n));
  o.put(source, strlen(source));
  o.put("\r\n", 2);
  // The last group of a short line takes what the line buffer held from the line before (0
  // first): full lines are encoded where they were read, a short last line goes through a
  // copy of the line before it.
  unsigned char line[48] = {};
  const size_t kLines = 4096;
  std::vector<unsigned char> chunk(45 * kLines + 3);
  std::vector<char> encoded(63 * kLines + 8);
  auto encode_line = [](const unsigned char* p, size_t n, char* e) {
    *e++ = enc(static_cast<unsigned>(n));
    for (size_t i = 0; i < n; i += 3, p += 3) {
      unsigned a = p[0], b = p[1], c = p[2];
      e[0] = enc(a >> 2);
      e[1] = enc(((a << 4) & 0x30) | (b >> 4));
      e[2] = enc(((b << 2) & 0x3C) | (c >> 6));
      e[3] = enc(c & 0x3F);
      e += 4;
    }
    *e++ = '\r';
    *e++ = '\n';
    return e;
  };
  o.flush();
  bool written = true;
  for (;;) {
    size_t got = std::fread(chunk.data(), 1, 45 * kLines, in);
    char* e = encoded.data();
    size_t at = 0;
    for (; at + 45 <= got; at += 45) e = encode_line(chunk.data() + at, 45, e);
    if (at > 0) memcpy(line, chunk.data() + at - 45, 45);
    if (at < got) {
      memcpy(line, chunk.data() + at, got - at);
      e = encode_line(line, got - at, e);
    }
    size_t bytes = static_cast<size_t>(e - encoded.data());
    if (std::fwrite(encoded.data(), 1, bytes, out) != bytes) written = false;
    if (got < 45 * kLines) break;
  }
  // The zero-length line that ends the data.
  o.put(enc(0));
  o.put("\r\n", 2);
  o.put("end\r\n", 5);
  o.flush();
  std::fclose(in);
  bool closed = std::fclose(out) == 0;
  // A target that could not be written whole is a failure, not an encoded file.
  return written && o.ok() && closed ? 0 : -1;
}

namespace {

// Each character carries six bits, (c - 32) mod 64, which is also (c ^ 32) mod 64: the XOR
// form takes whole words at once without a borrow from one byte into the next. Four characters
// a b c d (a first) give the 24 bits a:b:c:d, stored as three bytes, high first.
inline uint64_t six_bits(uint64_t chars) { return (chars ^ 0x2020202020202020ull) & 0x3F3F3F3F3F3F3F3Full; }

// The 24 bits of each group of four characters in the 32-bit halves of w (little-endian).
inline uint64_t join_groups(uint64_t w) {
  const uint64_t pairs = ((w & 0x003F003F003F003Full) << 6) | ((w >> 8) & 0x003F003F003F003Full);
  return ((pairs & 0x00000FFF00000FFFull) << 12) | ((pairs >> 16) & 0x00000FFF00000FFFull);
}

// Three bytes of bits, high first, and one byte more (the caller has the room).
inline void store_group(char* out, uint32_t bits) {
  const uint32_t bytes = __builtin_bswap32(bits << 8);
  memcpy(out, &bytes, 4);
}

// One line's n bytes from its characters p (at least (n + 2) / 3 * 4 of them), written to out
// with room for up to three bytes past n.
inline void decode_line(const unsigned char* p, unsigned n, char* out) {
  const unsigned groups = (n + 2) / 3;
  unsigned g = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; g + 2 <= groups; g += 2, p += 8, out += 6) {
      uint64_t chars;
      memcpy(&chars, p, 8);
      const uint64_t bits = join_groups(six_bits(chars));
      store_group(out, static_cast<uint32_t>(bits));
      store_group(out + 3, static_cast<uint32_t>(bits >> 32));
    }
  }
  for (; g < groups; ++g, p += 4, out += 3)
    store_group(out, dec(p[0]) << 18 | dec(p[1]) << 12 | dec(p[2]) << 6 | dec(p[3]));
}

}  // namespace

int UudecodeFile(LPCSTR source, LPCSTR target, LPSTR name_out, LONG* status) {
  LONG dummy = 0;
  if (!status) status = &dummy;
  std::string src_host = source ? host_of(source) : std::string();
  const int in = src_host.empty() ? -1 : open(src_host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *status = -1;
    return -1;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{in};
  if (*status < 0 || lseek(in, static_cast<off_t>(*status), SEEK_SET) < 0) {
    *status = -1;
    return -1;
  }
  const LONG base = *status;
  LineReader lines(in);
  const char* line = nullptr;
  size_t length = 0, start = 0;
  bool found = false;
  while (lines.next(line, length, start)) {
    if (begins_with_begin(line, length)) {
      found = true;
      break;
    }
  }
  if (lines.failed()) {
    *status = -1;
    return -1;
  }
  if (!found) {
    *status = -1;
    return -2;
  }
  begin_line_name(line, length, name_out);
  std::string dst_host = target ? host_of(target) : std::string();
  std::FILE* out = dst_host.empty() ? nullptr : std::fopen(dst_host.c_str(), "wb");
  if (!out) {
    *status = -1;
    return -1;
  }
  Output o(out);
  bool complete = false, damaged = false;
  while (lines.next(line, length, start)) {
    if (length == 0) {
      damaged = true;
      break;
    }
    const unsigned n = dec(static_cast<unsigned char>(line[0]));
    if (n == 0) {
      complete = true;
      break;
    }
    if (length - 1 < (n + 2) / 3 * 4) {
      damaged = true;  // the line holds fewer characters than its length claims
      break;
    }
    decode_line(reinterpret_cast<const unsigned char*>(line) + 1, n, o.room());
    o.advance(n);
    o.maybe_flush();
  }
  o.flush();
  bool write_ok = o.ok() && !lines.failed();
  if (std::fclose(out) != 0) write_ok = false;
  if (damaged || !write_ok) {
    *status = -1;
    return -1;
  }
  *status = -1;
  while (lines.next(line, length, start)) {
    if (begins_with_begin(line, length)) {
      *status = base + static_cast<LONG>(start);
      break;
    }
  }
  if (lines.failed()) *status = -1;
  return complete ? 0 : -1;
}

BOOL DecodeUuencodedAttachment(AttachmentData* data) {
  if (!data || data->status != 0 || !data->data || data->length == 0) return FALSE;
  const char* d = data->data;
  DWORD limit = data->length < 100 ? data->length : 100;
  bool found = false;
  for (DWORD i = 0; i < limit && d[i]; ++i) {
    bool line_start = i == 0 || d[i - 1] == '\r' || d[i - 1] == '\n';
    if (line_start && (d[i] == 'B' || d[i] == 'b') && i + 6 <= data->length && _HSTRNCMP(d + i, "begin ", 6) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return FALSE;
  // The scratch files hold message data: they are made for this user only, in its own folder.
  char encoded[260] = "", decoded[260] = "";
  if (!MakeScratchFile("~uu", encoded, sizeof encoded)) return FALSE;
  if (!MakeScratchFile("~uu", decoded, sizeof decoded)) {
    QV_DELETEFILE(encoded);
    return FALSE;
  }
  BOOL result = FALSE;
  if (WriteBufferToFile(data->data, data->length, encoded)) {
    char name[64] = "";
    LONG status = 0;
    if (UudecodeFile(encoded, decoded, name, &status) == 0) {
      HFILE f = QV_OPENFILEREAD(decoded);
      if (f != HFILE_ERROR) {
        LONG got = QV_READFILE(f, data->data, static_cast<LONG>(data->length));
        QV_CLOSEFILE(f);
        if (got > 0) {
          data->length = static_cast<uint32_t>(got);
          data->data[got] = '\0';
          result = TRUE;
        }
      }
    }
  }
  QV_DELETEFILE(encoded);
  QV_DELETEFILE(decoded);
  return result;
}

AttachmentData* GetAttachmentData(const MessageRecord* msg, const BodyPart* part) {
  AttachmentData* data = QVGetAttachmentData(msg, part);
  if (data) DecodeUuencodedAttachment(data);
  return data;
}
