// Runs an outside interpreter on a program text, as the benchmarks measure their peers: the
// program goes to a temporary file with the given extension, the tool's output to another, and
// the answer is the last non-empty line of that output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

namespace bench {

inline std::string run_peer(const char* tool, const std::string& source, const char* extension, double* seconds) {
  std::string path = std::string("/tmp/bench_peer_") + std::to_string(getpid()) + extension;
  std::ofstream(path) << source;
  std::string out_path = path + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(tool), const_cast<char*>(path.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(out_path);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \r\t") != std::string::npos) last = line;
  std::remove(path.c_str());
  std::remove(out_path.c_str());
  return spawned == 0 ? last : "cannot start " + std::string(tool);
}

}  // namespace bench
