// Queue keys and values of outbox.odb: ids are 32-bit decimal numbers other than 0 whose text
// form gives them back; a value's path never holds ';' and its result stays small.
#include "outbox_internal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  DWORD id = outboxwrap::parse_record_id(text);
  if (id && std::to_string(static_cast<unsigned long>(id)) != text.substr(text.find_first_not_of('0')))
    abort();
  outboxwrap::QueueValue v = outboxwrap::parse_queue_value(text);
  if (v.path.find(';') != std::string::npos) abort();
  if (v.path.size() > text.size()) abort();
  if (v.result <= -100000 || v.result >= 100000) abort();
  return 0;
}
