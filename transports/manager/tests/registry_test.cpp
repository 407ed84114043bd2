// The registry: name equality, supports and per-user transports with their lists, the name
// rules, and the module's export table.
#include "carriermgr_fixture.h"

#include <qvhelpers.h>

#include <cstring>

namespace {

using carriermgr_test::ManagerTest;
using carriermgr_test::names;

TEST(TransportNames, EqualityIsCaseBlindAndTheEmptyNameIsExactlyInternet) {
  struct Case {
    const char* a;
    const char* b;
    WORD equal;
  };
  const Case cases[] = {
      {"", "Internet", 1},         {"Internet", "", 1},      {"internet", "INTERNET", 1},
      {"", "internet", 0},         {"Fax", "fAX", 1},        {"Fax", "Faxes", 0},
      {"", "", 1},                 {nullptr, "Internet", 1}, {"news", "News", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
    EXPECT_EQ(EQUALTRANSPORTNAMES(c.a, c.b), c.equal);
  }
  EXPECT_STREQ(GETDEFAULTXPORTNAME(), "Internet");
  EXPECT_STREQ(GETDEFAULTSUPPORTNAME(), "Internet Mail");
}

TEST(TransportNames, RulesRefuseEdgeBlanksSeparatorsControlsAndLength) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"Fax", true},       {"Internet Mail", true}, {"", false},          {" Fax", false},
      {"Fax ", false},     {"a=b", false},          {"[x]", false},       {"a;b", false},
      {"a\tb", false},     {"a\x7f", false},        {"1234567890123456789012345678901", true},
      {"12345678901234567890123456789012", false},  {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(carriermgr::valid_transport_name(c.name), c.ok);
    EXPECT_EQ(carriermgr::valid_support_name(c.name), c.ok);
  }
}

TEST_F(ManagerTest, InstallSupportNeedsTheFourSendingEntriesAndANewName) {
  add_user("alice", true);
  std::string before = text(cfg_);
  EXPECT_EQ(INSTALLXPTSUPPORT("NoAbort", "XPTNOABORT.DLL"), 0);
  EXPECT_EQ(INSTALLXPTSUPPORT("Missing", "NOSUCH.DLL"), 0);
  EXPECT_EQ(text(cfg_), before);
  install_support("Fax", "XPTFAX.DLL");
  EXPECT_EQ(value("Supported WIN16 Transports", "Fax", cfg_), "XPTFAX.DLL");
  before = text(cfg_);
  EXPECT_EQ(INSTALLXPTSUPPORT("FAX", "XPTNOSEND.DLL"), 0);
  EXPECT_EQ(INSTALLXPTSUPPORT("Bad=Name", "XPTFAX.DLL"), 0);
  EXPECT_EQ(INSTALLXPTSUPPORT(" Fax2", "XPTFAX.DLL"), 0);
  EXPECT_EQ(text(cfg_), before);
  EXPECT_EQ(ISXPTSUPPORTINSTALLED("fax", nullptr), 1);
  char dll[260];
  EXPECT_EQ(GETXPTSUPPORTDLL("fAx", dll, sizeof dll, nullptr), 1);
  EXPECT_STREQ(dll, "XPTFAX.DLL");
  // A value never runs past the buffer.
  char small[5];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(GETSUPPORTDLL("Fax", small, 4), 1);
  EXPECT_STREQ(small, "XPT");
  EXPECT_EQ(small[4], 'x');
  EXPECT_EQ(UNINSTALLXPTSUPPORT("Fax"), 1);
  EXPECT_EQ(ISXPTSUPPORTINSTALLED("Fax", nullptr), 0);
  EXPECT_EQ(GETXPTSUPPORTDLL("Fax", dll, sizeof dll, nullptr), 0);
}

TEST_F(ManagerTest, SupportHeapListsAreZeroEndedAndEmptyWhenNothingIsRegistered) {
  add_user("alice", true);
  LPSTR empty = GETXPTSUPPORTNAMESLIST();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(empty[1], '\0');
  FREEXPTSUPPORTNAMESLIST(empty);
  install_support("Fax", "XPTFAX.DLL");
  install_support("Internet Mail", "QVSMTP.DLL");
  LPSTR list = GETXPTSUPPORTNAMESLIST();
  EXPECT_EQ(names(list), (std::vector<std::string>{"Fax", "Internet Mail"}));
  FREEXPTSUPPORTNAMESLIST(list);
  FREEXPTSUPPORTNAMESLIST(nullptr);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", "Fax", nullptr), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "Internet Mail", "Internet", nullptr), 1);
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "fax", "Fax2", nullptr), 1);
  LPSTR of_fax = GETSUPPORTXPORTSNAMESLISTFORUSER(nullptr, "FAX");
  EXPECT_EQ(names(of_fax), (std::vector<std::string>{"Fax", "Fax2"}));
  FREESUPPORTXPORTSNAMESLISTFORUSER(of_fax);
  LPSTR none = GETSUPPORTXPORTSNAMESLISTFORUSER(nullptr, "Confabula");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], '\0');
  FREESUPPORTXPORTSNAMESLISTFORUSER(none);
}

TEST_F(ManagerTest, UserTransportsInstallReadAndRemove) {
  std::string file = add_user("alice", true);
  install_support("Fax", "XPTFAX.DLL");
  std::string before = text(file);
  EXPECT_EQ(INSTALLXPTFORUSER(nullptr, "Pager", "Page", nullptr), 0);  // support not installed
  EXPECT_EQ(text(file), before);
  ASSERT_EQ(INSTALLXPTFORUSER("alice", "Fax", "MyFax", "C:\\FAX.CFG"), 1);
  EXPECT_EQ(value("User-Installed Transports", "MyFax", file), "Fax");
  EXPECT_EQ(value("User-Installed Transports Cfgs", "MyFax", file), "C:\\FAX.CFG");
  // Installing again with a null configuration file leaves no Cfgs key.
  ASSERT_EQ(INSTALLXPTFORUSER("alice", "Fax", "MyFax", nullptr), 1);
  EXPECT_EQ(value("User-Installed Transports Cfgs", "MyFax", file), "<none>");
  EXPECT_EQ(ISXPTINSTALLEDFORUSER(nullptr, "myfax"), 1);
  EXPECT_EQ(ISSENDTRANSPORTINSTALLED("MYFAX"), 1);
  char buf[260] = "x";
  EXPECT_EQ(GETXPTCFGPATHFORUSER(nullptr, "MyFax", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GETXPTDLLFORUSER(nullptr, "MyFax", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "XPTFAX.DLL");
  // An installed transport whose support value is empty answers 1 with an empty buffer.
  write("User-Installed Transports", "Blank", "", file);
  carriermgr::testing::reset_caches();
  strcpy(buf, "x");
  EXPECT_EQ(GETXTPSUPPORTNAMEFORUSER(nullptr, "Blank", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GETXTPSUPPORTNAMEFORUSER(nullptr, "Nope", buf, sizeof buf), 0);
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS(nullptr), 2);
  EXPECT_EQ(UNINSTALLXPTFORUSER(nullptr, "myfax"), 1);
  EXPECT_EQ(ISXPTINSTALLEDFORUSER(nullptr, "MyFax"), 0);
  EXPECT_EQ(value("User-Installed Transports", "MyFax", file), "<none>");
  // Refused names write nothing.
  before = text(file);
  for (const char* bad : {"", " x", "a=b", "[s]", "a;b", "12345678901234567890123456789012"})
    EXPECT_EQ(INSTALLXPTFORUSER(nullptr, "Fax", bad, nullptr), 0) << bad;
  EXPECT_EQ(text(file), before);
}

TEST_F(ManagerTest, StaticListIsOneBufferForEveryUserAndNeverOverflows) {
  std::string a = add_user("alice", true);
  add_user("bob");
  install_support("Fax", "XPTFAX.DLL");
  ASSERT_EQ(INSTALLXPTFORUSER("alice", "Fax", "AliceFax", nullptr), 1);
  ASSERT_EQ(INSTALLXPTFORUSER("bob", "Fax", "BobFax", nullptr), 1);
  LPSTR first = GETUSERXPTNAMESLIST("alice");
  EXPECT_EQ(names(first), std::vector<std::string>{"AliceFax"});
  LPSTR second = GETUSERXPTNAMESLIST("bob");
  EXPECT_EQ(first, second);
  EXPECT_EQ(names(first), std::vector<std::string>{"BobFax"});
  FREEUSERXPTNAMESLIST(second);
  EXPECT_EQ(names(second), std::vector<std::string>{"BobFax"});
  // Fill alice's list up to the buffer: "AliceFax" and 31 names of 31 characters take 1001
  // bytes and the final NUL; a 32nd long name would need 1034.
  int installed = 1;  // "AliceFax" takes 9 bytes
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "T%02d%s", i, "xxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    if (INSTALLXPTFORUSER("alice", "Fax", name, nullptr)) ++installed;
  }
  EXPECT_EQ(installed, 32);
  LPSTR list = GETUSERXPTNAMESLIST("alice");
  size_t bytes = 0;
  for (const std::string& n : names(list)) bytes += n.size() + 1;
  EXPECT_LE(bytes + 1, static_cast<size_t>(CARRIERMGR_LIST_SIZE));
  EXPECT_EQ(names(list).size(), static_cast<size_t>(ENUMERATEINSTALLEDUSERXPTS("alice")));
}

TEST_F(ManagerTest, KeyListsLongerThanTheStaticListAreReadWholeAndHandedOutAtANameBoundary) {
  std::string file = add_user("alice", true);
  // Written by another program: 40 names of 31 characters, 1,280 bytes of keys.
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%02d%s", i, "yyyyyyyyyyyyyyyyyyyyyyyyyyyy");
    all.push_back(name);
    write("User-Installed Transports", name, "Fax", file);
  }
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS(nullptr), 40);
  EXPECT_EQ(ISXPTINSTALLEDFORUSER(nullptr, all.back().c_str()), 1);
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  std::vector<std::string> got = names(list);
  ASSERT_EQ(got.size(), 31u);  // 31 * 32 + the final NUL fit in 1,024 bytes
  EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + 31));
  EXPECT_EQ(list[31 * 32], '\0');
}

struct NamedExport {
  WORD ordinal;
  const char* name;
};
const NamedExport kExports[] = {
    {4, "REPLACETRANSPORTNAME"}, {14, "ISSENDTRANSPORTINSTALLED"}, {31, "GETADDRXPORTNAME"},
    {32, "ADDTRANSPORTNAME"}, {33, "ISTRANSPORTINADDRESS"}, {34, "REMOVETRANSPORTNAME"},
    {35, "EQUALTRANSPORTNAMES"}, {51, "MOVEXTPRCPTTOHEADER"}, {53, "REMOVEXPORTINFO"},
    {54, "MOVEXTPHEADERTORCPT"}, {71, "TRKDLL_STARTTRACKDLL"}, {72, "TRKDLL_GETPROCADDRESS"},
    {73, "TRKDLL_FREELIBRARY"}, {79, "TRKDLL_ENDTRACKDLL"}, {90, "GETDEFAULTXPORTNAME"},
    {100, "INSTALLXPTSUPPORT"}, {101, "UNINSTALLXPTSUPPORT"}, {102, "ISXPTSUPPORTINSTALLED"},
    {103, "GETXPTSUPPORTNAMESLIST"}, {104, "FREEXPTSUPPORTNAMESLIST"}, {109, "GETXPTSUPPORTDLL"},
    {120, "INSTALLXPTFORUSER"}, {121, "UNINSTALLXPTFORUSER"}, {122, "ISXPTINSTALLEDFORUSER"},
    {123, "GETUSERXPTNAMESLIST"}, {124, "FREEUSERXPTNAMESLIST"}, {125, "GETXTPSUPPORTNAMEFORUSER"},
    {129, "GETXPTDLLFORUSER"}, {130, "ENUMERATEINSTALLEDUSERXPTS"}, {131, "GETXPTCFGPATHFORUSER"},
    {132, "GETSUPPORTXPORTSNAMESLISTFORUSER"}, {133, "FREESUPPORTXPORTSNAMESLISTFORUSER"},
    {150, "USERTRANSPORTSSETTINGSDIALOG"}, {151, "INITIALTRANSPORTINSTALLATION"},
    {152, "INITIALSUPPORTANDTRANSPORTINSTALLATION"}, {160, "CALL_XPTINSTALLFORCURRUSER"},
    {161, "CALL_XPTCHANGESETTINGSFORCURRUSER"}, {162, "CALL_XPTUNINSTALLFORCURRUSER"},
    {163, "GETXPTDLLNAMEANDDESC"}, {164, "CALL_GETXPTUIDLLNAME"},
    {165, "CALL_XPTUNINSTALLALLXPORTSFORCURRUSER"}, {200, "GETUSERXPTORDEREDNAMESLIST"},
    {201, "GETUSERORDEREDTRANSPORTLIST"}, {202, "USERORDEREDTRANSPORTSSETTINGSDIALOG"},
    {203, "INITIALORDEREDTRANSPORTINSTALLATION"}, {204, "DOAUTOSETUP"}, {205, "GETDEFAULTSUPPORTNAME"},
    {206, "GETSUPPORTDLL"}, {207, "AUTOSETUP_GETDEFAULTFILENAME"}, {208, "AUTOSETUP_GETUSERNAME"},
    {209, "AUTOSETUP_APPLYFORDEFINEDUSER"},
    {300, "SETCARRIERCONFSTATUS"}, {301, "GETCARRIERCONFSTATUS"},
};

TEST(CarrierMgrModule, ExportsItsEntriesByOrdinalAndName) {
  EXPECT_EQ(QV_ARRAY_LEN(kExports), 53u);
  HINSTANCE h = LoadLibrary("CARRIERMGR.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(h), 32u);
  for (const NamedExport& e : kExports) {
    SCOPED_TRACE(e.name);
    FARPROC by_ordinal = GetProcAddress(h, MAKEINTRESOURCE(e.ordinal));
    ASSERT_NE(by_ordinal, nullptr);
    EXPECT_EQ(GetProcAddress(h, e.name), by_ordinal);
  }
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(35))), reinterpret_cast<void*>(&EQUALTRANSPORTNAMES));
  for (WORD missing : {5, 210, 302}) EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(missing)), nullptr);
  FreeLibrary(h);
}

}  // namespace
