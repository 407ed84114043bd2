// The DDEML module's descriptor: its exports are found by name.
#include <platform/module.h>
#include <win/ver.h>

namespace {

// Built once at start-up by the lambda. It must stay above kResources, which stores this vector's
// data pointer and size: objects in one source file are initialized in order of definition.
const std::vector<uint8_t> kVersion = [] {
  platform::VersionInfo v;
  v.file_version[0] = v.product_version[0] = 3;
  v.file_version[1] = v.product_version[1] = 10;
  v.strings = {{"FileDescription", "DDE Management Library"}, {"FileVersion", "3.10"}, {"InternalName", "DDEML"},
               {"OriginalFilename", "DDEML.DLL"}};
  return platform::version_resource(v);
}();

const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kVersion.data(), kVersion.size()},
};

const platform::ModuleInfo kModule = {
    "DDEML", nullptr, nullptr, nullptr, nullptr, 0, kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};

// Comes last so that the descriptor it receives is already filled in.
platform::ModuleRegistrar kRegistrar(&kModule);

}  // namespace
