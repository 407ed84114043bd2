// Menus and accelerators of USER: menu bars of top-level windows (drawn in the non-client
// area), pop-up menus, the modal menu loop of TrackPopupMenu and of the menu bar, menu
// resources (RT_MENU) and accelerator tables (RT_ACCELERATOR).
//
// The loop sends the owner window WM_INITMENU (wParam the menu) once, WM_INITMENUPOPUP
// (wParam the pop-up, lParam MAKELPARAM(position, system menu)) before each pop-up opens,
// WM_MENUSELECT (wParam the item id or, for an item that opens a pop-up, the pop-up handle;
// lParam MAKELPARAM(MF_* flags, menu); flags 0xFFFF and menu 0 when the loop ends),
// WM_MENUCHAR for a key no item's mnemonic matches (wParam the character, lParam
// MAKELPARAM(MF_POPUP or MF_SYSMENU, menu); the answer MAKELRESULT(position, MNC_*)), and
// posts WM_COMMAND (or WM_SYSCOMMAND for the system menu) with the chosen id. Menu handles are
// small numbers, so one fits in a 16-bit half of lParam.
#pragma once

#include <win/types.h>
#include <win/user.h>

// ---- item flags ----
#define MF_INSERT 0x0000
#define MF_CHANGE 0x0080
#define MF_APPEND 0x0100
#define MF_DELETE 0x0200
#define MF_REMOVE 0x1000
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_USECHECKBITMAPS 0x0200
#define MF_STRING 0x0000
#define MF_BITMAP 0x0004
#define MF_OWNERDRAW 0x0100
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_UNHILITE 0x0000
#define MF_HILITE 0x0080
#define MF_SYSMENU 0x2000
#define MF_HELP 0x4000
#define MF_MOUSESELECT 0x8000
#define MF_END 0x0080  // menu resources: the last item of its level

// ---- TrackPopupMenu ----
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_NONOTIFY 0x0080   // no WM_COMMAND is posted
#define TPM_RETURNCMD 0x0100  // the chosen id is the result (0 when cancelled)

// ---- WM_MENUCHAR answers (high word) ----
#define MNC_IGNORE 0
#define MNC_CLOSE 1
#define MNC_EXECUTE 2
#define MNC_SELECT 3

// ---- menus ----
QV_CAPI HMENU CreateMenu(void);
QV_CAPI HMENU CreatePopupMenu(void);
// An RT_MENU resource of instance; NULL when absent or malformed.
QV_CAPI HMENU LoadMenu(HINSTANCE instance, LPCSTR menu_name);
// A menu template in the RT_MENU layout in memory.
QV_CAPI HMENU LoadMenuIndirect(const void* menu_template);
// Destroys the menu and its pop-ups (a menu a window still shows is destroyed with the window).
QV_CAPI BOOL DestroyMenu(HMENU menu);
QV_CAPI BOOL IsMenu(HMENU menu);

// id_or_popup: the command id, or the pop-up's HMENU with MF_POPUP. new_item: the text
// (MF_STRING; '&' marks the mnemonic, "\t" starts the right-aligned accelerator text), a
// HBITMAP (MF_BITMAP) or the item data passed on in WM_MEASUREITEM/WM_DRAWITEM (MF_OWNERDRAW).
QV_CAPI BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR new_item);
QV_CAPI BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup,
                        LPCSTR new_item);
QV_CAPI BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup,
                        LPCSTR new_item);
// The old single entry: MF_APPEND, MF_INSERT (before position), MF_CHANGE, MF_DELETE, MF_REMOVE.
QV_CAPI BOOL ChangeMenu(HMENU menu, UINT position, LPCSTR new_item, UINT id_or_popup, UINT flags);
// DeleteMenu destroys an item's pop-up; RemoveMenu keeps it for the caller.
QV_CAPI BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
QV_CAPI BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// The previous state (MF_CHECKED or MF_UNCHECKED; MF_ENABLED/MF_GRAYED/MF_DISABLED), -1 when
// the item does not exist.
QV_CAPI DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
QV_CAPI BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
QV_CAPI BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT id, UINT hilite);
QV_CAPI BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked,
                                HBITMAP checked);
QV_CAPI DWORD GetMenuCheckMarkDimensions(void);

QV_CAPI int GetMenuItemCount(HMENU menu);  // -1 for a bad menu
// The id at a position; -1 (as UINT) for a pop-up item or a bad position, 0 for a separator.
QV_CAPI UINT GetMenuItemID(HMENU menu, int position);
// The text (without the NUL) copied into buffer; 0 when the item does not exist.
QV_CAPI int GetMenuString(HMENU menu, UINT id, LPSTR buffer, int max_count, UINT flags);
// The item's MF_* flags; for a pop-up item the number of its items in the high byte. -1 when
// the item does not exist.
QV_CAPI UINT GetMenuState(HMENU menu, UINT id, UINT flags);
QV_CAPI HMENU GetSubMenu(HMENU menu, int position);

// ---- menus of windows ----
QV_CAPI HMENU GetMenu(HWND hwnd);
// Shows menu as the window's menu bar (NULL removes it); the previous menu is not destroyed.
QV_CAPI BOOL SetMenu(HWND hwnd, HMENU menu);
QV_CAPI void DrawMenuBar(HWND hwnd);
// The window's own copy of the system menu (Restore, Move, Size, Minimize, Maximize, Close);
// revert TRUE goes back to the standard one and returns NULL.
QV_CAPI HMENU GetSystemMenu(HWND hwnd, BOOL revert);

// A modal menu loop over the pop-up at (x, y) (screen) for owner; returns when an item is
// chosen or the menu is cancelled (Escape, a click outside, WM_CANCELMODE). TRUE when it ran
// (with TPM_RETURNCMD: the id chosen, 0 when cancelled).
QV_CAPI BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                            const RECT* reserved_rect);

// ---- accelerators ----
#define FVIRTKEY TRUE  // key is a virtual key; otherwise a character
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// One entry of an accelerator table. In an RT_ACCELERATOR resource each entry is five bytes,
// BYTE fVirt, WORD key, WORD cmd, and the last one has 0x80 in fVirt.
typedef struct tagACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL, *LPACCEL;

QV_CAPI HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR table_name);
// A table made from entries in memory, and its end (a loaded table lives as long as its module).
QV_CAPI HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
QV_CAPI BOOL DestroyAcceleratorTable(HACCEL table);
// Turns a WM_KEYDOWN/WM_SYSKEYDOWN (virtual-key entries) or WM_CHAR/WM_SYSCHAR (character
// entries) of msg into WM_COMMAND (MAKELPARAM(0, 1) in lParam) or, when the id is a command of
// the window's system menu, WM_SYSCOMMAND, sent to hwnd at once. Without FNOINVERT a matching
// item of the window's menu bar is briefly shown selected (WM_INITMENU and WM_INITMENUPOPUP are
// sent first), and no command is sent for a disabled menu item. Non-zero when translated.
QV_CAPI int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);

#ifdef __cplusplus
#include <cstdint>
#include <string>
#include <vector>

// Builders of the resource layouts, for the tables a module registers (header only).
namespace platform {

// A menu resource from a readable tree:
//   menu_template::build({popup("&File", {item("&Open", 100), separator(), item("E&xit", 101)}),
//                         item("&Help", 200)})
// Layout: WORD version 0, WORD header size 0, then per item WORD flags, WORD id (not for
// pop-ups), NUL-ended text, a pop-up's items following it; MF_END on the last of each level.
namespace menu_template {
struct Item {
  UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_MENUBREAK, MF_HELP ... (MF_POPUP and MF_END are set for you)
  WORD id = 0;
  std::string text;
  std::vector<Item> children;
  bool is_popup = false;
};
inline Item item(const char* text, WORD id, UINT flags = 0) {
  Item i;
  i.text = text ? text : "";
  i.id = id;
  i.flags = flags;
  return i;
}
inline Item separator() {
  Item i;
  i.flags = MF_SEPARATOR;
  return i;
}
inline Item popup(const char* text, std::vector<Item> children, UINT flags = 0) {
  Item i;
  i.text = text ? text : "";
  i.children = std::move(children);
  i.flags = flags;
  i.is_popup = true;
  return i;
}
namespace detail {
inline void put_word(std::vector<uint8_t>& out, WORD v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_items(std::vector<uint8_t>& out, const std::vector<Item>& items) {
  for (size_t n = 0; n < items.size(); ++n) {
    const Item& it = items[n];
    WORD flags = static_cast<WORD>(it.flags & ~(MF_POPUP | MF_END));
    if (it.is_popup) flags |= MF_POPUP;
    if (n + 1 == items.size()) flags |= MF_END;
    put_word(out, flags);
    if (!it.is_popup) put_word(out, it.id);
    for (char c : it.text) {
      if (c == '\0') break;
      out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0);
    if (it.is_popup) {
      if (it.children.empty()) {
        put_word(out, MF_END | MF_SEPARATOR);  // an empty pop-up still needs one ending item
        put_word(out, 0);
        out.push_back(0);
      } else {
        put_items(out, it.children);
      }
    }
  }
}
}  // namespace detail
inline std::vector<uint8_t> build(const std::vector<Item>& items) {
  std::vector<uint8_t> out;
  detail::put_word(out, 0);
  detail::put_word(out, 0);
  detail::put_items(out, items);
  return out;
}
}  // namespace menu_template

// An accelerator resource: accel_template::build({{FVIRTKEY | FCONTROL, 'O', 100}, ...}).
namespace accel_template {
inline std::vector<uint8_t> build(const std::vector<ACCEL>& entries) {
  std::vector<uint8_t> out;
  for (size_t n = 0; n < entries.size(); ++n) {
    BYTE flags = static_cast<BYTE>(entries[n].fVirt & 0x7F);
    if (n + 1 == entries.size()) flags |= 0x80;
    out.push_back(flags);
    out.push_back(static_cast<uint8_t>(entries[n].key & 0xFF));
    out.push_back(static_cast<uint8_t>(entries[n].key >> 8));
    out.push_back(static_cast<uint8_t>(entries[n].cmd & 0xFF));
    out.push_back(static_cast<uint8_t>(entries[n].cmd >> 8));
  }
  return out;
}
}  // namespace accel_template

}  // namespace platform
#endif
