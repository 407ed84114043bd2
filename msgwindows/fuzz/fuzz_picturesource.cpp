// Picture references from a message's HTML, in a read or a compose window: a read window's
// result is a web source, one of the message's part files, or has a scheme of z's only.
#include <cstdint>
#include <string>

#include "msgwindows/html_notify.h"

namespace {
class OnePart : public IEmbeddedParts {
 public:
  BOOL Build(const MessageRecord*) override { return TRUE; }
  void Clear() override {}
  const char* FindFileBySource(const char* source) override {
    return std::string(source) == "logo.gif" ? "C:\\TEMP\\1.GIF" : nullptr;
  }
  BOOL ResolveLocalFile(const CQVURL*, const char* reference, CString& local) override {
    if (reference[0] != '.') return FALSE;
    local = "C:\\WORK\\PIC.GIF";
    return TRUE;
  }
  BOOL AddItem(const char*, const char*) override { return TRUE; }
  int GetCount() const override { return 1; }
  BOOL GetItem(int, CString&, CString&) override { return FALSE; }
  void AddPartsToMessage(MessageRecord*) const override {}
};

bool starts(const std::string& v, const char* p) {
  size_t n = std::char_traits<char>::length(p);
  if (v.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((v[i] | 0x20) != p[i]) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const DWORD kKinds[] = {0x1, 0x2, 0x402, 0x8};
  DWORD kind = kKinds[data[0] % 4];
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  OnePart parts;
  PictureSource how = RewritePictureSource(value, kind, &parts, nullptr);
  if (!(kind & 0x2)) {
    bool web = starts(value, "http://") || starts(value, "https://");
    bool part = how == PictureSource::kRewritten && value == "/C:\\TEMP\\1.GIF";
    size_t colon = value.find(':');
    bool neutered = how == PictureSource::kNeutered && colon != std::string::npos && colon > 1 &&
                    value.find_first_not_of('z') == colon;
    if (!web && !part && !neutered) __builtin_trap();
  }
  return 0;
}
