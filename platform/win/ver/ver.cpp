// Version information of the layer's modules: the VS_VERSION_INFO block a module registers as
// its RT_VERSION resource, found by module name or by the file that holds the module, and the
// queries into it.
#include <platform/ascii.h>
#include <platform/module.h>
#include <platform/paths.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/ver.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// Registers the VER module with its own version resource and answers version queries for modules
// in general. The two GetFileVersionInfo calls resolve a file name to a module, read its version
// resource, and free the module again if they had to load it. VerQueryValue then works purely on
// the caller's copy, walking nested blocks by key. The statics build on each other from top to
// bottom: the resource table takes the address and size of these bytes, so they must be built
// first and never change.
const std::vector<uint8_t> kVersion = [] {
  platform::VersionInfo v;
  v.file_version[0] = v.product_version[0] = 3;
  v.file_version[1] = v.product_version[1] = 10;
  v.strings = {{"FileDescription", "Version Information Library"}, {"FileVersion", "3.10"}, {"InternalName", "VER"},
               {"OriginalFilename", "VER.DLL"}};
  return platform::version_resource(v);
}();

const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kVersion.data(), kVersion.size()},
};

const platform::ModuleInfo kModule = {
    "VER", nullptr, nullptr, nullptr, nullptr, 0, kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};

platform::ModuleRegistrar kRegistrar(&kModule);

// The module a file name stands for, loaded for the caller's use (release with FreeLibrary
// when *loaded). "SHELL.DLL", "C:\\WINDOWS\\SYSTEM\\SHELL.DLL", "/path/libshell.so".
HINSTANCE module_for(LPCSTR file, bool* loaded) {
  *loaded = false;
  if (!file || !*file) return nullptr;
  std::string name = file;
  // A Unix path goes to the loader unchanged and always takes a reference, so the caller must
  // release it. Results up to 32 are LoadLibrary error codes, not handles.
  if (name[0] == '/') {
    HINSTANCE h = LoadLibrary(file);
    if (reinterpret_cast<uintptr_t>(h) <= 32) return nullptr;
    *loaded = true;
    return h;
  }
  // Keeps what follows the last separator or drive colon: both "C:\WINDOWS\SYSTEM\SHELL.DLL" and
  // "C:SHELL.DLL" become "SHELL.DLL".
  size_t slash = name.find_last_of("\\/:");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // GetModuleHandle takes no reference, so *loaded stays false and the caller must not free this
  // handle.
  if (HMODULE h = GetModuleHandle(base.c_str())) return h;
  HINSTANCE h = LoadLibrary(base.c_str());
  if (reinterpret_cast<uintptr_t>(h) <= 32) return nullptr;
  *loaded = true;
  return h;
}

// One parsed node of the version tree. Offsets count from the start of the whole version data, not
// from the node.
struct Block {
  size_t start;
  size_t end;       // start + cbBlock
  std::string key;
  size_t value;     // offset of the value
  size_t value_size;
  size_t children;  // offset of the first child
};

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
size_t align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

// Reads the block at start within [0, limit); false when it does not fit.
bool read_block(const BYTE* p, size_t start, size_t limit, Block* b) {
  if (start + 4 > limit) return false;
  // The header is two little-endian 16-bit words, the block length and the value length; the key
  // text follows directly.
  size_t cb = p[start] | (p[start + 1] << 8);
  size_t cv = p[start + 2] | (p[start + 3] << 8);
  // A length below 4 would make the key search size wrap around, and a length of 0 would keep the
  // sibling scan in VerQueryValue from advancing.
  if (cb < 4 || start + cb > limit) return false;
  b->start = start;
  b->end = start + cb;
  size_t k = start + 4;
  const void* nul = std::memchr(p + k, 0, b->end - k);
  if (!nul) return false;
  b->key.assign(reinterpret_cast<const char*>(p + k), static_cast<const BYTE*>(nul) - (p + k));
  // For a root keyed "VS_VERSION_INFO" the terminator is at 4 + 15 = 19, so the value starts at
  // 20.
  b->value = align4(static_cast<const BYTE*>(nul) - p + 1);
  // The first test must come first, as it keeps the subtraction from wrapping.
  if (b->value > b->end || cv > b->end - b->value) return false;
  b->value_size = cv;
  // May lie past the end when there are no children; the scan then simply does not run.
  b->children = align4(b->value + cv);
  return true;
}

bool iequal(const std::string& a, const std::string& b) { return platform::ascii::iequals(a, b); }

}  // namespace

QV_CAPI DWORD GetFileVersionInfoSize(LPCSTR file, DWORD* handle) {
  if (handle) *handle = 0;
  bool loaded = false;
  HINSTANCE m = module_for(file, &loaded);
  if (!m) return 0;
  DWORD size = 0;
  if (HRSRC r = FindResource(m, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION)) size = SizeofResource(m, r);
  if (loaded) FreeLibrary(m);
  return size;
}

QV_CAPI BOOL GetFileVersionInfo(LPCSTR file, DWORD, DWORD size, void* data) {
  if (!data || size == 0) return FALSE;
  bool loaded = false;
  HINSTANCE m = module_for(file, &loaded);
  if (!m) return FALSE;
  BOOL ok = FALSE;
  if (HRSRC r = FindResource(m, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION)) {
    // The bytes belong to the module, so they are copied out before FreeLibrary below.
    const void* bytes = LockResource(LoadResource(m, r));
    DWORD have = SizeofResource(m, r);
    if (bytes && have >= 4) {
      DWORD copy = std::min(size, have);
      std::memcpy(data, bytes, copy);
      // A cut copy says so in its length, so queries stay inside the caller's buffer.
      if (copy < have) {
        BYTE* p = static_cast<BYTE*>(data);
        p[0] = static_cast<BYTE>(copy & 0xFF);
        p[1] = static_cast<BYTE>((copy >> 8) & 0xFF);
      }
      ok = copy >= 4 ? TRUE : FALSE;
    }
  }
  if (loaded) FreeLibrary(m);
  return ok;
}

QV_CAPI BOOL VerQueryValue(const void* block, LPCSTR sub_block, void** buffer, UINT* length) {
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  if (!block || !sub_block || !buffer || !length) return FALSE;
  const BYTE* p = static_cast<const BYTE*>(block);
  Block b;
  // No size is passed in, so the block's own first word is the limit; the caller's buffer must
  // hold that many bytes.
  size_t limit = p[0] | (p[1] << 8);
  if (!read_block(p, 0, limit, &b)) return FALSE;
  std::string path = sub_block;
  size_t pos = 0;
  // Each pass descends one level, so "\StringFileInfo\040904E4\FileVersion" takes three. "\" and
  // an empty path stay at the root and return its value.
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == '\\') ++pos;
    if (pos >= path.size()) break;
    size_t end = path.find('\\', pos);
    std::string comp = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? path.size() : end;
    bool found = false;
    for (size_t c = b.children; c < b.end;) {
      Block child;
      // A malformed child ends the scan, since its length cannot be relied on to find the next
      // sibling.
      if (!read_block(p, c, b.end, &child)) break;
      if (iequal(child.key, comp)) {
        b = child;
        found = true;
        break;
      }
      // Siblings start on 4-byte boundaries, but a child's length need not include the padding: an
      // end of 50 continues at 52.
      c = align4(child.end);
    }
    if (!found) return FALSE;
  }
  // An entry without a value fails like a missing one. Otherwise the result points into the
  // caller's block and lives only as long as it does.
  if (b.value_size == 0) return FALSE;
  *buffer = const_cast<BYTE*>(p + b.value);
  *length = static_cast<UINT>(b.value_size);
  return TRUE;
}

QV_CAPI UINT VerLanguageName(UINT language, LPSTR buffer, UINT size) {
  static const struct {
    UINT id;
    const char* name;
  } kNames[] = {
      {0x0000, "Language Neutral"},          {0x0401, "Arabic"},
      {0x0403, "Catalan"},                   {0x0405, "Czech"},
      {0x0406, "Danish"},                    {0x0407, "German"},
      {0x0408, "Greek"},                     {0x0409, "English (United States)"},
      {0x040A, "Spanish (Traditional Sort)"}, {0x040B, "Finnish"},
      {0x040C, "French"},                    {0x040E, "Hungarian"},
      {0x0410, "Italian"},                   {0x0411, "Japanese"},
      {0x0412, "Korean"},                    {0x0413, "Dutch"},
      {0x0414, "Norwegian - Bokmal"},        {0x0415, "Polish"},
      {0x0416, "Portuguese (Brazil)"},       {0x0419, "Russian"},
      {0x041D, "Swedish"},                   {0x0809, "English (United Kingdom)"},
      {0x0816, "Portuguese"},                {0x0C0A, "Spanish (Modern Sort)"},
  };
  const char* name = "Unknown language";
  for (const auto& n : kNames) {
    // The whole identifier must match, so 0x0807 does not fall back to German (0x0407) but stays
    // "Unknown language".
    if (n.id == language) name = n.name;
  }
  UINT len = static_cast<UINT>(std::strlen(name));
  // Without a buffer the result is the full length, not counting the terminator.
  if (!buffer || size == 0) return len;
  // One byte is kept for the terminator: "German" with size 4 stores "Ger" and returns 3.
  UINT copy = std::min(len, size - 1);
  std::memcpy(buffer, name, copy);
  buffer[copy] = '\0';
  return copy;
}
