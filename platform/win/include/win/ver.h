// Version information (module VER): the VS_VERSION_INFO resource of the layer's modules.
// A module registers its version block as a resource of type RT_VERSION (16) with id 1, in the
// 16-bit layout (WORD cbBlock, WORD cbValue, key text NUL-ended, padded to 4 bytes, the value,
// padded, then the children). platform::version_resource builds one.
#pragma once

#include <win/types.h>
#include <win/kernel.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_VERSION_ID 16
#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL

#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PATCHED 0x00000004L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_INFOINFERRED 0x00000010L
#define VS_FF_SPECIALBUILD 0x00000020L

#define VOS_UNKNOWN 0x00000000L
#define VOS_DOS 0x00010000L
#define VOS__WINDOWS16 0x00000001L
#define VOS_DOS_WINDOWS16 0x00010001L

#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L
#define VFT_DRV 0x00000003L
#define VFT_FONT 0x00000004L
#define VFT_VXD 0x00000005L
#define VFT_STATIC_LIB 0x00000007L

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// file: a module name or file ("QVCORE.DLL", a DOS or host path of a module's .so, or a path
// whose file name names a module). The module is loaded for the call when it is not loaded.
// Returns the block's size, 0 when the file has no version information.
QV_CAPI DWORD GetFileVersionInfoSize(LPCSTR file, DWORD* handle);
QV_CAPI BOOL GetFileVersionInfo(LPCSTR file, DWORD handle, DWORD size, void* data);
// sub_block: "\\" (the VS_FIXEDFILEINFO), "\\VarFileInfo\\Translation",
// "\\StringFileInfo\\040904E4\\FileVersion" ... (any case). *buffer points into block.
QV_CAPI BOOL VerQueryValue(const void* block, LPCSTR sub_block, void** buffer, UINT* length);
QV_CAPI UINT VerLanguageName(UINT language, LPSTR buffer, UINT size);

#ifdef __cplusplus
namespace platform {
// The fields of a version resource.
struct VersionInfo {
  WORD file_version[4] = {0, 0, 0, 0};     // 3, 1, 0, 103 for "3.1.0.103"
  WORD product_version[4] = {0, 0, 0, 0};
  DWORD file_flags = 0;
  DWORD file_os = VOS_DOS_WINDOWS16;
  DWORD file_type = VFT_DLL;
  DWORD file_subtype = 0;
  WORD language = 0x0409;                   // US English
  WORD code_page = 1252;
  // "CompanyName", "FileDescription", "FileVersion", "InternalName", "OriginalFilename",
  // "ProductName", "ProductVersion" ...
  std::vector<std::pair<std::string, std::string>> strings;
};
namespace version_detail {
inline void put16(std::vector<uint8_t>& out, size_t at, WORD v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void append16(std::vector<uint8_t>& out, WORD v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append32(std::vector<uint8_t>& out, DWORD v) {
  append16(out, static_cast<WORD>(v & 0xFFFF));
  append16(out, static_cast<WORD>(v >> 16));
}
inline void align4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}
// Appends one block: its header and key, the value, then what children() appends; the block's
// length is patched in at the end. Blocks start on 4-byte boundaries of the whole resource.
template <typename Children>
void block(std::vector<uint8_t>& out, const std::string& key, const std::vector<uint8_t>& value,
           Children children) {
  align4(out);
  size_t start = out.size();
  append16(out, 0);
  append16(out, static_cast<WORD>(value.size()));
  for (char c : key) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);
  align4(out);
  out.insert(out.end(), value.begin(), value.end());
  children();
  put16(out, start, static_cast<WORD>(out.size() - start));
}
}  // namespace version_detail

// The VS_VERSION_INFO bytes for a module's resource table (type RT_VERSION, id 1). Header
// only, so a module can build its block without linking VER. Empty when the block would be
// larger than the 16-bit lengths allow.
inline std::vector<uint8_t> version_resource(const VersionInfo& info) {
  using namespace version_detail;
  std::vector<uint8_t> fixed;
  append32(fixed, VS_FFI_SIGNATURE);
  append32(fixed, VS_FFI_STRUCVERSION);
  append32(fixed, (DWORD(info.file_version[0]) << 16) | info.file_version[1]);
  append32(fixed, (DWORD(info.file_version[2]) << 16) | info.file_version[3]);
  append32(fixed, (DWORD(info.product_version[0]) << 16) | info.product_version[1]);
  append32(fixed, (DWORD(info.product_version[2]) << 16) | info.product_version[3]);
  append32(fixed, VS_FFI_FILEFLAGSMASK);
  append32(fixed, info.file_flags);
  append32(fixed, info.file_os);
  append32(fixed, info.file_type);
  append32(fixed, info.file_subtype);
  append32(fixed, 0);
  append32(fixed, 0);
  static const char kHex[] = "0123456789ABCDEF";
  std::string table_key;
  for (int shift = 12; shift >= 0; shift -= 4) table_key += kHex[(info.language >> shift) & 0xF];
  for (int shift = 12; shift >= 0; shift -= 4) table_key += kHex[(info.code_page >> shift) & 0xF];
  std::vector<uint8_t> out;
  block(out, "VS_VERSION_INFO", fixed, [&] {
    block(out, "StringFileInfo", {}, [&] {
      block(out, table_key, {}, [&] {
        for (const auto& kv : info.strings) {
          std::vector<uint8_t> text(kv.second.begin(), kv.second.end());
          text.push_back(0);
          block(out, kv.first, text, [] {});
        }
      });
    });
    block(out, "VarFileInfo", {}, [&] {
      std::vector<uint8_t> translation;
      append16(translation, info.language);
      append16(translation, info.code_page);
      block(out, "Translation", translation, [] {});
    });
  });
  if (out.size() > 0xFFFF) return {};
  return out;
}
}  // namespace platform
#endif
