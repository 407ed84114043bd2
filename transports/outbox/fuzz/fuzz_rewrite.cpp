// OBXSAVERCPT's rewrite on arbitrary file bytes: the result is CR LF lines, keeps the
// original recipient list as it was, and holds the envelope's new states first.
#include "outbox_internal.h"

#include <cstdint>
#include <cstdlib>

namespace {

std::string list_text(const std::vector<outboxwrap::RecipientLine>& lines) {
  std::string s;
  for (const auto& r : lines) s += std::to_string(static_cast<int>(r.kind)) + r.address + "|" + r.state.value_or("~") + "\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  EnvelopeRecord* env = QVNewEnvelope();
  env->to = QVParseAddressList(nullptr, "a@x.example, \"q;x\"@y.example", nullptr, 0);
  env->to->error = QVCopyText("Error; 550\r\nfull");
  std::string out;
  if (!outboxwrap::rewrite_recipients(text, env, out)) abort();
  QVFreeEnvelope(env);
  // Lines before "[RECIPIENT]" and of the original list are copied as they were; the text
  // ends with a line end.
  if (!out.empty() && out.back() != '\n') abort();
  auto lines = outboxwrap::split_lines(out);
  auto now = outboxwrap::read_recipients(lines, false);
  if (now.empty() || now[0].address != "<a@x.example>" || now[0].state.value_or("") != "Error; 550  full") abort();
  if (list_text(outboxwrap::read_recipients(outboxwrap::split_lines(text), true)) !=
      list_text(outboxwrap::read_recipients(lines, true)))
    abort();
  return 0;
}
