// VCOMBOWINDOW: the in-place selection-list editor over a cell, its list dropped down at once
// and sorted by text, each item carrying its entry's value.
#include <qvcontrols/vedit.h>

#include <qvcontrols/vformat.h>

#include "library_data.h"

namespace {
constexpr int kListId = 100;
}

int VCOMBOWINDOW::BREGISTERED = 0;
const char VCOMBOWINDOW::SZCLASSNAME[] = "VComboBoxWndWC";
STRPP VCOMBOWINDOW::SDEFAULT("Unknown");

// A value of -1 means nothing has been chosen yet. The window class is registered by the first
// object; if that fails, the next constructor tries again.
VCOMBOWINDOW::VCOMBOWINDOW(HFONT f, unsigned lines)
    : list(nullptr), owner(nullptr), font(f), entries{}, count(0), value(-1),
      visibleLines(static_cast<uint16_t>(lines)) {
  if (!BREGISTERED) REGISTER();
}

VCOMBOWINDOW::~VCOMBOWINDOW() { VCOMBOWINDOW::DESTROY(); }

BOOL VCOMBOWINDOW::REGISTER() {
  if (qvcontrols_register_class(VClass::ComboBoxWnd)) BREGISTERED = 1;
  return BREGISTERED;
}

// Fills only the array that CREATE copies into the list, so entries belong in place before the
// editor opens. Returns 0 when the array is full.
int VCOMBOWINDOW::ADD(long v, const STRPP& text) {
  if (count >= VCOMBO_MAXENTRIES) return 0;
  entries[count].value = v;
  entries[count].text = text;
  ++count;
  return 1;
}

BOOL VCOMBOWINDOW::DESTROY() {
  if (list) {
    if (IsWindow(list)) {
      // The choice must be read before the list window goes, so that the object can still report
      // it afterwards. With no selection the value becomes -1.
      LRESULT sel = SendMessage(list, CB_GETCURSEL, 0, 0);
      value = sel == CB_ERR ? -1 : static_cast<long>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
      DestroyWindow(list);
    }
    list = nullptr;
  }
  if (ISWINDOW()) WINDOW::DESTROY();
  owner = nullptr;
  return TRUE;
}

// cell comes in as client coordinates of own and is overwritten: first with the screen rectangle a
// popup needs, then with the popup's client area.
int VCOMBOWINDOW::CREATE(::HWND own, RECT& cell) {
  DESTROY();
  POINT tl{cell.left, cell.top};
  POINT br{cell.right, cell.bottom};
  ClientToScreen(own, &tl);
  ClientToScreen(own, &br);
  cell = RECT{tl.x, tl.y - 1, br.x, br.y + 5};
  if (!WINDOW::CREATE(SZCLASSNAME, "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, cell.left, cell.top,
                      cell.right - cell.left, cell.bottom - cell.top, nullptr, nullptr, qvcontrols_instance()))
    return 0;
  owner = own;
  GETCLIENTSIZE(cell);
  // A drop-down combo box takes its creation height as including the opened list, hence the
  // multiplication: 26 pixels and 8 lines make 208.
  cell.bottom = cell.top + (cell.bottom - cell.top) * static_cast<int>(visibleLines);
  list = CreateWindow("COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS,
                      cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, hwnd_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), qvcontrols_instance(), nullptr);
  if (!list) return 0;
  SendMessage(list, CB_SHOWDROPDOWN, TRUE, 0);
  if (font) SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  for (unsigned k = 0; k < count; ++k) {
    // Sorting decides where an item lands, so its value is attached at the returned position, not
    // at k. If "Red" is followed by "Blue", "Blue" lands at 0.
    LRESULT at = SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(entries[k].text)));
    if (at >= 0) SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(entries[k].value));
  }
  LRESULT n = SendMessage(list, CB_GETCOUNT, 0, 0);
  for (LRESULT k = 0; k < n; ++k) {
    if (static_cast<long>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(k), 0)) == value) {
      SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(k), 0);
      break;
    }
  }
  return 1;
}

// An unknown value shows the text of the entry added first, or the default text when there are
// none.
STRPP VCOMBOWINDOW::operator()(long v) {
  for (unsigned k = 0; k < count; ++k)
    if (entries[k].value == v) return entries[k].text;
  return count > 0 ? entries[0].text : SDEFAULT;
}

// Without a list the value is kept for the next CREATE to select. An open list must be changed
// too, because DESTROY takes the value back from it.
VCOMBOWINDOW& VCOMBOWINDOW::operator=(long v) {
  value = v;
  if (list) {
    LRESULT n = SendMessage(list, CB_GETCOUNT, 0, 0);
    for (LRESULT k = 0; k < n; ++k)
      if (static_cast<long>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(k), 0)) == v)
        SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(k), 0);
  }
  return *this;
}

// While the list is open its current selection counts; otherwise the stored value does.
VCOMBOWINDOW::operator long() {
  if (count > 0 && list) {
    LRESULT sel = SendMessage(list, CB_GETCURSEL, 0, 0);
    if (sel != CB_ERR) return static_cast<long>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  }
  return value;
}

// The font is stored and handed on, never deleted here, so the caller must keep it alive while it
// is in use.
void VCOMBOWINDOW::SETFONT(HFONT f) {
  font = f;
  if (list) SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void VCOMBOWINDOW::ONCOMMAND(::HWND, int id, ::HWND, unsigned code) {
  if (id != kListId || code != CBN_SELENDOK) return;
  // SendMessage returns only after the owner has handled the message, so the owner can read the
  // choice while the list still exists. Should it close the editor itself, the DESTROY below finds
  // nothing left to do.
  if (owner && IsWindow(owner)) SendMessage(owner, VWM_ENDEDIT, 0, 0);
  DESTROY();
}

LRESULT VCOMBOWINDOW::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) {
    ONCOMMAND(hwnd_, static_cast<int>(LOWORD(wparam)), list, HIWORD(lparam));
    return 0;
  }
  return DefWindowProc(hwnd_, message, wparam, lparam);
}
