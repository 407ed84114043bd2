// _RELOADIMAPSETTINGS over 50 IMAP accounts of 20 shared mailboxes each, beside the same keys
// of the same account files read directly with GetPrivateProfileString in the same run (the
// transports found through the manager's list, as the library does).
#include <carriermgr.h>
#include <mailinfo.h>
#include <qvimapcarrier.h>

#include <platform/testing.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Together these fix the expected answer, 50 * 20 = 1000 names, which main checks.
constexpr int kAccounts = 50;
constexpr int kShared = 20;
// The fixture itself writes only HostName, TranName, UserName and PortN; a key that is absent is
// still looked up and yields the empty default.
const char* const kKeys[] = {"HostName", "TranName", "UserName", "Passw", "FolderLocation", "LastUniqId", "InboxNode",
                             "TrashNode", "KeepCache", "ConnectOnStart", "DirectDelete", "PortN"};

struct Fixture {
  std::string root;
  Fixture() {
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/c");
    // Has to come before the user, mailbox and profile calls below, which work on paths under this
    // root.
    platform::testing::set_drive_root(root);
    mailinfo::add_user("alice");
    mailinfo::set_current_user("alice");
    char dir[260] = "";
    QVMGetUserMailbox("alice", dir, sizeof dir);
    INSTALLXPTSUPPORT("IMAP4", "QVIMAPCARRIER.DLL");
    for (int i = 0; i < kAccounts; ++i) {
      char name[32], file[300];
      std::snprintf(name, sizeof name, "Box%02d", i);
      // Account 3 is named Box03 and kept in IMAP3.CFG in the user's mailbox directory.
      std::snprintf(file, sizeof file, "%s\\IMAP%d.CFG", dir, i);
      WritePrivateProfileString("Common", "HostName", "imap.example.com", file);
      WritePrivateProfileString("Common", "TranName", name, file);
      WritePrivateProfileString("Common", "UserName", "alice", file);
      WritePrivateProfileString("Common", "PortN", "143", file);
      char count[8];
      std::snprintf(count, sizeof count, "%d", kShared);
      WritePrivateProfileString("Common", "NSharedMailBoxes", count, file);
      // Numbered from 1 up to and including NSharedMailBoxes, the range direct_read goes through.
      for (int j = 1; j <= kShared; ++j) {
        char key[16], value[32];
        std::snprintf(key, sizeof key, "Name%d", j);
        std::snprintf(value, sizeof value, "user%d/INBOX", j);
        WritePrivateProfileString("Common^SharedMailBoxes", key, value, file);
      }
      // The account is registered only after its file has been filled.
      INSTALLXPTFORUSER(nullptr, "IMAP4", name, file);
    }
    // Comes last, when all accounts and their files exist.
    _INITIATEIMAPSETTINGS(dir);
  }
  // The settings are released while their files still exist, and the drive root is reset before
  // the directory behind it is deleted.
  ~Fixture() {
    _DESTROYIMAPSETTINGS();
    platform::testing::set_drive_root("");
    std::filesystem::remove_all(root);
  }
};

// One fixture for the whole program, built by the first call in main, so neither the check nor the
// benchmarks pay for the setup again.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Shared mailbox names seen, as the answer both sides must agree on.
long library_answer() {
  long n = 0;
  for (QV_PTRLISTITERATOR it = PIMAPSETTINGS->GETNODESITERATOR(); it; it++)
    n += static_cast<IMAPSETNODE*>(*it)->m_SharedMailBoxes.GETCOUNT();
  return n;
}

long direct_read() {
  long n = 0;
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  std::vector<std::string> names;
  // The list is a run of null-terminated names closed by an empty one; a null list gives no names.
  // The names are copied because the list is freed before they are used.
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) names.emplace_back(p);
  FREEUSERXPTNAMESLIST(list);
  char buf[128];
  for (const std::string& t : names) {
    char support[50] = "", cfg[80] = "";
    GETXTPSUPPORTNAMEFORUSER(nullptr, t.c_str(), support, sizeof support);
    if (std::strcmp(support, "IMAP4") != 0) continue;
    GETXPTCFGPATHFORUSER(nullptr, t.c_str(), cfg, sizeof cfg);
    // The values are dropped; these reads are here for their cost. Only the shared names below
    // count towards the answer.
    for (const char* k : kKeys) GetPrivateProfileString("Common", k, "", buf, sizeof buf, cfg);
    int count = static_cast<int>(GetPrivateProfileInt("Common", "NSharedMailBoxes", 0, cfg));
    for (int j = 1; j <= count; ++j) {
      char key[16];
      std::snprintf(key, sizeof key, "Name%d", j);
      if (GetPrivateProfileString("Common^SharedMailBoxes", key, "", buf, sizeof buf, cfg) > 0) ++n;
    }
  }
  return n;
}

void BM_ReloadImapSettings(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    _RELOADIMAPSETTINGS();
    // Walking the nodes is timed along with the reload.
    benchmark::DoNotOptimize(library_answer());
  }
}
BENCHMARK(BM_ReloadImapSettings)->Unit(benchmark::kMillisecond);

void BM_DirectProfileReads(benchmark::State& state) {
  fixture();
  for (auto _ : state) benchmark::DoNotOptimize(direct_read());
}
BENCHMARK(BM_DirectProfileReads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fixture();
  // The comma makes the reload finish before its result is counted.
  long a = (_RELOADIMAPSETTINGS(), library_answer());
  long b = direct_read();
  // Comparing with the expected 1000 as well keeps two equal but wrong answers, such as 0 and 0,
  // from passing.
  if (a != b || a != kAccounts * kShared) {
    std::fprintf(stderr, "answers differ: library %ld, direct %ld\n", a, b);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
