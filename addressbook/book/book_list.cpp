// The book list: records, their entries in the user's configuration file ("AddressBook"
// section, versions 1 and 2), the default one-book list and deletion.
#include "contacts_internal.h"

#include <mailinfo.h>
#include <qvhelpers.h>

#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qvcontacts {

namespace {

const char kSection[] = "AddressBook";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool iequals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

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

void copy_field(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}

// A decimal integer as the old run time read it (leading blanks, sign, digits; 0 otherwise).
int to_int(const std::string& s) {
  if (s.size() >= 128) return 0;
  return std::atoi(s.c_str());
}

bool file_exists(const std::string& file) {
  if (file.empty()) return false;
  std::string copy = file;
  return QV_FILEEXISTS(copy.data(), 0) != 0;
}

std::string profile(const char* key, const char* def, const std::string& file, int size = 256) {
  std::string buf(static_cast<size_t>(size), '\0');
  GetPrivateProfileString(kSection, key, def, buf.data(), size, file.c_str());
  return buf.c_str();
}

}  // namespace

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
      r.local_copy = file_exists(r.file) ? 1 : 0;
      break;
    case BookChoice::Profs:
      copy_field(r.host, sizeof r.host, host);
      r.kind = BOOK_KIND_PROFS;
      r.local_copy = file_exists(r.file) ? 1 : 0;
      break;
  }
}

void ParseRemoteSpec(const std::string& spec, BookRecord& out) {
  out.protocol = 0;
  out.port = 43;
  out.search_mode = 0;
  copy_field(out.delimiter, sizeof out.delimiter, " ");
  std::vector<std::string> f = split(spec, ':');
  copy_field(out.host, sizeof out.host, f[0]);
  if (f.size() < 2) return;
  int proto = to_int(f[1]);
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
  if (d.size() >= 2 && d.front() == '"' && d.back() == '"')
    copy_field(out.delimiter, sizeof out.delimiter, d.substr(1, d.size() - 2));
}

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
  switch (to_int(f[0])) {
    case 1:
    case 2: choice = BookChoice::Local; break;
    case 3: choice = BookChoice::Remote; break;
    case 4: choice = BookChoice::Profs; break;
    default: return false;
  }
  std::string file = iequals(f[2], "null") ? std::string() : f[2];
  BookRecord spec{};
  if (iequals(f[3], "null")) {
    spec.protocol = 0;
    spec.port = 43;
    copy_field(spec.delimiter, sizeof spec.delimiter, " ");
  } else {
    ParseRemoteSpec(f[3], spec);
  }
  out.protocol = spec.protocol;
  out.port = spec.port;
  out.search_mode = spec.search_mode;
  std::memcpy(out.delimiter, spec.delimiter, sizeof out.delimiter);
  FillBookRecord(out, choice, f[1], file, spec.host, spec.protocol, spec.port, spec.search_mode,
                 spec.delimiter);
  return true;
}

std::string FormatBookEntry(const BookRecord& r) {
  std::string file = r.file[0] ? r.file : "null";
  std::string spec;
  if (r.kind == BOOK_KIND_REMOTE && r.host[0]) {
    char buf[128];
    wsprintf(buf, "%s:%i:%i:%i:\"%s\"", r.host, static_cast<int>(r.protocol), static_cast<int>(r.port),
             static_cast<int>(r.search_mode), r.delimiter);
    spec = buf;
  } else {
    spec = r.host[0] ? r.host : "null";
  }
  return std::to_string(r.kind) + "," + r.name + "," + file + "," + spec;
}

ReadResult ReadBookList(const std::string& config_file, ReadPurpose purpose, BookList& out) {
  out = BookList{};
  if (config_file.empty()) return ReadResult::NoList;
  int count = static_cast<int>(GetPrivateProfileInt(kSection, "NumberOfAddrBook", 0, config_file.c_str()));
  if (count <= 0) return ReadResult::NoList;
  int version = static_cast<int>(GetPrivateProfileInt(kSection, "version", 1, config_file.c_str()));
  for (int i = 1; i <= count; ++i) {
    std::string key = std::to_string(i);
    char missing[] = "\x01";
    std::string entry = profile(key.c_str(), missing, config_file);
    BookRecord r{};
    if (entry == missing || !ParseBookEntry(entry, version, r)) {
      // Skipped and kept verbatim, so the close writes it back in its place.
      out.unreadable.emplace_back(i, entry == missing ? std::string() : entry);
      continue;
    }
    if (purpose == ReadPurpose::LocalOnly && (r.kind == BOOK_KIND_REMOTE || r.kind == BOOK_KIND_PROFS)) continue;
    out.books.push_back(r);
  }
  if (out.books.empty()) {
    bool all_bad = static_cast<int>(out.unreadable.size()) == count;
    out = BookList{};
    return all_bad ? ReadResult::Failed : ReadResult::NoList;
  }
  int last = static_cast<int>(GetPrivateProfileInt(kSection, "LastOpen", 1, config_file.c_str()));
  if (last < 0 || last >= static_cast<int>(out.books.size())) last = 0;
  out.current = last;
  return ReadResult::Ok;
}

bool MakeDefaultBookList(BookList& out) {
  out = BookList{};
  std::string user = current_user();
  std::string base = user;
  for (char& c : base)
    if (c == '.' || c == ' ') c = '_';
  char name[64];
  wsprintf(name, "%.8s%s", base.c_str(), ".adb");
  char dir[260] = "";
  QVMGetUserMailbox(user.empty() ? nullptr : user.c_str(), dir, sizeof dir);
  char path[261] = "";
  if (!QV_BUILDFILENAME(path, dir, name, sizeof path)) return false;
  BookRecord r{};
  r.port = 43;
  copy_field(r.delimiter, sizeof r.delimiter, " ");
  FillBookRecord(r, BookChoice::Local, user, path, "", 0, 43, 0, " ");
  r.kind = BOOK_KIND_LOCAL;
  out.books.push_back(r);
  out.current = 0;
  return true;
}

void WriteBookList(BookList& list, const std::string& config_file) {
  const char* file = config_file.c_str();
  WritePrivateProfileString(kSection, "LastOpen", std::to_string(list.current).c_str(), file);
  int old = static_cast<int>(GetPrivateProfileInt(kSection, "NumberOfAddrBook", 0, file));
  for (int i = 1; i <= old; ++i) WritePrivateProfileString(kSection, std::to_string(i).c_str(), nullptr, file);
  // Unreadable entries go after the readable ones, verbatim: indices of readable books (and
  // "LastOpen") stay what the next read gives, and nothing the user wrote is lost.
  std::vector<std::string> entries;
  for (BookRecord& r : list.books) {
    if (r.local_copy && r.search_mode) {
      delete_file(r.file);
      r.file[0] = '\0';
      r.local_copy = 0;
    }
    entries.push_back(FormatBookEntry(r));
  }
  for (const auto& u : list.unreadable)
    if (!u.second.empty()) entries.push_back(u.second);
  for (size_t i = 0; i < entries.size(); ++i)
    WritePrivateProfileString(kSection, std::to_string(i + 1).c_str(), entries[i].c_str(), file);
  WritePrivateProfileString(kSection, "NumberOfAddrBook", std::to_string(entries.size()).c_str(), file);
  WritePrivateProfileString(kSection, "version", "2", file);
  list = BookList{};
}

bool AppendBook(BookList& list, BookChoice choice, const std::string& name, const std::string& file,
                const std::string& host, int protocol, int port, int search_mode, const std::string& delimiter) {
  BookRecord r{};
  r.port = 43;
  copy_field(r.delimiter, sizeof r.delimiter, " ");
  FillBookRecord(r, choice, name, file, host, protocol, port, search_mode, delimiter);
  list.books.push_back(r);
  return true;
}

bool FindBookByName(const BookList& list, const std::string& name, int skip) {
  for (size_t i = 0; i < list.books.size(); ++i)
    if (static_cast<int>(i) != skip && name == list.books[i].name) return true;
  return false;
}

bool FindBookByFile(const BookList& list, const std::string& file, int skip) {
  for (size_t i = 0; i < list.books.size(); ++i)
    if (static_cast<int>(i) != skip && iequals(file, list.books[i].file)) return true;
  return false;
}

bool DeleteBook(BookList& list, int index, const std::string& config_file) {
  if (index < 0 || index >= static_cast<int>(list.books.size())) return false;
  BookRecord& r = list.books[static_cast<size_t>(index)];
  std::string caption = load_string(IDS_CAPTION);
  if (r.kind == BOOK_KIND_REMOTE && r.local_copy) {
    delete_file(r.file);
  } else if (r.kind == BOOK_KIND_PROFS) {
    if (file_exists(r.file)) delete_file(r.file);
    WritePrivateProfileString("PROFSAddressBook", r.name, nullptr, config_file.c_str());
  } else if (r.kind == BOOK_KIND_LOCAL) {
    std::string q = format_string(IDS_DELETE_FILE, r.file);
    if (MessageBox(nullptr, q.c_str(), caption.c_str(), MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO) == IDYES) {
      if (!delete_file(r.file))
        MessageBox(nullptr, load_string(IDS_DELETE_FAILED).c_str(), caption.c_str(),
                   MB_TASKMODAL | MB_ICONINFORMATION);
    }
  }
  list.books.erase(list.books.begin() + index);
  return true;
}

}  // namespace qvcontacts

QV_CAPI WORD GETADDRBOOKLIST(HGLOBAL* records) {
  using namespace qvcontacts;
  std::string cfg = user_config_file(current_user());
  if (cfg.empty()) return 0;
  BookList list;
  if (ReadBookList(cfg, ReadPurpose::All, list) != ReadResult::Ok && !MakeDefaultBookList(list)) return 0;
  WORD count = static_cast<WORD>(list.books.size());
  if (!records) return count;
  HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(count * sizeof(BookRecord)));
  if (!h) return 0;
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return 0;
  }
  std::memcpy(p, list.books.data(), count * sizeof(BookRecord));
  GlobalUnlock(h);
  *records = h;
  return count;
}
