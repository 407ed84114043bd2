// Brisand folders: one message per file. "[RFC822]" files are copied; "[mcimail]" files are
// rebuilt through QVHEADERS from their header items (addresses with "EMS: INTERNET" and
// "MBX: " lines), their body and the files of their enclosure list.
#include "brisand_reader.h"

#include <qvheaders.h>
#include <qvhelpers.h>

#include <platform/ascii.h>
#include <platform/textfile.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qvconv {

namespace {

namespace fs = std::filesystem;

// Turns Brisand message files into mail files and, separately, its address list into aliases. The
// folder routine sorts the files and gives them one by one to convert_file, which reads the tag
// line, creates the output file and either copies the rest or has rebuild_mcimail compose a new
// message under the same name. Both kinds then go through one attachment check that may rename the
// output. A failed file stops the folder with its code and a text in the context, while files with
// neither tag are passed over.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

struct HeaderItem {
  bool content = false;
  std::string name;
  std::string value;
  std::vector<std::string> continuation;
};

// The value gives the person, less one leading asterisk and blanks, and the continuation lines
// give the mailbox. With an internet line and MBX: box, *Sales Desk becomes Sales Desk followed by
// box in angle brackets; without the internet line it becomes the quoted name alone.
std::string converted_address(const HeaderItem& item) {
  bool internet = false;
  std::string mailbox;
  for (const std::string& line : item.continuation) {
    if (line.compare(0, 13, "EMS: INTERNET") == 0) internet = true;
    if (line.compare(0, 5, "MBX: ") == 0) mailbox = line.substr(5);
  }
  std::string person = item.value;
  if (!person.empty() && person[0] == '*') person.erase(0, 1);
  person.erase(0, person.find_first_not_of(" \t") == std::string::npos ? person.size() : person.find_first_not_of(" \t"));
  if (internet) return person + " <" + mailbox + ">";
  return "\"" + person + "\"";
}

std::string joined_addresses(const std::vector<HeaderItem>& items, const char* name) {
  std::string out;
  for (const HeaderItem& i : items) {
    if (i.name != name) continue;
    if (!out.empty()) out += " , ";
    out += converted_address(i);
  }
  return out;
}

// The result points into items, so the vector must not change while it is in use; null means that
// no item has that exact name, colon included.
const HeaderItem* first_item(const std::vector<HeaderItem>& items, const char* name) {
  for (const HeaderItem& i : items)
    if (i.name == name) return &i;
  return nullptr;
}

struct MessageFree {
  void operator()(MessageRecord* m) const { mail_free_message(m); }
};

// The enclosure list after "Enclosures:": entries "n:name size date path", one a line.
void attach_enclosures(MessageRecord* m, const std::string& list, const std::string& store) {
  size_t pos = 0;
  while (pos < list.size()) {
    // Searching from pos also skips the newline that rebuild_mcimail leaves in front of the first
    // entry, and the number before the colon, which is not used.
    size_t colon = list.find(':', pos);
    if (colon == std::string::npos) break;
    size_t line_end = list.find('\n', colon);
    std::string entry = list.substr(colon + 1, line_end == std::string::npos ? std::string::npos : line_end - colon - 1);
    size_t blank = entry.find(' ');
    if (blank == std::string::npos) break;
    std::string name = entry.substr(0, blank);
    size_t p = blank;
    // Steps over size and date: in 1:a.txt 120 d C:\m\a.txt the first blank ends the name, two
    // more are passed, and the path starts after the third.
    for (int i = 0; i < 2 && p != std::string::npos; ++i) p = entry.find(' ', p + 1);
    if (p != std::string::npos) {
      std::string path = entry.substr(p + 1);
      path = path.substr(0, path.find_first_of(" \r\n"));
      // An enclosure whose path fails the store check is skipped, and the list goes on with the
      // next entry.
      if (inside_store(path, store))
        if (BodyPart* part = QVAttachFile(m, path.c_str())) QVSetDescription(part, name.c_str());
    }
    if (line_end == std::string::npos) break;
    pos = line_end + 1;
  }
}

bool rebuild_mcimail(LineReader& in, const std::string& file_name, const std::string& store) {
  std::vector<HeaderItem> items;
  HeaderItem current;
  int blanks = 0;
  while (in.next()) {
    const std::string& line = in.line();
    if (is_blank_line(line.c_str())) {
      // The count is never reset, so the second blank line ends the headers whether or not the two
      // are adjacent; what follows is the body.
      if (++blanks == 2) break;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      current.continuation.push_back(trim(line));
      current.content = true;
      continue;
    }
    if (!current.name.empty()) {
      items.push_back(current);
      current = HeaderItem();
    }
    size_t end = line.find_first_of(" \t\r\n");
    current.name = trim(line.substr(0, end));
    current.value = end == std::string::npos ? std::string() : trim(line.substr(end));
    current.content = true;
  }
  if (current.content) items.push_back(current);
  std::string body;
  while (in.next()) body += in.line();
  const std::string separator = "\n_______________________\nEnclosures:\n";
  std::string enclosures;
  size_t cut = body.find(separator);
  if (cut != std::string::npos) {
    // Starts at the word Enclosures, and the text up to its colon is cut off below. The list must
    // be taken before the body is shortened at the separator.
    enclosures = body.substr(cut + separator.size() - std::strlen("Enclosures:\n"));
    body.erase(cut);
    enclosures = enclosures.substr(enclosures.find(':') + 1);
  }
  std::unique_ptr<MessageRecord, MessageFree> m(mail_newmessage());
  if (!m || !m->envelope) return false;
  EnvelopeRecord* env = m->envelope;
  const HeaderItem* date = first_item(items, "Date:");
  const HeaderItem* subject = first_item(items, "Subject:");
  const HeaderItem* from = first_item(items, "From:");
  env->date = QVCopyText(date ? date->value.c_str() : "");
  env->subject = QVCopyText(subject ? subject->value.c_str() : "");
  if (from) env->from = QVParseAddresses(nullptr, converted_address(*from).c_str(), nullptr, 0);
  std::string to = joined_addresses(items, "TO:"), cc = joined_addresses(items, "CC:");
  if (!to.empty()) env->to = QVParseAddresses(nullptr, to.c_str(), nullptr, 0);
  if (!cc.empty()) env->cc = QVParseAddresses(nullptr, cc.c_str(), nullptr, 0);
  m->body = QVNewBody();
  if (!m->body) return false;
  m->body->type = QVTYPE_TEXT;
  m->body->subtype = QVCopyText("PLAIN");
  m->raw = QVCopyText(body.c_str());
  m->body->contents = QVCopyText(body.c_str());
  // Counted on the C string, because the copies above are made from one too: a body with an
  // embedded zero byte ends there in both.
  m->body->size = static_cast<uint32_t>(std::strlen(body.c_str()));
  // One byte of 0x80 or more marks the whole body as 8-bit; unsigned char is needed because plain
  // char may be signed and would then never reach 0x80.
  for (unsigned char c : body)
    if (c >= 0x80) m->body->encoding = QVENC_8BIT;
  if (!enclosures.empty()) attach_enclosures(m.get(), enclosures, store);
  return QVWriteMessage(m.get(), file_name.c_str()) != FALSE;
}

// 0 done (or skipped), else the code.
int16_t convert_file(ConversionContext& context, const BrisandTexts& texts, const std::string& path,
                     const std::string& destination, const std::string& store) {
  LineReader in;
  if (!in.open(path)) {
    context.error = replace_path(texts.read_error, path);
    return kSourceFailed;
  }
  // An empty file is left out before any output exists, as is one without a known tag below.
  if (!in.next()) return kOk;
  bool rfc822 = begins_with(in.c_str(), "[RFC822]");
  bool mci = !rfc822 && begins_with(in.c_str(), "[mcimail]");
  if (!rfc822 && !mci) return kOk;
  std::string name;
  std::FILE* out = create_unique_file(destination, texts.tag, texts.ext_read, name);
  if (!out) {
    context.error = replace_path(texts.write_error, destination);
    return kDestinationFailed;
  }
  std::string text;
  bool ok = true;
  if (rfc822) {
    std::string lines;
    while (in.next()) lines += in.line();
    append_crlf(text, lines);
    ok = write_all(out, text);
    // The close runs even after a failed write, and its own result counts because buffered data
    // may only reach the disk here.
    ok = std::fclose(out) == 0 && ok;
  } else {
    // Only the reserved name is needed: rebuild_mcimail writes the message to it by name, so this
    // handle is closed first.
    std::fclose(out);
    ok = rebuild_mcimail(in, name, store);
    if (ok) {
      std::ifstream in_file(name, std::ios::binary);
      std::string raw((std::istreambuf_iterator<char>(in_file)), std::istreambuf_iterator<char>());
      text = platform::from_crlf(raw);
    }
  }
  // A half-written file must not stay behind to be taken for a message.
  if (!ok) {
    ::unlink(name.c_str());
    context.error = replace_path(texts.write_error, destination);
    return kDestinationFailed;
  }
  std::unique_ptr<MessageRecord, MessageFree> m(mail_newmessage());
  // The output is renamed only when parsing succeeds and finds an attachment; otherwise it keeps
  // the first extension and still counts as converted.
  if (m && (m->raw = QVCopyText(text.c_str())) && QVParseMessage(m.get(), QV_PARSE_FULL) && QVFirstAttachment(m.get()))
    rename_unique(destination, texts.tag, texts.ext_read_attach, name);
  return kOk;
}

}  // namespace

int16_t read_brisand_folder(ConversionContext& context, const BrisandTexts& texts, const std::string& source,
                            const std::string& destination, const std::string& store) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(host_path(source), ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory(ec)) files.push_back(it->path().filename().string());
  // Directory order is unspecified, so sorting by name without regard to case makes runs
  // repeatable.
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return platform::ascii::icompare(a, b) < 0; });
  // The total is the number of files, so the count after each one means something.
  LPARAM total = static_cast<LPARAM>(files.size());
  context.progress.start(total);
  if (files.empty()) return kOk;
  for (size_t i = 0; i < files.size(); ++i) {
    // An abort is not an error: files already converted stay and the result is kOk.
    if (context.abort) break;
    int16_t code = convert_file(context, texts, join_path(source, files[i]), destination, store);
    if (code != kOk) return code;
    context.progress.done(static_cast<LPARAM>(i));
  }
  context.progress.done(total);
  return kOk;
}

// A line such as Team|1Internet:name:box|adr:m1||2a,b,c,d gives the entry "Team" box, linked to
// m1, and then links a and c to that entry. The empty field is the end mark, and a line without
// it, or without both named fields, is passed over.
void read_brisand_addresses(const std::string& text, AliasBook& book) {
  size_t pos = text.find('\n');  // the first line is skipped
  while (pos != std::string::npos && pos + 1 < text.size()) {
    size_t start = pos + 1;
    pos = text.find('\n', start);
    std::string line = text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    if (line.size() > 259) line.resize(259);
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::string name = line.substr(0, bar);
    std::string internet, address;
    size_t p = bar + 2;  // one character after the "|" is skipped
    bool ended = false;
    while (p < line.size()) {
      if (line[p] == '|') {
        ended = true;
        break;
      }
      size_t end = line.find('|', p);
      if (end == std::string::npos) break;
      std::string field = line.substr(p, end - p);
      if (platform::ascii::istarts_with(field, "Internet:name:")) internet = field.substr(14);
      else if (field.compare(0, 4, "adr:") == 0) address = field.substr(4);
      p = end + 1;
    }
    if (!ended || internet.empty() || address.empty()) continue;
    std::string entry = "\"" + name + "\" " + internet;
    book.link(entry, address);
    std::string rest = p + 2 <= line.size() ? line.substr(p + 2) : std::string();
    std::vector<std::string> pieces;
    size_t s = 0;
    while (s <= rest.size()) {
      size_t e = rest.find_first_of(",\r\n", s);
      std::string piece = rest.substr(s, e == std::string::npos ? std::string::npos : e - s);
      if (!piece.empty()) pieces.push_back(piece);
      if (e == std::string::npos) break;
      s = e + 1;
    }
    // Pieces are taken in pairs and only the first of each is linked; a last one without a partner
    // is dropped.
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) book.link(pieces[i], entry);
  }
}

void convert_brisand_aliases(const std::string& mail_path) {
  std::string text;
  if (mail_path.empty() || !platform::read_text_file((mail_path + "\\address.txt").c_str(), text)) return;
  AliasBook book("Brisand", "brisand.adb", true);
  // The destination is settled before the text is parsed, so a failure here returns without
  // writing.
  if (!book.set_destination_from_mailinfo()) return;
  read_brisand_addresses(text, book);
  book.write();
}

}  // namespace qvconv
