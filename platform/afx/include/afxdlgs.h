// Framework dialogs: the common dialogs and property sheets with their pages.
#pragma once

#include <afxext.h>
#include <win/commdlg.h>

#include <cstdint>
#include <vector>

// ======================================================================================
// Common dialogs
// ======================================================================================
class QV_EXPORT CCommonDialog : public CDialog {
  DECLARE_DYNAMIC(CCommonDialog)
 public:
  explicit CCommonDialog(CWnd* parent) : CDialog() { m_pParentWnd = parent; }
};

class QV_EXPORT CFileDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  // filter: "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||" as the framework wrote it.
  explicit CFileDialog(BOOL open_file_dialog, LPCSTR default_ext = nullptr, LPCSTR file_name = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                       CWnd* parent = nullptr);
  int DoModal() override;
  CString GetPathName() const { return CString(static_cast<LPCSTR>(m_szFileName)); }
  CString GetFileName() const { return CString(static_cast<LPCSTR>(m_szFileTitle)); }
  CString GetFileExt() const;
  CString GetFileTitle() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }

  OPENFILENAME m_ofn;
  BOOL m_bOpenFileDialog;
  CString m_strFilter;
  char m_szFileTitle[64];
  char m_szFileName[_MAX_PATH];
  CString m_strDefExt;
};

class QV_EXPORT CPrintDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CPrintDialog)
 public:
  explicit CPrintDialog(BOOL print_setup_only,
                        DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE | PD_NOSELECTION,
                        CWnd* parent = nullptr);
  int DoModal() override;
  BOOL GetDefaults();
  HDC CreatePrinterDC();
  HDC GetPrinterDC() const { return m_pd.hDC; }
  int GetCopies() const;
  BOOL PrintAll() const { return (m_pd.Flags & (PD_PAGENUMS | PD_SELECTION)) == 0; }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
  int GetFromPage() const { return m_pd.nFromPage; }
  int GetToPage() const { return m_pd.nToPage; }
  CString GetDeviceName() const;
  CString GetDriverName() const;
  CString GetPortName() const;
  LPDEVMODE GetDevMode() const;

  PRINTDLG m_pd;
};

class QV_EXPORT CFontDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFontDialog)
 public:
  explicit CFontDialog(LPLOGFONT initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS, CDC* printer = nullptr,
                       CWnd* parent = nullptr);
  int DoModal() override;
  void GetCurrentFont(LPLOGFONT font) { if (font) *font = m_lf; }
  CString GetFaceName() const { return CString(static_cast<LPCSTR>(m_lf.lfFaceName)); }
  int GetSize() const { return m_cf.iPointSize; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  int GetWeight() const { return m_lf.lfWeight; }
  BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
  BOOL IsItalic() const { return m_lf.lfItalic; }
  CHOOSEFONT m_cf;
  LOGFONT m_lf;
};

class QV_EXPORT CColorDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CColorDialog)
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
  int DoModal() override;
  COLORREF GetColor() const { return m_cc.rgbResult; }
  void SetCurrentColor(COLORREF c) { m_cc.rgbResult = c; m_cc.Flags |= CC_RGBINIT; }
  static COLORREF clrSavedCustom[16];
  CHOOSECOLOR m_cc;
};

// Modeless find and replace: the owner receives the registered "commdlg_FindReplace" message.
class QV_EXPORT CFindReplaceDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFindReplaceDialog)
 public:
  CFindReplaceDialog();
  BOOL Create(BOOL find_only, LPCSTR find_what, LPCSTR replace_with = nullptr, DWORD flags = FR_DOWN,
              CWnd* parent = nullptr);
  static CFindReplaceDialog* GetNotifier(LPARAM lparam);
  CString GetFindString() const { return CString(static_cast<LPCSTR>(m_szFindWhat)); }
  CString GetReplaceString() const { return CString(static_cast<LPCSTR>(m_szReplaceWith)); }
  BOOL SearchDown() const { return (m_fr.Flags & FR_DOWN) != 0; }
  BOOL FindNext() const { return (m_fr.Flags & FR_FINDNEXT) != 0; }
  BOOL MatchCase() const { return (m_fr.Flags & FR_MATCHCASE) != 0; }
  BOOL MatchWholeWord() const { return (m_fr.Flags & FR_WHOLEWORD) != 0; }
  BOOL ReplaceCurrent() const { return (m_fr.Flags & FR_REPLACE) != 0; }
  BOOL ReplaceAll() const { return (m_fr.Flags & FR_REPLACEALL) != 0; }
  BOOL IsTerminating() const { return (m_fr.Flags & FR_DIALOGTERM) != 0; }
  void PostNcDestroy() override;
  FINDREPLACE m_fr;
  char m_szFindWhat[128];
  char m_szReplaceWith[128];
};

// ======================================================================================
// Property sheets
// ======================================================================================
class CPropertySheet;

// A page of a property sheet: a child dialog made from its template, shown below the tab.
class QV_EXPORT CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  // The caption (tab text) is the string caption_id, else the template's caption.
  explicit CPropertyPage(UINT template_id, UINT caption_id = 0);
  explicit CPropertyPage(LPCSTR template_name, UINT caption_id = 0);
  ~CPropertyPage() override;

  void CancelToClose();     // OK becomes "Close", Cancel is disabled
  void SetModified(BOOL changed = TRUE);  // enables Apply Now
  virtual BOOL OnSetActive();   // TRUE to be shown (data exchange into the controls)
  virtual BOOL OnKillActive();  // FALSE keeps the page (a failed validation)
  void OnOK() override;         // the sheet's OK or Apply Now, after OnKillActive succeeded
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  CString m_strCaption;
  BOOL m_bChanged;
  CPropertySheet* m_pSheet;
  BOOL m_bFirstSetActive;

  // Creates the page's window inside the sheet (hidden).
  BOOL CreatePage(CPropertySheet* sheet);

 protected:
  void load_caption(UINT caption_id);
};

class QV_EXPORT CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  CPropertySheet();
  explicit CPropertySheet(UINT caption_id, CWnd* parent = nullptr, UINT select_page = 0);
  explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT select_page = 0);
  ~CPropertySheet() override;

  // Modal: IDOK or IDCANCEL; -1 when the sheet could not be made (no pages, no template).
  virtual int DoModal();
  // Modeless.
  BOOL Create(CWnd* parent = nullptr, DWORD style = WS_SYSMENU | WS_POPUP | WS_CAPTION | WS_VISIBLE, DWORD ex_style = 0);
  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return m_pages.GetSize(); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const { return GetPage(m_nCurPage); }
  int GetActiveIndex() const { return m_nCurPage; }
  int GetPageIndex(CPropertyPage* page) const;
  // Moves to another page: the current page must agree (OnKillActive) and the new one too
  // (OnSetActive). FALSE when either refuses or the index is bad.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  void SetTitle(LPCSTR title);
  void EndDialog(int result);
  // The rectangle of a page's tab (client coordinates of the sheet).
  CRect GetTabRect(int index) const;
  CRect GetPageRect() const { return m_rectPage; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  void OnOK();
  void OnCancel();
  void OnApplyNow();
  void OnHelp();
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnClose();
  int OnCreate(LPCREATESTRUCT cs);
  void OnSetFocus(CWnd* old);

  // Makes the pages' windows and lays the sheet out (its WM_INITDIALOG).
  BOOL InitSheet() { return build_sheet(); }

  CString m_strCaption;
  CPtrArray m_pages;  // CPropertyPage*
  CWnd* m_pParentWnd;
  int m_nCurPage;
  BOOL m_bModeless;
  int m_nModalResult;
  BOOL m_bEnded;
  HWND m_hWndTop;
  CRect m_rectPage;
  int m_cyTab;
  HFONT m_hFont;

 protected:
  BOOL build_sheet();
  void layout();
  void apply_changed_state();
  BOOL activate(int index, BOOL ask);
  std::vector<uint8_t>* m_template;
  friend class CPropertyPage;
  DECLARE_MESSAGE_MAP()
};
