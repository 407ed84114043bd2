// The SHELL module's descriptor: its exports by name (and the old ordinals), ExtractIcon
// forwarded to USER's, and its version resource.
#include <platform/module.h>
#include <win/paint.h>
#include <win/shellapi.h>
#include <win/ver.h>

namespace {

// Describes the SHELL module in static tables and hands them over through a registrar object
// during static initialisation. The tables refer to each other by address, from the version bytes
// through the resource and export lists to the module record, so they are defined in that order
// and live as long as the program.
const std::vector<uint8_t> kVersion = [] {
  platform::VersionInfo v;
  v.file_version[0] = v.product_version[0] = 3;
  v.file_version[1] = v.product_version[1] = 10;
  v.strings = {{"CompanyName", "qvsuite"},
               {"FileDescription", "Windows Shell library"},
               {"FileVersion", "3.10"},
               {"InternalName", "SHELL"},
               {"OriginalFilename", "SHELL.DLL"},
               {"ProductName", "qvsuite platform"},
               {"ProductVersion", "3.10"}};
  return platform::version_resource(v);
}();

// Holds a raw pointer and length into kVersion, so kVersion must be initialised first and never
// change afterwards.
const platform::ResourceEntry kResources[] = {
    {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), kVersion.data(), kVersion.size()},
};

// The numbers have gaps, so each entry states its own; it cannot be derived from the position in
// the table.
const platform::ExportEntry kExports[] = {
    {1, "RegOpenKey", reinterpret_cast<void*>(&RegOpenKey)},
    {2, "RegCreateKey", reinterpret_cast<void*>(&RegCreateKey)},
    {3, "RegCloseKey", reinterpret_cast<void*>(&RegCloseKey)},
    {4, "RegDeleteKey", reinterpret_cast<void*>(&RegDeleteKey)},
    {5, "RegSetValue", reinterpret_cast<void*>(&RegSetValue)},
    {6, "RegQueryValue", reinterpret_cast<void*>(&RegQueryValue)},
    {7, "RegEnumKey", reinterpret_cast<void*>(&RegEnumKey)},
    {9, "DragAcceptFiles", reinterpret_cast<void*>(&DragAcceptFiles)},
    {11, "DragQueryFile", reinterpret_cast<void*>(&DragQueryFile)},
    {12, "DragFinish", reinterpret_cast<void*>(&DragFinish)},
    {13, "DragQueryPoint", reinterpret_cast<void*>(&DragQueryPoint)},
    {20, "ShellExecute", reinterpret_cast<void*>(&ShellExecute)},
    {21, "FindExecutable", reinterpret_cast<void*>(&FindExecutable)},
    {34, "ExtractIcon", reinterpret_cast<void*>(&ExtractIcon)},
};

const platform::ModuleInfo kModule = {
    "SHELL", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), kResources, QV_ARRAY_LEN(kResources),
    nullptr, 0,
};

// Must come after kModule, whose address it is given.
platform::ModuleRegistrar kRegistrar(&kModule);

}  // namespace
