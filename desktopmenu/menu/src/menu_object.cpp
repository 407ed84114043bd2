// The launcher menu object of one insertion: its items, command ids, colours, "More..."
// overflow, keyboard mnemonics for owner-drawn entries and the support sub-menu's id range;
// and the menu items every launcher entry derives from, with the shared icon cache.
#include "skv_internal.h"

#include <skv_mailglue.h>

#include <cctype>
#include <cstring>

namespace {
// One icon cache serves all menu objects. The first constructor to run makes it, and the
// destructor that brings g_menu_count to zero deletes it.
CIconCache* g_icon_cache = nullptr;
int g_menu_count = 0;
}  // namespace

// ---- icon cache ----
CIconEntry::CIconEntry(HINSTANCE inst, WORD icon_id) : instance(inst), id(icon_id) {
  icon = LoadIcon(inst, MAKEINTRESOURCE(icon_id));
}
CIconEntry::~CIconEntry() {
  if (icon) DestroyIcon(icon);
}
HICON CIconCache::Lookup(WORD id, HINSTANCE instance) {
  // Null is replaced before the search, so a request without an instance and one naming the
  // default instance share the same entry.
  if (!instance) instance = default_instance_;
  for (CListNode* p = First(); !IsEnd(p); p = Next(p)) {
    CIconEntry* e = static_cast<CIconEntry*>(p);
    if (e->instance == instance && e->id == id) return e->icon;
  }
  // The new entry is cached even if its icon failed to load, so later lookups return the same null
  // without trying again. The cache keeps ownership of the icon; callers must not destroy it.
  CIconEntry* e = new CIconEntry(instance, id);
  if (!e) return nullptr;
  AddItem(e);
  return e->icon;
}

// ---- the menu object ----
CLauncherMenu::CLauncherMenu(HINSTANCE instance, WORD, HWND host, WORD first_id, WORD last_id)
    : first_id_(first_id), last_id_(last_id), next_id_(first_id), host_(host) {
  read_colours();
  OnWinIniChange();
  // Windows gives the same number for the same string, so a sender elsewhere can register this
  // text and reach SKVANE_HANDLEMESSAGE.
  redraw_message_ = RegisterWindowMessage("Skyvane Redraw Menu Message");
  const COLORREF bright[5] = {RGB(255, 0, 0), RGB(255, 0, 255), RGB(0, 0, 255), RGB(0, 255, 255), RGB(0, 255, 0)};
  const COLORREF dark[5] = {RGB(128, 0, 0), RGB(128, 0, 128), RGB(0, 0, 128), RGB(0, 128, 128), RGB(0, 128, 0)};
  for (int i = 0; i < 5; ++i) {
    bright_[i] = bright[i];
    dark_[i] = dark[i];
  }
  colour_count_ = 5;
  // Temporary menus are created with a null instance, so the library's own instance steps in for
  // the shared cache.
  if (!g_icon_cache) g_icon_cache = new CIconCache(instance ? instance : SkvInstance());
  ++g_menu_count;
  CIniSection prefs = CIniFile(SkvInstance()).Section("Preferences");
  add_history_ = static_cast<WORD>(prefs.Key("Add History Items").ReadInt(0));
  apple_style_ = static_cast<WORD>(prefs.Key("Apple Style").ReadInt(0));
  // "Icon ID" is the fallback for both icons: with "Icon ID" 5 and only "Icon ID2" set, to 7, the
  // root gets 5 and 7.
  int icon = prefs.Key("Icon ID").ReadInt(0);
  root_icon1_ = static_cast<WORD>(prefs.Key("Icon ID1").ReadInt(icon));
  root_icon2_ = static_cast<WORD>(prefs.Key("Icon ID2").ReadInt(icon));
}

CLauncherMenu::~CLauncherMenu() {
  delete mail_binding_;
  mail_binding_ = nullptr;
  // Items first: an item's destruction gives its id back to this object.
  while (CListNode* n = RemoveFirst()) delete n;
  // With the last menu go the icon cache and the character width table; the next menu object
  // builds its own again.
  if (--g_menu_count <= 0) {
    g_menu_count = 0;
    delete g_icon_cache;
    g_icon_cache = nullptr;
    SkvFreeWidthTable();
  }
}

CIconCache* CLauncherMenu::IconCache() const { return g_icon_cache; }

void CLauncherMenu::read_colours() {
  menu_colour_ = GetSysColor(COLOR_MENU);
  menu_text_colour_ = GetSysColor(COLOR_MENUTEXT);
  hilite_colour_ = GetSysColor(COLOR_HIGHLIGHT);
  hilite_text_colour_ = GetSysColor(COLOR_HIGHLIGHTTEXT);
}

void CLauncherMenu::AddItem(CListNode* node) {
  CItemList::AddItem(node);
  // The check follows the base call because only a node that really joined this list may enter
  // members_. FindItem relies on that set to recognise item data.
  if (node && node->list_ == this) members_.insert(node);
}
void CLauncherMenu::RemoveItem(CListNode* node) {
  // The test must come before the base call, while the node's list pointer can still name this
  // list.
  if (node && node->list_ == this) members_.erase(node);
  CItemList::RemoveItem(node);
}

BOOL CLauncherMenu::OnMeasureItem(UINT control_id, MEASUREITEMSTRUCT* mi) {
  if (!mi) return FALSE;
  // Windows sends menu entries with control id 0 and type ODT_MENU. Anything else belongs to a
  // control of the host and is refused, except in list box mode.
  if (!listbox_mode_ && (control_id != 0 || mi->CtlType != ODT_MENU)) return FALSE;
  CMenuItem* item = FindItem(mi->itemID, FALSE, mi->itemData);
  if (!item) return FALSE;
  // The width table is captured at the first measurement, before the item works out its size.
  if (!SkvHasWidthTable()) CaptureMenuFont(this);
  item->Measure(control_id, mi);
  return TRUE;
}

BOOL CLauncherMenu::OnDrawItem(UINT control_id, DRAWITEMSTRUCT* di, HWND window) {
  if (!di) return FALSE;
  if (!listbox_mode_ && (control_id != 0 || di->CtlType != ODT_MENU)) return FALSE;
  CMenuItem* item = FindItem(di->itemID, FALSE, di->itemData);
  if (!item) return FALSE;
  item->Draw(control_id, di, window);
  return TRUE;
}

BOOL CLauncherMenu::OnMenuSelect(UINT id_or_popup, UINT flags, HMENU menu) {
  // Windows sends a null menu when a menu closes; there is no item to tell about that.
  if (!menu || !id_or_popup) return FALSE;
  // With MF_POPUP the value is looked up as a sub-menu handle, otherwise as a command id.
  CMenuItem* item = (flags & MF_POPUP) ? FindPopup(reinterpret_cast<HMENU>(static_cast<uintptr_t>(id_or_popup)))
                                        : FindItem(id_or_popup, TRUE, 0);
  if (!item) return FALSE;
  item->OnMenuSelect(id_or_popup, flags, menu);
  return TRUE;
}

BOOL CLauncherMenu::OnCommand(UINT id, HWND window, WORD extra) {
  CMenuItem* item = FindItem(id, TRUE, 0);
  if (!item) return FALSE;
  return item->OnCommand(id, window, extra);
}

void CLauncherMenu::OnInitMenuDone() {
  // The next node is read after the call, so an OnInitMenuDone override must not delete its own
  // item, as OnInitMenu may.
  for (CListNode* p = First(); !IsEnd(p); p = Next(p)) static_cast<CMenuItem*>(p)->OnInitMenuDone();
}

void CLauncherMenu::OnInitMenu() {
  // An item may delete itself (and, through its sub-menu, items after it): the walk restarts
  // from a node still in the list whenever the next one went away.
  std::vector<CListNode*> order;
  for (CListNode* p = First(); !IsEnd(p); p = Next(p)) order.push_back(p);
  for (CListNode* p : order) {
    bool alive = false;
    // The saved pointer is only compared with nodes now in the list. It may be used as an item
    // only after a match, since an earlier call may have deleted it.
    for (CListNode* q = First(); !IsEnd(q); q = Next(q))
      if (q == p) {
        alive = true;
        break;
      }
    if (alive) static_cast<CMenuItem*>(p)->OnInitMenu();
  }
}

DWORD CLauncherMenu::OnMenuChar(UINT ch, UINT, HMENU menu) {
  CMenuItem* owner_item = FindPopup(menu);
  int count = GetMenuItemCount(menu);
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  int start = 0;
  bool wrap = false;
  // Pressing the same letter again moves to the next match and wraps round. With capital S entries
  // at positions 1 and 4 of six, the first S finds 1; the second searches from 2 and finds 4; the
  // third searches 5, then 0 to 4, and finds 1.
  if (owner_item && letter == owner_item->mc_char_) {
    start = owner_item->mc_pos_ + 1;
    wrap = true;
  }
  for (int pass = 0; pass < (wrap ? 2 : 1); ++pass) {
    int from = pass == 0 ? start : 0;
    int to = pass == 0 ? count : start;
    for (int pos = from; pos < to; ++pos) {
      HMENU sub = GetSubMenu(menu, pos);
      // Separators and entries that are not the launcher's find no item here and are passed over.
      CMenuItem* it = sub ? FindPopup(sub) : FindItem(GetMenuItemID(menu, pos), TRUE, 0);
      if (!it) continue;
      char first = it->GetText()[0];
      if (!first) continue;
      if (static_cast<char>(std::toupper(static_cast<unsigned char>(first))) == letter) {
        if (owner_item) {
          owner_item->mc_char_ = first;
          owner_item->mc_pos_ = static_cast<int16_t>(pos);
        }
        // The low word is the position and the high word 2 is MNC_EXECUTE, which makes Windows
        // choose that entry at once.
        return MAKELONG(pos, 2);
      }
    }
  }
  // Zero is MNC_IGNORE: the character is discarded.
  return 0;
}

BOOL CLauncherMenu::OnInitMenuPopup(HMENU menu, UINT, UINT) {
  CMenuItem* item = FindPopup(menu);
  if (!item) return TRUE;
  // Each opening forgets the last letter, so the first key press searches from the top of the
  // menu.
  item->mc_char_ = 0;
  item->mc_pos_ = 0;
  return FALSE;
}

void CLauncherMenu::OnSysColorChange() { read_colours(); }
void CLauncherMenu::OnWinIniChange() {
  int bar = GetSystemMetrics(SM_CYMENU);
  // The number of rows that fit the screen, less two for the separator and the overflow entry. A
  // screen height of 1080 and a bar of 20 give 54 - 2 = 52; the next line keeps at least 1.
  column_limit_ = (bar > 0 ? GetSystemMetrics(SM_CYSCREEN) / bar : 0) - 2;
  if (column_limit_ < 1) column_limit_ = 1;
}
BOOL CLauncherMenu::OnChar(UINT) { return TRUE; }

BOOL CLauncherMenu::AppendEntry(HMENU menu, UINT flags, UINT_PTR id_or_popup, CMenuItem* item, WORD, WORD,
                                BOOL no_overflow) {
  if (!no_overflow) {
    // A menu that has overflowed holds the limit plus two entries, the last being the "More..."
    // sub-menu. With a limit of 20 that is 22 entries with the sub-menu at position 21. The walk
    // goes down such menus until it reaches one that has not overflowed.
    auto follow_more = [&]() {
      while (GetMenuItemCount(menu) == column_limit_ + 2) {
        HMENU sub = GetSubMenu(menu, column_limit_ + 1);
        if (!sub) break;
        menu = sub;
      }
    };
    follow_more();
    // The menu is exactly full: the separator and "More..." are added, and the second walk moves
    // into the new sub-menu, because the lambda changes the menu variable itself.
    if (GetMenuItemCount(menu) == column_limit_) {
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
      if (CMoreItem* more = new CMoreItem(this, menu)) AddItem(more);
      follow_more();
    }
  }
  // For an owner-drawn entry the text argument is the item data. It comes back with the measure
  // and draw messages, where FindItem uses it to find the item.
  return AppendMenu(menu, flags, id_or_popup, reinterpret_cast<LPCSTR>(item));
}

CMenuItem* CLauncherMenu::FindPopup(HMENU menu) {
  if (!menu) return nullptr;
  for (CListNode* p = First(); !IsEnd(p); p = Next(p)) {
    CMenuItem* it = static_cast<CMenuItem*>(p);
    if (it->IsPopup() && it->GetSubmenu() == menu) return it;
  }
  return nullptr;
}

CMenuItem* CLauncherMenu::FindItem(UINT_PTR id_or_popup, BOOL commands_only, ULONG_PTR data) {
  // The item data of an owner-drawn entry is the entry itself: it names it exactly, where an
  // id could equal another entry's menu handle.
  if (data && !commands_only) {
    // The data is looked up as a bare address and never read through before it is found. An
    // unknown value falls through to the search by id or handle below.
    auto it = members_.find(reinterpret_cast<const CListNode*>(data));
    if (it != members_.end()) return static_cast<CMenuItem*>(const_cast<CListNode*>(*it));
  }
  for (CListNode* p = First(); !IsEnd(p); p = Next(p)) {
    CMenuItem* it = static_cast<CMenuItem*>(p);
    if (it->Matches(id_or_popup, commands_only, data)) return it;
  }
  return nullptr;
}

// Ids stay within the host's range: the ids of destroyed entries are handed out again, and
// when the range is used up the answer is 0 and the caller leaves its entry out.
WORD CLauncherMenu::NextCommandId() {
  // Returned ids are used first, the latest one first, before the unused part of the range is
  // touched.
  if (!free_ids_.empty()) {
    WORD id = free_ids_.back();
    free_ids_.pop_back();
    return id;
  }
  // Zero here means that the counter has run past 0xFFFF. Without this state a range ending at
  // 0xFFFF would start again from low ids.
  if (next_id_ == 0 || next_id_ > last_id_ || next_id_ < first_id_) return 0;
  WORD id = next_id_;
  next_id_ = static_cast<WORD>(next_id_ == 0xFFFF ? 0 : next_id_ + 1);
  return id;
}

void CLauncherMenu::ReturnCommandId(UINT id) {
  // Ids outside the range, or inside the block kept for the support menu, must not be handed out
  // to ordinary entries.
  if (id >= first_id_ && id <= last_id_ && !IsSupportCommand(id)) free_ids_.push_back(static_cast<WORD>(id));
}

CMenuItem* CLauncherMenu::CreateItem(LPCSTR text, HMENU parent, WORD normal_icon, WORD hilite_icon, BOOL as_popup) {
  WORD id = 0;
  if (!as_popup) {
    id = NextCommandId();
    // An id of 0 tells the CMenuItem constructor to make a pop-up, so a command cannot be created
    // without a real id.
    if (!id) return nullptr;
  }
  CMenuItem* it = new CMenuItem(this, text, parent, normal_icon, hilite_icon, id, nullptr);
  if (!it) {
    if (id) ReturnCommandId(id);
    return nullptr;
  }
  AddItem(it);
  return it;
}

BOOL CLauncherMenu::IsMailUserAvailable(WORD selector) {
  // The binding is kept after a success and reused by the next call. After a failure it is
  // dropped, so the next call starts with a fresh one.
  if (!mail_binding_) mail_binding_ = new CMailInfoBinding();
  if (!mail_binding_) return FALSE;
  char buf[64];
  BOOL ok = QVMGetActiveLoginUser(buf, sizeof buf, mail_binding_) != 0;
  // The login chosen by the selector is tried only when there is no active login.
  if (!ok) ok = QVMGetLoginUser(buf, sizeof buf, selector, mail_binding_) != 0;
  if (!ok) {
    delete mail_binding_;
    mail_binding_ = nullptr;
  }
  return ok;
}

BOOL CLauncherMenu::GetSupportAppName(CStr* text) {
  *text = "";
  // Without a host callback the text stays empty and the caller is told that there is no name.
  if (!callback_) return FALSE;
  LPSTR buf = text->Reserve(512);
  return callback_(buf, 512, 0) != 0;
}

void CLauncherMenu::AttachSupportMenu(LPCSTR app_name, HINSTANCE host_data, HWND host, DWORD flags,
                                      SKVANE_CALLBACK cb) {
  if (flags & SKVANE_NOSUPPORT) return;
  WORD first = NextCommandId();
  // With a range of 100 to 1200 and first 100, the test is 130 <= 1200. Waiting returned ids also
  // refuse the block, because NextCommandId would hand out one of them as its end.
  if (!first || static_cast<UINT>(first) + 30 > last_id_ || !free_ids_.empty()) {
    // The support range must be 31 consecutive ids of the host's range; without them no
    // support sub-menu is attached.
    if (first) ReturnCommandId(first);
    return;
  }
  // Jumps to the end of the block, so the call below takes the last id: first 100 gives 130 as the
  // last, and ordinary entries go on from 131.
  next_id_ = static_cast<WORD>(first + 30);
  support_last_ = NextCommandId();
  support_first_ = first;
  callback_ = cb;
  // Translates the launcher's flags into the support library's own: SKVANE_SUPPORT1 with
  // SKVANE_SYSMENU and SKVANE_ORDERPAGE gives 1 + 8 + 16 = 25.
  DWORD support_flags = (flags & SKVANE_SUPPORT1) ? 1 : 2;
  support_flags += (flags & SKVANE_SYSMENU) ? 8 : 4;
  if (flags & SKVANE_ORDERPAGE) support_flags += 16;
  support_handle_ = QVSUPPSKVANEATTACH(host, support_first_, app_name, support_flags,
                                       static_cast<WORD>(reinterpret_cast<uintptr_t>(host_data)));
}

void CLauncherMenu::DetachSupportMenu() {
  if (support_handle_) QVSUPPSKVANEDETACH(support_handle_);
  // Clearing the handle makes a second detach do nothing.
  support_handle_ = 0;
}

// ---- menu items ----
CMenuItem::CMenuItem(CLauncherMenu* owner, LPCSTR text, HMENU parent, WORD normal_icon, WORD hilite_icon,
                     WORD command_id, HINSTANCE icon_module)
    : owner_(owner), text_(text), icon_module_(icon_module), hilite_icon_(hilite_icon), normal_icon_(normal_icon),
      command_id_(command_id) {
  // The id alone decides the kind: 0 makes a pop-up with its own sub-menu, anything else a
  // command.
  popup_ = command_id == 0 ? 1 : 0;
  // The sub-menu must exist before the entry is appended, since its handle is what identifies a
  // pop-up entry in the parent menu.
  if (popup_) submenu_ = CreateMenu();
  if (parent && owner) {
    parent_menu_ = parent;
    owner->AppendEntry(parent, MF_OWNERDRAW | (popup_ ? MF_POPUP : 0),
                       popup_ ? reinterpret_cast<UINT_PTR>(submenu_) : command_id_, this, 0, 0, FALSE);
  }
}

CMenuItem::~CMenuItem() {
  // Destroying a parent menu destroys its sub-menus too, so the handle may already be dead; IsMenu
  // guards against destroying it twice.
  if (popup_ && submenu_ && IsMenu(submenu_)) DestroyMenu(submenu_);
  submenu_ = nullptr;
  if (owner_ && command_id_) owner_->ReturnCommandId(command_id_);
}

void CMenuItem::DestroyOwnSubmenu() {
  if (submenu_ && IsMenu(submenu_)) DestroyMenu(submenu_);
  submenu_ = nullptr;
}

BOOL CMenuItem::Matches(UINT_PTR value, BOOL commands_only, ULONG_PTR) {
  // A command search skips pop-ups entirely. Otherwise a pop-up is known by its sub-menu handle
  // and a command by its id.
  if (commands_only) return !popup_ && command_id_ == value;
  if (popup_) return submenu_ && reinterpret_cast<UINT_PTR>(submenu_) == value;
  return command_id_ == value;
}

void CMenuItem::OnMenuSelect(UINT, UINT, HMENU) {}
BOOL CMenuItem::OnCommand(UINT, HWND, WORD) {
  MessageBox(nullptr, "WM_COMMAND", text_.Text(), MB_OK);
  return TRUE;
}
void CMenuItem::OnInitMenu() { text_ = "<<<CLEANED>>"; }
void CMenuItem::OnInitMenuDone() {}

void CMenuItem::Reinsert(HWND window) {
  // Only entries of a menu bar are taken out and put back.
  if (!owner_ || !(owner_->Flags() & SKVANE_MENUBAR) || !parent_menu_) return;
  int count = GetMenuItemCount(parent_menu_);
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    HMENU sub = GetSubMenu(parent_menu_, i);
    // A pop-up is recognised by its sub-menu. For a command, positions with a sub-menu are ruled
    // out first, because they have no command id to compare.
    if (popup_ ? sub == submenu_ : (!sub && GetMenuItemID(parent_menu_, i) == command_id_)) found = i;
  }
  if (found < 0) return;
  HMENU parent = parent_menu_;
  // RemoveMenu, unlike DeleteMenu, leaves the sub-menu alive, and InsertInto needs it again at the
  // same position.
  RemoveMenu(parent, static_cast<UINT>(found), MF_BYPOSITION);
  DrawMenuBar(window);
  InsertInto(parent, static_cast<UINT>(found));
  DrawMenuBar(window);
}

BOOL CMenuItem::InsertInto(HMENU menu, UINT position) {
  if (parent_menu_ && parent_menu_ != menu && IsMenu(parent_menu_)) {
    // Still in another menu? Then it cannot go into a second one.
    int count = GetMenuItemCount(parent_menu_);
    for (int i = 0; i < count; ++i) {
      HMENU sub = GetSubMenu(parent_menu_, i);
      if (popup_ ? sub == submenu_ : GetMenuItemID(parent_menu_, i) == command_id_) return FALSE;
    }
  }
  parent_menu_ = menu;
  return InsertMenu(menu, position, MF_BYPOSITION | MF_OWNERDRAW | (popup_ ? MF_POPUP : 0),
                    popup_ ? reinterpret_cast<UINT_PTR>(submenu_) : command_id_, reinterpret_cast<LPCSTR>(this));
}

void CMenuItem::AppendSeparator() {
  if (submenu_) AppendMenu(submenu_, MF_SEPARATOR, 0, nullptr);
}

// The base gets a null parent so that it does not append the entry through AppendEntry, which is
// the caller creating this item. The constructor appends it directly instead, right after the
// separator.
CMoreItem::CMoreItem(CLauncherMenu* owner, HMENU menu)
    : CMenuItem(owner, Res(72).c_str(), nullptr, 200, 201, 0, nullptr) {
  if (menu) {
    parent_menu_ = menu;
    AppendMenu(menu, MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu_), reinterpret_cast<LPCSTR>(this));
  }
}
// The overflow entry goes when the entries of its menu are thrown away (the menu's clearing
// destroyed its sub-menu with it) and is made again when the menu is filled again. In a menu
// that is kept (root, groups, mail) it stays, so the kept menu never points at a destroyed
// sub-menu or a deleted entry.
void CMoreItem::OnInitMenu() {
  if (submenu_ && IsMenu(submenu_)) return;
  // The old handle is dead and Windows may give its value to a new menu, so it is cleared before
  // the destructor looks at it.
  submenu_ = nullptr;
  delete this;
}

CCheckListItem::CCheckListItem(CLauncherMenu* owner, LPCSTR text, WORD normal_icon, WORD hilite_icon, WORD level,
                               LPCSTR value)
    : CMenuItem(owner, text, nullptr, normal_icon, hilite_icon, 0, nullptr), value_(value) {
  // The id 0 given to the base made a sub-menu, which a list row has no use for.
  DestroyOwnSubmenu();
  level_ = static_cast<WORD>(level + 1);
  // 2 marks a row without a value, 1 a row that carries one.
  checkbox_ = value_.IsEmpty() ? 2 : 1;
}
BOOL CCheckListItem::Matches(UINT_PTR, BOOL, ULONG_PTR data) {
  // These rows have neither a command id nor a sub-menu, so the item data, which is the object's
  // own address, is the only thing that identifies them.
  return data != 0 && data == reinterpret_cast<ULONG_PTR>(this);
}

// ---- application items: the action protocol ----
CAppItem::CAppItem(CLauncherMenu* owner, LPCSTR text, HMENU parent, WORD normal_icon, WORD hilite_icon, WORD command_id,
                   CAppItem* parent_item, LPCSTR value, WORD transient)
    : CMenuItem(owner, text, parent, normal_icon, hilite_icon, command_id, nullptr), parent_item_(parent_item),
      value_(value), transient_(transient) {}

int CAppItem::SubmenuCount() const { return submenu_ ? GetMenuItemCount(submenu_) : 0; }

void CAppItem::OnMenuSelect(UINT, UINT, HMENU) {
  if (!popup_ || !submenu_) return;
  // The sub-menu is filled when its entry is selected, and only while it is empty, so moving over
  // it again does not add the entries twice.
  if (GetMenuItemCount(submenu_) == 0) BuildSubmenu();
  // If the build added nothing, a greyed line keeps the pop-up from opening empty.
  if (GetMenuItemCount(submenu_) == 0) AppendMenu(submenu_, MF_STRING | MF_GRAYED, 100, Res(14).c_str());
}

BOOL CAppItem::OnCommand(UINT id, HWND, WORD) {
  SkvLastCommandId() = static_cast<WORD>(id);
  // The owner is copied first because the clearing below can delete this very item; after that no
  // member may be touched.
  CLauncherMenu* owner = owner_;
  // A child does not act itself: its parent item receives it and decides what the command means.
  if (parent_item_) parent_item_->OnChildCommand(this);
  if (owner) owner->OnInitMenu();
  return TRUE;
}

void CAppItem::OnInitMenu() {
  if (!parent_item_ && transient_ == 1 && popup_ && submenu_ && !IsMenu(submenu_)) {
    // A repeat or nested favourites pop-up whose menu went away with its parent's entries is
    // made again at the next build; keeping the object would only let the list grow.
    submenu_ = nullptr;
    delete this;
    return;
  }
  // Items without a parent item stay, but their menus are emptied. Position 0 is deleted each time
  // because the rest move up, and nested sub-menus are destroyed with their entries.
  if (!parent_item_) {
    if (submenu_)
      while (GetMenuItemCount(submenu_) > 0) DeleteMenu(submenu_, 0, MF_BYPOSITION);
  } else if (transient_ == 1) {
    // Transient children go with the entries they stood for, which returns their command ids.
    // Children with another transient value stay.
    delete this;
  }
}

void CAppItem::BuildSubmenu() {}
void CAppItem::OnChildCommand(CAppItem*) {}
// The URL code calls this on a browser item to open an address; classes that can take a text
// override it.
void CAppItem::RunWithText(LPCSTR) {}
void CAppItem::RunWithSelection(LPCSTR, DWORD) {}

CAppItem* CAppItem::AddChild(LPCSTR label, WORD normal_icon, WORD hilite_icon, LPCSTR value, WORD transient,
                             CAppItem* parent) {
  if (!owner_ || !submenu_) return nullptr;
  WORD id = owner_->NextCommandId();
  // When the id range is used up the entry is left out; going on with id 0 would create a pop-up.
  if (!id) return nullptr;
  // The constructor appends the entry to this sub-menu. Commands go to the given parent, or to
  // this item when none is given.
  CAppItem* it = new CAppItem(owner_, label, submenu_, normal_icon, hilite_icon, id, parent ? parent : this, value,
                              transient);
  if (!it) {
    owner_->ReturnCommandId(id);
    return nullptr;
  }
  // The menu object now owns the item; the returned pointer is only borrowed.
  owner_->AddItem(it);
  return it;
}

CAppItem* CAppItem::AddPopupChild(LPCSTR label, WORD normal_icon, WORD hilite_icon, CAppItem* parent) {
  if (!owner_ || !submenu_) return nullptr;
  // Here a null parent is passed on as it is, unlike in AddChild. Such a pop-up is emptied by
  // OnInitMenu while its menu exists and deletes itself once the menu is gone.
  CAppItem* it = new CAppItem(owner_, label, submenu_, normal_icon, hilite_icon, 0, parent, "", 1);
  if (it) owner_->AddItem(it);
  return it;
}
