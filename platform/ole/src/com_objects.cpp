// Objects of in-process servers: the OLE version, per-task initialisation and CoCreateInstance
// through the registration database's InprocServer key and the server's DllGetClassObject.
#include "compobj.h"

#include <platform/ascii.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/shellapi.h>
#include <win/tasks.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Creates in-process COM objects for the calling task. CoInitialize and CoUninitialize keep a
// per-task count, and CoCreateInstance refuses to work while it is zero. CoCreateInstance turns
// the class id into a registry key, loads the server named there, gets a class factory from it and
// lets that factory make the object. Each success adds one library handle to the task's list, and
// the last CoUninitialize frees them all.
struct TaskState {
  int initialised = 0;
  std::vector<HINSTANCE> servers;  // loaded by CoCreateInstance, freed with the last CoUninitialize
};

// Guards tasks() and is held just for map access, not while a library loads, unloads or runs its
// own code.
std::mutex g_mutex;
std::map<HTASK, TaskState>& tasks() {
  // Allocated once and not destroyed, so it stays usable during static destruction.
  static auto* t = new std::map<HTASK, TaskState>;
  return *t;
}
std::atomic<DWORD> g_version_override{0};

using GetClassObjectFn = LONG (*)(const CompObjGuid* clsid, const CompObjGuid* iid, LPVOID* object);

// The file named by the class's InprocServer key, reduced to its file name; "" when none.
std::string server_file(const CompObjGuid& clsid) {
  // 38 characters of braces, digits and dashes, plus the NUL.
  char id[39];
  compobj::guid_text(clsid, id);
  std::string key = std::string("CLSID\\") + id + "\\InprocServer";
  char value[260] = {};
  LONG size = sizeof value;
  if (RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return {};
  std::string file = value;
  // "C:\APP\SRV.DLL" becomes "SRV.DLL"; the colon also covers "C:SRV.DLL".
  size_t cut = file.find_last_of("\\/:");
  if (cut != std::string::npos) file = file.substr(cut + 1);
  return file;
}

}  // namespace

namespace compobj {

void guid_text(const CompObjGuid& id, char out[39]) {
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(id.data1),
                id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5],
                id.data4[6], id.data4[7]);
}

namespace testing {
void set_build_version(DWORD version) { g_version_override = version; }
}  // namespace testing

}  // namespace compobj

QV_CAPI DWORD CoBuildVersion(void) {
  DWORD v = g_version_override;
  return v ? v : (static_cast<DWORD>(COMPOBJ_BUILD_MAJOR) << 16) | COMPOBJ_BUILD_MINOR;
}

QV_CAPI LONG CoInitialize(LPVOID) {
  std::lock_guard<std::mutex> g(g_mutex);
  return tasks()[GetCurrentTask()].initialised++ == 0 ? COMPOBJ_S_OK : COMPOBJ_S_FALSE;
}

QV_CAPI void CoUninitialize(void) {
  std::vector<HINSTANCE> servers;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = tasks().find(GetCurrentTask());
    if (it == tasks().end()) return;
    // Nested calls only count down.
    if (--it->second.initialised > 0) return;
    servers = std::move(it->second.servers);
    tasks().erase(it);
  }
  // Freed after the lock is dropped, because g_mutex is not recursive and unloading may run
  // library code.
  for (HINSTANCE lib : servers) FreeLibrary(lib);
}

QV_CAPI LONG CoCreateInstance(const CompObjGuid* clsid, LPVOID outer, DWORD cls_context, const CompObjGuid* iid,
                              LPVOID* object) {
  if (!object) return COMPOBJ_E_INVALIDARG;
  *object = nullptr;
  if (!clsid || !iid) return COMPOBJ_E_INVALIDARG;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    auto it = tasks().find(GetCurrentTask());
    if (it == tasks().end() || it->second.initialised == 0) return COMPOBJ_CO_E_NOTINITIALIZED;
  }
  if (!(cls_context & COMPOBJ_CLSCTX_INPROC_SERVER)) return COMPOBJ_REGDB_E_CLASSNOTREG;
  std::string file = server_file(*clsid);
  if (file.empty()) return COMPOBJ_REGDB_E_CLASSNOTREG;
  HINSTANCE lib = LoadLibrary(file.c_str());
  // Handles up to 32 are LoadLibrary error codes.
  if (reinterpret_cast<uintptr_t>(lib) <= 32) return COMPOBJ_CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  // Stays the result when the library has no DllGetClassObject.
  LONG hr = COMPOBJ_CO_E_ERRORINDLL;
  if (get) {
    CompObjClassFactory* factory = nullptr;
    hr = get(clsid, &CompObjIID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
    if (hr >= 0 && factory && factory->table) {
      hr = factory->table->CreateInstance(factory, outer, iid, object);
      // The factory is released whether or not it made an object.
      factory->table->Release(factory);
      if (hr >= 0 && !*object) hr = COMPOBJ_E_NOINTERFACE;
    } else if (hr >= 0) {
      hr = COMPOBJ_E_NOINTERFACE;
    }
  }
  if (hr < 0) {
    *object = nullptr;
    FreeLibrary(lib);
    return hr;
  }
  std::lock_guard<std::mutex> g(g_mutex);
  // The object's code lives in this library, so it must stay loaded.
  tasks()[GetCurrentTask()].servers.push_back(lib);
  return hr;
}
