// DOS and UNC names on the Linux tree: each drive letter is a folder under the root that
// QV_ROOT names ("c" for C:), UNC names \\server\share\x live under "unc/server/share/x",
// separators become '/', and existing components are found without regard to case.
#pragma once

#include <win/types.h>

#include <string>

namespace platform {

// The root folder (QV_ROOT, or what a test set). Created on first use. QV_ROOT (or HOME) is
// read at a thread's first use and again after each change of a test's root, so a program sets
// it before it uses names. The text stays the thread's own until the root changes.
QV_EXPORT const std::string& drive_root();
// Maps a DOS or UNC name (absolute, drive-relative or relative to the task's current drive and
// directory) to a host path. Components that exist are matched case-insensitively; the rest
// keep their case. ".." never climbs above a drive's root or a UNC share (it stays there).
// Returns "" for a name that cannot be mapped (bad drive letter, control characters, a UNC
// name without a share).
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

// True when a name is taken as a host path unchanged: it starts with '/' and its first
// component exists at the host's "/" but not on the current drive (like "/tmp/x"); when the
// drive has that first component too, when the name's parent folder exists on the host and
// not on the drive.
QV_EXPORT bool is_host_path(const char* name);
// The Windows and system directories as host paths (created on first use).
QV_EXPORT std::string windows_directory_host();
QV_EXPORT std::string system_directory_host();
// Searches a bare file name (no drive, no separator) the way OpenFile and WinExec do: the
// current directory, the Windows directory, the system directory, extra_dir (the running
// program's folder, host path, may be ""), then each folder of PATH (host or DOS names).
// Returns the host path of the first existing match (case-insensitive), or "".
QV_EXPORT std::string search_file(const char* bare_name, const std::string& extra_dir);
// Matches a name against a DOS pattern ('*', '?', without regard to case; "*.*" matches
// everything, "NAME.*" also "NAME", a trailing '.' only names without an extension).
QV_EXPORT bool dos_wildcard_match(const char* pattern, const char* name);
// The DOS error code for a host errno value (ENOENT 2, ENOTDIR 3, EACCES 5 ...).
QV_EXPORT int dos_error_from_errno(int err);

}  // namespace platform
