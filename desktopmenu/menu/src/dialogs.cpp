// The Configuration dialog (207), the Advanced Configuration dialog (204, its item list drawn
// by a launcher menu object in list-box mode) and the prompt dialog (169) of prompt entries.
#include "skv_internal.h"

#include <cstring>

namespace {

// Runs three modal dialogs, each opened by a function at the end and served by a dialog procedure
// that fills and reads its controls. The advanced and prompt procedures find their state in
// file-level pointers, which the opening functions set before DialogBoxParam and put back
// afterwards. Preferences are written only on OK, so leaving by Cancel changes none of them. The
// advanced dialog is opened from a button of the configuration dialog.
void centre(HWND dlg) {
  RECT r;
  GetWindowRect(dlg, &r);
  SetWindowPos(dlg, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - (r.right - r.left) / 2,
               GetSystemMetrics(SM_CYSCREEN) / 2 - (r.bottom - r.top) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

CLauncherMenu* g_advanced = nullptr;  // the menu object of the open Advanced Configuration dialog

BOOL CALLBACK ConfigurationDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
  CLauncherSettings* s = SkvSettings();
  switch (msg) {
    case WM_INITDIALOG: {
      centre(dlg);
      // Without settings mode 1 is assumed, here and in the OK branch alike, so that an untouched
      // dialog counts as unchanged.
      WORD mode = s ? s->GetDisplayMode() : 1;
      // Indexed by display mode, which does not follow the order of the ids: mode 0 is 1048, 1 is
      // 1046 and 2 is 1047. The OK branch decodes the same pairs, so both must change together.
      static const int radio[3] = {1048, 1046, 1047};
      if (mode < 3) CheckDlgButton(dlg, radio[mode], 1);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      // The return value of a dialog procedure only says that the message was handled; the icon
      // handle itself has to travel through DWL_MSGRESULT.
      SetWindowLongPtr(dlg, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(LoadIcon(SkvInstance(), MAKEINTRESOURCE(210))));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK: {
          WORD current = s ? s->GetDisplayMode() : 1;
          WORD selected = 1;
          if (IsDlgButtonChecked(dlg, 1048)) selected = 0;
          if (IsDlgButtonChecked(dlg, 1046)) selected = 1;
          if (IsDlgButtonChecked(dlg, 1047)) selected = 2;
          // An unchanged choice closes the dialog without any question and without writing the
          // file.
          if (selected == current) {
            EndDialog(dlg, IDOK);
            return TRUE;
          }
          // Mode 0 needs a confirmation of its own before the general question. Cancel at either
          // one returns to the open dialog with nothing written.
          if (selected == 0 &&
              MessageBox(dlg, Res(1055).c_str(), Res(1).c_str(), MB_ICONINFORMATION | MB_OKCANCEL) == IDCANCEL)
            return TRUE;
          int answer = MessageBox(dlg, Res(1054).c_str(), Res(1).c_str(), MB_ICONQUESTION | MB_YESNOCANCEL);
          if (answer == IDCANCEL) return TRUE;
          // Yes acts as No: the launcher never ends the desktop session; the new mode takes
          // effect when the settings are read next.
          CIniFile(SkvInstance()).Section("Preferences").Key("Display Mode").WriteString(kModeNames[selected]);
          EndDialog(dlg, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return TRUE;
        case 1051:
          // The advanced dialog opens only if both mouse buttons are down when the command
          // arrives; an ordinary click just beeps.
          if ((GetKeyState(VK_LBUTTON) & 0x80) && (GetKeyState(VK_RBUTTON) & 0x80)) ShowAdvancedConfiguration(dlg);
          else MessageBeep(MB_ICONHAND);
          return TRUE;
        case 1057:
          WinHelp(dlg, "SkyHelp.hlp", HELP_INDEX, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// Runs parallel to kAdvancedBoxes: index 2, for example, pairs "Disable Existance Caching" with
// box 1053. The strings are the stored key names, so correcting their spelling would lose the
// values users already have.
const char* const kAdvancedPrefs[5] = {"Apple Style", "Add History Items", "Disable Existance Caching",
                                       "Show Favorites In Top Level", "Show Existance Detection Progress"};
const int kAdvancedBoxes[5] = {1019, 1020, 1053, 1054, 1055};

BOOL CALLBACK AdvancedDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The menu object is offered each message first, because it draws the list's items. What it
  // reports as handled ends here, and its result value is not passed on.
  if (g_advanced) {
    BOOL handled = FALSE;
    LONG r = SKVANE_HANDLEMESSAGE(g_advanced, dlg, static_cast<WORD>(msg), wparam, lparam, &handled);
    if (handled) {
      (void)r;
      return TRUE;
    }
  }
  CIniSection prefs = CIniFile(SkvInstance()).Section("Preferences");
  switch (msg) {
    case WM_INITDIALOG: {
      centre(dlg);
      CLauncherSettings* s = SkvSettings();
      // The item table ends at the row whose id is 0.
      for (int i = 0; kSkvItems[i].id; ++i) {
        const SkvItemRow& row = kSkvItems[i];
        bool on = s && s->IsItemDisplayed(row.id);
        CCheckListItem* it =
            new CCheckListItem(g_advanced, Res(row.id).c_str(), row.normal_icon, row.hilite_icon, row.level, on ? "T" : "");
        if (!it) continue;
        g_advanced->AddItem(it);
        if (row.flags & 4) it->SetIconSize(22, 22);
        if (row.flags & 2) it->SetGradient(TRUE);
      }
      HWND list = GetDlgItem(dlg, 1018);
      // The list box is sent the item pointers in place of strings, so the items have to stay
      // alive as long as the dialog is open.
      for (CListNode* p = g_advanced->First(); !g_advanced->IsEnd(p); p = g_advanced->Next(p))
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
      // Any non-zero value ticks the box and a missing key reads as 0. OK writes back plain 1 or
      // 0, so a stored 5 becomes 1.
      for (int i = 0; i < 5; ++i) CheckDlgButton(dlg, kAdvancedBoxes[i], prefs.Key(kAdvancedPrefs[i]).ReadInt(0) != 0);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      SetWindowLongPtr(dlg, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(LoadIcon(SkvInstance(), "SKVANEICON")));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          for (int i = 0; i < 5; ++i) prefs.Key(kAdvancedPrefs[i]).WriteInt(IsDlgButtonChecked(dlg, kAdvancedBoxes[i]) ? 1 : 0);
          EndDialog(dlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return TRUE;
        case 1022:
        case 1023:
        case 1052:
          MessageBeep(MB_ICONHAND);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// ---- prompt dialog state (one dialog at a time) ----
struct PromptState {
  std::string title, history;
  HICON normal = nullptr, hilite = nullptr;
  CLauncherMenu* menu = nullptr;
  char result[200] = "";
};
// Points into the stack frame of RunPromptDialog and is valid only while that call runs; with no
// state the procedure handles nothing.
PromptState* g_prompt = nullptr;
bool g_toggle = false;  // kept between dialogs

BOOL CALLBACK PromptDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
  PromptState* s = g_prompt;
  if (!s) return FALSE;
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowText(dlg, s->title.c_str());
      centre(dlg);
      if (!s->history.empty())
        for (const std::string& t : HistoryTexts(s->history.c_str()))
          SendDlgItemMessage(dlg, 1092, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
      // Only a prompt with a highlighted icon blinks. While g_toggle is false the highlighted icon
      // shows, and the first tick a second later flips the flag and shows the normal one.
      if (s->hilite) {
        SendDlgItemMessage(dlg, 1001, STM_SETICON, reinterpret_cast<WPARAM>(g_toggle ? s->normal : s->hilite), 0);
        SetTimer(dlg, 1, 1000, nullptr);
      }
      return TRUE;
    }
    case WM_TIMER:
      g_toggle = !g_toggle;
      SendDlgItemMessage(dlg, 1001, STM_SETICON, reinterpret_cast<WPARAM>(g_toggle ? s->normal : s->hilite), 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        // The text is read on Cancel as well, so the caller's result is filled either way and only
        // the return value tells the two apart. At most 199 characters fit beside the terminator.
        GetDlgItemText(dlg, 1092, s->result, sizeof s->result);
        KillTimer(dlg, 1);
        EndDialog(dlg, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      SetWindowLongPtr(dlg, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(LoadIcon(SkvInstance(), "SKVANEICON")));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

BOOL RunConfigurationDialog(HWND owner) {
  return DialogBoxParam(SkvInstance(), MAKEINTRESOURCE(207), owner, ConfigurationDlgProc, 0) == IDOK;
}

BOOL ShowAdvancedConfiguration(HWND owner) {
  // One pointer serves the dialog procedure, so a second request while the dialog is open is
  // refused with a beep.
  if (g_advanced) {
    MessageBeep(MB_ICONHAND);
    return FALSE;
  }
  CLauncherMenu* menu = new CLauncherMenu(SkvInstance(), 0, SkvLastHost(), 100, 1200);
  if (!menu) return FALSE;
  menu->SetListBoxMode();
  // Set before the dialog opens because WM_INITDIALOG already fills the list through it, and
  // cleared before the delete so that no later message reaches a freed object.
  g_advanced = menu;
  INT_PTR r = DialogBoxParam(SkvInstance(), MAKEINTRESOURCE(204), owner, AdvancedDlgProc, 0);
  g_advanced = nullptr;
  delete menu;
  return r == IDOK;
}

BOOL RunPromptDialog(LPCSTR title, CStr* result, HWND owner, LPCSTR history, HICON normal, HICON hilite,
                     CLauncherMenu* menu) {
  PromptState state;
  state.title = title ? title : "";
  state.history = history ? history : "";
  state.normal = normal;
  state.hilite = hilite;
  state.menu = menu;
  // The earlier pointer is put back afterwards, so a prompt opened while another is running leaves
  // the outer one its own state.
  PromptState* previous = g_prompt;
  g_prompt = &state;
  INT_PTR r = DialogBoxParam(SkvInstance(), MAKEINTRESOURCE(169), owner, PromptDlgProc, 0);
  g_prompt = previous;
  *result = state.result;
  return r == IDOK;
}

// Reports the blink phase where the latest tick left it, which carries over from one prompt to the
// next.
bool SkvPromptToggle() { return g_toggle; }
