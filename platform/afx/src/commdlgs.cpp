// The common dialogs over the layer's COMMDLG module.
#include <afxdlgs.h>

#include <cstring>

// Wraps the Windows common dialogs. Each constructor zeroes and fills the API structure held in
// the object, DoModal picks an owner window and passes that structure to the system call, and the
// accessors then read the results out of it. The structures point at buffers inside the same
// object, so it must stay in place while a dialog uses them. Find/replace differs: it is modeless,
// starts with Create and deletes itself when its window goes.
IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CPrintDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFontDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFindReplaceDialog, CCommonDialog)

namespace {
// Takes the given parent, or else the application's main window, then climbs past WS_CHILD
// windows, because a dialog should be owned by a top-level window. A control inside a view inside
// a frame thus yields the frame. The result is null when neither source has a window.
HWND owner_of(CWnd* parent, CObject* self) {
  HWND owner = parent ? qv_hwnd(parent) : nullptr;
  if (!owner) {
    CWinApp* app = AfxGetAppOf(self);
    if (app && app->m_pMainWnd) owner = qv_hwnd(app->m_pMainWnd);
  }
  while (owner && (::GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  return owner;
}
}  // namespace

// ---- CFileDialog ----
CFileDialog::CFileDialog(BOOL open_file_dialog, LPCSTR default_ext, LPCSTR file_name, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : CCommonDialog(parent), m_bOpenFileDialog(open_file_dialog) {
  memset(&m_ofn, 0, sizeof m_ofn);
  m_szFileName[0] = m_szFileTitle[0] = '\0';
  m_ofn.lStructSize = sizeof m_ofn;
  // This buffer works both ways: it supplies the initial name and receives the chosen path.
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = sizeof m_szFileName;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
  m_ofn.Flags = flags;
  if (default_ext) {
    m_strDefExt = default_ext;
    // The structure keeps only a pointer, so the text is held in a member that lives as long as
    // the dialog object.
    m_ofn.lpstrDefExt = m_strDefExt;
  }
  if (file_name) lstrcpyn(m_szFileName, file_name, sizeof m_szFileName);
  if (filter) {
    // "a|b|c|d||": the bars become the NULs the dialog takes.
    m_strFilter = filter;
    // The string now contains embedded NULs, so its text must be reached through this pointer;
    // measuring it as a C string would stop at the first part. "Text|*.txt||" becomes "Text",
    // "*.txt" and an empty string that ends the list.
    LPSTR p = m_strFilter.GetBuffer(0);
    for (int i = 0; p[i]; ++i)
      if (p[i] == '|') p[i] = '\0';
    m_ofn.lpstrFilter = p;
  }
}

int CFileDialog::DoModal() {
  m_ofn.hwndOwner = owner_of(m_pParentWnd, this);
  BOOL ok = m_bOpenFileDialog ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
  // Cancelling and a failure of the call both come back as IDCANCEL.
  return ok ? IDOK : IDCANCEL;
}

// Works on the title buffer the dialog fills, so it is empty until a file has been chosen. The
// last dot decides: "a.tar.gz" gives "gz" here and "a.tar" from GetFileTitle.
CString CFileDialog::GetFileExt() const {
  CString name = m_szFileTitle;
  int dot = name.ReverseFind('.');
  return dot >= 0 ? name.Mid(dot + 1) : CString();
}

CString CFileDialog::GetFileTitle() const {
  CString name = m_szFileTitle;
  int dot = name.ReverseFind('.');
  return dot >= 0 ? name.Left(dot) : name;
}

// ---- CPrintDialog ----
CPrintDialog::CPrintDialog(BOOL print_setup_only, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
  memset(&m_pd, 0, sizeof m_pd);
  m_pd.lStructSize = sizeof m_pd;
  // The setup dialog requests no device context; the full print dialog asks for one, returned in
  // m_pd.hDC.
  m_pd.Flags = flags | (print_setup_only ? PD_PRINTSETUP : PD_RETURNDC);
  m_pd.nCopies = 1;
  m_pd.nFromPage = m_pd.nMinPage = 1;
  m_pd.nToPage = m_pd.nMaxPage = 0xFFFF;
}

int CPrintDialog::DoModal() {
  // An owner already placed in m_pd is respected.
  if (!m_pd.hwndOwner) m_pd.hwndOwner = owner_of(m_pParentWnd, this);
  return ::PrintDlg(&m_pd) ? IDOK : IDCANCEL;
}

// PD_RETURNDEFAULT makes PrintDlg fill in the default printer without showing a dialog. The saved
// flags are put back afterwards, so a later DoModal does show one.
BOOL CPrintDialog::GetDefaults() {
  DWORD flags = m_pd.Flags;
  m_pd.Flags |= PD_RETURNDEFAULT;
  BOOL ok = ::PrintDlg(&m_pd);
  m_pd.Flags = flags;
  return ok;
}

// A DEVNAMES block starts with WORD offsets to the driver, device and port names, which fields 0,
// 1 and 2 select. The scan is limited to the rest of the block: at offset 40 of 64 bytes, at most
// 24 are read. The text is copied before the unlock, as the pointer is not valid to use
// afterwards.
static CString dev_name_field(HGLOBAL names, int field) {
  if (!names) return CString();
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(names));
  if (!p) return CString();
  DWORD size = GlobalSize(names);
  WORD off = reinterpret_cast<const WORD*>(p)[field];
  CString out;
  if (off < size) out = CString(reinterpret_cast<const char*>(p + off), (int)strnlen(reinterpret_cast<const char*>(p + off), size - off));
  GlobalUnlock(names);
  return out;
}

CString CPrintDialog::GetDriverName() const { return dev_name_field(m_pd.hDevNames, 0); }
CString CPrintDialog::GetDeviceName() const { return dev_name_field(m_pd.hDevNames, 1); }
CString CPrintDialog::GetPortName() const { return dev_name_field(m_pd.hDevNames, 2); }

// Returns with the block locked, so the caller must call GlobalUnlock on m_pd.hDevMode, as
// GetCopies does.
LPDEVMODE CPrintDialog::GetDevMode() const {
  return m_pd.hDevMode ? static_cast<LPDEVMODE>(GlobalLock(m_pd.hDevMode)) : nullptr;
}

HDC CPrintDialog::CreatePrinterDC() {
  if (!m_pd.hDevNames) return nullptr;
  // The lock is held across CreateDC because mode points into the block. Without a DEVMODE, null
  // selects the driver's defaults.
  const void* mode = m_pd.hDevMode ? GlobalLock(m_pd.hDevMode) : nullptr;
  m_pd.hDC = ::CreateDC(GetDriverName(), GetDeviceName(), GetPortName(), mode);
  if (m_pd.hDevMode) GlobalUnlock(m_pd.hDevMode);
  return m_pd.hDC;
}

int CPrintDialog::GetCopies() const {
  // With this flag the copy count lives in the DEVMODE, and a value below 1 there counts as one
  // copy. If no DEVMODE can be locked, nCopies is used.
  if (m_pd.Flags & PD_USEDEVMODECOPIES) {
    LPDEVMODE mode = GetDevMode();
    if (mode) {
      int copies = mode->dmCopies;
      GlobalUnlock(m_pd.hDevMode);
      return copies > 0 ? copies : 1;
    }
  }
  return m_pd.nCopies;
}

// ---- CFontDialog ----
CFontDialog::CFontDialog(LPLOGFONT initial, DWORD flags, CDC* printer, CWnd* parent) : CCommonDialog(parent) {
  memset(&m_cf, 0, sizeof m_cf);
  memset(&m_lf, 0, sizeof m_lf);
  m_cf.lStructSize = sizeof m_cf;
  m_cf.lpLogFont = &m_lf;
  m_cf.Flags = flags;
  if (initial) {
    // Working on a copy leaves the caller's LOGFONT untouched; the user's choice lands in m_lf.
    m_lf = *initial;
    m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
  }
  if (printer) {
    m_cf.hDC = qv_hdc(printer);
    // Printer fonts are listed from hDC, so the flag is set only together with it.
    m_cf.Flags |= CF_PRINTERFONTS;
  }
}

int CFontDialog::DoModal() {
  m_cf.hwndOwner = owner_of(m_pParentWnd, this);
  return ::ChooseFont(&m_cf) ? IDOK : IDCANCEL;
}

// ---- CColorDialog ----
COLORREF CColorDialog::clrSavedCustom[16] = {
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
  memset(&m_cc, 0, sizeof m_cc);
  m_cc.lStructSize = sizeof m_cc;
  // The custom colours are static, so edits made in one dialog appear in the next one.
  m_cc.lpCustColors = clrSavedCustom;
  m_cc.Flags = flags;
  // Black is 0 and skips this block; rgbResult is then already 0 from the memset.
  if (initial) {
    m_cc.rgbResult = initial;
    m_cc.Flags |= CC_RGBINIT;
  }
}

int CColorDialog::DoModal() {
  m_cc.hwndOwner = owner_of(m_pParentWnd, this);
  return ::ChooseColor(&m_cc) ? IDOK : IDCANCEL;
}

// ---- CFindReplaceDialog ----
CFindReplaceDialog::CFindReplaceDialog() : CCommonDialog(nullptr) {
  memset(&m_fr, 0, sizeof m_fr);
  m_szFindWhat[0] = m_szReplaceWith[0] = '\0';
  m_fr.lStructSize = sizeof m_fr;
  m_fr.lpstrFindWhat = m_szFindWhat;
  m_fr.wFindWhatLen = sizeof m_szFindWhat;
  m_fr.lpstrReplaceWith = m_szReplaceWith;
  m_fr.wReplaceWithLen = sizeof m_szReplaceWith;
  // Lets GetNotifier get from the structure back to this object.
  m_fr.lCustData = reinterpret_cast<LPARAM>(this);
}

BOOL CFindReplaceDialog::Create(BOOL find_only, LPCSTR find_what, LPCSTR replace_with, DWORD flags, CWnd* parent) {
  m_fr.Flags = flags;
  m_fr.hwndOwner = owner_of(parent, this);
  // FindText and ReplaceText need an owner, since their notifications are sent to it.
  if (!m_fr.hwndOwner) return FALSE;
  if (find_what) lstrcpyn(m_szFindWhat, find_what, sizeof m_szFindWhat);
  if (replace_with) lstrcpyn(m_szReplaceWith, replace_with, sizeof m_szReplaceWith);
  HWND h = find_only ? ::FindText(&m_fr) : ::ReplaceText(&m_fr);
  if (!h) return FALSE;
  // Subclassing routes the window's messages through this object, which is how PostNcDestroy comes
  // to run.
  return SubclassWindow(h);
}

// Expects the lParam of the registered find/replace message, which points to the FINDREPLACE set
// up in the constructor. Null gives null.
CFindReplaceDialog* CFindReplaceDialog::GetNotifier(LPARAM lparam) {
  auto* fr = reinterpret_cast<LPFINDREPLACE>(lparam);
  return fr ? reinterpret_cast<CFindReplaceDialog*>(fr->lCustData) : nullptr;
}

// The object must come from new, and no pointer to it may be used once its window is destroyed.
void CFindReplaceDialog::PostNcDestroy() { delete this; }
