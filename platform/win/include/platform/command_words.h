// How the suite splits a command line into words: blanks and tabs separate, double quotes group
// (and are removed). WinExec, the setup program's switches and the launcher's argument checks
// all read command lines this one way. Header-only, so the layer-free parsers can take it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline std::vector<std::string> split_command_words(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(cur);
  return words;
}

}  // namespace platform
