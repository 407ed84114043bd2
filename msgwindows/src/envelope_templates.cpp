// The envelope panes' dialog templates.
#include "msgwindows/envelope_templates.h"

#include <platform/dialog_template.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

namespace dt = platform::dialog_template;

namespace {
const DWORD kChild = WS_CHILD | WS_VISIBLE;
}  // namespace

// Transport row, kind row, address edit, then OK and Cancel; OK's top lies 18 units below the
// edit's, the distance the dialog loses when the edit is hidden.
std::vector<uint8_t> ModifyDialogTemplate() {
  dt::Dialog d = dt::modal_dialog("Modify", 200, 80);
  d.items = {
      dt::control(dt::kStatic, "Transport:", 0xFFFF, 6, 8, 40, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", 1038, 50, 6, 100, 60,
                  kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT),
      dt::control(dt::kStatic, "Modify to:", 0xFFFF, 6, 24, 40, 8, kChild | SS_LEFT),
      dt::control(dt::kButton, "To", 1014, 50, 23, 30, 10, kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "Cc", 1015, 84, 23, 30, 10, kChild | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "Bcc", 1163, 118, 23, 30, 10, kChild | BS_AUTORADIOBUTTON),
      dt::control(dt::kEdit, "", 1044, 6, 40, 188, 12, kChild | WS_GROUP | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kButton, "OK", IDOK, 44, 58, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 106, 58, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}
