// The transport manager's two hot paths beside baselines doing the same work in the same run:
// - GETUSERXPTORDEREDNAMESLIST for 30 transports whose supports' answers are all remembered,
//   beside the profile reads a caller would make for the same answer (the user's key list,
//   each transport's support, each support's information-cache line) made directly with
//   GetPrivateProfileString, key by key; the manager keeps the key list in memory and reads
//   the user's transports and the information cache one section each;
// - MOVEXTPRCPTTOHEADER and MOVEXTPHEADERTORCPT on 1,000 tagged recipients, beside QVHEADERS
//   writing the same addresses into one text (41) and parsing it back (61).
#include <carriermgr.h>
#include <mailinfo.h>
#include <qvheaders.h>
#include <qvhelpers.h>

#include <platform/testing.h>
#include <win/kernel.h>

#include <benchmark/benchmark.h>

#include "alternating.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTransports = 30;
constexpr int kRecipients = 1000;

struct Fixture {
  std::string root;
  std::string cfg;
  std::string user_file;
  Fixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/c");
    platform::testing::set_drive_root(root);
    mailinfo::add_user("alice");
    mailinfo::set_current_user("alice");
    char buf[260] = "";
    QVMGetUserMailbox("alice", buf, sizeof buf);
    QVMGETUSERCFGFILE("alice", buf, sizeof buf);
    user_file = buf;
    cfg = mailinfo::mail_cfg_path();
    for (int i = 0; i < kTransports; ++i) {
      char support[32], transport[32];
      std::snprintf(support, sizeof support, "Support %02d", i);
      std::snprintf(transport, sizeof transport, i == 7 ? "Internet" : "Transport%02d", i);
      WritePrivateProfileString("Supported WIN16 Transports", support, "C:\\QVSUITE\\NONE.DLL", cfg.c_str());
      // Two of three supports belong to the mail program, the others to another one.
      WritePrivateProfileString("Support16 Info Cache", support,
                                i % 3 ? "ASSOC_APP=Mail,SEND=YES" : "ASSOC_APP=News,SEND=YES", cfg.c_str());
      WritePrivateProfileString("User-Installed Transports", transport, support, user_file.c_str());
    }
    WritePrivateProfileString("User-Installed Transports", "Fax", "Support 01", user_file.c_str());
  }
  ~Fixture() {
    platform::testing::set_drive_root("");
    std::filesystem::remove_all(root);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::vector<std::string> names(const char* list) {
  std::vector<std::string> out;
  while (list && *list) {
    out.emplace_back(list);
    list += out.back().size() + 1;
  }
  return out;
}

// The same reads, made directly, and the same ordering from them.
std::vector<std::string> direct_ordered(const Fixture& f) {
  std::vector<char> keys(1024);
  GetPrivateProfileString("User-Installed Transports", nullptr, "", keys.data(), 1024, f.user_file.c_str());
  std::vector<std::string> a;
  for (const std::string& t : names(keys.data())) {
    char support[260], line[260];
    GetPrivateProfileString("User-Installed Transports", t.c_str(), "", support, sizeof support, f.user_file.c_str());
    GetPrivateProfileString("Support16 Info Cache", support, "", line, sizeof line, f.cfg.c_str());
    if (std::strncmp(line, "ASSOC_APP=Mail,", 15) == 0) a.push_back(t);
  }
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] == "Internet") a.insert(a.begin(), a[i]), a.erase(a.begin() + static_cast<long>(i) + 1);
  return a;
}

void BM_OrderedNamesAllRemembered(benchmark::State& state) {
  Fixture& f = fixture();
  if (names(GETUSERXPTORDEREDNAMESLIST("alice", "Mail", 0)) != direct_ordered(f)) {
    state.SkipWithError("the manager and the direct reads disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(GETUSERXPTORDEREDNAMESLIST("alice", "Mail", 0));
}
BENCHMARK(BM_OrderedNamesAllRemembered)->Unit(benchmark::kMicrosecond);

void BM_OrderedNamesDirectProfileReads(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(direct_ordered(f));
}
BENCHMARK(BM_OrderedNamesDirectProfileReads)->Unit(benchmark::kMicrosecond);

std::string recipients_text() {
  std::string text;
  for (int i = 0; i < kRecipients; ++i) {
    if (i) text += ", ";
    text += "Person " + std::to_string(i) + " <@Fax:person" + std::to_string(i) + "@example.com>";
  }
  return text;
}

std::string written(const AddressNode* list) {
  std::string buf(static_cast<size_t>(QVAddressListLength(list)) + 1, '\0');
  QVAppendAddressList(buf.data(), static_cast<LONG>(buf.size()), list);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

void BM_TagsMoveOutAndBack(benchmark::State& state) {
  fixture();
  std::string text = recipients_text();
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, text.c_str(), nullptr, 0);
  std::string before = written(env->to);
  if (MOVEXTPRCPTTOHEADER("Internet", env) != kRecipients || MOVEXTPHEADERTORCPT("alice", env) != kRecipients ||
      written(env->to) != before) {
    state.SkipWithError("the recipients did not come back whole");
    QVFreeEnvelope(env);
    return;
  }
  for (auto _ : state) {
    MOVEXTPRCPTTOHEADER("Internet", env);
    MOVEXTPHEADERTORCPT("alice", env);
  }
  QVFreeEnvelope(env);
}
BENCHMARK(BM_TagsMoveOutAndBack)->Unit(benchmark::kMicrosecond);

// The baseline's round: QVHEADERS writes the list and parses what it wrote; the new list
// replaces the old (nullptr when the text did not parse).
void header_library_round(AddressNode*& list) {
  LONG n = QVAddressListLength(list);
  char* buf = static_cast<char*>(QV_MALLOC(n + 5));
  QVAppendAddressList(buf, n + 5, list);
  QVFreeAddress(list);
  list = QVParseAddressList(nullptr, buf, nullptr, 0);
  QV_FREE(buf);
}

void BM_TagsHeaderLibraryWriteAndParse(benchmark::State& state) {
  std::string text = recipients_text();
  AddressNode* list = QVParseAddressList(nullptr, text.c_str(), nullptr, 0);
  for (auto _ : state) header_library_round(list);
  QVFreeAddress(list);
}
BENCHMARK(BM_TagsHeaderLibraryWriteAndParse)->Unit(benchmark::kMicrosecond);

// Both in turn, a round of each an iteration (about 2 ms a side), which goes first alternating:
// timed apart, the two read from 0.59 to 1.39 times each other from run to run.
void BM_TagsInTurnWithHeaderLibrary(benchmark::State& state) {
  fixture();
  const std::string text = recipients_text();
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, text.c_str(), nullptr, 0);
  const std::string before = written(env->to);
  AddressNode* list = QVParseAddressList(nullptr, text.c_str(), nullptr, 0);
  auto ours = [&] {
    return MOVEXTPRCPTTOHEADER("Internet", env) == kRecipients && MOVEXTPHEADERTORCPT("alice", env) == kRecipients;
  };
  auto theirs = [&] {
    header_library_round(list);
    return list != nullptr;
  };
  if (bench_pairs::AlternateChecked<std::micro>(state, "qv", "headers", "us", 1, ours, theirs,
                                                "the recipients did not all move", "the addresses did not parse") &&
      (written(env->to) != before || written(list) != before)) {
    state.SkipWithError("the recipients did not come back whole");
  }
  QVFreeAddress(list);
  QVFreeEnvelope(env);
}
BENCHMARK(BM_TagsInTurnWithHeaderLibrary)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(301);

}  // namespace

BENCHMARK_MAIN();
