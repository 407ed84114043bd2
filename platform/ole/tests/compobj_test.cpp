// The component-object module through LoadLibrary and GetProcAddress by ordinal and by name,
// and its ids against the ones the framework header defines.
#include "compobj.h"

#include <afxole.h>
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
