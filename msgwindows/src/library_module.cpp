// The QVMSGPANE module: its exports and its string table. The message content services and
// the message windows are compiled into the one library and share this descriptor.
#include "msgwindows/editview.h"
#include "msgwindows/services.h"

#include <platform/module.h>
#include <win/user.h>

// The window classes of the message content services, registered when the library starts
// (the message content services define them; a program without them registers nothing).
__attribute__((weak)) BOOL RegisterSizeListClass();
__attribute__((weak)) void UnregisterSizeListClass();

namespace {

// Plain storage: the hooks run from the module's exit, which may come after the library's
// other static objects are gone.
constexpr int kMaxExitHooks = 16;
void (*g_exit_hooks[kMaxExitHooks])() = {};
int g_exit_hook_count = 0;

BOOL library_start(HINSTANCE, WORD, WORD, LPSTR) {
  if (RegisterSizeListClass != nullptr) RegisterSizeListClass();
  return TRUE;
}

int library_exit(int) {
  RunLibraryExitHooks();
  if (UnregisterSizeListClass != nullptr) UnregisterSizeListClass();
  return 1;
}

// CHANGEWINDOWSSTATUS lives in the message content services; a null entry is resolved from the
// module's own dynamic symbols.
const platform::ExportEntry kExports[] = {
    {0, "CHANGEWINDOWSSTATUS", nullptr},
    {0, "GETEDITVIEWOBJECT", reinterpret_cast<void*>(&GETEDITVIEWOBJECT)},
    {0, "FILTEREDITVIEWMSG", reinterpret_cast<void*>(&FILTEREDITVIEWMSG)},
    {0, "DLLGETCLASSOBJECT", reinterpret_cast<void*>(&DLLGETCLASSOBJECT)},
    {0, "DLLCANUNLOADNOW", reinterpret_cast<void*>(&DLLCANUNLOADNOW)},
    {0, "DLLREGISTERSERVER", reinterpret_cast<void*>(&DLLREGISTERSERVER)},
};

const platform::StringEntry kStrings[] = {
    {9, "Newsgroups: "},
    {18, "ShellExecute failed.  Error code: "},
    {26, "File does not exist!"},
    {53, "File to uuencode"},
    {70, "Description\tType/SubType\tSize\tFile Name"},
    {71, "Run attached application"},
    {76, "The operating system is out of memory or resources."},
    {78, "The specified file was not found."},
    {79, "The specified path was not found."},
    {80, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
    {81, "The operating system denied access to the specified file. "},
    {87, "Do you want to make a multi-part attachment?"},
    {99, "Open Attachment With"},
    {112, "Association incomplete"},
    {117, "Save uudecoded file as"},
    {206, "< None >"},
    {207, "Extract Encrypted / Compressed Content ?"},
    {309, "UUDecode failed!"},
    {368, "File already exists, Save As..."},
    {403, "Can't modify attachment type to multipart message type"},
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
    {15, "Reading ... %ld/%ld bytes"},
    {16, "Connecting ..."},
    {44, "New Mail #"},
    {45, "New Article #"},
    {51, "Signature file does not exist!    "},
    {57, "\r\n---------------End of Original Message-----------------\r\n"},
    {101, "High"},
    {108, "2 (High)"},
    {109, "3 (Normal)"},
    {110, "4 (Low)"},
    {115, "Low"},
    {116, "Normal"},
    {394, "Go to Confabula discussion, at %s"},
    {395, "&Go to Confabula Discussion"},
    {396, "Discussion"},
    {57345, "Ready"},
    {62033, "HTML Editor is not available\nOpening message with text editor instead."},
    {62034, "Failed: Too many files to attach at a time"},
};

size_t g_resource_count = 0;
const platform::ResourceEntry* g_resources = LibraryResources(&g_resource_count);

const platform::ModuleInfo kModule = {
    "QVMSGPANE", library_start, library_exit, nullptr, kExports, QV_ARRAY_LEN(kExports),
    g_resources, g_resource_count, kStrings, QV_ARRAY_LEN(kStrings),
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
