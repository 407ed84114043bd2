// DOS and UNC names on the Linux tree: each drive letter is a folder under the root that
// QV_ROOT names ("c" for C:), UNC names \\server\share\x live under "unc/server/share/x",
// separators become '/', and existing components are found without regard to case.
#pragma once

#include <win/types.h>

#include <string>

namespace platform {

// The root folder (QV_ROOT, or what a test set). Created on first use.
QV_EXPORT std::string drive_root();
// Maps a DOS or UNC name (absolute, drive-relative or relative to the task's current drive and
// directory) to a host path. Components that exist are matched case-insensitively; the rest
// keep their case. Returns "" for a name that cannot be mapped (bad drive, ".." above a root).
QV_EXPORT std::string dos_to_host(const char* dos_name);
// Makes a full DOS name ("C:\\DIR\\FILE.TXT") of a DOS name, resolving "." and "..".
QV_EXPORT std::string dos_full_name(const char* dos_name);
// The DOS name of a host path under the root ("" when it is outside).
QV_EXPORT std::string host_to_dos(const std::string& host_path);

// Current drive (0 = A:) and directory ("\\DIR") of the running task.
QV_EXPORT int current_drive();
QV_EXPORT bool set_current_drive(int drive);
QV_EXPORT std::string current_directory(int drive);  // "\\" or "\\DIR\\SUB"
QV_EXPORT bool set_current_directory(const char* dos_dir);

}  // namespace platform
