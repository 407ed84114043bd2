// Telnet bytes from a host (negotiation interleaved with VT data) through the decoder into the
// screen, split where the first byte says; then every cell and the cursor are read.
#include "hsqterm/screen.h"
#include "hsqterm/telnet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % 17 + 1;
  hsqterm::TelnetDecoder decoder(24, 80);
  hsqterm::Screen screen(24, 80);
  std::string reply;
  for (size_t at = 1; at < size; at += split) {
    std::string terminal;
    const size_t n = at + split <= size ? split : size - at;
    decoder.feed(reinterpret_cast<const char*>(data + at), n, &terminal, &reply);
    screen.feed(terminal.data(), terminal.size());
  }
  std::string all = screen.text(0, 24 * 80);
  if (all.size() != 24 * 80 || screen.cursor_row() >= 24 || screen.cursor_column() >= 80) __builtin_trap();
  for (int r = 0; r < 24; ++r) (void)screen.cell(r, 79);
  (void)screen.take_outgoing();
  return 0;
}
