// The remote engine of the RPC tests in a process of its own (the qvdb_rpc_host program).
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

// The engine in a process of its own, with a data directory of its own; `mode` is the host
// program's argument ("engine": started as a program starts it, announced to the port mapper).
class Host {
 public:
  explicit Host(const char* mode = nullptr) {
    char tmpl[] = "/tmp/qvdb_rpcXXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("QVDB_DATA", dir_.c_str(), 1);
      execl(QVDB_RPC_HOST, QVDB_RPC_HOST, mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    FILE* f = fdopen(out[0], "r");
    unsigned tcp = 0, udp = 0;
    if (f && std::fscanf(f, "port %u %u", &tcp, &udp) == 2) {
      tcp_ = uint16_t(tcp);
      udp_ = uint16_t(udp);
    }
    if (f) std::fclose(f);
  }
  ~Host() {
    if (input_ >= 0) close(input_);  // the host stops when its input closes
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Removes every table and file the engine made in its data directory (the directory stays):
  // tables outlive the sessions that made them, so one engine serving test after test would
  // otherwise hand each test the tables of those before it.
  void Clear() {
    if (dir_.empty()) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored)) std::filesystem::remove_all(entry.path(), ignored);
  }
  uint16_t tcp_ = 0, udp_ = 0;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string dir_;
};

