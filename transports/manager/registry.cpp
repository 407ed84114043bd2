// The registry: supports of the machine (MAIL.CFG "Supported WIN16 Transports") and transports
// of each user (the user file's "User-Installed Transports" and its "Cfgs" twin), with the name
// lists handed out in the static buffer or on the shared heap.
#include "manager_internal.h"

#include <mailinfo.h>
#include <qvhelpers.h>

#include <win/kernel.h>

#include <cstring>

namespace carriermgr {

namespace {

char g_static_list[CARRIERMGR_LIST_SIZE];

size_t list_bytes(const std::vector<std::string>& names) {
  size_t total = 0;
  for (const std::string& n : names) total += n.size() + 1;
  return total;
}

// The listed spelling of a user's transport, "" when it is not installed.
std::string listed_transport(LPCSTR user, LPCSTR transport) {
  if (!load_section_cache(kUserList, user, false)) return {};
  for (const std::string& n : section_cache(kUserList))
    if (EQUALTRANSPORTNAMES(n.c_str(), transport)) return n;
  return {};
}

LPSTR heap_list(const std::vector<std::string>& names, size_t reserve) {
  LPSTR block = static_cast<LPSTR>(QV_MALLOC(static_cast<LONG>(reserve + 2)));
  if (!block) return nullptr;
  size_t at = 0;
  for (const std::string& n : names) {
    std::memcpy(block + at, n.c_str(), n.size() + 1);
    at += n.size() + 1;
  }
  return block;
}

WORD read_user_value(LPCSTR user, LPCSTR transport, LPCSTR section, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  std::string key = listed_transport(user, transport);
  if (key.empty()) return 0;
  std::string file = user_config_path(user);
  if (file.empty()) return 0;
  GetPrivateProfileString(section, key.c_str(), "", buffer, size, file.c_str());
  return 1;
}

}  // namespace

LPSTR fill_static_list(const std::vector<std::string>& names) {
  // Names are dropped whole, never cut, when the list would not fit: it always ends in a
  // double NUL at a name boundary.
  size_t at = 0;
  for (const std::string& n : names) {
    if (at + n.size() + 2 > sizeof g_static_list) break;
    std::memcpy(g_static_list + at, n.c_str(), n.size() + 1);
    at += n.size() + 1;
  }
  g_static_list[at] = '\0';
  if (at == 0) g_static_list[1] = '\0';
  return g_static_list;
}

}  // namespace carriermgr

using namespace carriermgr;

QV_CAPI LPCSTR GETDEFAULTXPORTNAME(void) { return CARRIERMGR_DEFAULT_TRANSPORT; }
QV_CAPI LPCSTR GETDEFAULTSUPPORTNAME(void) { return CARRIERMGR_DEFAULT_SUPPORT; }

QV_CAPI WORD ISXPTSUPPORTINSTALLED(LPCSTR support, LPCSTR) {
  if (!support || !load_section_cache(kSupportList, nullptr, false)) return 0;
  for (const std::string& n : section_cache(kSupportList))
    if (EQUALTRANSPORTNAMES(n.c_str(), support)) return 1;
  return 0;
}

QV_CAPI WORD GETSUPPORTDLL(LPCSTR support, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!support || !*support) return 0;
  std::string file = mail_cfg_path();
  if (file.empty()) return 0;
  GetPrivateProfileString(CARRIERMGR_SUPPORTS_SECTION, support, "", buffer, size, file.c_str());
  return buffer[0] ? 1 : 0;
}

QV_CAPI WORD GETXPTSUPPORTDLL(LPCSTR support, LPSTR buffer, WORD size, LPCSTR user) {
  if (!ISXPTSUPPORTINSTALLED(support, user)) return 0;
  return GETSUPPORTDLL(support, buffer, size);
}

QV_CAPI WORD INSTALLXPTSUPPORT(LPCSTR support, LPCSTR library) {
  if (!valid_support_name(support) || !library || !*library) return 0;
  if (ISXPTSUPPORTINSTALLED(support, nullptr)) return 0;
  std::string file = mail_cfg_path();
  if (file.empty()) return 0;
  // A support must offer the four sending entries.
  static const char* const kRequired[] = {"XTPREGISTER", "XTPUNREGISTER", "XTPSENDMESSAGE", "XTPABORTSENDMESSAGE"};
  LPVOID tracker = TRKDLL_STARTTRACKDLL();
  if (!tracker) return 0;
  bool complete = true;
  for (const char* entry : kRequired) {
    if (!TRKDLL_GETPROCADDRESS(tracker, library, entry)) {
      complete = false;
      break;
    }
  }
  TRKDLL_ENDTRACKDLL(tracker);
  if (!complete) return 0;
  invalidate_section_cache(kSupportList);
  return write_profile_value(CARRIERMGR_SUPPORTS_SECTION, support, library, file.c_str()) ? 1 : 0;
}

QV_CAPI WORD UNINSTALLXPTSUPPORT(LPCSTR support) {
  if (!support || !*support) return 0;
  std::string file = mail_cfg_path();
  if (file.empty()) return 0;
  invalidate_section_cache(kSupportList);
  return write_profile_value(CARRIERMGR_SUPPORTS_SECTION, support, nullptr, file.c_str()) ? 1 : 0;
}

QV_CAPI LPSTR GETXPTSUPPORTNAMESLIST(void) {
  if (!load_section_cache(kSupportList, nullptr, false)) return nullptr;
  const auto& names = section_cache(kSupportList);
  return heap_list(names, list_bytes(names));
}

QV_CAPI void FREEXPTSUPPORTNAMESLIST(LPSTR list) {
  if (list) QV_FREE(list);
}

QV_CAPI WORD ISXPTINSTALLEDFORUSER(LPCSTR user, LPCSTR transport) {
  if (!transport) return 0;
  return listed_transport(user, transport).empty() ? 0 : 1;
}

QV_CAPI WORD ISSENDTRANSPORTINSTALLED(LPCSTR transport) { return ISXPTINSTALLEDFORUSER(nullptr, transport); }

QV_CAPI WORD ENUMERATEINSTALLEDUSERXPTS(LPCSTR user) {
  if (!load_section_cache(kUserList, user, false)) return 0;
  return static_cast<WORD>(section_cache(kUserList).size());
}

QV_CAPI LPSTR GETUSERXPTNAMESLIST(LPCSTR user) {
  if (!load_section_cache(kUserList, user, false)) return nullptr;
  return fill_static_list(section_cache(kUserList));
}

QV_CAPI void FREEUSERXPTNAMESLIST(LPSTR) {}

QV_CAPI WORD GETXTPSUPPORTNAMEFORUSER(LPCSTR user, LPCSTR transport, LPSTR buffer, WORD size) {
  return read_user_value(user, transport, CARRIERMGR_USER_SECTION, buffer, size);
}

QV_CAPI WORD GETXPTCFGPATHFORUSER(LPCSTR user, LPCSTR transport, LPSTR buffer, WORD size) {
  return read_user_value(user, transport, CARRIERMGR_USER_CFGS_SECTION, buffer, size);
}

QV_CAPI WORD GETXPTDLLFORUSER(LPCSTR user, LPCSTR transport, LPSTR buffer, WORD size) {
  char support[kSupportNameSize] = "";
  if (!GETXTPSUPPORTNAMEFORUSER(user, transport, support, sizeof support)) return 0;
  return GETXPTSUPPORTDLL(support, buffer, size, user);
}

QV_CAPI WORD INSTALLXPTFORUSER(LPCSTR user, LPCSTR support, LPCSTR transport, LPCSTR cfg) {
  std::string file = user_config_path(user);
  if (file.empty()) return 0;
  invalidate_section_cache(kUserList);
  if (!valid_transport_name(transport) || !support || !ISXPTSUPPORTINSTALLED(support, user)) return 0;
  // Refuse a transport that would not fit the static list every caller reads it from.
  if (!load_section_cache(kUserList, user, false)) return 0;
  const auto& names = section_cache(kUserList);
  bool present = false;
  for (const std::string& n : names) present = present || iequal(n.c_str(), transport);
  if (!present && list_bytes(names) + std::strlen(transport) + 2 > CARRIERMGR_LIST_SIZE) return 0;
  invalidate_section_cache(kUserList);
  // A new user's mail directory, where its file usually lives, is made on first use.
  char dir[kPathSize] = "";
  QVMGetUserMailbox(resolve_user_name(user).c_str(), dir, sizeof dir);
  if (!write_profile_value(CARRIERMGR_USER_SECTION, transport, support, file.c_str())) return 0;
  return write_profile_value(CARRIERMGR_USER_CFGS_SECTION, transport, cfg, file.c_str()) ? 1 : 0;
}

QV_CAPI WORD UNINSTALLXPTFORUSER(LPCSTR user, LPCSTR transport) {
  if (!transport) return 0;
  std::string file = user_config_path(user);
  if (file.empty()) return 0;
  std::string key = listed_transport(user, transport);
  if (key.empty()) key = transport;
  write_profile_value(CARRIERMGR_USER_CFGS_SECTION, key.c_str(), nullptr, file.c_str());
  invalidate_section_cache(kUserList);
  return write_profile_value(CARRIERMGR_USER_SECTION, key.c_str(), nullptr, file.c_str()) ? 1 : 0;
}

QV_CAPI LPSTR GETSUPPORTXPORTSNAMESLISTFORUSER(LPCSTR user, LPCSTR support) {
  if (!support || !load_section_cache(kUserList, user, false)) return nullptr;
  std::vector<std::string> all = section_cache(kUserList);
  std::string file = user_config_path(user);
  std::vector<std::string> matching;
  for (const std::string& n : all) {
    if (iequal(read_value(CARRIERMGR_USER_SECTION, n.c_str(), file.c_str()), support)) matching.push_back(n);
  }
  return heap_list(matching, list_bytes(all));
}

QV_CAPI void FREESUPPORTXPORTSNAMESLISTFORUSER(LPSTR list) {
  if (list) QV_FREE(list);
}

QV_CAPI int MOVEXTPHEADERTORCPT(LPCSTR user, EnvelopeRecord* envelope) {
  LPSTR list = GETUSERXPTNAMESLIST(user);
  if (!list) return -1;
  return move_header_to_rcpt(split_list(list), envelope);
}
