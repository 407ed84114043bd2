/*
 * Gives a test a network namespace of its own by running the ip tool in child processes. The
 * constructor runs a chain of commands and sets ok_ when each needed step has succeeded; without
 * root it runs none and ok_ stays false. Further commands go through the same fork, exec and pipe
 * helper, while enter() switches the thread directly with setns. The destructor deletes the
 * namespace by name.
 */
#include "netns_helper.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <vector>

namespace qvstest {

namespace {

// Together with the process id this keeps names distinct, for example qvs9-1234-0 and then
// qvs9-1234-1.
std::atomic<int> g_counter{0};

// Runs ip with the given words, no shell; its output (stdout and stderr) and exit status.
int run_ip(const std::vector<std::string>& words, std::string* out) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp("ip", argv.data());
    // Reached when execvp fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, and 127 reaches the caller as an ordinary non-zero status.
    _exit(127);
  }
  // The parent must drop its write end, or read below would never see the end of the output.
  close(pipefd[1]);
  char buf[512];
  ssize_t n;
  // Reads to the end even when out is null, so a child with much output can't block on a full pipe
  // while the parent sits in waitpid.
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
    if (out) out->append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

}  // namespace

bool running_as_root() { return geteuid() == 0; }

TestNetns::TestNetns() {
  name_ = "qvs9-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++);
  if (!running_as_root()) return;
  if (run_ip({"ip", "netns", "add", name_}, nullptr) != 0) return;
  // Where the kernel lacks the dummy driver, a bridge without ports stands in for it (both
  // are local to the namespace).
  bool made = run_ip({"ip", "-n", name_, "link", "add", "qvdummy0", "type", "dummy"}, nullptr) == 0 ||
              run_ip({"ip", "-n", name_, "link", "add", "qvdummy0", "type", "bridge"}, nullptr) == 0;
  ok_ = made &&
        run_ip({"ip", "-n", name_, "link", "set", "qvdummy0", "up"}, nullptr) == 0 &&
        run_ip({"ip", "-n", name_, "link", "set", "lo", "up"}, nullptr) == 0 &&
        run_ip({"ip", "-n", name_, "addr", "add", "10.77.0.2/24", "dev", "qvdummy0"}, nullptr) == 0;
}

TestNetns::~TestNetns() {
  // Doesn't ask ok_, because the namespace may exist even though a later set-up step failed.
  if (running_as_root()) run_ip({"ip", "netns", "delete", name_}, nullptr);
}

std::string TestNetns::ip(const std::string& args) const {
  std::vector<std::string> words = {"ip", "-n", name_};
  for (const std::string& w : split(args)) words.push_back(w);
  std::string out;
  run_ip(words, &out);
  return out;
}

bool TestNetns::enter() const {
  int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // setns changes the calling thread alone, and the thread stays in the namespace after fd is
  // closed.
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

}  // namespace qvstest
