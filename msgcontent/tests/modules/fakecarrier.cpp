// A stand-in for the transport manager's four entries, for the message content tests. The
// user's transports come from C:\WINDOWS\XPORTS.INI: section = application, key = user,
// value = the names in use order separated by commas.
#include <qvheaders.h>
#include <platform/module.h>
#include <win/kernel.h>

#include <cstring>
#include <string>

namespace {
char g_list[1024];
}

QV_CAPI LPCSTR GETDEFAULTXPORTNAME() { return "Internet"; }

QV_CAPI WORD GETADDRXPORTNAME(const AddressNode* address, LPSTR buffer, WORD size) {
  if (!address || !buffer) return 0;
  if (!address->route || !*address->route) {
    lstrcpyn(buffer, "Internet", size);
    return 0;
  }
  size_t n = strlen(address->route + 1);
  if (size <= n) return 0;
  memcpy(buffer, address->route + 1, n + 1);
  return 1;
}

QV_CAPI WORD ISTRANSPORTINADDRESS(const AddressNode* address, LPCSTR name) {
  if (!address || !address->route || !name || address->route[0] != '@') return 0;
  size_t n = strlen(name);
  const char* r = address->route + 1;
  return strncmp(r, name, n) == 0 && (r[n] == '\0' || r[n] == ',') ? 1 : 0;
}

QV_CAPI LPCSTR GETUSERXPTORDEREDNAMESLIST(LPCSTR user, LPCSTR application, BOOL) {
  char value[512] = "";
  GetPrivateProfileString(application ? application : "Mail", user && *user ? user : "default", "", value,
                          sizeof value, "XPORTS.INI");
  if (!value[0]) return nullptr;
  std::string list;
  for (const char* p = value; *p;) {
    const char* comma = strchr(p, ',');
    std::string name(p, comma ? static_cast<size_t>(comma - p) : strlen(p));
    list += name;
    list += '\0';
    if (!comma) break;
    p = comma + 1;
  }
  list += '\0';
  memcpy(g_list, list.data(), std::min(list.size(), sizeof g_list - 2));
  return g_list;
}

namespace {
const platform::ExportEntry kExports[] = {
    {0, "GETDEFAULTXPORTNAME", reinterpret_cast<void*>(&GETDEFAULTXPORTNAME)},
    {0, "GETADDRXPORTNAME", reinterpret_cast<void*>(&GETADDRXPORTNAME)},
    {0, "ISTRANSPORTINADDRESS", reinterpret_cast<void*>(&ISTRANSPORTINADDRESS)},
    {0, "GETUSERXPTORDEREDNAMESLIST", reinterpret_cast<void*>(&GETUSERXPTORDEREDNAMESLIST)},
};
const platform::ModuleInfo kModule = {
    "FAKECARRIER", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
