// The old-dialect converter as the script engine binds it: by name from "QV2BASIC.DLL", no
// script taken for an old one (so sessions with old-dialect support on run their scripts),
// conversion refused at the first line, containers of the engine's layout released whole.
#include "qv2basic.h"

#include <qvbasic.h>
#include <qvexecuter.h>

#include <platform/test_support.h>
#include <win/module.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

char* block(const char* text) {
  char* b = new char[std::strlen(text) + 1];
  std::strcpy(b, text);
  return b;
}

TEST(Qv2BasicTest, EntriesResolveByNameFromTheLibrary) {
  HINSTANCE m = LoadLibrary("QV2BASIC.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(m), 32u);
  for (const char* name : {"QV2BASIC_IsOldScript", "QV2BASIC_ConvertScript", "QV2BASIC_FreeObArray"})
    EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
  FreeLibrary(m);
}

TEST(Qv2BasicTest, NoScriptIsOldAndConversionFailsAtLineOne) {
  const char* scripts[][3] = {{"x = 1\r\n", "", ""}, {"", "", ""}, {"' old style?\r\n", "SEND \"x\"\r\n", "END\r\n"}};
  for (auto& s : scripts) {
    CStringArray lines;
    for (const char* l : s)
      if (*l) lines.Add(l);
    EXPECT_FALSE(QV2BASIC_IsOldScript(&lines));
    CObArray* container = reinterpret_cast<CObArray*>(0x1);
    WORD unit = 7;
    DWORD position = 0;
    EXPECT_EQ(QV2BASIC_ConvertScript(&lines, "C:\\S\\A.BAS", &container, &unit, &position, 0, 0), QV2BASIC_FAILED);
    EXPECT_EQ(LOWORD(position), 1);
    EXPECT_EQ(HIWORD(position), 1);
    EXPECT_EQ(container, reinterpret_cast<CObArray*>(0x1)) << "no container is handed out";
    EXPECT_EQ(unit, 7);
  }
  EXPECT_FALSE(QV2BASIC_IsOldScript(nullptr));
}

// Under the leak checker: a container of a placeholder and a script split into two units
// that share one view array, and a second script with its own, is released whole.
TEST(Qv2BasicTest, FreeObArrayReleasesUnitsAndEachViewOnce) {
  auto* container = new CObArray;
  auto* empty_view = new CStringArray;
  empty_view->Add("");
  auto* map0 = new CWordArray;
  map0->Add(0);
  container->Add(new CQVSCRIPTUNIT(block(""), map0, empty_view, ""));
  auto* shared = new CStringArray;
  shared->Add("a = 1\r\n");
  shared->Add("b = 2\r\n");
  for (int part = 0; part < 2; ++part) {
    auto* map = new CWordArray;
    map->Add(static_cast<WORD>(part));
    container->Add(new CQVSCRIPTUNIT(block(part ? "b = 2\r\n" : "a = 1\r\n"), map, shared, "A.BAS"));
  }
  auto* other = new CStringArray;
  other->Add("c = 3\r\n");
  auto* map3 = new CWordArray;
  map3->Add(0);
  container->Add(new CQVSCRIPTUNIT(block("c = 3\r\n"), map3, other, "B.BAS"));
  QV2BASIC_FreeObArray(container);
  QV2BASIC_FreeObArray(nullptr);
}

// The engine with old-dialect support on finds the converter complete and runs the script.
TEST(Qv2BasicTest, SessionWithOldDialectSupportRunsItsScript) {
  platform::testing::TempDriveRoot root;
  HHSQ id = QVHSQ_INIT(nullptr, nullptr);
  ASSERT_NE(id, 0);
  ASSERT_EQ(QVHSQ_ENABLESUPPORT45SCRIPT(id), 0u);
  EXPECT_EQ(QVHSQ_RUNTEXT(id, "x = 1\n"), 0u);
  EXPECT_EQ(QVHSQ_RUNTEXT(id, "x = (1 +\n"), 8u) << "a syntax error stays the engine's";
  QVHSQ_CLOSE(id);
}

}  // namespace
