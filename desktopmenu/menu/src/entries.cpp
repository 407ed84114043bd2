// The launcher's entries: the root "Skyvane!" and its groups, the program entries with their
// sub-menus (prompts, repeats, host lists, browser and searches, mail, discussion,
// conferencing, shooter), and what each runs. Every value that reaches a command line goes
// through BuildArguments, so it is one argument or nothing starts.
#include "skv_internal.h"

#include <qvhelpers.h>
#include <skv_mailglue.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// With no settings object this answers false, so an entry gated by it is left out and not shown by
// default. The id is usually the entry's label resource too, but not in each case: the search
// group is gated by 44 and labelled 50.
bool displayed(WORD id) {
  CLauncherSettings* s = SkvSettings();
  return s && s->IsItemDisplayed(id);
}

// The option is a prefix that BuildArguments joins to the value, so callers pass its trailing
// blank themselves. A refused value ends here with no message and no result, so a caller cannot
// tell that nothing started.
void start(const char* program, const std::string& option, const std::string& value, bool always_quote = false) {
  std::string args;
  if (!BuildArguments(option, value, &args, always_quote)) return;
  LaunchProgram(program, args.c_str(), 0, 1);
}

// The owner goes in as the first constructor argument, so T's constructor must take it there. A
// caller that reserved a command id must give it back when this returns null, because the id is
// not returned here.
template <typename T, typename... A>
T* add(CLauncherMenu* owner, A&&... args) {
  T* it = new T(owner, std::forward<A>(args)...);
  if (it) owner->AddItem(it);
  return it;
}

HWND live_host() { return SkvLastHost(); }

// ---- prompts and repeats ----
class CPromptItem : public CAppItem {
 public:
  CPromptItem(CLauncherMenu* owner, LPCSTR label, LPCSTR prompt, HMENU parent, WORD ni, WORD hi, WORD id,
              CAppItem* program, LPCSTR value, WORD transient, LPCSTR history)
      : CAppItem(owner, label, parent, ni, hi, id, program, value, transient), prompt_(prompt), history_(history) {}
  // Runs the dialog itself and passes the typed text to parent_item_, which may live in another
  // submenu. A cancelled dialog runs nothing, yet the command still counts as handled.
  BOOL OnCommand(UINT, HWND window, WORD) override {
    // Without an icon cache the dialog gets null icons and still opens.
    CIconCache* cache = owner_->IconCache();
    HICON hi = cache ? cache->Lookup(hilite_icon_, icon_module_) : nullptr;
    HICON ni = cache ? cache->Lookup(normal_icon_, icon_module_) : nullptr;
    CStr text;
    if (RunPromptDialog(prompt_.Text(), &text, window, history_.Text(), ni, hi, owner_) && parent_item_)
      parent_item_->RunWithText(text.Text());
    return TRUE;
  }
  CStr prompt_, history_;
};

// A submenu of earlier texts for one program entry. The base gets no program, so a chosen text
// arrives at this class first and is passed on only after the check in OnChildCommand.
class CHistoryItem : public CAppItem {
 public:
  CHistoryItem(CLauncherMenu* owner, LPCSTR label, HMENU parent, WORD ni, WORD hi, CAppItem* program, LPCSTR history)
      : CAppItem(owner, label, parent, ni, hi, 0, nullptr, "", 1), program_(program), history_(history), ni_(ni),
        hi_(hi) {
    SetOverlayIcon(184);
  }
  // Each text is stored as both label and value, and OnChildCommand relies on that equality. An
  // empty history gets one placeholder, whose label is resource 15 and whose value is empty.
  void BuildSubmenu() override {
    std::vector<std::string> texts = HistoryTexts(history_.Text());
    for (const std::string& t : texts) AddChild(t.c_str(), ni_, hi_, t.c_str(), 1);
    if (texts.empty()) AddChild(Res(15).c_str(), 134, 182, "", 1);
  }
  // Label and value are equal for a real text: "alpha" carries "alpha" and is forwarded. The
  // placeholder has a label but an empty value, so clicking it does nothing. The program entry
  // receives the child itself and may read either string.
  void OnChildCommand(CAppItem* child) override {
    if (program_ && std::strcmp(child->GetValueText(), child->GetText()) == 0) program_->OnChildCommand(child);
  }
  CAppItem* program_;
  CStr history_;
  WORD ni_, hi_;
};

}  // namespace

// The prompt is placed in this item's submenu, but its text goes to parent when one is given;
// CSearchGroupItem uses this to serve two searches from one menu. The label doubles as the
// dialog's prompt. An id of 0 means none is left, and no entry is added.
void CAppItem::AddPromptText(LPCSTR label, LPCSTR history, WORD ni, WORD hi, WORD transient, CAppItem* parent) {
  WORD id = owner_->NextCommandId();
  if (!id) return;
  CPromptItem* p = new CPromptItem(owner_, label, label, submenu_, ni, hi, id, parent ? parent : this, "", transient,
                                   history ? history : "");
  // An id reserved for an item that was not created must go back, or it would stay taken.
  if (p) owner_->AddItem(p);
  else owner_->ReturnCommandId(id);
}

void CAppItem::AddPrompt(UINT label_id, LPCSTR history, WORD ni, WORD hi, WORD transient, CAppItem* parent) {
  AddPromptText(Res(label_id).c_str(), history, ni, hi, transient, parent);
}

// No command id is reserved, since this entry opens a submenu and its children carry the commands.
// The program argument is the item whose OnChildCommand receives the chosen text.
void CAppItem::AddRepeat(LPCSTR label, LPCSTR history, WORD ni, WORD hi, CAppItem* program) {
  CHistoryItem* h = new CHistoryItem(owner_, label, submenu_, ni, hi, program, history);
  if (h) owner_->AddItem(h);
}

namespace {

// Keeps the prompt up to its first colon: "Host name: " becomes resource 19, a blank and "Host
// name". Without a colon, find gives npos and substr keeps the whole prompt.
std::string repeat_label(const std::string& prompt) {
  return Res(19) + " " + prompt.substr(0, prompt.find(':'));
}

// ---- simple entries ----
class CLaunchItem : public CAppItem {
 public:
  CLaunchItem(CLauncherMenu* owner, HMENU parent, LPCSTR label, WORD ni, WORD hi, LPCSTR short_name, LPCSTR program,
              WORD id)
      : CAppItem(owner, label, parent, ni, hi, id, nullptr, "", 1), short_name_(short_name), program_(program) {
    // The base was given no program item, so the entry names itself as its parent and its own
    // OnChildCommand does the launch.
    parent_item_ = this;
  }
  void OnInitMenu() override {}
  void OnChildCommand(CAppItem*) override { LaunchProgram(program_.Text(), "", 0, 1); }
  CStr short_name_, program_;
};

// program_text replaces the program's file when given, which lets the mail entries start different
// executables, one with an argument, from the same program record. Null comes back when no id is
// free or the item cannot be made; in both cases no id stays reserved.
CLaunchItem* add_launch(CLauncherMenu* owner, HMENU parent, UINT label, WORD ni, WORD hi, const SkvProgram& p,
                        LPCSTR program_text = nullptr) {
  WORD id = owner->NextCommandId();
  if (!id) return nullptr;
  CLaunchItem* it = new CLaunchItem(owner, parent, Res(label).c_str(), ni, hi, p.short_name,
                                    program_text ? program_text : p.file, id);
  if (!it) {
    owner->ReturnCommandId(id);
    return nullptr;
  }
  owner->AddItem(it);
  return it;
}

// Shares the launch item's command handling but starts no program, which is why both program
// strings are empty.
class CRetrieveNowItem : public CLaunchItem {
 public:
  CRetrieveNowItem(CLauncherMenu* owner, HMENU parent, WORD id)
      : CLaunchItem(owner, parent, Res(91).c_str(), 165, 167, "", "", id) {}
  // Does nothing when the mail window is not found; the mail program is not started for it. The
  // message is posted, so the menu does not wait for the retrieval. Registering the same string
  // gives sender and receiver the same message number.
  void OnChildCommand(CAppItem*) override {
    HWND mail = FindMailWindow();
    if (mail)
      PostMessage(mail, RegisterWindowMessage("SKVANE_MESSAGE_RETRIEVE_NOW!"), 0,
                  reinterpret_cast<LPARAM>(live_host()));
  }
};

class CConfigureItem : public CAppItem {
 public:
  CConfigureItem(CLauncherMenu* owner, HMENU parent, WORD id)
      : CAppItem(owner, Res(1051).c_str(), parent, 208, 208, id, nullptr, "", 1) {}
  void OnInitMenu() override {}
  // The dialog's own result is returned, unlike most commands here, which answer TRUE whatever
  // happened.
  BOOL OnCommand(UINT, HWND, WORD) override { return RunConfigurationDialog(live_host()); }
};

class CExitToolbarItem : public CAppItem {
 public:
  CExitToolbarItem(CLauncherMenu* owner, HMENU parent, WORD id)
      : CAppItem(owner, Res(47).c_str(), parent, 188, 189, id, nullptr, "", 1) {}
  void OnInitMenu() override {}
  BOOL OnCommand(UINT, HWND, WORD) override {
    // Closing is left to the host: it gets the request through its callback, and its answer
    // becomes the result. Without a callback the command counts as handled and nothing closes.
    if (SKVANE_CALLBACK cb = owner_->HostCallback()) return static_cast<BOOL>(cb(nullptr, 0, 0x4CED));
    return TRUE;
  }
};

// One page of the rotating entry: the resource id of its label and a file in the program
// directory.
struct LocalPage {
  UINT label;
  const char* file;
};
// The row with a null file ends the table and is what OnInitMenuDone wraps on, so new pages must
// go before it.
const LocalPage kLocalPages[] = {{12, "hotlinks.htm"}, {13, "prodinfo.htm"}, {2, "skvane.htm"}, {3, "skyhome.htm"}, {0, nullptr}};

// One entry that stands for several pages in turn. index_ ties the label on show to the file that
// is opened, so both must change together.
class CLocalPagesItem : public CAppItem {
 public:
  CLocalPagesItem(CLauncherMenu* owner, HMENU parent, WORD id)
      : CAppItem(owner, Res(13).c_str(), parent, 123, 125, id, nullptr, "", 1) {
    SetIconSize(22, 22);
    if (owner->Flags() & SKVANE_TOOLBAR) SetGradient(TRUE);
  }
  void OnInitMenu() override {}
  // Steps to the next row, then wraps if it is the end row: from 0 the index goes 1, 2, 3, and the
  // step to 4 finds a null file and returns to 0. The wrap must come before SetText, which would
  // otherwise take the end row's label.
  void OnInitMenuDone() override {
    ++index_;
    if (!kLocalPages[index_].file) index_ = 0;
    SetText(Res(kLocalPages[index_].label).c_str());
  }
  BOOL OnCommand(UINT, HWND, WORD) override {
    std::string path = ProgramDirectory() + kLocalPages[index_].file;
    // A file URL needs forward slashes, so the directory's backslashes are turned before the
    // prefix is added.
    for (char& c : path)
      if (c == '\\') c = '/';
    BrowseUrl(live_host(), ("file://localhost/" + path).c_str(), 1);
    return TRUE;
  }
  WORD index_ = 0;
};

// ---- host lists ----
class CFtpItem : public CAppItem {
 public:
  CFtpItem(CLauncherMenu* owner, HMENU parent) : CAppItem(owner, Res(1052).c_str(), parent, 103, 113, 0, nullptr, "", 1) {}
  void BuildSubmenu() override {
    // A filled submenu is left as it is; without this check a second build would append the prompt
    // and the hosts again.
    if (SubmenuCount()) return;
    const SkvProgram& p = SkvProgramFor("ftp");
    std::string cfg = ConfigFilePath(p.file, p.short_name, p.config);
    // The key names of the section are the host names; their values are not read here.
    std::vector<std::string> hosts = SplitNameList(CIniSection(CStr(cfg.c_str()), CStr("FTP HOST"), SkvInstance()).ReadKeyNames(1024));
    AddPrompt(16, "FTP History", 103, 113);
    if (owner_->AddHistoryItems()) AddRepeat(Res(17).c_str(), "FTP History", 103, 113, this);
    AppendSeparator();
    // This fixed entry carries resource 1022 as its value, so OnChildCommand treats it like a
    // repeated text and not like a listed host.
    AddChild(Res(18).c_str(), 103, 113, Res(1022).c_str());
    if (!hosts.empty()) AppendSeparator();
    // The empty value marks a host from the config file; OnChildCommand tells the kinds apart by
    // it.
    for (const std::string& h : hosts) AddChild(h.c_str(), 103, 113, "");
  }
  void OnChildCommand(CAppItem* child) override {
    const SkvProgram& p = SkvProgramFor("ftp");
    // An empty value means a listed host, so its label is sent by name after "-c " and quoted. A
    // value means text to pass as it stands: a repeated "alpha" goes out as a plain argument, with
    // just a blank as its option.
    if (!*child->GetValueText()) start(p.short_name, "-c ", child->GetText(), true);
    else start(p.short_name, " ", child->GetValueText());
  }
  // The text enters the history before BuildArguments judges it, so a refused text is remembered
  // too.
  void RunWithText(LPCSTR text) override {
    HistoryAdd(text, CHistorySection("FTP History", SkvInstance()));
    start(SkvProgramFor("ftp").short_name, " ", text);
  }
};

// Serves several lists of one terminal program, told apart by the config section and the option
// strings. The normal icon also selects behaviour: 168 has no prompt and 119 sends typed text
// without an option. Changing an icon number in CTerminalsGroupItem therefore changes what the
// entry does.
class CHostListItem : public CAppItem {
 public:
  CHostListItem(CLauncherMenu* owner, HMENU parent, UINT label, UINT prompt, WORD ni, WORD hi, LPCSTR section,
                LPCSTR child_option, LPCSTR typed_option)
      : CAppItem(owner, Res(label).c_str(), parent, ni, hi, 0, nullptr, "", 1), prompt_(Res(prompt).c_str()),
        section_(section), child_option_(child_option), typed_option_(typed_option) {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    const SkvProgram& p = SkvProgramFor("terminal");
    std::string cfg = ConfigFilePath(p.file, p.short_name, p.config);
    std::vector<std::string> hosts =
        SplitNameList(CIniSection(CStr(cfg.c_str()), section_, SkvInstance()).ReadKeyNames(1024));
    // The list with icon 168 offers neither prompt nor repeat, so its typed option is a filler
    // that its own menu never uses. Its separator is left out as well, since there is nothing
    // above the hosts.
    if (normal_icon_ != 168) {
      AddPromptText(prompt_.Text(), p.short_name, normal_icon_, hilite_icon_);
      // History is filed under the program's short name and not under the section, so the lists
      // that have a prompt share their repeated texts.
      if (owner_->AddHistoryItems())
        AddRepeat(repeat_label(prompt_.str()).c_str(), p.short_name, normal_icon_, hilite_icon_, this);
      if (!hosts.empty()) AppendSeparator();
    }
    for (const std::string& h : hosts) AddChild(h.c_str(), normal_icon_, hilite_icon_, "");
  }
  void OnChildCommand(CAppItem* child) override {
    start(SkvProgramFor("terminal").file, child_option_.str(), child->GetText(), true);
  }
  void RunWithText(LPCSTR text) override {
    const SkvProgram& p = SkvProgramFor("terminal");
    HistoryAdd(text, CHistorySection(p.short_name, SkvInstance()));
    // With icon 119 a typed "alpha" is passed alone; with icon 170 it follows the typed option "-d
    // ".
    start(p.file, normal_icon_ == 119 ? "" : typed_option_.str(), text);
  }
  CStr prompt_, section_, child_option_, typed_option_;
};

// Lists saved sessions of the program named by key_. The pointer is kept without a copy, so it
// must outlive the item; the callers pass string literals.
class CSessionListItem : public CAppItem {
 public:
  CSessionListItem(CLauncherMenu* owner, HMENU parent, UINT label, UINT prompt, WORD ni, WORD hi, const char* key)
      : CAppItem(owner, Res(label).c_str(), parent, ni, hi, 0, nullptr, "", 1), prompt_(Res(prompt).c_str()), key_(key) {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    const SkvProgram& p = SkvProgramFor(key_);
    std::string cfg = ConfigFilePath(p.file, p.short_name, p.config);
    // Here the sessions are the sections of the config file, not the keys of one section as in the
    // host lists. SessionNames turns the raw list into the names to show.
    CStr headers = ReadSectionNames(cfg.c_str());
    // The prompt gets an empty history name, while RunWithText files the text under the program's
    // short name, which is where the repeat entry looks.
    AddPromptText(prompt_.Text(), "", normal_icon_, hilite_icon_);
    if (owner_->AddHistoryItems())
      AddRepeat(repeat_label(prompt_.str()).c_str(), p.short_name, normal_icon_, hilite_icon_, this);
    if (!SplitNameList(headers).empty()) AppendSeparator();
    for (const std::string& s : SessionNames(headers)) AddChild(s.c_str(), normal_icon_, hilite_icon_, "");
  }
  void OnChildCommand(CAppItem* child) override { start(SkvProgramFor(key_).file, "-c ", child->GetText(), true); }
  void RunWithText(LPCSTR text) override {
    const SkvProgram& p = SkvProgramFor(key_);
    HistoryAdd(text, CHistorySection(p.short_name, SkvInstance()));
    start(p.file, "", text);
  }
  CStr prompt_;
  const char* key_;
};

// Keeps no history: the prompt has no history name, there is no repeat entry, and RunWithText
// stores nothing.
class CTalkItem : public CAppItem {
 public:
  CTalkItem(CLauncherMenu* owner, HMENU parent) : CAppItem(owner, Res(84).c_str(), parent, 117, 120, 0, nullptr, "", 1) {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    const SkvProgram& p = SkvProgramFor("talk");
    std::string cfg = ConfigFilePath(p.file, p.short_name, p.config);
    CIniSection prof(CStr(cfg.c_str()), CStr("Profile"), SkvInstance());
    std::vector<std::string> keys = SplitNameList(prof.ReadKeyNames(1024));
    AddPrompt(24, "", 118, 121);
    if (!keys.empty()) AppendSeparator();
    // The label is the value stored under the key, not the key, and OnChildCommand later passes
    // that label to the program.
    for (const std::string& k : keys) AddChild(prof.Key(k.c_str()).ReadString().Text(), 118, 121, "");
  }
  // A listed profile goes out after "-C ", typed text after "-H ", so the two must not share one
  // path.
  void OnChildCommand(CAppItem* child) override { start(SkvProgramFor("talk").short_name, "-C ", child->GetText()); }
  void RunWithText(LPCSTR text) override { start(SkvProgramFor("talk").short_name, "-H ", text); }
};

// ---- browser, searches, favourites ----
class CFavoritesItem : public CAppItem {
 public:
  CFavoritesItem(CLauncherMenu* owner, HMENU parent, LPCSTR folder, LPCSTR label)
      : CAppItem(owner, label, parent, 102, 107, 0, nullptr, "", 1), folder_(folder ? folder : "") {}
  BOOL HasFolder() const { return !folder_.IsEmpty(); }
  // Two passes over one folder put subfolders above links. A subfolder becomes an item of this
  // same class and is read when its own submenu is built, so a deep tree is not walked at once.
  void BuildSubmenu() override {
    if (folder_.IsEmpty() || SubmenuCount()) return;
    CFileFinder f;
    for (BOOL ok = f.FindFirst(folder_.Text(), "*.*", 0x10); ok; ok = f.FindNext()) {
      // The pattern also matches plain files, which the second pass handles. The "." and ".."
      // entries must be skipped, or each level would offer itself and its parent again without
      // end.
      if (!f.IsDirectory() || !std::strcmp(f.Name(), ".") || !std::strcmp(f.Name(), "..")) continue;
      char path[256];
      f.FullPath(path);
      if (CFavoritesItem* sub = new CFavoritesItem(owner_, submenu_, path, f.Name())) owner_->AddItem(sub);
    }
    for (BOOL ok = f.FindFirst(folder_.Text(), "*.url", 0); ok; ok = f.FindNext()) {
      char path[256];
      f.FullPath(path);
      std::string name = f.Name();
      // Cuts at the last dot only, so "notes.v2.url" is shown as "notes.v2".
      size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.resize(dot);
      AddChild(name.c_str(), 185, 187, path);
    }
  }
  // The child's value is the path of the link file, read at the click, so a changed link takes
  // effect without rebuilding the menu. A file that yields no URL opens nothing.
  void OnChildCommand(CAppItem* child) override {
    std::string url = ReadUrlFile(child->GetValueText());
    if (!url.empty()) BrowseUrl(live_host(), url.c_str(), 1);
  }
  CStr folder_;
};

std::string DefaultFavoritesFolder() { return ""; }

class CBrowserItem : public CAppItem {
 public:
  CBrowserItem(CLauncherMenu* owner, HMENU parent)
      : CAppItem(owner, Res(UrlIsDefaultBrowser() && !UrlIsDefaultBrowserDriftglass() ? 1057 : 83).c_str(), parent, 105,
                 114, 0, nullptr, "", 1) {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    const SkvProgram& p = SkvProgramFor("browser");
    std::string cfg = ConfigFilePath(p.file, p.short_name, p.config);
    CStr hotlist = CIniSection(CStr(cfg.c_str()), CStr("Root HotList"), SkvInstance()).Key("File").ReadString();
    AddPrompt(20, "Driftglass History", 194, 195);
    if (owner_->AddHistoryItems()) AddRepeat(Res(22).c_str(), "Driftglass History", 194, 195, this);
    AppendSeparator();
    // The fixed entries carry their URL as the value, like the hot links, so OnChildCommand needs
    // no case for them.
    AddChild(Res(4).c_str(), 196, 197, Res(1021).c_str());
    AddChild(Res(5).c_str(), 198, 199, Res(23).c_str());
    if (!hotlist.IsEmpty()) {
      // The separator waits until the file has given some lines, so a missing or empty hot list
      // leaves no line behind.
      std::vector<std::string> lines = ReadTextLines(hotlist.Text(), 511);
      if (!lines.empty()) {
        AppendSeparator();
        add_nodes(this, ParseHotList(lines, "Sections"));
      }
    }
    std::string fav = DefaultFavoritesFolder();
    if (!fav.empty()) {
      AppendSeparator();
      if (CFavoritesItem* f = new CFavoritesItem(owner_, submenu_, fav.c_str(), Res(1056).c_str())) owner_->AddItem(f);
    }
  }
  // Mirrors the tree of nodes as nested submenus. The menu handle comes from the folder, but the
  // program item is always this browser, so a link at whatever depth reports to this
  // OnChildCommand.
  void add_nodes(CAppItem* folder, const std::vector<HotNode>& nodes) {
    for (const HotNode& n : nodes) {
      if (n.folder) {
        CAppItem* sub = new CAppItem(owner_, n.title.c_str(), folder->GetSubmenu(), 102, 107, 0, this, "", 1);
        // A folder that cannot be made drops its whole subtree, and its siblings are still added.
        if (!sub) continue;
        owner_->AddItem(sub);
        add_nodes(sub, n.children);
      } else {
        WORD id = owner_->NextCommandId();
        // Running out of ids skips the link but not the walk, since folders need no id and can
        // still be added.
        if (!id) continue;
        CAppItem* link = new CAppItem(owner_, n.title.c_str(), folder->GetSubmenu(), 185, 187, id, this, n.url.c_str(), 1);
        if (link) owner_->AddItem(link);
        else owner_->ReturnCommandId(id);
      }
    }
  }
  void OnChildCommand(CAppItem* child) override { BrowseUrl(live_host(), child->GetValueText(), 1); }
  void RunWithText(LPCSTR text) override {
    HistoryAdd(text, CHistorySection("Driftglass History", SkvInstance()));
    BrowseUrl(live_host(), text, 1);
  }
  // The flag is ignored: a selection is taken as a URL and, like typed text, goes into the history
  // first.
  void RunWithSelection(LPCSTR text, DWORD) override { RunWithText(text); }
};

// Has no submenu code of its own. CSearchGroupItem keeps one with a null parent as the target of
// its prompt and repeat entries; chosen and typed texts both end up after "-k ".
class CArchieItem : public CAppItem {
 public:
  CArchieItem(CLauncherMenu* owner, HMENU parent) : CAppItem(owner, Res(89).c_str(), parent, 139, 142, 0, nullptr, "", 1) {}
  void OnChildCommand(CAppItem* child) override { start(SkvProgramFor("archie").file, "-k ", child->GetText()); }
  void RunWithText(LPCSTR text) override {
    HistoryAdd(text, CHistorySection("Archie History", SkvInstance()));
    start(SkvProgramFor("archie").file, "-k ", text);
  }
};

class CWebSearchItem : public CAppItem {
 public:
  CWebSearchItem(CLauncherMenu* owner, HMENU parent)
      : CAppItem(owner, Res(90).c_str(), parent, 109, 143, 0, nullptr, "", 1) {}
  void OnChildCommand(CAppItem* child) override {
    // The text is encoded before it joins the address in resource 46, so blanks or "&" stay part
    // of the query. RunWithText stores the plain text, so a repeated search is encoded once and
    // not twice.
    BrowseUrl(live_host(), (Res(46) + PercentEncodeQuery(child->GetText())).c_str(), 1);
  }
  void RunWithText(LPCSTR text) override {
    HistoryAdd(text, CHistorySection("WWW Search History", SkvInstance()));
    BrowseUrl(live_host(), (Res(46) + PercentEncodeQuery(text)).c_str(), 1);
  }
};

// ---- mail, discussion, conferencing ----
class CMailItem : public CAppItem {
 public:
  CMailItem(CLauncherMenu* owner, HMENU parent) : CAppItem(owner, Res(85).c_str(), parent, 111, 115, 0, nullptr, "", 1) {}
  void OnInitMenu() override {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    // One switch covers the prompt, the repeats and the fixed recipients, together with their
    // separators.
    if (displayed(25)) {
      AddPrompt(25, "Send Mail History", 112, 116, 0);
      if (owner_->AddHistoryItems()) AddRepeat(Res(28).c_str(), "Send Mail History", 112, 116, this);
      AppendSeparator();
      AddChild(Res(29).c_str(), 112, 116, Res(30).c_str(), 0);
      AddChild(Res(31).c_str(), 112, 116, Res(32).c_str(), 0);
      AddChild(Res(33).c_str(), 112, 116, Res(34).c_str(), 0);
      AppendSeparator();
    }
    // The count before the two launch entries shows afterwards whether either was added; with both
    // hidden no second separator follows the first.
    int count = SubmenuCount();
    if (displayed(35)) add_launch(owner_, submenu_, 35, 159, 160, SkvProgramFor("mail"), "TAMBREL.EXE 2");
    if (displayed(36)) add_launch(owner_, submenu_, 36, 163, 164, SkvProgramFor("mail"), "WRENLET.EXE");
    if (SubmenuCount() != count) AppendSeparator();
    if (displayed(37)) add_launch(owner_, submenu_, 37, 161, 162, SkvProgramFor("outbox"));
    // This entry has no display switch; it is missing only if no id is free or it cannot be
    // created.
    if (WORD id = owner_->NextCommandId()) {
      if (CRetrieveNowItem* r = new CRetrieveNowItem(owner_, submenu_, id)) owner_->AddItem(r);
      else owner_->ReturnCommandId(id);
    }
  }
  void OnChildCommand(CAppItem* child) override { MailTo(child->GetValueText()); }
  void RunWithText(LPCSTR text) override {
    HistoryAdd(text, CHistorySection("Send Mail History", SkvInstance()));
    MailTo(text);
  }
  // With as_body set, the selection becomes the body of a message without a recipient and is not
  // stored. Otherwise it is the recipient and takes the same path as typed text, history included.
  void RunWithSelection(LPCSTR text, DWORD as_body) override {
    if (as_body) SendMailViaMailProgram("", Res(38).c_str(), text);
    else RunWithText(text);
  }
  static BOOL MailTo(LPCSTR to) { return SendMailViaMailProgram(to, Res(38).c_str(), "\n\n"); }
};

// Looks for a running news program before starting one. Both messages are sent, not posted,
// because they carry pointers to data of this call that must stay valid until the receiver is
// done; found can thus be read right after the broadcast.
void OpenNewsgroup(const std::string& text) {
  UINT get = RegisterWindowMessage("NEWSGETWINDOW");
  UINT show = RegisterWindowMessage("NEWSSHOWGROUP");
  HWND found = nullptr;
  SendMessage(HWND_BROADCAST, get, 0, reinterpret_cast<LPARAM>(&found));
  // A handle that is null or no longer a window falls through to the launch below.
  if (found && IsWindow(found)) {
    SendMessage(found, show, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return;
  }
  start(SkvProgramFor("news").short_name, "-s", text);
}

// Its submenu depends on the login: servers and their subscribed groups for a known user, or a
// single login entry. login_id_ records which of the two was built.
class CDiscussionItem : public CAppItem {
 public:
  CDiscussionItem(CLauncherMenu* owner, HMENU parent)
      : CAppItem(owner, Res(86).c_str(), parent, 129, 130, 0, nullptr, "", 1) {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    const SkvProgram& p = SkvProgramFor("news");
    std::string cfg = ConfigFilePath(p.file, p.short_name, p.config);
    // Cleared on each fresh build, so an id from an earlier login entry cannot be mistaken for a
    // group that now has the same number.
    login_id_ = 0;
    AddPrompt(39, "Confabula History", 124, 174);
    if (owner_->AddHistoryItems()) AddRepeat(Res(40).c_str(), "Confabula History", 124, 174, this);
    AppendSeparator();
    char user[64] = "";
    CMailInfoBinding binding;
    if (QVMGetActiveLoginUser(user, sizeof user, &binding)) {
      // Two lookups lead to the servers: the main config names this user's own file, and that file
      // holds the server names and one section for each server.
      std::string file = CIniSection(CStr(cfg.c_str()), CStr("UserConfigurationFiles"), SkvInstance()).Key(user).ReadString().str();
      CStr names = CIniSection(CStr(file.c_str()), CStr("LarchNews"), SkvInstance()).Key("ServerNames").ReadString();
      std::string all = names.str();
      size_t pos = 0;
      // Walks the comma list and ends by moving pos past the end. For "a,b", of size 3, the first
      // round takes "a" and sets pos to 2; the second takes "b", finds no comma and sets pos to 4.
      while (!all.empty() && pos <= all.size()) {
        size_t comma = all.find(',', pos);
        std::string server = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? all.size() + 1 : comma + 1;
        // The popup is added before the subscriptions are read, so a server without a readable
        // list still appears, with nothing in it.
        CAppItem* pop = AddPopupChild(server.c_str(), 175, 176, this);
        if (!pop) continue;
        CIniSection sec(CStr(file.c_str()), CStr(server.c_str()), SkvInstance());
        std::string subscribed = sec.Key("Subscribed").ReadString().str();
        if (subscribed.empty()) continue;
        std::string host = platform_read(subscribed);
        if (!read_ok_) continue;
        std::string base = "news://" + sec.Key("Name").ReadString().str() + ":" + sec.Key("Port").ReadString().str() + "/";
        for (const std::string& g : ParseSubscriptions(host)) {
          WORD id = owner_->NextCommandId();
          // Ends this server's groups only; the outer loop goes on and still adds popups for the
          // remaining servers.
          if (!id) break;
          // The base gets this item as the program, not the popup, so a click on a group reaches
          // this OnChildCommand with the full address as its value.
          CAppItem* e = new CAppItem(owner_, g.c_str(), pop->GetSubmenu(), 124, 173, id, this, (base + g).c_str(), 1);
          if (e) owner_->AddItem(e);
          else owner_->ReturnCommandId(id);
        }
      }
    } else {
      if (CAppItem* login = AddChild(Res(41).c_str(), 129, 130, "")) login_id_ = static_cast<WORD>(login->CommandId());
    }
  }
  // Reads a whole file into a string. read_ok_ separates a file that could not be opened from an
  // empty one, since both return an empty string; it must be read before the next call resets it.
  std::string platform_read(const std::string& dos) {
    read_ok_ = false;
    HFILE h = _lopen(dos.c_str(), OF_READ);
    if (h == HFILE_ERROR) return "";
    std::string bytes;
    char buf[4096];
    for (;;) {
      UINT n = _lread(h, buf, sizeof buf);
      // _lread reports failure as -1, which is the largest value once unsigned, so it has to be
      // tested before n is used as a length. What was read up to then is still returned as a
      // success.
      if (n == 0 || n == static_cast<UINT>(-1)) break;
      bytes.append(buf, n);
      // Caps the size at about 16 MB. The test follows the append, so the result may exceed 1 <<
      // 24 bytes by up to one buffer; a longer file is cut, not rejected.
      if (bytes.size() > (1u << 24)) break;
    }
    _lclose(h);
    read_ok_ = true;
    return bytes;
  }
  void OnChildCommand(CAppItem* child) override {
    // The login entry is recognised by the id of the last command. The first test matters because
    // 0 means that no login entry was built.
    if (login_id_ && SkvLastCommandId() == login_id_) owner_->IsMailUserAvailable(11);
    else OpenNewsgroup(child->GetValueText());
  }
  void RunWithText(LPCSTR text) override {
    HistoryAdd(text, CHistorySection("Confabula History", SkvInstance()));
    // Typed text is a bare group name, so the scheme is added; the listed groups already carry it.
    OpenNewsgroup(std::string("news:") + text);
  }
  WORD login_id_ = 0;
  bool read_ok_ = false;
};

class CConferenceItem : public CAppItem {
 public:
  CConferenceItem(CLauncherMenu* owner, HMENU parent)
      : CAppItem(owner, Res(87).c_str(), parent, 126, 128, 0, nullptr, "", 1) {}
  void BuildSubmenu() override {
    if (SubmenuCount()) return;
    AddPrompt(42, "Ostrelle History", 126, 128);
    if (owner_->AddHistoryItems()) AddRepeat(Res(43).c_str(), "Ostrelle History", 126, 128, this);
    std::string iab = ProgramDirectory() + "VELTRANE.IAB";
    std::vector<std::string> keys =
        SplitNameList(CIniSection(CStr(iab.c_str()), CStr("users"), SkvInstance()).ReadKeyNames(1024));
    if (!keys.empty()) AppendSeparator();
    for (const std::string& k : keys) {
      std::string label, address;
      // One key holds both parts: the label is shown, and the address is kept behind "-c " for
      // OnChildCommand to take off again.
      SplitIabKey(k, &label, &address);
      AddChild(label.c_str(), 177, 180, ("-c " + address).c_str());
    }
  }
  void OnChildCommand(CAppItem* child) override {
    std::string v = child->GetValueText();
    // A listed person carries "-c " and the address; a repeated text is the text alone.
    if (std::strcmp(child->GetValueText(), child->GetText()) != 0 && v.compare(0, 3, "-c ") == 0)
      start(SkvProgramFor("conference").short_name, "-c ", v.substr(3));
    else
      start(SkvProgramFor("conference").short_name, "", v);
  }
  void RunWithText(LPCSTR text) override {
    std::string args;
    // The arguments are built before the history is written, so a refused text is not stored. That
    // is why this does not simply call start.
    if (!BuildArguments("-c ", text, &args)) return;
    HistoryAdd(text, CHistorySection("Ostrelle History", SkvInstance()));
    LaunchProgram(SkvProgramFor("conference").short_name, args.c_str(), 0, 1);
  }
};

// ---- shooter ----
class CShootItem : public CAppItem {
 public:
  CShootItem(CLauncherMenu* owner, LPCSTR label, HMENU parent, WORD ni, WORD hi, CAppItem* program, WORD id,
             DWORD as_body)
      : CAppItem(owner, label, parent, ni, hi, id, program, "", 0), as_body_(as_body) {
    SetOverlayIcon(190);
  }
  BOOL OnCommand(UINT id, HWND, WORD) override {
    SkvLastCommandId() = static_cast<WORD>(id);
    // The members are copied first, so the code after the calls below does not read them through
    // this item; a callback or message box can let other code run meanwhile.
    CLauncherMenu* owner = owner_;
    CAppItem* program = parent_item_;
    DWORD as_body = as_body_;
    if (owner->Flags() & SKVANE_TOOLBAR) {
      HWND source = nullptr;
      SKVANE_CALLBACK cb = owner->HostCallback();
      // In a toolbar the host has to do the copying. Only an answer of 1 means that the clipboard
      // holds the selection; the host may also set source, which then owns the message boxes.
      if (!cb || cb(&source, 0, 0x4CEC) != 1) {
        MessageBox(source, Res(59).c_str(), Res(58).c_str(), MB_ICONERROR);
        return TRUE;
      }
      CStr text;
      if (!ReadClipboardText(live_host(), &text)) MessageBox(source, Res(57).c_str(), Res(58).c_str(), MB_ICONERROR);
      else if (program) program->RunWithSelection(text.Text(), as_body);
      return TRUE;
    }
    HWND source = GetActiveWindow();
    CStr text;
    // Each step needs the one before: a live window, a copy made from it, then a clipboard that
    // can be read. The first failure skips the rest.
    bool ok = source && IsWindow(source) && CopySelectionFromWindow(source) && ReadClipboardText(live_host(), &text);
    // Restored on success and failure alike, but only after the text is in a local string;
    // restoring sooner would replace the selection before it was read.
    SkvRestoreClipboard();
    if (ok && program) program->RunWithSelection(text.Text(), as_body);
    else if (!ok) MessageBox(source, Res(59).c_str(), Res(58).c_str(), MB_ICONERROR);
    owner->OnInitMenu();
    return TRUE;
  }
  DWORD as_body_;
};

// ---- groups and root ----
class CTerminalsGroupItem : public CKeptItem {
 public:
  // The children are added in the constructor, not in BuildSubmenu, so the display switches count
  // as they stand when the group is created.
  CTerminalsGroupItem(CLauncherMenu* owner, HMENU parent)
      : CKeptItem(owner, Res(49).c_str(), parent, 119, 122, 0, nullptr, "", 1) {
    // The third and fourth numbers are icons that CHostListItem also uses to choose its behaviour.
    if (displayed(73)) add<CHostListItem>(owner, submenu_, 73, 74, 119, 122, "Hosts", "-C ", "-C ");
    if (displayed(75)) add<CHostListItem>(owner, submenu_, 75, 76, 168, 169, "Hosts_Rlogin", "-C ", "NOT CALLED");
    if (displayed(77)) add<CHostListItem>(owner, submenu_, 77, 78, 170, 172, "Serial_Hosts", "-C ", "-d ");
    if (SubmenuCount()) AppendSeparator();
    if (displayed(79)) add<CSessionListItem>(owner, submenu_, 79, 80, 133, 137, "tn3270");
    if (displayed(81)) add<CSessionListItem>(owner, submenu_, 81, 82, 135, 136, "tn5250");
  }
};

class CServersGroupItem : public CKeptItem {
 public:
  CServersGroupItem(CLauncherMenu* owner, HMENU parent)
      : CKeptItem(owner, Res(60).c_str(), parent, 144, 148, 0, nullptr, "", 1) {
    // The id of a row is both its display switch and its label resource, so one number must serve
    // for both.
    struct S {
      WORD id, ni, hi;
      const char* key;
    } rows[] = {{61, 149, 150, "ftpserver"}, {62, 151, 152, "webserver"}, {63, 153, 154, "dirserver"},
                {64, 155, 156, "modemserver"}, {65, 157, 158, "nfsserver"}};
    for (const S& r : rows)
      if (displayed(r.id)) add_launch(owner, submenu_, r.id, r.ni, r.hi, SkvProgramFor(r.key));
  }
};

// Joins two searches in one submenu. archie_ and web_ are not menu entries: they have no parent
// menu and only receive texts. Being members, they last as long as the group, which the prompts
// and repeats need because they hold plain pointers to them.
class CSearchGroupItem : public CKeptItem {
 public:
  CSearchGroupItem(CLauncherMenu* owner, HMENU parent)
      : CKeptItem(owner, Res(50).c_str(), parent, 138, 141, 0, nullptr, "", 1), archie_(owner, nullptr),
        web_(owner, nullptr) {
    if (displayed(51)) {
      AddPrompt(51, "Archie History", 139, 142, 0, &archie_);
      if (owner->AddHistoryItems()) AddRepeat(Res(52).c_str(), "Archie History", 139, 142, &archie_);
      AppendSeparator();
    }
    if (displayed(53)) {
      AddPrompt(53, "WWW Search History", 109, 143, 0, &web_);
      if (owner->AddHistoryItems()) AddRepeat(Res(54).c_str(), "WWW Search History", 109, 143, &web_);
    }
  }
  CArchieItem archie_;
  CWebSearchItem web_;
};

// Offers the selected text to mail or browser. mail_ and browser_ are private targets with no
// parent menu, separate from the entries of the same classes in the root, and the shoot items keep
// pointers to them.
class CShootGroupItem : public CKeptItem {
 public:
  CShootGroupItem(CLauncherMenu* owner, HMENU parent)
      : CKeptItem(owner, Res(66).c_str(), parent, 191, 193, 0, nullptr, "", 1), mail_(owner, nullptr),
        browser_(owner, nullptr) {
    auto shoot = [&](UINT label, WORD ni, WORD hi, CAppItem* program, DWORD as_body) {
      WORD id = owner->NextCommandId();
      if (!id) return;
      CShootItem* s = new CShootItem(owner, Res(label).c_str(), submenu_, ni, hi, program, id, as_body);
      if (s) owner->AddItem(s);
      else owner->ReturnCommandId(id);
    };
    // This entry and the next share the mail target and differ in the flag: 0 makes the selection
    // the recipient, 1 makes it the body.
    if (displayed(67)) shoot(67, 112, 116, &mail_, 0);
    if (displayed(68)) shoot(68, 112, 116, &mail_, 1);
    // The browser check picks the label only; the display switch and the action stay the same.
    if (displayed(69)) shoot(UrlIsDefaultBrowserDriftglass() ? 69 : 1058, 185, 187, &browser_, 0);
  }
  CMailItem mail_;
  CBrowserItem browser_;
};

// Builds the top level in its constructor, in display order. Separators are added by comparing
// item counts, so a new entry must go on the right side of the count that covers it.
class CLauncherRootItem : public CKeptItem {
 public:
  CLauncherRootItem(CLauncherMenu* owner, HMENU given)
      : CKeptItem(owner, Res(70).c_str(), nullptr, 106, 106, 0, nullptr, "", 1) {
    icon_w_ = 14;
    left_margin_ = 4;
    gap_ = 4;
    SetGradient(TRUE);
    CIniFile cfg(SkvInstance());
    // The first icon sets both states and the second then replaces the highlighted one, so the
    // order matters. Icons 5 and 0 give 5 and 5; 5 and 6 give 5 and 6; 0 and 6 keep 106 as the
    // normal icon.
    if (owner->RootIcon1()) normal_icon_ = hilite_icon_ = owner->RootIcon1();
    if (owner->RootIcon2()) hilite_icon_ = owner->RootIcon2();
    if (owner->AppleStyle()) SetText("");
    else SetTrademark(TRUE);
    SetUnderline(0);
    // A menu supplied by the caller replaces the item's own, which is destroyed first while its
    // handle is still known. This must come before the first child is added, because children are
    // attached to submenu_.
    if (given) {
      DestroyOwnSubmenu();
      submenu_ = given;
    }
    DWORD flags = owner->Flags();
    auto id_or_skip = [&]() { return owner->NextCommandId(); };
    if (displayed(13)) {
      if (WORD id = id_or_skip()) {
        // The separator belongs to the reserved id, not to the new item, so it is added even if
        // creating the item fails.
        if (!add<CLocalPagesItem>(owner, submenu_, id)) owner->ReturnCommandId(id);
        AppendSeparator();
      }
    }
    if ((flags & (SKVANE_TOOLBAR | SKVANE_SHOOT)) && displayed(66)) {
      add<CShootGroupItem>(owner, submenu_);
      AppendSeparator();
    }
    int count = SubmenuCount();
    if (cfg.Section("Preferences").Key("Show Favorites In Top Level").ReadInt(0) == 1 && !DefaultFavoritesFolder().empty()) {
      CFavoritesItem* f = new CFavoritesItem(owner, submenu_, DefaultFavoritesFolder().c_str(), Res(1056).c_str());
      if (f) owner->AddItem(f);
    }
    if (displayed(1052)) add<CFtpItem>(owner, submenu_);
    if (displayed(49)) add<CTerminalsGroupItem>(owner, submenu_);
    if (displayed(83)) add<CBrowserItem>(owner, submenu_);
    if (displayed(85)) add<CMailItem>(owner, submenu_);
    if (displayed(86)) add<CDiscussionItem>(owner, submenu_);
    if (displayed(87)) add<CConferenceItem>(owner, submenu_);
    if (displayed(84)) add<CTalkItem>(owner, submenu_);
    if (displayed(71)) add_launch(owner, submenu_, 71, 145, 147, SkvProgramFor("gopher"));
    if (SubmenuCount() != count) AppendSeparator();
    // Counted anew for the last block, so the exit entry gets a separator only if a search, server
    // or configuration entry stands before it.
    count = SubmenuCount();
    if (displayed(44)) add<CSearchGroupItem>(owner, submenu_);
    if (displayed(60)) add<CServersGroupItem>(owner, submenu_);
    CLauncherSettings* s = SkvSettings();
    // Display mode 0 hides the configuration entry, and so does a missing settings object.
    if (s && s->GetDisplayMode() != 0) {
      if (WORD id = id_or_skip())
        if (!add<CConfigureItem>(owner, submenu_, id)) owner->ReturnCommandId(id);
    }
    if (flags & SKVANE_TOOLBAR) {
      if (SubmenuCount() != count) AppendSeparator();
      if (WORD id = id_or_skip())
        if (!add<CExitToolbarItem>(owner, submenu_, id)) owner->ReturnCommandId(id);
    }
  }
  // The base must run first, since it fills in the width that is trimmed here. With the gap of 4,
  // 8 is taken off, or 16 in the Apple style. The width is unsigned, so a width of 10 less 16 is
  // set to 0 instead of wrapping to a huge number.
  void Measure(UINT control_id, MEASUREITEMSTRUCT* mi) override {
    CMenuItem::Measure(control_id, mi);
    unsigned less = 2u * gap_ + (owner_->AppleStyle() ? 2u * gap_ : 0u);
    mi->itemWidth = mi->itemWidth > less ? mi->itemWidth - less : 0;
  }
};

}  // namespace

// The item classes are local to the unnamed namespace, so these two functions are how other code
// creates them, knowing just the base type.
CAppItem* NewLauncherRoot(CLauncherMenu* owner, HMENU given) { return new CLauncherRootItem(owner, given); }
CAppItem* NewBrowserItem(CLauncherMenu* owner, HMENU parent) { return new CBrowserItem(owner, parent); }

// Hands a new message to the running mail program. FALSE means that a step before the hand-over
// failed; TRUE means that the window got the message block, not that mail was sent, since its
// answer is not checked.
BOOL SendMailViaMailProgram(LPCSTR to, LPCSTR subject, LPCSTR body) {
  CHeadersBinding headers;
  CMailInfoBinding info;
  UINT msg = RegisterWindowMessage("QVMailCreateMessage");
  char user[64] = "";
  // The login call runs only when no user is active, because && stops at the first zero; the
  // request fails if neither gives a user.
  if (!QVMGetActiveLoginUser(user, sizeof user, &info) && !QVMGetLoginUser(user, sizeof user, 10, &info)) return FALSE;
  char from[128] = "";
  if (!QVMGetUserFromField(user, from, sizeof from, &info)) return FALSE;
  // The window is looked up before the block is made, so no block is created without a receiver.
  HWND mail = FindMailWindow();
  if (!mail) return FALSE;
  void* block = NewMessageForMail(to, from, nullptr, subject, body, user, &headers);
  if (!block) return FALSE;
  // Sent and not posted, so the call returns after the window has handled the block, while headers
  // and info still exist.
  SendMessage(mail, msg, 0, reinterpret_cast<LPARAM>(block));
  return TRUE;
}
