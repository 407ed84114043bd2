// Small fixtures shared by the layer's tests and the suite's tests (header only).
#pragma once

#include <platform/testing.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::testing {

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
