// Recipient hand-off: names normalised for their field (personal names quoted, fax parts
// scrambled), run through the site hook or tagged with the chosen transport, and sent to the
// owner window as QVABAddName; SAVEADDRESS stores addresses into a local book.
#include "contacts_internal.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvcore.h>
#include <qvheaders.h>

#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qvcontacts {

namespace {

// The parameter is unsigned char because tolower is undefined for negative values, which letters
// beyond ASCII would give where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// Returns false and leaves out untouched when the text does not parse. With default transport A,
// type B adds tag B, an address already tagged A loses its tag, and one tagged C keeps it whatever
// the type.
bool ApplyAddressType(const std::string& text, const std::string& type, std::string& out) {
  LPCSTR def = GETDEFAULTXPORTNAME();
  std::string default_name = def ? def : "";
  AddressNode node{};
  bool ok = QVParseAddress(&node, text.c_str(), nullptr, 0) && !node.error;
  if (ok) {
    char tag[512] = "";
    if (GETADDRXPORTNAME(&node, tag, sizeof tag) > 0 && tag[0]) {
      if (lower(tag) == lower(default_name)) REMOVETRANSPORTNAME(&node, tag, 1);
    } else if (!type.empty() && lower(type) != lower(default_name)) {
      ADDTRANSPORTNAME(&node, type.c_str(), 1);
    }
    char buf[512] = "";
    QVWriteAddressList(buf, &node);
    out = buf;
  }
  // The parsed record is ours: give its fields back.
  QVFreeAddressFields(&node);
  return ok;
}

// Other fields get the ordinary quoting of names with a comma. A fax name is put in quotes unless
// one end already has them, and the part between its first "{" and last "}" is then scrambled.
std::string PrepareForField(const std::string& name_in, WORD field) {
  std::string name = name_in.substr(0, 255);
  if (field != QVAB_FIELD_FAX) return QuotePersonalName(name);
  if (name.empty() || (name.front() != '"' && name.back() != '"')) name = "\"" + name + "\"";
  size_t open = name.find('{');
  size_t close = name.rfind('}');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    // Obfuscation only: the braced part is kept from being read at a glance, not secured.
    std::string inner = name.substr(open + 1, close - open - 1);
    std::string scrambled = QVSCRAMBLE(0, inner.c_str());
    // The scrambled text may itself hold braces, so it is encoded for "{" and the result again for
    // "}". If either pass fails, the name keeps its braced part as it was.
    char once[QVCORE_ENCODE_MAX + 1] = "";
    char twice[QVCORE_ENCODE_MAX + 1] = "";
    if (QVENCODECHARS(scrambled.c_str(), once, '{', '{') && QVENCODECHARS(once, twice, '}', '}'))
      name = name.substr(0, open + 1) + twice + name.substr(close);
  }
  return name;
}

// The validation hook goes first, and the address type is applied only when it returns no block.
// SendMessage waits for the owner, so passing a pointer to a local string works; a posted message
// would outlive it.
bool send_name(HWND dialog, HWND owner, const std::string& name, WORD field, const std::string& address_type) {
  std::string text = PrepareForField(name, field);
  int debug = vossik_debug();
  UINT add_name = RegisterWindowMessage(QVAB_ADDNAME_MESSAGE);
  char buf[257] = "";
  lstrcpyn(buf, text.c_str(), sizeof buf);
  HGLOBAL block = ENHANCEDADDRVALIDATION(owner, buf, 256);
  if (block) {
    if (debug) trace("Address validation succeeded!\n");
    const char* validated = static_cast<const char*>(GlobalLock(block));
    // An empty validated text sends nothing, yet the function still returns true and the caller
    // counts the name.
    if (validated && *validated) {
      std::string copy = validated;
      GlobalUnlock(block);
      SendMessage(owner, add_name, field, reinterpret_cast<LPARAM>(copy.c_str()));
    } else if (validated) {
      GlobalUnlock(block);
    }
    GlobalFree(block);
    return true;
  }
  if (debug) trace("Address validation failed!\n");
  std::string out;
  if (ApplyAddressType(text, address_type, out)) {
    SendMessage(owner, add_name, field, reinterpret_cast<LPARAM>(out.c_str()));
    return true;
  }
  std::string msg = format_string(IDS_INVALID_ADDRESS, text);
  MessageBox(dialog, msg.c_str(), load_string(IDS_CAPTION).c_str(), MB_ICONSTOP);
  return false;
}

// Returns how many names send_name accepted. A bracketed name is replaced by its group's members,
// one level deep: a member that is itself in brackets goes out as an ordinary name.
int send_names(HWND dialog, HWND owner, const std::vector<std::string>& names, WORD field,
               const std::string& address_type, const std::string& book_file) {
  int sent = 0;
  for (const auto& n : names) {
    // Only the part before the first tab is the name; without a tab find gives npos and the whole
    // text is kept.
    std::string name = n.substr(0, n.find('\t'));
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      QVBUSYCURSORON();
      std::vector<std::string> members = SectionKeys(book_file, name.substr(1, name.size() - 2));
      for (const auto& m : members) {
        std::string member = UnescapeKey(m);
        if (!member.empty() && send_name(dialog, owner, member, field, address_type)) ++sent;
      }
      QVBUSYCURSOROFF();
    } else if (send_name(dialog, owner, name, field, address_type)) {
      ++sent;
    }
  }
  return sent;
}

}  // namespace qvcontacts

using namespace qvcontacts;

QV_CAPI void ABSENDADDNAME(HWND dialog, LPCSTR name, WORD field) {
  if (!name) return;
  // The message goes to the dialog's parent, or to the dialog itself when it has none.
  HWND owner = dialog ? GetParent(dialog) : nullptr;
  if (!owner) owner = dialog;
  std::string type;
  LPCSTR def = GETDEFAULTXPORTNAME();
  if (def) type = def;
  send_name(dialog, owner, name, field, type);
}

QV_CAPI WORD SAVEADDRESS(LPSAVEADDRESSINFO info) {
  if (!info || !info->lpszAddresses) return 0;
  // The fixed-size field may be filled to its end without a terminator, so the length is bounded
  // by the field.
  std::string user(info->szUserName, strnlen(info->szUserName, sizeof info->szUserName));
  BookList list;
  ReadResult r = ReadBookList(user_config_file(user.empty() ? current_user() : user), ReadPurpose::LocalOnly, list);
  if (r != ReadResult::Ok) {
    // If the book list cannot be read, the given user becomes the current one when none is set,
    // and a default list is made. With no user at all the save fails with 0.
    if (current_user().empty()) set_current_user(user);
    if (current_user().empty()) return 0;
    if (!MakeDefaultBookList(list)) return 0;
  }
  if (info->wAsk && list.books.size() > 1) return save_address_dialog(info);
  if (info->lpszBookName) {
    // An unknown book name leaves the result 0. The comparison ignores case, and if several books
    // match, the addresses go to each and the last one decides the result.
    WORD result = 0;
    for (const auto& b : list.books)
      if (lower(b.name) == lower(info->lpszBookName)) result = SaveAddressesToBook(info->lpszAddresses, b) ? 1 : 0;
    return result;
  }
  return SaveAddressesToBook(info->lpszAddresses, list.books[static_cast<size_t>(list.current)]) ? 1 : 0;
}
