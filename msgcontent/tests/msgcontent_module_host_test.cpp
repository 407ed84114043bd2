// The message-processor module host against a test module: the configuration list and its
// bootstrap, the menu-text cache, menu entries and command lookup, and the text commands with
// their error texts, the busy mark and the bound on repeated blocks.
#include "msgcontent/module_host.h"

#include <gtest/gtest.h>

#include <platform/paths.h>

#include <cstdlib>
#include <filesystem>

#include "msgcontent_fixture.h"

using namespace mctest;

namespace {

class ModuleHost : public Fixture {
 protected:
  void SetUp() override {
    setenv("TESTMPM_MODE", "upper", 1);
    cfg_ = FindModuleConfigPath();
    ASSERT_FALSE(cfg_.empty());
    flags_ = CEDITVIEWFLAGS::Create();
  }
  void TearDown() override {
    flags_->Release();
    unsetenv("TESTMPM_MODE");
  }
  void list(const char* key, const char* value) {
    WritePrivateProfileString("Message Processor Modules", key, value, cfg_.c_str());
  }
  std::string read(const char* section, const char* key) {
    char buf[256] = "";
    GetPrivateProfileString(section, key, "", buf, sizeof buf, cfg_.c_str());
    return buf;
  }
  std::string cfg_;
  IEDITVIEWFLAGS* flags_ = nullptr;
};

TEST_F(ModuleHost, EmptyListIsBootstrappedWithQvcrypt) {
  ProcessorModuleHost host(nullptr);
  EXPECT_EQ("WIN16", read("Message Processor Modules", "QVCRYPT.DLL"));
  EXPECT_EQ(cfg_, host.GetConfigPath());
  // The encryption module is the only candidate (kept when it is installed and GnuPG answers).
  ASSERT_LE(host.GetCount(), 1);
  if (host.GetCount() == 1) {
    EXPECT_STREQ("QVCRYPT.DLL", host.GetModule(0)->GetLibraryName());
  }
}

TEST_F(ModuleHost, FirstRunCachesMenuTextsAndOnlyWin16ModulesCount) {
  list("TESTMPM.DLL", "WIN16");
  list("OTHER.DLL", "WIN32");
  list("MISSING.DLL", "WIN16");
  {
    ProcessorModuleHost host(nullptr);
    ASSERT_EQ(1, host.GetCount());
    EXPECT_STREQ("Test &Encode", host.GetModule(0)->GetMenuText(1));
  }
  EXPECT_EQ("Test Single", read("Message Processor Module - TESTMPM.DLL", "Menu Text0"));
  EXPECT_EQ("Test &Decode", read("Message Processor Module - TESTMPM.DLL", "Menu Text2"));
  // Later runs read the cache; a refusing module is listed but its commands fall through.
  setenv("TESTMPM_MODE", "refuse", 1);
  ProcessorModuleHost host(nullptr);
  ASSERT_EQ(1, host.GetCount());
  HMENU menu = CreatePopupMenu();
  host.InsertMenuItems(2, menu, 0, 0);
  WORD kind = 2;
  EXPECT_EQ(nullptr, host.FindModuleForCommand(&kind, 3500));
  EXPECT_EQ(nullptr, host.FirstModule());
  DestroyMenu(menu);
}

TEST_F(ModuleHost, MenuEntriesAndCommandsOfComposeAndViewWindows) {
  list("TESTMPM.DLL", "WIN16");
  ProcessorModuleHost host(nullptr);
  ASSERT_EQ(1, host.GetCount());
  HMENU compose = CreatePopupMenu();
  AppendMenu(compose, MF_STRING, 1, "before");
  host.InsertMenuItems(1, compose, 0, 0);
  EXPECT_EQ(3, GetMenuItemCount(compose));
  EXPECT_EQ(3500u, GetMenuItemID(compose, 0));
  EXPECT_EQ(3501u, GetMenuItemID(compose, 1));
  char text[64] = "";
  GetMenuString(compose, 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ("Test &Decode", text);
  HMENU view = CreatePopupMenu();
  host.InsertMenuItems(2, view, 0, 0);
  EXPECT_EQ(3500u, GetMenuItemID(view, 0));
  WORD kind = 1;
  EXPECT_EQ(host.GetModule(0), host.FindModuleForCommand(&kind, 3501));
  EXPECT_EQ(2, kind);
  kind = 1;
  EXPECT_EQ(host.GetModule(0), host.FindModuleForCommand(&kind, 3500));
  EXPECT_EQ(1, kind);
  kind = 1;
  EXPECT_EQ(nullptr, host.FindModuleForCommand(&kind, 3502));
  EXPECT_EQ(host.GetModule(0), host.FirstModule());
  DestroyMenu(compose);
  DestroyMenu(view);
}

TEST_F(ModuleHost, TextCommandsReplaceWholeTextsAndEveryBlock) {
  list("TESTMPM.DLL", "WIN16");
  ProcessorModuleHost host(nullptr);
  ProcessorModule* m = host.FirstModule();
  ASSERT_NE(nullptr, m);
  CString text = "hello world";
  EXPECT_TRUE(host.RunTextCommand(m, 1, text, nullptr, flags_));
  EXPECT_STREQ("HELLO WORLD", text);
  EXPECT_FALSE(flags_->ISEDITVIEWFLAG(5, 0x1000));
  // Two blocks; the CR LF around each block is taken with it.
  text = "a\r\n[[one]]\r\nb [[two]] c";
  EXPECT_TRUE(host.RunTextCommand(m, 2, text, nullptr, flags_));
  EXPECT_STREQ("aONEb TWO c", text);
}

TEST_F(ModuleHost, ReplacementHoldingItsBlockAgainStopsAndErrorsShowTexts) {
  list("TESTMPM.DLL", "WIN16");
  ProcessorModuleHost host(nullptr);
  ProcessorModule* m = host.FirstModule();
  ASSERT_NE(nullptr, m);
  setenv("TESTMPM_MODE", "loop", 1);
  CString text = "x [[same]] y [[again]]";
  EXPECT_TRUE(host.RunTextCommand(m, 2, text, nullptr, flags_));
  EXPECT_STREQ("x [[same]] y [[again]]", text);
  platform::testing::clear_message_boxes();
  setenv("TESTMPM_MODE", "fail", 1);
  text = "keep";
  EXPECT_FALSE(host.RunTextCommand(m, 1, text, nullptr, flags_));
  EXPECT_STREQ("keep", text);
  setenv("TESTMPM_MODE", "silent", 1);
  EXPECT_FALSE(host.RunTextCommand(m, 1, text, nullptr, flags_));
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("boom", boxes[0].text);
  EXPECT_EQ("Unknown Error", boxes[1].text);
}

TEST_F(ModuleHost, ModuleFailingAfterAnEarlierBlockStillShowsItsError) {
  list("TESTMPM.DLL", "WIN16");
  ProcessorModuleHost host(nullptr);
  ProcessorModule* m = host.FirstModule();
  ASSERT_NE(nullptr, m);
  setenv("TESTMPM_MODE", "second-fails", 1);
  unsetenv("TESTMPM_CALLS");
  platform::testing::clear_message_boxes();
  CString text = "[[one]] and [[two]]";
  EXPECT_TRUE(host.RunTextCommand(m, 2, text, nullptr, flags_));  // the first block is kept
  EXPECT_STREQ("ONE and [[two]]", text);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("boom", boxes[0].text);
  unsetenv("TESTMPM_CALLS");
}

TEST_F(ModuleHost, LibraryPlantedInTheCurrentDirectoryIsNeverLoaded) {
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(work(""));
  std::filesystem::path planted = std::filesystem::current_path() / "libplantedmpm.so";
  std::filesystem::copy_file(platform::testing::test_module_folder() + "/libtestmpm.so", planted,
                             std::filesystem::copy_options::overwrite_existing);
  list("PLANTEDMPM.DLL", "WIN16");
  {
    ProcessorModuleHost host(nullptr);
    EXPECT_EQ(0, host.GetCount());
  }
  std::filesystem::remove(planted);
  std::filesystem::current_path(was);
}

TEST_F(ModuleHost, AtMostThirtyModulesAreRead) {
  for (int i = 0; i < 35; ++i) list(("M" + std::to_string(i) + ".DLL").c_str(), "WIN16");
  for (int i = 0; i < 35; ++i)
    WritePrivateProfileString(("Message Processor Module - M" + std::to_string(i) + ".DLL").c_str(), "Menu Text1",
                              "cached", cfg_.c_str());
  ProcessorModuleHost host(nullptr);
  EXPECT_EQ(30, host.GetCount());
}

}  // namespace
