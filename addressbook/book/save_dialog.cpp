// The Save Address dialog (template 141): the user picks one of several local books.
#include "contacts_internal.h"

#include <win/controls.h>
#include <win/sysinfo.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstring>
#include <string>

namespace qvcontacts {

namespace {

// Lives on the stack of save_address_dialog for as long as the modal dialog runs. The dialog only
// borrows it, along with the caller's info.
struct SaveDialogState {
  LPSAVEADDRESSINFO info;
  BookList list;
};

// With no row selected LB_GETCURSEL gives a negative value, which the range test keeps from being
// used as an index. The buffer has one char more than the text for the ending NUL: 5 characters
// take 6.
void save_and_end(HWND dialog, SaveDialogState* st) {
  LRESULT sel = SendDlgItemMessage(dialog, 1049, LB_GETCURSEL, 0, 0);
  if (sel >= 0 && static_cast<size_t>(sel) < st->list.books.size()) {
    int len = GetWindowTextLength(GetDlgItem(dialog, 1053));
    std::string text(static_cast<size_t>(len) + 1, '\0');
    GetDlgItemText(dialog, 1053, text.data(), len + 1);
    SaveAddressesToBook(text.data(), st->list.books[static_cast<size_t>(sel)]);
  }
  EndDialog(dialog, 1);
}

}  // namespace

BOOL SAVEADDRESSDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = reinterpret_cast<SaveDialogState*>(GetProp(dialog, "QVAB_SAVE"));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<SaveDialogState*>(lparam);
      SetProp(dialog, "QVAB_SAVE", reinterpret_cast<HANDLE>(st));
      // The name may fill its array with no ending NUL, so the length is bounded by the array's
      // size.
      std::string user(st->info->szUserName, strnlen(st->info->szUserName, sizeof st->info->szUserName));
      if (ReadBookList(user_config_file(user), ReadPurpose::LocalOnly, st->list) != ReadResult::Ok)
        MakeDefaultBookList(st->list);
      // Row i must remain books[i], both for the preselection below and for save_and_end.
      for (const auto& b : st->list.books) SendDlgItemMessage(dialog, 1049, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b.name));
      SendDlgItemMessage(dialog, 1049, LB_SETCURSEL, static_cast<WPARAM>(st->list.current), 0);
      SetDlgItemText(dialog, 1053, st->info->lpszAddresses);
      return TRUE;
    }
    case WM_COMMAND:
      // Controls can send commands before WM_INITDIALOG has stored the state.
      if (!st) return FALSE;
      // The notification code is taken from the high word of lparam, the 16-bit message layout.
      if (LOWORD(wparam) == IDOK || (LOWORD(wparam) == 1049 && HIWORD(lparam) == LBN_DBLCLK)) {
        save_and_end(dialog, st);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Windows requires a window's properties to be removed before it is gone.
      RemoveProp(dialog, "QVAB_SAVE");
      return FALSE;
    default:
      return FALSE;
  }
}

WORD save_address_dialog(LPSAVEADDRESSINFO info) {
  SaveDialogState st{info, {}};
  int r = DialogBoxParam(module_handle(), MAKEINTRESOURCE(141), info->hwndOwner, &SAVEADDRESSDLGPROC,
                         reinterpret_cast<LPARAM>(&st));
  // Cancel gives 0 and a dialog that could not be created gives -1; both are reported as 0.
  return r == 1 ? 1 : 0;
}

}  // namespace qvcontacts
