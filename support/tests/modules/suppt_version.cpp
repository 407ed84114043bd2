// Test modules for the version report: SUPPT_VERSION_KIND 1 has a full version resource,
// 2 one without any of the four reported values, 3 none at all.
#include <platform/module.h>
#include <win/ver.h>
#include <windows.h>

namespace {
std::vector<uint8_t> make_block() {
  platform::VersionInfo info;
#if SUPPT_VERSION_KIND == 1
  info.strings = {{"InternalName", "SUPPVERA"},
                  {"FileVersion", "3.1.0.103"},
                  {"ProductVersion", "3.1"},
                  {"ProductName", "Support Test Product Name"},
                  {"OriginalFilename", "SUPPVERA.EXE"}};
#else
  info.strings = {{"CompanyName", "Nobody"}, {"OriginalFilename", "SUPPVERB.DLL"}};
#endif
  return platform::version_resource(info);
}
const std::vector<uint8_t> kBlock = make_block();
#if SUPPT_VERSION_KIND == 3
const platform::ModuleInfo kInfo = {SUPPT_VERSION_NAME, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};
#else
const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kBlock.data(), kBlock.size()}};
const platform::ModuleInfo kInfo = {SUPPT_VERSION_NAME, nullptr, nullptr, nullptr, nullptr, 0,
                                    kResources, QV_ARRAY_LEN(kResources), nullptr, 0};
#endif
platform::ModuleRegistrar kRegistrar(&kInfo);
}  // namespace
