// Crash injection: a forked child runs one rewrite of the database or a record and ends the
// process at a chosen write or rename; afterwards a fresh load of OUTBOXWRAP finds every
// record with its old or its new parameter file and its message file, ignores the orphaned
// files of a record being created, and no temporary of the interrupted write is left.
#include <gtest/gtest.h>

#include "outbox_internal.h"

#include <outbox_api.h>
#include <outbox_standin.h>

#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace outboxtest {
namespace {

const char* g_crash_step = nullptr;

void crash_at(const char* step) {
  if (g_crash_step && std::strcmp(step, g_crash_step) == 0) _exit(0);
}

std::string slurp(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CrashTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    platform::current_task();
    ASSERT_TRUE(outboxwrap::library_start(GetModuleHandle(nullptr)));
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "CrashOwnerWnd";
    RegisterClass(&wc);
    // Two records whose owner is gone (so a report moves them to the notify queue).
    HWND owner = CreateWindow("CrashOwnerWnd", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const char* to : {"a@x.example, b@x.example", "c@x.example"}) ids.push_back(create(to, owner));
    DestroyWindow(owner);
    for (DWORD id : ids) old_params.push_back(slurp(param_host(id)));
  }

  DWORD create(const char* to, HWND owner) {
    MessageRecord* m = build_message(to, "", "", "ann@home.example", "Crash", "Body\r\n");
    OutboxQueueRequest rq{nullptr, owner, 0, nullptr, "Internet", "joe", 0, m};
    DWORD id = 0;
    EXPECT_EQ(outboxwrap::create_record(rq, &id), 0);
    mail_free_message(m);
    return id;
  }
  std::string mgo_host(DWORD id) { return platform::dos_to_host(outboxwrap::record_message_path(id).c_str()); }
  std::string param_host(DWORD id) {
    std::string m = mgo_host(id);
    return m.substr(0, m.rfind('.'));
  }
  EnvelopeRecord* sent_envelope(DWORD id) {
    std::string text = slurp(param_host(id));
    EnvelopeRecord* env = outboxwrap::envelope_from_text(text, false);
    for (AddressNode* n = env ? env->to : nullptr; n; n = n->next) {
      QVFreeText(n->error);
      n->error = QVCopyText("Sent");
    }
    return env;
  }

  // The operation of each crash step, as the child runs it.
  void run(const std::string& step) {
    if (step.rfind("create.", 0) == 0) {
      create("new@x.example", nullptr);
    } else if (step.rfind("saverecipients.", 0) == 0) {
      EnvelopeRecord* env = sent_envelope(ids[0]);
      outboxwrap::save_recipients(ids[0], env);
      QVFreeEnvelope(env);
    } else if (step.rfind("savegateway.", 0) == 0) {
      outboxwrap::save_gateway(ids[0], "Fax");
    } else if (step.rfind("notifymove.", 0) == 0) {
      outboxwrap::make_notify(ids[0], 1);
    } else if (step.rfind("startcheck.", 0) == 0) {
      WritePrivateProfileString("OBXDB VERSION", "MAJOR", "0", outboxwrap::paths().db.c_str());
      outboxwrap::library_start(GetModuleHandle(nullptr));
    }
  }
  // What the parameter file of record 0 holds after the step's operation completes.
  std::string new_param_text(const std::string& step) {
    if (step.rfind("saverecipients.", 0) == 0) {
      EnvelopeRecord* env = sent_envelope(ids[0]);
      std::string out;
      outboxwrap::rewrite_recipients(old_params[0], env, out);
      QVFreeEnvelope(env);
      return out;
    }
    if (step.rfind("savegateway.", 0) == 0) return outboxwrap::rewrite_gateway(old_params[0], "Fax");
    return old_params[0];
  }

  platform::testing::TempDriveRoot root;
  std::vector<DWORD> ids;
  std::vector<std::string> old_params;
};

TEST_P(CrashTest, FreshLoadFindsEveryRecordWhole) {
  const std::string step = GetParam();
  std::string new_text = new_param_text(step);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_crash_step = step.c_str();
    outboxwrap::set_fault_hook(crash_at);
    run(step);
    _exit(1);  // the step was never reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the crash point " << step << " was not reached";

  // What the crash left in the outbox folder: the database, its backups, and record files
  // (a stem of digits and its ".mgo"), never a temporary of the write it interrupted.
  const std::string folder = root.host("c/QVUSER/outbox");
  if (platform::testing::unnamed_files_supported(folder)) {
    for (const std::string& name : platform::testing::folder_names(folder)) {
      std::string stem = name.size() > 4 && name.compare(name.size() - 4, 4, ".mgo") == 0 ? name.substr(0, name.size() - 4) : name;
      const bool record = !stem.empty() && stem.find_first_not_of("0123456789") == std::string::npos;
      EXPECT_TRUE(record || name == "outbox.odb" || name.rfind("outbox.bak", 0) == 0) << "left behind: " << name;
    }
  }

  OutboxApi api;
  ASSERT_TRUE(api.load());
  int16_t count = -1;
  DWORD* list = api.GetRecordIdList(&count);
  std::vector<DWORD> listed(list, list + (count > 0 ? count : 0));
  api.FreeRecordIdList(list);
  // Every earlier record is still there (in the send queue, or moved to the notify queue),
  // with its message file and its old or new parameter file.
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    char path[300] = "";
    ASSERT_TRUE(api.GetMailMsgFile(ids[i], path, sizeof path)) << "record lost";
    std::string mgo = platform::dos_to_host(path);
    ASSERT_TRUE(std::filesystem::exists(mgo));
    std::string text = slurp(mgo.substr(0, mgo.rfind('.')));
    if (i == 0) {
      EXPECT_TRUE(text == old_params[0] || text == new_text) << text;
    } else {
      EXPECT_EQ(text, old_params[i]);
    }
    WORD error = 99;
    MessageRecord* msg = api.GetMailMsg(ids[i], 0, &error);
    EXPECT_NE(msg, nullptr);
    api.FreeMailMsg(msg);
  }
  // Every listed record is whole; a record being created is there whole or not at all.
  for (DWORD id : listed) {
    EnvelopeRecord* env = api.GetEnvelope(id, 1);
    EXPECT_NE(env, nullptr) << id;
    api.FreeEnvelope(env);
  }
  // A record never stands in both queues.
  char a[300], b[300];
  for (DWORD id : ids) {
    GetPrivateProfileString("SEND QUE", std::to_string(id).c_str(), "", a, sizeof a, "C:\\QVUSER\\outbox\\outbox.odb");
    GetPrivateProfileString("NOTIFY QUE", std::to_string(id).c_str(), "", b, sizeof b, "C:\\QVUSER\\outbox\\outbox.odb");
    EXPECT_FALSE(a[0] && b[0]) << id;
  }
  // The library goes on working beside the orphaned files.
  EnvelopeRecord* env = api.GetEnvelope(ids[1], 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(api.SaveRcpt(ids[1], env), 0);
  api.FreeEnvelope(env);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWriteAndRename, CrashTest,
    ::testing::Values("create.message.write", "create.param.write", "create.param.write2", "create.param.rename",
                      "create.queue", "saverecipients.write", "saverecipients.write2", "saverecipients.rename",
                      "savegateway.write", "savegateway.write2", "savegateway.rename", "notifymove.notify",
                      "notifymove.send", "startcheck.backup", "startcheck.queue", "startcheck.version"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      std::string n = info.param;
      for (char& c : n)
        if (c == '.') c = '_';
      return n;
    });

}  // namespace
}  // namespace outboxtest
