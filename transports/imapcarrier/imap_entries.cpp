// The transport entries of the IMAP support. The IMAP transport sends nothing: its accounts
// are set up by the settings page and used by the mail program; uninstalling removes the
// account's own file.
#include "imapcarrier_internal.h"

#include <carriermgr.h>

#include <platform/paths.h>
#include <win/kernel.h>
#include <win/module.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvimap {

bool is_account_file_name(const char* file_name) {
  if (!file_name) return false;
  size_t n = std::strlen(file_name);
  if (n < 9 || strncasecmp(file_name, "IMAP", 4) != 0 || strcasecmp(file_name + n - 4, ".CFG") != 0) return false;
  for (size_t i = 4; i < n - 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(file_name[i]))) return false;
  return true;
}

}  // namespace qvimap

int XTPREGISTER(void) { return 1; }
int XTPUNREGISTER(void) { return 1; }
int XTPINSTALLINFO(void) { return 0; }
LONG XTPSENDMESSAGE(LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID) { return 0; }
void XTPABORTSENDMESSAGE(DWORD) {}
int XPTINSTALLFORCURRUSER(int, DWORD, HWND) { return 1; }
int XPTCHANGESETTINGSFORCURRUSER(LPCSTR, HWND) { return 1; }

int XPTUNINSTALLFORCURRUSER(LPCSTR transport, HWND) {
  char cfg[80] = "";
  if (!transport || !GETXPTCFGPATHFORUSER(nullptr, transport, cfg, sizeof cfg) || !cfg[0]) return 1;
  // Only an IMAP account file of this very transport is deleted: a registration pointing at
  // another file (the user's own configuration file, say) must not cost the user that file.
  const char* base = cfg;
  for (const char* p = cfg; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  if (!qvimap::is_account_file_name(base)) return 1;
  char name[50] = "";
  GetPrivateProfileString(QVIMAP_ACCOUNT_ROOT, "TranName", "", name, sizeof name, cfg);
  if (lstrcmpi(name, transport) != 0) return 1;
  OFSTRUCT of;
  OpenFile(cfg, &of, OF_DELETE);
  return 1;
}

int XPTGETDLLNAMEANDDESC(LPSTR name, LPSTR description) {
  if (name) {
    char text[64] = "";
    LoadString(qvimap::module_instance(), IDS_QVIMAP_SUPPORT, text, sizeof text);
    lstrcpyn(name, text, 26);
  }
  if (description) {
    char text[256] = "";
    LoadString(qvimap::module_instance(), IDS_QVIMAP_DESCRIPTION, text, sizeof text);
    lstrcpyn(description, text, 126);
  }
  return 1;
}

int XPTGETUIDLLNAME(LPSTR buffer, int size) {
  if (!buffer || size < 1) return 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", QVIMAP_UI_DLL);
  return 1;
}

int XPTGLOBALQUERY(int query, LPCSTR, LPVOID) { return query == 0 || query == 1 ? 0 : 1; }
