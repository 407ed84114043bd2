// Phone book text of any bytes through read_cards (with and without a configured field); the
// cards read must write back to text that reads as the same cards.
#include "qvpimlink.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* field : {"", "X-MAIL"}) {
    auto cards = qvpimlink::read_cards(text, field);
    auto again = qvpimlink::read_cards(qvpimlink::write_cards(cards, field), field);
    if (again.size() != cards.size()) __builtin_trap();
    for (size_t i = 0; i < cards.size(); ++i)
      if (again[i].name != cards[i].name || again[i].address != cards[i].address) __builtin_trap();
  }
  return 0;
}
