// The retrieval coordinator's header step on outside values: the input's first three lines are
// the "content-type", "content-length" and "location" values of a response (an empty line
// leaves the header out), the rest its body, handed to a view's document request through a
// buffer input, as a host that fills the view's input does. The ticks are run by hand until the
// request ends. Redirects are followed only to 127.0.0.1 port 1, where nothing listens, so the
// target never reaches the network.
#include "w3view_impl.h"

#include <htmlview/images/surface.h>

#include <cstdint>
#include <cstring>
#include <string>

// The library-wide state the view sources expect from the library's start-up.
namespace qvhtmlview {
HINSTANCE ViewInstance() { return nullptr; }
HPALETTE GetSharedPalette() {
  static HPALETTE palette = BuildHalftonePalette();
  return palette;
}
void PreparePaletteOnce(HDC) {}
BOOL HasExtensionLibrary() { return FALSE; }
HCURSOR LinkCursor() { return nullptr; }
ProxySettings& Proxy() {
  static ProxySettings settings;
  return settings;
}
}  // namespace qvhtmlview

namespace {

std::string TakeLine(const uint8_t*& data, size_t& size) {
  std::string line;
  while (size > 0) {
    char c = static_cast<char>(*data++);
    --size;
    if (c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string type = TakeLine(data, size);
  const std::string length = TakeLine(data, size);
  const std::string location = TakeLine(data, size);
  CQVBUFFER body(data, static_cast<uint32_t>(size), TRUE);
  const CQVURL page(nullptr, CQVSTRING("http://127.0.0.1:1/dir/page.html"));
  {
    CW3VIEW view(nullptr);
    CQVDOCINPUT* input = view.GETDOCINPUT();
    if (!type.empty()) input->SetHeader("content-type", type.c_str());
    if (!length.empty()) input->SetHeader("content-length", length.c_str());
    if (!location.empty()) {
      const CQVURL target(&page, CQVSTRING(location.c_str()));
      const bool local_only = target.GetScheme() != QVURL_HTTP ||
                              (std::strcmp(target.GetHost().GetString(), "127.0.0.1") == 0 && target.GetPort() == 1);
      if (local_only) input->SetHeader("location", location.c_str());
    }
    input->SetBuffer(&body);
    view.REQUESTDOC(page);
    for (int tick = 0; tick < 8 && view.PumpRequests(); ++tick) {
    }
    view.CANCEL(nullptr);
  }
  return 0;
}
