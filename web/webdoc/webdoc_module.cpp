// The QVWEBDOC module: the cookie jar's classes by ordinal, the stack notice at start-up and
// exit. The retrieval classes and the HTML engine come in with it.
#include "cookie.h"
#include "stack_notice.h"

#include <platform/module.h>

namespace {

qvhelpers::StackNotice g_stack_notice;

BOOL webdoc_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_stack_notice.attach(instance);
  return TRUE;
}

int webdoc_wep(int) {
  g_stack_notice.detach();
  return 1;
}

// Class members by ordinal: the proc is found by the member's symbol in this module.
const platform::ExportEntry kExports[] = {
    {606, "_ZN12CQVCookieJarC1Ev", nullptr},
    {608, "_ZN12CQVCookieJarD1Ev", nullptr},
    {609, "_ZN12CQVCookieJar13AddFromHeaderERK6CQVURLPKc", nullptr},
    {610, "_ZN12CQVCookieJar11BuildHeaderER9CQVSTRINGRK6CQVURLt", nullptr},
    {616, "_ZN12CQVCookieJar4LoadERSi", nullptr},
    {619, "_ZN12CQVCookieJar4SaveERSo", nullptr},
    {641, "_ZN9CQVCookieC1ERK6CQVURLPKc", nullptr},
    {642, "_ZN9CQVCookieC1EPc", nullptr},
    {654, "_ZN9CQVCookieD1Ev", nullptr},
};
const platform::ModuleInfo kInfo = {"QVWEBDOC", webdoc_lib_main, webdoc_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                    nullptr, 0, nullptr, 0};
platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
