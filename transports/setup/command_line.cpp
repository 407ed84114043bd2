// The setup program's command line: words, switches and their values.
#include "command_line.h"

#include <platform/command_words.h>

#include <cstdlib>
#include <vector>

namespace carrierconf {

namespace {

// Splits a command line into words and searches them for one switch at a time, where the first
// match wins. Switch letters are case-sensitive, and a following switch is not taken as a value.
bool is_switch(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' && std::string("PISAUF").find(word[1]) != std::string::npos;
}

// The value of switch letter: present tells whether the switch was there at all.
std::string value_of(const std::vector<std::string>& words, char letter, bool& present) {
  present = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-' || w[1] != letter) continue;
    present = true;
    // Both "-Ujoe" and "-U joe" give "joe".
    if (w.size() > 2) return w.substr(2);
    if (i + 1 < words.size() && !is_switch(words[i + 1])) return words[i + 1];
    return std::string();
  }
  return std::string();
}

}  // namespace

bool parse_command_line(const char* text, CommandLine& out) {
  out = CommandLine();
  std::vector<std::string> words = platform::split_command_words(text ? text : "");
  bool present = false;
  std::string parent = value_of(words, 'P', present);
  if (present) {
    out.has_parent = true;
    // Read as hexadecimal, so "1A2" gives 418; an empty value gives 0 with has_parent still true.
    out.parent = std::strtoul(parent.c_str(), nullptr, 16);
  }
  // Only the presence counts here; the value is dropped.
  value_of(words, 'I', out.install);
  value_of(words, 'S', out.settings);
  out.application = value_of(words, 'A', present);
  out.user = value_of(words, 'U', present);
  out.file = value_of(words, 'F', out.has_file);
  // The limits leave room for a terminator.
  return out.application.size() < 32 && out.user.size() < 64 && out.file.size() < 260;
}

}  // namespace carrierconf
