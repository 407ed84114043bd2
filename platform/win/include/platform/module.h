// How a library or program of the suite describes itself to the layer's module manager.
//
// Each shared library holds exactly one QV_MODULE definition. When the library is loaded (by
// LoadLibrary, or by the dynamic linker because another module links it) the descriptor is
// registered; the module's LibMain runs at its first load and its WEP at its last free,
// GetProcAddress resolves names and ordinals through its export table, and its resources
// (string tables, dialog templates, menus, accelerators, bitmaps) are found by FindResource
// and LoadString through its resource table.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// One export: its ordinal (0 when it has none) and its name as callers spell it. A null proc
// is resolved by looking the name up in the module's own dynamic symbols, so a table can list
// functions of the module without linking against them.
struct ExportEntry {
  WORD ordinal;
  const char* name;
  void* proc;
};

// One raw resource: its type (RT_* number or a name), its id (number or name) and its bytes
// in the binary layout Windows used for that type.
struct ResourceEntry {
  LPCSTR type;
  LPCSTR name;
  const void* data;
  size_t size;
};

// A string-table entry; the module manager builds the RT_STRING blocks from these (a block
// holds ids 16*(n-1) .. 16*n-1 as byte-counted strings, so a raw block keeps at most 255
// characters of a string; LoadString returns the whole text).
struct StringEntry {
  UINT id;
  const char* text;
};

typedef BOOL (*LibMainProc)(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR cmd_line);
typedef int (*WepProc)(int exit_type);
typedef int (*WinMainProc)(HINSTANCE instance, HINSTANCE previous, LPSTR cmd_line, int show);

struct ModuleInfo {
  const char* name;          // module name without extension, upper case: "QVHELPERS"
  LibMainProc lib_main;      // null: nothing to run at start
  WepProc wep;               // null: nothing to run at exit
  WinMainProc win_main;      // programs only: what WinExec starts as a new task
  const ExportEntry* exports;
  size_t export_count;
  const ResourceEntry* resources;
  size_t resource_count;
  const StringEntry* strings;
  size_t string_count;
};

// Called by the registrar below; returns the module's instance handle.
QV_EXPORT HINSTANCE register_module(const ModuleInfo* info, void* address_in_module);
QV_EXPORT void unregister_module(const ModuleInfo* info);
// The instance handle of a registered descriptor (nullptr when unknown).
QV_EXPORT HINSTANCE module_instance(const ModuleInfo* info);
QV_EXPORT const ModuleInfo* module_info(HINSTANCE instance);
// The program entry of a module that can be started as a task (looked up by name, e.g.
// "CARRIERCONF"), or nullptr.
// A registered program module is used first; otherwise lib<name>.so is loaded and kept loaded
// when it has a win_main (and freed again when it has none).
QV_EXPORT const ModuleInfo* find_program_module(const char* name);
// The module that stands for the process's program: the executable's own registered program
// module when it has one, else a default module named after the executable (file
// /proc/self/exe). GetModuleHandle(NULL) gives it for a task with no program module of its own.
QV_EXPORT HINSTANCE process_module();
// True for the handle of a registered (loaded) module.
QV_EXPORT bool is_module(HINSTANCE instance);
// The module's name (upper case, no extension), "" for an unknown handle.
QV_EXPORT const char* module_name(HINSTANCE instance);
// The C functions the module's file exports by symbol, sorted (C++ and reserved names left
// out). GetProcAddress falls back to these, regardless of case, for modules such as KERNEL
// and USER whose functions are exported under their mixed-case Windows names.
QV_EXPORT std::vector<std::string> module_symbols(HINSTANCE instance);
// The folders of QV_MODULE_PATH (colon-separated, empty entries skipped), in order.
QV_EXPORT std::vector<std::string> module_path_folders();

// Static registrar: constructed when the shared object is loaded, destroyed when unloaded.
class ModuleRegistrar {
 public:
  explicit ModuleRegistrar(const ModuleInfo* info) : info_(info) {
    instance_ = register_module(info, reinterpret_cast<void*>(&ModuleRegistrar::anchor));
  }
  ~ModuleRegistrar() { unregister_module(info_); }
  ModuleRegistrar(const ModuleRegistrar&) = delete;
  ModuleRegistrar& operator=(const ModuleRegistrar&) = delete;
  HINSTANCE instance() const { return instance_; }

 private:
  static void anchor() {}
  const ModuleInfo* info_;
  HINSTANCE instance_;
};

}  // namespace platform

#define QV_ARRAY_LEN(a) (sizeof(a) / sizeof((a)[0]))
