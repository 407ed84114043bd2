// The launcher's items table, the settings object that decides once which items are shown
// (display modes All, Detect, Manual and None), and the program existence detection with its
// per-session cache, the guard atom and the progress dialog 206.
#include "skv_internal.h"

#include <platform/clock.h>
#include <qvcore.h>

#include <cstring>
#include <strings.h>

// Global atoms are visible to other tasks, so they serve as flags between them: this one stands
// while a task is detecting, the next one while the results in the INI cache may be reused without
// a new search.
const char kDetectingAtom[] = "QV ATOM - DETECTING_APPS_ATOMNAME";
const char kValidCacheAtom[] = "QV ATOM - VALID_EXIST_CACHE_ATOMNAME";
// The index is the value kept in mode_ and switched on in the constructor, so the order must not
// change.
const char* const kModeNames[4] = {"None", "All", "Detect", "Manual"};

// Columns follow SkvItemRow: level, id, two icons, flags, parent id, program. Flag 1 is the
// default display state and flag 8 makes detection search for the row's program, so 9 means both.
// Rows sharing a program share one cache key: MAIL.EXE is searched for once, through row 85, and
// the other mail rows read that result. A new program needs one row with flag 8, or Detect mode
// has no fresh result for it. The row with id 0 ends every loop over the table.
const SkvItemRow kSkvItems[] = {
    {0, 13, 123, 125, 7, 0, "DRIFTGLASS.EXE"},
    {0, 66, 191, 193, 1, 0, nullptr},
    {1, 67, 112, 116, 1, 66, "MAIL.EXE"},
    {1, 68, 112, 116, 1, 66, "MAIL.EXE"},
    {1, 69, 185, 187, 1, 66, "DRIFTGLASS.EXE"},
    {0, 1052, 103, 113, 9, 0, "QVFTP.EXE"},
    {0, 49, 119, 122, 1, 0, nullptr},
    {1, 73, 119, 122, 9, 49, "QVTERM.EXE"},
    {1, 75, 168, 169, 1, 49, "QVTERM.EXE"},
    {1, 77, 170, 172, 1, 49, "QVTERM.EXE"},
    {1, 79, 133, 137, 9, 49, "QV3270.EXE"},
    {1, 81, 135, 136, 9, 49, "QV5250.EXE"},
    {0, 83, 105, 114, 9, 0, "DRIFTGLASS.EXE"},
    {0, 85, 111, 115, 9, 0, "MAIL.EXE"},
    {1, 25, 112, 116, 1, 85, "MAIL.EXE"},
    {1, 29, 112, 116, 1, 85, "MAIL.EXE"},
    {1, 31, 112, 116, 1, 85, "MAIL.EXE"},
    {1, 33, 112, 116, 1, 85, "MAIL.EXE"},
    {1, 35, 159, 160, 9, 85, "TAMBREL.EXE"},
    {1, 36, 163, 164, 9, 85, "WRENLET.EXE"},
    {1, 37, 161, 162, 9, 85, "OUTBOX.EXE"},
    {1, 91, 165, 167, 1, 85, "MAIL.EXE"},
    {0, 86, 129, 130, 9, 0, "LARCHNEWS.EXE"},
    {0, 87, 126, 128, 9, 0, "OSTRELLE.EXE"},
    {0, 84, 117, 120, 9, 0, "QVTALK.EXE"},
    {0, 71, 145, 147, 9, 0, "QVGOPHER.EXE"},
    {0, 44, 138, 141, 1, 0, nullptr},
    {1, 51, 139, 142, 9, 44, "QVARCHIE.EXE"},
    {1, 53, 109, 143, 1, 44, "DRIFTGLASS.EXE"},
    {0, 60, 144, 148, 1, 0, nullptr},
    {1, 61, 149, 149, 9, 60, "QVFTPD.EXE"},
    {1, 62, 151, 152, 9, 60, "QVHTTPD.EXE"},
    {1, 63, 153, 153, 9, 60, "QVDS.EXE"},
    {1, 64, 155, 156, 9, 60, "QVMODEMD.EXE"},
    {1, 65, 157, 158, 9, 60, "QVNFSD.EXE"},
    {0, 1051, 203, 203, 1, 0, nullptr},
    {0, 0, 0, 0, 0, 0, nullptr},
};

int SkvItemCount() {
  int n = 0;
  while (kSkvItems[n].id) ++n;
  return n;
}

// ---- atoms ----
BOOL AtomExists(LPCSTR name) { return GlobalFindAtom(name) != 0; }
void AtomAdd(LPCSTR name) { GlobalAddAtom(name); }
// Global atoms are counted: this takes back one AtomAdd, and the name disappears when its count
// reaches zero.
void AtomDelete(LPCSTR name) {
  if (ATOM a = GlobalFindAtom(name)) GlobalDeleteAtom(a);
}

// ---- existence ----
BOOL ProgramExists(LPCSTR program, HICON* icon, BOOL no_shortcut) {
  if (icon) *icon = nullptr;
  if (!program) return FALSE;
  // This answer comes without looking at the file, so *icon stays null although the result is
  // TRUE.
  if (!no_shortcut && strcasecmp(program, "DRIFTGLASS.EXE") == 0 && UrlIsDefaultBrowser()) return TRUE;
  std::string path = ProgramDirectory() + program;
  HICON got = ExtractIcon(SkvInstance(), path.c_str(), 0);
  if (icon) *icon = got;
  else if (got && got != reinterpret_cast<HICON>(1)) DestroyIcon(got);
  return got != nullptr;
}

namespace {
CIniSection cache_section() {
  CLauncherSettings* s = SkvSettings();
  return s ? s->Cfg().Section("Application Existance Cache")
           : CIniFile(SkvInstance()).Section("Application Existance Cache");
}
}  // namespace

BOOL DetectAndCache(LPCSTR program) {
  BOOL found = ProgramExists(program, nullptr, FALSE);
  // A miss is written too, so a program that has since been removed loses its earlier 1.
  cache_section().Key(program).WriteInt(found ? 1 : 0);
  return found;
}

BOOL CachedExists(LPCSTR program) { return cache_section().Key(program).ReadInt(0) != 0; }

namespace {
constexpr UINT kTimer = 1;

void draw_progress(HWND dlg, int control, int done, int total, LPCSTR text) {
  HWND c = GetDlgItem(dlg, control);
  if (!c) return;
  HDC dc = GetDC(c);
  // Whole percent, rounded down: 5 of 19 gives 500 / 19 = 26. A total of 0 gives 0 instead of a
  // division by zero.
  QVDRAWPROGRESS(c, dc, static_cast<WORD>(total ? done * 100 / total : 0), text, 0);
  ReleaseDC(c, dc);
}

// Searches for one program per timer tick, so the dialog can repaint between searches. The
// position is kept in the det_ fields of the settings object; without that object the first tick
// closes the dialog.
BOOL CALLBACK DetectionDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  CLauncherSettings* s = SkvSettings();
  switch (msg) {
    case WM_INITDIALOG: {
      RECT r;
      GetWindowRect(dlg, &r);
      // Places the lower right corner at nine tenths of the screen: at a width of 1024 and a
      // dialog 300 wide, x is 921 - 300 = 621.
      int x = GetSystemMetrics(SM_CXSCREEN) * 9 / 10 - (r.right - r.left);
      int y = GetSystemMetrics(SM_CYSCREEN) * 9 / 10 - (r.bottom - r.top);
      SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
      int control = 1023, total = 0;
      for (int i = 0; kSkvItems[i].id; ++i) {
        if (!(kSkvItems[i].flags & 8)) continue;
        // Controls 1023 to 1042 are twenty icon places. Rows beyond them would still be counted
        // and searched for, just without an icon.
        if (control <= 1042)
          SendDlgItemMessage(dlg, control++, STM_SETICON,
                             reinterpret_cast<WPARAM>(LoadIcon(SkvInstance(), MAKEINTRESOURCE(kSkvItems[i].normal_icon))), 0);
        ++total;
      }
      if (s) {
        s->det_next_control_ = 1023;
        s->det_row_ = 0;
        s->det_done_ = 0;
        s->det_total_ = static_cast<WORD>(total);
      }
      BringWindowToTop(dlg);
      SetTimer(dlg, kTimer, 60, nullptr);
      return TRUE;
    }
    case WM_TIMER: {
      if (!s) {
        KillTimer(dlg, kTimer);
        EndDialog(dlg, 1);
        return TRUE;
      }
      SetWindowPos(dlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      while (kSkvItems[s->det_row_].id && !(kSkvItems[s->det_row_].flags & 8)) ++s->det_row_;
      // The end of the table is reached on the tick after the last program, and that tick closes
      // the dialog.
      if (!kSkvItems[s->det_row_].id) {
        KillTimer(dlg, kTimer);
        EndDialog(dlg, 1);
        return TRUE;
      }
      const SkvItemRow& row = kSkvItems[s->det_row_];
      BOOL found = DetectAndCache(row.program);
      // Controls and rows advance in the same order as in WM_INITDIALOG, so the result replaces
      // the icon of the same row; icon 182 stands for a program not found.
      if (s->det_next_control_ <= 1042)
        SendDlgItemMessage(dlg, s->det_next_control_, STM_SETICON,
                           reinterpret_cast<WPARAM>(LoadIcon(SkvInstance(), MAKEINTRESOURCE(found ? row.hilite_icon : 182))), 0);
      ++s->det_next_control_;
      ++s->det_row_;
      ++s->det_done_;
      BringWindowToTop(dlg);
      draw_progress(dlg, 1045, s->det_done_, s->det_total_, "Searching for installed components");
      // Setting the same timer id again replaces its interval, so the finished bar stays visible
      // for 350 ms before the closing tick.
      if (s->det_done_ >= s->det_total_) SetTimer(dlg, kTimer, 350, nullptr);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      SetWindowLongPtr(dlg, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(LoadIcon(SkvInstance(), "SKVANEICON")));
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

void RunDetection(HWND owner) {
  if (AtomExists(kValidCacheAtom)) return;
  if (AtomExists(kDetectingAtom)) {
    // Another task is detecting: wait for it, letting the other tasks run (the wait pumps
    // instead of spinning), for at most 30 seconds.
    DWORD start = GetTickCount();
    // Without this timer GetMessage could block with no messages arriving, and neither the atom
    // nor the time limit would be checked again.
    UINT timer = SetTimer(nullptr, 0, 100, nullptr);
    while (AtomExists(kDetectingAtom)) {
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
      // 512 ms. On timeout the atom is removed, so one left by a task that died does not hold up
      // later calls.
      if (GetTickCount() - start > 29999) {
        MessageBeep(MB_ICONHAND);
        AtomDelete(kDetectingAtom);
        break;
      }
      MSG m;
      if (!GetMessage(&m, nullptr, 0, 0)) {
        // The nested loop has taken WM_QUIT out of the queue; posting it again lets the outer
        // message loop end as well.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    if (timer) KillTimer(nullptr, timer);
    // No search of its own: the caller goes on with what the cache now holds.
    return;
  }
  AtomAdd(kDetectingAtom);
  CLauncherSettings* s = SkvSettings();
  if (s && s->ShowsDetectionProgress()) {
    DialogBoxParam(SkvInstance(), MAKEINTRESOURCE(206), owner, DetectionDlgProc, 0);
    // Without this atom the next call searches again.
    if (s->Cfg().Section("Preferences").Key("Disable Existance Caching").ReadInt(0) == 0) AtomAdd(kValidCacheAtom);
  } else {
    for (int i = 0; kSkvItems[i].id; ++i)
      if (kSkvItems[i].flags & 8) DetectAndCache(kSkvItems[i].program);
    AtomAdd(kValidCacheAtom);
  }
  // Removed last: a task starting after this but before the valid mark was set would find neither
  // atom and repeat the search.
  AtomDelete(kDetectingAtom);
}

// ---- the settings object ----
CLauncherSettings::CLauncherSettings() {
  cfg_ = new CIniFile(SkvInstance());
  // Must follow the creation of cfg_ and precede RunDetection, because the cache functions and the
  // dialog reach the INI file through SkvSettings() while this constructor is still running.
  SkvSetSettings(this);
  CIniSection prefs = cfg_->Section("Preferences");
  show_progress_ = static_cast<WORD>(prefs.Key("Show Existance Detection Progress").ReadInt(0));
  if (prefs.Key("Disable Existance Caching").ReadInt(0) != 0) {
    // With both marks gone, RunDetection below neither trusts an earlier cache nor waits for
    // another task.
    AtomDelete(kDetectingAtom);
    AtomDelete(kValidCacheAtom);
  }
  CStr mode = prefs.Key("Display Mode").ReadString();
  // No mode stored yet: the setup file's default preferences are copied in, with overwriting off,
  // and the mode is read again.
  if (mode.IsEmpty()) {
    std::string setup = ConfigFilePath("skyvanemenun.DLL", "CvpSetup", "CvpSetup.CFG");
    if (!setup.empty()) {
      CIniSection src(CStr(setup.c_str()), CStr("Default Skyvane Preferences"), SkvInstance());
      CIniSection::CopyKeysFrom(prefs, FALSE, src);
    }
    mode = prefs.Key("Display Mode").ReadString();
  }
  int index = -1;
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(mode.Text(), kModeNames[i]) == 0) index = i;
  // An unknown or still missing mode becomes All and is stored, so the next start finds a valid
  // name.
  if (index < 0) {
    prefs.Key("Display Mode").WriteString("All");
    index = 1;
  }
  mode_ = static_cast<WORD>(index);
  int n = SkvItemCount();
  switch (mode_) {
    // Even None shows the children of item 66 whose program exists, and item 66 itself as soon as
    // one of them does. The other flags keep their initial zero.
    case 0: {
      int shoot = RowIndexOf(66);
      for (int i = 0; i < n; ++i) {
        if (kSkvItems[i].parent != 66) continue;
        flags_[i] = ProgramExists(kSkvItems[i].program, nullptr, FALSE) ? 1 : 0;
        if (flags_[i]) flags_[shoot] = 1;
      }
      break;
    }
    case 1:
      for (int i = 0; i < n; ++i) flags_[i] = kSkvItems[i].flags & 1;
      break;
    case 2:
      RunDetection(nullptr);
      for (int i = 0; i < n; ++i) {
        // Group rows have no program; they are switched on only by a child that was found.
        if (!kSkvItems[i].program) continue;
        if (!CachedExists(kSkvItems[i].program)) continue;
        flags_[i] = 1;
        WORD parent = kSkvItems[i].parent;
        // Shows the ancestors too, since a child needs its group: row 51 turns on 44, whose parent
        // 0 ends the climb. The guard stops after 8 steps should the parents ever form a loop.
        for (int guard = 0; parent && guard < 8; ++guard) {
          int p = RowIndexOf(parent);
          flags_[p] = 1;
          parent = kSkvItems[p].parent;
        }
      }
      break;
    default:
      read_mask();
      // Item 1051 is shown whatever the mask says.
      flags_[RowIndexOf(1051)] = 1;
      break;
  }
  // Passes TRUE for no_shortcut so that the file itself is looked for, not merely whether it is
  // the default browser.
  browser_installed_ = ProgramExists("DRIFTGLASS.EXE", nullptr, TRUE) ? 1 : 0;
}

// Reads the stored mask, or on first use fills it with the table's defaults. Each key's name comes
// from the string whose id is the item's id.
void CLauncherSettings::read_mask() {
  CIniSection mask = cfg_->Section("Items Display Mask");
  int n = SkvItemCount();
  if (mask.Key("__HASVALUE__").ReadInt(0) != 0) {
    for (int i = 0; i < n; ++i) flags_[i] = static_cast<WORD>(mask.KeyFromString(kSkvItems[i].id).ReadInt(0));
    return;
  }
  for (int i = 0; i < n; ++i) {
    flags_[i] = kSkvItems[i].flags & 1;
    mask.KeyFromString(kSkvItems[i].id).WriteInt(flags_[i]);
  }
  // Written after the items, so a first fill that was interrupted is done again next time.
  mask.Key("__HASVALUE__").WriteInt(1);
}

CLauncherSettings::~CLauncherSettings() {
  delete cfg_;
  // Clears the shared pointer only if it still refers to this object, so a newer one stays
  // registered.
  if (SkvSettings() == this) SkvSetSettings(nullptr);
}

BOOL CLauncherSettings::IsItemDisplayed(WORD id) const {
  for (int i = 0; kSkvItems[i].id; ++i)
    if (kSkvItems[i].id == id) return flags_[i] != 0;
  return FALSE;
}

// An unknown id also gives 0, the index of the first row, so callers should pass only ids that are
// in the table.
int CLauncherSettings::RowIndexOf(WORD id) const {
  for (int i = 0; kSkvItems[i].id; ++i)
    if (kSkvItems[i].id == id) return i;
  return 0;
}
