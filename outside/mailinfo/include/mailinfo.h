// MAILINFO: the mail users of the desktop: the current (login) user, each user's mail
// directory, configuration file and identity.
//
// The store, all in the per-user writable suite directory of QVCORE:
// - MAIL.CFG (its path is QVCORE 5081 ("MAIL.EXE", "MAIL", "MAIL.CFG"), the same as ordinal 22):
//     [Mail Users]   Current=<login user>, and one key per user: <user>=<mail directory>
//                    (an empty value: the per-user directory + "\MAIL\" + user)
//     [MAILFILE]     <user>=<configuration file>, registered by the transport manager
// - the user's configuration file (ordinal 23: [MAILFILE] first, else the mail directory +
//   "\" + the first 8 characters of the name + ".CFG"):
//     [Identity]     FullName, Address (user@domain), MailHost, Gateway, Password (the QVCORE
//                    stored form only; the clear text is never written)
//
// User names are 1 to 63 characters without control characters, "\/:*?\"<>|=[]", leading or
// trailing blanks, and are not "Current". A null or empty user argument means the current
// user. Results never hold a cut name or path: a buffer too small fails with an empty buffer.
#pragma once

#include <win/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#define MAILINFO_ORD_USERGATEWAY 20
#define MAILINFO_ORD_USERDOMAIN 21
#define MAILINFO_ORD_MAILCFGPATH 22
#define MAILINFO_ORD_USERCFGFILE 23
#define MAILINFO_ORD_USERFULLNAME 24
#define MAILINFO_ORD_USERMAILBOX 29
#define MAILINFO_ORD_USERFROMFIELD 32
#define MAILINFO_ORD_LOGINUSER 81
#define MAILINFO_ORD_ACTIVELOGINUSER 88
#define MAILINFO_ORD_SETUSERPASSWORD 92

// Result of 29 on failure.
#define MAILINFO_FAILURE 2
// Longest user name.
#define MAILINFO_MAX_USER 63

// 88: the current user. Nonzero when written.
QV_CAPI WORD QVMGetActiveLoginUser(LPSTR buffer, WORD size);
// 81: the login user; when none is current, asks through the login prompt (only in an
// interactive run; the login dialog, or the testing hook below) and makes the
// answer current. caption = string caption_id of owner, else "Mail Login". Nonzero when
// written; 0 in a non-interactive run without a current user.
QV_CAPI WORD QVMGetLoginUser(HWND hwnd, HINSTANCE owner, WORD caption_id, LPCSTR text, LPSTR buffer,
                             WORD size);
// 23: the user's configuration file. 0 when written.
QV_CAPI WORD QVMGETUSERCFGFILE(LPCSTR user, LPSTR buffer, WORD size);
// 29: the user's mail directory without a trailing separator (created when missing).
// 0 when written, MAILINFO_FAILURE otherwise.
QV_CAPI WORD QVMGetUserMailbox(LPCSTR user, LPSTR buffer, WORD size);
// 22: the path of MAIL.CFG. 0 when written.
QV_CAPI WORD QVMGETMAILCFGPATH(LPSTR buffer, WORD size);
// 24: personal name ([Identity] FullName). 0 when written.
QV_CAPI WORD QVMGETUSERFULLNAME(LPCSTR user, LPSTR buffer, WORD size);
// 21: mail domain (the part of [Identity] Address after its last '@', or the whole value when
// it has none). 0 when written.
QV_CAPI WORD QVMGETUSERDOMAIN(LPCSTR user, LPSTR buffer, WORD size);
// 32: the From text "Personal <user@domain>" (personal name quoted when it needs it; just
// "user@domain" without a personal name). 0 when written.
QV_CAPI WORD QVMGetUserFromField(LPCSTR user, LPSTR buffer, WORD size);
// 20: the mail gateway host (SMTP relay): [Identity] Gateway, else MailHost. 0 when written.
QV_CAPI WORD QVMGETUSERGATEWAY(LPCSTR user, LPSTR buffer, WORD size);
// 92: keeps the stored form of password in the user's record. 0 when kept.
QV_CAPI WORD QVMSETUSERPASSWORD(LPCSTR user, void* reserved, LPCSTR password);

namespace mailinfo {

QV_EXPORT bool valid_user_name(const std::string& name);
QV_EXPORT std::string mail_cfg_path();
// The users listed in [Mail Users], in file order.
QV_EXPORT std::vector<std::string> users();
// The current user ("" when none or when it is not listed).
QV_EXPORT std::string current_user();
// Adds (or changes the mail directory of) a user; "" keeps the default directory.
QV_EXPORT bool add_user(const std::string& name, const std::string& mail_dir = "");
// Makes a listed user current ("" logs the current user out).
QV_EXPORT bool set_current_user(const std::string& name);
// Writes one [Identity] value of a listed user (FullName, Address, MailHost, Gateway).
QV_EXPORT bool set_identity(const std::string& user, const std::string& key, const std::string& value);
// The user's stored password, back in clear (nullopt when none or unreadable).
QV_EXPORT std::optional<std::string> user_password(const std::string& user);

namespace testing {
struct LoginPromptRequest {
  HWND owner;
  std::string caption;
  std::string text;
  WORD mode;
};
// Answers ordinal 81's prompt in place of the login dialog: a user name to log in, nullopt
// to cancel. An empty function puts the dialog back.
using LoginPromptHook = std::function<std::optional<std::string>(const LoginPromptRequest&)>;
QV_EXPORT void set_login_prompt(LoginPromptHook hook);
}  // namespace testing

}  // namespace mailinfo
