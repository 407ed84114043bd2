// The component-object module through LoadLibrary and GetProcAddress by ordinal and by name,
// and its ids against the ones the framework header defines.
#include "compobj.h"

#include <afxole.h>
#include <platform/test_support.h>
#include <win/shellapi.h>
#include <windows.h>

#include <gtest/gtest.h>

TEST(CompObj, IdsMatchTheFrameworkIdsAndCompareByBytes) {
  EXPECT_EQ(0, std::memcmp(&CompObjIID_IUnknown, &IID_IUnknown, 16));
  EXPECT_EQ(0, std::memcmp(&CompObjIID_IClassFactory, &IID_IClassFactory, 16));
  EXPECT_TRUE(CompObjIsEqualGUID(&IID_IUnknown, &CompObjIID_IUnknown));
  EXPECT_FALSE(CompObjIsEqualGUID(&CompObjIID_IUnknown, &CompObjIID_IClassFactory));
  EXPECT_FALSE(CompObjIsEqualGUID(nullptr, &CompObjIID_IUnknown));
  GUID one_byte_off = IID_IClassFactory;
  one_byte_off.Data4[7] ^= 1;
  EXPECT_FALSE(CompObjIsEqualGUID(&one_byte_off, &IID_IClassFactory));
}

TEST(CompObj, ExportsResolveByOrdinalAndName) {
  HINSTANCE lib = LoadLibrary("COMPOBJ.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  using EqualFn = BOOL (*)(const void*, const void*);
  auto by_ordinal = reinterpret_cast<EqualFn>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(18))));
  auto by_name = reinterpret_cast<EqualFn>(reinterpret_cast<void*>(GetProcAddress(lib, "IsEqualGUID")));
  ASSERT_NE(nullptr, by_ordinal);
  EXPECT_EQ(by_ordinal, by_name);
  auto unknown = reinterpret_cast<const GUID*>(GetProcAddress(lib, MAKEINTRESOURCE(38)));
  auto factory = reinterpret_cast<const GUID*>(GetProcAddress(lib, MAKEINTRESOURCE(39)));
  ASSERT_NE(nullptr, unknown);
  ASSERT_NE(nullptr, factory);
  EXPECT_TRUE(by_ordinal(unknown, &IID_IUnknown));
  EXPECT_TRUE(by_ordinal(factory, &IID_IClassFactory));
  EXPECT_EQ(reinterpret_cast<FARPROC>(const_cast<GUID*>(unknown)), GetProcAddress(lib, "IID_IUnknown"));
  FreeLibrary(lib);
}

// Objects of in-process servers: the version, per-task initialisation, and the ways
// CoCreateInstance fails before any server answers.
TEST(CompObj, VersionInitialisationAndCreationFailures) {
  platform::testing::TempDriveRoot root;
  EXPECT_EQ(HIWORD(CoBuildVersion()), COMPOBJ_BUILD_MAJOR);
  compobj::testing::set_build_version(0x00160001);
  EXPECT_EQ(CoBuildVersion(), 0x00160001u);
  compobj::testing::set_build_version(0);
  const CompObjGuid id = {0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  char text[39];
  compobj::guid_text(id, text);
  EXPECT_STREQ(text, "{12345678-0001-0002-0304-05060708090A}");
  LPVOID object = reinterpret_cast<LPVOID>(1);
  EXPECT_EQ(CoCreateInstance(&id, nullptr, COMPOBJ_CLSCTX_INPROC_SERVER, &id, &object), COMPOBJ_CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoInitialize(nullptr), COMPOBJ_S_OK);
  EXPECT_EQ(CoInitialize(nullptr), COMPOBJ_S_FALSE);
  EXPECT_EQ(CoCreateInstance(&id, nullptr, COMPOBJ_CLSCTX_INPROC_SERVER, &id, &object), COMPOBJ_REGDB_E_CLASSNOTREG);
  // A server named with a folder is looked for by its file name in the module folders only.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "CLSID\\{12345678-0001-0002-0304-05060708090A}\\InprocServer", &k),
            ERROR_SUCCESS);
  RegSetValue(k, nullptr, REG_SZ, "C:\\PLANTED\\NOSUCHSERVER.DLL", 0);
  RegCloseKey(k);
  EXPECT_EQ(CoCreateInstance(&id, nullptr, COMPOBJ_CLSCTX_INPROC_SERVER, &id, &object), COMPOBJ_CO_E_DLLNOTFOUND);
  // A library without DllGetClassObject is no server.
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "CLSID\\{12345678-0001-0002-0304-05060708090A}\\InprocServer", &k),
            ERROR_SUCCESS);
  RegSetValue(k, nullptr, REG_SZ, "COMPOBJ.DLL", 0);
  RegCloseKey(k);
  EXPECT_EQ(CoCreateInstance(&id, nullptr, COMPOBJ_CLSCTX_INPROC_SERVER, &id, &object), COMPOBJ_CO_E_ERRORINDLL);
  EXPECT_EQ(CoCreateInstance(&id, nullptr, 0x4, &id, &object), COMPOBJ_REGDB_E_CLASSNOTREG);  // local servers: none
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(&id, nullptr, COMPOBJ_CLSCTX_INPROC_SERVER, &id, &object), COMPOBJ_CO_E_NOTINITIALIZED);
}
