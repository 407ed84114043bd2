// Orvia phone books: the PIM installation check, the calls made to the link library
// qvpimlink (loaded by name and called by ordinal), loading a phone book into the names list,
// the Orvia Setup dialog (133) and the entry dialog (142).
#include "dialog_state.h"

#include <qvcore.h>
#include <qvpimlink.h>

#include <win/controls.h>
#include <win/dialogs.h>

#include <platform/paths.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/module.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace qvcontacts {

namespace {

// GetProcAddress returns an untyped pointer, so this signature is the whole contract for ordinal
// 13. A change in argument order or width here would still compile and then fail at the call.
typedef HGLOBAL (*PimListProc)(LPCSTR file, LPCSTR field, LPCSTR criteria, WORD reserved);

}  // namespace

// Two ways to pass: a non-empty Orvia section in win.ini is enough by itself, otherwise the
// program associated with .ORV must exist on disk. Each failing path shows its own message box
// before returning false, so callers return silently.
bool PimInstalled() {
  char keys[64] = "";
  // A null key name makes GetProfileString list the key names of the section, so a positive length
  // means the section holds at least one key.
  if (GetProfileString("Orvia", nullptr, "", keys, sizeof keys) > 0 && keys[0]) return true;
  std::string caption = load_string(IDS_CAPTION);
  char ext[260] = "";
  // The default "\x01" is a marker that tells a missing association from an empty one. A missing
  // entry gets the first message; an empty value goes on to the executable check below and gets
  // the second.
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
  // The association is a command line, so what follows the first blank is dropped: "C:\ORV\ORV.EXE
  // ^.orv" becomes "C:\ORV\ORV.EXE" before the path is converted for the host file system.
  if (blank != std::string::npos) program.resize(blank);
  std::error_code ec;
  // The error_code overload keeps exists() from throwing; a path that cannot be examined counts as
  // not found.
  if (program.empty() || !std::filesystem::exists(platform::dos_to_host(program.c_str()), ec)) {
    MessageBox(nullptr,
               "Addresses from the selected address book cannot be loaded because Orvia is not installed on this "
               "computer; verify the executable associated to .ORV files in the win.ini.",
               caption.c_str(), MB_ICONSTOP);
    return false;
  }
  return true;
}

// Returns a global memory handle, or null when the installation check, the library load or the
// ordinal lookup fails. An argument that is null or empty is replaced by the user's setting, so a
// caller can override the field and the criteria separately.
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
  // LoadLibrary follows the 16-bit convention here: values up to 32 are error codes, not module
  // handles, so comparing with null alone would miss failures.
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return nullptr;
  HGLOBAL list = nullptr;
  auto proc = reinterpret_cast<PimListProc>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(13))));
  // The word "All" exists in the settings and the dialog; the library gets a null criteria pointer
  // for it. A setting such as "B" is passed on as text.
  if (proc) list = proc(book_file, field, std::string(crit) == "All" ? nullptr : crit, 0);
  FreeLibrary(lib);
  return list;
}

}  // namespace qvcontacts

// ---- the phone books in the dialogs: loading, the setup and entry dialogs, deleting ----


namespace qvcontacts::dlg {

namespace {

typedef WORD (*PimOpenLinkProc)(LPPIMLINK);
typedef void (*PimOpenBookProc)(LPCSTR, LPPIMLINK);
typedef WORD (*PimAddProc)(LPPIMLINK, LPCSTR, LPCSTR, LPCSTR);
typedef WORD (*PimChangeProc)(LPPIMLINK, LPCSTR, LPCSTR, LPCSTR, LPCSTR);
typedef WORD (*PimDeleteProc)(LPPIMLINK, LPCSTR, LPCSTR);
typedef void (*PimCloseProc)(LPPIMLINK);

// Casts the ordinal lookup to the wanted signature without checking it. The result is null when
// the ordinal is not exported, so callers test it, and it is valid only until FreeLibrary.
template <typename T>
T pim_proc(HINSTANCE lib, int ordinal) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(ordinal))));
}

// The size counts characters without the terminator: 31 gives a 32-byte buffer and at most 31
// characters of text. Returning through c_str() ends the string at the first NUL, so the padding
// of the buffer is not part of the result.
std::string settings_value(const char* key, const char* def, int size) {
  std::string buf(static_cast<size_t>(size) + 1, '\0');
  GetPrivateProfileString("Orvia", key, def, buf.data(), size + 1, mail_settings_file().c_str());
  return buf.c_str();
}

// One operation on a phone book inside one link (ordinals 31 and 12 before, 30 after); the
// operation's result, or 0 when the link library or the link is missing.
WORD with_link(const std::string& book_file, const std::function<WORD(HINSTANCE, LPPIMLINK)>& op) {
  HINSTANCE lib = LoadLibrary("QVPIMLINK.DLL");
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return 0;
  PIMLINK link{};
  WORD result = 0;
  auto open = pim_proc<PimOpenLinkProc>(lib, QVPIMLINK_ORD_OPENLINK);
  auto book = pim_proc<PimOpenBookProc>(lib, QVPIMLINK_ORD_OPENBOOK);
  auto close = pim_proc<PimCloseProc>(lib, QVPIMLINK_ORD_CLOSELINK);
  // The operation runs only if both entry points exist and opening the link returned nonzero.
  // Opening the book returns nothing, so a book that could not be opened can show itself here only
  // through the operation's own result.
  if (open && book && open(&link)) {
    book(book_file.c_str(), &link);
    // The operation gets the module handle so that it can look up its own ordinal while the
    // library is still loaded. A 0 from it looks the same to the caller as a missing library.
    result = op(lib, &link);
  }
  if (close) close(&link);
  FreeLibrary(lib);
  return result;
}

}  // namespace

// Takes the address from between the angle brackets and the name from between the double quotes.
// Without brackets the whole text is the address, and without quotes the name starts as the whole
// text, so a plain "desk" comes back as both.
void SplitEntry(const std::string& text, std::string& name, std::string& address) {
  size_t open = text.find('<');
  if (open == std::string::npos) {
    address = text;
  } else {
    size_t close = text.find('>', open + 1);
    // With the opening bracket at 5 and the closing one at 9, this takes 9 - 5 - 1 = 3 characters
    // from position 6. If the closing bracket is missing, the rest of the text is the address.
    address = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  size_t q = text.find('"');
  if (q == std::string::npos) {
    name = text;
  } else {
    size_t q2 = text.find('"', q + 1);
    name = text.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
  }
  name = name.substr(0, 127);
  // For an unquoted entry the name still contains the bracketed address, which is cut off here;
  // the loop below then removes the blanks that stood before the bracket. When there is no
  // bracket, find gives npos and the name stays whole.
  name = name.substr(0, name.find('<'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
}

// Appends to list box 3809 without clearing it, so a caller that reloads must empty the list
// first, as OrviaSetupCommand does. If the library or the list is missing, nothing is added and no
// message is shown here.
void LoadPhoneBook(HWND dialog, const BookRecord& book) {
  if (!PimInstalled()) return;
  std::string settings = mail_settings_file();
  bool debug = GetPrivateProfileInt(load_string(IDS_SECTION_ADDRESSBOOK).c_str(), load_string(IDS_KEY_DEBUG).c_str(), 0,
                                    settings.c_str()) != 0;
  QVBUSYCURSORON();
  std::string field = settings_value("FieldName", "", 31);
  std::string criteria = settings_value("Criteria", "All", 127);
  if (debug) trace("Starting receive orvia email information.\n");
  HINSTANCE lib = LoadLibrary("QVPIMLINK.DLL");
  HGLOBAL list = nullptr;
  if (reinterpret_cast<uintptr_t>(lib) > 32) {
    typedef HGLOBAL (*PimListProc)(LPCSTR, LPCSTR, LPCSTR, WORD);
    if (auto proc = pim_proc<PimListProc>(lib, QVPIMLINK_ORD_GETLIST))
      list = proc(book.file, field.c_str(), criteria == "All" ? nullptr : criteria.c_str(), 0);
  }
  if (debug) {
    char line[64];
    std::snprintf(line, sizeof line, "Global Handle = %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list)));
    trace(line);
  }
  if (list) {
    struct Row {
      std::string name, address;
    };
    std::vector<Row> rows;
    // The block holds NUL-terminated strings one after another, closed by an empty string. Each
    // step skips the text and its terminator, so "ab" advances p by 3. A failed lock gives null
    // and ends the loop at once.
    for (const char* p = static_cast<const char*>(GlobalLock(list)); p && *p; p += std::strlen(p) + 1) {
      if (debug) trace(std::string(p) + "\n");
      std::string e = p;
      // The last closing bracket counts here, while SplitEntry stops at the first one after the
      // opening bracket.
      size_t open = e.find('<'), close = e.rfind('>');
      Row row;
      if (open != std::string::npos && close != std::string::npos && close > open) {
        row.name = e.substr(0, open).substr(0, 127);
        while (!row.name.empty() && row.name.back() == ' ') row.name.pop_back();
        row.address = e.substr(open + 1, close - open - 1).substr(0, 255);
      }
      // An item without a usable bracket pair is kept as an empty row, so the list box gets one
      // line for each string in the block.
      rows.push_back(row);
    }
    GlobalUnlock(list);
    // The block belongs to this function once the library has returned it. The rows are copies, so
    // it can be freed before the dialog is filled.
    GlobalFree(list);
    for (const auto& row : rows) {
      std::string entry = row.address.empty() && row.name.empty() ? "" : UnquotePersonalName(FormatEntry(row.name, row.address));
      SendDlgItemMessage(dialog, 3809, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
  }
  if (reinterpret_cast<uintptr_t>(lib) > 32) FreeLibrary(lib);
  if (debug) trace("End dde orvia conversation.\n");
  QVBUSYCURSOROFF();
}

// Deletes by name: the address that SplitEntry finds is not passed to the library. Any zero
// result, including a library that did not load, shows message 5332 and returns false.
bool DeletePhoneEntry(const std::string& book_file, const std::string& entry) {
  std::string name, address;
  SplitEntry(entry, name, address);
  std::string field = settings_value("FieldName", "", 31);
  WORD ok = with_link(book_file, [&](HINSTANCE lib, LPPIMLINK link) -> WORD {
    auto del = pim_proc<PimDeleteProc>(lib, QVPIMLINK_ORD_DELETEENTRY);
    return del ? del(link, field.c_str(), name.c_str()) : 0;
  });
  if (!ok) book_message(nullptr, 5332, MB_ICONSTOP, entry);
  return ok != 0;
}

// Edits the field name and the criteria that LoadPhoneBook reads. It ends with 1 after saving and
// 0 on cancel, and OrviaSetupCommand reloads the list only for 1.
BOOL ORVIASETUPDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      for (char c = 'A'; c <= 'Z'; ++c) {
        char item[4];
        std::snprintf(item, sizeof item, "%c", c);
        SendDlgItemMessage(dialog, 1042, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      }
      SendDlgItemMessage(dialog, 1042, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("All"));
      SetDlgItemText(dialog, 1041, settings_value("FieldName", "", 127).c_str());
      std::string criteria = settings_value("Criteria", "All", 127);
      // Starting at -1 searches the combo box from its first item. The search matches by prefix,
      // so "A" also fits "All", but the single letter was added earlier and is found first. A
      // stored value that fits no item leaves nothing selected.
      SendDlgItemMessage(dialog, 1042, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(criteria.c_str()));
      three_d(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        char field[128] = "";
        GetDlgItemText(dialog, 1041, field, sizeof field);
        char criteria[16] = "All";  // nothing selected keeps every entry
        int sel = static_cast<int>(SendDlgItemMessage(dialog, 1042, CB_GETCURSEL, 0, 0));
        if (sel >= 0) SendDlgItemMessage(dialog, 1042, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(criteria));
        std::string settings = mail_settings_file();
        WritePrivateProfileString("Orvia", "FieldName", field, settings.c_str());
        WritePrivateProfileString("Orvia", "Criteria", criteria, settings.c_str());
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void OrviaSetupCommand(HWND dialog) {
  if (DialogBoxParam(module_handle(), MAKEINTRESOURCE(133), dialog, &ORVIASETUPDLGPROC, 0) != 1) return;
  // New settings affect what the library returns, so an open phone book is reloaded at once. With
  // no open book, or one of another kind, they take effect at the next load.
  const BookRecord* r = open_book(dialog);
  if (r && r->kind == BOOK_KIND_ORVIA) {
    SendDlgItemMessage(dialog, 3809, LB_RESETCONTENT, 0, 0);
    LoadPhoneBook(dialog, *r);
    show_counts(dialog);
  }
}

namespace {

// Shared between EditPhoneEntry and its dialog procedure. It lives on the caller's stack, which is
// sound because the dialog is modal and is gone before the caller returns.
struct EntryState {
  HWND main;
  std::string text;
  // 135 adds a new entry; any other value changes the entry given in text.
  int mode;
  // Filled only after the library has accepted the entry.
  std::string out;
};

}  // namespace

BOOL ORVIAADDDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Messages that arrive before WM_INITDIALOG find no property, so st can be null, and the command
  // branch checks for that.
  auto* st = reinterpret_cast<EntryState*>(GetProp(dialog, "QVAB_ENTRY"));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<EntryState*>(lparam);
      SetProp(dialog, "QVAB_ENTRY", reinterpret_cast<HANDLE>(st));
      std::string name, address;
      SplitEntry(st->text, name, address);
      // The limit of 256 characters matches the 257-byte buffers read on OK, which leave one byte
      // for the terminator.
      SendDlgItemMessage(dialog, 1053, EM_LIMITTEXT, 256, 0);
      SendDlgItemMessage(dialog, 1055, EM_LIMITTEXT, 256, 0);
      SetDlgItemText(dialog, 1053, name.c_str());
      SetDlgItemText(dialog, 1055, address.c_str());
      three_d(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (!st) return FALSE;
      if (LOWORD(wparam) == IDOK) {
        char name[257] = "", mail[257] = "";
        GetDlgItemText(dialog, 1053, name, sizeof name);
        GetDlgItemText(dialog, 1055, mail, sizeof mail);
        if (!name[0] || !mail[0]) {
          // The name is checked first: if both fields are empty, message 5327 appears and the
          // focus goes to 1053. If just the address is missing, it is 5330 and 1055. The dialog
          // stays open.
          book_message(dialog, name[0] ? 5330 : 5327, MB_ICONSTOP);
          SetFocus(GetDlgItem(dialog, name[0] ? 1055 : 1053));
          return TRUE;
        }
        const BookRecord* r = open_book(st->main);
        std::string file = r ? r->file : "";
        std::string field = settings_value("FieldName", "", 31);
        std::string old_name, old_address;
        // The original text is split again because a change is addressed by the old name, while
        // the edit field may already hold a new one.
        SplitEntry(st->text, old_name, old_address);
        WORD ok = with_link(file, [&](HINSTANCE lib, LPPIMLINK link) -> WORD {
          if (st->mode == 135) {
            auto add = pim_proc<PimAddProc>(lib, QVPIMLINK_ORD_ADDENTRY);
            return add ? add(link, field.c_str(), name, mail) : 0;
          }
          auto change = pim_proc<PimChangeProc>(lib, QVPIMLINK_ORD_CHANGEENTRY);
          return change ? change(link, field.c_str(), old_name.c_str(), name, mail) : 0;
        });
        if (!ok) {
          // The phone book did not take it: the names list must not show it either.
          if (st->mode == 135)
            book_message(dialog, 5331, MB_ICONSTOP, name);
          else
            book_message(dialog, 5332, MB_ICONSTOP, st->text);
          EndDialog(dialog, 0);
          return TRUE;
        }
        st->out = FormatEntry(name, mail);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // A window property must be removed before its window is gone. Returning FALSE leaves the
      // rest of the message to the default handling.
      RemoveProp(dialog, "QVAB_ENTRY");
      return FALSE;
    default:
      return FALSE;
  }
}

int EditPhoneEntry(HWND dialog, const std::string& text, int mode, std::string& out) {
  EntryState st{dialog, text, mode, {}};
  int r = DialogBoxParam(module_handle(), MAKEINTRESOURCE(142), dialog, &ORVIAADDDLGPROC, reinterpret_cast<LPARAM>(&st));
  // DialogBoxParam can also return -1 when the dialog cannot be created, so anything but 1 counts
  // as no change and leaves out untouched.
  if (r != 1) return 0;
  out = st.out;
  return 1;
}

}  // namespace qvcontacts::dlg
