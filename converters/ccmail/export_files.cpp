// Readers of the cc:Mail export tool's files.
#include "export_files.h"

#include "converter_frame.h"

#include <platform/ascii.h>

#include <cstdlib>
#include <cstring>

namespace qvconv::ccmail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s, size_t from = 0) {
  size_t a = from;
  while (a < s.size() && is_blank(s[a])) ++a;
  size_t b = s.size();
  while (b > a && is_blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Decimal digits followed only by blanks; the number in *out.
bool number_line(const std::string& line, long* out) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  size_t start = i;
  long value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    if (value > 100000000L) return false;
    value = value * 10 + (line[i] - '0');
    ++i;
  }
  if (i == start) return false;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i != line.size()) return false;
  *out = value;
  return true;
}

enum Heading {
  kMessage,
  kPriority,
  kFrom,
  kForwardedBy,
  kTo,
  kCc,
  kBcc,
  kStarTo,
  kStarCc,
  kNotDeliverable,
  kSubject,
  kDate,
  kStatus,
  kMsgNumber,
  kItems,
  kRrq,
  kRrt,
  kReceiptRequested,
  kMedia,
};

struct Keyword {
  const char* word;
  size_t limit;  // the value must be shorter; 0 = no limit
};

// In table order: the first match wins.
const Keyword kHeadings[] = {
    {"message:", 0},  {"priority:", 7},          {"from:", 500},   {"forwarded by:", 500}, {"to:", 500},
    {"cc:", 500},     {"bcc:", 500},             {"*to:", 500},    {"*cc:", 500},          {"not deliverable to:", 500},
    {"subject:", 500}, {"date:", 100},           {"status:", 10},  {"msg#:", 20},          {"items:", 10},
    {"rrq:", 73},     {"rrt:", 73},              {"receipt requested", 0}, {"media:", 10},
};

enum MatchResult { kNoMatch, kMatched, kTooLong };

MatchResult match_heading(const std::string& line, int* which, std::string& value) {
  for (size_t i = 0; i < sizeof kHeadings / sizeof kHeadings[0]; ++i) {
    if (!match_keyword(line, kHeadings[i].word, value)) continue;
    *which = static_cast<int>(i);
    if (kHeadings[i].limit && value.size() >= kHeadings[i].limit) return kTooLong;
    return kMatched;
  }
  return kNoMatch;
}

void append_line(std::string& list, const std::string& value) {
  list += value;
  list += '\n';
}

// A heading line into the record; false on a format error.
bool apply_heading(ExportHeader& h, int which, const std::string& value) {
  using platform::ascii::istarts_with;
  switch (which) {
    case kPriority:
      if (!istarts_with(value, "urgent") && !istarts_with(value, "low") && !istarts_with(value, "normal")) return false;
      h.priority = value;
      return true;
    case kFrom: h.from = value; return true;
    case kForwardedBy: h.forwarded_by = value; return true;
    case kTo:
    case kStarTo: append_line(h.to, value); return true;
    case kCc:
    case kStarCc: append_line(h.cc, value); return true;
    case kBcc: append_line(h.bcc, value); return true;
    case kSubject: h.subject = value; return true;
    case kDate: h.date = value; return true;
    case kStatus: h.status = value; return true;
    case kMsgNumber: return number_line(value, &h.number);
    case kItems: {
      long n = 0;
      if (!number_line(value, &n)) return false;
      h.item_count = static_cast<int>(n);
      return true;
    }
    default: return true;  // known, not used
  }
}

}  // namespace

bool match_keyword(const std::string& line, const char* keyword, std::string& value) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  size_t n = std::strlen(keyword);
  if (line.size() - i < n || !platform::ascii::iequals(std::string_view(line).substr(i, n), keyword)) return false;
  value = trimmed(line, i + n);
  return true;
}

// ---- the reader's file ----

ExportFileReader::~ExportFileReader() { close(); }

void ExportFileReader::close() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

bool ExportFileReader::ResetPosition() {
  close();
  std::string host = host_path(path_);
  stream_ = host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
  remaining_ = 0;
  position_ = 0;
  state_ = 0;
  if (!stream_) return false;
  long length = -1;
  if (std::fseek(stream_, 0, SEEK_END) == 0) length = std::ftell(stream_);
  close();
  if (length < 0) return false;
  remaining_ = length > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(length);
  return true;
}

bool ExportFileReader::reopen() {
  close();
  std::string host = host_path(path_);
  stream_ = host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
  if (!stream_) return false;
  if (std::fseek(stream_, static_cast<long>(position_), SEEK_SET) != 0) {
    close();
    return false;
  }
  return true;
}

ExportFileReader::Start ExportFileReader::start_operation(bool& more) {
  more = remaining_ > 0;
  if (!more) return kNothingLeft;
  return reopen() ? kGoOn : kCannotOpen;
}

void ExportFileReader::save_position() {
  if (!stream_) return;
  long at = std::ftell(stream_);
  if (at >= 0) position_ = static_cast<uint32_t>(at);
  close();
}

ExportFileReader::LineResult ExportFileReader::read_line(std::string& line) {
  for (;;) {
    if (remaining_ == 0) return kEnd;
    line.clear();
    while (remaining_ > 0) {
      int c = std::fgetc(stream_);
      if (c == EOF) return kReadError;
      --remaining_;
      if (c == '\n') break;
      if (c == '\r' || c == '\0') continue;
      if (line.size() < kMaxLine) line += static_cast<char>(c);
    }
    if (remaining_ == 0)
      while (!line.empty() && (line.back() == 26 || is_blank(line.back()))) line.pop_back();
    while (!line.empty() && is_blank(line.back())) line.pop_back();
    if (!line.empty()) return kLine;
  }
}

// ---- headings ----

bool HeaderFileReader::ResetPosition() {
  pending_ = false;
  return ExportFileReader::ResetPosition();
}

bool HeaderFileReader::ReadNextMessageHeader(ExportHeader& header, bool& more) {
  if (Start start = start_operation(more); start != kGoOn) return start == kNothingLeft;
  state_ = pending_ ? 1 : 0;
  pending_ = false;
  std::string value;
  auto on_line = [&](const std::string& line) {
    switch (state_) {
      case 0:
        if (!match_keyword(line, "message:", value)) {
          more = false;
          return kStop;
        }
        state_ = 1;
        return kNextLine;
      case 1:
        if (!number_line(line, &header.sequence)) return kFormatError;
        header.number = header.sequence;
        state_ = 2;
        return kNextLine;
      default: {
        int which = -1;
        MatchResult m = match_heading(line, &which, value);
        if (m == kTooLong) return kFormatError;
        if (m == kMatched && which == kMessage) {
          pending_ = true;
          return kStop;
        }
        if (m == kMatched && !apply_heading(header, which, value)) return kFormatError;
        return kNextLine;
      }
    }
  };
  // The file ends: the last message is complete, an opened one without its number is not.
  auto on_end = [&] {
    if (state_ == 0) more = false;
    return state_ != 1;
  };
  return walk_lines(on_line, on_end);
}

// ---- contents ----

bool BodyFileReader::ResetPosition() {
  item_size_ = 0;
  sequence_ = 0;
  return ExportFileReader::ResetPosition();
}

bool BodyFileReader::ReadNextItemData(ExportItem& item, bool& more) {
  if (Start start = start_operation(more); start != kGoOn) return start == kNothingLeft;
  std::string value;
  auto on_line = [&](const std::string& line) {
    switch (state_) {
      case 0:
        if (!match_keyword(line, "message:", value)) return kStop;  // no item: the data read that follows fails
        state_ = 1;
        return kNextLine;
      case 1:
        if (!number_line(line, &sequence_)) return kFormatError;
        state_ = 2;
        return kNextLine;
      case 2:
        if (match_keyword(line, "Contents:", value)) state_ = 3;
        return kNextLine;
      case 3: {
        long count = 0;
        if (!number_line(line, &count)) return kFormatError;
        if (count != 0) {
          state_ = 4;
          return kNextLine;
        }
        // No items: the next line opens the next message.
        more = false;
        state_ = 0;
        return kStop;
      }
      case 4:
        if (match_keyword(line, "text item:", value)) {
          item.kind = "text";
        } else if (match_keyword(line, "file item:", value)) {
          item.kind = "file";
        } else if (match_keyword(line, "forward item:", value)) {
          item.kind = "forward";
          value = "history";
        } else if (match_keyword(line, "message:", value)) {
          more = false;
          state_ = 1;
          return kStop;
        } else {
          return kFormatError;
        }
        if (value.size() > 1023) value.resize(1023);
        item.name = value;
        state_ = 5;
        return kNextLine;
      case 5: {
        long size = 0;
        if (!number_line(line, &size) || static_cast<unsigned long>(size) > remaining_) return kFormatError;
        item.size = item_size_ = static_cast<uint32_t>(size);
        state_ = 6;
        return kStop;
      }
      default:
        return kFormatError;  // state 6: the item's data comes first
    }
  };
  // Used up between messages or items: no further item; elsewhere the message is cut off.
  auto on_end = [&] {
    if (state_ != 0 && state_ != 4) return false;
    more = false;
    return true;
  };
  return walk_lines(on_line, on_end);
}

bool BodyFileReader::ReadNextItem(char* buffer, uint32_t capacity, uint32_t& read) {
  read = 0;
  if (state_ != 6 || !buffer || capacity < item_size_) return false;
  if (!reopen()) return false;
  size_t got = item_size_ ? std::fread(buffer, 1, item_size_, stream_) : 0;
  bool ok = got == item_size_;
  remaining_ -= static_cast<uint32_t>(got);
  read = static_cast<uint32_t>(got);
  item_size_ = 0;
  state_ = 4;
  save_position();
  return ok;
}

// ---- folder list ----

std::vector<std::string> parse_folder_list(const std::string& data) {
  std::vector<std::string> names;
  size_t pos = 0;
  std::string value;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string::npos ? data.size() : lf;
    std::string line = data.substr(pos, end - pos);
    if (line.size() > 999) line.resize(999);
    pos = lf == std::string::npos ? data.size() : lf + 1;
    if (!match_keyword(line, "To folder: ", value)) continue;
    // At most 99 characters with the line's carriage return.
    if (value.size() > 99) continue;
    if (!value.empty() && value.back() == '\r') value.pop_back();
    value = trimmed(value);
    if (value.empty()) continue;
    if (!names.empty() && (value == names.back() || value == "clipboard")) continue;
    names.push_back(value);
  }
  return names;
}

}  // namespace qvconv::ccmail
