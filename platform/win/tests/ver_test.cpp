// Version information: the blocks the layer's modules carry, found by module name, DOS name or
// host path, and the queries into them; a block built from a table reads back.
#include <gtest/gtest.h>
#include <platform/test_support.h>
#include <windows.h>
#include <win/ver.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(VerTest, BuiltBlockReadsBackEveryField) {
  platform::VersionInfo info;
  info.file_version[0] = 4;
  info.file_version[1] = 2;
  info.file_version[2] = 0;
  info.file_version[3] = 117;
  info.product_version[0] = 4;
  info.file_type = VFT_APP;
  info.strings = {{"CompanyName", "qvsuite"}, {"FileVersion", "4.2.0.117"}, {"Comments", ""}};
  std::vector<uint8_t> block = platform::version_resource(info);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(block[0] | (block[1] << 8), static_cast<int>(block.size()));

  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValue(block.data(), "\\", &p, &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, p, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00040002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 117u);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

  ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  WORD lang[2];
  std::memcpy(lang, p, 4);
  EXPECT_EQ(lang[0], 0x0409);
  EXPECT_EQ(lang[1], 1252);

  ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &p, &len));
  EXPECT_STREQ(static_cast<char*>(p), "4.2.0.117");
  EXPECT_EQ(len, 10u);
  ASSERT_TRUE(VerQueryValue(block.data(), "\\stringfileinfo\\040904e4\\companyname", &p, &len)) << "any case";
  EXPECT_STREQ(static_cast<char*>(p), "qvsuite");
  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\Missing", &p, &len));
  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040704E4\\FileVersion", &p, &len));
}

TEST(VerTest, ModulesOfTheLayerAnswerByNameAndByFile) {
  std::string host_path = platform::testing::program_folder() + "/libshell.so";
  for (const char* file : {"SHELL.DLL", "C:\\WINDOWS\\SYSTEM\\SHELL.DLL", host_path.c_str()}) {
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSize(file, &handle);
    ASSERT_GT(size, 0u) << file;
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfo(file, handle, size, data.data())) << file;
    void* p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValue(data.data(), "\\StringFileInfo\\040904E4\\InternalName", &p, &len));
    EXPECT_STREQ(static_cast<char*>(p), "SHELL");
  }
  EXPECT_EQ(GetFileVersionInfoSize("NOSUCHMODULE.DLL", nullptr), 0u);
}

TEST(VerTest, CutCopyKeepsQueriesInsideTheBuffer) {
  DWORD size = GetFileVersionInfoSize("VER.DLL", nullptr);
  ASSERT_GT(size, 120u);
  std::vector<BYTE> data(120);
  ASSERT_TRUE(GetFileVersionInfo("VER.DLL", 0, 120, data.data()));
  void* p = nullptr;
  UINT len = 0;
  EXPECT_TRUE(VerQueryValue(data.data(), "\\", &p, &len)) << "the fixed part is at the front";
  EXPECT_FALSE(VerQueryValue(data.data(), "\\StringFileInfo\\040904E4\\FileVersion", &p, &len));
  char name[64];
  EXPECT_GT(VerLanguageName(0x0409, name, sizeof name), 0u);
  EXPECT_STREQ(name, "English (United States)");
}

}  // namespace
