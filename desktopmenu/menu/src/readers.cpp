// Readers of other programs' files that the launcher lists: the browser's hot list, news
// subscription files, the conferencing address book's keys, TN session headers and Internet
// shortcut files. They take outside input, so every index is checked and nesting is bounded.
#include "skv_internal.h"

#include <platform/textfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

std::vector<std::string> ReadTextLines(LPCSTR file, size_t max_line) {
  std::vector<std::string> lines;
  platform::TextFile f;
  if (!file || !*file || !f.open(file, platform::TextFile::kRead)) return lines;
  std::string line;
  while (f.read_line(line)) {
    // A line longer than the old buffer was read in pieces: each piece is a line of its own.
    while (line.size() > max_line) {
      lines.push_back(line.substr(0, max_line));
      line.erase(0, max_line);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> SessionNames(const CStr& headers) { return SessionNamesOf(SplitNameList(headers)); }

std::string ReadUrlFile(LPCSTR file) {
  char buf[1024] = "";
  GetPrivateProfileString("InternetShortcut", "URL", "", buf, sizeof buf, file);
  return buf;
}

