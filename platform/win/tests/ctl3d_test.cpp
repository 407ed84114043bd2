// The 3-D controls library: found under both its names, accepts every call and changes nothing.
#include <gtest/gtest.h>
#include <platform/test_support.h>
#include <windows.h>
#include <win/ctl3d.h>

namespace {

// Registration is tracked for each instance handle; a and b are made-up values used as keys. The
// order of calls matters: Ctl3dEnabled is expected false before the first register and after the
// last unregister.
TEST(Ctl3dTest, RegistrationIsCountedPerInstanceAndCallsAreHarmless) {
  HINSTANCE a = reinterpret_cast<HINSTANCE>(0x1000), b = reinterpret_cast<HINSTANCE>(0x2000);
  EXPECT_FALSE(Ctl3dEnabled());
  EXPECT_FALSE(Ctl3dAutoSubclass(a)) << "not registered";
  EXPECT_TRUE(Ctl3dRegister(a));
  EXPECT_TRUE(Ctl3dRegister(b));
  EXPECT_TRUE(Ctl3dAutoSubclass(a));
  EXPECT_TRUE(Ctl3dEnabled());
  EXPECT_TRUE(Ctl3dColorChange());
  EXPECT_EQ(Ctl3dCtlColorEx(WM_CTLCOLOR, 0, 0), nullptr);
  EXPECT_FALSE(Ctl3dSubclassDlgEx(reinterpret_cast<HWND>(0x5555), 0xFFFF)) << "no such window";
  EXPECT_TRUE(Ctl3dUnregister(a));
  // A second unregister of a fails although b is still registered, so the record belongs to the
  // instance and is not one shared total.
  EXPECT_FALSE(Ctl3dUnregister(a));
  EXPECT_TRUE(Ctl3dUnregister(b));
  EXPECT_FALSE(Ctl3dEnabled());
  EXPECT_EQ(Ctl3dGetVer(), 0x0220);
}

TEST(Ctl3dTest, LibraryIsFoundByBothNamesWithItsEntries) {
  for (const char* name : {"CTL3D.DLL", "CTL3DV2.DLL"}) {
    SCOPED_TRACE(name);
    HINSTANCE lib = LoadLibrary(name);
    // LoadLibrary reports errors as values up to 32, so the ASSERT stops the test before an error
    // code is used as a module.
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
    EXPECT_NE(GetProcAddress(lib, "Ctl3dRegister"), nullptr);
    EXPECT_NE(GetProcAddress(lib, "Ctl3dAutoSubclass"), nullptr);
    EXPECT_NE(GetProcAddress(lib, "Ctl3dUnregister"), nullptr);
    EXPECT_NE(GetProcAddress(lib, "Ctl3dSubclassDlgEx"), nullptr);
    FreeLibrary(lib);
  }
}

}  // namespace
