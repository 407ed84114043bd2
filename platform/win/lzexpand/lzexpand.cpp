// LZ expansion: files compressed in the "SZDD" format (a 14-byte header, then LZSS with a
// 4096-byte window that starts filled with blanks) are read and copied expanded; any other file
// is read and copied as it is.
//
// An LZ handle (400 and up, as Windows numbered them) stands for a compressed file opened for
// reading; it holds the expanded bytes and owns the HFILE it was made from.
#include <platform/module.h>
#include <win/kernel.h>
#include <win/lzexpand.h>
#include <win/ver.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kHandleBias = 400;
constexpr int kMaxHandles = 64;
constexpr DWORD kMaxExpanded = 256u * 1024 * 1024;  // a header claiming more is refused
const BYTE kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kHeaderSize = 14;

struct LzFile {
  HFILE file;
  std::vector<BYTE> data;
  size_t pos = 0;
};

std::map<int, LzFile>& files() {
  static std::map<int, LzFile>* m = new std::map<int, LzFile>;
  return *m;
}

LzFile* lz(HFILE h) {
  auto it = files().find(h);
  return it == files().end() ? nullptr : &it->second;
}

struct Header {
  char missing;  // the last character of the name, replaced by '_' in the compressed name
  DWORD length;
};

bool parse_header(const BYTE* p, size_t n, Header* h, bool* known_algorithm) {
  if (n < kHeaderSize || std::memcmp(p, kMagic, sizeof kMagic) != 0) return false;
  *known_algorithm = p[8] == 'A';
  h->missing = static_cast<char>(p[9]);
  h->length = static_cast<DWORD>(p[10] | (p[11] << 8) | (p[12] << 16) | (static_cast<DWORD>(p[13]) << 24));
  return true;
}

// Expands the LZSS stream; false when it ends in the middle of a code or gives more than
// the header announced.
bool expand(const BYTE* p, size_t n, DWORD length, std::vector<BYTE>* out) {
  BYTE window[4096];
  std::memset(window, ' ', sizeof window);
  unsigned pos = 4096 - 16;
  out->clear();
  // Reserve no more than the stream can give: each control byte and its eight codes (at most
  // 17 bytes) give at most 8 x 18 bytes, so a header claiming more is not believed up front.
  out->reserve(std::min<size_t>(length, n / 17 * 144 + 144));
  size_t i = 0;
  while (i < n && out->size() < length) {
    BYTE control = p[i++];
    for (int bit = 0; bit < 8 && out->size() < length; ++bit) {
      if (i >= n) return out->size() == length;
      if (control & (1 << bit)) {
        BYTE c = p[i++];
        out->push_back(c);
        window[pos] = c;
        pos = (pos + 1) & 0xFFF;
      } else {
        if (i + 1 >= n) return false;
        unsigned offset = p[i] | ((p[i + 1] & 0xF0u) << 4);
        unsigned count = (p[i + 1] & 0x0Fu) + 3;
        i += 2;
        for (unsigned k = 0; k < count; ++k) {
          if (out->size() >= length) return false;
          BYTE c = window[(offset + k) & 0xFFF];
          out->push_back(c);
          window[pos] = c;
          pos = (pos + 1) & 0xFFF;
        }
      }
    }
  }
  return out->size() == length;
}

// Reads the rest of an open file from its current position.
bool read_rest(HFILE f, std::vector<BYTE>* out) {
  out->clear();
  BYTE buf[8192];
  for (;;) {
    UINT n = _lread(f, buf, sizeof buf);
    if (n == static_cast<UINT>(HFILE_ERROR)) return false;
    if (n == 0) return true;
    out->insert(out->end(), buf, buf + n);
    if (out->size() > kMaxExpanded) return false;
  }
}

// For a file at its start: 1 and the expanded bytes when it is compressed, 0 when it is plain
// (the file is back at its start), or an LZERROR_* code.
int try_expand(HFILE f, std::vector<BYTE>* expanded) {
  BYTE head[kHeaderSize];
  UINT n = _lread(f, head, sizeof head);
  if (n == static_cast<UINT>(HFILE_ERROR)) return LZERROR_READ;
  Header h;
  bool known = false;
  if (!parse_header(head, n, &h, &known)) {
    if (_llseek(f, -static_cast<LONG>(n), 1) < 0) return LZERROR_BADINHANDLE;
    return 0;
  }
  if (!known) return LZERROR_UNKNOWNALG;
  if (h.length > kMaxExpanded) return LZERROR_BADVALUE;
  std::vector<BYTE> packed;
  if (!read_rest(f, &packed)) return LZERROR_READ;
  if (!expand(packed.data(), packed.size(), h.length, expanded)) return LZERROR_READ;
  return 1;
}

bool write_all(HFILE f, const BYTE* p, size_t n) {
  while (n > 0) {
    UINT chunk = static_cast<UINT>(std::min<size_t>(n, 0x8000));
    UINT w = _lwrite(f, p, chunk);
    if (w != chunk) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

const std::vector<uint8_t> kVersion = [] {
  platform::VersionInfo v;
  v.file_version[0] = v.product_version[0] = 3;
  v.file_version[1] = v.product_version[1] = 10;
  v.strings = {{"FileDescription", "Lempel-Ziv Decompression Library"}, {"FileVersion", "3.10"},
               {"InternalName", "LZEXPAND"}, {"OriginalFilename", "LZEXPAND.DLL"}};
  return platform::version_resource(v);
}();

const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kVersion.data(), kVersion.size()},
};

const platform::ModuleInfo kModule = {
    "LZEXPAND", nullptr, nullptr, nullptr, nullptr, 0, kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kModule);

// "FILE.TXT" -> "FILE.TX_", "FILE" -> "FILE._", "FILE.T" -> "FILE.T_".
std::string compressed_name(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "._";
  std::string ext = name.substr(dot + 1);
  if (ext.size() < 3) return name + "_";
  return name.substr(0, name.size() - 1) + "_";
}

}  // namespace

QV_CAPI int LZStart(void) { return 1; }
QV_CAPI void LZDone(void) {}

QV_CAPI HFILE LZInit(HFILE source) {
  if (source < 0 || lz(source)) return LZERROR_BADINHANDLE;
  std::vector<BYTE> expanded;
  int r = try_expand(source, &expanded);
  if (r < 0) return r;
  if (r == 0) return source;
  if (files().size() >= kMaxHandles) return LZERROR_GLOBALLOC;
  int h = kHandleBias;
  while (files().count(h)) ++h;
  files()[h] = LzFile{source, std::move(expanded), 0};
  return h;
}

QV_CAPI HFILE LZOpenFile(LPCSTR file_name, OFSTRUCT* record, UINT style) {
  if (!file_name || !record) return LZERROR_BADINHANDLE;
  HFILE f = OpenFile(file_name, record, style);
  bool reading = (style & (OF_WRITE | OF_READWRITE | OF_CREATE | OF_DELETE | OF_EXIST | OF_PARSE)) == 0;
  if (f == HFILE_ERROR && reading) {
    OFSTRUCT second{};
    f = OpenFile(compressed_name(file_name).c_str(), &second, style);
    if (f != HFILE_ERROR) *record = second;
  }
  if (f == HFILE_ERROR || !reading) return f;
  HFILE h = LZInit(f);
  if (h < 0) _lclose(f);
  return h;
}

QV_CAPI int LZRead(HFILE file, void* buffer, int count) {
  if (count < 0 || (!buffer && count > 0)) return LZERROR_BADVALUE;
  if (LzFile* z = lz(file)) {
    size_t n = std::min(static_cast<size_t>(count), z->data.size() - std::min(z->pos, z->data.size()));
    if (n) std::memcpy(buffer, z->data.data() + z->pos, n);
    z->pos += n;
    return static_cast<int>(n);
  }
  if (file < 0 || file >= kHandleBias) return LZERROR_BADINHANDLE;
  UINT n = _lread(file, buffer, static_cast<UINT>(count));
  return n == static_cast<UINT>(HFILE_ERROR) ? LZERROR_READ : static_cast<int>(n);
}

QV_CAPI LONG LZSeek(HFILE file, LONG offset, int origin) {
  if (LzFile* z = lz(file)) {
    long long base = origin == 0 ? 0 : origin == 1 ? static_cast<long long>(z->pos)
                                     : origin == 2 ? static_cast<long long>(z->data.size())
                                                   : -1;
    if (base < 0) return LZERROR_BADVALUE;
    long long target = base + offset;
    if (target < 0 || target > static_cast<long long>(z->data.size())) return LZERROR_BADVALUE;
    z->pos = static_cast<size_t>(target);
    return static_cast<LONG>(target);
  }
  if (file < 0 || file >= kHandleBias) return LZERROR_BADINHANDLE;
  LONG r = _llseek(file, offset, origin);
  return r < 0 ? LZERROR_BADVALUE : r;
}

QV_CAPI void LZClose(HFILE file) {
  if (LzFile* z = lz(file)) {
    _lclose(z->file);
    files().erase(file);
    return;
  }
  if (file >= 0 && file < kHandleBias) _lclose(file);
}

QV_CAPI LONG LZCopy(HFILE source, HFILE dest) {
  if (dest < 0 || lz(dest)) return LZERROR_BADOUTHANDLE;
  std::vector<BYTE> bytes;
  if (LzFile* z = lz(source)) {
    bytes.assign(z->data.begin() + static_cast<std::ptrdiff_t>(std::min(z->pos, z->data.size())), z->data.end());
    z->pos = z->data.size();
  } else {
    if (source < 0 || source >= kHandleBias) return LZERROR_BADINHANDLE;
    int r = try_expand(source, &bytes);
    if (r < 0) return r;
    if (r == 0 && !read_rest(source, &bytes)) return LZERROR_READ;
  }
  if (!write_all(dest, bytes.data(), bytes.size())) return LZERROR_WRITE;
  return static_cast<LONG>(bytes.size());
}

QV_CAPI LONG CopyLZFile(HFILE source, HFILE dest) { return LZCopy(source, dest); }

QV_CAPI int GetExpandedName(LPCSTR source, LPSTR buffer) {
  if (!source || !buffer) return LZERROR_BADVALUE;
  OFSTRUCT of{};
  HFILE f = OpenFile(source, &of, OF_READ);
  if (f == HFILE_ERROR) return LZERROR_BADINHANDLE;
  BYTE head[kHeaderSize];
  UINT n = _lread(f, head, sizeof head);
  _lclose(f);
  std::string name = source;
  Header h;
  bool known = false;
  if (n != static_cast<UINT>(HFILE_ERROR) && parse_header(head, n, &h, &known) && !name.empty() && name.back() == '_') {
    if (h.missing) {
      name.back() = h.missing;
    } else {
      name.pop_back();
      if (!name.empty() && name.back() == '.') name.pop_back();
    }
  }
  std::strcpy(buffer, name.c_str());
  return 1;
}
