// What the common dialogs share: the per-task last error, running a dialog from a built-in
// template or the caller's own, the dialog's state, and the module's descriptor.
#include "commdlg_private.h"

#include <platform/module.h>
#include <platform/sched.h>
#include <win/module.h>
#include <win/ver.h>

#include <cstring>
#include <vector>

namespace platform::commdlg {

namespace {

// Names the window property that holds a dialog's state pointer. The set, get and remove helpers
// must agree on this string, or a dialog procedure finds no state.
const char* kStateProp = "QvCommDlgState";

// The function-local static registers the slot once, on first use, and later calls return the same
// number. The callback frees the DWORD that set_error allocates, so only a heap-allocated DWORD
// may be stored in this slot.
int error_slot() {
  static int slot = register_task_slot([](void* p) { delete static_cast<DWORD*>(p); });
  return slot;
}

// Must stay above kResources: objects in one source file are initialised in order of definition,
// and kResources copies this vector's data pointer and size.
const std::vector<uint8_t> kVersion = [] {
  platform::VersionInfo v;
  v.file_version[0] = v.product_version[0] = 3;
  v.file_version[1] = v.product_version[1] = 10;
  v.strings = {{"FileDescription", "Common Dialogs DLL"}, {"FileVersion", "3.10"}, {"InternalName", "COMMDLG"},
               {"OriginalFilename", "COMMDLG.DLL"}};
  return platform::version_resource(v);
}();

const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kVersion.data(), kVersion.size()},
};

// The numbers have gaps (2 is followed by 5), so they are not array positions; a new entry must
// not renumber the others.
const platform::ExportEntry kExports[] = {
    {1, "GetOpenFileName", reinterpret_cast<void*>(&GetOpenFileName)},
    {2, "GetSaveFileName", reinterpret_cast<void*>(&GetSaveFileName)},
    {5, "ChooseColor", reinterpret_cast<void*>(&ChooseColor)},
    {11, "FindText", reinterpret_cast<void*>(&FindText)},
    {12, "ReplaceText", reinterpret_cast<void*>(&ReplaceText)},
    {15, "ChooseFont", reinterpret_cast<void*>(&ChooseFont)},
    {20, "PrintDlg", reinterpret_cast<void*>(&PrintDlg)},
    {26, "CommDlgExtendedError", reinterpret_cast<void*>(&CommDlgExtendedError)},
    {27, "GetFileTitle", reinterpret_cast<void*>(&GetFileTitle)},
};

const platform::ModuleInfo kModule = {
    "COMMDLG", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), kResources, QV_ARRAY_LEN(kResources),
    nullptr, 0,
};

// Defined after kModule, whose address it takes during static initialisation;
// module_instance_handle reads the instance back from it.
platform::ModuleRegistrar kRegistrar(&kModule);

// Returns a movable global block that the caller must free, or nullptr when the table builds to
// nothing or the allocation fails. A movable block has an address only while locked, hence the
// lock around the copy.
HGLOBAL block_of(const dialog_template::Dialog& table) {
  std::vector<uint8_t> bytes = dialog_template::build(table);
  if (bytes.empty()) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

}  // namespace

// The slot starts out null, so the first call in a task allocates the value and later calls
// overwrite it. Passing 0 clears the error, which the dialog entry points do before validating
// their arguments.
void set_error(DWORD error) {
  Task* t = current_task();
  auto* e = static_cast<DWORD*>(task_slot(t, error_slot()));
  if (!e) {
    e = new DWORD(0);
    set_task_slot(t, error_slot(), e);
  }
  *e = error;
}

// A task that has never set an error reads as 0. Reading neither allocates nor clears the value.
DWORD last_error() {
  auto* e = static_cast<DWORD*>(task_slot(current_task(), error_slot()));
  return e ? *e : 0;
}

HINSTANCE module_instance_handle() { return kRegistrar.instance(); }

void* state_of(HWND dialog) { return GetProp(dialog, kStateProp); }
void remember_state(HWND dialog, void* state) { SetProp(dialog, kStateProp, state); }
void forget_state(HWND dialog) { RemoveProp(dialog, kStateProp); }

// Picks one of three template sources: the caller's block, the caller's named resource, or the
// built-in table. The state pointer travels as the lParam of WM_INITDIALOG, where the procedure
// must store it with remember_state.
int run_modal(const dialog_template::Dialog& table, HWND owner, DLGPROC proc, void* state, bool use_custom,
              HINSTANCE custom_instance, LPCSTR custom_name, HGLOBAL custom_block) {
  int r;
  if (use_custom && custom_block) {
    r = DialogBoxIndirectParam(custom_instance, custom_block, owner, proc, reinterpret_cast<LPARAM>(state));
  } else if (use_custom) {
    // Looked up first so that a missing template reports its own error instead of the general
    // CDERR_DIALOGFAILURE below.
    if (!custom_name || !FindResource(custom_instance, custom_name, RT_DIALOG)) {
      set_error(CDERR_FINDRESFAILURE);
      return -1;
    }
    r = DialogBoxParam(custom_instance, custom_name, owner, proc, reinterpret_cast<LPARAM>(state));
  } else {
    HGLOBAL h = block_of(table);
    if (!h) {
      set_error(CDERR_MEMALLOCFAILURE);
      return -1;
    }
    r = DialogBoxIndirectParam(module_instance_handle(), h, owner, proc, reinterpret_cast<LPARAM>(state));
    // DialogBoxIndirectParam returns only after the dialog has ended, so the template block is no
    // longer needed.
    GlobalFree(h);
  }
  // Only -1 is overwritten; for other results, an error the procedure set itself, such as
  // FNERR_BUFFERTOOSMALL, survives.
  if (r == -1) set_error(CDERR_DIALOGFAILURE);
  return r;
}

// Returns while the dialog is still open, so state must outlive this call and cannot be a local of
// the caller.
HWND run_modeless(const dialog_template::Dialog& table, HWND owner, DLGPROC proc, void* state, bool use_custom,
                  HINSTANCE custom_instance, LPCSTR custom_name) {
  HWND h = nullptr;
  if (use_custom) {
    if (!custom_name || !FindResource(custom_instance, custom_name, RT_DIALOG)) {
      set_error(CDERR_FINDRESFAILURE);
      return nullptr;
    }
    h = CreateDialogParam(custom_instance, custom_name, owner, proc, reinterpret_cast<LPARAM>(state));
  } else {
    std::vector<uint8_t> bytes = dialog_template::build(table);
    if (!bytes.empty()) {
      h = CreateDialogIndirectParam(module_instance_handle(), bytes.data(), owner, proc, reinterpret_cast<LPARAM>(state));
    }
  }
  if (!h) set_error(CDERR_DIALOGFAILURE);
  return h;
}

dialog_template::Item item(BYTE cls, const char* text, WORD id, int x, int y, int cx, int cy, DWORD style) {
  return dialog_template::control(cls, text, id, x, y, cx, cy, style | WS_CHILD | WS_VISIBLE);
}

// Text beyond 1023 characters is cut to fit the buffer and its terminator.
std::string item_text(HWND dialog, int id) {
  char buf[1024];
  GetDlgItemText(dialog, id, buf, sizeof buf);
  return buf;
}

}  // namespace platform::commdlg

QV_CAPI DWORD CommDlgExtendedError(void) { return platform::commdlg::last_error(); }
