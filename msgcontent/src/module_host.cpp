// The message-processor module host: QVMMPM.CFG's list of modules, loading a module on first
// need (only from the installation's library folders), its menu texts cached in the file, its
// menu entries and commands, and the text commands run through it.
#include "msgcontent/module_host.h"

#include <qvcommon.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/user.h>

#include <cstring>
#include <vector>

#include "msgcontent/msgcontent.h"

namespace {

// Keeps the list of text-processing modules in a profile file and gives the program their menu
// entries and commands. The host makes one ProcessorModule for each accepted entry and takes its
// menu texts from the file, so a library is loaded just when those texts are missing or a command
// needs it. InsertMenuItems records the command ids that FindModuleForCommand later looks up, so
// menus must be built before commands are resolved. RunTextCommand then passes the text to the
// module and puts the results back. A single shared host is created on first request and destroyed
// on demand or at library exit.
constexpr const char* kListSection = "Message Processor Modules";
// Marks a list entry as one to use; the host skips entries with another value.
constexpr const char* kCandidate = "WIN16";

// Nothing checks the signature, so the caller must name the type that the entry point really has.
template <typename Fn>
Fn entry_as(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// A missing key and an empty value both give an empty string, and a value that does not fit the
// buffer is cut short.
std::string read_value(const std::string& section, const char* key, const std::string& file, size_t size = 1024) {
  std::vector<char> buf(size, '\0');
  GetPrivateProfileString(section.c_str(), key, "", buf.data(), static_cast<int>(size), file.c_str());
  return std::string(buf.data());
}

// The key names of a section (NUL-separated, ended by two NULs).
std::vector<std::string> key_names(const std::string& file) {
  std::vector<char> buf(2048, '\0');
  // A null key asks for the names of all keys in the section instead of one value.
  int n = GetPrivateProfileString(kListSection, nullptr, "", buf.data(), static_cast<int>(buf.size()), file.c_str());
  std::vector<std::string> keys;
  // With "A.DLL" and "B.DLL" the index goes 0, 6, 12, where the second NUL ends the walk.
  for (int i = 0; i < n && buf[static_cast<size_t>(i)];) {
    std::string key(buf.data() + i);
    keys.push_back(key);
    i += static_cast<int>(key.size()) + 1;
  }
  return keys;
}

ProcessorModuleHost* g_host = nullptr;
// Notes that destroy_host has been registered for library exit.
bool g_host_exit = false;

// Clearing the pointer lets this run again without harm, since deleting null does nothing, and
// lets a new host be made later.
void destroy_host() {
  delete g_host;
  g_host = nullptr;
  g_host_exit = false;
}

}  // namespace

std::string FindModuleConfigPath() {
  char path[640] = "";
  HINSTANCE core = LoadLibrary("QVCORE.DLL");
  // Values below 32 are error codes of LoadLibrary, not handles, and must not be freed. The path
  // is then empty.
  if (reinterpret_cast<uintptr_t>(core) < 32) return std::string();
  using CfgGetNameFn = int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, WORD);
  if (auto fn = entry_as<CfgGetNameFn>(GetProcAddress(core, "QVCfgGetName")))
    fn("MAIL.EXE", "QVMMPM", "QVMMPM.CFG", path, sizeof path);
  FreeLibrary(core);
  return std::string(path);
}

// ---- ProcessorModule ----

ProcessorModule::ProcessorModule(LPCSTR library_name, HINSTANCE instance)
    : m_libraryName(library_name ? library_name : ""), m_instance(instance), m_configPath(FindModuleConfigPath()) {}

ProcessorModule::~ProcessorModule() {
  // The module is shut down just if its initialization succeeded, and before FreeLibrary, because
  // the code being called lies in the library.
  if (m_usable && m_library && m_uninitialize) m_uninitialize(0);
  if (m_library) FreeLibrary(m_library);
  m_library = nullptr;
}

std::string ProcessorModule::SectionName() const { return std::string("Message Processor Module - ") + m_libraryName.c_str(); }

// Loads, binds and initializes the library once. A failure clears m_usable, which is tested first,
// so later calls return FALSE without trying again.
BOOL ProcessorModule::EnsureLoaded() {
  if (!m_usable) return FALSE;
  if (m_library) return TRUE;
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  // Confined to the installation's library folders: a file of the same name planted in the
  // current directory or a mail folder is never loaded.
  WORD error = 0;
  HINSTANCE lib = QVLOADLIBRARY(m_libraryName.c_str(), QVCOMMON_LOAD_QUIET, &error);
  // The previous error mode is restored before the result is examined, so the failure path leaves
  // it as it was too.
  SetErrorMode(mode);
  if (reinterpret_cast<uintptr_t>(lib) <= 32 || error != 0) {
    m_library = nullptr;
    m_usable = 0;
    return FALSE;
  }
  m_library = lib;
  // Pairs each exported name with the member that receives its address. The whole table is
  // required: one missing entry makes the module unusable.
  struct Entry {
    const char* name;
    void** slot;
  } entries[] = {
      {"QVMPM_InitializeModule", reinterpret_cast<void**>(&m_initialize)},
      {"QVMPM_UninitializeModule", reinterpret_cast<void**>(&m_uninitialize)},
      {"QVMPM_GetMenuItemText", reinterpret_cast<void**>(&m_getMenuItemText)},
      {"QVMPM_ProcessText", reinterpret_cast<void**>(&m_processText)},
      {"QVMPM_FreeResult", reinterpret_cast<void**>(&m_freeResult)},
      {"QVMPM_FindNextTextBlock", reinterpret_cast<void**>(&m_findNextTextBlock)},
      {"QVMPM_GetErrorText", reinterpret_cast<void**>(&m_getErrorText)},
      {"QVMPM_GetModuleInfo", reinterpret_cast<void**>(&m_getModuleInfo)},
      {"QVMPM_ProcessFile", reinterpret_cast<void**>(&m_processFile)},
  };
  for (const Entry& e : entries) {
    FARPROC proc = GetProcAddress(m_library, e.name);
    if (!proc) {
      // The library stays loaded here and is freed by the destructor, which skips the shutdown
      // call because m_usable is 0.
      m_usable = 0;
      return FALSE;
    }
    *e.slot = reinterpret_cast<void*>(proc);
  }
  m_usable = m_initialize(0);
  return m_usable ? TRUE : FALSE;
}

// The address is good while the module object lives, since its destructor frees the library.
FARPROC ProcessorModule::BindEntry(LPCSTR name) {
  if (!EnsureLoaded() || !name) return nullptr;
  return GetProcAddress(m_library, name);
}

// Takes the texts from the file without loading the library. FALSE can mean an unlisted module, a
// rejected mark or three empty texts; a rejected mark also makes the module unusable.
BOOL ProcessorModule::ReadMenuTexts() {
  std::string value = read_value(kListSection, m_libraryName.c_str(), m_configPath);
  if (value.empty()) return FALSE;
  if (value != kCandidate) {
    m_usable = 0;
    return FALSE;
  }
  BOOL any = FALSE;
  for (int i = 0; i < 3; ++i) {
    std::string key = "Menu Text" + std::to_string(i);
    std::string text = read_value(SectionName(), key.c_str(), m_configPath);
    m_menuTexts[i].Assign(text.c_str());
    if (!text.empty()) any = TRUE;
  }
  return any;
}

// Loads the module, asks it for its three menu texts and stores them in the file for ReadMenuTexts
// to find next time.
BOOL ProcessorModule::WriteMenuTexts() {
  if (!EnsureLoaded()) return FALSE;
  WritePrivateProfileString(kListSection, m_libraryName.c_str(), kCandidate, m_configPath.c_str());
  BOOL any = FALSE;
  for (WORD i = 0; i < 3; ++i) {
    LPSTR text = nullptr;
    if (m_getMenuItemText(i, &text)) {
      m_menuTexts[i].Assign(text ? text : "");
      // The text was handed out by the module, so it goes back through the module's own release
      // function.
      if (text) m_freeResult(text);
    }
    std::string key = "Menu Text" + std::to_string(i);
    WritePrivateProfileString(SectionName().c_str(), key.c_str(), m_menuTexts[i].c_str(), m_configPath.c_str());
    if (!m_menuTexts[i].IsEmpty()) any = TRUE;
  }
  return any;
}

// ---- ProcessorModuleHost ----

ProcessorModuleHost::ProcessorModuleHost(HINSTANCE instance)
    : m_configPath(FindModuleConfigPath()), m_instance(instance) {
  std::vector<std::string> keys = key_names(m_configPath);
  // An empty list is seeded with one default entry and read again, so the loop below works from
  // what the file really holds.
  if (keys.empty()) {
    WritePrivateProfileString(kListSection, "QVCRYPT.DLL", kCandidate, m_configPath.c_str());
    keys = key_names(m_configPath);
  }
  for (const std::string& key : keys) {
    if (m_count >= kMaxModules) break;
    if (read_value(kListSection, key.c_str(), m_configPath) != kCandidate) continue;
    auto* module = new ProcessorModule(key.c_str(), instance);
    BOOL ok = module->ReadMenuTexts();
    if (!ok) ok = module->WriteMenuTexts();
    // Reading the texts again checks that they can be had from the file; a module for which this
    // fails is deleted.
    if (ok && module->GetUsable()) ok = module->ReadMenuTexts();
    if (ok) {
      m_modules[m_count++] = module;
    } else {
      delete module;
    }
  }
}

ProcessorModuleHost::~ProcessorModuleHost() {
  for (int i = 0; i < m_count; ++i) {
    delete m_modules[i];
    m_modules[i] = nullptr;
  }
  m_count = 0;
}

// Kind 1 adds two items per module, the other kinds one. With kind 1, position 4 and first id 100,
// the first module gets ids 100 and 101 at positions 4 and 5, the second 102 and 103 at 6 and 7. A
// first id of 0 selects the host's own starting id.
void ProcessorModuleHost::InsertMenuItems(WORD kind, HMENU menu, WORD position, WORD first_id) {
  WORD id = first_id ? first_id : m_firstCommandId;
  for (int i = 0; i < m_count; ++i) {
    ProcessorModule* m = m_modules[i];
    if (kind == 0 || kind == 2) {
      InsertMenu(menu, position, MF_BYPOSITION | MF_STRING, id, m->GetMenuText(kind));
      m->SetCommandId(kind, id);
      ++position;
      ++id;
    } else if (kind == 1) {
      InsertMenu(menu, position, MF_BYPOSITION | MF_STRING, id, m->GetMenuText(1));
      m->SetCommandId(1, id);
      InsertMenu(menu, position + 1, MF_BYPOSITION | MF_STRING, id + 1, m->GetMenuText(2));
      // The second item's id goes in slot 3, because slot 2 holds the id of an item inserted under
      // kind 2.
      m->SetCommandId(3, static_cast<WORD>(id + 1));
      position = static_cast<WORD>(position + 2);
      id = static_cast<WORD>(id + 2);
    }
  }
}

// The kind is both input and output: a match on the second item of kind 1 changes it to 2, which
// RunTextCommand expects. If the matching module cannot be loaded, the search ends with null.
ProcessorModule* ProcessorModuleHost::FindModuleForCommand(WORD* kind, WORD command_id) {
  if (!kind) return nullptr;
  for (int i = 0; i < m_count; ++i) {
    ProcessorModule* m = m_modules[i];
    bool direct = *kind < 4 && command_id == m->GetCommandId(*kind);
    bool second = *kind == 1 && command_id == m->GetCommandId(3);
    if (!direct && !second) continue;
    if (m->EnsureLoaded() != 1) return nullptr;
    if (!direct && second) *kind = 2;
    return m;
  }
  return nullptr;
}

ProcessorModule* ProcessorModuleHost::FirstModule() {
  if (m_count == 0 || !m_modules[0]->EnsureLoaded()) return nullptr;
  return m_modules[0];
}

// Kind 1 processes the whole text once; kind 2 processes the blocks that the module finds, one per
// round. Work is done on a copy, and the caller's text changes at the end if at all.
BOOL ProcessorModuleHost::RunTextCommand(ProcessorModule* module, WORD kind, CString& text, HWND parent,
                                         IEDITVIEWFLAGS* flags) {
  if (!module || !module->EnsureLoaded() || (kind != 1 && kind != 2)) return FALSE;
  std::string work(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
  DWORD start = 0, end = static_cast<DWORD>(work.size());
  WORD status = 0;
  int processed = 0;
  for (int round = 0; round < kMaxBlocks; ++round) {
    if (kind == 2) {
      if (!module->m_findNextTextBlock(2, work.c_str(), &start, &end, 0)) break;
      // Offsets reported by the module are checked before they are used to cut the string.
      if (start > end || end > work.size()) break;
      // Line breaks around a block are replaced with it. In "a", CR LF, "BLOCK", CR LF, "b" the
      // range 3 to 8 widens to 1 to 10.
      if (start > 1 && work.compare(start - 2, 2, "\r\n") == 0) start -= 2;
      if (work.size() - end > 1 && work.compare(end, 2, "\r\n") == 0) end += 2;
    }
    LPSTR result = nullptr;
    DWORD ignored = 0;
    if (flags) flags->SETEDITVIEWFLAG(5, 0x1000);
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    status = module->m_processText(kind, work.c_str() + start, end - start, &result, &ignored, parent, 0, 0, 0);
    SetCursor(cursor);
    if (flags) flags->CLEAREDITVIEWFLAG(5, 0x1000);
    // Statuses 0 and 1 deliver a result; any other ends the loop, after releasing whatever the
    // module returned.
    if (status != 0 && status != 1) {
      if (result) module->m_freeResult(result);
      break;
    }
    // A null result counts as an empty replacement, so the block is removed.
    std::string replacement = result ? result : "";
    if (result) module->m_freeResult(result);
    work = work.substr(0, start) + replacement + work.substr(end);
    ++processed;
    if (kind == 1) break;
    // The search goes on after the replacement, so a replacement that holds a block again
    // is not processed over and over.
    start = end = start + static_cast<DWORD>(replacement.size());
  }
  // An empty outcome replaces the text just when the last status is 0, so otherwise the caller
  // keeps the original.
  BOOL replaced = processed > 0 && (!work.empty() || status == 0);
  if (replaced) text = work.c_str();
  // A module that fails after earlier blocks succeeded still reports its error.
  if (status != 0 && status != 1 && status != 2) {
    LPSTR message = nullptr;
    if (module->m_getErrorText(status, &message) == 1 && message) {
      MessageBoxText(parent, message, MB_OK | MB_ICONSTOP);
      module->m_freeResult(message);
    } else {
      MessageBoxText(parent, "Unknown Error", MB_OK | MB_ICONSTOP);
    }
  }
  return replaced;
}

// Creates the host on first use. The pointer remains the property of this file and becomes invalid
// once the host is destroyed.
ProcessorModuleHost* GetProcessorModuleHost() {
  if (!g_host) msgcontent::set_up_processor_module_host(true);
  return g_host;
}

// With make false the host is deleted at once; with make true an existing host is kept.
void msgcontent::set_up_processor_module_host(bool make) {
  if (!make) {
    destroy_host();
    return;
  }
  if (g_host) return;
  g_host = new ProcessorModuleHost(GetLibraryInstance());
  if (!g_host_exit) AtLibraryExit(destroy_host);
  g_host_exit = true;
}
