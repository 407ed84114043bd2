// The texts of book entries: personal names quoted when they hold a comma, and entries made
// from a name and an address. Plain string work, shared by the dialogs and the reply parsers.
#include "qvcontacts.h"

namespace qvcontacts {

namespace {

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::string QuotePersonalName(const std::string& text) {
  if (text.empty() || text[0] == '"' || text.back() != '>') return text;
  size_t comma = text.find(',');
  if (comma == std::string::npos) return text;
  size_t angle = text.find('<', comma);
  if (angle == std::string::npos) return text;
  std::string out(1, '"');
  out += rtrim(text.substr(0, angle));
  out += '"';
  out += text.substr(angle);
  return out;
}

std::string UnquotePersonalName(const std::string& text) {
  if (text.empty() || text[0] != '"' || text.back() != '>') return text;
  size_t angle = text.find('<');
  if (angle == std::string::npos) return text;
  std::string before = rtrim(text.substr(0, angle));
  if (before.size() < 2 || before.back() != '"') return text;
  return before.substr(1, before.size() - 2) + text.substr(angle);
}

std::string FormatEntry(const std::string& name_in, const std::string& address) {
  std::string name = name_in;
  if (name.find(',') != std::string::npos && !(name.front() == '"' || name.back() == '"'))
    name = "\"" + name + "\"";
  if (!address.empty() && address.front() == '<' && address.back() == '>') return name + " " + address;
  if (address.find('<') != std::string::npos && address.find('>') != std::string::npos) return address;
  if (name.empty()) return address;
  return name + " <" + address + ">";
}

}  // namespace qvcontacts
