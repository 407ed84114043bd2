// FTP servers on 127.0.0.1 for the tests, each started as a child of the test on a free port
// and stopped when the object goes: pyftpdlib (user "tester", password "pw-1", write
// permission) and vsftpd (a configuration written here: anonymous logins only, writing
// allowed, files kept as they come in ASCII mode too, run as the user that starts it).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/loopback_listener.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace hsqapi_test {

inline int free_port() {
  uint16_t port = 0;
  const int s = platform::testing::listen_on_loopback(1, &port);
  if (s >= 0) close(s);
  return port;
}

inline bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A server program run with argv (its error output dropped) until the object goes.
class FtpServer {
 public:
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;
  virtual ~FtpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // A login that works, and one the server refuses.
  std::string user, password, refused_user, refused_password;

 protected:
  FtpServer() : port_(free_port()) {}
  void start(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 200 && pid_ > 0 && !accepts(port_); ++i) usleep(25000);
  }
  int port_;
  pid_t pid_ = -1;
};

// pyftpdlib serving root to user "tester" with password "pw-1"; it stores and sends files in
// ASCII mode as they stand.
class PyFtpServer : public FtpServer {
 public:
  explicit PyFtpServer(const std::string& root) {
    user = refused_user = "tester";
    password = "pw-1";
    refused_password = "wrong";
    start({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_), "-d", root, "-u", "tester",
           "-P", "pw-1", "-w"});
  }
};

// vsftpd in the foreground with a configuration written into folder, serving root to anonymous
// logins. run_as_launching_user lets it run as any user (it then has no local logins and no
// chroot), so a named user is refused. The configuration file must belong to the user that
// runs it, which it does, being written here.
class Vsftpd : public FtpServer {
 public:
  Vsftpd(const std::string& folder, const std::string& root) {
    user = "anonymous";
    password = "guest@example.com";
    refused_user = "tester";
    refused_password = "pw-1";
    const std::string conf = folder + "/vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_
                        << "\nrun_as_launching_user=YES\nseccomp_sandbox=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
                           "no_anon_password=YES\nanon_root=" << root
                        << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\n"
                           "pasv_enable=YES\npasv_address=127.0.0.1\nxferlog_enable=NO\nsyslog_enable=NO\n"
                           "vsftpd_log_file=" << folder << "/vsftpd.log\n";
    start({"/usr/sbin/vsftpd", conf});
  }
};

}  // namespace hsqapi_test
