// The library tracker and the calls of a support's entries for the current user, with the
// boxes they show.
#include "carriermgr_fixture.h"

#include <win/sysinfo.h>

#include <cstring>

namespace {

using carriermgr_test::ManagerTest;
using carriermgr_test::names;

TEST_F(ManagerTest, TrackerLoadsALibraryOnceAndFreesItOnce) {
  LPVOID t = TRKDLL_STARTTRACKDLL();
  ASSERT_NE(t, nullptr);
  // The first lookup loads the library and the tracker keeps it for the lookups that follow,
  // including the one for an entry that does not exist.
  FARPROC reg = TRKDLL_GETPROCADDRESS(t, "XPTFAX.DLL", "XTPREGISTER");
  // Entry names are found whatever their case.
  FARPROC unreg = TRKDLL_GETPROCADDRESS(t, "XPTFAX.DLL", "xtpunregister");
  EXPECT_NE(reg, nullptr);
  EXPECT_NE(unreg, nullptr);
  EXPECT_EQ(TRKDLL_GETPROCADDRESS(t, "XPTFAX.DLL", "NoSuchEntry"), nullptr);
  EXPECT_EQ(log_count("XPTFAX", "Loads"), 1);
  HMODULE m = GetModuleHandle("XPTFAX");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetModuleUsage(m), 1);
  // Another spelling of the file is another entry.
  EXPECT_NE(TRKDLL_GETPROCADDRESS(t, "xptfax.dll", "XTPREGISTER"), nullptr);
  // The tracker keys its entries by the spelling it was given, but both spellings lead to one
  // module, so its usage count rises to 2 instead of a second copy being loaded.
  EXPECT_EQ(GetModuleUsage(m), 2);
  // This gives back only the reference held under that spelling; the first entry still keeps the
  // module loaded.
  TRKDLL_FREELIBRARY(t, "xptfax.dll");
  EXPECT_EQ(GetModuleUsage(m), 1);
  // A library that cannot load is remembered as such.
  EXPECT_EQ(TRKDLL_GETPROCADDRESS(t, "NOSUCH.DLL", "XTPREGISTER"), nullptr);
  EXPECT_EQ(TRKDLL_GETPROCADDRESS(t, "NOSUCH.DLL", "XTPREGISTER"), nullptr);
  TRKDLL_ENDTRACKDLL(t);
  // Ending the tracker frees what it still holds, so the caller need not free each library first.
  EXPECT_EQ(GetModuleHandle("XPTFAX"), nullptr);
  EXPECT_EQ(log_count("XPTFAX", "Loads"), 1);
  // Null trackers are harmless.
  EXPECT_EQ(TRKDLL_GETPROCADDRESS(nullptr, "XPTFAX.DLL", "XTPREGISTER"), nullptr);
  TRKDLL_FREELIBRARY(nullptr, "XPTFAX.DLL");
  TRKDLL_ENDTRACKDLL(nullptr);
}

TEST_F(ManagerTest, LoadingAPluginByFullPathKeepsTheCurrentDirectory) {
  int drive = platform::current_drive();
  // Drive and directory are both saved, since loading from a full path on D: could disturb either
  // one.
  std::string before = platform::current_directory(drive);
  LPVOID t = TRKDLL_STARTTRACKDLL();
  EXPECT_NE(TRKDLL_GETPROCADDRESS(t, "D:\\ELSEWHERE\\XPTFAX.DLL", "XTPREGISTER"), nullptr);
  TRKDLL_ENDTRACKDLL(t);
  EXPECT_EQ(platform::current_drive(), drive);
  EXPECT_EQ(platform::current_directory(drive), before);
}

TEST_F(ManagerTest, InstallForCurrentUserPassesWhetherTheSupportIsAlreadyUsed) {
  add_user("alice", true);
  install_support("Fax", "XPTFAX.DLL");
  EXPECT_EQ(CALL_XPTINSTALLFORCURRUSER("Fax", 77, nullptr), 1);
  // The first number tells whether one of the user's transports already uses the support, and the
  // second is the caller's value passed through. Nothing is installed yet, so it is 0.
  EXPECT_EQ(log_value("XPTFAX", "Install"), "0 77");
  // The support is named in another case on purpose: the next call must still see it as used and
  // log 1.
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "fAX", "MyFax", nullptr), 1);
  EXPECT_EQ(CALL_XPTINSTALLFORCURRUSER("Fax", 78, nullptr), 1);
  EXPECT_EQ(log_value("XPTFAX", "Install"), "1 78");
  // The library is held only for the length of the call.
  EXPECT_EQ(GetModuleHandle("XPTFAX"), nullptr);
  EXPECT_TRUE(platform::testing::message_boxes().empty());
}

TEST_F(ManagerTest, CallsReportAMissingLibraryOrEntryInTheirBoxes) {
  add_user("alice", true);
  install_support("Fax", "XPTFAX.DLL");
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", "MyFax", nullptr), 1);
  // The support's library goes away behind the registry.
  write("Supported WIN16 Transports", "Gone", "NOSUCH.DLL", cfg_);
  // "Lost" is a transport of the user whose support "Gone" is registered, but with a library that
  // cannot be loaded. "Nada" and "Nope" are in neither list, which gives the other kind of box.
  write("User-Installed Transports", "Lost", "Gone", user_file("alice"));
  // The two writes above bypass the manager, so anything it cached during the install must be
  // dropped before they can be seen.
  carriermgr::testing::reset_caches();
  HWND owner = reinterpret_cast<HWND>(0x55);
  char buf[64];
  EXPECT_EQ(CALL_XPTINSTALLFORCURRUSER("Nope", 0, owner), 0);
  EXPECT_EQ(CALL_XPTINSTALLFORCURRUSER("Gone", 0, owner), 0);
  EXPECT_EQ(CALL_XPTCHANGESETTINGSFORCURRUSER("Nada", owner), 0);
  EXPECT_EQ(CALL_XPTCHANGESETTINGSFORCURRUSER("Lost", owner), 0);
  EXPECT_EQ(CALL_XPTUNINSTALLFORCURRUSER("Nada", owner), 0);
  EXPECT_EQ(CALL_XPTUNINSTALLFORCURRUSER("Lost", owner), 0);
  EXPECT_EQ(CALL_GETXPTUIDLLNAME("Nope", buf, sizeof buf), 0);
  EXPECT_EQ(CALL_GETXPTUIDLLNAME("Gone", buf, sizeof buf), 0);
  struct Expected {
    HWND owner;
    const char* text;
  };
  // The rows follow the eight calls in order, and the texts are compared character for character,
  // final full stops included. The last two have no owner because CALL_GETXPTUIDLLNAME takes no
  // window.
  const Expected expected[] = {
      {owner, "No DLL specified for the support Nope."},
      {owner, "Invalid or missing transport DLL - NOSUCH.DLL."},
      {owner, "No DLL specified for the transport Nada"},
      {owner, "Invalid or missing transport DLL - Lost."},
      {owner, "No DLL specified for the transport Nada."},
      {owner, "Invalid or missing transport DLL - NOSUCH.DLL."},
      {nullptr, "No DLL specified for the support Nope."},
      {nullptr, "Invalid or missing transport DLL - NOSUCH.DLL."},
  };
  auto boxes = platform::testing::message_boxes();
  // This must stop the test on a mismatch, as the loop indexes expected by the number of boxes.
  ASSERT_EQ(boxes.size(), QV_ARRAY_LEN(expected));
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].owner, expected[i].owner);
    EXPECT_EQ(boxes[i].text, expected[i].text);
    EXPECT_EQ(boxes[i].caption, "Error");
    EXPECT_EQ(boxes[i].style, static_cast<UINT>(MB_TASKMODAL | MB_ICONSTOP));
  }
  // The entries that exist are called with the transport name.
  EXPECT_EQ(CALL_XPTCHANGESETTINGSFORCURRUSER("myfax", owner), 1);
  // The transport was installed as "MyFax". It is found regardless of case, but the library
  // receives the name as the caller spelled it.
  EXPECT_EQ(log_value("XPTFAX", "Change"), "myfax");
}

TEST_F(ManagerTest, UninstallAllKeepsTransportsWhoseSupportRefuses) {
  std::string file = add_user("alice", true);
  install_support("Fax", "XPTFAX.DLL");
  install_support("Stubborn", "XPTREFUSE.DLL");
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", "Fax1", "C:\\FAX1.CFG"), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Stubborn", "Mule", nullptr), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", "Fax2", nullptr), 1);
  // The result is 1 even though one transport remains, so success does not mean that the user's
  // list is empty.
  EXPECT_EQ(CALL_XPTUNINSTALLALLXPORTSFORCURRUSER(nullptr), 1);
  EXPECT_EQ(names(GETUSERXPTNAMESLIST(nullptr)), std::vector<std::string>{"Mule"});
  // Uninstalling Fax1 also removes its configuration entry, not just its name.
  EXPECT_EQ(value("User-Installed Transports Cfgs", "Fax1", file), "<none>");
  // The refusing library was really asked, so Mule stayed because of its answer and was not merely
  // skipped.
  EXPECT_EQ(log_value("XPTREFUSE", "Uninstall"), "Mule");
}

TEST_F(ManagerTest, SecondUiDllNameAnswersFromTheInfoCache) {
  add_user("alice", true);
  install_support("Fax", "XPTFAX.DLL");
  // Installing the support already loads the library, so the later checks count from this number
  // and not from zero.
  int loads = log_count("XPTFAX", "Loads");  // the install's check of the entries
  char buf[64] = "";
  EXPECT_EQ(CALL_GETXPTUIDLLNAME("Fax", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "XPTFAXUI.DLL");
  EXPECT_EQ(log_count("XPTFAX", "Loads"), loads + 1);
  char small[5];
  // The cached name is cut to four characters and the terminator, and the call still returns 1, so
  // a caller cannot tell a cut name from a whole one by the result.
  EXPECT_EQ(CALL_GETXPTUIDLLNAME("Fax", small, sizeof small), 1);
  EXPECT_STREQ(small, "XPTF");
  EXPECT_EQ(log_count("XPTFAX", "Loads"), loads + 1);
  EXPECT_EQ(log_count("XPTFAX", "UIName"), 1);
}

TEST_F(ManagerTest, DllNameAndDescriptionComeFromTheLibraryGiven) {
  char name[26] = "";
  char desc[126] = "";
  // No user or support is set up here: the library is opened by its file name alone. The call
  // takes no buffer sizes, so the caller must supply enough room.
  EXPECT_EQ(GETXPTDLLNAMEANDDESC("XPTFAX.DLL", name, desc), 1);
  EXPECT_STREQ(name, "XPTFAX");
  EXPECT_STREQ(desc, "Test transport XPTFAX");
  // A library that cannot be loaded is reported by the result only, without a box.
  EXPECT_EQ(GETXPTDLLNAMEANDDESC("XPTNOSUCH.DLL", name, desc), 0);
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  EXPECT_EQ(GetModuleHandle("XPTFAX"), nullptr);
}

}  // namespace
