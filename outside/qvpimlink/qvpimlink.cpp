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

namespace qvpimlink {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      out += (n == 'n' || n == 'N') ? ' ' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == ';' || c == ',') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out;
}

std::string field_name(const std::string& field) {
  std::string f = upper(field);
  // A property name is letters, digits and '-'; anything else falls back to EMAIL.
  if (f.empty() || f.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos) return "EMAIL";
  return f;
}

}  // namespace

std::vector<Card> read_cards(const std::string& text, const std::string& field) {
  std::string want = field_name(field);
  // Unfold continuation lines (a line starting with a blank or a tab continues the last).
  std::vector<std::string> lines;
  size_t p = 0;
  while (p <= text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back() += line.substr(1);
    else
      lines.push_back(line);
    p = e + 1;
  }
  std::vector<Card> out;
  bool in_card = false;
  Card card;
  bool has_name = false;
  for (const auto& line : lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string prop = upper(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    size_t semi = prop.find(';');
    std::string base = semi == std::string::npos ? prop : prop.substr(0, semi);
    size_t dot = base.find('.');  // a group prefix ("item1.EMAIL")
    if (dot != std::string::npos) base = base.substr(dot + 1);
    if (base == "BEGIN" && upper(value) == "VCARD") {
      in_card = true;
      card = Card{};
      has_name = false;
    } else if (base == "END" && upper(value) == "VCARD") {
      if (in_card && has_name) out.push_back(card);
      in_card = false;
    } else if (in_card && base == "FN") {
      card.name = unescape(value);
      has_name = true;
    } else if (in_card && base == want && card.address.empty()) {
      card.address = unescape(value);
    }
  }
  return out;
}

std::string write_cards(const std::vector<Card>& cards, const std::string& field) {
  std::string f = field_name(field);
  std::string out;
  for (const auto& c : cards)
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + escape(c.name) + "\r\nN:" + escape(c.name) + ";;;;\r\n" + f + ":" +
           escape(c.address) + "\r\nEND:VCARD\r\n";
  return out;
}

}  // namespace qvpimlink

using namespace qvpimlink;

namespace {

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
  if (criteria && std::strlen(criteria) == 1 && std::isalpha(static_cast<unsigned char>(criteria[0])))
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(criteria[0])));
  std::string block;
  for (const auto& c : read_cards(text, field ? field : "")) {
    if (letter && (c.name.empty() || std::toupper(static_cast<unsigned char>(c.name[0])) != letter)) continue;
    block += c.name + " <" + c.address + ">";
    block += '\0';
  }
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
