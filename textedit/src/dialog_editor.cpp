// The custom-control entries a dialog editor calls to place QVEditor controls in templates:
// CTLINFO (the class information block), CTLSTYLE with its dialog "CtlDlgParam" and procedure
// CTLDLGFN (one control's caption, id and style bits), and CTLFLAGS (a style as text).
#include "editor.h"
#include "qvtextedit.h"

#include <platform/dialog_template.h>
#include <win/ctl3d.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qvtextedit {
namespace {

// The working copy the style dialog edits: the 128-byte block and the editor's two callbacks.
struct StyleWork {
  CtlStyleBlock block;
  // Turns the text of the identifier field into a number; a result of 0 is taken as "not defined".
  CTL_STRTOID str_to_id;
  // Writes the text for an identifier into a buffer; when it is null or returns 0, the dialog
  // shows the identifier in decimal.
  CTL_IDTOSTR id_to_str;
};

// Ties a check box to the style bit it stands for. The table below drives both the filling of the
// boxes and the reading back, so a new box needs an entry there and a control with the same id in
// the template.
struct StyleBox {
  int id;
  DWORD bit;
};
constexpr StyleBox kBoxes[] = {
    {710, WS_VISIBLE},     {711, WS_DISABLED},       {712, WS_GROUP},        {713, WS_TABSTOP},
    {714, WS_BORDER},      {720, QVE_WORD_WRAP},     {721, QVE_HSCROLL},     {722, QVE_VSCROLL},
    {723, QVE_BORDER_MARGIN}, {724, QVE_READ_ONLY},
};

// The title in double quotes, at most 93 characters with the quotes.
void quote_title(char* title, const std::string& text) {
  std::string q = "\"" + text + "\"";
  // A text of 91 characters gives 93 with its quotes and stays whole; one of 92 gives 94, so the
  // first 92 are kept and the closing quote is put back.
  if (q.size() > 93) q = q.substr(0, 92) + "\"";
  // The whole field is cleared first and the copy stops one byte short of it, which leaves the
  // title terminated.
  std::memset(title, 0, CTLTITLE);
  std::memcpy(title, q.data(), std::min<size_t>(q.size(), CTLTITLE - 1));
}

}  // namespace

// Builds the template in memory. Ids 700 to 702 and the check box ids must agree with CTLDLGFN and
// kBoxes, while the labels and frames share 0xFFFF because the procedure does not address them.
std::vector<uint8_t> ctl_dialog_template() {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  d.cx = 220;
  d.cy = 150;
  d.caption = "QVEdit control style";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  const DWORD kid = WS_CHILD | WS_VISIBLE;
  // Automatic check boxes toggle themselves, so the dialog procedure needs no code for clicks on
  // them.
  const DWORD check = kid | WS_TABSTOP | BS_AUTOCHECKBOX;
  d.items = {
      dt::control(dt::kStatic, "Caption", 0xFFFF, 6, 8, 44, 10, kid | SS_LEFT),
      dt::control(dt::kEdit, "", 700, 52, 6, 160, 12, kid | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "Control ID", 0xFFFF, 6, 24, 44, 10, kid | SS_LEFT),
      dt::control(dt::kEdit, "", 701, 52, 22, 100, 12, kid | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "", 702, 158, 24, 54, 10, kid | SS_LEFT),
      dt::control(dt::kButton, "Basic Styles", 0xFFFF, 6, 40, 100, 84, kid | BS_GROUPBOX),
      dt::control(dt::kButton, "Tab stop", 713, 12, 52, 88, 12, check | WS_GROUP),
      dt::control(dt::kButton, "Group", 712, 12, 66, 88, 12, check),
      dt::control(dt::kButton, "Visible", 710, 12, 80, 88, 12, check),
      dt::control(dt::kButton, "Disabled", 711, 12, 94, 88, 12, check),
      dt::control(dt::kButton, "Border", 714, 12, 108, 88, 12, check),
      dt::control(dt::kButton, "QVEdit style", 0xFFFF, 112, 40, 100, 84, kid | BS_GROUPBOX),
      dt::control(dt::kButton, "Word wrap", 720, 118, 52, 88, 12, check | WS_GROUP),
      dt::control(dt::kButton, "Horizontal scroll", 721, 118, 66, 88, 12, check),
      dt::control(dt::kButton, "Vertical scroll", 722, 118, 80, 88, 12, check),
      dt::control(dt::kButton, "Border margin", 723, 118, 94, 88, 12, check),
      dt::control(dt::kButton, "Read only", 724, 118, 108, 88, 12, check),
      dt::control(dt::kButton, "OK", IDOK, 56, 130, 48, 14, kid | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 116, 130, 48, 14, kid | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

}  // namespace qvtextedit

using namespace qvtextedit;

// Returns an unlocked, movable memory block that passes to the caller, or null when the memory
// can't be had or locked.
QV_CAPI HGLOBAL CTLINFO(void) {
  HGLOBAL h = allocation_fails() ? nullptr : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(CtlInfoBlock));
  auto* info = h ? static_cast<CtlInfoBlock*>(GlobalLock(h)) : nullptr;
  if (!info) {
    if (h) GlobalFree(h);
    return nullptr;
  }
  info->wVersion = 0x0100;
  info->wCtlTypes = 1;
  std::strcpy(info->szClass, QVE_CLASS_NAME);
  std::strcpy(info->szTitle, "QVEditor Control");
  info->Type[0].wType = 0;
  info->Type[0].wWidth = 160;
  info->Type[0].wHeight = 64;
  info->Type[0].dwStyle = 0x50810049;
  std::strcpy(info->Type[0].szDescr, "QVEditor Control");
  GlobalUnlock(h);
  return h;
}

// Writes the names of the set bits joined by " | " and returns the length without the terminator.
// Bits without a name here are left out.
QV_CAPI int CTLFLAGS(DWORD style, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  static const struct {
    DWORD bit;
    const char* name;
  } kNames[] = {{QVE_WORD_WRAP, "QVE_WORD_WRAP"},
                {QVE_HSCROLL, "QVE_HSCROLL"},
                {QVE_VSCROLL, "QVE_VSCROLL"},
                {QVE_BORDER_MARGIN, "QVE_BORDER_MARGIN"},
                {QVE_READ_ONLY, "QVE_READ_ONLY"}};
  std::string text;
  for (const auto& n : kNames) {
    if (!(style & n.bit)) continue;
    size_t len = std::strlen(n.name);
    // The 3 reserves room for the separator, even before the first name. With size 16,
    // QVE_WORD_WRAP needs 13 + 3 = 16, which is not below 15, and is skipped; QVE_HSCROLL needs 11
    // + 3 = 14 and goes in.
    if (static_cast<int>(text.size() + len + 3) >= size - 1) continue;  // skipped; a shorter one may fit
    if (!text.empty()) text += " | ";
    text += n.name;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

QV_CAPI BOOL CTLDLGFN(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    auto* work = reinterpret_cast<StyleWork*>(lparam);
    // The pointer arrives with WM_INITDIALOG alone, so it is kept in the window for the commands
    // that follow.
    SetWindowLongPtr(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(work));
    if (!work) return TRUE;
    // The length is bounded because the title field may be full, with no terminator.
    std::string title(work->block.szTitle, strnlen(work->block.szTitle, CTLTITLE));
    SetDlgItemText(dialog, 700, title.c_str());
    // The edit field shows the plain text, while the working copy gets its quotes already here;
    // that is the title CTLSTYLE hands back after Cancel.
    quote_title(work->block.szTitle, title);
    char id_text[80] = {};
    if (!work->id_to_str || !work->id_to_str(work->block.wId, id_text, 79))
      std::snprintf(id_text, sizeof(id_text), "%u", static_cast<unsigned>(work->block.wId));
    id_text[79] = 0;
    SetDlgItemText(dialog, 701, id_text);
    char number[16];
    std::snprintf(number, sizeof(number), "%u", static_cast<unsigned>(work->block.wId));
    SetDlgItemText(dialog, 702, number);
    for (const StyleBox& b : kBoxes) CheckDlgButton(dialog, b.id, (work->block.dwStyle & b.bit) ? 1 : 0);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  auto* work = reinterpret_cast<StyleWork*>(GetWindowLongPtr(dialog, DWL_USER));
  if (LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (LOWORD(wparam) != IDOK || !work) return FALSE;
  // Holds 91 characters and the terminator, so with two quotes added the title just reaches the 93
  // that quote_title allows.
  char title[92] = {};
  GetDlgItemText(dialog, 700, title, sizeof(title));
  quote_title(work->block.szTitle, title);
  char id_text[79] = {};
  GetDlgItemText(dialog, 701, id_text, sizeof(id_text));
  WORD id = work->str_to_id ? work->str_to_id(id_text) : 0;
  if (id == 0) {
    char text[120];
    std::snprintf(text, sizeof(text), "%s is not defined!", id_text);
    if (MessageBox(dialog, text, "Control ID error", MB_OKCANCEL | MB_TASKMODAL | MB_ICONEXCLAMATION) == IDCANCEL)
      return TRUE;  // back to the dialog
    // OK in the message box accepts the dialog with the identifier it had before.
    id = work->block.wId;
  }
  DWORD style = work->block.dwStyle;
  // Just the bits that have a box are cleared and then set again from the boxes; other bits of the
  // style pass through unchanged.
  for (const StyleBox& b : kBoxes) style &= ~b.bit;
  for (const StyleBox& b : kBoxes)
    if (IsDlgButtonChecked(dialog, b.id)) style |= b.bit;
  work->block.wId = id;
  work->block.dwStyle = style;
  EndDialog(dialog, 1);
  return TRUE;
}

// Returns 1 once the caller's block is locked, whether the user accepts or cancels, and 0 when
// there is no block to lock. The caller keeps ownership of the handle.
QV_CAPI BOOL CTLSTYLE(HWND owner, HGLOBAL style_block, CTL_STRTOID str_to_id, CTL_IDTOSTR id_to_str) {
  auto* block = style_block ? static_cast<CtlStyleBlock*>(GlobalLock(style_block)) : nullptr;
  if (!block) return 0;
  // It can live on the stack because DialogBoxParam returns after the dialog has closed.
  StyleWork work;
  std::memcpy(&work.block, block, sizeof(CtlStyleBlock));
  work.str_to_id = str_to_id;
  work.id_to_str = id_to_str;
  HINSTANCE instance = library_instance();
  Ctl3dRegister(instance);
  Ctl3dAutoSubclass(instance);
  int result = DialogBoxParam(instance, "CtlDlgParam", owner, CTLDLGFN, reinterpret_cast<LPARAM>(&work));
  // EndDialog's 1 brings back the whole block; any other result brings back the title field and
  // leaves style and identifier as they were.
  if (result == 1) std::memcpy(block, &work.block, sizeof(CtlStyleBlock));
  else std::memcpy(block->szTitle, work.block.szTitle, CTLTITLE);
  Ctl3dUnregister(instance);
  GlobalUnlock(style_block);
  return 1;
}
