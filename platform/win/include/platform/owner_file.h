// Files that hold secrets (account settings, stored passwords, unattended-setup answers) are
// made readable by their owner only from their first byte, so no other user of the machine can
// open them between creation and a later chmod.
#pragma once

#include <win/types.h>

#include <string>

namespace platform {

// Creates an empty file at a DOS name with mode 0600. exclusive: fails when the name exists;
// otherwise an existing file is kept as it is (neither emptied nor changed in mode). True when
// the file exists afterwards (made here, or kept).
QV_EXPORT bool create_owner_only_file(const char* dos_name, bool exclusive);
// Creates a new empty owner-only file with an unpredictable name in a DOS directory:
// <directory>\<prefix><six random letters or digits>.<extension> (prefix at most 2
// characters, keeping an 8.3 name). Returns its DOS name, "" when none could be made.
QV_EXPORT std::string create_owner_only_temp_file(const char* dos_directory, const char* prefix,
                                                  const char* extension);

}  // namespace platform
