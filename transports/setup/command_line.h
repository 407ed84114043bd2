// The setup program's command line, kept free of the framework so it can be fuzzed alone.
#pragma once

#include <win/types.h>

#include <string>

namespace carrierconf {

// The switches of a command line. The line is split into words (double quotes group blanks
// into a word and are dropped); a switch is a word that starts with its two characters, and
// its value is the rest of that word or, when that is empty, the next word that is no switch.
struct CommandLine {
  bool has_parent = false;
  unsigned long parent = 0;  // "-P" as scanned
  bool install = false;      // "-I"
  bool settings = false;     // "-S"
  std::string application;   // "-A", below 32 bytes
  std::string user;          // "-U", below 64 bytes
  bool has_file = false;     // "-F"
  std::string file;          // "-F", below 260 bytes
};
// False when a value does not fit its buffer (the run then ends without doing anything).
QV_EXPORT bool parse_command_line(const char* text, CommandLine& out);

}  // namespace carrierconf
