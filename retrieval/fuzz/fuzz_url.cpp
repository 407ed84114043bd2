// CQVURL on outside text: a base and a reference (split at the first NUL of the input, the
// first byte choosing the default scheme and the sink's answer), resolved, composed, escaped
// and decoded; and the free functions on the same texts.
#include <retrieval/url.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Sink : public CQVPNotifyError {
 public:
  explicit Sink(int answer) : answer_(answer) {}
  int Notify(const CQVError&, int) override { return answer_; }

 private:
  int answer_;
};

const int kSchemes[] = {0, QVURL_HTTP, QVURL_FTP, QVURL_FILE, QVURL_GOPHER, QVURL_NEWS,
                        QVURL_MAILTO, QVURL_TELNET, QVURL_WAIS, QVURL_MID, QVURL_POP, QVURL_QVMID};

void Exercise(const CQVURL& url) {
  url.GetURLWithAnchor();
  url.GetDisplayText();
  url.GetRequestTarget();
  CQVURL::EscapePath(url.GetPath());
  StripUrlPassword(url.GetURLString());
  ShortenUrlForDisplay(url.GetURLString());
  CQVURL copy(url);
  copy = url;
  (void)copy.IsEqual(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t control = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string base_text = nul == std::string::npos ? std::string() : rest.substr(0, nul);
  std::string ref_text = nul == std::string::npos ? rest : rest.substr(nul + 1);
  ref_text = ref_text.substr(0, ref_text.find('\0'));

  Sink sink(control & 0x10 ? 1 : 0);
  int scheme = kSchemes[(control & 0x0F) % (sizeof kSchemes / sizeof kSchemes[0])];
  CQVURL base(&sink);
  bool have_base = !base_text.empty() && base.Parse(nullptr, base_text.c_str(), scheme);
  if (have_base) Exercise(base);
  CQVURL url(&sink);
  if (url.Parse(have_base ? &base : nullptr, ref_text.c_str(), scheme)) {
    Exercise(url);
    // Parsing a URL again against itself, and its own composed text, must hold up as well.
    CQVURL again(url);
    again.Parse(&again, ref_text.c_str(), scheme);
    again.Parse(nullptr, again.GetURLString(), scheme);
  }
  UrlDecode(ref_text.c_str());
  CQVSTRING form(ref_text.c_str());
  CQVURL::EncodeFormValue(form);
  SchemeFromPrefix(ref_text.c_str());
  return 0;
}
