// The Outbox library's record cycle beside the same work done directly.
//
// Ours: 1,000 messages queued through QVOBQUEUEOUTMAIL with the stand-in Outbox program
// running, then each record listed, its envelope read, its states saved and its result
// reported (the record removed). Baseline: the same files written and read directly: the
// message by the header library (48), the parameter text by the layer's atomic whole-file
// write, one profile write per record; then the text read back and parsed, the states
// written again the same way, the entry removed and the files deleted. Both are checked
// first to handle the same number of recipients.
//
// Listing: OBXGETRECORDIDLIST over 1,000 and over 10,000 queued records; the per-record
// cost of the larger should stay within 1.5x of the smaller.
#include <outbox_api.h>
#include <outbox_standin.h>

#include <qvsmtp.h>

#include <platform/dosfile.h>
#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace outboxtest;

struct Root {
  std::string path;
  Root() {
    std::string templ = (std::filesystem::temp_directory_path() / "qvbench-outbox-XXXXXX").string();
    path = mkdtemp(templ.data());
    std::filesystem::create_directories(path + "/c");
    platform::testing::set_drive_root(path);
  }
  ~Root() {
    platform::testing::set_drive_root("");
    std::filesystem::remove_all(path);
  }
};

MessageRecord* sample(int i) {
  std::string to = "user" + std::to_string(i) + "@x.example, second@y.example";
  return build_message(to.c_str(), "cc@z.example", "", "Ann <ann@home.example>", "Bench message",
                       "Line one of the body\r\nLine two of the body\r\n");
}

struct Outbox {
  Root root;
  OutboxApi api;
  Outbox() {
    platform::current_task();
    if (!api.load()) std::abort();
    register_outbox_standin();
    WinExec("C:\\QVSUITE\\Outbox.exe /P", SW_SHOWNORMAL);
    pump_until([] { return outbox_standin().window != nullptr; });
    if (!outbox_standin().window) std::abort();
  }
  ~Outbox() {
    unregister_outbox_standin();
    api.unload();
  }
};

// Ours: returns the recipients handled.
long cycle_ours(Outbox& o, int n) {
  for (int i = 0; i < n; ++i) {
    MessageRecord* m = sample(i);
    if (o.api.QueueOutMail(m, nullptr, 0, nullptr, "Internet", "joe", 0) != 0) std::abort();
    mail_free_message(m);
  }
  int16_t count = 0;
  DWORD* ids = o.api.GetRecordIdList(&count);
  long recipients = 0;
  for (int i = 0; i < count; ++i) {
    EnvelopeRecord* env = o.api.GetEnvelope(ids[i], 0);
    for (AddressNode* list : {env->to, env->cc, env->bcc})
      for (AddressNode* a = list; a; a = a->next) {
        QVFreeText(a->error);
        a->error = QVCopyText("Sent");
        ++recipients;
      }
    o.api.SaveRcpt(ids[i], env);
    o.api.FreeEnvelope(env);
    o.api.MakeNotify(ids[i], 0);
  }
  o.api.FreeRecordIdList(ids);
  outbox_standin().notices.clear();
  return recipients;
}

std::string address_line(const char* kind, const AddressNode* a, const char* state) {
  char buf[512];
  QVWriteAddress(buf, a);
  return std::string(kind) + buf + ";" + state + "\r\n";
}

// Baseline: the same files, written and read directly.
long cycle_direct(const std::string& dir, int n) {
  std::string db = dir + "\\direct.odb";
  long recipients = 0;
  std::vector<std::string> stems;
  for (int i = 0; i < n; ++i) {
    MessageRecord* m = sample(i);
    std::string stem = dir + "\\" + std::to_string(10000000 + i);
    QVWriteMessage(m, (stem + ".mgo").c_str());
    std::string text = "[PARAMETER]\r\nGATEWAY=Internet\r\nUSER NAME=joe\r\nDATE=";
    text += SMTPTimeToDateText(846853620);
    text += "\r\nSUBJECT=Bench message\r\n\r\n[RECIPIENT]\r\n";
    for (const AddressNode* a = m->envelope->to; a; a = a->next) text += address_line("TO:", a, "Not sent");
    for (const AddressNode* a = m->envelope->cc; a; a = a->next) text += address_line("CC:", a, "Not sent");
    platform::write_file_atomically(platform::dos_to_host(stem.c_str()), text);
    WritePrivateProfileString("SEND QUE", std::to_string(i + 1).c_str(), (stem + ".mgo").c_str(), db.c_str());
    mail_free_message(m);
    stems.push_back(stem);
  }
  for (int i = 0; i < n; ++i) {
    std::string host = platform::dos_to_host(stems[i].c_str());
    FILE* f = fopen(host.c_str(), "rb");
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    fclose(f);
    EnvelopeRecord* env = QVNewEnvelope();
    std::string out = text.substr(0, text.find("[RECIPIENT]")) + "[RECIPIENT]\r\n";
    size_t pos = text.find("[RECIPIENT]\r\n") + 13;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      size_t colon = line.find(':'), semi = line.find(';');
      if (colon == std::string::npos || semi == std::string::npos) continue;
      AddressNode* a = QVNewAddress();
      QVParseAddress(a, line.substr(colon + 1, semi - colon - 1).c_str(), nullptr, 0);
      a->next = env->to;
      env->to = a;
      out += address_line(line.substr(0, colon + 1).c_str(), a, "Sent");
      ++recipients;
    }
    platform::write_file_atomically(host, out);
    QVFreeEnvelope(env);
    WritePrivateProfileString("SEND QUE", std::to_string(i + 1).c_str(), nullptr, db.c_str());
    std::filesystem::remove(host);
    std::filesystem::remove(host + ".mgo");
  }
  return recipients;
}

constexpr int kMessages = 1000;

void BM_OutboxCycle_Ours(benchmark::State& state) {
  Outbox o;
  if (cycle_ours(o, 20) != cycle_direct("C:\\QVUSER", 20)) {
    state.SkipWithError("different answers");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cycle_ours(o, kMessages));
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_OutboxCycle_Direct(benchmark::State& state) {
  Root root;
  platform::current_task();
  std::filesystem::create_directories(root.path + "/c/DIRECT");
  for (auto _ : state) benchmark::DoNotOptimize(cycle_direct("C:\\DIRECT", kMessages));
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Listing: the database is laid out once as the library writes it (n records with their
// message and parameter files), then the library is loaded and lists it.
void BM_ListRecords(benchmark::State& state) {
  Root root;
  platform::current_task();
  const int n = static_cast<int>(state.range(0));
  std::string dir = root.path + "/c/QVUSER/outbox";
  std::filesystem::create_directories(dir);
  std::string param =
      "[PARAMETER]\r\nOWNER APPLICATION=\r\nUSER NAME=joe\r\nGATEWAY=Internet\r\nNOTIFY WND CLASS=\r\n"
      "COMMAND LINE=\r\nNOTIFY TYPE=3\r\nFLAGS=0\r\nDATE=Tue, 05 Nov 1996 13:07:00 +0000\r\n"
      "SUBJECT=Bench\r\n\r\n[RECIPIENT]\r\nTO:<a@x.example>;Not sent\r\n\r\n"
      "[ORIGINAL RECIPIENT LIST]\r\nTO:<a@x.example>;Not sent\r\n";
  std::string db = "[OBXDB VERSION]\r\nMAJOR=1\r\nMINOR=0\r\n[SEND QUE]\r\n";
  for (int i = 0; i < n; ++i) {
    std::string stem = std::to_string(10000000 + i);
    FILE* f = fopen((dir + "/" + stem).c_str(), "wb");
    fwrite(param.data(), 1, param.size(), f);
    fclose(f);
    f = fopen((dir + "/" + stem + ".mgo").c_str(), "wb");
    fputs("To: a@x.example\r\nSubject: Bench\r\n\r\nBody\r\n", f);
    fclose(f);
    db += std::to_string(i + 1) + "=C:\\QVUSER\\outbox\\" + stem + ".mgo\r\n";
  }
  FILE* f = fopen((dir + "/outbox.odb").c_str(), "wb");
  fwrite(db.data(), 1, db.size(), f);
  fclose(f);
  OutboxApi api;
  if (!api.load()) std::abort();
  for (auto _ : state) {
    int16_t count = 0;
    DWORD* ids = api.GetRecordIdList(&count);
    if (count != n) state.SkipWithError("count");
    api.FreeRecordIdList(ids);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_OutboxCycle_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OutboxCycle_Direct)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
