// The SMTP sink of smtp_sink.py on 127.0.0.1, started by a test and stopped when the object
// goes; it stores each message as N.eml and its envelope as N.env in its folder.
#pragma once

#include "test_files.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace hsqapi_test {

inline std::string peers_folder() { return std::filesystem::path(__FILE__).parent_path().string(); }

class SmtpSink {
 public:
  // refuse: RCPT is answered with 550.
  SmtpSink(const std::string& folder, bool refuse) {
    const std::string port_file = folder + "/port";
    std::vector<std::string> argv = {"/usr/bin/python3", peers_folder() + "/smtp_sink.py", port_file, folder};
    if (refuse) argv.emplace_back("refuse");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 400 && pid_ > 0 && !std::filesystem::exists(port_file); ++i) usleep(10000);
    port_ = std::atoi(file_text(port_file).c_str());
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;
  ~SmtpSink() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// What read_mail.py sees of a stored message (its attachments written beside it as NAME.out).
inline std::string read_mail_command(const std::string& eml) { return "/usr/bin/python3 " + peers_folder() + "/read_mail.py " + eml; }

}  // namespace hsqapi_test
