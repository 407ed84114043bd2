// The replies of remote directories read into records: Whois++ USER and GROUP templates and
// the ODS raw reply (a status line, then one entry a line). Plain text work with no files,
// so the parsers can be fed any bytes; the dialog writes the records into a local copy.
#include "qvcontacts.h"

#include <cctype>
#include <cstdlib>

namespace qvcontacts {

namespace {

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool istarts(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Reply lines end with CR LF (a bare LF is taken as well); a line is kept to 255 characters.
class ReplyReader {
 public:
  explicit ReplyReader(const std::string& text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  std::string next() {
    size_t end = text_.find('\n', pos_);
    size_t stop = end == std::string::npos ? text_.size() : end;
    std::string line = text_.substr(pos_, stop - pos_);
    pos_ = end == std::string::npos ? text_.size() : end + 1;
    size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    if (line.size() > 255) line.resize(255);
    return line;
  }
  std::string peek() {
    size_t keep = pos_;
    std::string line = next();
    pos_ = keep;
    return line;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < line.size()) {
    size_t b = line.find_first_not_of(" \t", p);
    if (b == std::string::npos) break;
    size_t e = line.find_first_of(" \t", b);
    out.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
    p = e == std::string::npos ? line.size() : e;
  }
  return out;
}

// "name: value" after one optional leading blank: the value when the first word is `word`.
bool attribute(const std::string& line_in, const std::string& word, std::string& value) {
  std::string line = !line_in.empty() && line_in[0] == ' ' ? line_in.substr(1) : line_in;
  size_t blank = line.find(' ');
  std::string first = line.substr(0, blank);
  if (first.empty() || !iequals(first, word)) return false;
  value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  return true;
}

// The lines of a USER template after its first line, up to "# END", an empty line or the end.
bool parse_user_record(ReplyReader& in, std::string& entry) {
  std::string name, email;
  bool have_name = false, have_email = false;
  while (!in.at_end()) {
    std::string line = in.next();
    if (line.empty() || istarts(line, "# END")) break;
    std::string v;
    if (!have_name && attribute(line, "name:", v)) {
      name = v;
      have_name = true;
    } else if (!have_email && attribute(line, "email:", v)) {
      email = v;
      have_email = true;
    }
  }
  if (!have_name || !have_email) return false;
  entry = FormatEntry(name, email);
  return true;
}

// A GROUP template: a name line, a members line, "-" member lines with "+" continuations,
// and its "# END".
bool parse_group_record(ReplyReader& in, DirectoryRecord& group) {
  if (in.at_end()) return false;
  std::string v;
  if (!attribute(in.next(), "name:", v)) return false;
  group.name = v.substr(0, 255);
  if (in.at_end()) return false;
  std::string members = in.next();
  if (members.size() < 10 || !iequals(members.substr(1, 9), "members: ")) return false;
  while (!in.at_end()) {
    std::string line = in.next();
    if (istarts(line, "# END")) return true;
    if (line.empty() || line[0] != '-') continue;
    std::string member = line.substr(1);
    if (!in.at_end()) {
      std::string more = in.peek();
      if (!more.empty() && more[0] == '+') {
        member += more.substr(1);
        in.next();
      }
    }
    group.members.push_back(member);
  }
  return false;
}

}  // namespace

std::vector<DirectoryRecord> ParseWhoisRecords(const std::string& reply) {
  std::vector<DirectoryRecord> out;
  ReplyReader in(reply);
  while (!in.at_end()) {
    std::vector<std::string> w = words_of(in.next());
    if (w.size() < 3) continue;
    if (iequals(w[2], "USER")) {
      DirectoryRecord r;
      if (!parse_user_record(in, r.name)) break;  // this record and all after it are dropped
      out.push_back(std::move(r));
    } else if (iequals(w[2], "GROUP")) {
      DirectoryRecord r;
      r.group = true;
      if (!parse_group_record(in, r)) break;
      out.push_back(std::move(r));
    }
  }
  return out;
}

OdsReply ParseOdsRecords(const std::string& reply, const std::string& delimiter) {
  OdsReply out;
  ReplyReader in(reply);
  std::string first = in.next();
  out.status = static_cast<int>(std::strtol(first.c_str(), nullptr, 10));
  if (out.status == 3) out.error_line = in.next();
  if (out.status != 0 && out.status != 5) return out;
  while (!in.at_end()) {
    std::string line = in.next();
    if (line.empty()) break;
    size_t at = delimiter.empty() ? std::string::npos : line.find(delimiter);
    if (at != std::string::npos) line = line.substr(0, at) + "\t" + line.substr(at + delimiter.size());
    out.entries.push_back(line.substr(0, 255));
  }
  return out;
}

std::string TextBefore(const std::string& text, const std::string& separator, size_t size) {
  size_t at = separator.empty() ? std::string::npos : text.find(separator);
  std::string out = at == std::string::npos ? text : text.substr(0, at);
  if (size > 0 && out.size() > size - 1) out.resize(size - 1);
  return out;
}

std::string LocalCopyStem(long long seconds) {
  std::string digits = std::to_string(seconds);
  if (digits.size() > 11) digits.resize(11);
  if (digits.size() <= 3) return digits;
  return digits.substr(0, digits.size() - 3) + "." + digits.substr(digits.size() - 3);
}

}  // namespace qvcontacts
