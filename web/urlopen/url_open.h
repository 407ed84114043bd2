// The URL opener's command line: its first word is the option, the rest its argument.
#pragma once

#include <string>

namespace urlopen {

enum class Action { kNone, kNewsApp, kMailApp, kNewsUrl, kMailToUrl, kInstall };

// The option is the first word of the command line (leading blanks skipped); the argument is
// everything after that word. An unknown or missing option gives kNone.
Action ChooseAction(const char* cmd_line, std::string* argument);

}  // namespace urlopen
