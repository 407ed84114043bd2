// Selection helpers for the shooter entries: make another program copy its selection to the
// clipboard (its Edit / Copy command, else WM_COPY to its edit control) and read the text. The
// clipboard's previous text is saved first and put back after the selection has been read.
#include "skv_internal.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {
// Reduces a menu label to its first word without '&', so "&Copy\tCtrl+C" becomes "Copy". The first
// character at or below 32 ends the word, which cuts off the tab and shortcut text but also any
// second word of the label.
std::string clean_entry(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (static_cast<unsigned char>(*p) <= 32) break;
    if (*p != '&') out += *p;
  }
  return out;
}
}  // namespace

// Compares without regard to case and takes the first match; position and state may be null and
// are written only on success.
BOOL FindMenuEntry(HMENU menu, LPCSTR name, int* position, UINT* state) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT st = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (st == static_cast<UINT>(-1) || (st & MF_BITMAP)) continue;
    // For a pop-up, GetMenuState puts the sub-menu's item count in the high byte, so a sub-menu of
    // 8 items gives 0x0800, the same bit as MF_SEPARATOR. The separator and owner-draw test is
    // therefore made for non-pop-ups only.
    if (!(st & MF_POPUP) && (st & (MF_SEPARATOR | MF_OWNERDRAW))) continue;
    char buf[128] = "";
    GetMenuString(menu, static_cast<UINT>(i), buf, sizeof buf, MF_BYPOSITION);
    if (strcasecmp(clean_entry(buf).c_str(), name) == 0) {
      if (position) *position = i;
      if (state) *state = st;
      return TRUE;
    }
  }
  return FALSE;
}

// Returns 0 once the command has been sent and 1 when this route is not usable; 0 does not prove
// that text reached the clipboard, so the caller checks that itself.
int CopyThroughEditMenu(HWND window) {
  HWND w = window;
  while (w && !GetMenu(w)) w = GetParent(w);
  if (!w) return 1;
  HMENU bar = GetMenu(w);
  SetFocus(w);
  // Programs often grey their entries only when a menu is about to open. This message and
  // WM_INITMENUPOPUP below imitate the opening, so the states read afterwards are current.
  SendMessage(w, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  int pos = -1;
  UINT st = 0;
  if (!FindMenuEntry(bar, Res(92).c_str(), &pos, &st) && !FindMenuEntry(bar, "Edit", &pos, &st)) return 1;
  if (!(st & MF_POPUP) || (st & (MF_GRAYED | MF_DISABLED))) return 1;
  HMENU edit = GetSubMenu(bar, pos);
  SendMessage(w, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), MAKELPARAM(pos, 0));
  int cpos = -1;
  UINT cst = 0;
  if (!FindMenuEntry(edit, Res(93).c_str(), &cpos, &cst) && !FindMenuEntry(edit, "Copy", &cpos, &cst)) return 1;
  if (cst & (MF_GRAYED | MF_DISABLED)) return 1;
  SendMessage(w, WM_COMMAND, GetMenuItemID(edit, cpos), 0);
  return 0;
}

int CopyFromEditControl(HWND window) {
  if (!window) return 1;
  char cls[65] = "";
  GetClassName(window, cls, 64);
  if (strcasecmp(cls, "Edit") != 0) return 1;
  DWORD sel = static_cast<DWORD>(SendMessage(window, EM_GETSEL, 0, 0));
  // EM_GETSEL packs the start in the low word and the end in the high word: 0x00050002 is a
  // selection from 2 to 5, and equal words mean nothing is selected.
  if (LOWORD(sel) == HIWORD(sel)) return 2;
  SendMessage(window, WM_COPY, 0, 0);
  return 0;
}

BOOL ReadClipboardText(HWND owner, CStr* text) {
  if (!OpenClipboard(owner)) return FALSE;
  BOOL ok = FALSE;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (LPCSTR p = static_cast<LPCSTR>(GlobalLock(h))) {
      *text = p;
      ok = TRUE;
      // The handle still belongs to the clipboard, so it is unlocked but not freed.
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return ok;
}

namespace {
// The clipboard's text before the copy, put back once the selection has been read.
bool g_saved = false;
// Empty when there was no readable text; the restore then just empties the clipboard.
std::string g_saved_text;

void put_clipboard_text(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (h) {
    if (char* p = static_cast<char*>(GlobalLock(h))) {
      std::memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(h);
      // On success the system owns the block and it must not be freed here; only a refused block
      // is still ours.
      if (!SetClipboardData(CF_TEXT, h)) GlobalFree(h);
    } else {
      GlobalFree(h);
    }
  }
  CloseClipboard();
}
}  // namespace

void SkvRestoreClipboard() {
  if (!g_saved) return;
  // Cleared first, so each save is put back at most once and a further call does nothing.
  g_saved = false;
  HWND owner = SkvLastHost();
  if (g_saved_text.empty()) {
    if (OpenClipboard(owner)) {
      EmptyClipboard();
      CloseClipboard();
    }
  } else {
    put_clipboard_text(owner, g_saved_text);
  }
  g_saved_text.clear();
}

// On TRUE the new text is on the clipboard and the old text stays pending until
// SkvRestoreClipboard is called; on FALSE after the save, it is restored here.
BOOL CopySelectionFromWindow(HWND window) {
  if (!window || !IsWindow(window) || IsIconic(window)) return FALSE;
  HWND owner = SkvLastHost();
  CStr old;
  g_saved = true;
  g_saved_text = ReadClipboardText(owner, &old) ? old.str() : std::string();
  // Emptied so that CF_TEXT being available after the copy means new text, not the old one.
  if (OpenClipboard(owner)) {
    EmptyClipboard();
    CloseClipboard();
  }
  int r = CopyThroughEditMenu(window);
  if (r == 1) r = CopyFromEditControl(window);
  if (r == 0 && IsClipboardFormatAvailable(CF_TEXT)) return TRUE;
  // The menu route may have moved the focus to the window that owns the menu.
  SetFocus(window);
  SkvRestoreClipboard();
  return FALSE;
}
