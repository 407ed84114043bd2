// CARRIERMGR: the transport manager. Registers transport libraries ("supports") for the
// machine in MAIL.CFG and named transports for each user in the user's configuration file,
// hands out name lists, orders a user's transports for an asking program, tags recipients with
// their transport in the address's source route, tracks libraries loaded by name, and starts
// the setup program CARRIERCONF with its status atoms.
//
// Module "CARRIERMGR" ("CARRIERMGR.DLL"); every entry is exported by the ordinal noted beside
// it and by name. Results are 1/0 unless noted; a null or empty user means the current user.
//
// Names: a transport name is 1 to 31 characters, a support name 1 to 31, neither with "=",
// "[", "]", ";", control characters or blanks at either end. The user transport list handed out
// by 123, 200 and 201 is one static buffer of CARRIERMGR_LIST_SIZE bytes, valid until the next
// call of any of the three; support lists (103, 132) are shared-heap blocks freed by their
// free entries.
#pragma once

#include <win/types.h>

#include <qvheaders.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// ---- ordinals ----
#define CARRIERMGR_ORD_REPLACETRANSPORTNAME 4
#define CARRIERMGR_ORD_ISSENDTRANSPORTINSTALLED 14
#define CARRIERMGR_ORD_GETADDRXPORTNAME 31
#define CARRIERMGR_ORD_ADDTRANSPORTNAME 32
#define CARRIERMGR_ORD_ISTRANSPORTINADDRESS 33
#define CARRIERMGR_ORD_REMOVETRANSPORTNAME 34
#define CARRIERMGR_ORD_EQUALTRANSPORTNAMES 35
#define CARRIERMGR_ORD_MOVEXTPRCPTTOHEADER 51
#define CARRIERMGR_ORD_REMOVEXPORTINFO 53
#define CARRIERMGR_ORD_MOVEXTPHEADERTORCPT 54
#define CARRIERMGR_ORD_TRKDLL_STARTTRACKDLL 71
#define CARRIERMGR_ORD_TRKDLL_GETPROCADDRESS 72
#define CARRIERMGR_ORD_TRKDLL_FREELIBRARY 73
#define CARRIERMGR_ORD_TRKDLL_ENDTRACKDLL 79
#define CARRIERMGR_ORD_GETDEFAULTXPORTNAME 90
#define CARRIERMGR_ORD_INSTALLXPTSUPPORT 100
#define CARRIERMGR_ORD_UNINSTALLXPTSUPPORT 101
#define CARRIERMGR_ORD_ISXPTSUPPORTINSTALLED 102
#define CARRIERMGR_ORD_GETXPTSUPPORTNAMESLIST 103
#define CARRIERMGR_ORD_FREEXPTSUPPORTNAMESLIST 104
#define CARRIERMGR_ORD_GETXPTSUPPORTDLL 109
#define CARRIERMGR_ORD_INSTALLXPTFORUSER 120
#define CARRIERMGR_ORD_UNINSTALLXPTFORUSER 121
#define CARRIERMGR_ORD_ISXPTINSTALLEDFORUSER 122
#define CARRIERMGR_ORD_GETUSERXPTNAMESLIST 123
#define CARRIERMGR_ORD_FREEUSERXPTNAMESLIST 124
#define CARRIERMGR_ORD_GETXTPSUPPORTNAMEFORUSER 125
#define CARRIERMGR_ORD_GETXPTDLLFORUSER 129
#define CARRIERMGR_ORD_ENUMERATEINSTALLEDUSERXPTS 130
#define CARRIERMGR_ORD_GETXPTCFGPATHFORUSER 131
#define CARRIERMGR_ORD_GETSUPPORTXPORTSNAMESLISTFORUSER 132
#define CARRIERMGR_ORD_FREESUPPORTXPORTSNAMESLISTFORUSER 133
#define CARRIERMGR_ORD_USERTRANSPORTSSETTINGSDIALOG 150
#define CARRIERMGR_ORD_INITIALTRANSPORTINSTALLATION 151
#define CARRIERMGR_ORD_INITIALSUPPORTANDTRANSPORTINSTALLATION 152
#define CARRIERMGR_ORD_CALL_XPTINSTALLFORCURRUSER 160
#define CARRIERMGR_ORD_CALL_XPTCHANGESETTINGSFORCURRUSER 161
#define CARRIERMGR_ORD_CALL_XPTUNINSTALLFORCURRUSER 162
#define CARRIERMGR_ORD_GETXPTDLLNAMEANDDESC 163
#define CARRIERMGR_ORD_CALL_GETXPTUIDLLNAME 164
#define CARRIERMGR_ORD_CALL_XPTUNINSTALLALLXPORTSFORCURRUSER 165
#define CARRIERMGR_ORD_GETUSERXPTORDEREDNAMESLIST 200
#define CARRIERMGR_ORD_GETUSERORDEREDTRANSPORTLIST 201
#define CARRIERMGR_ORD_USERORDEREDTRANSPORTSSETTINGSDIALOG 202
#define CARRIERMGR_ORD_INITIALORDEREDTRANSPORTINSTALLATION 203
#define CARRIERMGR_ORD_DOAUTOSETUP 204
#define CARRIERMGR_ORD_GETDEFAULTSUPPORTNAME 205
#define CARRIERMGR_ORD_GETSUPPORTDLL 206
#define CARRIERMGR_ORD_AUTOSETUP_GETDEFAULTFILENAME 207
#define CARRIERMGR_ORD_AUTOSETUP_GETUSERNAME 208
#define CARRIERMGR_ORD_AUTOSETUP_APPLYFORDEFINEDUSER 209
#define CARRIERMGR_ORD_SETCARRIERCONFSTATUS 300
#define CARRIERMGR_ORD_GETCARRIERCONFSTATUS 301

// ---- limits and fixed texts ----
#define CARRIERMGR_LIST_SIZE 1024
#define CARRIERMGR_MAX_NAME 31
#define CARRIERMGR_DEFAULT_TRANSPORT "Internet"
#define CARRIERMGR_DEFAULT_SUPPORT "Internet Mail"

// Sections and keys of MAIL.CFG and the user configuration file.
#define CARRIERMGR_SUPPORTS_SECTION "Supported WIN16 Transports"
#define CARRIERMGR_BUILTIN_SUPPORTS_SECTION "Supported Win16 Transports"
#define CARRIERMGR_INFO_CACHE_SECTION "Support16 Info Cache"
#define CARRIERMGR_USER_SECTION "User-Installed Transports"
#define CARRIERMGR_USER_CFGS_SECTION "User-Installed Transports Cfgs"
#define CARRIERMGR_MAILFILE_SECTION "MAILFILE"

// Setup program status (300, 301) and its atoms.
#define CARRIERCONF_STATUS_NONE 0
#define CARRIERCONF_STATUS_LOADING 1
#define CARRIERCONF_STATUS_RUNNING 2
#define CARRIERCONF_ATOM_LOADING "CARRIERCONF_ATOM_LOADING"
#define CARRIERCONF_ATOM_RUNNING "CARRIERCONF_ATOM_RUNNING"
#define CARRIERCONF_ATOM_SYNCHRONIZER "CARRIERCONFSYNCHRONIZER"
#define MSG_CARRIERCONF_DONE_NAME "MSG_CARRIERCONF_DONE"

// String table ids of the module.
#define IDS_CARRIERMGR_DLL_OTHER_PATH 15
#define IDS_CARRIERMGR_DLL_ERROR_CAPTION 16
#define IDS_CARRIERMGR_INFO_CACHE_SECTION 20
#define IDS_CARRIERMGR_SETUP_TIMED_OUT 21
#define IDS_CARRIERMGR_AUTOSETUP_FILE 22
#define IDS_CARRIERMGR_AUTOSETUP_ADMIN 23
#define IDS_CARRIERMGR_AUTOSETUP_USER 24
#define IDS_CARRIERMGR_AUTOSETUP_PASSWORD 25

// ---- entries a transport library exports (by name, any case) ----
typedef int (*XTPREGISTER_PROC)(void);
typedef int (*XTPUNREGISTER_PROC)(void);
typedef int (*XPTINSTALLFORCURRUSER_PROC)(int support_used, DWORD param, HWND owner);
typedef int (*XPTCHANGESETTINGSFORCURRUSER_PROC)(LPCSTR transport, HWND owner);
typedef int (*XPTUNINSTALLFORCURRUSER_PROC)(LPCSTR transport, HWND owner);
typedef int (*XPTGETUIDLLNAME_PROC)(LPSTR buffer, int size);
typedef int (*XPTGETDLLNAMEANDDESC_PROC)(LPSTR name, LPSTR description);
typedef int (*XPTGLOBALQUERY_PROC)(int query, LPCSTR application, LPVOID reserved);
typedef int (*XPTGETDEFAULTAPP_PROC)(LPSTR buffer, int size);
// XPTGlobalQuery codes.
#define XPT_QUERY_ASSOCIATED 0
#define XPT_QUERY_CANSEND 1

#ifdef __cplusplus
extern "C" {
#endif

// ---- transport tags (on QVHEADERS address lists and envelopes) ----
QV_EXPORT void REPLACETRANSPORTNAME(AddressNode* address, LPCSTR old_transport, LPCSTR new_transport,
                                    WORD one_only);                                          // 4
QV_EXPORT WORD GETADDRXPORTNAME(const AddressNode* address, LPSTR buffer, WORD size);        // 31
QV_EXPORT void ADDTRANSPORTNAME(AddressNode* address, LPCSTR transport, WORD one_only);      // 32
QV_EXPORT WORD ISTRANSPORTINADDRESS(const AddressNode* address, LPCSTR transport);           // 33
QV_EXPORT void REMOVETRANSPORTNAME(AddressNode* address, LPCSTR transport, WORD one_only);   // 34
QV_EXPORT WORD EQUALTRANSPORTNAMES(LPCSTR a, LPCSTR b);                                      // 35
// Recipients of every other transport than transport into "X-<xpt>-<kind>" fields: count or -1.
QV_EXPORT int MOVEXTPRCPTTOHEADER(LPCSTR transport, EnvelopeRecord* envelope);               // 51
// Number of To and Cc recipients whose tag was removed.
QV_EXPORT int REMOVEXPORTINFO(EnvelopeRecord* envelope);                                     // 53
// The user's transports' "X-<xpt>-To/Cc/Bcc" fields back into the lists: count or -1.
QV_EXPORT int MOVEXTPHEADERTORCPT(LPCSTR user, EnvelopeRecord* envelope);                    // 54

// ---- library tracker ----
QV_EXPORT LPVOID TRKDLL_STARTTRACKDLL(void);                                                 // 71
QV_EXPORT FARPROC TRKDLL_GETPROCADDRESS(LPVOID tracker, LPCSTR library, LPCSTR entry);      // 72
QV_EXPORT void TRKDLL_FREELIBRARY(LPVOID tracker, LPCSTR library);                           // 73
QV_EXPORT void TRKDLL_ENDTRACKDLL(LPVOID tracker);                                           // 79

// ---- registry ----
QV_EXPORT LPCSTR GETDEFAULTXPORTNAME(void);                                                  // 90
QV_EXPORT WORD INSTALLXPTSUPPORT(LPCSTR support, LPCSTR library);                            // 100
QV_EXPORT WORD UNINSTALLXPTSUPPORT(LPCSTR support);                                          // 101
QV_EXPORT WORD ISXPTSUPPORTINSTALLED(LPCSTR support, LPCSTR user);                           // 102
QV_EXPORT LPSTR GETXPTSUPPORTNAMESLIST(void);                                                // 103
QV_EXPORT void FREEXPTSUPPORTNAMESLIST(LPSTR list);                                          // 104
QV_EXPORT WORD GETXPTSUPPORTDLL(LPCSTR support, LPSTR buffer, WORD size, LPCSTR user);       // 109
QV_EXPORT WORD INSTALLXPTFORUSER(LPCSTR user, LPCSTR support, LPCSTR transport, LPCSTR cfg); // 120
QV_EXPORT WORD UNINSTALLXPTFORUSER(LPCSTR user, LPCSTR transport);                           // 121
QV_EXPORT WORD ISXPTINSTALLEDFORUSER(LPCSTR user, LPCSTR transport);                         // 122
QV_EXPORT LPSTR GETUSERXPTNAMESLIST(LPCSTR user);                                            // 123
QV_EXPORT void FREEUSERXPTNAMESLIST(LPSTR list);                                             // 124
QV_EXPORT WORD GETXTPSUPPORTNAMEFORUSER(LPCSTR user, LPCSTR transport, LPSTR buffer, WORD size);  // 125
QV_EXPORT WORD GETXPTDLLFORUSER(LPCSTR user, LPCSTR transport, LPSTR buffer, WORD size);     // 129
QV_EXPORT WORD ENUMERATEINSTALLEDUSERXPTS(LPCSTR user);                                      // 130
QV_EXPORT WORD GETXPTCFGPATHFORUSER(LPCSTR user, LPCSTR transport, LPSTR buffer, WORD size); // 131
QV_EXPORT LPSTR GETSUPPORTXPORTSNAMESLISTFORUSER(LPCSTR user, LPCSTR support);               // 132
QV_EXPORT void FREESUPPORTXPORTSNAMESLISTFORUSER(LPSTR list);                                // 133
QV_EXPORT WORD ISSENDTRANSPORTINSTALLED(LPCSTR transport);                                   // 14
QV_EXPORT LPCSTR GETDEFAULTSUPPORTNAME(void);                                                // 205
QV_EXPORT WORD GETSUPPORTDLL(LPCSTR support, LPSTR buffer, WORD size);                       // 206

// ---- calls of a support's entries for the current user ----
QV_EXPORT int CALL_XPTINSTALLFORCURRUSER(LPCSTR support, DWORD param, HWND owner);           // 160
QV_EXPORT int CALL_XPTCHANGESETTINGSFORCURRUSER(LPCSTR transport, HWND owner);               // 161
QV_EXPORT int CALL_XPTUNINSTALLFORCURRUSER(LPCSTR transport, HWND owner);                    // 162
QV_EXPORT WORD GETXPTDLLNAMEANDDESC(LPCSTR library, LPSTR name, LPSTR description);          // 163
QV_EXPORT WORD CALL_GETXPTUIDLLNAME(LPCSTR support, LPSTR buffer, WORD size);                // 164
QV_EXPORT WORD CALL_XPTUNINSTALLALLXPORTSFORCURRUSER(HWND owner);                            // 165

// ---- ordering ----
QV_EXPORT LPSTR GETUSERXPTORDEREDNAMESLIST(LPCSTR user, LPCSTR application, WORD include_send);    // 200
QV_EXPORT LPSTR GETUSERORDEREDTRANSPORTLIST(LPCSTR user, LPCSTR application, WORD include_others); // 201

// ---- setup program ----
QV_EXPORT WORD USERTRANSPORTSSETTINGSDIALOG(HWND owner, DWORD reserved);                     // 150
QV_EXPORT WORD INITIALTRANSPORTINSTALLATION(HWND owner, DWORD reserved);                     // 151
QV_EXPORT WORD INITIALSUPPORTANDTRANSPORTINSTALLATION(HWND owner, LPCSTR user, DWORD reserved);  // 152
QV_EXPORT WORD USERORDEREDTRANSPORTSSETTINGSDIALOG(HWND owner, LPCSTR text);                 // 202
QV_EXPORT WORD INITIALORDEREDTRANSPORTINSTALLATION(HWND owner, LPCSTR text);                 // 203
QV_EXPORT void SETCARRIERCONFSTATUS(WORD status);                                            // 300

// ---- administrator auto-setup (the setup file "CVPSetup.CFG" in the program directory) ----
// Applies the setup file (null or "": the default one) for user: transports, their settings
// through the setup program, configuration entries into the two files given.
QV_EXPORT void DOAUTOSETUP(LPCSTR system_cfg, LPCSTR user_cfg, LPCSTR user, LPCSTR setup_file);  // 204
QV_EXPORT WORD AUTOSETUP_GETDEFAULTFILENAME(LPSTR buffer, DWORD size);                           // 207
QV_EXPORT WORD AUTOSETUP_GETUSERNAME(LPCSTR setup_file, LPSTR buffer, DWORD size);               // 208
QV_EXPORT WORD AUTOSETUP_APPLYFORDEFINEDUSER(void);                                              // 209
QV_EXPORT WORD GETCARRIERCONFSTATUS(void);                                                   // 301

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace carriermgr {

// A transport or support name the registry accepts.
QV_EXPORT bool valid_transport_name(const char* name);
QV_EXPORT bool valid_support_name(const char* name);
// Parses one information-cache line ("KEY=value,KEY=value") into map; false when a pair
// without "=" was met (the pairs before it are kept; the manager then deletes the line).
QV_EXPORT bool parse_info_cache_line(const std::string& line, std::map<std::string, std::string>& map);

// The auto-setup's readers: a section's keys in file order, read whole however long; and a
// configuration entry "value=section" split at its first "=" (false without one).
QV_EXPORT std::vector<std::string> autosetup_key_list(const char* section, const char* file);
QV_EXPORT bool split_cfg_entry(const std::string& text, std::string& value, std::string& section);

namespace testing {
// Stands in for the user-file lookup of MAILINFO (ordinal 23), so a test can make it answer
// "unknown" and exercise the derived name; an empty function puts MAILINFO back.
using UserFileLookup = std::function<WORD(LPCSTR user, LPSTR buffer, WORD size)>;
QV_EXPORT void set_user_file_lookup(UserFileLookup lookup);
// Number of times the section caches were read from their files (kind 0 supports, 1 users).
QV_EXPORT unsigned section_reads(int kind);
// Forgets both section caches (a test that changes the drive root starts afresh).
QV_EXPORT void reset_caches();
}  // namespace testing

}  // namespace carriermgr
#endif
