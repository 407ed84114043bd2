// The URL opener's option: the first word of its command line.
#include "url_open.h"

namespace urlopen {

// Takes the first word and compares it whole and case-sensitively, so "-newsgroup" is not taken
// for "-news". The argument must be non-null; it is set only on a match and keeps its leading
// blank: "-news x" gives " x".
Action ChooseAction(const char* cmd_line, std::string* argument) {
  argument->clear();
  if (!cmd_line) return Action::kNone;
  const char* p = cmd_line;
  while (*p == ' ' || *p == '\t') ++p;
  const char* end = p;
  while (*end && *end != ' ' && *end != '\t') ++end;
  std::string word(p, static_cast<size_t>(end - p));
  static const struct {
    const char* option;
    Action action;
  } kOptions[] = {
      {"-newsapp", Action::kNewsApp}, {"-mailapp", Action::kMailApp}, {"-news", Action::kNewsUrl},
      {"-mailto", Action::kMailToUrl}, {"-install", Action::kInstall},
  };
  for (const auto& o : kOptions) {
    if (word == o.option) {
      *argument = end;
      return o.action;
    }
  }
  return Action::kNone;
}

}  // namespace urlopen
