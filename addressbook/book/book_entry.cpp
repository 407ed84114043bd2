// Book entries of the list in the user's configuration file: the record, the version 1 and 2
// entry texts and remote specifications. Pure text handling (the only outside call is the
// existence test of a local copy), so the fuzz target builds it on its own.
#include "qvcontacts.h"

#include <qvhelpers.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvcontacts {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool iequals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Gives at least one piece, even for empty text, so callers may use element 0 unchecked. Empty
// pieces are kept: "a,,b" gives three, which holds later fields in their positions.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    if (p == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// Text too long is cut to size - 1 characters and the rest of the field is zeroed, so it always
// ends in a NUL and keeps no old bytes. The size must be at least 1.
void copy_field(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}

// A decimal integer as the old run time read it; 0 for a text of 128 characters or more.
int to_int(const std::string& s) {
  if (s.size() >= 128) return 0;
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

bool file_exists(const std::string& file) {
  if (file.empty()) return false;
  std::string copy = file;
  return QV_FILEEXISTS(copy.data(), 0) != 0;
}

}  // namespace

// Looks only at the end of the path and ignores case. Any other ending gives 0, which callers must
// be ready for.
int LocalKindOf(const std::string& file) {
  std::string l = lower(file);
  auto ends = [&](const char* ext) {
    size_t n = std::strlen(ext);
    return l.size() >= n && l.compare(l.size() - n, n, ext) == 0;
  };
  if (ends(".adb")) return BOOK_KIND_LOCAL;
  if (ends(".orv")) return BOOK_KIND_ORVIA;
  return 0;
}

// Protocol, port, search mode and delimiter are set only for a remote book, and local_copy is left
// alone for a local one. Callers therefore prepare the record with defaults first, as AppendBook
// and ParseBookEntry do.
void FillBookRecord(BookRecord& r, BookChoice choice, const std::string& name, const std::string& file,
                    const std::string& host, int protocol, int port, int search_mode,
                    const std::string& delimiter) {
  copy_field(r.name, sizeof r.name, name);
  copy_field(r.file, sizeof r.file, lower(file));
  r.reserved = 0;
  switch (choice) {
    case BookChoice::Local:
      copy_field(r.host, sizeof r.host, host);
      // The kind follows the extension: a path that only holds ".adb" in a folder name is
      // not an address book file.
      r.kind = LocalKindOf(file) == BOOK_KIND_LOCAL ? BOOK_KIND_LOCAL : BOOK_KIND_ORVIA;
      break;
    case BookChoice::Remote:
      r.protocol = static_cast<uint16_t>(protocol);
      r.port = static_cast<uint16_t>(port);
      r.search_mode = static_cast<uint16_t>(search_mode);
      copy_field(r.host, sizeof r.host, host);
      copy_field(r.delimiter, sizeof r.delimiter, delimiter);
      r.kind = BOOK_KIND_REMOTE;
      // Tests the stored, lower-cased name; an empty name counts as no local copy.
      r.local_copy = file_exists(r.file) ? 1 : 0;
      break;
    case BookChoice::Profs:
      copy_field(r.host, sizeof r.host, host);
      r.kind = BOOK_KIND_PROFS;
      r.local_copy = file_exists(r.file) ? 1 : 0;
      break;
  }
}

// Reads host:protocol:port:mode:"delimiter". All defaults are set first, so a shorter text leaves
// the remaining fields valid. "dir:1" gives host dir, protocol 1 and port 15213, while "dir" alone
// gives protocol 0 and port 43.
void ParseRemoteSpec(const std::string& spec, BookRecord& out) {
  out.protocol = 0;
  out.port = 43;
  out.search_mode = 0;
  copy_field(out.delimiter, sizeof out.delimiter, " ");
  std::vector<std::string> f = split(spec, ':');
  copy_field(out.host, sizeof out.host, f[0]);
  if (f.size() < 2) return;
  int proto = to_int(f[1]);
  // An unknown protocol number is read as 0, which keeps the value usable as a list index in the
  // book dialog.
  if (proto != 0 && proto != 1) proto = 0;
  out.protocol = static_cast<uint16_t>(proto);
  if (f.size() == 2) {
    out.port = proto == 1 ? 15213 : 43;
    return;
  }
  out.port = static_cast<uint16_t>(to_int(f[2]));
  if (f.size() < 4) return;
  out.search_mode = static_cast<uint16_t>(to_int(f[3]));
  if (f.size() < 5) return;
  const std::string& d = f[4];
  // The length test stops a single quote character from counting as both the opening and the
  // closing one. Without both quotes the delimiter stays a space.
  if (d.size() >= 2 && d.front() == '"' && d.back() == '"')
    copy_field(out.delimiter, sizeof out.delimiter, d.substr(1, d.size() - 2));
}

// Version 1 entries are "name,file"; version 2 entries are "kind,name,file,specification", and
// further fields are ignored. On false the record is not usable, and ReadBookList keeps the text
// instead.
bool ParseBookEntry(const std::string& entry, int version, BookRecord& out) {
  std::memset(&out, 0, sizeof out);
  std::vector<std::string> f = split(entry, ',');
  if (version < 2) {
    if (f.size() < 2) return false;
    out.protocol = 0;
    out.port = 43;
    out.search_mode = 0;
    copy_field(out.delimiter, sizeof out.delimiter, " ");
    FillBookRecord(out, BookChoice::Local, f[0], f[1], "", 0, 43, 0, " ");
    return true;
  }
  if (f.size() < 4) return false;
  BookChoice choice;
  // Kinds 1 and 2 are both local; FillBookRecord then chooses between them by the file's
  // extension, not by the number.
  switch (to_int(f[0])) {
    case 1:
    case 2: choice = BookChoice::Local; break;
    case 3: choice = BookChoice::Remote; break;
    case 4: choice = BookChoice::Profs; break;
    default: return false;
  }
  // The word null, in any case, stands for an empty field, as FormatBookEntry writes it.
  std::string file = iequals(f[2], "null") ? std::string() : f[2];
  BookRecord spec{};
  if (iequals(f[3], "null")) {
    spec.protocol = 0;
    spec.port = 43;
    copy_field(spec.delimiter, sizeof spec.delimiter, " ");
  } else {
    ParseRemoteSpec(f[3], spec);
  }
  // Copied here because FillBookRecord takes these values only for a remote book; local and PROFS
  // records would otherwise keep the zeros from the memset.
  out.protocol = spec.protocol;
  out.port = spec.port;
  out.search_mode = spec.search_mode;
  std::memcpy(out.delimiter, spec.delimiter, sizeof out.delimiter);
  FillBookRecord(out, choice, f[1], file, spec.host, spec.protocol, spec.port, spec.search_mode,
                 spec.delimiter);
  return true;
}

// The reverse of ParseBookEntry for version 2. Fields are joined without escaping, so names and
// paths must be free of commas, which book_ok checks.
std::string FormatBookEntry(const BookRecord& r) {
  std::string file = r.file[0] ? r.file : "null";
  std::string spec;
  if (r.kind == BOOK_KIND_REMOTE && r.host[0]) {
    char buf[128];
    // Host dir, protocol 1, port 15213, mode 0 and a space as delimiter give dir:1:15213:0:" ".
    // The quotes keep a blank delimiter visible to ParseRemoteSpec.
    std::snprintf(buf, sizeof buf, "%s:%i:%i:%i:\"%s\"", r.host, static_cast<int>(r.protocol),
                  static_cast<int>(r.port), static_cast<int>(r.search_mode), r.delimiter);
    spec = buf;
  } else {
    // Only the host is written here, so a PROFS book comes back with port 43 and a space as
    // delimiter whatever the record held.
    spec = r.host[0] ? r.host : "null";
  }
  return std::to_string(r.kind) + "," + r.name + "," + file + "," + spec;
}

}  // namespace qvcontacts
