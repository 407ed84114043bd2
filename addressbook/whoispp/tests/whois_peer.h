// A python3 peer of the Whois++ tests (whois_peer.py), started on 127.0.0.1 with its standard
// output kept in a file; the test pumps its own messages while the peer runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Ties a child Python process to an object's lifetime: construction spawns it with its output sent
// to a file, finished() polls without blocking so the caller can keep pumping messages, and
// destruction ends a child still running.
extern char** environ;

namespace whois_test {

inline std::string peer_script() { return std::string(QV_WHOIS_TEST_DIR) + "/whois_peer.py"; }

class Peer {
 public:
  Peer(const std::vector<std::string>& args, const std::string& out_file) : out_(out_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all = {"python3", "-u", peer_script()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of all, which must not change or go away before the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // With -1 a failed start counts as finished, and the destructor signals nothing.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Peer() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool finished() {
    if (done_ || pid_ <= 0) return true;
    // WNOHANG gives 0 while the child runs. Once it is reaped, done_ prevents a later kill of a
    // reused pid.
    done_ = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return done_;
  }
  // Reads the file afresh, so a running child may give partial output.
  std::string output() const {
    std::ifstream f(out_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
  bool done_ = false;
};

}  // namespace whois_test
