// The QVMSGPANE module: its exports and its string table. The message content services and
// the message windows are compiled into the one library and share this descriptor.
#include "msgwindows/services.h"

#include <platform/module.h>

namespace {

// Plain storage: the hooks run from the module's exit, which may come after the library's
// other static objects are gone.
constexpr int kMaxExitHooks = 16;
void (*g_exit_hooks[kMaxExitHooks])() = {};
int g_exit_hook_count = 0;

int library_exit(int) {
  RunLibraryExitHooks();
  return 1;
}

// CHANGEWINDOWSSTATUS lives in the message content services; a null entry is resolved from the
// module's own dynamic symbols.
const platform::ExportEntry kExports[] = {
    {0, "CHANGEWINDOWSSTATUS", nullptr},
};

const platform::StringEntry kStrings[] = {
    {9, "Newsgroups: "},
    {10, "Location: "},
    {13, "@date@"},
    {14, "@time@"},
    {46, "file://localhost/"},
    {52, "\r\n------------------------\r\n"},
    {54, "Re: "},
    {55, "Fw: "},
    {68, "\"Routing List\""},
    {75, "Unknown Error"},
    {82, "Send Document "},
    {83, "Application is in use."},
    {84, "Failed to launch application."},
    {86, "Invalid address!"},
    {91, "--- End of Original Message"},
    {94, "Delete selected addresses?"},
    {97, "Failed to decode attachment: %s!"},
    {98, "The message cannot be sent: this attachment cannot be read or built: "},
    {118, "To: "},
    {120, "Cc: "},
    {121, "Bcc: "},
    {122, "Subject: "},
    {332, "This attachment is a pointer to the actual document.\n"},
    {333, "You can retrieve this attachment by  "},
    {334, "File name: "},
    {335, "File path: "},
    {336, "Host name: "},
    {337, "Expire: "},
    {409, "From: "},
    {410, "Date: "},
};

const platform::ModuleInfo kModule = {
    "QVMSGPANE", nullptr, library_exit, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,     0,       kStrings, QV_ARRAY_LEN(kStrings),
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

HINSTANCE GetLibraryInstance() { return g_registrar.instance(); }

void AtLibraryExit(void (*fn)()) {
  if (fn && g_exit_hook_count < kMaxExitHooks) g_exit_hooks[g_exit_hook_count++] = fn;
}

void RunLibraryExitHooks() {
  while (g_exit_hook_count > 0) {
    void (*fn)() = g_exit_hooks[--g_exit_hook_count];
    fn();
  }
}
