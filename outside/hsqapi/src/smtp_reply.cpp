#include "smtp_reply.h"

namespace hsqapi {

namespace {
constexpr size_t kLineLimit = 4096;
constexpr size_t kLinesLimit = 1000;
}  // namespace

void SmtpReplyReader::feed(const char* data, size_t length) {
  for (size_t i = 0; i < length && !failed_; ++i) {
    if (data[i] != '\n') {
      partial_.push_back(data[i]);
      if (partial_.size() > kLineLimit) failed_ = true;
      continue;
    }
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    parse_line(partial_);
    partial_.clear();
  }
}

void SmtpReplyReader::parse_line(const std::string& line) {
  if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' || line[2] < '0' ||
      line[2] > '9' || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    failed_ = true;
    return;
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (!building_.lines.empty() && building_.code != code) {
    failed_ = true;  // a continued reply changed its code
    return;
  }
  building_.code = code;
  building_.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
  if (building_.lines.size() > kLinesLimit) {
    failed_ = true;
    return;
  }
  if (line.size() == 3 || line[3] == ' ') {
    ready_.push_back(std::move(building_));
    building_ = SmtpReply();
  }
}

bool SmtpReplyReader::next(SmtpReply* reply) {
  if (failed_ || ready_.empty()) return false;
  *reply = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return true;
}

}  // namespace hsqapi
