// PROFSLINK: fetches a PROFS address book as a local .adb file. Here the book is a CMS NAMES
// export (":nick." starts an entry; ":userid.", ":node.", ":name." and ":list." follow) whose
// path MAIL.CFG [PROFS] names per node (the key is the node text, "Default" without one).
// Entries with a ":list." become groups whose members are the listed nicknames' addresses.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

// 1 when the .adb file was written, 0 when no NAMES file is configured or readable.
QV_CAPI WORD QVPROFSGetADB(LPCSTR adb_file, LPCSTR reserved, LPCSTR node);

namespace profslink {
struct NamesEntry {
  std::string nick, userid, node, name;
  std::vector<std::string> list;
};
QV_EXPORT std::vector<NamesEntry> read_names(const std::string& text);
}  // namespace profslink
