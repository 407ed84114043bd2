// The server's command-line parser: command word, argument and constraint of one line.
// Pure text handling, so the fuzz target builds it on its own.
#include "whois_internal.h"

#include <cstring>

namespace qvwhoispp {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string skip_blanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// Blanks and tabs at the end go: "* :hold" searches for "*", not for "* ".
std::string drop_trailing_blanks(std::string s) {
  size_t e = s.find_last_not_of(" \t");
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}

}  // namespace

const char* const kCommands[18] = {"COMMANDS", "CONSTRAINTS", "DESCRIBE", "HELP", "?", "LIST",
                                   "POLLED-BY", "POLLED-FOR", "SHOW", "VERSION", "", "", "", "", "", "", "", ""};

int LookupCommand(const std::string& line, size_t* word_length) {
  for (int i = 0; i < 18; ++i) {
    size_t n = std::strlen(kCommands[i]);
    if (!n || line.size() < n) continue;
    if (lower(line.substr(0, n)) != lower(kCommands[i])) continue;
    // A word ends the command only at a word boundary: "listing" is a search.
    if (line.size() > n && line[n] != ' ' && line[n] != '\t' && line[n] != ':' && line[n] != '\r') continue;
    if (word_length) *word_length = n;
    return i;
  }
  if (word_length) *word_length = 0;
  return WHOIS_CMD_SEARCH;
}

ParsedCommand ParseCommandLine(const std::string& line) {
  ParsedCommand out;
  for (char c : line)
    if (c == '\0' || c == '\x01' || c == '\r' || c == '\n') {
      out.refusal = 500;
      return out;
    }
  size_t word = 0;
  out.command = LookupCommand(line, &word);
  std::string rest = skip_blanks(line.substr(word));
  size_t colon = rest.find(':');
  std::string constraint;
  if (colon != std::string::npos) {
    constraint = skip_blanks(rest.substr(colon + 1));
    rest = rest.substr(0, colon);
  }
  out.argument = drop_trailing_blanks(rest);
  if (!constraint.empty()) {
    if (lower(constraint.substr(0, 4)) == "hold")
      out.hold = true;
    else
      out.refusal = 111;
  }
  return out;
}

}  // namespace qvwhoispp
