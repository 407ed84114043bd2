// QVPIMLINK: phone books as vCard 3.0 files, opened on an 8-byte link record, with the list,
// add, change and delete calls the address book makes by ordinal.
#include "qvpimlink.h"

#include <platform/dosfile.h>
#include <platform/module.h>
#include <platform/paths.h>
#include <platform/textfile.h>
#include <win/kernel.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include <unistd.h>


using namespace qvpimlink;

namespace {

// Serves the phone book calls by remembering which book each link record has open, keyed by the
// record's address, and by rereading and rewriting the whole file for every edit. A caller opens a
// link, names a book on it, adds, changes or deletes entries, then closes the link. The three edit
// calls share one path: book_of finds the file, read_book loads the cards, the vector is altered,
// and write_book stores it; they give 1 when that write succeeds. PIMGETLIST stands apart, since
// it takes the file name itself and needs no link.
const platform::ExportEntry kExports[] = {
    {31, "PIMOPENLINK", reinterpret_cast<void*>(&PIMOPENLINK)},
    {12, "PIMOPENBOOK", reinterpret_cast<void*>(&PIMOPENBOOK)},
    {9, "PIMADDENTRY", reinterpret_cast<void*>(&PIMADDENTRY)},
    {7, "PIMCHANGEENTRY", reinterpret_cast<void*>(&PIMCHANGEENTRY)},
    {8, "PIMDELETEENTRY", reinterpret_cast<void*>(&PIMDELETEENTRY)},
    {30, "PIMCLOSELINK", reinterpret_cast<void*>(&PIMCLOSELINK)},
    {13, "PIMGETLIST", reinterpret_cast<void*>(&PIMGETLIST)},
};
const platform::ModuleInfo kModule = {"QVPIMLINK", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

// The book a link has open, by the link record's address.
std::map<const void*, std::string>& links() {
  static std::map<const void*, std::string> m;
  return m;
}

// A failed read still gives true with no cards when the path maps to a host name that access
// cannot find, so the first PIMADDENTRY can create the book. Other read failures give false, which
// keeps an edit from replacing a book whose entries were not seen.
bool read_book(const std::string& file, const std::string& field, std::vector<Card>& cards) {
  std::string text;
  std::string host = platform::dos_to_host(file.c_str());
  if (!platform::read_text_file(file.c_str(), text)) {
    cards.clear();
    return !platform::dos_to_host(file.c_str()).empty() && access(host.c_str(), F_OK) != 0;  // a new book
  }
  cards = read_cards(text, field);
  return true;
}

bool write_book(const std::string& file, const std::vector<Card>& cards, const std::string& field) {
  return platform::write_file_atomically(platform::dos_to_host(file.c_str()), write_cards(cards, field));
}

// Null covers a null link, a record that is not open, and an open link with no book named yet,
// because PIMOPENLINK stores an empty path.
const std::string* book_of(LPPIMLINK link) {
  auto it = link ? links().find(link) : links().end();
  return it == links().end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

QV_CAPI WORD PIMOPENLINK(LPPIMLINK link) {
  if (!link) return 0;
  links()[link] = "";
  link->bytes[0] = 1;
  return 1;
}

QV_CAPI void PIMOPENBOOK(LPCSTR book_file, LPPIMLINK link) {
  if (!link || !book_file || !links().count(link)) return;
  links()[link] = book_file;
}

QV_CAPI WORD PIMADDENTRY(LPPIMLINK link, LPCSTR field, LPCSTR name, LPCSTR address) {
  const std::string* book = book_of(link);
  if (!book || !name || !*name || !address) return 0;
  std::vector<Card> cards;
  if (!read_book(*book, field ? field : "", cards)) return 0;
  cards.push_back({name, address});
  return write_book(*book, cards, field ? field : "") ? 1 : 0;
}

QV_CAPI WORD PIMCHANGEENTRY(LPPIMLINK link, LPCSTR field, LPCSTR old_name, LPCSTR new_name, LPCSTR new_address) {
  const std::string* book = book_of(link);
  if (!book || !old_name || !new_name || !*new_name || !new_address) return 0;
  std::vector<Card> cards;
  if (!read_book(*book, field ? field : "", cards)) return 0;
  // Names are compared exactly, case included, and the first match wins; later cards with the same
  // name stay as they are.
  auto it = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.name == old_name; });
  if (it == cards.end()) return 0;
  *it = {new_name, new_address};
  return write_book(*book, cards, field ? field : "") ? 1 : 0;
}

QV_CAPI WORD PIMDELETEENTRY(LPPIMLINK link, LPCSTR field, LPCSTR name) {
  const std::string* book = book_of(link);
  if (!book || !name) return 0;
  std::vector<Card> cards;
  if (!read_book(*book, field ? field : "", cards)) return 0;
  auto it = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.name == name; });
  if (it == cards.end()) return 0;
  cards.erase(it);
  return write_book(*book, cards, field ? field : "") ? 1 : 0;
}

QV_CAPI void PIMCLOSELINK(LPPIMLINK link) {
  if (!link) return;
  links().erase(link);
  std::memset(link->bytes, 0, sizeof link->bytes);
}

QV_CAPI HGLOBAL PIMGETLIST(LPCSTR book_file, LPCSTR field, LPCSTR criteria, WORD) {
  if (!book_file) return nullptr;
  std::string text;
  if (!platform::read_text_file(book_file, text)) return nullptr;
  char letter = 0;
  // Criteria other than a single letter do not filter: "AB" or "5" leaves letter at 0 and all
  // cards are listed.
  if (criteria && std::strlen(criteria) == 1 && std::isalpha(static_cast<unsigned char>(criteria[0])))
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(criteria[0])));
  std::string block;
  for (const auto& c : read_cards(text, field ? field : "")) {
    if (letter && (c.name.empty() || std::toupper(static_cast<unsigned char>(c.name[0])) != letter)) continue;
    block += c.name + " <" + c.address + ">";
    block += '\0';
  }
  // This empty text ends the list. Even a card with a blank name and address adds " <>", so it
  // cannot be mistaken for the end.
  block += '\0';
  HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(block.size() + 1));
  char* p = h ? static_cast<char*>(GlobalLock(h)) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    return nullptr;
  }
  std::memcpy(p, block.data(), block.size());
  GlobalUnlock(h);
  return h;
}
