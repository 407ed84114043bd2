// Reading a message held in qvheaders' records: loading a message file, the header block and
// the main text out of the raw text, the main-part rule and the type tests, the HTML
// alternative, part names and extensions, external-body descriptions, and quoted-printable
// decoding in place.
#include "msgcontent/msgcontent.h"

#include <afx.h>
#include <platform/charset.h>

#include <string>
#include <string_view>

#include "internal.h"

using namespace msgcontent::detail;

// Reads a message in two forms: the bytes as the record holds them, and the text to show, with the
// transfer encoding undone and the character set converted to the code page. A part's bytes come
// from its own contents or from a span of the message's raw text. The readers first choose a part,
// then find its bytes, then pass them through shown_text if the shown form is wanted, and finally
// copy them for the caller. The quoted-printable functions instead rewrite the held bytes and
// update the part's size and encoding to match.
const char* const kMimeTypeNames[8] = {"TEXT", "MULTIPART", "MESSAGE", "APPLICATION",
                                       "AUDIO", "IMAGE", "VIDEO", "UNKNOWN"};

// Reads the whole file into one buffer and parses it there. A null name, an empty file or one that
// cannot be opened gives a new empty record, while a null result means that memory, the read or
// the parse failed.
MessageRecord* MsgLoadFromFile(LPCSTR file_name) {
  if (!file_name) return mail_newmessage();
  LONG size = QV_SIZEOFFILE(file_name);
  if (size <= 0) return mail_newmessage();
  HFILE file = QV_OPENFILEREAD(file_name);
  if (file == HFILE_ERROR) return mail_newmessage();
  MessageRecord* msg = mail_newmessage();
  char* raw = msg ? static_cast<char*>(QV_MALLOC(size + 1)) : nullptr;
  if (!raw) {
    QV_CLOSEFILE(file);
    if (msg) mail_free_message(msg);
    return nullptr;
  }
  // The record takes the buffer before the read, so the failure paths below have just the record
  // to free.
  msg->raw = raw;
  LONG got = QV_READFILE(file, raw, size);
  QV_CLOSEFILE(file);
  // A short read counts as failure, because the rest of the buffer would hold bytes that never
  // came from the file.
  if (got != size) {
    mail_free_message(msg);
    return nullptr;
  }
  // The spare byte ends the text. header_block_length stops at it, and decode_qp_at may briefly
  // write there when a part reaches the end of the text.
  raw[size] = '\0';
  if (!QVParseMessage(msg, QV_PARSE_FULL)) {
    mail_free_message(msg);
    return nullptr;
  }
  return msg;
}

// Copies the part's span of the raw text as it stands, still encoded. The length is set before the
// checks on size and raw text, so it can be non-zero although the result is null.
char* MsgCopyPartText(const MessageRecord* msg, const BodyPart* part, DWORD* out_length) {
  if (!msg || !part || !out_length) return nullptr;
  *out_length = part->size;
  // The signed test also turns away sizes of 2 GB and above, which read as negative.
  if (static_cast<LONG>(part->size) <= 0 || !msg->raw) return nullptr;
  return copy_bytes(msg->raw + part->offset, part->size);
}

namespace {

// Length of the header block: its lines and the empty line that ends it (CR LF, LF or CR).
// Returns 0 when the text has no header line.
DWORD header_block_length(const char* raw) {
  DWORD total = 0;
  const char* line = raw;
  while (line && *line) {
    if (*line == '\r' || *line == '\n') {
      DWORD n = 0;
      NextLine(line, &n);
      return total ? total + n : 0;
    }
    DWORD n = 0;
    const char* next = NextLine(line, &n);
    total += n;
    line = next;
  }
  // Reached when the text ends before any empty line; the lines so far are then the whole block.
  return total;
}

// The data of a part and its size by the size rule.
const char* own_data(const BodyPart* part, DWORD* size) {
  const char* data = static_cast<const char*>(part->contents);
  *size = part->size;
  // A size of 0 beside non-null contents is taken as "not recorded", so the contents must end in a
  // NUL here.
  if (data && *size == 0) *size = static_cast<DWORD>(strlen(data));
  return data;
}

}  // namespace

// The caller releases the copy with QV_FREE, as MsgGetBodyText does. The length is optional and
// stays untouched on failure.
char* MsgGetHeaderText(const MessageRecord* msg, DWORD* out_length) {
  if (!msg || !msg->envelope || !msg->raw) return nullptr;
  // A parsed message knows where its body begins; the walk serves built or unparsed texts.
  DWORD total = msg->header_length ? msg->header_length : header_block_length(msg->raw);
  if (total == 0) return nullptr;
  char* block = copy_bytes(msg->raw, total);
  if (block && out_length) *out_length = total;
  return block;
}

// Goes down two levels at most: a multipart/mixed that starts with a multipart/alternative yields
// the first alternative. Another kind of nested multipart is returned as it is, so callers still
// have to test the type. The result points into the message and is null for an empty multipart.
BodyPart* MsgGetMainPart(const MessageRecord* msg) {
  if (!msg || !msg->body) return nullptr;
  BodyPart* part = msg->body;
  if (part->type != QVTYPE_MULTIPART) return part;
  // For a multipart, contents is the first child part, and its siblings follow through next.
  part = static_cast<BodyPart*>(part->contents);
  if (part && part->type == QVTYPE_MULTIPART && part->subtype && equals_nocase(part->subtype, "ALTERNATIVE"))
    part = static_cast<BodyPart*>(part->contents);
  return part;
}

namespace {

// The main text's bytes where the message holds them (no copy); null with a size of 0 when
// it has none.
const char* body_bytes(const MessageRecord* msg, DWORD* out_size) {
  // Both callers have already checked msg and its body, so neither is tested here.
  const BodyPart* body = msg->body;
  const char* text = nullptr;
  DWORD size = 0;
  if (body->type == QVTYPE_MULTIPART) {
    const BodyPart* p = MsgGetMainPart(msg);
    if (p && p->type == QVTYPE_TEXT) {
      // Raw text is preferred when present, since offset and size describe a span of it; contents
      // serves a message that has no raw text.
      if (msg->raw) {
        text = msg->raw + p->offset;
        size = p->size;
      } else {
        text = static_cast<const char*>(p->contents);
        size = p->size;
        if (text && size == 0 && body->length_flag == 0) size = static_cast<DWORD>(strlen(text));
      }
    }
  } else if (body->contents && !MsgIsMainSubtype(msg, "RFC822")) {
    // Contents is read as text for a body that is not multipart, except under RFC822, which goes
    // on to the raw text after the header.
    text = static_cast<const char*>(body->contents);
    size = body->size;
    if (size == 0 && body->length_flag == 0) size = static_cast<DWORD>(strlen(text));
  } else if (msg->raw) {
    text = msg->raw + msg->header_length;
    size = body->size;
  }
  *out_size = text ? size : 0;
  return text;
}

}  // namespace

// The block ends in a NUL and its bytes are still encoded. A message without main text gives an
// empty string, not null; null means no message, no body or no memory.
char* MsgGetBodyText(const MessageRecord* msg, DWORD* out_length, BOOL with_header) {
  if (!msg || !msg->body) return nullptr;
  DWORD size = 0;
  const char* text = body_bytes(msg, &size);
  DWORD header = 0;
  char* header_text = with_header ? MsgGetHeaderText(msg, &header) : nullptr;
  if (!header_text) header = 0;
  // With a header of 14 bytes and a text of 5, 20 bytes are allocated and the reported length is
  // 19, since the NUL is not counted.
  char* block = static_cast<char*>(QV_MALLOC(static_cast<LONG>(header + size + 1)));
  if (block) {
    if (header) memcpy(block, header_text, header);
    if (size) memcpy(block + header, text, size);
    block[header + size] = '\0';
    if (out_length) *out_length = header + size;
  }
  QV_FREE(header_text);
  return block;
}

BOOL MimeDeclaresOtherCharset(const BodyPart* part) {
  const ParamNode* charset = part ? QVFindParameter("charset", part->parameters) : nullptr;
  // A missing or empty charset counts as the code page, so such text is not converted.
  return charset && charset->value && *charset->value && !platform::charset_is_code_page(charset->value);
}

const BodyPart* MsgGetShownHtmlPart(const MessageRecord* msg) {
  // The main part of an alternative group is its first member, which may be plain text, so the
  // HTML member is looked for before it.
  if (const BodyPart* html = html_alternative(msg)) return html;
  const BodyPart* main = MsgGetMainPart(msg);
  return main && main->type == QVTYPE_TEXT && subtype_is(main, "HTML") ? main : nullptr;
}

// Undoes the transfer encoding before converting the character set, since the set describes the
// decoded bytes. The view points into bytes if nothing changed and into storage otherwise, so both
// must outlive it. The input must not lie in storage, which is overwritten.
std::string_view msgcontent::detail::shown_text(const BodyPart* part, const char* bytes, size_t length,
                                               std::string& storage, size_t* replaced) {
  if (replaced) *replaced = 0;
  if (!bytes) return std::string_view();
  std::string_view data(bytes, length);
  std::string decoded_text;
  DWORD n = 0;
  // A null result from the decoder leaves the bytes as they came. Otherwise the block is copied
  // and freed at once, and data moves on to the copy.
  if (char* decoded = part ? decode_content(part->encoding, bytes, static_cast<DWORD>(length), &n) : nullptr) {
    decoded_text.assign(decoded, n);
    QV_FREE(decoded);
    data = decoded_text;
  }
  if (MimeDeclaresOtherCharset(part)) {
    // An unknown set is shown as it came: the code page is the best guess left.
    const ParamNode* charset = QVFindParameter("charset", part->parameters);
    storage.clear();
    platform::to_code_page(charset->value, data, storage, replaced);
    return storage;
  }
  // The pointer tells whether decoding took place: if it is unchanged, the caller's own bytes are
  // viewed without a copy.
  if (data.data() == bytes) return data;
  // The move may relocate the characters that data views, so the result is made afresh from
  // storage.
  storage = std::move(decoded_text);
  return storage;
}

std::string MimeShownText(const BodyPart* part, const char* bytes, size_t length, size_t* replaced) {
  std::string storage;
  std::string_view text = shown_text(part, bytes, length, storage, replaced);
  // If the view is the storage itself, the string is returned directly; otherwise the viewed bytes
  // are copied, so the result no longer depends on the input.
  if (text.data() == storage.data()) return storage;
  return std::string(text);
}

namespace {

// The part whose text MsgGetBodyText gives, or null.
const BodyPart* body_text_part(const MessageRecord* msg) {
  if (!msg || !msg->body) return nullptr;
  // This choice has to agree with body_bytes, because the encoding and charset of the part
  // returned here are applied to the bytes found there.
  if (msg->body->type != QVTYPE_MULTIPART) return msg->body->type == QVTYPE_TEXT ? msg->body : nullptr;
  const BodyPart* p = MsgGetMainPart(msg);
  return p && p->type == QVTYPE_TEXT ? p : nullptr;
}

}  // namespace

// On success the view may point into the message, a literal or storage, and holds while they stay
// unchanged. A body without bytes succeeds with an empty view; false means no message or no body.
bool msgcontent::detail::shown_body_text(const MessageRecord* msg, std::string& storage, std::string_view* out,
                                        size_t* replaced) {
  if (replaced) *replaced = 0;
  if (!msg || !msg->body) return false;
  DWORD n = 0;
  const char* bytes = body_bytes(msg, &n);
  if (!bytes) bytes = "";
  // A body of another type (or a multipart one without a text part) is shown as its bytes are.
  const BodyPart* part = body_text_part(msg);
  *out = part ? shown_text(part, bytes, n, storage, replaced) : std::string_view(bytes, n);
  return true;
}

// Puts the header in front as the raw text has it, while the body is in its shown form. The
// replaced count therefore concerns the body alone.
char* MsgGetShownBodyText(const MessageRecord* msg, DWORD* out_length, BOOL with_header, size_t* replaced) {
  std::string storage;
  std::string_view shown;
  if (!shown_body_text(msg, storage, &shown, replaced)) return nullptr;
  std::string text;
  if (with_header) {
    DWORD h = 0;
    if (char* header = MsgGetHeaderText(msg, &h)) {
      text.assign(header, h);
      QV_FREE(header);
    }
  }
  char* block;
  // Without a header the shown view is copied straight into the block, which spares building a
  // joined string.
  if (text.empty()) {
    block = copy_bytes(shown.data(), shown.size());
  } else {
    text.append(shown);
    block = copy_bytes(text.data(), text.size());
  }
  if (block && out_length) *out_length = static_cast<DWORD>(text.empty() ? shown.size() : text.size());
  return block;
}

BOOL MsgIsMainType(const MessageRecord* msg, LPCSTR type_name) {
  const BodyPart* p = MsgGetMainPart(msg);
  // The name table has indices 0 to 7, so a larger type has to be refused before the lookup.
  if (!p || !type_name || p->type > 7) return FALSE;
  return equals_nocase(kMimeTypeNames[p->type], type_name);
}

// The pointer belongs to the part and must not be freed or kept beyond it.
LPCSTR MsgGetMainSubtype(const MessageRecord* msg) {
  const BodyPart* p = MsgGetMainPart(msg);
  return p ? p->subtype : nullptr;
}

BOOL MsgIsMainSubtype(const MessageRecord* msg, LPCSTR name) {
  const BodyPart* p = MsgGetMainPart(msg);
  return p && subtype_is(p, name);
}

BOOL MimeIsSubtype(const BodyPart* part, LPCSTR name) { return subtype_is(part, name); }

BOOL MimeHasEncoding(const BodyPart* part, int code) { return part && part->encoding == code; }

// Returns the first member of the group; the others follow through next. The group is recognised
// as the body itself or as the first part of a multipart/mixed, and one placed later or deeper is
// not found.
BodyPart* msgcontent::detail::alternative_group(const MessageRecord* msg) {
  if (!msg || !msg->body) return nullptr;
  const BodyPart* body = msg->body;
  if (body->type != QVTYPE_MULTIPART || !body->subtype) return nullptr;
  if (equals_nocase(body->subtype, "ALTERNATIVE")) return static_cast<BodyPart*>(body->contents);
  if (equals_nocase(body->subtype, "MIXED")) {
    const BodyPart* first = static_cast<const BodyPart*>(body->contents);
    if (first && first->type == QVTYPE_MULTIPART && first->subtype && equals_nocase(first->subtype, "ALTERNATIVE"))
      return static_cast<BodyPart*>(first->contents);
  }
  return nullptr;
}

// For mixed(alternative(plain, related(html, png)), pdf) the group starts at plain, which is
// passed over; related is then opened and its html part returned.
const BodyPart* msgcontent::detail::html_alternative(const MessageRecord* msg) {
  for (const BodyPart* p = alternative_group(msg); p; p = p->next) {
    if (p->type == QVTYPE_TEXT && subtype_is(p, "HTML")) return p;
    // HTML with its pictures (multipart/related, as Apple Mail sends it): its HTML root, the
    // first HTML part, stands for it; the pictures are resolved from its other parts.
    if (p->type == QVTYPE_MULTIPART && subtype_is(p, "RELATED"))
      for (const BodyPart* r = static_cast<const BodyPart*>(p->contents); r; r = r->next)
        if (r->type == QVTYPE_TEXT && subtype_is(r, "HTML")) return r;
  }
  return nullptr;
}

namespace {

// The bytes of the HTML alternative as the message holds them (its own contents, or its span
// of the raw text); null when it has neither.
const char* html_bytes(const MessageRecord* msg, const BodyPart* html, DWORD* length) {
  *length = 0;
  // Text in contents must end in a NUL, because its length is measured. A span of the raw text has
  // no NUL of its own, so the caller has to go by the length.
  if (html->contents) {
    const char* text = static_cast<const char*>(html->contents);
    *length = static_cast<DWORD>(strlen(text));
    return text;
  }
  if (!msg->raw) return nullptr;
  *length = html->size;
  return msg->raw + html->offset;
}

}  // namespace

// With copy FALSE this just tests for an HTML alternative, and the out pointers may be null, as
// IsHtmlBody passes them. A copy holds the bytes as stored, neither decoded nor converted;
// MsgGetShownHtmlAlternative gives the shown form.
BOOL MsgGetHtmlAlternative(const MessageRecord* msg, char** out_text, DWORD* out_length, BOOL copy) {
  const BodyPart* html = html_alternative(msg);
  if (!html) return FALSE;
  if (!copy) return TRUE;
  if (!out_text || !out_length) return FALSE;
  *out_text = nullptr;
  *out_length = 0;
  DWORD length = 0;
  const char* text = html_bytes(msg, html, &length);
  if (!text) return FALSE;
  char* block = copy_bytes(text, length);
  if (!block) return FALSE;
  *out_text = block;
  *out_length = length;
  return TRUE;
}

// The view follows the lifetime rule of shown_text: message and storage must both outlast it. It
// is not set on failure.
bool msgcontent::detail::shown_html_alternative(const MessageRecord* msg, std::string& storage,
                                               std::string_view* out) {
  const BodyPart* html = html_alternative(msg);
  DWORD n = 0;
  const char* bytes = html ? html_bytes(msg, html, &n) : nullptr;
  if (!bytes) return false;
  *out = shown_text(html, bytes, n, storage, nullptr);
  return true;
}

// The caller owns the copy. Without an HTML alternative the out values are not written; if the
// copy fails they become null and 0.
BOOL MsgGetShownHtmlAlternative(const MessageRecord* msg, char** out_text, DWORD* out_length) {
  if (!out_text || !out_length) return FALSE;
  std::string storage;
  std::string_view text;
  if (!shown_html_alternative(msg, storage, &text)) return FALSE;
  *out_text = copy_bytes(text.data(), text.size());
  *out_length = *out_text ? static_cast<DWORD>(text.size()) : 0;
  return *out_text != nullptr;
}

BOOL IsHtmlBody(const MessageRecord* msg) {
  const BodyPart* p = MsgGetMainPart(msg);
  // Catches a message whose main part is itself HTML; the call below finds HTML that stands behind
  // another alternative.
  if (p && p->type == QVTYPE_TEXT && p->subtype && equals_nocase(p->subtype, "HTML")) return TRUE;
  return MsgGetHtmlAlternative(msg, nullptr, nullptr, FALSE);
}

ParamNode* MsgGetExtraHeaders(const MessageRecord* msg) {
  return (msg && msg->envelope) ? msg->envelope->extra : nullptr;
}

LPCSTR ParamGetValue(const ParamNode* node) { return node ? node->value : nullptr; }

LPCSTR MsgGetFollowupTo(const MessageRecord* msg) {
  return ParamGetValue(QVFindParameter("Followup-To", MsgGetExtraHeaders(msg)));
}

// TRUE says that the header is present; its value may still be null. The pointer refers to the
// message's own list.
BOOL MsgGetXFace(const MessageRecord* msg, LPCSTR* out_value) {
  const ParamNode* node = QVFindParameter("X-Face", MsgGetExtraHeaders(msg));
  if (!node || !out_value) return FALSE;
  *out_value = node->value;
  return TRUE;
}

BOOL MimeGetContentLocation(CString& out, const BodyPart* part) {
  const ParamNode* node = part ? QVFindParameter("Content-Location", part->parameters) : nullptr;
  if (!node) return FALSE;
  // A parameter without a value gives an empty string and TRUE, whereas a missing one gives FALSE
  // and leaves the string alone.
  out = node->value ? node->value : "";
  return TRUE;
}

LPSTR MimeGetPartExtension(const BodyPart* part, LPSTR out) {
  if (!part || !out) return nullptr;
  out[0] = '\0';
  const ParamNode* node = QVFindParameter("filename", part->parameters);
  if (!node) node = QVFindParameter("name", part->parameters);
  // The description is used when both parameters are missing. A parameter that is present without
  // a value ends the search with null instead.
  const char* name = node ? node->value : part->description;
  if (!name) return nullptr;
  return QV_GETFILEEXTENSION(name, out);
}

// Declared in file_utilities.cpp: a free temporary name that is not created.
BOOL MakeTempFileNameOnly(LPCSTR extension, LPSTR out, DWORD size);

// Takes "name" before "filename", the reverse of MimeGetPartExtension. A multipart is named after
// its first child, and a part with neither name gets a temporary one.
BOOL MimeGetPartName(CString& out, const BodyPart* part) {
  if (!part) return FALSE;
  if (part->type == QVTYPE_MULTIPART) {
    part = static_cast<const BodyPart*>(part->contents);
    if (!part) return FALSE;
  }
  const ParamNode* name = QVFindParameter("name", part->parameters);
  if (name) {
    out = name->value ? name->value : "";
    return TRUE;
  }
  const ParamNode* filename = QVFindParameter("filename", part->parameters);
  // A filename counts just when the same list also holds a Content-Disposition entry; otherwise a
  // temporary name is made.
  if (QVFindParameter("Content-Disposition", part->parameters) && filename) {
    out = filename->value ? filename->value : "";
    return TRUE;
  }
  char* ext = QVExtensionForPart(part);
  // The buffer starts empty, so if no name is written to it the result is an empty string, still
  // with TRUE.
  char buf[256] = "";
  MakeTempFileNameOnly(ext, buf, sizeof buf);
  QVFreeText(ext);
  out = buf;
  return TRUE;
}

// Builds a readable text from the parameters of a message/external-body part. Null means another
// kind of part or no memory for the record itself.
AttachmentData* MimeDescribeExternalBody(const BodyPart* part) {
  if (!part || part->type != QVTYPE_MESSAGE || !part->subtype || !equals_nocase(part->subtype, "external-body"))
    return nullptr;
  auto* data = static_cast<AttachmentData*>(QV_MALLOC(sizeof(AttachmentData)));
  if (!data) return nullptr;
  // Turns a missing parameter into an empty string, so the text can be joined without null checks.
  auto value = [&](const char* name) {
    const char* v = param_value(part, name);
    return std::string(v ? v : "");
  };
  std::string text = std::string(LoadLibraryString(332));
  std::string access = value("access-type");
  // The access line is left out when its value is missing, while the lines below appear even with
  // empty values.
  if (!access.empty()) text += std::string(LoadLibraryString(333)) + access + ":\n";
  text += "\n";
  text += std::string(LoadLibraryString(334)) + value("name") + "\n";
  text += std::string(LoadLibraryString(336)) + value("site") + "\n";
  text += std::string(LoadLibraryString(335)) + value("directory") + "\n";
  text += std::string(LoadLibraryString(337)) + value("expiration") + "\n\n";
  data->data = copy_bytes(text.data(), text.size());
  // If the text cannot be copied, the record is still returned with a status, so callers have to
  // look at that before using the data.
  if (data->data) {
    data->length = static_cast<uint32_t>(text.size());
  } else {
    data->status = QV_ATTACH_NOMEMORY;
    data->length = 0;
  }
  return data;
}

namespace {

// Decodes size bytes at text over themselves when the result is not longer.
BOOL decode_qp_at(BodyPart* part, char* text, DWORD size, bool terminate_temporarily) {
  if (!text || size == 0) return FALSE;
  char saved = 0;
  if (terminate_temporarily) {
    // In raw text the byte after the part belongs to whatever follows it, so it is saved and put
    // back once the decoder has run.
    saved = text[size];
    text[size] = '\0';
  }
  DWORD decoded_length = 0;
  char* decoded = QVDecodeQuotedPrintable(text, size, &decoded_length);
  if (terminate_temporarily) text[size] = saved;
  // Nothing was decoded and the part is unchanged, so TRUE does not prove that the text is now
  // plain.
  if (!decoded) return TRUE;
  // "caf=E9" shrinks from 6 bytes to 4 and fits. A longer result is dropped, as it would run over
  // the bytes that follow, and the part keeps its encoding.
  if (decoded_length <= size) {
    memcpy(text, decoded, decoded_length);
    // The new encoding makes a second call leave the text alone and keeps shown_text from decoding
    // it again.
    part->encoding = QVENC_8BIT;
    part->size = decoded_length;
  }
  QV_FREE(decoded);
  return TRUE;
}

}  // namespace

BOOL MimeDecodeQuotedPrintable(BodyPart* part, char* raw) {
  if (!part) return FALSE;
  // A multipart's contents pointer is its part list, never text, whatever its encoding says.
  if (part->encoding != QVENC_QP || part->type == QVTYPE_MULTIPART) return TRUE;
  if (part->contents) {
    DWORD size = 0;
    // own_data returns a const pointer for its readers; the cast is needed because decoding writes
    // over the contents.
    char* data = const_cast<char*>(own_data(part, &size));
    return decode_qp_at(part, data, size, false);
  }
  if (!raw) return FALSE;
  return decode_qp_at(part, raw + part->offset, part->size, true);
}

BOOL MsgDecodeQuotedPrintableBody(MessageRecord* msg) {
  if (!msg || !msg->body) return FALSE;
  BodyPart* body = msg->body;
  if (body->type == QVTYPE_MULTIPART) {
    BodyPart* p = QVFirstAttachment(msg);
    // A nested multipart is entered one level, and decoding goes ahead if the part found there is
    // text. Otherwise there is nothing to do, which counts as success.
    if (p && p->type == QVTYPE_MULTIPART) p = static_cast<BodyPart*>(p->contents);
    if (!p || p->type != QVTYPE_TEXT) return TRUE;
    return MimeDecodeQuotedPrintable(p, msg->raw);
  }
  if (body->type != QVTYPE_TEXT) return TRUE;
  if (body->encoding != QVENC_QP) return TRUE;
  if (body->contents) return MimeDecodeQuotedPrintable(body, msg->raw);
  if (!msg->raw) return FALSE;
  // The main body of a message that is not multipart starts right after the header, the same place
  // body_bytes reads it from, so the part's offset is not used.
  return decode_qp_at(body, msg->raw + msg->header_length, body->size, true);
}

BOOL MsgDecodeQuotedPrintableAlternatives(MessageRecord* msg) {
  BodyPart* group = alternative_group(msg);
  if (!group || !msg->raw) return FALSE;
  // Members in other encodings are left alone, and so is a nested multipart/related, whose inner
  // parts are not visited.
  for (BodyPart* p = group; p; p = p->next) MimeDecodeQuotedPrintable(p, msg->raw);
  return FALSE;
}
