// Extension libraries: the chain of CDynLinkLibrary objects whose modules every module
// searches for resources, and whose run-time classes the host can create.
#include <afxext.h>

#include "afx_internal.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace qv_afx {
std::vector<CRuntimeClass*> registered_classes();
namespace {
std::vector<CDynLinkLibrary*>& libraries() {
  static std::vector<CDynLinkLibrary*> all;  // the library's own: it goes when the library is unloaded
  return all;
}
}  // namespace
}  // namespace qv_afx

IMPLEMENT_DYNAMIC(CDynLinkLibrary, CCmdTarget)

BOOL AfxInitExtensionModuleAt(AFX_EXTENSION_MODULE& state, HINSTANCE module, const void* address_in_module) {
  if (!module) return FALSE;
  Dl_info info;
  state.hModule = module;
  state.hResource = module;
  // The load address identifies the module later, when GetClasses compares it with the address of
  // each class. Without an address in the module it stays null, and GetClasses then adds nothing.
  state.pModuleBase = (address_in_module && dladdr(address_in_module, &info)) ? info.dli_fbase : nullptr;
  state.bInitialized = TRUE;
  return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
  auto& all = qv_afx::libraries();
  // The matches are collected first because each delete erases an entry from the vector being
  // searched.
  std::vector<CDynLinkLibrary*> mine;
  for (CDynLinkLibrary* l : all)
    if (l->m_pState == &state) mine.push_back(l);
  for (CDynLinkLibrary* l : mine) delete l;
  state.pLibrary = nullptr;
  state.bInitialized = FALSE;
}

// Copies the handles out of state, so AfxInitExtensionModuleAt has to fill it first.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_pModuleBase(state.pModuleBase), m_pState(&state) {
  qv_afx::libraries().push_back(this);
  if (m_hResource) qv_afx::resource_modules().push_back(m_hResource);
  state.pLibrary = this;
}

CDynLinkLibrary::~CDynLinkLibrary() {
  auto& all = qv_afx::libraries();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  auto& mods = qv_afx::resource_modules();
  // Searches from the back so that only the latest entry goes: with A, B, A the last A is erased
  // and the first still serves its own library. std::next(it).base() turns the reverse iterator
  // into a forward one for the same element.
  auto it = std::find(mods.rbegin(), mods.rend(), m_hResource);
  if (it != mods.rend()) mods.erase(std::next(it).base());
  if (m_pState && m_pState->pLibrary == this) m_pState->pLibrary = nullptr;
}

// A CRuntimeClass is static data in the module that defines it, so dladdr on its address gives
// that module's load base.
void CDynLinkLibrary::GetClasses(CPtrList& classes) const {
  if (!m_pModuleBase) return;
  for (CRuntimeClass* c : qv_afx::registered_classes()) {
    Dl_info info;
    if (dladdr(c, &info) && info.dli_fbase == m_pModuleBase) classes.AddTail(c);
  }
}

void AfxGetDynLinkLibraries(CPtrList& list) {
  for (CDynLinkLibrary* l : qv_afx::libraries()) list.AddTail(l);
}
