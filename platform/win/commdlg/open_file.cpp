// The Open and Save As dialogs: a file name edit, the files of the current folder that match
// the chosen filter, the folders, the filter list and the drives. OK with a pattern changes the
// filter, with a folder changes the folder, with a file name checks it against the OFN_* flags
// and fills the caller's record.
#include <platform/ascii.h>
#include "commdlg_private.h"

#include <platform/paths.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace platform::commdlg {

namespace {

using dialog_template::kButton;
using dialog_template::kComboBox;
using dialog_template::kEdit;
using dialog_template::kListBox;
using dialog_template::kStatic;

// Lives on run's stack for the length of the modal call, so the dialog procedure only borrows it.
// The folder and pattern decide what fill_lists shows; after changing either, refill the lists.
struct FileState {
  OPENFILENAME* ofn;
  bool save;
  // Must not be empty, since fill_lists and finish_accept take the drive letter from its first
  // character.
  std::string folder;   // the current folder, a full DOS name without trailing '\\' ("C:" for a root)
  std::string pattern;  // the file pattern(s) shown, ';'-separated
  // Position matters: entry 0 is the first line of cmb1 and corresponds to nFilterIndex 1.
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  // The registered FILEOKSTRING message, sent to the hook when a name has passed the checks.
  UINT ok_message;
};

// The file, folder and drive lists are sorted, but the filter list cmb1 is not: its positions must
// match the filters vector. With several set, lst1 gets LBS_EXTENDEDSEL so that more than one file
// can be marked.
dialog_template::Dialog file_table(bool save, const char* title, bool several = false) {
  dialog_template::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.caption = title ? title : (save ? "Save As" : "Open");
  d.cx = 275;
  d.cy = 134;
  d.items = {
      item(kStatic, "File &Name:", stc3, 6, 6, 76, 9, SS_LEFT),
      item(kEdit, "", edt1, 6, 16, 90, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_OEMCONVERT),
      item(kListBox, "", lst1, 6, 32, 90, 68,
           WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | (several ? LBS_EXTENDEDSEL : 0)),
      item(kStatic, "&Directories:", 0xFFFF, 110, 6, 92, 9, SS_LEFT),
      item(kStatic, "", stc1, 110, 18, 92, 9, SS_LEFT | SS_NOPREFIX),
      item(kListBox, "", lst2, 110, 32, 92, 68, WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS),
      item(kStatic, "List Files of &Type:", stc2, 6, 104, 90, 9, SS_LEFT),
      item(kComboBox, "", cmb1, 6, 114, 90, 36, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST),
      item(kStatic, "Dri&ves:", stc4, 110, 104, 92, 9, SS_LEFT),
      item(kComboBox, "", cmb2, 110, 114, 92, 68, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS),
      item(kButton, "OK", IDOK, 208, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP),
      item(kButton, "Cancel", IDCANCEL, 208, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP),
      item(kButton, "&Help", pshHelp, 208, 46, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP),
      item(kButton, "&Read Only", chx1, 208, 68, 50, 12, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP),
  };
  return d;
}

using platform::ascii::upper;

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Adds a separator only where none is present, so both "C:\" and "C:\DOCS" join correctly with
// "A.TXT".
std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

// "C:" -> "C:\\" for the calls that need a folder name.
std::string as_folder(const std::string& folder) { return folder.size() == 2 ? folder + "\\" : folder; }

// Stops at two characters: "C:\DOCS\" becomes "C:\DOCS" and "C:\" becomes "C:", the form in which
// FileState keeps a root.
std::string normal_folder(std::string full) {
  while (full.size() > 2 && full.back() == '\\') full.pop_back();
  return full;
}

// Checks the host file system through the translated path. A bare "C:" is widened to "C:\" first,
// and a name that has no host path counts as no folder.
bool host_is_dir(const std::string& dos) {
  std::string host = dos_to_host(as_folder(dos).c_str());
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_is_file(const std::string& dos) {
  std::string host = dos_to_host(dos.c_str());
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits at semicolons, trims blanks and drops empty parts: "*.txt; *.doc" gives "*.txt" and
// "*.doc". A text with no pattern in it, such as ";;", gives "*.*", so the result is never empty.
std::vector<std::string> split_patterns(const std::string& p) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(';', start);
    std::string one = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!one.empty() && one.front() == ' ') one.erase(one.begin());
    while (!one.empty() && one.back() == ' ') one.pop_back();
    if (!one.empty()) out.push_back(one);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out.empty()) out.push_back("*.*");
  return out;
}

// Rebuilds the file, folder and drive lists and the path label from s->folder and s->pattern. It
// leaves the edit alone, so callers that want the new pattern shown there set it themselves.
void fill_lists(HWND dialog, FileState* s) {
  SendDlgItemMessage(dialog, lst1, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(dialog, lst2, LB_RESETCONTENT, 0, 0);
  std::vector<std::string> files, dirs;
  find_t f;
  // Lists everything once and filters here, because folders must appear whatever the pattern is
  // and one search cannot take several patterns.
  std::string all = join(as_folder(s->folder), "*.*");
  for (unsigned r = _dos_findfirst(all.c_str(), _A_SUBDIR | _A_RDONLY | _A_ARCH, &f); r == 0; r = _dos_findnext(&f)) {
    std::string name = f.name;
    if (f.attrib & _A_SUBDIR) {
      // Brackets mark folders; the lst2 handler strips them again, so the two must change
      // together.
      if (name != ".") dirs.push_back("[" + name + "]");
      continue;
    }
    for (const std::string& p : split_patterns(s->pattern)) {
      if (dos_wildcard_match(p.c_str(), name.c_str())) {
        files.push_back(name);
        // One match is enough. Without the break, "A.TXT" would be listed twice under
        // "*.txt;a*.*".
        break;
      }
    }
  }
  // Below the root there must be a way up even if the directory search did not report "..". A root
  // is two characters long and gets no such entry.
  if (s->folder.size() > 2 && std::find(dirs.begin(), dirs.end(), "[..]") == dirs.end()) dirs.push_back("[..]");
  for (const std::string& n : files) SendDlgItemMessage(dialog, lst1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  for (const std::string& n : dirs) SendDlgItemMessage(dialog, lst2, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  std::string shown = s->folder.size() == 2 ? s->folder + "\\" : s->folder;
  for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  SetDlgItemText(dialog, stc1, shown.c_str());
  // The drive list shows the drives of the drive mapping, the current one selected.
  SendDlgItemMessage(dialog, cmb2, CB_RESETCONTENT, 0, 0);
  for (char d = 'a'; d <= 'z'; ++d) {
    std::string root = std::string(1, d) + ":\\";
    // Only letters whose root folder exists on the host are listed, so each refill probes all 26.
    if (!host_is_dir(root)) continue;
    std::string entry = std::string(1, d) + ":";
    SendDlgItemMessage(dialog, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }
  std::string current = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(s->folder[0])))) + ":";
  // The start index -1 makes the search begin at the first entry. The text is lower case and ends
  // in a colon, like the entries added above.
  SendDlgItemMessage(dialog, cmb2, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(current.c_str()));
}

// Changes only the dialog's own folder. The task's current directory stays as it was until
// finish_accept.
void set_folder(HWND dialog, FileState* s, const std::string& dos) {
  s->folder = normal_folder(dos_full_name(dos.c_str()));
  fill_lists(dialog, s);
}

// Returns 0 without a hook, which callers read as "not handled". It passes lParam on unchanged, so
// a caller that wants the hook to see the record must pass the record itself.
UINT call_hook(HWND dialog, FileState* s, UINT msg, WPARAM w, LPARAM l) {
  OPENFILENAME* o = s->ofn;
  if (!(o->Flags & OFN_ENABLEHOOK) || !o->lpfnHook) return 0;
  return o->lpfnHook(dialog, msg, w, l);
}

bool ask(HWND dialog, FileState* s, const std::string& text, UINT style) {
  return MessageBox(dialog, text.c_str(), s->ofn->lpstrTitle ? s->ofn->lpstrTitle : (s->save ? "Save As" : "Open"),
                    style) == IDYES;
}

void tell(HWND dialog, FileState* s, const std::string& text) {
  MessageBox(dialog, text.c_str(), s->ofn->lpstrTitle ? s->ofn->lpstrTitle : (s->save ? "Save As" : "Open"),
             MB_OK | MB_ICONEXCLAMATION);
}

// Fills the caller's record with the chosen file; false when lpstrFile is too small (its first
// two bytes then hold the size needed, as the old dialogs did).
bool fill_result(FileState* s, const std::string& full, bool read_only) {
  OPENFILENAME* o = s->ofn;
  // The terminator counts: "C:\DOCS\A.TXT" has 13 characters and needs nMaxFile to be at least 14.
  if (full.size() + 1 > o->nMaxFile) {
    if (o->nMaxFile >= 2) {
      // The size is capped at 0xFFFF because it is stored in two bytes.
      WORD need = static_cast<WORD>(std::min<size_t>(full.size() + 1, 0xFFFF));
      std::memcpy(o->lpstrFile, &need, 2);
    }
    set_error(FNERR_BUFFERTOOSMALL);
    return false;
  }
  std::strcpy(o->lpstrFile, full.c_str());
  size_t slash = full.find_last_of("\\:");
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  o->nFileOffset = static_cast<UINT>(name_at);
  size_t dot = full.rfind('.');
  // Offsets count from the start of the full name. For "C:\DOCS\A.TXT" the name is at 8 and the
  // extension at 10. A dot in a folder does not count: "C:\A.B\README" has its last dot at 4,
  // before the name at 7, so the extension offset is 13, the terminator.
  o->nFileExtension = static_cast<UINT>(dot != std::string::npos && dot >= name_at ? dot + 1 : full.size());
  if (o->lpstrFileTitle && o->nMaxFileTitle > 0) {
    std::string title = full.substr(name_at);
    // A title that is too long is cut to fit rather than treated as an error.
    size_t n = std::min<size_t>(title.size(), o->nMaxFileTitle - 1);
    std::memcpy(o->lpstrFileTitle, title.data(), n);
    o->lpstrFileTitle[n] = '\0';
  }
  if (read_only) o->Flags |= OFN_READONLY;
  else o->Flags &= ~static_cast<DWORD>(OFN_READONLY);
  // Cleared first, so the flag never carries over from an earlier call that used the same record.
  o->Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT);
  if (o->lpstrDefExt && *o->lpstrDefExt) {
    std::string ext = o->nFileExtension < full.size() ? full.substr(o->nFileExtension) : "";
    // The comparison ignores case: "TXT" and "txt" count as the same extension.
    if (upper(ext) != upper(o->lpstrDefExt)) o->Flags |= OFN_EXTENSIONDIFFERENT;
  }
  return true;
}

// Declared ahead because accept_several and accept both end through it.
void finish_accept(HWND dialog, FileState* s);

// OK with several names of the current folder (OFN_ALLOWMULTISELECT): the result is the folder
// and the names, each after a blank, as the 16-bit dialog gave it. True when the dialog is done.
bool accept_several(HWND dialog, FileState* s, const std::string& text) {
  OPENFILENAME* o = s->ofn;
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size();) {
    size_t blank = text.find(' ', at);
    if (blank == std::string::npos) blank = text.size();
    // Runs of blanks produce no empty names, so "a.txt  b.txt" still gives two.
    if (blank > at) names.push_back(text.substr(at, blank - at));
    at = blank + 1;
  }
  std::string folder = as_folder(s->folder);
  std::string result = folder;
  for (const std::string& name : names) {
    if (name.find_first_of("\\:*?\"<>|") != std::string::npos) {
      tell(dialog, s, name + "\nThis filename is not valid.");
      return false;
    }
    // All names are checked before the record is touched; one bad name leaves the dialog open and
    // lpstrFile unchanged.
    std::string full = join(folder, name);
    if ((o->Flags & OFN_FILEMUSTEXIST) && !host_is_file(full)) {
      tell(dialog, s, full + "\nFile not found.\nPlease verify the correct filename was given.");
      return false;
    }
    result += " " + name;
  }
  if (result.size() + 1 > o->nMaxFile) {
    set_error(FNERR_BUFFERTOOSMALL);
    // The dialog closes although the user chose names. IDABORT is not IDOK, so run returns FALSE
    // with the error still set.
    EndDialog(dialog, IDABORT);
    return true;
  }
  std::strcpy(o->lpstrFile, result.c_str());
  // Points at the first name: in "C:\DOCS a.txt b.txt" the folder takes 7 characters and the blank
  // one more, so the offset is 8.
  o->nFileOffset = static_cast<UINT>(folder.size() + 1);
  o->nFileExtension = 0;
  if (IsDlgButtonChecked(dialog, chx1)) o->Flags |= OFN_READONLY;
  else o->Flags &= ~static_cast<DWORD>(OFN_READONLY);
  finish_accept(dialog, s);
  return true;
}

// OK pressed (or a file double-clicked): true when the dialog is done.
bool accept(HWND dialog, FileState* s) {
  OPENFILENAME* o = s->ofn;
  std::string text = item_text(dialog, edt1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  if (text.empty()) return false;
  // Several names of the folder, separated by blanks; a path, or a name with blanks that names a
  // file, stays one file.
  if ((o->Flags & OFN_ALLOWMULTISELECT) && !s->save && text.find(' ') != std::string::npos && !has_wildcard(text) &&
      text.find_first_of("\\:") == std::string::npos && !host_is_file(join(as_folder(s->folder), text)))
    return accept_several(dialog, s, text);
  bool absolute = (text.size() >= 2 && text[1] == ':') || text[0] == '\\';
  // A plain name is completed with the folder on show, not the task's current directory, which
  // browsing does not change.
  std::string candidate = absolute ? text : join(as_folder(s->folder), text);
  if (has_wildcard(text)) {
    size_t slash = candidate.find_last_of("\\:");
    std::string dir = candidate.substr(0, slash + 1);
    // For "C:\DOCS\*.txt" the pattern becomes "*.txt" and the folder "C:\DOCS". If that folder
    // does not exist, the old one stays and only the pattern changes.
    s->pattern = candidate.substr(slash + 1);
    if (host_is_dir(dir)) s->folder = normal_folder(dos_full_name(dir.c_str()));
    fill_lists(dialog, s);
    SetDlgItemText(dialog, edt1, s->pattern.c_str());
    return false;
  }
  std::string full = dos_full_name(candidate.c_str());
  if (full.empty() || full.find_first_of("*?\"<>|") != std::string::npos) {
    tell(dialog, s, text + "\nThis filename is not valid.");
    return false;
  }
  // Tested before the default extension is added; otherwise typing the folder name "DOCS" would
  // look for a file such as "DOCS.txt".
  if (host_is_dir(full)) {
    set_folder(dialog, s, full);
    SetDlgItemText(dialog, edt1, s->pattern.c_str());
    return false;
  }
  // A name without an extension gets the default one.
  size_t slash = full.find_last_of("\\:");
  // The dot is searched for only after the last separator, so one in a folder name does not count.
  // With "txt" as default, "C:\DOCS\REPORT" becomes "C:\DOCS\REPORT.txt"; at most three characters
  // of the default are used.
  if (o->lpstrDefExt && *o->lpstrDefExt && full.find('.', slash + 1) == std::string::npos) {
    full += '.';
    full += std::string(o->lpstrDefExt).substr(0, 3);
  }
  std::string parent = full.substr(0, slash);
  bool exists = host_is_file(full);
  // OFN_FILEMUSTEXIST includes the path check, so a missing folder gets the more exact message.
  // The parent of "C:\A.TXT" is "C:", which is widened to the root.
  if ((o->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !host_is_dir(parent.size() == 2 ? parent + "\\" : parent)) {
    tell(dialog, s, full + "\nPath does not exist.\nPlease verify the correct path was given.");
    return false;
  }
  if (!exists && (o->Flags & OFN_FILEMUSTEXIST)) {
    tell(dialog, s, full + "\nFile not found.\nPlease verify the correct filename was given.");
    return false;
  }
  // Reached for a missing file only when OFN_FILEMUSTEXIST is not set; otherwise the check above
  // has already turned it down.
  if (!exists && (o->Flags & OFN_CREATEPROMPT) &&
      !ask(dialog, s, full + "\nThis file does not exist.\nCreate the file?", MB_YESNO | MB_ICONQUESTION)) {
    return false;
  }
  if (exists && s->save && (o->Flags & OFN_OVERWRITEPROMPT) &&
      !ask(dialog, s, full + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONEXCLAMATION)) {
    return false;
  }
  bool read_only = IsDlgButtonChecked(dialog, chx1) != 0;
  // The record is filled before the hook is asked, because the hook receives the record and judges
  // the name in it.
  if (!fill_result(s, full, read_only)) {
    EndDialog(dialog, IDABORT);
    return true;
  }
  // The hook may still refuse the name.
  if ((o->Flags & OFN_ENABLEHOOK) && o->lpfnHook && call_hook(dialog, s, s->ok_message, 0, reinterpret_cast<LPARAM>(o))) {
    return false;
  }
  finish_accept(dialog, s);
  return true;
}

// The filter index, the current folder, and the end of the dialog once a result is filled.
void finish_accept(HWND dialog, FileState* s) {
  OPENFILENAME* o = s->ofn;
  int sel = static_cast<int>(SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0));
  // nFilterIndex counts from 1, the list from 0. With no selection (a negative result) or no
  // filters the caller's value is kept.
  if (sel >= 0 && !s->filters.empty()) o->nFilterIndex = static_cast<DWORD>(sel + 1);
  if (!(o->Flags & OFN_NOCHANGEDIR)) {
    std::string folder = as_folder(s->folder);
    // Drives are numbered from 0 for A, so "C:\DOCS" selects drive 2. The drive and the directory
    // are set separately, and OFN_NOCHANGEDIR skips both.
    set_current_drive(std::toupper(static_cast<unsigned char>(folder[0])) - 'A');
    set_current_directory(folder.c_str());
  }
  EndDialog(dialog, IDOK);
}

// WM_INITDIALOG stores the state and fills the controls. Later messages go to the hook first; then
// list and combo notifications update the state and the edit, while OK and a double-clicked file
// go through accept.
BOOL file_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* s = static_cast<FileState*>(state_of(dialog));
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<FileState*>(lparam);
    remember_state(dialog, s);
    OPENFILENAME* o = s->ofn;
    if (o->lpstrTitle) SetWindowText(dialog, o->lpstrTitle);
    for (const auto& f : s->filters) {
      SendDlgItemMessage(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
    }
    DWORD index = o->nFilterIndex;
    // Zero or an index past the end selects the first filter.
    if (index == 0 || index > s->filters.size()) index = 1;
    if (!s->filters.empty()) {
      SendDlgItemMessage(dialog, cmb1, CB_SETCURSEL, index - 1, 0);
      // With index 0 and a custom filter, run has already put the custom pattern into s->pattern,
      // and it must not be replaced by that of the first list entry.
      if (!(o->nFilterIndex == 0 && o->lpstrCustomFilter && *o->lpstrCustomFilter)) s->pattern = s->filters[index - 1].second;
    }
    // Runs only after the pattern is settled, since the file list depends on it.
    fill_lists(dialog, s);
    std::string initial = o->lpstrFile && *o->lpstrFile ? o->lpstrFile : s->pattern;
    SetDlgItemText(dialog, edt1, initial.c_str());
    // The limit applies to what the user types. Text set by the program, such as a long multiple
    // selection, is not cut by it.
    SendDlgItemMessage(dialog, edt1, EM_LIMITTEXT, 259, 0);
    CheckDlgButton(dialog, chx1, (o->Flags & OFN_READONLY) ? 1 : 0);
    if (o->Flags & OFN_HIDEREADONLY) ShowWindow(GetDlgItem(dialog, chx1), SW_HIDE);
    if (!(o->Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(dialog, pshHelp), SW_HIDE);
    // At setup the hook gets the OPENFILENAME record as lParam instead of the internal state
    // pointer, so call_hook with the raw lParam would not do here.
    if ((o->Flags & OFN_ENABLEHOOK) && o->lpfnHook) return o->lpfnHook(dialog, msg, wparam, reinterpret_cast<LPARAM>(o)) ? TRUE : FALSE;
    return TRUE;
  }
  if (!s) return FALSE;
  if (msg == WM_DESTROY) {
    // Only the property is removed. The state belongs to run, which still uses it after the dialog
    // has ended, so it must not be deleted here.
    forget_state(dialog);
    return FALSE;
  }
  if (call_hook(dialog, s, msg, wparam, lparam)) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  // Notifications come as the 16-bit interface packed them: the id in wParam, the code in
  // HIWORD(lParam).
  WORD id = LOWORD(wparam), code = HIWORD(lparam);
  switch (id) {
    case IDOK:
      accept(dialog, s);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case lst1:
      if (code == LBN_SELCHANGE && (s->ofn->Flags & OFN_ALLOWMULTISELECT) && !s->save) {
        // Every selected name, each after a blank.
        std::string names;
        int count = static_cast<int>(SendDlgItemMessage(dialog, lst1, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
          // Skips both unselected entries (0) and errors (negative).
          if (SendDlgItemMessage(dialog, lst1, LB_GETSEL, i, 0) <= 0) continue;
          char name[260] = "";
          SendDlgItemMessage(dialog, lst1, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name));
          names += (names.empty() ? "" : " ") + std::string(name);
        }
        // The edit is the only place where the selection is kept; accept splits this text again at
        // the blanks when OK is pressed.
        SetDlgItemText(dialog, edt1, names.c_str());
        return TRUE;
      }
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        int sel = static_cast<int>(SendDlgItemMessage(dialog, lst1, LB_GETCURSEL, 0, 0));
        char name[260] = "";
        if (sel >= 0) SendDlgItemMessage(dialog, lst1, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(name));
        SetDlgItemText(dialog, edt1, name);
        // The name is put into the edit first because accept reads it from there.
        if (code == LBN_DBLCLK && *name) accept(dialog, s);
      }
      return TRUE;
    case lst2:
      if (code == LBN_DBLCLK) {
        int sel = static_cast<int>(SendDlgItemMessage(dialog, lst2, LB_GETCURSEL, 0, 0));
        char name[260] = "";
        // The message returns the text length; more than 2 means that there is something between
        // the brackets.
        if (sel >= 0 && SendDlgItemMessage(dialog, lst2, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(name)) > 2) {
          // Drops the first and last character: "[..]" has length 4 and gives "..".
          std::string dir(name + 1, std::strlen(name) - 2);  // "[name]"
          set_folder(dialog, s, join(as_folder(s->folder), dir));
        }
      }
      return TRUE;
    case cmb1:
      if (code == CBN_SELCHANGE) {
        int sel = static_cast<int>(SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0));
        if (sel >= 0 && static_cast<size_t>(sel) < s->filters.size()) {
          // List positions and filter positions are the same, so the selection indexes the vector
          // directly.
          s->pattern = s->filters[sel].second;
          fill_lists(dialog, s);
          SetDlgItemText(dialog, edt1, s->pattern.c_str());
        }
      }
      return TRUE;
    case cmb2:
      if (code == CBN_SELCHANGE) {
        int sel = static_cast<int>(SendDlgItemMessage(dialog, cmb2, CB_GETCURSEL, 0, 0));
        char drive[8] = "";
        if (sel >= 0) SendDlgItemMessage(dialog, cmb2, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(drive));
        if (drive[0]) {
          int number = std::toupper(static_cast<unsigned char>(drive[0])) - 'A';
          // Goes to the directory that is current on the chosen drive, not to its root. The letter
          // 'c' gives drive number 2.
          std::string dir = std::string(1, drive[0]) + ":" + current_directory(number);
          set_folder(dialog, s, dir);
        }
      }
      return TRUE;
  }
  return FALSE;
}

// Validates the record, works out the filters and the starting folder, runs the modal dialog and
// turns its result into TRUE or FALSE. FALSE with a last error of 0 means that the user cancelled;
// otherwise the error says what went wrong.
BOOL run(OPENFILENAME* o, bool save) {
  set_error(0);
  if (!o) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (o->lStructSize != sizeof(OPENFILENAME)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!o->lpstrFile || o->nMaxFile == 0) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (o->hwndOwner && !IsWindow(o->hwndOwner)) {
    set_error(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  if ((o->Flags & OFN_ENABLEHOOK) && !o->lpfnHook) {
    set_error(CDERR_NOHOOK);
    return FALSE;
  }
  // The default pattern "*.*" stays in force when the caller supplies neither filters nor a custom
  // filter.
  FileState s{o, save, "", "*.*", {}, RegisterWindowMessage(FILEOKSTRING)};
  // The filter: pairs of texts, ended by an empty one.
  for (const char* p = o->lpstrFilter; p && *p;) {
    std::string desc = p;
    p += desc.size() + 1;
    // A description without a pattern ends the list and is dropped. "Text\0*.txt\0All\0*.*\0\0"
    // gives two pairs, and the empty text after "*.*" stops the loop.
    if (!*p) break;
    std::string pat = p;
    p += pat.size() + 1;
    s.filters.emplace_back(desc, pat);
  }
  if (o->nFilterIndex == 0 && o->lpstrCustomFilter && *o->lpstrCustomFilter) {
    // The custom filter is a pair too: the pattern starts just after the terminator of the
    // description.
    const char* custom = o->lpstrCustomFilter + std::strlen(o->lpstrCustomFilter) + 1;
    if (*custom) s.pattern = custom;
  }
  // The folder: the initial directory, else the folder of an initial name, else the current.
  std::string folder;
  std::string initial = o->lpstrFile;
  size_t slash = initial.find_last_of("\\:");
  // An initial directory that does not exist is ignored, and the choice falls through to the
  // folder in lpstrFile.
  if (o->lpstrInitialDir && *o->lpstrInitialDir && host_is_dir(o->lpstrInitialDir)) {
    folder = o->lpstrInitialDir;
  } else if (slash != std::string::npos) {
    std::string dir = initial.substr(0, slash + 1);
    if (host_is_dir(dir)) folder = dir;
  }
  if (folder.empty()) folder = std::string(1, static_cast<char>('A' + current_drive())) + ":" + current_directory(current_drive());
  s.folder = normal_folder(dos_full_name(folder.c_str()));
  if (slash != std::string::npos) {
    // Only the name part of an initial path goes into the edit.
    std::string name = initial.substr(slash + 1);
    // The name is the tail of the text already in lpstrFile, so it fits. The whole text remains in
    // initial for the restore after a cancel.
    std::strcpy(o->lpstrFile, name.c_str());
  }
  bool custom = (o->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) != 0;
  int r = run_modal(file_table(save, o->lpstrTitle, !save && (o->Flags & OFN_ALLOWMULTISELECT)), o->hwndOwner, file_proc, &s, custom, o->hInstance,
                    o->lpTemplateName,
                    (o->Flags & OFN_ENABLETEMPLATEHANDLE) ? reinterpret_cast<HGLOBAL>(o->hInstance) : nullptr);
  // The error must be 0, because after FNERR_BUFFERTOOSMALL lpstrFile may hold the needed size,
  // which the restore would overwrite.
  if (r != IDOK && slash != std::string::npos && last_error() == 0) {
    // Cancelled: the caller's initial text comes back as it was.
    std::strcpy(o->lpstrFile, initial.substr(0, o->nMaxFile - 1).c_str());
  }
  return r == IDOK ? TRUE : FALSE;
}

}  // namespace

}  // namespace platform::commdlg

QV_CAPI BOOL GetOpenFileName(OPENFILENAME* ofn) { return platform::commdlg::run(ofn, false); }
QV_CAPI BOOL GetSaveFileName(OPENFILENAME* ofn) { return platform::commdlg::run(ofn, true); }

// Returns 0 when the title was copied, -1 when the argument cannot name a file, and otherwise the
// buffer size needed.
QV_CAPI short GetFileTitle(LPCSTR file, LPSTR title, WORD size) {
  if (!file || !*file) return -1;
  std::string f = file;
  // A text that ends in a folder or drive separator, or contains a wildcard, names no single file.
  if (f.back() == '\\' || f.back() == ':' || f.find_first_of("*?") != std::string::npos) return -1;
  size_t slash = f.find_last_of("\\:/");
  std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
  // A null title is a way to ask for the size: "C:\DOCS\A.TXT" has the title "A.TXT" and returns
  // 6, terminator included. Nothing is written in this case.
  if (!title || size < name.size() + 1) return static_cast<short>(name.size() + 1);
  std::strcpy(title, name.c_str());
  return 0;
}
