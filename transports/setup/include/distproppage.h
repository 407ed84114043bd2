// CDistPropPage: the base of every transport settings page. The setup program CARRIERCONF
// loads a support's settings-page library, asks it for pages ("GetPage", "CanGetSetUpPage"),
// hosts them in its network settings sheet and, when the sheet is confirmed, asks each page to
// apply (installed transports) or install (new ones) its settings. Page libraries are
// framework extension libraries linking this module, so the pages they make live in the
// setup program's sheet and are destroyed by it, through their virtual destructors, before
// their library is freed.
#pragma once

#include <afxall.h>

class QV_EXPORT CDistPropPage : public CPropertyPage {
  DECLARE_DYNAMIC(CDistPropPage)
 public:
  CDistPropPage(LPCSTR template_name, UINT caption_id);
  ~CDistPropPage() override;

  virtual void SetTransportName(const CString& name);
  virtual BOOL ChangeSettings() = 0;
  // Nonzero: the page wrote the new transport's settings and filled m_strTransport and
  // m_strCfgPath.
  virtual BOOL InstallTransport() = 0;
  // Unattended setup: the settings from an INI file (the page window does not exist).
  virtual BOOL InstallFromFile(LPCSTR ini_file);
  virtual BOOL CanRemove();
  virtual void ShowHelp() = 0;
  virtual BOOL SetRemoved(BOOL removed);
  virtual void SetExtraText(const CString& text);
  virtual CString GetExtraText();

  int16_t m_bInstalled;
  CString m_strTransport;
  CString m_strCfgPath;
  CString m_strSupport;
  CString m_strExtra;
  int16_t m_bRemoved;
};

// The two entries of a settings-page library.
typedef CDistPropPage* (*GETPAGE_PROC)(DWORD reserved);
typedef WORD (*CANGETSETUPPAGE_PROC)(WORD installed_count, WORD new_count);

namespace carrierconf {

// Outcomes of get_page.
constexpr int kPageMade = 0;
constexpr int kPageRefused = 1;
constexpr int kPageFailed = 2;

// The file name of a support's settings-page library: the name its transport library gives,
// taken beside the setup program when a file of that name is there, else as given; "" for
// none.
QV_EXPORT CString find_page_library(LPCSTR support);
// Loads it through QVCOMMON's loader; 0 on failure.
QV_EXPORT HINSTANCE load_page_library(LPCSTR file_name);

// One page for a support (installed: 1 for an installed transport, 0 for a new one). The
// library is loaded and its handle appended to libraries (also when the library refuses or
// fails after loading); pages is what the sheet holds already (for the library's count).
QV_EXPORT int get_page(LPCSTR support, int installed, const CPtrArray& pages, CPtrArray& libraries,
                       CDistPropPage** page);
// Destroys every page (virtual destructor) and only then frees every recorded library once.
QV_EXPORT void free_pages_then_libraries(CPtrArray& pages, CPtrArray& libraries);

}  // namespace carrierconf
