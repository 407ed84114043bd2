// The server's command reading: any bytes, cut into reads at fuzzer-chosen points, gathered
// up to each CR LF as the server does and each line parsed.
#include "whois_internal.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = 1 + data[0] % 16;
  std::string pending;
  for (size_t at = 1; at < size; at += step) {
    pending.append(reinterpret_cast<const char*>(data + at), std::min(step, size - at));
    for (;;) {
      size_t eol = pending.find("\r\n");
      if (eol == std::string::npos) break;
      qvwhoispp::ParsedCommand p = qvwhoispp::ParseCommandLine(pending.substr(0, eol));
      if (p.command < 0 || p.command > 17) __builtin_trap();
      if (p.refusal && p.refusal != 500 && p.refusal != 111) __builtin_trap();
      pending.erase(0, eol + 2);
    }
    if (pending.size() > 1024) pending.clear();
  }
  return 0;
}
