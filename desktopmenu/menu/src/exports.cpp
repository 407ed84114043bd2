// The launcher library's exported entries: inserting the launcher into a host's menu and
// forwarding its messages, the tracked pop-up, the old creation entry, the approval and
// action entries, the Configuration dialog and URL opening; and the library-wide values.
#include "skv_internal.h"

#include <platform/module.h>
#include <platform/paths.h>
#include <qvhelpers.h>
#include <skv_mailglue.h>

#include <cstdio>

namespace {
// Set in SkvLibMain before other start-up work, because the pop-up class, string resources, icons
// and new menu objects are all tied to this instance.
HINSTANCE g_instance = nullptr;
// The window of the latest message given to SKVANE_HANDLEMESSAGE. Message boxes opened elsewhere
// use it as their owner, through SkvLastHost.
HWND g_last_host = nullptr;
WORD g_last_command = 0;
// Once this is 1, SKVANE_HANDLEMESSAGE ignores every message until SkvResetSessionValues clears
// it.
WORD g_end_session = 0;
CLauncherSettings* g_settings = nullptr;
// Counts the holders of g_settings. The object is made for the first holder and deleted when the
// last one releases it.
int g_settings_users = 0;
const char kPopupClass[] = "SKVANE Popup Handler menu class";
bool g_class_registered = false;

// A name already in host form must not be converted again; only DOS names go through the
// conversion, since std::remove needs a host path.
std::string platform_host_name(LPCSTR name) {
  return platform::is_host_path(name) ? std::string(name) : platform::dos_to_host(name);
}

void diagnostic(const char*) {}  // the reasons are neither shown nor written

// Fits LaunchProgram to the mail glue's starter signature. The final 1 lets a missing program
// bring up the help dialog.
WORD start_for_mail(LPCSTR program, LPCSTR args) { return LaunchProgram(program, args, 0, 1); }

int bits(DWORD v) {
  int n = 0;
  // v &= v - 1 clears the lowest set bit, so the loop runs once per set bit: 6 becomes 4, then 0,
  // giving 2.
  for (; v; v &= v - 1) ++n;
  return n;
}

void insert_root(CLauncherMenu* menu, CAppItem* root, HMENU target) {
  if (!target || !root) return;
  int count = GetMenuItemCount(target);
  // The launcher goes in front of the last entry: a bar of 5 entries gives position 4. An empty
  // menu, or the -1 of a failed count, gives 0, as does Apple style.
  UINT pos = menu->AppleStyle() ? 0 : static_cast<UINT>(count > 0 ? count - 1 : 0);
  root->InsertInto(target, pos);
}
}  // namespace

HINSTANCE SkvInstance() { return g_instance; }
HWND SkvLastHost() {
  // The host may have closed its window since its last message; a dead handle is dropped here so
  // that callers get null as the owner instead.
  if (g_last_host && !IsWindow(g_last_host)) g_last_host = nullptr;
  return g_last_host;
}
void SkvSetLastHost(HWND hwnd) { g_last_host = hwnd; }
// Returned by reference because CAppItem::OnCommand stores the chosen id through it.
WORD& SkvLastCommandId() { return g_last_command; }
void SkvResetSessionValues() {
  g_end_session = 0;
  g_last_host = nullptr;
  g_last_command = 0;
}
CLauncherSettings* SkvSettings() { return g_settings; }
void SkvSetSettings(CLauncherSettings* s) { g_settings = s; }

BOOL AcquireSettings() {
  int old = g_settings_users++;
  if (old == 0 && !g_settings) {
    CLauncherSettings* s = new CLauncherSettings();
    if (!s) {
      g_settings_users--;
      return FALSE;
    }
    g_settings = s;
  }
  return g_settings != nullptr;
}

void ReleaseSettings() {
  // A surplus release is ignored, so the count cannot go below zero and upset the next acquire.
  if (g_settings_users <= 0) return;
  if (--g_settings_users == 0 && g_settings) {
    // The global is cleared before the delete, so code that calls SkvSettings during destruction
    // gets null and not a half-destroyed object.
    CLauncherSettings* s = g_settings;
    g_settings = nullptr;
    delete s;
  }
}

std::string Res(UINT id) { return CStr(id, g_instance).str(); }

QV_CAPI CLauncherMenu* SKVANE_INITIALIZE(const SKVANE_INITRECORD* rec) {
  if (!rec) return nullptr;
  // The lowest three flag bits choose the menu kind and the next three the support functions, and
  // exactly one of each is required. Flags 0x9 pass with one bit in each group; 0xB has two kind
  // bits and is refused.
  int kinds = bits(rec->flags & 0x7);
  if (kinds == 0) {
    diagnostic("Menu type flags were not specified");
    return nullptr;
  }
  if (kinds > 1) {
    diagnostic("Too many menu type flage were specified");
    return nullptr;
  }
  int support = bits(rec->flags & 0x38);
  if (support == 0) {
    diagnostic("Support functions flags were not specified");
    return nullptr;
  }
  if (support > 1) {
    diagnostic("Too many support function flage were specified");
    return nullptr;
  }
  CLauncherMenu* menu = new CLauncherMenu(g_instance, 0, rec->hostWindow, rec->firstCommandId, rec->lastCommandId);
  if (!menu) return nullptr;
  menu->SetFlags(rec->flags);
  // This use of the settings lasts as long as the returned menu and is given back by
  // SKVANE_UNINITIALIZE.
  if (!AcquireSettings()) {
    delete menu;
    return nullptr;
  }
  CAppItem* root = NewLauncherRoot(menu, nullptr);
  if (!root) {
    delete menu;
    ReleaseSettings();
    return nullptr;
  }
  // From here the menu owns the root and deletes it with its other items, so no later path may
  // delete the root itself.
  menu->AddItem(root);
  menu->SetRoot(root);
  HMENU target = (rec->flags & SKVANE_MENUBAR)   ? GetMenu(rec->hostWindow)
                 : (rec->flags & SKVANE_SYSMENU) ? GetSystemMenu(rec->hostWindow, FALSE)
                                                 : rec->menu;
  // In display mode 0 the root exists but is put in no menu, unless the toolbar flag asks for it.
  if (SkvSettings()->GetDisplayMode() != 0 || (rec->flags & SKVANE_TOOLBAR)) insert_root(menu, root, target);
  menu->SetHostCallback(rec->hostCallback);
  if (!(rec->flags & SKVANE_NOSUPPORT))
    menu->AttachSupportMenu(rec->appName, rec->hostInstance, rec->hostWindow, rec->flags, rec->hostCallback);
  return menu;
}

QV_CAPI void SKVANE_UNINITIALIZE(CLauncherMenu* menu) {
  if (!menu) return;
  // The menu's destructor does not detach the support menu, so this must come first, while the
  // handle can still be read.
  menu->DetachSupportMenu();
  delete menu;
  ReleaseSettings();
}

QV_CAPI LONG SKVANE_HANDLEMESSAGE(CLauncherMenu* menu, HWND window, WORD message, WPARAM wparam, LPARAM lparam,
                                  BOOL* handled) {
  BOOL dummy;
  // A caller that passes no result pointer gets a local one, so the branches below can write to it
  // unchecked.
  if (!handled) handled = &dummy;
  g_last_host = window;
  *handled = FALSE;
  if (g_end_session == 1 || !menu) return 0;
  // This number is registered at run time, so it cannot be a case label in the switch. lparam
  // carries the item to reinsert, or 0 to redraw the bar only.
  if (message == menu->RedrawMessage()) {
    if (lparam) reinterpret_cast<CMenuItem*>(lparam)->Reinsert(window);
    DrawMenuBar(window);
    *handled = TRUE;
    return 0;
  }
  switch (message) {
    case WM_SYSCOLORCHANGE:
      menu->OnSysColorChange();
      return 0;
    case WM_ENDSESSION:
      // The OR makes the flag stick: a later WM_ENDSESSION with wparam 0 does not clear it.
      g_end_session = static_cast<WORD>(g_end_session | (wparam ? 1 : 0));
      return 0;
    case WM_WININICHANGE:
      menu->OnWinIniChange();
      return 0;
    case WM_DRAWITEM:
      *handled = menu->OnDrawItem(static_cast<UINT>(wparam), reinterpret_cast<DRAWITEMSTRUCT*>(lparam), window);
      return *handled ? 1 : 0;
    case WM_MEASUREITEM:
      *handled = menu->OnMeasureItem(static_cast<UINT>(wparam), reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
      return *handled ? 1 : 0;
    case WM_CHAR:
      menu->OnChar(static_cast<UINT>(static_cast<signed char>(wparam & 0xFF)));
      return 0;
    case WM_COMMAND:
    case WM_SYSCOMMAND: {
      UINT id = static_cast<UINT>(wparam & 0xFFFF);
      // These ids belong to the support library. The host's callback is asked for the application
      // name at each command, and a beep replaces the call when it supplies none.
      if (menu->IsSupportCommand(id)) {
        CStr name;
        if (menu->GetSupportAppName(&name)) QVSUPPONCOMMANDRANGE(menu->SupportHandle(), static_cast<WORD>(id), name.Text());
        else MessageBeep(MB_ICONHAND);
      }
      *handled = menu->OnCommand(id, window, HIWORD(lparam));
      return 0;
    }
    case WM_INITMENU:
      // The first pass clears old entries and may delete items; the second then visits only the
      // items that remain.
      menu->OnInitMenu();
      menu->OnInitMenuDone();
      return 0;
    case WM_INITMENUPOPUP: {
      // OnInitMenuPopup answers TRUE when the menu is not one of the launcher's, hence the
      // negation: a foreign pop-up is left to the host.
      BOOL r = menu->OnInitMenuPopup(reinterpret_cast<HMENU>(wparam), LOWORD(lparam), HIWORD(lparam));
      *handled = !r;
      return r ? 1 : 0;
    }
    case WM_MENUSELECT:
      *handled = menu->OnMenuSelect(static_cast<UINT>(wparam), LOWORD(lparam),
                                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(HIWORD(lparam))));
      return 0;
    case WM_MENUCHAR:
      *handled = TRUE;
      return static_cast<LONG>(menu->OnMenuChar(static_cast<UINT>(static_cast<signed char>(wparam & 0xFF)),
                                                LOWORD(lparam),
                                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(HIWORD(lparam)))));
    default:
      return 0;
  }
}

QV_CAPI LRESULT POPUPWINDOWPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The window's extra bytes hold the menu only while SKVANE_TRACKSKVANEPOPUP is tracking. Before
  // and after that they are 0, and messages fall through to DefWindowProc.
  CLauncherMenu* menu = reinterpret_cast<CLauncherMenu*>(GetWindowLongPtr(hwnd, 0));
  BOOL handled = FALSE;
  LONG r = SKVANE_HANDLEMESSAGE(menu, hwnd, static_cast<WORD>(message), wparam, lparam, &handled);
  if (handled) return r;
  return DefWindowProc(hwnd, message, wparam, lparam);
}

QV_CAPI BOOL SKVANE_TRACKSKVANEPOPUP(HWND owner, WORD, int x, int y, WORD, WORD) {
  HWND w = CreateWindow(kPopupClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, owner, nullptr, g_instance, nullptr);
  if (!w) return FALSE;
  SetWindowLongPtr(w, 0, 0);
  ShowWindow(w, SW_SHOW);
  // TrackPopupMenu needs an owner window, so a tiny one is placed around the point: x 300, y 200
  // asks for a 2 by 2 window at 299, 199.
  MoveWindow(w, x - 1, y - 1, 2, 2, TRUE);
  // The settings are held while the root reads them, so a missing settings object is never read.
  bool held = AcquireSettings();
  // Each step below runs only if the one before it succeeded, so a null root stands for a failure
  // anywhere in the chain.
  CLauncherMenu* menu = held ? new CLauncherMenu(g_instance, 0, w, 100, 1200) : nullptr;
  HMENU popup = menu ? CreateMenu() : nullptr;
  CAppItem* root = popup ? NewLauncherRoot(menu, popup) : nullptr;
  if (root) {
    menu->AddItem(root);
    menu->SetRoot(root);
    // 12 is 4 + 8, one bit from each of the two groups that SKVANE_INITIALIZE checks.
    menu->SetFlags(12);
    SetWindowLongPtr(w, 0, reinterpret_cast<LONG_PTR>(menu));
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, x, y, 0, w, nullptr);
    // The chosen command is posted to the window: let it arrive while the object lives.
    MSG m;
    while (PeekMessage(&m, w, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    // Messages sent while the window is destroyed must not reach the menu, which is deleted first.
    SetWindowLongPtr(w, 0, 0);
  } else if (popup && !root) {
    // No root took the pop-up over, so it has to be destroyed here.
    DestroyMenu(popup);
  }
  delete menu;  // the root destroys the given menu with its own sub-menu
  if (held) ReleaseSettings();
  return DestroyWindow(w);
}

QV_CAPI CLauncherMenu* SKVANE_CREATE(HWND host, HMENU target, WORD, WORD first_id, WORD last_id, WORD, WORD, WORD,
                                     WORD) {
  MessageBox(nullptr, "ERROR - INVALID CALL TO SKVANE_Create", "Skyvane!", MB_ICONERROR);
  if (!AcquireSettings()) return nullptr;
  CLauncherMenu* menu = new CLauncherMenu(g_instance, 0, host, first_id, last_id);
  CAppItem* root = menu ? NewLauncherRoot(menu, nullptr) : nullptr;
  if (!root) {
    delete menu;
    ReleaseSettings();
    return nullptr;
  }
  menu->AddItem(root);
  menu->SetRoot(root);
  if (SkvSettings()->GetDisplayMode() != 0) insert_root(menu, root, target);
  // The settings are held only during creation here; the matching SKVANE_RELEASE just deletes the
  // menu.
  ReleaseSettings();
  return menu;
}

QV_CAPI void SKVANE_RELEASE(CLauncherMenu* menu) { delete menu; }

QV_CAPI BOOL DISPLAYMESSAGEBOX_APPROVE(WORD, WORD) { return 1; }
QV_CAPI BOOL DISPLAYMESSAGEBOX(LPCSTR command_file, WORD, WORD, LPCSTR text, HWND owner, WORD, WORD) {
  MessageBox(owner, text ? text : "", "", MB_ICONINFORMATION);
  if (command_file) std::remove(platform_host_name(command_file).c_str());
  return 1;
}
QV_CAPI BOOL GOTOURLNOW_APPROVE(WORD, WORD) {
  AcquireSettings();
  return 1;
}
QV_CAPI BOOL GOTOURLNOW(LPCSTR command_file, WORD, WORD, LPCSTR url, WORD, WORD, WORD) {
  // The URL comes from a command file: the user sees it and decides before it is opened.
  if (url && *url) {
    std::string q = Res(1059);
    size_t at = q.find("%s");
    // The URL is spliced in place of the two characters of the marker, not passed through a format
    // function, so percent signs in it stay plain text.
    if (at != std::string::npos) q = q.substr(0, at) + url + q.substr(at + 2);
    if (MessageBox(SkvLastHost(), q.c_str(), Res(2).c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES) {
      // A throwaway menu, attached to no host, that serves as owner of the browser item and
      // deletes it afterwards.
      CLauncherMenu* tmp = new CLauncherMenu(nullptr, 0, nullptr, 2222, 3333);
      if (tmp) {
        if (CAppItem* browser = NewBrowserItem(tmp, nullptr)) {
          tmp->AddItem(browser);
          browser->RunWithText(url);
        }
        delete tmp;
      }
    }
  }
  // The command file is removed whether the user agreed, refused or the URL was empty.
  if (command_file) std::remove(platform_host_name(command_file).c_str());
  return 1;
}

QV_CAPI BOOL DISPLAYPREFERENCESDIALOG(HWND owner) {
  if (!AcquireSettings()) return FALSE;
  BOOL ok = RunConfigurationDialog(owner);
  ReleaseSettings();
  return ok;
}

QV_CAPI BOOL BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASS(HWND window, LPCSTR url) {
  return BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASSWITHORWITHOUTERRORNOTIFICATION(window, url, TRUE);
}
QV_CAPI BOOL BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASSWITHORWITHOUTERRORNOTIFICATION(HWND window, LPCSTR url,
                                                                                 BOOL notify) {
  bool held = AcquireSettings();
  BOOL ok = BrowseUrl(window, url, notify);
  // Browsing goes ahead even without settings, so the release must depend on whether the acquire
  // succeeded.
  if (held) ReleaseSettings();
  return ok;
}

// ---- start and exit ----
BOOL SkvLibMain(HINSTANCE instance, WORD, WORD heap, LPSTR) {
  // On 16-bit Windows a library with a local heap starts with its data segment locked; -1 names
  // the current data segment.
  if (heap > 0) UnlockSegment(static_cast<UINT>(-1));
  g_instance = instance;
  SetMailGlueInstance(instance);
  SetMailGlueProgramStarter(start_for_mail);
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = POPUPWINDOWPROC;
  wc.cbWndExtra = sizeof(LONG_PTR);  // a pointer: pointer-sized
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kPopupClass;
  // Remembered so that SkvWep unregisters the class only if this registration succeeded.
  g_class_registered = RegisterClass(&wc) != 0;
  return SupportStart(instance);
}

// The module table points at this one: an exported WEP of another library loaded earlier
// must not stand in for it.
int SkvWep(int) {
  QVSUPH_WEP(0);
  if (g_class_registered && g_instance) UnregisterClass(kPopupClass, g_instance);
  g_class_registered = false;
  ReleaseSettings();
  SkvFreeUrlLibrary();
  return 1;
}

QV_CAPI int WEP(int exit_type) { return SkvWep(exit_type); }
