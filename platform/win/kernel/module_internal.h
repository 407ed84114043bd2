// The module manager's records, shared by the module and resource code of the kernel.
// Everything here is guarded by the table mutex; no dynamic-linker call (dlopen, dlclose,
// dladdr) and no LibMain or WEP is ever made while it is held, since the dynamic linker runs
// registrar constructors and destructors under its own lock.
#pragma once

#include <platform/module.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::modules {

struct ModuleRecord;

// A resource name or type: a number (MAKEINTRESOURCE(n) or "#n") or an upper-cased name.
struct ResourceKey {
  bool is_id = false;
  WORD id = 0;
  std::string text;
  bool operator==(const ResourceKey& o) const {
    return is_id == o.is_id && (is_id ? id == o.id : text == o.text);
  }
};
// false for a null name or an empty string.
bool parse_resource_key(LPCSTR value, ResourceKey* out);

// One resource of a module. Its bytes are a private copy, so a caller that writes through
// LockResource cannot touch the module's tables.
struct ResourceRecord {
  ModuleRecord* owner = nullptr;
  ResourceKey type;
  ResourceKey name;
  std::vector<uint8_t> data;
};

struct ModuleRecord {
  const ModuleInfo* info = nullptr;  // null for a plain .so without a descriptor, or the default
  std::string name;                  // upper case, no extension
  std::string file;                  // canonical host path
  void* base = nullptr;              // where the file is mapped
  void* dl = nullptr;                // the handle LoadLibrary holds; null when linked at load
  int usage = 0;
  bool registered = false;  // mapped and known to the table
  bool started = false;     // LibMain ran and succeeded; WEP is owed
  bool starting = false;    // LibMain is running (it may load its own library again)
  bool bare = false;        // mapped by LoadLibrary but holds no descriptor
  std::map<UINT, std::string> strings;
  std::vector<std::unique_ptr<ResourceRecord>> resources;
  // The C functions the file exports, read from its dynamic symbol table on first need.
  bool symbols_read = false;
  std::vector<std::string> symbols;
};

struct ModuleTable {
  std::mutex mu;
  // Every record ever made, in the order first registered. Records are never freed, so a
  // stale HINSTANCE is recognised (and refused) rather than followed into freed memory; a
  // library loaded again reuses the record of its file, and so its handle.
  std::vector<ModuleRecord*> records;
  std::unordered_set<const ModuleRecord*> known;
  std::unordered_set<const ResourceRecord*> live_resources;
  ModuleRecord* default_program = nullptr;
};

// The table lives on the heap and is never destroyed, so registrars torn down at process exit
// still find it.
ModuleTable& table();

// Lock held: the registered record of a handle, or nullptr.
ModuleRecord* record_locked(HINSTANCE instance);
// Lock held: the running task's program module (see GetModuleHandle(NULL)).
ModuleRecord* current_program_locked();
// Lock held: builds / drops a record's resources and string tables from its descriptor.
void attach_resources_locked(ModuleRecord* record);
void detach_resources_locked(ModuleRecord* record);

inline HINSTANCE to_handle(ModuleRecord* r) { return reinterpret_cast<HINSTANCE>(r); }

}  // namespace platform::modules
