// The fixture of the Outbox tests: a fresh drive root, OUTBOXWRAP loaded by name with its
// entries resolved by ordinal, the stand-in programs cleaned up afterwards, and small helpers
// to read the database and the record files.
#pragma once

#include <gtest/gtest.h>

#include <outbox_api.h>
#include <outbox_standin.h>

#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace outboxtest {

inline std::string slurp(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& host, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

class OutboxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    outbox_standin().reset();
    platform::testing::clear_message_boxes();
    commands_before_ = platform::testing::executed_commands().size();
    ASSERT_TRUE(api.load());
  }
  void TearDown() override {
    unregister_outbox_standin();
    unregister_owner_standins();
    platform::testing::set_manual_clock(false);
    api.unload();
  }

  std::string outbox_host() const { return root.host("c/QVUSER/outbox"); }
  std::string db_host() const { return outbox_host() + "/outbox.odb"; }
  std::string db_value(const char* section, DWORD id) const {
    char buf[1024] = "";
    GetPrivateProfileString(section, std::to_string(id).c_str(), "", buf, sizeof buf, "C:\\QVUSER\\outbox\\outbox.odb");
    return buf;
  }
  std::vector<std::string> db_keys(const char* section) const {
    std::vector<char> buf(65536);
    int n = GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()),
                                    "C:\\QVUSER\\outbox\\outbox.odb");
    std::vector<std::string> keys;
    for (const char* p = buf.data(); p < buf.data() + n && *p; p += strlen(p) + 1) keys.emplace_back(p);
    return keys;
  }
  // The host path of a record's message file and of its parameter file.
  std::string mgo_host(DWORD id) const {
    char buf[300] = "";
    if (!api.GetMailMsgFile(id, buf, sizeof buf)) return std::string();
    return platform::dos_to_host(buf);
  }
  std::string param_host(DWORD id) const {
    std::string m = mgo_host(id);
    return m.empty() ? m : m.substr(0, m.rfind('.'));
  }
  // Files of the outbox directory other than the database.
  std::vector<std::string> record_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(outbox_host())) {
      std::string n = e.path().filename().string();
      if (n != "outbox.odb") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<DWORD> send_queue() {
    int16_t count = -1;
    DWORD* ids = api.GetRecordIdList(&count);
    std::vector<DWORD> out(ids, ids + (count > 0 ? count : 0));
    api.FreeRecordIdList(ids);
    return out;
  }
  // Starts the Outbox stand-in as the user would and waits for its window.
  HWND start_outbox() {
    register_outbox_standin();
    if (WinExec("C:\\QVSUITE\\Outbox.exe /P", SW_SHOWNORMAL) < 32) return nullptr;
    pump_until([] { return outbox_standin().window != nullptr; });
    return outbox_standin().window;
  }
  // Queues a message with the running stand-in; the id from its queue notice.
  DWORD queue(MessageRecord* msg, HWND owner = nullptr, DWORD flags = 0, const char* cmd = nullptr) {
    size_t before = outbox_standin().notices.size();
    WORD r = api.QueueOutMail(msg, owner, 0, cmd, "Internet", "joe", flags);
    EXPECT_EQ(r, 0);
    if (r != 0 || outbox_standin().notices.size() != before + 1) return 0;
    return outbox_standin().notices.back();
  }

  // Command lines WinExec was asked to run since this case began: the layer keeps its record
  // for the whole process, so a case sees only its own.
  std::vector<std::string> commands_run() const {
    std::vector<std::string> all = platform::testing::executed_commands();
    size_t from = std::min(commands_before_, all.size());
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
  }

  platform::testing::TempDriveRoot root;
  OutboxApi api;
  size_t commands_before_ = 0;
};

}  // namespace outboxtest
