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

// Zeroing the tail matters beyond the ending NUL: GETADDRBOOKLIST hands out whole records byte for
// byte.
void copy_field(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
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

// Clears the list first, so nothing from an earlier read survives. NoList means there was no
// usable list to read, Failed that every counted entry was unreadable; both return an empty list.
ReadResult ReadBookList(const std::string& config_file, ReadPurpose purpose, BookList& out) {
  out = BookList{};
  if (config_file.empty()) return ReadResult::NoList;
  int count = static_cast<int>(GetPrivateProfileInt(kSection, "NumberOfAddrBook", 0, config_file.c_str()));
  if (count <= 0) return ReadResult::NoList;
  // A file without a version key is read as version 1.
  int version = static_cast<int>(GetPrivateProfileInt(kSection, "version", 1, config_file.c_str()));
  for (int i = 1; i <= count; ++i) {
    std::string key = std::to_string(i);
    // A value no normal entry has, used as the default so that a missing key can be told from one
    // that is present.
    char missing[] = "\x01";
    std::string entry = profile(key.c_str(), missing, config_file);
    BookRecord r{};
    if (entry == missing || !ParseBookEntry(entry, version, r)) {
      // Skipped and kept verbatim, so the close writes it back in its place.
      out.unreadable.emplace_back(i, entry == missing ? std::string() : entry);
      continue;
    }
    // Skipped books are not recorded in unreadable. A list read with LocalOnly must not go to
    // WriteBookList, which would drop their entries from the file.
    if (purpose == ReadPurpose::LocalOnly && (r.kind == BOOK_KIND_REMOTE || r.kind == BOOK_KIND_PROFS)) continue;
    out.books.push_back(r);
  }
  if (out.books.empty()) {
    // Worked out before the reset below, which also clears unreadable.
    bool all_bad = static_cast<int>(out.unreadable.size()) == count;
    out = BookList{};
    return all_bad ? ReadResult::Failed : ReadResult::NoList;
  }
  // LastOpen counts from 0 over the books that were read, while the entry keys count from 1. A
  // value of 2 means the third book; one outside the list becomes 0.
  int last = static_cast<int>(GetPrivateProfileInt(kSection, "LastOpen", 1, config_file.c_str()));
  if (last < 0 || last >= static_cast<int>(out.books.size())) last = 0;
  out.current = last;
  return ReadResult::Ok;
}

// Builds a list with one local book, named after the user and placed in the user's mailbox
// directory. It exists only in memory until WriteBookList stores it. On false the list is empty.
bool MakeDefaultBookList(BookList& out) {
  out = BookList{};
  std::string user = current_user();
  std::string base = user;
  for (char& c : base)
    if (c == '.' || c == ' ') c = '_';
  char name[64];
  // Dots and spaces are replaced and the name is cut to 8 characters to fit a DOS file name:
  // mail.admin becomes mail_admin and then mail_adm.adb.
  wsprintf(name, "%.8s%s", base.c_str(), ".adb");
  char dir[260] = "";
  QVMGetUserMailbox(user.empty() ? nullptr : user.c_str(), dir, sizeof dir);
  char path[261] = "";
  if (!QV_BUILDFILENAME(path, dir, name, sizeof path)) return false;
  BookRecord r{};
  r.port = 43;
  copy_field(r.delimiter, sizeof r.delimiter, " ");
  FillBookRecord(r, BookChoice::Local, user, path, "", 0, 43, 0, " ");
  // Set outright, so the kind does not depend on how the built path ends.
  r.kind = BOOK_KIND_LOCAL;
  out.books.push_back(r);
  out.current = 0;
  return true;
}

// Empties the list when done, so a caller that still needs the books must read them again.
void WriteBookList(BookList& list, const std::string& config_file) {
  const char* file = config_file.c_str();
  WritePrivateProfileString(kSection, "LastOpen", std::to_string(list.current).c_str(), file);
  // The old count has to be read before it is overwritten below. Going from five books to three,
  // keys 4 and 5 would otherwise stay behind.
  int old = static_cast<int>(GetPrivateProfileInt(kSection, "NumberOfAddrBook", 0, file));
  for (int i = 1; i <= old; ++i) WritePrivateProfileString(kSection, std::to_string(i).c_str(), nullptr, file);
  // Unreadable entries go after the readable ones, verbatim: indices of readable books (and
  // "LastOpen") stay what the next read gives, and nothing the user wrote is lost.
  std::vector<std::string> entries;
  for (BookRecord& r : list.books) {
    // A local copy is not kept for a book with a nonzero search mode. Clearing the name before
    // formatting makes the entry say null instead of naming a deleted file.
    if (r.local_copy && r.search_mode) {
      delete_file(r.file);
      r.file[0] = '\0';
      r.local_copy = 0;
    }
    entries.push_back(FormatBookEntry(r));
  }
  // Entries whose key was missing have no text and are left out, so the numbering closes up and
  // the count below matches the keys written.
  for (const auto& u : list.unreadable)
    if (!u.second.empty()) entries.push_back(u.second);
  for (size_t i = 0; i < entries.size(); ++i)
    WritePrivateProfileString(kSection, std::to_string(i + 1).c_str(), entries[i].c_str(), file);
  WritePrivateProfileString(kSection, "NumberOfAddrBook", std::to_string(entries.size()).c_str(), file);
  // Readable books are now in the version 2 form, even if the file was version 1 when read.
  WritePrivateProfileString(kSection, "version", "2", file);
  list = BookList{};
}

// Does no checks of its own; book_ok looks for duplicate names and files first. Adding may move
// the whole vector, so pointers to its records do not survive this call.
bool AppendBook(BookList& list, BookChoice choice, const std::string& name, const std::string& file,
                const std::string& host, int protocol, int port, int search_mode, const std::string& delimiter) {
  BookRecord r{};
  r.port = 43;
  copy_field(r.delimiter, sizeof r.delimiter, " ");
  FillBookRecord(r, choice, name, file, host, protocol, port, search_mode, delimiter);
  list.books.push_back(r);
  return true;
}

// The skip index leaves out the book being edited; -1 compares with all of them. Case matters
// here, unlike in FindBookByFile.
bool FindBookByName(const BookList& list, const std::string& name, int skip) {
  for (size_t i = 0; i < list.books.size(); ++i)
    if (static_cast<int>(i) != skip && name == list.books[i].name) return true;
  return false;
}

// An empty file name would match any book without a file, so it should be called only with a real
// path, as book_ok does for local books.
bool FindBookByFile(const BookList& list, const std::string& file, int skip) {
  for (size_t i = 0; i < list.books.size(); ++i)
    if (static_cast<int>(i) != skip && iequals(file, list.books[i].file)) return true;
  return false;
}

// Removes the book from memory; its numbered entry stays in the configuration file until
// WriteBookList runs. The current index is not adjusted here, which DeleteBookCommand does
// afterwards. False means only that the index was out of range.
bool DeleteBook(BookList& list, int index, const std::string& config_file) {
  if (index < 0 || index >= static_cast<int>(list.books.size())) return false;
  BookRecord& r = list.books[static_cast<size_t>(index)];
  std::string caption = load_string(IDS_CAPTION);
  // The copies of remote and PROFS books go without a question, while a local address book is the
  // user's own file and needs a yes. A phone book matches no branch, so its file stays on disk.
  if (r.kind == BOOK_KIND_REMOTE && r.local_copy) {
    delete_file(r.file);
  } else if (r.kind == BOOK_KIND_PROFS) {
    if (file_exists(r.file)) delete_file(r.file);
    WritePrivateProfileString("PROFSAddressBook", r.name, nullptr, config_file.c_str());
  } else if (r.kind == BOOK_KIND_LOCAL) {
    std::string q = format_string(IDS_DELETE_FILE, r.file);
    if (MessageBox(nullptr, q.c_str(), caption.c_str(), MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO) == IDYES) {
      // A failed deletion is only reported; the book still leaves the list.
      if (!delete_file(r.file))
        MessageBox(nullptr, load_string(IDS_DELETE_FAILED).c_str(), caption.c_str(),
                   MB_TASKMODAL | MB_ICONINFORMATION);
    }
  }
  // The reference r must not be used after this, as the records behind it have moved.
  list.books.erase(list.books.begin() + index);
  return true;
}

}  // namespace qvcontacts

// Returns the number of books and, if records is given, a new movable block with that many
// BookRecord structures, which the caller then owns. With a null pointer it only counts. 0 means
// failure, and *records is then left untouched.
QV_CAPI WORD GETADDRBOOKLIST(HGLOBAL* records) {
  using namespace qvcontacts;
  std::string cfg = user_config_file(current_user());
  if (cfg.empty()) return 0;
  BookList list;
  // If no list can be read, the default one-book list is returned instead, without being stored.
  if (ReadBookList(cfg, ReadPurpose::All, list) != ReadResult::Ok && !MakeDefaultBookList(list)) return 0;
  WORD count = static_cast<WORD>(list.books.size());
  if (!records) return count;
  HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(count * sizeof(BookRecord)));
  if (!h) return 0;
  void* p = GlobalLock(h);
  if (!p) {
    // The block has not been handed over yet, so it must be freed here or it would leak.
    GlobalFree(h);
    return 0;
  }
  // A plain byte copy is enough because the records keep their text in fixed fields, not behind
  // pointers.
  std::memcpy(p, list.books.data(), count * sizeof(BookRecord));
  // Unlocked before it is handed over; the caller locks the handle to read the records.
  GlobalUnlock(h);
  *records = h;
  return count;
}
