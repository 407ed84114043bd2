// The settings-page base and the setup program's side of the page contract: finding a
// support's page library, loading it, asking it for a page, and tearing pages down before
// their libraries go.
#include "setup_internal.h"

#include <carriermgr.h>
#include <qvcommon.h>
#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/module.h>

// Supplies the default behaviour of settings pages and fetches pages from the libraries of the
// supports. get_page finds and loads a library, notes its handle in the caller's list and only
// then asks for a page, so a later failure still leaves the handle to be released.
// free_pages_then_libraries is the matching end for both lists.
IMPLEMENT_DYNAMIC(CDistPropPage, CPropertyPage)

CDistPropPage::CDistPropPage(LPCSTR template_name, UINT caption_id)
    : CPropertyPage(template_name, caption_id), m_bInstalled(1), m_bRemoved(0) {}

CDistPropPage::~CDistPropPage() = default;

void CDistPropPage::SetTransportName(const CString& name) { m_strTransport = name; }
BOOL CDistPropPage::InstallFromFile(LPCSTR) { return 0; }
BOOL CDistPropPage::CanRemove() { return 1; }
BOOL CDistPropPage::SetRemoved(BOOL removed) {
  m_bRemoved = static_cast<int16_t>(removed);
  return removed;
}
void CDistPropPage::SetExtraText(const CString& text) { m_strExtra = text; }
CString CDistPropPage::GetExtraText() { return m_strExtra; }

namespace carrierconf {

// Takes the file name from the reported path and prefers such a file beside the program itself.
// Otherwise the reported path is returned as it is; an empty result means there is no library
// name.
CString find_page_library(LPCSTR support) {
  char answer[260] = "";
  if (!support || !CALL_GETXPTUIDLLNAME(support, answer, sizeof answer) || !answer[0]) return CString();
  char file[260] = "";
  if (!QV_GETFILENAME(answer, file) || !file[0]) return CString();
  char self[260] = "";
  GetModuleFileName(module_instance(), self, sizeof self);
  char dir[260] = "";
  if (self[0] && QV_GETFILEPATH(self, dir)) {
    char beside[300];
    if (QV_BUILDFILENAME(beside, dir, file, sizeof beside) && QV_FILEEXISTS(beside, 1)) return CString(beside);
  }
  return CString(answer);
}

HINSTANCE load_page_library(LPCSTR file_name) {
  WORD error = 0;
  HINSTANCE lib = QVLOADLIBRARY(file_name, 1, &error);
  return error == 0 ? lib : nullptr;
}

int get_page(LPCSTR support, int installed, const CPtrArray& pages, CPtrArray& libraries, CDistPropPage** page) {
  *page = nullptr;
  CString file = find_page_library(support);
  if (file.IsEmpty()) return kPageFailed;
  HINSTANCE lib = load_page_library(file);
  if (!lib) return kPageFailed;
  libraries.Add(lib);
  // A page for an installed transport skips this question.
  if (!installed) {
    auto can = reinterpret_cast<CANGETSETUPPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib, "CanGetSetUpPage")));
    if (!can) return kPageFailed;
    WORD counts[2] = {0, 0};
    for (int i = 0; i < pages.GetSize(); ++i) {
      auto* p = static_cast<CDistPropPage*>(pages.GetAt(i));
      // Counts only pages of the same support. With two installed and one new, the library is
      // asked can(2, 1).
      if (p && p->m_strSupport == support) ++counts[p->m_bInstalled ? 0 : 1];
    }
    if (!can(counts[0], counts[1])) return kPageRefused;
  }
  auto get = reinterpret_cast<GETPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib, "GetPage")));
  if (!get) return kPageFailed;
  CDistPropPage* made = get(0);
  if (!made) return kPageFailed;
  made->m_bInstalled = static_cast<int16_t>(installed ? 1 : 0);
  made->m_strSupport = support;
  *page = made;
  return kPageMade;
}

// A page's code, its destructor included, lies in its library, so the pages must go first.
// Emptying both lists makes a second call harmless.
void free_pages_then_libraries(CPtrArray& pages, CPtrArray& libraries) {
  for (int i = 0; i < pages.GetSize(); ++i) delete static_cast<CDistPropPage*>(pages.GetAt(i));
  pages.RemoveAll();
  for (int i = 0; i < libraries.GetSize(); ++i) FreeLibrary(static_cast<HINSTANCE>(libraries.GetAt(i)));
  libraries.RemoveAll();
}

}  // namespace carrierconf
