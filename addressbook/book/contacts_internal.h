// Shared inside the address book library: string ids, the library's instance and texts.
#pragma once

#include "qvcontacts.h"

#include <string>

#define IDS_CLASSNAME 111
#define IDS_CAPTION 131
#define IDS_SECTION_ADDRESSBOOK 5300
#define IDS_KEY_DEBUG 5312
#define IDS_SECTION_ADDRESSCHECK 5339
#define IDS_KEY_CHECKDLL 5340
#define IDS_KEY_CHECKFUNC 5341
#define IDS_KEY_VOSSIKDEBUG 5342
#define IDS_CANNOT_SAVE 5343
#define IDS_INVALID_ADDRESS 5344
#define IDS_DELETE_FILE 5400
#define IDS_DELETE_FAILED 5401

namespace qvcontacts {

HINSTANCE module_handle();
std::string load_string(UINT id);
// "%s"-style formatting of one library string with one or two texts.
std::string format_string(UINT id, const std::string& a, const std::string& b = std::string());
// The mail settings file: WIN.INI [tcpip] "Mail".
std::string mail_settings_file();
int vossik_debug();
void trace(const std::string& text);
// MAIL.CFG as the core library names it.
std::string mail_cfg_file();
void bind_hook();
void unbind_hook();
void set_current_user(const std::string& user);

}  // namespace qvcontacts

namespace qvcontacts {
// Deletes a DOS file; true when it is gone.
bool delete_file(const std::string& dos_name);
}  // namespace qvcontacts

namespace qvcontacts {
// PIM phone books through qvpimlink.
bool PimInstalled();
HGLOBAL get_phone_book_names(LPCSTR book_file, LPCSTR field_name, LPCSTR criteria);
}  // namespace qvcontacts

namespace qvcontacts {
// The Save Address dialog (template 141) over the record's owner: 1 when saved.
WORD save_address_dialog(LPSAVEADDRESSINFO info);
}  // namespace qvcontacts

#include <platform/module.h>
#include <vector>
namespace qvcontacts {
const std::vector<platform::ResourceEntry>& contact_resources();
BOOL SAVEADDRESSDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL RECPDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
}  // namespace qvcontacts
