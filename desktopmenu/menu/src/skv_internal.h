// The launcher library's classes: strings and INI objects, the item list and menu items, the
// launcher menu object, the settings object, and the helpers the entries share. Every object
// of the menu lives in the shared heap (zero-filled) and is destroyed through its first
// virtual slot, so each class keeps its slots in the order the hosts' code was written for.
#pragma once

#include <skyvanemenu.h>
#include <skv_parsers.h>
#include <windows.h>

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

class CLauncherMenu;
class CAppItem;

// ---- library-wide values ----
HINSTANCE SkvInstance();
HWND SkvLastHost();             // the last host window, 0 once it is no longer a window
void SkvSetLastHost(HWND hwnd);
WORD& SkvLastCommandId();
// Puts the session state (ended or not), the last host and the last command back to the
// values a start of the library begins with.
void SkvResetSessionValues();
class CLauncherSettings;
CLauncherSettings* SkvSettings();  // the library-wide settings object, or null
void SkvSetSettings(CLauncherSettings* s);
BOOL AcquireSettings();
void ReleaseSettings();

// Objects of the library come from the shared heap, zero-filled; an allocation failure gives
// a null pointer (the new-expression then constructs nothing).
struct SkvHeapObject {
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};

// ---- CStr: a text in the shared heap, never a null pointer ----
class CStr {
 public:
  CStr();
  CStr(LPCSTR text);
  CStr(const CStr& other);
  CStr(UINT string_id, HINSTANCE instance);
  ~CStr();
  CStr& operator=(const CStr& other);
  CStr& operator=(LPCSTR text);
  LPCSTR Text() const { return text_; }
  LONG Length() const;
  BOOL IsEmpty() const { return text_[0] == '\0'; }
  void Assign(LPCSTR text);
  void Append(LPCSTR text);
  static CStr Concat(LPCSTR a, LPCSTR b);
  LPSTR Reserve(LONG size);
  void Shrink();
  void TruncateAt(char c);
  BOOL Equals(LPCSTR text) const;
  int Compare(LPCSTR text) const;
  static CStr FromInt(int value);
  int ToInt(int def) const;
  void LoadResString(UINT id, HINSTANCE instance);
  std::string str() const { return text_; }

 private:
  void set_block(char* block);
  char* text_;
};

// ---- INI objects ----
class CIniKey {
 public:
  CIniKey(const CStr& file, const CStr& section, const CStr& key, HINSTANCE instance)
      : file_(file), section_(section), key_(key), instance_(instance) {}
  CStr ReadString() const;
  int ReadInt(int def) const;
  CStr WriteString(LPCSTR text) const;
  int WriteInt(int value) const;
  void Delete() const;

 private:
  CStr file_, section_, key_, default_;
  HINSTANCE instance_;
};

class CIniSection {
 public:
  CIniSection(const CStr& file, const CStr& section, HINSTANCE instance)
      : file_(file), section_(section), instance_(instance) {}
  virtual ~CIniSection() = default;
  CIniKey Key(LPCSTR key) const { return CIniKey(file_, section_, CStr(key), instance_); }
  CIniKey KeyFromString(UINT string_id) const;
  CStr ReadKeyNames(int start_size) const;
  static void CopyKeysFrom(const CIniSection& destination, BOOL overwrite, const CIniSection& source);
  const CStr& File() const { return file_; }
  const CStr& Name() const { return section_; }

 protected:
  CStr file_, section_;
  HINSTANCE instance_;
};

class CHistorySection : public CIniSection {
 public:
  CHistorySection(const CStr& file, const CStr& section, HINSTANCE instance, int default_max)
      : CIniSection(file, section, instance), default_max_(default_max) {}
  CHistorySection(LPCSTR section, HINSTANCE instance);  // in SKVANE.CFG, maximum 30
  int DefaultMax() const { return default_max_; }

 private:
  int default_max_;
};

class CIniFile {
 public:
  CIniFile(LPCSTR file, HINSTANCE instance) : file_(file), instance_(instance) {}
  explicit CIniFile(HINSTANCE instance);  // SKVANE.CFG, found through the core library
  virtual ~CIniFile() = default;
  void SetPath(LPCSTR file) { file_ = file; }
  CIniSection Section(LPCSTR name) const { return CIniSection(file_, CStr(name), instance_); }
  const CStr& Path() const { return file_; }

 private:
  CStr file_;
  HINSTANCE instance_;
};

// Zero-separated names ending in an empty one, as a list.
std::vector<std::string> SplitNameList(const CStr& list);
CStr ReadSectionNames(LPCSTR file_name);
// The path of a configuration file from the core library's lookup ("" when unknown).
std::string ConfigFilePath(LPCSTR program, LPCSTR short_name, LPCSTR file);
// The suite's program directory, ending in a backslash.
std::string ProgramDirectory();

class CFileFinder {
 public:
  BOOL FindFirst(LPCSTR directory, LPCSTR pattern, WORD attributes);
  BOOL FindNext();
  void FullPath(LPSTR buffer) const;
  DWORD Size() const;
  BYTE Attributes() const;
  BOOL IsDirectory() const { return (Attributes() & 0x10) != 0; }
  void Date(WORD* day, WORD* month, WORD* year) const;
  LPCSTR Name() const;

 private:
  struct find_t find_ = {};
  BOOL valid_ = FALSE;
  char dir_[256] = {};
};

// ---- histories ----
struct HistoryCursor {
  int16_t current, first, next, max;
};
void HistoryLoadState(HistoryCursor* c, const CHistorySection& s);
void HistorySaveState(const HistoryCursor* c, const CHistorySection& s);
void HistoryBegin(HistoryCursor* c, const CHistorySection& s);
BOOL HistoryMore(const HistoryCursor* c);
void HistoryNext(HistoryCursor* c);
CStr HistoryRead(const HistoryCursor* c, const CHistorySection& s);
BOOL HistoryHasEntries(const CHistorySection& s);
void HistoryDeleteKeys(int first, int last, const CHistorySection& s);
void HistoryAdd(LPCSTR text, const CHistorySection& s);
std::vector<std::string> HistoryTexts(LPCSTR section);  // newest first, in SKVANE.CFG

// ---- lists ----
class CItemList;
class CListNode : public SkvHeapObject {
 public:
  CListNode() = default;
  virtual ~CListNode();
  CListNode* prev_ = nullptr;
  CListNode* next_ = nullptr;
  CItemList* list_ = nullptr;
};

class CItemList : public SkvHeapObject {
 public:
  CItemList();
  virtual ~CItemList();
  virtual void AddItem(CListNode* node);
  virtual void RemoveItem(CListNode* node);
  CListNode* First() const { return sentinel_.next_; }
  CListNode* Next(CListNode* n) const { return n->next_; }
  BOOL IsEnd(CListNode* n) const { return n == &sentinel_; }
  BOOL IsEmpty() const { return sentinel_.next_ == &sentinel_; }
  CListNode* RemoveFirst();
  CListNode* RemoveLast();
  int Count() const;

 protected:
  mutable CListNode sentinel_;
};

class CStringNode : public CListNode {
 public:
  explicit CStringNode(LPCSTR t) : text(t) {}
  CStr text;
};

class CStringList : public CItemList {
 public:
  void AddUnique(LPCSTR text);
  BOOL RemoveLastInto(CStr* out);
};

class CIconEntry : public CListNode {
 public:
  CIconEntry(HINSTANCE inst, WORD id);
  ~CIconEntry() override;
  HINSTANCE instance;
  WORD id;
  HICON icon;
};

class CIconCache : public CItemList {
 public:
  explicit CIconCache(HINSTANCE def) : default_instance_(def) {}
  HICON Lookup(WORD id, HINSTANCE instance);

 private:
  HINSTANCE default_instance_;
};

// ---- menu items ----
class CMenuItem : public CListNode {
 public:
  CMenuItem(CLauncherMenu* owner, LPCSTR text, HMENU parent, WORD normal_icon, WORD hilite_icon, WORD command_id,
            HINSTANCE icon_module);
  ~CMenuItem() override;                                                 // slot 0
  virtual BOOL Matches(UINT_PTR id_or_popup, BOOL commands_only, ULONG_PTR data);  // 1
  virtual void Measure(UINT control_id, MEASUREITEMSTRUCT* mi);          // 2
  virtual void Draw(UINT control_id, DRAWITEMSTRUCT* di, HWND window);   // 3
  virtual void OnMenuSelect(UINT id, UINT flags, HMENU menu);           // 4
  virtual BOOL OnCommand(UINT id, HWND window, WORD extra);             // 5
  virtual void OnInitMenu();                                            // 6
  virtual void OnInitMenuDone();                                        // 7
  virtual void Reinsert(HWND window);                                   // 8

  BOOL InsertInto(HMENU menu, UINT position);
  LPCSTR GetText() const { return text_.Text(); }
  void SetText(LPCSTR t) {
    text_ = t;
    display_ = "";
    display_width_known_ = false;
  }
  HMENU GetSubmenu() const { return submenu_; }
  CLauncherMenu* GetOwner() const { return owner_; }
  void AppendSeparator();
  void SetOverlayIcon(WORD id) { overlay_icon_ = id; }
  void SetTrademark(BOOL on) { trademark_ = on ? 1 : 0; }
  void SetUnderline(int pos) { underline_ = static_cast<int16_t>(pos); }
  void SetGradient(BOOL on) { gradient_ = on ? 1 : 0; }
  void SetIconSize(int w, int h) {
    icon_w_ = static_cast<WORD>(w);
    icon_h_ = static_cast<WORD>(h);
  }
  UINT CommandId() const { return command_id_; }
  BOOL IsPopup() const { return popup_; }
  HMENU ParentMenu() const { return parent_menu_; }
  void DestroyOwnSubmenu();
  void UseSubmenu(HMENU m) { submenu_ = m; }
  LPCSTR DisplayText() const { return display_.Text(); }

  // fields in their order
  WORD icon_w_ = 16, icon_h_ = 16, left_margin_ = 2, gap_ = 4;
  CLauncherMenu* owner_;
  WORD gradient_ = 0;
  WORD popup_ = 0;
  CStr text_;
  CStr display_;
  WORD checkbox_ = 0;
  HINSTANCE icon_module_ = nullptr;
  WORD hilite_icon_ = 0, normal_icon_ = 0, overlay_icon_ = 0;
  HMENU parent_menu_ = nullptr;
  HMENU submenu_ = nullptr;
  UINT command_id_ = 0;
  WORD trademark_ = 0;
  int16_t underline_ = -1;
  WORD level_ = 0;
  char mc_char_ = 0;
  int16_t mc_pos_ = 0;
  // The display text's width from the width table, kept with the display text (0 = not yet).
  WORD display_width_ = 0;
  bool display_width_known_ = false;
};

class CMoreItem : public CMenuItem {
 public:
  CMoreItem(CLauncherMenu* owner, HMENU menu);
  void OnInitMenu() override;
};

class CCheckListItem : public CMenuItem {
 public:
  CCheckListItem(CLauncherMenu* owner, LPCSTR text, WORD normal_icon, WORD hilite_icon, WORD level, LPCSTR value);
  BOOL Matches(UINT_PTR id_or_popup, BOOL commands_only, ULONG_PTR data) override;
  CStr value_;
};

class CAppItem : public CMenuItem {
 public:
  CAppItem(CLauncherMenu* owner, LPCSTR text, HMENU parent, WORD normal_icon, WORD hilite_icon, WORD command_id,
           CAppItem* parent_item, LPCSTR value, WORD transient);
  void OnMenuSelect(UINT id, UINT flags, HMENU menu) override;       // 4
  BOOL OnCommand(UINT id, HWND window, WORD extra) override;          // 5
  void OnInitMenu() override;                                         // 6
  virtual void BuildSubmenu();                                        // 9
  virtual void OnChildCommand(CAppItem* child);                       // 10
  virtual void RunWithText(LPCSTR text);                              // 11
  virtual void RunWithSelection(LPCSTR text, DWORD as_body);          // 12
  LPCSTR GetValueText() const { return value_.Text(); }

  CAppItem* parent_item_;
  CStr value_;
  WORD transient_;

 protected:
  // Helpers of the builders: an entry of this item's sub-menu with a new command id; null when
  // the ids are used up or memory is short (the entry is then left out).
  CAppItem* AddChild(LPCSTR label, WORD normal_icon, WORD hilite_icon, LPCSTR value, WORD transient = 1,
                     CAppItem* parent = nullptr);
  CAppItem* AddPopupChild(LPCSTR label, WORD normal_icon, WORD hilite_icon, CAppItem* parent);
  void AddPrompt(UINT label_id, LPCSTR history, WORD normal_icon, WORD hilite_icon, WORD transient = 1,
                 CAppItem* parent = nullptr);
  void AddPromptText(LPCSTR label, LPCSTR history, WORD normal_icon, WORD hilite_icon, WORD transient = 1,
                     CAppItem* parent = nullptr);
  void AddRepeat(LPCSTR label, LPCSTR history, WORD normal_icon, WORD hilite_icon, CAppItem* program);
  int SubmenuCount() const;
};

// A program entry that keeps its sub-menu (root, groups, mail): slot 6 does nothing.
class CKeptItem : public CAppItem {
 public:
  using CAppItem::CAppItem;
  void OnInitMenu() override {}
};

// ---- the launcher menu object ----
class CLauncherMenu : public CItemList {
 public:
  CLauncherMenu(HINSTANCE instance, WORD reserved, HWND host, WORD first_id, WORD last_id);
  ~CLauncherMenu() override;
  void AddItem(CListNode* node) override;                                       // 1
  void RemoveItem(CListNode* node) override;                                    // 2
  virtual BOOL OnMeasureItem(UINT control_id, MEASUREITEMSTRUCT* mi);          // 3
  virtual BOOL OnDrawItem(UINT control_id, DRAWITEMSTRUCT* di, HWND window);   // 4
  virtual BOOL OnMenuSelect(UINT id_or_popup, UINT flags, HMENU menu);         // 5
  virtual BOOL OnCommand(UINT id, HWND window, WORD extra);                    // 6
  virtual void OnInitMenuDone();                                               // 7
  virtual void OnInitMenu();                                                   // 8
  virtual DWORD OnMenuChar(UINT ch, UINT flags, HMENU menu);                   // 9
  virtual BOOL OnInitMenuPopup(HMENU menu, UINT pos, UINT sys);                // 10
  virtual void OnSysColorChange();                                             // 11
  virtual void OnWinIniChange();                                               // 12
  virtual BOOL OnChar(UINT ch);                                                // 13
  virtual BOOL AppendEntry(HMENU menu, UINT flags, UINT_PTR id_or_popup, CMenuItem* item, WORD, WORD,
                           BOOL no_overflow);                                  // 14

  CMenuItem* FindItem(UINT_PTR id_or_popup, BOOL commands_only, ULONG_PTR data);
  // The pop-up entry owning a menu. Menu handles and command ids are both small numbers here,
  // so a handle is looked for among pop-ups only.
  CMenuItem* FindPopup(HMENU menu);
  WORD NextCommandId();
  void ReturnCommandId(UINT id);
  CMenuItem* CreateItem(LPCSTR text, HMENU parent, WORD normal_icon, WORD hilite_icon, BOOL as_popup);
  BOOL IsMailUserAvailable(WORD selector);
  BOOL GetSupportAppName(CStr* text);
  void AttachSupportMenu(LPCSTR app_name, HINSTANCE host_data, HWND host, DWORD flags, SKVANE_CALLBACK cb);
  void DetachSupportMenu();
  BOOL IsSupportCommand(UINT id) const { return support_first_ <= id && id <= support_last_; }

  CIconCache* IconCache() const;
  DWORD Flags() const { return flags_; }
  void SetFlags(DWORD f) { flags_ = f; }
  WORD AddHistoryItems() const { return add_history_; }
  WORD AppleStyle() const { return apple_style_; }
  WORD RootIcon1() const { return root_icon1_; }
  WORD RootIcon2() const { return root_icon2_; }
  SKVANE_CALLBACK HostCallback() const { return callback_; }
  void SetHostCallback(SKVANE_CALLBACK cb) { callback_ = cb; }
  void SetListBoxMode() { listbox_mode_ = 1; }
  UINT RedrawMessage() const { return redraw_message_; }
  COLORREF MenuColour() const { return menu_colour_; }
  COLORREF MenuTextColour() const { return menu_text_colour_; }
  COLORREF HiliteColour() const { return hilite_colour_; }
  COLORREF HiliteTextColour() const { return hilite_text_colour_; }
  int ColourCount() const { return colour_count_; }
  COLORREF Bright(int i) const { return bright_[i]; }
  COLORREF Dark(int i) const { return dark_[i]; }
  int ColumnLimit() const { return column_limit_; }
  HWND HostWindow() const { return host_; }
  CAppItem* Root() const { return root_; }
  void SetRoot(CAppItem* r) { root_ = r; }
  ULONG_PTR SupportHandle() const { return support_handle_; }
  WORD SupportFirst() const { return support_first_; }
  WORD SupportLast() const { return support_last_; }

 private:
  void read_colours();
  COLORREF menu_colour_, menu_text_colour_, hilite_colour_, hilite_text_colour_;
  WORD first_id_, last_id_, next_id_;
  COLORREF bright_[10] = {}, dark_[10] = {};
  WORD colour_count_ = 5;
  UINT redraw_message_ = 0;
  ULONG_PTR support_handle_ = 0;
  SKVANE_CALLBACK callback_ = nullptr;
  WORD support_first_ = 2, support_last_ = 1;
  int column_limit_ = 0;
  DWORD flags_ = 0;
  class CMailInfoBinding* mail_binding_ = nullptr;
  HWND host_;
  CAppItem* root_ = nullptr;
  WORD add_history_ = 0, apple_style_ = 0, listbox_mode_ = 0, root_icon1_ = 0, root_icon2_ = 0;
  std::vector<WORD> free_ids_;  // ids of destroyed entries, handed out again
  std::unordered_set<const CListNode*> members_;  // the items in the list, for item-data lookups
};

// ---- owner drawing ----
BOOL SkvHasWidthTable();
void SkvFreeWidthTable();
BOOL CaptureMenuFont(CLauncherMenu* menu);
BOOL BuildWidthTable(HDC dc, HWND window, CMenuItem* item, CLauncherMenu* menu);
WORD TextWidth(LPCSTR text, CLauncherMenu* menu);
WORD TextHeight(LPCSTR text, CLauncherMenu* menu);
CStr ShortenText(LPCSTR text, CLauncherMenu* menu);
COLORREF NextGradientColour(int* counter, COLORREF background, CLauncherMenu* menu);
void DrawUnderline(HDC dc, int x, int bottom, int char_width, COLORREF colour);
void DrawTrademark(HDC dc, int x, int y, COLORREF colour);

// ---- settings ----
struct SkvItemRow {
  WORD level;
  WORD id;
  WORD normal_icon;
  WORD hilite_icon;
  DWORD flags;
  WORD parent;
  LPCSTR program;
};
extern const SkvItemRow kSkvItems[];
int SkvItemCount();

class CLauncherSettings : public SkvHeapObject {
 public:
  CLauncherSettings();
  virtual ~CLauncherSettings();
  BOOL IsItemDisplayed(WORD id) const;
  WORD GetDisplayMode() const { return mode_; }
  BOOL ShowsDetectionProgress() const { return show_progress_; }
  int RowIndexOf(WORD id) const;
  BOOL SuiteBrowserInstalled() const { return browser_installed_; }
  const CIniFile& Cfg() const { return *cfg_; }

  WORD browser_installed_ = 0;
  WORD show_progress_ = 0;
  WORD det_next_control_ = 0, det_row_ = 0, det_total_ = 0, det_done_ = 0;
  WORD flags_[100] = {};
  CIniFile* cfg_ = nullptr;
  WORD mode_ = 1;

 private:
  void read_mask();
};

extern const char* const kModeNames[4];
BOOL ProgramExists(LPCSTR program, HICON* icon, BOOL no_shortcut);
BOOL DetectAndCache(LPCSTR program);
BOOL CachedExists(LPCSTR program);
void RunDetection(HWND owner);
BOOL AtomExists(LPCSTR name);
void AtomAdd(LPCSTR name);
void AtomDelete(LPCSTR name);
extern const char kDetectingAtom[];
extern const char kValidCacheAtom[];

// ---- dialogs ----
BOOL RunConfigurationDialog(HWND owner);
BOOL ShowAdvancedConfiguration(HWND owner);
BOOL RunPromptDialog(LPCSTR title, CStr* result, HWND owner, LPCSTR history, HICON normal, HICON hilite,
                     CLauncherMenu* menu);
BOOL ShowMissingProgramDialog(LPCSTR message, LPCSTR caption, LPCSTR note);

// ---- launching ----
WORD LaunchProgram(LPCSTR program, LPCSTR arguments, WORD unused, BOOL offer_help);
BOOL BrowseUrl(HWND owner, LPCSTR url, BOOL notify);
BOOL LoadUrlLibrary(HINSTANCE* handle);
BOOL UrlOpen(LPCSTR url);
BOOL UrlIsDefaultBrowser();
BOOL UrlIsDefaultBrowserDriftglass();
void SkvFreeUrlLibrary();
// One value as one command-line argument: quoted when it holds blanks; false (nothing added)
// when it holds a double quote or a control character.
// Builds "prefix + value-as-one-argument"; shows the refusal box and gives false when the value
// cannot be passed safely.
bool BuildArguments(const std::string& option, const std::string& value, std::string* out,
                    bool always_quote = false);
// Program file names the launcher starts, in one table.
struct SkvProgram {
  const char* key;
  const char* file;
  const char* short_name;
  const char* config;
};
const SkvProgram& SkvProgramFor(const char* key);

// ---- selection helpers ----
BOOL CopySelectionFromWindow(HWND window);
int CopyThroughEditMenu(HWND window);
int CopyFromEditControl(HWND window);
BOOL FindMenuEntry(HMENU menu, LPCSTR name, int* position, UINT* state);
BOOL ReadClipboardText(HWND owner, CStr* text);

// ---- entries ----
CAppItem* NewLauncherRoot(CLauncherMenu* owner, HMENU given);
CAppItem* NewBrowserItem(CLauncherMenu* owner, HMENU parent);
void ReadHotListSection(CAppItem* folder, CAppItem* browser, FILE* file, LPCSTR name, int depth,
                        std::vector<std::string>* visiting);
BOOL SendMailViaMailProgram(LPCSTR to, LPCSTR subject, LPCSTR body);

// ---- support ----
BOOL SupportStart(HINSTANCE instance);

// ---- strings ----
std::string Res(UINT id);
void SkvRestoreClipboard();

// ---- readers of other programs' files (outside input) ----
std::vector<std::string> ReadTextLines(LPCSTR file, size_t max_line);
std::vector<std::string> SessionNames(const CStr& headers);
std::string ReadUrlFile(LPCSTR file);
