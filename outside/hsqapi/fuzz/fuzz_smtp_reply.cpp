// SMTP server bytes through the reply reader, split where the first byte says.
#include "smtp_reply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % 13 + 1;
  hsqapi::SmtpReplyReader reader;
  hsqapi::SmtpReply reply;
  for (size_t at = 1; at < size; at += split) {
    reader.feed(reinterpret_cast<const char*>(data + at), at + split <= size ? split : size - at);
    while (reader.next(&reply))
      if (reply.code < 200 || reply.code > 599 || reply.lines.empty()) __builtin_trap();
  }
  return 0;
}
