// Small helpers shared by the message content sources.
#pragma once

#include <qvheaders.h>
#include <qvhelpers.h>

#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>

namespace msgcontent::detail {

inline bool equals_nocase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// A part's subtype matches name; a part without subtype matches "PLAIN" only.
inline bool subtype_is(const BodyPart* part, const char* name) {
  if (!part || !name) return false;
  if (!part->subtype) return strcasecmp(name, "PLAIN") == 0;
  return strcasecmp(part->subtype, name) == 0;
}

// A new heap block holding n bytes and a NUL.
inline char* copy_bytes(const char* data, size_t n) {
  char* block = static_cast<char*>(QV_MALLOC(static_cast<LONG>(n + 1)));
  if (!block) return nullptr;
  if (n) memcpy(block, data, n);
  block[n] = '\0';
  return block;
}

// Content in base64 or quoted-printable, decoded: a QV_MALLOC block of *out_length bytes. Null
// for any other encoding, or when it cannot be decoded.
inline char* decode_content(uint16_t encoding, const char* data, DWORD length, DWORD* out_length) {
  if (encoding == QVENC_BASE64) return QVDecodeBase64(data, length, out_length);
  if (encoding == QVENC_QP) return QVDecodeQuotedPrintable(data, length, out_length);
  return nullptr;
}

inline const char* param_value(const BodyPart* part, const char* name) {
  const ParamNode* node = part ? QVFindParameter(name, part->parameters) : nullptr;
  return node ? node->value : nullptr;
}

// The alternative group of a message (step 2 of the HTML-alternative rule), null for none.
BodyPart* alternative_group(const MessageRecord* msg);
// The HTML side of the alternative group: an HTML part, or the HTML root of a
// multipart/related part; null for none.
const BodyPart* html_alternative(const MessageRecord* msg);

// A part's text as it is shown (its transfer encoding undone, converted into the code page
// from another declared character set). Where the bytes are already that, the answer points
// into them and nothing is copied; otherwise it points into storage.
std::string_view shown_text(const BodyPart* part, const char* bytes, size_t length, std::string& storage,
                            size_t* replaced);
// The main text as MsgGetShownBodyText gives it (without the header), and the HTML
// alternative as MsgGetShownHtmlAlternative gives it, by shown_text: false where the message
// has none.
bool shown_body_text(const MessageRecord* msg, std::string& storage, std::string_view* out, size_t* replaced);
bool shown_html_alternative(const MessageRecord* msg, std::string& storage, std::string_view* out);

}  // namespace msgcontent::detail
