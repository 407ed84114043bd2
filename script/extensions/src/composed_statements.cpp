// The dialog layer's composed-dialog statements: STARTDIALOG, the item statements, SAMELINE,
// INQUIRE, GETITEMVALUE and ENDDIALOG, with the template 103 the dialog starts from.
#include "qvscript_composed.h"
#include "qvscripthost_internal.h"
#include "script_args.h"

#include <platform/dialog_template.h>

#include <algorithm>
#include <new>

namespace {

namespace dt = platform::dialog_template;
using qvscripthost::Answer;
using qvscripthost::LentArray;
using qvscripthost::kNotDeclared;

constexpr UINT kEndWithoutStart = 2118;  // "EndDialog without StartDialog."
constexpr UINT kNotClosed = 2119;        // "Dialog not closed."
constexpr UINT kInquireWithoutStart = 2191;
constexpr UINT kGetWithoutStart = 2192;
constexpr UINT kIdNotUnique = 2193;
constexpr UINT kBadId = 2194;

// The value rule of GETITEMVALUE: the item's value into the script's variable. FALSE when the
// variable's kind does not fit the value.
bool store_value(VARIANT& value, VARIANT* target) {
  if (!target) return false;
  // The mask strips the array and by-reference flags and leaves the element kind: a by-reference
  // Integer, 0x4002, gives 2, which is VT_I2.
  VARTYPE kind = static_cast<VARTYPE>(target->vt & 0x0FFF);
  bool array = (target->vt & VT_ARRAY) != 0;
  bool by_ref = (target->vt & VT_BYREF) != 0;
  if (value.vt == VT_I4 && kind == VT_I2 && !array) {
    // A Long read into an Integer: the item keeps the low 16 bits from now on.
    value.vt = VT_I2;
    // 70000 becomes 4464 and 40000 becomes -25536. As value refers to the item's own VARIANT, a
    // later read into a Long gets the shortened number too.
    value.iVal = static_cast<SHORT>(static_cast<uint16_t>(value.lVal & 0xFFFF));
  }
  // A target that holds its value directly accepts any kind. VariantCopy duplicates strings and
  // arrays, so the item keeps its own.
  if (!by_ref) {
    VariantClear(target);
    return VariantCopy(target, &value) == OLE2DISP_S_OK;
  }
  if (!target->byref) return false;
  if (array) {
    if (!(value.vt & VT_ARRAY) || !value.parray) return false;
    SAFEARRAY* copy = nullptr;
    // The copy is made before the old array is touched, so a failure here leaves the script's
    // array as it was.
    if (SafeArrayCopy(value.parray, &copy) != OLE2DISP_S_OK || !copy) return false;
    // SafeArrayDestroy refuses a locked array, so the lock count is cleared before the call.
    if (*target->pparray) {
      (*target->pparray)->cLocks = 0;
      SafeArrayDestroy(*target->pparray);
    }
    *target->pparray = copy;
    return true;
  }
  switch (kind) {
    case VT_BSTR:
      if (value.vt != VT_BSTR) return false;
      // Frees the variable's old string and gives it a fresh copy; a null string is copied as an
      // empty one.
      return SysReAllocString(target->pbstrVal, value.bstrVal ? value.bstrVal : "") != FALSE;
    case VT_I2:
      if (value.vt == VT_I2)
        *target->piVal = value.iVal;
      else if (value.vt == VT_I4)
        *target->piVal = static_cast<SHORT>(static_cast<uint16_t>(value.lVal & 0xFFFF));
      else
        return false;
      return true;
    case VT_I4:
      // The item's Long may already have been cut to an Integer by an earlier read; it is widened
      // again with its sign.
      if (value.vt == VT_I2)
        *target->plVal = value.iVal;
      else if (value.vt == VT_I4)
        *target->plVal = value.lVal;
      else
        return false;
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace qvscripthost {
// Built on the first call and kept, so the returned reference stays valid for later calls. The
// size and button places are only a start: OnInitDialog moves the buttons and sizes the window
// from m_size, and the items add their controls at run time.
const std::vector<uint8_t>& composed_template() {
  static const std::vector<uint8_t> bytes = [] {
    dt::Dialog d;
    d.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | dt::kSetFont;
    d.cx = 200;
    d.cy = 100;
    d.caption = "";
    d.point_size = 8;
    d.font_name = "MS Sans Serif";
    DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    d.items = {dt::control(dt::kButton, "Ok", IDOK, 40, 76, 40, 14, BS_DEFPUSHBUTTON | button),
               dt::control(dt::kButton, "Abort", IDC_QVSH_ABORT, 120, 76, 40, 14, BS_PUSHBUTTON | button)};
    return dt::build(d);
  }();
  return bytes;
}
}  // namespace qvscripthost

// Null while no dialog is open, which is the test the statements use.
CQVComposedDialog* CQVDIALOGENGINE::GETCOMPOSEDDIALOG() const { return static_cast<CQVComposedDialog*>(m_pComposedDialog); }

// Ends only the modal loop; the dialog object stays until EXECINQUIRE deletes it on IDCANCEL or
// ENDDIALOG does. Without an open window it does nothing.
void CQVDIALOGENGINE::ENDCOMPOSEDDIALOG(int code) {
  CQVComposedDialog* d = GETCOMPOSEDDIALOG();
  if (d && d->m_hWnd && ::IsWindow(d->m_hWnd)) ::EndDialog(d->m_hWnd, code);
}

// Takes over the item on every path, so callers must not use or delete it afterwards.
BOOL CQVDIALOGENGINE::ADDCOMPOSEDITEM(CQVDialogItem* item) {
  CQVComposedDialog* d = GETCOMPOSEDDIALOG();
  if (!d) {
    delete item;
    return TRUE;
  }
  if (!d->AddItem(item)) return TRUE;  // the list is full: the statement is ignored
  // The item joins the dialog before its id is tested. A duplicate id is refused, yet the item is
  // already owned by the dialog and is deleted with it.
  if (item->HasId() && !d->EnterId(item)) return REFUSE(kIdNotUnique);
  return TRUE;
}

BOOL CQVDIALOGENGINE::EXECSTARTDIALOG() {
  // Only one composed dialog can be open per engine; a second STARTDIALOG is refused and the first
  // stays untouched.
  if (m_pComposedDialog) return REFUSE(kNotClosed);
  try {
    m_pComposedDialog = new CQVComposedDialog(GETOWNER(), this);
  } catch (std::bad_alloc&) {
    // Without memory no dialog is made; the item statements then do nothing.
    m_pComposedDialog = nullptr;
  }
  return TRUE;
}

BOOL CQVDIALOGENGINE::EXECTYPEITEM(LPCSTR text) {
  // Tested before the item is made, so a statement outside a dialog allocates nothing and counts
  // as done.
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  return ADDCOMPOSEDITEM(new CQVTypeItem(text));
}

BOOL CQVDIALOGENGINE::EXECSAMELINE() {
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  return ADDCOMPOSEDITEM(new CQVSameLineItem);
}

BOOL CQVDIALOGENGINE::EXECASKITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length) {
  return ASKITEM(prompt, value, id, length, FALSE, FALSE);
}

BOOL CQVDIALOGENGINE::EXECASKQUIETITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length, BOOL scramble) {
  return ASKITEM(prompt, value, id, length, TRUE, scramble);
}

BOOL CQVDIALOGENGINE::EXECASKPASSWORDITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length) {
  return EXECASKQUIETITEM(prompt, value, id, length, TRUE);
}

// The variable supplies only the field's kind and initial value; the answer is fetched later with
// GETITEMVALUE. It is tested before the dialog, so an unusable variable is refused even when no
// dialog is open.
BOOL CQVDIALOGENGINE::ASKITEM(LPCSTR prompt, VARIANT* value, int16_t id, int16_t length, BOOL hidden, BOOL scramble) {
  Answer a{value};
  if (!a.usable()) return REFUSE(kNotDeclared);
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  // A negative length becomes 0. For a number the item's constructor cuts the limit further, to 8.
  WORD limit = static_cast<WORD>(std::clamp<int>(length, 0, QVSH_TEXT_MAX));
  // An id of -1 becomes 65535 here; GETITEMVALUE converts in the same way, so negative ids still
  // match.
  WORD wid = static_cast<WORD>(id);
  CQVAskItem* item = nullptr;
  if (a.kind() == VT_BSTR) {
    BSTR current = *a.text();
    item = new CQVAskItem(prompt, wid, current ? current : "", limit);
    // Only text is scrambled; for a number variable the request is dropped.
    if (scramble) item->SetScramble();
  } else {
    // Both number kinds are widened to 32 bits with their sign. The last argument remembers
    // whether the variable is an Integer, which the check on OK passes on to TakeNumber.
    int32_t current = a.kind() == VT_I2 ? static_cast<int32_t>(*a.integer()) : static_cast<int32_t>(*a.long_());
    item = new CQVAskItem(prompt, wid, current, limit, a.kind() == VT_I2);
  }
  if (hidden) item->SetHiddenTyping();
  return ADDCOMPOSEDITEM(item);
}

// Serves each item class that has an AddLabel, so the limit is the item's own: 100 entries for a
// menu, m_nCapacity for buttons and radio buttons.
template <class Item>
BOOL CQVDIALOGENGINE::CHOICEITEM(Item* item, SAFEARRAY** labels) {
  LentArray list(labels, VT_BSTR);
  if (!list.ok()) {
    // The item has not been handed to the dialog yet, so it has to be freed here.
    delete item;
    return REFUSE(kNotDeclared);
  }
  // The item keeps its own copies of the labels. Those beyond its capacity are dropped without an
  // error.
  for (LONG k = 0; k < list.count(); ++k)
    if (!item->AddLabel(list.text(k))) break;  // beyond the kind's capacity
  return ADDCOMPOSEDITEM(item);
}

BOOL CQVDIALOGENGINE::EXECBUTTONITEM(LPCSTR prompt, LPCSTR initial, int16_t id, SAFEARRAY** labels) {
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  return CHOICEITEM(new CQVButtonItem(prompt, initial, static_cast<WORD>(id)), labels);
}

BOOL CQVDIALOGENGINE::EXECMENUITEM(LPCSTR prompt, LPCSTR initial, int16_t id, SAFEARRAY** entries) {
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  return CHOICEITEM(new CQVMenuItem(prompt, initial, static_cast<WORD>(id)), entries);
}

BOOL CQVDIALOGENGINE::EXECRADIOITEM(LPCSTR prompt, LPCSTR initial, int16_t id, SAFEARRAY** labels) {
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  return CHOICEITEM(new CQVRadioItem(prompt, initial, static_cast<WORD>(id)), labels);
}

BOOL CQVDIALOGENGINE::EXECCHECKLISTITEM(LPCSTR prompt, SAFEARRAY** labels, SAFEARRAY** states, int16_t id) {
  if (!GETCOMPOSEDDIALOG()) return TRUE;
  LentArray list(labels, VT_BSTR);
  LentArray marks(states, VT_I2);
  // Both arrays are tested before the item is made, so a refusal has nothing to free.
  if (!list.ok() || !marks.ok()) return REFUSE(kNotDeclared);
  auto* item = new CQVCheckListItem(prompt, static_cast<WORD>(id));
  for (LONG k = 0; k < list.count(); ++k) {
    // With three labels and one state, the second and third boxes start unchecked; surplus states
    // are never read.
    int16_t state = k < marks.count() ? marks.integer(k) : 0;  // missing states are unchecked
    if (!item->AddCheck(list.text(k), state)) break;
  }
  return ADDCOMPOSEDITEM(item);
}

// The title and layout must be set before DoModal, because OnInitDialog places the controls and
// sizes the window from them. After OK the dialog object stays, without its window, so that
// GETITEMVALUE can read the collected values until ENDDIALOG.
BOOL CQVDIALOGENGINE::EXECINQUIRE() {
  CQVComposedDialog* d = GETCOMPOSEDDIALOG();
  if (!d) return REFUSE(kInquireWithoutStart);
  d->SetTitle(m_strTitle);
  d->Layout();
  int code = d->DoModal();
  if (code == IDCANCEL) {
    // Abort, Escape or the close box: the dialog goes and the script stops.
    delete d;
    // Cleared so that a later STARTDIALOG is not refused and no statement reaches the deleted
    // dialog.
    m_pComposedDialog = nullptr;
  }
  return ENDEDWELL(code);
}

BOOL CQVDIALOGENGINE::EXECGETITEMVALUE(int16_t id, VARIANT* value) {
  CQVComposedDialog* d = GETCOMPOSEDDIALOG();
  if (!d) return REFUSE(kGetWithoutStart);
  CQVDialogItem* item = d->FindItem(static_cast<WORD>(id));
  // An item has a value only after OK has collected it, so reading too early is refused with the
  // same error as an unknown id.
  if (!item || !item->m_pValue) return REFUSE(kBadId);
  // A variable of the wrong kind is reported like an undeclared one.
  if (!store_value(*item->m_pValue, value)) return REFUSE(kNotDeclared);
  return TRUE;
}

// Deleting the dialog also deletes its items and their values, so GETITEMVALUE has to come before
// this. The cleared pointer allows the next STARTDIALOG.
BOOL CQVDIALOGENGINE::EXECENDDIALOG() {
  if (!m_pComposedDialog) return REFUSE(kEndWithoutStart);
  delete m_pComposedDialog;
  m_pComposedDialog = nullptr;
  return TRUE;
}

// ---- exports ----
using qvscripthost::run_statement;

QV_CAPI void QVVSI_STARTDIALOG(HHSQ id) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECSTARTDIALOG(); });
}
// As in the other exports with arguments, the lambda holds them by reference, so it must be called
// before the export returns.
QV_CAPI void QVVSI_TYPEITEM(HHSQ id, LPCSTR text) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECTYPEITEM(text); });
}
QV_CAPI void QVVSI_ASKITEM(HHSQ id, LPCSTR prompt, VARIANT* value, int16_t item, int16_t length) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECASKITEM(prompt, value, item, length); });
}
QV_CAPI void QVVSI_ASKQUIETITEM(HHSQ id, LPCSTR prompt, VARIANT* value, int16_t item, int16_t length) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECASKQUIETITEM(prompt, value, item, length); });
}
QV_CAPI void QVVSI_ASKPASSWORDITEM(HHSQ id, LPCSTR prompt, VARIANT* value, int16_t item, int16_t length) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECASKPASSWORDITEM(prompt, value, item, length); });
}
QV_CAPI void QVVSI_BUTTONITEM(HHSQ id, LPCSTR prompt, LPCSTR initial, int16_t item, SAFEARRAY** labels) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECBUTTONITEM(prompt, initial, item, labels); });
}
QV_CAPI void QVVSI_MENUITEM(HHSQ id, LPCSTR prompt, LPCSTR initial, int16_t item, SAFEARRAY** entries) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECMENUITEM(prompt, initial, item, entries); });
}
QV_CAPI void QVVSI_RADIOITEM(HHSQ id, LPCSTR prompt, LPCSTR initial, int16_t item, SAFEARRAY** labels) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECRADIOITEM(prompt, initial, item, labels); });
}
// The item id comes last here, after both arrays, while the other choice statements take it before
// their array.
QV_CAPI void QVVSI_CHECKLISTITEM(HHSQ id, LPCSTR prompt, SAFEARRAY** labels, SAFEARRAY** states, int16_t item) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECCHECKLISTITEM(prompt, labels, states, item); });
}
QV_CAPI void QVVSI_SAMELINE(HHSQ id) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECSAMELINE(); });
}
QV_CAPI void QVVSI_INQUIRE(HHSQ id) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECINQUIRE(); });
}
// The id comes before the variable, the reverse of the ASK statements.
QV_CAPI void QVVSI_GETITEMVALUE(HHSQ id, int16_t item, VARIANT* value) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECGETITEMVALUE(item, value); });
}
QV_CAPI void QVVSI_ENDDIALOG(HHSQ id) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECENDDIALOG(); });
}
