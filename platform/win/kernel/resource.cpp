// Resources of the registered modules: string tables (LoadString) and raw resources found by
// type and name (FindResource, LoadResource, LockResource, SizeofResource, FreeResource).
//
// String tables are kept two ways: as texts by id for LoadString, and as RT_STRING blocks in
// the layout Windows stored them (block n holds ids 16*(n-1) to 16*n-1, each a length byte
// followed by that many characters), so code that reads the raw block still can.
#include <platform/ascii.h>
#include "module_internal.h"

#include <win/module.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::modules {

bool parse_resource_key(LPCSTR value, ResourceKey* out) {
  *out = ResourceKey();
  if (IS_INTRESOURCE(value)) {
    if (!value) return false;
    out->is_id = true;
    out->id = LOWORD(value);
    return true;
  }
  if (!*value) return false;
  if (value[0] == '#' && value[1]) {
    unsigned long n = 0;
    const char* p = value + 1;
    for (; *p && std::isdigit(static_cast<unsigned char>(*p)) && n <= 0xFFFF; ++p) n = n * 10 + (*p - '0');
    if (!*p && n <= 0xFFFF) {
      out->is_id = true;
      out->id = static_cast<WORD>(n);
      return true;
    }
  }
  out->text = value;
  out->text = platform::ascii::upper(out->text);
  return true;
}

namespace {

constexpr WORD kStringBlock = 6;  // RT_STRING
constexpr size_t kStringsPerBlock = 16;

ResourceRecord* find_locked(ModuleRecord* r, const ResourceKey& type, const ResourceKey& name) {
  for (auto& res : r->resources)
    if (res->type == type && res->name == name) return res.get();
  return nullptr;
}

// Reads the texts of a raw RT_STRING block into the id table (ids already there win).
void read_string_block(ModuleRecord* r, WORD block, const std::vector<uint8_t>& data) {
  if (block == 0) return;
  size_t pos = 0;
  for (size_t i = 0; i < kStringsPerBlock && pos < data.size(); ++i) {
    size_t len = data[pos++];
    if (len > data.size() - pos) break;  // a cut-off block keeps what is whole
    UINT id = static_cast<UINT>((block - 1) * kStringsPerBlock + i);
    if (len > 0) r->strings.emplace(id, std::string(reinterpret_cast<const char*>(&data[pos]), len));
    pos += len;
  }
}

}  // namespace

void attach_resources_locked(ModuleRecord* r) {
  detach_resources_locked(r);
  const ModuleInfo* info = r->info;
  if (!info) return;
  ModuleTable& t = table();
  for (size_t i = 0; info->resources && i < info->resource_count; ++i) {
    const ResourceEntry& e = info->resources[i];
    auto res = std::make_unique<ResourceRecord>();
    if (!parse_resource_key(e.type, &res->type) || !parse_resource_key(e.name, &res->name)) continue;
    if (find_locked(r, res->type, res->name)) continue;  // the first of two equal entries wins
    res->owner = r;
    if (e.data && e.size) {
      const auto* bytes = static_cast<const uint8_t*>(e.data);
      res->data.assign(bytes, bytes + e.size);
    }
    t.live_resources.insert(res.get());
    r->resources.push_back(std::move(res));
  }
  for (size_t i = 0; info->strings && i < info->string_count; ++i) {
    const StringEntry& e = info->strings[i];
    if (e.text) r->strings.emplace(e.id, e.text);
  }
  for (auto& res : r->resources) {
    if (res->type.is_id && res->type.id == kStringBlock && res->name.is_id) read_string_block(r, res->name.id, res->data);
  }
  // Blocks for the string entries that no raw block holds.
  std::map<WORD, std::vector<const std::string*>> blocks;
  for (auto& [id, text] : r->strings) {
    WORD block = static_cast<WORD>(id / kStringsPerBlock + 1);
    if (id / kStringsPerBlock + 1 > 0xFFFF) continue;
    auto& slots = blocks[block];
    slots.resize(kStringsPerBlock, nullptr);
    slots[id % kStringsPerBlock] = &text;
  }
  ResourceKey type;
  type.is_id = true;
  type.id = kStringBlock;
  for (auto& [block, slots] : blocks) {
    ResourceKey name;
    name.is_id = true;
    name.id = block;
    if (find_locked(r, type, name)) continue;
    auto res = std::make_unique<ResourceRecord>();
    res->owner = r;
    res->type = type;
    res->name = name;
    for (const std::string* text : slots) {
      size_t len = text ? std::min<size_t>(text->size(), 255) : 0;
      res->data.push_back(static_cast<uint8_t>(len));
      if (len) res->data.insert(res->data.end(), text->begin(), text->begin() + static_cast<std::ptrdiff_t>(len));
    }
    t.live_resources.insert(res.get());
    r->resources.push_back(std::move(res));
  }
}

void detach_resources_locked(ModuleRecord* r) {
  ModuleTable& t = table();
  for (auto& res : r->resources) t.live_resources.erase(res.get());
  r->resources.clear();
  r->strings.clear();
}

namespace {

ModuleRecord* module_or_program_locked(HINSTANCE instance) {
  return instance ? record_locked(instance) : current_program_locked();
}

ResourceRecord* live_locked(const void* handle) {
  auto* res = static_cast<const ResourceRecord*>(handle);
  if (!res || !table().live_resources.count(res)) return nullptr;
  return const_cast<ResourceRecord*>(res);
}

}  // namespace

}  // namespace platform::modules

using namespace platform::modules;

QV_CAPI int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = module_or_program_locked(instance);
  if (!r) return 0;
  auto it = r->strings.find(id);
  if (it == r->strings.end()) return 0;
  size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

QV_CAPI HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  ResourceKey type_key, name_key;
  if (!parse_resource_key(type, &type_key) || !parse_resource_key(name, &name_key)) return nullptr;
  std::lock_guard<std::mutex> lock(table().mu);
  ModuleRecord* r = module_or_program_locked(instance);
  if (!r) return nullptr;
  for (auto& res : r->resources)
    if (res->type == type_key && res->name == name_key) return reinterpret_cast<HRSRC>(res.get());
  return nullptr;
}

QV_CAPI HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
  std::lock_guard<std::mutex> lock(table().mu);
  ResourceRecord* res = live_locked(resource);
  if (!res) return nullptr;
  // A handle of one module's resource does not load through another module.
  if (instance && record_locked(instance) != res->owner) return nullptr;
  return res;
}

QV_CAPI void* LockResource(HGLOBAL resource) {
  std::lock_guard<std::mutex> lock(table().mu);
  ResourceRecord* res = live_locked(resource);
  if (!res) return nullptr;
  // An empty resource still locks: a valid pointer to nothing.
  static uint8_t empty;
  return res->data.empty() ? &empty : res->data.data();
}

QV_CAPI BOOL UnlockResource(HGLOBAL resource) {
  (void)resource;
  return FALSE;  // nothing stays locked: resources do not move
}

// As in Windows 3.1, FALSE means the resource was freed, TRUE that the handle was bad.
QV_CAPI BOOL FreeResource(HGLOBAL resource) {
  std::lock_guard<std::mutex> lock(table().mu);
  return live_locked(resource) ? FALSE : TRUE;
}

QV_CAPI DWORD SizeofResource(HINSTANCE instance, HRSRC resource) {
  std::lock_guard<std::mutex> lock(table().mu);
  ResourceRecord* res = live_locked(resource);
  if (!res) return 0;
  if (instance && record_locked(instance) != res->owner) return 0;
  return static_cast<DWORD>(res->data.size());
}
