// Unix mailboxes are copied message by message; Eudora mailboxes are rebuilt through
// QVHEADERS: the header lines parsed into an envelope, the body text as the first part, the
// embedded MIME parts and the files named by "Attachment Converted:" lines as further parts.
#include "mailbox_reader.h"

#include <qvheaders.h>
#include <qvhelpers.h>

#include <platform/ascii.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace qvconv {

namespace {

namespace fs = std::filesystem;

struct MessageFree {
  void operator()(MessageRecord* m) const { mail_free_message(m); }
};
using MessagePtr = std::unique_ptr<MessageRecord, MessageFree>;

// A work file that is removed however the message ends.
struct WorkFile {
  std::string name;
  ~WorkFile() { remove(); }
  void remove() {
    if (!name.empty()) ::unlink(name.c_str());
    name.clear();
  }
};

bool separator(const LineReader& in) { return in.at_line_start() && is_mailbox_separator(in.c_str()); }

// Opens the mailbox and moves to its first separator line. kOk with present() false for an
// empty mailbox.
int16_t start_folder(ConversionContext& context, const ReaderTexts& texts, LineReader& in,
                     const std::string& source) {
  if (!in.open(source)) {
    context.error = replace_path(texts.read_error, source);
    return kSourceFailed;
  }
  if (in.size() == 0 && !in.next()) return kOk;
  if (in.present() && separator(in)) return kOk;
  while (in.next())
    if (separator(in)) return kOk;
  context.error = replace_path(texts.not_mail_folder, source);
  return kSourceFailed;
}

MessageRecord* parse_text(const std::string& text, int flags) {
  MessageRecord* m = mail_newmessage();
  if (!m) return nullptr;
  m->raw = QVCopyText(text.c_str());
  if (!m->raw || !QVParseMessage(m, flags)) {
    mail_free_message(m);
    return nullptr;
  }
  return m;
}

}  // namespace

// ---- Unix ----

int16_t read_unix_mailbox(ConversionContext& context, const ReaderTexts& texts, const std::string& source,
                          const std::string& destination) {
  LineReader in;
  int16_t code = start_folder(context, texts, in, source);
  if (code != kOk || !in.present()) return code;
  context.progress.start(static_cast<LPARAM>(in.size()));
  const std::string& plain = texts.ext[context.read_messages ? 0 : 2];
  const std::string& attach = texts.ext[context.read_messages ? 1 : 3];
  std::string text, file_text;
  while (in.present() && !context.abort) {
    std::string name;
    std::FILE* out = create_unique_file(destination, texts.tag, plain, name);
    if (!out) {
      context.error = replace_path(texts.write_error, destination);
      return kDestinationFailed;
    }
    text.clear();
    while (in.next() && !separator(in)) text += in.line();
    file_text.clear();
    append_crlf(file_text, text);
    bool written = write_all(out, file_text);
    written = std::fclose(out) == 0 && written;
    if (!written) {
      context.error = replace_path(texts.write_error, destination);
      return kDestinationFailed;
    }
    if (MessageRecord* m = parse_text(file_text, QV_PARSE_FULL)) {
      // A message file that the rename cannot move keeps its plain extension.
      if (QVFirstAttachment(m)) rename_unique(destination, texts.tag, attach, name);
      mail_free_message(m);
    }
    context.progress.done(static_cast<LPARAM>(in.bytes_read()));
  }
  return kOk;
}

// ---- Eudora ----

std::string converted_attachment_path(const std::string& line, const std::string& key) {
  std::string rest = line.size() > key.size() ? line.substr(key.size()) : std::string();
  size_t a = rest.find_first_not_of(" \t\r\n");
  size_t b = rest.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  rest = rest.substr(a, b - a + 1);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
  return rest;
}

namespace {

// The analysis values of one Eudora message.
struct Analysis {
  std::string type_word;
  std::string attachment_name;
  std::string description;
  std::string encoding;
};

std::string word(const std::string& line, int index) {
  size_t pos = 0;
  for (int i = 0;; ++i) {
    pos = line.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string::npos) return std::string();
    size_t end = line.find_first_of(" \t\r\n", pos);
    if (i == index) return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos) return std::string();
    pos = end;
  }
}

void analyse(const std::string& line, const ReaderTexts& texts, Analysis& a) {
  const char* l = line.c_str();
  if (begins_with(l, texts.content_type.c_str())) {
    a.type_word = word(line, 1);
    while (!a.type_word.empty() && a.type_word.back() == ';') a.type_word.pop_back();
    a.attachment_name.clear();
    std::string lower = platform::ascii::lower(line);
    size_t at = lower.find(platform::ascii::lower(texts.name_key));
    if (at != std::string::npos) {
      size_t start = at + texts.name_key.size();
      size_t end = line.find('"', start);
      if (end != std::string::npos) a.attachment_name = line.substr(start, end - start);
    }
  } else if (begins_with(l, texts.content_description.c_str())) {
    size_t second = line.find_first_not_of(" \t", texts.content_description.size());
    a.description = second == std::string::npos ? std::string() : line.substr(second);
    while (!a.description.empty() && (a.description.back() == '\n' || a.description.back() == '\r'))
      a.description.pop_back();
  } else if (begins_with(l, "Content-Transfer-Encoding:")) {
    a.encoding = platform::ascii::lower(word(line, 1));
  }
}

bool has_high_bytes(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

void set_name_parameter(BodyPart* part, const std::string& name) {
  ParamNode* node = QVFindParameter("name", part->parameters);
  if (!node) {
    node = QVNewParameter();
    if (!node) return;
    node->name = QVCopyText("name");
    node->next = part->parameters;
    part->parameters = node;
  }
  QV_FREE(node->value);
  node->value = QVCopyText(name.c_str());
}

// Sets a part's name (the attachment file name of the written message); null for none.
void set_part_name(BodyPart* part, const std::string& name) {
  QV_FREE(part->name);
  part->name = name.empty() ? nullptr : QVCopyText(name.c_str());
}

uint16_t type_code(const std::string& type) {
  static const char* const kTypes[] = {"text", "multipart", "message", "application", "audio", "image", "video"};
  for (uint16_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i)
    if (platform::ascii::iequals(type, kTypes[i])) return i;
  return QVTYPE_UNKNOWN;
}

uint16_t encoding_code(const std::string& encoding) {
  if (encoding == "base64") return QVENC_BASE64;
  if (encoding == "quoted-printable") return QVENC_QP;
  if (encoding == "8bit") return QVENC_8BIT;
  if (encoding.empty() || encoding == "7bit") return QVENC_7BIT;
  return QVENC_OTHER;
}

class EudoraMessage {
 public:
  EudoraMessage(ConversionContext& c, const ReaderTexts& t, LineReader& in, const std::string& dest,
                const std::string& store)
      : context_(c), texts_(t), in_(in), dest_(dest), store_(store) {}

  int16_t run() {
    // Header: the lines after the separator up to the first blank line.
    std::string header;
    while (in_.next() && !separator(in_) && !is_blank_line(in_.c_str())) header += in_.line();
    if (in_.present() && !separator(in_)) in_.next();  // past the blank line
    MessagePtr h(parse_text(header, QV_PARSE_HEADER_ONLY));
    MessagePtr m(mail_newmessage());
    if (!m) return write_failed();
    if (h && h->envelope) {
      // The new record's empty envelope gives way to the copy of the header's.
      QVFreeEnvelope(m->envelope);
      m->envelope = QVCopyEnvelope(h->envelope);
    }
    m->body = QVNewBody();
    m->raw = QVCopyText("@");
    if (!m->body || !m->raw) return write_failed();
    m->body->type = QVTYPE_TEXT;
    m->body->subtype = QVCopyText("PLAIN");
    m->body->encoding = QVENC_7BIT;

    // Main text up to a separator, a "Content-Type:" line or the end.
    std::string text;
    std::vector<std::pair<std::string, std::string>> converted;  // path, description
    for (; in_.present() && !separator(in_) && !begins_with(in_.c_str(), texts_.content_type.c_str());
         in_.next()) {
      const std::string& line = in_.line();
      analyse(line, texts_, analysis_);
      if (begins_with(line.c_str(), texts_.attachment_converted.c_str())) {
        std::string path = converted_attachment_path(line, texts_.attachment_converted);
        if (inside_store(path, store_)) {
          converted.emplace_back(path, analysis_.description);
          continue;
        }
      }
      text += line;
    }
    m->body->contents = QVCopyText(text.c_str());
    m->body->size = static_cast<uint32_t>(std::strlen(static_cast<char*>(m->body->contents)));
    if (has_high_bytes(text)) m->body->encoding = QVENC_8BIT;
    for (const auto& [path, description] : converted) attach_converted(m.get(), path, description);

    // Parts up to the next separator.
    while (in_.present() && !separator(in_)) {
      const std::string& line = in_.line();
      analyse(line, texts_, analysis_);
      if (begins_with(line.c_str(), texts_.content_type.c_str())) {
        int16_t code = read_part(m.get());
        if (code != kOk) return code;
        continue;  // the line that ended the part is handled next
      }
      if (begins_with(line.c_str(), texts_.attachment_converted.c_str())) {
        std::string path = converted_attachment_path(line, texts_.attachment_converted);
        if (inside_store(path, store_)) attach_converted(m.get(), path, analysis_.description);
      }
      in_.next();
    }

    const std::string& ext = texts_.ext[(context_.read_messages ? 0 : 2) + (attached_ ? 1 : 0)];
    std::string name;
    std::FILE* placeholder = create_unique_file(dest_, texts_.tag, ext, name);
    if (!placeholder) return write_failed();
    std::fclose(placeholder);
    if (!QVWriteMessage(m.get(), name.c_str())) {
      ::unlink(name.c_str());
      return write_failed();
    }
    return kOk;
  }

 private:
  int16_t write_failed() {
    context_.error = replace_path(texts_.write_error, dest_);
    return kDestinationFailed;
  }

  void attach_converted(MessageRecord* m, const std::string& path, const std::string& description) {
    BodyPart* part = QVAttachFile(m, path.c_str());
    if (!part) return;
    if (!description.empty()) QVSetDescription(part, description.c_str());
    attached_ = true;
  }

  // One embedded part from its "Content-Type:" line: its header lines, then its content into a
  // work file that is attached. Text parts are attached as text; others keep their type and
  // transfer encoding, with the content as it stands in the mailbox.
  int16_t read_part(MessageRecord* m) {
    Analysis part_info = analysis_;
    part_info.encoding.clear();
    part_info.description.clear();
    bool text_plain = platform::ascii::istarts_with(part_info.type_word, texts_.text_plain);
    while (in_.next() && !separator(in_) && !is_blank_line(in_.c_str()) &&
           !begins_with(in_.c_str(), texts_.content_type.c_str()))
      analyse(in_.line(), texts_, part_info);
    if (in_.present() && is_blank_line(in_.c_str()) && !separator(in_)) in_.next();
    WorkFile work;
    std::FILE* out = create_unique_file(dest_, texts_.tag, ".txt", work.name);
    if (!out) return write_failed();
    std::string content;
    for (; in_.present() && !separator(in_) && !begins_with(in_.c_str(), texts_.content_type.c_str());
         in_.next())
      content += in_.line();
    bool ok = write_all(out, content);
    ok = std::fclose(out) == 0 && ok;
    if (!ok) return write_failed();
    BodyPart* part = QVAttachFile(m, work.name.c_str());
    work.remove();
    analysis_.type_word = part_info.type_word;
    analysis_.attachment_name = part_info.attachment_name;
    if (!part) return kOk;
    attached_ = true;
    if (!part_info.description.empty()) QVSetDescription(part, part_info.description.c_str());
    set_part_name(part, part_info.attachment_name);
    if (!part_info.attachment_name.empty()) set_name_parameter(part, part_info.attachment_name);
    if (text_plain) {
      part->type = QVTYPE_TEXT;
      QV_FREE(part->subtype);
      part->subtype = QVCopyText("PLAIN");
      part->encoding = has_high_bytes(content) ? QVENC_8BIT : QVENC_7BIT;
      if (!part_info.encoding.empty()) part->encoding = encoding_code(part_info.encoding);
    } else {
      size_t slash = part_info.type_word.find('/');
      std::string type = part_info.type_word.substr(0, slash);
      std::string subtype = slash == std::string::npos ? std::string() : part_info.type_word.substr(slash + 1);
      part->type = type_code(type);
      QV_FREE(part->subtype);
      part->subtype = subtype.empty() ? nullptr : QVCopyText(platform::ascii::upper(subtype).c_str());
      part->encoding = encoding_code(part_info.encoding);
      if (part->encoding == QVENC_7BIT && has_high_bytes(content)) part->encoding = QVENC_8BIT;
    }
    return kOk;
  }

  ConversionContext& context_;
  const ReaderTexts& texts_;
  LineReader& in_;
  const std::string& dest_;
  const std::string& store_;
  Analysis analysis_;
  bool attached_ = false;
};

}  // namespace

int16_t read_eudora_mailbox(ConversionContext& context, const ReaderTexts& texts, const std::string& source,
                            const std::string& destination, const std::string& store) {
  LineReader in;
  int16_t code = start_folder(context, texts, in, source);
  if (code != kOk || !in.present()) return code;
  context.progress.start(static_cast<LPARAM>(in.size()));
  while (in.present() && !context.abort) {
    EudoraMessage message(context, texts, in, destination, store);
    code = message.run();
    if (code != kOk) return code;
    context.progress.done(static_cast<LPARAM>(in.bytes_read()));
  }
  return kOk;
}

}  // namespace qvconv
