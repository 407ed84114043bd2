// Orvia phone books: the PIM installation check and the calls made to the link library
// qvpimlink, loaded by name and called by ordinal.
#include "contacts_internal.h"

#include <platform/paths.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/module.h>
#include <win/user.h>

#include <filesystem>

namespace qvcontacts {

namespace {

typedef HGLOBAL (*PimListProc)(LPCSTR file, LPCSTR field, LPCSTR criteria, WORD reserved);

}  // namespace

bool PimInstalled() {
  char keys[64] = "";
  if (GetProfileString("Orvia", nullptr, "", keys, sizeof keys) > 0 && keys[0]) return true;
  std::string caption = load_string(IDS_CAPTION);
  char ext[260] = "";
  GetProfileString("Extensions", "orv", "\x01", ext, sizeof ext);
  if (std::string(ext) == "\x01") {
    MessageBox(nullptr,
               "Addresses from the selected address book cannot be loaded because Orvia is not installed on this "
               "computer; verify that .ORV files have an association in the win.ini.",
               caption.c_str(), MB_ICONSTOP);
    return false;
  }
  std::string program = ext;
  size_t blank = program.find(' ');
  if (blank != std::string::npos) program.resize(blank);
  std::error_code ec;
  if (program.empty() || !std::filesystem::exists(platform::dos_to_host(program.c_str()), ec)) {
    MessageBox(nullptr,
               "Addresses from the selected address book cannot be loaded because Orvia is not installed on this "
               "computer; verify the executable associated to .ORV files in the win.ini.",
               caption.c_str(), MB_ICONSTOP);
    return false;
  }
  return true;
}

HGLOBAL get_phone_book_names(LPCSTR book_file, LPCSTR field_name, LPCSTR criteria) {
  if (!PimInstalled()) return nullptr;
  std::string cfg = user_config_file(current_user());
  char field[32] = "";
  char crit[128] = "";
  if (field_name && *field_name)
    lstrcpyn(field, field_name, sizeof field);
  else
    GetPrivateProfileString("Orvia", "FieldName", "", field, sizeof field, cfg.c_str());
  if (criteria && *criteria)
    lstrcpyn(crit, criteria, sizeof crit);
  else
    GetPrivateProfileString("Orvia", "Criteria", "All", crit, sizeof crit, cfg.c_str());
  HINSTANCE lib = LoadLibrary("QVPIMLINK.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return nullptr;
  HGLOBAL list = nullptr;
  auto proc = reinterpret_cast<PimListProc>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(13))));
  if (proc) list = proc(book_file, field, std::string(crit) == "All" ? nullptr : crit, 0);
  FreeLibrary(lib);
  return list;
}

}  // namespace qvcontacts
