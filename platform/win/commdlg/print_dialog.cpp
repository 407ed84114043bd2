// PrintDlg: the Print and Print Setup dialogs over the layer's printer (pages rendered to
// images and PDF), the device mode and device names blocks, and the default printer without a
// dialog (PD_RETURNDEFAULT). The default printer is WIN.INI's [windows] device= entry
// ("device,driver,port"), else the layer's own PDF printer.
#include "commdlg_private.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform::commdlg {

namespace {

using dialog_template::kButton;
using dialog_template::kComboBox;
using dialog_template::kEdit;
using dialog_template::kStatic;

// The three names that identify a printer wherever this code needs one. default_printer or
// read_devnames fills them, PrintState carries them through the dialogs, and finish writes them
// into a new DEVNAMES block and may pass them to CreateDC or CreateIC.
struct Printer {
  std::string device, driver, port;
};

// Splits the profile entry at its first two commas. "Laser,PSCRIPT,LPT1:" gives a = 5 and b = 13,
// so the device is "Laser", the driver "PSCRIPT" (b - a - 1 = 7 characters) and the port "LPT1:".
Printer default_printer() {
  char buf[256];
  GetProfileString("windows", "device", "", buf, sizeof buf);
  std::string s = buf;
  Printer p;
  size_t a = s.find(','), b = a == std::string::npos ? a : s.find(',', a + 1);
  // Fewer than two commas, or nothing before the first, selects the built-in names. An empty
  // driver or port is let through.
  if (a != std::string::npos && b != std::string::npos && a > 0) {
    p.device = s.substr(0, a);
    p.driver = s.substr(a + 1, b - a - 1);
    p.port = s.substr(b + 1);
  } else {
    p.device = "PDF Printer";
    p.driver = "PDF";
    p.port = "FILE:";
  }
  return p;
}

// Lays out one block: the DEVNAMES header, then driver, device and port, each with its terminating
// null. Offsets count from the start of the block. With the 8-byte header and the names "PDF",
// "PDF Printer" and "FILE:", they are 8, 12 and 24, and the block takes 30 bytes.
HGLOBAL make_devnames(const Printer& p, bool is_default) {
  size_t size = sizeof(DEVNAMES) + p.driver.size() + 1 + p.device.size() + 1 + p.port.size() + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(size));
  if (!h) return nullptr;
  auto* dn = static_cast<DEVNAMES*>(GlobalLock(h));
  char* base = reinterpret_cast<char*>(dn);
  dn->wDriverOffset = sizeof(DEVNAMES);
  dn->wDeviceOffset = static_cast<WORD>(dn->wDriverOffset + p.driver.size() + 1);
  dn->wOutputOffset = static_cast<WORD>(dn->wDeviceOffset + p.device.size() + 1);
  dn->wDefault = is_default ? DN_DEFAULTPRN : 0;
  std::memcpy(base + dn->wDriverOffset, p.driver.c_str(), p.driver.size() + 1);
  std::memcpy(base + dn->wDeviceOffset, p.device.c_str(), p.device.size() + 1);
  std::memcpy(base + dn->wOutputOffset, p.port.c_str(), p.port.size() + 1);
  GlobalUnlock(h);
  return h;
}

// The printer a DEVNAMES block names; false when the block is not a sound one.
bool read_devnames(HGLOBAL h, Printer* p) {
  DWORD size = GlobalSize(h);
  // The header plus three empty strings is the least a block can hold. The test must come before
  // the copy of the header below, and it also turns away a handle whose size is 0.
  if (size < sizeof(DEVNAMES) + 3) return false;
  const char* base = static_cast<const char*>(GlobalLock(h));
  if (!base) return false;
  DEVNAMES dn;
  std::memcpy(&dn, base, sizeof dn);
  // The offsets come from the caller, so a string is taken only if it starts past the header and
  // its null lies inside the block. In a 30-byte block, offset 24 leaves 6 bytes to search and
  // offset 30 is refused.
  auto text = [&](WORD off, std::string* out) {
    if (off < sizeof(DEVNAMES) || off >= size) return false;
    const void* nul = std::memchr(base + off, 0, size - off);
    if (!nul) return false;
    out->assign(base + off, static_cast<const char*>(nul) - (base + off));
    return true;
  };
  bool ok = text(dn.wDriverOffset, &p->driver) && text(dn.wDeviceOffset, &p->device) && text(dn.wOutputOffset, &p->port);
  GlobalUnlock(h);
  // Driver and port may be empty, the device may not. On false, p can be partly filled, so callers
  // must not go on with it.
  return ok && !p->device.empty();
}

DEVMODE default_devmode(const Printer& p) {
  DEVMODE dm{};
  // The record starts zeroed, so stopping one character short of the array leaves the name
  // terminated; a longer device name is cut.
  std::strncpy(dm.dmDeviceName, p.device.c_str(), CCHDEVICENAME - 1);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 0x0100;
  dm.dmSize = sizeof(DEVMODE);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_COLOR;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmPrintQuality = 300;
  dm.dmColor = DMCOLOR_COLOR;
  return dm;
}

// The caller's device mode; a block shorter than the record (an old 68-byte one) is read as
// far as it goes over the defaults.
DEVMODE read_devmode(HGLOBAL h, const Printer& p) {
  DEVMODE dm = default_devmode(p);
  DWORD size = h ? GlobalSize(h) : 0;
  const void* src = size ? GlobalLock(h) : nullptr;
  if (src) {
    // The limit also covers a block longer than the record, such as one with driver data after it:
    // only the record's part is copied.
    std::memcpy(&dm, src, std::min<size_t>(size, sizeof dm));
    GlobalUnlock(h);
    // A copied name can fill its array without a null.
    dm.dmDeviceName[CCHDEVICENAME - 1] = '\0';
  }
  return dm;
}

// Returns the handle that now holds dm, which may not be the one passed in, so the caller has to
// store the result. A block that is already large enough is written in place and keeps whatever
// follows the record.
HGLOBAL store_devmode(HGLOBAL existing, const DEVMODE& dm) {
  HGLOBAL h = existing;
  if (!h || GlobalSize(h) < sizeof(DEVMODE)) {
    HGLOBAL bigger = h ? GlobalReAlloc(h, sizeof(DEVMODE), GMEM_MOVEABLE | GMEM_ZEROINIT) : nullptr;
    h = bigger ? bigger : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODE));
    if (!h) return nullptr;
    // Freed only once its replacement exists; when both allocations fail, the existing handle is
    // still good.
    if (existing && !bigger) GlobalFree(existing);
  }
  std::memcpy(GlobalLock(h), &dm, sizeof dm);
  GlobalUnlock(h);
  return h;
}

// The working state of one open dialog. It lives on the stack of PrintDlg or run_setup while
// run_modal runs. mode is a private copy, so the caller's device mode block stays as it was until
// finish. setup selects the layout, the hook and what OK does.
struct PrintState {
  PRINTDLG* pd;
  Printer printer;
  DEVMODE mode;
  bool setup;
};

// Builds the built-in layout. print_proc addresses the controls by these ids, and the same id
// differs in meaning between the two layouts: rad2 is Landscape in one and Selection in the other.
// The radio ids must stay consecutive, because CheckRadioButton works on a range.
dialog_template::Dialog print_table(const PrintState& s) {
  dialog_template::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  std::string where = s.printer.device + " on " + s.printer.port;
  if (s.setup) {
    d.caption = "Print Setup";
    d.cx = 264;
    d.cy = 90;
    d.items = {
        item(kStatic, "&Printer:", 0xFFFF, 6, 8, 40, 9, SS_LEFT),
        item(kComboBox, "", cmb1, 50, 6, 150, 60, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_HASSTRINGS),
        item(kButton, "Orientation", 0xFFFF, 6, 26, 100, 40, BS_GROUPBOX),
        item(kButton, "Po&rtrait", rad1, 12, 38, 60, 12, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "&Landscape", rad2, 12, 50, 60, 12, BS_AUTORADIOBUTTON),
        item(kButton, "OK", IDOK, 208, 6, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "Cancel", IDCANCEL, 208, 24, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
    };
  } else {
    d.caption = "Print";
    d.cx = 264;
    d.cy = 120;
    d.items = {
        item(kStatic, ("Printer: " + where).c_str(), stc1, 6, 6, 196, 9, SS_LEFT | SS_NOPREFIX),
        item(kButton, "Print Range", 0xFFFF, 6, 20, 196, 60, BS_GROUPBOX),
        item(kButton, "&All", rad1, 12, 32, 80, 12, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "S&election", rad2, 12, 44, 80, 12, BS_AUTORADIOBUTTON),
        item(kButton, "&Pages", rad3, 12, 56, 40, 12, BS_AUTORADIOBUTTON),
        item(kStatic, "&From:", 0xFFFF, 56, 58, 20, 9, SS_RIGHT),
        item(kEdit, "", edt1, 78, 56, 30, 12, WS_BORDER | WS_TABSTOP | WS_GROUP),
        item(kStatic, "&To:", 0xFFFF, 112, 58, 16, 9, SS_RIGHT),
        item(kEdit, "", edt2, 130, 56, 30, 12, WS_BORDER | WS_TABSTOP),
        item(kStatic, "&Copies:", 0xFFFF, 6, 90, 30, 9, SS_LEFT),
        item(kEdit, "", edt3, 40, 88, 30, 12, WS_BORDER | WS_TABSTOP | WS_GROUP),
        item(kButton, "Print to Fi&le", chx1, 80, 88, 60, 12, BS_AUTOCHECKBOX | WS_TABSTOP),
        item(kButton, "Coll&ate Copies", chx2, 140, 88, 64, 12, BS_AUTOCHECKBOX | WS_TABSTOP),
        item(kButton, "OK", IDOK, 208, 6, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "Cancel", IDCANCEL, 208, 24, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
        item(kButton, "&Setup...", psh1, 208, 46, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
    };
  }
  return d;
}

// Offers a message to the hook of the dialog being shown, provided both its flag and its pointer
// are set. Without a hook the result is 0, which print_proc reads as not handled.
UINT call_hook(PrintState* s, HWND dialog, UINT msg, WPARAM w, LPARAM l) {
  PRINTDLG* pd = s->pd;
  if (s->setup && (pd->Flags & PD_ENABLESETUPHOOK) && pd->lpfnSetupHook) return pd->lpfnSetupHook(dialog, msg, w, l);
  if (!s->setup && (pd->Flags & PD_ENABLEPRINTHOOK) && pd->lpfnPrintHook) return pd->lpfnPrintHook(dialog, msg, w, l);
  return 0;
}

BOOL print_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// Works on a copy of the parent's state, so Cancel changes nothing, and OK brings back only the
// device mode. PrintDlg calls it directly for PD_PRINTSETUP; the Setup button calls it with the
// Print dialog as owner.
int run_setup(HWND owner, PrintState* parent) {
  PrintState s = *parent;
  s.setup = true;
  PRINTDLG* pd = s.pd;
  bool custom = (pd->Flags & (PD_ENABLESETUPTEMPLATE | PD_ENABLESETUPTEMPLATEHANDLE)) != 0;
  int r = run_modal(print_table(s), owner, print_proc, &s, custom, pd->hInstance, pd->lpSetupTemplateName,
                    (pd->Flags & PD_ENABLESETUPTEMPLATEHANDLE) ? pd->hSetupTemplate : nullptr);
  if (r == IDOK) parent->mode = s.mode;
  return r;
}

// Serves both dialogs. WM_INITDIALOG delivers the PrintState in lparam and ties it to the window;
// later messages fetch it with state_of. Messages that come before that find no state and get the
// default handling.
BOOL print_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* s = static_cast<PrintState*>(state_of(dialog));
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<PrintState*>(lparam);
    remember_state(dialog, s);
    PRINTDLG* pd = s->pd;
    if (s->setup) {
      std::string entry = s->printer.device + " on " + s->printer.port;
      SendDlgItemMessage(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
      SendDlgItemMessage(dialog, cmb1, CB_SETCURSEL, 0, 0);
      CheckRadioButton(dialog, rad1, rad2, s->mode.dmOrientation == DMORIENT_LANDSCAPE ? rad2 : rad1);
    } else {
      // PD_PAGENUMS wins over PD_SELECTION when both are set; with neither, All is chosen.
      int range = (pd->Flags & PD_PAGENUMS) ? rad3 : (pd->Flags & PD_SELECTION) ? rad2 : rad1;
      CheckRadioButton(dialog, rad1, rad3, range);
      EnableWindow(GetDlgItem(dialog, rad2), !(pd->Flags & PD_NOSELECTION));
      bool pages = !(pd->Flags & PD_NOPAGENUMS);
      EnableWindow(GetDlgItem(dialog, rad3), pages);
      EnableWindow(GetDlgItem(dialog, edt1), pages);
      EnableWindow(GetDlgItem(dialog, edt2), pages);
      if (pages) {
        SetDlgItemInt(dialog, edt1, pd->nFromPage, FALSE);
        SetDlgItemInt(dialog, edt2, pd->nToPage, FALSE);
      }
      // The count comes from the device mode when the caller keeps it there, else from nCopies,
      // with 0 shown as 1.
      UINT copies = (pd->Flags & PD_USEDEVMODECOPIES) && s->mode.dmCopies > 0 ? static_cast<UINT>(s->mode.dmCopies)
                                                                              : (pd->nCopies ? pd->nCopies : 1);
      SetDlgItemInt(dialog, edt3, copies, FALSE);
      CheckDlgButton(dialog, chx1, (pd->Flags & PD_PRINTTOFILE) ? 1 : 0);
      CheckDlgButton(dialog, chx2, (pd->Flags & PD_COLLATE) ? 1 : 0);
      if (pd->Flags & PD_HIDEPRINTTOFILE) ShowWindow(GetDlgItem(dialog, chx1), SW_HIDE);
      else if (pd->Flags & PD_DISABLEPRINTTOFILE) EnableWindow(GetDlgItem(dialog, chx1), FALSE);
    }
    // The hook runs after the controls are filled, so it can change them, and it receives the
    // caller's PRINTDLG instead of the internal state.
    UINT hooked = call_hook(s, dialog, msg, wparam, reinterpret_cast<LPARAM>(pd));
    // TRUE lets the dialog manager set the initial focus. An enabled hook decides this itself, by
    // returning 0 when it has placed the focus.
    return (s->setup ? (pd->Flags & PD_ENABLESETUPHOOK) : (pd->Flags & PD_ENABLEPRINTHOOK)) ? (hooked ? TRUE : FALSE) : TRUE;
  }
  if (!s) return FALSE;
  if (msg == WM_DESTROY) {
    // The state is on a stack frame that ends soon after the dialog, so the window must not keep
    // the pointer.
    forget_state(dialog);
    return FALSE;
  }
  // A nonzero answer ends the handling here, so a hook can take over any command, OK included.
  if (call_hook(s, dialog, msg, wparam, lparam)) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  PRINTDLG* pd = s->pd;
  switch (LOWORD(wparam)) {
    case IDOK: {
      if (s->setup) {
        s->mode.dmOrientation = IsDlgButtonChecked(dialog, rad2) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        s->mode.dmFields |= DM_ORIENTATION;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      BOOL ok_from = TRUE, ok_to = TRUE, ok_copies = TRUE;
      UINT copies = GetDlgItemInt(dialog, edt3, &ok_copies, FALSE);
      // Returning without EndDialog keeps the dialog open for another try.
      if (!ok_copies || copies < 1 || copies > 999) {
        MessageBox(dialog, "The Copies field must contain a number from 1 to 999.", "Print", MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
      }
      // The bits this dialog decides are cleared first, so that an unticked box turns its flag
      // off. The result stays in a local until the page range has passed, which leaves pd->Flags
      // unchanged after a refusal.
      DWORD flags = pd->Flags & ~static_cast<DWORD>(PD_SELECTION | PD_PAGENUMS | PD_PRINTTOFILE | PD_COLLATE);
      if (IsDlgButtonChecked(dialog, rad3)) {
        UINT from = GetDlgItemInt(dialog, edt1, &ok_from, FALSE);
        UINT to = GetDlgItemInt(dialog, edt2, &ok_to, FALSE);
        // With limits 1 and 10, pages 3 to 7 pass, while 7 to 3, 0 to 5 and 3 to 11 are refused.
        if (!ok_from || !ok_to || from > to || from < pd->nMinPage || to > pd->nMaxPage) {
          std::string text = "The page range must be within " + std::to_string(pd->nMinPage) + " and " +
                             std::to_string(pd->nMaxPage) + ".";
          MessageBox(dialog, text.c_str(), "Print", MB_OK | MB_ICONEXCLAMATION);
          return TRUE;
        }
        pd->nFromPage = from;
        pd->nToPage = to;
        flags |= PD_PAGENUMS;
      } else if (IsDlgButtonChecked(dialog, rad2)) {
        flags |= PD_SELECTION;
      }
      if (IsDlgButtonChecked(dialog, chx1)) flags |= PD_PRINTTOFILE;
      if (IsDlgButtonChecked(dialog, chx2)) flags |= PD_COLLATE;
      pd->Flags = flags;
      if (pd->Flags & PD_USEDEVMODECOPIES) {
        s->mode.dmCopies = static_cast<int>(copies);
        s->mode.dmFields |= DM_COPIES;
        // The count now travels in the device mode, so the caller must not repeat the pages as
        // well.
        pd->nCopies = 1;
      } else {
        pd->nCopies = copies;
      }
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case psh1:
      if (!s->setup) run_setup(dialog, s);
      return TRUE;
  }
  return FALSE;
}

// Hands the chosen printer back: the two blocks, and a device context when asked.
BOOL finish(PRINTDLG* pd, const PrintState& s) {
  HGLOBAL mode = store_devmode(pd->hDevMode, s.mode);
  HGLOBAL names = make_devnames(s.printer, true);
  if (!mode || !names) {
    if (names) GlobalFree(names);
    set_error(CDERR_MEMALLOCFAILURE);
    return FALSE;
  }
  pd->hDevMode = mode;
  if (pd->hDevNames) GlobalFree(pd->hDevNames);
  pd->hDevNames = names;
  pd->hDC = nullptr;
  // PD_RETURNDC wins when both flags are set. pd already holds the new blocks here and keeps them
  // even if the context cannot be created.
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
    HDC dc = (pd->Flags & PD_RETURNDC)
                 ? CreateDC(s.printer.driver.c_str(), s.printer.device.c_str(), s.printer.port.c_str(), &s.mode)
                 : CreateIC(s.printer.driver.c_str(), s.printer.device.c_str(), s.printer.port.c_str(), &s.mode);
    if (!dc) {
      set_error(PDERR_CREATEICFAILURE);
      return FALSE;
    }
    pd->hDC = dc;
  }
  return TRUE;
}

}  // namespace

}  // namespace platform::commdlg

using namespace platform::commdlg;

QV_CAPI BOOL PrintDlg(PRINTDLG* pd) {
  // Cleared first, so that a cancelled dialog does not return FALSE with a stale code from an
  // earlier call.
  set_error(0);
  if (!pd) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (pd->lStructSize != sizeof(PRINTDLG)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (pd->hwndOwner && !IsWindow(pd->hwndOwner)) {
    set_error(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  PrintState s{pd, {}, {}, (pd->Flags & PD_PRINTSETUP) != 0};
  if (pd->Flags & PD_RETURNDEFAULT) {
    // This mode hands out new blocks, so both handles must come in null.
    if (pd->hDevMode || pd->hDevNames) {
      set_error(PDERR_RETDEFFAILURE);
      return FALSE;
    }
    s.printer = default_printer();
    s.mode = default_devmode(s.printer);
    return finish(pd, s);
  }
  if (pd->hDevNames) {
    if (!read_devnames(pd->hDevNames, &s.printer)) {
      set_error(PDERR_DNDMMISMATCH);
      return FALSE;
    }
  } else {
    s.printer = default_printer();
  }
  // Needs s.printer filled already, because its device name goes into the defaults that the
  // caller's block is laid over.
  s.mode = read_devmode(pd->hDevMode, s.printer);
  if (!pd->hDevMode) std::strncpy(s.mode.dmDeviceName, s.printer.device.c_str(), CCHDEVICENAME - 1);
  // With a minimum above the maximum, no range could get past the check behind OK, so the dialog
  // is not opened.
  if ((pd->Flags & PD_PAGENUMS) && pd->nMinPage > pd->nMaxPage) {
    set_error(PDERR_INITFAILURE);
    return FALSE;
  }
  int r;
  if (s.setup) {
    r = run_setup(pd->hwndOwner, &s);
  } else {
    bool custom = (pd->Flags & (PD_ENABLEPRINTTEMPLATE | PD_ENABLEPRINTTEMPLATEHANDLE)) != 0;
    r = run_modal(print_table(s), pd->hwndOwner, print_proc, &s, custom, pd->hInstance, pd->lpPrintTemplateName,
                  (pd->Flags & PD_ENABLEPRINTTEMPLATEHANDLE) ? pd->hPrintTemplate : nullptr);
  }
  if (r != IDOK) return FALSE;
  return finish(pd, s);
}
