// Test stand-in for the address book library QVCONTACTS: its ToListDlg sends the address
// texts a test scripted (the lines of QV_CONTACTS_SCRIPT, each with an optional three-digit
// field code in front) to the owner window with the registered message "QVABAddName", as the
// address book does while its dialog is open, and
// answers 1. Each call is counted in QV_CONTACTS_CALLS and its user name kept in
// QV_CONTACTS_USER. Its SaveAddress keeps the record it was given in QV_CONTACTS_SAVED
// ("addresses|book|ask|user", the book "-" when none) and answers 1.
#include <platform/module.h>
#include <win/user.h>

#include <cctype>
#include <cstdlib>
#include <string>

QV_CAPI WORD ToListDlg(HWND owner, LPCSTR user, WORD flag) {
  const char* calls = getenv("QV_CONTACTS_CALLS");
  setenv("QV_CONTACTS_CALLS", std::to_string((calls ? atoi(calls) : 0) + 1).c_str(), 1);
  setenv("QV_CONTACTS_USER", user ? user : "", 1);
  setenv("QV_CONTACTS_FLAG", std::to_string(flag).c_str(), 1);
  UINT message = RegisterWindowMessage("QVABAddName");
  const char* script = getenv("QV_CONTACTS_SCRIPT");
  std::string all = script ? script : "";
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A line may start with the field code the address goes to ("194 cc@x.example").
    WPARAM field = 0;
    if (line.size() > 4 && isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
      field = static_cast<WPARAM>(atoi(line.substr(0, 3).c_str()));
      line = line.substr(4);
    }
    if (!line.empty()) SendMessage(owner, message, field, reinterpret_cast<LPARAM>(line.c_str()));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 1;
}

// The address book's record of SaveAddress, in its field order.
struct SaveAddressInfo {
  HWND owner;
  LPSTR addresses;
  LPCSTR book;
  WORD ask;
  char user[64];
};

QV_CAPI WORD SaveAddress(SaveAddressInfo* info) {
  if (!info || !info->addresses) return 0;
  std::string saved = std::string(info->addresses) + "|" + (info->book ? info->book : "-") + "|" +
                      std::to_string(info->ask) + "|" + info->user;
  setenv("QV_CONTACTS_SAVED", saved.c_str(), 1);
  return 1;
}

namespace {
const platform::ExportEntry kExports[] = {{1, "ToListDlg", reinterpret_cast<void*>(&ToListDlg)},
                                          {2, "SaveAddress", reinterpret_cast<void*>(&SaveAddress)}};
const platform::ModuleInfo kModule = {"QVCONTACTS", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
