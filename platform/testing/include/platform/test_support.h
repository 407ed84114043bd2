// Small fixtures shared by the layer's tests and the suite's tests (header only).
#pragma once

#include <platform/testing.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace platform::testing {

// The folder of the running program (build/bin for the test programs).
inline std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

// The layer's small test modules live in bin/testmods (so the sample host, which loads every
// library in bin/, meets only real modules); this puts that folder on QV_MODULE_PATH.
inline std::string test_module_folder() { return program_folder() + "/testmods"; }
inline void use_test_modules() { setenv("QV_MODULE_PATH", test_module_folder().c_str(), 1); }

// Runs a shell command and gives what it wrote to standard output; *status gets pclose's
// status when asked for.
inline std::string run_command(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// The names in a folder (not its sub-folders), so a test can show that a failed or killed
// write left nothing beside the file it was replacing.
inline std::set<std::string> folder_names(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// True when the file system of folder makes files without a name (O_TMPFILE); where it does
// not, a replacement is written under a hidden name, which a writer killed mid-write leaves
// until the next write of the same file.
inline bool unnamed_files_supported(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Runs work in a forked child that may write files up to limit bytes long: the write that would
// pass the limit kills the child (SIGXFSZ), as a kill in the middle of writing would, at a
// moment the test chooses by the size. True when the child was killed so.
inline bool killed_at_file_size(off_t limit, const std::function<void()>& work) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGXFSZ, SIG_DFL);
    rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &size);
    work();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// A fresh drive root in a temporary folder for the life of the object; drive C: exists in it.
class TempDriveRoot {
 public:
  TempDriveRoot() {
    std::string templ = (std::filesystem::temp_directory_path() / "qvroot-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    path_ = made ? made : "";
    std::filesystem::create_directories(std::filesystem::path(path_) / "c");
    set_drive_root(path_);
  }
  ~TempDriveRoot() {
    set_drive_root("");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDriveRoot(const TempDriveRoot&) = delete;
  TempDriveRoot& operator=(const TempDriveRoot&) = delete;
  const std::string& path() const { return path_; }
  // Host path of a DOS-relative name under the root, e.g. host("c/windows/win.ini").
  std::string host(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

}  // namespace platform::testing
