// The mail users: MAIL.CFG's [Mail Users] and [MAILFILE] sections and each user's [Identity].
#include "mailinfo.h"

#include <outside_text.h>

#include <qvcore.h>

#include <platform/paths.h>
#include <win/kernel.h>
#include <win/module.h>
#include <platform/module.h>
#include <platform/dialog_template.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace mailinfo {

namespace {

constexpr const char* kUsersSection = "Mail Users";
constexpr const char* kMailFileSection = "MAILFILE";
constexpr const char* kIdentitySection = "Identity";
// This key sits in the same section as the users, so valid_user_name refuses it as a name and
// users() skips it when listing.
constexpr const char* kCurrentKey = "Current";

using outside::same_name;

// A missing key and an empty value both come back as "", so callers can't tell them apart. The
// buffer holds at most 1023 characters and a terminator; longer values are cut.
std::string read_value(const char* section, const std::string& key, const std::string& file) {
  char value[1024];
  GetPrivateProfileString(section, key.c_str(), "", value, sizeof value, file.c_str());
  return value;
}

bool put(LPSTR buffer, WORD size, const std::string& text) { return outside::put_text(buffer, size, text); }

// The exports call this before their lookups, so an early failure return leaves an empty string
// instead of the caller's old contents. A null or zero-size buffer is left alone.
void clear(LPSTR buffer, WORD size) {
  if (buffer && size) buffer[0] = '\0';
}

// The listed spelling of a user, "" when not listed.
std::string listed_user(const std::string& name) {
  // The first match in file order wins. Callers carry on with the spelling found in MAIL.CFG,
  // which then serves as key and path part.
  for (const std::string& u : users())
    if (same_name(u, name)) return u;
  return {};
}

// The user an argument names: the current user for null or empty, else the listed user.
std::string resolve_user(LPCSTR user) {
  // An empty result means no usable user, and the exports turn it into their failure code.
  if (!user || !*user) return current_user();
  if (!valid_user_name(user)) return {};
  return listed_user(user);
}

// The value under the user's own key is the directory. Trailing separators go so that callers can
// append "\\" and a file name: "C:\MAIL\" becomes "C:\MAIL", while the length test leaves "C:\"
// whole as a root.
std::string mail_directory(const std::string& user) {
  std::string dir = read_value(kUsersSection, user, mail_cfg_path());
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  // A user listed with an empty value gets a default directory named after the user, which is why
  // the name must be usable as a path part.
  if (dir.empty()) dir = qvcore::user_dir() + "\\MAIL\\" + user;
  return dir;
}

// Accepts either a host path or a DOS path, which is translated first; an empty translation counts
// as failure.
bool ensure_directory(const std::string& dos_dir) {
  std::string host = platform::is_host_path(dos_dir.c_str()) ? dos_dir : platform::dos_to_host(dos_dir.c_str());
  if (host.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  // create_directories returns false for a directory that already exists, so the outcome is judged
  // by testing the path afterwards. The error_code overloads report failures without throwing
  // filesystem errors.
  return std::filesystem::is_directory(host, ec);
}

// The user's configuration file: [MAILFILE] first, else the derived name in the mail directory.
std::string config_file(const std::string& user_arg, bool listed) {
  // A [MAILFILE] entry wins even for a user who is not in [Mail Users]; only the derived name
  // below needs a listed user.
  std::string registered = read_value(kMailFileSection, user_arg, mail_cfg_path());
  if (!registered.empty()) return registered;
  if (!listed) return {};
  // The base name is cut to eight characters to fit a DOS 8.3 name: "christopher" gives
  // "christop.CFG".
  return mail_directory(user_arg) + "\\" + user_arg.substr(0, 8) + ".CFG";
}

// Expects a name already resolved to its listed spelling, since it tells config_file the user is
// listed. An absent key gives "".
std::string identity(const std::string& user, const char* key) {
  std::string file = config_file(user, true);
  if (file.empty()) return {};
  return read_value(kIdentitySection, key, file);
}

// A personal name as an RFC 822 phrase: quoted when it holds specials or edge blanks.
std::string phrase(const std::string& name) {
  // Quotes are added only where needed: Ann Lee stays as it is, while Lee, Ann becomes "Lee, Ann"
  // because of the comma.
  bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ';
  for (char c : name)
    if (std::strchr("()<>@,;:\\\".[]", c) || static_cast<unsigned char>(c) < 0x20) plain = false;
  if (plain) return name;
  std::string q = "\"";
  for (char c : name) {
    // Inside the quotes a quote or backslash needs a backslash before it, or it would end the
    // string early or swallow the next character.
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Guards g_prompt, which is written by set_login_prompt and copied by QVMGetLoginUser.
std::mutex g_prompt_mu;
testing::LoginPromptHook g_prompt;

}  // namespace

// A name that passes can serve as a profile key, a directory name and a file name, so the rules of
// all three apply. Code that writes a user name to MAIL.CFG must check it here first.
bool valid_user_name(const std::string& name) {
  if (name.empty() || name.size() > MAILINFO_MAX_USER) return false;
  if (name.front() == ' ' || name.back() == ' ' || same_name(name, kCurrentKey)) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    // Backslash, slash, colon and the wildcards would break the path; "=" and the brackets would
    // break the profile syntax. Bytes from 0x80 up are accepted, as the cast keeps them from
    // comparing as negative.
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|=[]", c)) return false;
  }
  // A leading semicolon would turn the key's line into a comment in the profile file.
  return name.front() != ';';
}

std::string mail_cfg_path() { return qvcore::config_file_path("MAIL.EXE", "MAIL.CFG"); }

std::vector<std::string> users() {
  std::string cfg = mail_cfg_path();
  std::vector<std::string> list;
  if (cfg.empty()) return list;
  std::vector<char> keys(32768);
  // A null key asks for all key names of the section, each ended by a NUL, with one more NUL after
  // the last.
  int n = GetPrivateProfileString(kUsersSection, nullptr, "", keys.data(), static_cast<int>(keys.size()),
                                  cfg.c_str());
  for (int i = 0; i < n;) {
    std::string key = keys.data() + i;
    // Steps over the name and its NUL: for Ann and Bob, i goes 0, 4, 8. An empty name marks the
    // end of the list.
    i += static_cast<int>(key.size()) + 1;
    if (key.empty()) break;
    if (!same_name(key, kCurrentKey) && valid_user_name(key)) list.push_back(key);
  }
  return list;
}

// The stored name must also be a listed user. A Current entry whose user has been removed from the
// section reads as no current user.
std::string current_user() {
  std::string cfg = mail_cfg_path();
  if (cfg.empty()) return {};
  std::string name = read_value(kUsersSection, kCurrentKey, cfg);
  if (!valid_user_name(name)) return {};
  return listed_user(name);
}

// Adds a user or changes the directory of one already listed. A line break in the directory is
// refused because it would spill into a new line of the profile.
bool add_user(const std::string& name, const std::string& mail_dir) {
  if (!valid_user_name(name) || mail_dir.find_first_of("\r\n") != std::string::npos) return false;
  std::string cfg = mail_cfg_path();
  if (cfg.empty()) return false;
  std::string key = listed_user(name);
  // An existing user keeps the key already in the file, so a different spelling updates that entry
  // instead of adding a second one.
  if (key.empty()) key = name;
  return WritePrivateProfileString(kUsersSection, key.c_str(), mail_dir.c_str(), cfg.c_str()) != FALSE;
}

bool set_current_user(const std::string& name) {
  std::string cfg = mail_cfg_path();
  if (cfg.empty()) return false;
  // A null value deletes the Current key, so an empty name logs the user out.
  if (name.empty()) return WritePrivateProfileString(kUsersSection, kCurrentKey, nullptr, cfg.c_str()) != FALSE;
  // Only listed users can become current, so a new one must go through add_user first.
  std::string key = valid_user_name(name) ? listed_user(name) : std::string();
  if (key.empty()) return false;
  return WritePrivateProfileString(kUsersSection, kCurrentKey, key.c_str(), cfg.c_str()) != FALSE;
}

bool set_identity(const std::string& user, const std::string& key, const std::string& value) {
  // Password is not among the settable keys: it is written by QVMSETUSERPASSWORD, which passes it
  // through store_password first.
  static const char* const kKeys[] = {"FullName", "Address", "MailHost", "Gateway"};
  bool known = false;
  for (const char* k : kKeys) known = known || same_name(k, key);
  if (!known || value.find_first_of("\r\n") != std::string::npos) return false;
  std::string listed = valid_user_name(user) ? listed_user(user) : std::string();
  if (listed.empty()) return false;
  std::string file = config_file(listed, true);
  // Writing a profile does not create directories, so the part before the last separator is made
  // first: "C:\MAIL\ANN\ANN.CFG" needs "C:\MAIL\ANN". A bare file name has no such part and skips
  // the step.
  size_t cut = file.find_last_of("\\/");
  if (file.empty() || (cut != std::string::npos && !ensure_directory(file.substr(0, cut)))) return false;
  return WritePrivateProfileString(kIdentitySection, key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

// An unknown user and a user without a stored password both give nullopt; otherwise the result is
// whatever load_password makes of the stored form.
std::optional<std::string> user_password(const std::string& user) {
  std::string listed = valid_user_name(user) ? listed_user(user) : std::string();
  if (listed.empty()) return std::nullopt;
  std::string stored = identity(listed, "Password");
  if (stored.empty()) return std::nullopt;
  return qvcore::load_password(stored);
}

namespace testing {
// An empty hook brings back the real dialog.
void set_login_prompt(LoginPromptHook hook) {
  std::lock_guard<std::mutex> lock(g_prompt_mu);
  g_prompt = std::move(hook);
}
}  // namespace testing

}  // namespace mailinfo

using mailinfo::clear;
using mailinfo::put;

// Returns 1 on success and 0 on failure, and never prompts, unlike QVMGetLoginUser.
QV_CAPI WORD QVMGetActiveLoginUser(LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string user = mailinfo::current_user();
  if (user.empty()) return 0;
  return put(buffer, size, user) ? 1 : 0;
}

namespace mailinfo {
namespace {

constexpr WORD kLoginTextId = 101;
constexpr WORD kLoginUserId = 102;

// Lives on run_login_dialog's stack and borrows the request; both outlast the dialog because the
// call is modal.
struct LoginDialogState {
  const testing::LoginPromptRequest* request;
  std::string answer;
};

BOOL login_dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<LoginDialogState*>(lparam);
      // Kept with the window because later WM_COMMAND messages don't carry the pointer.
      SetWindowLongPtr(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
      SetWindowText(dialog, state->request->caption.c_str());
      // Without a text the template's own "&User name:" label stays.
      if (!state->request->text.empty()) SetDlgItemText(dialog, kLoginTextId, state->request->text.c_str());
      SendDlgItemMessage(dialog, kLoginUserId, EM_LIMITTEXT, MAILINFO_MAX_USER, 0);
      SetFocus(GetDlgItem(dialog, kLoginUserId));
      // FALSE tells the dialog manager that the focus has been set here; TRUE would let it choose
      // the control itself.
      return FALSE;
    }
    case WM_COMMAND: {
      WORD id = LOWORD(wparam);
      if (id == IDOK) {
        auto* state = reinterpret_cast<LoginDialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
        // Room for one character beyond the limit plus the terminator, so an overlong name is
        // still seen as too long and refused, not silently shortened to a valid one.
        char name[MAILINFO_MAX_USER + 2] = "";
        GetDlgItemText(dialog, kLoginUserId, name, sizeof name);
        std::string typed = name;
        while (!typed.empty() && typed.back() == ' ') typed.pop_back();
        while (!typed.empty() && typed.front() == ' ') typed.erase(0, 1);
        // An unusable name keeps the dialog up for another try.
        if (!valid_user_name(typed)) {
          MessageBeep(0);
          SetFocus(GetDlgItem(dialog, kLoginUserId));
          return TRUE;
        }
        if (state) state->answer = typed;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The login dialog: a line of text, the user name and OK/Cancel. nullopt when cancelled (a
// headless desktop on which nobody answers cancels it).
std::optional<std::string> run_login_dialog(const testing::LoginPromptRequest& request) {
  namespace dt = platform::dialog_template;
  dt::Dialog table;
  table.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  table.x = 40;
  table.y = 40;
  table.cx = 180;
  table.cy = 70;
  table.caption = request.caption;
  table.point_size = 8;
  table.font_name = "MS Sans Serif";
  table.items.push_back(dt::control(dt::kStatic, "&User name:", kLoginTextId, 8, 8, 164, 10,
                                    WS_CHILD | WS_VISIBLE | SS_LEFT));
  table.items.push_back(dt::control(dt::kEdit, "", kLoginUserId, 8, 22, 164, 12,
                                    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL));
  table.items.push_back(dt::control(dt::kButton, "OK", IDOK, 70, 46, 48, 14,
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON));
  table.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 124, 46, 48, 14,
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON));
  std::vector<uint8_t> bytes = dt::build(table);
  if (bytes.empty()) return std::nullopt;
  // The dialog call takes the template as a global memory handle, so the built bytes are copied
  // into a block that is held until the modal call returns.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (!block) return std::nullopt;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  LoginDialogState state{&request, {}};
  int result = DialogBoxIndirectParam(GetModuleHandle("MAILINFO"), block, request.owner, login_dialog_proc,
                                      reinterpret_cast<LPARAM>(&state));
  GlobalFree(block);
  // A dialog that could not be created also ends here, since its result is not IDOK.
  if (result != IDOK || state.answer.empty()) return std::nullopt;
  return state.answer;
}

}  // namespace
}  // namespace mailinfo

// Gives the current user, asking for one only when none is set. A name given at the prompt becomes
// the current user in MAIL.CFG, so later calls don't ask again. Returns 1 on success, 0 on failure
// or cancel.
QV_CAPI WORD QVMGetLoginUser(HWND hwnd, HINSTANCE owner, WORD caption_id, LPCSTR text, LPSTR buffer,
                             WORD size) {
  // text may be the result buffer itself: take it before the buffer is touched.
  std::string prompt_text = text ? text : "";
  clear(buffer, size);
  // Checked before prompting, so nobody is asked, and nothing is saved, when there is no place for
  // the answer.
  if (!buffer || size == 0) return 0;
  std::string user = mailinfo::current_user();
  if (user.empty()) {
    mailinfo::testing::LoginPromptHook hook;
    {
      std::lock_guard<std::mutex> lock(mailinfo::g_prompt_mu);
      // The hook is copied under the lock and run after its release; a hook that called
      // set_login_prompt while the mutex was held would deadlock.
      hook = mailinfo::g_prompt;
    }
    mailinfo::testing::LoginPromptRequest request;
    request.owner = hwnd;
    request.mode = caption_id;
    request.text = prompt_text;
    // The caption comes from the calling module's string table when it has that string; otherwise
    // the fixed title below is used.
    if (owner && platform::is_module(owner) && caption_id) {
      char caption[256];
      if (LoadString(owner, caption_id, caption, sizeof caption) > 0) request.caption = caption;
    }
    if (request.caption.empty()) request.caption = "Mail Login";
    std::optional<std::string> answer = hook ? hook(request) : mailinfo::run_login_dialog(request);
    if (!answer || !mailinfo::valid_user_name(*answer)) return 0;
    // The order matters: set_current_user refuses a name that is not listed yet.
    if (mailinfo::listed_user(*answer).empty() && !mailinfo::add_user(*answer)) return 0;
    if (!mailinfo::set_current_user(*answer)) return 0;
    // Read back so that the caller gets the listed spelling, not the typed one, and only if the
    // change really took effect.
    user = mailinfo::current_user();
    if (user.empty()) return 0;
  }
  return put(buffer, size, user) ? 1 : 0;
}

// Returns 0 on success and 1 on failure, the reverse of the login calls.
QV_CAPI WORD QVMGETUSERCFGFILE(LPCSTR user, LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string name = user && *user ? std::string(user) : mailinfo::current_user();
  if (!mailinfo::valid_user_name(name)) return 1;
  std::string listed = mailinfo::listed_user(name);
  // resolve_user is not used here because it drops unlisted names, and such a name may still have
  // a [MAILFILE] entry.
  std::string file = mailinfo::config_file(listed.empty() ? name : listed, !listed.empty());
  if (file.empty()) return 1;
  return put(buffer, size, file) ? 0 : 1;
}

QV_CAPI WORD QVMGetUserMailbox(LPCSTR user, LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string name = mailinfo::resolve_user(user);
  if (name.empty()) return MAILINFO_FAILURE;
  std::string dir = mailinfo::mail_directory(name);
  // The directory is created on demand, so a path handed back with 0 exists at that moment.
  if (!mailinfo::ensure_directory(dir)) return MAILINFO_FAILURE;
  return put(buffer, size, dir) ? 0 : MAILINFO_FAILURE;
}

QV_CAPI WORD QVMGETMAILCFGPATH(LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string cfg = mailinfo::mail_cfg_path();
  if (cfg.empty()) return 1;
  return put(buffer, size, cfg) ? 0 : 1;
}

namespace {

// An empty or absent entry is reported as failure, so a caller never gets 0 with an empty string.
WORD identity_entry(LPCSTR user, LPSTR buffer, WORD size, const char* key) {
  clear(buffer, size);
  std::string name = mailinfo::resolve_user(user);
  if (name.empty()) return 1;
  std::string value = mailinfo::identity(name, key);
  if (value.empty()) return 1;
  return put(buffer, size, value) ? 0 : 1;
}

}  // namespace

QV_CAPI WORD QVMGETUSERFULLNAME(LPCSTR user, LPSTR buffer, WORD size) {
  return identity_entry(user, buffer, size, "FullName");
}

QV_CAPI WORD QVMGETUSERDOMAIN(LPCSTR user, LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string name = mailinfo::resolve_user(user);
  if (name.empty()) return 1;
  std::string address = mailinfo::identity(name, "Address");
  size_t at = address.find_last_of('@');
  // Address may be a full address or just a domain: "a@b" gives "b", plain "b" is taken whole, and
  // "a@" leaves nothing and fails.
  std::string domain = at == std::string::npos ? address : address.substr(at + 1);
  if (domain.empty()) return 1;
  return put(buffer, size, domain) ? 0 : 1;
}

QV_CAPI WORD QVMGetUserFromField(LPCSTR user, LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string name = mailinfo::resolve_user(user);
  if (name.empty()) return 1;
  std::string address = mailinfo::identity(name, "Address");
  if (address.empty()) return 1;
  // An Address without "@" is taken as the domain and the user name is put before it, matching how
  // QVMGETUSERDOMAIN reads it.
  if (address.find('@') == std::string::npos) address = name + "@" + address;
  std::string personal = mailinfo::identity(name, "FullName");
  // The angle-bracket form is used only with a personal name; without one the bare address is the
  // whole field.
  std::string from = personal.empty() ? address : mailinfo::phrase(personal) + " <" + address + ">";
  return put(buffer, size, from) ? 0 : 1;
}

QV_CAPI WORD QVMGETUSERGATEWAY(LPCSTR user, LPSTR buffer, WORD size) {
  clear(buffer, size);
  std::string name = mailinfo::resolve_user(user);
  if (name.empty()) return 1;
  std::string host = mailinfo::identity(name, "Gateway");
  // A user without a Gateway of their own falls back to MailHost; the call fails only when both
  // are empty.
  if (host.empty()) host = mailinfo::identity(name, "MailHost");
  if (host.empty()) return 1;
  return put(buffer, size, host) ? 0 : 1;
}

QV_CAPI WORD QVMSETUSERPASSWORD(LPCSTR user, void*, LPCSTR password) {
  std::string name = mailinfo::resolve_user(user);
  // A null password is refused, while a null or empty user means the current one.
  if (name.empty() || !password) return 1;
  std::optional<std::string> stored = qvcore::store_password(password);
  if (!stored) return 1;
  std::string file = mailinfo::config_file(name, true);
  size_t cut = file.find_last_of("\\/");
  if (file.empty() || (cut != std::string::npos && !mailinfo::ensure_directory(file.substr(0, cut)))) return 1;
  // Quoted, so a stored form that begins and ends with a quote reads back whole.
  std::string value = "\"" + *stored + "\"";
  // Written to the same section and key that user_password reads.
  return WritePrivateProfileString("Identity", "Password", value.c_str(), file.c_str()) ? 0 : 1;
}
