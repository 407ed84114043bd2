// Process-wide framework state: the application objects, the running task's application,
// and the resource search through the extension libraries.
#include "afx_internal.h"

#include <platform/sched.h>

#include <algorithm>

namespace qv_afx {

// Keeps the list of application objects, a per-task slot for the running task's application, and
// the modules searched for resources. AfxGetTaskApp reads the slot and falls back to the list, and
// AfxGetTaskResourceHandle turns that application into a module. Both resource searches try the
// caller's module, then the registered modules newest first, then the task's module.
std::vector<AppRecord>& all_apps() {
  static std::vector<AppRecord> apps;  // the library's own: it goes when the library is unloaded
  return apps;
}

std::vector<HINSTANCE>& resource_modules() {
  static std::vector<HINSTANCE> mods;  // the library's own: it goes when the library is unloaded
  return mods;
}

namespace {
int task_app_slot() {
  // The slot is registered once, on first use, and its number is shared by the getter and the
  // setter.
  static int slot = platform::register_task_slot(nullptr);
  return slot;
}
}  // namespace

CWinApp* task_app() {
  platform::Task* t = platform::task_of_this_thread();
  if (!t) return nullptr;
  CWinApp* app = static_cast<CWinApp*>(platform::task_slot(t, task_app_slot()));
  if (!app) return nullptr;
  // The slot's pointer can outlive the application, so it is compared with the list before anyone
  // may use it.
  for (const AppRecord& r : all_apps())
    if (r.app == app) return app;
  return nullptr;  // the application object went away
}

void set_task_app(CWinApp* app) { platform::set_task_slot(platform::current_task(), task_app_slot(), app); }

}  // namespace qv_afx

using namespace qv_afx;

CWinApp* AfxGetTaskApp() {
  if (CWinApp* app = task_app()) return app;
  // The newest application that is not a library's is preferred. With library applications alone
  // the newest of them is returned, and with none, null.
  auto& apps = all_apps();
  for (auto it = apps.rbegin(); it != apps.rend(); ++it)
    if (!it->dll) return it->app;
  return apps.empty() ? nullptr : apps.back().app;
}

HINSTANCE AfxGetTaskResourceHandle() {
  CWinApp* app = AfxGetTaskApp();
  for (const AppRecord& r : all_apps()) {
    if (r.app == app) {
      // A resource module set on the slot overrides the instance. If both are null the loop goes
      // on and the result is the program's own module.
      if (r.slot->resource) return r.slot->resource;
      if (r.slot->instance) return r.slot->instance;
    }
  }
  return GetModuleHandle(nullptr);
}

HINSTANCE AfxFindResourceHandleIn(HINSTANCE first, LPCSTR name, LPCSTR type) {
  if (first && FindResource(first, name, type)) return first;
  auto& mods = resource_modules();
  for (auto it = mods.rbegin(); it != mods.rend(); ++it)
    if (FindResource(*it, name, type)) return *it;
  HINSTANCE task = AfxGetTaskResourceHandle();
  if (task && task != first && FindResource(task, name, type)) return task;
  // Nothing was found, yet a module is still returned, so a non-null result does not prove that
  // the resource exists.
  return first ? first : task;
}

int AfxLoadStringIn(HINSTANCE first, UINT id, LPSTR buffer, UINT size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  // A length of 0 counts as not found, so an empty string resource lets the search go on.
  int n = first ? LoadString(first, id, buffer, static_cast<int>(size)) : 0;
  if (n > 0) return n;
  auto& mods = resource_modules();
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
    n = LoadString(*it, id, buffer, static_cast<int>(size));
    if (n > 0) return n;
  }
  HINSTANCE task = AfxGetTaskResourceHandle();
  if (task && task != first) {
    n = LoadString(task, id, buffer, static_cast<int>(size));
    if (n > 0) return n;
  }
  // The framework's own strings come last, so an application can replace one by using the same id.
  if (HINSTANCE afx = afx_instance()) {
    n = LoadString(afx, id, buffer, static_cast<int>(size));
    if (n > 0) return n;
  }
  buffer[0] = '\0';
  return 0;
}
