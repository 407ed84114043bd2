// The dialog layer's single-question statements: TITLE, the ASK family, BUTTON, MENU, RADIO,
// CHECKLIST, CONFIRM and INQUIRETYPE, with the two templates their dialogs start from. Answers
// travel through VARIANTs of kinds String, Integer and Long (by reference or in place); label
// and state arrays are one-dimensional safe arrays used in place.
#include "qvscript_dialogs.h"
#include "qvscripthost_internal.h"
#include "script_args.h"

#include <platform/dialog_template.h>
#include <qvcore.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>

namespace {

namespace dt = platform::dialog_template;
using qvscripthost::Answer;
using qvscripthost::LentArray;
using qvscripthost::kAborted;
using qvscripthost::kNotDeclared;

// ENDEDWELL lets this code pass like IDOK, so a statement that must leave its variable alone after
// a stop has to test for it itself, as ASKVALUE does.
constexpr int kStopped = 3;          // a dialog ended by the script's stop
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Builds the template bytes both dialogs start from; only the buttons differ. The 200 by 100 size
// is a starting value, as finish_dialog can set the final one.
std::vector<uint8_t> query(std::vector<dt::Item> buttons) {
  dt::Dialog d;
  // A Win32 dialog template carries a point size and face name only with the set-font style, so
  // kSetFont and the two font fields below belong together.
  d.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  d.x = 0;
  d.y = 0;
  d.cx = 200;
  d.cy = 100;
  d.caption = "Query";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = std::move(buttons);
  return dt::build(d);
}

}  // namespace

namespace qvscripthost {
// The bytes are built on the first call and live until the program ends, so callers may hold the
// reference. Initialisation of a local static is thread-safe in C++11 and later.
const std::vector<uint8_t>& query_template() {
  static const std::vector<uint8_t> bytes =
      query({dt::control(dt::kButton, "Done", IDOK, 79, 76, 40, 14, BS_DEFPUSHBUTTON | kButtonStyle)});
  return bytes;
}
// Both buttons start at 79, 76 and so lie on top of one another until they are moved, for which
// place_button serves.
const std::vector<uint8_t>& confirm_template() {
  static const std::vector<uint8_t> bytes =
      query({dt::control(dt::kButton, "Ok", IDOK, 79, 76, 40, 14, BS_DEFPUSHBUTTON | kButtonStyle),
             dt::control(dt::kButton, "Cancel", IDCANCEL, 79, 76, 40, 14, BS_PUSHBUTTON | kButtonStyle)});
  return bytes;
}
}  // namespace qvscripthost

// FromHandle may hand out a temporary object that MFC deletes at idle time, so the owner is asked
// for anew for each dialog and not stored.
CWnd* CQVDIALOGENGINE::GETOWNER() const { return CWnd::FromHandle(GETPARENTWINDOW()); }

// The dialogs are locals of the calling statements, so m_pStatementDialog may point at one only
// while DoModal runs. It is cleared on both ways out, the exception being passed on afterwards;
// otherwise it would be left pointing at a destroyed object.
int CQVDIALOGENGINE::SHOWSTATEMENTDIALOG(CQVStatementDialog& dialog) {
  dialog.SetTitle(m_strTitle);
  m_pStatementDialog = &dialog;
  int code = -1;
  try {
    code = dialog.DoModal();
  } catch (...) {
    m_pStatementDialog = nullptr;
    throw;
  }
  m_pStatementDialog = nullptr;
  return code;
}

// Sorts a DoModal result: Cancel is refused as an abort, IDOK and a stop count as success, and
// anything else, such as the -1 MFC gives when creation fails, is refused as not executable.
BOOL CQVDIALOGENGINE::ENDEDWELL(int code) {
  if (code == IDCANCEL) return REFUSE(kAborted);
  if (code != IDOK && code != kStopped) {
    // No window could be made: the script must not go on as if the user had answered.
    return REFUSE(qvscripthost::kCannotExecute);
  }
  return TRUE;
}

BOOL CQVDIALOGENGINE::EXECTITLE(LPCSTR text) {
  SETTITLE(text);
  return TRUE;
}

BOOL CQVDIALOGENGINE::EXECASK(LPCSTR prompt, VARIANT* answer, int16_t length) {
  return ASKVALUE(prompt, answer, length, FALSE, FALSE);
}

// Hiding the typing and scrambling the answer are separate switches: typing is always hidden here,
// while scrambling is up to the caller.
BOOL CQVDIALOGENGINE::EXECASKQUIET(LPCSTR prompt, VARIANT* answer, int16_t length, BOOL scramble) {
  return ASKVALUE(prompt, answer, length, TRUE, scramble);
}

BOOL CQVDIALOGENGINE::EXECASKPASSWORD(LPCSTR prompt, VARIANT* answer, int16_t length) {
  return EXECASKQUIET(prompt, answer, length, TRUE);
}

// The kind of the variable picks the dialog: text for a String, a number for Integer and Long. The
// variable is written only after IDOK, and scramble acts on the text branch alone.
BOOL CQVDIALOGENGINE::ASKVALUE(LPCSTR prompt, VARIANT* answer, int16_t length, BOOL hidden, BOOL scramble) {
  Answer a{answer};
  if (!a.usable()) return REFUSE(kNotDeclared);
  // A negative length becomes 0, and one above QVSH_TEXT_MAX is cut to it, so the cast to WORD
  // starts from a bounded value.
  WORD limit = static_cast<WORD>(std::clamp<int>(length, 0, QVSH_TEXT_MAX));
  if (a.kind() == VT_BSTR) {
    CQVAskDialog d(GETOWNER());
    d.SetPrompt(prompt);
    // A null BSTR stands for an empty string, so the dialog then opens with an empty answer.
    BSTR current = *a.text();
    d.SetAnswer(current ? current : "");
    d.SetMaxLength(limit);
    if (hidden) d.SetHiddenTyping();
    int code = SHOWSTATEMENTDIALOG(d);
    if (!ENDEDWELL(code)) return FALSE;
    if (code != IDOK) return TRUE;  // stopped: the variable keeps its text
    CString text = d.GetAnswer();
    if (scramble) {
      // A null result is stored as an empty text.
      LPSTR scrambled = QVSCRAMBLE(0, text);
      text = scrambled ? CString(scrambled) : CString();
    }
    return qvscripthost::replace_string(a.text(), text);
  }
  // Every usable kind other than String and Integer is handled as Long from here on.
  CQVAskNumberDialog d(GETOWNER());
  d.SetPrompt(prompt);
  d.SetAnswer(a.kind() == VT_I2 ? static_cast<int32_t>(*a.integer()) : static_cast<int32_t>(*a.long_()));
  // Eight characters hold at most 99999999, which fits in 32 bits. A length of 20 gives 8, a
  // length of 5 stays 5.
  d.SetMaxLength(std::min<WORD>(limit, 8));
  if (hidden) d.SetHiddenTyping();
  // An Integer answer is narrowed to SHORT when stored, where 40000 would turn into -25536; a Long
  // needs no such range.
  if (a.kind() == VT_I2) d.SetIntegerRange();
  int code = SHOWSTATEMENTDIALOG(d);
  if (!ENDEDWELL(code)) return FALSE;
  if (code != IDOK) return TRUE;
  if (a.kind() == VT_I2)
    *a.integer() = static_cast<SHORT>(d.GetAnswer());
  else
    *a.long_() = d.GetAnswer();
  return TRUE;
}

// One body for BUTTON, MENU and RADIO. Dialog must derive from CQVStatementDialog and offer
// SetPrompt, SetChoice, AddLabel and GetChoice. Labels go in by array order until AddLabel returns
// false, and the rest are left out without an error.
template <class Dialog>
BOOL CQVDIALOGENGINE::ASKCHOICE(Dialog& d, LPCSTR prompt, BSTR* choice, SAFEARRAY** labels) {
  LentArray list(labels, VT_BSTR);
  if (!list.ok()) return REFUSE(kNotDeclared);
  d.SetPrompt(prompt);
  d.SetChoice(choice && *choice ? *choice : "");
  for (LONG k = 0; k < list.count(); ++k)
    if (!d.AddLabel(list.text(k))) break;
  int code = SHOWSTATEMENTDIALOG(d);
  if (!ENDEDWELL(code)) return FALSE;
  return qvscripthost::replace_string(choice, d.GetChoice());
}

BOOL CQVDIALOGENGINE::EXECBUTTON(LPCSTR prompt, BSTR* choice, SAFEARRAY** labels) {
  CQVButtonDialog d(GETOWNER());
  return ASKCHOICE(d, prompt, choice, labels);
}

BOOL CQVDIALOGENGINE::EXECMENU(LPCSTR prompt, BSTR* choice, SAFEARRAY** entries) {
  CQVMenuDialog d(GETOWNER());
  return ASKCHOICE(d, prompt, choice, entries);
}

BOOL CQVDIALOGENGINE::EXECRADIO(LPCSTR prompt, BSTR* choice, SAFEARRAY** labels) {
  CQVRadioDialog d(GETOWNER());
  return ASKCHOICE(d, prompt, choice, labels);
}

// Labels and states are paired by index and may differ in number. With five labels and three
// states, the last two boxes start unchecked and their final state is not written back.
BOOL CQVDIALOGENGINE::EXECCHECKLIST(LPCSTR prompt, SAFEARRAY** labels, SAFEARRAY** states) {
  LentArray list(labels, VT_BSTR);
  LentArray marks(states, VT_I2);
  if (!list.ok() || !marks.ok()) return REFUSE(kNotDeclared);
  CQVCheckListDialog d(GETOWNER());
  d.SetPrompt(prompt);
  for (LONG k = 0; k < list.count(); ++k) {
    int16_t state = k < marks.count() ? marks.integer(k) : 0;  // missing states are unchecked
    if (!d.AddCheck(list.text(k), state)) break;
  }
  int code = SHOWSTATEMENTDIALOG(d);
  if (!ENDEDWELL(code)) return FALSE;
  // Reached after IDOK or a stop, not after Cancel, which leaves the script's array untouched.
  // Elements past the labels the dialog took keep their values.
  for (int k = 0; k < d.m_nLabels && k < marks.count(); ++k) marks.integer(k) = d.GetState(k);
  return TRUE;
}

// ENDEDWELL is not used because it would refuse Cancel. Both Cancel and a stop store 0, and a null
// answer pointer is skipped.
BOOL CQVDIALOGENGINE::EXECCONFIRM(LPCSTR prompt, int16_t* answer) {
  CQVConfirmDialog d(GETOWNER());
  d.SetPrompt(prompt);
  int code = SHOWSTATEMENTDIALOG(d);
  if (code != IDOK && code != IDCANCEL && code != kStopped) return REFUSE(qvscripthost::kCannotExecute);
  // Cancel is an answer here, not an abort.
  if (answer) *answer = code == IDOK ? d.GetAnswer() : 0;
  return TRUE;
}

// Uses a plain message box instead of SHOWSTATEMENTDIALOG, so m_pStatementDialog does not point at
// it while it is open. MessageBox returns 0 on failure, which gives FALSE.
BOOL CQVDIALOGENGINE::EXECTYPE(LPCSTR text) {
  return ::MessageBox(GETPARENTWINDOW(), text ? text : "", m_strTitle, MB_OK) == IDOK;
}

// ---- exports ----
using qvscripthost::run_statement;

// The exports return nothing to their caller; the BOOL of each statement goes to run_statement.
QV_CAPI void QVVSI_TITLE(HHSQ id, LPCSTR text) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECTITLE(text); });
}
QV_CAPI void QVVSI_ASK(HHSQ id, LPCSTR prompt, VARIANT* answer, int16_t length) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECASK(prompt, answer, length); });
}
// No scramble argument is passed, so the default in the declaration of EXECASKQUIET decides.
QV_CAPI void QVVSI_ASKQUIET(HHSQ id, LPCSTR prompt, VARIANT* answer, int16_t length) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECASKQUIET(prompt, answer, length); });
}
QV_CAPI void QVVSI_ASKPASSWORD(HHSQ id, LPCSTR prompt, VARIANT* answer, int16_t length) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECASKPASSWORD(prompt, answer, length); });
}
QV_CAPI void QVVSI_BUTTON(HHSQ id, LPCSTR prompt, BSTR* choice, SAFEARRAY** labels) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECBUTTON(prompt, choice, labels); });
}
QV_CAPI void QVVSI_MENU(HHSQ id, LPCSTR prompt, BSTR* choice, SAFEARRAY** entries) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECMENU(prompt, choice, entries); });
}
QV_CAPI void QVVSI_RADIO(HHSQ id, LPCSTR prompt, BSTR* choice, SAFEARRAY** labels) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECRADIO(prompt, choice, labels); });
}
QV_CAPI void QVVSI_CHECKLIST(HHSQ id, LPCSTR prompt, SAFEARRAY** labels, SAFEARRAY** states) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECCHECKLIST(prompt, labels, states); });
}
QV_CAPI void QVVSI_CONFIRM(HHSQ id, LPCSTR prompt, int16_t* answer) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECCONFIRM(prompt, answer); });
}
QV_CAPI void QVVSI_INQUIRETYPE(HHSQ id, LPCSTR text) {
  run_statement<CQVDIALOGENGINE>(id, [&](CQVDIALOGENGINE& x) { return x.EXECTYPE(text); });
}
