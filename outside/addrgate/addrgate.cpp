// ADDRGATE: a sample site address-check hook for the address book. CheckAddr rewrites the
// address text in its block in the header library's canonical form and gives addresses
// without a host the site's default domain (MAIL.CFG [AddressCheck] "DefaultDomain"). A text
// it cannot parse is left as it stands, never emptied; the block is enlarged when the
// canonical form is longer. It is built outside the default module folder, so a plain
// installation binds no hook; a site names it by absolute path in [AddressCheck].
#include <qvcore.h>
#include <qvheaders.h>

#include <platform/module.h>
#include <win/kernel.h>

#include <cstring>
#include <string>

QV_CAPI void CheckAddr(HWND hwnd, HGLOBAL block);

QV_CAPI void CheckAddr(HWND, HGLOBAL block) {
  const char* text = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
  if (!text) return;
  std::string original(text, strnlen(text, GlobalSize(block)));
  GlobalUnlock(block);
  if (original.empty()) return;
  char cfg[260] = "";
  QVCfgGetName("mail.exe", "MAIL", "MAIL.CFG", cfg, sizeof cfg);
  char domain[256] = "";
  GetPrivateProfileString("AddressCheck", "DefaultDomain", "", domain, sizeof domain, cfg);
  AddressNode* list = QVParseAddressList(nullptr, original.c_str(), domain[0] ? domain : nullptr, 0);
  if (!list || !QVIsValidAddressList(list)) {
    if (list) QVFreeAddress(list);
    return;
  }
  LONG need = QVAddressListLength(list) + 1;
  std::string canonical(static_cast<size_t>(need) + 1, '\0');
  bool ok = QVAppendAddressList(canonical.data(), static_cast<LONG>(canonical.size()), list) != 0;
  QVFreeAddress(list);
  if (!ok) return;
  canonical.resize(std::strlen(canonical.c_str()));
  if (canonical.empty()) return;
  if (GlobalSize(block) < canonical.size() + 1 &&
      !GlobalReAlloc(block, static_cast<DWORD>(canonical.size() + 1), GMEM_MOVEABLE | GMEM_ZEROINIT))
    return;
  char* out = static_cast<char*>(GlobalLock(block));
  if (!out) return;
  std::memcpy(out, canonical.c_str(), canonical.size() + 1);
  GlobalUnlock(block);
}

namespace {
const platform::ExportEntry kExports[] = {{0, "CheckAddr", reinterpret_cast<void*>(&CheckAddr)}};
const platform::ModuleInfo kModule = {"ADDRGATE", nullptr, nullptr, nullptr, kExports, 1, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
