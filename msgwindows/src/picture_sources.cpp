// Picture references of a message's HTML as the view reports them: names of the message's own
// parts become their temporary files; a read window keeps only web sources and makes every
// other one unfetchable.
#include <afx.h>
#include <platform/ascii.h>

#include <cctype>
#include <string>

#include "msgwindows/html_notify.h"

namespace {

bool has_scheme(const std::string& v, const char* scheme) {
  return platform::ascii::istarts_with(v, scheme);
}

// Every character before the value's colon becomes 'z'; a value without a scheme gets one.
void neuter(std::string& v) {
  size_t colon = v.find(':');
  bool scheme = colon != std::string::npos && colon > 1;
  for (size_t i = 0; scheme && i < colon; ++i)
    if (!isalpha(static_cast<unsigned char>(v[i])) && v[i] != '+' && v[i] != '-' && v[i] != '.') scheme = false;
  if (scheme) {
    for (size_t i = 0; i < colon; ++i) v[i] = 'z';
  } else {
    v.insert(0, "zzzz:");
  }
}
}  // namespace

PictureSource RewritePictureSource(std::string& value, DWORD kind, IEmbeddedParts* parts, const CQVURL* base) {
  if (parts) {
    if (const char* path = parts->FindFileBySource(value.c_str())) {
      value = std::string("/") + path;
      return PictureSource::kRewritten;
    }
  }
  if (kind & 0x2) {
    // A compose window makes local pictures of the host's own document travel as parts; the
    // references of a quoted or forwarded original are left as they are.
    CString local;
    if ((kind & 0x400) && parts && parts->ResolveLocalFile(base, value.c_str(), local) && !local.IsEmpty()) {
      parts->AddItem(value.c_str(), local);
      value = std::string("/") + static_cast<LPCSTR>(local);
      return PictureSource::kRewritten;
    }
    return PictureSource::kKept;
  }
  // A read window fetches pictures only over the web; every other source is made unfetchable.
  if (has_scheme(value, "http://") || has_scheme(value, "https://")) return PictureSource::kKept;
  neuter(value);
  return PictureSource::kNeutered;
}

