// The module manager: LoadLibrary, FreeLibrary, GetModuleHandle, GetModuleUsage,
// GetModuleFileName, GetProcAddress, and the registration of each library's descriptor.
//
// A library's registrar registers its descriptor when the dynamic linker maps it. During a
// LoadLibrary on this thread, modules are only recorded as pending; once dlopen returns they
// are started in registration order (the dynamic linker constructs dependencies first, so a
// library's dependencies start before it). A module mapped because a program or library links
// it is started at once, with a use count of 1 that belongs to that link.
#include <platform/ascii.h>
#include "module_internal.h"

#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <win/module.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform::modules {

namespace fs = std::filesystem;

ModuleTable& table() {
  static ModuleTable* t = new ModuleTable;
  return *t;
}

namespace {

// What LoadLibrary is doing on this thread: while depth > 0, registrations are pending.
struct LoadState {
  int depth = 0;
  std::vector<ModuleRecord*> pending;
};
thread_local LoadState tl_load;
// > 0 while FreeLibrary unmaps a library on this thread: WEPs run then get WEP_FREE_DLL.
thread_local int tl_freeing = 0;

using platform::ascii::iends_with;
using platform::ascii::iequals;
using platform::ascii::lower;
using platform::ascii::upper;

// The running program's file (the kernel resolves the link to a canonical path).
const std::string& exe_path() {
  static const std::string path = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

std::string canonical_or(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  return ec ? path : p.string();
}

// The last component of a DOS or host name, without its extension.
std::string base_stem(const std::string& name) {
  size_t slash = name.find_last_of("/\\:");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (iends_with(base, ".so") && base.size() > 3) {
    base.resize(base.size() - 3);
    if (base.size() > 3 && iequals(base.substr(0, 3), "lib")) base = base.substr(3);
    return base;
  }
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// The module name a file or LoadLibrary argument stands for: "QVSUPP" for "qvsupp.dll",
// "C:\\X\\QVSUPP.DLL" or "/bin/libqvsupp.so".
std::string module_name_of(const std::string& name) { return upper(base_stem(name)); }

// A file in dir whose name equals wanted regardless of case (an exact match wins).
std::string find_in_dir(const std::string& dir, const std::string& wanted) {
  std::error_code ec;
  fs::path exact = fs::path(dir) / wanted;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  std::string want = lower(wanted);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == want && it->is_regular_file(ec)) return it->path().string();
  }
  return {};
}

std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  std::string exe = exe_path();
  if (!exe.empty()) folders.push_back(fs::path(exe).parent_path().string());
  for (std::string& dir : platform::module_path_folders()) folders.push_back(std::move(dir));
  return folders;
}

// The .so file a LoadLibrary argument names; on failure *error gets 2 or 3.
std::string resolve_file(const std::string& name, int* error) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  size_t split = n.find_last_of('/');
  // "C:QVSUPP.DLL" names the current folder of drive C.
  if (split == std::string::npos && n.size() > 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0])))
    split = 1;
  bool has_dir = split != std::string::npos;
  std::string base = has_dir ? n.substr(split + 1) : n;
  if (base.empty()) {
    *error = LOADLIB_FILE_NOT_FOUND;
    return {};
  }
  std::string wanted = iends_with(base, ".so") ? base : "lib" + lower(base_stem(base)) + ".so";
  if (has_dir) {
    std::string dir_part = n.substr(0, split + 1);
    std::string host_dir = dir_part[0] == '/' ? dir_part : platform::dos_to_host(dir_part.c_str());
    std::error_code ec;
    if (host_dir.empty() || !fs::is_directory(host_dir, ec)) {
      *error = LOADLIB_PATH_NOT_FOUND;
      return {};
    }
    // A path to a .so file is taken as it stands (found regardless of case).
    std::string found = find_in_dir(host_dir, wanted);
    if (found.empty()) *error = LOADLIB_FILE_NOT_FOUND;
    return found;
  }
  for (const std::string& dir : search_folders()) {
    std::string found = find_in_dir(dir, wanted);
    if (!found.empty()) return found;
  }
  *error = LOADLIB_FILE_NOT_FOUND;
  return {};
}

// Lock held.
ModuleRecord* find_by_name_locked(const std::string& module_name) {
  for (ModuleRecord* r : table().records)
    if (r->registered && r->name == module_name) return r;
  return nullptr;
}
ModuleRecord* find_by_file_locked(const std::string& file) {
  for (ModuleRecord* r : table().records)
    if (r->registered && r->file == file) return r;
  return nullptr;
}
ModuleRecord* find_by_info_locked(const ModuleInfo* info) {
  for (ModuleRecord* r : table().records)
    if (r->registered && r->info == info) return r;
  return nullptr;
}

// Lock held: a record for file, reusing the unregistered record of the same file if any.
ModuleRecord* make_record_locked(const std::string& file) {
  ModuleTable& t = table();
  for (ModuleRecord* r : t.records) {
    if (!r->registered && r->file == file) return r;
  }
  auto* r = new ModuleRecord;
  r->file = file;
  t.records.push_back(r);
  t.known.insert(r);
  return r;
}

// Lock held: forgets a record's mapping; the record itself stays for stale handles.
void drop_record_locked(ModuleRecord* r) {
  detach_resources_locked(r);
  r->registered = false;
  r->started = false;
  r->bare = false;
  r->info = nullptr;
  r->usage = 0;
  r->dl = nullptr;
  r->base = nullptr;
  r->symbols_read = false;
  r->symbols.clear();
}

// Runs the module's LibMain (no lock held); marks it started when it succeeds.
bool start_module(ModuleRecord* r) {
  LibMainProc lib_main = nullptr;
  {
    std::lock_guard<std::mutex> lock(table().mu);
    if (!r->registered) return false;
    lib_main = r->info ? r->info->lib_main : nullptr;
    r->starting = true;
  }
  char empty_cmd_line[1] = {0};
  BOOL ok = lib_main ? lib_main(to_handle(r), 0, 0, empty_cmd_line) : TRUE;
  std::lock_guard<std::mutex> lock(table().mu);
  r->starting = false;
  r->started = ok != FALSE;
  return r->started;
}

// True while file is still mapped into the process (no lock held).
bool still_mapped(const std::string& file) {
  void* h = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

// Unmaps a library that LoadLibrary mapped (no lock held). Registrar destructors of every
// library that goes with it run their WEPs as WEP_FREE_DLL.
void unmap(ModuleRecord* r, void* dl) {
  ++tl_freeing;
  dlclose(dl);
  --tl_freeing;
  std::string file;
  bool bare;
  {
    std::lock_guard<std::mutex> lock(table().mu);
    if (!r->registered) return;
    file = r->file;
    bare = r->bare;
  }
  // Still registered: another loaded library links it, and that link now holds it.
  bool mapped = !bare || still_mapped(file);
  std::lock_guard<std::mutex> lock(table().mu);
  if (!r->registered) return;
  if (mapped) {
    r->usage = std::max(r->usage, 1);
  } else {
    drop_record_locked(r);
  }
}

HINSTANCE error_handle(int code) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code)); }

// Where a mapped object starts: the ELF header found through its dynamic section.
void* base_of_handle(void* dl) {
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info;
  if (dladdr(map->l_ld, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// The names of the C functions an ELF file exports (defined, global or weak, default or
// protected visibility; C++ names and reserved names left out), from its .dynsym section.
std::vector<std::string> read_exported_functions(const std::string& file) {
  std::vector<std::string> names;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return names;
  struct stat st;
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr)))
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return names;
  const auto* bytes = static_cast<const uint8_t*>(map);
  size_t size = static_cast<size_t>(st.st_size);
  auto in_file = [size](uint64_t off, uint64_t len) { return off <= size && len <= size - off; };
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes);
  bool ok = std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
            eh->e_shentsize == sizeof(Elf64_Shdr) && in_file(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr));
  if (ok) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
      if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_entsize != sizeof(Elf64_Sym) || sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strs = sh[sh[i].sh_link];
      if (!in_file(sh[i].sh_offset, sh[i].sh_size) || !in_file(strs.sh_offset, strs.sh_size)) continue;
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes + sh[i].sh_offset);
      const char* strtab = reinterpret_cast<const char*>(bytes + strs.sh_offset);
      size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
      for (size_t k = 0; k < count; ++k) {
        const Elf64_Sym& sym = syms[k];
        unsigned bind = ELF64_ST_BIND(sym.st_info);
        unsigned vis = ELF64_ST_VISIBILITY(sym.st_other);
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF) continue;
        if ((bind != STB_GLOBAL && bind != STB_WEAK) || (vis != STV_DEFAULT && vis != STV_PROTECTED)) continue;
        if (sym.st_name >= strs.sh_size) continue;
        const char* name = strtab + sym.st_name;
        size_t len = strnlen(name, strs.sh_size - sym.st_name);
        if (len == 0 || len == strs.sh_size - sym.st_name || name[0] == '_') continue;
        names.emplace_back(name, len);
      }
    }
  }
  munmap(map, size);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

ModuleRecord* record_locked(HINSTANCE instance) {
  auto* r = reinterpret_cast<ModuleRecord*>(instance);
  if (!r || !table().known.count(r) || !r->registered) return nullptr;
  return r;
}

namespace {

// Lock held: the executable's own program module, or the default module made for it.
ModuleRecord* process_module_locked() {
  ModuleTable& t = table();
  std::string exe = exe_path();
  for (ModuleRecord* r : t.records) {
    if (r->registered && r->info && r->info->win_main && r->file == exe) return r;
  }
  if (t.default_program && t.default_program->registered) return t.default_program;
  ModuleRecord* r = make_record_locked(exe);
  r->name = module_name_of(exe);
  r->registered = true;
  r->started = true;
  r->usage = 1;
  t.default_program = r;
  return r;
}

}  // namespace

ModuleRecord* current_program_locked() {
  if (platform::Task* task = platform::task_of_this_thread()) {
    if (ModuleRecord* r = record_locked(platform::task_instance(task))) return r;
  }
  return process_module_locked();
}

namespace {

bool module_hidden(const std::string& module_name);

HINSTANCE load_library(const char* name) {
  if (!name || !*name) return error_handle(LOADLIB_OUT_OF_MEMORY);
  std::string n = name;
  bool has_dir = n.find_first_of("/\\") != std::string::npos || (n.size() > 1 && n[1] == ':');
  {
    // A hidden module is missing to every load by its DLL name; a .so file named by path is not.
    size_t sep = n.find_last_of("/\\:");
    std::string base = sep == std::string::npos ? n : n.substr(sep + 1);
    if (!iends_with(base, ".so") && module_hidden(module_name_of(base))) return error_handle(LOADLIB_FILE_NOT_FOUND);
  }
  ModuleTable& t = table();
  if (!has_dir) {
    // A module that is loaded already is found by its name, as Windows did.
    std::lock_guard<std::mutex> lock(t.mu);
    if (ModuleRecord* r = find_by_name_locked(module_name_of(n)); r && r->started) {
      ++r->usage;
      return to_handle(r);
    }
  }
  int error = 0;
  std::string found = resolve_file(n, &error);
  if (found.empty()) return error_handle(error);
  std::string file = canonical_or(found);
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (ModuleRecord* r = find_by_file_locked(file); r && r->started) {
      ++r->usage;
      return to_handle(r);
    }
  }

  std::vector<ModuleRecord*> outer = std::move(tl_load.pending);
  tl_load.pending.clear();
  ++tl_load.depth;
  void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  --tl_load.depth;
  std::vector<ModuleRecord*> pending = std::move(tl_load.pending);
  tl_load.pending = std::move(outer);
  if (!dl) {
    const char* why = dlerror();
    // A library it needs is missing: Windows reported the missing file.
    if (why && std::strstr(why, "No such file")) return error_handle(LOADLIB_FILE_NOT_FOUND);
    return error_handle(LOADLIB_BAD_FORMAT);
  }

  ModuleRecord* target = nullptr;
  {
    std::unique_lock<std::mutex> lock(t.mu);
    target = find_by_file_locked(file);
    if (target && std::find(pending.begin(), pending.end(), target) == pending.end()) {
      // Mapped before this call: its LibMain is running in an outer LoadLibrary (a start-up
      // that loads its own library), or failed when the library was linked at load.
      bool usable = target->started || target->starting;
      if (usable) ++target->usage;
      lock.unlock();
      dlclose(dl);
      return usable ? to_handle(target) : error_handle(LOADLIB_INIT_FAILED);
    }
  }
  if (!target) {
    // A library without a descriptor: no start-up, exports found by its symbols.
    void* base = base_of_handle(dl);
    std::lock_guard<std::mutex> lock(t.mu);
    target = make_record_locked(file);
    target->name = module_name_of(file);
    target->base = base;
    target->registered = true;
    target->bare = true;
    target->started = true;
  }

  bool ok = true;
  for (ModuleRecord* r : pending) {
    if (r == target) continue;
    {
      std::lock_guard<std::mutex> lock(t.mu);
      if (!r->registered) continue;
      r->usage = 1;  // held by the link from the library being loaded
    }
    if (!start_module(r)) {
      std::fprintf(stderr, "qv: start-up of module %s failed while loading %s\n", r->name.c_str(), name);
      ok = false;
      break;
    }
  }
  if (ok && std::find(pending.begin(), pending.end(), target) != pending.end()) ok = start_module(target);
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (ok) {
      target->dl = dl;
      target->usage = 1;
      return to_handle(target);
    }
    target->usage = 0;
    target->started = false;
  }
  // The start-up failed: unload it again (no WEP for a module that did not start).
  unmap(target, dl);
  return error_handle(LOADLIB_INIT_FAILED);
}

}  // namespace

}  // namespace platform::modules

using namespace platform::modules;

namespace platform {

HINSTANCE register_module(const ModuleInfo* info, void* address_in_module) {
  if (!info) return nullptr;
  std::string file;
  void* base = nullptr;
  Dl_info dli;
  if (dladdr(address_in_module, &dli) != 0) {
    base = dli.dli_fbase;
    if (dli.dli_fname && *dli.dli_fname) file = dli.dli_fname;
  }
  // The program itself may be named by a relative argv[0]: know it by where it is mapped.
  static void* const program_base = base_of_handle(dlopen(nullptr, RTLD_LAZY));
  file = file.empty() || (base && base == program_base) ? exe_path() : canonical_or(file);

  ModuleTable& t = table();
  ModuleRecord* r;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (ModuleRecord* existing = find_by_info_locked(info)) return to_handle(existing);
    r = make_record_locked(file);
    r->info = info;
    r->name = info->name && *info->name ? upper(info->name) : module_name_of(file);
    r->base = base;
    r->registered = true;
    r->started = false;
    r->bare = false;
    r->usage = 0;
    r->dl = nullptr;
    attach_resources_locked(r);
    if (tl_load.depth > 0) {
      tl_load.pending.push_back(r);
      return to_handle(r);
    }
    r->usage = 1;  // belongs to the link that mapped it
  }
  if (!start_module(r)) std::fprintf(stderr, "qv: start-up of module %s failed\n", r->name.c_str());
  return to_handle(r);
}

void unregister_module(const ModuleInfo* info) {
  ModuleTable& t = table();
  ModuleRecord* r;
  WepProc wep = nullptr;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    r = find_by_info_locked(info);
    if (!r) return;
    if (r->started) wep = info->wep;
    r->started = false;
  }
  if (wep) wep(tl_freeing > 0 ? WEP_FREE_DLL : WEP_SYSTEM_EXIT);
  std::lock_guard<std::mutex> lock(t.mu);
  for (ModuleRecord*& p : tl_load.pending)
    if (p == r) p = nullptr;
  tl_load.pending.erase(std::remove(tl_load.pending.begin(), tl_load.pending.end(), nullptr), tl_load.pending.end());
  drop_record_locked(r);
}

HINSTANCE module_instance(const ModuleInfo* info) {
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = find_by_info_locked(info);
  return r ? to_handle(r) : nullptr;
}

const ModuleInfo* module_info(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = record_locked(instance);
  return r ? r->info : nullptr;
}

bool is_module(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(table().mu);
  return record_locked(instance) != nullptr;
}

const char* module_name(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = record_locked(instance);
  return r ? r->name.c_str() : "";
}

std::vector<std::string> module_symbols(HINSTANCE instance) {
  std::string file;
  {
    std::lock_guard<std::mutex> lock(table().mu);
    ModuleRecord* r = record_locked(instance);
    if (!r) return {};
    if (r->symbols_read) return r->symbols;
    file = r->file;
  }
  std::vector<std::string> symbols = read_exported_functions(file);
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = record_locked(instance);
  if (!r || r->file != file) return {};
  r->symbols = symbols;
  r->symbols_read = true;
  return symbols;
}

HINSTANCE process_module() {
  std::lock_guard<std::mutex> lock(table().mu);
  return to_handle(process_module_locked());
}

const ModuleInfo* find_program_module(const char* name) {
  if (!name || !*name) return nullptr;
  std::string module = module_name_of(name);
  {
    std::lock_guard<std::mutex> lock(table().mu);
    for (ModuleRecord* r : table().records) {
      if (r->registered && r->info && r->info->win_main && r->name == module) return r->info;
    }
  }
  // Programs of the suite live beside the other modules, whatever path the command gave.
  HINSTANCE h = load_library(base_stem(name).c_str());
  if (reinterpret_cast<uintptr_t>(h) <= 32) return nullptr;
  const ModuleInfo* info = module_info(h);
  if (info && info->win_main) return info;
  FreeLibrary(h);
  return nullptr;
}

}  // namespace platform

QV_CAPI HINSTANCE LoadLibrary(LPCSTR name) { return load_library(name); }

QV_CAPI void FreeLibrary(HINSTANCE instance) {
  ModuleTable& t = table();
  void* dl;
  ModuleRecord* r;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    r = record_locked(instance);
    if (!r || r->usage <= 0) return;
    // A library held by a link (or the program) keeps the count the link owns.
    if (r->usage > 1 || !r->dl) {
      if (r->usage > 1) --r->usage;
      return;
    }
    dl = r->dl;
    r->dl = nullptr;
    r->usage = 0;
  }
  unmap(r, dl);
}

QV_CAPI HMODULE GetModuleHandle(LPCSTR name) {
  std::lock_guard<std::mutex> lock(table().mu);
  if (!name) return to_handle(current_program_locked());
  if (!*name) return nullptr;
  ModuleRecord* r = find_by_name_locked(module_name_of(name));
  return r ? to_handle(r) : nullptr;
}

QV_CAPI int GetModuleUsage(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = record_locked(instance);
  return r ? r->usage : 0;
}

QV_CAPI int GetModuleFileName(HINSTANCE instance, LPSTR file_name, int size) {
  if (!file_name || size <= 0) return 0;
  file_name[0] = '\0';
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = instance ? record_locked(instance) : current_program_locked();
  if (!r) return 0;
  size_t n = std::min(r->file.size(), static_cast<size_t>(size - 1));
  std::memcpy(file_name, r->file.data(), n);
  file_name[n] = '\0';
  return static_cast<int>(n);
}

namespace {

// A symbol of the module's own object (not of a library it links), or nullptr.
void* own_symbol(const std::string& file, void* base, const char* symbol) {
  // The program's own symbols are reached through the handle of the main program.
  void* dl = file == exe_path() ? dlopen(nullptr, RTLD_LAZY)
                                              : dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) return nullptr;
  void* p = dlsym(dl, symbol);
  dlclose(dl);
  if (!p) return nullptr;
  Dl_info info;
  if (dladdr(p, &info) == 0 || info.dli_fbase != base) return nullptr;
  return p;
}

}  // namespace

QV_CAPI FARPROC GetProcAddress(HINSTANCE instance, LPCSTR proc_name) {
  if (!proc_name) return nullptr;
  std::string file;
  void* base;
  std::string wanted;
  {
    std::lock_guard<std::mutex> lock(table().mu);
    ModuleRecord* r = instance ? record_locked(instance) : current_program_locked();
    if (!r) return nullptr;
    const platform::ModuleInfo* info = r->info;
    const platform::ExportEntry* exports = info ? info->exports : nullptr;
    size_t count = info ? info->export_count : 0;
    if (IS_INTRESOURCE(proc_name)) {
      WORD ordinal = LOWORD(proc_name);
      const platform::ExportEntry* e = nullptr;
      for (size_t i = 0; ordinal != 0 && i < count; ++i)
        if (exports[i].ordinal == ordinal) e = &exports[i];
      if (!e) return nullptr;
      if (e->proc) return reinterpret_cast<FARPROC>(e->proc);
      if (!e->name) return nullptr;
      wanted = e->name;
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (exports[i].name && iequals(exports[i].name, proc_name)) {
          if (exports[i].proc) return reinterpret_cast<FARPROC>(exports[i].proc);
          wanted = exports[i].name;
          break;
        }
      }
      if (wanted.empty()) wanted = proc_name;
    }
    file = r->file;
    base = r->base;
  }
  void* p = own_symbol(file, base, wanted.c_str());
  if (!p) p = own_symbol(file, base, upper(wanted).c_str());
  if (!p && !IS_INTRESOURCE(proc_name)) {
    // Last, any exported function of that name in another case ("getprocaddress").
    for (const std::string& symbol : platform::module_symbols(instance ? instance : GetModuleHandle(nullptr))) {
      if (iequals(symbol, wanted)) {
        p = own_symbol(file, base, symbol.c_str());
        break;
      }
    }
  }
  return reinterpret_cast<FARPROC>(p);
}

namespace platform {

std::vector<std::string> module_path_folders() {
  std::vector<std::string> folders;
  const char* extra = std::getenv("QV_MODULE_PATH");
  if (!extra) return folders;
  std::string list = extra;
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    if (colon > start) folders.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return folders;
}

}  // namespace platform

// Tests hide a module by name, so a load by name fails as if its library were missing even when
// the real library lies beside the programs (a load by path still finds it).
namespace platform::modules {
namespace {
std::mutex g_hidden_mu;
std::vector<std::string> g_hidden_modules;

bool module_hidden(const std::string& module_name) {
  std::lock_guard<std::mutex> lock(g_hidden_mu);
  for (const std::string& h : g_hidden_modules)
    if (iequals(h, module_name)) return true;
  return false;
}
}  // namespace
}  // namespace platform::modules

namespace platform::testing {
void hide_module(const std::string& module_name, bool hidden) {
  std::lock_guard<std::mutex> lock(g_hidden_mu);
  std::string name = upper(module_name);
  auto it = std::find(g_hidden_modules.begin(), g_hidden_modules.end(), name);
  if (hidden && it == g_hidden_modules.end()) g_hidden_modules.push_back(name);
  if (!hidden && it != g_hidden_modules.end()) g_hidden_modules.erase(it);
}
}  // namespace platform::testing
