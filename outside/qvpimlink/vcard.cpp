// Phone book cards: vCard 3.0 text read into (name, address) cards and written back. Plain
// text work, kept apart from the link so it can be fed any bytes.
#include "qvpimlink.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qvpimlink {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      out += (n == 'n' || n == 'N') ? ' ' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == ';' || c == ',') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out;
}

std::string field_name(const std::string& field) {
  std::string f = upper(field);
  // A property name is letters, digits and '-'; anything else falls back to EMAIL.
  if (f.empty() || f.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos) return "EMAIL";
  return f;
}

}  // namespace

std::vector<Card> read_cards(const std::string& text, const std::string& field) {
  std::string want = field_name(field);
  // Unfold continuation lines (a line starting with a blank or a tab continues the last).
  std::vector<std::string> lines;
  size_t p = 0;
  while (p <= text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back() += line.substr(1);
    else
      lines.push_back(line);
    p = e + 1;
  }
  std::vector<Card> out;
  bool in_card = false;
  Card card;
  bool has_name = false;
  for (const auto& line : lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string prop = upper(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    size_t semi = prop.find(';');
    std::string base = semi == std::string::npos ? prop : prop.substr(0, semi);
    size_t dot = base.find('.');  // a group prefix ("item1.EMAIL")
    if (dot != std::string::npos) base = base.substr(dot + 1);
    if (base == "BEGIN" && upper(value) == "VCARD") {
      in_card = true;
      card = Card{};
      has_name = false;
    } else if (base == "END" && upper(value) == "VCARD") {
      if (in_card && has_name) out.push_back(card);
      in_card = false;
    } else if (in_card && base == "FN") {
      card.name = unescape(value);
      has_name = true;
    } else if (in_card && base == want && card.address.empty()) {
      card.address = unescape(value);
    }
  }
  return out;
}

std::string write_cards(const std::vector<Card>& cards, const std::string& field) {
  std::string f = field_name(field);
  std::string out;
  for (const auto& c : cards)
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + escape(c.name) + "\r\nN:" + escape(c.name) + ";;;;\r\n" + f + ":" +
           escape(c.address) + "\r\nEND:VCARD\r\n";
  return out;
}

}  // namespace qvpimlink
