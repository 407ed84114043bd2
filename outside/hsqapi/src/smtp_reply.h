// SMTP replies read from a server's bytes: "250-first" lines continue a reply, "250 last" ends
// it. Bytes may arrive split anywhere; a line that is not a reply line, or that is too long,
// puts the reader in its failed state.
#pragma once

#include <string>
#include <vector>

namespace hsqapi {

struct SmtpReply {
  int code = 0;
  std::vector<std::string> lines;  // the texts after the code and separator
};

class SmtpReplyReader {
 public:
  void feed(const char* data, size_t length);
  // Takes the next complete reply; false when none is complete (or the reader failed).
  bool next(SmtpReply* reply);
  bool failed() const { return failed_; }

 private:
  void parse_line(const std::string& line);
  std::string partial_;
  SmtpReply building_;
  std::vector<SmtpReply> ready_;
  bool failed_ = false;
};

}  // namespace hsqapi
